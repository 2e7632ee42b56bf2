/*
 * Table-driven tests for the text helpers that print and read money, numbers, dates, amounts in
 * words, phone numbers and file names. Qt Test runs a slot ending in _data to fill a table, then
 * calls its partner once per row, where QFETCH takes the columns out by name; a column's name and
 * type must therefore agree in both. Several tests go both ways, feeding the printed text back to
 * a parser that must return the starting value. The rows pin exact output, so a change in
 * rounding, grouping or wording shows up as a failed row. The one piece of global state touched is
 * Qt's default locale, which the date test swaps and puts back.
 */
#include "platform/app_error.h"
#include "utils/format.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

namespace tst_format {

namespace {
// Not a number is unequal even to itself, so the tests compare the text it gives or the exception
// it causes, not the value.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Builds a wall-clock time in the machine's own zone. Parts left out are zero, so a bare date
// means midnight, the same moment the parsers are expected to give for text without a time.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}
// The same fields read as UTC. QDateTime's equality compares instants, so a local and a UTC value
// can be equal; a test that cares which of the two it got must look at timeSpec() too.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}
} // namespace

// Qt Test finds the private slots through the meta-object and pairs a test with its table by name
// alone, so the two must be renamed together. Q_OBJECT in a .cpp file is also why the generated
// .moc is included at the end.
class TstFormat : public QObject {
    Q_OBJECT
private slots:
    void money_data();
    void money();
    void rate_data();
    void rate();
    void groupIndian_data();
    void groupIndian();
    void fixed_data();
    void fixed();
    void shortest_data();
    void shortest();
    void parseNumber_data();
    void parseNumber();
    void toIso_data();
    void toIso();
    void parseIso_data();
    void parseIso();
    void formatDate_data();
    void formatDate();
    void parseDate_data();
    void parseDate();
    void words_data();
    void words();
    void amountInWords_data();
    void amountInWords();
    void phone_data();
    void phone();
    void amountsAsWritten_data();
    void amountsAsWritten();
    void ratesAndPlainTexts_data();
    void ratesAndPlainTexts();
    void phoneProblemsAndPrinting_data();
    void phoneProblemsAndPrinting();
    void clientPart_data();
    void clientPart();
    void safeFileName_data();
    void safeFileName();
};

// A rate shows at least two decimals and a third only when it is not zero, with Indian grouping
// before the point.
void TstFormat::rate_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("third decimal kept") << 33.335 << "33.335";
    QTest::newRow("below one") << 0.145 << "0.145";
    QTest::newRow("two decimals stay two") << 1234.5 << "1,234.50";
    QTest::newRow("whole") << 100.0 << "100.00";
    // To three places this is 2.000; the third decimal is then zero and drops away, leaving 2.00.
    QTest::newRow("a fourth decimal rounds") << 2.0004 << "2.00";
    QTest::newRow("grouped with three") << 123456.789 << "1,23,456.789";
}

void TstFormat::rate()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(Money::rate(value), text);
}

// Each value is checked in two forms that differ by the rupee sign alone, so rounding and grouping
// have to agree between them.
void TstFormat::money_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("screen");
    QTest::newRow("lakh") << 123456.5 << "1,23,456.50" << "₹1,23,456.50";
    QTest::newRow("ten lakh") << 1234567.5 << "12,34,567.50" << "₹12,34,567.50";
    QTest::newRow("crore") << 1e7 << "1,00,00,000.00" << "₹1,00,00,000.00";
    QTest::newRow("hundreds") << 100.0 << "100.00" << "₹100.00";
    QTest::newRow("thousand") << 1000.0 << "1,000.00" << "₹1,000.00";
    QTest::newRow("zero") << 0.0 << "0.00" << "₹0.00";
    // The minus goes before the rupee sign, not between the sign and the digits.
    QTest::newRow("negative") << -5.0 << "-5.00" << "-₹5.00";
    QTest::newRow("negative grouped") << -1234567.5 << "-12,34,567.50" << "-₹12,34,567.50";
    // Rounding has to come before grouping: 99999.999 becomes 100000.00, which has one digit more
    // and needs a second comma.
    QTest::newRow("rounds into new group") << 99999.999 << "1,00,000.00" << "₹1,00,000.00";
    // 0.125 is an exact binary fraction, so this is a true tie, and ties go up: 0.13.
    QTest::newRow("exact half up") << 0.125 << "0.13" << "₹0.13";
    // The nearest double to 2.675 is about 2.67499999999999982, below the half, so 2.67 is right
    // for the value actually held.
    QTest::newRow("below half") << 2.675 << "2.67" << "₹2.67";
    // The value rounds to zero, and a zero result must carry no minus sign.
    QTest::newRow("tiny negative") << -0.001 << "0.00" << "₹0.00";
}

