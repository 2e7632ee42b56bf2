// A devcloud started with its owner's key serves only requests made with that key: every
// service refuses the others with 401, the consent page takes a one-time code instead, and the
// app trusts a cloud only once it has proved it holds the key.
#include "await_task.h"
#include "cloud/cloud_http.h"
#include "cloud/local_cloud.h"
#include "cloud/local_cloud_key.h"
#include "devcloud.h"
#include "test_env.h"
#include "test_main.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace tst_devcloud_access {

namespace {
const QByteArray kOwnersKey = QByteArray(32, 'k');
const QByteArray kOtherKey = QByteArray(32, 'o');
const QString kVerifier = QStringLiteral("w").repeated(50);

// A session header as the holder of key makes it for this cloud's run.
QByteArray sessionFor(DevCloud &cloud, const QByteArray &key)
{
    const QByteArray nonce = LocalCloudKey::randomBytes(32).toBase64(LocalCloudKey::kBase64);
    const DevRequest challenge =
        DevRequest::of("POST", QLatin1String(LocalCloudKey::kSessionPath), {},
                       QJsonDocument(QJsonObject{{QStringLiteral("nonce"), QString::fromLatin1(nonce)}}).toJson());
    const QJsonObject answer = QJsonDocument::fromJson(cloud.handle(challenge).body).object();
    return LocalCloudKey::session(key, answer.value(QLatin1String("instance")).toString().toLatin1(), nonce);
}

DevRequest withSession(DevRequest r, const QByteArray &session)
{
    r.headers.append({LocalCloudKey::kSessionHeader, session});
    return r;
}

QString consentQuery(const QString &code)
{
    const QString challenge = QString::fromLatin1(QCryptographicHash::hash(kVerifier.toLatin1(), QCryptographicHash::Sha256)
                                                      .toBase64(LocalCloudKey::kBase64));
    QString q = QStringLiteral("client_id=devcloud-desktop-client&response_type=code&redirect_uri=http%3A%2F%2F127.0.0.1%3A8000"
                               "&state=s&code_challenge=")
        + challenge + QStringLiteral("&code_challenge_method=S256");
    if (!code.isEmpty())
        q += QStringLiteral("&devcloud_code=") + code;
    return q;
}
} // namespace

class TstDevCloudAccess : public QObject {
    Q_OBJECT
private slots:
    void everyServiceRefusesWithoutTheKey_data();
    void everyServiceRefusesWithoutTheKey();
    void consentCodeWorksOnce();
    void onlyTheKeysHolderProvesItself();
};

void TstDevCloudAccess::everyServiceRefusesWithoutTheKey_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("contentType");
    // The consent page answers the browser by its one-time code, not by a session.
    QTest::addColumn<bool>("servedWithSession");
    const QByteArray json = "application/json";
    const QByteArray form = "application/x-www-form-urlencoded";
    QTest::newRow("Google token") << QByteArray("POST") << QStringLiteral("/token") << QStringLiteral("") << form << true;
    QTest::newRow("accounts: signInWithIdp") << QByteArray("POST")
                                             << QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp")
                                             << QStringLiteral("key=devcloud-key") << json << true;
    QTest::newRow("accounts: lookup") << QByteArray("POST") << QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:lookup")
                                      << QStringLiteral("key=devcloud-key") << json << true;
    QTest::newRow("token refresh") << QByteArray("POST") << QStringLiteral("/securetoken.googleapis.com/v1/token")
                                   << QStringLiteral("key=devcloud-key") << form << true;
    QTest::newRow("documents: list") << QByteArray("GET")
                                     << QStringLiteral("/v1/projects/devcloud/databases/(default)/documents/users/u1/invoices") << QStringLiteral("")
                                     << json << true;
    QTest::newRow("documents: commit") << QByteArray("POST")
                                       << QStringLiteral("/v1/projects/devcloud/databases/(default)/documents:commit") << QStringLiteral("") << json
                                       << true;
    QTest::newRow("storage: download") << QByteArray("GET") << QStringLiteral("/v0/b/devcloud.appspot.com/o/users/u1/logo.jpg")
                                       << QStringLiteral("alt=media") << json << true;
    QTest::newRow("storage: upload") << QByteArray("POST") << QStringLiteral("/v0/b/devcloud.appspot.com/o")
                                     << QStringLiteral("name=users/u1/logo.jpg") << QByteArray("image/jpeg") << true;
    QTest::newRow("consent page") << QByteArray("GET") << QStringLiteral("/o/oauth2/v2/auth") << consentQuery({}) << json << false;
    QTest::newRow("consent answer") << QByteArray("GET") << QStringLiteral("/o/oauth2/v2/auth/approve")
                                    << consentQuery({}) + QStringLiteral("&email=a%40b.in&decision=continue") << json
                                    << false;
    QTest::newRow("consent code") << QByteArray("POST") << QString::fromLatin1(LocalCloudKey::kConsentCodePath) << QStringLiteral("") << json << true;
}

