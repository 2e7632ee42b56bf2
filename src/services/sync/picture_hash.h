#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The content hash of a record's picture, kept in its cloud document ("imageHash" of items,
// "photoHash" of customers) beside the download URL: what the file behind the URL holds. A
// picture set again with the same bytes (a record edited for its name) keeps its URL and is
// neither uploaded again nor deleted.
namespace PictureHash {
QString of(const QByteArray &bytes);
// Nothing when the file cannot be read.
std::optional<QString> ofFile(const QString &path);
// Whether the file at newPath holds the bytes the record's cloud URL already holds: by the hash
// kept with the record's synced document, or, for a document written before hashes were kept,
// by the bytes of the record's current local file.
bool sameAsUploaded(const QString &entity, const QString &id, const std::optional<QString> &url,
                    const std::optional<QString> &oldPath, const QString &newPath);
} // namespace PictureHash
