/*
 * Exercises the home screen as a whole: its bill cards and count chips, search and filter,
 * selection and deletion, the back key, the bill type picker, the offline banner and the sync
 * notices. Most tests build a Home with seeded bills, act on its controls and compare the screen
 * with the database, the navigator or the snack bar. Network answers come from a scripted probe or
 * from a CloudFixture that can stop, refuse or stay silent. Tests that sign in to that cloud and
 * store their own records reset DatabaseHelper after the sign-in, so that those records land in
 * the account's database.
 */
#include "waits.h"

#include "screens/business/business_template_form_screen.h"
#include "await_task.h"
#include "cloud_fixture.h"
#include "home_fixture.h"
#include "cloud/firestore_client.h"
#include "platform/preferences.h"
#include "providers/customer_provider.h"
#include "services/storage/account_storage.h"
#include "screens/billing/fast_bill_screen.h"
#include "wait_for_task.h"
#include "widgets/chips.h"
#include "widgets/page_scaffold.h"
#include "screens/invoices/invoice_screen.h"
#include "services/sync/sync_service.h"
#include "widgets/search_field.h"
#include "test_main.h"

#include <QAbstractButton>
#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QSqlQuery>
#include <QToolButton>
#include <QVariantAnimation>
#include <QtTest>

// Lets an optional string travel through a test table's QVariant. It has to stand at global scope
// and ahead of the addColumn and QFETCH calls that name the type.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace tst_home_screen {

using namespace HomeFixture;
using ScreenMarkers::shotPath;

// A test builds its own Home or environment, so the bills, filters and selections of one do not
// reach the next.
class TstHomeScreen : public QObject {
    Q_OBJECT
private slots:
    void regularInvoiceTest_data();
    void regularInvoiceTest();
    void countsFilterAndGrid();
    void searchNarrowsGridAndCounts();
    void cardsOfUnchangedBillsStay();
    void searchesStayInTheirScreens();
    void selectAllTwiceFollowsTheFilter();
    void deleteSelectedIncludesHiddenIds();
    void cancelledDeleteKeepsEverything();
    void failedDeleteIsCountedAndTold();
    void backHandling();
    void billTypeAnswerRoutes_data();
    void billTypeAnswerRoutes();
    void everyEntryIsEnabled();
    void fastBillAnswerOpensTheCounterPage();
    void tilesLightUpOneAtATime();
    void quickActionLabelsFit_data();
    void quickActionLabelsFit();
    void offlineBannerAndSnackBars();
    void newestConnectivityCheckWins();
    void bannerFollowsTheCloudWhileIdle();
    void noticesNameWhatStaysOnThisDevice();
    void keptChangesNameTheCause_data();
    void keptChangesNameTheCause();
    void refusedCollectionsAreToldOnce_data();
    void refusedCollectionsAreToldOnce();
    void probeHostIsAPreference();
    void screenshots();
};

void TstHomeScreen::regularInvoiceTest_data()
{
    // An empty optional is a bill that carries no type at all, which is not the same as an unknown
    // type.
    QTest::addColumn<std::optional<QString>>("billType");
    QTest::addColumn<bool>("regular");
    // A type outside the business names is regular, as is a missing one.
    QTest::newRow("school") << std::optional<QString>(QStringLiteral("School")) << true;
    QTest::newRow("none") << std::optional<QString>() << true;
    QTest::newRow("tax invoice") << std::optional<QString>(QStringLiteral("TAX INVOICE")) << false;
    // The comparison ignores case, so the lower-case name still counts as a business type.
    QTest::newRow("lower case") << std::optional<QString>(QStringLiteral("tax invoice")) << false;
    QTest::newRow("bill of supply") << std::optional<QString>(QStringLiteral("Bill of Supply")) << false;
    QTest::newRow("cash memo") << std::optional<QString>(QStringLiteral("CASH MEMO")) << false;
    // Spaces are not stripped: one leading blank is enough to make the name unknown and the bill
    // regular.
    QTest::newRow("not trimmed") << std::optional<QString>(QStringLiteral(" CASH MEMO")) << true;
}

void TstHomeScreen::regularInvoiceTest()
{
    QFETCH(std::optional<QString>, billType);
    QFETCH(bool, regular);
    Invoice inv;
    inv.billType = billType;
    QCOMPARE(isRegularInvoice(inv), regular);
}

void TstHomeScreen::countsFilterAndGrid()
{
    Home h;
    // The first page: business copies are never read, newest first.
    QCOMPARE(h.home->visibleInvoices().size(), 20);
    QCOMPARE(h.visibleNumbers().mid(0, 4),
             (QStringList{QStringLiteral("023"), QStringLiteral("022"), QStringLiteral("021"), QStringLiteral("INV-2024-001")}));
    // Counts come from the database: every stored bill, business copies included.
    QCOMPARE(h.home->totalChip()->text(), QStringLiteral("Total: 50"));
    // The 5 are the three bills shown under Today (023, 022 and 021) and two business copies, the
    // ones the "mehta" search finds.
    QCOMPARE(h.home->todayChip()->text(), QStringLiteral("Today: 5"));

    // The checks follow the click directly, so the filter has to be applied by the time it
    // returns.
    h.click(h.home->control(QStringLiteral("Today")));
    QCOMPARE(h.home->filter(), InvoiceListFilter::today);
    QCOMPARE(h.visibleNumbers(), (QStringList{QStringLiteral("023"), QStringLiteral("022"), QStringLiteral("021")}));
    QCOMPARE(h.home->totalChip()->text(), QStringLiteral("Total: 50")); // the filter is not a count
    QVERIFY(!h.home->emptyState()->isVisible());

    // A day without bills: the empty state, while the chips still count.
    Clock::setFixed(now().addDays(1));
    h.click(h.home->control(QStringLiteral("All Invoices")));
    h.click(h.home->control(QStringLiteral("Today")));
    QVERIFY(h.home->visibleInvoices().isEmpty());
    QVERIFY(h.home->emptyState()->isVisible());
    QVERIFY(h.home->emptyState()->text().contains(QStringLiteral("No invoices found")));
    QCOMPARE(h.home->todayChip()->text(), QStringLiteral("Today: 0"));
    QCOMPARE(h.home->totalChip()->text(), QStringLiteral("Total: 50"));
}

