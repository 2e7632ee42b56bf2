#include "platform/heap.h"
#include "screens/start/startup.h"

#include <QTimer>

int main(int argc, char *argv[])
{
    Heap::mergeSmallFreesAtOnce();
    Startup::installErrorHooks();
    GuardedApplication app(argc, argv);
    StartupHolders holders; // the two holders live until the process ends
    QWidget *window = nullptr;
    auto started = Startup::start(Startup::standardSteps(&holders));
    QCoro::connect(std::move(started), &app, [&window](QWidget *shown) { window = shown; });
    if (qEnvironmentVariableIsSet("TAMRIVO_QUIT_AFTER_START"))
        QTimer::singleShot(0, &app, &QApplication::quit);
    const int code = app.exec();
    delete window;
    return code;
}
