#include "devcloud_firestore.h"

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {
const QRegularExpression &documentsRoute()
{
    // To the very end of the path: a trailing line break is part of a document id.
    static const QRegularExpression re(QStringLiteral("^/v1/projects/([^/]+)/databases/\\(default\\)/documents(.*)\\z"),
                                       QRegularExpression::DotMatchesEverythingOption);
    return re;
}

DevResponse denied()
{
    return DevResponse::error(403, QStringLiteral("Missing or insufficient permissions."),
                              QStringLiteral("PERMISSION_DENIED"));
}

DevResponse invalid(const QString &message)
{
    return DevResponse::error(400, message, QStringLiteral("INVALID_ARGUMENT"));
}

DevResponse reservedId(const QString &path)
{
    return invalid(QStringLiteral("Resource id in \"%1\" is invalid because \".\" and \"..\" are reserved.").arg(path));
}

QJsonValue member(const QJsonObject &o, const char *name)
{
    return o.value(QLatin1String(name));
}

// "a.`b.c`.d" -> a, b.c, d
QStringList fieldSegments(const QString &path)
{
    QStringList segments;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (quoted && c == QLatin1Char('\\') && i + 1 < path.size()) {
            current += path.at(++i);
        } else if (c == QLatin1Char('`')) {
            quoted = !quoted;
        } else if (c == QLatin1Char('.') && !quoted) {
            segments << current;
            current.clear();
        } else {
            current += c;
        }
    }
    segments << current;
    return segments;
}

std::optional<QJsonObject> fieldValue(const QJsonObject &fields, const QString &path)
{
    QJsonObject level = fields;
    const QStringList segments = fieldSegments(path);
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QJsonValue v = level.value(segments.at(i));
        if (!v.isObject())
            return std::nullopt;
        if (i + 1 == segments.size())
            return v.toObject();
        level = member(member(v.toObject(), "mapValue").toObject(), "fields").toObject();
    }
    return std::nullopt;
}

// Sets (or, without a value, removes) the field at a path, making maps on the way.
void putField(QJsonObject &fields, const QStringList &segments, const std::optional<QJsonObject> &value)
{
    const QString head = segments.first();
    if (segments.size() == 1) {
        if (value)
            fields.insert(head, *value);
        else
            fields.remove(head);
        return;
    }
    QJsonObject inner = member(member(fields.value(head).toObject(), "mapValue").toObject(), "fields").toObject();
    if (!value && !fields.contains(head))
        return;
    putField(inner, segments.mid(1), value);
    fields.insert(head, QJsonObject{{QStringLiteral("mapValue"), QJsonObject{{QStringLiteral("fields"), inner}}}});
}

qint64 timestampMicros(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^(.{19})(?:\\.(\\d{1,9}))?(Z|[+-]\\d{2}:\\d{2})$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return 0;
    QDateTime t = QDateTime::fromString(m.captured(1) + m.captured(3), Qt::ISODate);
    return t.toSecsSinceEpoch() * 1000000 + (m.captured(2) + QStringLiteral("000000")).left(6).toLongLong();
}

// Firestore's order of value kinds.
int kindRank(const QJsonObject &v)
{
    static const char *kinds[] = {"nullValue",  "booleanValue", "integerValue",   "doubleValue", "timestampValue",
                                  "stringValue", "bytesValue",  "referenceValue", "geoPointValue", "arrayValue",
                                  "mapValue"};
    static const int ranks[] = {0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9};
    for (int i = 0; i < 11; ++i) {
        if (v.contains(QLatin1String(kinds[i])))
            return ranks[i];
    }
    return 10;
}

double number(const QJsonObject &v)
{
    if (v.contains(QLatin1String("integerValue")))
        return member(v, "integerValue").toVariant().toDouble();
    const QJsonValue d = member(v, "doubleValue");
    if (d.isString())
        return d.toString() == QLatin1String("NaN") ? std::nan("") : d.toString().startsWith(QLatin1Char('-'))
            ? -INFINITY : INFINITY;
    return d.toDouble();
}

int compareValues(const QJsonObject &a, const QJsonObject &b);

int compareLists(const QJsonArray &a, const QJsonArray &b)
{
    for (qsizetype i = 0; i < a.size() && i < b.size(); ++i) {
        if (const int c = compareValues(a.at(i).toObject(), b.at(i).toObject()))
            return c;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int compareValues(const QJsonObject &a, const QJsonObject &b)
{
    const int ra = kindRank(a), rb = kindRank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    auto cmp = [](const auto &x, const auto &y) { return x < y ? -1 : y < x ? 1 : 0; };
    switch (ra) {
    case 1:
        return cmp(member(a, "booleanValue").toBool(), member(b, "booleanValue").toBool());
    case 2: {
        const double x = number(a), y = number(b);
        if (std::isnan(x) || std::isnan(y))
            return cmp(!std::isnan(x), !std::isnan(y)); // NaN sorts first
        if (a.contains(QLatin1String("integerValue")) && b.contains(QLatin1String("integerValue")))
            return cmp(member(a, "integerValue").toVariant().toLongLong(), member(b, "integerValue").toVariant().toLongLong());
        return cmp(x, y);
    }
    case 3:
        return cmp(timestampMicros(member(a, "timestampValue").toString()), timestampMicros(member(b, "timestampValue").toString()));
    case 4:
        return cmp(member(a, "stringValue").toString().toUtf8(), member(b, "stringValue").toString().toUtf8());
    case 5:
        return cmp(QByteArray::fromBase64(member(a, "bytesValue").toString().toLatin1()),
                   QByteArray::fromBase64(member(b, "bytesValue").toString().toLatin1()));
    case 6:
        return cmp(member(a, "referenceValue").toString(), member(b, "referenceValue").toString());
    case 8:
        return compareLists(member(member(a, "arrayValue").toObject(), "values").toArray(),
                            member(member(b, "arrayValue").toObject(), "values").toArray());
    default: {
        const QByteArray x = QJsonDocument(a).toJson(QJsonDocument::Compact);
        const QByteArray y = QJsonDocument(b).toJson(QJsonDocument::Compact);
        return cmp(x, y);
    }
    }
}

bool sameValue(const QJsonObject &a, const QJsonObject &b)
{
    return compareValues(a, b) == 0 && !(kindRank(a) == 2 && std::isnan(number(a)));
}

QJsonArray arrayOf(const QJsonObject &v)
{
    return member(member(v, "arrayValue").toObject(), "values").toArray();
}

bool arrayHas(const QJsonArray &values, const QJsonObject &v)
{
    return std::any_of(values.begin(), values.end(), [&](const QJsonValue &x) { return sameValue(x.toObject(), v); });
}

bool matchesFieldFilter(const QJsonObject &fields, const QJsonObject &f)
{
    const auto value = fieldValue(fields, member(member(f, "field").toObject(), "fieldPath").toString());
    if (!value)
        return false; // a missing field matches no filter
    const QString op = member(f, "op").toString();
    const QJsonObject operand = member(f, "value").toObject();
    const bool comparable = kindRank(*value) == kindRank(operand);
    const int c = compareValues(*value, operand);
    if (op == QLatin1String("EQUAL"))
        return sameValue(*value, operand);
    if (op == QLatin1String("NOT_EQUAL"))
        return !sameValue(*value, operand) && kindRank(*value) != 0;
    if (op == QLatin1String("LESS_THAN"))
        return comparable && c < 0;
    if (op == QLatin1String("LESS_THAN_OR_EQUAL"))
        return comparable && c <= 0;
    if (op == QLatin1String("GREATER_THAN"))
        return comparable && c > 0;
    if (op == QLatin1String("GREATER_THAN_OR_EQUAL"))
        return comparable && c >= 0;
    if (op == QLatin1String("IN"))
        return arrayHas(arrayOf(operand), *value);
    if (op == QLatin1String("NOT_IN"))
        return kindRank(*value) != 0 && !arrayHas(arrayOf(operand), *value);
    if (op == QLatin1String("ARRAY_CONTAINS"))
        return arrayHas(arrayOf(*value), operand);
    if (op == QLatin1String("ARRAY_CONTAINS_ANY")) {
        const QJsonArray wanted = arrayOf(operand);
        return std::any_of(wanted.begin(), wanted.end(),
                           [&](const QJsonValue &w) { return arrayHas(arrayOf(*value), w.toObject()); });
    }
    return false;
}

bool matches(const QJsonObject &fields, const QJsonObject &filter)
{
    if (filter.isEmpty())
        return true;
    if (filter.contains(QLatin1String("fieldFilter")))
        return matchesFieldFilter(fields, member(filter, "fieldFilter").toObject());
    if (filter.contains(QLatin1String("unaryFilter"))) {
        const QJsonObject u = member(filter, "unaryFilter").toObject();
        const auto value = fieldValue(fields, member(member(u, "field").toObject(), "fieldPath").toString());
        if (!value)
            return false;
        const QString op = member(u, "op").toString();
        const bool isNull = kindRank(*value) == 0;
        const bool isNan = kindRank(*value) == 2 && std::isnan(number(*value));
        if (op == QLatin1String("IS_NULL"))
            return isNull;
        if (op == QLatin1String("IS_NOT_NULL"))
            return !isNull;
        if (op == QLatin1String("IS_NAN"))
            return isNan;
        return op == QLatin1String("IS_NOT_NAN") && !isNan && !isNull;
    }
    const QJsonObject composite = member(filter, "compositeFilter").toObject();
    const QJsonArray filters = member(composite, "filters").toArray();
    auto one = [&](const QJsonValue &f) { return matches(fields, f.toObject()); };
    if (member(composite, "op").toString() == QLatin1String("OR"))
        return std::any_of(filters.begin(), filters.end(), one);
    return std::all_of(filters.begin(), filters.end(), one);
}

QJsonObject timestamp(const QString &at)
{
    return QJsonObject{{QStringLiteral("timestampValue"), at}};
}

QJsonObject nullValue()
{
    return QJsonObject{{QStringLiteral("nullValue"), QJsonValue::Null}};
}

DevResponse invalidJson()
{
    return invalid(QStringLiteral("Invalid JSON payload received. Unexpected token."));
}

// The body as a JSON object; nothing when it is not one.
std::optional<QJsonObject> bodyObject(const DevRequest &r)
{
    if (r.body.trimmed().isEmpty())
        return QJsonObject{};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// Names of a request object that devcloud does not know or does not implement.
std::optional<DevResponse> unknownMembers(const QJsonObject &o, const QStringList &known, const QString &where)
{
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!known.contains(it.key()))
            return invalid(QStringLiteral("Invalid JSON payload received. Unknown name \"%1\" at '%2': Cannot find field.")
                               .arg(it.key(), where));
    }
    return std::nullopt;
}

// ---- Values as the service stores them ----------------------------------------------------

// "2024-01-02T08:34:05.5+05:30" -> microseconds since the epoch (UTC); nothing when unreadable
// or outside the years 1-9999.
std::optional<qint64> parseTimestampMicros(const QString &text)
{
    static const QRegularExpression re(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{1,9}))?(?:(Z)|([+-])(\\d{2}):(\\d{2}))$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid() || date.year() < 1)
        return std::nullopt;
    qint64 seconds = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
    if (m.captured(8).isEmpty()) {
        const qint64 offset = (m.captured(10).toInt() * 60 + m.captured(11).toInt()) * 60;
        seconds += m.captured(9) == QLatin1String("+") ? -offset : offset;
    }
    const qint64 micros = seconds * 1000000 + (m.captured(7) + QStringLiteral("000000")).left(6).toLongLong();
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    if (utc.date().year() < 1 || utc.date().year() > 9999)
        return std::nullopt;
    return micros;
}

