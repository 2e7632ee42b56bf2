#pragma once

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QString>

#include <exception>
#include <functional>

// The one thread that works on the open account's database beside the window, on a connection
// of its own (the write-ahead log lets the GUI thread's connection read meanwhile): a pull's
// slices, the folds of the search figures, the fill of bill number values and the checkpoints
// that write the log back run in it one after another, so a long run of commits, whose writes
// can wait on a busy disk, never holds the window. DatabaseHelper
// calls made within its work go to its connection. It is made on first use and ended when
// DatabaseHelper closes its connection, which waits for the work running then: work bound to
// one account's file never writes into another's.
namespace StoreWorker {

// Thrown within work, by stopIfAsked(), once the connection is closing.
class Stopped : public std::exception {
public:
    const char *what() const noexcept override { return "the database closed while storing"; }
};

// Runs work in the worker, after any work handed to it before; the future ends when it has,
// and its waitForFinished() rethrows what work threw. Call on the GUI thread.
QFuture<void> run(std::function<void()> work);
// The same for a coroutine on the GUI thread, which goes on once work has ended: what work
// threw (nothing when it ran through) comes back to be thrown where the caller sees fit.
struct Ran {
    std::exception_ptr failed;
};
QCoro::Task<Ran> ran(std::function<void()> work);
// Within work: throws Stopped once the connection is closing, so work ends between records.
void stopIfAsked();
// Whether a worker is there, with its connection to the open file (GUI thread).
bool isOpen();
// Waits for the running work, closes the worker's connection and ends its thread. Called by
// DatabaseHelper when its connection closes; never throws.
void stop();

} // namespace StoreWorker
