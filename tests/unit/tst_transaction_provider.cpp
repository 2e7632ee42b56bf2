/*
 * Checks how customers' ledger entries are stored, summed, listed and reported to the sync. The
 * tests write through the database helper or the provider, then hold the provider's figures
 * against a plain pass over the entries or against sums worked out by hand. A recording sync
 * stands in the place of the real one and gives back the calls it received, in order, so a test
 * can also prove that nothing was queued. Environment, sync and database connection are made new
 * for each test and each data row.
 */
#include "waits.h"

#include "models/transaction_entry.h"
#include "providers/transaction_provider.h"
#include "services/billing/khata_figures.h"
#include "recording_sync.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "test_env.h"
#include "utils/format.h"
#include "optional_metatypes.h"
#include "test_main.h"

#include <QSet>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

namespace tst_transaction_provider {

namespace {

// Local time at ten in the morning unless an hour is given, so day(5) lies after a period that
// ends at day(5, 0).
QDateTime day(int d, int hour = 10) { return QDateTime(QDate(2025, 3, d), QTime(hour, 0), Qt::LocalTime); }

// The customer's name repeats the id. Without a remote id the entry counts as never pushed, which
// decides what a removal reports to the sync.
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

// Customer ids from a list written with spaces.
QStringList ids(const char *spaced) { return QString::fromLatin1(spaced).split(QLatin1Char(' '), Qt::SkipEmptyParts); }

const QString kDebit = QStringLiteral("debit");
const QString kCredit = QStringLiteral("credit");
// What one successful local write has to report: the table is marked first and the sync is asked
// for after that, so that the sync already finds the mark.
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
        // The environment comes first because the database that the tests open lives in it.
        env = std::make_unique<TestEnv>();
        sync = std::make_unique<RecordingSync>();
    }
    void cleanup()
    {
        // The reverse order of init: the connection has to be closed while the environment still
        // exists.
        sync.reset();
        DatabaseHelper::closeConnection();
        env.reset();
    }

