/*
 * Answers HTTP requests on the loopback interface from a set of services that share one SQLite
 * connection. start() opens the store, builds the services, lets them create their tables, and
 * only then listens. The request guard judges a request by its head; one that passes is turned
 * into a DevRequest, which may be held, carried out without an answer, or passed through answer()
 * to handle(). There the test interceptor, the key check and the credential check come before the
 * services, which are asked in turn until one takes the request. The clock offset moves both
 * nowMs() and timestamp().
 */
#include "devcloud.h"

#include "cloud/local_cloud_key.h"
#include "devcloud_access.h"
#include "devcloud_auth.h"
#include "devcloud_firestore.h"
#include "devcloud_request_guard.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include "devcloud_storage.h"

#include <QDateTime>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTimeZone>
#include <QUuid>

DevResponse DevResponse::json(int status, const QJsonObject &body)
{
    DevResponse r;
    r.status = status;
    r.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return r;
}

DevResponse DevResponse::html(int status, const QString &page)
{
    DevResponse r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    r.body = page.toUtf8();
    return r;
}

// The target goes out percent-encoded, because a header value cannot carry the raw characters a
// QUrl may hold.
DevResponse DevResponse::redirect(const QUrl &to)
{
    DevResponse r;
    r.status = 302;
    r.contentType = "text/plain";
    r.headers.append({"Location", to.toEncoded()});
    return r;
}

// The status is sent twice, as the HTTP status and as "code" in the body: error(404, "No such
// route", "NOT_FOUND") gives {"error":{"code":404,"message":"No such
// route","status":"NOT_FOUND"}}.
DevResponse DevResponse::error(int status, const QString &message, const QString &statusText)
{
    return json(status, QJsonObject{{QStringLiteral("error"),
                                     QJsonObject{{QStringLiteral("code"), status},
                                                 {QStringLiteral("message"), message},
                                                 {QStringLiteral("status"), statusText}}}});
}

// Qt keeps database connections by name for the whole process, so a random name lets several
// clouds live side by side without replacing each other's store.
DevCloud::DevCloud(QObject *parent)
    : QObject(parent), m_connectionName(QStringLiteral("devcloud_") + QUuid::createUuid().toString(QUuid::Id128)),
      m_access(std::make_unique<DevCloudAccess>())
{
}

void DevCloud::setAccessKey(const QByteArray &key)
{
    m_access->setKey(key);
}

DevCloud::~DevCloud()
{
    m_held.clear(); // their sockets belong to the server
    m_server.reset();
    // The services hold a reference to this cloud and work on its store, so they go before the
    // connection is closed.
    m_services.clear();
    if (QSqlDatabase::contains(m_connectionName)) {
        // The false keeps Qt from opening a closed store just to close it. The handle is a
        // temporary that is gone by the next line, since removeDatabase() wants no QSqlDatabase of
        // that name still in use.
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

QSqlDatabase DevCloud::database() const
{
    return QSqlDatabase::database(m_connectionName);
}

QUrl DevCloud::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(m_port));
}

// Before start() has built the authentication service no token is known, so the answer is empty.
QString DevCloud::uidForIdToken(const QString &token) const
{
    return m_auth ? m_auth->uidForIdToken(token) : QString();
}

bool DevCloud::start(quint16 port, const QString &databasePath)
{
    // The connection is registered before it is opened, so the destructor removes it even when
    // opening failed.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(databasePath.isEmpty() ? QStringLiteral(":memory:") : databasePath);
    if (!db.open()) {
        m_error = QStringLiteral("Cannot open the store: ") + db.lastError().text();
        return false;
    }
    // The list owns the service; m_auth is a plain pointer into it for uidForIdToken(). The order
    // of the list is the order in which handle() asks.
    auto auth = std::make_unique<DevCloudAuth>(*this);
    m_auth = auth.get();
    m_services.push_back(std::move(auth));
    m_services.push_back(std::make_unique<DevCloudFirestore>(*this));
    m_services.push_back(std::make_unique<DevCloudStorage>(*this));
    for (auto &s : m_services)
        s->createTables(db);
    return listen(port);
}

void DevCloud::stop()
{
    m_held.clear(); // their sockets belong to the server
    m_server.reset();
}

