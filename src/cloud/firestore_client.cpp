#include "cloud/firestore_client.h"

#include "cloud/cloud_config.h"
#include "cloud/cloud_http.h"
#include "cloud/firebase_auth.h"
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

[[noreturn]] void unreadable(const QString &what)
{
    throw AppError(QStringLiteral("Unreadable cloud value: ") + what);
}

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
    static const QLatin1String marker("/documents/");
    const int at = name.indexOf(marker);
    return at < 0 ? QString() : name.mid(at + marker.size());
}

// A field name as a field path: simple names as they are, others in backquotes.
QString fieldPath(const QString &field)
{
    const auto simple = [&field] {
        for (qsizetype i = 0; i < field.size(); ++i) {
            const char16_t c = field.at(i).unicode();
            const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
            if (!letter && (i == 0 || c < u'0' || c > u'9'))
                return false;
        }
        return !field.isEmpty();
    };
    if (simple())
        return field;
    QString quoted = field;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('`'), QLatin1String("\\`"));
    return QLatin1Char('`') + quoted + QLatin1Char('`');
}
} // namespace

namespace FirestoreValue {

namespace {
constexpr qint64 kMsPerDay = 86400000;
// 0001-01-01T00:00:00Z and 10000-01-01T00:00:00Z, in milliseconds since 1970.
constexpr qint64 kFirstMs = -62135596800000;
constexpr qint64 kPastLastMs = 253402300800000;

void putDigits(char *at, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        at[i] = char('0' + value % 10);
        value /= 10;
    }
}

// The zone offsets of local days, looked up once a day while a batch is written: the zone's
// rules (and the system's zone file) would otherwise be consulted for every time. A day on
// which the offset changes is not kept; its times go through QDateTime.
class LocalDays
{
public:
    LocalDays() : m_outer(s_current) { s_current = this; }
    ~LocalDays() { s_current = m_outer; }
    LocalDays(const LocalDays &) = delete;
    LocalDays &operator=(const LocalDays &) = delete;

    static qint64 msecsOf(const QDateTime &time)
    {
        if (!s_current || time.timeSpec() != Qt::LocalTime)
            return time.toMSecsSinceEpoch();
        const QDate day = time.date();
        const std::optional<int> offset = s_current->offsetOn(day);
        if (!offset)
            return time.toMSecsSinceEpoch();
        constexpr qint64 kJulianDay1970 = 2440588;
        return (day.toJulianDay() - kJulianDay1970) * kMsPerDay + time.time().msecsSinceStartOfDay()
            - qint64(*offset) * 1000;
    }

private:
    std::optional<int> offsetOn(QDate day)
    {
        const auto kept = m_days.constFind(day.toJulianDay());
        if (kept != m_days.constEnd())
            return *kept;
        const QDateTime start(day, QTime(0, 0));
        const QDateTime next(day.addDays(1), QTime(0, 0));
        std::optional<int> offset;
        if (start.isValid() && next.isValid() && start.offsetFromUtc() == next.offsetFromUtc())
            offset = start.offsetFromUtc();
        m_days.insert(day.toJulianDay(), offset);
        return offset;
    }

