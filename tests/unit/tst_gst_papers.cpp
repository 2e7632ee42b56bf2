#include "await_task.h"
#include "gst_bill_fixture.h"
#include "pdf_text.h"
#include "services/billing/estimate_totals.h"
#include "services/documents/pdf_service.h"
#include "services/documents/print_format_catalog.h"
#include "services/documents/print_format_dispatcher.h"
#include "services/printing/escpos_service.h"
#include "test_env.h"
#include "utils/format.h"
#include "test_main.h"

#include <QRegularExpression>
#include <QtTest>

namespace tst_gst_papers {

// What an accountant checks on a GST bill, on every paper the shop can print it on.
namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

QStringList strings(std::initializer_list<const char *> texts)
{
    QStringList out;
    for (const char *t : texts)
        out << s(t);
    return out;
}

QByteArray render(const QString &key, const Invoice &invoice, const ShopProfile &profile, const QString &paper)
{
    return awaitTask(PrintFormatDispatcher::generateInvoiceBytes(key, invoice, profile, paper));
}

bool isReceipt(const QString &key) { return key.startsWith(QLatin1String("thermal")); }

// Every catalogue key; the receipt also at 58 mm.
void addEveryPaper()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("paper");
    for (const PrintFormat &f : PrintFormatCatalog::all())
        QTest::newRow(qPrintable(f.key)) << f.key << s("80");
    QTest::newRow("thermal 58 mm") << s("thermal") << s("58");
}

} // namespace

class TstGstPapers : public QObject {
    Q_OBJECT
private slots:
    void init() { env = std::make_unique<TestEnv>(); }
    void cleanup() { env.reset(); }

    void groceryBill_data();
    void groceryBill();
    void halfPaiseByRate_data();
    void halfPaiseByRate();
    void receiptBytesCarryTheGstins();
    void paymentCodeReadsOnEveryPaper_data();
    void paymentCodeReadsOnEveryPaper();
    void wideFiguresKeepTheirNeighbours_data();
    void wideFiguresKeepTheirNeighbours();
    void estimatePrintsAsAnEstimate();

private:
    std::unique_ptr<TestEnv> env;
};

void TstGstPapers::groceryBill_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("paper");
    QTest::addColumn<bool>("otherState");
    for (const bool other : {false, true})
        for (const PrintFormat &f : PrintFormatCatalog::all())
            QTest::newRow(qPrintable(f.key + (other ? s(", other state") : QString()))) << f.key << s("80") << other;
    QTest::newRow("thermal 58 mm") << s("thermal") << s("58") << false;
    QTest::newRow("thermal 58 mm, other state") << s("thermal") << s("58") << true;
}

