#include <QApplication>
#include <QLabel>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tamrivo"));
    QApplication::setOrganizationName(QStringLiteral("Tamrivo"));
    QLabel window(QStringLiteral("Tamrivo"));
    window.resize(400, 300);
    window.show();
    if (qEnvironmentVariableIsSet("TAMRIVO_QUIT_AFTER_START"))
        QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
