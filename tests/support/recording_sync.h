#pragma once

#include "services/sync/sync_service.h"

#include <QStringList>

// Stands in for SyncService's reporting operations while it lives and records each call in
// order: "markDirty:invoices", "markDirty:invoices:false", "queueDelete:invoices:<id>",
// "queueStorageDelete:<url>", "syncIfOnline". Nothing is stored and no sync starts.
class RecordingSync : public SyncReporter {
public:
    RecordingSync();
    ~RecordingSync() override;

    const QStringList &calls() const { return m_calls; }
    // The calls so far, then forgets them.
    QStringList take();
    void clear() { m_calls.clear(); }

    void markDirty(const QString &entity, bool value) override;
    void queueDelete(const QString &entity, const QString &docId) override;
    void queueStorageDelete(const QString &url) override;
    void syncIfOnline() override;

private:
    QStringList m_calls;
    SyncReporter *m_previous = nullptr;
};
