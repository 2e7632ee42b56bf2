/*
 * Builds test records from fixed literals: variant maps shaped like database rows, and filled
 * bill, template and shop values. Each builder returns a new value and keeps no shared state, so a
 * test can change its copy without affecting another. Bill lines have their totals multiplied out,
 * but the bill totals are typed in, so a changed price, tax or discount has to be carried through
 * the other amounts by hand. The comparison at the centre of the file checks a stored value
 * against an expected one without insisting on the exact numeric type.
 */
#include "invoice_fixtures.h"

#include <QDateTime>
#include <cmath>

namespace InvoiceFixtures {

QVariantMap invoiceRow()
{
    // Whole numbers are qlonglong, amounts are doubles and dates are ISO text, so a reader under
    // test meets database types and not ready-made QDateTime values. The amounts agree: 18% of
    // 1000 is 180, which makes 1180.
    return {
        {QStringLiteral("id"), qlonglong(7)},
        {QStringLiteral("invoiceNumber"), QStringLiteral("007")},
        {QStringLiteral("date"), QStringLiteral("2025-03-05T09:07:00.000")},
        {QStringLiteral("dueDate"), QStringLiteral("2025-04-04T09:07:00.000")},
        {QStringLiteral("clientName"), QStringLiteral("Asha Traders")},
        {QStringLiteral("clientEmail"), QStringLiteral("asha@example.in")},
        {QStringLiteral("clientPhone"), QStringLiteral("9876543210")},
        {QStringLiteral("clientAddress"), QStringLiteral("MG Road, Pune")},
        {QStringLiteral("companyName"), QStringLiteral("Ravi Stores")},
        {QStringLiteral("companyEmail"), QStringLiteral("ravi@example.in")},
        {QStringLiteral("companyPhone"), QStringLiteral("9123456780")},
        {QStringLiteral("companyAddress"), QStringLiteral("FC Road, Pune")},
        {QStringLiteral("subtotal"), 1000.0},
        {QStringLiteral("taxRate"), 18.0},
        {QStringLiteral("taxAmount"), 180.0},
        {QStringLiteral("total"), 1180.0},
        {QStringLiteral("notes"), QStringLiteral("Thank you")},
        {QStringLiteral("status"), QStringLiteral("Pending")},
    };
}

QVariantMap lineRow()
{
    // invoiceId matches the id of invoiceRow(), so the two can serve as parent and child. The
    // quantity is given twice, as integer 2 and as real 2.0, and both agree with 2 x 250 = 500.
    return {
        {QStringLiteral("id"), qlonglong(3)},
        {QStringLiteral("invoiceId"), qlonglong(7)},
        {QStringLiteral("description"), QStringLiteral("Rice 5 kg")},
        {QStringLiteral("quantity"), qlonglong(2)},
        {QStringLiteral("quantityReal"), 2.0},
        {QStringLiteral("unitPrice"), 250.0},
        {QStringLiteral("total"), 500.0},
    };
}

Invoice invoice(const QString &number, int lineCount)
{
    // lineCount changes only the items; the bill totals below stay the same, so a test should not
    // expect the subtotal to be the sum of the lines. A count of 0 gives a bill without lines.
    Invoice v;
    v.invoiceNumber = number;
    // The seconds and milliseconds are set so that a round trip which cuts them off fails an
    // equality check. This date is in local time while the due date is midnight UTC, so both kinds
    // of time are covered.
    v.date = QDateTime(QDate(2025, 3, 5), QTime(9, 7, 30, 125));
    v.dueDate = QDateTime(QDate(2025, 4, 4), QTime(0, 0), Qt::UTC);
    v.clientName = QStringLiteral("Asha Traders");
    v.clientEmail = QStringLiteral("asha@example.in");
    v.clientPhone = QStringLiteral("9876543210");
    v.clientAddress = QStringLiteral("MG Road, Pune");
    v.companyName = QStringLiteral("Ravi Stores");
    v.companyEmail = QStringLiteral("ravi@example.in");
    v.companyPhone = QStringLiteral("9123456780");
    v.companyAddress = QStringLiteral("FC Road, Pune");
    for (int i = 0; i < lineCount; ++i) {
        InvoiceItem it;
        it.description = QStringLiteral("Line %1").arg(i + 1);
        // The quantities are fractional and differ per line: 1.5 gives a total of 150, 2.5 gives
        // 250. Halves are exact in a double, so these totals can be compared without rounding.
        it.quantity = 1.5 + i;
        it.quantityType = QStringLiteral("Kg");
        it.unitPrice = 100;
        it.total = it.quantity * it.unitPrice;
        it.itemGstRate = 5;
        it.hsnSacCode = QStringLiteral("1006");
        it.itemId = QStringLiteral("item-%1").arg(i + 1);
        v.items.append(it);
    }
    // The amounts fit together: 1000 + 180 tax - 50 discount = 1130, and 500 paid leaves 630 due.
    // The tax is also split in two halves, 9% and 90 each. Change one and the others must follow.
    v.subtotal = 1000;
    v.taxRate = 18;
    v.taxAmount = 180;
    v.total = 1130;
    v.notes = QStringLiteral("Thank you");
    v.status = QStringLiteral("Partial");
    v.cgstRate = 9;
    v.sgstRate = 9;
    v.cgstAmount = 90;
    v.sgstAmount = 90;
    v.clientGstNumber = QStringLiteral("27ABCDE1234F1Z0");
    v.paidAmount = 500;
    v.dueAmount = 630;
    v.paymentMode = QStringLiteral("UPI");
    v.billType = QStringLiteral("School");
    v.rollNo = QStringLiteral("12");
    v.className = QStringLiteral("V");
    v.registrationNo = QStringLiteral("R-1");
    v.seatNo = QStringLiteral("S4");
    v.lockerNo = QStringLiteral("L2");
    v.fromTime = QStringLiteral("09:00");
    v.toTime = QStringLiteral("17:00");
    v.feeFromMonth = QStringLiteral("April");
    v.feeToMonth = QStringLiteral("June");
    v.roomNo = QStringLiteral("101");
    v.section = QStringLiteral("B");
    v.fathersName = QStringLiteral("Mohan");
    v.aadharNo = QStringLiteral("1234 5678 9012");
    v.vehicleNo = QStringLiteral("MH12AB1234");
    v.discountType = QStringLiteral("fixed");
    v.discountValue = 50;
    v.discountAmount = 50;
    v.printFormat = QStringLiteral("modern");
    v.syncState = QStringLiteral("updated");
    v.remoteId = QStringLiteral("0b7c3c1e-4f7a-4c8e-9a55-2f0d1e6b9a10");
    return v;
}

bool sameValue(const QVariant &actual, const QVariant &expected)
{
    // A key missing from a map gives an invalid variant and a database NULL gives a null one; both
    // count as absent.
    const bool actualAbsent = !actual.isValid() || actual.isNull();
    if (!expected.isValid() || expected.isNull())
        return actualAbsent;
    // This must come before the numeric branch: a null converts to 0 and would otherwise pass for
    // an expected 0.0.
    if (actualAbsent)
        return false;
    // The expected type picks the rule. An integer 2 matches an expected 2.0, but the text "2.0"
    // does not, although it would convert, so a number stored as text is noticed.
    if (expected.typeId() == QMetaType::Double)
        return actual.canConvert<double>() && actual.typeId() != QMetaType::QString
               && std::abs(actual.toDouble() - expected.toDouble()) < 1e-9;
    return actual == expected;
}

InvoiceItem line(const QString &description, double qty, double price, const char *unit)
{
    InvoiceItem it;
    it.description = description;
    it.quantity = qty;
    it.quantityType = QString::fromUtf8(unit);
    it.unitPrice = price;
    // The product is not rounded, so a price with decimals may carry a tiny floating-point error
    // into the total.
    it.total = qty * price;
    return it;
}

ShopProfile lotusShop()
{
    ShopProfile p;
    p.name = QStringLiteral("Lotus Stores");
    p.address = QStringLiteral("4 Station Road, Nagpur");
    p.phone = QStringLiteral("9822001122");
    p.proprietor = QStringLiteral("Meena Shah");
    p.gstNumber = QStringLiteral("27LOTUS1234F1Z4");
    p.panNumber = QStringLiteral("LOTUS1234F");
    p.email = QStringLiteral("hello@lotus.in");
    p.website = QStringLiteral("lotus.in");
    p.upiId = QStringLiteral("lotus@upi");
    p.upiName = QStringLiteral("Lotus Stores");
    p.description = QStringLiteral("Open all days, 9 to 9");
    return p;
}

InvoiceTemplate cementTaxInvoice(const QString &number, const QString &date, const QString &time,
                                 const QString &customer)
{
    InvoiceTemplate t;
    t.businessName = QStringLiteral("Ravi Stores");
    t.invoiceType = QStringLiteral("TAX INVOICE");
    t.invoiceNo = number;
    t.date = date;
    t.time = time;
    t.customerName = customer;
    t.grandTotal = QStringLiteral("1180");
    t.terms = QStringLiteral("No returns");
    // The namespace is needed because plain InvoiceItem is the bill's line type here. The
    // template's line holds its figures as text, so nothing is calculated. Inside this function
    // the variable also hides the line() function.
    invoice_template::InvoiceItem line;
    line.sno = QStringLiteral("1");
    line.description = QStringLiteral("Cement");
    line.quantity = QStringLiteral("1");
    line.rate = QStringLiteral("1000");
    line.total = QStringLiteral("1180");
    t.items = {line};
    t.syncState = QStringLiteral("new");
    return t;
}

Invoice lotusBill()
{
    // Here the discount comes off before tax: 240 + 160 = 400, less 20 is 380, 5% of that is 19,
    // so the total is 399 and 100 paid leaves 299. In invoice() the tax is taken on the full
    // subtotal instead.
    Invoice v;
    v.invoiceNumber = QStringLiteral("INV/24-25/001");
    v.date = QDateTime(QDate(2025, 3, 5), QTime(10, 30));
    v.clientName = QStringLiteral("Star & Co");
    v.clientEmail = QStringLiteral("star@co.in");
    v.clientPhone = QStringLiteral("9876543210");
    v.clientAddress = QStringLiteral("Civil Lines");
    v.items = {line(QStringLiteral("Tea"), 2, 120), line(QStringLiteral("Rice"), 2.5, 64, "Kg")};
    v.subtotal = 400;
    v.discountAmount = 20;
    v.taxRate = 5;
    v.taxAmount = 19;
    v.total = 399;
    v.paidAmount = 100;
    v.dueAmount = 299;
    v.paymentMode = QStringLiteral("UPI");
    v.notes = QStringLiteral("Deliver by noon");
    v.billType = QStringLiteral("Fast Bill");
    return v;
}

} // namespace InvoiceFixtures
