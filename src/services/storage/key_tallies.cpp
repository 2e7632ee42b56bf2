/*
 * Counts, sums, splits and lists the rows of one table by its key column, with the table and
 * columns named at construction. The range queries share the conditions built by rangeSql, so
 * figures, cuts and keys agree on which rows belong to a range. Nothing is cached: each call reads
 * the database again.
 */
#include "services/storage/key_tallies.h"

#include "services/storage/database_helper.h"

#include <QSqlQuery>
#include <QVariant>

#include <utility>

KeyTallies::KeyTallies(QString table, QString keyColumn, QString moneyColumn)
    : m_table(std::move(table)), m_key(std::move(keyColumn)), m_money(std::move(moneyColumn))
{
}

// Values are appended in the order of their marks, so a caller adds its LIMIT and OFFSET values
// afterwards.
QString KeyTallies::rangeSql(const Range &range, QVariantList &args) const
{
    // Rows without a key are left out; this condition is also always present, so the later ones
    // can start with AND.
    QString sql = QStringLiteral(" %1 IS NOT NULL AND %1 != ''").arg(m_key);
    if (!range.after.isEmpty()) {
        sql += QStringLiteral(" AND %1 > ?").arg(m_key);
        args.append(range.after);
    }
    if (!range.upTo.isEmpty()) {
        sql += QStringLiteral(" AND %1 <= ?").arg(m_key);
        args.append(range.upTo);
    }
    return sql;
}

KeyTallies::Figures KeyTallies::figures(const Range &range) const
{
    QVariantList args;
    const QString where = rangeSql(range, args);
    // TOTAL gives 0.0 over no rows, where SUM would give NULL.
    const QString sum = m_money.isEmpty() ? QStringLiteral("0") : QStringLiteral("TOTAL(%1)").arg(m_money);
    Figures out;
    DatabaseHelper::instance().forEachRow(QStringLiteral("SELECT COUNT(*), %1 FROM %2 WHERE%3").arg(sum, m_table, where),
                                          args, [&](const QSqlQuery &q) {
                                              out.count = q.value(0).toLongLong();
                                              out.sum = q.value(1).toDouble();
                                          });
    return out;
}

QStringList KeyTallies::cuts(const Range &range, qint64 count, int parts) const
{
    QStringList out;
    // With count at least parts, each step below advances by one row or more, so the offset can't
    // be negative.
    if (parts < 2 || count < parts)
        return out;
    // Each cut is found from the one before, so the index is walked once over the range.
    Range rest = range;
    qint64 taken = 0;
    for (int part = 1; part < parts; ++part) {
        // For 10 rows in 3 parts, upTo is 3, then 6; both offsets are 2, which cuts at the 3rd and
        // 6th rows when keys are distinct.
        const qint64 upTo = count * part / parts;
        QVariantList args;
        const QString where = rangeSql(rest, args);
        args << 1 << (upTo - taken - 1);
        QString cut;
        DatabaseHelper::instance().forEachRow(
            QStringLiteral("SELECT %1 FROM %2 WHERE%3 ORDER BY %1 LIMIT ? OFFSET ?").arg(m_key, m_table, where), args,
            [&](const QSqlQuery &q) { cut = q.value(0).toString(); });
        // Stored empty keys are excluded, so an empty cut means the range ran out before `count`
        // rows.
        if (cut.isEmpty())
            break;
        out.append(cut);
        rest.after = cut;
        taken = upTo;
    }
    return out;
}

QHash<QString, KeyTallies::Figures> KeyTallies::held(const QStringList &keys) const
{
    QHash<QString, Figures> out;
    // SQLite limits the bound values of one statement: 1200 keys go as 500, 500 and 200.
    constexpr qsizetype kPerQuery = 500;
    const QString money = m_money.isEmpty() ? QStringLiteral("0") : m_money;
    for (qsizetype start = 0; start < keys.size(); start += kPerQuery) {
        const QStringList some = keys.mid(start, kPerQuery);
        QVariantList args(some.cbegin(), some.cend());
        QStringList marks(some.size(), QStringLiteral("?"));
        DatabaseHelper::instance().forEachRow(
            QStringLiteral("SELECT %1, COUNT(*), TOTAL(%2) FROM %3 WHERE %1 IN (%4) GROUP BY %1")
                .arg(m_key, money, m_table, marks.join(QLatin1Char(','))),
            args, [&](const QSqlQuery &q) {
                out.insert(q.value(0).toString(), Figures{q.value(1).toLongLong(), q.value(2).toDouble()});
            });
    }
    return out;
}

QStringList KeyTallies::keys(const Range &range, const QString &after, int limit) const
{
    Range rest = range;
    // This replaces the range's own start, even with an earlier name, so `after` should come from
    // within the range.
    if (!after.isEmpty())
        rest.after = after;
    QVariantList args;
    const QString where = rangeSql(rest, args);
    args << limit;
    QStringList out;
    // DISTINCT keeps a key shared by several rows from using up the limit more than once.
    DatabaseHelper::instance().forEachRow(
        QStringLiteral("SELECT DISTINCT %1 FROM %2 WHERE%3 ORDER BY %1 LIMIT ?").arg(m_key, m_table, where), args,
        [&](const QSqlQuery &q) { out.append(q.value(0).toString()); });
    return out;
}
