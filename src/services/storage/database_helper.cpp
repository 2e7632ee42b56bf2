#include "services/storage/database_helper.h"

#include "models/map_reader.h"
#include "platform/account_scope.h"
#include "platform/app_paths.h"
#include "platform/log.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper_sql.h"
#include "services/storage/search_warm_up.h"
#include "services/storage/store_worker.h"
#include "utils/format.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QFuture>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>

#include <sqlite3.h>

#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

DatabaseHelper *DatabaseHelper::_instance = nullptr;

namespace {

using storage_detail::exists;
using storage_detail::quoted;
using storage_detail::run;

QString errorText(const QSqlError &e) { return DatabaseHelper::plainError(e); }

// Statements of the open connection, prepared once: preparing an insert into invoices also
// compiles its triggers, which costs more than running it. Each is reset after use, so none
// holds a read open or blocks a schema change.
constexpr qsizetype kMaxCachedStatements = 256;

// SQLite's own limit of the write-ahead log, past which a commit checkpoints.
constexpr int kCheckpointPages = 1000;

// Written by the storage worker too.
std::atomic<quint64> &writes()
{
    static std::atomic<quint64> count{0};
    return count;
}

using storage_detail::ConnectionState;

// The GUI thread's connection, unless the calling thread is bound to one of its own.
thread_local ConnectionState *t_bound = nullptr;

ConnectionState &guiConnection()
{
    static ConnectionState state;
    return state;
}

ConnectionState &connectionState() { return t_bound ? *t_bound : guiConnection(); }

QHash<QString, QSqlQuery> &cachedStatements() { return connectionState().statements; }

// Runs a statement from the cache (preparing it the first time) and hands it to use, which
// must read what it needs before returning; throws on failure.
template <typename Use>
auto runCached(QSqlDatabase &db, const QString &sql, const QVariantList &args, Use use)
{
    QHash<QString, QSqlQuery> &cache = cachedStatements();
    auto it = cache.find(sql);
    // A different number of arguments than last time gets a fresh statement, so a missing
    // one fails as a mismatch instead of reusing the earlier value.
    if (it != cache.end() && it->boundValues().size() != args.size()) {
        cache.erase(it);
        it = cache.end();
    }
    if (it == cache.end()) {
        QSqlQuery q(db);
        // Rows are taken once, in order: the driver keeps no copy of those already read.
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            throw AppError(errorText(q.lastError()));
        if (cache.size() >= kMaxCachedStatements)
            cache.clear();
        it = cache.insert(sql, q);
    }
    QSqlQuery &q = it.value();
    const auto reset = qScopeGuard([&q] { q.finish(); });
    for (qsizetype i = 0; i < args.size(); ++i)
        q.bindValue(int(i), args.at(i));
    if (!q.exec())
        throw AppError(errorText(q.lastError()));
    return use(q);
}

int userVersion(QSqlDatabase &db)
{
    QSqlQuery q = run(db, QStringLiteral("PRAGMA user_version"));
    return q.next() ? q.value(0).toInt() : 0;
}

// Connection state: the name of the open connection, empty when none. Every open gets a
// fresh name so handles a caller still holds never alias a later connection.
QString &connectionName() { return connectionState().name; }

// Transactions open on the connection: the outermost is a real one, inner ones savepoints.
int &transactionDepth() { return connectionState().depth; }

QString savepointName(int depth) { return QStringLiteral("nested_%1").arg(depth); }

// The account whose database the open connection has.
QString &connectionAccount() { return connectionState().account; }

int &connectionSerial()
{
    static int serial = 0;
    return serial;
}

QString canonical(const QString &path)
{
    const QFileInfo fi(path);
    const QString c = fi.canonicalFilePath();
    return c.isEmpty() ? fi.absoluteFilePath() : c;
}

} // namespace

QString DatabaseHelper::_openConnection() { return connectionName(); }

bool &DatabaseHelper::_searchHeld() { return connectionState().searchHeld; }

void storage_detail::bindThread(ConnectionState *state) { t_bound = state; }

namespace {
// Closed before the application goes away: Qt's own SQL clean-up deletes the driver under
// the prepared statements still kept here, which are then never freed. A use after it opens
// the connection again and is closed in the same way.
void closeBeforeExit()
{
    static bool added = false;
    if (added || !QCoreApplication::instance())
        return;
    added = true;
    qAddPostRoutine([] {
        added = false;
        DatabaseHelper::closeConnection();
    });
}
} // namespace

DatabaseHelper &DatabaseHelper::instance()
{
    if (!_instance)
        _instance = new DatabaseHelper();
    return *_instance;
}

