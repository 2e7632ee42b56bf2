/*
 * Turns Qt variants into Firestore's typed JSON and back, and cuts REST answers into single
 * documents. Writing goes through appendValue and appendFields, which call each other for nested
 * lists and maps and add text straight to one byte buffer; reading mirrors this with decode and
 * decodeFields. Failures are thrown as AppError, and decodeFields adds the field's name on the way
 * out. The FirestorePage half finds where each value of an answer starts and ends without parsing
 * it, so that documents can be parsed one at a time and then handed to documentHead or
 * decodeDocument. LocalDays keeps UTC offsets by day to make writing local times cheaper.
 */
#include "cloud/firestore_value_text.h"

#include "models/map_reader.h"
#include "platform/app_error.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTimeZone>
#include <cmath>
#include <limits>

namespace {
using MapReader::key;

// Being noreturn, it can end a function that returns a value, as decodeDouble and decode do,
// without a dummy return after it.
[[noreturn]] void unreadable(const QString &what)
{
    throw AppError(QStringLiteral("Unreadable cloud value: ") + what);
}

// Takes a JSON number, or one of the three texts for values that JSON numbers cannot express.
// Other texts, "1.5" among them, are refused rather than converted.
double decodeDouble(const QJsonValue &v)
{
    if (v.isDouble())
        return v.toDouble();
    if (v.isString()) {
        const QString s = v.toString();
        if (s == QLatin1String("NaN"))
            return std::numeric_limits<double>::quiet_NaN();
        if (s == QLatin1String("Infinity"))
            return std::numeric_limits<double>::infinity();
        if (s == QLatin1String("-Infinity"))
            return -std::numeric_limits<double>::infinity();
    }
    unreadable(QStringLiteral("doubleValue is not a number"));
}

// The usual form is a decimal text, because a JSON number read as a double cannot hold every
// 64-bit integer. A text that is not a number or overflows qint64 falls through to the error.
qint64 decodeInteger(const QJsonValue &v)
{
    if (v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        if (ok)
            return n;
    } else if (v.isDouble()) {
        // Some emulators send small integers as JSON numbers.
        const double d = v.toDouble();
        // Up to 2^53 a double holds every whole number exactly; beyond that the number read may
        // already differ from the one sent, so it is refused. 3.0 gives 3, while 3.5 is an error.
        if (std::trunc(d) == d && std::abs(d) <= 9007199254740992.0)
            return qint64(d);
    }
    unreadable(QStringLiteral("integerValue is not an integer"));
}

QVariantMap decodeGeoPoint(const QJsonValue &v)
{
    if (!v.isObject())
        unreadable(QStringLiteral("geoPointValue is not an object"));
    // Proto JSON leaves out zero coordinates.
    const QJsonObject o = v.toObject();
    return QVariantMap{{QStringLiteral("latitude"), o.value(QLatin1String("latitude")).toDouble()},
                       {QStringLiteral("longitude"), o.value(QLatin1String("longitude")).toDouble()}};
}

// "users/u/items" from a document name "projects/p/databases/(default)/documents/users/u/items".
QString relativePath(const QString &name)
{
    // Without the marker the result is empty, and documentHead turns that into an error.
    static const QLatin1String marker("/documents/");
    const int at = name.indexOf(marker);
    return at < 0 ? QString() : name.mid(at + marker.size());
}

} // namespace

namespace FirestoreValue {

namespace {
constexpr qint64 kMsPerDay = 86400000;
// 0001-01-01T00:00:00Z and 10000-01-01T00:00:00Z, in milliseconds since 1970.
constexpr qint64 kFirstMs = -62135596800000;
// This bound is exclusive: the last millisecond that can be written is one less. It also stands in
// for an invalid time in appendTimestamp, so that such a time fails the range check.
constexpr qint64 kPastLastMs = 253402300800000;

// Fills exactly width characters from the right, with leading zeros: 7 in width 2 gives "07". No
// terminator is written and digits beyond the width are dropped, so the caller must pass a value
// that fits.
void putDigits(char *at, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        at[i] = char('0' + value % 10);
        value /= 10;
    }
}

} // namespace

