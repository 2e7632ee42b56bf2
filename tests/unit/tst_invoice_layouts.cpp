/*
 * Checks the four A4 invoice layouts by reading back the text, page sizes and, for classic, the
 * pixels of the PDFs they make, then checks the InvoiceLayoutKit helpers directly on the lists and
 * texts they return. A plain bill and a GST bill to another state feed the PDF tests, and a shared
 * table of layouts lets one test body run over all four. A bill reaches a layout in three ways:
 * through the dispatcher by key, through the service's bytes function, or through its file
 * function. Expected figures are typed by hand, so a change to a sample bill must be carried into
 * them.
 */
#include "await_task.h"
#include "pdf_text.h"
#include "services/documents/layouts/classic_pdf_service.h"
#include "services/documents/layouts/elegant_pdf_service.h"
#include "services/documents/invoice_layout_kit.h"
#include "services/documents/layouts/minimal_pdf_service.h"
#include "services/documents/layouts/modern_pdf_service.h"
#include "services/documents/print_format_dispatcher.h"
#include "invoice_fixtures.h"
#include "platform/app_paths.h"
#include "test_env.h"
#include "test_main.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPdfDocument>
#include <QtTest>
#include <functional>

// QTest columns store their values as metatypes, so customerLines_data can have a TimesOrder
// column because of this. The macro specialises a Qt template and therefore stands at global
// scope, before the test's namespace opens.
Q_DECLARE_METATYPE(InvoiceLayoutKit::TimesOrder)

namespace tst_invoice_layouts {

namespace Kit = InvoiceLayoutKit;

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

// A shop with every line the layouts are expected to print. Its GSTIN starts with 27
// (Maharashtra); set against the 29 of gstBill's customer, that makes the GST bill an interstate
// one.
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
    p.website = s("greenmart.in");
    p.upiId = s("greenmart@upi");
    p.upiName = s("Green Mart");
    p.description = s("Fresh groceries daily");
    return p;
}

using InvoiceFixtures::line;

// 2 x 750 + 1.5 x 40 = 1,560, less 60 is 1,500. The totals are stored by hand beside the lines, so
// both have to change together.
Invoice plainBill()
{
    Invoice v;
    v.invoiceNumber = s("007");
    v.date = QDateTime(QDate(2025, 3, 5), QTime(14, 7));
    v.clientName = s("Blue & Co.");
    v.clientPhone = s("9123456780");
    v.clientAddress = s("FC Road, Pune");
    v.items = {line(s("Rice"), 2, 750), line(s("Sugar"), 1.5, 40, "Kg")};
    v.subtotal = 1560;
    v.discountAmount = 60;
    // A rate without any tax: billTexts expects no "GST (" row for this bill, so a rate alone must
    // not bring one out.
    v.taxRate = 5;
    v.taxAmount = 0;
    v.total = 1500;
    // Zero is a stored payment, not a missing one: the layouts must print "Paid 0.00". gstBill
    // clears the field, and there the row must be gone.
    v.paidAmount = 0;
    v.paymentMode = s("Cash");
    v.billType = s("General");
    return v;
}

// Cement 2 x 500 = 1,000 at 18 % gives 180; sand 3 x 1,000 = 3,000 has no rate of its own. 4,000 +
// 180 = 4,180. Everything not set here, such as number, date and customer name, comes from
// plainBill.
Invoice gstBill()
{
    Invoice v = plainBill();
    // Mixed case on purpose: the item table must still gain its HSN/SAC and GST % columns.
    v.billType = s("gst BILL");
    InvoiceItem cement = line(s("Cement"), 2, 500, "Other");
    // The blanks around this and the HSN code must be trimmed, as the expected cells read "2.0
    // bags" and "2523".
    cement.customQuantityType = s(" bags ");
    cement.itemGstRate = 18;
    cement.hsnSacCode = s(" 2523 ");
    v.items = {cement, line(s("Sand"), 3, 1000, "Kg")};
    v.subtotal = 4000;
    v.discountAmount = 0;
    // The rate of the bill must not spread to the sand: 18 % of the whole 4,000 would be 720,
    // while the rows expected are 3,000.00 at 0 % and 1,000.00 at 18 %.
    v.taxRate = 18;
    v.taxAmount = 180;
    // To a customer in another state: the tax is IGST, no halves stored.
    v.cgstRate = 0;
    v.sgstRate = 0;
    v.cgstAmount = 0;
    v.sgstAmount = 0;
    v.total = 4180;
    v.paidAmount.reset();
    v.clientGstNumber = s("29AAGCB7383J1Z4");
    return v;
}

