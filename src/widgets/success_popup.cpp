/*
 * Shows a success card in an overlay over the given window and suspends the calling coroutine
 * until that overlay is done. The card is built first, then wrapped in a holder that the overlay
 * receives. A timer ends the overlay while an animation fades the holder in. Both are started
 * before the final await and advance through the event loop while the coroutine is suspended.
 */
#include "widgets/success_popup.h"

#include "widgets/icons.h"
#include "widgets/overlay.h"
#include "platform/pauses.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// The 84 px green circle with a white check mark.
class CheckBadge : public QWidget {
public:
    CheckBadge()
    {
        setFixedSize(84, 84);
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(15);
        shadow->setOffset(0, 5);
        shadow->setColor(QColor(0x10, 0xB9, 0x81, 77));
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, QColor(0x10, 0xB9, 0x81));
        g.setColorAt(1, QColor(0x05, 0x96, 0x69));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(rect());
        p.setFont(Icons::font(48));
        p.setPen(Qt::white);
        // The mark is drawn as text: the font from Icons::font has to turn the word into the check
        // glyph, so an ordinary font here would print the letters.
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("check"));
    }
};

} // namespace

QCoro::Task<void> showSuccessPopup(QWidget *context, const QString &message)
{
    auto *holder = new QWidget; // carries the entrance fade; the card keeps its shadow
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("successCard"));
    card->setStyleSheet(QStringLiteral(
        "QFrame#successCard { background: white; border-radius: 20px; border: 1px solid rgba(229,231,235,128); }"));
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(30);
    shadow->setOffset(0, 15);
    shadow->setColor(QColor(0, 0, 0, 38));
    card->setGraphicsEffect(shadow);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(40, 32, 40, 32);
    layout->setSpacing(0);
    layout->addWidget(new CheckBadge, 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    auto *title = new QLabel(message);
    title->setObjectName(QStringLiteral("successMessage"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral(
        "font-size: 18px; font-weight: 700; color: #1F2937; letter-spacing: -0.2px; border: none;"));
    layout->addWidget(title);
    layout->addSpacing(12);
    auto *sub = new QLabel(QStringLiteral("Operation completed successfully"));
    sub->setObjectName(QStringLiteral("successDetail"));
    sub->setAlignment(Qt::AlignCenter);
    sub->setWordWrap(true);
    sub->setStyleSheet(QStringLiteral("font-size: 13px; color: rgba(107,114,128,204); border: none;"));
    layout->addWidget(sub);
    holderLayout->addWidget(card);

    auto *overlay = new Overlay(context, holder);
    overlay->setDismissible(false);
    overlay->setMaxContentWidth(SuccessPopup::kMaxWidth);
    overlay->setAccessibleName(message);

    // Counted from before the popup opens; closes only this popup.
    QPointer<Overlay> guard(overlay);
    // The overlay is also the timer's context object, so destroying it early cancels the callback.
    QTimer::singleShot(Pauses::ms(SuccessPopup::kAutoCloseMs), overlay, [guard] {
        if (guard)
            guard->finish();
    });

    // A widget has room for one graphics effect, and setting another deletes the first. Putting
    // the fade on the card would therefore remove its shadow.
    auto *fade = new QGraphicsOpacityEffect(holder);
    fade->setOpacity(0.0);
    holder->setGraphicsEffect(fade);
    auto *anim = new QVariantAnimation(holder);
    anim->setStartValue(0.8);
    anim->setEndValue(1.0);
    anim->setDuration(300);
    anim->setEasingCurve(QEasingCurve::OutBack);
    QObject::connect(anim, &QVariantAnimation::valueChanged, holder, [fade](const QVariant &v) {
        // Maps the animated 0.8 to 1.0 onto an opacity of 0 to 1, so 0.9 gives 0.5. OutBack runs
        // past its end value before settling; about 1.02 would give 1.1, which the clamp holds at
        // 1.
        fade->setOpacity(std::clamp((v.toDouble() - 0.8) / 0.2, 0.0, 1.0));
    });
    // Clearing the effect also deletes the object that the valueChanged handler captured as a raw
    // pointer. This is sound because finished comes after the last value change.
    QObject::connect(anim, &QVariantAnimation::finished, holder, [holder] {
        // The fade effect would keep redrawing through an offscreen buffer.
        holder->setGraphicsEffect(nullptr);
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
    // The message is a reference parameter, which a coroutine frame does not copy. It is read only
    // before this suspension; code added after it would need its own copy.
    co_await Overlay::run(overlay);
}
