#pragma once

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>

#include <chrono>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Lets go of a large list, set or map a piece at a time, the event loop turning between pieces:
// a whole shop's documents or keys, freed at once, hold the window for a quarter of a second.
// The container is moved in, so nothing else holds it while the loop turns.
template <typename Container>
QCoro::Task<> freeInPieces(Container container)
{
    constexpr qint64 kPieceMs = 20;
    QElapsedTimer clock;
    clock.start();
    auto it = container.begin();
    while (!container.isEmpty()) {
        if (clock.elapsed() >= kPieceMs) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            clock.start();
        }
        if constexpr (requires { container.removeLast(); })
            container.removeLast(); // a list gives up its last element without moving the others
        else
            it = container.erase(it);
    }
}

// Hands the heap's free memory back to the system: glibc keeps what a large piece of work freed
// (a restore's pages) for the process otherwise.
inline void giveMemoryBack()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
