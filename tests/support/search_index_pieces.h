#pragma once

#include "services/storage/database_helper.h"

#include <QByteArray>
#include <QList>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>

// The pieces of the bill search index, per level, as its structure record (id 10 of its data
// table) lists them: how merged the index is. SQLite merges a level once it holds 4 pieces.
namespace SearchIndexPieces {

namespace detail {
// SQLite's varint: big-endian groups of 7 bits, the ninth byte whole.
inline quint64 varint(const QByteArray &b, qsizetype &at)
{
    quint64 v = 0;
    for (int n = 0; n < 9 && at < b.size(); ++n) {
        const auto byte = quint8(b.at(at++));
        if (n == 8)
            return (v << 8) | byte;
        v = (v << 7) | (byte & 0x7f);
        if (!(byte & 0x80))
            break;
    }
    return v;
}
} // namespace detail

inline QList<int> perLevel()
{
    QSqlQuery q = DatabaseHelper::instance().execute(QStringLiteral("SELECT block FROM invoices_search_data WHERE id = 10"));
    if (!q.next())
        return {};
    const QByteArray b = q.value(0).toByteArray();
    qsizetype at = 4; // the cookie
    // A second form of the record marks itself after the cookie and says more per piece.
    const bool second = b.mid(at, 4) == QByteArray("\xff\x00\x00\x01", 4);
    if (second)
        at += 4;
    const quint64 levels = detail::varint(b, at);
    detail::varint(b, at); // pieces in all
    detail::varint(b, at); // writes counted
    QList<int> out;
    for (quint64 l = 0; l < levels && at < b.size(); ++l) {
        detail::varint(b, at); // pieces being merged
        const quint64 pieces = detail::varint(b, at);
        out.append(int(pieces));
        for (quint64 p = 0; p < pieces * (second ? 8 : 3); ++p)
            detail::varint(b, at);
    }
    return out;
}

inline int mostOnALevel()
{
    const QList<int> levels = perLevel();
    return levels.isEmpty() ? 0 : *std::max_element(levels.cbegin(), levels.cend());
}

// "pieces per level: 3, 1", for a failure's message.
inline QString text()
{
    QStringList levels;
    for (int pieces : perLevel())
        levels << QString::number(pieces);
    return QStringLiteral("pieces per level: ") + levels.join(QStringLiteral(", "));
}

} // namespace SearchIndexPieces
