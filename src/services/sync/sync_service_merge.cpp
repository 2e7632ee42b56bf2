// Merges of pulled records into the local store: a row with unpushed changes stays, a number
// another record of the series already carries is told.
#include "services/sync/tax_invoice_copies.h"
#include "services/sync/sync_service.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "services/billing/business_invoice_math.h"
#include "services/storage/database_helper.h"
#include "services/sync/cloud_fields.h"
#include "services/sync/collections.h"
#include "services/sync/delete_losses.h"
#include "services/sync/estimate_conversions.h"
#include "services/sync/gui_thread_notes.h"
#include "services/sync/khata_orphans.h"
#include "services/sync/local_changes.h"
#include "services/sync/merge_notices.h"
#include "services/sync/own_payments.h"
#include "services/sync/number_clashes.h"
#include "services/sync/record_codecs.h"
#include "services/sync/sync_copies.h"
#include "utils/format.h"

#include <QSqlQuery>

using CloudFields::kSynced;

// ---- Merges --------------------------------------------------------------------------------

namespace {
// What a pulled bill's merge needs of a stored one: no columns beyond these, no lines.
struct StoredBill {
    qint64 id = 0;
    QString remoteId;
    QString syncState;
    QString invoiceNumber;
};

std::optional<StoredBill> storedBill(const QString &where, const QVariant &key)
{
    std::optional<StoredBill> found;
    DatabaseHelper::instance().forEachRow(
        QStringLiteral("SELECT id, remoteId, syncState, invoiceNumber FROM invoices WHERE %1 = ? LIMIT 1").arg(where),
        {key}, [&found](const QSqlQuery &q) {
            // A row without a state counts as synced, as the full bill read takes it.
            found = StoredBill{q.value(0).toLongLong(), q.value(1).toString(),
                               q.isNull(2) ? kSynced : q.value(2).toString(), q.value(3).toString()};
        });
    return found;
}
} // namespace

namespace {
// A payment left with float noise by an older version's merge (80.30000000000001) is stored
// to the paisa; the bill then goes up once more, so the cloud holds it so too.
bool mendPaymentNoise(Invoice &bill)
{
    bool noisy = false;
    for (std::optional<double> *figure : {&bill.paidAmount, &bill.dueAmount}) {
        if (!*figure)
            continue;
        const double whole = SyncCopies::toPaisa(**figure);
        noisy = noisy || whole != **figure;
        *figure = whole;
    }
    return noisy;
}
} // namespace

bool SyncService::_mergeInvoice(const Invoice &pulled)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    const QString entity = QStringLiteral("invoices");
    Invoice record = pulled;
    if (mendPaymentNoise(record)) {
        record.syncState = QStringLiteral("updated");
        markDirty(entity);
    }
    const std::optional<StoredBill> local = storedBill(QStringLiteral("remoteId"), *record.remoteId);
    // A number this device already gave another bill of the series: said, never renumbered.
    if (!record.isBusinessCopy() && (!local || local->invoiceNumber != record.invoiceNumber)
        && NumberClashes::clashes(entity, record.invoiceNumber, *record.remoteId))
        _noteClash(entity, record.invoiceNumber);
    if (local) {
        if (local->syncState != kSynced) {
            Log::line(QStringLiteral("Sync: Skipping fetch for dirty local invoice %1").arg(local->id));
            return false;
        }
        // A tax invoice's copy says what the tax invoice held here says; one of another version
        // is kept as the cloud's (the base of the copy's next write, so its paid is never counted
        // twice) and the row waits for that version of the tax invoice, which it then follows.
        if (record.isBusinessCopy() && !TaxInvoiceCopies::agrees(record, &RecordCodec<Invoice>::toDocument))
            return true;
        db.updateInvoice(record.copyWith({.id = local->id}));
        return true;
    }
    // A tax invoice's history copy comes with the tax invoice (its pull makes one), never ahead of
    // it: a pull cut between the two would show it in the history alone. The cloud's copy is kept
    // all the same, as the base of the copy's next write: without it that write would go up as a
    // first one and replace a payment another counter made since.
    if (record.isBusinessCopy() && !db.getBusinessInvoiceByRemoteId(*record.remoteId))
        return true;
    Invoice row = record;
    if (row.id) {
        if (const std::optional<StoredBill> holder = storedBill(QStringLiteral("id"), *row.id)) {
            // A synced bill never linked to a document is this record's earlier copy; any other
            // holder of the id is a different bill and keeps it.
            const bool unlinked = holder->remoteId.isEmpty();
            if (unlinked && holder->syncState == kSynced) {
                db.updateInvoice(row);
                return true;
            }
            row.id.reset();
        }
    }
    db.insertInvoice(row);
    return true;
}

