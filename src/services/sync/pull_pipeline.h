#pragma once

#include "cloud/firestore_client.h"
#include "services/sync/seen_keys.h"
#include "services/sync/sync_copies.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

struct CollectionSpec;
class KhataOrphans;
class LocalChanges;
class SyncNotices;

// What the pull asks of the service around it.
class PullHost {
public:
    virtual ~PullHost() = default;
    // The collection's records are as the cloud holds them: its holders reload.
    virtual void pullCompleted(const QString &collection) = 0;
    // Records of the collection wait to go up (again).
    virtual void markWaiting(const QString &collection) = 0;
};

// Brings a collection's cloud documents into this device's records: lists what the cloud
// holds beyond the copies kept here, selects what to merge, stores it in slices in the
// storage worker and removes what the cloud no longer holds. Each collection's routine
// (CollectionSpec::pull) lives in collections/<name>.cpp; the steps they share are here.
// A document that cannot be read is logged and skipped (its key still counts as seen), so one
// bad document never stops the others.
class PullPipeline {
public:
    PullPipeline(PullHost &host, LocalChanges &changes, SyncNotices &notices, KhataOrphans &orphans);

    // Pulls the collection of users/<uid>. Throws when the listing or the collection's
    // records cannot be had (nothing is then removed), AccountChangedError once uid is no
    // longer the signed-in account.
    QCoro::Task<> pull(const CollectionSpec &collection, QString uid);

    // One listed document chosen for merging, with its record key.
    struct Pulled {
        FirestoreDocument *document; // its fields may be taken once stored
        QString key;
        std::optional<qint64> date; // its "date" in milliseconds, when the pull orders by it
    };
    // What one pull works with: this device's id, the collection's pending deletes and the key
    // of every listed document (the deletion pass spares them).
    struct Context {
        QString deviceId;
        QSet<QString> pendingDeletes;
        SeenKeys seen;
    };
    Context start(const CollectionSpec &collection) const;
    // Records every key as seen and leaves out pending deletes and, for records keyed by a
    // remote id, this device's own writes that have a local copy (one without a local copy,
    // as after a reinstall, is merged whoever wrote it). A document whose fields could not be
    // read, or whose key field is not its id, is logged or told under its id (still seen).
    // newestFirst: by "date", those without one last. The loop turns through a long listing.
    QCoro::Task<QList<Pulled>> select(QList<FirestoreDocument> &documents, const CollectionSpec &collection,
                                      Context &context, QString uid, bool newestFirst);

    // The most records a pull stores before the event loop turns (a slice also ends after its
    // time); tests shorten it to act between two slices.
    static constexpr qsizetype kSliceRecords = 1000;
    static void setSliceRecords(qsizetype records);

    // Once every pull is in: records of deletions older than the longest a device may stay
    // offline go, once a day (never throws but for AccountChangedError).
    QCoro::Task<> pruneDeletionRecords(QString uid);
    // At an account switch and in tests: nothing of the last account's pulls is kept.
    void endAccount();

    // ---- Steps the collections' routines (CollectionSpec::pull) share ------------------------
    PullHost &host() const { return m_host; }
    LocalChanges &changes() const { return m_changes; }
    SyncNotices &notices() const { return m_notices; }
    KhataOrphans &orphans() const { return m_orphans; }
    // The pull of the collection changed records of those it also changes (alsoChanges): they
    // are told complete with it.
    void changedBeside(const CollectionSpec &collection);

    // What a pull works from: every document of the collection (whole) when none was pulled
    // before, otherwise only those changed since the last pull and the deletions recorded since;
    // the first pull after a start, the one after a pull cut short and the weekly pass compare
    // the whole collection's figures too (compareKeys). A document whose update time is its
    // kept copy's comes as known, unread: this device holds it as it is. mark: where this pull
    // leaves off, kept once it has stored everything.
    struct Listing {
        QList<FirestoreDocument> documents;
        bool whole = true;
        SyncCopies::PullMark mark;
        // Not whole: the records other devices deleted since the mark (their deletion records).
        QStringList removed;
        // Of those, the update time of the copy each was deleted from (empty when unknown).
        QHash<QString, QString> seenTimes;
    };
    // Throws when any page fails, so a pull never works from a partial listing. With onPage, a
    // whole listing hands each page to it as it is read and leaves documents empty.
    QCoro::Task<Listing> list(QString uid, const CollectionSpec &collection, FirestoreClient::ListedPage onPage = {});
    // Removes the synced local rows of records another device deleted; remove is given the
    // row's id. A slice at a time, the event loop turning between slices. A row with unpushed
    // changes stays, and the next pull compares the collection's names again.
    QCoro::Task<> removeGone(QString uid, const CollectionSpec &collection, QStringList ids,
                             std::function<void(const QVariant &)> remove);
    // Deletion pass of the records keyed by a remote id: synced rows linked to a document the
    // listing no longer holds go (remove(id)) with their kept copies; rows with unpushed changes
    // stay. The rows are read a page at a time with the loop turning between pages, and each
    // one found is read again just before it goes. Answers whether none stayed for a document
    // this device once had (its push settles it): only then may later pulls ask for changes
    // alone.
    QCoro::Task<bool> deleteUnseen(QString uid, const CollectionSpec &collection, const SeenKeys &seen,
                                   std::function<void(qint64)> remove);
    // Records another counter deleted from an older copy: this device's payments and
    // corrections written after that copy went with them, and its user is told which.
    void noteLostToDeletes(const CollectionSpec &collection, const Listing &listing);
    // The pull of the collection is done: it, and the collections its records changed beside
    // it, are told complete.
    void completed(const CollectionSpec &collection);
    // Decodes a pulled document (LenientFields::read); each field set aside, and a document
    // passed over for its money or dates, is logged and told (once a session).
    void decodeLeniently(const CollectionSpec &collection, const QString &key, const QVariantMap &fields,
                         const std::function<void(const QVariantMap &)> &decode);
    // Lets the event loop turn once a slice of work has had its time (then restarts the
    // clock); the pass stops there if the account changed meanwhile.
    static QCoro::Task<> turnWhenDue(QElapsedTimer &clock, QString uid);
    // Logs the failure being handled (or the given reason) as why a document was skipped.
    static void logBadDocument(const CollectionSpec &collection, const QString &documentId);
    static void logBadDocument(const CollectionSpec &collection, const QString &documentId, const QString &reason);

