/*
 * Times the database helper directly on 100,000 seeded bills: a first page, a name search, the
 * dashboard's figures, a batch read by key and a batch insert. Each benchmark calls seedOnce()
 * before its timed loop, and only the first call does the work. The insert benchmark undoes what
 * it writes, so the reads meet the same bills in whatever order the benchmarks run.
 */
#include "invoice_fixtures.h"
#include "models/invoice.h"
#include "services/storage/database_helper.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <benchmark/benchmark.h>

namespace {
constexpr int kInvoices = 100000;
constexpr int kLinesPerInvoice = 5;

// Makes one positional mark per column: columns a and b give "(a, b) VALUES (?, ?)". bindAndRun()
// must be given the same list in the same order.
QSqlQuery prepared(const QString &table, const QStringList &columns)
{
    QSqlQuery q(DatabaseHelper::instance().database());
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks.append(QStringLiteral("?"));
    q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
    return q;
}

// Finds each value by its column's name and binds it at the column's index. A column the row lacks
// is bound as NULL, and keys of the row that are not in the list are ignored.
void bindAndRun(QSqlQuery &q, const QStringList &columns, const QVariantMap &row)
{
    for (int i = 0; i < columns.size(); ++i)
        q.bindValue(i, row.value(columns.at(i)));
    if (!q.exec())
        qFatal("seed insert failed");
}

// One database for the whole run: 100,000 bills over two years, five lines each.
void seedOnce()
{
    static bool seeded = false;
    if (seeded)
        return;
    seeded = true;
    // Static, so the environment outlives this call and serves the benchmarks that run later.
    static TestEnv env;
    DatabaseHelper &db = DatabaseHelper::instance();

    Invoice base = InvoiceFixtures::invoice(QStringLiteral("0"), 0);
    // Taken from the model's own map, so each of its keys must be a column of the table.
    const QStringList invoiceColumns = base.toMap().keys();
    const QStringList lineColumns = [] {
        QStringList c = InvoiceItem().toMap().keys();
        // Left out of the insert, so the one line object reused for all 500,000 rows needs no id
        // of its own.
        c.removeAll(QStringLiteral("id"));
        return c;
    }();
    InvoiceItem line = InvoiceFixtures::invoice(QStringLiteral("0"), 1).items.first();

    const QDateTime start(QDate(2024, 1, 1), QTime(9, 0));
    db.transaction([&] {
        QSqlQuery bills = prepared(QStringLiteral("invoices"), invoiceColumns);
        QSqlQuery lines = prepared(QStringLiteral("invoice_items"), lineColumns);
        for (int i = 1; i <= kInvoices; ++i) {
            // Lines point to their bill by this same number, and BM_ReadBillsByKey asks for 40001
            // to 40500.
            base.id = i;
            base.invoiceNumber = QString::number(i).rightJustified(6, QLatin1Char('0'));
            // 144 bills a day; the last one falls on 25 November 2025.
            base.date = start.addSecs(qint64(i) * 600);
            base.dueDate = base.date.addDays(30);
            base.clientName = QStringLiteral("Client %1").arg(i % 5000);
            base.clientPhone = QStringLiteral("98%1").arg(i, 8, 10, QLatin1Char('0'));
            base.total = 100 + (i % 997);
            // Every third bill owes its whole total: bill 3 has 103 due, bill 4 nothing.
            base.dueAmount = (i % 3 == 0) ? base.total : 0.0;
            base.status = (i % 3 == 0) ? QStringLiteral("Pending") : QStringLiteral("Paid");
            bindAndRun(bills, invoiceColumns, base.toMap());
            for (int j = 0; j < kLinesPerInvoice; ++j) {
                line.description = QStringLiteral("Item %1").arg(j);
                line.invoiceId = i;
                bindAndRun(lines, lineColumns, line.toMap());
            }
        }
    });
}
} // namespace

