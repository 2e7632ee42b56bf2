/*
 * Builds invoices from one shared fixture, renders them through the PDF service and reads the text
 * back from the bytes to check what prints and in which order. Tests of computed figures run the
 * form's own arithmetic first, so that line tax, printed totals and grand total are checked
 * against each other. Layout rules such as column widths and the UPI request are asked of the
 * layout class directly, and one helper lays its blocks out on a single page to compare PDF and
 * screen. Each test changes a fresh copy of the fixture, but the receipt paper width is shared
 * state and has to be put back after use.
 */
#include "await_task.h"
#include "pdf_text.h"
#include "test_env.h"
#include "services/billing/business_invoice_math.h"
#include "services/documents/business_invoice_layout.h"
#include "services/documents/invoice_template_pdf_service.h"
#include "services/printing/escpos_service.h"
#include "services/printing/receipt_paper.h"
#include "test_main.h"

#include <QMap>
#include <QtTest>

// The UPI table below stores optional texts in its columns, and QtTest passes column values around
// as metatypes. The macro specialises a Qt template, so it stands at global scope, before the
// namespace opens.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace tst_business_invoice_pdf {

using Layout = BusinessInvoiceLayout;
using Line = invoice_template::InvoiceItem;

namespace {

// An item of 2 x 500 = 1000.00 at 18 %. It holds both splits of the tax, 90.00 + 90.00 and 180.00,
// so the same item can be printed under either supply. The figures are literals: a test that
// changes quantity or rate must have them recomputed, or not look at them.
Line line(int sno, const QString &description)
{
    Line l;
    l.sno = QString::number(sno);
    l.description = description;
    l.hsnSac = QStringLiteral("8414");
    l.quantity = QStringLiteral("2");
    l.quantityType = QStringLiteral("Pcs");
    l.rate = QStringLiteral("500");
    l.amount = QStringLiteral("1000.00");
    l.discount = QStringLiteral("0.00");
    l.taxableValue = QStringLiteral("1000.00");
    l.gstRate = QStringLiteral("18%");
    l.gstAmount = QStringLiteral("180.00");
    l.cgstRate = QStringLiteral("9.00%");
    l.cgstAmount = QStringLiteral("90.00");
    l.sgstRate = QStringLiteral("9.00%");
    l.sgstAmount = QStringLiteral("90.00");
    // Written differently from the "18%" of gstRate on purpose of the search: finding "18.0%" in
    // the text shows that the IGST rate was printed.
    l.igstRate = QStringLiteral("18.0%");
    l.igstAmount = QStringLiteral("180.00");
    l.total = QStringLiteral("1180.00");
    return l;
}

// An invoice that fills every optional block. The seller's GSTIN starts with 27 and the customer's
// with 29, yet the tax is charged as CGST and SGST; the amounts outweigh the state codes, so this
// prints as a supply within the state.
InvoiceTemplate invoice(int lines = 1)
{
    InvoiceTemplate t;
    t.businessName = QStringLiteral("Sharma & Sons Traders");
    t.address = QStringLiteral("12 MG Road, Pune");
    t.mobileNo = QStringLiteral("+91 9876543210");
    t.email = QStringLiteral("sharma@example.in");
    t.gstNo = QStringLiteral("27ABCDE1234F1Z0");
    t.panNo = QStringLiteral("ABCDE1234F");
    t.website = QStringLiteral("sharma.example.in");
    t.invoiceType = QStringLiteral("TAX INVOICE");
    t.invoiceNo = QStringLiteral("007");
    t.date = QStringLiteral("05/03/2025");
    t.time = QStringLiteral("09:07");
    t.customerName = QStringLiteral("Asha Devi");
    t.customerAddress = QStringLiteral("5 Lake Road");
    t.customerMobile = QStringLiteral("+91 9000000001");
    t.customerGst = QStringLiteral("29AAAAA0000A1ZY");
    for (int i = 0; i < lines; ++i)
        t.items << line(i + 1, QStringLiteral("Ceiling fan %1").arg(i + 1));
    // The totals are those of a single line, 1000.00 + 90.00 + 90.00 = 1180.00, whatever number of
    // lines was asked for. Tests with more lines check structure only, or call sumLines.
    t.totalAmount = t.taxableAmount = QStringLiteral("1000.00");
    t.totalDiscount = QStringLiteral("0.00");
    t.cgstAmount = t.sgstAmount = QStringLiteral("90.00");
    t.igstAmount = QStringLiteral("0");
    t.grandTotal = QStringLiteral("1180.00");
    t.totalInWords = QStringLiteral("One Thousand One Hundred Eighty Only");
    t.bankName = QStringLiteral("State Bank");
    t.bankBranch = QStringLiteral("Camp");
    t.bankAccount = QStringLiteral("1234567890");
    t.bankIfsc = QStringLiteral("SBIN0000001");
    t.terms = QStringLiteral("Goods once sold are not taken back");
    t.paidAmount = QStringLiteral("0");
    t.paymentMode = QStringLiteral("UPI");
    t.balanceAmount = QStringLiteral("1180.00");
    t.upiId = QStringLiteral("sharma@okbank");
    t.upiName = QStringLiteral("Sharma Traders");
    return t;
}

// Waits for the service's task, so that a test can use the bytes as a plain value. Without a
// profile the invoice's own fields are all the renderer gets.
QByteArray bytesOf(const InvoiceTemplate &t, const std::optional<ShopProfile> &p = std::nullopt)
{
    return awaitTask(InvoiceTemplatePdfService::generatePdfBytes(t, p));
}

// The invoice's totals as the form sums its lines under the supply.
void sumLines(InvoiceTemplate &t, BusinessInvoiceMath::Supply supply)
{
    // Reads the items alone, so they must be complete and already computed for the same supply.
    // The amount in words, the paid amount and the balance are not touched and keep the fixture's
    // values.
    const BusinessInvoiceMath::Totals totals = BusinessInvoiceMath::totals(t.items, supply, QString());
    t.totalAmount = totals.totalAmount;
    t.totalDiscount = totals.totalDiscount;
    t.taxableAmount = totals.taxableAmount;
    t.cgstAmount = totals.cgstAmount;
    t.sgstAmount = totals.sgstAmount;
    t.igstAmount = totals.igstAmount;
    t.grandTotal = totals.grandTotal;
}

// The texts of each named block, in drawing order, after laying the blocks out on one page.
QMap<QString, QStringList> textsByBlock(const BusinessInvoiceLayout &layout, double width)
{
    // The list is held because the same blocks are visited again after the layout; asking the
    // layout for its blocks a second time could give others that were not laid out.
    const QList<pdf::Block> blocks = layout.blocks();
    pdf::Document doc;
    pdf::PageFormat page;
    page.width = width;
    // Tall enough that nothing breaks over a page, so each block's texts stay together.
    page.height = 1e6;
    doc.addFlow(page, blocks);
    doc.layout();
    QMap<QString, QStringList> out;
    for (const pdf::Block &top : blocks) {
        // The outer visit looks for named nodes, the inner one gathers the texts beneath each. A
        // named block inside another has its texts listed under both names.
        top->visit(QPointF(), [&](const pdf::Node &b, QRectF) {
            if (b.name.isEmpty())
                return;
            QStringList texts;
            b.visit(QPointF(), [&](const pdf::Node &n, QRectF) {
                if (auto *t = dynamic_cast<const pdf::TextNode *>(&n))
                    texts << t->plainText();
            });
            // A name met twice keeps the texts of its last block. The map sorts by name, which
            // lets two layouts be compared by their keys whatever order the blocks were drawn in.
            out.insert(b.name, texts);
        });
    }
    return out;
}

} // namespace

