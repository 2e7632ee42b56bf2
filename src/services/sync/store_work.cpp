/*
 * Runs work in the storage worker while its notes are collected, and runs them after the await
 * only if the work succeeded.
 */
#include "services/sync/store_work.h"

#include "services/storage/store_worker.h"
#include "services/sync/account_guard.h"
#include "services/sync/gui_thread_notes.h"

#include <exception>
#include <utility>

namespace StoreWork {

QCoro::Task<> run(QString uid, std::function<void()> work)
{
    QList<GuiThreadNotes::Note> notes;
    std::function<void()> collected = [&notes, work = std::move(work)] {
        GuiThreadNotes::Collect collect(notes);
        work();
    };
    const std::exception_ptr failed = (co_await StoreWorker::ran(std::move(collected))).failed;
    // Checked before the failure, so work cut short by an account change stops the pass first.
    AccountGuard::check(uid);
    if (failed)
        std::rethrow_exception(failed);
    GuiThreadNotes::run(std::move(notes));
}

} // namespace StoreWork
