#include "models/customer.h"
#include "models/item_row.h"
#include "home_fixture.h"
#include "providers/auth_provider.h"
#include "models/transaction_entry.h"
#include "providers/app_providers.h"
#include "providers/customer_provider.h"
#include "providers/profile_provider.h"
#include "providers/transaction_provider.h"
#include "screen_markers.h"
#include "platform/async.h"
#include "providers/item_provider.h"
#include "screens/billing/invoice_form_screen.h"
#include "screens/customers/customer_dialog.h"
#include "screens/khata/khata_customer_dialog.h"
#include "screens/khata/ledger_entry_sheet.h"
#include "platform/app_error.h"
#include "widgets/text_field.h"
#include "screens/items/item_dialog.h"
#include "screens/business/business_invoice_preview_screen.h"
#include "screens/business/business_template_form_screen.h"
#include "screens/invoices/invoice_detail_screen.h"
#include "screens/khata/customer_khata_detail_screen.h"
#include "screens/estimates/estimate_detail_screen.h"
#include "providers/estimate_provider.h"
#include "services/sync/sync_service.h"
#include "await_task.h"
#include "services/storage/database_helper.h"
#include "test_main.h"
#include "two_counters.h"
#include "two_devices.h"
#include "utils/app_theme.h"
#include "waits.h"
#include "widgets/dialogs.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/root_window.h"
#include "widgets/snack_bar.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

// A screen open on counter B whose record counter A deletes: B's sync closes it back to the
// screen below with a notice naming the record, and nothing more can be done to it there.
namespace tst_deleted_elsewhere {
using namespace TwoCounters;

namespace {

QWidget *openScreen(const QString &kind, const QString &key)
{
    if (kind == QLatin1String("customers"))
        return new CustomerKhataDetailScreen(CustomerProvider::customersByIds({key}).first());
    if (kind == QLatin1String("invoices"))
        return new InvoiceDetailScreen(*db().getInvoiceByRemoteId(key));
    return new BusinessInvoicePreviewScreen(*db().getBusinessInvoiceByRemoteId(key));
}

// The record's edit form, as its screen's Edit opens it.
QWidget *openForm(const QString &kind, const QString &key)
{
    if (kind == QLatin1String("invoices")) {
        const Invoice bill = *db().getInvoiceByRemoteId(key);
        return new InvoiceFormScreen(bill, bill.billType);
    }
    const InvoiceTemplate t = *db().getBusinessInvoiceByRemoteId(key);
    return new BusinessTemplateFormScreen(t, t.invoiceType);
}

bool stored(const QString &kind, const QString &key)
{
    if (kind == QLatin1String("customers"))
        return db().getCustomer(key).has_value();
    if (kind == QLatin1String("invoices"))
        return db().getInvoiceByRemoteId(key).has_value();
    return db().getBusinessInvoiceByRemoteId(key).has_value();
}
// B's window: the record's screen open over its list.
struct Window {
    ProfileProvider profile;
    std::unique_ptr<AppProviders> providers = std::make_unique<AppProviders>();
    std::unique_ptr<RootWindow> window = std::make_unique<RootWindow>();
    QPointer<QWidget> screen;

    QPointer<QWidget> form;