    // The period's figures read in one aggregate equal what a pass over every entry gives:
    // bounds inclusive to the millisecond, any type but "debit" counted as received, a customer
    // without entries in the period absent, deleted entries gone, and an entry that came in
    // UTC placed by its instant, not by its text.
    void periodFiguresEqualAPassOverTheEntries_data()
    {
        QTest::addColumn<std::optional<QDateTime>>("from");
        QTest::addColumn<std::optional<QDateTime>>("to");
        QTest::addColumn<QStringList>("customers");
        const std::optional<QDateTime> none;
        QTest::newRow("all time") << none << none << ids("a b c d");
        // The upper bound is 23:59:59.000. It takes in the entry of exactly that second and leaves
        // out the one a millisecond later, as well as customer d.
        QTest::newRow("1st to 5th") << std::optional(day(1, 0)) << std::optional(QDateTime(QDate(2025, 3, 5), QTime(23, 59, 59)))
                                    << ids("a b");
        QTest::newRow("the 4th only") << std::optional(day(4, 0)) << std::optional(QDateTime(QDate(2025, 3, 4), QTime(23, 59, 59)))
                                      << ids("a b");
        QTest::newRow("from the 5th") << std::optional(day(5, 0)) << none << ids("a c d");
        // The bound equals the time of the first entry of a, so this row fails if the upper end is
        // treated as exclusive.
        QTest::newRow("up to the 1st, to the millisecond") << none << std::optional(day(1, 0)) << ids("a");
        // The list of expected customers is empty here: a period without entries must give no
        // customers at all and not some with zeros.
        QTest::newRow("a day without entries") << std::optional(day(20, 0)) << std::optional(day(20, 23)) << ids("");
    }
    void periodFiguresEqualAPassOverTheEntries()
    {
        QFETCH(std::optional<QDateTime>, from);
        QFETCH(std::optional<QDateTime>, to);
        QFETCH(QStringList, customers);
        const QDateTime endOf5th(QDate(2025, 3, 5), QTime(23, 59, 59));
        // For the 1st to the 5th, customer a is given 500 + 50.50 = 550.50 and has paid 200.25 +
        // 30 = 230.25, a balance of 320.25. The refund is on the received side because its type is
        // not debit.
        db().insertTransaction(entry(QStringLiteral("a"), day(1, 0), 500, kDebit));
        db().insertTransaction(entry(QStringLiteral("a"), day(3), 200.25, kCredit));
        db().insertTransaction(entry(QStringLiteral("a"), day(4), 30, QStringLiteral("refund")));
        db().insertTransaction(entry(QStringLiteral("a"), endOf5th, 50.5, kDebit));
        // Differs from the entry before it in two ways: it is one millisecond past the bound, and
        // its capital letter makes it count as received, as the type is compared exactly.
        db().insertTransaction(entry(QStringLiteral("a"), endOf5th.addMSecs(1), 70, QStringLiteral("Debit")));
        db().insertTransaction(entry(QStringLiteral("b"), day(2), 120, kCredit));
        db().insertTransaction(entry(QStringLiteral("b"), day(4, 12), 20, kDebit));
        db().insertTransaction(entry(QStringLiteral("c"), day(10), 999, kDebit));
        // 20:00 UTC on the 5th is 01:30 on the 6th here: after the 5th, though its UTC text
        // would sort before the 5th's last second.
        db().insertTransaction(entry(QStringLiteral("d"), QDateTime(QDate(2025, 3, 5), QTime(20, 0), Qt::UTC), 40, kDebit));
        TransactionProvider p;
        // Inserted and removed again to show that a deleted entry leaves the sums. If it stayed,
        // customer b's given amount would be 5020 instead of 20.
        const qint64 deleted = db().insertTransaction(entry(QStringLiteral("b"), day(4), 5000, kDebit, QStringLiteral("r-9")));
        p.remove(deleted);

        // The yardstick: all stored entries are read and filtered in memory, without the aggregate
        // that is under test.
        const QList<TransactionEntry> inPeriod = Khata::within(db().getTransactions(), from, to);
        const TransactionProvider::PeriodFigures figures = p.periodFigures(from, to);
        QStringList got = figures.byCustomer.keys();
        // Sorted so that the comparison does not depend on the order in which the container gives
        // its keys.
        got.sort();
        QCOMPARE(got, customers);
        for (const QString &c : customers) {
            QList<TransactionEntry> own;
            for (const TransactionEntry &e : inPeriod)
                if (e.customerId == c)
                    own << e;
            const Khata::Totals plain = Khata::totalsOf(own);
            QDateTime latest;
            for (const TransactionEntry &e : own)
                if (!latest.isValid() || e.date > latest)
                    latest = e.date;
            const TransactionProvider::CustomerFigures &f = figures.byCustomer.value(c);
            QCOMPARE(f.given, plain.given);
            QCOMPARE(f.got, plain.got);
            QCOMPARE(f.balance(), plain.balance());
            // The last date comes back as text and is parsed before comparing, because the same
            // instant can be written in local time or in UTC.
            QCOMPARE(Dates::parseIso(f.lastDate), std::optional(latest));
        }
        const Khata::Totals plain = Khata::totalsOf(inPeriod);
        QCOMPARE(figures.totals.given, plain.given);
        QCOMPARE(figures.totals.got, plain.got);
    }

