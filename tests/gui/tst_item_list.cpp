/*
 * Drives the item grid the way a user does, through taps, long presses, menus, typing and dialog
 * answers, and checks the result against both the screen's model and the stored records. A test
 * stores its items first, then pushes a page with open() or starts a picker with pick() and
 * picker(), because the page reads the shop as it loads. Work that finishes through the event loop
 * is awaited with the QTRY macros, while plain QCOMPARE marks effects expected at once. Window,
 * database and queued dialog answers are shared state that init() sets up and cleanup() takes down
 * around each test and data row.
 */
#include "waits.h"
#include "card_clicks.h"
#include "widgets/snack_bar.h"

#include "shop_records.h"
#include "shop_fixture.h"
#include "home_fixture.h"
#include "recording_sync.h"
#include "test_env.h"
#include "platform/async.h"
#include "providers/app_providers.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "screens/items/item_dialog.h"
#include "screens/items/item_list_screen.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "utils/app_theme.h"
#include "widgets/dialogs.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/root_window.h"
#include "widgets/search_field.h"
#include "widgets/text_field.h"
#include "test_main.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

namespace tst_item_list {

namespace {

using namespace ShopRecords;

// The defaults give an untracked item with no alert level. A test about stock must pass track =
// true, since an untracked item shows neither badge nor stock line whatever its numbers are.
Item item(const QString &id, const QString &name, double price = 10, double stock = 0,
          std::optional<qint64> alert = std::nullopt, bool track = false)
{
    Item i;
    i.id = id;
    i.description = name;
    i.price = price;
    i.stockQuantity = stock;
    i.lowStockAlert = alert;
    i.trackStock = track;
    i.type = QStringLiteral("Pcs");
    return i;
}

// "i01".."i<n>" named "Item 01".. in id order.
void seed(int n)
{
    // Two-digit padding keeps text order equal to number order up to 99, so "i02" sorts before
    // "i10". Prices rise with the number too: "i01" costs 10 and "i45" costs 450, which lets a
    // price sort be checked by id.
    for (int k = 1; k <= n; ++k)
        store(item(QStringLiteral("i%1").arg(k, 2, 10, QLatin1Char('0')),
                   QStringLiteral("Item %1").arg(k, 2, 10, QLatin1Char('0')), 10.0 * k));
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the content.
QStringList ids(const QList<Item> &items)
{
    QStringList out;
    for (const Item &i : items)
        out << i.id;
    return out;
}

QStringList cellIds(const ItemListScreen *s) { return ids(s->model()->records()); }

// The result tells whether the click was delivered, so callers wrap it in QVERIFY; otherwise a
// missed cell would only show up as a confusing failure later.
bool clickCell(ItemListScreen *s, const QString &id, const QString &zone = {}) { return CardClicks::onRecord(s, id, zone); }

bool longPress(ItemListScreen *s, const QString &id) { return CardClicks::holdRecord(s, id); }

} // namespace

class TestItemList : public QObject, protected ShopFixture {
    Q_OBJECT

    ItemProvider *provider() { return tree->get<ItemProvider>(); }

    // Pushes a page and returns once it is visible and its first load has ended. It waits for
    // hasLoaded() and not for rows, so it also works when nothing matches.
    ItemListScreen *open(bool selectMode = false, const QStringList &preselected = {})
    {
        auto *page = new ItemListScreen(selectMode, preselected);
        window->navigator()->push(page);
        // QTRY_VERIFY contains a plain return on failure, which does not compile in a function
        // that returns a pointer. The void lambda gives it a place to return from.
        [&] { QTRY_VERIFY(page->isVisible() && page->model()->hasLoaded()); }();
        return page;
    }

