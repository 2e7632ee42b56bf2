/*
 * Drives the home screen's drawer through real clicks and checks what the user then sees: the top
 * screen, the snack bar, the dialog or the header. Tests build a Drawer, a Home whose drawer is
 * already open, and replace process-wide services (launcher, share, device authentication, account
 * sync) with recording or scripted ones. Work that runs as a coroutine is held at a chosen point
 * by a completer, so the state in the middle of a sync or a logout can be examined before it is
 * let go. cleanup() puts the shared services back, since they outlive a single test.
 */
#include "waits.h"
#include "services/sync/sync_notices.h"

#include "fake_local_auth.h"
#include "home_fixture.h"
#include "kept_session.h"
#include "platform/account_scope.h"
#include "platform/preferences.h"
#include "platform/share.h"
#include "platform/url_launcher.h"
#include "recording_launcher.h"
#include "services/shell/app_lock_service.h"
#include "services/sync/sync_service.h"
#include "fake_steps.h"
#include "platform/app_error.h"
#include "wait_for_task.h"
#include "test_main.h"

#include <QAbstractButton>
#include <QLabel>
#include <QUrlQuery>
#include <QtTest>

namespace tst_home_drawer {

using namespace HomeFixture;

namespace {
// Signs auth in as a user whose session was kept from an earlier run.
void signIn(AuthProvider &auth, const QString &name, const QString &email)
{
    // The session has to be stored before load() runs, because load() is what reads it. Calling
    // this again replaces the user, which the header test relies on.
    KeptSession::keep(QStringLiteral("drawer-user"), name, email);
    waitForTask(auth.load());
}

// The drawer of a home screen, open.
struct Drawer : Home {
    HomeDrawer *drawer;
    // The base is built before the member, so home already exists when drawer is taken from it.
    // The options are moved because the base is their last user.
    explicit Drawer(Home::Options o = {}) : Home(std::move(o)), drawer(home->drawer())
    {
        home->openDrawer();
    }
    // This body runs before the Home base is torn down. It resets the shared auth instance so that
    // the user of one test is not still signed in for the next.
    ~Drawer() { FirebaseAuth::instance().resetForTests(); }
    QAbstractButton *entry(const char *text) const { return drawer->entry(QLatin1String(text)); }
};
} // namespace

namespace {
// A free function rather than a capturing lambda: its parameter is copied into the coroutine
// frame, while a lambda's captures die with the lambda even if the coroutine is still suspended.
// The logout hook that calls it waits until the test completes done, then gets true.
QCoro::Task<bool> heldPreLogout(Async::Completer<> done)
{
    co_await done;
    co_return true;
}
} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class TstHomeDrawer : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test and each data row, also when a check failed and left the
    // test early. That is why the process-wide replacements are undone here and not at the end of
    // the tests that made them.
    void cleanup()
    {
        UrlLauncher::setInstance(nullptr);
        Share::setInstance(nullptr);
        FakeLocalAuthState::uninstall();
        AuthProvider::setAccountSync(AuthProvider::defaultAccountSync());
        AccountScope::setUid(QString());
    }
    void headerFollowsTheAccount();
    void entriesOpenTheirScreens_data();
    void entriesOpenTheirScreens();
    void everyEntryIsEnabled();
    void tapOutsideCloses();
    void syncNow_data();
    void syncNow();
    void syncSaysWhatItPassedOver();
    void shareAppAndOutsidePages();
    void appLockSwitch();
    void logout();
};

void TstHomeDrawer::headerFollowsTheAccount()
{
    Drawer d;
    // Nobody is signed in yet, so the app's name stands where the user's name would be and the
    // e-mail line is hidden.
    QCOMPARE(d.drawer->nameLabel()->text(), QStringLiteral("Tamrivo"));
    QVERIFY(!d.drawer->emailLabel()->isVisible());
    // TAMRIVO_VERSION has to be a string literal for QStringLiteral to accept it.
    QCOMPARE(d.drawer->versionLabel()->text(), QStringLiteral("Version ") + QStringLiteral(TAMRIVO_VERSION));
    signIn(d.auth, QStringLiteral("Asha Mehta"), QStringLiteral("asha@example.com"));
    QCOMPARE(d.drawer->nameLabel()->text(), QStringLiteral("Asha Mehta"));
    QVERIFY(d.drawer->emailLabel()->isVisible());
    QCOMPARE(d.drawer->emailLabel()->text(), QStringLiteral("asha@example.com"));
    // Signed in without a display name or e-mail.
    signIn(d.auth, QString(), QString());
    // The second sign-in must clear what the first one wrote: neither "Asha Mehta" nor her address
    // may stay behind when the new account has empty fields.
    QCOMPARE(d.drawer->nameLabel()->text(), QStringLiteral("Tamrivo"));
    QVERIFY(!d.drawer->emailLabel()->isVisible());
}

