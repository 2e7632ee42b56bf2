#include "await_task.h"
#include "cloud/firestore_client.h"
#include "models/invoice_template.h"
#include "models/transaction_entry.h"
#include "platform/crash_points.h"
#include "providers/business_invoice_provider.h"
#include "providers/customer_provider.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/transaction_provider.h"
#include "services/storage/database_helper.h"
#include "services/billing/paise.h"
#include "services/sync/sync_service.h"
#include "sync_records.h"
#include "two_counters.h"
#include "utils/format.h"
#include "two_devices.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QtTest>

// Deletes, payments and customers on two counters: whatever order the counters sync in, and
// whatever fails between a write and its answer, stock, payments and the khata end the same on
// both counters and in the cloud.
namespace tst_sync_counters {
using namespace TwoCounters;

namespace {
// Faults between a write and its answer, for one request of the named kind.
enum class Fault { None, AnswerLost, Killed };

void armDelete(TwoDevices &devices, Fault fault, const QString &entity, const std::shared_ptr<bool> &fired)
{
    CrashPoints::setHandler([fault, entity, fired](const QString &name) {
        if (fault == Fault::Killed && !*fired && name == QStringLiteral("answered delete ") + entity) {
            *fired = true;
            throw AppError(QStringLiteral("killed after the cloud took the delete"));
        }
    });
    devices.cloud().setAnswerDropped([fault, entity, fired](const DevRequest &r) {
        if (fault != Fault::AnswerLost || *fired || !r.path.endsWith(QLatin1String(":commit"))
            || !r.body.contains(QByteArray("/") + entity.toUtf8() + "/"))
            return false;
        *fired = true;
        return true;
    });
}

// Syncs the current device once (its outcome left alone: a fault may fail it).
void syncTried()
{
    setOnline(true);
    awaitTask(SyncService::instance().syncNow());
    setOnline(false);
}

// Syncs the current device once, killed right after the cloud took its first write of the
// collection; whether that kill came.
bool syncKilledAfterWriting(TwoDevices &devices, const QString &entity)
{
    const auto fault = std::make_shared<WriteFault>(WriteFault{WriteFault::Killed, entity});
    arm(devices, fault);
    syncTried();
    disarm(devices);
    return fault->fired;
}

// After a bill or tax invoice (with its history copy) is deleted for good: nothing of it in the cloud or
// on either counter, and the stock back at its opening everywhere.
void expectRecordGone(TwoDevices &devices, const QString &entity, const QString &item)
{
    QCOMPARE(cloudIds(devices, entity), QStringList());
    QCOMPARE(cloudIds(devices, kBills), QStringList());
    QCOMPARE(cloudStock(devices, item), kOpening);
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        QCOMPARE(db().getAllBusinessInvoices().size(), 0);
        QCOMPARE(db().getAllInvoices().size(), 0);
        QCOMPARE(stockOf(item), kOpening);
    }
}
} // namespace

class TstSyncCounters : public QObject {
    Q_OBJECT
private slots:
    void deleteGivesBackWhatTheCloudsVersionTook_data();
    void deleteGivesBackWhatTheCloudsVersionTook();
    void stalePaymentKeepsTheOtherCountersLines();
    void taxInvoicePaymentsOnBothCountersAddUp();
    void resentFirstWriteKeepsTheOtherCountersWork_data();
    void resentFirstWriteKeepsTheOtherCountersWork();
    void paymentOnBillWithoutStoredPaidCountsOnce();
    void deletedCustomerTakesHerEntriesEverywhere_data();
    void deletedCustomerTakesHerEntriesEverywhere();
    void deletedTaxInvoiceLeavesWithItsHistoryCopy();
    void replacedEditIsToldOnce();
    void unseenEditDeletedElsewhereSettlesOnce();
    void deletedRecordNeverReturns_data();
    void deletedRecordNeverReturns();
};

