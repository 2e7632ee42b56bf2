// The tax invoice list and the estimate list as the app opens them: a database of 100,000
// bills, 2,000 GST tax invoices of ten lines each and 2,000 estimates of five lines each. Each
// open starts from holders made afresh, with the holders Home makes at start already loaded,
// and runs until the screen's first page is drawn and every call the opening queued has run
// and been drawn again. The tax invoice list is also measured at a search keystroke (1, 2 and
// 5 characters), at reading page 2, 10 and 50, and in memory with 10 and 50 pages loaded.
#include "home_fixture.h"
#include "screen_window.h"

#include "models/estimate.h"
#include "models/invoice_template.h"
#include "providers/customer_provider.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "screens/business/business_invoice_list_screen.h"
#include "screens/estimates/estimate_list_screen.h"
#include "widgets/card_list_view.h"
#include "widgets/search_field.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

using namespace HomeFixture;

namespace {
constexpr int kBills = 100000;
constexpr int kTaxInvoices = 2000;
constexpr int kEstimates = 2000;

QString customerName(int k)
{
    static const QStringList first{QStringLiteral("Asha"), QStringLiteral("Bimal"), QStringLiteral("Chitra"),
                                   QStringLiteral("Deepak"), QStringLiteral("Esha"), QStringLiteral("Farhan"),
                                   QStringLiteral("Gita"), QStringLiteral("Harish"), QStringLiteral("Indu"),
                                   QStringLiteral("Jatin")};
    static const QStringList last{QStringLiteral("Traders"), QStringLiteral("Kumar"), QStringLiteral("Rao"),
                                  QStringLiteral("Jain"), QStringLiteral("Stores"), QStringLiteral("Sharma"),
                                  QStringLiteral("Patel")};
    return first.at(k % first.size()) + QLatin1Char(' ') + last.at((k / 3) % last.size()) + QLatin1Char(' ')
        + QString::number(k % 500);
}

// A tax invoice as the form saves it: the shop's details, ten lines with their GST figures.
InvoiceTemplate taxInvoice(int k)
{
    InvoiceTemplate t;
    t.businessName = QStringLiteral("Sharma Stores");
    t.address = QStringLiteral("12 MG Road, Pune");
    t.mobileNo = QStringLiteral("+91 9876543210");
    t.gstNo = QStringLiteral("27ABCDE1234F1Z5");
    t.invoiceType = k % 5 ? QStringLiteral("TAX INVOICE") : QStringLiteral("BILL OF SUPPLY");
    t.invoiceNo = QStringLiteral("%1").arg(k + 1, 3, 10, QLatin1Char('0'));
    const QDateTime at = now().addSecs(-3600LL * 5 * k);
    t.date = at.toString(QStringLiteral("dd/MM/yyyy"));
    t.time = at.toString(QStringLiteral("HH:mm"));
    t.customerName = customerName(k);
    t.customerMobile = QStringLiteral("9%1").arg(100000000 + k * 7919 % 899999999);
    t.customerAddress = QStringLiteral("Shop %1, Station Road, Nashik").arg(k % 90);
    t.paymentMode = k % 3 ? QStringLiteral("Cash") : QStringLiteral("Online Transfer");
    for (int l = 0; l < 10; ++l) {
        invoice_template::InvoiceItem line;
        line.sno = QString::number(l + 1);
        line.description = QStringLiteral("Item %1").arg((k + l) % 300);
        line.hsnSac = QStringLiteral("8516");
        line.quantity = QStringLiteral("2");
        line.rate = QStringLiteral("500.00");
        line.amount = line.taxableValue = QStringLiteral("1000.00");
        line.gstRate = QStringLiteral("18.0%");
        line.gstAmount = QStringLiteral("180.00");
        line.cgstRate = line.sgstRate = QStringLiteral("9.00%");
        line.cgstAmount = line.sgstAmount = QStringLiteral("90.00");
        line.total = QStringLiteral("1180.00");
        t.items.append(line);
    }
    t.taxableAmount = t.totalAmount = QStringLiteral("10000.00");
    t.cgstAmount = t.sgstAmount = QStringLiteral("900.00");
    t.grandTotal = QString::number(11800 + k) + QStringLiteral(".00");
    t.balanceAmount = t.grandTotal;
    t.remoteId = QStringLiteral("tax-%1").arg(k);
    t.syncState = QStringLiteral("synced");
    return t;
}

void fill()
{
    DatabaseHelper &db = DatabaseHelper::instance();
    db.transaction([&] {
        for (int k = 0; k < kBills; ++k) {
            Invoice inv = bill(QStringLiteral("INV-%1").arg(k + 1, 6, 10, QLatin1Char('0')), customerName(k),
                               now().addSecs(-600LL * (k + 1)), 100.0 + k % 300);
            InvoiceItem line;
            line.description = QStringLiteral("Item %1").arg(k % 300);
            line.quantity = 1;
            line.unitPrice = line.total = inv.total;
            inv.items = {line, line};
            db.insertInvoice(inv);
        }
        for (int k = 0; k < kTaxInvoices; ++k)
            db.insertBusinessInvoice(taxInvoice(k));
        for (int k = 0; k < kEstimates; ++k) {
            Estimate e;
            e.estimateNumber = QStringLiteral("EST-%1").arg(k + 1);
            e.date = now().addSecs(-3600LL * k);
            e.expiryDate = e.date.addDays(30);
            e.clientName = customerName(k);
            e.clientPhone = QStringLiteral("97%1").arg(k, 8, 10, QLatin1Char('0'));
            e.total = 500 + k;
            for (int l = 0; l < 5; ++l) {
                EstimateItem line;
                line.description = QStringLiteral("Item %1").arg((k + l) % 300);
                line.quantity = 1;
                line.unitPrice = 100;
                line.total = 100;
                e.items.append(line);
            }
            db.insertEstimate(e);
        }
    });
}

struct Setup : ScreenBench::Sandbox {
    Setup() : Sandbox(now(), completeProfile()) { fill(); }
};

Setup &setup()
{
    static Setup s;
    return s;
}

using ScreenBench::waitUntil;

// A window whose holders are those Home makes and loads as the app starts; the others are
// made by the screens that use them, as in the app.
struct StartedWindow : ScreenBench::Window {
    StartedWindow() : ScreenBench::Window({.auth = false})
    {
        providers->get<InvoiceProvider>();
        providers->get<ItemProvider>();
        providers->get<CustomerProvider>();
        for (int k = 0; k < 3; ++k)
            QCoreApplication::processEvents();
    }
};

// Runs what the opening queued and draws the frame again.
void settle(ScreenBench::Window &w)
{
    for (int k = 0; k < 3; ++k)
        QCoreApplication::processEvents();
    w.draw();
}

template <typename ScreenT>
ScreenT *openSettled(ScreenBench::Window &w)
{
    auto *screen = new ScreenT;
    w.window->navigator()->push(screen);
    waitUntil([&] { return screen->model()->rowCount() > 0; });
    w.draw();
    settle(w);
    return screen;
}

// From the screen's building in a freshly started app to its settled first frame.
template <typename ScreenT>
void benchFirstOpen(benchmark::State &state)
{
    setup();
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<StartedWindow>();
        const double before = ScreenBench::heapBytes();
        state.ResumeTiming();
        openSettled<ScreenT>(*w);
        state.PauseTiming();
        state.counters["heap_grown_kb"] = (ScreenBench::heapBytes() - before) / 1024;
        w.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

StartedWindow &shared()
{
    setup();
    static auto *w = new StartedWindow;
    return *w;
}

void closeTop(ScreenBench::Window &w)
{
    w.window->navigator()->popScreen(w.window->navigator()->top());
    for (int k = 0; k < 5; ++k)
        QCoreApplication::processEvents();
}
} // namespace

static void BM_TaxInvoicesFirstOpen(benchmark::State &state) { benchFirstOpen<BusinessInvoiceListScreen>(state); }
BENCHMARK(BM_TaxInvoicesFirstOpen)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

// The last keystroke of a search that brings it to `range(0)` characters, its page drawn.
static void BM_TaxInvoicesKeystroke(benchmark::State &state)
{
    auto &w = shared();
    auto *screen = openSettled<BusinessInvoiceListScreen>(w);
    const QString text = QStringLiteral("asha traders 1").left(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        screen->searchField()->setText(text.left(text.size() - 1));
        settle(w);
        state.ResumeTiming();
        screen->searchField()->setText(text);
        settle(w);
    }
    state.counters["shown"] = double(screen->model()->rowCount());
    screen->searchField()->clear();
    closeTop(w);
}
BENCHMARK(BM_TaxInvoicesKeystroke)->Arg(1)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading page `range(0)` of the list (under the amount order) and drawing it.
static void BM_TaxInvoicesPage(benchmark::State &state)
{
    auto &w = shared();
    auto *screen = openSettled<BusinessInvoiceListScreen>(w);
    const int page = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        screen->model()->reload();
        ScreenBench::loadPages(screen->model(), page - 1);
        settle(w);
        state.ResumeTiming();
        screen->model()->fetchMore();
        screen->listView()->listView()->scrollToBottom();
        screen->listView()->listView()->viewport()->repaint();
    }
    closeTop(w);
}
BENCHMARK(BM_TaxInvoicesPage)->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the heap and the window grow by with 10 and 50 pages of the list loaded.
static void BM_TaxInvoicesMemory(benchmark::State &state)
{
    setup();
    ScreenBench::measureMemory<StartedWindow>(state, [](StartedWindow &w) -> PagedListModel * {
        auto *screen = new BusinessInvoiceListScreen;
        w.window->navigator()->push(screen);
        return screen->model();
    });
}
BENCHMARK(BM_TaxInvoicesMemory)->Apply(ScreenBench::memoryRuns);

static void BM_EstimatesFirstOpen(benchmark::State &state) { benchFirstOpen<EstimateListScreen>(state); }
BENCHMARK(BM_EstimatesFirstOpen)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

int main(int argc, char **argv) { return ScreenBench::run(argc, argv); }