void TstFormat::money()
{
    QFETCH(double, value);
    QFETCH(QString, plain);
    QFETCH(QString, screen);
    QCOMPARE(Money::plain(value), plain);
    QCOMPARE(Money::screen(value), screen);
}

// The last three digits form one group and the digits before them go in pairs. 123456789 splits
// into 12, 34, 56 and 789. Three digits or fewer, and the empty string, come back unchanged.
void TstFormat::groupIndian_data()
{
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("grouped");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("1") << "1" << "1";
    QTest::newRow("3") << "123" << "123";
    QTest::newRow("4") << "1234" << "1,234";
    QTest::newRow("5") << "12345" << "12,345";
    QTest::newRow("6") << "123456" << "1,23,456";
    QTest::newRow("7") << "1234567" << "12,34,567";
    QTest::newRow("9") << "123456789" << "12,34,56,789";
}

void TstFormat::groupIndian()
{
    QFETCH(QString, digits);
    QFETCH(QString, grouped);
    QCOMPARE(Money::groupIndian(digits), grouped);
}

// Rounding is judged on the exact value the double holds, with ties going away from zero. The
// output is ungrouped and padded to the number of decimals asked for.
void TstFormat::fixed_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    QTest::newRow("0.125 exact half") << 0.125 << 2 << "0.13";
    QTest::newRow("1.125 exact half") << 1.125 << 2 << "1.13";
    // The tie goes away from zero, so the negative mirrors 0.125; rounding towards plus infinity
    // would give -0.12.
    QTest::newRow("-0.125 away from zero") << -0.125 << 2 << "-0.13";
    QTest::newRow("2.675 held below half") << 2.675 << 2 << "2.67";
    // Held as roughly 1.00499999999999989, so it falls short of the half, however it looks in
    // decimal.
    QTest::newRow("1.005 held below half") << 1.005 << 2 << "1.00";
    QTest::newRow("0.0625 to 3") << 0.0625 << 3 << "0.063";
    QTest::newRow("pads") << 1234.5 << 2 << "1234.50";
    // A result that rounds to zero loses its sign, and so does a negative zero given as input.
    QTest::newRow("no -0.00") << -0.001 << 2 << "0.00";
    QTest::newRow("negative zero") << -0.0 << 2 << "0.00";
    QTest::newRow("2.5 to 0") << 2.5 << 0 << "3";
    QTest::newRow("-2.5 to 0") << -2.5 << 0 << "-3";
    // The largest double below one half. Adding 0.5 and cutting off the fraction would fail here,
    // because the sum itself rounds to 1.0 in double arithmetic.
    QTest::newRow("just under half") << 0.49999999999999994 << 0 << "0";
    QTest::newRow("just over half") << 0.5000000000000001 << 0 << "1";
    QTest::newRow("carry") << 9.999 << 2 << "10.00";
    QTest::newRow("third") << 1.0 / 3 << 4 << "0.3333";
    QTest::newRow("subnormal") << 5e-324 << 2 << "0.00";
    // Doubles of this size lie about 0.000015 apart, and the nearest one is about
    // 123456789012.345001, just over the half, so it rounds up to .35.
    QTest::newRow("large") << 123456789012.345 << 2 << "123456789012.35";
    // At this size the number of decimals is ignored and exponent form is used, as in shortest().
    QTest::newRow("1e21") << 1e21 << 2 << "1e+21";
    // Non-finite values are spelled out as words rather than refused; Numbers::parse() does not
    // accept these words back.
    QTest::newRow("nan") << kNaN << 2 << "NaN";
    QTest::newRow("-inf") << -kInf << 2 << "-Infinity";
}

void TstFormat::fixed()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(Numbers::fixed(value, decimals), text);
    // fixed2() must agree with fixed() at two decimals, so every row with that setting tests both.
    if (decimals == 2)
        QCOMPARE(Numbers::fixed2(value), text);
}

