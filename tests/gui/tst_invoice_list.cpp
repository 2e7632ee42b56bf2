/*
 * Drives the invoice list screen with simulated clicks, keys and scrolls, and checks the rows,
 * cards, files, messages and stock that result. init() opens a store, account and window for each
 * test, with the clock fixed at kNow and doubles in place for opening and sharing files. A test
 * then writes its bills straight to the database, usually through seed() and numbered(), and only
 * afterwards calls open(), which returns once the first page is loaded. Helpers address cards by
 * invoice number, so a test does not depend on row positions. Answers for dialogs are queued in
 * Dialogs before the click that raises the dialog, and changes that arrive through the event loop
 * are awaited with the QTRY macros.
 */
#include "waits.h"

#include "card_clicks.h"
#include "shop_fixture.h"
#include "home_fixture.h"
#include "opened_files.h"
#include "pdf_text.h"
#include "recording_launcher.h"
#include "recording_printer.h"
#include "recording_sync.h"
#include "test_env.h"
#include "wait_for_task.h"
#include "platform/async.h"
#include "platform/app_paths.h"
#include "platform/share.h"
#include "providers/app_providers.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "screens/billing/invoice_form_screen.h"
#include "screens/invoices/invoice_card.h"
#include "screens/invoices/invoice_detail_screen.h"
#include "screens/invoices/invoice_screen.h"
#include "services/documents/pdf_service.h"
#include "services/printing/bluetooth_print_service.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "widgets/chips.h"
#include "widgets/dialogs.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/card_list_view.h"
#include "widgets/root_window.h"
#include "widgets/search_field.h"
#include "widgets/snack_bar.h"
#include "test_main.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QListView>

namespace tst_invoice_list {

namespace {

using HomeFixture::kStockItem;
using HomeFixture::stockOf;

// The instant every bill date is counted from. numbered(i) lies i hours earlier, so bill 7 is
// dated 03:00 on 15 March, the day its card has to show, and anything dated kNow or later sorts
// above all numbered bills.
const QDateTime kNow(QDate(2024, 3, 15), QTime(10, 0));

// Bill i (1..100): newer for smaller i, total 10*i, every fifth one paid, names cycling.
Invoice numbered(int i)
{
    // The index is i % 4, so bill 1 is Bimal Kumar and the multiples of 4 are Asha Traders. The
    // name sort and the search rely on this: of bills 1 to 12, Asha has 4, 8 and 12.
    static const QStringList names{QStringLiteral("Asha Traders"), QStringLiteral("Bimal Kumar"),
                                   QStringLiteral("Chitra Rao"), QStringLiteral("Deepak Jain")};
    // The number is padded to three digits, so 7 becomes INV-007 and the numbers sort as text in
    // the same order as the bills up to 999.
    Invoice inv = HomeFixture::bill(QStringLiteral("INV-%1").arg(i, 3, 10, QLatin1Char('0')),
                                    names.at(i % names.size()), kNow.addSecs(-3600 * i), 10.0 * i);
    // Padding i to five digits gives each bill its own ten-digit phone: bill 7 has 9000000007.
    inv.clientPhone = QStringLiteral("90000%1").arg(i, 5, 10, QLatin1Char('0'));
    // Among bills 1 to 12 this makes 5 and 10 paid, which the status chip test counts on. The
    // other bills keep the status the fixture gave them, which shows no badge.
    if (i % 5 == 0)
        inv.status = QStringLiteral("Paid");
    return inv;
}

} // namespace

// The invoice list over 100 regular bills and two business copies, with doubles for the PDF
// application, the share facility, the phone and the printers.
class TestInvoiceList : public QObject, protected ShopFixture {
    Q_OBJECT

    std::unique_ptr<OpenedFiles> opened;

    // Looked up on each call, because init() builds a new tree and window for every test and a
    // kept pointer would outlive them.
    InvoiceProvider *invoices() { return tree->get<InvoiceProvider>(); }
    Navigator *nav() { return window->navigator(); }

    // Opens a list on top of the current page and returns it once its first page is read and it is
    // visible. The default size gives the three-column grid, while tests of the narrow card pass
    // 800 x 600. A timeout is recorded as a failure, but the screen is still returned to the
    // caller.
    InvoiceScreen *open(QSize size = QSize(1280, 800))
    {
        // The window gets its size before the screen is made, so the screen is laid out from the
        // start as a list or a grid and need not switch between them.
        window->resize(size);
        auto *s = new InvoiceScreen;
        nav()->push(s);
        if (!QTest::qWaitFor([s] { return s->model()->hasLoaded() && s->isVisible(); }, Waits::kLimitMs))
            QTest::qFail("the screen did not get ready", __FILE__, __LINE__);
        return s;
    }

    // Numbers of the loaded rows in the order shown. Bills on pages not read yet are missing, so a
    // result of 20 entries can stand for a store of 100.
    static QStringList numbers(InvoiceScreen *s)
    {
        QStringList out;
        for (const Invoice &inv : s->model()->records())
            out << inv.invoiceNumber;
        return out;
    }

    // The bill has to be on a loaded page. The reference comes from the model, so a test that goes
    // on to change the list copies the bill into a local first.
    static const Invoice &record(InvoiceScreen *s, const QString &number)
    {
        return s->model()->at(s->rowOf(number));
    }

    // What the card of this bill shows at the screen's present width. It is computed from the
    // record and isWide(), so texts and actions can be compared without reading pixels.
    static InvoiceCardFace face(InvoiceScreen *s, const QString &number)
    {
        return InvoiceCardFace::of(record(s, number), s->isWide());
    }

    // The row is looked up at the moment of the click, so the right card is hit even after rows
    // were added or removed above it.
    static void tap(InvoiceScreen *s, const QString &number) { CardClicks::tap(s->view(), s->rowOf(number)); }

    // The desktop's long press.
    static void longPress(InvoiceScreen *s, const QString &number) { CardClicks::hold(s->view(), s->rowOf(number)); }

    // Clicks one part of a card. The zone is named by the label of an action, such as "Download"
    // or "More", or is "check" for the selection box.
    static void click(InvoiceScreen *s, const QString &number, const QString &zone)
    {
        CardClicks::tapZone(s->view(), s->rowOf(number), zone);
    }

    // Moving the bar to its maximum is what makes the list read its next page. The maximum grows
    // with the rows, so it is read anew on each call.
    static void scrollToEnd(InvoiceScreen *s)
    {
        QScrollBar *bar = s->view()->listView()->verticalScrollBar();
        bar->setValue(bar->maximum());
    }

