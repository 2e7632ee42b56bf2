#include "await_task.h"
#include "gst_bill_fixture.h"
#include "invoice_fixtures.h"
#include "pdf_text.h"
#include "services/billing/invoice_totals.h"
#include "services/documents/invoice_layout_kit.h"
#include "services/documents/layouts/classic_pdf_service.h"
#include "services/documents/layouts/elegant_pdf_service.h"
#include "services/documents/print_format_catalog.h"
#include "services/documents/print_format_dispatcher.h"
#include "services/printing/escpos_service.h"
#include "test_env.h"
#include "utils/format.h"
#include "test_main.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

namespace tst_printed_bills {

// Realistic bills printed through the layouts: what the printed page says and where it puts it.
namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

using InvoiceFixtures::line;

ShopProfile shop()
{
    ShopProfile p;
    p.name = s("Green Mart");
    p.address = s("12 MG Road, Pune");
    p.phone = s("9876543210");
    p.proprietor = s("Ravi Kumar");
    p.gstNumber = s("27ABCDE1234F1Z0");
    p.panNumber = s("ABCDE1234F");
    p.email = s("shop@greenmart.in");
    p.upiId = s("shop@okhdfcbank");
    p.upiName = s("Green Mart");
    p.description = s("Fresh groceries daily");
    return p;
}

Invoice bill(int lines)
{
    Invoice v;
    v.invoiceNumber = s("INV-42");
    v.date = QDateTime(QDate(2025, 3, 5), QTime(14, 7));
    v.clientName = s("Blue & Co.");
    v.clientPhone = s("9123456780");
    v.clientAddress = s("FC Road, Pune");
    for (int i = 1; i <= lines; ++i)
        v.items.append(line(s("Line item %1").arg(i), 1, 10 * i));
    InvoiceTotals::Terms terms;
    terms.taxRate = s("5");
    const InvoiceTotals::Figures f = InvoiceTotals::compute(v.items, terms);
    v.subtotal = f.subtotal;
    v.taxRate = 5;
    v.taxAmount = f.taxAmount;
    v.total = f.total;
    v.paymentMode = s("Cash");
    v.billType = s("General");
    return v;
}

QByteArray render(const QString &key, const Invoice &invoice, const ShopProfile &profile = shop(),
                  const QString &paper = s("80"))
{
    return awaitTask(PrintFormatDispatcher::generateInvoiceBytes(key, invoice, profile, paper));
}

// The page's text as QtPdf extracts it, line breaks kept (a wrapped cell breaks its text).
QString rawText(const QByteArray &bytes, int page)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    return doc.getAllText(page).text();
}

// Every catalogue key; the receipt also at 58 mm.
void addEveryKey(const QString &suffix = QString())
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("paper");
    for (const PrintFormat &f : PrintFormatCatalog::all())
        QTest::newRow(qPrintable(f.key + suffix)) << f.key << s("80");
    QTest::newRow(qPrintable(s("thermal 58 mm") + suffix)) << s("thermal") << s("58");
}

// The amounts printed on the bill's pages, in paise, in reading order.
QList<qint64> printedAmounts(const QString &text)
{
    static const QRegularExpression amount(QStringLiteral("(?<![\\d.,])(\\d{1,3}(?:,\\d{2,3})*|\\d+)\\.(\\d\\d)(?![\\d])"));
    QList<qint64> out;
    for (const QRegularExpressionMatch &m : amount.globalMatch(text))
        out << m.captured(1).remove(QLatin1Char(',')).toLongLong() * 100 + m.captured(2).toLongLong();
    return out;
}

// A bill typed into the form: each row's texts give its line, the terms the figures.
// The bill's tax as CGST + SGST, as the form stores it.
void splitTax(Invoice &v, const InvoiceTotals::Figures &f)
{
    const InvoiceTotals::GstSplit split = InvoiceTotals::gstSplit(f.rates);
    v.cgstRate = split.cgstRate;
    v.sgstRate = split.sgstRate;
    v.cgstAmount = split.cgstAmount;
    v.sgstAmount = split.sgstAmount;
}

Invoice typedBill(const QList<InvoiceTotals::RowTexts> &rows, const InvoiceTotals::Terms &terms)
{
    Invoice v = bill(0);
    for (const InvoiceTotals::RowTexts &r : rows)
        v.items << InvoiceTotals::rebuildLine(InvoiceItem(), r);
    const InvoiceTotals::Figures f = InvoiceTotals::compute(v.items, terms);
    v.subtotal = f.subtotal;
    v.taxAmount = f.taxAmount;
    v.taxRate = InvoiceTotals::number(terms.taxRate);
    v.total = f.total;
    v.paidAmount = 100;
    v.dueAmount = InvoiceTotals::due(f.total, 100);
    if (terms.gstBill) {
        v.billType = s("GST Bill");
        const InvoiceTotals::GstSplit split = InvoiceTotals::gstSplit(f.rates);
        v.cgstRate = split.cgstRate;
        v.sgstRate = split.sgstRate;
        v.cgstAmount = split.cgstAmount;
        v.sgstAmount = split.sgstAmount;
    }
    return v;
}

