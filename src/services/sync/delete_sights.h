#pragma once

#include "services/sync/sync_copies.h"

#include <QString>
#include <optional>

// The version of a record its user was shown when confirming its delete: the copy this device
// had exchanged with the cloud when the prompt opened. A pull while the prompt stands brings
// newer figures the prompt never showed; what the delete then takes beyond the shown version
// is told to the one who deleted, and to whoever made it.
namespace DeleteSights {

// Held while a delete prompt of the record stands open.
class Hold {
public:
    Hold(const QString &entity, const std::optional<QString> &docId);
    ~Hold();
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

private:
    QString m_key;
};

// The record's delete is queued: a version shown by a prompt that a pull has moved past since
// is kept until the delete reaches the cloud. Writes in the caller's transaction, if any.
void keep(const QString &entity, const QString &docId);
// What the user was shown: the kept version, else this device's copy of the record.
std::optional<KeptCopy> shown(const QString &entity, const QString &docId);
// The delete reached the cloud, or the record is gone.
void forget(const QString &entity, const QString &docId);

} // namespace DeleteSights
