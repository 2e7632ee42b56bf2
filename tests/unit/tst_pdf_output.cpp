/*
 * Builds small documents with the layout types, turns them into PDF bytes or an image, and checks
 * the result from outside. For PDFs the path is Document, toBytes, then Opened, which reads the
 * bytes back through QPdfDocument so that page counts, page sizes and extracted text can be
 * compared. The image test skips the PDF reader and compares single pixels of toImage with
 * positions worked out from the layout. The tests share no state: each builds its own Document
 * and, where it needs one, its own Opened.
 */
#include "pdf/layout.h"
#include "test_main.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QtTest>

namespace tst_pdf_output {

using namespace pdf;

namespace {

// Keeps a PDF open for as long as the object lives. The member order matters: buffer points at
// bytes and doc reads from buffer, so they are built in that order and destroyed in reverse, with
// doc gone before the data it reads.
struct Opened {
    QByteArray bytes;
    QBuffer buffer;
    QPdfDocument doc;
    explicit Opened(const QByteArray &b) : bytes(b), buffer(&bytes)
    {
        // The buffer has to be open for reading before load is called, because the document reads
        // through the device and not from the byte array.
        buffer.open(QIODevice::ReadOnly);
        doc.load(&buffer);
    }
    // simplified() trims the text and turns each run of white space, line breaks included, into
    // one blank. Expected strings can therefore be written as one line, wherever the layout broke
    // the text.
    QString text(int page) { return doc.getAllText(page).text().simplified(); }
};

} // namespace

// Qt Test runs the private slots as tests. pagesAndSizes_data is not a test itself: it fills the
// table, and pagesAndSizes then runs once for each row of it.
class TstPdfOutput : public QObject {
    Q_OBJECT
private slots:
    void pagesAndSizes_data();
    void pagesAndSizes();
    void textInReadingOrder();
    void rupeeAndDevanagariExtractAsThemselves();
    void paintsOntoImages();
    void everyPrimitiveOnOnePage();
};

void TstPdfOutput::pagesAndSizes_data()
{
    QTest::addColumn<double>("widthMm");  // 0: A4
    QTest::addColumn<double>("height");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QSizeF>("size");
    // A4 is 210 x 297 mm, and at 72 points to 25.4 mm that gives 595.28 x 841.89 points.
    QTest::newRow("A4, one page") << 0.0 << 0.0 << 5 << 1 << QSizeF(595.28, 841.89);
    QTest::newRow("A4, many rows") << 0.0 << 0.0 << 150 << 4 << QSizeF(595.28, 841.89);
    // The roll's width is given in millimetres but its height in points: 80 / 25.4 * 72 = 226.77,
    // while 400 comes back as 400.
    QTest::newRow("80 mm roll") << 80.0 << 400.0 << 3 << 1 << QSizeF(226.77, 400);
    QTest::newRow("57 mm roll") << 57.0 << 365.0 << 3 << 1 << QSizeF(161.57, 365);
}

void TstPdfOutput::pagesAndSizes()
{
    QFETCH(double, widthMm);
    QFETCH(double, height);
    QFETCH(int, rows);
    QFETCH(int, pages);
    QFETCH(QSizeF, size);
    // A width of zero selects A4, so the height column is not used in those rows.
    PageFormat format = widthMm > 0 ? PageFormat::roll(widthMm, height) : PageFormat::a4();
    format = format.withMargins(Edges::symmetric(4, 6));
    Table table({{1}, {3}, {1, Qt::AlignRight}});
    table.header({QStringLiteral("No"), QStringLiteral("Item"), QStringLiteral("Amount")}, bold(9));
    for (int i = 0; i < rows; ++i)
        table.textRow({QString::number(i + 1), QStringLiteral("Item %1").arg(i + 1), QStringLiteral("10.00")},
                      regular(9));
    Document doc;
    // A roll is one page of exactly the given size, so the table is placed on it directly. On A4
    // the table goes through the flow, which breaks it over pages: 150 rows are expected to need
    // four.
    if (widthMm > 0)
        doc.addPage(format, table);
    else
        doc.addFlow(format, {table});
    Opened pdf(doc.toBytes());
    QCOMPARE(pdf.doc.status(), QPdfDocument::Status::Ready);
    // QCOMPARE leaves the function when it fails, so the loop below asks only for pages that
    // exist.
    QCOMPARE(pdf.doc.pageCount(), pages);
    for (int i = 0; i < pages; ++i) {
        const QSizeF s = pdf.doc.pagePointSize(i);
        // Sizes are compared in whole hundredths of a point. The exact 226.7717 of the 80 mm roll
        // and the 226.77 in the table both become 22677.
        QCOMPARE(qRound(s.width() * 100), qRound(size.width() * 100));
        QCOMPARE(qRound(s.height() * 100), qRound(size.height() * 100));
    }
    // Small type comes back from the extractor with blanks between some letters.
    QVERIFY(pdf.text(pages - 1).remove(QLatin1Char(' ')).endsWith(QStringLiteral("Item%1").arg(rows) + QStringLiteral("10.00")));
}

void TstPdfOutput::textInReadingOrder()
{
    Document doc;
    // The blocks cover different ways of placing text: a row pushed to both edges, centred lines
    // in a decorated box, table cells and one line made of two spans. Each has to come back in the
    // order in which it is listed here.
    doc.addFlow(PageFormat::a4().withMargins(Edges::all(24)), {
        Row({Text(QStringLiteral("Invoice No: 007"), bold(12)), Text(QStringLiteral("Date: 05-03-2025"), bold(12))})
            .spaceBetween(),
        Box(Column({Text(QStringLiteral("GREEN MART"), bold(22)).center(),
                    Text(QStringLiteral("Main Road, Pune"), regular(12)).center()}).stretch())
            .padding(10).fill(QColor(0xFFE082)).border(2, QColor(0xFFC107)).radius(10),
        Table({{0.5}, {2.4}, {1.5, Qt::AlignRight}})
            .header({QStringLiteral("Sl.No."), QStringLiteral("Description"), QStringLiteral("Amount")}, bold(11))
            .textRow({QStringLiteral("1"), QStringLiteral("Basmati rice"), QStringLiteral("1,200.00")}, regular(12))
            .textRow({QStringLiteral("2"), QStringLiteral("Sugar"), QStringLiteral("300.00")}, regular(12)),
        Text({Span{QStringLiteral("Total "), bold(12)}, Span{QStringLiteral("1500.00"), regular(12)}}),
    });
    Opened pdf(doc.toBytes());
    // The whole page is compared, not parts of it, so a missing, repeated or moved word fails the
    // test. Cells are expected row by row, from left to right.
    QCOMPARE(pdf.text(0),
             QStringLiteral("Invoice No: 007 Date: 05-03-2025 GREEN MART Main Road, Pune Sl.No. Description "
                            "Amount 1 Basmati rice 1,200.00 2 Sugar 300.00 Total 1500.00"));
}

void TstPdfOutput::rupeeAndDevanagariExtractAsThemselves()
{
    // Letters that map one-to-one to glyphs (conjuncts come back from the extractor as "?").
    const QString name = QStringLiteral("सीता देवी");
    Document doc;
    // The last line asks for the Times family, so Devanagari is tried under a second family name
    // as well as the default one.
    doc.addFlow(PageFormat::a4().withMargins(Edges::all(24)), {
        Text(name, bold(14)),
        Text(QStringLiteral("Total: ₹ 1,500.00"), regular(12)),
        Text(QStringLiteral("राम कुमार"), regular(12).withFamily(QStringLiteral("Times"))),
    });
    Opened pdf(doc.toBytes());
    const QString text = pdf.text(0);
    // The extracted text is passed as the failure message, since a bare "false" would not show
    // which letters were lost.
    QVERIFY2(text.contains(name), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Total: ₹ 1,500.00")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("राम कुमार")), qPrintable(text));
}

void TstPdfOutput::paintsOntoImages()
{
    Document doc;
    // The margin puts the row's top left at (10, 10). Adding widths and gaps gives the x ranges:
    // red 10..50, blue 60..100, gradient 110..150, green 160..200 and the bar 200..240. The
    // tallest children are 40 high, so the row covers y 10..50 and its centre line is y 30.
    doc.addPage(PageFormat{250, 100, Edges::all(10)}, Row({
        Box().size(40, 40).fill(Qt::red),
        Gap(10),
        Box().size(40, 40).circle().fill(Qt::blue),
        Gap(10),
        Box().size(40, 40).gradient(Qt::white, Qt::black),
        Gap(10),
        // A child clipped to its circle, and a bar turned upright about its centre.
        Box(Box().size(40, 40).fill(Qt::green)).size(40, 40).circle().clip(),
        Transform(Box().size(40, 4).fill(Qt::black)).rotate(90),
    }).crossCenter());
    // The second argument is the scale: 250 x 100 points become 500 x 200 pixels, and each pixel
    // position below is twice the layout position.
    const QImage image = doc.toImage(0, 2);
    QCOMPARE(image.size(), QSize(500, 200));
    // Pixel (60, 60) is point (30, 30), the middle of the red box.
    QCOMPARE(image.pixelColor(60, 60), QColor(Qt::red));
    QCOMPARE(image.pixelColor(10, 10), QColor(Qt::white));   // margin
    QCOMPARE(image.pixelColor(160, 60), QColor(Qt::blue));   // circle centre
    // Point (61, 11) lies inside the 40 x 40 box but about 27 from its centre, beyond the radius
    // of 20, so the paper must show.
    QCOMPARE(image.pixelColor(122, 22), QColor(Qt::white));  // outside the circle's corner
    // The gradient darkens from left to right.
    QVERIFY(image.pixelColor(225, 60).lightness() > image.pixelColor(285, 60).lightness() + 100);
    QCOMPARE(image.pixelColor(360, 60), QColor(Qt::green));
    // The green child is a full square, so this corner is white only if the parent's circle clips
    // it.
    QCOMPARE(image.pixelColor(322, 22), QColor(Qt::white));
    // The bar's box is x 200..240, y 28..32; turned, it runs from y 10 to 50 through x 220.
    QCOMPARE(image.pixelColor(440, 40), QColor(Qt::black));
    // Point (205, 30) is inside the bar as laid out but not once it is turned, so black here would
    // mean that the rotation was not applied.
    QCOMPARE(image.pixelColor(410, 60), QColor(Qt::white));
}

// A page that uses every primitive; TAMRIVO_PDF_SAMPLE=<file> keeps it for a look.
void TstPdfOutput::everyPrimitiveOnOnePage()
{
    // A blue picture with its top left quarter yellow.
    QImage photo(60, 40, QImage::Format_RGB32);
    photo.fill(QColor(0x1E88E5));
    {
        // The painter lives in its own block so that it has finished with the image before the
        // image is saved.
        QPainter p(&photo);
        p.fillRect(0, 0, 30, 20, QColor(0xFDD835));
    }
    // The picture is encoded to PNG in memory. These bytes are what both Image elements below are
    // given.
    QByteArray png;
    QBuffer pb(&png);
    pb.open(QIODevice::WriteOnly);
    photo.save(&pb, "PNG");

    const TextStyle white = bold(16, Qt::white);
    Table table({{0.6}, {2.2}, {1.2, Qt::AlignRight, Qt::AlignRight}});
    table.header({QStringLiteral("Sl.No."), QStringLiteral("Description"), QStringLiteral("Amount")}, bold(11))
        .headerFill(QColor(0xFFD54F)).alternate(Qt::white, QColor(0xFFF8E1))
        .cellPadding(Edges::symmetric(8, 4)).headerPadding(Edges::symmetric(8, 6))
        .rules(QColor(0xFFC107), 2, 2, 1);
    // The long description mixes Devanagari with Latin text and is meant to wrap, which makes
    // these rows taller than one line.
    for (int i = 1; i <= 4; ++i)
        table.textRow({QString::number(i), QStringLiteral("चावल rice, a longer description that wraps inside its cell"),
                       QStringLiteral("1,23,456.50")}, regular(12));
    Table grid({{1}, {1}, {1, Qt::AlignCenter}});
    grid.header({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, bold(10)).grid(0.5, Qt::black)
        .textRow({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}, regular(10));

    Document doc;
    doc.addFlow(PageFormat::a4().withMargins(Edges::all(24)), {
        Box(Row({
                Box(Image(png).cover()).size(56, 56).circle().clip().border(2, Qt::white),
                Gap(12),
                Expanded(Column({Text(QStringLiteral("श्री गणेश किराना स्टोर"), white),
                                 Text(QStringLiteral("Shop No. 4, ₹ prices, letter spaced"),
                                      regular(10, Qt::white).withLetterSpacing(1.5))})),
                Box(Text(QStringLiteral("PAID"), bold(18, QColor(0x2E7D32)))).padding(6)
                    .border(2, QColor(0x2E7D32)).radius(4),
            }).crossCenter())
            .padding(14).gradient(QColor(0x3949AB), QColor(0x8E24AA), true).radius(12)
            .shadow({QColor(0, 0, 0, 90), QPointF(0, 4), 8, 0}),
        Gap(16),
        Row({
            Expanded(Box(Text(QStringLiteral("Soft shadow, radius 10"), regular(11))).padding(12)
                         .fill(Qt::white).radius(10).shadow({QColor(0, 0, 0, 70), QPointF(2, 3), 6, 1})),
            Gap(16),
            Expanded(Stack({Positioned(Box().fill(QColor(0x455A64))).left(5).top(5).right(-5).bottom(-5),
                            Positioned(Box(Text(QStringLiteral("3D offset panel"), bold(11))).padding(12)
                                           .fill(QColor(0xCFD8DC)).border(1, QColor(0x455A64)))})),
            Gap(16),
            Expanded(Box(Text(QStringLiteral("Half opacity fill"), regular(11))).padding(12)
                         .fill(QColor(0xE53935)).opacity(0.5)),
        }).crossCenter(),
        Gap(16),
        table,
        Gap(8),
        Rule(1, QColor(0x9E9E9E)),
        Row({
            Column({QrCode(QStringLiteral("upi://pay?pa=shop@upi&pn=Green%20Mart&am=1500.00&cu=INR"), 100),
                    Gap(4), Text(QStringLiteral("Scan to Pay"), bold(100.0 / 7)),
                    Text(QStringLiteral("UPI: shop@upi"), regular(100.0 / 8))}).crossCenter().shrink(),
            Spacer(),
            Box(QrCode(QStringLiteral("backed"), 60).backing()).padding(6).fill(QColor(0x212121)),
            Gap(20),
            Transform(Box(Text(QStringLiteral("PAID"), bold(20, QColor(0xC62828)))).padding(8)
                          .border(3, QColor(0xC62828)).radius(6)).rotate(22.5).opacity(0.8),
            Gap(20),
            Column({Image(png).size(100, 40), Rule(1, Qt::black).width(80),
                    Text(QStringLiteral("Authorised Signatory"), regular(10))}).crossEnd().shrink(),
        }).crossEnd(),
        Gap(8),
        grid,
        Gap(8),
        Box(Text(QStringLiteral("Max two lines: ") + QString(40, QLatin1Char('x')).replace(QLatin1String("x"), QLatin1String("word ")),
                 regular(12).withLineHeight(1.6)).maxLines(2)).width(220),
    });
    // The bytes are produced once, so a sample written to disk is the very document that the
    // checks below read.
    const QByteArray bytes = doc.toBytes();
    if (qEnvironmentVariableIsSet("TAMRIVO_PDF_SAMPLE")) {
        QFile f(qEnvironmentVariable("TAMRIVO_PDF_SAMPLE"));
        // A sample path that cannot be opened fails the test and does not pass unnoticed.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    Opened pdf(bytes);
    // Everything above has to fit on one A4 page. Larger type or another block may push the flow
    // onto a second page and fail here.
    QCOMPARE(pdf.doc.pageCount(), 1);
    const QString text = pdf.text(0);
    // The two captions belong to one column and must be extracted next to each other, without text
    // from the neighbouring boxes between them.
    QVERIFY2(text.contains(QStringLiteral("Scan to Pay UPI: shop@upi")), qPrintable(text));
    QVERIFY2(text.indexOf(QStringLiteral("Sl.No.")) < text.indexOf(QStringLiteral("Authorised Signatory")),
             qPrintable(text));
}

TAMRIVO_TEST_MAIN(TstPdfOutput)
} // namespace tst_pdf_output
#include "tst_pdf_output.moc"
