#include "services/sync/sync_service.h"

#include "platform/account_scope.h"
#include "platform/connectivity.h"
#include "platform/crash_points.h"
#include "platform/log.h"
#include "services/storage/orphan_entries_table.h"
#include "services/sync/collections.h"
#include "services/sync/delete_pass.h"
#include "services/sync/estimate_conversions.h"
#include "services/sync/gui_thread_notes.h"
#include "services/sync/image_storage_service.h"
#include "services/sync/khata_orphans.h"
#include "services/sync/local_changes.h"
#include "services/sync/operation_queue.h"
#include "services/sync/sync_notices.h"
#include "services/sync/sync_scheduler.h"
#include "services/sync/sync_steps.h"
#include "services/sync/tax_invoice_copies.h"
#include "services/sync/tracked_writer.h"

namespace {
bool stoppedByLimit(const Async::StopFlag &stop)
{
    if (!stop.isRaised())
        return false;
    // Whoever waited has moved on; going on would race the passes that follow.
    Log::line(QStringLiteral("Sync: A pass cut off by its time limit stops here"));
    return true;
}

SyncReporter *&reporterOverride()
{
    static SyncReporter *r = nullptr;
    return r;
}
} // namespace

// ---- Instance --------------------------------------------------------------------------------

class SyncService::OwnSteps : public SyncSteps {
public:
    explicit OwnSteps(SyncService &service) : m_service(service) {}
    QCoro::Task<> push(const CollectionSpec &collection, const QString &uid) override
    {
        return m_service._pusher->push(collection, uid);
    }
    QCoro::Task<> fetch(const CollectionSpec &collection, const QString &uid) override
    {
        return m_service._puller->pull(collection, uid);
    }
    QCoro::Task<> deletes(const QString &uid) override { return m_service._deletePass->run(uid); }

private:
    SyncService &m_service;
};

class SyncService::OwnDeletes : public DeletePass::Cloud {
public:
    QCoro::Task<bool> deleteDocument(QString uid, QString collection, QString docId) override
    {
        return TrackedWriter::remove(uid, collection, docId);
    }
    QCoro::Task<bool> deleteImage(QString url) override
    {
        return ImageStorageService::instance().deleteImageReportingResult(url);
    }
};

// What the push and the pull ask of the service.
class SyncService::OwnHosts : public PushHost, public PullHost {
public:
    explicit OwnHosts(SyncService &service) : m_service(service) {}
    void pushCompleted(const QString &collection) override { m_service._notifySyncComplete(collection); }
    void pullCompleted(const QString &collection) override { m_service._notifySyncComplete(collection); }
    PullPipeline &pullPipeline() override { return *m_service._puller; }
    void markWaiting(const QString &collection) override { m_service.markDirty(collection); }

private:
    SyncService &m_service;
};

SyncService::SyncService()
    : _queue(new OperationQueue), _ownSteps(std::make_unique<OwnSteps>(*this)),
      _hosts(std::make_unique<OwnHosts>(*this)), _ownDeletes(std::make_unique<OwnDeletes>()),
      _notices(new SyncNotices), _pusher(new Pusher(*_hosts)), _changes(new LocalChanges)
{
    DeletePass::Around around{[this](const QString &path) { return _scheduler->listenerOf(path); },
                              [this](const CollectionSpec &collection, const QString &docId) {
                                  // Her khata entries go with her at the end of the pull.
                                  if (!collection.ownsRecordsOf.isEmpty())
                                      _orphans->noteGone(docId);
                              },
                              [this](const QString &stage) { _notifyProgress(stage); }};
    _deletePass = new DeletePass(*_ownDeletes, *_notices, std::move(around));
    _orphans = new KhataOrphans(*_notices, *_changes);
    _puller = new PullPipeline(*_hosts, *_changes, *_notices, *_orphans);
    SyncScheduler::Passes passes{[this] { return syncNow(); }, [this] { return hasPendingSync(); },
                                 [this](QString collection, QString uid) { return _runListenerFetch(collection, uid); }};
    _scheduler = new SyncScheduler(*_queue, std::move(passes), this);
    connect(_scheduler, &SyncScheduler::savedOffline, this, &SyncService::savedOffline);
    connect(_scheduler, &SyncScheduler::cloudUnreachable, this, &SyncService::cloudUnreachable);
    connect(_scheduler, &SyncScheduler::cloudAnswered, this, &SyncService::cloudAnswered);
}

