/*
 * Drives the whole application through its own widgets, from sign-in to a stored School bill, in a
 * single test slot. Each step waits until the next screen or popup is visible and only then clicks
 * or fills it, so the steps depend on one another and can't be reordered. Values entered early
 * come back later: the shop name from the profile is looked for in the stored bill, and the bill's
 * fields are looked for again in the edit form. The checks go through three views of the same
 * bill: the form, the card on the home screen and the database row.
 */
#include "waits.h"

#include "cloud_fixture.h"
#include "platform/connectivity.h"
#include "platform/internet_probe.h"
#include "platform/preferences.h"
#include "providers/auth_provider.h"
#include "providers/invoice_provider.h"
#include "providers/profile_provider.h"
#include "screen_markers.h"
#include "screens/billing/bill_type_selection_screen.h"
#include "screens/home/home_screen.h"
#include "screens/home/home_screen_widgets.h"
#include "widgets/card_list_view.h"
#include "screens/billing/invoice_form_screen.h"
#include "screens/billing/invoice_item_row.h"
#include "screens/start/my_app.h"
#include "screens/home/profile_screen.h"
#include "screens/start/sign_in_screen.h"
#include "scripted_browser.h"
#include "services/shell/cross_platform_promotion_service.h"
#include "services/storage/database_helper.h"
#include "test_env.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/text_field.h"
#include "test_main.h"

#include <QLabel>
#include <QPushButton>
#include <QListView>
#include <QtTest>

namespace tst_first_bill {

using ScreenMarkers::shotPath;

// The main road from a fresh start, through the real screens: sign in (devcloud), set up the
// shop profile, create a School bill from the home screen and find it there.
class TstFirstBill : public QObject {
    Q_OBJECT

    template <typename T>
    static T *shown(QWidget *window)
    {
        // Several screens can live under the window at once, some of them hidden, so a plain
        // findChild could return one the user doesn't see. Visibility picks the one in front.
        for (T *w : window->findChildren<T *>()) {
            if (w->isVisible())
                return w;
        }
        // A null result is what lets callers poll with QTRY_VERIFY. That macro leaves the test
        // when the wait runs out, so the dereference that follows each wait never meets a null
        // screen.
        return nullptr;
    }

