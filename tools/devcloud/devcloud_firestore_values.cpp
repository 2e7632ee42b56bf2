/*
 * Checks, compares, measures and filters Firestore's typed JSON values, objects with a single kind
 * member such as {"integerValue":"5"}. Values from a request go through normalFields or
 * normalValue, which bring them to one form; the comparing and sizing code reads values without
 * checking them again and so relies on that form. Filters and masks reach into nested maps by
 * field paths, which fieldSegments splits into names. The request checks answer nothing when they
 * find no objection and a ready 400 response otherwise. No state is kept between calls beyond
 * constant tables and regular expressions compiled once.
 */
#include "devcloud_firestore_values.h"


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

namespace DevFirestore {

// Capture 1 is the project id and capture 2 is what follows "documents", with its leading slash or
// colon, or empty. The dot has to match line breaks too, or a path with one inside would not match
// at all.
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

// A missing name gives an undefined value, whose toObject, toArray and toString are empty. Chains
// of member calls can therefore walk down through levels that may be absent without a test at each
// step.
QJsonValue member(const QJsonObject &o, const char *name)
{
    return o.value(QLatin1String(name));
}

// "a.`b.c`.d" -> a, b.c, d
QStringList fieldSegments(const QString &path)
{
    // Backquotes are dropped and only switch quoting on and off; a backslash escapes the next
    // character inside quotes and is an ordinary character outside them.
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
    // The last name has no dot after it and is added here. Even an empty path gives one (empty)
    // segment, so the list is never empty, which putField needs for its first().
    segments << current;
    return segments;
}

// Goes down one map per segment: "a.b" reads fields.a, then its mapValue.fields.b. A value of
// another kind on the way has no mapValue, so the next level is empty and the lookup ends with
// nothing.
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
    // The list of segments must not be empty. Each call handles one name and hands the rest to
    // itself.
    const QString head = segments.first();
    if (segments.size() == 1) {
        if (value)
            fields.insert(head, *value);
        else
            fields.remove(head);
        return;
    }
    // When a value is set below a field that is absent or not a map, inner starts empty, and the
    // field becomes a map holding just the new path. Existing members of a map are kept.
    QJsonObject inner = member(member(fields.value(head).toObject(), "mapValue").toObject(), "fields").toObject();
    // Removing below an absent field has to stop here, or the insert at the end would leave an
    // empty map where there was nothing.
    if (!value && !fields.contains(head))
        return;
    putField(inner, segments.mid(1), value);
    // inner is a copy, so the changed map has to be put back into its parent at each level on the
    // way up.
    fields.insert(head, QJsonObject{{QStringLiteral("mapValue"), QJsonObject{{QStringLiteral("fields"), inner}}}});
}

// A lenient reader for comparing times already in stored form; a text that does not fit the
// pattern counts as 0. Use parseTimestampMicros where a bad time has to be refused.
qint64 timestampMicros(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^(.{19})(?:\\.(\\d{1,9}))?(Z|[+-]\\d{2}:\\d{2})$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return 0;
    QDateTime t = QDateTime::fromString(m.captured(1) + m.captured(3), Qt::ISODate);
    // Zeros are appended and six digits kept, so "5" becomes 500000 and "123456789" becomes
    // 123456. The fraction always counts forward from the whole second, also before 1970.
    return t.toSecsSinceEpoch() * 1000000 + (m.captured(2) + QStringLiteral("000000")).left(6).toLongLong();
}

// Firestore's order of value kinds.
int kindRank(const QJsonObject &v)
{
    // The two tables run in parallel and must keep the same length and order; the loop's 11 is
    // that length. Integers and doubles share rank 2, so they are compared with each other as
    // numbers.
    static const char *kinds[] = {"nullValue",  "booleanValue", "integerValue",   "doubleValue", "timestampValue",
                                  "stringValue", "bytesValue",  "referenceValue", "geoPointValue", "arrayValue",
                                  "mapValue"};
    static const int ranks[] = {0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9};
    for (int i = 0; i < 11; ++i) {
        if (v.contains(QLatin1String(kinds[i])))
            return ranks[i];
    }
    // An empty object or an unknown kind sorts after the known ones.
    return 10;
}