// The text is the shortest one that reads back as the same double. Whole numbers keep a ".0", and
// exponent form takes over at 1e21 and for the tiny values: 0.000001 is still written out, 1e-7 is
// not.
void TstFormat::shortest_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("3") << 3.0 << "3.0";
    QTest::newRow("18") << 18.0 << "18.0";
    QTest::newRow("1500") << 1500.0 << "1500.0";
    QTest::newRow("0.1") << 0.1 << "0.1";
    QTest::newRow("2.5") << 2.5 << "2.5";
    QTest::newRow("-2.5") << -2.5 << "-2.5";
    // The sum is not the double nearest to 0.3, so it takes seventeen significant digits to tell
    // the two apart.
    QTest::newRow("0.1+0.2") << 0.1 + 0.2 << "0.30000000000000004";
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("1e20") << 1e20 << "100000000000000000000.0";
    // Seventeen digits identify the double and zeros fill the places up to the point. The stored
    // value is not exactly this number, but no other double is nearer to the text.
    QTest::newRow("big whole") << 123456789012345680000.0 << "123456789012345680000.0";
    QTest::newRow("1e21") << 1e21 << "1e+21";
    QTest::newRow("1.5e300") << 1.5e300 << "1.5e+300";
    QTest::newRow("0.000001") << 0.000001 << "0.000001";
    QTest::newRow("1e-7") << 1e-7 << "1e-7";
    QTest::newRow("-1.5e-7") << -1.5e-7 << "-1.5e-7";
    // The smallest positive double; one digit is enough, since its neighbours are zero and twice
    // this value.
    QTest::newRow("min subnormal") << 5e-324 << "5e-324";
    QTest::newRow("max") << 1.7976931348623157e308 << "1.7976931348623157e+308";
    QTest::newRow("nan") << kNaN << "NaN";
    QTest::newRow("inf") << kInf << "Infinity";
}

void TstFormat::shortest()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(Numbers::shortest(value), text);
    // What shortest() writes, parse() must read back as exactly the same double. NaN and the
    // infinities are left out because parse() refuses them.
    if (std::isfinite(value))
        QCOMPARE(Numbers::parse(text), std::optional<double>(value));
}

// Blanks around the number are ignored, but the rest must be one complete, finite decimal number.
// The value column has no meaning in rows where ok is false.
void TstFormat::parseNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("plain") << "12.5" << true << 12.5;
    QTest::newRow("trimmed") << "  12.5\t" << true << 12.5;
    QTest::newRow("negative") << "-3" << true << -3.0;
    QTest::newRow("plus") << "+4" << true << 4.0;
    QTest::newRow("exponent") << "1e3" << true << 1000.0;
    QTest::newRow("leading dot") << ".5" << true << 0.5;
    QTest::newRow("trailing dot") << "5." << true << 5.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("blank") << "   " << false << 0.0;
    // The words the formatters print for non-finite values are refused, so such a value cannot
    // come back in through text.
    QTest::newRow("NaN") << "NaN" << false << 0.0;
    QTest::newRow("Infinity") << "Infinity" << false << 0.0;
    QTest::newRow("-Infinity") << "-Infinity" << false << 0.0;
    QTest::newRow("inf") << "inf" << false << 0.0;
    QTest::newRow("trailing garbage") << "12abc" << false << 0.0;
    QTest::newRow("hex") << "0x10" << false << 0.0;
    // Commas are refused here; reading grouped figures is the job of parseAmount().
    QTest::newRow("grouped") << "1,000" << false << 0.0;
    // 1e400 is beyond the largest double, about 1.8e308, and must give nothing rather than
    // infinity.
    QTest::newRow("out of range") << "1e400" << false << 0.0;
    QTest::newRow("two signs") << "+-1" << false << 0.0;
    QTest::newRow("sign only") << "-" << false << 0.0;
    QTest::newRow("half exponent") << "1e" << false << 0.0;
}

void TstFormat::parseNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    const auto r = Numbers::parse(text);
    QCOMPARE(r.has_value(), ok);
    // QCOMPARE returns from the function on a mismatch, so when ok is true here, r is known to
    // hold a value.
    if (ok)
        QCOMPARE(*r, value);
}

// Local times are written without a suffix and UTC times with a Z, always with three digits of
// milliseconds.
void TstFormat::toIso_data()
{
    QTest::addColumn<QDateTime>("dt");
    QTest::addColumn<QString>("text");
    QTest::newRow("local") << local(2024, 3, 5, 14, 7, 9, 123) << "2024-03-05T14:07:09.123";
    QTest::newRow("local whole second") << local(2024, 3, 5, 14, 7, 9) << "2024-03-05T14:07:09.000";
    QTest::newRow("utc") << utc(2024, 3, 5, 14, 7, 9, 5) << "2024-03-05T14:07:09.005Z";
    // 10:00 at an offset of 3600 seconds is 09:00 UTC, and 14:30 is that same instant at +05:30.
    // The row therefore needs the test to run with a local zone of +05:30. The fixed offset itself
    // is not written out.
    QTest::newRow("offset as local")
        << QDateTime(QDate(2024, 3, 5), QTime(10, 0), Qt::OffsetFromUTC, 3600) << "2024-03-05T14:30:00.000";
    // The year is padded to four digits, so year 5 becomes 0005.
    QTest::newRow("early year") << local(5, 1, 2) << "0005-01-02T00:00:00.000";
    QTest::newRow("invalid") << QDateTime() << "";
}

