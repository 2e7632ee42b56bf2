// The bills: their cloud documents, push, pull and description in the registry. They go up in
// batches; a bill another device deleted gives its stock back.
#include "services/sync/collections/invoices.h"

#include "models/invoice.h"
#include "services/sync/collections/bill_documents.h"
#include "services/sync/estimate_conversions.h"
#include "services/sync/gui_thread_notes.h"
#include "services/sync/number_clashes.h"
#include "services/sync/pull_records.h"
#include "services/sync/push_kinds.h"
#include "services/sync/pusher.h"
#include "services/sync/tax_invoice_copies.h"

using namespace PushKinds;
using namespace BillDocuments;

// ---- Cloud documents -----------------------------------------------------------------------

QVariantMap RecordCodec<Invoice>::toDocument(const Invoice &invoice)
{
    QVariantMap doc = billDocument(invoice,
                                   {
                                       {QStringLiteral("invoiceNumber"), invoice.invoiceNumber},
                                       {QStringLiteral("dueDate"), invoice.dueDate},
                                       {QStringLiteral("paidAmount"), of(invoice.paidAmount)},
                                       {QStringLiteral("dueAmount"), of(invoice.dueAmount)},
                                       {QStringLiteral("paymentMode"), of(invoice.paymentMode)},
                                   },
                                   QStringLiteral("invoiceId"), &InvoiceItem::invoiceId);
    doc.insert(QStringLiteral("updatedAt"), CloudTime::serverTimestamp());
    return doc;
}

Invoice RecordCodec<Invoice>::fromDocument(const QVariantMap &d, const QString &key)
{
    Invoice r;
    readBillFields(r, d);
    r.invoiceNumber = text(d, "invoiceNumber");
    r.dueDate = CloudFields::dateOrNow(d, QStringLiteral("dueDate"));
    r.status = text(d, "status", QStringLiteral("Pending"));
    r.paidAmount = optReal(d, "paidAmount");
    r.dueAmount = optReal(d, "dueAmount");
    r.paymentMode = optText(d, "paymentMode");
    const QVariantList lines = CloudFields::list(d, QStringLiteral("items"));
    for (qsizetype i = 0; i < lines.size(); ++i)
        r.items.append(CloudFields::inLine(i, [&] {
            InvoiceItem line = readLine<InvoiceItem>(lines.at(i));
            line.itemId = optText(lines.at(i).toMap(), "itemId");
            return line;
        }));
    r.remoteId = key;
    return r;
}

// ---- Push ----------------------------------------------------------------------------------

namespace {
QCoro::Task<> pushInvoices(Pusher &, QString uid)
{
    PlainKind<Invoice> kind;
    kind.entity = QStringLiteral("invoices");
    kind.noun = QStringLiteral("invoice");
    kind.waitingIds = [] { return DatabaseHelper::instance().getUnsyncedInvoiceIds(); };
    kind.readMany = [](const QList<qint64> &ids) { return DatabaseHelper::instance().getInvoices(ids); };
    // A bill made from an estimate names it, so a second conversion elsewhere is found.
    kind.document = [](const Invoice &r) {
        QVariantMap doc = RecordCodec<Invoice>::toDocument(r);
        if (r.remoteId)
            if (const std::optional<EstimateConversions::Conversion> c = EstimateConversions::ofBill(*r.remoteId))
                EstimateConversions::addToBill(doc, *c);
        return doc;
    };
    kind.fromDocument = &RecordCodec<Invoice>::fromDocument;
    kind.store = [](const Invoice &r) { DatabaseHelper::instance().updateInvoice(r); };
    kind.remove = [](const Invoice &r, const QVariantMap &deleted) {
        DatabaseHelper::instance().deleteInvoice(*r.id);
        TrackedWriter::settleGone(QStringLiteral("invoices"), RecordCodec<Invoice>::toDocument(r), deleted);
    };
    kind.describe = [](const Invoice &r) { return QStringLiteral("Bill ") + r.invoiceNumber; };
    // Another device's payment the merge added counts in the edited row too, and the stock
    // follows the lines the cloud now holds in place of the ones sent.
    kind.rebase = [](const Invoice &row, const QVariantMap &sent, const QVariantMap &cloud) {
        const QString paid = QStringLiteral("paidAmount");
        const double added = cloud.value(paid).toDouble() - sent.value(paid).toDouble();
        if (added != 0) {
            Invoice r = row;
            r.paidAmount = std::max(row.paidAmount.value_or(0) + added, 0.0);
            r.dueAmount = std::max(r.total - *r.paidAmount, 0.0);
            r.status = *r.dueAmount > 0 ? QStringLiteral("Pending") : QStringLiteral("Paid");
            DatabaseHelper::instance().updateInvoice(r);
        }
        QMap<QString, double> moved = SyncCopies::stockTaken(QStringLiteral("invoices"), cloud);
        const QMap<QString, double> sentTakes = SyncCopies::stockTaken(QStringLiteral("invoices"), sent);
        for (auto it = sentTakes.cbegin(); it != sentTakes.cend(); ++it)
            moved[it.key()] -= it.value();
        TrackedWriter::moveLocalStock(moved);
    };
    co_await pushPlain(uid, kind);
}
} // namespace

// ---- Pull ----------------------------------------------------------------------------------
// A bill with unpushed changes stays; a number another bill of the series carries is told.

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