// For values of rank 2. An integer beyond 2^53 can lose its last digits here, which is why
// compareValues compares two integers without it.
double number(const QJsonObject &v)
{
    if (v.contains(QLatin1String("integerValue")))
        return member(v, "integerValue").toVariant().toDouble();
    const QJsonValue d = member(v, "doubleValue");
    // JSON has no number for NaN or the infinities, so they come as texts: "NaN", "Infinity" or
    // "-Infinity". normalValue lets no other text through, so looking at the leading minus is
    // enough.
    if (d.isString())
        return d.toString() == QLatin1String("NaN") ? std::nan("") : d.toString().startsWith(QLatin1Char('-'))
            ? -INFINITY : INFINITY;
    return d.toDouble();
}

// Declared ahead because lists compare their elements with compareValues, which in turn compares
// arrays with compareLists.
int compareValues(const QJsonObject &a, const QJsonObject &b);

int compareLists(const QJsonArray &a, const QJsonArray &b)
{
    for (qsizetype i = 0; i < a.size() && i < b.size(); ++i) {
        if (const int c = compareValues(a.at(i).toObject(), b.at(i).toObject()))
            return c;
    }
    // With no difference in the common part, the shorter list comes first: [1,2] sorts before
    // [1,2,0].
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Gives -1, 0 or 1. Different kind ranks decide alone, so a text is above any number; within one
// rank the contents are compared.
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
        // The flags are "is a number", and false sorts before true: NaN against 5 gives -1, NaN
        // against NaN gives 0. Without this step NaN would come out equal to every number, as both
        // less-than tests fail.
        if (std::isnan(x) || std::isnan(y))
            return cmp(!std::isnan(x), !std::isnan(y)); // NaN sorts first
        // Two integers are compared as 64-bit numbers, because as doubles 9007199254740993 and
        // 9007199254740992 would look equal. A mixed pair goes on to the comparison as doubles.
        if (a.contains(QLatin1String("integerValue")) && b.contains(QLatin1String("integerValue")))
            return cmp(member(a, "integerValue").toVariant().toLongLong(), member(b, "integerValue").toVariant().toLongLong());
        return cmp(x, y);
    }
    case 3:
        return cmp(timestampMicros(member(a, "timestampValue").toString()), timestampMicros(member(b, "timestampValue").toString()));
    case 4:
        // UTF-8 bytes sort by code point. QString compares UTF-16 units, which would put
        // characters above U+FFFF before those from U+E000 to U+FFFF.
        return cmp(member(a, "stringValue").toString().toUtf8(), member(b, "stringValue").toString().toUtf8());
    case 5:
        // Decoded first, since the base64 alphabet is not in byte order and the texts would sort
        // differently from the bytes they stand for.
        return cmp(QByteArray::fromBase64(member(a, "bytesValue").toString().toLatin1()),
                   QByteArray::fromBase64(member(b, "bytesValue").toString().toLatin1()));
    case 6:
        return cmp(member(a, "referenceValue").toString(), member(b, "referenceValue").toString());
    case 8:
        return compareLists(member(member(a, "arrayValue").toObject(), "values").toArray(),
                            member(member(b, "arrayValue").toObject(), "values").toArray());
    // Nulls, geo points, maps and unknown kinds are compared by their compact JSON text.
    // QJsonObject keeps its keys sorted, so the order in which a request listed the members makes
    // no difference.
    default: {
        const QByteArray x = QJsonDocument(a).toJson(QJsonDocument::Compact);
        const QByteArray y = QJsonDocument(b).toJson(QJsonDocument::Compact);
        return cmp(x, y);
    }
    }
}

// Equality for filters and array lookups: 3 and 3.0 are the same, while NaN equals nothing, not
// even NaN. Testing a alone is enough, as a comparison of 0 with a NaN means that b is NaN as
// well.
bool sameValue(const QJsonObject &a, const QJsonObject &b)
{
    return compareValues(a, b) == 0 && !(kindRank(a) == 2 && std::isnan(number(a)));
}

