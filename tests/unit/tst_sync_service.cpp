/*
 * Drives the SyncService singleton through its public calls and checks what it leaves behind:
 * stored flags and delete lists, stages on the progress stream, log lines, outcomes and the calls
 * made to the push, delete and fetch steps. Service, preferences, account, clock and connectivity
 * are reached through process-wide accessors, so each test builds a TestEnv before it touches
 * them. Full-sync tests then put SignedInSteps on top and override single steps, the account or
 * the connection afterwards, since its constructor sets them. Tasks are awaited with waitForTask;
 * syncs started by a trigger give the test no task, so settle() waits for those.
 */
#include "waits.h"

#include "fake_steps.h"
#include "log_capture.h"
#include "platform/account_scope.h"
#include "platform/clock.h"
#include "platform/connectivity.h"
#include "platform/preferences.h"
#include "recording_sync.h"
#include "services/sync/operation_queue.h"
#include "services/sync/sync_service.h"
#include "test_env.h"
#include "wait_for_task.h"
#include "sync_test_names.h"
#include "test_main.h"

#include <QCoro/QCoroTimer>
#include <QtTest>

namespace tst_sync_service {
using namespace SyncTestNames;

using namespace std::chrono_literals;

namespace {
// Records every stage sent on the progress stream.
class StageRecorder {
public:
    StageRecorder()
    {
        // There is no context object in this connect, so Qt will not drop the connection when the
        // recorder dies. The lambda holds this and the service outlives each recorder, which is
        // why the destructor must disconnect.
        m_conn = QObject::connect(&SyncService::instance(), &SyncService::syncStream,
                                  [this](const QString &stage) { stages << stage; });
    }
    ~StageRecorder() { QObject::disconnect(m_conn); }
    QStringList stages;

private:
    QMetaObject::Connection m_conn;
};

// Even 0 ms goes through a timer, so the awaiting coroutine is suspended and resumes from the
// event loop rather than running straight through.
QCoro::Task<> sleepMs(int ms) { co_await QCoro::sleepFor(std::chrono::milliseconds(ms)); }

// Runs the event loop until the service has no sync running and nothing queued.
void settle()
{
    // On a time-out this macro records the failure and returns from settle() only; the calling
    // test carries on with its next line.
    QTRY_VERIFY_WITH_TIMEOUT(!SyncService::instance().isSyncing() && !SyncService::instance().isProcessingQueue(), Waits::kLimitMs);
    QCoreApplication::processEvents();
}

// A missing key reads as false here. Tests that must tell "stored false" from "never stored" use
// getBool or contains instead.
bool storedFlag(const QString &key) { return Preferences::instance().boolOr(key, false); }
} // namespace

// Qt Test runs the private slots as tests, and a slot named with the suffix _data supplies the
// rows for the slot without it. Rows are fetched by column name and type, so both must match
// between the pair. The class has Q_OBJECT inside a .cpp file, hence the moc include at the
// bottom.
class TstSyncService : public QObject {
    Q_OBJECT
private slots:
    void markDirtyStoresPerAccountFlag_data();
    void markDirtyStoresPerAccountFlag();
    void queuedDeletesKeepEachValueOnce();
    void recordingSyncTakesTheEntryPoints();

    void queueRunsOperationsInOrderOneAtATime();
    void queueTimesOutAndFailsOperationsWithoutStopping();
    void droppedOperationsReleaseTheirWaiters();

    void syncNowStagesSignedIn();
    void syncNowWithoutUserTouchesNothing();
    void syncNowTellsWhatHappened_data();
    void syncNowTellsWhatHappened();
    void failingPushCostsOnlyItsCollection_data();
    void failingPushCostsOnlyItsCollection();
    void writeDuringPushKeepsFlag_data();
    void writeDuringPushKeepsFlag();
    void writeDuringFetchIsNotSuppressed();

