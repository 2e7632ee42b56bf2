// Pending deletes and real-time listeners.
#include "services/sync/sync_service.h"
#include "services/sync/told_once.h"

#include "cloud/firestore_client.h"
#include "platform/async.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/sync/image_storage_service.h"
#include "services/sync/remote_listener.h"
#include "services/sync/sync_scheduler.h"

#include <QUrl>

namespace {
// The lists belong to the uid the pass was started for, even if the account changes while
// it runs (the pre-logout pass may outlive its wait).
QString keyFor(const QString &base, const QString &uid) { return base + QLatin1Char('_') + uid; }

} // namespace

// ---- Pending deletes ---------------------------------------------------------------------------

QCoro::Task<> SyncService::_processPendingDeletes(const QString &uid)
{
    const QString owner = uid;
    try {
        for (const QString &entity : deletableEntities())
            co_await _deleteList(keyFor(QStringLiteral("pending_delete_") + entity + QStringLiteral("_v1"), owner),
                                 QStringLiteral("users/") + owner + QLatin1Char('/') + entity);
        co_await _deleteStorageList(keyFor(QStringLiteral("pending_delete_storage_v1"), owner));
    } catch (...) {
        // Deletions fail one by one inside the steps; this is only the store failing.
        Log::error(QStringLiteral("Sync: Error processing pending deletes"), Log::currentExceptionText());
    }
    for (const QString &entity : deletableEntities())
        _notifySyncComplete(entity);
}

QCoro::Task<> SyncService::_deleteList(QString key, QString collectionPath)
{
    const QStringList ids = Preferences::instance().stringListOr(key);
    if (ids.isEmpty())
        co_return;
    QStringList deleted;
    for (const QString &id : ids) {
        const QString docPath = collectionPath + QLatin1Char('/') + id;
        if (!isDocumentId(id)) {
            // No such document can exist: nothing to delete, and nothing to keep trying.
            noteSkipped(collectionPath.section(QLatin1Char('/'), -1), id, QStringLiteral("not a cloud document id"),
                        QString());
            deleted << id;
            continue;
        }
        // Its listener takes this deletion for this device's own, not another device's.
        const QPointer<RemoteListener> listener = _scheduler->listenerOf(collectionPath);
        if (listener)
            listener->removalStarted();
        bool removed = false;
        try {
            const QString entity = collectionPath.section(QLatin1Char('/'), -1);
            const QString uid = collectionPath.section(QLatin1Char('/'), 1, 1);
            removed = co_await Async::withTimeout(_deleteDocument(uid, entity, id), _documentDeleteLimit);
            deleted << id;
            if (entity == QLatin1String("customers"))
                _noteGoneCustomer(id);
            SyncCopies::remove(entity, id);
            // Only a delete that removed the document counts as one fewer.
            if (removed)
                SyncCopies::noteCloudDelete(entity);
        } catch (...) {
            Log::error(QStringLiteral("Sync: Failed to delete ") + id + QStringLiteral(" from ") + collectionPath,
                       Log::currentExceptionText());
        }
        if (listener)
            listener->removalEnded(removed);
    }
    // Re-reads the list, so ids queued while the deletions ran stay listed.
    _removeFromList(key, deleted);
}

QCoro::Task<> SyncService::_deleteStorageList(QString key)
{
    const QStringList urls = Preferences::instance().stringListOr(key);
    if (urls.isEmpty())
        co_return;
    QStringList gone;
    for (const QString &url : urls) {
        _notifyProgress(QStringLiteral("deleting_storage"));
        try {
            // A file that could not be deleted for another reason than being missing stays
            // listed for the next pass (the image service has logged why).
            if (co_await Async::withTimeout(_deleteImage(url), _imageDeleteLimit))
                gone << url;
        } catch (...) {
            Log::line(QStringLiteral("Sync: Error deleting image from storage: ") + Log::url(url) + QStringLiteral(" - ")
                      + Log::currentExceptionText());
        }
    }
    _removeFromList(key, gone);
}

QCoro::Task<bool> SyncService::_deleteDocument(QString uid, QString entity, QString docId)
{
    if (_documentDeleteOverride) {
        co_await _documentDeleteOverride(QStringLiteral("users/") + uid + QLatin1Char('/') + entity + QLatin1Char('/')
                                         + docId);
        co_return true;
    }
    co_return co_await _deleteTracked(uid, entity, docId);
}

QCoro::Task<bool> SyncService::_deleteImage(const QString &url)
{
    if (_imageDeleteOverride)
        return _imageDeleteOverride(url);
    return ImageStorageService::instance().deleteImageReportingResult(url);
}

void SyncService::setCloudDeletesForTesting(DocumentDelete documents, ImageDelete images)
{
    _documentDeleteOverride = std::move(documents);
    _imageDeleteOverride = std::move(images);
}

void SyncService::setPendingDeleteTimeouts(std::chrono::milliseconds document, std::chrono::milliseconds image)
{
    _documentDeleteLimit = document;
    _imageDeleteLimit = image;
}

// ---- Real-time listeners -----------------------------------------------------------------------

void SyncService::setListenerPollInterval(std::chrono::milliseconds interval)
{
    RemoteListener::setPollInterval(interval);
}

QCoro::Task<> SyncService::startRemoteListeners(const QString &uid)
{
    _scheduler->startListeners(uid, entities());
    co_return;
}

void SyncService::stopRemoteListeners() { _scheduler->stopListeners(); }

QCoro::Task<> SyncService::_runListenerFetch(QString entity, QString uid)
{
    const quint64 generation = _accountGeneration;
    _isApplyingRemote = true;
    try {
        co_await _fetchStep(entity, uid);
    } catch (...) {
        if (generation == _accountGeneration)
            _isApplyingRemote = false;
        throw;
    }
    if (generation == _accountGeneration) {
        _isApplyingRemote = false;
        _sendNotices();
    }
}

void SyncService::_resetRemoteForTesting()
{
    _documentDeleteOverride = nullptr;
    _imageDeleteOverride = nullptr;
    _documentDeleteLimit = kDocumentDeleteLimit;
    _imageDeleteLimit = kImageDeleteLimit;
}
