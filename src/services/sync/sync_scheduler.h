#pragma once

#include "services/sync/sync_outcome.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <functional>

class OperationQueue;
class QTimer;
class RemoteListener;
struct RemoteChange;

// When syncs run: after a write, at start-up, when the connection returns, on retries while
// changes wait or the cloud did not answer, and when a listener sees another device's change.
class SyncScheduler : public QObject {
    Q_OBJECT
public:
    // The passes it starts; the sync service runs them.
    struct Passes {
        std::function<QCoro::Task<SyncOutcome>()> sync;         // one full sync
        std::function<QCoro::Task<bool>()> changesWait;         // whether anything waits to go up
        std::function<QCoro::Task<>(QString collection, QString uid)> fetch; // one collection's pull
    };
    SyncScheduler(OperationQueue &queue, Passes passes, QObject *parent = nullptr);

    // ---- Triggers ----------------------------------------------------------------------------
    // A write was saved: a sync when online; offline (signed in) it is kept here (savedOffline)
    // and retried.
    void afterWrite();
    // A sync when online; offline, a signed-in account's retries start.
    void syncWhenOnline();
    // From now on a return to online starts a sync (replacing an earlier subscription), unless
    // one started within the last 10 s.
    void followConnectivity();
    // A sync starts or ends: retries are armed or stopped, and the cloud's reachability told.
    void syncStarted();
    void syncEnded(SyncOutcome outcome, bool unanswered);
    QDateTime lastSyncStartedAt() const { return m_lastSyncStartedAt; }

    // ---- Retries -----------------------------------------------------------------------------
    // While changes wait or the last sync could not reach the cloud, it checks whether the cloud
    // answers (Connectivity, then InternetProbe), first after `first`, then after twice as long
    // each time up to `longest`, and syncs when it does (5 s and 5 minutes; tests shorten them).
    static void setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    bool isRetryScheduled() const;

    // ---- Listeners ---------------------------------------------------------------------------
    // One listener per collection of users/<uid>, replacing those that ran.
    void startListeners(const QString &uid, const QStringList &collections);
    // The listeners stop, and operations that had not started are dropped (their waiters fail).
    void stopListeners();
    QList<QPointer<RemoteListener>> listeners() const { return m_listeners; }
    // The running listener of users/<uid>/<collection>, if any.
    QPointer<RemoteListener> listenerOf(const QString &collectionPath) const;
    // A listener's snapshot: a fetch of its collection is queued when a change came from another
    // device (a document without the lastUpdatedBy stamp counts as another device's).
    void snapshot(const RemoteListener &listener, const QList<RemoteChange> &changes);

    // At an account switch: listeners and retries stop; the next account's syncs decide anew.
    void endAccount();
    // Back to the first state: no connectivity subscription, no listeners, no retries.
    void reset();

signals:
    void savedOffline();
    void cloudUnreachable();
    void cloudAnswered();

private:
    QCoro::Task<> runSync();
    QCoro::Task<> syncAfterWrite();
    void onConnectivityChanged(const QStringList &results);
    // Arms the next reachability check after the current delay, and doubles the delay.
    void scheduleRetry();
    QCoro::Task<> retryWhenReachable();
    void stopRetries();
    void cancelListeners();

    OperationQueue &m_queue;
    Passes m_passes;
    QMetaObject::Connection m_connectivity;
    QDateTime m_lastSyncStartedAt;
    QTimer *m_retryTimer = nullptr;
    std::chrono::milliseconds m_retryDelay{0};
    bool m_cloudUnanswered = false;
    QList<QPointer<RemoteListener>> m_listeners;
};
