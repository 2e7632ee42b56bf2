/*
 * Obtains Google credentials through the system browser. signIn opens a loopback server, sends the
 * browser to the consent page and sleeps until callbackReceived wakes it. The socket slots
 * meanwhile gather and check requests, and leave an accepted redirect in m_callback and
 * m_callbackSocket before they emit that signal. signIn then trades the code for tokens and
 * answers the browser tab only when the outcome is known. m_state and m_verifier tie the redirect
 * and the exchange to the current attempt, and a set m_server marks a flow that waits.
 */
#include "cloud/google_sign_in.h"

#include "cloud/cloud_http.h"
#include "cloud/local_cloud_access.h"
#include "cloud/local_cloud_key.h"
#include "platform/log.h"
#include "platform/url_launcher.h"
#include "platform/app_error.h"

#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <chrono>

namespace {
// The URL alphabet without padding is the form PKCE requires for the challenge; it also lets the
// state travel in a query unescaped.
const auto kB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
// Checked against all bytes gathered so far, before the end of the headers is looked for, so a
// complete request above it is refused too.
constexpr int kMaxRequestBytes = 16 * 1024;
// A partial request is kept as a property of its socket and disappears with it, so no table of
// buffers needs tidying.
const char *kBufferProperty = "tamrivoRequest";

// The length is given in 32-bit words: 8 words are 32 bytes and 43 characters, 16 words are 64
// bytes and 86 characters. PKCE allows a verifier of 43 to 128 characters, so fewer than 8 words
// would be too short for one.
QString randomUrlSafe(int words)
{
    QByteArray raw(words * 4, Qt::Uninitialized);
    // The count is in quint32 units, not bytes; it must match the words * 4 bytes reserved above,
    // which start out uninitialised.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), words);
    return QString::fromLatin1(raw.toBase64(kB64));
}

// Names the codes that onReadyRead and signIn answer with; a new code needs a case here or it goes
// out as "Error".
QString statusText(int status)
{
    switch (status) {
    case 200: return QStringLiteral("OK");
    case 400: return QStringLiteral("Bad Request");
    case 404: return QStringLiteral("Not Found");
    case 405: return QStringLiteral("Method Not Allowed");
    case 431: return QStringLiteral("Request Header Fields Too Large");
    default: return QStringLiteral("Error");
    }
}
} // namespace

// The consent address and the token request must carry the same text, since OAuth compares the
// two, so both take it from here.
QString GoogleSignInSettings::redirectUri() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(redirectPort);
}

GoogleSignIn::GoogleSignIn(GoogleSignInSettings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings))
{
}

GoogleSignIn::~GoogleSignIn()
{
    closeServer();
}

// Hashes the verifier's text, not the random bytes it was made from, because the provider repeats
// the sum on the text that exchange sends. The 32-byte digest becomes 43 characters.
QString GoogleSignIn::codeChallengeFor(const QString &verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256).toBase64(kB64));
}

QUrl GoogleSignIn::authorizationUrl(const QString &state, const QString &codeChallenge) const
{
    QUrl url = m_settings.authorizeUrl;
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("client_id"), m_settings.clientId);
    q.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    q.addQueryItem(QStringLiteral("redirect_uri"), m_settings.redirectUri());
    q.addQueryItem(QStringLiteral("scope"), m_settings.scopes.join(QLatin1Char(' ')));
    // Offline access asks for a refresh token; the forced consent makes Google issue one again to
    // a user who has agreed before.
    q.addQueryItem(QStringLiteral("access_type"), QStringLiteral("offline"));
    q.addQueryItem(QStringLiteral("prompt"), QStringLiteral("consent"));
    q.addQueryItem(QStringLiteral("state"), state);
    q.addQueryItem(QStringLiteral("code_challenge"), codeChallenge);
    q.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    // Replaces any query authorizeUrl already had, so further items have to be added to the
    // result, as signIn does.
    url.setQuery(q);
    return url;
}

// Does not close the server itself: it sets the flag and wakes signIn, which cleans up and returns
// nothing. If signIn is in the token exchange just then, the flag makes it drop the tokens
// afterwards.
void GoogleSignIn::signOut()
{
    m_credentials.reset();
    if (m_server) {
        m_stopped = true;
        emit callbackReceived();
    }
}

// The pointer is cleared at once although the deletion waits for the event loop, so the next
// signIn does not mistake the old server for a flow still waiting.
void GoogleSignIn::closeServer()
{
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
}

