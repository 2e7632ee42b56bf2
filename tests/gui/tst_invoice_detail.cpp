/*
 * Opens the invoice detail screen on a made-up bill and checks, through the screen, the database
 * and the recorded output, what previewing, zooming, printing, sharing, saving, editing and
 * deleting do. A test builds its bill with sampleBill, puts it in the database with store if it
 * has to be a stored one, and shows it with open, which waits for the drawn preview. Slots ending
 * in _data supply rows to the slot of the same name, and init and cleanup run around each row, so
 * a row starts from a fresh shop. An answer to a dialog must be queued before the action that
 * raises the dialog. Much of the work finishes in the event loop, so results are mostly awaited
 * with the QTRY macros.
 */
#include "waits.h"

#include "shop_fixture.h"
#include "home_fixture.h"
#include "opened_files.h"
#include "pdf_text.h"
#include "recording_printer.h"
#include "recording_sync.h"
#include "test_env.h"
#include "wait_for_task.h"
#include "platform/account_scope.h"
#include "platform/preferences.h"
#include "providers/app_providers.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "screens/billing/invoice_form_screen.h"
#include "screens/invoices/invoice_detail_screen.h"
#include "services/documents/print_format_catalog.h"
#include "services/printing/bluetooth_print_service.h"
#include "services/printing/escpos_service.h"
#include "services/printing/receipt_paper.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "widgets/bluetooth_printer_dialog.h"
#include "widgets/dialogs.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/root_window.h"
#include "widgets/snack_bar.h"
#include "widgets/text_field.h"
#include "test_main.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>
#include <QScopeGuard>
#include <QWheelEvent>

namespace tst_invoice_detail {

namespace {

using HomeFixture::kStockItem;
using HomeFixture::stockOf;

// Builds a bill without an id, which is what makes it count as unsaved until store or the screen
// writes it. The amounts agree with each other: 3 x 40 = 120 plus 1 x 30 = 30 gives 150, all of it
// still due. Tests that need another layout pass it to open, because the bill itself says a4.
Invoice sampleBill(const QString &number, const QString &client)
{
    Invoice inv;
    inv.invoiceNumber = number;
    inv.clientName = client;
    inv.clientPhone = QStringLiteral("9876543210");
    inv.date = QDateTime(QDate(2024, 3, 15), QTime(10, 0));
    inv.dueDate = inv.date;
    // The row tied to the catalogue item is the one that moves stock: saving the bill takes its 3
    // from the 10 in stock and leaves 7.
    InvoiceItem stocked;
    stocked.description = QStringLiteral("Notebook");
    stocked.quantity = 3;
    stocked.unitPrice = 40;
    stocked.total = 120;
    stocked.itemId = kStockItem;
    // This row has no item id, so it adds to the total but leaves stock alone. The stock checks
    // would show if it were counted too.
    InvoiceItem loose;
    loose.description = QStringLiteral("Binding");
    loose.quantity = 1;
    loose.unitPrice = 30;
    loose.total = 30;
    inv.items = {stocked, loose};
    inv.subtotal = inv.total = 150;
    inv.dueAmount = 150;
    inv.status = QStringLiteral("Pending");
    inv.billType = QStringLiteral("Other Business");
    inv.printFormat = QStringLiteral("a4");
    return inv;
}

// Collects the text of all preview pages for contains checks. Whitespace is collapsed at the end,
// so a name that the layout breaks over two lines is still found as one phrase. Without a document
// the result is an empty string, and a contains check then fails instead of crashing.
QString rendered(InvoiceDetailScreen *d)
{
    QPdfDocument *doc = d->previewDocument();
    QString out;
    for (int i = 0; doc && i < doc->pageCount(); ++i)
        out += doc->getAllText(i).text() + QLatin1Char(' ');
    return out.simplified();
}

} // namespace

// The detail screen over a database holding one catalogue item with stock 10, with the PDF
// application, the printers and the dialogs replaced by doubles.
class TestInvoiceDetail : public QObject, protected ShopFixture {
    Q_OBJECT

    std::unique_ptr<OpenedFiles> opened;

    InvoiceProvider *invoices() { return tree->get<InvoiceProvider>(); }
    Navigator *nav() { return window->navigator(); }

    // Writes the bill straight to the database and then makes the provider reload, so that the
    // list it holds includes the new row. This path takes no stock: after store the item still has
    // 10, which is why a later delete ends at 13. The caller's bill keeps its empty id, so use the
    // returned id or read the row back.
    qint64 store(const Invoice &inv)
    {
        const qint64 id = DatabaseHelper::instance().insertInvoice(inv);
        invoices()->refreshInvoices();
        return id;
    }

    // Puts the screen on top of the navigator, which makes the depth 2, and runs the event loop
    // until the preview is drawn. Without a format the bill's own layout is used. A bill whose
    // preview is meant to fail must not be opened here, because the wait would run to its limit
    // and fail the test.
    InvoiceDetailScreen *open(const Invoice &inv, std::optional<QString> format = std::nullopt, bool preview = false)
    {
        auto *d = new InvoiceDetailScreen(inv, format, preview);
        nav()->push(d);
        // A timeout marks the test as failed but does not end it, so the screen is returned and
        // the caller goes on.
        if (!QTest::qWaitFor([d] { return d->previewState() == QLatin1String("ready"); }, Waits::kLimitMs))
            QTest::qFail("the screen did not get ready", __FILE__, __LINE__);
        return d;
    }

    // Picks a row by its data key as a user would. If the key is missing, QVERIFY2 records the
    // failure and leaves this helper only; the calling test continues.
    static void choose(QComboBox *box, const QString &key)
    {
        const int index = box->findData(key);
        QVERIFY2(index >= 0, qPrintable(key));
        box->setCurrentIndex(index);
        // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so it is
        // sent by hand.
        emit box->activated(index);
    }

