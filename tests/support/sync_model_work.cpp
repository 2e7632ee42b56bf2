/*
 * Draws a repeatable list of shop operations from a seed and plays them on counters A and B and
 * the offline device C, which share one cloud. draw makes the ops and describe words them; run
 * switches to the op's device, picks a record from what that device holds, changes it and writes
 * into the Ledger what the change should lead to. Syncs may be cut by a fault, and the Ledger
 * marks those apart from the whole ones. Records are picked by sorted position and values come
 * from the op's index, so order matters throughout: in the lists, in the random draws and in
 * reading a value before it is overwritten.
 */
#include "sync_model.h"

#include "await_task.h"
#include "cloud/firestore_client.h"
#include "models/customer.h"
#include "models/estimate.h"
#include "models/invoice.h"
#include "models/invoice_template.h"
#include "models/transaction_entry.h"
#include "platform/app_error.h"
#include "platform/crash_points.h"
#include "providers/customer_provider.h"
#include "providers/estimate_provider.h"
#include "providers/item_provider.h"
#include "providers/transaction_provider.h"
#include "services/billing/paise.h"
#include "services/storage/database_helper.h"
#include "services/sync/estimate_conversions.h"
#include "services/sync/sync_service.h"
#include "sync_records.h"
#include "two_counters.h"

#include <QDate>
#include <QLocale>
#include <QRandomGenerator>
#include <algorithm>
#include <optional>

