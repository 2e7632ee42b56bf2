// The screens a big shop opens first after a start, as the user meets them: each measured in a
// fresh process whose database file's pages were dropped from the system's cache (as after a
// reboot), on a shop of 100,000 bills, 10,000 customers and a ledger of 50,000 entries.
// History's first key ("kum") and its first key read from the search index ("kuma"), each with
// the year and "Due" chosen and with no filter; the long ledger's first open; the bill edit form
// of an ordinary bill and of a GST bill of 90 lines, the GST bill form and the profile screen
// opening; Home's first open; and on a shop whose bills all came by a restore (their search
// figures still to be worked out), each time from the file as the restore left it: the GST bill
// form, Home's first open and its first search key.
// Each child first does what a start does before Home can be clicked (app_start.h).
#include "app_start.h"
#include "bills_at_scale.h"
#include "cold_start.h"
#include "screen_window.h"

#include "khata_fixture.h"
#include "platform/app_paths.h"
#include "services/storage/account_storage.h"
#include "services/storage/store_worker.h"
#include "screens/billing/invoice_form_screen.h"
#include "screens/home/home_screen.h"
#include "screens/home/profile_screen.h"
#include "screens/invoices/history_screen.h"
#include "screens/khata/customer_khata_detail_screen.h"
#include "widgets/chips.h"
#include "widgets/search_field.h"

#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {
constexpr int kLedgerEntries = 50000;

Customer ledgerCustomer()
{
    return KhataFixture::customer(QStringLiteral("c-ledger"), QStringLiteral("Daily Buyer"),
                                  QStringLiteral("9900000001"), true, HomeFixture::now().addDays(-900));
}

// The second latest bill made a big shop's long GST bill: 90 lines of the catalogue, each with
// its quantity, unit, GST rate and HSN code, the figures worked out from them.
constexpr qint64 kLongBill = 2;
constexpr int kLongBillLines = 90;

void storeLongBill()
{
    Invoice inv = *DatabaseHelper::instance().getInvoice(kLongBill);
    inv.billType = QStringLiteral("GST Bill");
    inv.items.clear();
    inv.subtotal = 0;
    inv.taxAmount = 0;
    const QStringList units{QStringLiteral("Pcs"), QStringLiteral("Kg"), QStringLiteral("Box")};
    for (int l = 0; l < kLongBillLines; ++l) {
        const int item = l * 53 % BillsAtScale::kItems;
        InvoiceItem line;
        line.description = QStringLiteral("Item %1").arg(item);
        line.quantity = 1 + l % 12;
        line.quantityType = units.at(l % units.size());
        line.unitPrice = 10.0 + item % 90;
        line.total = line.quantity * line.unitPrice;
        line.itemGstRate = QList<double>{5, 12, 18}.at(l % 3);
        line.hsnSacCode = QStringLiteral("%1").arg(3004 + l % 7);
        inv.subtotal += line.total;
        inv.taxAmount += line.total * *line.itemGstRate / 100;
        inv.items.append(line);
    }
    inv.total = inv.subtotal + inv.taxAmount;
    inv.paidAmount = 0.0;
    inv.dueAmount = inv.total;
    DatabaseHelper::instance().updateInvoice(inv);
}

// The shop, filled once for the whole run; the children open it from its folder.
struct Shop : ScreenBench::Sandbox {
    Shop() : Sandbox(HomeFixture::now(), HomeFixture::completeProfile())
    {
        BillsAtScale::fill();
        storeLongBill();
        BillsAtScale::foldAll();
        const Customer c = ledgerCustomer();
        DatabaseHelper::instance().transaction([&] {
            KhataFixture::store(c);
            for (int k = 0; k < kLedgerEntries; ++k)
                KhataFixture::store(KhataFixture::entry(c, HomeFixture::now().addSecs(-60LL * k), 100 + k % 50,
                                                        k % 3 ? QStringLiteral("debit") : QStringLiteral("credit")));
        });
        database = AccountStorage::databasePath();
        DatabaseHelper::closeConnection(); // the children have the file to themselves
    }
    QString database;
};

Shop &shop()
{
    static Shop s;
    return s;
}

// The same bills stored as a restore stores them: by the storage worker, as a pull's slices
// are. The file as the restore left it is kept aside and put back before each measurement.
struct RestoredShop : ScreenBench::Sandbox {
    RestoredShop() : Sandbox(HomeFixture::now(), HomeFixture::completeProfile())
    {
        StoreWorker::run([] { BillsAtScale::fill(); }).waitForFinished();
        database = AccountStorage::databasePath();
        DatabaseHelper::closeConnection();
        QFile::remove(kept());
        if (!QFile::copy(database, kept()))
            qFatal("cannot keep the restored shop");
    }
    QString kept() const { return database + QStringLiteral(".restored"); }
    void putBack() const
    {
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(database + QLatin1String(suffix));
        if (!QFile::copy(kept(), database))
            qFatal("cannot put the restored shop back");
    }
    QString database;
};