void TstHomeDrawer::entriesOpenTheirScreens_data()
{
    // The first column is the label on the drawer, the second the name that Home::top() reports
    // for the opened screen. The two differ in places: "Tax Invoice" leads to businessInvoiceList,
    // while "Invoices" leads to invoiceList.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("screen");
    QTest::newRow("profile") << "Profile" << "profile";
    QTest::newRow("customers") << "Customers List" << "customerList";
    QTest::newRow("items") << "Items List" << "itemList";
    QTest::newRow("estimates") << "Estimates" << "estimateList";
    QTest::newRow("tax invoice") << "Tax Invoice" << "businessInvoiceList";
    QTest::newRow("reports") << "Reports" << "reports";
    QTest::newRow("invoices") << "Invoices" << "invoiceList";
    QTest::newRow("calculator") << "Calculator" << "calculatorPage";
    QTest::newRow("khata") << "Khata" << "khata";
    QTest::newRow("template") << "Template" << "templates";
    QTest::newRow("how to use") << "How to Use" << "howToUse";
    QTest::newRow("developer") << "Developer Info" << "developerInfo";
}

void TstHomeDrawer::entriesOpenTheirScreens()
{
    QFETCH(QString, entry);
    QFETCH(QString, screen);
    Drawer d;
    d.drawer->entry(entry)->click();
    // No waiting here: the screen must be on top and the drawer closed by the time click()
    // returns.
    QCOMPARE(d.top(), screen);
    QVERIFY(!d.home->isDrawerOpen());
    // Home plus the opened screen makes 2. The entry pushes onto the stack, so going back leads
    // home.
    QCOMPARE(d.window->navigator()->depth(), 2);
}

void TstHomeDrawer::everyEntryIsEnabled()
{
    // The callback swaps the fixture's routes for the application's own, so an entry whose screen
    // has no default route would show up here as disabled.
    Drawer d(Home::Options{.routes = [](HomeScreen::Routes &r) { r = HomeScreen::defaultRoutes(); }});
    for (const char *text : {"Profile", "Customers List", "Items List", "Calculator", "Khata", "Tax Invoice", "Estimates",
                             "How to Use", "Developer Info", "Reports", "Invoices", "Template", "Sync Now", "Share App",
                             "Disclaimer",
                             "Privacy Policy", "Terms & Conditions", "Rate Us", "Contact Us", "App Lock", "Logout"})
        QVERIFY2(d.entry(text)->isEnabled(), text);
    // The entry is looked up by its plain label with one ampersand, but the button's text carries
    // two, which Qt draws as a single literal one.
    QCOMPARE(d.entry("Terms & Conditions")->text(), QStringLiteral("Terms && Conditions")); // no shortcut letter
}

void TstHomeDrawer::tapOutsideCloses()
{
    Drawer d;
    // This point is in the panel's own coordinates and hits the panel near its top edge, so the
    // drawer has to stay open.
    QTest::mouseClick(d.drawer->panel(), Qt::LeftButton, {}, QPoint(100, 5));
    QVERIFY(d.home->isDrawerOpen());
    // Here the coordinates are those of the whole drawer widget, which reaches beyond its panel.
    // An x of kWidth + 100 lies 100 pixels to the right of the panel.
    QTest::mouseClick(d.drawer, Qt::LeftButton, {}, QPoint(HomeDrawer::kWidth + 100, 300));
    QVERIFY(!d.home->isDrawerOpen());
}

void TstHomeDrawer::syncNow_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("failing");
    QTest::addColumn<QString>("message");
    // Online on purpose: the message must come from the missing sign-in and not from the network.
    QTest::newRow("signed out") << false << true << false << "Sign in to sync your data";
    QTest::newRow("completed") << true << true << false << "Sync complete";
    // A sync that could not run or did not finish is not called complete.
    QTest::newRow("offline") << true << false << false
                             << "Sync failed: No internet connection; changes are saved on this device";
    QTest::newRow("failed") << true << true << true
                            << "Sync failed: the sync did not finish; changes are kept on this device";
}

