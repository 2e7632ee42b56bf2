#include "invoice_fixtures.h"
#include "platform/account_scope.h"
#include "services/storage/account_storage.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "search_index_pieces.h"
#include "services/storage/database_helper.h"
#include "services/sync/pull_pipeline.h"
#include "services/sync/sync_service.h"
#include "two_counters.h"
#include "two_devices.h"
#include "test_main.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

// The bill search index while a restore stores its bills: the pull merges the index's pieces
// itself between its slices (no commit merges), and whatever it leaves behind, the search
// finds what was stored.
namespace tst_sync_restore_search {
using namespace TwoCounters;

namespace {

// The index's own setting, as stored in its config table (absent: SQLite's default).
QVariant automerge()
{
    const QList<QVariantMap> rows =
        db().rawQuery(QStringLiteral("SELECT v FROM invoices_search_config WHERE k = 'automerge'"));
    return rows.isEmpty() ? QVariant() : rows.first().value(QStringLiteral("v"));
}

int found(const QString &text)
{
    DatabaseHelper::InvoiceFilter filter;
    filter.searchQuery = text;
    return db().countInvoices(filter);
}

QString nameOf(int n) { return QStringLiteral("Kumar%1").arg(1000 + n); }
} // namespace

class TstSyncRestoreSearch : public QObject {
    Q_OBJECT
private slots:
    void restoredBillsAreFound();
    void openingSettlesMergingAgain();
};

void TstSyncRestoreSearch::restoredBillsAreFound()
{
    constexpr int kBills = 120;
    TwoDevices devices;
    setOnline(false);
    devices.use(TwoDevices::A);
    for (int n = 0; n < kBills; ++n) {
        Invoice bill = InvoiceFixtures::invoice(QStringLiteral("R-%1").arg(n), 1);
        bill.id.reset();
        bill.remoteId.reset();
        bill.clientName = nameOf(n);
        InvoiceProvider invoices;
        ItemProvider items;
        invoices.saveBill(bill, &items);
    }
    syncOffline();

    // B starts empty: its pull stores the bills five to a slice, so the index gets many pieces
    // to merge along the way.
    devices.use(TwoDevices::B);
    setOnline(true);
    PullPipeline::setSliceRecords(5);
    QVariant mergingDuringRestore;
    QString renamedFrom;
    QTimer user;
    user.setInterval(0);
    QObject::connect(&user, &QTimer::timeout, [&] {
        const QList<QVariantMap> first = db().rawQuery(
            QStringLiteral("SELECT id, clientName FROM invoices ORDER BY id LIMIT 1"));
        if (first.isEmpty())
            return;
        user.stop();
        mergingDuringRestore = automerge();
        // The user renames a stored bill's client while the rest are still coming.
        renamedFrom = first.first().value(QStringLiteral("clientName")).toString();
        db().execute(QStringLiteral("UPDATE invoices SET clientName = 'Zeenat Traders' WHERE id = ?"),
                     {first.first().value(QStringLiteral("id"))});
    });
    user.start();
    syncOffline();
    PullPipeline::setSliceRecords(PullPipeline::kSliceRecords);

    QCOMPARE(mergingDuringRestore, QVariant(0));
    // Merged as the commits would have: every level holds fewer pieces than make a merge.
    QVERIFY2(SearchIndexPieces::mostOnALevel() < 4, qPrintable(SearchIndexPieces::text()));
    QVERIFY(!renamedFrom.isEmpty());
    QCOMPARE(found(QStringLiteral("Zeenat")), 1);
    QCOMPARE(found(renamedFrom), 0);
    for (int n = 0; n < kBills; ++n) {
        if (nameOf(n) != renamedFrom)
            QVERIFY2(found(nameOf(n)) == 1, qPrintable(nameOf(n)));
    }
    // The index agrees with what it indexes, piece by piece.
    db().execute(QStringLiteral("INSERT INTO invoices_search (invoices_search) VALUES ('integrity-check')"));
}

void TstSyncRestoreSearch::openingSettlesMergingAgain()
{
    TwoDevices devices;
    devices.use(TwoDevices::A);
    // A restore cut short by a crash leaves merging off in the file, and the pieces its slices
    // wrote unmerged.
    db().execute(QStringLiteral("INSERT INTO invoices_search (invoices_search, rank) VALUES ('automerge', 0)"));
    DatabaseHelper::closeConnection();
    {
        QSqlDatabase crashed = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("crashed_restore"));
        crashed.setDatabaseName(AccountStorage::databasePath());
        QVERIFY(crashed.open());
        for (int n = 0; n < 12; ++n) {
            Invoice stored = InvoiceFixtures::invoice(QStringLiteral("C-%1").arg(n), 1);
            stored.clientName = nameOf(n);
            QVariantMap row = stored.toMap();
            row.remove(QStringLiteral("id"));
            QSqlQuery q(crashed);
            QVERIFY(q.prepare(QStringLiteral("INSERT INTO invoices (%1) VALUES (%2)")
                                  .arg(row.keys().join(u','), QStringList(row.size(), QStringLiteral("?")).join(u','))));
            for (const QVariant &v : std::as_const(row))
                q.addBindValue(v);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        crashed.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("crashed_restore"));
    QVERIFY2(SearchIndexPieces::mostOnALevel() >= 4, qPrintable(SearchIndexPieces::text()));
    // The window's next save has them merged, as its own would be, and finds every bill. Offline:
    // no sync of its own outlives the test.
    setOnline(false);
    Invoice bill = InvoiceFixtures::invoice(QStringLiteral("S-1"), 1);
    bill.id.reset();
    bill.remoteId.reset();
    bill.clientName = QStringLiteral("Zeenat Traders");
    InvoiceProvider invoices;
    ItemProvider items;
    invoices.saveBill(bill, &items);
    QTRY_VERIFY2_WITH_TIMEOUT(SearchIndexPieces::mostOnALevel() < 4, qPrintable(SearchIndexPieces::text()), 30000);
    QCOMPARE(found(QStringLiteral("Zeenat")), 1);
    for (int n = 0; n < 12; ++n)
        QVERIFY2(found(nameOf(n)) == 1, qPrintable(nameOf(n)));
    db().execute(QStringLiteral("INSERT INTO invoices_search (invoices_search) VALUES ('integrity-check')"));
}

TAMRIVO_TEST_GUILESS_MAIN(TstSyncRestoreSearch)
} // namespace tst_sync_restore_search
#include "tst_sync_restore_search.moc"
