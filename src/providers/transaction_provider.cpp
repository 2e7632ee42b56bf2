#include "providers/transaction_provider.h"

#include "platform/app_error.h"
#include "platform/log.h"
#include "platform/uuid.h"
#include "providers/record_save.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"

namespace {
const QString kTransactions = QStringLiteral("transactions");
}

void KhataBalances::add(const QString &customerId, double amount)
{
    auto it = m_values.find(customerId);
    if (it == m_values.end()) {
        m_keys.append(customerId);
        m_values.insert(customerId, amount);
    } else {
        *it += amount;
    }
}

TransactionProvider::TransactionProvider(QObject *parent) : StateHolder(kTransactions, parent)
{
    loadAllLogged(false);
}

void TransactionProvider::reloadAfterSync() { loadAllLogged(true); }

void TransactionProvider::loadAllLogged(bool silent)
{
    try {
        loadAll(std::nullopt, std::nullopt, silent);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error loading transactions"), e);
    }
}

void TransactionProvider::clearData()
{
    m_entries = QList<TransactionEntry>();
    notifyListeners();
}

void TransactionProvider::loadAll(const std::optional<QDateTime> &from, const std::optional<QDateTime> &to,
                                  bool silent)
{
    if (!silent && m_entries.isEmpty()) {
        m_isLoading = true;
        notifyListeners();
    }
    try {
        const QList<TransactionEntry> fetched = DatabaseHelper::instance().getTransactions(std::nullopt, from, to);
        bool same = !m_entries.isEmpty() && fetched.size() == m_entries.size();
        for (qsizetype k = 0; same && k < fetched.size(); ++k) {
            const TransactionEntry &a = m_entries.at(k);
            const TransactionEntry &b = fetched.at(k);
            same = a.id == b.id && a.amount == b.amount && a.type == b.type && a.note == b.note;
        }
        if (!same)
            m_entries = fetched;
    } catch (...) {
        m_isLoading = false;
        notifyListeners();
        throw;
    }
    m_isLoading = false;
    notifyListeners();
}

QList<TransactionEntry> TransactionProvider::loadForCustomer(const QString &customerId,
                                                             const std::optional<QDateTime> &from,
                                                             const std::optional<QDateTime> &to)
{
    return DatabaseHelper::instance().getTransactions(customerId, from, to);
}

double TransactionProvider::wholeBalance(const QString &customerId)
{
    return balancesByCustomer(loadForCustomer(customerId)).value(customerId);
}

void TransactionProvider::reportChange()
{
    SyncService::instance().markDirty(kTransactions);
    SyncService::instance().syncIfOnline();
}

void TransactionProvider::add(const TransactionEntry &entry)
{
    DatabaseHelper::instance().insertTransaction(
        entry.copyWith({.syncState = QStringLiteral("new"), .remoteId = Uuid::v4()}));
    // The entry is stored: a failed reload must neither read as a failed save nor keep it from the cloud.
    loadAllLogged(false);
    reportChange();
}

void TransactionProvider::update(const TransactionEntry &entry)
{
    TransactionEntry updated = entry.copyWith({.syncState = QStringLiteral("updated")});
    // The edit keeps the stored cloud identity, whatever the edited entry carries.
    updated.remoteId = std::nullopt;
    if (entry.id) {
        if (const std::optional<TransactionEntry> stored = DatabaseHelper::instance().getTransaction(*entry.id))
            updated.remoteId = stored->remoteId;
    }
    // An entry that another device deleted meanwhile is not there to change.
    if (DatabaseHelper::instance().updateTransaction(updated) == 0)
        throw AppError(QStringLiteral("This entry no longer exists"));
    loadAllLogged(false);
    reportChange();
}

void TransactionProvider::remove(qint64 id)
{
    std::optional<QString> remoteId;
    bool held = false;
    for (const TransactionEntry &e : std::as_const(m_entries)) {
        if (e.id == id) {
            remoteId = e.remoteId;
            held = true;
            break;
        }
    }
    // An entry outside the loaded period still has its cloud document removed.
    if (!held) {
        if (const std::optional<TransactionEntry> stored = DatabaseHelper::instance().getTransaction(id))
            remoteId = stored->remoteId;
    }
    const bool inCloud = remoteId && !remoteId->isEmpty();
    RecordSave::run([&] {
        DatabaseHelper::instance().deleteTransaction(id);
        if (inCloud)
            RecordSave::queueCloudDelete(kTransactions, *remoteId);
    });
    loadAllLogged(false);
    if (inCloud)
        reportChange();
}

KhataBalances TransactionProvider::balancesByCustomer(const QList<TransactionEntry> &entries)
{
    KhataBalances balances;
    for (const TransactionEntry &e : entries)
        balances.add(e.customerId, e.type == QLatin1String("debit") ? e.amount : -e.amount);
    return balances;
}
