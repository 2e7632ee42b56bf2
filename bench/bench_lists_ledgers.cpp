#include "services/storage/database_helper.h"
#include "khata_fixture.h"
#include "screen_window.h"

#include "models/estimate.h"
#include "screens/estimates/estimate_list_screen.h"
#include "screens/khata/customer_khata_detail_screen.h"
#include "screens/khata/khata_screen.h"
#include "widgets/card_list_view.h"
#include "widgets/search_field.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <benchmark/benchmark.h>

#include <memory>

using namespace KhataFixture;

// The khata list and the estimate list at shop scale: 10,000 khata customers with 100,000
// entries, and 5,000 estimates. Besides opening, searching and paging, the heap and the window
// are weighed with 10 and 50 pages of those lists loaded, and with ledgers of 5,000 and 50,000
// entries.
namespace {
constexpr int kCustomers = 10000;
constexpr int kEntries = 100000;
constexpr int kEstimates = 5000;
constexpr int kLongLedger = 5000;
// Entries on a page of a customer's ledger.
constexpr int kLedgerPage = 100;

void fill()
{
    DatabaseHelper &db = DatabaseHelper::instance();
    db.transaction([&] {
        QList<Customer> all;
        for (int k = 0; k < kCustomers; ++k) {
            const Customer c = customer(QStringLiteral("c-%1").arg(k), QStringLiteral("Customer %1 %2").arg(k % 97).arg(k),
                                        QStringLiteral("98%1").arg(k, 8, 10, QLatin1Char('0')), true,
                                        now().addDays(-1 - k % 400));
            store(c);
            all << c;
        }
        for (int k = 0; k < kEntries; ++k)
            store(entry(all.at(k % kCustomers), now().addSecs(-600LL * k), 100 + k % 50,
                        k % 3 ? QStringLiteral("debit") : QStringLiteral("credit")));
        // One customer who buys on credit every day: a ledger of kLongLedger entries.
        const Customer regular = customer(QStringLiteral("c-long"), QStringLiteral("Regular Buyer"),
                                          QStringLiteral("9900000000"), true, now().addDays(-900));
        store(regular);
        for (int k = 0; k < kLongLedger; ++k)
            store(entry(regular, now().addSecs(-3600LL * k), 50 + k % 20,
                        k % 4 ? QStringLiteral("debit") : QStringLiteral("credit"),
                        k % 5 ? std::optional<QString>() : std::optional<QString>(QStringLiteral("Milk and bread"))));
        for (int k = 0; k < kEstimates; ++k) {
            Estimate e;
            e.estimateNumber = QStringLiteral("EST-%1").arg(k + 1);
            e.date = now().addSecs(-3600LL * k);
            e.expiryDate = e.date.addDays(30);
            e.clientName = QStringLiteral("Client %1").arg(k % 300);
            e.clientPhone = QStringLiteral("97%1").arg(k, 8, 10, QLatin1Char('0'));
            e.total = 500 + k;
            db.insertEstimate(e);
        }
    });
}

struct Setup : ScreenBench::Sandbox {
    Setup() : Sandbox(now(), completeProfile())
    {
        fill();
    }
};

Setup &setup()
{
    static Setup s;
    return s;
}

// The window the list benches share, over the filled database.
ScreenBench::Window &shop()
{
    setup();
    static auto *w = new ScreenBench::Window({.auth = false});
    return *w;
}

using ScreenBench::waitUntil;

template <typename ScreenT>
ScreenT *show(ScreenBench::Window &w, ScreenT *screen, const std::function<bool(ScreenT *)> &ready)
{
    w.window->navigator()->push(screen);
    waitUntil([&] { return ready(screen); });
    w.draw();
    return screen;
}

template <typename ScreenT>
ScreenT *openScreen(ScreenBench::Window &w, const std::function<bool(ScreenT *)> &ready)
{
    return show(w, new ScreenT, ready);
}

// Runs what the opening queued (a holder reload, say) and draws the frame again.
void settle(ScreenBench::Window &w)
{
    for (int k = 0; k < 3; ++k)
        QCoreApplication::processEvents();
    w.draw();
}

void closeTop(ScreenBench::Window &w)
{
    w.window->navigator()->popScreen(w.window->navigator()->top());
    for (int k = 0; k < 5; ++k)
        QCoreApplication::processEvents();
}

// The list drawn with its first page of cards (the period's figures are read as it is built).
bool khataReady(KhataScreen *s) { return s->model()->rowCount() > 0; }

// From building the screen to its first frame with its first page of cards.
template <typename ScreenT>
void benchOpen(benchmark::State &state, const std::function<bool(ScreenT *)> &ready)
{
    auto &w = shop();
    for (auto _ : state) {
        openScreen<ScreenT>(w, ready);
        state.PauseTiming();
        closeTop(w);
        state.ResumeTiming();
    }
}

// One keystroke that makes the search `length` characters long, painted.
template <typename ScreenT>
void benchKeystroke(benchmark::State &state, const std::function<bool(ScreenT *)> &ready, const QString &search)
{
    auto &w = shop();
    ScreenT *screen = openScreen<ScreenT>(w, ready);
    const QString text = search.left(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        screen->searchField()->setText(text.left(text.size() - 1));
        QCoreApplication::processEvents();
        state.ResumeTiming();
        screen->searchField()->setText(text);
        screen->listView()->listView()->viewport()->repaint();
    }
    state.counters["shown"] = double(screen->model()->rowCount());
    closeTop(w);
}

// Reading page `n` of the list and painting it.
template <typename ScreenT>
void benchPage(benchmark::State &state, const std::function<bool(ScreenT *)> &ready)
{
    auto &w = shop();
    ScreenT *screen = openScreen<ScreenT>(w, ready);
    const int page = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        screen->model()->reload();
        ScreenBench::loadPages(screen->model(), page - 1);
        state.ResumeTiming();
        screen->model()->fetchMore();
        screen->listView()->listView()->scrollToBottom();
        screen->listView()->listView()->viewport()->repaint();
    }
    closeTop(w);
}

