/*
 * Builds two SELECTs over a table and number column chosen by the caller, one for numbers held
 * more than once and one for other holders of a given number.
 */
#include "services/storage/number_series_table.h"

#include "services/storage/database_helper.h"

namespace NumberSeriesTable {

QList<QVariantMap> repeated(const QString &table, const QString &column, bool withBillType)
{
    // Only the few rows of a repeated number are read.
    const QString numbers = QStringLiteral("SELECT %1 FROM %2 WHERE %1 IS NOT NULL GROUP BY %1 HAVING COUNT(*) > 1")
                                .arg(column, table);
    // Names cannot be bound as values, so table and column are pasted into the SQL and must come
    // from code, not from user input.
    return DatabaseHelper::instance().rawQuery(QStringLiteral("SELECT %1 AS number%3 FROM %2 WHERE %1 IN (%4)")
                                                   .arg(column, table,
                                                        withBillType ? QStringLiteral(", billType") : QString(),
                                                        numbers));
}

QList<QVariantMap> carrying(const QString &table, const QString &column, const QString &number,
                            const QString &remoteId, bool withBillType)
{
    // IFNULL keeps rows without a remoteId in the result: NULL != 'x' is NULL in SQL and would
    // drop them.
    return DatabaseHelper::instance().rawQuery(
        QStringLiteral("SELECT %1 AS number%3 FROM %2 WHERE %1 = ? AND IFNULL(remoteId, '') != ?")
            .arg(column, table, withBillType ? QStringLiteral(", billType") : QString()),
        {number, remoteId});
}

} // namespace NumberSeriesTable
