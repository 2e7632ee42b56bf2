/*
 * Compares what the cloud and counters A and B hold after they have synced to rest with the
 * figures in the Ledger, and describes the first difference found. An empty string means no
 * difference, in the helpers as in the results. brokenAfterRest checks the cloud first, then what
 * each user was told, then each counter, because the counters are held against the stock, paid
 * amounts and record ids gathered from the cloud. Helpers that read db() see only the current
 * device, so the caller must choose it with devices.use() beforehand.
 */
#include "sync_model.h"

#include "await_task.h"
#include "cloud/firestore_client.h"
#include "models/estimate.h"
#include "models/invoice.h"
#include "models/invoice_template.h"
#include "models/transaction_entry.h"
#include "services/billing/paise.h"
#include "services/storage/database_helper.h"
#include "services/sync/estimate_conversions.h"
#include "services/sync/sync_copies.h"
#include "two_counters.h"

#include <QDateTime>
#include <algorithm>

namespace SyncModel {
using namespace TwoCounters;

namespace {
// The index must be 0, 1 or 2, as in Op::device: 1 gives "B".
QString deviceName(int device) { return QString(QLatin1Char("ABC"[device])); }

// The collection's documents, each with its id as "remoteId".
QList<QVariantMap> cloudDocuments(TwoDevices &devices, const QString &entity)
{
    QList<QVariantMap> out;
    for (const FirestoreDocument &d :
         awaitTask(FirestoreClient::listDocuments(QStringLiteral("users/") + devices.uid() + QLatin1Char('/') + entity))) {
        QVariantMap fields = d.fields;
        // Inserted after the fields are copied, so the document's own id replaces a field of the
        // same name.
        fields.insert(QStringLiteral("remoteId"), d.id);
        out.append(fields);
    }
    return out;
}

// The record ids of the current device, per collection, as the cloud names them.
QStringList idsHere(const QString &entity)
{
    // Customers and items are matched with the cloud by their local id, the other collections by
    // the remoteId column. Column and table go into the SQL text itself, since a bound value
    // cannot name either, so entity must be one of the collection names.
    const QString key = entity == QLatin1String("customers") || entity == QLatin1String("items") ? QStringLiteral("id")
                                                                                                   : QStringLiteral("remoteId");
    QStringList out;
    for (const QVariantMap &row : db().rawQuery(QStringLiteral("SELECT %1 FROM %2").arg(key, entity)))
        out << row.value(key).toString();
    // Callers compare whole lists, so the order of the rows must not count. A row without a
    // remoteId stays in the list as an empty string and so makes it differ from the cloud's.
    out.sort();
    return out;
}

// A cloud value as the model writes what a counter set: dates as their day, numbers plainly.
QString asSet(const QVariant &v)
{
    // The day is taken in local time: 20:00 UTC on 1 March is 2 March on a machine at +05:30. A
    // ledger entry has to use the same day to match.
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toLocalTime().date().toString(Qt::ISODate);
    // Integers and doubles get one spelling, so 12 and 12.0 both read "12". Fifteen digits drop
    // the noise of binary fractions: 0.1 + 0.2 reads "0.3".
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

// A phrase counts as told when it occurs anywhere in a message, with case respected. An empty list
// of phrases is never told.
bool toldAny(const QStringList &told, const QStringList &phrases)
{
    return std::any_of(phrases.cbegin(), phrases.cend(),
                       [&told](const QString &p) { return !told.filter(p).isEmpty(); });
}

// A bill's figures in paise: subtotal the lines, total less a fixed discount, due what is left.
QString figuresBroken(const QVariantMap &doc)
{
    // Each line is turned into paise before adding, so the sum is exact. Lines of 100.00 and 50.50
    // give 15050; a fixed discount of 10.00 leaves a total of 14050; with 200.00 paid the due is
    // 0, not -5950. Any other discount type counts as 0 here, which holds the total to the
    // subtotal.
    qint64 lines = 0;
    for (const QVariant &v : doc.value(QStringLiteral("items")).toList())
        lines += Paise::of(v.toMap().value(QStringLiteral("total")).toDouble());
    const qint64 subtotal = Paise::of(doc.value(QStringLiteral("subtotal")).toDouble());
    const qint64 discount = doc.value(QStringLiteral("discountType")).toString() == QLatin1String("fixed")
        ? Paise::of(doc.value(QStringLiteral("discountAmount")).toDouble())
        : 0;
    const qint64 total = Paise::of(doc.value(QStringLiteral("total")).toDouble());
    const qint64 paid = Paise::of(SyncCopies::counterValue(doc.value(QStringLiteral("paidAmount"))));
    const qint64 due = Paise::of(doc.value(QStringLiteral("dueAmount")).toDouble());
    if (subtotal != lines || total != subtotal - discount || due != std::max<qint64>(total - paid, 0))
        return QStringLiteral("lines %1, subtotal %2, discount %3, total %4, paid %5, due %6 paise")
            .arg(lines)
            .arg(subtotal)
            .arg(discount)
            .arg(total)
            .arg(paid)
            .arg(due);
    return {};
}

// Both counters changed a bill's paid, neither having seen the other's change: each is told.
QString paidClashUntold(TwoDevices &devices, const Ledger &ledger, const QList<QStringList> &told)
{
    for (const PaidChange &x : ledger.paidChanges)
        for (const PaidChange &y : ledger.paidChanges) {
            // Taking x from A and y from B meets each pair once. The spans must overlap: A's 3 to
            // 10 and B's 5 to 12 clash, since neither sync brought the other's change in time. B's
            // 11 to 14 does not, because B's sync at 11 came after A's push at 10.
            if (x.device != 0 || y.device != 1 || x.bill != y.bill || !(y.from < x.to && x.from < y.to))
                continue;
            // The later push meets the first one's change only while the cloud still holds it.
            const PaidChange &first = x.to < y.to ? x : y;
            const PaidChange &second = x.to < y.to ? y : x;
            // If the first device pushed this bill's paid again before the second push, or had a
            // sync cut in that time, what the second push met is no longer known to be the first
            // change, and the pair is passed over. With A's pushes at 10 and 15 and B's at 20, the
            // pair 10 and 20 is skipped, and 15 and 20 is judged in its own turn.
            const bool changedAgain = std::any_of(ledger.paidChanges.cbegin(), ledger.paidChanges.cend(),
                                                  [&](const PaidChange &c) {
                                                      return c.device == first.device && c.bill == first.bill
                                                          && c.to > first.to && c.to < second.to;
                                                  })
                || std::any_of(ledger.cutSyncs.at(first.device).cbegin(), ledger.cutSyncs.at(first.device).cend(),
                               [&](int cut) { return cut > first.to && cut < second.to; });
            const std::optional<QVariantMap> doc = devices.cloudDocument(kBills + QLatin1Char('/') + x.bill);
            if (changedAgain || !doc)
                continue;
            // The words that follow the number in the phrases below keep bill 1 from being matched
            // by a message about bill 12.
            const QString bill = QStringLiteral("Bill ") + doc->value(QStringLiteral("invoiceNumber")).toString();
            for (int d : {x.device, y.device})
                if (!toldAny(told.at(d), {bill + QStringLiteral(" was also paid on another counter"),
                                          bill + QStringLiteral(" was also corrected on another counter")}))
                    return QStringLiteral("%1: paid changed on A between ops %2 and %3 and on B between %4 and %5, "
                                          "untold on %6")
                        .arg(bill)
                        .arg(x.from)
                        .arg(x.to)
                        .arg(y.from)
                        .arg(y.to)
                        .arg(deviceName(d));
        }
    return {};
}

// One estimate converted on both counters, both bills kept: one of them is told of both bills.
QString secondConversionUntold(TwoDevices &devices, const Ledger &ledger, const QList<QStringList> &told)
{
    const QStringList estimates = cloudIds(devices, kEstimates);
    const QStringList bills = cloudIds(devices, kBills);
    for (const Conversion &x : ledger.conversions) {
        // This holds for a single conversion too: once any counter has converted an estimate, the
        // estimate must be gone from the cloud, whatever became of the bill.
        if (estimates.contains(x.estimate))
            return QStringLiteral("estimate %1 converted on %2 into bill %3 is still in the cloud")
                .arg(x.estimateNumber, deviceName(x.device), x.billNumber);
        for (const Conversion &y : ledger.conversions) {
            if (x.estimate != y.estimate || x.device != 0 || y.device != 1 || !bills.contains(x.bill)
                || !bills.contains(y.bill))
                continue;
            // "Here" is the bill of the device that shows the message, so the two numbers change
            // places between A's text and B's. Either message is enough.
            const QString onA = QStringLiteral("Estimate %1 was also converted on another counter: bill %2 here, bill %3 there")
                                    .arg(x.estimateNumber, x.billNumber, y.billNumber);
            const QString onB = QStringLiteral("Estimate %1 was also converted on another counter: bill %2 here, bill %3 there")
                                    .arg(x.estimateNumber, y.billNumber, x.billNumber);
            if (told.at(0).filter(onA).isEmpty() && told.at(1).filter(onB).isEmpty())
                return QStringLiteral("estimate %1 converted into %2 on A and %3 on B, untold")
                    .arg(x.estimateNumber, x.billNumber, y.billNumber);
        }
    }
    return {};
}

bool syncedBetween(const QList<int> &syncs, int after, int before)
{
    // Both ends are left out: with syncs at 4 and 9, nothing lies between 4 and 9, but 4 lies
    // between 3 and 9.
    return std::any_of(syncs.cbegin(), syncs.cend(), [&](int s) { return s > after && s < before; });
}

// A bill the offline device deleted from an older copy: each counter whose change (of its paid,
// its lines or a field) the copy did not hold is told it went with the bill; the offline device
// is told what the cloud held beyond its copy, when a counter's change had reached the cloud
// before its delete did.
QString staleDeleteUntold(const Ledger &ledger, const QList<QStringList> &told)
{
    for (auto it = ledger.staleDeletes.cbegin(); it != ledger.staleDeletes.cend(); ++it) {
        // Only bills that the third device alone deleted are judged. If A or B deleted the bill as
        // well, this check asks for no message.
        if (ledger.deletedBy.value(it.key()) != QSet<int>{2})
            continue;
        const int copy = it.value();
        const int deleted = ledger.staleDeleteOps.value(it.key());
        const QString number = ledger.billNumbers.value(it.key());
        const QString gone = QStringLiteral("Bill %1 was deleted on another counter").arg(number);
        bool cloudHeldMore = false;
        for (const PaidChange &c : ledger.paidChanges) {
            // A change pushed no later than the copy was already in it. With the copy at op 20 and
            // the delete at 40, a change from 12 to 18 is skipped, while one from 18 to 30 obliges
            // its counter to be told. For the third device's own message the span must lie wholly
            // between copy and delete: 22 to 30 counts, 18 to 30 does not.
            if (c.bill != it.key() || c.to <= copy)
                continue;
            if (told.at(c.device).filter(gone).isEmpty())
                return QStringLiteral("%1 changed bill %2's paid between ops %3 and %4, after C's copy of op %5; "
                                      "the delete went untold there")
                    .arg(deviceName(c.device), number)
                    .arg(c.from)
                    .arg(c.to)
                    .arg(copy);
            // A payment and a correction may come to nothing: payments alone always show.
            cloudHeldMore = cloudHeldMore || (c.from > copy && c.to < deleted && !ledger.corrected.contains(it.key()));
        }
        for (const Edit &e : ledger.edits) {
            // The two tests below lean opposite ways on a cut sync, which may or may not have sent
            // the edit. To excuse the counter's message, any sync before the copy will do, cut or
            // whole. To demand the third device's message, only a whole sync before the delete
            // proves that the edit reached the cloud. With the copy at 20 and the delete at 40, an
            // edit at 15 followed by a cut sync at 17 is skipped; one at 25 counts for the third
            // device after a whole sync at 30.
            if (e.entity != kBills || e.key != it.key() || e.device == 2)
                continue;
            // Perhaps in the copy: sent by a sync before it.
            if (e.op < copy && syncedBetween(ledger.syncs.at(e.device), e.op, copy))
                continue;
            if (told.at(e.device).filter(gone).isEmpty())
                return QStringLiteral("%1 set %2 of bill %3 at op %4, after C's copy of op %5; the delete went untold there")
                    .arg(deviceName(e.device), e.field, number)
                    .arg(e.op)
                    .arg(copy);
            // Every edit writes a value of its own: once in the cloud, the cloud differs from the copy.
            cloudHeldMore = cloudHeldMore || (e.op > copy && syncedBetween(ledger.wholeSyncs.at(e.device), e.op, deleted));
        }
        if (cloudHeldMore && told.at(2).filter(QStringLiteral("Bill %1 also had ").arg(number)).isEmpty())
            return QStringLiteral("C deleted bill %1 at op %2 from its copy of op %3; what other counters had done to "
                                  "it since went untold there")
                .arg(number)
                .arg(deleted)
                .arg(copy);
    }
    return {};
}
} // namespace

QString copyHalfStateHere()
{
    const QStringList taxInvoices = idsHere(kTaxInvoices);
    QStringList copies;
    for (const Invoice &copy : db().getAllInvoices())
        if (copy.isBusinessCopy()) {
            // A business copy carries its tax invoice's remoteId, which pairs the two. It must be
            // set, since it is read without a test.
            copies << *copy.remoteId;
            if (!taxInvoices.contains(*copy.remoteId))
                return QStringLiteral("history copy %1 without its tax invoice").arg(*copy.remoteId);
        }
    // The other direction needs the complete list of copies, so it runs after the first loop. Only
    // when both records are known to exist are their readings compared.
    for (const QString &t : taxInvoices) {
        if (!copies.contains(t))
            return QStringLiteral("tax invoice %1 without its history copy").arg(t);
        // A copy waiting to go up follows its tax invoice already.
        const QPair<QString, QString> shown = taxInvoiceAndCopy(t);
        if (shown.first != shown.second)
            return QStringLiteral("tax invoice %1 reads %2, its history copy %3").arg(t, shown.first, shown.second);
    }
    return {};
}

QString halfStateHere()
{
    const QStringList customers = idsHere(kCustomers);
    for (const TransactionEntry &e : db().getTransactions())
        if (!customers.contains(e.customerId))
            return QStringLiteral("entry %1 without its customer").arg(*e.remoteId);
    if (const QString copy = copyHalfStateHere(); !copy.isEmpty())
        return copy;
    // An estimate and a record of its conversion must not be on the same device together, or the
    // user could convert it a second time.
    for (const Estimate &e : db().getAllEstimates())
        if (const std::optional<EstimateConversions::Conversion> c = EstimateConversions::ofEstimate(*e.remoteId))
            return QStringLiteral("estimate %1 offered though converted into bill %2").arg(e.estimateNumber, c->billNumber);
    return {};
}

QString brokenAfterRest(TwoDevices &devices, const QStringList &items, const Ledger &ledger,
                        const QList<QStringList> &told)
{
    // These were seen during the run, after a cut pull, and a later sync may have mended them, so
    // the state at rest cannot show them.
    if (!ledger.halfStates.isEmpty())
        return ledger.halfStates.first();
    const QStringList collections{kCustomers, kItems, kBills, kTaxInvoices,
                                  kEstimates, kEntries};
    QMap<QString, QStringList> cloud;
    for (const QString &c : collections)
        cloud.insert(c, cloudIds(devices, c));

    // Stock: the opening, the adjustments, less what the remaining bills and tax invoices take.
    QMap<QString, double> expected;
    // Adjustments are net: an item adjusted by +5 and then sold as 2 and 3 on remaining bills ends
    // at its opening stock. A deleted bill takes nothing, as only documents still in the cloud are
    // subtracted.
    for (const QString &item : items)
        expected[item] = kOpening + ledger.adjusted.value(item);
    for (const QString &entity : {kBills, kTaxInvoices})
        for (const QVariantMap &doc : cloudDocuments(devices, entity)) {
            const QMap<QString, double> taken = SyncCopies::stockTaken(entity, doc);
            for (auto it = taken.cbegin(); it != taken.cend(); ++it)
                expected[it.key()] -= it.value();
        }
    // The comparison has no tolerance, so test quantities must add up exactly in a double, as
    // whole numbers, halves and quarters do.
    for (const QString &item : items)
        if (cloudStock(devices, item) != expected.value(item))
            return QStringLiteral("cloud: stock of %1 is %2, the model %3").arg(item).arg(cloudStock(devices, item), 0, 'f', 2).arg(expected.value(item), 0, 'f', 2);

    // Paid, in whole paise: every payment made on a record that remains; a bill a counter
    // corrected holds what the cloud holds, never below nothing.
    QMap<QString, qint64> cloudPaid;
    // cloudPaid is captured by reference and filled while the cloud's bills are checked. At that
    // point a corrected bill has no entry yet and is compared with itself, so only whole paise and
    // the sign are tested. On the counters the entry exists and must match. The cloud loop
    // therefore has to run before the counters' loop.
    const auto paidIn = [&ledger, &cloudPaid](const QString &entity, const QString &id, const QVariant &value,
                                              const QString &where) -> QString {
        const double paid = SyncCopies::counterValue(value);
        const qint64 paise = Paise::of(paid);
        // Turning the paise back into rupees must give the same double: 10.005 cannot. The message
        // prints 17 digits so that a tiny remainder shows.
        if (paid != Paise::rupees(paise))
            return QStringLiteral("%1: %2 %3 paid %4, not whole paise").arg(where, entity, id).arg(paid, 0, 'g', 17);
        const qint64 expected = ledger.corrected.contains(id) ? cloudPaid.value(id, paise) : ledger.paid.value(id);
        if (paise != expected || paise < 0)
            return QStringLiteral("%1: %2 %3 paid %4 paise, the model %5").arg(where, entity, id).arg(paise).arg(expected);
        return {};
    };
    for (const QVariantMap &doc : cloudDocuments(devices, kBills)) {
        // Bills of this type skip both the paid and the figures checks; the tax invoices' paid is
        // checked from their own collection afterwards.
        if (doc.value(QStringLiteral("billType")).toString() == QLatin1String("TAX INVOICE"))
            continue;
        const QString id = doc.value(QStringLiteral("remoteId")).toString();
        const QVariant paid = doc.value(QStringLiteral("paidAmount"));
        if (const QString b = paidIn(kBills, id, paid, QStringLiteral("cloud")); !b.isEmpty())
            return b;
        cloudPaid.insert(id, Paise::of(SyncCopies::counterValue(paid)));
        if (const QString b = figuresBroken(doc); !b.isEmpty())
            return QStringLiteral("cloud: bill %1 %2: %3").arg(doc.value(QStringLiteral("invoiceNumber")).toString(), b, billText(doc));
    }
    for (const QVariantMap &doc : cloudDocuments(devices, kTaxInvoices))
        if (const QString b = paidIn(kTaxInvoices, doc.value(QStringLiteral("remoteId")).toString(),
                                     doc.value(QStringLiteral("paidAmount")), QStringLiteral("cloud"));
            !b.isEmpty())
            return b;

    // A field a counter set that neither stayed nor was built on was replaced by the other
    // counter's change: that counter was told.
    for (const Edit &e : ledger.edits) {
        const std::optional<QVariantMap> doc = devices.cloudDocument(e.entity + QLatin1Char('/') + e.key);
        if (!doc || asSet(doc->value(e.field)) == e.after)
            continue;
        // An edit is built on when another edit of the same field started from its value: if A
        // sets x to y and B then y to z, a cloud holding z owes A no message. The link is made by
        // value, not by op, so it relies on edits writing distinct values.
        const bool builtOn = std::any_of(ledger.edits.cbegin(), ledger.edits.cend(), [&e](const Edit &later) {
            return later.entity == e.entity && later.key == e.key && later.field == e.field && later.before == e.after;
        });
        if (!builtOn && !toldAny(told.at(e.device), e.said))
            return QStringLiteral("%1 set %2 of %3 %4 to \"%5\", replaced by \"%6\" untold")
                .arg(deviceName(e.device), e.field, e.entity, e.key, e.after, asSet(doc->value(e.field)));
    }
    if (const QString b = paidClashUntold(devices, ledger, told); !b.isEmpty())
        return b;
    if (const QString b = secondConversionUntold(devices, ledger, told); !b.isEmpty())
        return b;
    if (const QString b = staleDeleteUntold(ledger, told); !b.isEmpty())
        return b;

    // Everything in this loop reads the device chosen by use(), and B is left as the current one
    // when all checks pass. The third device is not compared, as it may hold an old copy.
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        const QString name = deviceName(d);
        // Comparing whole lists finds records missing here as well as records the cloud no longer
        // has. It must come before the bills are read, because their cloud documents are then
        // dereferenced without a test.
        for (const QString &c : collections)
            if (idsHere(c) != cloud.value(c))
                return QStringLiteral("%1 holds %2 %3, the cloud %4")
                    .arg(name, c, idsHere(c).join(QLatin1Char(',')), cloud.value(c).join(QLatin1Char(',')));
        for (const QString &item : items)
            if (stockOf(item) != expected.value(item))
                return QStringLiteral("%1: stock of %2 is %3, the model %4").arg(name, item).arg(stockOf(item), 0, 'f', 2).arg(expected.value(item), 0, 'f', 2);
        for (const Invoice &bill : db().getAllInvoices()) {
            if (bill.isBusinessCopy())
                continue;
            if (const QString b = paidIn(kBills, *bill.remoteId, bill.paidAmount.value_or(0), name); !b.isEmpty())
                return b;
            // What an outside writer set reaches every counter, the bill's maker too.
            const QString cloudRoom = devices.cloudDocument(kBills + QLatin1Char('/') + *bill.remoteId)
                                          ->value(QStringLiteral("roomNo")).toString();
            // A bill with no room number equals a cloud document whose field is absent or empty.
            if (bill.roomNo.value_or(QString()) != cloudRoom)
                return QStringLiteral("%1: bill %2 room no \"%3\", the cloud \"%4\"")
                    .arg(name, bill.invoiceNumber, bill.roomNo.value_or(QString()), cloudRoom);
        }
        // A device holds a tax invoice's paid as text and a bill's as a number; paidIn takes a
        // QVariant so that both go through the same conversion.
        for (const InvoiceTemplate &t : db().getAllBusinessInvoices())
            if (const QString b = paidIn(kTaxInvoices, *t.remoteId, t.paidAmount.value_or(QString()), name); !b.isEmpty())
                return b;
        if (const QString half = halfStateHere(); !half.isEmpty())
            return name + QStringLiteral(": ") + half;
    }
    return {};
}

} // namespace SyncModel