// Gives the same result as toMSecsSinceEpoch, but works out local times from the day's kept
// offset. Qt's own conversion is used when no LocalDays is current, when the time is not local, or
// when the day has no single offset.
qint64 LocalDays::msecsOf(const QDateTime &time)
{
    if (!s_current || time.timeSpec() != Qt::LocalTime)
        return time.toMSecsSinceEpoch();
    const QDate day = time.date();
    const std::optional<int> offset = s_current->offsetOn(day);
    if (!offset)
        return time.toMSecsSinceEpoch();
    // The Julian day number of 1970-01-01. With an offset of 3600 seconds, 1970-01-02 01:00 gives
    // 1 * 86400000 + 3600000 - 3600000 = 86400000, which is midnight UTC of that day.
    constexpr qint64 kJulianDay1970 = 2440588;
    return (day.toJulianDay() - kJulianDay1970) * kMsPerDay + time.time().msecsSinceStartOfDay()
        - qint64(*offset) * 1000;
}

// Compares the offsets at this midnight and the next, and gives one only if they agree. On a day
// when the clocks change, say from +2 h to +1 h, the result is empty and msecsOf leaves the
// conversion to Qt.
std::optional<int> LocalDays::offsetOn(QDate day)
{
    const auto kept = m_days.constFind(day.toJulianDay());
    if (kept != m_days.constEnd())
        return *kept;
    const QDateTime start(day, QTime(0, 0));
    const QDateTime next(day.addDays(1), QTime(0, 0));
    std::optional<int> offset;
    if (start.isValid() && next.isValid() && start.offsetFromUtc() == next.offsetFromUtc())
        offset = start.offsetFromUtc();
    // The empty answer is kept too, so a day without a single offset is also probed only once.
    m_days.insert(day.toJulianDay(), offset);
    return offset;
}

namespace {

// Written by hand from the milliseconds since 1970: formatting through QDateTime's
// patterns cost more than the rest of a bill's document.
void appendTimestamp(QByteArray &out, const QDateTime &time)
{
    // An invalid time gets the first millisecond past the range and so ends in the error below.
    // appendValue writes invalid times as null before coming here, so this matters for
    // timestampText.
    const qint64 ms = time.isValid() ? LocalDays::msecsOf(time) : kPastLastMs;
    // Only years 1-9999 have an RFC 3339 form the cloud (and the pull) can read back.
    if (ms < kFirstMs || ms >= kPastLastMs)
        throw AppError(QStringLiteral("The date ") + time.toString(Qt::ISODate)
                       + QStringLiteral(" is outside the years 1-9999 and cannot be stored in the cloud"));
    // Days since 1970 to a civil date (proleptic Gregorian, eras of 400 years from 0000-03-01).
    const qint64 dayNumber = ms / kMsPerDay - (ms % kMsPerDay < 0 ? 1 : 0);
    // Division rounds toward zero, hence the extra day taken off above for times before 1970. For
    // ms = -1 the day number is -1 and this gives 86399999, the last millisecond of 1969-12-31.
    const int msOfDay = int(ms - dayNumber * kMsPerDay);
    // Moves the count to start at 0000-03-01. With years that begin in March the leap day comes
    // last, so the month arithmetic need not know about leap years. Day 0 gives z = 719468, era 4
    // and day 135080 of that era.
    const qint64 z = dayNumber + 719468;
    const qint64 era = z / 146097; // z > 0 from year 1 on
    const int dayOfEra = int(z - era * 146097);
    // Takes out the leap days before dividing by 365: one per 1460 days, less the century years,
    // plus the one of the 400th year. For day 135080 this is (135080 - 92 + 3 - 0) / 365 = 369.
    const int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Month counted from March as 0, with 153 days to every five months. Day 306 of the year gives
    // mp = 10, so day 306 - 306 + 1 = 1 and month 10 - 9 = 1.
    const int mp = (5 * dayOfYear + 2) / 153;
    const int day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March year before, so they get one added: 369 + 4 * 400 +
    // 1 = 1970.
    const int year = int(yearOfEra + era * 400) + (month <= 2 ? 1 : 0);
    // Firestore keeps microseconds; a QDateTime has milliseconds.
    char text[] = "\"0000-00-00T00:00:00.000000Z\"";
    putDigits(text + 1, year, 4);
    putDigits(text + 6, month, 2);
    putDigits(text + 9, day, 2);
    putDigits(text + 12, msOfDay / 3600000, 2);
    putDigits(text + 15, msOfDay / 60000 % 60, 2);
    putDigits(text + 18, msOfDay / 1000 % 60, 2);
    // Milliseconds fill the first three of the six decimals; the other three stay as the zeros of
    // the template.
    putDigits(text + 21, msOfDay % 1000, 3);
    // The size less one leaves out the terminating zero but keeps both quotes, since the text goes
    // into JSON as it is.
    out.append(text, sizeof text - 1);
}
} // namespace

