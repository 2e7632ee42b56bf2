#include "await_task.h"
#include "services/sync/sync_notices.h"
#include "wait_for_task.h"
#include "invoice_fixtures.h"
#include "gst_bill_fixture.h"
#include "cloud/firestore_client.h"
#include "cloud/storage_client.h"
#include "models/estimate.h"
#include "models/customer_row.h"
#include "models/item_row.h"
#include "models/invoice_template.h"
#include "models/shop_profile.h"
#include "models/transaction_entry.h"
#include "cloud/cloud_config.h"
#include "platform/app_paths.h"
#include "platform/internet_probe.h"
#include "platform/connectivity.h"
#include "platform/preferences.h"
#include "platform/uuid.h"
#include "providers/business_invoice_provider.h"
#include "providers/customer_provider.h"
#include "providers/estimate_provider.h"
#include "providers/invoice_provider.h"
#include "providers/record_save.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "services/storage/account_storage.h"
#include "services/billing/business_invoice_math.h"
#include "services/storage/database_helper.h"
#include "services/sync/number_clashes.h"
#include "services/sync/collections/business_invoices.h"
#include "services/sync/collections/estimates.h"
#include "services/sync/sync_copies.h"
#include "platform/crash_points.h"
#include "providers/transaction_provider.h"
#include "services/sync/sync_service.h"
#include "utils/device_utils.h"
#include "utils/format.h"
#include "sync_records.h"
#include "two_counters.h"
#include "two_devices.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSignalSpy>
#include <QSqlRecord>
#include <QtTest>
#include <numeric>

namespace tst_sync_same_records {
using namespace TwoCounters;
using namespace SyncRecords;



class TstSyncSameRecords : public QObject {
    Q_OBJECT
private slots:
    // Two counters, offline in between their syncs: nothing lost on either or in the cloud.
    void salesOnBothDevicesAddUp();
    void pulledBillSettlesStockWhereItIsChanged();
    void paymentAndCorrectionBothStay();
    void deleteThenLaterEditEndsDeleted();
    void untrackedItemStaysUntracked();

    // Both counters edit the same records between syncs: one truth on both and in the cloud.
    void stockChangeReachesTheCloudOnce_data();
    void stockChangeReachesTheCloudOnce();
    void sameBillEditedOnBothDevices_data();
    void sameBillEditedOnBothDevices();
    void taxInvoiceAndEstimateMergeWhole_data();
    void taxInvoiceAndEstimateMergeWhole();
    void partPaymentsOnBothCountersAddUp();
    void paymentMergedWhileTheBillIsEditedStays();
    void pullKeepsStockWithTheBills();
    void randomEditsAndFaultsKeepOneTruth();

    // A long pull lets the user work between its slices.
    void saveBetweenPullSlicesKeepsBoth();
};

// Stock 10 on both; A sells 2 and B sells 3 while apart: 5 everywhere.
void TstSyncSameRecords::salesOnBothDevicesAddUp()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Notebook"), 10);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    QCOMPARE(stockOf(item), 10.0);

    devices.use(TwoDevices::A);
    sell(item, 2);
    QCOMPARE(stockOf(item), 8.0);
    devices.use(TwoDevices::B);
    sell(item, 3);
    QCOMPARE(stockOf(item), 7.0);

    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::A});
    QCOMPARE(stockOf(item), 5.0);
    QCOMPARE(cloudStock(devices, item), 5.0);
    devices.use(TwoDevices::B);
    QCOMPARE(stockOf(item), 5.0);
    QCOMPARE(db().rawQuery(QStringLiteral("SELECT id FROM invoices")).size(), 2);
}

