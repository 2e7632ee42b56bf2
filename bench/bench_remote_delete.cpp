/*
 * Measures what a device with a long bill history pays for one remote deletion and for a full
 * pull. Both benchmarks prepare the shared pair of devices with the timer paused, note the running
 * totals of cloudClock(), do the work under a StallMeter and report the differences as counters.
 * The deletion is written straight to the cloud, after which B's listener is started by hand and
 * the event loop turns until the bill has left the local database. Because the totals only make
 * sense as differences, they are read after the preparation and before the measured step.
 */
#include "await_task.h"
#include "cloud/firestore_client.h"
#include "platform/uuid.h"
#include "history_shop.h"
#include "services/sync/remote_listener.h"
#include "services/sync/sync_service.h"
#include "stall_meter.h"
#include "two_devices.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <memory>

// Device B holds the shop's years of bills and runs with its listeners while A, the other
// counter, deletes one bill. Each repetition times, from the look of B's bills listener to the
// bill leaving B's database (its list reloads on "completed_invoices"), what B's listener and
// the fetch it queues cost: the time, the documents the cloud sent and the longest the event
// loop went without turning.
namespace {
using namespace std::chrono_literals;

const QString kBills = QStringLiteral("invoices");

// B's listeners run too, looking only when the bench asks.
TwoDevices &shop()
{
    return historyShop([](TwoDevices &devices) {
        // The long interval goes in before the listeners start, so that a look by their own timer
        // doesn't fall into a measured step.
        RemoteListener::setPollInterval(1h);
        awaitTask(SyncService::instance().startRemoteListeners(devices.uid()));
        QEventLoop settle;
        // The event loop has to turn for the listeners to work, so this waits in a loop rather
        // than sleeping. The two seconds let what their start set off run before anything is
        // timed.
        QTimer::singleShot(2000, &settle, &QEventLoop::quit);
        settle.exec();
    });
}

// The listeners are looked up among the QObject descendants of SyncService, so they must have been
// started first. Gives null when none serves bills.
RemoteListener *billsListener()
{
    for (RemoteListener *listener : SyncService::instance().findChildren<RemoteListener *>())
        if (listener->entity() == kBills)
            return listener;
    return nullptr;
}

// Asks by remoteId, the id that also names the bill's document in the cloud, and accepts a row in
// whatever sync state: the bill counts as gone only when no row is left.
bool billHere(const QString &remoteId)
{
    return !DatabaseHelper::instance()
                .rawQuery(QStringLiteral("SELECT id FROM invoices WHERE remoteId = ?"), {remoteId})
                .isEmpty();
}

// A deletes the bill as its sync does: in one commit with the record of the deletion.
void deleteOnA(TwoDevices &devices, const QString &remoteId)
{
    const QString path = QStringLiteral("users/") + devices.uid() + QLatin1Char('/') + kBills + QLatin1Char('/') + remoteId;
    // The document is read first because its creation time goes into the record and its update
    // time goes with the delete.
    const std::optional<FirestoreDocument> doc = awaitTask(FirestoreClient::fetchDocument(path));
    FirestoreWrite record;
    // Collection and id together form the record's name: bill abc of user u1 gets
    // users/u1/deletions/invoices_abc.
    record.docPath = QStringLiteral("users/") + devices.uid() + QStringLiteral("/deletions/") + kBills
        + QLatin1Char('_') + remoteId;
    record.fields = {{QStringLiteral("collection"), kBills},
                     {QStringLiteral("documentId"), remoteId},
                     {QStringLiteral("deletedBy"), TwoDevices::deviceId(TwoDevices::A)},
                     {QStringLiteral("mark"), Uuid::v4()},
                     {QStringLiteral("documentCreatedAt"), doc->createTime}};
    // These two times are filled in by the server at the commit, so the record doesn't depend on
    // the device's clock.
    record.transforms.serverTimestamps = {QStringLiteral("deletedAt"), QStringLiteral("updatedAt")};
    if (!awaitTask(FirestoreClient::deleteRecorded(path, doc->updateTimeText, record)))
        qFatal("the delete did not go in");
}

void BM_DeleteOnAnotherDeviceLeavesThisOne(benchmark::State &state)
{
    // Static, so the offset goes on growing over the repetitions. With ids 1, 2, 3 and so on, and
    // each picked bill gone afterwards, offsets 0, 1 and 2 pick ids 1, 3 and 5.
    static int next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TwoDevices &devices = shop();
        RemoteListener *listener = billsListener();
        SyncService &sync = SyncService::instance();
        const QString remoteId = DatabaseHelper::instance()
                                     .rawQuery(QStringLiteral("SELECT remoteId FROM invoices ORDER BY id LIMIT 1 OFFSET ?"),
                                               {next++})
                                     .first()
                                     .value(QStringLiteral("remoteId"))
                                     .toString();
        deleteOnA(devices, remoteId);

        // Read after A's deletion, whose own requests therefore don't count towards B's cost.
        const int requests = cloudClock().requests;
        const int documents = cloudClock().documents;
        const qint64 answering = cloudClock().answeringNs;
        bool completed = false;
        // Connected before the listener starts, so the signal can't be missed. The lambda writes
        // to a local of this iteration, which is why the connection is cut again below.
        const QMetaObject::Connection stages = QObject::connect(&sync, &SyncService::syncStream, [&completed](const QString &s) {
            if (s == QLatin1String("completed_invoices"))
                completed = true;
        });
        double stall = 0;
        double gap = 0;
        qint64 elapsed = 0;
        qint64 answeringUntilGone = 0;
        QElapsedTimer clock;
        state.ResumeTiming();
        clock.start();
        {
            StallMeter meter;
            listener->start();
            QEventLoop loop;
            QTimer check;
            QObject::connect(&check, &QTimer::timeout, [&] {
                // All three must hold: the bills stage has been announced, the row is gone and the
                // queue is idle. The flag is tested first, so the database isn't queried before
                // the announcement. With a check every 2 ms, the measured time can run over by
                // about that much.
                if (completed && !billHere(remoteId) && !sync.isProcessingQueue())
                    loop.quit();
            });
            check.start(2);
            // Gives up after two minutes, so a deletion that never arrives ends in the error below
            // instead of a hang.
            QTimer::singleShot(120000, &loop, &QEventLoop::quit);
            loop.exec();
            elapsed = clock.nsecsElapsed();
            answeringUntilGone = cloudClock().answeringNs - answering;
            // The benchmark's timer stops here, but the stall meter stays on until the end of this
            // scope.
            state.PauseTiming();
            // What the fetch lets go of after it ended counts too.
            QEventLoop after;
            QTimer::singleShot(250, &after, &QEventLoop::quit);
            after.exec();
            stall = meter.longestMs();
            gap = meter.longestGapMs();
        }
        QObject::disconnect(stages);
        if (billHere(remoteId))
            state.SkipWithError("the bill is still here");
        state.counters["gone_ms"] = double(elapsed) / 1e6;
        // Time not spent waiting for the cloud's answers: 120 ms elapsed with 80 ms of answering
        // gives 40.
        state.counters["app_ms"] = double(elapsed - answeringUntilGone) / 1e6;
        state.counters["longest_stall_ms"] = stall;
        state.counters["longest_gap_ms"] = gap;
        // Read after the extra 250 ms, so requests made in that time are included, unlike in the
        // two times above.
        state.counters["requests"] = cloudClock().requests - requests;
        state.counters["documents_read"] = cloudClock().documents - documents;
        state.ResumeTiming();
    }
}
// Wall-clock time is used because most of a wait in the event loop uses no CPU time.
BENCHMARK(BM_DeleteOnAnotherDeviceLeavesThisOne)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

