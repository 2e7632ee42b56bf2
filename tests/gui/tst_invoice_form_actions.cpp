/*
 * Clicks the action buttons of the invoice form and checks what comes out: the file given to the
 * PDF opener, the snack bar text, the bills in the database and the bytes sent to a recording
 * printer. A test opens a form on the home window that init sets up, either through newBill or
 * directly through open, then clicks and polls with the QTRY macros, because an action goes on
 * after its click returns. Files reach the test through the opener handler, which notes the path
 * in opened and replies with openerAnswer. The opener, the print dialog and the download folders
 * are static settings, so cleanup has to clear them before the next test. The last few tests drive
 * the Bluetooth dialog, some through the form and some on its own with a callback that supplies
 * the receipt bytes.
 */
#include "screen_over_home.h"
#include "waits.h"

#include "receipt_width_cases.h"
#include "home_fixture.h"
#include "pdf_text.h"
#include "recording_printer.h"
#include "recording_sync.h"
#include "test_env.h"
#include "platform/app_paths.h"
#include "wait_for_task.h"
#include "platform/file_opener.h"
#include "platform/preferences.h"
#include "providers/app_providers.h"
#include "providers/invoice_provider.h"
#include "providers/profile_provider.h"
#include "screens/billing/invoice_form_screen.h"
#include "services/billing/invoice_totals.h"
#include "screens/billing/invoice_item_row.h"
#include "services/printing/bluetooth_print_service.h"
#include "services/storage/database_helper.h"
#include "services/printing/escpos_service.h"
#include "services/documents/print_format_dispatcher.h"
#include "services/printing/printing_helper.h"
#include "platform/app_error.h"
#include "widgets/bluetooth_printer_dialog.h"
#include "widgets/dialogs.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/root_window.h"
#include "widgets/snack_bar.h"
#include "widgets/text_field.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace tst_invoice_form_actions {

namespace {

using HomeFixture::completeProfile;

// The total is filled in here, as quantity times price: two of Rice at 60 give 120. A test that
// changes one of the three must keep them in step.
InvoiceItem line(const QString &description, double quantity, double price)
{
    InvoiceItem l;
    l.description = description;
    l.quantity = quantity;
    l.unitPrice = price;
    l.total = quantity * price;
    return l;
}

// A file that cannot be opened gives an empty array, so the failure shows up in the caller's check
// of the PDF and not here.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Used both for the devices a scan offers and for the values they are compared with, so name and
// address must be spelled alike in both places.
PrinterDevice printer(const char *name, const char *address)
{
    return {QString::fromLatin1(name), QString::fromLatin1(address)};
}

} // namespace

// The form as the home screen opens it, with the PDF application and the print dialog
// replaced by recorders.
class TestInvoiceFormActions : public ScreenOverHome {
    Q_OBJECT

    QStringList opened;      // files handed to the PDF application
    // The reply the opener handler gives. False plays a machine without a PDF viewer; the path is
    // still noted in opened. QtTest runs all tests on one object, so init sets it back to true.
    bool openerAnswer = true;

    // With no invoice the form starts an empty bill. An invoice built in the test only fills in
    // the start values, while one read back from the database is opened for editing. The pointer
    // is for use until cleanup closes the home window; no test deletes the form.
    InvoiceFormScreen *open(std::optional<Invoice> invoice, const QString &billType)
    {
        auto *form = new InvoiceFormScreen(std::move(invoice), billType);
        window->navigator()->push(form);
        QCoreApplication::processEvents(); // the loads after the first frame
        return form;
    }

    // A new bill of "Other Business" with one priced row, in the given print format.
    InvoiceFormScreen *newBill(const QString &client, const QString &printFormat = QStringLiteral("a4"))
    {
        Invoice start;
        start.clientName = client;
        start.printFormat = printFormat;
        start.items = {line(QStringLiteral("Rice"), 2, 60)};
        InvoiceFormScreen *f = open(start, QStringLiteral("Other Business"));
        // The start invoice carries no number, so the provider's next one is put into the field.
        // Tests that check a file name type a fixed number over it.
        f->field(QStringLiteral("invoiceNumber"))->setText(invoices()->generateInvoiceNumber());
        return f;
    }

