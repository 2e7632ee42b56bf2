#pragma once

#include "devcloud.h"
#include "platform/heap.h"
#include "stall_trace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>
#include <optional>

// devcloud answers in this process, on the app's event loop: the time it spends answering, the
// requests it answered and the documents it sent (each carries its making time), counted by
// watching it answer.
struct CloudClock {
    qint64 answeringNs = 0;
    int requests = 0;
    int documents = 0;
    bool answering = false;
};
inline CloudClock &cloudClock()
{
    static CloudClock clock;
    return clock;
}

inline void watchTheCloud(DevCloud &cloud)
{
    cloud.setInterceptor([&cloud](const DevRequest &r) -> std::optional<DevResponse> {
        CloudClock &clock = cloudClock();
        if (clock.answering)
            return std::nullopt; // the answer being timed
        clock.answering = true;
        ++clock.requests;
        QElapsedTimer t;
        t.start();
        DevResponse response = cloud.handle(r);
        clock.documents += int(response.body.count("\"createTime\""));
        clock.answeringNs += t.nsecsElapsed();
        clock.answering = false;
        return response;
    });
}

// The longest the event loop went without turning while it ran: the largest gap between the
// ticks of a 5 ms timer (so never under 5 ms), the window's longest freeze. The app's stall
// leaves out the time devcloud spent answering within the gap (a real cloud answers elsewhere);
// the raw gap is kept too.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
        StallTrace::start();
        m_lastNs = StallTrace::nowNs();
        m_timer.start();
    }
    double longestMs()
    {
        tick();
        return double(m_longest) / 1e6;
    }
    double longestGapMs() const { return double(m_longestGap) / 1e6; }
    // How many times the window froze for more than 100 ms.
    int stallsOver100Ms() const { return m_over100; }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 answering = cloudClock().answeringNs;
        m_longestGap = std::max(m_longestGap, now - m_last);
        const qint64 stall = now - m_last - (answering - m_lastAnswering);
        m_longest = std::max(m_longest, stall);
        if (stall > 100'000'000)
            ++m_over100;
        const qint64 nowNs = StallTrace::nowNs();
        StallTrace::turned(m_lastNs, nowNs, stall);
        m_lastNs = nowNs;
        m_last = now;
        m_lastAnswering = answering;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastNs = 0;
    qint64 m_lastAnswering = cloudClock().answeringNs;
    qint64 m_longest = 0;
    qint64 m_longestGap = 0;
    int m_over100 = 0;
};

// What the benchmarks keep from one run to the next (devices in statics), let go at the end of
// main while Qt's own statics, which their database connections need, are still there.
inline std::vector<std::function<void()>> &benchEnd()
{
    static std::vector<std::function<void()>> steps;
    return steps;
}

// The benchmarks of a sync bench's main, on the app's event loop; debug lines are left out
// (one per record would drown the report).
inline int runSyncBenchmarks(int argc, char **argv)
{
    Heap::mergeSmallFreesAtOnce(); // as the app's start does
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type != QtDebugMsg)
            fprintf(stderr, "%s\n", qPrintable(msg));
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (auto step = benchEnd().rbegin(); step != benchEnd().rend(); ++step)
        (*step)();
    StallTrace::report();
    return 0;
}
