// With no cloud project the app brings its own local cloud: the start-up step starts the
// devcloud built beside it with the user's key, keeps its accounts in the app-data folder (the
// user's alone), ends it with the app and starts it again when it stops; anything else on its
// port, or another user, gets nothing of the account.
#include "waits.h"

#include "await_task.h"
#include "cloud/cloud_config.h"
#include "cloud/firebase_auth.h"
#include "cloud/google_sign_in.h"
#include "cloud_fixture.h"
#include "cloud/local_cloud_key.h"
#include "log_capture.h"
#include "other_user.h"
#include "platform/app_paths.h"
#include "platform/private_files.h"
#include "platform/secret_store.h"
#include "cloud/local_cloud.h"
#include "screens/start/startup.h"
#include "scripted_browser.h"
#include "test_env.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tst_local_cloud_start {

namespace {
// The cloud settings a start with no cloud project reads, devcloud on the given port.
void noCloudProject(quint16 port)
{
    qputenv("TAMRIVO_DEVCLOUD_PORT", QByteArray::number(port));
    CloudConfig config = CloudConfig::load();
    config.oauthRedirectPort = CloudFixture::freePort();
    CloudConfig::setCurrent(config);
    SecretStore::useInMemory();
    FirebaseAuth::instance().resetForTests();
}

// The start-up's cloud step, as the app runs it; the local cloud it made, if any.
LocalCloud *runCloudStep()
{
    StartupHolders holders;
    awaitTask(Startup::standardSteps(&holders).initializeCloud());
    const auto made = QCoreApplication::instance()->findChildren<LocalCloud *>(Qt::FindDirectChildrenOnly);
    return made.isEmpty() ? nullptr : made.last();
}

// A person signing in through the browser; the cloud's uid for them.
QString signInAs(const QString &email)
{
    const CloudConfig &c = CloudConfig::current();
    GoogleSignInSettings s;
    s.clientId = c.oauthClientId;
    s.clientSecret = c.oauthClientSecret;
    s.redirectPort = c.oauthRedirectPort;
    s.waitMs = Waits::kLimitMs;
    s.authorizeUrl = c.oauthAuthorizeUrl;
    s.tokenUrl = c.oauthTokenUrl;
    ScriptedBrowser::install()->email = email;
    GoogleSignIn google(s);
    const auto credentials = awaitTask(google.signIn());
    if (!credentials)
        return {};
    return awaitTask(FirebaseAuth::instance().signInWithGoogle(credentials->idToken, credentials->accessToken)).uid;
}

bool processGone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

int modeOf(const QString &path)
{
    return int(QFileInfo(path).permissions() & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                                | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
}
constexpr int kOwnerOnlyFile = int(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
constexpr int kOwnerOnlyFolder = kOwnerOnlyFile | int(QFileDevice::ExeOwner);

// A program of another user on the port: it takes every connection, keeps what it is sent and
// answers anything with an empty JSON object.
class RecordingListener : public QObject {
public:
    bool listen(quint16 port)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    received += socket->readAll();
                    if (received.contains("\r\n\r\n"))
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
                });
            }
        });
        return m_server.listen(QHostAddress::LocalHost, port);
    }
    QByteArray received;

private:
    QTcpServer m_server;
};

QByteArray plainRequest(const char *method, const char *path)
{
    return QByteArray(method) + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        + "Content-Length: 2\r\nConnection: close\r\n\r\n{}";
}
// devcloud started by hand, as the README shows, with the user's key.
class HandStarted {
public:
    explicit HandStarted(quint16 port, const QString &keyFile = LocalCloud::defaultKeyFile())
    {
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(LocalCloud::programBesideApp(), {QStringLiteral("--port"), QString::number(port), QStringLiteral("--data"),
                                                       LocalCloud::defaultDataFile(), QStringLiteral("--key-file"), keyFile});
    }
    ~HandStarted() { stop(); }
    void stop()
    {
        process.kill();
        process.waitForFinished(Waits::kLimitMs);
    }
    QProcess process;
};

const char *const kSignInPath = "/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp?key=devcloud-key";
const char *const kDocumentsPath = "/v1/projects/devcloud/databases/(default)/documents/users";
} // namespace

class TstLocalCloudStart : public QObject {
    Q_OBJECT
private slots:
    void startsDevcloudKeepsAccountsAndEndsIt();
    void aDevcloudProvingTheKeyIsUsedAsItIs();
    void anotherProgramOnThePortGetsNothing_data();
    void anotherProgramOnThePortGetsNothing();
    void aKilledDevcloudIsStartedAgain();
    void aDevcloudThatStopsDuringItsStartIsStartedAgain();
    void aHandStartedDevcloudStartedAgainIsProvedAgain_data();
    void aHandStartedDevcloudStartedAgainIsProvedAgain();
    void devcloudEndsWhenTheAppsPipeCloses();
    void anotherUserGetsNothing();
    void cleanup() { qunsetenv("TAMRIVO_DEVCLOUD_PORT"); }
};