// One layout service held as plain values. The services are separate classes, so their functions
// are wrapped in std::function to fit one list and be called alike by the same test body.
struct Layout {
    QString key;
    QString prefix;
    std::function<QCoro::Task<QByteArray>(Invoice, ShopProfile)> bytes;
    std::function<QCoro::Task<QString>(Invoice, ShopProfile)> file;
};

// Takes the address of the service's static functions, so a service that lacks kFilePrefix or
// either entry point fails to compile here. The key is typed by hand; billTexts is the test that
// proves the dispatcher knows it.
template <class Service>
Layout layout(const char *key)
{
    return {s(key), QString::fromLatin1(Service::kFilePrefix), &Service::generateInvoiceBytes, &Service::generateInvoice};
}

// Built once, on the first call. A layout added here joins the long-bill and file tests by itself,
// but billTexts needs its own rows, since heads, dates and closing order differ by layout.
const QList<Layout> &layouts()
{
    static const QList<Layout> all{layout<ModernPdfService>("modern"), layout<ClassicPdfService>("classic"),
                                   layout<MinimalPdfService>("minimal"), layout<ElegantPdfService>("elegant")};
    return all;
}

// A key not in the list ends the whole run: qFatal does not return, which is also why no value
// follows the loop.
Layout layoutOf(const QString &key)
{
    for (const Layout &l : layouts())
        if (l.key == key)
            return l;
    qFatal("unknown layout");
}

} // namespace

// Each _data slot fills the rows for the test of the same name, which Qt Test then runs once per
// row, fetching the columns by name and type. Q_OBJECT in a .cpp file needs the .moc include at
// the end.
class TstInvoiceLayouts : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init and cleanup around every data row, not just around every test function,
    // so each row gets a TestEnv of its own and the old one is gone before the next is made.
    void init() { env = std::make_unique<TestEnv>(); }
    void cleanup() { env.reset(); }

    void billTexts_data();
    void billTexts();
    void longBillFlowsOverPages_data();
    void longBillFlowsOverPages();
    void fileEntryPoint_data();
    void fileEntryPoint();
    void classicFrameReopensOnEachPage();

    void quantityTexts_data();
    void quantityTexts();
    void customerLines_data();
    void customerLines();
    void totalsRows_data();
    void totalsRows();
    void gstTableCells();

private:
    std::unique_ptr<TestEnv> env;
};

