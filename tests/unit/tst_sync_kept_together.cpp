#include "models/transaction_entry.h"
#include "providers/customer_provider.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "await_task.h"
#include "sync_test_names.h"
#include "test_main.h"
#include "two_counters.h"
#include "two_devices.h"

#include <QSignalSpy>
#include <QtTest>

// A record and what depends on it stay together on every counter, whatever cuts a sync: a tax
// invoice and its copy in the bill history, a customer and her khata entries.
namespace tst_sync_kept_together {
using namespace SyncTestNames;
using namespace TwoCounters;

namespace {
// Khata entries on this device, as "<customer>: <amount>".
QStringList entriesHere()
{
    QStringList out;
    for (const QVariantMap &row : db().rawQuery(QStringLiteral("SELECT customerName, amount FROM transactions ORDER BY amount")))
        out << QStringLiteral("%1: %2").arg(row.value(QStringLiteral("customerName")).toString(),
                                            QString::number(row.value(QStringLiteral("amount")).toDouble()));
    return out;
}
} // namespace

class TstSyncKeptTogether : public QObject {
    Q_OBJECT
private slots:
    void aTaxInvoiceAndItsCopyNeverDiffer_data();
    void aTaxInvoiceAndItsCopyNeverDiffer();
    void aPaymentAndAnEditOnTwoCountersReachTheCopyOnce_data();
    void aPaymentAndAnEditOnTwoCountersReachTheCopyOnce();
    void aCopyPulledAheadOfItsTaxInvoiceTakesNoPaymentOut();
    void aTaxInvoiceLeftWithoutItsCopyIsMendedAtStart();
    void aCopyLeftDifferingFollowsItsTaxInvoice_data();
    void aCopyLeftDifferingFollowsItsTaxInvoice();
    void aSyncThatBringsATaxInvoicesChangeLeavesNothingWaiting_data();
    void aSyncThatBringsATaxInvoicesChangeLeavesNothingWaiting();
    void anEntryOfACustomerDeletedElsewhereNeverShows();
    void aStaleCustomerDeleteTellsEachEntrysMaker();
    void anEntryOfACustomerDeletedHereGoesAtStart();
};

void TstSyncKeptTogether::aTaxInvoiceAndItsCopyNeverDiffer_data()
{
    QTest::addColumn<int>("fault"); // WriteFault::Kind of A's push of the tax invoice
    QTest::newRow("A's push goes whole") << int(WriteFault::None);
    QTest::newRow("A's push killed after the cloud took it") << int(WriteFault::Killed);
    QTest::newRow("A's answer lost") << int(WriteFault::AnswerLost);
}

// Tax invoice TI-1 (2 x 10) synced to both counters. A edits it to 3 and syncs (its push of the
// tax invoice perhaps cut once the cloud took it); B, which had not pulled that, edits it to 4 and
// syncs; then A, B, A sync. B's edit came last and stays: on both counters and in the cloud the
// tax invoice and its history copy read 4 x 10 = 40.00, and only A is told, once, that its 3 was
// not kept.
void TstSyncKeptTogether::aTaxInvoiceAndItsCopyNeverDiffer()
{
    QFETCH(int, fault);
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString t = sellOnTaxInvoice(item, 2);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::A});
    editTaxInvoice(t, 3);
    const auto cut = std::make_shared<WriteFault>(WriteFault{WriteFault::Kind(fault), kTaxInvoices});
    arm(devices, cut);
    QSignalSpy toldA(&SyncService::instance(), &SyncService::notices);
    setOnline(true);
    awaitTask(SyncService::instance().syncNow());
    setOnline(false);
    disarm(devices);
    QCOMPARE(cut->fired, fault != WriteFault::None);
    QStringList heard;
    for (const QList<QVariant> &n : std::as_const(toldA))
        heard += n.at(0).toStringList().filter(QStringLiteral("TI-1"));

    devices.use(TwoDevices::B);
    editTaxInvoice(t, 4);
    const QList<QStringList> told = syncAndListen(devices, QStringLiteral("BABA"), QStringLiteral("TI-1"));
    heard += told[TwoDevices::A];
    QCOMPARE(heard, QStringList{QStringLiteral("Tax invoice TI-1 was also changed on another counter; that version was "
                                               "kept: your change Steel Tumbler 250 ml 2 -> 3 was not")});
    QCOMPARE(told[TwoDevices::B], QStringList());
    const QString shown = QStringLiteral("4 x 10 = ₹40.00, paid ₹0.00");
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        QCOMPARE(taxInvoiceAndCopy(t), qMakePair(shown, shown));
    }
    QCOMPARE(devices.cloudDocument(kTaxInvoices + QLatin1Char('/') + t)->value(QStringLiteral("grandTotal")).toString(),
             QStringLiteral("40"));
    QCOMPARE(devices.cloudDocument(kBills + QLatin1Char('/') + t)->value(QStringLiteral("total")).toDouble(), 40.0);
    // The tax invoice takes 4 everywhere.
    QCOMPARE(cloudStock(devices, item), kOpening - 4);
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        QCOMPARE(stockOf(item), kOpening - 4);
    }
}

