/*
 * Checks how the start gate chooses the screen it shows and when it puts the app lock in front of
 * it. The gate gets a routing table whose callbacks read two fake holders and count what it asks
 * for, so no real provider or business screen takes part. Cases set the holders, the lock
 * preference, the fake authentication and the connectivity, then show the gate in a root window
 * and compare its route, its lock and the counters. The last cases call the lock service without a
 * gate.
 */
#include "waits.h"

#include "fake_local_auth.h"
#include "test_env.h"
#include "platform/clock.h"
#include "platform/connectivity.h"
#include "platform/preferences.h"
#include "screens/start/splash_gate.h"
#include "services/shell/app_lock_service.h"
#include "platform/app_error.h"
#include "widgets/navigator.h"
#include "widgets/root_window.h"
#include "test_main.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace tst_splash_gate {

// Stands in for a state holder the gate listens to.
class FakeHolder : public QObject {
    Q_OBJECT
public:
    bool value = false;
    // Stores the value before notifying, since listeners read it during the signal. It notifies
    // even when the value stays the same, which one case relies on; assigning the field directly,
    // as init does, notifies no one.
    void set(bool v)
    {
        value = v;
        emit changed();
    }
signals:
    void changed();
};

// The routing callbacks keep a pointer to this object and write to its counters. The windows are
// local to the cases, so the object outlives the gates that call back into it.
class TestSplashGate : public QObject {
    Q_OBJECT

    FakeHolder auth, profile;
    // Counted from the last init on, so a case can compare with absolute numbers.
    int homeBuilt = 0, versionChecks = 0, syncs = 0;
    bool failVersionCheck = false;

    // The callbacks read the fields at each call rather than copy them now, so a case can change a
    // holder after the gate exists and the gate sees the new value.
    SplashGate::Routing routing()
    {
        SplashGate::Routing r;
        r.isSignedIn = [this] { return auth.value; };
        r.hasProfile = [this] { return profile.value; };
        r.notifiers = {&auth, &profile};
        r.makeSignIn = [] { return label("signIn"); };
        r.makeProfileSetup = [] { return label("profileSetup"); };
        r.makeHome = [this] {
            ++homeBuilt;
            return label("home");
        };
        // Runs to its end without pausing. A thrown error is kept in the returned task and comes
        // out where the gate awaits it, not where the gate calls this.
        r.versionCheck = [this](QWidget *) -> QCoro::Task<void> {
            ++versionChecks;
            if (failVersionCheck)
                throw AppError(QStringLiteral("no network"));
            co_return;
        };
        r.dailySync = [this] { ++syncs; };
        return r;
    }

    // The name serves as text and as object name, and the cases compare the latter. The label has
    // no parent yet; whoever asked for it takes it over.
    static QWidget *label(const char *name)
    {
        auto *l = new QLabel(QString::fromLatin1(name));
        l->setObjectName(QString::fromLatin1(name));
        return l;
    }

    // A gate shown as the bottom screen of a root window.
    std::unique_ptr<RootWindow> showGate()
    {
        // The caller has to keep the returned pointer, as dropping it destroys the window. No
        // event loop runs in here, so a check right after the call sees what the gate decided
        // while being built and shown.
        auto window = std::make_unique<RootWindow>(new SplashGate(routing()));
        window->show();
        return window;
    }
    // Gives null if something other than the gate is the top screen.
    static SplashGate *gateOf(RootWindow &w) { return qobject_cast<SplashGate *>(w.navigator()->top()); }

private slots:
    // Qt Test calls this before each case and again before each data row. The fresh preferences
    // hold no lock setting, so the lock is off unless a case turns it on.
    void init()
    {
        Preferences::useInMemory();
        // The time of the last unlocking is static. One left by an earlier case could keep the
        // gate open where a lock is expected.
        AppLockService::resetLastAuthenticatedAt();
        Clock::reset();
        FakeConnectivity::install({QStringLiteral("wifi")});
        auth.value = profile.value = false;
        homeBuilt = versionChecks = syncs = 0;
        failVersionCheck = false;
    }
    // Also runs after a case that failed halfway, so a fake never reaches the case that wants the
    // platform's own client.
    void cleanup() { FakeLocalAuthState::uninstall(); }

