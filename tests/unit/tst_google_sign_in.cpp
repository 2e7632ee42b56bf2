#include "waits.h"

#include "cloud/cloud_config.h"
#include "cloud/google_sign_in.h"
#include "await_task.h"
#include "cloud_fixture.h"
#include "scripted_browser.h"
#include "test_env.h"
#include "platform/app_error.h"

#include <QCoro/QCoroTask>
#include <QTcpServer>
#include <QNetworkReply>
#include <QSignalSpy>
#include "cloud/cloud_http.h"
#include "test_main.h"
#include <QUrlQuery>
#include <QtTest>

namespace tst_google_sign_in {

namespace {
// Copies the sign-in part of a cloud config. The tests read the port from the same config when
// they check the redirect address or occupy the port themselves.
GoogleSignInSettings settingsFor(const CloudConfig &c)
{
    GoogleSignInSettings s;
    s.clientId = c.oauthClientId;
    s.clientSecret = c.oauthClientSecret;
    s.redirectPort = c.oauthRedirectPort;
    s.waitMs = c.signInWaitMs;
    s.authorizeUrl = c.oauthAuthorizeUrl;
    s.tokenUrl = c.oauthTokenUrl;
    return s;
}

// Sends one request to the loopback server and returns the HTTP status of its answer.
int statusOf(const QByteArray &method, const QUrl &url)
{
    QNetworkReply *reply = CloudHttp::manager().sendCustomRequest(QNetworkRequest(url), method);
    // Set up before the event loop runs again, so the finished signal cannot be missed; wait()
    // then runs that loop.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // -1 is no HTTP status, so a timeout fails whichever comparison the caller makes.
    if (!finished.wait(5000))
        return -1;
    // Deletion waits for a later turn of the event loop, so the reply can still be read on the
    // next line.
    reply->deleteLater();
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}
} // namespace

class TstGoogleSignIn : public QObject {
    Q_OBJECT
private slots:
    void approvedSignInGivesCredentials();
    void noCredentials_data();
    void noCredentials();
    void busyPortIsAClearError();
    void onlyTheExpectedCallbackIsTaken();
};

void TstGoogleSignIn::approvedSignInGivesCredentials()
{
    TestEnv env;
    CloudFixture fixture;
    auto *browser = ScriptedBrowser::install();
    GoogleSignIn signIn(settingsFor(CloudConfig::current()));

    QStringList states;
    // Two rounds with the same object show that it can be used again, and give two state values to
    // compare.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto creds = awaitTask(signIn.signIn());
        QVERIFY(creds.has_value());
        QVERIFY(!creds->accessToken.isEmpty());
        QVERIFY(!creds->idToken.isEmpty());
        // The browser may still be reading its answer when the credentials are ready, so this
        // polls instead of checking once.
        QTRY_VERIFY(browser->finished);
        QCOMPARE(creds->scopes, (QStringList{QStringLiteral("openid"), QStringLiteral("email"), QStringLiteral("profile")}));
        QCOMPARE(browser->loopbackStatus, 200);

        const QUrlQuery q(browser->opened.last());
        QCOMPARE(q.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
                 QStringLiteral("http://127.0.0.1:%1").arg(CloudConfig::current().oauthRedirectPort));
        QCOMPARE(q.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded), QStringLiteral("email profile openid"));
        QCOMPARE(q.queryItemValue(QStringLiteral("access_type")), QStringLiteral("offline"));
        QCOMPARE(q.queryItemValue(QStringLiteral("prompt")), QStringLiteral("consent"));
        QCOMPARE(q.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
        // The address passes through the browser, so the client secret must not be in it; it is
        // looked for in the token request's body below.
        QVERIFY(!q.hasQueryItem(QStringLiteral("client_secret")));
        states << q.queryItemValue(QStringLiteral("state"));
    }
    QVERIFY(!states[0].isEmpty());
    QVERIFY2(states[0] != states[1], "every attempt needs a fresh state");

    // The code travelled in a form body, never in the URL, with the PKCE verifier.
    bool sawTokenRequest = false;
    for (const DevRequest &r : fixture.cloud().requests()) {
        if (r.path != QLatin1String("/token"))
            continue;
        sawTokenRequest = true;
        QVERIFY(r.query.isEmpty());
        QVERIFY(r.contentType.startsWith("application/x-www-form-urlencoded"));
        QVERIFY(r.body.contains("code_verifier="));
        QVERIFY(r.body.contains("client_secret="));
    }
    QVERIFY(sawTokenRequest);

