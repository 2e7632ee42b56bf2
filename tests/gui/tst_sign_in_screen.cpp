/*
 * Drives the Google sign-in through real widgets: a scripted browser answers the sign-in address,
 * a cloud fixture plays the server, and the cases then check the screen, the navigator and the
 * stored account state. The earlier cases put the sign-in screen alone into a root window with
 * marker routes; two later ones build the whole app widget and end on real screens. Preferences,
 * the account scope, the secret store, the database helper and the screen's routes are shared by
 * the whole process, so a case creates its TestEnv before touching them and puts the state it
 * needs in place first.
 */
#include "waits.h"

#include "cloud/cloud_config.h"
#include "cloud_fixture.h"
#include "await_task.h"
#include "platform/account_scope.h"
#include "platform/preferences.h"
#include "platform/secret_store.h"
#include "providers/auth_provider.h"
#include "platform/internet_probe.h"
#include "models/shop_profile.h"
#include "providers/profile_provider.h"
#include "screens/home/home_screen.h"
#include "screens/home/profile_screen.h"
#include "screens/start/my_app.h"
#include "screens/start/sign_in_screen.h"
#include "services/shell/cross_platform_promotion_service.h"
#include "scripted_browser.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "screen_markers.h"
#include "test_env.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/root_window.h"
#include "widgets/snack_bar.h"
#include "test_main.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QtTest>