namespace SyncModel {
using namespace TwoCounters;

namespace {
// A payment of 10.10 to 50.50: paise that float sums turn into noise.
qint64 paymentOf(const Op &op) { return 1010 * (1 + op.a % 5); }

// The pick wraps round the list, so one random number fits a list of whatever length: pick 7 among
// 3 records takes the one at position 1. Callers test the result and let the op pass without
// effect when there is nothing to pick.
template <typename T>
std::optional<T> picked(const QList<T> &among, quint32 pick)
{
    // The remainder below would divide by zero on an empty list.
    if (among.isEmpty())
        return std::nullopt;
    return among.at(qsizetype(pick % quint32(among.size())));
}

// Records in the order of the numbers and names the ops gave them (ties by id), never by their
// random ids alone: a seed picks the same records on every run, so a failure replays.
template <typename T, typename Key>
QList<T> inMadeOrder(QList<T> among, Key key)
{
    // The keys passed in here end with the remote id, which settles equal numbers or notes the
    // same way within a trial.
    std::stable_sort(among.begin(), among.end(), [&key](const T &x, const T &y) { return key(x) < key(y); });
    return among;
}

// The ids of (number or name, id) pairs, in that order.
QStringList idsInOrder(QList<std::pair<QString, QString>> keyed)
{
    // Pairs compare by number first and by id on a tie. Numbers compare as text, so "A10" comes
    // before "A9"; that is harmless, as the order need only be the same on each run.
    std::sort(keyed.begin(), keyed.end());
    QStringList out;
    for (const auto &k : std::as_const(keyed))
        out << k.second;
    return out;
}

// Remote ids of the bills on the device in use. Business copies are left out, since tax invoices
// are picked through taxInvoicesHere. The remote id is read without a check, so a bill must have
// one by the time it is saved.
QStringList billsHere()
{
    QList<std::pair<QString, QString>> bills;
    for (const Invoice &i : db().getAllInvoices())
        if (!i.isBusinessCopy())
            bills.append({i.invoiceNumber, *i.remoteId});
    return idsInOrder(bills);
}

// Works as billsHere does, from the business invoices and their own numbers.
QStringList taxInvoicesHere()
{
    QList<std::pair<QString, QString>> taxInvoices;
    for (const InvoiceTemplate &t : db().getAllBusinessInvoices())
        taxInvoices.append({t.invoiceNo, *t.remoteId});
    return idsInOrder(taxInvoices);
}

// The query does the sorting here, by name and then id, which gives the same kind of repeatable
// order as idsInOrder.
QStringList customersHere()
{
    QStringList out;
    for (const QVariantMap &row : db().rawQuery(QStringLiteral("SELECT id FROM customers ORDER BY name, id")))
        out << row.value(QStringLiteral("id")).toString();
    return out;
}

QList<Estimate> estimatesHere()
{
    return inMadeOrder(db().getAllEstimates(),
                       [](const Estimate &e) { return std::pair(e.estimateNumber, e.remoteId.value_or(QString())); });
}

QList<TransactionEntry> entriesHere()
{
    // AddEntry writes the op's number into the note, so the note serves as the entry's name for
    // sorting.
    return inMadeOrder(db().getTransactions(), [](const TransactionEntry &e) {
        return std::pair(e.note.value_or(QString()), e.remoteId.value_or(QString()));
    });
}

// The bills in the cloud, by number.
QStringList billsInTheCloud(TwoDevices &devices)
{
    // Listed from the cloud rather than the local database, so a bill that the device in use has
    // not pulled yet can be picked too. The document id stands where the local lists have the
    // remote id.
    QList<std::pair<QString, QString>> bills;
    for (const FirestoreDocument &d :
         awaitTask(FirestoreClient::listDocuments(QStringLiteral("users/%1/%2").arg(devices.uid(), kBills))))
        bills.append({d.fields.value(QStringLiteral("invoiceNumber")).toString(), d.id});
    return idsInOrder(bills);
}

// Each bill's paid here, in paise.
QMap<QString, qint64> paidHere()
{
    // Whole paise make two of these maps comparable exactly, which notePaid relies on. A bill with
    // no paid amount counts as 0.
    QMap<QString, qint64> out;
    for (const Invoice &i : db().getAllInvoices())
        if (!i.isBusinessCopy())
            out.insert(*i.remoteId, Paise::of(i.paidAmount.value_or(0)));
    return out;
}

// How a field's value is written in a notice.
enum class Shown { Text, Date, Money };
// One column that editField may write, with the words and the format it needs to build the
// expected notice.
struct EditableField {
    QString field;
    QString label; // as the notice names it
    Shown shown;
};

// The fields of a record a counter edits (not its lines, figures or payment).
const QList<EditableField> &editableFields(const QString &entity)
{
    // editField picks by position, so adding, removing or reordering entries in these lists
    // changes which field an old seed edits.
    static const QList<EditableField> bills{
        {QStringLiteral("clientName"), QStringLiteral("client name"), Shown::Text},
        {QStringLiteral("clientPhone"), QStringLiteral("client phone"), Shown::Text},
        {QStringLiteral("clientEmail"), QStringLiteral("client email"), Shown::Text},
        {QStringLiteral("clientAddress"), QStringLiteral("client address"), Shown::Text},
        {QStringLiteral("clientGstNumber"), QStringLiteral("client GST number"), Shown::Text},
        {QStringLiteral("notes"), QStringLiteral("notes"), Shown::Text},
        {QStringLiteral("vehicleNo"), QStringLiteral("vehicle no"), Shown::Text},
        {QStringLiteral("date"), QStringLiteral("date"), Shown::Date},
        {QStringLiteral("dueDate"), QStringLiteral("due date"), Shown::Date}};
    static const QList<EditableField> customers{
        {QStringLiteral("name"), QStringLiteral("name"), Shown::Text},
        {QStringLiteral("phone"), QStringLiteral("phone"), Shown::Text},
        {QStringLiteral("address"), QStringLiteral("address"), Shown::Text},
        {QStringLiteral("fathersName"), QStringLiteral("fathers name"), Shown::Text},
        {QStringLiteral("className"), QStringLiteral("class name"), Shown::Text},
        {QStringLiteral("rollNo"), QStringLiteral("roll no"), Shown::Text},
        {QStringLiteral("section"), QStringLiteral("section"), Shown::Text},
        {QStringLiteral("registrationNo"), QStringLiteral("registration no"), Shown::Text}};
    static const QList<EditableField> items{
        {QStringLiteral("description"), QStringLiteral("description"), Shown::Text},
        {QStringLiteral("hsnSacCode"), QStringLiteral("HSN SAC code"), Shown::Text},
        {QStringLiteral("barcode"), QStringLiteral("barcode"), Shown::Text},
        {QStringLiteral("price"), QStringLiteral("price"), Shown::Money}};
    // Whatever is neither bills nor customers gets the item fields, so a new kind of record needs
    // its own case here.
    return entity == kBills ? bills : entity == QLatin1String("customers") ? customers : items;
}

// One counter edits one field of the record: the value is the op's own, so no two edits of a
// trial write the same.
void editField(const Op &op, int index, const QString &entity, const QString &key, Ledger &ledger)
{
    const QList<EditableField> &fields = editableFields(entity);
    const EditableField &f = fields.at(op.b % fields.size());
    // The value held before the edit must be read ahead of editColumn below. The row is read
    // without a check for a missing one, so the record has to exist on the device in use.
    const QVariant held = SyncRecords::rowOf(SyncRecords::kindOf(entity), key)->value(f.field);
    // Device letter and op index, such as "B12" for op 12 on the second counter. An index occurs
    // once in a trial, so the text is unique.
    const QString number = QStringLiteral("%1%2").arg(QLatin1Char("ABC"[op.device])).arg(index);
    QVariant value;
    QString before;
    QString after;
    QString shown;
    switch (f.shown) {
    case Shown::Text:
        value = after = number;
        before = held.toString();
        shown = QLatin1Char('"') + after + QLatin1Char('"');
        break;
    case Shown::Date: {
        // Each device has its own stretch of 100 days, and a drawn trial has fewer than 50 ops, so
        // no two ops share a day. Op 12 on device 1 gives 1 January plus 112 days, 23 April 2025.
        const QDate day = QDate(2025, 1, 1).addDays(index + 100 * op.device);
        value = QDateTime(day, QTime(10, 0)).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        // The stored value carries a time; its first ten characters are the ISO day, the same form
        // as the new value's below.
        before = held.toString().left(10);
        after = day.toString(Qt::ISODate);
        shown = QLocale::c().toString(day, QStringLiteral("dd MMM yyyy"));
        break;
    }
    case Shown::Money: {
        // Op 12 gives 22.5, which the notice writes as ₹22.50. The index keeps prices apart
        // between ops.
        const double price = 10 + index + 0.5;
        value = price;
        before = QString::number(held.toDouble());
        after = QString::number(price);
        shown = QStringLiteral("₹%1.50").arg(10 + index);
        break;
    }
    }
    // Written straight to the column and marked for sync, without going through the providers. For
    // a price or a date nothing else in the row is worked out again.
    SyncRecords::editColumn(entity, key, f.field, value);
    // Keeps the old and new values along with the wording expected if this edit loses to another
    // counter's, for example: your client phone "B12" was not.
    ledger.edits.append({op.device, entity, key, f.field, before, after,
                         {QStringLiteral("your %1 %2 was not").arg(f.label, shown)}, index});
}

// Total, due and status worked out again from the subtotal, a fixed discount and the paid, in
// whole paise as the form does.
void refigure(Invoice &bill)
{
    // A discount of another type counts as nothing here, so a caller must set the type to fixed
    // for the amount to matter. Subtotal 250, discount 3.12 and paid 50.50 give total 246.88 and
    // due 196.38.
    const qint64 discount = bill.discountType == QLatin1String("fixed") ? Paise::of(bill.discountAmount) : 0;
    const qint64 total = Paise::of(bill.subtotal) - discount;
    bill.total = Paise::rupees(total);
    // An overpaid bill owes 0 rather than a negative sum, and so reads as Paid below.
    bill.dueAmount = Paise::rupees(std::max<qint64>(total - Paise::of(bill.paidAmount.value_or(0)), 0));
    bill.status = *bill.dueAmount > 0 ? QStringLiteral("Pending") : QStringLiteral("Paid");
}

// What a sync that ran whole (or not) tells of the counter's own paid changes since its last.
void notePaid(Ledger &ledger, int device, int index, const QMap<QString, qint64> &before, bool whole)
{
    // The index goes into the list of syncs whether or not the sync was cut; the cut and whole
    // lists below tell the two apart.
    ledger.syncs[device].append(index);
    if (!whole) {
        // Stays set until a sync runs whole. The baseline in paidAtSync is left as it was, since a
        // cut sync may have done part of its work.
        ledger.cutSince[device] = true;
        ledger.cutSyncs[device].append(index);
        return;
    }
    // After a cut, a difference from the baseline may come from what the cut sync pulled and not
    // from this counter, so no change is recorded for that stretch.
    if (!ledger.cutSince[device])
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            // A bill missing from the baseline was not here at the last whole sync, so there is no
            // earlier figure to compare. One that stood at 1010 paise then and stands at 3030
            // before this sync is recorded as changed.
            const auto base = ledger.paidAtSync[device].constFind(it.key());
            if (base != ledger.paidAtSync[device].cend() && base.value() != it.value())
                ledger.paidChanges.append({device, it.key(), ledger.lastWholeSync[device], index});
        }
    // Taken after the sync, so it includes what the pull brought in and the next comparison starts
    // from there.
    ledger.paidAtSync[device] = paidHere();
    ledger.lastWholeSync[device] = index;
    ledger.wholeSyncs[device].append(index);
    ledger.cutSince[device] = false;
}

// Call this before the bill is deleted: the number is read from the local bill, which is gone
// afterwards.
void noteBill(Ledger &ledger, const QString &bill)
{
    ledger.billNumbers.insert(bill, billOnThisDevice(bill).invoiceNumber);
}

// Runs one sync with a fault chosen by the op: remainder 1 throws at a crash point, 2 drops the
// cloud's answer to a write, 0 and 3 let it run undisturbed. A fault that is armed but not met
// leaves the sync whole.
void sync(const Op &op, int index, TwoDevices &devices, Ledger &ledger)
{
    const int fault = op.a % 4;
    const QString point = crashPoints().at(op.b % crashPoints().size());
    // The last word of the point is the collection: "answered delete invoices" gives "invoices". A
    // dropped answer uses it to find a matching write.
    const QByteArray entity = point.section(QLatin1Char(' '), -1).toUtf8();
    // Both hooks hold a reference to this local, so they must be taken off again before the
    // function returns. It also limits the fault to one firing per sync.
    bool fired = false;
    if (fault == 1) {
        CrashPoints::setHandler([&fired, point](const QString &name) {
            if (!fired && name == point) {
                fired = true;
                throw AppError(QStringLiteral("killed after the cloud answered"));
            }
        });
    } else if (fault == 2) {
        // Chooses the first batch write or commit whose body names the collection. The slashes on
        // both sides keep "invoices" from matching inside "business_invoices".
        devices.cloud().setAnswerDropped([&fired, entity](const DevRequest &r) {
            if (fired || !(r.path.endsWith(QLatin1String(":batchWrite")) || r.path.endsWith(QLatin1String(":commit")))
                || !r.body.contains("/" + entity + "/"))
                return false;
            fired = true;
            return true;
        });
    }
    // Must be read before the sync, while the figures are still the counter's own; the pull may
    // change them.
    const QMap<QString, qint64> before = paidHere();
    // The counter is online just for the length of this sync, so work done between syncs stays
    // local until the next one.
    setOnline(true);
    awaitTask(SyncService::instance().syncNow());
    setOnline(false);
    // Cleared before anything else runs, so that the start and the checks below do not meet the
    // fault again.
    CrashPoints::setHandler(nullptr);
    devices.cloud().setAnswerDropped({});
    notePaid(ledger, op.device, index, before, !fired);
    if (fired && point.startsWith(QLatin1String("fetched"))) {
        // Records a finding in halfStates when the check returns text; an empty text means it
        // found nothing half done.
        const auto note = [&](const QString &when, const QString &half) {
            if (!half.isEmpty())
                ledger.halfStates << QStringLiteral("%1 after a pull cut at \"%2\" (op %3)%4: %5")
                                         .arg(QLatin1Char("AB"[op.device]))
                                         .arg(point)
                                         .arg(index)
                                         .arg(when, half);
        };
        // What the running app shows at once.
        note(QString(), copyHalfStateHere());
        // The app starts again on this counter; what it runs before the screens open.
        devices.use(devices.current());
        // Has to come after the restart and before halfStateHere, because the second check looks
        // at what is left once the mending has run.
        SyncService::instance().mendAtStart();
        note(QStringLiteral(" and a start"), halfStateHere());
    }
}
} // namespace

