#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

struct FirestoreDocument;

// A device that deletes a record's document writes, in the same commit, a small record of the
// deletion in users/<uid>/deletions (collection, documentId, deletedBy, mark, deletedAt and
// updatedAt), so other devices learn of it without listing the collection.
namespace DeletionRecords {
inline QString collectionId() { return QStringLiteral("deletions"); }
// The records of deletions from the user's collection `entity` written at or after the time
// (to the millisecond), each with its documentId and deletedBy.
QCoro::Task<QList<FirestoreDocument>> since(QString uid, QString entity, QDateTime time);
} // namespace DeletionRecords