namespace {

// SQLite's own number of pieces on a level that makes a commit merge them.
constexpr int kSearchAutomerge = 4;

// Set while the window's connection hands its commits' merges of the search index to the
// storage worker (where an event loop runs): a merge reads pieces of the index that after a
// start are on the disk, and inside a save's commit it held the window 55-400 ms on a busy one.
std::atomic_bool &searchMergesInWorker()
{
    static std::atomic_bool handed{false};
    return handed;
}

void mergeSearchInCommits(QSqlDatabase &db, bool on)
{
    const int wanted = on && !searchMergesInWorker() ? kSearchAutomerge : 0;
    QSqlQuery q = run(db, QStringLiteral("SELECT v FROM invoices_search_config WHERE k = 'automerge'"));
    // Absent means SQLite's default, which is on.
    if ((q.next() ? q.value(0).toInt() : kSearchAutomerge) == wanted)
        return;
    run(db, QStringLiteral("INSERT INTO invoices_search (invoices_search, rank) VALUES ('automerge', %1)").arg(wanted));
}

qint64 totalChanges(QSqlDatabase &db)
{
    QSqlQuery q = run(db, QStringLiteral("SELECT total_changes()"));
    return q.next() ? q.value(0).toLongLong() : 0;
}

} // namespace

QSqlDatabase DatabaseHelper::database()
{
    if (t_bound)
        return QSqlDatabase::database(t_bound->name, false);
    // The connection belongs to the account it was opened for: once another account is
    // current, the next use opens that account's file instead of writing into the old one.
    if (!connectionName().isEmpty() && connectionAccount() != AccountScope::current() && transactionDepth() == 0)
        closeConnection();
    if (!connectionName().isEmpty())
        return QSqlDatabase::database(connectionName(), false);
    const QString account = AccountScope::current();
    QSqlDatabase db = _initDatabase();
    connectionName() = db.connectionName();
    connectionAccount() = account;
    closeBeforeExit();
    return db;
}

namespace {
void handCommitCheckpointsToWorker(QSqlDatabase &db);
} // namespace