// An op's b picks from this list by remainder, so its order and length decide what an old seed
// does: with 15 points, b 17 picks the one at position 2. The last word of a point must be a
// collection name, as sync cuts it out, and points for pulls must start with "fetched".
const QStringList &crashPoints()
{
    static const QStringList points{
        QStringLiteral("answered items"),          QStringLiteral("answered invoices"),
        QStringLiteral("answered business_invoices"), QStringLiteral("answered estimates"),
        QStringLiteral("answered customers"),      QStringLiteral("answered transactions"),
        QStringLiteral("answered delete invoices"), QStringLiteral("answered delete business_invoices"),
        QStringLiteral("answered delete customers"), QStringLiteral("answered delete transactions"),
        // Pulls cut between collections.
        QStringLiteral("fetched customers"),       QStringLiteral("fetched invoices"),
        QStringLiteral("fetched business_invoices"), QStringLiteral("fetched estimates"),
        QStringLiteral("fetched transactions")};
    return points;
}

QString describe(const Op &op)
{
    // Indexed by the number of the Kind, so the texts must stand in the order of the enum, with
    // Sync last.
    static const char *names[kKinds] = {
        "sells a bill", "changes a bill's lines", "pays on a bill", "corrects a bill's paid", "edits a bill's field",
        "gives a bill a discount", "deletes a bill",
        "sells on a tax invoice", "pays 10 on a tax invoice", "deletes a tax invoice", "changes a tax invoice's line",
        "makes an estimate", "changes an estimate", "converts an estimate", "deletes an estimate",
        "adds a customer", "edits a customer's field", "deletes a customer", "edits an item's field",
        "adds a khata entry", "changes a khata entry", "deletes a khata entry",
        "adjusts stock", "has a bill's room no rewritten in the cloud by a script keeping its stamp", "syncs its copy", "deletes a bill from its copy and syncs", "syncs"};
    QString text = QStringLiteral("%1 %2 (pick %3, %4, %5)")
                       .arg(QLatin1Char("ABC"[op.device]))
                       .arg(QLatin1String(names[int(op.kind)]))
                       .arg(op.pick)
                       .arg(op.a)
                       .arg(op.b);
    // Repeats the arithmetic of sync; the two must change together or the text would name a
    // different fault from the one that ran.
    if (op.kind == Kind::Sync && op.a % 4 == 1)
        text += QStringLiteral(" killed at \"%1\"").arg(crashPoints().at(op.b % crashPoints().size()));
    else if (op.kind == Kind::Sync && op.a % 4 == 2)
        text += QStringLiteral(" losing an answer");
    return text;
}

