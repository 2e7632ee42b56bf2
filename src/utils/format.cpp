/*
 * Turns amounts, numbers, dates, phone numbers and file names into text, and reads amounts,
 * numbers and dates back. Fixed-decimal output goes through one rounding routine that works on
 * exact decimal digits, and amounts in words start from that same rounded text. Typed amounts pass
 * one strict parser, whose verdict the helpers around it reuse. Date patterns are split into
 * fields and literals, and both formatting and parsing walk that list. The parsers answer refused
 * input with no value, and no function keeps changing state between calls.
 */
#include "utils/format.h"

#include "platform/app_error.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace {

// A value rounded to a number of decimals, as digit strings without sign.
struct Rounded {
    bool negative = false;
    std::string integer;  // at least "0"
    std::string fraction; // exactly the requested number of digits
};

// Exact decimal expansion of |v|: every finite double is a finite binary fraction,
// so printing as many fractional digits as its lowest set bit needs loses nothing.
std::string exactDecimal(double v)
{
    int exp = 0;
    std::frexp(v, &exp);
    // The mantissa from frexp lies in [0.5, 1) and has 53 bits, so its lowest bit is worth 2^(exp
    // - 53). For 2.675, exp is 2 and 51 fractional digits are printed; 1074 is enough for the
    // smallest subnormal.
    const int lsb = exp - 53;
    const int digits = lsb < 0 ? std::min(-lsb, 1074) : 0;
    // Holds both extremes: the largest double has 309 integer digits and gets no fraction here,
    // the smallest needs 1074 digits after "0.".
    std::string buf(1500, '\0');
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(v),
                                 std::chars_format::fixed, digits);
    buf.resize(r.ptr - buf.data());
    return buf;
}

// Halves go away from zero on the exact value, so 2.675 (held as 2.67499999...) stays 2.67.
Rounded roundTo(double v, int decimals)
{
    Rounded out;
    out.negative = std::signbit(v);
    const std::string exact = exactDecimal(v);
    const auto dot = exact.find('.');
    out.integer = exact.substr(0, dot);
    std::string frac = dot == std::string::npos ? std::string() : exact.substr(dot + 1);
    // The digit just past the kept ones decides alone, because the text is exact: 0.125 to two
    // decimals meets a 5 and becomes 0.13.
    const bool up = frac.size() > size_t(decimals) && frac[size_t(decimals)] >= '5';
    frac.resize(size_t(decimals), '0');
    // Integer and fraction are joined so that a carry can run across the point. 9.996 to two
    // decimals gives 999, turns to 000, gets a 1 in front and splits again into 10 and 00.
    std::string all = out.integer + frac;
    if (up) {
        int i = int(all.size()) - 1;
        while (i >= 0 && all[size_t(i)] == '9')
            all[size_t(i--)] = '0';
        if (i >= 0)
            ++all[size_t(i)];
        else
            all.insert(all.begin(), '1');
    }
    out.integer = all.substr(0, all.size() - size_t(decimals));
    out.fraction = all.substr(all.size() - size_t(decimals));
    if (all.find_first_not_of('0') == std::string::npos)
        out.negative = false; // no "-0.00"
    return out;
}

QString nonFiniteText(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NaN");
    return v < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
}

// The minus sign goes before the symbol. At least one decimal must be asked for, since the point
// is written in any case.
QString moneyText(double value, const QString &symbol, int decimals = 2)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    const Rounded r = roundTo(value, decimals);
    return (r.negative ? QStringLiteral("-") : QString()) + symbol
        + Money::groupIndian(QString::fromLatin1(r.integer.c_str())) + QLatin1Char('.')
        + QString::fromLatin1(r.fraction.c_str());
}

} // namespace

