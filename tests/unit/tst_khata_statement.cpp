/*
 * Checks the khata statement by producing a real PDF and reading its text back. Small builders
 * supply customer, shop and entries; generate() waits for PdfService, opens the file and returns
 * its path, text, page count and size. The tests then search that text for whole rows, with the
 * cells joined by single blanks. The clock is fixed for each test, because the generated date, the
 * file name and the day of the closing balance depend on it.
 */
#include "await_task.h"
#include "pdf_text.h"
#include "platform/clock.h"
#include "services/documents/pdf_service.h"
#include "platform/app_paths.h"
#include "test_env.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace tst_khata_statement {

namespace {

// Decodes UTF-8, which the customer name in Devanagari further down needs.
QString s(const char *text) { return QString::fromUtf8(text); }
using OptDate = std::optional<QDate>;

// Lets a table row be written in one line. The date is yyyy-MM-dd, and note may be null.
struct E {
    const char *date;
    double amount;
    const char *type;
    const char *note;
};
using Entries = QList<TransactionEntry>;

Entries entries(std::initializer_list<E> list)
{
    Entries out;
    for (const E &e : list) {
        TransactionEntry t;
        // The time is always 10:00, so only the dates decide the order of these entries.
        t.date = QDateTime(QDate::fromString(QString::fromLatin1(e.date), Qt::ISODate), QTime(10, 0));
        t.amount = e.amount;
        t.type = QString::fromLatin1(e.type);
        // A null note leaves the field at its default, and the printed row then goes straight from
        // type to amount.
        if (e.note)
            t.note = s(e.note);
        out.append(t);
    }
    return out;
}

// Ten digits without a country code; the statement prints them with +91 in front.
Customer greenMart()
{
    Customer c;
    c.name = s("Green Mart");
    c.phone = s("9876543210");
    c.address = s("Station Road");
    return c;
}

// The name is in mixed case here but expected in capitals on the statement.
ShopProfile shop()
{
    ShopProfile p;
    p.name = s("Ravi Stores");
    p.address = s("FC Road, Pune");
    p.phone = s("9123456780");
    p.proprietor = s("Ravi Kumar");
    p.gstNumber = s("27ABCDE1234F1Z0");
    p.description = s("Goods once sold are not taken back");
    return p;
}

// Keeps the text and not just the path, so a statement can still be examined after a later one has
// overwritten its file.
struct Statement {
    QString path;
    QString text;
    int pages = 0;
    QSizeF size;
};

// Without the optional arguments the statement covers all entries and brings nothing forward. A
// positive broughtForward is money the customer owes.
Statement generate(const Customer &c, const Entries &list, OptDate from = {}, OptDate to = {}, double broughtForward = 0)
{
    Statement st;
    st.path = awaitTask(PdfService::generateKhataStatement(c, list, shop(), from, to, broughtForward));
    QFile f(st.path);
    // If the file cannot be opened, the text stays empty and the page count 0, so a check for
    // expected text fails.
    if (f.open(QIODevice::ReadOnly)) {
        PdfText pdf(f.readAll());
        st.text = pdf.all();
        st.pages = pdf.pageCount();
        st.size = pdf.pageSize(0);
    }
    return st;
}

} // namespace

class TstKhataStatement : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void statementBlocks();
    void balances_data();
    void balances();
    void period_data();
    void period();
    void periodOpensAndClosesWithTheBalance_data();
    void periodOpensAndClosesWithTheBalance();
    void fileNameAndReplacement();
    void longLedgerFlowsOverPages();

private:
    std::unique_ptr<TestEnv> env;
};

void TstKhataStatement::init()
{
    env = std::make_unique<TestEnv>();
    // 14 June 2025, 09:30, is the present moment for the expected dates and file names below.
    Clock::setFixed(QDateTime(QDate(2025, 6, 14), QTime(9, 30)));
}

void TstKhataStatement::cleanup()
{
    // Undone after each test so that the fixed time does not carry over.
    Clock::reset();
    env.reset();
}