void TstSyncCounters::deleteGivesBackWhatTheCloudsVersionTook_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<double>("editOnA"); // 0: A deletes too; below 0: A leaves it
    QTest::addColumn<bool>("aSyncsBeforeBDeletes");
    QTest::addColumn<QString>("order"); // the devices' syncs after both worked
    QTest::addColumn<int>("fault");     // on B's first sync after its delete
    // The bill takes 2 of the item on both counters before each row's work.
    QTest::newRow("made 5 on A and synced, deleted on B") << kBills << 5.0 << true << "BAB" << int(Fault::None);
    QTest::newRow("made 5 on A, deleted on B, B syncs first") << kBills << 5.0 << false << "BAB" << int(Fault::None);
    QTest::newRow("made 5 on A, deleted on B, A syncs first") << kBills << 5.0 << false << "ABA" << int(Fault::None);
    QTest::newRow("deleted on B, made 4 on A, A syncs first") << kBills << 4.0 << false << "ABA" << int(Fault::None);
    QTest::newRow("deleted on both") << kBills << 0.0 << false << "ABA" << int(Fault::None);
    QTest::newRow("deleted on both, B first") << kBills << 0.0 << false << "BAB" << int(Fault::None);
    QTest::newRow("made 5 on A, B's delete answer lost") << kBills << 5.0 << true << "BAB" << int(Fault::AnswerLost);
    QTest::newRow("made 5 on A, B killed after its delete") << kBills << 5.0 << true << "BAB" << int(Fault::Killed);
    QTest::newRow("deleted on both, B killed after its delete") << kBills << 0.0 << false << "BAB" << int(Fault::Killed);
    QTest::newRow("tax invoice deleted on both") << kTaxInvoices << 0.0 << false << "ABA" << int(Fault::None);
    QTest::newRow("tax invoice deleted on B, answer lost") << kTaxInvoices << -1.0 << false << "BAB"
                                                           << int(Fault::AnswerLost);
    QTest::newRow("tax invoice deleted on B, killed") << kTaxInvoices << -1.0 << false << "BAB" << int(Fault::Killed);
}

// Whatever each counter did to the record and in whatever order they sync, once it is deleted
// the stock is back at the opening 1,000,000 on A, B and in the cloud, and the record is gone
// from all three.
void TstSyncCounters::deleteGivesBackWhatTheCloudsVersionTook()
{
    QFETCH(QString, entity);
    QFETCH(double, editOnA);
    QFETCH(bool, aSyncsBeforeBDeletes);
    QFETCH(QString, order);
    QFETCH(int, fault);
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString key = entity == kBills ? *sellLines({{item, 2, 10}}).remoteId : sellOnTaxInvoice(item, 2);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    QCOMPARE(stockOf(item), kOpening - 2);

    devices.use(TwoDevices::A);
    if (editOnA == 0)
        deleteOnThisDevice(entity, key);
    else if (editOnA > 0)
        editLines(key, {{item, editOnA, 10}}, QStringLiteral("Changed on A"));
    if (aSyncsBeforeBDeletes)
        syncOffline();
    devices.use(TwoDevices::B);
    deleteOnThisDevice(entity, key);
    QCOMPARE(stockOf(item), kOpening); // B gave back what its copy took

    for (qsizetype i = 0; i < order.size(); ++i) {
        devices.use(order.at(i) == QLatin1Char('A') ? TwoDevices::A : TwoDevices::B);
        const auto fired = std::make_shared<bool>(false);
        if (i == order.indexOf(QLatin1Char('B')) && fault != int(Fault::None)) {
            armDelete(devices, Fault(fault), entity, fired);
            syncTried();
            CrashPoints::setHandler(nullptr);
            devices.cloud().setAnswerDropped({});
            QVERIFY(*fired);
        }
        syncOffline();
    }
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});

    QCOMPARE(cloudIds(devices, entity), QStringList());
    QCOMPARE(cloudStock(devices, item), kOpening);
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        QCOMPARE(stockOf(item), kOpening);
        QCOMPARE(db().getAllInvoices().size(), 0);
        QCOMPARE(db().getAllBusinessInvoices().size(), 0);
    }
}

// A bill of 2 x 10 with 5 paid is on both counters. A makes it 5 x 10 and syncs; B, not yet
// pulled, takes 5 more. A's lines stay (B did not change them): 5 x 10 = 50, paid 10 (5 + 5),
// due 40 (50 - 10), and 5 taken from stock, on A, B and in the cloud.
void TstSyncCounters::stalePaymentKeepsTheOtherCountersLines()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString bill = *sellLines({{item, 2, 10}}).remoteId;
    pay(bill, 5);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    devices.use(TwoDevices::A);
    editLines(bill, {{item, 5, 10}}, QStringLiteral("Thank you"));
    syncOffline();
    devices.use(TwoDevices::B);
    pay(bill, 5);
    syncInTurns(devices, {TwoDevices::B, TwoDevices::A, TwoDevices::B});

    const QString expected = QStringLiteral("5x10 | total 50 | paid 10 due 40 Pending | Thank you");
    QCOMPARE(billText(*devices.cloudDocument(QStringLiteral("invoices/") + bill)), expected);
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        QCOMPARE(billText(localBillDocuments().first()), expected);
    }
    const QString broken = oneTruthBroken(devices, {item});
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
    QCOMPARE(cloudStock(devices, item), kOpening - 5);
}

