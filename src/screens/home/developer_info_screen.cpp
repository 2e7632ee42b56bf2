/*
 * Builds an about page with a painted header, five sections that appear one after another and a
 * heart that keeps pulsing. The constructor stacks the widgets from the _build methods in a
 * scrolling column and passes each section through _buildAnimatedSection, which hides it and sets
 * a timer for its reveal. Two fades overlap: one over the whole column and one for each section.
 * Text and icons use fonts from the program's resources, registered on first use and kept as
 * family names in function statics, so widgets and paint code can ask for them repeatedly at
 * little cost.
 */
#include "screens/home/developer_info_screen.h"

#include "platform/app_info.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"

#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// A font that fails to load gives the id -1, for which Qt returns no families; the fallback name
// is then used, and an installed font of that name can still match.
QString loadFamily(const QString &resource, const QString &fallback)
{
    const int id = QFontDatabase::addApplicationFont(resource);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? fallback : families.first();
}

// Two Font Awesome faces can share a family name, so the weight picks the face: 900 for solid, 400
// for regular. NoFontMerging stops Qt from filling in a missing icon from some other font.
QFont glyphFont(const QString &family, int pixelSize, int weight)
{
    QFont f(family);
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

QString glyph(char32_t codePoint) { return QString::fromUcs4(&codePoint, 1); }

// The transparent background lets the chip or page behind show through. The label has no parent
// until the caller puts it into a layout.
QLabel *glyphLabel(const QFont &font, char32_t codePoint, const QString &colour)
{
    auto *l = new QLabel(glyph(codePoint));
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// Pass 400, 500, 600 or 700, the weights that poppins() registers; for others Qt has to pick or
// imitate a face.
QFont poppinsFont(int px, int weight)
{
    QFont f(DeveloperInfoScreen::poppins());
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    return f;
}

// The header band: a dark gradient with rounded bottom corners and a faint line pattern.
class HeaderBand : public QWidget {
public:
    HeaderBand() { setFixedHeight(240); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The outline runs down each side to 50 above the bottom and then curves inwards, with the
        // corner as control point. At the fixed height of 240 the straight edge ends at 190 and
        // the curve meets the bottom 50 in from the side.
        const double w = width(), h = height();
        QPainterPath band;
        band.moveTo(0, 0);
        band.lineTo(w, 0);
        band.lineTo(w, h - 50);
        band.quadTo(w, h, w - 50, h);
        band.lineTo(50, h);
        band.quadTo(0, h, 0, h - 50);
        band.closeSubpath();
        QLinearGradient g(0, 0, w, h);
        g.setColorAt(0, QColor(0x1A, 0x1A, 0x2E));
        g.setColorAt(1, QColor(0x16, 0x21, 0x3E));
        p.fillPath(band, g);
        // The pattern is drawn over the gradient, where it can be seen.
        p.setClipPath(band);
        QColor faint(255, 255, 255, 13);
        p.setPen(QPen(faint, 2));
        QPainterPath line;
        // The points are fractions of the band, so the line stretches with the window. At a height
        // of 240 it passes through 168, 120, 192 and 96.
        line.moveTo(0, 0.7 * h);
        line.lineTo(0.3 * w, 0.5 * h);
        line.lineTo(0.5 * w, 0.8 * h);
        line.lineTo(w, 0.4 * h);
        p.drawPath(line);
        // Without this the pen set for the line would also outline the circles.
        p.setPen(Qt::NoPen);
        p.setBrush(faint);
        p.drawEllipse(QPointF(0.8 * w, 0.2 * h), 40, 40);
        p.drawEllipse(QPointF(0.1 * w, 0.8 * h), 20, 20);
    }
};

// The avatar: a gradient ring around a dark disc with the astronaut.
class Avatar : public QWidget {
public:
    Avatar() { setFixedSize(128, 128); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient ring(0, 0, width(), height());
        ring.setColorAt(0, QColor(0x44, 0x8A, 0xFF));
        ring.setColorAt(1, QColor(0xE0, 0x40, 0xFB));
        p.setPen(Qt::NoPen);
        p.setBrush(ring);
        p.drawEllipse(rect());
        p.setBrush(QColor(0x1A, 0x1A, 0x2E));
        // The inset of 4 leaves that much of the gradient visible as the ring, around a disc 120
        // across.
        p.drawEllipse(rect().adjusted(4, 4, -4, -4));
        p.setPen(Qt::white);
        p.setFont(DeveloperInfoScreen::solidFont(50));
        p.drawText(rect(), Qt::AlignCenter, glyph(0xF4FB));
    }
};

// A line of widgets laid out left to right that wraps onto further lines.
class WrapBox : public QWidget {
public:
    explicit WrapBox(int spacing) : m_spacing(spacing) {}
    // The box becomes the widget's parent and so its owner. Adding does not place the widget; that
    // happens at the next resize, so fill the box before it is laid out.
    void add(QWidget *w)
    {
        w->setParent(this);
        m_items << w;
    }
    bool hasHeightForWidth() const override { return true; }
    // A trial run that moves nothing. The parent layout uses it to learn how much height the
    // wrapped lines need at a given width.
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }
    QSize minimumSizeHint() const override { return {120, heightForWidth(120)}; }

protected:
    void resizeEvent(QResizeEvent *) override { place(width(), true); }

private:
    // Walks through the widgets from left to right and returns the total height; it moves them
    // when apply is true. Three chips of 100 by 40 with a spacing of 12 in a width of 300 start at
    // 0 and 112; the third would reach 324, so it goes to x 0, y 52, and the result is 92. An
    // empty box gives 0.
    int place(int width, bool apply) const
    {
        int x = 0, y = 0, lineHeight = 0;
        for (QWidget *w : m_items) {
            const QSize s = w->sizeHint();
            // A widget wider than the box still gets placed, on a line of its own. Without the x >
            // 0 test, such a widget in first place would be pushed down by one spacing.
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += lineHeight + m_spacing;
                lineHeight = 0;
            }
            if (apply)
                w->setGeometry(QRect(QPoint(x, y), s));
            x += s.width() + m_spacing;
            lineHeight = std::max(lineHeight, s.height());
        }
        return y + lineHeight;
    }
    int m_spacing;
    QList<QWidget *> m_items;
};