    // Reads the database and not the provider's list, so the checks see what was really written.
    QList<Invoice> stored() { return DatabaseHelper::instance().getAllInvoices(); }

private slots:
    // Runs before each data row. The store comes first because the stock item is written into it,
    // and the window comes after the account. Answers left queued would be taken by the first
    // dialog of the next test, so they are cleared here as well as in cleanup.
    void init()
    {
        openStore();
        HomeFixture::storeStockItem();
        openAccount();
        openWindow();
        Dialogs::clearAnswers();
        opened = std::make_unique<OpenedFiles>();
    }

    // Takes things down in the opposite order to init. The environment goes last, after the shop
    // that was opened inside it has been closed.
    void cleanup()
    {
        opened.reset();
        closeShop();
        Dialogs::clearAnswers();
        env.reset();
    }

    // The title keeps what follows the last dash: INV-2024-007 gives 007, a number without a dash
    // is shown whole, and a number that ends in a dash leaves nothing after the hash sign.
    void titleUsesTheShortNumber_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("title");
        QTest::newRow("dashed") << "INV-2024-007" << "Invoice #007";
        QTest::newRow("plain") << "042" << "Invoice #042";
        QTest::newRow("trailing dash") << "A-" << "Invoice #";
    }

    void titleUsesTheShortNumber()
    {
        QFETCH(QString, number);
        QFETCH(QString, title);
        InvoiceDetailScreen *d = open(sampleBill(number, QStringLiteral("Lata")));
        QCOMPARE(d->appBar()->title(), title);
    }

    // Walks through every row of the layout menu on one stored bill. For each row the picker, the
    // selected key, the drawn text, the database row and the screen's own copy of the bill have to
    // agree.
    void everyLayoutPreviewsTheBill()
    {
        const qint64 id = store(sampleBill(QStringLiteral("INV-007"), QStringLiteral("Kavya Rao")));
        InvoiceDetailScreen *d = open(*DatabaseHelper::instance().getInvoice(id));
        // The picker: 31 rows sorted by label, "A4 size" first.
        QCOMPARE(d->layoutPicker()->count(), 31);
        QCOMPARE(d->layoutPicker()->itemText(0), QStringLiteral("A4 size"));
        QCOMPARE(d->layoutPicker()->itemText(29), QStringLiteral("Thermal printer"));
        // The fixed-width receipt key is not offered in the menu. The width of a receipt is chosen
        // in the paper picker instead.
        QCOMPARE(d->layoutPicker()->findData(QStringLiteral("thermal80")), -1);
        for (const PrintFormat &row : PrintFormatCatalog::menuRows()) {
            choose(d->layoutPicker(), row.key);
            QTRY_COMPARE(d->previewState(), QStringLiteral("ready"));
            QCOMPARE(d->selectedFormat(), row.key);
            QCOMPARE(d->layoutPicker()->currentText(), row.menuLabel);
            // Only the thermal row has a paper width to choose. isVisibleTo asks whether the
            // picker is hidden inside the screen, so the answer does not depend on the window
            // being shown.
            QCOMPARE(d->paperPicker()->isVisibleTo(d), row.key == QLatin1String("thermal"));
            QVERIFY2(rendered(d).contains(QStringLiteral("Kavya Rao")), qPrintable(row.key));
            // A stored bill keeps the chosen layout at once.
            QCOMPARE(DatabaseHelper::instance().getInvoice(id)->printFormat.value_or(QString()), row.key);
            QCOMPARE(d->currentInvoice().printFormat.value_or(QString()), row.key);
        }
        // The preview's document name carries the database id, not the invoice number.
        QCOMPARE(d->previewDocumentName(), QStringLiteral("invoice_preview_%1").arg(id));
    }

