// Conditional writes of record documents: no push silently replaces what another device
// wrote since this device last exchanged the document with the cloud.
#include "services/sync/sync_service.h"

#include "models/item_row.h"
#include "platform/log.h"
#include "services/storage/database_helper.h"
#include "services/sync/cloud_fields.h"
#include "services/sync/sync_copies.h"

namespace {
// A document's next write: its fields (server-time fields still as markers), the update
// time it is conditional on and its counters' increments.
struct Attempt {
    // The base update time stays empty for a document with no kept copy. A counter listed in the
    // increments is absent from the fields, so it is sent one way or the other.
    QVariantMap fields;
    QString baseUpdateTime;
    QMap<QString, double> increments;
};

// Each round is one batch write. A conflict in the last round is still fetched and merged, but not
// written again in this call.
constexpr int kRounds = 3;

bool isPlainNumber(const QVariant &v)
{
    // Numeric text is refused although QVariant could convert it; such a counter is then written
    // as a plain field.
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong;
}
} // namespace

// Returns one result per document, in the order given. The documents go up as one batch
// conditional on their kept versions; those in conflict are fetched, merged and tried again, while
// the others are settled in the round that answered them.
QCoro::Task<QList<SyncService::TrackedResult>> SyncService::_writeTracked(QString uid, QString entity,
                                                                          QList<QPair<QString, QVariantMap>> documents)
{
    const QStringList counters = SyncCopies::counters(entity);
    QStringList ids;
    for (const auto &d : std::as_const(documents))
        ids << d.first;
    QHash<QString, KeptCopy> kept = SyncCopies::getMany(entity, ids);

    QList<TrackedResult> results(documents.size());
    QList<Attempt> attempts(documents.size());
    QList<qsizetype> pending;
    for (qsizetype i = 0; i < documents.size(); ++i) {
        Attempt &a = attempts[i];
        a.fields = documents.at(i).second;
        const auto k = kept.constFind(documents.at(i).first);
        if (k != kept.constEnd()) {
            a.baseUpdateTime = k->updateTime;
            for (const QString &c : counters) {
                if (isPlainNumber(a.fields.value(c)) && isPlainNumber(k->fields.value(c))) {
                    // The counter goes up as a difference, so changes made elsewhere add up. With
                    // 10 in the kept copy and 7 here, -3 is sent; a cloud value that has meanwhile
                    // become 12 ends at 9, not 7.
                    a.increments.insert(c, a.fields.value(c).toDouble() - k->fields.value(c).toDouble());
                    a.fields.remove(c);
                }
            }
        }
        pending << i;
    }

    const QString prefix = QStringLiteral("users/") + uid + QLatin1Char('/') + entity + QLatin1Char('/');
    for (int round = 0; round < kRounds && !pending.isEmpty(); ++round) {
        QList<FirestoreWrite> writes;
        // Writes are built in the order of the pending list, and the answers are read back by the
        // same position, so that list must not change until the answers are handled.
        for (qsizetype i : std::as_const(pending)) {
            const Attempt &a = attempts.at(i);
            FirestoreWrite w;
            w.docPath = prefix + documents.at(i).first;
            // The server-time markers stay in the fields (shared, not copied): their
            // transforms keep them out of what is written.
            w.fields = a.fields;
            for (auto it = a.fields.cbegin(); it != a.fields.cend(); ++it) {
                if (_isServerTimestamp(it.value()))
                    w.transforms.serverTimestamps << it.key();
            }
            w.transforms.increments = a.increments;
            w.baseUpdateTime = a.baseUpdateTime;
            writes.append(w);
        }
        const QList<FirestoreWriteResult> answers = co_await FirestoreClient::batchWriteResults(writes);
        // The account may have changed during the wait, so it is checked before the answers touch
        // the local database.
        ensureAccount(uid);

        QList<qsizetype> conflicts;
        DatabaseHelper::instance().transaction([&] {
            for (qsizetype k = 0; k < pending.size(); ++k) {
                const qsizetype i = pending.at(k);
                const FirestoreWriteResult &answer = answers.at(k);
                if (answer.conflict) {
                    // Conflicts are just collected here: resolving them needs a network wait,
                    // which cannot happen inside this plain lambda and its transaction.
                    conflicts << i;
                    continue;
                }
                if (!answer.error.isEmpty()) {
                    results[i].kind = TrackedResult::Failed;
                    results[i].error = answer.error;
                    continue;
                }
                // The result describes the document as written: the sent fields without their time
                // markers, then the values the cloud computed. The latter put back the counters
                // that were taken out of the fields.
                QVariantMap now;
                for (auto it = writes.at(k).fields.cbegin(); it != writes.at(k).fields.cend(); ++it) {
                    if (!_isServerTimestamp(it.value()))
                        now.insert(now.cend(), it.key(), it.value());
                }
                for (auto it = answer.transformed.cbegin(); it != answer.transformed.cend(); ++it)
                    now.insert(it.key(), it.value());
                // Keeping the new update time makes the next push conditional on this write. A
                // failed or conflicting document keeps its old stored copy, so a later push is
                // still checked against the older version.
                SyncCopies::putText(entity, documents.at(i).first, answer.fieldsText, answer.updateTime);
                results[i].kind = TrackedResult::Written;
                results[i].fields = now;
            }
        });

        pending.clear();
        for (qsizetype i : std::as_const(conflicts)) {
            const QString id = documents.at(i).first;
            const std::optional<FirestoreDocument> cloud = co_await FirestoreClient::fetchDocument(prefix + id);
            ensureAccount(uid);
            // No document means it was deleted elsewhere. It is not written again; the stored copy
            // goes, and the result carries the last version known here, or no fields when none was
            // kept.
            if (!cloud) {
                Log::line(QStringLiteral("Sync: %1 %2 was deleted on another device").arg(entity, id));
                SyncCopies::remove(entity, id);
                results[i].kind = TrackedResult::Gone;
                results[i].fields = kept.value(id).fields;
                continue;
            }
            if (!cloud->error.isEmpty()) {
                results[i].kind = TrackedResult::Failed;
                results[i].error = cloud->error;
                continue;
            }
            const QVariantMap local = documents.at(i).second;
            QVariantMap merged = SyncCopies::merge(entity, kept.value(id).fields, local, cloud->fields);
            // This device's stamp and the server's times go up as this write's own.
            for (auto it = local.cbegin(); it != local.cend(); ++it) {
                if (_isServerTimestamp(it.value()) || it.key() == QLatin1String("lastUpdatedBy"))
                    merged.insert(it.key(), it.value());
            }
            for (const QString &c : counters) {
                // The increment computed at the start still goes up, as it holds for whatever
                // value the cloud now has. Leaving the merged value in would send the counter both
                // as a field and as an increment.
                if (attempts.at(i).increments.contains(c))
                    merged.remove(c);
            }
            Log::line(QStringLiteral("Sync: %1 %2 changed on another device; merging").arg(entity, id));
            kept.insert(id, KeptCopy{cloud->fields, cloud->updateTimeText});
            attempts[i].fields = merged;
            // The next write is conditional on the version just merged, so yet another change in
            // between shows as a new conflict.
            attempts[i].baseUpdateTime = cloud->updateTimeText;
            results[i].merged = true;
            pending << i;
        }
    }
    // What is still pending here met a conflict in the last round; every other document already
    // has its result.
    for (qsizetype i : std::as_const(pending)) {
        results[i].kind = TrackedResult::Failed;
        results[i].error = QStringLiteral("The document kept changing on another device");
    }
    co_return results;
}