// The band, the back arrow over it and the avatar hanging 50 below it.
class HeaderArea : public QWidget {
public:
    // Public so that the screen can connect the click; this class does no navigation itself.
    QToolButton *back;

    HeaderArea() : back(new QToolButton), m_band(new HeaderBand), m_avatar(new Avatar)
    {
        // The band is 240 high, and the other 50 hold the part of the avatar that hangs below it.
        setFixedHeight(240 + 50);
        m_band->setParent(this);
        back->setParent(this);
        back->setObjectName(QStringLiteral("backButton"));
        back->setIcon(Icons::icon(QStringLiteral("arrow_back_ios_new"), Qt::white, 22));
        back->setAutoRaise(true);
        back->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; padding: 8px; }"));
        back->move(8, 8);
        m_avatar->setParent(this);
        auto *glow = new QGraphicsDropShadowEffect(m_avatar);
        glow->setBlurRadius(30);
        glow->setOffset(0, 0);
        glow->setColor(QColor(0x25, 0x63, 0xEB, 102));
        m_avatar->setGraphicsEffect(glow);
        // The avatar was given its parent after the button and so lies above it. Raising the
        // button keeps it on top where the two meet in a narrow window.
        back->raise();
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        m_band->setGeometry(0, 0, width(), 240);
        // The avatar ends at the bottom edge of the area: 290 - 128 puts its top at 162, so 78 of
        // it cover the band and 50 hang below. At a width of 800 its left edge is 336.
        m_avatar->move((width() - m_avatar->width()) / 2, 240 + 50 - m_avatar->height());
    }

private:
    HeaderBand *m_band;
    Avatar *m_avatar;
};

// The stretches on both sides keep the widget at its natural width, so a badge's background hugs
// its text instead of filling the row.
QWidget *centred(QWidget *w)
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    row->addWidget(w);
    row->addStretch();
    return box;
}

} // namespace

QFont DeveloperInfoScreen::solidFont(int px)
{
    // Registered on the first call, which must come after the application object exists, since
    // Qt's font database needs it.
    static const QString family = loadFamily(QStringLiteral(":/icons/fa-solid-900.ttf"), QStringLiteral("Font Awesome 6 Free"));
    return glyphFont(family, px, 900);
}

