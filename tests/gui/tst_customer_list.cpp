#include "waits.h"

#include "shop_records.h"
#include "shop_fixture.h"
#include "home_fixture.h"
#include "recording_sync.h"
#include "test_env.h"
#include "wait_for_task.h"
#include "models/transaction_entry.h"
#include "platform/async.h"
#include "providers/app_providers.h"
#include "providers/customer_provider.h"
#include "providers/profile_provider.h"
#include "screens/customers/customer_dialog.h"
#include "widgets/app_avatar.h"
#include "screens/customers/customer_list_screen.h"
#include "services/storage/database_helper.h"
#include "utils/app_theme.h"
#include "widgets/dialogs.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/root_window.h"
#include "widgets/search_field.h"
#include "widgets/snack_bar.h"
#include "widgets/text_field.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace {

using namespace ShopRecords;

Customer customer(const QString &id, const QString &name, const QString &phone = QStringLiteral("9876500000"))
{
    Customer c;
    c.id = id;
    c.name = name;
    c.phone = phone;
    c.address = QStringLiteral("Street ") + id;
    c.createdAt = QDateTime(QDate(2024, 1, 1), QTime(9, 0));
    return c;
}

// "C01".."C<n>": names sort in id order.
void seed(int n)
{
    for (int i = 1; i <= n; ++i)
        store(customer(QStringLiteral("c%1").arg(i, 2, 10, QLatin1Char('0')),
                       QStringLiteral("Customer %1").arg(i, 2, 10, QLatin1Char('0'))));
}

QStringList names(const CustomerListScreen *s)
{
    QStringList out;
    for (CustomerCard *c : s->cards())
        out << c->customer().name;
    return out;
}

} // namespace

// The list and the picker as the home screen and the bill forms open them: a root window
// over a fresh account with a complete shop profile.
class TestCustomerList : public QObject, protected ShopFixture {
    Q_OBJECT

    CustomerProvider *provider() { return tree->get<CustomerProvider>(); }

    CustomerListScreen *open(bool selectMode = false)
    {
        auto *page = new CustomerListScreen(selectMode);
        window->navigator()->push(page);
        QCoreApplication::processEvents(); // the refresh after the first frame
        [&] { QTRY_VERIFY(!provider()->isLoading() && page->cards().isEmpty() == provider()->customers().isEmpty()); }();
        return page;
    }

    void scrollToEnd(CustomerListScreen *s)
    {
        QScrollBar *bar = s->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
    }

    Overlay *overlay() const { return Overlay::topOf(window.get()); }
    CustomerDialog *dialog() const
    {
        Overlay *o = overlay();
        return o ? qobject_cast<CustomerDialog *>(o->content()) : nullptr;
    }

private slots:
    void init()
    {
        applyAppTheme(AppTheme::lightTheme());
        openStore();
        Dialogs::clearAnswers();
        openAccount();
        openWindow();
    }

    void cleanup()
    {
        closeShop();
        Dialogs::clearAnswers();
        DatabaseHelper::reset();
        env.reset();
    }

    // Pages of 20 come in as the list is scrolled near its end; the indicator goes when the
    // store has no more.
    void pagesLoadNearTheEnd()
    {
        seed(45);
        window->resize(800, 600);
        CustomerListScreen *s = open();
        QCOMPARE(s->appBar()->title(), QStringLiteral("Customers List"));
        QTRY_COMPARE(s->cards().size(), 20);
        QVERIFY(s->moreIndicator()->isVisible());
        scrollToEnd(s);
        QTRY_COMPARE(s->cards().size(), 40);
        scrollToEnd(s);
        QTRY_COMPARE(s->cards().size(), 45);
        QTRY_VERIFY(!provider()->hasMore());
        QTRY_VERIFY(!s->moreIndicator()->isVisible());
        QCOMPARE(names(s).first(), QStringLiteral("Customer 01"));
        QCOMPARE(names(s).last(), QStringLiteral("Customer 45"));
    }

