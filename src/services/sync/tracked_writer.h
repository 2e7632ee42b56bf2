#pragma once

#include "services/sync/sync_copies.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// What became of one conditional write of a record's document (TrackedWriter::write).
struct TrackedResult {
    enum Kind { Written, Gone, Failed };
    Kind kind = Failed;
    QVariantMap fields;  // Written: what the cloud holds now (counters as the service left them);
                         // Gone: the copy this device last exchanged
    bool merged = false; // Written after merging another device's changes
    QString error;       // Failed: why
    bool tooLarge = false; // Failed: over what the cloud holds in one document, not sent
    qint64 storedBytes = 0; // tooLarge: its size as the cloud counts it
    bool toldBefore = false; // tooLarge: this version of the record was refused and told before
    QString deletedFrom; // Gone: the update time of the copy the delete was made from (empty: unknown)
};

// Writes and deletes of record documents that never silently replace what another device wrote
// since this device last exchanged the document with the cloud.
class TrackedWriter {
public:
    // Local bookkeeping of the documents a batch wrote (their indexes), run in the transaction
    // that keeps their cloud copies.
    using Bookkeep = std::function<void(const QList<qsizetype> &written, const QList<TrackedResult> &results)>;

    // Writes records' documents (docId -> fields, server-time fields as CloudTime markers) to
    // users/<uid>/<entity>/<docId>, each conditional on the update time of its kept copy, with
    // counters as increments of the difference since that copy. A document that moved on is
    // read, merged field by field against the copy and written again; one that is gone is
    // reported Gone. Keeps the new copies. Per document in order, its result.
    //
    // Each write is applied once, whatever fails between it and its answer: a write that
    // changes what is counted carries a mark of this device, noted locally before it goes
    // (SyncCopies::PendingWrite), by which a retry sees that it is already in. A merged bill
    // also settles the stock: the device gives back, once, what its own version took beyond
    // the merge. bookkeep runs in the transaction that keeps the answered writes' copies, so
    // the record rows follow the cloud in the same step.
    static QCoro::Task<QList<TrackedResult>> write(QString uid, QString entity,
                                                   QList<QPair<QString, QVariantMap>> documents,
                                                   Bookkeep bookkeep = {});
    static QCoro::Task<TrackedResult> writeOne(QString uid, QString entity, QString docId, QVariantMap fields,
                                               Bookkeep bookkeep = {});
    // One plain merge write of users/<uid>/<relativePath>, server-time fields as transforms.
    // Answers the document's new update time.
    static QCoro::Task<QString> writeDocument(QString uid, QString relativePath, QVariantMap fields);

    // The delete of a record's document, judged against the cloud's version as an edit is: in
    // one commit with a record of the deletion (users/<uid>/deletions/<entity>_<docId>), only
    // while the document is as read. The device whose delete removed it gives back, once, what
    // the removed version took beyond what its own copy gave back; a delete that finds it gone
    // takes back what its copy gave. A kill or a lost answer never counts it twice: the record
    // of the deletion holds the mark noted before it went. Whether this delete removed it.
    static QCoro::Task<bool> remove(QString uid, QString entity, QString docId);

    // After another device deleted a bill or tax invoice this device had edited (local, its
    // document now): what the edit took beyond the deleted version (deleted, the kept copy)
    // goes back here, the other device having given back the rest; the items go up again.
    static void settleGone(const QString &entity, const QVariantMap &local, const QVariantMap &deleted);
    // Moves the local stock of tracked items by the given amounts (item id -> change) and has
    // the items pushed again.
    static void moveLocalStock(const QMap<QString, double> &changes);
    // Whether stock moved here since the last call (the items then go up again at the end of
    // the pass); the question clears it.
    static bool takeStockMoved();
    static void reset();

private:
    // How often a write or delete is tried against a document that keeps moving on.
    static constexpr int kRounds = 3;
    // a + b - c, per item, leaving out what comes to nothing.
    static QMap<QString, double> plusMinus(QMap<QString, double> a, const QMap<QString, double> &b,
                                           const QMap<QString, double> &c);
    // The noted write of this device whose mark the deleted version held, as its deletion record
    // keeps the version's marks; nothing when none of them went in.
    static std::optional<SyncCopies::PendingWrite> writeNamed(const QVariantMap &record,
                                                              const QList<SyncCopies::PendingWrite> &notes,
                                                              const QString &device);
    // A write of this device that went in unseen (the cloud's document holds its mark): its
    // stock is settled now, once, and what it counted comes back; nothing when there is none.
    static std::optional<SyncCopies::PendingWrite> takeUnseenWrite(const QString &entity, const QString &id,
                                                                   const QVariantMap &cloud, const QString &device);
    // An estimate this device converted, found deleted by another counter's conversion into
    // another bill (its record of deletion names that bill): the user is told of both bills.
    static void noteSecondConversion(const QString &estimateId, const QVariantMap &record);
};
