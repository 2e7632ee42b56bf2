/*
 * Checks how bills and their lines are stored, read back, searched and totalled through
 * DatabaseHelper, with init() and cleanup() giving each test run its own environment and
 * connection. The small builders at the top make bills with known dates, amounts and names. A test
 * stores some of them, reads them back, and compares the result either with values worked out by
 * hand or with plain SQL run over the same rows. The search tests also care about timing: written
 * bills are first logged as changes and later folded into kept figures, so answers are compared on
 * both sides of that fold.
 */
#include "invoice_fixtures.h"
#include "models/invoice.h"
#include "services/storage/database_helper.h"
#include "test_env.h"
#include "platform/app_error.h"
#include "utils/format.h"
#include "test_main.h"

#include <QtTest>
#include <memory>

namespace tst_invoice_storage {

using namespace InvoiceFixtures;

namespace {
// Decodes as UTF-8 because several literals hold letters beyond ASCII, such as "Émile" and
// Devanagari names. Read as Latin-1, those would turn into other characters, and the searches for
// them would test nothing useful.
QString s(const char *t) { return QString::fromUtf8(t); }

// Asks for the instance on each call instead of keeping a reference, because init() and cleanup()
// close the connection between runs, and one test does so halfway through its own body.
DatabaseHelper &db() { return DatabaseHelper::instance(); }

// Takes the first value of the first row, so the statement must select a single column: a row is a
// map sorted by column name, not by the order in the SELECT. The statement must also return at
// least one row. A COUNT without GROUP BY does so even over an empty table, answering 0.
int countOf(const QString &sql, const QVariantList &args = {})
{
    return db().rawQuery(sql, args).first().first().toInt();
}
int invoiceRows() { return countOf(s("SELECT COUNT(*) FROM invoices")); }
// Counts by the key stored on the line and does not join the bills table, so lines left behind by
// a deleted bill, or written for a bill that never existed, show up here.
int lineRows(qint64 key) { return countOf(s("SELECT COUNT(*) FROM invoice_items WHERE invoiceId = ?"), {key}); }
int allLineRows() { return countOf(s("SELECT COUNT(*) FROM invoice_items")); }

// Keeps the order of the list, so comparing two results checks the order of the lines as well as
// their presence.
QStringList descriptions(const QList<InvoiceItem> &lines)
{
    QStringList out;
    for (const InvoiceItem &l : lines)
        out.append(l.description);
    return out;
}

QStringList numbers(const QList<Invoice> &bills)
{
    QStringList out;
    for (const Invoice &b : bills)
        out.append(b.invoiceNumber);
    return out;
}

// One unit at 10 makes 10, so the line agrees with itself. Its total is not tied to the bill that
// holds it: bill() takes the bill's total as a separate argument.
InvoiceItem line(const QString &description)
{
    InvoiceItem it;
    it.description = description;
    it.quantity = 1;
    it.unitPrice = 10;
    it.total = 10;
    return it;
}

// Starts from the shared fixture with no lines of its own, then overwrites the fields that the
// filters, orders and sums look at. Paid and due amounts are not touched here, so a test that
// depends on them sets them afterwards.
Invoice bill(const QString &number, QDate date, double total, const QString &client, const QString &phone,
             const QString &status, QStringList lines = {})
{
    Invoice inv = invoice(number, 0);
    // Midnight matters for the period tests: a bill dated 10 April at 00:00 is exactly equal to an
    // upper bound built from the same date, so it shows whether the bound is inclusive.
    inv.date = QDateTime(date, QTime(0, 0));
    inv.dueDate = inv.date;
    inv.total = total;
    inv.clientName = client;
    inv.clientPhone = phone;
    inv.status = status;
    // Marked as synced so that storing a bill does not by itself make hasUnsyncedInvoices() true;
    // the test of that flag changes the state with its own statements.
    inv.syncState = s("synced");
    for (const QString &d : lines)
        inv.items.append(line(d));
    return inv;
}
} // namespace

// Qt Test runs the private slots as tests and calls init() and cleanup() around each of them, once
// per data row where a slot has rows. A slot whose name ends in _data only supplies the rows for
// the slot it is named after, so the two must be renamed together, and the column names and types
// it adds must match the QFETCH calls.
class TstInvoiceStorage : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void insertStoresBillAndLines();
    void updateReplacesLines();
    void deleteRemovesLines();
    void failedWriteLeavesBothTablesAsBefore_data();
    void failedWriteLeavesBothTablesAsBefore();
    void readsOneOrAllBills();
    void pageFiltersAndSorts_data();
    void pageFiltersAndSorts();
    void pageCarriesEachBillsLines();
    void figuresMatchHandComputedTotals();
    void keptIndexAndFiguresFollowEveryWrite();
    void manyMatchesPageInDateOrder();
    void pagesAfterABillJoinUpToOneRead_data();
    void pagesAfterABillJoinUpToOneRead();
    void pageAfterADeletedBillSkipsNothing();
    void regularOnlyLeavesOutBusinessCopies();
    void searchTotalsOverAPeriodEqualPlainSql_data();
    void searchTotalsOverAPeriodEqualPlainSql();
    void shortSearchSumsOverAPeriodAndStatus_data();
    void shortSearchSumsOverAPeriodAndStatus();
    void wildcardsAreSearchedAsThemselves_data();
    void wildcardsAreSearchedAsThemselves();
    void searchesStayExactAcrossAPull_data();
    void searchesStayExactAcrossAPull();
    void searchesFollowWritesAfterAPull_data();
    void searchesFollowWritesAfterAPull();
    void manyMatchesAmongTheOldestBills_data();
    void manyMatchesAmongTheOldestBills();

private:
    // These two sit outside the slots section on purpose: as slots they would be run as tests of
    // their own. They are called from the test bodies, after init() has prepared the environment.
    void storePulledFixture();
    void storePagingFixture();
    std::unique_ptr<TestEnv> m_env;
};

// Closing the connection after the new environment is in place means that nothing opened earlier
// is carried into the test. The first db() call of the test then works within this environment,
// and tests can count rows from zero.
void TstInvoiceStorage::init()
{
    m_env = std::make_unique<TestEnv>();
    DatabaseHelper::closeConnection();
}

// The connection is closed while the environment it was opened in still exists, and only then is
// the environment destroyed. Turned round, the database would lose its surroundings while still
// open.
void TstInvoiceStorage::cleanup()
{
    DatabaseHelper::closeConnection();
    m_env.reset();
}

// Goes through the ways a key can come about: handed out by the database, chosen by the caller, or
// taken already. It then checks that a bill survives the round trip field by field, including one
// with hardly any fields set.
void TstInvoiceStorage::insertStoresBillAndLines()
{
    const Invoice first = invoice(s("001"), 3);
    const qint64 k1 = db().insertInvoice(first);
    const qint64 k2 = db().insertInvoice(invoice(s("002"), 1));
    QVERIFY(k2 > k1);

    // Keys are never handed out again, even after the newest bill is gone.
    QCOMPARE(db().deleteInvoice(k2), 1);
    // Bill 002 held the highest key and is gone, so a plain SQLite rowid would hand the same
    // number out again. A strictly higher key is needed here, or something still referring to the
    // deleted bill would end up pointing at this one.
    const qint64 k3 = db().insertInvoice(invoice(s("003"), 1));
    QVERIFY(k3 > k2);

    const std::optional<Invoice> stored = db().getInvoice(k1);
    QVERIFY(stored);
    QCOMPARE(stored->id, std::optional<qint64>(k1));
    QCOMPARE(descriptions(stored->items), descriptions(first.items));
    for (const InvoiceItem &l : stored->items) {
        QCOMPARE(l.invoiceId, std::optional<qint64>(k1));
        QVERIFY(l.id);
    }
    // The stored lines carry keys that the original lines lack, so a direct comparison would fail.
    // Taking them over lets the equality check cover the bill's other fields, while the lines were
    // compared above by description, bill key and presence of their own key.
    Invoice expected = first.copyWith({.id = k1});
    expected.items = stored->items;
    QVERIFY(*stored == expected);
    // The caller's lines do not learn their keys.
    QVERIFY(!first.items.first().id);

    // A free key given by the caller is used as is.
    const qint64 chosen = db().insertInvoice(invoice(s("500"), 2).copyWith({.id = 500}));
    QCOMPARE(chosen, qint64(500));
    QCOMPARE(lineRows(500), 2);

    // The same key again replaces the row and its lines...
    const Invoice replacement = invoice(s("500b"), 1).copyWith({.id = 500});
    QCOMPARE(db().insertInvoice(replacement), qint64(500));
    QCOMPARE(db().getInvoice(500)->invoiceNumber, s("500b"));
    QCOMPARE(lineRows(500), 1);
    // ...while a replacement without lines leaves the stored lines alone.
    QCOMPARE(db().insertInvoice(invoice(s("500c"), 0).copyWith({.id = 500})), qint64(500));
    // Still the one line of 500b. Replacing through insertInvoice() with an empty list differs
    // here from updateInvoice(), where an empty list removes the stored lines.
    QCOMPARE(lineRows(500), 1);
    // Bills 001, 003 and the one under key 500 remain: 002 was deleted, and the two replacements
    // of key 500 added no row.
    QCOMPARE(invoiceRows(), 3);

    // A bill with every optional field empty reads back the same (SQL NULLs are absent values).
    Invoice sparse;
    sparse.invoiceNumber = s("S-1");
    sparse.date = sparse.dueDate = QDateTime(QDate(2025, 7, 1), QTime(8, 0));
    sparse.printFormat.reset();
    sparse.items = {line(s("plain"))};
    const qint64 sparseKey = db().insertInvoice(sparse);
    const Invoice sparseBack = *db().getInvoice(sparseKey);
    // Takes over the key and the stored lines, which only the database could supply, so that the
    // comparison is left with the fields the caller did or did not fill in.
    Invoice sparseExpected = sparse.copyWith({.id = sparseKey, .items = sparseBack.items});
    // The print format is the exception to the round trip: stored as absent, it reads back as
    // "a4".
    sparseExpected.printFormat = s("a4");
    QVERIFY(sparseBack == sparseExpected);
    QVERIFY(!sparseBack.items.first().itemGstRate && !sparseBack.items.first().itemId);
}

