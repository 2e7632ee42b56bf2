#pragma once

#include <QObject>

// The tests of one area share a program. Each test class registers under the name of its
// source file, and the program runs the class its first argument names (a program of one
// class runs it without). CTest still runs every class in a process of its own.
namespace TestMain {

enum class App { Core, Widgets };
using Make = QObject *(*)();

// Registers a class; answers anything, so that it can initialise a static.
int add(const char *sourceFile, App app, Make make);

} // namespace TestMain

#define TAMRIVO_TEST_JOIN2(a, b) a##b
#define TAMRIVO_TEST_JOIN(a, b) TAMRIVO_TEST_JOIN2(a, b)
#define TAMRIVO_TEST_REGISTER(TestObject, app)                                                   \
    static const int TAMRIVO_TEST_JOIN(tamrivoTestRegistered, __COUNTER__) =                    \
        TestMain::add(__FILE__, app, []() -> QObject * { return new TestObject; });

// Like QTEST_MAIN: the class runs under a QApplication.
#define TAMRIVO_TEST_MAIN(TestObject) TAMRIVO_TEST_REGISTER(TestObject, TestMain::App::Widgets)
// Like QTEST_GUILESS_MAIN: the class runs under a QCoreApplication.
#define TAMRIVO_TEST_GUILESS_MAIN(TestObject) TAMRIVO_TEST_REGISTER(TestObject, TestMain::App::Core)
