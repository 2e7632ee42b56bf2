/*
 * Runs queued coroutines through one detached runner. enqueue adds an entry and waits on its
 * completer; process takes entries from the front and hands each outcome to that completer, so a
 * failure reaches its caller and the runner goes on.
 */
#include "services/sync/operation_queue.h"

#include "platform/log.h"

QCoro::Task<> OperationQueue::enqueue(Operation operation)
{
    Async::Completer<> done;
    m_queued.push_back(Queued{std::move(operation), done});
    if (!m_processing)
        Async::startDetached(process());
    co_await done;
}

QCoro::Task<> OperationQueue::process()
{
    if (m_processing || m_queued.empty())
        co_return;
    m_processing = true;
    const quint64 generation = m_generation;
    while (!m_queued.empty()) {
        Queued entry = std::move(m_queued.front());
        m_queued.pop_front();
        try {
            co_await Async::withTimeout(entry.operation(), m_limit);
            entry.completer.complete();
        } catch (...) {
            Log::error(QStringLiteral("Sync: Operation in queue failed"), Log::currentExceptionText());
            entry.completer.completeError(std::current_exception());
        }
        // Abandoned: the queue and its runner are the next account's now.
        if (generation != m_generation)
            co_return;
    }
    m_processing = false;
}

void OperationQueue::dropQueued()
{
    // Swapped out first, so an operation enqueued while waiters are being failed joins a fresh
    // list and is not dropped.
    std::deque<Queued> dropped;
    dropped.swap(m_queued);
    for (const Queued &entry : dropped)
        entry.completer.completeError(
            std::make_exception_ptr(AppError(QStringLiteral("Operation dropped from the sync queue"))));
}

void OperationQueue::abandon()
{
    // The old runner sees the new count and leaves without clearing m_processing, which may by
    // then belong to a new runner.
    ++m_generation;
    dropQueued();
    m_processing = false;
}

void OperationQueue::reset()
{
    abandon();
    m_limit = kDefaultLimit;
}