namespace Money {

QString plain(double value) { return moneyText(value, QString()); }

QString rate(double value)
{
    // The third decimal is shown only when it is not zero: 12.5 gives 12.50, while 12.375 keeps
    // all three.
    const QString three = moneyText(value, QString(), 3);
    return three.endsWith(QLatin1Char('0')) ? three.chopped(1) : three;
}

QString screen(double value) { return moneyText(value, QStringLiteral("\u20B9")); }

// Takes unsigned digits, as a sign would be counted as a digit. The last three stand alone and the
// rest is cut into pairs from the right: 1234567 goes from 567 to 34,567 to 12,34,567.
QString groupIndian(const QString &digits)
{
    if (digits.size() <= 3)
        return digits;
    QString head = digits.left(digits.size() - 3);
    QString out = digits.right(3);
    while (!head.isEmpty()) {
        const qsizetype take = std::min<qsizetype>(2, head.size());
        out.prepend(QLatin1Char(','));
        out.prepend(head.right(take));
        head.chop(take);
    }
    return out;
}

} // namespace Money

namespace Numbers {

QString fixed2(double value) { return fixed(value, 2); }

QString fixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    // From 1e21 on, the value is given in exponent notation instead of a long run of digits, and
    // the requested decimals no longer apply.
    if (std::fabs(value) >= 1e21)
        return shortest(value);
    decimals = std::clamp(decimals, 0, 20);
    const Rounded r = roundTo(value, decimals);
    QString out = QString::fromLatin1(r.integer.c_str());
    if (decimals > 0)
        out += QLatin1Char('.') + QString::fromLatin1(r.fraction.c_str());
    return r.negative ? QLatin1Char('-') + out : out;
}

QString shortest(double value)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // Shortest round-trip digits, then laid out as the usual number printing does:
    // plain notation for decimal exponents -6 .. 20, exponent notation beyond.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    // For 12.5 the text is 1.25e+01: the digits are 125 and the exponent is 1, so n is 2 and the
    // point goes after the second digit.
    const std::string sci(buf, r.ptr);
    const auto e = sci.find('e');
    std::string digits = sci.substr(0, e);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int exp10 = std::stoi(sci.substr(e + 1));
    const int k = int(digits.size());
    const int n = exp10 + 1; // value = 0.digits x 10^n

    std::string out;
    if (k <= n && n <= 21) {
        out = digits + std::string(size_t(n - k), '0') + ".0";
    } else if (0 < n && n <= 21) {
        out = digits.substr(0, size_t(n)) + "." + digits.substr(size_t(n));
    } else if (-6 < n && n <= 0) {
        out = "0." + std::string(size_t(-n), '0') + digits;
    } else {
        // 1e-7 has n = -6 and ends up here, while 1e-6 with n = -5 is still written as 0.000001 by
        // the branch above.
        out = digits.substr(0, 1);
        if (k > 1)
            out += "." + digits.substr(1);
        out += (n - 1 >= 0 ? "e+" : "e-") + std::to_string(std::abs(n - 1));
    }
    if (value < 0)
        out.insert(out.begin(), '-');
    return QString::fromLatin1(out.c_str());
}

QString rateText(double value)
{
    const QString three = fixed(value, 3);
    return three.endsWith(QLatin1Char('0')) ? three.chopped(1) : three;
}

std::optional<double> parse(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Only plain decimal notation: no words (nan, inf), no hexadecimal.
    for (QChar c : t) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || u == '.' || u == '+' || u == '-' || u == 'e' || u == 'E'))
            return std::nullopt;
    }
    QByteArray bytes = t.toLatin1();
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    // from_chars takes a leading minus but no plus, so one plus is stepped over. The check after
    // it refuses a lone "+" and pairs such as "+-5".
    if (*begin == '+') {
        ++begin;
        if (begin == end || *begin == '-' || *begin == '+')
            return std::nullopt;
    }
    double value = 0;
    const auto r = std::from_chars(begin, end, value, std::chars_format::general);
    // The pointer test refuses text that is a number only at its start, such as "1.2.3" or "5-".
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