QCoro::Task<std::optional<GoogleCredentials>> GoogleSignIn::signIn()
{
    // State, verifier and callback exist once per object; a second flow would overwrite those the
    // first one still waits on.
    if (m_server)
        throw AppError(QStringLiteral("A sign-in is already waiting for the browser"));
    m_credentials.reset();
    m_callback.reset();
    m_stopped = false;
    // The local cloud's consent page opens in the browser, which holds no session: it carries a
    // code good for this one sign-in instead.
    QString consentCode;
    if (LocalCloudAccess::isLocalCloud(m_settings.authorizeUrl))
        consentCode = co_await localConsentCode();

    // Stays in a local variable until it listens, so a failed attempt leaves m_server empty and
    // the user can try again.
    auto *server = new QTcpServer(this);
    if (!server->listen(QHostAddress::LocalHost, m_settings.redirectPort)) {
        // The text has to be copied before the server that owns the error is deleted.
        const QString why = server->errorString();
        delete server;
        Log::error(QStringLiteral("Windows Google Sign-In: the loopback port could not be opened"), why);
        const QString port = QString::number(m_settings.redirectPort);
        throw LocalSignInError(QStringLiteral("Sign-in needs port ") + port
                               + QStringLiteral(" on this computer, but another program is using it. Close that program"
                                                " (or another Tamrivo window that is signing in), then press \"Sign in "
                                                "with Google\" again."));
    }
    m_server = server;
    connect(server, &QTcpServer::newConnection, this, &GoogleSignIn::onNewConnection);

    // A fresh state and PKCE verifier for every attempt.
    m_state = randomUrlSafe(8);
    // Kept for exchange, which proves with it that the code was asked for here; the browser sees
    // only its hash.
    m_verifier = randomUrlSafe(16);
    QUrl url = authorizationUrl(m_state, codeChallengeFor(m_verifier));
    if (!consentCode.isEmpty()) {
        // Starts from the query already built, so the OAuth items stay in place.
        QUrlQuery query(url);
        query.addQueryItem(QLatin1String(LocalCloudKey::kConsentCodeItem), consentCode);
        url.setQuery(query);
    }
    int waitMs = m_settings.waitMs;
    if (!UrlLauncher::instance().openUrl(url)) {
        Log::line(QStringLiteral("Windows Google Sign-In: The system browser could not be opened; waiting for the "
                                 "address to be opened by hand"));
        // Only ever lengthens the wait: 60000 and 300000 give 300000, while a configured waitMs of
        // 400000 stays.
        waitMs = std::max(waitMs, m_settings.byHandWaitMs);
        emit addressToOpenByHand(url);
    }

    // One deadline spans all tries: if a code is refused after 20 of 60 seconds, 40 remain for
    // another redirect.
    QDeadlineTimer deadline(waitMs);
    std::optional<GoogleCredentials> result;
    while (!m_stopped && !deadline.hasExpired()) {
        // A signal is not remembered, so a callback already stored is taken without waiting. The
        // lower bound of 1 keeps the timeout positive when the deadline passes after the loop's
        // check.
        if (!m_callback)
            co_await qCoro(this, &GoogleSignIn::callbackReceived,
                           std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
        // Reached after a timeout or signOut as well; the loop condition then ends the wait.
        if (m_stopped || !m_callback)
            continue;
        // exchange takes the code by reference and suspends, so the text must live on in this
        // coroutine's frame.
        const Callback callback = *m_callback;
        // The browser may hang up during the exchange, and the socket then deletes itself; the
        // pointer turns null and answer does nothing.
        QPointer<QTcpSocket> socket = m_callbackSocket;
        if (!callback.error.isEmpty()) {
            answer(socket, 200, QStringLiteral("Sign-in cancelled"),
                   QStringLiteral("You can close this tab and return to Tamrivo."));
            break;
        }
        // An exception, such as a failed connection, is logged and then treated like a refused
        // code: result stays empty and the wait continues.
        try {
            result = co_await exchange(callback.code);
        } catch (...) {
            Log::error(QStringLiteral("Windows Google Sign-In: token exchange failed"), Log::currentExceptionText());
        }
        if (result) {
            answer(socket, 200, QStringLiteral("Signed in"),
                   QStringLiteral("You are signed in. You can close this tab and return to Tamrivo."));
            break;
        }
        // The provider refused the code; the wait goes on until its time is over.
        answer(socket, 200, QStringLiteral("Sign-in did not complete"),
               QStringLiteral("Google did not accept this sign-in. Return to Tamrivo and try again."));
        // While m_callback is set, onReadyRead refuses further redirects; clearing it lets another
        // one with the same state in.
        m_callback.reset();
    }
    closeServer();
    m_callback.reset();
    // Covers a signOut that came during the exchange: the tokens are neither stored nor returned.
    if (m_stopped)
        result.reset();
    m_credentials = result;
    co_return result;
}

// Keeps the scheme, host and port of the consent address and replaces path and query. signIn calls
// it before the server is opened, so a throw leaves nothing to close.
QCoro::Task<QString> GoogleSignIn::localConsentCode()
{
    QUrl url = m_settings.authorizeUrl;
    url.setPath(QLatin1String(LocalCloudKey::kConsentCodePath));
    url.setQuery(QString());
    const QJsonObject answer = co_await CloudHttp::sendJson(CloudRequest::json("POST", url, QJsonObject{}));
    const QString code = answer.value(QLatin1String("code")).toString();
    if (code.isEmpty())
        throw AppError(QStringLiteral("The local cloud gave no code for its sign-in page"));
    co_return code;
}

// Returns nothing when the provider refuses or its answer is unusable. The redirect address and
// verifier must be those behind the consent address, or the provider rejects the code.
QCoro::Task<std::optional<GoogleCredentials>> GoogleSignIn::exchange(const QString &code)
{
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("client_id"), m_settings.clientId);
    form.addQueryItem(QStringLiteral("client_secret"), m_settings.clientSecret);
    form.addQueryItem(QStringLiteral("code"), code);
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    form.addQueryItem(QStringLiteral("redirect_uri"), m_settings.redirectUri());
    form.addQueryItem(QStringLiteral("code_verifier"), m_verifier);
    const CloudResponse response = co_await CloudHttp::send(CloudRequest::form(m_settings.tokenUrl, form));
    if (response.status != 200) {
        Log::error(QStringLiteral("Windows Google Sign-In: token exchange failed"), CloudHttp::errorText(response));
        co_return std::nullopt;
    }
    const QJsonObject o = QJsonDocument::fromJson(response.body).object();
    GoogleCredentials c;
    c.accessToken = o.value(QLatin1String("access_token")).toString();
    // A body that is no JSON object yields an empty one, so this test catches that too.
    if (c.accessToken.isEmpty()) {
        Log::line(QStringLiteral("Windows Google Sign-In: token answer without an access token"));
        co_return std::nullopt;
    }
    // The remaining items are optional here: a missing one becomes empty text, 0 or an empty list.
    c.refreshToken = o.value(QLatin1String("refresh_token")).toString();
    c.tokenType = o.value(QLatin1String("token_type")).toString();
    c.idToken = o.value(QLatin1String("id_token")).toString();
    c.expiresIn = o.value(QLatin1String("expires_in")).toInt();
    c.scopes = o.value(QLatin1String("scope")).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    co_return c;
}

