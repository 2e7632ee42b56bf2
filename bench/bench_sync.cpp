#include "await_task.h"
#include "invoice_fixtures.h"
#include "platform/uuid.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "two_devices.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <benchmark/benchmark.h>

#include <memory>

namespace {
constexpr int kInvoices = 5000;

// 5,000 unpushed bills with three lines each on device A, written in one transaction.
void seedInvoices()
{
    DatabaseHelper &db = DatabaseHelper::instance();
    Invoice bill = InvoiceFixtures::invoice(QStringLiteral("0"), 3);
    bill.syncState = QStringLiteral("new");
    const QDateTime start(QDate(2024, 1, 1), QTime(9, 0));
    db.transaction([&] {
        for (int i = 1; i <= kInvoices; ++i) {
            bill.id = i;
            bill.invoiceNumber = QString::number(i).rightJustified(5, QLatin1Char('0'));
            bill.date = start.addSecs(qint64(i) * 600);
            bill.remoteId = Uuid::v4();
            db.insert(QStringLiteral("invoices"), bill.toMap());
            for (const InvoiceItem &line : std::as_const(bill.items)) {
                QVariantMap row = line.toMap();
                row.remove(QStringLiteral("id"));
                row.insert(QStringLiteral("invoiceId"), i);
                db.insert(QStringLiteral("invoice_items"), row);
            }
        }
    });
    SyncService::instance().markDirty(QStringLiteral("invoices"));
}

int invoiceRows()
{
    return DatabaseHelper::instance()
        .rawQuery(QStringLiteral("SELECT COUNT(*) AS c FROM invoices WHERE syncState = 'synced'"))
        .first()
        .value(QStringLiteral("c"))
        .toInt();
}

// One timed sync step per iteration on a fresh pair of devices: prepare (untimed) seeds and
// switches devices, step runs the sync. Counts the HTTP requests of the step.
template <typename Prepare, typename Step>
void timeStep(benchmark::State &state, Prepare prepare, Step step)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto devices = std::make_unique<TwoDevices>();
        seedInvoices();
        prepare(*devices);
        const qsizetype before = devices->cloud().requests().size();
        state.ResumeTiming();

        awaitTask(step());

        state.PauseTiming();
        state.counters["requests"] = double(devices->cloud().requests().size() - before);
        state.counters["synced"] = invoiceRows();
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
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // One log line per record would drown the report.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type != QtDebugMsg)
            fprintf(stderr, "%s\n", qPrintable(msg));
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
