// The bill lists at scale: the invoice list, History and Home's cards opened on a database of
// 100,000 bills, 10,000 customers and 5,000 items. Each screen is measured opening (to its
// first page drawn), a search keystroke that brings the text to 1, 2 and 5 characters (the
// page and, where the screen shows them, the counts or sums, drawn), reading page 2, 10 and
// 50 (drawn), and what the heap and the window grow by with 10 and 50 pages loaded.
// Searches of texts that match few bills (Devanagari names, a rare pair of letters, a name
// only the oldest bills carry, "a%b") are timed at their last keystroke and as the first
// search after the database is opened; the longest stall of the UI thread is measured while
// Home counts again after a pull of 5,000 bills, and after the first open of 100,000 bills
// whose search figures are still to be worked out. The first scroll of each list is timed on a
// freshly opened database.
#include "bills_at_scale.h"
#include "home_fixture.h"
#include "screen_window.h"

#include "screens/invoices/history_screen.h"
#include "screens/invoices/invoice_screen.h"
#include "services/sync/sync_service.h"
#include "widgets/card_list_view.h"
#include "widgets/chips.h"
#include "widgets/search_field.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QListView>
#include <QScrollArea>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace HomeFixture;

namespace {
using namespace BillsAtScale;

struct Setup : ScreenBench::Sandbox {
    Setup() : Sandbox(now(), completeProfile())
    {
        FakeConnectivity::install({QStringLiteral("wifi")});
        FakeInternetProbe::install().queued = QList<bool>(100000, true);
        HomeScreen::setRoutes(markerRoutes());
        fill();
        foldAll();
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

// History narrowed to a period and a status, then the keystroke that makes the search `text`
// (the page and the sums of the narrowed bills, drawn).
void benchFilteredKey(benchmark::State &state, HistoryScreen::HistoryPeriod period,
                      HistoryScreen::StatusFilter status, const QString &text)
{
    setup();
    Window w;
    auto *screen = new HistoryScreen;
    w.window->navigator()->push(screen);
    waitUntil([&] { return screen->model()->hasLoaded(); });
    screen->choosePeriod(period);
    screen->chooseStatus(status);
    for (auto _ : state) {
        state.PauseTiming();
        screen->searchField()->setText(text.chopped(1));
        QCoreApplication::processEvents();
        w.draw();
        state.ResumeTiming();
        screen->searchField()->setText(text);
        QCoreApplication::processEvents();
        w.draw();
        state.PauseTiming();
        state.counters["rows"] = screen->model()->rowCount();
        state.ResumeTiming();
    }
}

// The first key of a search after a start: History opened on a fresh connection (SQLite's
// cache empty), settled, the period and status chosen and settled, then the last key of `text`.
void benchFirstFilteredKey(benchmark::State &state, HistoryScreen::HistoryPeriod period,
                           HistoryScreen::StatusFilter status, const QString &text)
{
    setup();
    for (auto _ : state) {
        state.PauseTiming();
        DatabaseHelper::closeConnection();
        auto w = std::make_unique<Window>();
        auto *screen = new HistoryScreen;
        w->window->navigator()->push(screen);
        waitUntil([&] { return screen->model()->hasLoaded(); });
        w->draw();
        ScreenBench::settle();
        screen->choosePeriod(period);
        screen->chooseStatus(status);
        screen->searchField()->setText(text.chopped(1));
        QCoreApplication::processEvents();
        w->draw();
        ScreenBench::settle();
        state.ResumeTiming();
        screen->searchField()->setText(text);
        QCoreApplication::processEvents();
        w->draw();
        state.PauseTiming();
        state.counters["rows"] = screen->model()->rowCount();
        w.reset();
        state.ResumeTiming();
    }
}

// Times `act` on a screen opened on a fresh connection (SQLite's cache empty) and settled:
// what the user meets the first time after the database is opened.
void benchAfterFreshOpen(benchmark::State &state, const Open &open, const std::function<void(const Probe &)> &act)
{
    setup();
    for (auto _ : state) {
        state.PauseTiming();
        DatabaseHelper::closeConnection();
        auto w = std::make_unique<Window>();
        const Probe p = open(*w);
        waitUntil([&] { return p.model->hasLoaded(); });
        w->draw();
        ScreenBench::settle();
        state.ResumeTiming();
        act(p);
        QCoreApplication::processEvents();
        w->draw();
        state.PauseTiming();
        state.counters["rows"] = p.model->rowCount();
        w.reset();
        state.ResumeTiming();
    }
}

// The first search: the whole text arrives at once, as a paste would.
void benchFirstSearch(benchmark::State &state, const Open &open, const QString &text)
{
    benchAfterFreshOpen(state, open, [&](const Probe &p) { p.search->setText(text); });
}

// The longest time the UI thread goes without returning to its event loop, measured from
// start() until the object goes.
class StallProbe {
public:
    StallProbe()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_since.nsecsElapsed() / 1e6);
            m_since.restart();
        });
    }
    void start()
    {
        m_longest = 0;
        m_since.start();
        m_timer.start();
    }
    double longestMs() const { return std::max(m_longest, m_since.nsecsElapsed() / 1e6); }
    // The loop turns here: the bench's own grab stands in for a paint, which the app runs as
    // an event of its own, so the work before it and the grab are stalls apart.
    void turn()
    {
        m_longest = longestMs();
        m_since.restart();
    }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    double m_longest = 0;
};