QFont DeveloperInfoScreen::regularFont(int px)
{
    static const QString family = loadFamily(QStringLiteral(":/icons/fa-regular-400.ttf"), QStringLiteral("Font Awesome 6 Free"));
    return glyphFont(family, px, 400);
}

QFont DeveloperInfoScreen::brandsFont(int px) { return Icons::brandFont(px); }

QString DeveloperInfoScreen::poppins()
{
    // The loop runs for its side effect of registering all four weights. The name from the last
    // file is returned, which relies on the four sharing one family.
    static const QString family = [] {
        QString name;
        for (const char *w : {"400", "500", "600", "700"})
            name = loadFamily(QStringLiteral(":/fonts/page/poppins-latin-%1-normal.woff2").arg(QLatin1String(w)),
                              QStringLiteral("Poppins"));
        return name;
    }();
    return family;
}

QString DeveloperInfoScreen::sourceCodePro()
{
    // One weight, 600, is loaded; the version badge asks for DemiBold to match it.
    static const QString family =
        loadFamily(QStringLiteral(":/fonts/page/source-code-pro-latin-600-normal.woff2"), QStringLiteral("Source Code Pro"));
    return family;
}

DeveloperInfoScreen::DeveloperInfoScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("developerInfoScreen"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#developerInfoScreen { background: #F5F7FA; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("developerColumn"));
    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(_buildFuturisticHeader());
    col->addSpacing(60);
    // The delays grow by 100 ms while a reveal lasts 500 ms, so the sections overlap: the first
    // runs from about 100 to 600 ms, the last from 500 to 1000 ms.
    col->addWidget(_buildAnimatedSection(_buildInfoSection(), 100));
    col->addSpacing(24);
    col->addWidget(_buildAnimatedSection(_buildSocialLinks(), 200));
    col->addSpacing(24);
    col->addWidget(_buildAnimatedSection(_buildContactButton(), 300));
    col->addSpacing(30);
    col->addWidget(_buildAnimatedSection(_buildSkillsSection(), 400));
    col->addSpacing(40);
    col->addWidget(_buildAnimatedSection(_buildFooter(), 500));
    col->addSpacing(40);
    col->addStretch(1);
    scroll->setWidget(column);

    // The whole column fades in as the page opens.
    auto *fade = new QGraphicsOpacityEffect(column);
    // Starts at zero so the column does not flash at full strength before the animation's first
    // step.
    fade->setOpacity(0);
    column->setGraphicsEffect(fade);
    auto *entry = new QVariantAnimation(this);
    entry->setDuration(800);
    entry->setStartValue(0.0);
    entry->setEndValue(1.0);
    entry->setEasingCurve(QEasingCurve::OutCubic);
    // The effect is the connection's context, so this handler goes away together with the effect
    // that it points to.
    connect(entry, &QVariantAnimation::valueChanged, fade, [fade](const QVariant &v) { fade->setOpacity(v.toDouble()); });
    // Removing the effect also deletes it. After that the column is drawn directly instead of
    // through an offscreen picture on each repaint.
    connect(entry, &QVariantAnimation::finished, column, [column] { column->setGraphicsEffect(nullptr); });
    entry->start();
}

DeveloperInfoScreen::~DeveloperInfoScreen() = default;

QList<QWidget *> DeveloperInfoScreen::sections() const { return m_sections; }

bool DeveloperInfoScreen::isRevealed(int section) const
{
    // Uses isHidden rather than isVisible, which would also be false while the window itself is
    // not shown. A section counts as revealed from the start of its fade, and an index out of
    // range gives false.
    return section >= 0 && section < m_sections.size() && !m_sections.at(section)->isHidden();
}

