#include "home_fixture.h"
#include "screen_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QWindow>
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
    RecordingSync sync;
    ProfileProvider profile;
    AuthProvider auth;
    std::unique_ptr<AppProviders> providers;
    std::unique_ptr<RootWindow> window;
    QPointer<HomeScreen> home;

    void open()
    {
        providers = std::make_unique<AppProviders>();
        providers->provide(&profile);
        providers->provide(&auth);
        window = std::make_unique<RootWindow>();
        home = new HomeScreen;
        window->navigator()->push(home);
        window->resize(1280, 800);
        window->show();
    }
    ~Screen()
    {
        window.reset();
        providers.reset();
    }
};

struct Setup {
    TestEnv env;
    FakeConnectivity *connectivity = nullptr;
    FakeInternetProbe *probe = nullptr;
    Setup()
    {
        applyAppTheme(AppTheme::lightTheme());
        SecretStore::useInMemory();
        DatabaseHelper::reset();
        Clock::setFixed(now());
        connectivity = &FakeConnectivity::install({QStringLiteral("wifi")});
        probe = &FakeInternetProbe::install();
        probe->queued = QList<bool>(100000, true);
        ProfileProvider().saveProfile(completeProfile());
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
            Screen screen;
            screen.open();
            // The first page is on screen once the window is exposed with its cards drawn.
            waitUntil([&] {
                return !screen.home->visibleInvoices().isEmpty() && screen.window->windowHandle()
                    && screen.window->windowHandle()->isExposed();
            });
            benchmark::DoNotOptimize(screen.window->grab());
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
    screen.open();
    InvoiceProvider *invoices = screen.providers->get<InvoiceProvider>();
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
