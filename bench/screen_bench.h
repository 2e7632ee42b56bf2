#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <functional>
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

// The benches' main: widgets on the offscreen platform, in the zone the tests run in. A set
// zone also spares glibc a look at /etc/localtime on every local-time conversion.
inline int run(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    setenv("TZ", "Asia/Kolkata", 0);
    tzset();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace ScreenBench