    Window(const QString &kind, const QString &key, bool editing)
    {
        providers->provide(&profile);
        window->resize(1280, 800);
        window->navigator()->push(ScreenMarkers::marker("list"));
        screen = openScreen(kind, key);
        window->navigator()->push(screen);
        if (editing) {
            form = openForm(kind, key);
            window->navigator()->push(form);
        }
        window->show();
    }
    ~Window()
    {
        window.reset();
        providers.reset();
    }
    QWidget *top() const { return window->navigator()->top(); }
};
} // namespace

class TstDeletedElsewhere : public QObject {
    Q_OBJECT
private slots:
    void openScreenClosesWithANotice_data();
    void openScreenClosesWithANotice();
    void openDialogClosesWithANotice_data();
    void openDialogClosesWithANotice();
    void savingADialogOfARecordGoneClosesIt();
    void otherCountersWorkIsToldOnTheHomeScreen_data();
    void otherCountersWorkIsToldOnTheHomeScreen();
    void aConvertedEstimateIsNotOfferedAgain();
    void aDeletePromptTellsWhatItTookUnseen_data();
    void aDeletePromptTellsWhatItTookUnseen();
};

void TstDeletedElsewhere::openScreenClosesWithANotice_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("editing"); // its edit form open over it
    QTest::addColumn<QString>("notice");
    QTest::newRow("ledger of a customer") << "customers" << false << "Meena Kumari was deleted on another counter";
    QTest::newRow("bill") << "invoices" << false << "Bill 001 was deleted on another counter";
    QTest::newRow("bill being edited") << "invoices" << true << "Bill 001 was deleted on another counter";
    QTest::newRow("tax invoice") << "business_invoices" << false << "Tax invoice TI-1 was deleted on another counter";
    QTest::newRow("tax invoice being edited") << "business_invoices" << true
                                              << "Tax invoice TI-1 was deleted on another counter";
}

void TstDeletedElsewhere::openScreenClosesWithANotice()
{
    QFETCH(QString, kind);
    QFETCH(bool, editing);
    QFETCH(QString, notice);
    applyAppTheme(AppTheme::lightTheme());
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString key = kind == QLatin1String("customers") ? customerWithAnEntry(1000)
        : kind == QLatin1String("invoices")                 ? *sellLines({{item, 2, 10}}).remoteId
                                                            : sellOnTaxInvoice(item, 2);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});

    // B opens the record over its list; a sync that brings no delete leaves it open.
    {
        Window b(kind, key, editing);
        QVERIFY(QTest::qWaitForWindowExposed(b.window.get(), Waits::kLimitMs));
        syncOffline();
        QCoreApplication::processEvents();
        QCOMPARE(b.top(), editing ? b.form.data() : b.screen.data());
        QCOMPARE(SnackBar::visibleMessage(b.window.get()), QString());
    }

    // A deletes it and syncs; B has it open when its next sync brings the delete.
    devices.use(TwoDevices::A);
    if (kind == QLatin1String("customers")) {
        CustomerProvider customers;
        customers.deleteCustomer(key);
    } else {
        deleteOnThisDevice(kind, key);
    }
    syncOffline();
    devices.use(TwoDevices::B);
    Window b(kind, key, editing);
    QVERIFY(QTest::qWaitForWindowExposed(b.window.get(), Waits::kLimitMs));
    syncOffline();
    QTRY_VERIFY_WITH_TIMEOUT(b.top()->objectName() == QLatin1String("list"), Waits::kLimitMs);
    QCOMPARE(SnackBar::visibleMessage(b.window.get()), notice);
    QCOMPARE(SnackBar::queuedCount(b.window.get()), 0); // said once, though a form closed too
    QTRY_VERIFY_WITH_TIMEOUT(!b.screen && !b.form, Waits::kLimitMs);
    QCOMPARE(b.window->navigator()->depth(), 1);
    QVERIFY(!stored(kind, key));
    if (kind == QLatin1String("customers"))
        QCOMPARE(db().getTransactions().size(), 0);
}

