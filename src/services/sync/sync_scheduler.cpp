/*
 * Decides when a sync runs and leaves the work to the passes handed in. A saved write, a returning
 * connection or the retry timer leads to a full sync, while a listener's snapshot only queues a
 * fetch of one collection. Whoever runs the sync must report its start and its end here: those
 * reports set the quiet time, the retry delay and the unanswered flag that later triggers read.
 * Retries form a chain in which each check either ends the round or has the next one armed.
 */
#include "services/sync/sync_scheduler.h"

#include "platform/account_scope.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/connectivity.h"
#include "platform/internet_probe.h"
#include "platform/log.h"
#include "services/sync/operation_queue.h"
#include "services/sync/remote_listener.h"
#include "utils/device_utils.h"

#include <QTimer>

namespace {
// A connectivity change within this time after a sync started does not start another.
constexpr qint64 kRestoreQuietMs = 10'000;

struct RetryDelays {
    std::chrono::milliseconds first{5000};
    std::chrono::milliseconds longest{300000};
};

// One set of delays for the whole process; a change counts from the next time the timer is armed.
RetryDelays &retryDelays()
{
    static RetryDelays d;
    return d;
}
} // namespace

SyncScheduler::SyncScheduler(OperationQueue &queue, Passes passes, QObject *parent)
    : QObject(parent), m_queue(queue), m_passes(std::move(passes)), m_retryTimer(new QTimer(this))
{
    // The timer never repeats by itself, so a slow check is not overtaken by its own timer.
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this,
            [this] { Async::startDetached(retryWhenReachable(), QStringLiteral("Sync: Retry")); });
}

// ---- Triggers -----------------------------------------------------------------------------------

void SyncScheduler::afterWrite()
{
    // Without an account nothing is retried and savedOffline is not emitted; offline, this call
    // then does nothing.
    if (AccountScope::uid().isEmpty()) {
        syncWhenOnline();
        return;
    }
    if (Connectivity::isOnline(Connectivity::instance().checkConnectivity())) {
        Async::startDetached(syncAfterWrite());
        return;
    }
    emit savedOffline();
    scheduleRetry();
}

QCoro::Task<> SyncScheduler::syncAfterWrite()
{
    // A write's sync that cannot reach the cloud says the write is kept here.
    const SyncOutcome outcome = co_await m_passes.sync();
    // AlreadyRunning is left out, since the cloud may well be reachable. No retry is armed here
    // because syncEnded has seen to that.
    if (outcome == SyncOutcome::Failed || outcome == SyncOutcome::Offline)
        emit savedOffline();
}

void SyncScheduler::syncWhenOnline()
{
    if (Connectivity::isOnline(Connectivity::instance().checkConnectivity()))
        Async::startDetached(runSync());
    else if (!AccountScope::uid().isEmpty())
        scheduleRetry();
}

QCoro::Task<> SyncScheduler::runSync() { co_await m_passes.sync(); }

void SyncScheduler::followConnectivity()
{
    // Without this a second call would leave two subscriptions, and each return to online would
    // try to start two syncs.
    QObject::disconnect(m_connectivity);
    m_connectivity = connect(&Connectivity::instance(), &Connectivity::connectivityChanged, this,
                             &SyncScheduler::onConnectivityChanged);
}

void SyncScheduler::onConnectivityChanged(const QStringList &results)
{
    if (!Connectivity::isOnline(results))
        return;
    // The distance is absolute so that a clock set back cannot silence the trigger: an hour back
    // gives about -3,600,000 ms, which unsigned is far beyond 10,000.
    if (m_lastSyncStartedAt.isValid() && qAbs(m_lastSyncStartedAt.msecsTo(Clock::now())) <= kRestoreQuietMs)
        return;
    Log::line(QStringLiteral("Internet restored, triggering automatic sync..."));
    Async::startDetached(runSync());
}

void SyncScheduler::syncStarted() { m_lastSyncStartedAt = Clock::now(); }

void SyncScheduler::syncEnded(SyncOutcome outcome, bool unanswered)
{
    switch (outcome) {
    case SyncOutcome::Completed:
        stopRetries();
        // Only the first success after a failure emits cloudAnswered.
        if (m_cloudUnanswered) {
            m_cloudUnanswered = false;
            emit cloudAnswered();
        }
        break;
    case SyncOutcome::Failed:
    case SyncOutcome::Offline:
        // Set for a failure of either kind, so retries go on even when nothing waits to go up and
        // only the pull is missing.
        m_cloudUnanswered = true;
        if (!AccountScope::uid().isEmpty())
            scheduleRetry();
        break;
    // The sync in progress reports its own end; retries stay as they are.
    case SyncOutcome::AlreadyRunning:
        break;
    }
    if (unanswered)
        emit cloudUnreachable();
}

// ---- Retries ------------------------------------------------------------------------------------

void SyncScheduler::setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    retryDelays() = RetryDelays{first, longest};
}

bool SyncScheduler::isRetryScheduled() const { return m_retryTimer->isActive(); }

