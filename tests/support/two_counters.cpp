/*
 * Plays a shop that works on two devices against one test cloud: some helpers save bills,
 * estimates, customer entries and tax invoices through short-lived providers, others sync the
 * devices in turn or break a sync midway. A record reaches the other device only when its own
 * device syncs first and the other after it, so the order of turns decides what a counter knows
 * when it writes. The current device, the connectivity and the fault hooks are shared state that
 * outlasts a call. Bills are finally reduced to texts and stock sums, by which the devices and the
 * cloud are compared.
 */
#include "two_counters.h"

#include <QSignalSpy>

#include "await_task.h"
#include "invoice_fixtures.h"
#include "cloud/firestore_client.h"
#include "platform/connectivity.h"
#include "platform/crash_points.h"
#include "providers/business_invoice_provider.h"
#include "providers/customer_provider.h"
#include "providers/transaction_provider.h"
#include "providers/estimate_provider.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/record_save.h"
#include "services/billing/paise.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_copies.h"
#include "services/sync/sync_service.h"
#include "utils/format.h"
#include "platform/app_error.h"

namespace TwoCounters {
namespace {
QStringList billTexts(const QList<QVariantMap> &docs);
} // namespace


void syncNow()
{
    // Needs the connection to be up already. Any outcome but Completed ends the whole test
    // program, so a sync that is meant to fail has to go through syncCutAfter or a direct call
    // instead.
    const SyncOutcome outcome = awaitTask(SyncService::instance().syncNow());
    if (outcome != SyncOutcome::Completed)
        qFatal("sync did not complete");
}

// ---- A shop working on two counters: writes through the state holders, each device
// offline between its syncs (so a save starts no sync of its own).

void setOnline(bool online)
{
    // The cast is unchecked: it relies on the FakeConnectivity that TestEnv installs, so a TestEnv
    // must exist before this is called.
    static_cast<FakeConnectivity &>(Connectivity::instance())
        .setResults({online ? QStringLiteral("wifi") : Connectivity::None});
}

void syncOffline()
{
    // The connection is up for the length of the sync only, so saves made before and after it stay
    // unpushed until the device's next turn.
    setOnline(true);
    syncNow();
    setOnline(false);
}

// Syncs the devices in the order given, ending on the first device of the list's last turn.
QList<QStringList> syncAndListen(TwoDevices &devices, const QString &order, const QString &about)
{
    // Indexed by device, so the notices of a device that syncs twice are gathered in one list.
    // With the order "ABA", told[A] holds those of the first and third turns.
    QList<QStringList> told(3);
    for (const QChar c : order) {
        // The letters map to the enum by their distance from 'A': 'A' gives 0 and 'B' gives 1.
        const TwoDevices::Device d = TwoDevices::Device(c.unicode() - 'A');
        if (d != devices.current())
            devices.use(d);
        // Made anew after the switch of device, so it hears this turn's sync and nothing from an
        // earlier one.
        QSignalSpy notices(&SyncService::instance(), &SyncService::notices);
        syncOffline();
        // The signal's first argument is a list of texts, of which those containing `about` are
        // kept.
        for (const QList<QVariant> &n : std::as_const(notices))
            told[d] += n.at(0).toStringList().filter(about);
    }
    return told;
}

void syncInTurns(TwoDevices &devices, std::initializer_list<TwoDevices::Device> order)
{
    // The last device named stays the current one. {A, B} carries A's changes to B; B's own
    // changes reach A only if A gets another turn, as in {A, B, A}.
    for (TwoDevices::Device d : order) {
        devices.use(d);
        syncOffline();
    }
}

double stockOf(const QString &itemId)
{
    const std::optional<QVariantMap> row = db().getItem(itemId);
    // -999 stands for an item that is not on this device, to tell it from one whose stock has run
    // down to 0.
    return row ? row->value(QStringLiteral("stockQuantity")).toDouble() : -999;
}

QString newStockedItem(const QString &name, double stock, bool track)
{
    ItemProvider items;
    ItemProvider::NewItem args;
    args.description = name;
    args.price = 50;
    args.stockQuantity = stock;
    args.trackStock = track;
    return items.addItem(args).id;
}

// A bill of `quantity` of the item, saved as the bill form saves it (taking its stock).
Invoice sell(const QString &itemId, double quantity, const QString &number)
{
    // The fixture brings its own figures, so all that feed the total are overwritten below and the
    // tax parts cleared. What remains is one untaxed line: a quantity of 3 gives a line, subtotal,
    // total and due of 150.
    Invoice bill = InvoiceFixtures::invoice(number, 0);
    bill.billType = QStringLiteral("General");
    InvoiceItem line;
    line.description = QStringLiteral("Notebook");
    line.quantity = quantity;
    line.unitPrice = 50;
    line.total = 50 * quantity;
    line.itemId = itemId;
    bill.items = {line};
    bill.subtotal = bill.total = line.total;
    bill.taxRate = bill.taxAmount = 0;
    bill.cgstRate.reset();
    bill.sgstRate.reset();
    bill.cgstAmount.reset();
    bill.sgstAmount.reset();
    bill.status = QStringLiteral("Pending");
    bill.paidAmount = 0;
    bill.dueAmount = bill.total;
    InvoiceProvider invoices;
    ItemProvider items;
    // The saved bill is returned, not the one built here, so callers go on with the ids it was
    // given.
    return invoices.saveBill(bill, &items);
}

Invoice billOnThisDevice(const QString &remoteId)
{
    // Looked up by remoteId because that is the id both devices share. A missing bill ends the
    // program, so the caller must have synced it to this device first.
    const std::optional<Invoice> bill = db().getInvoiceByRemoteId(remoteId);
    if (!bill)
        qFatal("the bill is not on this device");
    return *bill;
}

void resave(Invoice bill)
{
    // The bill has to come from this device's database, as billOnThisDevice gives it, so that the
    // save edits the stored record and does not add a second one.
    InvoiceProvider invoices;
    ItemProvider items;
    invoices.saveBill(bill, &items);
}

double cloudStock(TwoDevices &devices, const QString &itemId)
{
    // The item must have reached the cloud already, since the document is read without asking
    // whether it is there.
    return devices.cloudDocument(QStringLiteral("items/") + itemId)->value(QStringLiteral("stockQuantity")).toDouble();
}

// ---- Both counters editing the same records.



// The bill's lines replaced by these, its figures and due worked out again as the form does.
void setLines(Invoice &bill, const QList<Line> &lines)
{
    // Only the lines and the figures drawn from them change; the amount already paid is kept.
    // Lines of 2 at 50 and 3 at 10 make a total of 130, so with 30 paid the due is 100 and the
    // bill is Pending.
    bill.items.clear();
    double sum = 0;
    for (const Line &l : lines) {
        InvoiceItem line;
        line.description = QStringLiteral("Steel Tumbler 250 ml");
        line.quantity = l.quantity;
        line.unitPrice = l.price;
        line.total = l.quantity * l.price;
        line.itemId = l.itemId;
        bill.items.append(line);
        sum += line.total;
    }
    bill.subtotal = bill.total = sum;
    // Held at 0 when the new lines come to less than was paid: a total of 80 with 100 paid leaves
    // nothing due, and the bill counts as Paid.
    bill.dueAmount = std::max(sum - bill.paidAmount.value_or(0), 0.0);
    bill.status = *bill.dueAmount > 0 ? QStringLiteral("Pending") : QStringLiteral("Paid");
}

// A bill of the lines, saved as the bill form saves it (taking their stock); total = lines.
Invoice sellLines(const QList<Line> &lines, const QString &number)
{
    // Saved twice: first with the first line alone, to get a stored bill, then with all the lines
    // as an edit of it. The list must not be empty.
    Invoice bill = sell(lines.first().itemId, lines.first().quantity, number);
    setLines(bill, lines);
    InvoiceProvider invoices;
    ItemProvider items;
    return invoices.saveBill(bill, &items);
}

// The bill with its lines replaced, as the form saves an edit (stock follows).
void editLines(const QString &remoteId, const QList<Line> &lines, const QString &notes)
{
    Invoice bill = billOnThisDevice(remoteId);
    // Works out the due from the payment stored on this device, so a payment taken on the other
    // one counts only after a sync.
    setLines(bill, lines);
    bill.notes = notes;
    resave(bill);
}

// A part-payment recorded on the bill as its detail screen records one.
void pay(const QString &remoteId, double amount)
{
    // The amount is added to what this device knows as paid, so two devices that each take a
    // payment between syncs both start from the same old figure.
    Invoice bill = billOnThisDevice(remoteId);
    // In whole paise, as the form stores a typed figure: 10.10 + 20.20 is 30.30, not 30.299999999999997.
    const qint64 paid = Paise::of(bill.paidAmount.value_or(0)) + Paise::of(amount);
    bill.paidAmount = Paise::rupees(paid);
    // An overpayment leaves a due of 0 while the paid figure keeps the full sum: 120 paid on a
    // bill of 100 is stored as 120 paid, 0 due, Paid.
    bill.dueAmount = Paise::rupees(std::max(Paise::of(bill.total) - paid, qint64(0)));
    bill.status = *bill.dueAmount > 0 ? QStringLiteral("Pending") : QStringLiteral("Paid");
    resave(bill);
}

QMap<QString, double> takenBy(const QList<QVariantMap> &billDocuments)
{
    // Summed over the bills by item: one bill taking 2 and another taking 3 of an item give 5. An
    // item on no bill has no entry, and value() reads it as 0.
    QMap<QString, double> taken;
    for (const QVariantMap &doc : billDocuments) {
        const QMap<QString, double> t = SyncCopies::stockTaken(kBills, doc);
        for (auto it = t.cbegin(); it != t.cend(); ++it)
            taken[it.key()] += it.value();
    }
    return taken;
}


QList<QVariantMap> cloudBillDocuments(TwoDevices &devices)
{
    // Keeps the fields and drops the document ids, which gives the same shape as
    // localBillDocuments, so both can go through takenBy and billText.
    QList<QVariantMap> out;
    for (const FirestoreDocument &d :
         awaitTask(FirestoreClient::listDocuments(QStringLiteral("users/") + devices.uid() + QStringLiteral("/invoices"))))
        out.append(d.fields);
    return out;
}

// A bill's lines, figures and payment as the user sees them, to compare the two devices and
// the cloud: "2x50 3x10 | total 80 | paid 30 due 50 Pending | notes".
QString billText(const QVariantMap &doc)
{
    QStringList lines;
    // The line totals are added up again here so that the text can show when they disagree with
    // the stored total.
    double sum = 0;
    for (const QVariant &v : doc.value(QStringLiteral("items")).toList()) {
        const QVariantMap l = v.toMap();
        lines << QStringLiteral("%1x%2").arg(l.value(QStringLiteral("quantity")).toDouble())
                     .arg(l.value(QStringLiteral("unitPrice")).toDouble());
        sum += l.value(QStringLiteral("total")).toDouble();
    }
    const double total = doc.value(QStringLiteral("total")).toDouble();
    return QStringLiteral("%1 | total %2%3 | paid %4 due %5 %6 | %7")
        .arg(lines.join(QLatin1Char(' ')))
        .arg(total)
        .arg(sum == total && doc.value(QStringLiteral("subtotal")).toDouble() == total ? QString()
                                                                                        : QStringLiteral(" (lines %1)").arg(sum))
        .arg(doc.value(QStringLiteral("paidAmount")).toDouble())
        .arg(doc.value(QStringLiteral("dueAmount")).toDouble())
        .arg(doc.value(QStringLiteral("status")).toString(), doc.value(QStringLiteral("notes")).toString());
}

void arm(TwoDevices &devices, const std::shared_ptr<WriteFault> &fault)
{
    // Both hooks are always set, and the kind of the fault decides which one acts. They share the
    // fault with the caller, who can read from `fired` whether it ever struck.
    CrashPoints::setHandler([fault](const QString &name) {
        if (fault->kind == WriteFault::Killed && !fault->fired && name == QStringLiteral("answered ") + fault->entity) {
            // Marked before the throw, so the fault strikes once and a later sync gets past the
            // same point.
            fault->fired = true;
            throw AppError(QStringLiteral("killed after the cloud took the write"));
        }
    });
    devices.cloud().setAnswerDropped([fault](const DevRequest &r) {
        // Only a batch write that names the collection loses its answer. The slashes on both sides
        // matter: "/invoices/" does not match a path through "/business_invoices/".
        if (fault->kind != WriteFault::AnswerLost || fault->fired || !r.path.endsWith(QLatin1String(":batchWrite"))
            || !r.body.contains(QByteArray("/") + fault->entity.toUtf8() + "/"))
            return false;
        fault->fired = true;
        return true;
    });
}

void disarm(TwoDevices &devices)
{
    // Needed even after a fault has fired, since the hooks stay in place and would otherwise be
    // carried into whatever runs next.
    CrashPoints::setHandler(nullptr);
    devices.cloud().setAnswerDropped({});
}

QList<QVariantMap> localBillDocuments()
{
    QList<QVariantMap> out;
    for (const Invoice &bill : db().getAllInvoices()) {
        QVariantMap doc = bill.toMap();
        // The lines are rebuilt as a list of maps under "items", the form in which billText reads
        // them from a cloud document. A line without an item gets an empty itemId.
        QVariantList lines;
        for (const InvoiceItem &line : bill.items)
            lines.append(QVariantMap{{QStringLiteral("itemId"), line.itemId.value_or(QString())},
                                     {QStringLiteral("quantity"), line.quantity},
                                     {QStringLiteral("unitPrice"), line.unitPrice},
                                     {QStringLiteral("total"), line.total}});
        doc.insert(QStringLiteral("items"), lines);
        out.append(doc);
    }
    return out;
}

namespace {
QStringList billTexts(const QList<QVariantMap> &docs)
{
    QStringList out;
    for (const QVariantMap &d : docs)
        out << d.value(QStringLiteral("invoiceNumber")).toString() + QStringLiteral(": ") + billText(d);
    // Sorted because the database and the cloud may list the bills in different orders. Repeats
    // are kept, so a bill that exists twice on one side makes the lists differ.
    out.sort();
    return out;
}
} // namespace

QString oneTruthBroken(TwoDevices &devices, const QStringList &items)
{
    // An empty answer means that all three agree; otherwise the text tells the first mismatch
    // found. The cloud is read once, before the devices are gone through, so both are measured
    // against the same state. No sync is made here: the caller must have synced both devices as
    // often as the changes need.
    const QList<QVariantMap> cloudBills = cloudBillDocuments(devices);
    const QMap<QString, double> cloudTaken = takenBy(cloudBills);
    for (const QString &item : items) {
        const double stock = cloudStock(devices, item);
        // Holds for items that opened with kOpening and whose stock only these bills have moved.
        // Were kOpening 20, bills taking 2 and 3 would have to leave exactly 15.
        if (stock != kOpening - cloudTaken.value(item))
            return QStringLiteral("cloud: stock %1, bills take %2").arg(stock).arg(cloudTaken.value(item));
    }
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        // The switch stays in force after the call: B is current when everything agrees, and the
        // device at fault when a check on it fails.
        devices.use(d);
        const QString name = d == TwoDevices::A ? QStringLiteral("A") : QStringLiteral("B");
        const QList<QVariantMap> bills = localBillDocuments();
        const QMap<QString, double> taken = takenBy(bills);
        for (const QString &item : items) {
            // An item this device lacks is caught here as well, showing as a stock of -999.
            if (stockOf(item) != kOpening - taken.value(item))
                return QStringLiteral("%1: stock %2, bills take %3").arg(name).arg(stockOf(item)).arg(taken.value(item));
        }
        // Equal stock is not enough, since two bills could differ in price, payment or notes and
        // still take the same quantities.
        if (billTexts(bills) != billTexts(cloudBills))
            return QStringLiteral("%1 holds %2, the cloud %3")
                .arg(name, billTexts(bills).join(QLatin1String("; ")), billTexts(cloudBills).join(QLatin1String("; ")));
        for (const QVariantMap &bill : bills) {
            // Reached only when the device and the cloud hold the same texts, so this finds
            // figures that are wrong in the same way on both.
            if (billText(bill).contains(QLatin1String("(lines")))
                return name + QStringLiteral(": figures do not match the lines: ") + billText(bill);
        }
    }
    return {};
}

