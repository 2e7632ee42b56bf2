/*
 * Builds GST bills from typed texts, with the shop, customers and rows they need. formBill turns
 * the row texts into lines, computes the figures from those lines and copies both into the
 * invoice; groceryBill calls it with the ready-made rows and terms. The values are fixed, so tests
 * can compare against known amounts.
 */
#include "gst_bill_fixture.h"

#include "utils/format.h"

#include <QColor>
#include <QImage>
#include <QPainter>

namespace GstBillFixture {

namespace {
QString s(const char *text) { return QString::fromUtf8(text); }
} // namespace

void addPictures(ShopProfile &p, const QString &folder)
{
    QImage logo(600, 600, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    // The square leaves a transparent margin of 60 pixels on each side (60 + 480 + 60 = 600). The
    // temporary painter ends with this statement, before the image is saved.
    QPainter(&logo).fillRect(QRect(60, 60, 480, 480), QColor(0x1b, 0x5e, 0x20));
    QImage signature(500, 160, QImage::Format_ARGB32);
    signature.fill(Qt::transparent);
    QPainter pen(&signature);
    pen.setPen(QPen(Qt::darkBlue, 6));
    pen.drawLine(20, 130, 480, 30);
    // This painter has a name and would otherwise stay active on the image until the function
    // returns, past the save below.
    pen.end();
    p.localLogoPath = folder + s("/logo.png");
    p.localSignaturePath = folder + s("/signature.png");
    // Saving does not create directories, so the folder must exist already.
    logo.save(*p.localLogoPath, "PNG");
    signature.save(*p.localSignaturePath, "PNG");
}

ShopProfile fullShop(const QString &folder, bool longName)
{
    ShopProfile p;
    // The long name changes this field alone; the UPI name below stays the short one.
    p.name = longName ? s("Shree Ganesh Traders & General Provision Stores Wholesale Co") : s("Lotus Stores");
    p.address = s("Shop No 14-15, Laxmi Narayan Complex, Near Old Bus Stand, Main Bazaar Road, Ichalkaranji");
    p.phone = s("9822001122");
    p.proprietor = s("Meena Shah");
    p.gstNumber = s("27AAPFL1234K1Z3");
    p.panNumber = s("AAPFL1234K");
    p.email = s("accounts@lotusstores.in");
    p.website = s("www.lotusstores.in");
    p.upiId = s("lotusstores@okhdfcbank");
    p.upiName = s("Lotus Stores");
    p.description = s("Wholesale and retail dealers in groceries, pulses and spices. Free home delivery within 3 km.");
    addPictures(p, folder);
    return p;
}

QList<InvoiceTotals::RowTexts> groceryRows()
{
    // Prices and codes stay texts, as typed: a number would lose the leading zero of a code such
    // as 0713.
    struct Row {
        const char *name, *qty, *price, *gst, *hsn, *unit;
    };
    const Row rows[] = {
        {"Basmati Rice (25 kg bag)", "2", "1850", "5", "1006", "Pcs"},
        {"Toor Dal Premium (1 kg)", "2.5", "855.57", "5", "0713", "Kg"},
        {"Refined Sunflower Oil (15 L tin)", "1", "2150", "5", "1512", "Pcs"},
        {"Amul Pure Ghee (1 L)", "3", "615", "12", "0405", "Pcs"},
        {"Cashew Nuts W240 (500 g)", "4", "449.50", "5", "0801", "Pcs"},
        {"Dry Fruit Gift Box (Deluxe)", "1", "1299", "12", "2008", "Pcs"},
        {"Instant Coffee Jar (200 g)", "2", "545", "18", "2101", "Pcs"},
        {"Dishwash Liquid Refill (2 L)", "3", "199", "18", "3402", "Pcs"},
        {"Chocolate Assorted Pack (12 pcs)", "2", "350.25", "18", "1806", "Pcs"},
        {"Tomato Ketchup Bottle (1 kg)", "4", "142.50", "12", "2103", "Pcs"},
    };
    QList<InvoiceTotals::RowTexts> out;
    for (const Row &r : rows)
        out << InvoiceTotals::RowTexts{s(r.name), s(r.qty), s(r.price), s(r.gst), s(r.hsn), {}, s(r.unit)};
    return out;
}

Customer sameState()
{
    // The first two digits of a GSTIN are the state code: 27 here matches the shop's
    // 27AAPFL1234K1Z3, while otherState() starts with 29.
    return {s("Sai Krupa Enterprises"), s("Plot 22, MIDC Industrial Area, Shiroli, Kolhapur 416122"),
            s("27AAACS1234K1ZH")};
}

Customer otherState()
{
    return {s("Kaveri Provisions"), s("45 Brigade Road, Ashok Nagar, Bengaluru 560025"), s("29AAGCK5678M1ZN")};
}

Invoice formBill(const QList<InvoiceTotals::RowTexts> &rows, const InvoiceTotals::Terms &given, const ShopProfile &shop,
                 const Customer &customer, double paid)
{
    // Works on a copy and overrides four of the given terms: the GST flag, both GSTINs and the
    // paid amount. What the caller put there has no effect.
    InvoiceTotals::Terms terms = given;
    terms.gstBill = true;
    terms.shopGstin = shop.gstNumber.value_or(QString());
    terms.customerGstin = customer.gstin;
    terms.paid = Numbers::fixed2(paid);
    Invoice v;
    // Number and date are constants, so two bills made here share them; a test that needs distinct
    // bills has to change the number afterwards.
    v.invoiceNumber = s("GST/24-25/0117");
    v.date = QDateTime(QDate(2025, 3, 5), QTime(14, 7));
    v.dueDate = v.date;
    v.clientName = customer.name;
    v.clientPhone = s("9123456780");
    v.clientAddress = customer.address;
    v.clientGstNumber = customer.gstin;
    v.companyName = shop.name;
    v.companyPhone = shop.phone;
    v.companyAddress = shop.address;
    for (const InvoiceTotals::RowTexts &r : rows)
        v.items << InvoiceTotals::rebuildLine(InvoiceItem(), r);
    const InvoiceTotals::Figures f = InvoiceTotals::compute(v.items, terms);
    v.subtotal = f.subtotal;
    v.taxAmount = f.taxAmount;
    // The rows carry their own rates (5, 12 and 18 % in the grocery bill), so there is no single
    // rate to store.
    v.taxRate = 0;
    v.total = f.total;
    v.discountType = terms.discountType;
    v.discountValue = InvoiceTotals::number(terms.discountValue);
    v.discountAmount = f.discountAmount;
    const InvoiceTotals::GstSplit split = InvoiceTotals::gstSplit(f.rates);
    v.cgstRate = split.cgstRate;
    v.sgstRate = split.sgstRate;
    v.cgstAmount = split.cgstAmount;
    v.sgstAmount = split.sgstAmount;
    v.paidAmount = paid;
    v.dueAmount = f.due;
    // Follows the computed due, not the paid amount: a bill paid in full, with nothing due,
    // becomes Paid.
    v.status = f.due > 0 ? s("Pending") : s("Paid");
    v.paymentMode = s("Cash");
    v.billType = s("GST Bill");
    return v;
}

Invoice groceryBill(const ShopProfile &shop, const Customer &customer)
{
    InvoiceTotals::Terms terms;
    terms.discountType = s("percentage");
    terms.discountValue = s("5");
    // The subtotal of 15,888.43 less 5 % is about 15,094 before tax, so 5,000 paid leaves a due
    // amount and the status is Pending.
    return formBill(groceryRows(), terms, shop, customer, 5000);
}

} // namespace GstBillFixture
