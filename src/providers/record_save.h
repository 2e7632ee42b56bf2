#pragma once

#include "services/storage/database_helper.h"

#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

// One save of several steps (a bill with its lines, the stock it takes, the estimate it
// converts, the history copy of a business invoice, ...) as one storage transaction.
//
//   RecordSave::run([&] {
//       stored = invoices.saveBill(bill, items);   // bill, lines and stock
//       estimates.deleteEstimate(*estimateId);     // refused: everything above is undone
//   });
//
// The holders' writes made inside run() reach the database when it commits. What a holder
// does after a write (its held list, notifications, sync marks and queued cloud deletes)
// it hands to afterCommit(): inside run() that waits for the commit and is dropped on a
// rollback; outside it runs at once. A run inside another is a savepoint: when it throws,
// only its own writes and after-commit work are undone, and the outer save goes on.
// Steps are synchronous: nothing inside run() may await.
namespace RecordSave {

// Runs `done` once the save in progress has committed, or now when no save is in progress.
void afterCommit(std::function<void()> done);
// Queues the cloud delete of a document whose record this save removes: noted in the
// database with the save and handed to the sync service once it has committed, so a crash
// between the two still deletes the document (SyncService takes what is left noted).
void queueCloudDelete(const QString &entity, const QString &docId);
// Queues the delete of a cloud picture (by download URL) that this save stops using: noted
// in the database with the save and handed to the sync service once it has committed, like
// queueCloudDelete; a save that rolls back deletes nothing.
void queueStorageDelete(const QString &url);
// Whether a save is in progress (writes go to an open transaction).
bool inProgress();

// What a delete of several records did. Each record goes whole (with its lines, entries
// and stock) or stays whole.
template <typename Id>
struct DeleteOutcome {
    int deleted = 0;
    QList<Id> failed;
    // "Deleted 2 of 3 invoice(s); 1 could not be deleted", for a run with failures.
    QString failureText(const QString &noun) const
    {
        return QStringLiteral("Deleted %1 of %2 %3; %4 could not be deleted")
            .arg(deleted)
            .arg(deleted + failed.size())
            .arg(noun)
            .arg(failed.size());
    }
};

// Deletes each record with `remove` (one save each), one after another; a failure (which
// `remove` logs) is counted and the run goes on.
template <typename Id, typename Remove>
DeleteOutcome<Id> deleteEach(const QList<Id> &ids, Remove &&remove)
{
    DeleteOutcome<Id> outcome;
    for (const Id &id : ids) {
        try {
            remove(id);
            ++outcome.deleted;
        } catch (const std::exception &) {
            outcome.failed.append(id);
        }
    }
    return outcome;
}

namespace detail {
// Opens a level; returns the mark of the after-commit work queued so far.
std::size_t enter();
// Closes a level: on success the outermost runs the queued work, on failure the work
// queued since the mark is dropped.
void leave(std::size_t mark, bool committed);
} // namespace detail

template <typename Fn>
auto run(Fn &&steps) -> decltype(steps())
{
    const std::size_t mark = detail::enter();
    try {
        if constexpr (std::is_void_v<decltype(steps())>) {
            DatabaseHelper::instance().transaction(std::forward<Fn>(steps));
            detail::leave(mark, true);
        } else {
            auto result = DatabaseHelper::instance().transaction(std::forward<Fn>(steps));
            detail::leave(mark, true);
            return result;
        }
    } catch (...) {
        detail::leave(mark, false);
        throw;
    }
}

} // namespace RecordSave
