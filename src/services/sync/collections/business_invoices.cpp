// The tax invoices: their cloud documents, push, pull and description in the registry. They go up
// one at a time, each with its logo, signature and customer photo.
#include "services/sync/collections/business_invoices.h"

#include "models/invoice_template.h"
#include "models/map_reader.h"
#include "services/sync/account_guard.h"
#include "services/sync/collections/bill_documents.h"
#include "services/sync/collections/invoices.h"
#include "services/sync/local_changes.h"
#include "services/sync/local_rows.h"
#include "services/sync/number_clashes.h"
#include "services/sync/pull_records.h"
#include "services/sync/push_kinds.h"
#include "services/sync/pusher.h"
#include "services/sync/store_work.h"
#include "services/sync/tax_invoice_copies.h"

using namespace PushKinds;

// ---- Cloud documents -----------------------------------------------------------------------

// Every field is kept, empty or null ones included: dropping them would leave the earlier
// cloud value in place, so a cleared field (terms, bank details, an image URL) or the last
// removed line would come back from the cloud. The pull reads null and "" alike as empty
// (InvoiceTemplate::fromMap), and an empty "items" array as no lines.
QVariantMap RecordCodec<InvoiceTemplate>::toDocument(const InvoiceTemplate &invoice)
{
    QVariantMap doc = invoice.toMap();
    QVariantList lines;
    for (const invoice_template::InvoiceItem &line : invoice.items)
        lines.append(line.toMap());
    doc.insert(QStringLiteral("items"), lines);
    doc.insert(QStringLiteral("updatedAt"), CloudTime::serverTimestamp());
    return doc;
}

// Image paths are left as the document's until the merge resolves them.
InvoiceTemplate RecordCodec<InvoiceTemplate>::fromDocument(const QVariantMap &d, const QString &key)
{
    InvoiceTemplate r = InvoiceTemplate::fromMap(d);
    r.items.clear();
    const QVariantList lines = CloudFields::list(d, QStringLiteral("items"));
    for (qsizetype i = 0; i < lines.size(); ++i)
        r.items.append(CloudFields::inLine(i, [&] {
            return invoice_template::InvoiceItem::fromMap(CloudFields::mapOf(lines.at(i), QStringLiteral("items")));
        }));
    r.syncState = kSynced;
    r.remoteId = key;
    return r;
}

// ---- Push ----------------------------------------------------------------------------------

namespace {
// One picture of a business invoice: its fields, cloud folder and file-name prefix.
struct InvoicePicture {
    std::optional<QString> InvoiceTemplate::*path;
    std::optional<QString> InvoiceTemplate::*url;
    const char *column;
    const char *folder;
    const char *prefix;
};

const InvoicePicture kInvoicePictures[] = {
    {&InvoiceTemplate::localLogoPath, &InvoiceTemplate::logoUrl, "logoUrl", "business_invoices/logos", "logo_"},
    {&InvoiceTemplate::localSignaturePath, &InvoiceTemplate::signatureUrl, "signatureUrl",
     "business_invoices/signatures", "sig_"},
    {&InvoiceTemplate::localCustomerPhotoPath, &InvoiceTemplate::customerPhotoUrl, "customerPhotoUrl",
     "business_invoices/customer_photos", "cust_"},
};

// The URL of an image already in the cloud for the same local file, if any: the shop
// profile's logo or signature, or a customer's photo.
std::optional<QString> uploadedElsewhere(const InvoiceTemplate &r, const InvoicePicture &p,
                                         const std::optional<ShopProfile> &profile, const QList<Customer> &customers)
{
    const std::optional<QString> &path = r.*p.path;
    if (!present(path) || present(r.*p.url))
        return std::nullopt;
    if (p.url == &InvoiceTemplate::customerPhotoUrl) {
        for (const Customer &c : customers) {
            if (present(c.localPhotoPath) && c.localPhotoPath == path && present(c.photoUrl))
                return c.photoUrl;
        }
        return std::nullopt;
    }
    if (!profile)
        return std::nullopt;
    const bool logo = p.url == &InvoiceTemplate::logoUrl;
    const std::optional<QString> &profilePath = logo ? profile->localLogoPath : profile->localSignaturePath;
    const std::optional<QString> &profileUrl = logo ? profile->logoUrl : profile->signatureUrl;
    if (path == profilePath && present(profileUrl))
        return profileUrl;
    return std::nullopt;
}


// A tax invoice another device deleted leaves here with its bill-history copy.
void removeTaxInvoice(PullPipeline &pipeline, qint64 id, const QString &remoteId)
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
    pipeline.changes().queueDelete(QStringLiteral("invoices"), remoteId);
}

