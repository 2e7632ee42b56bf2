/*
 * Hosts one screen at a time in a stacked layout: the lock page while the gate is locked,
 * otherwise sign-in, profile setup or home. The constructor settles the lock first and then calls
 * rebuild(), which later runs again for each changed() signal of a notifier and after a successful
 * unlock. rebuild() asks decide() for a route and replaces the routed screen when the route
 * differs from the one on show. The first show event queues the authentication request, the
 * version check and the sync, which run as coroutines or plain calls on the widget's own thread.
 */
#include "screens/start/splash_gate.h"

#include "platform/clock.h"
#include "platform/connectivity.h"
#include "platform/log.h"
#include "widgets/icons.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The comparison below is strict: an unlock 1999 ms ago still counts, one 2000 ms ago does not.
constexpr qint64 kRelockAfterMs = 2000;
}

SplashGate::SplashGate(Routing routing, QWidget *parent) : QWidget(parent), m_routing(std::move(routing))
{
    setObjectName(QStringLiteral("splashGate"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_lockScreen = buildLockScreen();
    m_stack->addWidget(m_lockScreen);

    // The lock is decided before anything is painted, so no business data shows
    // behind a lock that is on.
    const auto last = AppLockService::lastAuthenticatedAt();
    // With no recorded unlock the optional is empty, so the gate falls through to the app lock
    // setting. An unlock 500 ms ago skips the lock even when the setting is on.
    const bool recentlyUnlocked = last && last->msecsTo(Clock::now()) < kRelockAfterMs;
    _isLocked = !recentlyUnlocked && AppLockService::isAppLockEnabledNow();

    // The gate routes again whenever a holder it reads notifies.
    for (QObject *n : m_routing.notifiers) {
        // The notifiers are plain QObjects, so the signal is looked up by its text signature at
        // run time. Null entries and objects without changed() are passed over instead of
        // producing a failed connect.
        if (n && n->metaObject()->indexOfSignal("changed()") >= 0)
            connect(n, SIGNAL(changed()), this, SLOT(refreshRoute()));
    }
    // While locked this only selects the lock page; the routed screen is first built by the
    // rebuild() that follows the unlock.
    rebuild();
}

SplashGate::~SplashGate()
{
    // The handle is set only if _startSync() got as far as subscribing, so it is tested first.
    if (_connectivitySubscription)
        disconnect(_connectivitySubscription);
}

QWidget *SplashGate::buildLockScreen()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("lockScreen"));
    page->setAttribute(Qt::WA_StyledBackground);
    page->setStyleSheet(QStringLiteral("QWidget#lockScreen { background: #F3F4F6; }"));
    auto *column = new QVBoxLayout(page);
    column->addStretch();
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("lockIcon"));
    icon->setFont(Icons::font(80));
    icon->setText(QStringLiteral("lock"));
    icon->setStyleSheet(QStringLiteral("color: #F59E0B;"));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(24);
    auto *title = new QLabel(QStringLiteral("App Locked"));
    title->setObjectName(QStringLiteral("lockTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: 700;"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addSpacing(24);
    m_unlock = new QPushButton(QStringLiteral("Unlock"));
    m_unlock->setObjectName(QStringLiteral("unlockButton"));
    m_unlock->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_unlock, 0, Qt::AlignHCenter);
    column->addStretch();
    connect(m_unlock, &QPushButton::clicked, this, [this] { _authenticate(); });
    return page;
}

SplashGate::Route SplashGate::decide() const
{
    // A callback that was not supplied counts as "no". Sign-in is asked before the profile, so a
    // signed-out user gets SignIn even if hasProfile would return true.
    if (!m_routing.isSignedIn || !m_routing.isSignedIn())
        return Route::SignIn;
    if (!m_routing.hasProfile || !m_routing.hasProfile())
        return Route::ProfileSetup;
    return Route::Home;
}

void SplashGate::refreshRoute() { rebuild(); }

