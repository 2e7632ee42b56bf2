#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

struct FirestoreDocument;

// A device that deletes a record's document writes, in the same commit, a small record of the
// deletion in users/<uid>/deletions (collection, documentId, deletedBy, mark, deletedAt and
// updatedAt, and the deleted document's making time as documentCreatedAt), so other devices learn
// of it without listing the collection.
namespace DeletionRecords {
inline QString collectionId() { return QStringLiteral("deletions"); }
// The id of the record of the deletion of users/<uid>/<collection>/<docId>.
QString recordId(const QString &collection, const QString &docId);
// The longest a device may stay offline, in days (the preference maxOfflineDaysKey, 90 when
// unset): records of deletions older than that are pruned; a device away longer compares each
// collection's names with its rows before it trusts them.
QString maxOfflineDaysKey();
int maxOfflineDays();
// The records of deletions from the user's collection `entity` written at or after the time
// (to the millisecond), each with its documentId and deletedBy.
QCoro::Task<QList<FirestoreDocument>> since(QString uid, QString entity, QDateTime time);
// Deletes the user's records of deletions last written before the time; how many went.
QCoro::Task<int> prune(QString uid, QDateTime before);
// Whether the deleted document was made after the time (the record names its making time;
// records written without it answer no): no count taken at that time held it.
bool madeAfter(const FirestoreDocument &record, qint64 msSinceEpoch);
} // namespace DeletionRecords