// A shop as the profile screen keeps it: a 60-character name, its address, a picked logo and
// signature (written under `folder`), payment code and a description.
ShopProfile formShop(const QString &folder)
{
    ShopProfile p = InvoiceFixtures::lotusShop();
    p.name = s("Shree Ganesh Traders & General Provision Stores Wholesale Co");
    p.address = s("Shop No 14-15, Laxmi Narayan Complex, Near Old Bus Stand, Main Bazaar Road, Ichalkaranji");
    p.description = s("Wholesale and retail dealers in groceries, pulses and spices. Free home delivery within 3 km.");
    GstBillFixture::addPictures(p, folder);
    return p;
}

// `count` GST lines of groceries typed into the form (2 of each, at 100.50, 200.50, ...).
QList<InvoiceTotals::RowTexts> groceryRows(int count)
{
    const QStringList goods{s("Basmati Rice"), s("Toor Dal"), s("Sugar"),   s("Sunflower Oil"), s("Tea Powder"),
                            s("Wheat Atta"),   s("Salt"),     s("Turmeric"), s("Chana Dal"),    s("Ghee"),
                            s("Jaggery"),      s("Poha"),     s("Rava"),     s("Besan"),        s("Maida")};
    QList<InvoiceTotals::RowTexts> rows;
    for (int i = 0; i < count; ++i)
        rows << InvoiceTotals::RowTexts{goods[i], s("2"), s("%1").arg(100 * (i + 1) + 0.5), s("18"), s("1006"), {}, s("Pcs")};
    return rows;
}

InvoiceTotals::Terms fivePercentOff()
{
    InvoiceTotals::Terms terms;
    terms.gstBill = true;
    terms.discountType = s("percentage");
    terms.discountValue = s("5");
    return terms;
}

// A GST bill as the bill form builds it from its rows and terms: the shop's name, phone and
// address copied under "From", the customer's address and GSTIN, no e-mail or notes.
Invoice formGstBill(const QList<InvoiceTotals::RowTexts> &rows, const InvoiceTotals::Terms &terms, const ShopProfile &shop)
{
    Invoice v = typedBill(rows, terms);
    const InvoiceTotals::Figures f = InvoiceTotals::compute(v.items, terms);
    v.discountType = terms.discountType;
    v.discountValue = InvoiceTotals::number(terms.discountValue);
    v.discountAmount = f.discountAmount;
    splitTax(v, f);
    v.clientName = s("Sai Krupa Enterprises");
    v.clientAddress = s("Plot 22, MIDC Industrial Area, Shiroli, Kolhapur 416122");
    v.clientGstNumber = s("27AAACS1234K1ZH");
    v.companyName = shop.name;
    v.companyPhone = shop.phone;
    v.companyAddress = shop.address;
    v.paymentMode = s("UPI");
    return v;
}

bool isWhite(QRgb c) { return qRed(c) > 245 && qGreen(c) > 245 && qBlue(c) > 245; }

// The first row (from `from`, stepping by `step`) whose pixels between x0 and x1 are not all white.
int firstInkRow(const QImage &img, int from, int step, int x0, int x1)
{
    for (int y = from; y >= 0 && y < img.height(); y += step)
        for (int x = x0; x <= x1; ++x)
            if (!isWhite(img.pixel(x, y)))
                return y;
    return -1;
}

} // namespace

class TstPrintedBills : public QObject {
    Q_OBJECT
private slots:
    void init() { env = std::make_unique<TestEnv>(); }
    void cleanup() { env.reset(); }

    void classicFrameKeepsItsPaddingAtBreaks_data();
    void classicFrameKeepsItsPaddingAtBreaks();
    void elegantSignatoryPanelStaysOnOnePage();
    void paymentCodeReadsBack_data();
    void paymentCodeReadsBack();
    void gstTaxByRate_data();
    void gstTaxByRate();
    void printedFiguresAddUp();
    void receiptAmountsNeverWrap_data();
    void receiptAmountsNeverWrap();
    void periodsPrintAsMonths_data();
    void periodsPrintAsMonths();
    void tableTitlesStayWhole();
    void longShopStaysOnThePage_data();
    void longShopStaysOnThePage();
    void halfPaiseLinesAddUp_data();
    void halfPaiseLinesAddUp();
    void tenLineBillFitsOnePage_data();
    void tenLineBillFitsOnePage();
    void longerBillBreaksBetweenItsLines_data();
    void longerBillBreaksBetweenItsLines();
    void ratesAndDuesAsHeld_data();
    void ratesAndDuesAsHeld();
    void narrowReceiptNamesStayLeft_data();
    void narrowReceiptNamesStayLeft();
    void longContactsStayApart();

private:
    std::unique_ptr<TestEnv> env;
};