namespace {
// A synced estimate known as converted goes: its bill holds what it was. One with unpushed
// changes stays, and is never converted again.
bool removeConverted(const QString &estimateId)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    const std::optional<Estimate> local = db.getEstimateByRemoteId(estimateId);
    if (!local || !local->id || local->syncState != kSynced)
        return false;
    db.deleteEstimate(*local->id);
    Log::line(QStringLiteral("Sync: estimate %1 was converted into a bill").arg(estimateId));
    return true;
}
} // namespace

void SyncService::_storeDependants(const QString &entity, const QString &key, const QVariantMap &fields)
{
    if (entity == QLatin1String("invoices")) {
        // The estimate a bill was made of goes with the bill's arrival, never a pull later.
        if (const std::optional<EstimateConversions::Conversion> c = EstimateConversions::fromBill(fields, key)) {
            EstimateConversions::noteArrival(*c, [this](const QString &line) { _noteChange(line); });
            EstimateConversions::note(*c);
            const auto beside = [this, entity] {
                for (const QString &other : collection(entity).alsoChanges)
                    _pulledBeside.insert(other);
            };
            if (removeConverted(c->estimateId) && !GuiThreadNotes::kept(beside))
                beside();
        }
    }
}

void SyncService::_noteLostToDeletes(const QString &entity, const QStringList &removed,
                                     const QHash<QString, QString> &seenTimes)
{
    for (const QString &id : removed) {
        const auto seen = seenTimes.constFind(id);
        if (seen == seenTimes.constEnd())
            continue;
        const std::optional<KeptCopy> copy = SyncCopies::get(entity, id);
        if (!copy)
            continue;
        const QString lost = DeleteLosses::toldHere(entity, id, MergeNotices::recordName(entity, copy->fields), *seen);
        // Told once: what is still to send here is told when its push finds the record gone.
        OwnPayments::forget(entity, id);
        DeleteLosses::forget(entity, id);
        if (!lost.isEmpty())
            _noteChange(lost);
    }
}

bool SyncService::_mergeEstimate(const Estimate &record)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    const QString entity = QStringLiteral("estimates");
    // Converted (its bill is here): what is left of it in the cloud is not brought back.
    if (EstimateConversions::ofEstimate(*record.remoteId)) {
        removeConverted(*record.remoteId);
        return false;
    }
    const std::optional<Estimate> local = db.getEstimateByRemoteId(*record.remoteId);
    if ((!local || local->estimateNumber != record.estimateNumber)
        && NumberClashes::clashes(entity, record.estimateNumber, *record.remoteId))
        _noteClash(entity, record.estimateNumber);
    if (local) {
        if (local->syncState != kSynced) {
            Log::line(QStringLiteral("Sync: Skipping fetch for dirty local estimate %1").arg(local->id.value_or(0)));
            return false;
        }
        db.updateEstimate(record.copyWith({.id = local->id}));
        return true;
    }
    Estimate row = record;
    if (row.id && db.getEstimate(*row.id))
        row.id.reset(); // another estimate holds the id: store this one under a new one
    db.insertEstimate(row);
    return true;
}