// Runs the event loop until `done` holds and nothing queued is left for 200 ms: the stall
// probe sees every piece of work that follows.
void runUntilQuiet(const std::function<bool()> &done)
{
    waitUntil(done);
    ScreenBench::settle();
    ScreenBench::settle();
}

bool totalShows(HomeScreen *home, int count)
{
    return home->totalChip()->text().endsWith(QStringLiteral(": ") + QString::number(count));
}

// A pull of 5,000 bills written (not timed), then the holders told, as a sync ends: the time
// until Home's count shows them and the longest stall of the UI thread until all is quiet.
void benchPullThenCount(benchmark::State &state)
{
    setup();
    DatabaseHelper &db = DatabaseHelper::instance();
    Window w;
    const Probe p = openHome(w);
    auto *home = static_cast<HomeScreen *>(p.screen);
    waitUntil([&] { return p.model->hasLoaded(); });
    const int before = db.getInvoiceCount();
    double stall = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QList<qint64> pulled;
        db.transaction([&] {
            for (int k = 0; k < 5000; ++k) {
                Invoice inv = bill(QStringLiteral("P%1-%2").arg(round).arg(k), customerName(k % kCustomers),
                                   now().addSecs(-600LL * (k + 1) - 7), 120.0 + k % 50);
                inv.remoteId = QStringLiteral("pulled-%1-%2").arg(round).arg(k);
                pulled.append(db.insertInvoice(inv));
            }
        });
        ++round;
        StallProbe probe;
        probe.start();
        state.ResumeTiming();
        emit SyncService::instance().syncStream(QStringLiteral("completed_invoices"));
        waitUntil([&] { return totalShows(home, before + 5000); });
        state.PauseTiming();
        runUntilQuiet([] { return true; });
        stall = std::max(stall, probe.longestMs());
        db.transaction([&] {
            for (qint64 id : pulled)
                db.deleteInvoice(id);
        });
        emit SyncService::instance().syncStream(QStringLiteral("completed_invoices"));
        runUntilQuiet([&] { return totalShows(home, before); });
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = stall;
}

// Home opened on 100,000 bills whose short-search figures are all still to be worked out, as
// on the first open after they were built: the time to the first page and counts, and the
// longest stall of the UI thread until all is quiet.
void benchFirstOpenUnfolded(benchmark::State &state)
{
    setup();
    DatabaseHelper &db = DatabaseHelper::instance();
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Changes still logged would be counted twice.
        foldAll();
        db.transaction([&] {
            db.rawQuery(QStringLiteral("DELETE FROM invoice_gram_totals"));
            db.rawQuery(QStringLiteral(
                "INSERT INTO invoice_gram_changes (sign, clientName, clientPhone, invoiceNumber, paid, due, month, kind) "
                "SELECT 1, clientName, clientPhone, invoiceNumber, COALESCE(paidAmount, 0), %1, substr(date, 1, 7), "
                "(COALESCE(%1 > 0, 0) * %2) | ((COALESCE(paidAmount, 0) = 0) * %3) "
                "| (COALESCE(status LIKE 'paid', 0) * %4) FROM invoices")
                            .arg(QLatin1String(DatabaseHelper::kOwedSql))
                            .arg(DatabaseHelper::kGramOwes)
                            .arg(DatabaseHelper::kGramNothingPaid)
                            .arg(DatabaseHelper::kGramMarkedPaid));
        });
        DatabaseHelper::closeConnection();
        StallProbe probe;
        probe.start();
        state.ResumeTiming();
        auto w = std::make_unique<Window>();
        const Probe p = openHome(*w);
        auto *home = static_cast<HomeScreen *>(p.screen);
        waitUntil([&] { return p.model->hasLoaded() && totalShows(home, kBills); });
        probe.turn();
        w->draw();
        probe.turn();
        state.PauseTiming();
        runUntilQuiet([] { return true; });
        stall = std::max(stall, probe.longestMs());
        w.reset();
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = stall;
}

