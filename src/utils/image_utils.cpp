#include "utils/image_utils.h"

#include "platform/app_paths.h"
#include "platform/log.h"
#include "platform/app_error.h"

#include <QDir>
#include <QSaveFile>

namespace {

// Names can come from cloud records (ids), so they must not climb out of the images folder.
void checkPathParts(const QString &folder, const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name == QLatin1String(".") || name == QLatin1String(".."))
        throw AppError(QStringLiteral("invalid image name '%1'").arg(name));
    if (folder.isEmpty() || QDir::isAbsolutePath(folder) || folder.contains(QLatin1Char('\\')))
        throw AppError(QStringLiteral("invalid image folder '%1'").arg(folder));
    const QStringList parts = folder.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            throw AppError(QStringLiteral("invalid image folder '%1'").arg(folder));
    }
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
        const QString path = dirPath + QLatin1Char('/') + name + QStringLiteral(".jpg");
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw AppError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        if (file.write(bytes) != bytes.size() || !file.commit())
            throw AppError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return path;
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error saving image locally"), e);
        return std::nullopt;
    }
}

QByteArray ImageUtils::compressBytes(const QByteArray &bytes)
{
    return bytes;
}