QCoro::Task<> pushBusinessInvoices(Pusher &pusher, QString uid)
{
    if (uid.isEmpty())
        co_return;
    const QString entity = QStringLiteral("business_invoices");
    DatabaseHelper &db = DatabaseHelper::instance();
    const QList<InvoiceTemplate> records = db.getAllBusinessInvoices();
    const std::optional<ShopProfile> profile = readProfile();
    const QList<Customer> customers = LocalRows::allCustomers();
    const QString device = DeviceUtils::getUniqueId();

    for (const InvoiceTemplate &listed : records) {
        if (listed.syncState == kSynced || !listed.id)
            continue;
        const qint64 id = *listed.id;
        const std::optional<InvoiceTemplate> fresh = db.getBusinessInvoice(id);
        if (!fresh || fresh->syncState == kSynced)
            continue;
        const InvoiceTemplate &r = *fresh;
        if (present(r.remoteId) && !CloudFields::isDocumentId(*r.remoteId)) {
            SyncService::instance().syncNotices().skipped(entity, *r.remoteId, QStringLiteral("not a cloud document id"),
                        ToldOnce::versionOf(RecordCodec<InvoiceTemplate>::toDocument(r)));
            continue;
        }
        InvoiceTemplate w = r;
        for (const InvoicePicture &p : kInvoicePictures) {
            if (const std::optional<QString> reused = uploadedElsewhere(r, p, profile, customers))
                w.*p.url = reused;
        }
        const QString ms = msNow();
        bool uploadFailed = false;
        QStringList uploadedNow;
        QStringList waitingPictures; // their cloud fields stay until the upload succeeds
        for (const InvoicePicture &p : kInvoicePictures) {
            if (!present(w.*p.path) || present(w.*p.url))
                continue;
            const std::optional<QString> uploaded = co_await pusher.uploadLocalFile(
                w.*p.path, QLatin1String(p.folder), QLatin1String(p.prefix) + QString::number(id) + QLatin1Char('_') + ms);
            AccountGuard::check(uid);
            if (uploaded) {
                w.*p.url = uploaded;
                uploadedNow << *uploaded;
            } else {
                uploadFailed = true;
                waitingPictures << QLatin1String(p.column);
            }
        }
        if (w != r) {
            if (db.getBusinessInvoice(id) != fresh) {
                dropUploads(uploadedNow); // changed while uploading: goes up next time
                continue;
            }
            QVariantMap urls;
            for (const InvoicePicture &p : kInvoicePictures)
                urls.insert(QLatin1String(p.column), MapReader::of(w.*p.url));
            setColumns(entity, id, urls);
        }
        if (!present(w.remoteId)) {
            w.remoteId = Uuid::v4();
            setColumns(entity, id, {{QStringLiteral("remoteId"), *w.remoteId}});
        }
        QVariantMap doc = RecordCodec<InvoiceTemplate>::toDocument(w);
        doc.insert(QStringLiteral("lastUpdatedBy"), device);
        for (const char *k : {"logoBase64", "signature", "customerPhotoBase64"})
            doc.insert(QLatin1String(k), QVariant());
        for (const QString &field : std::as_const(waitingPictures))
            doc.remove(field);
        // A waiting picture keeps the row unsynced, so the next push tries it again. The row
        // follows the answered write in the transaction that keeps the cloud's copy.
        const QString state = uploadFailed ? kUpdated : kSynced;
        const TrackedWriter::Bookkeep bookkeep = [&](const QList<qsizetype> &, const QList<TrackedResult> &results) {
            const TrackedResult &result = results.at(0);
            if (db.getBusinessInvoice(id) != w)
                return; // changed while writing: goes up next time
            if (result.merged) {
                InvoiceTemplate merged = RecordCodec<InvoiceTemplate>::fromDocument(result.fields, *w.remoteId);
                merged.id = id;
                for (const InvoicePicture &p : kInvoicePictures) {
                    merged.*p.path = w.*p.path;
                    merged.*p.url = w.*p.url;
                }
                merged.syncState = state;
                db.updateBusinessInvoice(merged);
                // Its history copy follows the version the merge kept.
                if (TaxInvoiceCopies::follow(merged, &RecordCodec<Invoice>::toDocument))
                    for (const QString &other : collection(entity).alsoChanges)
                        SyncService::instance().markDirty(other);
            } else {
                setColumns(entity, id, {{QStringLiteral("syncState"), state}});
            }
        };
        const TrackedResult result = co_await TrackedWriter::writeOne(uid, entity, *w.remoteId, doc, bookkeep);
        if (result.kind == TrackedResult::Gone) {
            // A delete and an edit made apart end as the delete, on every device.
            const std::optional<InvoiceTemplate> now = db.getBusinessInvoice(id);
            if (now) {
                removeTaxInvoice(pusher.host().pullPipeline(), id, now->remoteId.value_or(QString()));
                TrackedWriter::settleGone(entity, RecordCodec<InvoiceTemplate>::toDocument(*now), result.fields);
            }
            SyncService::instance().syncNotices().lostToDelete(entity, *w.remoteId, QStringLiteral("Tax invoice ") + r.invoiceNo, result.fields, doc,
                             result.deletedFrom);
            continue;
        }
        if (result.tooLarge) {
            if (!result.toldBefore)
                SyncService::instance().syncNotices().tooLarge(QStringLiteral("Tax invoice ") + r.invoiceNo, result.storedBytes);
            continue;
        }
        if (result.kind == TrackedResult::Failed)
            throw AppError(result.error);
    }
    SyncService::instance().markDirty(entity, false);
}
} // namespace