// An update swaps the whole set of lines for the one given, returns the number of bills changed,
// and must leave neighbours alone. The second bill is there only to show that its two lines
// survive both updates.
void TstInvoiceStorage::updateReplacesLines()
{
    Invoice inv = invoice(s("010"), 2);
    inv.id = db().insertInvoice(inv);
    const qint64 other = db().insertInvoice(invoice(s("011"), 2));

    inv.items = {line(s("only"))};
    inv.clientName = s("Renamed");
    QCOMPARE(db().updateInvoice(inv), 1);
    const Invoice afterOne = *db().getInvoice(*inv.id);
    QCOMPARE(descriptions(afterOne.items), QStringList{s("only")});
    QCOMPARE(afterOne.clientName, s("Renamed"));
    QCOMPARE(lineRows(*inv.id), 1);

    // An empty list is a real instruction to an update: the bill stays and its last line goes.
    inv.items.clear();
    QCOMPARE(db().updateInvoice(inv), 1);
    QCOMPARE(lineRows(*inv.id), 0);
    QCOMPARE(lineRows(other), 2);

    // Nothing to name: nothing changes.
    Invoice unsaved = invoice(s("012"), 1);
    // Without a key the update has no row to aim at, so it answers 0 and does not fall back to
    // inserting. The closing count of two bills confirms it.
    QCOMPARE(db().updateInvoice(unsaved), 0);
    // A key with no row writes no lines that would later surface on another bill.
    QCOMPARE(db().updateInvoice(unsaved.copyWith({.id = 9999})), 0);
    QCOMPARE(lineRows(9999), 0);
    QCOMPARE(invoiceRows(), 2);
}

// Three lines go and two stay. The return value is the number of bills removed, so deleting the
// same key twice, or a key never used, gives 0 and raises no error.
void TstInvoiceStorage::deleteRemovesLines()
{
    const qint64 a = db().insertInvoice(invoice(s("020"), 3));
    const qint64 b = db().insertInvoice(invoice(s("021"), 2));
    QCOMPARE(db().deleteInvoice(a), 1);
    QVERIFY(!db().getInvoice(a));
    QCOMPARE(lineRows(a), 0);
    QCOMPARE(lineRows(b), 2);
    QCOMPARE(db().deleteInvoice(a), 0);
    QCOMPARE(db().deleteInvoice(424242), 0);
    QCOMPARE(allLineRows(), 2);
}

void TstInvoiceStorage::failedWriteLeavesBothTablesAsBefore_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("insert fails on second line") << s("insert");
    QTest::newRow("replace fails on second line") << s("replace");
    QTest::newRow("update fails on second line") << s("update");
    QTest::newRow("delete fails on lines") << s("delete");
}

// Each operation is made to fail part of the way through, after some of its work could already
// have been done. SQLite's RAISE(ABORT) undoes only the statement that hit the trigger, so the
// bill row and the earlier lines return to their old state only if the operation rolls back its
// whole transaction.
void TstInvoiceStorage::failedWriteLeavesBothTablesAsBefore()
{
    QFETCH(QString, operation);

    Invoice stored = invoice(s("030"), 0);
    // The guarded line sits in the middle, so a removal that works line by line would already have
    // dropped "kept 1" when it is refused.
    stored.items = {line(s("kept 1")), line(s("guarded")), line(s("kept 2"))};
    stored.id = db().insertInvoice(stored);
    // The database refuses a line called "boom" and the removal of the "guarded" line.
    db().execute(s("CREATE TRIGGER refuse_boom BEFORE INSERT ON invoice_items "
                   "WHEN NEW.description = 'boom' BEGIN SELECT RAISE(ABORT, 'line refused'); END"));
    db().execute(s("CREATE TRIGGER keep_guarded BEFORE DELETE ON invoice_items "
                   "WHEN OLD.description = 'guarded' BEGIN SELECT RAISE(ABORT, 'line kept'); END"));

    Invoice changed = stored;
    changed.clientName = s("Changed");
    changed.total = 1;
    // The first new line is acceptable and the second is refused, so a write that is not rolled
    // back would leave "new" behind and be caught by the line counts.
    changed.items = {line(s("new")), line(s("boom"))};

    if (operation == QLatin1String("insert")) {
        Invoice fresh = changed;
        // Without a key this becomes a new bill, so a partial write would show as a second row in
        // the bills table.
        fresh.id.reset();
        QVERIFY_THROWS_EXCEPTION(AppError, db().insertInvoice(fresh));
    } else if (operation == QLatin1String("replace")) {
        // Replacing also removes the stored lines. With this trigger still present the refusal
        // could come from that removal, and the row is meant to fail on the second new line
        // instead. The update case drops it for the same reason.
        db().execute(s("DROP TRIGGER keep_guarded"));
        QVERIFY_THROWS_EXCEPTION(AppError, db().insertInvoice(changed));
    } else if (operation == QLatin1String("update")) {
        db().execute(s("DROP TRIGGER keep_guarded"));
        QVERIFY_THROWS_EXCEPTION(AppError, db().updateInvoice(changed));
    } else {
        QVERIFY_THROWS_EXCEPTION(AppError, db().deleteInvoice(*stored.id));
    }

    // The same state is expected whichever operation failed: one bill with its old name and total,
    // its three lines in their old order, and no stray lines under another key.
    QCOMPARE(invoiceRows(), 1);
    const std::optional<Invoice> after = db().getInvoice(*stored.id);
    QVERIFY(after);
    QCOMPARE(after->clientName, stored.clientName);
    QCOMPARE(after->total, stored.total);
    QCOMPARE(descriptions(after->items), descriptions(stored.items));
    QCOMPARE(allLineRows(), 3);

    // The connection is usable again after the rollback.
    db().execute(s("DROP TRIGGER IF EXISTS keep_guarded"));
    // Removing the bill also removes the guarded line, so it can succeed only once that trigger is
    // gone. The insert and delete cases still had it until the statement above; the other two had
    // dropped it already, hence the IF EXISTS.
    QCOMPARE(db().deleteInvoice(*stored.id), 1);
}

// Covers lookups by key, by remote id and by a list of keys, first on an empty database, where a
// missing bill is an empty optional and a missing list is an empty list.
void TstInvoiceStorage::readsOneOrAllBills()
{
    QVERIFY(!db().getInvoice(1));
    QVERIFY(!db().getInvoiceByRemoteId(s("nobody")));
    QVERIFY(db().getAllInvoices().isEmpty());

    Invoice older = bill(s("040"), QDate(2025, 1, 1), 10, s("A"), s("1"), s("Paid"));
    older.remoteId = s("remote-older");
    const qint64 olderKey = db().insertInvoice(older);
    const qint64 newerKey =
        db().insertInvoice(bill(s("041"), QDate(2025, 2, 1), 20, s("B"), s("2"), s("Paid"), {s("x"), s("y")}));

    const std::optional<Invoice> bare = db().getInvoice(olderKey);
    QVERIFY(bare);
    QVERIFY(bare->items.isEmpty());

    const std::optional<Invoice> byRemote = db().getInvoiceByRemoteId(s("remote-older"));
    QVERIFY(byRemote);
    QCOMPARE(byRemote->id, std::optional<qint64>(olderKey));
    QVERIFY(!db().getInvoiceByRemoteId(s("remote-other")));

    const QList<Invoice> all = db().getAllInvoices();
    // The later date comes first although that bill was also stored last, so this shows
    // newest-first order and not the order of insertion.
    QCOMPARE(numbers(all), (QStringList{s("041"), s("040")}));
    QCOMPARE(descriptions(all.first().items), (QStringList{s("x"), s("y")}));
    QCOMPARE(db().getInvoiceItems(newerKey).size(), 2);
    QVERIFY(db().getInvoiceItems(olderKey).isEmpty());

    // A list reads bills back by its keys (ids as text), with their lines; other texts find none.
    QList<Invoice> byKeys = db().getInvoicesByKeys(
        {QString::number(newerKey), s("x"), QString::number(olderKey), QString::number(newerKey + 100)});
    // The keys were asked for newest first and no order is assumed for the answer, so the list is
    // sorted by key before it is compared. The text "x" and the unused key must drop out without
    // an error.
    std::sort(byKeys.begin(), byKeys.end(), [](const Invoice &a, const Invoice &b) { return a.id < b.id; });
    QCOMPARE(numbers(byKeys), (QStringList{s("040"), s("041")}));
    QCOMPARE(descriptions(byKeys.last().items), (QStringList{s("x"), s("y")}));
    QVERIFY(db().getInvoicesByKeys({}).isEmpty());

    // A row that no longer converts is reported, not skipped.
    db().execute(s("UPDATE invoices SET date = 'not a date' WHERE id = ?"), {olderKey});
    // One unreadable date is enough to fail the list as well, although the other bill is intact: a
    // list that silently lacked a bill would look complete to its reader.
    QVERIFY_THROWS_EXCEPTION(AppError, db().getInvoice(olderKey));
    QVERIFY_THROWS_EXCEPTION(AppError, db().getAllInvoices());
}

// Dates, numbers and client names rise together, so name order equals date order, while the
// amounts (500, 1500, 250, 900, 50) run differently and tell an amount order apart. "Paid" and
// "paid" test that case is ignored in a status. The letters "ab" appear once in a number and once
// in a phone. Changing a value here shifts the expected lists of pageFiltersAndSorts().
void TstInvoiceStorage::storePagingFixture()
{
    db().insertInvoice(bill(s("001"), QDate(2025, 1, 10), 500, s("Asha Traders"), s("9876500001"), s("Paid")));
    db().insertInvoice(bill(s("002"), QDate(2025, 2, 10), 1500, s("Bharat Stores"), s("98ab76"), s("Pending")));
    db().insertInvoice(bill(s("AB-003"), QDate(2025, 3, 10), 250, s("Chetan"), s("9000000003"), s("paid")));
    db().insertInvoice(bill(s("004"), QDate(2025, 4, 10), 900, s("Deepa"), s("9000000004"), s("Partial")));
    db().insertInvoice(bill(s("005"), QDate(2025, 5, 10), 50, s("Esha"), s("9000000005"), s("Pending")));
}

