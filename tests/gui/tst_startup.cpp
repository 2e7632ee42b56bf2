/*
 * Starts the app through the same list of startup steps as main and checks what comes out: the
 * first screen, the providers, the window's place, the calendar marks, the file permissions, or
 * the failure window when a step throws. Cases prepare preferences, secrets and files as an
 * earlier run would have left them, or replace a single step before handing the list over. The
 * resulting window and the providers are kept in fields so that cleanup can delete them in the
 * right order and then reset the shared singletons, even after a case that ended early.
 */
#include "waits.h"

#include "calendar_marks.h"
#include "test_env.h"
#include "cloud/cloud_config.h"
#include "cloud/firebase_auth.h"
#include "platform/account_scope.h"
#include "platform/connectivity.h"
#include "platform/internet_probe.h"
#include "platform/preferences.h"
#include "platform/secret_store.h"
#include "providers/app_providers.h"
#include "providers/auth_provider.h"
#include "providers/notice_store.h"
#include "providers/profile_provider.h"
#include "screens/start/my_app.h"
#include "screens/start/splash_gate.h"
#include "screens/start/startup.h"
#include "services/sync/sync_service.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "widgets/dialogs.h"
#include "widgets/root_window.h"

#include "platform/app_paths.h"

#include <QCalendarWidget>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <sys/stat.h>
#include <QLocale>
#include <QScreen>
#include <QRegularExpression>
#include <QTest>

namespace {
// A lazily made holder that counts its constructions and destructions.
struct Counted : QObject {
    // Both statics outlast the objects they count, so the case that uses them clears them first.
    static inline int made = 0;
    static inline QStringList gone;
    QString name = QStringLiteral("counted");
    Counted() { ++made; }
    ~Counted() override { gone << name; }
};
// Reports to the same list as Counted, so that one list shows the order in which the two were
// destroyed.
struct Other : QObject {
    ~Other() override { Counted::gone << QStringLiteral("other"); }
};
} // namespace

// The startup steps get the address of holders and leave the providers they make there; this class
// frees them after each case.
class TestStartup : public QObject {
    Q_OBJECT

    StartupHolders holders;
    // The window of the running case, be it the app or the failure window. It is set by start,
    // deleted by cleanup and null in between.
    QWidget *shown = nullptr;

    // Starts as main does.
    QWidget *start(StartupSteps steps)
    {
        // Runs the event loop until the startup has finished. The steps are moved in, so a case
        // has to make its changes to them beforehand.
        shown = QCoro::waitFor(Startup::start(std::move(steps)));
        return shown;
    }

private slots:
    void init()
    {
        SecretStore::useInMemory();
        FakeConnectivity::install({QStringLiteral("none")});
        // Only forgets the pointers; cleanup has already deleted the providers behind them.
        holders = {};
    }

    void cleanup()
    {
        // The window goes first because its screens still use the providers deleted below. In a
        // case that never started the app these pointers are null, and deleting null does nothing.
        delete shown;
        shown = nullptr;
        delete holders.profileProvider;
        delete holders.authProvider;
        SyncService::instance().resetForTesting();
        FirebaseAuth::instance().resetForTests();
        AccountScope::setUid(QString());
        InternetProbe::setProbeUrl(QUrl());
        Dialogs::clearAnswers();
        Clock::reset();
    }