SyncService::~SyncService()
{
    delete _puller;
    delete _orphans;
    delete _deletePass;
    delete _queue;
    delete _notices;
    delete _changes;
    delete _pusher;
}

SyncService &SyncService::instance()
{
    static SyncService *s = new SyncService; // lives as long as the process
    return *s;
}

// ---- Reporting local writes ------------------------------------------------------------------

void SyncService::setReporter(SyncReporter *reporter) { reporterOverride() = reporter; }

SyncReporter *SyncService::reporter() { return reporterOverride(); }

void SyncService::markDirty(const QString &entity, bool value)
{
    if (GuiThreadNotes::kept([this, entity, value] { markDirty(entity, value); }))
        return;
    if (auto *r = reporterOverride())
        return r->markDirty(entity, value);
    _changes->markDirty(entity, value);
}

void SyncService::queueDelete(const QString &entity, const QString &docId)
{
    if (auto *r = reporterOverride())
        return r->queueDelete(entity, docId);
    _changes->queueDelete(entity, docId);
}

void SyncService::queueStorageDelete(const QString &url)
{
    if (auto *r = reporterOverride())
        return r->queueStorageDelete(url);
    _changes->queueStorageDelete(url);
}

void SyncService::syncIfOnline()
{
    if (auto *r = reporterOverride())
        return r->syncIfOnline();
    _scheduler->afterWrite();
}

// ---- Parts and triggers -------------------------------------------------------------------

SyncSteps &SyncService::ownSteps() { return *_ownSteps; }

void SyncService::setSteps(SyncSteps *steps) { _steps = steps; }

SyncSteps &SyncService::_currentSteps() { return _steps ? *_steps : *_ownSteps; }

bool SyncService::isRetryScheduled() const { return _scheduler->isRetryScheduled(); }

bool SyncService::isProcessingQueue() const { return _queue->isProcessing(); }

QDateTime SyncService::lastSyncStartedAt() const { return _scheduler->lastSyncStartedAt(); }

void SyncService::initialize()
{
    _scheduler->followConnectivity();
    const QString uid = AccountScope::uid();
    if (uid.isEmpty())
        return;
    mendAtStart();
    Async::startDetached(startRemoteListeners(uid));
}

void SyncService::mendAtStart()
{
    try {
        EstimateConversions::mendAtStart();
        if (TaxInvoiceCopies::mendAtStart())
            _markCopiesWaiting();
        // Customers deleted here count as gone once their delete is on the lists.
        _changes->takeRecordedCloudDeletes();
        _orphans->loadKept();
        _orphans->removeEntriesOf(_orphans->goneOf(OrphanEntries::missingCustomers()), false);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Sync: Mending what a cut pull left"), e);
    }
}

void SyncService::dailySyncIfNeeded() { _scheduler->syncWhenOnline(); }

// ---- Syncs --------------------------------------------------------------------------------

QCoro::Task<SyncOutcome> SyncService::syncNow()
{
    if (_isSyncing) {
        Log::line(QStringLiteral("Sync: Already in progress, skipping"));
        co_return SyncOutcome::AlreadyRunning;
    }
    _isSyncing = true;
    _failedCollections.clear();
    _notices->syncStarted();
    _scheduler->syncStarted();
    const AccountGuard guard;
    SyncOutcome outcome = SyncOutcome::Completed;
    bool unanswered = false;
    try {
        if (Connectivity::hasNone(Connectivity::instance().checkConnectivity())) {
            Log::line(QStringLiteral("Sync: No internet, changes saved locally."));
            outcome = SyncOutcome::Offline;
        } else {
            // Named first: GCC 12 destroys the captures of a lambda written inside co_await twice.
            OperationQueue::Operation fullSync = [this] { return _fullSync(); };
            co_await _queue->enqueue(std::move(fullSync));
        }
    } catch (...) {
        const QString error = Log::currentExceptionText();
        Log::error(QStringLiteral("Sync: Full sync failed"), error);
        outcome = SyncOutcome::Failed;
        unanswered = SyncNotices::isNoAnswer(error);
    }
    // A sync of an account left meanwhile no longer owns the guard.
    if (guard.isCurrent()) {
        _isSyncing = false;
        _sendNotices();
        _scheduler->syncEnded(outcome, unanswered);
    }
    co_return outcome;
}