void TstSyncKeptTogether::aPaymentAndAnEditOnTwoCountersReachTheCopyOnce_data()
{
    QTest::addColumn<int>("fault");     // WriteFault::Kind of A's first push of the tax invoice
    QTest::addColumn<int>("editFault"); // and of B's first push of its edit
    QTest::addColumn<double>("paidOnB"); // taken on B beside its edit
    QTest::addColumn<QString>("paid");   // 10.10 taken on A, and B's
    QTest::addColumn<QStringList>("toldA");
    QTest::addColumn<QStringList>("toldB");
    QTest::newRow("both pushes go whole") << int(WriteFault::None) << int(WriteFault::None) << 0.0 << "10.10" << QStringList() << QStringList();
    QTest::newRow("A's first answer lost") << int(WriteFault::AnswerLost) << int(WriteFault::None) << 0.0 << "10.10" << QStringList()
                                           << QStringList();
    QTest::newRow("B killed after the cloud took its edit") << int(WriteFault::None) << int(WriteFault::Killed) << 0.0
                                                            << "10.10" << QStringList() << QStringList();
    QTest::newRow("B's answer to its edit lost") << int(WriteFault::None) << int(WriteFault::AnswerLost) << 0.0 << "10.10"
                                                 << QStringList() << QStringList();
    QTest::newRow("B killed after the cloud took its edit and 5.25") << int(WriteFault::None) << int(WriteFault::Killed)
                                                                     << 5.25 << "15.35"
        << QStringList{QStringLiteral("Tax invoice TI-1 was also paid on another counter: ₹10.10 here, ₹5.25 there: paid "
                                      "₹15.35, ₹4.65 due. Correct it if this was one payment")}
        << QStringList{QStringLiteral("Tax invoice TI-1 was also paid on another counter: ₹5.25 here, ₹10.10 there: paid "
                                      "₹15.35, ₹4.65 due. Correct it if this was one payment")};
}

