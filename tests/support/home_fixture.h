/*
 * Sets up the home screen in a window over a seeded database, with connectivity, probes, clock,
 * sync and target screens replaced, and offers helpers that read the screen and act on it as a
 * user would. Constructing Home installs the replacements, fills the database and only then
 * creates the screen, since the screen starts working as soon as it is shown. Helpers take a
 * bill's database id, look up its current row and send mouse events to the list's viewport. Much
 * of what is replaced is shared by the process, so the destructor puts it back, and two Home
 * objects must not overlap.
 */
#pragma once

#include "waits.h"

#include "card_clicks.h"

// The home screen over a fixture database, for the GUI tests of the home screen, its cards
// and its drawer (header only: the support library does not link the screens).

#include "models/invoice.h"
#include "models/item.h"
#include "models/shop_profile.h"
#include "platform/clock.h"
#include "platform/connectivity.h"
#include "platform/internet_probe.h"
#include "platform/secret_store.h"
#include "providers/app_providers.h"
#include "providers/auth_provider.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "recording_sync.h"
#include "screen_markers.h"
#include "screens/home/home_screen.h"
#include "screens/home/home_screen_widgets.h"
#include "services/storage/database_helper.h"
#include "test_env.h"
#include "utils/app_theme.h"
#include "widgets/dialogs.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/root_window.h"
#include "widgets/snack_bar.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QListView>
#include <QMouseEvent>
#include <QTest>

namespace HomeFixture {

// "Today" in every home test: a Friday morning.
inline QDateTime now()
{
    return QDateTime(QDate(2024, 3, 15), QTime(10, 0));
}

// The subtotal equals the total, so there is no tax or discount, and no due amount is set. The
// remote id derives from the number: "021" gives "remote-021", so numbers have to be unique for
// the remote ids to be.
inline Invoice bill(const QString &number, const QString &client, const QDateTime &date, double total,
                    std::optional<QString> billType = QStringLiteral("School"))
{
    Invoice inv;
    inv.invoiceNumber = number;
    inv.clientName = client;
    inv.clientPhone = QStringLiteral("98765 43210");
    inv.date = date;
    inv.dueDate = date;
    inv.total = total;
    inv.subtotal = total;
    inv.status = QStringLiteral("Pending");
    inv.billType = billType;
    inv.remoteId = QStringLiteral("remote-") + number;
    return inv;
}

// The fixture's catalogue item whose stock the deletions give back.
inline const QString kStockItem = QStringLiteral("8b2d6f0e-1111-4c3a-9a55-000000000001");

// Stores that item: "Notebook" at 40, its stock of 10 tracked.
inline void storeStockItem()
{
    Item stock;
    stock.id = kStockItem;
    stock.description = QStringLiteral("Notebook");
    stock.price = 40;
    stock.stockQuantity = 10;
    stock.trackStock = true;
    // Uses the provider's own mapping, so the stored row has the same shape as one the app writes.
    DatabaseHelper::instance().insertItem(ItemProvider::_itemToMap(stock));
}

inline double stockOf(const QString &id)
{
    const auto row = DatabaseHelper::instance().getItem(id);
    // A missing item gives -1, which a test can tell from a stock that has dropped to 0.
    return row ? ItemProvider::_itemFromMap(*row).stockQuantity : -1;
}

inline ShopProfile completeProfile()
{
    ShopProfile p;
    p.name = QStringLiteral("Sharma Stores");
    p.address = QStringLiteral("12 MG Road, Pune");
    p.phone = QStringLiteral("9876543210");
    p.proprietor = QStringLiteral("R. Sharma");
    return p;
}

// The stand-in screens: every route opens a marker named after it.
inline HomeScreen::Routes markerRoutes(QStringList *closed = nullptr)
{
    using ScreenMarkers::marker;
    HomeScreen::Routes r;
    // This lambda is a coroutine and captures nothing. A capture would live in the lambda object
    // and not in the coroutine's frame, so it could be gone by the time the wait ends.
    r.pickBillType = [](QWidget *context) -> QCoro::Task<std::optional<QString>> {
        const QVariant answer = co_await Navigator::of(context)->pushForResult(marker("billTypes"));
        // An invalid answer means the marker was closed without a result, which counts as no type
        // chosen.
        if (!answer.isValid())
            co_return std::nullopt;
        co_return answer.toString();
    };
    r.invoiceForm = [](const QString &type) {
        QWidget *w = marker("invoiceForm");
        // The argument is kept as a property on the marker, so a test can check what the home
        // screen passed along.
        w->setProperty("billType", type);
        return w;
    };
    r.editInvoice = [](const Invoice &inv) {
        QWidget *w = marker("editInvoice");
        w->setProperty("number", inv.invoiceNumber);
        return w;
    };
    r.invoiceDetail = [](const Invoice &inv) {
        QWidget *w = marker("invoiceDetail");
        w->setProperty("number", inv.invoiceNumber);
        return w;
    };
    r.fastBill = [] { return marker("fastBill"); };
    r.businessForm = [](const QString &type) {
        QWidget *w = marker("businessForm");
        w->setProperty("invoiceType", type);
        return w;
    };
    r.estimateForm = [] { return marker("estimateForm"); };
    r.businessInvoiceList = [] { return marker("businessInvoiceList"); };
    r.khata = [] { return marker("khata"); };
    r.invoiceList = [] { return marker("invoiceList"); };
    r.customerList = [] { return marker("customerList"); };
    r.itemList = [] { return marker("itemList"); };
    r.estimateList = [] { return marker("estimateList"); };
    r.history = [] { return marker("history"); };
    r.reports = [] { return marker("reports"); };
    r.templates = [] { return marker("templates"); };
    r.howToUse = [] { return marker("howToUse"); };
    r.developerInfo = [] { return marker("developerInfo"); };
    r.calculatorPage = [] { return marker("calculatorPage"); };
    r.notices = [] { return marker("notices"); };
    r.profile = [] { return marker("profile"); };
    r.signIn = [] { return marker("signIn"); };
    r.closeApp = [closed] {
        if (closed)
            closed->append(QStringLiteral("closed"));
    };
    return r;
}

// A window showing the home screen over a database of 50 bills (45 regular on earlier days,
// three regular today and two business copies today) and one catalogue item. The first page
// (20 regular bills) is shown once the screen is up.
struct Home {
    // Declared first, so the sandbox exists before the other members and is destroyed after them.
    TestEnv env;
    RecordingSync sync;
    FakeConnectivity *connectivity;
    FakeInternetProbe *probe;
    QStringList closed;
    std::unique_ptr<AppProviders> providers;
    ProfileProvider profile;
    AuthProvider auth;
    std::unique_ptr<RootWindow> window;
    // The window's navigator receives the screen; the guarded pointer turns null once the screen
    // is deleted.
    QPointer<HomeScreen> home;

