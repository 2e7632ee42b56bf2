/*
 * Drives the customer list, its picker mode and the customer dialog in a window and checks what
 * the screen shows against what the database holds. A fresh store, account and window are set up
 * before a test and taken down after it; the test then stores its customers, opens a
 * CustomerListScreen on the window's navigator and acts on it by clicks, keys, menus or the
 * provider. Customers are mostly stored before the screen opens, because a screen reads its first
 * page on opening. Results that arrive through the event loop are polled with the QTRY macros,
 * while a plain QCOMPARE or QVERIFY demands that the result be there as soon as the call returns.
 * Answers queued in Dialogs are static state, so they are cleared on both sides of a test.
 */
#include "waits.h"

#include "shop_records.h"
#include "shop_fixture.h"
#include "home_fixture.h"
#include "recording_sync.h"
#include "test_env.h"
#include "wait_for_task.h"
#include "card_clicks.h"
#include "models/transaction_entry.h"
#include "platform/async.h"
#include "providers/app_providers.h"
#include "providers/customer_provider.h"
#include "providers/profile_provider.h"
#include "screens/customers/customer_dialog.h"
#include "widgets/app_avatar.h"
#include "screens/customers/customer_list_screen.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "utils/app_theme.h"
#include "widgets/dialogs.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/root_window.h"
#include "widgets/search_field.h"
#include "widgets/snack_bar.h"
#include "widgets/text_field.h"
#include "test_main.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace tst_customer_list {

namespace {

using namespace ShopRecords;

// Builds the record in memory only; it reaches the database through store(). Unless a phone is
// given, customers share 9876500000, and the search test relies on that number holding neither
// "81" nor "98111". The fixed creation time keeps records the same from run to run.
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

// Pads to two digits, so 7 gives "07" and text order equals number order up to 99. From 100 on the
// text grows to three digits and "100" would sort before "11", so a longer list needs wider
// padding.
QString nn(int i) { return QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')); }

// "c01".."c<n>" named "Customer 01".."Customer <n>": names sort in id order.
void seed(int n)
{
    for (int i = 1; i <= n; ++i)
        store(customer(QStringLiteral("c") + nn(i), QStringLiteral("Customer ") + nn(i)));
}

// Lists the names in the model's row order, and only for rows it has loaded: with 25 customers
// stored, a newly opened list gives 20 names.
QStringList names(const CustomerListScreen *s)
{
    QStringList out;
    for (const Customer &c : s->model()->records())
        out << c.name;
    return out;
}

// The result belongs inside QVERIFY, so that a click reported as failed stops the test there and
// not at some later, less telling check.
bool clickCard(CustomerListScreen *s, const QString &id, const QString &zone = {}) { return CardClicks::onRecord(s, id, zone); }

bool longPress(CustomerListScreen *s, const QString &id) { return CardClicks::holdRecord(s, id); }

// Writes the answer before raising the flag, so a test that has seen `done` may read `answer`.
// Both pointers are used after the co_await, which means the variables behind them must live until
// the picker has closed.
QCoro::Task<> pick(QWidget *from, std::optional<Customer> *answer, bool *done)
{
    *answer = co_await CustomerListScreen::pickCustomer(from);
    *done = true;
}

} // namespace

// The list and the picker as the home screen and the bill forms open them: a root window
// over a fresh account with a complete shop profile.
class TestCustomerList : public QObject, protected ShopFixture {
    Q_OBJECT

    CustomerProvider *provider() { return tree->get<CustomerProvider>(); }

    // Returns once the page is visible and its first load has ended, so callers can check rows
    // without waiting. With selectMode set, the page looks like the picker but no coroutine waits
    // for its answer.
    CustomerListScreen *open(bool selectMode = false)
    {
        auto *page = new CustomerListScreen(selectMode);
        window->navigator()->push(page);
        // A failing QTRY_VERIFY runs a bare `return`, which would not compile in a function that
        // returns a pointer. The lambda takes that return instead; the test is still marked as
        // failed, but the page is handed back to the caller.
        [&] { QTRY_VERIFY(page->isVisible() && page->model()->hasLoaded()); }();
        return page;
    }

    // Opens the picker the way the bill forms do; `answer` and `done` follow its answer.
    CustomerListScreen *openPicker(std::optional<Customer> &answer, bool &done, std::optional<QCoro::Task<>> &task)
    {
        // Has to be reset before the pick starts: tests reuse the flag for a second picker, and a
        // leftover true would let their wait for `done` pass at once.
        done = false;
        // The caller owns the task, and a second call replaces the one kept from the earlier pick.
        // The page now on top serves as the place the picker is opened from.
        task.emplace(pick(window->navigator()->top(), &answer, &done));
        CustomerListScreen *s = nullptr;
        // Looks at the top page afresh on every poll. Until the picker arrives, the top is another
        // kind of page, for which the cast gives null, or a plain list, which selectMode() rules
        // out. The lambda serves the same end as in open().
        [&] {
            QTRY_VERIFY((s = qobject_cast<CustomerListScreen *>(window->navigator()->top())) && s->selectMode()
                        && s->isVisible());
        }();
        return s;
    }

