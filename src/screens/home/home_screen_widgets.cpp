/*
 * Draws the home screen's tiles, switch and bill cards by hand and works out where a card's
 * controls lie. A tile turns enter and leave events into one animated value from 0 to 1, and
 * colours, shadow and position are blended from it; at rest it is painted from a cached picture.
 * The card delegate keeps no layout: painting and hit testing both ask the same function for the
 * control rectangles, so a button answers where it is seen. Control names serve as label, lookup
 * key and entry in the disabled set at once, so their spelling must agree throughout.
 */
#include "screens/home/home_screen_widgets.h"

#include "screens/home/home_screen.h"
#include "services/billing/invoice_totals.h"
#include "utils/format.h"
#include "widgets/card_painter.h"
#include "widgets/icons.h"
#include "widgets/record_list_model.h"
#include "widgets/palette.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace {

using Palette::kPrimary;
using Palette::kAmber;
using Palette::kRed;
using Palette::kGrey;

// Replaces the alpha instead of scaling it. The colour comes in by value, so a caller's accent
// stays as it was.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(alpha);
    return c;
}

// Blends linearly, alpha included: t = 0 gives a, t = 1 gives b. Nothing is clamped here, so t has
// to stay within 0 to 1 for the channels to remain valid.
QColor mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

} // namespace

// ---- Quick-access tile ----

_ModernNavTile::_ModernNavTile(const QString &icon, const QString &label, const QColor &accent, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_label(label), m_accent(accent), m_anim(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("navTile"));
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    m_anim->setDuration(200);
    m_anim->setEasingCurve(QEasingCurve::InOutCubic);
    // Each step stores the value before asking for a repaint, since paintTile() reads m_hover and
    // setHovered() starts the next run from it.
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_hover = v.toDouble();
        update();
    });
}

void _ModernNavTile::setHovered(bool hovered)
{
    // A repeated call with the same state must not restart a running animation.
    if (_isHovered == hovered)
        return;
    _isHovered = hovered;
    m_anim->stop();
    // Starting from the present value avoids a jump when the pointer turns back midway: leaving at
    // 0.4 runs from 0.4 down to 0, over the same 200 ms.
    m_anim->setStartValue(m_hover);
    m_anim->setEndValue(hovered ? 1.0 : 0.0);
    m_anim->start();
}

void _ModernNavTile::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    // A disabled tile does not lift. leaveEvent() has no such test, so a tile disabled under the
    // pointer still settles back.
    if (isEnabled())
        setHovered(true);
}

void _ModernNavTile::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

void _ModernNavTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Between hovers the tile is copied from a picture of its last look: the dashboard is
    // drawn again whenever its list changes, and the soft shadow costs more than a copy.
    if (m_anim->state() == QAbstractAnimation::Running) {
        // While the animation runs the look changes from frame to frame, so a stored picture would
        // be out of date at once.
        paintTile(painter);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // The key holds what can alter the look between paints. Icon, label and accent are missing
    // because the class sets them in the constructor and nowhere else. Any new state that
    // paintTile() reads has to be added here, or the old picture stays on screen.
    const QString key = QStringLiteral("%1x%2@%3:%4:%5:%6")
                            .arg(width())
                            .arg(height())
                            .arg(ratio)
                            .arg(m_hover)
                            .arg(int(_isHovered))
                            .arg(int(isEnabled()));
    if (key != m_pictureKey) {
        // The picture is made in device pixels and then told its ratio, so paintTile() can go on
        // using widget coordinates. At ratio 1.5 a tile of 280 x 100 gets 420 x 150 pixels.
        m_picture = QPixmap(size() * ratio);
        m_picture.setDevicePixelRatio(ratio);
        // A new pixmap's content is undefined, and the margins and soft shadow let it show
        // through.
        m_picture.fill(Qt::transparent);
        QPainter p(&m_picture);
        paintTile(p);
        m_pictureKey = key;
    }
    painter.drawPixmap(0, 0, m_picture);
}