// "ordered" lists texts that must follow one another in the page's reading order, "absent" those
// that may stand nowhere on it. A table row is written as its cells joined by single blanks. An
// absent text is matched as a substring, so "GST (" also rules out "CGST (" and "IGST (".
void TstInvoiceLayouts::billTexts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<Invoice>("invoice");
    QTest::addColumn<QStringList>("ordered");
    QTest::addColumn<QStringList>("absent");

    const QStringList shopLines{s("Prop: Ravi Kumar"), s("12 MG Road, Pune"), s("Ph: 9876543210"),
                                s("Email: shop@greenmart.in"), s("Website: greenmart.in"), s("PAN: ABCDE1234F")};
    const QStringList plainRows{s("Rice 2.0 Pcs 750.00 1,500.00"), s("Sugar 1.5 Kg 40.00 60.00"), s("Subtotal 1,560.00"),
                                s("Discount -60.00"), s("Total 1,500.00"), s("Paid 0.00")};
    // The sand has no HSN code: its empty cell leaves no text, so the quantity follows the name
    // directly, while its missing rate still prints as 0.00.
    const QStringList gstRows{s("Cement 2523 2.0 bags 500.00 18.00 1,000.00"), s("Sand 3.0 Kg 1,000.00 0.00 3,000.00"),
                              s("Subtotal 4,000.00")};
    // 18 % and the untaxed sand: tax by rate, as IGST for the customer in Karnataka.
    const QStringList split{s("Taxable @ 0% 3,000.00"), s("Taxable @ 18% 1,000.00"), s("IGST @ 18% 180.00"),
                            s("Total 4,180.00")};
    // Customer first, then shop, then the bill's own details. "extra" holds what the GST bill adds
    // to the customer, and it has to come after the address and before "From". The date is passed
    // in because the layouts write it differently.
    const auto parties = [](const char *date, const char *billTo = "Bill To", const QStringList &extra = {}) {
        return QStringList{s(billTo), s("Blue & Co."), s("+91 9123456780"), s("FC Road, Pune")} + extra
            + QStringList{s("From"), s("Green Mart"), s("GST: 27ABCDE1234F1Z0"), s("Invoice"), s("No: 007"),
                          s("Date: ") + s(date), s("Mode: Cash")};
    };
    // Kept apart from the signatory because the order differs: modern prints the payment code
    // before the signature, the other three after it.
    const QStringList upiAndSignature{s("Scan to Pay"), s("UPI: greenmart@upi")};
    const QStringList signatory{s("Ravi Kumar"), s("Authorised Signatory")};

    const QStringList modernHead = QStringList{s("Green Mart")} + shopLines
        + QStringList{s("INVOICE"), s("No: 007"), s("Date: 05 Mar 2025")};
    // The whole 1,500.00 is unpaid, yet "Due" is among the absent texts: this layout shows what
    // was paid and no balance.
    QTest::newRow("modern plain") << s("modern") << plainBill()
                                  << modernHead + parties("05 Mar 2025") + QStringList{s("Description Qty Rate Amount")}
            + plainRows + QStringList{s("Thank you for your business!")} + upiAndSignature + signatory
            + QStringList{s("Fresh groceries daily")}
                                  << QStringList{s("GST ("), s("CGST"), s("HSN/SAC"), s("Due")};
    // Discount is 0 and no payment is stored, so both rows must be missing, not printed as zero.
    // The tax must not appear a second time as one blended row.
    QTest::newRow("modern gst") << s("modern") << gstBill()
                                << modernHead + parties("05 Mar 2025", "Bill To", {s("GST: 29AAGCB7383J1Z4"), s("Place of Supply: Karnataka (29)")})
            + QStringList{s("Description HSN/SAC Qty Rate GST % Amount")}
            + gstRows + split + QStringList{s("Thank you for your business!")}
                                << QStringList{s("GST (18.00%)"), s("Discount"), s("Paid"), s("CGST: ")};

    // Classic does not use shopLines: it leaves out the proprietor's line, shortens "Website:" to
    // "Web:" and writes the date as day-month-year in figures.
    const QStringList classicHead{s("Green Mart"), s("12 MG Road, Pune"), s("Ph: 9876543210"),
                                  s("Email: shop@greenmart.in"), s("Web: greenmart.in"), s("PAN: ABCDE1234F"),
                                  s("Invoice: 007"), s("Date: 05-03-2025")};
    QTest::newRow("classic plain") << s("classic") << plainBill()
                                   << classicHead + parties("05-03-2025") + QStringList{s("Description Qty Rate Amount")}
            + plainRows + signatory + upiAndSignature + QStringList{s("Thank you!"), s("Fresh groceries daily")}
                                   << QStringList{s("Prop:"), s("GST ("), s("Website:")};
    QTest::newRow("classic gst") << s("classic") << gstBill()
                                 << classicHead + parties("05-03-2025", "Bill To", {s("GST: 29AAGCB7383J1Z4"), s("Place of Supply: Karnataka (29)")})
            + QStringList{s("Description HSN/SAC Qty Rate GST % Amount")} + gstRows + split
                                 << QStringList{s("CGST:"), s("GST (18.00%)")};

    // Minimal writes the date as year-month-day, without a label in its head, and calls the first
    // column "Item" where the others say "Description".
    const QStringList minimalHead = QStringList{s("Green Mart")} + shopLines
        + QStringList{s("INVOICE"), s("No: 007"), s("2025-03-05")};
    QTest::newRow("minimal plain") << s("minimal") << plainBill()
                                   << minimalHead + parties("2025-03-05") + QStringList{s("Item Qty Rate Amount")} + plainRows
            + signatory + upiAndSignature + QStringList{s("Thank you!"), s("Fresh groceries daily")}
                                   << QStringList{s("GST ("), s("Description")};
    QTest::newRow("minimal gst") << s("minimal") << gstBill()
                                 << minimalHead + parties("2025-03-05", "Bill To", {s("GST: 29AAGCB7383J1Z4"), s("Place of Supply: Karnataka (29)")})
            + QStringList{s("Item HSN/SAC Qty Rate GST % Amount")} + gstRows + split
                                 << QStringList{s("GST (18.00%)")};

    const QStringList elegantHead = QStringList{s("Green Mart")} + shopLines
        + QStringList{s("INVOICE"), s("No: 007"), s("Date: 05 Mar 2025")};
    QTest::newRow("elegant plain") << s("elegant") << plainBill()
                                   << elegantHead + parties("05 Mar 2025") + QStringList{s("Description Qty Rate Amount")}
            + plainRows + signatory + upiAndSignature + QStringList{s("Thank you!"), s("Fresh groceries daily")}
                                   << QStringList{s("GST ("), s("CGST")};
    // Two rates: the tax by rate here too, never one blended GST row.
    QTest::newRow("elegant gst") << s("elegant") << gstBill()
                                 << elegantHead + parties("05 Mar 2025", "Bill To", {s("GST: 29AAGCB7383J1Z4"), s("Place of Supply: Karnataka (29)")})
            + QStringList{s("Description HSN/SAC Qty Rate GST % Amount")} + gstRows + split
                                 << QStringList{s("GST (")};
}