bool estimatesReady(EstimateListScreen *s) { return s->model()->rowCount() > 0; }

// Fresh windows for the memory benches, as the shared one has them.
struct KhataWindow : ScreenBench::Window {
    KhataWindow() : ScreenBench::Window({.auth = false}) {}
};

template <typename ScreenT>
void benchMemory(benchmark::State &state, const std::function<ScreenT *()> &make, const std::function<bool(ScreenT *)> &ready)
{
    setup();
    ScreenBench::measureMemory<KhataWindow>(state, [&](KhataWindow &w) -> PagedListModel * { return show(w, make(), ready)->model(); });
}

// A customer out of the khata list (so the list's figures stay those of the shop as filled)
// whose ledger runs to `pages` pages; added on first use.
Customer longLedger(int pages)
{
    static QHash<int, Customer> made;
    if (!made.contains(pages)) {
        const Customer c = customer(QStringLiteral("c-long-%1").arg(pages), QStringLiteral("Long Ledger %1").arg(pages),
                                    QStringLiteral("97%1").arg(pages, 8, 10, QLatin1Char('0')), false);
        DatabaseHelper::instance().transaction([&] {
            store(c);
            for (int k = 0; k < pages * kLedgerPage; ++k)
                store(entry(c, now().addSecs(-60LL * k), 100 + k % 50, k % 3 ? QStringLiteral("debit") : QStringLiteral("credit")));
        });
        made.insert(pages, c);
    }
    return made.value(pages);
}

// The ledger drawn scrolled to its latest entries, every page read.
CustomerKhataDetailScreen *openLedger(ScreenBench::Window &w, int pages)
{
    auto *screen = new CustomerKhataDetailScreen(longLedger(pages));
    return show<CustomerKhataDetailScreen>(w, screen, [pages](CustomerKhataDetailScreen *s) {
        return s->model()->rowCount() == pages * kLedgerPage;
    });
}

ScreenBench::Weight weigh(KhataWindow &w, const CustomerKhataDetailScreen *s)
{
    QCoreApplication::processEvents();
    w.draw();
    return {s->model()->rowCount(), ScreenBench::widgetsUnder(w.window.get()), ScreenBench::heapBytes()};
}
} // namespace