// Draws from back to front: shadow, ground, watermark, icon box, texts, arrow. It serves both the
// widget itself and the cached picture, so it may rely on nothing but the painter it is given.
void _ModernNavTile::paintTile(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.45);
    const double t = m_hover;
    const double lift = 4 * t;
    // Lift is taken from top and bottom alike, so the frame moves without changing height: in a
    // tile 100 high it spans 6 to 90 at rest and 2 to 86 when hovered. The margins leave room for
    // the shadow and the lift.
    const QRectF frame = QRectF(rect()).adjusted(6, 6 - lift, -6, -10 - lift);

    // Shadow: accent 15 % with blur 20 while hovered, black 3 % with blur 10 otherwise.
    const QColor shadow = mix(QColor(0, 0, 0, 8), withAlpha(m_accent, 0.15), t);
    const double blur = 10 + 10 * t;
    // The blur is imitated by six stacked rounded rectangles, each larger and fainter than the
    // last. The alpha falls from 1/2 to 1/12 of the shadow's, and the growth reaches 5/12 of blur:
    // about 4 px at rest, 8 px when hovered.
    for (int i = 0; i < 6; ++i) {
        QColor c = shadow;
        c.setAlphaF(float(shadow.alphaF() * (1.0 - i / 6.0) / 2.0));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        const double grow = blur * i / 12.0;
        p.drawRoundedRect(frame.translated(0, 4).adjusted(-grow, -grow, grow, grow), 20 + grow, 20 + grow);
    }
    QPainterPath shape;
    shape.addRoundedRect(frame, 20, 20);
    p.fillPath(shape, Qt::white);
    // The tint is at most 8 % opaque, so it needs the white ground beneath it.
    p.fillPath(shape, withAlpha(m_accent, 0.08 * t));
    p.setPen(QPen(mix(withAlpha(QColor(0x80, 0x80, 0x80), 0.10), withAlpha(m_accent, 0.30), t), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    // The watermark: the icon at 80 px, 10 px past the right and bottom edges, clipped.
    p.save();
    // The clip lies between save() and restore(); left in place it would also apply to what is
    // drawn later.
    p.setClipPath(shape);
    QFont big(Icons::font(80));
    p.setFont(big);
    p.setPen(withAlpha(m_accent, 0.04));
    p.drawText(QRectF(frame.right() - 70, frame.bottom() - 70, 80, 80), Qt::AlignCenter, m_icon);
    p.restore();

    // The icon box: accent to accent at 80 %, with a soft accent shadow.
    const QRectF box(frame.left() + 18, frame.center().y() - 24, 48, 48);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(m_accent, 0.25));
    p.drawRoundedRect(box.translated(0, 3), 14, 14);
    QLinearGradient g(box.topLeft(), box.bottomRight());
    g.setColorAt(0, m_accent);
    g.setColorAt(1, withAlpha(m_accent, 0.8));
    p.setBrush(g);
    p.drawRoundedRect(box, 14, 14);
    p.setFont(Icons::font(24));
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, m_icon);

    const double textLeft = box.right() + 16;
    // The 40 px kept free at the right are for the arrow, which starts 36 px from the frame's
    // edge. In a tile 280 wide the text runs from 88 to 234 and the arrow begins at 238, so the
    // label does not shift when it appears.
    const QRectF textArea(textLeft, frame.top(), frame.right() - 40 - textLeft, frame.height());
    QFont title = font();
    title.setPixelSize(16);
    title.setBold(true);
    p.setFont(title);
    // The title changes colour at once with the hover state, while the colours blended by t fade.
    p.setPen(_isHovered ? m_accent : QColor(0x1F, 0x29, 0x37));
    const QFontMetricsF tm(title);
    p.drawText(QRectF(textArea.left(), textArea.center().y() - tm.height() - 1, textArea.width(), tm.height()),
               Qt::AlignLeft | Qt::AlignVCenter, tm.elidedText(m_label, Qt::ElideRight, textArea.width()));
    QFont small = font();
    small.setPixelSize(11);
    p.setFont(small);
    p.setPen(withAlpha(kGrey, 0.6));
    p.drawText(QRectF(textArea.left(), textArea.center().y() + 3, textArea.width(), 16),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Click to open"));

    if (t <= 0)
        return; // the arrow shows only while hovered
    // Multiplying keeps the fading of a disabled tile: halfway through the animation its arrow has
    // 0.45 * 0.5 = 0.225.
    p.setOpacity(p.opacity() * t);
    p.setFont(Icons::font(18));
    p.setPen(m_accent);
    p.drawText(QRectF(frame.right() - 36, frame.center().y() - 9, 18, 18), Qt::AlignCenter,
               QStringLiteral("arrow_forward_ios"));
}

