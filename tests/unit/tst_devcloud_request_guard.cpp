// devcloud reads the head of a request before its body: a request without the owner's key, or
// with a body larger than the service takes, is refused before its body is read, so another
// user cannot fill the local cloud's memory; the owner's requests on the same connection,
// one after another, are served as before.
#include "waits.h"

#include "cloud/local_cloud_key.h"
#include "other_user.h"
#include "devcloud.h"
#include "test_env.h"
#include "test_main.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtTest>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tst_devcloud_request_guard {

namespace {
const QByteArray kKey = QByteArray(32, 'k');
const QByteArray kCommitPath = "/v1/projects/devcloud/databases/(default)/documents:commit";

QByteArray sessionFor(DevCloud &cloud)
{
    const QByteArray nonce = LocalCloudKey::randomBytes(32).toBase64(LocalCloudKey::kBase64);
    const DevRequest challenge =
        DevRequest::of("POST", QLatin1String(LocalCloudKey::kSessionPath), {},
                       QJsonDocument(QJsonObject{{QStringLiteral("nonce"), QString::fromLatin1(nonce)}}).toJson());
    const QJsonObject answer = QJsonDocument::fromJson(cloud.handle(challenge).body).object();
    return LocalCloudKey::session(kKey, answer.value(QLatin1String("instance")).toString().toLatin1(), nonce);
}

// A request's head as a client sends it; the body follows separately.
QByteArray head(const QByteArray &method, const QByteArray &path, const QByteArray &session, const QByteArray &lengthHeader)
{
    QByteArray h = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    if (!session.isEmpty())
        h += LocalCloudKey::kSessionHeader + QByteArray(": ") + session + "\r\n";
    if (!lengthHeader.isEmpty())
        h += lengthHeader + "\r\n";
    return h + "\r\n";
}

// The status codes of the answers in what the server sent back.
QList<int> statuses(const QByteArray &answers)
{
    QList<int> out;
    for (qsizetype at = answers.indexOf("HTTP/1.1 "); at >= 0; at = answers.indexOf("HTTP/1.1 ", at + 1))
        out << answers.mid(at + 9, 3).toInt();
    return out;
}

qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// One connection to the cloud, which runs in this thread: its sockets move only in the event loop.
class Client {
public:
    explicit Client(quint16 port)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        QDeadlineTimer connecting(Waits::kLimitMs);
        while (socket.state() != QAbstractSocket::ConnectedState && !connecting.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Sends bytes, then bodyBytes of body (made as it goes) while the server takes them, until
    // the server has answered `answers` times in all or closed the connection; what came back.
    QByteArray send(const QByteArray &bytes, qint64 bodyBytes, int answers)
    {
        socket.write(bytes);
        const QByteArray chunk(1 << 20, 'x');
        qint64 left = bodyBytes;
        QDeadlineTimer deadline(Waits::kLimitMs * 4);
        // An answer ends the sending, as a client's would.
        while (!deadline.hasExpired() && statuses(received).size() < answers
               && socket.state() == QAbstractSocket::ConnectedState) {
            while (left > 0 && socket.bytesToWrite() < 4 * chunk.size()) {
                const qint64 n = qMin<qint64>(left, chunk.size());
                socket.write(chunk.constData(), n);
                left -= n;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            received += socket.readAll();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        if (socket.isOpen())
            received += socket.readAll();
        return received;
    }
    QTcpSocket socket;
    QByteArray received;
};

QByteArray exchange(quint16 port, const QByteArray &headBytes, qint64 bodyBytes, int answers)
{
    Client client(port);
    return client.send(headBytes, bodyBytes, answers);
}
} // namespace

class TstDevCloudRequestGuard : public QObject {
    Q_OBJECT
private slots:
    void aRequestIsRefusedFromItsHead_data();
    void aRequestIsRefusedFromItsHead();
    void aLargeBodyWithoutTheKeyIsNeverKept();
    void theOwnersRequestsOnOneConnectionAreServed();
    void theConsentPageAnswersOnlyItsOwnersBrowser();
};

void TstDevCloudRequestGuard::aRequestIsRefusedFromItsHead_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<QByteArray>("length");
    QTest::addColumn<int>("status");
    QTest::newRow("documents without the key") << QByteArray("POST") << kCommitPath << false << QByteArray("Content-Length: 2") << 401;
    QTest::newRow("storage without the key") << QByteArray("POST") << QByteArray("/v0/b/devcloud.appspot.com/o?name=users/u1/logo.jpg")
                                             << false << QByteArray("Content-Length: 2") << 401;
    QTest::newRow("documents over the limit") << QByteArray("POST") << kCommitPath << true << QByteArray("Content-Length: 20000000") << 413;
    QTest::newRow("picture over the limit") << QByteArray("POST") << QByteArray("/v0/b/devcloud.appspot.com/o?name=users/u1/logo.jpg")
                                            << true << QByteArray("Content-Length: 80000000") << 413;
    QTest::newRow("body of unknown length") << QByteArray("POST") << kCommitPath << true << QByteArray("Transfer-Encoding: chunked") << 411;
    QTest::newRow("challenge with a large body") << QByteArray("POST") << QByteArray(LocalCloudKey::kSessionPath) << false
                                                 << QByteArray("Content-Length: 1000000") << 413;
    QTest::newRow("consent page with a large body") << QByteArray("POST") << QByteArray("/o/oauth2/v2/auth/approve") << false
                                                    << QByteArray("Content-Length: 1000000") << 413;
    QTest::newRow("length not a number") << QByteArray("POST") << kCommitPath << true << QByteArray("Content-Length: lots") << 400;
}

void TstDevCloudRequestGuard::aRequestIsRefusedFromItsHead()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(bool, withKey);
    QFETCH(QByteArray, length);
    QFETCH(int, status);
    TestEnv env;
    DevCloud cloud;
    cloud.setAccessKey(kKey);
    QVERIFY(cloud.start());
    const QByteArray session = withKey ? sessionFor(cloud) : QByteArray();
    const qsizetype before = cloud.requests().size();
    // The head alone: the answer comes without the body ever being sent.
    const QByteArray answer = exchange(cloud.port(), head(method, path, session, length), 0, 1);
    QCOMPARE(statuses(answer), QList<int>{status});
    QVERIFY(answer.contains("Connection: close"));
    QCOMPARE(cloud.requests().size(), before); // nothing reached the services
}

void TstDevCloudRequestGuard::aLargeBodyWithoutTheKeyIsNeverKept()
{
    TestEnv env;
    DevCloud cloud;
    cloud.setAccessKey(kKey);
    QVERIFY(cloud.start());
    const qint64 before = residentBytes();
    const qint64 body = 200LL * 1024 * 1024;
    const QByteArray answer =
        exchange(cloud.port(), head("POST", kCommitPath, {}, "Content-Length: " + QByteArray::number(body)), body, 1);
    QCOMPARE(statuses(answer), QList<int>{401});
    QVERIFY(cloud.requests().isEmpty());
    // Nothing near the body's size was kept (the loose bound leaves room for the allocator).
    const qint64 grown = residentBytes() - before;
    QVERIFY2(grown < 64LL * 1024 * 1024, qPrintable(QString::number(grown)));
}

void TstDevCloudRequestGuard::theOwnersRequestsOnOneConnectionAreServed()
{
    TestEnv env;
    DevCloud cloud;
    cloud.setAccessKey(kKey);
    QVERIFY(cloud.start());
    const QByteArray session = sessionFor(cloud);
    const QByteArray commit = R"({"writes": []})";
    // Two of the owner's requests with bodies on one connection, then one without the key on
    // it: the head of each is found after the body before it.
    const QByteArray length = "Content-Length: " + QByteArray::number(commit.size());
    Client client(cloud.port());
    QCOMPARE(statuses(client.send(head("POST", kCommitPath, session, length) + commit, 0, 1)), QList<int>{200});
    QCOMPARE(statuses(client.send(head("POST", kCommitPath, session, length) + commit, 0, 2)), (QList<int>{200, 200}));
    QCOMPARE(statuses(client.send(head("POST", kCommitPath, {}, length) + commit, 0, 3)), (QList<int>{200, 200, 401}));
}

void TstDevCloudRequestGuard::theConsentPageAnswersOnlyItsOwnersBrowser()
{
    if (::geteuid() != 0)
        QSKIP("acting as another user needs root");
    TestEnv env;
    DevCloud cloud;
    cloud.setAccessKey(kKey);
    QVERIFY(cloud.start());
    DevRequest ask = DevRequest::of("POST", QLatin1String(LocalCloudKey::kConsentCodePath));
    ask.headers.append({LocalCloudKey::kSessionHeader, sessionFor(cloud)});
    const QByteArray code = QJsonDocument::fromJson(cloud.handle(ask).body).object().value(QLatin1String("code")).toString().toLatin1();
    QVERIFY(!code.isEmpty());
    // The address the owner's browser was given, as any user can read it from its command line.
    const QByteArray query = "client_id=devcloud-desktop-client&response_type=code&redirect_uri=http%3A%2F%2F127.0.0.1%3A8000"
                             "&state=s&code_challenge=" + QByteArray(43, 'c') + "&code_challenge_method=S256&"
        + LocalCloudKey::kConsentCodeItem + '=' + code;
    const QByteArray page = "GET /o/oauth2/v2/auth?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const QByteArray approve = "GET /o/oauth2/v2/auth/approve?" + query
        + "&name=Mallory&email=mallory%40example.com&decision=continue HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const quint16 port = cloud.port();

    // Another user opens the page and approves it: both refused.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::alarm(20);
        if (::setgroups(0, nullptr) != 0 || ::setgid(OtherUser::kUid) != 0 || ::setuid(OtherUser::kUid) != 0)
            ::_exit(10);
        ::_exit(OtherUser::httpStatus(port, page) == 403 && OtherUser::httpStatus(port, approve) == 403 ? 0 : 11);
    }
    // The cloud answers in this thread's event loop, which runs while the child is waited for.
    int status = -1;
    bool ended = false;
    QTRY_VERIFY(ended || (ended = ::waitpid(child, &status, WNOHANG) == child));
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0); // 11: served to the other user

    // The owner's browser still signs in with it.
    QCOMPARE(statuses(exchange(port, page, 0, 1)), QList<int>{200});
    QCOMPARE(statuses(exchange(port, approve, 0, 1)), QList<int>{302});
}

TAMRIVO_TEST_GUILESS_MAIN(TstDevCloudRequestGuard)
} // namespace tst_devcloud_request_guard
#include "tst_devcloud_request_guard.moc"