// The business invoice PDF: texts of every block, the IGST column, page breaks in the table
// and the UPI request.
class TstBusinessInvoicePdf : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;

private slots:
    // QtTest runs this before every test function and every data row, and cleanup after it, so no
    // row sees the environment of the one before.
    void init() { env = std::make_unique<TestEnv>(); }
    void cleanup() { env.reset(); }

    void everyBlockInOrder()
    {
        PdfText pdf(bytesOf(invoice()));
        QVERIFY(pdf.ok());
        QCOMPARE(pdf.pageCount(), 1);
        // A4 in points, 595.28 x 841.89, rounded to whole numbers.
        QCOMPARE(pdf.pageSize(0).toSize(), QSize(595, 842));
        QString why;
        // The order is part of the check, so a figure is listed again at each place where it
        // prints: 1180.00 is the line's total, then the grand total, then the amount due beside
        // the QR code and once more below it.
        const char *const pieces[] = {
            "GSTIN: 27ABCDE1234F1Z0", "PAN: ABCDE1234F", "Mo: +91 9876543210", "TAX INVOICE",
            "ORIGINAL FOR RECIPIENT", "Reverse charge: No", "Sharma & Sons Traders", "12 MG Road, Pune", "Email: sharma@example.in",
            "Website: sharma.example.in", "Invoice No: 007", "Date: 05/03/2025", "Time: 09:07",
            "Billing Details:", "Name: Asha Devi", "Address: 5 Lake Road", "Mobile: +91 9000000001",
            "GSTIN: 29AAAAA0000A1ZY", "SNO", "Description", "HSN/SAC", "Qty", "Rate", "Amount", "Discount",
            "Taxable", "Value", "CGST", "SGST", "Total", "1", "Ceiling fan 1", "8414", "2", "500", "1000.00",
            "9.00%", "90.00", "1180.00", "Total Amount:", "1000.00", "Total Discount:", "Taxable Amount:",
            "CGST Amount:", "SGST Amount:", "Grand Total:", "1180.00",
            "Total Amount in Words: One Thousand One Hundred Eighty Only", "Bank Details:", "State Bank, Camp",
            "A/c No: 1234567890", "IFSC: SBIN0000001", "UPI Payment Details:", "Payment Mode",
            "Name: Sharma Traders", "UPI ID: sharma@okbank", "Scan QR to Pay", "Due: 1180.00", "UPI",
            "Paid: 0", "Due: 1180.00", "Authorised Signatory", "Thank you for your business!",
            "Terms & Conditions:", "Goods once sold are not taken back"};
        QStringList list;
        for (const char *p : pieces)
            list << QString::fromUtf8(p);
        QVERIFY2(PdfText::inOrder(pdf.all(), list, &why), qPrintable(why));
        // The fixture's IGST of "0" must leave neither a column title nor a totals row. The
        // "State:" line, which optionalBlocksLeftOut brings out by removing the customer's GSTIN,
        // stays away here too.
        QVERIFY(!pdf.all().contains(QStringLiteral("IGST")));
        QVERIFY(!pdf.all().contains(QStringLiteral("State:")));
    }

    // The charged amounts decide first, and the state codes count only when no tax is charged. The
    // seller's code is 27: a 29 customer with CGST 90.00 is still within the state, and a 27
    // customer with IGST 180.00 is still another state. With both at zero, 27 against 29 means
    // IGST and 27 against 27 does not. "0" and "0.00" both count as zero.
    void igstColumnAndRow_data()
    {
        QTest::addColumn<QString>("cgst");
        QTest::addColumn<QString>("igst");
        QTest::addColumn<QString>("customerGst");
        QTest::addColumn<bool>("inUse");
        QTest::newRow("within state") << "90.00" << "0.00" << "29AAAAA0000A1ZY" << false;
        QTest::newRow("other state") << "0.00" << "180.00" << "27AAAAA0000A1Z2" << true;
        QTest::newRow("no tax, states differ") << "0.00" << "0.00" << "29AAAAA0000A1ZY" << true;
        QTest::newRow("no tax, same state") << "0.00" << "0" << "27AAAAA0000A1Z2" << false;
    }

    // CGST + SGST or IGST, never both: the columns and the totals rows follow the supply.
    void igstColumnAndRow()
    {
        QFETCH(QString, cgst);
        QFETCH(QString, igst);
        QFETCH(QString, customerGst);
        QFETCH(bool, inUse);
        InvoiceTemplate t = invoice();
        t.cgstAmount = t.sgstAmount = cgst;
        t.igstAmount = igst;
        t.customerGst = customerGst;
        QCOMPARE(Layout::igstInUse(t), inUse);
        // The CGST and SGST columns give way to one IGST column, so the table has ten columns
        // instead of eleven.
        QCOMPARE(Layout::columnTitles(inUse).size(), inUse ? 10 : 11);
        for (const Layout::Target target : {Layout::Target::Pdf, Layout::Target::Screen}) {
            double sum = 0;
            for (double w : Layout::columnWidths(inUse, target))
                sum += w;
            // The table's width is fixed for each target, so a column that goes must leave its
            // width to the others. A change to one width has to be balanced in the same set, for
            // both targets.
            QCOMPARE(sum, target == Layout::Target::Pdf ? 525.0 : 600.0);
            QCOMPARE(Layout::columnWidths(inUse, target).size(), Layout::columnTitles(inUse).size());
        }
        const QString text = PdfText(bytesOf(t)).all();
        QCOMPARE(text.contains(QStringLiteral("IGST Amount:")), inUse);
        // The place of supply comes from the first two digits of the customer's GSTIN, and it
        // prints only when IGST is in use. The seller's code plays no part in the text: the 27
        // customer of the "other state" row prints Maharashtra.
        const QString supply = customerGst.startsWith(QLatin1String("29")) ? QStringLiteral("Place of Supply: Karnataka (29)")
                                                                           : QStringLiteral("Place of Supply: Maharashtra (27)");
        QCOMPARE(text.contains(supply), inUse);
        // The fixture's halves print as 9.00%, so this text can come only from the IGST column.
        QCOMPARE(text.contains(QStringLiteral("18.0%")), inUse);
        QCOMPARE(text.contains(QStringLiteral("CGST Amount:")), !inUse);
        QCOMPARE(text.contains(QStringLiteral("SGST")), !inUse);
    }

    // A tax invoice to another state as the form makes it, lines at 5 % and 18 %: each prints
    // its IGST at the whole rate, and the totals it prints add up to the grand total.
    // 3 x 145.50 = 436.50 x 5 % = 21.825 -> 21.83 (halves would be 10.91 each); 458.33.
    // 1 x 102.25 x 18 % = 18.405 -> 18.41 (halves 9.20 each); 120.66.
    // 2 x 48.75 = 97.50 - 10.00 = 87.50 x 5 % = 4.375 -> 4.38; 91.88.
    // 4 x 250 = 1,000.00 x 18 % = 180.00; 1,180.00.
    // IGST 224.62; grand 1,626.25 + 224.62 = 1,850.87 = 458.33 + 120.66 + 91.88 + 1,180.00.
    void interStateLinesPrintIgst()
    {
        using M = BusinessInvoiceMath;
        // Description, quantity, rate, discount and GST rate, as typed. split keeps empty parts,
        // so a line without a discount still has its GST rate at index 4.
        const QList<QStringList> typed = {QStringLiteral("Table fan|3|145.50||5").split(QLatin1Char('|')),
                                          QStringLiteral("Exhaust fan|1|102.25||18").split(QLatin1Char('|')),
                                          QStringLiteral("Fan regulator|2|48.75|10|5").split(QLatin1Char('|')),
                                          QStringLiteral("Ceiling fan|4|250||18").split(QLatin1Char('|'))};
        // No fixture lines: the four typed ones are added below, and the fixture's totals are
        // replaced after them.
        InvoiceTemplate t = invoice(0);
        t.customerGst = QStringLiteral("29AAAAA0000A1ZY");
        for (const QStringList &f : typed) {
            // The serial number is one past the lines added so far. line() fills in the amounts of
            // 2 x 500 at 18 %, which do not belong to these inputs; lineStep works them out again
            // from the four fields set here.
            Line l = line(int(t.items.size()) + 1, f[0]);
            l.quantity = f[1];
            l.rate = f[2];
            l.discount = f[3];
            l.gstRate = f[4] + QLatin1Char('%');
            t.items << M::lineStep(l, M::Supply::OtherState);
        }
        // Comes after the last line is added, since the sums are taken from the items present at
        // the time of the call.
        sumLines(t, M::Supply::OtherState);
        QCOMPARE(t.igstAmount, QStringLiteral("224.62"));
        QCOMPARE(t.grandTotal, QStringLiteral("1850.87"));
        const QString text = PdfText(bytesOf(t)).all();
        for (const char *figure : {"21.83", "458.33", "18.41", "120.66", "4.38", "91.88", "180.00", "1180.00",
                                   "224.62", "1850.87", "5.0%", "18.0%"})
            QVERIFY2(text.contains(QLatin1String(figure)), figure);
        // The halves must not show up. Rounded on their own, two of 10.91 make 21.82 and two of
        // 9.20 make 18.40, each 0.01 short of the whole-rate tax of 21.83 and 18.41.
        QVERIFY2(!text.contains(QStringLiteral("10.91")) && !text.contains(QStringLiteral("9.20")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("CGST")) && !text.contains(QStringLiteral("SGST")), qPrintable(text));
        // Added in whole hundredths, so that no binary fraction can blur a difference of 0.01:
        // 45833 + 12066 + 9188 + 118000 = 185087.
        qint64 lineTotals = 0;
        for (const Line &l : t.items) {
            // The unused halves are written as "0.00", not left empty and not left at the 90.00
            // that line() put there.
            QCOMPARE((QStringList{l.cgstAmount, l.sgstAmount}), (QStringList{QStringLiteral("0.00"), QStringLiteral("0.00")}));
            lineTotals += qRound64(M::readAmount(l.total) * 100);
        }
        QCOMPARE(lineTotals, 185087);
    }

    // Lines as the form makes them: a catalogue price of 112 (its texts "112.0") at 5 %, and
    // Fresh Milk 30 x 56.00 = 1,680.00. A bill of supply charges them no tax and prints no tax
    // rows: grand total 1,792.00. As a cash memo each line's halves are rounded on their own:
    // 112.00 x 2.5 % = 2.80, 1,680.00 x 2.5 % = 42.00; 1,792.00 + 89.60 = 1,881.60, and the lines'
    // totals (117.60 + 1,764.00) make it.
    void billOfSupplyAndComputedFigures_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("grand");
        // 112.00 + 1,680.00 without tax, against the same two lines with 5 % on top. Both rows use
        // identical goods, so the type alone makes the difference.
        QTest::newRow("bill of supply") << "BILL OF SUPPLY" << "1792.00";
        QTest::newRow("cash memo") << "CASH MEMO" << "1881.60";
    }

    void billOfSupplyAndComputedFigures()
    {
        QFETCH(QString, type);
        QFETCH(QString, grand);
        using M = BusinessInvoiceMath;
        // Whether tax is charged follows from the invoice type: no for a bill of supply, yes for a
        // cash memo. The flag goes into both gstStep calls and then decides what the printed text
        // may contain.
        const bool taxed = M::chargesGst(type);
        Item bread;
        bread.id = QStringLiteral("item-9");
        bread.description = QStringLiteral("Brown Bread (400 g)");
        bread.price = 112;
        invoice_template::InvoiceItem first = M::catalogueLine(bread, 1);
        // Set between the two calls because gstStep reads the rate from the line. 112.00 at 5 %
        // gives 2.80 + 2.80 and a total of 117.60 when taxed, and stays 112.00 when not.
        first.gstRate = QStringLiteral("5%");
        first = M::gstStep(first, M::Supply::WithinState, taxed);
        // The dialog's fields as texts, with an empty discount. The result is optional, so it is
        // checked before it is dereferenced below.
        const std::optional<invoice_template::InvoiceItem> milk =
            M::dialogLine({QStringLiteral("Fresh Milk (1 L)"), QStringLiteral("0401"), QStringLiteral("30"), QStringLiteral("Ltr"),
                           QStringLiteral("56"), QString(), QStringLiteral("5"), std::nullopt});
        QVERIFY(milk);
        InvoiceTemplate t = invoice(0);
        t.invoiceType = type;
        // The seller's own state code, in keeping with the WithinState supply that the lines are
        // computed for.
        t.customerGst = QStringLiteral("27AAAAA0000A1Z2");
        // The dialog's line passes through gstStep here as well, so both lines follow the same tax
        // flag before they are summed.
        t.items = {first, M::gstStep(*milk, M::Supply::WithinState, taxed)};
        sumLines(t, M::Supply::WithinState);
        QCOMPARE(t.grandTotal, grand);
        // The grand total is summed from amounts and taxes, not from the line totals, so this
        // shows that rounding each line's halves has not pulled the two apart.
        QCOMPARE(M::readAmount(t.items[0].total) + M::readAmount(t.items[1].total), M::readAmount(grand));
        // The bread prints 112.00 as its amount and its taxable value. Untaxed, its total is
        // 112.00 too, which makes three; taxed, the total is 117.60 and two remain.
        const QString text = PdfText(bytesOf(t)).all();
        // The line's amount, taxable value and total as figures; its typed rate stays as typed.
        QVERIFY2(text.count(QStringLiteral("112.00")) >= (taxed ? 2 : 3), qPrintable(text));
        QCOMPARE(text.contains(QStringLiteral("CGST Amount:")), taxed);
        QCOMPARE(text.contains(QStringLiteral("SGST Amount:")), taxed);
        // Untaxed, the table drops its tax columns too (no "CGST" title, no "0.00%" rates) and
        // the description takes their width.
        QCOMPARE(text.contains(QStringLiteral("CGST")), taxed);
        // No percent sign at all may be left on an untaxed invoice, which also rules out a rate
        // column filled with zeros.
        QCOMPARE(text.contains(QLatin1Char('%')), taxed);
        for (const Layout::Target target : {Layout::Target::Pdf, Layout::Target::Screen}) {
            double sum = 0;
            // The first argument says that IGST is not in use, the last whether tax columns exist
            // at all. Without them the remaining widths must still fill the whole table.
            for (double w : Layout::columnWidths(false, target, taxed))
                sum += w;
            QCOMPARE(sum, target == Layout::Target::Pdf ? 525.0 : 600.0);
            QCOMPARE(Layout::columnWidths(false, target, taxed).size(), Layout::columnTitles(false, taxed).size());
        }
        QVERIFY2(text.contains(grand), qPrintable(text));
        // Only a tax invoice states reverse charge.
        QVERIFY(!text.contains(QStringLiteral("Reverse charge")));
    }

    // A long invoice continues its table between rows over pages: every page says which of how
    // many it is, each after the first names the paper and its number as its type calls it and opens
    // its lines with the column titles; the totals, payment, signatory and terms end the last page.
    void longTableRepeatsItsTitlesOnEveryPage_data()
    {
        // An empty igst text means no IGST. The types vary because the head of a continued page
        // spells each in its own way, and the long business name shows that the head and the page
        // count survive beside a name of that length.
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("igst");
        QTest::addColumn<QString>("business");
        QTest::addColumn<QString>("head");
        const QString shop = QStringLiteral("Sharma & Sons Traders");
        const QString longShop = QStringLiteral("Shree Ganesh Traders & General Provision Stores Wholesale Co");
        QTest::newRow("35 lines eleven columns") << 35 << QStringLiteral("TAX INVOICE") << "" << shop << "Tax Invoice No: 007";
        QTest::newRow("90 lines twelve columns long name")
            << 90 << QStringLiteral("TAX INVOICE") << "50" << longShop << "Tax Invoice No: 007";
        QTest::newRow("90 lines bill of supply") << 90 << QStringLiteral("BILL OF SUPPLY") << "" << shop << "Bill of Supply No: 007";
        QTest::newRow("35 lines cash memo long name") << 35 << QStringLiteral("CASH MEMO") << "" << longShop << "Cash Memo No: 007";
    }

    void longTableRepeatsItsTitlesOnEveryPage()
    {
        QFETCH(int, lines);
        QFETCH(QString, type);
        QFETCH(QString, igst);
        QFETCH(QString, business);
        QFETCH(QString, head);
        // The totals stay those of one line. That does no harm, since the checks below look for
        // labels, lines and page texts and not for sums.
        InvoiceTemplate t = invoice(lines);
        t.invoiceType = type;
        t.igstAmount = igst;
        t.businessName = business;
        PdfText pdf(bytesOf(t));
        const int pages = pdf.pageCount();
        // With a single page the loop would never reach the continuation checks, so a layout that
        // suddenly fits everything on one page has to fail here.
        QVERIFY(pages >= 2);
        QString why;
        for (int p = 0; p < pages; ++p) {
            // Extracted from this serif face, letters may come apart with blanks.
            const QString page = PdfText::withoutBlanks(pdf.page(p));
            const QString where = QStringLiteral("page %1: ").arg(p + 1);
            // These texts keep their blanks although the page has lost its own, so the test relies
            // on inOrder ignoring blanks. The same holds further down, where the joined line texts
            // are looked for in the untouched text.
            QStringList expected{QStringLiteral("Page %1 of %2").arg(p + 1).arg(pages)};
            // Put in front because the head comes before the page count in the page's text. The
            // first page has the full header instead.
            if (p > 0)
                expected.prepend(head);
            // Exactly one page count on each page, so one drawn twice is noticed as well as one
            // left out.
            QVERIFY2(page.count(QStringLiteral("Page")) == 1, qPrintable(where + page));
            QVERIFY2(PdfText::inOrder(page, expected, &why), qPrintable(where + why));
            // The first item on this page; the column titles must come before it. "HSN/SAC" stands
            // for the whole title row.
            const qsizetype first = page.indexOf(QStringLiteral("Ceilingfan"));
            if (first >= 0) {
                const qsizetype titles = page.indexOf(QStringLiteral("HSN/SAC"));
                QVERIFY2(titles >= 0 && titles < first, qPrintable(where + page));
            } else {
                // A page without items is accepted only at the end, where the closing blocks may
                // have moved on by themselves.
                QVERIFY2(p == pages - 1, qPrintable(where + page));
            }
        }
        // The grand total with its words, the signatory and the terms stand together at the end.
        QVERIFY2(PdfText::inOrder(pdf.page(pages - 1),
                                  {QStringLiteral("Grand Total:"), QStringLiteral("Total Amount in Words:"),
                                   QStringLiteral("Authorised Signatory"), QStringLiteral("Terms & Conditions:")},
                                  &why),
                 qPrintable(why));
        // Every line once, in order (its number, name and HSN code run together).
        QStringList order;
        for (int n = 1; n <= lines; ++n)
            order << QStringLiteral("Ceilingfan") + QString::number(n) + QStringLiteral("8414");
        QVERIFY2(PdfText::inOrder(pdf.all(), order, &why), qPrintable(why));
        // The order check is content with a line that prints twice, so the last line, the one next
        // to the closing blocks, is also counted.
        QCOMPARE(PdfText::withoutBlanks(pdf.all()).count(QStringLiteral("Ceilingfan") + QString::number(lines) + QStringLiteral("8414")), 1);
    }

    void optionalBlocksLeftOut()
    {
        InvoiceTemplate t = invoice();
        // Plain texts are cleared and optional ones reset, so both ways of having no value are
        // covered: an empty e-mail and an absent website each drop their line.
        t.email.clear();
        t.website.reset();
        t.bankName.clear();
        t.bankBranch.clear();
        t.bankAccount.clear();
        t.bankIfsc.clear();
        // No profile is passed either, so there is no other UPI id to fall back on. The payee name
        // stays set and must not bring the payment block back by itself.
        t.upiId.reset();
        t.paymentMode.reset();
        t.customerGst.clear();
        // A state that is present but empty. Together with the missing GSTIN it makes the "State:"
        // line print, as checked below.
        t.customerState = QString();
        t.terms.clear();
        const QString text = PdfText(bytesOf(t)).all();
        // "GSTIN: 29" carries the customer's state code because the seller's own GSTIN, which
        // starts with 27, still prints.
        for (const char *absent : {"Email:", "Website:", "Bank Details:", "UPI Payment Details:", "Payment Mode",
                                   "Scan QR to Pay", "GSTIN: 29"})
            QVERIFY2(!text.contains(QString::fromLatin1(absent)), absent);
        QVERIFY(text.contains(QStringLiteral("State:")));
        // The terms heading and the signatory remain even when there is no text for the terms.
        QVERIFY(text.contains(QStringLiteral("Terms & Conditions:")));
        QVERIFY(text.contains(QStringLiteral("Authorised Signatory")));
    }

    // Without a UPI id the payment lines stay at the right edge under "Payment Mode".
    void paymentAreaKeepsItsPlaceWithoutUpi()
    {
        InvoiceTemplate t = invoice();
        t.upiId.reset();
        t.paymentMode = QStringLiteral("Cash");
        t.paidAmount = QStringLiteral("500.00");
        t.balanceAmount = QStringLiteral("680.00");
        const PdfText pdf(bytesOf(t));
        QCOMPARE(pdf.pageCount(), 1);
        // Keyed by the word, and a word that occurs again replaces the earlier one, so the right
        // edge kept is that of its last occurrence on the page.
        QMap<QString, double> right;
        for (const PdfText::Word &w : pdf.words(0))
            right.insert(w.text, w.box.right());
        // The width of A4 less a margin of 24 points, which is 571.28. Words may end up to 3
        // points before it, so the limit is 568.28.
        const double edge = 595.28 - 24;
        // The page is split into single words, so "Mode" stands for the heading "Payment Mode".
        // The amounts differ from the fixture's other figures, which keeps them from being
        // mistaken for a table cell.
        for (const char *word : {"Mode", "Cash", "500.00", "680.00"}) {
            QVERIFY2(right.contains(QString::fromLatin1(word)), word);
            QVERIFY2(right.value(QString::fromLatin1(word)) > edge - 3,
                     qPrintable(QStringLiteral("%1 ends at %2").arg(QString::fromLatin1(word)).arg(right.value(QString::fromLatin1(word)))));
        }
    }

    // Names in Hindi and the rupee sign print with real glyphs instead of failing.
    void hindiAndRupeeDoNotFail()
    {
        InvoiceTemplate t = invoice();
        t.businessName = QStringLiteral("शर्मा स्टोर्स");
        t.customerName = QStringLiteral("आशा ₹");
        // Rendering itself is the main check: a character the font handling cannot cope with would
        // show as bytes that do not open. Of the special characters, the rupee sign is the one
        // read back.
        PdfText pdf(bytesOf(t));
        QVERIFY(pdf.ok());
        QVERIFY(pdf.all().contains(QStringLiteral("₹")));
    }

    void upiRequest_data()
    {
        QTest::addColumn<std::optional<QString>>("upiId");
        QTest::addColumn<std::optional<QString>>("upiName");
        QTest::addColumn<std::optional<QString>>("balance");
        QTest::addColumn<bool>("withProfile");
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("idShown");
        const std::optional<QString> none;
        // Wraps a text as a present value. s("") is therefore an empty value and none an absent
        // one, and the rows use both, since either must lead to the fallback.
        auto s = [](const char *t) { return std::optional<QString>(QString::fromUtf8(t)); };
        // In the payee's name blanks are percent-encoded, while the @ of the id stays as it is.
        QTest::newRow("invoice id and name") << s("sharma@okbank") << s("Sharma Traders") << s("1180.00") << false
                                             << "upi://pay?pa=sharma@okbank&pn=Sharma%20Traders&am=1180.00&cu=INR"
                                             << true;
        // "Sharma & Sons Traders" is cut at a word to 20 characters.
        QTest::newRow("grouped balance, short name") << s("sharma@okbank") << s("") << s("1,250.50") << false
                                                     << "upi://pay?pa=sharma@okbank&pn=Sharma%20%26%20Sons&am=1250.50"
                                                        "&cu=INR"
                                                     << true;
        // The request is empty, so no QR code is offered, but the id is still printed. An amount
        // of zero or less switches off the request only.
        QTest::newRow("nothing due") << s("sharma@okbank") << s("S") << s("0.00") << false << "" << true;
        QTest::newRow("overpaid asks for nothing") << s("sharma@okbank") << s("S") << s("-320.00") << false << ""
                                                   << true;
        // An absent balance is not a balance of zero: the fixture's grand total of 1180.00 is
        // asked for instead.
        QTest::newRow("no balance uses grand total") << s("sharma@okbank") << s("S") << none << false
                                                     << "upi://pay?pa=sharma@okbank&pn=S&am=1180.00&cu=INR" << true;
        // The & would start a second am parameter in the request. Such an id is dropped
        // altogether, so neither the code nor the id line prints.
        QTest::newRow("odd id is refused") << s("a@b&am=1") << s("S") << s("10") << false << "" << false;
        // A pasted id's line break is no part of it.
        QTest::newRow("id ending in a line break is trimmed") << s("sharma@okbank\n") << s("S") << s("10") << false
                                                              << "upi://pay?pa=sharma@okbank&pn=S&am=10.00&cu=INR" << true;
        // An empty id on the invoice falls back to the profile. The payee is then the profile's
        // shop name, not the business name on the invoice, and the balance of "10" is written with
        // two decimals.
        QTest::newRow("id from the profile") << s("") << none << s("10") << true
                                             << "upi://pay?pa=shop@upi&pn=Sharma%20Stores&am=10.00&cu=INR" << true;
        QTest::newRow("no id anywhere") << none << none << s("10") << false << "" << false;
    }

    void upiRequest()
    {
        QFETCH(std::optional<QString>, upiId);
        QFETCH(std::optional<QString>, upiName);
        QFETCH(std::optional<QString>, balance);
        QFETCH(bool, withProfile);
        QFETCH(QString, request);
        QFETCH(bool, idShown);
        InvoiceTemplate t = invoice();
        t.upiId = upiId;
        t.upiName = upiName;
        t.balanceAmount = balance;
        std::optional<ShopProfile> profile;
        if (withProfile) {
            // Created here so that its fields can be set; in the other rows the optional stays
            // empty and the invoice stands alone.
            profile = ShopProfile();
            profile->name = QStringLiteral("Sharma Stores");
            profile->upiId = QStringLiteral("shop@upi");
            profile->upiName = QString(); // empty: the shop's name is the payee's
        }
        // The request is read from the layout itself, because the PDF carries it only as a QR
        // code. The text checks below then use a PDF made from the same invoice and profile.
        const Layout layout(t, profile, Layout::Target::Pdf, {});
        QCOMPARE(layout.upiRequest(), request);
        const QString text = PdfText(bytesOf(t, profile)).all();
        // The caption under the code follows the request, while the id line has its own condition:
        // with nothing due the id prints and the caption does not.
        QCOMPARE(text.contains(QStringLiteral("Scan QR to Pay")), !request.isEmpty());
        QCOMPARE(text.contains(QStringLiteral("UPI ID:")), idShown);
    }

    // The code of a shop with a long name stays small enough to scan at 150 dpi: only pa, a
    // short pn, am and cu.
    void longShopNameKeepsTheCodeShort()
    {
        InvoiceTemplate t = invoice();
        // "Shree Ganesh Hardware," would be 22 characters, over the limit of 20, so the cut falls
        // after "Shree Ganesh".
        t.businessName = QStringLiteral("Shree Ganesh Hardware, Sanitary and Electrical Stores Pune");
        // Empty, so that the business name becomes the payee and has to be shortened.
        t.upiName = QString();
        // Grouped in the Indian manner. The commas must go, as the request needs a plain
        // 1234567.89.
        t.balanceAmount = QStringLiteral("12,34,567.89");
        const Layout layout(t, std::nullopt, Layout::Target::Pdf, {});
        QCOMPARE(layout.upiRequest(),
                 QStringLiteral("upi://pay?pa=sharma@okbank&pn=Shree%20Ganesh&am=1234567.89&cu=INR"));
        // With no blank to cut at, a single word is cut after exactly 20 characters.
        QCOMPARE(Layout::shortPayee(QStringLiteral("Supercalifragilisticexpialidocious")),
                 QStringLiteral("Supercalifragilistic"));
    }

    // The screen draws the same blocks with the same texts; only the closing line is the PDF's own.
    void screenMatchesThePdfStructure_data()
    {
        QTest::addColumn<QString>("igst");
        QTest::newRow("within state") << "";
        QTest::newRow("other state") << "25.00";
    }

    void screenMatchesThePdfStructure()
    {
        QFETCH(QString, igst);
        InvoiceTemplate t = invoice(3);
        t.igstAmount = igst;
        // The fixture charges 90.00 of each half. Clearing them leaves IGST as the one tax, as on
        // a real invoice to another state.
        if (!igst.isEmpty())
            t.cgstAmount = t.sgstAmount = QStringLiteral("0.00");
        // 547.28 is the A4 width of 595.28 less 24 points on either side; the screen is laid out
        // at 768. Different widths may wrap texts differently, but each text node is compared by
        // its whole text.
        const auto printed = textsByBlock(Layout(t, std::nullopt, Layout::Target::Pdf, {}), 547.28);
        const auto shown = textsByBlock(Layout(t, std::nullopt, Layout::Target::Screen, {}), 768);
        QStringList printedNames = printed.keys();
        // The closing line is taken off the PDF's names before they are compared, because the
        // screen has no block of that name. Any other difference in the set of blocks fails.
        printedNames.removeAll(QStringLiteral("thanks"));
        QCOMPARE(shown.keys(), printedNames);
        for (const QString &name : printedNames) {
            QStringList p = printed.value(name);
            QStringList s = shown.value(name);
            // The screen's empty signature box reads "Signature".
            s.removeAll(QStringLiteral("Signature"));
            QCOMPARE(s, p);
        }
        // Two collections that both came out empty would compare equal, so a known item text
        // proves that the blocks were really read.
        QVERIFY(printed.value(QStringLiteral("items")).contains(QStringLiteral("Ceiling fan 3")));
        double sum = 0;
        for (double w : Layout::columnWidths(!igst.isEmpty(), Layout::Target::Screen))
            sum += w;
        QCOMPARE(sum, 600.0);
    }

    // A tax invoice states each quantity with its unit, on its PDF and on either receipt roll.
    void quantityWithItsUnitOnEveryPaper_data()
    {
        QTest::addColumn<QString>("paper");
        // An empty paper selects the PDF; the other rows give the width of the receipt roll.
        QTest::newRow("A4 PDF") << QString();
        QTest::newRow("80 mm receipt") << QStringLiteral("80");
        QTest::newRow("58 mm receipt") << QStringLiteral("58");
    }
    void quantityWithItsUnitOnEveryPaper()
    {
        QFETCH(QString, paper);
        InvoiceTemplate t = invoice(2);
        // Only the quantities and units change. The amounts no longer fit them, which is fine here
        // because no amount is checked.
        t.items[0].quantity = QStringLiteral("12.5");
        t.items[0].quantityType = QStringLiteral("Kg");
        t.items[1].quantity = QStringLiteral("3.25");
        t.items[1].quantityType = QStringLiteral("Ltr");
        if (paper.isEmpty()) {
            PdfText pdf(bytesOf(t));
            QVERIFY(pdf.ok());
            QString why;
            QVERIFY2(PdfText::inOrder(pdf.all(), {QStringLiteral("12.5 Kg"), QStringLiteral("3.25 Ltr")}, &why), qPrintable(why));
            return;
        }
        ReceiptPaper::setWidth(paper);
        const QByteArray bytes = EscPosService::buildBusinessTemplateBytes(t);
        // The width is shared by later tests, so 80 is put back before the first check: a failing
        // QVERIFY returns from the function at once and would leave 58 set.
        ReceiptPaper::setWidth(QStringLiteral("80"));
        // The receipt writes the rate of "500" with two decimals, while quantities keep the
        // decimals they were given.
        QVERIFY2(bytes.contains("12.5 Kg x 500.00") && bytes.contains("3.25 Ltr x 500.00"), bytes.constData());
        // Its title is followed by what a tax invoice must state.
        QVERIFY2(bytes.contains("TAX INVOICE\n\x1b\x45\x00Reverse charge: No\n"), bytes.constData());
    }

    void fileNames_data()
    {
        // Slash, backslash, dot and blank each become one underscore and are not merged: "../a b"
        // turns into "___a_b", which after "invoice_" gives four underscores in a row. Nothing of
        // a path is left in the name.
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "007" << "invoice_007_1718000000000.pdf";
        QTest::newRow("slashes") << "B12/2024\\x" << "invoice_B12_2024_x_1718000000000.pdf";
        QTest::newRow("dots and blanks") << "../a b" << "invoice____a_b_1718000000000.pdf";
    }

    void fileNames()
    {
        QFETCH(QString, number);
        QFETCH(QString, name);
        // The second argument goes into the name unchanged, so a fixed value makes the whole name
        // predictable.
        QCOMPARE(InvoiceTemplatePdfService::fileName(number, 1718000000000), name);
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so its moc output
// has to be included at the end.
TAMRIVO_TEST_MAIN(TstBusinessInvoicePdf)
} // namespace tst_business_invoice_pdf
#include "tst_business_invoice_pdf.moc"
