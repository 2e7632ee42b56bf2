/*
 * Finds or starts a devcloud process on a loopback port and points the app at it. ensureRunning
 * loads the key, and findOrStart walks the ports, asking each listener for proof of the key or
 * starting a child where nobody answers. A proven devcloud goes through use, which publishes its
 * address and session to the rest of the app. When a started child ends later, startAgain repeats
 * the search from the port in use, with m_quickDeaths bounding the repeats. The coroutines share
 * m_process and m_port, which can change at each co_await, so they check again after waiting.
 */
#include "cloud/local_cloud.h"

#include "cloud/cloud_config.h"
#include "cloud/cloud_http.h"
#include "cloud/local_cloud_access.h"
#include "cloud/local_cloud_key.h"
#include "platform/app_paths.h"
#include "platform/async.h"
#include "platform/internet_probe.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QCoro/QCoroAbstractSocket>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QTcpSocket>
#include <chrono>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace {
// Applied twice in startOn: once to launching the process and once more to waiting for its proof.
constexpr int kStartLimitMs = 15000;
constexpr int kConnectLimitMs = 1000;
constexpr int kProofLimitMs = 3000;
// Counts the first port as well: from 9000 the search ends at 9019.
constexpr int kPortsToTry = 20;
// A devcloud that ends sooner than this after its start died quickly.
constexpr qint64 kQuickDeathMs = 10000;

QUrl localOrigin(quint16 port)
{
    return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(port));
}
} // namespace

LocalCloud::LocalCloud(QObject *parent) : QObject(parent) {}

LocalCloud::~LocalCloud()
{
    stop();
}

// The first candidate that is an executable file wins, with links and ".." resolved. An empty
// result is not an error here; startOn reports it as Failed.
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
    return QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("devcloud.sqlite"));
}

QString LocalCloud::defaultKeyFile()
{
    return QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("devcloud.key"));
}

// Tells only that something accepts a TCP connection, not what it is; the connection is dropped
// without a byte sent. That is what prove is for.
QCoro::Task<bool> LocalCloud::answers(quint16 port)
{
    QTcpSocket socket;
    const bool connected = co_await qCoro(socket).connectToHost(QStringLiteral("127.0.0.1"), port, QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol,
                                                                std::chrono::milliseconds(kConnectLimitMs));
    socket.abort();
    co_return connected;
}

// Sends a fresh nonce and accepts only an answer computed from the key, the port and that nonce,
// so an earlier answer cannot be used again. The key is taken by value because the coroutine
// suspends while the member may change.
QCoro::Task<std::optional<QByteArray>> LocalCloud::prove(quint16 port, QByteArray key)
{
    const QByteArray nonce = LocalCloudKey::randomBytes(LocalCloudKey::kBytes).toBase64(LocalCloudKey::kBase64);
    QUrl url = localOrigin(port);
    url.setPath(QLatin1String(LocalCloudKey::kSessionPath));
    CloudRequest challenge =
        CloudRequest::json("POST", url, QJsonObject{{QStringLiteral("nonce"), QString::fromLatin1(nonce)}});
    // The listener may be any program, so both the time and the size of its answer are bounded.
    challenge.timeoutMs = kProofLimitMs;
    challenge.maxResponseBytes = 4096;
    CloudResponse answer;
    try {
        answer = co_await CloudHttp::send(challenge);
    } catch (...) {
        // No connection, a timeout or any other failure counts simply as no proof.
        co_return std::nullopt;
    }
    const QJsonObject o = QJsonDocument::fromJson(answer.body).object();
    const QByteArray proof = o.value(QLatin1String("proof")).toString().toLatin1();
    const QByteArray instance = o.value(QLatin1String("instance")).toString().toLatin1();
    // The port is part of the proof, so one made for 9001 does not fit 9000. The session is then
    // computed here from the key, the instance and the nonce rather than read from the answer.
    if (answer.status != 200 || instance.isEmpty() || instance.size() > 128
        || !LocalCloudKey::sameBytes(proof, LocalCloudKey::proof(key, port, nonce)))
        co_return std::nullopt;
    co_return LocalCloudKey::session(key, instance, nonce);
}

// False for a devcloud that was found already running, although port() names it.
bool LocalCloud::startedHere() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 LocalCloud::processId() const
{
    return m_process ? m_process->processId() : 0;
}