// A value of any other kind gives an empty list, so the array operators simply find nothing in it.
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
    // The range operators match only within one rank. "age > 5" must not find a text, although
    // compareValues sorts texts above numbers.
    const bool comparable = kindRank(*value) == kindRank(operand);
    const int c = compareValues(*value, operand);
    if (op == QLatin1String("EQUAL"))
        return sameValue(*value, operand);
    // A null field is left out of NOT_EQUAL and NOT_IN, whatever the operand is.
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
    // The roles are turned round compared with ARRAY_CONTAINS: here the operand is the list and
    // the stored value is what is looked up in it.
    if (op == QLatin1String("NOT_IN"))
        return kindRank(*value) != 0 && !arrayHas(arrayOf(operand), *value);
    if (op == QLatin1String("ARRAY_CONTAINS"))
        return arrayHas(arrayOf(*value), operand);
    if (op == QLatin1String("ARRAY_CONTAINS_ANY")) {
        const QJsonArray wanted = arrayOf(operand);
        // One wanted element found in the stored array is enough. An empty wanted list matches no
        // document.
        return std::any_of(wanted.begin(), wanted.end(),
                           [&](const QJsonValue &w) { return arrayHas(arrayOf(*value), w.toObject()); });
    }
    // An operator not handled above matches no document and raises no error here.
    return false;
}

bool matches(const QJsonObject &fields, const QJsonObject &filter)
{
    // A query without a filter arrives as an empty object and takes every document.
    if (filter.isEmpty())
        return true;
    if (filter.contains(QLatin1String("fieldFilter")))
        return matchesFieldFilter(fields, member(filter, "fieldFilter").toObject());
    if (filter.contains(QLatin1String("unaryFilter"))) {
        const QJsonObject u = member(filter, "unaryFilter").toObject();
        const auto value = fieldValue(fields, member(member(u, "field").toObject(), "fieldPath").toString());
        // A missing field is not a null field: it fails even IS_NULL, as it fails the field
        // filters.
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
        // A null counts as neither NaN nor "not NaN", so IS_NOT_NAN leaves it out. An unknown
        // operator also ends here with false.
        return op == QLatin1String("IS_NOT_NAN") && !isNan && !isNull;
    }
    const QJsonObject composite = member(filter, "compositeFilter").toObject();
    const QJsonArray filters = member(composite, "filters").toArray();
    // Each member of a composite may itself be a composite, so the filter tree is walked by
    // recursion. An operator other than OR is taken as AND.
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
    // A request without a body reads as an empty object, so that the caller can tell it from a
    // malformed one, which gives nothing.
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
    // Only the object's own names are checked, not those of the objects inside it, which need a
    // call of their own. The first unknown name in key order is the one reported.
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
    // Groups 1 to 6 are the date and time, 7 the fraction, 8 the "Z", and 9 to 11 the sign, hours
    // and minutes of an offset. Either "Z" or an offset has to be there.
    static const QRegularExpression re(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{1,9}))?(?:(Z)|([+-])(\\d{2}):(\\d{2}))$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The pattern only checks digits; this refuses dates and times that do not exist, such as
    // February 30 or 24:00:00.
    if (!date.isValid() || !time.isValid() || date.year() < 1)
        return std::nullopt;
    qint64 seconds = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
    // Local time ahead of UTC has to go back: for 08:34:05+05:30 the offset is 19800 seconds, and
    // taking it off gives 03:04:05 UTC.
    if (m.captured(8).isEmpty()) {
        const qint64 offset = (m.captured(10).toInt() * 60 + m.captured(11).toInt()) * 60;
        seconds += m.captured(9) == QLatin1String("+") ? -offset : offset;
    }
    // Digits past the microsecond are cut off, not rounded: ".1234569" counts as 123456.
    const qint64 micros = seconds * 1000000 + (m.captured(7) + QStringLiteral("000000")).left(6).toLongLong();
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    // The year is tested again after the offset is applied, which can push a time over the edge:
    // 0001-01-01T00:00:00+01:00 falls before year 1 in UTC.
    if (utc.date().year() < 1 || utc.date().year() > 9999)
        return std::nullopt;
    return micros;
}

