// The bill lists at scale: the invoice list, History and Home's cards opened on a database of
// 100,000 bills, 10,000 customers and 5,000 items. Each screen is measured opening (to its
// first page drawn), a search keystroke that brings the text to 1, 2 and 5 characters (the
// page and, where the screen shows them, the counts or sums, drawn), reading page 2, 10 and
// 50 (drawn), and what the heap and the window grow by with 10 and 50 pages loaded.
#include "home_fixture.h"
#include "screen_window.h"

#include "screens/invoices/history_screen.h"
#include "screens/invoices/invoice_screen.h"
#include "widgets/card_list_view.h"
#include "widgets/search_field.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollArea>
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

using namespace HomeFixture;

namespace {
constexpr int kBills = 100000;
constexpr int kCustomers = 10000;
constexpr int kItems = 5000;

const QStringList &firstNames()
{
    static const QStringList names{
        QStringLiteral("Asha"),  QStringLiteral("Bimal"), QStringLiteral("Chitra"), QStringLiteral("Deepak"),
        QStringLiteral("Esha"),  QStringLiteral("Farhan"), QStringLiteral("Gita"),  QStringLiteral("Harish"),
        QStringLiteral("Indu"),  QStringLiteral("Jatin"), QStringLiteral("Kiran"),  QStringLiteral("Lata"),
        QStringLiteral("Mohan"), QStringLiteral("Neha"),  QStringLiteral("Priya"),  QStringLiteral("Ravi"),
        QStringLiteral("Sita"),  QStringLiteral("Tarun"), QStringLiteral("Uma"),    QStringLiteral("Vijay")};
    return names;
}

const QStringList &lastNames()
{
    static const QStringList names{QStringLiteral("Traders"), QStringLiteral("Kumar"), QStringLiteral("Rao"),
                                   QStringLiteral("Jain"),    QStringLiteral("Stores"), QStringLiteral("Sharma"),
                                   QStringLiteral("Patel"),   QStringLiteral("Singh"), QStringLiteral("Gupta"),
                                   QStringLiteral("Enterprises")};
    return names;
}

QString customerName(int k)
{
    return firstNames().at(k % firstNames().size()) + QLatin1Char(' ') + lastNames().at((k / 7) % lastNames().size())
        + QLatin1Char(' ') + QString::number(k);
}

// One bill every ten minutes back from the fixture's "now", for one of the customers, two
// lines each; every fiftieth is the copy of a GST business invoice, every third is paid.
void fill()
{
    DatabaseHelper &db = DatabaseHelper::instance();
    db.transaction([&] {
        for (int k = 0; k < kCustomers; ++k) {
            db.insertCustomer({{QStringLiteral("id"), QStringLiteral("cust-%1").arg(k)},
                               {QStringLiteral("type"), QStringLiteral("Customer")},
                               {QStringLiteral("name"), customerName(k)},
                               {QStringLiteral("phone"), QStringLiteral("9%1").arg(100000000 + k * 7919 % 899999999)},
                               {QStringLiteral("address"), QStringLiteral("Main Road")},
                               {QStringLiteral("createdAt"), QStringLiteral("2024-01-01T10:00:00.000")}});
        }
        for (int k = 0; k < kItems; ++k) {
            db.insertItem({{QStringLiteral("id"), QStringLiteral("item-%1").arg(k)},
                           {QStringLiteral("description"), QStringLiteral("Item %1").arg(k)},
                           {QStringLiteral("price"), 10.0 + k % 90}});
        }
        for (int k = 0; k < kBills; ++k) {
            const int customer = (k * 37) % kCustomers;
            Invoice inv = bill(QStringLiteral("INV-%1").arg(k + 1, 6, 10, QLatin1Char('0')), customerName(customer),
                               now().addSecs(-600LL * (k + 1)), 100.0 + k % 300,
                               k % 50 == 0 ? QStringLiteral("TAX INVOICE") : QStringLiteral("School"));
            inv.clientPhone = QStringLiteral("9%1").arg(100000000 + customer * 7919 % 899999999);
            inv.paidAmount = k % 3 == 0 ? inv.total : 0.0;
            inv.dueAmount = inv.total - *inv.paidAmount;
            inv.status = k % 3 == 0 ? QStringLiteral("Paid") : QStringLiteral("Pending");
            for (int l = 0; l < 2; ++l) {
                InvoiceItem line;
                line.description = QStringLiteral("Item %1").arg((k + l) % kItems);
                line.quantity = 1;
                line.unitPrice = 50;
                line.total = 50;
                inv.items.append(line);
            }
            db.insertInvoice(inv);
        }
    });
}

struct Setup : ScreenBench::Sandbox {
    Setup() : Sandbox(now(), completeProfile())
    {
        FakeConnectivity::install({QStringLiteral("wifi")});
        FakeInternetProbe::install().queued = QList<bool>(100000, true);
        HomeScreen::setRoutes(markerRoutes());
        fill();
        // The figures kept for short searches take in the filled bills once, as after an upgrade.
        DatabaseHelper::InvoiceFilter any;
        any.searchQuery = QStringLiteral("a");
        DatabaseHelper::instance().countInvoices(any);
    }
};

Setup &setup()
{
    static Setup s;
    return s;
}

using ScreenBench::waitUntil;

using ScreenBench::Window;

// What a bench needs of a screen: its model, its search field, and how to reach the end of
// its list (the list's own scroll bar, or Home's dashboard).
struct Probe {
    QWidget *screen = nullptr;
    RecordListModel<Invoice> *model = nullptr;
    SearchField *search = nullptr;
};

using Open = std::function<Probe(Window &)>;

Probe openInvoiceList(Window &w)
{
    auto *s = new InvoiceScreen;
    w.window->navigator()->push(s);
    return {s, s->model(), s->searchField()};
}

Probe openHistory(Window &w)
{
    auto *s = new HistoryScreen;
    w.window->navigator()->push(s);
    return {s, s->model(), s->searchField()};
}

Probe openHome(Window &w)
{
    auto *s = new HomeScreen;
    w.window->navigator()->push(s);
    return {s, s->model(), s->searchField()};
}

void benchOpen(benchmark::State &state, const Open &open)
{
    setup();
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<Window>();
        state.ResumeTiming();
        const Probe p = open(*w);
        waitUntil([&] { return p.model->hasLoaded() && p.screen->isVisible(); });
        w->draw();
        state.PauseTiming();
        state.counters["rows"] = p.model->rowCount();
        w.reset();
        state.ResumeTiming();
    }
}

