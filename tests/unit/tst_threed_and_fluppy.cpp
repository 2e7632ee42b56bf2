/*
 * Draws invoices in the six 3D formats and in Fluppy, then reads the PDFs back as text, word
 * boxes, pixels or a scanned payment code. The tests start from two bills, an ordinary one paid in
 * part and a GST bill paid in full, and change the fields they are about. Finished pages come from
 * the dispatcher; the stamp and the party panel are also built directly, because their box and
 * colours cannot be told from extracted text. A new test environment surrounds each test function
 * and each of its data rows.
 */
#include "await_task.h"
#include "invoice_fixtures.h"
#include "pdf_text.h"
#include "services/documents/invoice_layout_kit.h"
#include "services/documents/layouts/fluppy_pdf_service.h"
#include "services/documents/layouts/threed_layouts.h"
#include "services/documents/print_format_catalog.h"
#include "services/documents/print_format_dispatcher.h"
#include "test_env.h"
#include "test_main.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QPolygonF>
#include <QTransform>
#include <QtTest>
#include <cmath>

// QTest passes a column's values through QVariant, which has to know the enum. The macro
// specialises a template in the global namespace, so it must stand before the namespace below
// opens.
Q_DECLARE_METATYPE(ThreeDMember)

namespace tst_threed_and_fluppy {

// The six 3D invoices and Fluppy, drawn through the dispatcher as every caller draws them.
namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

using InvoiceFixtures::line;

ShopProfile shop() { return InvoiceFixtures::lotusShop(); }

Invoice plainBill() { return InvoiceFixtures::lotusBill(); }

// The figures agree with each other: 18 percent of the cement's 4500 is 810, halved into 405 and
// 405. Spread over the whole subtotal of 4800 that is 16.875 percent, or 8.4375 for each half.
// Changing an item means working all of them out again.
Invoice gstBill()
{
    Invoice v = plainBill();
    v.billType = s("GST Bill");
    InvoiceItem cement = line(s("Cement"), 1, 4500, "Bag");
    cement.itemGstRate = 18;
    cement.hsnSacCode = s("2523");
    // The sand has no GST rate of its own, which is what produces the separate row for 300.00
    // taxable at 0 percent.
    v.items = {cement, line(s("Sand"), 1, 300, "Box")};
    v.subtotal = 4800;
    v.discountAmount = 0;
    v.taxAmount = 810;
    v.cgstRate = 8.4375;
    v.sgstRate = 8.4375;
    v.cgstAmount = 405;
    v.sgstAmount = 405;
    v.total = 5610;
    v.paidAmount = 5610;
    v.dueAmount = 0;
    return v;
}

QByteArray bytesOf(const QString &key, const Invoice &v, const ShopProfile &p = shop())
{
    return awaitTask(PrintFormatDispatcher::generateInvoiceBytes(key, v, p));
}

QByteArray pngBytes(const QColor &color, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The PNG is encoded in memory: the buffer writes into the byte array, and it must be open for
    // writing before the image is saved to it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Every text node of a block with its colour.
QList<std::pair<QString, QColor>> textsOf(const pdf::Block &block)
{
    // Nodes have to be laid out before they are visited. The width is that of an A4 page, 595.28
    // pt, less a margin of 24 pt on both sides, as in the page format used for the stamp test.
    block->layout(pdf::Constraints::loose(547.28));
    QList<std::pair<QString, QColor>> out;
    block->visit(QPointF(), [&](const pdf::Node &n, QRectF) {
        // Only text nodes are collected, each with the colour of its first span, so a node of
        // several colours is judged by the first one.
        if (auto *t = dynamic_cast<const pdf::TextNode *>(&n))
            out.append({t->plainText(), t->spans.first().style.color});
    });
    return out;
}

// WCAG contrast ratio of two colours (1 to 21); 4.5 reads as normal text.
double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        // Undoes the sRGB encoding of one channel, from 0 to 1, because luminance is a weighted
        // sum of linear light and not of the stored values.
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Black and
    // white give 1.05 / 0.05 = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

const QStringList kThreeD{s("platinum3d"), s("gold3d"), s("sapphire3d"), s("graphite3d"), s("onyx3d"), s("bronze3d")};

} // namespace

class TstThreeDAndFluppy : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init and cleanup around each test function, and around each row of one with
    // data, so no files or settings pass from one row to the next.
    void init() { env = std::make_unique<TestEnv>(); }
    void cleanup() { env.reset(); }