// A's bill of 2 comes to B with its catalogue link: B's edit to 5 takes 3 more on B, A's
// later delete gives all 5 back on A; both devices and the cloud agree at every step.
void TstSyncSameRecords::pulledBillSettlesStockWhereItIsChanged()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Notebook"), 10);
    const QString bill = *sell(item, 2).remoteId;
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    QCOMPARE(stockOf(item), 8.0);
    QCOMPARE(billOnThisDevice(bill).items.value(0).itemId, std::optional<QString>(item));

    Invoice edited = billOnThisDevice(bill);
    edited.items[0].quantity = 5;
    resave(edited);
    QCOMPARE(stockOf(item), 5.0);
    syncInTurns(devices, {TwoDevices::B, TwoDevices::A});
    QCOMPARE(stockOf(item), 5.0);
    QCOMPARE(billOnThisDevice(bill).items.value(0).quantity, 5.0);
    QCOMPARE(billOnThisDevice(bill).items.value(0).itemId, std::optional<QString>(item));

    InvoiceProvider invoices;
    ItemProvider items;
    invoices.deleteInvoice(*billOnThisDevice(bill).id, &items);
    QCOMPARE(stockOf(item), 10.0);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    QCOMPARE(stockOf(item), 10.0);
    QVERIFY(!db().getInvoiceByRemoteId(bill));
    QCOMPARE(cloudStock(devices, item), 10.0);
}

// A records the full payment while B corrects the phone number of the same bill.
void TstSyncSameRecords::paymentAndCorrectionBothStay()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Notebook"), 10);
    const QString bill = *sell(item, 2).remoteId; // 100, pending
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});

    devices.use(TwoDevices::A);
    Invoice paid = billOnThisDevice(bill);
    paid.status = QStringLiteral("Paid");
    paid.paidAmount = 100;
    paid.dueAmount = 0;
    paid.paymentMode = QStringLiteral("Cash");
    resave(paid);
    devices.use(TwoDevices::B);
    Invoice corrected = billOnThisDevice(bill);
    corrected.clientPhone = QStringLiteral("9811122233");
    resave(corrected);

    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::A});
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        const Invoice onDevice = billOnThisDevice(bill);
        QCOMPARE(onDevice.status, QStringLiteral("Paid"));
        QCOMPARE(onDevice.paidAmount, std::optional<double>(100));
        QCOMPARE(onDevice.dueAmount, std::optional<double>(0));
        QCOMPARE(onDevice.paymentMode, std::optional<QString>(QStringLiteral("Cash")));
        QCOMPARE(onDevice.clientPhone, QStringLiteral("9811122233"));
        QCOMPARE(onDevice.syncState, QStringLiteral("synced"));
        QCOMPARE(stockOf(item), 8.0); // neither change moved stock
    }
    const QVariantMap cloud = *devices.cloudDocument(QStringLiteral("invoices/") + bill);
    QCOMPARE(cloud.value(QStringLiteral("status")).toString(), QStringLiteral("Paid"));
    QCOMPARE(cloud.value(QStringLiteral("paidAmount")).toDouble(), 100.0);
    QCOMPARE(cloud.value(QStringLiteral("clientPhone")).toString(), QStringLiteral("9811122233"));
}

// A deletes a bill of 2 (stock back to 10); B, not yet knowing, edits it to 5 afterwards. The
// delete holds on both devices, B is told its change was not kept, and the stock matches the
// bills that remain: none.
void TstSyncSameRecords::deleteThenLaterEditEndsDeleted()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Notebook"), 10);
    const QString bill = *sell(item, 2).remoteId;
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});

    devices.use(TwoDevices::A);
    {
        InvoiceProvider invoices;
        ItemProvider items;
        invoices.deleteInvoice(*billOnThisDevice(bill).id, &items);
    }
    QCOMPARE(stockOf(item), 10.0);
    devices.use(TwoDevices::B);
    Invoice edited = billOnThisDevice(bill);
    edited.items[0].quantity = 5;
    resave(edited);
    QCOMPARE(stockOf(item), 5.0);

    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    // B is told which record lost its change.
    QCOMPARE(SyncService::instance().syncNotices().changeNotices(),
             QStringList{QStringLiteral("Bill 001 was deleted on another counter; your change of line 1 (2 -> 5) went with it")});
    syncInTurns(devices, {TwoDevices::A});
    QVERIFY(!db().getInvoiceByRemoteId(bill));
    QCOMPARE(stockOf(item), 10.0);
    QVERIFY(!devices.cloudDocument(QStringLiteral("invoices/") + bill));
    QCOMPARE(cloudStock(devices, item), 10.0);
    devices.use(TwoDevices::B);
    QVERIFY(!db().getInvoiceByRemoteId(bill));
    QCOMPARE(stockOf(item), 10.0);
}

