// Sign-in and sign-out syncs; filled in with the sign-in flow.
#include "services/sync_service.h"

QCoro::Task<> SyncService::initialLoginSync()
{
    co_return;
}

QCoro::Task<bool> SyncService::hasPendingSync()
{
    co_return false;
}

// Sign-out always goes on.
QCoro::Task<bool> SyncService::ensureSyncBeforeLogout()
{
    co_return true;
}
