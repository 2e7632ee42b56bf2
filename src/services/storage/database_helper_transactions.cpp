#include "services/storage/database_helper.h"
#include "services/storage/row_texts.h"

#include "models/transaction_entry.h"
#include "utils/format.h"

// Operations on the khata table "transactions".

namespace {
const QString kTransactions = QStringLiteral("transactions");

std::optional<TransactionEntry> firstEntry(const QList<QVariantMap> &rows)
{
    if (rows.isEmpty())
        return std::nullopt;
    return TransactionEntry::fromMap(rows.first());
}
} // namespace

qint64 DatabaseHelper::insertTransaction(const TransactionEntry &entry)
{
    return insert(kTransactions, RowTexts::withEmptyTexts(entry.toMap()), /*replace=*/true);
}

int DatabaseHelper::updateTransaction(const TransactionEntry &entry)
{
    if (!entry.id)
        return 0;
    return update(kTransactions, RowTexts::withEmptyTexts(entry.toMap()), QStringLiteral("id = ?"), {*entry.id});
}

int DatabaseHelper::deleteTransaction(qint64 id)
{
    return remove(kTransactions, QStringLiteral("id = ?"), {id});
}

std::optional<TransactionEntry> DatabaseHelper::getTransaction(qint64 id)
{
    return firstEntry(query(kTransactions, QStringLiteral("id = ?"), {id}, {}, 1));
}

std::optional<TransactionEntry> DatabaseHelper::getTransactionByRemoteId(const QString &remoteId)
{
    return firstEntry(query(kTransactions, QStringLiteral("remoteId = ?"), {remoteId}, {}, 1));
}

QList<TransactionEntry> DatabaseHelper::getTransactions(const std::optional<QString> &customerId,
                                                        const std::optional<QDateTime> &from,
                                                        const std::optional<QDateTime> &to)
{
    QStringList conditions;
    QVariantList args;
    if (customerId) {
        conditions << QStringLiteral("customerId = ?");
        args << *customerId;
    }
    // Stored dates are local ISO texts, so text order is time order.
    if (from) {
        conditions << QStringLiteral("date >= ?");
        args << Dates::toIso(*from);
    }
    if (to) {
        conditions << QStringLiteral("date <= ?");
        args << Dates::toIso(*to);
    }
    QList<TransactionEntry> out;
    for (const QVariantMap &row :
         query(kTransactions, conditions.join(QStringLiteral(" AND ")), args, QStringLiteral("date DESC")))
        out.append(TransactionEntry::fromMap(row));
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
    const QList<QVariantMap> rows =
        rawQuery(QStringLiteral("SELECT COUNT(*) as c FROM transactions WHERE syncState <> 'synced'"));
    return !rows.isEmpty() && rows.first().value(QStringLiteral("c")).toLongLong() > 0;
}
