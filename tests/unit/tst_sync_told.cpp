#include "cloud/firestore_client.h"
#include "platform/app_error.h"
#include "platform/crash_points.h"
#include "services/billing/paise.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "await_task.h"
#include "sync_records.h"
#include "sync_test_names.h"
#include "test_main.h"
#include "two_counters.h"
#include "two_devices.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

// Two counters change the same record while apart: what ends in the cloud and on both counters,
// to the paisa, and what each counter's user is told of the other's change.
namespace tst_sync_told {
using namespace SyncTestNames;
using namespace TwoCounters;
using namespace SyncRecords;

namespace {

// Paid set on the bill as its edit form saves it (due and status follow).
void setPaid(const QString &remoteId, double paid)
{
    Invoice bill = billOnThisDevice(remoteId);
    bill.paidAmount = paid;
    bill.dueAmount = std::max(bill.total - paid, 0.0);
    bill.status = *bill.dueAmount > 0 ? QStringLiteral("Pending") : QStringLiteral("Paid");
    resave(bill);
}

// A figure to the last bit: QCOMPARE of doubles would let float noise pass.
QString bits(double v) { return QString::number(v, 'g', 17); }
QString bits(const QVariant &v) { return bits(v.toDouble()); }

// The lines of a bill, an estimate or a tax invoice on this device, as maps; nothing when the
// record is not here.
std::optional<QVariantList> linesOf(const QString &entity, const QString &remoteId)
{
    QVariantList out;
    if (entity == kBills) {
        const std::optional<Invoice> bill = DatabaseHelper::instance().getInvoiceByRemoteId(remoteId);
        if (!bill)
            return std::nullopt;
        for (const InvoiceItem &line : bill->items)
            out << line.toMap();
    } else if (entity == QLatin1String("estimates")) {
        const std::optional<Estimate> estimate = DatabaseHelper::instance().getEstimateByRemoteId(remoteId);
        if (!estimate)
            return std::nullopt;
        for (const EstimateItem &line : estimate->items)
            out << line.toMap();
    } else {
        const QList<InvoiceTemplate> all = DatabaseHelper::instance().getAllBusinessInvoices();
        const auto it = std::find_if(all.cbegin(), all.cend(),
                                     [&](const InvoiceTemplate &t) { return t.remoteId == remoteId; });
        if (it == all.cend())
            return std::nullopt;
        for (const invoice_template::InvoiceItem &line : it->items)
            out << line.toMap();
    }
    // Local row ids change when a pull stores the lines again.
    for (QVariant &line : out) {
        QVariantMap m = line.toMap();
        for (const char *id : {"id", "invoiceId", "estimateId"})
            m.remove(QLatin1String(id));
        line = m;
    }
    return out;
}

// Lines as text, so a difference shows.
QStringList shown(const QVariantList &lines)
{
    QStringList out;
    for (const QVariant &line : lines)
        out << QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(line.toMap())).toJson(QJsonDocument::Compact));
    return out;
}

} // namespace

class TstSyncTold : public QObject {
    Q_OBJECT
private slots:
    void paidChangedOnTwoCounters_data();
    void paidChangedOnTwoCounters();
    void paidBackAtWhatTheOtherCounterSawIsStillTold_data();
    void paidBackAtWhatTheOtherCounterSawIsStillTold();
    void noisyPaymentInTheCloudIsMendedOnce();
    void fieldLostToTheOtherCounterIsTold_data();
    void fieldLostToTheOtherCounterIsTold();
    void fieldLostAfterAThirdDevicesWriteIsToldToWhoSetIt();
    void lineChangeLostToAnOlderEditIsToldToItsMaker_data();
    void lineChangeLostToAnOlderEditIsToldToItsMaker();
    void fieldOfAnUnexpectedKindKeepsTheRecord_data();
    void fieldOfAnUnexpectedKindKeepsTheRecord();
    void lineFieldOfAnUnexpectedKindKeepsTheBill_data();
    void lineFieldOfAnUnexpectedKindKeepsTheBill();
    void anEstimateConvertedOnBothCountersIsTold();
    void aPulledBillTakesItsEstimatesPlace();
    void aDeleteTellsWhosePaymentsWentWithIt_data();
    void aDeleteTellsWhosePaymentsWentWithIt();
};

