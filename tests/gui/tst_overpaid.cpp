/*
 * Checks that a bill or tax invoice paid beyond its total names the amount to return, on cards,
 * history texts, forms, PDFs and receipts alike. Two builders make the fixed documents. The slots
 * pass them to the functions that give card and status texts, to forms pushed on the window, and
 * to the paper generators, whose text is then searched for pieces in order. The surplus is stored
 * in neither document, so each output has to work it out from paid and total. The store, account
 * and window are opened before each data row and closed after it.
 */
#include "await_task.h"
#include "invoice_fixtures.h"
#include "models/invoice_template.h"
#include "pdf_text.h"
#include "screens/billing/invoice_form_screen.h"
#include "screens/business/business_template_form_screen.h"
#include "screens/home/home_screen_widgets.h"
#include "screens/invoices/history_screen.h"
#include "screens/invoices/invoice_card.h"
#include "services/documents/invoice_template_pdf_service.h"
#include "services/documents/pdf_service.h"
#include "services/documents/thermal_pdf_service.h"
#include "services/printing/escpos_service.h"
#include "services/storage/database_helper.h"
#include "shop_fixture.h"
#include "test_main.h"
#include "widgets/navigator.h"
#include "widgets/text_field.h"

#include <QLabel>
#include <QtTest>
#include <memory>

// Two counters each take a bill's whole balance: paid ends above the total, stored as due 0 and
// "Paid". Every screen and paper that shows the due also says what goes back to the customer.
namespace tst_overpaid {
namespace {

// 3 x 145.50 = 436.50, no tax. 100.00 paid and synced; then each counter takes the balance
// 436.50 - 100.00 = 336.50: paid 100.00 + 336.50 + 336.50 = 773.00, to return 773.00 - 436.50
// = 336.50.
Invoice bill(double paid, double due, const QString &status)
{
    // The shared fixture supplies the fields that do not matter here. Tax, discount and client GST
    // number are overwritten, so that subtotal and total are the same figure and only the payment
    // varies.
    Invoice b = InvoiceFixtures::invoice(QStringLiteral("001"), 0);
    b.billType = QStringLiteral("Other Business");
    b.items = {InvoiceFixtures::line(QStringLiteral("Basmati Rice 1 kg"), 3, 145.50)};
    b.subtotal = b.total = 436.50;
    b.taxRate = 0;
    b.taxAmount = 0;
    b.cgstRate = b.sgstRate = b.cgstAmount = b.sgstAmount = std::nullopt;
    b.clientGstNumber = std::nullopt;
    b.discountAmount = 0;
    b.discountType = QStringLiteral("none");
    b.discountValue = 0;
    // The three arguments are stored as given and nothing is worked out from them, so a caller has
    // to pass figures that agree: 100.00 paid goes with 336.50 due, since 436.50 - 100.00 =
    // 336.50.
    b.paidAmount = paid;
    b.dueAmount = due;
    b.status = status;
    return b;
}

// Grand total 1,180.00 (1,000.00 taxable, 18% GST 180.00); 400.00 paid and synced, then each
// counter takes the balance 780.00: paid 400.00 + 780.00 + 780.00 = 1,960.00, to return
// 1,960.00 - 1,180.00 = 780.00.
InvoiceTemplate taxInvoice()
{
    // This model holds its amounts as text and nothing here adds them up. Change one and the
    // others must follow by hand: 1000.00 + 90.00 + 90.00 = 1180.00.
    InvoiceTemplate t;
    t.businessName = QStringLiteral("Ravi Stores");
    t.invoiceType = QStringLiteral("TAX INVOICE");
    t.invoiceNo = QStringLiteral("TI-7");
    t.date = QStringLiteral("01/03/2025");
    t.customerName = QStringLiteral("Sunita Deshpande");
    invoice_template::InvoiceItem line;
    line.sno = QStringLiteral("1");
    line.description = QStringLiteral("Steel Tumbler 250 ml");
    line.quantity = QStringLiteral("10");
    line.rate = QStringLiteral("100");
    line.amount = QStringLiteral("1000.00");
    line.gstRate = QStringLiteral("18");
    line.total = QStringLiteral("1180.00");
    t.items = {line};
    t.totalAmount = t.taxableAmount = QStringLiteral("1000.00");
    t.cgstAmount = t.sgstAmount = QStringLiteral("90.00");
    t.grandTotal = QStringLiteral("1180.00");
    t.paymentMode = QStringLiteral("Cash");
    t.paidAmount = QStringLiteral("1960.00");
    t.balanceAmount = QStringLiteral("0.00");
    return t;
}

// Gives the text shown after a field's value, or an empty string when the label is missing or
// hidden. A Qt widget counts as visible only once its window is shown, so the form has to be on
// screen before this is called.
QString suffixOf(TextField *field)
{
    auto *label = field->findChild<QLabel *>(QStringLiteral("fieldSuffix"));
    return label && label->isVisible() ? label->text() : QString();
}
} // namespace

// QObject stands first because moc requires it of a class with several bases. ShopFixture is a
// private base that lends the slots the window, the environment and the calls that open and close
// them.
class TstOverpaid : public QObject, ShopFixture {
    Q_OBJECT

private slots:
    void init()
    {
        openStore();
        openAccount();
        openWindow(QSize(1280, 900));
    }

