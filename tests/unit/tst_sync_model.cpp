#include "await_task.h"
#include "cloud/firestore_client.h"
#include "models/customer.h"
#include "models/estimate.h"
#include "models/invoice_template.h"
#include "models/transaction_entry.h"
#include "platform/crash_points.h"
#include "providers/customer_provider.h"
#include "providers/estimate_provider.h"
#include "providers/item_provider.h"
#include "providers/transaction_provider.h"
#include "services/billing/paise.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_copies.h"
#include "services/sync/sync_service.h"
#include "sync_records.h"
#include "two_counters.h"
#include "two_devices.h"
#include "test_main.h"

#include <QRandomGenerator>
#include <QtTest>

// Random work on two counters against a plain serial model of the shop. Each trial draws
// operations on every kind of record, with syncs between them that are killed at a named point
// or lose their answer; after both counters have synced to rest, what they and the cloud hold
// is checked against what the model counted, money in paise, and every change of one counter that
// the other's replaced must have been told there. TAMRIVO_SYNC_MODEL_TRIALS=N runs N seeds
// (from TAMRIVO_SYNC_MODEL_FIRST, 1 when unset) instead of the suite's 40;
// TAMRIVO_SYNC_MODEL_SEED=s runs that seed alone. A failing seed is shrunk to the shortest
// sequence of operations that still fails, which the failure prints.
namespace tst_sync_model {
using namespace TwoCounters;

namespace {
DatabaseHelper &db() { return DatabaseHelper::instance(); }

const QString kBills = QStringLiteral("invoices");
const QString kTaxInvoices = QStringLiteral("business_invoices");

enum class Kind {
    SellBill, ChangeBill, PayBill, CorrectBill, EditBill, DeleteBill,
    SellTaxInvoice, PayTaxInvoice, DeleteTaxInvoice,
    MakeEstimate, ChangeEstimate, DeleteEstimate,
    AddCustomer, RenameCustomer, EditCustomer, DeleteCustomer,
    AddEntry, ChangeEntry, DeleteEntry,
    AdjustStock, Sync
};
constexpr int kKinds = int(Kind::Sync) + 1;

// One drawn operation. pick chooses among the records of its kind on the device (modulo their
// number), so an operation stays meaningful whatever was left out before it; a and b are its
// figures.
struct Op {
    Kind kind;
    int device;
    quint32 pick;
    int a;
    int b;
};

// The points at which a sync is killed once the cloud has answered.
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
        QStringLiteral("fetched business_invoices"), QStringLiteral("fetched estimates")};
    return points;
}

QString describe(const Op &op)
{
    static const char *names[kKinds] = {
        "sells a bill", "changes a bill's lines", "pays on a bill", "corrects a bill's paid", "edits a bill's client",
        "deletes a bill",
        "sells on a tax invoice", "pays 10 on a tax invoice", "deletes a tax invoice",
        "makes an estimate", "changes an estimate", "deletes an estimate",
        "adds a customer", "renames a customer", "edits a customer's phone", "deletes a customer",
        "adds a khata entry", "changes a khata entry", "deletes a khata entry",
        "adjusts stock", "syncs"};
    QString text = QStringLiteral("%1 %2 (pick %3, %4, %5)")
                       .arg(QLatin1Char("AB"[op.device]))
                       .arg(QLatin1String(names[int(op.kind)]))
                       .arg(op.pick)
                       .arg(op.a)
                       .arg(op.b);
    if (op.kind == Kind::Sync && op.a % 4 == 1)
        text += QStringLiteral(" killed at \"%1\"").arg(crashPoints().at(op.b % crashPoints().size()));
    else if (op.kind == Kind::Sync && op.a % 4 == 2)
        text += QStringLiteral(" losing an answer");
    return text;
}

QList<Op> draw(quint32 seed)
{
    QRandomGenerator random(seed);
    QList<Op> ops;
    const int count = 20 + int(random.bounded(20));
    for (int i = 0; i < count; ++i) {
        // One in three is a sync; the rest spread over every operation.
        const Kind kind = random.bounded(3) == 0 ? Kind::Sync : Kind(random.bounded(kKinds - 1));
        ops.append({kind, int(random.bounded(2)), random.generate(), int(random.bounded(100)), int(random.bounded(100))});
    }
    return ops;
}

// A field one counter set: from what it held to what it wrote.
struct Edit {
    int device;
    QString entity;
    QString key;
    QString field;
    QString before;
    QString after;
};