namespace tst_sign_in_screen {

namespace {
using ScreenMarkers::marker;
using ScreenMarkers::shotPath;

// A window showing the sign-in screen over devcloud, the app's routes replaced by markers.
struct Screen {
    // Members are built in this order and destroyed in reverse. The screen in the window holds the
    // address of auth, so window has to stay declared after auth to go first.
    TestEnv env;
    CloudFixture fixture;
    // Not deleted here; the cases read the opened addresses and the loopback status through it.
    ScriptedBrowser *browser;
    AuthProvider auth;
    RootWindow window;
    // A guarded pointer, because a finished sign-in replaces the stack and deletes the screen. It
    // turns null then, which the first case waits for; a plain pointer would dangle.
    QPointer<SignInScreen> screen;
    // The wait in milliseconds is handed to the cloud fixture: the failure cases shorten it to
    // 800, and the case without a browser to 1.
    explicit Screen(ScriptedBrowser::Action action = ScriptedBrowser::Action::Approve, int waitMs = 5000)
        : fixture(waitMs), browser(ScriptedBrowser::install(action))
    {
        // Reset here and again in the destructor, so that a case neither meets what an earlier one
        // left in the helper nor leaves something behind.
        DatabaseHelper::reset();
        // Starting from the defaults keeps the other routes as they are; only the two that a
        // finished sign-in can take become markers.
        SignInScreen::Routes routes = SignInScreen::defaultRoutes();
        routes.home = [] { return marker("home"); };
        routes.profileSetup = [] { return marker("profileSetup"); };
        SignInScreen::setRoutes(routes);
        screen = new SignInScreen(&auth);
        window.navigator()->replaceAll(screen);
        window.resize(900, 700);
        window.show();
    }
    ~Screen()
    {
        // The routes are static. Left replaced, they would give markers to the later cases that
        // look for the real home and profile screens. A failed check returns from the case early,
        // and this still runs.
        SignInScreen::setRoutes(SignInScreen::defaultRoutes());
        DatabaseHelper::reset();
    }
};
} // namespace

// Has no fields and no init or cleanup, so a case's state lives in its local variables. A slot
// ending in _data fills the rows for the slot of the same name, which then runs once per row.
class TstSignInScreen : public QObject {
    Q_OBJECT
private slots:
    void signInShowsWelcomeThenRoutes_data();
    void signInShowsWelcomeThenRoutes();
    void failureEndsInSnackBar_data();
    void failureEndsInSnackBar();
    void withoutABrowserTheAddressIsOpenedByHand();
    void lostSessionIsExplained();
    void welcomeAfterEverySignInThroughTheApp_data();
    void welcomeAfterEverySignInThroughTheApp();
    void sessionEndedWhileOnHomeSaysWhy();
};

void TstSignInScreen::signInShowsWelcomeThenRoutes_data()
{
    QTest::addColumn<bool>("guestHasProfile");
    QTest::addColumn<QString>("route");
    QTest::newRow("guest profile copied: home") << true << QStringLiteral("home");
    QTest::newRow("no profile: first setup") << false << QStringLiteral("profileSetup");
}

void TstSignInScreen::signInShowsWelcomeThenRoutes()
{
    QFETCH(bool, guestHasProfile);
    QFETCH(QString, route);
    // The profile below is stored before the sign-in, not after it, so the home row passes only if
    // signing in carries the guest's shop over to the account.
    Screen s;
    if (guestHasProfile)
        AccountStorage::setProfileJson(QStringLiteral(R"({"shopName":"Guest Shop"})"));
    QPushButton *button = s.screen->signInButton();
    QCOMPARE(button->text(), QStringLiteral("Sign in with Google"));

    // Two quick presses start one sign-in.
    QTest::mouseClick(button, Qt::LeftButton);
    // Called directly because the click has already disabled the button, and Qt drops clicks on a
    // disabled one. This way the method's own guard is tested; the single opened address further
    // down shows that it held.
    s.screen->_signIn();
    // No event loop turn lies between the click and these checks, so the busy state has to be set
    // within the click handler itself.
    QVERIFY(s.screen->isBusy());
    QCOMPARE(button->text(), QStringLiteral("Signing in..."));
    QVERIFY(!button->isEnabled());

    QTRY_VERIFY_WITH_TIMEOUT(Overlay::topOf(&s.window) != nullptr, Waits::kLimitMs);
    QCOMPARE(s.browser->opened.size(), 1);
    // The account must be current by the time the dialog appears, not only after its button is
    // pressed.
    QVERIFY(!AccountScope::uid().isEmpty());
    Overlay *dialog = Overlay::topOf(&s.window);
    QCOMPARE(dialog->content()->findChild<QLabel *>(QStringLiteral("successTitle"))->text(),
             QStringLiteral("Login Successful!"));

    // A tap outside the card leaves the dialog open.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    // Closing could take a few turns of the event loop. Without this pause the next check could
    // pass merely because nothing had run yet.
    QTest::qWait(50);
    QVERIFY(!dialog->isFinished());

    // One row takes the picture, so the two rows do not write over the same file; an empty path
    // means no picture is wanted.
    if (route == QLatin1String("profileSetup"))
        if (!shotPath("welcome.png").isEmpty())
            s.window.grab().save(shotPath("welcome.png"));
    QTest::mouseClick(dialog->content()->findChild<QPushButton *>(QStringLiteral("enterDashboardButton")),
                      Qt::LeftButton);
    // A marker carries its name as its object name, so the route column can be compared with the
    // top screen directly.
    QTRY_COMPARE(s.window.navigator()->top()->objectName(), route);
    // The stack was replaced: nothing to go back to.
    QCOMPARE(s.window.navigator()->depth(), 1);
    // The replaced screen may be deleted some event loop turns later, hence the wait for the
    // guarded pointer to turn null.
    QTRY_VERIFY(s.screen.isNull());
}

void TstSignInScreen::failureEndsInSnackBar_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("busyPort");
    QTest::addColumn<QString>("message");
    // Only the beginning of the message, which is enough because the case compares by prefix.
    const QString advice = QStringLiteral("Google Sign-In failed on Linux. Please ensure");
    QTest::newRow("browser closed") << int(ScriptedBrowser::Action::Close) << false << advice;
    QTest::newRow("forged state") << int(ScriptedBrowser::Action::WrongState) << false << advice;
    // The browser would approve in this row, so the taken port is the one thing that can make the
    // sign-in fail.
    QTest::newRow("port busy") << int(ScriptedBrowser::Action::Approve) << true
                               << QStringLiteral("Sign-in needs port %1 on this computer");
}

