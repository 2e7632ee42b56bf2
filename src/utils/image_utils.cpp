/*
 * Turns picture bytes and files into images, prepares picked pictures for storing, and writes them
 * under the documents folder. Both decoders share one path that reads the header, refuses
 * oversized or cut pictures, and only then decodes, scaled down to the wanted box. Stored pictures
 * go through a cache shared by all callers under one lock; on a miss, an oversized stored file is
 * first rewritten smaller and then decoded. Failures come back as a null image or an empty
 * optional, with a reason where the caller passed a string for it.
 */
#include "utils/image_utils.h"

#include "platform/app_paths.h"
#include "platform/log.h"
#include "platform/private_folder.h"
#include "platform/app_error.h"

#include <QBuffer>
#include <QCache>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>

namespace {

// Names can come from cloud records (ids), so they must not climb out of the images folder.
void checkPathParts(const QString &folder, const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name == QLatin1String(".") || name == QLatin1String(".."))
        throw AppError(QStringLiteral("invalid image name '%1'").arg(name));
    if (folder.isEmpty() || QDir::isAbsolutePath(folder) || folder.contains(QLatin1Char('\\')))
        throw AppError(QStringLiteral("invalid image folder '%1'").arg(folder));
    // A nested relative folder such as "a/b" passes; "a//b", "a/" and "a/../b" fail, because an
    // empty part counts as invalid too.
    const QStringList parts = folder.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            throw AppError(QStringLiteral("invalid image folder '%1'").arg(folder));
    }
}

void fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
}

// The caller makes sure that at + 1 is inside the array. The casts to quint8 matter because char
// may be signed: bytes 0x01 0x10 give 272.
quint16 bigEndian16(const QByteArray &b, qsizetype at)
{
    return quint16((quint8(b[at]) << 8) | quint8(b[at + 1]));
}

// A JPEG holds its end marker after the scans of its picture (a thumbnail's scans sit inside
// a segment and are passed over; data after the end, as in motion photos, does not matter).
bool jpegWhole(const QByteArray &b)
{
    qsizetype at = 2; // after the start marker
    while (at + 2 <= b.size()) {
        if (quint8(b[at]) != 0xFF)
            return false;
        const quint8 marker = quint8(b[at + 1]);
        if (marker == 0xD9)
            return true;
        // Any number of 0xFF bytes may stand before a marker, so step one byte and look again.
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (at + 4 > b.size())
            return false;
        // The length counts its own two bytes but not the marker, hence 2 + length: a segment at 2
        // with length 16 leads to the next marker at 20.
        const qsizetype length = bigEndian16(b, at + 2);
        at += 2 + length;
        if (marker != 0xDA)
            continue;
        // Entropy-coded data runs to the next marker that is not a stuffed 0xFF or a restart.
        while (at + 1 < b.size()) {
            // Stopping here leaves `at` on the marker for the outer loop, so pictures with several
            // scans are followed through. If the data runs out first, the outer condition fails
            // and the picture counts as cut.
            if (quint8(b[at]) == 0xFF) {
                const quint8 next = quint8(b[at + 1]);
                if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7))
                    break;
            }
            ++at;
        }
    }
    return false;
}

// A PNG's chunks run whole up to its end chunk.
bool pngWhole(const QByteArray &b)
{
    qsizetype at = 8; // after the signature
    while (at + 12 <= b.size()) {
        // Widened to 64 bits before the top shift, so a length with its high bit set stays
        // positive and `at` always moves forward.
        const qint64 length = (qint64(quint8(b[at])) << 24) | (quint8(b[at + 1]) << 16) | (quint8(b[at + 2]) << 8)
                              | quint8(b[at + 3]);
        if (b.mid(at + 4, 4) == "IEND")
            return true;
        // The 12 are the length, type and checksum fields of four bytes each: a header chunk at 8
        // with 13 data bytes leads to 33.
        at += 12 + length;
    }
    return false;
}

