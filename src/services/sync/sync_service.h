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

// Records the push turns into cloud documents.
struct Invoice;
struct Estimate;
struct InvoiceTemplate;
struct Customer;
struct Item;
struct TransactionEntry;
struct ShopProfile;

class OperationQueue;
class RemoteListener;
class SyncScheduler;
class DeletePass;
class KhataOrphans;
class LocalChanges;
class SyncNotices;
class SyncSteps;


// Thrown by SyncService::fetchAllNow after every collection was tried, when some failed.
class FetchFailed : public AppError {
public:
    explicit FetchFailed(const QStringList &collections)
        : AppError(QStringLiteral("Could not fetch ") + collections.join(QStringLiteral(", "))),
          m_collections(collections)
    {
    }
    const QStringList &collections() const { return m_collections; }

private:
    QStringList m_collections;
};

// Thrown by SyncService::pushAllDirtyNow after every collection was tried, when some could
// not go up (the cloud answered, but refused them).
class PushFailed : public AppError {
public:
    explicit PushFailed(const QStringList &collections, const QString &first)
        : AppError(QStringLiteral("Could not push ") + collections.join(QStringLiteral(", ")) + QStringLiteral(": ") + first)
    {
    }
};

// The operations through which the state holders report their writes. SyncService carries
// them out; a test can put a recording double in its place (SyncService::setReporter).
class SyncReporter {
public:
    virtual ~SyncReporter() = default;
    virtual void markDirty(const QString &entity, bool value) = 0;
    virtual void queueDelete(const QString &entity, const QString &docId) = 0;
    virtual void queueStorageDelete(const QString &url) = 0;
    virtual void syncIfOnline() = 0;
};

// Keeps the account's local records in step with its cloud collections: bookkeeping of what
// changed, one operation queue for all cloud work, the syncs and their progress stages.
class SyncService : public QObject, private PushHost, private PullHost {
    Q_OBJECT
public:
    // ---- Entities and bookkeeping keys -------------------------------------------------
    // "customers", "items", "profile", "invoices", "business_invoices", "estimates",
    // "transactions", always in this order.
    static const QStringList &entities();
    // The six entities with a pending-delete list (all but "profile").
    static const QStringList &deletableEntities();
    static bool isEntity(const QString &entity);

    // Per-account preference keys ("dirty_invoices_v1_<account>", ...).
    static QString dirtyFlagKey(const QString &entity);
    static QString pendingDeleteKey(const QString &entity);
    static QString storageDeleteKey();
    // Set while the account's profile files are the guest's, carried in at sign-in.
    static QString guestProfileKey();

    bool isDirty(const QString &entity) const;
    QStringList pendingDeletes(const QString &entity) const;
    QStringList pendingStorageDeletes() const;

    // ---- Instance ------------------------------------------------------------------------
    static SyncService &instance();

    // ---- Reporting local writes (state holders, bill-type picker) -------------------------
    // Stores the entity's dirty flag; unknown names store nothing.
    void markDirty(const QString &entity, bool value = true);
    // Lists a cloud document for deletion and marks the entity dirty ("profile": nothing).
    void queueDelete(const QString &entity, const QString &docId);
    // Lists a cloud image file (by download URL) for deletion by the next push pass.
    void queueStorageDelete(const QString &url);
    // Starts a full sync, without waiting for it, when the device is online.
    void syncIfOnline();

    // Replaces the four reporting operations above (tests); nullptr restores the real ones.
    static void setReporter(SyncReporter *reporter);
    static SyncReporter *reporter();

