// The customer list of a shop whose 200 customers each have a 12-megapixel phone photo
// (4000 x 3000 JPEG, as a phone stores it). Opened as the application shows it: the time to the
// first frame with its cards, and the heap it costs once open and once every card was drawn.
#include "home_fixture.h"
#include "picture_files.h"
#include "screen_window.h"
#include "models/customer.h"
#include "platform/app_paths.h"
#include "providers/customer_provider.h"
#include "screens/customers/customer_list_screen.h"
#include "widgets/card_list_view.h"

#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <benchmark/benchmark.h>

using namespace HomeFixture;

namespace {
constexpr int kCustomers = 200;

struct Setup : ScreenBench::Sandbox {
    QStringList photos;
    // Photos under `folder`: the app's own pictures folder, or one it never writes to.
    Setup() : Sandbox(now(), completeProfile())
    {
        FakeConnectivity::install({});
        const QByteArray photo = PictureFiles::photoJpeg(4000, 3000);
        const QString folder = QDir(env.root()).filePath(QStringLiteral("gallery"));
        QDir().mkpath(folder);
        DatabaseHelper &db = DatabaseHelper::instance();
        db.transaction([&] {
            for (int k = 0; k < kCustomers; ++k) {
                const QString path = QDir(folder).filePath(QStringLiteral("IMG_%1.jpg").arg(k));
                QFile f(path);
                f.open(QIODevice::WriteOnly);
                f.write(photo);
                photos << path;
                Customer c;
                c.id = QStringLiteral("customer-%1").arg(k, 3, 10, QLatin1Char('0'));
                c.name = QStringLiteral("Customer %1").arg(k);
                c.phone = QStringLiteral("98220%1").arg(k, 5, 10, QLatin1Char('0'));
                c.address = QStringLiteral("%1, Station Road, Nagpur").arg(k);
                c.localPhotoPath = path;
                c.createdAt = now();
                db.insertCustomer(CustomerProvider::_customerToMap(c));
            }
        });
    }
    // A new time on every photo: nothing decoded before is taken for it.
    void touchPhotos()
    {
        static int turn = 0;
        const QDateTime at = QDateTime::currentDateTime().addSecs(++turn);
        for (const QString &p : photos) {
            QFile f(p);
            f.open(QIODevice::ReadWrite);
            f.setFileTime(at, QFileDevice::FileModificationTime);
        }
    }
};

Setup &setup()
{
    static Setup s;
    return s;
}

struct Window : ScreenBench::Window {
    Window() : ScreenBench::Window({.auth = false, .root = new QLabel(QStringLiteral("home"))}) {}
    CustomerListScreen *open()
    {
        auto *screen = new CustomerListScreen;
        window->navigator()->push(screen);
        ScreenBench::waitUntil([&] { return screen->isVisible() && screen->model()->rowCount() > 0; });
        screen->listView()->listView()->viewport()->repaint();
        return screen;
    }
};

// Opening the list with every photo read afresh from its 12 megapixels.
void BM_PhotoCardsOpen(benchmark::State &state)
{
    Setup &s = setup();
    Window w;
    for (auto _ : state) {
        state.PauseTiming();
        s.touchPhotos();
        const double before = ScreenBench::heapBytes();
        state.ResumeTiming();
        w.open();
        state.PauseTiming();
        state.counters["heap_growth_MB"] = (ScreenBench::heapBytes() - before) / 1e6;
        w.window->navigator()->pop();
        for (int k = 0; k < 20; ++k)
            QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// The heap once every card of the 200 was drawn: scrolled to the end and back.
void BM_PhotoCardsAllDrawn(benchmark::State &state)
{
    Setup &s = setup();
    Window w;
    for (auto _ : state) {
        s.touchPhotos();
        const double before = ScreenBench::heapBytes();
        CustomerListScreen *screen = w.open();
        QAbstractItemView *view = screen->listView()->listView();
        while (screen->model()->canFetchMore(QModelIndex()))
            screen->model()->fetchMore(QModelIndex());
        QScrollBar *bar = view->verticalScrollBar();
        for (int y = 0; y <= bar->maximum(); y += std::max(1, view->viewport()->height() / 2)) {
            bar->setValue(y);
            view->viewport()->repaint();
        }
        bar->setValue(bar->maximum());
        view->viewport()->repaint();
        state.counters["cards"] = screen->model()->rowCount();
        state.counters["heap_growth_MB"] = (ScreenBench::heapBytes() - before) / 1e6;
        w.window->navigator()->pop();
        for (int k = 0; k < 20; ++k)
            QCoreApplication::processEvents();
    }
}

void measured(benchmark::internal::Benchmark *b)
{
    b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();
}

} // namespace

BENCHMARK(BM_PhotoCardsOpen)->Apply(measured);
BENCHMARK(BM_PhotoCardsAllDrawn)->Apply(measured);

int main(int argc, char **argv) { return ScreenBench::run(argc, argv); }
