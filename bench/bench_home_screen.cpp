#include "home_fixture.h"
#include "screen_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <benchmark/benchmark.h>

#include <memory>

using namespace HomeFixture;

namespace {
constexpr int kBills = 10000;

// 10,000 regular bills, one every ten minutes back from the fixture's "now", with two lines each.
void fill()
{
    DatabaseHelper &db = DatabaseHelper::instance();
    db.transaction([&] {
        for (int k = 0; k < kBills; ++k) {
            Invoice inv = bill(QStringLiteral("INV-%1").arg(k + 1, 5, 10, QLatin1Char('0')),
                               QStringLiteral("Client %1").arg(k % 700), now().addSecs(-600LL * (k + 1)),
                               100.0 + k % 300);
            for (int l = 0; l < 2; ++l) {
                InvoiceItem line;
                line.description = QStringLiteral("Item %1").arg(l);
                line.quantity = 1;
                line.unitPrice = 50;
                line.total = 50;
                inv.items.append(line);
            }
            db.insertInvoice(inv);
        }
    });
}

// The home screen in a window over the filled database, as the application shows it.
struct Screen {
    QPointer<HomeScreen> home;
    ScreenBench::Window w{{.first = [this] { return home = new HomeScreen; }}};
};

struct Setup : ScreenBench::Sandbox {
    FakeConnectivity *connectivity = nullptr;
    FakeInternetProbe *probe = nullptr;
    Setup() : Sandbox(now(), completeProfile())
    {
        connectivity = &FakeConnectivity::install({QStringLiteral("wifi")});
        probe = &FakeInternetProbe::install();
        probe->queued = QList<bool>(100000, true);
        HomeScreen::setRoutes(markerRoutes());
        fill();
    }
};

Setup &setup()
{
    static Setup s;
    return s;
}

using ScreenBench::waitUntil;
} // namespace

// From building the home screen to its first frame drawn with the first page of cards.
static void BM_HomeFirstPaint(benchmark::State &state)
{
    setup();
    for (auto _ : state) {
        {
            // The window is exposed once built; the first page is on screen with its cards drawn.
            Screen screen;
            waitUntil([&] { return !screen.home->visibleInvoices().isEmpty(); });
            screen.w.draw();
            state.PauseTiming();
            state.counters["cards"] = double(screen.home->visibleInvoices().size());
            // Let the first frame's deferred work finish before the window goes.
            for (int k = 0; k < 20; ++k)
                QCoreApplication::processEvents();
        }
        DatabaseHelper::closeConnection();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HomeFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// One bill edited while two pages are shown: the notification's work (the shown rows read
// again in one query and updated in place).
static void BM_HomeOneBillChanged(benchmark::State &state)
{
    setup();
    Screen screen;
    InvoiceProvider *invoices = screen.w.providers->get<InvoiceProvider>();
    waitUntil([&] { return screen.home->visibleInvoices().size() >= InvoiceProvider::pageSize; });
    screen.home->model()->fetchMore();
    waitUntil([&] { return screen.home->visibleInvoices().size() >= 2 * InvoiceProvider::pageSize; });
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Invoice changed = screen.home->visibleInvoices().at(3);
        changed.total += ++round;
        state.ResumeTiming();
        invoices->updateInvoice(changed);
        QCoreApplication::processEvents();
        state.PauseTiming();
        state.counters["rows"] = double(screen.home->visibleInvoices().size());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HomeOneBillChanged)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) { return ScreenBench::run(argc, argv); }
