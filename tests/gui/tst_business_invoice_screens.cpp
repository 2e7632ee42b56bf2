/*
 * Runs the business invoice list, the preview and the form against a database, from the click to
 * what is stored, shown, opened or shared. Invoices come from stored() and enter either through
 * the provider, as seed() does, or straight into the database to play the part of a sync; a screen
 * is then pushed on the window's navigator and worked by clicks. Results are read back from the
 * list's model, the database, the snack bar and the recorded shares and opened files. The fixture
 * members are rebuilt by init() before each case and released by cleanup(), and changes that
 * arrive through the event loop are waited for with the QTRY macros.
 */
#include "waits.h"
#include "screen_markers.h"

#include "opened_files.h"
#include "pdf_text.h"
#include "recording_sync.h"
#include "test_env.h"
#include "wheel_events.h"
#include "platform/clock.h"
#include "platform/share.h"
#include "providers/app_providers.h"
#include "providers/business_invoice_provider.h"
#include "providers/profile_provider.h"
#include "screens/business/business_invoice_list_screen.h"
#include "widgets/card_list_view.h"
#include <QMenu>
#include "screens/business/business_invoice_preview_screen.h"
#include "screens/business/business_template_form_screen.h"
#include "screens/business/invoice_template_widget.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "widgets/chips.h"
#include "widgets/dialogs.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/root_window.h"
#include "widgets/search_field.h"
#include "widgets/snack_bar.h"
#include "widgets/text_field.h"
#include "test_main.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace tst_business_invoice_screens {

using Line = invoice_template::InvoiceItem;

namespace {

// Builds an invoice with a single line of quantity 1, so one amount serves as rate, line total,
// taxable amount, grand total and open balance, and the figures agree. It has no id until the
// database gives one. A mode of nullopt leaves the payment mode unset, which the list shows as
// N/A.
InvoiceTemplate stored(const QString &number, const QString &date, const QString &grand,
                       std::optional<QString> mode, const QString &type = QStringLiteral("TAX INVOICE"))
{
    InvoiceTemplate t;
    t.businessName = QStringLiteral("Sharma Stores");
    t.mobileNo = QStringLiteral("+91 9876543210");
    t.invoiceType = type;
    t.invoiceNo = number;
    t.date = date;
    t.time = QStringLiteral("10:00");
    t.customerName = QStringLiteral("Customer ") + number;
    t.customerMobile = QStringLiteral("+91 9000000001");
    t.grandTotal = grand;
    t.totalAmount = t.taxableAmount = grand;
    t.paymentMode = std::move(mode);
    t.balanceAmount = grand;
    t.upiId = QStringLiteral("sharma@okbank");
    Line l;
    l.sno = QStringLiteral("1");
    l.description = QStringLiteral("Fan");
    l.quantity = QStringLiteral("1");
    l.rate = grand;
    l.total = grand;
    t.items = {l};
    return t;
}

// "a|b" -> {"a", "b"}.
QStringList names(const char *joined)
{
    // Splitting an empty text gives a list with one empty entry, so names("") does not stand for
    // an empty list.
    return QString::fromUtf8(joined).split(QLatin1Char('|'));
}

} // namespace

