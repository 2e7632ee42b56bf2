#include "await_task.h"
#include "services/sync/deletion_records.h"
#include "cloud/firestore_client.h"
#include "history_shop.h"
#include "services/sync/remote_listener.h"
#include "services/sync/sync_copies.h"
#include "stall_meter.h"
#include "two_devices.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <optional>

// Device B holds the shop's years of bills and watches its bills collection while A, the other
// counter, saves or deletes one. Each benchmark times one look of B's listener: how long it
// took and the longest the event loop went without turning meanwhile.
namespace {
using namespace std::chrono_literals;

const QString kBills = QStringLiteral("invoices");

TwoDevices &shop() { return historyShop(); }

// B's listener of its bills, held by the bench so it outlives the switches between devices.
// It looks only when asked.
std::unique_ptr<RemoteListener> watcher(TwoDevices &devices, int &reported)
{
    RemoteListener::setPollInterval(1h);
    return std::make_unique<RemoteListener>(
        devices.uid(), kBills, TwoDevices::deviceId(TwoDevices::B),
        [&reported](const RemoteListener &, const QList<RemoteChange> &changes) { reported += int(changes.size()); });
}

void lookOnce(RemoteListener &listener)
{
    QEventLoop loop;
    QObject::connect(&listener, &RemoteListener::looked, &loop, &QEventLoop::quit);
    listener.start();
    loop.exec();
}

// Times one look on the state's clock, with its stall, requests and reported changes. app_ms
// leaves out the time devcloud, in this process, spent answering. The stall is watched for a
// quarter of a second more: what the look let go of after it ended counts too.
void timedLook(benchmark::State &state, RemoteListener &listener, const int &reported)
{
    const int requests = cloudClock().requests;
    const qint64 answering = cloudClock().answeringNs;
    qint64 answeringInLook = 0;
    const int reportedBefore = reported;
    double stall = 0;
    double gap = 0;
    QElapsedTimer clock;
    state.ResumeTiming();
    clock.start();
    qint64 elapsed = 0;
    {
        StallMeter meter;
        lookOnce(listener);
        elapsed = clock.nsecsElapsed();
        answeringInLook = cloudClock().answeringNs - answering;
        state.PauseTiming();
        QEventLoop after;
        QTimer::singleShot(250, &after, &QEventLoop::quit);
        after.exec();
        stall = meter.longestMs();
        gap = meter.longestGapMs();
    }
    state.counters["app_ms"] = double(elapsed - answeringInLook) / 1e6;
    state.counters["longest_stall_ms"] = stall;
    state.counters["longest_gap_ms"] = gap;
    state.counters["requests"] = cloudClock().requests - requests;
    state.counters["reported"] = reported - reportedBefore;
}

// The switch to B happens before the listener is made: a switch resets the sync service.
void onB(TwoDevices &devices)
{
    if (devices.current() != TwoDevices::B)
        devices.use(TwoDevices::B);
}

// Each repetition times the look of a new listener of B; when primed, it looked once before
// and A made its change after that.
template <typename Change>
void lookOfANewListener(benchmark::State &state, bool primed, Change change,
                        std::function<std::optional<SyncCopies::PullMark>()> forgetPull = {})
{
    for (auto _ : state) {
        state.PauseTiming();
        TwoDevices &devices = shop();
        onB(devices);
        const std::optional<SyncCopies::PullMark> mark = forgetPull ? forgetPull() : std::nullopt;
        int reported = 0;
        std::unique_ptr<RemoteListener> listener = watcher(devices, reported);
        if (primed) {
            lookOnce(*listener);
            change(devices);
            onB(devices);
        }
        timedLook(state, *listener, reported);
        if (mark)
            SyncCopies::setPullMark(kBills, *mark);
        state.ResumeTiming();
    }
}

void BM_FirstLook(benchmark::State &state)
{
    lookOfANewListener(state, false, [](TwoDevices &) {});
}
BENCHMARK(BM_FirstLook)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

// The first look on a device that holds the bills but never pulled them (its last pull's mark
// gone, as after an update from a version that kept none).
void BM_FirstLookNeverPulled(benchmark::State &state)
{
    lookOfANewListener(state, false, [](TwoDevices &) {}, [] {
        const std::optional<SyncCopies::PullMark> mark = SyncCopies::pullMark(kBills);
        DatabaseHelper::instance().write(QStringLiteral("DELETE FROM sync_pull_marks WHERE entity = ?"), {kBills});
        return mark;
    });
}
BENCHMARK(BM_FirstLookNeverPulled)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

// One listener looks again and again with nothing new in the cloud.
void BM_LookWithNothingNew(benchmark::State &state)
{
    static int reported = 0;
    static std::unique_ptr<RemoteListener> listener;
    for (auto _ : state) {
        state.PauseTiming();
        TwoDevices &devices = shop();
        onB(devices);
        if (!listener) {
            listener = watcher(devices, reported);
            benchEnd().push_back([] { listener.reset(); });
            lookOnce(*listener);
        }
        timedLook(state, *listener, reported);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LookWithNothingNew)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(8)->UseRealTime();

// A saves a new bill and pushes it.
void BM_LookAfterASaves(benchmark::State &state)
{
    lookOfANewListener(state, true, [](TwoDevices &devices) {
        devices.use(TwoDevices::A);
        saveBillOffline(QStringLiteral("A-1"));
        awaitTask(SyncService::instance().pushAllDirtyNow());
    });
}
BENCHMARK(BM_LookAfterASaves)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

// A deletes one of the bills in the cloud, as A's sync does after its user deleted it.
void BM_LookAfterADeletes(benchmark::State &state)
{
    lookOfANewListener(state, true, [](TwoDevices &devices) {
        static int next = 0;
        const QString id = DatabaseHelper::instance()
                               .rawQuery(QStringLiteral("SELECT remoteId FROM invoices ORDER BY id LIMIT 1 OFFSET ?"),
                                         {next++})
                               .first()
                               .value(QStringLiteral("remoteId"))
                               .toString();
        awaitTask(FirestoreClient::deleteDocument(QStringLiteral("users/") + devices.uid() + QStringLiteral("/")
                                                  + kBills + QLatin1Char('/') + id));
    });
}
BENCHMARK(BM_LookAfterADeletes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

// The other counter deletes 20,000 bills between two looks of B's listener (bills B never
// held: only their records of deletion are read); the look after reads those records.
void BM_LookAfterManyDeletions(benchmark::State &state)
{
    lookOfANewListener(state, true, [](TwoDevices &devices) {
        constexpr int kDeleted = 20000;
        static int round = 0;
        ++round;
        QList<FirestoreWrite> writes;
        for (int k = 0; k < kDeleted; ++k) {
            const QString id = QStringLiteral("gone-%1-%2").arg(round).arg(k);
            FirestoreWrite record;
            record.docPath = QStringLiteral("users/") + devices.uid() + QStringLiteral("/deletions/")
                + DeletionRecords::recordId(kBills, id);
            record.fields = {{QStringLiteral("collection"), kBills},
                             {QStringLiteral("documentId"), id},
                             {QStringLiteral("deletedBy"), TwoDevices::deviceId(TwoDevices::A)}};
            record.transforms.serverTimestamps = {QStringLiteral("updatedAt"), QStringLiteral("deletedAt")};
            writes.append(record);
            if (writes.size() == FirestoreClient::kMaxBatchWrites) {
                awaitTask(FirestoreClient::batchWrite(writes));
                writes.clear();
            }
        }
    });
}
BENCHMARK(BM_LookAfterManyDeletions)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
} // namespace

int main(int argc, char **argv) { return runSyncBenchmarks(argc, argv); }