void TstInvoiceStorage::pageFiltersAndSorts_data()
{
    QTest::addColumn<QVariant>("search");
    QTest::addColumn<QVariant>("status");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("sort");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QStringList>("expected");

    // An invalid variant stands for a filter that is not set at all, which is a different input
    // from an empty text. The null date below does the same for an open end of the period.
    const QVariant none;
    const QDate open;
    // Arguments follow the column order above, because Qt Test matches streamed values to columns
    // by position and type. The sort key is passed as a plain literal and converted here.
    auto row = [&](const char *name, QVariant search, QVariant status, QDate from, QDate to, const char *sort,
                   int limit, int offset, QStringList expected) {
        QTest::newRow(name) << search << status << from << to << s(sort) << limit << offset << expected;
    };
    const QStringList newest{s("005"), s("004"), s("AB-003"), s("002"), s("001")};
    QStringList oldest = newest;
    std::reverse(oldest.begin(), oldest.end());

    row("no filters", none, none, open, open, "date_newest", 20, 0, newest);
    row("empty search and all", QVariant(s("")), QVariant(s("all")), open, open, "date_newest", 20, 0, newest);
    row("oldest first", none, none, open, open, "date_oldest", 20, 0, oldest);
    row("amount high", none, none, open, open, "amount_high", 20, 0,
        {s("002"), s("004"), s("001"), s("AB-003"), s("005")});
    row("amount low", none, none, open, open, "amount_low", 20, 0,
        {s("005"), s("AB-003"), s("001"), s("004"), s("002")});
    row("name a-z", none, none, open, open, "name_az", 20, 0, oldest);
    row("name z-a", none, none, open, open, "name_za", 20, 0, newest);
    row("unknown sort key", none, none, open, open, "cheapest", 20, 0, newest);
    row("search phone or number", QVariant(s("ab")), none, open, open, "date_newest", 20, 0,
        {s("AB-003"), s("002")});
    row("search name ignores case", QVariant(s("bharat")), none, open, open, "date_newest", 20, 0, {s("002")});
    row("search nothing matches", QVariant(s("zz")), none, open, open, "date_newest", 20, 0, {});
    row("status ignores case", none, QVariant(s("paid")), open, open, "date_newest", 20, 0,
        {s("AB-003"), s("001")});
    row("status is not a pattern", none, QVariant(s("Pa")), open, open, "date_newest", 20, 0, {});
    row("status and search", QVariant(s("00")), QVariant(s("Pending")), open, open, "date_newest", 20, 0,
        {s("005"), s("002")});
    row("date range inclusive", none, none, QDate(2025, 2, 10), QDate(2025, 4, 10), "date_newest", 20, 0,
        {s("004"), s("AB-003"), s("002")});
    row("from only", none, none, QDate(2025, 4, 1), open, "date_oldest", 20, 0, {s("004"), s("005")});
    row("filter with amount order", none, QVariant(s("pending")), open, open, "amount_low", 20, 0,
        {s("005"), s("002")});
    row("limit and offset", none, none, open, open, "date_newest", 2, 1, {s("004"), s("AB-003")});
    row("last short page", none, none, open, open, "date_newest", 2, 4, {s("001")});
    row("offset beyond end", none, none, open, open, "date_newest", 20, 5, {});
    row("search three letters", QVariant(s("HARAT")), none, open, open, "date_newest", 20, 0, {s("002")});
    row("search inside phone", QVariant(s("0000000")), none, open, open, "date_oldest", 20, 0,
        {s("AB-003"), s("004"), s("005")});
    // A quote delimits strings in full-text query syntax, so it has to reach the index escaped.
    // The right answer is an empty page, not a failed statement.
    row("search with quote", QVariant(s("a\"b")), none, open, open, "date_newest", 20, 0, {});
    // "%" and "_" are searched for as themselves, never as wildcards.
    row("underscore is a character", QVariant(s("_sha")), none, open, open, "date_newest", 20, 0, {});
    row("percent is a character", QVariant(s("as%tr")), none, open, open, "date_newest", 20, 0, {});
    row("short percent is a character", QVariant(s("%")), none, open, open, "date_newest", 20, 0, {});
    row("long search and status", QVariant(s("9000")), QVariant(s("pending")), open, open, "date_newest", 20, 0,
        {s("005")});
}

void TstInvoiceStorage::pageFiltersAndSorts()
{
    QFETCH(QVariant, search);
    QFETCH(QVariant, status);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, sort);
    QFETCH(int, limit);
    QFETCH(int, offset);
    QFETCH(QStringList, expected);

    storePagingFixture();
    DatabaseHelper::InvoiceFilter filter;
    // Only valid values are assigned, so the row without filters leaves the optional members
    // unset, while the row with an empty search and "all" sets them. Both must give the same page.
    if (search.isValid())
        filter.searchQuery = search.toString();
    if (status.isValid())
        filter.status = status.toString();
    if (from.isValid())
        filter.from = QDateTime(from, QTime(0, 0));
    // The upper bound is the start of the day. That still takes in the bill of 10 April, because
    // the fixture's bills are dated at midnight too and the bound is inclusive.
    if (to.isValid())
        filter.to = QDateTime(to, QTime(0, 0));

    QCOMPARE(numbers(db().getInvoicesPaginated(limit, offset, sort, filter)), expected);
}

void TstInvoiceStorage::pageCarriesEachBillsLines()
{
    // Bills interleave their lines in the table; each must get back its own, in order.
    const qint64 a = db().insertInvoice(bill(s("1"), QDate(2025, 1, 1), 1, s("A"), s("1"), s("Paid"), {s("a1")}));
    const qint64 b = db().insertInvoice(bill(s("2"), QDate(2025, 1, 2), 1, s("B"), s("2"), s("Paid")));
    const qint64 c = db().insertInvoice(bill(s("3"), QDate(2025, 1, 3), 1, s("C"), s("3"), s("Paid"), {s("c1"), s("c2")}));
    Invoice first = *db().getInvoice(a);
    // Rewriting the first bill's lines after the third bill was stored puts them later in the
    // table than c1 and c2, although their bill comes first on the page. Lines matched to bills by
    // position, not by key, would therefore end up on the wrong bill.
    first.items = {line(s("a1")), line(s("a2")), line(s("a3"))};
    db().updateInvoice(first);

    const QList<Invoice> page = db().getInvoicesPaginated(20, 0, s("date_oldest"));
    QCOMPARE(numbers(page), (QStringList{s("1"), s("2"), s("3")}));
    QCOMPARE(descriptions(page.at(0).items), (QStringList{s("a1"), s("a2"), s("a3")}));
    QVERIFY(page.at(1).items.isEmpty());
    QCOMPARE(descriptions(page.at(2).items), (QStringList{s("c1"), s("c2")}));
    for (const InvoiceItem &l : page.at(2).items)
        QCOMPARE(l.invoiceId, std::optional<qint64>(c));
    QCOMPARE(page.at(1).id, std::optional<qint64>(b));

    // A page holding only bills without lines.
    const QList<Invoice> bare = db().getInvoicesPaginated(1, 1, s("date_oldest"));
    QCOMPARE(bare.size(), 1);
    QVERIFY(bare.first().items.isEmpty());
}

// Begins with the empty table, where the sums must be 0 and not a missing value, then works with
// amounts in quarters, which doubles hold exactly.
void TstInvoiceStorage::figuresMatchHandComputedTotals()
{
    QCOMPARE(db().getTotalOutstanding(), 0.0);
    QCOMPARE(db().getTotalSales(), 0.0);
    QCOMPARE(db().getInvoiceCount(), 0);
    QVERIFY(!db().hasUnsyncedInvoices());

    auto store = [](const char *number, QDate date, double total, std::optional<double> due) {
        Invoice inv = bill(s(number), date, total, s("C"), s("1"), s("Pending"));
        inv.dueAmount = due;
        return db().insertInvoice(inv);
    };
    store("1", QDate(2025, 1, 5), 1000, 300);
    store("2", QDate(2025, 2, 5), 200, -5);
    store("3", QDate(2025, 3, 5), 450.5, std::nullopt);
    const qint64 last = store("4", QDate(2025, 3, 20), 120.25, 120.25);

    // 300 + 120.25. The overpaid bill's -5 does not lower what others owe, and the bill without a
    // due amount adds nothing, even though its total is 450.50.
    QCOMPARE(db().getTotalOutstanding(), 420.25);
    QCOMPARE(db().getInvoiceCount(), 4);
    // 1000 + 200 + 450.50 + 120.25, whatever was paid. From March on only the last two bills
    // count, giving 570.75.
    QCOMPARE(db().getTotalSales(), 1770.75);
    const QDateTime march(QDate(2025, 3, 1), QTime(0, 0));
    QCOMPARE(db().getInvoiceCount(march), 2);
    QCOMPARE(db().getTotalSales(march), 570.75);
    // "from" is inclusive.
    QCOMPARE(db().getInvoiceCount(QDateTime(QDate(2025, 3, 20), QTime(0, 0))), 1);
    QCOMPARE(db().getTotalSales(QDateTime(QDate(2026, 1, 1), QTime(0, 0))), 0.0);

    QVERIFY(!db().hasUnsyncedInvoices());
    // The state is changed by a plain statement to reach values the builder does not give. An
    // 'updated' bill counts as unsynced, while one with no state at all does not.
    db().execute(s("UPDATE invoices SET syncState = 'updated' WHERE id = ?"), {last});
    QVERIFY(db().hasUnsyncedInvoices());
    db().execute(s("UPDATE invoices SET syncState = NULL WHERE id = ?"), {last});
    QVERIFY(!db().hasUnsyncedInvoices());
}

