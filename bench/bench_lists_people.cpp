// The customer list and the item grid over a large shop: 100,000 bills, 10,000 customers and
// 5,000 items. Each is opened as the application shows it; then a search is typed, pages
// further down are read, and the heap and the window are weighed with 10 and 50 pages loaded.
#include "home_fixture.h"
#include "screen_window.h"
#include "models/customer.h"
#include "providers/customer_provider.h"
#include "screens/customers/customer_list_screen.h"
#include "screens/items/item_list_screen.h"
#include "widgets/search_field.h"

#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <memory>

using namespace HomeFixture;

namespace {
constexpr int kBills = 100000;
constexpr int kCustomers = 10000;
constexpr int kItems = 5000;

const QStringList kFirst = {QStringLiteral("Ramesh"), QStringLiteral("Suresh"), QStringLiteral("Anita"),
                            QStringLiteral("Priya"),  QStringLiteral("Vikram"), QStringLiteral("Kiran"),
                            QStringLiteral("Zoya"),   QStringLiteral("Arjun"),  QStringLiteral("Meera"),
                            QStringLiteral("Farhan"), QStringLiteral("Deepak"), QStringLiteral("Lakshmi")};
const QStringList kLast = {QStringLiteral("Kumar"), QStringLiteral("Sharma"), QStringLiteral("Patel"),
                           QStringLiteral("Reddy"), QStringLiteral("Iyer"),   QStringLiteral("Khan"),
                           QStringLiteral("Singh"), QStringLiteral("Das"),    QStringLiteral("Nair"),
                           QStringLiteral("Gupta")};
const QStringList kGoods = {QStringLiteral("Rice"),   QStringLiteral("Cement"), QStringLiteral("Notebook"),
                            QStringLiteral("Pencil"), QStringLiteral("Soap"),   QStringLiteral("Bricks"),
                            QStringLiteral("Tea"),    QStringLiteral("Sugar"),  QStringLiteral("Cable")};

void fill()
{
    DatabaseHelper &db = DatabaseHelper::instance();
    db.transaction([&] {
        for (int k = 0; k < kBills; ++k)
            db.insertInvoice(bill(QStringLiteral("INV-%1").arg(k + 1, 6, 10, QLatin1Char('0')),
                                  QStringLiteral("Client %1").arg(k % kCustomers), now().addSecs(-60LL * (k + 1)),
                                  100.0 + k % 300));
        for (int k = 0; k < kCustomers; ++k) {
            Customer c;
            c.id = QStringLiteral("customer-%1").arg(k, 5, 10, QLatin1Char('0'));
            c.name = QStringLiteral("%1 %2 %3").arg(kFirst.at(k % kFirst.size()), kLast.at((k / 7) % kLast.size())).arg(k);
            c.phone = QStringLiteral("9%1").arg((k * 7919LL) % 1000000000LL, 9, 10, QLatin1Char('0'));
            c.address = QStringLiteral("%1, Market Road, Pune").arg(k % 400);
            c.createdAt = now();
            c.isFavorite = k % 250 == 0;
            db.insertCustomer(CustomerProvider::_customerToMap(c));
        }
        for (int k = 0; k < kItems; ++k) {
            Item i;
            i.id = QStringLiteral("item-%1").arg(k, 5, 10, QLatin1Char('0'));
            i.description = QStringLiteral("%1 %2").arg(kGoods.at(k % kGoods.size())).arg(k);
            i.price = 5 + (k * 37) % 900;
            i.stockQuantity = (k * 13) % 60;
            i.lowStockAlert = k % 3 == 0 ? std::optional<qint64>(10) : std::nullopt;
            i.trackStock = k % 5 != 0;
            i.barcode = QStringLiteral("890%1").arg(k, 7, 10, QLatin1Char('0'));
            db.insertItem(ItemProvider::_itemToMap(i));
        }
    });
}

struct Setup : ScreenBench::Sandbox {
    Setup() : Sandbox(now(), completeProfile())
    {
        FakeConnectivity::install({});
        QElapsedTimer t;
        t.start();
        fill();
        qInfo("filled in %lld ms", t.elapsed());
    }
};

Setup &setup()
{
    static Setup s;
    return s;
}

using ScreenBench::waitUntil;

// The holders and a window, as the application has them, over a plain root screen.
struct Window : ScreenBench::Window {
    Window() : ScreenBench::Window({.auth = false, .root = new QLabel(QStringLiteral("home"))}) {}
    // Pushes the screen and waits for its first frame with its first page.
    template <typename Screen>
    Screen *open(Screen *screen)
    {
        window->navigator()->push(screen);
        waitUntil([&] { return screen->isVisible() && screen->model()->rowCount() > 0; });
        screen->listView()->listView()->viewport()->repaint();
        return screen;
    }
    void settle()
    {
        for (int k = 0; k < 20; ++k)
            QCoreApplication::processEvents();
    }
};

// Whatever the view does with new rows (layout, painting) before the next frame is shown.
template <typename Screen>
void drawn(Screen *screen)
{
    QCoreApplication::processEvents();
    screen->listView()->listView()->viewport()->repaint();
}

template <typename Screen>
void benchOpen(benchmark::State &state)
{
    setup();
    Window w;
    for (auto _ : state) {
        auto *screen = w.open(new Screen);
        state.PauseTiming();
        state.counters["rows"] = screen->model()->rowCount();
        w.window->navigator()->pop();
        w.settle();
        state.ResumeTiming();
    }
}

// Two texts of the length asked for, typed in turn: each is one change of the search field.
QStringList searchesOf(int length, bool items)
{
    const QStringList words = items ? QStringList{QStringLiteral("cement 1"), QStringLiteral("sugar 20")}
                                    : QStringList{QStringLiteral("kumar 1"), QStringLiteral("sharma 2")};
    QStringList out;
    for (const QString &w : words)
        out << w.left(length);
    // One character alone: two letters that most names hold.
    if (length == 1)
        out = items ? QStringList{QStringLiteral("e"), QStringLiteral("a")} : QStringList{QStringLiteral("a"), QStringLiteral("r")};
    return out;
}

template <typename Screen>
void benchKeystroke(benchmark::State &state, bool items)
{
    setup();
    Window w;
    auto *screen = w.open(new Screen);
    const QStringList searches = searchesOf(int(state.range(0)), items);
    // Each run types the other text, as a user typing and correcting would.
    static int turn = 0;
    for (auto _ : state) {
        screen->searchField()->setText(searches.at(turn++ % searches.size()));
        drawn(screen);
        state.PauseTiming();
        state.counters["rows"] = screen->model()->rowCount();
        state.ResumeTiming();
    }
}

// The page asked for read at the end of the ones before it: the rows inserted, laid out, drawn.
template <typename Screen>
void benchPage(benchmark::State &state)
{
    setup();
    Window w;
    auto *screen = w.open(new Screen);
    const int page = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        screen->model()->reload();
        for (int k = 1; k < page - 1; ++k)
            screen->model()->fetchMore();
        w.settle();
        const int before = screen->model()->rowCount();
        state.ResumeTiming();
        screen->model()->fetchMore();
        drawn(screen);
        state.PauseTiming();
        state.counters["rows_read"] = screen->model()->rowCount() - before;
        state.counters["rows_held"] = screen->model()->rowCount();
        state.ResumeTiming();
    }
}

