#pragma once

#include "utils/image_utils.h"

#include <QImage>
#include <QObject>
#include <QString>

class QNetworkAccessManager;

// Fetches a picture by URL with progress; decoded pictures are kept in a
// small in-memory cache so lists do not fetch the same picture twice. Only addresses the
// cloud image rule allows are fetched (https, or the configured storage host), only a 200
// answer counts, and a body over the size cap is cut off; everything else fails.
// A small file can claim a huge canvas, so pictures beyond a pixel budget are refused before
// decoding, and the rest are decoded no larger than any screen shows them.
class NetworkImageRequest : public QObject {
    Q_OBJECT
public:
    // Starts the fetch; the request deletes itself after `loaded` or `failed`.
    static NetworkImageRequest *start(const QString &url, QObject *receiver);
    static void clearCache();
    static QNetworkAccessManager *network();

    // Pictures are shown in cards, avatars and the profile's boxes: none needs more device pixels a side.
    static constexpr int kMaxShownEdge = 1024;
    static constexpr qint64 kMaxPixels = ImageUtils::kMaxPixels;
    // The decoded picture, fitted within kMaxShownEdge; a null image and `error` when refused.
    static QImage decode(const QByteArray &bytes, QString *error);

signals:
    void progress(qint64 received, qint64 total);
    void loaded(const QImage &image);
    void failed(const QString &error);

private:
    explicit NetworkImageRequest(QObject *parent) : QObject(parent) {}
};
