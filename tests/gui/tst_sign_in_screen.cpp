#include "waits.h"

#include "cloud/cloud_config.h"
#include "cloud_fixture.h"
#include "await_task.h"
#include "platform/account_scope.h"
#include "platform/preferences.h"
#include "platform/secret_store.h"
#include "providers/auth_provider.h"
#include "screens/start/sign_in_screen.h"
#include "scripted_browser.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper.h"
#include "screen_markers.h"
#include "test_env.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/root_window.h"
#include "widgets/snack_bar.h"
#include "test_main.h"

#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QtTest>

namespace tst_sign_in_screen {

namespace {
using ScreenMarkers::marker;
using ScreenMarkers::shotPath;

// A window showing the sign-in screen over devcloud, the app's routes replaced by markers.
struct Screen {
    TestEnv env;
    CloudFixture fixture;
    ScriptedBrowser *browser;
    AuthProvider auth;
    RootWindow window;
    QPointer<SignInScreen> screen;
    explicit Screen(ScriptedBrowser::Action action = ScriptedBrowser::Action::Approve, int waitMs = 5000)
        : fixture(waitMs), browser(ScriptedBrowser::install(action))
    {
        DatabaseHelper::reset();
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
        SignInScreen::setRoutes(SignInScreen::defaultRoutes());
        DatabaseHelper::reset();
    }
};
} // namespace

class TstSignInScreen : public QObject {
    Q_OBJECT
private slots:
    void signInShowsWelcomeThenRoutes_data();
    void signInShowsWelcomeThenRoutes();
    void failureEndsInSnackBar_data();
    void failureEndsInSnackBar();
    void lostSessionIsExplained();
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
    Screen s;
    if (guestHasProfile)
        AccountStorage::setProfileJson(QStringLiteral(R"({"shopName":"Guest Shop"})"));
    QPushButton *button = s.screen->signInButton();
    QCOMPARE(button->text(), QStringLiteral("Sign in with Google"));

    // Two quick presses start one sign-in.
    QTest::mouseClick(button, Qt::LeftButton);
    s.screen->_signIn();
    QVERIFY(s.screen->isBusy());
    QCOMPARE(button->text(), QStringLiteral("Signing in..."));
    QVERIFY(!button->isEnabled());

    QTRY_VERIFY_WITH_TIMEOUT(Overlay::topOf(&s.window) != nullptr, Waits::kLimitMs);
    QCOMPARE(s.browser->opened.size(), 1);
    QVERIFY(!AccountScope::uid().isEmpty());
    Overlay *dialog = Overlay::topOf(&s.window);
    QCOMPARE(dialog->content()->findChild<QLabel *>(QStringLiteral("successTitle"))->text(),
             QStringLiteral("Login Successful!"));

    // A tap outside the card leaves the dialog open.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::qWait(50);
    QVERIFY(!dialog->isFinished());

    if (route == QLatin1String("profileSetup"))
        if (!shotPath("welcome.png").isEmpty())
            s.window.grab().save(shotPath("welcome.png"));
    QTest::mouseClick(dialog->content()->findChild<QPushButton *>(QStringLiteral("enterDashboardButton")),
                      Qt::LeftButton);
    QTRY_COMPARE(s.window.navigator()->top()->objectName(), route);
    // The stack was replaced: nothing to go back to.
    QCOMPARE(s.window.navigator()->depth(), 1);
    QTRY_VERIFY(s.screen.isNull());
}

void TstSignInScreen::failureEndsInSnackBar_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("busyPort");
    QTest::newRow("browser closed") << int(ScriptedBrowser::Action::Close) << false;
    QTest::newRow("forged state") << int(ScriptedBrowser::Action::WrongState) << false;
    QTest::newRow("port busy") << int(ScriptedBrowser::Action::Approve) << true;
}

void TstSignInScreen::failureEndsInSnackBar()
{
    QFETCH(int, action);
    QFETCH(bool, busyPort);
    Screen s(ScriptedBrowser::Action(action), 800);
    QTcpServer squatter;
    if (busyPort)
        QVERIFY(squatter.listen(QHostAddress::LocalHost, CloudConfig::current().oauthRedirectPort));

    QTest::mouseClick(s.screen->signInButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!s.screen->isBusy(), Waits::kLimitMs);
    QVERIFY2(SnackBar::lastMessage().startsWith(
                 QLatin1String("Sign-in failed: Exception: Google Sign-In failed on Windows. Please ensure")),
             qPrintable(SnackBar::lastMessage()));
    QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
    QCOMPARE(s.screen->signInButton()->text(), QStringLiteral("Sign in with Google"));
    QVERIFY(s.screen->signInButton()->isEnabled());
    QCOMPARE(s.window.navigator()->top(), s.screen.data());
    QCOMPARE(AccountScope::current(), QStringLiteral("guest"));
    if (!shotPath("failed.png").isEmpty())
        s.window.grab().save(shotPath("failed.png"));
}

void TstSignInScreen::lostSessionIsExplained()
{
    TestEnv env;
    SecretStore::useInMemory(); // holds no session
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

TAMRIVO_TEST_MAIN(TstSignInScreen)
} // namespace tst_sign_in_screen
#include "tst_sign_in_screen.moc"
