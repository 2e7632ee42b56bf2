#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

class QNetworkAccessManager;

// One HTTP exchange with a cloud service.
struct CloudRequest {
    QByteArray method = "GET";
    QUrl url;
    QByteArray body;
    QByteArray contentType;
    QString bearerToken;                         // sent as "Authorization: Bearer ..."
    QList<QPair<QByteArray, QByteArray>> headers; // extra headers
    int timeoutMs = 0;                           // 0: CloudConfig::current().requestTimeoutMs
    qint64 maxResponseBytes = 0;                 // 0: no limit; a longer answer is cut off and throws

    static CloudRequest json(const QByteArray &method, const QUrl &url, const QJsonObject &body);
    static CloudRequest form(const QUrl &url, const QUrlQuery &fields); // POST, form-encoded body
};

struct CloudResponse {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    bool ok() const { return status >= 200 && status < 300; }
    QByteArray header(const QByteArray &name) const; // case-insensitive, empty when absent
};

// The small HTTP layer every cloud client shares. Runs on the caller's thread.
// Error texts never contain URLs, headers or bodies of requests (they may carry keys and tokens).
namespace CloudHttp {
// Sends the request. Throws AppError on network failure or time-out; any HTTP status returns.
QCoro::Task<CloudResponse> send(CloudRequest request);
// Sends the request and decodes a JSON object answer. Throws AppError with the service's
// own error text for a status outside 2xx, and for an answer that is not a JSON object.
QCoro::Task<QJsonObject> sendJson(CloudRequest request);

// The JSON object of an answer (empty for an empty body). Throws AppError with the service's
// own error text for a status outside 2xx, and for an answer that is not a JSON object.
QJsonObject jsonObjectOf(const CloudResponse &response);

// The readable message of an error answer ("HTTP 400: INVALID_ID_TOKEN").
QString errorText(const CloudResponse &response);

// The access manager of the current thread.
QNetworkAccessManager &manager();
} // namespace CloudHttp