// B starts again (what its session learnt goes) and pulls everything, as its first sync does.
void BM_PullAtStart(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Called only for its effect: the devices must be set up before the sync service is reset.
        shop();
        SyncService &sync = SyncService::instance();
        sync.resetForTesting();
        const int requests = cloudClock().requests;
        const int documents = cloudClock().documents;
        const qint64 answering = cloudClock().answeringNs;
        double stall = 0;
        double gap = 0;
        int over100 = 0;
        qint64 elapsed = 0;
        qint64 answeringInPull = 0;
        QElapsedTimer clock;
        state.ResumeTiming();
        clock.start();
        {
            StallMeter meter;
            awaitTask(sync.fetchAllNow());
            elapsed = clock.nsecsElapsed();
            answeringInPull = cloudClock().answeringNs - answering;
            state.PauseTiming();
            // Keeps the event loop turning under the meter for another 250 ms, so stalls just
            // after the pull are caught while pull_ms is already fixed.
            QEventLoop after;
            QTimer::singleShot(250, &after, &QEventLoop::quit);
            after.exec();
            stall = meter.longestMs();
            gap = meter.longestGapMs();
            over100 = meter.stallsOver100Ms();
        }
        state.counters["pull_ms"] = double(elapsed) / 1e6;
        state.counters["app_ms"] = double(elapsed - answeringInPull) / 1e6;
        state.counters["longest_stall_ms"] = stall;
        state.counters["longest_gap_ms"] = gap;
        state.counters["stalls_over_100ms"] = over100;
        state.counters["requests"] = cloudClock().requests - requests;
        state.counters["documents_read"] = cloudClock().documents - documents;
        // The timer has to be running again when the iteration ends, because the benchmark loop
        // itself stops it.
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PullAtStart)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
} // namespace

int main(int argc, char **argv) { return runSyncBenchmarks(argc, argv); }