    void routesAfterStartup_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("profileSaved");
        QTest::addColumn<QString>("screen");
        QTest::newRow("no user") << false << false << "signInScreen";
        QTest::newRow("user, no profile") << true << false << "profileScreen";
        QTest::newRow("user and profile") << true << true << "homeScreen";
    }

    void routesAfterStartup()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, profileSaved);
        QFETCH(QString, screen);
        // A signed-in user is one whose session comes back from the last run; the cloud is
        // out of reach, which keeps the kept user current all the same.
        CloudConfig::setCurrent(CloudConfig::forDevCloud(QUrl(QStringLiteral("http://127.0.0.1:1"))));
        if (signedIn) {
            // These are the traces of a run that ended signed in: the flag, the refresh token and
            // the user record. The flag alone would count as a lost session.
            Preferences::instance().setBool(AuthProvider::kSignedInKey, true);
            QCoro::waitFor(SecretStore::instance().write(FirebaseAuth::refreshTokenKey(), QStringLiteral("r")));
            QCoro::waitFor(SecretStore::instance().write(FirebaseAuth::userKey(),
                                                         QStringLiteral(R"({"localId":"u42","displayName":"Ravi"})")));
        }
        if (profileSaved) {
            // Has to match the localId in the stored user record, or the profile would lie in a
            // folder that the restored account never reads.
            AccountScope::setUid(QStringLiteral("u42")); // the account's own folder
            ProfileProvider writer;
            writer.saveProfile(ShopProfile{QStringLiteral("Ravi Stores"), QStringLiteral("MG Road"),
                                           QStringLiteral("9876543210"), QStringLiteral("Ravi")});
            // Leaves no account current, so it is the startup that has to bring u42 back.
            AccountScope::setUid(QString());
        }
        auto *app = qobject_cast<MyApp *>(start(Startup::standardSteps(&holders)));
        QVERIFY(app);
        QVERIFY(app->isVisible());
        QCOMPARE(app->windowTitle(), QStringLiteral("Tamrivo"));
        // Startup fixes the process's locale, whatever the system's own is.
        QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
        QCOMPARE(app->gate()->routedScreen()->objectName(), screen);
        QCOMPARE(app->providers(), AppProviders::current());
        // The tree must hand out the very objects the steps made, not second copies with a state
        // of their own.
        QCOMPARE(app->providers()->get<ProfileProvider>(), holders.profileProvider);
        QCOMPARE(app->providers()->get<AuthProvider>(), holders.authProvider);
        // Nothing is made before a screen asks (the home screen reads the bills and the items)
        // but the notices, which are kept from the first sync on.
        QVERIFY(app->providers()->has<NoticeStore>());
        // Counts only what the tree made itself; the profile and account providers came from
        // outside. Home gives 2 + 1 = 3 (bills, items, notices), the other two screens 0 + 1 = 1.
        QCOMPARE(app->providers()->ownedCount(), (screen == QLatin1String("homeScreen") ? 2 : 0) + 1);
    }

    // A picker marks the day it holds and returns it, whichever day the system's week starts
    // on (CTest runs this under Monday-first and Sunday-first locales): the app starts as main
    // starts it, from a process whose locale is still the system's.
    void pickersMarkTheDayTheyHold_data()
    {
        QTest::addColumn<bool>("range");
        QTest::newRow("date") << false;
        QTest::newRow("range") << true;
    }

    void pickersMarkTheDayTheyHold()
    {
        QFETCH(bool, range);
        // An earlier start in this process has already replaced the default locale. Without going
        // back to the system's, this case would not begin as a fresh process does.
        QLocale::setDefault(QLocale::system());
        CloudConfig::setCurrent(CloudConfig::forDevCloud(QUrl(QStringLiteral("http://127.0.0.1:1"))));
        // Pins today to a day in the month shown, so the marks do not depend on the date of the
        // run.
        Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(12, 0)));
        auto *app = qobject_cast<MyApp *>(start(Startup::standardSteps(&holders)));
        QVERIFY(app);
        QVERIFY(QTest::qWaitForWindowExposed(app, Waits::kLimitMs));
        QVERIFY(QLocale().firstDayOfWeek() == Qt::Sunday);

        struct Picked {
            bool done = false;
            QVariant value;
        };
        // Shared with the coroutine, because a failed check returns from this case while the
        // dialog may still be open; a reference to a local variable would then dangle.
        auto picked = std::make_shared<Picked>();
        // Captures nothing and takes what it needs as parameters: those are copied into the
        // coroutine's own frame, whereas captures would stay in the lambda object.
        auto pick = [](QWidget *window, bool range, std::shared_ptr<Picked> out) -> QCoro::Task<> {
            if (range) {
                const auto r = co_await Dialogs::pickDateRange(window, DateRange{QDate(2026, 12, 8), QDate(2026, 12, 15)});
                if (r)
                    out->value = QVariantList{r->start, r->end};
            } else {
                const auto d = co_await Dialogs::pickDate(window, QDate(2026, 12, 15));
                if (d)
                    out->value = *d;
            }
            // Also set when the dialog gives no result. The wait then ends, and the empty value
            // fails the comparison.
            out->done = true;
        };
        // Begins at once and pauses at the open dialog, leaving the test free to operate the
        // calendar meanwhile.
        auto running = pick(app, range, picked);
        const QString name = range ? QStringLiteral("rangeCalendar") : QStringLiteral("datePickerCalendar");
        QCalendarWidget *calendar = nullptr;
        // The assignment stands inside the macro so that the search is repeated at each try.
        QTRY_VERIFY((calendar = app->findChild<QCalendarWidget *>(name)) != nullptr);
        QTRY_VERIFY(calendar->isVisible());
        const CalendarMarks marks = paintedCalendarMarks(calendar);
        // 15 December 2026 is a Tuesday, the third column in a Sunday-first week but the second in
        // a Monday-first one, so marks laid out by the wrong start would be a day off. For the
        // range, the calendar's selected day is the start, 8, and the seven days after it are
        // tinted.
        QCOMPARE(marks.highlighted, range ? QList<int>{8} : QList<int>{15});
        if (range)
            QCOMPARE(marks.tinted, (QList<int>{9, 10, 11, 12, 13, 14, 15}));
        QCOMPARE(calendar->firstDayOfWeek(), Qt::Sunday);
        app->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
        QTRY_VERIFY(picked->done);
        const QVariant expected = range ? QVariant(QVariantList{QDate(2026, 12, 8), QDate(2026, 12, 15)})
                                        : QVariant(QDate(2026, 12, 15));
        QCOMPARE(picked->value, expected);
    }

    // The window opens at most as large as the screen's free area, title bar included, and
    // centred in it: on a 768-line screen no part of it is below the screen's edge.
    void windowFitsTheScreen_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("placed");
        // A frame of a 30-line title bar and 2-pixel borders.
        QTest::newRow("large screen") << QRect(0, 0, 1920, 1040) << QRect(360, 134, 1200, 800);
        // Here 800 + 32 lines do not fit into 728, so the height shrinks to 728 - 32 = 696 and the
        // inner area begins right below the title bar, at 30. The width still fits and stays 1200.
        QTest::newRow("768 lines, a panel below") << QRect(0, 0, 1366, 728) << QRect(83, 30, 1200, 696);
        QTest::newRow("small screen") << QRect(0, 0, 1024, 600) << QRect(2, 30, 1020, 568);
        // The free area begins at x = 1920, and that offset must be kept: 1920 + (1280 - 1204) / 2
        // + 2 = 1960.
        QTest::newRow("second screen") << QRect(1920, 0, 1280, 1024) << QRect(1960, 126, 1200, 800);
    }

    void windowFitsTheScreen()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, placed);
        QCOMPARE(RootWindow::fittedGeometry(QSize(1200, 800), available, QMargins(2, 30, 2, 2)), placed);
        // The app as it starts, on the test's screen (smaller than the wanted size).
        CloudConfig::setCurrent(CloudConfig::forDevCloud(QUrl(QStringLiteral("http://127.0.0.1:1"))));
        auto *app = qobject_cast<MyApp *>(start(Startup::standardSteps(&holders)));
        QVERIFY(app);
        QVERIFY(QTest::qWaitForWindowExposed(app, Waits::kLimitMs));
        const QRect screen = app->screen()->availableGeometry();
        QVERIFY2(screen.contains(app->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                     .arg(app->frameGeometry().x()).arg(app->frameGeometry().y())
                     .arg(app->frameGeometry().width()).arg(app->frameGeometry().height())));
        // Whole pixels can put the centre off by one. Only the horizontal centre is compared, as
        // the title bar pushes the inner area below the vertical one.
        QVERIFY(qAbs(app->geometry().center().x() - screen.center().x()) <= 1);
    }

    // After the app starts, the signed-in account's folder and files are its user's alone:
    // those an earlier version made readable by all (0755, 0644) as well as the database the
    // home screen opens and its logs.
    void accountFilesPrivateAfterStart()
    {
        // Gives the nine permission bits, or -1 if the path cannot be examined, which matches none
        // of the expected modes.
        const auto mode = [](const QString &path) {
            struct stat st {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
        };
        CloudConfig::setCurrent(CloudConfig::forDevCloud(QUrl(QStringLiteral("http://127.0.0.1:1"))));
        Preferences::instance().setBool(AuthProvider::kSignedInKey, true);
        QCoro::waitFor(SecretStore::instance().write(FirebaseAuth::refreshTokenKey(), QStringLiteral("r")));
        QCoro::waitFor(SecretStore::instance().write(FirebaseAuth::userKey(),
                                                     QStringLiteral(R"({"localId":"u77","displayName":"Meena"})")));
        const QString accounts = QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("accounts"));
        const QString dir = QDir(accounts).filePath(QStringLiteral("u77"));
        // The folders get whatever modes the process's umask allows, so the wide ones are set
        // explicitly further down.
        QVERIFY(QDir().mkpath(dir));
        QFile profile(QDir(dir).filePath(QStringLiteral("shop_profile.json")));
        QVERIFY(profile.open(QIODevice::WriteOnly));
        const ShopProfile shop{QStringLiteral("Meena Stores"), QStringLiteral("Station Road"), QStringLiteral("9822001122"),
                               QStringLiteral("Meena")};
        profile.write(QJsonDocument(QJsonObject::fromVariantMap(shop.toMap())).toJson());
        // Closing writes out the buffered JSON. The app has to find a complete profile, or it
        // would open the setup instead of the home screen, which is what opens the database.
        profile.close();
        ::chmod(QFile::encodeName(accounts).constData(), 0755);
        ::chmod(QFile::encodeName(dir).constData(), 0755);
        ::chmod(QFile::encodeName(profile.fileName()).constData(), 0644);

        auto *app = qobject_cast<MyApp *>(start(Startup::standardSteps(&holders)));
        QVERIFY(app);
        QCOMPARE(app->gate()->routedScreen()->objectName(), QStringLiteral("homeScreen"));
        const QString database = QDir(dir).filePath(QStringLiteral("invoice_database.db"));
        // An SQLite file stays at zero bytes until the first write, so its size tells more than
        // its existence. A new QFileInfo at each try avoids a remembered size.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(database).size() > 0, Waits::kLimitMs);
        QCOMPARE(mode(accounts), 0700);
        QCOMPARE(mode(dir), 0700);
        // Hidden files are listed as well, so that none escapes the check on modes.
        const QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden);
        // Makes sure the loop below has the two important files to look at; over an empty list it
        // would pass without checking anything.
        QVERIFY2(files.contains(QStringLiteral("shop_profile.json")) && files.contains(QStringLiteral("invoice_database.db")),
                 qPrintable(files.join(QLatin1Char(' '))));
        // Files must be 0600 and folders 0700, since a folder needs the execute bit to be entered.
        // The message prints the mode in base 8 to match that notation.
        for (const QString &name : files)
            QVERIFY2(mode(QDir(dir).filePath(name)) == 0600, qPrintable(name + QStringLiteral(": ") + QString::number(mode(QDir(dir).filePath(name)), 8)));
    }

    void probeAsksTheStandInCloudWithoutAProject()
    {
        CloudConfig dev = CloudConfig::forDevCloud(QUrl(QStringLiteral("http://127.0.0.1:9555")));
        dev.usesDevCloud = true;
        CloudConfig::setCurrent(dev);
        // Runs the cloud step alone, without a window. The step reads the current configuration,
        // which therefore has to be set first.
        QCoro::waitFor(Startup::standardSteps(&holders).initializeCloud());
        QCOMPARE(InternetProbe::probeUrl(), QUrl(QStringLiteral("http://127.0.0.1:9555/generate_204")));
        // A configured project: the public endpoint.
        dev.usesDevCloud = false;
        // The address is the same as before and only the flag differs, so it is the flag that
        // selects the endpoint.
        CloudConfig::setCurrent(dev);
        QCoro::waitFor(Startup::standardSteps(&holders).initializeCloud());
        QCOMPARE(InternetProbe::probeUrl().host(), InternetProbe::kDefaultHost);
    }

    void failureWindowWhenAStepThrows_data()
    {
        QTest::addColumn<QString>("failingStep");
        QTest::newRow("profile") << "loadProfile";
        QTest::newRow("account") << "loadAuth";
        QTest::newRow("database") << "prepareDatabase";
    }

    void failureWindowWhenAStepThrows()
    {
        QFETCH(QString, failingStep);
        StartupSteps steps = Startup::standardSteps(&holders);
        const auto boom = [] { throw AppError(QStringLiteral("disk unreadable")); };
        // The first two steps are coroutines, so their error comes out when the startup awaits
        // them; prepareDatabase is a plain call and throws at once. The co_return, though never
        // reached, is what makes each lambda a coroutine.
        if (failingStep == QLatin1String("loadProfile"))
            steps.loadProfile = [boom]() -> QCoro::Task<void> { boom(); co_return; };
        else if (failingStep == QLatin1String("loadAuth"))
            steps.loadAuth = [boom]() -> QCoro::Task<void> { boom(); co_return; };
        else
            steps.prepareDatabase = boom;
        bool rootBuilt = false;
        // Copied out before the step is replaced; a wrapper that looked it up in steps would find
        // itself.
        auto makeRoot = steps.makeRoot;
        steps.makeRoot = [&rootBuilt, makeRoot] {
            rootBuilt = true;
            return makeRoot();
        };
        // Has to be announced before the start. The pattern leaves open what follows the first
        // line, and Qt Test fails the case if the message never comes.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Fatal error during startup: disk unreadable\n")));
        auto *window = qobject_cast<StartupFailureWindow *>(start(std::move(steps)));
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(!rootBuilt);
        QVERIFY(window->text().startsWith(QStringLiteral("App failed to start.\n\nError: disk unreadable\n\nPlease check if ")));
        // The hint can name one library or several, hence the two endings.
        QVERIFY(window->text().endsWith(QStringLiteral(" is installed.")) || window->text().endsWith(QStringLiteral(" are installed.")));
    }

    void cloudFailureIsLoggedAndStartupGoesOn()
    {
        StartupSteps steps = Startup::standardSteps(&holders);
        // The same kind of error that stops the start in the profile, account and database steps
        // is only logged here, and the app's window still opens.
        steps.initializeCloud = []() -> QCoro::Task<void> {
            throw AppError(QStringLiteral("no project"));
            co_return;
        };
        QTest::ignoreMessage(QtDebugMsg, "Firebase initialization failed: no project");
        QVERIFY(qobject_cast<MyApp *>(start(std::move(steps))));
    }

    void failureHintNamesTheLibrary_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("library");
        // An error that names the SQLite driver leads to that driver's package; the unrelated text
        // in the other row gets the core library.
        QTest::newRow("sqlite") << "Driver not loaded: QSQLITE" << "libqt6sql6-sqlite";
        QTest::newRow("other") << "something else" << "libqt6core6";
    }

    void failureHintNamesTheLibrary()
    {
        QFETCH(QString, error);
        QFETCH(QString, library);
        QVERIFY(Startup::missingLibraryHint(error).contains(library));
    }

    void holdersMadeOnFirstUseAndDeletedNewestFirst()
    {
        Counted::made = 0;
        Counted::gone.clear();
        {
            AppProviders tree;
            // Asking whether a holder exists must not make it: the count of constructions is still
            // 1 after the two calls of get below.
            QCOMPARE(tree.has<Counted>(), false);
            Counted *a = tree.get<Counted>();
            QCOMPARE(tree.get<Counted>(), a);
            QCOMPARE(Counted::made, 1);
            // Made after Counted and so destroyed before it, which lets a later holder rely on an
            // earlier one to the end.
            tree.get<Other>();
            QCOMPARE(tree.ownedCount(), 2);
        }
        QCOMPARE(Counted::gone, (QStringList{QStringLiteral("other"), QStringLiteral("counted")}));
    }

    void guardedApplicationLogsEscapingExceptions()
    {
        struct Thrower : QObject {
            // Throws for the one event the case sends; others take the normal path, so the object
            // can be set up and destroyed undisturbed.
            bool event(QEvent *e) override
            {
                if (e->type() == QEvent::User)
                    throw AppError(QStringLiteral("handler failed"));
                return QObject::event(e);
            }
        } thrower;
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Qt Error: handler failed\n")));
        QEvent event(QEvent::User);
        // sendEvent goes through the application object, the GuardedApplication made in main. The
        // exception ends there as a log line and a result of false instead of reaching this case.
        QCOMPARE(QCoreApplication::sendEvent(&thrower, &event), false);
    }

private:
    TestEnv env;
};

// Written out because the exception case needs a GuardedApplication. It is created before the test
// object, as Qt needs an application before the first widget.
int main(int argc, char **argv)
{
    GuardedApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startup.moc"
