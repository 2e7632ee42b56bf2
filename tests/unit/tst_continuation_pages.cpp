#include "await_task.h"
#include "gst_bill_fixture.h"
#include "pdf_text.h"
#include "screen_markers.h"
#include "services/billing/estimate_totals.h"
#include "services/documents/pdf_service.h"
#include "services/documents/print_format_catalog.h"
#include "services/documents/print_format_dispatcher.h"
#include "test_env.h"
#include "test_main.h"
#include "utils/format.h"

#include <QRegularExpression>
#include <QtTest>

namespace tst_continuation_pages {

namespace {
const QString kNumber = QStringLiteral("GST/24-25/0117");

// Line n of a long kirana bill: the grocer's ten goods over and over, each numbered "#07" so that
// every line reads apart from the others.
QString lineName(int n, const QString &goods)
{
    return goods + QStringLiteral(" #%1").arg(n, 2, 10, QLatin1Char('0'));
}

Invoice kiranaBill(const ShopProfile &shop, int lines, bool gst)
{
    const QList<InvoiceTotals::RowTexts> grocery = GstBillFixture::groceryRows();
    QList<InvoiceTotals::RowTexts> rows;
    for (int n = 1; n <= lines; ++n) {
        InvoiceTotals::RowTexts r = grocery.at((n - 1) % grocery.size());
        r.description = lineName(n, r.description);
        rows << r;
    }
    InvoiceTotals::Terms terms;
    terms.discountType = QStringLiteral("percentage");
    terms.discountValue = QStringLiteral("5");
    Invoice v = GstBillFixture::formBill(rows, terms, shop, GstBillFixture::sameState(), 5000);
    // A general bill charging the same tax: no tax invoice, so no HSN column nor reverse charge.
    if (!gst)
        v.billType = QStringLiteral("General");
    return v;
}

// Layouts whose totals column may go on to the next page between its rows.
bool totalsMayBreak(const QString &key)
{
    static const QStringList keys{QStringLiteral("coral"),  QStringLiteral("mint"),  QStringLiteral("rose"),
                                  QStringLiteral("lime"),   QStringLiteral("teal"),  QStringLiteral("violet"),
                                  QStringLiteral("ruby"),   QStringLiteral("emerald"), QStringLiteral("sky"),
                                  QStringLiteral("amber"),  QStringLiteral("candy"), QStringLiteral("slate"),
                                  QStringLiteral("sunset"), QStringLiteral("ocean"), QStringLiteral("royal"),
                                  QStringLiteral("fresh"),  QStringLiteral("bold"),  QStringLiteral("fluppy")};
    return keys.contains(key);
}

QString withoutCommas(QString text) { return PdfText::withoutBlanks(text.remove(QLatin1Char(','))); }

// Where the page's first line of the bill begins; -1 without one.
qsizetype firstLine(const QString &page)
{
    static const QRegularExpression numbered(QStringLiteral("#\\d\\d"));
    return page.indexOf(numbered);
}
// Every page says "Page N of M" once, each after the first names the paper as `numbered` before
// that; the column titles stand above each page's lines, and only the last page may have none
// (it holds the closing block).
bool headsAndTitlesOnEveryPage(const PdfText &pdf, const QString &numbered, QString *why)
{
    const int pages = pdf.pageCount();
    for (int i = 0; i < pages; ++i) {
        const QString page = pdf.page(i);
        const QString where = QStringLiteral("page %1: ").arg(i + 1);
        QStringList head{QStringLiteral("Page %1 of %2").arg(i + 1).arg(pages)};
        if (i > 0)
            head.prepend(numbered);
        if (page.count(QStringLiteral("Page ")) != 1 || !PdfText::inOrder(page, head, why)) {
            *why = where + *why + QLatin1Char(' ') + page;
            return false;
        }
        const qsizetype first = firstLine(page);
        const qsizetype titles = page.indexOf(QStringLiteral("Qty "));
        if (first >= 0 ? (titles < 0 || titles > first) : i != pages - 1) {
            *why = where + QStringLiteral("no titles above its lines, or no lines before the last page: ") + page;
            return false;
        }
    }
    return true;
}
} // namespace

class TstContinuationPages : public QObject {
    Q_OBJECT
private slots:
    void everyLaterPageSaysWhoseAndWhich_data();
    void everyLaterPageSaysWhoseAndWhich();
    void aLongEstimateSaysEstimateOnEveryPage_data();
    void aLongEstimateSaysEstimateOnEveryPage();
};

void TstContinuationPages::everyLaterPageSaysWhoseAndWhich_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("longName");
    QTest::addColumn<bool>("gst");
    for (const PrintFormat &f : PrintFormatCatalog::all()) {
        if (f.key.startsWith(QLatin1String("thermal")))
            continue; // a roll has no pages
        QTest::newRow(qPrintable(f.key + QStringLiteral(" 35 lines"))) << f.key << 35 << false << false;
        QTest::newRow(qPrintable(f.key + QStringLiteral(" 35 lines long name gst"))) << f.key << 35 << true << true;
        // Here the family's totals meet the foot of a page.
        QTest::newRow(qPrintable(f.key + QStringLiteral(" 52 lines gst"))) << f.key << 52 << false << true;
        QTest::newRow(qPrintable(f.key + QStringLiteral(" 90 lines gst"))) << f.key << 90 << false << true;
        QTest::newRow(qPrintable(f.key + QStringLiteral(" 90 lines long name"))) << f.key << 90 << true << false;
    }
}