    // Starts a picker as a bill form does and keeps its answer.
    struct Pick {
        // Without a value the picker was left by going back; an empty list means DONE was pressed
        // with nothing ticked.
        std::optional<QList<Item>> answer;
        // Needed beside the answer, because an answer without a value looks the same while the
        // picker is still open and after it was left by going back.
        bool done = false;
    };
    // Runs up to the co_await when called and finishes later from the event loop, writing through
    // p. The Pick must therefore outlive the picker, which is why the tests wait for done before
    // their local Pick goes away. The ids are taken by value so that the suspended coroutine owns
    // its own copy.
    QCoro::Task<> pick(Pick *p, QStringList preselected)
    {
        p->answer = co_await ItemListScreen::pickItems(window->navigator()->top(), preselected);
        p->done = true;
    }
    // Fetches the page that pick() has put on top of the navigator. It waits for at least one row,
    // so a test must store an item before it starts a picker.
    ItemListScreen *picker()
    {
        [&] { QTRY_VERIFY(qobject_cast<ItemListScreen *>(window->navigator()->top())); }();
        auto *s = static_cast<ItemListScreen *>(window->navigator()->top());
        [&] { QTRY_VERIFY(s->isVisible() && s->model()->rowCount() > 0); }();
        return s;
    }

private slots:
    // Queued dialog answers are static and outlive a test, so they are cleared here as well as in
    // cleanup(). The store is opened before the account, and the window comes last, on top of
    // both.
    void init()
    {
        applyAppTheme(AppTheme::lightTheme());
        openStore();
        Dialogs::clearAnswers();
        openAccount();
        openWindow();
    }

    // Takes things down from the top: the shop closes first, then the database helper is reset,
    // and the environment goes last.
    void cleanup()
    {
        closeShop();
        Dialogs::clearAnswers();
        DatabaseHelper::reset();
        env.reset();
    }

    // The badge and the filter follow different rules. OUT needs only a tracked stock of zero or
    // less, while the low-stock filter also needs an alert level above zero. A sold-out item
    // without a level is thus OUT but not listed by the filter.
    void stockBadges_data()
    {
        QTest::addColumn<bool>("track");
        QTest::addColumn<double>("stock");
        QTest::addColumn<int>("alert"); // -1: none
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("lowFilter");
        QTest::newRow("zero with alert") << true << 0.0 << 5 << "OUT" << "0 left" << true;
        QTest::newRow("low") << true << 3.0 << 5 << "LOW" << "3 left" << true;
        QTest::newRow("above alert") << true << 6.0 << 5 << "" << "6 left" << false;
        QTest::newRow("fraction low") << true << 2.5 << 5 << "LOW" << "2.5 left" << true;
        // 2.25 is exact in binary, so this is a true tie at one decimal and pins down that ties
        // round up, to 2.3 and not 2.2.
        QTest::newRow("rounded line") << true << 2.25 << 5 << "LOW" << "2.3 left" << true;
        // A tracked item that has sold out is out of stock, also without a low-stock level.
        QTest::newRow("tracked zero, no alert") << true << 0.0 << -1 << "OUT" << "0 left" << false;
        // An alert of 0 counts as no level for the filter, even though the stock of 0 is not above
        // it.
        QTest::newRow("tracked zero, alert 0") << true << 0.0 << 0 << "OUT" << "0 left" << false;
        QTest::newRow("negative, no alert") << true << -2.0 << -1 << "OUT" << "-2 left" << false;
        QTest::newRow("untracked") << false << 0.0 << 5 << "" << "" << false;
        QTest::newRow("untracked low numbers") << false << 1.0 << 5 << "" << "" << false;
    }