void TstKhataStatement::statementBlocks()
{
    const Statement st = generate(greenMart(), entries({{"2025-06-01", 500, "debit", "Rice bags"}}));
    QCOMPARE(st.pages, 1);
    // A4 in points. Both sizes are rounded to 595 by 842, so small fractions in the file do not
    // matter.
    QCOMPARE(st.size.toSize(), QSizeF(595.28, 841.89).toSize());
    // A debit lowers the printed balance, so 500 given appears as -500.00. This is the opposite
    // sign to Khata::Totals, where money owed is positive.
    for (const char *expected :
         {"GSTIN: 27ABCDE1234F1Z0", "Phone: +91 9123456780", "RAVI STORES", "FC Road, Pune", "Khata Statement",
          "Name: Green Mart", "Phone: +91 9876543210", "Address: Station Road", "Generated: 14-06-2025",
          "Date Type Note Amount Balance", "01-06-2025 Debit Rice bags 500.00 -500.00", "Ravi Kumar",
          "Authorised Signatory", "Goods once sold are not taken back"})
        QVERIFY2(st.text.contains(s(expected)), qPrintable(s(expected) + s("\n in: ") + st.text));

    Customer bare = greenMart();
    bare.phone.clear();
    bare.address.clear();
    // The shop's own phone line is still printed with its number, so the pattern looks for a
    // "Phone: " that is followed by neither a plus sign nor a digit.
    const Statement plain = generate(bare, {});
    // The phone line stays, with nothing after it.
    QVERIFY(plain.text.contains(QRegularExpression(s("Phone: (?![+\\d])"))));
    QVERIFY(!plain.text.contains(s("Address:")));
}

// The balance runs from row to row, minus for debit and plus for credit: 500 debit and then 200
// credit gives -500.00 and -300.00.
void TstKhataStatement::balances_data()
{
    QTest::addColumn<Entries>("list");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("totals");
    // The table heading is followed directly by the totals, which proves that no row stands
    // between them.
    QTest::newRow("no entries") << Entries() << QStringList{s("Date Type Note Amount Balance Total Debit")}
                                << s("Total Debit: 0.00 Total Credit: 0.00 Balance: 0.00");
    QTest::newRow("debit then credit") << entries({{"2025-06-01", 500, "debit", nullptr}, {"2025-06-02", 200, "credit", nullptr}})
                                       << QStringList{s("01-06-2025 Debit 500.00 -500.00"), s("02-06-2025 Credit 200.00 -300.00")}
                                       << s("Total Debit: 500.00 Total Credit: 200.00 Balance: -300.00");
    QTest::newRow("more credit") << entries({{"2025-06-01", 100, "debit", nullptr}, {"2025-06-02", 250, "credit", nullptr}})
                                 << QStringList{s("-100.00"), s("02-06-2025 Credit 250.00 150.00")}
                                 << s("Total Debit: 100.00 Total Credit: 250.00 Balance: 150.00");
    // Passed in out of order and expected as one string, so the sequence is checked too. After
    // -1,000.00 the second debit gives -1,24,456.50, and the credit of 50 leaves -1,24,406.50.
    QTest::newRow("sorted oldest first") << entries({{"2025-06-03", 50, "credit", "third"},
                                                     {"2025-06-01", 1000, "debit", "first"},
                                                     {"2025-06-02", 123456.5, "debit", "second"}})
                                         << QStringList{s("01-06-2025 Debit first 1,000.00 -1,000.00 "
                                                          "02-06-2025 Debit second 1,23,456.50 -1,24,456.50 "
                                                          "03-06-2025 Credit third 50.00 -1,24,406.50")}
                                         << s("Total Debit: 1,24,456.50 Total Credit: 50.00 Balance: -1,24,406.50");
    // The stored type is not printed: whatever is not "debit" appears as Credit and raises the
    // balance.
    QTest::newRow("other type counts as credit") << entries({{"2025-06-01", 80, "refund", nullptr}})
                                                 << QStringList{s("01-06-2025 Credit 80.00 80.00")}
                                                 << s("Total Debit: 0.00 Total Credit: 80.00 Balance: 80.00");
    // A balance that returns to zero must be printed without a minus sign.
    QTest::newRow("settled") << entries({{"2025-06-01", 75.5, "debit", nullptr}, {"2025-06-05", 75.5, "credit", nullptr}})
                             << QStringList{s("05-06-2025 Credit 75.50 0.00")}
                             << s("Balance: 0.00");
}