    struct Options {
        QStringList connectivity = {QStringLiteral("wifi")};
        bool probeAnswers = true; // false: probes wait for the test
        bool completeProfile = true;
        bool seed = true;
        // Runs after the markers are filled in, so a test can replace single routes and keep the
        // others.
        std::function<void(HomeScreen::Routes &)> routes;
        QSize size = QSize(1280, 900);
    };

    // A separate constructor, because Options has default member initialisers, which cannot be
    // used in a default argument inside the enclosing class.
    Home() : Home(Options{}) {}
    // The profile and auth members are constructed before this body runs, so their constructors do
    // not yet see the fixed clock, the in-memory secrets or the reset database.
    explicit Home(Options o)
    {
        applyAppTheme(AppTheme::lightTheme());
        SecretStore::useInMemory();
        DatabaseHelper::reset();
        Clock::setFixed(now());
        Dialogs::clearAnswers();
        connectivity = &FakeConnectivity::install(o.connectivity);
        probe = &FakeInternetProbe::install();
        if (o.probeAnswers)
            probe->queued = QList<bool>(50, true);
        if (o.seed)
            seed();
        if (o.completeProfile)
            profile.saveProfile(completeProfile());
        HomeScreen::Routes r = markerRoutes(&closed);
        if (o.routes)
            o.routes(r);
        // Set before the screen is created, so it never starts with the real routes.
        HomeScreen::setRoutes(r);
        providers = std::make_unique<AppProviders>();
        providers->provide(&profile);
        providers->provide(&auth);
        window = std::make_unique<RootWindow>();
        home = new HomeScreen;
        window->navigator()->push(home);
        window->resize(o.size);
        window->show();
        // The first frame's loads and the first connectivity check.
        QTRY_VERIFY(home->connectivityChecked() || probe->pending() > 0);
        // Forgets the sync calls made during startup, so a test sees just those it causes.
        sync.clear();
    }
    ~Home()
    {
        // The window goes first, while the providers its screen uses still exist. The providers
        // follow here because, left to member order, they would be destroyed after the profile and
        // auth objects they were given pointers to.
        window.reset();
        providers.reset();
        // The installed closeApp route points at this object's closed list and must be gone before
        // that list is.
        HomeScreen::setRoutes(HomeScreen::defaultRoutes());
        InternetProbe::setInstance(nullptr);
        Dialogs::clearAnswers();
        DatabaseHelper::reset();
        Clock::reset();
    }

    static constexpr int kEarlier = 45;