// ---- Pull ----------------------------------------------------------------------------------
// A tax invoice comes with its pictures and its copy in the bill history, in one commit.

namespace {
// Resolves the images (downloading new ones), then stores the record unless the local copy has
// unpushed changes; answers whether the cloud's version is now this device's kept copy.
QCoro::Task<bool> mergeBusinessInvoice(PullPipeline &pipeline, InvoiceTemplate record, QString uid)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    const CollectionSpec &taxInvoices = collection(QStringLiteral("business_invoices"));
    const QString key = *record.remoteId;
    const InvoiceTemplate copy = db.getBusinessInvoiceByRemoteId(key).value_or(InvoiceTemplate{});
    const QString folder = taxInvoices.name;
    const QString logoName = key + QStringLiteral("_logo");
    const QString signatureName = key + QStringLiteral("_signature");
    const QString photoName = key + QStringLiteral("_customer");
    record.localLogoPath = co_await PullPipeline::resolveImage(record.logoUrl, copy.logoUrl, copy.localLogoPath, folder, logoName);
    record.localSignaturePath =
        co_await PullPipeline::resolveImage(record.signatureUrl, copy.signatureUrl, copy.localSignaturePath, folder, signatureName);
    record.localCustomerPhotoPath = co_await PullPipeline::resolveImage(record.customerPhotoUrl, copy.customerPhotoUrl,
                                                          copy.localCustomerPhotoPath, folder, photoName);
    AccountGuard::check(uid);

    // Looked up again: the downloads gave the user time to edit or delete it.
    pipeline.changes().takeRecordedCloudDeletes();
    if (pipeline.changes().pendingDeletes(taxInvoices.name).contains(key))
        co_return false;
    const std::optional<InvoiceTemplate> local = db.getBusinessInvoiceByRemoteId(key);
    if ((!local || local->invoiceNo != record.invoiceNo) && NumberClashes::clashes(taxInvoices.name, record.invoiceNo, key))
        pipeline.notices().clash(taxInvoices.name, record.invoiceNo, key, record.invoiceType);
    if (local && local->syncState != CloudFields::kSynced)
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
        for (const QString &other : taxInvoices.alsoChanges)
            pipeline.host().markWaiting(other);
    co_return true;
}