    void routesByAccountAndProfile_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("hasProfile");
        QTest::addColumn<QString>("screen");
        // The account is asked about first: hasProfile is true here, and the gate still goes to
        // the sign-in.
        QTest::newRow("no user") << false << true << "signIn";
        QTest::newRow("user without profile") << true << false << "profileSetup";
        QTest::newRow("user with profile") << true << true << "home";
    }

    void routesByAccountAndProfile()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, hasProfile);
        QFETCH(QString, screen);
        auth.value = signedIn;
        profile.value = hasProfile;
        auto window = showGate();
        SplashGate *gate = gateOf(*window);
        QCOMPARE(gate->routedScreen()->objectName(), screen);
        QVERIFY(gate->routedScreen()->isVisible());
        QVERIFY(!gate->isLocked());
    }

    void routesAgainWhenAHolderNotifies()
    {
        auto window = showGate();
        SplashGate *gate = gateOf(*window);
        QCOMPARE(gate->route(), SplashGate::Route::SignIn);
        // The signal is delivered within the emit, so the new route can be read on the next line
        // without waiting.
        auth.set(true);
        QCOMPARE(gate->route(), SplashGate::Route::ProfileSetup);
        profile.set(true);
        QCOMPARE(gate->route(), SplashGate::Route::Home);
        QCOMPARE(gate->routedScreen()->objectName(), QStringLiteral("home"));
        profile.set(true); // same route: the home screen is kept
        QCOMPARE(homeBuilt, 1);
    }

    void lockOffAsksNothing()
    {
        auto state = FakeLocalAuthState::install();
        auth.value = profile.value = true;
        auto window = showGate();
        // A prompt would be requested asynchronously. Without this time for it to appear, a count
        // of zero would prove little.
        QTest::qWait(20);
        QCOMPARE(state->requests, 0);
        QVERIFY(!gateOf(*window)->isLocked());
    }

    void deviceWithoutAuthenticationOpensByItself()
    {
        Preferences::instance().setBool(QStringLiteral("app_lock_enabled"), true);
        auto state = FakeLocalAuthState::install();
        state->deviceSupported = false;
        auth.value = profile.value = true;
        auto window = showGate();
        SplashGate *gate = gateOf(*window);
        QVERIFY(gate->isLocked()); // decided before the first frame
        QCOMPARE(homeBuilt, 0);    // no business screen behind the lock
        // The gate learns only from an asynchronous answer that the device has nothing to
        // authenticate with, so it starts locked and opens a little later.
        QTRY_VERIFY(!gate->isLocked());
        QCOMPARE(gate->route(), SplashGate::Route::Home);
        QCOMPARE(state->requests, 0);
        QVERIFY(!AppLockService::lastAuthenticatedAt()); // nothing was proved
    }

    void lockAsksUnlocksAndAsksOneAtATime()
    {
        Preferences::instance().setBool(QStringLiteral("app_lock_enabled"), true);
        auto state = FakeLocalAuthState::install();
        auth.value = profile.value = true;
        auto window = showGate();
        SplashGate *gate = gateOf(*window);
        QVERIFY(gate->lockScreen()->isVisible());
        // No answer is queued, so the fake holds the request open until answer is called, and the
        // state in between can be examined.
        QTRY_COMPARE(state->pending, 1);
        QCOMPARE(state->lastReason, QStringLiteral("Please authenticate to access the app"));
        QVERIFY(!state->lastOptions.useErrorDialogs);
        QVERIFY(state->lastOptions.stickyAuth);
        QVERIFY(state->lastOptions.sensitiveTransaction);
        // Since biometrics are not demanded, the device's PIN or password will do as well.
        QVERIFY(!state->lastOptions.biometricOnly);

        // The signal is emitted by hand because click() does nothing on a disabled button. The
        // handler is reached either way and must itself refuse a second prompt.
        emit gate->unlockButton()->clicked(); // while the prompt is open
        QCOMPARE(state->requests, 1);

        state->answer(false); // refused: stays locked, may ask again
        QTRY_VERIFY(!gate->isAuthenticating());
        QVERIFY(gate->isLocked());
        QCOMPARE(homeBuilt, 0);

        state->answers.enqueue(true);
        gate->unlockButton()->click();
        QTRY_VERIFY(!gate->isLocked());
        // One refused and one granted request; the press during the open prompt added none.
        QCOMPARE(state->requests, 2);
        QCOMPARE(homeBuilt, 1);
        QCOMPARE(gate->routedScreen()->objectName(), QStringLiteral("home"));
        QVERIFY(gate->routedScreen()->isVisible());
        QVERIFY(AppLockService::lastAuthenticatedAt());
    }

    void reasksOnlyAfterTwoSeconds_data()
    {
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<bool>("locked");
        // The limit itself belongs to the locked side: 1900 ms after unlocking the gate opens
        // freely, at exactly 2000 ms it asks again.
        QTest::newRow("1.9 s later") << 1900 << false;
        QTest::newRow("2 s later") << 2000 << true;
        QTest::newRow("a minute later") << 60000 << true;
    }

    void reasksOnlyAfterTwoSeconds()
    {
        QFETCH(int, elapsedMs);
        QFETCH(bool, locked);
        Preferences::instance().setBool(QStringLiteral("app_lock_enabled"), true);
        auto state = FakeLocalAuthState::install();
        state->answers.enqueue(true);
        // With a fixed clock the elapsed time is exact, however slowly the test runs.
        Clock::setFixed(QDateTime(QDate(2024, 6, 1), QTime(10, 0)));
        AppLockService service; // e.g. the drawer's switch
        // Uses up the one queued answer and records 10:00:00 as the time of unlocking. The first
        // row then shows the gate at 10:00:01.9, the second at 10:00:02.
        QVERIFY(QCoro::waitFor(service.authenticate()));
        Clock::advanceMs(elapsedMs);
        auth.value = profile.value = true;
        auto window = showGate();
        QCOMPARE(gateOf(*window)->isLocked(), locked);
        QTest::qWait(20);
        // The service's own request above counts as one; a locked gate adds its prompt as the
        // second.
        QCOMPARE(state->requests, locked ? 2 : 1);
    }

    void authenticationErrorsKeepTheLock_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<bool>("logged");
        QTest::newRow("platform error") << int(FakeLocalAuthState::Failure::Platform) << false;
        QTest::newRow("other error") << int(FakeLocalAuthState::Failure::Other) << true;
    }

    void authenticationErrorsKeepTheLock()
    {
        QFETCH(int, failure);
        QFETCH(bool, logged);
        Preferences::instance().setBool(QStringLiteral("app_lock_enabled"), true);
        auto state = FakeLocalAuthState::install();
        state->failure = FakeLocalAuthState::Failure(failure);
        if (logged)
            QTest::ignoreMessage(QtDebugMsg, "Authentication error: prompt crashed");
        // Nobody is signed in here, and the gate locks all the same: the setting decides before
        // any route matters.
        auto window = showGate();
        SplashGate *gate = gateOf(*window);
        QTRY_COMPARE(state->requests, 1);
        QTRY_VERIFY(!gate->isAuthenticating());
        QVERIFY(gate->isLocked());
        QVERIFY(gate->unlockButton()->isEnabled());
    }

    void versionCheckRunsOnceAndItsErrorsAreDropped()
    {
        failVersionCheck = true;
        auto window = showGate();
        QTRY_COMPARE(versionChecks, 1);
        // Sends the gate through a second showing, which must not start another check.
        window->hide();
        window->show();
        QTest::qWait(20);
        QCOMPARE(versionChecks, 1);
    }

    void syncsForSignedInUserWhenOnline()
    {
        auto &net = FakeConnectivity::install({QStringLiteral("none")});
        // There is no profile, so the gate shows the setup; the sync needs only a signed-in user.
        auth.value = true;
        auto window = showGate();
        SplashGate *gate = gateOf(*window);
        // The listener is attached some time after the showing. A network change made before that
        // would go unnoticed, so the case waits for it.
        QTRY_VERIFY(gate->hasConnectivityListener());
        QCOMPARE(syncs, 0); // offline at start
        net.setResults({QStringLiteral("wifi")});
        QCOMPARE(syncs, 1);
        net.setResults({QStringLiteral("none")});
        QCOMPARE(syncs, 1);

        // Puts a new fake in place, so net must not be used after this. The second gate is online
        // from the start and syncs without a change of network, taking the count from 1 to 2.
        FakeConnectivity::install({QStringLiteral("ethernet")});
        auto online = showGate();
        QTRY_COMPARE(syncs, 2);
    }

    void noSyncWithoutUserAtFirstFrame()
    {
        auto &net = FakeConnectivity::install({QStringLiteral("wifi")});
        auto window = showGate();
        SplashGate *gate = gateOf(*window);
        QTest::qWait(20);
        QVERIFY(!gate->hasConnectivityListener());
        auth.set(true); // signing in later starts nothing from the gate
        net.setResults({QStringLiteral("ethernet")});
        QCOMPARE(syncs, 0);
    }

    void lockServiceSettingAndCapability_data()
    {
        QTest::addColumn<bool>("biometrics");
        QTest::addColumn<bool>("device");
        QTest::addColumn<bool>("expected");
        QTest::newRow("biometrics") << true << false << true;
        // Either ability is enough: a device with only a PIN counts too, although the method's
        // name speaks of biometrics.
        QTest::newRow("pin only") << false << true << true;
        QTest::newRow("nothing") << false << false << false;
    }

    void lockServiceSettingAndCapability()
    {
        QFETCH(bool, biometrics);
        QFETCH(bool, device);
        QFETCH(bool, expected);
        auto state = FakeLocalAuthState::install();
        state->biometrics = biometrics;
        state->deviceSupported = device;
        AppLockService service;
        QCOMPARE(QCoro::waitFor(service.canCheckBiometrics()), expected);
        QVERIFY(!QCoro::waitFor(service.isAppLockEnabled()));
        QCoro::waitFor(service.setAppLockEnabled(true));
        QCOMPARE(Preferences::instance().getBool(QStringLiteral("app_lock_enabled")), std::optional<bool>(true));
        // Asks a second service object, which shows that the setting lives in the preferences and
        // not in the object that set it.
        QVERIFY(QCoro::waitFor(AppLockService().isAppLockEnabled()));
    }

    // No fake is installed here. With nothing to ask, authenticate succeeds but records no time,
    // which is why the gate opens by itself on such a device without counting as unlocked.
    void realDesktopHasNoLocalAuthentication()
    {
        AppLockService service; // the platform's client
        QVERIFY(!QCoro::waitFor(service.canCheckBiometrics()));
        QVERIFY(QCoro::waitFor(service.authenticate()));
        QVERIFY(!AppLockService::lastAuthenticatedAt());
    }

private:
    // One environment serves the whole run, so init has to renew the preferences for each case.
    TestEnv env;
};

TAMRIVO_TEST_MAIN(TestSplashGate)
} // namespace tst_splash_gate
#include "tst_splash_gate.moc"