// A tax invoice of 1,000 (100 x 10): A takes 300 and B 500 before either syncs. Both stay:
// paid 800 (300 + 500), balance 200 (1,000 - 800), on A, B and in the cloud.
void TstSyncCounters::taxInvoicePaymentsOnBothCountersAddUp()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString key = sellOnTaxInvoice(item, 100);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    devices.use(TwoDevices::A);
    payTaxInvoice(key, 300);
    devices.use(TwoDevices::B);
    payTaxInvoice(key, 500);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::A});

    const QVariantMap cloud = *devices.cloudDocument(QStringLiteral("business_invoices/") + key);
    QCOMPARE(cloud.value(QStringLiteral("paidAmount")).toString().toDouble(), 800.0);
    QCOMPARE(cloud.value(QStringLiteral("balanceAmount")).toString().toDouble(), 200.0);
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        const InvoiceTemplate t = *db().getBusinessInvoiceByRemoteId(key);
        QCOMPARE(t.paidAmount->toDouble(), 800.0);
        QCOMPARE(t.balanceAmount->toDouble(), 200.0);
        QCOMPARE(t.syncState, QStringLiteral("synced"));
        QCOMPARE(stockOf(item), kOpening - 100);
    }
}

void TstSyncCounters::resentFirstWriteKeepsTheOtherCountersWork_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<QString>("field"); // set on B; empty: B takes 30.10 instead
    QTest::addColumn<QString>("value");
    QTest::newRow("bill client renamed there") << kBills << "clientName" << "Ravi Kumar";
    QTest::newRow("bill notes set there") << kBills << "notes" << "Deliver Monday";
    QTest::newRow("bill paid there") << kBills << QString() << QString();
    QTest::newRow("tax invoice buyer renamed there") << kTaxInvoices << "customerName" << "Joshi & Sons";
    QTest::newRow("tax invoice paid there") << kTaxInvoices << QString() << QString();
}

// A's first write of a new bill (or tax invoice) of 100.00 goes in, A killed before it sees the
// answer. B pulls it
// and changes a field, or takes 30.10, and syncs; A, not knowing its write went in, sends it
// again and B syncs. B's work stays on A, B and in the cloud, as if A's first answer had come.
void TstSyncCounters::resentFirstWriteKeepsTheOtherCountersWork()
{
    QFETCH(QString, entity);
    QFETCH(QString, field);
    QFETCH(QString, value);
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const bool bill = entity == kBills;
    const QString key = bill ? *sellLines({{item, 2, 50}}).remoteId : sellOnTaxInvoice(item, 10);
    QVERIFY(syncKilledAfterWriting(devices, entity));

    devices.use(TwoDevices::B);
    syncOffline();
    if (!field.isEmpty())
        SyncRecords::editColumn(entity, key, field, value);
    else if (bill)
        pay(key, 30.10);
    else
        payTaxInvoice(key, 30.10);
    syncOffline();
    devices.use(TwoDevices::A);
    syncOffline();
    devices.use(TwoDevices::B);
    syncOffline();

    const QVariantMap cloud = *devices.cloudDocument(entity + QLatin1Char('/') + key);
    const QString paid = QStringLiteral("paidAmount");
    if (!field.isEmpty())
        QCOMPARE(cloud.value(field).toString(), value);
    else
        QCOMPARE(Paise::of(cloud.value(paid).toString().toDouble()), qint64(3010));
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        const QVariantMap row = *SyncRecords::rowOf(SyncRecords::kindOf(entity), key);
        QCOMPARE(row.value(QStringLiteral("syncState")).toString(), QStringLiteral("synced"));
        if (!field.isEmpty())
            QCOMPARE(row.value(field).toString(), value);
        else
            QCOMPARE(Paise::of(row.value(paid).toString().toDouble()), qint64(3010));
        QCOMPARE(stockOf(item), kOpening - (bill ? 2 : 10));
    }
}