void TstPrintedBills::classicFrameKeepsItsPaddingAtBreaks_data()
{
    QTest::addColumn<int>("lines");
    for (int n : {40, 52, 60, 66, 75})
        QTest::newRow(qPrintable(QString::number(n))) << n;
}

// Where the frame closes at the bottom margin, its 16 pt of padding (the 2 pt border drawn within
// it) stand empty below the last row; where it opens again, below the page's head line, the same
// stand above the first row.
void TstPrintedBills::classicFrameKeepsItsPaddingAtBreaks()
{
    QFETCH(int, lines);
    const QByteArray bytes = awaitTask(ClassicPdfService::generateInvoiceBytes(bill(lines), shop()));
    const int pages = PdfText(bytes).pageCount();
    QVERIFY(pages >= 2);
    const double scale = 2;
    const pdf::Block head = InvoiceLayoutKit::continuationHead(bill(lines))(2, pages);
    head->layout(pdf::Constraints::loose(547.28));
    const double top = 24 + head->height();
    // Inside the 2 pt border: x from 24 + 2 to 595.28 - 24 - 2.
    const int x0 = int(27 * scale), x1 = int(568 * scale);
    for (int page = 0; page < pages; ++page) {
        const QImage img = pdfPageImage(bytes, page, scale);
        if (page < pages - 1) {
            // The frame's bottom edge is at 841.89 - 24 = 817.89 pt, its border above that.
            const int lastInk = firstInkRow(img, int(815 * scale) - 1, -1, x0, x1);
            QVERIFY2(lastInk <= int((817.89 - 16 + 1) * scale),
                     qPrintable(QStringLiteral("page %1: ink %2 pt above the frame's bottom edge")
                                    .arg(page + 1)
                                    .arg(817.89 - lastInk / scale)));
        }
        if (page > 0) {
            // The frame's top edge is under the head, its border below that for 2 pt.
            const int firstInk = firstInkRow(img, int((top + 2) * scale) + 2, 1, x0, x1);
            QVERIFY2(firstInk >= int((top + 16 - 1) * scale),
                     qPrintable(QStringLiteral("page %1: ink %2 pt below the frame's top edge")
                                    .arg(page + 1)
                                    .arg(firstInk / scale - top)));
        }
    }
}

// The pink panel (signatory, payment code, "Thank you!") is one block: for no bill length does
// its signature stand on one page and its code on the next.
void TstPrintedBills::elegantSignatoryPanelStaysOnOnePage()
{
    for (int lines = 18; lines <= 34; ++lines) {
        const PdfText pdf(awaitTask(ElegantPdfService::generateInvoiceBytes(bill(lines), shop())));
        QVERIFY(pdf.ok());
        int signatory = -1, code = -1, thanks = -1;
        for (int page = 0; page < pdf.pageCount(); ++page) {
            const QString text = PdfText::withoutBlanks(pdf.page(page));
            if (text.contains(s("AuthorisedSignatory")))
                signatory = page;
            if (text.contains(s("ScantoPay")))
                code = page;
            if (text.contains(s("Thankyou!")))
                thanks = page;
        }
        QVERIFY(signatory >= 0);
        QVERIFY2(signatory == code && code == thanks,
                 qPrintable(QStringLiteral("%1 lines: signatory on page %2, code on %3, thanks on %4")
                                .arg(lines)
                                .arg(signatory + 1)
                                .arg(code + 1)
                                .arg(thanks + 1)));
    }
}

void TstPrintedBills::paymentCodeReadsBack_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("paper");
    QTest::addColumn<std::optional<double>>("paid");
    QTest::addColumn<QString>("amount"); // empty: no amount asked
    const QString paper80 = s("80");
    for (const char *key : {"a4", "classic", "elegant", "thermal"}) {
        const QString k = s(key);
        QTest::newRow(qPrintable(k + s(" part paid"))) << k << paper80 << std::optional<double>(5000) << s("6029.75");
        QTest::newRow(qPrintable(k + s(" nothing paid"))) << k << paper80 << std::optional<double>() << s("11029.75");
        QTest::newRow(qPrintable(k + s(" fully paid"))) << k << paper80 << std::optional<double>(11029.75) << QString();
    }
    QTest::newRow("58 mm receipt part paid") << s("thermal") << s("58") << std::optional<double>(5000) << s("6029.75");
}