// ---- Switch ----

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent)
{
    // QAbstractButton ignores setChecked() on a button that is not checkable, and that call is how
    // the owner moves the knob.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(2, 4, -2, -4);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? kPrimary : QColor(0xCB, 0xD5, 0xE1));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob is 4 px less than the height and stands out over the track. At 44 x 24 it is 20
    // wide and sits at x = 2 when off and 44 - 20 - 2 = 22 when on.
    const double d = height() - 4;
    const double x = isChecked() ? width() - d - 2 : 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, 2, d, d));
}

// ---- Invoice card ----

namespace {
// Pixel sizes shared by cardHeight(), zones() and paintCard(); changing one here moves the drawing
// and the hit areas together.
constexpr int kCardPadX = 14;
constexpr int kCardPadY = 12;
constexpr int kIconButton = 30;
constexpr int kTextButtonH = 26;

// A text button: its icon and label.
struct TextAction {
    const char *name;
    const char *icon;
    QColor color;
};

// The names are looked up in the result of zones(), which spells them out again. A name changed
// only here would find no rectangle there, and its button would be painted at an empty one.
const QList<TextAction> &textActions()
{
    static const QList<TextAction> actions{{"Edit", "edit", kPrimary},
                                           {"Share", "share", kPrimary},
                                           {"WhatsApp", "", QColor(0x10, 0xB9, 0x81)},
                                           {"Reminder IMG", "image", kPrimary}};
    return actions;
}

int textActionWidth(const QString &name)
{
    // Padding, icon, gap, label, padding: a label 40 px wide makes a button of 72. paintCard()
    // starts the label after the same 6 + 16 + 4, so the two sums must change together.
    return 6 + 16 + 4 + CardPainter::textWidth(name, 12, QFont::DemiBold) + 6;
}

} // namespace

HomeCardFace HomeCardFace::of(const Invoice &invoice)
{
    HomeCardFace face;
    face.number = QStringLiteral("#") + HomeScreen::_shortInv(invoice.invoiceNumber);
    face.initial = invoice.clientName.isEmpty() ? QStringLiteral("?") : invoice.clientName.left(1).toUpper();
    face.client = invoice.clientName;
    face.date = QStringLiteral("Bill Date: ") + Dates::format(invoice.date, QStringLiteral("dd MMM yyyy"));
    // A due amount that is absent, zero or negative leads to the other branch, which compares
    // total and payment, an absent payment counting as 0.
    if (invoice.dueAmount && *invoice.dueAmount > 0)
        face.due = QStringLiteral("Due: ") + Money::screen(*invoice.dueAmount);
    else
        face.due = InvoiceTotals::overpaidText(InvoiceTotals::change(invoice.total, invoice.paidAmount.value_or(0)));
    face.total = Money::screen(invoice.total);
    return face;
}

HomeCardDelegate::HomeCardDelegate(QObject *parent) : CardDelegate(parent) {}

// Adds up the rows from top to bottom with their gaps: 162 px plus the line heights of the date
// and the total. A row added in paintCard() needs its share here, or it runs into the buttons,
// which are placed from the bottom.
int HomeCardDelegate::cardHeight(const QModelIndex &, int) const
{
    // Grid cells take their height from the view; this is the height the contents need.
    return 2 * kCardPadY + kIconButton + 6 + 32 + 6 + CardPainter::lineHeight(12) + 4
        + CardPainter::lineHeight(16, QFont::Bold) + 6 + 2 * kTextButtonH + 2;
}

