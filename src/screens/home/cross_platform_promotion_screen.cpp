/*
 * Offers the mobile edition in a dialog when the promotion service says it is due. show() asks the
 * service, records the showing, puts the screen into an overlay and waits until closeRequested
 * finishes that overlay. "Maybe Later" emits the signal at once, "Don't Show Again" after the
 * dismissal is recorded, and the store button after the store has opened. Widgets can be destroyed
 * while a coroutine waits, so the code holds them in a QPointer and tests it before touching them
 * again.
 */
#include "screens/home/cross_platform_promotion_screen.h"

#include "platform/async.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/overlay.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// _promotionData is filled through _service, so _service must stay declared before it in the
// class. The builders called below read the data, which is why it is set in the initialiser list.
CrossPlatformPromotionScreen::CrossPlatformPromotionScreen(QWidget *parent)
    : QFrame(parent), _service(CrossPlatformPromotionService::instance()), _promotionData(_service.getPromotionData())
{
    setObjectName(QStringLiteral("promotionDialog"));
    setStyleSheet(QStringLiteral("QFrame#promotionDialog { background: white; border-radius: 16px; }"));
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 10);
    shadow->setColor(QColor(0, 0, 0, 26));
    setGraphicsEffect(shadow);
    setMaximumWidth(400);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(_buildHeader());
    // The stretch gives spare height to the content, so the header and the buttons keep their size
    // and stay in view while the middle scrolls.
    col->addWidget(_buildContent(), 1);
    col->addWidget(_buildActions());
}

QWidget *CrossPlatformPromotionScreen::_buildHeader()
{
    auto *band = new QFrame;
    band->setObjectName(QStringLiteral("promotionHeader"));
    // The top radius repeats the dialog's 16, because a square band would paint over the rounded
    // corners. The selector by object name keeps the background off the labels inside.
    band->setStyleSheet(QStringLiteral("QFrame#promotionHeader { background: #2563EB; border-top-left-radius: 16px;"
                                       " border-top-right-radius: 16px; }"));
    auto *col = new QVBoxLayout(band);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(12);
    auto *icon = new QLabel;
    icon->setPixmap(Icons::icon(QStringLiteral("phone_android"), Qt::white, 40).pixmap(40, 40));
    icon->setAlignment(Qt::AlignCenter);
    col->addWidget(icon);
    auto *title = new QLabel(_promotionData.title);
    title->setObjectName(QStringLiteral("promotionTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 18pt; font-weight: 700;"));
    col->addWidget(title);
    return band;
}

QWidget *CrossPlatformPromotionScreen::_buildContent()
{
    // Scrolls when the window is short.
    auto *scroll = new QScrollArea;
    // Lets the body follow the width of the viewport, which the subtitle needs in order to wrap.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("promotionBody"));
    body->setStyleSheet(QStringLiteral("QWidget#promotionBody { background: white; }"));
    auto *col = new QVBoxLayout(body);
    // The bottom margin is 12 because each feature row is followed by a gap of 8; after the last
    // row the two add up to 20, like the other sides.
    col->setContentsMargins(20, 20, 20, 12);
    col->setSpacing(0);
    auto *subtitle = new QLabel(_promotionData.subtitle);
    subtitle->setWordWrap(true);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setStyleSheet(QStringLiteral("color: #6B7280; font-size: 14pt;"));
    col->addWidget(subtitle);
    col->addSpacing(16);
    // as_const keeps the loop from detaching a list whose data may be shared.
    for (const QString &feature : std::as_const(_promotionData.features)) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *check = new QLabel;
        check->setPixmap(Icons::icon(QStringLiteral("check_circle"), QColor(0x25, 0x63, 0xEB), 16).pixmap(16, 16));
        row->addWidget(check);
        auto *text = new QLabel(feature);
        text->setObjectName(QStringLiteral("promotionFeature"));
        text->setStyleSheet(QStringLiteral("color: #1F2937; font-size: 13pt;"));
        row->addWidget(text, 1);
        col->addLayout(row);
        col->addSpacing(8);
    }
    // Takes up spare height, so the rows stay together at the top of a tall dialog.
    col->addStretch(1);
    scroll->setWidget(body);
    return scroll;
}