// Whether the picture's bytes run to its end: a cut JPEG or PNG decodes with its lower part
// grey or missing and no error. Other formats fail to decode when cut.
bool wholePicture(QIODevice *device, const QByteArray &format)
{
    if (format != "jpeg" && format != "png")
        return true;
    // The reader has already consumed the header from this same device, so its position is put
    // back for the decoding that follows.
    const qint64 at = device->pos();
    device->seek(0);
    const QByteArray bytes = device->readAll();
    device->seek(at);
    return format == "jpeg" ? jpegWhole(bytes) : pngWhole(bytes);
}

// Scaling is applied to the picture as stored, before it is turned upright, so the box is turned
// instead: for a 4000 x 3000 picture lying on its side, a 600 x 800 box becomes 800 x 600. An
// invalid or empty `fit` means full size.
QImage decodeFrom(QIODevice *device, QSize fit, Qt::AspectRatioMode mode, QString *error)
{
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        fail(error, QStringLiteral("This file is not a picture that can be read"));
        return {};
    }
    const qint64 limit = reader.format() == "jpeg" ? ImageUtils::kMaxJpegPixels : ImageUtils::kMaxPixels;
    // Judged from the header, before memory is taken for the pixels; the 64-bit product cannot
    // overflow as an int would.
    if (qint64(size.width()) * size.height() > limit) {
        fail(error, QStringLiteral("This picture is too large (%1 x %2 pixels)").arg(size.width()).arg(size.height()));
        return {};
    }
    if (!wholePicture(device, reader.format())) {
        fail(error, QStringLiteral("This file is not a picture that can be read"));
        return {};
    }
    // The box is upright; the stored picture may lie on its side.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        fit.transpose();
    if (fit.isValid() && !fit.isEmpty()) {
        const QSize target = size.scaled(fit, mode);
        if ((target.width() < size.width() || target.height() < size.height()) && !target.isEmpty())
            reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull())
        fail(error, QStringLiteral("This file is not a picture that can be read"));
    return image;
}

// An alpha channel alone proves nothing, as every pixel may be opaque. The fixed 32-bit format
// lets each row be read as QRgb values.
bool hasTransparency(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return false;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(row[x]) < 255)
                return true;
    }
    return false;
}

struct Header {
    QSize size;
    QByteArray format;
};

// Reads no pixels; bytes that are not a picture give an invalid size, which callers must check.
Header readHeader(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return {reader.size(), reader.format()};
}

// Decoded pictures, counted in KB of pixels.
struct Kept {
    // QCache does no locking of its own, and even a lookup reorders its entries, so hold this for
    // reads as well.
    QMutex lock;
    QCache<QString, QImage> images{32 * 1024};
};
Kept &kept()
{
    static Kept all;
    return all;
}

// A picture of ours (under the documents folder) stored larger than a photo is shown, or in a
// format other than JPEG or PNG, is written again as a photo is stored.
void shrinkStoredLarge(const QString &path)
{
    // The closing slash keeps a sibling folder whose name merely begins the same way from
    // matching.
    const QString documents = QDir(AppPaths::documents()).absolutePath() + QLatin1Char('/');
    if (!QFileInfo(path).absoluteFilePath().startsWith(documents))
        return;
    QImageReader header(path);
    header.setDecideFormatFromContent(true);
    const QSize size = header.size();
    const QByteArray format = header.format();
    // A rewritten file meets this condition the next time, so it is not encoded again and again.
    if (!size.isValid() || (std::max(size.width(), size.height()) <= ImageUtils::kPhotoEdge && (format == "jpeg" || format == "png")))
        return;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = in.readAll();
    in.close();
    QString why;
    const std::optional<QByteArray> smaller = ImageUtils::preparePicked(bytes, ImageUtils::kPhotoEdge, &why);
    if (!smaller || *smaller == bytes)
        return;
    try {
        PrivateFolder::write(path, *smaller);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Picture %1 could not be written at its shown size").arg(path), e);
        return;
    }
    Log::line(QStringLiteral("Picture %1 of %2 x %3 pixels written again at its shown size")
                  .arg(path)
                  .arg(size.width())
                  .arg(size.height()));
}

} // namespace