namespace {
const QString kDigitsWord = QStringLiteral("Enter the amount in digits, as 1,000 or 250.50");

QString decimalsWord(int decimals)
{
    return decimals == 3 ? QStringLiteral("At most three decimals")
           : decimals == 2 ? QStringLiteral("At most two decimals")
                           : QStringLiteral("At most %1 decimals").arg(decimals);
}

QString tooLargeWord()
{
    return QStringLiteral("At most %1").arg(Money::plain(kMaxAmount));
}

// The amount text with the rupee sign and the blanks around it taken off.
QString amountBody(const QString &text)
{
    QString t = text.trimmed();
    if (t.startsWith(QChar(0x20B9)))
        t = t.mid(1).trimmed();
    return t;
}
} // namespace

// The tests run in a fixed order, and the first that fails gives the reason: empty text, misplaced
// commas, characters other than digits and point, too many decimals, then the limit. On success
// the reason is cleared, so a message from an earlier call does not linger.
std::optional<double> parseAmount(const QString &text, QString *why, int decimals)
{
    const auto refuse = [why](const QString &reason) -> std::optional<double> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    const QString t = amountBody(text);
    if (t.isEmpty())
        return refuse(QStringLiteral("Enter an amount"));
    const qsizetype point = t.indexOf(QLatin1Char('.'));
    // The fraction keeps its point. Commas are removed from the whole part alone, so one after the
    // point stays in and is refused with the other stray characters.
    const QString whole = point < 0 ? t : t.left(point);
    const QString fraction = point < 0 ? QString() : t.mid(point);
    if (whole.contains(QLatin1Char(','))) {
        // Indian grouping: the last group has three digits, each before it two, the first one or two.
        const QStringList groups = whole.split(QLatin1Char(','));
        // 1,00,000 has groups of 1, 2 and 3 and passes; 100,000 fails on its first group of 3.
        // Only sizes are tested here, the characters come next.
        bool grouped = groups.last().size() == 3;
        for (qsizetype k = 0; grouped && k + 1 < groups.size(); ++k) {
            const qsizetype size = groups.at(k).size();
            grouped = k == 0 ? (size == 1 || size == 2) : size == 2;
        }
        if (!grouped)
            return refuse(QStringLiteral("Put commas as in 1,00,000, or leave them out"));
    }
    QString plain = whole;
    plain.remove(QLatin1Char(','));
    plain += fraction;
    // Signs and exponents, which the general parser accepts, are stopped here, so an accepted
    // amount is never negative.
    for (QChar c : plain) {
        if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char('.'))
            return refuse(kDigitsWord);
    }
    const std::optional<double> value = parse(plain);
    if (!value)
        return refuse(kDigitsWord);
    // The point takes one place of the fraction. Typed zeros count, so 2.500 is refused where two
    // decimals are allowed.
    if (fraction.size() - 1 > decimals)
        return refuse(decimalsWord(decimals));
    if (*value > kMaxAmount)
        return refuse(tooLargeWord());
    if (why)
        why->clear();
    return value;
}

// Refused text counts as 0, so a caller that must tell it from a typed zero needs parseAmount.
double typedAmount(const QString &text, int decimals)
{
    return parseAmount(text, nullptr, decimals).value_or(0.0);
}

// The text is checked first and then stripped, not printed anew from the number, so "1,00,000.50"
// gives "100000.50" with its last zero kept.
QString plainAmount(const QString &text, int decimals)
{
    if (!parseAmount(text, nullptr, decimals))
        return {};
    QString t = amountBody(text);
    t.remove(QLatin1Char(','));
    return t;
}

} // namespace Numbers

namespace {

const std::array<const char *, 12> kMonthsShort = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const std::array<const char *, 12> kMonthsLong = {"January", "February", "March",     "April",
                                                   "May",     "June",     "July",      "August",
                                                   "September", "October", "November", "December"};
const std::array<const char *, 7> kDaysShort = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const std::array<const char *, 7> kDaysLong = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                "Friday", "Saturday", "Sunday"};

