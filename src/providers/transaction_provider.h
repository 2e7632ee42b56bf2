#pragma once

#include "models/transaction_entry.h"
#include "providers/state_holder.h"
#include "services/billing/khata_figures.h"
#include "services/storage/database_helper.h"

#include <QHash>
#include <QList>
#include <optional>

// The khata's entries stay in storage: the holder reads sums and one customer's entries when
// asked, writes entries (each write reported to the sync service) and tells its observers
// whenever the entries changed, here or by a sync.
class TransactionProvider : public StateHolder {
    Q_OBJECT
public:
    explicit TransactionProvider(QObject *parent = nullptr);

    using CustomerFigures = DatabaseHelper::KhataFigures;
    // What the entries dated within a period add up to: per customer with entries in it, and
    // over every entry (customers in the khata or not).
    struct PeriodFigures {
        QHash<QString, CustomerFigures> byCustomer;
        Khata::Totals totals;
    };
    // One aggregate read of the period (inclusive bounds; none: no bound); throws AppError.
    PeriodFigures periodFigures(const std::optional<QDateTime> &from, const std::optional<QDateTime> &to);

    // One customer's entries as stored, latest first; nothing is kept.
    QList<TransactionEntry> loadForCustomer(const QString &customerId,
                                            const std::optional<QDateTime> &from = std::nullopt,
                                            const std::optional<QDateTime> &to = std::nullopt);

    // A page of one customer's ledger as its list reads it (DatabaseHelper::getLedgerPage), and
    // what its entries add up to; nothing is kept; throws AppError.
    DatabaseHelper::LedgerPage ledgerPage(const QString &customerId, const std::optional<QDateTime> &from,
                                          const std::optional<QDateTime> &to, const QString &type,
                                          DatabaseHelper::LedgerOrder order, int offset, int limit, bool fromEnd);
    DatabaseHelper::LedgerFigures ledgerFigures(const QString &customerId, const std::optional<QDateTime> &from,
                                                const std::optional<QDateTime> &to, const QString &type);

    // What the customer owes over every stored entry, whatever period is shown; throws AppError.
    double wholeBalance(const QString &customerId);
    // The customer's sums over every stored entry; throws AppError.
    Khata::Totals wholeTotals(const QString &customerId);
    // What the customer owed at the start of `from`: every entry dated before it; throws AppError.
    double balanceBefore(const QString &customerId, const QDateTime &from);

    // Entry counts and balances of the customers that have entries; throws AppError.
    QHash<QString, DatabaseHelper::KhataSize> ledgerSizes(const QStringList &customerIds);

    // A refused write throws AppError.
    void add(const TransactionEntry &entry);
    void update(const TransactionEntry &entry);
    void remove(qint64 id);

    void clearData() override;

protected:
    void reloadAfterSync() override;
};