// Keeps the completed setup and the key in members, since restarts and later proofs use them
// again. Without a key no port is contacted at all.
QCoro::Task<bool> LocalCloud::ensureRunning(quint16 port, Setup setup)
{
    m_setup = std::move(setup);
    if (m_setup.program.isEmpty())
        m_setup.program = programBesideApp();
    if (m_setup.dataFile.isEmpty())
        m_setup.dataFile = defaultDataFile();
    if (m_setup.keyFile.isEmpty())
        m_setup.keyFile = defaultKeyFile();
    QString error;
    const std::optional<QByteArray> key = LocalCloudKey::readOrMake(m_setup.keyFile, &error);
    if (!key) {
        Log::error(QStringLiteral("Local cloud: the key could not be kept"), error);
        co_return false;
    }
    m_key = *key;
    // A new call from outside gets the full number of restarts again.
    m_quickDeaths = 0;
    co_return co_await findOrStart(port);
}

// Tries one port after another until a devcloud runs. A taken port moves the search on; a failed
// start ends it, because another port would not help a missing or hanging program. With 9000 in
// foreign use and 9001 free, the child starts on 9001 and the log names both.
QCoro::Task<bool> LocalCloud::findOrStart(quint16 port)
{
    std::optional<quint16> taken;
    // The sum is formed as int so that it cannot wrap round to port 0: from 65530 only the six
    // ports up to 65535 are tried.
    for (int i = 0; i < kPortsToTry && int(port) + i <= 65535; ++i) {
        const quint16 p = quint16(port + i);
        // Stays in force when something answers but does not prove the key.
        Start outcome = Start::PortTaken;
        if (co_await answers(p)) {
            if (const auto session = co_await prove(p, m_key)) {
                Log::line(QStringLiteral("Local cloud: using the devcloud that answers on port ") + QString::number(p));
                use(p, *session);
                outcome = Start::Running;
            }
        } else {
            outcome = co_await startOn(p);
            // One that ends during its start is started again, as one that ends later is.
            while (outcome == Start::Died) {
                // Counts each death during the start as quick. From a count of zero, three are
                // followed by a new start and the fourth gives up.
                if (diedTooOften(true)) {
                    outcome = Start::Failed;
                    break;
                }
                Log::line(QStringLiteral("Local cloud: devcloud stopped during its start; starting it again"));
                outcome = co_await startOn(p);
            }
        }
        if (outcome == Start::Failed)
            break;
        if (outcome == Start::PortTaken) {
            // Only the first taken port is remembered, as that is the one the caller asked for.
            if (!taken)
                taken = p;
            continue;
        }
        if (taken)
            Log::line(QStringLiteral("Port %1 is used by another program; Tamrivo's local cloud now uses port %2")
                          .arg(*taken)
                          .arg(p));
        co_return true;
    }
    if (taken)
        Log::line(QStringLiteral("Port %1 is used by another program, and Tamrivo's local cloud found no free port "
                                 "after it; the app works on this computer only")
                      .arg(*taken));
    co_return false;
}

// Switches the app to a proven devcloud, and runs again for the same port when proveAgain brings a
// new session. The configuration is set first because the probe address below is read from it.
void LocalCloud::use(quint16 port, const QByteArray &session)
{
    m_port = port;
    CloudConfig::setCurrent(CloudConfig::current().withDevCloudAt(localOrigin(port)));
    LocalCloudAccess::admit(localOrigin(port), session);
    // The prover is stored outside this object and may be called after it is gone, hence the
    // guarded pointer.
    LocalCloudAccess::setProver([self = QPointer<LocalCloud>(this)]() -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        co_return co_await self->proveAgain();
    });
    // The reachability probe asks the cloud in use.
    InternetProbe::setProbeUrl(CloudConfig::current().reachabilityProbeUrl());
}

