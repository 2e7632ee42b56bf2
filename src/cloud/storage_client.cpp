/*
 * Uploads, downloads and deletes the signed-in user's files through the storage REST interface. A
 * URL handed in is first reduced to an object path, which must lie under the user's own prefix,
 * and the request URL is then built afresh from the configured host and bucket. The requests all
 * leave through one helper that adds the sign-in token, so the path check has to come before that
 * call.
 */
#include "cloud/storage_client.h"

#include "cloud/cloud_config.h"
#include "cloud/cloud_http.h"
#include "cloud/firebase_auth.h"
#include "platform/log.h"
#include "platform/app_error.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QUuid>

namespace StorageClient {

namespace {
QString bucket()
{
    const QString b = CloudConfig::current().storageBucket;
    // Stops here because an empty bucket would still build a well-formed URL with a blank segment.
    if (b.isEmpty())
        throw AppError(QStringLiteral("Cloud storage is not configured (no storage bucket)"));
    return b;
}

// "<storage root>/v0/b/<bucket>/o", encoded
QString objectsRoot()
{
    const QUrl base = CloudConfig::current().storageBase;
    // The configured base may end in a slash or carry a query; both are dropped so the appended
    // path neither doubles the slash nor lands behind a question mark.
    return base.toString(QUrl::FullyEncoded | QUrl::StripTrailingSlash | QUrl::RemoveQuery | QUrl::RemoveFragment)
        + QStringLiteral("/v0/b/") + QString::fromLatin1(QUrl::toPercentEncoding(bucket())) + QStringLiteral("/o");
}

// The object's own URL: its whole path is one encoded segment.
QUrl objectUrl(const QString &objectPath, const QString &query = {})
{
    // Slashes are encoded as well: "users/u1/a.jpg" becomes "users%2Fu1%2Fa.jpg", one segment
    // after "/o/".
    QString url = objectsRoot() + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(objectPath));
    if (!query.isEmpty())
        url += QLatin1Char('?') + query;
    return QUrl(url, QUrl::StrictMode);
}

// Fills in the scheme's default port, so an https URL without a port equals one that spells out
// 443.
int portOf(const QUrl &url)
{
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

// The object path of a download URL when it names one of the signed-in user's files.
QString ownObjectPath(const QUrl &url)
{
    const QString path = objectPathFromUrl(url);
    const QString uid = FirebaseAuth::instance().uid();
    // The closing slash matters: for uid "ab" the prefix is "users/ab/", which "users/abc/x.jpg"
    // does not match. An empty uid is refused first, as it would leave the prefix "users//".
    if (path.isEmpty() || uid.isEmpty() || !path.startsWith(QStringLiteral("users/") + uid + QLatin1Char('/'))) {
        // Host only: the URL itself may carry a download token.
        Log::line(QStringLiteral("Storage URL refused, not one of the signed-in user's files (host ")
                  + url.host() + QLatin1Char(')'));
        throw AppError(QStringLiteral("The URL is not one of the signed-in user's files in cloud storage"));
    }
    return path;
}

QCoro::Task<CloudResponse> sendAuthorised(CloudRequest request)
{
    // Firebase Storage takes the ID token in its own scheme.
    co_return co_await FirebaseAuth::instance().sendAuthorised(std::move(request), FirebaseAuth::TokenScheme::Firebase);
}
} // namespace

// Compares scheme, host, port and path prefix with the configuration, and returns what follows the
// prefix. With an empty base path and bucket "bk", the path "/v0/b/bk/o/users%2Fu1%2Fa.jpg"
// decodes and loses its first 11 characters, giving "users/u1/a.jpg".
QString objectPathFromUrl(const QUrl &url)
{
    if (!url.isValid() || url.isRelative())
        return {};
    const QUrl base = CloudConfig::current().storageBase;
    if (url.scheme().compare(base.scheme(), Qt::CaseInsensitive) != 0
        || url.host().compare(base.host(), Qt::CaseInsensitive) != 0 || portOf(url) != portOf(base))
        return {};
    QString basePath = base.path(QUrl::FullyDecoded);
    // A base path of "/" shrinks to nothing here, since the prefix below brings its own leading
    // slash.
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    QString b;
    try {
        b = bucket();
    } catch (const AppError &) {
        // With no bucket configured no URL can match, so this is a plain "names none" and not an
        // error.
        return {};
    }
    const QString prefix = basePath + QStringLiteral("/v0/b/") + b + QStringLiteral("/o/");
    const QString path = url.path(QUrl::FullyDecoded);
    // A path equal to the prefix names the bucket's object list and no object.
    if (!path.startsWith(prefix) || path.size() == prefix.size())
        return {};
    return path.mid(prefix.size());
}

QUrl downloadUrl(const QString &objectPath, const QString &token)
{
    return objectUrl(objectPath, QStringLiteral("alt=media&token=") + QString::fromLatin1(QUrl::toPercentEncoding(token)));
}

QCoro::Task<QString> upload(const QString &objectPath, const QByteArray &bytes, const QByteArray &contentType)
{
    // One multipart request: the object's metadata, then its bytes.
    const QByteArray boundary = QUuid::createUuid().toByteArray(QUuid::Id128);
    const QByteArray metadata = QJsonDocument(QJsonObject{{QStringLiteral("name"), objectPath},
                                                          {QStringLiteral("contentType"), QString::fromLatin1(contentType)}})
                                    .toJson(QJsonDocument::Compact);
    CloudRequest request;
    request.method = "POST";
    request.url = QUrl(objectsRoot() + QStringLiteral("?name=") + QString::fromLatin1(QUrl::toPercentEncoding(objectPath)),
                       QUrl::StrictMode);
    // The boundary is 32 hex digits, so it needs no quotes in this header.
    request.contentType = "multipart/related; boundary=" + boundary;
    request.headers.append({QByteArrayLiteral("X-Goog-Upload-Protocol"), QByteArrayLiteral("multipart")});
    // Each part is headers, a blank line and content. The line break before a delimiter belongs to
    // the delimiter, so the stored bytes gain nothing, and the last delimiter ends in two extra
    // dashes.
    request.body = "--" + boundary + "\r\nContent-Type: application/json; charset=utf-8\r\n\r\n" + metadata + "\r\n--"
        + boundary + "\r\nContent-Type: " + contentType + "\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
    const QJsonObject answer = CloudHttp::jsonObjectOf(co_await sendAuthorised(std::move(request)));
    // The answer may list several tokens separated by commas; "a,b" yields "a".
    const QString token = answer.value(QLatin1String("downloadTokens")).toString().section(QLatin1Char(','), 0, 0);
    if (token.isEmpty())
        throw AppError(QStringLiteral("The cloud gave no download token for the uploaded file"));
    co_return downloadUrl(objectPath, token).toString(QUrl::FullyEncoded);
}

QCoro::Task<QByteArray> download(const QUrl &url, qint64 maxBytes)
{
    const QString path = ownObjectPath(url);
    // Decoded here because downloadUrl encodes it again; a token left encoded would turn "%2B"
    // into "%252B".
    const QString token = QUrlQuery(url).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    CloudRequest request;
    request.url = token.isEmpty() ? objectUrl(path, QStringLiteral("alt=media")) : downloadUrl(path, token);
    request.maxResponseBytes = maxBytes;
    const CloudResponse response = co_await sendAuthorised(std::move(request));
    // Tested before the general failure below, so callers can catch a missing object on its own.
    if (response.status == 404)
        throw ObjectNotFound(CloudHttp::errorText(response));
    if (!response.ok())
        throw AppError(CloudHttp::errorText(response));
    // A body of exactly maxBytes passes this test.
    if (response.body.size() > maxBytes)
        throw AppError(QStringLiteral("The file is larger than the limit of ") + QString::number(maxBytes)
                       + QStringLiteral(" bytes"));
    co_return response.body;
}

QCoro::Task<DeleteResult> deleteByUrl(const QUrl &url)
{
    CloudRequest request;
    request.method = "DELETE";
    // Built without a query, so a download token in the given URL is not sent along.
    request.url = objectUrl(ownObjectPath(url));
    const CloudResponse response = co_await sendAuthorised(std::move(request));
    // An object already gone is a result and not an error, so deleting the same URL twice does not
    // throw.
    if (response.status == 404)
        co_return DeleteResult::NotFound;
    if (!response.ok())
        throw AppError(CloudHttp::errorText(response));
    co_return DeleteResult::Deleted;
}

} // namespace StorageClient
