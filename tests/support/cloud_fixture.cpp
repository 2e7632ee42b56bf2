/*
 * Runs a development cloud inside the test process, points the app's shared cloud settings at it
 * and signs users in without a browser. The constructor has to finish before a sign-in, because
 * the token request takes its URL from the current settings. A sign-in does the OAuth code
 * exchange with PKCE in two halves, consent through a direct call and tokens over HTTP, and passes
 * the result to FirebaseAuth. Settings, secret store and signed-in user are shared by the whole
 * process, so two fixtures alive together would overwrite each other.
 */
#include "cloud_fixture.h"

#include "await_task.h"
#include "cloud/cloud_config.h"
#include "cloud/cloud_http.h"
#include "cloud/firebase_auth.h"
#include "platform/secret_store.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QUrlQuery>
#include <stdexcept>

CloudFixture::CloudFixture(int signInWaitMs) : m_cloud(std::make_unique<DevCloud>())
{
    // A cloud that fails to start or to read its indexes ends the test here with its own error
    // text, before the shared settings are touched.
    if (!m_cloud->start() || !m_cloud->loadIndexes(QStringLiteral(TAMRIVO_INDEXES_FILE)))
        throw std::runtime_error(m_cloud->errorString().toStdString());
    CloudConfig config = CloudConfig::forDevCloud(m_cloud->baseUrl());
    config.oauthRedirectPort = freePort();
    config.signInWaitMs = signInWaitMs;
    config.requestTimeoutMs = 10000;
    CloudConfig::setCurrent(config);
    SecretStore::useInMemory();
    FirebaseAuth::instance().resetForTests();
}

CloudFixture::~CloudFixture()
{
    // The body runs before m_cloud is destroyed, so the user is dropped while the cloud still
    // exists.
    FirebaseAuth::instance().resetForTests();
}

quint16 CloudFixture::freePort()
{
    // Below the ephemeral range (32768 and up): a port the system hands out could be taken by
    // any outgoing connection, the tests' own included, before the sign-in binds it.
    constexpr int kFirst = 20000;
    constexpr int kCount = 12000;
    for (int attempt = 0; attempt < 200; ++attempt) {
        // bounded() excludes its limit, so the ports run from 20000 to 31999.
        const auto port = quint16(kFirst + QRandomGenerator::global()->bounded(kCount));
        QTcpServer probe;
        // The probe closes when it goes out of scope, which frees the port for the caller but does
        // not reserve it.
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    throw std::runtime_error("No free port on 127.0.0.1 below 32000");
}

CloudUser CloudFixture::signIn(const QString &email, const QString &name)
{
    const QJsonObject tokens = googleTokens(email, name);
    return awaitTask(FirebaseAuth::instance().signInWithGoogle(tokens.value(QLatin1String("id_token")).toString(),
                                                               tokens.value(QLatin1String("access_token")).toString()));
}

QJsonObject CloudFixture::googleTokens(const QString &email, const QString &name)
{
    // The consent page's approve step and the token endpoint, as the browser and app would.
    QUrlQuery approve;
    // PKCE asks for a verifier of 43 to 128 characters; the challenge is its SHA-256 in unpadded
    // base64url, and the token request below must send the same verifier.
    const QString verifier = QStringLiteral("v").repeated(50);
    const QString challenge = QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                                      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    approve.addQueryItem(QStringLiteral("client_id"), m_cloud->oauthClientId());
    approve.addQueryItem(QStringLiteral("redirect_uri"), QStringLiteral("http://127.0.0.1:1"));
    approve.addQueryItem(QStringLiteral("state"), QStringLiteral("s"));
    approve.addQueryItem(QStringLiteral("code_challenge"), challenge);
    approve.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    approve.addQueryItem(QStringLiteral("email"), email);
    approve.addQueryItem(QStringLiteral("name"), name);
    DevRequest r;
    r.method = "GET";
    r.path = QStringLiteral("/o/oauth2/v2/auth/approve");
    r.query = approve;
    const DevResponse redirect = m_cloud->handle(r);
    // The code is read from the URL in the first header, so the approve answer must put its
    // redirect there.
    const QString code = QUrlQuery(QUrl::fromEncoded(redirect.headers.value(0).second)).queryItemValue(QStringLiteral("code"));

    QUrlQuery form;
    form.addQueryItem(QStringLiteral("client_id"), m_cloud->oauthClientId());
    form.addQueryItem(QStringLiteral("client_secret"), m_cloud->oauthClientSecret());
    form.addQueryItem(QStringLiteral("code"), code);
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    form.addQueryItem(QStringLiteral("redirect_uri"), QStringLiteral("http://127.0.0.1:1"));
    form.addQueryItem(QStringLiteral("code_verifier"), verifier);
    return awaitTask(CloudHttp::sendJson(CloudRequest::form(CloudConfig::current().oauthTokenUrl, form)));
}

// uid is initialised from fixture, so it must stay declared after it in the struct.
SignedInCloud::SignedInCloud(const QString &email) : uid(fixture.signIn(email).uid) {}

QString SignedInCloud::userPath(const QString &rest) const
{
    return QStringLiteral("users/") + uid + QLatin1Char('/') + rest;
}
