/*
 * Reads sums, lists and ledger pages of khata entries straight from the database helper and passes
 * writes on to it. No entries are kept here, so a change is made known by notifying observers, who
 * then ask again. A write goes to storage first; an exception there leaves the method before
 * observers are told or the change is reported for sync.
 */
#include "providers/transaction_provider.h"

#include "platform/app_error.h"
#include "platform/uuid.h"
#include "providers/record_save.h"
#include "services/sync/sync_service.h"

namespace {
const QString kTransactions = QStringLiteral("transactions");
}

TransactionProvider::TransactionProvider(QObject *parent) : StateHolder(kTransactions, parent) {}

// A sync wrote entries: what observers show from storage is read again.
void TransactionProvider::reloadAfterSync() { notifyListeners(); }

void TransactionProvider::clearData() { notifyListeners(); }

TransactionProvider::PeriodFigures TransactionProvider::periodFigures(const std::optional<QDateTime> &from,
                                                                      const std::optional<QDateTime> &to)
{
    PeriodFigures out;
    out.byCustomer = DatabaseHelper::instance().getKhataFigures(from, to);
    // The totals are summed from the per-customer figures of the same read, so the two cannot
    // disagree. Customers with 100 given and 40 got, and 50 given and 0 got, make totals of 150
    // and 40.
    for (const CustomerFigures &f : std::as_const(out.byCustomer)) {
        out.totals.given += f.given;
        out.totals.got += f.got;
    }
    return out;
}

QList<TransactionEntry> TransactionProvider::loadForCustomer(const QString &customerId,
                                                             const std::optional<QDateTime> &from,
                                                             const std::optional<QDateTime> &to)
{
    return DatabaseHelper::instance().getTransactions(customerId, from, to);
}

DatabaseHelper::LedgerPage TransactionProvider::ledgerPage(const QString &customerId,
                                                          const std::optional<QDateTime> &from,
                                                          const std::optional<QDateTime> &to, const QString &type,
                                                          DatabaseHelper::LedgerOrder order, int offset, int limit,
                                                          bool fromEnd)
{
    return DatabaseHelper::instance().getLedgerPage(customerId, from, to, type, order, offset, limit, fromEnd);
}

DatabaseHelper::LedgerFigures TransactionProvider::ledgerFigures(const QString &customerId,
                                                                 const std::optional<QDateTime> &from,
                                                                 const std::optional<QDateTime> &to, const QString &type)
{
    return DatabaseHelper::instance().getLedgerFigures(customerId, from, to, type);
}

double TransactionProvider::wholeBalance(const QString &customerId) { return wholeTotals(customerId).balance(); }

Khata::Totals TransactionProvider::wholeTotals(const QString &customerId)
{
    // The read is narrowed to one customer but still answers with a hash; value() gives default
    // figures when the customer has no entry in it.
    const CustomerFigures f =
        DatabaseHelper::instance().getKhataFigures(std::nullopt, std::nullopt, customerId).value(customerId);
    return {f.given, f.got};
}

// With `from` at midnight on 1 May the read ends at 23:59:59.999 on 30 April, so an entry stamped
// exactly midnight counts in the period and not in the balance carried into it.
double TransactionProvider::balanceBefore(const QString &customerId, const QDateTime &from)
{
    // Bounds are inclusive and dates are stored to the millisecond.
    return DatabaseHelper::instance().getKhataFigures(std::nullopt, from.addMSecs(-1), customerId).value(customerId).balance();
}

QHash<QString, DatabaseHelper::KhataSize> TransactionProvider::ledgerSizes(const QStringList &customerIds)
{
    return DatabaseHelper::instance().getKhataSizes(customerIds);
}

void TransactionProvider::add(const TransactionEntry &entry)
{
    // The copy gets a fresh remote id before it is stored, replacing any id the caller's entry
    // carried.
    DatabaseHelper::instance().insertTransaction(
        entry.copyWith({.syncState = QStringLiteral("new"), .remoteId = Uuid::v4()}));
    notifyListeners();
    reportChange();
}

void TransactionProvider::update(const TransactionEntry &entry)
{
    TransactionEntry updated = entry.copyWith({.syncState = QStringLiteral("updated")});
    // The edit keeps the stored cloud identity, whatever the edited entry carries.
    updated.remoteId = std::nullopt;
    // Without an id, or with no row stored under it, the remote id stays unset. If the update then
    // changes no row, the throw below comes before any notice goes out.
    if (entry.id) {
        if (const std::optional<TransactionEntry> stored = DatabaseHelper::instance().getTransaction(*entry.id))
            updated.remoteId = stored->remoteId;
    }
    // An entry that another device deleted meanwhile is not there to change.
    if (DatabaseHelper::instance().updateTransaction(updated) == 0)
        throw AppError(QStringLiteral("This entry no longer exists"));
    notifyListeners();
    reportChange();
}

void TransactionProvider::remove(qint64 id)
{
    // The remote id has to be read before the deletion, because afterwards the row can no longer
    // supply it.
    std::optional<QString> remoteId;
    if (const std::optional<TransactionEntry> stored = DatabaseHelper::instance().getTransaction(id))
        remoteId = stored->remoteId;
    const bool inCloud = remoteId && !remoteId->isEmpty();
    RecordSave::run([&] {
        DatabaseHelper::instance().deleteTransaction(id);
        if (inCloud)
            RecordSave::queueCloudDelete(kTransactions, *remoteId);
    });
    notifyListeners();
    // An entry without a remote id queues no cloud deletion, so its removal is not reported for
    // sync; observers are told either way.
    if (inCloud)
        reportChange();
}
