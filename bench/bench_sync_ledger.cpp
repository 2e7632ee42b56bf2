#include "await_task.h"
#include "cold_start.h"
#include "platform/connectivity.h"
#include "platform/uuid.h"
#include "providers/customer_provider.h"
#include "providers/transaction_provider.h"
#include "seed_bills.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "stall_meter.h"
#include "two_devices.h"

#include <benchmark/benchmark.h>

#include <memory>

// A shop with a busy khata: 200 customers, two of them with ledgers of 50,000 and 5,000
// entries, all pushed and pulled once. The user saves a bill (or, in the "entry" cases, an entry
// in the long ledger) and the sync that follows finds nothing else new: what that sync holds the
// window for. "cold" is the first sync after a start: the connection opened afresh and none of
// the file's pages in memory, as after a restart of the machine; "warm" is a sync of the same
// process a moment after the last.
namespace {
constexpr int kCustomers = 200;
constexpr int kLongLedger = 50000;
constexpr int kShortLedger = 5000;

// The customer of the 50,000 entries.
QString &longLedgerCustomer()
{
    static QString id;
    return id;
}

void seedKhata()
{
    DatabaseHelper &db = DatabaseHelper::instance();
    const QDateTime start(QDate(2022, 1, 1), QTime(9, 0));
    db.transaction([&] {
        for (int k = 0; k < kCustomers; ++k) {
            Customer c;
            c.id = Uuid::v4();
            c.name = QStringLiteral("Customer %1").arg(k);
            c.phone = QStringLiteral("98%1").arg(k, 8, 10, QLatin1Char('0'));
            c.createdAt = start;
            c.inKhata = true;
            c.khataAddedAt = start;
            c.syncState = QStringLiteral("new");
            db.insertCustomer(CustomerProvider::_customerToMap(c));
            if (k == 0)
                longLedgerCustomer() = c.id;
            const int entries = k == 0 ? kLongLedger : k == 1 ? kShortLedger : 0;
            for (int i = 0; i < entries; ++i) {
                TransactionEntry e;
                e.customerId = c.id;
                e.customerName = c.name;
                e.date = start.addSecs(qint64(i) * 1800);
                e.amount = 50 + i % 20;
                e.type = i % 4 ? QStringLiteral("debit") : QStringLiteral("credit");
                e.syncState = QStringLiteral("new");
                e.remoteId = Uuid::v4();
                db.insertTransaction(e);
            }
        }
    });
    SyncService::instance().markDirty(QStringLiteral("customers"));
    SyncService::instance().markDirty(QStringLiteral("transactions"));
}

TwoDevices &khataShop()
{
    static std::unique_ptr<TwoDevices> devices;
    if (!devices) {
        devices = std::make_unique<TwoDevices>();
        benchEnd().push_back([] { devices.reset(); });
        devices->use(TwoDevices::B);
        seedKhata();
        awaitTask(SyncService::instance().pushAllDirtyNow());
        awaitTask(SyncService::instance().fetchAllNow());
        watchTheCloud(devices->cloud());
    }
    return *devices;
}

// The user adds an entry of 75 given to the long ledger's customer while offline, as the khata's entry sheet
// saves one, so the save starts no sync of its own; the device is online again after.
void saveEntryOffline()
{
    auto &connectivity = static_cast<FakeConnectivity &>(Connectivity::instance());
    connectivity.setResults({Connectivity::None});
    TransactionEntry e;
    e.customerId = longLedgerCustomer();
    e.customerName = QStringLiteral("Customer 0");
    e.date = QDateTime::currentDateTime();
    e.amount = 75;
    e.type = QStringLiteral("debit");
    TransactionProvider().add(e);
    connectivity.setResults({QStringLiteral("wifi")});
}

enum class Saved { Bill, Entry };

// What a start leaves: the database open again (its caches empty) and its pages dropped from
// the system's cache.
void startCold()
{
    DatabaseHelper::closeConnection();
    DatabaseHelper::instance().database();
    ColdStart::dropDatabasePages(AccountStorage::databasePath());
}

void BM_SyncAfterSaveWithLongLedgers(benchmark::State &state, Saved saved, bool cold)
{
    for (auto _ : state) {
        state.PauseTiming();
        khataShop();
        static int bills = 0;
        if (saved == Saved::Bill)
            saveBillOffline(QStringLiteral("L-%1").arg(++bills));
        else
            saveEntryOffline();
        if (cold)
            startCold();
        const int before = cloudClock().requests;
        double stall = 0;
        int over100 = 0;
        state.ResumeTiming();
        {
            StallMeter meter;
            awaitTask(SyncService::instance().syncNow());
            stall = meter.longestMs();
            over100 = meter.stallsOver100Ms();
        }
        state.PauseTiming();
        state.counters["longest_stall_ms"] = stall;
        state.counters["stalls_over_100ms"] = over100;
        state.counters["requests"] = cloudClock().requests - before;
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(BM_SyncAfterSaveWithLongLedgers, warm, Saved::Bill, false)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();
BENCHMARK_CAPTURE(BM_SyncAfterSaveWithLongLedgers, cold, Saved::Bill, true)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();
BENCHMARK_CAPTURE(BM_SyncAfterSaveWithLongLedgers, entry_warm, Saved::Entry, false)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();
BENCHMARK_CAPTURE(BM_SyncAfterSaveWithLongLedgers, entry_cold, Saved::Entry, true)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();
} // namespace

int main(int argc, char **argv) { return runSyncBenchmarks(argc, argv); }
