#include "widgets/network_image.h"

#include <QCache>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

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
    if (QImage *hit = cache().object(url)) {
        const QImage image = *hit;
        QTimer::singleShot(0, req, [req, image] {
            emit req->loaded(image);
            req->deleteLater();
        });
        return req;
    }
    QNetworkReply *reply = network()->get(QNetworkRequest(QUrl(url)));
    reply->setParent(req);
    connect(reply, &QNetworkReply::downloadProgress, req, &NetworkImageRequest::progress);
    connect(reply, &QNetworkReply::finished, req, [req, reply, url] {
        if (reply->error() != QNetworkReply::NoError) {
            emit req->failed(reply->errorString());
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