// Reads the finished PDF back as text, so wording, order and number format are checked together,
// and the whole bill must fit on one page.
void TstInvoiceLayouts::billTexts()
{
    QFETCH(QString, key);
    QFETCH(Invoice, invoice);
    QFETCH(QStringList, ordered);
    QFETCH(QStringList, absent);
    // Through the dispatcher, so the key must reach this layout.
    PdfText pdf(awaitTask(PrintFormatDispatcher::generateInvoiceBytes(key, invoice, shop())));
    QVERIFY(pdf.ok());
    QCOMPARE(pdf.pageCount(), 1);
    // A4 in points. Both sides are rounded to whole points (595 x 842), so a small fraction in the
    // stored page size does not fail the test.
    QCOMPARE(pdf.pageSize(0).toSize(), QSizeF(595.28, 841.89).toSize());
    const QString t = pdf.all();
    QString why;
    QVERIFY2(PdfText::inOrder(t, ordered, &why), qPrintable(why));
    for (const QString &a : absent)
        QVERIFY2(!t.contains(a), qPrintable(a + s("\n in: ") + t));
}

// Both bill types, because the GST table has two more columns and so lays its rows out
// differently.
void TstInvoiceLayouts::longBillFlowsOverPages_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("gst");
    for (const Layout &l : layouts()) {
        QTest::newRow(qPrintable(l.key)) << l.key << false;
        QTest::newRow(qPrintable(l.key + s(" gst"))) << l.key << true;
    }
}

