#include "home_fixture.h"
#include "models/estimate.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "screen_markers.h"
#include "utils/format.h"
#include "providers/app_providers.h"
#include "providers/auth_provider.h"
#include "providers/estimate_provider.h"
#include "providers/notice_store.h"
#include "providers/profile_provider.h"
#include "screens/billing/invoice_form_screen.h"
#include "screens/home/home_screen.h"
#include "screens/home/home_screen_widgets.h"
#include "screens/home/notices_screen.h"
#include "screens/invoices/invoice_detail_screen.h"
#include "services/storage/database_helper.h"
#include "test_main.h"
#include "two_counters.h"
#include "two_devices.h"
#include "utils/app_theme.h"
#include "waits.h"
#include "widgets/card_list_view.h"
#include "widgets/navigator.h"
#include "widgets/root_window.h"
#include "widgets/snack_bar.h"
#include "widgets/text_field.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListView>
#include <QRegularExpression>
#include <QtTest>
#include <memory>

// Counter B's notices of what counter A did: kept across restarts and listed on one screen
// reached from Home's app bar (with the number not yet seen) and from the drawer; the message
// shown on arrival stays and opens the list; each notice opens the record it names.
namespace tst_notices {
using namespace TwoCounters;

namespace {

// One counter's running app: the home screen in its window, with the routes of the app but
// for the screens it opens itself (markers), and the notices list itself.
struct CounterApp {
    ProfileProvider profile;
    AuthProvider auth;
    std::unique_ptr<AppProviders> providers = std::make_unique<AppProviders>();
    std::unique_ptr<RootWindow> window = std::make_unique<RootWindow>();
    QPointer<HomeScreen> home;

