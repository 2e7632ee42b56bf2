#include "waits.h"

#include "models/transaction_entry.h"
#include "providers/transaction_provider.h"
#include "recording_sync.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "test_env.h"

#include <QtTest>
#include <memory>

namespace {

QDateTime day(int d, int hour = 10) { return QDateTime(QDate(2025, 3, d), QTime(hour, 0), Qt::LocalTime); }

TransactionEntry entry(const QString &customer, const QDateTime &date, double amount, const QString &type,
                       std::optional<QString> remoteId = std::nullopt)
{
    TransactionEntry e;
    e.customerId = customer;
    e.customerName = customer;
    e.date = date;
    e.amount = amount;
    e.type = type;
    e.remoteId = remoteId;
    return e;
}

const QString kDebit = QStringLiteral("debit");
const QString kCredit = QStringLiteral("credit");
const QStringList kDirty{QStringLiteral("markDirty:transactions"), QStringLiteral("syncIfOnline")};

} // namespace

class TstTransactionProvider : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<RecordingSync> sync;
    DatabaseHelper &db() { return DatabaseHelper::instance(); }

private slots:
    void init()
    {
        env = std::make_unique<TestEnv>();
        sync = std::make_unique<RecordingSync>();
    }
    void cleanup()
    {
        sync.reset();
        DatabaseHelper::closeConnection();
        env.reset();
    }

    // Debits add, credits and any other type subtract, per customer.
    void balances_data()
    {
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QList<double>>("amounts");
        QTest::addColumn<double>("balance");
        QTest::newRow("gave, got, gave") << QStringList{kDebit, kCredit, kDebit} << QList<double>{500, 200, 50} << 350.0;
        QTest::newRow("only got") << QStringList{kCredit, kCredit} << QList<double>{100, 300} << -400.0;
        QTest::newRow("unknown type counts as got")
            << QStringList{kDebit, QStringLiteral("refund")} << QList<double>{100, 30} << 70.0;
        QTest::newRow("type is exact") << QStringList{QStringLiteral("Debit")} << QList<double>{10} << -10.0;
    }
    void balances()
    {
        QFETCH(QStringList, types);
        QFETCH(QList<double>, amounts);
        QFETCH(double, balance);
        QList<TransactionEntry> entries;
        for (qsizetype k = 0; k < types.size(); ++k) {
            entries.append(entry(QStringLiteral("a"), day(1), amounts.at(k), types.at(k)));
            entries.append(entry(QStringLiteral("other"), day(1), 1000, kDebit)); // never mixed in
        }
        const KhataBalances b = TransactionProvider::balancesByCustomer(entries);
        QCOMPARE(b.value(QStringLiteral("a")), balance);
        QCOMPARE(b.value(QStringLiteral("other")), 1000.0 * types.size());
        QCOMPARE(b.keys(), (QStringList{QStringLiteral("a"), QStringLiteral("other")}));
        QVERIFY(!TransactionProvider::balancesByCustomer({}).contains(QStringLiteral("a")));
    }

    void balancesOverStoredLedger()
    {
        db().insertTransaction(entry(QStringLiteral("a"), day(1), 500, kDebit));
        db().insertTransaction(entry(QStringLiteral("b"), day(2), 120, kCredit));
        db().insertTransaction(entry(QStringLiteral("a"), day(3), 200, kCredit));
        db().insertTransaction(entry(QStringLiteral("b"), day(4), 20, kDebit));
        db().insertTransaction(entry(QStringLiteral("a"), day(5), 50, kDebit));
        TransactionProvider p;
        const KhataBalances b = TransactionProvider::balancesByCustomer(p.transactions());
        QCOMPARE(b.value(QStringLiteral("a")), 350.0);
        QCOMPARE(b.value(QStringLiteral("b")), -100.0);
        // Latest first, so customer a (entry of the 5th) comes first.
        QCOMPARE(b.keys(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(TransactionProvider::balancesByCustomer(p.loadForCustomer(QStringLiteral("b"))).value(QStringLiteral("b")),
                 -100.0);
    }

    void periodLoadThenAddHoldsEveryEntry()
    {
        db().insertTransaction(entry(QStringLiteral("a"), day(1), 1, kDebit));
        db().insertTransaction(entry(QStringLiteral("a"), day(5), 2, kDebit));
        TransactionProvider p;
        p.loadAll(day(5, 0), day(5, 23));
        QCOMPARE(p.transactions().size(), 1);
        const QList<TransactionEntry> held = p.transactions();
        p.add(entry(QStringLiteral("b"), day(6), 3, kCredit));
        QCOMPARE(p.transactions().size(), 3);
        QCOMPARE(held.size(), 1);
        const TransactionEntry added = p.transactions().first();
        QCOMPARE(added.syncState, QStringLiteral("new"));
        QVERIFY(added.remoteId && !added.remoteId->isEmpty());
        QCOMPARE(sync->take(), kDirty);
    }

    void editKeepsTheStoredRemoteId()
    {
        const qint64 id = db().insertTransaction(entry(QStringLiteral("a"), day(1), 10, kDebit, QStringLiteral("r-1")));
        TransactionProvider p;
        TransactionEntry edited = entry(QStringLiteral("a"), day(1), 25, kDebit); // built from the form, no remote id
        edited.id = id;
        p.update(edited);
        const TransactionEntry stored = *db().getTransaction(id);
        QCOMPARE(stored.amount, 25.0);
        QCOMPARE(stored.remoteId, std::optional<QString>(QStringLiteral("r-1")));
        QCOMPARE(stored.syncState, QStringLiteral("updated"));
        QCOMPARE(sync->take(), kDirty);
    }

    // A refused write throws and reports nothing; a stored write whose reload fails is still
    // reported for the cloud; an edit of an entry deleted meanwhile is refused, not "saved".
    void writesReportWhatReallyHappened()
    {
        TransactionProvider p;
        db().execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON transactions "
                                    "BEGIN SELECT RAISE(ABORT, 'attempt to write a readonly database'); END"));
        QVERIFY_THROWS_EXCEPTION(AppError, p.add(entry(QStringLiteral("a"), day(1), 5, kDebit)));
        QVERIFY(sync->take().isEmpty());
        db().execute(QStringLiteral("DROP TRIGGER refuse"));

        const qint64 unreadable = db().insertTransaction(entry(QStringLiteral("a"), day(1), 10, kDebit));
        db().execute(QStringLiteral("UPDATE transactions SET amount = 'ten' WHERE id = ?"), {unreadable});
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error loading transactions: ")));
        p.add(entry(QStringLiteral("b"), day(2), 3, kCredit));
        QCOMPARE(db().getTransactions(QStringLiteral("b")).size(), 1);
        QCOMPARE(sync->take(), kDirty);

        TransactionEntry gone = entry(QStringLiteral("b"), day(2), 4, kCredit);
        gone.id = unreadable + 100;
        QVERIFY_THROWS_EXCEPTION(AppError, p.update(gone));
        QVERIFY(sync->take().isEmpty());
    }

    void removeQueuesTheCloudDeleteOnlyForPushedEntries()
    {
        const qint64 plain = db().insertTransaction(entry(QStringLiteral("a"), day(1), 1, kDebit));
        const qint64 old = db().insertTransaction(entry(QStringLiteral("a"), day(2), 2, kDebit, QStringLiteral("r-2")));
        const qint64 today = db().insertTransaction(entry(QStringLiteral("a"), day(9), 3, kDebit, QStringLiteral("r-3")));
        TransactionProvider p;
        p.loadAll(day(9, 0), day(9, 23));

        p.remove(plain);
        QVERIFY(sync->take().isEmpty());
        // Outside the loaded period: its cloud document goes as well.
        p.remove(old);
        QCOMPARE(sync->take(), QStringList{QStringLiteral("queueDelete:transactions:r-2")} + kDirty);
        p.remove(today);
        QCOMPARE(sync->take(), QStringList{QStringLiteral("queueDelete:transactions:r-3")} + kDirty);
        QVERIFY(db().getTransactions().isEmpty());
        QVERIFY(p.transactions().isEmpty());
    }

    void reloadKeepsEntriesWhenOnlyDatesChanged()
    {
        const qint64 id = db().insertTransaction(entry(QStringLiteral("a"), day(1), 10, kDebit));
        TransactionProvider p;
        TransactionEntry moved = *db().getTransaction(id);
        moved.date = day(2);
        db().updateTransaction(moved);
        p.loadAll();
        QCOMPARE(p.transactions().first().date, day(1));
        moved.amount = 11;
        db().updateTransaction(moved);
        p.loadAll();
        QCOMPARE(p.transactions().first().date, day(2));
    }

    void failedLoadClearsTheFlagAndPassesTheError()
    {
        db().insertTransaction(entry(QStringLiteral("a"), day(1), 10, kDebit));
        db().execute(QStringLiteral("UPDATE transactions SET amount = 'ten'"));
        TransactionProvider p; // the constructor's load only logs
        QVERIFY_THROWS_EXCEPTION(AppError, p.loadAll());
        QVERIFY(!p.isLoading());
        QVERIFY(p.transactions().isEmpty());
    }

    void reloadsOnItsCompletionStage()
    {
        TransactionProvider p;
        db().insertTransaction(entry(QStringLiteral("a"), day(1), 10, kDebit));
        emit SyncService::instance().syncStream(QStringLiteral("completed_transaction"));
        QCoreApplication::processEvents();
        QVERIFY(p.transactions().isEmpty());
        emit SyncService::instance().syncStream(QStringLiteral("completed_transactions"));
        QTRY_COMPARE(p.transactions().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TstTransactionProvider)
#include "tst_transaction_provider.moc"