    // Badges, the stock line and the low-stock filter follow the stock rules.
    void stockBadges()
    {
        QFETCH(bool, track);
        QFETCH(double, stock);
        QFETCH(int, alert);
        QFETCH(QString, badge);
        QFETCH(QString, line);
        QFETCH(bool, lowFilter);
        // A negative alert from the table becomes an empty optional, which differs from a level of
        // 0. The price of 12.5 is there for the rounding check below.
        store(item(QStringLiteral("x"), QStringLiteral("Cement"), 12.5, stock,
                   alert < 0 ? std::nullopt : std::optional<qint64>(alert), track));
        // An untracked companion that the filter has to hide in all rows, and that makes the
        // unfiltered count 2.
        store(item(QStringLiteral("plain"), QStringLiteral("Bricks")));
        ItemListScreen *s = open();
        const int row = s->rowOf(QStringLiteral("x"));
        QVERIFY(row >= 0);
        const Item &shown = s->model()->at(row);
        QCOMPARE(ItemCellDelegate::badgeText(shown), badge);
        QCOMPARE(ItemCellDelegate::stockText(shown), line);
        // Prices show without decimals and the half goes up: 12.5 reads as 13.
        QCOMPARE(ItemStock::priceText(shown.price), QStringLiteral("₹13"));
        // The first menu entry is a toggle: this trigger turns the low-stock filter on and the one
        // further down turns it off again.
        s->filterButton()->menu()->actions().first()->trigger();
        QVERIFY(s->lowStockOnly());
        QCOMPARE(cellIds(s), lowFilter ? QStringList{QStringLiteral("x")} : QStringList{});
        if (!lowFilter)
            QTRY_COMPARE(s->emptyTexts(), (QStringList{QStringLiteral("No items yet"), QStringLiteral("Tap + to add a new item")}));
        s->filterButton()->menu()->actions().first()->trigger();
        QVERIFY(!s->lowStockOnly());
        QCOMPARE(s->model()->rowCount(), 2);
    }