    Overlay *overlay() const { return Overlay::topOf(window.get()); }
    // Gives null both when no overlay is open and when the open one holds something else, such as
    // a delete prompt. Tests can therefore wait on dialog() for the form to appear and on
    // !dialog() for it to go.
    CustomerDialog *dialog() const
    {
        Overlay *o = overlay();
        return o ? qobject_cast<CustomerDialog *>(o->content()) : nullptr;
    }

private slots:
    // Qt Test runs this before each test function and, for the data-driven ones, before each row.
    // The theme is applied before the window is built, and the store is opened before the account
    // that is kept in it.
    void init()
    {
        applyAppTheme(AppTheme::lightTheme());
        openStore();
        Dialogs::clearAnswers();
        openAccount();
        openWindow();
    }

    // Runs after a failed test as well, so an answer that was queued but never used cannot reply
    // to a prompt in the next test. The shop closes before the database is reset, and the
    // environment goes last.
    void cleanup()
    {
        closeShop();
        Dialogs::clearAnswers();
        DatabaseHelper::reset();
        env.reset();
    }

    // Pages of 20 come in as the list is scrolled near its end, until the store has no more.
    void pagesLoadNearTheEnd()
    {
        // 45 customers make two full pages and a short one: 20, 40, then 45 rows. The last page
        // brings 5 of a possible 20, which tells the model that nothing is left.
        seed(45);
        // The small window leaves most of the 20 cards out of view. If they all fitted, the list
        // would already be near its end and could load more before the first count is checked.
        window->resize(800, 600);
        CustomerListScreen *s = open();
        QCOMPARE(s->appBar()->title(), QStringLiteral("Customers List"));
        QCOMPARE(s->model()->rowCount(), 20);
        QVERIFY(s->model()->hasMore());
        s->listView()->listView()->scrollToBottom();
        QTRY_COMPARE(s->model()->rowCount(), 40);
        s->listView()->listView()->scrollToBottom();
        QTRY_COMPARE(s->model()->rowCount(), 45);
        QTRY_VERIFY(!s->model()->hasMore());
        // Comparing the whole list, not just its length, shows that no customer is skipped,
        // repeated or out of order where two pages meet.
        QStringList expected;
        for (int i = 1; i <= 45; ++i)
            expected << QStringLiteral("Customer ") + nn(i);
        QCOMPARE(names(s), expected);
    }

    // With exactly one page the list asks once more near the end and finds nothing.
    void exactlyOnePageEndsWithAnEmptyLoad()
    {
        // A full page cannot tell whether more rows follow, so hasMore() stays true at 20 of 20.
        // Only the next load, which comes back empty, turns it off while the count stays the same.
        seed(20);
        window->resize(800, 600);
        CustomerListScreen *s = open();
        QCOMPARE(s->model()->rowCount(), 20);
        QVERIFY(s->model()->hasMore());
        s->listView()->listView()->scrollToBottom();
        QTRY_VERIFY(!s->model()->hasMore());
        QCOMPARE(s->model()->rowCount(), 20);
    }

    // Starts with an empty store to see the first-use texts, then leaves that page and opens a new
    // one over stored customers. The search checks use plain QCOMPARE, so the filter has to be
    // applied before setText() returns.
    void searchAndEmptyStates()
    {
        CustomerListScreen *empty = open();
        QTRY_COMPARE(empty->emptyTexts(),
                     (QStringList{QStringLiteral("No customers added yet"), QStringLiteral("Tap the + button to add a customer")}));
        window->navigator()->pop();

        // With the one added below there are 31 customers, more than a page, so clearing the
        // search later must bring back exactly 20 rows.
        seed(30);
        // Chosen to be the only match for the searches below: "h" occurs in neither "Customer" nor
        // "Street", and the shared phone number has no "81". The name also sorts before "Customer
        // 01", so it leads the list again once the search is cleared.
        store(customer(QStringLiteral("asha"), QStringLiteral("Asha Traders"), QStringLiteral("9811122233")));
        CustomerListScreen *s = open();
        QTest::keyClicks(s->searchField(), QStringLiteral("asha"));
        QCOMPARE(names(s), QStringList{QStringLiteral("Asha Traders")});
        QVERIFY(s->emptyTexts().isEmpty());
        // One and two characters, by name or by phone, in any case.
        s->searchField()->setText(QStringLiteral("H"));
        QCOMPARE(names(s), QStringList{QStringLiteral("Asha Traders")});
        s->searchField()->setText(QStringLiteral("81"));
        QCOMPARE(names(s), QStringList{QStringLiteral("Asha Traders")});
        s->searchField()->setText(QStringLiteral("98111"));
        QCOMPARE(names(s), QStringList{QStringLiteral("Asha Traders")});
        s->searchField()->setText(QStringLiteral("nobody"));
        QVERIFY(names(s).isEmpty());
        // The text differs from the one for an empty store: here customers exist but none match.
        QTRY_COMPARE(s->emptyTexts(), QStringList{QStringLiteral("No results found")});
        s->searchField()->clearAction()->trigger();
        QCOMPARE(s->model()->rowCount(), 20);
        QCOMPARE(names(s).first(), QStringLiteral("Asha Traders"));
        QVERIFY(s->emptyTexts().isEmpty());
    }