namespace {
// What the plain statements over every row answer, to hold the kept structures against.
struct Truth {
    QStringList found;
    int count = 0;
    double paid = 0; // under the search
    double due = 0;
    double outstanding = 0;
    double sales = 0;
    int bills = 0;
    qint64 maxSequence = 0;
};

// Recomputes the answers from the rows on each call, without the search index or kept sums. The
// text goes into LIKE as it is, so it must hold no "%" or "_", which would act as wildcards here.
// Bills are ordered by date alone, so those found by one search need different dates for the order
// to be fixed.
Truth truth(const QString &text)
{
    Truth t;
    const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
    for (const QVariantMap &r :
         db().rawQuery(s("SELECT invoiceNumber FROM invoices WHERE clientName LIKE ? OR clientPhone LIKE ? "
                         "OR invoiceNumber LIKE ? ORDER BY date DESC"),
                       {pattern, pattern, pattern}))
        t.found.append(r.value(s("invoiceNumber")).toString());
    t.count = t.found.size();
    // Under a search, a bill without a due amount owes its total less what was paid. The overall
    // outstanding figure further down is different: it adds stored due amounts above 0 and nothing
    // else. The two must not be merged into one expression.
    const QVariantMap owed = db().rawQuery(s("SELECT COALESCE(SUM(COALESCE(paidAmount, 0)), 0) AS paid, "
                                             "COALESCE(SUM(COALESCE(dueAmount, total - COALESCE(paidAmount, 0))), 0) "
                                             "AS due FROM invoices WHERE clientName LIKE ? OR clientPhone LIKE ? "
                                             "OR invoiceNumber LIKE ?"),
                                           {pattern, pattern, pattern})
                                 .first();
    t.paid = owed.value(s("paid")).toDouble();
    t.due = owed.value(s("due")).toDouble();
    const QVariantMap sums = db().rawQuery(s("SELECT COALESCE(SUM(total), 0) AS sales, COUNT(*) AS bills, "
                                             "COALESCE(SUM(CASE WHEN dueAmount > 0 THEN dueAmount END), 0) "
                                             "AS due FROM invoices"))
                                 .first();
    t.sales = sums.value(s("sales")).toDouble();
    t.bills = sums.value(s("bills")).toInt();
    t.outstanding = sums.value(s("due")).toDouble();
    // The bills' own series: tax invoices' copies are numbered in theirs.
    for (const QVariantMap &r : db().rawQuery(s("SELECT invoiceNumber FROM invoices WHERE billType IS NULL OR "
                                                "UPPER(billType) NOT IN ('TAX INVOICE', 'BILL OF SUPPLY', 'CASH MEMO')")))
        t.maxSequence = std::max(t.maxSequence, Invoice::sequenceOf(r.value(s("invoiceNumber")).toString()).value_or(0));
    return t;
}

// Gathers the same answers through the public calls. Only the list, the count and the paid and due
// sums depend on the text; the other figures cover the whole table. The page limit of 100 is far
// above the number of bills in the test that uses it, so the list is complete.
Truth kept(const QString &text)
{
    Truth t;
    DatabaseHelper::InvoiceFilter filter;
    filter.searchQuery = text;
    t.found = numbers(db().getInvoicesPaginated(100, 0, s("date_newest"), filter));
    t.count = db().countInvoices(filter);
    const DatabaseHelper::PaidAndDue sums = db().sumPaidAndDue(filter);
    t.paid = sums.paid;
    t.due = sums.due;
    t.outstanding = db().getTotalOutstanding();
    t.sales = db().getTotalSales();
    t.bills = db().getInvoiceCount();
    t.maxSequence = db().getMaxInvoiceSequence();
    return t;
}
} // namespace

// After each kind of write, the answers of kept() are held against truth() for a range of texts. A
// write that reaches the table but not the index or the sums is then named by its step and text.
void TstInvoiceStorage::keptIndexAndFiguresFollowEveryWrite()
{
    storePagingFixture();
    // Texts of one to three characters are counted and summed from kept figures, longer ones
    // through the trigram index; both must follow every write.
    const QStringList texts = {s("asha"), s("Ganesh"), s("harish"), s("98ab"), s("INV-9"), s("900"), s("Émile"),
                               s("émile"), s("a\"b"), s(""), s("a"), s("AS"), s("9"), s("-1"), s("É"), s("zq")};
    const auto check = [&](const char *step) {
        for (const QString &text : texts) {
            const Truth want = truth(text), got = kept(text);
            const QByteArray where = QByteArray(step) + " / " + text.toUtf8();
            QVERIFY2(got.found == want.found, where.constData());
            QVERIFY2(got.count == want.count, where.constData());
            // qFuzzyCompare is relative and of no use when one side is 0, which is common here for
            // texts that match nothing. Adding 1 to both sides moves the comparison away from
            // zero.
            QVERIFY2(qFuzzyCompare(1 + got.paid, 1 + want.paid), where.constData());
            QVERIFY2(qFuzzyCompare(1 + got.due, 1 + want.due), where.constData());
            QVERIFY2(qFuzzyCompare(1 + got.outstanding, 1 + want.outstanding), where.constData());
            QVERIFY2(qFuzzyCompare(1 + got.sales, 1 + want.sales), where.constData());
            QVERIFY2(got.bills == want.bills, where.constData());
            QVERIFY2(got.maxSequence == want.maxSequence, where.constData());
        }
    };
    check("fixture");
    QCOMPARE(kept(s("asha")).found, QStringList{s("001")});

    Invoice ganesh = bill(s("INV-900"), QDate(2025, 6, 1), 75.5, s("Ganesh Kirana"), s("9111100000"), s("Pending"));
    ganesh.dueAmount = 75.5;
    ganesh.paidAmount = 4.5;
    ganesh.id = db().insertInvoice(ganesh);
    check("insert");
    QCOMPARE(kept(s("ganesh")).found, QStringList{s("INV-900")});
    // The highest number does not depend on the search, so any text will do here. It must also be
    // able to fall: renaming this bill to INV-12 brings it down from 900 to 12.
    QCOMPARE(kept(s("x")).maxSequence, qint64(900));

    ganesh.clientName = s("Harish");
    ganesh.invoiceNumber = s("INV-12");
    ganesh.total = 20;
    // A negative balance has to leave the outstanding sum entirely, not merely replace 75.5 with
    // -3, while the sum under a search does take in the -3.
    ganesh.dueAmount = -3;
    db().updateInvoice(ganesh);
    check("update");
    QVERIFY(kept(s("ganesh")).found.isEmpty());
    QCOMPARE(kept(s("x")).maxSequence, qint64(12));

    // insertInvoice with a taken key replaces the row without a delete trigger firing.
    Invoice emile = ganesh;
    emile.clientName = s("Émile");
    emile.invoiceNumber = s("INV-950");
    emile.total = 300;
    emile.dueAmount = 120;
    QCOMPARE(db().insertInvoice(emile), *ganesh.id);
    check("replace");
    QVERIFY(kept(s("harish")).found.isEmpty());
    // Beyond ASCII the case still counts, as LIKE has it.
    QCOMPARE(kept(s("Émile")).found, QStringList{s("INV-950")});
    QVERIFY(kept(s("émile")).found.isEmpty());

    // Writes that do not go through the bill operations are followed as well.
    db().execute(s("UPDATE invoices SET clientPhone = '98ab00', total = total + 1 WHERE invoiceNumber = '001'"));
    // Run as bare SQL, past insertInvoice(), updateInvoice() and deleteInvoice(), so the figures
    // can follow only if they react to changes of the table itself.
    db().execute(s("DELETE FROM invoices WHERE invoiceNumber = '004'"));
    check("statements");

    QCOMPARE(db().deleteInvoice(*ganesh.id), 1);
    check("delete");
    // What is left is 001, 002, AB-003 and 005, since 004 was deleted by the plain statement, so
    // the highest number falls back from 950 to 5.
    QCOMPARE(kept(s("x")).maxSequence, qint64(5));

    // A batch (a pull's slice) writes the index's rows at its end: what it stored, renamed and
    // replaced is found after it, a bill it undid alone is not.
    db().batchTransaction([&] {
        Invoice kavya = bill(s("INV-960"), QDate(2025, 7, 1), 40, s("Kavya Ganesh"), s("9222200000"), s("Pending"));
        kavya.dueAmount = 40;
        // Keeping the key lets the rename below hit the same row within the batch. Only the final
        // name may be found afterwards, because the bill was never visible outside the batch under
        // the first one.
        kavya.id = db().insertInvoice(kavya);
        kavya.clientName = s("Kavya Harish");
        db().updateInvoice(kavya);
        // Bharat Stores' key taken by another bill.
        Invoice zubin = bill(s("INV-950"), QDate(2025, 7, 6), 300, s("Zubin"), s("9666600000"), s("Pending"));
        zubin.id = db().rawQuery(s("SELECT id FROM invoices WHERE invoiceNumber = '002'")).value(0).value(s("id")).toLongLong();
        zubin.dueAmount = 120;
        QCOMPARE(db().insertInvoice(zubin), *zubin.id);
        // The inner transaction fails and is undone by itself. The exception is caught inside the
        // batch, so the batch goes on and commits Kavya and Zubin without the undone bill.
        try {
            db().transaction([&] {
                db().insertInvoice(bill(s("INV-970"), QDate(2025, 7, 2), 60, s("Undone Name"), s("9333300000"),
                                        s("Pending")));
                throw AppError(s("unreadable document"));
            });
        } catch (const AppError &) {
        }
    });
    check("batch");
    QCOMPARE(kept(s("kavya harish")).found, QStringList{s("INV-960")});
    QVERIFY(kept(s("kavya ganesh")).found.isEmpty());
    QCOMPARE(kept(s("zubin")).found, QStringList{s("INV-950")});
    QVERIFY(kept(s("bharat")).found.isEmpty());
    QVERIFY(kept(s("undone")).found.isEmpty());
    // A batch that fails leaves nothing, and a bill stored after it is found at once.
    QVERIFY_THROWS_EXCEPTION(AppError, db().batchTransaction([&] {
        db().insertInvoice(bill(s("INV-980"), QDate(2025, 7, 3), 70, s("Lost Name"), s("9444400000"), s("Pending")));
        throw AppError(s("account changed"));
    }));
    // Stored straight after the failed batch to show that nothing waiting from that batch is
    // written with the next bill, and that single writes reach the index again without a batch.
    Invoice late = bill(s("INV-990"), QDate(2025, 7, 4), 90, s("Late Comer"), s("9555500000"), s("Pending"));
    late.dueAmount = 90;
    db().insertInvoice(late);
    check("after a failed batch");
    QVERIFY(kept(s("lost name")).found.isEmpty());
    QCOMPARE(kept(s("late comer")).found, QStringList{s("INV-990")});
}

