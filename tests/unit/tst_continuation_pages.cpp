// A long kirana bill on every A4 layout: each page after the first says whose bill it is and
// which page of how many, and its part of the items table opens with the column titles.
#include "await_task.h"
#include "invoice_fixtures.h"
#include "pdf_text.h"
#include "screen_markers.h"
#include "services/billing/estimate_totals.h"
#include "services/documents/pdf_service.h"
#include "services/documents/print_format_catalog.h"
#include "services/documents/print_format_dispatcher.h"
#include "test_env.h"
#include "test_main.h"

#include <QtTest>

namespace tst_continuation_pages {

namespace {
constexpr int kLines = 35;
const QString kNumber = QStringLiteral("KB-2025-0142");

QString goods(int n)
{
    static const QStringList names{QStringLiteral("Toor Dal"), QStringLiteral("Basmati Rice"),
                                   QStringLiteral("Sunflower Oil"), QStringLiteral("Sugar"), QStringLiteral("Tea Leaves")};
    return names.at(n % names.size()) + QStringLiteral(" pack %1").arg(n);
}

Invoice kiranaBill(bool gst)
{
    Invoice v = InvoiceFixtures::lotusBill();
    v.invoiceNumber = kNumber;
    v.billType = gst ? QStringLiteral("GST Bill") : QStringLiteral("General");
    v.items.clear();
    double subtotal = 0;
    for (int n = 1; n <= kLines; ++n) {
        InvoiceItem item = InvoiceFixtures::line(goods(n), 1 + n % 3, 40 + n);
        if (gst) {
            item.hsnSacCode = QStringLiteral("1006");
            item.itemGstRate = 5;
        }
        subtotal += item.total;
        v.items.append(item);
    }
    v.subtotal = subtotal;
    v.total = subtotal;
    return v;
}
} // namespace

class TstContinuationPages : public QObject {
    Q_OBJECT
private slots:
    void everyLaterPageSaysWhoseAndWhich_data();
    void everyLaterPageSaysWhoseAndWhich();
    void aLongEstimateSaysEstimateOnEveryPage();
};

void TstContinuationPages::everyLaterPageSaysWhoseAndWhich_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("gst");
    for (const PrintFormat &f : PrintFormatCatalog::all()) {
        if (f.key.startsWith(QLatin1String("thermal")))
            continue; // a roll has no pages
        QTest::newRow(qPrintable(f.key)) << f.key << false;
        QTest::newRow(qPrintable(f.key + QStringLiteral(" gst"))) << f.key << true;
    }
}

void TstContinuationPages::everyLaterPageSaysWhoseAndWhich()
{
    QFETCH(QString, key);
    QFETCH(bool, gst);
    TestEnv env;
    const QByteArray bytes =
        awaitTask(PrintFormatDispatcher::generateInvoiceBytes(key, kiranaBill(gst), InvoiceFixtures::lotusShop()));
    PdfText pdf(bytes);
    QVERIFY(pdf.ok());
    const int pages = pdf.pageCount();
    QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));
    QVERIFY(!pdf.page(0).contains(QStringLiteral("Page 1 of")));
    QString why;
    for (int i = 1; i < pages; ++i) {
        const QString page = pdf.page(i);
        // The head first, then the titles above the page's rows.
        const QStringList head{QStringLiteral("Invoice No: ") + kNumber, QStringLiteral("Page %1 of %2").arg(i + 1).arg(pages)};
        QVERIFY2(PdfText::inOrder(page, head, &why), qPrintable(QStringLiteral("page %1: ").arg(i + 1) + why));
        const qsizetype firstRow = page.indexOf(QStringLiteral(" pack "));
        if (firstRow >= 0) {
            const qsizetype titles = page.indexOf(QStringLiteral("Qty "));
            QVERIFY2(titles >= 0 && titles < firstRow, qPrintable(QStringLiteral("page %1: ").arg(i + 1) + page));
        }
    }
    // Only a tax invoice states reverse charge, once, on its first page.
    QCOMPARE(pdf.all().count(QStringLiteral("Reverse charge: No")), gst ? 1 : 0);
    QCOMPARE(pdf.page(0).count(QStringLiteral("Reverse charge: No")), gst ? 1 : 0);
    // Nothing of the bill is lost between the pages.
    QStringList rows;
    for (int n = 1; n <= kLines; ++n)
        rows << goods(n);
    QVERIFY2(PdfText::inOrder(pdf.all(), rows, &why), qPrintable(why));
    if (const QString shot = ScreenMarkers::shotPath(qPrintable(key + (gst ? QStringLiteral("_gst") : QString()) + QStringLiteral(".pdf")));
        !shot.isEmpty()) {
        QFile file(shot);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
}

// A quotation of 90 lines: its later pages name it as page 1 does, so no customer takes it for a bill.
void TstContinuationPages::aLongEstimateSaysEstimateOnEveryPage()
{
    TestEnv env;
    Estimate e;
    e.estimateNumber = QStringLiteral("EST-90");
    e.date = QDateTime(QDate(2025, 3, 5), QTime(11, 30));
    e.expiryDate = QDateTime(QDate(2025, 4, 4), QTime(11, 30));
    e.clientName = QStringLiteral("Sai Krupa Enterprises");
    e.status = QStringLiteral("Pending");
    for (int n = 1; n <= 90; ++n)
        e.items << EstimateTotals::rebuildLine(EstimateItem(), {goods(n), QString::number(1 + n % 3), QString::number(40 + n), {}, {},
                                                                QStringLiteral("Pcs"), {}});
    const EstimateTotals::Figures f = EstimateTotals::compute(e.items, QStringLiteral("none"), QString(), QStringLiteral("0"));
    e.subtotal = f.subtotal;
    e.total = f.total;
    const PdfText pdf(awaitTask(PdfService::generateEstimateBytes(e, InvoiceFixtures::lotusShop())));
    QVERIFY(pdf.ok());
    const int pages = pdf.pageCount();
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    QVERIFY(pdf.page(0).contains(QStringLiteral("Estimate No: EST-90")));
    QString why;
    for (int i = 1; i < pages; ++i) {
        const QStringList head{QStringLiteral("Estimate No: EST-90"), QStringLiteral("Page %1 of %2").arg(i + 1).arg(pages)};
        QVERIFY2(PdfText::inOrder(pdf.page(i), head, &why), qPrintable(QStringLiteral("page %1: ").arg(i + 1) + why));
    }
    QVERIFY2(!pdf.all().contains(QStringLiteral("Invoice No")), qPrintable(pdf.all()));
}

TAMRIVO_TEST_MAIN(TstContinuationPages)
} // namespace tst_continuation_pages
#include "tst_continuation_pages.moc"
