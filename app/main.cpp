/*
 * Prepares the process before the application object exists, lets only the instance that wins the
 * claim go on, then runs the start steps as a coroutine beside the event loop. The window they
 * yield is kept in a guarded pointer, shared by the handler of show requests and the final delete.
 */
#include "platform/heap.h"
#include "platform/log.h"
#include "platform/private_files.h"
#include "platform/single_instance.h"
#include "screens/start/startup.h"

#include <QPointer>
#include <QTimer>

int main(int argc, char *argv[])
{
    // Before anything is written: every file of the app is its user's alone.
    PrivateFiles::restrictNewFiles();
    Heap::mergeSmallFreesAtOnce();
    Startup::installErrorHooks();
    Log::dropFontShapingWarnings();
    GuardedApplication app(argc, argv);
    Startup::settleApplication();
    SingleInstance instance;
    if (!instance.claim())
        return 0;
    PrivateFiles::narrowAppFolders();
    StartupHolders holders; // the two holders live until the process ends
    QPointer<QWidget> window;
    QObject::connect(&instance, &SingleInstance::showRequested, &app, [&window] {
        if (!window)
            return;
        // Clears only the minimized bit, so a maximized window comes back maximized.
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window->show();
        window->raise();
        window->activateWindow();
    });
    auto started = Startup::start(Startup::standardSteps(&holders));
    QCoro::connect(std::move(started), &app, [&window](QWidget *shown) { window = shown; });
    if (qEnvironmentVariableIsSet("TAMRIVO_QUIT_AFTER_START"))
        QTimer::singleShot(0, &app, &QApplication::quit);
    const int code = app.exec();
    // Deleted while app still exists, since a widget must not outlive its QApplication.
    delete window;
    return code;
}
