// Real-time listeners.
#include "services/sync/sync_service.h"

#include "platform/log.h"
#include "services/sync/collections.h"
#include "services/sync/remote_listener.h"
#include "services/sync/sync_scheduler.h"

// ---- Real-time listeners -----------------------------------------------------------------------

QCoro::Task<> SyncService::startRemoteListeners(const QString &uid)
{
    _scheduler->startListeners(uid, collectionNames());
    co_return;
}

void SyncService::stopRemoteListeners() { _scheduler->stopListeners(); }

QCoro::Task<> SyncService::_runListenerFetch(QString entity, QString uid)
{
    // The guard remembers which account the fetch began for. If the account changes during the
    // wait, the flag is left alone on both paths, since it may by then belong to the new account's
    // work.
    const AccountGuard guard(uid);
    _isApplyingRemote = true;
    try {
        co_await _fetchStep(entity, uid);
    } catch (...) {
        if (guard.isCurrent())
            _isApplyingRemote = false;
        throw;
    }
    if (guard.isCurrent()) {
        // The flag drops before the notices go out, and a failed fetch rethrows without sending
        // them.
        _isApplyingRemote = false;
        _sendNotices();
    }
}
