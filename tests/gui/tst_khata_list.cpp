/*
 * Drives the khata list screen inside a test window over seeded customers and ledger entries, then
 * checks both what the screen shows and what the database and the sync recorder hold afterwards.
 * Most tests start with open(), which builds the window, stores the seed data and waits for the
 * list, and then act through helpers that tap cards, pick menu entries or open the add sheet.
 * Expected sums, orders and counts are worked out from seed(), so a change there reaches many
 * tests. Dialogs, snack bars and reloads are mostly awaited with the QTRY_ macros. The window is
 * dropped after each test, so no widget state carries over.
 */
#include "waits.h"

#include "shop_records.h"
#include "khata_fixture.h"
#include "opened_files.h"
#include "screens/khata/customer_khata_detail_screen.h"
#include "screens/khata/khata_customer_dialog.h"
#include "screens/khata/khata_screen.h"
#include "widgets/card_list_view.h"
#include "services/documents/reminder_image_service.h"
#include "widgets/search_field.h"
#include "widgets/text_field.h"
#include "test_main.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

namespace tst_khata_list {

using namespace KhataFixture;

namespace {

using ShopRecords::customerById;

// Entry types handed to entry(). A debit raises what the customer owes and a credit lowers it:
// 1,200 debit and 200 credit leave Customer 01 owing 1,000.
const QString kDebit = QStringLiteral("debit");
const QString kCredit = QStringLiteral("credit");

// Pads the number to two digits, so idOf(1) is "k-01" and idOf(24) is "k-24". The SQL trigger and
// the expected file names below spell these ids out by hand and must keep the same form.
QString idOf(int i) { return QStringLiteral("k-%1").arg(i, 2, 10, QLatin1Char('0')); }

} // namespace

// QtTest runs the private slots as tests; a slot ending in _data supplies the rows for the slot of
// the same name without that ending. The helpers stay outside that section so they are not run as
// tests.
class TstKhataList : public QObject {
    Q_OBJECT
    std::unique_ptr<Window> w;
    // Nothing in this class deletes the screen through this pointer. As a QPointer it turns null
    // when the widget is destroyed, instead of dangling from one test to the next.
    QPointer<KhataScreen> screen;

    // 24 customers in the khata (more than one page of the customer list) and three outside it.
    // Customer 01 owes 1,000 (this month), 02 has an advance of 300 (this month), 03 owes 500
    // from last year only; the rest have no entries and joined the khata a day apart.
    void seed()
    {
        // Customer i joins on January 1 plus i days, so 01 joins on January 2 and 24 on January
        // 25. With no entries to order them, the later number counts as the more recent. The
        // phones have ten digits, for example 9800000012 for customer 12.
        for (int i = 1; i <= 24; ++i) {
            Customer c = customer(idOf(i), QStringLiteral("Customer %1").arg(i, 2, 10, QLatin1Char('0')),
                                  QStringLiteral("98000000%1").arg(i, 2, 10, QLatin1Char('0')), true,
                                  QDateTime(QDate(2025, 1, 1), QTime(9, 0)).addDays(i));
            // Sorts before every "Customer NN", which makes it first by name, and is the one khata
            // name containing "as".
            if (i == 5)
                c.name = QStringLiteral("Asha Traders");
            // The two spaces are deliberate data: expected names must repeat them exactly. This
            // name sorts after every "Customer NN", so it is last by name.
            if (i == 6)
                c.name = QStringLiteral("Ramesh  Kumar");
            store(c);
        }
        // The three customers outside the khata are the candidates the selection sheet offers.
        // They must not show in the list, and their phones share no run of digits, so "22222"
        // finds o-2 alone.
        store(customer(QStringLiteral("o-1"), QStringLiteral("Outside Amit"), QStringLiteral("9111111111"), false));
        store(customer(QStringLiteral("o-2"), QStringLiteral("Outside Bela"), QStringLiteral("9222222222"), false));
        store(customer(QStringLiteral("o-3"), QStringLiteral("Outside Chand"), QString(), false));
        // These three objects only tell entry() whose entry it is. They are not passed to store(),
        // so their empty phone does not replace the stored one.
        const Customer c1 = customer(idOf(1), QStringLiteral("Customer 01"), QString());
        const Customer c2 = customer(idOf(2), QStringLiteral("Customer 02"), QString());
        const Customer c3 = customer(idOf(3), QStringLiteral("Customer 03"), QString());
        // Over all time the debits are 1,200 + 500 = 1,700 and the credits 200 + 300 = 500, a net
        // of 1,200. March 2025 alone has 1,200 and 500. The fixture's now() has to lie in March
        // 2025, on a day without entries, for the "this month" and "today" rows to hold.
        store(entry(c1, QDateTime(QDate(2025, 3, 2), QTime(9, 0)), 1200, kDebit));
        store(entry(c1, QDateTime(QDate(2025, 3, 9), QTime(9, 0)), 200, kCredit));
        store(entry(c2, QDateTime(QDate(2025, 3, 14), QTime(18, 0)), 300, kCredit));
        store(entry(c3, QDateTime(QDate(2024, 6, 1), QTime(9, 0)), 500, kDebit));
    }

    // Seeds before the screen is created, so that its first load already finds the customers.
    // Passing false gives a shop whose profile is not complete, which the failing reminder test
    // needs.
    void open(bool completeShop = true)
    {
        w = std::make_unique<Window>(completeShop);
        seed();
        screen = new KhataScreen;
        w->show(screen);
        // 24 is the number of khata customers in seed(). Waiting for the full count matters
        // because the list is longer than one page, and a test that acted sooner could miss rows.
        QTRY_COMPARE(screen->model()->rowCount(), 24);
        // Drops the sync calls recorded so far, so later checks of calls() see what the test
        // itself caused and not the setup.
        w->sync.clear();
    }

