// Per-entity fetch routines. They apply users/<uid>/<entity> to the local store and send
// "completed_<entity>"; until the cloud client lands they fetch nothing.
#include "services/sync_service.h"

QCoro::Task<> SyncService::_fetchCustomers(const QString &uid)
{
    Q_UNUSED(uid);
    co_return;
}

QCoro::Task<> SyncService::_fetchItems(const QString &uid)
{
    Q_UNUSED(uid);
    co_return;
}

QCoro::Task<> SyncService::_fetchProfile(const QString &uid)
{
    Q_UNUSED(uid);
    co_return;
}

QCoro::Task<> SyncService::_fetchInvoices(const QString &uid)
{
    Q_UNUSED(uid);
    co_return;
}

QCoro::Task<> SyncService::_fetchBusinessInvoices(const QString &uid)
{
    Q_UNUSED(uid);
    co_return;
}

QCoro::Task<> SyncService::_fetchEstimates(const QString &uid)
{
    Q_UNUSED(uid);
    co_return;
}

QCoro::Task<> SyncService::_fetchTransactions(const QString &uid)
{
    Q_UNUSED(uid);
    co_return;
}
