#include "services/storage/store_worker.h"

#include "platform/log.h"
#include "services/storage/database_helper.h"
#include "services/storage/database_helper_sql.h"

#include <QCoro/QCoroFuture>
#include <QObject>
#include <QPromise>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <memory>
#include <utility>

namespace StoreWorker {

namespace {

struct Worker {
    QThread thread;
    QObject *context = nullptr; // lives in the thread: work is queued to it
    QString path;
    storage_detail::ConnectionState connection; // touched in the thread only
    std::atomic_bool stopping{false};
};

Worker *&current()
{
    static Worker *worker = nullptr;
    return worker;
}

thread_local Worker *t_worker = nullptr;

int g_serial = 0;

// In the thread, at its first work.
void openConnection(Worker &w)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), w.connection.name);
    db.setDatabaseName(w.path);
    if (!db.open())
        throw AppError(QStringLiteral("Cannot open database %1: %2").arg(w.path, DatabaseHelper::plainError(db.lastError())));
    // Its commits only append to the log: the pulls write it back beside their slices.
    storage_detail::run(db, QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
    storage_detail::run(db, QStringLiteral("PRAGMA synchronous = NORMAL"));
    storage_detail::run(db, QStringLiteral("PRAGMA temp_store = MEMORY"));
    // As the GUI thread's: a restore's inserts walk the indexes of a whole shop's bills, and
    // with SQLite's default 2 MB each slice read their pages again.
    storage_detail::run(db, QStringLiteral("PRAGMA cache_size = -32768"));
    w.connection.immediate = true;
}

void closeConnection(Worker &w)
{
    w.connection.statements.clear();
    if (!QSqlDatabase::contains(w.connection.name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(w.connection.name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(w.connection.name);
}

} // namespace

QFuture<void> run(std::function<void()> work)
{
    // Opened here first, so the worker's file is the one the GUI thread has open now.
    const QString path = DatabaseHelper::instance().database().databaseName();
    Worker *w = current();
    if (w && w->path != path) {
        stop();
        w = nullptr;
    }
    if (!w) {
        w = new Worker;
        w->path = path;
        w->connection.name = QStringLiteral("tamrivo_store_%1").arg(++g_serial);
        w->context = new QObject;
        w->context->moveToThread(&w->thread);
        QObject::connect(&w->thread, &QThread::finished, w->context, &QObject::deleteLater);
        w->thread.start();
        current() = w;
    }
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        w->context,
        [w, promise, work = std::move(work)] {
            try {
                if (w->stopping.load())
                    throw Stopped();
                if (!QSqlDatabase::contains(w->connection.name))
                    openConnection(*w);
                t_worker = w;
                storage_detail::bindThread(&w->connection);
                const auto unbind = qScopeGuard([] {
                    storage_detail::bindThread(nullptr);
                    t_worker = nullptr;
                });
                work();
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        },
        Qt::QueuedConnection);
    return done;
}

QCoro::Task<Ran> ran(std::function<void()> work)
{
    QFuture<void> done = run(std::move(work));
    Ran out;
    try {
        co_await done;
        done.waitForFinished(); // rethrows what work threw
    } catch (...) {
        out.failed = std::current_exception();
    }
    co_return out;
}

bool isOpen() { return current() != nullptr; }

void stopIfAsked()
{
    if (t_worker && t_worker->stopping.load())
        throw Stopped();
}

void stop()
{
    Worker *w = std::exchange(current(), nullptr);
    if (!w)
        return;
    w->stopping = true;
    try {
        // After the work queued before it, which ends early.
        QMetaObject::invokeMethod(w->context, [w] { closeConnection(*w); }, Qt::BlockingQueuedConnection);
    } catch (...) {
        Log::line(QStringLiteral("Database: the storage worker's connection did not close"));
    }
    w->thread.quit();
    w->thread.wait();
    delete w;
}

} // namespace StoreWorker