// A fee with no stock stays untracked on the other device: a sale there moves nothing.
void TstSyncSameRecords::untrackedItemStaysUntracked()
{
    TwoDevices devices;
    setOnline(false);
    const QString fee = newStockedItem(QStringLiteral("Admission fee"), 0, false);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    QCOMPARE(db().getItem(fee)->value(QStringLiteral("trackStock")).toInt(), 0);
    QCOMPARE(devices.cloudDocument(QStringLiteral("items/") + fee)->value(QStringLiteral("trackStock")), QVariant(false));
    sell(fee, 1);
    QCOMPARE(stockOf(fee), 0.0);
    syncInTurns(devices, {TwoDevices::B, TwoDevices::A});
    QCOMPARE(db().getItem(fee)->value(QStringLiteral("trackStock")).toInt(), 0);
    QCOMPARE(stockOf(fee), 0.0);
}



void TstSyncSameRecords::stockChangeReachesTheCloudOnce_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("entity");
    QTest::newRow("killed after the cloud took the stock") << int(WriteFault::Killed) << kItems;
    QTest::newRow("answer to the stock lost") << int(WriteFault::AnswerLost) << kItems;
    QTest::newRow("killed after the cloud took the bill") << int(WriteFault::Killed) << kBills;
    QTest::newRow("answer to the bill lost") << int(WriteFault::AnswerLost) << kBills;
}

// A sells 7 of 1,000,000; its push is cut between the cloud taking a write and A noting it.
// The syncs after it count the sale once: 999,993 on A, on B and in the cloud.
void TstSyncSameRecords::stockChangeReachesTheCloudOnce()
{
    QFETCH(int, fault);
    QFETCH(QString, entity);
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});

    devices.use(TwoDevices::A);
    sellLines({{item, 7, 120}});
    QCOMPARE(stockOf(item), kOpening - 7);
    const auto armed = std::make_shared<WriteFault>(WriteFault{WriteFault::Kind(fault), entity});
    arm(devices, armed);
    setOnline(true);
    awaitTask(SyncService::instance().syncNow());
    setOnline(false);
    disarm(devices);
    QVERIFY(armed->fired);

    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::A});
    QCOMPARE(cloudStock(devices, item), kOpening - 7); // 1,000,000 - 7
    const QString broken = oneTruthBroken(devices, {item});
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
    QCOMPARE(stockOf(item), kOpening - 7);
}

void TstSyncSameRecords::sameBillEditedOnBothDevices_data()
{
    QTest::addColumn<bool>("replaceLines");
    // A bill of 2; A makes it 5 and B 4 while apart.
    QTest::newRow("quantities on both") << false;
    // 2 x 10 + 3 x 10 (total 50): A leaves one line 1 x 10 (total 10) with a note, B swaps the lines.
    QTest::newRow("lines replaced and swapped") << true;
}