    void syncIfOnlineStartsSyncOnlyWhenOnline_data();
    void syncIfOnlineStartsSyncOnlyWhenOnline();
    void connectivityReturnTriggersSync();

};

namespace {
// Signed in as "u1", online, with stand-in steps that record each call and let the event loop
// turn once.
struct SignedInSteps : FakeSteps {
    // Build it after TestEnv and before any override: a test that wants no user, another
    // connection or its own push or fetch step sets that after this constructor has run, or it
    // would be overwritten here.
    SignedInSteps()
    {
        AccountScope::setUid(QStringLiteral("u1"));
        FakeConnectivity::install({QStringLiteral("wifi")});
        // These lambdas are not coroutines themselves; they only hand back the task of sleepMs, so
        // nothing in them has to live on while the task is suspended.
        onPush = onFetch = [](QString, QString) { return sleepMs(0); };
        onDeletes = [](QString) { return sleepMs(0); };
    }
};
} // namespace

// ---- Bookkeeping ------------------------------------------------------------------------------

void TstSyncService::markDirtyStoresPerAccountFlag_data()
{
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("entity");
    QTest::addColumn<QString>("key"); // empty: nothing stored

    // An empty uid gives the suffix "guest", so marking "invoices" writes dirty_invoices_v1_guest;
    // with uid "u1" the suffix is the uid itself.
    QTest::newRow("guest invoices") << QString() << "invoices" << "dirty_invoices_v1_guest";
    QTest::newRow("user business invoices") << "u1" << "business_invoices" << "dirty_business_invoices_v1_u1";
    QTest::newRow("user profile") << "u1" << "profile" << "dirty_profile_v1_u1";
    // Names must match a collection exactly: neither the singular "invoice" nor the capitalised
    // "Invoices" may set a flag.
    QTest::newRow("unknown name") << QString() << "invoice" << QString();
    QTest::newRow("other letter case") << QString() << "Invoices" << QString();
}

void TstSyncService::markDirtyStoresPerAccountFlag()
{
    QFETCH(QString, uid);
    QFETCH(QString, entity);
    QFETCH(QString, key);
    TestEnv env;
    AccountScope::setUid(uid);
    SyncService &sync = SyncService::instance();

    sync.markDirty(entity);
    // For an unknown name two things must hold: no real collection became dirty, and no key was
    // built from the raw name. The fixed guest suffix fits because both of these rows have an
    // empty uid.
    if (key.isEmpty()) {
        for (const QString &e : collectionNames())
            QVERIFY(!sync.localChanges().isDirty(e));
        QVERIFY(!Preferences::instance().contains(QStringLiteral("dirty_%1_v1_guest").arg(entity)));
        return;
    }
    QCOMPARE(Preferences::instance().getBool(key), std::optional<bool>(true));
    sync.markDirty(entity, false);
    // Clearing writes false and keeps the key; had the key been removed, the result would be an
    // empty optional and this comparison would fail.
    QCOMPARE(Preferences::instance().getBool(key), std::optional<bool>(false));

    // The other account's flag is its own.
    AccountScope::setUid(uid.isEmpty() ? QStringLiteral("u2") : QString());
    QVERIFY(!sync.localChanges().isDirty(entity));
}

void TstSyncService::queuedDeletesKeepEachValueOnce()
{
    TestEnv env;
    SyncService &sync = SyncService::instance();

    sync.queueDelete(kBills, QStringLiteral("a"));
    sync.queueDelete(kBills, QStringLiteral("b"));
    sync.queueDelete(kBills, QStringLiteral("a"));
    // Queuing a, b, a leaves a, b: the repeat is dropped and the first entry keeps its place.
    QCOMPARE(Preferences::instance().stringListOr(QStringLiteral("pending_delete_invoices_v1_guest")),
             QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    // Queuing a delete also marks the collection dirty, with no markDirty call needed from the
    // caller.
    QVERIFY(storedFlag(QStringLiteral("dirty_invoices_v1_guest")));

    // The profile takes no deletes: the request leaves neither a pending list nor a dirty flag.
    sync.queueDelete(kProfile, QStringLiteral("shop"));
    QVERIFY(!Preferences::instance().contains(QStringLiteral("pending_delete_profile_v1_guest")));
    QVERIFY(!Preferences::instance().contains(QStringLiteral("dirty_profile_v1_guest")));

    const QString url = QStringLiteral("https://storage.example/users/u1/items/x.jpg");
    sync.queueStorageDelete(url);
    sync.queueStorageDelete(url);
    // Storage deletes have a list of their own and mark no collection dirty. The loop below leaves
    // out kBills, whose flag was already set by the deletes above.
    QCOMPARE(Preferences::instance().stringListOr(QStringLiteral("pending_delete_storage_v1_guest")), QStringList{url});
    for (const QString &e : {kCustomers, kItems, kEstimates})
        QVERIFY(!sync.localChanges().isDirty(e));

    // A signed-in user's lists are separate from the guest's.
    AccountScope::setUid(QStringLiteral("u1"));
    // The guest's lists still hold a, b and the URL at this point; the lookup uses the current
    // account, so u1 sees empty lists.
    QVERIFY(sync.localChanges().pendingDeletes(kBills).isEmpty());
    QVERIFY(sync.localChanges().pendingStorageDeletes().isEmpty());
}

void TstSyncService::recordingSyncTakesTheEntryPoints()
{
    TestEnv env;
    FakeConnectivity::install({QStringLiteral("wifi")});
    SyncService &sync = SyncService::instance();
    StageRecorder stages;
    {
        // While this object lives, calls on the service are recorded instead of carried out. The
        // inner block ends its life before the last checks, which need the real behaviour back.
        RecordingSync recording;
        sync.markDirty(kBills);
        sync.queueDelete(kEstimates, QStringLiteral("r1"));
        sync.queueStorageDelete(QStringLiteral("https://x/y.jpg"));
        sync.markDirty(kItems, false);
        sync.syncIfOnline();
        // Setting a flag is recorded without a suffix and clearing it with ":false", so the two
        // markDirty calls can be told apart. The list also fixes the order of the calls.
        QCOMPARE(recording.take(), QStringList({QStringLiteral("markDirty:invoices"),
                                                QStringLiteral("queueDelete:estimates:r1"),
                                                QStringLiteral("queueStorageDelete:https://x/y.jpg"),
                                                QStringLiteral("markDirty:items:false"),
                                                QStringLiteral("syncIfOnline")}));
        QVERIFY(!sync.localChanges().isDirty(kBills));
        QVERIFY(sync.localChanges().pendingDeletes(kEstimates).isEmpty());
        QVERIFY(!sync.isSyncing());
    }
    // Gone with the double: the real bookkeeping again.
    sync.markDirty(kBills);
    QVERIFY(sync.localChanges().isDirty(kBills));
    // The connection was wifi throughout, so a syncIfOnline that got past the double would have
    // sent stages here.
    QVERIFY(stages.stages.isEmpty());
}

// ---- Queue --------------------------------------------------------------------------------------

// Queued operations are plain lambdas that call a coroutine living in the test's frame, so
// an operation that outlives its queue entry (after a time-out) still finds its captures.
template<typename F>
std::function<QCoro::Task<>()> call(F &f)
{
    // The function holds just a reference, so f must outlive the operation, not merely the queue
    // entry. A lambda coroutine reads its captures from the closure object, not from its own
    // frame. Taking F& also makes a temporary lambda fail to compile.
    return [&f] { return f(); };
}

void TstSyncService::queueRunsOperationsInOrderOneAtATime()
{
    TestEnv env;
    SyncService &sync = SyncService::instance();
    QStringList trace;
    int running = 0;
    int maxRunning = 0;
    auto op = [&](QString name, int ms) {
        // name and ms are copied because they are parameters of the outer lambda and gone once it
        // returns; the counters and the trace belong to the test and are shared by reference.
        return [&, name, ms]() -> QCoro::Task<> {
            ++running;
            // Two overlapping operations would push this to 2, and the peak stays visible after
            // running has dropped back to 0.
            maxRunning = std::max(maxRunning, running);
            trace << name + QLatin1Char('+');
            co_await sleepMs(ms);
            trace << name + QLatin1Char('-');
            --running;
        };
    };
    // The longest operation goes first on purpose: if they overlapped, b with 0 ms would end
    // before a with 40 ms and the trace would show b- ahead of a-.
    auto a = op(QStringLiteral("a"), 40);
    auto b = op(QStringLiteral("b"), 0);
    auto c = op(QStringLiteral("c"), 10);
    QCoro::Task<> ta = sync.queue().enqueue(call(a));
    QCoro::Task<> tb = sync.queue().enqueue(call(b));
    QCoro::Task<> tc = sync.queue().enqueue(call(c));
    // The queue reports itself busy as soon as enqueue returns, before the event loop has turned.
    QVERIFY(sync.isProcessingQueue());
    // Waiting for the last task is enough: with operations run in order, a and b must be finished
    // by then.
    waitForTask(tc);
    QVERIFY(ta.isReady() && tb.isReady());
    QCOMPARE(trace, QStringList({QStringLiteral("a+"), QStringLiteral("a-"), QStringLiteral("b+"),
                                 QStringLiteral("b-"), QStringLiteral("c+"), QStringLiteral("c-")}));
    QCOMPARE(maxRunning, 1);
    // The last task can be ready slightly before the queue marks itself idle, so idleness is
    // waited for and then checked.
    settle();
    QVERIFY(!sync.isProcessingQueue());
}

void TstSyncService::queueTimesOutAndFailsOperationsWithoutStopping()
{
    TestEnv env;
    LogCapture log;
    SyncService &sync = SyncService::instance();
    sync.queue().setLimit(50ms);
    QStringList trace;
    auto slow = [&]() -> QCoro::Task<> {
        trace << QStringLiteral("slow+");
        co_await sleepMs(300);
        trace << QStringLiteral("slow-");
    };
    auto failing = [&]() -> QCoro::Task<> {
        trace << QStringLiteral("failing");
        // Suspending first makes the exception surface later, through the awaited task, rather
        // than during the call that starts the operation.
        co_await sleepMs(0);
        throw AppError(QStringLiteral("boom"));
    };
    auto quick = [&]() -> QCoro::Task<> {
        trace << QStringLiteral("quick");
        co_return;
    };

    // The queue is idle, so this operation starts inside enqueue and reads the 50 ms limit. If the
    // start were put off, it would read 5000 ms and its 300 ms sleep would succeed.
    QCoro::Task<> tSlow = sync.queue().enqueue(call(slow));
    sync.queue().setLimit(5000ms); // read as each operation starts: only the slow one has 50 ms
    QCoro::Task<> tFailing = sync.queue().enqueue(call(failing));
    QCoro::Task<> tQuick = sync.queue().enqueue(call(quick));

    QVERIFY_THROWS_EXCEPTION(Async::TimeoutError, waitForTask(tSlow));
    QVERIFY_THROWS_EXCEPTION(AppError, waitForTask(tFailing));
    waitForTask(tQuick);
    // The next operation started when the limit struck, while the slow one still ran.
    QCOMPARE(trace, QStringList({QStringLiteral("slow+"), QStringLiteral("failing"), QStringLiteral("quick")}));
    QVERIFY(log.has(QStringLiteral("Sync: Operation in queue failed: Timed out")));
    QVERIFY(log.has(QStringLiteral("Sync: Operation in queue failed: boom")));
    // The limit ends the wait, not the operation. The slow coroutine still writes to trace, so the
    // test must stay in this frame until it has finished at about 300 ms.
    QTRY_VERIFY(trace.contains(QStringLiteral("slow-")));
}

void TstSyncService::droppedOperationsReleaseTheirWaiters()
{
    TestEnv env;
    SyncService &sync = SyncService::instance();
    QStringList trace;
    auto first = [&]() -> QCoro::Task<> {
        co_await sleepMs(50);
        trace << QStringLiteral("first");
    };
    auto second = [&]() -> QCoro::Task<> {
        trace << QStringLiteral("second");
        co_return;
    };
    QCoro::Task<> t1 = sync.queue().enqueue(call(first));
    QCoro::Task<> t2 = sync.queue().enqueue(call(second));
    // This also empties the queue: the second operation never starts, and its waiter gets an
    // AppError instead of waiting for good.
    sync.stopRemoteListeners();
    QVERIFY_THROWS_EXCEPTION(AppError, waitForTask(t2));
    waitForTask(t1); // the running one runs on
    settle();
    QCOMPARE(trace, QStringList{QStringLiteral("first")});
}

// ---- Full sync -----------------------------------------------------------------------------------

void TstSyncService::syncNowStagesSignedIn()
{
    TestEnv env;
    SignedInSteps steps;
    SyncService &sync = SyncService::instance();
    // kEntries is marked before kItems, yet items are pushed before transactions below: push order
    // follows the service's own sequence, not the order of marking.
    sync.markDirty(kEntries);
    sync.markDirty(kItems);
    StageRecorder rec;

    QCOMPARE(waitForTask(sync.syncNow()), SyncOutcome::Completed);

    QStringList expected{QStringLiteral("syncing"), QStringLiteral("pushing"), QStringLiteral("pushing_items"),
                         QStringLiteral("pushing_transactions"), QStringLiteral("processing_deletes"),
                         QStringLiteral("fetching")};
    QStringList expectedCalls{QStringLiteral("push:items@u1"), QStringLiteral("push:transactions@u1"),
                              QStringLiteral("deletes:@u1")};
    // Pushes are limited to the two dirty collections, while the fetch covers each collection,
    // changed or not, in the order of collectionNames().
    for (const QString &e : collectionNames()) {
        expected << QStringLiteral("fetching_") + e;
        expectedCalls << QStringLiteral("fetch:") + e + QStringLiteral("@u1");
    }
    expected << QStringLiteral("completed");
    QCOMPARE(rec.stages, expected);
    QCOMPARE(steps.calls, expectedCalls);
    QVERIFY(!sync.isSyncing());
    QVERIFY(!sync.isApplyingRemote());
}

void TstSyncService::syncNowWithoutUserTouchesNothing()
{
    TestEnv env;
    SignedInSteps steps;
    // Must follow the construction of steps, which signs in "u1".
    AccountScope::setUid(QString());
    SyncService &sync = SyncService::instance();
    sync.markDirty(kBills);
    sync.queueDelete(kItems, QStringLiteral("i1"));
    StageRecorder rec;

    QCOMPARE(waitForTask(sync.syncNow()), SyncOutcome::Completed);
    QCOMPARE(rec.stages, QStringList({QStringLiteral("syncing"), QStringLiteral("pushing"), QStringLiteral("fetching"),
                                      QStringLiteral("completed")}));
    // Without a user the sync still sends its broad stages and reports Completed, but no push,
    // delete or fetch step is called, and the flag and pending delete stay for later.
    QVERIFY(steps.calls.isEmpty());
    QVERIFY(sync.localChanges().isDirty(kBills));
    QCOMPARE(sync.localChanges().pendingDeletes(kItems), QStringList{QStringLiteral("i1")});
}

void TstSyncService::syncNowTellsWhatHappened_data()
{
    QTest::addColumn<QStringList>("connectivity");
    QTest::addColumn<QString>("failAt"); // "push:<entity>", "fetch:<entity>", "hang" or empty
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("done") << QStringList{QStringLiteral("wifi")} << QString() << int(SyncOutcome::Completed)
                          << QString();
    QTest::newRow("offline") << QStringList{QStringLiteral("none")} << QString() << int(SyncOutcome::Offline)
                             << QStringLiteral("Sync: No internet, changes saved locally.");
    QTest::newRow("any none counts as offline")
        << QStringList{QStringLiteral("wifi"), QStringLiteral("none")} << QString() << int(SyncOutcome::Offline)
        << QStringLiteral("Sync: No internet, changes saved locally.");
    // The thrown text is built from the step name: "push:invoices" gives "push failed", and the
    // service puts "Could not push invoices: " before it.
    QTest::newRow("push fails") << QStringList{QStringLiteral("ethernet")} << QStringLiteral("push:invoices")
                                << int(SyncOutcome::Failed)
                                << QStringLiteral("Sync: Full sync failed: Could not push invoices: push failed");
    // A failed collection is logged and named; the collections after it are still fetched.
    QTest::newRow("fetch fails") << QStringList{QStringLiteral("ethernet")} << QStringLiteral("fetch:items")
                                 << int(SyncOutcome::Failed) << QStringLiteral("Sync: Full sync failed: Could not fetch items");
    // The hanging fetch sleeps 300 ms against the 100 ms limit the test sets for this row.
    QTest::newRow("time limit") << QStringList{QStringLiteral("wifi")} << QStringLiteral("hang")
                                << int(SyncOutcome::Failed) << QStringLiteral("Sync: Full sync failed: Timed out");
}

void TstSyncService::syncNowTellsWhatHappened()
{
    QFETCH(QStringList, connectivity);
    QFETCH(QString, failAt);
    QFETCH(int, outcome);
    QFETCH(QString, logLine);
    TestEnv env;
    LogCapture log;
    SignedInSteps steps;
    // Captures nothing and takes its strings by value, so they live in the coroutine frame and
    // survive each suspension. The lambdas assigned below are plain functions that only pass
    // copies in.
    const auto step = [](QString here, QString failAt) -> QCoro::Task<> {
        if (failAt == QLatin1String("hang") && here == QLatin1String("fetch:customers"))
            co_await sleepMs(300);
        co_await sleepMs(0);
        if (here == failAt)
            throw AppError(here.section(QLatin1Char(':'), 0, 0) + QStringLiteral(" failed"));
    };
    steps.onPush = [step, failAt](QString entity, QString) { return step(QStringLiteral("push:") + entity, failAt); };
    steps.onFetch = [step, failAt](QString entity, QString) { return step(QStringLiteral("fetch:") + entity, failAt); };
    // Replaces the wifi connection installed by SignedInSteps, so it has to come after it.
    FakeConnectivity::install(connectivity);
    SyncService &sync = SyncService::instance();
    // Short only where the limit is what the row checks; elsewhere a loaded machine must not
    // turn a success into a time-out.
    sync.queue().setLimit(failAt == QLatin1String("hang") ? 100ms : 5000ms);
    // Pushes happen for dirty collections only; without this flag the "push:invoices" row would
    // never reach its failing step.
    sync.markDirty(kBills);
    const QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(10, 0));
    Clock::setFixed(start);

    QCOMPARE(int(waitForTask(sync.syncNow())), outcome);
    // The start time is stamped in each row, including those that end offline or fail.
    QCOMPARE(sync.lastSyncStartedAt(), start);
    QVERIFY(!sync.isSyncing());
    if (!logLine.isEmpty())
        QVERIFY2(log.has(logLine), qPrintable(log.lines().join(QLatin1Char('\n'))));
    if (outcome == int(SyncOutcome::Offline))
        QVERIFY(steps.calls.isEmpty());
    if (failAt.startsWith(QLatin1String("fetch:"))) {
        QVERIFY(log.has(QStringLiteral("Sync: Fetching items failed: fetch failed")));
        QVERIFY(steps.calls.contains(QStringLiteral("fetch:transactions@u1")));
        QCOMPARE(sync.failedCollections(), QStringList{kItems});
    }

    // While one runs, a second is refused and the first is unaffected.
    FakeConnectivity::install({QStringLiteral("wifi")});
    // The earlier limit may be 100 ms; at 5 s the 300 ms fetch of the "hang" row fits, so this
    // part is about the refusal alone.
    sync.queue().setLimit(5s);
    QCoro::Task<SyncOutcome> first = sync.syncNow();
    QCOMPARE(waitForTask(sync.syncNow()), SyncOutcome::AlreadyRunning);
    QVERIFY(log.has(QStringLiteral("Sync: Already in progress, skipping")));
    // The first sync may still end in Failed, as in the row whose push fails again, so only the
    // refusal is ruled out.
    QVERIFY(waitForTask(first) != SyncOutcome::AlreadyRunning);
    settle();
    if (failAt == QLatin1String("hang"))
        QTest::qWait(400); // let the overrun fetch of the first sync end inside this test
}

void TstSyncService::failingPushCostsOnlyItsCollection_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("othersGo");
    // The cloud refused the invoices (a bad request, too large): the others still go, the pull comes.
    QTest::newRow("refused") << QStringLiteral("HTTP 400: Request payload size exceeds the limit: 10485760 bytes.") << true;
    // No answer at all: the others would wait in vain, so the pass ends there.
    QTest::newRow("no answer") << QStringLiteral("Network error: the cloud refused the connection") << false;
}

