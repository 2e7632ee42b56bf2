#include "widgets/network_image.h"

#include "cloud/cloud_config.h"

#include <QCache>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <functional>
#include <memory>

namespace {
QCache<QString, QImage> &cache()
{
    static QCache<QString, QImage> c(100);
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
    QNetworkReply *reply = network()->get(request);
    reply->setParent(req);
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
            QImage image;
            if (image.loadFromData(reply->readAll())) {
                cache().insert(url, new QImage(image));
                emit req->loaded(image);
            } else {
                emit req->failed(QStringLiteral("Invalid image data"));
            }
        }
        req->deleteLater();
    });
    return req;
}