// A stored document's "updatedAt" time in microseconds, when it holds a time.
std::optional<qint64> updatedAtOf(const QJsonObject &fields)
{
    const QJsonValue at = member(member(fields, "updatedAt").toObject(), "timestampValue");
    return at.isString() ? parseTimestampMicros(at.toString()) : std::nullopt;
}

// The lowest "updatedAt" a query's filter lets through (microseconds), when the filter (or one
// member of its AND) is a lower bound on that time: the index narrows the documents to read.
std::optional<qint64> updatedAtFloor(const QJsonObject &where)
{
    const QJsonObject field = member(where, "fieldFilter").toObject();
    if (!field.isEmpty()) {
        const QString op = member(field, "op").toString();
        if (member(member(field, "field").toObject(), "fieldPath").toString() != QLatin1String("updatedAt")
            || (op != QLatin1String("GREATER_THAN") && op != QLatin1String("GREATER_THAN_OR_EQUAL")))
            return std::nullopt;
        const QJsonValue at = member(member(field, "value").toObject(), "timestampValue");
        return at.isString() ? parseTimestampMicros(at.toString()) : std::nullopt;
    }
    const QJsonObject composite = member(where, "compositeFilter").toObject();
    if (member(composite, "op").toString() != QLatin1String("AND"))
        return std::nullopt;
    for (const QJsonValue &f : member(composite, "filters").toArray())
        if (const auto floor = updatedAtFloor(f.toObject()))
            return floor;
    return std::nullopt;
}

// UTC with 0, 3 or 6 fractional digits, as the service writes times it keeps to the microsecond.
QString timestampOfMicros(qint64 micros)
{
    const qint64 seconds = micros >= 0 ? micros / 1000000 : -((-micros + 999999) / 1000000);
    const qint64 fraction = micros - seconds * 1000000;
    QString text = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (fraction % 1000 != 0)
        text += QStringLiteral(".%1").arg(fraction, 6, 10, QLatin1Char('0'));
    else if (fraction != 0)
        text += QStringLiteral(".%1").arg(fraction / 1000, 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

std::optional<qint64> parseInt64(const QJsonValue &v)
{
    if (v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (std::trunc(d) == d && std::abs(d) < 9007199254740992.0)
            return qint64(d);
    }
    return std::nullopt;
}

// Where a value sits in the request ("writes[0].update.fields.items.values[2]"), spelled out
// only for an error.
struct ValuePlace {
    const ValuePlace *parent = nullptr;
    QString name;         // the outermost place, or a field's name
    qsizetype index = -1; // an array element's index
    QString text() const
    {
        if (!parent)
            return name;
        return parent->text() + (index >= 0 ? QStringLiteral(".values[%1]").arg(index) : QLatin1Char('.') + name);
    }
};

bool normalMembers(QJsonObject &map, const ValuePlace &place, QString &error, bool &changed);

// Checks one typed value as the service parses it and gives it back in the service's form
// (integers as texts, times in UTC, null as null). error tells what is wrong otherwise. A
// value already in that form comes back as the same object, not a copy.
std::optional<QJsonObject> normalValue(const QJsonValue &in, const ValuePlace &place, QString &error)
{
    auto fail = [&](const QString &why) -> std::optional<QJsonObject> {
        error = QStringLiteral("Invalid value at '%1': %2").arg(place.text(), why);
        return std::nullopt;
    };
    if (!in.isObject())
        return fail(QStringLiteral("a value must be an object with one kind"));
    const QJsonObject o = in.toObject();
    if (o.size() != 1)
        return fail(QStringLiteral("a value must have exactly one kind"));
    const QString kind = o.begin().key();
    const QJsonValue v = o.begin().value();
    if (kind == QLatin1String("nullValue")) {
        if (!v.isNull() && v.toString() != QLatin1String("NULL_VALUE"))
            return fail(QStringLiteral("nullValue must be null"));
        return nullValue();
    }
    if (kind == QLatin1String("booleanValue")) {
        if (!v.isBool())
            return fail(QStringLiteral("booleanValue must be true or false"));
        return o;
    }
    if (kind == QLatin1String("integerValue")) {
        const auto n = parseInt64(v);
        if (!n)
            return fail(QStringLiteral("integerValue must be a 64-bit integer"));
        return QJsonObject{{kind, QString::number(*n)}};
    }
    if (kind == QLatin1String("doubleValue")) {
        if (v.isDouble())
            return o;
        const QString s = v.toString();
        if (v.isString() && (s == QLatin1String("NaN") || s == QLatin1String("Infinity") || s == QLatin1String("-Infinity")))
            return o;
        return fail(QStringLiteral("doubleValue must be a number"));
    }
    if (kind == QLatin1String("timestampValue")) {
        const auto micros = v.isString() ? parseTimestampMicros(v.toString()) : std::nullopt;
        if (!micros)
            return fail(QStringLiteral("Illegal timestamp format; timestamps must end with 'Z' or have a valid timezone offset."));
        return timestamp(timestampOfMicros(*micros));
    }
    if (kind == QLatin1String("stringValue") || kind == QLatin1String("referenceValue")) {
        if (!v.isString())
            return fail(kind + QStringLiteral(" must be a string"));
        return o;
    }
    if (kind == QLatin1String("bytesValue")) {
        if (!v.isString() || !QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors))
            return fail(QStringLiteral("bytesValue must be base64"));
        return o;
    }
    if (kind == QLatin1String("geoPointValue")) {
        const QJsonObject g = v.toObject();
        if (!v.isObject() || (g.contains(QLatin1String("latitude")) && !member(g, "latitude").isDouble())
            || (g.contains(QLatin1String("longitude")) && !member(g, "longitude").isDouble()))
            return fail(QStringLiteral("geoPointValue must hold latitude and longitude numbers"));
        return o;
    }
    if (kind == QLatin1String("arrayValue")) {
        const QJsonValue values = v.toObject().value(QLatin1String("values"));
        if (!v.isObject() || !(values.isArray() || values.isUndefined()))
            return fail(QStringLiteral("arrayValue must hold a list of values"));
        QJsonArray out = values.toArray();
        bool changed = !values.isArray() || out.isEmpty() || v.toObject().size() != 1;
        for (qsizetype i = 0; i < out.size(); ++i) {
            const QJsonValue element = out.at(i);
            const auto normal = normalValue(element, ValuePlace{&place, QString(), i}, error);
            if (!normal)
                return std::nullopt;
            if (normal->contains(QLatin1String("arrayValue")))
                return fail(QStringLiteral("Cannot have nested arrays."));
            if (*normal != element.toObject()) {
                out.replace(i, *normal);
                changed = true;
            }
        }
        if (!changed)
            return o;
        return QJsonObject{{kind, out.isEmpty() ? QJsonObject{} : QJsonObject{{QStringLiteral("values"), out}}}};
    }
    if (kind == QLatin1String("mapValue")) {
        const QJsonValue fields = v.toObject().value(QLatin1String("fields"));
        if (!v.isObject() || !(fields.isObject() || fields.isUndefined()))
            return fail(QStringLiteral("mapValue must hold fields"));
        QJsonObject out = fields.toObject();
        bool changed = !fields.isObject() || out.isEmpty() || v.toObject().size() != 1;
        if (!normalMembers(out, place, error, changed))
            return std::nullopt;
        if (!changed)
            return o;
        return QJsonObject{{kind, out.isEmpty() ? QJsonObject{} : QJsonObject{{QStringLiteral("fields"), out}}}};
    }
    error = QStringLiteral("Invalid JSON payload received. Unknown name \"%1\" at '%2': Cannot find field.")
                .arg(kind, place.text());
    return std::nullopt;
}

std::optional<QJsonObject> normalValue(const QJsonValue &in, const QString &where, QString &error)
{
    return normalValue(in, ValuePlace{nullptr, where}, error);
}

// Puts each member of the map in its normal form, in place; changed tells whether any was not.
// Maps and arrays nest at most this deep in a document.
constexpr int kMaxDepth = 20;

// How deep a place lies: a document's field is at 1.
int depthOf(const ValuePlace &place) { return place.parent ? 1 + depthOf(*place.parent) : 0; }

// The document's field a place lies under.
QString fieldOf(const ValuePlace &place)
{
    return place.parent && place.parent->parent ? fieldOf(*place.parent) : place.name;
}

bool normalMembers(QJsonObject &map, const ValuePlace &place, QString &error, bool &changed)
{
    // Read through constant iterators: the map is written (and so copied) only for a change.
    for (qsizetype i = 0; i < map.size(); ++i) {
        const auto it = map.constBegin() + i;
        const QString key = it.key();
        const QJsonValue value = it.value();
        const ValuePlace at{&place, key};
        if (key.isEmpty()) {
            error = QStringLiteral("Invalid value at '%1': property names must not be empty.").arg(place.text());
            return false;
        }
        if (key.size() >= 4 && key.startsWith(QLatin1String("__")) && key.endsWith(QLatin1String("__"))) {
            error = QStringLiteral("Invalid property name \"%1\": names matching __.*__ are reserved.").arg(key);
            return false;
        }
        if (depthOf(at) > kMaxDepth) {
            error = QStringLiteral("Property %1 contains an invalid nested entity.").arg(fieldOf(at));
            return false;
        }
        const auto normal = normalValue(value, ValuePlace{&place, key}, error);
        if (!normal)
            return false;
        if (*normal != value.toObject()) {
            map.insert(key, *normal);
            changed = true;
        }
    }
    return true;
}

std::optional<QJsonObject> normalFields(const QJsonValue &in, const QString &where, QString &error)
{
    if (in.isUndefined() || in.isNull())
        return QJsonObject{};
    if (!in.isObject()) {
        error = QStringLiteral("Invalid value at '%1': fields must be a map").arg(where);
        return std::nullopt;
    }
    QJsonObject out = in.toObject();
    if (out.contains(QString())) {
        error = QStringLiteral("Invalid value at '%1': a field name cannot be empty").arg(where);
        return std::nullopt;
    }
    bool changed = false;
    if (!normalMembers(out, ValuePlace{nullptr, where}, error, changed))
        return std::nullopt;
    return out;
}

// Only the listed field paths of a document's fields.
QJsonObject projected(const QJsonObject &fields, const QStringList &paths)
{
    QJsonObject out;
    for (const QString &p : paths) {
        if (const auto v = fieldValue(fields, p))
            putField(out, fieldSegments(p), *v);
    }
    return out;
}

// gRPC code numbers of the Google error statuses (batchWrite reports them per write).
int grpcCode(const QString &status)
{
    static const QHash<QString, int> codes{
        {QStringLiteral("INVALID_ARGUMENT"), 3}, {QStringLiteral("NOT_FOUND"), 5},
        {QStringLiteral("ALREADY_EXISTS"), 6},   {QStringLiteral("PERMISSION_DENIED"), 7},
        {QStringLiteral("FAILED_PRECONDITION"), 9}, {QStringLiteral("UNAUTHENTICATED"), 16},
    };
    return codes.value(status, 2);
}

QJsonObject errorOf(const DevResponse &response)
{
    return member(QJsonDocument::fromJson(response.body).object(), "error").toObject();
}

// Numbers of increment, maximum and minimum: integers stay integers while both are.
bool isNumber(const QJsonObject &v)
{
    return v.contains(QLatin1String("integerValue")) || v.contains(QLatin1String("doubleValue"));
}

QJsonObject numericTransform(const QString &op, const std::optional<QJsonObject> &current, const QJsonObject &operand)
{
    if (!current || !isNumber(*current))
        return operand;
    const bool ints = current->contains(QLatin1String("integerValue")) && operand.contains(QLatin1String("integerValue"));
    if (op == QLatin1String("increment")) {
        if (ints) {
            const qint64 a = member(*current, "integerValue").toString().toLongLong();
            const qint64 b = member(operand, "integerValue").toString().toLongLong();
            qint64 sum = 0;
            if (__builtin_add_overflow(a, b, &sum))
                sum = b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
            return QJsonObject{{QStringLiteral("integerValue"), QString::number(sum)}};
        }
        return QJsonObject{{QStringLiteral("doubleValue"), number(*current) + number(operand)}};
    }
    const int c = compareValues(*current, operand);
    if (op == QLatin1String("maximum"))
        return c >= 0 ? *current : operand;
    return c <= 0 ? *current : operand;
}
} // namespace

