#pragma once

#include "models/transaction_entry.h"
#include "providers/state_holder.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <optional>

// Balances of the khata per customer: what each customer owes the shop (positive) or is owed
// (negative). Customers appear in the order of their first entry.
class KhataBalances {
public:
    const QStringList &keys() const { return m_keys; }
    bool contains(const QString &customerId) const { return m_values.contains(customerId); }
    // 0 for a customer without entries.
    double value(const QString &customerId) const { return m_values.value(customerId, 0.0); }
    qsizetype size() const { return m_keys.size(); }

    void add(const QString &customerId, double amount);

private:
    QStringList m_keys;
    QHash<QString, double> m_values;
};

// The khata entries of the last loaded period (every customer), and the ledger's writes,
// each reported to the sync service.
class TransactionProvider : public StateHolder {
    Q_OBJECT
public:
    explicit TransactionProvider(QObject *parent = nullptr);

    // The entries of the last loadAll, latest date first; a copy later loads leave alone.
    QList<TransactionEntry> transactions() const { return m_entries; }
    bool isLoading() const { return m_isLoading; }

    // Every customer's entries in the range (inclusive; no bounds: all of them).
    // Throws AppError after clearing the loading flag when the read fails.
    void loadAll(const std::optional<QDateTime> &from = std::nullopt,
                 const std::optional<QDateTime> &to = std::nullopt, bool silent = false);
    // One customer's entries as stored, latest first; nothing is kept.
    QList<TransactionEntry> loadForCustomer(const QString &customerId,
                                            const std::optional<QDateTime> &from = std::nullopt,
                                            const std::optional<QDateTime> &to = std::nullopt);

    // What the customer owes over every stored entry, whatever period is loaded; throws AppError.
    double wholeBalance(const QString &customerId);

    // After each write the holder holds every entry of every customer. A refused write throws
    // AppError; a reload that fails after it is only logged.
    void add(const TransactionEntry &entry);
    void update(const TransactionEntry &entry);
    void remove(qint64 id);

    // Debits add, every other type subtracts.
    static KhataBalances balancesByCustomer(const QList<TransactionEntry> &entries);

    void clearData() override;

protected:
    void reloadAfterSync() override;

private:
    // Loads started by the holder itself: a failure is logged, not thrown.
    void loadAllLogged(bool silent);
    void reportChange();

    QList<TransactionEntry> m_entries;
    bool m_isLoading = false;
};
