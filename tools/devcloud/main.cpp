// devcloud: the local stand-in for the cloud, as a program.
#include "devcloud.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("devcloud"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for Google sign-in, Firebase Authentication, Firestore and Cloud Storage"));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringList{QStringLiteral("p"), QStringLiteral("port")},
                                  QStringLiteral("Loopback port to listen on (0: any free port)."),
                                  QStringLiteral("port"), QStringLiteral("9400"));
    QCommandLineOption dbOption(QStringList{QStringLiteral("d"), QStringLiteral("data")},
                                QStringLiteral("SQLite file that keeps the data (memory when absent)."),
                                QStringLiteral("file"));
    QCommandLineOption indexesOption(QStringList{QStringLiteral("i"), QStringLiteral("indexes")},
                                     QStringLiteral("The project's index file whose composite indexes queries may use "
                                                    "(firestore.indexes.json beside the program when absent)."),
                                     QStringLiteral("file"));
    parser.addOption(portOption);
    parser.addOption(dbOption);
    parser.addOption(indexesOption);
    parser.process(app);

    DevCloud cloud;
    QTextStream out(stdout);
    const QString besideProgram = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("firestore.indexes.json"));
    const QString indexes = parser.isSet(indexesOption) ? parser.value(indexesOption)
        : QFileInfo::exists(besideProgram)              ? besideProgram
                                                        : QString();
    if (!indexes.isEmpty() && !cloud.loadIndexes(indexes)) {
        QTextStream(stderr) << cloud.errorString() << Qt::endl;
        return 1;
    }
    if (!cloud.start(quint16(parser.value(portOption).toUInt()), parser.value(dbOption))) {
        QTextStream(stderr) << cloud.errorString() << Qt::endl;
        return 1;
    }
    out << "devcloud listening on " << cloud.baseUrl().toString() << Qt::endl;
    return app.exec();
}