void GoogleSignIn::onNewConnection()
{
    // One signal can stand for several waiting connections, so the queue is emptied each time.
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket *socket = m_server->nextPendingConnection();
        socket->setParent(this); // outlives the server, which closes before the last answer is sent
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    }
}

// TCP may deliver a request in pieces, so each call joins the new bytes to the kept ones and
// returns until the blank line after the headers has come. Whatever follows that line is ignored.
void GoogleSignIn::onReadyRead(QTcpSocket *socket)
{
    QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    if (buffer.size() > kMaxRequestBytes) {
        answer(socket, 431, QStringLiteral("Request too large"), QString());
        return;
    }
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty(kBufferProperty, buffer);
        return;
    }
    socket->setProperty(kBufferProperty, QVariant());
    // "GET /?state=a&code=b HTTP/1.1" splits into method, target and version; a doubled space
    // gives a fourth part and is refused.
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    if (requestLine.size() != 3 || !requestLine[1].startsWith('/')) {
        answer(socket, 400, QStringLiteral("Bad request"), QString());
        return;
    }
    if (requestLine[0] != "GET") {
        answer(socket, 405, QStringLiteral("Not allowed"), QString());
        return;
    }
    // The target holds only path and query, so a fixed origin is put before it to make it parse as
    // a URL.
    const QUrl target = QUrl::fromEncoded("http://127.0.0.1" + requestLine[1]);
    if (target.path() != QLatin1String("/")) {
        answer(socket, 404, QStringLiteral("Not found"), QString()); // favicon and the like
        return;
    }
    const QUrlQuery query(target);
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    // Without the empty test, a request with no state would match before the first sign-in has set
    // one. The m_callback test keeps a second redirect from replacing the one being exchanged.
    if (m_state.isEmpty() || state != m_state || m_callback) {
        answer(socket, 400, QStringLiteral("Sign-in not recognised"),
               QStringLiteral("This answer does not belong to the sign-in Tamrivo started. Return to Tamrivo and try again."));
        return;
    }
    Callback cb;
    cb.code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    cb.error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    // With neither item, an error is filled in so that signIn ends the flow instead of exchanging
    // an empty code.
    if (cb.code.isEmpty() && cb.error.isEmpty())
        cb.error = QStringLiteral("missing_code");
    // Callback and socket are stored before the signal because signIn reads both once it wakes.
    // The socket stays unanswered until then.
    m_callback = cb;
    m_callbackSocket = socket;
    emit callbackReceived();
}

// Sends one complete page and ends the connection. Content-Length counts the UTF-8 bytes, not the
// characters, so the body is encoded before the header is written.
void GoogleSignIn::answer(QTcpSocket *socket, int status, const QString &title, const QString &text)
{
    if (!socket)
        return;
    const QByteArray body = (QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>")
                             + title.toHtmlEscaped()
                             + QStringLiteral("</title></head><body style=\"font-family:sans-serif;text-align:center;"
                                              "margin-top:60px\"><h2>")
                             + title.toHtmlEscaped() + QStringLiteral("</h2><p>") + text.toHtmlEscaped()
                             + QStringLiteral("</p></body></html>"))
                                .toUtf8();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status).toLatin1() + "\r\n";
    head += "Content-Type: text/html; charset=utf-8\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    socket->write(head + body);
    // Closes only after the pending bytes are written; the disconnected signal then deletes the
    // socket.
    socket->disconnectFromHost();
}
