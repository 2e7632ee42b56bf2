#include "services/sync/tax_invoice_copies.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "services/billing/business_invoice_math.h"
#include "services/billing/paise.h"
#include "services/storage/database_helper.h"
#include "services/storage/tax_invoice_copies_table.h"
#include "services/sync/collections.h"
#include "services/sync/collections/invoices.h"
#include "services/sync/record_codecs.h"
#include "services/sync/sync_copies.h"

#include <stdexcept>

namespace {
// What a copy says: its document without bookkeeping and row ids.
QVariantMap sayings(const Invoice &copy, const TaxInvoiceCopies::Document &document)
{
    QVariantMap m = document(copy);
    for (const char *f : {"id", "updatedAt", "lastUpdatedBy", "syncState", "remoteId"})
        m.remove(QLatin1String(f));
    QVariantList lines;
    for (const QVariant &line : m.value(QStringLiteral("items")).toList()) {
        QVariantMap l = line.toMap();
        l.remove(QStringLiteral("id"));
        l.remove(QStringLiteral("invoiceId"));
        lines << l;
    }
    m.insert(QStringLiteral("items"), lines);
    return m;
}

// The copy the tax invoice makes, in the place of `held` (its row, remote id and, when the tax
// invoice's date cannot be read, its date).
Invoice copyOf(const InvoiceTemplate &t, const Invoice &held)
{
    Invoice copy = BusinessInvoiceMath::plainCopy(t, held.date);
    copy.id = held.id;
    copy.remoteId = held.remoteId;
    copy.syncState = held.syncState;
    return copy;
}

// The collection the copies are kept in: the one that holds copies of tax invoices.
const CollectionSpec &copiesCollection()
{
    for (const CollectionSpec *c : allCollections())
        if (!c->holdsCopiesOf.isEmpty())
            return *c;
    throw std::logic_error("no collection holds the tax invoices' copies");
}

// The copy changes here only as its tax invoice is saved (this device's payments, held in the row
// until they go up) or as it follows what a sync brought (another counter's payment a merge kept,
// a pulled version of the tax invoice or of the copy), which is no change of this device's. Its
// kept base takes the second kind, so the copy's next write sends only this device's own: with
// the row in step with the cloud, none; else what the row held beyond its base before. Without
// it, another counter's payment would reach the cloud's copy a second time as this device's, or
// be taken out of it.
void baseTakesWhatFollowed(const QString &key, bool rowInStep, const QVariantMap &before, const QVariantMap &after)
{
    const QString entity = copiesCollection().name;
    std::optional<KeptCopy> kept = SyncCopies::get(entity, key);
    if (!kept)
        return;
    bool moved = false;
    for (const QString &c : SyncCopies::counters(entity)) {
        const qint64 now = SyncCopies::paiseOf(SyncCopies::counterValue(after.value(c)));
        const qint64 base = SyncCopies::paiseOf(SyncCopies::counterValue(kept->fields.value(c)));
        const qint64 own = rowInStep ? 0 : SyncCopies::paiseOf(SyncCopies::counterValue(before.value(c))) - base;
        if (base == now - own)
            continue;
        kept->fields.insert(c, Paise::rupees(now - own));
        moved = true;
    }
    if (moved)
        SyncCopies::put(entity, key, *kept);
}

// What a copy read from the cloud says, in the place of `held`: its row, and its print format,
// which a tax invoice does not set and the cloud's reading gives a default.
QVariantMap sayingsInPlaceOf(Invoice cloud, const Invoice &held, const TaxInvoiceCopies::Document &document)
{
    cloud.id = held.id;
    cloud.printFormat = held.printFormat;
    return sayings(cloud, document);
}

// What the cloud's copy kept here says, in the place of `held`; nothing when none is kept or it
// cannot be read.
std::optional<QVariantMap> cloudSayings(const QString &key, const Invoice &held, const TaxInvoiceCopies::Document &document)
{
    const std::optional<KeptCopy> kept = SyncCopies::get(copiesCollection().name, key);
    if (!kept)
        return std::nullopt;
    try {
        return sayingsInPlaceOf(RecordCodec<Invoice>::fromDocument(kept->fields, key), held, document);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}
} // namespace

namespace TaxInvoiceCopies {

bool follow(const InvoiceTemplate &taxInvoice, const Document &document)
{
    if (!taxInvoice.remoteId || taxInvoice.remoteId->isEmpty())
        return false;
    DatabaseHelper &db = DatabaseHelper::instance();
    const std::optional<Invoice> held = db.getInvoiceByRemoteId(*taxInvoice.remoteId);
    if (!held) {
        Invoice copy = BusinessInvoiceMath::plainCopy(taxInvoice, Clock::now());
        copy.remoteId = taxInvoice.remoteId;
        db.transaction([&] {
            db.insertInvoice(copy);
            baseTakesWhatFollowed(*taxInvoice.remoteId, true, {}, sayings(copy, document));
        });
        return false;
    }
    if (!held->isBusinessCopy())
        return false;
    Invoice copy = copyOf(taxInvoice, *held);
    const QVariantMap before = sayings(*held, document);
    const QVariantMap after = sayings(copy, document);
    const bool inStep = held->syncState == CloudFields::kSynced;
    if (SyncCopies::sameValue(after, before)) {
        // A pull may have kept a cloud copy of another version as the base of a row in step.
        if (inStep)
            baseTakesWhatFollowed(*taxInvoice.remoteId, true, before, before);
        return false;
    }
    // Saying then what the cloud's copy says (another counter wrote both, and the copy came
    // first), it follows what the sync brought and is in step: nothing of it goes up again.
    bool asCloud = false;
    db.transaction([&] {
        baseTakesWhatFollowed(*taxInvoice.remoteId, inStep, before, after);
        const std::optional<QVariantMap> cloud = cloudSayings(*taxInvoice.remoteId, copy, document);
        asCloud = cloud && SyncCopies::sameValue(after, *cloud);
        copy.syncState = asCloud ? CloudFields::kSynced : QStringLiteral("updated");
        db.updateInvoice(copy);
    });
    return !asCloud;
}

bool settles(const Invoice &pulledCopy, const Document &document)
{
    if (!pulledCopy.remoteId || !pulledCopy.isBusinessCopy())
        return false;
    DatabaseHelper &db = DatabaseHelper::instance();
    std::optional<Invoice> held = db.getInvoiceByRemoteId(*pulledCopy.remoteId);
    if (!held || !held->isBusinessCopy())
        return false;
    if (!SyncCopies::sameValue(sayingsInPlaceOf(pulledCopy, *held, document), sayings(*held, document)))
        return false;
    held->syncState = CloudFields::kSynced;
    db.updateInvoice(*held);
    return true;
}

void baseInStep(const QString &key, const Document &document)
{
    const std::optional<Invoice> held = DatabaseHelper::instance().getInvoiceByRemoteId(key);
    if (!held || !held->isBusinessCopy() || held->syncState != CloudFields::kSynced)
        return;
    const QVariantMap row = sayings(*held, document);
    baseTakesWhatFollowed(key, true, row, row);
}

bool agrees(const Invoice &pulledCopy, const Document &document)
{
    if (!pulledCopy.remoteId)
        return true;
    const std::optional<InvoiceTemplate> t = DatabaseHelper::instance().getBusinessInvoiceByRemoteId(*pulledCopy.remoteId);
    if (!t)
        return true;
    return SyncCopies::sameValue(sayings(copyOf(*t, pulledCopy), document), sayings(pulledCopy, document));
}

bool isCopyDocument(const QString &entity, const QVariantMap &fields)
{
    const CollectionSpec *c = findCollection(entity);
    if (!c || c->holdsCopiesOf.isEmpty())
        return false;
    const QVariant type = fields.value(QStringLiteral("billType"));
    Invoice probe;
    if (type.typeId() == QMetaType::QString)
        probe.billType = type.toString();
    return probe.isBusinessCopy();
}

bool mendDiffering()
{
    DatabaseHelper &db = DatabaseHelper::instance();
    bool waits = false;
    // One query finds them; most passes find none.
    const QList<qint64> differing = TaxInvoiceCopiesTable::withDifferingCopy();
    db.transaction([&] {
        for (qint64 id : differing)
            if (const std::optional<InvoiceTemplate> t = db.getBusinessInvoice(id)) {
                Log::line(QStringLiteral("Sync: The history copy of tax invoice %1 differed from it; it follows it").arg(t->invoiceNo));
                waits = follow(*t, &RecordCodec<Invoice>::toDocument) || waits;
            }
    });
    return waits;
}

bool mendAtStart()
{
    DatabaseHelper &db = DatabaseHelper::instance();
    // One query finds them; most starts find none.
    const QList<qint64> alone = TaxInvoiceCopiesTable::withoutCopy();
    db.transaction([&] {
        for (qint64 id : alone) {
            const std::optional<InvoiceTemplate> found = db.getBusinessInvoice(id);
            if (!found)
                continue;
            const InvoiceTemplate &t = *found;
            Log::line(QStringLiteral("Sync: Tax invoice %1 had no history copy; made again").arg(t.invoiceNo));
            Invoice copy = BusinessInvoiceMath::plainCopy(t, Clock::now());
            copy.remoteId = t.remoteId;
            db.insertInvoice(copy);
            if (copy.remoteId)
                baseInStep(*copy.remoteId, &RecordCodec<Invoice>::toDocument);
        }
    });
    return mendDiffering();
}

} // namespace TaxInvoiceCopies
