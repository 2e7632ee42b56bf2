#include "screens/home/home_screen_widgets.h"

#include "screens/home/home_screen.h"
#include "utils/format.h"
#include "widgets/icons.h"

#include <QCheckBox>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace {

const QColor kPrimary(0x25, 0x63, 0xEB);
const QColor kAmber(0xF5, 0x9E, 0x0B);
const QColor kRed(0xEF, 0x44, 0x44);
const QColor kGrey(0x6B, 0x72, 0x80);

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(alpha);
    return c;
}

QColor mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// A one-line label that ends in an ellipsis when the text does not fit.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString &text) : m_full(text)
    {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
    }
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    }

private:
    QString m_full;
};

// The client's initial on an amber circle.
class InitialBadge : public QLabel {
public:
    explicit InitialBadge(const QString &initial) : QLabel(initial)
    {
        setFixedSize(32, 32);
        setAlignment(Qt::AlignCenter);
        setStyleSheet(QStringLiteral("background: #F59E0B; color: white; border-radius: 16px; font-weight: 700;"));
    }
};

// The selection box of a card: a rounded square, filled with a white tick when checked.
class CardCheck : public QCheckBox {
public:
    CardCheck()
    {
        setFixedSize(22, 22);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(2, 2, 18, 18);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(kPrimary);
            p.drawRoundedRect(box, 4, 4);
            p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QList<QPointF>{{6.5, 11.0}, {9.5, 14.0}, {15.5, 8.0}});
        } else {
            p.setPen(QPen(QColor(0x94, 0xA3, 0xB8), 2));
            p.setBrush(Qt::white);
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 4, 4);
        }
    }
};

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
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_hover = v.toDouble();
        update();
    });
}

void _ModernNavTile::setHovered(bool hovered)
{
    if (_isHovered == hovered)
        return;
    _isHovered = hovered;
    m_anim->stop();
    m_anim->setStartValue(m_hover);
    m_anim->setEndValue(hovered ? 1.0 : 0.0);
    m_anim->start();
}

void _ModernNavTile::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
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
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.45);
    const double t = m_hover;
    const double lift = 4 * t;
    const QRectF frame = QRectF(rect()).adjusted(6, 6 - lift, -6, -10 - lift);

    // Shadow: accent 15 % with blur 20 while hovered, black 3 % with blur 10 otherwise.
    const QColor shadow = mix(QColor(0, 0, 0, 8), withAlpha(m_accent, 0.15), t);
    const double blur = 10 + 10 * t;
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
    p.fillPath(shape, withAlpha(m_accent, 0.08 * t));
    p.setPen(QPen(mix(withAlpha(QColor(0x80, 0x80, 0x80), 0.10), withAlpha(m_accent, 0.30), t), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    // The watermark: the icon at 80 px, 10 px past the right and bottom edges, clipped.
    p.save();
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
    const QRectF textArea(textLeft, frame.top(), frame.right() - 40 - textLeft, frame.height());
    QFont title = font();
    title.setPixelSize(16);
    title.setBold(true);
    p.setFont(title);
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

    p.setOpacity(p.opacity() * t);
    p.setFont(Icons::font(18));
    p.setPen(m_accent);
    p.drawText(QRectF(frame.right() - 36, frame.center().y() - 9, 18, 18), Qt::AlignCenter,
               QStringLiteral("arrow_forward_ios"));
}

// ---- Switch ----

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent)
{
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
    const double d = height() - 4;
    const double x = isChecked() ? width() - d - 2 : 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, 2, d, d));
}

// ---- Invoice card ----

