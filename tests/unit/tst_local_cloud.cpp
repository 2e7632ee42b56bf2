// Working against the local stand-in cloud: its consent page reads the form as a browser
// sends it, and the reachability probe asks the stand-in rather than the internet.
#include "waits.h"

#include "await_task.h"
#include "cloud/cloud_config.h"
#include "cloud/cloud_http.h"
#include "cloud/firebase_auth.h"
#include "cloud_fixture.h"
#include "platform/internet_probe.h"
#include "test_env.h"
#include "test_main.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtTest>

namespace tst_local_cloud {

namespace {
// The PKCE verifier, 50 characters long, inside the 43 to 128 that the standard allows. Its hash
// goes out with the consent and the string itself with the code exchange, so both must use this
// one value.
const QString kVerifier = QStringLiteral("v").repeated(50);

// The S256 form of the verifier: the 32 bytes of its SHA-256 as 43 base64url characters, with no
// "=" at the end.
QString challenge()
{
    return QString::fromLatin1(QCryptographicHash::hash(kVerifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The consent form as a browser encodes it (application/x-www-form-urlencoded).
QByteArray consentForm(const QString &client, const QString &redirect, const QByteArray &typedName,
                       const QByteArray &typedEmail)
{
    return "client_id=" + QUrl::toPercentEncoding(client) + "&redirect_uri=" + QUrl::toPercentEncoding(redirect) + "&state=s&code_challenge="
        + challenge().toLatin1() + "&code_challenge_method=S256&name=" + typedName + "&email=" + typedEmail
        + "&decision=continue";
}
} // namespace

class TstLocalCloud : public QObject {
    Q_OBJECT
private slots:
    void consentFormKeepsWhatWasTyped_data();
    void consentFormKeepsWhatWasTyped();
    void probeAsksTheStandInWithoutACloudProject_data();
    void probeAsksTheStandInWithoutACloudProject();
};

void TstLocalCloud::consentFormKeepsWhatWasTyped_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::newRow("GET (the page's form)") << QByteArray("GET");
    QTest::newRow("POST") << QByteArray("POST");
}

// Goes the whole way of a sign-in: the approved form gives a code, the code gives tokens, and the
// tokens give the user whose name and email are compared.
void TstLocalCloud::consentFormKeepsWhatWasTyped()
{
    QFETCH(QByteArray, method);
    TestEnv env;
    CloudFixture fixture;
    // Nothing has to listen on this port: the redirect is read from the answer and not followed.
    const QString redirect = QStringLiteral("http://127.0.0.1:1");
    // "Ramesh Kumar" and "ramesh+shop@example.com" as typed: a space travels as "+", a "+" as "%2B".
    const QByteArray form = consentForm(fixture.cloud().oauthClientId(), redirect, "Ramesh+Kumar", "ramesh%2Bshop%40example.com");
    QUrl approve = fixture.cloud().baseUrl();
    approve.setPath(QStringLiteral("/o/oauth2/v2/auth/approve"));
    // The "+" and the "%2B" must both arrive as written, since they stand for different
    // characters; strict parsing does not repair the query.
    if (method == "GET")
        approve.setQuery(QString::fromLatin1(form), QUrl::StrictMode);
    QNetworkRequest request(approve);
    // Followed automatically, the redirect would lead to port 1 and the 302 with its code would be
    // lost to the checks below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = nullptr;
    if (method == "GET") {
        reply = CloudHttp::manager().get(request);
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
        reply = CloudHttp::manager().post(request, form);
    }
    QTRY_VERIFY(reply->isFinished());
    // Deletion waits for the event loop, so the status and header can still be read in the lines
    // that follow.
    reply->deleteLater();
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 302);
    const QUrl back = QUrl::fromEncoded(reply->rawHeader("Location"));
    const QString code = QUrlQuery(back).queryItemValue(QStringLiteral("code"));
    QVERIFY(!code.isEmpty());

    // The exchange repeats the redirect of the consent and adds the verifier behind its challenge;
    // OAuth ties the code to both.
    QUrlQuery exchange;
    exchange.addQueryItem(QStringLiteral("client_id"), fixture.cloud().oauthClientId());
    exchange.addQueryItem(QStringLiteral("client_secret"), fixture.cloud().oauthClientSecret());
    exchange.addQueryItem(QStringLiteral("code"), code);
    exchange.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    exchange.addQueryItem(QStringLiteral("redirect_uri"), redirect);
    exchange.addQueryItem(QStringLiteral("code_verifier"), kVerifier);
    const QJsonObject tokens =
        awaitTask(CloudHttp::sendJson(CloudRequest::form(CloudConfig::current().oauthTokenUrl, exchange)));
    const CloudUser user = awaitTask(FirebaseAuth::instance().signInWithGoogle(
        tokens.value(QLatin1String("id_token")).toString(), tokens.value(QLatin1String("access_token")).toString()));
    QCOMPARE(user.displayName, QStringLiteral("Ramesh Kumar"));
    QCOMPARE(user.email, QStringLiteral("ramesh+shop@example.com"));
}

void TstLocalCloud::probeAsksTheStandInWithoutACloudProject_data()
{
    QTest::addColumn<bool>("projectConfigured");
    QTest::newRow("no cloud project: devcloud answers") << false;
    QTest::newRow("a cloud project: the public endpoint") << true;
}

void TstLocalCloud::probeAsksTheStandInWithoutACloudProject()
{
    QFETCH(bool, projectConfigured);
    TestEnv env;
    DevCloud cloud;
    QVERIFY(cloud.start());
    // The port is known once the server has started, so the variable is set after start().
    qputenv("TAMRIVO_DEVCLOUD_PORT", QByteArray::number(cloud.port()));
    if (projectConfigured) {
        qputenv("TAMRIVO_PROJECT_ID", "shop-project");
        qputenv("TAMRIVO_API_KEY", "key");
    }
    const CloudConfig config = CloudConfig::load();
    // The settings are already in config. Clearing the variables before the first comparison keeps
    // a failed check, which returns at once, from leaving them to the next test.
    for (const char *name : {"TAMRIVO_DEVCLOUD_PORT", "TAMRIVO_PROJECT_ID", "TAMRIVO_API_KEY"})
        qunsetenv(name);
    // The devcloud port is set in both rows, so the second one shows that a configured project
    // wins over it.
    QCOMPARE(config.usesDevCloud, !projectConfigured);

    InternetProbe::setProbeUrl(config.reachabilityProbeUrl());
    if (projectConfigured) {
        // Compares the address without sending a request, so this row passes on a computer with no
        // internet.
        QCOMPARE(InternetProbe::probeUrl(), QUrl(QStringLiteral("https://connectivitycheck.gstatic.com/generate_204")));
    } else {
        QCOMPARE(InternetProbe::probeUrl().host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(InternetProbe::probeUrl().port(), int(cloud.port()));
        HttpsInternetProbe probe;
        QVERIFY(awaitTask(probe.hasInternet()));
    }
    InternetProbe::setProbeUrl(QUrl());
}

TAMRIVO_TEST_GUILESS_MAIN(TstLocalCloud)
} // namespace tst_local_cloud
#include "tst_local_cloud.moc"