void TstSyncService::failingPushCostsOnlyItsCollection()
{
    QFETCH(QString, error);
    QFETCH(bool, othersGo);
    TestEnv env;
    SignedInSteps steps;
    // The outer lambda has a capture but is no coroutine; the inner one is a coroutine with no
    // captures. Passing the values as arguments copies them into its frame, so they stay valid
    // after the sleep.
    steps.onPush = [error](QString entity, QString) -> QCoro::Task<> {
        return [](bool fail, QString error) -> QCoro::Task<> {
            co_await sleepMs(0);
            if (fail)
                throw AppError(error);
        }(entity == QLatin1String("invoices"), error);
    };
    SyncService &sync = SyncService::instance();
    // The failing collection sits between the other two in push order: customers shows what came
    // before is done, estimates shows whether the pass goes on.
    for (const QString &e : {kCustomers, kBills, kEstimates})
        sync.markDirty(e);
    StageRecorder rec;

    QCOMPARE(waitForTask(sync.syncNow()), SyncOutcome::Failed);
    QStringList pushed{QStringLiteral("push:customers@u1"), QStringLiteral("push:invoices@u1")};
    if (othersGo)
        pushed << QStringLiteral("push:estimates@u1") << QStringLiteral("deletes:@u1");
    // In the "refused" row the fetches follow these four calls, so only the front of the list is
    // compared.
    QCOMPARE(steps.calls.mid(0, pushed.size()), pushed);
    QCOMPARE(rec.stages.contains(QStringLiteral("fetching")), othersGo);
    QCOMPARE(steps.calls.contains(QStringLiteral("fetch:invoices@u1")), othersGo);
    // A failed push must not clear the flag, or the unsent change would no longer count as
    // pending.
    QVERIFY(sync.localChanges().isDirty(kBills));
}

