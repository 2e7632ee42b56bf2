#pragma once

#include "platform/async.h"
#include "services/sync/account_guard.h"
#include "services/sync/collections.h"
#include "services/sync/local_changes.h"
#include "services/sync/pull_pipeline.h"
#include "services/sync/pusher.h"
#include "services/sync/sync_copies.h"
#include "services/sync/sync_outcome.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <memory>

class OperationQueue;
class SyncScheduler;
class DeletePass;
class KhataOrphans;
class SyncNotices;
class SyncSteps;

// Keeps the account's local records in step with its cloud collections: bookkeeping of what
// changed, one operation queue for all cloud work, the syncs and their progress stages.
class SyncService : public QObject {
    Q_OBJECT
public:
    static SyncService &instance();

    // Local writes (state holders): LocalChanges, or the stand-in of setReporter (tests).
    void markDirty(const QString &entity, bool value = true);
    void queueDelete(const QString &entity, const QString &docId);
    void queueStorageDelete(const QString &url);
    // Starts a full sync, without waiting for it, when the device is online.
    void syncIfOnline();
    static void setReporter(SyncReporter *reporter);
    static SyncReporter *reporter();

    // One full sync through the queue. Never fails; tells what became of it.
    QCoro::Task<SyncOutcome> syncNow();
    // Every flagged collection, then the pending-delete pass; PushFailed names what the cloud
    // refused; no answer fails at once. Stops before its next step once `stop` is raised.
    QCoro::Task<> pushAllDirtyNow(Async::StopFlag stop = {});
    // Every collection; FetchFailed names those that failed. Stops as pushAllDirtyNow does.
    QCoro::Task<> fetchAllNow(Async::StopFlag stop = {});
    // The collections the last fetch could not pull.
    QStringList failedCollections() const { return _failedCollections; }

    // Listeners stop, queued work is dropped and the running pass abandoned (it stops at its
    // next account check), so the next account's syncs start at once.
    void endAccountWork();
    // LocalChanges::adoptGuest.
    void adoptGuestChanges(const QStringList &copiedFiles);

    OperationQueue &queue() { return *_queue; }
    SyncScheduler &scheduler() { return *_scheduler; }
    LocalChanges &localChanges() { return *_changes; }
    SyncNotices &syncNotices() { return *_notices; }
    Pusher &pusher() { return *_pusher; }
    PullPipeline &pullPipeline() { return *_puller; }
    DeletePass &deletePass() { return *_deletePass; }
    // The cloud's steps; setSteps puts a stand-in in their place (tests), nullptr restores them.
    SyncSteps &ownSteps();
    void setSteps(SyncSteps *steps);
    bool isRetryScheduled() const;

    // At start-up: follows connectivity; signed in, mends what a cut pull left (mendAtStart)
    // and starts the listeners.
    void initialize();
    // An estimate beside its bill, a tax invoice without its copy, entries of a customer gone
    // here; told with the first sync. Never throws (logged).
    void mendAtStart();
    // The splash gate's request: a full sync when online.
    void dailySyncIfNeeded();

    // Sign-in and sign-out (sync_service_login.cpp).
    QCoro::Task<> initialLoginSync();
    QCoro::Task<bool> hasPendingSync();
    QCoro::Task<bool> ensureSyncBeforeLogout();
    static void setPreLogoutTimeout(std::chrono::milliseconds limit); // 60 s

    QCoro::Task<> startRemoteListeners(const QString &uid);
    void stopRemoteListeners();

    bool isSyncing() const { return _isSyncing; }
    bool isProcessingQueue() const;
    bool isApplyingRemote() const { return _isApplyingRemote; }
    QDateTime lastSyncStartedAt() const;

    // Back to the first state: queue emptied (its waiters fail), flags cleared, no
    // connectivity subscription, default time limit, no stand-ins.
    void resetForTesting();

signals:
    // One stage per emission ("syncing", "pushing_invoices", "completed_items", ...).
    void syncStream(const QString &stage);
    // The cloud answered after it did not: an offline banner can go.
    void cloudAnswered();
    // A sync or reachability check got no answer: an offline banner can show.
    void cloudUnreachable();
    // A write could not go up (offline, or no answer): it is kept on this device for now.
    void savedOffline();
    // What a sync or a listener's fetch says that was not said before for this account, with
    // the event of each line (SyncNotices::eventKey; without them a line is its own event).
    void notices(const QStringList &lines, const QStringList &events = {});

private:
    SyncService();
    ~SyncService() override;

    // The service's own steps (the Pusher, the PullPipeline, the pending-delete pass).
    class OwnSteps;
    OperationQueue *_queue;
    SyncScheduler *_scheduler;
    std::unique_ptr<OwnSteps> _ownSteps;
    SyncSteps *_steps = nullptr; // a stand-in (tests), or none
    SyncSteps &_currentSteps();
    // What the push and the pull ask of the service.
    class OwnHosts;
    std::unique_ptr<OwnHosts> _hosts;
    void _notifyProgress(const QString &stage);
    void _notifySyncComplete(const QString &entity);
    QCoro::Task<> _fullSync();
    // The current steps' fetch, after the deletes a crash kept from their lists.
    QCoro::Task<> _fetchStep(const QString &entity, const QString &uid);
    QCoro::Task<> _runPendingDeletes(const QString &uid);

    // Adds a collection the cloud refused to failed; rethrows when it did not answer.
    QCoro::Task<> _pushCollection(QString entity, QString uid, QStringList &failed, QString &firstError);
    // The cloud's side of the pending-delete pass: TrackedWriter::remove and the image storage.
    class OwnDeletes;
    std::unique_ptr<OwnDeletes> _ownDeletes;
    DeletePass *_deletePass;
    // A listener's fetch, queued by the scheduler.
    QCoro::Task<> _runListenerFetch(QString entity, QString uid);
    void _sendNotices(); // the lines not sent before (notices)
    // Tax invoices left without their copies get them, and copies that differ from them follow
    // them (TaxInvoiceCopies::mendAtStart, which the end of a pull runs too), and wait to go up.
    void _mendCopies();
    void _markCopiesWaiting();

    bool _isSyncing = false;
    QStringList _failedCollections;
    SyncNotices *_notices;
    Pusher *_pusher;
    PullPipeline *_puller;
    KhataOrphans *_orphans;
    bool _isApplyingRemote = false;
    LocalChanges *_changes;
};