void TstSyncTold::paidChangedOnTwoCounters_data()
{
    QTest::addColumn<double>("price");  // one line of 2 at this price
    QTest::addColumn<double>("start");  // paid as both counters have it
    QTest::addColumn<double>("onA");    // paid set on A
    QTest::addColumn<double>("onB");    // paid set on B
    QTest::addColumn<qint64>("paid");   // paise
    QTest::addColumn<qint64>("due");    // paise
    QTest::addColumn<QString>("toldA");
    QTest::addColumn<QString>("toldB");
    // 3010 + 5020 = 8030; due 10000 - 8030 = 1970.
    QTest::newRow("two part payments")
        << 50.0 << 0.0 << 30.10 << 50.20 << qint64(8030) << qint64(1970)
        << "Bill 001 was also paid on another counter: ₹30.10 here, ₹50.20 there: paid ₹80.30, ₹19.70 due. "
           "Correct it if this was one payment"
        << "Bill 001 was also paid on another counter: ₹50.20 here, ₹30.10 there: paid ₹80.30, ₹19.70 due. "
           "Correct it if this was one payment";
    // 100010 + 35954 = 135964 of 200000: due 64036.
    QTest::newRow("payments in thousands")
        << 1000.0 << 0.0 << 1000.10 << 359.54 << qint64(135964) << qint64(64036)
        << "Bill 001 was also paid on another counter: ₹1,000.10 here, ₹359.54 there: paid ₹1,359.64, ₹640.36 due. "
           "Correct it if this was one payment"
        << "Bill 001 was also paid on another counter: ₹359.54 here, ₹1,000.10 there: paid ₹1,359.64, ₹640.36 due. "
           "Correct it if this was one payment";
    // 10000 + 10000 = 20000 of 10000: 10000 to return.
    QTest::newRow("both take the whole bill")
        << 50.0 << 0.0 << 100.0 << 100.0 << qint64(20000) << qint64(0)
        << "Bill 001 was also paid on another counter: ₹100.00 here, ₹100.00 there: paid ₹200.00, ₹100.00 to return. "
           "Correct it if this was one payment"
        << "Bill 001 was also paid on another counter: ₹100.00 here, ₹100.00 there: paid ₹200.00, ₹100.00 to return. "
           "Correct it if this was one payment";
    // 20000 set back to 10000 on both: one correction, 10000.
    QTest::newRow("the same correction on both")
        << 50.0 << 200.0 << 100.0 << 100.0 << qint64(10000) << qint64(0)
        << "Bill 001 was also corrected on another counter: paid set to ₹100.00 here, paid set to ₹100.00 there: "
           "paid ₹100.00"
        << "Bill 001 was also corrected on another counter: paid set to ₹100.00 here, paid set to ₹100.00 there: "
           "paid ₹100.00";
    // 20000 -> 15000 and 20000 -> 10000: the deeper, 10000.
    QTest::newRow("the deeper correction wins")
        << 50.0 << 200.0 << 150.0 << 100.0 << qint64(10000) << qint64(0)
        << "Bill 001 was also corrected on another counter: paid set to ₹150.00 here, paid set to ₹100.00 there: "
           "paid ₹100.00"
        << "Bill 001 was also corrected on another counter: paid set to ₹100.00 here, paid set to ₹150.00 there: "
           "paid ₹100.00";
    // 5000 -> 3000 on A, 5000 -> 7000 (2000 taken) on B: 3000 + 2000 = 5000, due 5000.
    QTest::newRow("a payment beside a correction")
        << 50.0 << 50.0 << 30.0 << 70.0 << qint64(5000) << qint64(5000)
        << "Bill 001 was also corrected on another counter: paid set to ₹30.00 here, ₹20.00 taken there: "
           "paid ₹50.00, ₹50.00 due"
        << "Bill 001 was also corrected on another counter: ₹20.00 taken here, paid set to ₹30.00 there: "
           "paid ₹50.00, ₹50.00 due";
}

// Bill 001 synced to both counters; each sets its paid while apart, then A, B, A, B sync. The
// paid and due are the same whole paise on A, B and in the cloud, and each counter is told once.
void TstSyncTold::paidChangedOnTwoCounters()
{
    QFETCH(double, price);
    QFETCH(double, start);
    QFETCH(double, onA);
    QFETCH(double, onB);
    QFETCH(qint64, paid);
    QFETCH(qint64, due);
    QFETCH(QString, toldA);
    QFETCH(QString, toldB);
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString bill = *sellLines({{item, 2, price}}).remoteId;
    if (start > 0)
        setPaid(bill, start);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    devices.use(TwoDevices::A);
    setPaid(bill, onA);
    devices.use(TwoDevices::B);
    setPaid(bill, onB);

    const QList<QStringList> told = syncAndListen(devices, QStringLiteral("ABABAB"), QStringLiteral("Bill 001"));
    QCOMPARE(told[TwoDevices::A], toldA.isEmpty() ? QStringList() : QStringList{toldA});
    QCOMPARE(told[TwoDevices::B], QStringList{toldB});
    const QVariantMap doc = *devices.cloudDocument(QStringLiteral("invoices/") + bill);
    // Stored as whole paise, not merely close to them.
    QCOMPARE(bits(doc.value(QStringLiteral("paidAmount"))), bits(Paise::rupees(paid)));
    QCOMPARE(bits(doc.value(QStringLiteral("dueAmount"))), bits(Paise::rupees(due)));
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        const Invoice b = billOnThisDevice(bill);
        QCOMPARE(bits(b.paidAmount.value_or(-1)), bits(Paise::rupees(paid)));
        QCOMPARE(bits(b.dueAmount.value_or(-1)), bits(Paise::rupees(due)));
        QCOMPARE(b.status, due > 0 ? QStringLiteral("Pending") : QStringLiteral("Paid"));
        QCOMPARE(b.syncState, QStringLiteral("synced"));
    }
    const QString broken = oneTruthBroken(devices, {item});
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
}

void TstSyncTold::paidBackAtWhatTheOtherCounterSawIsStillTold_data()
{
    QTest::addColumn<double>("start");         // paid set on B and seen by A before they part
    QTest::addColumn<double>("onA");           // paid set on A while apart
    QTest::addColumn<QList<double>>("stepsOnB"); // paid set on B while apart, each synced
    QTest::addColumn<bool>("linesOnB");        // B changes the bill's lines instead, synced
    QTest::addColumn<qint64>("paid");          // paise
    QTest::addColumn<QString>("toldA");
    QTest::addColumn<QString>("toldB");
    // B takes 20.20 and sets it back to 0.00: the cloud reads 0.00 as A last saw it, yet B
    // corrected it. 0 + 1010 taken on A = 1010; due 10000 - 1010 = 8990.
    QTest::newRow("taken and set back on B")
        << 0.0 << 10.10 << QList<double>{20.20, 0.0} << false << qint64(1010)
        << "Bill 001 was also corrected on another counter: ₹10.10 taken here, paid set to ₹0.00 there: "
           "paid ₹10.10, ₹89.90 due"
        << "Bill 001 was also corrected on another counter: paid set to ₹0.00 here, ₹10.10 taken there: "
           "paid ₹10.10, ₹89.90 due";
    // B wrote the paid last before they parted too. 2020 + 505 taken on A = 2525; due 7475.
    QTest::newRow("taken and set back by its last writer")
        << 20.20 << 25.25 << QList<double>{30.30, 20.20} << false << qint64(2525)
        << "Bill 001 was also corrected on another counter: ₹5.05 taken here, paid set to ₹20.20 there: "
           "paid ₹25.25, ₹74.75 due"
        << "Bill 001 was also corrected on another counter: paid set to ₹20.20 here, ₹5.05 taken there: "
           "paid ₹25.25, ₹74.75 due";
    // B's write leaves the paid alone: a payment on A is no clash. 2020 + 505 = 2525.
    QTest::newRow("lines changed on the paid's last writer")
        << 20.20 << 25.25 << QList<double>{} << true << qint64(2525) << QString() << QString();
}

