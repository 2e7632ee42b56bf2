#include "platform/async.h"

#include "platform/log.h"

#include <QMutex>

#include <map>

namespace Async {

namespace {
// Waiters whose outcome arrived and that wait for their turn on the event loop.
struct Resumes {
    QMutex mutex; // an outcome may arrive on another thread
    std::map<quint64, std::coroutine_handle<>> waiting;
    quint64 lastId = 0;
    bool routineAdded = false;
};

Resumes &resumes()
{
    static Resumes r;
    return r;
}

bool resumeWaiting(quint64 id)
{
    std::coroutine_handle<> h;
    {
        Resumes &r = resumes();
        QMutexLocker lock(&r.mutex);
        const auto it = r.waiting.find(id);
        if (it == r.waiting.end())
            return false;
        h = it->second;
        r.waiting.erase(it);
    }
    h.resume();
    return true;
}

// The application goes away with its queued calls: the waiters still queued resume first, so
// their coroutines (a dialog closed by its window, a dropped operation) run to their end and
// free their frames. Resuming can queue more; the bound keeps a loop from holding up the exit.
void resumeAllBeforeExit()
{
    Resumes &r = resumes();
    {
        QMutexLocker lock(&r.mutex);
        r.routineAdded = false; // this call took it off the list
    }
    for (int round = 0; round < 100000; ++round) {
        quint64 first = 0;
        {
            QMutexLocker lock(&r.mutex);
            if (r.waiting.empty())
                return;
            first = r.waiting.begin()->first;
        }
        resumeWaiting(first);
    }
}

QCoro::Task<> guarded(QCoro::Task<> task, QString what)
{
    try {
        co_await task;
    } catch (...) {
        Log::error(what, Log::currentExceptionText());
    }
}
} // namespace

namespace detail {
void resumeLater(std::coroutine_handle<> waiter)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        waiter.resume(); // no event loop to defer to
        return;
    }
    Resumes &r = resumes();
    quint64 id = 0;
    {
        QMutexLocker lock(&r.mutex);
        id = ++r.lastId;
        r.waiting.emplace(id, waiter);
        if (!r.routineAdded) {
            qAddPostRoutine(resumeAllBeforeExit);
            r.routineAdded = true;
        }
    }
    QMetaObject::invokeMethod(app, [id] { resumeWaiting(id); }, Qt::QueuedConnection);
}
} // namespace detail

void deleteAfterDelivery(QObject *object)
{
    QMetaObject::invokeMethod(object, &QObject::deleteLater, Qt::QueuedConnection);
}

void startDetached(QCoro::Task<> task, const QString &what)
{
    guarded(std::move(task), what);
}

} // namespace Async
