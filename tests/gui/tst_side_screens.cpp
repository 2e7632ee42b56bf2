/*
 * Drives the cross-platform promotion, the developer page and the app lock inside a RootWindow,
 * then checks what each leaves behind: stored preferences, launched links, navigator depth or lock
 * state. Every test function, and every data row, gets a new TestEnv and window. The screens
 * finish their work through coroutines and timers, so most results are polled with QTRY macros
 * rather than read once. Launcher, dialog and PAM settings are reached through static calls and
 * have to be reset separately from the window.
 */
#include "waits.h"

#include "recording_launcher.h"
#include "screen_markers.h"
#include "test_env.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "screens/home/cross_platform_promotion_screen.h"
#include "screens/home/developer_info_screen.h"
#include "screens/start/splash_gate.h"
#include "services/shell/app_lock_service.h"
#include "platform/pam_auth.h"
#include "services/shell/cross_platform_promotion_service.h"
#include "utils/app_theme.h"
#include "widgets/dialogs.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/root_window.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace tst_side_screens {

namespace {
// Shared by pointer between a test and the coroutine it starts: a failed check returns from the
// test at once, while the coroutine may still be suspended and write here later.
struct Done {
    bool done = false;
};

// Callers drop the returned task. A QCoro task starts running immediately and carries on without
// its handle, so the flag is the only sign that the promotion has ended.
QCoro::Task<> showPromotion(QWidget *window, std::shared_ptr<Done> out)
{
    co_await CrossPlatformPromotionDialog::show(window);
    out->done = true;
}
} // namespace

class TstSideScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<RootWindow> window;

    // Searches all descendants and gives null when there is no match, so tests use it both to wait
    // for a dialog and to prove that one is absent.
    QPushButton *button(const char *name) { return window->findChild<QPushButton *>(QString::fromLatin1(name)); }
    static qint64 count() { return Preferences::instance().intOr(CrossPlatformPromotionService::kCountKey, 0); }

