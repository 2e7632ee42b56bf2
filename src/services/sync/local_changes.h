#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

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

// What this device changed that the cloud has yet to hear, per account: a dirty flag per
// collection and the lists of cloud documents and image files to delete. A write always marks
// its collection; a push may clear the flag only when nothing was written while it ran.
// GUI thread.
class LocalChanges {
public:
    // ---- Per-account preference keys ("dirty_invoices_v1_<account>", ...) -------------------
    static QString dirtyFlagKey(const QString &collection);
    static QString pendingDeleteKey(const QString &collection);
    static QString storageDeleteKey();
    // Set while the account's profile files are the guest's, carried in at sign-in.
    static QString guestProfileKey();

    bool isDirty(const QString &collection) const;
    QStringList pendingDeletes(const QString &collection) const;
    QStringList pendingStorageDeletes() const;

    // ---- Writes ------------------------------------------------------------------------------
    // Stores the collection's flag; names of no collection store nothing. Clearing it is
    // ignored while a push of the collection that started before the last write runs.
    void markDirty(const QString &collection, bool value);
    // Lists a cloud document for deletion (once) and marks its collection; the profile and
    // names of no collection list nothing.
    void queueDelete(const QString &collection, const QString &docId);
    // Lists a cloud image file (by download URL) for deletion, once.
    void queueStorageDelete(const QString &url);
    // Moves the cloud deletes that saves noted in the database (RecordSave::queueCloudDelete)
    // and a crash kept from the lists into them. Never throws (logged).
    void takeRecordedCloudDeletes();
    // The collections holding records still to reach the cloud, from the rows' own sync state
    // (so also when their flag was never stored). Throws on a database failure.
    static QStringList withUnsyncedRows();
    // After a sign-in that moved the guest's files (AccountStorage::migrateGuestToUid's answer):
    // the guest's lists and flags of what was moved go to the account and leave the guest, and
    // every collection holding records not synced is marked, so the first sync pushes them.
    void adoptGuest(const QStringList &copiedFiles);

    // ---- Pushes ------------------------------------------------------------------------------
    // While it lives, a push of the collection runs: a write after its start keeps the flag.
    class Push {
    public:
        Push(LocalChanges &changes, const QString &collection);
        ~Push();
        Push(const Push &) = delete;
        Push &operator=(const Push &) = delete;

    private:
        LocalChanges &m_changes;
        QString m_key;
        quint64 m_started;
    };

    // Forgets the writes counted and the pushes running.
    void reset();

private:
    // A write counter per flag key, and the counter each running push of that key started at.
    QHash<QString, quint64> m_generation;
    QHash<QString, QList<quint64>> m_pushes;
};