RestoredShop &restoredShop()
{
    static RestoredShop s;
    return s;
}

// The child's start: the shop's folder, the fixture's clock, nothing else from the parent.
std::shared_ptr<void> openShop(const QString &root)
{
    auto sandbox = std::make_shared<ScreenBench::Sandbox>(HomeFixture::now(), HomeFixture::completeProfile());
    AppPaths::setTestRoot(root);
    DatabaseHelper::reset();
    AppStart::openDatabase();
    return sandbox;
}

void benchCold(benchmark::State &state, const QString &name)
{
    Shop &s = shop();
    for (auto _ : state)
        state.SetIterationTime(ColdStart::timeInChild(name, s.env.root(), s.database) / 1000.0);
}

void benchRestored(benchmark::State &state, const QString &name)
{
    RestoredShop &s = restoredShop();
    for (auto _ : state) {
        s.putBack();
        state.SetIterationTime(ColdStart::timeInChild(name, s.env.root(), s.database) / 1000.0);
    }
}

// Home is what a user meets right after a start: its children start bare, the database not
// opened and nothing drawn before the timer starts.
template <void (*bench)(benchmark::State &, const QString &)>
void benchBare(benchmark::State &state, const QString &name)
{
    const QByteArray was = qgetenv("TAMRIVO_BENCH_BARE_START");
    qputenv("TAMRIVO_BENCH_BARE_START", "1");
    bench(state, name);
    if (was.isNull())
        qunsetenv("TAMRIVO_BENCH_BARE_START");
    else
        qputenv("TAMRIVO_BENCH_BARE_START", was);
}

// History settled with the period and status chosen and `text` typed from its second character
// on, each key settled; then its last key.
double historyFirstKey(HistoryScreen::HistoryPeriod period, HistoryScreen::StatusFilter status,
                       const QString &text = QStringLiteral("kum"))
{
    ScreenBench::Window w({.root = AppStart::homeLike()});
    w.draw();
    auto *screen = new HistoryScreen;
    w.window->navigator()->push(screen);
    ScreenBench::waitUntil([&] { return screen->model()->hasLoaded(); });
    w.draw();
    ScreenBench::settle();
    screen->choosePeriod(period);
    screen->chooseStatus(status);
    for (qsizetype n = 2; n < text.size(); ++n) {
        screen->searchField()->setText(text.left(n));
        QCoreApplication::processEvents();
        w.draw();
        ScreenBench::settle();
    }
    QElapsedTimer t;
    t.start();
    screen->searchField()->setText(text);
    QCoreApplication::processEvents();
    w.draw();
    return t.nsecsElapsed() / 1e6;
}

// From building the ledger screen to its first frame with every entry read.
double ledgerFirstOpen()
{
    ScreenBench::Window w({.auth = false, .root = AppStart::homeLike()});
    w.draw();
    QElapsedTimer t;
    t.start();
    auto *screen = new CustomerKhataDetailScreen(ledgerCustomer());
    w.window->navigator()->push(screen);
    ScreenBench::waitUntil([&] { return screen->model()->rowCount() == kLedgerEntries; });
    for (int k = 0; k < 3; ++k)
        QCoreApplication::processEvents();
    w.draw();
    return t.nsecsElapsed() / 1e6;
}

// From building Home to its first frame with its first page of cards and its counts shown
// (from a bare process: from making the window Home is the first screen of); then, with
// `key`, the time from typing it to its page and counts drawn instead.
double homeOpen(const QString &key = {})
{
    FakeConnectivity::install({QStringLiteral("wifi")});
    FakeInternetProbe::install().queued = QList<bool>(1000, true);
    HomeScreen::setRoutes(HomeFixture::markerRoutes());
    QElapsedTimer t;
    HomeScreen *home = nullptr;
    std::optional<ScreenBench::Window> window;
    if (AppStart::bare()) {
        // As a user's start: the window made and shown with Home as its first screen.
        t.start();
        window.emplace(ScreenBench::WindowOptions{.first = [&home] { return home = new HomeScreen; }});
    } else {
        window.emplace(ScreenBench::WindowOptions{.root = AppStart::homeLike()});
        window->draw();
        t.start();
        home = new HomeScreen;
        window->window->navigator()->push(home);
    }
    ScreenBench::Window &w = *window;
    ScreenBench::waitUntil([&] {
        return home->model()->hasLoaded()
            && home->totalChip()->text().endsWith(QStringLiteral(": ") + QString::number(BillsAtScale::kBills));
    });
    for (int k = 0; k < 3; ++k)
        QCoreApplication::processEvents();
    w.draw();
    if (key.isEmpty())
        return t.nsecsElapsed() / 1e6;
    ScreenBench::settle();
    t.restart();
    home->searchField()->setText(key);
    QCoreApplication::processEvents();
    w.draw();
    return t.nsecsElapsed() / 1e6;
}