bool DevCloud::listen(quint16 port)
{
    m_server = std::make_unique<QHttpServer>();
    // No routes are registered on the server, so the handler for unmatched requests receives them
    // all and the routing stays in handle().
    m_server->setMissingHandler([this](const QHttpServerRequest &req, QHttpServerResponder &&responder) {
        DevRequest r;
        switch (req.method()) {
        case QHttpServerRequest::Method::Get: r.method = "GET"; break;
        case QHttpServerRequest::Method::Post: r.method = "POST"; break;
        case QHttpServerRequest::Method::Patch: r.method = "PATCH"; break;
        case QHttpServerRequest::Method::Delete: r.method = "DELETE"; break;
        case QHttpServerRequest::Method::Put: r.method = "PUT"; break;
        default: r.method = "OTHER"; break;
        }
        r.path = req.url().path(QUrl::FullyDecoded);
        r.query = req.query();
        r.contentType = req.value("Content-Type");
        r.body = req.body();
        for (const auto &h : req.headers())
            r.headers.append({h.first, h.second});
        // The scheme is matched with its exact case and trailing space, 7 bytes for "Bearer " and
        // 9 for "Firebase ". With another scheme the token stays empty, as if no credential had
        // been sent, though the header itself remains in r.headers.
        const QByteArray auth = req.value("Authorization");
        if (auth.startsWith("Bearer "))
            r.bearerToken = QString::fromUtf8(auth.mid(7)).trimmed();
        else if (auth.startsWith("Firebase "))
            r.bearerToken = QString::fromUtf8(auth.mid(9)).trimmed();
        // Holding is tested before dropping, so a request that both predicates pick is held, and
        // releaseHeld() later answers it without asking either again. It shows up in requests()
        // only then, because handle() does the recording.
        if (m_hold && m_hold(r)) {
            m_held.append(Held{r, std::make_shared<QHttpServerResponder>(std::move(responder))});
            emit requestHeld();
            return;
        }
        if (m_drop && m_drop(r)) {
            // The response is thrown away; the call is made for its effects on the store, so the
            // client loses the answer but not the write.
            handle(r);
            if (QTcpSocket *socket = responder.socket())
                socket->abort();
            return;
        }
        answer(r, std::move(responder));
    });
    // A request that may not be served is refused from its head, before its body is read.
    auto *guard = new DevCloudRequestGuard(
        [this](const DevRequest &head, const QTcpSocket &connection) -> std::optional<DevResponse> {
            // handle() repeats the session check, because it can also be called directly, without
            // the guard. The test of the connection's user stands only here, where the socket is
            // at hand.
            if (!m_access->keyed())
                return std::nullopt;
            if (!DevCloudAccess::isOpen(head.method, head.path) && !m_access->hasSession(head))
                return DevCloudAccess::refused();
            // Its address can be read by every user of the computer (a browser's command line):
            // the consent page answers only the browser of the user who owns this cloud.
            if (DevCloudAccess::isConsentPage(head.path) && !DevCloudAccess::ownersProgram(connection))
                return DevCloudAccess::refusedToAnotherUser();
            return std::nullopt;
        },
        [](const DevRequest &head) { return DevCloudAccess::bodyLimit(head.method, head.path); }, m_server.get());
    if (guard->listen(QHostAddress::LocalHost, port)) {
        m_server->bind(guard);
        // The port is read back from the listener, so a request for port 0 ends with the number
        // the system picked, which baseUrl() and restart() then use.
        m_port = guard->serverPort();
    } else {
        m_port = 0;
    }
    if (m_port == 0) {
        m_error = QStringLiteral("Cannot listen on 127.0.0.1:") + QString::number(port);
        m_server.reset();
        return false;
    }
    return true;
}

void DevCloud::answer(const DevRequest &r, QHttpServerResponder &&responder)
{
    const DevResponse out = handle(r);
    QHttpServerResponse response(out.contentType, out.body, QHttpServerResponder::StatusCode(out.status));
    for (const auto &h : out.headers)
        response.addHeader(h.first, h.second);
    response.write(std::move(responder));
}

void DevCloud::releaseHeld()
{
    // The list is taken out first, so that nothing that happens while answering can change the
    // list being walked. Answers go out in the order the requests were held.
    const QList<Held> held = std::move(m_held);
    m_held.clear();
    for (const Held &h : held)
        answer(h.request, std::move(*h.responder));
}

// The literal token "owner" is returned as it is, without a look at the issued tokens; another
// token gives its uid, or an empty string when it is unknown or expired.
QString DevCloudService::callerOf(const DevRequest &r) const
{
    if (r.bearerToken == QLatin1String("owner"))
        return QStringLiteral("owner");
    return m_cloud.uidForIdToken(r.bearerToken);
}

qint64 DevCloud::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch() + m_clockAheadMs;
}

