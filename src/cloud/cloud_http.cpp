/*
 * Sends cloud requests and turns what comes back into a response, a JSON object or an AppError.
 * send() wraps sendOnce(): it has a local cloud prove itself when that is still due, and repeats
 * the request at most once if that cloud refuses the session. Network failures become exceptions
 * in sendOnce(), while HTTP error statuses pass through send() and become exceptions in
 * jsonObjectOf(), which sendJson() uses. Replies arrive through the calling thread's event loop,
 * so that loop has to be running.
 */
#include "cloud/cloud_http.h"

#include "cloud/cloud_config.h"
#include "cloud/local_cloud_access.h"
#include "platform/app_error.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadStorage>
#include <memory>

CloudRequest CloudRequest::json(const QByteArray &method, const QUrl &url, const QJsonObject &body)
{
    CloudRequest r;
    r.method = method;
    r.url = url;
    r.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    r.contentType = "application/json";
    return r;
}

// A value "a+b" leaves as "a%2Bb". The replacement runs after the encoding, so its own percent
// sign is not encoded a second time.
CloudRequest CloudRequest::form(const QUrl &url, const QUrlQuery &fields)
{
    CloudRequest r;
    r.method = "POST";
    r.url = url;
    // '+' stays literal in QUrlQuery's output; a form decoder reads it as a space.
    r.body = fields.query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QLatin1String("%2B")).toUtf8();
    r.contentType = "application/x-www-form-urlencoded";
    return r;
}

