#include "invoice_fixtures.h"
#include "models/invoice.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper.h"
#include "services/storage/store_worker.h"
#include "test_env.h"
#include "test_main.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QFuture>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>

namespace tst_search_figures {

namespace {
QString s(const char *t) { return QString::fromUtf8(t); }

DatabaseHelper &db() { return DatabaseHelper::instance(); }

int logged() { return db().rawQuery(s("SELECT COUNT(*) AS n FROM invoice_gram_changes")).first().value(s("n")).toInt(); }

// Waits for `done` without turning the event loop: the storage worker goes on with the piece
// of the fold it has, but the next piece is queued from the loop, so the fold stays half done.
bool waitOffTheLoop(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 30000)
            return false;
        QThread::msleep(1);
    }
    return true;
}

const char *const kNames[] = {"Ram Stores", "Asha Rao", "Kiran Traders", "Meena", "Zoya Jain"};

// `count` bills written in one transaction, as a pull stores them: every month of 2025, a
// third marked paid, a third paid in part, the rest owing all.
void storeMany(int count, const QString &prefix)
{
    db().transaction([&] {
        for (int k = 0; k < count; ++k) {
            Invoice b = InvoiceFixtures::invoice(prefix + QString::number(k), 0);
            b.date = QDateTime(QDate(2025, 1 + k % 12, 1 + k % 28), QTime(10, 0));
            b.clientName = s(kNames[k % 5]);
            b.clientPhone = QStringLiteral("98%1").arg(k % 97, 8, 10, QLatin1Char('0'));
            b.total = 100 + k % 7;
            b.paidAmount = k % 3 == 0 ? b.total : k % 3 == 1 ? 40.0 : 0.0;
            b.dueAmount = b.total - *b.paidAmount;
            b.status = k % 3 == 0 ? s("Paid") : s("Pending");
            b.remoteId = prefix + s("-remote-") + QString::number(k);
            db().insertInvoice(b);
        }
    });
}

struct Figures {
    int bills = 0;
    qint64 paidPaise = 0;
    qint64 duePaise = 0;
};

struct Case {
    const char *text;
    const char *status;
    bool period; // 10 March to 20 July 2025
};

const Case kCases[] = {
    {"", "all", false},   {"", "due", false},   {"", "unpaid", false}, {"", "paid", false},
    {"a", "all", false},  {"ra", "all", false}, {"RAM", "all", false}, {"9", "all", false},
    {"ram", "due", false}, {"a", "all", true},  {"", "all", true},     {"oy", "unpaid", true},
};

DatabaseHelper::InvoiceFilter filterOf(const Case &c)
{
    DatabaseHelper::InvoiceFilter f;
    f.searchQuery = s(c.text);
    f.status = s(c.status);
    if (c.period) {
        f.from = QDateTime(QDate(2025, 3, 10), QTime(0, 0));
        f.to = QDateTime(QDate(2025, 7, 20), QTime(23, 59, 59));
    }
    return f;
}

// What the screens are shown.
Figures shown(const Case &c)
{
    const DatabaseHelper::InvoiceFilter f = filterOf(c);
    const DatabaseHelper::PaidAndDue sums = db().sumPaidAndDue(f);
    return {db().countInvoices(f), qRound64(sums.paid * 100), qRound64(sums.due * 100)};
}

// The same, counted over the bills themselves.
Figures counted(const Case &c)
{
    QStringList where{s("(clientName LIKE ? OR clientPhone LIKE ? OR invoiceNumber LIKE ?)")};
    const QString pattern = QLatin1Char('%') + s(c.text) + QLatin1Char('%');
    const QVariantList args{pattern, pattern, pattern};
    const QString owed = QLatin1String(DatabaseHelper::kOwedSql);
    if (qstrcmp(c.status, "due") == 0)
        where << owed + s(" > 0");
    if (qstrcmp(c.status, "unpaid") == 0)
        where << owed + s(" > 0 AND COALESCE(paidAmount, 0) = 0");
    if (qstrcmp(c.status, "paid") == 0)
        where << s("status LIKE 'paid'");
    if (c.period)
        where << s("date >= '2025-03-10' AND date <= '2025-07-20T23:59:59.000'");
    const QVariantMap row = db().rawQuery(s("SELECT COUNT(*) AS bills, COALESCE(SUM(COALESCE(paidAmount, 0)), 0) AS paid, "
                                            "COALESCE(SUM(%1), 0) AS due FROM invoices WHERE %2")
                                              .arg(owed, where.join(s(" AND "))),
                                          args)
                                .first();
    return {row.value(s("bills")).toInt(), qRound64(row.value(s("paid")).toDouble() * 100),
            qRound64(row.value(s("due")).toDouble() * 100)};
}
} // namespace

