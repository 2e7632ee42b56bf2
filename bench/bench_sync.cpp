#include "await_task.h"
#include "services/storage/database_helper.h"
#include "services/sync/free_in_pieces.h"
#include "services/sync/sync_service.h"
#include "seed_bills.h"
#include "stall_meter.h"
#include "two_devices.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <benchmark/benchmark.h>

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

// B as a device that never synced: its folder emptied, its new database made as the app makes
// it at its start, before its user signs in.
void freshB(TwoDevices &devices)
{
    devices.use(TwoDevices::A);
    QDir(devices.root(TwoDevices::B)).removeRecursively();
    devices.use(TwoDevices::B);
    DatabaseHelper::instance().database();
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

// The restore's peak is the process's (devcloud, answering in it, holds the account in memory
// as well: rss_before_mb is what the process held before the restore began).
void BM_RestoreHistory(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        TwoDevices &devices = history();
        freshB(devices);
        // What the set-up freed goes back first: the peak is then what the restore added to
        // what the process really holds.
        giveMemoryBack();
        resetPeakMemory();
        state.counters["rss_before_mb"] = residentMb("VmRSS:");
        measured(state, devices, [] { return SyncService::instance().fetchAllNow(); });
        state.counters["rss_peak_mb"] = residentMb("VmHWM:");
        state.counters["rss_after_mb"] = residentMb("VmRSS:");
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
        TwoDevices &devices = history();
        devices.use(TwoDevices::B);
        if (invoiceRows() < historyBills())
            awaitTask(SyncService::instance().fetchAllNow());
        saveBillOffline(QStringLiteral("B-1"));
        measured(state, devices, [] { return SyncService::instance().syncNow(); });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SyncAfterSaveOnHistory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
} // namespace

int main(int argc, char **argv) { return runSyncBenchmarks(argc, argv); }
