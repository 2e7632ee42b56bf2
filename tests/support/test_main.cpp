/*
 * Collects the test classes linked into one program and runs the one asked for. The registration
 * macro calls add while statics are initialised, so the registry is full before main picks a class
 * by its first argument, builds the kind of application that class registered for and hands the
 * other arguments to Qt Test.
 */
#include "test_main.h"

#include <QApplication>
#include <QFileInfo>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Registered {
    QByteArray name;
    QByteArray sourceFile;
    TestMain::App app;
    TestMain::Make make;
};

std::vector<Registered> &registry()
{
    // A local static is built on first use, so registrations work in whatever order the source
    // files' statics are initialised.
    static std::vector<Registered> r;
    return r;
}

template <typename Application>
int runUnder(const Registered &test, int argc, char **argv)
{
    // Built before the test object and destroyed after it, so the test has an application for its
    // whole life.
    Application app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    const std::unique_ptr<QObject> tc(test.make());
    QTest::setMainSourcePath(test.sourceFile.constData());
    return QTest::qExec(tc.get(), argc, argv);
}

} // namespace

int TestMain::add(const char *sourceFile, App app, Make make)
{
    registry().push_back({QFileInfo(QString::fromLocal8Bit(sourceFile)).completeBaseName().toLocal8Bit(),
                          QByteArray(sourceFile), app, make});
    return int(registry().size());
}

int main(int argc, char **argv)
{
    const std::vector<Registered> &tests = registry();
    const Registered *chosen = nullptr;
    std::vector<char *> args(argv, argv + argc);
    if (tests.size() == 1) {
        chosen = &tests.front();
    } else if (argc > 1) {
        for (const Registered &t : tests)
            if (t.name == argv[1])
                chosen = &t;
        // Qt Test would take the class name for the name of a test function.
        if (chosen)
            args.erase(args.begin() + 1);
    }
    if (!chosen) {
        std::fprintf(stderr, "Name the test to run first:");
        for (const Registered &t : tests)
            std::fprintf(stderr, " %s", t.name.constData());
        std::fprintf(stderr, "\n");
        return 2;
    }
    int count = int(args.size());
    args.push_back(nullptr);
    if (chosen->app == TestMain::App::Widgets)
        return runUnder<QApplication>(*chosen, count, args.data());
    return runUnder<QCoreApplication>(*chosen, count, args.data());
}
