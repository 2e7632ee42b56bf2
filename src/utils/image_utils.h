#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

// Pictures: picked ones stored at the size they are shown, stored ones decoded at the size they
// are drawn. Local image files are <documents folder>/<folder>/<name>.jpg.
namespace ImageUtils {

// The long side of a stored photo: the largest any screen or document shows it.
constexpr int kPhotoEdge = 1024;
// The long side of a stored logo or signature: documents print them under 120 pt, at 300 dpi.
constexpr int kMarkEdge = 512;
// A header claiming more pixels than this is refused unread. JPEG decodes at a fraction of its
// size, so a phone photo may claim more; any other format decodes whole before scaling.
constexpr qint64 kMaxPixels = 4096LL * 4096LL;
constexpr qint64 kMaxJpegPixels = 100LL * 1000LL * 1000LL;

// Full path of the written file, or nothing when saving failed (logged).
std::optional<QString> saveLocally(const QByteArray &bytes, const QString &folder, const QString &name);

// The picture in `bytes`, its header read first: refused (a null image and the reason in
// `error`) when it is not a picture or claims too many pixels; otherwise decoded straight at
// the size that fits `fit` (`mode` as in QSize::scaled; never enlarged), turned upright.
QImage decode(const QByteArray &bytes, QSize fit, Qt::AspectRatioMode mode = Qt::KeepAspectRatio,
              QString *error = nullptr);
// The same for a file.
QImage decodeFile(const QString &path, QSize fit, Qt::AspectRatioMode mode = Qt::KeepAspectRatio,
                  QString *error = nullptr);

// A stored picture as drawn at `fit`, decoded once and kept by path, size and the file's time,
// so a repaint decodes nothing. A picture of ours stored larger than a photo is first written
// again at kPhotoEdge (and so goes up again once, as a changed picture). Null when unreadable.
QImage storedPicture(const QString &path, QSize fit, Qt::AspectRatioMode mode = Qt::KeepAspectRatio);

// A picked picture as it is stored and uploaded: at most `edge` on its long side, as JPEG (PNG
// when it has transparency). A JPEG or PNG already that small is kept as it is. Nothing, and the
// reason in `error`, when it cannot be read or is too large to decode.
std::optional<QByteArray> preparePicked(const QByteArray &bytes, int edge, QString *error = nullptr);
// Pictures on their way to the cloud or from it: as preparePicked() at kPhotoEdge; bytes that
// cannot be decoded are passed on unchanged for the readers to refuse.
QByteArray compressBytes(const QByteArray &bytes);

} // namespace ImageUtils