// The same text as in a document but without the JSON quotes, which are cut off here. Throws for
// an invalid time or one outside the years 1-9999.
QString timestampText(const QDateTime &time)
{
    QByteArray quoted;
    appendTimestamp(quoted, time);
    return QString::fromLatin1(quoted.mid(1, quoted.size() - 2));
}

// Gives an invalid QDateTime for text that does not match in full; it does not throw, so callers
// that need a time must check isValid, as decode does. The result is in UTC.
QDateTime parseTimestamp(const QString &text)
{
    // yyyy-MM-dd[Tt ]HH:mm:ss[.f, 1 to 9 digits](Z|z|+HH:mm|-HH:mm), read by hand: a pull
    // reads a few for every bill.
    const QStringView t(text);
    // Reads exactly width ASCII digits, and fails on a sign, a space or the end of the text. On
    // failure value may hold a part of the number, so it must not be used then.
    const auto number = [&t](qsizetype at, qsizetype width, int &value) {
        if (at + width > t.size())
            return false;
        value = 0;
        for (qsizetype i = at; i < at + width; ++i) {
            const char16_t c = t[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c - u'0');
        }
        return true;
    };
    const auto is = [&t](qsizetype at, char16_t c) { return at < t.size() && t[at].unicode() == c; };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!number(0, 4, year) || !is(4, u'-') || !number(5, 2, month) || !is(7, u'-') || !number(8, 2, day)
        || !(is(10, u'T') || is(10, u't') || is(10, u' ')) || !number(11, 2, hour) || !is(13, u':')
        || !number(14, 2, minute) || !is(16, u':') || !number(17, 2, second))
        return {};
    qsizetype at = 19;
    int ms = 0;
    if (is(at, u'.')) {
        qsizetype digits = 0;
        int digit = 0;
        while (number(at + 1 + digits, 1, digit)) {
            // Digits past the third are counted but not used, so microseconds are cut off, not
            // rounded: ".123987" gives 123 ms.
            if (digits < 3)
                ms = ms * 10 + digit;
            ++digits;
        }
        if (digits < 1 || digits > 9)
            return {};
        // Scales a short fraction up to milliseconds: ".5" has ms = 5 after the loop and becomes
        // 500.
        for (qsizetype i = digits; i < 3; ++i)
            ms *= 10;
        at += 1 + digits;
    }
    int offset = 0; // seconds to add for UTC
    if (is(at, u'Z') || is(at, u'z')) {
        ++at;
    } else if (is(at, u'+') || is(at, u'-')) {
        int hours = 0, minutes = 0;
        if (!number(at + 1, 2, hours) || !is(at + 3, u':') || !number(at + 4, 2, minutes) || hours > 23
            || minutes > 59)
            return {};
        // The sign is turned round because local time ahead of UTC must be moved back: "+02:00"
        // gives -7200, so 12:00 becomes 10:00 UTC.
        offset = (hours * 60 + minutes) * 60 * (is(at, u'+') ? -1 : 1);
        at += 6;
    } else {
        return {};
    }
    // Anything left after the zone makes the whole text invalid.
    if (at != t.size())
        return {};
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, ms);
    // The digits were checked only for their form; a month 13, a 30 February or a second 60 is
    // caught here.
    if (!date.isValid() || !time.isValid())
        return {};
    const QDateTime utc(date, time, Qt::UTC);
    return offset == 0 ? utc : utc.addSecs(offset);
}

