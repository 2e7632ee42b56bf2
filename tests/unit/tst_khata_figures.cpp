/*
 * Checks the khata calculations that need no database: period bounds, filtering, totals, phone
 * numbers, reminder texts, links and range labels. The current time is passed in as an argument,
 * so results do not depend on the day the tests run. periodFrom and periodTo turn a period into
 * two optional times, and within() uses these to pick entries. The tests share no state and can
 * run in any order.
 */
#include "services/billing/khata_figures.h"
#include "optional_metatypes.h"
#include "test_main.h"

#include <QtTest>

// Test columns travel through QVariant, which needs these types to be known to the meta-type
// system. The macro specialises a Qt template, so it has to stand outside the namespace below.
Q_DECLARE_METATYPE(Khata::Period)
Q_DECLARE_METATYPE(std::optional<Khata::Range>)

namespace tst_khata_figures {

using Khata::Period;
using Khata::Range;

namespace {
// Milliseconds are zero, so an expected end of day is exactly 23:59:59 and not 23:59:59.999.
QDateTime at(int y, int m, int d, int h = 0, int min = 0, int s = 0) { return QDateTime(QDate(y, m, d), QTime(h, min, s)); }

// The customer is the same throughout; the tests here vary only date, amount and type.
TransactionEntry entry(const QDateTime &date, double amount, const QString &type)
{
    TransactionEntry e;
    e.customerId = QStringLiteral("c1");
    e.date = date;
    e.amount = amount;
    e.type = type;
    return e;
}
} // namespace

class TstKhataFigures : public QObject {
    Q_OBJECT

private slots:
    void periodBounds_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<Period>("period");
        QTest::addColumn<std::optional<Range>>("range");
        QTest::addColumn<std::optional<QDateTime>>("from");
        QTest::addColumn<std::optional<QDateTime>>("to");
        // A Monday. A calendar week starting on Monday would begin on this very day, so the week
        // row below also shows that "week" means the last seven days.
        const QDateTime now = at(2025, 3, 3, 14, 30, 15);
        const std::optional<QDateTime> none;
        const std::optional<Range> noRange;
        // An absent bound means no limit on that side, which is how "all" is expressed.
        QTest::newRow("all") << now << Period::all << noRange << none << none;
        // Today runs to the end of the day, not to the present moment, unlike the week.
        QTest::newRow("today") << now << Period::today << noRange << std::optional(at(2025, 3, 3))
                               << std::optional(at(2025, 3, 3, 23, 59, 59));
        // 3 March of a year without 29 February: six days back is 25 February.
        QTest::newRow("week ends now") << now << Period::week << noRange << std::optional(at(2025, 2, 25))
                                       << std::optional(now);
        // Six days back from 3 March 2024 passes 29 February and lands on the 26th. The lower
        // bound is midnight although the time given is 09:00.
        QTest::newRow("week in a leap year") << at(2024, 3, 3, 9) << Period::week << noRange
                                             << std::optional(at(2024, 2, 26)) << std::optional(at(2024, 3, 3, 9));
        // The end comes from the real length of the month, 29 days in February 2024.
        QTest::newRow("month of February") << at(2024, 2, 10) << Period::month << noRange << std::optional(at(2024, 2, 1))
                                           << std::optional(at(2024, 2, 29, 23, 59, 59));
        // The month after December lies in the next year, but the end must stay on 31 December
        // 2025.
        QTest::newRow("month of December") << at(2025, 12, 31, 23) << Period::month << noRange
                                           << std::optional(at(2025, 12, 1)) << std::optional(at(2025, 12, 31, 23, 59, 59));
        QTest::newRow("year") << now << Period::year << noRange << std::optional(at(2025, 1, 1))
                              << std::optional(at(2025, 12, 31, 23, 59, 59));
        // Only the chosen range counts: a present moment in March has no effect on bounds in
        // January.
        QTest::newRow("custom covers both days") << now << Period::custom
                                                 << std::optional(Range{QDate(2025, 1, 5), QDate(2025, 1, 12)})
                                                 << std::optional(at(2025, 1, 5)) << std::optional(at(2025, 1, 12, 23, 59, 59));
        QTest::newRow("custom single day") << now << Period::custom << std::optional(Range{QDate(2025, 3, 3), QDate(2025, 3, 3)})
                                           << std::optional(at(2025, 3, 3)) << std::optional(at(2025, 3, 3, 23, 59, 59));
        // Custom without a chosen range behaves like "all" and sets no bounds.
        QTest::newRow("custom without range") << now << Period::custom << noRange << none << none;
    }

