/*
 * Times two calls of the invoice provider, reading the first page anew and working out the next
 * invoice number, with 100,000 bills stored. Both benchmarks share one fixture, which resets and
 * fills the database the first time it is asked for, ahead of the timed loops. The Qt application
 * object is made before the benchmarks run.
 */
#include "providers/invoice_provider.h"
#include "recording_sync.h"
#include "services/storage/database_helper.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <benchmark/benchmark.h>

namespace {

constexpr int kInvoices = 100000;

// 100,000 bills with two lines each, written straight into the tables.
void fill()
{
    DatabaseHelper &db = DatabaseHelper::instance();
    // One transaction around all 300,000 inserts; otherwise SQLite would commit each of them
    // separately.
    db.transaction([&] {
        QSqlQuery inv(db.database());
        inv.prepare(QStringLiteral(
            "INSERT INTO invoices (invoiceNumber, date, dueDate, clientName, clientEmail, clientPhone, "
            "clientAddress, companyName, companyEmail, companyPhone, companyAddress, subtotal, taxRate, "
            "taxAmount, total, notes, status, dueAmount, syncState, remoteId) "
            "VALUES (?, ?, ?, ?, '', ?, '', 'Shop', '', '', '', ?, 0, 0, ?, '', ?, ?, 'synced', ?)"));
        QSqlQuery line(db.database());
        line.prepare(QStringLiteral(
            "INSERT INTO invoice_items (invoiceId, description, quantity, quantityReal, unitPrice, total) "
            "VALUES (?, ?, 2, 2.0, 50.0, 100.0)"));
        const QDateTime start(QDate(2020, 1, 1), QTime(9, 0));
        for (int k = 0; k < kInvoices; ++k) {
            // Bills lie 900 seconds apart, 96 to a day: k = 96 falls at 9:00 on 2 January 2020.
            const QString date = start.addSecs(qint64(k) * 900).toString(Qt::ISODateWithMs);
            // Values are bound by position, so these calls must keep the order of the question
            // marks. The width of 3 is only a minimum: k = 0 gives INV-001, k = 99999 gives
            // INV-100000.
            inv.addBindValue(QStringLiteral("INV-%1").arg(k + 1, 3, 10, QLatin1Char('0')));
            inv.addBindValue(date);
            inv.addBindValue(date);
            inv.addBindValue(QStringLiteral("Client %1").arg(k % 5000));
            inv.addBindValue(QStringLiteral("98%1").arg(k, 8, 10, QLatin1Char('0')));
            inv.addBindValue(100.0 + k % 700);
            inv.addBindValue(100.0 + k % 700);
            // Every third bill (k = 0, 3, 6) is pending with 50 due; the others are paid.
            inv.addBindValue(k % 3 ? QStringLiteral("Paid") : QStringLiteral("Pending"));
            inv.addBindValue(k % 3 ? 0.0 : 50.0);
            inv.addBindValue(QStringLiteral("r-%1").arg(k));
            if (!inv.exec())
                qFatal("fill failed");
            const qint64 id = inv.lastInsertId().toLongLong();
            for (int l = 0; l < 2; ++l) {
                line.addBindValue(id);
                line.addBindValue(QStringLiteral("Item %1").arg(l));
                if (!line.exec())
                    qFatal("fill failed");
            }
        }
    });
}

// The members are built before the constructor's body runs, so the environment is in place when
// the database is reset and filled.
struct Fixture {
    TestEnv env;
    RecordingSync sync;
    Fixture()
    {
        DatabaseHelper::reset();
        fill();
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

} // namespace

static void BM_FirstPage(benchmark::State &state)
{
    fixture();
    InvoiceProvider provider;
    for (auto _ : state) {
        provider.refreshInvoices(); // reads the first page anew
        benchmark::DoNotOptimize(provider.invoices().size());
    }
}
BENCHMARK(BM_FirstPage)->Unit(benchmark::kMillisecond);

static void BM_NextInvoiceNumber(benchmark::State &state)
{
    fixture();
    InvoiceProvider provider;
    for (auto _ : state)
        benchmark::DoNotOptimize(provider.generateInvoiceNumber());
}
BENCHMARK(BM_NextInvoiceNumber)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