DevCloudFirestore::DevCloudFirestore(DevCloud &cloud) : DevCloudService(cloud) {}

void DevCloudFirestore::createTables(QSqlDatabase &db)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS fs_documents (path TEXT PRIMARY KEY, parent TEXT, "
                          "fields TEXT, createTime TEXT, updateTime TEXT)"));
    q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS fs_documents_parent ON fs_documents (parent, path)"));
    // The index of "updatedAt" (microseconds), which the app's incremental queries range over.
    bool indexed = false;
    q.exec(QStringLiteral("PRAGMA table_info(fs_documents)"));
    while (q.next())
        indexed = indexed || q.value(1).toString() == QLatin1String("updatedAtMicros");
    if (!indexed) {
        q.exec(QStringLiteral("ALTER TABLE fs_documents ADD COLUMN updatedAtMicros INTEGER"));
        // A store kept before the index had it: filled from the documents once.
        QList<QPair<QString, qint64>> times;
        q.exec(QStringLiteral("SELECT path, fields FROM fs_documents"));
        while (q.next())
            if (const auto micros = updatedAtOf(QJsonDocument::fromJson(q.value(1).toByteArray()).object()))
                times.append({q.value(0).toString(), *micros});
        for (const auto &[path, micros] : times) {
            q.prepare(QStringLiteral("UPDATE fs_documents SET updatedAtMicros = ? WHERE path = ?"));
            q.addBindValue(micros);
            q.addBindValue(path);
            q.exec();
        }
    }
    q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS fs_documents_updated ON fs_documents (parent, updatedAtMicros)"));
}

// The rules of firestore.rules: a signed-in user reads and writes users/<own uid> and all
// below it, and reads the version record app_config/version; nothing else is open.
bool DevCloudFirestore::mayRead(const QString &caller, const QString &path) const
{
    if (caller == QLatin1String("owner"))
        return true;
    if (caller.isEmpty())
        return false;
    if (path == QLatin1String("app_config/version"))
        return true;
    const QStringList segments = path.split(QLatin1Char('/'));
    // The "users" collection itself is nobody's to list.
    return segments.size() >= 2 && segments.first() == QLatin1String("users") && segments.at(1) == caller;
}

bool DevCloudFirestore::mayWrite(const QString &caller, const QString &path) const
{
    if (caller == QLatin1String("owner"))
        return true;
    if (m_cloud.firestoreWritesDenied() || caller.isEmpty() || m_cloud.firestoreWriteRefused(path))
        return false;
    const QStringList segments = path.split(QLatin1Char('/'));
    return segments.size() >= 2 && segments.first() == QLatin1String("users") && segments.at(1) == caller;
}

QString DevCloudFirestore::docPathOfName(const QString &name) const
{
    // "projects/<id>/databases/(default)/documents/<path>"
    const QString prefix = m_prefix + QLatin1Char('/');
    if (!name.startsWith(prefix))
        return {};
    const QString path = name.mid(prefix.size());
    const QStringList segments = path.split(QLatin1Char('/'));
    if (segments.size() % 2 != 0 || segments.contains(QString()) || hasDotSegment(path))
        return {};
    return path;
}

