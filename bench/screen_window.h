#pragma once

#include "screen_bench.h"

#include "models/shop_profile.h"
#include "platform/clock.h"
#include "platform/secret_store.h"
#include "providers/app_providers.h"
#include "providers/auth_provider.h"
#include "providers/profile_provider.h"
#include "recording_sync.h"
#include "services/storage/database_helper.h"
#include "test_env.h"
#include "utils/app_theme.h"
#include "widgets/record_list_model.h"
#include "widgets/navigator.h"
#include "widgets/root_window.h"

#include <QWidget>
#include <QWindow>
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ScreenBench {

// A sandbox with a fresh database, the clock held at `now` and the shop's profile complete;
// each bench fills the database after.
struct Sandbox {
    TestEnv env;
    Sandbox(const QDateTime &now, const ShopProfile &shop)
    {
        applyAppTheme(AppTheme::lightTheme());
        SecretStore::useInMemory();
        DatabaseHelper::reset();
        Clock::setFixed(now);
        ProfileProvider().saveProfile(shop);
    }
};

struct WindowOptions {
    // A signed-in user's provider, for screens that read it (Home and the bill lists).
    bool auth = true;
    // The screen at the bottom of the window (none when null).
    QWidget *root = nullptr;
    // Built once the providers are there, and pushed before the window is first shown.
    std::function<QWidget *()> first = {};
};

// The holders and a window as the application has them, at a desktop size, shown and exposed.
struct Window {
    RecordingSync sync;
    ProfileProvider profile;
    std::optional<AuthProvider> auth;
    std::unique_ptr<AppProviders> providers;
    std::unique_ptr<RootWindow> window;

    explicit Window(const WindowOptions &o = {})
    {
        if (o.auth)
            auth.emplace();
        providers = std::make_unique<AppProviders>();
        providers->provide(&profile);
        if (auth)
            providers->provide(&*auth);
        window = std::make_unique<RootWindow>(o.root);
        if (o.first)
            window->navigator()->push(o.first());
        window->resize(1280, 800);
        window->show();
        waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); });
    }
    // The screens go before the holders they watch.
    ~Window()
    {
        window.reset();
        providers.reset();
    }
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    // Draws what changed, as the next frame would.
    void draw() { benchmark::DoNotOptimize(window->grab()); }
};

// Reads pages until `pages` are held or the list ends, as scrolling to its end would.
inline void loadPages(PagedListModel *model, int pages)
{
    while (model->rowCount() < pages * model->pageSize() && model->hasMore()) {
        const int before = model->rowCount();
        model->fetchMore();
        if (model->rowCount() == before)
            qFatal("a page read added no rows: %s", qPrintable(model->lastError()));
    }
}

// Lets what the last actions left for later (layouts, a model letting records go) run.
inline void settle()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A list's rows, its window's widgets and the heap at one moment.
struct Weight {
    int rows = 0;
    int widgets = 0;
    double heap = 0;
};

// The counters of a memory bench: what `many` pages hold beside `one`.
inline void reportMemory(benchmark::State &state, const Weight &one, const Weight &many)
{
    const double grown = many.heap - one.heap;
    state.counters["rows"] = many.rows;
    state.counters["widgets_1_page"] = one.widgets;
    state.counters["widgets_n_pages"] = many.widgets;
    state.counters["heap_grown_kb"] = grown / 1024;
    state.counters["bytes_per_row"] = many.rows > one.rows ? grown / (many.rows - one.rows) : 0;
}

// What the heap and the window hold with `range(0)` pages of a list loaded, beside its first
// page. `open` puts the list's screen in a window and gives its model. Only the view touches
// rows: a model may keep just the records near the screen and read the others when painted.
template <typename W>
void measureMemory(benchmark::State &state, const std::function<PagedListModel *(W &)> &open)
{
    const int pages = int(state.range(0));
    const auto opened = [&](W &w) {
        PagedListModel *model = open(w);
        waitUntil([&] { return model->hasLoaded(); });
        settle();
        w.draw();
        settle();
        return model;
    };
    {
        // SQLite's page cache, and Qt's font and style caches, first take in what these pages
        // need, so that neither counts below.
        W warm;
        loadPages(opened(warm), pages);
        QCoreApplication::processEvents();
        warm.draw();
    }
    for (auto _ : state) {
        auto w = std::make_unique<W>();
        PagedListModel *model = opened(*w);
        const double heapOne = heapBytes();
        const int rowsOne = model->rowCount();
        const int widgetsOne = widgetsUnder(w->window.get());
        if (rowsOne > model->pageSize()) {
            // The screen read further pages by itself: there is no one page to weigh against.
            const std::string why = std::to_string(rowsOne) + " rows were read before the first frame";
            state.SkipWithError(why.c_str());
            break;
        }
        loadPages(model, pages);
        settle();
        w->draw();
        settle();
        reportMemory(state, {rowsOne, widgetsOne, heapOne}, {model->rowCount(), widgetsUnder(w->window.get()), heapBytes()});
    }
}

// Ten and fifty pages, each run in a fresh window; the median of three runs is reported.
inline void memoryRuns(benchmark::internal::Benchmark *b)
{
    b->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();
}

} // namespace ScreenBench