static void BM_KhataOpen(benchmark::State &state) { benchOpen<KhataScreen>(state, khataReady); }
BENCHMARK(BM_KhataOpen)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
static void BM_KhataKeystroke(benchmark::State &state)
{
    benchKeystroke<KhataScreen>(state, khataReady, QStringLiteral("Customer 42 1"));
}
BENCHMARK(BM_KhataKeystroke)->Arg(1)->Arg(2)->Arg(5)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();
static void BM_KhataPage(benchmark::State &state) { benchPage<KhataScreen>(state, khataReady); }
BENCHMARK(BM_KhataPage)->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// One customer's ledger, from building the screen to its first frame with its entries.
static void BM_LedgerOpen(benchmark::State &state)
{
    auto &w = shop();
    const Customer c = customer(QStringLiteral("c-4242"), QStringLiteral("Customer 69 4242"), QString());
    for (auto _ : state) {
        auto *screen = new CustomerKhataDetailScreen(c);
        w.window->navigator()->push(screen);
        waitUntil([&] { return screen->model()->rowCount() == kEntries / kCustomers; });
        w.draw();
        state.PauseTiming();
        closeTop(w);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LedgerOpen)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// A ledger of 5,000 (range 0) or 50,000 entries as the user waits for it: built, loaded,
// scrolled to the latest entries and drawn there.
static void BM_LongLedgerOpenSettled(benchmark::State &state)
{
    auto &w = shop();
    const int entries = int(state.range(0));
    const Customer c = entries == kLongLedger
        ? customer(QStringLiteral("c-long"), QStringLiteral("Regular Buyer"), QStringLiteral("9900000000"))
        : longLedger(entries / kLedgerPage);
    for (auto _ : state) {
        auto *screen = new CustomerKhataDetailScreen(c);
        w.window->navigator()->push(screen);
        waitUntil([&] { return screen->model()->rowCount() == entries; });
        settle(w);
        state.PauseTiming();
        closeTop(w);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LongLedgerOpenSettled)->Arg(kLongLedger)->Arg(10 * kLongLedger)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

// The same ledger the first time after a start: opened on a fresh connection (SQLite's cache
// empty), as the user meets it.
static void BM_LongLedgerFirstOpen(benchmark::State &state)
{
    auto &w = shop();
    const int entries = int(state.range(0));
    const Customer c = entries == kLongLedger
        ? customer(QStringLiteral("c-long"), QStringLiteral("Regular Buyer"), QStringLiteral("9900000000"))
        : longLedger(entries / kLedgerPage);
    for (auto _ : state) {
        state.PauseTiming();
        DatabaseHelper::closeConnection();
        state.ResumeTiming();
        auto *screen = new CustomerKhataDetailScreen(c);
        w.window->navigator()->push(screen);
        waitUntil([&] { return screen->model()->rowCount() == entries; });
        settle(w);
        state.PauseTiming();
        closeTop(w);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LongLedgerFirstOpen)->Arg(kLongLedger)->Arg(10 * kLongLedger)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

// Scrolling that ledger from its latest entries: one screen up (range 0) or a jump to the
// oldest (range 1), drawn.
static void BM_LongLedgerScroll(benchmark::State &state)
{
    auto &w = shop();
    const Customer c = customer(QStringLiteral("c-long"), QStringLiteral("Regular Buyer"), QStringLiteral("9900000000"));
    auto *screen = new CustomerKhataDetailScreen(c);
    w.window->navigator()->push(screen);
    waitUntil([&] { return screen->model()->rowCount() == kLongLedger; });
    settle(w);
    QScrollBar *bar = screen->listView()->listView()->verticalScrollBar();
    const bool jump = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        if (jump || bar->value() == bar->minimum())
            bar->setValue(bar->maximum());
        // Records let go far from the screen are let go before the timed step.
        ScreenBench::settle();
        w.draw();
        state.ResumeTiming();
        bar->setValue(jump ? bar->minimum() : bar->value() - bar->pageStep());
        screen->listView()->listView()->viewport()->repaint();
    }
    closeTop(w);
}
BENCHMARK(BM_LongLedgerScroll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_EstimatesOpen(benchmark::State &state) { benchOpen<EstimateListScreen>(state, estimatesReady); }
BENCHMARK(BM_EstimatesOpen)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
// The estimate list as the user waits for it: built, its first page drawn, and every call the
// opening queued (a holder reload, say) run and drawn again.
static void BM_EstimatesOpenSettled(benchmark::State &state)
{
    auto &w = shop();
    for (auto _ : state) {
        openScreen<EstimateListScreen>(w, estimatesReady);
        settle(w);
        state.PauseTiming();
        closeTop(w);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EstimatesOpenSettled)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
static void BM_EstimatesKeystroke(benchmark::State &state)
{
    benchKeystroke<EstimateListScreen>(state, estimatesReady, QStringLiteral("client 12"));
}
BENCHMARK(BM_EstimatesKeystroke)->Arg(1)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();
static void BM_EstimatesPage(benchmark::State &state) { benchPage<EstimateListScreen>(state, estimatesReady); }
BENCHMARK(BM_EstimatesPage)->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_KhataMemory(benchmark::State &state)
{
    benchMemory<KhataScreen>(state, [] { return new KhataScreen; }, khataReady);
}
BENCHMARK(BM_KhataMemory)->Apply(ScreenBench::memoryRuns);
static void BM_EstimatesMemory(benchmark::State &state)
{
    benchMemory<EstimateListScreen>(state, [] { return new EstimateListScreen; }, estimatesReady);
}
BENCHMARK(BM_EstimatesMemory)->Apply(ScreenBench::memoryRuns);
// A long ledger, opened at its latest entries (the end of its rows), is weighed against a
// ledger of one page, each in a fresh window: what it holds should follow the rows on screen.
static void BM_LedgerMemory(benchmark::State &state)
{
    setup();
    const int pages = int(state.range(0));
    // SQLite's page cache and Qt's caches first take in both ledgers.
    for (int warm : {1, pages}) {
        KhataWindow w;
        openLedger(w, warm);
    }
    for (auto _ : state) {
        ScreenBench::Weight one;
        {
            KhataWindow w;
            one = weigh(w, openLedger(w, 1));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        KhataWindow w;
        ScreenBench::reportMemory(state, one, weigh(w, openLedger(w, pages)));
    }
}
// 5,000 and 50,000 entries, each weighed against a ledger of one page.
BENCHMARK(BM_LedgerMemory)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();

int main(int argc, char **argv) { return ScreenBench::run(argc, argv); }
