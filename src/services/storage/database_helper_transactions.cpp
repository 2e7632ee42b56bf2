#include "services/storage/database_helper.h"
#include "services/storage/database_helper_sql.h"
#include "services/storage/row_texts.h"

#include "models/transaction_entry.h"
#include "platform/log.h"
#include "utils/format.h"

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <functional>

// Operations on the khata table "transactions".

namespace {
const QString kTransactions = QStringLiteral("transactions");

// Entries are read by column position, in this order.
const QString kSelectEntries = QStringLiteral("SELECT id, customerId, customerName, date, amount, type, note, "
                                              "invoiceId, syncState, remoteId FROM transactions");

TransactionEntry entryOf(const QSqlQuery &q)
{
    const RowCells r(q, "TransactionEntry");
    TransactionEntry e;
    e.id = r.optionalInt(0);
    e.customerId = r.text(1);
    e.customerName = r.textOr(2, QString());
    e.date = r.date(3);
    const std::optional<double> amount = r.optionalNumber(4);
    if (!amount)
        throw AppError(QStringLiteral("TransactionEntry: 'amount' must be a number"));
    e.amount = *amount;
    e.type = r.text(5);
    e.note = r.optionalText(6);
    e.invoiceId = r.optionalInt(7);
    e.syncState = r.textOr(8, QStringLiteral("synced"));
    e.remoteId = r.optionalText(9);
    return e;
}

std::optional<TransactionEntry> firstEntry(DatabaseHelper &db, const QString &where, const QVariant &key)
{
    const QList<TransactionEntry> found =
        db.readRows(kSelectEntries + QStringLiteral(" WHERE ") + where + QStringLiteral(" LIMIT 1"), {key}, entryOf);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

// Dates are stored as local texts of one form, whatever zone the entry came with: the period
// bounds and the latest date are then plain text comparisons.
QString storedDate(const QDateTime &date) { return Dates::toIso(date.toLocalTime()); }

QVariantMap rowOf(const TransactionEntry &entry)
{
    TransactionEntry local = entry;
    local.date = entry.date.toLocalTime();
    return RowTexts::withEmptyTexts(local.toMap());
}

// The conditions of one customer's entries (when given) and of a period, read over the entries'
// date texts (both bounds inclusive); their values are appended to args.
QStringList conditionsOf(const std::optional<QString> &customerId, const std::optional<QDateTime> &from,
                         const std::optional<QDateTime> &to, QVariantList &args)
{
    QStringList conditions;
    if (customerId) {
        conditions << QStringLiteral("customerId = ?");
        args << *customerId;
    }
    if (from) {
        conditions << QStringLiteral("date >= ?");
        args << storedDate(*from);
    }
    if (to) {
        conditions << QStringLiteral("date <= ?");
        args << storedDate(*to);
    }
    return conditions;
}

// A read whose rows are taken once, in order: nothing of them is kept by the driver.
QSqlQuery readOnce(QSqlDatabase db, const QString &sql, const QVariantList &args = {})
{
    return storage_detail::run(db, sql, args, true);
}

// A column of the written row in a trigger: "new.date", say.
using RowColumn = std::function<QString(const char *column)>;
RowColumn triggerRow(const char *row)
{
    return [row](const char *column) { return QLatin1String(row) + QLatin1Char('.') + QLatin1String(column); };
}

// The figures of the row's customer as the row comes in. The row of a new customer is made
// without a conflict: a replacing insert of an entry would make any conflict in its triggers
// replace too.
QString figuresEnter(const RowColumn &r)
{
    return QStringLiteral(
               "INSERT INTO khata_figures (customerId, entries, given, got, lastDate) SELECT %1, 0, 0, 0, %4 "
               "WHERE NOT EXISTS (SELECT 1 FROM khata_figures WHERE customerId = %1); "
               "UPDATE khata_figures SET entries = entries + 1, "
               "given = given + (CASE WHEN %2 = 'debit' THEN %3 ELSE 0 END), "
               "got = got + (CASE WHEN %2 = 'debit' THEN 0 ELSE %3 END), "
               "lastDate = MAX(lastDate, %4) WHERE customerId = %1;")
        .arg(r("customerId"), r("type"), r("amount"), r("date"));
}

// ... and as it goes; the latest date is looked up again when it was the row's. `others` keeps
// the row itself out of that look-up while it is still stored (before a replacing insert).
QString figuresLeave(const RowColumn &r, const QString &others = {})
{
    return QStringLiteral(
               "UPDATE khata_figures SET entries = entries - 1, "
               "given = given - (CASE WHEN %2 = 'debit' THEN %3 ELSE 0 END), "
               "got = got - (CASE WHEN %2 = 'debit' THEN 0 ELSE %3 END) WHERE customerId = %1; "
               "DELETE FROM khata_figures WHERE customerId = %1 AND entries <= 0; "
               "UPDATE khata_figures SET lastDate = (SELECT MAX(date) FROM transactions WHERE customerId = %1%5) "
               "WHERE customerId = %1 AND lastDate = %4;")
        .arg(r("customerId"), r("type"), r("amount"), r("date"), others);
}

QString whereOf(const QStringList &conditions)
{
    return conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}
} // namespace

qint64 DatabaseHelper::insertTransaction(const TransactionEntry &entry)
{
    return insert(kTransactions, rowOf(entry), /*replace=*/true);
}

int DatabaseHelper::updateTransaction(const TransactionEntry &entry)
{
    if (!entry.id)
        return 0;
    return update(kTransactions, rowOf(entry), QStringLiteral("id = ?"), {*entry.id});
}

int DatabaseHelper::deleteTransaction(qint64 id)
{
    return remove(kTransactions, QStringLiteral("id = ?"), {id});
}

std::optional<TransactionEntry> DatabaseHelper::getTransaction(qint64 id)
{
    return firstEntry(*this, QStringLiteral("id = ?"), id);
}

std::optional<TransactionEntry> DatabaseHelper::getTransactionByRemoteId(const QString &remoteId)
{
    return firstEntry(*this, QStringLiteral("remoteId = ?"), remoteId);
}

QList<TransactionEntry> DatabaseHelper::getTransactions(const std::optional<QString> &customerId,
                                                        const std::optional<QDateTime> &from,
                                                        const std::optional<QDateTime> &to)
{
    QVariantList args;
    const QStringList conditions = conditionsOf(customerId, from, to, args);
    QString sql = kSelectEntries;
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    return readRows(sql + QStringLiteral(" ORDER BY date DESC"), args, entryOf);
}

namespace {
// The conditions of one customer's ledger: the period's, and the type's when it names one.
QString ledgerWhere(const QString &customerId, const std::optional<QDateTime> &from, const std::optional<QDateTime> &to,
                    const QString &type, QVariantList &args)
{
    QStringList conditions = conditionsOf(customerId, from, to, args);
    if (type == QLatin1String("debit") || type == QLatin1String("credit")) {
        conditions << QStringLiteral("type = ?");
        args << type;
    }
    return whereOf(conditions);
}

// A whole ledger (no period, every type) is counted and summed by the figures its entries keep,
// not by a pass over the customer's index range: a long ledger's range is thousands of pages
// that a first open after a start reads from disk.
bool keptWhole(const std::optional<QDateTime> &from, const std::optional<QDateTime> &to, const QString &type)
{
    return !from && !to && type != QLatin1String("debit") && type != QLatin1String("credit");
}

DatabaseHelper::LedgerFigures keptLedgerFigures(QSqlDatabase db, const QString &customerId)
{
    QSqlQuery q = readOnce(db, QStringLiteral("SELECT given, got, entries FROM khata_figures WHERE customerId = ?"),
                           {customerId});
    DatabaseHelper::LedgerFigures out;
    if (q.next())
        out = {q.value(0).toDouble(), q.value(1).toDouble(), q.value(2).toInt()};
    return out;
}
} // namespace

DatabaseHelper::LedgerPage DatabaseHelper::getLedgerPage(const QString &customerId,
                                                         const std::optional<QDateTime> &from,
                                                         const std::optional<QDateTime> &to, const QString &type,
                                                         LedgerOrder order, int offset, int limit, bool fromEnd)
{
    QVariantList args;
    const QString where = ledgerWhere(customerId, from, to, type, args);
    // Entries of one date follow the index on (customerId, date, type, amount), which then
    // gives the rows in order without a sort; a page far down is reached by stepping over the
    // index alone, and one near the end from the end.
    QList<std::pair<const char *, bool>> keys; // column, descending
    switch (order) {
    case LedgerOrder::dateDesc:
        keys = {{"date", true}, {"type", true}, {"amount", true}, {"id", true}};
        break;
    case LedgerOrder::dateAsc:
        keys = {{"date", false}, {"type", false}, {"amount", false}, {"id", false}};
        break;
    case LedgerOrder::amountDesc:
        keys = {{"amount", true}, {"date", true}, {"id", true}};
        break;
    case LedgerOrder::amountAsc:
        keys = {{"amount", false}, {"date", true}, {"id", true}};
        break;
    }
    QStringList orderBy;
    for (const auto &[column, descending] : keys)
        orderBy << QLatin1String(column) + (descending != fromEnd ? QStringLiteral(" DESC") : QString());
    QList<qint64> ids;
    {
        QSqlQuery q = readOnce(database(), QStringLiteral("SELECT id FROM transactions%1 ORDER BY %2 LIMIT ? OFFSET ?")
                                               .arg(where, orderBy.join(QStringLiteral(", "))),
                               args + QVariantList{limit, offset});
        while (q.next())
            ids.append(q.value(0).toLongLong());
    }
    if (fromEnd)
        std::reverse(ids.begin(), ids.end());
    LedgerPage page;
    page.entries = getTransactionsByIds(ids);
    if (keptWhole(from, to, type)) {
        page.count = keptLedgerFigures(database(), customerId).count;
        return page;
    }
    QSqlQuery q = readOnce(database(), QStringLiteral("SELECT COUNT(*) FROM transactions%1").arg(where), args);
    page.count = q.next() ? q.value(0).toInt() : 0;
    return page;
}

QList<TransactionEntry> DatabaseHelper::getTransactionsByIds(const QList<qint64> &ids)
{
    if (ids.isEmpty())
        return {};
    QStringList marks;
    QVariantList args;
    for (const qint64 id : ids) {
        marks << QStringLiteral("?");
        args << id;
    }
    QHash<qint64, TransactionEntry> byId;
    for (TransactionEntry &e : readRows(kSelectEntries + QStringLiteral(" WHERE id IN (%1)").arg(marks.join(QLatin1Char(','))),
                                        args, entryOf))
        byId.insert(e.id.value_or(-1), std::move(e));
    QList<TransactionEntry> out;
    out.reserve(byId.size());
    for (const qint64 id : ids) {
        if (const auto it = byId.constFind(id); it != byId.constEnd())
            out.append(*it);
    }
    return out;
}

DatabaseHelper::LedgerFigures DatabaseHelper::getLedgerFigures(const QString &customerId,
                                                               const std::optional<QDateTime> &from,
                                                               const std::optional<QDateTime> &to, const QString &type)
{
    if (keptWhole(from, to, type))
        return keptLedgerFigures(database(), customerId);
    QVariantList args;
    const QString where = ledgerWhere(customerId, from, to, type, args);
    // Read from the index on (customerId, date, type, amount) alone.
    QSqlQuery q = readOnce(database(), QStringLiteral("SELECT TOTAL(CASE WHEN type = 'debit' THEN amount END), "
                                                      "TOTAL(CASE WHEN type = 'debit' THEN NULL ELSE amount END), COUNT(*) "
                                                      "FROM transactions%1")
                                           .arg(where),
                           args);
    LedgerFigures out;
    if (q.next())
        out = {q.value(0).toDouble(), q.value(1).toDouble(), q.value(2).toInt()};
    return out;
}

QStringList DatabaseHelper::deleteTransactionsByCustomerId(const QString &customerId)
{
    return transaction([&] {
        QStringList remoteIds;
        for (const QVariantMap &row : rawQuery(
                 QStringLiteral("SELECT remoteId FROM transactions WHERE customerId = ?"), {customerId})) {
            const QVariant v = row.value(QStringLiteral("remoteId"));
            if (!v.isNull())
                remoteIds.append(v.toString());
        }
        remove(kTransactions, QStringLiteral("customerId = ?"), {customerId});
        return remoteIds;
    });
}

bool DatabaseHelper::hasUnsyncedTransactions()
{
    // The IS NOT term lets the query read the index of unsynced entries alone, not the ledgers.
    const QList<QVariantMap> rows = rawQuery(QStringLiteral(
        "SELECT COUNT(*) as c FROM transactions WHERE syncState IS NOT 'synced' AND syncState <> 'synced'"));
    return !rows.isEmpty() && rows.first().value(QStringLiteral("c")).toLongLong() > 0;
}

QList<qint64> DatabaseHelper::getUnsyncedTransactionIds()
{
    // Sorted here: an ORDER BY would have SQLite walk every entry rather than the few the index
    // holds. An entry of no known state is sent, as a bill is.
    QList<qint64> ids = readRows(QStringLiteral("SELECT id FROM transactions WHERE syncState IS NOT 'synced'"), {},
                                 [](const QSqlQuery &q) { return q.value(0).toLongLong(); });
    std::sort(ids.begin(), ids.end());
    return ids;
}

QHash<QString, DatabaseHelper::KhataFigures> DatabaseHelper::getKhataFigures(const std::optional<QDateTime> &from,
                                                                             const std::optional<QDateTime> &to,
                                                                             const std::optional<QString> &customerId)
{
    QVariantList args;
    const QStringList conditions = conditionsOf(customerId, from, to, args);
    QHash<QString, KhataFigures> out;
    if (!from && !to) {
        QSqlQuery q = readOnce(database(), QStringLiteral("SELECT customerId, given, got, lastDate FROM khata_figures%1")
                                               .arg(whereOf(conditions)),
                               args);
        while (q.next())
            out.insert(q.value(0).toString(), {q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toString()});
        return out;
    }
    // Read from the index on (customerId, date, type, amount) alone, or on (date, type, amount)
    // for a short period.
    QSqlQuery q = readOnce(database(), QStringLiteral("SELECT customerId, TOTAL(CASE WHEN type = 'debit' THEN amount END), "
                                         "TOTAL(CASE WHEN type = 'debit' THEN NULL ELSE amount END), MAX(date) "
                                         "FROM transactions%1 GROUP BY customerId")
                              .arg(whereOf(conditions)),
                          args);
    while (q.next())
        out.insert(q.value(0).toString(), {q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toString()});
    return out;
}

QHash<QString, DatabaseHelper::KhataSize> DatabaseHelper::getKhataSizes(const QStringList &customerIds)
{
    QHash<QString, KhataSize> out;
    if (customerIds.isEmpty())
        return out;
    QStringList marks;
    QVariantList args;
    for (const QString &id : customerIds) {
        marks << QStringLiteral("?");
        args << id;
    }
    QSqlQuery q = readOnce(database(),
                           QStringLiteral("SELECT customerId, COUNT(*), TOTAL(CASE WHEN type = 'debit' THEN amount ELSE -amount END) "
                                          "FROM transactions WHERE customerId IN (%1) GROUP BY customerId")
                               .arg(marks.join(QLatin1Char(','))),
                           args);
    while (q.next())
        out.insert(q.value(0).toString(), {q.value(1).toInt(), q.value(2).toDouble()});
    return out;
}

QList<DatabaseHelper::KhataCustomerKey> DatabaseHelper::getKhataCustomerKeys()
{
    QSqlQuery q = readOnce(database(), QStringLiteral("SELECT id, name, phone, COALESCE(NULLIF(khataAddedAt, ''), createdAt) "
                                         "FROM customers WHERE inKhata = 1"));
    QList<KhataCustomerKey> out;
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()});
    return out;
}