QSqlDatabase DatabaseHelper::_initDatabase()
{
    const QString path = AccountStorage::databasePath();
    const QString name = QStringLiteral("tamrivo_db_%1").arg(++connectionSerial());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        try {
            // Made private before SQLite opens it: its log files take the database's mode.
            AccountStorage::makePrivateFile(path);
            if (!db.open())
                throw AppError(QStringLiteral("Cannot open database %1: %2").arg(path, errorText(db.lastError())));
            const int stored = userVersion(db);
            if (stored > kSchemaVersion)
                throw AppError(QStringLiteral("Database %1 has version %2, newer than version %3 that this "
                                              "application knows; it was left untouched")
                                   .arg(path)
                                   .arg(stored)
                                   .arg(kSchemaVersion));
            if (stored != kSchemaVersion) {
                _beginTransaction(db);
                try {
                    if (stored == 0) {
                        _onCreate(db, kSchemaVersion);
                    } else {
                        _onUpgrade(db, stored, kSchemaVersion);
                        _completeSchema(db);
                    }
                    run(db, QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
                    _commitTransaction(db);
                } catch (...) {
                    _rollbackTransaction(db);
                    throw;
                }
            }
            // Kept beside the schema like the structures below, but never dropped: its rows are
            // cloud deletes that a save committed and the sync service has not yet taken.
            run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS cloud_deletes (entity TEXT NOT NULL, "
                                   "docId TEXT NOT NULL, PRIMARY KEY (entity, docId)) WITHOUT ROWID"));
            // The copy of each cloud document as the sync last exchanged it, with its update
            // time: what a push's precondition and merge start from. Losing it costs one
            // unconditional write, so it lives beside the schema too.
            run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS sync_copies (entity TEXT NOT NULL, "
                                   "docId TEXT NOT NULL, fields TEXT NOT NULL, updateTime TEXT NOT NULL, "
                                   "PRIMARY KEY (entity, docId)) WITHOUT ROWID"));
            // Writes that went to the cloud without their answer being seen, per document: what
            // the device had counted when it sent them, so a retry never counts it again.
            run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS sync_pending (entity TEXT NOT NULL, "
                                   "docId TEXT NOT NULL, attempts TEXT NOT NULL, "
                                   "PRIMARY KEY (entity, docId)) WITHOUT ROWID"));
            // Per estimate (its cloud id), the bill it was converted into, here or on another
            // counter: it is never converted again here. Rebuilt from nothing but pulled bills.
            run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS estimate_conversions (estimateId TEXT PRIMARY KEY, "
                                   "estimateNumber TEXT NOT NULL, billId TEXT NOT NULL, billNumber TEXT NOT NULL)"));
            run(db, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_estimate_conversions_bill ON "
                                   "estimate_conversions(billId)"));
            // Every sync asks whether a khata entry is still to send. Only those are indexed, so
            // the answer never reads the ledgers: with 55,000 entries that was up to half a second of
            // disk reads on the window's thread at the first sync after a start.
            run(db, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_transactions_unsynced ON transactions(syncState) "
                                   "WHERE syncState IS NOT 'synced'"));
            // The start's comparison with the cloud counts and sums each collection per range
            // of names from these alone, not from the records' rows (KeyTallies).
            run(db, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_invoices_remote_total ON invoices(remoteId, total)"));
            run(db, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_estimates_remote_total ON estimates(remoteId, total)"));
            run(db, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_transactions_remote_amount ON "
                                   "transactions(remoteId, amount)"));
            // This device's payments and corrections of bills, per write that put them in the
            // cloud: told when another counter's delete takes them.
            run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS own_payments (entity TEXT NOT NULL, docId TEXT NOT NULL, "
                                   "writtenAt TEXT NOT NULL, paidBefore INTEGER NOT NULL, paidAfter INTEGER NOT NULL, "
                                   "PRIMARY KEY (entity, docId, writtenAt)) WITHOUT ROWID"));
            // This device's changes of records' lines and fields, per write that put them in the
            // cloud: told when another counter's delete takes them.
            run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS own_edits (entity TEXT NOT NULL, docId TEXT NOT NULL, "
                                   "writtenAt TEXT NOT NULL, changes TEXT NOT NULL, "
                                   "PRIMARY KEY (entity, docId, writtenAt)) WITHOUT ROWID"));
            // Per collection, where its last whole pull left off: later pulls ask only for
            // what changed since.
            run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS sync_pull_marks (entity TEXT PRIMARY KEY, "
                                   "readTime TEXT NOT NULL, documents INTEGER NOT NULL)"));
            // Without them (an SQLite lacking FTS5) reads fall back to plain queries.
            try {
                _completeDerived(db);
                _derivedReady = true;
            } catch (const std::exception &e) {
                _derivedReady = false;
                Log::error(QStringLiteral("Database: bill search index unavailable"), e);
            }
            // WAL lets a commit append instead of rewriting pages; NORMAL syncs at checkpoints
            // only, so a power cut can lose the last commits but never corrupts the file.
            try {
                run(db, QStringLiteral("PRAGMA journal_mode = WAL"));
                run(db, QStringLiteral("PRAGMA synchronous = NORMAL"));
                handCommitCheckpointsToWorker(db);
                // Savepoints keep the pages they change in a journal of their own: in memory,
                // not in a temporary file written for every bill a pull stores.
                run(db, QStringLiteral("PRAGMA temp_store = MEMORY"));
                // A search's sums visit its bills scattered over the whole table: up to 32 MB
                // of pages stay in memory rather than being read again at each keystroke.
                run(db, QStringLiteral("PRAGMA cache_size = -32768"));
            } catch (const std::exception &e) {
                Log::error(QStringLiteral("Database: write-ahead log unavailable"), e);
            }
            // After the hand-over of the window's commits is settled, which decides who merges.
            if (_derivedReady) {
                try {
                    mergeSearchInCommits(db, true);
                } catch (const std::exception &e) {
                    Log::error(QStringLiteral("Database: bill search merging not restored"), e);
                }
            }
            if (_derivedReady)
                SearchWarmUp::start(path);
            return db;
        } catch (...) {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw;
        }
    }
}

void DatabaseHelper::_beginTransaction(QSqlDatabase &db)
{
    int &depth = transactionDepth();
    // Beside the storage worker's writes a transaction that read first could find its snapshot
    // stale when it comes to write: it takes the write lock (waiting for the worker's commit)
    // before anything else.
    if (depth == 0 && (connectionState().immediate || StoreWorker::isOpen())) {
        runCached(db, QStringLiteral("BEGIN IMMEDIATE"), {}, [](QSqlQuery &) {});
    } else if (depth == 0) {
        if (!db.transaction())
            throw AppError(QStringLiteral("Cannot start a transaction: %1").arg(errorText(db.lastError())));
    } else {
        runCached(db, QStringLiteral("SAVEPOINT ") + savepointName(depth), {}, [](QSqlQuery &) {});
    }
    ++depth;
}

void DatabaseHelper::_commitTransaction(QSqlDatabase &db)
{
    int &depth = transactionDepth();
    if (depth <= 1) {
        if (!db.commit())
            throw AppError(QStringLiteral("Cannot commit: %1").arg(errorText(db.lastError())));
        // A worker's commit counts again once it is seen: what the GUI thread read and kept
        // before then is read again.
        if (t_bound)
            ++writes();
    } else {
        runCached(db, QStringLiteral("RELEASE ") + savepointName(depth - 1), {}, [](QSqlQuery &) {});
    }
    depth = qMax(0, depth - 1);
}

void DatabaseHelper::_rollbackTransaction(QSqlDatabase &db)
{
    ++writes();
    int &depth = transactionDepth();
    if (depth <= 1) {
        db.rollback();
    } else {
        // Undoes only the inner transaction's writes; the outer one goes on.
        try {
            runCached(db, QStringLiteral("ROLLBACK TO ") + savepointName(depth - 1), {}, [](QSqlQuery &) {});
            runCached(db, QStringLiteral("RELEASE ") + savepointName(depth - 1), {}, [](QSqlQuery &) {});
        } catch (...) {
        }
    }
    depth = qMax(0, depth - 1);
}

