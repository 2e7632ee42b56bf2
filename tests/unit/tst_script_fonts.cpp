// Names in every script of India's scheduled languages print from the fonts the app carries, on a
// PC that has none: CTest runs this class with fontconfig shown no font folder at all. Characters
// no carried font has (emoji) are left out of receipts and PDFs, and the log names the bill once.
#include "await_task.h"
#include "invoice_fixtures.h"
#include "log_capture.h"
#include "pdf/fonts.h"
#include "pdf_text.h"
#include "screen_markers.h"
#include "services/documents/invoice_template_pdf_service.h"
#include "services/documents/print_format_dispatcher.h"
#include "services/printing/escpos_service.h"
#include "services/printing/receipt_raster.h"
#include "test_env.h"
#include "test_main.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextLayout>
#include <QtTest>

namespace tst_script_fonts {

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

// The glyphs of the text shaped in `font`: every one found (no glyph 0, the font's "missing"
// box) in a face the app carries.
bool allGlyphsCarried(const QString &text, const QFont &font, QString *why)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QString family = run.rawFont().familyName();
        if (!family.startsWith(QLatin1String("Noto")) && !family.startsWith(QLatin1String("Liberation"))) {
            *why = QStringLiteral("drawn in %1").arg(family);
            return false;
        }
        for (const quint32 glyph : run.glyphIndexes())
            if (glyph == 0) {
                *why = QStringLiteral("a missing glyph in %1").arg(family);
                return false;
            }
    }
    return true;
}

// The names of the fonts a PDF embeds ("/BaseFont /ABCDEF+NotoSansTamil-Bold").
QStringList embeddedFonts(const QByteArray &pdf)
{
    static const QRegularExpression baseFont(QStringLiteral("/BaseFont\\s*/(?:[A-Z]{6}\\+)?([A-Za-z0-9-]+)"));
    QStringList names;
    for (auto it = baseFont.globalMatch(QString::fromLatin1(pdf)); it.hasNext();)
        names << it.next().captured(1);
    names.removeDuplicates();
    return names;
}

Invoice billFor(const QString &client, const QString &item)
{
    Invoice v = InvoiceFixtures::lotusBill();
    v.clientName = client;
    v.items.first().description = item;
    return v;
}

} // namespace

class TstScriptFonts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyScriptPrintsFromTheCarriedFonts_data();
    void everyScriptPrintsFromTheCarriedFonts();
    void charactersNoFontHasAreLeftOut_data();
    void charactersNoFontHasAreLeftOut();
};

// The machine's own fonts are out of sight: what prints comes from the app.
void TstScriptFonts::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("FONTCONFIG_FILE"), "run with an empty fontconfig (see tests/CMakeLists.txt)");
    QVERIFY2(!QFontDatabase::families().contains(QStringLiteral("Noto Sans Tamil")), qPrintable(QFontDatabase::families().join(u',')));
}

void TstScriptFonts::everyScriptPrintsFromTheCarriedFonts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("face"); // the carried face the PDF embeds for it
    QTest::newRow("Hindi") << s("राम किराना स्टोर") << s("NotoSansDevanagari");
    QTest::newRow("Bengali") << s("রহিম বস্ত্রালয়") << s("NotoSansBengali");
    QTest::newRow("Punjabi") << s("ਗੁਰੂ ਨਾਨਕ ਕਰਿਆਨਾ") << s("NotoSansGurmukhi");
    QTest::newRow("Gujarati") << s("પટેલ કરિયાણા ભંડાર") << s("NotoSansGujarati");
    QTest::newRow("Odia") << s("ଜଗନ୍ନାଥ ଷ୍ଟୋର୍ସ") << s("NotoSansOriya");
    QTest::newRow("Tamil") << s("முருகன் ஸ்டோர்ஸ்") << s("NotoSansTamil");
    QTest::newRow("Telugu") << s("లక్ష్మి జనరల్ స్టోర్") << s("NotoSansTelugu");
    QTest::newRow("Kannada") << s("ಮಂಜುನಾಥ ಸ್ಟೋರ್ಸ್") << s("NotoSansKannada");
    QTest::newRow("Malayalam") << s("ശ്രീ കൃഷ്ണ സ്റ്റോഴ്സ്") << s("NotoSansMalayalam");
    QTest::newRow("Urdu") << s("احمد جنرل اسٹور") << s("NotoNaskhArabic");
    QTest::newRow("Sindhi") << s("ڄاڻ ڀلي ڏکڻ") << s("NotoNaskhArabic");
    QTest::newRow("Kashmiri") << s("کٲشُر دُکان") << s("NotoNaskhArabic");
}