    // An open bill follows what a sync brings: another device's edit shows, its delete closes
    // the screen with a notice.
    void syncedChangesShowOnTheOpenBill()
    {
        const qint64 id = store(sampleBill(QStringLiteral("INV-009"), QStringLiteral("Kavya Rao")));
        InvoiceDetailScreen *d = open(*DatabaseHelper::instance().getInvoice(id));
        // Becomes null if the screen is destroyed, so the later wait can tell a deleted screen
        // from one that was merely taken off the navigator.
        QPointer<InvoiceDetailScreen> alive(d);
        Invoice edited = *DatabaseHelper::instance().getInvoice(id);
        edited.clientName = QStringLiteral("Kavya Rao Traders");
        edited.invoiceNumber = QStringLiteral("INV-010");
        DatabaseHelper::instance().updateInvoice(edited); // as the pull writes it
        // The signal alone plays the part of a finished pull. The row must already be written at
        // this point, because the screen reads the database in response.
        emit SyncService::instance().syncStream(QStringLiteral("completed_invoices"));
        QTRY_COMPARE_WITH_TIMEOUT(d->currentInvoice().clientName, QStringLiteral("Kavya Rao Traders"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(d->previewState(), QStringLiteral("ready"), 30000);
        QVERIFY(rendered(d).contains(QStringLiteral("Kavya Rao Traders")));
        // The changed number reaches the title as well as the preview, shortened in the usual way
        // from INV-010 to 010.
        QCOMPARE(d->appBar()->title(), QStringLiteral("Invoice #010"));

        DatabaseHelper::instance().deleteInvoice(id);
        emit SyncService::instance().syncStream(QStringLiteral("completed_invoices"));
        // Either outcome counts as closed: the screen object is gone, or it still exists but is no
        // longer on top.
        QTRY_VERIFY_WITH_TIMEOUT(!alive || nav()->top() != d, 30000);
        // The notice names the bill by the number from the first sync, INV-010, which shows that
        // the screen had replaced its old copy.
        QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Bill INV-010 was deleted on another counter"));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Warning);
    }

    // A layout the database refuses to keep is said; the bill keeps its stored layout.
    void refusedLayoutChoiceIsSaid()
    {
        const qint64 id = store(sampleBill(QStringLiteral("INV-008"), QStringLiteral("Kavya Rao")));
        InvoiceDetailScreen *d = open(*DatabaseHelper::instance().getInvoice(id));
        QTRY_COMPARE(d->previewState(), QStringLiteral("ready"));
        // With query_only on, SQLite refuses writes on the connection but still answers reads, so
        // only the saving of the layout fails.
        DatabaseHelper::instance().execute(QStringLiteral("PRAGMA query_only = ON"));
        // Has to be registered before the message is logged. Qt Test also fails the test if the
        // expected message never arrives.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error saving the invoice layout: ")));
        choose(d->layoutPicker(), QStringLiteral("modern"));
        QTRY_VERIFY(SnackBar::lastMessage().startsWith(QStringLiteral("Error saving the invoice layout: ")));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
        // Writing is allowed again before the checks, so that the rest of the test and the
        // teardown work on a normal connection.
        DatabaseHelper::instance().execute(QStringLiteral("PRAGMA query_only = OFF"));
        QCOMPARE(DatabaseHelper::instance().getInvoice(id)->printFormat.value_or(QString()), QStringLiteral("a4"));
        QCOMPARE(d->currentInvoice().printFormat.value_or(QString()), QStringLiteral("a4"));
    }

    // A format passed to the screen wins over the bill's a4 even when the menu has no row for it.
    // The key is then kept as given while the picker shows no choice and the paper picker stays
    // hidden.
    void givenFormatOverridesTheBill_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("pickerText"); // empty: no row chosen
        QTest::addColumn<bool>("paperShown");
        QTest::newRow("modern") << "modern" << "Modern layout" << false;
        QTest::newRow("thermal") << "thermal" << "Thermal printer" << true;
        QTest::newRow("fixed-width receipt key") << "thermal80" << "" << false;
        QTest::newRow("unknown") << "nonsense" << "" << false;
    }

    void givenFormatOverridesTheBill()
    {
        QFETCH(QString, format);
        QFETCH(QString, pickerText);
        QFETCH(bool, paperShown);
        InvoiceDetailScreen *d = open(sampleBill(QStringLiteral("007"), QStringLiteral("Lata")), format, true);
        QCOMPARE(d->selectedFormat(), format);
        QCOMPARE(d->layoutPicker()->currentText(), pickerText);
        QCOMPARE(d->paperPicker()->isVisibleTo(d), paperShown);
        if (pickerText.isEmpty()) {
            // Outside the rows the default A4 invoice is drawn.
            QCOMPARE(d->previewDocument()->pagePointSize(0).toSize(), QSize(595, 842));
        }
    }

    // The zoom on opening depends on the page. A 58 mm receipt starts at 100%, an 80 mm one at
    // 85%, and full-page layouts at 80% whatever paper width is stored. With no stored width the
    // receipt counts as 80 mm.
    void paperWidthSetsTheReceiptAndTheInitialZoom_data()
    {
        QTest::addColumn<QString>("preference"); // empty: none stored
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("percent");
        QTest::newRow("58 receipt") << "58" << "thermal" << "100%";
        QTest::newRow("80 receipt") << "80" << "thermal" << "85%";
        QTest::newRow("no preference receipt") << "" << "thermal" << "85%";
        QTest::newRow("a4 with 58 stored") << "58" << "a4" << "80%";
        QTest::newRow("template") << "" << "ruby" << "80%";
    }

    void paperWidthSetsTheReceiptAndTheInitialZoom()
    {
        QFETCH(QString, preference);
        QFETCH(QString, format);
        QFETCH(QString, percent);
        // The preference has to be stored before the screen opens. An empty row stores nothing at
        // all, which is a different case from storing an empty string.
        if (!preference.isEmpty())
            Preferences::instance().setString(QStringLiteral("thermal_paper_size"), preference);
        InvoiceDetailScreen *d = open(sampleBill(QStringLiteral("007"), QStringLiteral("Lata")), format, true);
        QTRY_COMPARE(d->zoomLabel()->text(), percent);
        QCOMPARE(d->thermalPaperSize(), preference.isEmpty() ? QStringLiteral("80") : preference);
    }

    void choosingAPaperWidthRedrawsAndRemembersIt()
    {
        InvoiceDetailScreen *d = open(sampleBill(QStringLiteral("007"), QStringLiteral("Lata")),
                                      QStringLiteral("thermal"), true);
        // No width is stored at this point, so the first page measured is the 80 mm receipt.
        const qreal wide = d->previewDocument()->pagePointSize(0).width();
        choose(d->paperPicker(), QStringLiteral("58"));
        QTRY_COMPARE(d->previewState(), QStringLiteral("ready"));
        // The two papers differ by 22 mm, which is about 62 points, so a margin of 40 points tells
        // a real change of width from a rounding difference.
        QVERIFY2(d->previewDocument()->pagePointSize(0).width() < wide - 40,
                 qPrintable(QString::number(d->previewDocument()->pagePointSize(0).width())));
        // The choice has to reach both the stored preference and the width that receipt printing
        // asks for.
        QCOMPARE(Preferences::instance().stringOr(QStringLiteral("thermal_paper_size"), QString()), QStringLiteral("58"));
        QCOMPARE(ReceiptPaper::width(), QStringLiteral("58"));
        // The zoom follows the new paper, from the 85% of the wide receipt to the 100% of the
        // narrow one.
        QCOMPARE(d->zoomLabel()->text(), QStringLiteral("100%"));
        // The bill itself does not change.
        QCOMPARE(d->currentInvoice().printFormat.value_or(QString()), QStringLiteral("a4"));
    }

    // After the template settings chose 58 mm for the account, 80 mm chosen here reaches every
    // receipt (form, Fast Bill, home cards read the account's width first).
    void paperWidthChosenHereOverridesTheAccountsWidth()
    {
        // The two places disagree on purpose: 58 is set through ReceiptPaper and 80 under the
        // plain preference key. The screen opening on 58 shows which of them wins.
        ReceiptPaper::setWidth(QStringLiteral("58"));
        Preferences::instance().setString(QStringLiteral("thermal_paper_size"), QStringLiteral("80"));
        InvoiceDetailScreen *d = open(sampleBill(QStringLiteral("007"), QStringLiteral("Lata")),
                                      QStringLiteral("thermal"), true);
        // Opened on the width receipts print on.
        QTRY_COMPARE(d->thermalPaperSize(), QStringLiteral("58"));
        choose(d->paperPicker(), QStringLiteral("80"));
        QTRY_COMPARE(d->previewState(), QStringLiteral("ready"));
        QCOMPARE(ReceiptPaper::width(), QStringLiteral("80"));
        // The new width must be stored under the key of the account. If it went only to the plain
        // key, the account's 58 would go on winning.
        QCOMPARE(Preferences::instance().stringOr(AccountScope::key(QStringLiteral("thermal_paper_size"))),
                 QStringLiteral("80"));
    }

    // A press moves the zoom by 10 points from the 80% the screen opens at. Forty presses in would
    // reach 480% and are held at 400%; twelve presses out would pass zero and are held at 10%. The
    // row that ends at 114% shows that Fit Width had set 124% before the one step out.
    void zoomControlsClampAndTruncate_data()
    {
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<QString>("percent");
        QTest::newRow("in from 80") << strings({"Zoom In"}) << "90%";
        QTest::newRow("reset") << strings({"Zoom In", "Reset Zoom (100%)"}) << "100%";
        QTest::newRow("fit width then out") << strings({"Fit Width", "Zoom Out"}) << "114%";
        QTest::newRow("fit page height") << strings({"Fit Width", "Fit Page Height"}) << "80%";
        QStringList ins(40, QStringLiteral("Zoom In"));
        QTest::newRow("in stops at 400") << ins << "400%";
        QStringList outs(12, QStringLiteral("Zoom Out"));
        QTest::newRow("out stops at 10") << outs << "10%";
    }

    void zoomControlsClampAndTruncate()
    {
        QFETCH(QStringList, presses);
        QFETCH(QString, percent);
        InvoiceDetailScreen *d = open(sampleBill(QStringLiteral("007"), QStringLiteral("Lata")));
        // The rows are worked out from this starting value, so it is checked before the first
        // press.
        QCOMPARE(d->zoomLabel()->text(), QStringLiteral("80%"));
        for (const QString &p : presses)
            QTest::mouseClick(d->zoomButton(p), Qt::LeftButton);
        QCOMPARE(d->zoomLabel()->text(), percent);
        QVERIFY(d->zoomLevel() >= 0.1 && d->zoomLevel() <= 4.0);
        // The viewer must use the same factor the screen reports, or the label would describe a
        // zoom that is not on show.
        QCOMPARE(d->viewer()->zoomFactor(), d->zoomLevel());
        // Beyond about 100 % the page may use the whole column.
        QCOMPARE(d->viewerBox()->maximumWidth() == 820, d->zoomLevel() <= 1.01);
    }

    // Ctrl + wheel away from the user zooms in, towards the user out, 10 points a notch.
    void ctrlWheelZooms()
    {
        InvoiceDetailScreen *d = open(sampleBill(QStringLiteral("007"), QStringLiteral("Lata")));
        // The wheel events go to the viewport, the child widget that receives them when a user
        // scrolls over the page.
        QWidget *port = d->viewer()->viewport();
        const QPointF at(port->width() / 2.0, port->height() / 2.0);
        // One notch of a wheel is 120 units, negative when turned towards the user. The first
        // event takes 80% to 70%, and the two upward ones then take it to 90%.
        QWheelEvent down(at, port->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::ControlModifier,
                         Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(port, &down);
        QCOMPARE(d->zoomLabel()->text(), QStringLiteral("70%"));
        QWheelEvent up(at, port->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                       Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(port, &up);
        QCoreApplication::sendEvent(port, &up);
        QCOMPARE(d->zoomLabel()->text(), QStringLiteral("90%"));
    }

    void previewedBillLayoutChangesOnlyThePreview()
    {
        // The form previews edited content of a stored bill: choosing a layout never stores it.
        Invoice original = sampleBill(QStringLiteral("009"), QStringLiteral("Lata"));
        const qint64 id = store(original);
        // Carries the id of the stored row with a name that was never saved. An id alone must
        // therefore not be enough for the screen to write when it was opened as a preview.
        Invoice edited = original;
        edited.id = id;
        edited.clientName = QStringLiteral("Unsaved Name");
        InvoiceDetailScreen *d = open(edited, QStringLiteral("a4"), true);
        choose(d->layoutPicker(), QStringLiteral("modern"));
        QTRY_COMPARE(d->previewState(), QStringLiteral("ready"));
        QVERIFY(rendered(d).contains(QStringLiteral("Unsaved Name")));
        // Reads the row again after the layout change: both the name and the layout must still be
        // those that were stored first.
        const Invoice row = *DatabaseHelper::instance().getInvoice(id);
        QCOMPARE(row.clientName, QStringLiteral("Lata"));
        QCOMPARE(row.printFormat.value_or(QString()), QStringLiteral("a4"));
    }

    void failedPreviewSaysSoAndRetries()
    {
        // Notes taller than a page make the tinted card fail; the thermal receipt draws them.
        Invoice bad = sampleBill(QStringLiteral("007"), QStringLiteral("Lata"));
        bad.notes = QStringLiteral("many words ").repeated(2000);
        // The screen is pushed by hand because open waits for the ready state, which this preview
        // does not reach.
        auto *d = new InvoiceDetailScreen(bad, QStringLiteral("coral"), true);
        nav()->push(d);
        QTRY_COMPARE(d->previewState(), QStringLiteral("failed"));
        QCOMPARE(d->findChild<QLabel *>(QStringLiteral("previewMessage"))->text(),
                 QStringLiteral("Failed to load PDF preview"));
        // With no page to show there is nothing to zoom, so the bar has to be hidden along with
        // the failure message.
        QVERIFY(!d->zoomBar()->isVisible());
        // A failed preview does not block the screen: choosing a layout that can draw the bill
        // starts a new drawing and ends in the ready state.
        choose(d->layoutPicker(), QStringLiteral("thermal"));
        QTRY_COMPARE(d->previewState(), QStringLiteral("ready"));
    }

    void latestLayoutWins()
    {
        InvoiceDetailScreen *d = open(sampleBill(QStringLiteral("007"), QStringLiteral("Lata")), std::nullopt, true);
        // The second choice follows without a run of the event loop in this test, so the thermal
        // drawing can still be under way when a4 is asked for.
        choose(d->layoutPicker(), QStringLiteral("thermal"));
        choose(d->layoutPicker(), QStringLiteral("a4"));
        QTRY_COMPARE(d->previewState(), QStringLiteral("ready"));
        // Give the earlier request every chance to land late.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        // The page size tells the two results apart: a late thermal receipt would be much narrower
        // than this A4 page.
        QCOMPARE(d->previewDocument()->pagePointSize(0).toSize(), QSize(595, 842));
    }

    // In the file name each space and ampersand becomes an underscore, so the client A & B Stores
    // turns into A___B_Stores. Printing leaves the client out, and sharing puts the layout in
    // front, which the whatsapp action does not do even for the same modern layout.
    void pdfOutputsOpenTheFileUnderItsName_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("message");
        QTest::newRow("print") << "print_pdf" << "a4" << "Invoice_007.pdf" << "Opening print preview";
        QTest::newRow("save pdf") << "save_pdf" << "a4" << "Invoice_A___B_Stores_007.pdf" << "Opening print preview";
        QTest::newRow("whatsapp") << "whatsapp" << "modern" << "Invoice_A___B_Stores_007.pdf"
                                  << "Opening print preview...";
        QTest::newRow("share in modern") << "share" << "modern" << "Modern_Invoice_A___B_Stores_007.pdf"
                                         << "Opening print preview...";
    }

    void pdfOutputsOpenTheFileUnderItsName()
    {
        QFETCH(QString, action);
        QFETCH(QString, format);
        QFETCH(QString, fileName);
        QFETCH(QString, message);
        InvoiceDetailScreen *d = open(sampleBill(QStringLiteral("007"), QStringLiteral("A & B Stores")), format, true);
        d->menuAction(action)->trigger();
        QTRY_COMPARE(opened->paths.size(), 1);
        QCOMPARE(opened->lastName(), fileName);
        QCOMPARE(SnackBar::lastMessage(), message);
        // The sharing state must end after the file has been opened.
        QTRY_VERIFY(!d->isSharing());
        const QString text = PdfText(opened->lastBytes()).all();
        QVERIFY2(text.contains(QStringLiteral("A & B Stores")), qPrintable(text));
        // An unsaved bill stays unsaved.
        QVERIFY(stored().isEmpty());
    }

    void printAndSaveNeedACompleteProfile_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("goToProfile");
        QTest::newRow("print") << "print_pdf" << false;
        QTest::newRow("save pdf, go to profile") << "save_pdf" << true;
    }

    void printAndSaveNeedACompleteProfile()
    {
        QFETCH(QString, action);
        QFETCH(bool, goToProfile);
        // A name alone does not make a complete profile, so print and save PDF have to stop and
        // ask.
        ShopProfile partial;
        partial.name = QStringLiteral("Sharma Stores");
        profile->saveProfile(partial);
        InvoiceDetailScreen *d = open(sampleBill(QStringLiteral("007"), QStringLiteral("Lata")));
        // The queued answer is what the dialog returns: true goes on to the profile, false stays
        // on the bill.
        Dialogs::setNextAnswer(goToProfile);
        d->menuAction(action)->trigger();
        // No pending answer left means that the dialog was really raised and took the one queued
        // above.
        QTRY_COMPARE(Dialogs::pendingAnswers(), 0);
        QCOMPARE(Dialogs::lastTitle(), QStringLiteral("Profile Required"));
        // Depth 3 is the first screen, the detail screen and the profile on top; refusing leaves
        // 2. No PDF is opened in either case.
        QTRY_COMPARE(nav()->depth(), goToProfile ? 3 : 2);
        QVERIFY(opened->paths.isEmpty());
    }

    void shareWithoutAProfileDrawsAnEmptyHeader()
    {
        // A fresh sandbox holds no shop profile.
        tree.reset();
        profile.reset();
        env = std::make_unique<TestEnv>();
        DatabaseHelper::reset();
        tree = std::make_unique<AppProviders>();
        InvoiceDetailScreen *d = open(sampleBill(QStringLiteral("007"), QStringLiteral("Lata")));
        d->menuAction(QStringLiteral("share"))->trigger();
        QTRY_COMPARE(opened->paths.size(), 1);
        const QString text = PdfText(opened->lastBytes()).all();
        // Sharing goes ahead where print and save PDF would ask for a profile. The bill is still
        // drawn, and the name of the earlier shop must not appear in it.
        QVERIFY(text.contains(QStringLiteral("Lata")));
        QVERIFY(!text.contains(QStringLiteral("Sharma Stores")));
    }

    // PORT is a marker that the test replaces with the real port of its own server, which is known
    // only once the server listens.
    void networkPrinterGetsTheReceipt_data()
    {
        QTest::addColumn<QString>("port"); // as typed
        QTest::newRow("given") << "PORT";
        QTest::newRow("letters fall back to 9100") << "abc";
    }

    void networkPrinterGetsTheReceipt()
    {
        QFETCH(QString, port);
        QTcpServer printer;
        // No port is given, so the system picks a free one.
        QVERIFY(printer.listen(QHostAddress::LocalHost));
        QByteArray received;
        QTcpSocket *peer = nullptr;
        connect(&printer, &QTcpServer::newConnection, this, [&] {
            peer = printer.nextPendingConnection();
            // TCP may deliver the receipt in several pieces, so each piece is appended.
            connect(peer, &QTcpSocket::readyRead, this, [&received, &peer] { received += peer->readAll(); });
        });
        const Invoice bill = sampleBill(QStringLiteral("007"), QStringLiteral("Lata"));
        InvoiceDetailScreen *d = open(bill, QStringLiteral("ruby"), true);
        // A refused connection fails within these limits; the printer that answers gets the usual time.
        const std::chrono::milliseconds limit(port == QLatin1String("PORT") ? Waits::kLimitMs : 1000);
        EscPosService::setTimeouts({limit, limit});
        // The timeouts are shared by the whole program. The guard puts the defaults back even when
        // a failed check returns early, so that a short limit cannot reach later tests.
        auto restore = qScopeGuard([] { EscPosService::setTimeouts({}); });
        const QString typed = port == QLatin1String("PORT") ? QString::number(printer.serverPort()) : port;
        // The answer holds the address and the port as typed. The blanks around the address are
        // there to show that they are removed before connecting.
        Dialogs::setNextAnswer(QVariantList{QStringLiteral(" 127.0.0.1 "), typed});
        d->menuAction(QStringLiteral("print_escpos"))->trigger();
        if (port == QLatin1String("PORT")) {
            // The receipt is made from the bill, whatever the layout.
            const QByteArray expected = EscPosService::buildInvoiceBytes(bill, HomeFixture::completeProfile());
            // Waits for the full length first, because comparing the contents earlier could catch
            // a receipt that is only partly received.
            QTRY_COMPARE(received.size(), expected.size());
            QCOMPARE(received, expected);
            QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Printed to ESC/POS printer"));
        } else {
            // Port 9100 on the loopback has no printer here: the failure is told in red.
            QTRY_VERIFY(SnackBar::lastMessage().startsWith(QStringLiteral("ESC/POS print failed: ")));
            QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
        }
    }

    // A blank address is told to the user, while cancelling, given as an invalid QVariant, has to
    // stay silent.
    void networkPrinterWithoutAddressSendsNothing_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank address") << QVariant(QVariantList{QStringLiteral("   "), QStringLiteral("9100")})
                                       << "Please enter printer IP";
        QTest::newRow("cancel") << QVariant() << "";
    }

