#include "services/sync/deletion_records.h"

#include "cloud/firestore_client.h"

namespace DeletionRecords {

QCoro::Task<QList<FirestoreDocument>> since(QString uid, QString entity, QDateTime time)
{
    // Deletions are few: one range on the update time, the collection told apart here, so the
    // query needs no index of its own.
    FirestoreQuery query;
    query.parentPath = QStringLiteral("users/") + uid;
    query.collectionId = collectionId();
    query.where.append({QStringLiteral("updatedAt"), QStringLiteral("GREATER_THAN_OR_EQUAL"), time});
    QList<FirestoreDocument> records = co_await FirestoreClient::runQuery(query);
    records.removeIf([&entity](const FirestoreDocument &d) {
        return !d.error.isEmpty() || d.fields.value(QStringLiteral("collection")).toString() != entity
            || d.fields.value(QStringLiteral("documentId")).toString().isEmpty();
    });
    co_return records;
}

QCoro::Task<int> prune(QString uid, QDateTime before)
{
    constexpr int kPage = 300;
    FirestoreQuery query;
    query.parentPath = QStringLiteral("users/") + uid;
    query.collectionId = collectionId();
    query.where.append({QStringLiteral("updatedAt"), QStringLiteral("LESS_THAN"), before});
    query.select = {QStringLiteral("__name__")};
    query.limit = kPage;
    int pruned = 0;
    for (;;) {
        const QList<FirestoreDocument> old = co_await FirestoreClient::runQuery(query);
        for (const FirestoreDocument &record : old) {
            co_await FirestoreClient::deleteDocument(record.path);
            ++pruned;
        }
        if (old.size() < kPage)
            break;
    }
    co_return pruned;
}

bool madeAfter(const FirestoreDocument &record, qint64 msSinceEpoch)
{
    const QVariant made = record.fields.value(QStringLiteral("documentCreatedAt"));
    return made.typeId() == QMetaType::QDateTime && made.toDateTime().isValid()
        && made.toDateTime().toMSecsSinceEpoch() > msSinceEpoch;
}

} // namespace DeletionRecords