    // The all-time figures are kept as entries are written; after every kind of write they
    // equal a pass over the stored entries.
    void keptFiguresFollowEveryWrite()
    {
        // Runs after each write below, and the step's name tells which of them left the figures
        // wrong. Kept figures can drift in ways a single check at the end would not place.
        auto check = [this](const char *step) {
            const QList<TransactionEntry> all = db().getTransactions();
            const QHash<QString, DatabaseHelper::KhataFigures> kept = db().getKhataFigures(std::nullopt, std::nullopt);
            QSet<QString> customers;
            for (const TransactionEntry &e : all)
                customers.insert(e.customerId);
            // Compares the sets of customers both ways, so a customer who has lost the last entry
            // must also vanish from the kept figures.
            QVERIFY2(QSet<QString>(kept.keyBegin(), kept.keyEnd()) == customers, step);
            for (const QString &c : std::as_const(customers)) {
                QList<TransactionEntry> own;
                QDateTime latest;
                for (const TransactionEntry &e : all)
                    if (e.customerId == c) {
                        own << e;
                        if (!latest.isValid() || e.date > latest)
                            latest = e.date;
                    }
                const Khata::Totals plain = Khata::totalsOf(own);
                // Exact equality holds because the amounts used here, such as 20.5, have exact
                // binary forms. With amounts like 0.1, sums built up in a different order could
                // differ in the last digit.
                QVERIFY2(kept.value(c).given == plain.given && kept.value(c).got == plain.got, step);
                // The whole ledger's count, which its list and each of its pages take from the
                // same kept figures.
                const DatabaseHelper::LedgerFigures whole = db().getLedgerFigures(c, std::nullopt, std::nullopt, QStringLiteral("all"));
                QVERIFY2(whole.count == own.size() && whole.given == plain.given && whole.got == plain.got, step);
                // The page holds at most two rows, but its count is that of the whole ledger:
                // after the first writes customer a has three entries, and the count must say 3.
                QVERIFY2(db().getLedgerPage(c, std::nullopt, std::nullopt, QStringLiteral("all"),
                                            DatabaseHelper::LedgerOrder::dateDesc, 0, 2, false).count == own.size(),
                         step);
                QVERIFY2(Dates::parseIso(kept.value(c).lastDate) == std::optional(latest), step);
            }
        };
        TransactionProvider p;
        const qint64 first = db().insertTransaction(entry(QStringLiteral("a"), day(1), 500, kDebit));
        const qint64 latest = db().insertTransaction(entry(QStringLiteral("a"), day(5), 20.5, kCredit));
        db().insertTransaction(entry(QStringLiteral("a"), day(3), 7, QStringLiteral("refund")));
        db().insertTransaction(entry(QStringLiteral("b"), day(2), 120, kCredit));
        check("added");
        // One update changes customer and type together. The 20.50 has to leave the received side
        // of a, whose last date falls back to the 3rd, and join the given side of b.
        TransactionEntry moved = *db().getTransaction(latest);
        moved.customerId = QStringLiteral("b");
        moved.type = kDebit;
        db().updateTransaction(moved);
        check("moved to another customer and type");
        TransactionEntry replacing = entry(QStringLiteral("c"), day(9), 40, kDebit);
        // Inserting with an id that is already taken replaces that row, so the 500 given to a must
        // be taken off before the 40 of c is added. Customer a keeps only the refund of 7.
        replacing.id = first;
        db().insertTransaction(replacing);
        check("replaced by id");
        // This was the newest entry of b, so the last date has to go back from the 5th to the 2nd.
        // It cannot be kept by storing the greatest date seen.
        p.remove(latest);
        check("latest of a customer deleted");
        db().deleteTransactionsByCustomerId(QStringLiteral("c"));
        check("all of a customer deleted");
        // Customers a and b remain with one entry each, while c has gone completely and answers
        // with a count of zero.
        QCOMPARE(db().getKhataFigures(std::nullopt, std::nullopt).size(), 2);
        QCOMPARE(db().getLedgerFigures(QStringLiteral("c"), std::nullopt, std::nullopt, QStringLiteral("all")).count, 0);
    }

    void wholeBalanceAndLedgerReadOneCustomer()
    {
        db().insertTransaction(entry(QStringLiteral("a"), day(1), 500, kDebit));
        db().insertTransaction(entry(QStringLiteral("b"), day(2), 120, kCredit));
        db().insertTransaction(entry(QStringLiteral("a"), day(3), 200, kCredit));
        db().insertTransaction(entry(QStringLiteral("b"), day(4), 20, kDebit));
        db().insertTransaction(entry(QStringLiteral("a"), day(5), 50, kDebit));
        TransactionProvider p;
        // Given less received: 500 - 200 + 50 = 350 for a. For b it is 20 - 120 = -100, so a
        // negative balance means that the customer has paid more than was given.
        QCOMPARE(p.wholeBalance(QStringLiteral("a")), 350.0);
        QCOMPARE(p.wholeBalance(QStringLiteral("b")), -100.0);
        QCOMPARE(p.wholeBalance(QStringLiteral("nobody")), 0.0);
        const QList<TransactionEntry> ledger = p.loadForCustomer(QStringLiteral("b"));
        QCOMPARE(ledger.size(), 2);
        QCOMPARE(ledger.first().date, day(4)); // latest first
        // The range ends at midnight as the 5th begins, and the entry of that day is at ten, so
        // only the one on the 3rd is left.
        QCOMPARE(p.loadForCustomer(QStringLiteral("a"), day(2, 0), day(5, 0)).size(), 1);
    }