    // A search typed in the list stays there: a picker opened later shows every customer.
    void aSearchStaysInItsScreen()
    {
        seed(25);
        CustomerListScreen *list = open();
        list->searchField()->setText(QStringLiteral("Customer 07"));
        QCOMPARE(names(list), QStringList{QStringLiteral("Customer 07")});
        window->navigator()->pop();

        std::optional<Customer> answer;
        bool done = false;
        std::optional<QCoro::Task<>> task;
        CustomerListScreen *picker = openPicker(answer, done, task);
        QCOMPARE(picker->searchField()->text(), QString());
        QCOMPARE(picker->model()->rowCount(), 20);
        QVERIFY(picker->emptyTexts().isEmpty());
        // Matches "Customer 20" to "Customer 25", six in all. "Customer 02" is no match, since a 0
        // follows the space.
        picker->searchField()->setText(QStringLiteral("Customer 2"));
        QCOMPARE(picker->model()->rowCount(), 6);
        picker->goBack();
        QTRY_VERIFY(done);

        // The picker's own search must not leak either, so a list opened after it starts with a
        // full first page.
        CustomerListScreen *again = open();
        QCOMPARE(again->model()->rowCount(), 20);
    }

    // The two registration columns use different marks: "-" in the input leaves the field
    // untouched, while an empty input stores an empty number. Both must show no "#" text.
    void cardLines_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("registration"); // "-" for none
        QTest::addColumn<QString>("phoneShown");
        QTest::addColumn<QString>("registrationShown"); // "" for no "#" text
        QTest::newRow("ten digits") << QStringLiteral("9876543210") << QStringLiteral("22AAAAA0000A1ZC")
                                    << QStringLiteral("+91 9876543210") << QStringLiteral("#22AAAAA0000A1ZC");
        // A number that already carries the country code is shown as stored, spaces included, and
        // gets no second prefix.
        QTest::newRow("already +91") << QStringLiteral("+91 98765 43210") << QStringLiteral("-")
                                     << QStringLiteral("+91 98765 43210") << QString();
        QTest::newRow("empty number") << QStringLiteral("9000000001") << QString() << QStringLiteral("+91 9000000001")
                                      << QString();
    }

    void cardLines()
    {
        QFETCH(QString, phone);
        QFETCH(QString, registration);
        QFETCH(QString, phoneShown);
        QFETCH(QString, registrationShown);
        Customer c = customer(QStringLiteral("x"), QStringLiteral("Ravi"), phone);
        // Keeps the field as the Customer was constructed, so that a number never set and a number
        // set to nothing are told apart on their way through the store.
        if (registration != QLatin1String("-"))
            c.registrationNo = registration;
        store(c);
        CustomerListScreen *s = open();
        QCOMPARE(s->rowOf(QStringLiteral("x")), 0);
        // Taken from the model and not from the local record, so the texts are made from what was
        // stored and read back.
        const Customer &shown = s->model()->at(0);
        QCOMPARE(CustomerCardDelegate::phoneText(shown.phone), phoneShown);
        QCOMPARE(CustomerCardDelegate::registrationText(shown), registrationShown);
    }

    // A card without phone and address is shorter than one with both; nothing is cut.
    void cardHeightFollowsItsLines()
    {
        Customer bare = customer(QStringLiteral("a"), QStringLiteral("Bare"), QString());
        // customer() always fills in an address, so passing an empty phone alone would still leave
        // one of the two lines on the card.
        bare.address.clear();
        store(bare);
        store(customer(QStringLiteral("b"), QStringLiteral("Full")));
        CustomerListScreen *s = open();
        const int bareHeight = s->listView()->cardRect(s->rowOf(QStringLiteral("a"))).height();
        const int fullHeight = s->listView()->cardRect(s->rowOf(QStringLiteral("b"))).height();
        // Both heights go into the message, because a failed comparison would otherwise report
        // only that the condition was false.
        QVERIFY2(bareHeight < fullHeight, qPrintable(QStringLiteral("%1 vs %2").arg(bareHeight).arg(fullHeight)));
    }

