// Per-entity push routines. They write the entity's waiting records to users/<uid>/<entity>
// and end by clearing the entity's dirty flag; until the cloud client lands they push nothing.
#include "services/sync_service.h"

QCoro::Task<> SyncService::_pushCustomers(const QString &uid)
{
    Q_UNUSED(uid);
    co_return;
}

QCoro::Task<> SyncService::_pushItems(const QString &uid)
{
    Q_UNUSED(uid);
    co_return;
}

QCoro::Task<> SyncService::_pushProfile(const QString &uid)
{
    Q_UNUSED(uid);
    co_return;
}

QCoro::Task<> SyncService::_pushInvoices(const QString &uid)
{
    Q_UNUSED(uid);
    co_return;
}

QCoro::Task<> SyncService::_pushBusinessInvoices(const QString &uid)
{
    Q_UNUSED(uid);
    co_return;
}

QCoro::Task<> SyncService::_pushEstimates(const QString &uid)
{
    Q_UNUSED(uid);
    co_return;
}

QCoro::Task<> SyncService::_pushTransactions(const QString &uid)
{
    Q_UNUSED(uid);
    co_return;
}