    void networkPrinterWithoutAddressSendsNothing()
    {
        QFETCH(QVariant, answer);
        QFETCH(QString, message);
        // The last message outlives its moment, so a known text is placed first. If it is still
        // there at the end, nothing new was said.
        SnackBar::show(window.get(), QStringLiteral("before"));
        InvoiceDetailScreen *d = open(sampleBill(QStringLiteral("007"), QStringLiteral("Lata")));
        Dialogs::setNextAnswer(answer);
        d->menuAction(QStringLiteral("print_escpos"))->trigger();
        QTRY_COMPARE(Dialogs::pendingAnswers(), 0);
        // The answer is taken before any message follows, so the event loop gets one more run
        // before the message is read.
        QCoreApplication::processEvents();
        QCOMPARE(SnackBar::lastMessage(), message.isEmpty() ? QStringLiteral("before") : message);
    }

    void bluetoothPrintsOnTheRememberedPrinter_data()
    {
        QTest::addColumn<bool>("remembered");
        QTest::addColumn<bool>("failWrite");
        QTest::addColumn<bool>("printed"); // else the printer dialog opens
        QTest::newRow("remembered") << true << false << true;
        QTest::newRow("none remembered") << false << false << false;
        QTest::newRow("write fails") << true << true << false;
    }