    // ---- Syncs ---------------------------------------------------------------------------
    // One full sync through the queue. Never fails; tells what became of it.
    QCoro::Task<SyncOutcome> syncNow();
    // Pushes every flagged entity, then runs the pending-delete pass. A collection the cloud
    // refuses costs only itself: the others still go up, then PushFailed names it. Without an
    // answer from the cloud it fails at once. Returns at once without a signed-in user, and before its next step once
    // `stop` is raised.
    QCoro::Task<> pushAllDirtyNow(Async::StopFlag stop = {});
    // Fetches every entity. A collection that fails is logged and the next one is fetched;
    // then FetchFailed names the failed ones. Returns at once without a signed-in user, and
    // before its next collection once `stop` is raised.
    QCoro::Task<> fetchAllNow(Async::StopFlag stop = {});
    // Whether the text can be a Firestore document id: not empty, no "/", not "." or "..",
    // not "__...__", at most 1,500 bytes.
    static bool isDocumentId(const QString &id);
    // What the syncs tell the user (the note* members below hand their lines to it).
    SyncNotices &syncNotices() { return *_notices; }
    // The push of each collection (tests hand it a stand-in for the picture uploads).
    Pusher &pusher() { return *_pusher; }
    // The pull of each collection.
    PullPipeline &pullPipeline() { return *_puller; }
    // SyncNotices::lostToDelete.
    static void noteLostToDelete(const QString &entity, const QString &docId, const QString &record,
                                 const QVariantMap &kept, const QVariantMap &unsent, const QString &deletedFrom);
    // The id of the document that records the deletion of users/<uid>/<entity>/<docId>.
    static QString deletionRecordId(const QString &entity, const QString &docId);
    // The longest a device may stay offline, in days (the preference maxOfflineDaysKey, 90 when
    // unset): records of deletions older than that are pruned; a device away longer compares
    // each collection's names with its rows (at its start, and daily) before it trusts them.
    static QString maxOfflineDaysKey();
    static int maxOfflineDays();
    // SyncNotices::skipped, tooLarge.
    static void noteSkipped(const QString &entity, const QString &id, const QString &reason, const QString &version);
    static void noteTooLarge(const QString &record, qint64 bytes);
    // Lists (skippedRecords) a collection whose write the cloud refused ("The cloud refuses the
    // items; ..."), for pushes that keep going past a refused record; a write that got no answer
    // lists nothing.
    static void noteRefused(const QString &entity, const QString &error);
    // SyncNotices::pictureUpload.
    void notePictureUpload(const QString &entity, const QString &id, bool uploaded, const QString &version);
    // The last sync's lines (SyncNotices): records passed over ("customers x/y: not a cloud
    // document id"), numbers found twice ("More than one bill has the number 001"), what it undid
    // of this device's records ("Khata entry of ₹250.00 for Meena Kumari removed: ...").
    QStringList skippedRecords() const;
    QStringList numberClashes() const;
    QStringList changeNotices() const;
    // The collections the last fetch could not pull (empty after a whole one); a sync that
    // reports Failed for them names them here.
    QStringList failedCollections() const { return _failedCollections; }

    // ---- Account switches ----------------------------------------------------------------
    // At an account switch: the listeners stop, queued operations are dropped and the
    // running one is abandoned without waiting for it (it stops at its next account check),
    // so the next account's syncs start at once.
    void endAccountWork();
    // After a sign-in that moved the guest's files (AccountStorage::migrateGuestToUid's
    // answer): the guest's queued cloud deletes and dirty flags of what was moved are
    // carried to the account and removed from the guest, and every entity holding records
    // that are not synced is marked dirty, so the first sync pushes them.
    void adoptGuestChanges(const QStringList &copiedFiles);

    // ---- Parts -----------------------------------------------------------------------------
    // The queue of all cloud work; triggers, retries and listeners; the steps a sync is made of.
    OperationQueue &queue() { return *_queue; }
    SyncScheduler &scheduler() { return *_scheduler; }
    // The cloud's steps; setSteps puts a stand-in in their place (tests), nullptr restores them.
    SyncSteps &ownSteps();
    void setSteps(SyncSteps *steps);
    // Retries of waiting changes (SyncScheduler::setRetryDelays).
    static void setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    bool isRetryScheduled() const;

    // Before the screens open (initialize calls it): mends what an older version's cut pull left
    // half done (an estimate beside its bill, a tax invoice without its history copy, entries of a
    // customer gone here); what it removed is told with the first sync. Never throws (logged).
    void mendAtStart();