// A bill written by another client without a paid amount (2 x 10 = 20) reaches B, which takes
// 12; B's push is killed after the cloud took it, and B syncs again: paid 12, due 8, once, on
// A, B and in the cloud.
void TstSyncCounters::paymentOnBillWithoutStoredPaidCountsOnce()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString bill = *sellLines({{item, 2, 10}}).remoteId;
    syncOffline();
    // The other client rewrites the document whole, leaving the paid amount out.
    QVariantMap doc = *devices.cloudDocument(QStringLiteral("invoices/") + bill);
    doc.remove(QStringLiteral("paidAmount"));
    doc.insert(QStringLiteral("lastUpdatedBy"), QStringLiteral("web_console"));
    setOnline(true);
    const QString path = QStringLiteral("users/") + devices.uid() + QStringLiteral("/invoices/") + bill;
    awaitTask(FirestoreClient::deleteDocument(path));
    awaitTask(FirestoreClient::mergeDocument(path, doc));
    setOnline(false);
    QVERIFY(!devices.cloudDocument(QStringLiteral("invoices/") + bill)->contains(QStringLiteral("paidAmount")));

    devices.use(TwoDevices::B);
    syncOffline();
    pay(bill, 12);
    QVERIFY(syncKilledAfterWriting(devices, kBills));
    syncInTurns(devices, {TwoDevices::B, TwoDevices::A, TwoDevices::B});

    const QString expected = QStringLiteral("2x10 | total 20 | paid 12 due 8 Pending | Thank you");
    QCOMPARE(billText(*devices.cloudDocument(QStringLiteral("invoices/") + bill)), expected);
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        QCOMPARE(billText(localBillDocuments().first()), expected);
    }
}

void TstSyncCounters::deletedCustomerTakesHerEntriesEverywhere_data()
{
    QTest::addColumn<bool>("renamedOnB");
    QTest::addColumn<double>("takenOnB");
    QTest::newRow("B takes 250 from her") << false << 250.0;
    QTest::newRow("B renames her and takes 60") << true << 60.0;
}

// A deletes Meena Kumari (and her khata) while B, apart, takes money from her (and renames
// her). After A, B, A neither counter nor the cloud keeps her or an entry of hers, and B is
// told the entry went.
void TstSyncCounters::deletedCustomerTakesHerEntriesEverywhere()
{
    QFETCH(bool, renamedOnB);
    QFETCH(double, takenOnB);
    TwoDevices devices;
    setOnline(false);
    QString customer;
    {
        CustomerProvider customers;
        customer = customers.addCustomer({.name = QStringLiteral("Meena Kumari"), .phone = QStringLiteral("9000000002"),
                                          .inKhata = true}).id;
    }
    const auto entry = [&customer](double amount, const QString &note) {
        TransactionEntry e;
        e.customerId = customer;
        e.customerName = QStringLiteral("Meena Kumari");
        e.date = QDateTime(QDate(2025, 3, 1), QTime(10, 0));
        e.amount = amount;
        e.type = QStringLiteral("credit");
        e.note = note;
        TransactionProvider entries;
        entries.add(e);
    };
    entry(1000, QStringLiteral("Rice on credit"));
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});

    devices.use(TwoDevices::A);
    {
        CustomerProvider customers;
        customers.deleteCustomer(customer);
    }
    devices.use(TwoDevices::B);
    if (renamedOnB) {
        CustomerProvider customers;
        Customer renamed = CustomerProvider::customersByIds({customer}).first();
        renamed.name = QStringLiteral("Meena K.");
        customers.updateCustomer(renamed);
    }
    entry(takenOnB, QStringLiteral("Paid in cash"));

    QSignalSpy notices(&SyncService::instance(), &SyncService::notices);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::A});
    QStringList told;
    for (const QList<QVariant> &n : notices)
        told += n.at(0).toStringList();
    const QString entryWent =
        QStringLiteral("Khata entry of %1 for Meena Kumari removed: the customer was deleted").arg(Money::screen(takenOnB));
    QVERIFY2(told.contains(entryWent), qPrintable(told.join(QLatin1Char('\n'))));
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        QVERIFY(!db().getCustomer(customer));
        QCOMPARE(db().getTransactions().size(), 0);
    }
    QCOMPARE(cloudIds(devices, QStringLiteral("transactions")), QStringList());
    QCOMPARE(cloudIds(devices, QStringLiteral("customers")), QStringList());
}