    void bluetoothPrintsOnTheRememberedPrinter()
    {
        QFETCH(bool, remembered);
        QFETCH(bool, failWrite);
        QFETCH(bool, printed);
        RecordingPrinter device;
        device.devices = {{QStringLiteral("Counter"), QStringLiteral("AA:01")}};
        device.failWrite = failWrite;
        if (remembered)
            waitForTask(BluetoothPrintService::saveLastDevice({QStringLiteral("Counter"), QStringLiteral("AA:01")}));
        const Invoice bill = sampleBill(QStringLiteral("007"), QStringLiteral("Lata"));
        InvoiceDetailScreen *d = open(bill);
        SnackBar::show(window.get(), QStringLiteral("before"));
        d->menuAction(QStringLiteral("print_bluetooth"))->trigger();
        if (printed) {
            QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Printed to Bluetooth printer"));
            // The device must get the same receipt bytes as a network printer would, built from
            // the bill and the full shop profile.
            QCOMPARE(device.written, EscPosService::buildInvoiceBytes(bill, HomeFixture::completeProfile()));
            QVERIFY(!Overlay::topOf(window.get()));
        } else {
            BluetoothPrinterDialog *dialog = nullptr;
            // The lookup is repeated until the dialog exists. The overlay is tested for null in
            // each round, since it may not be up yet.
            QTRY_VERIFY((dialog = Overlay::topOf(window.get())
                                      ? Overlay::topOf(window.get())->findChild<BluetoothPrinterDialog *>()
                                      : nullptr));
            // A failed write leads to the printer dialog without a message of its own, just as
            // when no printer is remembered.
            QCOMPARE(SnackBar::lastMessage(), QStringLiteral("before"));
            dialog->closeDialog();
            QTRY_VERIFY(!Overlay::topOf(window.get()));
        }
    }