// The ten-line grocery bill with 5 % off and 5,000 paid, from a shop whose profile is filled in
// (the 60-character name for the customer in another state), to a registered customer:
// 15,888.43 less 794.42 (5 % of it, 794.4215) is 15,094.01, spread over the lines in proportion
// to the paisa (185.00, 106.95, 107.50, 92.25, 89.90, 64.95, 54.50, 29.85, 35.02, 28.50). Taxable
// at 5 %: 3,515.00 + 2,031.98 + 2,042.50 + 1,708.10 = 9,297.58; at 12 %: 1,752.75 + 1,234.05 +
// 541.50 = 3,528.30; at 18 %: 1,035.50 + 567.15 + 665.48 = 2,268.13.
// Within the state each half is rounded on its own: 9,297.58 x 2.5 % = 232.4395 -> 232.44,
// 3,528.30 x 6 % = 211.698 -> 211.70, 2,268.13 x 9 % = 204.1317 -> 204.13; the tax is twice
// 648.27, 1,296.54. To another state: 464.879 -> 464.88, 423.396 -> 423.40, 408.2634 -> 408.26,
// also 1,296.54. Total 16,390.55, 11,390.55 due: the payment code shows.
void TstGstPapers::groceryBill()
{
    QFETCH(QString, key);
    QFETCH(QString, paper);
    QFETCH(bool, otherState);
    const ShopProfile shop = GstBillFixture::fullShop(env->root(), otherState);
    const GstBillFixture::Customer customer = otherState ? GstBillFixture::otherState() : GstBillFixture::sameState();
    const Invoice bill = GstBillFixture::groceryBill(shop, customer);
    QCOMPARE(bill.total, 16390.55);

    const QByteArray bytes = render(key, bill, shop, paper);
    // For a person to look at the page: TAMRIVO_SHOTS names the folder.
    if (const QString keep = qEnvironmentVariable("TAMRIVO_SHOTS"); !keep.isEmpty()) {
        QFile f(keep + s("/gst_") + key + (otherState ? s("_other") : QString()) + paper + s(".pdf"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const PdfText pdf(bytes);
    QVERIFY(pdf.ok());
    if (!isReceipt(key))
        QVERIFY2(pdf.pageCount() == 1,
                 qPrintable(QStringLiteral("%1 pages; page 2: %2").arg(pdf.pageCount()).arg(pdf.page(1))));
    const QString text = pdf.all();
    const auto has = [&](const QString &piece) { return PdfText::withoutBlanks(text).contains(PdfText::withoutBlanks(piece)); };

    // What the law asks on the face of the bill.
    for (const QString &piece : {*shop.gstNumber, customer.gstin, customer.name, s("416122"), s("560025")})
        if (!piece.startsWith(QLatin1String(otherState ? "41" : "56")))
            QVERIFY2(has(piece), qPrintable(piece + s(" missing in: ") + text));
    QVERIFY2(has(otherState ? s("Bengaluru") : s("Shiroli")), qPrintable(text));
    QCOMPARE(has(s("Place of Supply: Karnataka (29)")), otherState);
    // Every paper of a GST bill is titled a tax invoice and says whether tax is payable on
    // reverse charge.
    QVERIFY2(text.contains(s("TAX INVOICE")), qPrintable(key + s(": ") + text));
    QVERIFY2(has(s("Reverse charge: No")), qPrintable(key + s(": ") + text));

    // The amount column is quantity x rate and adds up to the subtotal below it; the discount
    // comes off before the tax rows.
    QString why;
    QVERIFY2(PdfText::inOrder(text,
                              strings({"3,700.00", "2,138.93", "2,150.00", "1,845.00", "1,798.00", "1,299.00", "1,090.00",
                                       "597.00", "700.50", "570.00", "15,888.43", "-794.42", "Taxable @ 5%"}),
                              &why),
             qPrintable(key + s(": ") + why + s("\n") + text));
    QVERIFY2(!text.contains(s("3,885.00")) && !text.contains(s("3885.00")), qPrintable(text)); // 3,700 + its GST

    // The tax by rate, worked out by hand above.
    const QStringList taxRows = otherState
        ? strings({"Taxable @ 5%", "9,297.58", "IGST @ 5%", "464.88", "Taxable @ 12%", "3,528.30", "IGST @ 12%",
                   "423.40", "Taxable @ 18%", "2,268.13", "IGST @ 18%", "408.26", "16,390.55"})
        : strings({"Taxable @ 5%", "9,297.58", "CGST @ 2.5%", "232.44", "SGST @ 2.5%", "232.44", "Taxable @ 12%",
                   "3,528.30", "CGST @ 6%", "211.70", "SGST @ 6%", "211.70", "Taxable @ 18%", "2,268.13", "CGST @ 9%",
                   "204.13", "SGST @ 9%", "204.13", "16,390.55"});
    QVERIFY2(PdfText::inOrder(text, taxRows, &why), qPrintable(key + s(": ") + why + s("\n") + text));
    QCOMPARE(text.contains(s("CGST")), !otherState);
    QVERIFY2(text.contains(s("Scan to Pay")), qPrintable(key));

    // One money format: every amount of a thousand or more is grouped.
    static const QRegularExpression ungrouped(QStringLiteral("(?<![\\d,.])\\d{4,}\\.\\d\\d(?!\\d)"));
    const QRegularExpressionMatch plain = ungrouped.match(text);
    QVERIFY2(!plain.hasMatch(), qPrintable(key + s(": ") + plain.captured()));
}

void TstGstPapers::halfPaiseByRate_data()
{
    addEveryPaper();
}

// Toor dal 2.5 x 855.57 is 2,138.925, a line of 2,138.93 half-up; ghee 3 x 615.00 = 1,845.00.
// No discount: each half 2,138.93 x 2.5 % = 53.47325 -> 53.47 (not 106.95 split 53.48 / 53.47)
// and 1,845.00 x 6 % = 110.70; tax 328.34, total 4,312.27.
void TstGstPapers::halfPaiseByRate()
{
    QFETCH(QString, key);
    QFETCH(QString, paper);
    const ShopProfile shop = GstBillFixture::fullShop(env->root());
    const QList<InvoiceTotals::RowTexts> rows = GstBillFixture::groceryRows();
    const Invoice bill = GstBillFixture::formBill({rows[1], rows[3]}, {}, shop, GstBillFixture::sameState(), 0);
    QCOMPARE(bill.taxAmount, 328.34);
    const QString text = PdfText(render(key, bill, shop, paper)).all();
    QString why;
    QVERIFY2(PdfText::inOrder(text,
                              strings({"2,138.93", "1,845.00", "Taxable @ 5%", "2,138.93", "CGST @ 2.5%", "53.47",
                                       "SGST @ 2.5%", "53.47", "Taxable @ 12%", "1,845.00", "CGST @ 6%", "110.70",
                                       "SGST @ 6%", "110.70", "4,312.27"}),
                              &why),
             qPrintable(key + s(": ") + why + s("\n") + text));
    QVERIFY2(!text.contains(s("2,138.92")) && !text.contains(s("53.48")), qPrintable(text));
}

// The receipt printer's bytes carry both GSTINs, the place of supply and the tax by rate.
void TstGstPapers::receiptBytesCarryTheGstins()
{
    const ShopProfile shop = GstBillFixture::fullShop(env->root());
    const QByteArray bytes = EscPosService::buildInvoiceBytes(GstBillFixture::groceryBill(shop, GstBillFixture::otherState()), shop);
    for (const char *piece : {"TAX INVOICE\n", "Reverse charge: No\n", "GSTIN: 27AAPFL1234K1Z3\n", "GSTIN: 29AAGCK5678M1ZN\n", "Place of Supply: Karnataka (29)\n",
                              "45 Brigade Road, Ashok Nagar, Bengaluru 560025\n", "IGST @ 5%", "464.88\n", "-794.42\n",
                              "16,390.55\n"})
        QVERIFY2(bytes.contains(piece), piece);
    QVERIFY(!bytes.contains("CGST"));
}

void TstGstPapers::paymentCodeReadsOnEveryPaper_data()
{
    addEveryPaper();
}

// The wholesaler's bill: the 60-character name (also as the payee name), fifteen lines, a UPI id
// pasted with a line break after it. Wherever the page is set smaller to fit one sheet, the
// payment code keeps modules of 0.4 mm or more and a camera at 150 dpi reads the request.
void TstGstPapers::paymentCodeReadsOnEveryPaper()
{
    QFETCH(QString, key);
    QFETCH(QString, paper);
    ShopProfile shop = GstBillFixture::fullShop(env->root(), true);
    shop.upiId = s("lotusstores@okhdfcbank\n");
    shop.upiName = shop.name;
    QList<InvoiceTotals::RowTexts> rows = GstBillFixture::groceryRows();
    for (const char *name : {"Sugar (5 kg)", "Jaggery Cubes (1 kg)", "Tea Leaves Premium (500 g)", "Rock Salt (1 kg)",
                             "Mustard Oil (1 L)"})
        rows << InvoiceTotals::RowTexts{s(name), s("2"), s("120"), s("5"), s("1701"), {}, s("Pcs")};
    const Invoice bill = GstBillFixture::formBill(rows, {}, shop, GstBillFixture::sameState(), 0);
    const QByteArray bytes = render(key, bill, shop, paper);
    const int pages = PdfText(bytes).pageCount();

    QStringList read;
    double modulePt = 0;
    for (int page = 0; page < pages && read.isEmpty(); ++page) {
        read = qrTexts(pdfPageImage(bytes, page, 150 / 72.0));
        if (read.isEmpty())
            continue;
        // The code stands centred above its "Scan to Pay" caption; measured there alone.
        const QRectF caption = PdfText(bytes).boxOf(page, s("Scan to Pay"));
        QVERIFY(!caption.isEmpty());
        const double scale = 6;
        const QRectF area(caption.center().x() - 75, caption.top() - 140, 150, 140);
        modulePt = qrModulePixels(pdfPageImage(bytes, page, scale, area)) / scale;
    }
    QCOMPARE(read.size(), 1);
    QVERIFY2(read.first().startsWith(s("upi://pay?pa=lotusstores@okhdfcbank&")), qPrintable(read.first()));
    QVERIFY2(read.first().contains(s("&am=") + Numbers::fixed2(bill.total) + s("&")), qPrintable(read.first()));
    // Measured on the finder pattern to the pixel at 432 dpi: within a pixel of 7 modules.
    const double moduleMm = (modulePt + 1.0 / 6 / 7) * 25.4 / 72;
    QVERIFY2(moduleMm >= 0.4, qPrintable(key + s(": modules of %1 mm").arg(moduleMm)));
}

void TstGstPapers::wideFiguresKeepTheirNeighbours_data()
{
    addEveryPaper();
}

// A jeweller's rate of a lakh: the rate column grows to hold it and no figure or code of the
// row (the rate beside it, the GST rate, the HSN code, the amount) is broken over two lines.
// 1 x 1,00,000.00 at 3 %, 2 x 12,345.67 = 24,691.34 at 12 %.
void TstGstPapers::wideFiguresKeepTheirNeighbours()
{
    QFETCH(QString, key);
    QFETCH(QString, paper);
    const ShopProfile shop = GstBillFixture::fullShop(env->root());
    const QList<InvoiceTotals::RowTexts> rows = {
        {s("Gold Necklace 22 carat with matching earrings"), s("1"), s("100000"), s("3"), s("71131910"), {}, s("Pcs")},
        {s("Silver Anklets"), s("2"), s("12345.67"), s("12"), s("71131120"), {}, s("Pcs")}};
    const Invoice bill = GstBillFixture::formBill(rows, {}, shop, GstBillFixture::sameState(), 0);
    const PdfText pdf(render(key, bill, shop, paper));
    QStringList words;
    // A figure broken over two lines reads as two words.
    for (int page = 0; page < pdf.pageCount(); ++page)
        words << pdf.rawPage(page).split(QRegularExpression(s("\\s+")), Qt::SkipEmptyParts);
    // The receipts have no GST % column.
    QStringList figures = strings({"1,00,000.00", "71131910", "12,345.67", "24,691.34", "71131120"});
    if (!isReceipt(key))
        figures << s("3.00") << s("12.00");
    for (const QString &figure : figures)
        QVERIFY2(words.contains(figure), qPrintable(key + s(": ") + figure + s(" broken in: ") + words.join(u' ')));
}

// An estimate as the estimate form keeps it (no bill type, one rate for the whole estimate):
// its own title, number, date and validity, its tax split into halves, and nothing of a payment.
// 2 x 1,850.00 + 2.5 x 855.57 (2,138.925 -> 2,138.93) = 5,838.93; each half 5,838.93 x 2.5 % =
// 145.97325 -> 145.97, tax 291.94, total 6,130.87.
void TstGstPapers::estimatePrintsAsAnEstimate()
{
    const ShopProfile shop = GstBillFixture::fullShop(env->root());
    Estimate e;
    e.estimateNumber = s("EST-0042");
    e.date = QDateTime(QDate(2025, 3, 5), QTime(11, 30));
    e.expiryDate = QDateTime(QDate(2025, 4, 4), QTime(11, 30));
    e.clientName = s("Sai Krupa Enterprises");
    e.clientAddress = GstBillFixture::sameState().address;
    e.status = s("Pending");
    for (const auto &[name, qty, price] : {std::tuple{"Basmati Rice (25 kg bag)", "2", "1850"},
                                          std::tuple{"Toor Dal Premium (1 kg)", "2.5", "855.57"}})
        e.items << EstimateTotals::rebuildLine(EstimateItem(), {s(name), s(qty), s(price), {}, {}, s("Pcs"), {}});
    const EstimateTotals::Figures f = EstimateTotals::compute(e.items, s("none"), QString(), s("5"));
    e.subtotal = f.subtotal;
    e.taxRate = 5;
    e.taxAmount = f.taxAmount;
    e.total = f.total;
    QCOMPARE(e.total, 6130.87);

    const PdfText pdf(awaitTask(PdfService::generateEstimateBytes(e, shop)));
    QCOMPARE(pdf.pageCount(), 1);
    const QString text = pdf.all();
    QString why;
    QVERIFY2(PdfText::inOrder(text,
                              strings({"Estimate No: EST-0042", "Date: 05-03-2025 11:30 AM", "ESTIMATE", "Valid until: 04-04-2025",
                                       "5,838.93", "CGST (2.50%):", "145.97", "SGST (2.50%):", "145.97", "6,130.87"}),
                              &why),
             qPrintable(why + s("\n") + text));
    for (const char *absent : {"INVOICE", "Invoice No", "Paid", "Due Amount", "Payment Mode", "Scan to Pay", "GST (5"})
        QVERIFY2(!text.contains(s(absent)), absent);
}

TAMRIVO_TEST_MAIN(TstGstPapers)
} // namespace tst_gst_papers
#include "tst_gst_papers.moc"
