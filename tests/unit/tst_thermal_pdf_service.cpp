/*
 * Renders small invoices to thermal-receipt PDFs, then reads page size and text back from the
 * bytes. The helpers build a bare shop and a bare bill, and the tests add the fields they are
 * about, so an expected string can be traced to the field that caused it. Sizes are in points and
 * are held against fixed numbers or against the service's own height estimate. The last test goes
 * through the dispatcher and a stored file instead of calling the service directly.
 */
#include "await_task.h"
#include "pdf_text.h"
#include "services/documents/print_format_dispatcher.h"
#include "services/documents/thermal_pdf_service.h"
#include "test_env.h"
#include "test_main.h"

#include <QFileInfo>
#include <QImage>
#include <QtTest>

namespace tst_thermal_pdf_service {

namespace {
QString s(const char *text) { return QString::fromUtf8(text); }

ShopProfile nameOnly()
{
    ShopProfile p;
    p.name = s("Green Mart");
    return p;
}

Invoice clientOnly()
{
    Invoice v;
    v.invoiceNumber = s("007");
    // 5 March at 14:30 tells a swapped day and month apart, and an afternoon hour from a morning
    // one: the receipt shows 05-03-2025 02:30 PM.
    v.date = QDateTime(QDate(2025, 3, 5), QTime(14, 30));
    v.clientName = s("A & B");
    return v;
}

InvoiceItem line(const QString &description, double qty = 1, double price = 10)
{
    InvoiceItem i;
    i.description = description;
    i.quantity = qty;
    i.unitPrice = price;
    // A line of 2.5 at 80 carries 200. The bill's own subtotal, tax and due stay untouched, so a
    // test that needs them sets them itself.
    i.total = qty * price;
    return i;
}

QString image(const QString &folder, const char *name, Qt::GlobalColor color)
{
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(color);
    const QString path = folder + QLatin1Char('/') + QString::fromLatin1(name);
    // QImage::save takes the format from the file suffix, so the name must end in one that Qt can
    // write, such as .png.
    img.save(path);
    return path;
}

// Logo, proprietor, 60-character address, phone; the bill: 20-character client address, a
// phone, three lines of 10, 30 and 51 characters, GST 18 on an ordinary bill, a signature.
void fullReceipt(const QString &folder, Invoice &v, ShopProfile &p)
{
    p = nameOnly();
    p.proprietor = s("Ravi Kumar");
    p.address = QString(60, u'a');
    p.phone = s("9876543210");
    p.localLogoPath = image(folder, "logo.png", Qt::red);
    p.localSignaturePath = image(folder, "sign.png", Qt::blue);
    v = clientOnly();
    v.clientAddress = QString(20, u'b');
    v.clientPhone = s("9123456789");
    v.items = {line(QString(10, u'c')), line(QString(30, u'd')), line(QString(51, u'e'))};
    v.subtotal = 30;
    v.taxRate = 18;
    // The tax is stored apart from its rate: 18 percent of 30 would be 5.40, so a printed 18.00
    // shows that the receipt uses the stored amount.
    v.taxAmount = 18;
    v.total = 48;
}
} // namespace

class TstThermalPdfService : public QObject {
    Q_OBJECT
private slots:
    void pageWidths_data()
    {
        QTest::addColumn<std::optional<QString>>("paper");
        QTest::addColumn<double>("width");
        // 161.57 pt is 57 mm and 226.77 pt is 80 mm (millimetres times 72 / 25.4). Of these rows
        // only 58, with its blanks ignored, gives the narrow page; 58mm, 57, an empty string and
        // no value get the wide one.
        QTest::newRow("58 with blanks") << std::optional<QString>(s(" 58 ")) << 161.57;
        QTest::newRow("58mm") << std::optional<QString>(s("58mm")) << 226.77;
        QTest::newRow("57") << std::optional<QString>(s("57")) << 226.77;
        QTest::newRow("empty") << std::optional<QString>(s("")) << 226.77;
        QTest::newRow("80") << std::optional<QString>(s("80")) << 226.77;
        QTest::newRow("none") << std::optional<QString>() << 226.77;
    }
    void pageWidths()
    {
        QFETCH(std::optional<QString>, paper);
        QFETCH(double, width);
        TestEnv env;
        const PdfText pdf(awaitTask(ThermalPdfService::generateInvoiceBytes(clientOnly(), nameOnly(), paper)));
        QCOMPARE(pdf.pageCount(), 1);
        // The expected widths are rounded to two decimals, hence a tolerance instead of an exact
        // comparison.
        QVERIFY2(qAbs(pdf.pageSize(0).width() - width) < 0.05, qPrintable(QString::number(pdf.pageSize(0).width())));
        // The smallest receipt: only fixed terms of the estimate.
        QVERIFY(qAbs(pdf.pageSize(0).height() - 365) < 0.05);
    }