    // The heart changes at once; the card keeps its place until the next reload (the reload
    // button, the desktop's pull to refresh), which puts favourites first.
    void favouriteStaysInPlaceUntilReload()
    {
        seed(5);
        CustomerListScreen *s = open();
        // "Customer 05" is the last of five, at row 4. The tap changes the stored flag at once and
        // the model's copy shortly after, but the row must not move until the reload takes it to
        // row 0.
        QVERIFY(clickCard(s, QStringLiteral("c05"), QStringLiteral("favorite")));
        QVERIFY(customerById(QStringLiteral("c05"))->isFavorite);
        QTRY_VERIFY(s->model()->at(4).isFavorite);
        QCOMPARE(names(s).last(), QStringLiteral("Customer 05"));
        s->reloadButton()->click();
        QCOMPARE(names(s).first(), QStringLiteral("Customer 05"));
        QVERIFY(clickCard(s, QStringLiteral("c05"), QStringLiteral("favorite")));
        QTRY_VERIFY(!s->model()->at(0).isFavorite);
        // The key goes to the search field, which shows that F5 reloads the list even when it is
        // pressed there. With the heart off again, the customer falls back to the end.
        QTest::keyClick(s->searchField(), Qt::Key_F5);
        QCOMPARE(names(s).last(), QStringLiteral("Customer 05"));
    }

    void deleteOneThroughTheMenu()
    {
        seed(3);
        CustomerListScreen *s = open();
        QVERIFY(clickCard(s, QStringLiteral("c02"), QStringLiteral("more")));
        QTRY_VERIFY(s->cardMenu() && s->cardMenu()->isVisible());
        QCOMPARE(s->cardMenu()->actions().at(0)->text(), QStringLiteral("Edit"));
        // The answer is queued before the action runs; without one, a real prompt would open and
        // wait for a click.
        Dialogs::setNextAnswer(false);
        s->cardMenu()->actions().at(1)->trigger();
        // A count of zero shows that the prompt was asked and took its "no". Only after that does
        // finding the customer still stored prove anything.
        QTRY_COMPARE(Dialogs::pendingAnswers(), 0);
        QCOMPARE(Dialogs::lastTitle(), QStringLiteral("Delete Customer"));
        QVERIFY(customerById(QStringLiteral("c02")));
        // Triggering an action from code does not close its menu. Closing it here makes sure that
        // the wait below sees the menu opened by the second click.
        s->cardMenu()->close();
        QVERIFY(clickCard(s, QStringLiteral("c02"), QStringLiteral("more")));
        QTRY_VERIFY(s->cardMenu() && s->cardMenu()->isVisible());
        Dialogs::setNextAnswer(true);
        s->cardMenu()->actions().at(1)->trigger();
        QTRY_VERIFY(!customerById(QStringLiteral("c02")));
        QTRY_COMPARE(names(s), (QStringList{QStringLiteral("Customer 01"), QStringLiteral("Customer 03")}));
    }

    // Before a customer goes, the prompt says what of the khata goes with them; cancelling keeps all.
    void deletePromptNamesTheKhata_data()
    {
        QTest::addColumn<QList<double>>("amounts"); // above 0 given, below 0 received
        QTest::addColumn<QString>("prompt");
        QTest::newRow("no khata") << QList<double>{} << QStringLiteral("Delete Meena?");
        // Ten times 500 given, twice 500 received: 5,000 - 1,000 = 4,000 owed.
        QList<double> owed(10, 500.0);
        owed << -500.0 << -500.0;
        QTest::newRow("owes") << owed
                              << QStringLiteral("Delete Meena? Meena's khata of 12 entries (balance ₹4,000.00 due) "
                                                "will be deleted too.");
        // A single received amount gives a negative sum: it is shown without its sign and called
        // an advance, and the count reads "1 entry" in the singular.
        QTest::newRow("advance") << QList<double>{-250.5}
                                 << QStringLiteral("Delete Meena? Meena's khata of 1 entry (balance ₹250.50 in advance) "
                                                   "will be deleted too.");
        // 300 given and 300 received cancel out, so the prompt says "settled" in place of an
        // amount but still counts both entries.
        QTest::newRow("settled") << QList<double>{300.0, -300.0}
                                 << QStringLiteral("Delete Meena? Meena's khata of 2 entries (settled) will be deleted too.");
    }

    void deletePromptNamesTheKhata()
    {
        QFETCH(QList<double>, amounts);
        QFETCH(QString, prompt);
        store(customer(QStringLiteral("c-meena"), QStringLiteral("Meena")));
        // Entries store no negative amounts: the sign picks the type and the amount keeps its
        // size, so -250.5 becomes a credit of 250.50. Dates lie one day apart, beginning on 1
        // February 2025.
        for (qsizetype k = 0; k < amounts.size(); ++k) {
            TransactionEntry e;
            e.customerId = QStringLiteral("c-meena");
            e.customerName = QStringLiteral("Meena");
            e.date = QDateTime(QDate(2025, 2, 1).addDays(k), QTime(10, 0));
            e.amount = std::abs(amounts.at(k));
            e.type = amounts.at(k) > 0 ? QStringLiteral("debit") : QStringLiteral("credit");
            DatabaseHelper::instance().insertTransaction(e);
        }
        CustomerListScreen *s = open();
        QVERIFY(clickCard(s, QStringLiteral("c-meena"), QStringLiteral("more")));
        QTRY_VERIFY(s->cardMenu() && s->cardMenu()->isVisible());
        // No answer is queued this time, so the real prompt opens and its message label can be
        // read.
        s->cardMenu()->actions().at(1)->trigger();
        QTRY_VERIFY(overlay() && overlay()->findChild<QLabel *>(QStringLiteral("dialogMessage")));
        QCOMPARE(overlay()->findChild<QLabel *>(QStringLiteral("dialogMessage"))->text(), prompt);
        auto *cancel = overlay()->findChild<QPushButton *>(QStringLiteral("cancelButton"));
        QVERIFY(cancel);
        cancel->click();
        // Once the prompt is gone, both the customer and the full number of entries must still be
        // stored, since cancelling may not remove even a part.
        QTRY_VERIFY(!overlay());
        QVERIFY(customerById(QStringLiteral("c-meena")));
        QCOMPARE(DatabaseHelper::instance().getTransactions(QStringLiteral("c-meena")).size(), amounts.size());
    }

