/*
 * Keeps the links between estimates and the bills they were turned into, and carries them in bill
 * documents and deletion records. The from functions read a Conversion out of a document, note()
 * stores it in EstimateLinksTable, and the of functions look it up again. noteArrival compares a
 * pulled conversion with the stored one to find an estimate converted twice. removeConverted and
 * mendAtStart delete local estimates that became bills, and both leave alone those not yet synced.
 */
#include "services/sync/estimate_conversions.h"

#include "models/estimate.h"
#include "platform/account_scope.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/storage/database_helper.h"
#include "services/storage/estimate_links_table.h"
#include "services/storage/sync_copies_table.h"
#include "services/sync/record_codecs.h"
#include "services/sync/sync_notices.h"
#include "services/sync/collections.h"
#include "services/sync/gui_thread_notes.h"
#include "services/sync/sync_copies.h"

namespace EstimateConversions {
namespace {
const QString kFrom = QStringLiteral("convertedFrom");
const QString kFromNumber = QStringLiteral("convertedFromNumber");
const QString kInto = QStringLiteral("convertedInto");
const QString kIntoNumber = QStringLiteral("convertedIntoNumber");

std::optional<Conversion> conversionOf(const std::optional<EstimateLinksTable::Link> &link)
{
    if (!link)
        return std::nullopt;
    return Conversion{link->estimateId, link->estimateNumber, link->billId, link->billNumber};
}

// The collection estimates are turned into: the bills.
QString convertedInto()
{
    // The first collection that names a target decides; with none the call throws, since there
    // would be no bills to search.
    for (const CollectionSpec *c : allCollections())
        if (!c->convertsInto.isEmpty())
            return c->convertsInto;
    throw AppError(QStringLiteral("No synced collection is turned into another"));
}
} // namespace

void note(const Conversion &c)
{
    // A link needs both ids; with either missing it is dropped silently. The numbers may be empty.
    if (c.estimateId.isEmpty() || c.billId.isEmpty())
        return;
    EstimateLinksTable::add({c.estimateId, c.estimateNumber, c.billId, c.billNumber});
}

namespace {
QString madeHereKey() { return AccountScope::key(QStringLiteral("estimates_converted_here_v1")); }
constexpr qsizetype kMadeHereKept = 500;
} // namespace

void noteMadeHere(const Conversion &c)
{
    // The link is stored before the list is checked, so an estimate already listed still has its
    // link noted.
    note(c);
    Preferences &prefs = Preferences::instance();
    QStringList made = prefs.stringListOr(madeHereKey());
    if (c.estimateId.isEmpty() || made.contains(c.estimateId))
        return;
    made.append(c.estimateId);
    // Cuts from the front, where the oldest ids are: 501 entries become mid(1), the latest 500,
    // while a shorter list is kept whole.
    prefs.setStringList(madeHereKey(), made.mid(std::max<qsizetype>(0, made.size() - kMadeHereKept)));
}

void noteArrival(const Conversion &pulled, std::function<void(const QString &event, const QString &line)> tell)
{
    const std::optional<Conversion> known = ofEstimate(pulled.estimateId);
    // The same bill arriving again is no second conversion, and without a stored link there is
    // nothing to compare with.
    if (!known || known->billId == pulled.billId)
        return;
    Conversion here = *known;
    // A link read from a deletion record has no estimate number, so the pulled one fills the gap
    // in the message.
    if (here.estimateNumber.isEmpty())
        here.estimateNumber = pulled.estimateNumber;
    // Preferences belong to the GUI thread; a counter that only saw both bills come is not told.
    const GuiThreadNotes::Note told = [here, pulled, tell = std::move(tell)] {
        if (Preferences::instance().stringListOr(madeHereKey()).contains(here.estimateId))
            tell(secondConversionEvent(here, pulled), secondConversionText(here, pulled));
    };
    // Runs the note at once only when GuiThreadNotes did not keep it; running it in both cases
    // would tell the user twice.
    if (!GuiThreadNotes::kept(told))
        told();
}

std::optional<Conversion> ofEstimate(const QString &estimateId)
{
    return conversionOf(EstimateLinksTable::ofEstimate(estimateId));
}

std::optional<Conversion> ofBill(const QString &billId)
{
    return conversionOf(EstimateLinksTable::ofBill(billId));
}

void addToBill(QVariantMap &billDocument, const Conversion &c)
{
    billDocument.insert(kFrom, c.estimateId);
    billDocument.insert(kFromNumber, c.estimateNumber);
}

std::optional<Conversion> fromBill(const QVariantMap &billDocument, const QString &billId)
{
    const QVariant from = billDocument.value(kFrom);
    // A field that is missing, empty or not a string means the bill did not come from an estimate.
    if (from.typeId() != QMetaType::QString || from.toString().isEmpty())
        return std::nullopt;
    return Conversion{from.toString(), billDocument.value(kFromNumber).toString(), billId,
                      billDocument.value(QStringLiteral("invoiceNumber")).toString()};
}

void addToDeletionRecord(QVariantMap &record, const Conversion &c)
{
    record.insert(kInto, c.billId);
    record.insert(kIntoNumber, c.billNumber);
}

std::optional<Conversion> fromDeletionRecord(const QVariantMap &record, const QString &estimateId)
{
    const QVariant into = record.value(kInto);
    if (into.typeId() != QMetaType::QString || into.toString().isEmpty())
        return std::nullopt;
    // The record names only the bill, so the estimate number stays empty.
    return Conversion{estimateId, QString(), into.toString(), record.value(kIntoNumber).toString()};
}

bool removeConverted(const QString &estimateId)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    const std::optional<Estimate> local = db.getEstimateByRemoteId(estimateId);
    // An estimate with changes still to be synced is kept, as is one without a local row; false
    // tells the caller nothing was removed.
    if (!local || !local->id || local->syncState != CloudFields::kSynced)
        return false;
    db.deleteEstimate(*local->id);
    Log::line(QStringLiteral("Sync: estimate %1 was converted into a bill").arg(estimateId));
    return true;
}