void SyncService::_sendNotices()
{
    QStringList events;
    const QStringList lines = _notices->takeUntold(&events);
    if (!lines.isEmpty())
        emit notices(lines, events);
}

QCoro::Task<> SyncService::_fullSync()
{
    Log::line(QStringLiteral("Sync: Starting full push/pull..."));
    _notifyProgress(QStringLiteral("syncing"));
    _notifyProgress(QStringLiteral("pushing"));
    const AccountGuard guard;
    const QString uid = guard.uid();
    try {
        Async::StopFlag pushStop;
        // Made before the co_await: GCC 12 mishandles temporaries with destructors inside one.
        QCoro::Task<> push = Async::withTimeout(pushAllDirtyNow(pushStop), _queue->limit(), pushStop);
        // Collections the cloud refused fail the sync, but the pull still comes in.
        std::optional<PushFailed> refused;
        try {
            co_await push;
        } catch (const PushFailed &e) {
            refused = e;
        }
        if (!uid.isEmpty())
            guard.check();
        _isApplyingRemote = true;
        _notifyProgress(QStringLiteral("fetching"));
        Async::StopFlag fetchStop;
        QCoro::Task<> fetch = Async::withTimeout(fetchAllNow(fetchStop), _queue->limit(), fetchStop);
        co_await fetch;
        if (!uid.isEmpty())
            guard.check();
        if (refused)
            throw *refused;
        _notifyProgress(QStringLiteral("completed"));
        _isApplyingRemote = false;
    } catch (...) {
        if (guard.isCurrent())
            _isApplyingRemote = false;
        throw;
    }
}

QCoro::Task<> SyncService::pushAllDirtyNow(Async::StopFlag stop)
{
    _changes->takeRecordedCloudDeletes();
    const QString uid = AccountScope::uid();
    if (uid.isEmpty())
        co_return; // no cloud collection to write to; everything waits
    // A save stores its rows before it marks their entity, so a crash between the two leaves
    // rows that only their own sync state names: those entities are pushed as well.
    QStringList waiting;
    try {
        waiting = LocalChanges::withUnsyncedRows();
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Sync: Error looking for records to push"), e);
    }
    TrackedWriter::reset();
    QStringList failed;
    QString firstError;
    QStringList order = collectionNames();
    for (qsizetype k = 0; k < order.size(); ++k) {
        // Bills another device deleted gave their stock back after the items went up.
        if (TrackedWriter::takeStockMoved())
            order.append(stockCollection().name);
        const QString entity = order.at(k);
        AccountGuard::check(uid);
        if (stoppedByLimit(stop))
            co_return;
        if (!_changes->isDirty(entity) && !waiting.contains(entity))
            continue;
        co_await _pushCollection(entity, uid, failed, firstError);
    }
    AccountGuard::check(uid);
    if (stoppedByLimit(stop))
        co_return;
    _notifyProgress(QStringLiteral("processing_deletes"));
    co_await _runPendingDeletes(uid);
    // Deletes judged against newer versions in the cloud settled stock after the items went up.
    if (TrackedWriter::takeStockMoved()) {
        co_await _pushCollection(stockCollection().name, uid, failed, firstError);
    }
    if (!failed.isEmpty()) {
        for (const QString &entity : failed)
            _notices->refused(entity);
        throw PushFailed(failed, firstError);
    }
}

QCoro::Task<> SyncService::_pushCollection(QString entity, QString uid, QStringList &failed, QString &firstError)
{
    _notifyProgress(QStringLiteral("pushing_") + entity);
    // A write while it runs keeps the collection's flag for the next push.
    const LocalChanges::Push push(*_changes, entity);
    try {
        co_await _currentSteps().push(collection(entity), uid);
    } catch (const AccountChangedError &) {
        throw;
    } catch (...) {
        const QString error = Log::currentExceptionText();
        // Without an answer the other collections would wait in vain as well.
        if (SyncNotices::isNoAnswer(error))
            throw;
        Log::line(QStringLiteral("Sync: Pushing %1 failed: %2").arg(entity, error));
        if (!failed.contains(entity))
            failed.append(entity);
        if (firstError.isEmpty())
            firstError = error;
        co_return;
    }
}

