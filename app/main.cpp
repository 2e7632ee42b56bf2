#include "screens/start/startup.h"
#include "widgets/pdf_print_dialog.h"

#include <QTimer>

int main(int argc, char *argv[])
{
    Startup::installErrorHooks();
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tamrivo"));
    QApplication::setOrganizationName(QStringLiteral("Tamrivo"));
    QApplication::setApplicationVersion(QStringLiteral(TAMRIVO_VERSION));

    PdfPrintDialog::install(); // fallback when no application opens PDFs

    StartupHolders holders; // the two holders live until the process ends
    QWidget *window = nullptr;
    auto started = Startup::run(Startup::standardSteps(&holders));
    QCoro::connect(std::move(started), &app, [&window](QWidget *shown) { window = shown; });
    if (qEnvironmentVariableIsSet("TAMRIVO_QUIT_AFTER_START"))
        QTimer::singleShot(0, &app, &QApplication::quit);
    const int code = app.exec();
    delete window;
    return code;
}