    void periodBounds()
    {
        QFETCH(QDateTime, now);
        QFETCH(Period, period);
        QFETCH(std::optional<Range>, range);
        QFETCH(std::optional<QDateTime>, from);
        QFETCH(std::optional<QDateTime>, to);
        // Compares optionals, so a missing bound and a bound with a value are never equal.
        QCOMPARE(Khata::periodFrom(period, now, range), from);
        QCOMPARE(Khata::periodTo(period, now, range), to);
    }

    void withinKeepsBothBounds()
    {
        const QDateTime now = at(2025, 1, 12, 11);
        // The outer two entries miss the range 5 to 12 January by one second each, and the inner
        // two sit exactly on its bounds. The amounts serve as labels for the entries.
        const QList<TransactionEntry> entries = {
            entry(at(2025, 1, 4, 23, 59, 59), 1, QStringLiteral("debit")),
            entry(at(2025, 1, 5), 2, QStringLiteral("debit")),
            entry(at(2025, 1, 12, 23, 59, 59), 3, QStringLiteral("debit")),
            entry(at(2025, 1, 13), 4, QStringLiteral("debit")),
        };
        const std::optional<Range> range = Range{QDate(2025, 1, 5), QDate(2025, 1, 12)};
        QList<double> kept;
        for (const TransactionEntry &e : Khata::within(entries, Khata::periodFrom(Period::custom, now, range),
                                                       Khata::periodTo(Period::custom, now, range)))
            kept << e.amount;
        QCOMPARE(kept, (QList<double>{2, 3}));
        // An entry later today counts under "Today" but not under "This Week", which ends now.
        const QList<TransactionEntry> later = {entry(at(2025, 1, 12, 18), 5, QStringLiteral("credit"))};
        // With the time at 11:00, the entry of 18:00 is inside today's bound of 23:59:59 but past
        // the week's bound of 11:00.
        QCOMPARE(Khata::within(later, Khata::periodFrom(Period::today, now, {}), Khata::periodTo(Period::today, now, {})).size(), 1);
        QCOMPARE(Khata::within(later, Khata::periodFrom(Period::week, now, {}), Khata::periodTo(Period::week, now, {})).size(), 0);
        // Without bounds nothing is filtered out, so the four entries remain.
        QCOMPARE(Khata::within(entries, std::nullopt, std::nullopt).size(), entries.size());
    }

    // The balance is given minus got: 1500 - 300.5 = 1199.5 is owed to the shop, while 100 - 600 =
    // -500 is an advance the customer has paid.
    void totals_data()
    {
        QTest::addColumn<QList<TransactionEntry>>("entries");
        QTest::addColumn<double>("given");
        QTest::addColumn<double>("got");
        QTest::addColumn<double>("balance");
        const QDateTime d = at(2025, 1, 1);
        QTest::newRow("none") << QList<TransactionEntry>{} << 0.0 << 0.0 << 0.0;
        QTest::newRow("owes the shop") << QList<TransactionEntry>{entry(d, 1500, QStringLiteral("debit")),
                                                                  entry(d, 300.5, QStringLiteral("credit"))}
                                       << 1500.0 << 300.5 << 1199.5;
        QTest::newRow("advance") << QList<TransactionEntry>{entry(d, 100, QStringLiteral("debit")),
                                                            entry(d, 600, QStringLiteral("credit"))}
                                 << 100.0 << 600.0 << -500.0;
        // Any type other than "debit" is money received.
        QTest::newRow("unknown type counts as got") << QList<TransactionEntry>{entry(d, 70, QStringLiteral("refund")),
                                                                               entry(d, 70, QStringLiteral("Debit"))}
                                                    << 0.0 << 140.0 << -140.0;
    }

    void totals()
    {
        QFETCH(QList<TransactionEntry>, entries);
        QFETCH(double, given);
        QFETCH(double, got);
        QFETCH(double, balance);
        const Khata::Totals t = Khata::totalsOf(entries);
        // QCOMPARE allows a tiny relative difference between doubles. The sample amounts are whole
        // numbers or halves, which a double holds exactly.
        QCOMPARE(t.given, given);
        QCOMPARE(t.got, got);
        QCOMPARE(t.balance(), balance);
    }

