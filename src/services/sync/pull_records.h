#pragma once

// The ways a collection's documents come down, shared by the collections' pull routines:
// records keyed by a remote id, stored in slices as their listing's pages come; items and
// customers, matched by their own ids and written in slices after their pictures.
#include "platform/log.h"
#include "services/storage/database_helper.h"
#include "services/storage/pulled_rows_table.h"
#include "services/sync/account_guard.h"
#include "services/sync/record_codecs.h"
#include "services/sync/collections.h"
#include "services/sync/free_in_pieces.h"
#include "services/sync/pull_pipeline.h"
#include "services/sync/store_work.h"
#include "services/sync/sync_copies.h"
#include "services/sync/sync_notices.h"
#include "services/sync/sync_service.h"

#include <QElapsedTimer>

template <typename Record>
QCoro::Task<> PullPipeline::pullRecords(QString uid, const CollectionSpec &collection,
                                        Record (*decode)(const QVariantMap &, const QString &),
                                        std::function<bool(const Record &)> merge, std::function<void(qint64)> remove,
                                        std::function<void(const QString &, const QVariantMap &)> dependants)
{
    const QString entity = collection.name;
    Context context = start(collection);
    // A listed page is stored and let go before the next is read: a restore never holds the
    // whole collection. What changed since the last pull comes as one page.
    const FirestoreClient::ListedPage storePage = [&, this](QList<FirestoreDocument> &documents) -> QCoro::Task<> {
        QList<Pulled> chosen = co_await select(documents, collection, context, uid, true);
        std::function<void(qsizetype)> storeOne = [&](qsizetype i) {
            const Pulled &pulled = chosen.at(i);
            // Taken from the listing, so its memory goes slice by slice rather than all at the end.
            const FirestoreDocument document = std::move(*pulled.document);
            std::optional<Record> record;
            decodeLeniently(collection, pulled.key, document.fields,
                            [&](const QVariantMap &fields) { record = decode(fields, pulled.key); });
            if (merge(*record)) {
                SyncCopies::put(entity, pulled.key, KeptCopy{document.fields, document.updateTimeText});
                if (dependants)
                    dependants(pulled.key, document.fields);
            }
            m_notices.replacedEdit(entity, document.fields, context.deviceId);
        };
        co_await store(uid, collection, keysOf(chosen), std::move(storeOne));
        co_await freeInPieces(std::move(chosen));
    };
    Listing listing = co_await list(uid, collection, storePage);
    if (!listing.documents.isEmpty())
        co_await storePage(listing.documents);
    const std::function<void(const QVariant &)> removeById = [remove](const QVariant &id) { remove(id.toLongLong()); };
    noteLostToDeletes(collection, listing);
    co_await removeGone(uid, collection, std::move(listing.removed), removeById);
    // The mark's commit waits on the disk in the storage worker, not on the window.
    if (!listing.whole || co_await deleteUnseen(uid, collection, context.seen, std::move(remove)))
        co_await StoreWork::run(uid, [&] { SyncCopies::setPullMark(entity, listing.mark); });
    completed(collection);
    co_await freeInPieces(std::move(listing.documents));
    co_await freeInPieces(context.seen.take());
    // A restore's pages went through the heap: what it freed goes back to the system, from the
    // storage worker, as the walk through the heap's free memory takes longer than a frame.
    if (listing.whole)
        co_await StoreWork::run(uid, giveMemoryBack);
}

namespace PulledRows {

// Writes the record's row unless the row has unpushed changes (or no sync state), and keeps its
// document as the row's synced copy. toRow gives the record's row, synced.
template <typename Record, typename ToRow>
void writeRow(const CollectionSpec &collection, const Record &record, const QHash<QString, KeptCopy> &copies,
              ToRow toRow)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    const QString table = collection.name;
    const std::optional<PulledRowsTable::Link> held = PulledRowsTable::linkOf(table, QStringLiteral("id"), record.id);
    if (held && held->syncState.toString() != CloudFields::kSynced) {
        Log::line(QStringLiteral("Sync: Skipping fetch for dirty local %1 %2").arg(collection.logKind, record.id));
        return;
    }
    const QVariantMap row = toRow(record);
    if (db.update(table, row, QStringLiteral("id = ?"), {record.id}) == 0)
        db.insert(table, row);
    const auto copy = copies.constFind(record.id);
    if (copy != copies.constEnd())
        SyncCopies::put(table, record.id, *copy);
}