// The code on the printed page carries the payee id as stored and asks for what is still due.
void TstPrintedBills::paymentCodeReadsBack()
{
    QFETCH(QString, key);
    QFETCH(QString, paper);
    QFETCH(std::optional<double>, paid);
    QFETCH(QString, amount);
    Invoice v = bill(3);
    v.items = {line(s("Cement"), 1, 11029.75)};
    v.subtotal = v.total = 11029.75;
    v.taxAmount = 0;
    v.paidAmount = paid;
    v.dueAmount = InvoiceTotals::due(v.total, paid.value_or(0));
    const QByteArray bytes = render(key, v, shop(), paper);
    const QStringList found = qrTexts(pdfPageImage(bytes, 0, 4));
    // A settled bill carries no code and no "Scan to Pay".
    QCOMPARE(found.size(), amount.isEmpty() ? 0 : 1);
    QCOMPARE(PdfText(bytes).all().contains(s("Scan to Pay")), !amount.isEmpty());
    if (amount.isEmpty())
        return;
    QString expected = s("upi://pay?pa=shop@okhdfcbank&pn=Green%20Mart");
    if (!amount.isEmpty())
        expected += s("&am=") + amount + s("&mam=") + amount;
    expected += s("&tn=Inv%20INV-42%20-%20Green%20Mart&cu=INR");
    QCOMPARE(found.first(), expected);
}

// A GST bill keeps its rates on the lines and stores 0 for the bill: the single GST row shows
// the rate the bill really carries.
void TstPrintedBills::gstTaxByRate_data()
{
    addEveryKey();
}

// A GST bill of two rates (1,000 at 18 % and 500 at 5 %, 10 % off) prints its tax by rate on
// every layout: 900.00 taxed 81.00 + 81.00, 450.00 taxed 11.25 + 11.25; never a blended rate.
void TstPrintedBills::gstTaxByRate()
{
    QFETCH(QString, key);
    QFETCH(QString, paper);
    const QList<InvoiceTotals::RowTexts> rows{{s("Cement"), s("1"), s("1000"), s("18"), s("2523"), {}, s("Pcs")},
                                              {s("Rice"), s("2"), s("250"), s("5"), s("1006"), {}, s("Kg")}};
    InvoiceTotals::Terms terms;
    terms.gstBill = true;
    terms.discountType = s("percentage");
    terms.discountValue = s("10");
    Invoice v = typedBill(rows, terms);
    v.discountType = s("percentage");
    v.discountValue = 10;
    v.discountAmount = 150;
    QCOMPARE(v.taxAmount, 184.5);
    QCOMPARE(v.total, 1534.5);
    const QString text = PdfText(render(key, v, shop(), paper)).all();
    QString why;
    QVERIFY2(PdfText::inOrder(text, {s("Taxable @ 5%"), s("450.00"), s("CGST @ 2.5%"), s("11.25"), s("SGST @ 2.5%"),
                                     s("11.25"), s("Taxable @ 18%"), s("900.00"), s("CGST @ 9%"), s("81.00"),
                                     s("SGST @ 9%"), s("81.00")},
                              &why),
             qPrintable(key + s(": ") + why));
    QVERIFY2(text.contains(s("1,534.50")) || text.contains(s("1534.50")), qPrintable(key)); // grouped or not
    QVERIFY2(!text.contains(s("6.83")) && !text.contains(s("13.67")), qPrintable(key));
}

// The long bill of a real shop: subtotal 27,153.00, discount 250.00 spread 239.67 / 0 / 10.33
// over the lines, each half of the GST on what remains at each rate: 25,790.83 x 2.5 % =
// 644.77075 -> 644.77, 1.00 x 9 % = 0.09, 1,111.17 x 6 % = 66.6702 -> 66.67; tax 1,423.06. What the bill prints adds up
// to the total it prints.
void TstPrintedBills::printedFiguresAddUp()
{
    Invoice v = bill(0);
    v.billType = s("GST Bill");
    const QList<std::pair<double, double>> lines{{26030.5, 5}, {1, 18}, {1121.5, 12}};
    for (const auto &[amount, rate] : lines) {
        InvoiceItem item = line(s("Goods at %1%").arg(rate), 1, amount);
        item.itemGstRate = rate;
        v.items.append(item);
    }
    InvoiceTotals::Terms terms;
    terms.gstBill = true;
    terms.discountType = s("fixed");
    terms.discountValue = s("250");
    terms.paid = s("5000");
    const InvoiceTotals::Figures f = InvoiceTotals::compute(v.items, terms);
    v.subtotal = f.subtotal;
    v.taxAmount = f.taxAmount;
    v.discountType = s("fixed");
    v.discountValue = 250;
    v.discountAmount = f.discountAmount;
    v.total = f.total;
    v.paidAmount = 5000;
    v.dueAmount = f.due;
    splitTax(v, f);

    const QString a4 = PdfText(render(s("a4"), v)).all();
    QString why;
    // By rate: 25,790.83 at 5 % (644.77 + 644.77), 1,111.17 at 12 % (66.67 + 66.67), 1.00 at 18 %.
    // The discount stands before the tax charged after it.
    QVERIFY2(PdfText::inOrder(a4, {s("Subtotal: 27,153.00"), s("-250.00"), s("Taxable @ 5%:"), s("25,790.83"),
                                   s("CGST @ 2.5%:"), s("644.77"), s("SGST @ 2.5%:"), s("644.77"), s("Taxable @ 12%:"),
                                   s("1,111.17"), s("CGST @ 6%:"), s("66.67"), s("Taxable @ 18%:"), s("1.00"),
                                   s("CGST @ 9%:"), s("0.09"), s("Total 28,326.06"), s("Due Amount: 23,326.06")},
                              &why),
             qPrintable(why));
    const QString elegant = PdfText(render(s("elegant"), v)).all();
    QVERIFY2(PdfText::inOrder(elegant, {s("Subtotal 27,153.00"), s("Discount -250.00"), s("Taxable @ 5% 25,790.83"),
                                        s("CGST @ 2.5% 644.77"), s("SGST @ 6% 66.67"), s("SGST @ 9% 0.09"),
                                        s("Total 28,326.06")},
                              &why),
             qPrintable(why));
}