// Scrolling the dashboard to its end reads the next page; a bill edited elsewhere changes its
// own card, and the other cards keep their places.
void TstHomeScreen::cardsOfUnchangedBillsStay()
{
    Home h;
    InvoiceProvider *invoices = h.invoices();
    QScrollBar *bar = h.home->scrollArea()->verticalScrollBar();
    // Reaching the bottom is what asks for the second page: 20 cards become 40.
    bar->setValue(bar->maximum());
    QTRY_COMPARE(h.home->visibleInvoices().size(), 40);
    const QStringList before = h.visibleNumbers();
    // A persistent index follows its row when rows are inserted above it and turns invalid if the
    // model is reset. Its row number therefore tells an update in place from a rebuilt grid.
    const QPersistentModelIndex sixth = h.home->model()->index(5, 0);

    Invoice edited = h.home->visibleInvoices().at(5);
    edited.total += 1;
    edited.clientName = QStringLiteral("Changed Name");
    // The change goes through the provider and not through the screen, as an edit made on another
    // page would.
    invoices->updateInvoice(edited);
    QTRY_COMPARE(h.home->visibleInvoices().at(5).clientName, QStringLiteral("Changed Name"));
    // HomeCardFace holds what a card shows, so this checks the card's text beyond the bill behind
    // it.
    QCOMPARE(HomeCardFace::of(h.home->visibleInvoices().at(5)).client, QStringLiteral("Changed Name"));
    QCOMPARE(h.visibleNumbers(), before);
    QCOMPARE(sixth.row(), 5);

    // A bill saved elsewhere comes in at its place; the rest move down by one.
    Invoice fresh = bill(QStringLiteral("024"), QStringLiteral("Nina"), now().addSecs(-60), 80);
    invoices->addInvoice(fresh);
    QTRY_COMPARE(h.visibleNumbers().first(), QStringLiteral("024"));
    // Rows 1 to 39 now must equal rows 0 to 38 from before: the same order, one place further
    // down.
    QCOMPARE(h.visibleNumbers().mid(1, 39), before.mid(0, 39));
    // Row 5 became row 6 because one row went in above it; had the model been rebuilt, the index
    // would no longer be valid.
    QCOMPARE(sixth.row(), 6);
}

void TstHomeScreen::searchNarrowsGridAndCounts()
{
    Home h;
    SearchField *search = h.home->searchField();
    QVERIFY(!search->clearAction()->isVisible());
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("mehta"));
    // Only business copies match: nothing in the grid, but both are counted.
    QVERIFY(h.home->visibleInvoices().isEmpty());
    QCOMPARE(h.home->totalChip()->text(), QStringLiteral("Total: 2"));
    QCOMPARE(h.home->todayChip()->text(), QStringLiteral("Today: 2"));
    QVERIFY(search->clearAction()->isVisible());

    search->clear();
    QTest::keyClicks(search, QStringLiteral("Asha"));
    // 23 stored bills of Asha Traders, more than one page: the chip counts them all.
    QCOMPARE(h.home->totalChip()->text(), QStringLiteral("Total: 23"));
    QCOMPARE(h.home->visibleInvoices().size(), 20);
    QCOMPARE(h.home->todayChip()->text(), QStringLiteral("Today: 0"));
    // One letter is a search too.
    search->setText(QStringLiteral("r"));
    // Repeats the search straight in SQL, over the client's name, the phone and the bill number.
    // The brackets around the OR terms matter: AND binds tighter, so an appended condition would
    // otherwise apply to the last term alone.
    const auto counted = [](const QString &where) {
        return DatabaseHelper::instance()
            .rawQuery(QStringLiteral("SELECT COUNT(*) AS n FROM invoices WHERE (clientName LIKE '%r%' OR "
                                     "clientPhone LIKE '%r%' OR invoiceNumber LIKE '%r%')")
                      + where)
            .first()
            .value(QStringLiteral("n"))
            .toInt();
    };
    QCOMPARE(h.home->totalChip()->text(), QStringLiteral("Total: %1").arg(counted({})));
    // Dates are stored as ISO text, where a bare day sorts before any time on that day, so >=
    // takes in the whole day.
    QCOMPARE(h.home->todayChip()->text(),
             QStringLiteral("Today: %1").arg(counted(QStringLiteral(" AND date >= '2024-03-15'"))));
    // Guards the two comparisons above: they would also agree on zero if the letter matched
    // nothing.
    QVERIFY(counted({}) > 40);

    // The clear button must undo the search as well as empty the field, so the counts are back at
    // once.
    search->clearAction()->trigger();
    QCOMPARE(search->text(), QString());
    QCOMPARE(h.home->totalChip()->text(), QStringLiteral("Total: 50"));
    QVERIFY(!search->clearAction()->isVisible());
}

// A search is the screen's own: typed in the invoice list, it leaves Home's cards and counts
// as they were; typed on Home, it leaves the invoice list opened next showing every bill.
void TstHomeScreen::searchesStayInTheirScreens()
{
    // The invoice list route is pointed at the real InvoiceScreen, because this test needs its
    // search field and its bills.
    Home h(Home::Options{.routes = [](HomeScreen::Routes &r) { r.invoiceList = [] { return new InvoiceScreen; }; }});
    QTest::keyClicks(h.home->searchField(), QStringLiteral("Bimal"));
    QCOMPARE(h.home->totalChip()->text(), QStringLiteral("Total: 22"));
    h.click(h.home->control(QStringLiteral("See All")));
    // The cast gives null if some other screen is on top, and the check below then stops the test
    // before the pointer is used.
    auto *list = qobject_cast<InvoiceScreen *>(h.window->navigator()->top());
    QVERIFY(list);
    QCOMPARE(list->visibleInvoices().size(), 20);
    QTest::keyClicks(list->searchField(), QStringLiteral("Ram"));
    // A single match shows that the list searches for "Ram" alone and does not combine it with the
    // "Bimal" still typed on Home.
    QTRY_COMPARE(list->visibleInvoices().size(), 1);
    h.window->navigator()->pop();
    QTRY_COMPARE(h.top(), QStringLiteral("homeScreen"));
    QCOMPARE(h.home->searchField()->text(), QStringLiteral("Bimal"));
    QCOMPARE(h.home->totalChip()->text(), QStringLiteral("Total: 22"));
    // 22 bills match and a page holds 20, so a full page of Bimal Kumar's cards is expected.
    QCOMPARE(h.home->visibleInvoices().size(), 20);
    for (const Invoice &inv : h.home->visibleInvoices())
        QCOMPARE(inv.clientName, QStringLiteral("Bimal Kumar"));
}

