#pragma once

#include "services/shell/app_lock_service.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QPushButton;
class QStackedLayout;

// The first screen of every run: guards the app with the lock, shows sign-in,
// the first profile setup or the home screen in place, starts the version check
// once and, for a signed-in user, a sync at start and whenever connectivity returns.
class SplashGate : public QWidget {
    Q_OBJECT
public:
    enum class Route { SignIn, ProfileSetup, Home };
    // A routed screen with this property true routes on its own for now (the sign-in screen
    // while its sign-in runs): the gate leaves it in place whatever the holders say.
    static constexpr const char *kRoutesItself = "routesItself";

    struct Routing {
        std::function<bool()> isSignedIn;
        std::function<bool()> hasProfile;
        // Objects with a changed() signal; the gate routes again when one notifies.
        QList<QObject *> notifiers;
        std::function<QWidget *()> makeSignIn;
        std::function<QWidget *()> makeProfileSetup;
        std::function<QWidget *()> makeHome;
        // Run once after the first frame with the gate as context; errors are dropped.
        std::function<QCoro::Task<void>(QWidget *)> versionCheck;
        // The shared sync service's request for a sync when online.
        std::function<void()> dailySync;
    };

    explicit SplashGate(Routing routing, QWidget *parent = nullptr);
    ~SplashGate() override;

    bool isLocked() const { return _isLocked; }
    bool isAuthenticating() const { return _isAuthenticating; }
    Route route() const { return m_route; }
    QWidget *routedScreen() const { return m_routed; }
    QWidget *lockScreen() const { return m_lockScreen; }
    QPushButton *unlockButton() const { return m_unlock; }
    bool hasConnectivityListener() const { return bool(_connectivitySubscription); }

    // The unlock step, also run by "Unlock"; one request at a time.
    QCoro::Task<void> _authenticate();

private slots:
    void refreshRoute();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _afterFirstFrame();
    QCoro::Task<void> _checkLock();
    QCoro::Task<void> _runVersionCheck();
    void _startSync();
    void rebuild();
    Route decide() const;
    QWidget *buildLockScreen();

    Routing m_routing;
    AppLockService _lockService;
    bool _isLocked = false;
    bool _isAuthenticating = false;
    bool _versionChecked = false;
    bool m_firstFrameDone = false;
    QMetaObject::Connection _connectivitySubscription;
    QStackedLayout *m_stack;
    QWidget *m_lockScreen = nullptr;
    QPushButton *m_unlock = nullptr;
    QPointer<QWidget> m_routed;
    Route m_route = Route::SignIn;
    bool m_hasRouted = false;
};