// A makes tax invoice TI-1 (1 x 10) and syncs, perhaps never hearing that the cloud took it; B
// pulls it (the history copy comes ahead of the tax invoice, and waits for it). Then A takes
// 10.10 on it while B sets its line to 2 (perhaps taking 5.25 too); B's push of the edit is
// perhaps cut once the cloud took the tax invoice (its copy went up whole before it); then A, B,
// A, B, A, B sync. All changes stay, each counted once: on both counters and in the cloud the tax
// invoice and its history copy read 2 x 10 = 20.00 with both payments; nobody is told of a change
// replaced but that of a payment taken on both, which each counter hears.
void TstSyncKeptTogether::aPaymentAndAnEditOnTwoCountersReachTheCopyOnce()
{
    QFETCH(int, fault);
    QFETCH(int, editFault);
    QFETCH(double, paidOnB);
    QFETCH(QString, paid);
    QFETCH(QStringList, toldA);
    QFETCH(QStringList, toldB);
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString t = sellOnTaxInvoice(item, 1);
    const auto cut = std::make_shared<WriteFault>(WriteFault{WriteFault::Kind(fault), kTaxInvoices});
    arm(devices, cut);
    setOnline(true);
    awaitTask(SyncService::instance().syncNow());
    setOnline(false);
    disarm(devices);
    QCOMPARE(cut->fired, fault != WriteFault::None);
    devices.use(TwoDevices::B);
    syncOffline();

    devices.use(TwoDevices::A);
    payTaxInvoice(t, 10.10);
    devices.use(TwoDevices::B);
    editTaxInvoice(t, 2);
    if (paidOnB > 0)
        payTaxInvoice(t, paidOnB);
    if (editFault != WriteFault::None) {
        const auto cutEdit = std::make_shared<WriteFault>(WriteFault{WriteFault::Kind(editFault), kTaxInvoices});
        arm(devices, cutEdit);
        setOnline(true);
        awaitTask(SyncService::instance().syncNow());
        setOnline(false);
        disarm(devices);
        QVERIFY(cutEdit->fired);
    }
    const QList<QStringList> told = syncAndListen(devices, QStringLiteral("ABABAB"), QStringLiteral("TI-1"));
    QCOMPARE(told[TwoDevices::A], toldA);
    QCOMPARE(told[TwoDevices::B], toldB);
    const QString shown = QStringLiteral("2 x 10 = ₹20.00, paid ₹") + paid;
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        QCOMPARE(taxInvoiceAndCopy(t), qMakePair(shown, shown));
    }
    QCOMPARE(devices.cloudDocument(kTaxInvoices + QLatin1Char('/') + t)->value(QStringLiteral("paidAmount")).toString(),
             paid);
    QCOMPARE(devices.cloudDocument(kBills + QLatin1Char('/') + t)->value(QStringLiteral("paidAmount")).toDouble(),
             paid.toDouble());
}

// Tax invoice TI-1 (1 x 10) synced to both counters. B takes 50.50 on it and syncs. A's pull is
// cut once the bills are in: B's copy came ahead of B's tax invoice, and the row waits for it.
// A then sets the line to 7 and syncs first. B's payment is counted once: on both counters and in
// the cloud the tax invoice and its copy read 7 x 10 = 70.00, paid 50.50.
void TstSyncKeptTogether::aCopyPulledAheadOfItsTaxInvoiceTakesNoPaymentOut()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString t = sellOnTaxInvoice(item, 1);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::A});
    devices.use(TwoDevices::B);
    payTaxInvoice(t, 50.50);
    syncOffline();
    devices.use(TwoDevices::A);
    QCOMPARE(syncCutAfter(kBills), SyncOutcome::Failed);
    const QString before = QStringLiteral("1 x 10 = ₹10.00, paid ₹0.00");
    QCOMPARE(taxInvoiceAndCopy(t), qMakePair(before, before));
    editTaxInvoice(t, 7);
    syncAndListen(devices, QStringLiteral("ABABAB"), QStringLiteral("TI-1"));
    const QString shown = QStringLiteral("7 x 10 = ₹70.00, paid ₹50.50");
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        QCOMPARE(taxInvoiceAndCopy(t), qMakePair(shown, shown));
    }
    QCOMPARE(devices.cloudDocument(kTaxInvoices + QLatin1Char('/') + t)->value(QStringLiteral("paidAmount")).toString(),
             QStringLiteral("50.50"));
    QCOMPARE(devices.cloudDocument(kBills + QLatin1Char('/') + t)->value(QStringLiteral("paidAmount")).toDouble(), 50.50);
}

// An older version's pull, cut between a tax invoice and its copy, left the tax invoice alone. At
// the next start, before any screen or sync, its copy is there and says what it says.
void TstSyncKeptTogether::aTaxInvoiceLeftWithoutItsCopyIsMendedAtStart()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString t = sellOnTaxInvoice(item, 3);
    syncOffline();
    db().execute(QStringLiteral("DELETE FROM invoices WHERE remoteId = ?"), {t});
    QCOMPARE(taxInvoiceAndCopy(t).second, QString());

    devices.use(TwoDevices::B);
    devices.use(TwoDevices::A); // a restart
    SyncService::instance().initialize();
    const QString shown = QStringLiteral("3 x 10 = ₹30.00, paid ₹0.00");
    QCOMPARE(taxInvoiceAndCopy(t), qMakePair(shown, shown));
}

