#include "services/sync/tax_invoice_copies.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "services/billing/business_invoice_math.h"
#include "services/storage/database_helper.h"
#include "services/storage/tax_invoice_copies_table.h"
#include "services/sync/collections.h"
#include "services/sync/sync_copies.h"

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
        db.insertInvoice(copy);
        return false;
    }
    if (!held->isBusinessCopy())
        return false;
    Invoice copy = copyOf(taxInvoice, *held);
    if (SyncCopies::sameValue(sayings(copy, document), sayings(*held, document)))
        return false;
    copy.syncState = QStringLiteral("updated");
    db.updateInvoice(copy);
    return true;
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

void mendAtStart()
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
        }
    });
}

} // namespace TaxInvoiceCopies