// Lays out the controls for a card rectangle in the same coordinates as that rectangle. A control
// that the current mode does not show has no entry, which is how callers tell.
QHash<QString, QRect> HomeCardDelegate::zones(const QRect &card) const
{
    QHash<QString, QRect> out;
    QRect inner = card.adjusted(kCardPadX, kCardPadY, -kCardPadX, -kCardPadY);
    if (selectionMode) {
        out.insert(QStringLiteral("check"), QRect(inner.left(), inner.center().y() - 10, 20, 20));
        // The box's 20 px and a gap of 8. paintCard() moves its contents by the same 28.
        inner.setLeft(inner.left() + 28);
    }
    // The icon buttons at the right end of the top row.
    QStringList icons{QStringLiteral("Bluetooth Print"), QStringLiteral("Print")};
    if (!selectionMode)
        icons.prepend(QStringLiteral("Save PDF"));
    // QRect::right() is the last pixel inside, so 1 is added to get the edge. For a card 300 wide
    // at x = 0 the edge is 286, and the loop, going from the last icon to the first, puts Print at
    // 256, Bluetooth Print at 224 and Save PDF at 192.
    int right = inner.right() + 1;
    for (qsizetype i = icons.size() - 1; i >= 0; --i) {
        out.insert(icons.at(i), QRect(right - kIconButton, inner.top(), kIconButton, kIconButton));
        right -= kIconButton + 2;
    }
    // Two rows of text buttons at the foot: Edit and Share at the left, then WhatsApp and
    // Reminder IMG at the right.
    const int second = inner.bottom() + 1 - kTextButtonH;
    const int first = second - 2 - kTextButtonH;
    int x = inner.left();
    for (const char *name : {"Edit", "Share"}) {
        const QString n = QString::fromLatin1(name);
        out.insert(n, QRect(x, first, textActionWidth(n), kTextButtonH));
        x += textActionWidth(n) + 4;
    }
    x = inner.right() + 1;
    for (const char *name : {"Reminder IMG", "WhatsApp"}) {
        const QString n = QString::fromLatin1(name);
        // This row grows leftwards, so the width comes off before the rectangle is stored;
        // Reminder IMG goes first and ends at the edge.
        x -= textActionWidth(n);
        out.insert(n, QRect(x, second, textActionWidth(n), kTextButtonH));
        x -= 4;
    }
    return out;
}