    // Long presses start the selection; "Clear Selection" ends it; a bulk delete removes each
    // selected customer and ends it too.
    void selectionAndBulkDelete()
    {
        seed(5);
        CustomerListScreen *s = open();
        CardListView *view = s->listView();
        QVERIFY(!s->deleteSelectedButton()->isVisible());
        // An empty zone rectangle means that the card has no check box at present; the same query
        // must give a real area while a selection is on.
        QVERIFY(view->zoneRect(0, QStringLiteral("check")).isEmpty());
        QVERIFY(longPress(s, QStringLiteral("c01")));
        QVERIFY(longPress(s, QStringLiteral("c03")));
        QCOMPARE(s->appBar()->title(), QStringLiteral("2 selected"));
        QVERIFY(s->deleteSelectedButton()->isVisible() && s->clearSelectionButton()->isVisible());
        QVERIFY(!view->zoneRect(0, QStringLiteral("check")).isEmpty());
        s->clearSelectionButton()->click();
        QCOMPARE(s->appBar()->title(), QStringLiteral("Customers List"));
        QVERIFY(view->zoneRect(0, QStringLiteral("check")).isEmpty());

        // A long press selects; then taps toggle; the check box unticks.
        QVERIFY(longPress(s, QStringLiteral("c02")));
        QCOMPARE(s->selectedIds(), QStringList{QStringLiteral("c02")});
        // In selection mode a tap toggles. c04 and c05 join c02, a tap on the check box takes c05
        // out again, and c01 then makes three.
        QVERIFY(clickCard(s, QStringLiteral("c04")));
        QVERIFY(clickCard(s, QStringLiteral("c05")));
        QVERIFY(clickCard(s, QStringLiteral("c05"), QStringLiteral("check")));
        QCOMPARE(s->selectedIds(), (QStringList{QStringLiteral("c02"), QStringLiteral("c04")}));
        QVERIFY(clickCard(s, QStringLiteral("c01")));
        QCOMPARE(s->appBar()->title(), QStringLiteral("3 selected"));
        // Taps during a selection may only toggle, so no overlay can have come up.
        QVERIFY(!overlay());

        // Forgets the sync calls recorded so far, so that the count below covers the bulk delete
        // alone.
        sync->clear();
        Dialogs::setNextAnswer(true);
        s->deleteSelectedButton()->click();
        QTRY_VERIFY(!s->isSelectionMode());
        QCOMPARE(Dialogs::lastTitle(), QStringLiteral("Delete Customers"));
        for (const char *id : {"c01", "c02", "c04"})
            QVERIFY(!customerById(QString::fromLatin1(id)));
        QVERIFY(customerById(QStringLiteral("c03")) && customerById(QStringLiteral("c05")));
        // Exactly one queued delete for the customer: none would leave the record on the server
        // side of the sync, and two would mean that it was handled twice.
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
        // SQLite runs the trigger once for each row about to be deleted and aborts that statement.
        // c01 has no entries, so nothing fires and it goes; c02 has one, so its delete fails. The
        // trigger comes after the insert, though it would block only deletes.
        DatabaseHelper::instance().execute(QStringLiteral(
            "CREATE TRIGGER keep BEFORE DELETE ON transactions BEGIN SELECT RAISE(ABORT, 'locked'); END"));
        QVERIFY(longPress(s, QStringLiteral("c01")));
        QVERIFY(clickCard(s, QStringLiteral("c02")));
        Dialogs::setNextAnswer(true);
        // Must be announced before the click. Qt Test also fails the test if the message never
        // comes, so this line checks the logging too.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error deleting customer: ")));
        s->deleteSelectedButton()->click();
        QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Deleted 1 of 2 customer(s); 1 could not be deleted"));
        QVERIFY(!customerById(QStringLiteral("c01")));
        QVERIFY(customerById(QStringLiteral("c02")));
        QCOMPARE(DatabaseHelper::instance().getTransactions(QStringLiteral("c02")).size(), 1);
        // The selection shrinks to the customer that could not be deleted and does not end, unlike
        // after a complete bulk delete.
        QCOMPARE(s->selectedIds(), QStringList{QStringLiteral("c02")});
        QTRY_COMPARE(names(s), (QStringList{QStringLiteral("Customer 02"), QStringLiteral("Customer 03")}));
    }

