/*
 * Translates between an Item and a row of column values. Writing keeps absent optional fields as
 * nulls, required texts as non-null texts and the two flags as 1 or 0. Reading is strict about the
 * id and the range of the threshold; the other cells are converted from whatever kind they hold,
 * with a default where the cell is null or missing.
 */
#include "models/item_row.h"

#include "models/map_reader.h"
#include "platform/app_error.h"

#include <QMetaType>

namespace {

// The null still carries the QString type. MapReader::textOf turns it back into std::nullopt, so
// an absent text survives a round trip and stays distinct from an empty one.
QVariant nullableText(const std::optional<QString> &v)
{
    return v ? QVariant(*v) : QVariant(QMetaType::fromType<QString>());
}

// A null QString would be bound as SQL NULL; required columns get the empty text.
QString nonNull(const QString &s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

double numberOr(const QVariant &v, double fallback)
{
    return v.isNull() ? fallback : v.toDouble();
}

} // namespace

QVariantMap ItemRow::toMap(const Item &item)
{
    return {
        {QStringLiteral("id"), nonNull(item.id)},
        {QStringLiteral("description"), nonNull(item.description)},
        {QStringLiteral("price"), item.price},
        {QStringLiteral("type"), nullableText(item.type)},
        {QStringLiteral("customType"), nullableText(item.customType)},
        {QStringLiteral("hsnSacCode"), nullableText(item.hsnSacCode)},
        {QStringLiteral("barcode"), nullableText(item.barcode)},
        {QStringLiteral("localImagePath"), nullableText(item.localImagePath)},
        {QStringLiteral("imageUrl"), nullableText(item.imageUrl)},
        {QStringLiteral("syncState"), nonNull(item.syncState)},
        {QStringLiteral("quantity"), item.quantity},
        {QStringLiteral("stockQuantity"), item.stockQuantity},
        {QStringLiteral("lowStockAlert"),
         item.lowStockAlert ? QVariant(*item.lowStockAlert) : QVariant(QMetaType::fromType<qint64>())},
        {QStringLiteral("isFavorite"), item.isFavorite ? 1 : 0},
        {QStringLiteral("trackStock"), item.trackStock ? 1 : 0},
    };
}

Item ItemRow::fromMap(const QVariantMap &row)
{
    const QVariant id = row.value(QStringLiteral("id"));
    // The kind is checked as well as null, because toString would quietly turn a numeric id into
    // text.
    if (id.isNull() || id.metaType().id() != QMetaType::QString)
        throw AppError(QStringLiteral("Item row without a text id"));
    Item item;
    item.id = id.toString();
    // textOf converts any kind of cell, so a code stored as the number 1234 is read as "1234"
    // instead of failing.
    item.description = MapReader::textOf(row.value(QStringLiteral("description"))).value_or(QString());
    item.price = numberOr(row.value(QStringLiteral("price")), 0);
    item.type = MapReader::textOf(row.value(QStringLiteral("type")));
    item.customType = MapReader::textOf(row.value(QStringLiteral("customType")));
    item.hsnSacCode = MapReader::textOf(row.value(QStringLiteral("hsnSacCode")));
    item.barcode = MapReader::textOf(row.value(QStringLiteral("barcode")));
    item.localImagePath = MapReader::textOf(row.value(QStringLiteral("localImagePath")));
    item.imageUrl = MapReader::textOf(row.value(QStringLiteral("imageUrl")));
    item.syncState = MapReader::textOf(row.value(QStringLiteral("syncState"))).value_or(QStringLiteral("synced"));
    item.quantity = numberOr(row.value(QStringLiteral("quantity")), 1);
    item.stockQuantity = numberOr(row.value(QStringLiteral("stockQuantity")), 0);
    const QVariant alert = row.value(QStringLiteral("lowStockAlert"));
    if (!alert.isNull()) {
        // Integers as stored; a real (legacy rows) truncated when it fits.
        item.lowStockAlert = MapReader::isInteger(alert) ? std::optional<qint64>(alert.toLongLong())
                                                         : MapReader::wholeNumber(alert.toDouble());
        if (!item.lowStockAlert)
            throw AppError(QStringLiteral("Item row lowStockAlert is out of range"));
    }
    // Compared as a number, so 1 and 1.0 both count as set, while 2 does not. A null cell means
    // not a favourite.
    const QVariant fav = row.value(QStringLiteral("isFavorite"));
    item.isFavorite = !fav.isNull() && fav.toDouble() == 1;
    // Here a null cell means tracked, the opposite of isFavorite. Item::fromJson differs: it
    // derives a missing trackStock from the stock and the threshold.
    const QVariant track = row.value(QStringLiteral("trackStock"));
    item.trackStock = track.isNull() || track.toDouble() == 1;
    return item;
}
