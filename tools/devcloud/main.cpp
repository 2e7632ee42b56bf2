// devcloud: the local stand-in for the cloud, as a program.
#include "cloud/local_cloud_key.h"
#include "devcloud.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdio>
#include <thread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// The key the Tamrivo app of this user makes: <its application-data folder>/devcloud.key.
QString ownersKeyFile()
{
    // Qt builds AppDataLocation from the organization and application names, so both are swapped
    // while the folder is looked up and put back afterwards. The organization goes back to empty
    // because main() sets none.
    const QString ownName = QCoreApplication::applicationName();
    QCoreApplication::setOrganizationName(QStringLiteral("Tamrivo"));
    QCoreApplication::setApplicationName(QStringLiteral("Tamrivo"));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(ownName);
    return QDir(folder).filePath(QStringLiteral("devcloud.key"));
}

// The app that started this devcloud holds the other end of its standard input: when the app
// ends, even killed, the pipe closes and so does the devcloud. A blocking read serves every
// platform alike.
void endWhenStandardInputCloses()
{
    // Detached, since the blocking read may never return when the program ends for another reason,
    // and joining the thread would then hang the exit.
    std::thread([] {
#ifdef Q_OS_UNIX
        char buffer[256];
        while (true) {
            // What arrives is thrown away; only the end matters. Zero means the other end closed,
            // a read broken by a signal is tried again, and another error counts as closed.
            const ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR))
                break;
        }
#else
        while (std::fgetc(stdin) != EOF) {
        }
#endif
        // Queued, so quit() runs on the application's thread. If the input closes before
        // app.exec() starts, the call waits for the event loop, whereas a direct quit() would have
        // no effect yet.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    }).detach();
}
} // namespace

// Sets up in a fixed order: the file mask before a file can be made, then the options, the key,
// the indexes, and last the listening. A failure in one of the last three prints its reason and
// returns 1.
int main(int argc, char *argv[])
{
#ifdef Q_OS_UNIX
    // The store holds every document and the live sessions: its files are the user's alone.
    ::umask(077);
#endif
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
    QCommandLineOption keyOption(QStringLiteral("key-file"),
                                 QStringLiteral("File of the owner's key (32 bytes, made when missing): only requests "
                                                "made with it are served. Default: the one the Tamrivo app of this "
                                                "user uses."),
                                 QStringLiteral("file"));
    QCommandLineOption parentOption(QStringLiteral("end-with-parent"),
                                    QStringLiteral("End when standard input closes (the program that started this one "
                                                   "ended)."));
    parser.addOption(keyOption);
    parser.addOption(parentOption);
    parser.addOption(portOption);
    parser.addOption(dbOption);
    parser.addOption(indexesOption);
    // Ends the program by itself on --help or an unknown option, so neither a key nor a store is
    // made in those cases.
    parser.process(app);

    // Declared after app, so it is destroyed first, while the application object still exists.
    DevCloud cloud;
    QTextStream out(stdout);
    const QString keyFile = parser.isSet(keyOption) ? parser.value(keyOption) : ownersKeyFile();
    QString keyError;
    const std::optional<QByteArray> key = LocalCloudKey::readOrMake(keyFile, &keyError);
    // Without a key the program stops here, before it listens.
    if (!key) {
        QTextStream(stderr) << keyError << Qt::endl;
        return 1;
    }
    cloud.setAccessKey(*key);
    if (parser.isSet(parentOption))
        endWhenStandardInputCloses();
    // The mask shapes only files made from now on, so a store left with wider permissions is
    // narrowed to owner read and write before it is opened. A link is passed over, as the change
    // would land on its target.
    if (parser.isSet(dbOption) && QFileInfo::exists(parser.value(dbOption)) && !QFileInfo(parser.value(dbOption)).isSymLink())
        QFile::setPermissions(parser.value(dbOption), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString besideProgram = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("firestore.indexes.json"));
    // A path given by option is used even if no such file exists, so a mistyped one reaches
    // loadIndexes() and its failure. The file beside the program is optional: when it is absent,
    // the path stays empty and loading is skipped.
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
    // Qt::endl flushes, so a program reading this output through a pipe gets the address at once,
    // after start() has succeeded.
    out << "devcloud listening on " << cloud.baseUrl().toString() << Qt::endl;
    return app.exec();
}