// A write of B's that brings the paid back to the figure A last saw still changed it: A's
// payment meets B's correction, and both are told, as when the figures differ.
void TstSyncTold::paidBackAtWhatTheOtherCounterSawIsStillTold()
{
    QFETCH(double, start);
    QFETCH(double, onA);
    QFETCH(QList<double>, stepsOnB);
    QFETCH(bool, linesOnB);
    QFETCH(qint64, paid);
    QFETCH(QString, toldA);
    QFETCH(QString, toldB);
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString bill = *sellLines({{item, 2, 50}}).remoteId;
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    QList<QStringList> told(3);
    const auto listen = [&](const QString &order) {
        const QList<QStringList> more = syncAndListen(devices, order, QStringLiteral("Bill 001"));
        for (int d = 0; d < 3; ++d)
            told[d] += more.at(d);
    };
    if (start > 0) {
        setPaid(bill, start);
        listen(QStringLiteral("BA"));
    }
    devices.use(TwoDevices::A);
    setPaid(bill, onA);
    devices.use(TwoDevices::B);
    for (double step : std::as_const(stepsOnB)) {
        setPaid(bill, step);
        listen(QStringLiteral("B"));
    }
    if (linesOnB) {
        editLines(bill, {{item, 3, 50}, {item, 1, 20}}, QStringLiteral("Changed on B"));
        listen(QStringLiteral("B"));
    }

    listen(QStringLiteral("ABAB"));
    QCOMPARE(told[TwoDevices::A], toldA.isEmpty() ? QStringList() : QStringList{toldA});
    QCOMPARE(told[TwoDevices::B], toldB.isEmpty() ? QStringList() : QStringList{toldB});
    const QVariantMap doc = *devices.cloudDocument(QStringLiteral("invoices/") + bill);
    QCOMPARE(bits(doc.value(QStringLiteral("paidAmount"))), bits(Paise::rupees(paid)));
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        QCOMPARE(bits(billOnThisDevice(bill).paidAmount.value_or(-1)), bits(Paise::rupees(paid)));
    }
    const QString broken = oneTruthBroken(devices, {item});
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
}

// An older version left paid 30.10 + 50.20 = 80.30000000000001 and due 19.69999999999999 in the
// cloud. A pulls it as 80.30 and 19.70 and sends those up once; B, pulling after, holds the same
// and has nothing to send.
void TstSyncTold::noisyPaymentInTheCloudIsMendedOnce()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString bill = *sellLines({{item, 2, 50}}).remoteId;
    syncOffline();
    const double noisyPaid = 30.10 + 50.20;
    const double noisyDue = 100 - noisyPaid;
    QVERIFY(noisyPaid != 80.30 && noisyDue != 19.70);
    awaitTask(FirestoreClient::mergeDocument(
        QStringLiteral("users/") + devices.uid() + QStringLiteral("/invoices/") + bill,
        {{QStringLiteral("paidAmount"), noisyPaid},
         {QStringLiteral("dueAmount"), noisyDue},
         {QStringLiteral("updatedAt"), QDateTime::currentDateTimeUtc().addSecs(1)},
         {QStringLiteral("lastUpdatedBy"), TwoDevices::deviceId(TwoDevices::B)}}));

    syncInTurns(devices, {TwoDevices::A, TwoDevices::A, TwoDevices::B});
    const QVariantMap doc = *devices.cloudDocument(QStringLiteral("invoices/") + bill);
    QCOMPARE(bits(doc.value(QStringLiteral("paidAmount"))), bits(80.30));
    QCOMPARE(bits(doc.value(QStringLiteral("dueAmount"))), bits(19.70));
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        const Invoice b = billOnThisDevice(bill);
        QCOMPARE(bits(b.paidAmount.value_or(-1)), bits(80.30));
        QCOMPARE(bits(b.dueAmount.value_or(-1)), bits(19.70));
        QCOMPARE(b.syncState, QStringLiteral("synced"));
        QVERIFY(!SyncService::instance().localChanges().isDirty(kBills));
    }
}