void TstFormat::toIso()
{
    QFETCH(QDateTime, dt);
    QFETCH(QString, text);
    QCOMPARE(Dates::toIso(dt), text);
    // An invalid time gives empty text, which has nothing to read back. For the others the
    // comparison is by instant, so the offset row passes although its text comes back as local
    // time.
    if (dt.isValid()) {
        const auto back = Dates::parseIso(text);
        QVERIFY(back);
        QCOMPARE(*back, dt);
    }
}

// Text without a zone is read as local time; a Z or an offset gives a UTC result. The time may be
// missing, and a blank may stand in for the T.
void TstFormat::parseIso_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected"); // invalid: nothing
    QTest::newRow("date only") << "2024-03-05" << local(2024, 3, 5);
    QTest::newRow("millis") << "2024-03-05T14:07:09.123" << local(2024, 3, 5, 14, 7, 9, 123);
    QTest::newRow("no fraction") << "2024-03-05T14:07:09" << local(2024, 3, 5, 14, 7, 9);
    // The digits are a decimal fraction, not a count of milliseconds: .1 is 100 ms.
    QTest::newRow("one digit fraction") << "2024-03-05T14:07:09.1" << local(2024, 3, 5, 14, 7, 9, 100);
    // Digits after the third are cut off, not rounded, so .123999 stays at 123 ms instead of
    // becoming 124.
    QTest::newRow("micros cut") << "2024-03-05T14:07:09.123999" << local(2024, 3, 5, 14, 7, 9, 123);
    QTest::newRow("space, minutes") << "2024-03-05 14:07" << local(2024, 3, 5, 14, 7);
    QTest::newRow("Z") << "2024-03-05T14:07:09.123Z" << utc(2024, 3, 5, 14, 7, 9, 123);
    // The offset is subtracted to reach UTC: 14:07:09 less 5:30 is 08:37:09.
    QTest::newRow("offset") << "2024-03-05T14:07:09+05:30" << utc(2024, 3, 5, 8, 37, 9);
    // Subtracting a negative offset adds an hour, which carries 23:00 over into the next day. The
    // offset may also be written without its colon.
    QTest::newRow("negative offset") << "2024-03-05T23:00:00-0100" << utc(2024, 3, 6, 0, 0);
    QTest::newRow("trimmed") << " 2024-03-05 " << local(2024, 3, 5);
    // An impossible day is refused rather than rolled over into March.
    QTest::newRow("no such day") << "2024-02-30" << QDateTime();
    QTest::newRow("hour 25") << "2024-03-05T25:00:00" << QDateTime();
    QTest::newRow("garbage") << "yesterday" << QDateTime();
    QTest::newRow("screen date") << "05/03/2024" << QDateTime();
    QTest::newRow("empty") << "" << QDateTime();
}

void TstFormat::parseIso()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const auto r = Dates::parseIso(text);
    QCOMPARE(r.has_value(), expected.isValid());
    if (r) {
        QCOMPARE(*r, expected);
        // Comparing the times alone would let a UTC result pass for a local one at the same
        // instant, so the kind of time is checked separately.
        QCOMPARE(r->timeSpec(), expected.timeSpec());
    }
}

// In these patterns MM is the month and mm the minute, HH counts to 23 while hh goes with the AM
// or PM of a, and repeated letters choose between number, short name and full name.
void TstFormat::formatDate_data()
{
    QTest::addColumn<QDateTime>("dt");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    const QDateTime afternoon = local(2024, 3, 5, 14, 7, 9);
    QTest::newRow("bill date") << afternoon << "dd-MM-yyyy hh:mm a" << "05-03-2024 02:07 PM";
    QTest::newRow("screen") << afternoon << "dd MMM yyyy" << "05 Mar 2024";
    QTest::newRow("month") << afternoon << "MMM yyyy" << "Mar 2024";
    QTest::newRow("slashes") << afternoon << "dd/MM/yyyy" << "05/03/2024";
    QTest::newRow("24h") << afternoon << "HH:mm" << "14:07";
    QTest::newRow("file stamp") << afternoon << "yyyyMMdd_HHmm" << "20240305_1407";
    QTest::newRow("comma") << afternoon << "dd MMM, hh:mm a" << "05 Mar, 02:07 PM";
    QTest::newRow("names") << afternoon << "EEEE, d MMMM" << "Tuesday, 5 March";
    // Text between single quotes is copied as it stands, and a doubled quote inside it stands for
    // one apostrophe.
    QTest::newRow("quoted") << afternoon << "'Date:' dd 'o''clock'" << "Date: 05 o'clock";
    // Hour 0 is written as 12 on the twelve-hour clock, and noon is 12 PM.
    QTest::newRow("midnight") << local(2024, 3, 5, 0, 5) << "hh:mm a" << "12:05 AM";
    QTest::newRow("noon") << local(2024, 3, 5, 12, 0) << "hh:mm a" << "12:00 PM";
    // This pattern and the next two are shorthands for a whole layout. Taken letter by letter,
    // yMMMd would run together as 2025Jan5; the expected text has its own order, blanks and comma.
    QTest::newRow("yMMMd") << local(2025, 1, 5, 17, 8) << "yMMMd" << "Jan 5, 2025";
    QTest::newRow("MMMd") << local(2025, 1, 5, 17, 8) << "MMMd" << "Jan 5";
    QTest::newRow("jm") << local(2025, 1, 5, 17, 8) << "jm" << "5:08 PM";
}