// A long kirana bill on every A4 layout, from a shop with a real name and from one whose name takes
// 60 characters: every page says which of how many it is, each after the first whose bill it is,
// the column titles open each page's lines, and the closing block stands on one page (the layouts
// whose totals may go on between rows never send their last row on alone).
void TstContinuationPages::everyLaterPageSaysWhoseAndWhich()
{
    QFETCH(QString, key);
    QFETCH(int, lines);
    QFETCH(bool, longName);
    QFETCH(bool, gst);
    TestEnv env;
    const ShopProfile shop = GstBillFixture::fullShop(env.root(), longName);
    const Invoice bill = kiranaBill(shop, lines, gst);
    const QByteArray bytes = awaitTask(PrintFormatDispatcher::generateInvoiceBytes(key, bill, shop));
    PdfText pdf(bytes);
    QVERIFY(pdf.ok());
    const int pages = pdf.pageCount();
    QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));
    QString why;
    QVERIFY2(headsAndTitlesOnEveryPage(pdf, QStringLiteral("Invoice No: ") + kNumber, &why), qPrintable(why));
    // The closing block ends the last page: the shop's description and the signatory under the
    // totals, whose figures (in any grouping) stand there too; where the totals may break, at least
    // their last two rows.
    const QString last = pdf.page(pages - 1);
    QVERIFY2(PdfText::withoutBlanks(last).contains(QStringLiteral("Freehomedeliverywithin3km.")), qPrintable(last));
    QVERIFY2(PdfText::withoutBlanks(last).contains(QStringLiteral("AuthorisedSignatory"))
                 || last.contains(QStringLiteral("Administrator")),
             qPrintable(last));
    QStringList figures;
    for (double amount : {bill.subtotal, bill.total, *bill.paidAmount, *bill.dueAmount}) {
        const QString figure = Numbers::fixed2(amount);
        if (withoutCommas(pdf.all()).contains(figure))
            figures << figure;
    }
    QVERIFY2(figures.size() >= 2, qPrintable(figures.join(QLatin1Char(' '))));
    if (totalsMayBreak(key))
        figures = figures.mid(figures.size() - 2);
    for (const QString &figure : figures)
        QVERIFY2(withoutCommas(last).contains(figure), qPrintable(figure + QStringLiteral(" not on the last page: ") + last));
    // Only a tax invoice states reverse charge, once, on its first page.
    QCOMPARE(pdf.all().count(QStringLiteral("Reverse charge: No")), gst ? 1 : 0);
    QCOMPARE(pdf.page(0).count(QStringLiteral("Reverse charge: No")), gst ? 1 : 0);
    // Nothing of the bill is lost between the pages.
    QStringList rows;
    for (const InvoiceItem &item : bill.items)
        rows << item.description;
    QVERIFY2(PdfText::inOrder(pdf.all(), rows, &why), qPrintable(why));
    if (const QString shot = ScreenMarkers::shotPath(qPrintable(QString(QLatin1String(QTest::currentDataTag())).replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral(".pdf")));
        !shot.isEmpty()) {
        QFile file(shot);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
}

// Quotations of 35 and 90 lines: every page says which of how many it is, the later ones name it as
// page 1 does (so no customer takes it for a bill) and open with the column titles; the amount in
// words, the signatory and the shop's description end the last page together.
void TstContinuationPages::aLongEstimateSaysEstimateOnEveryPage_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("longName");
    QTest::newRow("35 lines long name") << 35 << true;
    QTest::newRow("90 lines") << 90 << false;
}

void TstContinuationPages::aLongEstimateSaysEstimateOnEveryPage()
{
    QFETCH(int, lines);
    QFETCH(bool, longName);
    TestEnv env;
    Estimate e;
    e.estimateNumber = QStringLiteral("EST-90");
    e.date = QDateTime(QDate(2025, 3, 5), QTime(11, 30));
    e.expiryDate = QDateTime(QDate(2025, 4, 4), QTime(11, 30));
    e.clientName = QStringLiteral("Sai Krupa Enterprises");
    e.status = QStringLiteral("Pending");
    const QList<InvoiceTotals::RowTexts> grocery = GstBillFixture::groceryRows();
    for (int n = 1; n <= lines; ++n) {
        const InvoiceTotals::RowTexts &r = grocery.at((n - 1) % grocery.size());
        e.items << EstimateTotals::rebuildLine(EstimateItem(), {lineName(n, r.description), r.quantity, r.price, {}, {}, r.unit, {}});
    }
    const EstimateTotals::Figures f = EstimateTotals::compute(e.items, QStringLiteral("none"), QString(), QStringLiteral("0"));
    e.subtotal = f.subtotal;
    e.total = f.total;
    const PdfText pdf(awaitTask(PdfService::generateEstimateBytes(e, GstBillFixture::fullShop(env.root(), longName))));
    QVERIFY(pdf.ok());
    const int pages = pdf.pageCount();
    QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));
    QVERIFY(pdf.page(0).contains(QStringLiteral("Estimate No: EST-90")));
    QString why;
    QVERIFY2(headsAndTitlesOnEveryPage(pdf, QStringLiteral("Estimate No: EST-90"), &why), qPrintable(why));
    QVERIFY2(PdfText::inOrder(pdf.page(pages - 1),
                              {QStringLiteral("Amount in Words:"), QStringLiteral("Authorised Signatory"),
                               QStringLiteral("Free home delivery within 3 km.")},
                              &why),
             qPrintable(why));
    QVERIFY2(!pdf.all().contains(QStringLiteral("Invoice No")), qPrintable(pdf.all()));
}

TAMRIVO_TEST_MAIN(TstContinuationPages)
} // namespace tst_continuation_pages
#include "tst_continuation_pages.moc"