    void noCatalogueKeyFallsBackToTheDefault();
    void threeDTexts_data();
    void threeDTexts();
    void stampWord_data();
    void stampWord();
    void stampLiesOverNoText_data();
    void stampLiesOverNoText();
    void onyxPartyLinesStayReadable();
    void bronzeDrawsLogoAndSignature();
    void fluppyTexts_data();
    void fluppyTexts();
    void fluppyLongBillSplitsBetweenRows();
    void paymentCodeScans_data();
    void paymentCodeScans();

private:
    std::unique_ptr<TestEnv> env;
};

// Every key writes its own file prefix; only "a4" draws the default invoice.
void TstThreeDAndFluppy::noCatalogueKeyFallsBackToTheDefault()
{
    const QString defaultText = PdfText(bytesOf(s("a4"), plainBill())).all();
    for (const PrintFormat &f : PrintFormatCatalog::all()) {
        // The paper size is given for every key so that the same call also serves formats printed
        // on a roll.
        const QString path = awaitTask(PrintFormatDispatcher::generateInvoice(f.key, plainBill(), shop(), s("80")));
        // Blanks, the ampersand and the slashes of the client's name and the invoice number turn
        // into underscores, while the hyphen stays: INV/24-25/001 becomes INV_24-25_001.
        QCOMPARE(QFileInfo(path).fileName(), f.filePrefix + s("Star___Co_INV_24-25_001.pdf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = PdfText(file.readAll()).all();
        // Checks both directions at once: the key a4 must give the default text, and any other key
        // must give a different one. A format that is in the catalogue but not wired up would
        // equal the default and fail here.
        QCOMPARE(text == defaultText, f.key == QLatin1String("a4"));
    }
}

void TstThreeDAndFluppy::threeDTexts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<Invoice>("invoice");
    QTest::addColumn<QStringList>("ordered");
    QTest::addColumn<QStringList>("absent");
    const QStringList header{s("Lotus Stores"), s("4 Station Road, Nagpur"), s("Ph: 9822001122"), s("Email: hello@lotus.in"),
                             s("Web: lotus.in"), s("PAN: LOTUS1234F"), s("INVOICE"), s("No: INV/24-25/001"),
                             s("Date: 05-03-2025")};
    // The shop's name, the invoice number and the date are listed again although the header has
    // them, because the party panel prints them a second time.
    const QStringList parties{s("Bill To"), s("Star & Co"), s("star@co.in"), s("+91 9876543210"), s("Civil Lines"),
                              s("From"), s("Lotus Stores"), s("GST: 27LOTUS1234F1Z4"), s("Invoice"),
                              s("No: INV/24-25/001"), s("Date: 05-03-2025"), s("Mode: UPI"), s("Notes: Deliver by noon")};
    const QStringList plainRows{s("Description Qty Rate Amount"), s("Tea 2.0 Pcs 120.00 240.00"),
                                s("Rice 2.5 Kg 64.00 160.00")};
    const QStringList closing{s("Thank you!"), s("Scan to Pay"), s("UPI: lotus@upi"), s("Meena Shah"),
                              s("Authorised Signatory"), s("Open all days, 9 to 9")};
    // The tax is taken after the discount: 400 - 20 = 380, and 5 percent of that is 19, shown as
    // two halves of 9.50. The total is 380 + 19 = 399, and 100 paid leaves 299 due.
    const QStringList totals{s("Subtotal 400.00"), s("Discount -20.00"), s("CGST (2.50%) 9.50"), s("SGST (2.50%) 9.50"), s("Total 399.00"),
                             s("Paid 100.00")};
    for (const QString &key : kThreeD) {
        // Three of the six end their totals with a row for the due amount. For the others that row
        // must be absent, and the stamp alone tells that money is owed.
        const bool due = key == QLatin1String("sapphire3d") || key == QLatin1String("onyx3d")
            || key == QLatin1String("bronze3d");
        // The stamp's word comes before the totals in the page's text although it lies across
        // them, so its place in this list is part of the check.
        QStringList ordered = header + parties + plainRows + QStringList{s("DUE")} + totals;
        if (due)
            ordered << s("Due 299.00");
        QTest::newRow(qPrintable(key)) << key << plainBill() << ordered + closing
                                       << (due ? QStringList{s("UNPAID")} : QStringList{s("Due 299.00"), s("UNPAID")});
    }
    // An item with its own rate adds the HSN/SAC and GST % columns and one taxable row per rate.
    // The single GST row must then be gone, as it would state the same tax twice.
    QTest::newRow("gst bill") << s("gold3d") << gstBill()
                              << QStringList{s("Description HSN/SAC Qty Rate GST % Amount"),
                                             s("Cement 2523 1.0 Bag 4,500.00 18.00 4,500.00"), s("PAID"),
                                             s("Taxable @ 0% 300.00"), s("Taxable @ 18% 4,500.00"),
                                             s("CGST @ 9% 405.00"), s("SGST @ 9% 405.00"), s("Total 5,610.00")}
                              << QStringList{s("GST (5.00%)"), s("UNPAID")};
    Invoice school = plainBill();
    school.billType = s("School");
    school.rollNo = s("21");
    // The period is stored as full timestamps. The absent list makes sure that the raw date does
    // not appear beside the month names.
    school.feeFromMonth = s("2024-04-01T00:00:00.000");
    school.feeToMonth = s("2024-06-30T00:00:00.000");
    QTest::newRow("onyx school period as months")
        << s("onyx3d") << school << QStringList{s("Roll No: 21"), s("Fee Period: Apr 2024 - Jun 2024")}
        << QStringList{s("2024-04-01")};
}

void TstThreeDAndFluppy::threeDTexts()
{
    QFETCH(QString, key);
    QFETCH(Invoice, invoice);
    QFETCH(QStringList, ordered);
    QFETCH(QStringList, absent);
    const PdfText pdf(bytesOf(key, invoice));
    QVERIFY(pdf.ok());
    QCOMPARE(pdf.pageCount(), 1);
    const QString text = pdf.all();
    QString why;
    // On a failure the message holds the reason and the whole page text, since the position of a
    // missing string can only be judged from the text around it.
    QVERIFY2(PdfText::inOrder(text, ordered, &why), qPrintable(why + s("\n") + text));
    for (const QString &a : absent)
        QVERIFY2(!PdfText::withoutBlanks(text).contains(PdfText::withoutBlanks(a)), qPrintable(a));
}

void TstThreeDAndFluppy::stampWord_data()
{
    QTest::addColumn<std::optional<double>>("due");
    QTest::addColumn<std::optional<double>>("paid");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QColor>("color");
    const QColor green(0x4CAF50), orange(0xFF9800), red(0xF44336);
    using D = std::optional<double>;
    // A bill without a stored due counts as settled, whatever was paid. A due of zero or less does
    // too; above zero, the paid amount decides between UNPAID and DUE.
    QTest::newRow("due absent, something paid") << D() << D(300) << s("PAID") << green;
    QTest::newRow("due absent, nothing paid") << D() << D() << s("PAID") << green;
    QTest::newRow("due 0, paid 0") << D(0) << D(0) << s("PAID") << green;
    QTest::newRow("due 250, paid absent") << D(250) << D() << s("UNPAID") << red;
    QTest::newRow("due 250, paid 0") << D(250) << D(0) << s("UNPAID") << red;
    QTest::newRow("due 250, paid 100") << D(250) << D(100) << s("DUE") << orange;
    QTest::newRow("overpaid, paid 300") << D(-50) << D(300) << s("PAID") << green;
    QTest::newRow("overpaid, paid 0") << D(-50) << D(0) << s("PAID") << green;
    // The smallest amount still counts as owed: the due is compared with zero and not rounded away
    // first.
    QTest::newRow("a paisa due, paid 100") << D(0.01) << D(100) << s("DUE") << orange;
    // A due that is not a number must not pass as settled. Comparisons with NaN are false, so the
    // order in which the stamp asks its questions decides this row.
    QTest::newRow("due not a number") << D(qQNaN()) << D(0) << s("UNPAID") << red;
}

// The stamp's word follows the due, then the paid amount; the page prints it.
void TstThreeDAndFluppy::stampWord()
{
    QFETCH(std::optional<double>, due);
    QFETCH(std::optional<double>, paid);
    QFETCH(QString, word);
    QFETCH(QColor, color);
    Invoice v = plainBill();
    v.dueAmount = due;
    v.paidAmount = paid;
    const ThreeD::Stamp st = ThreeD::stamp(v);
    QCOMPARE(st.word, word);
    QCOMPARE(st.color, color);
    // The text is cut into whole words because UNPAID contains PAID. The totals rows spell Paid
    // with small letters, so they do not match the stamp's capitals.
    const QStringList words = PdfText(bytesOf(s("platinum3d"), v)).all().split(QLatin1Char(' '));
    QVERIFY(words.contains(word));
    for (const char *other : {"PAID", "DUE", "UNPAID"})
        if (s(other) != word)
            QVERIFY2(!words.contains(s(other)), other);
}

void TstThreeDAndFluppy::stampLiesOverNoText_data()
{
    QTest::addColumn<ThreeDMember>("member");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("settled");
    for (const auto &[member, key] : {std::pair{ThreeDMember::Gold, "gold3d"}, std::pair{ThreeDMember::Graphite, "graphite3d"},
                                      std::pair{ThreeDMember::Platinum, "platinum3d"}}) {
        QTest::newRow(qPrintable(s(key) + s(" unpaid"))) << member << s(key) << false;
        QTest::newRow(qPrintable(s(key) + s(" paid"))) << member << s(key) << true;
    }
}

// The turned stamp lies across the totals only: the words it covers, once turned, are none of
// the table's and none below the totals ("Thank you!"), even for a bill of two short totals rows.
void TstThreeDAndFluppy::stampLiesOverNoText()
{
    QFETCH(ThreeDMember, member);
    QFETCH(QString, key);
    QFETCH(bool, settled);
    Invoice v = plainBill();
    v.items = {line(s("Tea"), 2, 120)};
    v.subtotal = v.total = 240;
    v.discountAmount = v.taxAmount = 0;
    // Both rows store a paid amount, zero included, and the due is the rest of 240, so the stamp
    // reads UNPAID or PAID and never DUE.
    v.paidAmount = settled ? 240 : 0;
    v.dueAmount = settled ? 0 : 240;
    const ThreeDPalette &palette = ThreeD::row(member).palette;
    pdf::Document doc;
    // The stamp's box is not in the PDF's text, so the page body is laid out here again. Page
    // format, margins and scale have to match those of the real page, or the box and the word
    // boxes below would not share coordinates.
    doc.addFlow(pdf::PageFormat::a4().withMargins(pdf::Edges::all(24)),
                ThreeD::pageBody(v, shop(), palette, std::nullopt, std::nullopt), InvoiceLayoutKit::kOneSheetScale, true);
    doc.layout();
    const QList<pdf::Placement> stamps = doc.placements(s("stamp"));
    QCOMPARE(stamps.size(), 1);
    // The upright box turned by 22.5 degrees about its centre.
    const QRectF upright = stamps.first().rect;
    QTransform turn;
    // QTransform applies the last call first: the centre moves to the origin, the box turns there,
    // and then it moves back. In another order the box would swing away from its place.
    turn.translate(upright.center().x(), upright.center().y()).rotate(22.5).translate(-upright.center().x(), -upright.center().y());
    const QPolygonF turned = turn.map(QPolygonF(upright));

    const PdfText pdf(bytesOf(key, v));
    QCOMPARE(pdf.pageCount(), 1);
    // The start values are beyond any page, so the first matching word sets both ends of the
    // totals band.
    double totalsTop = 1e9, totalsBottom = 0;
    for (const PdfText::Word &w : pdf.words(0))
        if (w.text == s("Subtotal") || w.text == s("Total") || w.text == s("Paid")) {
            totalsTop = std::min(totalsTop, w.box.top());
            totalsBottom = std::max(totalsBottom, w.box.bottom());
        }
    for (const PdfText::Word &w : pdf.words(0)) {
        const bool stampWord = w.text == ThreeD::stamp(v).word;
        // One point of slack lets in words on the first and last totals rows whose boxes differ
        // slightly in height from the labels.
        const bool inTotals = w.box.top() >= totalsTop - 1 && w.box.bottom() <= totalsBottom + 1;
        if (stampWord || inTotals)
            continue;
        // The turned outline is tested and not its bounding rectangle, which would also take in
        // the empty corners beside the stamp.
        QVERIFY2(!turned.intersects(QPolygonF(w.box)),
                 qPrintable(QStringLiteral("\"%1\" at %2,%3 under the stamp").arg(w.text).arg(w.box.left()).arg(w.box.top())));
    }
}

// Onyx's party panel is dark grey: every line on it, the notes included, reads against it.
void TstThreeDAndFluppy::onyxPartyLinesStayReadable()
{
    Invoice v = plainBill();
    // A hotel bill with a room and an identity number puts more lines on the panel, so more
    // colours are put to the test.
    v.billType = s("Hotel");
    v.roomNo = s("12");
    v.aadharNo = s("1234");
    const ThreeDPalette &onyx = ThreeD::row(ThreeDMember::Onyx).palette;
    const auto texts = textsOf(ThreeD::partyPanel(v, shop(), onyx));
    // Without this an empty panel would pass, as there would be no text to find fault with.
    QVERIFY(texts.size() > 10);
    QStringList dark;
    for (const auto &[text, color] : texts)
        if (contrast(color, onyx.partyFill) < 4.5)
            dark << text;
    QVERIFY2(dark.isEmpty(), qPrintable(dark.join(s(" | "))));
    // The other members print the same lines in black on white.
    const auto platinum = textsOf(ThreeD::partyPanel(v, shop(), ThreeD::row(ThreeDMember::Platinum).palette));
    for (const auto &[text, color] : platinum)
        if (text.startsWith(s("Notes: ")))
            QCOMPARE(color, QColor(Qt::black));
}

// Bronze places the shop's logo before its lines and the drawn signature above the proprietor.
void TstThreeDAndFluppy::bronzeDrawsLogoAndSignature()
{
    const QString logo = env->root() + s("/logo.png");
    const QString signature = env->root() + s("/signature.png");
    for (const auto &[path, color] : {std::pair{logo, QColor(Qt::red)}, std::pair{signature, QColor(Qt::blue)}}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(pngBytes(color, 40, 40));
    }
    ShopProfile p = shop();
    p.localLogoPath = logo;
    p.localSignaturePath = signature;
    // Counts the pixels that meet a test. The limits of 200 and 60 used below still accept colours
    // that are slightly off after drawing, but not blends at the edges that are half white.
    const auto countColour = [](const QImage &img, auto test) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += test(img.pixel(x, y)) ? 1 : 0;
        return n;
    };
    const auto red = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; };
    const auto blue = [](QRgb c) { return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60; };
    const QImage bronze = pdfPageImage(bytesOf(s("bronze3d"), plainBill(), p), 0, 1);
    // A circle 36 pt wide covers about 1018 square points (pi x 18 x 18), so the limit of 500
    // leaves room for scaling and soft edges.
    QVERIFY(countColour(bronze, red) > 500);  // the 36 pt circle
    QVERIFY(countColour(bronze, blue) > 300); // 28 x 28 pt of signature
    const QImage platinum = pdfPageImage(bytesOf(s("platinum3d"), plainBill(), p), 0, 1);
    // The same shop drawn in Platinum must show neither image. A zero also proves that the
    // format's own colours do not add to Bronze's counts by way of these two tests.
    QCOMPARE(countColour(platinum, red), 0);
    QCOMPARE(countColour(platinum, blue), 0);
}

