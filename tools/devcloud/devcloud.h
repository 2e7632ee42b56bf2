#pragma once

#include <QByteArray>
#include <functional>
#include <QJsonObject>
#include <optional>
#include <vector>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <memory>

class QHttpServer;
class QHttpServerResponder;
class DevCloudService;
class DevCloudAuth;
class DevCloudAccess;

// One request as the services see it.
struct DevRequest {
    QByteArray method;
    QString path; // decoded, without the query
    QUrlQuery query;
    QByteArray contentType;
    QByteArray body;
    QString bearerToken; // from "Authorization: Bearer ..." (or "Firebase ..." as storage clients send it)
    QList<QPair<QByteArray, QByteArray>> headers; // every header as sent
    // A request as a client sends it, with its Content-Type header (tests hand it to handle()).
    static DevRequest of(const QByteArray &method, const QString &path, const QString &query = {},
                         const QByteArray &body = {}, const QByteArray &contentType = "application/json")
    {
        DevRequest r;
        r.method = method;
        r.path = path;
        r.query = QUrlQuery(query);
        r.body = body;
        r.contentType = contentType;
        r.headers.append({"Content-Type", contentType});
        return r;
    }
    // A header's value (name case-insensitive), empty when absent.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        return {};
    }
};

struct DevResponse {
    int status = 404;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    static DevResponse json(int status, const QJsonObject &body);
    static DevResponse html(int status, const QString &page);
    static DevResponse redirect(const QUrl &to);
    // The Google APIs' error shape: {"error": {"code", "message", "status"}}.
    static DevResponse error(int status, const QString &message, const QString &statusText);
};

// Local stand-in for the cloud: Firebase Authentication, a Google consent page and token
// endpoint, Cloud Firestore and Cloud Storage for Firebase, speaking the REST shapes of the real services and their
// emulators. Listens on the loopback interface only and keeps its data in SQLite.
class DevCloud : public QObject {
    Q_OBJECT
public:
    explicit DevCloud(QObject *parent = nullptr);
    ~DevCloud() override;

    // Opens the store (a file path, or memory when empty) and listens on 127.0.0.1:port
    // (0 picks a free port). False when either fails; errorString() says why.
    bool start(quint16 port = 0, const QString &databasePath = {});
    // A cloud that went away: stops listening (held requests are dropped unanswered); the
    // store stays, and restart() listens on the same port again.
    void stop();
    bool restart() { return listen(m_port); }
    quint16 port() const { return m_port; }
    QUrl baseUrl() const;
    QString errorString() const { return m_error; }

    QSqlDatabase database() const;
    // The uid a Firebase ID token belongs to, empty when unknown or expired.
    QString uidForIdToken(const QString &token) const;

    // The service's time in RFC 3339 with microseconds, later at every call (so times of
    // writes order them, as the real service's do).
    QString timestamp();
    // Moves the service's time (its timestamps, not its tokens' lives) on by this much: weeks
    // pass between two writes of a test.
    void advanceClock(qint64 ms) { m_clockAheadMs += ms; }
    // The service's clock in milliseconds since the epoch (moved on by advanceClock).
    qint64 nowMs() const;

    // The one OAuth client the consent page and token endpoint know (the app's devcloud settings
    // use the same pair); any other id or secret is refused, as the real endpoint refuses it.
    void setOAuthClient(const QString &id, const QString &secret)
    {
        m_oauthClientId = id;
        m_oauthClientSecret = secret;
    }
    // The project's API key (the app's devcloud settings use the same); Authentication refuses
    // a request without it or with another, as the real service does.
    void setApiKey(const QString &key) { m_apiKey = key; }
    const QString &apiKey() const { return m_apiKey; }
    // The owner's key (32 bytes): from then on every request needs a session made with it
    // (the consent page, a one-time code). Empty: every request is served.
    void setAccessKey(const QByteArray &key);
    DevCloudAccess &access() { return *m_access; }
    const QString &oauthClientId() const { return m_oauthClientId; }
    const QString &oauthClientSecret() const { return m_oauthClientSecret; }

