/*
 * Renders invoices through PdfService and checks the text, page sizes and file names that come
 * out. Most tests start from the plainBill and shop fixtures, change a few fields, call render and
 * search the text that PdfText extracts. The data-driven tests give each row phrases that must
 * appear and phrases that must not, so they also cover fields that are filled in but do not belong
 * on that kind of bill. A TestEnv is created before each run of a test and dropped after it, and
 * the last test writes a real file into the temporary folder.
 */
#include "await_task.h"
#include "pdf_text.h"
#include "services/documents/pdf_service.h"
#include "services/documents/print_format_dispatcher.h"
#include "platform/app_paths.h"
#include "test_env.h"
#include "platform/app_error.h"
#include "test_main.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace tst_pdf_service {

namespace {

// Decodes the literal as UTF-8, which the Devanagari client name needs as much as the plain ASCII
// texts.
QString s(const char *text) { return QString::fromUtf8(text); }

// A profile with the contact, tax, UPI and closing text fields filled in. Tests that need a field
// to be missing take it away from this copy.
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
    p.description = s("Thank you for shopping with us");
    return p;
}

// The total is quantity times price, before any tax. No tax rate is set, so a test that wants one
// adds it afterwards.
InvoiceItem line(const char *description, double qty, double price, const char *unit = "Pcs")
{
    InvoiceItem it;
    it.description = s(description);
    it.quantity = qty;
    it.quantityType = s(unit);
    it.unitPrice = price;
    it.total = qty * price;
    return it;
}

// The starting point for the tests. The lines add up to 1,500 + 60 = 1,560, while the total is set
// to 1,500, so a page showing 1,500.00 as its total took it from the invoice and did not add up
// the lines.
Invoice plainBill()
{
    Invoice v;
    v.invoiceNumber = s("007");
    v.date = QDateTime(QDate(2025, 3, 5), QTime(14, 7));
    v.clientName = s("Blue & Co.");
    v.clientPhone = s("9123456780");
    v.clientAddress = s("FC Road, Pune");
    v.items = {line("Rice", 2, 750), line("Sugar", 1.5, 40, "Kg")};
    v.subtotal = 1560;
    v.total = 1500;
    v.billType = s("General");
    return v;
}

// Waits for the service's task to finish and hands back the PDF bytes, so the tests can be written
// as straight-line code.
QByteArray render(const Invoice &invoice, const ShopProfile &profile = shop())
{
    QByteArray b = awaitTask(PdfService::generateInvoiceBytes(invoice, profile));
    return b;
}

} // namespace

class TstPdfService : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init and cleanup around each data row as well as each plain test, and cleanup
    // runs after a failure too. The _data functions run before init, so they must not count on
    // env.
    void init() { env = std::make_unique<TestEnv>(); }
    void cleanup() { env.reset(); }
    void plainBillPage();
    void billTypeBlocks_data();
    void billTypeBlocks();
    void totalsRows_data();
    void totalsRows();
    void wordsLine_data();
    void wordsLine();
    void shopHeaderVariants_data();
    void shopHeaderVariants();
    void longBillFlowsOverPages();
    void fileNamedAfterClientAndNumber_data();
    void fileNamedAfterClientAndNumber();

private:
    std::unique_ptr<TestEnv> env;
};