// Reads one typed value such as {"integerValue": "5"}. The object must have exactly one key, which
// names the type. Lists call this function again and maps go through decodeFields, so an error
// deep inside passes every enclosing field.
QVariant decode(const QJsonObject &value)
{
    if (value.size() != 1)
        unreadable(value.isEmpty() ? QStringLiteral("no value") : QStringLiteral("more than one value"));
    const QString type = value.begin().key();
    const QJsonValue v = value.begin().value();
    if (type == QLatin1String("nullValue"))
        return QVariant();
    // A reference comes back as the text of the document name it holds.
    if (type == QLatin1String("stringValue") || type == QLatin1String("referenceValue")) {
        if (!v.isString())
            unreadable(type + QStringLiteral(" is not a text"));
        return v.toString();
    }
    if (type == QLatin1String("booleanValue")) {
        if (!v.isBool())
            unreadable(QStringLiteral("booleanValue is not true or false"));
        return v.toBool();
    }
    if (type == QLatin1String("integerValue"))
        return decodeInteger(v);
    if (type == QLatin1String("doubleValue"))
        return decodeDouble(v);
    if (type == QLatin1String("timestampValue")) {
        const QDateTime t = parseTimestamp(v.toString());
        if (!t.isValid())
            unreadable(QStringLiteral("timestampValue \"") + v.toString() + QLatin1Char('"'));
        return t;
    }
    if (type == QLatin1String("bytesValue")) {
        const auto bytes = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // The isString test is needed besides the base64 result: a value that is not a text
        // becomes an empty one, which decodes without error to empty bytes.
        if (!v.isString() || !bytes)
            unreadable(QStringLiteral("bytesValue is not base64"));
        return *bytes;
    }
    if (type == QLatin1String("geoPointValue"))
        return decodeGeoPoint(v);
    if (type == QLatin1String("arrayValue")) {
        // An empty array comes as {"arrayValue": {}}.
        const QJsonValue values = v.toObject().value(QLatin1String("values"));
        // toObject turns anything that is not an object into an empty one, whose missing list
        // would pass for an empty array; hence the test of v itself.
        if (!v.isObject() || !(values.isArray() || values.isUndefined()))
            unreadable(QStringLiteral("arrayValue without a list of values"));
        QVariantList list;
        for (const QJsonValue &item : values.toArray()) {
            if (!item.isObject())
                unreadable(QStringLiteral("array element is not a value"));
            list.append(decode(item.toObject()));
        }
        return list;
    }
    if (type == QLatin1String("mapValue")) {
        const QJsonValue fields = v.toObject().value(QLatin1String("fields"));
        if (!v.isObject() || !(fields.isObject() || fields.isUndefined()))
            unreadable(QStringLiteral("mapValue without fields"));
        return decodeFields(fields.toObject());
    }
    unreadable(QStringLiteral("unknown kind \"") + type + QLatin1Char('"'));
}

namespace {
// A quote, a backslash or a control character inside a JSON text.
void appendEscaped(QByteArray &out, unsigned char c)
{
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    default: {
        static const char hex[] = "0123456789abcdef";
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
    }
}
} // namespace

// Appends text as a quoted JSON string. Field names and string values both go through here, so the
// escaping rules are in one place.
void appendText(QByteArray &out, const QString &text)
{
    out += '"';
    // ASCII, as field names and most values are, goes across without a UTF-8 copy.
    const char16_t *units = QStringView(text).utf16();
    const qsizetype size = text.size();
    qsizetype ascii = 0;
    while (ascii < size && units[ascii] < 0x80)
        ++ascii;
    if (ascii == size) {
        for (qsizetype i = 0; i < size; ++i) {
            const char c = char(units[i]);
            if (c >= 0x20 && c != '"' && c != '\\')
                out += c;
            else
                appendEscaped(out, static_cast<unsigned char>(c));
        }
        out += '"';
        return;
    }
    // From here the text has characters beyond ASCII. Every byte of such a character is 0x80 or
    // more in UTF-8, so looking at single bytes cannot mistake a part of one for a quote or a
    // control character.
    const QByteArray utf8 = text.toUtf8();
    qsizetype plain = 0; // start of the run not yet copied
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8.at(i));
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        // Copies the run before the special character in one go, then starts the next run after
        // it. The run still open when the loop ends is copied below it.
        out.append(utf8.constData() + plain, i - plain);
        plain = i + 1;
        appendEscaped(out, c);
    }
    out.append(utf8.constData() + plain, utf8.size() - plain);
    out += '"';
}

namespace {
// Opens a typed value and leaves it open: the caller must add the content and the closing brace.
void appendTyped(QByteArray &out, const char *type)
{
    out += "{\"";
    out += type;
    out += "\":";
}
} // namespace

