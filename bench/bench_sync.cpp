#include "await_task.h"
#include "cloud/cloud_config.h"
#include "cloud/firebase_auth.h"
#include "cold_start.h"
#include "platform/connectivity.h"
#include "platform/preferences.h"
#include "platform/secret_store.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper.h"
#include "services/sync/free_in_pieces.h"
#include "services/sync/sync_service.h"
#include "seed_bills.h"
#include "stall_meter.h"
#include "two_devices.h"
#include "utils/device_utils.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QCoro/QCoroTimer>
#include <QLoggingCategory>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {
constexpr int kInvoices = 5000;

int invoiceRows()
{
    return DatabaseHelper::instance()
        .rawQuery(QStringLiteral("SELECT COUNT(*) AS c FROM invoices WHERE syncState = 'synced'"))
        .first()
        .value(QStringLiteral("c"))
        .toInt();
}

// Runs the sync step with the stall meter on; its counters on the state.
template <typename Step>
void measured(benchmark::State &state, TwoDevices &devices, Step step)
{
    watchTheCloud(devices.cloud());
    const int before = cloudClock().requests;
    state.ResumeTiming();
    double stall = 0;
    double gap = 0;
    int over100 = 0;
    {
        StallMeter meter;
        awaitTask(step());
        stall = meter.longestMs();
        gap = meter.longestGapMs();
        over100 = meter.stallsOver100Ms();
    }
    state.PauseTiming();
    state.counters["longest_stall_ms"] = stall;
    state.counters["stalls_over_100ms"] = over100;
    state.counters["longest_gap_ms"] = gap;
    state.counters["requests"] = cloudClock().requests - before;
    state.counters["synced"] = invoiceRows();
}

// One timed sync step per iteration on a fresh pair of devices: prepare (untimed) seeds and
// switches devices, step runs the sync. Counts the HTTP requests of the step.
template <typename Prepare, typename Step>
void timeStep(benchmark::State &state, Prepare prepare, Step step)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto devices = std::make_unique<TwoDevices>();
        seedInvoices(kInvoices);
        prepare(*devices);
        measured(state, *devices, step);
        devices.reset();
        state.ResumeTiming();
    }
}

// Device A pushes 5,000 new invoices to an empty account on a loopback devcloud.
void BM_Push5000Invoices(benchmark::State &state)
{
    timeStep(state, [](TwoDevices &) {}, [] { return SyncService::instance().pushAllDirtyNow(); });
}
BENCHMARK(BM_Push5000Invoices)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Device B, empty, pulls the 5,000 invoices device A pushed.
void BM_Pull5000Invoices(benchmark::State &state)
{
    timeStep(
        state,
        [](TwoDevices &devices) {
            awaitTask(SyncService::instance().pushAllDirtyNow());
            devices.use(TwoDevices::B);
        },
        [] { return SyncService::instance().fetchAllNow(); });
}
BENCHMARK(BM_Pull5000Invoices)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// ---- A shop with years of bills: A pushed them once; B restores them on a new device, then
// saves a bill and syncs with nothing else new in the cloud.

TwoDevices &history()
{
    static std::unique_ptr<TwoDevices> devices;
    if (!devices) {
        devices = std::make_unique<TwoDevices>();
        benchEnd().push_back([] { devices.reset(); });
        seedInvoices(historyBills());
        awaitTask(SyncService::instance().pushAllDirtyNow());
    }
    return *devices;
}

// The history, with B holding all of it and in use.
TwoDevices &historyOnB()
{
    TwoDevices &devices = history();
    devices.use(TwoDevices::B);
    if (invoiceRows() < historyBills())
        awaitTask(SyncService::instance().fetchAllNow());
    return devices;
}