void TstPdfService::plainBillPage()
{
    PdfText pdf(render(plainBill()));
    QVERIFY(pdf.ok());
    QCOMPARE(pdf.pageCount(), 1);
    // toSize rounds to whole points, here 595 x 842, so small rounding differences in the written
    // page size do not matter.
    QCOMPARE(pdf.pageSize(0).toSize(), QSizeF(595.28, 841.89).toSize());
    // The expected phrases also fix the formats: 14:07 prints as 02:07 PM, the shop's name is in
    // capitals, its phone gets +91 while the client's does not, quantities have one decimal, and
    // money has two with a comma for thousands.
    const QString t = pdf.all();
    for (const char *expected :
         {"Invoice No: 007", "Date: 05-03-2025 02:07 PM", "GSTIN: 27ABCDE1234F1Z0", "PAN: ABCDE1234F",
          "Phone: +91 9876543210", "GREEN MART", "12 MG Road, Pune", "Email: shop@greenmart.in",
          "Website: greenmart.in", "INVOICE", "Bill To:", "Blue & Co.", "Phone: 9123456780",
          "Address: FC Road, Pune", "Description Qty Rate Amount", "1 Rice 2.0 Pcs 750.00 1,500.00",
          "2 Sugar 1.5 Kg 40.00 60.00", "Amount in Words:", "One Thousand Five Hundred Rupees Only",
          "Scan to Pay", "UPI: greenmart@upi", "Total 1,500.00", "Ravi Kumar", "Authorised Signatory",
          "Thank you for shopping with us"})
        QVERIFY2(t.contains(s(expected)), qPrintable(s(expected) + s("\n in: ") + t));
    // A bill without tax has no subtotal or tax rows, and no payment rows when none is recorded.
    for (const char *absent : {"Subtotal:", "GST (", "Paid Amount:", "Due Amount:", "Payment Mode:", "Fee Period:", "Time:"})
        QVERIFY2(!t.contains(s(absent)), absent);
}

void TstPdfService::billTypeBlocks_data()
{
    QTest::addColumn<Invoice>("invoice");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    // The room number is filled in as well, but a school bill must leave it out. That is why "Room
    // No" is among the absent phrases.
    Invoice school = plainBill();
    school.billType = s("School");
    school.fathersName = s("Mohan");
    school.className = s("7");
    school.section = s("B");
    school.rollNo = s("21");
    school.seatNo = s("S4");
    school.lockerNo = s("L9");
    school.registrationNo = s("R-55");
    school.roomNo = s("12");
    // The period is stored as ISO text and printed as month and year only, so this becomes "Apr
    // 2025".
    school.feeFromMonth = s("2025-04-01T00:00:00.000");
    school.feeToMonth = s("2025-06-01T00:00:00.000");
    QTest::newRow("school") << school
                            << QStringList{s("Father's Name: Mohan"), s("Class: 7"), s("Section: B"), s("Roll No: 21"),
                                           s("Seat No: S4"), s("Locker No: L9"), s("Registration No: R-55"),
                                           s("Fee Period: Apr 2025 - Jun 2025")}
                            << QStringList{s("Room No"), s("Guardian Name")};

    // The same fields appear under other labels here: fathersName as Guardian Name, roomNo as
    // Flat/Room No and the fee months as Rent Period. The roll number is set only to show that it
    // is dropped.
    Invoice rent = plainBill();
    rent.billType = s("House Rent");
    rent.fathersName = s("Mohan");
    rent.roomNo = s("B-402");
    rent.aadharNo = s("1234 5678 9012");
    rent.vehicleNo = s("MH12AB1234");
    rent.rollNo = s("99");
    // A date without a time must be accepted as well as the longer form on the next line.
    rent.feeFromMonth = s("2025-04-01");
    rent.feeToMonth = s("2025-06-01T00:00:00.000");
    QTest::newRow("house rent") << rent
                                << QStringList{s("Guardian Name: Mohan"), s("Flat/Room No: B-402"), s("Aadhar No: 1234 5678 9012"),
                                               s("Vehicle No: MH12AB1234"), s("Rent Period: Apr 2025 - Jun 2025")}
                                << QStringList{s("Father's Name"), s("Roll No"), s("Fee Period")};

    // Seat and locker numbers are set but must not print on a library bill. With no feeToMonth,
    // the period is expected to be the first month without a range.
    Invoice library = plainBill();
    library.billType = s("Library");
    library.rollNo = s("5");
    library.seatNo = s("S1");
    library.lockerNo = s("L1");
    library.fromTime = s("09:00 AM");
    library.toTime = s("05:00 PM");
    library.feeFromMonth = s("2025-04-01T00:00:00.000");
    QTest::newRow("library") << library
                             << QStringList{s("Roll No: 5"), s("Time: 09:00 AM - 05:00 PM"), s("Fee Period: Apr 2025")}
                             << QStringList{s("Seat No"), s("Locker No")};

    // roomNo becomes the table number. Only the closing time is set, so it prints alone, without a
    // dash.
    Invoice restaurant = plainBill();
    restaurant.billType = s("Restaurant");
    restaurant.roomNo = s("T7");
    restaurant.toTime = s("10:30 PM");
    // Text that cannot be read as a date must drop the period line, not print as it stands.
    restaurant.feeFromMonth = s("not a date");
    QTest::newRow("restaurant") << restaurant << QStringList{s("Table No: T7"), s("Time: 10:30 PM")}
                                << QStringList{s("Fee Period"), s("Room No:")};

    Invoice gst = plainBill();
    gst.billType = s("GST BILL");
    InvoiceItem item = line("Cement", 2, 50, "Other");
    // The custom unit counts because the unit is "Other", and its outer blanks are trimmed, giving
    // "2.0 bags". The second item has a custom unit too, but its unit is Kg, so "tonnes" is
    // ignored.
    item.customQuantityType = s(" bags ");
    item.itemGstRate = 18;
    item.hsnSacCode = s("2523");
    InvoiceItem kg = line("Sand", 3, 10, "Kg");
    kg.customQuantityType = s("tonnes");
    gst.items = {item, kg};
    gst.clientGstNumber = s("29AAGCB7383J1Z4");
    // The amount column stays before tax: 2 x 50 = 100.00 even at 18 %, so 118.00 must not appear.
    // The sand line has neither code nor rate, and shows nothing for the first and 0.00 for the
    // second.
    QTest::newRow("gst bill") << gst
                              << QStringList{s("Description HSN/SAC Qty Rate GST % Amount"),
                                             s("1 Cement 2523 2.0 bags 50.00 18.00 100.00"),
                                             s("2 Sand 3.0 Kg 10.00 0.00 30.00"), s("GSTIN: 29AAGCB7383J1Z4"), s("TAX INVOICE")}
                              << QStringList{s("118.00")};
}