    void cleanup()
    {
        // The shop is closed while the environment is still held, and the environment is released
        // last.
        closeShop();
        env.reset();
    }

    // The rows cover paid above, equal to and below the total. The overpaid and part-paid rows
    // happen to share one figure, 773.00 - 436.50 = 336.50 and 436.50 - 100.00 = 336.50, so the
    // wording around the number is what tells them apart.
    void billScreensSayWhatGoesBack_data()
    {
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("due");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("homeDue");
        QTest::addColumn<QString>("listBadge");
        QTest::addColumn<QString>("historyStatus");
        QTest::addColumn<QString>("historyChip");
        QTest::addColumn<QString>("formSuffix");
        QTest::newRow("both counters took the balance")
            << 773.0 << 0.0 << "Paid" << "Overpaid: ₹336.50 to return" << "OVERPAID ₹336.50" << "Overpaid"
            << "Overpaid: ₹336.50 to return" << "Overpaid: ₹336.50 to return";
        // Due and status are the same as in the overpaid row and only the paid amount differs. A
        // text chosen by due or status alone would therefore fail one of the two rows.
        QTest::newRow("paid exactly") << 436.5 << 0.0 << "Paid" << "" << "PAID" << "Paid" << "" << "";
        // 436.50 - 100.00 = 336.50 still due.
        QTest::newRow("part paid") << 100.0 << 336.5 << "Pending" << "Due: ₹336.50" << "" << "Due" << "Due: ₹336.50"
                                   << "";
    }

    void billScreensSayWhatGoesBack()
    {
        QFETCH(double, paid);
        QFETCH(double, due);
        QFETCH(QString, status);
        const Invoice b = bill(paid, due, status);
        QTEST(HomeCardFace::of(b).due, "homeDue");
        // The face is built with the flag both ways, and the badge must not depend on it.
        QTEST(InvoiceCardFace::of(b, false).badge, "listBadge");
        QTEST(InvoiceCardFace::of(b, true).badge, "listBadge");
        QTEST(HistoryScreen::statusLabel(b), "historyStatus");
        QTEST(HistoryScreen::dueChipText(b), "historyChip");

        auto *form = new InvoiceFormScreen(b, b.billType);
        window->navigator()->push(form);
        // Lets the pushed form appear before its suffix is read. On a hidden form the suffix would
        // read as empty, which fails the overpaid row and lets the other two pass without proving
        // anything.
        QCoreApplication::processEvents();
        QTEST(suffixOf(form->field(QStringLiteral("dueAmount"))), "formSuffix");
        // The field itself keeps the stored due with two decimals, 0.00 for the overpaid bill. The
        // amount to return appears only beside it.
        QCOMPARE(form->field(QStringLiteral("dueAmount"))->text(), QString::number(due, 'f', 2));
    }

