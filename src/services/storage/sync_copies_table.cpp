/*
 * Reads and writes three tables of the sync's state: sync_copies, sync_pull_marks and
 * sync_pending. Each function sends its SQL through DatabaseHelper with bound values, and the
 * readers fill a local from a row callback, so when no row matches they return that local as it
 * was made: empty, or false. Lookups of many copies share one helper that cuts the ids into
 * slices. Nothing is held in memory between calls.
 */
#include "services/storage/sync_copies_table.h"

#include "services/storage/database_helper.h"

#include <QSqlQuery>

namespace {
// Runs the SELECT (its list of ids left as %1) over the documents, in slices below SQLite's
// limit on bound values.
void forEachCopyRow(const QString &select, const QString &entity, const QStringList &docIds,
                    const std::function<void(const QSqlQuery &)> &row)
{
    // The entity is bound too, so a query carries at most 401 values.
    constexpr qsizetype kSlice = 400;
    // 1,000 ids run as queries of 400, 400 and 200. An empty list runs none, so the IN list is
    // never empty.
    for (qsizetype start = 0; start < docIds.size(); start += kSlice) {
        const QStringList slice = docIds.mid(start, kSlice);
        QStringList marks;
        // Values are bound by position: the select must have the entity's mark before its IN list.
        QVariantList args{entity};
        for (const QString &id : slice) {
            marks << QStringLiteral("?");
            args << id;
        }
        // Only marks go into the SQL text, "?,?,?" for three ids; the ids themselves stay bound,
        // so no character in them needs escaping.
        DatabaseHelper::instance().forEachRow(select.arg(marks.join(QLatin1Char(','))), args, row);
    }
}
} // namespace

namespace SyncCopiesTable {

std::optional<Copy> copy(const QString &entity, const QString &docId)
{
    // Stays empty when no row matches, which a caller can tell from a copy whose text is empty.
    std::optional<Copy> found;
    DatabaseHelper::instance().forEachRow(
        QStringLiteral("SELECT fields, updateTime FROM sync_copies WHERE entity = ? AND docId = ?"), {entity, docId},
        [&found](const QSqlQuery &q) { found = Copy{q.value(0).toString(), q.value(1).toString()}; });
    return found;
}

// An id without a kept copy has no key in the result. An id given twice still ends as one entry,
// even when its two places fall in different slices.
QHash<QString, Copy> copies(const QString &entity, const QStringList &docIds)
{
    QHash<QString, Copy> out;
    forEachCopyRow(QStringLiteral("SELECT fields, updateTime, docId FROM sync_copies WHERE entity = ? AND docId IN (%1)"),
                   entity, docIds, [&out](const QSqlQuery &q) {
                       // The docId is selected last, so columns 0 and 1 follow the order of Copy's
                       // fields.
                       out.insert(q.value(2).toString(), Copy{q.value(0).toString(), q.value(1).toString()});
                   });
    return out;
}

// Leaves the fields out of the SELECT, so comparing times does not load the text of whole
// documents.
QHash<QString, QString> updateTimes(const QString &entity, const QStringList &docIds)
{
    QHash<QString, QString> out;
    forEachCopyRow(QStringLiteral("SELECT docId, updateTime FROM sync_copies WHERE entity = ? AND docId IN (%1)"),
                   entity, docIds,
                   [&out](const QSqlQuery &q) { out.insert(q.value(0).toString(), q.value(1).toString()); });
    return out;
}

// Replaces both values of a row already there, so the text and its update time always change
// together.
void put(const QString &entity, const QString &docId, const QByteArray &fieldsText, const QString &updateTime)
{
    // Bound as bytes, stored as text.
    DatabaseHelper::instance().write(QStringLiteral("INSERT OR REPLACE INTO sync_copies (entity, docId, fields, "
                                                    "updateTime) VALUES (?, ?, CAST(? AS TEXT), ?)"),
                                     {entity, docId, fieldsText, updateTime});
}

// A document without a kept copy matches no row, and nothing changes.
void remove(const QString &entity, const QString &docId)
{
    DatabaseHelper::instance().write(QStringLiteral("DELETE FROM sync_copies WHERE entity = ? AND docId = ?"),
                                     {entity, docId});
}

// Searches the whole text for the name in its quotes: total becomes %"total"%, which passes over
// "subtotal". A nested key or a text value spelled the same matches as well.
QStringList naming(const QString &entity, const QString &field)
{
    QStringList out;
    DatabaseHelper::instance().forEachRow(
        QStringLiteral("SELECT docId FROM sync_copies WHERE entity = ? AND fields LIKE ?"),
        {entity, QStringLiteral("%\"") + field + QStringLiteral("\"%")},
        [&out](const QSqlQuery &q) { out << q.value(0).toString(); });
    return out;
}

} // namespace SyncCopiesTable

