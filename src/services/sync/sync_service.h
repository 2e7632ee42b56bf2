#pragma once

#include "cloud/firestore_client.h"
#include "models/customer.h"
#include "models/estimate.h"
#include "models/invoice.h"
#include "models/invoice_template.h"
#include "models/item.h"
#include "models/transaction_entry.h"
#include "platform/app_error.h"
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
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class OperationQueue;
class RemoteListener;
class SyncScheduler;
class DeletePass;
class KhataOrphans;
class SyncNotices;
class SyncSteps;

// Keeps the account's local records in step with its cloud collections: bookkeeping of what
// changed, one operation queue for all cloud work, the syncs and their progress stages.
class SyncService : public QObject, private PushHost, private PullHost {
    Q_OBJECT
public:
    static SyncService &instance();

    // ---- Local writes (state holders): LocalChanges, or the stand-in of setReporter (tests) --
    void markDirty(const QString &entity, bool value = true);
    void queueDelete(const QString &entity, const QString &docId);
    void queueStorageDelete(const QString &url);
    // Starts a full sync, without waiting for it, when the device is online.
    void syncIfOnline();
    static void setReporter(SyncReporter *reporter);
    static SyncReporter *reporter();

    // ---- Syncs ---------------------------------------------------------------------------
    // One full sync through the queue. Never fails; tells what became of it.
    QCoro::Task<SyncOutcome> syncNow();
    // Every flagged collection, then the pending-delete pass; PushFailed names what the cloud
    // refused; no answer fails at once. Stops before its next step once `stop` is raised.
    QCoro::Task<> pushAllDirtyNow(Async::StopFlag stop = {});
    // Every collection; FetchFailed names those that failed. Stops as pushAllDirtyNow does.
    QCoro::Task<> fetchAllNow(Async::StopFlag stop = {});
    // Not empty, no "/", not "." or "..", not "__...__", at most 1,500 bytes.
    static bool isDocumentId(const QString &id);
    // SyncNotices::lostToDelete, skipped.
    static void noteLostToDelete(const QString &entity, const QString &docId, const QString &record,
                                 const QVariantMap &kept, const QVariantMap &unsent, const QString &deletedFrom);
    static void noteSkipped(const QString &entity, const QString &id, const QString &reason, const QString &version);
    // The id of the document recording the deletion of users/<uid>/<entity>/<docId>.
    static QString deletionRecordId(const QString &entity, const QString &docId);
    // The longest a device may stay offline, in days (90 when unset): older records of
    // deletions are pruned, and a device away longer compares each collection's names.
    static QString maxOfflineDaysKey();
    static int maxOfflineDays();
    // The last sync's lines (SyncNotices) and the collections its fetch could not pull.
    QStringList skippedRecords() const;
    QStringList numberClashes() const;
    QStringList changeNotices() const;
    QStringList failedCollections() const { return _failedCollections; }

    // ---- Account switches ----------------------------------------------------------------
    // Listeners stop, queued work is dropped and the running pass abandoned (it stops at its
    // next account check), so the next account's syncs start at once.
    void endAccountWork();
    // LocalChanges::adoptGuest.
    void adoptGuestChanges(const QStringList &copiedFiles);

    // ---- Parts -----------------------------------------------------------------------------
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
    static void setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    bool isRetryScheduled() const;

    // ---- Triggers ------------------------------------------------------------------------
    // At start-up: follows connectivity; signed in, mends what a cut pull left (mendAtStart)
    // and starts the listeners.
    void initialize();
    // An estimate beside its bill, a tax invoice without its copy, entries of a customer gone
    // here; told with the first sync. Never throws (logged).
    void mendAtStart();
    // The splash gate's request: a full sync when online.
    void dailySyncIfNeeded();

    // ---- Sign-in and sign-out (sync_service_login.cpp) ------------------------------------
    QCoro::Task<> initialLoginSync();
    QCoro::Task<bool> hasPendingSync();
    QCoro::Task<bool> ensureSyncBeforeLogout();
    static void setPreLogoutTimeout(std::chrono::milliseconds limit); // 60 s

    // ---- Real-time listeners (sync_service_remote.cpp) ------------------------------------
    QCoro::Task<> startRemoteListeners(const QString &uid);
    void stopRemoteListeners();
    static void setListenerPollInterval(std::chrono::milliseconds interval); // 15 s
    // PullPipeline::setSliceRecords.
    static void setPullSlice(qsizetype records);

    // ---- State ---------------------------------------------------------------------------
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
    // What a sync or a listener's fetch says that was not said before for this account.
    void notices(const QStringList &lines);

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

    static bool _stoppedByLimit(const Async::StopFlag &stop);

    // ---- Progress ------------------------------------------------------------------------
    void _notifyProgress(const QString &stage);
    void _notifySyncComplete(const QString &entity);

    // ---- Passes --------------------------------------------------------------------------
    QCoro::Task<> _fullSync();
    // The current steps' fetch, after the deletes a crash kept from their lists.
    QCoro::Task<> _fetchStep(const QString &entity, const QString &uid);
    QCoro::Task<> _runPendingDeletes(const QString &uid);

    // ---- Push (Pusher) ------------------------------------------------------------------------
    void pushCompleted(const QString &collection) override;
    void customerGone(const QString &id) override;
    void removeTaxInvoice(qint64 id, const QString &remoteId) override;
    QCoro::Task<> takeCloudProfile(QVariantMap fields, QString updateTime, QString uid) override;
    // ---- Pull (PullPipeline) ------------------------------------------------------------------
    void pullCompleted(const QString &collection) override;
    void markWaiting(const QString &collection) override;

    // ---- Pending deletes and real-time listeners (sync_service_remote.cpp) -----------------
    // Adds a collection the cloud refused to failed; rethrows when it did not answer.
    QCoro::Task<> _pushCollection(QString entity, QString uid, QStringList &failed, QString &firstError);
    // The cloud's side of the pending-delete pass: TrackedWriter::remove and the image storage.
    class OwnDeletes;
    std::unique_ptr<OwnDeletes> _ownDeletes;
    DeletePass *_deletePass;
    // A listener's fetch, queued by the scheduler.
    QCoro::Task<> _runListenerFetch(QString entity, QString uid);

    // Sends the lines not sent before (notices).
    void _sendNotices();

    // ---- Fields --------------------------------------------------------------------------
    bool _isSyncing = false;
    QStringList _failedCollections;
    SyncNotices *_notices;
    Pusher *_pusher;
    PullPipeline *_puller;
    KhataOrphans *_orphans;
    bool _isApplyingRemote = false;
    LocalChanges *_changes;
};