void HomeCardDelegate::paintCard(QPainter *p, const QRect &cell, const QModelIndex &index, bool) const
{
    const Invoice &invoice = RecordListModel<Invoice>::recordOf(index);
    // A bill without an id counts as 0, which the resting swipedId of -1 does not match.
    const qint64 id = invoice.id.value_or(0);
    QRect card = cell;
    if (id == swipedId && swipeOffset < 0) {
        // Behind a card swiped to the left: red with a white delete icon at the right; the card
        // moves within its own cell.
        p->setClipRect(cell.adjusted(-4, -4, 4, 8));
        p->save();
        p->setPen(Qt::NoPen);
        p->setBrush(kRed);
        p->drawRoundedRect(QRectF(cell), 12, 12);
        p->restore();
        CardPainter::icon(p, QRect(cell.right() - 64, cell.top(), 44, cell.height()), QStringLiteral("delete"),
                          Qt::white, 28);
        // From here on the layout follows card, not cell, so contents and buttons travel with the
        // swipe while the red ground stays.
        card.translate(int(swipeOffset), 0);
    }
    const bool isSelected = selected.contains(id);
    CardPainter::card(p, card, 12, isSelected ? QColor(0xE9, 0xEF, 0xFD) : QColor(Qt::white),
                      isSelected ? QColor(Qt::transparent) : QColor(0xEE, 0xF0, 0xF3), true);
    if (isSelected) {
        p->save();
        p->setPen(QPen(kPrimary, 2));
        p->setBrush(Qt::NoBrush);
        // A pen 2 px wide reaches 1 px to either side of its line; the inset of 1 keeps the
        // outline within the card.
        p->drawRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), 12, 12);
        p->restore();
    }
    const HomeCardFace face = HomeCardFace::of(invoice);
    const QHash<QString, QRect> z = zones(card);
    if (z.contains(QStringLiteral("check")))
        CardPainter::checkBox(p, z.value(QStringLiteral("check")), isSelected);
    QRect inner = card.adjusted(kCardPadX, kCardPadY, -kCardPadX, -kCardPadY);
    if (selectionMode)
        inner.setLeft(inner.left() + 28);

    // Ends as the left edge of the leftmost icon present and limits the bill number. With Save PDF
    // at 192 and contents from 14, the number gets 192 - 14 - 4 = 174 px.
    int leftOfIcons = inner.right();
    for (const char *name : {"Save PDF", "Bluetooth Print", "Print"}) {
        const QString n = QString::fromLatin1(name);
        if (!z.contains(n))
            continue;
        const QRect r = z.value(n);
        leftOfIcons = std::min(leftOfIcons, r.left());
        p->save();
        if (disabledActions.contains(n))
            p->setOpacity(0.35);
        const char *glyph = n == QLatin1String("Save PDF") ? "save" : n == QLatin1String("Print") ? "print" : "bluetooth";
        p->drawPixmap(r.center() - QPoint(10, 10), CardPainter::iconPixmap(QString::fromLatin1(glyph), kPrimary, 20));
        p->restore();
    }
    int y = inner.top();
    CardPainter::text(p, QRect(inner.left(), y, leftOfIcons - inner.left() - 4, kIconButton), face.number, 14,
                      QFont::Bold, QColor(0x1F, 0x29, 0x37));
    y += kIconButton + 6;
    const QRect circle(inner.left(), y, 32, 32);
    p->save();
    p->setPen(Qt::NoPen);
    p->setBrush(kAmber);
    p->drawEllipse(circle);
    p->restore();
    CardPainter::text(p, circle, face.initial, 14, QFont::Bold, Qt::white, Qt::AlignCenter);
    // The circle's right() is its last pixel, so + 11 leaves a gap of 10, and the width subtracts
    // 10 to end at the inner edge.
    CardPainter::text(p, QRect(circle.right() + 11, y, inner.right() - circle.right() - 10, 32), face.client, 14,
                      QFont::DemiBold, QColor(0x1F, 0x29, 0x37));
    y += 32 + 6;
    const int dateH = CardPainter::lineHeight(12);
    // The due text is measured first because the date gets what remains: of 272 px, a due text of
    // 80 leaves 184 after the gap of 8.
    const int dueW = face.due.isEmpty() ? 0 : CardPainter::textWidth(face.due, 12, QFont::Bold);
    CardPainter::text(p, QRect(inner.left(), y, inner.width() - dueW - 8, dateH), face.date, 12, QFont::Normal, kGrey);
    if (dueW)
        CardPainter::text(p, QRect(inner.right() + 1 - dueW, y, dueW, dateH), face.due, 12, QFont::Bold, kRed,
                          Qt::AlignRight | Qt::AlignVCenter);
    y += dateH + 4;
    CardPainter::text(p, QRect(inner.left(), y, inner.width(), CardPainter::lineHeight(16, QFont::Bold)), face.total,
                      16, QFont::Bold, QColor(0x1F, 0x29, 0x37), Qt::AlignRight | Qt::AlignVCenter);

    for (const TextAction &a : textActions()) {
        const QString n = QString::fromLatin1(a.name);
        // The place comes from zones(), not from the running y, so the buttons stay at the foot
        // however tall the cell is.
        const QRect r = z.value(n);
        const bool off = disabledActions.contains(n);
        const QColor color = off ? QColor(0xCB, 0xD5, 0xE1) : a.color;
        const QString icon = n == QLatin1String("WhatsApp") ? Icons::kWhatsApp : QString::fromLatin1(a.icon);
        p->drawPixmap(QPoint(r.left() + 6, r.center().y() - 8), CardPainter::iconPixmap(icon, color, 16));
        CardPainter::text(p, r.adjusted(6 + 16 + 4, 0, 0, 0), n, 12, QFont::DemiBold, color);
    }
}

// Gives an empty rectangle for a name the card does not show now, such as "Save PDF" in selection
// mode.
QRect HomeCardDelegate::zoneRect(const QRect &card, const QModelIndex &, const QString &zone) const
{
    return zones(card).value(zone);
}

// Does not look at disabledActions: a press on a greyed button still yields its name. An empty
// string means the point hit no control.
QString HomeCardDelegate::zoneAt(const QRect &card, const QModelIndex &, const QPoint &pos) const
{
    const QHash<QString, QRect> z = zones(card);
    for (auto it = z.cbegin(); it != z.cend(); ++it) {
        // The small check box answers 6 px beyond its edges, 32 px across in all. That ends 2 px
        // before the contents, which begin 28 px in.
        const QRect r = it.key() == QLatin1String("check") ? it.value().adjusted(-6, -6, 6, 6) : it.value();
        if (r.contains(pos))
            return it.key();
    }
    return {};
}

// The bar is made without a parent, so it belongs to the caller until a layout or parent widget
// takes it.
QWidget *sectionAccentBar()
{
    auto *bar = new QWidget;
    bar->setFixedSize(4, 22);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("background: #F59E0B; border-radius: 2px;"));
    return bar;
}