void TstKhataStatement::balances()
{
    QFETCH(Entries, list);
    QFETCH(QStringList, rows);
    QFETCH(QString, totals);
    const Statement st = generate(greenMart(), list);
    for (const QString &r : rows)
        QVERIFY2(st.text.contains(r), qPrintable(r + s("\n in: ") + st.text));
    QVERIFY2(st.text.contains(totals), qPrintable(totals + s("\n in: ") + st.text));
}

// A missing end is printed as "All", separately for each side.
void TstKhataStatement::period_data()
{
    QTest::addColumn<OptDate>("from");
    QTest::addColumn<OptDate>("to");
    QTest::addColumn<QString>("line");
    QTest::newRow("none") << OptDate() << OptDate() << s("Period: All - All");
    QTest::newRow("first day only") << OptDate(QDate(2025, 6, 1)) << OptDate() << s("Period: 01-06-2025 - All");
    QTest::newRow("both") << OptDate(QDate(2025, 6, 1)) << OptDate(QDate(2025, 6, 30))
                          << s("Period: 01-06-2025 - 30-06-2025");
}

void TstKhataStatement::period()
{
    QFETCH(OptDate, from);
    QFETCH(OptDate, to);
    QFETCH(QString, line);
    // The list is empty on purpose: the period line does not depend on having entries.
    QVERIFY(generate(greenMart(), {}, from, to).text.contains(line));
}

// A period opens with a row for the earlier balance and closes with one for the final balance. The
// totals add up only the entries inside the period, while their Balance includes what was brought
// forward: -5,000 + 1,000 = -4,000.
void TstKhataStatement::periodOpensAndClosesWithTheBalance_data()
{
    QTest::addColumn<Entries>("list");
    QTest::addColumn<double>("broughtForward");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("totals");
    // Today is 14 June: June's balance is carried on the 14th, not on the 30th still to come.
    // 5,000 given in May is owed when June opens; 1,000 received in June leaves 4,000 owed.
    QTest::newRow("owed before the period")
        << entries({{"2025-06-10", 1000, "credit", "cash"}}) << 5000.0
        << QStringList{s("01-06-2025 Balance brought forward -5,000.00 10-06-2025 Credit cash 1,000.00 -4,000.00 "
                         "14-06-2025 Balance carried forward -4,000.00")}
        << s("Total Debit: 0.00 Total Credit: 1,000.00 Balance: -4,000.00");
    // An advance of 300 before June, 250.50 given in June: 49.50 still in advance.
    QTest::newRow("advance before the period")
        << entries({{"2025-06-03", 250.5, "debit", nullptr}}) << -300.0
        << QStringList{s("01-06-2025 Balance brought forward 300.00 03-06-2025 Debit 250.50 49.50 "
                         "14-06-2025 Balance carried forward 49.50")}
        << s("Total Debit: 250.50 Total Credit: 0.00 Balance: 49.50");
    // Both balance rows are printed even when they are zero and no entry lies between them.
    QTest::newRow("nothing before, nothing in")
        << Entries() << 0.0
        << QStringList{s("01-06-2025 Balance brought forward 0.00 14-06-2025 Balance carried forward 0.00")}
        << s("Total Debit: 0.00 Total Credit: 0.00 Balance: 0.00");
}