quint64 DatabaseHelper::writeCount() { return writes(); }

void DatabaseHelper::setSearchMergesInCommits(bool on)
{
    QSqlDatabase db = database();
    if (_derivedReady)
        mergeSearchInCommits(db, on);
}

bool DatabaseHelper::mergeSearchStep(int pages)
{
    QSqlDatabase db = database();
    if (!_derivedReady)
        return false;
    const qint64 before = totalChanges(db);
    // A positive count merges only levels holding several pieces, as the commits would.
    run(db, QStringLiteral("INSERT INTO invoices_search (invoices_search, rank) VALUES ('merge', %1)").arg(pages));
    // A step that merged anything counts two changes or more.
    return totalChanges(db) - before >= 2;
}

DatabaseHelper::CheckpointPages DatabaseHelper::checkpoint()
{
    QSqlDatabase db = database();
    CheckpointPages pages;
    {
        QSqlQuery q = run(db, QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
        if (q.next())
            pages = CheckpointPages{q.value(1).toInt(), q.value(2).toInt()};
    }
    if (pages.log > 0 && pages.moved >= pages.log)
        startLogAfresh(db);
    return pages;
}

void DatabaseHelper::startLogAfresh(QSqlDatabase &db)
{
    // The first commit into a log written back whole starts it again from its head and waits
    // for the disk to keep the new head (a quarter of a second on a busy disk): this
    // connection's commit of one page pays it, not the window's next save. Setting the file's
    // version to what it is changes nothing else, and counts as no write: what was read and
    // kept stays so.
    if (transactionDepth() > 0)
        return;
    run(db, QStringLiteral("BEGIN IMMEDIATE"));
    try {
        run(db, QStringLiteral("PRAGMA user_version = %1").arg(userVersion(db)));
        run(db, QStringLiteral("COMMIT"));
    } catch (...) {
        db.rollback();
        throw;
    }
}

bool DatabaseHelper::restartLog()
{
    QSqlDatabase db = database();
    // Never waiting on the lock: a window's statement that holds it a moment makes this try again
    // shortly, so the window never waits on the restart.
    int waited = 0;
    {
        QSqlQuery q = run(db, QStringLiteral("PRAGMA busy_timeout"));
        waited = q.next() ? q.value(0).toInt() : 0;
    }
    run(db, QStringLiteral("PRAGMA busy_timeout = 0"));
    const auto waitAgain = qScopeGuard([&db, waited] {
        try {
            run(db, QStringLiteral("PRAGMA busy_timeout = %1").arg(waited));
        } catch (const std::exception &) {
        }
    });
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (attempt > 0)
            QThread::msleep(10);
        try {
            bool done = false;
            {
                QSqlQuery q = run(db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
                done = q.next() && q.value(0).toInt() == 0;
            }
            if (done) {
                startLogAfresh(db);
                return true;
            }
        } catch (const std::exception &) {
            // Busy: tried again.
        }
    }
    return false;
}

namespace {

using WorkerPages = DatabaseHelper::CheckpointPages;

// The checkpoint running in the storage worker, at most one at a time, and what the last
// finished one found in the log.
struct WorkerCheckpoint {
    QFuture<void> running;
    std::shared_ptr<WorkerPages> pages;
};
WorkerCheckpoint &workerCheckpoint()
{
    static WorkerCheckpoint checkpoint;
    return checkpoint;
}

int &lastWorkerPages()
{
    static int pages = 0;
    return pages;
}

// The serial of the last worker checkpoint started.
int &workerSerial()
{
    static int serial = 0;
    return serial;
}

// A run that turned commit checkpoints off and has ended: commits checkpoint again once a
// worker checkpoint started after its end has written the whole log back.
struct Handback {
    bool waiting = false;
    QString connection;
    int firstSerial = 0; // the serial of the first checkpoint started after the end
    int rounds = 0;
    bool looking = false; // a look is queued
};
Handback &handback()
{
    static Handback h;
    return h;
}
// A log the GUI thread keeps writing may never be written back whole: after this many rounds
// commits take over as they did.
constexpr int kHandbackRounds = 4;

// What the last finished worker checkpoint found; nothing while none ran to its end (one
// stopped by the file's close, or failed, leaves the last figure as it was).
std::optional<WorkerPages> finishedWorkerPages()
{
    WorkerCheckpoint &c = workerCheckpoint();
    if (!c.running.isValid())
        return std::nullopt;
    try {
        c.running.waitForFinished();
    } catch (const std::exception &) {
        return std::nullopt;
    }
    return *c.pages;
}

void awaitWorkerCheckpoint()
{
    WorkerCheckpoint &c = workerCheckpoint();
    if (!c.running.isValid())
        return;
    if (const std::optional<WorkerPages> pages = finishedWorkerPages())
        lastWorkerPages() = pages->log;
    c = WorkerCheckpoint();
}

// The window's connection never writes the log back itself: a commit that leaves it past
// kCheckpointPages has the storage worker write it back (on a busy disk the checkpoint's waits
// for the disk held the window up to half a second). Where no event loop runs to hand it over,
// commits checkpoint as SQLite's own do.
struct CommitCheckpoints {
    QString connection; // the connection whose commits hand them over
    bool on = true;     // off while a run of transactions checkpoints between them itself
    bool asked = false; // a hand-over is queued
};
CommitCheckpoints &commitCheckpoints()
{
    static CommitCheckpoints c;
    return c;
}

// Pages of the search index one merge step in the worker writes at most: a step takes a few
// milliseconds, and the window's next write waits for it at most that long.
constexpr int kMergeStepPages = 32;
// Steps of one hand-over; what is left waits for the next commit.
constexpr int kMostMergeSteps = 64;

bool &searchMergeAsked()
{
    static bool asked = false;
    return asked;
}

// After a window's commit, the storage worker merges the levels of the search index that hold
// pieces enough, as the commit would have, a step at a time. The search finds what the commit
// wrote at once: merging only joins pieces.
void askSearchMerge()
{
    if (!searchMergesInWorker() || std::exchange(searchMergeAsked(), true))
        return;
    // Not within the commit: the worker is handed it once the statement has ended.
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        searchMergeAsked() = false;
        if (commitCheckpoints().connection != connectionName())
            return;
        try {
            StoreWorker::run([] {
                try {
                    for (int step = 0; step < kMostMergeSteps && DatabaseHelper::instance().mergeSearchStep(kMergeStepPages);
                         ++step)
                        StoreWorker::stopIfAsked();
                } catch (const StoreWorker::Stopped &) {
                    // The file closes: the next open's first commit asks again.
                } catch (const std::exception &e) {
                    Log::error(QStringLiteral("Database: merging the bill search index"), e);
                }
            });
        } catch (const std::exception &e) {
            Log::error(QStringLiteral("Database: merging the bill search index"), e);
        }
    });
}