QString pad(qint64 value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// One piece of a date pattern: a literal text, or a field letter repeated `count` times.
struct PatternPart {
    QChar letter; // null for literals
    int count = 0;
    QString literal;
};

// Runs before the split: read letter by letter, yMMMd would put year, month and day side by side
// without blanks.
QString expandSkeleton(const QString &pattern)
{
    // The few locale skeletons the screens use, in their English (US) form.
    if (pattern == QLatin1String("yMMMd"))
        return QStringLiteral("MMM d, y");
    if (pattern == QLatin1String("MMMd"))
        return QStringLiteral("MMM d");
    if (pattern == QLatin1String("jm"))
        return QStringLiteral("h:mm a");
    return pattern;
}

bool isPatternLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// dd/MM/yyyy becomes d twice, a slash, M twice, a slash and y four times. Neighbouring literals
// are merged into one part, while each change of letter starts a new field.
std::vector<PatternPart> splitPattern(const QString &rawPattern)
{
    const QString pattern = expandSkeleton(rawPattern);
    std::vector<PatternPart> parts;
    auto addLiteral = [&parts](const QString &text) {
        if (!parts.empty() && parts.back().letter.isNull())
            parts.back().literal += text;
        else
            parts.push_back({QChar(), 0, text});
    };
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\'')) {
            // Two quotes in a row mean one quote character, here and inside quoted text. A quoted
            // run that is not closed goes on to the end of the pattern.
            if (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('\'')) {
                addLiteral(QStringLiteral("'"));
                i += 2;
                continue;
            }
            QString quoted;
            ++i;
            while (i < pattern.size()) {
                if (pattern.at(i) == QLatin1Char('\'')) {
                    if (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('\'')) {
                        quoted += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                quoted += pattern.at(i++);
            }
            addLiteral(quoted);
        } else if (isPatternLetter(c)) {
            int n = 0;
            while (i < pattern.size() && pattern.at(i) == c) {
                ++n;
                ++i;
            }
            parts.push_back({c, n, QString()});
        } else {
            addLiteral(QString(c));
            ++i;
        }
    }
    return parts;
}

// Needs a valid date, since month and weekday index the name tables directly; both format
// functions test this first. For numbers the count is mostly a minimum width: d gives 5, dd gives
// 05. Letters without a meaning here come out unchanged.
QString formatField(QChar letter, int n, const QDate &d, const QTime &t)
{
    switch (letter.unicode()) {
    case 'y':
        return n == 2 ? pad(d.year() % 100, 2) : pad(d.year(), n);
    case 'M':
    case 'L':
        if (n >= 4)
            return QLatin1String(kMonthsLong[size_t(d.month() - 1)]);
        if (n == 3)
            return QLatin1String(kMonthsShort[size_t(d.month() - 1)]);
        return pad(d.month(), n);
    case 'd':
        return pad(d.day(), n);
    case 'E':
        return QLatin1String(n >= 4 ? kDaysLong[size_t(d.dayOfWeek() - 1)] : kDaysShort[size_t(d.dayOfWeek() - 1)]);
    case 'H':
        return pad(t.hour(), n);
    case 'h':
        return pad(t.hour() % 12 == 0 ? 12 : t.hour() % 12, n);
    case 'm':
        return pad(t.minute(), n);
    case 's':
        return pad(t.second(), n);
    case 'S':
        // Digits are taken from the left, as in a fraction: 45 ms is 045, so SS gives 04 and SSSSS
        // gives 04500.
        return (pad(t.msec(), 3) + QString(n, QLatin1Char('0'))).left(n);
    case 'a':
        return t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
    default:
        return QString(n, letter);
    }
}

QString formatParts(const QDate &d, const QTime &t, const QString &pattern)
{
    QString out;
    for (const PatternPart &p : splitPattern(pattern))
        out += p.letter.isNull() ? p.literal : formatField(p.letter, p.count, d, t);
    return out;
}

// A month counts as a number up to two letters and as a name from three on. Parsing relies on this
// to see where two numbers touch.
bool isNumericField(const PatternPart &p)
{
    if (p.letter.isNull())
        return false;
    switch (p.letter.unicode()) {
    case 'M':
    case 'L':
        return p.count <= 2;
    case 'y':
    case 'd':
    case 'H':
    case 'h':
    case 'm':
    case 's':
    case 'S':
        return true;
    default:
        return false;
    }
}