// Both counters edit the same bill while apart, then sync A, B, A: the bill is one device's
// version as a whole, its figures match its lines, and stock = 1,000,000 - what the bills take,
// on A, on B and in the cloud.
void TstSyncSameRecords::sameBillEditedOnBothDevices()
{
    QFETCH(bool, replaceLines);
    TwoDevices devices;
    setOnline(false);
    const QString tumbler = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString plate = newStockedItem(QStringLiteral("Brass Plate 10 inch"), kOpening);
    const QString bill = replaceLines ? *sellLines({{tumbler, 2, 10}, {plate, 3, 10}}).remoteId
                                      : *sellLines({{tumbler, 2, 50}}).remoteId;
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});

    devices.use(TwoDevices::A);
    if (replaceLines)
        editLines(bill, {{tumbler, 1, 10}}, QStringLiteral("Only one tumbler taken"));
    else
        editLines(bill, {{tumbler, 5, 50}}, QStringLiteral("Thank you"));
    const QString versionA = billText(localBillDocuments().first());
    devices.use(TwoDevices::B);
    if (replaceLines)
        editLines(bill, {{plate, 3, 10}, {tumbler, 2, 10}}, QStringLiteral("Thank you"));
    else
        editLines(bill, {{tumbler, 4, 50}}, QStringLiteral("Thank you"));
    const QString versionB = billText(localBillDocuments().first());

    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::A});
    const QString broken = oneTruthBroken(devices, {tumbler, plate});
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
    const QString merged = billText(*devices.cloudDocument(QStringLiteral("invoices/") + bill));
    QVERIFY2(merged == versionA || merged == versionB, qPrintable(merged));
}

void TstSyncSameRecords::taxInvoiceAndEstimateMergeWhole_data()
{
    QTest::addColumn<QString>("entity");
    QTest::newRow("tax invoice") << kTaxInvoices;
    QTest::newRow("estimate") << kEstimates;
}

// Lines 2 x 10 + 3 x 10 (total 50): A leaves one line 1 x 10 (total 10) with new terms or notes,
// B swaps the two lines. After A, B, A the record is one device's version whole, on both
// devices and in the cloud: lines, total and notes together.
void TstSyncSameRecords::taxInvoiceAndEstimateMergeWhole()
{
    QFETCH(QString, entity);
    const bool taxInvoice = entity == QLatin1String("business_invoices");
    TwoDevices devices;
    setOnline(false);
    const QString key = addRecord(entity, QStringLiteral("Sunita Deshpande"), "LOGO");
    struct L {
        const char *name;
        int quantity;
    };
    // Stores the lines (10 each) with their total and the note, unpushed.
    const auto store = [&](const QList<L> &lines, const QString &note) {
        if (taxInvoice) {
            InvoiceTemplate r = *db().getBusinessInvoiceByRemoteId(key);
            r.items.clear();
            for (const L &l : lines) {
                invoice_template::InvoiceItem line;
                line.sno = QString::number(r.items.size() + 1);
                line.description = QString::fromLatin1(l.name);
                line.quantity = QString::number(l.quantity);
                line.rate = QStringLiteral("10");
                line.total = QString::number(l.quantity * 10);
                r.items.append(line);
            }
            r.grandTotal = r.totalAmount = QString::number(std::accumulate(lines.begin(), lines.end(), 0,
                                                                           [](int t, const L &l) { return t + l.quantity * 10; }));
            r.terms = note;
            r.syncState = QStringLiteral("updated");
            db().updateBusinessInvoice(r);
        } else {
            Estimate r = *db().getEstimateByRemoteId(key);
            r.items.clear();
            double sum = 0;
            for (const L &l : lines) {
                EstimateItem line;
                line.description = QString::fromLatin1(l.name);
                line.quantity = l.quantity;
                line.unitPrice = 10;
                line.total = l.quantity * 10;
                r.items.append(line);
                sum += line.total;
            }
            r.subtotal = r.total = sum;
            r.notes = note;
            r.syncState = QStringLiteral("updated");
            db().updateEstimate(r);
        }
        SyncService::instance().markDirty(entity);
    };
    // "2x10 3x10 = 50 / Thank you": the lines, total and note as the cloud holds them.
    const auto shape = [&](const QVariantMap &doc) {
        QStringList lines;
        for (const QVariant &v : doc.value(QStringLiteral("items")).toList()) {
            const QVariantMap l = v.toMap();
            lines << l.value(QStringLiteral("description")).toString() + QLatin1Char('x')
                         + l.value(QStringLiteral("quantity")).toString();
        }
        const QString total = doc.value(taxInvoice ? QStringLiteral("grandTotal") : QStringLiteral("total")).toString();
        const QString note = doc.value(taxInvoice ? QStringLiteral("terms") : QStringLiteral("notes")).toString();
        return lines.join(QLatin1Char(' ')) + QStringLiteral(" = ") + total + QStringLiteral(" / ") + note;
    };
    store({{"Cement", 2}, {"Sand", 3}}, QStringLiteral("Thank you"));
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    devices.use(TwoDevices::A);
    store({{"Cement", 1}}, QStringLiteral("Only the cement"));
    devices.use(TwoDevices::B);
    store({{"Sand", 3}, {"Cement", 2}}, QStringLiteral("Thank you"));

    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::A});
    const QString inCloud = shape(*devices.cloudDocument(entity + QLatin1Char('/') + key));
    QVERIFY2(inCloud == QStringLiteral("Cementx1 = 10 / Only the cement")
                 || inCloud == QStringLiteral("Sandx3 Cementx2 = 50 / Thank you"),
             qPrintable(inCloud));
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        const QVariantMap doc = taxInvoice ? RecordCodec<InvoiceTemplate>::toDocument(*db().getBusinessInvoiceByRemoteId(key))
                                           : RecordCodec<Estimate>::toDocument(*db().getEstimateByRemoteId(key));
        QCOMPARE(shape(doc), inCloud);
    }
}