void TstHomeDrawer::syncNow()
{
    QFETCH(bool, signedIn);
    QFETCH(bool, online);
    QFETCH(bool, failing);
    QFETCH(QString, message);
    // Connectivity is handed over with the options, so the home screen has it from its first check
    // on.
    Drawer d(Home::Options{.connectivity = {online ? QStringLiteral("wifi") : Connectivity::None}});
    if (signedIn)
        signIn(d.auth, QStringLiteral("Asha"), QString());
    // The kept session's cloud is out of reach: a sync runs on stand-ins.
    FakeSteps steps;
    int refusing = 0; // steps under way that the cloud will refuse
    Async::Completer<> release;
    // Just the "failed" row scripts the steps to hang and then fail; the other rows leave
    // FakeSteps as it comes.
    if (failing) {
        AccountScope::setUid(QStringLiteral("u1"));
        // This lambda is not a coroutine itself. It counts the call at once and returns the task
        // of an inner lambda without captures, which takes release as a parameter and so keeps its
        // own copy while suspended.
        const auto refused = [&refusing, release](QString, QString) -> QCoro::Task<> {
            ++refusing;
            return [](Async::Completer<> release) -> QCoro::Task<> {
                // The step hangs until the test completes release, then fails the way a refused
                // request does.
                co_await release;
                throw AppError(QStringLiteral("cloud refused"));
            }(release);
        };
        steps.onPush = steps.onFetch = refused;
        // onDeletes is called with a uid alone, so this adapter fills the first argument with an
        // empty string.
        steps.onDeletes = [refused](QString uid) { return refused(QString(), uid); };
    }
    d.entry("Sync Now")->click();
    if (failing) {
        // While the sync runs.
        QTRY_VERIFY(refusing > 0);
        QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Syncing..."));
        // It stays said for as long as the sync runs, not a snack bar's few seconds.
        QCOMPARE(SnackBar::visibleMessage(d.home), QStringLiteral("Syncing..."));
        // The duration is compared with the constant for "no timeout", which proves the point
        // without waiting out a snack bar's time.
        QCOMPARE(SnackBar::visibleDurationMs(d.home), SnackBar::kUntilDismissed);
        release.complete();
    }
    // lastMessage() is the latest message given, which may still be waiting its turn;
    // visibleMessage() below checks that it also reaches the screen.
    QTRY_COMPARE(SnackBar::lastMessage(), message);
    // The kind follows from the text: "Sync failed: ..." in the offline and failed rows means
    // Error, while "Sync complete" and "Sign in to sync your data" are Neutral.
    QCOMPARE(SnackBar::lastKind(), message.startsWith(QStringLiteral("Sync failed")) ? SnackBar::Kind::Error
                                                                                      : SnackBar::Kind::Neutral);
    QTRY_VERIFY(!d.home->isDrawerOpen());
    QTRY_COMPARE(SnackBar::visibleMessage(d.home), message);
    QCOMPARE(refusing > 0, failing);
    // The service is one instance for the whole process, so what this row left in it is cleared
    // before the next.
    SyncService::instance().resetForTesting();
}

// Records a sync passed over and numbers it found repeated are said where the sync ends, one
// line each, once: a later sync that finds the same says only that it completed.
void TstHomeDrawer::syncSaysWhatItPassedOver()
{
    Drawer d(Home::Options{.connectivity = {QStringLiteral("wifi")}});
    signIn(d.auth, QStringLiteral("Asha"), QString());
    FakeSteps steps;
    // The fetch step reports one skipped record for customers and does nothing for other entities.
    // As in syncNow(), the entity travels as a parameter of the inner coroutine so that it
    // outlives the call.
    steps.onFetch = [](QString entity, QString) -> QCoro::Task<> {
        return [](QString entity) -> QCoro::Task<> {
            if (entity == QLatin1String("customers"))
                SyncService::instance().syncNotices().skipped(QStringLiteral("customers"), QStringLiteral("x/y"),
                                         QStringLiteral("not a cloud document id"), QStringLiteral("1"));
            co_return;
        }(entity);
    };
    // The notice joins entity, id and reason: "customers", "x/y" and "not a cloud document id"
    // give this line. The fourth argument of skipped() is not part of it.
    const QString said = QStringLiteral("customers x/y: not a cloud document id");
    d.entry("Sync Now")->click();
    // The limit is generous because messages are shown one after another in real time; the macro
    // returns as soon as the text matches.
    QTRY_COMPARE_WITH_TIMEOUT(SnackBar::lastMessage(), QStringLiteral("Sync complete"), 30000);
    // The notice stays once "Sync complete" has had its time.
    QTRY_COMPARE_WITH_TIMEOUT(SnackBar::visibleMessage(d.home), said, 30000);
    // The notice does not leave by itself, so it is dismissed by hand. The empty message
    // afterwards shows that nothing was queued behind it.
    SnackBar::dismiss(d.home);
    QCOMPARE(SnackBar::visibleMessage(d.home), QString());

    // Syncing closed the drawer, so it is opened again for the second run, in which the same
    // record is skipped once more.
    d.home->openDrawer();
    d.entry("Sync Now")->click();
    QTRY_COMPARE_WITH_TIMEOUT(SnackBar::visibleMessage(d.home), QStringLiteral("Sync complete"), 30000);
    // An empty queue behind "Sync complete" proves that the repeated notice was dropped and is not
    // merely waiting.
    QCOMPARE(SnackBar::queuedCount(d.home), 0);
    SyncService::instance().resetForTesting();
}