void TstLocalCloudStart::startsDevcloudKeepsAccountsAndEndsIt()
{
    TestEnv env;
    const quint16 port = CloudFixture::freePort();
    noCloudProject(port);
    QVERIFY(CloudConfig::current().usesDevCloud);
    // As the app's start does before its steps.
    PrivateFiles::narrowAppFolders();
    QVERIFY(!awaitTask(LocalCloud::answers(port)));

    QString firstUid;
    for (int start = 0; start < 2; ++start) {
        LocalCloud *local = runCloudStep();
        QVERIFY(local);
        QVERIFY2(local->startedHere(), "the devcloud built beside the app runs as the app's child");
        QVERIFY(awaitTask(LocalCloud::answers(port)));
        const QString uid = signInAs(QStringLiteral("ramesh@example.com"));
        QVERIFY(!uid.isEmpty());
        if (start == 0)
            firstUid = uid;
        else
            QCOMPARE(uid, firstUid); // the account made in the first run signs in again
        const qint64 pid = local->processId();
        // The app ends: so does its child.
        delete local;
        QVERIFY(processGone(pid));
        QVERIFY(!awaitTask(LocalCloud::answers(port)));
        FirebaseAuth::instance().resetForTests();
    }
    // The store (every document, the live sessions) and the key are the user's alone.
    QVERIFY(QFileInfo(LocalCloud::defaultDataFile()).isFile());
    QCOMPARE(modeOf(LocalCloud::defaultDataFile()), kOwnerOnlyFile);
    QCOMPARE(modeOf(LocalCloud::defaultKeyFile()), kOwnerOnlyFile);
    QCOMPARE(QFileInfo(LocalCloud::defaultKeyFile()).size(), LocalCloudKey::kBytes);
    QCOMPARE(modeOf(AppPaths::applicationSupport()), kOwnerOnlyFolder);
}

void TstLocalCloudStart::aDevcloudProvingTheKeyIsUsedAsItIs()
{
    TestEnv env;
    // Started by hand with the user's key (the README's devcloud for development).
    QString error;
    const auto key = LocalCloudKey::readOrMake(LocalCloud::defaultKeyFile(), &error);
    QVERIFY2(key, qPrintable(error));
    DevCloud running;
    running.setAccessKey(*key);
    QVERIFY(running.start());
    noCloudProject(running.port());
    LocalCloud *local = runCloudStep();
    QVERIFY(local);
    QVERIFY(!local->startedHere());
    QCOMPARE(local->port(), running.port());
    QVERIFY(!signInAs(QStringLiteral("asha@example.com")).isEmpty());
    bool signedInThere = false;
    for (const DevRequest &r : running.requests())
        signedInThere |= r.path.endsWith(QLatin1String("accounts:signInWithIdp"));
    QVERIFY(signedInThere);
    delete local;
    QVERIFY(awaitTask(LocalCloud::answers(running.port())));
}

void TstLocalCloudStart::anotherProgramOnThePortGetsNothing_data()
{
    QTest::addColumn<bool>("anotherUsersDevcloud");
    QTest::newRow("a listener that answers anything") << false;
    QTest::newRow("another user's devcloud") << true;
}