    static void seed()
    {
        DatabaseHelper &db = DatabaseHelper::instance();
        storeStockItem();
        // Odd numbers go to Asha Traders and even ones to Bimal Kumar. Bill i lies i days and i
        // minutes back and totals 100 x i: INV-2024-002 is dated 13 March at 09:58 and totals 200.
        for (int i = 1; i <= kEarlier; ++i) {
            Invoice inv = bill(QStringLiteral("INV-2024-%1").arg(i, 3, 10, QLatin1Char('0')),
                               i % 2 ? QStringLiteral("Asha Traders") : QStringLiteral("Bimal Kumar"),
                               now().addDays(-i).addSecs(-60 * i), 100.0 * i);
            // The one seeded bill with a line: 3 notebooks at 40, tied to the tracked item.
            // Deleting it is what can give stock back.
            if (i == 1) {
                InvoiceItem line;
                line.description = QStringLiteral("Notebook");
                line.quantity = 3;
                line.unitPrice = 40;
                line.total = 120;
                line.itemId = kStockItem;
                inv.items = {line};
            }
            db.insertInvoice(inv);
        }
        // Today's bills run from 09:00 to 09:56:40, in the order they are inserted. They cover a
        // part-paid bill, one without client name or type, a name with an ampersand, and business
        // types in upper and lower case.
        Invoice today1 = bill(QStringLiteral("021"), QStringLiteral("Ravi Kumar"), now().addSecs(-3600), 500);
        today1.dueAmount = 200;
        db.insertInvoice(today1);
        db.insertInvoice(bill(QStringLiteral("022"), QString(), now().addSecs(-1800), 750, std::nullopt));
        db.insertInvoice(bill(QStringLiteral("023"), QStringLiteral("Ram & Sons"), now().addSecs(-600), 1234.5,
                              QStringLiteral("GST Bill")));
        db.insertInvoice(bill(QStringLiteral("TI-1"), QStringLiteral("Mehta Exports"), now().addSecs(-300), 9000,
                              QStringLiteral("TAX INVOICE")));
        db.insertInvoice(bill(QStringLiteral("CM-1"), QStringLiteral("Mehta Exports"), now().addSecs(-200), 300,
                              QStringLiteral("cash memo")));
    }

    InvoiceProvider *invoices() const { return providers->get<InvoiceProvider>(); }
    QString top() const { return window->navigator()->top()->objectName(); }
    QStringList visibleNumbers() const
    {
        QStringList out;
        for (const Invoice &inv : home->visibleInvoices())
            out << inv.invoiceNumber;
        return out;
    }
    std::optional<qint64> idOf(const QString &number) const
    {
        // Reads the database and not the screen, so it also finds bills that are on a later page
        // or filtered out.
        for (const Invoice &inv : DatabaseHelper::instance().getAllInvoices()) {
            if (inv.invoiceNumber == number)
                return inv.id;
        }
        return std::nullopt;
    }
    Overlay *dialog() const { return Overlay::topOf(window.get()); }
    QString dialogMessage() const
    {
        Overlay *o = dialog();
        auto *l = o ? o->findChild<QLabel *>(QStringLiteral("dialogMessage")) : nullptr;
        // An empty text means no dialog is open or it has no message label; check dialog() to tell
        // them apart.
        return l ? l->text() : QString();
    }
    void answerDialog(bool confirm) const
    {
        Overlay *o = dialog();
        // On failure this returns from the helper alone: the test is marked failed, but its next
        // lines still run.
        QVERIFY(o);
        QTest::mouseClick(o->findChild<QPushButton *>(confirm ? QStringLiteral("confirmButton") : QStringLiteral("cancelButton")),
                          Qt::LeftButton);
    }
    void click(QWidget *w) const { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2)); }

    // The painted cards: where a bill's card is, and clicks on it as a user makes them.
    QWidget *cardsViewport() const { return home->view()->listView()->viewport(); }
    // A negative row means the bill is not in the list right now, for instance because its page is
    // not loaded. The card helpers below expect a bill for which this is true.
    bool shows(qint64 id) const { return home->rowOf(id) >= 0; }
    QRect cardRect(qint64 id) const { return home->view()->cardRect(home->rowOf(id)); }
    void tapCard(qint64 id) const { CardClicks::tap(home->view(), home->rowOf(id)); }
    // The desktop's long press.
    void longPressCard(qint64 id) const { CardClicks::hold(home->view(), home->rowOf(id)); }
    void clickZone(qint64 id, const QString &zone) const { CardClicks::tapZone(home->view(), home->rowOf(id), zone); }
    // A mouse drag over the card from its right edge towards its left one.
    void swipe(qint64 id, double share) const
    {
        const QRect card = cardRect(id);
        QWidget *viewport = cardsViewport();
        const QPoint from(card.right() - 10, card.top() + card.height() / 3);
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        const int to = from.x() - int(card.width() * share);
        for (int x = from.x() - 20; x >= to; x -= 20) {
            // Built by hand so that the event reports the left button as held, which marks it as a
            // drag and not a hover.
            QMouseEvent move(QEvent::MouseMove, QPointF(x, from.y()), viewport->mapToGlobal(QPointF(x, from.y())),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &move);
        }
        // Releases at the exact end, which covers a rest shorter than one step. A swipe of less
        // than 20 pixels sends no move at all, just press and release.
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(to, from.y()));
    }
};

} // namespace HomeFixture