// Calls the layout directly, without the dispatcher. "Qty Rate" is the part of the heading that
// all four layouts share in both tables; a page that holds just closing blocks is excused from it.
void TstInvoiceLayouts::longBillFlowsOverPages()
{
    QFETCH(QString, key);
    QFETCH(bool, gst);
    Invoice v = gst ? gstBill() : plainBill();
    // Just the lines are replaced: subtotal, tax and total stay those of the sample bill and no
    // longer add up. The test therefore looks for the label "Total" and not for an amount.
    v.items.clear();
    for (int i = 1; i <= 200; ++i)
        v.items.append(line(s("Line item %1").arg(i), 1, i));
    PdfText pdf(awaitTask(layoutOf(key).bytes(v, shop())));
    QVERIFY(pdf.ok());
    // With four pages or more there are middle pages too, which neither open nor close the bill.
    QVERIFY2(pdf.pageCount() >= 4, qPrintable(QString::number(pdf.pageCount())));
    for (int i = 0; i < pdf.pageCount(); ++i)
        QCOMPARE(pdf.pageSize(i).toSize(), QSizeF(595.28, 841.89).toSize());
    // The header row opens every page's rows; every line follows in order and the closing blocks
    // come last.
    for (int i = 0; i < pdf.pageCount(); ++i)
        if (pdf.page(i).contains(s("Line item")))
            QVERIFY2(pdf.page(i).left(pdf.page(i).indexOf(s("Line item"))).contains(s("Qty Rate")), qPrintable(QString::number(i)));
    QStringList order;
    for (int i = 1; i <= 200; ++i)
        order << s("Line item %1 1.0 Pcs %1.00").arg(i);
    order << s("Total") << s("Authorised Signatory");
    QString why;
    QVERIFY2(PdfText::inOrder(pdf.all(), order, &why), qPrintable(why));
}

void TstInvoiceLayouts::fileEntryPoint_data()
{
    QTest::addColumn<QString>("key");
    for (const Layout &l : layouts())
        QTest::newRow(qPrintable(l.key)) << l.key;
}