    // Looks the sheet up anew on each call, as dialog() does, so QTRY_VERIFY can poll it until the
    // overlay holds one. Keep the result in a variable only while the overlay stays open.
    KhataSelectSheet *selectSheet() const { return w->overlayContent<KhataSelectSheet>(); }
    KhataCustomerDialog *dialog() const { return w->overlayContent<KhataCustomerDialog>(); }
    // Goes through the "Add to Khata" button and then the tile with the given object name,
    // "addNew" or "selectFromList". The tile is polled for, since the overlay need not be there as
    // soon as the click returns.
    void chooseAddAction(const char *tile)
    {
        click(screen->button(QStringLiteral("Add to Khata")));
        QTRY_VERIFY(w->overlay() && w->overlay()->findChild<QPushButton *>(QLatin1String(tile)));
        click(w->overlay()->findChild<QPushButton *>(QLatin1String(tile)));
    }
    // Finds the label by name, not by its text. The captions and titles are labels too, so "Net
    // Balance caption" and "Total Given title" are read the same way.
    QString amount(const char *label) const { return screen->label(QLatin1String(label))->text(); }
    // What the card of a customer shows: name, phone, last activity, balance, balance label.
    QStringList card(const char *name) const { return screen->cardTexts(screen->rowOf(QLatin1String(name))); }
    // An item view takes its mouse events on its viewport, so simulated clicks have to go there,
    // with positions in the viewport's coordinates.
    QWidget *viewport() const { return screen->listView()->listView()->viewport(); }
    // Gives an empty rectangle when no shown card has that name, for example when a search hides
    // it. tapCard() and holdCard() check for this before they click.
    QRect cardRect(const QString &name) const
    {
        const int row = screen->rowOf(name);
        return row < 0 ? QRect() : screen->listView()->cardRect(row);
    }
    // Clicks the middle of the card, away from its menu button. The effect depends on the screen's
    // mode: normally it opens the ledger, in selection mode it toggles the card. A failed check
    // leaves only this helper, though the running test is still marked as failed.
    void tapCard(const QString &name)
    {
        QVERIFY(!cardRect(name).isEmpty());
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, cardRect(name).center());
    }
    // A right press is the pointer's long press.
    void holdCard(const QString &name)
    {
        QVERIFY(!cardRect(name).isEmpty());
        QTest::mouseClick(viewport(), Qt::RightButton, {}, cardRect(name).center());
    }
    // Opens the card's menu with its button and chooses the entry of that value.
    void choose(const QString &name, const QString &value)
    {
        // The row is looked up by name at the time of the call, with no waiting, so the card must
        // already be in the list.
        const int row = screen->rowOf(name);
        QVERIFY(row >= 0);
        const QRect more = screen->listView()->zoneRect(row, QStringLiteral("more"));
        QVERIFY(!more.isEmpty());
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, more.center());
        QTRY_VERIFY(screen->cardMenu());
        // Makes sure the menu belongs to this card and not to another one, before an entry such as
        // "delete" is triggered.
        QCOMPARE(screen->menuOpenFor(), screen->model()->at(row).id);
        for (QAction *a : screen->cardMenu()->actions()) {
            if (a->data().toString() == value) {
                // Triggering an action from code does not close its popup, so the menu is closed
                // first and cannot stay over the dialog or screen that the action opens.
                screen->cardMenu()->close();
                a->trigger();
                return;
            }
        }
        QFAIL("no such menu entry");
    }