    void taxInvoiceSaysWhatGoesBack()
    {
        // One template feeds the form, the PDF and the receipt, and each has to derive 1960.00 -
        // 1180.00 = 780.00 from the text amounts.
        const InvoiceTemplate t = taxInvoice();
        auto *form = new BusinessTemplateFormScreen(t, t.invoiceType);
        window->navigator()->push(form);
        QCoreApplication::processEvents();
        QCOMPARE(form->field(QStringLiteral("balanceAmount"))->text(), QStringLiteral("0.00"));
        QCOMPARE(suffixOf(form->field(QStringLiteral("balanceAmount"))), QStringLiteral("Overpaid: ₹780.00 to return"));

        const PdfText pdf(awaitTask(InvoiceTemplatePdfService::generatePdfBytes(t, std::nullopt)));
        // Checked first, so that a PDF that cannot be read fails here and not as a missing phrase
        // below.
        QVERIFY(pdf.ok());
        QString why;
        QVERIFY2(PdfText::inOrder(pdf.all(), {QStringLiteral("Paid: 1960.00"), QStringLiteral("Due: 0.00"),
                                              QStringLiteral("Overpaid: 780.00 to return")}, &why),
                 qPrintable(why + QStringLiteral("\n") + pdf.all()));

        // Latin-1 turns each byte into one character, so printer control bytes do not stop the
        // search. The receipt groups thousands, 1,960.00 where the PDF has 1960.00, and calls the
        // surplus "Change".
        const QString receipt = QString::fromLatin1(EscPosService::buildBusinessTemplateBytes(t));
        QVERIFY2(PdfText::inOrder(receipt, {QStringLiteral("Paid"), QStringLiteral("1,960.00"), QStringLiteral("Change"),
                                            QStringLiteral("780.00")}, &why),
                 qPrintable(why + QStringLiteral("\n") + receipt));
    }

    // The papers of the bill both counters overpaid: paid 773.00, due 0.00, 336.50 back.
    void billPapersShowTheChange_data()
    {
        QTest::addColumn<QString>("paper");
        QTest::addColumn<QString>("pieces"); // in this order, "|" between
        QTest::newRow("default A4") << "a4" << "Total|436.50|Paid Amount:|773.00|Due Amount:|0.00|Change:|336.50";
        QTest::newRow("receipt 58 mm") << "58" << "Total|436.50|Paid|773.00|Due|0.00|Change|336.50";
        QTest::newRow("receipt 80 mm") << "80" << "Total|436.50|Paid|773.00|Due|0.00|Change|336.50";
        QTest::newRow("receipt printer") << "escpos" << "Total|436.50|Paid|773.00|Due|0.00|Change|336.50";
    }

    void billPapersShowTheChange()
    {
        QFETCH(QString, paper);
        QFETCH(QString, pieces);
        const Invoice b = bill(773, 0, QStringLiteral("Paid"));
        const ShopProfile shop = InvoiceFixtures::lotusShop();
        QString text;
        // The last branch passes any other paper name on as the receipt width, so a new kind of
        // paper needs its own branch before it.
        if (paper == QLatin1String("escpos"))
            text = QString::fromLatin1(EscPosService::buildInvoiceBytes(b, shop));
        else if (paper == QLatin1String("a4"))
            text = PdfText(awaitTask(PdfService::generateInvoiceBytes(b, shop))).all();
        else
            text = PdfText(awaitTask(ThermalPdfService::generateInvoiceBytes(b, shop, paper))).all();
        QString why;
        QVERIFY2(PdfText::inOrder(text, pieces.split(QLatin1Char('|')), &why), qPrintable(why + QStringLiteral("\n") + text));
    }
};

TAMRIVO_TEST_MAIN(TstOverpaid)
} // namespace tst_overpaid
#include "tst_overpaid.moc"