void TstInvoiceStorage::manyMatchesPageInDateOrder()
{
    // More matches than the index hands over for sorting: the page walks the rows by date.
    const int bills = 1200;
    db().transaction([&] {
        for (int k = 1; k <= bills; ++k)
            db().insertInvoice(bill(QString::number(k), QDate(2024, 1, 1).addDays(k), 10, s("Client %1").arg(k),
                                    s("98"), k % 2 ? s("Paid") : s("Pending")));
    });
    DatabaseHelper::InvoiceFilter filter;
    filter.searchQuery = s("client 1");
    const Truth want = truth(*filter.searchQuery);
    // The matches are the numbers beginning with 1: 1, 10 to 19, 100 to 199 and 1000 to 1200,
    // which makes 1 + 10 + 100 + 201 = 312. This check keeps the test honest if the number of
    // bills is changed, since the page from offset 200 needs 300 matches to be full.
    QVERIFY(want.count > 300);
    QCOMPARE(numbers(db().getInvoicesPaginated(100, 0, s("date_newest"), filter)), want.found.mid(0, 100));
    QCOMPARE(numbers(db().getInvoicesPaginated(100, 200, s("date_newest"), filter)), want.found.mid(200, 100));
    QCOMPARE(db().countInvoices(filter), want.count);
    filter.searchQuery = s("CLIENT");
    QCOMPARE(db().countInvoices(filter), bills);
    QCOMPARE(numbers(db().getInvoicesPaginated(3, 0, s("date_newest"), filter)),
             (QStringList{s("1200"), s("1199"), s("1198")}));
    filter.status = s("pending");
    // Even numbers are pending, so half of the 1,200 remain. The status is given in lower case
    // although it is stored as "Pending".
    QCOMPARE(db().countInvoices(filter), bills / 2);
}

void TstInvoiceStorage::pagesAfterABillJoinUpToOneRead_data()
{
    QTest::addColumn<QString>("sort");
    QTest::addColumn<QVariant>("search");
    QTest::addColumn<QVariant>("status");
    // Without a search or status, each order is tested over the whole set. The rows below add a
    // search of one character, one of several and a status, since a page's start must fit together
    // with those conditions as well.
    for (const char *sort : {"date_newest", "date_oldest", "amount_high", "amount_low", "due_high", "due_low",
                             "name_az", "name_za"})
        QTest::newRow(sort) << s(sort) << QVariant() << QVariant();
    QTest::newRow("short search") << s("date_newest") << QVariant(s("7")) << QVariant();
    QTest::newRow("trigram search") << s("amount_high") << QVariant(s("ent 1")) << QVariant();
    QTest::newRow("due bills by what they owe") << s("due_low") << QVariant() << QVariant(s("due"));
}

// Pages read one after another, each after the last bill of the one before, hold exactly the
// bills of one long read in its order: none twice, none left out, also where many bills share
// a date, a total, a name or what they owe.
void TstInvoiceStorage::pagesAfterABillJoinUpToOneRead()
{
    QFETCH(QString, sort);
    QFETCH(QVariant, search);
    QFETCH(QVariant, status);
    db().transaction([&] {
        for (int k = 1; k <= 97; ++k) {
            // The remainders create ties on purpose: up to ten bills share a day, totals take four
            // values (100 to 250) and names take seven. Where the sort value alone is equal, a
            // page can continue correctly only if the order has a further, fixed tie-breaker.
            Invoice inv = bill(QString::number(k), QDate(2025, 1, 1).addDays(k / 10), 100 + 50 * (k % 4),
                               s("Client %1").arg(k % 7), s("90000%1").arg(k), k % 3 ? s("Pending") : s("Paid"));
            inv.paidAmount = k % 3 ? 0.0 : inv.total;
            // Multiples of five keep the due amount that bill() gave them, so ordering by what is
            // owed also meets bills whose due amount was not worked out here.
            if (k % 5)
                inv.dueAmount = inv.total - *inv.paidAmount;
            db().insertInvoice(inv);
        }
    });
    DatabaseHelper::InvoiceFilter filter;
    if (search.isValid())
        filter.searchQuery = search.toString();
    if (status.isValid())
        filter.status = status.toString();
    const QStringList whole = numbers(db().getInvoicesPaginated(1000, 0, sort, filter));
    // With pages of six, more than ten bills means at least two reads. "ent 1" finds numbers 1, 8,
    // 15 up to 92, 14 bills, read as 6 + 6 + 2.
    QVERIFY(whole.size() > 10);
    QStringList paged;
    std::optional<Invoice> last;
    // The bound stops the loop if a page ever failed to move on. All 97 bills need only 17 reads:
    // 16 full pages and one with the last bill.
    for (int guard = 0; guard < 100; ++guard) {
        // No last bill means the first page. Afterwards the whole bill is handed over as the
        // starting point, because its sort value decides where the next page begins.
        const QList<Invoice> page = db().getInvoicePage(filter, sort, last ? &*last : nullptr, 6);
        paged += numbers(page);
        // A short page is the end. If the number of matches were a multiple of six, one more read
        // would return an empty page and stop the loop here.
        if (page.size() < 6)
            break;
        last = page.last();
    }
    QCOMPARE(paged, whole);
}

// A page asked for after a bill that was deleted since it was shown still starts where that
// bill stood, in every order.
void TstInvoiceStorage::pageAfterADeletedBillSkipsNothing()
{
    for (int k = 1; k <= 9; ++k)
        db().insertInvoice(bill(QString::number(k), QDate(2025, 1, k), 10.0 * k, s("C"), s("1"), s("Pending")));
    DatabaseHelper::InvoiceFilter all;
    const QList<Invoice> first = db().getInvoicePage(all, s("date_newest"), nullptr, 3);
    QCOMPARE(numbers(first), (QStringList{s("9"), s("8"), s("7")}));
    // Only the row goes; the copy in the list still holds the date and key that mark the place.
    // Counting rows instead would go wrong: with 7 deleted, skipping three of 9, 8, 6, 5 would
    // start at 5 and lose bill 6.
    db().deleteInvoice(*first.last().id);
    QCOMPARE(numbers(db().getInvoicePage(all, s("date_newest"), &first.last(), 3)),
             (QStringList{s("6"), s("5"), s("4")}));

    const QList<Invoice> byAmount = db().getInvoicePage(all, s("amount_low"), nullptr, 2);
    QCOMPARE(numbers(byAmount), (QStringList{s("1"), s("2")}));
    db().deleteInvoice(*byAmount.last().id);
    QCOMPARE(numbers(db().getInvoicePage(all, s("amount_low"), &byAmount.last(), 3)),
             (QStringList{s("3"), s("4"), s("5")}));
}

// A bill counts as regular when its type is absent or is not one of the three business types,
// compared without regard to case. The match is otherwise exact: "TAX INVOICE " with a trailing
// space still counts as regular. The number doubles as the day of January, so the newest-first
// list reads 6, 5, 1.
void TstInvoiceStorage::regularOnlyLeavesOutBusinessCopies()
{
    const auto store = [](const char *number, std::optional<QString> type) {
        Invoice inv = bill(s(number), QDate(2025, 1, QString::fromLatin1(number).toInt()), 10, s("C"), s("1"), s("Paid"));
        inv.billType = type;
        db().insertInvoice(inv);
    };
    store("1", std::nullopt);
    store("2", s("TAX INVOICE"));
    store("3", s("cash memo"));
    store("4", s("Bill of Supply"));
    store("5", s("School"));
    store("6", s("TAX INVOICE "));
    DatabaseHelper::InvoiceFilter filter;
    filter.regularOnly = true;
    QCOMPARE(numbers(db().getInvoicePage(filter, s("date_newest"), nullptr, 20)),
             (QStringList{s("6"), s("5"), s("1")}));
    QCOMPARE(db().countInvoices(filter), 3);
}

void TstInvoiceStorage::searchTotalsOverAPeriodEqualPlainSql_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("firstDay");
    QTest::addColumn<int>("lastDay"); // -1: no period
    // One day holds 10 bills (each is tested), the whole range 3,000 (the search's matches are).
    for (const char *status : {"all", "due", "unpaid", "paid"}) {
        // Day 7 holds the bills numbered 70 to 79, of which 72, 75 and 78 are Kumar Stores. Few as
        // they are, they differ in status and payment, so each of the four statuses still finds
        // something.
        QTest::newRow(qPrintable(s("one day, %1").arg(QLatin1String(status)))) << s("kumar") << s(status) << 7 << 7;
        QTest::newRow(qPrintable(s("all days, %1").arg(QLatin1String(status)))) << s("kumar") << s(status) << 0 << 299;
        QTest::newRow(qPrintable(s("no period, %1").arg(QLatin1String(status)))) << s("kumar") << s(status) << 0 << -1;
        // Searches of one or two characters, and none, are summed from the figures kept per
        // month: the period starts within January and ends within October.
        QTest::newRow(qPrintable(s("one letter, days 20 to 299, %1").arg(QLatin1String(status))))
            << s("k") << s(status) << 20 << 299;
        QTest::newRow(qPrintable(s("one letter, one day, %1").arg(QLatin1String(status)))) << s("k") << s(status) << 7 << 7;
        QTest::newRow(qPrintable(s("two letters, no period, %1").arg(QLatin1String(status))))
            << s("ku") << s(status) << 0 << -1;
        QTest::newRow(qPrintable(s("no search, days 20 to 299, %1").arg(QLatin1String(status))))
            << QString() << s(status) << 20 << 299;
    }
    QTest::newRow("number, one day") << s("INV-00") << s("all") << 3 << 3;
    QTest::newRow("beyond ascii, all days") << s("Émi") << s("due") << 0 << 299;
}