void TstDeletedElsewhere::openDialogClosesWithANotice_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("typed"); // typed into its first field before the sync ("" for nothing)
    QTest::addColumn<QString>("notice");
    const QString lost = QStringLiteral("; what was typed here was not saved");
    QTest::newRow("customer") << "customer" << "" << "Meena Kumari was deleted on another counter";
    QTest::newRow("customer, name typed") << "customer" << " Devi" << QStringLiteral("Meena Kumari was deleted on another counter") + lost;
    QTest::newRow("item") << "item" << "" << "Steel Tumbler 250 ml was deleted on another counter";
    QTest::newRow("item, name typed") << "item" << " Big" << QStringLiteral("Steel Tumbler 250 ml was deleted on another counter") + lost;
    QTest::newRow("khata customer") << "khata customer" << "" << "Meena Kumari was deleted on another counter";
    QTest::newRow("khata customer, address typed")
        << "khata customer" << "12 MG Road" << QStringLiteral("Meena Kumari was deleted on another counter") + lost;
    QTest::newRow("new ledger entry, amount typed")
        << "ledger entry" << "250" << QStringLiteral("Meena Kumari was deleted on another counter") + lost;
    QTest::newRow("ledger entry changed, its entry deleted")
        << "entry being changed" << "" << "Khata entry of ₹1,000.00 for Meena Kumari was deleted on another counter";
    QTest::newRow("ledger entry changed, amount typed")
        << "entry being changed" << "5" << QStringLiteral("Khata entry of ₹1,000.00 for Meena Kumari was deleted on another counter") + lost;
}

namespace {
// Opens the dialog over `list` for the record (the customer's first entry for the entry rows).
void openDialog(QWidget *list, const QString &dialog, const QString &key)
{
    const auto open = [](QCoro::Task<void> task) { Async::startDetached(std::move(task), QStringLiteral("dialog")); };
    if (dialog == QLatin1String("item")) {
        open(ItemDialog::open(list, ItemRow::fromMap(*db().getItem(key))));
        return;
    }
    const Customer customer = CustomerProvider::customersByIds({key}).first();
    if (dialog == QLatin1String("customer")) {
        open(CustomerDialog::open(list, customer));
    } else if (dialog == QLatin1String("khata customer")) {
        // Saved as the ledger's Edit Customer saves.
        auto submit = [customer](KhataCustomerDialog::Values v) -> QCoro::Task<void> {
            if (!CustomerProvider().updateCustomer(customer.copyWith(v.changes())))
                throw AppError(QStringLiteral("This customer no longer exists"));
            co_return;
        };
        open(KhataCustomerDialog::open(list, KhataCustomerDialog::Form::ledger, customer, submit));
    } else {
        const std::optional<TransactionEntry> entry = dialog == QLatin1String("ledger entry")
            ? std::nullopt
            : std::optional<TransactionEntry>(db().getTransactions(key).first());
        Async::startDetached(
            [](QWidget *list, Customer c, std::optional<TransactionEntry> e) -> QCoro::Task<void> {
                co_await LedgerEntrySheet::open(list, c, e);
            }(list, customer, entry),
            QStringLiteral("sheet"));
    }
}

// The field the user types into first: the name, the address, the amount.
QLineEdit *firstField(QWidget *overlay)
{
    if (auto *sheet = overlay->findChild<LedgerEntrySheet *>())
        return sheet->amountEdit();
    if (auto *khata = overlay->findChild<KhataCustomerDialog *>())
        return khata->field(QStringLiteral("address"))->lineEdit();
    if (auto *customer = overlay->findChild<CustomerDialog *>())
        return customer->field(QStringLiteral("name"))->lineEdit();
    return overlay->findChild<ItemDialog *>()->field(QStringLiteral("name"))->lineEdit();
}

// A counter's window on its home screen, which tells what the sync tells.
struct HomeWindow {
    ProfileProvider profile;
    AuthProvider auth;
    AppProviders providers;
    RootWindow window;
    HomeWindow()
    {
        HomeScreen::setRoutes(HomeFixture::markerRoutes());
        profile.saveProfile(HomeFixture::completeProfile());
        providers.provide(&profile);
        providers.provide(&auth);
        window.resize(1280, 800);
        window.navigator()->push(new HomeScreen);
    }
    ~HomeWindow() { HomeScreen::setRoutes(HomeScreen::defaultRoutes()); }
};

// B's window: a list screen on its own.
struct DialogWindow {
    ProfileProvider profile;
    AppProviders providers;
    RootWindow window;
    QWidget *list = ScreenMarkers::marker("list");
    DialogWindow()
    {
        profile.saveProfile(HomeFixture::completeProfile());
        providers.provide(&profile);
        window.resize(1280, 800);
        window.navigator()->push(list);
        window.show();
    }
};
} // namespace