// The last keystroke of `text`, typed as the user types it.
void benchLastKey(benchmark::State &state, const Open &open, const QString &text)
{
    setup();
    Window w;
    const Probe p = open(w);
    waitUntil([&] { return p.model->hasLoaded(); });
    for (auto _ : state) {
        state.PauseTiming();
        p.search->setText(text.chopped(1));
        w.draw();
        state.ResumeTiming();
        p.search->setText(text);
        QCoreApplication::processEvents();
        w.draw();
        state.PauseTiming();
        state.counters["rows"] = p.model->rowCount();
        state.ResumeTiming();
    }
}

// The keystroke that brings the search from one character less to `length` characters.
void benchKeystroke(benchmark::State &state, const Open &open)
{
    benchLastKey(state, open, QStringLiteral("kumar").left(int(state.range(0))));
}

// The last keystroke of a search text that holds "%" or "_".
void benchSignText(benchmark::State &state, const Open &open, const QString &text) { benchLastKey(state, open, text); }

// Reading page `n` with n - 1 pages already loaded.
void benchPage(benchmark::State &state, const Open &open)
{
    setup();
    const int page = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<Window>();
        const Probe p = open(*w);
        waitUntil([&] { return p.model->hasLoaded(); });
        while (p.model->rowCount() < (page - 1) * InvoiceProvider::pageSize && p.model->hasMore())
            p.model->fetchMore();
        w->draw();
        state.ResumeTiming();
        p.model->fetchMore();
        QCoreApplication::processEvents();
        w->draw();
        state.PauseTiming();
        state.counters["rows"] = p.model->rowCount();
        w.reset();
        state.ResumeTiming();
    }
}

void benchMemory(benchmark::State &state, const Open &open)
{
    setup();
    ScreenBench::measureMemory<Window>(state, [&](Window &w) -> PagedListModel * { return open(w).model; });
}
} // namespace

BENCHMARK_CAPTURE(benchOpen, invoice_list, Open(openInvoiceList))->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK_CAPTURE(benchOpen, history, Open(openHistory))->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK_CAPTURE(benchOpen, home, Open(openHome))->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

BENCHMARK_CAPTURE(benchKeystroke, invoice_list, Open(openInvoiceList))
    ->Arg(1)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK_CAPTURE(benchKeystroke, history, Open(openHistory))
    ->Arg(1)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK_CAPTURE(benchKeystroke, home, Open(openHome))
    ->Arg(1)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK_CAPTURE(benchSignText, invoice_list_percent, Open(openInvoiceList), QStringLiteral("a%b"))
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK_CAPTURE(benchSignText, history_percent, Open(openHistory), QStringLiteral("a%b"))
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->UseRealTime();

BENCHMARK_CAPTURE(benchPage, invoice_list, Open(openInvoiceList))
    ->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK_CAPTURE(benchPage, history, Open(openHistory))
    ->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK_CAPTURE(benchPage, home, Open(openHome))
    ->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

BENCHMARK_CAPTURE(benchMemory, invoice_list, Open(openInvoiceList))->Apply(ScreenBench::memoryRuns);
BENCHMARK_CAPTURE(benchMemory, history, Open(openHistory))->Apply(ScreenBench::memoryRuns);
BENCHMARK_CAPTURE(benchMemory, home, Open(openHome))->Apply(ScreenBench::memoryRuns);

int main(int argc, char **argv) { return ScreenBench::run(argc, argv); }