    // A ledger's rows as its list lays them out, and their sums, for a period, a type and an
    // order. Entries of "a" (by number): 1 the 1st, 500 given, note "Rice"; 2 the 3rd, 200.25
    // got; 3 the 4th, 30 "refund" with an empty note; 4 the 4th at the same time, 30 given;
    // 5 the 5th at 23:59:59, 50.50 given, note "Tea". Customer "b" has one entry of 120.
    void ledgerRowsAndSums_data()
    {
        using Order = DatabaseHelper::LedgerOrder;
        QTest::addColumn<QString>("customer");
        QTest::addColumn<std::optional<QDateTime>>("from");
        QTest::addColumn<std::optional<QDateTime>>("to");
        QTest::addColumn<QString>("type");
        QTest::addColumn<Order>("order");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<QList<int>>("withNotes");
        QTest::addColumn<double>("given");
        QTest::addColumn<double>("got");
        const std::optional<QDateTime> none;
        const std::optional<QDateTime> from3rd(day(3, 0));
        const std::optional<QDateTime> to5th(QDateTime(QDate(2025, 3, 5), QTime(23, 59, 59)));
        const QString all = QStringLiteral("all");
        // 3 and 4 share a date: by type, "debit" before "refund".
        QTest::newRow("oldest first") << "a" << none << none << all << Order::dateAsc << QList<int>{1, 2, 4, 3, 5}
                                      << QList<int>{1, 5} << 580.5 << 230.25;
        // The exact reverse of the row above, the tie of 3 and 4 included. For given, the sums are
        // 500 + 30 + 50.50 = 580.50; for received, 200.25 + 30 = 230.25.
        QTest::newRow("latest first") << "a" << none << none << all << Order::dateDesc << QList<int>{5, 3, 4, 2, 1}
                                      << QList<int>{1, 5} << 580.5 << 230.25;
        // Equal amounts and dates: the later id first.
        QTest::newRow("amount high to low") << "a" << none << none << all << Order::amountDesc
                                            << QList<int>{1, 2, 5, 4, 3} << QList<int>{1, 5} << 580.5 << 230.25;
        // Here the tie is not reversed: 4 comes before 3 in both directions, because equal amounts
        // are always settled by the later id.
        QTest::newRow("amount low to high") << "a" << none << none << all << Order::amountAsc
                                            << QList<int>{4, 3, 5, 2, 1} << QList<int>{1, 5} << 580.5 << 230.25;
        // Only the type debit is asked for, so the refund of 30 on the 4th drops out and 30 +
        // 50.50 = 80.50 is left.
        QTest::newRow("given from the 3rd to the 5th's last second")
            << "a" << from3rd << to5th << kDebit << Order::dateAsc << QList<int>{4, 5} << QList<int>{5} << 80.5 << 0.0;
        QTest::newRow("received") << "a" << none << none << kCredit << Order::dateDesc << QList<int>{2} << QList<int>{}
                                  << 0.0 << 200.25;
        // Both entries of the 4th are at ten, an hour after the bound, so the filter must look at
        // the time and not just at the day.
        QTest::newRow("up to 09:00 on the 4th") << "a" << none << std::optional(day(4, 9)) << all << Order::dateAsc
                                              << QList<int>{1, 2} << QList<int>{1} << 500.0 << 200.25;
        QTest::newRow("another customer") << "b" << none << none << all << Order::dateAsc << QList<int>{6}
                                          << QList<int>{} << 0.0 << 120.0;
        QTest::newRow("nobody") << "z" << none << none << all << Order::dateAsc << QList<int>{} << QList<int>{} << 0.0
                                << 0.0;
    }
    void ledgerRowsAndSums()
    {
        QFETCH(QString, customer);
        QFETCH(std::optional<QDateTime>, from);
        QFETCH(std::optional<QDateTime>, to);
        QFETCH(QString, type);
        QFETCH(DatabaseHelper::LedgerOrder, order);
        QFETCH(QList<int>, rows);
        QFETCH(QList<int>, withNotes);
        QFETCH(double, given);
        QFETCH(double, got);
        auto noted = [](TransactionEntry e, const QString &note) {
            e.note = note;
            return e;
        };
        // The leading 0 makes the list start at one, so entry n of the rows above is ids.at(n). A
        // braced list is evaluated from left to right, so the ids rise in this order, which the
        // rule for equal amounts depends on.
        const QList<qint64> ids{
            0,
            db().insertTransaction(noted(entry(QStringLiteral("a"), day(1), 500, kDebit), QStringLiteral("Rice"))),
            db().insertTransaction(entry(QStringLiteral("a"), day(3), 200.25, kCredit)),
            db().insertTransaction(noted(entry(QStringLiteral("a"), day(4), 30, QStringLiteral("refund")), QString())),
            db().insertTransaction(entry(QStringLiteral("a"), day(4), 30, kDebit)),
            db().insertTransaction(noted(entry(QStringLiteral("a"), QDateTime(QDate(2025, 3, 5), QTime(23, 59, 59)), 50.5, kDebit),
                                         QStringLiteral("Tea"))),
            db().insertTransaction(entry(QStringLiteral("b"), day(2), 120, kCredit)),
        };
        TransactionProvider p;
        QList<qint64> expected;
        QList<qint64> expectedNotes;
        for (const int n : rows) {
            expected << ids.at(n);
            if (withNotes.contains(n))
                expectedNotes << ids.at(n);
        }
        // One page large enough for all rows gives the full order; the pages of two are then held
        // against the same expected list.
        const DatabaseHelper::LedgerPage whole = p.ledgerPage(customer, from, to, type, order, 0, 100, false);
        QList<qint64> keys;
        QList<qint64> notes;
        for (const TransactionEntry &e : whole.entries) {
            keys << e.id.value_or(-1);
            if (!e.note.value_or(QString()).isEmpty())
                notes << e.id.value_or(-1);
        }
        QCOMPARE(keys, expected);
        QCOMPARE(notes, expectedNotes);
        QCOMPARE(whole.count, int(rows.size()));
        // Pages of two, read from the start and from the end, hold the same rows in order.
        for (const bool fromEnd : {false, true}) {
            QList<qint64> paged;
            for (qsizetype first = 0; first < expected.size(); first += 2) {
                const int size = int(std::min<qsizetype>(2, expected.size() - first));
                // Counted from the end, the offset tells how many rows follow the wanted page.
                // With five rows the pages of two start at offsets 3, 1 and 0, and the last of
                // them holds a single row.
                const int offset = int(fromEnd ? expected.size() - first - size : first);
                for (const TransactionEntry &e : p.ledgerPage(customer, from, to, type, order, offset, size, fromEnd).entries)
                    paged << e.id.value_or(-1);
            }
            QCOMPARE(paged, expected);
        }
        const DatabaseHelper::LedgerFigures figures = p.ledgerFigures(customer, from, to, type);
        QCOMPARE(figures.given, given);
        QCOMPARE(figures.got, got);
        QCOMPARE(figures.count, int(rows.size()));
    }

