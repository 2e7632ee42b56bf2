/*
 * Keeps the rows of the table customers, passing them as maps from column name to value instead of
 * through a record type. Single rows are written and read by id, while the list reads share
 * kCustomerColumns and so return the same customer columns. getCustomersPaginated() skips rows by
 * offset, whereas getCustomerListPage() continues after the last row of the page before.
 */
#include "services/storage/database_helper.h"
#include "services/storage/row_texts.h"
#include "services/storage/short_search.h"

// Operations on the customer table "customers".

namespace {
const QString kCustomers = QStringLiteral("customers");
// The columns of the list reads, in one place: a column added to the table shows up in them only
// once it is named here.
const QString kCustomerColumns = QStringLiteral(
    "id, type, name, phone, address, createdAt, inKhata, khataAddedAt, fathersName, className, "
    "rollNo, section, registrationNo, syncState, isFavorite, photoUrl, localPhotoPath");
}

qint64 DatabaseHelper::insertCustomer(const QVariantMap &row)
{
    return insert(kCustomers, RowTexts::withEmptyTexts(row), /*replace=*/true);
}

// The row names its own target through its id, so the map must hold one.
int DatabaseHelper::updateCustomer(const QVariantMap &row)
{
    return update(kCustomers, RowTexts::withEmptyTexts(row), QStringLiteral("id = ?"), {row.value(QStringLiteral("id"))});
}

int DatabaseHelper::deleteCustomer(const QString &id)
{
    return remove(kCustomers, QStringLiteral("id = ?"), {id});
}

std::optional<QVariantMap> DatabaseHelper::getCustomer(const QString &id)
{
    const QList<QVariantMap> rows = query(kCustomers, QStringLiteral("id = ?"), {id});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

// A missing customer and a stored NULL path both give nullopt, so the result does not tell them
// apart.
std::optional<QString> DatabaseHelper::getCustomerLocalPath(const QString &id)
{
    const QList<QVariantMap> rows =
        rawQuery(QStringLiteral("SELECT localPhotoPath FROM customers WHERE id = ?"), {id});
    if (rows.isEmpty())
        return std::nullopt;
    const QVariant v = rows.first().value(QStringLiteral("localPhotoPath"));
    if (v.isNull())
        return std::nullopt;
    return v.toString();
}

QList<QVariantMap> DatabaseHelper::getCustomersPaginated(int limit, int offset,
                                                         const std::optional<QString> &searchQuery)
{
    QString sql = QStringLiteral("SELECT ") + kCustomerColumns + QStringLiteral(" FROM customers");
    QVariantList args;
    if (searchQuery && !searchQuery->isEmpty()) {
        // The values of the search go into args here, so limit and offset must be appended
        // afterwards to match the order of the question marks.
        sql += QStringLiteral(" WHERE ")
               + ShortSearch::holding(*searchQuery, {QStringLiteral("name"), QStringLiteral("phone")},
                                      QStringLiteral("phone"), args);
    }
    sql += QStringLiteral(" ORDER BY isFavorite DESC, name ASC LIMIT ? OFFSET ?");
    args << limit << offset;
    return rawQuery(sql, args);
}

QList<QVariantMap> DatabaseHelper::getCustomerListPage(const QString &search, bool nameDescending,
                                                       const QVariantList &after, int limit)
{
    // Written as the indexes of the two orders are, so that a page is read from the index in
    // order and the read stops at the page's end, whatever the page's number.
    const QString favorite = QStringLiteral("(IFNULL(isFavorite, 0) = 1)");
    // The favourite flag travels with each row as sortKey, 1 or 0, so that it can be handed back
    // as the first value of after.
    QString sql = QStringLiteral("SELECT %1 AS sortKey, %2 FROM customers").arg(favorite, kCustomerColumns);
    QStringList where;
    QVariantList args;
    ShortSearch::narrow(*this, search, QStringLiteral("customers"), QStringLiteral("customer_grams"),
                        {QStringLiteral("name"), QStringLiteral("phone")}, where, args, QStringLiteral("phone"));
    // after holds the sortKey, name and id of the last row shown; with any other length the list
    // starts at its top. After {1, Ann, c7} with names ascending come the favourites beyond (Ann,
    // c7), then the customers with 0.
    if (after.size() == 3) {
        // Favourites (1) come before the others (0); within each the names run either way.
        where << QStringLiteral("(%1 < ? OR (%1 = ? AND (name, id) %2 (?, ?)))")
                     .arg(favorite, nameDescending ? QStringLiteral("<") : QStringLiteral(">"));
        args << after.at(0) << after.at(0) << after.at(1) << after.at(2);
    }
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    // The id runs in the same direction as the name because the row comparison of (name, id) above
    // uses a single < or > for both.
    sql += nameDescending ? QStringLiteral(" ORDER BY %1 DESC, name DESC, id DESC LIMIT ?").arg(favorite)
                          : QStringLiteral(" ORDER BY %1 DESC, name ASC, id ASC LIMIT ?").arg(favorite);
    args << limit;
    return rawQuery(sql, args);
}

QList<QVariantMap> DatabaseHelper::getCustomersByIds(const QStringList &ids)
{
    return ShortSearch::byIds(*this, QStringLiteral("SELECT ") + kCustomerColumns + QStringLiteral(" FROM customers"), ids);
}

bool DatabaseHelper::hasUnsyncedCustomers()
{
    // A customer marked as synced still counts while its photo has a local path but no URL.
    const QList<QVariantMap> rows = rawQuery(QStringLiteral(
        "SELECT COUNT(*) as c FROM customers WHERE syncState <> 'synced' "
        "OR (localPhotoPath IS NOT NULL AND photoUrl IS NULL)"));
    return !rows.isEmpty() && rows.first().value(QStringLiteral("c")).toLongLong() > 0;
}