QCoro::Task<> pullBusinessInvoices(PullPipeline &pipeline, QString uid)
{
    const CollectionSpec &taxInvoices = collection(QStringLiteral("business_invoices"));
    const QString entity = taxInvoices.name;
    PullPipeline::Context context = pipeline.start(taxInvoices);
    PullPipeline::Listing listing = co_await pipeline.list(uid, taxInvoices);
    const QList<PullPipeline::Pulled> chosen = co_await pipeline.select(listing.documents, taxInvoices, context, uid, false);
    const std::function<void(qint64)> removeTaxInvoiceRow = [&pipeline](qint64 id) {
        const std::optional<InvoiceTemplate> row = DatabaseHelper::instance().getBusinessInvoice(id);
        removeTaxInvoice(pipeline, id, row ? row->remoteId.value_or(QString()) : QString());
    };
    QElapsedTimer clock;
    for (const PullPipeline::Pulled &pulled : chosen) {
        co_await PullPipeline::turnWhenDue(clock, uid);
        std::optional<InvoiceTemplate> record;
        try {
            pipeline.decodeLeniently(taxInvoices, pulled.key, pulled.document->fields, [&](const QVariantMap &fields) {
                record = RecordCodec<InvoiceTemplate>::fromDocument(fields, pulled.key);
            });
            if (co_await mergeBusinessInvoice(pipeline, std::move(*record), uid))
                SyncCopies::put(entity, pulled.key, KeptCopy{pulled.document->fields, pulled.document->updateTimeText});
            pipeline.notices().replacedEdit(entity, pulled.document->fields, context.deviceId);
        } catch (const AccountChangedError &) {
            throw;
        } catch (...) {
            PullPipeline::logBadDocument(taxInvoices, pulled.key);
        }
    }
    const std::function<void(const QVariant &)> removeById = [removeTaxInvoiceRow](const QVariant &id) {
        removeTaxInvoiceRow(id.toLongLong());
    };
    pipeline.noteLostToDeletes(taxInvoices, listing);
    co_await pipeline.removeGone(uid, taxInvoices, std::move(listing.removed), removeById);
    if (!listing.whole || co_await pipeline.deleteUnseen(uid, taxInvoices, context.seen, removeTaxInvoiceRow))
        co_await StoreWork::run(uid, [&] { SyncCopies::setPullMark(entity, listing.mark); });
    pipeline.completed(taxInvoices);
}
} // namespace

// ---- The collection ----------------------------------------------------------------------------

namespace {
// A tax invoice's line takes stock only for a positive quantity, as its save does.
QMap<QString, double> taxInvoiceStockTaken(const QVariantMap &document)
{
    return BillDocuments::linesTaking(document, true);
}
} // namespace

// Each collection names only the fields it has.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const CollectionSpec &businessInvoicesCollection()
{
    static const CollectionSpec spec{
        .name = QStringLiteral("business_invoices"),
        .noun = QStringLiteral("tax invoice"),
        .logKind = QStringLiteral("business invoice"),
        .userPlural = QStringLiteral("the tax invoices"),
        .keyColumn = QStringLiteral("remoteId"),
        .counters = fieldNames({"paidAmount"}),
        .textMoneyFields = fieldNames({"totalAmount", "totalDiscount", "taxableAmount", "cgstAmount",
                                  "sgstAmount", "igstAmount", "grandTotal", "paidAmount", "balanceAmount"}),
        .lineMoneyFields = fieldNames({"rate", "amount", "discount", "taxableValue", "gstAmount", "cgstAmount",
                                  "sgstAmount", "igstAmount", "total"}),
        .lineGroup = fieldNames({"items", "totalAmount", "totalDiscount", "taxableAmount", "cgstAmount",
                            "sgstAmount", "igstAmount", "grandTotal", "totalInWords", "terms"}),
        .paymentGroup = fieldNames({"paymentMode", "balanceAmount"}),
        .totalField = QStringLiteral("grandTotal"),
        .dueField = QStringLiteral("balanceAmount"),
        .numberField = QStringLiteral("invoiceNo"),
        .kindNouns = {{QStringLiteral("TAX INVOICE"), QStringLiteral("Tax Invoice")},
                      {QStringLiteral("BILL OF SUPPLY"), QStringLiteral("Bill of Supply")},
                      {QStringLiteral("CASH MEMO"), QStringLiteral("Cash Memo")}},
        .nameField = QStringLiteral("invoiceNo"),
        .unnamed = QStringLiteral("A tax invoice without a number"),
        .alsoChanges = fieldNames({"invoices"}),
        .stockTaken = &taxInvoiceStockTaken,
        .hasUnsyncedRows = &DatabaseHelper::hasUnsyncedBusinessInvoices,
        .push = &pushBusinessInvoices,
        .pull = &pullBusinessInvoices};
    return spec;
}
#pragma GCC diagnostic pop
