#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The payments and corrections of a bill's (or tax invoice's) paid amount that this device's
// writes put in the cloud, each with the update time the service gave its write. When another
// counter deletes the record from an older copy, those written after that copy went with it
// unseen by the one who deleted it, and this device's user is told which.
namespace OwnPayments {

// This device's write of the record went in at `writtenAt` (as the service wrote it), taking its
// paid from `before` to `after` paise. Writes in the caller's transaction, if any; the record's
// entries older than the longest a device may stay offline go.
void note(const QString &entity, const QString &docId, const QString &writtenAt, qint64 before, qint64 after);
// One change of the paid amount, in paise.
struct Change {
    qint64 before = 0;
    qint64 after = 0;
};
// The record's changes written after the copy of `seenAt` another counter deleted it from
// (empty: a copy of unknown age, so every noted change), oldest first.
QList<Change> since(const QString &entity, const QString &docId, const QString &seenAt);
// How they read to the counter that made them: "the payments of ₹7.00 and ₹5.00 taken here",
// "the correction of its paid to ₹30.00 made here".
QStringList phrases(const QList<Change> &changes);
// The record's entries go (it is deleted, here or everywhere).
void forget(const QString &entity, const QString &docId);

// Whether update time a is after b, as the service writes them (fractions of any length).
bool later(const QString &a, const QString &b);

} // namespace OwnPayments
