#pragma once

#include "platform/app_error.h"

#include <QStringList>

// What a caller of SyncService::syncNow learns about the sync it asked for.
enum class SyncOutcome {
    Completed,      // pushed and fetched
    AlreadyRunning, // refused: another sync was in progress
    Offline,        // not run: no connection; changes wait locally
    Failed,         // run, but a push, fetch or the time limit failed it (logged)
};

// Thrown by SyncService::fetchAllNow after every collection was tried, when some failed.
class FetchFailed : public AppError {
public:
    explicit FetchFailed(const QStringList &collections)
        : AppError(QStringLiteral("Could not fetch ") + collections.join(QStringLiteral(", "))),
          m_collections(collections)
    {
    }
    const QStringList &collections() const { return m_collections; }

private:
    QStringList m_collections;
};

// Thrown by SyncService::pushAllDirtyNow after every collection was tried, when some could
// not go up (the cloud answered, but refused them).
class PushFailed : public AppError {
public:
    explicit PushFailed(const QStringList &collections, const QString &first)
        : AppError(QStringLiteral("Could not push ") + collections.join(QStringLiteral(", ")) + QStringLiteral(": ") + first)
    {
    }
};
