// Tracked deletes, and the stock that other devices' writes and deletes settle here.
#include "services/sync/tracked_writer.h"
#include "services/sync/deletion_records.h"

#include "services/sync/sync_notices.h"
#include "services/sync/account_guard.h"
#include "services/sync/collections.h"
#include "services/sync/sync_service.h"

#include "cloud/firestore_client.h"
#include "models/item_row.h"
#include "platform/crash_points.h"
#include "platform/log.h"
#include "platform/uuid.h"
#include "services/storage/database_helper.h"
#include "services/sync/delete_losses.h"
#include "services/sync/delete_sights.h"
#include "services/sync/estimate_conversions.h"
#include "services/sync/merge_notices.h"
#include "services/sync/own_payments.h"
#include "services/sync/record_codecs.h"
#include "services/sync/size_refusals.h"
#include "services/sync/tax_invoice_copies.h"
#include "utils/device_utils.h"

#include <utility>

namespace {
// Set when this device's stock moved by what other devices' writes or deletes settled.
bool &stockMoved()
{
    static bool moved = false;
    return moved;
}
} // namespace

std::optional<SyncCopies::PendingWrite> TrackedWriter::takeUnseenWrite(const QString &entity, const QString &id,
                                                                       const QVariantMap &cloud, const QString &device)
{
    const QString cloudMark = cloud.value(SyncCopies::markField()).toMap().value(device).toString();
    if (cloudMark.isEmpty())
        return std::nullopt;
    for (SyncCopies::PendingWrite w : SyncCopies::pending(entity, id)) {
        if (w.mark != cloudMark)
            continue;
        Log::line(QStringLiteral("Sync: %1 %2 already holds this device's last write").arg(entity, id));
        DatabaseHelper::instance().transaction([&] {
            moveLocalStock(w.settle);
            SyncCopies::clearPending(entity, id);
            w.settle.clear();
            SyncCopies::addPending(entity, id, w);
        });
        return w;
    }
    return std::nullopt;
}

QMap<QString, double> TrackedWriter::plusMinus(QMap<QString, double> a, const QMap<QString, double> &b,
                                const QMap<QString, double> &c)
{
    for (auto it = b.cbegin(); it != b.cend(); ++it)
        a[it.key()] += it.value();
    for (auto it = c.cbegin(); it != c.cend(); ++it)
        a[it.key()] -= it.value();
    a.removeIf([](const auto &e) { return e.value() == 0; });
    return a;
}
// The noted write of this device whose mark the deleted version held, as its deletion record
// keeps the version's marks; nothing when none of them went in.
std::optional<SyncCopies::PendingWrite> TrackedWriter::writeNamed(const QVariantMap &record,
                                                                  const QList<SyncCopies::PendingWrite> &notes,
                                                                  const QString &device)
{
    const QString mark = record.value(QStringLiteral("marks")).toMap().value(device).toString();
    for (const SyncCopies::PendingWrite &w : notes)
        if (!mark.isEmpty() && w.mark == mark)
            return w;
    return std::nullopt;
}

void TrackedWriter::moveLocalStock(const QMap<QString, double> &changes)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    bool moved = false;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        if (it.value() == 0)
            continue;
        const std::optional<QVariantMap> row = db.getItem(it.key());
        if (!row)
            continue;
        const Item item = ItemRow::fromMap(*row);
        if (!item.trackStock)
            continue;
        db.updateItem(ItemRow::toMap(
            item.withStockQuantity(item.stockQuantity + it.value()).withSyncState(QStringLiteral("updated"))));
        moved = true;
    }
    if (moved) {
        SyncService::instance().markDirty(stockCollection().name);
        stockMoved() = true;
    }
}


void TrackedWriter::settleGone(const QString &entity, const QVariantMap &local, const QVariantMap &deleted)
{
    // Per item, what this device's unpushed edit took beyond the version the other device
    // deleted (and gave back).
    moveLocalStock(plusMinus(SyncCopies::stockTaken(entity, local), {}, SyncCopies::stockTaken(entity, deleted)));
}