void TstHomeScreen::selectAllTwiceFollowsTheFilter()
{
    Home h;
    QCOMPARE(h.home->appBar()->title(), QStringLiteral("Tamrivo"));
    QVERIFY(!h.home->selectAllButton()->isVisible());
    // A long press (right click on the desktop) starts selecting.
    h.longPressCard(*h.idOf(QStringLiteral("021")));
    QCOMPARE(h.home->appBar()->title(), QStringLiteral("1 Selected"));
    QVERIFY(h.home->selectAllButton()->isVisible());
    QCOMPARE(h.home->appBar()->leadingButton()->toolTip(), QStringLiteral("Clear Selection"));

    h.click(h.home->control(QStringLiteral("Today")));
    h.click(h.home->selectAllButton());
    // The lists are compared in order. 021 was picked first yet stands last, which is its place in
    // the grid.
    QCOMPARE(h.home->selectedInvoiceIds(),
             (QList<qint64>{*h.idOf(QStringLiteral("023")), *h.idOf(QStringLiteral("022")), *h.idOf(QStringLiteral("021"))}));
    QCOMPARE(h.home->appBar()->title(), QStringLiteral("3 Selected"));
    // With the shown cards already selected, the same button clears them, and an empty selection
    // ends selection mode: title and menu button return.
    h.click(h.home->selectAllButton());
    QVERIFY(h.home->selectedInvoiceIds().isEmpty());
    QCOMPARE(h.home->appBar()->title(), QStringLiteral("Tamrivo"));
    QCOMPARE(h.home->appBar()->leadingButton()->toolTip(), QStringLiteral("Open navigation menu"));

    h.click(h.home->control(QStringLiteral("All Invoices")));
    h.tapCard(*h.idOf(QStringLiteral("022")));
    QCOMPARE(h.top(), QStringLiteral("invoiceDetail")); // a tap outside selection opens the bill
    h.window->navigator()->pop();
    h.longPressCard(*h.idOf(QStringLiteral("022")));
    h.click(h.home->selectAllButton());
    QCOMPARE(h.home->selectedInvoiceIds().size(), 20); // the cards read so far
    // While selecting, the app bar's leading button clears the selection instead of opening the
    // drawer.
    h.click(h.home->appBar()->leadingButton());
    QVERIFY(h.home->selectedInvoiceIds().isEmpty());
}

void TstHomeScreen::deleteSelectedIncludesHiddenIds()
{
    Home h;
    const qint64 old = *h.idOf(QStringLiteral("INV-2024-001")); // sold 3 notebooks
    const qint64 today = *h.idOf(QStringLiteral("021"));
    // The first long press starts the selection, the second adds to it.
    h.longPressCard(old);
    h.longPressCard(today);
    // The old bill leaves the grid under "Today" but stays selected.
    h.click(h.home->control(QStringLiteral("Today")));
    QVERIFY(!h.shows(old));
    // The title counts the selected ids and not the cards in view, so it still says 2 when one of
    // them is filtered away.
    QCOMPARE(h.home->appBar()->title(), QStringLiteral("2 Selected"));

    h.click(h.home->deleteButton());
    QTRY_VERIFY(h.dialog());
    QCOMPARE(Dialogs::lastTitle(), QStringLiteral("Delete Invoices"));
    QCOMPARE(h.dialogMessage(), QStringLiteral("Delete 2 selected invoice(s)?"));
    h.answerDialog(true);
    // The selection empties when the deletion is through, which makes it the sign to wait for
    // before looking at the database.
    QTRY_VERIFY(h.home->selectedInvoiceIds().isEmpty());
    QVERIFY(!DatabaseHelper::instance().getInvoice(old));
    QVERIFY(!DatabaseHelper::instance().getInvoice(today));
    // The expected 13 includes the 3 notebooks that INV-2024-001 had taken out of stock; if the
    // hidden bill were skipped, they would still be missing.
    QCOMPARE(stockOf(kStockItem), 13.0); // the hidden bill's notebooks are back in stock
    // Deletions are queued under the bill's remote id, so that the copies in the cloud go too. The
    // hidden bill has to be in the queue like the visible one.
    QVERIFY(h.sync.calls().contains(QStringLiteral("queueDelete:invoices:remote-INV-2024-001")));
    QVERIFY(h.sync.calls().contains(QStringLiteral("queueDelete:invoices:remote-021")));
    // 50 stored bills less the 2 deleted.
    QCOMPARE(h.home->totalChip()->text(), QStringLiteral("Total: 48"));
    QCOMPARE(h.home->appBar()->title(), QStringLiteral("Tamrivo"));
}

void TstHomeScreen::cancelledDeleteKeepsEverything()
{
    Home h;
    const qint64 id = *h.idOf(QStringLiteral("021"));
    h.longPressCard(id);
    h.click(h.home->deleteButton());
    QTRY_VERIFY(h.dialog());
    h.answerDialog(false);
    QTRY_VERIFY(!h.dialog());
    QVERIFY(DatabaseHelper::instance().getInvoice(id));
    // The selection outlives the refusal, so the user can carry on with it.
    QCOMPARE(h.home->selectedInvoiceIds(), QList<qint64>{id});
}

void TstHomeScreen::failedDeleteIsCountedAndTold()
{
    Home h;
    const qint64 first = *h.idOf(QStringLiteral("023"));
    const qint64 locked = *h.idOf(QStringLiteral("022"));
    const qint64 last = *h.idOf(QStringLiteral("021"));
    // The trigger makes SQLite itself fail the DELETE for number 022 and for no other, so the
    // screen meets a genuine database error.
    QSqlQuery q(DatabaseHelper::instance().database());
    QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER keep_022 BEFORE DELETE ON invoices WHEN old.invoiceNumber = '022'"
                                  " BEGIN SELECT RAISE(ABORT, 'row is locked'); END")));
    // The bill that fails sits between two that do not, so the run has to carry on after a failure
    // for the last one to go.
    for (qint64 id : {first, locked, last})
        h.longPressCard(id);
    // Answers the next dialog in advance, so it must be set before the click that asks.
    Dialogs::setNextAnswer(true);
    h.click(h.home->deleteButton());
    // Each bill goes whole or stays whole; the run goes on past a failure and says the count.
    QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Deleted 2 of 3 invoice(s); 1 could not be deleted"));
    QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
    QVERIFY(!DatabaseHelper::instance().getInvoice(first));
    QVERIFY(DatabaseHelper::instance().getInvoice(locked));
    QVERIFY(!DatabaseHelper::instance().getInvoice(last));
    // What could not be deleted stays selected, and the rest drop out, so a second attempt
    // concerns just the failed bill.
    QCOMPARE(h.home->selectedInvoiceIds(), QList<qint64>{locked});
}