QWidget *DeveloperInfoScreen::_buildAnimatedSection(QWidget *section, int delayMs)
{
    // Until its moment the section takes no room; then it fades in while rising 20 into place.
    section->setVisible(false);
    // The order of these calls sets the index that isRevealed takes.
    m_sections << section;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    // Starting before the connection below loses nothing, because the timeout is delivered by the
    // event loop, which runs after this method has returned. The delay counts from construction,
    // not from when the page is shown.
    timer->start(delayMs);
    m_timers << timer;
    connect(timer, &QTimer::timeout, section, [section] {
        auto *effect = new QGraphicsOpacityEffect(section);
        // Set before the section becomes visible, or it would show at full strength for a moment.
        effect->setOpacity(0);
        section->setGraphicsEffect(effect);
        // These are the widget's own margins, which add to those of its layout.
        const QMargins base = section->contentsMargins();
        section->setVisible(true);
        auto *reveal = new QVariantAnimation(section);
        reveal->setDuration(500);
        reveal->setStartValue(0.0);
        reveal->setEndValue(1.0);
        QObject::connect(reveal, &QVariantAnimation::valueChanged, section, [section, effect, base](const QVariant &v) {
            const double t = v.toDouble();
            effect->setOpacity(t);
            // Falls from 20 at the start through 10 halfway to 0 at the end.
            const int lift = int((1 - t) * 20);
            // The lift is added at the top and taken from the bottom, but not below zero. The
            // sections built here have widget margins of 0, so each starts 20 taller and what lies
            // below moves up as it settles.
            section->setContentsMargins(base.left(), base.top() + lift, base.right(), std::max(0, base.bottom() - lift));
        });
        // Runs after the last value, so the handler above no longer needs the effect that is
        // deleted here.
        QObject::connect(reveal, &QVariantAnimation::finished, section, [section, base] {
            section->setContentsMargins(base);
            section->setGraphicsEffect(nullptr);
        });
        reveal->start(QAbstractAnimation::DeleteWhenStopped);
    });
    return section;
}

QWidget *DeveloperInfoScreen::_buildFuturisticHeader()
{
    auto *header = new HeaderArea;
    // The navigator is looked up at the click, when the page is in its place in the widget tree;
    // without one the click does nothing.
    connect(header->back, &QToolButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::of(this))
            nav->pop();
    });
    return header;
}

QWidget *DeveloperInfoScreen::_buildInfoSection()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("infoSection"));
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(24, 0, 24, 0);
    col->setSpacing(0);
    auto *name = new QLabel(QStringLiteral("Aarav Mehta"));
    name->setObjectName(QStringLiteral("developerName"));
    name->setFont(poppinsFont(32, 700));
    name->setAlignment(Qt::AlignCenter);
    name->setStyleSheet(QStringLiteral("color: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #1A1A2E, stop:1 #16213E);"));
    col->addWidget(name);
    col->addSpacing(8);
    auto *role = new QLabel(QStringLiteral("Desktop & Mobile App Developer"));
    role->setObjectName(QStringLiteral("developerRole"));
    role->setFont(poppinsFont(14, 600));
    role->setStyleSheet(QStringLiteral("color: #2563EB; background: rgba(37,99,235,26); border: 1px solid rgba(37,99,235,51);"
                                       " border-radius: 14px; padding: 6px 16px;"));
    // centred keeps the pill as narrow as its text; added directly, its background and border
    // would span the column.
    col->addWidget(centred(role));
    col->addSpacing(16);
    auto *where = new QWidget;
    auto *whereRow = new QHBoxLayout(where);
    whereRow->setContentsMargins(0, 0, 0, 0);
    whereRow->setSpacing(6);
    whereRow->addStretch();
    whereRow->addWidget(glyphLabel(solidFont(14), 0xF3C5, QStringLiteral("#9E9E9E")));
    auto *place = new QLabel(QStringLiteral("Pune, India"));
    place->setFont(poppinsFont(14, 400));
    place->setStyleSheet(QStringLiteral("color: #757575;"));
    whereRow->addWidget(place);
    whereRow->addStretch();
    col->addWidget(where);
    col->addSpacing(20);
    auto *bio = new QLabel(QStringLiteral(
        "I build simple, dependable tools for small businesses: billing that works offline, prints on any "
        "printer and keeps every rupee accounted for."));
    bio->setObjectName(QStringLiteral("developerBio"));
    bio->setWordWrap(true);
    bio->setAlignment(Qt::AlignCenter);
    bio->setStyleSheet(QStringLiteral("color: #616161; font-size: 15px;"));
    col->addWidget(bio);
    return box;
}