    CounterApp()
    {
        HomeScreen::Routes r = HomeFixture::markerRoutes();
        r.notices = [] { return new NoticesScreen; };
        HomeScreen::setRoutes(r);
        profile.saveProfile(HomeFixture::completeProfile());
        providers->provide(&profile);
        providers->provide(&auth);
        providers->get<NoticeStore>();
        window->resize(1280, 800);
        home = new HomeScreen;
        window->navigator()->push(home);
        window->show();
    }
    ~CounterApp()
    {
        window.reset();
        providers.reset();
        HomeScreen::setRoutes(HomeScreen::defaultRoutes());
    }
    NoticeStore *store() const { return providers->get<NoticeStore>(); }
    QWidget *top() const { return window->navigator()->top(); }
    QString badge() const { return home->noticeBadge()->isVisible() ? home->noticeBadge()->text() : QString(); }
    // Clicks the middle of a row of the notices list.
    static void tapRow(NoticesScreen *list, int row)
    {
        const QRect at = list->view()->cardRect(row);
        QTest::mouseClick(list->view()->listView()->viewport(), Qt::LeftButton, {}, at.center());
    }
};

QStringList texts(const NoticeStore &store)
{
    QStringList out;
    for (const NoticeStore::Notice &n : store.notices())
        out << n.text;
    return out;
}

} // namespace

class TstNotices : public QObject {
    Q_OBJECT
private slots:
    void init() { applyAppTheme(AppTheme::lightTheme()); }
    void aNoticeStaysIsListedAndOpensItsRecord_data();
    void aNoticeStaysIsListedAndOpensItsRecord();
    void bothCountersAreToldOfADoubleConversion();
    void anEditSavedTwiceKeepsItsDueDate_data();
    void anEditSavedTwiceKeepsItsDueDate();
    void aClashNamesOnlyWhatTheScreensShowApart();
};

void TstNotices::aNoticeStaysIsListedAndOpensItsRecord_data()
{
    QTest::addColumn<QString>("work");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("record"); // as the list names it
    QTest::addColumn<bool>("opens");     // tapping opens it: it is still on B
    QTest::newRow("paid on both") << "paid"
                                  << "Bill 001 was also paid on another counter: ₹50.20 here, ₹30.10 there: paid "
                                     "₹80.30, ₹19.70 due. Correct it if this was one payment"
                                  << "Bill 001" << true;
    QTest::newRow("deleted with the payment taken here")
        << "deleted" << "Bill 019 was deleted on another counter; the payment of ₹7.00 taken here went with it"
        << "Bill 019" << false;
}

// Bill 001 of 100.00: A takes 30.10 and syncs; B takes 50.20. Or bill 019: B takes 7.00 and
// syncs, A deletes it from its older copy. B's sync tells it over its home screen.
void TstNotices::aNoticeStaysIsListedAndOpensItsRecord()
{
    QFETCH(QString, work);
    QFETCH(QString, notice);
    QFETCH(QString, record);
    QFETCH(bool, opens);
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const bool deleted = work == QLatin1String("deleted");
    const QString bill = *sellLines({{item, 2, 50}}, deleted ? QStringLiteral("019") : QStringLiteral("001")).remoteId;
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    if (deleted) {
        devices.use(TwoDevices::B);
        pay(bill, 7);
        syncOffline();
        devices.use(TwoDevices::A);
        deleteOnThisDevice(QStringLiteral("invoices"), bill);
        syncOffline();
    } else {
        devices.use(TwoDevices::A);
        pay(bill, 30.10);
        syncOffline();
    }
    devices.use(TwoDevices::B);
    if (!deleted)
        pay(bill, 50.20);

    {
        CounterApp b;
        QVERIFY(QTest::qWaitForWindowExposed(b.window.get(), Waits::kLimitMs));
        QCOMPARE(b.badge(), QString());
        syncOffline();
        // Told at once, and the message stays until it is opened or closed.
        QTRY_COMPARE_WITH_TIMEOUT(SnackBar::visibleMessage(b.window.get()), notice, Waits::kLimitMs);
        QCOMPARE(SnackBar::visibleDurationMs(b.window.get()), SnackBar::kUntilDismissed);
        QCOMPARE(b.badge(), QStringLiteral("1"));
        // A passing message shows over it, and it comes back after.
        SnackBar::show(b.home, QStringLiteral("Invoice saved"));
        QCOMPARE(SnackBar::visibleMessage(b.window.get()), QStringLiteral("Invoice saved"));
        SnackBar::dismiss(b.home);
        QCOMPARE(SnackBar::visibleMessage(b.window.get()), notice);

        // Tapping the message opens the list: all seen now.
        auto *bar = b.window->findChild<QWidget *>(QStringLiteral("snackBar"));
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(20, bar->height() / 2));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<NoticesScreen *>(b.top()), Waits::kLimitMs);
        auto *list = qobject_cast<NoticesScreen *>(b.top());
        QCOMPARE(SnackBar::visibleMessage(b.window.get()), QString());
        QCOMPARE(b.badge(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(list->model()->rowCount(), 1, Waits::kLimitMs);
        const QStringList row = NoticesScreen::rowTexts(list->model()->at(0));
        QCOMPARE(row.mid(1), (QStringList{record, notice}));
        QVERIFY(row.at(0).startsWith(Dates::format(QDateTime::currentDateTime(), QStringLiteral("dd MMM yyyy, "))));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d \\w{3} \\d{4}, \\d\\d:\\d\\d [AP]M$")).match(row.at(0)).hasMatch(),
                 qPrintable(row.at(0)));

        // The notice opens its record while it is on this counter.
        QVERIFY(QTest::qWaitForWindowExposed(b.window.get(), Waits::kLimitMs));
        CounterApp::tapRow(list, 0);
        if (opens) {
            QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<InvoiceDetailScreen *>(b.top()), Waits::kLimitMs);
            QCOMPARE(qobject_cast<InvoiceDetailScreen *>(b.top())->currentInvoice().remoteId, bill);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(SnackBar::visibleMessage(b.window.get()),
                                      record + QStringLiteral(" is no longer on this device"), Waits::kLimitMs);
            QCOMPARE(b.top(), list);
        }
        // A later sync that finds the same tells nothing again.
        syncOffline();
        QCOMPARE(b.store()->notices().size(), 1);
    }

    // After a restart the notice is still listed, seen; the drawer opens the list too.
    CounterApp again;
    QVERIFY(QTest::qWaitForWindowExposed(again.window.get(), Waits::kLimitMs));
    QCOMPARE(texts(*again.store()), QStringList{notice});
    QCOMPARE(again.badge(), QString());
    again.home->openDrawer();
    QAbstractButton *entry = again.home->drawer()->entry(QStringLiteral("Notices"));
    QVERIFY(entry);
    QTRY_VERIFY_WITH_TIMEOUT(entry->isVisible(), Waits::kLimitMs);
    entry->click();
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<NoticesScreen *>(again.top()), Waits::kLimitMs);
    QTRY_COMPARE_WITH_TIMEOUT(qobject_cast<NoticesScreen *>(again.top())->model()->rowCount(), 1, Waits::kLimitMs);
    QCOMPARE(qobject_cast<NoticesScreen *>(again.top())->newOnOpen(), 0);
}