void TstKhataStatement::periodOpensAndClosesWithTheBalance()
{
    QFETCH(Entries, list);
    QFETCH(double, broughtForward);
    QFETCH(QStringList, rows);
    QFETCH(QString, totals);
    // The last day, 30 June, lies after the fixed date of 14 June, so the closing row takes the
    // earlier of the two.
    const Statement st = generate(greenMart(), list, QDate(2025, 6, 1), QDate(2025, 6, 30), broughtForward);
    for (const QString &r : rows)
        QVERIFY2(st.text.contains(r), qPrintable(r + s("\n in: ") + st.text));
    QVERIFY2(st.text.contains(totals), qPrintable(totals + s("\n in: ") + st.text));
    // A statement of every entry has nothing to bring forward.
    QVERIFY(!generate(greenMart(), list).text.contains(s("brought forward")));
    // A period already over carries its balance on its own last day.
    QVERIFY(generate(greenMart(), {}, QDate(2025, 5, 1), QDate(2025, 5, 31), 0.0)
                .text.contains(s("31-05-2025 Balance carried forward")));
}

void TstKhataStatement::fileNameAndReplacement()
{
    const Statement first = generate(greenMart(), entries({{"2025-06-01", 1, "debit", "first run"}}));
    // The blank in the name becomes an underscore, and the time is given to the minute.
    QCOMPARE(first.path, AppPaths::temporary() + s("/Khata_Green_Mart_20250614_0930.pdf"));
    // Same customer within the same minute: the later statement replaces the earlier one.
    Clock::setFixed(QDateTime(QDate(2025, 6, 14), QTime(9, 30, 45)));
    // Only 45 seconds have passed, so the name is the same. The first text was read before this
    // call and does not change with the file.
    const Statement second = generate(greenMart(), entries({{"2025-06-01", 1, "debit", "second run"}}));
    QCOMPARE(second.path, first.path);
    QVERIFY(second.text.contains(s("second run")));
    QVERIFY(!second.text.contains(s("first run")));

    Customer odd = greenMart();
    odd.name = s("../A/B राम");
    const Statement third = generate(odd, {});
    // Each unsuitable character becomes one underscore. Four stand before the A, one as separator
    // and three for "../"; five follow the B, for the blank, the three Devanagari characters and
    // the separator.
    QCOMPARE(QFileInfo(third.path).fileName(), s("Khata____A_B_____20250614_0930.pdf"));
    // The "../" in the name must not move the file to another folder.
    QCOMPARE(QFileInfo(third.path).absolutePath(), QFileInfo(first.path).absolutePath());
}

void TstKhataStatement::longLedgerFlowsOverPages()
{
    Entries list;
    // Debit and credit alternate, 75 of each at 10, which gives 750.00 on both sides and a balance
    // of zero. The last entry falls on 30 May, before the fixed date.
    for (int i = 0; i < 150; ++i) {
        TransactionEntry t;
        t.date = QDateTime(QDate(2025, 1, 1).addDays(i), QTime(9, 0));
        t.amount = 10;
        t.type = i % 2 ? s("credit") : s("debit");
        t.note = QStringLiteral("Entry %1").arg(i + 1);
        list.append(t);
    }
    const Statement st = generate(greenMart(), list);
    // A lower limit rather than an exact count, so small layout changes do not break the test.
    QVERIFY(st.pages >= 3);
    // The blank after the number keeps "Entry 1 " from matching "Entry 10" or "Entry 150".
    QVERIFY(st.text.indexOf(s("Entry 1 ")) < st.text.indexOf(s("Entry 150 ")));
    // The totals come once, after the last entry, and cover the entries of the whole ledger rather
    // than those of one page.
    QVERIFY(st.text.indexOf(s("Entry 150 ")) < st.text.indexOf(s("Total Debit: 750.00 Total Credit: 750.00 Balance: 0.00")));
}

TAMRIVO_TEST_MAIN(TstKhataStatement)
} // namespace tst_khata_statement
#include "tst_khata_statement.moc"
