#include "services/sync/local_changes.h"

#include "platform/account_scope.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper.h"
#include "services/sync/collections.h"
#include "services/sync/delete_sights.h"

namespace {
QString guestKey(const QString &base) { return base + QStringLiteral("_guest"); }

// Adds value to the list under key, once.
void addOnce(const QString &key, const QString &value)
{
    QStringList list = Preferences::instance().stringListOr(key);
    if (!list.contains(value)) {
        list << value;
        Preferences::instance().setStringList(key, list);
    }
}
} // namespace

QString LocalChanges::dirtyFlagKey(const QString &collection)
{
    return AccountScope::key(QStringLiteral("dirty_") + collection + QStringLiteral("_v1"));
}

QString LocalChanges::pendingDeleteKey(const QString &collection)
{
    return AccountScope::key(QStringLiteral("pending_delete_") + collection + QStringLiteral("_v1"));
}

QString LocalChanges::storageDeleteKey() { return AccountScope::key(QStringLiteral("pending_delete_storage_v1")); }

QString LocalChanges::guestProfileKey() { return AccountScope::key(QStringLiteral("profile_from_guest_v1")); }

bool LocalChanges::isDirty(const QString &collection) const
{
    return Preferences::instance().boolOr(dirtyFlagKey(collection), false);
}

QStringList LocalChanges::pendingDeletes(const QString &collection) const
{
    return Preferences::instance().stringListOr(pendingDeleteKey(collection));
}

QStringList LocalChanges::pendingStorageDeletes() const
{
    return Preferences::instance().stringListOr(storageDeleteKey());
}

// ---- Writes ---------------------------------------------------------------------------------------

// Never suppressed: a user's write must reach the next push even while remote data is being
// applied. Only a push that saw no write while it ran may clear the flag.
void LocalChanges::markDirty(const QString &collection, bool value)
{
    if (!findCollection(collection))
        return;
    const QString key = dirtyFlagKey(collection);
    if (value) {
        ++m_generation[key];
    } else {
        const quint64 now = m_generation.value(key);
        for (quint64 started : m_pushes.value(key))
            if (started != now)
                return; // written during the push: keep it for the next sync
    }
    Preferences::instance().setBool(key, value);
}

void LocalChanges::queueDelete(const QString &collection, const QString &docId)
{
    const CollectionSpec *spec = findCollection(collection);
    if (!spec || !spec->deletable())
        return;
    DeleteSights::keep(collection, docId);
    addOnce(pendingDeleteKey(collection), docId);
    markDirty(collection, true);
}

void LocalChanges::queueStorageDelete(const QString &url) { addOnce(storageDeleteKey(), url); }

void LocalChanges::takeRecordedCloudDeletes()
{
    try {
        DatabaseHelper &db = DatabaseHelper::instance();
        for (const auto &[collection, docId] : db.recordedCloudDeletes()) {
            if (collection == DatabaseHelper::kStorageDeletes)
                queueStorageDelete(docId);
            else
                queueDelete(collection, docId);
            db.forgetCloudDelete(collection, docId);
        }
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Sync: Error taking recorded deletes"), e);
    }
}

QStringList LocalChanges::withUnsyncedRows()
{
    DatabaseHelper &db = DatabaseHelper::instance();
    QStringList out;
    for (const CollectionSpec *c : allCollections())
        if (c->hasUnsyncedRows && (db.*(c->hasUnsyncedRows))())
            out << c->name;
    return out;
}

void LocalChanges::adoptGuest(const QStringList &copiedFiles)
{
    if (AccountScope::uid().isEmpty())
        return;
    Preferences &prefs = Preferences::instance();
    // The guest's bookkeeping moves with its files: carried to the account, then emptied, so
    // an account signing in later is not handed the same work again.
    if (copiedFiles.contains(AccountStorage::kDatabaseFile)) {
        for (const CollectionSpec *c : allCollections()) {
            if (!c->deletable())
                continue;
            const QString pending = guestKey(QStringLiteral("pending_delete_") + c->name + QStringLiteral("_v1"));
            const QString dirty = guestKey(QStringLiteral("dirty_") + c->name + QStringLiteral("_v1"));
            for (const QString &id : prefs.stringListOr(pending))
                queueDelete(c->name, id);
            if (prefs.boolOr(dirty, false))
                markDirty(c->name, true);
            prefs.remove(pending);
            prefs.remove(dirty);
        }
        const QString storage = guestKey(QStringLiteral("pending_delete_storage_v1"));
        for (const QString &url : prefs.stringListOr(storage))
            queueStorageDelete(url);
        prefs.remove(storage);
    }
    // A profile, layout or favourites made as a guest has never been in the cloud.
    const bool profileCopied =
        (copiedFiles.contains(AccountStorage::kProfileFile) && AccountStorage::getProfileJson())
        || (copiedFiles.contains(AccountStorage::kDefaultPrintFormatFile) && AccountStorage::getDefaultPrintFormat())
        || (copiedFiles.contains(AccountStorage::kFavoriteBillTypesFile)
            && !AccountStorage::getFavoriteBillTypes().isEmpty());
    if (profileCopied) {
        // It goes up only if the account has none in the cloud (the push looks first).
        prefs.setBool(guestProfileKey(), true);
        for (const CollectionSpec *c : allCollections()) {
            if (c->singleDocument) {
                markDirty(c->name, true);
                prefs.remove(guestKey(QStringLiteral("dirty_") + c->name + QStringLiteral("_v1")));
            }
        }
    }
    // Flag every collection that holds records not synced, so the first sync pushes them.
    for (const QString &collection : withUnsyncedRows())
        markDirty(collection, true);
}

// ---- Pushes ---------------------------------------------------------------------------------------

LocalChanges::Push::Push(LocalChanges &changes, const QString &collection)
    : m_changes(changes), m_key(dirtyFlagKey(collection)), m_started(changes.m_generation.value(m_key))
{
    m_changes.m_pushes[m_key].append(m_started);
}

LocalChanges::Push::~Push() { m_changes.m_pushes[m_key].removeOne(m_started); }

void LocalChanges::reset()
{
    m_generation.clear();
    m_pushes.clear();
}