QString DevCloud::timestamp()
{
    // Two calls within one millisecond would give the same time, so the result is at least one
    // microsecond past the last one. With the clock at 1000 ms the first call yields 1000000 and
    // ends in ":01Z"; the second yields 1000001 and ends in ":01.000001Z".
    const qint64 micros = qMax((QDateTime::currentMSecsSinceEpoch() + m_clockAheadMs) * 1000, m_lastMicros + 1);
    m_lastMicros = micros;
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::UTC);
    // 0, 3 or 6 fractional digits, as the service writes times kept to the microsecond.
    const qint64 fraction = micros % 1000000;
    QString text = at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (fraction % 1000 != 0)
        text += QStringLiteral(".%1").arg(fraction, 6, 10, QLatin1Char('0'));
    else if (fraction != 0)
        text += QStringLiteral(".%1").arg(fraction / 1000, 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

void DevCloud::expireIdTokens()
{
    QSqlQuery q(database());
    // The rows stay and only their expiry moves to the epoch; rows of another kind, such as
    // refresh tokens, are not touched.
    q.exec(QStringLiteral("UPDATE auth_tokens SET expiresMs = 0 WHERE kind = 'id'"));
}

DevResponse DevCloud::handle(const DevRequest &request)
{
    // Recorded before any check, so requests() also holds those that are refused or intercepted
    // below.
    m_requests.append(request);
    if (m_interceptor) {
        // This runs ahead of the key check, so an interceptor can answer a request that has no
        // session. Returning nullopt lets the request go on.
        if (auto answer = m_interceptor(request))
            return *answer;
    }
    // The reachability probe of an app that works against devcloud.
    if (request.path == QLatin1String("/generate_204") && request.method == "GET") {
        DevResponse empty;
        empty.status = 204;
        // A 204 has no body, so the default JSON content type must not go with it.
        empty.contentType.clear();
        return empty;
    }
    if (m_access->keyed()) {
        // Opening a session comes before the session check, since the client cannot have one yet.
        if (request.path == QLatin1String(LocalCloudKey::kSessionPath) && request.method == "POST")
            return m_access->openSession(request, m_port);
        if (!DevCloudAccess::isOpen(request.method, request.path) && !m_access->hasSession(request))
            return DevCloudAccess::refused();
        // The lifetime is kept in minutes and reported in seconds.
        if (request.path == QLatin1String(LocalCloudKey::kConsentCodePath) && request.method == "POST")
            return DevResponse::json(200, QJsonObject{{QStringLiteral("code"), m_access->issueConsentCode(nowMs())},
                                                      {QStringLiteral("expiresIn"), DevCloudAccess::kConsentCodeMinutes * 60}});
    }
    // Firestore and Storage answer a credential they cannot accept with 401, as the real
    // services do; a request with no credential at all is left to their rules.
    const bool dataService = request.path.startsWith(QLatin1String("/v1/projects/"))
        || request.path.startsWith(QLatin1String("/v0/b/"));
    // An expired token sent to "/v1/projects/..." gets 401, while the same request with no token,
    // or with "owner", goes on to the service.
    if (dataService && !request.bearerToken.isEmpty() && request.bearerToken != QLatin1String("owner")
        && uidForIdToken(request.bearerToken).isEmpty())
        return DevResponse::error(401,
                                  QStringLiteral("Request had invalid authentication credentials. Expected OAuth 2 "
                                                 "access token, login cookie or other valid authentication credential. "
                                                 "See https://developers.google.com/identity/sign-in/web/devconsole-project."),
                                  QStringLiteral("UNAUTHENTICATED"));
    DevResponse response;
    for (auto &s : m_services) {
        if (s->handle(request, response))
            return response;
    }
    return DevResponse::error(404, QStringLiteral("No such route"), QStringLiteral("NOT_FOUND"));
}

// An entry with collectionGroup "notes" and the fieldPaths "owner" and "at" becomes the list
// notes, owner, at. Other keys of a field, such as its order, are not read. Entries are added to
// those already present, so loading a file twice lists them twice.
bool DevCloud::loadIndexes(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("Cannot read the index file %1: %2").arg(file, f.errorString());
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    // Malformed JSON gives a null document, so it ends here too.
    if (!doc.isObject()) {
        m_error = QStringLiteral("The index file %1 is not a JSON object").arg(file);
        return false;
    }
    for (const QJsonValue &index : doc.object().value(QLatin1String("indexes")).toArray()) {
        QStringList fields;
        for (const QJsonValue &field : index.toObject().value(QLatin1String("fields")).toArray())
            fields.append(field.toObject().value(QLatin1String("fieldPath")).toString());
        addCompositeIndex(index.toObject().value(QLatin1String("collectionGroup")).toString(), fields);
    }
    return true;
}