    // Pictures (pull_pictures.cpp).
    // Image of a tax invoice or the profile: url the record's URL, keptUrl and keptPath the local
    // copy's. Downloads when the URL is new or the path is missing.
    static QCoro::Task<std::optional<QString>> resolveImage(std::optional<QString> url, std::optional<QString> keptUrl,
                                                            std::optional<QString> keptPath, QString folder,
                                                            QString name, QString announce = {});
    // Image of an item or customer (kept path for an empty URL, time-stamped file names).
    static QCoro::Task<std::optional<QString>> resolveRecordImage(QVariantMap data, QString urlField,
                                                                  std::optional<QVariantMap> localRow,
                                                                  QString pathColumn, QString folder, QString key);

    // The shared pull of the records keyed by a remote id and stored in slices (bills,
    // estimates, khata entries): decode reads a document, merge stores the record and answers
    // whether the cloud's version is now this device's kept copy (a local copy with unpushed
    // changes stays, and its push merges), remove deletes a row by id. dependants: what a
    // record stored brings with it, in the same savepoint.
    template <typename Record>
    QCoro::Task<> pullRecords(QString uid, const CollectionSpec &collection,
                              Record (*decode)(const QVariantMap &, const QString &),
                              std::function<bool(const Record &)> merge, std::function<void(qint64)> remove,
                              std::function<void(const QString &, const QVariantMap &)> dependants = {});
    // The pull of the records matched by their own ids (items, customers), written in slices
    // after their pictures.
    template <typename Record>
    struct ById;
    template <typename Record>
    QCoro::Task<> pullById(QString uid, const CollectionSpec &collection, ById<Record> kind);

private:
    // Stores pulled records by calling store(i) for each key in order, in slices: each slice
    // one transaction, each record a savepoint of its own (a record that cannot be stored is
    // undone, logged as a bad document and skipped alone), stored and committed in the storage
    // worker (StoreWorker) while the window keeps answering. store runs there: what it tells
    // goes through SyncNotices and GuiThreadNotes, which hand it to the GUI thread. What the
    // user does meanwhile stays: store reads the row as it is then (an edited row keeps its
    // edit, a taken id is left to its holder), and a record deleted meanwhile is not brought
    // back.
    QCoro::Task<> store(QString uid, const CollectionSpec &collection, QStringList keys,
                        std::function<void(qsizetype)> storeOne);
    static QStringList keysOf(const QList<Pulled> &chosen);
    // Whether a pull compares the collection's names with the local rows: a week after this
    // device's last comparison (sooner when deletion records are kept for less). now: the
    // cloud's time.
    bool keyCheckDue(const QString &collection, const QDateTime &now) const;
    // Keeps (across starts) when the collection's names were compared: now, the cloud's time;
    // an invalid time forgets it, so the next pull compares them.
    static void noteKeysChecked(const QString &collection, const QDateTime &now);
    // The cloud's figures of the collection (whole: those the pull's count came with) against
    // this device's (CloudTally), then, in the ranges that differ, the names alone (a keys-only
    // query) against the rows linked here: keys of rows the cloud no longer holds are added to
    // removed, and the documents it holds that are neither here nor in documents (what changed
    // since the last pull) nor deleted here are read into documents. thorough: the weekly pass.
    // True when the names showed anything missing or gone. Marks the deletion records older
    // than the longest a device may stay offline for pruning after the pull (once a day).
    QCoro::Task<bool> compareKeys(QString uid, QString collection, QDateTime now, QList<FirestoreDocument> &documents,
                                  QStringList &removed, FirestoreClient::Tally whole, bool thorough);
    // Keys of the collection's rows linked to a cloud document within the range, in the order
    // of their bytes, read a page at a time in the storage worker.
    static QCoro::Task<QStringList> localKeys(QString uid, QString collection, FirestoreClient::NameRange range);
    static QCoro::Task<> turn(QString uid);
    // The saved file's path, or nothing (never fails; logged).
    static QCoro::Task<std::optional<QString>> downloadAndSaveLocally(QString url, QString folder, QString name);

    PullHost &m_host;
    LocalChanges &m_changes;
    SyncNotices &m_notices;
    KhataOrphans &m_orphans;
    // Collections a pull's records changed beside its own (told complete with it).
    QSet<QString> m_pulledBeside;
    // Collections whose last pull since the start went through: the next one needs no look at
    // the whole collection.
    QSet<QString> m_pulledThrough;
    QDateTime m_deletionsPrunedAt;
    // Records of deletions last written before this time go once the pulls are done (invalid:
    // none due).
    QDateTime m_pruneBefore;
};