class TstSearchFigures : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void readsStayExactWhileALongLogIsFolded();
    void readsOfTheWindowLeaveTheFoldToTheWorker();
    void searchesLeaveWhatWasKeptStanding_data();
    void searchesLeaveWhatWasKeptStanding();

private:
    std::unique_ptr<TestEnv> m_env;
};

void TstSearchFigures::init()
{
    m_env = std::make_unique<TestEnv>();
    DatabaseHelper::closeConnection();
}

void TstSearchFigures::cleanup()
{
    DatabaseHelper::closeConnection();
    m_env.reset();
}

// A long log of changes is folded into the figures in the storage worker, piece by piece,
// while the GUI thread reads and writes: every read counts each bill once, whether it comes
// before a piece, between two, beside a write, or after the file was closed mid-fold.
void TstSearchFigures::readsStayExactWhileALongLogIsFolded()
{
    // The cases whose figures differ from the bills', with both.
    const auto wrong = [] {
        QByteArray out;
        for (const Case &c : kCases) {
            const Figures got = shown(c), want = counted(c);
            if (got.bills != want.bills || got.paidPaise != want.paidPaise || got.duePaise != want.duePaise)
                out += QStringLiteral("\"%1\" %2%3: %4 bills, %5 paise paid, %6 due; counted %7, %8, %9\n")
                           .arg(s(c.text), s(c.status), c.period ? s(" period") : QString())
                           .arg(got.bills)
                           .arg(got.paidPaise)
                           .arg(got.duePaise)
                           .arg(want.bills)
                           .arg(want.paidPaise)
                           .arg(want.duePaise)
                           .toUtf8();
        }
        return out;
    };
    // A pull's bills, read before the fold and while its first piece is in.
    storeMany(3000, s("P"));
    QCOMPARE(logged(), 3000);
    QCOMPARE(wrong(), QByteArray());
    QVERIFY(waitOffTheLoop([] { return logged() < 3000; }));
    QVERIFY(logged() > 0);
    QCOMPARE(wrong(), QByteArray());

    // Writes beside the fold, the loop turning between them so that pieces run meanwhile.
    Invoice added = InvoiceFixtures::invoice(s("RAM-1"), 0);
    added.date = QDateTime(QDate(2025, 5, 5), QTime(9, 0));
    added.clientName = s("Ramesh");
    added.total = 250;
    added.paidAmount = 0;
    added.dueAmount = 250;
    added.id = db().insertInvoice(added);
    QCOMPARE(wrong(), QByteArray());
    QCoreApplication::processEvents();
    Invoice edited = *db().getInvoice(1);
    edited.clientName = s("Oyster Bar");
    edited.paidAmount = 0;
    edited.dueAmount = edited.total;
    edited.status = s("Pending");
    db().updateInvoice(edited);
    QCOMPARE(wrong(), QByteArray());
    QCoreApplication::processEvents();
    QCOMPARE(db().deleteInvoice(2), 1);
    QCOMPARE(wrong(), QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(logged(), 0, 30000);
    // The long fold's log is written back and started again at its end: it holds no more than
    // the page of the worker's commit that started it again (a header, a frame).
    const QFileInfo log(AccountStorage::databasePath() + s("-wal"));
    const qint64 onePage = 32 + 24 + db().rawQuery(s("PRAGMA page_size")).first().first().toLongLong();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(log.filePath()).size() <= onePage, 30000);
    QCOMPARE(wrong(), QByteArray());

    // The next open's pull, and a close (signing out) between two pieces of its fold: the
    // open after takes up the rest.
    DatabaseHelper::closeConnection();
    storeMany(2500, s("Q"));
    QCOMPARE(wrong(), QByteArray());
    QVERIFY(waitOffTheLoop([] { return logged() < 2500; }));
    DatabaseHelper::closeConnection();
    QVERIFY(logged() > 0);
    QCOMPARE(wrong(), QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(logged(), 0, 30000);
    QCOMPARE(wrong(), QByteArray());
}

// A read on the window's thread writes nothing, also with a short log of changes to fold (a
// bill just saved): the worker folds it, and the reads meanwhile count each bill once.
void TstSearchFigures::readsOfTheWindowLeaveTheFoldToTheWorker()
{
    storeMany(400, s("P"));
    db().countInvoices({});
    QTRY_COMPARE_WITH_TIMEOUT(logged(), 0, 30000);

    QSemaphore held;
    QFuture<void> hold = StoreWorker::run([&held] { held.acquire(); });
    const auto release = qScopeGuard([&] {
        held.release();
        hold.waitForFinished();
    });
    storeMany(1, s("N"));
    const int log = logged();
    QVERIFY(log > 0);
    const quint64 before = DatabaseHelper::writeCount();
    for (const Case &c : kCases) {
        const Figures got = shown(c), want = counted(c);
        QCOMPARE(got.bills, want.bills);
        QCOMPARE(got.paidPaise, want.paidPaise);
        QCOMPARE(got.duePaise, want.duePaise);
    }
    QCOMPARE(DatabaseHelper::writeCount(), before);
    QCOMPARE(logged(), log);
    held.release();
    QTRY_COMPARE_WITH_TIMEOUT(logged(), 0, 30000);
}

void TstSearchFigures::searchesLeaveWhatWasKeptStanding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("regularOnly");
    QTest::addColumn<bool>("period");
    QTest::newRow("two letters a few bills hold") << s("oy") << true << false;
    QTest::newRow("two letters no bill holds") << s("zu") << true << false;
    QTest::newRow("one Devanagari letter") << s("र") << true << false;
    QTest::newRow("Devanagari pair, period") << s("रम") << false << true;
    QTest::newRow("a name") << s("traders") << false << false;
    QTest::newRow("one letter, period") << s("a") << false << true;
}

