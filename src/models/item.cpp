/*
 * Turns an Item into JSON and back, and makes changed copies of it. Reading goes through three
 * small helpers that give nothing for a missing or null key and throw for a value of another kind,
 * so fromJson can pick each default with value_or. decodeList parses a whole text and hands each
 * element to fromJson; one bad element makes the entire list fail, so no partial list is returned.
 * The with-methods work on a copy and leave the original as it was.
 */
#include "models/item.h"

#include "models/map_reader.h"
#include "platform/app_error.h"
#include "utils/optional_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

namespace {

// QJsonObject::value gives Undefined for a missing key, which is why both Undefined and null are
// tested. An empty text is a value and is returned as such, not as nothing.
std::optional<QString> text(const QJsonObject &json, const QString &key)
{
    const QJsonValue v = json.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throw AppError(QStringLiteral("Item field '%1' must be a text").arg(key));
    return v.toString();
}

// Numeric text is not converted: "12" in quotes throws, 12 is read.
std::optional<double> number(const QJsonObject &json, const QString &key)
{
    const QJsonValue v = json.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isDouble())
        throw AppError(QStringLiteral("Item field '%1' must be a number").arg(key));
    return v.toDouble();
}

// Only JSON true and false pass; 0 and 1 are numbers and throw.
std::optional<bool> flag(const QJsonObject &json, const QString &key)
{
    const QJsonValue v = json.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isBool())
        throw AppError(QStringLiteral("Item field '%1' must be true or false").arg(key));
    return v.toBool();
}

} // namespace

// No key is required. An empty object gives an empty id, price 0, quantity 1, syncState "synced"
// and trackStock false, although a default-constructed Item has trackStock true.
Item Item::fromJson(const QJsonObject &json)
{
    Item item;
    item.id = text(json, QStringLiteral("id")).value_or(QString());
    item.description = text(json, QStringLiteral("description")).value_or(QString());
    item.price = number(json, QStringLiteral("price")).value_or(0);
    item.type = text(json, QStringLiteral("type"));
    item.customType = text(json, QStringLiteral("customType"));
    item.hsnSacCode = text(json, QStringLiteral("hsnSacCode"));
    item.barcode = text(json, QStringLiteral("barcode"));
    item.localImagePath = text(json, QStringLiteral("localImagePath"));
    item.imageUrl = text(json, QStringLiteral("imageUrl"));
    item.syncState = text(json, QStringLiteral("syncState")).value_or(QStringLiteral("synced"));
    item.quantity = number(json, QStringLiteral("quantity")).value_or(1);
    // Stock and threshold must be read before trackStock, whose default is derived from both:
    // stock 0 without a threshold gives false, stock 0 with threshold 5 gives true.
    item.stockQuantity = number(json, QStringLiteral("stockQuantity")).value_or(0);
    // JSON numbers arrive as doubles, so a fraction is cut off: 5.9 becomes 5. A number such as
    // 1e19 does not fit and throws, since leaving the field empty would look like an item without
    // a threshold.
    if (auto alert = number(json, QStringLiteral("lowStockAlert"))) {
        item.lowStockAlert = MapReader::wholeNumber(*alert);
        if (!item.lowStockAlert)
            throw AppError(QStringLiteral("Item field 'lowStockAlert' is out of range"));
    }
    item.isFavorite = flag(json, QStringLiteral("isFavorite")).value_or(false);
    // Old files carry no trackStock: an item with stock or a threshold was being tracked.
    item.trackStock = flag(json, QStringLiteral("trackStock"))
                          .value_or(!(item.stockQuantity == 0 && item.lowStockAlert.value_or(0) == 0));
    return item;
}

// Writes every field, trackStock included, so the derived default in fromJson applies only to JSON
// that lacks that key or holds null there.
QJsonObject Item::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("description"), description);
    o.insert(QStringLiteral("price"), price);
    o.insert(QStringLiteral("type"), OptionalText::json(type));
    o.insert(QStringLiteral("customType"), OptionalText::json(customType));
    o.insert(QStringLiteral("hsnSacCode"), OptionalText::json(hsnSacCode));
    o.insert(QStringLiteral("barcode"), OptionalText::json(barcode));
    o.insert(QStringLiteral("localImagePath"), OptionalText::json(localImagePath));
    o.insert(QStringLiteral("imageUrl"), OptionalText::json(imageUrl));
    o.insert(QStringLiteral("syncState"), syncState);
    o.insert(QStringLiteral("quantity"), quantity);
    o.insert(QStringLiteral("stockQuantity"), stockQuantity);
    // Both branches are wrapped in QJsonValue to give the conditional one type. The null is read
    // back by fromJson as no threshold.
    o.insert(QStringLiteral("lowStockAlert"),
             lowStockAlert ? QJsonValue(*lowStockAlert) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("isFavorite"), isFavorite);
    o.insert(QStringLiteral("trackStock"), trackStock);
    return o;
}

// "[]" gives an empty list, while an empty text is not valid JSON and throws. Order and repeated
// ids are kept as they stand in the array.
QList<Item> Item::decodeList(const QString &text)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    // Tested before the array check, because a failed parse yields a null document and would
    // otherwise be reported as "not a JSON array", losing the parser's message.
    if (err.error != QJsonParseError::NoError)
        throw AppError(QStringLiteral("Invalid item list: %1").arg(err.errorString()));
    if (!doc.isArray())
        throw AppError(QStringLiteral("Invalid item list: not a JSON array"));
    QList<Item> items;
    const QJsonArray array = doc.array();
    items.reserve(array.size());
    for (const QJsonValue &v : array) {
        // toObject gives an empty object for any other kind, and fromJson would accept that as an
        // item made of defaults, so the kind has to be checked first.
        if (!v.isObject())
            throw AppError(QStringLiteral("Invalid item list: an element is not an object"));
        items.append(fromJson(v.toObject()));
    }
    return items;
}

Item Item::withImageUrl(const std::optional<QString> &v) const
{
    Item c = *this;
    c.imageUrl = v;
    return c;
}

Item Item::withLocalImagePath(const std::optional<QString> &v) const
{
    Item c = *this;
    c.localImagePath = v;
    return c;
}

Item Item::withIsFavorite(bool v) const
{
    Item c = *this;
    c.isFavorite = v;
    return c;
}

// Stores the number as given, negatives included, and leaves trackStock unchanged.
Item Item::withStockQuantity(double v) const
{
    Item c = *this;
    c.stockQuantity = v;
    return c;
}

// The other with-methods do not touch syncState, so a caller that wants a change marked has to
// chain this one.
Item Item::withSyncState(const QString &v) const
{
    Item c = *this;
    c.syncState = v;
    return c;
}
