/*
 * Answers sums over one number field of a collection from small side tables instead of the
 * documents' JSON. The first sum() of a field fills its rows from fs_documents and notes the
 * field; written() and removed() then carry each document's change into the rows through keep(),
 * for noted fields only. m_kept mirrors the noted fields in memory, so keptFields() settles both
 * what a write updates and whether a sum must fill first. Both ways in go through keptNumber(), so
 * a filled row and a written one look alike.
 */
#include "devcloud_sums.h"

#include <QVariant>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace {
// Ends the statement's read once its rows are taken, so it holds no lock on the store.
struct SumsFinished {
    QSqlQuery &q;
    ~SumsFinished() { q.finish(); }
};

// A stored double: a JSON number, or the text of one the JSON numbers cannot hold.
double storedDouble(const QVariant &v)
{
    // Finite values come as numbers. Text other than the two infinities, "NaN" among it, ends as
    // NaN.
    if (v.typeId() != QMetaType::QString)
        return v.toDouble();
    const QString text = v.toString();
    if (text == QLatin1String("Infinity"))
        return std::numeric_limits<double>::infinity();
    if (text == QLatin1String("-Infinity"))
        return -std::numeric_limits<double>::infinity();
    return std::numeric_limits<double>::quiet_NaN();
}

// A kept value: a whole number, or a double (NaN kept as neither, as SQLite keeps no NaN).
struct KeptNumber {
    QVariant whole;
    QVariant real;
};

// Returns nothing for a value that is no number, so no row is kept for it. An integerValue of "42"
// gives whole 42 and a null real, a doubleValue of 2.5 the reverse, and a NaN leaves both null but
// still gets its row.
std::optional<KeptNumber> keptNumber(const QVariant &integerValue, const QVariant &doubleValue)
{
    const auto none = QVariant(QMetaType::fromType<qint64>());
    const auto noReal = QVariant(QMetaType::fromType<double>());
    // Read as text straight into 64 bits; a detour through a double would round whole numbers
    // above 2^53.
    if (!integerValue.isNull())
        return KeptNumber{integerValue.toString().toLongLong(), noReal};
    if (doubleValue.isNull())
        return std::nullopt;
    const double real = storedDouble(doubleValue);
    return KeptNumber{none, std::isnan(real) ? noReal : QVariant(real)};
}

QJsonObject doubleValue(double real)
{
    if (std::isnan(real))
        return {{QStringLiteral("doubleValue"), QStringLiteral("NaN")}};
    if (std::isinf(real))
        return {{QStringLiteral("doubleValue"), real > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity")}};
    return {{QStringLiteral("doubleValue"), real}};
}
} // namespace

DevCloudSums::DevCloudSums(Statement statement) : m_statement(std::move(statement)) {}

void DevCloudSums::createTables(QSqlDatabase &db)
{
    QSqlQuery q(db);
    // Per kept field of a collection, each document's value: whole holds a whole number, real a
    // double; a row with neither is a NaN.
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS fs_sum_fields (parent TEXT, field TEXT, PRIMARY KEY (parent, field))"));
    // Without a rowid the rows lie in primary key order, so one field of one collection is stored
    // together, sorted by path, and a path range reads one stretch of it.
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS fs_sum_values (parent TEXT, field TEXT, path TEXT, whole INTEGER, "
                          "real REAL, PRIMARY KEY (parent, field, path)) WITHOUT ROWID"));
}

const QStringList &DevCloudSums::keptFields(const QString &collectionPath)
{
    auto it = m_kept.find(collectionPath);
    if (it == m_kept.end()) {
        QStringList fields;
        QSqlQuery &q = m_statement(QStringLiteral("SELECT field FROM fs_sum_fields WHERE parent = ?"));
        const SumsFinished done{q};
        q.bindValue(0, collectionPath);
        if (q.exec())
            while (q.next())
                fields.append(q.value(0).toString());
        // An empty list is stored too, so writes to a collection without sums query the table once
        // and then find the answer in memory.
        it = m_kept.insert(collectionPath, fields);
    }
    return it.value();
}

void DevCloudSums::keep(const QString &collectionPath, const QString &field, const QString &docPath,
                        const QJsonValue &value)
{
    const QJsonObject typed = value.toObject();
    const std::optional<KeptNumber> number =
        keptNumber(typed.value(QLatin1String("integerValue")).toVariant(), typed.value(QLatin1String("doubleValue")).toVariant());
    // The field is gone, holds another kind, or the document was removed; a row left from an
    // earlier write would still be counted.
    if (!number) {
        QSqlQuery &q = m_statement(QStringLiteral("DELETE FROM fs_sum_values WHERE parent = ? AND field = ? AND path = ?"));
        q.bindValue(0, collectionPath);
        q.bindValue(1, field);
        q.bindValue(2, docPath);
        q.exec();
        return;
    }
    QSqlQuery &q = m_statement(QStringLiteral("INSERT OR REPLACE INTO fs_sum_values (parent, field, path, whole, real) "
                                              "VALUES (?, ?, ?, ?, ?)"));
    q.bindValue(0, collectionPath);
    q.bindValue(1, field);
    q.bindValue(2, docPath);
    q.bindValue(3, number->whole);
    q.bindValue(4, number->real);
    q.exec();
}