void TstHomeDrawer::shareAppAndOutsidePages()
{
    Drawer d;
    RecordingShare &share = RecordingShare::install();
    // Whatever text the share service answers with is what the snack bar shows.
    share.answer = QStringLiteral("Copied to the clipboard");
    RecordingLauncher &launcher = RecordingLauncher::install();

    d.entry("Share App")->click();
    QCOMPARE(share.calls.size(), 1);
    QCOMPARE(share.calls.first().text,
             QStringLiteral("Check out this amazing Invoice Generator app! \U0001F4F1\n\n"
                            "Tamrivo - Create professional invoices in seconds!\n\nAndroid: ")
                 + HomeScreen::links().storeListing + QStringLiteral("\nWindows: ") + HomeScreen::links().website);
    QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Copied to the clipboard"));
    QVERIFY(d.home->isDrawerOpen());

    // The privacy page keeps the drawer open; a refused launch says so.
    launcher.accept = false;
    d.entry("Privacy Policy")->click();
    QCOMPARE(launcher.opened.last(), QUrl(HomeScreen::links().privacyPolicy));
    QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Could not open browser."));
    QVERIFY(d.home->isDrawerOpen());

    // canOpen is asked before a launch. When it says no, nothing is launched, and the list still
    // holds the privacy page alone.
    launcher.canOpen = false;
    d.entry("Rate Us")->click();
    QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Could not open Play Store."));
    QCOMPARE(launcher.opened.size(), 1);
    launcher.canOpen = true;
    launcher.accept = true;
    d.entry("Rate Us")->click();
    QCOMPARE(launcher.opened.last(), QUrl(HomeScreen::links().storeListing));
    QVERIFY(d.home->isDrawerOpen());

    d.entry("Contact Us")->click();
    const QUrl mail = launcher.opened.last();
    QCOMPARE(mail.scheme(), QStringLiteral("mailto"));
    QCOMPARE(mail.path(), HomeScreen::links().supportEmail);
    // The subject is percent-encoded inside the mailto address; full decoding turns its space back
    // for the comparison.
    QCOMPARE(QUrlQuery(mail).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
             QStringLiteral("Tamrivo Support"));
    // Without a mail application the address is copied, and the user is told.
    launcher.accept = false;
    d.entry("Contact Us")->click();
    // The fallback copy goes through the same share service, so it appears as its latest call.
    QCOMPARE(share.calls.last().text, HomeScreen::links().supportEmail);
    QCOMPARE(SnackBar::lastMessage(),
             QStringLiteral("No mail app found: %1 is copied to the clipboard.").arg(HomeScreen::links().supportEmail));
    launcher.accept = true;

    // The addresses are settings.
    Preferences::instance().setString(QStringLiteral("link_terms"), QStringLiteral("https://example.org/t"));
    d.entry("Terms & Conditions")->click();
    QCOMPARE(launcher.opened.last(), QUrl(QStringLiteral("https://example.org/t")));
    QVERIFY(!d.home->isDrawerOpen());
}

