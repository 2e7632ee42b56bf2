/*
 * Compares pictures by content, so a new path alone does not make a new picture. The kept hash is
 * asked first, and the old local file's bytes only when no hash can answer. A missing URL or an
 * unreadable new file gives false.
 */
#include "services/sync/picture_hash.h"

#include "platform/log.h"
#include "services/sync/collections.h"
#include "services/sync/sync_copies.h"

#include <QCryptographicHash>
#include <QFile>

namespace {
std::optional<QByteArray> bytesOf(const QString &path)
{
    QFile file(path);
    // An empty file still opens and gives empty bytes, which have a hash; only a failed open gives
    // nothing.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}
} // namespace

QString PictureHash::of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

std::optional<QString> PictureHash::ofFile(const QString &path)
{
    const std::optional<QByteArray> bytes = bytesOf(path);
    return bytes ? std::optional<QString>(of(*bytes)) : std::nullopt;
}

bool PictureHash::sameAsUploaded(const QString &entity, const QString &id, const std::optional<QString> &url,
                                 const std::optional<QString> &oldPath, const QString &newPath)
{
    if (!url || url->isEmpty())
        return false;
    const std::optional<QByteArray> fresh = bytesOf(newPath);
    if (!fresh)
        return false;
    try {
        const std::optional<KeptCopy> kept = SyncCopies::get(entity, id);
        const PictureFields &picture = *collection(entity).picture;
        // The kept hash speaks for the kept URL's file, so it counts only while the record still
        // has that URL.
        if (kept && kept->fields.value(picture.urlField).toString() == *url) {
            const QString hash = kept->fields.value(picture.hashField).toString();
            if (!hash.isEmpty())
                return hash == of(*fresh);
        }
    } catch (const std::exception &e) {
        // A failed read of the copy falls through to comparing the local files.
        Log::error(QStringLiteral("Error reading the kept picture hash"), e);
    }
    const std::optional<QByteArray> current = oldPath ? bytesOf(*oldPath) : std::nullopt;
    return current && *current == *fresh;
}
