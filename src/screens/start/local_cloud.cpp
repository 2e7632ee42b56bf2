/*
 * Probes a local port and, when nothing answers there, starts devcloud as a child process and
 * waits until the port answers. ensureRunning drives the rest: it probes, fills an empty program
 * or data file with the defaults, starts the child, then probes again until the port answers, the
 * child exits or the time runs out. The running child is held in m_process, which stop() ends and
 * clears; a failed start, a new start and the destructor go through it.
 */
#include "screens/start/local_cloud.h"

#include "platform/app_paths.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QCoro/QCoroAbstractSocket>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTcpSocket>
#include <chrono>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace {
// Applied twice, to the launch of the process and then afresh to the wait for its port, so a
// failing start can take about 30 seconds.
constexpr int kStartLimitMs = 15000;
constexpr int kConnectLimitMs = 1000;
} // namespace

LocalCloud::LocalCloud(QObject *parent) : QObject(parent) {}

LocalCloud::~LocalCloud()
{
    stop();
}

QString LocalCloud::programBesideApp()
{
    const QDir appDir(QCoreApplication::applicationDirPath());
    const QStringList candidates{appDir.filePath(QStringLiteral("devcloud")),
                                 appDir.filePath(QStringLiteral("../tools/devcloud/devcloud"))};
    for (const QString &path : candidates) {
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable())
            return info.canonicalFilePath();
    }
    return {};
}

QString LocalCloud::defaultDataFile()
{
    const QString folder = AppPaths::applicationSupport();
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("devcloud.sqlite"));
}

// An accepted TCP connection counts as the answer; no data is exchanged.
QCoro::Task<bool> LocalCloud::answers(quint16 port)
{
    QTcpSocket socket;
    const bool connected = co_await qCoro(socket).connectToHost(QStringLiteral("127.0.0.1"), port, QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol,
                                                                std::chrono::milliseconds(kConnectLimitMs));
    socket.abort();
    co_return connected;
}

bool LocalCloud::startedHere() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 LocalCloud::processId() const
{
    return m_process ? m_process->processId() : 0;
}

QCoro::Task<bool> LocalCloud::ensureRunning(quint16 port, QString program, QString dataFile)
{
    if (co_await answers(port)) {
        Log::line(QStringLiteral("Local cloud: using the devcloud that answers on port ") + QString::number(port));
        co_return true;
    }
    if (program.isEmpty())
        program = programBesideApp();
    if (program.isEmpty()) {
        Log::line(QStringLiteral("Local cloud: no devcloud program beside the app; build the devcloud target"));
        co_return false;
    }
    if (dataFile.isEmpty())
        dataFile = defaultDataFile();
    // A child held from an earlier call, exited or silent, goes first; otherwise the assignment
    // below would lose track of it.
    stop();
    m_process = new QProcess(this);
    m_process->setProgram(program);
    m_process->setArguments({QStringLiteral("--port"), QString::number(port), QStringLiteral("--data"), dataFile});
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
#ifdef Q_OS_LINUX
    // The child ends with the app even when the app is killed.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    m_process->start();
    if (!m_process->waitForStarted(kStartLimitMs)) {
        Log::error(QStringLiteral("Local cloud: devcloud did not start"), m_process->errorString());
        stop();
        co_return false;
    }
    // stop() can run while the loop is suspended and deletes the process; this pointer then reads
    // null and the loop ends.
    const QPointer<QProcess> process = m_process;
    QDeadlineTimer deadline(kStartLimitMs);
    while (!deadline.hasExpired()) {
        if (!process || process->state() == QProcess::NotRunning)
            break;
        if (co_await answers(port)) {
            Log::line(QStringLiteral("Local cloud: devcloud started on port ") + QString::number(port)
                      + QStringLiteral(", data in ") + dataFile);
            co_return true;
        }
        // A refused connection fails at once, so without the pause the loop would probe nonstop.
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    }
    Log::line(QStringLiteral("Local cloud: devcloud did not answer on port ") + QString::number(port));
    stop();
    co_return false;
}

void LocalCloud::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        // Blocks for up to 5 seconds after the polite request and up to 5 more after the kill.
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    // Clearing the pointer as well makes a second call, such as the destructor's, return early.
    delete m_process;
    m_process = nullptr;
}
