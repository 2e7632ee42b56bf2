#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

// A sync pass's reads and commits run in the storage worker, so they wait on the disk instead
// of the window; what the work tells or marks reaches the GUI thread after it, in its order.
namespace StoreWork {

// Stops the pass if the account changed meanwhile (its database closed, which cut the work
// short), else throws what the work threw.
QCoro::Task<> run(QString uid, std::function<void()> work);

} // namespace StoreWork