QWidget *DeveloperInfoScreen::_buildSocialLinks()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("socialSection"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(20);
    row->addStretch();
    // Each entry carries its own font because the icons come from different faces, and a code
    // point is useful just with the face that contains it.
    struct Social {
        QFont font;
        char32_t code;
        QColor colour;
        const char *name;
    };
    // The first colour is black with an alpha of 222. HexArgb in the style sheet below keeps that
    // alpha, giving #de000000, where the default name format would drop it.
    const QList<Social> socials = {{brandsFont(22), 0xF09B, QColor(0, 0, 0, 222), "github"},
                                   {brandsFont(22), 0xF08C, QColor(0x00, 0x77, 0xB5), "linkedin"},
                                   {regularFont(22), 0xF0E0, QColor(0xFF, 0x52, 0x52), "email"},
                                   {solidFont(22), 0xF0AC, QColor(0x44, 0x8A, 0xFF), "website"}};
    for (const Social &s : socials) {
        auto *b = new QPushButton(glyph(s.code));
        b->setObjectName(QStringLiteral("social_") + QLatin1String(s.name));
        b->setFont(s.font);
        // The style sheet's radius of 23 is half of 46, which makes the button a circle; change
        // both together.
        b->setFixedSize(46, 46);
        b->setCursor(Qt::PointingHandCursor);
        // The sheet repeats the glyph face's size and weight: the app sheet's button font would
        // otherwise pick the other Font Awesome face of the same family.
        b->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border-radius: 23px; padding: 0;"
                                        " font-size: 22px; font-weight: %2; }"
                                        "QPushButton:pressed { background: #EEEEEE; }")
                             .arg(s.colour.name(QColor::HexArgb))
                             .arg(s.font.weight()));
        auto *shadow = new QGraphicsDropShadowEffect(b);
        shadow->setBlurRadius(10);
        shadow->setOffset(0, 4);
        // Works on a copy, so the shadow takes the icon's hue at 20% while the icon keeps its own
        // opacity.
        QColor c = s.colour;
        c.setAlphaF(0.2);
        shadow->setColor(c);
        b->setGraphicsEffect(shadow);
        row->addWidget(b);
    }
    row->addStretch();
    return box;
}

QWidget *DeveloperInfoScreen::_buildContactButton()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("contactSection"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(40, 0, 40, 0);
    // Icon and words share one text and one font. poppinsFont leaves font merging on, so Qt can
    // take the icon from another font, which glyphFont would forbid.
    auto *button = new QPushButton(QStringLiteral("%1   Let's Collaborate").arg(glyph(0xF1D8)));
    button->setObjectName(QStringLiteral("collaborateButton"));
    button->setFont(poppinsFont(16, 600));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: #1A1A2E; color: white; border-radius: 30px; padding: 16px; }"
                                         "QPushButton:pressed { background: #2A2A44; }"));
    auto *shadow = new QGraphicsDropShadowEffect(button);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 8);
    shadow->setColor(QColor(0x1A, 0x1A, 0x2E, 102));
    button->setGraphicsEffect(shadow);
    row->addWidget(button);
    return box;
}

QWidget *DeveloperInfoScreen::_buildSkillsSection()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("skillsSection"));
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(20, 0, 20, 0);
    col->setSpacing(16);
    auto *title = new QLabel(QStringLiteral("Tech Stack"));
    title->setFont(poppinsFont(20, 700));
    title->setStyleSheet(QStringLiteral("color: #1A1A2E; padding-left: 8px;"));
    col->addWidget(title);
    auto *chips = new WrapBox(12);
    chips->setObjectName(QStringLiteral("skillChips"));
    struct Skill {
        const char *name;
        QFont font;
        char32_t code;
    };
    // As with the social buttons, each code point is paired with the face that it is drawn from.
    const QList<Skill> skills = {{"Qt", brandsFont(16), 0xE694},      {"C++", solidFont(16), 0xF140},
                                 {"Firebase", solidFont(16), 0xF06D}, {"UI/UX", solidFont(16), 0xF53F},
                                 {"Clean Arch", solidFont(16), 0xF1B3}, {"Git", brandsFont(16), 0xF09B}};
    for (const Skill &s : skills) {
        auto *chip = new QFrame;
        // The chips share this name, which the style sheet selects by, so a lookup by name has to
        // expect several widgets.
        chip->setObjectName(QStringLiteral("skillChip"));
        chip->setStyleSheet(QStringLiteral(
            "QFrame#skillChip { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 rgba(255,255,255,230),"
            " stop:1 rgba(255,255,255,153)); border: 1px solid rgba(255,255,255,153); border-radius: 20px; }"));
        auto *shadow = new QGraphicsDropShadowEffect(chip);
        shadow->setBlurRadius(15);
        shadow->setOffset(0, 5);
        shadow->setColor(QColor(0x21, 0x96, 0xF3, 20));
        chip->setGraphicsEffect(shadow);
        auto *row = new QHBoxLayout(chip);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(8);
        row->addWidget(glyphLabel(s.font, s.code, QStringLiteral("#2563EB")));
        auto *label = new QLabel(QString::fromUtf8(s.name));
        label->setFont(poppinsFont(13, 600));
        label->setStyleSheet(QStringLiteral("color: #1A1A2E; background: transparent;"));
        row->addWidget(label);
        // The box takes ownership here but gives the chip its position when the column is laid
        // out.
        chips->add(chip);
    }
    col->addWidget(chips);
    return box;
}

