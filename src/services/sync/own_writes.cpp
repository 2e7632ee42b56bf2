/*
 * Tells a device's own cloud writes by marks: a document counts when the mark it carries for the
 * device equals one SyncCopies holds as pending. Stamp and mark are checked in memory first, so
 * the pending notes are read in one call, for candidates alone. The profile is matched instead by
 * one update time kept in Preferences.
 */
#include "services/sync/own_writes.h"

#include "platform/account_scope.h"
#include "platform/preferences.h"
#include "services/sync/sync_copies.h"

namespace {
QString profileKey() { return AccountScope::key(QStringLiteral("profile_written_at_v1")); }

QString markOf(const QVariantMap &fields, const QString &device)
{
    const QVariant marks = fields.value(SyncCopies::markField());
    if (marks.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariant mark = marks.toMap().value(device);
    return mark.typeId() == QMetaType::QString ? mark.toString() : QString();
}

bool stampedBy(const QVariantMap &fields, const QString &device)
{
    const QVariant by = fields.value(QStringLiteral("lastUpdatedBy"));
    // An empty device id matches nothing, not even a document whose stamp is empty.
    return !device.isEmpty() && by.typeId() == QMetaType::QString && by.toString() == device;
}
} // namespace

namespace OwnWrites {

QSet<QString> unseen(const QString &entity, const QHash<QString, QVariantMap> &documents, const QString &device)
{
    QStringList marked;
    for (auto it = documents.cbegin(); it != documents.cend(); ++it)
        if (stampedBy(it.value(), device) && !markOf(it.value(), device).isEmpty())
            marked << it.key();
    QSet<QString> out;
    if (marked.isEmpty())
        return out;
    const QHash<QString, QList<SyncCopies::PendingWrite>> notes = SyncCopies::pendingMany(entity, marked);
    for (auto it = notes.cbegin(); it != notes.cend(); ++it) {
        const QString mark = markOf(documents.value(it.key()), device);
        // One match among several pending writes is enough: with "a" and "b" noted, a document
        // marked "b" is in, one marked "c" is out.
        for (const SyncCopies::PendingWrite &w : it.value())
            if (w.mark == mark)
                out.insert(it.key());
    }
    return out;
}

bool unseen(const QString &entity, const QString &docId, const QVariantMap &fields, const QString &device)
{
    return unseen(entity, {{docId, fields}}, device).contains(docId);
}

void noteProfileWritten(const QString &updateTime) { Preferences::instance().setString(profileKey(), updateTime); }

bool profileWrittenHere(const QString &updateTime)
{
    // An empty time never matches, even when the stored one is empty too.
    return !updateTime.isEmpty() && Preferences::instance().stringOr(profileKey()) == updateTime;
}

} // namespace OwnWrites
