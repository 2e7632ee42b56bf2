#include "platform/single_instance.h"

#include "platform/app_paths.h"
#include "platform/log.h"
#include "platform/private_folder.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {
const QByteArray kShowRequest = "show\n";
constexpr int kReachLimitMs = 5000;
} // namespace

SingleInstance::SingleInstance(QString name, QObject *parent) : QObject(parent), m_name(std::move(name)) {}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

#ifdef Q_OS_UNIX
namespace {
// The session's runtime folder; without one (a container, su) a folder of the user's own in the
// temporary folder, taken only when nobody else made it or can enter it; failing that the app's
// data folder, which is the user's alone too.
QString userRuntimeFolder()
{
    const QString session = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!session.isEmpty())
        return session;
    const QString own = PrivateFolder::claim(QDir::tempPath(), QStringLiteral("tamrivo-") + QString::number(::getuid()));
    return own.isEmpty() ? AppPaths::applicationSupport() : own;
}
} // namespace
#endif

QString SingleInstance::defaultName()
{
#ifdef Q_OS_UNIX
    const QString runtime = userRuntimeFolder();
    return runtime.isEmpty() ? QString() : QDir(runtime).filePath(QStringLiteral("tamrivo.sock"));
#else
    QString user = qEnvironmentVariable("USERNAME");
    user.remove(QLatin1Char('\\')).remove(QLatin1Char('/'));
    return QStringLiteral("tamrivo-") + user;
#endif
}

bool SingleInstance::claim()
{
    if (m_name.isEmpty()) {
        Log::line(QStringLiteral("No private runtime folder: a second start of Tamrivo is not told apart"));
        return true;
    }
    const QString lockPath =
#ifdef Q_OS_UNIX
        m_name + QStringLiteral(".lock");
#else
        QDir(QDir::tempPath()).filePath(m_name + QStringLiteral(".lock"));
#endif
    m_lock = std::make_unique<QLockFile>(lockPath);
    // Only a lock whose process is gone is stale, however old.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        // A socket file left by a killed app would refuse the listen.
        QLocalServer::removeServer(m_name);
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (m_server->listen(m_name))
            connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
        else
            Log::error(QStringLiteral("Another start of Tamrivo will not find this one"), m_server->errorString());
        return true;
    }
    m_lock.reset();
    // The running app may be starting still: its socket follows its lock closely.
    QDeadlineTimer deadline(kReachLimitMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(m_name);
        if (socket.waitForConnected(1000)) {
            socket.write(kShowRequest);
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            Log::line(QStringLiteral("Tamrivo is already running: its window is brought to the front"));
            return false;
        }
        QThread::msleep(100);
    }
    Log::line(QStringLiteral("Tamrivo is already running, but did not answer"));
    return false;
}

void SingleInstance::onConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > 64) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine())
                return;
            if (socket->readLine() == kShowRequest) {
                Log::line(QStringLiteral("Another start of Tamrivo: showing this window"));
                emit showRequested();
            }
            socket->disconnectFromServer();
        });
    }
}