void TstSyncTold::fieldLostToTheOtherCounterIsTold_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("onA");
    QTest::addColumn<QVariant>("onB");
    QTest::addColumn<QString>("cloudValue"); // B's, as the cloud keeps it
    QTest::addColumn<QString>("toldA");
    const QString kept = QStringLiteral(" was also changed on another counter; that version was kept: your ");
    QTest::newRow("bill client name")
        << kBills << "clientName" << QVariant(QStringLiteral("Ravi K.")) << QVariant(QStringLiteral("Ravi Kumar"))
        << "Ravi Kumar" << QStringLiteral("Bill 101") + kept + QStringLiteral("client name \"Ravi K.\" was not (now \"Ravi Kumar\")");
    QTest::newRow("bill phone")
        << kBills << "clientPhone" << QVariant(QStringLiteral("9811100001")) << QVariant(QStringLiteral("9811100002"))
        << "9811100002"
        << QStringLiteral("Bill 101") + kept + QStringLiteral("client phone \"9811100001\" was not (now \"9811100002\")");
    QTest::newRow("bill notes")
        << kBills << "notes" << QVariant(QStringLiteral("Deliver Monday")) << QVariant(QStringLiteral("Deliver Friday"))
        << "Deliver Friday"
        << QStringLiteral("Bill 101") + kept + QStringLiteral("notes \"Deliver Monday\" was not (now \"Deliver Friday\")");
    QTest::newRow("bill date")
        << kBills << "date" << QVariant(QStringLiteral("2025-03-05T10:00:00.000"))
        << QVariant(QStringLiteral("2025-03-07T10:00:00.000")) << "07 Mar 2025"
        << QStringLiteral("Bill 101") + kept + QStringLiteral("date 05 Mar 2025 was not (now 07 Mar 2025)");
    QTest::newRow("estimate client")
        << "estimates" << "clientName" << QVariant(QStringLiteral("Meena")) << QVariant(QStringLiteral("Meena Kumari"))
        << "Meena Kumari" << QStringLiteral("Estimate EST-7") + kept + QStringLiteral("client name \"Meena\" was not (now \"Meena Kumari\")");
    QTest::newRow("tax invoice buyer")
        << "business_invoices" << "customerName" << QVariant(QStringLiteral("Joshi Traders"))
        << QVariant(QStringLiteral("Joshi & Sons")) << "Joshi & Sons"
        << QStringLiteral("Tax invoice TI-7") + kept
               + QStringLiteral("customer name \"Joshi Traders\" was not (now \"Joshi & Sons\")");
    QTest::newRow("customer phone")
        << "customers" << "phone" << QVariant(QStringLiteral("9000000011")) << QVariant(QStringLiteral("9000000022"))
        << "9000000022"
        << QStringLiteral("Customer Sunita") + kept + QStringLiteral("phone \"9000000011\" was not (now \"9000000022\")");
    // Two times of one day read alike on every screen: there is nothing to tell.
    QTest::newRow("bill due date, same day")
        << kBills << "dueDate" << QVariant(QStringLiteral("2027-01-16T10:00:00.000"))
        << QVariant(QStringLiteral("2027-01-16T11:00:00.000")) << "16 Jan 2027" << QString();
    // Prices are money: told as the screens show them.
    QTest::newRow("item price")
        << "items" << "price" << QVariant(125.5) << QVariant(130.0) << "130"
        << QStringLiteral("Item Sunita") + kept + QStringLiteral("price ₹125.50 was not (now ₹130.00)");
}

// A record synced to both counters; A and B set one field to different values while apart, then
// A, B, A, B sync. B's push is the later one: its value stays on A, B and in the cloud, and A,
// whose change was replaced, is told once; B is told nothing.
void TstSyncTold::fieldLostToTheOtherCounterIsTold()
{
    QFETCH(QString, entity);
    QFETCH(QString, column);
    QFETCH(QVariant, onA);
    QFETCH(QVariant, onB);
    QFETCH(QString, cloudValue);
    QFETCH(QString, toldA);
    TwoDevices devices;
    setOnline(false);
    const QString key = addRecord(entity, QStringLiteral("Sunita"), "FACE");
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    devices.use(TwoDevices::A);
    editColumn(entity, key, column, onA);
    devices.use(TwoDevices::B);
    editColumn(entity, key, column, onB);

    const QList<QStringList> told = syncAndListen(devices, QStringLiteral("ABABAB"), QStringLiteral("also changed"));
    QCOMPARE(told[TwoDevices::A], toldA.isEmpty() ? QStringList() : QStringList{toldA});
    QCOMPARE(told[TwoDevices::B], QStringList());
    const QVariant inCloud = devices.cloudDocument(entity + QLatin1Char('/') + key)->value(column);
    const QString cloudText = inCloud.typeId() == QMetaType::QDateTime
        ? inCloud.toDateTime().toLocalTime().toString(QStringLiteral("dd MMM yyyy"))
        : inCloud.toString();
    QCOMPARE(cloudText, cloudValue);
    const Kind kind = kindOf(entity);
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        const QVariantMap row = *rowOf(kind, key);
        QCOMPARE(row.value(QStringLiteral("syncState")).toString(), QStringLiteral("synced"));
        if (column == QLatin1String("date") || column == QLatin1String("dueDate"))
            QVERIFY2(row.value(column).toString().startsWith(onB.toString().left(10)), qPrintable(row.value(column).toString()));
        else
            QCOMPARE(row.value(column).toString(), onB.toString());
    }
}

