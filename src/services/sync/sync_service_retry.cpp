// Retries of unsent changes: a sync that could not reach the cloud, or a write made offline,
// is followed by reachability checks with growing pauses until the cloud answers and a sync
// goes through.
#include "services/sync/sync_service.h"

#include "platform/account_scope.h"
#include "platform/connectivity.h"
#include "platform/internet_probe.h"
#include "platform/log.h"

namespace {
struct RetryDelays {
    std::chrono::milliseconds first{5000};
    std::chrono::milliseconds longest{300000};
};

RetryDelays &retryDelays()
{
    static RetryDelays d;
    return d;
}
} // namespace

void SyncService::setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    // Replaces the process-wide pauses. A timer already running keeps its pause, and a pause
    // already in progress goes on doubling from its old value under the new cap.
    retryDelays() = RetryDelays{first, longest};
}

bool SyncService::isRetryScheduled() const
{
    return _retryTimer && _retryTimer->isActive();
}

void SyncService::_scheduleRetry()
{
    if (!_retryTimer) {
        _retryTimer = new QTimer(this);
        _retryTimer->setSingleShot(true);
        connect(_retryTimer, &QTimer::timeout, this,
                [this] { Async::startDetached(_retryWhenReachable(), QStringLiteral("Sync: Retry")); });
    }
    // A check already waiting stands: further failures neither push it back nor double the pause.
    if (_retryTimer->isActive())
        return;
    const RetryDelays &d = retryDelays();
    // Zero means no retry is under way. With the defaults the pauses run 5, 10, 20, 40, 80 and 160
    // s, then stay at 300 s because 320 is capped.
    _retryDelay = _retryDelay.count() == 0 ? d.first : std::min(_retryDelay * 2, d.longest);
    _retryTimer->start(_retryDelay);
}

void SyncService::_onSyncOutcome(SyncOutcome outcome)
{
    switch (outcome) {
    case SyncOutcome::Completed:
        _retryDelay = std::chrono::milliseconds(0);
        if (_retryTimer)
            _retryTimer->stop();
        // The signal marks the change from unanswered to answered, so a run of successful syncs
        // emits it once.
        if (_cloudUnanswered) {
            _cloudUnanswered = false;
            emit cloudAnswered();
        }
        break;
    case SyncOutcome::Failed:
    case SyncOutcome::Offline:
        _cloudUnanswered = true;
        // With nobody signed in no check is scheduled, but the unanswered state is still recorded.
        if (!AccountScope::uid().isEmpty())
            _scheduleRetry();
        break;
    case SyncOutcome::AlreadyRunning:
        break;
    }
}

QCoro::Task<> SyncService::_retryWhenReachable()
{
    if (AccountScope::uid().isEmpty())
        co_return;
    const bool waiting = co_await hasPendingSync();
    // Checks go on after a failed sync even when no change waits, because a completed sync is what
    // clears the flag.
    if (!waiting && !_cloudUnanswered) {
        _retryDelay = std::chrono::milliseconds(0);
        co_return;
    }
    bool reachable = false;
    // The probe runs just when the platform reports a connection; either answer being no counts as
    // unreachable and lengthens the pause.
    if (Connectivity::isOnline(Connectivity::instance().checkConnectivity()))
        reachable = co_await InternetProbe::instance().hasInternet();
    if (!reachable) {
        emit cloudUnreachable();
        _scheduleRetry();
        co_return;
    }
    Log::line(QStringLiteral("Sync: The cloud answers again; sending what waits"));
    const SyncOutcome outcome = co_await syncNow(); // a failure schedules the next check
    // The outcome handler does nothing for this case and the single-shot timer has already fired,
    // so without this call the chain of checks would end here.
    if (outcome == SyncOutcome::AlreadyRunning)
        _scheduleRetry();
}