SyncOutcome syncCutAfter(const QString &collection)
{
    // The throw comes at the point named after the collection's fetch, so the sync stops with that
    // collection fetched and the later steps undone. If the sync never passes that point nothing
    // is cut, and the returned outcome is the way to tell.
    CrashPoints::setHandler([collection](const QString &name) {
        if (name == QStringLiteral("fetched ") + collection)
            throw AppError(QStringLiteral("cut after the ") + collection);
    });
    setOnline(true);
    const SyncOutcome outcome = awaitTask(SyncService::instance().syncNow());
    setOnline(false);
    // Clears the one handler that arm uses too, so a Killed fault has to be armed again after this
    // call.
    CrashPoints::setHandler(nullptr);
    return outcome;
}

QString customerWithAnEntry(double amount)
{
    CustomerProvider customers;
    const QString id = customers.addCustomer({.name = QStringLiteral("Meena Kumari"),
                                              .phone = QStringLiteral("9000000002"), .inKhata = true}).id;
    // The entry is saved after the customer because it refers to the customer's id.
    lendToMeena(id, amount);
    return id;
}

void lendToMeena(const QString &customerId, double amount)
{
    // The name is the one customerWithAnEntry gives its customer, so the id passed in should be
    // from there. The fixed date keeps runs alike.
    TransactionEntry e;
    e.customerId = customerId;
    e.customerName = QStringLiteral("Meena Kumari");
    e.date = QDateTime(QDate(2025, 3, 1), QTime(10, 0));
    e.amount = amount;
    e.type = QStringLiteral("debit");
    TransactionProvider entries;
    entries.add(e);
}

