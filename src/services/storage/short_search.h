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

// A LIKE pattern (with ESCAPE '\') that finds the text anywhere, "%" and "_" in it taken as
// plain characters.
inline QString containing(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    t.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    t.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + t + QLatin1Char('%');
}

// The digits a search typed as a phone number stands for: spaces and a leading "+91" left out
// ("+91 99220 12345" -> "9922012345"); "" when the search is not digits.
inline QString phoneDigits(const QString &search)
{
    QString t = search;
    t.remove(QLatin1Char(' '));
    if (t.startsWith(QLatin1String("+91")))
        t = t.mid(3);
    const bool digits = !t.isEmpty() && std::all_of(t.cbegin(), t.cend(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    return digits ? t : QString();
}

// The condition that a row holds `search` as typed, every character as itself, in one of
// `columns`; `phoneColumn` (if any), which holds normalised digits, is searched for the digits
// of a search typed as a phone number.
inline QString holding(const QString &search, const QStringList &columns, const QString &phoneColumn,
                       QVariantList &args)
{
    const QString digits = phoneColumn.isEmpty() ? QString() : phoneDigits(search);
    QStringList likes;
    for (const QString &column : columns) {
        likes << column + QStringLiteral(" LIKE ? ESCAPE '\\'");
        args << containing(column == phoneColumn && !digits.isEmpty() ? digits : search);
    }
    return QLatin1Char('(') + likes.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

// Adds the conditions of a search over `columns` of `table`, every character taken as itself.
// The search is narrowed to the rows holding its rarest piece of one or two characters, read
// from the pieces table `grams` (rows of very long texts are always candidates), unless so many
// rows hold it that the list's own order, read from its index, meets a page of matches sooner:
// reading the pieces costs the rows holding it, reading the order about a page's worth of rows
// divided by the share of rows that match. A phone typed with spaces or "+91" is not narrowed:
// its pieces are not those of the digits searched for.
inline void narrow(DatabaseHelper &db, const QString &search, const QString &table, const QString &grams,
                   const QStringList &columns, QStringList &where, QVariantList &args,
                   const QString &phoneColumn = {})
{
    if (search.isEmpty())
        return;
    const QString digits = phoneColumn.isEmpty() ? QString() : phoneDigits(search);
    if (digits.isEmpty() || digits == search) {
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
    where << holding(search, columns, phoneColumn, args);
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