// Meena's entry of 250 synced to both counters. B, before it hears of anything, lends her 40 more;
// A deletes her and syncs; B's sync sends its 40 up and is cut once she is pulled away: B shows
// none of her entries. A's next pull brings B's 40 and is cut before its end. A never shows an
// entry of hers, not after a restart, and is told once; once A syncs whole the cloud holds none.
void TstSyncKeptTogether::aCopyLeftDifferingFollowsItsTaxInvoice_data()
{
    QTest::addColumn<bool>("restart"); // else the next pull, which brings nothing, ends
    QTest::newRow("at a start") << true;
    QTest::newRow("at the end of a pull") << false;
}

// Tax invoice TI-1 (3 x 10) synced; a pass cut between it and its history copy left the copy
// reading ₹60 with ₹5 paid. The next start, or the end of the next pull, makes the copy read as
// the tax invoice does again; the copy then says what the cloud's copy says, so nothing waits.
void TstSyncKeptTogether::aCopyLeftDifferingFollowsItsTaxInvoice()
{
    QFETCH(bool, restart);
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString t = sellOnTaxInvoice(item, 3);
    syncOffline();
    db().execute(QStringLiteral("UPDATE invoices SET total = 60, paidAmount = 5 WHERE remoteId = ?"), {t});
    const QString shown = QStringLiteral("3 x 10 = ₹30.00, paid ₹0.00");
    QVERIFY(taxInvoiceAndCopy(t).second != shown);

    if (restart) {
        devices.use(TwoDevices::B);
        devices.use(TwoDevices::A);
        SyncService::instance().initialize();
    } else {
        syncOffline();
    }
    QCOMPARE(taxInvoiceAndCopy(t), qMakePair(shown, shown));
    QVERIFY(!awaitTask(SyncService::instance().hasPendingSync()));
}

void TstSyncKeptTogether::aSyncThatBringsATaxInvoicesChangeLeavesNothingWaiting_data()
{
    QTest::addColumn<bool>("paid"); // A pays on it, else edits its line
    QTest::addColumn<QString>("shown");
    QTest::newRow("an edit") << false << "3 x 10 = ₹30.00, paid ₹0.00";
    QTest::newRow("a payment") << true << "2 x 10 = ₹20.00, paid ₹5.00";
}

// Tax invoice TI-1 on both counters; A changes it and syncs. B's next whole sync brings the tax
// invoice and its copy as A wrote them: B's copy is in step with the cloud, and nothing of B's
// waits to go up (a sign-out would push nothing first).
void TstSyncKeptTogether::aSyncThatBringsATaxInvoicesChangeLeavesNothingWaiting()
{
    QFETCH(bool, paid);
    QFETCH(QString, shown);
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString t = sellOnTaxInvoice(item, 2);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::A});
    if (paid)
        payTaxInvoice(t, 5);
    else
        editTaxInvoice(t, 3);
    syncOffline();
    devices.use(TwoDevices::B);
    syncOffline();
    QCOMPARE(taxInvoiceAndCopy(t), qMakePair(shown, shown));
    QCOMPARE(LocalChanges::withUnsyncedRows(), QStringList());
    QVERIFY(!awaitTask(SyncService::instance().hasPendingSync()));
}