// Launches a child and polls until it proves the key, ends or runs out of time. Only Running
// leaves a child behind; its finished signal then leads to startAgain.
QCoro::Task<LocalCloud::Start> LocalCloud::startOn(quint16 port)
{
    if (m_setup.program.isEmpty()) {
        Log::line(QStringLiteral("Local cloud: no devcloud program beside the app; build the devcloud target"));
        co_return Start::Failed;
    }
    // There is one child at most; a former one must be gone before m_process is overwritten.
    endChild();
    // Until it has proved itself nothing but the challenge goes to the port.
    LocalCloudAccess::guard(localOrigin(port));
    m_process = new QProcess(this);
    m_process->setProgram(m_setup.program);
    m_process->setArguments({QStringLiteral("--port"), QString::number(port), QStringLiteral("--data"), m_setup.dataFile,
                             QStringLiteral("--key-file"), m_setup.keyFile, QStringLiteral("--end-with-parent")});
    // Standard input stays a pipe from the app: devcloud ends when it closes.
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
#ifdef Q_OS_LINUX
    // Runs in the child before devcloud is executed and asks the kernel to send it SIGTERM when
    // the parent dies.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    m_process->start();
    if (!m_process->waitForStarted(kStartLimitMs)) {
        Log::error(QStringLiteral("Local cloud: devcloud did not start"), m_process->errorString());
        endChild();
        co_return Start::Failed;
    }
    // startAgain measures from here whether the child died quickly.
    m_childAge.start();
    // stop() can delete the process during a co_await; this pointer then turns null, where
    // m_process might already name another child.
    const QPointer<QProcess> process = m_process;
    QDeadlineTimer deadline(kStartLimitMs);
    while (!deadline.hasExpired()) {
        if (!process)
            co_return Start::Failed;
        if (process->state() == QProcess::NotRunning) {
            // It could not listen: something took the port meanwhile.
            const bool portTaken = co_await answers(port);
            endChild();
            co_return portTaken ? Start::PortTaken : Start::Died;
        }
        // Accepting a connection is not enough: without the proof, polling goes on until the
        // deadline.
        if (co_await answers(port)) {
            if (const auto session = co_await prove(port, m_key)) {
                if (!process)
                    co_return Start::Failed;
                Log::line(QStringLiteral("Local cloud: devcloud started on port ") + QString::number(port)
                          + QStringLiteral(", data in ") + m_setup.dataFile);
                use(port, *session);
                // Connected only after the proof. Ends before that are reported as Died or
                // PortTaken, and a connection made earlier would start devcloud a second time.
                connect(process, &QProcess::finished, this, [this](int exitCode) {
                    Async::startDetached(startAgain(exitCode), QStringLiteral("Local cloud"));
                });
                co_return Start::Running;
            }
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    }
    Log::line(QStringLiteral("Local cloud: devcloud did not answer on port ") + QString::number(port));
    endChild();
    co_return Start::Failed;
}

QCoro::Task<void> LocalCloud::startAgain(int exitCode)
{
    // Whatever takes the port now hears nothing from the app until a devcloud proves itself.
    LocalCloudAccess::guard(localOrigin(m_port));
    // An end after 4 seconds counts as quick; one after 12 seconds sets the count back to zero.
    if (diedTooOften(m_childAge.elapsed() < kQuickDeathMs)) {
        Log::line(QStringLiteral("Local cloud: devcloud stopped (exit code %1) again soon after its start; it is left "
                                 "stopped until Tamrivo starts again")
                      .arg(exitCode));
        emit restarted(false);
        co_return;
    }
    Log::line(QStringLiteral("Local cloud: devcloud stopped (exit code %1); starting it again").arg(exitCode));
    const QPointer<LocalCloud> self = this;
    // The search starts at the old port but may settle on a higher one; use then updates m_port,
    // which the message below reads.
    const bool ok = co_await findOrStart(m_port);
    if (!self)
        co_return;
    if (ok)
        Log::line(QStringLiteral("Local cloud: devcloud runs again on port ") + QString::number(m_port));
    emit restarted(ok);
}

// Updates the count as well as testing it, so it must be called exactly once per death. Quick
// deaths add up across startAgain and findOrStart; one longer run clears them.
bool LocalCloud::diedTooOften(bool quick)
{
    m_quickDeaths = quick ? m_quickDeaths + 1 : 0;
    return m_quickDeaths > kQuickDeathsTolerated;
}

QCoro::Task<bool> LocalCloud::proveAgain()
{
    const quint16 port = m_port;
    if (port == 0)
        co_return false;
    const QPointer<LocalCloud> self = this;
    const std::optional<QByteArray> session = co_await prove(port, m_key);
    // stop() or a restart may have changed the port during the wait, and a session for the former
    // port must not be put to use.
    if (!self || m_port != port)
        co_return false;
    if (!session) {
        LocalCloudAccess::guard(localOrigin(port));
        co_return false;
    }
    Log::line(QStringLiteral("Local cloud: the devcloud on port %1 proved itself again").arg(port));
    use(port, *session);
    co_return true;
}

// Blocks the calling thread, for up to 5 seconds after the request to end and 5 more after the
// kill. Does nothing without a child, so it can be called at any time.
void LocalCloud::endChild()
{
    if (!m_process)
        return;
    // An end asked for here is no stop to recover from.
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    delete m_process;
    m_process = nullptr;
}

// Also lets go of a devcloud that was only found, which itself keeps running.
void LocalCloud::stop()
{
    // Has to be read before endChild clears the pointer. A child still starting has guarded its
    // port while m_port is 0, and that must be released too.
    const bool ours = m_process != nullptr;
    endChild();
    if (ours || m_port != 0)
        LocalCloudAccess::release();
    // Makes proveAgain refuse from now on, and one already waiting discard its result.
    m_port = 0;
}