// What the lists keep while nothing is written (the numbers that repeat, read over every bill)
// stays kept through a search's reads: a key read no statement that writes.
void TstSearchFigures::searchesLeaveWhatWasKeptStanding()
{
    QFETCH(QString, text);
    QFETCH(bool, regularOnly);
    QFETCH(bool, period);
    storeMany(400, s("P"));
    Invoice devanagari = InvoiceFixtures::invoice(s("D-1"), 0);
    devanagari.clientName = s("रमेश कुमार");
    db().insertInvoice(devanagari);
    DatabaseHelper::InvoiceFilter any;
    any.searchQuery = s("a");
    db().countInvoices(any); // sets the log folding
    QTRY_COMPARE_WITH_TIMEOUT(logged(), 0, 30000);

    DatabaseHelper::InvoiceFilter f;
    f.searchQuery = text;
    f.regularOnly = regularOnly;
    if (period) {
        f.from = QDateTime(QDate(2025, 3, 10), QTime(0, 0));
        f.to = QDateTime(QDate(2025, 7, 20), QTime(23, 59, 59));
    }
    const quint64 before = DatabaseHelper::writeCount();
    const QList<Invoice> page = db().getInvoicePage(f, s("date_newest"), nullptr, 20);
    const int count = db().countInvoices(f);
    db().sumPaidAndDue(f);
    QCOMPARE(DatabaseHelper::writeCount(), before);
    QCOMPARE(page.size(), std::min(count, 20));
}

TAMRIVO_TEST_GUILESS_MAIN(TstSearchFigures)
} // namespace tst_search_figures
#include "tst_search_figures.moc"