bool SyncService::_mergeTransaction(const TransactionEntry &record)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    // An entry of a customer deleted here (or found deleted) goes with her, never shown under her
    // name: a pull cut before the orphan pass leaves none. Its cloud copy goes too.
    if (_orphans->isGone(record.customerId) && !db.getCustomer(record.customerId)) {
        const std::optional<TransactionEntry> local = db.getTransactionByRemoteId(*record.remoteId);
        if (local && local->syncState != kSynced)
            return false; // unpushed: the orphan pass tells of it
        if (local)
            db.deleteTransaction(*local->id);
        const QString remoteId = *record.remoteId;
        const QString line = QStringLiteral("Khata entry of %1 for %2 removed: the customer was deleted")
                                 .arg(Money::screen(record.amount), record.customerName);
        const auto goes = [this, remoteId, line] {
            _changes->queueDelete(QStringLiteral("transactions"), remoteId);
            _noteChange(line);
        };
        if (!GuiThreadNotes::kept(goes))
            goes();
        return false;
    }
    if (const std::optional<TransactionEntry> local = db.getTransactionByRemoteId(*record.remoteId)) {
        if (local->syncState != kSynced) {
            Log::line(QStringLiteral("Sync: Skipping fetch for dirty local transaction %1").arg(local->id.value_or(0)));
            return false;
        }
        db.updateTransaction(record.copyWith({.id = local->id}));
        return true;
    }
    TransactionEntry row = record;
    if (row.id && db.getTransaction(*row.id))
        row.id.reset(); // the insert replaces by id, so a taken id must not reach it
    db.insertTransaction(row);
    return true;
}

QCoro::Task<bool> SyncService::_mergeBusinessInvoice(InvoiceTemplate record, QString uid)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    const QString key = *record.remoteId;
    const InvoiceTemplate copy = db.getBusinessInvoiceByRemoteId(key).value_or(InvoiceTemplate{});
    const QString folder = QStringLiteral("business_invoices");
    const QString logoName = key + QStringLiteral("_logo");
    const QString signatureName = key + QStringLiteral("_signature");
    const QString photoName = key + QStringLiteral("_customer");
    record.localLogoPath = co_await _resolveImage(record.logoUrl, copy.logoUrl, copy.localLogoPath, folder, logoName);
    record.localSignaturePath =
        co_await _resolveImage(record.signatureUrl, copy.signatureUrl, copy.localSignaturePath, folder, signatureName);
    record.localCustomerPhotoPath = co_await _resolveImage(record.customerPhotoUrl, copy.customerPhotoUrl,
                                                           copy.localCustomerPhotoPath, folder, photoName);
    ensureAccount(uid);

    // Looked up again: the downloads gave the user time to edit or delete it.
    _changes->takeRecordedCloudDeletes();
    if (pendingDeletes(folder).contains(key))
        co_return false;
    const std::optional<InvoiceTemplate> local = db.getBusinessInvoiceByRemoteId(key);
    if ((!local || local->invoiceNo != record.invoiceNo) && NumberClashes::clashes(folder, record.invoiceNo, key))
        _noteClash(folder, record.invoiceNo, record.invoiceType);
    if (local && local->syncState != kSynced)
        co_return false;
    // Its history copy comes with it, in the same commit, and says what it says.
    bool copyWaits = false;
    db.transaction([&] {
        if (!local) {
            record.id.reset();
            db.insertBusinessInvoice(record);
        } else {
            record.id = local->id;
            db.updateBusinessInvoice(record);
        }
        copyWaits = TaxInvoiceCopies::follow(record, &RecordCodec<Invoice>::toDocument);
    });
    if (copyWaits)
        for (const QString &other : collection(folder).alsoChanges)
            markDirty(other);
    co_return true;
}

void SyncService::_removeTaxInvoice(qint64 id, const QString &remoteId)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    db.deleteBusinessInvoice(id);
    // Its copy in the bill history goes with it, here and in the cloud.
    if (remoteId.isEmpty())
        return;
    const std::optional<Invoice> copy = db.getInvoiceByRemoteId(remoteId);
    if (!copy || !copy->id || !copy->isBusinessCopy())
        return;
    db.deleteInvoice(*copy->id);
    instance()._changes->queueDelete(QStringLiteral("invoices"), remoteId);
}

QString SyncService::deletionRecordId(const QString &entity, const QString &docId)
{
    return entity + QLatin1Char('_') + docId;
}