namespace {
// The service's size of a value as it stores it: texts and names take their UTF-8 bytes and
// one more, numbers and times 8, true/false and null 1, maps and arrays what they hold.
qint64 storedSize(const QJsonObject &value)
{
    const QString kind = value.isEmpty() ? QString() : value.begin().key();
    const QJsonValue v = value.isEmpty() ? QJsonValue() : value.begin().value();
    if (kind == QLatin1String("stringValue"))
        return v.toString().toUtf8().size() + 1;
    if (kind == QLatin1String("bytesValue"))
        return QByteArray::fromBase64(v.toString().toLatin1()).size();
    if (kind == QLatin1String("referenceValue"))
        return v.toString().toUtf8().size() + 1;
    if (kind == QLatin1String("geoPointValue"))
        return 16;
    if (kind == QLatin1String("booleanValue") || kind == QLatin1String("nullValue"))
        return 1;
    if (kind == QLatin1String("arrayValue")) {
        qint64 size = 0;
        for (const QJsonValue &e : member(v.toObject(), "values").toArray())
            size += storedSize(e.toObject());
        return size;
    }
    if (kind == QLatin1String("mapValue")) {
        qint64 size = 0;
        const QJsonObject fields = member(v.toObject(), "fields").toObject();
        for (auto it = fields.begin(); it != fields.end(); ++it)
            size += it.key().toUtf8().size() + 1 + storedSize(it.value().toObject());
        return size;
    }
    return 8; // integers, doubles, timestamps
}

// A document's stored size: its name's segments, its fields, and 32 bytes.
qint64 documentSize(const QString &docPath, const QJsonObject &fields)
{
    qint64 size = 16 + 32;
    for (const QString &segment : docPath.split(QLatin1Char('/')))
        size += segment.toUtf8().size() + 1;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        size += it.key().toUtf8().size() + 1 + storedSize(it.value().toObject());
    return size;
}

// A field path the service refuses: too long, or a name outside backquotes that is not a
// plain identifier.
std::optional<DevResponse> badFieldPath(const QString &path)
{
    if (path.toUtf8().size() > 1500)
        return invalid(QStringLiteral("Field path is too long: %1 bytes, at most 1500.").arg(path.toUtf8().size()));
    static const QRegularExpression plain(QStringLiteral("^[a-zA-Z_][a-zA-Z_0-9]*$"));
    static const QRegularExpression quoted(QStringLiteral("^`(?:[^`\\\\]|(?:\\\\.))+`$"));
    // Split at dots outside backquotes, keeping the quotes.
    QStringList segments;
    QString current;
    bool inQuotes = false;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (inQuotes && c == QLatin1Char('\\') && i + 1 < path.size()) {
            current += c;
            current += path.at(++i);
            continue;
        }
        if (c == QLatin1Char('`'))
            inQuotes = !inQuotes;
        if (c == QLatin1Char('.') && !inQuotes) {
            segments << current;
            current.clear();
            continue;
        }
        current += c;
    }
    segments << current;
    for (const QString &s : std::as_const(segments)) {
        if (!plain.match(s).hasMatch() && !quoted.match(s).hasMatch())
            return invalid(QStringLiteral("Invalid property path \"%1\". Unquoted property paths must match regex "
                                          "([a-zA-Z_][a-zA-Z_0-9]*), and quoted property paths must match regex "
                                          "(`(?:[^`\\\\]|(?:\\\\.))+`)")
                               .arg(path));
    }
    return std::nullopt;
}

constexpr qint64 kMaxRequestBytes = 10 * 1024 * 1024;
constexpr qint64 kMaxDocumentBytes = 1024 * 1024;
} // namespace

bool DevCloudFirestore::handle(const DevRequest &r, DevResponse &response)
{
    const auto m = documentsRoute().match(r.path);
    if (!m.hasMatch())
        return false;
    m_requestBytes = r.body.size();
    if (r.body.size() > kMaxRequestBytes) {
        response = DevResponse::error(400, QStringLiteral("Request payload size exceeds the limit: %1 bytes.").arg(kMaxRequestBytes),
                                      QStringLiteral("INVALID_ARGUMENT"));
        return true;
    }
    m_prefix = QStringLiteral("projects/") + m.captured(1) + QStringLiteral("/databases/(default)/documents");
    QString rest = m.captured(2);
    if (r.method == "POST") {
        if (rest == QLatin1String(":commit")) {
            response = commit(r);
            return true;
        }
        if (rest == QLatin1String(":batchWrite")) {
            response = batchWrite(r);
            return true;
        }
        if (rest == QLatin1String(":batchGet")) {
            response = batchGet(r);
            return true;
        }
        if (rest == QLatin1String(":beginTransaction") || rest == QLatin1String(":rollback")
            || rest == QLatin1String(":listen") || rest == QLatin1String(":write")
            || rest.endsWith(QLatin1String(":listCollectionIds"))
            || rest.endsWith(QLatin1String(":partitionQuery"))) {
            response = invalid(QStringLiteral("devcloud does not implement %1.").arg(rest.section(QLatin1Char(':'), -1)));
            return true;
        }
    }
    for (const QLatin1String verb : {QLatin1String(":runQuery"), QLatin1String(":runAggregationQuery")}) {
        if (!rest.endsWith(verb) || r.method != "POST")
            continue;
        rest.chop(verb.size());
        if (!rest.isEmpty() && (!rest.startsWith(QLatin1Char('/')) || rest.split(QLatin1Char('/')).size() % 2 == 0))
            return false; // the parent of a query is a document or the root
        if (hasDotSegment(rest))
            response = reservedId(rest.mid(1));
        else if (verb == QLatin1String(":runQuery"))
            response = runQuery(r, rest.mid(1));
        else
            response = runAggregationQuery(r, rest.mid(1));
        return true;
    }
    if (!rest.startsWith(QLatin1Char('/')) || rest.size() < 2)
        return false;
    const QString path = rest.mid(1);
    if (path.split(QLatin1Char('/')).contains(QString()))
        return false;
    if (hasDotSegment(path)) {
        response = reservedId(path);
        return true;
    }
    const bool isDocument = path.split(QLatin1Char('/')).size() % 2 == 0;
    if (r.method == "POST" && !isDocument) {
        response = invalid(QStringLiteral("devcloud does not implement createDocument."));
        return true;
    }
    if (r.method == "GET")
        response = isDocument ? getDocument(r, path) : listDocuments(r, path);
    else if (r.method == "PATCH" && isDocument)
        response = patchDocument(r, path);
    else if (r.method == "DELETE" && isDocument)
        response = deleteDocument(r, path);
    else
        return false;
    return true;
}

QSqlQuery &DevCloudFirestore::statement(const QString &sql) const
{
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        QSqlQuery q(m_cloud.database());
        q.prepare(sql);
        it = m_statements.insert(sql, q);
    }
    return it.value();
}

namespace {
// Ends the statement's read once its rows are taken, so it holds no lock on the store.
struct Finished {
    QSqlQuery &q;
    ~Finished() { q.finish(); }
};
} // namespace

std::optional<QJsonObject> DevCloudFirestore::load(const QString &docPath) const
{
    QSqlQuery &q = statement(QStringLiteral("SELECT fields FROM fs_documents WHERE path = ?"));
    const Finished done{q};
    q.bindValue(0, docPath);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return QJsonDocument::fromJson(q.value(0).toByteArray()).object();
}

std::optional<QString> DevCloudFirestore::updateTimeOf(const QString &docPath) const
{
    QSqlQuery &q = statement(QStringLiteral("SELECT updateTime FROM fs_documents WHERE path = ?"));
    const Finished done{q};
    q.bindValue(0, docPath);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return q.value(0).toString();
}

QString DevCloudFirestore::store(const QString &docPath, const QJsonObject &fields,
                                 const std::optional<QJsonObject> &stored, const QString &now)
{
    // A write that changes nothing keeps the document's update time.
    if (stored && *stored == fields)
        return updateTimeOf(docPath).value_or(now);
    // The UTF-8 text is bound as bytes and stored as text, without a round trip through UTF-16.
    QSqlQuery &q = statement(QStringLiteral("INSERT INTO fs_documents (path, parent, fields, createTime, updateTime, "
                                            "updatedAtMicros) VALUES (?, ?, CAST(? AS TEXT), ?, ?, ?) "
                                            "ON CONFLICT(path) DO UPDATE SET fields = excluded.fields, "
                                            "updateTime = excluded.updateTime, updatedAtMicros = excluded.updatedAtMicros"));
    const Finished done{q};
    q.bindValue(0, docPath);
    q.bindValue(1, docPath.section(QLatin1Char('/'), 0, -2));
    q.bindValue(2, QJsonDocument(fields).toJson(QJsonDocument::Compact));
    q.bindValue(3, now);
    q.bindValue(4, now);
    const std::optional<qint64> updatedAt = updatedAtOf(fields);
    q.bindValue(5, updatedAt ? QVariant(*updatedAt) : QVariant(QMetaType::fromType<qint64>()));
    q.exec();
    return now;
}

void DevCloudFirestore::remove(const QString &docPath)
{
    QSqlQuery &q = statement(QStringLiteral("DELETE FROM fs_documents WHERE path = ?"));
    const Finished done{q};
    q.bindValue(0, docPath);
    q.exec();
}

namespace {
void appendJsonText(QByteArray &out, const QString &text)
{
    // QJsonDocument escapes it as the rest of the answer is escaped.
    const QByteArray list = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    out.append(list.constData() + 1, list.size() - 2);
}
} // namespace

QByteArray DevCloudFirestore::pageText(const QString &collectionPath, qsizetype offset, int pageSize) const
{
    // The stored text is read as the UTF-8 bytes it is, and sent as it is.
    QSqlQuery &q = statement(QStringLiteral("SELECT path, CAST(fields AS BLOB), createTime, updateTime FROM fs_documents "
                                            "WHERE parent = ? ORDER BY path LIMIT ? OFFSET ?"));
    const Finished done{q};
    q.bindValue(0, collectionPath);
    q.bindValue(1, pageSize + 1); // one more tells whether a next page follows
    q.bindValue(2, offset);
    QByteArray out;
    out.reserve(4096 * qsizetype(pageSize));
    out += '{';
    int listed = 0;
    bool more = false;
    if (q.exec()) {
        while (q.next()) {
            if (listed == pageSize) {
                more = true;
                break;
            }
            out += listed == 0 ? "\"documents\":[{\"name\":" : ",{\"name\":";
            appendJsonText(out, m_prefix + QLatin1Char('/') + q.value(0).toString());
            // A document without fields is sent without the member, as the service does.
            const QByteArray fields = q.value(1).toByteArray();
            if (fields != "{}") {
                out += ",\"fields\":";
                out += fields;
            }
            out += ",\"createTime\":";
            appendJsonText(out, q.value(2).toString());
            out += ",\"updateTime\":";
            appendJsonText(out, q.value(3).toString());
            out += '}';
            ++listed;
        }
    }
    if (listed > 0)
        out += ']';
    if (more) {
        out += listed > 0 ? ",\"nextPageToken\":\"" : "\"nextPageToken\":\"";
        out += ("devcloud-page:" + QByteArray::number(offset + listed)).toBase64(QByteArray::Base64UrlEncoding);
        out += '"';
    }
    out += '}';
    return out;
}

