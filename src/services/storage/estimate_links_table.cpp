/*
 * Looks up and stores links between estimates and the bills made from them, in the
 * estimate_conversions table through the shared DatabaseHelper. Both lookups go through linkWhere,
 * which reads the columns by position, so their SELECT lists must keep the order of Link's fields.
 */
#include "services/storage/estimate_links_table.h"

#include "services/storage/database_helper.h"

#include <QSqlQuery>

namespace EstimateLinksTable {
namespace {
std::optional<Link> linkWhere(const QString &sql, const QString &key)
{
    std::optional<Link> found;
    // Both queries end in LIMIT 1, so at most one row is read; with none, the result stays empty.
    DatabaseHelper::instance().forEachRow(sql, {key}, [&found](const QSqlQuery &q) {
        found = Link{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()};
    });
    return found;
}
} // namespace

std::optional<Link> ofEstimate(const QString &estimateId)
{
    return linkWhere(QStringLiteral("SELECT estimateId, estimateNumber, billId, billNumber FROM estimate_conversions "
                                    "WHERE estimateId = ? LIMIT 1"),
                     estimateId);
}

std::optional<Link> ofBill(const QString &billId)
{
    return linkWhere(QStringLiteral("SELECT estimateId, estimateNumber, billId, billNumber FROM estimate_conversions "
                                    "WHERE billId = ? LIMIT 1"),
                     billId);
}

void add(const Link &link)
{
    // A row that conflicts with a uniqueness rule of the table is dropped without an error, and
    // the caller isn't told.
    DatabaseHelper::instance().write(QStringLiteral("INSERT OR IGNORE INTO estimate_conversions (estimateId, "
                                                    "estimateNumber, billId, billNumber) VALUES (?, ?, ?, ?)"),
                                     {link.estimateId, link.estimateNumber, link.billId, link.billNumber});
}

QList<qint64> convertedSyncedEstimates()
{
    // Links hold cloud ids, so the join goes through remoteId; an estimate whose remoteId is NULL
    // matches none. A NULL syncState counts as synced.
    return DatabaseHelper::instance().readRows(
        QStringLiteral("SELECT e.id FROM estimates e JOIN estimate_conversions c ON e.remoteId = c.estimateId "
                       "WHERE e.syncState IS NULL OR e.syncState = 'synced'"),
        {}, [](const QSqlQuery &q) { return q.value(0).toLongLong(); });
}

} // namespace EstimateLinksTable