Estimate estimateOf(const QString &itemId, double quantity, const QString &number)
{
    Estimate e;
    e.estimateNumber = number;
    // Fixed dates, with expiry on 31 March 2025. Nothing is saved here; estimate() does that, and
    // convert() later makes a bill from the stored record.
    e.date = QDateTime(QDate(2025, 3, 1), QTime(10, 0));
    e.expiryDate = e.date.addDays(30);
    e.clientName = QStringLiteral("Sunita Deshpande");
    e.status = QStringLiteral("Draft");
    EstimateItem line;
    line.description = QStringLiteral("Steel Tumbler 250 ml");
    line.quantity = quantity;
    line.unitPrice = 50;
    line.total = 50 * quantity;
    line.itemId = itemId;
    e.items = {line};
    e.subtotal = e.total = line.total;
    return e;
}

QString estimate(const QString &itemId, double quantity, const QString &number)
{
    EstimateProvider estimates;
    // addEstimate answers with the local id, so the record is read back for its remoteId, by which
    // the other device can find it after a sync.
    return *db().getEstimate(estimates.addEstimate(estimateOf(itemId, quantity, number)))->remoteId;
}

std::optional<Invoice> convert(const QString &estimateRemoteId, const QString &number)
{
    // Looked up on the current device, so an estimate that has not been synced here gives nullopt,
    // just as a refused conversion does.
    const std::optional<Estimate> e = db().getEstimateByRemoteId(estimateRemoteId);
    if (!e)
        return std::nullopt;
    InvoiceProvider invoices;
    ItemProvider items;
    EstimateProvider estimates;
    try {
        // Both saves run inside one RecordSave::run. The bill goes first because convertEstimate
        // needs the saved one.
        return RecordSave::run([&] {
            const Invoice saved = invoices.saveBill(e->toInvoice(number), &items);
            // A refusal is thrown, not returned, so that it leaves RecordSave::run as a failure
            // and the caller gets nullopt in place of a bill.
            if (!estimates.convertEstimate(*e->id, saved))
                throw AppError(EstimateProvider::goneText());
            return saved;
        });
    } catch (const AppError &) {
        return std::nullopt;
    }
}

