/*
 * Finds document numbers that several records share and words the warning about them. seriesOf
 * maps a collection to its table, number column and nouns, and the queries go through
 * NumberSeriesTable. numbers answers from a cache checked against the storage write count, and
 * repeated looks a number up in that answer. clashes bypasses the cache and queries storage at
 * each call, leaving out the record under the given id.
 */
#include "services/sync/number_clashes.h"

#include "models/invoice.h"
#include "platform/account_scope.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/storage/database_helper.h"
#include "services/storage/number_series_table.h"
#include "services/sync/collections.h"
#include "platform/app_error.h"

namespace {
struct Series {
    QString table;
    QString column;
    QString noun;
    // The table holds another collection's copies, outside the series.
    bool holdsCopies = false;
    QHash<QString, QString> kindNouns;
};

Series seriesOf(const QString &entity)
{
    const CollectionSpec &c = collection(entity);
    // Stops here for a collection without a number field, before its empty column name could reach
    // a query.
    if (c.numberField.isEmpty())
        throw AppError(QStringLiteral("No number series: ") + entity);
    return {c.name, c.numberField, c.noun, !c.holdsCopiesOf.isEmpty(), c.kindNouns};
}

// A row with a null bill type keeps the type a new Invoice starts with, and isBusinessCopy decides
// from that.
bool ordinaryBill(const QVariantMap &row)
{
    Invoice bill;
    const QVariant type = row.value(QStringLiteral("billType"));
    if (!type.isNull())
        bill.billType = type.toString();
    return !bill.isBusinessCopy();
}

// Every number of the series that more than one record carries, as stored now.
QSet<QString> storedRepeats(const QString &entity)
{
    const Series s = seriesOf(entity);
    const bool bills = s.holdsCopies;
    QHash<QString, int> counts;
    // Copies are dropped before counting, so a number on one ordinary bill and one tax invoice
    // copy counts 1 and is no repeat.
    for (const QVariantMap &row : NumberSeriesTable::repeated(s.table, s.column, bills))
        if (!bills || ordinaryBill(row))
            ++counts[row.value(QStringLiteral("number")).toString()];
    QSet<QString> out;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > 1)
            out.insert(it.key());
    return out;
}

} // namespace

QSet<QString> NumberClashes::numbers(const QString &entity)
{
    // One cache for every list: a series' numbers are read again only after storage wrote
    // (or for another account).
    struct Read {
        // The storage write count when the numbers were read; any other count now makes the entry
        // stale.
        quint64 writes = 0;
        QSet<QString> numbers;
    };
    static QHash<QString, Read> cache;
    const QString key = AccountScope::current() + QLatin1Char('/') + entity;
    if (const auto it = cache.constFind(key); it != cache.cend() && it->writes == DatabaseHelper::writeCount())
        return it->numbers;
    QSet<QString> out = storedRepeats(entity);
    // Stored only once the read has succeeded: if storedRepeats throws, no entry is made and the
    // next call reads again.
    cache.insert(key, {DatabaseHelper::writeCount(), out});
    return out;
}

bool NumberClashes::repeated(const QString &entity, const QString &number)
{
    try {
        return numbers(entity).contains(number);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error reading repeated numbers"), e);
        return false;
    }
}

// Failures pass to the caller, unlike in repeated.
bool NumberClashes::clashes(const QString &entity, const QString &number, const QString &remoteId)
{
    const Series s = seriesOf(entity);
    const bool bills = s.holdsCopies;
    for (const QVariantMap &row : NumberSeriesTable::carrying(s.table, s.column, number, remoteId, bills))
        if (!bills || ordinaryBill(row))
            return true;
    return false;
}

QString NumberClashes::message(const QString &entity, const QString &number, const QString &kind)
{
    const Series s = seriesOf(entity);
    QString noun = s.noun;
    // kindNouns is looked up in upper case, so " cash memo " finds "CASH MEMO". A kind not listed
    // is named as it was given, trimmed.
    if (!s.kindNouns.isEmpty() && !kind.trimmed().isEmpty())
        noun = s.kindNouns.value(kind.trimmed().toUpper(), kind.trimmed());
    return QStringLiteral("More than one %1 has the number %2").arg(noun, number);
}

bool NumberClashes::firstTelling(const QString &event)
{
    const QString key = AccountScope::key(QStringLiteral("told_number_clashes_v2"));
    QStringList told = Preferences::instance().stringListOr(key);
    if (told.contains(event))
        return false;
    // The event counts as told from this call on, so call it only when the notice will really be
    // shown.
    told.append(event);
    Preferences::instance().setStringList(key, told);
    return true;
}

QString NumberClashes::marked(const QString &number)
{
    return number + QStringLiteral(" (duplicate)");
}