QJsonObject DevCloudFirestore::documentJson(const QString &docPath) const
{
    QSqlQuery &q = statement(QStringLiteral("SELECT fields, createTime, updateTime FROM fs_documents WHERE path = ?"));
    const Finished done{q};
    q.bindValue(0, docPath);
    if (!q.exec() || !q.next())
        return {};
    QJsonObject doc{{QStringLiteral("name"), m_prefix + QLatin1Char('/') + docPath},
                    {QStringLiteral("createTime"), q.value(1).toString()},
                    {QStringLiteral("updateTime"), q.value(2).toString()}};
    // A document without fields is sent without the member, as the service does.
    const QJsonObject fields = QJsonDocument::fromJson(q.value(0).toByteArray()).object();
    if (!fields.isEmpty())
        doc.insert(QStringLiteral("fields"), fields);
    return doc;
}

QStringList DevCloudFirestore::collectionPaths(const QString &collectionPath) const
{
    QSqlQuery &q = statement(QStringLiteral("SELECT path FROM fs_documents WHERE parent = ? ORDER BY path"));
    const Finished done{q};
    q.bindValue(0, collectionPath);
    QStringList paths;
    if (q.exec()) {
        while (q.next())
            paths.append(q.value(0).toString());
    }
    return paths;
}

QList<QJsonObject> DevCloudFirestore::updatedSince(const QString &collectionPath, qint64 micros) const
{
    QSqlQuery &q = statement(QStringLiteral("SELECT path FROM fs_documents WHERE parent = ? AND updatedAtMicros >= ? "
                                            "ORDER BY path"));
    QStringList paths;
    {
        const Finished done{q};
        q.bindValue(0, collectionPath);
        q.bindValue(1, micros);
        if (q.exec()) {
            while (q.next())
                paths.append(q.value(0).toString());
        }
    }
    QList<QJsonObject> docs;
    for (const QString &path : std::as_const(paths))
        docs.append(documentJson(path));
    return docs;
}

QList<QJsonObject> DevCloudFirestore::collection(const QString &collectionPath) const
{
    QList<QJsonObject> docs;
    for (const QString &path : collectionPaths(collectionPath))
        docs.append(documentJson(path));
    return docs;
}

namespace {
QJsonObject withMask(QJsonObject doc, const QStringList &mask)
{
    if (mask.isEmpty())
        return doc;
    const QJsonObject fields = projected(member(doc, "fields").toObject(), mask);
    doc.remove(QStringLiteral("fields"));
    if (!fields.isEmpty())
        doc.insert(QStringLiteral("fields"), fields);
    return doc;
}

// Query parameters a read or write may carry; anything else is refused.
std::optional<DevResponse> unknownParameters(const DevRequest &r, const QStringList &known)
{
    static const QStringList always{QStringLiteral("key"), QStringLiteral("alt"), QStringLiteral("$alt"),
                                    QStringLiteral("prettyPrint")};
    for (const auto &item : r.query.queryItems()) {
        if (!known.contains(item.first) && !always.contains(item.first))
            return invalid(QStringLiteral("Invalid JSON payload received. Unknown name \"%1\": Cannot bind query "
                                          "parameter, or devcloud does not implement it.")
                               .arg(item.first));
    }
    return std::nullopt;
}
} // namespace

DevResponse DevCloudFirestore::getDocument(const DevRequest &r, const QString &docPath)
{
    if (auto bad = unknownParameters(r, {QStringLiteral("mask.fieldPaths")}))
        return *bad;
    if (!mayRead(callerOf(r), docPath))
        return denied();
    const QJsonObject doc = documentJson(docPath);
    if (doc.isEmpty())
        return DevResponse::error(404, QStringLiteral("Document \"") + m_prefix + QLatin1Char('/') + docPath
                                      + QStringLiteral("\" not found."),
                                  QStringLiteral("NOT_FOUND"));
    return DevResponse::json(200, withMask(doc, r.query.allQueryItemValues(QStringLiteral("mask.fieldPaths"),
                                                                           QUrl::FullyDecoded)));
}

DevResponse DevCloudFirestore::listDocuments(const DevRequest &r, const QString &collectionPath)
{
    if (auto bad = unknownParameters(r, {QStringLiteral("pageSize"), QStringLiteral("pageToken"),
                                         QStringLiteral("orderBy"), QStringLiteral("mask.fieldPaths")}))
        return *bad;
    if (!mayRead(callerOf(r), collectionPath))
        return denied();
    bool ok = true;
    const QString sizeText = r.query.queryItemValue(QStringLiteral("pageSize"));
    int pageSize = sizeText.isEmpty() ? 0 : sizeText.toInt(&ok);
    if (!ok || pageSize < 0)
        return invalid(QStringLiteral("Invalid value at 'page_size' (TYPE_INT32), \"%1\"").arg(sizeText));
    if (pageSize == 0 || pageSize > 300)
        pageSize = 300;

    // A page token is the offset of the next page, as devcloud issued it.
    qsizetype offset = 0;
    const QString token = r.query.queryItemValue(QStringLiteral("pageToken"), QUrl::FullyDecoded);
    if (!token.isEmpty()) {
        const auto decoded = QByteArray::fromBase64Encoding(token.toLatin1(), QByteArray::Base64UrlEncoding
                                                                                  | QByteArray::AbortOnBase64DecodingErrors);
        const QByteArray text = decoded ? *decoded : QByteArray();
        bool number = false;
        offset = text.startsWith("devcloud-page:") ? text.mid(14).toLongLong(&number) : 0;
        if (!number || offset < 0)
            return invalid(QStringLiteral("The page token is not valid."));
    }

    // orderBy: "field [asc|desc], ..."; documents lacking an ordered field are left out.
    QList<QPair<QString, bool>> orders;
    const QString orderText = r.query.queryItemValue(QStringLiteral("orderBy"), QUrl::FullyDecoded).trimmed();
    if (!orderText.isEmpty()) {
        for (const QString &part : orderText.split(QLatin1Char(','))) {
            const QStringList words = part.simplified().split(QLatin1Char(' '));
            const bool desc = words.size() == 2 && words.at(1).compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0;
            const bool asc = words.size() == 2 && words.at(1).compare(QLatin1String("asc"), Qt::CaseInsensitive) == 0;
            if (words.first().isEmpty() || words.size() > 2 || (words.size() == 2 && !desc && !asc))
                return invalid(QStringLiteral("Invalid orderBy \"%1\".").arg(orderText));
            orders.append({words.first(), desc});
        }
    }
    const QStringList mask = r.query.allQueryItemValues(QStringLiteral("mask.fieldPaths"), QUrl::FullyDecoded);
    QJsonArray documents;
    qsizetype total = 0;
    if (orders.isEmpty() && mask.isEmpty()) {
        // In name order only the page's own documents are read, as a real listing costs.
        DevResponse page;
        page.status = 200;
        page.body = pageText(collectionPath, offset, pageSize);
        return page;
    }
    if (orders.isEmpty()) {
        const QStringList paths = collectionPaths(collectionPath);
        total = paths.size();
        for (qsizetype i = offset; i < paths.size() && documents.size() < pageSize; ++i)
            documents.append(withMask(documentJson(paths.at(i)), mask));
    } else {
        const QList<QJsonObject> docs = ordered(collection(collectionPath), orders);
        total = docs.size();
        for (qsizetype i = offset; i < docs.size() && documents.size() < pageSize; ++i)
            documents.append(withMask(docs.at(i), mask));
    }
    QJsonObject out;
    if (!documents.isEmpty())
        out.insert(QStringLiteral("documents"), documents);
    const qsizetype next = offset + documents.size();
    if (next < total)
        out.insert(QStringLiteral("nextPageToken"),
                   QString::fromLatin1(("devcloud-page:" + QByteArray::number(next)).toBase64(QByteArray::Base64UrlEncoding)));
    return DevResponse::json(200, out);
}

namespace {
QJsonObject withName(const QJsonObject &doc)
{
    QJsonObject fields = member(doc, "fields").toObject();
    fields.insert(QStringLiteral("__name__"), QJsonObject{{QStringLiteral("referenceValue"), member(doc, "name")}});
    return fields;
}
} // namespace

QList<QJsonObject> DevCloudFirestore::ordered(QList<QJsonObject> docs, const QList<QPair<QString, bool>> &orders) const
{
    QList<QJsonObject> kept;
    for (const QJsonObject &doc : docs) {
        const QJsonObject fields = withName(doc);
        if (std::all_of(orders.begin(), orders.end(), [&](const auto &o) { return fieldValue(fields, o.first).has_value(); }))
            kept.append(doc);
    }
    const bool lastDescending = !orders.isEmpty() && orders.last().second;
    std::stable_sort(kept.begin(), kept.end(), [&](const QJsonObject &a, const QJsonObject &b) {
        const QJsonObject fa = withName(a), fb = withName(b);
        for (const auto &o : orders) {
            const int c = compareValues(*fieldValue(fa, o.first), *fieldValue(fb, o.first));
            if (c != 0)
                return o.second ? c > 0 : c < 0;
        }
        const QString na = member(a, "name").toString(), nb = member(b, "name").toString();
        return lastDescending ? nb < na : na < nb;
    });
    return kept;
}