// B has the customer's, item's or khata customer's edit dialog, or a ledger entry sheet, open
// over its list when its sync brings A's delete: it closes with the notice the screens give,
// which says so when something typed there was not saved.
void TstDeletedElsewhere::openDialogClosesWithANotice()
{
    QFETCH(QString, dialog);
    QFETCH(QString, typed);
    QFETCH(QString, notice);
    applyAppTheme(AppTheme::lightTheme());
    TwoDevices devices;
    setOnline(false);
    const bool item = dialog == QLatin1String("item");
    const QString key = item ? newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening) : customerWithAnEntry(1000);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    devices.use(TwoDevices::A);
    if (item)
        ItemProvider().deleteItem(key);
    else if (dialog == QLatin1String("entry being changed"))
        TransactionProvider().remove(*db().getTransactions(key).first().id);
    else
        CustomerProvider().deleteCustomer(key);
    syncOffline();

    devices.use(TwoDevices::B);
    DialogWindow b;
    QVERIFY(QTest::qWaitForWindowExposed(&b.window, Waits::kLimitMs));
    openDialog(b.list, dialog, key);
    QTRY_VERIFY_WITH_TIMEOUT(Overlay::topOf(b.list), Waits::kLimitMs);
    if (!typed.isEmpty()) {
        QLineEdit *field = firstField(Overlay::topOf(b.list));
        QVERIFY(field);
        field->setFocus();
        QTest::keyClicks(field, typed);
    }
    syncOffline();
    QTRY_VERIFY_WITH_TIMEOUT(!Overlay::topOf(b.list), Waits::kLimitMs);
    QCOMPARE(SnackBar::visibleMessage(&b.window), notice);
    // Lost typing is said until the message is closed.
    QCOMPARE(SnackBar::visibleDurationMs(&b.window), typed.isEmpty() ? 4000 : SnackBar::kUntilDismissed);
    QCOMPARE(b.window.navigator()->top(), b.list);
}

// The ledger's Edit Customer dialog opened on B from a customer its list still showed after a
// sync brought A's delete: Update closes it with the notice, saying the typed address was not
// saved, instead of an error under a dialog that stays.
void TstDeletedElsewhere::savingADialogOfARecordGoneClosesIt()
{
    applyAppTheme(AppTheme::lightTheme());
    TwoDevices devices;
    setOnline(false);
    const QString key = customerWithAnEntry(1000);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    devices.use(TwoDevices::A);
    CustomerProvider().deleteCustomer(key);
    syncOffline();
    devices.use(TwoDevices::B);
    const Customer shown = CustomerProvider::customersByIds({key}).first();
    syncOffline();
    QVERIFY(!db().getCustomer(key));

    DialogWindow b;
    QVERIFY(QTest::qWaitForWindowExposed(&b.window, Waits::kLimitMs));
    auto submit = [shown](KhataCustomerDialog::Values v) -> QCoro::Task<void> {
        if (!CustomerProvider().updateCustomer(shown.copyWith(v.changes())))
            throw AppError(QStringLiteral("This customer no longer exists"));
        co_return;
    };
    Async::startDetached(KhataCustomerDialog::open(b.list, KhataCustomerDialog::Form::ledger, shown, submit),
                         QStringLiteral("dialog"));
    QTRY_VERIFY_WITH_TIMEOUT(Overlay::topOf(b.list), Waits::kLimitMs);
    auto *dialog = Overlay::topOf(b.list)->findChild<KhataCustomerDialog *>();
    QLineEdit *address = dialog->field(QStringLiteral("address"))->lineEdit();
    address->setFocus();
    QTest::keyClicks(address, QStringLiteral("12 MG Road"));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!Overlay::topOf(b.list), Waits::kLimitMs);
    QCOMPARE(SnackBar::visibleMessage(&b.window),
             QStringLiteral("Meena Kumari was deleted on another counter; what was typed here was not saved"));
    QVERIFY(!db().getCustomer(key));
}

