/*
 * Turns a Customer into a map of column names to values and rebuilds one from such a map. Both
 * directions use the same 17 column names, so a name changed in one must be changed in the other.
 * Dates travel as ISO text and flags as 1 or 0. On reading, a broken id or date stops the row with
 * AppError, while a missing name, type or other descriptive field gets a default or stays empty.
 */
#include "models/customer_row.h"

#include "models/map_reader.h"
#include "platform/app_error.h"
#include "utils/format.h"

namespace {

// An empty optional becomes an invalid QVariant, which fromMap sees as null and reads back as no
// date.
QVariant nullableDate(const std::optional<QDateTime> &v) { return v ? QVariant(Dates::toIso(*v)) : QVariant(); }

// Names the column in the error, so that a bad createdAt can be told from a bad khataAddedAt.
// Callers deal with null first, since here it would be parsed as text.
QDateTime dateOf(const QVariant &v, const char *column)
{
    const std::optional<QDateTime> dt = Dates::parseIso(v.toString());
    if (!dt)
        throw AppError(QStringLiteral("Customer row: '%1' is not a date").arg(QLatin1String(column)));
    return *dt;
}

} // namespace

QVariantMap CustomerRow::toMap(const Customer &c)
{
    return {
        {QStringLiteral("id"), c.id},
        {QStringLiteral("type"), c.type},
        {QStringLiteral("name"), c.name},
        {QStringLiteral("phone"), c.phone},
        {QStringLiteral("address"), c.address},
        {QStringLiteral("createdAt"), Dates::toIso(c.createdAt)},
        {QStringLiteral("inKhata"), c.inKhata ? 1 : 0},
        {QStringLiteral("khataAddedAt"), nullableDate(c.khataAddedAt)},
        {QStringLiteral("fathersName"), MapReader::of(c.fathersName)},
        {QStringLiteral("className"), MapReader::of(c.className)},
        {QStringLiteral("rollNo"), MapReader::of(c.rollNo)},
        {QStringLiteral("section"), MapReader::of(c.section)},
        {QStringLiteral("registrationNo"), MapReader::of(c.registrationNo)},
        {QStringLiteral("localPhotoPath"), MapReader::of(c.localPhotoPath)},
        {QStringLiteral("photoUrl"), MapReader::of(c.photoUrl)},
        {QStringLiteral("syncState"), c.syncState},
        {QStringLiteral("isFavorite"), c.isFavorite ? 1 : 0},
    };
}

Customer CustomerRow::fromMap(const QVariantMap &row)
{
    // The type is checked as well as null, because toString() would quietly turn a numeric id such
    // as 7 into the text "7".
    const QVariant id = row.value(QStringLiteral("id"));
    if (id.isNull() || id.typeId() != QMetaType::QString)
        throw AppError(QStringLiteral("Customer row without a text id"));
    const QVariant created = row.value(QStringLiteral("createdAt"));
    if (created.isNull() || created.typeId() != QMetaType::QString)
        throw AppError(QStringLiteral("Customer row without a creation time"));
    Customer c;
    c.id = id.toString();
    c.type = MapReader::textOf(row.value(QStringLiteral("type"))).value_or(QStringLiteral("Customer"));
    c.name = MapReader::textOf(row.value(QStringLiteral("name"))).value_or(QString());
    c.phone = MapReader::textOf(row.value(QStringLiteral("phone"))).value_or(QString());
    c.address = MapReader::textOf(row.value(QStringLiteral("address"))).value_or(QString());
    c.createdAt = dateOf(created, "createdAt");
    const QVariant inKhata = row.value(QStringLiteral("inKhata"));
    // Only a value that converts to 1 counts as set; null, 0 and 2 read as false. isFavorite below
    // follows the same rule.
    c.inKhata = !inKhata.isNull() && inKhata.toLongLong() == 1;
    const QVariant added = row.value(QStringLiteral("khataAddedAt"));
    // Null means no date and is skipped; a value that is present must parse, or the whole row is
    // refused.
    if (!added.isNull())
        c.khataAddedAt = dateOf(added, "khataAddedAt");
    c.fathersName = MapReader::textOf(row.value(QStringLiteral("fathersName")));
    c.className = MapReader::textOf(row.value(QStringLiteral("className")));
    c.rollNo = MapReader::textOf(row.value(QStringLiteral("rollNo")));
    c.section = MapReader::textOf(row.value(QStringLiteral("section")));
    c.registrationNo = MapReader::textOf(row.value(QStringLiteral("registrationNo")));
    c.localPhotoPath = MapReader::textOf(row.value(QStringLiteral("localPhotoPath")));
    c.photoUrl = MapReader::textOf(row.value(QStringLiteral("photoUrl")));
    c.syncState = MapReader::textOf(row.value(QStringLiteral("syncState"))).value_or(QStringLiteral("synced"));
    const QVariant fav = row.value(QStringLiteral("isFavorite"));
    c.isFavorite = !fav.isNull() && fav.toLongLong() == 1;
    return c;
}