namespace {
// How often each operation is drawn, against the others: the bill's work most, so the two
// counters meet on one bill often enough.
constexpr int kWeights[kKinds - 1] = {
    3, 2, 4, 2, 3, 1, 1, // bills
    1, 1, 1, 1,          // tax invoices
    2, 1, 2, 1,          // estimates
    1, 2, 1, 2,          // customers, items
    1, 1, 1,             // khata entries
    1,                   // stock
    1,                   // an outside writer
    2, 2};               // the offline device

// Draws a point on a line made of the weights laid end to end and finds the stretch it falls in.
// Point 6 passes the first two weights, 3 and 2, leaving 1, which is below the third weight 4, so
// the kind is number 2, a payment. Sync has no weight here; draw handles it apart.
Kind drawKind(QRandomGenerator &random)
{
    int total = 0;
    for (int w : kWeights)
        total += w;
    int at = int(random.bounded(total));
    // Needs no upper bound: the point is below the total of the weights, so some weight is reached
    // that exceeds what is left of it.
    for (int k = 0;; ++k) {
        if (at < kWeights[k])
            return Kind(k);
        at -= kWeights[k];
    }
}
} // namespace

// The same seed gives the same 30 to 49 ops. Adding, dropping or moving a call to random shifts
// the draws after it, and old seeds then stand for different trials.
QList<Op> draw(quint32 seed)
{
    QRandomGenerator random(seed);
    QList<Op> ops;
    const int count = 30 + int(random.bounded(20));
    for (int i = 0; i < count; ++i) {
        // One in three is a sync; the rest spread over every operation.
        const Kind kind = random.bounded(3) == 0 ? Kind::Sync : drawKind(random);
        // Drawn between the two counters for each op, then replaced by 2 for the kinds that belong
        // to the offline device.
        int device = int(random.bounded(2));
        if (kind == Kind::OfflineSyncs || kind == Kind::OfflineDeletesBill)
            device = 2;
        // The braces fix the order of evaluation from left to right, so pick, a and b take their
        // random numbers in that order with whichever compiler.
        ops.append({kind, device, random.generate(), int(random.bounded(100)), int(random.bounded(100))});
    }
    return ops;
}