namespace {
// Checks the field paths and values of a filter; the first fault's message.
std::optional<QString> badFilter(const QJsonObject &filter, QJsonObject &normal)
{
    static const QStringList fieldOps{QStringLiteral("LESS_THAN"), QStringLiteral("LESS_THAN_OR_EQUAL"),
                                      QStringLiteral("GREATER_THAN"), QStringLiteral("GREATER_THAN_OR_EQUAL"),
                                      QStringLiteral("EQUAL"), QStringLiteral("NOT_EQUAL"), QStringLiteral("ARRAY_CONTAINS"),
                                      QStringLiteral("IN"), QStringLiteral("ARRAY_CONTAINS_ANY"), QStringLiteral("NOT_IN")};
    static const QStringList unaryOps{QStringLiteral("IS_NAN"), QStringLiteral("IS_NULL"), QStringLiteral("IS_NOT_NAN"),
                                      QStringLiteral("IS_NOT_NULL")};
    normal = filter;
    if (filter.isEmpty())
        return std::nullopt;
    if (filter.size() != 1)
        return QStringLiteral("A filter must have exactly one kind.");
    if (filter.contains(QLatin1String("fieldFilter"))) {
        QJsonObject f = member(filter, "fieldFilter").toObject();
        if (member(member(f, "field").toObject(), "fieldPath").toString().isEmpty())
            return QStringLiteral("A field filter needs a field path.");
        if (!fieldOps.contains(member(f, "op").toString()))
            return QStringLiteral("Invalid field filter operator \"%1\".").arg(member(f, "op").toString());
        QString error;
        const auto value = normalValue(member(f, "value"), QStringLiteral("structured_query.where.field_filter.value"), error);
        if (!value)
            return error;
        f.insert(QStringLiteral("value"), *value);
        normal = QJsonObject{{QStringLiteral("fieldFilter"), f}};
        return std::nullopt;
    }
    if (filter.contains(QLatin1String("unaryFilter"))) {
        const QJsonObject u = member(filter, "unaryFilter").toObject();
        if (member(member(u, "field").toObject(), "fieldPath").toString().isEmpty())
            return QStringLiteral("A unary filter needs a field path.");
        if (!unaryOps.contains(member(u, "op").toString()))
            return QStringLiteral("Invalid unary filter operator \"%1\".").arg(member(u, "op").toString());
        return std::nullopt;
    }
    if (filter.contains(QLatin1String("compositeFilter"))) {
        QJsonObject c = member(filter, "compositeFilter").toObject();
        const QString op = member(c, "op").toString();
        if (op != QLatin1String("AND") && op != QLatin1String("OR"))
            return QStringLiteral("Invalid composite filter operator \"%1\".").arg(op);
        QJsonArray filters;
        for (const QJsonValue &f : member(c, "filters").toArray()) {
            QJsonObject one;
            if (auto bad = badFilter(f.toObject(), one))
                return bad;
            filters.append(one);
        }
        c.insert(QStringLiteral("filters"), filters);
        normal = QJsonObject{{QStringLiteral("compositeFilter"), c}};
        return std::nullopt;
    }
    return QStringLiteral("Invalid JSON payload received. Unknown name \"%1\" at 'structured_query.where': Cannot find field.")
        .arg(filter.begin().key());
}

// -1, 0, 1: the document's order key against a cursor's values (compared in the ordering).
int compareToCursor(const QJsonObject &fields, const QList<QPair<QString, bool>> &orders, const QJsonArray &values)
{
    for (qsizetype i = 0; i < values.size() && i < orders.size(); ++i) {
        const int c = compareValues(*fieldValue(fields, orders.at(i).first), values.at(i).toObject());
        if (c != 0)
            return orders.at(i).second ? -c : c;
    }
    return 0;
}
} // namespace

DevResponse DevCloudFirestore::runQuery(const DevRequest &r, const QString &parentPath)
{
    const auto body = bodyObject(r);
    if (!body)
        return invalidJson();
    if (auto bad = unknownMembers(*body, {QStringLiteral("structuredQuery")}, QStringLiteral("")))
        return *bad;
    const QJsonObject query = member(*body, "structuredQuery").toObject();
    if (auto bad = unknownMembers(query,
                                  {QStringLiteral("select"), QStringLiteral("from"), QStringLiteral("where"),
                                   QStringLiteral("orderBy"), QStringLiteral("startAt"), QStringLiteral("endAt"),
                                   QStringLiteral("offset"), QStringLiteral("limit")},
                                  QStringLiteral("structured_query")))
        return *bad;
    const QJsonArray from = member(query, "from").toArray();
    if (from.size() != 1 || member(from.first().toObject(), "allDescendants").toBool())
        return invalid(QStringLiteral("Only a query over one collection is served here."));
    // Offsets and start cursors are not served here; answering without them would be wrong silently.
    for (const char *lacking : {"offset", "startAt"}) {
        if (query.contains(QLatin1String(lacking)))
            return invalid(QStringLiteral("devcloud does not implement %1.").arg(QLatin1String(lacking)));
    }
    const QString collectionId = member(from.first().toObject(), "collectionId").toString();
    if (collectionId.isEmpty() || collectionId.contains(QLatin1Char('/')))
        return invalid(QStringLiteral("A query needs a collection id."));
    const QString collectionPath = parentPath.isEmpty() ? collectionId : parentPath + QLatin1Char('/') + collectionId;
    if (!mayRead(callerOf(r), collectionPath))
        return denied();

    QJsonObject where;
    if (auto bad = badFilter(member(query, "where").toObject(), where))
        return invalid(*bad);
    QList<QPair<QString, bool>> orders; // field path, descending
    for (const QJsonValue &o : member(query, "orderBy").toArray()) {
        const QString path = member(member(o.toObject(), "field").toObject(), "fieldPath").toString();
        const QString direction = member(o.toObject(), "direction").toString();
        if (path.isEmpty() || !(direction.isEmpty() || direction == QLatin1String("ASCENDING")
                                || direction == QLatin1String("DESCENDING")))
            return invalid(QStringLiteral("Invalid orderBy."));
        orders.append({path, direction == QLatin1String("DESCENDING")});
    }
    // Every query ends ordered by the document name, in the direction of the last order.
    if (orders.isEmpty() || orders.last().first != QLatin1String("__name__"))
        orders.append({QStringLiteral("__name__"), !orders.isEmpty() && orders.last().second});

    QList<QJsonObject> selected;
    const std::optional<qint64> floor = updatedAtFloor(where);
    for (const QJsonObject &doc : floor ? updatedSince(collectionPath, *floor) : collection(collectionPath)) {
        if (matches(withName(doc), where))
            selected.append(doc);
    }
    selected = ordered(selected, orders);

    // The end cursor: a position in the ordering, by the values of the ordered fields.
    if (query.contains(QLatin1String("endAt"))) {
        const QJsonObject cursor = member(query, "endAt").toObject();
        QJsonArray values;
        for (const QJsonValue &v : member(cursor, "values").toArray()) {
            QString error;
            const auto value = normalValue(v, QStringLiteral("structured_query.endAt"), error);
            if (!value)
                return invalid(error);
            values.append(*value);
        }
        if (values.isEmpty() || values.size() > orders.size())
            return invalid(QStringLiteral("Too many cursor values specified. The specified values must match the "
                                          "orderBy constraints of the query."));
        const bool before = member(cursor, "before").toBool();
        QList<QJsonObject> kept;
        for (const QJsonObject &doc : selected) {
            const int c = compareToCursor(withName(doc), orders, values);
            if (before ? c < 0 : c <= 0)
                kept.append(doc);
        }
        selected = kept;
    }

    const QJsonValue limitValue = member(query, "limit");
    const int limit = limitValue.isObject() ? member(limitValue.toObject(), "value").toInt() : limitValue.toInt();
    if (limit < 0)
        return invalid(QStringLiteral("limit must not be negative."));
    if (limit > 0 && selected.size() > limit)
        selected = selected.mid(0, limit);

    std::optional<QStringList> select;
    if (query.contains(QLatin1String("select"))) {
        select = QStringList();
        for (const QJsonValue &f : member(member(query, "select").toObject(), "fields").toArray())
            select->append(member(f.toObject(), "fieldPath").toString());
    }

    const QString readTime = m_cloud.timestamp();
    QJsonArray results;
    for (QJsonObject doc : selected) {
        if (select) {
            const QJsonObject fields = projected(member(doc, "fields").toObject(), *select);
            doc.remove(QStringLiteral("fields"));
            if (!fields.isEmpty())
                doc.insert(QStringLiteral("fields"), fields);
        }
        results.append(QJsonObject{{QStringLiteral("document"), doc}, {QStringLiteral("readTime"), readTime}});
    }
    if (results.isEmpty())
        results.append(QJsonObject{{QStringLiteral("readTime"), readTime}});
    DevResponse response;
    response.status = 200;
    response.body = QJsonDocument(results).toJson(QJsonDocument::Compact);
    return response;
}