void DatabaseHelper::_createKhataFigures(QSqlDatabase &db)
{
    // Made anew from the entries, whatever a file of an earlier version already holds.
    const QStringList statements = {
        QStringLiteral("DROP TRIGGER IF EXISTS khata_figures_bi"),
        QStringLiteral("DROP TRIGGER IF EXISTS khata_figures_ai"),
        QStringLiteral("DROP TRIGGER IF EXISTS khata_figures_au"),
        QStringLiteral("DROP TRIGGER IF EXISTS khata_figures_ad"),
        QStringLiteral("DROP TABLE IF EXISTS khata_figures"),
        QStringLiteral("CREATE TABLE khata_figures (customerId TEXT NOT NULL PRIMARY KEY, entries INTEGER NOT NULL, "
                       "given REAL NOT NULL, got REAL NOT NULL, lastDate TEXT NOT NULL) WITHOUT ROWID"),
        QStringLiteral("INSERT INTO khata_figures (customerId, entries, given, got, lastDate) "
                       "SELECT customerId, COUNT(*), TOTAL(CASE WHEN type = 'debit' THEN amount END), "
                       "TOTAL(CASE WHEN type = 'debit' THEN NULL ELSE amount END), MAX(date) "
                       "FROM transactions GROUP BY customerId"),
        // A replacing insert removes the row it replaces without the delete trigger: that row
        // leaves the figures first.
        QStringLiteral("CREATE TRIGGER khata_figures_bi BEFORE INSERT ON transactions "
                       "WHEN new.id IS NOT NULL AND EXISTS (SELECT 1 FROM transactions WHERE id = new.id) BEGIN "
                       "%1 END")
            .arg(figuresLeave(
                [](const char *column) {
                    return QStringLiteral("(SELECT %1 FROM transactions WHERE id = new.id)").arg(QLatin1String(column));
                },
                QStringLiteral(" AND id <> new.id"))),
        QStringLiteral("CREATE TRIGGER khata_figures_ai AFTER INSERT ON transactions BEGIN %1 END")
            .arg(figuresEnter(triggerRow("new"))),
        QStringLiteral("CREATE TRIGGER khata_figures_au AFTER UPDATE OF customerId, date, amount, type ON transactions "
                       "BEGIN %1 %2 END")
            .arg(figuresLeave(triggerRow("old")), figuresEnter(triggerRow("new"))),
        QStringLiteral("CREATE TRIGGER khata_figures_ad AFTER DELETE ON transactions BEGIN %1 END")
            .arg(figuresLeave(triggerRow("old"))),
    };
    for (const QString &sql : statements) {
        QSqlQuery q(db);
        if (!q.exec(sql))
            throw AppError(QStringLiteral("Khata figures: %1").arg(DatabaseHelper::plainError(q.lastError())));
    }
}

void DatabaseHelper::_localizeEntryDates(QSqlDatabase &db)
{
    QList<std::pair<qint64, QString>> rewritten;
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT id, date FROM transactions WHERE date NOT GLOB "
                                   "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9]'")))
            throw AppError(DatabaseHelper::plainError(q.lastError()));
        while (q.next()) {
            // A text that is no date at all is left as it is: reading the entry reports it.
            if (const std::optional<QDateTime> parsed = Dates::parseIso(q.value(1).toString()))
                rewritten.append({q.value(0).toLongLong(), storedDate(*parsed)});
        }
    }
    QSqlQuery update(db);
    if (!update.prepare(QStringLiteral("UPDATE transactions SET date = ? WHERE id = ?")))
        throw AppError(DatabaseHelper::plainError(update.lastError()));
    for (const auto &[id, date] : std::as_const(rewritten)) {
        update.addBindValue(date);
        update.addBindValue(id);
        if (!update.exec())
            throw AppError(DatabaseHelper::plainError(update.lastError()));
    }
    if (!rewritten.isEmpty())
        Log::line(QStringLiteral("Database: %1 khata dates stored as local time").arg(rewritten.size()));
}