int mendAtStart()
{
    DatabaseHelper &db = DatabaseHelper::instance();
    Preferences &prefs = Preferences::instance();
    const QString read = AccountScope::key(QStringLiteral("estimate_conversions_read_v1"));
    int removed = 0;
    db.transaction([&] {
        // The kept bill copies are searched for links once per account, while the flag is unset.
        // This comes before the removal below, so links found here already count in it.
        if (!prefs.boolOr(read, false)) {
            const QString bills = convertedInto();
            const QHash<QString, KeptCopy> copies = SyncCopies::getMany(bills, SyncCopiesTable::naming(bills, kFrom));
            for (auto it = copies.cbegin(); it != copies.cend(); ++it)
                if (const std::optional<Conversion> c = fromBill(it->fields, it.key()))
                    note(*c);
        }
        // Runs at every start, whatever the flag says, and counts only estimates whose deletion
        // removed a row.
        for (qint64 id : EstimateLinksTable::convertedSyncedEstimates())
            removed += db.deleteEstimate(id) > 0 ? 1 : 0;
    });
    // Set only after the transaction has returned. If an exception leaves it, the flag stays unset
    // and the next start reads the copies again.
    prefs.setBool(read, true);
    return removed;
}

QString secondConversionEvent(const Conversion &here, const Conversion &there)
{
    // Sorted so that both counters build the same key whichever bill is their own: b7 here and a2
    // there give "a2,b7", and so does the reverse.
    QStringList bills{here.billId, there.billId};
    bills.sort();
    return SyncNotices::eventKey(QStringLiteral("estimates/") + here.estimateId, QStringLiteral("second conversion"),
                                 bills.join(QLatin1Char(',')));
}

// The order of arguments matters here, unlike in the event key: the first conversion's bill is
// called the one "here".
QString secondConversionText(const Conversion &here, const Conversion &there)
{
    return QStringLiteral("Estimate %1 was also converted on another counter: bill %2 here, bill %3 there. Both bills "
                          "stay: delete one if the estimate was sold once")
        .arg(here.estimateNumber, here.billNumber, there.billNumber);
}

QString convertedText(const Conversion &c)
{
    return QStringLiteral("Estimate %1 was already converted into bill %2").arg(c.estimateNumber, c.billNumber);
}

} // namespace EstimateConversions