    // Writes bills 1 to count directly to the database without telling the provider. Call it
    // before open(), so that the first read of the screen finds them.
    void seed(int count)
    {
        for (int i = 1; i <= count; ++i)
            DatabaseHelper::instance().insertInvoice(numbered(i));
    }

private slots:
    // Prepares one test: the store first, then the fixed clock and the stock item, and only then
    // the account and window that work on them. The window gets no size here because open() sets
    // it.
    void init()
    {
        openStore();
        Clock::setFixed(kNow);
        HomeFixture::storeStockItem();
        openAccount();
        openWindow(QSize());
        // Queued answers are shared by the whole process, so one left over from an earlier test
        // would answer the wrong dialog.
        Dialogs::clearAnswers();
        opened = std::make_unique<OpenedFiles>();
        RecordingShare::install();
    }

    // Takes the doubles out of their process-wide places before the shop closes, then clears the
    // answers and lets the clock run again. The environment is dropped last, after everything
    // opened on it.
    void cleanup()
    {
        Share::setInstance(nullptr);
        UrlLauncher::setInstance(nullptr);
        opened.reset();
        closeShop();
        Dialogs::clearAnswers();
        Clock::reset();
        env.reset();
    }

    // 100 bills in pages of 20 take five reads: one when the screen opens and one for each of four
    // scrolls to the end.
    void pagesThroughAllBillsTwentyAtATime()
    {
        seed(100);
        InvoiceScreen *s = open(QSize(800, 600));
        // Zero columns means the plain list; the grid reports 2 or 3.
        QCOMPARE(s->columns(), 0);
        QCOMPARE(s->model()->rowCount(), 20);
        QCOMPARE(numbers(s).first(), QStringLiteral("INV-001"));
        int loaded = s->model()->rowCount();
        while (s->model()->hasMore()) {
            // Each scroll to the end reads one page.
            scrollToEnd(s);
            // The wait also ends when hasMore() turns false. With 100 bills the last page is full,
            // so the end of the data may only be noticed by a read that adds no rows.
            QTRY_VERIFY(s->model()->rowCount() > loaded || !s->model()->hasMore());
            QCoreApplication::processEvents();
            // Events are processed first, so a second read started by the same scroll would show
            // here as a step of more than 20.
            QVERIFY(s->model()->rowCount() - loaded <= 20);
            loaded = s->model()->rowCount();
        }
        QCOMPARE(loaded, 100);
        QCOMPARE(numbers(s).last(), QStringLiteral("INV-100"));
        // removeDuplicates() returns how many entries it removed, so 0 proves that no bill was
        // read into two pages.
        QCOMPARE(numbers(s).removeDuplicates(), 0);
        // Scrolling on after the end asks for nothing more.
        scrollToEnd(s);
        // Gives a read that was wrongly started the chance to add its rows before they are
        // counted.
        QCoreApplication::processEvents();
        QCOMPARE(s->model()->rowCount(), 100);
    }

    // While pages are loaded, a bill edited, deleted or added elsewhere changes its own row;
    // the others keep their places and the pages stay loaded.
    void changesElsewhereKeepTheOtherRows()
    {
        // 50 bills with 40 loaded leave ten outside the span, so a delete has a next bill,
        // INV-041, to pull in.
        seed(50);
        InvoiceScreen *s = open(QSize(800, 600));
        s->model()->fetchMore();
        QCOMPARE(s->model()->rowCount(), 40);
        const QStringList before = numbers(s);
        // Row 30 holds INV-031. A persistent index follows its row through inserts and removes but
        // becomes invalid on a model reset, so it also shows that the list is updated piece by
        // piece.
        const QPersistentModelIndex kept = s->model()->index(30, 0);

        // Only the total changes. The date, by which the list is ordered, stays, so the row has to
        // be redrawn in its place.
        Invoice edited = record(s, QStringLiteral("INV-025"));
        edited.total = 4321;
        invoices()->updateInvoice(edited);
        QTRY_COMPARE(record(s, QStringLiteral("INV-025")).total, 4321.0);
        QCOMPARE(numbers(s), before);

        // The loaded span stays as long: the next bill moves up into it.
        invoices()->deleteInvoice(*record(s, QStringLiteral("INV-010")).id, tree->get<ItemProvider>());
        QStringList less = before;
        less.removeAll(QStringLiteral("INV-010"));
        // INV-001 to INV-040 without INV-010 are 39 bills, and INV-041 fills the span back up to
        // 40.
        QTRY_COMPARE(numbers(s), less + QStringList{QStringLiteral("INV-041")});

        Invoice fresh = numbered(200);
        fresh.invoiceNumber = QStringLiteral("INV-NEW");
        // One minute after kNow makes this bill newer than all others, so it has to enter at row
        // 0.
        fresh.date = kNow.addSecs(60);
        invoices()->addInvoice(fresh);
        QTRY_COMPARE(numbers(s).first(), QStringLiteral("INV-NEW"));
        // The new bill and the 39 in `less` make 40 again: INV-041, pulled in by the delete, has
        // dropped off the end.
        QCOMPARE(numbers(s).mid(1), less);
        // The row that was at 30 moved by one delete and one add: still the same bill, held in place.
        QCOMPARE(kept.row(), 30);
        // INV-031 went from row 30 to 29 with the delete and back to 30 with the add.
        QCOMPARE(s->model()->at(kept.row()).invoiceNumber, before.at(30));
    }

    // Both copies are dated kNow and so would stand at the top if they were listed. The types are
    // written in different case, so the filter must not depend on capitals.
    void businessCopiesAreHidden()
    {
        seed(3);
        DatabaseHelper::instance().insertInvoice(HomeFixture::bill(QStringLiteral("TI-1"), QStringLiteral("Mehta"), kNow,
                                                                   900, QStringLiteral("TAX INVOICE")));
        DatabaseHelper::instance().insertInvoice(HomeFixture::bill(QStringLiteral("CM-1"), QStringLiteral("Mehta"), kNow,
                                                                   300, QStringLiteral("cash memo")));
        InvoiceScreen *s = open();
        QCOMPARE(numbers(s), (strings({"INV-001", "INV-002", "INV-003"})));
    }

    // The table is not empty here, so the empty state has to follow from the bills left after the
    // filter and not from the stored count.
    void onlyBusinessCopiesShowTheEmptyState()
    {
        DatabaseHelper::instance().insertInvoice(HomeFixture::bill(QStringLiteral("TI-1"), QStringLiteral("Mehta"), kNow,
                                                                   900, QStringLiteral("TAX INVOICE")));
        InvoiceScreen *s = open();
        QTRY_COMPARE(s->bodyState(), QStringLiteral("empty"));
        QVERIFY(s->findChild<QLabel *>(QStringLiteral("emptyText"))->isVisible());
    }