void TstDeletedElsewhere::otherCountersWorkIsToldOnTheHomeScreen_data()
{
    QTest::addColumn<QString>("work"); // what both counters did
    QTest::addColumn<QString>("notice");
    QTest::newRow("paid on both") << "paid"
                                  << "Bill 001 was also paid on another counter: ₹50.20 here, ₹30.10 there: paid "
                                     "₹80.30, ₹19.70 due. Correct it if this was one payment";
    QTest::newRow("estimate converted on both")
        << "converted" << "Estimate EST-1 was also converted on another counter: bill 002 here, bill 001 there. Both bills "
                          "stay: delete one if the estimate was sold once";
    QTest::newRow("deleted with the payment taken here")
        << "deleted" << "Bill 019 was deleted on another counter; the payment of ₹7.00 taken here went with it";
}

// Bill 001 of 100.00: A takes 30.10 and syncs; B, its home screen open, takes 50.20 and syncs. Or
// estimate EST-1 converted on A, synced, and on B. Or bill 019: B takes 7.00 and syncs, then A,
// from its older copy, deletes it and syncs. B's home screen says what the counters did.
void TstDeletedElsewhere::otherCountersWorkIsToldOnTheHomeScreen()
{
    QFETCH(QString, work);
    QFETCH(QString, notice);
    applyAppTheme(AppTheme::lightTheme());
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const bool estimate = work == QLatin1String("converted");
    const bool deleted = work == QLatin1String("deleted");
    const QString record = estimate
        ? TwoCounters::estimate(item, 2)
        : *sellLines({{item, 2, 50}}, deleted ? QStringLiteral("019") : QStringLiteral("001")).remoteId;
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    if (deleted) {
        devices.use(TwoDevices::B);
        pay(record, 7);
        syncOffline();
        devices.use(TwoDevices::A);
        deleteOnThisDevice(QStringLiteral("invoices"), record);
        syncOffline();
        devices.use(TwoDevices::B);
    } else {
        devices.use(TwoDevices::A);
        if (estimate)
            QVERIFY(convert(record, QStringLiteral("001")));
        else
            pay(record, 30.10);
        syncOffline();
        devices.use(TwoDevices::B);
        if (estimate)
            QVERIFY(convert(record, QStringLiteral("002")));
        else
            pay(record, 50.20);
    }

    HomeWindow home;
    home.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home.window, Waits::kLimitMs));
    syncOffline();
    QTRY_COMPARE_WITH_TIMEOUT(SnackBar::visibleMessage(&home.window), notice, Waits::kLimitMs);
}

// Estimate EST-1 synced to both counters; B changes it while A converts it and syncs. B's pull
// (without its push) brings the bill: B's changed estimate stays, but its screen no longer offers
// the conversion, and a conversion saved anyway is refused.
void TstDeletedElsewhere::aConvertedEstimateIsNotOfferedAgain()
{
    applyAppTheme(AppTheme::lightTheme());
    TwoDevices devices;
    const QString est = estimateConvertedOnA(devices);
    Estimate changed = *db().getEstimateByRemoteId(est);
    changed.notes = QStringLiteral("Deliver Monday");
    EstimateProvider().updateEstimate(changed);

    ProfileProvider profile;
    AppProviders providers;
    providers.provide(&profile);
    RootWindow window;
    window.resize(1280, 800);
    window.navigator()->push(ScreenMarkers::marker("list"));
    auto *screen = new EstimateDetailScreen(*db().getEstimateByRemoteId(est));
    window.navigator()->push(screen);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, Waits::kLimitMs));
    auto *button = screen->findChild<QPushButton *>(QStringLiteral("convertToInvoice"));
    QVERIFY(button->isVisible());
    setOnline(true);
    awaitTask(SyncService::instance().fetchAllNow());
    setOnline(false);
    QVERIFY(db().getEstimateByRemoteId(est));
    QTRY_VERIFY_WITH_TIMEOUT(!button->isVisible(), Waits::kLimitMs);
    QVERIFY(!convert(est, QStringLiteral("002")));
    QCOMPARE(db().getAllInvoices().size(), 1);
}