void TstPrintedBills::receiptAmountsNeverWrap_data()
{
    QTest::addColumn<QString>("paper");
    QTest::addColumn<bool>("gst");
    QTest::newRow("58 mm") << s("58") << false;
    QTest::newRow("58 mm gst") << s("58") << true;
    QTest::newRow("80 mm") << s("80") << false;
    QTest::newRow("80 mm gst") << s("80") << true;
}

// "2,150.00 /-" stays on one line in the amount column, HSN codes stay whole, and the item's
// name wraps at its words: no figure is ever split, not even one inside a name.
void TstPrintedBills::receiptAmountsNeverWrap()
{
    QFETCH(QString, paper);
    QFETCH(bool, gst);
    Invoice v = bill(0);
    v.items = {line(s("Basmati rice premium long grain"), 1, 2150), line(s("Sugar"), 2.5, 49380.6, "Kg"),
               line(s("Aashirvaad atta 2400 g pouch"), 12, 96.5), line(s("Oil"), 1, 180)};
    if (gst) {
        v.billType = s("GST Bill");
        const QStringList codes{s("1006"), s("1701"), s("11010000"), s("1508")};
        for (int i = 0; i < v.items.size(); ++i)
            v.items[i].hsnSacCode = codes[i];
    }
    v.subtotal = v.total = 2150 + 123451.5 + 1158 + 180;
    v.taxAmount = 0;
    const QString text = rawText(render(s("thermal"), v, shop(), paper), 0);
    QStringList whole{s("2,150.00 /-"), s("1,23,451.50 /-"), s("2.5 Kg"), s("49,380.60"), s("12.0 Pcs"),
                      s("96.50"), s("1,158.00 /-"), s("2400"), s("Basmati"), s("premium"), s("Aashirvaad")};
    if (gst)
        whole << s("1006") << s("1701") << s("11010000") << s("1508");
    for (const QString &piece : whole)
        QVERIFY2(text.contains(piece), qPrintable(piece + s(" in: ") + text));
}

void TstPrintedBills::periodsPrintAsMonths_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("label");
    for (const char *key : {"a4", "modern", "classic", "minimal", "elegant", "emerald", "sunset", "teal", "dark", "fresh"})
        QTest::newRow(key) << s(key) << s("Fee Period: ");
    QTest::newRow("thermal") << s("thermal") << s("Fee: ");
}

// Fee months are stored as ISO dates (the form writes date-times): every document prints them
// as months, as the A4 bill does.
void TstPrintedBills::periodsPrintAsMonths()
{
    QFETCH(QString, key);
    QFETCH(QString, label);
    Invoice v = bill(2);
    v.billType = s("School");
    v.rollNo = s("21");
    v.feeFromMonth = s("2025-04-01T00:00:00.000");
    v.feeToMonth = s("2025-06-01");
    const QString text = PdfText(render(key, v)).all();
    QVERIFY2(text.contains(label + s("Apr 2025 - Jun 2025")), qPrintable(text));
    QVERIFY(!text.contains(s("2025-04")));

    // The receipt printer's bytes say the same.
    if (key == QLatin1String("thermal")) {
        const QByteArray bytes = EscPosService::buildInvoiceBytes(v, shop());
        QVERIFY(bytes.contains("Fee: Apr 2025 - Jun 2025\n"));
        QVERIFY(!bytes.contains("2025-04"));
    }
}