template <typename Record>
QStringList idsOf(const QList<Record> &records)
{
    QStringList ids;
    ids.reserve(records.size());
    for (const Record &r : records)
        ids.append(r.id);
    return ids;
}

// Deletes the synced rows whose document the listing no longer holds; answers whether no row
// with unpushed changes stayed for a document it once had.
template <typename Record, typename Remove>
bool deleteUnlisted(const QList<Record> &locals, const SeenKeys &seen, const CollectionSpec &collection, Remove remove)
{
    QStringList waiting;
    for (const Record &r : locals) {
        if (seen.contains(r.id))
            continue;
        if (r.syncState != CloudFields::kSynced) {
            waiting.append(r.id);
            continue;
        }
        Log::line(QStringLiteral("Sync: Deleting %1 %2 (not found on remote)").arg(collection.logKind, r.id));
        remove(r.id);
        SyncCopies::remove(collection.name, r.id);
    }
    return SyncCopies::updateTimes(collection.name, waiting).isEmpty();
}

} // namespace PulledRows

// Items and customers: the record to write for a document (nothing to pass it over), what is
// done to the records before they are written, the synced row of a record, how a row goes, and
// every row held here.
template <typename Record>
struct PullPipeline::ById {
    std::function<QCoro::Task<std::optional<Record>>(QVariantMap data, QString key, QString deviceId)> pulled;
    std::function<void(const QList<Record> &)> beforeWrite;
    std::function<QVariantMap(const Record &)> syncedRow;
    std::function<void(const QString &id)> remove;
    std::function<QList<Record>()> locals;
};

template <typename Record>
QCoro::Task<> PullPipeline::pullById(QString uid, const CollectionSpec &collection, ById<Record> kind)
{
    Log::line(QStringLiteral("Sync: Fetching %1 from remote...").arg(collection.name));
    Context context = start(collection);
    Listing listing = co_await list(uid, collection);
    QList<Record> toWrite;
    QHash<QString, KeptCopy> copies;
    const QList<Pulled> chosen = co_await select(listing.documents, collection, context, uid, false);
    QElapsedTimer clock;
    for (const Pulled &pulled : chosen) {
        co_await turnWhenDue(clock, uid);
        try {
            m_notices.replacedEdit(collection.name, pulled.document->fields, context.deviceId);
            if (std::optional<Record> record = co_await kind.pulled(pulled.document->fields, pulled.key, context.deviceId)) {
                toWrite.append(*record);
                copies.insert(pulled.key, KeptCopy{pulled.document->fields, pulled.document->updateTimeText});
            }
        } catch (...) {
            logBadDocument(collection, pulled.key);
        }
    }
    AccountGuard::check(uid);
    if (kind.beforeWrite)
        kind.beforeWrite(toWrite);
    std::function<void(qsizetype)> storeOne = [&](qsizetype i) {
        PulledRows::writeRow(collection, toWrite.at(i), copies, kind.syncedRow);
    };
    co_await store(uid, collection, PulledRows::idsOf(toWrite), std::move(storeOne));
    const std::function<void(const QVariant &)> removeOne = [&kind](const QVariant &id) { kind.remove(id.toString()); };
    co_await removeGone(uid, collection, std::move(listing.removed), removeOne);
    if (!listing.whole || PulledRows::deleteUnlisted(kind.locals(), context.seen, collection, kind.remove))
        co_await StoreWork::run(uid, [&] { SyncCopies::setPullMark(collection.name, listing.mark); });
    completed(collection);
}