void SplashGate::rebuild()
{
    if (_isLocked) {
        m_stack->setCurrentWidget(m_lockScreen);
        return;
    }
    // Tested before decide(), so a notifier firing in the middle of a sign-in cannot replace the
    // screen running it. Clearing the property does not route by itself; the next rebuild() does.
    if (m_routed && m_routed->property(kRoutesItself).toBool())
        return;
    const Route next = decide();
    // An unchanged route keeps the existing widget, and with it whatever the user has typed or
    // opened there. m_routed is a QPointer, so a screen deleted elsewhere reads as null and is
    // built anew.
    if (m_routed && m_hasRouted && next == m_route) {
        m_stack->setCurrentWidget(m_routed);
        return;
    }
    QWidget *screen = nullptr;
    switch (next) {
    case Route::SignIn: screen = m_routing.makeSignIn ? m_routing.makeSignIn() : nullptr; break;
    case Route::ProfileSetup: screen = m_routing.makeProfileSetup ? m_routing.makeProfileSetup() : nullptr; break;
    case Route::Home: screen = m_routing.makeHome ? m_routing.makeHome() : nullptr; break;
    }
    // A missing or null-returning factory yields a blank page, so the stack always receives a
    // widget.
    if (!screen)
        screen = new QWidget;
    if (m_routed) {
        m_stack->removeWidget(m_routed);
        // Deletion waits for the event loop because the call to rebuild() may have started in a
        // signal of this very screen.
        m_routed->deleteLater();
    }
    m_routed = screen;
    m_route = next;
    m_hasRouted = true;
    m_stack->addWidget(screen);
    m_stack->setCurrentWidget(screen);
}

void SplashGate::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events come again whenever the window is hidden and shown; the start-up work belongs to
    // the first one only.
    if (m_firstFrameDone)
        return;
    m_firstFrameDone = true;
    // A zero timer lets the current show handling return to the event loop before the work starts.
    QTimer::singleShot(0, this, &SplashGate::_afterFirstFrame);
}

void SplashGate::_afterFirstFrame()
{
    // Three callbacks in this order; none waits for another.
    _checkLock();
    _runVersionCheck();
    _startSync();
}

QCoro::Task<void> SplashGate::_checkLock()
{
    // Locked already before the first frame when the lock is on; ask now.
    if (!_isLocked)
        co_return;
    co_await _authenticate();
}

QCoro::Task<void> SplashGate::_authenticate()
{
    if (_isAuthenticating)
        co_return;
    // The gate can be destroyed while the request is pending. This guard is tested after the
    // await, before any member is touched.
    QPointer<SplashGate> self(this);
    _isAuthenticating = true;
    try {
        const bool ok = co_await _lockService.authenticate();
        if (!self)
            co_return;
        // A refusal or an exception leaves _isLocked set, so the lock page stays and "Unlock" can
        // ask again once _isAuthenticating is cleared.
        if (ok) {
            _isLocked = false;
            rebuild();
        }
    } catch (...) {
        Log::line(QStringLiteral("Authentication error: ") + Log::currentExceptionText());
    }
    if (!self)
        co_return;
    _isAuthenticating = false;
}

QCoro::Task<void> SplashGate::_runVersionCheck()
{
    if (_versionChecked)
        co_return;
    _versionChecked = true;
    if (!m_routing.versionCheck)
        co_return;
    try {
        co_await m_routing.versionCheck(this);
    } catch (...) {
        // The version check never stops the gate.
    }
}

void SplashGate::_startSync()
{
    if (!m_routing.isSignedIn || !m_routing.isSignedIn())
        return;
    Connectivity &connectivity = Connectivity::instance();
    _connectivitySubscription = connect(&connectivity, &Connectivity::connectivityChanged, this,
                                        [this](const QStringList &results) {
                                            // Going offline also emits this signal, so the new
                                            // state is tested before a sync is requested.
                                            if (Connectivity::isOnline(results) && m_routing.dailySync)
                                                m_routing.dailySync();
                                        });
    // The signal reports changes only; a connection that is already up at start needs this direct
    // check.
    if (Connectivity::isOnline(connectivity.checkConnectivity()) && m_routing.dailySync)
        m_routing.dailySync();
}