// The A4 table's titles are set whole on one line each, smaller where the column is narrow.
void TstPrintedBills::tableTitlesStayWhole()
{
    Invoice v = bill(3);
    v.billType = s("GST Bill");
    const QString text = rawText(render(s("a4"), v), 0);
    for (const char *title : {"Sl.No.", "Description", "HSN/SAC", "Qty", "Rate", "GST %", "Amount"})
        QVERIFY2(text.contains(s(title)), qPrintable(s(title) + s(" in: ") + text.left(600)));
}

void TstPrintedBills::longShopStaysOnThePage_data()
{
    addEveryKey();
}

// A 60-character shop name and a 120-character address wrap in the shop's part of the header:
// every word stays inside the page, and the title, number and date are never broken apart.
void TstPrintedBills::longShopStaysOnThePage()
{
    QFETCH(QString, key);
    QFETCH(QString, paper);
    ShopProfile p = shop();
    p.name = s("Shree Ganesh Traders & General Provision Stores Wholesale Co");
    p.address = s("Shop No 14-15, Ground Floor, Laxmi Narayan Complex, Near Old Bus Stand, "
                  "Main Bazaar Road, Ichalkaranji, Dist Kolhapur MH");
    QCOMPARE(p.name.size(), 60);
    QCOMPARE(p.address.size(), 120);
    QFile logo(env->root() + s("/logo.png"));
    QVERIFY(logo.open(QIODevice::WriteOnly));
    QImage square(40, 40, QImage::Format_RGB32);
    square.fill(Qt::darkGreen);
    square.save(&logo, "PNG");
    logo.close();
    p.localLogoPath = logo.fileName();
    Invoice v = bill(3);
    v.invoiceNumber = s("QZ-7788-KP");
    const PdfText pdf(render(key, v, p, paper));
    QVERIFY(pdf.ok());
    for (int page = 0; page < pdf.pageCount(); ++page) {
        const QRectF sheet(QPointF(0, 0), pdf.pageSize(page));
        for (const PdfText::Word &w : pdf.words(page)) {
            QVERIFY2(sheet.adjusted(-0.5, -0.5, 0.5, 0.5).contains(w.box),
                     qPrintable(QStringLiteral("\"%1\" at %2,%3 - %4,%5 on a %6 pt wide page %7")
                                    .arg(w.text)
                                    .arg(w.box.left())
                                    .arg(w.box.top())
                                    .arg(w.box.right())
                                    .arg(w.box.bottom())
                                    .arg(sheet.width())
                                    .arg(page + 1)));
            // A piece of the title or of the number means a squeezed title column.
            for (const QString &whole : {s("INVOICE"), v.invoiceNumber})
                QVERIFY2(w.text.size() < 2 || w.text.contains(whole) || !whole.contains(w.text),
                         qPrintable(s("broken: ") + w.text));
        }
    }
    const QString raw = pdf.rawPage(0);
    QVERIFY2(raw.contains(v.invoiceNumber), qPrintable(raw));
    const QStringList dates{s("05 Mar 2025"), s("05-03-2025"), s("2025-03-05"), s("05/03/2025")};
    QVERIFY2(std::any_of(dates.begin(), dates.end(), [&](const QString &d) { return raw.contains(d); }), qPrintable(raw));
}

void TstPrintedBills::halfPaiseLinesAddUp_data()
{
    addEveryKey();
}

// Lines that land on half a paisa (1.5 x 33.33 = 49.995) are rounded once, where the line is
// worked out: every layout's printed lines add up to its printed subtotal and total, and the
// GST halves to the GST.
void TstPrintedBills::halfPaiseLinesAddUp()
{
    QFETCH(QString, key);
    QFETCH(QString, paper);
    QList<InvoiceTotals::RowTexts> rows;
    for (int i = 1; i <= 3; ++i)
        rows << InvoiceTotals::RowTexts{s("Half paisa %1").arg(i), s("1.5"), s("33.33"), {}, {}, {}, s("Pcs")};
    InvoiceTotals::Terms plainTerms;
    plainTerms.taxRate = s("18");
    const Invoice plain = typedBill(rows, plainTerms);
    QCOMPARE(plain.items.first().total, 50.0);
    {
        const QList<qint64> printed = printedAmounts(PdfText(render(key, plain, shop(), paper)).all());
        // Lines 50.00, subtotal 150.00, GST 13.50 + 13.50, total 177.00.
        QVERIFY2(printed.count(5000) >= 3, qPrintable(key));
        QVERIFY(!printed.contains(4999));
        QVERIFY(printed.contains(3 * 5000));
        QVERIFY(printed.count(1350) >= 2);
        QVERIFY(printed.contains(3 * 5000 + 2700));
    }

    for (InvoiceTotals::RowTexts &r : rows) {
        r.quantity = s("3");
        r.gstRate = s("18");
    }
    InvoiceTotals::Terms gstTerms;
    gstTerms.gstBill = true;
    const Invoice gst = typedBill(rows, gstTerms);
    QCOMPARE(gst.taxAmount, 54.0);
    const QList<qint64> printed = printedAmounts(PdfText(render(key, gst, shop(), paper)).all());
    // Lines 99.99, subtotal 299.97, GST 54.00 in halves of 299.97 x 9 % = 26.9973 -> 27.00,
    // total 353.97.
    QVERIFY2(printed.count(9999) >= 3, qPrintable(key));
    QVERIFY(printed.contains(29997));
    QVERIFY(printed.contains(35397));
    QVERIFY(!printed.contains(35396));
    const bool halves = printed.count(2700) >= 2;
    QVERIFY2(halves || printed.contains(5400), qPrintable(key));
    QVERIFY(!printed.contains(2699));
}

