#pragma once

#include <QString>
#include <optional>

// Records whose write the cloud refused for its size (with what the document held already, a
// write under the limit can be over it). Such a record is not sent again until it changes,
// across restarts, and its user is told once per change of it. Kept per account; GUI thread.
namespace SizeRefusals {

// The size the cloud counted when it refused this version of the record's document, if it did.
std::optional<qint64> refused(const QString &entity, const QString &docId, const QString &version);
void note(const QString &entity, const QString &docId, const QString &version, qint64 bytes);
// Written, or deleted: a later refusal is told anew.
void forget(const QString &entity, const QString &docId);

} // namespace SizeRefusals
