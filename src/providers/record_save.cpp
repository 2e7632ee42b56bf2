/*
 * Holds back work that must wait for a commit, using one nesting depth and one pending list shared
 * by all saves. enter() and leave() must be paired, as run() does, or the depth stays off and
 * queued work is held or released wrongly.
 */
#include "providers/record_save.h"

#include "platform/log.h"
#include "services/sync/sync_service.h"

#include <vector>

namespace {

struct State {
    int depth = 0;
    std::vector<std::function<void()>> pending;
};

State &state()
{
    static State s;
    return s;
}

} // namespace

namespace RecordSave {

void afterCommit(std::function<void()> done)
{
    if (state().depth > 0)
        state().pending.push_back(std::move(done));
    else
        done();
}

bool inProgress() { return state().depth > 0; }

void queueCloudDelete(const QString &entity, const QString &docId)
{
    run([&] {
        DatabaseHelper::instance().recordCloudDelete(entity, docId);
        // Captured by value, since the work may run after this call has returned.
        afterCommit([entity, docId] {
            // Queued before the note is forgotten, so a stop between the two leaves the note in
            // place.
            SyncService::instance().queueDelete(entity, docId);
            DatabaseHelper::instance().forgetCloudDelete(entity, docId);
        });
    });
}

void queueStorageDelete(const QString &url)
{
    run([&] {
        DatabaseHelper::instance().recordCloudDelete(DatabaseHelper::kStorageDeletes, url);
        afterCommit([url] {
            SyncService::instance().queueStorageDelete(url);
            DatabaseHelper::instance().forgetCloudDelete(DatabaseHelper::kStorageDeletes, url);
        });
    });
}

namespace detail {

std::size_t enter()
{
    ++state().depth;
    return state().pending.size();
}

void leave(std::size_t mark, bool committed)
{
    State &s = state();
    --s.depth;
    if (!committed) {
        // With a mark of 2 and 5 entries pending, the last 3 go and the outer save's 2 stay.
        s.pending.resize(std::min(mark, s.pending.size()));
        return;
    }
    if (s.depth > 0)
        return;
    // Stored for good: the holders catch up. Work queued by this work runs at once.
    std::vector<std::function<void()>> work;
    work.swap(s.pending);
    for (const std::function<void()> &done : work) {
        try {
            done();
        } catch (const std::exception &e) {
            Log::error(QStringLiteral("Error after saving"), e);
        }
    }
}

} // namespace detail
} // namespace RecordSave
