/*
 * Stores, finds and sums up rows of the items table through the class's general insert, update,
 * remove, query and rawQuery calls, with rows passed as maps keyed by column name. Single-row work
 * is keyed by id, while the list reads assemble SQL text and gather the values for its
 * placeholders alongside, so both must grow in the same order. Lists are paged either by offset or
 * by continuing after the last row already read. The low-stock filter and the inventory totals
 * apply the same stock rules and have to change together.
 */
#include "services/storage/database_helper.h"
#include "services/storage/short_search.h"

// Operations on the item catalogue table "items".

namespace {
const QString kItemColumns = QStringLiteral(
    "id, description, price, type, customType, hsnSacCode, barcode, syncState, quantity, "
    "stockQuantity, lowStockAlert, isFavorite, trackStock, imageUrl, localImagePath");
}

// An existing row with the same id is replaced; the table's insert triggers clear the old row's
// search pieces, since a replace fires no delete trigger.
qint64 DatabaseHelper::insertItem(const QVariantMap &row)
{
    return insert(QStringLiteral("items"), row, /*replace=*/true);
}

// The row must carry its own id: without one the condition compares id with NULL, which matches
// nothing.
int DatabaseHelper::updateItem(const QVariantMap &row)
{
    return update(QStringLiteral("items"), row, QStringLiteral("id = ?"), {row.value(QStringLiteral("id"))});
}

int DatabaseHelper::deleteItem(const QString &id)
{
    return remove(QStringLiteral("items"), QStringLiteral("id = ?"), {id});
}

std::optional<QVariantMap> DatabaseHelper::getItem(const QString &id)
{
    const QList<QVariantMap> rows = query(QStringLiteral("items"), QStringLiteral("id = ?"), {id});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

// An unknown item and a NULL path both give nullopt, while an empty stored path comes back as an
// empty string.
std::optional<QString> DatabaseHelper::getItemLocalPath(const QString &id)
{
    const QList<QVariantMap> rows =
        rawQuery(QStringLiteral("SELECT localImagePath FROM items WHERE id = ?"), {id});
    if (rows.isEmpty())
        return std::nullopt;
    const QVariant v = rows.first().value(QStringLiteral("localImagePath"));
    if (v.isNull())
        return std::nullopt;
    return v.toString();
}

QList<QVariantMap> DatabaseHelper::getItemsPaginated(int limit, int offset,
                                                     const std::optional<QString> &searchQuery)
{
    QString sql = QStringLiteral("SELECT ") + kItemColumns + QStringLiteral(" FROM items");
    QVariantList args;
    if (searchQuery && !searchQuery->isEmpty()) {
        sql += QStringLiteral(" WHERE ")
               + ShortSearch::holding(*searchQuery, {QStringLiteral("description"), QStringLiteral("barcode")}, {}, args);
    }
    sql += QStringLiteral(" ORDER BY description ASC LIMIT ? OFFSET ?");
    // Placeholders are filled by position, so these two follow any values of the search condition.
    args << limit << offset;
    return rawQuery(sql, args);
}

QList<QVariantMap> DatabaseHelper::getItemsByIds(const QStringList &ids)
{
    return ShortSearch::byIds(*this, QStringLiteral("SELECT ") + kItemColumns + QStringLiteral(" FROM items"), ids);
}

// Both sides are trimmed and lower-cased before comparing, so " Tea " finds "TEA". The keys travel
// as one JSON array in a single placeholder, whatever their number; an empty list matches no row,
// and a repeated key does not repeat its rows.
QList<QVariantMap> DatabaseHelper::getItemsByDescriptions(const QStringList &descriptions)
{
    QStringList keys;
    for (const QString &d : descriptions)
        keys << ShortSearch::asciiLower(d.trimmed());
    const QByteArray list = QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact);
    return rawQuery(QStringLiteral("SELECT ") + kItemColumns
                        + QStringLiteral(" FROM items WHERE lower(trim(description)) IN (SELECT value FROM json_each(?))"),
                    {QString::fromUtf8(list)});
}