    // Separators and the plus sign are dropped, and a number of exactly ten digits gets 91 in
    // front. Eleven digits stay as they are, leading zero included, and still count as usable.
    void phones_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<bool>("usable");
        QTest::newRow("+91 with dash") << QStringLiteral("+91 98765-43210") << QStringLiteral("919876543210") << true;
        QTest::newRow("ten with blank") << QStringLiteral("98765 43210") << QStringLiteral("919876543210") << true;
        QTest::newRow("eleven with trunk zero") << QStringLiteral("09876543210") << QStringLiteral("09876543210") << true;
        QTest::newRow("five digits") << QStringLiteral("12345") << QStringLiteral("12345") << false;
        // Nothing stored stays empty; no prefix is put in front of it.
        QTest::newRow("empty") << QString() << QString() << false;
    }

    void phones()
    {
        QFETCH(QString, stored);
        QFETCH(QString, normalized);
        QFETCH(bool, usable);
        QCOMPARE(Khata::normalizedPhone(stored), normalized);
        // Usability is judged on the normalized number, so callers have to normalize first, as
        // done here.
        QCOMPARE(Khata::isUsablePhone(Khata::normalizedPhone(stored)), usable);
    }

    void reminderTexts_data()
    {
        QTest::addColumn<double>("balance");
        QTest::addColumn<QString>("text");
        QTest::newRow("owes") << 1200.0 << QStringLiteral("Payment Reminder: Please pay ₹1,200.00.");
        // Indian grouping: the last three digits form one group and those before go in pairs, so
        // 125000 becomes 1,25,000.
        QTest::newRow("lakh grouping") << 125000.0 << QStringLiteral("Payment Reminder: Please pay ₹1,25,000.00.");
        // Only a balance above zero asks for payment. Zero takes the other wording, and a negative
        // balance is shown without its sign, -500 as ₹500.00.
        QTest::newRow("settled") << 0.0 << QStringLiteral("Payment Reminder: I will pay you ₹0.00.");
        QTest::newRow("advance") << -500.0 << QStringLiteral("Payment Reminder: I will pay you ₹500.00.");
    }

    void reminderTexts()
    {
        QFETCH(double, balance);
        QFETCH(QString, text);
        QCOMPARE(Khata::reminderText(balance), text);
    }

    void smsAndTelLinks()
    {
        // The number is passed without a plus sign; the link puts it in front.
        const QUrl sms = Khata::smsUrl(QStringLiteral("919876543210"), Khata::reminderText(1200));
        QCOMPARE(sms.scheme(), QStringLiteral("sms"));
        QCOMPARE(sms.path(), QStringLiteral("+919876543210"));
        // Form encoding: a blank becomes "+", the colon %3A and the comma %2C, while ₹ takes three
        // escapes, one for each of its UTF-8 bytes.
        QCOMPARE(sms.query(QUrl::FullyEncoded), QStringLiteral("body=Payment+Reminder%3A+Please+pay+%E2%82%B91%2C200.00."));
        // The whole link is compared as well, which shows that QUrl does not escape the percent
        // signs of the body a second time.
        QCOMPARE(QString::fromLatin1(sms.toEncoded()),
                 QStringLiteral("sms:+919876543210?body=Payment+Reminder%3A+Please+pay+%E2%82%B91%2C200.00."));
        QCOMPARE(QString::fromLatin1(Khata::telUrl(QStringLiteral("919876543210")).toEncoded()),
                 QStringLiteral("tel:+919876543210"));
        // Characters with a meaning in a query are escaped, unreserved ones kept.
        QCOMPARE(Khata::formEncode(QStringLiteral("a&b=c+d~e_f-g.h/i")), QStringLiteral("a%26b%3Dc%2Bd~e_f-g.h%2Fi"));
    }

    void customRangeLabels()
    {
        QCOMPARE(Khata::customRangeLabel(std::nullopt, QStringLiteral("yMMMd"), QStringLiteral(" - ")),
                 QStringLiteral("Custom Range"));
        // The pattern decides whether the year is shown, and the separator is used exactly as
        // passed, including its blanks.
        QCOMPARE(Khata::customRangeLabel(Range{QDate(2025, 1, 5), QDate(2025, 1, 12)}, QStringLiteral("yMMMd"),
                                         QStringLiteral(" - ")),
                 QStringLiteral("Jan 5, 2025 - Jan 12, 2025"));
        QCOMPARE(Khata::customRangeLabel(Range{QDate(2025, 1, 5), QDate(2025, 2, 1)}, QStringLiteral("MMMd"),
                                         QStringLiteral("–")),
                 QStringLiteral("Jan 5–Feb 1"));
    }
};

TAMRIVO_TEST_GUILESS_MAIN(TstKhataFigures)
} // namespace tst_khata_figures
#include "tst_khata_figures.moc"