namespace PullMarksTable {

// No mark at all comes back as an empty optional, apart from a mark that counts 0 documents.
std::optional<Mark> mark(const QString &entity)
{
    std::optional<Mark> found;
    DatabaseHelper::instance().forEachRow(
        QStringLiteral("SELECT readTime, documents FROM sync_pull_marks WHERE entity = ?"), {entity},
        [&found](const QSqlQuery &q) { found = Mark{q.value(0).toString(), q.value(1).toLongLong()}; });
    return found;
}

// Updates an existing row in place, and only if one of the two values differs: the same read time
// with 120 documents again changes no row, with 119 it does.
void put(const QString &entity, const Mark &mark)
{
    DatabaseHelper::instance().write(
        QStringLiteral("INSERT INTO sync_pull_marks (entity, readTime, documents) VALUES (?, ?, ?) "
                       "ON CONFLICT(entity) DO UPDATE SET readTime = excluded.readTime, documents = excluded.documents "
                       "WHERE readTime != excluded.readTime OR documents != excluded.documents"),
        {entity, mark.readTime, mark.documents});
}

// Subtracts within the SQL, so the count need not be read first. The read time stays, and a
// collection without a mark gets none.
void countDelete(const QString &entity)
{
    DatabaseHelper::instance().write(
        QStringLiteral("UPDATE sync_pull_marks SET documents = documents - 1 WHERE entity = ?"), {entity});
}

} // namespace PullMarksTable

namespace PendingWritesTable {

// The row's arrival is the answer, its value is not read; LIMIT 1 ends the search at the first.
bool any(const QString &entity)
{
    bool found = false;
    DatabaseHelper::instance().forEachRow(QStringLiteral("SELECT 1 FROM sync_pending WHERE entity = ? LIMIT 1"),
                                          {entity}, [&found](const QSqlQuery &) { found = true; });
    return found;
}

QHash<QString, QString> all(const QString &entity)
{
    QHash<QString, QString> out;
    DatabaseHelper::instance().forEachRow(
        QStringLiteral("SELECT docId, attempts FROM sync_pending WHERE entity = ?"), {entity},
        [&out](const QSqlQuery &q) { out.insert(q.value(0).toString(), q.value(1).toString()); });
    return out;
}

// Gives a null string when the document has no row.
QString attempts(const QString &entity, const QString &docId)
{
    QString found;
    DatabaseHelper::instance().forEachRow(
        QStringLiteral("SELECT attempts FROM sync_pending WHERE entity = ? AND docId = ?"), {entity, docId},
        [&found](const QSqlQuery &q) { found = q.value(0).toString(); });
    return found;
}

// The text given replaces the stored one whole; to add an attempt, the caller passes the earlier
// ones along with it.
void put(const QString &entity, const QString &docId, const QString &attempts)
{
    DatabaseHelper::instance().write(
        QStringLiteral("INSERT OR REPLACE INTO sync_pending (entity, docId, attempts) VALUES (?, ?, ?)"),
        {entity, docId, attempts});
}

void remove(const QString &entity, const QString &docId)
{
    DatabaseHelper::instance().write(QStringLiteral("DELETE FROM sync_pending WHERE entity = ? AND docId = ?"),
                                     {entity, docId});
}

} // namespace PendingWritesTable
