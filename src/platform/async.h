#pragma once

#include "platform/app_error.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

// Small building blocks for coroutine work on the event loop.
namespace Async {

// Failure of an operation that did not finish within its limit.
class TimeoutError : public AppError {
public:
    explicit TimeoutError(std::chrono::milliseconds limit)
        : AppError(QStringLiteral("Timed out after %1 seconds").arg(double(limit.count()) / 1000.0))
    {
    }
};

namespace detail {
// Resumes a waiter from the event loop. One still queued when the application goes away
// resumes before it does, so its coroutine runs to its end instead of being left undone.
void resumeLater(std::coroutine_handle<> waiter);
} // namespace detail

// One-shot completion handle: completed once (value or failure), awaited by any number of
// coroutines. Copies share the same state. Waiters resume from the event loop, never from
// inside complete(), so the completing code runs to its end first.
template<typename T = void>
class Completer {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    struct State {
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    Completer() : m_state(std::make_shared<State>()) {}

    bool isCompleted() const { return m_state->done; }

    // Returns false when it was already completed (the first outcome wins).
    template<typename... A>
    bool complete(A &&...value) const
    {
        if (m_state->done)
            return false;
        m_state->value.emplace(std::forward<A>(value)...);
        finish();
        return true;
    }

    bool completeError(std::exception_ptr error) const
    {
        if (m_state->done)
            return false;
        m_state->error = std::move(error);
        finish();
        return true;
    }

    auto operator co_await() const noexcept
    {
        struct Awaiter {
            std::shared_ptr<State> s;
            bool await_ready() const noexcept { return s->done; }
            void await_suspend(std::coroutine_handle<> h) { s->waiters.push_back(h); }
            T await_resume() const
            {
                if (s->error)
                    std::rethrow_exception(s->error);
                if constexpr (!std::is_void_v<T>)
                    return *s->value;
            }
        };
        return Awaiter{m_state};
    }

private:
    void finish() const
    {
        m_state->done = true;
        auto waiters = std::move(m_state->waiters);
        m_state->waiters.clear();
        for (auto h : waiters)
            detail::resumeLater(h);
    }

    std::shared_ptr<State> m_state;
};

// Raised by withTimeout when it cuts a task off. The task checks it between its steps and
// ends there, so a cut-off task neither races the work that follows nor lives on unawaited.
class StopFlag {
public:
    bool isRaised() const { return *m_raised; }
    void raise() const { *m_raised = true; }

private:
    std::shared_ptr<bool> m_raised = std::make_shared<bool>(false);
};

namespace detail {
template<typename T>
QCoro::Task<> pipe(QCoro::Task<T> task, Completer<T> done, QPointer<QTimer> timer)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            done.complete();
        } else {
            done.complete(co_await task);
        }
    } catch (...) {
        done.completeError(std::current_exception());
    }
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
}
} // namespace detail

// Waits for task at most `limit`; then raises `stop` and fails with TimeoutError. The task
// runs on until it next checks `stop` (or ends); its late outcome is dropped.
template<typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit, StopFlag stop = {})
{
    Completer<T> done;
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [done, timer, limit, stop] {
        stop.raise();
        done.completeError(std::make_exception_ptr(TimeoutError(limit)));
        timer->deleteLater();
    });
    timer->start(limit);
    detail::pipe(std::move(task), done, QPointer<QTimer>(timer));
    if constexpr (std::is_void_v<T>)
        co_await done;
    else
        co_return co_await done;
}

// Deletes an object that just emitted the signal a coroutine awaits. qCoro hears of a signal
// through a queued call to the emitting object; a plain deleteLater can be flushed before that
// call (a loaded event loop that ran out of time), which drops it and leaves the awaiting
// coroutine waiting forever. Queued behind it, the delete comes after.
void deleteAfterDelivery(QObject *object);

// Starts a task without waiting for it; a failure it lets through is only logged
// ("<what>: <error>"), as the application's last-resort handler does.
void startDetached(QCoro::Task<> task, const QString &what = QStringLiteral("Zoned Error"));

} // namespace Async