    static inline thread_local LocalDays *s_current = nullptr;
    LocalDays *m_outer;
    QHash<qint64, std::optional<int>> m_days; // by Julian day
};

// Written by hand from the milliseconds since 1970: formatting through QDateTime's
// patterns cost more than the rest of a bill's document.
void appendTimestamp(QByteArray &out, const QDateTime &time)
{
    const qint64 ms = time.isValid() ? LocalDays::msecsOf(time) : kPastLastMs;
    // Only years 1-9999 have an RFC 3339 form the cloud (and the pull) can read back.
    if (ms < kFirstMs || ms >= kPastLastMs)
        throw AppError(QStringLiteral("The date ") + time.toString(Qt::ISODate)
                       + QStringLiteral(" is outside the years 1-9999 and cannot be stored in the cloud"));
    // Days since 1970 to a civil date (proleptic Gregorian, eras of 400 years from 0000-03-01).
    const qint64 dayNumber = ms / kMsPerDay - (ms % kMsPerDay < 0 ? 1 : 0);
    const int msOfDay = int(ms - dayNumber * kMsPerDay);
    const qint64 z = dayNumber + 719468;
    const qint64 era = z / 146097; // z > 0 from year 1 on
    const int dayOfEra = int(z - era * 146097);
    const int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int mp = (5 * dayOfYear + 2) / 153;
    const int day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int month = mp < 10 ? mp + 3 : mp - 9;
    const int year = int(yearOfEra + era * 400) + (month <= 2 ? 1 : 0);
    // Firestore keeps microseconds; a QDateTime has milliseconds.
    char text[] = "\"0000-00-00T00:00:00.000000Z\"";
    putDigits(text + 1, year, 4);
    putDigits(text + 6, month, 2);
    putDigits(text + 9, day, 2);
    putDigits(text + 12, msOfDay / 3600000, 2);
    putDigits(text + 15, msOfDay / 60000 % 60, 2);
    putDigits(text + 18, msOfDay / 1000 % 60, 2);
    putDigits(text + 21, msOfDay % 1000, 3);
    out.append(text, sizeof text - 1);
}
} // namespace

QString timestampText(const QDateTime &time)
{
    QByteArray quoted;
    appendTimestamp(quoted, time);
    return QString::fromLatin1(quoted.mid(1, quoted.size() - 2));
}

QDateTime parseTimestamp(const QString &text)
{
    // yyyy-MM-dd[Tt ]HH:mm:ss[.f, 1 to 9 digits](Z|z|+HH:mm|-HH:mm), read by hand: a pull
    // reads a few for every bill.
    const QStringView t(text);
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
            if (digits < 3)
                ms = ms * 10 + digit;
            ++digits;
        }
        if (digits < 1 || digits > 9)
            return {};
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
        offset = (hours * 60 + minutes) * 60 * (is(at, u'+') ? -1 : 1);
        at += 6;
    } else {
        return {};
    }
    if (at != t.size())
        return {};
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, ms);
    if (!date.isValid() || !time.isValid())
        return {};
    const QDateTime utc(date, time, Qt::UTC);
    return offset == 0 ? utc : utc.addSecs(offset);
}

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
        if (!v.isString() || !bytes)
            unreadable(QStringLiteral("bytesValue is not base64"));
        return *bytes;
    }
    if (type == QLatin1String("geoPointValue"))
        return decodeGeoPoint(v);
    if (type == QLatin1String("arrayValue")) {
        // An empty array comes as {"arrayValue": {}}.
        const QJsonValue values = v.toObject().value(QLatin1String("values"));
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
    const QByteArray utf8 = text.toUtf8();
    qsizetype plain = 0; // start of the run not yet copied
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8.at(i));
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(utf8.constData() + plain, i - plain);
        plain = i + 1;
        appendEscaped(out, c);
    }
    out.append(utf8.constData() + plain, utf8.size() - plain);
    out += '"';
}

void appendFields(QByteArray &out, const QVariantMap &fields, const QStringList &skipped = {});

void appendTyped(QByteArray &out, const char *type)
{
    out += "{\"";
    out += type;
    out += "\":";
}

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
        out += '"' + QByteArray::number(value.toLongLong()) + "\"}";
        return;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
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
        appendValue(out, value.toJsonValue().toVariant());
        return;
    default:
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
} // namespace

