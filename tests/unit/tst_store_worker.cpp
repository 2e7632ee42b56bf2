#include "invoice_fixtures.h"
#include "models/invoice.h"
#include "services/storage/database_helper.h"
#include "search_index_pieces.h"
#include "services/storage/store_worker.h"
#include "test_env.h"
#include "test_main.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace tst_store_worker {

namespace {
QString s(const char *t) { return QString::fromUtf8(t); }

DatabaseHelper &db() { return DatabaseHelper::instance(); }

int deleteRows()
{
    return db().rawQuery(s("SELECT COUNT(*) AS n FROM cloud_deletes")).first().value(s("n")).toInt();
}

// The pages the log holds now and those written back, from a checkpoint of the test's own.
QPair<int, int> logPages()
{
    QSqlQuery q = db().execute(s("PRAGMA wal_checkpoint(PASSIVE)"));
    return q.next() ? QPair<int, int>{q.value(1).toInt(), q.value(2).toInt()} : QPair<int, int>{-1, -1};
}

int billsFound(const QString &text)
{
    DatabaseHelper::InvoiceFilter filter;
    filter.searchQuery = text;
    return db().countInvoices(filter);
}

QVariant searchAutomerge()
{
    const QList<QVariantMap> rows = db().rawQuery(s("SELECT v FROM invoices_search_config WHERE k = 'automerge'"));
    return rows.isEmpty() ? QVariant() : rows.first().value(s("v"));
}

QStringList storedNumbers()
{
    QStringList out;
    for (const QVariantMap &row : db().rawQuery(s("SELECT invoiceNumber FROM invoices ORDER BY invoiceNumber")))
        out.append(row.value(s("invoiceNumber")).toString());
    return out;
}
} // namespace

class TstStoreWorker : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void aWindowWriteBesideAStoreKeepsBoth_data();
    void aWindowWriteBesideAStoreKeepsBoth();
    void workerCheckpointKeepsEveryWrite();
    void commitsCheckpointAgainOnceTheLogIsBack();
    void aLongLogLeftByTheWindowIsWrittenBackByTheWorker();
    void windowSavesLeaveSearchMergesToTheWorker();

private:
    std::unique_ptr<TestEnv> m_env;
};

void TstStoreWorker::init()
{
    m_env = std::make_unique<TestEnv>();
    DatabaseHelper::closeConnection();
}

void TstStoreWorker::cleanup()
{
    DatabaseHelper::closeConnection();
    m_env.reset();
}

void TstStoreWorker::aWindowWriteBesideAStoreKeepsBoth_data()
{
    QTest::addColumn<bool>("readsFirst");
    QTest::newRow("a save") << false;
    // Its snapshot, taken before the store commits, could not be written on after it.
    QTest::newRow("a save that reads first") << true;
}

void TstStoreWorker::aWindowWriteBesideAStoreKeepsBoth()
{
    QFETCH(bool, readsFirst);
    db().insertInvoice(InvoiceFixtures::invoice(s("W-0"), 1));
    std::atomic_bool storing{false};
    std::atomic_bool windowWrites{false};
    // A pull's slice: its transaction is open, and stays so while the window writes.
    QFuture<void> store = StoreWorker::run([&] {
        db().transaction([&] {
            db().insertInvoice(InvoiceFixtures::invoice(s("P-1"), 2));
            storing = true;
            while (!windowWrites.load())
                QThread::yieldCurrentThread();
            // Long enough for the window's write to meet the open transaction.
            QThread::msleep(200);
            db().insertInvoice(InvoiceFixtures::invoice(s("P-2"), 3));
        });
    });
    QTRY_VERIFY_WITH_TIMEOUT(storing.load(), 30000);
    windowWrites = true;
    int seen = -1;
    db().transaction([&] {
        if (readsFirst)
            seen = db().getInvoiceCount();
        db().insertInvoice(InvoiceFixtures::invoice(s("W-1"), 4));
    });
    store.waitForFinished();
    // The window's transaction began after the store's commit: it saw the store's bills.
    if (readsFirst)
        QCOMPARE(seen, 3);
    QCOMPARE(storedNumbers(), (QStringList{s("P-1"), s("P-2"), s("W-0"), s("W-1")}));
}