// Counts and paid/owed sums of a search over a period (History's sums, Home's "Today") hold
// what plain statements over every row answer, whichever way the period is read; "due" is a
// balance above 0 and "unpaid" a balance with nothing paid.
void TstInvoiceStorage::searchTotalsOverAPeriodEqualPlainSql()
{
    QFETCH(QString, search);
    QFETCH(QString, status);
    QFETCH(int, firstDay);
    QFETCH(int, lastDay);
    const QDate start(2025, 1, 1);
    db().transaction([&] {
        for (int k = 0; k < 3000; ++k) {
            // A third of the bills are Kumar Stores, and "k" occurs in no other name, so the short
            // and long searches pick the same 1,000. The totals are whole numbers, so sums over
            // thousands of bills stay exact in a double.
            const QString name = k % 3 == 0 ? s("Kumar Stores %1").arg(k) : (k % 7 == 0 ? s("Émile") : s("Ravi %1").arg(k));
            Invoice inv = bill(s("INV-%1").arg(k, 5, 10, QLatin1Char('0')), start.addDays(k / 10), 100 + k % 17, name,
                               s("98"), k % 4 == 0 ? s("Paid") : s("Pending"));
            // Payment follows the remainder by five and the stored status the remainder by four,
            // so the two disagree on many bills. This shows that "paid" goes by the status text,
            // while "due" and "unpaid" go by the amounts.
            switch (k % 5) {
            case 0: // paid in full
                inv.paidAmount = inv.total;
                inv.dueAmount = 0;
                break;
            case 1: // partly paid
                inv.paidAmount = 30;
                inv.dueAmount = inv.total - 30;
                break;
            case 2: // nothing paid
                inv.paidAmount = 0;
                inv.dueAmount = inv.total;
                break;
            case 3: // no amounts stored: owes its total
                break;
            default: // overpaid
                inv.paidAmount = inv.total + 5;
                inv.dueAmount = -5;
                break;
            }
            db().insertInvoice(inv);
        }
    });

    DatabaseHelper::InvoiceFilter filter;
    filter.searchQuery = search;
    filter.status = status;
    QString where = s("(clientName LIKE ? OR clientPhone LIKE ? OR invoiceNumber LIKE ?)");
    const QString pattern = QLatin1Char('%') + search + QLatin1Char('%');
    QVariantList args{pattern, pattern, pattern};
    // A missing due amount is worked out as total less paid, with a missing payment taken as 0.
    // The same expression serves for the condition and the sum, so a bill without amounts is both
    // counted as owing and added with its full total.
    const QString owed = s("COALESCE(dueAmount, total - COALESCE(paidAmount, 0))");
    if (status == QLatin1String("due"))
        where += s(" AND %1 > 0").arg(owed);
    else if (status == QLatin1String("unpaid"))
        where += s(" AND %1 > 0 AND COALESCE(paidAmount, 0) = 0").arg(owed);
    else if (status == QLatin1String("paid"))
        where += s(" AND status = 'Paid'");
    // A last day of -1 leaves both ends open, in the filter and in the plain statement alike.
    // Otherwise the end is the last millisecond of the day, so that the whole day belongs to the
    // period.
    if (lastDay >= 0) {
        filter.from = QDateTime(start.addDays(firstDay), QTime(0, 0));
        filter.to = QDateTime(start.addDays(lastDay), QTime(23, 59, 59, 999));
        where += s(" AND date >= ? AND date <= ?");
        // The column is compared as text here, so the bounds are turned into ISO text with
        // Dates::toIso. They must be appended after the three patterns, because the placeholders
        // are filled in order.
        args << Dates::toIso(*filter.from) << Dates::toIso(*filter.to);
    }
    const QVariantMap want =
        db().rawQuery(s("SELECT COUNT(*) AS n, COALESCE(SUM(COALESCE(paidAmount, 0)), 0) AS paid, "
                        "COALESCE(SUM(%1), 0) AS due FROM invoices WHERE %2")
                          .arg(owed, where),
                      args)
            .first();
    // Guards against an empty comparison: if a row's search and period matched nothing, both sides
    // would agree on 0 and the test would prove little.
    QVERIFY(want.value(s("n")).toInt() > 0);
    QCOMPARE(db().countInvoices(filter), want.value(s("n")).toInt());
    const DatabaseHelper::PaidAndDue got = db().sumPaidAndDue(filter);
    QCOMPARE(got.paid, want.value(s("paid")).toDouble());
    QCOMPARE(got.due, want.value(s("due")).toDouble());
}

void TstInvoiceStorage::wildcardsAreSearchedAsThemselves_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found"); // newest first
    QTest::addColumn<double>("due");        // what the found bills still owe, summed
    QTest::newRow("percent alone") << s("%") << QStringList{s("W-1")} << 120.0;
    QTest::newRow("percent in a word") << s("50% off") << QStringList{s("W-1")} << 120.0;
    QTest::newRow("underscore alone") << s("_") << QStringList{s("W-3")} << 75.5;
    // As a wildcard, the underscore would match any character and bring in "AxB Stores" as well,
    // raising the sum by 300. The row for "a%b" works the same way: as a pattern it would find
    // both of those bills instead of none.
    QTest::newRow("underscore between letters") << s("a_b") << QStringList{s("W-3")} << 75.5;
    // The C++ literal is a single backslash. It is a common escape character for LIKE, so a search
    // for it shows that the escape character is itself escaped.
    QTest::newRow("backslash") << s("\\") << QStringList{s("W-4")} << 10.0;
    QTest::newRow("no percent in the names") << s("a%b") << QStringList{} << 0.0;
    QTest::newRow("plain letters still match") << s("stores") << QStringList{s("W-4"), s("W-3"), s("W-2")} << 85.5 + 300;
}

void TstInvoiceStorage::wildcardsAreSearchedAsThemselves()
{
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    QFETCH(double, due);
    // Nothing paid: each bill owes its total.
    const auto unpaid = [](const QString &number, int day, double total, const QString &client) {
        Invoice b = bill(number, QDate(2025, 1, day), total, client, s("900000000%1").arg(day), s("Pending"));
        b.paidAmount = 0;
        b.dueAmount = total;
        return b;
    };
    db().insertInvoice(unpaid(s("W-1"), 1, 120, s("50% Off Traders")));
    db().insertInvoice(unpaid(s("W-2"), 2, 300, s("AxB Stores")));
    db().insertInvoice(unpaid(s("W-3"), 3, 75.5, s("A_B Stores")));
    db().insertInvoice(unpaid(s("W-4"), 4, 10, s("Back\\Slash Stores")));
    DatabaseHelper::InvoiceFilter filter;
    filter.searchQuery = text;
    QCOMPARE(numbers(db().getInvoicesPaginated(20, 0, s("date_newest"), filter)), found);
    // The list, the count and the sum are checked separately because they may be answered by
    // different statements, each of which has to treat the text literally.
    QCOMPARE(db().countInvoices(filter), int(found.size()));
    QCOMPARE(db().sumPaidAndDue(filter).due, due);
}

namespace {
struct Found {
    QStringList numbers; // newest first
    int count = 0;
    double paid = 0;
    double due = 0;
};

// What the bill list, Home's count and History's sums show for a search.
Found shown(const QString &text)
{
    DatabaseHelper::InvoiceFilter filter;
    filter.searchQuery = text;
    Found f;
    f.numbers = numbers(db().getInvoicePage(filter, s("date_newest"), nullptr, 3));
    f.count = db().countInvoices(filter);
    const DatabaseHelper::PaidAndDue sums = db().sumPaidAndDue(filter);
    f.paid = sums.paid;
    f.due = sums.due;
    return f;
}

// An empty change log means that the writes so far have been taken into the short-search figures.
// It is also empty before anything was written, so it says something about the fold only after
// bills have been stored.
bool logFolded() { return countOf(s("SELECT COUNT(*) FROM invoice_gram_changes")) == 0; }

const char *const kAll = "";
} // namespace

// Four bills that searches tell apart, among 400 pulled in one go that only the widest
// searches match ("Ram Stores" numbered "RS", 10 owed each).
void TstInvoiceStorage::storePulledFixture()
{
    const auto store = [](const char *number, int day, double total, double paid, const char *client,
                          const char *phone) {
        Invoice b = bill(s(number), QDate(2025, 6, day), total, s(client), s(phone), s("Pending"));
        b.paidAmount = paid;
        b.dueAmount = total - paid;
        // The remote id is what lets a later test find one of these bills again without knowing
        // the key it was given.
        b.remoteId = s("remote-") + s(number);
        return db().insertInvoice(b);
    };
    // Storing everything in one transaction imitates a pull. The 400 fillers are dated from 1
    // January to 10 April and the four named bills in June, so those four lead any newest-first
    // list they appear in.
    db().transaction([&] {
        for (int k = 1; k <= 400; ++k) {
            Invoice b = bill(s("RS"), QDate(2025, 1, 1).addDays(k % 100), 10, s("Ram Stores"), QString(),
                             s("Pending"));
            b.paidAmount = 0;
            b.dueAmount = 10;
            db().insertInvoice(b);
        }
        store("A-1", 4, 500, 200, "जय प्रकाश", "9876543000");
        store("A-2", 3, 250, 250, "Zoya Traders", "9000004321");
        store("A_3", 2, 100, 0, "Sita 50% Off", "");
        store("A-4", 1, 80, 30, "Meena", "9111111111");
    });
}