    // The picker answers the tapped customer as stored; going back answers nothing; it has
    // no hearts, no menus and no selection.
    void pickerAnswersTheTappedCustomer()
    {
        seed(3);
        // Fills fields that a plain customer lacks, so that comparing the whole answer with the
        // stored record would reveal one lost on the way.
        Customer student = customer(QStringLiteral("s1"), QStringLiteral("Aarav"), QStringLiteral("9000000001"));
        student.type = QStringLiteral("Student");
        student.registrationNo = QStringLiteral("REG-7");
        student.className = QStringLiteral("5");
        student.localPhotoPath = QStringLiteral("/photos/aarav.jpg");
        store(student);

        std::optional<Customer> answer;
        bool done = false;
        std::optional<QCoro::Task<>> task;
        CustomerListScreen *s = openPicker(answer, done, task);
        QCOMPARE(s->model()->rowCount(), 4);
        QCOMPARE(s->appBar()->title(), QStringLiteral("Select Customer"));
        const int row = s->rowOf(QStringLiteral("s1"));
        QVERIFY(s->listView()->zoneRect(row, QStringLiteral("favorite")).isEmpty());
        QVERIFY(s->listView()->zoneRect(row, QStringLiteral("more")).isEmpty());
        QVERIFY(s->floatingButton()->isVisible());
        // A long press, which starts a selection in the list, must do nothing here: no selection
        // begins and the picker does not answer.
        QVERIFY(longPress(s, QStringLiteral("s1")));
        QVERIFY(!s->isSelectionMode());
        QVERIFY(!done);
        QVERIFY(clickCard(s, QStringLiteral("s1")));
        QTRY_VERIFY(done);
        QVERIFY(answer);
        QCOMPARE(*answer, *customerById(QStringLiteral("s1")));
        QCOMPARE(answer->phone, QStringLiteral("9000000001"));

        // `answer` still holds the student from the first pick, so finding it empty at the end
        // proves that going back wrote an empty answer over it.
        CustomerListScreen *again = openPicker(answer, done, task);
        again->goBack();
        QTRY_VERIFY(done);
        QVERIFY(!answer);
    }

    // A long list keeps only the customers near the screen; one scrolled far past is read again
    // when it comes back, drawn at its height (also after the cards change form), and picked whole.
    void farCustomersAreReadAgainWhenShown()
    {
        // Three digits keep the names in number order up to 260, which the two digits of nn()
        // could not.
        for (int i = 1; i <= 260; ++i) {
            const QString n = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
            store(customer(QStringLiteral("c") + n, QStringLiteral("Customer ") + n));
        }
        window->resize(800, 600);
        std::optional<Customer> answer;
        bool done = false;
        std::optional<QCoro::Task<>> task;
        CustomerListScreen *s = openPicker(answer, done, task);
        while (s->model()->hasMore()) {
            // The count is taken before the scroll, so the wait can tell that this scroll brought
            // something. 260 is 13 full pages, so the last load comes back empty; then the count
            // stays and only hasMore() changes, hence the second half of the condition.
            const int rows = s->model()->rowCount();
            s->listView()->listView()->scrollToBottom();
            QTRY_VERIFY_WITH_TIMEOUT(s->model()->rowCount() > rows || !s->model()->hasMore(), Waits::kLimitMs);
        }
        QCOMPARE(s->model()->rowCount(), 260);
        // Rows and records are counted apart: the list still has 260 rows while at most 200
        // customers are held, and the first one has been let go.
        QTRY_VERIFY_WITH_TIMEOUT(!s->model()->holds(0) && s->model()->heldCount() <= 200, Waits::kLimitMs);

        const int comfortable = s->listView()->cardRect(0).height();
        // Row 130 must be let go as well before the layout changes, so the height check below
        // covers two rows whose customers were not held at the time of the switch.
        QTRY_VERIFY_WITH_TIMEOUT(!s->model()->holds(130), Waits::kLimitMs);
        s->layoutButton()->menu()->actions().at(0)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(s->listView()->cardRect(0).height() < comfortable, Waits::kLimitMs);
        QCOMPARE(s->listView()->cardRect(130).height(), s->listView()->cardRect(0).height());
        // Waits until the first customer is dropped again, so that the click has to bring back a
        // row that is not held.
        QTRY_VERIFY_WITH_TIMEOUT(!s->model()->holds(0), Waits::kLimitMs);

        QVERIFY(clickCard(s, QStringLiteral("c001")));
        QTRY_VERIFY_WITH_TIMEOUT(done, Waits::kLimitMs);
        QVERIFY(answer);
        QCOMPARE(*answer, *customerById(QStringLiteral("c001")));
    }