// Index of the name in `names` that `text` starts with at `pos` (longest first), or -1.
template <size_t N>
int matchName(const QString &text, qsizetype &pos, const std::array<const char *, N> &longNames,
              const std::array<const char *, N> &shortNames)
{
    // Long names go first so that "March" is consumed whole and not as "Mar" with "ch" left over.
    // The position moves only on a match.
    for (const auto *names : {&longNames, &shortNames}) {
        for (size_t i = 0; i < N; ++i) {
            const QLatin1String name((*names)[i]);
            if (QStringView(text).mid(pos).startsWith(name, Qt::CaseInsensitive)) {
                pos += name.size();
                return int(i);
            }
        }
    }
    return -1;
}

} // namespace

namespace Dates {

// A UTC time keeps its clock and gets a "Z"; any other is converted to local time and written
// without a zone, which parseIso reads back as local.
QString toIso(const QDateTime &dt)
{
    if (!dt.isValid())
        return {};
    const bool utc = dt.timeSpec() == Qt::UTC;
    const QDateTime v = utc ? dt : dt.toLocalTime();
    const QDate d = v.date();
    const QTime t = v.time();
    const int y = d.year();
    QString year;
    if (y >= -9999 && y <= 9999)
        year = (y < 0 ? QStringLiteral("-") : QString()) + pad(std::abs(y), 4);
    else
        year = (y < 0 ? QStringLiteral("-") : QStringLiteral("+")) + pad(std::abs(y), 6);
    return year + QLatin1Char('-') + pad(d.month(), 2) + QLatin1Char('-') + pad(d.day(), 2) + QLatin1Char('T')
        + pad(t.hour(), 2) + QLatin1Char(':') + pad(t.minute(), 2) + QLatin1Char(':') + pad(t.second(), 2)
        + QLatin1Char('.') + pad(t.msec(), 3) + (utc ? QStringLiteral("Z") : QString());
}

std::optional<QDateTime> parseIso(const QString &text)
{
    // Groups 1 to 3 are the date, 4 to 7 the time with its fraction, 8 the whole zone, and 9 to 11
    // its sign, hours and minutes. Separators are optional, so 20240315 is read as 2024, 03 and
    // 15.
    static const QRegularExpression re(QStringLiteral(
        "^([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)"
        "(?:[ T](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
        "( ?[zZ]| ?([-+])(\\d\\d)(?::?(\\d\\d))?)?)?$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QString fraction = m.captured(7);
    // Padding comes before the cut to three digits: a fraction of 5 gives 500 ms, and 123456 gives
    // 123 ms.
    const int ms = fraction.isEmpty() ? 0 : (fraction + QStringLiteral("00")).left(3).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    if (m.captured(8).isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    qint64 offsetSecs = 0;
    if (!m.captured(9).isEmpty()) {
        const int hh = m.captured(10).toInt();
        const int mm = m.captured(11).toInt();
        if (hh > 23 || mm > 59)
            return std::nullopt;
        offsetSecs = (hh * 3600 + mm * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    // The offset is taken off to reach UTC: 10:00+05:30 has an offset of 19800 seconds and becomes
    // 04:30 UTC. A "Z" leaves the offset at 0.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSecs);
}

QString format(const QDateTime &dt, const QString &pattern)
{
    if (!dt.isValid())
        return {};
    return formatParts(dt.date(), dt.time(), pattern);
}

QString format(const QDate &d, const QString &pattern)
{
    if (!d.isValid())
        return {};
    return formatParts(d, QTime(0, 0), pattern);
}

// Walks the pattern parts and the text side by side and must end exactly at the end of the text,
// so trailing characters refuse the whole. Fields missing from the pattern keep the defaults of 1
// January 1970 at midnight. The result is in local time.
std::optional<QDateTime> parse(const QString &rawText, const QString &pattern)
{
    const QString text = rawText.trimmed();
    const std::vector<PatternPart> parts = splitPattern(pattern);
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, msec = 0;
    bool twelveHour = false;
    int pm = -1; // -1: no AM/PM marker read
    qsizetype pos = 0;

    for (size_t i = 0; i < parts.size(); ++i) {
        const PatternPart &p = parts[i];
        if (p.letter.isNull()) {
            for (QChar c : p.literal) {
                // A blank in the pattern matches a run of blanks of any length in the text, even
                // none.
                if (c.isSpace()) {
                    while (pos < text.size() && text.at(pos).isSpace())
                        ++pos;
                } else if (pos < text.size() && text.at(pos) == c) {
                    ++pos;
                } else {
                    return std::nullopt;
                }
            }
            continue;
        }
        if (isNumericField(p)) {
            // Fields that abut another number ("yyyyMMdd") take exactly their width.
            const bool abutting = i + 1 < parts.size() && isNumericField(parts[i + 1]);
            // Nine digits at most keep the value within an int.
            const qsizetype maxLen = abutting ? p.count : 9;
            qsizetype len = 0;
            while (pos + len < text.size() && len < maxLen && text.at(pos + len) >= QLatin1Char('0')
                   && text.at(pos + len) <= QLatin1Char('9'))
                ++len;
            // In yyyyMMdd the year must have exactly 4 digits and the month 2, while the day has
            // no number after it and may take what is left.
            if (len == 0 || (abutting && len != p.count))
                return std::nullopt;
            const QString digits = text.mid(pos, len);
            const int value = digits.toInt();
            pos += len;
            switch (p.letter.unicode()) {
            // Only a yy field that met exactly two digits is moved into the 2000s: 24 gives 2024,
            // but 1999 stays 1999.
            case 'y': year = (p.count == 2 && len == 2) ? 2000 + value : value; break;
            case 'M':
            case 'L': month = value; break;
            case 'd': day = value; break;
            case 'H': hour = value; break;
            case 'h': hour = value; twelveHour = true; break;
            case 'm': minute = value; break;
            case 's': second = value; break;
            case 'S': msec = (digits + QStringLiteral("00")).left(3).toInt(); break;
            }
            continue;
        }
        switch (p.letter.unicode()) {
        case 'M':
        case 'L': {
            const int idx = matchName(text, pos, kMonthsLong, kMonthsShort);
            if (idx < 0)
                return std::nullopt;
            month = idx + 1;
            break;
        }
        case 'E':
            // The weekday has to be a known name, but it is not compared with the date.
            if (matchName(text, pos, kDaysLong, kDaysShort) < 0)
                return std::nullopt;
            break;
        case 'a': {
            const QStringView rest = QStringView(text).mid(pos);
            if (rest.startsWith(QLatin1String("AM"), Qt::CaseInsensitive))
                pm = 0;
            else if (rest.startsWith(QLatin1String("PM"), Qt::CaseInsensitive))
                pm = 1;
            else
                return std::nullopt;
            pos += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    if (pos != text.size())
        return std::nullopt;
    // Converted after the loop because the marker may stand before or after the hour: 12 AM
    // becomes 0 and 12 PM stays 12. Without a marker the hour is taken as read.
    if (twelveHour) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        if (pm >= 0)
            hour = hour % 12 + (pm == 1 ? 12 : 0);
    }
    // Days such as 30 February make the date invalid and are refused, not rolled over into March.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, msec);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::LocalTime);
}

// Empty or unreadable ends are left out: two good ends give "Jan 2024 - Mar 2024", one gives its
// month alone, and none gives empty text.
QString monthRange(const std::optional<QString> &from, const std::optional<QString> &to)
{
    const auto month = [](const std::optional<QString> &text) {
        if (!text || text->isEmpty())
            return QString();
        const auto parsed = parseIso(*text);
        return parsed ? format(*parsed, QStringLiteral("MMM yyyy")) : QString();
    };
    const QString a = month(from);
    const QString b = month(to);
    if (!a.isEmpty() && !b.isEmpty())
        return a + QStringLiteral(" - ") + b;
    return a.isEmpty() ? b : a;
}

} // namespace Dates

namespace {

const std::array<const char *, 20> kOnes = {"",        "One",     "Two",       "Three",    "Four",
                                            "Five",    "Six",     "Seven",     "Eight",    "Nine",
                                            "Ten",     "Eleven",  "Twelve",    "Thirteen", "Fourteen",
                                            "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
const std::array<const char *, 10> kTens = {"",      "",      "Twenty",  "Thirty", "Forty",
                                            "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};

// Takes 0 to 99: 17 is looked up directly and 42 becomes "Forty Two". Zero gives empty text, so
// the callers test for it first.
QString belowHundred(int n)
{
    if (n < 20)
        return QLatin1String(kOnes[size_t(n)]);
    QString w = QLatin1String(kTens[size_t(n / 10)]);
    if (n % 10)
        w += QLatin1Char(' ') + QLatin1String(kOnes[size_t(n % 10)]);
    return w;
}

} // namespace

namespace NumberWords {

namespace {
// Words of a run of decimal digits in the Indian system: the last three digits, then
// thousands and lakhs in pairs; what stands before the crore is itself counted in words
// ("1000000000000" -> "One Lakh Crore"). Empty for zero.
QStringList indianWords(QStringView digits)
{
    while (digits.size() > 1 && digits.front() == QLatin1Char('0'))
        digits = digits.mid(1);
    QStringList words;
    // What stands above the last seven digits is handled by recursion, so the number read at each
    // level fits an int. 12345678 splits into 1 for the crores and 2345678, read as 23 lakh, 45
    // thousand, 6 hundred and 78.
    if (digits.size() > 7) {
        words = indianWords(digits.first(digits.size() - 7));
        if (!words.isEmpty())
            words << QStringLiteral("Crore");
        digits = digits.last(7);
    }
    const int n = digits.toInt();
    const struct {
        int amount;
        const char *unit;
    } groups[] = {
        {(n / 100000) % 100, "Lakh"},
        {(n / 1000) % 100, "Thousand"},
        {(n / 100) % 10, "Hundred"},
    };
    for (const auto &g : groups) {
        if (g.amount)
            words << belowHundred(g.amount) << QLatin1String(g.unit);
    }
    if (const int last = n % 100)
        words << belowHundred(last);
    return words;
}
} // namespace

// Zero is named here because the word list for it is empty; a negative value gives empty text.
QString toWords(qint64 value)
{
    if (value < 0)
        return {};
    if (value == 0)
        return QStringLiteral("Zero");
    return indianWords(QString::number(value)).join(QLatin1Char(' '));
}

QString amount(double value)
{
    if (!std::isfinite(value))
        throw AppError(QStringLiteral("Invalid amount: ") + Numbers::shortest(value));
    // The decimal text of the amount to the paisa, so that every digit a bill holds is counted.
    QString text = Numbers::fixed(std::abs(value), 2);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    const QStringList rupees = indianWords(QStringView(text).first(point));
    const int paise = QStringView(text).mid(point + 1, 2).toInt();
    // "Minus" needs something left after rounding, so -0.004 gives "Zero Rupees Only".
    QString out = value < 0 && (paise || !rupees.isEmpty()) ? QStringLiteral("Minus ") : QString();
    // The rupee part is left out only when there are paise to name instead: 0.01 gives "One Paisa
    // Only". The singular needs "One" to be the only word.
    if (!rupees.isEmpty() || !paise)
        out += (rupees.isEmpty() ? QStringLiteral("Zero") : rupees.join(QLatin1Char(' ')))
               + (rupees == QStringList{QStringLiteral("One")} ? QStringLiteral(" Rupee") : QStringLiteral(" Rupees"));
    if (paise) {
        if (!rupees.isEmpty())
            out += QStringLiteral(" and ");
        out += belowHundred(paise) + (paise == 1 ? QStringLiteral(" Paisa") : QStringLiteral(" Paise"));
    }
    return out + QStringLiteral(" Only");
}

} // namespace NumberWords

namespace Phone {

// Works on the ASCII digits alone: "+91 98765 43210" gives 12 digits, which are 91 and ten more,
// so 9876543210 comes back. The prefixes need totals of 14, 12 and 11 digits, so at most one of
// them can fit.
QString normalize(const QString &text)
{
    QString digits;
    for (QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    // A prefix comes off only when a whole mobile number follows it: numbers that merely begin
    // with 91 or 0 (9123456789, 91234567890) keep every digit.
    for (const QLatin1String prefix : {QLatin1String("0091"), QLatin1String("91"), QLatin1String("0")}) {
        if (digits.size() == prefix.size() + 10 && digits.startsWith(prefix))
            return digits.mid(prefix.size());
    }
    return digits;
}

namespace {
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool isSeparator(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('(')
        || c == QLatin1Char(')') || c == QLatin1Char('+') || c.isSpace();
}
} // namespace

// Returns the reason as text, or empty text when there is none, which is also the answer for empty
// input. Length is counted after normalizing, so a prefix that comes off does not count.
QString problem(const QString &text)
{
    for (QChar c : text) {
        if (!isDigit(c) && !isSeparator(c))
            return QStringLiteral("A phone number holds digits only");
    }
    if (normalize(text).size() > kMaxDigits)
        return QStringLiteral("A phone number has at most %1 digits").arg(kMaxDigits);
    return {};
}

// Text that does not come down to ten digits, or that holds other characters, is returned as
// stored apart from trimming.
QString printed(const QString &stored)
{
    const QString text = stored.trimmed();
    const QString digits = normalize(text);
    if (digits.size() != 10 || !problem(text).isEmpty())
        return text;
    // What stands before the ten digits (a code, a trunk "0", signs) comes off; the ten keep
    // the spacing they were stored with.
    qsizetype skip = 0;
    // Counts the digits in front of the last ten: "098765 43210" has eleven, so one is skipped and
    // the result is "+91 98765 43210".
    for (QChar c : text)
        skip += isDigit(c) ? 1 : 0;
    skip -= 10;
    qsizetype start = 0;
    if (skip == 0) {
        while (start < text.size() && (text.at(start) == QLatin1Char('+') || text.at(start).isSpace()))
            ++start;
    } else {
        // Separators after the last skipped digit are passed as well, so the kept part begins with
        // a digit.
        while (start < text.size() && (skip > 0 || !isDigit(text.at(start)))) {
            if (isDigit(text.at(start)))
                --skip;
            ++start;
        }
    }
    return QStringLiteral("+91 ") + text.mid(start);
}

} // namespace Phone

namespace FileNames {

// Each UTF-16 unit other than an ASCII letter or digit becomes one underscore, so the length stays
// the same and different names can give equal text.
QString clientPart(const QString &name)
{
    QString out = name;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')))
            c = QLatin1Char('_');
    }
    return out;
}

// Only reserved signs, control characters and broken surrogates are replaced, so letters of other
// scripts stay: "a/b" becomes "a_b". Empty text gives "_", so the result has at least one
// character.
QString safe(const QString &text)
{
    constexpr qsizetype kMaxLength = 120; // leaves room for prefixes and the extension
    static const QString reserved = QStringLiteral("/\\:*?\"<>|");
    QString out;
    out.reserve(std::min(text.size(), kMaxLength));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A surrogate pair is kept or left out as a whole, so the length limit cannot cut a
        // character in half.
        const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const qsizetype width = pair ? 2 : 1;
        if (out.size() + width > kMaxLength)
            break;
        if (pair) {
            out += c;
            out += text.at(++i);
        } else if (c.unicode() < 32 || c.unicode() == 0x7F || c.isSurrogate() || reserved.contains(c)) {
            out += QLatin1Char('_');
        } else {
            out += c;
        }
    }
    // "." and ".." (or any run of dots only) would name the folder or its parent.
    if (out.isEmpty() || out.count(QLatin1Char('.')) == out.size())
        out.fill(QLatin1Char('_'), std::max<qsizetype>(out.size(), 1));
    return out;
}

} // namespace FileNames