// An item synced to A, B and C. A sets its barcode and syncs; C, from its older copy, sets the
// HSN code and syncs, so C wrote the item last; B, from its older copy, sets the barcode and
// syncs. A, whose barcode B's replaced, is told; C, whose change stays, is not.
void TstSyncTold::fieldLostAfterAThirdDevicesWriteIsToldToWhoSetIt()
{
    TwoDevices devices;
    setOnline(false);
    const QString key = addRecord(kItems, QStringLiteral("Sunita"), "FACE");
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::C});
    const QList<std::pair<TwoDevices::Device, std::pair<QString, QString>>> edits{
        {TwoDevices::A, {QStringLiteral("barcode"), QStringLiteral("8901")}},
        {TwoDevices::C, {QStringLiteral("hsnSacCode"), QStringLiteral("1006")}},
        {TwoDevices::B, {QStringLiteral("barcode"), QStringLiteral("8902")}}};
    for (const auto &[device, edit] : edits) {
        devices.use(device);
        editColumn(kItems, key, edit.first, edit.second);
        syncOffline();
    }
    QList<QStringList> told(3);
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::C}) {
        devices.use(d);
        QSignalSpy notices(&SyncService::instance(), &SyncService::notices);
        syncOffline();
        for (const QList<QVariant> &n : std::as_const(notices))
            told[d] += n.at(0).toStringList().filter(QStringLiteral("also changed"));
    }
    QCOMPARE(told[TwoDevices::A],
             QStringList{QStringLiteral("Item Sunita was also changed on another counter; that version was kept: your "
                                        "barcode \"8901\" was not (now \"8902\")")});
    QCOMPARE(told[TwoDevices::C], QStringList());
    const QVariantMap cloud = *devices.cloudDocument(QStringLiteral("items/") + key);
    QCOMPARE(cloud.value(QStringLiteral("barcode")).toString(), QStringLiteral("8902"));
    QCOMPARE(cloud.value(QStringLiteral("hsnSacCode")).toString(), QStringLiteral("1006"));
}

void TstSyncTold::lineChangeLostToAnOlderEditIsToldToItsMaker_data()
{
    QTest::addColumn<bool>("taxInvoice");
    QTest::addColumn<QString>("told");
    QTest::newRow("a bill") << false
                            << "Bill 019 was also changed on another counter; that version was kept: your change Steel "
                               "Tumbler 250 ml 2 -> 5 was not";
    QTest::newRow("a tax invoice") << true
                                   << "Tax invoice TI-1 was also changed on another counter; that version was kept: "
                                      "your change Steel Tumbler 250 ml 2 -> 5 was not";
}

// A bill or tax invoice of 2 tumblers synced to A, B and C. C, offline, sets the line to 7. A
// sets it to 5 and syncs; B, which has not pulled that, takes 7.00 on it and syncs (its save
// numbers the lines anew, their words unchanged); C syncs last and its 7 stays. A, whose 5 went,
// is told; B, whose payment stays, and C are not.
void TstSyncTold::lineChangeLostToAnOlderEditIsToldToItsMaker()
{
    QFETCH(bool, taxInvoice);
    QFETCH(QString, told);
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString record = taxInvoice ? sellOnTaxInvoice(item, 2) : *sellLines({{item, 2, 50}}, QStringLiteral("019")).remoteId;
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::C});
    const auto setLine = [&](double quantity) {
        if (taxInvoice)
            editTaxInvoice(record, quantity);
        else
            editLines(record, {{item, quantity, 50}}, billOnThisDevice(record).notes);
    };
    devices.use(TwoDevices::C);
    setLine(7);
    devices.use(TwoDevices::A);
    setLine(5);
    syncOffline();
    devices.use(TwoDevices::B);
    if (taxInvoice)
        payTaxInvoice(record, 7);
    else
        pay(record, 7);
    syncOffline();
    const QList<QStringList> heard = syncAndListen(devices, QStringLiteral("CABC"), QStringLiteral("also changed"));
    QCOMPARE(heard[TwoDevices::A], QStringList{told});
    QCOMPARE(heard[TwoDevices::B], QStringList());
    QCOMPARE(heard[TwoDevices::C], QStringList());
}