    // A customer added from the picker shows at the top and can be picked at once; one whose
    // name does not hold the search is not put in.
    void pickerAddsAndPicksANewCustomer()
    {
        seed(25);
        std::optional<Customer> answer;
        bool done = false;
        std::optional<QCoro::Task<>> task;
        CustomerListScreen *s = openPicker(answer, done, task);
        s->floatingButton()->click();
        QTRY_VERIFY(dialog());
        dialog()->field(QStringLiteral("name"))->setText(QStringLiteral("Zoya Khan"));
        dialog()->field(QStringLiteral("phone"))->setText(QStringLiteral("9123456780"));
        dialog()->saveButton()->click();
        QTRY_VERIFY(!dialog());
        // By name "Zoya Khan" would come last, beyond the loaded page, so standing first shows
        // that a new customer is put on top. The 20 loaded rows become 21.
        QTRY_COMPARE(names(s).first(), QStringLiteral("Zoya Khan"));
        QCOMPARE(s->model()->rowCount(), 21);

        // Matches "Customer 10" to "Customer 19". "Other Name" does not contain it, so the first
        // row has to stay "Customer 10" after the save.
        s->searchField()->setText(QStringLiteral("Customer 1"));
        s->floatingButton()->click();
        QTRY_VERIFY(dialog());
        dialog()->field(QStringLiteral("name"))->setText(QStringLiteral("Other Name"));
        dialog()->field(QStringLiteral("phone"))->setText(QStringLiteral("9123456781"));
        dialog()->saveButton()->click();
        QTRY_VERIFY(!dialog());
        QCOMPARE(names(s).first(), QStringLiteral("Customer 10"));
        s->searchField()->clear();
        // Clearing the search reads the list again in its normal order, so "Zoya Khan" no longer
        // stands at the top.
        QCOMPARE(names(s).first(), QStringLiteral("Customer 01"));

        s->floatingButton()->click();
        QTRY_VERIFY(dialog());
        dialog()->field(QStringLiteral("name"))->setText(QStringLiteral("Aaron New"));
        dialog()->field(QStringLiteral("phone"))->setText(QStringLiteral("9123456782"));
        dialog()->saveButton()->click();
        QTRY_VERIFY(!dialog());
        QTRY_COMPARE(names(s).first(), QStringLiteral("Aaron New"));
        // The id is made when the customer is saved and is not known to the test, so it is read
        // from the top row.
        QVERIFY(clickCard(s, s->model()->at(0).id));
        QTRY_VERIFY(done);
        QVERIFY(answer);
        QCOMPARE(answer->name, QStringLiteral("Aaron New"));
        QCOMPARE(answer->phone, QStringLiteral("9123456782"));
        QVERIFY(customerById(answer->id));
    }

    // With two pages loaded, customers edited, deleted and added anywhere change their own rows
    // only; the next page then brings the rest, nothing twice; a sync reads the span in order.
    void changesKeepTheLoadedRowsInPlace()
    {
        seed(45);
        window->resize(800, 600);
        CustomerListScreen *s = open();
        // The second page, with the list still at its top (no third page asked for).
        s->model()->fetchMore();
        QCOMPARE(s->model()->rowCount(), 40);

        // c25 starts at row 24 and c40 at row 39. Deleting c10 at row 9 moves both up by one, to
        // 23 and 38. Neither the new name, which sorts first, nor the favourite mark may move them
        // further.
        Customer renamed = *customerById(QStringLiteral("c25"));
        renamed.name = QStringLiteral("Aaa Renamed");
        QVERIFY(provider()->updateCustomer(renamed));
        provider()->deleteCustomer(QStringLiteral("c10"));
        provider()->toggleFavorite(QStringLiteral("c40"));
        QTRY_COMPARE(s->model()->rowCount(), 39);
        QCOMPARE(s->rowOf(QStringLiteral("c10")), -1);
        QCOMPARE(s->model()->at(23).name, QStringLiteral("Aaa Renamed"));
        QCOMPARE(s->rowOf(QStringLiteral("c40")), 38);
        QVERIFY(s->model()->at(38).isFavorite);
        CustomerProvider::NewCustomer fresh;
        fresh.name = QStringLiteral("Zed Fresh");
        fresh.phone = QStringLiteral("9000000099");
        const Customer added = provider()->addCustomer(fresh);
        // The new customer goes on top although its name sorts last, which makes 40 loaded rows
        // again.
        QTRY_COMPARE(s->rowOf(added.id), 0);

        // Only c41 to c45 are left to load. 45 ids that are all different show that the delete and
        // the insert made the next page neither skip nor repeat a customer.
        s->listView()->listView()->scrollToBottom();
        QTRY_VERIFY(!s->model()->hasMore());
        QStringList ids;
        for (const Customer &c : s->model()->records())
            ids << c.id;
        QCOMPARE(ids.size(), 45);
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 45);