// Appends one typed value, chosen by the variant's own type. Text already added is not taken back
// when this throws, for a date out of range or a type that has no form here, so the buffer is of
// no use after an error.
void appendValue(QByteArray &out, const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        out += "{\"nullValue\":null}";
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        out += value.toBool() ? "{\"booleanValue\":true}" : "{\"booleanValue\":false}";
        return;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        appendTyped(out, "integerValue");
        // Integers are written as quoted text, the form decodeInteger reads without going through
        // a double.
        out += '"' + QByteArray::number(value.toLongLong()) + "\"}";
        return;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // integerValue is a signed 64-bit number, so anything above 9223372036854775807 is refused
        // before toLongLong could wrap it.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            throw AppError(QStringLiteral("The number ") + value.toString()
                           + QStringLiteral(" is too large for the cloud"));
        appendTyped(out, "integerValue");
        out += '"' + QByteArray::number(value.toLongLong()) + "\"}";
        return;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        appendTyped(out, "doubleValue");
        // JSON has no numbers for these three, so they go as the texts decodeDouble knows.
        if (std::isnan(d))
            out += "\"NaN\"";
        else if (std::isinf(d))
            out += d > 0 ? "\"Infinity\"" : "\"-Infinity\"";
        else
            out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
        out += '}';
        return;
    }
    case QMetaType::QDateTime: {
        const QDateTime t = value.toDateTime();
        // An invalid time counts as no value and becomes null, where timestampText would throw.
        if (!t.isValid()) {
            out += "{\"nullValue\":null}";
            return;
        }
        appendTyped(out, "timestampValue");
        appendTimestamp(out, t);
        out += '}';
        return;
    }
    case QMetaType::QByteArray:
        appendTyped(out, "bytesValue");
        out += '"' + value.toByteArray().toBase64() + "\"}";
        return;
    case QMetaType::QString:
        appendTyped(out, "stringValue");
        appendText(out, value.toString());
        out += '}';
        return;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
    case QMetaType::QJsonArray: {
        out += "{\"arrayValue\":{\"values\":[";
        bool first = true;
        for (const QVariant &v : value.toList()) {
            if (!first)
                out += ',';
            first = false;
            appendValue(out, v);
        }
        out += "]}}";
        return;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
    case QMetaType::QJsonObject:
        out += "{\"mapValue\":{\"fields\":";
        appendFields(out, value.toMap());
        out += "}}";
        return;
    case QMetaType::QJsonValue:
        // Unwraps the JSON value and starts over, so that what it holds picks its own case.
        appendValue(out, value.toJsonValue().toVariant());
        return;
    default:
        // Other types that Qt can convert to text are stored as text, and so come back from decode
        // as a QString and not in their first type.
        if (value.canConvert<QString>()) {
            appendTyped(out, "stringValue");
            appendText(out, value.toString());
            out += '}';
            return;
        }
        throw AppError(QStringLiteral("A value of type ") + QString::fromLatin1(value.typeName())
                       + QStringLiteral(" cannot be stored in the cloud"));
    }
}

// The fields but the skipped ones, as a JSON object.
void appendFields(QByteArray &out, const QVariantMap &fields, const QStringList &skipped)
{
    out += '{';
    bool first = true;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        // Only the names at this level are compared; maps nested inside are written in full, as
        // appendValue passes on no list of skipped names.
        if (!skipped.isEmpty() && skipped.contains(it.key()))
            continue;
        if (!first)
            out += ',';
        first = false;
        appendText(out, it.key());
        out += ':';
        appendValue(out, it.value());
    }
    out += '}';
}

QByteArray encodeFieldsText(const QVariantMap &fields)
{
    QByteArray out;
    // A rough guess of 64 bytes a field to save regrowing the buffer, plus the two braces. Longer
    // values just make it grow.
    out.reserve(64 * fields.size() + 2);
    appendFields(out, fields);
    return out;
}

// The JSON objects are read back from the text, so the two forms follow one set of rules.
QJsonObject encode(const QVariant &value)
{
    QByteArray out;
    appendValue(out, value);
    return QJsonDocument::fromJson(out).object();
}

QJsonObject encodeFields(const QVariantMap &fields)
{
    return QJsonDocument::fromJson(encodeFieldsText(fields)).object();
}

// Decodes each field by its typed value. An error gets the field's name added and is thrown on, so
// with nested maps the names stand from the innermost outward: (field "b") (field "a").
QVariantMap decodeFields(const QJsonObject &fields)
{
    QVariantMap out;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        try {
            if (!it.value().isObject())
                unreadable(QStringLiteral("not a typed value"));
            // The object's keys come in order: each goes in at the end without a search.
            out.insert(out.cend(), it.key(), decode(it.value().toObject()));
        } catch (const AppError &e) {
            throw AppError(e.message() + QStringLiteral(" (field \"") + it.key() + QStringLiteral("\")"));
        }
    }
    return out;
}