    // With exactly one page the indicator stays until a load near the end finds nothing.
    void exactlyOnePageEndsWithAnEmptyLoad()
    {
        seed(20);
        window->resize(800, 600);
        CustomerListScreen *s = open();
        QTRY_COMPARE(s->cards().size(), 20);
        QVERIFY(provider()->hasMore());
        QVERIFY(s->moreIndicator()->isVisible());
        scrollToEnd(s);
        QTRY_VERIFY(!provider()->hasMore());
        QTRY_VERIFY(!s->moreIndicator()->isVisible());
        QCOMPARE(s->cards().size(), 20);
    }

    void searchAndEmptyStates()
    {
        CustomerListScreen *empty = open();
        QCOMPARE(empty->emptyTexts(),
                 (QStringList{QStringLiteral("No customers added yet"), QStringLiteral("Tap the + button to add a customer")}));
        window->navigator()->pop();

        seed(30);
        store(customer(QStringLiteral("asha"), QStringLiteral("Asha Traders"), QStringLiteral("9811122233")));
        CustomerListScreen *s = open();
        QTest::keyClicks(s->searchField(), QStringLiteral("asha"));
        QTRY_COMPARE(names(s), QStringList{QStringLiteral("Asha Traders")});
        s->searchField()->clear();
        s->searchField()->setText(QStringLiteral("98111"));
        QTRY_COMPARE(names(s), QStringList{QStringLiteral("Asha Traders")});
        s->searchField()->setText(QStringLiteral("nobody"));
        QTRY_VERIFY(s->cards().isEmpty());
        QCOMPARE(s->emptyTexts(), QStringList{QStringLiteral("No results found")});
        s->searchField()->clearAction()->trigger();
        QTRY_VERIFY(s->cards().size() >= 20);
        QCOMPARE(provider()->searchQuery(), QString());
    }

