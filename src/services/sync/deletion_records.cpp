/*
 * Reads and prunes the cloud's records of deletions and answers questions about them. since()
 * fetches one collection's records from a time on, and prune() deletes those of all collections
 * last updated before a time. The offline limit comes from a preference and is kept within bounds
 * here.
 */
#include "services/sync/deletion_records.h"

#include "platform/preferences.h"

#include <algorithm>

#include "cloud/firestore_client.h"

namespace {
constexpr int kDefaultMaxOfflineDays = 90;
} // namespace

namespace DeletionRecords {

QString recordId(const QString &collection, const QString &docId) { return collection + QLatin1Char('_') + docId; }

QString maxOfflineDaysKey() { return QStringLiteral("max_offline_days_v1"); }

int maxOfflineDays()
{
    const qint64 days = Preferences::instance().intOr(maxOfflineDaysKey(), kDefaultMaxOfflineDays);
    // Clamped while still 64 bits wide, so a huge value cannot overflow the int. A stored 0 or
    // negative number counts as 1 day.
    return int(std::clamp<qint64>(days, 1, 36500));
}


QCoro::Task<QList<FirestoreDocument>> since(QString uid, QString entity, QDateTime time)
{
    // The collection's own records only (the index on collection and update time serves it):
    // a shop's deleted bills are not read again by every other collection's pull.
    FirestoreQuery query;
    query.parentPath = QStringLiteral("users/") + uid;
    query.collectionId = collectionId();
    query.where.append({QStringLiteral("collection"), QStringLiteral("EQUAL"), entity});
    query.where.append({QStringLiteral("updatedAt"), QStringLiteral("GREATER_THAN_OR_EQUAL"), time});
    QList<FirestoreDocument> records = co_await FirestoreClient::runQuery(query);
    // Results with an error, of another collection or without a document id are dropped, so
    // callers can rely on documentId being filled.
    records.removeIf([&entity](const FirestoreDocument &d) {
        return !d.error.isEmpty() || d.fields.value(QStringLiteral("collection")).toString() != entity
            || d.fields.value(QStringLiteral("documentId")).toString().isEmpty();
    });
    co_return records;
}

QCoro::Task<int> prune(QString uid, QDateTime before)
{
    // A page's names go in one commit (the most one commit holds).
    constexpr int kPage = FirestoreClient::kMaxBatchWrites;
    FirestoreQuery query;
    query.parentPath = QStringLiteral("users/") + uid;
    query.collectionId = collectionId();
    query.where.append({QStringLiteral("updatedAt"), QStringLiteral("LESS_THAN"), before});
    query.select = {QStringLiteral("__name__")};
    query.limit = kPage;
    int pruned = 0;
    // The same query serves each page because the page before it is deleted first. A full page may
    // not be the last, so exactly kPage old records take a second query, which finds none and ends
    // the loop.
    for (;;) {
        const QList<FirestoreDocument> old = co_await FirestoreClient::runQuery(query);
        QStringList paths;
        for (const FirestoreDocument &record : old)
            paths.append(record.path);
        co_await FirestoreClient::deleteDocuments(paths);
        pruned += int(paths.size());
        if (old.size() < kPage)
            break;
    }
    co_return pruned;
}

bool madeAfter(const FirestoreDocument &record, qint64 msSinceEpoch)
{
    // A missing or wrongly typed time answers false, as does a time equal to msSinceEpoch.
    const QVariant made = record.fields.value(QStringLiteral("documentCreatedAt"));
    return made.typeId() == QMetaType::QDateTime && made.toDateTime().isValid()
        && made.toDateTime().toMSecsSinceEpoch() > msSinceEpoch;
}

} // namespace DeletionRecords
