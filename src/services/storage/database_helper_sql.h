#pragma once

#include "platform/app_error.h"
#include "services/storage/database_helper.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

// Statement helpers shared by the source files of DatabaseHelper.
namespace storage_detail {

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

} // namespace storage_detail
