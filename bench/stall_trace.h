#pragma once

// Where the window's long freezes go: with TAMRIVO_STALL_TRACE=<ms> set, a watcher thread
// samples the GUI thread's stack every 4 ms while its loop has not turned for half of <ms>, and each
// freeze longer than <ms> is written to stderr at the end with its samples. A freeze's samples
// are copied out of the ring as it ends, and the longest kKept freezes are kept, so a run long
// enough to wrap the ring many times still names its worst freezes' stacks.

#include <QtGlobal>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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
        std::vector<Sample> samples;
    };
    static constexpr size_t kKept = 20;
    std::vector<Freeze> freezes; // the longest, at most kKept
    int freezeCount = 0;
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
    if (stall <= s->thresholdNs)
        return;
    ++s->freezeCount;
    const auto length = [](const State::Freeze &f) { return f.to - f.from; };
    const auto shortest = std::min_element(s->freezes.begin(), s->freezes.end(),
                                           [&](const auto &a, const auto &b) { return length(a) < length(b); });
    if (s->freezes.size() >= State::kKept && length(*shortest) >= to - from)
        return;
    State::Freeze f{from, to, {}};
    // The ring's last samples, newest first, back to the freeze's start (older ones were
    // written over).
    const int next = s->next.load();
    for (int n = next - 1; n >= 0 && n >= next - State::kSamples; --n) {
        const Sample &sample = s->samples[n & (State::kSamples - 1)];
        if (sample.at < from)
            break;
        if (sample.at <= to)
            f.samples.push_back(sample);
    }
    std::reverse(f.samples.begin(), f.samples.end());
    if (s->freezes.size() >= State::kKept)
        *shortest = std::move(f);
    else
        s->freezes.push_back(std::move(f));
}

inline void report()
{
    State *s = state();
    if (!s)
        return;
    s->running = false;
    s->watcher.join();
    std::sort(s->freezes.begin(), s->freezes.end(),
              [](const State::Freeze &a, const State::Freeze &b) { return a.from < b.from; });
    fprintf(stderr, "=== %d freezes over %lld ms; the %zu longest follow\n", s->freezeCount,
            (long long)(s->thresholdNs / 1000000), s->freezes.size());
    for (const State::Freeze &f : s->freezes) {
        fprintf(stderr, "=== freeze %.1f ms\n", double(f.to - f.from) / 1e6);
        for (const Sample &sample : f.samples) {
            fprintf(stderr, "  +%.0f ms:", double(sample.at - f.from) / 1e6);
            for (int k = 2; k < sample.depth; ++k)
                fprintf(stderr, " < %s", nameOf(sample.pcs[k]).c_str());
            fprintf(stderr, "\n");
        }
    }
}

} // namespace StallTrace