DevResponse DevCloudFirestore::runAggregationQuery(const DevRequest &r, const QString &parentPath)
{
    const auto body = bodyObject(r);
    if (!body)
        return invalidJson();
    if (auto bad = unknownMembers(*body, {QStringLiteral("structuredAggregationQuery")}, QStringLiteral("")))
        return *bad;
    const QJsonObject aggregation = member(*body, "structuredAggregationQuery").toObject();
    if (auto bad = unknownMembers(aggregation, {QStringLiteral("structuredQuery"), QStringLiteral("aggregations")},
                                  QStringLiteral("structured_aggregation_query")))
        return *bad;
    const QJsonObject query = member(aggregation, "structuredQuery").toObject();
    // Counts of whole collections are served here; anything narrower would be answered wrongly.
    if (auto bad = unknownMembers(query, {QStringLiteral("from")}, QStringLiteral("structured_query")))
        return *bad;
    const QJsonArray from = member(query, "from").toArray();
    const QString collectionId = member(from.first().toObject(), "collectionId").toString();
    if (from.size() != 1 || member(from.first().toObject(), "allDescendants").toBool() || collectionId.isEmpty()
        || collectionId.contains(QLatin1Char('/')))
        return invalid(QStringLiteral("Only a count of one collection is served here."));
    const QJsonArray aggregations = member(aggregation, "aggregations").toArray();
    if (aggregations.isEmpty())
        return invalid(QStringLiteral("At least one aggregation is required."));
    const QString collectionPath = parentPath.isEmpty() ? collectionId : parentPath + QLatin1Char('/') + collectionId;
    if (!mayRead(callerOf(r), collectionPath))
        return denied();

    QSqlQuery &q = statement(QStringLiteral("SELECT COUNT(*) FROM fs_documents WHERE parent = ?"));
    qint64 count = 0;
    {
        const Finished done{q};
        q.bindValue(0, collectionPath);
        if (q.exec() && q.next())
            count = q.value(0).toLongLong();
    }
    QJsonObject fields;
    for (qsizetype i = 0; i < aggregations.size(); ++i) {
        const QJsonObject a = aggregations.at(i).toObject();
        if (!a.contains(QLatin1String("count")) || a.contains(QLatin1String("sum")) || a.contains(QLatin1String("avg")))
            return invalid(QStringLiteral("devcloud implements only the count aggregation."));
        const QJsonValue upTo = member(member(a, "count").toObject(), "upTo");
        const qint64 limit = upTo.isUndefined() ? -1 : member(upTo.toObject(), "value").toVariant().toLongLong();
        QString alias = member(a, "alias").toString();
        if (alias.isEmpty())
            alias = QStringLiteral("field_%1").arg(i + 1);
        fields.insert(alias, QJsonObject{{QStringLiteral("integerValue"),
                                          QString::number(limit >= 0 ? std::min(count, limit) : count)}});
    }
    const QJsonArray results{QJsonObject{
        {QStringLiteral("result"), QJsonObject{{QStringLiteral("aggregateFields"), fields}}},
        {QStringLiteral("readTime"), m_cloud.timestamp()}}};
    DevResponse response;
    response.status = 200;
    response.body = QJsonDocument(results).toJson(QJsonDocument::Compact);
    return response;
}

DevCloudFirestore::WriteOutcome DevCloudFirestore::applyWrite(const QString &caller, const QJsonObject &write,
                                                              const QString &now, qsizetype index)
{
    const QString where = QStringLiteral("writes[%1]").arg(index);
    auto failed = [](DevResponse response) {
        WriteOutcome o;
        o.error = std::move(response);
        return o;
    };
    if (auto bad = unknownMembers(write,
                                  {QStringLiteral("update"), QStringLiteral("delete"), QStringLiteral("transform"),
                                   QStringLiteral("updateMask"), QStringLiteral("updateTransforms"),
                                   QStringLiteral("currentDocument")},
                                  where))
        return failed(*bad);
    const int kinds = int(write.contains(QLatin1String("update"))) + int(write.contains(QLatin1String("delete")))
        + int(write.contains(QLatin1String("transform")));
    if (kinds != 1)
        return failed(invalid(QStringLiteral("A write must have exactly one of update, delete or transform.")));

    QString name;
    if (write.contains(QLatin1String("update")))
        name = member(member(write, "update").toObject(), "name").toString();
    else if (write.contains(QLatin1String("delete")))
        name = member(write, "delete").toString();
    else
        name = member(member(write, "transform").toObject(), "document").toString();
    const QString docPath = docPathOfName(name);
    if (docPath.isEmpty())
        return failed(invalid(QStringLiteral("Document name \"%1\" lacks \"projects\" at index 0.").arg(name)));
    if (!mayWrite(caller, docPath))
        return failed(denied());

    const std::optional<QJsonObject> stored = load(docPath);
    const QJsonObject precondition = member(write, "currentDocument").toObject();
    if (precondition.contains(QLatin1String("exists"))) {
        const bool mustExist = member(precondition, "exists").toBool();
        if (mustExist && !stored)
            return failed(DevResponse::error(404, QStringLiteral("No document to update: ") + name,
                                             QStringLiteral("NOT_FOUND")));
        if (!mustExist && stored)
            return failed(DevResponse::error(409, QStringLiteral("Document already exists: ") + name,
                                             QStringLiteral("ALREADY_EXISTS")));
    } else if (precondition.contains(QLatin1String("updateTime"))) {
        const auto wanted = parseTimestampMicros(member(precondition, "updateTime").toString());
        std::optional<qint64> held;
        if (stored)
            held = parseTimestampMicros(updateTimeOf(docPath).value_or(QString()));
        if (!wanted)
            return failed(invalid(QStringLiteral("Invalid value at '%1.current_document.update_time'.").arg(where)));
        if (!held || *held != *wanted)
            return failed(DevResponse::error(400,
                                             QStringLiteral("the stored version (%1) does not match the required base "
                                                            "version (%2)")
                                                 .arg(held ? timestampOfMicros(*held) : QStringLiteral("none"),
                                                      timestampOfMicros(*wanted)),
                                             QStringLiteral("FAILED_PRECONDITION")));
    } else if (!precondition.isEmpty()) {
        return failed(invalid(QStringLiteral("Invalid precondition at '%1.current_document'.").arg(where)));
    }

    if (write.contains(QLatin1String("delete"))) {
        if (stored)
            remove(docPath);
        return WriteOutcome{}; // a delete's result carries no update time
    }

    QString error;
    QJsonObject fields;
    QJsonArray transforms;
    if (write.contains(QLatin1String("update"))) {
        const QJsonObject update = member(write, "update").toObject();
        const auto incoming = normalFields(member(update, "fields"), where + QStringLiteral(".update.fields"), error);
        if (!incoming)
            return failed(invalid(error));
        if (write.contains(QLatin1String("updateMask"))) {
            const QJsonArray paths = member(member(write, "updateMask").toObject(), "fieldPaths").toArray();
            for (const QJsonValue &p : paths) {
                if (auto bad = badFieldPath(p.toString()))
                    return failed(*bad);
            }
            // A new document whose mask names each of the given fields at the top level holds
            // just those: no path needs walking.
            const auto namesEach = [&] {
                if (stored || paths.size() != incoming->size())
                    return false;
                QSet<QString> named;
                for (const QJsonValue &p : paths) {
                    const QString path = p.toString();
                    if (path.contains(QLatin1Char('.')) || path.contains(QLatin1Char('`')) || !incoming->contains(path))
                        return false;
                    named.insert(path);
                }
                return named.size() == incoming->size();
            };
            if (namesEach()) {
                fields = *incoming;
            } else {
                fields = stored.value_or(QJsonObject{});
                for (const QJsonValue &p : paths)
                    putField(fields, fieldSegments(p.toString()), fieldValue(*incoming, p.toString()));
            }
        } else {
            fields = *incoming;
        }
        transforms = member(write, "updateTransforms").toArray();
    } else {
        if (write.contains(QLatin1String("updateMask")) || write.contains(QLatin1String("updateTransforms")))
            return failed(invalid(QStringLiteral("A transform write takes no update mask.")));
        fields = stored.value_or(QJsonObject{});
        transforms = member(member(write, "transform").toObject(), "fieldTransforms").toArray();
    }

    QJsonArray transformResults;
    for (qsizetype i = 0; i < transforms.size(); ++i) {
        const QJsonObject t = transforms.at(i).toObject();
        const QString at = where + QStringLiteral(".update_transforms[%1]").arg(i);
        const QString path = member(t, "fieldPath").toString();
        if (path.isEmpty() || t.size() != 2)
            return failed(invalid(QStringLiteral("Invalid transform at '%1'.").arg(at)));
        const QString op = t.begin().key() == QLatin1String("fieldPath") ? (t.begin() + 1).key() : t.begin().key();
        const std::optional<QJsonObject> current = fieldValue(fields, path);
        QJsonObject value;
        QJsonObject result = nullValue();
        if (op == QLatin1String("setToServerValue")) {
            if (member(t, "setToServerValue").toString() != QLatin1String("REQUEST_TIME"))
                return failed(invalid(QStringLiteral("Invalid value at '%1.set_to_server_value'.").arg(at)));
            value = timestamp(now);
            result = value;
        } else if (op == QLatin1String("increment") || op == QLatin1String("maximum") || op == QLatin1String("minimum")) {
            const auto operand = normalValue(member(t, op.toLatin1().constData()), at, error);
            if (!operand)
                return failed(invalid(error));
            if (!isNumber(*operand))
                return failed(invalid(QStringLiteral("The %1 operand at '%2' must be a number.").arg(op, at)));
            value = numericTransform(op, current, *operand);
            result = value;
        } else if (op == QLatin1String("appendMissingElements") || op == QLatin1String("removeAllFromArray")) {
            const auto operand = normalValue(QJsonObject{{QStringLiteral("arrayValue"), member(t, op.toLatin1().constData())}},
                                             at, error);
            if (!operand)
                return failed(invalid(error));
            QJsonArray values = current ? arrayOf(*current) : QJsonArray{};
            if (current && !current->contains(QLatin1String("arrayValue")))
                values = QJsonArray{};
            for (const QJsonValue &v : arrayOf(*operand)) {
                if (op == QLatin1String("appendMissingElements")) {
                    if (!arrayHas(values, v.toObject()))
                        values.append(v);
                } else {
                    for (qsizetype k = values.size() - 1; k >= 0; --k) {
                        if (sameValue(values.at(k).toObject(), v.toObject()))
                            values.removeAt(k);
                    }
                }
            }
            value = QJsonObject{{QStringLiteral("arrayValue"),
                                 values.isEmpty() ? QJsonObject{} : QJsonObject{{QStringLiteral("values"), values}}}};
        } else {
            return failed(invalid(QStringLiteral("Invalid JSON payload received. Unknown name \"%1\" at '%2': Cannot "
                                                 "find field.")
                                      .arg(op, at)));
        }
        putField(fields, fieldSegments(path), value);
        transformResults.append(result);
    }

    // Sizes are counted only where they can matter: a write that carries little onto a new
    // document cannot reach the limit.
    const qint64 size = stored || m_requestBytes > kMaxDocumentBytes / 4 ? documentSize(docPath, fields) : 0;
    if (size > kMaxDocumentBytes)
        return failed(invalid(QStringLiteral("Document '%1' cannot be written because its size (%2 bytes) exceeds the "
                                             "maximum allowed size of 1,048,576 bytes.")
                                  .arg(name, QLocale(QLocale::English).toString(size))));
    WriteOutcome outcome;
    outcome.result.insert(QStringLiteral("updateTime"), store(docPath, fields, stored, now));
    if (!transformResults.isEmpty())
        outcome.result.insert(QStringLiteral("transformResults"), transformResults);
    return outcome;
}