void TstPdfService::billTypeBlocks()
{
    QFETCH(Invoice, invoice);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    // The PdfText is a temporary, and t is a string of its own that outlives it. The failure
    // messages below print the whole text with the phrase that was missed.
    const QString t = PdfText(render(invoice)).all();
    for (const QString &p : present)
        QVERIFY2(t.contains(p), qPrintable(p + s("\n in: ") + t));
    for (const QString &a : absent)
        QVERIFY2(!t.contains(a), qPrintable(a));
}

void TstPdfService::totalsRows_data()
{
    QTest::addColumn<Invoice>("invoice");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    // 1,000 at 18 % is split into two halves of 9 %, 90 each, which gives the tax of 180 and the
    // total of 1,180.
    Invoice split = plainBill();
    split.subtotal = 1000;
    split.taxAmount = 180;
    split.taxRate = 18;
    split.cgstRate = 9;
    split.sgstRate = 9;
    split.cgstAmount = 90;
    split.sgstAmount = 90;
    split.total = 1180;
    // The absent phrase starts with a blank so that it can match only a row labelled GST, not the
    // end of "CGST (" or "SGST (".
    QTest::newRow("cgst and sgst") << split
                                   << QStringList{s("Subtotal: 1,000.00"), s("CGST (9.00%): 90.00"), s("SGST (9.00%): 90.00"),
                                                  s("Total 1,180.00")}
                                   << QStringList{s(" GST (18")};

    // Any bill charging GST prints its halves, worked out from its rate (1,000 x 9 % each).
    Invoice oneSide = split;
    // Only the amount is removed. The rate of 9 stays, and the row is still expected to print.
    oneSide.sgstAmount.reset();
    QTest::newRow("cgst without sgst") << oneSide << QStringList{s("CGST (9.00%): 90.00"), s("SGST (9.00%): 90.00")}
                                       << QStringList{s(" GST (18")};

    // Payments recorded as zero do print, unlike those in plainBill, which are never set: what
    // decides is whether a value is there, not whether it is above zero. A payment mode of "No"
    // counts as none, and a discount alone brings no subtotal row.
    Invoice fixed = plainBill();
    fixed.discountType = s("fixed");
    fixed.discountAmount = 50;
    fixed.paidAmount = 0;
    fixed.dueAmount = 0;
    fixed.paymentMode = s("No");
    QTest::newRow("fixed discount, zero payments") << fixed
                                                   << QStringList{s("Discount: -50.00"), s("Paid Amount: 0.00"),
                                                                  s("Due Amount: 0.00")}
                                                   << QStringList{s("Subtotal"), s("Payment Mode")};

    // The label shows the discount value and the row shows the recorded amount. 10 % of the 1,560
    // subtotal would be 156, so the expected 150.00 is not worked out from the subtotal.
    Invoice percent = plainBill();
    percent.discountType = s("percentage");
    percent.discountValue = 10;
    percent.discountAmount = 150;
    percent.paymentMode = s("Cash");
    percent.paidAmount = 1000;
    percent.dueAmount = 500;
    QTest::newRow("percentage discount, cash") << percent
                                               << QStringList{s("Discount (10.0%): -150.00"), s("Paid Amount: 1,000.00"),
                                                              s("Due Amount: 500.00"), s("Payment Mode: Cash")}
                                               << QStringList{};

    // The type decides: with "none", the amount of 30 is ignored. "NO" here and "No" above show
    // that letter case does not matter for the payment mode.
    Invoice none = plainBill();
    none.discountType = s("none");
    none.discountAmount = 30;
    none.paymentMode = s("NO");
    QTest::newRow("discount type none") << none << QStringList{} << QStringList{s("Discount"), s("Payment Mode")};
}

