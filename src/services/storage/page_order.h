#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

// Key-set paging that the lists read from storage share: a page starts after the last row of
// the one before by the values of its sort columns, so any page costs what the first one does.
namespace PageOrder {

// One column of a page order.
struct SortKey {
    QString column; // a column of the table, or an expression over its columns
    bool descending;
};

inline QString orderFor(const QList<SortKey> &keys)
{
    QStringList parts;
    for (const SortKey &k : keys)
        parts << k.column + (k.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    return parts.join(QStringLiteral(", "));
}

// The rows that come after a row whose sort columns hold `values`.
inline QString afterCondition(const QList<SortKey> &keys, const QVariantList &values, QVariantList *args)
{
    const auto op = [](const SortKey &k) { return k.descending ? QStringLiteral("<") : QStringLiteral(">"); };
    bool oneDirection = true;
    for (const SortKey &k : keys)
        oneDirection = oneDirection && k.descending == keys.first().descending;
    QStringList columns;
    for (const SortKey &k : keys)
        columns << k.column;
    if (oneDirection) {
        // A row value, which the index of the order reads as a range.
        *args += values;
        return QStringLiteral("(%1) %2 (%3)")
            .arg(columns.join(QStringLiteral(", ")), op(keys.first()),
                 QStringList(keys.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
    }
    // Mixed directions: the first column bounds the range, the rest is spelt out.
    QString nested = QStringLiteral("%1 %2 ?").arg(keys.last().column, op(keys.last()));
    QVariantList nestedArgs{values.last()};
    for (qsizetype i = keys.size() - 2; i >= 0; --i) {
        nested = QStringLiteral("%1 %2 ? OR (%1 = ? AND (%3))").arg(keys.at(i).column, op(keys.at(i)), nested);
        nestedArgs = QVariantList{values.at(i), values.at(i)} + nestedArgs;
    }
    *args << values.first();
    *args += nestedArgs;
    return QStringLiteral("%1 %2= ? AND (%3)").arg(keys.first().column, op(keys.first()), nested);
}

// The sort columns of each key, named k0, k1, ... for a SELECT that reads a row's values.
inline QString keyColumns(const QList<SortKey> &keys)
{
    QStringList columns;
    for (qsizetype i = 0; i < keys.size(); ++i)
        columns << QStringLiteral("%1 AS k%2").arg(keys.at(i).column).arg(i);
    return columns.join(QStringLiteral(", "));
}

} // namespace PageOrder