void DevCloudSums::written(const QString &docPath, const QJsonObject &fields)
{
    // Drops the last segment: "users/u1/notes/n1" gives "users/u1/notes".
    const QString collectionPath = docPath.section(QLatin1Char('/'), 0, -2);
    for (const QString &field : keptFields(collectionPath))
        keep(collectionPath, field, docPath, fields.value(field));
}

void DevCloudSums::removed(const QString &docPath)
{
    const QString collectionPath = docPath.section(QLatin1Char('/'), 0, -2);
    for (const QString &field : keptFields(collectionPath))
        keep(collectionPath, field, docPath, QJsonValue());
}

QJsonObject DevCloudSums::sum(const QString &collectionPath, const QString &field, const QString &rangeSql,
                              const QStringList &rangeValues)
{
    if (!keptFields(collectionPath).contains(field)) {
        // Asked for the first time: the stored documents' values, once.
        QList<QPair<QString, KeptNumber>> values;
        {
            // The rows go into a list first, so that this read is finished before the writes below
            // begin.
            QSqlQuery &q = m_statement(QStringLiteral("SELECT path, json_extract(fields, '$.%1.integerValue'), "
                                                      "json_extract(fields, '$.%1.doubleValue') FROM fs_documents "
                                                      "WHERE parent = ?")
                                           .arg(field));
            const SumsFinished done{q};
            q.bindValue(0, collectionPath);
            if (q.exec())
                while (q.next())
                    if (const std::optional<KeptNumber> number = keptNumber(q.value(1), q.value(2)))
                        values.append({q.value(0).toString(), *number});
        }
        // One commit for them all, inside a transaction or not.
        m_statement(QStringLiteral("SAVEPOINT keep_sum")).exec();
        QSqlQuery &add = m_statement(QStringLiteral("INSERT OR REPLACE INTO fs_sum_values (parent, field, path, whole, "
                                                    "real) VALUES (?, ?, ?, ?, ?)"));
        for (const auto &[path, number] : std::as_const(values)) {
            add.bindValue(0, collectionPath);
            add.bindValue(1, field);
            add.bindValue(2, path);
            add.bindValue(3, number.whole);
            add.bindValue(4, number.real);
            add.exec();
        }
        // Noted in the same savepoint as the rows, because a field found here by a later run is
        // taken as filled and is not read from the documents again.
        QSqlQuery &note = m_statement(QStringLiteral("INSERT OR IGNORE INTO fs_sum_fields (parent, field) VALUES (?, ?)"));
        note.bindValue(0, collectionPath);
        note.bindValue(1, field);
        note.exec();
        m_statement(QStringLiteral("RELEASE keep_sum")).exec();
        // The keptFields() call above has already made this collection's entry. Without the
        // append, written() would pass the field by and its rows would go stale.
        m_kept[collectionPath].append(field);
    }
    const QString from = QStringLiteral(" FROM fs_sum_values WHERE parent = ? AND field = ?") + rangeSql;
    const auto bind = [&](QSqlQuery &q) {
        // Places 0 and 1 are fixed; the range values follow from 2, in the order of their marks in
        // rangeSql.
        int at = 0;
        q.bindValue(at++, collectionPath);
        q.bindValue(at++, field);
        for (const QString &value : rangeValues)
            q.bindValue(at++, value);
    };
    // Whole numbers stay a whole number until one is a double or the sum passes 64 bits (where
    // SQLite's SUM fails); then the sum is a double.
    QSqlQuery &q = m_statement(QStringLiteral("SELECT COUNT(*) - COUNT(whole), COUNT(*) - COUNT(whole) - COUNT(real), "
                                              "TOTAL(whole), TOTAL(real)")
                               + from);
    // For rows 3, 2.5 and a NaN, COUNT(*) is 3 and COUNT(whole) is 1, so reals becomes 2, the NaN
    // included; taking off COUNT(real), which is 1, leaves nans at 1.
    qint64 reals = 0;
    qint64 nans = 0;
    double real = 0;
    {
        const SumsFinished done{q};
        bind(q);
        if (q.exec() && q.next()) {
            reals = q.value(0).toLongLong();
            nans = q.value(1).toLongLong();
            // TOTAL of an infinity and its negative is a NaN, which SQLite gives as NULL.
            real = q.value(3).isNull() ? std::numeric_limits<double>::quiet_NaN()
                                       : q.value(2).toDouble() + q.value(3).toDouble();
        }
    }
    // Tested before reals, which counts NaN rows too: TOTAL skips their nulls, so real would look
    // like an ordinary sum.
    if (nans > 0)
        return doubleValue(std::numeric_limits<double>::quiet_NaN());
    if (reals > 0)
        return doubleValue(real);
    QSqlQuery &whole = m_statement(QStringLiteral("SELECT SUM(whole)") + from);
    const SumsFinished done{whole};
    bind(whole);
    // When SUM overflows, the TOTAL read earlier is the answer. With no rows SUM is NULL, which
    // reads as 0 and gives an integerValue of "0".
    if (!whole.exec() || !whole.next())
        return doubleValue(real);
    return {{QStringLiteral("integerValue"), QString::number(whole.value(0).toLongLong())}};
}