void TstHomeDrawer::appLockSwitch()
{
    {
        // No local authentication on the device: the warning, and the switch stays off.
        auto state = FakeLocalAuthState::install();
        state->deviceSupported = false;
        Drawer d;
        // The check for device security finishes some time after construction, hence the polling.
        QTRY_VERIFY(d.drawer->lockSubtitle()->isVisible());
        QCOMPARE(d.drawer->lockSubtitle()->text(), QStringLiteral("Device security not available"));
        d.drawer->appLockSwitch()->click();
        QTRY_COMPARE(SnackBar::lastMessage(),
                     QStringLiteral("Device security (PIN/Fingerprint) not set up or unavailable."));
        QVERIFY(!d.drawer->appLockSwitch()->isChecked());
        // getBool() returns an optional, and the negation asks whether a value is stored at all. A
        // stored false would fail here, so the refused switch must not write anything.
        QVERIFY(!Preferences::instance().getBool(AppLockService::kPreferenceKey));
        // Without device security the user is turned away before any authentication prompt.
        QCOMPARE(state->requests, 0);
    }
    {
        auto state = FakeLocalAuthState::install();
        state->biometrics = true;
        Drawer d;
        // The click below has to wait for the device check; until it is done the home screen does
        // not report that authentication can be used.
        QTRY_VERIFY(d.home->canUseDeviceAuth());
        QVERIFY(!d.drawer->lockSubtitle()->isVisible());
        // A refused authentication changes nothing.
        state->answers.enqueue(false);
        d.drawer->appLockSwitch()->click();
        // A refusal changes nothing on screen, so the request count is what tells that the prompt
        // has been answered.
        QTRY_COMPARE(state->requests, 1);
        QVERIFY(!d.drawer->appLockSwitch()->isChecked());
        QVERIFY(!Preferences::instance().getBool(AppLockService::kPreferenceKey));
        // A successful one turns the lock on, and turning it off asks again.
        state->answers.enqueue(true);
        d.drawer->appLockSwitch()->click();
        QTRY_VERIFY(d.drawer->appLockSwitch()->isChecked());
        QCOMPARE(Preferences::instance().getBool(AppLockService::kPreferenceKey), std::optional<bool>(true));
        state->answers.enqueue(true);
        d.drawer->appLockSwitch()->click();
        QTRY_VERIFY(!d.drawer->appLockSwitch()->isChecked());
        // Three prompts: the refused one, turning on and turning off.
        QCOMPARE(state->requests, 3);
        // Turning off stores false and does not remove the key, unlike the untouched state checked
        // above.
        QCOMPARE(Preferences::instance().getBool(AppLockService::kPreferenceKey), std::optional<bool>(false));
    }
}

void TstHomeDrawer::logout()
{
    // Signed in from the start: the shop's bills are the account's own.
    KeptSession session(QStringLiteral("drawer-user"), QStringLiteral("Asha"), QStringLiteral("asha@example.com"));
    KeptSession::restoreNow();
    Drawer d;
    // The hooks that would talk to the cloud are replaced before load(), so that signing in and
    // out runs through these. cleanup() restores the default ones.
    AuthProvider::AccountSync quiet;
    quiet.startRemoteListeners = [](const QString &) {};
    quiet.stopRemoteListeners = []() -> QCoro::Task<> { co_return; };
    quiet.initialLoginSync = []() -> QCoro::Task<> { co_return; };
    // The pre-logout sync takes its time; the drawer shows that it works meanwhile.
    Async::Completer<> preLogoutDone;
    quiet.ensureSyncBeforeLogout = [preLogoutDone] { return heldPreLogout(preLogoutDone); };
    AuthProvider::setAccountSync(quiet);
    waitForTask(d.auth.load());
    QVERIFY(d.auth.isSignedIn());

    // Cancelled: nothing changes.
    d.entry("Logout")->click();
    QTRY_VERIFY(d.dialog());
    QCOMPARE(d.dialogMessage(), QStringLiteral("Are you sure you want to logout?"));
    d.answerDialog(false);
    QTRY_VERIFY(!d.dialog());
    QVERIFY(d.auth.isSignedIn());
    // Cancelling must leave both the provider's bills and the cards on the screen.
    QVERIFY(!d.invoices()->invoices().isEmpty());
    QVERIFY(!d.home->visibleInvoices().isEmpty());

    d.entry("Logout")->click();
    QTRY_VERIFY(d.dialog());
    d.answerDialog(true);
    // The progress text is found by searching the window's labels, and a label counts when it is
    // visible as well as worded so.
    const auto progress = [&d] {
        for (QLabel *l : d.window->findChildren<QLabel *>())
            if (l->isVisible() && l->text() == QStringLiteral("Syncing before sign-out…"))
                return true;
        return false;
    };
    // Seen before the hook is released; after that the text may be gone too quickly to catch.
    QTRY_VERIFY(progress());
    preLogoutDone.complete();
    QTRY_COMPARE(d.top(), QStringLiteral("signIn"));
    QVERIFY(!progress());
    QCOMPARE(d.window->navigator()->depth(), 1); // nothing to go back to
    QVERIFY(!d.auth.isSignedIn());
    // Logging out removes the key altogether; a stored false would not pass.
    QVERIFY(!Preferences::instance().contains(AuthProvider::kSignedInKey));
    QVERIFY(d.invoices()->invoices().isEmpty());
    QVERIFY(!d.profile.profile());
}

TAMRIVO_TEST_MAIN(TstHomeDrawer)
} // namespace tst_home_drawer
#include "tst_home_drawer.moc"
