#pragma once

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
// The notice for a record another counter deleted from its copy of `seenAt` (empty: a copy of
// unknown age, so every noted change went), or empty when none of this device's went with it:
// "Bill 019 was deleted on another counter; the payment of ₹7.00 taken here went with it".
QString lostText(const QString &entity, const QString &docId, const QString &record, const QString &seenAt);
// The record's entries go (it is deleted, here or everywhere).
void forget(const QString &entity, const QString &docId);

// Whether update time a is after b, as the service writes them (fractions of any length).
bool later(const QString &a, const QString &b);

} // namespace OwnPayments