void TstSyncTold::fieldOfAnUnexpectedKindKeepsTheRecord_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("odd");
    QTest::addColumn<bool>("passedOver"); // the cloud's version, for money and dates; else the field reads as empty
    QTest::addColumn<QString>("told");
    const QString unread = QStringLiteral(" in the cloud could not be read, so ");
    QTest::newRow("bill name as a number") << kBills << "clientName" << QVariant(42) << false
                                           << QStringLiteral("Bill 101: its client name") + unread + QStringLiteral("it was left empty");
    QTest::newRow("bill date as a word") << kBills << "date" << QVariant(QStringLiteral("yesterday")) << true
                                         << QStringLiteral("Bill 101: its date") + unread + QStringLiteral("the cloud's version was passed over");
    QTest::newRow("bill total as a word") << kBills << "total" << QVariant(QStringLiteral("a lot")) << true
                                          << QStringLiteral("Bill 101: its total") + unread + QStringLiteral("the cloud's version was passed over");
    QTest::newRow("estimate name as a flag") << "estimates" << "clientName" << QVariant(true) << false
                                             << QStringLiteral("Estimate EST-7: its client name") + unread + QStringLiteral("it was left empty");
    QTest::newRow("khata amount as text") << "transactions" << "amount" << QVariant(QStringLiteral("two fifty")) << true
                                          << QStringLiteral("Khata entry for Sunita: its amount") + unread
                                                 + QStringLiteral("the cloud's version was passed over");
    QTest::newRow("customer phone as a number") << "customers" << "phone" << QVariant(9000000002LL) << false
                                                << QStringLiteral("Customer Sunita: its phone") + unread + QStringLiteral("it was left empty");
    QTest::newRow("item price as a word") << "items" << "price" << QVariant(QStringLiteral("cheap")) << true
                                          << QStringLiteral("Item Sunita: its price") + unread + QStringLiteral("the cloud's version was passed over");
    QTest::newRow("tax invoice buyer as a number") << "business_invoices" << "customerName" << QVariant(7) << false
                                                   << QStringLiteral("Tax invoice TI-7: its customer name") + unread
                                                          + QStringLiteral("it was left empty");
    // Without a number the record goes by its kind and date.
    QTest::newRow("bill number as a number") << kBills << "invoiceNumber" << QVariant(42) << false
                                             << QStringLiteral("A bill of 05 Mar 2025: its invoice number") + unread
                                                    + QStringLiteral("it was left empty");
    QTest::newRow("tax invoice number as a flag") << "business_invoices" << "invoiceNo" << QVariant(true) << false
                                                  << QStringLiteral("A tax invoice of 01 Mar 2025: its invoice no") + unread
                                                         + QStringLiteral("it was left empty");
    // Money beyond what a bill can hold (10^13 rupees) reads as money of another kind.
    QTest::newRow("bill paid beyond a bill") << kBills << "paidAmount" << QVariant(9.3e16) << true
                                             << QStringLiteral("Bill 101: its paid amount") + unread
                                                    + QStringLiteral("the cloud's version was passed over");
    QTest::newRow("khata amount beyond a bill") << "transactions" << "amount" << QVariant(1e14) << true
                                                << QStringLiteral("Khata entry for Sunita: its amount") + unread
                                                       + QStringLiteral("the cloud's version was passed over");
    QTest::newRow("tax invoice paid beyond a bill") << "business_invoices" << "paidAmount"
                                                    << QVariant(QStringLiteral("100000000000000000.00")) << true
                                                    << QStringLiteral("Tax invoice TI-7: its paid amount") + unread
                                                           + QStringLiteral("the cloud's version was passed over");
    // Money below zero, or a word where a tax invoice keeps its money as text, reads the same.
    QTest::newRow("bill paid below zero") << kBills << "paidAmount" << QVariant(-5.0) << true
                                          << QStringLiteral("Bill 101: its paid amount") + unread
                                                 + QStringLiteral("the cloud's version was passed over");
    QTest::newRow("tax invoice paid as a word") << "business_invoices" << "paidAmount" << QVariant(QStringLiteral("abc"))
                                                << true
                                                << QStringLiteral("Tax invoice TI-7: its paid amount") + unread
                                                       + QStringLiteral("the cloud's version was passed over");
    QTest::newRow("khata amount below zero") << "transactions" << "amount" << QVariant(-100.0) << true
                                             << QStringLiteral("Khata entry for Sunita: its amount") + unread
                                                    + QStringLiteral("the cloud's version was passed over");
    QTest::newRow("item stock far below") << "items" << "stockQuantity" << QVariant(-1e18) << true
                                          << QStringLiteral("Item Sunita: its stock quantity") + unread
                                                 + QStringLiteral("the cloud's version was passed over");
}

// A record synced from A; a script then writes one of its fields in the cloud as a value of
// another kind. A keeps the record, the field empty; or, for money and dates, as it was, the
// cloud's version passed over, which B, new, then lacks. Each is told once however often it syncs.
void TstSyncTold::fieldOfAnUnexpectedKindKeepsTheRecord()
{
    QFETCH(QString, entity);
    QFETCH(QString, field);
    QFETCH(QVariant, odd);
    QFETCH(bool, passedOver);
    QFETCH(QString, told);
    TwoDevices devices;
    setOnline(false);
    const QString key = addRecord(entity, QStringLiteral("Sunita"), "FACE");
    syncOffline();
    const Kind kind = kindOf(entity);
    const QVariant before = rowOf(kind, key)->value(field);
    awaitTask(FirestoreClient::mergeDocument(QStringLiteral("users/%1/%2/%3").arg(devices.uid(), entity, key),
                                             {{field, odd},
                                              {QStringLiteral("updatedAt"), QDateTime::currentDateTimeUtc().addSecs(1)},
                                              {QStringLiteral("lastUpdatedBy"), TwoDevices::deviceId(TwoDevices::B)}}));

    const QList<QStringList> heard = syncAndListen(devices, QStringLiteral("AAB"), QStringLiteral("could not be read"));
    QCOMPARE(heard[TwoDevices::A], QStringList{told});
    QCOMPARE(heard[TwoDevices::B], QStringList{told});
    devices.use(TwoDevices::A);
    const std::optional<QVariantMap> row = rowOf(kind, key);
    QVERIFY(row);
    QCOMPARE(row->value(field).toString(), passedOver ? before.toString() : QString());
    devices.use(TwoDevices::B);
    QCOMPARE(rowOf(kind, key).has_value(), !passedOver);
}