void TstPrintedBills::tenLineBillFitsOnePage_data()
{
    QTest::addColumn<QString>("key");
    for (const PrintFormat &f : PrintFormatCatalog::all())
        if (!f.key.startsWith(QLatin1String("thermal")))
            QTest::newRow(qPrintable(f.key)) << f.key;
}

// A GST bill of ten lines as the form builds it, from a shop whose profile is filled in (a
// 60-character name, its address, logo and signature, payment code, description), with a
// discount and the customer's address and GSTIN: one A4 page in every layout, no two texts
// of the page drawn over each other.
void TstPrintedBills::tenLineBillFitsOnePage()
{
    QFETCH(QString, key);
    const ShopProfile p = formShop(env->root());
    const Invoice v = formGstBill(groceryRows(10), fivePercentOff(), p);
    const QByteArray bytes = render(key, v, p);
    // For a person to look at the page: TAMRIVO_SHOTS names the folder.
    if (const QString keep = qEnvironmentVariable("TAMRIVO_SHOTS"); !keep.isEmpty()) {
        QFile f(keep + s("/ten_line_gst_") + key + s(".pdf"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const PdfText pdf(bytes);
    QVERIFY(pdf.ok());
    QVERIFY2(pdf.pageCount() == 1, qPrintable(QStringLiteral("%1 pages; page 2: %2").arg(pdf.pageCount()).arg(pdf.page(1))));
    const QString text = pdf.all();
    for (const char *expected : {"Free home delivery", "Ichalkaranji"})
        QVERIFY2(text.contains(s(expected)), qPrintable(s(expected) + s(" in: ") + text));
    QVERIFY2(text.contains(s("Shree Ganesh"), Qt::CaseInsensitive), qPrintable(text));
    const QList<PdfText::Word> words = pdf.words(0);
    for (int i = 0; i < words.size(); ++i)
        for (int j = i + 1; j < words.size(); ++j) {
            const QRectF both = words[i].box.intersected(words[j].box);
            QVERIFY2(both.width() < 1 || both.height() < 1,
                     qPrintable(QStringLiteral("\"%1\" and \"%2\" overlap at %3,%4")
                                    .arg(words[i].text, words[j].text)
                                    .arg(both.left())
                                    .arg(both.top())));
        }
}

void TstPrintedBills::longerBillBreaksBetweenItsLines_data()
{
    tenLineBillFitsOnePage_data();
}

// Fifteen lines of the same bill: on one sheet where the layout still fits it, otherwise the
// lines go on to the next page and the closing blocks never open a page alone: the last
// page starts with the last line, before the totals and the description.
void TstPrintedBills::longerBillBreaksBetweenItsLines()
{
    QFETCH(QString, key);
    const ShopProfile p = formShop(env->root());
    const PdfText pdf(render(key, formGstBill(groceryRows(15), fivePercentOff(), p), p));
    QVERIFY(pdf.ok());
    QVERIFY(pdf.pageCount() <= 2);
    const QString last = pdf.page(pdf.pageCount() - 1);
    // 15 lines of 2 at 100.50 .. 1,500.50 are 24,015.00; less 5 % (1,200.75) 22,814.25, all at
    // 18 %: each half 22,814.25 x 9 % = 2,053.2825 -> 2,053.28, the tax 4,106.56 and the total
    // 26,920.81.
    QString why;
    const bool ordered = PdfText::inOrder(last, {s("Maida"), s("Free home delivery")}, &why);
    QVERIFY2(ordered, qPrintable(why));
    QVERIFY2(last.contains(s("26,920.81")), qPrintable(last));
    QVERIFY2(pdf.page(0).contains(s("Basmati Rice")), qPrintable(pdf.page(0)));
}

void TstPrintedBills::ratesAndDuesAsHeld_data()
{
    addEveryKey();
}

// Every layout prints a rate with the decimals it holds, so quantity x rate = amount on the
// page (3 x 33.335 = 100.01, 7 x 0.145 = 1.02), and an overpaid bill (total 204.75, paid 300)
// owes 0.00: no negative due, no payment code.
void TstPrintedBills::ratesAndDuesAsHeld()
{
    QFETCH(QString, key);
    QFETCH(QString, paper);
    const QList<InvoiceTotals::RowTexts> rows{
        {s("Cardamom"), s("3"), s("33.335"), {}, {}, {}, s("Pcs")},
        {s("Clove"), s("7"), s("0.145"), {}, {}, {}, s("Pcs")},
        {s("Pepper"), s("1"), s("103.73"), {}, {}, {}, s("Pcs")},
    };
    InvoiceTotals::Terms terms;
    terms.taxRate = s("0");
    Invoice v = typedBill(rows, terms);
    // 100.01 + 1.02 + 103.73 = 204.76 less a fixed 0.01 off.
    v.discountType = s("fixed");
    v.discountValue = 0.01;
    v.discountAmount = 0.01;
    v.total = 204.75;
    v.paidAmount = 300;
    v.dueAmount = -95.25; // as a counter bill stored it
    const QByteArray bytes = render(key, v, shop(), paper);
    const QString text = PdfText(bytes).all();
    QVERIFY2(text.contains(s("33.335")) && text.contains(s("100.01")), qPrintable(key + s(": ") + text));
    QVERIFY2(text.contains(s("0.145")) && text.contains(s("1.02")), qPrintable(key));
    QVERIFY2(!text.contains(s("33.34")) && !text.contains(s(" 0.14 ")), qPrintable(key));
    QVERIFY2(!text.contains(s("-95.25")) && !text.contains(s("-₹95.25")), qPrintable(key + s(": ") + text));
    QVERIFY2(!text.contains(s("Scan to Pay")), qPrintable(key));
}

void TstPrintedBills::narrowReceiptNamesStayLeft_data()
{
    QTest::addColumn<bool>("gst");
    QTest::newRow("58 mm") << false;
    QTest::newRow("58 mm gst") << true;
}

// Large amounts on a 58 mm roll put each name on a line of its own: it starts at the left
// edge like the "Item" title, never at the right with the quantity.
void TstPrintedBills::narrowReceiptNamesStayLeft()
{
    QFETCH(bool, gst);
    Invoice v = bill(0);
    v.items = {line(s("AMC"), 1, 1234567.5), line(s("Spares"), 2.5, 49380.6, "Kg")};
    if (gst) {
        v.billType = s("GST Bill");
        v.items[0].hsnSacCode = s("998713");
    }
    v.subtotal = v.total = 1234567.5 + 123451.5;
    v.taxAmount = 0;
    const PdfText pdf(render(s("thermal"), v, shop(), s("58")));
    double itemLeft = -1;
    double amcLeft = -1;
    for (const PdfText::Word &w : pdf.words(0)) {
        if (w.text == s("Item") && itemLeft < 0)
            itemLeft = w.box.left();
        if (w.text == s("AMC"))
            amcLeft = w.box.left();
    }
    QVERIFY(itemLeft >= 0 && amcLeft >= 0);
    QVERIFY2(std::abs(amcLeft - itemLeft) < 1, qPrintable(QStringLiteral("AMC at %1, Item at %2").arg(amcLeft).arg(itemLeft)));
}

// The A4 default's contact row of a shop with long addresses: the e-mail and the website each
// keep their half, never running into each other.
void TstPrintedBills::longContactsStayApart()
{
    ShopProfile p = shop();
    p.name = s("Shree Ganesh Hardware Sanitary and Electrical Stores, Pune");
    p.email = s("shreeganeshhardwaresanitarystores@gmail.com");
    p.website = s("www.shreeganeshhardwaresanitaryandelectricals.in");
    const PdfText pdf(render(s("a4"), bill(3), p));
    // Each address may wrap in its half: its pieces are the words from its label on.
    QList<QRectF> email, website;
    QList<QRectF> *into = nullptr;
    for (const PdfText::Word &w : pdf.words(0)) {
        if (w.text == s("Email:"))
            into = &email;
        else if (w.text == s("Website:"))
            into = &website;
        else if (w.text == s("INVOICE"))
            into = nullptr;
        if (into)
            *into << w.box;
    }
    QCOMPARE(email.size(), 3); // "Email:", the name before "@", "gmail.com"
    QVERIFY(website.size() >= 2);
    for (const QRectF &e : email)
        for (const QRectF &w : website)
            QVERIFY2(!e.intersects(w) && e.right() <= w.left(), qPrintable(pdf.page(0)));
}

TAMRIVO_TEST_MAIN(TstPrintedBills)
} // namespace tst_printed_bills
#include "tst_printed_bills.moc"