int onWindowCommit(void *, sqlite3 *, const char *, int pages)
{
    askSearchMerge();
    CommitCheckpoints &c = commitCheckpoints();
    if (!c.on || pages < kCheckpointPages || std::exchange(c.asked, true))
        return SQLITE_OK;
    // Not within the commit: the worker is handed it once the statement has ended.
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        commitCheckpoints().asked = false;
        try {
            if (commitCheckpoints().connection == connectionName())
                DatabaseHelper::instance().startCheckpointInWorker();
        } catch (const std::exception &e) {
            Log::error(QStringLiteral("Database: writing the log back"), e);
        }
    });
    return SQLITE_OK;
}

void handCommitCheckpointsToWorker(QSqlDatabase &db)
{
    commitCheckpoints() = CommitCheckpoints{};
    searchMergesInWorker() = false;
    if (!QCoreApplication::instance())
        return;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return;
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.data());
    if (!connection)
        return;
    sqlite3_wal_hook(connection, onWindowCommit, nullptr);
    commitCheckpoints().connection = db.connectionName();
    searchMergesInWorker() = true;
}

// Whether a commit of the named connection writes the log back past kCheckpointPages, itself or
// through the worker.
void setCommitCheckpoints(QSqlDatabase &db, bool on)
{
    if (commitCheckpoints().connection == db.connectionName()) {
        commitCheckpoints().on = on;
        return;
    }
    run(db, QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(on ? kCheckpointPages : 0));
}

void commitsCheckpointAgain()
{
    handback().waiting = false;
    QSqlDatabase db = QSqlDatabase::database(handback().connection, false);
    if (db.isOpen())
        setCommitCheckpoints(db, true);
}

// How often the GUI thread looks whether the worker checkpoint it waits on has ended.
constexpr int kHandbackLookMs = 20;

void lookAtHandback();

void lookAtHandbackSoon()
{
    if (std::exchange(handback().looking, true))
        return;
    QTimer::singleShot(kHandbackLookMs, QCoreApplication::instance(), lookAtHandback);
}