    // A number the user typed is kept. The placeholder PREVIEW is exchanged for the next free
    // number, which is 001 in a database without bills.
    void saveAddsAPreviewedBill_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("number");
        QTest::newRow("typed number kept") << "INV-77" << "INV-77";
        QTest::newRow("placeholder replaced") << "PREVIEW" << "001";
    }

    void saveAddsAPreviewedBill()
    {
        QFETCH(QString, typed);
        QFETCH(QString, number);
        InvoiceDetailScreen *d = open(sampleBill(typed, QStringLiteral("Lata")), QStringLiteral("a4"), true);
        choose(d->layoutPicker(), QStringLiteral("emerald"));
        // Choosing a layout in a preview writes nothing; the bill is first stored by the tap that
        // follows.
        QVERIFY(stored().isEmpty());
        QTest::mouseClick(d->floatingButton(), Qt::LeftButton);
        QTRY_COMPARE(nav()->depth(), 1);
        QCOMPARE(stored().size(), 1);
        const Invoice row = stored().first();
        QCOMPARE(row.invoiceNumber, number);
        // The layout picked on the screen is saved, not the a4 it was opened with. Saving also
        // takes the 3 notebooks, so 10 becomes 7.
        QCOMPARE(row.printFormat.value_or(QString()), QStringLiteral("emerald"));
        QCOMPARE(stockOf(kStockItem), 7.0);
    }

    // The stock write is refused: the bill is not stored either, and the next tap stores it
    // once and takes the stock once.
    void refusedSaveStoresNothingAndRetryStoresOnce()
    {
        InvoiceDetailScreen *d = open(sampleBill(QStringLiteral("INV-78"), QStringLiteral("Lata")), QStringLiteral("a4"), true);
        // The trigger aborts updates of items, so the save fails at the stock step. An empty bill
        // table afterwards shows that both writes succeed or fail together.
        DatabaseHelper::instance().execute(QStringLiteral(
            "CREATE TRIGGER keep BEFORE UPDATE ON items BEGIN SELECT RAISE(ABORT, 'stock locked'); END"));
        // One ignoreMessage covers one message. The failure is logged twice, so the expectation is
        // registered twice.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error saving invoice: ")));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error saving invoice: ")));
        d->menuAction(QStringLiteral("save_invoice"))->trigger();
        QTRY_VERIFY(SnackBar::lastMessage().startsWith(QStringLiteral("Error saving invoice: ")));
        // The screen stays open after the failure, so the user can try again with the same bill.
        QCOMPARE(nav()->depth(), 2);
        QVERIFY(stored().isEmpty());
        QCOMPARE(stockOf(kStockItem), 10.0);

        DatabaseHelper::instance().execute(QStringLiteral("DROP TRIGGER keep"));
        d->menuAction(QStringLiteral("save_invoice"))->trigger();
        QTRY_COMPARE(nav()->depth(), 1);
        QCOMPARE(stored().size(), 1);
        // 7 means that the 3 were taken once; a leftover from the failed attempt would have made
        // it 4.
        QCOMPARE(stockOf(kStockItem), 7.0);
    }

    // A bill with an id is updated in place, so there is still one row with its old number. Its
    // quantities have not changed, and so the stock stays at 10.
    void saveUpdatesAStoredBill()
    {
        const qint64 id = store(sampleBill(QStringLiteral("005"), QStringLiteral("Lata")));
        Invoice edited = *DatabaseHelper::instance().getInvoice(id);
        edited.clientName = QStringLiteral("Lata Mehra");
        InvoiceDetailScreen *d = open(edited, QStringLiteral("coral"), true);
        d->menuAction(QStringLiteral("save_invoice"))->trigger();
        QTRY_COMPARE(nav()->depth(), 1);
        QCOMPARE(stored().size(), 1);
        QCOMPARE(stored().first().clientName, QStringLiteral("Lata Mehra"));
        QCOMPARE(stored().first().invoiceNumber, QStringLiteral("005"));
        QCOMPARE(stored().first().printFormat.value_or(QString()), QStringLiteral("coral"));
        QCOMPARE(stockOf(kStockItem), 10.0);
    }

    void deleteGivesTheStockBack()
    {
        const qint64 id = store(sampleBill(QStringLiteral("INV-2024-005"), QStringLiteral("Lata")));
        InvoiceDetailScreen *d = open(*DatabaseHelper::instance().getInvoice(id));
        Dialogs::setNextAnswer(true);
        d->menuAction(QStringLiteral("delete"))->trigger();
        QTRY_COMPARE(nav()->depth(), 1);
        QCOMPARE(Dialogs::lastTitle(), QStringLiteral("Delete Invoice"));
        QVERIFY(stored().isEmpty());
        // Deleting returns the 3 notebooks. The bill came in through store, which had taken none,
        // so 10 becomes 13.
        QCOMPARE(stockOf(kStockItem), 13.0);
        QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Invoice deleted successfully"));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Success);
    }

    // The user confirms, but a bill without an id has no row to delete. The error is shown, the
    // screen stays open and no stock is given back.
    void deleteOfAnUnsavedBillFails()
    {
        InvoiceDetailScreen *d = open(sampleBill(QStringLiteral("007"), QStringLiteral("Lata")), std::nullopt, true);
        Dialogs::setNextAnswer(true);
        d->menuAction(QStringLiteral("delete"))->trigger();
        QTRY_VERIFY(SnackBar::lastMessage().startsWith(QStringLiteral("Error deleting invoice: ")));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
        QCOMPARE(nav()->depth(), 2);
        QCOMPARE(stockOf(kStockItem), 10.0);
    }

    void editTakesTheFormsAnswer()
    {
        const qint64 id = store(sampleBill(QStringLiteral("005"), QStringLiteral("Lata")));
        InvoiceDetailScreen *d = open(*DatabaseHelper::instance().getInvoice(id), QStringLiteral("mint"));
        d->menuAction(QStringLiteral("edit"))->trigger();
        InvoiceFormScreen *form = nullptr;
        QTRY_VERIFY((form = qobject_cast<InvoiceFormScreen *>(nav()->top())));
        QCOMPARE(form->invoice()->id, std::optional<qint64>(id));
        Invoice answer = *DatabaseHelper::instance().getInvoice(id);
        answer.clientName = QStringLiteral("Edited Client");
        // Closes the form with a bill as its result, in place of a user's save. The answer is not
        // written to the database, so the new name can reach the screen only through this result.
        nav()->popScreen(form, QVariant::fromValue(answer));
        QTRY_COMPARE(d->currentInvoice().clientName, QStringLiteral("Edited Client"));
        QTRY_COMPARE(d->previewState(), QStringLiteral("ready"));
        QVERIFY(rendered(d).contains(QStringLiteral("Edited Client")));
        // The answer says a4, yet the layout the screen was opened with stays selected.
        QCOMPARE(d->selectedFormat(), QStringLiteral("mint"));
    }

    void duplicateOpensANewBill()
    {
        store(sampleBill(QStringLiteral("005"), QStringLiteral("Lata")));
        InvoiceDetailScreen *d = open(stored().first());
        d->menuAction(QStringLiteral("duplicate"))->trigger();
        InvoiceFormScreen *form = nullptr;
        QTRY_VERIFY((form = qobject_cast<InvoiceFormScreen *>(nav()->top())));
        // The copy has no id, so saving it would add a bill and not overwrite the first one. It
        // takes the next number, 006 after 005, and the database keeps its one row until the form
        // is saved.
        QVERIFY(!form->invoice()->id);
        QCOMPARE(form->invoice()->invoiceNumber, QStringLiteral("006"));
        QCOMPARE(form->invoice()->clientName, QStringLiteral("Lata"));
        QCOMPARE(stored().size(), 1);
    }

    void formPreviewShowsTheUnsavedBill()
    {
        Invoice start = sampleBill(QString(), QStringLiteral("Form Client"));
        start.printFormat = QStringLiteral("sky");
        auto *form = new InvoiceFormScreen(start, QStringLiteral("Other Business"));
        nav()->push(form);
        QCoreApplication::processEvents();
        // The bill starts without a number and gets one through the field, so the preview has to
        // take what is typed in the form and not the bill the form was opened with.
        form->field(QStringLiteral("invoiceNumber"))->setText(QStringLiteral("INV-900"));
        QTest::mouseClick(form->findChild<QToolButton *>(QStringLiteral("previewButton")), Qt::LeftButton);
        InvoiceDetailScreen *d = nullptr;
        QTRY_VERIFY((d = qobject_cast<InvoiceDetailScreen *>(nav()->top())));
        QVERIFY(d->isPreview());
        QVERIFY(!d->currentInvoice().id);
        QCOMPARE(d->currentInvoice().invoiceNumber, QStringLiteral("INV-900"));
        // No layout is chosen in this test, so sky can only have come from the bill handed to the
        // form.
        QCOMPARE(d->selectedFormat(), QStringLiteral("sky"));
        QTRY_COMPARE(d->previewState(), QStringLiteral("ready"));
        QVERIFY(rendered(d).contains(QStringLiteral("Form Client")));
        QVERIFY(stored().isEmpty());
    }

    void formPreviewNeedsADescribedRow()
    {
        Invoice start = sampleBill(QString(), QStringLiteral("Form Client"));
        // A row with default values has no description. The form then refuses the preview with a
        // message and stays on top.
        start.items = {InvoiceItem{}};
        auto *form = new InvoiceFormScreen(start, QStringLiteral("Other Business"));
        nav()->push(form);
        QCoreApplication::processEvents();
        form->field(QStringLiteral("invoiceNumber"))->setText(QStringLiteral("INV-900"));
        QTest::mouseClick(form->findChild<QToolButton *>(QStringLiteral("previewButton")), Qt::LeftButton);
        QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Please add at least one valid item"));
        QCOMPARE(nav()->top(), form);
    }

    void screenshots_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("format");
        QTest::newRow("wide-a4") << QSize(1280, 800) << "a4";
        QTest::newRow("wide-thermal") << QSize(1280, 800) << "thermal";
        QTest::newRow("narrow-sunset") << QSize(800, 600) << "sunset";
        QTest::newRow("narrow-gold3d") << QSize(800, 600) << "gold3d";
    }

    void screenshots()
    {
        QFETCH(QSize, size);
        QFETCH(QString, format);
        window->resize(size);
        InvoiceDetailScreen *d = open(sampleBill(QStringLiteral("INV-2024-007"), QStringLiteral("Kavya Rao")), format);
        QCoreApplication::processEvents();
        // The screen must fit the window even at 800 pixels; a wider one would mean that some part
        // of it refuses to shrink.
        QVERIFY(d->width() <= size.width());
        // Pictures are taken only on request through the environment variable. Without it the test
        // still checks the layout widths.
        if (!qEnvironmentVariableIsEmpty("DETAIL_SHOTS")) {
            // The viewer draws its pages on worker threads: wait until ink shows.
            const bool drawn = QTest::qWaitFor([d] {
                const QImage img = d->viewer()->viewport()->grab().toImage();
                int ink = 0;
                for (int y = 0; y < img.height(); y += 4)
                    for (int x = 0; x < img.width(); x += 4)
                        ink += qGray(img.pixel(x, y)) < 120;
                return ink > 50;
            }, Waits::kLimitMs);
            QVERIFY(drawn);
            // The row name goes into the file name, for example detail_wide-a4.png, so the rows do
            // not overwrite each other.
            window->grab().save(QStringLiteral("/tmp/detail_%1.png").arg(QLatin1String(QTest::currentDataTag())));
        }
    }
};

TAMRIVO_TEST_MAIN(TestInvoiceDetail)
} // namespace tst_invoice_detail
#include "tst_invoice_detail.moc"