// From building a screen to its first frame once what its opening queued has run; made under
// the window's navigator, as Home makes the screens it opens.
double screenOpen(const std::function<QWidget *()> &make)
{
    ScreenBench::Window w({.root = AppStart::homeLike()});
    w.draw();
    QElapsedTimer t;
    t.start();
    w.window->navigator()->pushBuilt(make);
    for (int k = 0; k < 3; ++k)
        QCoreApplication::processEvents();
    w.draw();
    return t.nsecsElapsed() / 1e6;
}

const bool registered = [] {
    auto &c = ColdStart::cases();
    c[QStringLiteral("history_year_due_kum")] = [] {
        return historyFirstKey(HistoryScreen::HistoryPeriod::year, HistoryScreen::StatusFilter::due);
    };
    c[QStringLiteral("history_all_kum")] = [] {
        return historyFirstKey(HistoryScreen::HistoryPeriod::all, HistoryScreen::StatusFilter::all);
    };
    // The fourth key: the first that reads the bills' search index rather than the kept figures.
    c[QStringLiteral("history_year_due_kuma")] = [] {
        return historyFirstKey(HistoryScreen::HistoryPeriod::year, HistoryScreen::StatusFilter::due,
                               QStringLiteral("kuma"));
    };
    c[QStringLiteral("history_all_kuma")] = [] {
        return historyFirstKey(HistoryScreen::HistoryPeriod::all, HistoryScreen::StatusFilter::all,
                               QStringLiteral("kuma"));
    };
    c[QStringLiteral("ledger_50000_first_open")] = [] { return ledgerFirstOpen(); };
    // The latest bill (the first stored), as its card hands it to the form: read before the click.
    c[QStringLiteral("bill_edit_form_open")] = [] {
        const Invoice latest = *DatabaseHelper::instance().getInvoice(1);
        return screenOpen([&] { return new InvoiceFormScreen(latest, latest.billType); });
    };
    // A big shop's long bill: every line's card is made with the form.
    c[QStringLiteral("long_bill_edit_form_open")] = [] {
        const Invoice bill = *DatabaseHelper::instance().getInvoice(kLongBill);
        return screenOpen([&] { return new InvoiceFormScreen(bill, bill.billType); });
    };
    const auto gstBillForm = [] {
        return screenOpen([] { return new InvoiceFormScreen(std::nullopt, QStringLiteral("GST Bill")); });
    };
    c[QStringLiteral("gst_bill_form_open")] = gstBillForm;
    c[QStringLiteral("gst_bill_form_after_restore")] = gstBillForm;
    c[QStringLiteral("home_first_open")] = [] { return homeOpen(); };
    c[QStringLiteral("home_after_restore")] = [] { return homeOpen(); };
    c[QStringLiteral("home_first_key_after_restore")] = [] { return homeOpen(QStringLiteral("k")); };
    c[QStringLiteral("profile_screen_open")] = [] { return screenOpen([] { return new ProfileScreen(false); }); };
    return true;
}();

// Ten fresh processes per case, with the slowest of them beside the mean and median: a goal
// holds for every open.
const bool coldRegistered = [] {
    const auto add = [](const char *name, void (*bench)(benchmark::State &, const QString &)) {
        benchmark::RegisterBenchmark(name, bench, QString::fromLatin1(name + std::strlen("benchCold/")))
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(10)
            ->ReportAggregatesOnly(true)
            ->UseManualTime()
            ->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); });
    };
    for (const char *name : {"benchCold/history_year_due_kum", "benchCold/history_all_kum",
                             "benchCold/history_year_due_kuma", "benchCold/history_all_kuma",
                             "benchCold/ledger_50000_first_open", "benchCold/bill_edit_form_open",
                             "benchCold/long_bill_edit_form_open",
                             "benchCold/gst_bill_form_open", "benchCold/profile_screen_open"})
        add(name, benchCold);
    add("benchCold/home_first_open", benchBare<benchCold>);
    add("benchCold/gst_bill_form_after_restore", benchRestored);
    for (const char *name : {"benchCold/home_after_restore", "benchCold/home_first_key_after_restore"})
        add(name, benchBare<benchRestored>);
    return true;
}();
} // namespace

int main(int argc, char **argv)
{
    return ScreenBench::run(argc, argv, [](int c, char **v) { return ColdStart::runChild(c, v, openShop); });
}