    // Signing out must also forget the credentials held by the object.
    signIn.signOut();
    QVERIFY(!signIn.credentials().has_value());
}

void TstGoogleSignIn::noCredentials_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("loopbackStatus");
    QTest::newRow("cancelled in the browser") << int(ScriptedBrowser::Action::Cancel) << 200;
    // A closed browser never calls back, so there is no answer to record and the status stays 0.
    QTest::newRow("browser closed") << int(ScriptedBrowser::Action::Close) << 0;
    QTest::newRow("forged state") << int(ScriptedBrowser::Action::WrongState) << 400;
}

void TstGoogleSignIn::noCredentials()
{
    QFETCH(int, action);
    QFETCH(int, loopbackStatus);
    TestEnv env;
    // Only the closed browser needs the sign-in to give up waiting.
    const bool closed = ScriptedBrowser::Action(action) == ScriptedBrowser::Action::Close;
    CloudFixture fixture(closed ? 1200 : Waits::kLimitMs);
    auto *browser = ScriptedBrowser::install(ScriptedBrowser::Action(action));
    GoogleSignIn signIn(settingsFor(CloudConfig::current()));

    const auto creds = awaitTask(signIn.signIn());
    QVERIFY(!creds.has_value());
    QTRY_VERIFY(browser->finished);
    QCOMPARE(browser->loopbackStatus, loopbackStatus);
    // The loopback port is free again for the next attempt.
    QTcpServer again;
    QVERIFY(again.listen(QHostAddress::LocalHost, CloudConfig::current().oauthRedirectPort));
}

void TstGoogleSignIn::busyPortIsAClearError()
{
    TestEnv env;
    CloudFixture fixture;
    ScriptedBrowser::install();
    QTcpServer squatter;
    // Takes the port first, so the sign-in cannot listen on it.
    QVERIFY(squatter.listen(QHostAddress::LocalHost, CloudConfig::current().oauthRedirectPort));
    GoogleSignIn signIn(settingsFor(CloudConfig::current()));
    try {
        awaitTask(signIn.signIn());
        // Reached only when no exception was thrown; going on quietly would be as wrong as a
        // different error.
        QFAIL("sign-in went on with a busy port");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains(QLatin1String("another program is using it")), qPrintable(e.message()));
    }
}

void TstGoogleSignIn::onlyTheExpectedCallbackIsTaken()
{
    TestEnv env;
    CloudFixture fixture(8000);
    // With this action the browser notes the address but does not call back, which leaves the
    // sign-in waiting while the test sends its own requests.
    auto *browser = ScriptedBrowser::install(ScriptedBrowser::Action::Close);
    GoogleSignIn signIn(settingsFor(CloudConfig::current()));
    const quint16 port = CloudConfig::current().oauthRedirectPort;

    // Started but not awaited yet, so that requests can be sent while it is waiting.
    auto task = signIn.signIn();
    QTRY_COMPARE(browser->opened.size(), 1);
    // Kept in its encoded form because it is pasted straight into new addresses; decoding it could
    // change what the server receives.
    const QString state =
        QUrlQuery(browser->opened.first()).queryItemValue(QStringLiteral("state"), QUrl::FullyEncoded);

    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    // Each request is wrong in one way: the method, the path, a different state, then no state at
    // all. The first two carry the right state, so it is not the state that gets them turned down.
    QCOMPARE(statusOf("POST", QUrl(base + QStringLiteral("/?code=x&state=") + state)), 405);
    QCOMPARE(statusOf("GET", QUrl(base + QStringLiteral("/callback?code=x&state=") + state)), 404);
    QCOMPARE(statusOf("GET", QUrl(base + QStringLiteral("/?code=x&state=other"))), 400);
    QCOMPARE(statusOf("GET", QUrl(base + QStringLiteral("/?code=x"))), 400);

    // None of those ended the wait: the real answer still signs in.
    browser->action = ScriptedBrowser::Action::Approve;
    // Replays the address of the same attempt, so the state still matches the one being waited
    // for.
    browser->openUrl(browser->opened.first());
    // A QCoro task can be moved but not copied, so it is handed over here.
    const auto creds = awaitTask(std::move(task));
    QVERIFY(creds.has_value());
}

TAMRIVO_TEST_GUILESS_MAIN(TstGoogleSignIn)
} // namespace tst_google_sign_in
#include "tst_google_sign_in.moc"