// What the serial model counts while the operations run.
struct Ledger {
    QMap<QString, double> adjusted; // item -> stock added by hand, less taken by hand
    QMap<QString, qint64> paid;     // bill or tax invoice -> paise of the payments made on either counter
    QSet<QString> corrected;        // bills whose paid a counter set lower: their paid follows the merge
    QList<Edit> edits;
};

// A payment of 10.10 to 50.50: paise that float sums turn into noise.
qint64 paymentOf(const Op &op) { return 1010 * (1 + op.a % 5); }

template <typename T>
std::optional<T> picked(const QList<T> &among, quint32 pick)
{
    if (among.isEmpty())
        return std::nullopt;
    return among.at(qsizetype(pick % quint32(among.size())));
}

QStringList billsHere()
{
    QStringList out;
    for (const Invoice &i : db().getAllInvoices())
        if (!i.isBusinessCopy())
            out << *i.remoteId;
    out.sort();
    return out;
}

QStringList taxInvoicesHere()
{
    QStringList out;
    for (const InvoiceTemplate &t : db().getAllBusinessInvoices())
        out << *t.remoteId;
    out.sort();
    return out;
}

QList<Estimate> estimatesHere() { return db().getAllEstimates(); }

QStringList customersHere()
{
    QStringList out;
    for (const QVariantMap &row : db().rawQuery(QStringLiteral("SELECT id FROM customers ORDER BY id")))
        out << row.value(QStringLiteral("id")).toString();
    return out;
}

QList<TransactionEntry> entriesHere() { return db().getTransactions(); }