QWidget *DeveloperInfoScreen::_buildFooter()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("footerSection"));
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *heart = new PulsingHeart;
    heart->setObjectName(QStringLiteral("pulsingHeart"));
    col->addWidget(centred(heart));
    col->addSpacing(12);
    auto *credit = new QLabel(QStringLiteral(
        "Made with <span style=\"font-weight:700; color:#FF5252;\">Love</span> in "
        "<span style=\"font-weight:700; color:#1A1A2E;\">India 🇮🇳</span>"));
    credit->setObjectName(QStringLiteral("creditLine"));
    credit->setTextFormat(Qt::RichText);
    credit->setFont(poppinsFont(14, 500));
    credit->setAlignment(Qt::AlignCenter);
    credit->setStyleSheet(QStringLiteral("color: #757575;"));
    col->addWidget(credit);
    // A blank version leaves out both the badge and the gap of 16 above it; "1.2.0" shows as
    // "v1.2.0".
    const QString version = AppInfo::versionName().trimmed();
    if (!version.isEmpty()) {
        col->addSpacing(16);
        auto *badge = new QLabel(QStringLiteral("v") + version);
        badge->setObjectName(QStringLiteral("versionBadge"));
        QFont mono(sourceCodePro());
        mono.setPixelSize(12);
        mono.setWeight(QFont::DemiBold);
        badge->setFont(mono);
        badge->setStyleSheet(QStringLiteral("color: #757575; background: #EEEEEE; border-radius: 10px; padding: 4px 12px;"));
        col->addWidget(centred(badge));
    }
    return box;
}

// Runs one animation back and forth, a second each way. The box of 48 leaves room for the largest
// size: the circle's radius of 18 grows to 21.6, within the 24 from centre to edge.
PulsingHeart::PulsingHeart(QWidget *parent) : QWidget(parent), m_animation(new QVariantAnimation(this))
{
    setFixedSize(48, 48);
    m_animation->setDuration(1000);
    m_animation->setStartValue(1.0);
    m_animation->setEndValue(1.2);
    m_animation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_scale = v.toDouble();
        update();
    });
    // Forward, then back, for as long as the page is open.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        // A finished animation stops, so it is turned round and started again. Started backwards,
        // it begins at its end value, so the scale goes from 1.2 down to 1.0 without a jump.
        m_animation->setDirection(m_animation->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                         : QAbstractAnimation::Forward);
        m_animation->start();
    });
    m_animation->start();
}

void PulsingHeart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moving the origin to the centre before scaling makes the heart grow from its middle. In the
    // reverse order the offset of 24 would be scaled too, to 28.8 at the peak, and the heart would
    // drift.
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(m_scale, m_scale);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF4, 0x43, 0x36, 26));
    p.drawEllipse(QPointF(0, 0), 18, 18);
    p.setPen(QColor(0xFF, 0x52, 0x52));
    p.setFont(DeveloperInfoScreen::solidFont(20));
    // The text box is the square around the circle of radius 18, so the glyph is centred on the
    // same origin and scales with it.
    p.drawText(QRectF(-18, -18, 36, 36), Qt::AlignCenter, glyph(0xF004));
}
