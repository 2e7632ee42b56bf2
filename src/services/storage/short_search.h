#pragma once

#include "services/storage/database_helper.h"

#include <QJsonArray>
#include <algorithm>
#include <QJsonDocument>
#include <QStringList>
#include <QVariantList>

// The search and the look-up by ids that the customer and item lists share.
namespace ShortSearch {

// SQLite's lower(): ASCII letters only, as LIKE compares them.
inline QString asciiLower(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    }
    return out;
}

// Adds the conditions of a search typed as a LIKE pattern over `columns` of `table`. Without
// wildcards the search is narrowed to the rows holding its rarest piece of one or two
// characters, read from the pieces table `grams` (rows of very long texts are always
// candidates), unless so many rows hold it that the list's own order, read from its index,
// meets a page of matches sooner: reading the pieces costs the rows holding it, reading the
// order about a page's worth of rows divided by the share of rows that match.
inline void narrow(DatabaseHelper &db, const QString &search, const QString &table, const QString &grams,
                   const QStringList &columns, QStringList &where, QVariantList &args)
{
    if (search.isEmpty())
        return;
    if (!search.contains(QLatin1Char('%')) && !search.contains(QLatin1Char('_'))) {
        const QList<uint> points = asciiLower(search).toUcs4();
        const qsizetype width = std::min<qsizetype>(2, points.size());
        QStringList pieces;
        for (qsizetype k = 0; k + width <= points.size(); ++k)
            pieces << QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData() + k), width);
        pieces.removeDuplicates();
        QString rarest;
        qint64 fewest = -1;
        for (const QString &piece : std::as_const(pieces)) {
            const QList<QVariantMap> rows = db.rawQuery(
                QStringLiteral("SELECT COUNT(*) AS n FROM %1 WHERE gram = ?").arg(grams), {piece});
            const qint64 n = rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("n")).toLongLong();
            if (fewest < 0 || n < fewest) {
                fewest = n;
                rarest = piece;
            }
        }
        const QList<QVariantMap> size = db.rawQuery(QStringLiteral("SELECT MAX(rowid) AS n FROM %1").arg(table));
        const qint64 rows = std::max<qint64>(1, size.isEmpty() ? 1 : size.first().value(QStringLiteral("n")).toLongLong());
        if (fewest >= 0 && fewest * fewest <= 40 * rows) {
            where << QStringLiteral("rowid IN (SELECT owner FROM %1 WHERE gram IN (?, ''))").arg(grams);
            args << rarest;
        }
    }
    // The text is a LIKE pattern as typed: "%" and "_" in it act as wildcards.
    const QString pattern = QLatin1Char('%') + search + QLatin1Char('%');
    QStringList likes;
    for (const QString &column : columns) {
        likes << column + QStringLiteral(" LIKE ?");
        args << pattern;
    }
    where << QLatin1Char('(') + likes.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

// `select` (a SELECT ... FROM table) narrowed to the rows with these ids, in one statement.
inline QList<QVariantMap> byIds(DatabaseHelper &db, const QString &select, const QStringList &ids)
{
    if (ids.isEmpty())
        return {};
    const QByteArray list = QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact);
    return db.rawQuery(select + QStringLiteral(" WHERE id IN (SELECT value FROM json_each(?))"),
                       {QString::fromUtf8(list)});
}

} // namespace ShortSearch