QList<QVariantMap> DatabaseHelper::getItemListPage(const ItemListQuery &query, const QVariantList &after, int limit)
{
    // The keys are written as the indexes of the orders are, so that a page is read from an
    // index in order and the read stops at the page's end, whatever the page's number.
    QString key;
    switch (query.order) {
    case ItemListQuery::Order::name: key = QStringLiteral("lower(description)"); break;
    case ItemListQuery::Order::price: key = QStringLiteral("price"); break;
    case ItemListQuery::Order::stock: key = QStringLiteral("IFNULL(stockQuantity, 0)"); break;
    }
    // The sort value is returned as sortKey so that the caller can hand it back, with the row's
    // id, as `after` for the next page.
    QString sql = QStringLiteral("SELECT %1 AS sortKey, %2 FROM items").arg(key, kItemColumns);
    QStringList where;
    QVariantList args;
    ShortSearch::narrow(*this, query.search, QStringLiteral("items"), QStringLiteral("item_grams"),
                        {QStringLiteral("description"), QStringLiteral("barcode")}, where, args);
    // For example, stock 3 with alert 5 is listed, but stock 0 with alert 0 is not.
    if (query.lowStockOnly) {
        // Tracked (no flag counts as tracked), with stock or an alert level other than zero,
        // and at or below the alert level.
        where << QStringLiteral(
            "(trackStock IS NULL OR trackStock = 1) "
            "AND (IFNULL(stockQuantity, 0) <> 0 OR IFNULL(lowStockAlert, 0) <> 0) "
            "AND lowStockAlert IS NOT NULL AND IFNULL(stockQuantity, 0) <= lowStockAlert");
    }
    const QString direction = query.descending ? QStringLiteral("DESC") : QStringLiteral("ASC");
    // Ascending by price after (10, "b"), the next rows cost more than 10, or exactly 10 with an
    // id above "b". An `after` of another size starts at the first page.
    if (after.size() == 2) {
        where << QStringLiteral("(%1, id) %2 (?, ?)").arg(key, query.descending ? QStringLiteral("<") : QStringLiteral(">"));
        args << after.at(0) << after.at(1);
    }
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    // The id breaks ties in the key's own direction, matching the comparison above, so rows with
    // equal keys are neither repeated nor skipped between pages.
    sql += QStringLiteral(" ORDER BY %1 %2, id %2 LIMIT ?").arg(key, direction);
    args << limit;
    return rawQuery(sql, args);
}

// TOTAL gives 0 rather than NULL when no row qualifies, and summing the low-stock condition, which
// is 1 or 0, counts the items that meet it.
QVariantMap DatabaseHelper::getInventoryTotals()
{
    // The same rules as the item rows read: no trackStock means tracked, no stock means 0.
    const QList<QVariantMap> rows = rawQuery(QStringLiteral(
        "SELECT COUNT(*) AS tracked, "
        "TOTAL(COALESCE(price, 0) * COALESCE(stockQuantity, 0)) AS value, "
        "TOTAL(lowStockAlert IS NOT NULL AND COALESCE(stockQuantity, 0) <= lowStockAlert) AS low "
        "FROM items WHERE (trackStock IS NULL OR trackStock = 1) "
        "AND NOT (COALESCE(stockQuantity, 0) = 0 AND COALESCE(lowStockAlert, 0) = 0)"));
    return rows.isEmpty() ? QVariantMap() : rows.first();
}

// An item already marked synced still counts while it has a local image path but a NULL imageUrl.
bool DatabaseHelper::hasUnsyncedItems()
{
    const QList<QVariantMap> rows = rawQuery(QStringLiteral(
        "SELECT COUNT(*) as c FROM items WHERE syncState <> 'synced' "
        "OR (localImagePath IS NOT NULL AND imageUrl IS NULL)"));
    return !rows.isEmpty() && rows.first().value(QStringLiteral("c")).toLongLong() > 0;
}