namespace {
// A bill of 2 x 50 synced to both counters, then paid 30 on A and 50 on B while apart.
std::pair<QString, QString> billPaidOnBothCounters(TwoDevices &devices)
{
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString bill = *sellLines({{item, 2, 50}}).remoteId;
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    devices.use(TwoDevices::A);
    pay(bill, 30);
    devices.use(TwoDevices::B);
    pay(bill, 50);
    return {item, bill};
}
} // namespace

// A bill of 100: A records 30 received, B 50, while apart. Both payments stay: paid 80
// (30 + 50), due 20 (100 - 80), on both devices and in the cloud.
void TstSyncSameRecords::partPaymentsOnBothCountersAddUp()
{
    TwoDevices devices;
    const auto [paidItem, paidBill] = billPaidOnBothCounters(devices);
    const QString item = paidItem, bill = paidBill;

    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::A});
    const QString expected = QStringLiteral("2x50 | total 100 | paid 80 due 20 Pending | Thank you");
    QCOMPARE(billText(*devices.cloudDocument(QStringLiteral("invoices/") + bill)), expected);
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        QCOMPARE(billText(localBillDocuments().first()), expected);
        QCOMPARE(billOnThisDevice(bill).syncState, QStringLiteral("synced"));
    }
    const QString broken = oneTruthBroken(devices, {item});
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
}

// A records 30 received while B records 50 and syncs; A's push merges B's payment in (80), and
// while that write is out A edits the bill's phone. The edit goes up next, and both payments
// stay: paid 80, due 20 (100 - 30 - 50), on both devices and in the cloud.
void TstSyncSameRecords::paymentMergedWhileTheBillIsEditedStays()
{
    TwoDevices devices;
    const auto [paidItem, paidBill] = billPaidOnBothCounters(devices);
    const QString item = paidItem, bill = paidBill;
    syncOffline();

    devices.use(TwoDevices::A);
    setOnline(true);
    // The merged write (the second write of the bill) is held until A has edited the bill.
    int billWrites = 0;
    devices.cloud().setHold([&billWrites, bill](const DevRequest &r) {
        return r.path.endsWith(QLatin1String(":batchWrite")) && r.body.contains(bill.toUtf8()) && ++billWrites == 2;
    });
    QCoro::Task<SyncOutcome> sync = SyncService::instance().syncNow();
    QTRY_COMPARE_WITH_TIMEOUT(devices.cloud().heldCount(), 1, 30000);
    Invoice edited = billOnThisDevice(bill);
    edited.clientPhone = QStringLiteral("9811122233");
    resave(edited);
    devices.cloud().setHold(nullptr);
    devices.cloud().releaseHeld();
    QCOMPARE(waitForTask(sync), SyncOutcome::Completed);
    setOnline(false);

    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    const QString expected = QStringLiteral("2x50 | total 100 | paid 80 due 20 Pending | Thank you");
    QCOMPARE(billText(*devices.cloudDocument(QStringLiteral("invoices/") + bill)), expected);
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        QCOMPARE(billText(localBillDocuments().first()), expected);
        QCOMPARE(billOnThisDevice(bill).clientPhone, QStringLiteral("9811122233"));
    }
    const QString broken = oneTruthBroken(devices, {item});
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
}