void TstThreeDAndFluppy::fluppyTexts_data()
{
    QTest::addColumn<Invoice>("invoice");
    QTest::addColumn<QStringList>("ordered");
    QTest::addColumn<QStringList>("absent");
    QTest::newRow("plain bill")
        << plainBill()
        << QStringList{s("Fp"), s("Lotus Stores"), s("4 Station Road, Nagpur"), s("Email: hello@lotus.in"),
                       s("Web: lotus.in"), s("PAN: LOTUS1234F"), s("INVOICE"), s("Date: 05/03/2025"),
                       s("Invoice No: INV/24-25/001"), s("Invoice To"), s("Star & Co"), s("star@co.in"),
                       s("9876543210"), s("Civil Lines"), s("From"), s("Lotus Stores"), s("GST: 27LOTUS1234F1Z4"),
                       s("Total Due"), s("Due: ₹299.00"), s("Description Qty Price Amount"),
                       s("Tea 2.0 Pcs 120.00 240.00"), s("Sub-total 400.00"), s("Discount -20.00"),
                       s("CGST (2.50%) 9.50"), s("SGST (2.50%) 9.50"), s("Total 399.00"), s("Paid 100.00"), s("Thank you!"),
                       s("Payment Method"), s("Mode: UPI"), s("Notes: Deliver by noon"), s("Scan to Pay"),
                       s("Terms and Conditions"), s("Please pay within 30 days"), s("Due: 299.00"), s("Meena Shah"),
                       s("Administrator"), s("Open all days, 9 to 9")}
        << QStringList{s("Ph: 9822001122"), s("+91"), s("Authorised Signatory"), s("Due 299")};
    QTest::newRow("gst bill")
        << gstBill()
        << QStringList{s("Description HSN/SAC Qty Price GST % Amount"), s("Cement 2523 1.0 Bag 4,500.00 18.00 4,500.00"),
                       s("Taxable @ 0% 300.00"), s("Taxable @ 18% 4,500.00"),
                       s("CGST @ 9% 405.00"), s("SGST @ 9% 405.00"), s("Total 5,610.00")}
        << QStringList{s("GST (5.00%)")};
    // The due column and the pill tell what is left to pay, not the total.
    Invoice unpaid = plainBill();
    // With neither amount stored, the whole total of 399 is due and no Paid row is printed. That
    // differs from the 3D stamp, which takes an absent due as settled.
    unpaid.paidAmount.reset();
    unpaid.dueAmount.reset();
    QTest::newRow("nothing paid, no due stored")
        << unpaid << QStringList{s("Total Due"), s("Due: ₹399.00"), s("Due: 399.00")} << QStringList{s("Paid")};
    // The total is 5610, but nothing is left to pay, so both places must show 0.00.
    QTest::newRow("fully paid") << gstBill() << QStringList{s("Total Due"), s("Due: ₹0.00"), s("Due: 0.00")}
                                << QStringList{};
}