    InvoiceProvider *invoices() { return tree->get<InvoiceProvider>(); }
    static QString text(InvoiceFormScreen *f, const char *name) { return f->field(QString::fromLatin1(name))->text(); }
    static void type(InvoiceFormScreen *f, const char *name, const QString &value)
    {
        f->field(QString::fromLatin1(name))->setText(value);
    }
    static QPushButton *button(InvoiceFormScreen *f, const QString &name)
    {
        return f->findChild<QPushButton *>(name);
    }
    // One page of up to 100 bills, well above the two that a test stores at most, so its size
    // serves as the count of bills. Tests read first() only when a single bill is expected, so the
    // sort order does not matter to them.
    QList<Invoice> stored()
    {
        return DatabaseHelper::instance().getInvoicesPaginated(100, 0, QStringLiteral("date_newest"));
    }
    // Null both when no overlay is up and when the top overlay holds something else, so the same
    // call can be polled for the dialog to appear and to go. A dialog covered by another overlay
    // would not be found.
    BluetoothPrinterDialog *printerDialog()
    {
        Overlay *top = Overlay::topOf(window.get());
        return top ? top->findChild<BluetoothPrinterDialog *>() : nullptr;
    }
    // Null as long as no row has this address, which lets a test poll until the scan result is
    // listed. The address is matched and not the name shown.
    static QWidget *deviceRow(BluetoothPrinterDialog *d, const QString &address)
    {
        for (QWidget *row : d->findChildren<QWidget *>(QStringLiteral("deviceRow")))
            if (row->property("address").toString() == address)
                return row;
        return nullptr;
    }
    static QPushButton *dialogButton(BluetoothPrinterDialog *d, const char *name)
    {
        return d->findChild<QPushButton *>(QString::fromLatin1(name));
    }
    // The label is used without a null check, so call this only on a live dialog that has its
    // status label.
    static QString chip(BluetoothPrinterDialog *d)
    {
        return d->findChild<QLabel *>(QStringLiteral("statusChip"))->text();
    }

private slots:
    // Runs before each test and each data row, so noted paths and a refused open do not carry over
    // to the next one.
    void init()
    {
        openHome(QSize(900, 900), completeProfile());
        Dialogs::clearAnswers();
        opened.clear();
        openerAnswer = true;
        // The path is noted before the reply is given, so a refused file counts as well. The
        // handler holds a pointer to this object and is removed again in cleanup.
        FileOpener::setHandler([this](const QString &path) {
            opened << path;
            return openerAnswer;
        });
    }

    // QtTest calls this even when a check has ended the test early. That matters for the print
    // dialog: one test installs a lambda that refers to a local counter, which must not be called
    // once that test has returned.
    void cleanup()
    {
        FileOpener::setHandler(nullptr);
        PrintingHelper::setPrintDialog(nullptr);
        PrintingHelper::setFolders({});
        closeHome();
    }