void TstLocalCloudStart::anotherProgramOnThePortGetsNothing()
{
    QFETCH(bool, anotherUsersDevcloud);
    TestEnv env;
    const quint16 port = CloudFixture::freePort();
    noCloudProject(port);
    // Yesterday: signed in through the app's own local cloud on the port; the sign-in is kept.
    {
        std::unique_ptr<LocalCloud> yesterday(runCloudStep());
        QVERIFY(yesterday && yesterday->port() == port);
        QVERIFY(!signInAs(QStringLiteral("ramesh@example.com")).isEmpty());
    }
    const QString keptSession =
        static_cast<MemorySecretStore &>(SecretStore::instance()).contents().value(FirebaseAuth::refreshTokenKey());
    QVERIFY(!keptSession.isEmpty());
    const QString uid = FirebaseAuth::instance().uid();
    FirebaseAuth::instance().resetForTests();

    // Today another user's program took the port first.
    RecordingListener listener;
    DevCloud othersCloud;
    othersCloud.setAccessKey(QByteArray(LocalCloudKey::kBytes, 'x'));
    QVERIFY(anotherUsersDevcloud ? othersCloud.start(port) : listener.listen(port));
    LogCapture log;
    std::unique_ptr<LocalCloud> today(runCloudStep());
    QVERIFY(today);
    QVERIFY(today->startedHere());
    QVERIFY(today->port() != port);
    QVERIFY2(LogCapture::lines().contains(QStringLiteral("Port %1 is used by another program; Tamrivo's local cloud now uses port %2")
                                              .arg(port)
                                              .arg(today->port())),
             qPrintable(LogCapture::lines().join(QLatin1Char('\n'))));

    // The kept sign-in comes back and works, against the app's own cloud.
    awaitTask(FirebaseAuth::instance().restore());
    QCOMPARE(FirebaseAuth::instance().uid(), uid);
    QVERIFY(!awaitTask(FirebaseAuth::instance().idToken(true)).isEmpty());
    QVERIFY(FirebaseAuth::instance().lastSessionEndReason().isEmpty());
    QCOMPARE(static_cast<MemorySecretStore &>(SecretStore::instance()).contents().value(FirebaseAuth::refreshTokenKey()),
             keptSession);

    // The program on the port heard the challenge and nothing else: no token, no session.
    if (anotherUsersDevcloud) {
        QVERIFY(!othersCloud.requests().isEmpty());
        for (const DevRequest &r : othersCloud.requests()) {
            QCOMPARE(r.path, QString::fromLatin1(LocalCloudKey::kSessionPath));
            QVERIFY(r.bearerToken.isEmpty());
            QVERIFY(r.header(LocalCloudKey::kSessionHeader).isEmpty());
        }
    } else {
        QVERIFY(listener.received.contains(LocalCloudKey::kSessionPath));
        QVERIFY(!listener.received.contains("Authorization"));
        QVERIFY(!listener.received.contains(LocalCloudKey::kSessionHeader));
        QVERIFY(!listener.received.contains("AMf-"));
        QCOMPARE(listener.received.count("HTTP/1.1"), 1);
    }
}

void TstLocalCloudStart::aKilledDevcloudIsStartedAgain()
{
    TestEnv env;
    noCloudProject(CloudFixture::freePort());
    LogCapture log;
    std::unique_ptr<LocalCloud> local(runCloudStep());
    QVERIFY(local && local->startedHere());
    QVERIFY(!signInAs(QStringLiteral("sunita@example.com")).isEmpty());
    const qint64 pid = local->processId();

    QSignalSpy restarted(local.get(), &LocalCloud::restarted);
    QVERIFY(::kill(pid_t(pid), SIGKILL) == 0);
    QVERIFY(restarted.wait(Waits::kLimitMs));
    QCOMPARE(restarted.first().first().toBool(), true);
    QVERIFY(local->startedHere());
    QVERIFY(local->processId() != pid);
    QVERIFY(LogCapture::has(QStringLiteral("Local cloud: devcloud stopped (exit code")));
    QVERIFY(LogCapture::has(QStringLiteral("Local cloud: devcloud runs again on port ")));
    // The same store: the signed-in user goes on.
    QVERIFY(!awaitTask(FirebaseAuth::instance().idToken(true)).isEmpty());
}

void TstLocalCloudStart::aDevcloudThatStopsDuringItsStartIsStartedAgain()
{
    TestEnv env;
    const quint16 port = CloudFixture::freePort();
    noCloudProject(port);
    // Its first run listens and ends before it has proved the key; the runs after it serve.
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("devcloud"));
    QFile script(program);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexec 3<&0\nif [ ! -e \"$0.ran\" ]; then : > \"$0.ran\"\n  \"" + QFile::encodeName(LocalCloud::programBesideApp())
                 + "\" \"$@\" --key-file \"$0.otherkey\" <&3 &\n  sleep 1; kill $!; exit 1\nfi\nexec \""
                 + QFile::encodeName(LocalCloud::programBesideApp()) + "\" \"$@\"\n");
    script.close();
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    LogCapture log;
    LocalCloud local;
    QVERIFY(awaitTask(local.ensureRunning(port, {program, {}, {}})));
    QVERIFY(QFileInfo::exists(program + QStringLiteral(".ran")));
    QVERIFY(LogCapture::has(QStringLiteral("Local cloud: devcloud stopped during its start; starting it again")));
    QVERIFY(local.startedHere());
    QCOMPARE(local.port(), port);
    QVERIFY(!signInAs(QStringLiteral("sunita@example.com")).isEmpty());
}

void TstLocalCloudStart::aHandStartedDevcloudStartedAgainIsProvedAgain_data()
{
    QTest::addColumn<bool>("ownersKey");
    QTest::newRow("started again with the user's key") << true;
    QTest::newRow("another user's devcloud took the port") << false;
}