QByteArray encodeFieldsText(const QVariantMap &fields)
{
    QByteArray out;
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

namespace {
// A document's name and times, its fields left unread.
FirestoreDocument documentHead(const QJsonObject &document)
{
    FirestoreDocument doc;
    doc.path = relativePath(document.value(QLatin1String("name")).toString());
    if (doc.path.isEmpty())
        unreadable(QStringLiteral("a document without a name"));
    doc.id = doc.path.section(QLatin1Char('/'), -1);
    doc.createTime = parseTimestamp(document.value(QLatin1String("createTime")).toString());
    doc.updateTimeText = document.value(QLatin1String("updateTime")).toString();
    doc.updateTime = parseTimestamp(doc.updateTimeText);
    return doc;
}
} // namespace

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

namespace FirestoreClient {

namespace {
QUrl serviceUrl(const QString &pathAfterRoot)
{
    QUrl url = CloudConfig::current().firestoreBase;
    url.setPath(url.path() + QStringLiteral("/v1/") + databaseRoot() + pathAfterRoot, QUrl::TolerantMode);
    return url;
}

// Throws for a path with an empty, "." or ".." segment: it would change the path.
void checkPath(const QString &path)
{
    for (const QStringView s : QStringView(path).tokenize(u'/')) {
        if (s.isEmpty() || s == u"." || s == u"..")
            throw AppError(QStringLiteral("Invalid cloud document path \"") + path + QLatin1Char('"'));
    }
}

// Path segments as they travel in a URL; a segment that would change the path is refused.
QString encodedPath(const QString &path)
{
    checkPath(path);
    QStringList segments;
    for (const QString &s : path.split(QLatin1Char('/')))
        segments << QString::fromLatin1(QUrl::toPercentEncoding(s));
    return segments.join(QLatin1Char('/'));
}

QCoro::Task<CloudResponse> sendAuthorised(CloudRequest request)
{
    co_return co_await FirebaseAuth::instance().sendAuthorised(std::move(request));
}

QJsonObject fieldRef(const QString &field)
{
    return QJsonObject{{QStringLiteral("fieldPath"), fieldPath(field)}};
}

QJsonObject filterJson(const FirestoreQuery::Filter &f)
{
    // Comparisons with null or NaN are unary filters on the wire.
    const bool isNull = !f.value.isValid() || f.value.isNull();
    const bool isNan = (f.value.typeId() == QMetaType::Double || f.value.typeId() == QMetaType::Float)
        && std::isnan(f.value.toDouble());
    if ((isNull || isNan) && (f.op == QLatin1String("EQUAL") || f.op == QLatin1String("NOT_EQUAL"))) {
        const QString op = QString::fromLatin1(f.op == QLatin1String("EQUAL") ? "IS_" : "IS_NOT_")
            + QString::fromLatin1(isNull ? "NULL" : "NAN");
        return QJsonObject{{QStringLiteral("unaryFilter"),
                            QJsonObject{{QStringLiteral("op"), op}, {QStringLiteral("field"), fieldRef(f.field)}}}};
    }
    return QJsonObject{{QStringLiteral("fieldFilter"),
                        QJsonObject{{QStringLiteral("field"), fieldRef(f.field)},
                                    {QStringLiteral("op"), f.op},
                                    {QStringLiteral("value"), FirestoreValue::encode(f.value)}}}};
}

QJsonObject structuredQuery(const FirestoreQuery &query)
{
    QJsonObject q{{QStringLiteral("from"), QJsonArray{QJsonObject{{QStringLiteral("collectionId"), query.collectionId}}}}};
    if (!query.select.isEmpty()) {
        QJsonArray fields;
        for (const QString &f : query.select)
            fields.append(fieldRef(f));
        q.insert(QStringLiteral("select"), QJsonObject{{QStringLiteral("fields"), fields}});
    }
    if (query.where.size() == 1) {
        q.insert(QStringLiteral("where"), filterJson(query.where.first()));
    } else if (query.where.size() > 1) {
        QJsonArray filters;
        for (const auto &f : query.where)
            filters.append(filterJson(f));
        q.insert(QStringLiteral("where"), QJsonObject{{QStringLiteral("compositeFilter"),
                                                       QJsonObject{{QStringLiteral("op"), QStringLiteral("AND")},
                                                                   {QStringLiteral("filters"), filters}}}});
    }
    if (!query.orderBy.isEmpty()) {
        QJsonArray orders;
        for (const auto &o : query.orderBy)
            orders.append(QJsonObject{{QStringLiteral("field"), fieldRef(o.first)},
                                      {QStringLiteral("direction"),
                                       o.second ? QStringLiteral("DESCENDING") : QStringLiteral("ASCENDING")}});
        q.insert(QStringLiteral("orderBy"), orders);
    }
    if (query.limit > 0)
        q.insert(QStringLiteral("limit"), query.limit);
    return q;
}
} // namespace

QString databaseRoot()
{
    return QStringLiteral("projects/") + CloudConfig::current().projectId + QStringLiteral("/databases/(default)/documents");
}

QUrl documentUrl(const QString &path)
{
    return serviceUrl(QLatin1Char('/') + encodedPath(path));
}

namespace {
// The fields a write transforms, in the order mergeWrite sends their transforms.
QStringList transformedFields(const FirestoreTransforms &transforms)
{
    return transforms.serverTimestamps + transforms.arrayUnions.keys() + transforms.increments.keys();
}

// Adds the write that merges the fields into the document to the JSON text: a field the
// server fills in is left out of the written fields and the mask. Written out directly: a
// batch of bills would otherwise go through a JSON object of every value. When asked, also
// gives the written fields' own text.
void appendMergeWrite(QByteArray &out, const QString &root, const QString &docPath, const QVariantMap &fields,
                      const FirestoreTransforms &transforms, const QString &baseUpdateTime = {},
                      QByteArray *writtenFields = nullptr, const QMap<QString, QVariantMap> &mapEntries = {})
{
    checkPath(docPath); // refuses a malformed path before anything is sent
    const QStringList transformed = transformedFields(transforms);

    out += "{\"update\":{\"name\":";
    FirestoreValue::appendText(out, root + docPath);
    out += ",\"fields\":";
    const qsizetype fieldsAt = out.size();
    FirestoreValue::appendFields(out, fields, transformed);
    if (!mapEntries.isEmpty()) {
        out.chop(1);
        for (auto it = mapEntries.begin(); it != mapEntries.end(); ++it) {
            if (out.back() != '{')
                out += ',';
            FirestoreValue::appendText(out, it.key());
            out += ":{\"mapValue\":{\"fields\":";
            FirestoreValue::appendFields(out, it.value());
            out += "}}";
        }
        out += '}';
    }
    if (writtenFields)
        *writtenFields = out.mid(fieldsAt);
    out += "},\"updateMask\":{\"fieldPaths\":[";
    bool first = true;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (transformed.contains(it.key()))
            continue;
        if (!first)
            out += ',';
        first = false;
        FirestoreValue::appendText(out, fieldPath(it.key()));
    }
    // Only the entries named: another device's entries of the same map stay.
    for (auto it = mapEntries.begin(); it != mapEntries.end(); ++it) {
        for (auto e = it.value().begin(); e != it.value().end(); ++e) {
            if (!first)
                out += ',';
            first = false;
            FirestoreValue::appendText(out, fieldPath(it.key()) + QLatin1Char('.') + fieldPath(e.key()));
        }
    }
    out += "]}";
    if (!transformed.isEmpty()) {
        out += ",\"updateTransforms\":[";
        auto open = [&out](const QString &field) {
            if (out.back() != '[')
                out += ',';
            out += "{\"fieldPath\":";
            FirestoreValue::appendText(out, fieldPath(field));
        };
        for (const QString &f : transforms.serverTimestamps) {
            open(f);
            out += ",\"setToServerValue\":\"REQUEST_TIME\"}";
        }
        for (auto it = transforms.arrayUnions.begin(); it != transforms.arrayUnions.end(); ++it) {
            open(it.key());
            out += ",\"appendMissingElements\":{\"values\":[";
            for (qsizetype i = 0; i < it.value().size(); ++i) {
                if (i > 0)
                    out += ',';
                FirestoreValue::appendValue(out, it.value().at(i));
            }
            out += "]}}";
        }
        for (auto it = transforms.increments.begin(); it != transforms.increments.end(); ++it) {
            open(it.key());
            out += ",\"increment\":";
            FirestoreValue::appendValue(out, it.value());
            out += '}';
        }
        out += ']';
    }
    if (!baseUpdateTime.isEmpty()) {
        out += ",\"currentDocument\":{\"updateTime\":";
        FirestoreValue::appendText(out, baseUpdateTime);
        out += '}';
    }
    out += '}';
}

// A POST of {"writes": [...]} to the method, the writes written straight into its body.
struct WritesRequest {
    CloudRequest request;
    QString root = databaseRoot() + QLatin1Char('/');

    WritesRequest(const QString &method, qsizetype writes)
    {
        request.method = "POST";
        request.url = serviceUrl(method);
        request.contentType = "application/json";
        // Room for a bill's write each: the body grows without being copied again.
        request.body.reserve(4096 * writes + 64);
        request.body += "{\"writes\":[";
    }
    QByteArray &nextWrite()
    {
        if (request.body.back() != '[')
            request.body += ',';
        return request.body;
    }
    CloudRequest done()
    {
        request.body += "]}";
        return std::move(request);
    }
};

// gRPC status codes of a failed write's precondition: the document moved on, or is gone.
constexpr int kNotFound = 5;
constexpr int kFailedPrecondition = 9;
} // namespace

QCoro::Task<> mergeDocument(const QString &docPath, const QVariantMap &fields, const FirestoreTransforms &transforms)
{
    WritesRequest writes(QStringLiteral(":commit"), 1);
    appendMergeWrite(writes.nextWrite(), writes.root, docPath, fields, transforms);
    CloudHttp::jsonObjectOf(co_await sendAuthorised(writes.done()));
}

QCoro::Task<QStringList> batchWrite(const QList<FirestoreWrite> &writes)
{
    const QList<FirestoreWriteResult> results = co_await batchWriteResults(writes);
    QStringList errors;
    for (const FirestoreWriteResult &r : results)
        errors.append(r.error);
    co_return errors;
}

namespace {
// One request of a batch: its body and the writes it carries (their indexes).
struct BatchPart {
    CloudRequest request;
    QList<qsizetype> writes;
};
} // namespace

QCoro::Task<QList<FirestoreWriteResult>> batchWriteResults(const QList<FirestoreWrite> &writes)
{
    if (writes.size() > kMaxBatchWrites)
        throw AppError(QStringLiteral("A batch holds at most %1 writes").arg(kMaxBatchWrites));
    QList<FirestoreWriteResult> results(writes.size());
    if (writes.isEmpty())
        co_return results;
    QList<QByteArray> fieldsTexts(writes.size());
    // The writes go in order in requests under the service's size limit; a document the
    // service cannot hold is not sent.
    QList<BatchPart> parts;
    {
        // Ends before the wait: another batch may be written meanwhile.
        const FirestoreValue::LocalDays days;
        std::optional<WritesRequest> request;
        QList<qsizetype> carried;
        const auto append = [&](qsizetype i) {
            const FirestoreWrite &w = writes.at(i);
            appendMergeWrite(request->nextWrite(), request->root, w.docPath, w.fields, w.transforms, w.baseUpdateTime,
                             &fieldsTexts[i], w.mapEntries);
        };
        for (qsizetype i = 0; i < writes.size(); ++i) {
            if (!request)
                request.emplace(QStringLiteral(":batchWrite"), writes.size() - i);
            const qsizetype before = request->request.body.size();
            append(i);
            // The written text is longer than the size the service counts, so only a long one
            // is measured.
            if (fieldsTexts[i].size() + writes.at(i).docPath.size() + 64 > kMaxDocumentBytes) {
                const qint64 size = FirestoreValue::storedSize(writes.at(i).docPath, writes.at(i).fields);
                if (size > kMaxDocumentBytes) {
                    request->request.body.truncate(before);
                    fieldsTexts[i].clear();
                    results[i].error = QStringLiteral("The document is too large for the cloud (%1 bytes, at most %2)")
                                           .arg(size)
                                           .arg(kMaxDocumentBytes);
                    results[i].tooLarge = true;
                    continue;
                }
            }
            if (request->request.body.size() > kMaxBatchBytes && !carried.isEmpty()) {
                request->request.body.truncate(before);
                parts.append({request->done(), carried});
                carried.clear();
                request.emplace(QStringLiteral(":batchWrite"), writes.size() - i);
                append(i);
            }
            carried.append(i);
        }
        if (!carried.isEmpty())
            parts.append({request->done(), carried});
    }
    for (BatchPart &part : parts) {
        const QJsonObject answer = CloudHttp::jsonObjectOf(co_await sendAuthorised(std::move(part.request)));
        // One status and one result per write, in order; an empty status (code 0) is a success.
        const QJsonArray statuses = answer.value(QLatin1String("status")).toArray();
        const QJsonArray writeResults = answer.value(QLatin1String("writeResults")).toArray();
        for (qsizetype k = 0; k < part.writes.size(); ++k) {
            const qsizetype i = part.writes.at(k);
            FirestoreWriteResult &r = results[i];
            if (k >= statuses.size()) {
                r.error = QStringLiteral("The cloud did not report on this write");
                continue;
            }
            const QJsonObject status = statuses.at(k).toObject();
            const int code = status.value(QLatin1String("code")).toInt();
            if (code != 0) {
                const QString message = status.value(QLatin1String("message")).toString();
                r.error = message.isEmpty() ? QStringLiteral("Error code %1").arg(code) : message;
                r.conflict = !writes.at(i).baseUpdateTime.isEmpty() && (code == kFailedPrecondition || code == kNotFound);
                continue;
            }
            const QJsonObject written = writeResults.at(k).toObject();
            r.updateTime = written.value(QLatin1String("updateTime")).toString();
            const QStringList fields = transformedFields(writes.at(i).transforms);
            const QJsonArray values = written.value(QLatin1String("transformResults")).toArray();
            // The written fields' text, the transformed values added at its end.
            r.fieldsText = std::move(fieldsTexts[i]);
            for (qsizetype f = 0; f < fields.size() && f < values.size(); ++f) {
                try {
                    const QVariant value = FirestoreValue::decode(values.at(f).toObject());
                    r.transformed.insert(fields.at(f), value);
                    QByteArray field;
                    FirestoreValue::appendText(field, fields.at(f));
                    field += ':';
                    FirestoreValue::appendValue(field, value);
                    r.fieldsText.chop(1);
                    if (r.fieldsText.size() > 1)
                        r.fieldsText += ',';
                    r.fieldsText += field + '}';
                } catch (const AppError &) {
                    // An unreadable result leaves the field unknown; the next pull brings it.
                }
            }
        }
    }
    co_return results;
}

QCoro::Task<std::optional<QVariantMap>> getDocument(const QString &docPath)
{
    const auto doc = co_await fetchDocument(docPath);
    if (!doc)
        co_return std::nullopt;
    if (!doc->error.isEmpty())
        throw AppError(doc->error);
    co_return doc->fields;
}

QCoro::Task<std::optional<FirestoreDocument>> fetchDocument(const QString &docPath)
{
    CloudRequest request;
    request.url = documentUrl(docPath);
    const CloudResponse response = co_await sendAuthorised(std::move(request));
    if (response.status == 404)
        co_return std::nullopt;
    if (!response.ok())
        throw AppError(CloudHttp::errorText(response));
    const QJsonDocument json = QJsonDocument::fromJson(response.body);
    if (!json.isObject())
        throw AppError(QStringLiteral("The cloud sent an unreadable answer"));
    co_return FirestoreValue::decodeDocument(json.object(), true);
}

QCoro::Task<QList<FirestoreDocument>> listDocuments(const QString &collectionPath, int pageSize, KnownDocuments known)
{
    const QUrl base = documentUrl(collectionPath);
    QList<FirestoreDocument> documents;
    QString pageToken;
    QSet<QString> seenTokens;
    do {
        QUrl url = base;
        // Page tokens are base64: '+' and '/' must travel encoded.
        QString query = QStringLiteral("pageSize=") + QString::number(qMax(1, pageSize));
        if (!pageToken.isEmpty())
            query += QStringLiteral("&pageToken=") + QString::fromLatin1(QUrl::toPercentEncoding(pageToken));
        url.setQuery(query, QUrl::TolerantMode);
        CloudRequest request;
        request.url = url;
        const QJsonObject page = CloudHttp::jsonObjectOf(co_await sendAuthorised(std::move(request)));
        const QJsonArray listed = page.value(QLatin1String("documents")).toArray();
        QSet<QString> held;
        if (known) {
            QHash<QString, QString> times;
            for (const QJsonValue &d : listed) {
                const QJsonObject document = d.toObject();
                times.insert(document.value(QLatin1String("name")).toString().section(QLatin1Char('/'), -1),
                             document.value(QLatin1String("updateTime")).toString());
            }
            held = known(times);
        }
        for (const QJsonValue &d : listed) {
            const QJsonObject document = d.toObject();
            if (held.contains(document.value(QLatin1String("name")).toString().section(QLatin1Char('/'), -1))) {
                FirestoreDocument doc = FirestoreValue::documentHead(document);
                doc.known = true;
                documents.append(std::move(doc));
            } else {
                documents.append(FirestoreValue::decodeDocument(document, true));
            }
        }
        pageToken = page.value(QLatin1String("nextPageToken")).toString();
        // A server repeating itself would keep this loop going for ever.
        if (!pageToken.isEmpty() && seenTokens.contains(pageToken))
            throw AppError(QStringLiteral("The cloud repeated a page of the list"));
        seenTokens.insert(pageToken);
    } while (!pageToken.isEmpty());
    co_return documents;
}

QCoro::Task<DocumentCount> countDocuments(const QString &parentPath, const QString &collectionId)
{
    const QString parent = parentPath.isEmpty() ? QString() : QLatin1Char('/') + encodedPath(parentPath);
    const QJsonObject from{{QStringLiteral("collectionId"), collectionId}};
    const QJsonObject aggregation{
        {QStringLiteral("structuredQuery"), QJsonObject{{QStringLiteral("from"), QJsonArray{from}}}},
        {QStringLiteral("aggregations"),
         QJsonArray{QJsonObject{{QStringLiteral("alias"), QStringLiteral("documents")},
                                {QStringLiteral("count"), QJsonObject()}}}}};
    CloudRequest request =
        CloudRequest::json(QByteArrayLiteral("POST"), serviceUrl(parent + QStringLiteral(":runAggregationQuery")),
                           QJsonObject{{QStringLiteral("structuredAggregationQuery"), aggregation}});
    const CloudResponse response = co_await sendAuthorised(std::move(request));
    if (!response.ok())
        throw AppError(CloudHttp::errorText(response));
    const QJsonDocument json = QJsonDocument::fromJson(response.body);
    const QJsonObject result = json.isArray() ? json.array().first().toObject() : QJsonObject();
    const QJsonValue count = result.value(QLatin1String("result"))
                                 .toObject()
                                 .value(QLatin1String("aggregateFields"))
                                 .toObject()
                                 .value(QLatin1String("documents"))
                                 .toObject()
                                 .value(QLatin1String("integerValue"));
    bool ok = false;
    DocumentCount counted{count.toString().toLongLong(&ok), result.value(QLatin1String("readTime")).toString()};
    if (!ok || counted.count < 0 || !FirestoreValue::parseTimestamp(counted.readTime).isValid())
        throw AppError(QStringLiteral("The cloud sent an unreadable count"));
    co_return counted;
}

QCoro::Task<QList<FirestoreDocument>> runQuery(const FirestoreQuery &query)
{
    const QString parent = query.parentPath.isEmpty() ? QString() : QLatin1Char('/') + encodedPath(query.parentPath);
    CloudRequest request = CloudRequest::json(QByteArrayLiteral("POST"), serviceUrl(parent + QStringLiteral(":runQuery")),
                                              QJsonObject{{QStringLiteral("structuredQuery"), structuredQuery(query)}});
    const CloudResponse response = co_await sendAuthorised(std::move(request));
    if (!response.ok())
        throw AppError(CloudHttp::errorText(response));
    // The answer is a list of results, each with a document or only a read time.
    const QJsonDocument json = QJsonDocument::fromJson(response.body);
    if (!json.isArray())
        throw AppError(QStringLiteral("The cloud sent an unreadable answer"));
    QList<FirestoreDocument> documents;
    for (const QJsonValue &result : json.array()) {
        const QJsonValue doc = result.toObject().value(QLatin1String("document"));
        if (doc.isObject())
            documents.append(FirestoreValue::decodeDocument(doc.toObject(), true));
    }
    co_return documents;
}

QCoro::Task<> deleteDocument(const QString &docPath)
{
    CloudRequest request;
    request.method = "DELETE";
    request.url = documentUrl(docPath);
    const CloudResponse response = co_await sendAuthorised(std::move(request));
    if (!response.ok() && response.status != 404)
        throw AppError(CloudHttp::errorText(response));
}

} // namespace FirestoreClient