void TstSyncTold::lineFieldOfAnUnexpectedKindKeepsTheBill_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<int>("line");     // 0-based
    QTest::addColumn<QString>("field"); // empty: the line itself
    QTest::addColumn<QVariant>("odd");
    QTest::addColumn<bool>("passedOver");
    QTest::addColumn<QVariant>("left"); // the field as the line then holds it, when not passed over
    QTest::addColumn<QString>("told");
    const QString unread = QStringLiteral(" in the cloud could not be read, so ");
    const QString empty = QStringLiteral("it was left empty");
    const QString passed = QStringLiteral("the cloud's version was passed over");
    QTest::newRow("bill line name as a number") << kBills << 1 << "description" << QVariant(42) << false << QVariant(QString())
                                                << QStringLiteral("Bill 101: its line 2's description") + unread + empty;
    QTest::newRow("bill line unit as a flag") << kBills << 0 << "quantityType" << QVariant(true) << false << QVariant(QStringLiteral("Pcs"))
                                              << QStringLiteral("Bill 101: its line 1's quantity type") + unread + empty;
    QTest::newRow("bill line quantity as text") << kBills << 0 << "quantity" << QVariant(QStringLiteral("two")) << true << QVariant()
                                                << QStringLiteral("Bill 101: its line 1's quantity") + unread + passed;
    QTest::newRow("bill line price as text") << kBills << 1 << "unitPrice" << QVariant(QStringLiteral("50")) << true << QVariant()
                                             << QStringLiteral("Bill 101: its line 2's unit price") + unread + passed;
    QTest::newRow("bill line not a map") << kBills << 1 << QString() << QVariant(QStringLiteral("Notebook x2")) << true << QVariant()
                                         << QStringLiteral("Bill 101: its line 2") + unread + passed;
    QTest::newRow("bill lines not a list") << kBills << -1 << QString() << QVariant(QStringLiteral("two lines"))
                                           << true << QVariant() << QStringLiteral("Bill 101: its items") + unread + passed;
    QTest::newRow("estimate line item link as a number") << "estimates" << 0 << "itemId" << QVariant(17) << false << QVariant()
                                                         << QStringLiteral("Estimate EST-7: its line 1's item id") + unread + empty;
    QTest::newRow("estimate line total as text") << "estimates" << 0 << "total" << QVariant(QStringLiteral("100"))
                                                 << true << QVariant() << QStringLiteral("Estimate EST-7: its line 1's total") + unread + passed;
    QTest::newRow("tax invoice line name as a number") << "business_invoices" << 0 << "description" << QVariant(5)
                                                       << false << QVariant(QString())
                                                       << QStringLiteral("Tax invoice TI-7: its line 1's description") + unread + empty;
    QTest::newRow("tax invoice line rate as a number") << "business_invoices" << 0 << "rate" << QVariant(1000.0)
                                                       << true << QVariant() << QStringLiteral("Tax invoice TI-7: its line 1's rate") + unread + passed;
}

// As above, a field inside a line written as a value of another kind: A keeps the record with
// that field empty (B gets it so), or, for what carries money or quantity, as it was, the
// cloud's version passed over (B, new, lacks it). The other lines stay as they were. Told once.
void TstSyncTold::lineFieldOfAnUnexpectedKindKeepsTheBill()
{
    QFETCH(QString, entity);
    QFETCH(int, line);
    QFETCH(QString, field);
    QFETCH(QVariant, odd);
    QFETCH(bool, passedOver);
    QFETCH(QVariant, left);
    QFETCH(QString, told);
    TwoDevices devices;
    setOnline(false);
    const QString key = addRecord(entity, QStringLiteral("Sunita"), "FACE");
    syncOffline();
    const QVariantList before = *linesOf(entity, key);
    const QString path = QStringLiteral("users/%1/%2/%3").arg(devices.uid(), entity, key);
    QVariant items = odd;
    if (line >= 0) {
        QVariantList lines = devices.cloudDocument(entity + QLatin1Char('/') + key)->value(QStringLiteral("items")).toList();
        QVERIFY(line < lines.size());
        if (field.isEmpty()) {
            lines[line] = odd;
        } else {
            QVariantMap changed = lines.at(line).toMap();
            changed.insert(field, odd);
            lines[line] = changed;
        }
        items = lines;
    }
    awaitTask(FirestoreClient::mergeDocument(path, {{QStringLiteral("items"), items},
                                                    {QStringLiteral("updatedAt"), QDateTime::currentDateTimeUtc().addSecs(1)},
                                                    {QStringLiteral("lastUpdatedBy"), TwoDevices::deviceId(TwoDevices::B)}}));

    const QList<QStringList> heard = syncAndListen(devices, QStringLiteral("AAB"), QStringLiteral("could not be read"));
    QCOMPARE(heard[TwoDevices::A], QStringList{told});
    QCOMPARE(heard[TwoDevices::B], QStringList{told});
    QVariantList expected = before;
    if (!passedOver) {
        QVariantMap changed = expected.at(line).toMap();
        changed.insert(field, left);
        expected[line] = changed;
    }
    devices.use(TwoDevices::A);
    const std::optional<QVariantList> onA = linesOf(entity, key);
    QVERIFY(onA);
    QCOMPARE(shown(*onA), shown(expected));
    devices.use(TwoDevices::B);
    const std::optional<QVariantList> onB = linesOf(entity, key);
    QCOMPARE(onB.has_value(), !passedOver);
    if (onB) {
        QCOMPARE(onB->size(), expected.size());
        QCOMPARE(onB->at(line).toMap().value(field), expected.at(line).toMap().value(field));
    }
}

// Estimate EST-1 of 3 synced to both counters; each converts it while apart (A into bill 001, B
// into 002), then A, B, A, B sync. Both bills stay and take their stock; the estimate is gone
// everywhere; each counter is told of both bills once, naming its own as "here".
void TstSyncTold::anEstimateConvertedOnBothCountersIsTold()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString est = estimate(item, 3);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    devices.use(TwoDevices::A);
    QVERIFY(convert(est, QStringLiteral("001")));
    devices.use(TwoDevices::B);
    QVERIFY(convert(est, QStringLiteral("002")));

    const QList<QStringList> told = syncAndListen(devices, QStringLiteral("ABAB"), QStringLiteral("Estimate EST-1"));
    QCOMPARE(told[TwoDevices::A],
             QStringList{QStringLiteral("Estimate EST-1 was also converted on another counter: bill 001 here, bill 002 "
                                        "there. Both bills stay: delete one if the estimate was sold once")});
    QCOMPARE(told[TwoDevices::B],
             QStringList{QStringLiteral("Estimate EST-1 was also converted on another counter: bill 002 here, bill 001 "
                                        "there. Both bills stay: delete one if the estimate was sold once")});
    QCOMPARE(cloudIds(devices, kEstimates), QStringList());
    QCOMPARE(cloudBillDocuments(devices).size(), 2);
    for (const QVariantMap &bill : cloudBillDocuments(devices)) {
        QCOMPARE(bill.value(QStringLiteral("convertedFrom")).toString(), est);
        QCOMPARE(bill.value(QStringLiteral("convertedFromNumber")).toString(), QStringLiteral("EST-1"));
    }
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        QCOMPARE(DatabaseHelper::instance().getAllEstimates().size(), 0);
        QVERIFY(!convert(est, QStringLiteral("003")));
    }
    QCOMPARE(stockOf(item), kOpening - 6);
    const QString broken = oneTruthBroken(devices, {item});
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
}