// Stores a pulled bill; answers whether the cloud's version is now this device's kept copy.
bool mergeInvoice(PullPipeline &pipeline, const Invoice &pulled)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    const QString entity = QStringLiteral("invoices");
    Invoice record = pulled;
    if (mendPaymentNoise(record)) {
        record.syncState = QStringLiteral("updated");
        pipeline.host().markWaiting(entity);
    }
    const std::optional<PulledRowsTable::Bill> local = PulledRowsTable::billByRemoteId(*record.remoteId);
    // A number this device already gave another bill of the series: said, never renumbered.
    if (!record.isBusinessCopy() && (!local || local->invoiceNumber != record.invoiceNumber)
        && NumberClashes::clashes(entity, record.invoiceNumber, *record.remoteId))
        pipeline.notices().clash(entity, record.invoiceNumber, *record.remoteId);
    if (local) {
        if (local->syncState != CloudFields::kSynced) {
            // A tax invoice's copy that followed the version the cloud's copy now says has nothing to send.
            if (TaxInvoiceCopies::settles(record, &RecordCodec<Invoice>::toDocument))
                return true;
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
        if (const std::optional<PulledRowsTable::Bill> holder = PulledRowsTable::billById(*row.id)) {
            // A synced bill never linked to a document is this record's earlier copy; any other
            // holder of the id is a different bill and keeps it.
            const bool unlinked = holder->remoteId.isEmpty();
            if (unlinked && holder->syncState == CloudFields::kSynced) {
                db.updateInvoice(row);
                return true;
            }
            row.id.reset();
        }
    }
    db.insertInvoice(row);
    return true;
}

// A bill made of an estimate takes the estimate's place (it is known as converted) when the bill
// arrives; the estimates are then told complete with the bills.
void storeConversion(PullPipeline &pipeline, const CollectionSpec &bills, const QString &key,
                     const QVariantMap &fields)
{
    // The estimate a bill was made of goes with the bill's arrival, never a pull later.
    const std::optional<EstimateConversions::Conversion> c = EstimateConversions::fromBill(fields, key);
    if (!c)
        return;
    EstimateConversions::noteArrival(
        *c, [&pipeline](const QString &event, const QString &line) { pipeline.notices().change(event, line); });
    EstimateConversions::note(*c);
    const auto beside = [&pipeline, &bills] { pipeline.changedBeside(bills); };
    if (EstimateConversions::removeConverted(c->estimateId) && !GuiThreadNotes::kept(beside))
        beside();
}

QCoro::Task<> pullInvoices(PullPipeline &pipeline, QString uid)
{
    const CollectionSpec &bills = collection(QStringLiteral("invoices"));
    const std::function<bool(const Invoice &)> merge = [&pipeline](const Invoice &r) { return mergeInvoice(pipeline, r); };
    const std::function<void(qint64)> remove = [](qint64 id) { DatabaseHelper::instance().deleteInvoice(id); };
    const std::function<void(const QString &, const QVariantMap &)> conversion =
        [&pipeline, &bills](const QString &key, const QVariantMap &fields) {
            storeConversion(pipeline, bills, key, fields);
            if (TaxInvoiceCopies::isCopyDocument(bills.name, fields))
                TaxInvoiceCopies::baseInStep(key, &RecordCodec<Invoice>::toDocument);
        };
    co_await pipeline.pullRecords<Invoice>(uid, bills, &RecordCodec<Invoice>::fromDocument, merge, remove, conversion);
}
} // namespace

// ---- The collection ----------------------------------------------------------------------------

namespace {
// A tax invoice's copy in the bill history made here from the tax invoice may be no document
// of the cloud's: it goes with its tax invoice, never on its own.
bool copyOfHeldTaxInvoice(const QString &key)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    const std::optional<Invoice> bill = db.getInvoiceByRemoteId(key);
    return bill && bill->isBusinessCopy() && db.getBusinessInvoiceByRemoteId(key);
}

// Fast Bill and the bill copies of tax invoices take none.
QMap<QString, double> billStockTaken(const QVariantMap &document)
{
    Invoice probe;
    const QVariant type = document.value(QStringLiteral("billType"));
    if (type.typeId() == QMetaType::QString)
        probe.billType = type.toString();
    return probe.takesStock() ? BillDocuments::linesTaking(document, false) : QMap<QString, double>();
}
} // namespace

// Each collection names only the fields it has.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const CollectionSpec &invoicesCollection()
{
    static const CollectionSpec spec{
        .name = QStringLiteral("invoices"),
        .noun = QStringLiteral("bill"),
        .logKind = QStringLiteral("invoice"),
        .userPlural = QStringLiteral("the bills"),
        .keyColumn = QStringLiteral("remoteId"),
        .counters = fieldNames({"paidAmount"}),
        .moneyFields = fieldNames({"subtotal", "taxAmount", "total", "cgstAmount", "sgstAmount",
                              "discountAmount", "paidAmount", "dueAmount"}),
        .lineMoneyFields = BillDocuments::lineFigures(),
        .lineGroup = BillDocuments::lineGroup(),
        .paymentGroup = fieldNames({"dueAmount", "status", "paymentMode"}),
        .totalField = QStringLiteral("total"),
        .dueField = QStringLiteral("dueAmount"),
        .statusField = QStringLiteral("status"),
        .numberField = QStringLiteral("invoiceNumber"),
        .nameField = QStringLiteral("invoiceNumber"),
        .unnamed = QStringLiteral("A bill without a number"),
        .alsoChanges = fieldNames({"estimates"}),
        .holdsCopiesOf = QStringLiteral("business_invoices"),
        .stockTaken = &billStockTaken,
        .hasUnsyncedRows = &DatabaseHelper::hasUnsyncedInvoices,
        .push = &pushInvoices,
        .pull = &pullInvoices,
        .goesWithAnother = &copyOfHeldTaxInvoice};
    return spec;
}
#pragma GCC diagnostic pop
