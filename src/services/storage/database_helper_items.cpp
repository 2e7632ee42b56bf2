#include "services/storage/database_helper.h"

// Operations on the item catalogue table "items".

qint64 DatabaseHelper::insertItem(const QVariantMap &row)
{
    return insert(QStringLiteral("items"), row, /*replace=*/true);
}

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
    QString sql = QStringLiteral(
        "SELECT id, description, price, type, customType, hsnSacCode, barcode, syncState, quantity, "
        "stockQuantity, lowStockAlert, isFavorite, trackStock, imageUrl, localImagePath FROM items");
    QVariantList args;
    if (searchQuery && !searchQuery->isEmpty()) {
        // The text is a LIKE pattern as typed: "%" and "_" in it act as wildcards.
        const QString pattern = QLatin1Char('%') + *searchQuery + QLatin1Char('%');
        sql += QStringLiteral(" WHERE (description LIKE ? OR barcode LIKE ?)");
        args << pattern << pattern;
    }
    sql += QStringLiteral(" ORDER BY description ASC LIMIT ? OFFSET ?");
    args << limit << offset;
    return rawQuery(sql, args);
}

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

bool DatabaseHelper::hasUnsyncedItems()
{
    const QList<QVariantMap> rows = rawQuery(QStringLiteral(
        "SELECT COUNT(*) as c FROM items WHERE syncState <> 'synced' "
        "OR (localImagePath IS NOT NULL AND imageUrl IS NULL)"));
    return !rows.isEmpty() && rows.first().value(QStringLiteral("c")).toLongLong() > 0;
}