void TstSignInScreen::failureEndsInSnackBar()
{
    QFETCH(int, action);
    QFETCH(bool, busyPort);
    QFETCH(QString, message);
    Screen s(ScriptedBrowser::Action(action), 800);
    // Declared outside the condition so that the port stays taken until the case ends.
    QTcpServer squatter;
    const quint16 port = CloudConfig::current().oauthRedirectPort;
    if (busyPort)
        QVERIFY(squatter.listen(QHostAddress::LocalHost, port));

    QTest::mouseClick(s.screen->signInButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!s.screen->isBusy(), Waits::kLimitMs);
    // The port is filled in only where there is a placeholder, since Qt warns when arg finds none.
    // If the port were 5000, the expected start would be "Sign-in failed: Exception: Sign-in needs
    // port 5000 on this computer".
    const QString expected = QStringLiteral("Sign-in failed: Exception: ")
        + (message.contains(QLatin1String("%1")) ? message.arg(port) : message);
    QVERIFY2(SnackBar::lastMessage().startsWith(expected), qPrintable(SnackBar::lastMessage()));
    QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
    // A failed try must leave no half-finished state: the button is ready for another press, the
    // same screen is on top and the account is still the guest.
    QCOMPARE(s.screen->signInButton()->text(), QStringLiteral("Sign in with Google"));
    QVERIFY(s.screen->signInButton()->isEnabled());
    QCOMPARE(s.window.navigator()->top(), s.screen.data());
    QCOMPARE(AccountScope::current(), QStringLiteral("guest"));
    if (!shotPath("failed.png").isEmpty())
        s.window.grab().save(shotPath("failed.png"));
}

void TstSignInScreen::withoutABrowserTheAddressIsOpenedByHand()
{
    // The wait for a browser is over at once; opening the address by hand is given minutes.
    Screen s(ScriptedBrowser::Action::NoBrowser, 1);
    QLineEdit *address = s.screen->addressField();
    QVERIFY(!address->isVisible());
    QTest::mouseClick(s.screen->signInButton(), Qt::LeftButton);
    QTRY_VERIFY(address->isVisible());
    // The scripted browser records the address although it opens nothing. The comparison below is
    // between URLs rather than strings, so a difference in encoding alone does not matter.
    QCOMPARE(s.browser->opened.size(), 1);
    QCOMPARE(QUrl(address->text()), s.browser->opened.first());
    QVERIFY(address->isReadOnly());
    QTest::mouseClick(s.screen->findChild<QPushButton *>(QStringLiteral("copySignInAddress")), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), address->text());
    if (!shotPath("no_browser.png").isEmpty())
        s.window.grab().save(shotPath("no_browser.png"));

    // The first attempt is still waiting here, so opening the address by hand continues it and
    // does not start a second one.
    QVERIFY(s.screen->isBusy());
    s.browser->openByHand(QUrl(address->text()));
    QTRY_VERIFY(Overlay::topOf(&s.window) != nullptr);
    QVERIFY(!AccountScope::uid().isEmpty());
    // The redirect back to this computer was answered with HTTP 200, so the listener was still up
    // long after the 1 ms browser wait.
    QCOMPARE(s.browser->loopbackStatus, 200);
}