namespace {
// currentDocument.exists / currentDocument.updateTime of a patch or delete URL.
std::optional<QJsonObject> preconditionOf(const DevRequest &r, QString &error)
{
    QJsonObject pre;
    const QString exists = r.query.queryItemValue(QStringLiteral("currentDocument.exists"));
    const QString updateTime = r.query.queryItemValue(QStringLiteral("currentDocument.updateTime"), QUrl::FullyDecoded);
    if (!exists.isEmpty()) {
        if (exists != QLatin1String("true") && exists != QLatin1String("false")) {
            error = QStringLiteral("Invalid value at 'current_document.exists' (TYPE_BOOL), \"%1\"").arg(exists);
            return std::nullopt;
        }
        pre.insert(QStringLiteral("exists"), exists == QLatin1String("true"));
    }
    if (!updateTime.isEmpty())
        pre.insert(QStringLiteral("updateTime"), updateTime);
    if (pre.size() > 1) {
        error = QStringLiteral("A precondition takes exists or updateTime, not both.");
        return std::nullopt;
    }
    return pre;
}
} // namespace

DevResponse DevCloudFirestore::patchDocument(const DevRequest &r, const QString &docPath)
{
    if (auto bad = unknownParameters(r, {QStringLiteral("updateMask.fieldPaths"), QStringLiteral("mask.fieldPaths"),
                                         QStringLiteral("currentDocument.exists"),
                                         QStringLiteral("currentDocument.updateTime")}))
        return *bad;
    const auto body = bodyObject(r);
    if (!body)
        return invalidJson();
    if (auto bad = unknownMembers(*body,
                                  {QStringLiteral("name"), QStringLiteral("fields"), QStringLiteral("createTime"),
                                   QStringLiteral("updateTime")},
                                  QStringLiteral("document")))
        return *bad;
    QString error;
    const auto precondition = preconditionOf(r, error);
    if (!precondition)
        return invalid(error);
    const QString name = m_prefix + QLatin1Char('/') + docPath;
    QJsonObject write{{QStringLiteral("update"),
                       QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("fields"), member(*body, "fields")}}}};
    const QStringList mask = r.query.allQueryItemValues(QStringLiteral("updateMask.fieldPaths"), QUrl::FullyDecoded);
    if (!mask.isEmpty())
        write.insert(QStringLiteral("updateMask"), QJsonObject{{QStringLiteral("fieldPaths"), QJsonArray::fromStringList(mask)}});
    if (!precondition->isEmpty())
        write.insert(QStringLiteral("currentDocument"), *precondition);
    const WriteOutcome outcome = applyWrite(callerOf(r), write, m_cloud.timestamp(), 0);
    if (outcome.error)
        return *outcome.error;
    return DevResponse::json(200, withMask(documentJson(docPath), r.query.allQueryItemValues(QStringLiteral("mask.fieldPaths"),
                                                                                            QUrl::FullyDecoded)));
}

DevResponse DevCloudFirestore::deleteDocument(const DevRequest &r, const QString &docPath)
{
    if (auto bad = unknownParameters(r, {QStringLiteral("currentDocument.exists"), QStringLiteral("currentDocument.updateTime")}))
        return *bad;
    QString error;
    const auto precondition = preconditionOf(r, error);
    if (!precondition)
        return invalid(error);
    QJsonObject write{{QStringLiteral("delete"), m_prefix + QLatin1Char('/') + docPath}};
    if (!precondition->isEmpty())
        write.insert(QStringLiteral("currentDocument"), *precondition);
    const WriteOutcome outcome = applyWrite(callerOf(r), write, m_cloud.timestamp(), 0);
    if (outcome.error)
        return *outcome.error;
    return DevResponse::json(200, QJsonObject{}); // a missing document is deleted already
}

DevResponse DevCloudFirestore::commit(const DevRequest &r)
{
    const auto body = bodyObject(r);
    if (!body)
        return invalidJson();
    if (auto bad = unknownMembers(*body, {QStringLiteral("writes")}, QStringLiteral("")))
        return *bad;
    if (body->contains(QLatin1String("writes")) && !member(*body, "writes").isArray())
        return invalid(QStringLiteral("Invalid value at 'writes': a list of writes is expected."));
    const QString caller = callerOf(r);
    const QString now = m_cloud.timestamp();
    const QJsonArray writes = member(*body, "writes").toArray();
    QSqlDatabase db = m_cloud.database();
    db.transaction();
    QJsonArray results;
    for (qsizetype i = 0; i < writes.size(); ++i) {
        const WriteOutcome outcome = applyWrite(caller, writes.at(i).toObject(), now, i);
        if (outcome.error) {
            db.rollback();
            return *outcome.error;
        }
        results.append(outcome.result);
    }
    db.commit();
    QJsonObject out{{QStringLiteral("commitTime"), now}};
    if (!results.isEmpty())
        out.insert(QStringLiteral("writeResults"), results);
    return DevResponse::json(200, out);
}

DevResponse DevCloudFirestore::batchWrite(const DevRequest &r)
{
    const auto body = bodyObject(r);
    if (!body)
        return invalidJson();
    if (auto bad = unknownMembers(*body, {QStringLiteral("writes"), QStringLiteral("labels")}, QStringLiteral("")))
        return *bad;
    const QString caller = callerOf(r);
    const QString now = m_cloud.timestamp();
    const QJsonArray writes = member(*body, "writes").toArray();
    // One write per document in a batch.
    QSet<QString> named;
    for (const QJsonValue &w : writes) {
        const QJsonObject write = w.toObject();
        const QString name = write.contains(QLatin1String("update"))
            ? member(member(write, "update").toObject(), "name").toString()
            : write.contains(QLatin1String("delete")) ? member(write, "delete").toString()
                                                       : member(member(write, "transform").toObject(), "document").toString();
        if (named.contains(name))
            return invalid(QStringLiteral("A batch write cannot write to the same document twice: %1").arg(name));
        named.insert(name);
    }
    // Writes are applied one by one, each succeeding or failing on its own; the store keeps
    // them in one transaction of its own, which a failed write leaves untouched.
    QSqlDatabase db = m_cloud.database();
    const bool batched = db.transaction();
    QJsonArray results;
    QJsonArray statuses;
    for (qsizetype i = 0; i < writes.size(); ++i) {
        const WriteOutcome outcome = applyWrite(caller, writes.at(i).toObject(), now, i);
        if (outcome.error) {
            const QJsonObject error = errorOf(*outcome.error);
            results.append(QJsonObject{});
            statuses.append(QJsonObject{{QStringLiteral("code"), grpcCode(member(error, "status").toString())},
                                        {QStringLiteral("message"), member(error, "message")}});
        } else {
            results.append(outcome.result);
            statuses.append(QJsonObject{});
        }
    }
    if (batched)
        db.commit();
    QJsonObject out;
    if (!results.isEmpty()) {
        out.insert(QStringLiteral("writeResults"), results);
        out.insert(QStringLiteral("status"), statuses);
    }
    return DevResponse::json(200, out);
}

DevResponse DevCloudFirestore::batchGet(const DevRequest &r)
{
    const auto body = bodyObject(r);
    if (!body)
        return invalidJson();
    if (auto bad = unknownMembers(*body, {QStringLiteral("documents"), QStringLiteral("mask")}, QStringLiteral("")))
        return *bad;
    const QString caller = callerOf(r);
    QStringList mask;
    for (const QJsonValue &p : member(member(*body, "mask").toObject(), "fieldPaths").toArray())
        mask.append(p.toString());
    const QJsonArray names = member(*body, "documents").toArray();
    // Every named document is checked before anything is read.
    QStringList paths;
    for (const QJsonValue &n : names) {
        const QString path = docPathOfName(n.toString());
        if (path.isEmpty())
            return invalid(QStringLiteral("Document name \"%1\" lacks \"projects\" at index 0.").arg(n.toString()));
        if (!mayRead(caller, path))
            return denied();
        paths.append(path);
    }
    const QString readTime = m_cloud.timestamp();
    QJsonArray results;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QJsonObject doc = documentJson(paths.at(i));
        if (doc.isEmpty())
            results.append(QJsonObject{{QStringLiteral("missing"), names.at(i)}, {QStringLiteral("readTime"), readTime}});
        else
            results.append(QJsonObject{{QStringLiteral("found"), withMask(doc, mask)}, {QStringLiteral("readTime"), readTime}});
    }
    DevResponse response;
    response.status = 200;
    response.body = QJsonDocument(results).toJson(QJsonDocument::Compact);
    return response;
}