void TstFormat::formatDate()
{
    QFETCH(QDateTime, dt);
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    // English names whatever the system's locale.
    const QLocale before;
    // French month names differ from the English ones, as in "mars" for March, so a formatter that
    // followed the default locale would fail the rows with names.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    const QString got = Dates::format(dt, pattern);
    const QString gotDate = Dates::format(dt.date(), QStringLiteral("dd MMM yyyy"));
    // Put back before any comparison, because a failing QCOMPARE returns at once and would leave
    // French set for the tests that follow.
    QLocale::setDefault(before);
    QCOMPARE(got, text);
    // The overload taking a bare date must print the same text as the one taking a date with a
    // time.
    QCOMPARE(gotDate, Dates::format(dt, QStringLiteral("dd MMM yyyy")));
}

// The whole text must fit the pattern, and the result is a local time. Fields the pattern lacks
// default to the start of 1 January 1970.
void TstFormat::parseDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QDateTime>("expected"); // invalid: nothing
    QTest::newRow("slashes") << "05/03/2024" << "dd/MM/yyyy" << local(2024, 3, 5);
    // With a separator after it, a field may have fewer digits than the pattern has letters.
    QTest::newRow("short fields") << "5/3/2024" << "dd/MM/yyyy" << local(2024, 3, 5);
    QTest::newRow("time only") << "14:07" << "HH:mm" << local(1970, 1, 1, 14, 7);
    QTest::newRow("pm") << "05-03-2024 02:07 PM" << "dd-MM-yyyy hh:mm a" << local(2024, 3, 5, 14, 7);
    // The AM or PM mark is read in either case, and 12 am is hour 0.
    QTest::newRow("12 am") << "12:30 am" << "hh:mm a" << local(1970, 1, 1, 0, 30);
    QTest::newRow("month name") << "05 mar 2024" << "dd MMM yyyy" << local(2024, 3, 5);
    // With no separators, the count of letters decides where a field ends: 20240305 is cut into
    // 2024, 03 and 05.
    QTest::newRow("abutting") << "20240305_1407" << "yyyyMMdd_HHmm" << local(2024, 3, 5, 14, 7);
    QTest::newRow("no such day") << "31/02/2024" << "dd/MM/yyyy" << QDateTime();
    QTest::newRow("hour 25") << "25:00" << "HH:mm" << QDateTime();
    QTest::newRow("leftover") << "05/03/2024x" << "dd/MM/yyyy" << QDateTime();
    QTest::newRow("wrong separator") << "05-03-2024" << "dd/MM/yyyy" << QDateTime();
    QTest::newRow("empty") << "" << "HH:mm" << QDateTime();
}

void TstFormat::parseDate()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(QDateTime, expected);
    const auto r = Dates::parse(text, pattern);
    QCOMPARE(r.has_value(), expected.isValid());
    if (r)
        QCOMPARE(*r, expected);
}

// Numbers are worded by crore, lakh, thousand and hundred, and groups that are zero are left out:
// 123456 is 1 lakh, 23 thousand, 4 hundred and 56.
void TstFormat::words_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("words");
    QTest::newRow("0") << qint64(0) << "Zero";
    QTest::newRow("5") << qint64(5) << "Five";
    QTest::newRow("19") << qint64(19) << "Nineteen";
    QTest::newRow("20") << qint64(20) << "Twenty";
    QTest::newRow("21") << qint64(21) << "Twenty One";
    QTest::newRow("100") << qint64(100) << "One Hundred";
    QTest::newRow("105") << qint64(105) << "One Hundred Five";
    QTest::newRow("1005") << qint64(1005) << "One Thousand Five";
    QTest::newRow("1500") << qint64(1500) << "One Thousand Five Hundred";
    QTest::newRow("123456") << qint64(123456) << "One Lakh Twenty Three Thousand Four Hundred Fifty Six";
    QTest::newRow("1 crore") << qint64(10000000) << "One Crore";
    QTest::newRow("crore and tens") << qint64(10000090) << "One Crore Ninety";
    QTest::newRow("nine digits") << qint64(999999999)
                                 << "Ninety Nine Crore Ninety Nine Lakh Ninety Nine Thousand Nine Hundred Ninety Nine";
    QTest::newRow("100 crore") << qint64(1000000000) << "One Hundred Crore";
    // The count of crores is worded by the same rules: 1000000000001 is 100000 crore and 1, and
    // 100000 is itself One Lakh.
    QTest::newRow("a lakh crore and one") << qint64(1000000000001) << "One Lakh Crore One";
    // A negative number gives empty text here; amount() words the sign itself, as "Minus".
    QTest::newRow("negative") << qint64(-5) << "";
}