    void sorts_data()
    {
        QTest::addColumn<int>("sort");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("name A-Z") << int(ItemSort::nameAsc) << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
        QTest::newRow("name Z-A") << int(ItemSort::nameDesc) << QStringList{QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")};
        // The prices in this order are 5, 20, 40 and 90.
        QTest::newRow("price low-high") << int(ItemSort::priceAsc) << QStringList{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("b")};
        QTest::newRow("price high-low") << int(ItemSort::priceDesc) << QStringList{QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("a"), QStringLiteral("c")};
        // The stocks in this order are -1, 1, 4 and 9; a negative stock sorts below the rest.
        QTest::newRow("stock low-high") << int(ItemSort::stockAsc) << QStringList{QStringLiteral("d"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")};
        QTest::newRow("stock high-low") << int(ItemSort::stockDesc) << QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("d")};
    }

    // Names compare without case; the chosen entry carries the tick.
    void sorts()
    {
        QFETCH(int, sort);
        QFETCH(QStringList, order);
        // The names mix cases on purpose. A compare by character code would put "Banana" and
        // "Date" before "apple" and give b, d, a, c. Price and stock each give yet another order,
        // so a sort by the wrong field fails.
        store(item(QStringLiteral("a"), QStringLiteral("apple"), 20, 9, std::nullopt, true));
        store(item(QStringLiteral("b"), QStringLiteral("Banana"), 90, 1, std::nullopt, true));
        store(item(QStringLiteral("c"), QStringLiteral("cherry"), 5, 4, std::nullopt, true));
        store(item(QStringLiteral("d"), QStringLiteral("Date"), 40, -1, std::nullopt, true));
        ItemListScreen *s = open();
        QMenu *menu = s->sortButton()->menu();
        QAction *chosen = nullptr;
        // Entries are found by the sort value in their data. Separators have to be skipped,
        // because their empty data converts to 0 and could pass for a real sort value.
        for (QAction *a : menu->actions()) {
            if (!a->isSeparator() && a->data().toInt() == sort)
                chosen = a;
        }
        QVERIFY(chosen);
        QCOMPARE(chosen->text(), ItemListScreen::sortLabel(ItemSort(sort)));
        chosen->trigger();
        QCOMPARE(cellIds(s), order);
        QVERIFY(chosen->isChecked());
        // The two separators between the pairs bring the six entries to eight.
        QCOMPARE(menu->actions().size(), 8); // six entries in three pairs
    }

    // Five columns when wide, three otherwise; a page loaded later continues the rows.
    void gridColumns()
    {
        // More than the 20 items of a first page, so the rows below are built from two loads.
        seed(25);
        ItemListScreen *s = open();
        CardListView *view = s->listView();
        while (s->model()->canFetchMore())
            s->model()->fetchMore();
        QCOMPARE(s->model()->rowCount(), 25);
        // Counts cards per visual row by walking the model in order and starting a new count
        // whenever the top edge changes. With 25 cards in five columns this gives five counts of
        // 5.
        const auto rowLengths = [&] {
            QList<int> lengths;
            // No card has this top, so the first one always opens a row and lengths.last() has an
            // entry to raise.
            int top = INT_MIN;
            for (int row = 0; row < s->model()->rowCount(); ++row) {
                const int y = view->listView()->visualRect(s->model()->index(row)).top();
                if (y != top) {
                    lengths << 0;
                    top = y;
                }
                ++lengths.last();
            }
            return lengths;
        };
        QVERIFY(s->isWide());
        QCOMPARE(view->columns(), 5);
        // Retried because the view may place its cards only after events have run.
        QTRY_COMPARE(rowLengths(), (QList<int>{5, 5, 5, 5, 5}));
        const QRect cell = view->cardRect(0);
        // Cards keep a width to height ratio of about 0.8; the tolerance leaves room for
        // whole-pixel sizes.
        QVERIFY2(qAbs(cell.width() / double(cell.height()) - 0.8) < 0.05, qPrintable(QStringLiteral("%1x%2").arg(cell.width()).arg(cell.height())));
        window->resize(800, 600);
        QTRY_VERIFY(!s->isWide());
        QCOMPARE(view->columns(), 3);
        // 25 cards in three columns make eight full rows and one card left over.
        QTRY_COMPARE(rowLengths(), (QList<int>{3, 3, 3, 3, 3, 3, 3, 3, 1}));
    }

    void pagingAndSearch()
    {
        seed(45);
        window->resize(800, 600);
        ItemListScreen *s = open();
        QCOMPARE(s->model()->rowCount(), 20);
        // Reaching the bottom loads the next page: 20 rows, then 40, then 45. Two rounds are
        // enough, and the bound stops the loop if loading does not progress.
        for (int k = 0; k < 3 && s->model()->hasMore(); ++k) {
            s->listView()->listView()->scrollToBottom();
            QCoreApplication::processEvents();
        }
        QTRY_COMPARE(s->model()->rowCount(), 45);
        QTRY_VERIFY(!s->model()->hasMore());
        QTest::keyClicks(s->searchField(), QStringLiteral("item 4"));
        // "Item 04" does not match, since the typed text has no zero before the 4.
        QCOMPARE(s->model()->rowCount(), 6); // "Item 40".."Item 45"
        s->searchField()->setText(QStringLiteral("zzz"));
        QTRY_COMPARE(s->emptyTexts(), QStringList{QStringLiteral("No results found")});
    }

    // Items changed anywhere while two pages are loaded: an edit takes its place in the chosen
    // order, a deleted one goes, a new one comes in order, stock sold shows on its cell.
    void changesFollowTheOrder()
    {
        seed(45);
        ItemListScreen *s = open();
        // Separators count in the index: 0 and 1 are the name entries, 2 a separator, 3 and 4 the
        // price entries.
        s->sortButton()->menu()->actions().at(4)->trigger(); // Price high -> low
        QCOMPARE(s->sort(), ItemSort::priceDesc);
        s->model()->fetchMore();
        // Two of three pages are loaded, i45 down to i06. The last five stay unloaded so that an
        // item can move out of the loaded span.
        QCOMPARE(s->model()->rowCount(), 40);
        QCOMPARE(s->model()->at(0).id, QStringLiteral("i45"));

        // The stored record is read, changed and written back whole, so fields not touched here
        // keep their values.
        Item cheap = *itemById(QStringLiteral("i44"));
        cheap.price = 1;
        provider()->updateItem(cheap);
        provider()->deleteItem(QStringLiteral("i40"));
        ItemProvider::NewItem costly;
        costly.description = QStringLiteral("Gold");
        costly.price = 10000;
        const Item gold = provider()->addItem(costly);
        Item tracked = *itemById(QStringLiteral("i30"));
        tracked.trackStock = true;
        tracked.stockQuantity = 10;
        provider()->updateItem(tracked);
        // Comes after the update that turns tracking on and sets the stock to 10, so that 4 sold
        // leaves the 6 checked below.
        provider()->deductStock(QStringLiteral("i30"), 4);
        // The new item at 10000 leads the order. All writes are done before this wait, so the
        // checks after it look at their combined result.
        QTRY_COMPARE(s->model()->at(0).id, gold.id);
        QCOMPARE(s->model()->at(1).id, QStringLiteral("i45"));
        QCOMPARE(s->model()->at(2).id, QStringLiteral("i43"));
        QCOMPARE(s->rowOf(QStringLiteral("i40")), -1);
        QCOMPARE(s->rowOf(QStringLiteral("i44")), -1); // now past the loaded span
        QCOMPARE(ItemCellDelegate::stockText(s->model()->at(s->rowOf(QStringLiteral("i30")))), QStringLiteral("6 left"));
        // One item deleted and one added leave the total at 45, and the refreshed grid keeps its
        // span of 40 rows instead of falling back to the first page.
        QCOMPARE(s->model()->rowCount(), 40);

        while (s->model()->canFetchMore())
            s->model()->fetchMore();
        QCOMPARE(s->model()->rowCount(), 45);
        // At a price of 1 it now sorts below i01, which costs 10.
        QCOMPARE(s->model()->records().constLast().id, QStringLiteral("i44"));
    }

    // Long presses tick; "Delete Selected" deletes each ticked item after asking.
    // What a sync writes shows on the open grid: another device's sale moves the stock line to
    // its low badge, its new item appears, its deleted one goes.
    void syncedChangesShowOnTheOpenGrid()
    {
        store(item(QStringLiteral("i01"), QStringLiteral("Cement"), 350, 20, 5, true));
        store(item(QStringLiteral("i02"), QStringLiteral("Bricks"), 8, 500, 100, true));
        ItemListScreen *s = open();
        QCOMPARE(ItemCellDelegate::stockText(s->model()->at(s->rowOf(QStringLiteral("i01")))), QStringLiteral("20 left"));

        // As the pull writes them.
        DatabaseHelper &db = DatabaseHelper::instance();
        // Direct SQL goes around ItemProvider, so these two changes are not announced by it.
        db.execute(QStringLiteral("UPDATE items SET stockQuantity = 3 WHERE id = 'i01'"));
        db.execute(QStringLiteral("DELETE FROM items WHERE id = 'i02'"));
        store(item(QStringLiteral("i03"), QStringLiteral("Sand"), 40, 12, 2, true));
        // Sent only after the writes, because the grid reads the database again in response and
        // has to find the new state there.
        emit SyncService::instance().syncStream(QStringLiteral("completed_items"));
        QTRY_COMPARE_WITH_TIMEOUT(cellIds(s), (QStringList{QStringLiteral("i01"), QStringLiteral("i03")}), 30000);
        // The row is looked up afresh, since the refresh may have moved it. A stock of 3 is under
        // the alert level of 5, hence the LOW badge below.
        const Item &cement = s->model()->at(s->rowOf(QStringLiteral("i01")));
        QCOMPARE(ItemCellDelegate::stockText(cement), QStringLiteral("3 left"));
        QCOMPARE(ItemCellDelegate::badgeText(cement), QStringLiteral("LOW"));
    }

    // Goes through the question twice, first declined and then accepted, to show that a refusal
    // deletes nothing and keeps the selection for the second try.
    void deleteSelected()
    {
        seed(4);
        ItemListScreen *s = open();
        QVERIFY(!s->barAction(QStringLiteral("Delete Selected"))->isVisible());
        QVERIFY(longPress(s, QStringLiteral("i02")));
        QCOMPARE(s->appBar()->title(), QStringLiteral("1 selected"));
        QVERIFY(s->barAction(QStringLiteral("Delete Selected"))->isVisible());
        QVERIFY(clickCell(s, QStringLiteral("i03"))); // taps tick while selecting
        QVERIFY(s->isTicked(QStringLiteral("i03")));
        // Outside selection a tap may open something over the page; while selecting it must only
        // tick.
        QVERIFY(!Overlay::topOf(window.get()));
        // The answer is queued before the click, so the question finds it waiting and no one has
        // to press a button.
        Dialogs::setNextAnswer(false);
        static_cast<QAbstractButton *>(s->barAction(QStringLiteral("Delete Selected")))->click();
        // An empty queue shows that the question was asked and took its answer. Without this wait
        // the next check could pass simply because nothing had happened yet.
        QTRY_COMPARE(Dialogs::pendingAnswers(), 0);
        QVERIFY(itemById(QStringLiteral("i02")));
        Dialogs::setNextAnswer(true);
        static_cast<QAbstractButton *>(s->barAction(QStringLiteral("Delete Selected")))->click();
        QTRY_VERIFY(!s->isSelectionMode());
        QCOMPARE(Dialogs::lastTitle(), QStringLiteral("Delete Items"));
        QVERIFY(!itemById(QStringLiteral("i02")) && !itemById(QStringLiteral("i03")));
        QTRY_COMPARE(cellIds(s), (QStringList{QStringLiteral("i01"), QStringLiteral("i04")}));
        QCOMPARE(s->appBar()->title(), QStringLiteral("Items List"));
    }

    // An item the database refuses to delete stays, stays ticked and is counted in the
    // message; a refused favourite is said instead of escaping the click.
    void refusedWritesAreSaid()
    {
        seed(3);
        ItemListScreen *s = open();
        // The trigger aborts the delete of i02 alone, so a single run holds one refusal and one
        // success, and the message has to count both.
        DatabaseHelper::instance().execute(QStringLiteral(
            "CREATE TRIGGER keep BEFORE DELETE ON items WHEN old.id = 'i02' BEGIN SELECT RAISE(ABORT, 'locked'); END"));
        s->toggleTick(QStringLiteral("i02"));
        s->toggleTick(QStringLiteral("i03"));
        Dialogs::setNextAnswer(true);
        static_cast<QAbstractButton *>(s->barAction(QStringLiteral("Delete Selected")))->click();
        QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Deleted 1 of 2 item(s); 1 could not be deleted"));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
        QVERIFY(itemById(QStringLiteral("i02")));
        QVERIFY(!itemById(QStringLiteral("i03")));
        // The deleted i03 leaves the ticks, while i02 stays ticked and can be tried again.
        QCOMPARE(s->selectedIds(), QStringList{QStringLiteral("i02")});

        // With this SQLite setting writes fail while reads still work, so the grid stays usable
        // and only storing the favourite is refused.
        DatabaseHelper::instance().execute(QStringLiteral("PRAGMA query_only = ON"));
        QVERIFY(clickCell(s, QStringLiteral("i01"), QStringLiteral("favorite")));
        // Only the beginning is compared, because the rest is the text of the error itself.
        QTRY_VERIFY(SnackBar::lastMessage().startsWith(QStringLiteral("Error updating favourite: ")));
        DatabaseHelper::instance().execute(QStringLiteral("PRAGMA query_only = OFF"));
        QVERIFY(!itemById(QStringLiteral("i01"))->isFavorite);
    }

    // Actions shown by a long press take their own places at the right of the bar, clear of
    // the back arrow, the title and each other, without the window being resized.
    void selectionBarLaysOutItsActions_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("800x600") << QSize(800, 600);
    }

    void selectionBarLaysOutItsActions()
    {
        QFETCH(QSize, size);
        // Resized before the page opens, so the later change of visible actions is the only thing
        // that can cause the bar to be laid out again.
        window->resize(size);
        seed(3);
        ItemListScreen *s = open();
        AppBar *bar = s->appBar();
        QTRY_VERIFY(bar->leadingButton()->isVisible());
        QVERIFY(longPress(s, QStringLiteral("i02")));
        QCOMPARE(bar->title(), QStringLiteral("1 selected"));
        // Collects the places already in use. Each action is checked against the back arrow and
        // the actions before it, which covers all pairs by the end of the loop.
        QList<QRect> taken = {bar->leadingButton()->geometry()};
        for (const char *name : {"Select/Unselect All", "Delete Selected", "Clear Selection"}) {
            QWidget *action = s->barAction(QString::fromLatin1(name));
            QVERIFY2(action->isVisible(), name);
            const QRect at = action->geometry();
            QVERIFY2(bar->rect().contains(at), name);
            // Starting in the right half tells a proper place from one left at the bar's origin.
            QVERIFY2(at.left() > bar->width() / 2, name);
            for (const QRect &other : taken)
                QVERIFY2(!at.intersects(other), name);
            QVERIFY2(!at.intersects(bar->titleLabel()->geometry()), name);
            taken << at;
        }
        // The title is whole between the arrow and the actions.
        const QLabel *title = bar->titleLabel();
        // A label narrower than its text would cut the title off.
        QVERIFY(title->width() >= title->fontMetrics().horizontalAdvance(title->text()));
        const QString dir = qEnvironmentVariable("TAMRIVO_SCREENSHOTS");
        // The picture is an extra for people to look at; the checks do not depend on it.
        if (!dir.isEmpty())
            window->grab().save(dir + QStringLiteral("/items_selection_%1x%2.png").arg(size.width()).arg(size.height()));
        static_cast<QAbstractButton *>(s->barAction(QStringLiteral("Clear Selection")))->click();
        QTRY_VERIFY(!s->barAction(QStringLiteral("Delete Selected"))->isVisible());
        QCOMPARE(bar->title(), QStringLiteral("Items List"));
    }

    // Preselected ids come ticked; "DONE" untouched answers the loaded ones in grid order;
    // an id that is not loaded stays counted but is not answered.
    void pickerWithPreselection()
    {
        seed(5);
        Pick p;
        // The ids are out of grid order, and "gone" matches no stored item, so the title counts 4
        // while only three ticks can be seen.
        auto task = pick(&p, {QStringLiteral("i04"), QStringLiteral("i02"), QStringLiteral("i05"), QStringLiteral("gone")});
        ItemListScreen *s = picker();
        QCOMPARE(s->appBar()->title(), QStringLiteral("4 selected"));
        QVERIFY(s->isTicked(QStringLiteral("i02")));
        QVERIFY(!s->floatingButton());
        // This tap unticks i05 and the next one ticks i01, so the count stays at 4: three visible
        // ticks and "gone".
        QVERIFY(clickCell(s, QStringLiteral("i05")));
        QVERIFY(clickCell(s, QStringLiteral("i01")));
        QVERIFY(longPress(s, QStringLiteral("i01"))); // no long press here
        QCOMPARE(s->appBar()->title(), QStringLiteral("4 selected"));
        static_cast<QAbstractButton *>(s->barAction(QStringLiteral("DONE")))->click();
        QTRY_VERIFY(p.done);
        QVERIFY(p.answer);
        // The answer follows the grid and not the order in which the ids were given or ticked.
        QCOMPARE(ids(*p.answer), (QStringList{QStringLiteral("i01"), QStringLiteral("i02"), QStringLiteral("i04")}));
        QCOMPARE(p.answer->first(), *itemById(QStringLiteral("i01")));

        Pick back;
        auto again = pick(&back, {});
        ItemListScreen *t = picker();
        QCOMPARE(t->appBar()->title(), QStringLiteral("Select Items"));
        t->goBack();
        QTRY_VERIFY(back.done);
        // Finished but without an answer, unlike DONE with nothing ticked, which gives an empty
        // list.
        QVERIFY(!back.answer);
    }

    // "Select/Unselect All" ticks the loaded items matching the search, then unticks them;
    // "Unselect All" empties the ticks; DONE with nothing ticked answers an empty list.
    void selectAllAndUnselectAll()
    {
        seed(3);
        store(item(QStringLiteral("nail"), QStringLiteral("Nails")));
        Pick p;
        auto task = pick(&p, {});
        ItemListScreen *s = picker();
        auto *all = static_cast<QAbstractButton *>(s->barAction(QStringLiteral("Select/Unselect All")));
        all->click();
        QCOMPARE(s->selectedIds().size(), 4);
        all->click();
        QVERIFY(s->selectedIds().isEmpty());
        // Ticked first and then hidden by the search, to show that ticks outside the matches
        // survive both presses of the button.
        s->toggleTick(QStringLiteral("nail"));
        s->searchField()->setText(QStringLiteral("ITEM"));
        QCOMPARE(s->model()->rowCount(), 3);
        all->click();
        // The three matches join the hidden "nail". The next press finds all shown items ticked,
        // so it unticks those three and leaves "nail".
        QCOMPARE(s->selectedIds().size(), 4);
        all->click();
        QCOMPARE(s->selectedIds(), QStringList{QStringLiteral("nail")});
        static_cast<QAbstractButton *>(s->barAction(QStringLiteral("Unselect All")))->click();
        QVERIFY(s->selectedIds().isEmpty());
        static_cast<QAbstractButton *>(s->barAction(QStringLiteral("DONE")))->click();
        QTRY_VERIFY(p.done);
        QVERIFY(p.answer && p.answer->isEmpty());
    }

    void favouriteInPicker()
    {
        seed(2);
        Pick p;
        auto task = pick(&p, {});
        ItemListScreen *s = picker();
        // The favourite zone of a card has its own action even in a picker, where a tap elsewhere
        // on the card ticks it.
        QVERIFY(clickCell(s, QStringLiteral("i02"), QStringLiteral("favorite")));
        QVERIFY(itemById(QStringLiteral("i02"))->isFavorite);
        QVERIFY(!s->isTicked(QStringLiteral("i02")));
        // The stored record changes at once, while the cell may follow only after a refresh, so
        // this check is retried.
        QTRY_VERIFY(s->model()->at(s->rowOf(QStringLiteral("i02"))).isFavorite);
        s->goBack();
        // The coroutine still writes into the local p when the picker closes, so the test must not
        // end before that.
        QTRY_VERIFY(p.done);
    }

    // Compares no pictures; it saves them for viewing and skips itself when no folder is set.
    void screenshots()
    {
        // The three items cover the looks of a tracked card: sold out, low at 3 of 10, and well
        // stocked at 140 against a level of 20.
        store(item(QStringLiteral("a"), QStringLiteral("Portland Cement 50kg"), 420, 0, 5, true));
        store(item(QStringLiteral("b"), QStringLiteral("Red Bricks"), 8.5, 3, 10, true));
        store(item(QStringLiteral("c"), QStringLiteral("River Sand (per bag)"), 60, 140, 20, true));
        seed(9);
        const QString dir = qEnvironmentVariable("TAMRIVO_SCREENSHOTS");
        if (dir.isEmpty())
            QSKIP("set TAMRIVO_SCREENSHOTS to a folder to save screenshots");
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            window->resize(size);
            const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
            open();
            settle();
            window->grab().save(dir + QStringLiteral("/items_grid_") + tag + QStringLiteral(".png"));
            // The plain grid is removed first, so the picker is started from the page beneath it.
            window->navigator()->pop();
            Pick p;
            auto task = pick(&p, {QStringLiteral("a"), QStringLiteral("c")});
            ItemListScreen *pk = picker();
            settle();
            window->grab().save(dir + QStringLiteral("/items_picker_") + tag + QStringLiteral(".png"));
            // Started without awaiting, since the dialog ends only when its cancel button is
            // pressed further down in this same function.
            Async::startDetached(ItemDialog::open(pk, itemById(QStringLiteral("b"))));
            QTRY_VERIFY(Overlay::topOf(window.get()));
            settle();
            window->grab().save(dir + QStringLiteral("/item_dialog_") + tag + QStringLiteral(".png"));
            auto *sheet = qobject_cast<ItemDialog *>(Overlay::topOf(window.get())->content());
            sheet->cancelButton()->click();
            // The dialog has to be gone before the picker beneath it goes back and the next size
            // begins.
            QTRY_VERIFY(!Overlay::topOf(window.get()));
            pk->goBack();
            QTRY_VERIFY(p.done);
        }
    }
};

// The class is declared in a source file and uses Q_OBJECT, so the matching moc file has to be
// included here, after the full class definition.
TAMRIVO_TEST_MAIN(TestItemList)
} // namespace tst_item_list
#include "tst_item_list.moc"