// Estimate EST-1 on both counters: A converts it into bill 001 and syncs, then B, which had not
// heard, converts it into bill 002 and syncs. Both counters are told, each naming its own bill
// as "here", once.
void TstNotices::bothCountersAreToldOfADoubleConversion()
{
    TwoDevices devices;
    const QString est = estimateConvertedOnA(devices);
    QVERIFY(convert(est, QStringLiteral("002")));
    const QString toB = QStringLiteral("Estimate EST-1 was also converted on another counter: bill 002 here, bill 001 "
                                       "there. Both bills stay: delete one if the estimate was sold once");
    const QString toA = QStringLiteral("Estimate EST-1 was also converted on another counter: bill 001 here, bill 002 "
                                       "there. Both bills stay: delete one if the estimate was sold once");
    {
        CounterApp b;
        QVERIFY(QTest::qWaitForWindowExposed(b.window.get(), Waits::kLimitMs));
        syncOffline();
        QTRY_COMPARE_WITH_TIMEOUT(SnackBar::visibleMessage(b.window.get()), toB, Waits::kLimitMs);
        QCOMPARE(texts(*b.store()), QStringList{toB});
    }
    devices.use(TwoDevices::A);
    {
        CounterApp a;
        QVERIFY(QTest::qWaitForWindowExposed(a.window.get(), Waits::kLimitMs));
        syncOffline();
        QTRY_COMPARE_WITH_TIMEOUT(SnackBar::visibleMessage(a.window.get()), toA, Waits::kLimitMs);
        QCOMPARE(a.badge(), QStringLiteral("1"));
        syncOffline();
        QCOMPARE(texts(*a.store()), QStringList{toA});
        // The notice opens the bill made here; the estimate is gone.
        a.home->openNotices();
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<NoticesScreen *>(a.top()), Waits::kLimitMs);
        auto *list = qobject_cast<NoticesScreen *>(a.top());
        QTRY_COMPARE_WITH_TIMEOUT(list->model()->rowCount(), 1, Waits::kLimitMs);
        QCOMPARE(NoticesScreen::rowTexts(list->model()->at(0)).at(1), QStringLiteral("Bill 001"));
        list->openRow(0);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<InvoiceDetailScreen *>(a.top()), Waits::kLimitMs);
        QCOMPARE(qobject_cast<InvoiceDetailScreen *>(a.top())->currentInvoice().invoiceNumber, QStringLiteral("001"));
    }
    // Both bills stay on both counters; B hears nothing more.
    QCOMPARE(db().getAllInvoices().size(), 2);
    devices.use(TwoDevices::B);
    NoticeStore b;
    syncOffline();
    QCOMPARE(texts(b), QStringList{toB});
    QCOMPARE(db().getAllInvoices().size(), 2);
}

void TstNotices::anEditSavedTwiceKeepsItsDueDate_data()
{
    QTest::addColumn<bool>("converted"); // the form of a converted estimate, else Edit Invoice
    QTest::newRow("bill edited") << false;
    QTest::newRow("estimate converted") << true;
}

namespace {
// A counter's window with a list screen, over which the Edit Invoice form opens.
struct FormWindow {
    ProfileProvider profile;
    AppProviders providers;
    RootWindow window;