// A document's name and times, its fields left unread.
FirestoreDocument documentHead(const QJsonObject &document)
{
    FirestoreDocument doc;
    doc.path = relativePath(document.value(QLatin1String("name")).toString());
    if (doc.path.isEmpty())
        unreadable(QStringLiteral("a document without a name"));
    // The last segment of the path: "users/u/items/7" gives "7".
    doc.id = doc.path.section(QLatin1Char('/'), -1);
    doc.createTime = parseTimestamp(document.value(QLatin1String("createTime")).toString());
    // The text is kept as it was sent beside the parsed time, which has lost everything below a
    // millisecond.
    doc.updateTimeText = document.value(QLatin1String("updateTime")).toString();
    doc.updateTime = parseTimestamp(doc.updateTimeText);
    return doc;
}

// With keepUnreadable, a document whose fields cannot be read comes back with its name and times,
// no fields and the reason in error; callers must look at error before taking it for an empty
// document. Errors from documentHead are thrown either way.
FirestoreDocument decodeDocument(const QJsonObject &document, bool keepUnreadable)
{
    FirestoreDocument doc = documentHead(document);
    try {
        const QJsonValue fields = document.value(QLatin1String("fields"));
        if (!fields.isObject() && !fields.isUndefined())
            unreadable(QStringLiteral("fields are not a map"));
        doc.fields = decodeFields(fields.toObject());
    } catch (const AppError &e) {
        if (!keepUnreadable)
            throw;
        doc.error = e.message();
    }
    return doc;
}

// Adds up a value's size by its type, going into lists and maps. Text is measured in UTF-8 bytes
// plus one, and a map adds its keys by the same rule: {"a": "bc"} counts 1 + 1 + 3 = 5.
qint64 storedSize(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().toUtf8().size() + 1;
    case QMetaType::QByteArray:
        return value.toByteArray().size();
    case QMetaType::Bool:
        return 1;
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        qint64 size = 0;
        for (const QVariant &e : value.toList())
            size += storedSize(e);
        return size;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        qint64 size = 0;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            size += it.key().toUtf8().size() + 1 + storedSize(it.value());
        return size;
    }
    default:
        return value.isNull() || !value.isValid() ? 1 : 8; // numbers and times; null
    }
}

// Adds the path's segments and the fields to a fixed 48. For "users/u" with one integer field "n"
// that is 48 + 6 + 2 for the path and 1 + 1 + 8 for the field, 66 in all.
qint64 storedSize(const QString &docPath, const QVariantMap &fields)
{
    qint64 size = 16 + 32;
    for (const QStringView segment : QStringView(docPath).split(QLatin1Char('/')))
        size += segment.toUtf8().size() + 1;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        size += it.key().toUtf8().size() + 1 + storedSize(it.value());
    return size;
}

} // namespace FirestoreValue

namespace FirestorePage {

namespace {

[[noreturn]] void unreadable() { throw AppError(QStringLiteral("The cloud sent an unreadable answer")); }

// Walks JSON text by its brackets and strings alone; what a value holds is left to the parse
// of that value.
class Scanner {
public:
    // Holds pointers into text and no copy, so the byte array must outlive the scanner, unchanged,
    // and from must lie within it. Views given out by value depend on it in the same way.
    explicit Scanner(const QByteArray &text, qsizetype from = 0)
        : m_at(text.constData() + from), m_end(text.constData() + text.size()), m_begin(text.constData())
    {
    }
    qsizetype offset() const { return m_at - m_begin; }