QString estimateConvertedOnA(TwoDevices &devices)
{
    // Must start with A as the current device: the item and the estimate are made on it, and A's
    // turn comes first so that B receives them.
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString est = estimate(item, 2);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    devices.use(TwoDevices::A);
    if (!convert(est, QStringLiteral("001")))
        qFatal("the estimate's conversion on A was refused");
    syncOffline();
    // Ends on B without a sync, so B still holds the estimate as unconverted while A and the cloud
    // know of its bill. A convert() made now is the second conversion of the same estimate.
    devices.use(TwoDevices::B);
    return est;
}

QString sellOnTaxInvoice(const QString &itemId, double quantity, const QString &number)
{
    // A tax invoice keeps its figures as text. At the fixed rate of 10, a quantity of 3 is stored
    // as line and grand totals of "30", all of it still to be paid.
    InvoiceTemplate t;
    t.businessName = QStringLiteral("Ravi Stores");
    t.invoiceType = QStringLiteral("TAX INVOICE");
    t.invoiceNo = number;
    t.date = QStringLiteral("01/03/2025");
    t.time = QStringLiteral("10:00");
    t.customerName = QStringLiteral("Sunita Deshpande");
    invoice_template::InvoiceItem line;
    line.sno = QStringLiteral("1");
    line.description = QStringLiteral("Steel Tumbler 250 ml");
    line.quantity = QString::number(quantity);
    line.rate = QStringLiteral("10");
    line.amount = line.total = QString::number(quantity * 10);
    line.itemId = itemId;
    t.items = {line};
    t.totalAmount = t.grandTotal = line.total;
    t.paidAmount = QStringLiteral("0");
    t.balanceAmount = t.grandTotal;
    BusinessInvoiceProvider taxInvoices;
    InvoiceProvider history;
    ItemProvider items;
    return *taxInvoices.saveInvoice(t, &items, &history).remoteId;
}

