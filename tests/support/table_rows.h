#pragma once

#include <QVariantMap>

// Rows written straight into the database's tables by storage tests.
namespace TableRows {

// A customer row with the columns that may not be NULL.
inline QVariantMap customer(const QString &id, const QString &name, const QString &phone, int favorite = 0)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("type"), QStringLiteral("Customer")},
            {QStringLiteral("name"), name},
            {QStringLiteral("phone"), phone},
            {QStringLiteral("address"), QString()},
            {QStringLiteral("createdAt"), QStringLiteral("2025-01-01T10:00:00.000")},
            {QStringLiteral("isFavorite"), favorite}};
}

} // namespace TableRows