void TstHomeScreen::backHandling()
{
    // Back takes the first step that applies, in this order: close the drawer, clear the
    // selection, scroll to the top, ask to exit. The test sets up these states one after another
    // and checks that a step does not fall through to the exit dialog.
    Home h;
    // Drawer open: back only closes it.
    h.click(h.home->appBar()->leadingButton());
    QVERIFY(h.home->isDrawerOpen());
    // Escape is the keyboard's way back; the later steps call handleBack() directly.
    QTest::keyClick(h.home, Qt::Key_Escape);
    QTRY_VERIFY(!h.home->isDrawerOpen());

    // A selection: back only clears it.
    h.longPressCard(*h.home->visibleInvoices().first().id);
    waitForTask(h.home->handleBack());
    QVERIFY(h.home->selectedInvoiceIds().isEmpty());
    QVERIFY(!h.dialog());

    // Scrolled down: back scrolls to the top.
    QScrollBar *bar = h.home->scrollArea()->verticalScrollBar();
    // If the page fitted its window there would be nothing to scroll, and back would go straight
    // to the exit question.
    QVERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum() / 2);
    waitForTask(h.home->handleBack());
    // Polled because the scroll bar may still be on its way when the task has ended.
    QTRY_COMPARE(bar->value(), 0);
    QVERIFY(!h.dialog());

    // At the top: "Exit App"; "No" keeps the app, "Yes" closes it.
    Dialogs::setNextAnswer(false);
    waitForTask(h.home->handleBack());
    QCOMPARE(Dialogs::lastTitle(), QStringLiteral("Exit App"));
    QVERIFY(h.closed.isEmpty());
    // Started without waiting: this time a real dialog is up, and the task cannot end until it is
    // answered further down.
    auto exit = h.home->handleBack();
    QTRY_VERIFY(h.dialog());
    QCOMPARE(h.dialogMessage(), QStringLiteral("Do you want to exit the app?"));
    h.answerDialog(true);
    waitForTask(exit);
    // The window was closed exactly once, and the "No" before it added nothing.
    QCOMPARE(h.closed, QStringList{QStringLiteral("closed")});
}

void TstHomeScreen::billTypeAnswerRoutes_data()
{
    // The two further columns are the screen expected on top and the type it must have been given.
    QTest::addColumn<QVariant>("answer"); // invalid: back from the picker
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("argument");
    // An invalid answer means that the user left the picker, so no form opens.
    QTest::newRow("back") << QVariant() << "homeScreen" << "";
    QTest::newRow("fast bill") << QVariant(QStringLiteral("Fast Bill")) << "fastBill" << "";
    QTest::newRow("tax invoice") << QVariant(QStringLiteral("TAX INVOICE")) << "businessForm" << "TAX INVOICE";
    QTest::newRow("bill of supply") << QVariant(QStringLiteral("BILL OF SUPPLY")) << "businessForm" << "BILL OF SUPPLY";
    QTest::newRow("cash memo") << QVariant(QStringLiteral("CASH MEMO")) << "businessForm" << "CASH MEMO";
    QTest::newRow("school") << QVariant(QStringLiteral("School")) << "invoiceForm" << "School";
    // "GST Bill" is not one of the business types, so it leads to the ordinary invoice form, as
    // "School" does.
    QTest::newRow("gst bill") << QVariant(QStringLiteral("GST Bill")) << "invoiceForm" << "GST Bill";
}

void TstHomeScreen::billTypeAnswerRoutes()
{
    QFETCH(QVariant, answer);
    QFETCH(QString, screen);
    QFETCH(QString, argument);
    Home h;
    h.click(h.home->control(QStringLiteral("Create Invoice")));
    QTRY_COMPARE(h.top(), QStringLiteral("billTypes"));
    // Popping with a value hands the answer to the code that is waiting for the picker.
    h.window->navigator()->pop(answer);
    QTRY_COMPARE(h.top(), screen);
    // The two forms carry their type under different property names, billType and invoiceType, so
    // they are read separately.
    if (screen == QLatin1String("invoiceForm"))
        QCOMPARE(h.window->navigator()->top()->property("billType").toString(), argument);
    if (screen == QLatin1String("businessForm"))
        QCOMPARE(h.window->navigator()->top()->property("invoiceType").toString(), argument);
    // The picker must be gone from the stack: home and the form make 2, and home alone makes 1
    // when the answer was empty.
    QCOMPARE(h.window->navigator()->depth(), screen == QLatin1String("homeScreen") ? 1 : 2);
}

void TstHomeScreen::everyEntryIsEnabled()
{
    // With the application's own routes: only the screens that exist are reachable.
    Home h(Home::Options{.routes = [](HomeScreen::Routes &r) {
        const HomeScreen::Routes built = HomeScreen::defaultRoutes();
        r = built;
        // Replaced after the default routes are assigned, because the assignment would overwrite
        // it. The picker now answers at once, so the test goes straight on to the form.
        r.pickBillType = [](QWidget *) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("TAX INVOICE"); };
    }});
    for (const char *label : {"Create Invoice", "Create Estimate", "Estimates", "Customer List", "Item List", "Invoices",
                              "History", "See All", "Khata", "Tax Invoice", "Calculator"})
        QVERIFY2(h.home->control(QLatin1String(label))->isEnabled(), label);
    QVERIFY(h.home->calculatorButton()->isEnabled());
    // A business answer opens the business invoice form of that type.
    h.click(h.home->control(QStringLiteral("Create Invoice")));
    // Opening the form happens after the picker's coroutine has answered, so the depth is polled
    // and not read directly.
    QTRY_COMPARE(h.window->navigator()->depth(), 2);
    auto *form = qobject_cast<BusinessTemplateFormScreen *>(h.window->navigator()->top());
    QVERIFY(form);
    QCOMPARE(form->selectedInvoiceType(), QStringLiteral("TAX INVOICE"));
}

