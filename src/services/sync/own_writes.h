#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantMap>

// Whether a cloud document is this device's own write, which a pull passes over: only when it is
// what this device last wrote, never because `lastUpdatedBy` names it (a console edit, a script or
// an import may keep that name while changing the document).
namespace OwnWrites {

// Of these documents of the entity (id -> fields), the ones holding this device's write that went
// in without its answer seen: stamped by the device, with the mark of a write it noted as sent. A
// document this device exchanged as it stands is known by its kept copy's update time already.
QSet<QString> unseen(const QString &entity, const QHash<QString, QVariantMap> &documents, const QString &device);
// One document (the ids of an item or customer).
bool unseen(const QString &entity, const QString &docId, const QVariantMap &fields, const QString &device);

// The shop profile keeps no copy: the update time of this device's last write of it.
void noteProfileWritten(const QString &updateTime);
bool profileWrittenHere(const QString &updateTime);

} // namespace OwnWrites