void TrackedWriter::noteSecondConversion(const QString &estimateId, const QVariantMap &record)
{
    const std::optional<EstimateConversions::Conversion> here = EstimateConversions::ofEstimate(estimateId);
    const std::optional<EstimateConversions::Conversion> there = EstimateConversions::fromDeletionRecord(record, estimateId);
    if (here && there && here->billId != there->billId)
        SyncService::instance().syncNotices().change(EstimateConversions::secondConversionEvent(*here, *there),
                                                     EstimateConversions::secondConversionText(*here, *there));
}

QCoro::Task<bool> TrackedWriter::remove(QString uid, QString entity, QString docId)
{
    const QString device = DeviceUtils::getUniqueId();
    const QString docPath = QStringLiteral("users/") + uid + QLatin1Char('/') + entity + QLatin1Char('/') + docId;
    const QString recordPath = QStringLiteral("users/") + uid + QStringLiteral("/deletions/") + DeletionRecords::recordId(entity, docId);
    // What this device counts the cloud's version as taking: the kept copy's lines, or those of
    // a write of its own that went in unseen. Its local delete gave that back already.
    const std::optional<KeptCopy> kept = SyncCopies::get(entity, docId);
    QMap<QString, double> baseTaken = kept ? SyncCopies::stockTaken(entity, kept->fields) : QMap<QString, double>();
    // The version its user was shown when confirming the delete.
    const std::optional<KeptCopy> shown = DeleteSights::shown(entity, docId);
    const auto finish = [&](const QMap<QString, double> &settle) {
        DatabaseHelper::instance().transaction([&] {
            moveLocalStock(settle);
            SyncCopies::clearPending(entity, docId);
            SyncCopies::remove(entity, docId);
            OwnPayments::forget(entity, docId);
            DeleteLosses::forget(entity, docId);
            DeleteSights::forget(entity, docId);
            SizeRefusals::forget(entity, docId);
        });
    };
    for (int round = 0; round < kRounds; ++round) {
        const std::optional<FirestoreDocument> cloud = co_await FirestoreClient::fetchDocument(docPath);
        AccountGuard::check(uid);
        if (!cloud) {
            // Gone: by this device's own delete whose answer was not seen (the record of the
            // deletion holds its mark), or by another device, which gave back what it took.
            const std::optional<QVariantMap> record = co_await FirestoreClient::getDocument(recordPath);
            AccountGuard::check(uid);
            const QString mark = record ? record->value(QStringLiteral("mark")).toString() : QString();
            const QList<SyncCopies::PendingWrite> notes = SyncCopies::pending(entity, docId);
            for (const SyncCopies::PendingWrite &w : notes) {
                if (!mark.isEmpty() && w.mark == mark) {
                    Log::line(QStringLiteral("Sync: %1 %2 was already deleted by this device").arg(entity, docId));
                    finish(w.settle);
                    co_return true;
                }
            }
            if (record && !collection(entity).convertsInto.isEmpty())
                noteSecondConversion(docId, *record);
            // Another device's delete counted a write of this device that went in unseen.
            if (record)
                if (const std::optional<SyncCopies::PendingWrite> in = writeNamed(*record, notes, device))
                    baseTaken = in->taken;
            finish(plusMinus({}, {}, baseTaken));
            co_return false;
        }
        if (!cloud->error.isEmpty())
            throw AppError(cloud->error);
        if (const std::optional<SyncCopies::PendingWrite> in = takeUnseenWrite(entity, docId, cloud->fields, device))
            baseTaken = in->taken;
        // The delete gives back what the cloud's version takes, less what was given back here.
        const QMap<QString, double> settle = plusMinus(SyncCopies::stockTaken(entity, cloud->fields), {}, baseTaken);
        const QString mark = Uuid::v4();
        DatabaseHelper::instance().transaction(
            [&] { SyncCopies::addPending(entity, docId, SyncCopies::PendingWrite{mark, {}, {}, settle}); });
        FirestoreWrite record;
        record.docPath = recordPath;
        record.fields = {{QStringLiteral("collection"), entity},
                         {QStringLiteral("documentId"), docId},
                         {QStringLiteral("deletedBy"), device},
                         {QStringLiteral("mark"), mark},
                         // The deleted version's marks: a device whose write went in unseen
                         // learns that the delete counted it.
                         {QStringLiteral("marks"), cloud->fields.value(SyncCopies::markField()).toMap()},
                         // A device that never counted it (made and deleted between two of its
                         // counts) counts no deletion either.
                         {QStringLiteral("documentCreatedAt"), cloud->createTime},
                         // The version this device's user was shown when deleting: a counter
                         // whose change went in after it is told that the delete took it.
                         {QStringLiteral("seenUpdateTime"), shown ? shown->updateTime : QString()},
                         {QStringLiteral("deletedAt"), CloudTime::serverTimestamp()},
                         {QStringLiteral("updatedAt"), CloudTime::serverTimestamp()}};
        record.transforms.serverTimestamps = {QStringLiteral("deletedAt"), QStringLiteral("updatedAt")};
        // An estimate's delete that converts it names the bill made of it.
        if (!collection(entity).convertsInto.isEmpty())
            if (const std::optional<EstimateConversions::Conversion> c = EstimateConversions::ofEstimate(docId))
                EstimateConversions::addToDeletionRecord(record.fields, *c);
        const bool removed = co_await FirestoreClient::deleteRecorded(docPath, cloud->updateTimeText, record);
        AccountGuard::check(uid);
        CrashPoints::reach(QStringLiteral("answered delete ") + entity);
        if (removed) {
            finish(settle);
            // Of a tax invoice's copy, the tax invoice's delete tells.
            if (shown && !TaxInvoiceCopies::isCopyDocument(entity, cloud->fields)) {
                const QString took = DeleteLosses::toldToDeleter(entity, MergeNotices::recordName(entity, cloud->fields),
                                                                 shown->fields, cloud->fields, device);
                if (!took.isEmpty())
                    SyncService::instance().syncNotices().change(
                        SyncNotices::eventKey(entity + QLatin1Char('/') + docId, QStringLiteral("taken by a delete"),
                                              cloud->updateTimeText),
                        took);
            }
            co_return true;
        }
        Log::line(QStringLiteral("Sync: %1 %2 changed on another device before its delete").arg(entity, docId));
    }
    throw AppError(QStringLiteral("The document kept changing on another device"));
}

