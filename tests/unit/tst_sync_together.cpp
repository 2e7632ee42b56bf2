#include "await_task.h"
#include "services/sync/sync_notices.h"
#include "cloud/firestore_client.h"
#include "models/estimate.h"
#include "providers/customer_provider.h"
#include "services/billing/paise.h"
#include "services/storage/database_helper.h"
#include "services/sync/estimate_conversions.h"
#include "services/sync/sync_service.h"
#include "sync_test_names.h"
#include "test_main.h"
#include "two_counters.h"
#include "two_devices.h"

#include <QtTest>

// A pull stores a record with what depends on it, so a pull cut short never leaves one without
// the other on screen; what an older version's cut pull left half done is finished at start.
namespace tst_sync_together {
using namespace SyncTestNames;
using namespace TwoCounters;

namespace {
struct Sold {
    QString item;
    QString taxInvoice;
};

// A's tax invoice TI-1 of two Steel Tumblers at 10, sold and synced; A stays current.
Sold taxInvoiceSoldAndSyncedOnA()
{
    setOnline(false);
    Sold sold;
    sold.item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    sold.taxInvoice = sellOnTaxInvoice(sold.item, 2);
    syncOffline();
    return sold;
}

// What the current device lacks of that sale: the tax invoice, its history copy (TI-1, total
// 20.00) and the two tumblers taken once, as the copy takes no stock. Empty when it holds all.
QString taxInvoiceWithItsCopyLacking(const Sold &sold)
{
    if (!db().getBusinessInvoiceByRemoteId(sold.taxInvoice))
        return QStringLiteral("no tax invoice");
    const std::optional<Invoice> copy = db().getInvoiceByRemoteId(sold.taxInvoice);
    if (!copy)
        return QStringLiteral("no history copy");
    if (!copy->isBusinessCopy())
        return QStringLiteral("a bill, not a history copy");
    if (copy->invoiceNumber != QLatin1String("TI-1") || Paise::of(copy->total) != 2000)
        return QStringLiteral("copy %1 of %2 paise").arg(copy->invoiceNumber).arg(Paise::of(copy->total));
    if (stockOf(sold.item) != kOpening - 2)
        return QStringLiteral("%1 taken").arg(kOpening - stockOf(sold.item));
    return {};
}
} // namespace

class TstSyncTogether : public QObject {
    Q_OBJECT
private slots:
    void aCustomersRemovalTakesHerEntries();
    void aTaxInvoiceComesWithItsHistoryCopy();
    void aHistoryCopyNeverComesAheadOfItsTaxInvoice();
    void aConvertedEstimateLeftByAnOlderPullGoesAtStart();
};

// Meena and her entry synced to both counters; A deletes her and syncs. B's pull, cut right after
// the customers, removed her entry with her: the ledger never lists an entry without its customer.
void TstSyncTogether::aCustomersRemovalTakesHerEntries()
{
    TwoDevices devices;
    setOnline(false);
    const QString meena = customerWithAnEntry(250);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    QCOMPARE(db().getTransactions().size(), 1);
    devices.use(TwoDevices::A);
    CustomerProvider().deleteCustomer(meena);
    syncOffline();

    devices.use(TwoDevices::B);
    QCOMPARE(syncCutAfter(kCustomers), SyncOutcome::Failed);
    QVERIFY(!db().getCustomer(meena));
    QCOMPARE(db().getTransactions().size(), 0);
    syncOffline();
    QCOMPARE(db().getTransactions().size(), 0);
    QCOMPARE(cloudIds(devices, kEntries), QStringList());
    QCOMPARE(SyncService::instance().syncNotices().changeNotices(), QStringList());
}

// A's tax invoice reaches the cloud before its history copy does (here: the copy is not there at
// all). B's pull stores the tax invoice with a history copy made of it; once the cloud's copy
// comes, it takes that one's place.
void TstSyncTogether::aTaxInvoiceComesWithItsHistoryCopy()
{
    TwoDevices devices;
    const Sold sold = taxInvoiceSoldAndSyncedOnA();
    const QString copyPath = QStringLiteral("users/%1/invoices/%2").arg(devices.uid(), sold.taxInvoice);
    const QVariantMap copyInCloud = *devices.cloudDocument(QStringLiteral("invoices/") + sold.taxInvoice);
    awaitTask(FirestoreClient::deleteDocument(copyPath));

    devices.use(TwoDevices::B);
    syncOffline();
    QCOMPARE(taxInvoiceWithItsCopyLacking(sold), QString());

    awaitTask(FirestoreClient::mergeDocument(copyPath, copyInCloud));
    syncOffline();
    QCOMPARE(db().getAllInvoices().size(), 1);
    QCOMPARE(db().getInvoiceByRemoteId(sold.taxInvoice)->syncState, QStringLiteral("synced"));
}

// A's tax invoice and its history copy are in the cloud. B's pull, cut right after the bills,
// left the copy for the tax invoice's pull: the history never shows a tax invoice the tax invoice
// list lacks. The next sync brings both.
void TstSyncTogether::aHistoryCopyNeverComesAheadOfItsTaxInvoice()
{
    TwoDevices devices;
    const Sold sold = taxInvoiceSoldAndSyncedOnA();

    devices.use(TwoDevices::B);
    QCOMPARE(syncCutAfter(kBills), SyncOutcome::Failed);
    QVERIFY(!db().getInvoiceByRemoteId(sold.taxInvoice));
    QVERIFY(!db().getBusinessInvoiceByRemoteId(sold.taxInvoice));
    syncOffline();
    QCOMPARE(taxInvoiceWithItsCopyLacking(sold), QString());
}

// A converts EST-1 and syncs. On B an older version's pull was cut after the bills: the bill is
// here, its estimate too, and no conversion was noted. B's next start removes the estimate before
// any screen shows it, and it is never converted again there.
void TstSyncTogether::aConvertedEstimateLeftByAnOlderPullGoesAtStart()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString est = estimate(item, 3);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    devices.use(TwoDevices::B);
    const Estimate held = *db().getEstimateByRemoteId(est);
    devices.use(TwoDevices::A);
    QVERIFY(convert(est, QStringLiteral("001")));
    syncOffline();

    devices.use(TwoDevices::B);
    QCOMPARE(syncCutAfter(kBills), SyncOutcome::Failed);
    // What the older version left: the estimate still stored, nothing noted of its conversion.
    db().write(QStringLiteral("DELETE FROM estimate_conversions"), {});
    db().insertEstimate(held);
    QVERIFY(db().getEstimateByRemoteId(est));

    SyncService::instance().initialize();
    QVERIFY(!db().getEstimateByRemoteId(est));
    QCOMPARE(EstimateConversions::ofEstimate(est)->billNumber, QStringLiteral("001"));
    QVERIFY(!convert(est, QStringLiteral("002")));
    // Once noted, a later start reads no bill copies again and finds nothing to do.
    QCOMPARE(EstimateConversions::mendAtStart(), 0);
}

TAMRIVO_TEST_GUILESS_MAIN(TstSyncTogether)
} // namespace tst_sync_together
#include "tst_sync_together.moc"