    // Saves a picture of the window only if shotPath gives a path for the name. Otherwise the
    // window isn't even grabbed.
    static void shot(QWidget *window, const char *name)
    {
        if (!shotPath(name).isEmpty())
            window->grab().save(shotPath(name));
    }

private slots:
    void signInSetUpAndBillAStudent()
    {
        // Declared first and so destroyed last: the environment outlives the fixture, the
        // providers and the app.
        TestEnv env;
        CloudFixture fixture;
        ScriptedBrowser::install(ScriptedBrowser::Action::Approve);
        FakeInternetProbe::install().queued = QList<bool>(50, true);
        DatabaseHelper::reset();
        // This journey is about the first bill: the mobile-edition offer, due on a first run,
        // is declined beforehand so it does not cover the home screen.
        Preferences::instance().setBool(CrossPlatformPromotionService::kDismissedKey, true);
        // Both providers are declared before the app that receives their addresses. Locals are
        // destroyed in reverse order, so the app goes first and never holds a dangling pointer.
        ProfileProvider profile;
        AuthProvider auth;
        MyApp app(&profile, &auth);
        app.resize(1100, 900);
        app.show();

        // Sign in, then the welcome dialog.
        QTRY_VERIFY(shown<SignInScreen>(&app));
        QTest::mouseClick(shown<SignInScreen>(&app)->signInButton(), Qt::LeftButton);
        // Signing in runs through the browser flow, so this wait takes the shared limit instead of
        // QTRY_VERIFY's own default.
        QTRY_VERIFY_WITH_TIMEOUT(Overlay::topOf(&app), Waits::kLimitMs);
        QTest::mouseClick(Overlay::topOf(&app)->content()->findChild<QPushButton *>(
                              QStringLiteral("enterDashboardButton")),
                          Qt::LeftButton);

        // First profile setup.
        QTRY_VERIFY(shown<ProfileScreen>(&app));
        ProfileScreen *setup = shown<ProfileScreen>(&app);
        QVERIFY(setup->isSetup());
        // This name has to match the company name checked in the stored bill further down.
        setup->field(QStringLiteral("Business Name"))->setText(QStringLiteral("Vidya Public School"));
        setup->field(QStringLiteral("Owner Name"))->setText(QStringLiteral("Meera Iyer"));
        setup->field(QStringLiteral("Mobile Number"))->setText(QStringLiteral("9876543210"));
        setup->field(QStringLiteral("Full Address"))->setText(QStringLiteral("4 Lake Road, Chennai"));
        QTest::mouseClick(setup->saveButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(shown<HomeScreen>(&app), Waits::kLimitMs);
        // The welcome overlay must be gone before going on. The success popup is later awaited as
        // "some overlay is on top", and a leftover one would satisfy that wait too early.
        QTRY_VERIFY(!Overlay::topOf(&app));
        HomeScreen *home = shown<HomeScreen>(&app);

        // Create Invoice -> the picker -> School.
        QTest::mouseClick(home->control(QStringLiteral("Create Invoice")), Qt::LeftButton);
        QTRY_VERIFY(shown<BillTypeSelectionScreen>(&app));
        BillTypeSelectionScreen *picker = shown<BillTypeSelectionScreen>(&app);
        shot(&app, "picker.png");
        BillTypeTile *school = picker->tile(QStringLiteral("School"));
        QTest::mouseClick(school, Qt::LeftButton, {}, QPoint(school->width() / 2, school->height() - 20));

        // The School form with its fee rows and the next number.
        QTRY_VERIFY(shown<InvoiceFormScreen>(&app));
        InvoiceFormScreen *form = shown<InvoiceFormScreen>(&app);
        QCOMPARE(form->billType(), std::optional<QString>(QStringLiteral("School")));
        // Polled, because the number may be filled in after the form is already visible. 001 is
        // the first number in the store emptied by the reset above.
        QTRY_COMPARE(form->field(QStringLiteral("invoiceNumber"))->text(), QStringLiteral("001"));
        QCOMPARE(form->rows().size(), 8);
        form->field(QStringLiteral("clientName"))->setText(QStringLiteral("Arjun Nair"));
        form->field(QStringLiteral("className"))->setText(QStringLiteral("5"));
        // Only the second fee row gets a price, so the total is 2500. With 2000 paid below, the
        // due field must work out to 2500 - 2000 = 500.00 by itself.
        form->rows().at(1)->priceField()->setText(QStringLiteral("2500"));
        form->field(QStringLiteral("paidAmount"))->setText(QStringLiteral("2000"));
        QCOMPARE(form->field(QStringLiteral("dueAmount"))->text(), QStringLiteral("500.00"));
        shot(&app, "school_form.png");
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);

        // Back home with the success popup, and the bill among the cards.
        QTRY_VERIFY(Overlay::topOf(&app));
        QCOMPARE(Overlay::topOf(&app)->accessibleName(), QStringLiteral("Invoice Saved Successfully"));
        // Nothing is clicked here: the popup has to close on its own within the limit.
        QTRY_VERIFY_WITH_TIMEOUT(!Overlay::topOf(&app), Waits::kLimitMs);
        // Comparing with the earlier pointer shows that saving returns to the same home screen
        // object, not to a newly built one.
        QTRY_VERIFY(shown<HomeScreen>(&app) == home);
        // Gives the row of the client's first bill among the visible ones, or -1. The same row
        // number addresses the card in the list view below. Inside the lambda, the name shown is
        // the list, not the helper template.
        auto cardOf = [home](const QString &client) {
            const QList<Invoice> &shown = home->visibleInvoices();
            for (int row = 0; row < shown.size(); ++row) {
                if (shown.at(row).clientName == client)
                    return row;
            }
            return -1;
        };
        QTRY_VERIFY(cardOf(QStringLiteral("Arjun Nair")) >= 0);
        shot(&app, "home_with_bill.png");
        // value(0) yields a default Invoice for an empty list, so a missing bill fails the
        // comparisons below and doesn't index out of range.
        const Invoice stored =
            DatabaseHelper::instance().getInvoicesPaginated(10, 0, QStringLiteral("date_newest")).value(0);
        QCOMPARE(stored.billType, std::optional<QString>(QStringLiteral("School")));
        QCOMPARE(stored.companyName, QStringLiteral("Vidya Public School"));
        QCOMPARE(stored.total, 2500.0);
        QCOMPARE(stored.dueAmount, std::optional<double>(500.0));

        // The card's Edit opens the same bill in the form.
        const QRect edit = home->view()->zoneRect(cardOf(QStringLiteral("Arjun Nair")), QStringLiteral("Edit"));
        // Edit is a rectangle inside a card, not a button widget, so the click goes to the list's
        // viewport at the centre of that rectangle.
        QTest::mouseClick(home->view()->listView()->viewport(), Qt::LeftButton, {}, edit.center());
        QTRY_VERIFY(shown<InvoiceFormScreen>(&app));
        // The visible form is looked up afresh; the pointer from the first bill isn't used again
        // once that form has been left.
        InvoiceFormScreen *editForm = shown<InvoiceFormScreen>(&app);
        QCOMPARE(editForm->appBar()->title(), QStringLiteral("Edit Invoice"));
        QCOMPARE(editForm->billType(), std::optional<QString>(QStringLiteral("School")));
        QCOMPARE(editForm->field(QStringLiteral("clientName"))->text(), QStringLiteral("Arjun Nair"));
        QCOMPARE(editForm->field(QStringLiteral("className"))->text(), QStringLiteral("5"));
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the generated .moc has to be included after it.
TAMRIVO_TEST_MAIN(TstFirstBill)
} // namespace tst_first_bill
#include "tst_first_bill.moc"
