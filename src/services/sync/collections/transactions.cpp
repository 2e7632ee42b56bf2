// The khata entries: their cloud documents, push, pull and description in the registry. They go up
// in batches.
#include "services/sync/collections/transactions.h"

#include "models/map_reader.h"
#include "services/sync/gui_thread_notes.h"
#include "services/sync/khata_orphans.h"
#include "services/sync/local_changes.h"
#include "services/sync/pull_records.h"
#include "services/sync/push_kinds.h"
#include "services/sync/pusher.h"
#include "services/sync/sync_copies.h"
#include "utils/format.h"

#include <cmath>

using namespace PushKinds;
using CloudFields::kSynced;
using CloudFields::optText;
using CloudFields::real;
using CloudFields::text;
using MapReader::of;

// ---- Cloud documents -----------------------------------------------------------------------

QVariantMap RecordCodec<TransactionEntry>::toDocument(const TransactionEntry &e)
{
    return {
        {QStringLiteral("id"), of(e.id)},
        {QStringLiteral("customerId"), e.customerId},
        {QStringLiteral("customerName"), e.customerName},
        {QStringLiteral("date"), e.date},
        {QStringLiteral("amount"), e.amount},
        {QStringLiteral("type"), e.type},
        {QStringLiteral("note"), of(e.note)},
        {QStringLiteral("invoiceId"), of(e.invoiceId)},
        {QStringLiteral("remoteId"), of(e.remoteId)},
        {QStringLiteral("updatedAt"), CloudTime::serverTimestamp()},
    };
}

TransactionEntry RecordCodec<TransactionEntry>::fromDocument(const QVariantMap &d, const QString &key)
{
    TransactionEntry r;
    r.id = CloudFields::integer(d, QStringLiteral("id"));
    r.date = CloudFields::dateOrNow(d, QStringLiteral("date"));
    r.customerId = text(d, "customerId");
    r.customerName = text(d, "customerName");
    r.amount = real(d, "amount");
    r.type = text(d, "type", QStringLiteral("debit"));
    r.note = optText(d, "note");
    r.invoiceId = CloudFields::integer(d, QStringLiteral("invoiceId"));
    r.syncState = kSynced;
    r.remoteId = key;
    return r;
}

// ---- Push ----------------------------------------------------------------------------------

namespace {
QCoro::Task<> pushTransactions(Pusher &, QString uid)
{
    PlainKind<TransactionEntry> kind;
    kind.entity = QStringLiteral("transactions");
    kind.noun = QStringLiteral("transaction");
    kind.waitingIds = [] { return DatabaseHelper::instance().getUnsyncedTransactionIds(); };
    kind.readMany = oneByOne<TransactionEntry>(&DatabaseHelper::getTransaction);
    kind.document = &RecordCodec<TransactionEntry>::toDocument;
    kind.fromDocument = &RecordCodec<TransactionEntry>::fromDocument;
    kind.store = [](const TransactionEntry &r) { DatabaseHelper::instance().updateTransaction(r); };
    kind.remove = [](const TransactionEntry &r, const QVariantMap &) {
        DatabaseHelper::instance().deleteTransaction(*r.id);
    };
    kind.describe = [](const TransactionEntry &r) {
        return QStringLiteral("Khata entry of %1 for %2").arg(Money::screen(r.amount), r.customerName);
    };
    co_await pushPlain(uid, kind);
}
} // namespace

// ---- Pull ----------------------------------------------------------------------------------
// An entry with unpushed changes stays; one of a customer gone here goes with her.

namespace {
// Stores a pulled entry; answers whether the cloud's version is now this device's kept copy.
bool mergeTransaction(PullPipeline &pipeline, const TransactionEntry &record)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    // An entry of a customer deleted here (or found deleted) goes with her, never shown under her
    // name: a pull cut before the orphan pass leaves none. Its cloud copy goes too.
    if (pipeline.orphans().isGone(record.customerId) && !db.getCustomer(record.customerId)) {
        const std::optional<TransactionEntry> local = db.getTransactionByRemoteId(*record.remoteId);
        if (local && local->syncState != CloudFields::kSynced)
            return false; // unpushed: the orphan pass tells of it
        if (local)
            db.deleteTransaction(*local->id);
        const QString remoteId = *record.remoteId;
        const QString line = KhataOrphans::removalLine(record.amount, record.customerName);
        const auto goes = [&pipeline, remoteId, line] {
            pipeline.changes().queueDelete(QStringLiteral("transactions"), remoteId);
            pipeline.notices().change(KhataOrphans::removalEvent(remoteId, 0), line);
        };
        if (!GuiThreadNotes::kept(goes))
            goes();
        return false;
    }
    if (const std::optional<TransactionEntry> local = db.getTransactionByRemoteId(*record.remoteId)) {
        if (local->syncState != CloudFields::kSynced) {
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

QCoro::Task<> pullTransactions(PullPipeline &pipeline, QString uid)
{
    // Entries of customers gone before this start go with them too (mergeTransaction).
    pipeline.orphans().loadKept();
    const std::function<bool(const TransactionEntry &)> merge = [&pipeline](const TransactionEntry &r) {
        return mergeTransaction(pipeline, r);
    };
    const std::function<void(qint64)> remove = [](qint64 id) { DatabaseHelper::instance().deleteTransaction(id); };
    co_await pipeline.pullRecords<TransactionEntry>(uid, collection(QStringLiteral("transactions")),
                                           &RecordCodec<TransactionEntry>::fromDocument, merge, remove);
}
} // namespace

// ---- The collection ----------------------------------------------------------------------------

namespace {
QString entryName(const QVariantMap &f)
{
    const QVariant amount = f.value(QStringLiteral("amount"));
    const QString name = f.value(QStringLiteral("customerName")).toString();
    const bool readable = MapReader::isNumber(amount) && amount.toDouble() >= 0 && amount.toDouble() <= SyncCopies::kMostRupees;
    return readable ? QStringLiteral("Khata entry of %1 for %2").arg(Money::screen(amount.toDouble()), name)
                    : QStringLiteral("Khata entry for ") + name;
}
} // namespace

// Each collection names only the fields it has.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const CollectionSpec &transactionsCollection()
{
    static const CollectionSpec spec{
        .name = QStringLiteral("transactions"),
        .noun = QStringLiteral("entry"),
        .logKind = QStringLiteral("transaction"),
        .userPlural = QStringLiteral("the khata entries"),
        .keyColumn = QStringLiteral("remoteId"),
        .moneyFields = fieldNames({"amount"}),
        .hasUnsyncedRows = &DatabaseHelper::hasUnsyncedTransactions,
        .push = &pushTransactions,
        .pull = &pullTransactions,
        .nameOf = &entryName};
    return spec;
}
#pragma GCC diagnostic pop