// A holds an unpushed sale of 7 when it pulls B's sale of 3: its stock shows both at once
// (1,000,000 - 10), as its bills do, and the push after it sends only A's 7.
void TstSyncSameRecords::pullKeepsStockWithTheBills()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    devices.use(TwoDevices::A);
    sellLines({{item, 7, 120}}, QStringLiteral("A-1"));
    devices.use(TwoDevices::B);
    sellLines({{item, 3, 120}}, QStringLiteral("B-1"));
    syncOffline();

    devices.use(TwoDevices::A);
    setOnline(true);
    awaitTask(SyncService::instance().fetchAllNow());
    setOnline(false);
    QCOMPARE(db().getAllInvoices().size(), 2);
    QCOMPARE(stockOf(item), kOpening - 10); // 1,000,000 - 7 - 3

    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    const QString broken = oneTruthBroken(devices, {item});
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
    QCOMPARE(cloudStock(devices, item), kOpening - 10);
}

// Trials of both counters editing the same two bills and paying on them between syncs, with
// syncs killed after the cloud took a write or losing its answer. Once both have synced
// without faults, each trial ends with one truth and every payment kept. TAMRIVO_SYNC_TRIALS
// sets the number of trials and TAMRIVO_SYNC_SEED repeats a failed run.
void TstSyncSameRecords::randomEditsAndFaultsKeepOneTruth()
{
    const int trials = qEnvironmentVariableIsSet("TAMRIVO_SYNC_TRIALS") ? qEnvironmentVariableIntValue("TAMRIVO_SYNC_TRIALS") : 40;
    const quint32 seed = qEnvironmentVariableIsSet("TAMRIVO_SYNC_SEED") ? quint32(qEnvironmentVariableIntValue("TAMRIVO_SYNC_SEED"))
                                                                        : QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    for (int trial = 0; trial < trials; ++trial) {
        TwoDevices devices;
        setOnline(false);
        const QString tumbler = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
        const QString plate = newStockedItem(QStringLiteral("Brass Plate 10 inch"), kOpening);
        const QStringList bills{*sellLines({{tumbler, 2, 50}, {plate, 1, 80}}, QStringLiteral("001")).remoteId,
                                *sellLines({{plate, 4, 80}}, QStringLiteral("002")).remoteId};
        syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
        QMap<QString, double> paid;
        QStringList steps;
        for (int step = 0; step < 12; ++step) {
            const TwoDevices::Device d = random.bounded(2) ? TwoDevices::B : TwoDevices::A;
            devices.use(d);
            const QString bill = bills.at(random.bounded(2));
            const QString who = d == TwoDevices::A ? QStringLiteral("A") : QStringLiteral("B");
            switch (random.bounded(4)) {
            case 0: {
                const double q1 = 1 + random.bounded(9);
                const double q2 = random.bounded(4);
                QList<Line> lines{{tumbler, q1, 50}};
                if (q2 > 0)
                    lines.append({plate, q2, 80});
                editLines(bill, lines, who + QStringLiteral(" edit %1").arg(step));
                steps << QStringLiteral("%1 edits %2 to %3+%4").arg(who, bill.left(4)).arg(q1).arg(q2);
                break;
            }
            case 1:
                pay(bill, 10);
                paid[bill] += 10;
                steps << QStringLiteral("%1 pays 10 on %2").arg(who, bill.left(4));
                break;
            default: {
                const auto fault = std::make_shared<WriteFault>();
                const int f = random.bounded(4);
                if (f > 0) {
                    fault->kind = f == 1 ? WriteFault::AnswerLost : WriteFault::Killed;
                    fault->entity = random.bounded(2) ? kItems : kBills;
                }
                arm(devices, fault);
                setOnline(true);
                awaitTask(SyncService::instance().syncNow());
                setOnline(false);
                disarm(devices);
                steps << QStringLiteral("%1 syncs (fault %2 %3%4)").arg(who).arg(f).arg(fault->entity,
                                                                                  fault->fired ? QStringLiteral(" fired") : QString());
                break;
            }
            }
        }
        syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::A, TwoDevices::B});
        QString broken = oneTruthBroken(devices, {tumbler, plate});
        for (const QString &bill : bills) {
            // Every payment made on either counter is kept (each pays 10 at a time).
            const double inCloud = devices.cloudDocument(QStringLiteral("invoices/") + bill)->value(QStringLiteral("paidAmount")).toDouble();
            if (broken.isEmpty() && inCloud != paid.value(bill))
                broken = QStringLiteral("paid %1 in the cloud, %2 recorded").arg(inCloud).arg(paid.value(bill));
        }
        QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("seed %1, trial %2: %3\n%4")
                                                  .arg(seed).arg(trial).arg(broken, steps.join(QLatin1Char('\n')))));
    }
}
// B holds the grocery GST bill (ten lines at 5, 12 and 18 %, 5 % off, 16,390.55 with 5,000
// paid) and an older bill. A takes 1,000 more on the first, 100 on the older one, and makes 30
// later bills; B pulls them five at a time and, between two slices, before those two bills'
// own slice, its user makes the GST bill 3 bags of rice, saves a new bill and deletes the older
// one. Both sides stay: B's pull brings the 30 bills around the user's work, the deleted bill
// does not come back, and the next syncs leave B's lines with both payments on both counters
// and in the cloud.
void TstSyncSameRecords::saveBetweenPullSlicesKeepsBoth()
{
    TwoDevices devices;
    setOnline(false);
    const ShopProfile shop = GstBillFixture::fullShop(devices.root(TwoDevices::A));
    InvoiceTotals::Terms terms;
    terms.discountType = QStringLiteral("percentage");
    terms.discountValue = QStringLiteral("5");
    const Invoice grocery = [&] {
        InvoiceProvider invoices;
        ItemProvider items;
        return invoices.saveBill(GstBillFixture::groceryBill(shop, GstBillFixture::sameState()), &items);
    }();
    const QString bill = *grocery.remoteId;
    const QString older = [&] {
        Invoice earlier = InvoiceFixtures::invoice(QStringLiteral("GST/24-25/0101"), 2);
        earlier.id.reset();
        earlier.remoteId.reset();
        earlier.date = QDateTime(QDate(2025, 3, 1), QTime(11, 0));
        InvoiceProvider invoices;
        ItemProvider items;
        return *invoices.saveBill(earlier, &items).remoteId;
    }();
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});

    devices.use(TwoDevices::A);
    pay(bill, 1000);
    pay(older, 100);
    for (int n = 1; n <= 30; ++n) {
        Invoice later = InvoiceFixtures::invoice(QStringLiteral("GST/24-25/%1").arg(117 + n), 2);
        later.id.reset();
        later.remoteId.reset();
        later.date = QDateTime(QDate(2025, 3, 6), QTime(9, 0)).addSecs(qint64(n) * 3600);
        InvoiceProvider invoices;
        ItemProvider items;
        invoices.saveBill(later, &items);
    }
    syncOffline();

    devices.use(TwoDevices::B);
    setOnline(true);
    PullPipeline::setSliceRecords(5);
    // Rows: Basmati 3 x 1,850.00 = 5,550.00, the nine others as they were: 17,738.43. 5 % off,
    // 886.9215 -> 886.92, shared as before (rice 277.50): taxable at 5 % 11,055.08 (9,297.58 +
    // 1,850.00 - 92.50), 12 % 3,528.30, 18 % 2,268.13. Halves: 276.377 -> 276.38, 211.70, 204.13;
    // tax 2 x 692.21 = 1,384.42. Total 16,851.51 + 1,384.42 = 18,235.93, 5,000 paid here.
    QList<InvoiceTotals::RowTexts> rows = GstBillFixture::groceryRows();
    rows[0].quantity = QStringLiteral("3");
    Invoice edited = GstBillFixture::formBill(rows, terms, shop, GstBillFixture::sameState(), 5000);
    const Invoice held = billOnThisDevice(bill);
    edited.id = held.id;
    edited.remoteId = held.remoteId;
    QCOMPARE(edited.total, 18235.93);
    int pulledBeforeTheSave = -1;
    double paidBeforeTheSave = -1;
    QString newBill;
    QTimer user;
    user.setInterval(0);
    QObject::connect(&user, &QTimer::timeout, [&] {
        // The bills B holds besides the two it had.
        const int pulled =
            db().rawQuery(QStringLiteral("SELECT COUNT(*) AS n FROM invoices")).first().value(QStringLiteral("n")).toInt() - 2;
        if (pulled == 0)
            return;
        user.stop();
        pulledBeforeTheSave = pulled;
        paidBeforeTheSave = billOnThisDevice(bill).paidAmount.value_or(-1);
        InvoiceProvider invoices;
        ItemProvider items;
        invoices.saveBill(edited, &items);
        Invoice fresh = InvoiceFixtures::invoice(QStringLiteral("B-001"), 2);
        fresh.id.reset();
        fresh.remoteId.reset();
        newBill = *invoices.saveBill(fresh, &items).remoteId;
        invoices.deleteInvoice(*billOnThisDevice(older).id, &items);
    });
    user.start();
    syncNow();
    QVERIFY2(pulledBeforeTheSave > 0 && pulledBeforeTheSave < 30, qPrintable(QString::number(pulledBeforeTheSave)));
    QCOMPARE(paidBeforeTheSave, 5000.0);

    // B: the 30 bills, the new one and its own edit waiting to go up; the one it deleted stays gone.
    QCOMPARE(db().rawQuery(QStringLiteral("SELECT COUNT(*) AS n FROM invoices")).first().value(QStringLiteral("n")).toInt(), 32);
    QCOMPARE(db().getInvoiceByRemoteId(older), std::nullopt);
    const Invoice kept = billOnThisDevice(bill);
    QCOMPARE(kept.items.first().quantity, 3.0);
    QCOMPARE(kept.total, 18235.93);
    QVERIFY(kept.syncState != QLatin1String("synced"));
    QVERIFY(db().getInvoiceByRemoteId(newBill));

    syncOffline();
    devices.use(TwoDevices::A);
    syncOffline();
    // 6,000 paid on both counters together: 18,235.93 - 6,000.00 = 12,235.93 due.
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        const Invoice merged = billOnThisDevice(bill);
        QCOMPARE(merged.items.first().quantity, 3.0);
        QCOMPARE(merged.items.size(), 10);
        QCOMPARE(merged.total, 18235.93);
        QCOMPARE(merged.paidAmount.value_or(0), 6000.0);
        QCOMPARE(merged.dueAmount.value_or(0), 12235.93);
        QCOMPARE(merged.status, QStringLiteral("Pending"));
        QVERIFY(db().getInvoiceByRemoteId(newBill));
        QCOMPARE(db().getInvoiceByRemoteId(older), std::nullopt);
        QCOMPARE(db().rawQuery(QStringLiteral("SELECT COUNT(*) AS n FROM invoices")).first().value(QStringLiteral("n")).toInt(), 32);
    }
    QCOMPARE(devices.cloudDocument(QStringLiteral("invoices/") + older), std::nullopt);
    const QVariantMap cloud = *devices.cloudDocument(QStringLiteral("invoices/") + bill);
    QCOMPARE(cloud.value(QStringLiteral("total")).toDouble(), 18235.93);
    QCOMPARE(cloud.value(QStringLiteral("dueAmount")).toDouble(), 12235.93);
}

TAMRIVO_TEST_GUILESS_MAIN(TstSyncSameRecords)
} // namespace tst_sync_same_records
#include "tst_sync_same_records.moc"
