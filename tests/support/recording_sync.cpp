/*
 * Takes over as SyncService's reporter when constructed and turns each report into one text entry;
 * the destructor puts the former reporter back, so nested recorders must end in reverse order.
 */
#include "recording_sync.h"

RecordingSync::RecordingSync() : m_previous(SyncService::reporter()) { SyncService::setReporter(this); }

RecordingSync::~RecordingSync() { SyncService::setReporter(m_previous); }

QStringList RecordingSync::take()
{
    // Copied before the clear, which would otherwise empty the result.
    QStringList calls = m_calls;
    m_calls.clear();
    return calls;
}

void RecordingSync::markDirty(const QString &entity, bool value)
{
    m_calls << (value ? QStringLiteral("markDirty:") + entity : QStringLiteral("markDirty:%1:false").arg(entity));
}

void RecordingSync::queueDelete(const QString &entity, const QString &docId)
{
    m_calls << QStringLiteral("queueDelete:%1:%2").arg(entity, docId);
}

void RecordingSync::queueStorageDelete(const QString &url) { m_calls << QStringLiteral("queueStorageDelete:") + url; }

void RecordingSync::syncIfOnline() { m_calls << QStringLiteral("syncIfOnline"); }