// Gives back stock for an invoice that was edited here while another device deleted it. The stock
// the deleted version took is not counted again, just the difference between the two versions.
void SyncService::_settleGoneInvoice(const Invoice &invoice, const QVariantMap &deletedFields)
{
    if (!invoice.takesStock())
        return;
    // Per item, what this device's unpushed edit took beyond the version the other device
    // deleted (and gave back).
    QMap<QString, double> taken;
    for (const InvoiceItem &line : invoice.items) {
        // Lines with the same item add up, and lines without an item id move no stock.
        if (line.itemId && !line.itemId->isEmpty())
            taken[*line.itemId] += line.quantity;
    }
    try {
        const Invoice deleted = _invoiceFromDocument(deletedFields, invoice.remoteId.value_or(QString()));
        if (deleted.takesStock()) {
            for (const InvoiceItem &line : deleted.items) {
                // If the edit here takes 5 and the deleted version took 3, then 2 remain to give
                // back. An item found just in the deleted version ends up negative.
                if (line.itemId && !line.itemId->isEmpty())
                    taken[*line.itemId] -= line.quantity;
            }
        }
    } catch (const AppError &e) {
        Log::error(QStringLiteral("Sync: Reading the deleted invoice's copy"), e);
    }
    DatabaseHelper &db = DatabaseHelper::instance();
    bool moved = false;
    for (auto it = taken.cbegin(); it != taken.cend(); ++it) {
        // Equal quantities leave the item row untouched, so it is not marked for sending.
        if (it.value() == 0)
            continue;
        const std::optional<QVariantMap> row = db.getItem(it.key());
        if (!row)
            continue;
        const Item item = ItemRow::fromMap(*row);
        if (!item.trackStock)
            continue;
        // The difference is signed: an edit that lowered 5 to 3 gives -2 and reduces the stock,
        // offsetting the larger amount the deletion returned. The changed state marks the row as
        // waiting to go up.
        db.updateItem(ItemRow::toMap(
            item.withStockQuantity(item.stockQuantity + it.value()).withSyncState(QStringLiteral("updated"))));
        moved = true;
    }
    // Items that are gone or do not track stock were skipped above, so the collection is marked
    // dirty just when a row really changed.
    if (moved) {
        markDirty(QStringLiteral("items"));
        _stockSettled = true;
    }
}
