/*
 * Checks how a print format key chooses an invoice layout, and what the dispatcher's two ways of
 * generating an invoice give for it. Routing is tested on its own first: over the whole catalogue,
 * then over a table of key and paper pairs with the expected result. The last two tests run the
 * generators to the end through awaitTask, then read the PDF text back. They share the small bill
 * and shop built by the helpers, so the expected file names follow from that client name and
 * invoice number.
 */
#include "await_task.h"
#include "pdf_text.h"
#include "services/documents/print_format_catalog.h"
#include "services/documents/print_format_dispatcher.h"
#include "platform/app_paths.h"
#include "test_env.h"
#include "test_main.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace tst_print_format_dispatcher {

namespace {
QString s(const char *text) { return QString::fromUtf8(text); }
using OptText = std::optional<QString>;

Invoice bill()
{
    Invoice v;
    v.invoiceNumber = s("007");
    v.date = QDateTime(QDate(2025, 6, 14), QTime(9, 30));
    // The space, the "&" and the "." each become "_" in the file name, so this name comes out as
    // "Blue___Co_".
    v.clientName = s("Blue & Co.");
    InvoiceItem it;
    it.description = s("Rice");
    it.quantity = 1;
    it.unitPrice = 10;
    it.total = 10;
    v.items = {it};
    v.total = 10;
    return v;
}

ShopProfile shop()
{
    ShopProfile p;
    p.name = s("Green Mart");
    p.address = s("Pune");
    p.phone = s("9876543210");
    p.proprietor = s("Ravi");
    return p;
}
} // namespace

// Qt Test runs the private slots in the order declared and calls routes_data() to fill the table
// that routes() is run over, row by row. Q_OBJECT in a .cpp needs the .moc include at the end of
// the file.
class TstPrintFormatDispatcher : public QObject {
    Q_OBJECT
private slots:
    void catalogueKeysSelectTheirRow();
    void routes_data();
    void routes();
    void defaultLayoutFileAndBytes();
    void sameBillTwiceOverwrites();
};

// Every catalogue key is known to the dispatch; none falls through to the default row.
void TstPrintFormatDispatcher::catalogueKeysSelectTheirRow()
{
    for (const PrintFormat &f : PrintFormatCatalog::all()) {
        const auto r = PrintFormatDispatcher::route(f.key, std::nullopt);
        // An unknown key comes back as "a4", so a catalogue key the dispatch lacks shows up here
        // as a mismatch.
        QCOMPARE(r.key, f.key);
        QVERIFY(r.layout.file && r.layout.bytes);
    }
}

void TstPrintFormatDispatcher::routes_data()
{
    QTest::addColumn<OptText>("key");
    QTest::addColumn<OptText>("paper");
    QTest::addColumn<QString>("routedKey");
    QTest::addColumn<OptText>("routedPaper");
    // Plain "thermal" is the one key here that hands on the caller's paper, or none if none was
    // given.
    QTest::newRow("thermal with caller's 58") << OptText(s("thermal")) << OptText(s("58")) << s("thermal") << OptText(s("58"));
    QTest::newRow("thermal without paper") << OptText(s("thermal")) << OptText() << s("thermal") << OptText();
    // A key that names its width wins over the caller: 80 is asked for, 58 comes back.
    QTest::newRow("thermal58 ignores caller") << OptText(s("thermal58")) << OptText(s("80")) << s("thermal58") << OptText(s("58"));
    QTest::newRow("thermal80") << OptText(s("thermal80")) << OptText() << s("thermal80") << OptText(s("80"));
    // Sheet layouts drop the paper, so the result is an empty optional and not "58".
    QTest::newRow("modern takes no paper") << OptText(s("modern")) << OptText(s("58")) << s("modern") << OptText();
    // Keys match exactly, case included: "Modern" lands on the default a4, not on modern.
    QTest::newRow("upper-case Modern") << OptText(s("Modern")) << OptText() << s("a4") << OptText();
    QTest::newRow("upper-case A4") << OptText(s("A4")) << OptText() << s("a4") << OptText();
    QTest::newRow("a4") << OptText(s("a4")) << OptText(s("80")) << s("a4") << OptText();
    QTest::newRow("unknown") << OptText(s("neon")) << OptText() << s("a4") << OptText();
    QTest::newRow("empty") << OptText(s("")) << OptText() << s("a4") << OptText();
    QTest::newRow("missing") << OptText() << OptText(s("58")) << s("a4") << OptText();
    // Keys are not trimmed either; one leading blank is enough to miss modern.
    QTest::newRow("blank around key") << OptText(s(" modern")) << OptText() << s("a4") << OptText();
}

void TstPrintFormatDispatcher::routes()
{
    QFETCH(OptText, key);
    QFETCH(OptText, paper);
    QFETCH(QString, routedKey);
    QFETCH(OptText, routedPaper);
    const auto r = PrintFormatDispatcher::route(key, paper);
    QCOMPARE(r.key, routedKey);
    QCOMPARE(r.paperSize, routedPaper);
}

void TstPrintFormatDispatcher::defaultLayoutFileAndBytes()
{
    TestEnv env;
    // "Neon" is no known key, so this takes the default layout, as the missing key does below;
    // that is what makes the two texts comparable.
    const QString path = awaitTask(PrintFormatDispatcher::generateInvoice(s("Neon"), bill(), shop(), s("80")));
    QCOMPARE(path, AppPaths::temporary() + s("/Invoice_Blue___Co__007.pdf"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    const QByteArray bytes = awaitTask(PrintFormatDispatcher::generateInvoiceBytes(std::nullopt, bill(), shop()));
    // Both entry points draw the same document.
    QCOMPARE(PdfText(written).all(), PdfText(bytes).all());
    // Two empty texts would also compare equal; this shows that the invoice was really drawn.
    QVERIFY(PdfText(bytes).all().contains(s("Invoice No: 007")));
}

void TstPrintFormatDispatcher::sameBillTwiceOverwrites()
{
    TestEnv env;
    Invoice first = bill();
    // The slash must not reach the path, where it would name a folder; the file name has
    // "2024_15".
    first.invoiceNumber = s("2024/15");
    const QString a = awaitTask(PrintFormatDispatcher::generateInvoice(s("a4"), first, shop()));
    // Number and client stay the same, and with them the file name; only the items differ.
    Invoice second = first;
    second.items.append(second.items.first());
    second.items.last().description = s("Second pass");
    const QString b = awaitTask(PrintFormatDispatcher::generateInvoice(s("a4"), second, shop()));
    QCOMPARE(a, b);
    QCOMPARE(QFileInfo(b).fileName(), s("Invoice_Blue___Co__2024_15.pdf"));
    // One file in the folder means the second run replaced the first and added no numbered copy.
    QCOMPARE(QFileInfo(b).dir().entryList(QDir::Files).size(), 1);
    QFile f(b);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Text found only in the second bill proves that the file left is the newer one.
    QVERIFY(PdfText(f.readAll()).all().contains(s("Second pass")));
}

TAMRIVO_TEST_MAIN(TstPrintFormatDispatcher)
} // namespace tst_print_format_dispatcher
#include "tst_print_format_dispatcher.moc"