// Runs one operation on its device; nothing when there is no record for it to act on.
void run(const Op &op, int index, TwoDevices &devices, const QStringList &items, Ledger &ledger)
{
    devices.use(op.device == 0 ? TwoDevices::A : TwoDevices::B);
    const QString number = QStringLiteral("%1%2").arg(QLatin1Char("AB"[op.device])).arg(index);
    const QList<Line> lines = op.b % 3 == 0 ? QList<Line>{{items.at(0), double(1 + op.a % 5), 50}}
                                            : QList<Line>{{items.at(0), double(1 + op.a % 5), 50},
                                                          {items.at(1), double(op.b % 4), 80}};
    switch (op.kind) {
    case Kind::SellBill:
        sellLines(lines, number);
        return;
    case Kind::ChangeBill:
        if (const auto bill = picked(billsHere(), op.pick))
            editLines(*bill, lines, QStringLiteral("Changed at ") + number);
        return;
    case Kind::PayBill:
        if (const auto bill = picked(billsHere(), op.pick)) {
            pay(*bill, Paise::rupees(paymentOf(op)));
            ledger.paid[*bill] += paymentOf(op);
        }
        return;
    case Kind::CorrectBill:
        if (const auto bill = picked(billsHere(), op.pick)) {
            // Set back by 5.05 to 25.25, as the edit form saves a typed figure.
            Invoice b = billOnThisDevice(*bill);
            const qint64 paid = std::max<qint64>(Paise::of(b.paidAmount.value_or(0)) - 505 * (1 + op.b % 5), 0);
            b.paidAmount = Paise::rupees(paid);
            b.dueAmount = Paise::rupees(std::max<qint64>(Paise::of(b.total) - paid, 0));
            b.status = *b.dueAmount > 0 ? QStringLiteral("Pending") : QStringLiteral("Paid");
            resave(b);
            ledger.corrected.insert(*bill);
        }
        return;
    case Kind::EditBill:
        if (const auto bill = picked(billsHere(), op.pick)) {
            const QString field = op.b % 2 ? QStringLiteral("clientName") : QStringLiteral("clientPhone");
            const QString before = SyncRecords::rowOf(SyncRecords::kindOf(kBills), *bill)->value(field).toString();
            SyncRecords::editColumn(kBills, *bill, field, number);
            ledger.edits.append({op.device, kBills, *bill, field, before, number});
        }
        return;
    case Kind::DeleteBill:
        if (const auto bill = picked(billsHere(), op.pick))
            deleteOnThisDevice(kBills, *bill);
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
    case Kind::MakeEstimate: {
        EstimateProvider estimates;
        estimates.addEstimate(estimateOf(items.at(0), 1 + op.a % 5, number));
        return;
    }
    case Kind::ChangeEstimate:
        if (const auto e = picked(estimatesHere(), op.pick)) {
            Estimate changed = estimateOf(items.at(0), 1 + op.a % 5, e->estimateNumber);
            changed.id = e->id;
            changed.remoteId = e->remoteId;
            EstimateProvider estimates;
            estimates.updateEstimate(changed);
        }
        return;
    case Kind::DeleteEstimate:
        if (const auto e = picked(estimatesHere(), op.pick)) {
            EstimateProvider estimates;
            estimates.deleteEstimate(*e->id);
        }
        return;
    case Kind::AddCustomer: {
        CustomerProvider customers;
        customers.addCustomer({.name = QStringLiteral("Customer ") + number, .phone = QStringLiteral("9000000002"),
                               .inKhata = true});
        return;
    }
    case Kind::RenameCustomer:
    case Kind::EditCustomer:
        if (const auto id = picked(customersHere(), op.pick)) {
            Customer c = CustomerProvider::customersByIds({*id}).first();
            const bool rename = op.kind == Kind::RenameCustomer;
            const QString before = rename ? c.name : c.phone;
            const QString after = rename ? QStringLiteral("Renamed at ") + number : QStringLiteral("98%1").arg(index, 8, 10, QLatin1Char('0'));
            (rename ? c.name : c.phone) = after;
            CustomerProvider customers;
            customers.updateCustomer(c);
            ledger.edits.append({op.device, QStringLiteral("customers"), *id, rename ? QStringLiteral("name") : QStringLiteral("phone"),
                                 before, after});
        }
        return;
    case Kind::DeleteCustomer:
        if (const auto id = picked(customersHere(), op.pick)) {
            CustomerProvider customers;
            customers.deleteCustomer(*id);
        }
        return;
    case Kind::AddEntry:
        if (const auto id = picked(customersHere(), op.pick)) {
            TransactionEntry e;
            e.customerId = *id;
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
    case Kind::Sync: {
        const int fault = op.a % 4;
        const QString point = crashPoints().at(op.b % crashPoints().size());
        const QByteArray entity = point.section(QLatin1Char(' '), -1).toUtf8();
        bool fired = false;
        if (fault == 1) {
            CrashPoints::setHandler([&fired, point](const QString &name) {
                if (!fired && name == point) {
                    fired = true;
                    throw AppError(QStringLiteral("killed after the cloud answered"));
                }
            });
        } else if (fault == 2) {
            devices.cloud().setAnswerDropped([&fired, entity](const DevRequest &r) {
                if (fired || !(r.path.endsWith(QLatin1String(":batchWrite")) || r.path.endsWith(QLatin1String(":commit")))
                    || !r.body.contains("/" + entity + "/"))
                    return false;
                fired = true;
                return true;
            });
        }
        setOnline(true);
        awaitTask(SyncService::instance().syncNow());
        setOnline(false);
        CrashPoints::setHandler(nullptr);
        devices.cloud().setAnswerDropped({});
        return;
    }
    }
}

// The collection's documents, each with its id as "remoteId".
QList<QVariantMap> cloudDocuments(TwoDevices &devices, const QString &entity)
{
    QList<QVariantMap> out;
    for (const FirestoreDocument &d :
         awaitTask(FirestoreClient::listDocuments(QStringLiteral("users/") + devices.uid() + QLatin1Char('/') + entity))) {
        QVariantMap fields = d.fields;
        fields.insert(QStringLiteral("remoteId"), d.id);
        out.append(fields);
    }
    return out;
}

// The record ids of the current device, per collection, as the cloud names them.
QStringList idsHere(const QString &entity)
{
    const QString key = entity == QLatin1String("customers") || entity == QLatin1String("items") ? QStringLiteral("id")
                                                                                                   : QStringLiteral("remoteId");
    QStringList out;
    for (const QVariantMap &row : db().rawQuery(QStringLiteral("SELECT %1 FROM %2").arg(key, entity)))
        out << row.value(key).toString();
    out.sort();
    return out;
}

// The first way the counters and the cloud differ from the model, or nothing.
QString brokenAfterRest(TwoDevices &devices, const QStringList &items, const Ledger &ledger,
                        const QList<QStringList> &told)
{
    const QStringList collections{QStringLiteral("customers"), QStringLiteral("items"), kBills, kTaxInvoices,
                                  QStringLiteral("estimates"), QStringLiteral("transactions")};
    QMap<QString, QStringList> cloud;
    for (const QString &c : collections)
        cloud.insert(c, cloudIds(devices, c));

    // Stock: the opening, the adjustments, less what the remaining bills and tax invoices take.
    QMap<QString, double> expected;
    for (const QString &item : items)
        expected[item] = kOpening + ledger.adjusted.value(item);
    for (const QString &entity : {kBills, kTaxInvoices})
        for (const QVariantMap &doc : cloudDocuments(devices, entity)) {
            const QMap<QString, double> taken = SyncCopies::stockTaken(entity, doc);
            for (auto it = taken.cbegin(); it != taken.cend(); ++it)
                expected[it.key()] -= it.value();
        }
    for (const QString &item : items)
        if (cloudStock(devices, item) != expected.value(item))
            return QStringLiteral("cloud: stock of %1 is %2, the model %3").arg(item).arg(cloudStock(devices, item), 0, 'f', 2).arg(expected.value(item), 0, 'f', 2);

    // Paid, in whole paise: every payment made on a record that remains; a bill a counter
    // corrected holds what the cloud holds, never below nothing.
    QMap<QString, qint64> cloudPaid;
    const auto paidIn = [&ledger, &cloudPaid](const QString &entity, const QString &id, const QVariant &value,
                                              const QString &where) -> QString {
        const double paid = SyncCopies::counterValue(value);
        const qint64 paise = Paise::of(paid);
        if (paid != Paise::rupees(paise))
            return QStringLiteral("%1: %2 %3 paid %4, not whole paise").arg(where, entity, id).arg(paid, 0, 'g', 17);
        const qint64 expected = ledger.corrected.contains(id) ? cloudPaid.value(id, paise) : ledger.paid.value(id);
        if (paise != expected || paise < 0)
            return QStringLiteral("%1: %2 %3 paid %4 paise, the model %5").arg(where, entity, id).arg(paise).arg(expected);
        return {};
    };
    for (const QVariantMap &doc : cloudDocuments(devices, kBills)) {
        if (doc.value(QStringLiteral("billType")).toString() == QLatin1String("TAX INVOICE"))
            continue;
        const QString id = doc.value(QStringLiteral("remoteId")).toString();
        const QVariant paid = doc.value(QStringLiteral("paidAmount"));
        if (const QString b = paidIn(kBills, id, paid, QStringLiteral("cloud")); !b.isEmpty())
            return b;
        cloudPaid.insert(id, Paise::of(SyncCopies::counterValue(paid)));
        const qint64 owed = std::max<qint64>(Paise::of(doc.value(QStringLiteral("total")).toDouble()) - cloudPaid.value(id), 0);
        if (Paise::of(doc.value(QStringLiteral("dueAmount")).toDouble()) != owed)
            return QStringLiteral("cloud: bill %1 due %2, not its total less paid").arg(id, billText(doc));
        if (billText(doc).contains(QLatin1String("(lines")))
            return QStringLiteral("cloud: figures do not match the lines: ") + billText(doc);
    }
    for (const QVariantMap &doc : cloudDocuments(devices, kTaxInvoices))
        if (const QString b = paidIn(kTaxInvoices, doc.value(QStringLiteral("remoteId")).toString(),
                                     doc.value(QStringLiteral("paidAmount")), QStringLiteral("cloud"));
            !b.isEmpty())
            return b;

    // A field a counter set that neither stayed nor was built on was replaced by the other
    // counter's change: that counter was told, naming the field and its value.
    for (const Edit &e : ledger.edits) {
        const std::optional<QVariantMap> doc = devices.cloudDocument(e.entity + QLatin1Char('/') + e.key);
        if (!doc || doc->value(e.field).toString() == e.after)
            continue;
        const bool builtOn = std::any_of(ledger.edits.cbegin(), ledger.edits.cend(), [&e](const Edit &later) {
            return later.entity == e.entity && later.key == e.key && later.field == e.field && later.before == e.after;
        });
        const QString label = e.field == QLatin1String("clientName")    ? QStringLiteral("client name")
                            : e.field == QLatin1String("clientPhone") ? QStringLiteral("client phone")
                                                                        : e.field;
        const QString said = QStringLiteral("your %1 \"%2\" was not").arg(label, e.after);
        if (!builtOn && told.at(e.device).filter(said).isEmpty())
            return QStringLiteral("%1 set %2 of %3 %4 to \"%5\", replaced by \"%6\" untold")
                .arg(QLatin1Char("AB"[e.device]))
                .arg(e.field, e.entity, e.key, e.after, doc->value(e.field).toString());
    }

    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        const QString name = d == TwoDevices::A ? QStringLiteral("A") : QStringLiteral("B");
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
        }
        for (const InvoiceTemplate &t : db().getAllBusinessInvoices())
            if (const QString b = paidIn(kTaxInvoices, *t.remoteId, t.paidAmount.value_or(QString()), name); !b.isEmpty())
                return b;
        const QStringList customers = customersHere();
        for (const TransactionEntry &e : entriesHere())
            if (!customers.contains(e.customerId))
                return QStringLiteral("%1: entry %2 without its customer").arg(name, *e.remoteId);
        const QStringList taxInvoices = taxInvoicesHere();
        for (const Invoice &copy : db().getAllInvoices())
            if (copy.isBusinessCopy() && !taxInvoices.contains(*copy.remoteId))
                return QStringLiteral("%1: history copy %2 without its tax invoice").arg(name, *copy.remoteId);
    }
    return {};
}