// The order matters here: the leftovers go into the preferences before load reads them, and the
// screen is built after load, when the provider knows that the session is lost.
void TstSignInScreen::lostSessionIsExplained()
{
    TestEnv env;
    SecretStore::useInMemory(); // holds no session
    // The auth instance lives as long as the process and could still hold the user of an earlier
    // case, who would then count as signed in.
    FirebaseAuth::instance().resetForTests();
    // The preferences remember a sign-in whose session is gone.
    Preferences::instance().setBool(AuthProvider::kSignedInKey, true);
    Preferences::instance().setString(AuthProvider::kNameKey, QStringLiteral("Asha"));
    AuthProvider auth;
    awaitTask(auth.load());
    QVERIFY(!auth.isSignedIn());
    RootWindow window;
    auto *screen = new SignInScreen(&auth);
    window.navigator()->replaceAll(screen);
    window.resize(900, 700);
    window.show();
    auto *notice = screen->findChild<QLabel *>(QStringLiteral("signInNotice"));
    QVERIFY(notice);
    QTRY_VERIFY(notice->isVisible());
    QVERIFY(notice->text().contains(QLatin1String("could not be restored")));
    // Said once: a later sign-in screen (after a logout) has no notice.
    SignInScreen again(&auth);
    QVERIFY(!again.findChild<QLabel *>(QStringLiteral("signInNotice")));
}

namespace {
// Searches the descendants at any depth and returns the first visible one, or null. A screen that
// exists but is hidden does not count. The result can be deleted when the app changes screens, so
// the cases look it up again rather than keep it.
template <typename T>
T *shownIn(QWidget *window)
{
    for (T *w : window->findChildren<T *>()) {
        if (w->isVisible())
            return w;
    }
    return nullptr;
}
} // namespace

void TstSignInScreen::welcomeAfterEverySignInThroughTheApp_data()
{
    QTest::addColumn<bool>("hasProfile");
    QTest::newRow("account with a shop profile") << true;
    QTest::newRow("new account") << false;
}

// From the app's start (the splash gate shows the sign-in screen): the welcome dialog shows
// after the sign-in whether or not the account has a profile, in the words that fit it, and
// its button leads to the home screen or to the profile setup.
void TstSignInScreen::welcomeAfterEverySignInThroughTheApp()
{
    QFETCH(bool, hasProfile);
    TestEnv env;
    CloudFixture fixture;
    ScriptedBrowser::install(ScriptedBrowser::Action::Approve);
    // Fifty positive answers wait in the fake probe, so the outcome does not depend on the network
    // of the machine that runs the test.
    FakeInternetProbe::install().queued = QList<bool>(50, true);
    DatabaseHelper::reset();
    // A promotion dialog would be an overlay as well and could upset the checks on the topmost
    // overlay, so it is marked as dismissed beforehand.
    Preferences::instance().setBool(CrossPlatformPromotionService::kDismissedKey, true);
    if (hasProfile) {
        ShopProfile shop;
        shop.name = QStringLiteral("Lakshmi Textiles, Main Bazaar");
        shop.address = QStringLiteral("12 Main Bazaar, Madurai 625001");
        // Going through toMap leaves the JSON field names to ShopProfile instead of repeating them
        // here.
        AccountStorage::setProfileJson(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(shop.toMap())).toJson()));
    }
    // Both providers are declared before the app, which is given their addresses, and so they
    // outlive it.
    ProfileProvider profile;
    AuthProvider auth;
    MyApp app(&profile, &auth);
    app.resize(1000, 800);
    app.show();

    QTRY_VERIFY(shownIn<SignInScreen>(&app));
    QTest::mouseClick(shownIn<SignInScreen>(&app)->signInButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Overlay::topOf(&app), Waits::kLimitMs);
    Overlay *dialog = Overlay::topOf(&app);
    QCOMPARE(dialog->content()->findChild<QLabel *>(QStringLiteral("successTitle"))->text(),
             QStringLiteral("Login Successful!"));
    QCOMPARE(dialog->content()->findChild<QLabel *>(QStringLiteral("successText"))->text(),
             hasProfile ? QStringLiteral("Welcome back! Your Tamrivo dashboard is ready. Let's manage your business efficiently.")
                        : QStringLiteral("Your Tamrivo account has been created. Set up your business profile to start billing."));
    // The sign-in screen is still the one under the dialog.
    QVERIFY(shownIn<SignInScreen>(&app));
    QPushButton *enter = dialog->content()->findChild<QPushButton *>(QStringLiteral("enterDashboardButton"));
    QCOMPARE(enter->text(), hasProfile ? QStringLiteral("Enter Dashboard") : QStringLiteral("Set Up Profile"));
    QTest::mouseClick(enter, Qt::LeftButton);
    if (hasProfile) {
        QTRY_VERIFY_WITH_TIMEOUT(shownIn<HomeScreen>(&app), Waits::kLimitMs);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(shownIn<ProfileScreen>(&app), Waits::kLimitMs);
        QVERIFY(shownIn<ProfileScreen>(&app)->isSetup());
    }
    // Waited for separately, because the next screen can already be visible while the dialog above
    // it is still closing.
    QTRY_VERIFY(!Overlay::topOf(&app));
    QVERIFY(!shownIn<SignInScreen>(&app));
}