void TstFormat::words()
{
    QFETCH(qint64, value);
    QFETCH(QString, words);
    QCOMPARE(NumberWords::toWords(value), words);
}

// Rupees and paise are each left out when zero, except that zero itself reads "Zero Rupees Only".
// A count of one takes the singular, Rupee or Paisa.
void TstFormat::amountInWords_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("line");
    QTest::newRow("zero") << 0.0 << "Zero Rupees Only";
    QTest::newRow("paise alone") << 0.5 << "Fifty Paise Only";
    QTest::newRow("one paisa") << 0.01 << "One Paisa Only";
    QTest::newRow("one rupee") << 1.0 << "One Rupee Only";
    QTest::newRow("1,180.50") << 1180.5 << "One Thousand One Hundred Eighty Rupees and Fifty Paise Only";
    QTest::newRow("25,50,000.75") << 2550000.75 << "Twenty Five Lakh Fifty Thousand Rupees and Seventy Five Paise Only";
    QTest::newRow("99,99,99,999.99") << 999999999.99
                                     << "Ninety Nine Crore Ninety Nine Lakh Ninety Nine Thousand Nine Hundred Ninety "
                                        "Nine Rupees and Ninety Nine Paise Only";
    QTest::newRow("100 crore") << 1e9 << "One Hundred Crore Rupees Only";
    // 123450000000 divided by 10000000 is 12345, so the whole figure is a count of crores.
    QTest::newRow("12,345 crore") << 123450000000.0 << "Twelve Thousand Three Hundred Forty Five Crore Rupees Only";
    // The paise the figure prints beside the words: 2.675 is held just below the half, "2.67".
    QTest::newRow("as printed") << 2.675 << "Two Rupees and Sixty Seven Paise Only";
    QTest::newRow("negative") << -5.25 << "Minus Five Rupees and Twenty Five Paise Only";
}

void TstFormat::amountInWords()
{
    QFETCH(double, amount);
    QFETCH(QString, line);
    QCOMPARE(NumberWords::amount(amount), line);
    // NaN has no wording and must raise AppError instead of giving text. The check does not depend
    // on the row and simply repeats with each one.
    QVERIFY_THROWS_EXCEPTION(AppError, NumberWords::amount(kNaN));
}

// Everything but digits is dropped, then a country code or leading zero is taken off, but only
// where exactly ten digits remain. Other lengths are kept whole.
void TstFormat::phone_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normalized");
    QTest::newRow("formatted") << "+91 98765-43210" << "9876543210";
    QTest::newRow("leading zero") << "09876543210" << "9876543210";
    QTest::newRow("country code") << "919876543210" << "9876543210";
    QTest::newRow("ten") << "9876543210" << "9876543210";
    // The prefix comes off once only. 919123456789 leaves 9123456789, which begins with 91 again;
    // a second pass would cut a valid number down to eight digits.
    QTest::newRow("+91 before a number beginning 91") << "+91 9123456789" << "9123456789";
    QTest::newRow("0091 with a blank") << "009191234567 89" << "9123456789";
    QTest::newRow("ten beginning 91 kept whole") << "9123456789" << "9123456789";
    QTest::newRow("ten beginning 0 kept whole") << "0123456789" << "0123456789";
    // Taking 91 off would leave nine digits, so here it is not treated as a country code.
    QTest::newRow("eleven beginning 91 kept whole") << "91234567890" << "91234567890";
    QTest::newRow("thirteen kept whole") << "9198765432101" << "9198765432101";
    QTest::newRow("short kept") << "12345" << "12345";
    QTest::newRow("letters") << "call me" << "";
    QTest::newRow("empty") << "" << "";
}

void TstFormat::phone()
{
    QFETCH(QString, text);
    QFETCH(QString, normalized);
    QCOMPARE(Phone::normalize(text), normalized);
}