void editTaxInvoice(const QString &remoteId, double quantity)
{
    // Made for the one-line invoice of sellOnTaxInvoice: the rate of 10 is repeated here, and the
    // grand total is taken from the first line alone. A quantity of 5 with 20 paid gives a total
    // of 50 and a balance of 30.
    InvoiceTemplate t = *db().getBusinessInvoiceByRemoteId(remoteId);
    invoice_template::InvoiceItem &line = t.items[0];
    line.quantity = QString::number(quantity);
    line.amount = line.total = QString::number(quantity * 10);
    t.totalAmount = t.grandTotal = line.total;
    t.balanceAmount = QString::number(t.grandTotal.toDouble() - t.paidAmount.value_or(QStringLiteral("0")).toDouble());
    BusinessInvoiceProvider taxInvoices;
    InvoiceProvider history;
    ItemProvider items;
    taxInvoices.saveInvoice(t, &items, &history);
}

QPair<QString, QString> taxInvoiceAndCopy(const QString &remoteId)
{
    // The tax invoice and its copy among the bills share a remoteId, so one id finds both. They
    // are written in the same form, so a test can compare the two texts directly; a side that is
    // missing stays empty.
    QPair<QString, QString> out;
    if (const std::optional<InvoiceTemplate> t = db().getBusinessInvoiceByRemoteId(remoteId)) {
        QStringList lines;
        for (const invoice_template::InvoiceItem &line : t->items)
            lines << QStringLiteral("%1 x %2").arg(line.quantity, line.rate);
        out.first = QStringLiteral("%1 = %2, paid %3")
                        .arg(lines.join(QLatin1Char(' ')), Money::screen(t->grandTotal.toDouble()),
                             Money::screen(t->paidAmount.value_or(QStringLiteral("0")).toDouble()));
    }
    const std::optional<Invoice> copy = db().getInvoiceByRemoteId(remoteId);
    // An ordinary bill under this id does not count as the copy.
    if (copy && copy->isBusinessCopy()) {
        QStringList lines;
        for (const InvoiceItem &line : copy->items)
            lines << QStringLiteral("%1 x %2").arg(QString::number(line.quantity), QString::number(line.unitPrice));
        out.second = QStringLiteral("%1 = %2, paid %3")
                         .arg(lines.join(QLatin1Char(' ')), Money::screen(copy->total),
                              Money::screen(copy->paidAmount.value_or(0)));
    }
    return out;
}