// The file name is made from customer and bill number, with unsuitable characters turned into
// underscores: "Blue & Co." becomes "Blue___Co_", then a joining underscore, then "2024_15". A
// slash left in the number would be read as a folder.
void TstInvoiceLayouts::fileEntryPoint()
{
    QFETCH(QString, key);
    const Layout l = layoutOf(key);
    Invoice v = plainBill();
    v.invoiceNumber = s("2024/15");
    const QString path = awaitTask(l.file(v, shop()));
    QCOMPARE(path, AppPaths::temporary() + s("/") + l.prefix + s("Blue___Co__2024_15.pdf"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString written = PdfText(f.readAll()).all();
    // The replacement is for the file name alone; the page must still show the number with its
    // slash.
    QVERIFY(written.contains(s("2024/15")));
    // Compares the text of the two PDFs, not their bytes, so differences outside the text do not
    // count.
    QCOMPARE(written, PdfText(awaitTask(l.bytes(v, shop()))).all());
}

// A bill too long for one page: each page's frame runs from below the page's head line down to
// the bottom margin, and the last one closes below the closing row.
void TstInvoiceLayouts::classicFrameReopensOnEachPage()
{
    // The 60 added lines follow the two of the sample bill. Their number matters: the bill must
    // pass one page, and its last page must end well above the bottom margin, or the final check
    // below fails.
    Invoice v = plainBill();
    for (int i = 1; i <= 60; ++i)
        v.items.append(line(s("Line item %1").arg(i), 1, i));
    const QByteArray bytes = awaitTask(ClassicPdfService::generateInvoiceBytes(v, shop()));
    const int pages = PdfText(bytes).pageCount();
    // On a single page the frame would never have to reopen, and the loop would prove nothing
    // about it.
    QVERIFY(pages >= 2);
    // A range and not one exact colour, so a border pixel blended with its surroundings can still
    // pass. White paper fails on its red of 255.
    const auto isBlue = [](QRgb c) { return qBlue(c) > 200 && qRed(c) < 90 && qGreen(c) < 140; };
    for (int page = 0; page < pages; ++page) {
        const QImage img = PdfText(bytes).render(page);
        // The left border at the top and near the bottom of the content area (24 pt margins).
        QVERIFY2(isBlue(img.pixel(25, 60)), qPrintable(QString::number(page)));
        // Row 814 lies just above the bottom margin. Blue is required there on all pages but the
        // last, where the frame must already have closed.
        QCOMPARE(isBlue(img.pixel(25, 841 - 27)), page < pages - 1);
    }
}

// The custom unit counts when the type is "Other" in any case, and is trimmed; with "Kg" it is
// ignored, and without a custom unit the word "Other" itself is printed.
void TstInvoiceLayouts::quantityTexts_data()
{
    QTest::addColumn<double>("quantity");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("custom");
    QTest::addColumn<QString>("expected");
    QTest::newRow("whole") << 2.0 << s("Pcs") << QString() << s("2.0 Pcs");
    QTest::newRow("fraction") << 2.5 << s("Kg") << s("bags") << s("2.5 Kg");
    QTest::newRow("other with custom") << 3.0 << s("Other") << s("  Visits ") << s("3.0 Visits");
    QTest::newRow("other any case") << 3.0 << s("OTHER") << s("box") << s("3.0 box");
    QTest::newRow("other without custom") << 3.0 << s("Other") << QString() << s("3.0 Other");
}

void TstInvoiceLayouts::quantityTexts()
{
    QFETCH(double, quantity);
    QFETCH(QString, type);
    QFETCH(QString, custom);
    QFETCH(QString, expected);
    InvoiceItem it = line(s("x"), quantity, 1);
    it.quantityType = type;
    // A null text in the row stands for a field never filled in, so the item is left as line()
    // made it.
    if (!custom.isNull())
        it.customQuantityType = custom;
    QCOMPARE(Kit::quantityText(it), expected);
}

void TstInvoiceLayouts::customerLines_data()
{
    QTest::addColumn<Invoice>("invoice");
    QTest::addColumn<Kit::TimesOrder>("order");
    QTest::addColumn<QString>("shopGstin");
    QTest::addColumn<QStringList>("expected");
    const QString maharashtra = s("27ABCDE1234F1Z0");

    // Has an end time but no start time, and fee months in two forms, with and without a time of
    // day. Both must read as month and year: "Apr 2024 - Mar 2025".
    Invoice hostel;
    hostel.clientEmail = s("a@b.in");
    hostel.roomNo = s("12");
    hostel.aadharNo = s("1234");
    hostel.vehicleNo = s("MH12");
    hostel.toTime = s("6:00 PM");
    hostel.feeFromMonth = s("2024-04-01T00:00:00.000");
    hostel.feeToMonth = s("2025-03-31");
    const QStringList head{s("a@b.in"), s("Room No: 12")};
    // This row and the next use the same bill. Time and Fee Period move as a pair, after the
    // vehicle or straight after the room, and the other lines keep their order.
    QTest::newRow("times after vehicle")
        << hostel << Kit::TimesOrder::AfterVehicle << maharashtra
        << head + QStringList{s("Aadhar No: 1234"), s("Vehicle No: MH12"), s("Time: 6:00 PM"), s("Fee Period: Apr 2024 - Mar 2025")};
    QTest::newRow("times after room")
        << hostel << Kit::TimesOrder::AfterRoom << maharashtra
        << head + QStringList{s("Time: 6:00 PM"), s("Fee Period: Apr 2024 - Mar 2025"), s("Aadhar No: 1234"), s("Vehicle No: MH12")};

    Invoice school;
    school.clientPhone = s("9123456780");
    // Set but empty, like toTime below: neither may leave a bare "GST:" label or a dangling dash
    // after "09:00 AM".
    school.clientGstNumber = s("");
    school.fathersName = s("Mohan");
    school.rollNo = s("21");
    school.className = s("7");
    school.section = s("B");
    school.registrationNo = s("R-5");
    school.seatNo = s("S4");
    school.lockerNo = s("L9");
    school.fromTime = s("09:00 AM");
    school.toTime = s("");
    school.feeFromMonth = s("2024-04-01");
    QTest::newRow("every school line")
        << school << Kit::TimesOrder::AfterVehicle << maharashtra
        << QStringList{s("+91 9123456780"), s("Father: Mohan"), s("Roll No: 21"), s("Class: 7"), s("Section: B"),
                       s("Registration No: R-5"), s("Seat No: S4"), s("Locker No: L9"), s("Time: 09:00 AM"),
                       s("Fee Period: Apr 2024")};
    QTest::newRow("nothing set") << Invoice() << Kit::TimesOrder::AfterRoom << maharashtra << QStringList();

    // A restaurant's table, and a customer in Karnataka billed from Maharashtra.
    Invoice dinner;
    // The bill type chooses the label of roomNo: "Table No" here, "Flat/Room No" for house rent,
    // and "Room No" for the hostel bill, which has no type.
    dinner.billType = s("Restaurant");
    dinner.roomNo = s("7");
    dinner.clientAddress = s("14 Brigade Road, Bengaluru");
    dinner.clientGstNumber = s("29AAACS1234K1ZD");
    QTest::newRow("table and place of supply")
        << dinner << Kit::TimesOrder::AfterRoom << maharashtra
        << QStringList{s("14 Brigade Road, Bengaluru"), s("GST: 29AAACS1234K1ZD"), s("Place of Supply: Karnataka (29)"),
                       s("Table No: 7")};
    QTest::newRow("same state: no place of supply")
        << dinner << Kit::TimesOrder::AfterRoom << s("29AAGCB0000A1ZN")
        << QStringList{s("14 Brigade Road, Bengaluru"), s("GST: 29AAACS1234K1ZD"), s("Table No: 7")};
    // Without a shop GSTIN there is no state to compare with, so no place of supply is claimed;
    // the customer's own GSTIN still prints.
    QTest::newRow("shop without GSTIN: no place of supply")
        << dinner << Kit::TimesOrder::AfterRoom << QString()
        << QStringList{s("14 Brigade Road, Bengaluru"), s("GST: 29AAACS1234K1ZD"), s("Table No: 7")};
    Invoice flat;
    flat.billType = s("House Rent");
    flat.roomNo = s("B-204");
    QTest::newRow("house rent") << flat << Kit::TimesOrder::AfterRoom << maharashtra << QStringList{s("Flat/Room No: B-204")};
}

// The local shop hides the shop() function above and carries nothing but the GSTIN, so the
// expected lines depend on the invoice and that one field.
void TstInvoiceLayouts::customerLines()
{
    QFETCH(Invoice, invoice);
    QFETCH(Kit::TimesOrder, order);
    QFETCH(QString, shopGstin);
    QFETCH(QStringList, expected);
    ShopProfile shop;
    shop.gstNumber = shopGstin;
    QCOMPARE(Kit::billToLines(invoice, shop, order), expected);
}

void TstInvoiceLayouts::totalsRows_data()
{
    QTest::addColumn<Invoice>("invoice");
    QTest::addColumn<QStringList>("expected");

    // No lines, tax, discount or payment: just two rows remain, rounded to paise and grouped the
    // Indian way, 12,34,567.89.
    Invoice plain;
    plain.subtotal = 1234567.891;
    plain.total = 1234567.891;
    QTest::newRow("subtotal and total only") << plain << QStringList{s("Subtotal=12,34,567.89"), s("Total=12,34,567.89")};

    // Figures that no rate gives back print as stored.
    Invoice negativeTax = plain;
    negativeTax.subtotal = 100;
    negativeTax.discountAmount = -5;
    negativeTax.taxRate = 5;
    negativeTax.taxAmount = -5;
    negativeTax.total = 95;
    negativeTax.paidAmount = 0;
    // A negative tax is still printed, as one GST row and not as halves, while a discount prints
    // as a row when it is above zero. The paid 0 shows here as well.
    QTest::newRow("negative tax shows, negative discount does not")
        << negativeTax << QStringList{s("Subtotal=100.00"), s("GST (5.00%)=-5.00"), s("Total=95.00"), s("Paid=0.00")};

    // A bill of another type charging 12 %: 950 x 6 % = 57.00 each half.
    Invoice hotel = plain;
    hotel.billType = s("Hotel");
    hotel.subtotal = 1000;
    hotel.discountAmount = 50;
    hotel.taxRate = 12;
    hotel.taxAmount = 114;
    hotel.total = 1064;
    QTest::newRow("any bill charging GST splits it")
        << hotel << QStringList{s("Subtotal=1,000.00"), s("Discount=-50.00"), s("CGST (6.00%)=57.00"),
                                s("SGST (6.00%)=57.00"), s("Total=1,064.00")};

    // 950 x 18 % = 171, total 1,121. The stored split is incomplete: the CGST rate is not set and
    // the SGST amount is 0, yet both rows must read 9.00 % and 85.50, the latter being half of
    // 171.
    Invoice gst;
    gst.billType = s("GST Bill");
    gst.subtotal = 1000;
    gst.discountAmount = 50;
    gst.taxRate = 18;
    gst.taxAmount = 171;
    gst.cgstAmount = 85.5;
    gst.sgstRate = 9;
    gst.sgstAmount = 0;
    gst.total = 1121;
    gst.paidAmount = 500;
    // Stored by an older rule (no lines give its tax back): each half as stored, else half the tax.
    QTest::newRow("stored split without lines")
        << gst << QStringList{s("Subtotal=1,000.00"), s("Discount=-50.00"), s("CGST (9.00%)=85.50"),
                              s("SGST (9.00%)=85.50"), s("Total=1,121.00"), s("Paid=500.00")};

    // 1,000 at 18 % to a customer in Karnataka from a shop in Maharashtra.
    Invoice inter = gstBill();
    inter.items = {line(s("Cement"), 2, 500)};
    inter.items[0].itemGstRate = 18;
    inter.subtotal = 1000;
    inter.taxAmount = 180;
    inter.total = 1180;
    // Zero halves beside a tax of 180.00 mark the bill as IGST. storedInter copies them and loses
    // the customer's GSTIN, so the stored figures must be enough to keep the single IGST row.
    inter.cgstRate = inter.sgstRate = 0;
    inter.cgstAmount = inter.sgstAmount = 0;
    inter.clientGstNumber = s("29AAACS1234K1ZD");
    inter.paidAmount.reset();
    QTest::newRow("IGST to another state")
        << inter << QStringList{s("Subtotal=1,000.00"), s("IGST (18.00%)=180.00"), s("Total=1,180.00")};
    // Stored as IGST, but the lines no longer give it back (the customer's GSTIN was removed):
    // still IGST, never halves of it.
    Invoice storedInter = inter;
    storedInter.clientGstNumber.reset();
    QTest::newRow("stored as IGST") << storedInter
                                    << QStringList{s("Subtotal=1,000.00"), s("IGST (18.00%)=180.00"), s("Total=1,180.00")};
}

// Joining label and value lets one comparison check wording, amounts and order, and also catch a
// row too many. The shop is always in Maharashtra, so the customer's GSTIN decides between IGST
// and halves.
void TstInvoiceLayouts::totalsRows()
{
    QFETCH(Invoice, invoice);
    QFETCH(QStringList, expected);
    ShopProfile shop;
    shop.gstNumber = s("27ABCDE1234F1Z0");
    QStringList rows;
    for (const Kit::TotalsRow &r : Kit::totalsRows(invoice, shop))
        rows << r.label + QLatin1Char('=') + r.value;
    QCOMPARE(rows, expected);
}

// A line without an HSN code keeps an empty cell, so all rows have the same six columns. Steel,
// added without a rate, shows 0.00 and not the bill's 18 %.
void TstInvoiceLayouts::gstTableCells()
{
    Invoice v = gstBill();
    v.items.append(line(s("Steel"), 1, 123456.5));
    QCOMPARE(Kit::itemCells(v),
             (QList<QStringList>{{s("Cement"), s("2523"), s("2.0 bags"), s("500.00"), s("18.00"), s("1,000.00")},
                                 {s("Sand"), QString(), s("3.0 Kg"), s("1,000.00"), s("0.00"), s("3,000.00")},
                                 {s("Steel"), QString(), s("1.0 Pcs"), s("1,23,456.50"), s("0.00"), s("1,23,456.50")}}));
    // The columns follow the bill type and not the data: the cement still holds its code and rate,
    // but under this type the row shrinks to name, quantity, rate and amount.
    v.billType = s("TAX INVOICE");
    QCOMPARE(Kit::itemCells(v).first(), (QStringList{s("Cement"), s("2.0 bags"), s("500.00"), s("1,000.00")}));
}

TAMRIVO_TEST_MAIN(TstInvoiceLayouts)
} // namespace tst_invoice_layouts
#include "tst_invoice_layouts.moc"