QByteArray CloudResponse::header(const QByteArray &name) const
{
    // The first match wins when a header occurs more than once.
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

namespace CloudHttp {

QNetworkAccessManager &manager()
{
    // A QNetworkAccessManager may be used only from the thread it belongs to, hence one for each.
    // QThreadStorage owns the pointer and deletes it when its thread ends.
    static QThreadStorage<QNetworkAccessManager *> managers;
    if (!managers.hasLocalData())
        managers.setLocalData(new QNetworkAccessManager);
    return *managers.localData();
}

QString errorText(const CloudResponse &response)
{
    QString detail;
    const QJsonDocument doc = QJsonDocument::fromJson(response.body);
    if (doc.isObject()) {
        const QJsonObject o = doc.object();
        const QJsonValue err = o.value(QLatin1String("error"));
        if (err.isObject()) {
            // Google APIs: {"error": {"code": 400, "message": "...", "status": "..."}}
            detail = err.toObject().value(QLatin1String("message")).toString();
            if (detail.isEmpty())
                detail = err.toObject().value(QLatin1String("status")).toString();
        } else if (err.isString()) {
            // OAuth 2.0: {"error": "invalid_grant", "error_description": "..."}
            detail = err.toString();
            const QString description = o.value(QLatin1String("error_description")).toString();
            if (!description.isEmpty())
                detail += QStringLiteral(" (") + description + QLatin1Char(')');
        }
    }
    // Reached for an empty body, one that is not a JSON object, and an object without a usable
    // error text.
    if (detail.isEmpty())
        detail = response.status == 0 ? QStringLiteral("no answer") : QStringLiteral("unexpected answer");
    // FirebaseAuth::sessionEndReason() takes the error code from right after the first ": ", so
    // this shape matters beyond display. Example: "HTTP 400: invalid_grant (Bad Request)".
    return QStringLiteral("HTTP ") + QString::number(response.status) + QStringLiteral(": ") + detail;
}

namespace {
AppError notProven()
{
    return AppError(QStringLiteral("Network error: the local cloud has not shown it is this user's own; nothing was sent"));
}

// Holds the request by reference across its suspension, so the caller has to keep it alive until
// the task is done; send() does so in its own frame.
QCoro::Task<CloudResponse> sendOnce(const CloudRequest &request)
{
    QNetworkRequest req(request.url);
    const int timeout = request.timeoutMs > 0 ? request.timeoutMs : CloudConfig::current().requestTimeoutMs;
    // Qt counts this as time without any bytes moving, not as a limit on the whole exchange.
    req.setTransferTimeout(timeout);
    if (!request.contentType.isEmpty())
        req.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
    if (!request.bearerToken.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + request.bearerToken.toUtf8());
    for (const auto &h : request.headers)
        req.setRawHeader(h.first, h.second);
    // Comes after the URL and headers are in place and before the manager is asked to send, so a
    // refusal here means no byte goes out.
    if (!LocalCloudAccess::prepare(req))
        throw notProven();

    // deleteLater() and not delete: this coroutine can resume inside the reply's own finished()
    // signal, where destroying the reply directly would pull it from under Qt.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        manager().sendCustomRequest(req, request.method, request.body),
        [](QNetworkReply *r) { r->deleteLater(); });
    // Shared with the handler below, because the reply and its connection outlive this frame until
    // the deferred deletion runs.
    auto tooLarge = std::make_shared<bool>(false);
    if (request.maxResponseBytes > 0) {
        // Stop the transfer as soon as the answer (announced or received) is over the limit.
        const qint64 limit = request.maxResponseBytes;
        QNetworkReply *r = reply.get();
        QObject::connect(r, &QNetworkReply::downloadProgress, r, [r, limit, tooLarge](qint64 received, qint64 total) {
            // total is -1 while the length is unknown, so then only received counts. With a limit
            // of 65536, an announced 70000 stops at the first progress signal.
            if (!*tooLarge && (received > limit || total > limit)) {
                *tooLarge = true;
                // The flag is set beforehand because abort() finishes the reply, which wakes the
                // coroutine that reads it.
                r->abort();
            }
        });
    }
    co_await reply.get();
    // Tested before the status, since the abort would otherwise show up as a time-out or as a
    // shortened body.
    if (*tooLarge)
        throw AppError(QStringLiteral("The cloud's answer is larger than the limit of ")
                       + QString::number(request.maxResponseBytes) + QStringLiteral(" bytes"));

    CloudResponse response;
    // Without an HTTP answer the attribute is an invalid QVariant and toInt() gives 0, which marks
    // a network failure below.
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.body = reply->readAll();
    for (const auto &h : reply->rawHeaderPairs())
        response.headers.append(h);

    if (response.status == 0) {
        // Fixed texts: Qt's own error strings can quote the URL, which may carry the API key.
        switch (reply->error()) {
        // Qt reports an expired transfer time-out as a cancelled operation, so both codes get the
        // same text.
        case QNetworkReply::OperationCanceledError:
        case QNetworkReply::TimeoutError:
            throw AppError(QStringLiteral("The cloud did not answer in time"));
        case QNetworkReply::ConnectionRefusedError:
            throw AppError(QStringLiteral("Network error: the cloud refused the connection"));
        case QNetworkReply::HostNotFoundError:
            throw AppError(QStringLiteral("Network error: the cloud's host was not found"));
        default:
            throw AppError(QStringLiteral("Network error: the cloud could not be reached (code ")
                           + QString::number(int(reply->error())) + QLatin1Char(')'));
        }
    }
    co_return response;
}
} // namespace

// Takes the request by value, so it outlives each suspension and can be sent twice. The result of
// the first proveAgain() is not looked at: prepare() in sendOnce() decides, and throws if proof is
// still lacking.
QCoro::Task<CloudResponse> send(CloudRequest request)
{
    // A local cloud that has not proved itself (it stopped, or is starting) is asked to first.
    if (LocalCloudAccess::awaitingProof(request.url))
        co_await LocalCloudAccess::proveAgain();
    CloudResponse response = co_await sendOnce(request);
    if (LocalCloudAccess::isLocalCloud(request.url) && LocalCloudAccess::refusedSession(response.status, response.body)) {
        // The local cloud started again since it proved itself: once it proves itself again the
        // request goes again, with the session of its new run.
        if (!co_await LocalCloudAccess::proveAgain())
            throw notProven();
        // There is no loop: if this answer is a refusal as well, the caller gets it as it is.
        response = co_await sendOnce(request);
    }
    co_return response;
}

QCoro::Task<QJsonObject> sendJson(CloudRequest request)
{
    const CloudResponse response = co_await send(std::move(request));
    co_return jsonObjectOf(response);
}

QJsonObject jsonObjectOf(const CloudResponse &response)
{
    // The status comes before the body, so a 500 with an HTML page is reported as HTTP 500 and not
    // as an unreadable answer.
    if (!response.ok())
        throw AppError(errorText(response));
    if (response.body.trimmed().isEmpty())
        return QJsonObject{};
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &err);
    // A valid JSON array fails here too: callers rely on getting an object.
    if (!doc.isObject())
        throw AppError(QStringLiteral("The cloud sent an unreadable answer"));
    return doc.object();
}

} // namespace CloudHttp