template <typename Screen>
void benchMemory(benchmark::State &state)
{
    setup();
    ScreenBench::measureMemory<Window>(state, [](Window &w) -> PagedListModel * { return w.open(new Screen)->model(); });
}

// Every run measures one action in a fresh window; the median of the runs is reported.
void measured(benchmark::internal::Benchmark *b)
{
    b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(25)->ReportAggregatesOnly(true)->UseRealTime();
}

} // namespace

static void BM_CustomersOpen(benchmark::State &state) { benchOpen<CustomerListScreen>(state); }
BENCHMARK(BM_CustomersOpen)->Apply(measured);

static void BM_CustomersKeystroke(benchmark::State &state) { benchKeystroke<CustomerListScreen>(state, false); }
BENCHMARK(BM_CustomersKeystroke)->Arg(1)->Arg(2)->Arg(5)->Apply(measured);

static void BM_CustomersPage(benchmark::State &state) { benchPage<CustomerListScreen>(state); }
BENCHMARK(BM_CustomersPage)->Arg(2)->Arg(10)->Arg(50)->Apply(measured);

static void BM_CustomersMemory(benchmark::State &state) { benchMemory<CustomerListScreen>(state); }
BENCHMARK(BM_CustomersMemory)->Apply(ScreenBench::memoryRuns);

static void BM_ItemsOpen(benchmark::State &state) { benchOpen<ItemListScreen>(state); }
BENCHMARK(BM_ItemsOpen)->Apply(measured);

static void BM_ItemsKeystroke(benchmark::State &state) { benchKeystroke<ItemListScreen>(state, true); }
BENCHMARK(BM_ItemsKeystroke)->Arg(1)->Arg(2)->Arg(5)->Apply(measured);

static void BM_ItemsPage(benchmark::State &state) { benchPage<ItemListScreen>(state); }
BENCHMARK(BM_ItemsPage)->Arg(2)->Arg(10)->Arg(50)->Apply(measured);

static void BM_ItemsMemory(benchmark::State &state) { benchMemory<ItemListScreen>(state); }
BENCHMARK(BM_ItemsMemory)->Apply(ScreenBench::memoryRuns);

int main(int argc, char **argv) { return ScreenBench::run(argc, argv); }