QCoro::Task<TrackedResult> TrackedWriter::writeOne(QString uid, QString entity, QString docId, QVariantMap fields,
                                                   Bookkeep bookkeep)
{
    QList<QPair<QString, QVariantMap>> documents;
    documents.append({docId, fields});
    const QList<TrackedResult> results = co_await write(uid, entity, documents, bookkeep);
    co_return results.value(0);
}

QCoro::Task<QString> TrackedWriter::writeDocument(QString uid, QString relativePath, QVariantMap fields)
{
    FirestoreWrite write;
    for (auto it = fields.begin(); it != fields.end();) {
        if (CloudTime::isServerTimestamp(it.value())) {
            write.transforms.serverTimestamps << it.key();
            it = fields.erase(it);
        } else {
            ++it;
        }
    }
    write.docPath = QStringLiteral("users/") + uid + QLatin1Char('/') + relativePath;
    write.fields = fields;
    const QList<FirestoreWrite> writes{write};
    const QList<FirestoreWriteResult> answers = co_await FirestoreClient::batchWriteResults(writes);
    AccountGuard::check(uid);
    if (!answers.first().error.isEmpty())
        throw AppError(answers.first().error);
    co_return answers.first().updateTime;
}

bool TrackedWriter::takeStockMoved() { return std::exchange(stockMoved(), false); }

void TrackedWriter::reset() { stockMoved() = false; }
