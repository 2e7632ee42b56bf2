/*
 * Answers what a pull asks about local rows, without changing them. Each function runs its query
 * through DatabaseHelper::forEachRow, whose callback fills a local result. Lookups of a single row
 * return nullopt when no row matches. Table and column names are pasted into the SQL, so they must
 * come from code, while keys are bound.
 */
#include "services/storage/pulled_rows_table.h"

#include "services/storage/database_helper.h"

#include <QSqlQuery>

namespace PulledRowsTable {

QSet<QString> heldRemoteIds(const QString &table, const QStringList &remoteIds)
{
    QSet<QString> held;
    // In slices below SQLite's limit on bound values.
    constexpr qsizetype kSlice = 400;
    // 900 ids make three queries, of 400, 400 and 100; an empty list makes none. The set merges
    // the results, so an id repeated across slices is held once.
    for (qsizetype start = 0; start < remoteIds.size(); start += kSlice) {
        const QStringList slice = remoteIds.mid(start, kSlice);
        const QVariantList args(slice.cbegin(), slice.cend());
        QStringList marks;
        for (qsizetype i = 0; i < slice.size(); ++i)
            marks << QStringLiteral("?");
        DatabaseHelper::instance().forEachRow(
            QStringLiteral("SELECT remoteId FROM %1 WHERE remoteId IN (%2)").arg(table, marks.join(QLatin1Char(','))),
            args, [&held](const QSqlQuery &q) { held.insert(q.value(0).toString()); });
    }
    return held;
}

std::optional<Link> linkOf(const QString &table, const QString &keyColumn, const QString &key)
{
    std::optional<Link> found;
    // The callback runs at most once because of LIMIT 1; without a match it never runs and found
    // stays empty.
    DatabaseHelper::instance().forEachRow(
        QStringLiteral("SELECT id, syncState FROM %1 WHERE %2 = ? LIMIT 1").arg(table, keyColumn), {key},
        [&found](const QSqlQuery &q) { found = Link{q.value(0), q.value(1)}; });
    return found;
}

QList<QPair<qint64, QString>> syncedEntriesOf(const QString &customerId)
{
    QList<QPair<qint64, QString>> entries;
    // A missing sync state counts as synced here too; any other state keeps the entry out of the
    // list.
    DatabaseHelper::instance().forEachRow(
        QStringLiteral("SELECT id, remoteId FROM transactions WHERE customerId = ? AND (syncState IS NULL OR "
                       "syncState = 'synced')"),
        {customerId}, [&entries](const QSqlQuery &q) { entries.append({q.value(0).toLongLong(), q.value(1).toString()}); });
    return entries;
}

namespace {
// The key is a QVariant so that a text remoteId and a numeric id can share this one query.
std::optional<Bill> pulledBillWhere(const QString &column, const QVariant &key)
{
    std::optional<Bill> found;
    DatabaseHelper::instance().forEachRow(
        QStringLiteral("SELECT id, remoteId, syncState, invoiceNumber FROM invoices WHERE %1 = ? LIMIT 1").arg(column),
        {key}, [&found](const QSqlQuery &q) {
            // The columns are read by position, so the order in the SELECT and the order of Bill's
            // fields must change together.
            found = Bill{q.value(0).toLongLong(), q.value(1).toString(),
                         q.isNull(2) ? QStringLiteral("synced") : q.value(2).toString(), q.value(3).toString()};
        });
    return found;
}
} // namespace

std::optional<Bill> billByRemoteId(const QString &remoteId) { return pulledBillWhere(QStringLiteral("remoteId"), remoteId); }

std::optional<Bill> billById(qint64 id) { return pulledBillWhere(QStringLiteral("id"), id); }

} // namespace PulledRowsTable
