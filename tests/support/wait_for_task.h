/*
 * Drives a coroutine task from ordinary test code: drive() awaits it and stores its value or
 * exception in a shared State, while waitForTask() spins a local event loop until State says done
 * or the timer fires. A task that ends without suspending needs no loop.
 */
#pragma once

#include "waits.h"

#include "platform/app_error.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

// Runs the event loop until a task ends and gives its result or rethrows its failure
// (QCoro::waitFor hangs on a failing task). Throws AppError when it has not ended within
// timeoutMs.
namespace detail_wait {
template<typename T>
struct State {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    bool done = false;
    std::optional<Stored> value;
    std::exception_ptr error;
    QEventLoop *loop = nullptr;
};

// Holds the state by shared_ptr because after a timeout the coroutine may still finish and write
// to it, when waitForTask() has already thrown.
template<typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<State<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            state->value.emplace();
        } else {
            state->value.emplace(co_await task);
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}
} // namespace detail_wait

template<typename T>
T waitForTask(QCoro::Task<T> &&task, int timeoutMs = Waits::kLimitMs)
{
    auto state = std::make_shared<detail_wait::State<T>>();
    detail_wait::drive(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        // The loop dies with this block, so a task ending later must find null here and not call
        // quit() on it.
        state->loop = nullptr;
    }
    if (!state->done)
        throw AppError(QStringLiteral("task did not end within %1 ms").arg(timeoutMs));
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

template<typename T>
T waitForTask(QCoro::Task<T> &task, int timeoutMs = Waits::kLimitMs)
{
    // Moves from the caller's task, which must not be awaited again.
    return waitForTask(std::move(task), timeoutMs);
}