void TstInvoiceStorage::searchesStayExactAcrossAPull_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("paid");
    QTest::addColumn<double>("due");
    QTest::newRow("one Devanagari letter") << s("ज") << QStringList{s("A-1")} << 1 << 200.0 << 300.0;
    QTest::newRow("two Devanagari letters") << s("जय") << QStringList{s("A-1")} << 1 << 200.0 << 300.0;
    QTest::newRow("two letters") << s("zo") << QStringList{s("A-2")} << 1 << 250.0 << 0.0;
    QTest::newRow("two letters, other case") << s("ZO") << QStringList{s("A-2")} << 1 << 250.0 << 0.0;
    QTest::newRow("percent") << s("%") << QStringList{s("A_3")} << 1 << 0.0 << 100.0;
    QTest::newRow("underscore") << s("_") << QStringList{s("A_3")} << 1 << 0.0 << 100.0;
    QTest::newRow("letter and percent") << s("0%") << QStringList{s("A_3")} << 1 << 0.0 << 100.0;
    QTest::newRow("only in a phone") << s("4321") << QStringList{s("A-2")} << 1 << 250.0 << 0.0;
    // "43" is found in 9876543000 and in 9000004321, so the sums combine two bills: paid 200 + 250
    // and due 300 + 0.
    QTest::newRow("two digits in a phone") << s("43") << QStringList{s("A-1"), s("A-2")} << 2 << 450.0 << 300.0;
    QTest::newRow("only in a name") << s("een") << QStringList{s("A-4")} << 1 << 30.0 << 50.0;
    // Every bill: "Ram", and the others' numbers "A-...".
    QTest::newRow("one letter") << s("a") << QStringList{s("A-1"), s("A-2"), s("A_3")} << 404 << 480.0
                                << 4000.0 + 300 + 100 + 50;
    QTest::newRow("every bill") << s(kAll) << QStringList{s("A-1"), s("A-2"), s("A_3")} << 404 << 480.0
                                << 4000.0 + 300 + 100 + 50;
}

// A pull writes many bills at once: what the screens show is exact before the short-search
// figures have taken them in, and after.
void TstInvoiceStorage::searchesStayExactAcrossAPull()
{
    QFETCH(QString, text);
    // Inside this function the fetched column hides the helper of the same name, which is one
    // reason the reading is done in shown().
    QFETCH(QStringList, numbers);
    QFETCH(int, count);
    QFETCH(double, paid);
    QFETCH(double, due);
    storePulledFixture();
    // The first pass reads while the pull's changes are still logged, then sets the fold going and
    // waits for it; the second pass must give the same answers from the folded figures. The
    // amounts are whole numbers, so they can be compared exactly.
    for (const char *when : {"before the fold", "after the fold"}) {
        const Found f = shown(text);
        QVERIFY2(f.numbers == numbers, when);
        QVERIFY2(f.count == count, when);
        QVERIFY2(f.paid == paid, when);
        QVERIFY2(f.due == due, when);
        // Home's count of every bill, shown whatever the search, sets the fold going.
        shown(s(kAll));
        // The fold does not have to be finished when the count returns, so the log is polled while
        // events are processed, for up to 30 seconds, and the test goes on as soon as the log is
        // empty.
        QTRY_VERIFY_WITH_TIMEOUT(logFolded(), 30000);
    }
}

void TstInvoiceStorage::shortSearchSumsOverAPeriodAndStatus_data()
{
    QTest::addColumn<QDateTime>("from"); // invalid: no period
    QTest::addColumn<QDateTime>("to");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("text");
    // Bills found, paid and due: with the fixture as stored, then after its writes.
    QTest::addColumn<QList<double>>("before");
    // Both lists hold the number of bills, the paid sum and the due sum, in that order; the check
    // further down reads them by position.
    QTest::addColumn<QList<double>>("after");
    const QDateTime yearFrom(QDate(2025, 1, 1), QTime(0, 0));
    // T-6 is dated exactly at this second and is counted, so the end is inclusive to the
    // millisecond.
    const QDateTime yearTo(QDate(2025, 12, 31), QTime(23, 59, 59));
    // 2025, due, "k": T-3 (100.50 paid, 123.50 due), T-4 (560, 2,000), T-5 (0, 100), T-6 (0, 1,180);
    // T-2 owes nothing, T-9 is dated half a second after the year's last second. Paid
    // 100.50 + 560 = 660.50, due 123.50 + 2,000 + 100 + 1,180 = 3,403.50. After: T-4 paid off,
    // T-6 deleted, T-10 (20, 400) added: 100.50 + 20 = 120.50 paid, 123.50 + 100 + 400 = 623.50 due.
    QTest::newRow("year, due, one letter") << yearFrom << yearTo << s("due") << s("k")
                                           << QList<double>{4, 660.5, 3403.5} << QList<double>{3, 120.5, 623.5};
    // Every 2025 bill: T-2 (525, 0), T-3, T-4, T-5, T-6, T-8 (840, 0): paid 525 + 100.50 + 560 + 840
    // = 2,025.50, due 3,403.50. After: T-4 paid 2,560, T-6 gone, T-10 in: 525 + 100.50 + 2,560 + 840
    // + 20 = 4,045.50 paid, 123.50 + 100 + 400 = 623.50 due.
    QTest::newRow("year, all, no search") << yearFrom << yearTo << s("all") << QString()
                                          << QList<double>{6, 2025.5, 3403.5} << QList<double>{6, 4045.5, 623.5};
    // Nothing paid and something owed, "a": T-5 (100) and T-6 (1,180); after, T-5 alone (T-10 paid 20).
    QTest::newRow("year, unpaid, one letter") << yearFrom << yearTo << s("unpaid") << s("a")
                                              << QList<double>{2, 0, 1280} << QList<double>{1, 0, 100};
    // Marked "Paid", "9" in the phone: T-2 (525) and T-8 (840); after, T-4 (2,560) too: 3,925.
    QTest::newRow("year, paid, one digit") << yearFrom << yearTo << s("paid") << s("9")
                                           << QList<double>{2, 1365, 0} << QList<double>{3, 3925, 0};
    // 10 January to 30 June, due, "ku": T-4 (560, 2,000) and T-5 (0, 100); T-2 of 1 January is in
    // the month but not the period. After, T-5 alone.
    QTest::newRow("months cut at both ends, due, two letters")
        << QDateTime(QDate(2025, 1, 10), QTime(0, 0)) << QDateTime(QDate(2025, 6, 30), QTime(23, 59, 59, 999))
        << s("due") << s("ku") << QList<double>{2, 560, 2100} << QList<double>{1, 0, 100};
    // Three days of January: T-3 alone, tested bill by bill.
    QTest::newRow("three days, all, one letter")
        << QDateTime(QDate(2025, 1, 14), QTime(0, 0)) << QDateTime(QDate(2025, 1, 16), QTime(23, 59, 59, 999))
        << s("all") << s("a") << QList<double>{1, 100.5, 123.5} << QList<double>{1, 100.5, 123.5};
    // Any date, due, "k": T-1 (1,180), T-3, T-4, T-5, T-6 and T-9 (354): paid 660.50, due 1,180 +
    // 123.50 + 2,000 + 100 + 1,180 + 354 = 4,937.50. After: T-1, T-3, T-5, T-9, T-10: paid 120.50,
    // due 1,180 + 123.50 + 100 + 354 + 400 = 2,157.50.
    QTest::newRow("no period, due, one letter") << QDateTime() << QDateTime() << s("due") << s("k")
                                                << QList<double>{6, 660.5, 4937.5} << QList<double>{5, 120.5, 2157.5};
}