static void BM_FirstPageWithLines(benchmark::State &state)
{
    seedOnce();
    for (auto _ : state) {
        const QList<Invoice> page = DatabaseHelper::instance().getInvoicesPaginated(20, 0, QStringLiteral("date_newest"));
        // A short page or missing lines would make the reading look faster than it is, so the run
        // ends as an error instead of giving a figure.
        if (page.size() != 20 || page.first().items.size() != kLinesPerInvoice)
            state.SkipWithError("unexpected page");
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_FirstPageWithLines)->Unit(benchmark::kMillisecond);

static void BM_ClientNameSearch(benchmark::State &state)
{
    seedOnce();
    DatabaseHelper::InvoiceFilter filter;
    // Client 4242 has 20 bills (4242, 9242 and so on to 99242), just one page. The stored name has
    // a capital C, so finding them takes a match that ignores case.
    filter.searchQuery = QStringLiteral("client 4242");
    for (auto _ : state) {
        const QList<Invoice> page =
            DatabaseHelper::instance().getInvoicesPaginated(20, 0, QStringLiteral("date_newest"), filter);
        if (page.isEmpty())
            state.SkipWithError("no match");
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_ClientNameSearch)->Unit(benchmark::kMillisecond);

static void BM_DashboardFigures(benchmark::State &state)
{
    seedOnce();
    DatabaseHelper &db = DatabaseHelper::instance();
    // About 3,575 of the seeded bills are dated from here on, so the last two figures cover a
    // small part of the table and the first three all of it.
    const QDateTime monthStart(QDate(2025, 11, 1), QTime(0, 0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(db.getTotalOutstanding());
        benchmark::DoNotOptimize(db.getInvoiceCount());
        benchmark::DoNotOptimize(db.getTotalSales());
        benchmark::DoNotOptimize(db.getInvoiceCount(monthStart));
        benchmark::DoNotOptimize(db.getTotalSales(monthStart));
    }
}
BENCHMARK(BM_DashboardFigures)->Unit(benchmark::kMillisecond);

// What a push reads of each batch of 500 bills, twice (before and after the write).
static void BM_ReadBillsByKey(benchmark::State &state)
{
    seedOnce();
    QList<qint64> ids;
    for (qint64 id = 40001; id <= 40500; ++id)
        ids.append(id);
    for (auto _ : state) {
        const QList<Invoice> bills = DatabaseHelper::instance().getInvoices(ids);
        if (bills.size() != ids.size() || bills.last().items.size() != kLinesPerInvoice)
            state.SkipWithError("unexpected bills");
        benchmark::DoNotOptimize(bills);
    }
}
BENCHMARK(BM_ReadBillsByKey)->Unit(benchmark::kMillisecond);

// What a pull writes of each page: 500 new bills with three lines each, each in a savepoint of
// its own inside the page's transaction, which is undone so the stored bills stay as seeded.
static void BM_StoreBills(benchmark::State &state)
{
    seedOnce();
    DatabaseHelper &db = DatabaseHelper::instance();
    Invoice bill = InvoiceFixtures::invoice(QStringLiteral("0"), 3);
    // One object is stored 500 times, so it carries no id, and its number and remote id change
    // with each insert.
    bill.id.reset();
    // A type of its own, so the catch below takes only the deliberate undo and lets a real failure
    // through.
    struct Undo {};
    for (auto _ : state) {
        try {
            db.transaction([&] {
                for (int i = 0; i < 500; ++i) {
                    bill.invoiceNumber = QStringLiteral("P%1").arg(i);
                    bill.remoteId = QStringLiteral("remote-%1").arg(i);
                    db.transaction([&] { db.insertInvoice(bill); });
                }
                throw Undo{};
            });
        } catch (const Undo &) {
        }
    }
}
BENCHMARK(BM_StoreBills)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // A mistyped option ends the run here, before the long seeding.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Closed while the application object still exists and before the static test environment is
    // destroyed at exit.
    DatabaseHelper::closeConnection();
    return 0;
}