    void fullReceiptHeight()
    {
        TestEnv env;
        Invoice v;
        ShopProfile p;
        fullReceipt(env.root(), v, p);
        // Both flags are true because this shop has a logo and a signature file;
        // pageGrowsToContent passes false for a shop with neither.
        QCOMPARE(ThermalPdfService::estimateHeight(v, p, true, true), 609.0);
        for (const char *paper : {"58", "80"}) {
            const PdfText pdf(awaitTask(ThermalPdfService::generateInvoiceBytes(v, p, s(paper))));
            // The narrow and the wide roll must both come out at the estimated 609 pt, although
            // the text wraps at different widths.
            QVERIFY2(qAbs(pdf.pageSize(0).height() - 609) < 0.05, paper);
            const QString text = pdf.page(0);
            QVERIFY(text.contains(s("GST (18.00%) 18.00 /-")));
            // The signature's column says "Authorised"; the foot does not say it again.
            QCOMPARE(text.count(s("Authorised")), 1);
        }
    }

    void texts_data()
    {
        QTest::addColumn<Invoice>("invoice");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");

        Invoice gst = clientOnly();
        // This bill type splits the tax into equal halves: 2 x 100 at 18 percent is 36, printed as
        // two rows of 9 percent and 18.00.
        gst.billType = s("GST Bill");
        gst.taxRate = 18;
        gst.taxAmount = 36;
        InvoiceItem rice = line(s("Rice"), 2, 100);
        rice.hsnSacCode = s(" 1006 ");
        gst.items = {rice};
        QTest::newRow("gst halves") << gst
                                    << QStringList{s("HSN"), s("1006"), s("CGST (9.00%) 18.00 /-"),
                                                   s("SGST (9.00%) 18.00 /-")}
                                    << QStringList{s("Discount")};

        Invoice plain = clientOnly();
        // A discount below zero prints no row, but a tax below zero does, so the two conditions
        // must not be merged.
        plain.discountAmount = -1;
        plain.taxRate = 5;
        plain.taxAmount = -4;
        InvoiceItem bundle = line(s("Sticks"), 3, 1234.5);
        // A custom unit is used only with the type Other, and without its blanks: the sticks print
        // as 3.0 Bundle, while the Dal stays 2.5 Kg although Bag is set.
        bundle.quantityType = s("Other");
        bundle.customQuantityType = s(" Bundle ");
        InvoiceItem kg = line(s("Dal"), 2.5, 80);
        kg.quantityType = s("Kg");
        kg.customQuantityType = s("Bag");
        plain.items = {bundle, kg};
        QTest::newRow("plain bill") << plain
                                    << QStringList{s("3.0 Bundle"), s("1,234.50"), s("3,703.50 /-"), s("2.5 Kg"),
                                                   s("GST (5.00%) -4.00 /-"), s("Paid 0.00 /-"), s("Due 0.00 /-")}
                                    << QStringList{s("Discount"), s("Bag"), s("HSN"), s("Authorised Signatory")};

        Invoice school = clientOnly();
        school.discountAmount = 5;
        school.rollNo = s("12");
        school.toTime = s("5 PM");
        // The two months come in different ISO forms, one with a time and one without, and both
        // must print as month and year.
        school.feeFromMonth = s("2025-01-01T00:00:00.000");
        school.feeToMonth = s("2025-03-01");
        QTest::newRow("extra fields") << school
                                      << QStringList{s("Date: 05-03-2025 02:30 PM"), s("To: A & B"), s("Roll No: 12"),
                                                     s("Time: 5 PM"), s("Fee: Jan 2025 - Mar 2025"), s("Discount -5.00 /-"),
                                                     s("Thank You!"), s("Authorised")}
                                      << QStringList{s("Mob:"), s("Father")};
    }
    void texts()
    {
        QFETCH(Invoice, invoice);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        TestEnv env;
        const QString text = PdfText(awaitTask(ThermalPdfService::generateInvoiceBytes(invoice, nameOnly()))).page(0);
        for (const QString &t : present)
            QVERIFY2(text.contains(t), qPrintable(t + s(" missing in: ") + text));
        for (const QString &t : absent)
            QVERIFY2(!text.contains(t), qPrintable(t + s(" present in: ") + text));
    }

    // Lines that wrap far more than the estimate assumes still fit on the page.
    void pageGrowsToContent()
    {
        TestEnv env;
        Invoice v = clientOnly();
        for (int i = 0; i < 40; ++i)
            v.items << line(QString(24, u'W'));
        ShopProfile p = nameOnly();
        // The shop has no images, so both flags are false. The real page must be higher than this
        // figure, and the closing words must still stand on the first page.
        const double estimate = ThermalPdfService::estimateHeight(v, p, false, false);
        const PdfText pdf(awaitTask(ThermalPdfService::generateInvoiceBytes(v, p, s("58"))));
        QVERIFY2(pdf.pageSize(0).height() > estimate, qPrintable(QString::number(pdf.pageSize(0).height())));
        QVERIFY(pdf.page(0).contains(s("Thank You!")));
    }

    void fileThroughDispatcher()
    {
        TestEnv env;
        const QString path =
            awaitTask(PrintFormatDispatcher::generateInvoice(s("thermal"), clientOnly(), nameOnly(), s("58")));
        // The two blanks and the ampersand in the client's name each become an underscore, which
        // makes three in a row.
        QCOMPARE(QFileInfo(path).fileName(), s("Thermal_Invoice_A___B_007.pdf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const PdfText pdf(file.readAll());
        QVERIFY(qAbs(pdf.pageSize(0).width() - 161.57) < 0.05);
    }
};

TAMRIVO_TEST_MAIN(TstThermalPdfService)
} // namespace tst_thermal_pdf_service
#include "tst_thermal_pdf_service.moc"