// The first scroll: the list reads and draws its second page.
void benchFirstScroll(benchmark::State &state, const Open &open)
{
    benchAfterFreshOpen(state, open, [](const Probe &p) { p.model->fetchMore(); });
}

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
        ScreenBench::loadPages(p.model, page - 1);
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

// This year's bills still due (7,144 of the 10,716 since 1 January 2024), this month's unpaid
// ones and the last seven days' paid ones, searched for one character, two and five.
#define FILTERED_KEY(label, period, status, text)                                                                  \
    BENCHMARK_CAPTURE(benchFilteredKey, label, HistoryScreen::HistoryPeriod::period,                             \
                      HistoryScreen::StatusFilter::status, QStringLiteral(text))                                  \
        ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->UseRealTime();
#define FIRST_FILTERED_KEY(label, period, status, text)                                                            \
    BENCHMARK_CAPTURE(benchFirstFilteredKey, label, HistoryScreen::HistoryPeriod::period,                        \
                      HistoryScreen::StatusFilter::status, QStringLiteral(text))                                  \
        ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
FIRST_FILTERED_KEY(year_due_kum, year, due, "kum")
FIRST_FILTERED_KEY(year_due_kumar, year, due, "kumar")
FIRST_FILTERED_KEY(all_all_mill, all, all, "mill")
FIRST_FILTERED_KEY(year_paid_kum, year, paid, "kum")
FIRST_FILTERED_KEY(month_unpaid_kum, month, unpaid, "kum")
FIRST_FILTERED_KEY(year_all_kum, year, all, "kum")
FILTERED_KEY(year_due_a, year, due, "a")
FILTERED_KEY(year_due_5, year, due, "5")
FILTERED_KEY(year_due_k, year, due, "k")
FILTERED_KEY(year_due_ku, year, due, "ku")
FILTERED_KEY(year_due_kumar, year, due, "kumar")
FILTERED_KEY(month_unpaid_a, month, unpaid, "a")
FILTERED_KEY(week_paid_a, week, paid, "a")

#define SEARCH_TEXT(screen, label, text)                                                                     \
    BENCHMARK_CAPTURE(benchLastKey, screen##_##label, Open(open_##screen), QStringLiteral(text))                   \
        ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->UseRealTime(); \
    BENCHMARK_CAPTURE(benchFirstSearch, screen##_##label, Open(open_##screen), QStringLiteral(text))               \
        ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
#define SEARCH_TEXTS(screen)                                                                                       \
    SEARCH_TEXT(screen, devanagari_1, "ज")                                                                         \
    SEARCH_TEXT(screen, devanagari_2, "जय")                                                                        \
    SEARCH_TEXT(screen, rare_pair, "zo")                                                                           \
    SEARCH_TEXT(screen, oldest_only, "mill")                                                                       \
    SEARCH_TEXT(screen, percent, "a%b")                                                                            \
    SEARCH_TEXT(screen, common, "kumar")
namespace {
const Open open_invoice_list = openInvoiceList;
const Open open_history = openHistory;
const Open open_home = openHome;
} // namespace
SEARCH_TEXTS(invoice_list)
// Two letters that no bill holds, a pair only the oldest bills hold, and Devanagari letters a
// few bills hold ("र") or none ("रम").
SEARCH_TEXT(invoice_list, pair_zu, "zu")
SEARCH_TEXT(invoice_list, pair_qu, "qu")
SEARCH_TEXT(invoice_list, oldest_pair, "mi")
SEARCH_TEXT(invoice_list, devanagari_ra, "र")
SEARCH_TEXT(invoice_list, devanagari_ram, "रम")
SEARCH_TEXTS(history)
SEARCH_TEXTS(home)

BENCHMARK_CAPTURE(benchFirstScroll, invoice_list, Open(openInvoiceList))->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK_CAPTURE(benchFirstScroll, history, Open(openHistory))->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK_CAPTURE(benchFirstScroll, home, Open(openHome))->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

BENCHMARK(benchPullThenCount)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(benchFirstOpenUnfolded)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();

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
