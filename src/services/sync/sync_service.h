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
#include "services/sync/pusher.h"
#include "services/sync/seen_keys.h"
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

// The tests that reach into the service's private steps.
namespace tst_sync_pull { class TstSyncPull; }

// Keeps the account's local records in step with its cloud collections: bookkeeping of what
// changed, one operation queue for all cloud work, the syncs and their progress stages.
class SyncService : public QObject, private PushHost {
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
    // SyncNotices::lostToDelete, replacedEdit, change.
    static void noteLostToDelete(const QString &entity, const QString &docId, const QString &record,
                                 const QVariantMap &kept, const QVariantMap &unsent, const QString &deletedFrom);
    void _noteReplacedEdit(const QString &entity, const QVariantMap &fields, const QString &deviceId);
    void _noteChange(const QString &line);
    // Decodes a pulled document (LenientFields::read); each field set aside, and a document
    // passed over for its money or dates, is logged and told (once a session).
    void _decodeLeniently(const QString &entity, const QString &key, const QVariantMap &fields,
                          const std::function<void(const QVariantMap &)> &decode);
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
    // AccountGuard::check, for the pulls.
    static void ensureAccount(const QString &uid);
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
    // The most records a pull stores before the event loop turns (a slice also ends after
    // its time); tests shorten it to act between two slices.
    static constexpr qsizetype kPullSliceRecords = 1000;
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

    // The service's own steps (the Pusher, _fetchEntity, the pending-delete pass).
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
    QCoro::Task<> _fetchEntity(const QString &entity, const QString &uid);
    // The current steps' fetch, after the deletes a crash kept from their lists.
    QCoro::Task<> _fetchStep(const QString &entity, const QString &uid);
    QCoro::Task<> _runPendingDeletes(const QString &uid);

    // ---- Push (Pusher) ------------------------------------------------------------------------
    void pushCompleted(const QString &collection) override;
    void customerGone(const QString &id) override;
    void removeTaxInvoice(qint64 id, const QString &remoteId) override;
    QCoro::Task<> takeCloudProfile(QVariantMap fields, QString updateTime, QString uid) override;
    // A tax invoice deleted on another device leaves here with its bill-history copy.
    static void _removeTaxInvoice(qint64 id, const QString &remoteId);

    // ---- Per-entity fetch routines (sync_service_pull.cpp) ---------------------------------
    QCoro::Task<> _fetchCustomers(const QString &uid);
    QCoro::Task<> _fetchItems(const QString &uid);
    QCoro::Task<> _fetchProfile(const QString &uid);
    QCoro::Task<> _fetchInvoices(const QString &uid);
    QCoro::Task<> _fetchBusinessInvoices(const QString &uid);
    QCoro::Task<> _fetchEstimates(const QString &uid);
    QCoro::Task<> _fetchTransactions(const QString &uid);
    // The pull of a kind with a local integer id and a remote id: decode reads a document,
    // merge stores the record (answering whether it did), then the deletion pass removes
    // (remove) the synced rows whose document is gone.
    template <typename Record>
    QCoro::Task<> _fetchRecords(QString uid, QString entity, QString kind,
                                Record (*decode)(const QVariantMap &, const QString &),
                                bool (SyncService::*merge)(const Record &), std::function<void(qint64)> remove);
    // Deletion pass of the four record kinds (their entity names their table): synced rows
    // linked to a document the listing no longer holds go (remove(id)) with their kept copies;
    // rows with unpushed changes stay. The rows are read a page at a time with the loop turning
    // between pages, and each one found is read again just before it goes. Answers whether
    // none stayed for a document this device once had (its push settles it): only then may
    // later pulls ask for changes alone.
    QCoro::Task<bool> _deleteUnseen(QString uid, QString entity, QString kind, const SeenKeys &seen,
                                    std::function<void(qint64)> remove);