// A long run of commits that writes the log back in the worker (as a pull does) while the GUI
// thread goes on writing: every row is kept, in the file itself once the connection closes.
void TstStoreWorker::workerCheckpointKeepsEveryWrite()
{
    const QString path = db().database().databaseName();
    db().setCheckpointsInCommits(false);
    int written = 0;
    const auto commit = [&](int count) {
        db().transaction([&] {
            for (int i = 0; i < count; ++i)
                db().recordCloudDelete(s("invoices"), s("doc-%1-%2").arg(++written).arg(QString(200, u'x')));
        });
    };
    for (int i = 0; i < 50; ++i)
        commit(100);
    QVERIFY(QFileInfo(path + s("-wal")).size() > 0);
    int started = 0;
    // Commits go on while the checkpoints run; each new one starts once the last has ended.
    for (int i = 0; i < 200; ++i) {
        if (db().startCheckpointInWorker())
            ++started;
        commit(20);
    }
    QVERIFY(started >= 1);
    QCOMPARE(deleteRows(), written);
    DatabaseHelper::closeConnection(); // waits for a checkpoint still running
    QVERIFY(db().lastWorkerCheckpointPages() > 0);
    QVERIFY(!QFileInfo::exists(path + s("-wal")) || QFileInfo(path + s("-wal")).size() == 0);
    QCOMPARE(deleteRows(), written);
}

// At the end of a run of commits that left the log alone, worker checkpoints write back what it
// left, and commits checkpoint again only after.
void TstStoreWorker::commitsCheckpointAgainOnceTheLogIsBack()
{
    db().setCheckpointsInCommits(false);
    db().transaction([&] {
        for (int i = 0; i < 2000; ++i)
            db().recordCloudDelete(s("invoices"), s("doc-%1-%2").arg(i).arg(QString(200, u'x')));
    });
    db().handCheckpointsBackToCommits();
    QVERIFY(!db().checkpointsInCommits());
    QTRY_VERIFY_WITH_TIMEOUT(db().checkpointsInCommits(), 30000);
    // Nothing was left for a commit to write back.
    const QPair<int, int> left = logPages();
    QVERIFY(left.first > 0);
    QCOMPARE(left.second, left.first);
    QCOMPARE(deleteRows(), 2000);
}

// A save that leaves the log past 1,000 pages never writes it back on the window's thread (its
// waits for a busy disk froze the window): the worker does, and starts the log again with a
// commit of its own, so that the window's next commit does not wait for the disk to keep the
// log's new head either.
void TstStoreWorker::aLongLogLeftByTheWindowIsWrittenBackByTheWorker()
{
    QVERIFY(db().checkpointsInCommits());
    db().transaction([&] {
        for (int i = 0; i < 5000; ++i)
            db().recordCloudDelete(s("invoices"), s("doc-%1-%2").arg(i).arg(QString(1000, u'x')));
    });
    // Written back by the worker, the log then holding only the worker's commit that started it
    // again (written back by the window's commit, it would hold its thousands of pages until
    // the next commit started it again).
    // The log is empty for a moment between its write-back and that commit: wait for both.
    const auto restarted = [] {
        const int pages = logPages().first;
        return pages >= 1 && pages <= 2;
    };
    QTRY_VERIFY_WITH_TIMEOUT(restarted(), 30000);
    DatabaseHelper::closeConnection();
    QCOMPARE(deleteRows(), 5000);
}

// Bills saved one by one, each in a commit of its own, as a counter saves them all day: no
// commit of the window merges the bill search index (a merge reads pieces of it that after a
// start are on the disk); the worker merges after them, as the commits would have, and each
// bill is found the moment it is saved.
void TstStoreWorker::windowSavesLeaveSearchMergesToTheWorker()
{
    constexpr int kBills = 40;
    db().database();
    QCOMPARE(searchAutomerge(), QVariant(0));
    for (int n = 0; n < kBills; ++n) {
        Invoice bill = InvoiceFixtures::invoice(QStringLiteral("M-%1").arg(n), 1);
        bill.id.reset();
        bill.clientName = QStringLiteral("Kumar%1").arg(1000 + n);
        db().insertInvoice(bill);
        QCOMPARE(billsFound(bill.clientName), 1);
    }
    // Merged as the commits would have: every level holds fewer pieces than make a merge.
    QTRY_VERIFY2_WITH_TIMEOUT(SearchIndexPieces::mostOnALevel() < 4, qPrintable(SearchIndexPieces::text()), 30000);
    QCOMPARE(searchAutomerge(), QVariant(0));
    for (int n = 0; n < kBills; ++n)
        QCOMPARE(billsFound(QStringLiteral("Kumar%1").arg(1000 + n)), 1);
    // The index agrees with what it indexes, piece by piece.
    db().execute(s("INSERT INTO invoices_search (invoices_search) VALUES ('integrity-check')"));
}

TAMRIVO_TEST_GUILESS_MAIN(TstStoreWorker)
} // namespace tst_store_worker
#include "tst_store_worker.moc"
