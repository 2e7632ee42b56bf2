/*
 * Brings the application up through a list of replaceable steps and reports what goes wrong on the
 * way. start() settles the names and locale, installs the print dialog and hands the steps to
 * run(), which executes them in order and returns a shown window. standardSteps() supplies the
 * real steps, which share the caller's StartupHolders: createHolders fills it, and the load steps
 * and makeRoot read it afterwards. Errors outside the steps are caught by the message handler, the
 * terminate handler and GuardedApplication::notify(), each adding a stack trace.
 */
#include "screens/start/startup.h"

#include "cloud/cloud_config.h"
#include "platform/internet_probe.h"
#include "platform/log.h"
#include "providers/auth_provider.h"
#include "providers/profile_provider.h"
#include "cloud/local_cloud.h"
#include "screens/start/my_app.h"
#include "services/sync/sync_service.h"
#include "platform/app_error.h"
#include "widgets/icons.h"
#include "widgets/pdf_print_dialog.h"
#include "widgets/snack_bar.h"

#include <QSqlDatabase>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QLocale>
#include <QSqlError>
#include <QVBoxLayout>

#include <exception>
#include <execinfo.h>

namespace Startup {

// Collects up to 48 frames and drops frame 0, this function itself, leaving at most 47 lines.
// backtrace_symbols() returns one allocated block, so only the array is freed and not its strings.
// If it returns null, the loop is skipped and the result is empty.
QString stackTrace()
{
    void *frames[48];
    const int n = backtrace(frames, 48);
    char **symbols = backtrace_symbols(frames, n);
    QStringList lines;
    for (int i = 1; symbols && i < n; ++i)
        lines << QString::fromLocal8Bit(symbols[i]);
    free(symbols);
    return lines.join(QLatin1Char('\n'));
}

QString missingLibraryHint(const QString &error)
{
#ifdef Q_OS_WIN
    Q_UNUSED(error);
    return QStringLiteral("Please check if Visual C++ Redistributable is installed.");
#else
    // The first match wins, so the order matters. The probe's own error starts with "QSQLITE
    // driver could not open a database" and gets the SQLite hint, while "no root view" matches
    // nothing and gets the general one below.
    if (error.contains(QLatin1String("QSQLITE")) || error.contains(QLatin1String("driver"), Qt::CaseInsensitive))
        return QStringLiteral("Please check if the Qt SQLite driver (libqt6sql6-sqlite) is installed.");
    if (error.contains(QLatin1String("keychain"), Qt::CaseInsensitive))
        return QStringLiteral("Please check if QtKeychain (libqt6keychain1) is installed.");
    return QStringLiteral("Please check if the Qt 6 libraries (libqt6core6, libqt6widgets6, libqt6sql6-sqlite) are installed.");
#endif
}

namespace {
// The handlers that were in place before installErrorHooks(), kept so that the new ones can pass
// control on.
std::terminate_handler g_previousTerminate = nullptr;
QtMessageHandler g_previousHandler = nullptr;

void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        const QString line = QStringLiteral("Platform Error: ") + message + QStringLiteral("\n") + stackTrace();
        // The extended line goes out as a debug message, so the previous handler prints it without
        // acting on its severity. A critical message ends there; a fatal one is then passed on a
        // second time with its real type.
        if (g_previousHandler)
            g_previousHandler(QtDebugMsg, context, line);
        else
            fprintf(stderr, "%s\n", qPrintable(line));
        if (type == QtCriticalMsg)
            return;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

void onTerminate()
{
    QString what = QStringLiteral("unknown error");
    // std::terminate can also be reached with no exception in flight, in which case the default
    // text stays.
    if (std::current_exception())
        what = Log::currentExceptionText();
    fprintf(stderr, "%s\n", qPrintable(QStringLiteral("Zoned Error: ") + what + QStringLiteral("\n") + stackTrace()));
    if (g_previousTerminate)
        g_previousTerminate();
    // A terminate handler must not return, so this ends the process if the previous handler is
    // absent or comes back.
    std::abort();
}

// The local cloud stopped for good: the user is told in the window, which may not be shown yet.
void tellLocalCloudStopped(int triesLeft = 120)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // Only a visible MyApp counts; the failure window is another class and never gets this
        // message.
        if (window->isVisible() && qobject_cast<MyApp *>(window)) {
            SnackBar::show(window, QString::fromUtf8(kLocalCloudStoppedText), SnackBar::Kind::Error, SnackBar::kUntilDismissed);
            return;
        }
    }
    // One attempt is made at once and up to 120 more follow at 500 ms intervals, about 60 seconds
    // in total, after which the message is given up. The application object as context cancels a
    // pending attempt when it is destroyed.
    if (triesLeft > 0)
        QTimer::singleShot(500, QCoreApplication::instance(), [triesLeft] { tellLocalCloudStopped(triesLeft - 1); });
}
} // namespace

// Call this once. A second call would record onMessage and onTerminate as their own predecessors,
// and each would then call itself without end.
void installErrorHooks()
{
    g_previousHandler = qInstallMessageHandler(onMessage);
    g_previousTerminate = std::set_terminate(onTerminate);
}

