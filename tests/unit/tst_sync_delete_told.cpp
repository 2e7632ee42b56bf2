#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "test_main.h"
#include "two_counters.h"
#include "two_devices.h"

#include <QtTest>

// A delete made on one counter takes what the others did to the record since the copy it was
// made from: each counter is told what of its own went, sent or not, and the counter that
// deleted is told what its delete took that it had not seen.
namespace tst_sync_delete_told {
using namespace TwoCounters;

namespace {
enum class Work {
    ThreeCounters,   // C, offline, deletes; A sets line 1 to 5 and syncs; B takes 7.00 and syncs
    Synced,          // A sets line 1 to 5 and syncs; B, not yet pulled, deletes
    UnsentEdit,      // A sets line 1 to 5 and the client name, unsent; B deletes
    UnsentPayment,   // A takes 7.00, unsent; B deletes
    SyncedAndUnsent, // A sets line 1 to 5 and syncs, then takes 7.00, unsent; B deletes
    TaxInvoice,      // A sets the tax invoice's line to 3 and syncs; B, not yet pulled, deletes
    PaidTaxInvoice,  // C, offline, deletes the tax invoice; B takes 7.00 on it and syncs
};
} // namespace

class TstSyncDeleteTold : public QObject {
    Q_OBJECT
private slots:
    void aDeleteTellsEveryChangeItTook_data();
    void aDeleteTellsEveryChangeItTook();
};

void TstSyncDeleteTold::aDeleteTellsEveryChangeItTook_data()
{
    QTest::addColumn<int>("work");
    QTest::addColumn<QString>("order"); // the syncs once the work is done
    QTest::addColumn<QStringList>("told"); // to A, B and C
    const QString gone = QStringLiteral("Bill 019 was deleted on another counter; ");
    const QString had = QStringLiteral("Bill 019 also had ");
    QTest::newRow("offline third counter deletes")
        << int(Work::ThreeCounters) << "ABCAB"
        << QStringList{gone + QStringLiteral("your change of line 1 (2 -> 5) went with it"),
                       gone + QStringLiteral("the payment of ₹7.00 taken here went with it"),
                       had + QStringLiteral("a change of line 1 (2 -> 5) made and a payment of ₹7.00 taken on another "
                                            "counter; they went with the bill")};
    QTest::newRow("a synced change")
        << int(Work::Synced) << "BABA"
        << QStringList{gone + QStringLiteral("your change of line 1 (2 -> 5) went with it"),
                       had + QStringLiteral("a change of line 1 (2 -> 5) made on another counter; it went with the bill"),
                       QString()};
    QTest::newRow("changes not yet sent")
        << int(Work::UnsentEdit) << "BABA"
        << QStringList{gone + QStringLiteral("your changes of line 1 (2 -> 5), client name (\"Asha Traders\" -> \"Asha "
                                             "Traders Pvt Ltd\") went with it"),
                       QString(), QString()};
    QTest::newRow("a payment not yet sent")
        << int(Work::UnsentPayment) << "BABA"
        << QStringList{gone + QStringLiteral("the payment of ₹7.00 taken here went with it"), QString(), QString()};
    QTest::newRow("a synced change and a payment not yet sent")
        << int(Work::SyncedAndUnsent) << "BABA"
        << QStringList{gone + QStringLiteral("your change of line 1 (2 -> 5) and the payment of ₹7.00 taken here went with it"),
                       had + QStringLiteral("a change of line 1 (2 -> 5) made on another counter; it went with the bill"),
                       QString()};
    QTest::newRow("a tax invoice")
        << int(Work::TaxInvoice) << "BABA"
        << QStringList{QStringLiteral("Tax invoice TI-1 was deleted on another counter; your change of line 1 (2 -> 3) went "
                                      "with it"),
                       QStringLiteral("Tax invoice TI-1 also had a change of line 1 (2 -> 3) made on another counter; it "
                                      "went with the tax invoice"),
                       QString()};
    // Told of the tax invoice by its number, not again of its copy in the bill history.
    QTest::newRow("a paid tax invoice deleted from an older copy")
        << int(Work::PaidTaxInvoice) << "BCAB"
        << QStringList{QString(),
                       QStringLiteral("Tax invoice TI-1 was deleted on another counter; the payment of ₹7.00 taken here "
                                      "went with it"),
                       QStringLiteral("Tax invoice TI-1 also had a payment of ₹7.00 taken on another counter; it went "
                                      "with the tax invoice")};
}

// Bill 019 (2 x 50) or tax invoice TI-1 (2 x 10), synced to every counter. The work of the row,
// then the syncs of the row: the record is gone on every counter and in the cloud, the stock it
// took is back everywhere, and each counter was told, once, exactly what the row says.
void TstSyncDeleteTold::aDeleteTellsEveryChangeItTook()
{
    QFETCH(int, work);
    QFETCH(QString, order);
    QFETCH(QStringList, told);
    const Work w = Work(work);
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const bool taxInvoice = w == Work::TaxInvoice || w == Work::PaidTaxInvoice;
    const QString entity = taxInvoice ? kTaxInvoices : kBills;
    const QString record = taxInvoice ? sellOnTaxInvoice(item, 2) : *sellLines({{item, 2, 50}}, QStringLiteral("019")).remoteId;
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::C});

    const TwoDevices::Device deleter = w == Work::ThreeCounters || w == Work::PaidTaxInvoice ? TwoDevices::C : TwoDevices::B;
    devices.use(deleter);
    deleteOnThisDevice(entity, record);
    devices.use(TwoDevices::A);
    if (w == Work::PaidTaxInvoice) {
        devices.use(TwoDevices::B);
        payTaxInvoice(record, 7);
        syncOffline();
    } else if (taxInvoice) {
        editTaxInvoice(record, 3);
    } else if (w != Work::UnsentPayment) {
        editLines(record, {{item, 5, 50}}, billOnThisDevice(record).notes);
        if (w == Work::UnsentEdit) {
            Invoice bill = billOnThisDevice(record);
            bill.clientName += QStringLiteral(" Pvt Ltd");
            resave(bill);
        }
    }
    if (w == Work::ThreeCounters || w == Work::Synced || w == Work::SyncedAndUnsent || taxInvoice)
        syncOffline();
    if (w == Work::UnsentPayment || w == Work::SyncedAndUnsent)
        pay(record, 7);
    if (w == Work::ThreeCounters) {
        devices.use(TwoDevices::B);
        pay(record, 7);
    }

    const QString about = taxInvoice ? QStringLiteral("TI-1") : QStringLiteral("Bill 019");
    const QList<QStringList> heard = syncAndListen(devices, order, about);
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B, TwoDevices::C}) {
        const QString expected = told.at(d);
        QCOMPARE(heard.at(d), expected.isEmpty() ? QStringList() : QStringList{expected});
    }
    QCOMPARE(cloudIds(devices, entity), QStringList());
    QCOMPARE(cloudIds(devices, kBills), QStringList());
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        QVERIFY(!db().getInvoiceByRemoteId(record));
        QVERIFY(!db().getBusinessInvoiceByRemoteId(record));
    }
    const QString broken = oneTruthBroken(devices, {item});
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
}

TAMRIVO_TEST_GUILESS_MAIN(TstSyncDeleteTold)
} // namespace tst_sync_delete_told
#include "tst_sync_delete_told.moc"