    // Test knobs and records.
    // Every ID token issued so far stops being valid at once (a revoked session, a skewed
    // clock); refresh tokens keep working.
    void expireIdTokens();
    // A composite index of the project: the collection id, then its fields. A query asking
    // equality on one field and ordering by another is served only with one. None by default.
    void addCompositeIndex(const QString &collectionId, const QStringList &fields)
    {
        m_compositeIndexes.append(QStringList{collectionId} + fields);
    }
    const QList<QStringList> &compositeIndexes() const { return m_compositeIndexes; }
    // The composite indexes of a project's index file (firestore.indexes.json: "indexes", each
    // with its "collectionGroup" and "fields"). False, with errorString set, when it cannot be
    // read.
    bool loadIndexes(const QString &file);
    void setFirestoreWritesDenied(bool denied) { m_writesDenied = denied; }
    // A security rule refusing the writes of the documents it picks (by path,
    // "users/<uid>/..."): each such write is denied as the rules deny one. Empty: none.
    void setFirestoreWriteRule(std::function<bool(const QString &docPath)> refuses) { m_writeRule = std::move(refuses); }
    bool firestoreWriteRefused(const QString &docPath) const { return m_writeRule && m_writeRule(docPath); }
    bool firestoreWritesDenied() const { return m_writesDenied; }
    void setStorageDeletesDenied(bool denied) { m_storageDeletesDenied = denied; }
    bool storageDeletesDenied() const { return m_storageDeletesDenied; }
    const QList<DevRequest> &requests() const { return m_requests; }
    // Sees every request before the services do; an answer it gives is sent instead
    // (a failing page, a refused delete...). Empty function: none.
    void setInterceptor(std::function<std::optional<DevResponse>(const DevRequest &)> interceptor)
    {
        m_interceptor = std::move(interceptor);
    }
    DevResponse handle(const DevRequest &request);
    // A slow cloud: requests the predicate picks are held unanswered until releaseHeld(),
    // which answers them from the state at that moment. Empty function: none held.
    void setHold(std::function<bool(const DevRequest &)> hold) { m_hold = std::move(hold); }
    int heldCount() const { return int(m_held.size()); }
    void releaseHeld();
    // A lost answer: requests the predicate picks are carried out, then the connection is
    // closed without a word. Empty function: every request is answered.
    void setAnswerDropped(std::function<bool(const DevRequest &)> drop) { m_drop = std::move(drop); }

signals:
    void requestHeld();

private:
    bool listen(quint16 port);
    struct Held {
        DevRequest request;
        std::shared_ptr<QHttpServerResponder> responder;
    };
    void answer(const DevRequest &r, QHttpServerResponder &&responder);
    std::function<bool(const DevRequest &)> m_hold;
    std::function<bool(const DevRequest &)> m_drop;
    QList<Held> m_held;
    std::unique_ptr<QHttpServer> m_server;
    QString m_connectionName;
    QString m_error;
    quint16 m_port = 0;
    bool m_writesDenied = false;
    std::function<bool(const QString &)> m_writeRule;
    bool m_storageDeletesDenied = false;
    QString m_apiKey = QStringLiteral("devcloud-key");
    QList<QStringList> m_compositeIndexes;
    QString m_oauthClientId = QStringLiteral("devcloud-desktop-client");
    QString m_oauthClientSecret = QStringLiteral("devcloud-desktop-client-secret-000");
    qint64 m_lastMicros = 0;
    qint64 m_clockAheadMs = 0;
    QList<DevRequest> m_requests;
    std::function<std::optional<DevResponse>(const DevRequest &)> m_interceptor;
    DevCloudAuth *m_auth = nullptr;
    std::unique_ptr<DevCloudAccess> m_access;
    std::vector<std::unique_ptr<DevCloudService>> m_services;
};

// Both services refuse "." and ".." as a part of a name (document path or object name) rather
// than resolve them to another place, as the real ones do.
inline bool hasDotSegment(const QString &path)
{
    const QStringList segments = path.split(QLatin1Char('/'));
    return segments.contains(QStringLiteral(".")) || segments.contains(QStringLiteral(".."));
}

// A group of routes; each service lives in its own source file.
class DevCloudService {
public:
    explicit DevCloudService(DevCloud &cloud) : m_cloud(cloud) {}
    virtual ~DevCloudService() = default;
    virtual void createTables(QSqlDatabase &db) = 0;
    // Fills response and returns true when the request is one of this service's routes.
    virtual bool handle(const DevRequest &request, DevResponse &response) = 0;

protected:
    // Who sends the request: a uid, "owner" (the emulators' admin token), or empty.
    QString callerOf(const DevRequest &r) const;

    DevCloud &m_cloud;
};