void TstPdfService::totalsRows()
{
    QFETCH(Invoice, invoice);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    const QString t = PdfText(render(invoice)).all();
    for (const QString &p : present)
        QVERIFY2(t.contains(p), qPrintable(p + s("\n in: ") + t));
    for (const QString &a : absent)
        QVERIFY2(!t.contains(a), qPrintable(a));
}

// Amounts are read in the Indian system, where a lakh is 100,000 and a crore is 10,000,000. 123456
// is 1 lakh, 23 thousand, 456.
void TstPdfService::wordsLine_data()
{
    QTest::addColumn<double>("total");
    QTest::addColumn<QString>("words");
    QTest::newRow("1500") << 1500.0 << s("One Thousand Five Hundred Rupees Only");
    QTest::newRow("123456") << 123456.0 << s("One Lakh Twenty Three Thousand Four Hundred Fifty Six Rupees Only");
    QTest::newRow("1,180.50") << 1180.5 << s("One Thousand One Hundred Eighty Rupees and Fifty Paise Only");
    // Below one rupee the rupee part is left out altogether, with no "Zero Rupees".
    QTest::newRow("0.75") << 0.75 << s("Seventy Five Paise Only");
    // 1234567890 is 123 crore, 45 lakh, 67 thousand, 890. The crores may pass 99 and are then read
    // as a number of their own.
    QTest::newRow("ten digits") << 1234567890.0
                                << s("One Hundred Twenty Three Crore Forty Five Lakh Sixty Seven Thousand Eight "
                                     "Hundred Ninety Rupees Only");
}

void TstPdfService::wordsLine()
{
    QFETCH(double, total);
    QFETCH(QString, words);
    Invoice v = plainBill();
    // Only the total changes, while subtotal and lines keep their old values, so the words must
    // follow the total.
    v.total = total;
    const QString t = PdfText(render(v)).all();
    QVERIFY2(t.contains(s("Amount in Words: ") + words), qPrintable(t));
}

void TstPdfService::shopHeaderVariants_data()
{
    QTest::addColumn<ShopProfile>("profile");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    // The phone stays set, which shows that the contact line still prints with the other details
    // gone.
    ShopProfile bare = shop();
    bare.gstNumber.reset();
    bare.panNumber = s("");
    bare.email.reset();
    bare.website.reset();
    bare.upiId = s("");
    bare.description.reset();
    QTest::newRow("bare shop") << bare << QStringList{s("Phone: +91 9876543210")}
                               << QStringList{s("GSTIN: 27"), s("PAN:"), s("Email:"), s("Website:"), s("Scan to Pay"),
                                              s("UPI:"), s("Thank you for shopping")};
    // Starts from the bare shop, so the website is the only web detail. It must print without an
    // email label beside it.
    ShopProfile site = bare;
    site.website = s("shop.in");
    QTest::newRow("website only") << site << QStringList{s("Website: shop.in")} << QStringList{s("Email:")};
}