void TstDeletedElsewhere::aDeletePromptTellsWhatItTookUnseen_data()
{
    QTest::addColumn<bool>("pulledUnderThePrompt");
    QTest::newRow("A deletes from the copy it showed") << false;
    QTest::newRow("A's sync brings the payment while the prompt stands") << true;
}

// Bill 004 (2 x 100 = ₹200.00) synced to both counters. A opens it from its home screen and asks
// to delete it; while the prompt stands, B takes ₹200.00 on it and syncs (and A's sync may bring
// that under the prompt, which still shows the bill unpaid). A confirms: the delete holds, A's
// next sync says what it took that the prompt never showed, and B's tells B its payment went.
void TstDeletedElsewhere::aDeletePromptTellsWhatItTookUnseen()
{
    QFETCH(bool, pulledUnderThePrompt);
    applyAppTheme(AppTheme::lightTheme());
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString bill = *sellLines({{item, 2, 100}}, QStringLiteral("004")).remoteId;
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});

    devices.use(TwoDevices::A);
    HomeWindow a;
    RootWindow &window = a.window;
    auto *detail = new InvoiceDetailScreen(billOnThisDevice(bill));
    window.navigator()->push(detail);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, Waits::kLimitMs));
    detail->menuAction(QStringLiteral("delete"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(Overlay::topOf(&window), Waits::kLimitMs);
    QCOMPARE(Dialogs::lastTitle(), QStringLiteral("Delete Invoice"));

    devices.use(TwoDevices::B);
    pay(bill, 200);
    syncOffline();
    devices.use(TwoDevices::A);
    if (pulledUnderThePrompt) {
        setOnline(true);
        awaitTask(SyncService::instance().fetchAllNow());
        setOnline(false);
        QCOMPARE(*billOnThisDevice(bill).paidAmount, 200.0);
    }
    QPushButton *confirm = nullptr;
    for (QPushButton *b : Overlay::topOf(&window)->findChildren<QPushButton *>())
        if (b->text() == QLatin1String("Delete"))
            confirm = b;
    QVERIFY(confirm);
    QTest::mouseClick(confirm, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!db().getInvoiceByRemoteId(bill), Waits::kLimitMs);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<HomeScreen *>(window.navigator()->top()), Waits::kLimitMs);
    syncOffline();
    QTRY_COMPARE_WITH_TIMEOUT(SnackBar::visibleMessage(&window),
                              QStringLiteral("Bill 004 also had a payment of ₹200.00 taken on another counter; it went "
                                             "with the bill"),
                              Waits::kLimitMs);
    QCOMPARE(cloudIds(devices, kBills), QStringList());
    const QList<QStringList> told = syncAndListen(devices, QStringLiteral("BA"), QStringLiteral("Bill 004"));
    QCOMPARE(told[TwoDevices::B],
             QStringList{QStringLiteral("Bill 004 was deleted on another counter; the payment of ₹200.00 taken here went with it")});
    QCOMPARE(told[TwoDevices::A], QStringList());
}

TAMRIVO_TEST_MAIN(TstDeletedElsewhere)
} // namespace tst_deleted_elsewhere
#include "tst_deleted_elsewhere.moc"