private slots:
    // QtTest calls this after each test and after each data row, passed or failed, so every row of
    // a data-driven test starts from a new window.
    void cleanup() { w.reset(); }

    void listsEveryKhataCustomerWithTotals()
    {
        open();
        QCOMPARE(screen->visibleIds().size(), 24);
        QVERIFY(!screen->visibleNames().contains(QStringLiteral("Outside Amit")));
        QCOMPARE(screen->model()->rowCount(), 24);
        // 1,200 + 500 given, 200 + 300 received, and 1,700 − 500 = 1,200 net, which is positive
        // and so captioned "You will get".
        QCOMPARE(amount("Total Given"), QStringLiteral("₹1,700.00"));
        QCOMPARE(amount("Total Received"), QStringLiteral("₹500.00"));
        QCOMPARE(amount("Net Balance"), QStringLiteral("₹1,200.00"));
        QCOMPARE(amount("Net Balance caption"), QStringLiteral("You will get"));
        // mid(2) skips the name and the phone. The date is that of the later of the customer's two
        // entries, and the balance is 1,200 − 200.
        QCOMPARE(card("Customer 01").mid(2), (QStringList{QStringLiteral("Last activity: Mar 9, 2025"),
                                                          QStringLiteral("₹1,000.00"), QStringLiteral("You get")}));
        // The balance is −300. The card shows the amount without its sign and lets the label carry
        // the direction.
        QCOMPARE(card("Customer 02").mid(3), (QStringList{QStringLiteral("₹300.00"), QStringLiteral("You give")}));
        // Recent activity first, then the latest to join; last year's activity counts as its date.
        QCOMPARE(screen->visibleNames().mid(0, 4),
                 (QStringList{QStringLiteral("Customer 02"), QStringLiteral("Customer 01"), QStringLiteral("Customer 24"),
                              QStringLiteral("Customer 23")}));
        QCOMPARE(screen->visibleNames().last(), QStringLiteral("Customer 03"));
        w->grab("khata_list_grid.png");
        // The first layout action switches to the compact view, whose cards leave the last
        // activity text, index 2 of card(), empty.
        screen->layoutMenu()->actions().at(0)->trigger();
        QVERIFY(screen->compactView());
        QVERIFY(card("Customer 01").at(2).isEmpty());
        w->grab("khata_list_list.png");
    }

    // An entry stored by another way (a sync of another device, say) shows after F5 or the
    // reload button, as a pull to refresh does.
    void reloadReadsTheEntriesAgain()
    {
        open();
        // Written straight to the database, behind the screen's back.
        store(entry(customer(idOf(4), QStringLiteral("Customer 04"), QString()), QDateTime(QDate(2025, 3, 10), QTime(9, 0)),
                    250, kDebit));
        // The total still being 1,700 shows that the store alone did not refresh the screen, so
        // the change to 1,700 + 250 = 1,950 below comes from F5.
        QCOMPARE(amount("Total Given"), QStringLiteral("₹1,700.00"));
        QTest::keyClick(screen->searchField(), Qt::Key_F5);
        QTRY_COMPARE(amount("Total Given"), QStringLiteral("₹1,950.00"));
        QCOMPARE(card("Customer 04").at(3), QStringLiteral("₹250.00"));
        store(entry(customer(idOf(4), QStringLiteral("Customer 04"), QString()), QDateTime(QDate(2025, 3, 11), QTime(9, 0)),
                    50, kCredit));
        // The second path to the same reload. With the 50 credit just stored, the card must go
        // from 250 to 200.
        auto *reload = screen->findChild<QToolButton *>(QStringLiteral("reloadList"));
        QVERIFY(reload);
        QCOMPARE(reload->toolTip(), QStringLiteral("Reload"));
        reload->click();
        QTRY_COMPARE(card("Customer 04").at(3), QStringLiteral("₹200.00"));
    }

    void periodsChangeBalancesAndTotals()
    {
        open();
        // setCurrentIndex() does not emit activated(), which Qt keeps for choices made by the
        // user, so the signal is sent by hand. The combo box lists the periods in the order of the
        // enum, which lets the enum value serve as index.
        screen->periodCombo()->setCurrentIndex(int(Khata::Period::month));
        emit screen->periodCombo()->activated(int(Khata::Period::month));
        QCOMPARE(screen->period(), Khata::Period::month);
        QCOMPARE(amount("Total Given"), QStringLiteral("₹1,200.00"));
        // The net and the cards state all that is owed; only the sums are the month's.
        QCOMPARE(amount("Net Balance"), QStringLiteral("₹1,200.00"));
        // Entries outside the period: still owed, no last activity, keyed by the khata date.
        QCOMPARE(card("Customer 03").mid(3), (QStringList{QStringLiteral("₹500.00"), QStringLiteral("You get")}));
        QVERIFY(card("Customer 03").at(2).isEmpty());
        // Index 23 is the last of 24. With its 2024 entry outside the month, Customer 03 is placed
        // by its joining date, January 4; 01 and 02 have March entries and 04 to 24 joined later.
        QCOMPARE(screen->visibleNames().indexOf(QStringLiteral("Customer 03")), 23);

        // Custom range: cancelled changes nothing; picked covers its last day.
        Dialogs::setNextAnswer(QVariant());
        emit screen->periodCombo()->activated(int(Khata::Period::custom));
        // An empty answer stands for a cancelled range dialog. The count falling to zero proves
        // the dialog did ask, so the unchanged period is the result of the cancel and not of a
        // dialog that never opened.
        QTRY_COMPARE(Dialogs::pendingAnswers(), 0);
        QCOMPARE(screen->period(), Khata::Period::month);
        // Both ends are the same day and the entry of 300 was made at 18:00, so it is counted only
        // if the range runs to the end of its last day.
        Dialogs::setNextAnswer(QVariantList{QDate(2025, 3, 14), QDate(2025, 3, 14)});
        emit screen->periodCombo()->activated(int(Khata::Period::custom));
        QTRY_COMPARE(screen->period(), Khata::Period::custom);
        // The custom entry of the combo box takes the chosen range as its text.
        QCOMPARE(screen->periodCombo()->itemText(5), QStringLiteral("Mar 14–Mar 14"));
        QCOMPARE(amount("Total Received"), QStringLiteral("₹300.00"));
        // Only 300 was received in this range and nothing given, yet the caption still says "You
        // will get", because the net is taken over all entries.
        QCOMPARE(amount("Net Balance caption"), QStringLiteral("You will get"));
    }

    // Sums of a period are named as the period's; the net and every card's balance are whole.
    void periodSumsAreNamedAndBalancesWhole_data()
    {
        // The period travels as an int and is cast back to the enum in the test, so the enum needs
        // no metatype registration.
        QTest::addColumn<int>("period");
        QTest::addColumn<QStringList>("summary"); // given title, given, received title, received, net
        QTest::addColumn<QStringList>("customer02"); // balance, label
        QTest::newRow("all time") << int(Khata::Period::all)
                                  << QStringList{QStringLiteral("Total Given"), QStringLiteral("₹1,700.00"),
                                                 QStringLiteral("Total Received"), QStringLiteral("₹500.00"),
                                                 QStringLiteral("₹1,200.00")}
                                  << QStringList{QStringLiteral("₹300.00"), QStringLiteral("You give")};
        // 1,200 given and 200 + 300 received in March; last June's 500 is still owed.
        QTest::newRow("this month") << int(Khata::Period::month)
                                    << QStringList{QStringLiteral("This Month: given"), QStringLiteral("₹1,200.00"),
                                                   QStringLiteral("This Month: received"), QStringLiteral("₹500.00"),
                                                   QStringLiteral("₹1,200.00")}
                                    << QStringList{QStringLiteral("₹300.00"), QStringLiteral("You give")};
        // Nothing today: the sums are nil, the balances are not.
        QTest::newRow("today") << int(Khata::Period::today)
                               << QStringList{QStringLiteral("Today: given"), QStringLiteral("₹0.00"),
                                              QStringLiteral("Today: received"), QStringLiteral("₹0.00"),
                                              QStringLiteral("₹1,200.00")}
                               << QStringList{QStringLiteral("₹300.00"), QStringLiteral("You give")};
    }

    void periodSumsAreNamedAndBalancesWhole()
    {
        QFETCH(int, period);
        QFETCH(QStringList, summary);
        QFETCH(QStringList, customer02);
        open();
        // Sets the period directly, without the combo box. Only the title is waited for; the
        // values after it are compared at once and so must be updated together with it.
        screen->setPeriod(Khata::Period(period));
        QTRY_COMPARE(amount("Total Given title"), summary.at(0));
        QCOMPARE(amount("Total Given"), summary.at(1));
        QCOMPARE(amount("Total Received title"), summary.at(2));
        QCOMPARE(amount("Total Received"), summary.at(3));
        QCOMPARE(amount("Net Balance"), summary.at(4));
        QCOMPARE(amount("Net Balance caption"), QStringLiteral("You will get"));
        QCOMPARE(card("Customer 02").mid(3), customer02);
        QCOMPARE(card("Customer 01").mid(3), (QStringList{QStringLiteral("₹1,000.00"), QStringLiteral("You get")}));
    }

    void searchByNameOrPhone_data()
    {
        // Each row names the full list of expected matches in order, so a customer found by
        // mistake fails the row as surely as one that is missing.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("letters in any case") << QStringLiteral("as") << QStringList{QStringLiteral("Asha Traders")};
        // Customer 12 has the phone 9800000012, which ends in these seven digits. The match may
        // lie anywhere in the number, not just at its start.
        QTest::newRow("phone digits") << QStringLiteral("0000012") << QStringList{QStringLiteral("Customer 12")};
        // The query matches from the second of the two spaces in the stored name, and in lower
        // case.
        QTest::newRow("leading space kept") << QStringLiteral(" kumar") << QStringList{QStringLiteral("Ramesh  Kumar")};
        QTest::newRow("nothing") << QStringLiteral("zz") << QStringList{};
    }

    void searchByNameOrPhone()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, names);
        open();
        // The result is compared without waiting, so the filter has to be applied as soon as the
        // text changes.
        screen->searchField()->setText(query);
        QCOMPARE(screen->visibleNames(), names);
        // Ties the empty state to the result in both directions: shown for "zz", hidden whenever
        // there is a match.
        QCOMPARE(screen->findChild<QWidget *>(QStringLiteral("emptyState"))->isVisible(), names.isEmpty());
    }

    void sortOrders_data()
    {
        // The sort number is both the position in the sort menu and the value of the screen's sort
        // enum. Reordering one without the other breaks these rows.
        QTest::addColumn<int>("sort");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::newRow("recent") << 0 << QStringLiteral("Customer 02") << QStringLiteral("Customer 03");
        QTest::newRow("oldest") << 1 << QStringLiteral("Customer 03") << QStringLiteral("Customer 02");
        QTest::newRow("name a-z") << 2 << QStringLiteral("Asha Traders") << QStringLiteral("Ramesh  Kumar");
        QTest::newRow("name z-a") << 3 << QStringLiteral("Ramesh  Kumar") << QStringLiteral("Asha Traders");
        // A negative balance comes after the settled ones.
        QTest::newRow("balance high") << 4 << QStringLiteral("Customer 01") << QStringLiteral("Customer 02");
        // The balances are −300 for 02, 0 for those without entries, 500 for 03 and 1,000 for 01,
        // so 02 and 01 are the two ends in either direction.
        QTest::newRow("balance low") << 5 << QStringLiteral("Customer 02") << QStringLiteral("Customer 01");
    }

    void sortOrders()
    {
        QFETCH(int, sort);
        QFETCH(QString, first);
        QFETCH(QString, last);
        open();
        // Chosen through the menu, so that the wiring of the action and its check mark are tested
        // along with the order.
        screen->sortMenu()->actions().at(sort)->trigger();
        QCOMPARE(int(screen->sort()), sort);
        QVERIFY(screen->sortMenu()->actions().at(sort)->isChecked());
        QCOMPARE(screen->visibleNames().first(), first);
        QCOMPARE(screen->visibleNames().last(), last);
    }

    void selectionAndDeleteOnlyWhatIsShown()
    {
        open();
        // The first long press enters selection mode and selects the pressed card in one step.
        holdCard(QStringLiteral("Customer 01"));
        QVERIFY(screen->isSelectionMode());
        QVERIFY(screen->button(QStringLiteral("Delete Selected"))->isVisibleTo(screen));
        // A long press on a selected card keeps it; a tap toggles in selection mode.
        holdCard(QStringLiteral("Customer 01"));
        QCOMPARE(screen->selectedIds(), QStringList{idOf(1)});
        tapCard(QStringLiteral("Customer 10"));
        QCOMPARE(screen->selectedIds(), (QStringList{idOf(1), idOf(10)}));
        tapCard(QStringLiteral("Customer 10"));
        QCOMPARE(screen->selectedIds(), QStringList{idOf(1)});
        // In selection mode a tap must not open the ledger, so the khata screen is still on top.
        QCOMPARE(w->top(), QStringLiteral("khataScreen"));
        w->grab("khata_list_selection.png");

        // "Select All" takes what the search shows.
        screen->searchField()->setText(QStringLiteral("Customer 2"));
        // "Customer 2" matches 20 to 24 but not "Customer 02". The five are added to the
        // selection, and 01 stays in it although the search hides it, which makes six.
        click(screen->button(QStringLiteral("Select All")));
        QCOMPARE(screen->selectedIds().size(), 6); // 01 + 20..24
        // With 01 hidden, only the five shown ones are deleted.
        click(screen->button(QStringLiteral("Delete Selected")));
        QTRY_COMPARE(w->dialogTitle(), QStringLiteral("Delete Selected"));
        // The five have no entries, so the message has no sentence about them. The count is that
        // of the shown customers, 5, not of the selection, 6.
        QCOMPARE(w->overlay()->findChild<QLabel *>(QStringLiteral("dialogMessage"))->text(),
                 QStringLiteral("Delete 5 selected customers? This cannot be undone."));
        w->answerDialog(true);
        QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Deleted selected customers"));
        QVERIFY(!screen->isSelectionMode());
        QVERIFY(customerById(idOf(1)));
        for (int i = 20; i <= 24; ++i)
            QVERIFY(!customerById(idOf(i)));
        screen->searchField()->clear();
        // 24 − 5 = 19 once the search no longer hides anyone.
        QCOMPARE(screen->visibleIds().size(), 19);

        // A selection holding khata entries says how many go with it.
        holdCard(QStringLiteral("Customer 02"));
        // 02 and 03 have one entry each and 04 has none, which gives the message below its 3
        // customers, 2 with entries and 2 entries in all.
        tapCard(QStringLiteral("Customer 03"));
        tapCard(QStringLiteral("Customer 04"));
        click(screen->button(QStringLiteral("Delete Selected")));
        QTRY_COMPARE(w->dialogTitle(), QStringLiteral("Delete Selected"));
        QCOMPARE(w->overlay()->findChild<QLabel *>(QStringLiteral("dialogMessage"))->text(),
                 QStringLiteral("Delete 3 selected customers? This cannot be undone. 2 of them have khata entries (2 in all), "
                                "which will be deleted too."));
        w->answerDialog(false);
        QTRY_VERIFY(!w->overlay());
        QVERIFY(customerById(idOf(2)) && customerById(idOf(3)));
        // Declining the dialog deletes nothing and does not end selection mode, so the selection
        // is cleared explicitly.
        click(screen->button(QStringLiteral("Clear Selection")));
        QVERIFY(!screen->isSelectionMode());
        QVERIFY(!screen->button(QStringLiteral("Delete Selected"))->isVisibleTo(screen));
    }

    void singleDeleteRemovesEntriesAndRecomputes()
    {
        open();
        // Uses the card's own menu, which works without selection mode. The first round declines
        // and the second accepts, so a delete made before the answer would show up.
        choose(QStringLiteral("Customer 01"), QStringLiteral("delete"));
        QTRY_COMPARE(w->dialogTitle(), QStringLiteral("Delete Customer"));
        QCOMPARE(w->overlay()->findChild<QLabel *>(QStringLiteral("dialogMessage"))->text(),
                 QStringLiteral("Delete Customer 01? Customer 01's khata of 2 entries (balance ₹1,000.00 due) will be "
                                "deleted too."));
        w->answerDialog(false);
        QTRY_VERIFY(!w->overlay());
        QVERIFY(customerById(idOf(1)));

        choose(QStringLiteral("Customer 01"), QStringLiteral("delete"));
        QTRY_COMPARE(w->dialogTitle(), QStringLiteral("Delete Customer"));
        w->answerDialog(true);
        QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Deleted Customer 01"));
        QVERIFY(!customerById(idOf(1)));
        // The entries must go with the customer; otherwise they would stay in the table with no
        // owner.
        QVERIFY(DatabaseHelper::instance().getTransactions(idOf(1)).isEmpty());
        QCOMPARE(screen->visibleIds().size(), 23);
        // The summary no longer counts the deleted customer's entries.
        QCOMPARE(amount("Total Given"), QStringLiteral("₹500.00"));
        QCOMPARE(amount("Total Received"), QStringLiteral("₹300.00"));
    }

    void tapOpensTheLedger()
    {
        open();
        tapCard(QStringLiteral("Customer 01"));
        QTRY_COMPARE(w->top(), QStringLiteral("customerKhataDetailScreen"));
        // The screen on top was just matched by name, and the cast gives access to its customer
        // and rows. Two rows are Customer 01's two entries.
        auto *ledger = qobject_cast<CustomerKhataDetailScreen *>(w->window->navigator()->top());
        QCOMPARE(ledger->customer().id, idOf(1));
        QCOMPARE(ledger->model()->rowCount(), 2);
    }

    void reminderImageFromACard()
    {
        open();
        // Records the files the application asks to have opened, and its answer field decides
        // whether the opening succeeds. It has to exist before the menu entry is chosen.
        OpenedFiles opened;
        choose(QStringLiteral("Customer 02"), QStringLiteral("reminder"));
        QTRY_COMPARE(opened.paths.size(), 1);
        // The file name carries the customer's id. The image is then read back from the recorded
        // path, which shows that the file was really written.
        QCOMPARE(opened.lastName(), QStringLiteral("khata_reminder_k-02.png"));
        QCOMPARE(QImage(opened.paths.last()).size(), QSize(1080, 800));
        QTRY_COMPARE(w->snack(), QStringLiteral("Opening image..."));
    }

    // Whatever the period, the card and the reminder state all that is owed.
    void reminderImageAsksForTheWholeBalance()
    {
        open();
        screen->setPeriod(Khata::Period::month);
        // Customer 03 owes 500 from June 2024 and nothing from this month, so a reminder limited
        // to the period would ask for nothing.
        QTRY_COMPARE(card("Customer 03").at(3), QStringLiteral("₹500.00"));
        QCOMPARE(screen->balanceOf(idOf(3)), 500.0);
        OpenedFiles opened;
        choose(QStringLiteral("Customer 03"), QStringLiteral("reminder"));
        QTRY_COMPARE(opened.paths.size(), 1);
        // Images in different pixel formats never compare equal, and one read from a PNG may
        // differ in format from a freshly rendered one. Both are brought to ARGB32 so that only
        // size and pixels count.
        QCOMPARE(QImage(opened.paths.last()).convertToFormat(QImage::Format_ARGB32),
                 ReminderImageService::render(QStringLiteral("Customer 03"), 500, completeProfile())
                     .convertToFormat(QImage::Format_ARGB32));

        // An image no application opens is said as such, not as "Opening image...".
        opened.answer = false;
        // Takes the earlier "Opening image..." message away, so the snack read next belongs to the
        // second attempt.
        SnackBar::dismiss(w->window.get());
        choose(QStringLiteral("Customer 03"), QStringLiteral("reminder"));
        QTRY_VERIFY(w->snack().startsWith(QStringLiteral("No application could open khata_reminder_k-03.png")));
        // No second message may wait behind the error, or a success text would follow it.
        QCOMPARE(SnackBar::queuedCount(w->window.get()), 0);
    }

    void reminderImageWithoutProfileFails()
    {
        // Without a complete shop profile the reminder must end in an error message, and no file
        // may be handed over for opening.
        open(false);
        OpenedFiles opened;
        choose(QStringLiteral("Customer 02"), QStringLiteral("reminder"));
        QTRY_VERIFY(w->snack().startsWith(QStringLiteral("Error: ")));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
        QVERIFY(opened.paths.isEmpty());
    }

    // A customer the database refuses to delete stays whole with its entries, stays selected,
    // and the message says how many went.
    void refusedDeleteIsCountedAndLeavesTheCustomerWhole()
    {
        open();
        // Refuses to delete the entries of k-01, not the customer's own row. The customer can stay
        // whole only if the failure on the entries also keeps its row from being deleted.
        DatabaseHelper::instance().execute(QStringLiteral(
            "CREATE TRIGGER keep BEFORE DELETE ON transactions WHEN old.customerId = 'k-01' "
            "BEGIN SELECT RAISE(ABORT, 'locked'); END"));
        holdCard(QStringLiteral("Customer 01"));
        tapCard(QStringLiteral("Customer 10"));
        QCOMPARE(screen->selectedIds(), (QStringList{idOf(1), idOf(10)}));
        // Announces the expected debug line. It must come before the action, and QtTest fails the
        // test if the line never appears. Each announcement covers one message, so the single
        // delete below needs its own.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error deleting customer: ")));
        click(screen->button(QStringLiteral("Delete Selected")));
        QTRY_COMPARE(w->dialogTitle(), QStringLiteral("Delete Selected"));
        w->answerDialog(true);
        // One of the two, Customer 10, is deleted although 01 is refused: a failure does not undo
        // or stop the others.
        QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Deleted 1 of 2 customers; 1 could not be deleted"));
        QVERIFY(customerById(idOf(1)));
        QCOMPARE(DatabaseHelper::instance().getTransactions(idOf(1)).size(), 2);
        QVERIFY(!customerById(idOf(10)));
        // What could not be deleted stays selected, and the deleted id has left the selection.
        QCOMPARE(screen->selectedIds(), QStringList{idOf(1)});
        // A customer still stored here must not be queued for deletion in the cloud, or the two
        // sides would disagree.
        QVERIFY(!w->sync.calls().contains(QStringLiteral("queueDelete:customers:k-01")));

        // The single delete says so too.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error deleting customer: ")));
        click(screen->button(QStringLiteral("Clear Selection")));
        choose(QStringLiteral("Customer 01"), QStringLiteral("delete"));
        QTRY_COMPARE(w->dialogTitle(), QStringLiteral("Delete Customer"));
        w->answerDialog(true);
        QTRY_VERIFY(SnackBar::lastMessage().startsWith(QStringLiteral("Error deleting customer: ")));
        QVERIFY(customerById(idOf(1)));
    }

    void addExistingCustomersFromTheSheet()
    {
        open();
        // A customer with a photo in the cloud: joining the khata leaves the photo alone.
        Customer pictured = *customerById(QStringLiteral("o-2"));
        // Overwrites the stored o-2 with a copy that differs only in its photo fields, to compare
        // against after the join.
        pictured.photoUrl = QStringLiteral("https://cloud.example/o-2.jpg");
        pictured.localPhotoPath = QStringLiteral("/photos/o-2.jpg");
        store(pictured);
        // Moves away from the default order to name A–Z, so the check for dateDesc at the end
        // shows that adding customers resets the sort.
        screen->sortMenu()->actions().at(2)->trigger();
        chooseAddAction("selectFromList");
        QTRY_VERIFY(selectSheet());
        KhataSelectSheet *sheet = selectSheet();
        QCOMPARE(sheet->shownIds().size(), 3);
        QVERIFY(!sheet->shownIds().contains(idOf(1)));
        QCOMPARE(sheet->addButton()->text(), QStringLiteral("Add Selected (0)"));
        QVERIFY(!sheet->addButton()->isEnabled());
        // Only o-2's phone contains this run of digits. Ticking it under the filter and o-3 after
        // clearing the filter shows that the choice outlives a change of search.
        sheet->search()->setText(QStringLiteral("22222"));
        QCOMPARE(sheet->shownIds(), QStringList{QStringLiteral("o-2")});
        sheet->rowCheck(QStringLiteral("o-2"))->setChecked(true);
        QTRY_COMPARE(sheet->chosen(), QStringList{QStringLiteral("o-2")});
        sheet->search()->clear();
        sheet->rowCheck(QStringLiteral("o-3"))->setChecked(true);
        QTRY_COMPARE(sheet->addButton()->text(), QStringLiteral("Add Selected (2)"));
        w->grab("khata_select_sheet.png");
        click(sheet->addButton());
        QTRY_VERIFY(!w->overlay());
        QTRY_VERIFY(customerById(QStringLiteral("o-2"))->inKhata);
        // An exact match with now() is possible because the fixture supplies the time; the joining
        // date is the moment of adding, not a value the customer had before.
        QCOMPARE(customerById(QStringLiteral("o-2"))->khataAddedAt, std::optional<QDateTime>(now()));
        QCOMPARE(customerById(QStringLiteral("o-2"))->photoUrl, pictured.photoUrl);
        QCOMPARE(customerById(QStringLiteral("o-2"))->localPhotoPath, pictured.localPhotoPath);
        // Looks through each recorded call, since a queued removal of the photo would lose it in
        // the cloud even with the local fields intact.
        for (const QString &call : w->sync.calls())
            QVERIFY2(!call.startsWith(QStringLiteral("queueStorageDelete")), qPrintable(call));
        QVERIFY(customerById(QStringLiteral("o-3"))->inKhata);
        QVERIFY(!customerById(QStringLiteral("o-1"))->inKhata);
        QCOMPARE(screen->sort(), KhataScreen::KhataSort::dateDesc);
        // 24 from the seed plus o-2 and o-3; o-1 was not ticked and stays out.
        QTRY_COMPARE(screen->visibleIds().size(), 26);
    }

    // A refused write keeps the customer dialog open with what was typed and says why; the
    // selection sheet stays open with its choice and puts none of the chosen in the khata.
    void refusedCustomerWritesAreSaid()
    {
        open();
        // Makes writes fail while the dialog can still open and take input.
        readOnlyDatabase(true);
        chooseAddAction("addNew");
        QTRY_VERIFY(dialog());
        dialog()->field(QStringLiteral("name"))->setText(QStringLiteral("Neha Gupta"));
        dialog()->field(QStringLiteral("phone"))->setText(QStringLiteral("9876543219"));
        click(dialog()->saveButton());
        QTRY_VERIFY(w->snack().startsWith(QStringLiteral("Error saving customer: ")));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
        QVERIFY(dialog());
        QCOMPARE(dialog()->field(QStringLiteral("name"))->text(), QStringLiteral("Neha Gupta"));
        w->grab("khata_customer_refused.png");
        click(dialog()->closeButton());
        QTRY_VERIFY(!w->overlay());
        // Writing has to be possible again before the next part, which needs a join that succeeds
        // and one that is refused.
        readOnlyDatabase(false);
        QCOMPARE(screen->visibleIds().size(), 24);

        // The second of two joins is refused: the first is undone with it.
        DatabaseHelper::instance().execute(QStringLiteral(
            "CREATE TRIGGER keep BEFORE UPDATE ON customers WHEN old.id = 'o-2' BEGIN SELECT RAISE(ABORT, 'locked'); END"));
        SnackBar::dismiss(w->window.get());
        chooseAddAction("selectFromList");
        QTRY_VERIFY(selectSheet());
        selectSheet()->rowCheck(QStringLiteral("o-1"))->setChecked(true);
        // o-1 is not blocked by the trigger and would succeed alone. That it is still outside the
        // khata afterwards shows that both joins stand or fall together.
        selectSheet()->rowCheck(QStringLiteral("o-2"))->setChecked(true);
        QTRY_COMPARE(selectSheet()->addButton()->text(), QStringLiteral("Add Selected (2)"));
        click(selectSheet()->addButton());
        QTRY_VERIFY(w->snack().startsWith(QStringLiteral("Error adding to khata: ")));
        QVERIFY(selectSheet());
        QCOMPARE(selectSheet()->chosen(), (QStringList{QStringLiteral("o-1"), QStringLiteral("o-2")}));
        QVERIFY(!customerById(QStringLiteral("o-1"))->inKhata);
        QCOMPARE(screen->visibleIds().size(), 24);
        // Nothing was saved, so no upload of customers may be announced either.
        QVERIFY(!w->sync.calls().contains(QStringLiteral("markDirty:customers")));

        // With the cause gone, the same button is pressed without ticking anything again: the kept
        // choice must be enough for a retry.
        DatabaseHelper::instance().execute(QStringLiteral("DROP TRIGGER keep"));
        click(selectSheet()->addButton());
        QTRY_VERIFY(!w->overlay());
        QVERIFY(customerById(QStringLiteral("o-1"))->inKhata);
        QVERIFY(customerById(QStringLiteral("o-2"))->inKhata);
        QTRY_COMPARE(screen->visibleIds().size(), 26);
    }

    // A tap anywhere on a candidate's row ticks it, and a second tap unticks it; the box is
    // drawn in both states.
    void rowTapTogglesACandidate()
    {
        open();
        chooseAddAction("selectFromList");
        QTRY_VERIFY(selectSheet());
        KhataSelectSheet *sheet = selectSheet();
        // The row may not exist yet, so the box is tested for null before it is asked whether it
        // is visible.
        QTRY_VERIFY(sheet->rowCheck(QStringLiteral("o-1")) && sheet->rowCheck(QStringLiteral("o-1"))->isVisible());
        const QString id = QStringLiteral("o-1");
        // Finds the row by id on each call instead of keeping a pointer across a tap, because
        // ticking may change the rows.
        auto tapName = [&] {
            QWidget *row = sheet->rowCheck(id)->parentWidget();
            // On the name, well away from the box at the row's right edge.
            QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(80, row->height() / 2));
        };
        tapName();
        QTRY_COMPARE(sheet->chosen(), QStringList{id});
        QTRY_VERIFY(sheet->rowCheck(id) && sheet->rowCheck(id)->isChecked());
        QCOMPARE(sheet->addButton()->text(), QStringLiteral("Add Selected (1)"));
        tapName();
        QTRY_VERIFY(sheet->chosen().isEmpty());
        QTRY_VERIFY(sheet->rowCheck(id) && !sheet->rowCheck(id)->isChecked());
        QVERIFY(!sheet->addButton()->isEnabled());
        // The unticked box shows its outline on the white row.
        QCheckBox *box = sheet->rowCheck(id);
        // Renders the unticked box and counts pixels with a grey value under 180, where 0 is black
        // and 255 white. Each comparison adds 0 or 1. A box drawn white on white would count 0;
        // more than 20 dark pixels are taken as a visible outline.
        const QImage image = box->grab().toImage();
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ink += qGray(image.pixel(x, y)) < 180;
        QVERIFY2(ink > 20, qPrintable(QString::number(ink)));
    }

    void addNewCustomerValidatesAndSaves()
    {
        open();
        chooseAddAction("addNew");
        QTRY_VERIFY(dialog());
        KhataCustomerDialog *d = dialog();
        QCOMPARE(d->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Add Customer"));
        QCOMPARE(d->saveButton()->text(), QStringLiteral("Save Customer"));
        // isVisibleTo() asks whether the block would show if the dialog were shown, so the answer
        // does not depend on the dialog itself being on screen.
        QVERIFY(!d->studentBlock()->isVisibleTo(d));
        // Saving with empty fields must mark both of them at once, not stop at the first.
        click(d->saveButton());
        QCOMPARE(d->field(QStringLiteral("name"))->errorText(), QStringLiteral("Enter name"));
        QCOMPARE(d->field(QStringLiteral("phone"))->errorText(), QStringLiteral("Enter mobile"));
        // The surrounding spaces are there to be trimmed: the saved name below has none.
        d->field(QStringLiteral("name"))->setText(QStringLiteral("  Neha Gupta "));
        // Nine digits, one short, so the other phone message is due and the dialog stays open.
        d->field(QStringLiteral("phone"))->setText(QStringLiteral("987654321"));
        click(d->saveButton());
        QCOMPARE(d->field(QStringLiteral("phone"))->errorText(), QStringLiteral("Enter 10-digit number"));
        QVERIFY(dialog());
        d->typeCombo()->setCurrentText(QStringLiteral("Student"));
        QVERIFY(d->studentBlock()->isVisibleTo(d));
        QCOMPARE(d->findChild<TextField *>(QStringLiteral("name"))->findChild<QLabel *>()->text(), QStringLiteral("Student Name"));
        // Typed while the type is Student, then hidden by the switch back to Customer, to see
        // whether the value survives into the saved customer.
        d->field(QStringLiteral("rollNo"))->setText(QStringLiteral("17"));
        d->typeCombo()->setCurrentText(QStringLiteral("Customer"));
        QVERIFY(!d->studentBlock()->isVisibleTo(d));
        d->field(QStringLiteral("phone"))->setText(QStringLiteral("9876543219"));
        w->grab("khata_customer_dialog.png");
        click(d->saveButton());
        QTRY_VERIFY(!w->overlay());
        QTRY_COMPARE(screen->visibleIds().size(), 25);
        // Having no entries, the new customer is placed by its joining time, now(), which is later
        // than the newest seeded entry and so puts it first.
        const Customer added = screen->model()->at(0);
        QCOMPARE(added.name, QStringLiteral("Neha Gupta"));
        QCOMPARE(added.phone, QStringLiteral("9876543219"));
        QVERIFY(added.inKhata);
        QCOMPARE(added.khataAddedAt, std::optional<QDateTime>(now()));
        // Hidden student fields keep what was typed.
        QCOMPARE(added.rollNo, std::optional<QString>(QStringLiteral("17")));
        // The class field was never filled, so it is saved as no value, not as an empty text.
        QVERIFY(!added.className);
    }

    void editFromACardClearsEmptiedFields()
    {
        // Skips open() and its seed, since one student is all this test needs. The student is
        // stored before the screen is created, and choose() looks for the card without waiting.
        w = std::make_unique<Window>();
        Customer student = customer(QStringLiteral("s-1"), QStringLiteral("Priya"), QStringLiteral("9876500000"));
        student.type = QStringLiteral("Student");
        student.rollNo = QStringLiteral("12");
        student.className = QStringLiteral("5");
        student.localPhotoPath = QStringLiteral("/photos/priya.jpg");
        store(student);
        screen = new KhataScreen;
        w->show(screen);
        choose(QStringLiteral("Priya"), QStringLiteral("edit"));
        QTRY_VERIFY(dialog());
        KhataCustomerDialog *d = dialog();
        QCOMPARE(d->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Edit Customer"));
        QCOMPARE(d->saveButton()->text(), QStringLiteral("Update Customer"));
        QCOMPARE(d->field(QStringLiteral("rollNo"))->text(), QStringLiteral("12"));
        QVERIFY(d->studentBlock()->isVisibleTo(d));
        // The stored photo is not shown until a new one is picked.
        QVERIFY(!d->photoPath());
        // Emptying a field has to remove the stored value: the roll number goes from "12" to no
        // value. The class and the photo, which are not touched, must survive the same save.
        d->field(QStringLiteral("rollNo"))->setText(QString());
        d->field(QStringLiteral("name"))->setText(QStringLiteral("Priya S"));
        click(d->saveButton());
        QTRY_VERIFY(!w->overlay());
        const Customer after = *customerById(QStringLiteral("s-1"));
        QCOMPARE(after.name, QStringLiteral("Priya S"));
        QVERIFY(!after.rollNo);
        QCOMPARE(after.className, std::optional<QString>(QStringLiteral("5")));
        QCOMPARE(after.localPhotoPath, std::optional<QString>(QStringLiteral("/photos/priya.jpg")));
        QVERIFY(after.inKhata);
        // The edit has to mark the customer as changed, since a sync can otherwise not tell that
        // there is something to send.
        QCOMPARE(after.syncState, QStringLiteral("updated"));
    }

    void homeOpensTheKhata()
    {
        // Checks the route the home screen uses by default, not a screen built by the test, so a
        // missing or wrong connection to the khata is caught.
        const HomeScreen::Routes r = HomeScreen::defaultRoutes();
        QVERIFY(r.khata);
        w = std::make_unique<Window>();
        QWidget *made = r.khata();
        QCOMPARE(made->objectName(), QStringLiteral("khataScreen"));
        // The route's widget is never shown in the window, so the test owns it and has to delete
        // it.
        delete made;
    }
};

// The class with Q_OBJECT is defined in this source file, so the .moc file has to be included
// after it, and outside the namespace because the generated code names the namespace itself.
TAMRIVO_TEST_MAIN(TstKhataList)
} // namespace tst_khata_list
#include "tst_khata_list.moc"