void TstThreeDAndFluppy::fluppyTexts()
{
    QFETCH(Invoice, invoice);
    QFETCH(QStringList, ordered);
    QFETCH(QStringList, absent);
    const PdfText pdf(bytesOf(s("fluppy"), invoice));
    QCOMPARE(pdf.pageCount(), 1);
    const QString text = pdf.all();
    QString why;
    QVERIFY2(PdfText::inOrder(text, ordered, &why), qPrintable(why + s("\n") + text));
    for (const QString &a : absent)
        QVERIFY2(!PdfText::withoutBlanks(text).contains(PdfText::withoutBlanks(a)), qPrintable(a));
}

// A long bill: the striped table goes on between rows, its header opening each page's rows; the
// totals box and the blocks after it follow the last row.
void TstThreeDAndFluppy::fluppyLongBillSplitsBetweenRows()
{
    Invoice v = plainBill();
    v.items.clear();
    // The price equals the row number, which makes each row's text unique and lets a lost, doubled
    // or swapped row be seen. The other totals still belong to the plain bill, so only their
    // labels are checked.
    for (int i = 1; i <= 60; ++i)
        v.items.append(line(s("Line item %1").arg(i), 1, i));
    const PdfText pdf(bytesOf(s("fluppy"), v));
    QVERIFY(pdf.pageCount() >= 2);
    QVERIFY(pdf.page(0).contains(s("Description Qty Price Amount")));
    // A page holding nothing but the closing blocks needs no table header. Where there are rows,
    // the header has to stand before the first of them.
    for (int page = 1; page < pdf.pageCount(); ++page)
        if (pdf.page(page).contains(s("Line item")))
            QVERIFY2(pdf.page(page).left(pdf.page(page).indexOf(s("Line item"))).contains(s("Description Qty Price Amount")), qPrintable(QString::number(page)));
    QStringList order;
    for (int i = 1; i <= 60; ++i)
        order << s("Line item %1 1.0 Pcs %1.00 %1.00").arg(i);
    order << s("Sub-total") << s("Administrator");
    QString why;
    QVERIFY2(PdfText::inOrder(pdf.all(), order, &why), qPrintable(why));
    // The table goes on at the top of the next page.
    QVERIFY2(PdfText::inOrder(pdf.page(1), {s("Line item")}, &why),
             qPrintable(QString::number(pdf.pageCount()) + s(" pages; page 2: ") + pdf.page(1)));
}

void TstThreeDAndFluppy::paymentCodeScans_data()
{
    QTest::addColumn<QString>("key");
    for (const QString &key : kThreeD + QStringList{s("fluppy")})
        QTest::newRow(qPrintable(key)) << key;
}

// The printed code reads back with the shop's id and the amount still due.
void TstThreeDAndFluppy::paymentCodeScans()
{
    QFETCH(QString, key);
    // The page is drawn at four times its size so that the code's small squares are sharp enough
    // to decode.
    const QStringList found = qrTexts(pdfPageImage(bytesOf(key, plainBill()), 0, 4));
    // The lists must be equal, so exactly one code may be found. It asks for 299.00, the due, and
    // not the total of 399.00; blanks and slashes in the names are percent-encoded.
    QCOMPARE(found, QStringList{s("upi://pay?pa=lotus@upi&pn=Lotus%20Stores&am=299.00&mam=299.00"
                                  "&tn=Inv%20INV%2F24-25%2F001%20-%20Lotus%20Stores&cu=INR")});
}

TAMRIVO_TEST_MAIN(TstThreeDAndFluppy)
} // namespace tst_threed_and_fluppy
#include "tst_threed_and_fluppy.moc"
