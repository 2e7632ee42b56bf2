#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSize>
#include <cstring>

// Picture files as users and phones make them, for the decoding and storing tests.
namespace PictureFiles {

inline QByteArray encode(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

inline quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A few hundred bytes of PNG whose header claims a canvas of width x height.
inline QByteArray claimedCanvas(quint32 width, quint32 height)
{
    QImage small(8, 6, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray png = encode(small, "PNG");
    // Signature (8), IHDR length (4), "IHDR" (4), then width and height; the chunk's CRC follows its 13 data bytes.
    const auto put = [&png](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
    };
    put(16, width);
    put(20, height);
    put(29, crc32(png.mid(12, 17)));
    return png;
}

// A real PNG of width x height that compresses to little (one bit a pixel, a band of ink).
inline QByteArray sparsePng(int width, int height)
{
    QImage image(width, height, QImage::Format_Mono);
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    image.fill(0);
    for (int y = height / 3; y < 2 * height / 3; ++y)
        memset(image.scanLine(y), 0xFF, size_t(image.bytesPerLine()));
    return encode(image, "PNG");
}

// A phone photo: a JPEG of width x height with a gradient and a dark square in its middle.
inline QByteArray photoJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width; ++x)
            row[x] = uchar(128 + (x * 100) / width);
    }
    QPainter p(&image);
    p.fillRect(QRect(width * 2 / 5, height * 2 / 5, width / 5, height / 5), Qt::black);
    p.end();
    return encode(image, "JPEG", 70);
}

} // namespace PictureFiles
