#pragma once

// Where the window's long freezes go: with TAMRIVO_STALL_TRACE=<ms> set, a watcher thread
// samples the GUI thread's stack every 4 ms while its loop has not turned for half of <ms>, and each
// freeze longer than <ms> is written to stderr at the end with its samples.

#include <QtGlobal>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace StallTrace {

inline qint64 nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Sample {
    qint64 at = 0;
    int depth = 0;
    void *pcs[40];
};

struct State {
    pthread_t gui;
    std::atomic<qint64> lastTurn{0};
    std::atomic<bool> running{false};
    static constexpr int kSamples = 1 << 16;
    Sample samples[kSamples];
    std::atomic<int> next{0};
    std::thread watcher;
    struct Freeze {
        qint64 from, to;
    };
    std::vector<Freeze> freezes;
    qint64 thresholdNs = 0;
};

inline State *&state()
{
    static State *s = nullptr;
    return s;
}

inline void onSignal(int)
{
    State *s = state();
    const int i = s->next.fetch_add(1) & (State::kSamples - 1);
    Sample &sample = s->samples[i];
    sample.depth = backtrace(sample.pcs, 40);
    sample.at = nowNs();
}

inline std::string nameOf(void *pc)
{
    Dl_info info{};
    const bool found = dladdr(pc, &info) != 0;
    if (found && info.dli_sname) {
        int status = 0;
        char *d = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        std::string name = status == 0 && d ? d : info.dli_sname;
        std::free(d);
        if (name.size() > 140)
            name = name.substr(0, 140);
        return name;
    }
    // A local symbol: its library and offset, for addr2line.
    char buf[300];
    if (found && info.dli_fname && info.dli_fbase) {
        const char *slash = strrchr(info.dli_fname, '/');
        snprintf(buf, sizeof buf, "%s+%#lx", slash ? slash + 1 : info.dli_fname,
                 (unsigned long)((char *)pc - (char *)info.dli_fbase));
    } else {
        snprintf(buf, sizeof buf, "%p", pc);
    }
    return buf;
}

inline void start()
{
    const char *env = getenv("TAMRIVO_STALL_TRACE");
    if (!env || state())
        return;
    State *s = new State;
    s->thresholdNs = qint64(atoi(env)) * 1000000;
    s->gui = pthread_self();
    s->lastTurn = nowNs();
    void *warm[4];
    backtrace(warm, 4); // loads the unwinder before any signal
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGRTMIN + 3, &sa, nullptr);
    state() = s;
    s->running = true;
    s->watcher = std::thread([s] {
        while (s->running) {
            usleep(4000);
            if (nowNs() - s->lastTurn > s->thresholdNs / 2)
                pthread_kill(s->gui, SIGRTMIN + 3);
        }
    });
}

// The loop turned at `to` after its last turn at `from`, a stall of `stall` ns of the app's own.
inline void turned(qint64 from, qint64 to, qint64 stall)
{
    State *s = state();
    if (!s)
        return;
    s->lastTurn = to;
    if (stall > s->thresholdNs)
        s->freezes.push_back({from, to});
}

inline void report()
{
    State *s = state();
    if (!s)
        return;
    s->running = false;
    s->watcher.join();
    const int taken = std::min(s->next.load(), State::kSamples);
    for (const State::Freeze &f : s->freezes) {
        fprintf(stderr, "=== freeze %.1f ms\n", double(f.to - f.from) / 1e6);
        for (int i = 0; i < taken; ++i) {
            const Sample &sample = s->samples[i];
            if (sample.at < f.from || sample.at > f.to)
                continue;
            fprintf(stderr, "  +%.0f ms:", double(sample.at - f.from) / 1e6);
            for (int k = 2; k < sample.depth; ++k)
                fprintf(stderr, " < %s", nameOf(sample.pcs[k]).c_str());
            fprintf(stderr, "\n");
        }
    }
}

} // namespace StallTrace