// The process's resident memory in MB, now ("VmRSS") or at its peak ("VmHWM").
double residentMb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// Starts the peak of resident memory afresh from what the process holds now.
void resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// In the child: B, a device that never synced, signs in with the tokens of the parent's
// consent step and restores the account from the parent's devcloud, with its new database
// made as the app makes it at its start. Prints what it measured as name=value lines.
int restoreInChild(int argc, char **argv)
{
    Heap::mergeSmallFreesAtOnce(); // as the app's start does
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type != QtDebugMsg)
            fprintf(stderr, "%s\n", qPrintable(msg));
    });
    TestEnv env;
    Preferences::instance().setString(DeviceUtils::idKey(), QStringLiteral("device-b"));
    FakeConnectivity::install({QStringLiteral("wifi")});
    CloudConfig config = CloudConfig::forDevCloud(QUrl(ColdStart::argument(argc, argv, "cloud")));
    config.requestTimeoutMs = 60000;
    CloudConfig::setCurrent(config);
    SecretStore::useInMemory();
    FirebaseAuth::instance().resetForTests();
    FirebaseAuth::instance().installAccountScope();
    awaitTask(FirebaseAuth::instance().signInWithGoogle(ColdStart::argument(argc, argv, "id-token"),
                                                        ColdStart::argument(argc, argv, "access-token")));
    DatabaseHelper::instance().database();
    // What the start and sign-in freed goes back first: the peak is then what the restore
    // adds to what the app holds.
    giveMemoryBack();
    resetPeakMemory();
    const double before = residentMb("VmRSS:");
    double stall = 0;
    double gap = 0;
    int over100 = 0;
    {
        StallMeter meter;
        awaitTask(SyncService::instance().fetchAllNow());
        stall = meter.longestMs();
        gap = meter.longestGapMs();
        over100 = meter.stallsOver100Ms();
    }
    std::printf("rss_before_mb=%.1f\nrss_peak_mb=%.1f\nrss_after_mb=%.1f\n", before, residentMb("VmHWM:"),
                residentMb("VmRSS:"));
    std::printf("longest_stall_ms=%.3f\nlongest_gap_ms=%.3f\nstalls_over_100ms=%d\nsynced=%d\n", stall, gap, over100,
                invoiceRows());
    std::fflush(stdout);
    SyncService::instance().resetForTesting();
    DatabaseHelper::reset();
    StallTrace::report();
    return 0;
}

// A new device restores the shop's history. The app runs in a process of its own (the bench
// program as its child), so its memory is the app's alone: devcloud answers from this process,
// which holds the account and device A. The time includes the child's start and sign-in.
void BM_RestoreHistory(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        TwoDevices &devices = history();
        const QJsonObject tokens = devices.cloudFixture().googleTokens(QStringLiteral("asha@example.com"));
        watchTheCloud(devices.cloud());
        const int requests = cloudClock().requests;
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QStringLiteral("--child=restore"),
                            QStringLiteral("--cloud=") + devices.cloud().baseUrl().toString(),
                            QStringLiteral("--id-token=") + tokens.value(QLatin1String("id_token")).toString(),
                            QStringLiteral("--access-token=") + tokens.value(QLatin1String("access_token")).toString()});
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QEventLoop loop;
        QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&child, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        state.ResumeTiming();
        child.start();
        loop.exec();
        state.PauseTiming();
        if (child.state() != QProcess::NotRunning)
            child.waitForFinished(-1);
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            state.SkipWithError("the restoring child failed");
            break;
        }
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            const qsizetype at = line.indexOf('=');
            if (at > 0)
                state.counters[line.left(at).toStdString()] = line.mid(at + 1).toDouble();
        }
        state.counters["requests"] = cloudClock().requests - requests;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RestoreHistory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// B holds the whole history; its user saves one bill (the save starts no sync: B is offline