    // ---- Pull (sync_service_pull.cpp, sync_service_pull_master.cpp) ------------------------
    // Each per-document step is callable on its own; the pulls walk a complete listing.
    friend class tst_sync_pull::TstSyncPull;
    // A cloud id that may name a local file: letters, digits, "-" and "_" only.
    static bool _isPlainIdentifier(const QString &id);
    // What one pull works with: this device's id, the entity's pending deletes and the key
    // of every listed document (the deletion pass spares them).
    struct PullContext {
        QString deviceId;
        QSet<QString> pendingDeletes;
        SeenKeys seen;
    };
    // One listed document chosen for merging, with its record key.
    struct PulledDocument {
        FirestoreDocument *document; // its fields may be taken once stored
        QString key;
        std::optional<qint64> date; // its "date" in milliseconds, when the pull orders by it
    };
    PullContext _startPull(const QString &entity, const QString &uid) const;
    // What a pull works from: every document of the collection (whole), or, when the cloud's
    // count shows that none was deleted since the last pull, only those changed since. A
    // document whose update time is its kept copy's comes as known, unread: this device holds
    // it as it is. mark: where this pull leaves off, kept once it has stored everything.
    struct Listing {
        QList<FirestoreDocument> documents;
        bool whole = true;
        SyncCopies::PullMark mark;
        // Not whole: the records other devices deleted since the mark (their deletion records).
        QStringList removed;
        // Of those, the update time of the copy each was deleted from (empty when unknown).
        QHash<QString, QString> seenTimes;
    };
    // Removes the synced local rows (keyColumn: "remoteId", or "id" for customers and items) of
    // records another device deleted; remove is given the row's "id". A slice at a time, the
    // event loop turning between slices. A row with unpushed changes stays, and the next pull
    // compares the collection's names again.
    QCoro::Task<> _removeDeleted(QString uid, QString entity, QString kind, QStringList ids, QString keyColumn,
                                 std::function<void(const QVariant &)> remove);
    // Whether a pull of the entity compares the collection's names with the local rows: a week
    // after this device's last comparison (sooner when deletion records are kept for less).
    // now: the cloud's time.
    bool _keyCheckDue(const QString &entity, const QDateTime &now) const;
    // Keeps (across starts) when the entity's names were compared: now, the cloud's time; an
    // invalid time forgets it, so the next pull compares them.
    static void _noteKeysChecked(const QString &entity, const QDateTime &now);
    // The cloud's figures of the collection (whole: those the pull's count came with) against
    // this device's (CloudTally), then, in the ranges that differ, the names alone (a keys-only
    // query) against the rows linked here: keys of rows the cloud no longer holds are added to
    // removed, and the documents it holds that are neither here nor in documents (what changed
    // since the last pull) nor deleted here are read into documents. thorough: the weekly pass.
    // True when the names showed anything missing or gone. Marks the deletion records older than the longest a device
    // may stay offline for pruning after the pull (once a day).
    QCoro::Task<bool> _compareKeys(QString uid, QString entity, QDateTime now, QList<FirestoreDocument> &documents,
                                   QStringList &removed, FirestoreClient::Tally whole, bool thorough);
    // Keys of the entity's rows linked to a cloud document (remote ids; ids of items and
    // customers) within the range, in the order of their bytes, read a page at a time in the
    // storage worker.
    QCoro::Task<QStringList> _localKeys(QString uid, QString entity, FirestoreClient::NameRange range);
    // Throws when any page fails, so a pull never works from a partial listing. With onPage, a
    // whole listing hands each page to it as it is read and leaves documents empty.
    QCoro::Task<Listing> _listCollection(const QString &uid, const QString &entity,
                                         FirestoreClient::ListedPage onPage = {});
    // Stores pulled records by calling store(i) for each key in order, in slices: each slice
    // one transaction, each record a savepoint of its own (a record that cannot be stored is
    // undone, logged as a bad <kind> document and skipped alone), stored and committed in the
    // storage worker (StoreWorker) while the window keeps answering. store runs there: what
    // it tells goes through _noteChange and the like, which hand it to the GUI thread. What
    // the user does meanwhile stays: store reads the row as it is then (an edited row keeps its
    // edit, a taken id is left to its holder), and a record deleted meanwhile is not brought
    // back.
    QCoro::Task<> _storeInSlices(QString uid, QString entity, QString kind, QStringList keys,
                                 std::function<void(qsizetype)> store);
    // Awaits work in the storage worker; the pass stops there if the account changed meanwhile
    // (its database closed, which cut the work short), else throws what the work threw.
    static QCoro::Task<> _inStoreWorker(QString uid, std::function<void()> work);
    // Lets the event loop turn once; the pass stops there if the account changed meanwhile.
    static QCoro::Task<> _turn(QString uid);
    // _turn once a slice of work has had its time (then restarts the clock).
    static QCoro::Task<> _turnWhenDue(QElapsedTimer &clock, QString uid);
    // Records every key as seen and leaves out pending deletes and, given the local table,
    // this device's own writes that have a local copy there (one without a local copy, as
    // after a reinstall, is merged whoever wrote it). keyField: "remoteId" or "id". A
    // document whose fields could not be read is logged as a skipped <kind> document under
    // its id (still seen). newestFirst: by "date", those without one last. The loop turns
    // while it works through a long listing.
    static QCoro::Task<QList<PulledDocument>> _selectDocuments(QList<FirestoreDocument> &documents, QString keyField,
                                                               PullContext &context, QString localTable, QString kind,
                                                               QString uid, bool newestFirst);
    static QString _recordKey(const FirestoreDocument &document, const QString &keyField);
    static QStringList _keysOf(const QList<PulledDocument> &chosen);
    // Logs the failure being handled (or the given reason) as why a document was skipped.
    static void _logBadDocument(const QString &kind, const QString &documentId);
    static void _logBadDocument(const QString &kind, const QString &documentId, const QString &reason);