// On the GUI thread while a hand-back waits: once the running checkpoint has ended, either
// commits checkpoint again or the next round starts.
void lookAtHandback()
{
    Handback &h = handback();
    h.looking = false;
    if (!h.waiting)
        return;
    if (connectionName() != h.connection) {
        h.waiting = false; // a new connection checkpoints in its commits already
        return;
    }
    try {
        const QFuture<void> &running = workerCheckpoint().running;
        if (running.isValid() && !running.isFinished()) {
            lookAtHandbackSoon();
            return;
        }
        const std::optional<WorkerPages> pages = finishedWorkerPages();
        awaitWorkerCheckpoint();
        const bool whole = pages && workerSerial() >= h.firstSerial && pages->moved >= pages->log;
        if (whole || ++h.rounds >= kHandbackRounds || !DatabaseHelper::instance().startCheckpointInWorker()) {
            commitsCheckpointAgain();
            return;
        }
        lookAtHandbackSoon();
    } catch (const std::exception &e) {
        h.waiting = false;
        Log::error(QStringLiteral("Database: checkpoints back in commits"), e);
    }
}

} // namespace

bool DatabaseHelper::startCheckpointInWorker()
{
    WorkerCheckpoint &c = workerCheckpoint();
    if (c.running.isValid() && !c.running.isFinished())
        return false;
    awaitWorkerCheckpoint(); // finished: takes its figure
    ++workerSerial();
    // In the storage worker, between its other work, on its connection: SQLite lets it write
    // the log back while the GUI thread's connection goes on reading and writing.
    auto pages = std::make_shared<WorkerPages>();
    c.pages = pages;
    c.running = StoreWorker::run([pages] { *pages = DatabaseHelper::instance().checkpoint(); });
    return true;
}

int DatabaseHelper::lastWorkerCheckpointPages()
{
    const QFuture<void> &running = workerCheckpoint().running;
    if (running.isValid() && running.isFinished())
        awaitWorkerCheckpoint();
    return lastWorkerPages();
}

void DatabaseHelper::setCheckpointsInCommits(bool on)
{
    handback().waiting = false;
    QSqlDatabase db = database();
    setCommitCheckpoints(db, on);
}

bool DatabaseHelper::checkpointsInCommits()
{
    QSqlDatabase db = database();
    if (commitCheckpoints().connection == db.connectionName())
        return commitCheckpoints().on;
    QSqlQuery q = run(db, QStringLiteral("PRAGMA wal_autocheckpoint"));
    return q.next() && q.value(0).toInt() > 0;
}

void DatabaseHelper::handCheckpointsBackToCommits()
{
    Handback &h = handback();
    h.connection = connectionName();
    h.firstSerial = workerSerial() + 1;
    h.rounds = 0;
    h.waiting = !h.connection.isEmpty() && QCoreApplication::instance();
    if (!h.waiting) {
        setCheckpointsInCommits(true);
        return;
    }
    // Else the running one's end starts the next.
    startCheckpointInWorker();
    lookAtHandbackSoon();
}

void DatabaseHelper::closeConnection()
{
    // The file is let go of whole: a checkpoint or a read ahead still running in a worker ends
    // first.
    SearchWarmUp::stop();
    StoreWorker::stop();
    awaitWorkerCheckpoint();
    searchMergesInWorker() = false; // the next connection settles it again
    ++writes();
    transactionDepth() = 0;
    cachedStatements().clear();
    QString &name = connectionName();
    if (name.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    name.clear();
}

void DatabaseHelper::closeConnectionTo(const QString &path)
{
    if (connectionName().isEmpty())
        return;
    const QString open = QSqlDatabase::database(connectionName(), false).databaseName();
    if (canonical(open) == canonical(path))
        closeConnection();
}

void DatabaseHelper::recordCloudDelete(const QString &entity, const QString &docId)
{
    execute(QStringLiteral("INSERT OR IGNORE INTO cloud_deletes (entity, docId) VALUES (?, ?)"), {entity, docId});
}

void DatabaseHelper::forgetCloudDelete(const QString &entity, const QString &docId)
{
    execute(QStringLiteral("DELETE FROM cloud_deletes WHERE entity = ? AND docId = ?"), {entity, docId});
}

QList<QPair<QString, QString>> DatabaseHelper::recordedCloudDeletes()
{
    QList<QPair<QString, QString>> out;
    for (const QVariantMap &row : rawQuery(QStringLiteral("SELECT entity, docId FROM cloud_deletes")))
        out.append({row.value(QStringLiteral("entity")).toString(), row.value(QStringLiteral("docId")).toString()});
    return out;
}

void DatabaseHelper::closeAndCheckpoint(const QString &path)
{
    closeConnectionTo(path);
    const QString log = path + QStringLiteral("-wal");
    if (!QFileInfo::exists(log))
        return;
    const QString name = QStringLiteral("tamrivo_checkpoint");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            // Closing the last connection writes the log back and deletes it; the checkpoint
            // asks for it explicitly in case another connection is open.
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (QFileInfo(log).size() > 0)
        throw AppError(QStringLiteral("Cannot write back the log of %1").arg(path));
    QFile::remove(log);
    QFile::remove(path + QStringLiteral("-shm"));
}

QString DatabaseHelper::defaultDatabasesPath()
{
    return QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("databases"));
}

