/*
 * Turns an image address into a decoded QImage and reports the outcome through signals. start()
 * tries the shared cache, then the address rule and the local cloud preparation, and only then
 * sends a request; the finished handler decodes the body, caches the picture and emits it. The
 * cache and the network manager are function-local statics, so a picture fetched by one request is
 * a hit for later ones. Outcomes known before anything is sent are posted to the event loop, which
 * leaves the caller time to connect.
 */
#include "widgets/network_image.h"

#include "cloud/cloud_config.h"
#include "cloud/local_cloud_access.h"

#include <QBuffer>
#include <QCache>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace {
// Counted in KB of decoded pixels, not in entries: one picture can weigh as much as a hundred.
constexpr int kCacheKb = 32 * 1024;

QCache<QString, QImage> &cache()
{
    static QCache<QString, QImage> c(kCacheKb);
    return c;
}
} // namespace

QNetworkAccessManager *NetworkImageRequest::network()
{
    static QNetworkAccessManager *nam = [] {
        auto *n = new QNetworkAccessManager;
        n->setTransferTimeout(30000);
        return n;
    }();
    return nam;
}

void NetworkImageRequest::clearCache() { cache().clear(); }

QImage NetworkImageRequest::decode(const QByteArray &bytes, QString *error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Read without decoding the pixels; a format that cannot tell its size this way gives an
    // invalid one and is refused.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        *error = QStringLiteral("Invalid image data");
        return {};
    }
    // Widened before multiplying: 65536 x 65536 is 4294967296, too much for an int.
    if (qint64(size.width()) * size.height() > kMaxPixels) {
        *error = QStringLiteral("Image too large (%1 x %2 pixels)").arg(size.width()).arg(size.height());
        return {};
    }
    // 2048 x 1024 is read as 1024 x 512; pictures already within the edge keep their size.
    if (size.width() > kMaxShownEdge || size.height() > kMaxShownEdge)
        reader.setScaledSize(size.scaled(kMaxShownEdge, kMaxShownEdge, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        *error = QStringLiteral("Invalid image data");
    return image;
}

NetworkImageRequest *NetworkImageRequest::start(const QString &url, QObject *receiver)
{
    auto *req = new NetworkImageRequest(receiver);
    auto answerLater = [req](std::function<void()> emitIt) {
        QTimer::singleShot(0, req, [req, emitIt = std::move(emitIt)] {
            emitIt();
            req->deleteLater();
        });
    };
    if (QImage *hit = cache().object(url)) {
        // Copied now, because the cache owns its object and may evict it before the posted call
        // runs.
        const QImage image = *hit;
        answerLater([req, image] { emit req->loaded(image); });
        return req;
    }
    // Addresses come from cloud documents: the same hosts and size as logo downloads.
    const QUrl address(url);
    if (!CloudConfig::isAllowedImageUrl(address)) {
        answerLater([req] { emit req->failed(QStringLiteral("Image address not allowed")); });
        return req;
    }
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    if (!LocalCloudAccess::prepare(request)) {
        answerLater([req] { emit req->failed(QStringLiteral("The local cloud is not ready")); });
        return req;
    }
    QNetworkReply *reply = network()->get(request);
    // As a child, the reply goes when the request does, also when the receiver is deleted
    // mid-transfer.
    reply->setParent(req);
    // Under this policy Qt waits at a redirect until redirectAllowed is emitted, so the new
    // address is checked before it is contacted.
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &to) {
        if (CloudConfig::isAllowedImageUrl(to))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::downloadProgress, req, [req, reply, tooLarge](qint64 received, qint64 total) {
        if (received > CloudConfig::kMaxImageBytes || total > CloudConfig::kMaxImageBytes) {
            *tooLarge = true;
            reply->abort();
            return;
        }
        emit req->progress(received, total);
    });
    connect(reply, &QNetworkReply::finished, req, [req, reply, url, tooLarge] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (*tooLarge) {
            emit req->failed(QStringLiteral("Image larger than %1 bytes").arg(CloudConfig::kMaxImageBytes));
        } else if (reply->error() != QNetworkReply::NoError && status == 0) {
            emit req->failed(reply->errorString());
        } else if (status != 200) {
            emit req->failed(QStringLiteral("HTTP status %1").arg(status));
        } else {
            QString error;
            const QImage image = decode(reply->readAll(), &error);
            if (!image.isNull()) {
                // The cache takes ownership of the copy. At 4 bytes a pixel, 1024 x 1024 costs
                // 4096 KB, so eight such pictures fill it.
                cache().insert(url, new QImage(image), int(std::max<qint64>(1, image.sizeInBytes() / 1024)));
                emit req->loaded(image);
            } else {
                emit req->failed(error);
            }
        }
        req->deleteLater();
    });
    return req;
}
