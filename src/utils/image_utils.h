#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Local image files: <documents folder>/<folder>/<name>.jpg, holding the bytes unchanged.
namespace ImageUtils {
// Full path of the written file, or nothing when saving failed (logged).
std::optional<QString> saveLocally(const QByteArray &bytes, const QString &folder, const QString &name);
// Images pass through here before being saved or uploaded; the bytes stay as they are.
QByteArray compressBytes(const QByteArray &bytes);
} // namespace ImageUtils