void TstSyncService::writeDuringPushKeepsFlag_data()
{
    QTest::addColumn<bool>("writeDuringPush");
    QTest::addColumn<bool>("dirtyAfter");
    QTest::newRow("no write: cleared") << false << false;
    QTest::newRow("write while pushing: kept") << true << true;
}

void TstSyncService::writeDuringPushKeepsFlag()
{
    QFETCH(bool, writeDuringPush);
    QFETCH(bool, dirtyAfter);
    TestEnv env;
    SignedInSteps steps;
    bool writeNext = writeDuringPush; // only during the first push
    // writeNext is read in the plain outer call, before any suspension. The exchange yields its
    // value once and leaves false, so the push of the second sync runs without a write.
    steps.onPush = [&writeNext](QString entity, QString) -> QCoro::Task<> {
        return [](bool write, QString entity) -> QCoro::Task<> {
            co_await sleepMs(0);
            if (write) // a user's save lands while the push is reading rows
                SyncService::instance().markDirty(entity);
            co_await sleepMs(5);
            // In the "write while pushing" row this clear comes after the new mark, yet the flag
            // must survive: rows saved during the push may not have been read by it.
            SyncService::instance().markDirty(entity, false); // end of the push routine
        }(std::exchange(writeNext, false), entity);
    };
    SyncService &sync = SyncService::instance();
    sync.markDirty(kBills);

    QCOMPARE(waitForTask(sync.syncNow()), SyncOutcome::Completed);
    QCOMPARE(sync.localChanges().isDirty(kBills), dirtyAfter);

    // The next push, with no write during it, clears the flag.
    QCOMPARE(waitForTask(sync.syncNow()), SyncOutcome::Completed);
    QVERIFY(!sync.localChanges().isDirty(kBills));
}

