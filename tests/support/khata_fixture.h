/*
 * Sets up a whole app environment for one GUI test and takes it down again. The window object
 * resets the database helper, fixes the clock and builds the providers and the root window; the
 * test then stores customers and entries, pushes a screen and reads back what overlays, dialogs
 * and snack bars show. Much of this state is global (database, clock, dialog answers, home
 * routes), so keep only one window object alive at a time, and store records after it is made,
 * since its constructor resets the database helper.
 */
#pragma once

#include "waits.h"

// A window over a database of khata customers and entries, for the GUI tests of the khata
// screens (header only: the support library does not link the screens).

#include "models/customer.h"
#include "models/shop_profile.h"
#include "models/transaction_entry.h"
#include "platform/clock.h"
#include "platform/secret_store.h"
#include "providers/app_providers.h"
#include "providers/customer_provider.h"
#include "providers/profile_provider.h"
#include "providers/transaction_provider.h"
#include "recording_sync.h"
#include "screen_markers.h"
#include "screens/home/home_screen.h"
#include "services/storage/database_helper.h"
#include "test_env.h"
#include "utils/app_theme.h"
#include "widgets/dialogs.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/root_window.h"
#include "widgets/snack_bar.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>

namespace KhataFixture {

// "Now" in every khata test: a Saturday morning.
inline QDateTime now() { return QDateTime(QDate(2025, 3, 15), QTime(10, 0)); }

// Window saves this profile unless it is built with completeShop false, which leaves the shop
// details for the test to deal with.
inline ShopProfile completeProfile()
{
    ShopProfile p;
    p.name = QStringLiteral("Sharma Stores");
    p.address = QStringLiteral("12 MG Road, Pune");
    p.phone = QStringLiteral("9876543210");
    p.proprietor = QStringLiteral("R. Sharma");
    return p;
}

inline Customer customer(const QString &id, const QString &name, const QString &phone, bool inKhata = true,
                         const QDateTime &createdAt = QDateTime(QDate(2025, 1, 1), QTime(9, 0)))
{
    Customer c;
    c.id = id;
    c.name = name;
    c.phone = phone;
    c.createdAt = createdAt;
    c.inKhata = inKhata;
    // khataAddedAt is set only for a customer in the khata, and then equals createdAt. The default
    // creation date lies well before now().
    if (inKhata)
        c.khataAddedAt = createdAt;
    return c;
}

inline TransactionEntry entry(const Customer &c, const QDateTime &date, double amount, const QString &type,
                              std::optional<QString> note = std::nullopt)
{
    // The id and name are copied from the customer, which is not stored by this call; store it
    // separately if the screen looks it up.
    TransactionEntry e;
    e.customerId = c.id;
    e.customerName = c.name;
    e.date = date;
    e.amount = amount;
    e.type = type;
    e.note = note;
    return e;
}

// The row is made by the provider's own conversion, so stored test customers keep the same columns
// as the app's.
inline void store(const Customer &c) { DatabaseHelper::instance().insertCustomer(CustomerProvider::_customerToMap(c)); }
inline qint64 store(const TransactionEntry &e) { return DatabaseHelper::instance().insertTransaction(e); }

// The sandbox with the providers and a window; the screen under test is pushed by the test.
struct Window {
    // Members are destroyed in reverse order, so the sandbox, declared first, outlives everything
    // that may still use it.
    TestEnv env;
    RecordingSync sync;
    // Held by pointer so that it is built in the constructor body, after the secret store,
    // database and clock are prepared.
    std::unique_ptr<AppProviders> providers;
    ProfileProvider profile;
    std::unique_ptr<RootWindow> window;

    explicit Window(bool completeShop = true)
    {
        applyAppTheme(AppTheme::lightTheme());
        SecretStore::useInMemory();
        DatabaseHelper::reset();
        Clock::setFixed(now());
        Dialogs::clearAnswers();
        if (completeShop)
            profile.saveProfile(completeProfile());
        HomeScreen::Routes r = HomeScreen::defaultRoutes();
        // Only the profile route is swapped for a marker; the other default routes stay.
        r.profile = [] { return ScreenMarkers::marker("profile"); };
        HomeScreen::setRoutes(r);
        providers = std::make_unique<AppProviders>();
        providers->provide(&profile);
        window = std::make_unique<RootWindow>();
        window->resize(1280, 800);
    }
    ~Window()
    {
        // The window goes first because its screens may still use the providers, and the providers
        // go before the profile they were given by address.
        window.reset();
        providers.reset();
        HomeScreen::setRoutes(HomeScreen::defaultRoutes());
        Dialogs::clearAnswers();
        DatabaseHelper::reset();
        Clock::reset();
    }

    TransactionProvider *transactions() const { return providers->get<TransactionProvider>(); }
    CustomerProvider *customers() const { return providers->get<CustomerProvider>(); }
    void show(QWidget *screen)
    {
        // Pushed before the window is shown, so the first exposed frame already has the screen. A
        // failed QVERIFY returns only from this helper; the calling test runs on unless it checks
        // for failure.
        window->navigator()->push(screen);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), Waits::kLimitMs));
    }
    QString top() const { return window->navigator()->top()->objectName(); }
    Overlay *overlay() const { return Overlay::topOf(window.get()); }
    template <typename T>
    T *overlayContent() const
    {
        Overlay *o = overlay();
        return o ? o->findChild<T *>() : nullptr;
    }
    QString dialogTitle() const
    {
        // An empty result means either no overlay or an overlay without a title label.
        Overlay *o = overlay();
        auto *l = o ? o->findChild<QLabel *>(QStringLiteral("dialogTitle")) : nullptr;
        return l ? l->text() : QString();
    }
    void answerDialog(bool confirm) const
    {
        Overlay *o = overlay();
        // Fails the test when no overlay is up, but as in show() the caller continues afterwards.
        QVERIFY(o);
        auto *b = o->findChild<QPushButton *>(confirm ? QStringLiteral("confirmButton") : QStringLiteral("cancelButton"));
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    QString snack() const { return SnackBar::visibleMessage(window.get()); }
    void grab(const char *name) const
    {
        // An empty path means no picture is wanted, and nothing is saved.
        const QString path = ScreenMarkers::shotPath(name);
        if (!path.isEmpty())
            window->grab().save(path);
    }
};

// Every write to the database is refused while on, as on a read-only disk.
inline void readOnlyDatabase(bool on)
{
    DatabaseHelper::instance().execute(on ? QStringLiteral("PRAGMA query_only = ON") : QStringLiteral("PRAGMA query_only = OFF"));
}

inline void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2)); }

} // namespace KhataFixture