    // The search is the list's own: another list opened meanwhile shows every bill.
    void searchReloadsFromTheFirstPage()
    {
        // Every fourth bill belongs to Asha Traders, so 25 of the 100 match and more than one page
        // of results exists.
        seed(100);
        InvoiceScreen *s = open();
        QTest::keyClicks(s->searchField(), QStringLiteral("Asha"));
        QTRY_VERIFY(!numbers(s).isEmpty());
        for (const Invoice &inv : s->model()->records())
            QCOMPARE(inv.clientName, QStringLiteral("Asha Traders"));
        // The second list opens over the first while that one still holds its search text, and has
        // to start with the unfiltered first page.
        InvoiceScreen *other = open();
        QCOMPARE(other->model()->rowCount(), 20);
        QCOMPARE(numbers(other).first(), QStringLiteral("INV-001"));
        nav()->pop();
        // A number matches too, and one character is enough.
        s->searchField()->setText(QStringLiteral("INV-042"));
        QTRY_COMPARE(numbers(s), QStringList{QStringLiteral("INV-042")});
        // No name or number made by numbered() contains an "x", so this single character has to
        // empty the list.
        s->searchField()->setText(QStringLiteral("x"));
        QTRY_COMPARE(s->bodyState(), QStringLiteral("empty"));
        // The clear icon lists all bills again.
        s->searchField()->clearAction()->trigger();
        QTRY_COMPARE(numbers(s).first(), QStringLiteral("INV-001"));
        // Clearing the search starts again at the first page: 20 rows, not all 100.
        QCOMPARE(s->model()->rowCount(), 20);
        QCOMPARE(s->bodyState(), QStringLiteral("items"));
    }

    // Bills 5 and 10 are "Paid", 11 is "paid" and 12 is "Paid partly". The chip has to take the
    // first three and leave out the fourth, so the whole status is compared, without regard to
    // case.
    void paidChipKeepsPaidBillsInAnyCase()
    {
        seed(10);
        Invoice lower = numbered(11);
        lower.status = QStringLiteral("paid");
        Invoice longer = numbered(12);
        longer.status = QStringLiteral("Paid partly");
        DatabaseHelper::instance().insertInvoice(lower);
        DatabaseHelper::instance().insertInvoice(longer);
        InvoiceScreen *s = open();
        QCOMPARE(s->model()->rowCount(), 12);
        // Chip 1 is the paid filter and chip 0 lists every bill again.
        QTest::mouseClick(s->statusChips()->chips().at(1), Qt::LeftButton);
        QTRY_COMPARE(numbers(s), (QStringList{QStringLiteral("INV-005"), QStringLiteral("INV-010"),
                                              QStringLiteral("INV-011")}));
        QCOMPARE(s->selectedStatus(), QStringLiteral("Paid"));
        QCOMPARE(face(s, QStringLiteral("INV-005")).badge, QStringLiteral("PAID"));
        QCOMPARE(face(s, QStringLiteral("INV-011")).badge, QStringLiteral("PAID"));
        QTest::mouseClick(s->statusChips()->chips().at(0), Qt::LeftButton);
        QTRY_COMPARE(s->model()->rowCount(), 12);
        // A status that merely starts with "Paid" gets no badge either, so the card and the filter
        // agree.
        QCOMPARE(face(s, QStringLiteral("INV-012")).badge, QString());
    }

    // With 12 bills the totals run from 10 to 120, so INV-012 leads by amount. By name the three
    // Asha Traders bills come first, and among equal names the newer bill, with the smaller
    // number, goes ahead.
    void sortMenuOrdersTheBills_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("firstThree");
        QTest::newRow("date") << "Date: Newest First" << strings({"INV-001", "INV-002", "INV-003"});
        QTest::newRow("amount") << "Amount: High to Low" << strings({"INV-012", "INV-011", "INV-010"});
        QTest::newRow("name") << "Name: A to Z" << strings({"INV-004", "INV-008", "INV-012"});
    }

    void sortMenuOrdersTheBills()
    {
        QFETCH(QString, entry);
        QFETCH(QStringList, firstThree);
        seed(12);
        InvoiceScreen *s = open();
        // Start from another order so every entry changes something.
        s->chooseSort(QStringLiteral("amount_low"));
        // Entries are found by the text the user sees, so renaming one in the menu calls for the
        // same change in the data table.
        for (QAction *a : s->sortMenu()->actions())
            if (a->text() == entry)
                a->trigger();
        QTRY_COMPARE(numbers(s).mid(0, 3), firstThree);
    }