// The customer's name and a line in the script: on the A4 bill and the 80 mm receipt PDF every
// glyph is the carried face's, which the PDF embeds; the ESC/POS receipt draws them as raster
// lines in the same faces.
void TstScriptFonts::everyScriptPrintsFromTheCarriedFonts()
{
    QFETCH(QString, name);
    QFETCH(QString, face);
    TestEnv env;
    QCOMPARE(pdf::Fonts::drawable(name), name);
    QString why;
    for (const bool bold : {false, true}) {
        QVERIFY2(allGlyphsCarried(name, pdf::Fonts::font(QStringLiteral("Helvetica"), 11, bold), &why), qPrintable(why));
        QVERIFY2(allGlyphsCarried(name, pdf::Fonts::font(QStringLiteral("Times"), 9, bold), &why), qPrintable(why));
        ReceiptRaster::Style receipt;
        receipt.bold = bold;
        QVERIFY2(allGlyphsCarried(name, ReceiptRaster::font(receipt), &why), qPrintable(why));
    }
    const Invoice bill = billFor(name, name);
    for (const char *key : {"a4", "thermal80"}) {
        const QByteArray bytes =
            awaitTask(PrintFormatDispatcher::generateInvoiceBytes(QString::fromLatin1(key), bill, InvoiceFixtures::lotusShop()));
        QVERIFY(PdfText(bytes).ok());
        const QStringList fonts = embeddedFonts(bytes);
        QVERIFY2(fonts.filter(face).size() >= 1, qPrintable(QLatin1String(key) + QLatin1Char(' ') + fonts.join(u',')));
        for (const QString &font : fonts)
            QVERIFY2(font.startsWith(QLatin1String("Noto")) || font.startsWith(QLatin1String("Liberation")), qPrintable(font));
        if (const QString shot = ScreenMarkers::shotPath((QTest::currentDataTag() + QByteArray("_") + key + ".pdf").constData()); !shot.isEmpty()) {
            QFile file(shot);
            if (file.open(QIODevice::WriteOnly))
                file.write(bytes);
            ReceiptRaster::draw(name, QStringLiteral("1,250.00"), ReceiptRaster::Style()).save(QString(shot).replace(QLatin1String(".pdf"), QLatin1String("_raster.png")));
        }
    }
    // The name goes to the printer as an image of its line.
    const QByteArray receipt = EscPosService::buildInvoiceBytes(bill, InvoiceFixtures::lotusShop());
    QVERIFY(receipt.contains("\x1Dv0"));
    QVERIFY(!receipt.contains(name.toUtf8()));
}

void TstScriptFonts::charactersNoFontHasAreLeftOut_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("printed"); // the same line as it prints
    QTest::newRow("emoji after a name") << s("Mango Lassi 🥭🥭") << s("Mango Lassi ");
    QTest::newRow("emoji with a skin tone and a joiner") << s("👍🏽Aam Ras") << s("Aam Ras");
    QTest::newRow("symbols in Hindi") << s("आम✈️ रस") << s("आम रस");
    QTest::newRow("flag") << s("🇮🇳Tiranga Barfi") << s("Tiranga Barfi");
}

// A line with characters no carried font has prints exactly as the line without them, on the
// PDF, the receipt PDF and the ESC/POS receipt; the log names the bill once, however often and
// on whatever paper it prints.
void TstScriptFonts::charactersNoFontHasAreLeftOut()
{
    QFETCH(QString, item);
    QFETCH(QString, printed);
    TestEnv env;
    LogCapture log;
    QCOMPARE(pdf::Fonts::drawable(item), printed);
    const ShopProfile shop = InvoiceFixtures::lotusShop();
    Invoice withMarks = billFor(QStringLiteral("Star & Co"), item);
    withMarks.invoiceNumber = QStringLiteral("INV-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    Invoice without = withMarks;
    without.items.first().description = printed;
    for (const char *key : {"a4", "modern", "thermal58"}) {
        const QByteArray marked = awaitTask(PrintFormatDispatcher::generateInvoiceBytes(QString::fromLatin1(key), withMarks, shop));
        const QByteArray plain = awaitTask(PrintFormatDispatcher::generateInvoiceBytes(QString::fromLatin1(key), without, shop));
        QCOMPARE(PdfText(marked).all(), PdfText(plain).all());
        QVERIFY2(PdfText(marked).render(0) == PdfText(plain).render(0), key);
    }
    QCOMPARE(EscPosService::buildInvoiceBytes(withMarks, shop), EscPosService::buildInvoiceBytes(without, shop));
    QCOMPARE(EscPosService::buildInvoiceBytes(withMarks, shop), EscPosService::buildInvoiceBytes(without, shop));
    const QStringList told = log.lines().filter(QStringLiteral("Printing leaves out of invoice ") + withMarks.invoiceNumber);
    QCOMPARE(told.size(), 1);
    // A bill with nothing to leave out is never named.
    QVERIFY(log.lines().filter(QStringLiteral("Printing leaves out")).size() == 1);
}

TAMRIVO_TEST_MAIN(TstScriptFonts)
} // namespace tst_script_fonts
#include "tst_script_fonts.moc"
