#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <functional>
#include <malloc.h>
#include <stdlib.h>
#include <time.h>

// What the benches of screens share: waiting for a screen, and their main.
namespace ScreenBench {

// Runs the event loop until `done` holds; a screen that never gets there stops the bench.
inline void waitUntil(const std::function<bool()> &done, int limitMs = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (t.elapsed() > limitMs)
            qFatal("the screen did not get there within %d ms", limitMs);
    }
}

// Bytes the program holds on its heap now (small blocks and mapped large ones).
inline double heapBytes()
{
    malloc_trim(0);
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd);
}

// Widgets that make up a screen, itself included.
inline int widgetsUnder(const QWidget *w)
{
    return 1 + int(w->findChildren<QWidget *>().size());
}

// The benches' main: widgets on the offscreen platform, in the zone the tests run in. A set
// zone also spares glibc a look at /etc/localtime on every local-time conversion. `child`, when
// given, runs first and ends the program with its code unless it answers -1.
inline int run(int argc, char **argv, const std::function<int(int, char **)> &child = {})
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    setenv("TZ", "Asia/Kolkata", 0);
    tzset();
    QApplication app(argc, argv);
    if (child) {
        if (const int code = child(argc, argv); code >= 0)
            return code;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace ScreenBench