QCoro::Task<> SyncService::fetchAllNow(Async::StopFlag stop)
{
    const QString uid = AccountScope::uid();
    _failedCollections.clear();
    if (uid.isEmpty())
        co_return;
    // A collection that cannot be pulled costs only itself: the others still come in.
    QStringList failed;
    bool stopped = false;
    // However the pull ends, a tax invoice and its history copy read alike before the screens
    // read them again.
    try {
        for (const QString &entity : collectionNames()) {
            AccountGuard::check(uid);
            if ((stopped = stoppedByLimit(stop)))
                break;
            _notifyProgress(QStringLiteral("fetching_") + entity);
            try {
                co_await _fetchStep(entity, uid);
            } catch (...) {
                Log::error(QStringLiteral("Sync: Fetching %1 failed").arg(entity), Log::currentExceptionText());
                failed.append(entity);
            }
            // A pull cut short between two collections.
            CrashPoints::reach(QStringLiteral("fetched ") + entity);
        }
    } catch (const AccountChangedError &) {
        throw;
    } catch (...) {
        _mendCopies();
        throw;
    }
    _mendCopies();
    if (stopped)
        co_return;
    _failedCollections = failed;
    // Entries left by a gone customer: their cloud copies go at once, so no device pulls them again.
    if (co_await _orphans->removeOrphans(uid, failed, _isSyncing))
        co_await _runPendingDeletes(uid);
    // Every pull is in by now: old records of deletions go after, in a few commits.
    co_await _puller->pruneDeletionRecords(uid);
    if (!failed.isEmpty())
        throw FetchFailed(failed);
}

void SyncService::_mendCopies()
{
    try {
        if (TaxInvoiceCopies::mendAtStart())
            _markCopiesWaiting();
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Sync: Mending tax invoices' copies"), e);
    }
}

void SyncService::_markCopiesWaiting()
{
    for (const QString &other : collection(QStringLiteral("business_invoices")).alsoChanges)
        markDirty(other);
}

QCoro::Task<> SyncService::_fetchStep(const QString &entity, const QString &uid)
{
    // A record deleted just before a crash must not come back with its cloud document.
    _changes->takeRecordedCloudDeletes();
    return _currentSteps().fetch(collection(entity), uid);
}

QCoro::Task<> SyncService::_runPendingDeletes(const QString &uid) { return _currentSteps().deletes(uid); }

// ---- Account switches ----------------------------------------------------------------------

void SyncService::endAccountWork()
{
    _scheduler->endAccount();
    _queue->abandon();
    AccountGuard::endAccount();
    // The abandoned operation may still be waiting for the cloud; it stops at its next
    // account check and touches none of these any more.
    _isSyncing = false;
    _isApplyingRemote = false;
    _notices->endAccount();
    _orphans->clear();
    _puller->endAccount();
}

void SyncService::adoptGuestChanges(const QStringList &copiedFiles) { _changes->adoptGuest(copiedFiles); }

// ---- Progress -----------------------------------------------------------------------------

void SyncService::_notifyProgress(const QString &stage) { emit syncStream(stage); }

void SyncService::_notifySyncComplete(const QString &entity) { _notifyProgress(QStringLiteral("completed_") + entity); }

// ---- Testing ------------------------------------------------------------------------------

void SyncService::resetForTesting()
{
    AccountGuard::endAccount(); // a runner still waiting on an old operation ends there
    _queue->reset();
    _scheduler->reset();
    _steps = nullptr;
    _isSyncing = false;
    _isApplyingRemote = false;
    _changes->reset();
    TrackedWriter::reset();
    _notices->reset();
    _orphans->clear();
    _puller->endAccount();
    reporterOverride() = nullptr;
    _deletePass->reset();
    _pusher->reset();
    PullPipeline::setSliceRecords(PullPipeline::kSliceRecords);
}