// A stored document's "updatedAt" time in microseconds, when it holds a time.
std::optional<qint64> updatedAtOf(const QJsonObject &fields)
{
    // Nothing when the field is missing, holds another kind or cannot be read as a time.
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
        // A strict bound gives the same floor as an inclusive one, so the floor also admits a
        // document at exactly that time. It only narrows the candidates; the filter itself still
        // has to be tested.
        if (member(member(field, "field").toObject(), "fieldPath").toString() != QLatin1String("updatedAt")
            || (op != QLatin1String("GREATER_THAN") && op != QLatin1String("GREATER_THAN_OR_EQUAL")))
            return std::nullopt;
        const QJsonValue at = member(member(field, "value").toObject(), "timestampValue");
        return at.isString() ? parseTimestampMicros(at.toString()) : std::nullopt;
    }
    const QJsonObject composite = member(where, "compositeFilter").toObject();
    // Under OR a document below the bound may still match through another branch, so no floor can
    // be taken from it.
    if (member(composite, "op").toString() != QLatin1String("AND"))
        return std::nullopt;
    // Each member of an AND must hold, so any one bound is a correct floor. The first one found is
    // used, even if a later one is higher.
    for (const QJsonValue &f : member(composite, "filters").toArray())
        if (const auto floor = updatedAtFloor(f.toObject()))
            return floor;
    return std::nullopt;
}