    void addStoresANewEntryAndTellsObservers()
    {
        TransactionProvider p;
        QSignalSpy changed(&p, &StateHolder::changed);
        p.add(entry(QStringLiteral("b"), day(6), 3, kCredit));
        QCOMPARE(changed.size(), 1);
        const QList<TransactionEntry> stored = db().getTransactions();
        QCOMPARE(stored.size(), 1);
        // The provider marks the entry as new and gives it a remote id, though the caller supplied
        // neither.
        QCOMPARE(stored.first().syncState, QStringLiteral("new"));
        QVERIFY(stored.first().remoteId && !stored.first().remoteId->isEmpty());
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
        // The edited entry carried no remote id. Had the provider stored it as it came, the link
        // to the cloud copy would be lost and a later removal could not name it.
        QCOMPARE(stored.remoteId, std::optional<QString>(QStringLiteral("r-1")));
        QCOMPARE(stored.syncState, QStringLiteral("updated"));
        QCOMPARE(sync->take(), kDirty);
    }

    // A refused write throws and reports nothing; an edit of an entry deleted meanwhile is
    // refused, not "saved".
    void writesReportWhatReallyHappened()
    {
        TransactionProvider p;
        QSignalSpy changed(&p, &StateHolder::changed);
        // The trigger makes SQLite refuse the insert, which stands for any write failing in the
        // database.
        db().execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON transactions "
                                    "BEGIN SELECT RAISE(ABORT, 'attempt to write a readonly database'); END"));
        QVERIFY_THROWS_EXCEPTION(AppError, p.add(entry(QStringLiteral("a"), day(1), 5, kDebit)));
        QVERIFY(sync->take().isEmpty());
        // The trigger has to go before the next insert, which is a real one and needs to succeed.
        db().execute(QStringLiteral("DROP TRIGGER refuse"));

        const qint64 id = db().insertTransaction(entry(QStringLiteral("a"), day(1), 10, kDebit));
        TransactionEntry gone = entry(QStringLiteral("b"), day(2), 4, kCredit);
        // An id that no row has, as for an entry deleted while its form was open. An SQL update
        // that matches no row is not an error in itself, so the provider has to notice it.
        gone.id = id + 100;
        QVERIFY_THROWS_EXCEPTION(AppError, p.update(gone));
        QVERIFY(sync->take().isEmpty());
        // Neither failed call may tell observers of a change. The insert in between went straight
        // to the database and does not signal either.
        QCOMPARE(changed.size(), 0);
    }

    void removeQueuesTheCloudDeleteOnlyForPushedEntries()
    {
        const qint64 plain = db().insertTransaction(entry(QStringLiteral("a"), day(1), 1, kDebit));
        const qint64 old = db().insertTransaction(entry(QStringLiteral("a"), day(2), 2, kDebit, QStringLiteral("r-2")));
        const qint64 today = db().insertTransaction(entry(QStringLiteral("a"), day(9), 3, kDebit, QStringLiteral("r-3")));
        TransactionProvider p;

        p.remove(plain);
        // An entry without a remote id has no copy in the cloud, so its removal leaves nothing to
        // push.
        QVERIFY(sync->take().isEmpty());
        p.remove(old);
        // The cloud delete is queued before the sync is asked for, so that run can already carry
        // it. Taking the recorded calls also clears them, so the next check sees only its own.
        QCOMPARE(sync->take(), QStringList{QStringLiteral("queueDelete:transactions:r-2")} + kDirty);
        p.remove(today);
        QCOMPARE(sync->take(), QStringList{QStringLiteral("queueDelete:transactions:r-3")} + kDirty);
        QVERIFY(db().getTransactions().isEmpty());
    }

    void aFailedReadReachesTheCaller()
    {
        TransactionProvider p;
        // Both tables are dropped because the all-time figures are kept in their own table while a
        // bounded period is read from the entries. An error must come out in either case, not a
        // figure of zero.
        db().execute(QStringLiteral("DROP TABLE transactions"));
        db().execute(QStringLiteral("DROP TABLE khata_figures"));
        QVERIFY_THROWS_EXCEPTION(AppError, p.periodFigures(std::nullopt, std::nullopt));
        QVERIFY_THROWS_EXCEPTION(AppError, p.periodFigures(day(1), day(2)));
        QVERIFY_THROWS_EXCEPTION(AppError, p.wholeBalance(QStringLiteral("a")));
    }

    // Entries a sync wrote: observers read them again on the holder's own completion stage.
    void notifiesOnItsCompletionStage()
    {
        TransactionProvider p;
        QSignalSpy changed(&p, &StateHolder::changed);
        // A stage name that lacks only the final s must be ignored, so the name is compared in
        // full.
        emit SyncService::instance().syncStream(QStringLiteral("completed_transaction"));
        // Gives a delayed notification the chance to arrive, so the zero below means that none was
        // sent and not that it was checked too early.
        QCoreApplication::processEvents();
        QCOMPARE(changed.size(), 0);
        emit SyncService::instance().syncStream(QStringLiteral("completed_transactions"));
        // Waits for the signal instead of reading it at once, as the holder may pass it on through
        // the event loop.
        QTRY_COMPARE(changed.size(), 1);
    }
};

TAMRIVO_TEST_GUILESS_MAIN(TstTransactionProvider)
} // namespace tst_transaction_provider
#include "tst_transaction_provider.moc"
