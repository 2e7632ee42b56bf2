/*
 * Keeps two logs of this device's writes, payments and edits, keyed by entity, document and time
 * of the write. Both namespaces follow one pattern: put stores a row, rows reads a record's rows
 * in time order, and the remove functions drop them. Payments are dropped one by one, edits up to
 * a point in time; removeAll clears a record in either table.
 */
#include "services/storage/own_changes_table.h"

#include "services/storage/database_helper.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

namespace OwnPaymentsTable {

QList<Row> rows(const QString &entity, const QString &docId)
{
    QList<Row> out;
    // The times are sorted as stored, so writtenAt needs a format whose sort order is the order in
    // time.
    DatabaseHelper::instance().forEachRow(
        QStringLiteral("SELECT writtenAt, paidBefore, paidAfter FROM own_payments WHERE entity = ? AND docId = ? "
                       "ORDER BY writtenAt"),
        {entity, docId}, [&out](const QSqlQuery &q) {
            out.append({q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toLongLong()});
        });
    return out;
}

void put(const QString &entity, const QString &docId, const Row &row)
{
    // A row that clashes with a unique key of the table is replaced rather than refused, so
    // putting the same write again does not fail on it.
    DatabaseHelper::instance().write(
        QStringLiteral("INSERT OR REPLACE INTO own_payments (entity, docId, writtenAt, paidBefore, paidAfter) "
                       "VALUES (?, ?, ?, ?, ?)"),
        {entity, docId, row.writtenAt, row.paidBefore, row.paidAfter});
}

void remove(const QString &entity, const QString &docId, const QString &writtenAt)
{
    DatabaseHelper::instance().write(
        QStringLiteral("DELETE FROM own_payments WHERE entity = ? AND docId = ? AND writtenAt = ?"),
        {entity, docId, writtenAt});
}

void removeAll(const QString &entity, const QString &docId)
{
    DatabaseHelper::instance().write(QStringLiteral("DELETE FROM own_payments WHERE entity = ? AND docId = ?"),
                                     {entity, docId});
}

} // namespace OwnPaymentsTable

namespace OwnEditsTable {

QList<Row> rows(const QString &entity, const QString &docId)
{
    QList<Row> out;
    DatabaseHelper::instance().forEachRow(
        QStringLiteral("SELECT writtenAt, changes FROM own_edits WHERE entity = ? AND docId = ? ORDER BY writtenAt"),
        {entity, docId}, [&out](const QSqlQuery &q) {
            Row row{q.value(0).toString(), {}};
            // Text that does not parse gives an empty array, so the row is still returned with its
            // time but without changes. Elements that are not strings are skipped.
            for (const QJsonValue &v : QJsonDocument::fromJson(q.value(1).toString().toUtf8()).array())
                if (v.isString())
                    row.changes << v.toString();
            out.append(row);
        });
    return out;
}

void put(const QString &entity, const QString &docId, const Row &row)
{
    DatabaseHelper::instance().write(
        QStringLiteral("INSERT OR REPLACE INTO own_edits (entity, docId, writtenAt, changes) VALUES (?, ?, ?, ?)"),
        {entity, docId, row.writtenAt,
         QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(row.changes)).toJson(QJsonDocument::Compact))});
}

void removeBefore(const QString &entity, const QString &docId, const QString &writtenAt)
{
    // The comparison is strict: a row written exactly at writtenAt stays. It relies on the same
    // sortable time format as the ORDER BY in rows.
    DatabaseHelper::instance().write(QStringLiteral("DELETE FROM own_edits WHERE entity = ? AND docId = ? AND writtenAt < ?"),
                                     {entity, docId, writtenAt});
}

void removeAll(const QString &entity, const QString &docId)
{
    DatabaseHelper::instance().write(QStringLiteral("DELETE FROM own_edits WHERE entity = ? AND docId = ?"),
                                     {entity, docId});
}

} // namespace OwnEditsTable