// One trial: the operations from a fresh pair of counters sharing two stocked items; what broke.
QString trial(const QList<Op> &ops)
{
    TwoDevices devices;
    setOnline(false);
    const QStringList items{newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening),
                            newStockedItem(QStringLiteral("Brass Plate 10 inch"), kOpening)};
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    Ledger ledger;
    // What each counter's user was told.
    QList<QStringList> told(2);
    QObject listening;
    QObject::connect(&SyncService::instance(), &SyncService::notices, &listening,
                     [&told, &devices](const QStringList &lines) { told[devices.current()] += lines; });
    for (qsizetype i = 0; i < ops.size(); ++i)
        run(ops.at(i), int(i), devices, items, ledger);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::A, TwoDevices::B});
    return brokenAfterRest(devices, items, ledger, told);
}

// The shortest sequence found that still fails: chunks, then single operations, left out while
// the trial keeps failing.
QList<Op> shrink(QList<Op> ops)
{
    for (qsizetype chunk = ops.size() / 2; chunk >= 1; chunk /= 2) {
        for (qsizetype start = 0; start + chunk <= ops.size();) {
            QList<Op> fewer = ops;
            fewer.remove(start, chunk);
            if (!trial(fewer).isEmpty())
                ops = fewer;
            else
                start += chunk;
        }
    }
    return ops;
}