void DatabaseHelper::reset()
{
    closeConnection();
    try {
        const QString legacy = QDir(defaultDatabasesPath()).filePath(QStringLiteral("tamrivo.db"));
        if (QFileInfo::exists(legacy)) {
            QFile f(legacy);
            if (!f.remove())
                throw AppError(f.errorString());
            Log::line(QStringLiteral("Database file deleted successfully during reset."));
        }
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error deleting database file"), e);
    }
}

// ---- Statement helpers ----

QSqlQuery DatabaseHelper::execute(const QString &sql, const QVariantList &args)
{
    ++writes();
    QSqlDatabase db = database();
    return run(db, sql, args);
}

QList<QVariantMap> DatabaseHelper::rawQuery(const QString &sql, const QVariantList &args)
{
    if (!sql.trimmed().startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive))
        ++writes();
    QSqlDatabase db = database();
    return runCached(db, sql, args, [](QSqlQuery &q) {
        QList<QVariantMap> rows;
        QStringList names;
        while (q.next()) {
            if (names.isEmpty()) {
                const QSqlRecord r = q.record();
                for (int i = 0; i < r.count(); ++i)
                    names.append(r.fieldName(i));
            }
            QVariantMap row;
            for (qsizetype i = 0; i < names.size(); ++i)
                row.insert(names.at(i), q.value(int(i)));
            rows.append(row);
        }
        return rows;
    });
}

void DatabaseHelper::forEachRow(const QString &sql, const QVariantList &args,
                                const std::function<void(const QSqlQuery &)> &row)
{
    QSqlDatabase db = database();
    runCached(db, sql, args, [&row](QSqlQuery &q) {
        while (q.next())
            row(q);
    });
}

DatabaseHelper::Written DatabaseHelper::write(const QString &sql, const QVariantList &args)
{
    ++writes();
    QSqlDatabase db = database();
    return runCached(db, sql, args, [](QSqlQuery &q) {
        return Written{q.numRowsAffected(), q.lastInsertId().toLongLong()};
    });
}

qint64 DatabaseHelper::insert(const QString &table, const QVariantMap &values, bool replace)
{
    ++writes();
    QStringList names;
    QStringList marks;
    QVariantList args;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        names.append(quoted(it.key()));
        marks.append(QStringLiteral("?"));
        args.append(it.value());
    }
    const QString verb = replace ? QStringLiteral("INSERT OR REPLACE INTO") : QStringLiteral("INSERT INTO");
    const QString sql = names.isEmpty()
        ? QStringLiteral("%1 %2 DEFAULT VALUES").arg(verb, quoted(table))
        : QStringLiteral("%1 %2 (%3) VALUES (%4)")
              .arg(verb, quoted(table), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    QSqlDatabase db = database();
    return runCached(db, sql, args, [](QSqlQuery &q) { return q.lastInsertId().toLongLong(); });
}

int DatabaseHelper::update(const QString &table, const QVariantMap &values, const QString &where,
                           const QVariantList &whereArgs)
{
    ++writes();
    if (values.isEmpty())
        return 0;
    QStringList sets;
    QVariantList args;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        sets.append(quoted(it.key()) + QStringLiteral(" = ?"));
        args.append(it.value());
    }
    args += whereArgs;
    QString sql = QStringLiteral("UPDATE %1 SET %2").arg(quoted(table), sets.join(QStringLiteral(", ")));
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    QSqlDatabase db = database();
    return runCached(db, sql, args, [](QSqlQuery &q) { return q.numRowsAffected(); });
}

int DatabaseHelper::remove(const QString &table, const QString &where, const QVariantList &whereArgs)
{
    ++writes();
    QString sql = QStringLiteral("DELETE FROM %1").arg(quoted(table));
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    QSqlDatabase db = database();
    return runCached(db, sql, whereArgs, [](QSqlQuery &q) { return q.numRowsAffected(); });
}

