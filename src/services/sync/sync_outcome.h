#pragma once

// What a caller of SyncService::syncNow learns about the sync it asked for.
enum class SyncOutcome {
    Completed,      // pushed and fetched
    AlreadyRunning, // refused: another sync was in progress
    Offline,        // not run: no connection; changes wait locally
    Failed,         // run, but a push, fetch or the time limit failed it (logged)
};