    // The placeholder in the download row is replaced in the test itself, where the folder is read
    // from AppPaths.
    void actionsOpenThePdfUnderTheirNames_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("message"); // the last one shown
        QTest::newRow("print") << "quickPrint" << "invoice_012.pdf" << "Invoice saved and sent to printer";
        // Each character that is unfit for the name becomes one underscore: "M/s Shah & Sons"
        // gives "M_s_Shah___Sons", with three in a row for space, ampersand and space. The print
        // row above uses the number alone.
        QTest::newRow("download") << "quickDownload" << "Invoice_M_s_Shah___Sons_012.pdf"
                                  << "Invoice saved and PDF downloaded. Saved to <downloads>";
        QTest::newRow("share") << "quickShare" << "Invoice_M_s_Shah___Sons_012.pdf" << "Opening print preview...";
        QTest::newRow("whatsapp") << "quickWhatsApp" << "Invoice_M_s_Shah___Sons_012.pdf"
                                  << "Opening print preview...";
    }

    void actionsOpenThePdfUnderTheirNames()
    {
        QFETCH(QString, action);
        QFETCH(QString, fileName);
        QFETCH(QString, message);
        InvoiceFormScreen *f = newBill(QStringLiteral("M/s Shah & Sons"));
        type(f, "invoiceNumber", QStringLiteral("012"));
        QTest::mouseClick(button(f, action), Qt::LeftButton);
        // The file is opened before the final message is certain to be up, so the two are waited
        // for separately.
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(QFileInfo(opened.first()).fileName(), fileName);
        // The message shows the folder with the platform's own separators, so the expected text
        // has to be converted in the same way.
        message.replace(QStringLiteral("<downloads>"), QDir::toNativeSeparators(AppPaths::downloads()));
        QTRY_COMPARE(SnackBar::lastMessage(), message);
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Neutral);
        // The bill was stored before it went out, and the PDF shows it.
        QCOMPARE(stored().size(), 1);
        QCOMPARE(stored().first().invoiceNumber, QStringLiteral("012"));
        const QString pdf = PdfText(readAll(opened.first())).all();
        QVERIFY2(pdf.contains(QStringLiteral("Shah & Sons")), qPrintable(pdf));
    }

    // The first action stores the bill and gives the form its id. The second, after an edit, must
    // write to that same id: the count of one rules out a new bill, and reading by id shows that
    // the edit arrived.
    void secondActionUpdatesTheSameBill()
    {
        InvoiceFormScreen *f = newBill(QStringLiteral("Lata"));
        QTest::mouseClick(button(f, QStringLiteral("quickPrint")), Qt::LeftButton);
        QTRY_COMPARE(opened.size(), 1);
        const qint64 id = f->savedInvoiceId().value();
        type(f, "clientName", QStringLiteral("Lata Mehta"));
        QTest::mouseClick(button(f, QStringLiteral("quickShare")), Qt::LeftButton);
        QTRY_COMPARE(opened.size(), 2);
        QCOMPARE(stored().size(), 1);
        QCOMPARE(DatabaseHelper::instance().getInvoice(id)->clientName, QStringLiteral("Lata Mehta"));
        QVERIFY(PdfText(readAll(opened.last())).all().contains(QStringLiteral("Lata Mehta")));
    }

    // The bill has a client and a number but no row, so the missing item is what holds the actions
    // back. All five buttons are tried on the same form.
    void actionOnAnInvalidBillStoresAndOpensNothing()
    {
        Invoice start;
        start.clientName = QStringLiteral("Walk-in");
        InvoiceFormScreen *f = open(start, QStringLiteral("Other Business"));
        type(f, "invoiceNumber", QStringLiteral("001"));
        for (const char *action : {"quickPrint", "quickDownload", "quickShare", "quickWhatsApp", "quickBluetooth"}) {
            QTest::mouseClick(button(f, QString::fromLatin1(action)), Qt::LeftButton);
            QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Please add at least one valid item"));
        }
        // Runs what the clicks may have left in the event queue, so that a late store, open or
        // dialog would be seen by the checks below.
        QCoreApplication::processEvents();
        QVERIFY(stored().isEmpty());
        QVERIFY(opened.isEmpty());
        QVERIFY(!printerDialog());
    }

    // An unknown key is expected to fall back to a4, which is why its ownText is false: its text
    // cannot differ from the a4 text. The thermal row with paper size 58 expects a page 57 mm
    // wide.
    void rendersInTheFormsPrintFormat_data()
    {
        QTest::addColumn<QString>("printFormat");
        QTest::addColumn<QString>("paperPreference"); // empty: none stored
        QTest::addColumn<QString>("expectedKey");
        QTest::addColumn<double>("widthMm");
        QTest::addColumn<bool>("ownText"); // the layout's text differs from the default invoice's
        QTest::newRow("fluppy") << "fluppy" << "" << "fluppy" << 210.0 << true;
        QTest::newRow("modern") << "modern" << "" << "modern" << 210.0 << true;
        QTest::newRow("unknown key") << "nonsense" << "" << "a4" << 210.0 << false;
        QTest::newRow("thermal 58") << "thermal" << "58" << "thermal" << 57.0 << true;
    }

    void rendersInTheFormsPrintFormat()
    {
        QFETCH(QString, printFormat);
        QFETCH(QString, paperPreference);
        QFETCH(QString, expectedKey);
        QFETCH(double, widthMm);
        QFETCH(bool, ownText);
        if (!paperPreference.isEmpty())
            Preferences::instance().setString(QStringLiteral("thermal_paper_size"), paperPreference);
        InvoiceFormScreen *f = newBill(QStringLiteral("Ravi"), printFormat);
        QTest::mouseClick(button(f, QStringLiteral("quickDownload")), Qt::LeftButton);
        QTRY_COMPARE(opened.size(), 1);
        const PdfText pdf(readAll(opened.first()));
        QVERIFY(pdf.ok());
        // PDF pages are measured in points, 72 to the inch of 25.4 mm: 210 mm gives about 595.3
        // and 57 mm about 161.6. The margin of one point allows for rounding.
        QVERIFY(qAbs(pdf.pageSize(0).width() - widthMm / 25.4 * 72) < 1.0);

        // The same text as the expected layout draws for the stored bill, and not the default's.
        const Invoice bill = stored().first();
        // An absent preference is passed as nullopt and not as an empty string, to match the
        // form's run, where nothing was stored either.
        const std::optional<QString> paper =
            paperPreference.isEmpty() ? std::nullopt : std::optional<QString>(paperPreference);
        // Rendered from expectedKey and not from the key the form was given, so the "nonsense" row
        // is compared with real a4 output.
        const PdfText expected(waitForTask(
            PrintFormatDispatcher::generateInvoiceBytes(expectedKey, bill, completeProfile(), paper)));
        QCOMPARE(pdf.all(), expected.all());
        // Matching the expected text would prove little if that layout wrote the same words as a4,
        // so these rows must also differ from the a4 rendering of the same bill.
        if (ownText) {
            const PdfText a4(waitForTask(PrintFormatDispatcher::generateInvoiceBytes(
                QStringLiteral("a4"), bill, completeProfile())));
            QVERIFY(pdf.all() != a4.all());
        }
    }

    void thermalReceiptFollowsTheWidthRule_data() { ReceiptWidthCases::addRows(); }

    // The width from apply is compared with the page directly, so it is in points, unlike the
    // millimetres in the test above. It is called before the form is opened, so that its settings
    // are in place when the receipt is rendered.
    void thermalReceiptFollowsTheWidthRule()
    {
        const double width = ReceiptWidthCases::apply();
        InvoiceFormScreen *f = newBill(QStringLiteral("Ravi"), QStringLiteral("thermal"));
        QTest::mouseClick(button(f, QStringLiteral("quickDownload")), Qt::LeftButton);
        QTRY_COMPARE(opened.size(), 1);
        const PdfText pdf(readAll(opened.first()));
        QVERIFY(pdf.ok());
        QVERIFY(qAbs(pdf.pageSize(0).width() - width) < 1.0);
    }

    // Only the start of each message is listed; the text of the error follows it. Download has its
    // own failure cases further down, since it does not go on to the print dialog.
    void failuresShowTheirMessages_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("what");
        QTest::newRow("print") << "quickPrint" << "Error printing invoice: ";
        QTest::newRow("share") << "quickShare" << "Error sharing invoice: ";
        QTest::newRow("whatsapp") << "quickWhatsApp" << "Error sharing to WhatsApp: ";
    }

    // Covers the path where the opener refuses the file and the action turns to the print dialog,
    // which fails too. The error of that last step must reach the user, and the bill stays stored.
    void failuresShowTheirMessages()
    {
        QFETCH(QString, action);
        QFETCH(QString, what);
        // Neither the PDF application nor the print dialog takes the file.
        openerAnswer = false;
        PrintingHelper::setPrintDialog([](QByteArray, QString) -> QCoro::Task<void> {
            // The co_return below is not reached but is needed: it makes the lambda a coroutine,
            // so the exception is kept in the task and thrown where the task is awaited, not out
            // of the call itself.
            throw AppError(QStringLiteral("no printer"));
            co_return;
        });
        InvoiceFormScreen *f = newBill(QStringLiteral("Ravi"));
        QTest::mouseClick(button(f, action), Qt::LeftButton);
        QTRY_VERIFY(SnackBar::lastMessage().startsWith(what));
        QVERIFY(SnackBar::lastMessage().contains(QStringLiteral("no printer")));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
        QVERIFY(SnackBar::lastMessage() != QStringLiteral("Invoice saved and PDF downloaded"));
        QCOMPARE(stored().size(), 1); // the bill itself is kept
    }

    // In the last row the viewer would open a file, but there is none to open, so the failure to
    // write is the one reported.
    void downloadLeavesTheFileInDownloads_data()
    {
        QTest::addColumn<bool>("viewerOpens");
        QTest::addColumn<bool>("writable");
        QTest::newRow("opened in the viewer") << true << true;
        QTest::newRow("no PDF viewer") << false << true;
        QTest::newRow("no folder can be written") << true << false;
    }

    void downloadLeavesTheFileInDownloads()
    {
        QFETCH(bool, viewerOpens);
        QFETCH(bool, writable);
        openerAnswer = viewerOpens;
        // Counts calls to the print dialog, so that a download which turned to printing after a
        // failure would be noticed.
        int printDialogs = 0;
        PrintingHelper::setPrintDialog([&printDialogs](QByteArray, QString) -> QCoro::Task<void> {
            ++printDialogs;
            co_return;
        });
        if (!writable) {
            // A plain file where every folder should be.
            const QString blocker = QDir(env->root()).filePath(QStringLiteral("blocker"));
            // Opening for writing creates the file, which has to exist before the folders below
            // are tried.
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            // A folder cannot be made beneath a plain file, whatever rights the user has, so all
            // three choices fail. The path is captured by value because the functions are called
            // after this block has ended.
            const auto under = [blocker] { return blocker + QStringLiteral("/folder"); };
            PrintingHelper::setFolders({under, under, under});
        }
        InvoiceFormScreen *f = newBill(QStringLiteral("Ravi"));
        // A slash in a file name would point into a subfolder, so "7/A" must come out as "7_A" in
        // the path checked below.
        type(f, "invoiceNumber", QStringLiteral("7/A"));
        QTest::mouseClick(button(f, QStringLiteral("quickDownload")), Qt::LeftButton);
        if (writable) {
            const QString path = QDir(AppPaths::downloads()).filePath(QStringLiteral("Invoice_Ravi_7_A.pdf"));
            const QString folder = QDir::toNativeSeparators(AppPaths::downloads());
            if (viewerOpens) {
                QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Invoice saved and PDF downloaded. Saved to ") + folder);
            } else {
                // Saved is said, and the viewer that did not open is said after it.
                QTRY_COMPARE(SnackBar::lastMessage(),
                             QStringLiteral("No application could open Invoice_Ravi_7_A.pdf; it is in ") + folder);
                QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
            }
            QVERIFY(PdfText(readAll(path)).all().contains(QStringLiteral("Ravi")));
            // Holds without a viewer too, because the handler notes the path before it refuses.
            QCOMPARE(opened, QStringList{path}); // opened from where it was kept
        } else {
            QTRY_VERIFY(SnackBar::lastMessage().startsWith(QStringLiteral("Error saving PDF: ")));
            QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
            QVERIFY(opened.isEmpty());
        }
        QCOMPARE(printDialogs, 0); // a download is never a print
        // The bill is stored before the PDF is written, so it is kept even when no folder takes
        // the file.
        QCOMPARE(stored().size(), 1);
    }

    void saveAndAddMoreReadiesTheNextBill()
    {
        InvoiceFormScreen *f = open(std::nullopt, QStringLiteral("School"));
        type(f, "clientName", QStringLiteral("Asha Verma"));
        type(f, "studentFathersName", QStringLiteral("Vikram Verma"));
        type(f, "rollNo", QStringLiteral("17"));
        type(f, "className", QStringLiteral("VII"));
        // The only priced row: 1500 less the fixed discount of 100 leaves 1400 due. That figure is
        // looked for again after the reset, to show that nothing of the old bill is left.
        f->rows()[1]->priceField()->setText(QStringLiteral("1500"));
        f->_setDiscountType(QStringLiteral("fixed"));
        type(f, "discountValue", QStringLiteral("100"));
        // Filled in by the form itself, since this form was opened without an invoice and does not
        // come from newBill.
        QCOMPARE(text(f, "invoiceNumber"), QStringLiteral("001"));

        // A print first stores the bill; Save & Add More then updates it.
        QTest::mouseClick(button(f, QStringLiteral("quickPrint")), Qt::LeftButton);
        QTRY_COMPARE(opened.size(), 1);
        // Taken now because the form drops its id after Save & Add More, and the test still has to
        // read this bill at the end.
        const qint64 first = f->savedInvoiceId().value();
        QTest::mouseClick(f->saveAndAddMoreButton(), Qt::LeftButton);
        QTRY_VERIFY(Overlay::topOf(window.get()));
        QCOMPARE(Overlay::topOf(window.get())->accessibleName(), QStringLiteral("Invoice Saved Successfully"));
        QTRY_COMPARE_WITH_TIMEOUT(SnackBar::lastMessage(), QStringLiteral("Bill saved successfully!"), Waits::kLimitMs);
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Success);
        // Still one bill: Save & Add More wrote to the bill that the print had stored.
        QCOMPARE(stored().size(), 1);

        // The student and the amounts go (the fee rows start afresh, no due of the stored bill
        // stays), the discount stays, the number moves on.
        QCOMPARE(text(f, "invoiceNumber"), QStringLiteral("002"));
        QCOMPARE(text(f, "clientName"), QString());
        QCOMPARE(text(f, "studentFathersName"), QString());
        QCOMPARE(text(f, "rollNo"), QString());
        QCOMPARE(text(f, "className"), QString());
        QCOMPARE(f->rows().size(), 8);
        QCOMPARE(f->rows()[1]->priceField()->text(), QString());
        QCOMPARE(f->subtotal(), 0.0);
        QCOMPARE(text(f, "paidAmount"), QString());
        // The discount of 100 now meets a subtotal of 0. The expected text is worked out from the
        // form's own total with nothing paid, so the test does not settle how such a total is
        // shown.
        QCOMPARE(text(f, "dueAmount"), InvoiceTotals::dueText(InvoiceTotals::due(f->total(), 0)));
        QVERIFY(!text(f, "dueAmount").startsWith(QLatin1String("1400")));
        QCOMPARE(text(f, "discountValue"), QStringLiteral("100"));
        // Without an id the next action adds a bill; an id left behind would make it overwrite
        // Asha Verma's.
        QVERIFY(!f->savedInvoiceId());
        QVERIFY(f->window()->isVisible());

        // The next action stores a new bill and leaves the first as it was.
        type(f, "clientName", QStringLiteral("Ravi Kumar"));
        type(f, "studentFathersName", QStringLiteral("Anil Kumar"));
        type(f, "className", QStringLiteral("VI"));
        f->rows()[1]->priceField()->setText(QStringLiteral("1200"));
        QTest::mouseClick(button(f, QStringLiteral("quickPrint")), Qt::LeftButton);
        QTRY_COMPARE(opened.size(), 2);
        QCOMPARE(stored().size(), 2);
        QCOMPARE(DatabaseHelper::instance().getInvoice(first)->clientName, QStringLiteral("Asha Verma"));
        QCOMPARE(QFileInfo(opened.last()).fileName(), QStringLiteral("invoice_002.pdf"));
    }

    // A refused save must not clear the form: the reset belongs to a successful save only, so the
    // typed client, the phone and the number all stay.
    void saveAndAddMoreWithoutAnItemKeepsTheForm()
    {
        InvoiceFormScreen *f = open(std::nullopt, QStringLiteral("Other Business"));
        type(f, "clientName", QStringLiteral("Walk-in"));
        type(f, "clientPhone", QStringLiteral("9876543210"));
        // The number may arrive after the form has opened. Waiting for it here keeps it from
        // changing between the click and the checks.
        QTRY_COMPARE(text(f, "invoiceNumber"), QStringLiteral("001"));
        QTest::mouseClick(f->saveAndAddMoreButton(), Qt::LeftButton);
        QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Please add at least one valid item"));
        QCoreApplication::processEvents();
        QVERIFY(stored().isEmpty());
        QCOMPARE(text(f, "clientName"), QStringLiteral("Walk-in"));
        QCOMPARE(text(f, "clientPhone"), QStringLiteral("9876543210"));
        QCOMPARE(text(f, "invoiceNumber"), QStringLiteral("001"));
        QVERIFY(SnackBar::lastMessage() != QStringLiteral("Bill saved successfully!"));
    }

    // The first bill is stored and read back, so its form edits an existing bill and hides the
    // button. The second form starts from an invoice that was never stored.
    void saveAndAddMoreOnlyForNewBills()
    {
        Invoice bill;
        bill.invoiceNumber = QStringLiteral("030");
        bill.date = bill.dueDate = QDateTime(QDate(2024, 3, 1), QTime(9, 0));
        bill.clientName = QStringLiteral("Iqbal");
        bill.items = {line(QStringLiteral("Tea"), 1, 100)};
        const qint64 id = invoices()->addInvoice(bill);
        InvoiceFormScreen *edit = open(DatabaseHelper::instance().getInvoice(id).value(), QStringLiteral("Hotel"));
        // isHidden looks at the button's own state, so the result does not depend on whether the
        // screens around it are on view.
        QVERIFY(edit->saveAndAddMoreButton()->isHidden());
        InvoiceFormScreen *fresh = newBill(QStringLiteral("Ravi"));
        QVERIFY(!fresh->saveAndAddMoreButton()->isHidden());
        QVERIFY(fresh->saveAndAddMoreButton()->isEnabled());
    }

    // A bill stored with float noise by an older merge (paid 30.10 + 50.20 = 80.30000000000001 of
    // 100.00) opens with its paisa values and saves without a retyped amount: paid 80.30, due 19.70.
    void noisyStoredPaymentOpensAsItsPaise()
    {
        Invoice bill;
        bill.invoiceNumber = QStringLiteral("012");
        bill.date = bill.dueDate = QDateTime(QDate(2024, 3, 1), QTime(9, 0));
        bill.clientName = QStringLiteral("Iqbal");
        bill.items = {line(QStringLiteral("Tea"), 1, 100)};
        bill.subtotal = bill.total = 100;
        bill.paidAmount = 30.10 + 50.20;
        // Carries the noise on: the difference falls just short of 19.70, and the form must still
        // show and save exactly that.
        bill.dueAmount = 100 - *bill.paidAmount;
        const qint64 id = invoices()->addInvoice(bill);
        InvoiceFormScreen *f = open(DatabaseHelper::instance().getInvoice(id).value(), QStringLiteral("Other Business"));
        // The paid field shows no trailing zero, while the due field has two decimals.
        QCOMPARE(text(f, "paidAmount"), QStringLiteral("80.3"));
        QCOMPARE(text(f, "dueAmount"), QStringLiteral("19.70"));
        QTest::mouseClick(f->saveButton(), Qt::LeftButton);
        // The stored amount differs from the noisy one only once the cleaned value has been
        // written, so this inequality marks the end of the save. An unchanged 80.30000000000001
        // would run into the time limit.
        QTRY_VERIFY_WITH_TIMEOUT(DatabaseHelper::instance().getInvoice(id)->paidAmount != bill.paidAmount, Waits::kLimitMs);
        const Invoice saved = *DatabaseHelper::instance().getInvoice(id);
        // Compared with == on purpose, since QCOMPARE on doubles allows a small difference and
        // would accept the noise. Seventeen digits are enough to show it in the failure text,
        // where -1 means that no amount was stored.
        QVERIFY2(saved.paidAmount == 80.30, qPrintable(QString::number(saved.paidAmount.value_or(-1), 'g', 17)));
        QVERIFY2(saved.dueAmount == 19.70, qPrintable(QString::number(saved.dueAmount.value_or(-1), 'g', 17)));
    }

    // With a remembered printer in range no dialog is needed: the action scans, connects, writes
    // and disconnects by itself. Kitchen is second in the list, so taking simply the first device
    // found would fail here.
    void bluetoothPrintsOnTheRememberedPrinter()
    {
        RecordingPrinter device;
        device.devices = {printer("Counter", "AA:01"), printer("Kitchen", "AA:02")};
        waitForTask(BluetoothPrintService::saveLastDevice(printer("Kitchen", "AA:02")));
        InvoiceFormScreen *f = newBill(QStringLiteral("Ravi"));
        QTest::mouseClick(button(f, QStringLiteral("quickBluetooth")), Qt::LeftButton);
        QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Invoice saved and printed to Bluetooth"));
        QCOMPARE(device.calls.first(), QStringLiteral("scan"));
        QVERIFY(device.calls.contains(QStringLiteral("connect:AA:02")));
        QCOMPARE(device.calls.last(), QStringLiteral("disconnect"));
        const Invoice bill = stored().first();
        // The expected bytes are built from the bill as stored, so the receipt and the database
        // must agree.
        QCOMPARE(device.written, EscPosService::buildInvoiceBytes(bill, completeProfile()));
        QVERIFY(!printerDialog());
    }

    // Three ways to end up in the dialog: nothing to look for, an address that the scan does not
    // return, and a printer that is found but fails while writing.
    void bluetoothFallsBackToTheDialog_data()
    {
        QTest::addColumn<QString>("remembered"); // empty: none
        QTest::addColumn<bool>("failWrite");
        QTest::newRow("no remembered printer") << "" << false;
        QTest::newRow("remembered printer not in range") << "BB:99" << false;
        QTest::newRow("remembered printer fails") << "AA:01" << true;
    }

    void bluetoothFallsBackToTheDialog()
    {
        QFETCH(QString, remembered);
        QFETCH(bool, failWrite);
        RecordingPrinter device;
        device.devices = {printer("Counter", "AA:01"), printer("Kitchen", "AA:02"), printer("Bar", "AA:03")};
        device.failWrite = failWrite;
        if (!remembered.isEmpty())
            waitForTask(BluetoothPrintService::saveLastDevice({QStringLiteral("Old"), remembered}));
        InvoiceFormScreen *f = newBill(QStringLiteral("Ravi"));
        // Puts a known text in lastMessage, so that the check below judges only what was shown
        // after the click.
        SnackBar::show(window.get(), QStringLiteral("before"));
        QTest::mouseClick(button(f, QStringLiteral("quickBluetooth")), Qt::LeftButton);
        QTRY_VERIFY(printerDialog());
        BluetoothPrinterDialog *d = printerDialog();
        QTRY_COMPARE(chip(d), QStringLiteral("Found 3 device(s)"));
        QVERIFY(deviceRow(d, QStringLiteral("AA:03")));
        QVERIFY(SnackBar::lastMessage() != QStringLiteral("Invoice saved and printed to Bluetooth"));
        // The bill is stored before printing is tried, so it is there even though nothing has been
        // printed yet.
        QCOMPARE(stored().size(), 1);
        QTest::mouseClick(dialogButton(d, "closeButton"), Qt::LeftButton);
        QTRY_VERIFY(!printerDialog());
    }

    // Walks one dialog through select, connect, print, a failed print, a failed disconnect, a
    // disconnect and close. Each step starts from the state the last one left, so the order
    // matters.
    void dialogConnectsPrintsAndRemembers()
    {
        RecordingPrinter device;
        device.devices = {printer("Counter", "AA:01"), printer("Kitchen", "AA:02")};
        InvoiceFormScreen *f = newBill(QStringLiteral("Ravi"));
        QTest::mouseClick(button(f, QStringLiteral("quickBluetooth")), Qt::LeftButton);
        QTRY_VERIFY(printerDialog());
        BluetoothPrinterDialog *d = printerDialog();
        QTRY_VERIFY(deviceRow(d, QStringLiteral("AA:02")));
        // Connect waits for a selected device, and Print and Disconnect wait for a connection, so
        // all three start out disabled.
        QVERIFY(!dialogButton(d, "connectButton")->isEnabled());
        QVERIFY(!dialogButton(d, "printButton")->isEnabled());
        QVERIFY(!dialogButton(d, "disconnectButton")->isEnabled());

        QTest::mouseClick(deviceRow(d, QStringLiteral("AA:02")), Qt::LeftButton);
        QTRY_COMPARE(d->selectedDevice(), std::optional<PrinterDevice>(printer("Kitchen", "AA:02")));
        QVERIFY(deviceRow(d, QStringLiteral("AA:02"))->property("selected").toBool());
        QTest::mouseClick(dialogButton(d, "connectButton"), Qt::LeftButton);
        QTRY_COMPARE(chip(d), QStringLiteral("Connected to Kitchen"));
        QVERIFY(deviceRow(d, QStringLiteral("AA:02"))->findChild<QLabel *>(QStringLiteral("connectedMark")));
        QVERIFY(dialogButton(d, "printButton")->isEnabled());

        // What is printed is the form as it stands at Print.
        type(f, "clientName", QStringLiteral("Ravi Shah"));
        QTest::mouseClick(dialogButton(d, "printButton"), Qt::LeftButton);
        QTRY_COMPARE(chip(d), QStringLiteral("Printed"));
        const Invoice now = f->_buildCurrentInvoice(text(f, "invoiceNumber"));
        QCOMPARE(device.written, EscPosService::buildInvoiceBytes(now, completeProfile()));
        // The comparison above sets two results of the same builder side by side; this one looks
        // for the new name in the bytes themselves.
        QVERIFY(device.written.contains("Ravi Shah"));
        // The printer is now remembered by address and name, which is what the quick Bluetooth
        // action looks for the next time.
        QCOMPARE(Preferences::instance().stringOr(BluetoothPrintService::addressKey()), QStringLiteral("AA:02"));
        QCOMPARE(Preferences::instance().stringOr(BluetoothPrintService::nameKey()), QStringLiteral("Kitchen"));

        // A failed write is not reported as printed.
        device.failWrite = true;
        // The connection outlives the failed write, and the disconnect steps below depend on that.
        // failWrite stays set, as nothing after this prints.
        QTest::mouseClick(dialogButton(d, "printButton"), Qt::LeftButton);
        QTRY_COMPARE(chip(d), QStringLiteral("Print failed: Write failed"));

        // A failed disconnect leaves the dialog connected.
        device.failDisconnect = true;
        QTest::mouseClick(dialogButton(d, "disconnectButton"), Qt::LeftButton);
        // The first half is the dialog's own wording and the second is the error text from the
        // device, which here happen to be the same.
        QTRY_COMPARE(chip(d), QStringLiteral("Disconnect failed: Disconnect failed"));
        QVERIFY(d->isConnected());
        QVERIFY(dialogButton(d, "disconnectButton")->isEnabled());
        device.failDisconnect = false;
        // The same button is used again, which shows that a failed disconnect can be retried.
        QTest::mouseClick(dialogButton(d, "disconnectButton"), Qt::LeftButton);
        QTRY_COMPARE(chip(d), QStringLiteral("Disconnected"));
        QVERIFY(!dialogButton(d, "printButton")->isEnabled());
        QVERIFY(!dialogButton(d, "disconnectButton")->isEnabled());

        // Closing does not disconnect; the dialog shows no snack bar of its own.
        const int calls = int(device.calls.size());
        QTest::mouseClick(d->findChild<QWidget *>(QStringLiteral("backButton")), Qt::LeftButton);
        QTRY_VERIFY(!printerDialog());
        QCOMPARE(device.calls.size(), calls);
    }

    // The dialog is used without a form here. Its constructor starts the scan, so the test waits
    // for the device before selecting it, and waitForTask runs the connection to its end, so the
    // checks after it need no polling.
    void dialogReportsConnectFailure()
    {
        RecordingPrinter device;
        device.devices = {printer("Counter", "AA:01")};
        device.failConnect = true;
        BluetoothPrinterDialog d([] { return QByteArray("x"); });
        QTRY_COMPARE(d.devices().size(), 1);
        d.selectDevice(d.devices().first());
        waitForTask(d.connectSelected());
        QCOMPARE(d.statusText(), QStringLiteral("Connect failed: Connection refused"));
        QVERIFY(!d.isConnected());
        QVERIFY(!d.isConnecting());
        // The selection is kept after the failure, so the user can try to connect again at once.
        QVERIFY(dialogButton(&d, "connectButton")->isEnabled());
        QVERIFY(!dialogButton(&d, "printButton")->isEnabled());
    }

    // An empty scan and a failed one are expected to look the same to the user.
    void dialogWithNoPrinterInRange_data()
    {
        QTest::addColumn<bool>("failScan");
        QTest::newRow("none found") << false;
        QTest::newRow("scan failed") << true;
    }

    void dialogWithNoPrinterInRange()
    {
        QFETCH(bool, failScan);
        RecordingPrinter device;
        device.failScan = failScan;
        device.delayMs = 1; // the first scan is still running when the dialog shows
        BluetoothPrinterDialog d([] { return QByteArray(); });
        // Read straight after construction, before any events are handled, so the scan cannot have
        // finished yet. Refresh is disabled meanwhile.
        QCOMPARE(d.statusText(), QStringLiteral("Scanning..."));
        QVERIFY(!d.findChild<QWidget *>(QStringLiteral("refreshButton"))->isEnabled());
        QTRY_VERIFY(!d.isScanning());
        QCOMPARE(chip(&d), QStringLiteral("No devices found"));
        // isVisibleTo asks whether the label would show together with the dialog; the test itself
        // never shows the dialog, so isVisible would not answer that.
        QVERIFY(d.findChild<QLabel *>(QStringLiteral("noDevices"))->isVisibleTo(&d));
        QVERIFY(!dialogButton(&d, "connectButton")->isEnabled());
        QVERIFY(!dialogButton(&d, "printButton")->isEnabled());

        // Refresh finds a printer that came into range; the selection survives a refresh.
        device.failScan = false;
        device.devices = {printer("Counter", "AA:01")};
        QVERIFY(d.findChild<QWidget *>(QStringLiteral("refreshButton"))->isEnabled());
        waitForTask(d.refresh());
        QCOMPARE(chip(&d), QStringLiteral("Found 1 device(s)"));
        QVERIFY(!d.findChild<QLabel *>(QStringLiteral("noDevices"))->isVisibleTo(&d));
        d.selectDevice(d.devices().first());
        // The selected printer is missing from the next scan, yet it must stay selected and
        // Connect must stay enabled.
        device.devices.clear();
        waitForTask(d.refresh());
        QVERIFY(d.selectedDevice().has_value());
        QVERIFY(dialogButton(&d, "connectButton")->isEnabled());
    }

    void closedDialogIgnoresLateResults()
    {
        RecordingPrinter device;
        device.devices = {printer("Counter", "AA:01")};
        // Long enough for the test to close the dialog while the scan is still running.
        device.delayMs = 50;
        InvoiceFormScreen *f = newBill(QStringLiteral("Ravi"));
        QTest::mouseClick(button(f, QStringLiteral("quickBluetooth")), Qt::LeftButton);
        QTRY_VERIFY(printerDialog());
        // Becomes null if closing destroys the dialog. The last check accepts that, or a dialog
        // that still exists but has not taken in the late device.
        QPointer<BluetoothPrinterDialog> d = printerDialog();
        QVERIFY(d->isScanning());
        QTest::mouseClick(dialogButton(d, "closeButton"), Qt::LeftButton);
        QTRY_VERIFY(!printerDialog());
        // The form scans by itself only to look for a remembered printer, so this single scan is
        // the dialog's own.
        QCOMPARE(device.calls.count(QStringLiteral("scan")), 1); // no remembered printer: no look-up scan
        QTest::qWait(150); // a pause for the late scan result, which must change nothing
        QVERIFY(!printerDialog());
        QVERIFY(!d || d->devices().isEmpty());
    }

    // An empty shop profile must still give a receipt. The bytes come from a callback that holds
    // its own copy of the bill, and the dialog has to be connected before printReceipt is called.
    void dialogPrintsWithoutAShopProfile()
    {
        RecordingPrinter device;
        device.devices = {printer("Counter", "AA:01")};
        Invoice bill;
        bill.invoiceNumber = QStringLiteral("007");
        bill.clientName = QStringLiteral("Ravi");
        bill.items = {line(QStringLiteral("Rice"), 1, 10)};
        BluetoothPrinterDialog d([bill] { return EscPosService::buildInvoiceBytes(bill, ShopProfile::empty()); });
        QTRY_COMPARE(d.devices().size(), 1);
        d.selectDevice(d.devices().first());
        waitForTask(d.connectSelected());
        waitForTask(d.printReceipt());
        QCOMPARE(d.statusText(), QStringLiteral("Printed"));
        QCOMPARE(device.written, EscPosService::buildInvoiceBytes(bill, ShopProfile::empty()));
    }
};

// The class uses Q_OBJECT inside a source file, so the generated moc file has to be included after
// it, as done below; without it the program would not link.
TAMRIVO_TEST_MAIN(TestInvoiceFormActions)
} // namespace tst_invoice_form_actions
#include "tst_invoice_form_actions.moc"