// The business invoice list, the preview with its outputs, and the form's preview and PDF.
class TestBusinessInvoiceScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    // Stands in for the sync while a case runs; made before the providers and released after them.
    std::unique_ptr<RecordingSync> sync;
    std::unique_ptr<ProfileProvider> profiles;
    // Holds the profile provider by plain pointer, so it has to be released before that provider.
    std::unique_ptr<AppProviders> tree;
    std::unique_ptr<RootWindow> window;
    // Points at the recorder installed by init(); not to be used once cleanup() has taken the
    // instance away.
    RecordingShare *share = nullptr;

    // Looked up in the tree on each call, so it works only between init() and cleanup().
    BusinessInvoiceProvider *business() { return tree->get<BusinessInvoiceProvider>(); }

    // One round of events gets the list going but does not promise that its invoices have been
    // read; callers wait with QTRY before they rely on rows.
    BusinessInvoiceListScreen *openList()
    {
        auto *list = new BusinessInvoiceListScreen;
        window->navigator()->push(list);
        QCoreApplication::processEvents();
        return list;
    }

    // Asks the database and not the list, so it also finds invoices the open list has not read
    // yet. With a repeated number it returns the first match, and -1 when there is none.
    static qint64 idOf(const QString &number)
    {
        for (const InvoiceTemplate &t : DatabaseHelper::instance().getAllBusinessInvoices())
            if (t.invoiceNo == number)
                return t.id.value_or(-1);
        return -1;
    }

    // Covers only the records the model holds at the moment, which for a long list is the pages
    // read so far.
    QStringList shownNumbers(BusinessInvoiceListScreen *list)
    {
        QStringList out;
        for (const BusinessInvoiceListScreen::Card &c : list->model()->records())
            out << c.invoice.invoiceNo;
        return out;
    }

    // Clicks a card's menu button and chooses an entry of the menu it opens.
    void chooseFromMenu(BusinessInvoiceListScreen *list, int row, const QString &entry)
    {
        const QRect more = list->listView()->zoneRect(row, QStringLiteral("more"));
        // A failed check returns from this helper alone: the case is marked as failed, but its
        // next lines still run.
        QVERIFY(!more.isEmpty());
        // A scroll area takes its mouse events on the viewport, so the click goes there and not to
        // the view itself.
        QTest::mouseClick(list->listView()->listView()->viewport(), Qt::LeftButton, {}, more.center());
        QTRY_VERIFY(list->cardMenu());
        for (QAction *a : list->cardMenu()->actions()) {
            if (a->text() == entry) {
                // The entry is triggered in code and not clicked, so the menu does not close by
                // itself and is closed on the next line.
                a->trigger();
                list->cardMenu()->close();
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no menu entry ") + entry));
    }

    // A plain click opens the preview; the centre of the card is used to stay off the menu button.
    void tapCard(BusinessInvoiceListScreen *list, int row)
    {
        QTest::mouseClick(list->listView()->listView()->viewport(), Qt::LeftButton, {},
                          list->listView()->cardRect(row).center());
    }

    // The values are picked so that a wrong order shows. Newest first gives INV999, INV5, INV1000,
    // while the same dates compared as text would give INV1000, INV5, INV999. Each invoice has its
    // own type, and INV5 has no payment mode.
    void seed()
    {
        business()->addInvoice(stored(QStringLiteral("INV999"), QStringLiteral("01/12/2025"), QStringLiteral("100.00"),
                                      QStringLiteral("Online Transfer")));
        business()->addInvoice(stored(QStringLiteral("INV1000"), QStringLiteral("31/01/2025"), QStringLiteral("2500.00"),
                                      QStringLiteral("Cash"), QStringLiteral("CASH MEMO")));
        business()->addInvoice(stored(QStringLiteral("INV5"), QStringLiteral("15/06/2025"), QStringLiteral("75.50"),
                                      std::nullopt, QStringLiteral("BILL OF SUPPLY")));
    }

private slots:
    void init()
    {
        env = std::make_unique<TestEnv>();
        // A fixed clock keeps anything that depends on the current day the same on each run.
        Clock::setFixed(QDateTime(QDate(2025, 6, 20), QTime(11, 0)));
        DatabaseHelper::reset();
        sync = std::make_unique<RecordingSync>();
        profiles = std::make_unique<ProfileProvider>();
        tree = std::make_unique<AppProviders>();
        // Only a pointer is handed over; the fixture keeps ownership, and cleanup() frees the tree
        // first for that reason.
        tree->provide(profiles.get());
        window = std::make_unique<RootWindow>(new QLabel(QStringLiteral("home")));
        window->resize(1000, 900);
        window->show();
        // An answer left queued by an earlier case would otherwise reply to the first dialog of
        // this one.
        Dialogs::clearAnswers();
        share = &RecordingShare::install();
    }

    void cleanup()
    {
        // Done here as well as in outputs(), since a failed check leaves that case early while the
        // folder functions still refer to its local variables.
        PrintingHelper::setFolders({});
        // From here the order is that of use: the screens in the window go before the providers
        // they read, the tree before the profile provider it points to, and the environment last.
        window.reset();
        tree.reset();
        profiles.reset();
        sync.reset();
        Share::setInstance(nullptr);
        env.reset();
    }

    void emptyTexts()
    {
        BusinessInvoiceListScreen *list = openList();
        QTRY_COMPARE(list->emptyLabel()->text(), QStringLiteral("No saved invoices found."));
        // Invoices are added while the list is open; the search below matches none of them, so the
        // second text has to differ from the one for an empty store.
        seed();
        list->searchField()->setText(QStringLiteral("nobody"));
        QTRY_COMPARE(list->emptyLabel()->text(), QStringLiteral("No matching invoices found."));
        QCOMPARE(list->model()->rowCount(), 0);
    }

    void cardsSortedAndFiltered()
    {
        seed();
        BusinessInvoiceListScreen *list = openList();
        // Dates as dates: newest first.
        QTRY_COMPARE(shownNumbers(list), names("INV999|INV5|INV1000"));
        // The model finds rows by the id written as text and gives -1 for an id it does not hold.
        const int noMode = list->model()->rowOf(QString::number(idOf(QStringLiteral("INV5"))));
        QVERIFY(noMode >= 0);
        QCOMPARE(BusinessInvoiceListScreen::chipTexts(list->model()->at(noMode)), names("N/A|1 Items|BILL OF SUPPLY"));
        business()->updateSortBy(QStringLiteral("Invoice No (Asc)"));
        // Numbers are compared as text: INV1000 comes before INV5 because 1 sorts before 5.
        // Compared as numbers, INV1000 would be last.
        QTRY_COMPARE(shownNumbers(list), names("INV1000|INV5|INV999"));
        // The reset button shows once something differs from the default, here the sort order
        // alone.
        QVERIFY(list->resetButton()->isVisible());
        // The filter values are the form's own modes: "Online Transfer" finds its invoice.
        QVERIFY(BusinessInvoiceListScreen::paymentModeFilters().contains(QStringLiteral("Online Transfer")));
        business()->updateFilters(std::nullopt, QStringLiteral("Online Transfer"));
        QTRY_COMPARE(shownNumbers(list), names("INV999"));
        // All three invoices carry this seller name, so the search alone would match each of them;
        // INV999 alone stays because the payment mode filter still applies.
        list->searchField()->setText(QStringLiteral("SHARMA")); // the seller's name counts too
        QTRY_COMPARE(shownNumbers(list), names("INV999"));
        // One click undoes the sort, the filter and the search together, so the first order comes
        // back and the button hides again.
        list->resetButton()->click();
        QTRY_COMPARE(shownNumbers(list), names("INV999|INV5|INV1000"));
        QCOMPARE(list->searchField()->text(), QString());
        QVERIFY(!list->resetButton()->isVisible());
    }

    // Two invoices of one number (numbered on two devices while apart) are both marked, also
    // when the second arrives while the list is open; once one is gone the other is plain.
    void repeatedNumbersAreMarkedOnEveryCard()
    {
        seed();
        BusinessInvoiceListScreen *list = openList();
        QTRY_COMPARE(shownNumbers(list), names("INV999|INV5|INV1000"));
        // Reads the model anew on each call, which the waiting comparisons below need, as they
        // repeat the call until the list has caught up.
        const auto cardNumbers = [this, list] {
            QStringList out;
            for (const BusinessInvoiceListScreen::Card &c : list->model()->records())
                out << list->cardNumber(c.invoice);
            return out;
        };
        QCOMPARE(cardNumbers(), names("#INV999|#INV5|#INV1000"));

        // Dated a day after the stored INV5, so the newcomer takes its place between INV999 and
        // the older INV5, and the two marked cards stand side by side.
        InvoiceTemplate pulled = stored(QStringLiteral("INV5"), QStringLiteral("16/06/2025"), QStringLiteral("40.00"),
                                        QStringLiteral("Cash"));
        // The remote id and the synced state make the row look like one that came from another
        // device and not like a local entry.
        pulled.remoteId = QStringLiteral("from-counter-two");
        pulled.syncState = QStringLiteral("synced");
        const qint64 id = DatabaseHelper::instance().insertBusinessInvoice(pulled); // as a sync writes it
        // The insert above went past the provider, so this signal is what tells the open list to
        // read again.
        emit SyncService::instance().syncStream(QStringLiteral("completed_business_invoices"));
        QTRY_COMPARE_WITH_TIMEOUT(cardNumbers(), names("#INV999|#INV5 (duplicate)|#INV5 (duplicate)|#INV1000"), 30000);

        // This delete goes through the provider, so no sync signal is sent by hand; the mark has
        // to leave the remaining INV5 as well.
        business()->deleteInvoice(id);
        QTRY_COMPARE_WITH_TIMEOUT(cardNumbers(), names("#INV999|#INV5|#INV1000"), 30000);
    }

    // A shop with more invoices than a page: a search finds one only a later page holds, an
    // edit shows on the open list, and "Select All" takes the invoices not yet read too.
    void longListFindsShowsEditsAndSelectsAll()
    {
        // Numbers run from 001 to 045. The day is k % 28 + 1, which stays between 1 and 28 and so
        // is always valid: k = 27 gives 28, k = 28 gives 1 and k = 45 gives 18.
        for (int k = 1; k <= 45; ++k) {
            InvoiceTemplate t = stored(QStringLiteral("%1").arg(k, 3, 10, QLatin1Char('0')),
                                       QStringLiteral("%1/05/2025").arg(k % 28 + 1, 2, 10, QLatin1Char('0')),
                                       QStringLiteral("100.00"), QStringLiteral("Cash"));
            t.time = QStringLiteral("%1:00").arg(k % 24, 2, 10, QLatin1Char('0'));
            // Invoice 003 falls on day 4 and only five others have an earlier day, so newest first
            // it comes near the end, beyond the first page.
            t.customerName = k == 3 ? QStringLiteral("Zoya Textiles") : QStringLiteral("Walk-in %1").arg(k);
            DatabaseHelper::instance().insertBusinessInvoice(t);
        }
        BusinessInvoiceListScreen *list = openList();
        // A row count equal to the page size shows that one page was read and not all 45 invoices.
        QTRY_COMPARE(list->model()->rowCount(), list->model()->pageSize());
        QCOMPARE(list->model()->rowOf(QString::number(idOf(QStringLiteral("003")))), -1); // not read yet
        list->searchField()->setText(QStringLiteral("zoya"));
        QTRY_COMPARE(shownNumbers(list), names("003"));
        list->searchField()->clear();
        QTRY_COMPARE(list->model()->rowCount(), list->model()->pageSize());

        // Starts from the stored invoice, so the update changes the name and nothing else. The
        // date and time stay, and with them the row, which is why row 1 can be checked again
        // afterwards.
        InvoiceTemplate edited = *DatabaseHelper::instance().getBusinessInvoice(list->model()->at(1).invoice.id.value());
        edited.customerName = QStringLiteral("Renamed Buyer");
        business()->updateInvoice(edited);
        QTRY_COMPARE(list->model()->at(1).invoice.customerName, QStringLiteral("Renamed Buyer"));
        // The id proves that the same invoice is still in this row and that the name did not come
        // from another one.
        QCOMPARE(list->model()->at(1).invoice.id, edited.id);

        // One invoice is selected by hand first, so the button has to add the rest and not clear
        // the selection.
        list->addToSelection(list->model()->at(0).invoice.id.value());
        list->selectAllButton()->click();
        // The count is that of all stored invoices, more than the rows read so far.
        QCOMPARE(list->selectedIds().size(), 45);
        const QString dir = qEnvironmentVariable("TAMRIVO_SCREENSHOTS");
        // Pictures are taken only when the variable names a folder; an ordinary run skips this.
        if (!dir.isEmpty())
            window->grab().save(dir + QStringLiteral("/business_list_all_selected.png"));
        list->selectAllButton()->click();
        QVERIFY(list->selectedIds().isEmpty());
    }

    void filterSheetSetsFilters()
    {
        seed();
        BusinessInvoiceListScreen *list = openList();
        list->filterChip()->click();
        QTRY_VERIFY(Overlay::topOf(window.get()));
        auto *types = Overlay::topOf(window.get())->findChild<ChipGroup *>(QStringLiteral("invoiceTypeChips"));
        QVERIFY(types);
        types->setSelected(QStringLiteral("CASH MEMO"));
        // The signal is sent by hand along with the new selection, as a click on the chip would
        // do, so that the sheet's handler runs.
        emit types->selectionChanged(QStringLiteral("CASH MEMO"));
        // The list is filtered while the sheet is still open; closing it below must leave the
        // filter in place.
        QTRY_COMPARE(shownNumbers(list), names("INV1000"));
        Overlay::topOf(window.get())->finish();
        QTRY_VERIFY(!Overlay::topOf(window.get()));
        QCOMPARE(business()->invoiceTypeFilter(), QStringLiteral("CASH MEMO"));
    }

    // "Select All" takes what is shown; deleting one or many asks first.
    void selectionAndDeletion()
    {
        seed();
        BusinessInvoiceListScreen *list = openList();
        QTRY_COMPARE(list->model()->rowCount(), 3);
        // Narrows the list to INV999 so that row 0 is known before it is selected.
        list->searchField()->setText(QStringLiteral("INV9"));
        QTRY_COMPARE(list->model()->rowCount(), 1);
        // A right press is a long press: it selects.
        QTest::mouseClick(list->listView()->listView()->viewport(), Qt::RightButton, {},
                          list->listView()->cardRect(0).center());
        QCOMPARE(list->selectionCount(), 1);
        list->searchField()->clear();
        QTRY_COMPARE(list->model()->rowCount(), 3);
        // One card is already selected and the search is gone, so the click has to bring the
        // selection from 1 to 3.
        list->selectAllButton()->click();
        QCOMPARE(list->selectedIds().size(), 3);
        list->selectAllButton()->click(); // everything shown is selected: clears
        QVERIFY(list->selectedIds().isEmpty());

        list->addToSelection(idOf(QStringLiteral("INV5")));
        list->addToSelection(idOf(QStringLiteral("INV1000")));
        // Answers are queued before the click that asks, because the dialog takes the next one
        // waiting.
        Dialogs::setNextAnswer(false);
        list->deleteSelectedButton()->click();
        // An empty queue proves that the question was really asked. Answered with no, it leaves
        // both invoices selected.
        QTRY_COMPARE(Dialogs::pendingAnswers(), 0);
        QCOMPARE(list->selectedIds().size(), 2);
        Dialogs::setNextAnswer(true);
        list->deleteSelectedButton()->click();
        QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("2 invoices deleted successfully!"));
        QVERIFY(list->selectedIds().isEmpty());
        QCOMPARE(DatabaseHelper::instance().getAllBusinessInvoices().size(), 1);

        // A single delete the database refuses keeps the invoice and says so.
        DatabaseHelper::instance().execute(QStringLiteral("PRAGMA query_only = ON"));
        Dialogs::setNextAnswer(true);
        chooseFromMenu(list, 0, QStringLiteral("Delete"));
        QTRY_VERIFY(SnackBar::lastMessage().startsWith(QStringLiteral("Error deleting invoice: ")));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
        // Writing has to be allowed again before the last delete, which is meant to succeed.
        DatabaseHelper::instance().execute(QStringLiteral("PRAGMA query_only = OFF"));
        QCOMPARE(DatabaseHelper::instance().getAllBusinessInvoices().size(), 1);

        Dialogs::setNextAnswer(true);
        chooseFromMenu(list, 0, QStringLiteral("Delete"));
        QTRY_VERIFY(DatabaseHelper::instance().getAllBusinessInvoices().isEmpty());
        QCOMPARE(Dialogs::lastTitle(), QStringLiteral("Confirm Delete"));
    }

    void tapOpensPreviewAndEditReturns()
    {
        seed();
        BusinessInvoiceListScreen *list = openList();
        QTRY_COMPARE(list->model()->rowCount(), 3);
        // Row 0 is INV999, the newest of the seeded invoices.
        tapCard(list, 0);
        auto *preview = qobject_cast<BusinessInvoicePreviewScreen *>(window->navigator()->top());
        QVERIFY(preview);
        QCOMPARE(preview->appBar()->title(), QStringLiteral("Invoice INV999"));
        preview->editButton()->click();
        QTRY_VERIFY(qobject_cast<BusinessTemplateFormScreen *>(window->navigator()->top()));
        auto *form = qobject_cast<BusinessTemplateFormScreen *>(window->navigator()->top());
        // The fields are filled only after the form has loaded; text typed earlier could be
        // overwritten by the loaded invoice.
        QTRY_VERIFY(form->isLoaded());
        QCOMPARE(form->text(QStringLiteral("invoiceNo")), QStringLiteral("INV999"));
        form->field(QStringLiteral("customerName"))->setText(QStringLiteral("Renamed"));
        form->field(QStringLiteral("businessName"))->setText(QStringLiteral("Sharma Stores"));
        form->button(QStringLiteral("Save Invoice"))->click();
        // The saved edit closes the form and the preview.
        QTRY_COMPARE(window->navigator()->top(), list);
        QTRY_VERIFY(shownNumbers(list).contains(QStringLiteral("INV999")));
        bool renamed = false;
        // Looks in the database, not on the list, and asks for number and name in one invoice, so
        // a rename that landed on another invoice does not count.
        for (const InvoiceTemplate &t : DatabaseHelper::instance().getAllBusinessInvoices())
            renamed = renamed || (t.invoiceNo == QLatin1String("INV999") && t.customerName == QLatin1String("Renamed"));
        QVERIFY(renamed);
    }

    // The tax invoice is deleted on another device while its preview is open: the sync that
    // brings it closes the preview with a notice, so it takes no new work.
    void previewOfTaxInvoiceDeletedElsewhereCloses()
    {
        InvoiceTemplate t = stored(QStringLiteral("7"), QStringLiteral("01/01/2025"), QStringLiteral("10.00"),
                                   QStringLiteral("Cash"));
        // The id is put on the copy given to the preview, so the screen and the stored row mean
        // the same invoice.
        t.id = DatabaseHelper::instance().insertBusinessInvoice(t);
        // A plain widget takes the place of the list, so the case can tell that the preview closed
        // down to the page beneath it and no further.
        auto *base = new QWidget;
        base->setObjectName(QStringLiteral("taxInvoiceList"));
        window->navigator()->push(base);
        auto *preview = new BusinessInvoicePreviewScreen(t);
        window->navigator()->push(preview);
        // The first signal comes while the invoice is still stored. It guards against a preview
        // that closes on any sync, before the second signal tests the real deletion.
        emit SyncService::instance().syncStream(QStringLiteral("completed_business_invoices"));
        QCoreApplication::processEvents(); // a sync that kept it leaves the preview open
        QCOMPARE(window->navigator()->top(), preview);
        DatabaseHelper::instance().deleteBusinessInvoice(*t.id); // as the pull removes it
        emit SyncService::instance().syncStream(QStringLiteral("completed_business_invoices"));
        QTRY_COMPARE_WITH_TIMEOUT(window->navigator()->top(), base, 30000);
        QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Tax invoice 7 was deleted on another counter"));
    }

    void zoomStaysWithinBounds()
    {
        auto *preview = new BusinessInvoicePreviewScreen(stored(QStringLiteral("1"), QStringLiteral("01/01/2025"),
                                                                QStringLiteral("10.00"), QStringLiteral("Cash")));
        window->navigator()->push(preview);
        // Thirty steps are more than enough to run into the upper limit, where the zoom has to
        // stop at exactly 5.0.
        for (int i = 0; i < 30; ++i)
            preview->_zoomIn();
        QCOMPARE(preview->zoom(), 5.0);
        // The screen and the page widget each report a zoom, and the two must agree.
        QCOMPARE(preview->invoiceView()->zoom(), 5.0);
        preview->_resetZoom();
        QCOMPARE(preview->zoom(), 1.0);
        // The reset value is also the lower limit, so a step out from 1.0 changes nothing.
        preview->_zoomOut();
        QCOMPARE(preview->zoom(), 1.0);
    }

    // Ctrl + wheel over the page zooms as on the bill preview: away from the user in, towards
    // the user out, a step a notch, half notches gathered; without Ctrl the page only scrolls.
    void ctrlWheelZoomsThePage_data()
    {
        QTest::addColumn<QList<int>>("turns");
        QTest::addColumn<bool>("ctrl");
        QTest::addColumn<double>("zoom");
        // Qt counts wheel turns in eighths of a degree, and 120 is one notch of a common mouse
        // wheel.
        QTest::newRow("one notch in") << QList<int>{120} << true << 1.2;
        QTest::newRow("two in, one out") << QList<int>{120, 120, -120} << true << 1.2;
        // 60 + 60 makes one full notch, so one step is taken; the next row shows that a single 60
        // does nothing yet.
        QTest::newRow("two half notches") << QList<int>{60, 60} << true << 1.2;
        QTest::newRow("one half notch") << QList<int>{60} << true << 1.0;
        QTest::newRow("without Ctrl") << QList<int>{120, 120} << false << 1.0;
    }

    void ctrlWheelZoomsThePage()
    {
        QFETCH(QList<int>, turns);
        QFETCH(bool, ctrl);
        QFETCH(double, zoom);
        auto *preview = new BusinessInvoicePreviewScreen(stored(QStringLiteral("1"), QStringLiteral("01/01/2025"),
                                                                QStringLiteral("10.00"), QStringLiteral("Cash")));
        window->navigator()->push(preview);
        QTRY_VERIFY(preview->invoiceView()->isVisible());
        // Each turn is sent as an event of its own, so half notches have to be remembered from one
        // event to the next.
        for (int delta : turns)
            wheelOver(preview->invoiceView(), delta, ctrl ? Qt::ControlModifier : Qt::NoModifier);
        // Zoom steps are floating point sums, so the comparison leaves room for rounding.
        QVERIFY(qAbs(preview->zoom() - zoom) < 1e-9);
        QVERIFY(qAbs(preview->invoiceView()->zoom() - zoom) < 1e-9);
    }

    // In a narrow window the extended "Create New" button and the sort and filter chips show
    // their whole texts.
    void listButtonsShowWholeTexts()
    {
        window->resize(780, 600);
        auto *list = new BusinessInvoiceListScreen;
        window->navigator()->push(list);
        QTRY_VERIFY(list->floatingButton() && list->floatingButton()->isVisible());
        // Delivers the waiting layout requests now, so the widths measured below are the final
        // ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QPushButton *fab = list->floatingButton();
        QCOMPARE(fab->text(), QStringLiteral("Create New"));
        // Text width plus icon width is the least the button needs; anything narrower would cut
        // the label.
        QVERIFY(fab->width() >= fab->fontMetrics().horizontalAdvance(fab->text()) + fab->iconSize().width());
        QVERIFY(list->rect().contains(fab->geometry()));
        for (const char *name : {"sortChip", "filterChip"}) {
            auto *chip = list->findChild<QPushButton *>(QLatin1String(name));
            QVERIFY(chip);
            // A longer text than the chip started with, as after choosing this filter; the chip
            // has to grow when the layout runs again.
            chip->setText(QStringLiteral("Online Transfer"));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QVERIFY2(chip->width() >= chip->sizeHint().width(), name);
        }
        const QString dir = qEnvironmentVariable("TAMRIVO_SCREENSHOTS");
        if (!dir.isEmpty())
            window->grab().save(dir + QStringLiteral("/business_list_780x600.png"));
    }

    // Zoomed in, the page grows past the window and every column can be brought into view, by
    // the scroll bar or by dragging the page.
    void zoomedPageCanBePanned()
    {
        window->resize(800, 600);
        auto *preview = new BusinessInvoicePreviewScreen(stored(QStringLiteral("1"), QStringLiteral("01/01/2025"),
                                                                QStringLiteral("10.00"), QStringLiteral("Cash")));
        window->navigator()->push(preview);
        QTRY_VERIFY(preview->invoiceView()->isVisible());
        QScrollArea *scroll = preview->previewScroll();
        QScrollBar *across = scroll->horizontalScrollBar();
        // At zoom 1.0 the page fits the width, so there is nothing to scroll.
        QCOMPARE(across->maximum(), 0);
        preview->_zoomIn();
        preview->_zoomIn();
        QTRY_VERIFY(across->maximum() > 0);
        QVERIFY(preview->invoiceView()->width() > scroll->viewport()->width());
        // Zooming keeps the middle of the page in the middle of the view.
        QVERIFY(across->value() > 0 && across->value() < across->maximum());
        across->setValue(across->maximum());
        // Maps the last pixel column of the page into the viewport; a result below the viewport's
        // width means that it is not cut off on the right.
        const QPoint rightEdge = preview->invoiceView()->mapTo(scroll->viewport(), QPoint(preview->invoiceView()->width() - 1, 0));
        QVERIFY2(rightEdge.x() < scroll->viewport()->width(), "the right-hand columns are in view");
        // Dragging the page to the right pans back towards its left edge.
        QWidget *port = scroll->viewport();
        // Taken at the far right, so there is a range to pan back through.
        const int atRight = across->value();
        QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        QTest::mouseMove(port, QPoint(300, 100));
        QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, QPoint(300, 100));
        // The mouse moves from x 100 to x 300, so the page follows by 200 pixels and the scroll
        // value falls by 200. The range must be at least that wide for this to hold.
        QCOMPARE(across->value(), atRight - 200);
        const QString dir = qEnvironmentVariable("TAMRIVO_SCREENSHOTS");
        if (!dir.isEmpty())
            window->grab().save(dir + QStringLiteral("/business_preview_zoomed_800x600.png"));
        preview->_resetZoom();
        QTRY_COMPARE(across->maximum(), 0);
    }

    void outputs()
    {
        OpenedFiles opened;
        QTemporaryDir downloads;
        // The three functions name the downloads, documents and temporary folders and are asked
        // when a file is written. They hold references to local variables, so they must be
        // replaced before this case ends.
        PrintingHelper::setFolders({[&] { return downloads.path(); }, [] { return QString(); },
                                    [] { return QDir::tempPath(); }});
        // A slash in the number would act as a path separator, so file names carry B12_2024 while
        // the printed page still shows B12/2024.
        InvoiceTemplate t = stored(QStringLiteral("B12/2024"), QStringLiteral("01/01/2025"), QStringLiteral("10.00"),
                                   QStringLiteral("Cash"));
        auto *preview = new BusinessInvoicePreviewScreen(t);
        window->navigator()->push(preview);

        preview->action(QStringLiteral("Print"))->click();
        QTRY_COMPARE(opened.paths.size(), 1);
        QVERIFY(opened.lastName().startsWith(QStringLiteral("invoice_B12_2024_")));
        QVERIFY(PdfText(opened.lastBytes()).all().contains(QStringLiteral("Invoice No: B12/2024")));

        preview->action(QStringLiteral("Download"))->click();
        const QString savedTo = QStringLiteral("Invoice saved to %1: invoice_B12_2024_").arg(QDir::toNativeSeparators(downloads.path()));
        QTRY_VERIFY2(SnackBar::lastMessage().startsWith(savedTo), qPrintable(SnackBar::lastMessage()));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Success);
        QCOMPARE(QDir(downloads.path()).entryList(QDir::Files).size(), 1);
        // "Open" opens the file written.
        QTRY_COMPARE(SnackBar::visibleAction(window.get()), QStringLiteral("Open"));
        // Two window sizes, for pictures only; with no picture path the loop leaves the window as
        // it is.
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            const QByteArray name = "business_download_open_" + QByteArray::number(size.width()) + ".png";
            if (const QString shot = ScreenMarkers::shotPath(name.constData()); !shot.isEmpty()) {
                window->resize(size);
                QCoreApplication::processEvents();
                window->grab().save(shot);
            }
        }
        QVERIFY(SnackBar::triggerAction(window.get()));
        // The first opened file came from Print, so the second has to be the download.
        QCOMPARE(opened.paths.size(), 2);
        QCOMPARE(QFileInfo(opened.paths.last()).absolutePath(), downloads.path());

        // No folder takes the file: the failure is said with "Retry" and nothing reads as saved.
        QTemporaryDir documents;
        // An ordinary file stands where a parent folder is needed, so none of the three folders
        // below it can be created.
        const QString blocker = documents.filePath(QStringLiteral("blocker"));
        QFile b(blocker);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.close();
        PrintingHelper::setFolders({[&] { return blocker + QStringLiteral("/dl"); }, [&] { return blocker + QStringLiteral("/docs"); },
                                    [&] { return blocker + QStringLiteral("/tmp"); }});
        preview->action(QStringLiteral("Download"))->click();
        QTRY_VERIFY(SnackBar::visibleMessage(window.get()).startsWith(QStringLiteral("Download error: Cannot create folder")));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
        // Nothing waits behind the error, so no message of success can follow it.
        QCOMPARE(SnackBar::queuedCount(window.get()), 0);
        QCOMPARE(SnackBar::visibleAction(window.get()), QStringLiteral("Retry"));
        if (const QString shot = ScreenMarkers::shotPath("business_download_retry_800.png"); !shot.isEmpty())
            window->grab().save(shot);
        // Retried once Downloads is gone for good: documents keeps it, and the message says so.
        PrintingHelper::setFolders({[&] { return blocker + QStringLiteral("/dl"); }, [&] { return documents.path(); },
                                    [] { return QDir::tempPath(); }});
        // Retry has to ask for the folders again and not reuse the ones that failed: downloads is
        // still blocked, but documents now works.
        QVERIFY(SnackBar::triggerAction(window.get()));
        QTRY_VERIFY(SnackBar::lastMessage().startsWith(
            QStringLiteral("Invoice saved to %1: invoice_B12_2024_").arg(QDir::toNativeSeparators(documents.path()))));
        // Clears the message of the retried download, so that the texts checked next come from
        // sharing.
        SnackBar::dismiss(window.get());

        preview->action(QStringLiteral("Share"))->click();
        QTRY_COMPARE(share->calls.size(), 1);
        QCOMPARE(share->calls[0].mimeType, QStringLiteral("application/pdf"));
        QTRY_COMPARE(SnackBar::lastMessage(), share->answer);

        preview->action(QStringLiteral("WhatsApp"))->click();
        QTRY_COMPARE(share->calls.size(), 2);
        // This name ends right after the number, unlike the printed and downloaded files, where an
        // underscore and more text follow.
        QCOMPARE(QFileInfo(share->calls[1].paths.value(0)).fileName(), QStringLiteral("invoice_B12_2024.pdf"));

        // Makes the recorder fail the next share, whose reason must then appear in the message.
        share->failure = QStringLiteral("no share sheet");
        preview->action(QStringLiteral("Share"))->click();
        QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Share error: no share sheet"));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
        // The functions set above refer to local folders that end with this case, so they are
        // dropped first.
        PrintingHelper::setFolders({});
    }

    void whatsAppNeedsADigit_data()
    {
        QTest::addColumn<QString>("mobile");
        QTest::addColumn<bool>("goesOn");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("signs only") << "+ ( ) -" << false;
        // The country code alone is enough, since the check asks for digits and not for a complete
        // number.
        QTest::newRow("one digit") << "+91 " << true;
    }

    void whatsAppNeedsADigit()
    {
        QFETCH(QString, mobile);
        QFETCH(bool, goesOn);
        InvoiceTemplate t = stored(QStringLiteral("7"), QStringLiteral("01/01/2025"), QStringLiteral("10.00"),
                                   QStringLiteral("Cash"));
        t.customerMobile = mobile;
        auto *preview = new BusinessInvoicePreviewScreen(t);
        window->navigator()->push(preview);
        preview->action(QStringLiteral("WhatsApp"))->click();
        if (goesOn) {
            // The share itself is the sign that the number was accepted.
            QTRY_COMPARE(share->calls.size(), 1);
        } else {
            QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Customer mobile number is missing"));
            // Checked after the message has appeared, when a share that was going to happen would
            // have been recorded.
            QVERIFY(share->calls.isEmpty());
        }
    }

    // The form's preview and PDF write the saved form data first.
    void formPreviewAndPdf()
    {
        // Without an invoice to edit, the form starts a new one of the given type.
        auto *form = new BusinessTemplateFormScreen(std::nullopt, QStringLiteral("BILL OF SUPPLY"));
        window->navigator()->push(form);
        QTRY_VERIFY(form->isLoaded());
        form->field(QStringLiteral("businessName"))->setText(QStringLiteral("Korvath Enterprises"));
        form->button(QStringLiteral("Preview"))->click();
        QTRY_VERIFY(qobject_cast<BusinessInvoicePreviewScreen *>(window->navigator()->top()));
        auto *preview = qobject_cast<BusinessInvoicePreviewScreen *>(window->navigator()->top());
        QCOMPARE(preview->invoice().invoiceType, QStringLiteral("BILL OF SUPPLY"));
        const std::optional<QString> saved = AccountStorage::getLastUsedInvoiceTemplate();
        // The match is on the stored text itself, so it relies on JSON written without spaces
        // around the colon.
        QVERIFY(saved && saved->contains(QStringLiteral("\"invoiceType\":\"BILL OF SUPPLY\"")));
        // Back to the same form, so the PDF is made from the fields already filled in.
        window->navigator()->pop();
        QTRY_COMPARE(window->navigator()->top(), form);
        form->button(QStringLiteral("PDF"))->click();
        QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("PDF generated successfully!"));
        // Making the PDF hands it over for sharing once; the preview before it shared nothing.
        QCOMPARE(share->calls.size(), 1);
        // value(0) gives an empty path when no file was shared, so the open check below fails
        // cleanly and nothing reads past the end of the list.
        QFile file(share->calls[0].paths.value(0));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(PdfText(file.readAll()).all().contains(QStringLiteral("Korvath Enterprises")));
    }

};

TAMRIVO_TEST_MAIN(TestBusinessInvoiceScreens)
} // namespace tst_business_invoice_screens
#include "tst_business_invoice_screens.moc"