// Reads amounts as people type them, with optional commas, rupee sign and blanks. A refusal comes
// with a message whose exact wording is checked.
void TstFormat::amountsAsWritten_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value"); // -1: refused
    QTest::addColumn<QString>("why");
    const QString grouping = QStringLiteral("Put commas as in 1,00,000, or leave them out");
    const QString digits = QStringLiteral("Enter the amount in digits, as 1,000 or 250.50");
    QTest::newRow("plain") << "1000" << 1000.0 << "";
    QTest::newRow("thousand") << "1,000" << 1000.0 << "";
    QTest::newRow("lakh") << "1,00,000" << 100000.0 << "";
    QTest::newRow("crore with paise") << "1,23,45,678.50" << 12345678.5 << "";
    QTest::newRow("rupee sign and blanks") << " ₹ 2,500.75 " << 2500.75 << "";
    QTest::newRow("ten thousand") << "10,000" << 10000.0 << "";
    QTest::newRow("paise only") << "0.5" << 0.5 << "";
    // All commas are in western places, and the message shows the Indian form instead.
    QTest::newRow("western million") << "1,000,000" << -1.0 << grouping;
    // A comma after the point is reported as bad digits, not as bad grouping.
    QTest::newRow("comma in the paise") << "1,000.5,0" << -1.0 << digits;
    QTest::newRow("short last group") << "1,00" << -1.0 << grouping;
    QTest::newRow("leading comma") << ",100" << -1.0 << grouping;
    QTest::newRow("words") << "one lakh" << -1.0 << digits;
    QTest::newRow("negative") << "-500" << -1.0 << digits;
    QTest::newRow("exponent") << "1e5" << -1.0 << digits;
    QTest::newRow("empty") << "" << -1.0 << "Enter an amount";
    QTest::newRow("largest a bill holds") << "99,99,99,99,999.99" << 99999999999.99 << "";
    // One paisa above the largest accepted amount: 99999999999.99 + 0.01 is 100000000000.
    QTest::newRow("a paisa beyond") << "1,00,00,00,00,000" << -1.0 << "At most 99,99,99,99,999.99";
    QTest::newRow("twenty digits") << "99999999999999999999" << -1.0 << "At most 99,99,99,99,999.99";
    // Two decimals is the limit when none is passed; the same text is accepted when kRateDecimals
    // is given.
    QTest::newRow("half a paisa") << "0.005" << -1.0 << "At most two decimals";
    QTest::newRow("two points") << "12.345.6" << -1.0 << digits;
}

void TstFormat::amountsAsWritten()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QFETCH(QString, why);
    // Starts with a value no row expects, so the last check also proves that parseAmount() clears
    // the message when it succeeds.
    QString said = QStringLiteral("unset");
    const std::optional<double> got = Numbers::parseAmount(text, &said);
    // No accepted row has a negative value, which leaves -1 free to mark a refusal.
    if (value < 0)
        QVERIFY(!got);
    else
        QCOMPARE(got, std::optional<double>(value));
    QCOMPARE(said, why);
}

// The plain text loses commas, rupee sign and blanks but keeps the decimals as typed, so 2.5 stays
// 2.5. The shown text has two or three decimals and, unlike Money::rate(), no commas.
void TstFormat::ratesAndPlainTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("plain"); // what the figures are given; "" when refused
    QTest::addColumn<QString>("shown"); // rateText() of what it reads
    QTest::newRow("catalogue rate") << "612.345" << "612.345" << "612.345";
    QTest::newRow("grouped rate") << "1,78,125.125" << "178125.125" << "178125.125";
    QTest::newRow("whole") << "1,000" << "1000" << "1000.00";
    QTest::newRow("one decimal") << "₹ 2.5" << "2.5" << "2.50";
    QTest::newRow("half a paisa") << "0.005" << "0.005" << "0.005";
    QTest::newRow("four decimals") << "12.3456" << "" << "";
    QTest::newRow("exponent") << "1e9" << "" << "";
}

// Rates and quantities take a third decimal; what the reader reads is handed on plainly.
void TstFormat::ratesAndPlainTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, plain);
    QFETCH(QString, shown);
    QCOMPARE(Numbers::plainAmount(text, Numbers::kRateDecimals), plain);
    // The message pointer may be null when the caller does not want the reason.
    const std::optional<double> value = Numbers::parseAmount(text, nullptr, Numbers::kRateDecimals);
    // Both readers must accept and refuse the same texts, or a figure could pass one and be lost
    // in the other.
    QCOMPARE(value.has_value(), !plain.isEmpty());
    if (value)
        QCOMPARE(Numbers::rateText(*value), shown);
}