// History's sums of a period, a status and a search of one or two characters, worked out by
// hand over bills of several GST rates across two years, some paid in part, stay right while
// the changes are still logged, once they are folded, and after a payment, a delete and a new
// bill.
void TstInvoiceStorage::shortSearchSumsOverAPeriodAndStatus()
{
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    QFETCH(QString, status);
    QFETCH(QString, text);
    QFETCH(QList<double>, before);
    QFETCH(QList<double>, after);
    // Works out tax, total and balance from the subtotal and the rate, so a bill stays consistent
    // when one input changes. For T-3: 200 at 12 % gives 24 tax and a total of 224, and with
    // 100.50 paid it owes 123.50.
    const auto gst = [](const char *number, const QDateTime &at, double subtotal, double rate, double paid,
                        const char *client, const char *phone, const char *state) {
        Invoice b = bill(s(number), at.date(), 0, s(client), s(phone), s(state));
        // bill() only takes a date and sets midnight, so the exact time is put in afterwards. The
        // tests at the edges of a period depend on it.
        b.date = at;
        b.subtotal = subtotal;
        b.taxRate = rate;
        b.taxAmount = subtotal * rate / 100;
        b.total = b.subtotal + b.taxAmount;
        b.paidAmount = paid;
        b.dueAmount = b.total - paid;
        return b;
    };
    const QDateTime yearEnd(QDate(2025, 12, 31), QTime(23, 59, 59));
    db().transaction([&] {
        // More changes than a read folds at once: the first sums are read with them still logged,
        // or while the storage worker folds them.
        // None is dated 2025 nor holds a letter or digit searched for.
        for (int k = 0; k < 400; ++k)
            db().insertInvoice(gst("Z", QDateTime(QDate(2023, 5, 5), QTime(10, 0)), 10, 0, 0, "Om", "", "Pending"));
        // 1,000 at 18 % = 1,180; 500 at 5 % = 525; 200 at 12 % = 224; 2,000 at 28 % = 2,560; 100 at
        // 0 %; 750 at 12 % = 840; 300 at 18 % = 354.
        db().insertInvoice(gst("T-1", QDateTime(QDate(2024, 12, 31), QTime(23, 30)), 1000, 18, 0, "Kavita Stores",
                               "", "Pending"));
        db().insertInvoice(gst("T-2", QDateTime(QDate(2025, 1, 1), QTime(0, 0)), 500, 5, 525, "Kumar Traders",
                               "9876500001", "Paid"));
        db().insertInvoice(gst("T-3", QDateTime(QDate(2025, 1, 15), QTime(12, 0)), 200, 12, 100.5, "Asha Kirana", "",
                               "Pending"));
        db().insertInvoice(gst("T-4", QDateTime(QDate(2025, 3, 31), QTime(18, 0)), 2000, 28, 560, "Kumar Traders",
                               "9123400004", "Pending"));
        db().insertInvoice(gst("T-5", QDateTime(QDate(2025, 6, 10), QTime(9, 15)), 100, 0, 0, "Ravi Kumar", "",
                               "Pending"));
        db().insertInvoice(gst("T-6", yearEnd, 1000, 18, 0, "Kiran Rao", "", "Pending"));
        db().insertInvoice(gst("T-8", QDateTime(QDate(2025, 7, 4), QTime(16, 0)), 750, 12, 840, "Mohan Jain",
                               "9822200008", "Paid"));
        db().insertInvoice(gst("T-9", yearEnd.addMSecs(500), 300, 18, 0, "Kamla Devi", "", "Pending"));
    });
    DatabaseHelper::InvoiceFilter filter;
    filter.searchQuery = text;
    filter.status = status;
    if (from.isValid()) {
        filter.from = from;
        filter.to = to;
    }
    const auto check = [&](const QList<double> &want, const char *when) {
        const DatabaseHelper::PaidAndDue sums = db().sumPaidAndDue(filter);
        QVERIFY2(db().countInvoices(filter) == int(want.at(0)), when);
        QVERIFY2(qFuzzyCompare(1 + sums.paid, 1 + want.at(1)), qPrintable(s("%1: paid %2").arg(QLatin1String(when)).arg(sums.paid)));
        QVERIFY2(qFuzzyCompare(1 + sums.due, 1 + want.at(2)), qPrintable(s("%1: due %2").arg(QLatin1String(when)).arg(sums.due)));
    };
    // Pins down the starting state. If the log were already empty, the first check would read
    // folded figures and the case of logged changes would go untested.
    QVERIFY(!logFolded());
    check(before, "logged");
    // Home's count of every bill sets the fold going.
    db().countInvoices({});
    QTRY_VERIFY_WITH_TIMEOUT(logFolded(), 30000);
    check(before, "folded");

    // The braces fill the first member of the filter, which is the search text, so this looks the
    // bill up by its number. The bill is then read again by key, to be changed and written back
    // whole.
    Invoice paidOff = *db().getInvoice(*db().getInvoicePage({s("T-4")}, s("date_newest"), nullptr, 1).first().id);
    paidOff.paidAmount = paidOff.total;
    paidOff.dueAmount = 0;
    // Status and amounts are changed together because the filters look at different ones: "paid"
    // needs the status, while "due" drops the bill because its balance is 0.
    paidOff.status = s("Paid");
    db().updateInvoice(paidOff);
    db().deleteInvoice(*db().getInvoicePage({s("T-6")}, s("date_newest"), nullptr, 1).first().id);
    // 400 at 5 % = 420, 20 paid.
    db().insertInvoice(gst("T-10", QDateTime(QDate(2025, 8, 20), QTime(11, 0)), 400, 5, 20, "Kishore Bhandar",
                           "9811100010", "Pending"));
    // Runs directly after the three writes, without waiting for another fold, so the sums must
    // combine the folded figures with whatever has been logged since.
    check(after, "after the writes");
}

void TstInvoiceStorage::searchesFollowWritesAfterAPull_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("paid");
    QTest::addColumn<double>("due");
    QTest::newRow("written after") << s("ज") << QStringList{s("B-1")} << 1 << 0.0 << 60.0;
    QTest::newRow("edited away") << s("zo") << QStringList{} << 0 << 0.0 << 0.0;
    // "Neena Traders", the new name of A-2, and "Meena" both hold "ee", so the sums are 250 + 30
    // paid and 0 + 50 due.
    QTest::newRow("edited to match") << s("ee") << QStringList{s("A-2"), s("A-4")} << 2 << 280.0 << 50.0;
    QTest::newRow("pulled again") << s("%") << QStringList{s("A_3")} << 1 << 100.0 << 0.0;
    QTest::newRow("deleted") << s("43") << QStringList{s("A-2")} << 1 << 250.0 << 0.0;
    // Every bill left: 400 Ram Stores, A-2, A_3, A-4 and B-1 ("Jaya").
    QTest::newRow("one letter") << s("a") << QStringList{s("B-1"), s("A-2"), s("A_3")} << 404 << 380.0
                                << 4000.0 + 50 + 60;
}

// Writes after the pull, whether or not its figures were taken in yet, reach every search.
void TstInvoiceStorage::searchesFollowWritesAfterAPull()
{
    QFETCH(QString, text);
    QFETCH(QStringList, numbers);
    QFETCH(int, count);
    QFETCH(double, paid);
    QFETCH(double, due);
    // The same writes are made twice: once while the pull's changes are still logged, and once
    // after they have been folded. A changed or deleted bill must have its old share taken back
    // out in both cases, wherever that share is held at the time.
    for (bool foldFirst : {false, true}) {
        if (foldFirst) {
            // Qt Test runs cleanup() and init() only around the whole data row, so the second
            // round calls them itself. Without a fresh database the fixture would be stored twice
            // and the counts would double.
            cleanup();
            init();
        }
        storePulledFixture();
        if (foldFirst) {
            shown(s(kAll));
            QTRY_VERIFY_WITH_TIMEOUT(logFolded(), 30000);
        }
        Invoice jaya = bill(s("B-1"), QDate(2025, 7, 1), 60, s("जया Jaya"), s("9222222222"), s("Pending"));
        jaya.paidAmount = 0;
        jaya.dueAmount = 60;
        db().insertInvoice(jaya);
        Invoice zoya = *db().getInvoiceByRemoteId(s("remote-A-2"));
        zoya.clientName = s("Neena Traders");
        db().updateInvoice(zoya);
        // A sync brings the Sita bill again, paid in full.
        Invoice sita = *db().getInvoiceByRemoteId(s("remote-A_3"));
        sita.paidAmount = 100;
        sita.dueAmount = 0;
        // The bill was read from storage and still has its key, so this insert replaces the row
        // and does not add one. The 100 it used to owe must leave the sums along with the old row.
        db().insertInvoice(sita);
        db().deleteInvoice(*db().getInvoiceByRemoteId(s("remote-A-1"))->id);
        const Found f = shown(text);
        const char *when = foldFirst ? "folded before the writes" : "writes before the fold";
        QVERIFY2(f.numbers == numbers, when);
        QVERIFY2(f.count == count, when);
        QVERIFY2(f.paid == paid, when);
        QVERIFY2(f.due == due, when);
    }
}

void TstInvoiceStorage::manyMatchesAmongTheOldestBills_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("a word") << s("mill");
    QTest::newRow("a word in capitals") << s("MILL");
    QTest::newRow("two letters") << s("ll");
}

// Too many matches to sort them all, and none among the 4,200 newest bills: the pages and
// figures still find them.
void TstInvoiceStorage::manyMatchesAmongTheOldestBills()
{
    QFETCH(QString, text);
    db().transaction([&] {
        for (int k = 1; k <= 5200; ++k) {
            // The first 1,000 days belong to Old Mill and the 4,200 after them to Ravi, so a
            // newest-first walk passes 4,200 rows before it meets a match. The matching bills have
            // 4 paid and 6 due, unlike the others, so a sum that took in a wrong bill would show.
            Invoice b = k <= 1000 ? bill(s("M-%1").arg(k), QDate(2010, 1, 1).addDays(k), 10, s("Old Mill"), s("95"), s("Pending"))
                                  : bill(s("R-%1").arg(k), QDate(2010, 1, 1).addDays(k), 10, s("Ravi"), s("95"), s("Pending"));
            b.paidAmount = k <= 1000 ? 4 : 0;
            b.dueAmount = 10 - *b.paidAmount;
            db().insertInvoice(b);
        }
    });
    DatabaseHelper::InvoiceFilter filter;
    filter.searchQuery = text;
    const QList<Invoice> first = db().getInvoicePage(filter, s("date_newest"), nullptr, 3);
    QCOMPARE(numbers(first), (QStringList{s("M-1000"), s("M-999"), s("M-998")}));
    // Continues after M-998, so the walk can start at that bill's place. The offset read below
    // skips 998 of the 1,000 matches and must land on the final two.
    QCOMPARE(numbers(db().getInvoicePage(filter, s("date_newest"), &first.last(), 3)),
             (QStringList{s("M-997"), s("M-996"), s("M-995")}));
    QCOMPARE(numbers(db().getInvoicesPaginated(2, 998, s("date_newest"), filter)), (QStringList{s("M-2"), s("M-1")}));
    QCOMPARE(db().countInvoices(filter), 1000);
    // 1,000 matches with 4 paid and 6 due each give 4,000 and 6,000.
    QCOMPARE(db().sumPaidAndDue(filter).paid, 4000.0);
    QCOMPARE(db().sumPaidAndDue(filter).due, 6000.0);
    // Matches among the first rows in order end the page there.
    QCOMPARE(numbers(db().getInvoicePage(filter, s("date_oldest"), nullptr, 2)), (QStringList{s("M-1"), s("M-2")}));
}

TAMRIVO_TEST_GUILESS_MAIN(TstInvoiceStorage)
} // namespace tst_invoice_storage
#include "tst_invoice_storage.moc"