    // Each pair stands on both sides of a limit: 800 and 1200 still belong to the narrower layout,
    // and one pixel more changes it. Zero columns is the list.
    void widthChoosesListOrGrid_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("wideCards");
        QTest::newRow("800") << 800 << 0 << false;
        QTest::newRow("801") << 801 << 2 << true;
        QTest::newRow("1200") << 1200 << 2 << true;
        QTest::newRow("1201") << 1201 << 3 << true;
    }

    void widthChoosesListOrGrid()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(bool, wideCards);
        seed(5);
        InvoiceScreen *s = open(QSize(width, 700));
        // The new size can reach the screen after open() returns, so the width is awaited before
        // the layout is judged.
        QTRY_COMPARE(s->width(), width);
        QTRY_COMPARE(s->columns(), columns);
        QCOMPARE(s->view()->columns(), columns);
        QCOMPARE(s->isWide(), wideCards);
        // Cards of one row of the grid stand side by side.
        if (columns) {
            const QRect a = s->view()->cardRect(0), b = s->view()->cardRect(1);
            QCOMPARE(a.top(), b.top());
            QVERIFY(b.left() > a.right());
        }
    }

    // The card names at most three lines, while the count covers them all: five lines give "5
    // Items" and three chips. A single line is counted in the singular.
    void cardShowsTheBill_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QStringList>("chips");
        QTest::newRow("none") << 0 << "0 Items" << QStringList{};
        QTest::newRow("one") << 1 << "1 Item" << strings({"Line 1"});
        QTest::newRow("five") << 5 << "5 Items" << strings({"Line 1", "Line 2", "Line 3"});
    }

    void cardShowsTheBill()
    {
        QFETCH(int, lines);
        QFETCH(QString, count);
        QFETCH(QStringList, chips);
        // Seven is not a multiple of 5, so this bill is unpaid and its badge has to be empty.
        Invoice inv = numbered(7);
        inv.total = 1234.5;
        for (int i = 1; i <= lines; ++i) {
            InvoiceItem l;
            l.description = QStringLiteral("Line %1").arg(i);
            inv.items << l;
        }
        DatabaseHelper::instance().insertInvoice(inv);
        InvoiceScreen *s = open();
        const InvoiceCardFace f = face(s, QStringLiteral("INV-007"));
        QCOMPARE(f.count, count);
        QCOMPARE(f.chips, chips);
        // 1234.5 is shown with two decimals and without a thousands separator.
        QCOMPARE(f.total, QStringLiteral("₹1234.50"));
        QCOMPARE(f.number, QStringLiteral("#INV-007"));
        QCOMPARE(f.date, QStringLiteral("15 Mar, 2024"));
        QCOMPARE(f.phone, inv.clientPhone);
        QCOMPARE(f.badge, QString());
        QCOMPARE(f.actions, (strings({"Download", "Print", "Reminder", "Edit"})));
        // An action listed in the face must also have a place on the drawn card, or it could not
        // be clicked.
        for (const QString &a : f.actions)
            QVERIFY(!s->view()->zoneRect(0, a).isEmpty());
    }

    // Two bills of one number (numbered on two devices while apart) are both marked, also when
    // the second arrives while the list is open; a tax invoice's copy of a number is another
    // series. Once one of them is gone, the other is plain again.
    void repeatedNumbersAreMarkedOnEveryCard()
    {
        // The tax invoice takes the number INV-005 of a regular bill. It is neither listed nor
        // counted as a repeat, so the regular bill stays unmarked.
        seed(5);
        DatabaseHelper::instance().insertInvoice(HomeFixture::bill(QStringLiteral("INV-005"), QStringLiteral("Mehta"),
                                                                   kNow, 900, QStringLiteral("TAX INVOICE")));
        InvoiceScreen *s = open();
        // Reads the number through the screen's delegate, which draws the card, because the mark
        // depends on the other bills and not on this record alone.
        const auto shown = [s](int row) { return s->delegate()->faceOf(s->model()->at(row)).number; };
        QCOMPARE(shown(s->rowOf(QStringLiteral("INV-005"))), QStringLiteral("#INV-005"));

        // The same number as bill 3 but another customer and a newer date, so the two can be told
        // apart and this one lands in row 0.
        Invoice other = numbered(3);
        other.clientName = QStringLiteral("Counter two customer");
        other.date = kNow.addSecs(60);
        const qint64 otherId = DatabaseHelper::instance().insertInvoice(other); // as a sync writes it
        // The insert above went past the provider, so the list learns of it only through this
        // signal, which announces a change in the stored bills.
        emit SyncService::instance().syncStream(QStringLiteral("completed_invoices"));
        QTRY_COMPARE_WITH_TIMEOUT(s->model()->rowCount(), 6, 30000);
        QCOMPARE(s->model()->at(0).clientName, QStringLiteral("Counter two customer"));
        // The row and its mark are awaited one after the other, since the mark may be set later
        // than the row appears.
        QTRY_COMPARE_WITH_TIMEOUT(shown(0), QStringLiteral("#INV-003 (duplicate)"), 30000);
        int marked = 0;
        for (int row = 0; row < s->model()->rowCount(); ++row)
            marked += shown(row).endsWith(QLatin1String("(duplicate)"));
        // Both cards of the pair are marked, the one that was there before as well as the new one,
        // and no other.
        QCOMPARE(marked, 2);
        QVERIFY(s->delegate()->faceOf(s->model()->at(0)).duplicate);
        // A picture is written only when LIST_SHOTS is set, so an ordinary run leaves no file
        // behind.
        if (!qEnvironmentVariableIsEmpty("LIST_SHOTS"))
            window->grab().toImage().save(QStringLiteral("/tmp/list_duplicate.png"));

        // Deleting by id removes just the newcomer. Its number would fit both bills.
        invoices()->deleteInvoice(otherId, tree->get<ItemProvider>());
        QTRY_COMPARE_WITH_TIMEOUT(s->model()->rowCount(), 5, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(shown(s->rowOf(QStringLiteral("INV-003"))), QStringLiteral("#INV-003"), 30000);
    }

    // Without a phone the Call action is left out altogether and the others move up; it is not
    // shown disabled.
    void narrowCardOffersCallOnlyWithAPhone_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QStringList>("actions");
        QTest::newRow("phone") << "9876543210" << strings({"Call", "WhatsApp", "Share", "More"});
        QTest::newRow("no phone") << "" << strings({"WhatsApp", "Share", "More"});
    }

    void narrowCardOffersCallOnlyWithAPhone()
    {
        QFETCH(QString, phone);
        QFETCH(QStringList, actions);
        Invoice inv = numbered(1);
        inv.clientPhone = phone;
        DatabaseHelper::instance().insertInvoice(inv);
        InvoiceScreen *s = open(QSize(800, 600));
        const InvoiceCardFace f = face(s, QStringLiteral("INV-001"));
        QCOMPARE(f.actions, actions);
        // The narrow card leaves out the phone and the item count, although the first data row
        // does store a phone.
        QCOMPARE(f.phone, QString());
        QCOMPARE(f.count, QString());
        // An empty rectangle means that the card has no such zone. Call has to be missing exactly
        // when the phone is, and Download belongs to the wide card alone.
        QCOMPARE(s->view()->zoneRect(0, QStringLiteral("Call")).isEmpty(), phone.isEmpty());
        QVERIFY(s->view()->zoneRect(0, QStringLiteral("Download")).isEmpty());
    }

    // Follows a selection from the first long press to its end. The selection bar takes the place
    // of the header and the floating button, and both have to return afterwards.
    void selectionAndSelectAll()
    {
        seed(5);
        InvoiceScreen *s = open();
        longPress(s, QStringLiteral("INV-002"));
        QTRY_VERIFY(s->isSelectionMode());
        QTRY_VERIFY(s->selectionBar()->isVisible());
        QCOMPARE(s->selectionBar()->title(), QStringLiteral("1 Selected"));
        QVERIFY(!s->header()->isVisible());
        QVERIFY(!s->floatingButton()->isVisible());
        // In selection mode a tap toggles instead of opening the bill, and so does the check box.
        tap(s, QStringLiteral("INV-003"));
        QTRY_COMPARE(s->selectedIds().size(), 2);
        // Depth 2 is the list on top of the page below it. An opened bill would have made it 3.
        QCOMPARE(nav()->depth(), 2);
        click(s, QStringLiteral("INV-003"), QStringLiteral("check"));
        QTRY_COMPARE(s->selectedIds().size(), 1);
        QTest::mouseClick(s->selectAllButton(), Qt::LeftButton);
        QTRY_COMPARE(s->selectedIds().size(), 5);
        QTRY_COMPARE(s->selectAllButton()->toolTip(), QStringLiteral("Deselect All"));
        // With everything selected, the same button clears the selection, and an empty selection
        // ends selection mode.
        QTest::mouseClick(s->selectAllButton(), Qt::LeftButton);
        QTRY_VERIFY(!s->isSelectionMode());
        QTRY_VERIFY(s->header()->isVisible());
        QVERIFY(s->floatingButton()->isVisible());
        // The check box zone exists only while selecting, so a click there can open the bill
        // again.
        QVERIFY(s->view()->zoneRect(0, QStringLiteral("check")).isEmpty());
    }

    // "cancel" answers the confirmation with no, and "one bill refused" lets the database reject
    // INV-003 while the other three go.
    void batchDeleteGivesStockBack_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("oneRefused");
        QTest::newRow("delete") << true << false;
        QTest::newRow("cancel") << false << false;
        QTest::newRow("one bill refused") << true << true;
    }

    // Each bill gives back what its save took: the Fast Bill took nothing. A bill the
    // database refuses stays whole with its lines, stays selected, and the count is said.
    void batchDeleteGivesStockBack()
    {
        QFETCH(bool, confirm);
        QFETCH(bool, oneRefused);
        seed(5);
        // The same item goes on two bills: 2 on INV-006, a regular bill, and 5 on INV-007, a Fast
        // Bill. Both are inserted directly, so the stock stays at 10 until the delete.
        InvoiceItem line;
        line.description = QStringLiteral("Notebook");
        line.quantity = 2;
        line.itemId = kStockItem;
        Invoice stocked = numbered(6);
        stocked.items = {line};
        DatabaseHelper::instance().insertInvoice(stocked);
        Invoice fast = numbered(7);
        fast.billType = QStringLiteral("Fast Bill");
        line.quantity = 5;
        fast.items = {line};
        DatabaseHelper::instance().insertInvoice(fast);
        // The trigger aborts the delete of INV-003 alone, which stands for a failure in the middle
        // of a batch.
        if (oneRefused)
            DatabaseHelper::instance().execute(QStringLiteral(
                "CREATE TRIGGER keep BEFORE DELETE ON invoices WHEN old.invoiceNumber = 'INV-003' "
                "BEGIN SELECT RAISE(ABORT, 'locked'); END"));
        InvoiceScreen *s = open();
        const QStringList picked = strings({"INV-001", "INV-003", "INV-006", "INV-007"});
        // The first long press starts selection mode and the later ones add to the selection, so
        // the four picks end up selected together.
        for (const QString &n : picked)
            longPress(s, n);
        QTRY_COMPARE(s->selectedIds().size(), 4);
        Dialogs::setNextAnswer(confirm);
        // The logged error is expected here. ignoreMessage() also fails the test if no such
        // message arrives.
        if (oneRefused)
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error deleting invoice: ")));
        QTest::mouseClick(s->deleteButton(), Qt::LeftButton);
        // The queue is empty once the confirmation has taken its answer, which shows that the user
        // was asked.
        QTRY_COMPARE(Dialogs::pendingAnswers(), 0);
        if (!confirm) {
            // Lets a delete that was started despite the "no" run, so that the checks below would
            // see it.
            QCoreApplication::processEvents();
            QCOMPARE(s->model()->rowCount(), 7);
            QCOMPARE(s->selectedIds().size(), 4);
            QCOMPARE(stockOf(kStockItem), 10.0);
            return;
        }
        // 10 + 2 from INV-006 makes 12. Counting the Fast Bill too would give 17. INV-003 has no
        // lines, so its refusal does not change the sum.
        QCOMPARE(stockOf(kStockItem), 12.0);
        if (oneRefused) {
            QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Deleted 3 of 4 invoice(s); 1 could not be deleted"));
            QTRY_COMPARE(numbers(s), (strings({"INV-002", "INV-003", "INV-004", "INV-005"})));
            QCOMPARE(s->selectedIds().size(), 1);
            // The one id still selected is the refused bill's, so the user can try again without
            // picking it anew.
            QCOMPARE(record(s, QStringLiteral("INV-003")).id, *s->selectedIds().cbegin());
            QCOMPARE(DatabaseHelper::instance().rawQuery(QStringLiteral("SELECT id FROM invoices WHERE invoiceNumber = 'INV-003'")).size(), 1);
        } else {
            QTRY_COMPARE(s->model()->rowCount(), 3);
            QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Successfully deleted 4 invoice(s)"));
            QVERIFY(!s->isSelectionMode());
            QCOMPARE(numbers(s), (strings({"INV-002", "INV-004", "INV-005"})));
        }
        // The other bills were stored without lines, so any row left here would belong to a
        // deleted bill.
        QCOMPARE(DatabaseHelper::instance().rawQuery(QStringLiteral("SELECT id FROM invoice_items")).size(), 0);
    }

    void tapOpensTheDetailAndEditOpensTheForm()
    {
        seed(2);
        InvoiceScreen *s = open();
        tap(s, QStringLiteral("INV-001"));
        InvoiceDetailScreen *d = nullptr;
        // The page is pushed some time after the click, so the cast is repeated until it succeeds,
        // and the assignment keeps the pointer for the checks below.
        QTRY_VERIFY((d = qobject_cast<InvoiceDetailScreen *>(nav()->top())));
        QCOMPARE(d->currentInvoice().invoiceNumber, QStringLiteral("INV-001"));
        nav()->pop();
        click(s, QStringLiteral("INV-001"), QStringLiteral("Edit"));
        InvoiceFormScreen *f = nullptr;
        QTRY_VERIFY((f = qobject_cast<InvoiceFormScreen *>(nav()->top())));
        QCOMPARE(f->invoice()->invoiceNumber, QStringLiteral("INV-001"));
        // The type comes from the stored bill, where the fixture put "School", so editing opens
        // the form meant for it.
        QCOMPARE(f->billType(), std::optional<QString>(QStringLiteral("School")));
    }

    // Neither a bill nor a type is handed to the form, which is how it differs from the edit case
    // above.
    void newInvoiceOpensAnEmptyForm()
    {
        InvoiceScreen *s = open();
        QTest::mouseClick(s->floatingButton(), Qt::LeftButton);
        InvoiceFormScreen *f = nullptr;
        QTRY_VERIFY((f = qobject_cast<InvoiceFormScreen *>(nav()->top())));
        QVERIFY(!f->invoice());
        QVERIFY(!f->billType());
    }

    // The slash in INV/7 would split a path, so it becomes an underscore in both names. Printing
    // puts "Invoice_" in front.
    void downloadAndPrintDrawTheDefaultInvoice_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("download") << "Download" << "INV_7.pdf";
        QTest::newRow("print") << "Print" << "Invoice_INV_7.pdf";
    }

    void downloadAndPrintDrawTheDefaultInvoice()
    {
        QFETCH(QString, action);
        QFETCH(QString, fileName);
        Invoice inv = numbered(7);
        inv.invoiceNumber = QStringLiteral("INV/7");
        // A layout other than the default is stored on purpose: the result is compared with the
        // default invoice, so a card that followed this field would fail.
        inv.printFormat = QStringLiteral("modern");
        DatabaseHelper::instance().insertInvoice(inv);
        InvoiceScreen *s = open();
        const Invoice c = s->model()->at(0);
        click(s, c.invoiceNumber, action);
        QTRY_COMPARE(opened->paths.size(), 1);
        QCOMPARE(opened->lastName(), fileName);
        if (action == QLatin1String("Download")) {
            // Only the download has to land in the documents folder. The print case is recognised
            // by its message.
            QCOMPARE(QFileInfo(opened->paths.first()).absolutePath(), AppPaths::documents());
        } else {
            QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Opening print preview"));
        }
        // Whatever the bill's layout, the card draws the default invoice.
        const QByteArray expected = waitForTask(PdfService::generateInvoiceBytes(c, HomeFixture::completeProfile()));
        // The texts are compared and not the bytes, so differences in the files' metadata do not
        // matter.
        QCOMPARE(PdfText(opened->lastBytes()).all(), PdfText(expected).all());
        // Waits until the action has let go of the card, so that cleanup() does not close the
        // window under it.
        QTRY_VERIFY(!s->isProcessing(*c.id));
    }

    // A second download of the same number never replaces the first; each says where it went,
    // and a viewer that does not open is said apart from the saved file. A folder that cannot
    // be written is said as the failure, with no "saved" line.
    void downloadKeepsEarlierFilesAndSaysWhere()
    {
        seed(1);
        InvoiceScreen *s = open();
        const Invoice c = s->model()->at(0);
        // The message shows the folder in the platform's own notation, so the expected text needs
        // the same separators.
        const QString documents = QDir::toNativeSeparators(AppPaths::documents());
        click(s, c.invoiceNumber, QStringLiteral("Download"));
        QTRY_COMPARE(opened->paths.size(), 1);
        QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Invoice saved to %1: INV-001.pdf").arg(documents));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Success);
        // A card ignores clicks while it is processing, so the second download can start only
        // after the first has ended.
        QTRY_VERIFY(!s->isProcessing(*c.id));
        // From here on the double reports that no viewer opened. It still records the path, so the
        // second file can be named.
        opened->answer = false;
        click(s, c.invoiceNumber, QStringLiteral("Download"));
        QTRY_COMPARE(opened->paths.size(), 2);
        QCOMPARE(opened->lastName(), QStringLiteral("INV-001 (2).pdf"));
        QTRY_VERIFY(SnackBar::lastMessage().startsWith(QStringLiteral("No application could open INV-001 (2).pdf")));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
        QVERIFY(QFileInfo::exists(AppPaths::documents() + QStringLiteral("/INV-001.pdf")));
        QTRY_VERIFY(!s->isProcessing(*c.id));

        // A plain file stands where a parent folder is needed, so creating "docs" below it has to
        // fail.
        const QString blocker = env->root() + QStringLiteral("/blocker");
        QFile b(blocker);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.close();
        PrintingHelper::setFolders({{}, [blocker] { return blocker + QStringLiteral("/docs"); }, {}});
        // Clears the shown message and those waiting behind it, so that what appears next comes
        // from the click below.
        SnackBar::dismiss(window.get());
        SnackBar::dismiss(window.get());
        SnackBar::dismiss(window.get());
        click(s, c.invoiceNumber, QStringLiteral("Download"));
        QTRY_VERIFY(SnackBar::visibleMessage(window.get()).startsWith(QStringLiteral("Error: Cannot create folder")));
        // Nothing waits behind the error, so no "saved" line was queued with it, and the unchanged
        // path count shows that no file was opened.
        QCOMPARE(SnackBar::queuedCount(window.get()), 0);
        QCOMPARE(opened->paths.size(), 2);
        // The folders are set for the whole process, so the defaults are put back for the tests
        // that follow.
        PrintingHelper::setFolders({});
    }

    // A delete the database refuses keeps the card and says so.
    void refusedSingleDeleteIsSaid()
    {
        // The narrow size is needed because the More entry exists only on the narrow card.
        seed(2);
        InvoiceScreen *s = open(QSize(800, 600));
        const Invoice c = record(s, QStringLiteral("INV-001"));
        DatabaseHelper::instance().execute(QStringLiteral(
            "CREATE TRIGGER keep BEFORE DELETE ON invoices BEGIN SELECT RAISE(ABORT, 'row is locked'); END"));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error deleting invoice: ")));
        // Two dialogs follow each other: 4 picks Delete Invoice in the sheet, and true confirms
        // it. Answers are taken in the order they were queued.
        Dialogs::setNextAnswer(4);
        Dialogs::setNextAnswer(true);
        click(s, c.invoiceNumber, QStringLiteral("More"));
        // The text given to RAISE comes through to the user, so the message states the database's
        // own reason.
        QTRY_VERIFY(SnackBar::lastMessage().startsWith(QStringLiteral("Error deleting invoice: row is locked")));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
        QCOMPARE(numbers(s), (QStringList{QStringLiteral("INV-001"), QStringLiteral("INV-002")}));
        QVERIFY(DatabaseHelper::instance().getInvoice(*c.id));
    }

    void sharesHandOverTheirOwnFile_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("share") << "Share";
        QTest::newRow("whatsapp") << "WhatsApp";
    }

    // Checks the guard on a single card first, then two shares running side by side, which must
    // not write over each other's file.
    void sharesHandOverTheirOwnFile()
    {
        QFETCH(QString, action);
        seed(2);
        InvoiceScreen *s = open(QSize(800, 600));
        // The cast holds because init() installed a RecordingShare for this test.
        auto &share = static_cast<RecordingShare &>(Share::instance());
        const Invoice first = s->model()->at(0);
        const Invoice second = s->model()->at(1);
        // While one guarded action runs on a card, its veil is up and a second is dropped.
        Async::Completer<> gate;
        // A coroutine lambda reads its captures from the function object and not from its own
        // frame, so that object has to live until the gate opens. The copied gate and the local
        // one share a state, which lets complete() below release the wait.
        std::function<QCoro::Task<void>()> blocker = [gate]() -> QCoro::Task<void> { co_await gate; };
        Async::startDetached(s->_handleAction(*first.id, blocker));
        QVERIFY(s->isProcessing(*first.id));
        QVERIFY(s->delegate()->processing.contains(*first.id));
        click(s, first.invoiceNumber, action);
        tap(s, first.invoiceNumber);
        QCoreApplication::processEvents();
        // The click and the tap on the veiled card are dropped, not kept for later: after the gate
        // opens only the two new clicks produce calls.
        QVERIFY(share.calls.isEmpty());
        QCOMPARE(nav()->depth(), 2);
        gate.complete();
        QTRY_VERIFY(!s->isProcessing(*first.id));
        click(s, first.invoiceNumber, action);
        // The guard is held per bill, so the second card accepts its action while the first may
        // still be working.
        click(s, second.invoiceNumber, action);
        QTRY_COMPARE(share.calls.size(), 2);
        QTRY_VERIFY(!s->isProcessing(*first.id) && !s->isProcessing(*second.id));
        QStringList texts{share.calls.at(0).text, share.calls.at(1).text};
        // Either share may finish first, so the texts are sorted before they are compared.
        texts.sort();
        QCOMPARE(texts, (strings({"Invoice #INV-001", "Invoice #INV-002"})));
        const QString a = share.calls.at(0).paths.value(0);
        const QString b = share.calls.at(1).paths.value(0);
        QCOMPARE(QFileInfo(a).fileName(), QStringLiteral("invoice.pdf"));
        QCOMPARE(QFileInfo(b).fileName(), QStringLiteral("invoice.pdf"));
        // Both files carry the plain name invoice.pdf, so they have to lie in different folders,
        // or the later one would replace the earlier.
        QVERIFY(a != b);
        QCOMPARE(share.calls.at(0).mimeType, QStringLiteral("application/pdf"));
        QFile fa(a);
        QVERIFY(fa.open(QIODevice::ReadOnly));
        // Only the common start of the number is looked for, because the first call may belong to
        // either bill.
        QVERIFY(PdfText(fa.readAll()).all().contains(QStringLiteral("INV-00")));
    }

    void failedActionSaysErrorAndLiftsTheVeil()
    {
        seed(1);
        InvoiceScreen *s = open(QSize(800, 600));
        auto &share = static_cast<RecordingShare &>(Share::instance());
        // Makes the share double fail with this text, which then has to appear behind "Error: ".
        share.failure = QStringLiteral("no share sheet");
        const Invoice c = s->model()->at(0);
        click(s, c.invoiceNumber, QStringLiteral("Share"));
        QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Error: no share sheet"));
        // The card has to become usable again after a failure too, or this bill would accept no
        // further action.
        QTRY_VERIFY(!s->isProcessing(*c.id));
    }

    void callDialsOrCopiesTheNumber_data()
    {
        QTest::addColumn<bool>("canOpen");
        QTest::newRow("handler") << true;
        QTest::newRow("no handler") << false;
    }

    // With a handler for tel links the number is dialled. Without one it goes to the clipboard and
    // the user is told, so the click has an effect in both cases.
    void callDialsOrCopiesTheNumber()
    {
        QFETCH(bool, canOpen);
        Invoice inv = numbered(1);
        // The number is stored with a space, and both the link and the copied text have to carry
        // it just as it was entered.
        inv.clientPhone = QStringLiteral("98765 43210");
        DatabaseHelper::instance().insertInvoice(inv);
        RecordingLauncher &launcher = RecordingLauncher::install();
        launcher.canOpen = canOpen;
        // Emptied first, so that a number found there can only come from this click.
        QGuiApplication::clipboard()->clear();
        InvoiceScreen *s = open(QSize(800, 600));
        click(s, QStringLiteral("INV-001"), QStringLiteral("Call"));
        if (canOpen) {
            QCOMPARE(launcher.opened.size(), 1);
            QCOMPARE(launcher.opened.first().scheme(), QStringLiteral("tel"));
            QCOMPARE(launcher.opened.first().path(), QStringLiteral("98765 43210"));
        } else {
            QVERIFY(launcher.opened.isEmpty());
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("98765 43210"));
            QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Phone number copied: 98765 43210"));
        }
    }

    // The queued numbers are positions in the sheet: 0 shows the details, 2 downloads and 4
    // deletes. A new entry above one of them shifts these values.
    void moreSheetActions()
    {
        seed(2);
        InvoiceScreen *s = open(QSize(800, 600));
        const Invoice c = record(s, QStringLiteral("INV-001"));
        // View Details
        Dialogs::setNextAnswer(0);
        click(s, c.invoiceNumber, QStringLiteral("More"));
        QTRY_VERIFY(qobject_cast<InvoiceDetailScreen *>(nav()->top()));
        nav()->pop();
        // Download PDF
        Dialogs::setNextAnswer(2);
        click(s, c.invoiceNumber, QStringLiteral("More"));
        QTRY_COMPARE(opened->paths.size(), 1);
        QCOMPARE(opened->lastName(), QStringLiteral("INV-001.pdf"));
        QTRY_VERIFY(!s->isProcessing(*c.id));
        // Delete Invoice: the card goes and its stock comes back, as from every other delete.
        Invoice stored = DatabaseHelper::instance().getInvoice(*c.id).value();
        // Three notebooks are written to the stored bill after `c` was read, so the stock comes
        // out right only if the lines in the database are given back.
        InvoiceItem line;
        line.description = QStringLiteral("Notebook");
        line.quantity = 3;
        line.itemId = kStockItem;
        stored.items = {line};
        DatabaseHelper::instance().updateInvoice(stored);
        // A marker message: it is still the last one after the delete, which shows that a
        // successful single delete says nothing.
        SnackBar::show(window.get(), QStringLiteral("before"));
        Dialogs::setNextAnswer(4);
        Dialogs::setNextAnswer(true);
        click(s, c.invoiceNumber, QStringLiteral("More"));
        QTRY_COMPARE(numbers(s), QStringList{QStringLiteral("INV-002")});
        QCOMPARE(Dialogs::lastTitle(), QStringLiteral("Delete Invoice"));
        QCOMPARE(SnackBar::lastMessage(), QStringLiteral("before"));
        // The item starts at 10 and the deleted bill returns 3.
        QCOMPARE(stockOf(kStockItem), 13.0);
    }

    // The narrow card's More sheet lists its entries with the app's icon tiles, labels in one
    // column.
    void moreSheetEntriesLineUp()
    {
        seed(1);
        InvoiceScreen *s = open(QSize(800, 600));
        // No answer is queued here, so the sheet stays open and its buttons can be looked at.
        click(s, s->model()->at(0).invoiceNumber, QStringLiteral("More"));
        QPushButton *first = nullptr;
        QTRY_VERIFY((first = window->findChild<QPushButton *>(QStringLiteral("sheetAction_0"))) && first->isVisible());
        QList<int> labelStarts;
        for (int i = 0; i < 5; ++i) {
            auto *b = window->findChild<QPushButton *>(QStringLiteral("sheetAction_%1").arg(i));
            QVERIFY(b);
            const QImage shot = b->grab().toImage();
            // The tile: a light tint behind a saturated glyph, at the entry's start.
            int tinted = 0, glyph = 0, labelStart = -1;
            // The image is scanned column by column, so the first dark pixel to the right of the
            // tile gives the left edge of the label. The first 60 columns hold the tile and are
            // only counted for colour.
            for (int x = 0; x < shot.width(); ++x)
                for (int y = 0; y < shot.height(); ++y) {
                    const QColor c = shot.pixelColor(x, y);
                    if (x < 60) {
                        tinted += c.saturation() > 10 && c.value() > 230;
                        glyph += c.saturation() > 120;
                    } else if (labelStart < 0 && c.value() < 160) {
                        labelStart = x;
                    }
                }
            // Both parts of the tile are needed: enough pale coloured pixels for the background
            // and some strongly coloured ones for the glyph. An entry without an icon has neither.
            QVERIFY2(tinted > 200 && glyph > 20, qPrintable(b->text()));
            labelStarts << labelStart;
        }
        // A set keeps each value once, so size 1 means that all five labels start in the same
        // column.
        QCOMPARE(QSet<int>(labelStarts.cbegin(), labelStarts.cend()).size(), 1);
        // Closes the sheet, which nothing else would answer, before cleanup() takes the window
        // down.
        Overlay::topOf(window.get())->finish();
    }

    // The first print asks which device to use and the second must not. The two runs differ only
    // in the number of answers queued.
    void bluetoothPrintPicksAPrinterOnce()
    {
        seed(1);
        RecordingPrinter device;
        device.devices = {{QStringLiteral("Counter"), QStringLiteral("AA:01")},
                          {QStringLiteral("Kitchen"), QStringLiteral("AA:02")}};
        InvoiceScreen *s = open(QSize(800, 600));
        const Invoice c = s->model()->at(0);
        // No remembered printer: the picker; the second printer is chosen and remembered.
        Dialogs::setNextAnswer(3);
        // The first answer, 3, opens Bluetooth printing from the sheet. This one picks the second
        // device, Kitchen, and so AA:02 has to be connected.
        Dialogs::setNextAnswer(1);
        click(s, c.invoiceNumber, QStringLiteral("More"));
        QTRY_VERIFY(device.calls.contains(QStringLiteral("connect:AA:02")));
        // The disconnect ends the job, so waiting for it makes sure that the first run is over
        // before the calls are cleared.
        QTRY_VERIFY(device.calls.contains(QStringLiteral("disconnect")));
        QTRY_VERIFY(!s->isProcessing(*c.id));
        // Next time it prints at once.
        device.calls.clear();
        Dialogs::setNextAnswer(3);
        click(s, c.invoiceNumber, QStringLiteral("More"));
        QTRY_VERIFY(device.calls.contains(QStringLiteral("disconnect")));
        QVERIFY(device.calls.contains(QStringLiteral("connect:AA:02")));
        QCOMPARE(Dialogs::pendingAnswers(), 0);
        // The sheet is the last dialog that was opened, so no printer picker came after it.
        QCOMPARE(Dialogs::lastTitle(), QStringLiteral("More Actions"));
    }

    // A picked printer that does not take the receipt is said, not only logged.
    void failedBluetoothPrintIsSaid()
    {
        seed(1);
        RecordingPrinter device;
        device.devices = {{QStringLiteral("Counter"), QStringLiteral("AA:01")}};
        // The printer can be found and picked, but it fails when the receipt is written, so the
        // error comes after the choice.
        device.failWrite = true;
        InvoiceScreen *s = open(QSize(800, 600));
        const Invoice c = s->model()->at(0);
        Dialogs::setNextAnswer(3);
        Dialogs::setNextAnswer(0);
        click(s, c.invoiceNumber, QStringLiteral("More"));
        // The message names the printer as the user picked it, by its name and not its address.
        QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Error: The receipt could not be printed on Counter"));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
        QTRY_VERIFY(!s->isProcessing(*c.id));
    }

    void screenshots_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("grid-1280") << QSize(1280, 800);
        QTest::newRow("list-800") << QSize(800, 600);
    }

    // Draws the list with a selected card and a veiled card in both layouts. The check is that
    // painting yields an image; its look is not compared.
    void screenshots()
    {
        QFETCH(QSize, size);
        seed(30);
        InvoiceScreen *s = open(size);
        QTRY_VERIFY(s->model()->rowCount() >= 20);
        // Painting every form of the card (selection, veil) runs without a fault.
        longPress(s, QStringLiteral("INV-001"));
        QTRY_VERIFY(s->selectionBar()->isVisible());
        // The bill is put into the delegate's set directly, which raises the veil without starting
        // an action that would have to be waited for.
        s->delegate()->processing.insert(*record(s, QStringLiteral("INV-002")).id);
        const QImage shot = window->grab().toImage();
        QVERIFY(!shot.isNull());
        if (!qEnvironmentVariableIsEmpty("LIST_SHOTS"))
            shot.save(QStringLiteral("/tmp/list_%1.png").arg(QLatin1String(QTest::currentDataTag())));
        // No action runs for this bill, so nothing else would take it out of the set again.
        s->delegate()->processing.clear();
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included after
// it, as the last line here does.
TAMRIVO_TEST_MAIN(TestInvoiceList)
} // namespace tst_invoice_list
#include "tst_invoice_list.moc"
