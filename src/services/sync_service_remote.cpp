// Pending deletes and real-time listeners. The cloud side arrives with the cloud client;
// stopping the listeners already empties the queue.
#include "services/sync_service.h"

#include "platform/log.h"

QCoro::Task<> SyncService::_processPendingDeletes(const QString &uid)
{
    Q_UNUSED(uid);
    co_return;
}

QCoro::Task<> SyncService::startRemoteListeners(const QString &uid)
{
    stopRemoteListeners();
    Q_UNUSED(uid);
    co_return;
}

void SyncService::stopRemoteListeners()
{
    // Operations that had not started are dropped; their waiters fail instead of hanging.
    _dropQueuedOperations();
    Log::line(QStringLiteral("Sync: Stopped listeners and cleared queue."));
}