    FormWindow()
    {
        profile.saveProfile(HomeFixture::completeProfile());
        providers.provide(&profile);
        window.resize(1280, 800);
        window.navigator()->push(ScreenMarkers::marker("list"));
        window.show();
    }
    // Opens the form of the bill (of the estimate converting), types a new client name and
    // saves; waits for the form to close.
    void editAndSave(const Invoice &bill, const QString &clientName, std::optional<qint64> estimateId = std::nullopt)
    {
        auto *form = new InvoiceFormScreen(bill, bill.billType, estimateId);
        const QPointer<InvoiceFormScreen> shown(form);
        window.navigator()->push(form);
        QCoreApplication::processEvents();
        form->field(QStringLiteral("clientName"))->setText(clientName);
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!shown, Waits::kLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(window.navigator()->depth() == 1, Waits::kLimitMs);
    }
};
} // namespace

// A bill due on 31 Mar 2025 edited through its form and saved, opened again and saved again:
// still due on 31 Mar 2025. The form of a converted estimate keeps the due date the conversion
// gave the bill, through its save and a later edit.
void TstNotices::anEditSavedTwiceKeepsItsDueDate()
{
    QFETCH(bool, converted);
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    FormWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window, Waits::kLimitMs));

    QDateTime due;
    qint64 id = 0;
    if (converted) {
        const Estimate estimate = *db().getEstimateByRemoteId(TwoCounters::estimate(item, 2));
        const Invoice made = estimate.toInvoice(QStringLiteral("001"));
        due = made.dueDate;
        w.editAndSave(made, QStringLiteral("Sunita D."), estimate.id);
        QVERIFY(!db().getEstimateByRemoteId(*estimate.remoteId));
        id = *db().getAllInvoices().first().id;
    } else {
        Invoice bill = sellLines({{item, 2, 50}});
        due = QDateTime(QDate(2025, 3, 31), QTime(18, 30));
        bill.dueDate = due;
        resave(bill);
        id = *bill.id;
        w.editAndSave(*db().getInvoice(id), QStringLiteral("Ravi K."));
    }
    QCOMPARE(db().getInvoice(id)->dueDate, due);
    w.editAndSave(*db().getInvoice(id), QStringLiteral("Ravi Kumar"));
    const Invoice stored = *db().getInvoice(id);
    QCOMPARE(stored.clientName, QStringLiteral("Ravi Kumar"));
    QCOMPARE(stored.dueDate, due);
}

// Both counters change bill 001's client name through the Edit Invoice form, A first, B later:
// B's version is kept, and A hears of its client name alone; the due date neither changed is
// not named.
void TstNotices::aClashNamesOnlyWhatTheScreensShowApart()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString bill = *sellLines({{item, 2, 50}}).remoteId;
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    const std::shared_ptr<void> clockBack(nullptr, [](void *) { Clock::reset(); });
    for (const TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        FormWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window, Waits::kLimitMs));
        // B saves an hour after A, twice: due dates worked out at each save would differ in
        // their hours, not in the day the screens show.
        if (d == TwoDevices::B)
            Clock::setFixed(QDateTime::currentDateTime().addSecs(3600));
        w.editAndSave(billOnThisDevice(bill), d == TwoDevices::A ? QStringLiteral("Ravi K.") : QStringLiteral("Ravi Kumar"));
        if (d == TwoDevices::B) {
            Clock::advanceMs(60000);
            w.editAndSave(billOnThisDevice(bill), QStringLiteral("Ravi Kumar"));
        }
        syncOffline();
    }
    devices.use(TwoDevices::A);
    NoticeStore a;
    syncOffline();
    QCOMPARE(billOnThisDevice(bill).clientName, QStringLiteral("Ravi Kumar"));
    QCOMPARE(texts(a), QStringList{QStringLiteral("Bill 001 was also changed on another counter; that version was kept: "
                                                  "your client name \"Ravi K.\" was not (now \"Ravi Kumar\")")});
}

TAMRIVO_TEST_MAIN(TstNotices)
} // namespace tst_notices
#include "tst_notices.moc"