void TstSyncKeptTogether::anEntryOfACustomerDeletedElsewhereNeverShows()
{
    TwoDevices devices;
    setOnline(false);
    const QString meena = customerWithAnEntry(250);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    lendToMeena(meena, 40);
    devices.use(TwoDevices::A);
    CustomerProvider customers;
    customers.deleteCustomer(meena);
    syncOffline();
    devices.use(TwoDevices::B);
    QCOMPARE(syncCutAfter(kCustomers), SyncOutcome::Failed);
    QCOMPARE(entriesHere(), QStringList());

    devices.use(TwoDevices::A);
    QSignalSpy told(&SyncService::instance(), &SyncService::notices);
    QCOMPARE(syncCutAfter(kEntries), SyncOutcome::Failed);
    QCOMPARE(entriesHere(), QStringList());
    devices.use(TwoDevices::B);
    devices.use(TwoDevices::A); // a restart
    SyncService::instance().initialize();
    QCOMPARE(entriesHere(), QStringList());
    // Another session, without the listeners and the connectivity follower the start set going.
    devices.use(TwoDevices::B);
    devices.use(TwoDevices::A);
    QStringList heard;
    for (const QList<QVariant> &n : std::as_const(told))
        heard += n.at(0).toStringList().filter(QStringLiteral("Meena"));
    heard += syncAndListen(devices, QStringLiteral("A"), QStringLiteral("Meena"))[TwoDevices::A];
    QCOMPARE(heard, QStringList{QStringLiteral("Khata entry of ₹40.00 for Meena Kumari removed: the customer was deleted")});
    QCOMPARE(cloudIds(devices, kEntries), QStringList());
    QCOMPARE(cloudIds(devices, kCustomers), QStringList());
}

// Meena Kumari with ₹250 lent on A, synced to both counters. B, offline, deletes her; A lends her
// ₹60 more and syncs; then B and A sync. She and her entries are gone on both counters and in the
// cloud; A, whose entries went with her, is told of each, and B of the one its delete had not seen.
void TstSyncKeptTogether::aStaleCustomerDeleteTellsEachEntrysMaker()
{
    TwoDevices devices;
    setOnline(false);
    const QString meena = customerWithAnEntry(250);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    CustomerProvider customers;
    customers.deleteCustomer(meena);
    devices.use(TwoDevices::A);
    lendToMeena(meena, 60);
    syncOffline();
    const QList<QStringList> told = syncAndListen(devices, QStringLiteral("BAB"), QStringLiteral("Meena"));
    const QString went = QStringLiteral("Khata entry of ₹%1 for Meena Kumari removed: the customer was deleted");
    QStringList toldA = told[TwoDevices::A];
    toldA.sort();
    QCOMPARE(toldA, (QStringList{went.arg(QStringLiteral("250.00")), went.arg(QStringLiteral("60.00"))}));
    QCOMPARE(told[TwoDevices::B], QStringList{went.arg(QStringLiteral("60.00"))});
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        QCOMPARE(entriesHere(), QStringList());
    }
    QCOMPARE(cloudIds(devices, kEntries), QStringList());
    QCOMPARE(cloudIds(devices, kCustomers), QStringList());
}

// Meena Kumari deleted on this counter, her delete not yet gone up; a pull cut short stored an
// entry of hers from another counter. The next start removes it before the ledger shows it.
void TstSyncKeptTogether::anEntryOfACustomerDeletedHereGoesAtStart()
{
    TwoDevices devices;
    setOnline(false);
    const QString meena = customerWithAnEntry(250);
    syncOffline();
    CustomerProvider customers;
    customers.deleteCustomer(meena);
    TransactionEntry pulled;
    pulled.customerId = meena;
    pulled.customerName = QStringLiteral("Meena Kumari");
    pulled.date = QDateTime(QDate(2025, 3, 2), QTime(10, 0));
    pulled.amount = 60;
    pulled.remoteId = QStringLiteral("entry-from-b");
    db().insertTransaction(pulled);
    QCOMPARE(entriesHere(), QStringList{QStringLiteral("Meena Kumari: 60")});

    devices.use(TwoDevices::B);
    devices.use(TwoDevices::A); // a restart
    SyncService::instance().initialize();
    QCOMPARE(entriesHere(), QStringList());
}

TAMRIVO_TEST_GUILESS_MAIN(TstSyncKeptTogether)
} // namespace tst_sync_kept_together
#include "tst_sync_kept_together.moc"
