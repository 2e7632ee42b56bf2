#pragma once

#include "platform/app_error.h"
#include "services/storage/database_helper.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

// Statement helpers shared by the source files of DatabaseHelper.
namespace storage_detail {

// What DatabaseHelper keeps of one connection: the GUI thread's, or the storage worker's.
struct ConnectionState {
    QString name; // empty when none is open
    QString account;
    int depth = 0; // transactions open: the outermost a real one, inner ones savepoints
    QHash<QString, QSqlQuery> statements; // prepared once
    bool searchHeld = false;
    // The outermost transaction takes the write lock at its start.
    bool immediate = false;
};
// Binds the calling thread's DatabaseHelper calls to the state's connection (null: the GUI
// thread's again).
void bindThread(ConnectionState *state);

inline QString quoted(const QString &identifier)
{
    QString s = identifier;
    s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// Runs a statement on the given connection; throws on failure.
inline QSqlQuery run(QSqlDatabase db, const QString &sql, const QVariantList &args = {}, bool forwardOnly = false)
{
    QSqlQuery q(db);
    q.setForwardOnly(forwardOnly);
    if (!q.prepare(sql))
        throw AppError(DatabaseHelper::plainError(q.lastError()));
    for (const QVariant &a : args)
        q.addBindValue(a);
    if (!q.exec())
        throw AppError(DatabaseHelper::plainError(q.lastError()));
    return q;
}

inline bool exists(QSqlDatabase &db, const QString &type, const QString &name)
{
    QSqlQuery q = run(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = ? AND name = ?"), {type, name});
    return q.next();
}

// The value of a stored bill's number (Invoice::sequenceOf, 0 for a tax invoice's copy) as an
// SQL expression over the bill's columns, each prefixed with `row` ("new.", "i." or "").
QString sequenceValueSql(const QString &row);

} // namespace storage_detail