// then), and the sync that follows finds nothing else new.
void BM_SyncAfterSaveOnHistory(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        TwoDevices &devices = historyOnB();
        saveBillOffline(QStringLiteral("B-1"));
        measured(state, devices, [] { return SyncService::instance().syncNow(); });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SyncAfterSaveOnHistory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// B holds the whole history and has synced since its start; the sync finds nothing new in the
// cloud and nothing to push: what a sync costs a big shop when nothing changed. Counts the
// requests and how long devcloud took to answer them.
void BM_SyncNothingNewOnHistory(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        TwoDevices &devices = historyOnB();
        awaitTask(SyncService::instance().syncNow());
        const qint64 answeringNs = cloudClock().answeringNs;
        measured(state, devices, [] { return SyncService::instance().syncNow(); });
        state.counters["cloud_answering_ms"] = double(cloudClock().answeringNs - answeringNs) / 1e6;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SyncNothingNewOnHistory)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

// B holds the whole history and starts a week and a day after its last pull: nothing changed in
// the cloud, but the weekly pass compares every collection with the cloud again. Counts the
// requests and the documents and names the cloud sent.
void BM_WeeklyCheckOnHistory(benchmark::State &state)
{
    constexpr qint64 kEightDaysMs = 8LL * 24 * 60 * 60 * 1000;
    for (auto _ : state) {
        state.PauseTiming();
        TwoDevices &devices = historyOnB();
        devices.cloud().advanceClock(kEightDaysMs);
        watchTheCloud(devices.cloud());
        const int documents = cloudClock().documents;
        const qint64 answeringNs = cloudClock().answeringNs;
        measured(state, devices, [] { return SyncService::instance().fetchAllNow(); });
        state.counters["documents"] = cloudClock().documents - documents;
        state.counters["cloud_answering_ms"] = double(cloudClock().answeringNs - answeringNs) / 1e6;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WeeklyCheckOnHistory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// B holds the whole history; its user saved a bill offline, and the app starts again: the
// database opened afresh and its pages dropped from the system's cache, as after a restart of
// the machine. The push of that bill, the first sync's work, and how long it held the window
// (its reads of the kept copies and the commits of its notes and of the cloud's answer).
void BM_PushAfterStartOnHistory(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        TwoDevices &devices = historyOnB();
        static int bills = 0;
        saveBillOffline(QStringLiteral("P-%1").arg(++bills));
        DatabaseHelper::closeConnection();
        DatabaseHelper::instance().database();
        ColdStart::dropDatabasePages(AccountStorage::databasePath());
        measured(state, devices, [] { return SyncService::instance().pushAllDirtyNow(); });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PushAfterStartOnHistory)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

// The current device's user saves a new bill of three lines online: the save starts the sync
// of its own as in the shop, and this waits for that sync to end.
QCoro::Task<> saveBillOnline(QString number)
{
    saveNewBill(number);
    SyncService &sync = SyncService::instance();
    while (sync.isSyncing() || sync.isProcessingQueue())
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
}

// B holds the whole history; the app starts again (the database opened afresh, its pages dropped
// from the system's cache) and its user saves bill after bill online, each save followed by its
// sync, as a busy counter does all day. The window's longest freeze over all of them and how
// many passed 100 ms (TAMRIVO_STALL_TRACE=100 writes each one out with its stacks).
// TAMRIVO_BENCH_SAVES sets how many (5,000).
void BM_OnlineSavesOnHistory(benchmark::State &state)
{
    bool ok = false;
    const int wanted = qEnvironmentVariableIntValue("TAMRIVO_BENCH_SAVES", &ok);
    const int saves = ok && wanted > 0 ? wanted : 5000;
    for (auto _ : state) {
        state.PauseTiming();
        TwoDevices &devices = historyOnB();
        DatabaseHelper::closeConnection();
        ColdStart::dropDatabasePages(AccountStorage::databasePath());
        DatabaseHelper::instance().database();
        measured(state, devices, [saves]() -> QCoro::Task<> {
            for (int i = 1; i <= saves; ++i)
                co_await saveBillOnline(QStringLiteral("S-") + QString::number(i));
        });
        state.counters["saves"] = saves;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OnlineSavesOnHistory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    if (ColdStart::argument(argc, argv, "child") == QLatin1String("restore"))
        return restoreInChild(argc, argv);
    return runSyncBenchmarks(argc, argv);
}
