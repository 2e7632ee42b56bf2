#pragma once

#include <QImage>
#include <QObject>
#include <QString>

class QNetworkAccessManager;

// Fetches a picture by URL with progress; decoded pictures are kept in a
// small in-memory cache so lists do not fetch the same picture twice. Only addresses the
// cloud image rule allows are fetched (https, or the configured storage host), only a 200
// answer counts, and a body over the size cap is cut off; everything else fails.
class NetworkImageRequest : public QObject {
    Q_OBJECT
public:
    // Starts the fetch; the request deletes itself after `loaded` or `failed`.
    static NetworkImageRequest *start(const QString &url, QObject *receiver);
    static void clearCache();
    static QNetworkAccessManager *network();

signals:
    void progress(qint64 received, qint64 total);
    void loaded(const QImage &image);
    void failed(const QString &error);

private:
    explicit NetworkImageRequest(QObject *parent) : QObject(parent) {}
};