void TstLocalCloudStart::aHandStartedDevcloudStartedAgainIsProvedAgain()
{
    QFETCH(bool, ownersKey);
    TestEnv env;
    const quint16 port = CloudFixture::freePort();
    QString error;
    QVERIFY2(LocalCloudKey::readOrMake(LocalCloud::defaultKeyFile(), &error), qPrintable(error));
    auto running = std::make_unique<HandStarted>(port);
    QTRY_VERIFY(awaitTask(LocalCloud::answers(port)));
    noCloudProject(port);
    std::unique_ptr<LocalCloud> local(runCloudStep());
    QVERIFY(local && !local->startedHere());
    QVERIFY(!signInAs(QStringLiteral("asha@example.com")).isEmpty());

    // Stopped, and started again: a new run, whose sessions are its own.
    running.reset();
    QVERIFY(!awaitTask(FirebaseAuth::instance().cloudAnswers()));
    QTemporaryDir others;
    running = std::make_unique<HandStarted>(port, ownersKey ? LocalCloud::defaultKeyFile() : others.filePath(QStringLiteral("key")));
    QTRY_VERIFY(awaitTask(LocalCloud::answers(port)));

    // The next call is proved again and goes through; the cloud counts as answering only then
    // (the home screen says "Back online" on it). Another user's devcloud is sent nothing.
    QCOMPARE(awaitTask(FirebaseAuth::instance().cloudAnswers()), ownersKey);
    if (ownersKey)
        QVERIFY(!awaitTask(FirebaseAuth::instance().idToken(true)).isEmpty());
}

void TstLocalCloudStart::devcloudEndsWhenTheAppsPipeCloses()
{
    TestEnv env;
    // What a killed app leaves on every system: the pipe it held closes.
    QProcess devcloud;
    devcloud.start(LocalCloud::programBesideApp(),
                   {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--key-file"), LocalCloud::defaultKeyFile(),
                    QStringLiteral("--end-with-parent")});
    QVERIFY(devcloud.waitForStarted(Waits::kLimitMs));
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += devcloud.readAllStandardOutput()).contains("listening"), Waits::kLimitMs);
    QCOMPARE(devcloud.state(), QProcess::Running);
    devcloud.closeWriteChannel();
    QVERIFY(devcloud.waitForFinished(Waits::kLimitMs));
    QCOMPARE(devcloud.exitStatus(), QProcess::NormalExit);
    QCOMPARE(devcloud.exitCode(), 0);
}

void TstLocalCloudStart::anotherUserGetsNothing()
{
    TestEnv env;
    noCloudProject(CloudFixture::freePort());
    std::unique_ptr<LocalCloud> local(runCloudStep());
    QVERIFY(local && local->startedHere());
    QVERIFY(!signInAs(QStringLiteral("owner@example.com")).isEmpty());
    const quint16 port = local->port();

    if (::geteuid() != 0) {
        // No second user to be: a program holding another key is refused alike.
        const auto stranger = awaitTask(LocalCloud::prove(port, QByteArray(LocalCloudKey::kBytes, 's')));
        QVERIFY(!stranger);
        QCOMPARE(OtherUser::httpStatus(port, plainRequest("POST", kSignInPath)), 401);
        return;
    }
    // The second user of the shop PC, as "nobody": the key and the store cannot be read, and
    // every service refuses a request without the key.
    const passwd *nobody = ::getpwnam("nobody");
    QVERIFY(nobody);
    const uid_t nobodyUid = nobody->pw_uid;
    const gid_t nobodyGid = nobody->pw_gid;
    const QByteArray keyFile = QFile::encodeName(LocalCloud::defaultKeyFile());
    const QByteArray store = QFile::encodeName(LocalCloud::defaultDataFile());
    const QByteArray signIn = plainRequest("POST", kSignInPath);
    const QByteArray documents = plainRequest("GET", kDocumentsPath);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::alarm(20);
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobodyGid) != 0 || ::setuid(nobodyUid) != 0)
            ::_exit(10);
        if (::open(keyFile.constData(), O_RDONLY) >= 0 || errno != EACCES)
            ::_exit(11);
        if (::open(store.constData(), O_RDONLY) >= 0 || errno != EACCES)
            ::_exit(12);
        if (OtherUser::httpStatus(port, signIn) != 401)
            ::_exit(13);
        if (OtherUser::httpStatus(port, documents) != 401)
            ::_exit(14);
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    // 11/12: a file was readable; 13/14: a service answered without the key.
    QCOMPARE(WEXITSTATUS(status), 0);
}

TAMRIVO_TEST_GUILESS_MAIN(TstLocalCloudStart)
} // namespace tst_local_cloud_start
#include "tst_local_cloud_start.moc"
