#include "services/sync/delete_pass.h"
#include "services/sync/record_codecs.h"

#include "platform/async.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/sync/collections.h"
#include "services/sync/remote_listener.h"
#include "services/sync/sync_copies.h"
#include "services/sync/sync_notices.h"
#include "services/sync/sync_service.h"

namespace {
// The lists belong to the uid the pass was started for, even if the account changes while it
// runs (the pre-logout pass may outlive its wait).
QString listKeyOf(const QString &base, const QString &uid) { return base + QLatin1Char('_') + uid; }

// Removes each value of `done` (first equal entry) from the list stored under key, reading the
// list afresh so entries queued meanwhile stay.
void removeFromList(const QString &key, const QStringList &done)
{
    if (done.isEmpty())
        return;
    QStringList list = Preferences::instance().stringListOr(key);
    for (const QString &value : done)
        list.removeOne(value);
    Preferences::instance().setStringList(key, list);
}
} // namespace

DeletePass::DeletePass(Cloud &cloud, SyncNotices &notices, Around around)
    : m_cloud(cloud), m_notices(notices), m_around(std::move(around))
{
}

void DeletePass::setLimits(std::chrono::milliseconds document, std::chrono::milliseconds image)
{
    m_documentLimit = document;
    m_imageLimit = image;
}

void DeletePass::reset()
{
    m_standIn = nullptr;
    m_documentLimit = kDocumentLimit;
    m_imageLimit = kImageLimit;
}

QCoro::Task<> DeletePass::run(QString uid)
{
    try {
        for (const CollectionSpec *collection : allCollections())
            if (collection->deletable())
                co_await deleteDocuments(uid, *collection);
        co_await deleteImages(uid);
    } catch (...) {
        // Deletions fail one by one inside the steps; this is only the store failing.
        Log::error(QStringLiteral("Sync: Error processing pending deletes"), Log::currentExceptionText());
    }
    for (const CollectionSpec *collection : allCollections())
        if (collection->deletable())
            m_around.progress(QStringLiteral("completed_") + collection->name);
}

QCoro::Task<> DeletePass::deleteDocuments(QString uid, const CollectionSpec &collection)
{
    const QString key =
        listKeyOf(QStringLiteral("pending_delete_") + collection.name + QStringLiteral("_v1"), uid);
    const QStringList ids = Preferences::instance().stringListOr(key);
    if (ids.isEmpty())
        co_return;
    const QString collectionPath = QStringLiteral("users/") + uid + QLatin1Char('/') + collection.name;
    QStringList deleted;
    for (const QString &id : ids) {
        if (!CloudFields::isDocumentId(id)) {
            // No such document can exist: nothing to delete, and nothing to keep trying.
            m_notices.skipped(collection.name, id, QStringLiteral("not a cloud document id"), QString());
            deleted << id;
            continue;
        }
        // Its listener takes this deletion for this device's own, not another device's.
        const QPointer<RemoteListener> listener = m_around.listenerOf(collectionPath);
        if (listener)
            listener->removalStarted();
        bool removed = false;
        try {
            removed = co_await Async::withTimeout(cloud().deleteDocument(uid, collection.name, id), m_documentLimit);
            deleted << id;
            m_around.deleted(collection, id);
            SyncCopies::remove(collection.name, id);
            // Only a delete that removed the document counts as one fewer.
            if (removed)
                SyncCopies::noteCloudDelete(collection.name);
        } catch (...) {
            Log::error(QStringLiteral("Sync: Failed to delete ") + id + QStringLiteral(" from ") + collectionPath,
                       Log::currentExceptionText());
        }
        if (listener)
            listener->removalEnded(removed);
    }
    // Re-reads the list, so ids queued while the deletions ran stay listed.
    removeFromList(key, deleted);
}

QCoro::Task<> DeletePass::deleteImages(QString uid)
{
    const QString key = listKeyOf(QStringLiteral("pending_delete_storage_v1"), uid);
    const QStringList urls = Preferences::instance().stringListOr(key);
    if (urls.isEmpty())
        co_return;
    QStringList gone;
    for (const QString &url : urls) {
        m_around.progress(QStringLiteral("deleting_storage"));
        try {
            // A file that could not be deleted for another reason than being missing stays
            // listed for the next pass (the image service has logged why).
            if (co_await Async::withTimeout(cloud().deleteImage(url), m_imageLimit))
                gone << url;
        } catch (...) {
            Log::line(QStringLiteral("Sync: Error deleting image from storage: ") + Log::url(url) + QStringLiteral(" - ")
                      + Log::currentExceptionText());
        }
    }
    removeFromList(key, gone);
}