QList<quint32> seeds()
{
    if (qEnvironmentVariableIsSet("TAMRIVO_SYNC_MODEL_SEED"))
        return {quint32(qEnvironmentVariableIntValue("TAMRIVO_SYNC_MODEL_SEED"))};
    const int trials =
        qEnvironmentVariableIsSet("TAMRIVO_SYNC_MODEL_TRIALS") ? qEnvironmentVariableIntValue("TAMRIVO_SYNC_MODEL_TRIALS") : 40;
    const int first =
        qEnvironmentVariableIsSet("TAMRIVO_SYNC_MODEL_FIRST") ? qEnvironmentVariableIntValue("TAMRIVO_SYNC_MODEL_FIRST") : 1;
    QList<quint32> out;
    for (int s = first; s < first + trials; ++s)
        out << quint32(s);
    // Seeds that once failed in long runs by hand: 235, a tax invoice paid on B after A's first
    // write of it went in unseen (A's resend wrote its paid 0 over B's payment).
    if (!qEnvironmentVariableIsSet("TAMRIVO_SYNC_MODEL_TRIALS"))
        out << 235;
    return out;
}
} // namespace

class TstSyncModel : public QObject {
    Q_OBJECT
private slots:
    void randomWorkEndsAsTheSerialModelCounts();
};

void TstSyncModel::randomWorkEndsAsTheSerialModelCounts()
{
    QStringList failures;
    for (quint32 seed : seeds()) {
        const QList<Op> ops = draw(seed);
        const QString broken = trial(ops);
        if (broken.isEmpty())
            continue;
        const QList<Op> shortest = shrink(ops);
        QStringList steps;
        for (const Op &op : shortest)
            steps << describe(op);
        failures << QStringLiteral("seed %1: %2\n  shortest failing sequence (%3 of %4 operations), then: %5\n    %6")
                        .arg(seed)
                        .arg(broken)
                        .arg(shortest.size())
                        .arg(ops.size())
                        .arg(trial(shortest), steps.join(QStringLiteral("\n    ")));
        qWarning().noquote() << failures.last();
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
}

TAMRIVO_TEST_GUILESS_MAIN(TstSyncModel)
} // namespace tst_sync_model
#include "tst_sync_model.moc"