private slots:
    void initTestCase() { applyAppTheme(AppTheme::lightTheme()); }

    void init()
    {
        env = std::make_unique<TestEnv>();
        window = std::make_unique<RootWindow>(new QLabel(QStringLiteral("home")));
        window->resize(800, 600);
        window->show();
        Dialogs::clearAnswers();
    }

    void cleanup()
    {
        // The window goes before the environment, so its widgets are destroyed while the
        // environment they ran in still exists.
        window.reset();
        UrlLauncher::setInstance(nullptr);
        env.reset();
    }

    void promotionLeavesAsTheUserChooses_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<int>("countAfter");
        QTest::addColumn<bool>("dismissed");
        // Showing the promotion already counts 1. Only "maybe later" adds another, giving 2; the
        // other choices leave it at 1, and only "don't show again" sets the dismissed flag.
        QTest::newRow("maybe later") << "maybeLaterButton" << 2 << false;
        QTest::newRow("don't show again") << "dontShowAgainButton" << 1 << true;
        QTest::newRow("store opened") << "storeButton" << 1 << false;
    }

    void promotionLeavesAsTheUserChooses()
    {
        QFETCH(QString, choice);
        QFETCH(int, countAfter);
        QFETCH(bool, dismissed);
        RecordingLauncher &launcher = RecordingLauncher::install();
        auto done = std::make_shared<Done>();
        showPromotion(window.get(), done);
        QTRY_VERIFY(button("storeButton"));
        QCOMPARE(count(), 1); // recorded before it opened
        // In an 800 by 600 window this point is close to the top left corner, away from the
        // dialog's content.
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!done->done); // a click outside does not close it
        if (choice == QLatin1String("maybeLaterButton"))
            window->grab().save(ScreenMarkers::shotPath("promotion.png"));
        button(qPrintable(choice))->click();
        QTRY_VERIFY(done->done);
        QTRY_COMPARE(count(), qint64(countAfter));
        QCOMPARE(Preferences::instance().boolOr(CrossPlatformPromotionService::kDismissedKey, false), dismissed);
        QCOMPARE(launcher.opened.size(), choice == QLatin1String("storeButton") ? 1 : 0);
    }

    void storeFailureShowsTheAlertOverThePromotion()
    {
        RecordingLauncher &launcher = RecordingLauncher::install();
        // Makes the launch fail, which should raise an alert while the promotion stays open
        // beneath it.
        launcher.accept = false;
        auto done = std::make_shared<Done>();
        showPromotion(window.get(), done);
        QTRY_VERIFY(button("storeButton"));
        button("storeButton")->click();
        QTRY_COMPARE(Dialogs::lastTitle(), QStringLiteral("Could not open browser"));
        QVERIFY(!done->done);
        QTRY_VERIFY(button("confirmButton"));
        button("confirmButton")->click(); // "OK"
        // The alert has to be gone before the promotion's own button is pressed.
        QTRY_VERIFY(!button("confirmButton"));
        button("maybeLaterButton")->click();
        QTRY_VERIFY(done->done);
    }

    void promotionNotDueShowsNothing()
    {
        // Set before showing, because the decision whether to open is made during the show call.
        Preferences::instance().setBool(CrossPlatformPromotionService::kDismissedKey, true);
        auto done = std::make_shared<Done>();
        showPromotion(window.get(), done);
        // Waiting for completion first makes the missing button a final result, not merely one
        // that has not appeared yet.
        QTRY_VERIFY(done->done);
        QVERIFY(!button("storeButton"));
        QCOMPARE(count(), 0);
    }

    void developerPageRevealsItsSections()
    {
        auto *page = new DeveloperInfoScreen;
        window->navigator()->push(page);
        QCOMPARE(page->sections().size(), 5);
        for (int i = 0; i < 5; ++i)
            QVERIFY(!page->isRevealed(i)); // nothing but the header at first
        QTRY_VERIFY(page->isRevealed(0));
        QTRY_VERIFY(page->isRevealed(4));
        // The page's faces come from the application's resources.
        QCOMPARE(QFontInfo(QFont(DeveloperInfoScreen::poppins())).family(), QStringLiteral("Poppins"));
        // Both code points lie in Unicode's private use area, where ordinary text fonts rarely
        // have glyphs, so finding them indicates that the icon fonts loaded.
        QVERIFY(QFontMetrics(DeveloperInfoScreen::solidFont(20)).inFontUcs4(0xF4FB));
        QVERIFY(QFontMetrics(DeveloperInfoScreen::regularFont(20)).inFontUcs4(0xF1D8));
        auto *badge = page->findChild<QLabel *>(QStringLiteral("versionBadge"));
        QVERIFY(badge && badge->text().startsWith(QLatin1Char('v')));
        // The social and contact buttons change nothing.
        const int depth = window->navigator()->depth();
        page->findChild<QPushButton *>(QStringLiteral("social_github"))->click();
        page->findChild<QPushButton *>(QStringLiteral("collaborateButton"))->click();
        QCOMPARE(window->navigator()->depth(), depth);
        QCoreApplication::processEvents();
        window->grab().save(ScreenMarkers::shotPath("developer_info.png"));
        if (auto *area = page->findChild<QScrollArea *>()) {
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            window->grab().save(ScreenMarkers::shotPath("developer_info_end.png"));
        }
        page->findChild<QToolButton *>(QStringLiteral("backButton"))->click();
        QTRY_COMPARE(window->navigator()->depth(), depth - 1);
    }

    void lockScreenAsksForTheLoginPassword_data()
    {
        QTest::addColumn<QString>("module"); // what the test's PAM stack answers
        QTest::addColumn<bool>("unlocked");
        // Both rows type the same text. The PAM module alone decides the outcome: pam_permit
        // accepts anything and pam_deny refuses everything.
        QTest::newRow("right password") << "pam_permit.so" << true;
        QTest::newRow("wrong password") << "pam_deny.so" << false;
    }

    void lockScreenAsksForTheLoginPassword()
    {
        QFETCH(QString, module);
        QFETCH(bool, unlocked);
        QTemporaryDir pam;
        // PAM finds a service's rules by file name, so the file must carry the service name.
        QFile stack(QDir(pam.path()).filePath(PamLocalAuth::kService));
        QVERIFY(stack.open(QIODevice::WriteOnly));
        stack.write(QStringLiteral("auth required %1\naccount required pam_permit.so\n").arg(module).toUtf8());
        // Closing flushes the buffered text, so the whole stack is on disk before PAM reads it.
        stack.close();
        PamLocalAuth::setConfigFolder(pam.path());
        PamLocalAuth::setPauseMs(1);
        // The prompt is stored statically and could outlive the window; a QPointer turns null
        // instead of dangling.
        QPointer<RootWindow> host = window.get();
        PamLocalAuth::setPasswordPrompt([host](QString reason, QString problem) -> QCoro::Task<std::optional<QString>> {
            co_return co_await Dialogs::askPassword(host, QStringLiteral("Unlock Tamrivo"), reason, problem);
        });
        // With no earlier authentication remembered and the lock switched on, the gate has to ask.
        // Both are set before the gate exists.
        AppLockService::resetLastAuthenticatedAt();
        Preferences::instance().setBool(AppLockService::kPreferenceKey, true);

        SplashGate::Routing routing;
        routing.isSignedIn = [] { return true; };
        routing.hasProfile = [] { return true; };
        routing.makeHome = [] { return ScreenMarkers::marker("home"); };
        routing.makeSignIn = [] { return ScreenMarkers::marker("signIn"); };
        routing.makeProfileSetup = [] { return ScreenMarkers::marker("profileSetup"); };
        auto *gate = new SplashGate(routing);
        window->navigator()->push(gate);
        QTRY_VERIFY(gate->isLocked());
        QLineEdit *field = nullptr;
        // The assignment sits inside the polled condition, so each retry searches again until the
        // prompt has created the field.
        QTRY_VERIFY((field = window->findChild<QLineEdit *>(QStringLiteral("passwordField"))) != nullptr);
        window->grab().save(ScreenMarkers::shotPath("lock_screen.png"));
        QTest::keyClicks(field, QStringLiteral("my login password"));
        QTest::keyClick(field, Qt::Key_Return);
        if (unlocked) {
            QTRY_VERIFY(!gate->isLocked());
            // The time was reset above, so a value here comes from this unlock.
            QVERIFY(AppLockService::lastAuthenticatedAt().has_value());
        } else {
            // Asked again, with the reason; cancelling leaves the lock screen up.
            QTRY_VERIFY(window->findChild<QLabel *>(QStringLiteral("passwordProblem"))
                        && window->findChild<QLabel *>(QStringLiteral("passwordProblem"))->isVisibleTo(window.get()));
            window->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
            // The gate also counts as locked while an attempt is running, so the attempt must end
            // before the lock state proves anything.
            QTRY_VERIFY(!gate->isAuthenticating());
            QVERIFY(gate->isLocked());
            QVERIFY(gate->lockScreen()->isVisible());
        }
        // These settings are static and would carry over into later tests; the folder is also
        // deleted when this function returns.
        PamLocalAuth::setPasswordPrompt(nullptr);
        PamLocalAuth::setConfigFolder(QString());
        PamLocalAuth::setPauseMs(-1);
    }

    void leavingTheDeveloperPageEarlyIsSafe()
    {
        // The QPointer watches for the page's deletion. Popping straight after the push leaves no
        // event loop turn in between, so the reveals are still pending.
        QPointer<DeveloperInfoScreen> page = new DeveloperInfoScreen;
        window->navigator()->push(page);
        window->navigator()->pop();
        // The page goes with its reveal timers and animations: nothing comes due later.
        QTRY_VERIFY(page.isNull());
        QCOMPARE(window->navigator()->depth(), 1);
    }
};

TAMRIVO_TEST_MAIN(TstSideScreens)
} // namespace tst_side_screens
#include "tst_side_screens.moc"