        // Announces a finished customer sync without running one. The list then reads its loaded
        // span again in stored order: the favourite c40, then "Aaa Renamed", with "Zed Fresh" at
        // the end, and still 45 rows.
        emit SyncService::instance().syncStream(QStringLiteral("completed_customers"));
        QTRY_COMPARE(names(s).first(), QStringLiteral("Customer 40"));
        QCOMPARE(names(s).at(1), QStringLiteral("Aaa Renamed"));
        QCOMPARE(names(s).last(), QStringLiteral("Zed Fresh"));
        QCOMPARE(s->model()->rowCount(), 45);
    }

    // A stored row that cannot be read fails the page it is on: the cards shown stay and the
    // failure is logged.
    void unreadableRowKeepsTheCards()
    {
        seed(3);
        CustomerListScreen *s = open();
        // Raw SQL goes round the Customer type, so the row can hold what a normal save would not.
        // The name "Aaa" sorts before the seeded ones, which puts it on the first page that the
        // reload reads.
        DatabaseHelper::instance().execute(QStringLiteral(
            "INSERT INTO customers (id, type, name, phone, address, createdAt) VALUES ('bad', 'Customer', 'Aaa', '', '', 5)"));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error loading customers: ")));
        s->reloadButton()->click();
        QCOMPARE(names(s), (QStringList{QStringLiteral("Customer 01"), QStringLiteral("Customer 02"),
                                        QStringLiteral("Customer 03")}));
        QVERIFY(s->emptyTexts().isEmpty());
    }

    // Z-A orders the names backwards (favourites still first, over every page); the layout
    // menu makes cards dense.
    void sortAndLayoutMenus()
    {
        seed(25);
        // The id c00 is free because seed() counts from 1. Under A–Z the name would lead even
        // without the heart; under Z-A it would come last, so its first place there is due to
        // being a favourite.
        Customer starred = customer(QStringLiteral("c00"), QStringLiteral("Amit Starred"));
        starred.isFavorite = true;
        store(starred);
        window->resize(800, 600);
        CustomerListScreen *s = open();
        QCOMPARE(names(s).mid(0, 3), (QStringList{QStringLiteral("Amit Starred"), QStringLiteral("Customer 01"),
                                                  QStringLiteral("Customer 02")}));
        QMenu *sortMenu = s->sortButton()->menu();
        QCOMPARE(sortMenu->actions().at(0)->text(), QStringLiteral("Sort by name (A–Z)"));
        QVERIFY(sortMenu->actions().at(0)->isChecked());
        sortMenu->actions().at(1)->trigger();
        QCOMPARE(s->sort(), CustomerSort::nameDesc);
        QVERIFY(sortMenu->actions().at(1)->isChecked() && !sortMenu->actions().at(0)->isChecked());
        QCOMPARE(names(s).mid(0, 3), (QStringList{QStringLiteral("Amit Starred"), QStringLiteral("Customer 25"),
                                                  QStringLiteral("Customer 24")}));
        // The first page alone cannot show that the order holds across pages. Loading all 26 rows
        // must put "Customer 01" at the very end.
        s->listView()->listView()->scrollToBottom();
        QTRY_VERIFY(!s->model()->hasMore());
        QCOMPARE(s->model()->rowCount(), 26);
        QCOMPARE(names(s).last(), QStringLiteral("Customer 01"));

        // Measured before the switch, as the compact layout is judged only by being lower than
        // this.
        const int comfortable = s->listView()->cardRect(1).height();
        s->layoutButton()->menu()->actions().at(0)->trigger();
        QVERIFY(s->isCompact());
        QVERIFY(s->layoutButton()->menu()->actions().at(0)->isChecked());
        QTRY_VERIFY(s->listView()->cardRect(1).height() < comfortable);
    }

    // Checks little by itself: it walks through the list, a selection, the picker and the dialog
    // at two window sizes and saves an image of each state. Without the folder variable the test
    // is skipped, so ordinary runs write no files.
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
            settle();
            window->grab().save(dir + QStringLiteral("/customers_list_") + tag + QStringLiteral(".png"));
            QVERIFY(longPress(s, QStringLiteral("c01")));
            QVERIFY(longPress(s, QStringLiteral("c02")));
            settle();
            window->grab().save(dir + QStringLiteral("/customers_selection_") + tag + QStringLiteral(".png"));
            window->navigator()->pop();
            auto *picker = open(true);
            settle();
            window->grab().save(dir + QStringLiteral("/customers_picker_") + tag + QStringLiteral(".png"));
            // The dialog's coroutine ends only when the dialog closes, so it is started detached
            // and the test goes on to drive the form while it is open.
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
            // Saving an empty form leaves the dialog open, so the picture shows the refused state,
            // and the dialog must then be cancelled by hand.
            dialog()->saveButton()->click();
            settle();
            window->grab().save(dir + QStringLiteral("/customer_dialog_new_invalid_") + tag + QStringLiteral(".png"));
            dialog()->cancelButton()->click();
            QTRY_VERIFY(!dialog());
            // Leaves the picker before the next size, so that the second round begins from the
            // same page as the first.
            window->navigator()->pop();
        }
    }
};

TAMRIVO_TEST_MAIN(TestCustomerList)
} // namespace tst_customer_list
#include "tst_customer_list.moc"
