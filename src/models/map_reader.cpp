/*
 * Reads typed values out of a row map. The strict readers look up the key, settle the absent case,
 * check the kind and only then convert, because QVariant's own conversions would turn a wrong kind
 * into a plausible value. Their failures leave as FieldKindError. The amount pair instead gives
 * nothing, or 0, for a kind it cannot use.
 */
#include "models/map_reader.h"

#include <cmath>

#include "platform/app_error.h"
#include "utils/format.h"

namespace MapReader {

namespace {
// Being noreturn, it lets callers go straight on to the conversion after the check. A message
// reads like "TransactionEntry: 'customerId' must be text".
[[noreturn]] void fail(const char *record, const QString &key, const char *expected)
{
    throw FieldKindError(QStringLiteral("%1: '%2' must be %3").arg(QLatin1String(record), key, QLatin1String(expected)),
                         key);
}
} // namespace

// In Qt 6 a QVariant that holds a null QString is not itself null, so such a value counts as
// present text.
bool isAbsent(const QVariant &v) { return !v.isValid() || v.isNull(); }

// Bool has a type id of its own and is therefore refused, though toLongLong would convert it.
bool isInteger(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isNumber(const QVariant &v)
{
    return isInteger(v) || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

bool isText(const QVariant &v) { return v.typeId() == QMetaType::QString; }

// Present but empty text is accepted.
QString requiredText(const QVariantMap &m, const QString &key, const char *record)
{
    const QVariant v = m.value(key);
    if (isAbsent(v) || !isText(v))
        fail(record, key, "text");
    return v.toString();
}

std::optional<QString> optionalText(const QVariantMap &m, const QString &key, const char *record)
{
    const QVariant v = m.value(key);
    if (isAbsent(v))
        return std::nullopt;
    if (!isText(v))
        fail(record, key, "text or null");
    return v.toString();
}

// The fallback replaces only an absent value; empty text is returned as it is.
QString textOr(const QVariantMap &m, const QString &key, const QString &fallback, const char *record)
{
    return optionalText(m, key, record).value_or(fallback);
}

// A floating-point value fails even when it is whole, such as 5.0.
std::optional<qint64> optionalInt(const QVariantMap &m, const QString &key, const char *record)
{
    const QVariant v = m.value(key);
    if (isAbsent(v))
        return std::nullopt;
    if (!isInteger(v))
        fail(record, key, "an integer or null");
    return v.toLongLong();
}

std::optional<double> optionalNumber(const QVariantMap &m, const QString &key, const char *record)
{
    const QVariant v = m.value(key);
    if (isAbsent(v))
        return std::nullopt;
    if (!isNumber(v))
        fail(record, key, "a number or null");
    return v.toDouble();
}

std::optional<qint64> wholeNumber(double value)
{
    // 2^63 is exact as a double; every double below it truncates to a valid qint64.
    constexpr double limit = 9223372036854775808.0;
    // NaN compares false with both limits below, so it would slip through the range test without
    // this check.
    if (!std::isfinite(value))
        return std::nullopt;
    const double whole = std::trunc(value);
    // The limits are uneven because qint64 runs from -2^63 to 2^63 - 1: -2^63 passes, 2^63 does
    // not. Within range, 7.9 gives 7 and -7.9 gives -7.
    if (whole < -limit || whole >= limit)
        return std::nullopt;
    return static_cast<qint64>(whole);
}

double numberOr(const QVariantMap &m, const QString &key, double fallback, const char *record)
{
    return optionalNumber(m, key, record).value_or(fallback);
}

// Absent and unusable values both end as 0; a caller that must tell them from a real 0 needs
// optionalAmount.
double amount(const QVariantMap &m, const QString &key)
{
    return optionalAmount(m, key).value_or(0.0);
}

std::optional<double> optionalAmount(const QVariantMap &m, const QString &key)
{
    const QVariant v = m.value(key);
    if (isAbsent(v))
        return std::nullopt;
    if (isNumber(v))
        return v.toDouble();
    if (isText(v))
        return Numbers::parse(v.toString());
    // Other kinds, bool among them, count as no amount and raise no error.
    return std::nullopt;
}

QDateTime requiredDate(const QVariantMap &m, const QString &key, const char *record)
{
    const QVariant v = m.value(key);
    if (isAbsent(v) || !isText(v))
        fail(record, key, "ISO-8601 date text");
    const auto parsed = Dates::parseIso(v.toString());
    if (!parsed)
        throw FieldKindError(
            QStringLiteral("%1: '%2' is not a valid date: %3").arg(QLatin1String(record), key, v.toString()), key);
    return *parsed;
}

// Works on its own copy of the map. The invalid QVariant that of() gives for an empty optional is
// left alone and stays NULL, but a null that carries the QString type becomes empty text.
QVariantMap withEmptyTexts(QVariantMap map)
{
    for (auto it = map.begin(); it != map.end(); ++it) {
        // The type is tested first, since toString would also be null for values that are not
        // texts.
        if (it.value().typeId() == QMetaType::QString && it.value().toString().isNull())
            it.value() = QStringLiteral("");
    }
    return map;
}

} // namespace MapReader