void SyncScheduler::scheduleRetry()
{
    // A check already armed keeps its time. Otherwise a run of writes would keep postponing it and
    // double the delay with each write.
    if (m_retryTimer->isActive())
        return;
    const RetryDelays &d = retryDelays();
    // Zero marks a new round. With the defaults the waits are 5, 10, 20, 40, 80 and 160 s, then
    // 300 s, as 320 is over the longest.
    m_retryDelay = m_retryDelay.count() == 0 ? d.first : std::min(m_retryDelay * 2, d.longest);
    m_retryTimer->start(m_retryDelay);
}

void SyncScheduler::stopRetries()
{
    m_retryDelay = std::chrono::milliseconds(0);
    m_retryTimer->stop();
}

QCoro::Task<> SyncScheduler::retryWhenReachable()
{
    if (AccountScope::uid().isEmpty())
        co_return;
    const bool waiting = co_await m_passes.changesWait();
    // Nothing to send and no failure to make good: the round ends, and the next one begins at the
    // first delay.
    if (!waiting && !m_cloudUnanswered) {
        m_retryDelay = std::chrono::milliseconds(0);
        co_return;
    }
    bool reachable = false;
    // A connected network may still lead nowhere, so the probe has the last word; it is not asked
    // while the device is offline.
    if (Connectivity::isOnline(Connectivity::instance().checkConnectivity()))
        reachable = co_await InternetProbe::instance().hasInternet();
    if (!reachable) {
        emit cloudUnreachable();
        scheduleRetry();
        co_return;
    }
    Log::line(QStringLiteral("Sync: The cloud answers again; sending what waits"));
    const SyncOutcome outcome = co_await m_passes.sync(); // a failure schedules the next check
    // A refused sync does not reach syncEnded, so the chain would break here without this.
    if (outcome == SyncOutcome::AlreadyRunning)
        scheduleRetry();
}

// ---- Listeners ----------------------------------------------------------------------------------

void SyncScheduler::startListeners(const QString &uid, const QStringList &collections)
{
    // This also drops fetches still queued for the earlier listeners.
    stopListeners();
    const QString deviceId = DeviceUtils::getUniqueId();
    for (const QString &collection : collections) {
        auto *listener = new RemoteListener(
            uid, collection, deviceId,
            [this](const RemoteListener &l, const QList<RemoteChange> &changes) { snapshot(l, changes); }, this);
        m_listeners.append(listener);
        listener->start();
    }
    Log::line(QStringLiteral("Started remote listeners for ") + uid);
}

void SyncScheduler::stopListeners()
{
    cancelListeners();
    m_queue.dropQueued();
    Log::line(QStringLiteral("Sync: Stopped listeners and cleared queue."));
}

void SyncScheduler::cancelListeners()
{
    for (const QPointer<RemoteListener> &listener : std::as_const(m_listeners)) {
        // The list holds guarded pointers, which turn null when a listener is destroyed elsewhere.
        if (!listener)
            continue;
        listener->cancel();
        listener->deleteLater(); // a look under way notices it has gone
    }
    m_listeners.clear();
}

QPointer<RemoteListener> SyncScheduler::listenerOf(const QString &collectionPath) const
{
    for (const QPointer<RemoteListener> &listener : m_listeners)
        if (listener && listener->collectionPath() == collectionPath)
            return listener;
    return nullptr;
}

void SyncScheduler::snapshot(const RemoteListener &listener, const QList<RemoteChange> &changes)
{
    const QString lastUpdatedBy = QStringLiteral("lastUpdatedBy");
    bool fromAnotherDevice = false;
    for (const RemoteChange &change : changes) {
        if (!change.data)
            continue;
        // The contains test matters: a missing stamp reads as an empty string and would match an
        // empty device id.
        if (change.data->contains(lastUpdatedBy) && change.data->value(lastUpdatedBy).toString() == listener.deviceId())
            continue;
        // One foreign change is enough, because the fetch covers the whole collection; ten of them
        // still queue one fetch.
        fromAnotherDevice = true;
        break;
    }
    if (!fromAnotherDevice)
        return;
    // Copied out, since the listener may be deleted before the queued fetch runs.
    const QString collection = listener.entity();
    const QString uid = listener.uid();
    Log::line(QStringLiteral("Sync: Remote change from another device detected for ") + collection
              + QStringLiteral(", enqueuing fetch..."));
    // Nobody waits for it; a failure is logged by the queue.
    Async::startDetached(m_queue.enqueue([this, collection, uid] { return m_passes.fetch(collection, uid); }));
}

// ---- Account switches ---------------------------------------------------------------------------

void SyncScheduler::endAccount()
{
    stopListeners();
    // Cleared so that the next account's first completed sync does not announce the end of an
    // outage it never had. The connectivity subscription and the last start time stay.
    m_cloudUnanswered = false;
    stopRetries();
}

void SyncScheduler::reset()
{
    QObject::disconnect(m_connectivity);
    m_connectivity = {};
    m_lastSyncStartedAt = {};
    m_cloudUnanswered = false;
    stopRetries();
    cancelListeners();
    // The poll interval is shared by all listeners, so it outlives those cancelled above.
    RemoteListener::setPollInterval(RemoteListener::defaultPollInterval());
}