    // Merges of one pulled record into the local store.
    // Each answers whether the cloud's version is now this device's kept copy of the record (a
    // local copy with unpushed changes stays, and its push merges).
    bool _mergeInvoice(const Invoice &record);
    bool _mergeEstimate(const Estimate &record);
    // What a stored record brings with it, in the same savepoint: a bill made of an estimate
    // takes the estimate's place (it is known as converted). The collections it changed beside
    // the pulled one are told complete with it (_pulledBeside).
    void _storeDependants(const QString &entity, const QString &key, const QVariantMap &fields);
    QSet<QString> _pulledBeside;
    // Records another counter deleted from an older copy: this device's payments and
    // corrections written after that copy went with them, and its user is told which.
    void _noteLostToDeletes(const QString &entity, const QStringList &removed, const QHash<QString, QString> &seenTimes);
    bool _mergeTransaction(const TransactionEntry &record);
    // Resolves the images (downloading new ones), then stores the record unless the local
    // copy has unpushed changes.
    QCoro::Task<bool> _mergeBusinessInvoice(InvoiceTemplate record, QString uid);
    // The item or customer to write for one document, or nothing when this device wrote it
    // and still holds the row. Resolves (and may download) the image.
    QCoro::Task<std::optional<Item>> _pulledItem(const QVariantMap &data, const QString &key, const QString &deviceId);
    QCoro::Task<std::optional<Customer>> _pulledCustomer(const QVariantMap &data, const QString &key,
                                                         const QString &deviceId);
    // Writes the records in slices, passing over rows with unpushed changes. Keeps each
    // written record's document as its synced copy (copies by record id).
    QCoro::Task<> _writeItems(QString uid, QList<Item> items, QHash<QString, KeptCopy> copies);
    QCoro::Task<> _writeCustomers(QString uid, QList<Customer> customers, QHash<QString, KeptCopy> copies);
    // Passed over when it is this device's last write of the profile (its update time as noted).
    QCoro::Task<> _applyProfileDocument(QVariantMap data, QString updateTime, QString deviceId, QString uid);


    // Image of a business invoice or the profile: u the record's URL, l and p the local copy's
    // URL and path. Downloads when u is new or the path is missing.
    QCoro::Task<std::optional<QString>> _resolveImage(const std::optional<QString> &u, const std::optional<QString> &l,
                                                      const std::optional<QString> &p, const QString &folder,
                                                      const QString &name, const QString &announce = {});
    // Image of an item or customer (kept path for an empty URL, time-stamped file names).
    QCoro::Task<std::optional<QString>> _resolveRecordImage(const QVariantMap &data, const QString &urlField,
                                                            const std::optional<QVariantMap> &localRow,
                                                            const QString &pathColumn, const QString &folder,
                                                            const QString &key);
    // The saved file's path, or nothing (never fails; logged).
    QCoro::Task<std::optional<QString>> _downloadAndSaveLocally(const QString &url, const QString &folder,
                                                                const QString &name);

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
    // SyncNotices::clash.
    void _noteClash(const QString &entity, const QString &number, const QString &kind = {});
    // Sends the lines not sent before (notices).
    void _sendNotices();

    // ---- Fields --------------------------------------------------------------------------
    bool _isSyncing = false;
    QStringList _failedCollections;
    SyncNotices *_notices;
    Pusher *_pusher;
    // Customers deleted in the cloud by this device or found deleted by a pull, and their
    // khata entries, which go with them.
    KhataOrphans *_orphans;
    QDateTime _deletionsPrunedAt;
    // Records of deletions last written before this time go once the pulls are done (invalid:
    // none due).
    QDateTime _pruneBefore;
    QCoro::Task<> _pruneDeletionRecords(QString uid);
    bool _isApplyingRemote = false;
    // Dirty flags (a push clears only what no write came in during) and delete lists.
    LocalChanges *_changes;
};