QList<QVariantMap> DatabaseHelper::query(const QString &table, const QString &where, const QVariantList &whereArgs,
                                         const QString &orderBy, int limit, int offset)
{
    QString sql = QStringLiteral("SELECT * FROM %1").arg(quoted(table));
    QVariantList args = whereArgs;
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    if (!orderBy.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + orderBy;
    if (limit >= 0 || offset >= 0) {
        sql += QStringLiteral(" LIMIT ?");
        args.append(limit >= 0 ? limit : -1);
        if (offset >= 0) {
            sql += QStringLiteral(" OFFSET ?");
            args.append(offset);
        }
    }
    return rawQuery(sql, args);
}

namespace {
void requireSyncedTable(const QString &table)
{
    static const QStringList synced = {QStringLiteral("invoices"), QStringLiteral("estimates"),
                                       QStringLiteral("transactions"), QStringLiteral("business_invoices")};
    if (!synced.contains(table))
        throw AppError(QStringLiteral("No remote ids in table ") + table);
}

DatabaseHelper::SyncLink syncLinkOf(const QSqlQuery &q)
{
    return {q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString()};
}

const QString kSyncLinkColumns = QStringLiteral("id, remoteId, COALESCE(syncState, 'synced')");
} // namespace

QList<DatabaseHelper::SyncLink> DatabaseHelper::syncLinks(const QString &table, std::optional<qint64> afterId,
                                                          int limit)
{
    requireSyncedTable(table);
    return readRows(QStringLiteral("SELECT %1 FROM %2 WHERE remoteId IS NOT NULL AND remoteId != '' AND id > ? "
                                   "ORDER BY id LIMIT ?")
                        .arg(kSyncLinkColumns, table),
                    {afterId ? *afterId : std::numeric_limits<qint64>::min(), limit}, syncLinkOf);
}

std::optional<DatabaseHelper::SyncLink> DatabaseHelper::syncLink(const QString &table, qint64 id)
{
    requireSyncedTable(table);
    const QList<SyncLink> links =
        readRows(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(kSyncLinkColumns, table), {id}, syncLinkOf);
    if (links.isEmpty())
        return std::nullopt;
    return links.first();
}

QSet<QString> DatabaseHelper::getRemoteIds(const QString &table)
{
    requireSyncedTable(table);
    QSet<QString> ids;
    forEachRow(QStringLiteral("SELECT remoteId FROM %1 WHERE remoteId IS NOT NULL").arg(table), {},
               [&ids](const QSqlQuery &q) { ids.insert(q.value(0).toString()); });
    return ids;
}

// ---- Row cells ----

void RowCells::fail(int column, const char *expected) const
{
    throw AppError(QStringLiteral("%1: '%2' must be %3")
                       .arg(QLatin1String(_record), _q.record().fieldName(column), QLatin1String(expected)));
}

QString RowCells::text(int column) const
{
    const QVariant v = _q.value(column);
    if (MapReader::isAbsent(v) || !MapReader::isText(v))
        fail(column, "text");
    return v.toString();
}

std::optional<QString> RowCells::optionalText(int column) const
{
    const QVariant v = _q.value(column);
    if (MapReader::isAbsent(v))
        return std::nullopt;
    if (!MapReader::isText(v))
        fail(column, "text or null");
    return v.toString();
}

QString RowCells::textOr(int column, const QString &fallback) const
{
    return optionalText(column).value_or(fallback);
}

std::optional<qint64> RowCells::optionalInt(int column) const
{
    const QVariant v = _q.value(column);
    if (MapReader::isAbsent(v))
        return std::nullopt;
    if (!MapReader::isInteger(v))
        fail(column, "an integer or null");
    return v.toLongLong();
}

std::optional<double> RowCells::optionalNumber(int column) const
{
    const QVariant v = _q.value(column);
    if (MapReader::isAbsent(v))
        return std::nullopt;
    if (!MapReader::isNumber(v))
        fail(column, "a number or null");
    return v.toDouble();
}

double RowCells::amount(int column) const { return optionalAmount(column).value_or(0.0); }

std::optional<double> RowCells::optionalAmount(int column) const
{
    const QVariant v = _q.value(column);
    if (MapReader::isAbsent(v))
        return std::nullopt;
    if (MapReader::isNumber(v))
        return v.toDouble();
    if (MapReader::isText(v))
        return Numbers::parse(v.toString());
    return std::nullopt;
}

QDateTime RowCells::date(int column) const
{
    const QVariant v = _q.value(column);
    if (MapReader::isAbsent(v) || !MapReader::isText(v))
        fail(column, "ISO-8601 date text");
    const auto parsed = Dates::parseIso(v.toString());
    if (!parsed)
        throw AppError(QStringLiteral("%1: '%2' is not a valid date: %3")
                           .arg(QLatin1String(_record), _q.record().fieldName(column), v.toString()));
    return *parsed;
}

QString DatabaseHelper::plainError(const QSqlError &error)
{
    // SQLite's result code; an extended code keeps the primary one in its low byte.
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xFF;
    if (ok) {
        switch (code) {
        case 8: // SQLITE_READONLY
            return QStringLiteral("Could not save: the account folder is read-only");
        case 13: // SQLITE_FULL
            return QStringLiteral("Could not save: the disk is full");
        case 5: // SQLITE_BUSY
        case 6: // SQLITE_LOCKED
            return QStringLiteral("The account is busy in another window; try again");
        case 10: // SQLITE_IOERR
            return QStringLiteral("Could not read or write the account file");
        case 11: // SQLITE_CORRUPT
        case 26: // SQLITE_NOTADB
            return QStringLiteral("The account file is damaged");
        case 14: // SQLITE_CANTOPEN
            return QStringLiteral("Could not open the account file");
        default:
            break;
        }
    }
    const QString t = error.text().trimmed();
    return t.isEmpty() ? QStringLiteral("unknown database error") : t;
}