InvoiceCard::InvoiceCard(const Invoice &invoice, bool selected, bool selectionMode, QWidget *parent)
    : QWidget(parent), m_invoice(invoice), m_face(new QFrame(this)), m_check(new CardCheck),
      m_longPress(new QTimer(this))
{
    setObjectName(QStringLiteral("invoiceCard"));
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(kLongPressMs);
    connect(m_longPress, &QTimer::timeout, this, [this] {
        if (m_pressed && !m_dragging) {
            m_longPressed = true;
            emit longPressed();
        }
    });
    m_face->setObjectName(QStringLiteral("invoiceCardFace"));
    auto *outer = new QHBoxLayout(m_face);
    outer->setContentsMargins(14, 12, 14, 12);
    outer->setSpacing(8);
    m_check->setObjectName(QStringLiteral("selectCheck"));
    m_check->setCursor(Qt::PointingHandCursor);
    outer->addWidget(m_check, 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(6);
    outer->addLayout(column, 1);

    auto *top = new QHBoxLayout;
    top->setSpacing(2);
    auto *number = new QLabel(QStringLiteral("#") + HomeScreen::_shortInv(invoice.invoiceNumber));
    number->setStyleSheet(QStringLiteral("font-weight: 700; color: #1F2937; font-size: 14px;"));
    m_labels.insert(QStringLiteral("number"), number);
    top->addWidget(number);
    top->addStretch();
    top->addWidget(addAction(QStringLiteral("save"), QStringLiteral("Save PDF"), kPrimary, false));
    top->addWidget(addAction(QStringLiteral("bluetooth"), QStringLiteral("Bluetooth Print"), kPrimary, false));
    top->addWidget(addAction(QStringLiteral("print"), QStringLiteral("Print"), kPrimary, false));
    column->addLayout(top);

    auto *client = new QHBoxLayout;
    client->setSpacing(10);
    const QString name = invoice.clientName;
    auto *badge = new InitialBadge(name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper());
    m_labels.insert(QStringLiteral("initial"), badge);
    client->addWidget(badge);
    auto *clientName = new ElidedLabel(name);
    clientName->setStyleSheet(QStringLiteral("font-weight: 600; color: #1F2937; font-size: 14px;"));
    m_labels.insert(QStringLiteral("client"), clientName);
    client->addWidget(clientName, 1);
    column->addLayout(client);

    auto *dates = new QHBoxLayout;
    auto *date = new QLabel(QStringLiteral("Bill Date: ") + Dates::format(invoice.date, QStringLiteral("dd MMM yyyy")));
    date->setStyleSheet(QStringLiteral("color: #6B7280; font-size: 12px;"));
    m_labels.insert(QStringLiteral("date"), date);
    dates->addWidget(date);
    dates->addStretch();
    if (invoice.dueAmount && *invoice.dueAmount > 0) {
        auto *due = new QLabel(QStringLiteral("Due: ") + Money::screen(*invoice.dueAmount));
        due->setStyleSheet(QStringLiteral("color: #EF4444; font-size: 12px; font-weight: 700;"));
        m_labels.insert(QStringLiteral("due"), due);
        dates->addWidget(due);
    }
    column->addLayout(dates);

    auto *total = new QLabel(Money::screen(invoice.total));
    total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    total->setStyleSheet(QStringLiteral("font-weight: 700; color: #1F2937; font-size: 16px;"));
    m_labels.insert(QStringLiteral("total"), total);
    column->addWidget(total);
    column->addStretch();

    auto *first = new QHBoxLayout;
    first->setSpacing(4);
    first->addWidget(addAction(QStringLiteral("edit"), QStringLiteral("Edit"), kPrimary, true));
    first->addWidget(addAction(QStringLiteral("share"), QStringLiteral("Share"), kPrimary, true));
    first->addStretch();
    column->addLayout(first);
    auto *second = new QHBoxLayout;
    second->setSpacing(4);
    second->addStretch();
    second->addWidget(addAction(Icons::kWhatsApp, QStringLiteral("WhatsApp"), QColor(0x10, 0xB9, 0x81), true));
    second->addWidget(addAction(QStringLiteral("image"), QStringLiteral("Reminder IMG"), kPrimary, true));
    column->addLayout(second);

    m_selected = !selected; // force the first styling
    applySelection(selected, selectionMode);
}

QAbstractButton *InvoiceCard::addAction(const QString &icon, const QString &name, const QColor &color, bool textButton)
{
    QAbstractButton *b = nullptr;
    if (textButton) {
        auto *push = new QPushButton(Icons::icon(icon, color, 16), name);
        push->setObjectName(QStringLiteral("cardTextAction"));
        push->setStyleSheet(QStringLiteral(
            "QPushButton#cardTextAction { background: transparent; border: none; color: %1; font-size: 12px;"
            " font-weight: 600; padding: 4px 6px; border-radius: 6px; }"
            "QPushButton#cardTextAction:hover { background: #EFF6FF; }"
            "QPushButton#cardTextAction:disabled { color: #CBD5E1; }")
                                .arg(color.name()));
        b = push;
    } else {
        auto *tool = new QToolButton;
        tool->setObjectName(QStringLiteral("cardIconAction"));
        tool->setIcon(Icons::icon(icon, color, 20));
        tool->setIconSize(QSize(20, 20));
        tool->setFixedSize(30, 30);
        tool->setToolTip(name);
        tool->setStyleSheet(QStringLiteral("QToolButton#cardIconAction { border: none; background: transparent;"
                                           " border-radius: 6px; } QToolButton#cardIconAction:hover { background: #EFF6FF; }"));
        b = tool;
    }
    b->setAccessibleName(name);
    b->setCursor(Qt::PointingHandCursor);
    connect(b, &QAbstractButton::clicked, this, [this, name] { emit actionTriggered(name); });
    m_actions.insert(name, b);
    return b;
}

void InvoiceCard::applySelection(bool selected, bool selectionMode)
{
    m_selectionMode = selectionMode;
    m_check->setVisible(selectionMode);
    m_check->setChecked(selected);
    m_actions.value(QStringLiteral("Save PDF"))->setVisible(!selectionMode);
    if (m_selected == selected && m_face->graphicsEffect())
        return;
    m_selected = selected;
    m_face->setStyleSheet(selected ? QStringLiteral("QFrame#invoiceCardFace { background: #E9EFFD;"
                                                    " border: 2px solid #2563EB; border-radius: 12px; }")
                                   : QStringLiteral("QFrame#invoiceCardFace { background: white;"
                                                    " border: 2px solid transparent; border-radius: 12px; }"));
    auto *shadow = new QGraphicsDropShadowEffect(m_face);
    shadow->setBlurRadius(selected ? 16 : 8);
    shadow->setOffset(0, selected ? 4 : 2);
    shadow->setColor(QColor(0, 0, 0, selected ? 40 : 22));
    m_face->setGraphicsEffect(shadow);
}

void InvoiceCard::placeFace()
{
    m_face->setGeometry(int(m_offset), 0, width(), height());
}

void InvoiceCard::resizeEvent(QResizeEvent *)
{
    placeFace();
}

void InvoiceCard::setOffset(double offset)
{
    m_offset = std::min(0.0, offset);
    placeFace();
    update();
}

void InvoiceCard::dragTo(double offset)
{
    if (m_spring)
        m_spring->stop();
    setOffset(offset);
}

void InvoiceCard::releaseDrag()
{
    if (m_offset < -width() * kSwipeThreshold)
        emit swipeRequested();
    else
        springBack();
}

void InvoiceCard::springBack()
{
    if (m_spring)
        m_spring->stop();
    auto *anim = new QVariantAnimation(this);
    anim->setStartValue(m_offset);
    anim->setEndValue(0.0);
    anim->setDuration(200);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setOffset(v.toDouble()); });
    m_spring = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void InvoiceCard::paintEvent(QPaintEvent *)
{
    if (m_offset >= 0)
        return;
    // Behind a card swiped to the left: red with a white delete icon at the right.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    p.setFont(Icons::font(28));
    p.setPen(Qt::white);
    p.drawText(QRectF(width() - 64, 0, 44, height()), Qt::AlignCenter, QStringLiteral("delete"));
}

void InvoiceCard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        emit longPressed(); // the desktop's long press
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_dragging = false;
    m_longPressed = false;
    m_pressAt = event->position().toPoint();
    m_longPress->start();
}

void InvoiceCard::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    const QPoint d = event->position().toPoint() - m_pressAt;
    if (!m_dragging && std::abs(d.x()) > 12 && std::abs(d.x()) > std::abs(d.y())) {
        m_dragging = true;
        m_longPress->stop();
    }
    if (m_dragging)
        dragTo(d.x());
}

void InvoiceCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    m_longPress->stop();
    if (m_dragging) {
        m_dragging = false;
        releaseDrag();
        return;
    }
    if (!m_longPressed && rect().contains(event->position().toPoint()))
        emit tapped();
}