// Checking and printing are tested together because printing does not depend on the check: text
// with a problem is printed unchanged. Numbers that come down to ten digits get +91 in front and
// keep the spacing they were typed with.
void TstFormat::phoneProblemsAndPrinting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("printed");
    const QString digitsOnly = QStringLiteral("A phone number holds digits only");
    QTest::newRow("plain ten") << "9876543210" << "" << "+91 9876543210";
    QTest::newRow("spaced ten") << "98765 43210" << "" << "+91 98765 43210";
    QTest::newRow("stored with +91") << "+91 98765 43210" << "" << "+91 98765 43210";
    QTest::newRow("stored with +91, no space") << "+919876543210" << "" << "+91 9876543210";
    // The dash that followed the prefix goes with it, while the one inside the number stays.
    QTest::newRow("stored with 0091 and dashes") << "0091-98765-43210" << "" << "+91 98765-43210";
    QTest::newRow("trunk zero") << "098765 43210" << "" << "+91 98765 43210";
    QTest::newRow("brackets and dots") << "(98765) 432.10" << "" << "+91 (98765) 432.10";
    QTest::newRow("plus before ten") << "+9876543210" << "" << "+91 9876543210";
    // Twelve digits that do not begin with 91 are not taken for an Indian number, so no +91 is
    // added.
    QTest::newRow("foreign, twelve") << "+44 20 7946 0958" << "" << "+44 20 7946 0958";
    QTest::newRow("fifteen") << "123456789012345" << "" << "123456789012345";
    QTest::newRow("sixteen") << "1234567890123456" << "A phone number has at most 15 digits" << "1234567890123456";
    QTest::newRow("letters") << "call 98765 43210" << digitsOnly << "call 98765 43210";
    QTest::newRow("star") << "*99#" << digitsOnly << "*99#";
    // Empty text is no problem and prints as nothing, without a lone +91.
    QTest::newRow("empty") << "" << "" << "";
}

void TstFormat::phoneProblemsAndPrinting()
{
    QFETCH(QString, text);
    QFETCH(QString, problem);
    QFETCH(QString, printed);
    QCOMPARE(Phone::problem(text), problem);
    QCOMPARE(Phone::printed(text), printed);
}

// ASCII letters and digits are kept, and each other UTF-16 unit becomes one underscore, so the
// length in units does not change. The blank, ampersand and blank in the first row give three.
void TstFormat::clientPart_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("part");
    QTest::newRow("ampersand") << "Ram & Sons" << "Ram___Sons";
    QTest::newRow("kept") << "abcXYZ019" << "abcXYZ019";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("devanagari") << "राम" << "___";
    // This character lies outside the basic plane and takes two UTF-16 units, hence two
    // underscores.
    QTest::newRow("outside BMP") << "A😀" << "A__";
    QTest::newRow("path") << "../x" << "___x";
}

void TstFormat::clientPart()
{
    QFETCH(QString, name);
    QFETCH(QString, part);
    QCOMPARE(FileNames::clientPart(name), part);
}

// Separators, reserved characters and control characters each become an underscore, while other
// Unicode text is kept. The result is never empty and is at most 120 UTF-16 units long.
void TstFormat::safeFileName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("safe");
    QTest::newRow("slashes") << "INV/2024/001" << "INV_2024_001";
    QTest::newRow("reserved") << "a\\b:c*d?e\"f<g>h|i" << "a_b_c_d_e_f_g_h_i";
    QTest::newRow("controls") << "a\tb\nc\x7f" << "a_b_c_";
    // With its slashes replaced, the text is one long name; the dots can stay because they no
    // longer form a path step of their own.
    QTest::newRow("climb") << "../../etc/passwd" << ".._.._etc_passwd";
    // A name made of dots alone could mean the folder itself or its parent, so here each dot is
    // replaced.
    QTest::newRow("dot") << "." << "_";
    QTest::newRow("dotdot") << ".." << "__";
    QTest::newRow("dots") << "..." << "___";
    QTest::newRow("empty") << "" << "_";
    QTest::newRow("dots inside kept") << "INV.1" << "INV.1";
    QTest::newRow("unicode kept") << "बिल 7" << "बिल 7";
    QTest::newRow("capped") << QString(300, QLatin1Char('a')) << QString(120, QLatin1Char('a'));
    // The pair would fill units 120 and 121. Cutting at 120 would leave half a character, so the
    // whole pair is dropped and 119 units remain.
    QTest::newRow("cap keeps pairs whole") << QString(119, QLatin1Char('a')) + QStringLiteral("😀") << QString(119, QLatin1Char('a'));
}

void TstFormat::safeFileName()
{
    QFETCH(QString, text);
    QFETCH(QString, safe);
    const QString got = FileNames::safe(text);
    QCOMPARE(got, safe);

    // The name must create a file directly inside the folder.
    QTemporaryDir dir;
    QFile file(QDir(dir.path()).filePath(got + QStringLiteral(".pdf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Hidden files are listed too, because a name that starts with a dot, such as the "climb"
    // row's, is hidden on Unix. Finding exactly this one entry shows that the name was neither
    // changed nor taken as a path.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{got + QStringLiteral(".pdf")});
}

TAMRIVO_TEST_GUILESS_MAIN(TstFormat)
} // namespace tst_format
#include "tst_format.moc"