    void cardLines_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("registration"); // "-" for none
        QTest::addColumn<QString>("phoneShown");   // "" for no phone line
        QTest::addColumn<QString>("registrationShown");
        QTest::newRow("ten digits") << QStringLiteral("9876543210") << QStringLiteral("22AAAAA0000A1Z5")
                                    << QStringLiteral("+91 9876543210") << QStringLiteral("#22AAAAA0000A1Z5");
        QTest::newRow("already +91") << QStringLiteral("+91 98765 43210") << QStringLiteral("-")
                                     << QStringLiteral("+91 98765 43210") << QString();
        QTest::newRow("no phone, empty number") << QString() << QString() << QString() << QString();
    }

    void cardLines()
    {
        QFETCH(QString, phone);
        QFETCH(QString, registration);
        QFETCH(QString, phoneShown);
        QFETCH(QString, registrationShown);
        Customer c = customer(QStringLiteral("x"), QStringLiteral("Ravi"), phone);
        if (registration != QLatin1String("-"))
            c.registrationNo = registration;
        store(c);
        CustomerListScreen *s = open();
        CustomerCard *card = s->card(QStringLiteral("x"));
        QVERIFY(card);
        QCOMPARE(card->phoneLabel() ? card->phoneLabel()->text() : QString(), phoneShown);
        QCOMPARE(card->registrationLabel() ? card->registrationLabel()->text() : QString(), registrationShown);
    }

    // The heart changes at once; the card keeps its place until the next reload.
    void favouriteStaysInPlaceUntilReload()
    {
        seed(5);
        CustomerListScreen *s = open();
        CustomerCard *last = s->card(QStringLiteral("c05"));
        QTest::mouseClick(last->heartButton(), Qt::LeftButton);
        QVERIFY(customerById(QStringLiteral("c05"))->isFavorite);
        QTRY_VERIFY(s->card(QStringLiteral("c05")) && s->card(QStringLiteral("c05"))->customer().isFavorite);
        QCOMPARE(names(s).last(), QStringLiteral("Customer 05"));
        provider()->refreshCustomers();
        QTRY_COMPARE(names(s).first(), QStringLiteral("Customer 05"));
    }

    void deleteOneThroughTheMenu()
    {
        seed(3);
        CustomerListScreen *s = open();
        Dialogs::setNextAnswer(false);
        s->card(QStringLiteral("c02"))->moreMenu()->actions().at(1)->trigger();
        QTRY_COMPARE(Dialogs::pendingAnswers(), 0);
        QCOMPARE(Dialogs::lastTitle(), QStringLiteral("Delete Customer"));
        QVERIFY(customerById(QStringLiteral("c02")));
        Dialogs::setNextAnswer(true);
        s->card(QStringLiteral("c02"))->moreMenu()->actions().at(1)->trigger();
        QTRY_VERIFY(!customerById(QStringLiteral("c02")));
        QTRY_COMPARE(names(s), (QStringList{QStringLiteral("Customer 01"), QStringLiteral("Customer 03")}));
    }

    // Long presses start the selection; "Clear Selection" ends it; a bulk delete removes each
    // selected customer and ends it too.
    void selectionAndBulkDelete()
    {
        seed(5);
        CustomerListScreen *s = open();
        QVERIFY(!s->deleteSelectedButton()->isVisible());
        QTest::mouseClick(s->card(QStringLiteral("c01")), Qt::RightButton);
        QTest::mouseClick(s->card(QStringLiteral("c03")), Qt::RightButton);
        QCOMPARE(s->appBar()->title(), QStringLiteral("2 selected"));
        QVERIFY(s->deleteSelectedButton()->isVisible());
        QVERIFY(s->card(QStringLiteral("c01"))->checkBox()->isVisible());
        QVERIFY(!s->card(QStringLiteral("c01"))->avatar()->isVisible());
        s->clearSelectionButton()->click();
        QCOMPARE(s->appBar()->title(), QStringLiteral("Customers List"));
        QVERIFY(!s->card(QStringLiteral("c01"))->checkBox()->isVisible());

        // A long press selects; then taps toggle; the checkbox unticks.
        QTest::mouseClick(s->card(QStringLiteral("c02")), Qt::RightButton);
        QCOMPARE(s->selectedIds(), QStringList{QStringLiteral("c02")});
        QTest::mouseClick(s->card(QStringLiteral("c04")), Qt::LeftButton);
        QTest::mouseClick(s->card(QStringLiteral("c05")), Qt::LeftButton);
        QTest::mouseClick(s->card(QStringLiteral("c05"))->checkBox(), Qt::LeftButton);
        QCOMPARE(s->selectedIds(), (QStringList{QStringLiteral("c02"), QStringLiteral("c04")}));
        QTest::mouseClick(s->card(QStringLiteral("c01")), Qt::LeftButton);
        QCOMPARE(s->appBar()->title(), QStringLiteral("3 selected"));

        sync->clear();
        Dialogs::setNextAnswer(true);
        s->deleteSelectedButton()->click();
        QTRY_VERIFY(!s->isSelectionMode());
        QCOMPARE(Dialogs::lastTitle(), QStringLiteral("Delete Customers"));
        for (const char *id : {"c01", "c02", "c04"})
            QVERIFY(!customerById(QString::fromLatin1(id)));
        QVERIFY(customerById(QStringLiteral("c03")) && customerById(QStringLiteral("c05")));
        QCOMPARE(sync->calls().count(QStringLiteral("queueDelete:customers:c02")), 1);
        QTRY_COMPARE(names(s), (QStringList{QStringLiteral("Customer 03"), QStringLiteral("Customer 05")}));
        QCOMPARE(s->appBar()->title(), QStringLiteral("Customers List"));
    }

    // A customer whose khata entries cannot go stays whole and selected; the count is said.
    void refusedBulkDeleteIsCounted()
    {
        seed(3);
        CustomerListScreen *s = open();
        TransactionEntry owed;
        owed.customerId = QStringLiteral("c02");
        owed.customerName = QStringLiteral("Customer 02");
        owed.date = QDateTime(QDate(2025, 3, 1), QTime(9, 0));
        owed.amount = 100;
        owed.type = QStringLiteral("debit");
        DatabaseHelper::instance().insertTransaction(owed);
        DatabaseHelper::instance().execute(QStringLiteral(
            "CREATE TRIGGER keep BEFORE DELETE ON transactions BEGIN SELECT RAISE(ABORT, 'locked'); END"));
        QTest::mouseClick(s->card(QStringLiteral("c01")), Qt::RightButton);
        QTest::mouseClick(s->card(QStringLiteral("c02")), Qt::LeftButton);
        Dialogs::setNextAnswer(true);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error deleting customer: ")));
        s->deleteSelectedButton()->click();
        QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Deleted 1 of 2 customer(s); 1 could not be deleted"));
        QVERIFY(!customerById(QStringLiteral("c01")));
        QVERIFY(customerById(QStringLiteral("c02")));
        QCOMPARE(DatabaseHelper::instance().getTransactions(QStringLiteral("c02")).size(), 1);
        QCOMPARE(s->selectedIds(), QStringList{QStringLiteral("c02")});
    }

    // The picker answers the tapped customer as stored; going back answers nothing; it has
    // no hearts, no menus and no selection.
    void pickerAnswersTheTappedCustomer()
    {
        seed(3);
        Customer student = customer(QStringLiteral("s1"), QStringLiteral("Aarav"), QStringLiteral("9000000001"));
        student.type = QStringLiteral("Student");
        student.registrationNo = QStringLiteral("REG-7");
        student.className = QStringLiteral("5");
        student.localPhotoPath = QStringLiteral("/photos/aarav.jpg");
        store(student);

        std::optional<Customer> answer;
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            answer = co_await CustomerListScreen::pickCustomer(window->navigator()->top());
            done = true;
        };
        auto task = run();
        QTRY_VERIFY(qobject_cast<CustomerListScreen *>(window->navigator()->top()));
        auto *s = static_cast<CustomerListScreen *>(window->navigator()->top());
        QTRY_COMPARE(s->cards().size(), 4);
        QCOMPARE(s->appBar()->title(), QStringLiteral("Select Customer"));
        QVERIFY(!s->card(QStringLiteral("s1"))->heartButton());
        QVERIFY(!s->card(QStringLiteral("s1"))->moreButton());
        QVERIFY(s->floatingButton()->isVisible());
        QTest::mouseClick(s->card(QStringLiteral("s1")), Qt::RightButton);
        QVERIFY(!s->isSelectionMode());
        QTest::mouseClick(s->card(QStringLiteral("s1")), Qt::LeftButton);
        QTRY_VERIFY(done);
        QVERIFY(answer);
        QCOMPARE(*answer, *customerById(QStringLiteral("s1")));
        QCOMPARE(answer->phone, QStringLiteral("9000000001"));

        done = false;
        auto again = run();
        QTRY_VERIFY(qobject_cast<CustomerListScreen *>(window->navigator()->top()));
        static_cast<CustomerListScreen *>(window->navigator()->top())->goBack();
        QTRY_VERIFY(done);
        QVERIFY(!answer);
    }

    // A customer added from the picker shows at the top and can be picked at once.
    void pickerAddsAndPicksANewCustomer()
    {
        seed(25);
        std::optional<Customer> answer;
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            answer = co_await CustomerListScreen::pickCustomer(window->navigator()->top());
            done = true;
        };
        auto task = run();
        QTRY_VERIFY(qobject_cast<CustomerListScreen *>(window->navigator()->top()));
        auto *s = static_cast<CustomerListScreen *>(window->navigator()->top());
        QCoreApplication::processEvents(); // the refresh after the first frame
        QTRY_VERIFY(!s->cards().isEmpty());
        s->floatingButton()->click();
        QTRY_VERIFY(dialog());
        dialog()->field(QStringLiteral("name"))->setText(QStringLiteral("Zoya Khan"));
        dialog()->field(QStringLiteral("phone"))->setText(QStringLiteral("9123456780"));
        dialog()->saveButton()->click();
        QTRY_VERIFY(!dialog());
        QTRY_COMPARE(names(s).first(), QStringLiteral("Zoya Khan"));
        QTest::mouseClick(s->cards().first(), Qt::LeftButton);
        QTRY_VERIFY(done);
        QVERIFY(answer);
        QCOMPARE(answer->name, QStringLiteral("Zoya Khan"));
        QCOMPARE(answer->phone, QStringLiteral("9123456780"));
        QVERIFY(customerById(answer->id));
    }

    // Z-A orders the names backwards (favourites still first, over every page); the layout
    // menu makes cards dense.
    void sortAndLayoutMenus()
    {
        seed(3);
        Customer starred = customer(QStringLiteral("c00"), QStringLiteral("Amit Starred"));
        starred.isFavorite = true;
        store(starred);
        CustomerListScreen *s = open();
        QTRY_COMPARE(names(s), (QStringList{QStringLiteral("Amit Starred"), QStringLiteral("Customer 01"),
                                            QStringLiteral("Customer 02"), QStringLiteral("Customer 03")}));
        QMenu *sortMenu = s->sortButton()->menu();
        QCOMPARE(sortMenu->actions().at(0)->text(), QStringLiteral("Sort by name (A–Z)"));
        QVERIFY(sortMenu->actions().at(0)->isChecked());
        sortMenu->actions().at(1)->trigger();
        QCOMPARE(s->sort(), CustomerSort::nameDesc);
        QVERIFY(sortMenu->actions().at(1)->isChecked() && !sortMenu->actions().at(0)->isChecked());
        QTRY_COMPARE(names(s), (QStringList{QStringLiteral("Amit Starred"), QStringLiteral("Customer 03"),
                                            QStringLiteral("Customer 02"), QStringLiteral("Customer 01")}));
        const int comfortable = s->cards().first()->sizeHint().height();
        s->layoutButton()->menu()->actions().at(0)->trigger();
        QVERIFY(s->isCompact());
        QTRY_VERIFY(s->cards().first()->sizeHint().height() < comfortable);
    }

    void screenshots()
    {
        seed(8);
        Customer student = customer(QStringLiteral("s1"), QStringLiteral("Aarav Mehta"), QStringLiteral("9000000001"));
        student.type = QStringLiteral("Student");
        student.registrationNo = QStringLiteral("REG-7");
        student.isFavorite = true;
        store(student);
        const QString dir = qEnvironmentVariable("TAMRIVO_SCREENSHOTS");
        if (dir.isEmpty())
            QSKIP("set TAMRIVO_SCREENSHOTS to a folder to save screenshots");
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            window->resize(size);
            const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
            CustomerListScreen *s = open();
            QTRY_VERIFY(!s->cards().isEmpty());
            settle();
            window->grab().save(dir + QStringLiteral("/customers_list_") + tag + QStringLiteral(".png"));
            QTest::mouseClick(s->card(QStringLiteral("c01")), Qt::RightButton);
            QTest::mouseClick(s->card(QStringLiteral("c02")), Qt::RightButton);
            settle();
            window->grab().save(dir + QStringLiteral("/customers_selection_") + tag + QStringLiteral(".png"));
            window->navigator()->pop();
            auto *picker = open(true);
            Q_UNUSED(picker);
            settle();
            window->grab().save(dir + QStringLiteral("/customers_picker_") + tag + QStringLiteral(".png"));
            Async::startDetached(CustomerDialog::open(picker, customerById(QStringLiteral("s1"))));
            QTRY_VERIFY(dialog());
            settle();
            window->grab().save(dir + QStringLiteral("/customer_dialog_student_") + tag + QStringLiteral(".png"));
            dialog()->typeCombo()->setCurrentText(QStringLiteral("Vendor"));
            settle();
            window->grab().save(dir + QStringLiteral("/customer_dialog_vendor_") + tag + QStringLiteral(".png"));
            dialog()->cancelButton()->click();
            QTRY_VERIFY(!dialog());
            Async::startDetached(CustomerDialog::open(picker, std::nullopt));
            QTRY_VERIFY(dialog());
            dialog()->saveButton()->click();
            settle();
            window->grab().save(dir + QStringLiteral("/customer_dialog_new_invalid_") + tag + QStringLiteral(".png"));
            dialog()->cancelButton()->click();
            QTRY_VERIFY(!dialog());
            window->navigator()->pop();
        }
    }
};

QTEST_MAIN(TestCustomerList)
#include "tst_customer_list.moc"
