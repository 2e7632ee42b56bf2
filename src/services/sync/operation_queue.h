#pragma once

#include "platform/async.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <deque>
#include <functional>

// One queue for all cloud work of the signed-in account: operations run one at a time, in the
// order they came, each bounded by the time limit. An account switch abandons it whole.
class OperationQueue {
public:
    using Operation = std::function<QCoro::Task<>()>;
    static constexpr std::chrono::milliseconds kDefaultLimit{300'000};

    // Runs the operation in its turn; completes with its outcome (Async::TimeoutError past the
    // limit, while the operation itself runs on). The operation must not be a lambda coroutine
    // with captures (its frame would outlive the lambda): return a coroutine from a plain lambda.
    QCoro::Task<> enqueue(Operation operation);
    bool isProcessing() const { return m_processing; }
    // Takes every operation that has not started off the queue; their waiters fail.
    void dropQueued();
    // At an account switch: the queued operations are dropped and the running one is left to
    // end unwaited; the next operation starts at once.
    void abandon();

    // The limit of each operation (also of the push and fetch phases of a sync), read as each
    // one starts.
    std::chrono::milliseconds limit() const { return m_limit; }
    void setLimit(std::chrono::milliseconds limit) { m_limit = limit; }
    // abandon(), and the default limit again.
    void reset();

private:
    struct Queued {
        Operation operation;
        Async::Completer<> completer;
    };
    QCoro::Task<> process();

    std::deque<Queued> m_queued;
    bool m_processing = false;
    // Moves on at each abandon: a runner started before it ends at its next turn.
    quint64 m_generation = 0;
    std::chrono::milliseconds m_limit = kDefaultLimit;
};
