#include "services/storage/database_helper.h"
#include "services/storage/row_texts.h"

// Operations on the customer table "customers".

namespace {
const QString kCustomers = QStringLiteral("customers");
}

qint64 DatabaseHelper::insertCustomer(const QVariantMap &row)
{
    return insert(kCustomers, RowTexts::withEmptyTexts(row), /*replace=*/true);
}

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
                                                         const std::optional<QString> &searchQuery,
                                                         bool nameDescending)
{
    QString sql = QStringLiteral(
        "SELECT id, type, name, phone, address, createdAt, inKhata, khataAddedAt, fathersName, className, "
        "rollNo, section, registrationNo, syncState, isFavorite, photoUrl, localPhotoPath FROM customers");
    QVariantList args;
    if (searchQuery && !searchQuery->isEmpty()) {
        // The text is a LIKE pattern as typed: "%" and "_" in it act as wildcards.
        const QString pattern = QLatin1Char('%') + *searchQuery + QLatin1Char('%');
        sql += QStringLiteral(" WHERE (name LIKE ? OR phone LIKE ?)");
        args << pattern << pattern;
    }
    sql += nameDescending ? QStringLiteral(" ORDER BY isFavorite DESC, name DESC LIMIT ? OFFSET ?")
                          : QStringLiteral(" ORDER BY isFavorite DESC, name ASC LIMIT ? OFFSET ?");
    args << limit << offset;
    return rawQuery(sql, args);
}

bool DatabaseHelper::hasUnsyncedCustomers()
{
    const QList<QVariantMap> rows = rawQuery(QStringLiteral(
        "SELECT COUNT(*) as c FROM customers WHERE syncState <> 'synced' "
        "OR (localPhotoPath IS NOT NULL AND photoUrl IS NULL)"));
    return !rows.isEmpty() && rows.first().value(QStringLiteral("c")).toLongLong() > 0;
}