// The cloud disables the account while the home screen is open: the app goes to the sign-in
// screen at once, and the screen says why.
void TstSignInScreen::sessionEndedWhileOnHomeSaysWhy()
{
    TestEnv env;
    CloudFixture fixture;
    ScriptedBrowser::install(ScriptedBrowser::Action::Approve);
    FakeInternetProbe::install().queued = QList<bool>(1000, true);
    DatabaseHelper::reset();
    Preferences::instance().setBool(CrossPlatformPromotionService::kDismissedKey, true);
    ProfileProvider profile;
    AuthProvider auth;
    // Signs in without any screen. Unlike in the case above, the shop is stored after this, so it
    // goes straight to the account; the app is built last and can open on home.
    awaitTask(auth.signInWithGoogle());
    ShopProfile shop;
    shop.name = QStringLiteral("Lakshmi Textiles");
    AccountStorage::setProfileJson(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(shop.toMap())).toJson()));
    // The shop was written to storage behind the provider's back; it has to be read in before the
    // app routes by it.
    profile.loadProfile();
    MyApp app(&profile, &auth);
    app.resize(1000, 800);
    app.show();
    QTRY_VERIFY_WITH_TIMEOUT(shownIn<HomeScreen>(&app), Waits::kLimitMs);

    // Refuses only requests whose path ends in the token endpoint. For other paths it returns no
    // response of its own, so the rest of the cloud goes on as before.
    fixture.cloud().setInterceptor([](const DevRequest &r) -> std::optional<DevResponse> {
        if (!r.path.endsWith(QLatin1String("/v1/token")))
            return std::nullopt;
        return DevResponse::error(400, QStringLiteral("USER_DISABLED : The user account has been disabled by an administrator."),
                                  QStringLiteral("INVALID_ARGUMENT"));
    });
    // With a token that is still valid, the sync would have no need to fetch a new one and would
    // never meet the refusal set up above.
    fixture.cloud().expireIdTokens();
    awaitTask(SyncService::instance().syncNow());
    QTRY_VERIFY_WITH_TIMEOUT(shownIn<SignInScreen>(&app), Waits::kLimitMs);
    QVERIFY(!shownIn<HomeScreen>(&app));
    const QLabel *notice = shownIn<SignInScreen>(&app)->findChild<QLabel *>(QStringLiteral("signInNotice"));
    QVERIFY(notice);
    // The user reads a plain sentence, not the cloud's USER_DISABLED text.
    QCOMPARE(notice->text(), QStringLiteral("This account has been disabled"));
    QVERIFY(!auth.isSignedIn());
    QVERIFY(!profile.profile().has_value()); // the account's shop left the screens
    fixture.cloud().setInterceptor({});
}

TAMRIVO_TEST_MAIN(TstSignInScreen)
} // namespace tst_sign_in_screen
#include "tst_sign_in_screen.moc"
