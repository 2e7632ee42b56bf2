// Sign-in and sign-out syncs.
#include "services/sync/sync_service.h"

#include "platform/account_scope.h"
#include "platform/async.h"
#include "platform/log.h"
#include "services/sync/collections.h"
#include "services/sync/local_changes.h"

namespace {
std::chrono::milliseconds &preLogoutLimit()
{
    static std::chrono::milliseconds limit{60000};
    return limit;
}
} // namespace

void SyncService::setPreLogoutTimeout(std::chrono::milliseconds limit)
{
    preLogoutLimit() = limit;
}

QCoro::Task<> SyncService::initialLoginSync()
{
    if (AccountScope::uid().isEmpty())
        co_return;
    _notifyProgress(QStringLiteral("initial_sync"));
    // Each push clears its own collection's flag unless a write came in while it ran; clearing
    // them here as well would lose such a write (a favourite toggled during the sync).
    co_await syncNow();
}

QCoro::Task<bool> SyncService::hasPendingSync()
{
    try {
        for (const QString &entity : collectionNames()) {
            if (_changes->isDirty(entity))
                co_return true;
        }
        for (const QString &entity : deletableCollectionNames()) {
            if (!_changes->pendingDeletes(entity).isEmpty())
                co_return true;
        }
        co_return !LocalChanges::withUnsyncedRows().isEmpty();
    } catch (...) {
        Log::error(QStringLiteral("Sync: Error checking pending sync"), Log::currentExceptionText());
        co_return false;
    }
}

// Sign-out always goes on.
QCoro::Task<bool> SyncService::ensureSyncBeforeLogout()
{
    const bool pending = co_await hasPendingSync();
    if (!pending)
        co_return true;
    try {
        // Outside the queue; a pass that runs out of time stops at its next step.
        Async::StopFlag pushStop;
        // Made before the co_await: GCC 12 mishandles temporaries with destructors inside one.
        QCoro::Task<> push = Async::withTimeout(pushAllDirtyNow(pushStop), preLogoutLimit(), pushStop);
        co_await push;
        Async::StopFlag fetchStop;
        QCoro::Task<> fetch = Async::withTimeout(fetchAllNow(fetchStop), preLogoutLimit(), fetchStop);
        co_await fetch;
    } catch (...) {
        Log::error(QStringLiteral("Sync: Error during pre-logout sync"), Log::currentExceptionText());
    }
    co_return true;
}