void TstDevCloudAccess::everyServiceRefusesWithoutTheKey()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QByteArray, contentType);
    QFETCH(bool, servedWithSession);
    TestEnv env;
    DevCloud cloud;
    cloud.setAccessKey(kOwnersKey);
    QVERIFY(cloud.start());
    const DevRequest plain = DevRequest::of(method, path, query, "{}", contentType);

    QCOMPARE(cloud.handle(plain).status, 401);
    // A session made with another user's key is no session.
    QCOMPARE(cloud.handle(withSession(plain, sessionFor(cloud, kOtherKey))).status, 401);
    // Nor is one made for an earlier run of the cloud.
    DevCloud earlier;
    earlier.setAccessKey(kOwnersKey);
    QVERIFY(earlier.start());
    QCOMPARE(cloud.handle(withSession(plain, sessionFor(earlier, kOwnersKey))).status, 401);
    // The owner's session reaches the service, which answers as it does.
    if (servedWithSession)
        QVERIFY(cloud.handle(withSession(plain, sessionFor(cloud, kOwnersKey))).status != 401);
}

void TstDevCloudAccess::consentCodeWorksOnce()
{
    TestEnv env;
    DevCloud cloud;
    cloud.setAccessKey(kOwnersKey);
    QVERIFY(cloud.start());
    const QByteArray session = sessionFor(cloud, kOwnersKey);
    const DevResponse issued = cloud.handle(withSession(DevRequest::of("POST", QLatin1String(LocalCloudKey::kConsentCodePath)), session));
    QCOMPARE(issued.status, 200);
    const QString code = QJsonDocument::fromJson(issued.body).object().value(QLatin1String("code")).toString();
    QVERIFY(!code.isEmpty());

    // The browser: the page, with the code kept in its form, then the answer.
    const DevResponse page = cloud.handle(DevRequest::of("GET", QStringLiteral("/o/oauth2/v2/auth"), consentQuery(code)));
    QCOMPARE(page.status, 200);
    QVERIFY(page.body.contains("name=\"devcloud_code\" value=\"" + code.toLatin1() + '"'));
    const QString answer = consentQuery(code) + QStringLiteral("&name=Asha&email=asha%40example.com&decision=continue");
    const DevResponse approved = cloud.handle(DevRequest::of("GET", QStringLiteral("/o/oauth2/v2/auth/approve"), answer));
    QCOMPARE(approved.status, 302);
    QVERIFY(approved.headers.first().second.contains("code="));

    // Used once: neither the answer nor the page takes it again.
    QCOMPARE(cloud.handle(DevRequest::of("GET", QStringLiteral("/o/oauth2/v2/auth/approve"), answer)).status, 401);
    QCOMPARE(cloud.handle(DevRequest::of("GET", QStringLiteral("/o/oauth2/v2/auth"), consentQuery(code))).status, 401);
    // A code not used within its minutes is gone too.
    const DevResponse later = cloud.handle(withSession(DevRequest::of("POST", QLatin1String(LocalCloudKey::kConsentCodePath)), session));
    const QString unused = QJsonDocument::fromJson(later.body).object().value(QLatin1String("code")).toString();
    QCOMPARE(cloud.handle(DevRequest::of("GET", QStringLiteral("/o/oauth2/v2/auth"), consentQuery(unused))).status, 200);
    cloud.advanceClock(5 * 60 * 1000 + 1000);
    QCOMPARE(cloud.handle(DevRequest::of("GET", QStringLiteral("/o/oauth2/v2/auth"), consentQuery(unused))).status, 401);
    // A made-up code is no code.
    QCOMPARE(cloud.handle(DevRequest::of("GET", QStringLiteral("/o/oauth2/v2/auth"), consentQuery(QStringLiteral("guess")))).status,
             401);
}

void TstDevCloudAccess::onlyTheKeysHolderProvesItself()
{
    TestEnv env;
    DevCloud owners;
    owners.setAccessKey(kOwnersKey);
    QVERIFY(owners.start());
    const auto session = awaitTask(LocalCloud::prove(owners.port(), kOwnersKey));
    QVERIFY(session);
    // The session proved reaches the documents.
    DevRequest list = DevRequest::of("GET", QStringLiteral("/v1/projects/devcloud/databases/(default)/documents/users/u1/invoices"));
    QVERIFY(owners.handle(withSession(list, *session)).status != 401);

    // Asked for another key's proof, the owner's cloud cannot give it.
    QVERIFY(!awaitTask(LocalCloud::prove(owners.port(), kOtherKey)));
    // Another user's devcloud, and a devcloud without a key, prove nothing either.
    DevCloud others;
    others.setAccessKey(kOtherKey);
    QVERIFY(others.start());
    QVERIFY(!awaitTask(LocalCloud::prove(others.port(), kOwnersKey)));
    DevCloud open;
    QVERIFY(open.start());
    QVERIFY(!awaitTask(LocalCloud::prove(open.port(), kOwnersKey)));
}

TAMRIVO_TEST_GUILESS_MAIN(TstDevCloudAccess)
} // namespace tst_devcloud_access
#include "tst_devcloud_access.moc"