// B pays 100 on a tax invoice while A deletes it. After A, B, A the tax invoice and its
// bill-history copy are gone from A, B and the cloud, and stay gone through later syncs.
void TstSyncCounters::deletedTaxInvoiceLeavesWithItsHistoryCopy()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString key = sellOnTaxInvoice(item, 30);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    QVERIFY(db().getInvoiceByRemoteId(key)); // the history copy came down with it

    devices.use(TwoDevices::A);
    deleteOnThisDevice(kTaxInvoices, key);
    devices.use(TwoDevices::B);
    payTaxInvoice(key, 100);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::A, TwoDevices::B});

    expectRecordGone(devices, kTaxInvoices, item);
}

// A makes bill 001's 5 tumblers 4 and syncs; B, not yet pulled, makes them 6 and syncs: B's
// lines are kept (the later edit) on A, B and in the cloud. A is told once, naming the bill and
// its change; B, whose change stayed, is told nothing of it.
void TstSyncCounters::replacedEditIsToldOnce()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString bill = *sellLines({{item, 5, 10}}).remoteId;
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    devices.use(TwoDevices::A);
    editLines(bill, {{item, 4, 10}}, QStringLiteral("Thank you"));
    syncOffline();
    devices.use(TwoDevices::B);
    editLines(bill, {{item, 6, 10}}, QStringLiteral("Thank you"));

    QStringList told[2];
    for (TwoDevices::Device d : {TwoDevices::B, TwoDevices::A, TwoDevices::B, TwoDevices::A}) {
        devices.use(d);
        QSignalSpy notices(&SyncService::instance(), &SyncService::notices);
        syncOffline();
        for (const QList<QVariant> &n : notices)
            told[d] += n.at(0).toStringList().filter(QStringLiteral("also changed"));
    }
    QCOMPARE(told[TwoDevices::A],
             QStringList{QStringLiteral("Bill 001 was also changed on another counter; that version was kept: your change "
                                        "Steel Tumbler 250 ml 5 -> 4 was not")});
    QCOMPARE(told[TwoDevices::B], QStringList());
    QCOMPARE(billText(*devices.cloudDocument(QStringLiteral("invoices/") + bill)),
             QStringLiteral("6x10 | total 60 | paid 0 due 60 Pending | Thank you"));
    const QString broken = oneTruthBroken(devices, {item});
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
}

// B makes its bill of 2 take 4; the push is killed after the cloud took it. A pulls the 4 and
// deletes the bill, giving back 4. B's next push finds the bill gone, its own write of 4 among
// what the delete counted: the stock is back at 1,000,000 on A, B and in the cloud.
void TstSyncCounters::unseenEditDeletedElsewhereSettlesOnce()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString bill = *sellLines({{item, 2, 10}}).remoteId;
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    editLines(bill, {{item, 4, 10}}, QStringLiteral("Changed on B"));
    QVERIFY(syncKilledAfterWriting(devices, kBills));

    devices.use(TwoDevices::A);
    syncOffline();
    QCOMPARE(stockOf(item), kOpening - 4);
    deleteOnThisDevice(kBills, bill);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::A, TwoDevices::B});

    QCOMPARE(cloudIds(devices, kBills), QStringList());
    QCOMPARE(cloudStock(devices, item), kOpening);
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        QCOMPARE(db().getAllInvoices().size(), 0);
        QCOMPARE(stockOf(item), kOpening);
    }
}

void TstSyncCounters::deletedRecordNeverReturns_data()
{
    QTest::addColumn<QString>("entity");
    QTest::newRow("bill") << kBills;
    QTest::newRow("tax invoice") << kTaxInvoices;
}

// B sells 3; its push is killed after the cloud took the record, before B saw the answer. A
// pulls the record and deletes it. B's next push never writes it back: it is gone from A, B and
// the cloud (with a tax invoice's history copy), and the stock is back at 1,000,000 on all three.
void TstSyncCounters::deletedRecordNeverReturns()
{
    QFETCH(QString, entity);
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    const QString key = entity == kBills ? *sellLines({{item, 3, 10}}).remoteId : sellOnTaxInvoice(item, 3);
    QVERIFY(syncKilledAfterWriting(devices, entity));

    devices.use(TwoDevices::A);
    syncOffline();
    deleteOnThisDevice(entity, key);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::A, TwoDevices::B});

    expectRecordGone(devices, entity, item);
}

TAMRIVO_TEST_GUILESS_MAIN(TstSyncCounters)
} // namespace tst_sync_counters
#include "tst_sync_counters.moc"