// A sync with no fault set. For A and B it is noted as whole; for C just the index is kept, as the
// age of its copy, which a later delete from that copy needs.
void syncWhole(TwoDevices::Device device, int index, TwoDevices &devices, Ledger &ledger)
{
    devices.use(device);
    const QMap<QString, qint64> before = paidHere();
    syncOffline();
    if (device == TwoDevices::C)
        ledger.offlineCopy = index;
    else
        notePaid(ledger, device, index, before, true);
}

// Plays one op. The device is switched first because the helpers and providers below act on the
// device in use. Local picks come from that device's own records, so an op may find none and do
// nothing; the Ledger is then left as it was.
void run(const Op &op, int index, TwoDevices &devices, const QStringList &items, Ledger &ledger)
{
    devices.use(TwoDevices::Device(op.device));
    const QString number = QStringLiteral("%1%2").arg(QLatin1Char("ABC"[op.device])).arg(index);
    // A b divisible by 3 gives one line, otherwise two. With a 7 and b 5 the first item gets 3 at
    // 50 and the second 1 at 80. The second can also come out as 0, for instance with b 4.
    const QList<Line> lines = op.b % 3 == 0 ? QList<Line>{{items.at(0), double(1 + op.a % 5), 50}}
                                            : QList<Line>{{items.at(0), double(1 + op.a % 5), 50},
                                                          {items.at(1), double(op.b % 4), 80}};
    switch (op.kind) {
    case Kind::SellBill: {
        // Without the fixture's discount, which the lines' figures leave out.
        Invoice b = sellLines(lines, number);
        b.discountType = QStringLiteral("none");
        b.discountValue = b.discountAmount = 0;
        refigure(b);
        resave(b);
        return;
    }
    case Kind::ChangeBill:
        if (const auto bill = picked(billsHere(), op.pick)) {
            Invoice b = billOnThisDevice(*bill);
            // Copied before the notes are replaced below, as the Ledger needs the earlier text.
            const QString before = b.notes;
            setLines(b, lines);
            b.notes = QStringLiteral("Changed at ") + number;
            refigure(b);
            resave(b);
            // The lines change as well, but the notes are what the Ledger follows: their text
            // holds the op's number and so identifies this change.
            ledger.edits.append({op.device, kBills, *bill, QStringLiteral("notes"), before, b.notes,
                                 {QStringLiteral("Bill %1 was also changed on another counter").arg(b.invoiceNumber)},
                                 index});
        }
        return;
    case Kind::PayBill:
        if (const auto bill = picked(billsHere(), op.pick)) {
            pay(*bill, Paise::rupees(paymentOf(op)));
            // The same paise as were paid, added up over the trial: a 7 gives 3030, paid as 30.30.
            // Keeping the sum in whole paise leaves it free of float noise.
            ledger.paid[*bill] += paymentOf(op);
        }
        return;
    case Kind::CorrectBill:
        if (const auto bill = picked(billsHere(), op.pick)) {
            // Set back by 5.05 to 25.25, as the edit form saves a typed figure.
            Invoice b = billOnThisDevice(*bill);
            // With 30.30 paid and b 7, 1515 paise come off and 15.15 remains. A correction larger
            // than the paid amount stops at 0.
            const qint64 paid = std::max<qint64>(Paise::of(b.paidAmount.value_or(0)) - 505 * (1 + op.b % 5), 0);
            b.paidAmount = Paise::rupees(paid);
            refigure(b);
            resave(b);
            // From here on the bill's paid no longer equals the sum of its payments in the Ledger,
            // so it is marked.
            ledger.corrected.insert(*bill);
        }
        return;
    case Kind::EditBill:
        if (const auto bill = picked(billsHere(), op.pick))
            editField(op, index, kBills, *bill, ledger);
        return;
    case Kind::DiscountBill:
        if (const auto bill = picked(billsHere(), op.pick)) {
            // 1.00 to 5.00 and the op's own paise, so no two discounts of a trial are the same.
            Invoice b = billOnThisDevice(*bill);
            // Fifteen digits are enough to write these amounts back as typed, without the tail of
            // a binary fraction.
            const QString before = QString::number(b.discountValue, 'g', 15);
            // With a 7 and op 12 this is 312 paise, 3.12. The index stays below 100 in a drawn
            // trial, so it cannot run into the next whole rupee and make two discounts equal.
            const double value = Paise::rupees(100 * (1 + op.a % 5) + index);
            b.discountType = QStringLiteral("fixed");
            b.discountValue = b.discountAmount = value;
            refigure(b);
            resave(b);
            const QString after = QString::number(value, 'g', 15);
            ledger.edits.append({op.device, kBills, *bill, QStringLiteral("discountValue"), before, after,
                                 {QStringLiteral("your discount value %1 was not").arg(after)}, index});
        }
        return;
    case Kind::DeleteBill:
        if (const auto bill = picked(billsHere(), op.pick)) {
            // Ahead of the delete, while the bill can still be read for its number.
            noteBill(ledger, *bill);
            ledger.deletedBy[*bill].insert(op.device);
            deleteOnThisDevice(kBills, *bill);
        }
        return;
    case Kind::SellTaxInvoice:
        sellOnTaxInvoice(items.at(op.b % 2), 1 + op.a % 5, number);
        return;
    case Kind::PayTaxInvoice:
        if (const auto t = picked(taxInvoicesHere(), op.pick)) {
            payTaxInvoice(*t, Paise::rupees(paymentOf(op)));
            ledger.paid[*t] += paymentOf(op);
        }
        return;
    case Kind::DeleteTaxInvoice:
        if (const auto t = picked(taxInvoicesHere(), op.pick))
            deleteOnThisDevice(kTaxInvoices, *t);
        return;
    case Kind::EditTaxInvoice:
        if (const auto t = picked(taxInvoicesHere(), op.pick))
            editTaxInvoice(*t, 1 + op.a % 7);
        return;
    case Kind::MakeEstimate: {
        EstimateProvider estimates;
        estimates.addEstimate(estimateOf(items.at(0), 1 + op.a % 5, number));
        return;
    }
    case Kind::ChangeEstimate:
        if (const auto e = picked(estimatesHere(), op.pick)) {
            // Built anew with other figures but the same estimate number. The local and remote ids
            // are carried over below so that the update meets the existing record.
            Estimate changed = estimateOf(items.at(0), 1 + op.a % 5, e->estimateNumber);
            changed.id = e->id;
            changed.remoteId = e->remoteId;
            EstimateProvider estimates;
            estimates.updateEstimate(changed);
        }
        return;
    case Kind::ConvertEstimate:
        if (const auto e = picked(estimatesHere(), op.pick)) {
            // A conversion may give no bill, and then nothing is recorded. Otherwise the Ledger
            // ties the estimate to the bill made from it, by remote ids, so conversions of one
            // estimate on both counters can be matched.
            if (const std::optional<Invoice> bill = convert(*e->remoteId, number)) {
                ledger.conversions.append({op.device, *e->remoteId, e->estimateNumber, *bill->remoteId, number});
                ledger.billNumbers.insert(*bill->remoteId, number);
            }
        }
        return;
    case Kind::DeleteEstimate:
        if (const auto e = picked(estimatesHere(), op.pick)) {
            EstimateProvider estimates;
            // Takes the local id, unlike the bill helpers, which go by remote id.
            estimates.deleteEstimate(*e->id);
        }
        return;
    case Kind::AddCustomer: {
        CustomerProvider customers;
        customers.addCustomer({.name = QStringLiteral("Customer ") + number, .phone = QStringLiteral("9000000002"),
                               .inKhata = true});
        return;
    }
    case Kind::EditCustomer:
        if (const auto id = picked(customersHere(), op.pick))
            editField(op, index, kCustomers, *id, ledger);
        return;
    case Kind::DeleteCustomer:
        if (const auto id = picked(customersHere(), op.pick)) {
            CustomerProvider customers;
            customers.deleteCustomer(*id);
        }
        return;
    case Kind::EditItem:
        // The two shared items are picked directly, without picked, so the list passed to run must
        // hold at least two.
        editField(op, index, kItems, items.at(op.pick % 2), ledger);
        return;
    case Kind::AddEntry:
        if (const auto id = picked(customersHere(), op.pick)) {
            TransactionEntry e;
            e.customerId = *id;
            // The name is copied into the entry beside the id. The customer was picked from this
            // device just above, so the lookup is expected to find one.
            e.customerName = CustomerProvider::customersByIds({*id}).first().name;
            e.date = QDateTime(QDate(2025, 3, 1), QTime(10, 0));
            e.amount = 10 * (1 + op.a % 5);
            e.type = op.b % 2 ? QStringLiteral("credit") : QStringLiteral("debit");
            e.note = number;
            TransactionProvider entries;
            entries.add(e);
        }
        return;
    case Kind::ChangeEntry:
        // A copy that may be changed, unlike the other picks: the new amount is set on it and the
        // whole entry is passed to update.
        if (auto e = picked(entriesHere(), op.pick)) {
            e->amount = 10 * (1 + op.a % 5);
            TransactionProvider entries;
            entries.update(*e);
        }
        return;
    case Kind::DeleteEntry:
        if (const auto e = picked(entriesHere(), op.pick)) {
            TransactionProvider entries;
            entries.remove(*e->id);
        }
        return;
    case Kind::AdjustStock: {
        // The Ledger holds the net change per item over both counters, added for a restock and
        // taken off for a deduction. Pick 7 with an odd b restocks 3.
        const QString item = items.at(op.a % 2);
        const double by = 1 + op.pick % 5;
        ItemProvider stock;
        if (op.b % 2) {
            stock.restoreStock(item, by);
            ledger.adjusted[item] += by;
        } else {
            stock.deductStock(item, by);
            ledger.adjusted[item] -= by;
        }
        return;
    }
    case Kind::OutsideEdit:
        // A console edit or a script: it keeps the stamp of the device that wrote the bill last.
        if (const auto bill = picked(billsInTheCloud(devices), op.pick)) {
            const QString path = kBills + QLatin1Char('/') + *bill;
            const std::optional<QVariantMap> doc = devices.cloudDocument(path);
            // The bill may have left the cloud since the listing, and bills of a TAX type are
            // passed over.
            if (doc && !doc->value(QStringLiteral("billType")).toString().contains(QLatin1String("TAX"))) {
                // The server sets a new updatedAt while lastUpdatedBy is written back as it was
                // read, so the change looks recent yet carries the stamp of an earlier writer.
                FirestoreTransforms stamp;
                stamp.serverTimestamps << QStringLiteral("updatedAt");
                awaitTask(FirestoreClient::mergeDocument(
                    QStringLiteral("users/%1/%2").arg(devices.uid(), path),
                    {{QStringLiteral("roomNo"), number}, {QStringLiteral("lastUpdatedBy"), doc->value(QStringLiteral("lastUpdatedBy"))}},
                    stamp));
            }
        }
        return;
    case Kind::OfflineSyncs:
        syncWhole(TwoDevices::C, index, devices, ledger);
        return;
    case Kind::OfflineDeletesBill:
        // From the copy of its last sync, however old.
        if (const auto bill = picked(billsHere(), op.pick)) {
            noteBill(ledger, *bill);
            ledger.deletedBy[*bill].insert(op.device);
            // Must come before syncWhole, which moves offlineCopy on to this op. What counts here
            // is the age of the copy the delete was made from.
            ledger.staleDeletes.insert(*bill, ledger.offlineCopy);
            ledger.staleDeleteOps.insert(*bill, index);
            deleteOnThisDevice(kBills, *bill);
            syncWhole(TwoDevices::C, index, devices, ledger);
        }
        return;
    case Kind::Sync:
        sync(op, index, devices, ledger);
        return;
    }
}

} // namespace SyncModel