// UTC with 0, 3 or 6 fractional digits, as the service writes times it keeps to the microsecond.
QString timestampOfMicros(qint64 micros)
{
    // Rounds down before 1970 as well, so that the fraction is never negative. For -1 the seconds
    // are -1 and the fraction 999999, written as 1969-12-31T23:59:59.999999Z; plain division would
    // give second 0 and fraction -1.
    const qint64 seconds = micros >= 0 ? micros / 1000000 : -((-micros + 999999) / 1000000);
    const qint64 fraction = micros - seconds * 1000000;
    QString text = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    // Six digits when there is anything below a millisecond, otherwise three, and none for a whole
    // second: 500000 becomes ".500" and 500001 becomes ".500001". The zero padding keeps 5000 as
    // ".005".
    if (fraction % 1000 != 0)
        text += QStringLiteral(".%1").arg(fraction, 6, 10, QLatin1Char('0'));
    else if (fraction != 0)
        text += QStringLiteral(".%1").arg(fraction / 1000, 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

std::optional<qint64> parseInt64(const QJsonValue &v)
{
    // A text can carry the full 64-bit range; one that is not a number or is out of range fails
    // through ok.
    if (v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    if (v.isDouble()) {
        const double d = v.toDouble();
        // A JSON number counts only when it is whole and below 2^53. From there on neighbouring
        // integers share a double, so the number meant could no longer be told. 5.0 passes as 5,
        // 5.5 does not.
        if (std::trunc(d) == d && std::abs(d) < 9007199254740992.0)
            return qint64(d);
    }
    return std::nullopt;
}

// Where a value sits in the request ("writes[0].update.fields.items.values[2]"), spelled out
// only for an error.
struct ValuePlace {
    // Points at the place in the calling function's frame, so a place is valid only while the call
    // that made it is running and must not be kept.
    const ValuePlace *parent = nullptr;
    QString name;         // the outermost place, or a field's name
    qsizetype index = -1; // an array element's index
    QString text() const
    {
        if (!parent)
            return name;
        // Built from the outermost place inwards. An index of 0 or more marks an array element,
        // which has no name of its own.
        return parent->text() + (index >= 0 ? QStringLiteral(".values[%1]").arg(index) : QLatin1Char('.') + name);
    }
};

// Declared ahead because normalValue checks a map's members with it, and it checks each member
// with normalValue.
bool normalMembers(QJsonObject &map, const ValuePlace &place, QString &error, bool &changed);

// Checks one typed value as the service parses it and gives it back in the service's form
// (integers as texts, times in UTC, null as null). error tells what is wrong otherwise. A
// value already in that form comes back as the same object, not a copy.
std::optional<QJsonObject> normalValue(const QJsonValue &in, const ValuePlace &place, QString &error)
{
    // Fills in error and gives the empty result in one step. The place is turned into text only
    // here, so valid values cost no string building.
    auto fail = [&](const QString &why) -> std::optional<QJsonObject> {
        error = QStringLiteral("Invalid value at '%1': %2").arg(place.text(), why);
        return std::nullopt;
    };
    if (!in.isObject())
        return fail(QStringLiteral("a value must be an object with one kind"));
    const QJsonObject o = in.toObject();
    // Exactly one member is what makes the two begin() reads below valid.
    if (o.size() != 1)
        return fail(QStringLiteral("a value must have exactly one kind"));
    const QString kind = o.begin().key();
    const QJsonValue v = o.begin().value();
    if (kind == QLatin1String("nullValue")) {
        // Both a JSON null and the enum name "NULL_VALUE" are taken, and both are stored as null.
        // Any other non-text value reads as an empty text and is refused.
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
        // Written anew from the parsed number, so 5, "5" and "005" are all stored as "5".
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
        // With this option a character outside base64 makes decoding fail; by default Qt would
        // skip it and accept the text.
        if (!v.isString() || !QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors))
            return fail(QStringLiteral("bytesValue must be base64"));
        return o;
    }
    if (kind == QLatin1String("geoPointValue")) {
        // Either coordinate may be left out; one that is present has to be a number.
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
        // An array without a list, with an empty one or with members besides "values" counts as
        // changed, so it is rebuilt below. An empty array is thus always stored as
        // {"arrayValue":{}}.
        bool changed = !values.isArray() || out.isEmpty() || v.toObject().size() != 1;
        for (qsizetype i = 0; i < out.size(); ++i) {
            const QJsonValue element = out.at(i);
            // The element's place points to this value's place, which lives on in the caller while
            // the element is checked.
            const auto normal = normalValue(element, ValuePlace{&place, QString(), i}, error);
            if (!normal)
                return std::nullopt;
            // Only the element's own kind is looked at, so an array directly inside an array is
            // refused while one inside a map inside an array is allowed.
            if (normal->contains(QLatin1String("arrayValue")))
                return fail(QStringLiteral("Cannot have nested arrays."));
            // Written back only when it differs, because the first write to a shared QJsonArray
            // copies it.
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
        // Same rule as for arrays: a map that is empty or has members besides "fields" is rebuilt,
        // and an empty one is stored as {"mapValue":{}}.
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

// Starts a chain of places: this one has no parent, so its text is where itself and its depth is
// 0.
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
    // Climbs until the next place up is the outermost one. For an error deep inside items.x.y this
    // gives "items".
    return place.parent && place.parent->parent ? fieldOf(*place.parent) : place.name;
}

// Stops at the first bad member and may by then have rewritten earlier ones, so the map must be
// dropped on false. changed is only ever set to true here; the caller gives it its starting value.
bool normalMembers(QJsonObject &map, const ValuePlace &place, QString &error, bool &changed)
{
    // Read through constant iterators: the map is written (and so copied) only for a change.
    for (qsizetype i = 0; i < map.size(); ++i) {
        // The iterator is fetched anew each time, since an insert below can invalidate it. The
        // insert replaces an existing key, so the number and order of members stay the same and i
        // remains right.
        const auto it = map.constBegin() + i;
        const QString key = it.key();
        const QJsonValue value = it.value();
        const ValuePlace at{&place, key};
        if (key.isEmpty()) {
            error = QStringLiteral("Invalid value at '%1': property names must not be empty.").arg(place.text());
            return false;
        }
        // Without the length test "__" and "___" would count as reserved too, as the start and the
        // end may overlap.
        if (key.size() >= 4 && key.startsWith(QLatin1String("__")) && key.endsWith(QLatin1String("__"))) {
            error = QStringLiteral("Invalid property name \"%1\": names matching __.*__ are reserved.").arg(key);
            return false;
        }
        // Array elements add a level as well as map members: for a field holding an array of maps,
        // the field is at 1, the element at 2 and the map's members at 3. The test comes before
        // going down into the value.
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
    // Left out or null means a document without fields, which is valid; anything else that is not
    // a map is an error.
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
    // Paths that the document lacks are skipped. Paths below the same map are merged, because
    // putField keeps what is already there: "a.b" and "a.c" give one map a with both.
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
    // A status not in the table is reported as 2, gRPC's UNKNOWN.
    return codes.value(status, 2);
}

// Takes the error object back out of a finished response's body, and is empty when the body holds
// none.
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
    // With no current number there is nothing to combine with, so the operand becomes the value,
    // also over a text or a map.
    if (!current || !isNumber(*current))
        return operand;
    const bool ints = current->contains(QLatin1String("integerValue")) && operand.contains(QLatin1String("integerValue"));
    if (op == QLatin1String("increment")) {
        if (ints) {
            const qint64 a = member(*current, "integerValue").toString().toLongLong();
            const qint64 b = member(operand, "integerValue").toString().toLongLong();
            qint64 sum = 0;
            // Signed overflow is undefined in C++, so the addition is checked and held at the
            // limit. Both numbers have the same sign when it overflows, so the sign of b tells
            // which limit: the largest value plus 1 stays the largest value.
            if (__builtin_add_overflow(a, b, &sum))
                sum = b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
            return QJsonObject{{QStringLiteral("integerValue"), QString::number(sum)}};
        }
        // One double among the two makes the result a double: integer 1 plus 0.5 gives 1.5.
        return QJsonObject{{QStringLiteral("doubleValue"), number(*current) + number(operand)}};
    }
    const int c = compareValues(*current, operand);
    // On a tie the current value stays, and with it its kind: the maximum of integer 3 and double
    // 3.0 remains integer 3. The same holds for the minimum, which is what any other operator here
    // means.
    if (op == QLatin1String("maximum"))
        return c >= 0 ? *current : operand;
    return c <= 0 ? *current : operand;
}

// The service's size of a value as it stores it: texts and names take their UTF-8 bytes and
// one more, numbers and times 8, true/false and null 1, maps and arrays what they hold.
qint64 storedSize(const QJsonObject &value)
{
    const QString kind = value.isEmpty() ? QString() : value.begin().key();
    const QJsonValue v = value.isEmpty() ? QJsonValue() : value.begin().value();
    if (kind == QLatin1String("stringValue"))
        return v.toString().toUtf8().size() + 1;
    // Counts the decoded bytes, not the longer base64 text, and adds no extra byte.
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
        // A map costs its names as well as its values: {"a":"hi"} takes 2 for the name and 3 for
        // the text, 5 in all.
        for (auto it = fields.begin(); it != fields.end(); ++it)
            size += it.key().toUtf8().size() + 1 + storedSize(it.value().toObject());
        return size;
    }
    return 8; // integers, doubles, timestamps
}

// A document's stored size: its name's segments, its fields, and 32 bytes.
qint64 documentSize(const QString &docPath, const QJsonObject &fields)
{
    // Example: the path users/u1 with one integer field n takes 48, then 6 and 3 for the path's
    // segments, then 2 and 8 for the field, 67 in all.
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
    // The limit counts UTF-8 bytes, so a path with accented letters reaches it with fewer
    // characters.
    if (path.toUtf8().size() > 1500)
        return invalid(QStringLiteral("Field path is too long: %1 bytes, at most 1500.").arg(path.toUtf8().size()));
    static const QRegularExpression plain(QStringLiteral("^[a-zA-Z_][a-zA-Z_0-9]*$"));
    static const QRegularExpression quoted(QStringLiteral("^`(?:[^`\\\\]|(?:\\\\.))+`$"));
    // Split at dots outside backquotes, keeping the quotes.
    QStringList segments;
    // Unlike fieldSegments, this keeps quotes and backslashes in the segments, because the two
    // patterns below have to see them to tell a quoted name from a plain one.
    QString current;
    bool inQuotes = false;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        // The escaped character is taken together with its backslash, so an escaped backquote does
        // not end the quoting and a dot after it still belongs to the name.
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
    // An empty segment, as in "a..b" or an empty path, fits neither pattern and is refused too.
    for (const QString &s : std::as_const(segments)) {
        if (!plain.match(s).hasMatch() && !quoted.match(s).hasMatch())
            return invalid(QStringLiteral("Invalid property path \"%1\". Unquoted property paths must match regex "
                                          "([a-zA-Z_][a-zA-Z_0-9]*), and quoted property paths must match regex "
                                          "(`(?:[^`\\\\]|(?:\\\\.))+`)")
                               .arg(path));
    }
    return std::nullopt;
}

QJsonObject withMask(QJsonObject doc, const QStringList &mask)
{
    // An empty mask means that no mask was given, so the document comes back whole, not stripped
    // of its fields.
    if (mask.isEmpty())
        return doc;
    const QJsonObject fields = projected(member(doc, "fields").toObject(), mask);
    doc.remove(QStringLiteral("fields"));
    // When none of the masked fields exist, the document has no "fields" member at all; its other
    // members stay.
    if (!fields.isEmpty())
        doc.insert(QStringLiteral("fields"), fields);
    return doc;
}

// Query parameters a read or write may carry; anything else is refused.
std::optional<DevResponse> unknownParameters(const DevRequest &r, const QStringList &known)
{
    // These are accepted on every request that is checked here, without the caller having to list
    // them.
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

std::optional<DevResponse> badResourcePath(const QString &prefix, const QString &path)
{
    // Collection and document ids follow the same rules, so each segment of the path is checked
    // alike.
    for (const QString &id : path.split(QLatin1Char('/'))) {
        if (id.size() >= 4 && id.startsWith(QLatin1String("__")) && id.endsWith(QLatin1String("__")))
            return invalid(QStringLiteral("Resource id \"%1\" is invalid because it is reserved.").arg(id));
        if (id.toUtf8().size() > kMaxIdBytes)
            return invalid(QStringLiteral("Resource id \"%1...\" is invalid because it is longer than %2 bytes.")
                               .arg(id.left(32))
                               .arg(kMaxIdBytes));
    }
    const QString name = prefix + QLatin1Char('/') + path;
    // The limit is on the full resource name with the database prefix, so it can be reached
    // although every single id is within its own limit.
    if (name.toUtf8().size() > kMaxNameBytes)
        return invalid(QStringLiteral("Document name \"%1...\" is longer than %2 bytes.").arg(name.left(96)).arg(kMaxNameBytes));
    return std::nullopt;
}

std::optional<DevResponse> tooManyWrites(const QJsonArray &writes)
{
    if (writes.size() > kMaxWrites)
        return invalid(QStringLiteral("maximum %1 writes allowed per request").arg(kMaxWrites));
    // Transforms are added up over the whole request, so several writes to one document share a
    // single allowance. Looking up a new name starts its count at 0.
    QHash<QString, qsizetype> transforms; // document name -> field transforms
    for (const QJsonValue &w : writes) {
        const QJsonObject write = w.toObject();
        if (write.contains(QLatin1String("update"))) {
            // An update carries its transforms beside the document. Writes that are neither an
            // update nor a transform count only towards the number of writes.
            transforms[member(member(write, "update").toObject(), "name").toString()] +=
                member(write, "updateTransforms").toArray().size();
        } else if (write.contains(QLatin1String("transform"))) {
            const QJsonObject t = member(write, "transform").toObject();
            transforms[member(t, "document").toString()] += member(t, "fieldTransforms").toArray().size();
        }
    }
    for (auto it = transforms.cbegin(); it != transforms.cend(); ++it) {
        if (it.value() > kMaxTransformsPerDocument)
            return invalid(QStringLiteral("maximum %1 field transforms allowed per document: %2")
                               .arg(kMaxTransformsPerDocument)
                               .arg(it.key()));
    }
    return std::nullopt;
}

namespace {
// The fields a filter asks to be equal to a value (an AND of such filters included).
// The fields the filter asks equal, and those it ranges over (which order the answer as an
// orderBy would).
void filterFields(const QJsonObject &where, QStringList &equal, QStringList &ranged)
{
    // A composite has no "fieldFilter", so op is empty and neither list grows here; its members
    // are taken up by the recursion below. Testing the start of the operator also covers the
    // OR_EQUAL forms.
    const QJsonObject field = member(where, "fieldFilter").toObject();
    const QString op = member(field, "op").toString();
    const QString path = member(member(field, "field").toObject(), "fieldPath").toString();
    if (op == QLatin1String("EQUAL"))
        equal.append(path);
    else if (op.startsWith(QLatin1String("LESS_THAN")) || op.startsWith(QLatin1String("GREATER_THAN")))
        ranged.append(path);
    const QJsonObject composite = member(where, "compositeFilter").toObject();
    // The branches of an OR add nothing to either list, as no single one of them has to hold.
    if (member(composite, "op").toString() == QLatin1String("AND")) {
        for (const QJsonValue &f : member(composite, "filters").toArray())
            filterFields(f.toObject(), equal, ranged);
    }
}
} // namespace

std::optional<DevResponse> needsIndex(const QString &prefix, const QString &collectionId, const QJsonObject &where,
                                      const QList<QPair<QString, bool>> &orders, const QList<QStringList> &indexes)
{
    QStringList equal;
    QStringList ranged;
    filterFields(where, equal, ranged);
    // Without an equality that has to hold, no composite index is asked for, whatever the order or
    // range.
    if (equal.isEmpty())
        return std::nullopt;
    // A range sorts the answer by its field just as an orderBy does, so ranged fields have to be
    // covered like ordered ones.
    QList<QPair<QString, bool>> ordering = orders;
    for (const QString &field : std::as_const(ranged))
        ordering.append({field, false});
    // An index is a list with the collection id first and its fields after it. It serves when it
    // holds the order field and all the equal fields; their positions in the list are not
    // compared.
    const auto indexed = [&](const QString &orderField) {
        for (const QStringList &index : indexes) {
            if (index.value(0) != collectionId || !index.contains(orderField))
                continue;
            if (std::all_of(equal.cbegin(), equal.cend(), [&](const QString &f) { return index.contains(f); }))
                return true;
        }
        return false;
    };
    for (const auto &order : std::as_const(ordering)) {
        // Order by name needs no index, and a field fixed by equality has just one value, so
        // ordering by it changes nothing. With uid equal to a value and order by time, an index
        // holding the collection id, uid and time passes.
        if (order.first == QLatin1String("__name__") || equal.contains(order.first) || indexed(order.first))
            continue;
        // The service names the console page where the missing index can be made.
        const QString project = prefix.section(QLatin1Char('/'), 1, 1);
        // The link's last part is the base64 of "collection:equalField,orderField". It names only
        // the first equal field and the first order field that no index covers, as the loop ends
        // here.
        return DevResponse::error(400,
                                  QStringLiteral("The query requires an index. You can create it here: "
                                                 "https://console.firebase.google.com/v1/r/project/%1/firestore/"
                                                 "indexes?create_composite=%2")
                                      .arg(project, QString::fromLatin1(QStringLiteral("%1:%2,%3")
                                                                            .arg(collectionId, equal.first(), order.first)
                                                                            .toUtf8()
                                                                            .toBase64())),
                                  QStringLiteral("FAILED_PRECONDITION"));
    }
    return std::nullopt;
}

} // namespace DevFirestore