// A converts EST-1 and syncs. B's pull is cut after the bills: the bill came, and the estimate it
// was made of went with it, so B cannot convert it again. B then syncs whole: nothing is told.
void TstSyncTold::aPulledBillTakesItsEstimatesPlace()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString est = estimate(item, 3);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    devices.use(TwoDevices::A);
    const QString bill = *convert(est, QStringLiteral("001"))->remoteId;
    syncOffline();

    devices.use(TwoDevices::B);
    CrashPoints::setHandler([](const QString &name) {
        if (name == QLatin1String("fetched invoices"))
            throw AppError(QStringLiteral("cut after the bills"));
    });
    setOnline(true);
    QCOMPARE(awaitTask(SyncService::instance().syncNow()), SyncOutcome::Failed);
    setOnline(false);
    CrashPoints::setHandler(nullptr);
    QVERIFY(DatabaseHelper::instance().getInvoiceByRemoteId(bill));
    QVERIFY(!DatabaseHelper::instance().getEstimateByRemoteId(est));
    QVERIFY(!convert(est, QStringLiteral("002")));

    const QList<QStringList> told = syncAndListen(devices, QStringLiteral("BAB"), QStringLiteral("Estimate EST-1"));
    QCOMPARE(told, (QList<QStringList>{{}, {}, {}}));
    QCOMPARE(cloudBillDocuments(devices).size(), 1);
    QCOMPARE(cloudIds(devices, kEstimates), QStringList());
    const QString broken = oneTruthBroken(devices, {item});
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
}

void TstSyncTold::aDeleteTellsWhosePaymentsWentWithIt_data()
{
    QTest::addColumn<double>("start");        // paid as both counters have it
    QTest::addColumn<QVariantList>("onB");    // paid set on B, each synced
    QTest::addColumn<bool>("seenByA");        // A pulls B's work before it deletes
    QTest::addColumn<QString>("toldB");
    QTest::addColumn<QString>("toldA");
    const QString gone = QStringLiteral("Bill 019 was deleted on another counter; ");
    const QString had = QStringLiteral("Bill 019 also had ");
    QTest::newRow("a payment") << 0.0 << QVariantList{7.0} << false
                               << gone + QStringLiteral("the payment of ₹7.00 taken here went with it")
                               << had + QStringLiteral("a payment of ₹7.00 taken on another counter; it went with the bill");
    // A sees what they came to.
    QTest::newRow("two payments") << 0.0 << QVariantList{7.0, 12.0} << false
                                  << gone + QStringLiteral("the payments of ₹7.00 and ₹5.00 taken here went with it")
                                  << had + QStringLiteral("a payment of ₹12.00 taken on another counter; it went with the bill");
    QTest::newRow("a correction") << 50.0 << QVariantList{30.0} << false
                                  << gone + QStringLiteral("the correction of its paid to ₹30.00 made here went with it")
                                  << had + QStringLiteral("a correction of its paid to ₹30.00 made on another counter; it went "
                                                          "with the bill");
    QTest::newRow("a payment and a correction")
        << 50.0 << QVariantList{57.0, 20.0} << false
        << gone + QStringLiteral("the payment of ₹7.00 taken here and the correction of its paid to ₹20.00 made here "
                                 "went with it")
        << had + QStringLiteral("a correction of its paid to ₹20.00 made on another counter; it went with the bill");
    QTest::newRow("seen before the delete") << 0.0 << QVariantList{7.0} << true << QString() << QString();
}

// Bill 019 synced to both counters. B changes its paid and syncs while A, offline, holds the older
// copy, then deletes the bill and syncs: the delete holds everywhere. B's next sync tells it what of
// its own went with the bill, and A is told what its delete took that it had not seen, unless A
// had pulled it before deleting.
void TstSyncTold::aDeleteTellsWhosePaymentsWentWithIt()
{
    QFETCH(double, start);
    QFETCH(QVariantList, onB);
    QFETCH(bool, seenByA);
    QFETCH(QString, toldB);
    QFETCH(QString, toldA);
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString bill = *sellLines({{item, 2, 50}}, QStringLiteral("019")).remoteId;
    if (start > 0)
        setPaid(bill, start);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    for (const QVariant &paid : std::as_const(onB)) {
        setPaid(bill, paid.toDouble());
        syncOffline();
    }
    devices.use(TwoDevices::A);
    if (seenByA)
        syncOffline();
    deleteOnThisDevice(kBills, bill);

    const QList<QStringList> told = syncAndListen(devices, QStringLiteral("ABAB"), QStringLiteral("Bill 019"));
    QCOMPARE(told[TwoDevices::A], toldA.isEmpty() ? QStringList() : QStringList{toldA});
    QCOMPARE(told[TwoDevices::B], toldB.isEmpty() ? QStringList() : QStringList{toldB});
    QCOMPARE(cloudIds(devices, kBills), QStringList());
    const QString broken = oneTruthBroken(devices, {item});
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
}

TAMRIVO_TEST_GUILESS_MAIN(TstSyncTold)
} // namespace tst_sync_told
#include "tst_sync_told.moc"
