#include "services/sync/pull_pipeline.h"

#include "services/storage/database_helper.h"
#include "services/storage/store_worker.h"
#include "services/sync/collections.h"
#include "services/sync/local_changes.h"
#include "services/sync/store_work.h"

#include <algorithm>

namespace {
// A slice of the records a pull stores and its commit together take about this long: the
// slice stops storing when what it took so far and what its commit will take (as the last
// commits took per record) reach it. A slice also ends after sliceRecords() records. Then the
// event loop turns. The aim leaves room for a machine busy with other work, which can stretch
// a slice to twice its time and more.
constexpr qint64 kTurnMs = 35;
// What a commit takes per record stored before any commit has told (writing back the bill
// search rows is most of it).
constexpr double kFirstCommitMsPerRecord = 0.15;
// The log a pull leaves between two of its checkpoints, in pages (SQLite's own limit).
constexpr int kCheckpointPages = 1000;

// Pages of the bill search index one merge step between slices writes at most: a step takes a
// few milliseconds, well inside a turn.
constexpr int kMergePages = 32;

// While it lives, commits leave the bill search index's merging to the pull, which merges in
// steps between its slices; after end() commits merge again. The setting is written in the
// storage worker, in order with the slices: a write on the GUI thread just after a worker
// checkpoint syncs the log's new header and holds the window.
class PacedSearchMerges {
public:
    PacedSearchMerges() { inWorker(false); }
    ~PacedSearchMerges()
    {
        if (m_ended)
            return;
        try {
            inWorker(true); // a pull cut short: nothing waits for it
        } catch (...) {
            // Opening the database switches it on again.
        }
    }
    PacedSearchMerges(const PacedSearchMerges &) = delete;
    PacedSearchMerges &operator=(const PacedSearchMerges &) = delete;
    // The work that switches merging in commits back on, for the pull to run in the worker.
    std::function<void()> end()
    {
        m_ended = true;
        return switchTo(true);
    }

private:
    static std::function<void()> switchTo(bool on)
    {
        return [on] { DatabaseHelper::instance().setSearchMergesInCommits(on); };
    }
    static void inWorker(bool on) { StoreWorker::run(switchTo(on)); }
    bool m_ended = false;
};

// While it lives, commits leave the write-ahead log alone and a worker thread checkpoints
// beside the pull's slices, when the log it has written is likely to hold about
// kCheckpointPages; at its end worker checkpoints write back what is left before commits
// checkpoint again.
class PacedCheckpoints {
public:
    PacedCheckpoints() { DatabaseHelper::instance().setCheckpointsInCommits(false); }
    ~PacedCheckpoints()
    {
        try {
            DatabaseHelper::instance().handCheckpointsBackToCommits();
        } catch (...) {
            // A connection that cannot take the setting is gone; the next one has it.
        }
    }
    PacedCheckpoints(const PacedCheckpoints &) = delete;
    PacedCheckpoints &operator=(const PacedCheckpoints &) = delete;
    // Called after each slice committed.
    bool due() { return ++m_slices * m_pagesPerSlice >= kCheckpointPages; }
    void run()
    {
        DatabaseHelper &db = DatabaseHelper::instance();
        const int pages = db.lastWorkerCheckpointPages();
        if (!db.startCheckpointInWorker())
            return; // the last one still runs: the next slice asks again
        // What the log held at the last one tells how fast it grows.
        if (m_started && pages > 0)
            m_pagesPerSlice = std::max(1, pages / std::max(1, m_slicesBefore));
        m_slicesBefore = m_slices;
        m_slices = 0;
        m_started = true;
    }

private:
    int m_slices = 0;
    int m_slicesBefore = 0;
    bool m_started = false;
    int m_pagesPerSlice = kCheckpointPages / 4; // a guess until the first checkpoint tells
};

qsizetype &sliceRecords()
{
    static qsizetype records = PullPipeline::kSliceRecords;
    return records;
}
} // namespace

void PullPipeline::setSliceRecords(qsizetype records) { sliceRecords() = qMax<qsizetype>(1, records); }

QCoro::Task<> PullPipeline::store(QString uid, const CollectionSpec &collection, QStringList keys,
                                  std::function<void(qsizetype)> storeOne)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    const QString entity = collection.name;
    PacedCheckpoints checkpoints;
    // Only around stores: a pull with nothing new writes nothing.
    std::optional<PacedSearchMerges> merges;
    if (!keys.isEmpty())
        merges.emplace();
    double commitMsPerRecord = kFirstCommitMsPerRecord;
    for (qsizetype next = 0; next < keys.size();) {
        co_await turn(uid);
        // Deletes the user made while the loop turned.
        m_changes.takeRecordedCloudDeletes();
        const QStringList pending = m_changes.pendingDeletes(entity);
        const QSet<QString> deleted(pending.cbegin(), pending.cend());
        // The slice stores and commits in the storage worker, whose writes may wait on a busy
        // disk while the window goes on; what its merges tell is told here after it.
        const std::function<void()> slice = [&] {
            QElapsedTimer clock;
            clock.start();
            qint64 storedNs = 0;
            qsizetype stored = 0;
            db.batchTransaction([&] {
                while (next < keys.size()) {
                    StoreWorker::stopIfAsked();
                    const qsizetype i = next++;
                    if (!deleted.contains(keys.at(i))) {
                        try {
                            db.transaction([&] { storeOne(i); });
                        } catch (...) {
                            logBadDocument(collection, keys.at(i));
                        }
                    }
                    ++stored;
                    if (stored >= sliceRecords()
                        || double(clock.elapsed()) + double(stored) * commitMsPerRecord >= kTurnMs)
                        break;
                }
                storedNs = clock.nsecsElapsed();
            });
            // A commit now and then takes longer (the search index merges its pieces): one such
            // is remembered for a few slices rather than followed by a long slice.
            const double measured = double(clock.nsecsElapsed() - storedNs) / 1e6 / double(stored);
            commitMsPerRecord = std::max(measured, commitMsPerRecord * 0.75);
        };
        co_await StoreWork::run(uid, slice);
        if (checkpoints.due())
            checkpoints.run();
        // What the commits would have merged, in steps: each level is left with fewer pieces
        // than make a commit merge, so the last slice leaves nothing for the commits after the
        // pull.
        for (bool merged = true; merged;) {
            const std::function<void()> step = [&] { merged = db.mergeSearchStep(kMergePages); };
            co_await StoreWork::run(uid, step);
        }
    }
    if (merges)
        co_await StoreWork::run(uid, merges->end());
}