    // ---- Triggers ------------------------------------------------------------------------
    // At start-up: follows connectivity changes; for a signed-in user, finishes what an older
    // cut pull left half done (EstimateConversions::mendAtStart) and starts the listeners.
    void initialize();
    // The splash gate's request: a full sync when online.
    void dailySyncIfNeeded();

    // ---- Sign-in and sign-out (sync_service_login.cpp) ------------------------------------
    QCoro::Task<> initialLoginSync();
    QCoro::Task<bool> hasPendingSync();
    QCoro::Task<bool> ensureSyncBeforeLogout();
    // The 60-second limit of each pre-logout pass (tests shorten it).
    static void setPreLogoutTimeout(std::chrono::milliseconds limit);

    // ---- Real-time listeners (sync_service_remote.cpp) ------------------------------------
    QCoro::Task<> startRemoteListeners(const QString &uid);
    void stopRemoteListeners();
    // How often each listener looks at its collection (15 s; tests shorten it).
    static void setListenerPollInterval(std::chrono::milliseconds interval);
    // PullPipeline::setSliceRecords.
    static void setPullSlice(qsizetype records);
    // The pending-delete pass (its cloud and limits can be stood in for by tests).
    DeletePass &deletePass() { return *_deletePass; }

    // ---- State ---------------------------------------------------------------------------
    bool isSyncing() const { return _isSyncing; }
    bool isProcessingQueue() const;
    bool isApplyingRemote() const { return _isApplyingRemote; }
    QDateTime lastSyncStartedAt() const;

    // ---- Testing -------------------------------------------------------------------------
    // Back to the first state: queue emptied (its waiters fail), flags cleared, no
    // connectivity subscription, default time limit, no stand-ins.
    void resetForTesting();

signals:
    // The progress stream: one stage per emission ("syncing", "pushing_invoices",
    // "completed_items", ...). Listeners connect with Qt::QueuedConnection to receive the
    // stages after the sending code has gone on, as the state holders do.
    void syncStream(const QString &stage);
    // A sync completed after one that could not reach the cloud: an offline banner can go.
    void cloudAnswered();
    // A sync or a reachability check of the signed-in account got no answer from the cloud:
    // an offline banner can show, until cloudAnswered.
    void cloudUnreachable();
    // A write of the signed-in account could not go up (offline, or the cloud did not
    // answer): it is kept on this device for now.
    void savedOffline();
    // After a sync or a listener's fetch: what it says to the user that was not said before
    // for this account, one line each (number clashes, records passed over).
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
    // Pushes one collection, adding it to failed (and its error to firstError, the first
    // time) when the cloud refused it; rethrows when the cloud did not answer.
    QCoro::Task<> _pushCollection(QString entity, QString uid, QStringList &failed, QString &firstError);
    // The cloud's side of the pending-delete pass: TrackedWriter::remove and the image storage.
    class OwnDeletes;
    std::unique_ptr<OwnDeletes> _ownDeletes;
    DeletePass *_deletePass;
    // A listener's fetch, queued by the scheduler.
    QCoro::Task<> _runListenerFetch(QString entity, QString uid);

    // Whether an error says the cloud gave no answer at all (as against refusing).
    static bool _isNoAnswer(const QString &error);
    // Lists the notice naming a collection the cloud refuses (told once per session).
    void _noteRefusedCollection(const QString &entity);

    // After a whole pull of customers and entries: a khata entry whose customer is gone (deleted
    // here or on another device while the entry was made) goes too, here and in the cloud, and
    // the user is told; every device ends the same way. An entry of a customer this device never
    // saw deleted is left alone.
    QCoro::Task<> _removeOrphanEntries(QString uid);
    // Sends the lines not sent before (notices).
    void _sendNotices();

    // ---- Fields --------------------------------------------------------------------------
    bool _isSyncing = false;
    QStringList _failedCollections;
    SyncNotices *_notices;
    Pusher *_pusher;
    PullPipeline *_puller;
    // Customers deleted in the cloud by this device or found deleted by a pull, and their
    // khata entries, which go with them.
    KhataOrphans *_orphans;
    bool _isApplyingRemote = false;
    // Dirty flags (a push clears only what no write came in during) and delete lists.
    LocalChanges *_changes;
};