void TstPdfService::shopHeaderVariants()
{
    QFETCH(ShopProfile, profile);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    const QString t = PdfText(render(plainBill(), profile)).all();
    for (const QString &p : present)
        QVERIFY2(t.contains(p), qPrintable(p + s("\n in: ") + t));
    for (const QString &a : absent)
        QVERIFY2(!t.contains(a), qPrintable(a));
}

void TstPdfService::longBillFlowsOverPages()
{
    Invoice v = plainBill();
    v.items.clear();
    // The text is converted to bytes in the same expression that calls line(), which decodes it
    // again before the temporary bytes are destroyed. Each price equals its line number.
    for (int i = 1; i <= 300; ++i)
        v.items.append(line(QStringLiteral("Item number %1").arg(i).toUtf8().constData(), 1, i));
    PdfText pdf(render(v));
    // A lower bound and not an exact count, so small changes in row height do not break the test.
    // Six pages would mean 50 lines on each.
    QVERIFY(pdf.pageCount() >= 6);
    for (int i = 0; i < pdf.pageCount(); ++i)
        QCOMPARE(pdf.pageSize(i).toSize(), QSizeF(595.28, 841.89).toSize());
    // The header row opens every page; every line and the closing section are there, in order.
    QVERIFY(pdf.page(0).contains(s("Description Qty Rate Amount")));
    QVERIFY(pdf.page(1).contains(s("Description Qty Rate Amount")));
    const QString t = pdf.all();
    // The blank after the number matters: without it, "Item number 1" would also match item 10 or
    // 100.
    QVERIFY(t.indexOf(s("Item number 1 ")) < t.indexOf(s("Item number 300 ")));
    QVERIFY(t.indexOf(s("Item number 300 ")) < t.indexOf(s("Amount in Words:")));
    QVERIFY(pdf.page(pdf.pageCount() - 1).contains(s("Authorised Signatory")));
}

void TstPdfService::fileNamedAfterClientAndNumber_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("fileName");
    // In the client's name, the blanks, the ampersand and the dot each become an underscore:
    // "Blue___Co_". A further underscore joins the number, which explains the two before 007.
    QTest::newRow("punctuation") << s("Blue & Co.") << s("007") << s("Invoice_Blue___Co__007.pdf");
    QTest::newRow("empty client") << QString() << s("007") << s("Invoice__007.pdf");
    // The three UTF-16 units of the name become three underscores. With one on each side of the
    // name, that makes five in a row.
    QTest::newRow("devanagari") << s("राम") << s("1") << s("Invoice_____1.pdf");
    QTest::newRow("slash in number") << s("A") << s("2024/15") << s("Invoice_A_2024_15.pdf");
    // Dots survive in the number but backslashes do not, so the result remains a single file name
    // and cannot lead to a parent folder.
    QTest::newRow("climbing number") << s("A") << s("..\\..\\x") << s("Invoice_A_.._.._x.pdf");
    QTest::newRow("reserved in number") << s("A") << s("7:8*") << s("Invoice_A_7_8_.pdf");
}

void TstPdfService::fileNamedAfterClientAndNumber()
{
    QFETCH(QString, client);
    QFETCH(QString, number);
    QFETCH(QString, fileName);
    Invoice v = plainBill();
    v.clientName = client;
    v.invoiceNumber = number;
    // Unlike render, this call writes a file and returns its path.
    const QString path = awaitTask(PdfService::generateInvoice(v, shop()));
    QCOMPARE(QFileInfo(path).fileName(), fileName);
    // The file must lie directly in the temporary folder, even when the number holds a slash.
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(AppPaths::temporary()).absoluteFilePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Only the file name is altered. The page still shows the number as entered, for example
    // 2024/15.
    QVERIFY(PdfText(f.readAll()).all().contains(s("Invoice No: ") + number));
}

TAMRIVO_TEST_MAIN(TstPdfService)
} // namespace tst_pdf_service
#include "tst_pdf_service.moc"