QWidget *CrossPlatformPromotionScreen::_buildActions()
{
    auto *band = new QFrame;
    band->setObjectName(QStringLiteral("promotionActions"));
    band->setStyleSheet(QStringLiteral("QFrame#promotionActions { background: #F3F4F6; border-bottom-left-radius: 16px;"
                                       " border-bottom-right-radius: 16px; }"));
    auto *col = new QVBoxLayout(band);
    col->setContentsMargins(20, 16, 20, 12);
    col->setSpacing(12);
    auto *store = new QPushButton(Icons::icon(QStringLiteral("android"), Qt::white, 18), QStringLiteral("Get it on Google Play"));
    store->setObjectName(QStringLiteral("storeButton"));
    store->setFixedHeight(50);
    store->setCursor(Qt::PointingHandCursor);
    store->setStyleSheet(QStringLiteral("QPushButton { background: #F59E0B; color: white; border-radius: 8px;"
                                        " font-size: 14pt; font-weight: 700; padding: 0 16px; }"
                                        "QPushButton:hover { background: #D97706; }"));
    col->addWidget(store);
    auto *row = new QHBoxLayout;
    auto *later = new QPushButton(QStringLiteral("Maybe Later"));
    later->setObjectName(QStringLiteral("maybeLaterButton"));
    auto *never = new QPushButton(QStringLiteral("Don't Show Again"));
    never->setObjectName(QStringLiteral("dontShowAgainButton"));
    // Both buttons share one style and equal width and differ in colour alone: blue for later,
    // grey for never.
    for (auto [b, colour] : {std::pair{later, "#2563EB"}, std::pair{never, "#757575"}}) {
        b->setProperty("variant", QStringLiteral("text"));
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 12pt; }").arg(QLatin1String(colour)));
        row->addWidget(b, 1);
    }
    col->addLayout(row);

    // A slot cannot await, so the task is started detached and _openStore guards itself against
    // the dialog going away.
    connect(store, &QPushButton::clicked, this, [this] { Async::startDetached(_openStore(), QStringLiteral("Promotion")); });
    // show() has already recorded one showing before the dialog appeared, so this button brings
    // the count for one visit to two.
    connect(later, &QPushButton::clicked, this, [this] {
        // The extra showing is recorded without waiting; the dialog closes at once.
        Async::startDetached(_service.recordPromotionShown(), QStringLiteral("Promotion"));
        emit closeRequested();
    });
    connect(never, &QPushButton::clicked, this, [this] {
        QPointer<CrossPlatformPromotionScreen> self(this);
        // The lambda captures nothing on purpose. Its closure is gone after this statement while
        // the coroutine may still be suspended; parameters are kept in the coroutine's frame,
        // captures are not.
        Async::startDetached(
            [](CrossPlatformPromotionService &service, QPointer<CrossPlatformPromotionScreen> screen) -> QCoro::Task<void> {
                // The dialog closes after the dismissal is recorded. If recording throws, the
                // signal is not emitted and the dialog stays open.
                co_await service.recordPromotionDismissed();
                if (screen)
                    emit screen->closeRequested();
            }(_service, self),
            QStringLiteral("Promotion"));
    });
    return band;
}

QCoro::Task<void> CrossPlatformPromotionScreen::_openStore()
{
    QPointer<CrossPlatformPromotionScreen> self(this);
    const bool opened = co_await _service.launchAppStore();
    // From here on the object may be gone, and even emitting a signal would use it.
    if (!self)
        co_return;
    if (opened) {
        emit closeRequested();
        co_return;
    }
    // When the store did not open, the dialog stays behind the message, so the user can try again
    // or choose another button.
    co_await _showErrorDialog();
}

QCoro::Task<void> CrossPlatformPromotionScreen::_showErrorDialog()
{
    co_await Dialogs::message(this, QStringLiteral("Could not open browser"),
                              QStringLiteral("Unable to open the link. Please check your browser settings."),
                              QStringLiteral("OK"));
}

namespace CrossPlatformPromotionDialog {

QCoro::Task<void> show(QWidget *context)
{
    // The window can close during either of the two waits below; the guard then becomes null.
    QPointer<QWidget> guard(context);
    CrossPlatformPromotionService &service = CrossPlatformPromotionService::instance();
    if (!co_await service.shouldShowPromotion())
        co_return;
    // The showing is recorded before the guard is tested, so it counts even when the window has
    // closed meanwhile and no dialog appears.
    co_await service.recordPromotionShown();
    if (!guard)
        co_return;
    auto *screen = new CrossPlatformPromotionScreen;
    auto *overlay = new Overlay(guard, screen);
    overlay->setMaxContentWidth(400);
    overlay->setDismissible(false); // a click outside does not close it
    // The overlay is the connection's context, so the handler, which holds a bare pointer to it,
    // is dropped when the overlay is destroyed. finish() ends the wait below, and with it show().
    QObject::connect(screen, &CrossPlatformPromotionScreen::closeRequested, overlay, [overlay] { overlay->finish(); });
    co_await Overlay::run(overlay);
}

} // namespace CrossPlatformPromotionDialog
