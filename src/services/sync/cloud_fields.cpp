/*
 * Reads typed values out of a pulled document's map. The readers defined here settle an absent
 * value first, then test the kind, so a wrong kind throws FieldKindError with its key instead of
 * being converted; text and real numbers are left to MapReader. Places inside a bill's lines are
 * written by lineField() and taken apart by linePlace().
 */
#include "services/sync/cloud_fields.h"

#include "models/map_reader.h"
#include "platform/clock.h"
#include "platform/app_error.h"

#include <QStringList>
#include <cmath>

namespace CloudFields {

bool isDocumentId(const QString &id)
{
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..") || id.contains(QLatin1Char('/')))
        return false;
    if (id.startsWith(QLatin1String("__")) && id.endsWith(QLatin1String("__")))
        return false;
    // Counts UTF-8 bytes, not characters: 600 characters of three bytes make 1,800 and fail.
    return id.toUtf8().size() <= 1500;
}

namespace {
[[noreturn]] void fail(const QString &key, const char *expected)
{
    throw FieldKindError(QStringLiteral("cloud field '%1' must be %2").arg(key, QLatin1String(expected)), key);
}
} // namespace

std::optional<qint64> integer(const QVariantMap &data, const QString &key)
{
    const QVariant v = data.value(key);
    if (MapReader::isAbsent(v))
        return std::nullopt;
    // Integers return before the way through double, which holds whole numbers exactly only up to
    // 2^53.
    if (MapReader::isInteger(v))
        return v.toLongLong();
    if (!MapReader::isNumber(v))
        fail(key, "a number");
    // Empty here means a number that does not fit, so it throws rather than pass for an absent
    // field.
    const std::optional<qint64> whole = MapReader::wholeNumber(v.toDouble());
    if (!whole)
        fail(key, "a finite number within the range of a 64-bit integer");
    return whole;
}

std::optional<QDateTime> date(const QVariantMap &data, const QString &key)
{
    const QVariant v = data.value(key);
    if (MapReader::isAbsent(v))
        return std::nullopt;
    // The kind is tested first because toDateTime() would also parse a text.
    if (v.typeId() != QMetaType::QDateTime || !v.toDateTime().isValid())
        fail(key, "a timestamp");
    return v.toDateTime().toLocalTime();
}

QDateTime dateOrNow(const QVariantMap &data, const QString &key)
{
    return date(data, key).value_or(Clock::now());
}

QVariantList list(const QVariantMap &data, const QString &key)
{
    const QVariant v = data.value(key);
    if (MapReader::isAbsent(v))
        return {};
    // Without this test a number would come out of toList() as an empty list, like an absent
    // field.
    if (v.typeId() != QMetaType::QVariantList && v.typeId() != QMetaType::QStringList)
        fail(key, "a list");
    return v.toList();
}

bool flag(const QVariantMap &data, const QString &key, bool fallback)
{
    const QVariant v = data.value(key);
    if (MapReader::isAbsent(v))
        return fallback;
    // toBool() would take the number 1 or the text "yes" for true.
    if (v.typeId() != QMetaType::Bool)
        fail(key, "true or false");
    return v.toBool();
}

QVariantMap mapOf(const QVariant &element, const QString &key)
{
    // An element has no fallback: a null one throws too.
    if (element.typeId() != QMetaType::QVariantMap)
        fail(key, "a list of maps");
    return element.toMap();
}

QString lineField(qsizetype index, const QString &field)
{
    const QString line = QStringLiteral("items.") + QString::number(index);
    return field.isEmpty() ? line : line + QLatin1Char('.') + field;
}

// The reverse of lineField(): "items.2.rate" gives index 2 and field "rate", "items.2" an empty
// field. Plain field names, deeper paths, "items.x" and "items.-1" give nothing.
std::optional<LinePlace> linePlace(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('.'));
    if (parts.size() < 2 || parts.size() > 3 || parts.first() != QLatin1String("items"))
        return std::nullopt;
    bool ok = false;
    const qsizetype index = parts.at(1).toLongLong(&ok);
    if (!ok || index < 0)
        return std::nullopt;
    return LinePlace{parts.first(), index, parts.size() == 3 ? parts.at(2) : QString()};
}

QString text(const QVariantMap &data, const char *key, const QString &fallback)
{
    return MapReader::textOr(data, QLatin1String(key), fallback, kDocument);
}

std::optional<QString> optText(const QVariantMap &data, const char *key)
{
    return MapReader::optionalText(data, QLatin1String(key), kDocument);
}

double real(const QVariantMap &data, const char *key, double fallback)
{
    return MapReader::numberOr(data, QLatin1String(key), fallback, kDocument);
}

std::optional<double> optReal(const QVariantMap &data, const char *key)
{
    return MapReader::optionalNumber(data, QLatin1String(key), kDocument);
}

} // namespace CloudFields