// The lambdas capture the pointer, not the struct, so the holders must outlive every step,
// including those resumed after an await.
StartupSteps standardSteps(StartupHolders *holders)
{
    StartupSteps s;
    s.prepareDatabase = [] {
        // Opening and closing an in-memory database proves the SQLite driver works;
        // the account's own database opens on first use.
        const QString name = QStringLiteral("startup_probe");
        {
            // The inner scope makes db go away before removeDatabase() below; Qt expects no handle
            // to a connection to remain when it is removed.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(QStringLiteral(":memory:"));
            if (!db.open()) {
                const QString why = db.lastError().text();
                // On failure the handle is still in scope, so it is emptied by hand before the
                // removal. The error text was copied first because it comes from that handle.
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(name);
                throw AppError(QStringLiteral("QSQLITE driver could not open a database: ") + why);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    };
    // The screens' fonts are installed or bundled; loading the icon font is all there is.
    s.allowRuntimeFonts = [] { Icons::family(); };
    s.initializeCloud = []() -> QCoro::Task<void> {
        const CloudConfig &config = CloudConfig::current();
        if (config.usesDevCloud) {
            // A child of the application: it ends when the application does.
            auto *local = new LocalCloud(QCoreApplication::instance());
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, local, &LocalCloud::stop);
            QObject::connect(local, &LocalCloud::restarted, local, [](bool ok) {
                if (!ok)
                    tellLocalCloudStopped();
            });
            // The port comes from the configured address, or from the default development port if
            // the address names none. A false result is reported in the window and start-up
            // carries on.
            if (!co_await local->ensureRunning(quint16(config.firestoreBase.port(CloudConfig::devCloudPort()))))
                tellLocalCloudStopped();
        }
        InternetProbe::setProbeUrl(config.reachabilityProbeUrl());
    };
    s.createHolders = [holders] {
        holders->profileProvider = new ProfileProvider;
        holders->authProvider = new AuthProvider;
    };
    s.loadAuth = [holders]() -> QCoro::Task<void> { co_await holders->authProvider->load(); };
    s.loadProfile = [holders]() -> QCoro::Task<void> {
        // The step finishes as soon as this call returns; run() is given nothing further to wait
        // for.
        holders->profileProvider->loadProfile();
        co_return;
    };
    s.initializeSync = [] { SyncService::instance().initialize(); };
    s.makeRoot = [holders]() -> QWidget * { return new MyApp(holders->profileProvider, holders->authProvider); };
    return s;
}

// The steps are taken by value so that they live in the coroutine frame across each await. An
// empty step is skipped, so a caller may supply just some of them, but without makeRoot the result
// is the failure window.
QCoro::Task<QWidget *> run(StartupSteps steps)
{
    QWidget *shown = nullptr;
    try {
        if (steps.prepareDatabase)
            steps.prepareDatabase();
        if (steps.allowRuntimeFonts)
            steps.allowRuntimeFonts();
        // The inner try confines a cloud failure to a log line, and the holders are still created.
        // An exception from any other step reaches the outer catch.
        try {
            if (steps.initializeCloud)
                co_await steps.initializeCloud();
        } catch (...) {
            Log::line(QStringLiteral("Firebase initialization failed: ") + Log::currentExceptionText());
        }
        if (steps.createHolders)
            steps.createHolders();
        if (steps.loadAuth)
            co_await steps.loadAuth();
        if (steps.loadProfile)
            co_await steps.loadProfile();
        if (steps.initializeSync)
            steps.initializeSync();
        shown = steps.makeRoot ? steps.makeRoot() : nullptr;
        // Thrown to reach the catch below, so a missing root gets the same log entry and window as
        // a failed step.
        if (!shown)
            throw std::runtime_error("no root view");
    } catch (...) {
        const QString error = Log::currentExceptionText();
        Log::line(QStringLiteral("Fatal error during startup: ") + error + QStringLiteral("\n") + stackTrace());
        delete shown;
        shown = new StartupFailureWindow(error);
    }
    shown->show();
    co_return shown;
}

void settleApplication()
{
    QApplication::setApplicationName(QStringLiteral("Tamrivo"));
    QApplication::setOrganizationName(QStringLiteral("Tamrivo"));
    QApplication::setApplicationVersion(QStringLiteral(TAMRIVO_VERSION));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// The names and locale are settled before any step can build a widget, since widgets take the
// default locale when they are made.
QCoro::Task<QWidget *> start(StartupSteps steps)
{
    settleApplication();
    PdfPrintDialog::install();
    co_return co_await run(std::move(steps));
}

} // namespace Startup

GuardedApplication::GuardedApplication(int &argc, char **argv) : QApplication(argc, argv) {}

// Qt does not support exceptions passing through its event loop, so they stop here. Returning
// false reports the event as not handled, and the loop goes on with the next one.
bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const QString what = Log::currentExceptionText();
        Log::line(QStringLiteral("Qt Error: ") + what + QStringLiteral("\n") + Startup::stackTrace());
        return false;
    }
}

StartupFailureWindow::StartupFailureWindow(const QString &error, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("startupFailure"));
    setWindowTitle(QStringLiteral("Tamrivo"));
    auto *layout = new QVBoxLayout(this);
    m_label = new QLabel(messageFor(error));
    m_label->setObjectName(QStringLiteral("failureText"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_label);
    resize(800, 600);
}

QString StartupFailureWindow::text() const { return m_label->text(); }

QString StartupFailureWindow::messageFor(const QString &error)
{
    // For "no root view" the text reads "App failed to start.", a blank line, "Error: no root
    // view", another blank line and the platform's hint.
    return QStringLiteral("App failed to start.\n\nError: ") + error + QStringLiteral("\n\n") +
           Startup::missingLibraryHint(error);
}