std::optional<QString> ImageUtils::saveLocally(const QByteArray &bytes, const QString &folder,
                                               const QString &name)
{
    try {
        checkPathParts(folder, name);
        const QString documents = AppPaths::documents();
        if (documents.isEmpty())
            throw AppError(QStringLiteral("documents folder unavailable"));
        const QString dirPath = documents + QLatin1Char('/') + folder;
        if (!QDir(dirPath).exists() && !QDir().mkpath(dirPath))
            throw AppError(QStringLiteral("cannot create folder %1").arg(dirPath));
        // The extension is the same whatever the bytes hold, PNG included; the readers here go by
        // content, not by name.
        const QString path = dirPath + QLatin1Char('/') + name + QStringLiteral(".jpg");
        PrivateFolder::write(path, bytes);
        return path;
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error saving image locally"), e);
        return std::nullopt;
    }
}

QImage ImageUtils::decode(const QByteArray &bytes, QSize fit, Qt::AspectRatioMode mode, QString *error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return decodeFrom(&buffer, fit, mode, error);
}

QImage ImageUtils::decodeFile(const QString &path, QSize fit, Qt::AspectRatioMode mode, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        return {};
    }
    return decodeFrom(&file, fit, mode, error);
}

// The lock is held through shrinking and decoding, so two callers never rewrite one file at once,
// but others wait meanwhile.
QImage ImageUtils::storedPicture(const QString &path, QSize fit, Qt::AspectRatioMode mode)
{
    if (path.isEmpty())
        return {};
    Kept &all = kept();
    const QMutexLocker locker(&all.lock);
    // The file's time and size are part of the key, so a replaced file misses its old entry. It is
    // worked out afresh at each insert because shrinking changes both.
    const auto keyOf = [&] {
        const QFileInfo info(path);
        return QStringLiteral("%1|%2x%3|%4|%5|%6")
            .arg(path)
            .arg(fit.width())
            .arg(fit.height())
            .arg(int(mode))
            .arg(info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1)
            .arg(info.size());
    };
    if (const QImage *hit = all.images.object(keyOf()))
        return *hit;
    if (!QFileInfo(path).isFile()) {
        // A miss is kept too, so a missing file is not looked for at every paint.
        all.images.insert(keyOf(), new QImage, 1);
        return {};
    }
    shrinkStoredLarge(path);
    auto *image = new QImage(decodeFile(path, fit, mode));
    // Copied before the insert, since QCache deletes an object at once when its cost exceeds the
    // whole cache. The copy shares the pixels.
    const QImage out = *image;
    // A 1600 x 1200 picture at 4 bytes a pixel costs 7500, so four fit into 32768. The minimum of
    // 1 covers a null image, which is kept like a missing file.
    all.images.insert(keyOf(), image, int(std::max<qint64>(1, image->sizeInBytes() / 1024)));
    return out;
}

std::optional<QByteArray> ImageUtils::preparePicked(const QByteArray &bytes, int edge, QString *error)
{
    const Header header = readHeader(bytes);
    const bool small = header.size.isValid() && std::max(header.size.width(), header.size.height()) <= edge;
    // Returned byte for byte to spare a second lossy encoding. A cut JPEG falls through to
    // decode(), which refuses it with a reason.
    if (small && header.format == "jpeg" && jpegWhole(bytes))
        return bytes;
    const QImage image = decode(bytes, QSize(edge, edge), Qt::KeepAspectRatio, error);
    if (image.isNull())
        return std::nullopt;
    const bool transparent = hasTransparency(image);
    // Tested only after decoding, because transparency shows in the pixels and decoding also
    // refuses a cut PNG. A small opaque PNG goes on to become a JPEG.
    if (small && header.format == "png" && transparent)
        return bytes;
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no alpha, so the channel is dropped first; transparent pictures stay PNG.
    const bool written = transparent ? image.save(&buffer, "PNG")
                                     : image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 85);
    if (!written) {
        fail(error, QStringLiteral("The picture could not be stored"));
        return std::nullopt;
    }
    return out;
}

// Bytes that cannot be prepared come back unchanged, so a caller cannot tell failure from a
// picture that was already small.
QByteArray ImageUtils::compressBytes(const QByteArray &bytes)
{
    return preparePicked(bytes, kPhotoEdge).value_or(bytes);
}