void TstHomeScreen::fastBillAnswerOpensTheCounterPage()
{
    Home h(Home::Options{.routes = [](HomeScreen::Routes &r) {
        // Just this one route is taken from the application's own; the others remain the
        // fixture's.
        r.fastBill = HomeScreen::defaultRoutes().fastBill;
        r.pickBillType = [](QWidget *) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("Fast Bill"); };
    }});
    h.click(h.home->control(QStringLiteral("Create Invoice")));
    QTRY_COMPARE(h.top(), QStringLiteral("fastBillScreen"));
    QVERIFY(qobject_cast<FastBillScreen *>(h.window->navigator()->top()));
    QCOMPARE(h.window->navigator()->depth(), 2);
}

void TstHomeScreen::quickActionLabelsFit_data()
{
    // The chevrons are expected at 420 and 1280 pixels but not at 820, where the tiles need that
    // room for their words.
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("chevrons");
    QTest::newRow("just above wide") << 820 << false;
    QTest::newRow("wide") << 1280 << true;
    QTest::newRow("narrow") << 420 << true;
}

void TstHomeScreen::quickActionLabelsFit()
{
    QFETCH(int, width);
    QFETCH(bool, chevrons);
    Home h(Home::Options{.size = QSize(width, 800)});
    // Lets the pending layout work run first; label sizes read before it would not be the final
    // ones.
    QCoreApplication::processEvents();
    for (const char *label : {"Create Invoice", "Create Estimate", "Tax Invoice", "Khata"}) {
        QWidget *tile = h.home->control(QLatin1String(label));
        auto *text = tile->findChild<QLabel *>(QStringLiteral("quickActionLabel"));
        // Every word has room on its line, and the lines have room in the tile.
        for (const QString &word : text->text().split(QLatin1Char(' ')))
            QVERIFY2(text->fontMetrics().horizontalAdvance(word) <= text->width(), label);
        // heightForWidth() gives the height of the text once wrapped at the label's present width;
        // if that exceeds the label, a line would be cut off.
        QVERIFY2(text->heightForWidth(text->width()) <= text->height(), label);
        QCOMPARE(tile->findChild<QLabel *>(QStringLiteral("quickActionChevron"))->isVisible(), chevrons);
    }
}

void TstHomeScreen::tilesLightUpOneAtATime()
{
    Home h;
    auto *invoices = qobject_cast<_ModernNavTile *>(h.home->control(QStringLiteral("Invoices")));
    auto *customers = qobject_cast<_ModernNavTile *>(h.home->control(QStringLiteral("Customer List")));
    QVERIFY(invoices && customers);
    // The hover look fades in through an animation that is a child of the tile, which is how the
    // test can tell when it has finished.
    auto *fade = invoices->findChild<QVariantAnimation *>();
    QVERIFY(fade);
    // Takes the tile's picture once the fade has stopped. A picture from the middle of it would
    // match neither the plain nor the hovered look. If the fade does not stop in time, an empty
    // image is returned.
    const auto settled = [&] {
        const bool stopped =
            QTest::qWaitFor([&] { return fade->state() == QAbstractAnimation::Stopped; }, Waits::kLimitMs);
        return stopped ? invoices->grab().toImage() : QImage();
    };
    const QImage plain = settled();
    // The pointer events are made by hand and sent straight to the tiles, so the result does not
    // depend on where the real pointer is. The enter event is used for both tiles.
    QEvent leave(QEvent::Leave);
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(invoices, &enter);
    QVERIFY(invoices->isHovered());
    // The tile drawn again after the hover shows the hovered look, then the plain one again.
    QVERIFY(settled() != plain);
    QCoreApplication::sendEvent(invoices, &leave);
    QCOMPARE(settled(), plain);
    // The hover state belongs to the tile: entering one must not light up the other.
    QCoreApplication::sendEvent(customers, &enter);
    QVERIFY(!invoices->isHovered());
    QVERIFY(customers->isHovered());
    h.click(customers);
    QCOMPARE(h.top(), QStringLiteral("customerList"));
    // The tile opens the calculator as a page.
    h.window->navigator()->pop();
    h.click(h.home->control(QStringLiteral("Calculator")));
    QCOMPARE(h.top(), QStringLiteral("calculatorPage"));
}

void TstHomeScreen::offlineBannerAndSnackBars()
{
    // With probeAnswers off, a probe stays open until the test answers it, so the moment between
    // asking and knowing can be examined.
    Home h(Home::Options{.connectivity = {Connectivity::None}, .probeAnswers = false});
    // Offline at the start: the banner, no message, no probe.
    QTRY_VERIFY(h.home->connectivityChecked());
    QVERIFY(!h.home->isOnline());
    QVERIFY(h.home->offlineBanner()->isVisible());
    // No connection at all settles the matter, so no request is sent.
    QCOMPARE(h.probe->requests, 0);
    // Nothing was lost while the user was looking, so being offline from the start shows the
    // banner without a message.
    QCOMPARE(SnackBar::visibleMessage(h.home), QString());

    // A connection whose probe answers: back online.
    h.connectivity->setResults({QStringLiteral("wifi")});
    // The new connection starts exactly one probe. The banner stays until it has answered, because
    // a connection alone does not prove that the internet is reachable.
    QCOMPARE(h.probe->pending(), 1);
    QVERIFY(h.home->offlineBanner()->isVisible());
    h.probe->answerOldest(true);
    QTRY_VERIFY(h.home->isOnline());
    QVERIFY(!h.home->offlineBanner()->isVisible());
    QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Back online"));
    QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Success);

    // A connection without a working probe counts as offline.
    h.connectivity->setResults({QStringLiteral("ethernet")});
    h.probe->answerOldest(false);
    QTRY_VERIFY(!h.home->isOnline());
    QVERIFY(h.home->offlineBanner()->isVisible());
    QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Internet connection lost"));
    QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);

    // Back on a working connection, the cloud stops answering a sync: the banner shows, and
    // goes once a sync reaches the cloud again.
    h.connectivity->setResults({QStringLiteral("wifi")});
    h.probe->answerOldest(true);
    QTRY_VERIFY(h.home->isOnline());
    // The signals are emitted by hand on the shared service, which spares the test a real sync.
    // The first one puts the screen offline immediately.
    emit SyncService::instance().cloudUnreachable();
    QVERIFY(h.home->offlineBanner()->isVisible());
    QVERIFY(!h.home->isOnline());
    // A cloud that answers again is not taken at its word: the screen sends a new probe, and it is
    // that answer which brings it online.
    emit SyncService::instance().cloudAnswered();
    h.probe->answerOldest(true);
    QTRY_VERIFY(h.home->isOnline());
    QVERIFY(!h.home->offlineBanner()->isVisible());
}

