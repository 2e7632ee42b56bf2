#include "invoice_fixtures.h"
#include "models/invoice.h"
#include "services/storage/database_helper.h"
#include "services/storage/store_worker.h"
#include "test_env.h"
#include "test_main.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace tst_store_worker {

namespace {
QString s(const char *t) { return QString::fromUtf8(t); }

DatabaseHelper &db() { return DatabaseHelper::instance(); }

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

TAMRIVO_TEST_GUILESS_MAIN(TstStoreWorker)
} // namespace tst_store_worker
#include "tst_store_worker.moc"