void payTaxInvoice(const QString &remoteId, double amount)
{
    // The payment is added to what is already recorded: on a total of 30, paying 10 and then 5
    // leaves a balance of 15. Passing the bill provider to the save lets the copy among the bills
    // be kept in step.
    InvoiceTemplate t = *db().getBusinessInvoiceByRemoteId(remoteId);
    const double paid = t.paidAmount.value_or(QStringLiteral("0")).toDouble() + amount;
    t.paidAmount = QString::number(paid);
    t.balanceAmount = QString::number(t.grandTotal.toDouble() - paid);
    BusinessInvoiceProvider taxInvoices;
    InvoiceProvider history;
    ItemProvider items;
    taxInvoices.saveInvoice(t, &items, &history);
}

void deleteOnThisDevice(const QString &entity, const QString &remoteId)
{
    ItemProvider items;
    InvoiceProvider bills;
    // Any entity other than "invoices" is taken for a tax invoice. Either way the record must be
    // on this device, as the providers delete by the local id looked up here.
    if (entity == QLatin1String("invoices")) {
        bills.deleteInvoice(*billOnThisDevice(remoteId).id, &items);
        return;
    }
    BusinessInvoiceProvider taxInvoices;
    taxInvoices.deleteInvoice(*db().getBusinessInvoiceByRemoteId(remoteId)->id, &bills, &items);
}

QStringList cloudIds(TwoDevices &devices, const QString &entity)
{
    QStringList ids;
    for (const FirestoreDocument &d :
         awaitTask(FirestoreClient::listDocuments(QStringLiteral("users/") + devices.uid() + QLatin1Char('/') + entity)))
        ids << d.id;
    // Sorted so that a test can compare the list with an expected one whatever order the cloud
    // answers in.
    ids.sort();
    return ids;
}

} // namespace TwoCounters
