#pragma once

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QApplication;
class QLabel;

// The steps of start-up in their order. Each may throw; cloud initialisation
// failures are only logged.
struct StartupSteps {
    std::function<void()> prepareDatabase;
    std::function<void()> allowRuntimeFonts;
    std::function<QCoro::Task<void>()> initializeCloud;
    std::function<void()> createHolders;
    std::function<QCoro::Task<void>()> loadAuth;
    std::function<QCoro::Task<void>()> loadProfile;
    std::function<void()> initializeSync;
    // The root view, built with the loaded holders.
    std::function<QWidget *()> makeRoot;
};

// The bare window shown when start-up throws: one centred, selectable text.
class StartupFailureWindow : public QWidget {
    Q_OBJECT
public:
    explicit StartupFailureWindow(const QString &error, QWidget *parent = nullptr);
    QString text() const;
    static QString messageFor(const QString &error);

private:
    QLabel *m_label;
};

// Logs an exception that escapes an event handler instead of ending the program.
class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    GuardedApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

class AuthProvider;
class ProfileProvider;

// The two holders start-up makes before the first window; they live for the run.
struct StartupHolders {
    ProfileProvider *profileProvider = nullptr;
    AuthProvider *authProvider = nullptr;
};

namespace Startup {
// Shown when the local cloud stopped and is left stopped.
inline constexpr char kLocalCloudStoppedText[] =
    "Tamrivo's local cloud stopped and could not be started again: bills are kept on this computer until Tamrivo starts again";
// The application's own steps; the holders are filled in by createHolders.
StartupSteps standardSteps(StartupHolders *holders);

// Runs the steps; shows and returns the root view, or the failure window when a
// step throws.
QCoro::Task<QWidget *> run(StartupSteps steps);

// What every widget reads when it is made: the app's names and its English (United States)
// locale. Settled before the first widget exists, so no widget starts with another week.
void settleApplication();

// The app's start as main runs it: settleApplication, the print dialog for PDFs no
// application opens, then the steps.
QCoro::Task<QWidget *> start(StartupSteps steps);

// The hint under the error: on Windows the Visual C++ runtime, elsewhere the
// library that is most likely missing.
QString missingLibraryHint(const QString &error);

// Installs the hooks that log what escapes: the toolkit's event delivery
// (GuardedApplication), Qt's critical and fatal messages, and std::terminate.
void installErrorHooks();
// A readable stack of the calling thread (best effort).
QString stackTrace();
} // namespace Startup
