#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// What a delete made on one counter takes of the work of the others, and the words that tell it.
// A counter notes the changes of lines and fields its writes put in the cloud (its payments and
// corrections are OwnPayments'); when another counter's delete from an older copy takes them,
// or takes what it had not sent yet, its user is told which. The counter that deleted is told
// what the cloud's version held beyond the version its user was shown.
namespace DeleteLosses {

// The changes of lines and fields from one version of a record to another as their user reads
// them: "line 1 (2 -> 5)", "line 2 (added: Brass Plate x 3)", "client name (empty -> "Ravi K.")".
// Payments, figures worked out from the lines and bookkeeping are not among them.
QStringList changes(const QString &entity, const QVariantMap &before, const QVariantMap &after);

// This device's write of the record went in at `writtenAt` (as the service wrote it), taking it
// from `base` to `written`. Writes in the caller's transaction, if any; notes older than the
// longest a device may stay offline go.
void noteWritten(const QString &entity, const QString &docId, const QString &writtenAt, const QVariantMap &base,
                 const QVariantMap &written);

// To this device, of a record another counter deleted from its copy of `seenAt` (empty: a copy of
// unknown age): its changes written after that copy, and, when `unsent` is given, what the
// record here holds beyond its kept copy `kept`. "Bill 019 was deleted on another counter; your
// change of line 1 (2 -> 5) went with it"; empty when nothing of this device's went.
QString toldHere(const QString &entity, const QString &docId, const QString &record, const QString &seenAt,
                 const QVariantMap &kept = {}, const QVariantMap &unsent = {});

// To the counter that deleted: what the cloud's version held beyond the one its user was shown,
// but for what this device (`device`) wrote itself. "Bill 004 also had a payment of ₹200.00
// taken on another counter; it went with the bill"; empty when nothing.
QString toldToDeleter(const QString &entity, const QString &record, const QVariantMap &shown, const QVariantMap &cloud,
                      const QString &device);

// The record's notes go (it is deleted, here or everywhere).
void forget(const QString &entity, const QString &docId);

} // namespace DeleteLosses