void TstSyncService::writeDuringFetchIsNotSuppressed()
{
    TestEnv env;
    SignedInSteps steps;
    bool applying = false;
    steps.onFetch = [&applying](QString entity, QString) -> QCoro::Task<> {
        // This body has no co_await, so it runs at once when the fetch of estimates is called, in
        // the middle of the pull.
        if (entity == QLatin1String("estimates")) {
            applying = SyncService::instance().isApplyingRemote();
            SyncService::instance().markDirty(kBills); // the user saves a bill meanwhile
        }
        return sleepMs(0);
    };
    SyncService &sync = SyncService::instance();
    QCOMPARE(waitForTask(sync.syncNow()), SyncOutcome::Completed);
    QVERIFY(applying);
    // Pushing precedes fetching within a sync, so a bill saved during the pull is not sent by this
    // one. Its flag must stay set for the next, even though isApplyingRemote() was true when it
    // was marked.
    QVERIFY(sync.localChanges().isDirty(kBills));
    QVERIFY(!sync.isApplyingRemote());
}

// ---- Triggers ------------------------------------------------------------------------------------

void TstSyncService::syncIfOnlineStartsSyncOnlyWhenOnline_data()
{
    QTest::addColumn<QStringList>("connectivity");
    // "started" means a start time was stamped, "ran" that the sync reached "completed"; an
    // offline sync gives the first without the second.
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("ran");

    QTest::newRow("wifi") << QStringList{QStringLiteral("wifi")} << true << true;
    QTest::newRow("none") << QStringList{QStringLiteral("none")} << false << false;
    // Online for the trigger, offline for the sync itself.
    QTest::newRow("mobile and none") << QStringList{QStringLiteral("mobile"), QStringLiteral("none")} << true
                                     << false;
}