    bool atEnd()
    {
        skipSpace();
        return m_at == m_end;
    }
    const char *at()
    {
        skipSpace();
        return m_at;
    }
    // The next character, which is taken.
    char take()
    {
        if (atEnd())
            unreadable();
        return *m_at++;
    }
    void expect(char c)
    {
        if (take() != c)
            unreadable();
    }
    bool takeIf(char c)
    {
        if (atEnd() || *m_at != c)
            return false;
        ++m_at;
        return true;
    }
    // The text of the value that starts here, which is passed.
    QByteArrayView value()
    {
        const char *start = at();
        if (m_at == m_end)
            unreadable();
        if (*m_at == '"') {
            passString();
        } else if (*m_at == '{' || *m_at == '[') {
            passNested();
        } else {
            while (m_at < m_end && !isSpace(*m_at) && *m_at != ',' && *m_at != ']' && *m_at != '}')
                ++m_at;
        }
        // Nothing was passed, so a comma or closing bracket stands where a value should be. This
        // is what refuses the comma at the end of "[1,]".
        if (m_at == start)
            unreadable();
        return QByteArrayView(start, m_at - start);
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    void skipSpace()
    {
        while (m_at < m_end && isSpace(*m_at))
            ++m_at;
    }
    // Starts on the opening quote and stops after the closing one. A backslash takes the next
    // character with it, so the escaped quote in "a\"b" does not end the string.
    void passString()
    {
        for (++m_at; m_at < m_end; ++m_at) {
            if (*m_at == '\\') {
                if (m_end - m_at < 2)
                    break;
                ++m_at; // the escaped character
            } else if (*m_at == '"') {
                ++m_at;
                return;
            }
        }
        unreadable();
    }
    // Counts both kinds of bracket in one depth and stops after the one that brings it back to 0.
    // Strings are passed whole, so the brace inside {"a":"}"} is not counted.
    void passNested()
    {
        int depth = 0;
        while (m_at < m_end) {
            const char c = *m_at;
            if (c == '"') {
                passString();
                continue;
            }
            ++m_at;
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0)
                    return;
            }
        }
        unreadable();
    }

    const char *m_at;
    const char *m_end;
    const char *m_begin;
};

// A single JSON value's text (a string, a number...) as a variant, through the parser.
QJsonValue parsedValue(QByteArrayView text)
{
    QByteArray wrapped;
    wrapped.reserve(text.size() + 2);
    wrapped.append('[').append(text).append(']');
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped);
    if (!doc.isArray() || doc.array().size() != 1)
        unreadable();
    return doc.array().first();
}

} // namespace

// Goes through the top-level object once, taking the text of each document and the token of the
// next page and passing over other keys. An empty body or {} gives an empty page; broken structure
// or text after the closing brace throws.
Listed read(const QByteArray &body)
{
    Listed page;
    Scanner s(body);
    if (s.atEnd())
        return page;
    s.expect('{');
    if (s.takeIf('}')) {
        if (!s.atEnd())
            unreadable();
        return page;
    }
    for (;;) {
        if (*s.at() != '"')
            unreadable();
        // The key goes through the parser so that escapes in it are resolved before it is
        // compared.
        const QString key = parsedValue(s.value()).toString();
        s.expect(':');
        if (key == QLatin1String("documents")) {
            s.expect('[');
            if (!s.takeIf(']')) {
                for (;;) {
                    page.documents.append(s.value());
                    const char c = s.take();
                    if (c == ']')
                        break;
                    if (c != ',')
                        unreadable();
                }
            }
        } else {
            const QByteArrayView value = s.value();
            if (key == QLatin1String("nextPageToken"))
                page.nextPageToken = parsedValue(value).toString();
        }
        const char c = s.take();
        if (c == '}')
            break;
        if (c != ',')
            unreadable();
    }
    if (!s.atEnd())
        unreadable();
    return page;
}

// Gives the elements of a JSON array one by one. The caller starts with at = 0 and passes the same
// variable back until the result is empty. For "[{},{}]" at becomes 4, then 7, the body's size,
// and the third call ends. The views point into body, which must stay alive and unchanged.
std::optional<QByteArrayView> nextResult(const QByteArray &body, qsizetype &at)
{
    Scanner s(body, at);
    if (at == 0) {
        s.expect('[');
        if (s.takeIf(']')) {
            if (!s.atEnd())
                unreadable();
            at = body.size();
            return std::nullopt;
        }
    } else if (at >= body.size()) {
        return std::nullopt;
    }
    const QByteArrayView value = s.value();
    const char c = s.take();
    if (c == ']') {
        if (!s.atEnd())
            unreadable();
        // Marks the end already with the last element, so the next call returns nothing without
        // scanning.
        at = body.size();
    } else if (c == ',') {
        at = s.offset();
    } else {
        unreadable();
    }
    return value;
}

QJsonObject document(QByteArrayView text)
{
    // fromRawData wraps the bytes without copying them; the array is needed only while fromJson
    // parses, so text must stay valid just for this call.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), text.size()));
    if (!doc.isObject())
        unreadable();
    return doc.object();
}

} // namespace FirestorePage