void TstHomeScreen::newestConnectivityCheckWins()
{
    // Three checks overlap: the one at the start, the one for ethernet and the one for no
    // connection. The last needs no probe and ends first, while the other two are still open.
    Home h(Home::Options{.probeAnswers = false});
    // The first check's probe is still out when the connection changes twice.
    QCOMPARE(h.probe->pending(), 1);
    h.connectivity->setResults({QStringLiteral("ethernet")});
    h.connectivity->setResults({Connectivity::None});
    QTRY_VERIFY(h.home->connectivityChecked());
    QVERIFY(!h.home->isOnline());
    // The late answers of the older probes change nothing.
    h.probe->answerNewest(true);
    h.probe->answerOldest(true);
    // Nothing is expected to change, so there is no condition to poll; the short wait gives the
    // late answers time to take effect if they wrongly would.
    QTest::qWait(20);
    QVERIFY(!h.home->isOnline());
    QVERIFY(h.home->offlineBanner()->isVisible());
}

// A signed-in screen left alone: the banner follows the cloud and says which part is missing.
void TstHomeScreen::bannerFollowsTheCloudWhileIdle()
{
    // The screen checks by itself at this interval; a tenth of a second keeps the waits below
    // short.
    HomeScreen::setReachabilityInterval(std::chrono::milliseconds(100));
    // The interval is shared by home screens, so the guard sets it back to 15 seconds even when a
    // check fails and leaves the test early.
    const auto interval = qScopeGuard([] { HomeScreen::setReachabilityInterval(std::chrono::seconds(15)); });
    Home h;
    // The idle screen keeps probing, so a very long queue of good answers is laid out to last
    // through the waits.
    h.probe->queued = QList<bool>(1'000'000, true);
    CloudFixture cloud;
    cloud.signIn(QStringLiteral("asha@example.com"));
    QWidget *banner = h.home->offlineBanner();
    const QString cloudWords = QStringLiteral("Can't reach the cloud: changes are kept on this device");
    const QString networkWords = QStringLiteral("No internet connection");
    QTRY_VERIFY_WITH_TIMEOUT(h.home->connectivityChecked() && h.home->isOnline(), 30000);
    QVERIFY(!banner->isVisible());

    // The cloud stops answering, and answers again.
    cloud.cloud().stop();
    QTRY_VERIFY_WITH_TIMEOUT(banner->isVisible(), 30000);
    QCOMPARE(h.home->offlineBannerText(), cloudWords);
    QVERIFY(cloud.cloud().restart());
    QTRY_VERIFY_WITH_TIMEOUT(!banner->isVisible(), 30000);

    // The token service refuses to renew a token that is due.
    cloud.cloud().setInterceptor([](const DevRequest &r) -> std::optional<DevResponse> {
        if (!r.path.endsWith(QLatin1String("/v1/token")))
            return std::nullopt;
        return DevResponse::error(429, QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"), QStringLiteral("RESOURCE_EXHAUSTED"));
    });
    // Two hours, 7,200,000 ms, is past the one hour that a Firebase ID token lives, so the next
    // call needs a renewal and is refused.
    Clock::advanceMs(2 * 3600 * 1000);
    QTRY_VERIFY_WITH_TIMEOUT(banner->isVisible(), 30000);
    QCOMPARE(h.home->offlineBannerText(), cloudWords);
    // The refusal is lifted before the clock moves, so the next attempt after the wait can
    // succeed.
    cloud.cloud().setInterceptor({});
    Clock::advanceMs(10 * 60 * 1000); // past the wait it asked for
    QTRY_VERIFY_WITH_TIMEOUT(!banner->isVisible(), 30000);

    // A network without internet, then none at all: the other words.
    h.probe->queued = QList<bool>(1'000'000, false);
    h.connectivity->setResults({QStringLiteral("ethernet")});
    QTRY_VERIFY_WITH_TIMEOUT(banner->isVisible(), 30000);
    QCOMPARE(h.home->offlineBannerText(), networkWords);
    h.connectivity->setResults({Connectivity::None});
    // Having no connection at all is told in the same words as having one without internet.
    QTRY_COMPARE_WITH_TIMEOUT(h.home->offlineBannerText(), networkWords, 30000);
    QVERIFY(banner->isVisible());
    h.probe->queued = QList<bool>(1'000'000, true);
    h.connectivity->setResults({QStringLiteral("wifi")});
    QTRY_VERIFY_WITH_TIMEOUT(!banner->isVisible(), 30000);
}

// What the cloud cannot hold or refuses is told on the home screen in the user's words, once.
void TstHomeScreen::noticesNameWhatStaysOnThisDevice()
{
    Home h;
    CloudFixture cloud;
    cloud.signIn(QStringLiteral("asha@example.com"));
    DatabaseHelper::reset(); // the account's own database from here on
    // The spy starts before the first sync, so notices from the whole test are in it.
    QSignalSpy told(&SyncService::instance(), &SyncService::notices);
    // Writes a bill straight into the database as one that was never sent: its state is "new" and
    // its remote id is already chosen. The size of the notes decides how large its cloud document
    // becomes.
    const auto unsent = [](const QString &number, qsizetype noteBytes) {
        Invoice b = bill(number, QStringLiteral("Asha Traders"), now(), 100);
        b.notes = QString(noteBytes, QLatin1Char('n'));
        b.syncState = QStringLiteral("new");
        b.remoteId = QStringLiteral("remote-") + number;
        DatabaseHelper::instance().insertInvoice(b);
    };
    // 1,300 KiB of notes: 1.27 MB with the bill's other fields, told rounded up.
    unsent(QStringLiteral("BIG-1"), 1300 * 1024);
    const QString tooLarge = QStringLiteral("Bill BIG-1 is too large for the cloud (1.3 MB; at most 1 MB): it stays on this device");
    awaitTask(SyncService::instance().syncNow());
    QTRY_COMPARE_WITH_TIMEOUT(SnackBar::lastMessage(), tooLarge, 30000);

    // The cloud's rules refuse every bill: said once, naming what does not go up.
    cloud.cloud().setFirestoreWriteRule([](const QString &path) { return path.contains(QLatin1String("/invoices/")); });
    unsent(QStringLiteral("R-1"), 10);
    const QString refused = QStringLiteral("The cloud refuses the bills; they are kept on this device but do not go up");
    QCOMPARE(awaitTask(SyncService::instance().syncNow()), SyncOutcome::Failed);
    QTRY_COMPARE_WITH_TIMEOUT(SnackBar::lastMessage(), refused, 30000);
    // The same refusal happens a second time, to show below that it is not told again.
    QCOMPARE(awaitTask(SyncService::instance().syncNow()), SyncOutcome::Failed);
    // One emission carries a list of lines, so the lists are joined; how the lines were grouped
    // does not matter.
    QStringList lines;
    for (const QList<QVariant> &emitted : told)
        lines += emitted.first().toStringList();
    // Three syncs ran, yet there are two lines: neither the oversized bill nor the refusal was
    // repeated.
    QCOMPARE(lines, (QStringList{tooLarge, refused}));
}

void TstHomeScreen::keptChangesNameTheCause_data()
{
    // The first column picks the failure to set up, the second is the sentence that both the
    // failed sync and the offline save must use.
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("told");
    QTest::newRow("no network") << QStringLiteral("no network")
                                << QStringLiteral("No internet connection; changes are saved on this device");
    QTest::newRow("cloud down") << QStringLiteral("cloud down")
                                << QStringLiteral("Can't reach the cloud: changes are kept on this device");
    QTest::newRow("sign-in service 429")
        << QStringLiteral("throttled")
        << QStringLiteral("The sign-in service is busy: changes are kept on this device and go up by themselves");
}

// A save and Sync Now that leave changes on this device say why, as the banner does.
void TstHomeScreen::keptChangesNameTheCause()
{
    QFETCH(QString, cause);
    QFETCH(QString, told);
    Home h;
    CloudFixture cloud;
    cloud.signIn(QStringLiteral("asha@example.com"));
    // The fixture signs in to the cloud; loading afterwards lets the home screen's own auth
    // provider take over that session.
    waitForTask(h.auth.load());
    DatabaseHelper::reset(); // the account's own database from here on
    Invoice unsent = bill(QStringLiteral("K-1"), QStringLiteral("Asha Traders"), now(), 100);
    unsent.syncState = QStringLiteral("new");
    DatabaseHelper::instance().insertInvoice(unsent);
    // The bill was inserted directly into the database, so the collection is marked by hand as
    // having something to send.
    SyncService::instance().markDirty(QStringLiteral("invoices"));
    if (cause == QLatin1String("no network")) {
        h.connectivity->setResults({Connectivity::None});
    } else if (cause == QLatin1String("cloud down")) {
        cloud.cloud().stop();
    } else {
        // Requests to the token service are answered with 429 and the rest pass. The path begins
        // with the service's host name because one local server answers for several services.
        cloud.cloud().setInterceptor([](const DevRequest &r) -> std::optional<DevResponse> {
            if (!r.path.startsWith(QLatin1String("/securetoken.googleapis.com")))
                return std::nullopt;
            DevResponse busy = DevResponse::error(429, QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"),
                                                  QStringLiteral("RESOURCE_EXHAUSTED"));
            // Retry-After counts in seconds, so the client is asked to stay away for two minutes.
            busy.headers.append({QByteArray("Retry-After"), QByteArray("120")});
            return busy;
        });
        cloud.cloud().expireIdTokens(); // the next call needs a fresh token
    }

    h.home->openDrawer();
    h.home->drawer()->entry(QStringLiteral("Sync Now"))->click();
    // The cause is the same sentence in both places; the button puts "Sync failed: " in front,
    // while the save below says it bare.
    QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Sync failed: ") + told);
    // A save's sync that ends the same way.
    emit SyncService::instance().savedOffline();
    QTRY_COMPARE(SnackBar::lastMessage(), told);
    SyncService::instance().resetForTesting();
}

void TstHomeScreen::refusedCollectionsAreToldOnce_data()
{
    // answered says whether the cloud replies with a refusal or does not reply at all. In the
    // second case told is empty, as nothing may be said.
    QTest::addColumn<QString>("entity");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("told");
    QTest::newRow("items") << QStringLiteral("items") << true
                           << QStringLiteral("The cloud refuses the items; they are kept on this device but do not go up");
    QTest::newRow("customers") << QStringLiteral("customers") << true
                               << QStringLiteral("The cloud refuses the customers; they are kept on this device but do not go up");
    QTest::newRow("profile") << QStringLiteral("profile") << true
                             << QStringLiteral("The cloud refuses the shop profile; it is kept on this device but does not go up");
    // A write that got no answer was refused by nobody.
    QTest::newRow("items unanswered") << QStringLiteral("items") << false << QString();
    QTest::newRow("profile unanswered") << QStringLiteral("profile") << false << QString();
}

// Items, customers and the shop profile push past a refused record rather than failing the
// pass; the refusal is still told once, and what it kept here goes up once the cloud takes it.
void TstHomeScreen::refusedCollectionsAreToldOnce()
{
    QFETCH(QString, entity);
    QFETCH(bool, answered);
    QFETCH(QString, told);
    Home h;
    CloudFixture cloud;
    cloud.signIn(QStringLiteral("asha@example.com"));
    DatabaseHelper::reset(); // the account's own database from here on
    // A fixed id, so that the path of the document in the cloud is known in advance to the write
    // rule and to the final read.
    const QString id = QStringLiteral("5b0c1d7e-3f4a-4c2b-9e1d-0a6f7b8c9d01");
    // For an item this gives "items/" and the id. The shop profile has one fixed document instead,
    // set in its branch below.
    QString document = entity + QLatin1Char('/') + id;
    if (entity == QLatin1String("items")) {
        Item item;
        item.id = id;
        item.description = QStringLiteral("Notebook");
        item.price = 40;
        item.syncState = QStringLiteral("new");
        // The provider's own conversion is used, so the row has the same form as one that the app
        // saves.
        DatabaseHelper::instance().insertItem(ItemProvider::_itemToMap(item));
    } else if (entity == QLatin1String("customers")) {
        Customer c;
        c.id = id;
        c.name = QStringLiteral("Kiran");
        c.createdAt = now();
        c.syncState = QStringLiteral("new");
        DatabaseHelper::instance().insertCustomer(CustomerProvider::_customerToMap(c));
    } else {
        // The profile is stored as JSON text in the account's storage and not as a row in a table.
        AccountStorage::setProfileJson(QString::fromUtf8(
            QJsonDocument(QJsonObject::fromVariantMap(completeProfile().toMap())).toJson(QJsonDocument::Compact)));
        document = QStringLiteral("profile/shop");
    }
    SyncService &sync = SyncService::instance();
    SyncService::setReporter(nullptr); // the flags are stored from here on
    // The records were written past the code that would flag them, so the collection is marked
    // here; without the mark there would be nothing to push.
    sync.markDirty(entity);
    QSignalSpy spy(&sync, &SyncService::notices);
    // The refusal is limited to this one document, so the rest of the sync still gets through.
    if (answered)
        cloud.cloud().setFirestoreWriteRule([document](const QString &path) { return path.endsWith(document); });
    else
        cloud.cloud().setAnswerDropped([](const DevRequest &r) { return r.path.endsWith(QLatin1String(":batchWrite")) || r.path.endsWith(QLatin1String(":commit")); });

    // The outcome is not compared, because these collections carry on past a refused record and
    // the pass need not fail.
    awaitTask(sync.syncNow());
    if (answered)
        QTRY_COMPARE_WITH_TIMEOUT(SnackBar::lastMessage(), told, 30000);
    // The record is still waiting, so this sync meets the same obstacle again and must add no
    // second line.
    awaitTask(sync.syncNow());
    QStringList lines;
    for (const QList<QVariant> &emitted : spy)
        lines += emitted.first().toStringList();
    QCOMPARE(lines, answered ? QStringList{told} : QStringList());
    // The collection stays marked as changed, whether the write was refused or went unanswered, so
    // a later sync tries again.
    QVERIFY(sync.localChanges().isDirty(entity));

    // Both hooks are removed although a row sets just one, so the cloud now accepts and answers
    // writes.
    cloud.cloud().setFirestoreWriteRule(nullptr);
    cloud.cloud().setAnswerDropped(nullptr);
    QCOMPARE(awaitTask(sync.syncNow()), SyncOutcome::Completed);
    QVERIFY(!sync.localChanges().isDirty(entity));
    // Reads the document back from under the user's own path. A cleared mark alone would not prove
    // that it arrived.
    QVERIFY(awaitTask(FirestoreClient::getDocument(QStringLiteral("users/") + AccountScope::uid() + QLatin1Char('/') + document)));
}

void TstHomeScreen::probeHostIsAPreference()
{
    // No screen is needed here, just a fresh environment with preferences in which the host has
    // not been set.
    TestEnv env;
    QCOMPARE(InternetProbe::host(), QStringLiteral("connectivitycheck.gstatic.com"));
    // Blanks around the stored name are dropped, and a name of nothing but blanks counts as not
    // set, so the default returns.
    Preferences::instance().setString(InternetProbe::kHostKey, QStringLiteral(" probe.example.net "));
    QCOMPARE(InternetProbe::host(), QStringLiteral("probe.example.net"));
    Preferences::instance().setString(InternetProbe::kHostKey, QStringLiteral("  "));
    QCOMPARE(InternetProbe::host(), QStringLiteral("connectivitycheck.gstatic.com"));
}

// Saves pictures for a person to look at; it compares nothing with an expected image. The test is
// skipped unless a folder for them is configured. The blocks build a Home of their own, so one
// window size does not influence another.
void TstHomeScreen::screenshots()
{
    if (shotPath("x").isEmpty())
        QSKIP("TAMRIVO_SHOTS is not set");
    {
        Home h(Home::Options{.connectivity = {Connectivity::None}, .size = QSize(1280, 800)});
        // Waits for the first connectivity check, so that the offline banner is in the picture.
        QTRY_VERIFY(h.home->connectivityChecked());
        h.window->grab().save(shotPath("home_wide.png"));
        // Scrolls down to the cards, so that the two selected ones are in view.
        h.home->scrollArea()->verticalScrollBar()->setValue(700);
        h.longPressCard(*h.home->visibleInvoices().at(1).id);
        h.longPressCard(*h.home->visibleInvoices().at(2).id);
        h.window->grab().save(shotPath("home_wide_selection.png"));
        // Selection and scroll position are put back first, so the drawer is pictured over the
        // ordinary top of the page.
        h.home->_clearSelection();
        h.home->scrollArea()->verticalScrollBar()->setValue(0);
        h.home->openDrawer();
        h.window->grab().save(shotPath("home_drawer.png"));
        // The drawer is taller than the window, so its list is scrolled to the end to show the
        // last entries as well.
        for (QScrollArea *list : h.home->drawer()->findChildren<QScrollArea *>())
            list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        h.window->grab().save(shotPath("home_drawer_end.png"));
    }
    {
        Home h(Home::Options{.size = QSize(840, 800)});
        h.window->grab().save(shotPath("home_medium.png"));
        // The scroll offsets differ between blocks because the cards start further down in a
        // narrower layout: 650 here, 1250 at 420 pixels.
        h.home->scrollArea()->verticalScrollBar()->setValue(650);
        h.home->openDrawer();
        h.window->grab().save(shotPath("home_medium_cards.png"));
    }
    {
        Home h(Home::Options{.size = QSize(420, 800)});
        h.window->grab().save(shotPath("home_narrow.png"));
        h.home->scrollArea()->verticalScrollBar()->setValue(1250);
        h.window->grab().save(shotPath("home_narrow_cards.png"));
        h.click(h.home->control(QStringLiteral("Today")));
        QTest::qWait(300); // the filter's fade
        h.window->grab().save(shotPath("home_narrow_today.png"));
    }
}

TAMRIVO_TEST_MAIN(TstHomeScreen)
} // namespace tst_home_screen
#include "tst_home_screen.moc"
