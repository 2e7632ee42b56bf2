// The estimates: their cloud documents, push, pull and description in the registry. They go up in
// batches.
#include "services/sync/collections/estimates.h"

#include "services/sync/collections/bill_documents.h"
#include "services/sync/estimate_conversions.h"
#include "services/sync/number_clashes.h"
#include "services/sync/pull_records.h"
#include "services/sync/push_kinds.h"
#include "services/sync/pusher.h"

using namespace PushKinds;
using namespace BillDocuments;

// ---- Cloud documents -----------------------------------------------------------------------

QVariantMap RecordCodec<Estimate>::toDocument(const Estimate &estimate)
{
    QVariantMap doc = billDocument(estimate,
                                   {
                                       {QStringLiteral("estimateNumber"), estimate.estimateNumber},
                                       {QStringLiteral("expiryDate"), estimate.expiryDate},
                                   },
                                   QStringLiteral("estimateId"), &EstimateItem::estimateId);
    // Inserted after billDocument has built the map, so this value replaces any updatedAt already
    // there.
    doc.insert(QStringLiteral("updatedAt"), CloudTime::serverTimestamp());
    return doc;
}

// Fills the fields shared with bills first, then the estimate's own, then its lines in document
// order. A missing status is read as Draft, where a bill's is read as Pending.
Estimate RecordCodec<Estimate>::fromDocument(const QVariantMap &d, const QString &key)
{
    Estimate r;
    readBillFields(r, d);
    r.estimateNumber = text(d, "estimateNumber");
    r.expiryDate = CloudFields::dateOrNow(d, QStringLiteral("expiryDate"));
    r.status = text(d, "status", QStringLiteral("Draft"));
    const QVariantList lines = CloudFields::list(d, QStringLiteral("items"));
    for (qsizetype i = 0; i < lines.size(); ++i)
        r.items.append(CloudFields::inLine(i, [&] {
            EstimateItem line = readLine<EstimateItem>(lines.at(i));
            line.itemId = optText(lines.at(i).toMap(), "itemId");
            return line;
        }));
    // mergeEstimate dereferences remoteId without a check, so each decoded estimate must carry its
    // key here.
    r.remoteId = key;
    return r;
}

// ---- Push ----------------------------------------------------------------------------------

namespace {
// Describes estimates to pushPlain through callbacks and leaves the pass itself to it. No rebase
// is set, unlike for bills: an estimate has no payment or stock to carry over.
QCoro::Task<> pushEstimates(Pusher &, QString uid)
{
    PlainKind<Estimate> kind;
    kind.entity = QStringLiteral("estimates");
    kind.noun = QStringLiteral("estimate");
    kind.waitingIds = waitingAmong<Estimate>([] { return DatabaseHelper::instance().getAllEstimates(); });
    kind.readMany = oneByOne<Estimate>(&DatabaseHelper::getEstimate);
    kind.document = &RecordCodec<Estimate>::toDocument;
    kind.fromDocument = &RecordCodec<Estimate>::fromDocument;
    kind.store = [](const Estimate &r) { DatabaseHelper::instance().updateEstimate(r); };
    // Needs a row that has its local id. The deleted document is ignored, as there is no stock to
    // settle, which a bill's removal does.
    kind.remove = [](const Estimate &r, const QVariantMap &) { DatabaseHelper::instance().deleteEstimate(*r.id); };
    kind.describe = [](const Estimate &r) { return QStringLiteral("Estimate ") + r.estimateNumber; };
    co_await pushPlain(uid, kind);
}
} // namespace

// ---- Pull ----------------------------------------------------------------------------------
// An estimate with unpushed changes stays; one converted into a bill goes.

namespace {
// Stores a pulled estimate; answers whether the cloud's version is now this device's kept copy.
bool mergeEstimate(PullPipeline &pipeline, const Estimate &record)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    const QString entity = QStringLiteral("estimates");
    // Converted (its bill is here): what is left of it in the cloud is not brought back.
    if (EstimateConversions::ofEstimate(*record.remoteId)) {
        // Tested before the local row is looked up, so a conversion wins even over an estimate
        // with unpushed changes. False keeps the leftover document from counting as this device's
        // copy.
        EstimateConversions::removeConverted(*record.remoteId);
        return false;
    }
    // A clash is looked for only when the number is new to this row: with E-7 held and E-7
    // arriving nothing is checked, with E-8 arriving it is. This runs before the unpushed-changes
    // test, so a skipped estimate can still be told of. The number itself is stored as it came.
    const std::optional<Estimate> local = db.getEstimateByRemoteId(*record.remoteId);
    if ((!local || local->estimateNumber != record.estimateNumber)
        && NumberClashes::clashes(entity, record.estimateNumber, *record.remoteId))
        pipeline.notices().clash(entity, record.estimateNumber, *record.remoteId);
    if (local) {
        if (local->syncState != CloudFields::kSynced) {
            Log::line(QStringLiteral("Sync: Skipping fetch for dirty local estimate %1").arg(local->id.value_or(0)));
            return false;
        }
        // The record may carry an id from elsewhere; the local row's id makes the update land on
        // the row matched by remoteId.
        db.updateEstimate(record.copyWith({.id = local->id}));
        return true;
    }
    // No row has this remoteId by now. An incoming id 12 is kept if row 12 is free; if it is
    // taken, the id is cleared before the insert and the holder stays untouched.
    Estimate row = record;
    if (row.id && db.getEstimate(*row.id))
        row.id.reset(); // another estimate holds the id: store this one under a new one
    db.insertEstimate(row);
    return true;
}

QCoro::Task<> pullEstimates(PullPipeline &pipeline, QString uid)
{
    const std::function<bool(const Estimate &)> merge = [&pipeline](const Estimate &r) {
        return mergeEstimate(pipeline, r);
    };
    // Takes the local row id, not the cloud key.
    const std::function<void(qint64)> remove = [](qint64 id) { DatabaseHelper::instance().deleteEstimate(id); };
    co_await pipeline.pullRecords<Estimate>(uid, collection(QStringLiteral("estimates")), &RecordCodec<Estimate>::fromDocument,
                                   merge, remove);
}
} // namespace

// ---- The collection ----------------------------------------------------------------------------

// Each collection names only the fields it has.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const CollectionSpec &estimatesCollection()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid.
    // Initializers must follow the declaration order of CollectionSpec's fields. Rows are matched
    // by remoteId, since the local id can differ between devices.
    static const CollectionSpec spec{
        .name = QStringLiteral("estimates"),
        .noun = QStringLiteral("estimate"),
        .logKind = QStringLiteral("estimate"),
        .userPlural = QStringLiteral("the estimates"),
        .keyColumn = QStringLiteral("remoteId"),
        .moneyFields = fieldNames({"subtotal", "taxAmount", "total", "discountAmount"}),
        .lineMoneyFields = BillDocuments::lineFigures(),
        .lineGroup = BillDocuments::lineGroup(),
        .numberField = QStringLiteral("estimateNumber"),
        .nameField = QStringLiteral("estimateNumber"),
        .unnamed = QStringLiteral("An estimate without a number"),
        .convertsInto = QStringLiteral("invoices"),
        .hasUnsyncedRows = &DatabaseHelper::hasUnsyncedEstimates,
        .push = &pushEstimates,
        .pull = &pullEstimates};
    return spec;
}
#pragma GCC diagnostic pop