void TstSyncService::syncIfOnlineStartsSyncOnlyWhenOnline()
{
    QFETCH(QStringList, connectivity);
    QFETCH(bool, started);
    QFETCH(bool, ran);
    TestEnv env;
    SignedInSteps steps;
    FakeConnectivity::install(connectivity);
    SyncService &sync = SyncService::instance();
    StageRecorder rec;

    for (int call = 0; call < 2; ++call) { // the holders' entry point and the splash gate's
        // The minute equals the loop index, 9:00 then 9:01, so the stamped time tells which of the
        // two calls started the sync. It also shows that a sync one minute earlier does not hold
        // back the second call.
        Clock::setFixed(QDateTime(QDate(2026, 1, 1), QTime(9, call)));
        call == 0 ? sync.syncIfOnline() : sync.dailySyncIfNeeded();
        settle();
        QCOMPARE(sync.lastSyncStartedAt().isValid(), started);
        if (started)
            QCOMPARE(sync.lastSyncStartedAt().time().minute(), call);
        QCOMPARE(rec.stages.contains(QStringLiteral("completed")), ran);
        // Otherwise "completed" from the first pass would satisfy the check in the second.
        rec.stages.clear();
    }
}

void TstSyncService::connectivityReturnTriggersSync()
{
    TestEnv env;
    LogCapture log;
    SignedInSteps steps;
    FakeConnectivity &net = FakeConnectivity::install({QStringLiteral("none")});
    SyncService &sync = SyncService::instance();
    sync.initialize();
    StageRecorder rec;
    const QDateTime t0(QDate(2026, 2, 1), QTime(8, 0));
    Clock::setFixed(t0);

    // Counts syncs that got past the connectivity check: an attempt made offline sends no
    // "syncing" stage and leaves the count alone.
    auto syncsStarted = [&] { return int(rec.stages.count(QStringLiteral("syncing"))); };

    // Never synced: the first change to online starts one.
    net.setResults({QStringLiteral("wifi")});
    settle();
    QCOMPARE(syncsStarted(), 1);
    QVERIFY(log.has(QStringLiteral("Internet restored, triggering automatic sync...")));

    // Going offline starts nothing.
    Clock::advanceMs(60'000);
    net.setResults({QStringLiteral("none")});
    settle();
    QCOMPARE(syncsStarted(), 1);

    // A sync attempted offline still counts as started: exactly 10 s later is too soon.
    QCOMPARE(waitForTask(sync.syncNow()), SyncOutcome::Offline);
    // The offline attempt stamped its start just before, so the gap is exactly 10,000 ms, which is
    // not yet enough.
    Clock::advanceMs(10'000);
    net.setResults({QStringLiteral("wifi")});
    settle();
    QCOMPARE(syncsStarted(), 1);

    // Wi-Fi to Ethernet is a change to online; more than 10 s have passed now.
    Clock::advanceMs(1);
    net.setResults({QStringLiteral("ethernet")});
    settle();
    QCOMPARE(syncsStarted(), 2);

    // A second initialize replaces the subscription rather than adding one.
    sync.initialize();
    // A full minute keeps the 10 s gap out of play, so this change is free to start a sync.
    Clock::advanceMs(60'000);
    net.setResults({QStringLiteral("wifi")});
    settle();
    QCOMPARE(syncsStarted(), 3);
}

TAMRIVO_TEST_GUILESS_MAIN(TstSyncService)
} // namespace tst_sync_service
#include "tst_sync_service.moc"
