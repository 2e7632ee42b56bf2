/*
 * Turns the texts of a GST invoice into figures and writes the results back as text, adding in
 * whole paise so that printed amounts sum exactly. A line gets its amount and taxable value in
 * lineStep, or starts in dialogLine or catalogueLine, and gstStep then fills in its tax. totals
 * adds up the finished lines, so they must have been through gstStep under the same supply first.
 * supplyOf reads from an invoice's tax amounts how it was charged, and plainCopy flattens the
 * invoice into an ordinary bill. Nothing is kept between calls except constant lists and one
 * compiled pattern.
 */
#include "services/billing/business_invoice_math.h"

#include "services/billing/gst_states.h"
#include "services/billing/paise.h"
#include "utils/format.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>

using Line = invoice_template::InvoiceItem;

namespace {

// Whole paise of a two-decimal text the math wrote itself.
qint64 paiseOf(const QString &twoDecimals)
{
    // The sign comes off first, because the whole part of "-0.50" is 0 and would lose it. "-12.05"
    // becomes 12 and 5, then 1205, then -1205.
    QString t = twoDecimals;
    const bool negative = t.startsWith(QLatin1Char('-'));
    if (negative)
        t.remove(0, 1);
    const int dot = t.indexOf(QLatin1Char('.'));
    bool ok = false;
    qint64 whole = t.left(dot).toLongLong(&ok);
    // An empty whole part, or one too long for qint64, makes the entire amount 0.
    if (!ok)
        return 0;
    // The digits after the point are added as they stand, so the text must have exactly two of
    // them: "12.05" gives 5 paise and "12.50" gives 50. Other texts have to go through amountText
    // first.
    const qint64 frac = t.mid(dot + 1).toLongLong();
    const qint64 paise = whole * 100 + frac;
    return negative ? -paise : paise;
}

// Inverse of paiseOf. The sign is put on separately because -50 / 100 is 0 in integer division;
// -50 gives "-0.50" and 1205 gives "12.05", the remainder being padded to two digits.
QString paiseText(qint64 paise)
{
    const bool negative = paise < 0;
    const qint64 a = negative ? -paise : paise;
    QString out = QString::number(a / 100) + QLatin1Char('.')
        + QStringLiteral("%1").arg(a % 100, 2, 10, QLatin1Char('0'));
    return negative && a != 0 ? QLatin1Char('-') + out : out;
}

} // namespace

const QStringList &BusinessInvoiceMath::unitTypes()
{
    static const QStringList units = {
        QStringLiteral("Pcs"),  QStringLiteral("Kg"),   QStringLiteral("Gm"),   QStringLiteral("Ltr"),
        QStringLiteral("Box"),  QStringLiteral("Unit"), QStringLiteral("Set"),  QStringLiteral("Pack"),
        QStringLiteral("Mtr"),  QStringLiteral("cm"),   QStringLiteral("Inc"),  QStringLiteral("Hrs"),
        QStringLiteral("Min"),  QStringLiteral("Day"),  QStringLiteral("Month"), QStringLiteral("Year"),
        QStringLiteral("Other")};
    return units;
}

const QStringList &BusinessInvoiceMath::paymentModes()
{
    static const QStringList modes = {QStringLiteral("Cash"),        QStringLiteral("Cheque"),
                                      QStringLiteral("Online Transfer"), QStringLiteral("UPI"),
                                      QStringLiteral("Credit Card"), QStringLiteral("Debit Card"),
                                      QStringLiteral("Net Banking"), QStringLiteral("Other")};
    return modes;
}

QString BusinessInvoiceMath::amountText(double value)
{
    // Infinity and NaN have no digits to print, and paiseOf needs digits, so they become zero
    // here.
    if (!std::isfinite(value))
        return QStringLiteral("0.00");
    return Numbers::fixed2(value);
}

// Commas go wherever they stand, so Indian grouping reads as well as any other: "1,25,000.50" is
// 125000.5.
double BusinessInvoiceMath::readAmount(const QString &text)
{
    QString t = text;
    t.remove(QLatin1Char(','));
    return Numbers::parse(t).value_or(0.0);
}

double BusinessInvoiceMath::readRate(const QString &text)
{
    QString t = text;
    t.remove(QLatin1Char('%'));
    return Numbers::parse(t).value_or(0.0);
}

double BusinessInvoiceMath::readPlain(const QString &text)
{
    return Numbers::parse(text).value_or(0.0);
}

QString BusinessInvoiceMath::igstRateText(double rate)
{
    QString t = Numbers::shortest(rate);
    // A text in exponent form is left as it is, since ".0" after the exponent would no longer be a
    // number.
    if (!t.contains(QLatin1Char('.')) && !t.contains(QLatin1Char('e')))
        t += QStringLiteral(".0");
    return t + QLatin1Char('%');
}

QString BusinessInvoiceMath::quantityText(double quantity)
{
    // The bound keeps the cast inside qint64 and within the range where a double holds every whole
    // number exactly. Fractions, huge values, infinity and NaN take the general form below.
    if (std::isfinite(quantity) && quantity == std::floor(quantity) && std::fabs(quantity) < 1e15)
        return QString::number(qint64(quantity));
    return Numbers::shortest(quantity);
}

// Quantity 2 at 99.99 less 10 gives the amount "199.98" and the taxable value "189.98". The
// discount is rounded to paise before it is subtracted, so the three printed figures agree.
Line BusinessInvoiceMath::lineStep(const Line &line, Supply supply, bool taxed)
{
    const double q = readAmount(line.quantity);
    const double r = readAmount(line.rate);
    const double d = readAmount(line.discount);
    // Taxable = amount less discount to the paisa, so the totals read Total - Discount = Taxable.
    const QString amount = paiseText(Paise::product(q, r));
    const QString taxable = paiseText(paiseOf(amount) - paiseOf(amountText(d)));
    // gstStep reads the taxable value back from the line's text, so it has to be on the line
    // before the call.
    Line out = line.copyWith({.amount = amount, .taxableValue = taxable});
    return gstStep(out, supply, taxed);
}

// At 5 % on 10.15 each half is 0.25375, rounded to 0.25, so within the state the line charges
// 0.50; to another state the whole 0.5075 is rounded once to 0.51. The two supplies can therefore
// differ by a paisa, and changing the supply means running this step again.
Line BusinessInvoiceMath::gstStep(const Line &line, Supply supply, bool taxed)
{
    const double t = readAmount(line.taxableValue);
    // An untaxed line works with rate 0, which brings every tax amount to 0 and leaves the total
    // equal to the taxable value.
    const double g = taxed ? readRate(line.gstRate) : 0.0;
    // Half the rate is rate x 5 / 1000, exactly.
    const qint64 half = Paise::product(t, g * 5, 3);
    const qint64 igst = Paise::product(t, g, 2);
    const bool other = supply == Supply::OtherState;
    // Twice the rounded half, not the rounded whole, so that CGST plus SGST equals the line's GST
    // to the paisa.
    const qint64 gst = other ? igst : 2 * half;
    // To another state the line carries IGST alone, so what it stores and prints is what it charges.
    const QString halfRate = amountText(other ? 0.0 : g / 2) + QLatin1Char('%');
    const QString halfAmount = paiseText(other ? 0 : half);
    // igstAmount holds the whole-rate figure even within the state, where it is not charged. What
    // the line charges is gstAmount, and that is the field totals reads.
    return line.copyWith({.gstAmount = paiseText(gst),
                          .cgstRate = halfRate,
                          .cgstAmount = halfAmount,
                          .sgstRate = halfRate,
                          .sgstAmount = halfAmount,
                          .igstRate = igstRateText(g),
                          .igstAmount = paiseText(igst),
                          .total = paiseText(paiseOf(amountText(t)) + gst)});
}

// Case and surrounding blanks do not matter, and an empty or unknown type charges GST.
bool BusinessInvoiceMath::chargesGst(const QString &invoiceType)
{
    return invoiceType.trimmed().toUpper() != QLatin1String("BILL OF SUPPLY");
}

QString BusinessInvoiceMath::reverseChargeText(const QString &invoiceType)
{
    return invoiceType.trimmed().toUpper() == QLatin1String("TAX INVOICE") ? QStringLiteral("Reverse charge: No") : QString();
}

QString BusinessInvoiceMath::quantityText(const invoice_template::InvoiceItem &line)
{
    const QString unit = line.quantityType.trimmed();
    return unit.isEmpty() ? line.quantity : line.quantity + QLatin1Char(' ') + unit;
}

QString BusinessInvoiceMath::supplyLabel(Supply supply)
{
    return supply == Supply::OtherState ? QStringLiteral("Other state (IGST)")
                                        : QStringLiteral("Within state (CGST + SGST)");
}

// A missing or invalid GSTIN on either side gives within state. A shop under 27 and a customer
// under 29 give other state.
BusinessInvoiceMath::Supply BusinessInvoiceMath::defaultSupply(const QString &shopGstin, const QString &customerGstin)
{
    return GstStates::interState(shopGstin, customerGstin) ? Supply::OtherState : Supply::WithinState;
}

// The amounts charged come before the GSTINs, so an invoice keeps its supply even if a GSTIN on it
// is changed later. The GSTINs decide only when no tax amount is above 0.
BusinessInvoiceMath::Supply BusinessInvoiceMath::supplyOf(const InvoiceTemplate &invoice)
{
    if (readAmount(invoice.igstAmount) > 0)
        return Supply::OtherState;
    if (readAmount(invoice.cgstAmount) > 0 || readAmount(invoice.sgstAmount) > 0)
        return Supply::WithinState;
    return defaultSupply(invoice.gstNo, invoice.customerGst);
}

// Two lines of 10.15 at 5 % within the state give taxable 20.30, CGST 0.50, SGST 0.50 and a grand
// total of 21.30. Lines stepped for another state carry no CGST or SGST, so totalling them as
// within state would drop their tax.
BusinessInvoiceMath::Totals BusinessInvoiceMath::totals(const QList<Line> &lines, Supply supply, const QString &paidText)
{
    qint64 amount = 0, discount = 0, taxable = 0, cgst = 0, sgst = 0, gst = 0;
    // Line texts may have commas or a single decimal, such as a catalogue price of "99.5". Going
    // through amountText gives paiseOf the two decimals it relies on; "99.5" read directly would
    // count as 99 rupees and 5 paise.
    const auto paise = [](const QString &text) { return paiseOf(amountText(readAmount(text))); };
    for (const Line &line : lines) {
        amount += paise(line.amount);
        discount += paise(line.discount);
        taxable += paise(line.taxableValue);
        cgst += paise(line.cgstAmount);
        sgst += paise(line.sgstAmount);
        gst += paise(line.gstAmount);
    }
    const bool other = supply == Supply::OtherState;
    Totals t;
    t.totalAmount = paiseText(amount);
    t.totalDiscount = paiseText(discount);
    t.taxableAmount = paiseText(taxable);
    t.cgstAmount = paiseText(other ? 0 : cgst);
    t.sgstAmount = paiseText(other ? 0 : sgst);
    // IGST is summed from gstAmount, because igstAmount is filled in under either supply.
    t.igstAmount = paiseText(other ? gst : 0);
    const qint64 grand = taxable + (other ? gst : cgst + sgst);
    t.grandTotal = paiseText(grand);
    t.totalInWords = NumberWords::amount(double(grand) / 100);
    t.balanceAmount = due(t.grandTotal, paidText);
    return t;
}

// Paying 600 on 500.00 leaves "0.00", and a paid text that is no number counts as nothing paid.
QString BusinessInvoiceMath::due(const QString &grandTotalText, const QString &paidText)
{
    return amountText(std::max(0.0, readAmount(grandTotalText) - readAmount(paidText)));
}

// "INV-041" and "7" give "042". Only digits at the very end count, so "2024-25" contributes 25 and
// "41/B" nothing; with no usable number the result is "001".
QString BusinessInvoiceMath::nextInvoiceNumber(const QStringList &existingNumbers)
{
    static const QRegularExpression trailing(QStringLiteral("([0-9]+)$"));
    qint64 next = 1;
    if (!existingNumbers.isEmpty()) {
        qint64 max = 0;
        for (const QString &number : existingNumbers) {
            const QRegularExpressionMatch m = trailing.match(number);
            if (!m.hasMatch())
                continue;
            bool ok = false;
            const qint64 value = m.captured(1).toLongLong(&ok);
            // A run of digits too long for qint64 fails to convert and is passed over like a
            // number without digits.
            if (ok && value > max)
                max = value;
        }
        // At the largest qint64 the number stays where it is, since adding one would overflow.
        next = max < std::numeric_limits<qint64>::max() ? max + 1 : max;
    }
    return QStringLiteral("%1").arg(next, 3, 10, QLatin1Char('0'));
}

std::optional<Line> BusinessInvoiceMath::dialogLine(const DialogInput &in)
{
    const double q = readPlain(in.quantity);
    const double r = readPlain(in.rate);
    const double d = readPlain(in.discount);
    const double g = readPlain(in.gstRate);
    if (q <= 0 || r <= 0)
        return std::nullopt;
    Line line;
    line.sno = QStringLiteral("1");
    line.description = in.description;
    line.hsnSac = in.hsnSac;
    line.quantity = in.quantity;
    line.quantityType = in.unit;
    line.rate = in.rate;
    line.amount = paiseText(Paise::product(q, r));
    line.discount = amountText(d);
    line.taxableValue = paiseText(paiseOf(line.amount) - paiseOf(line.discount));
    line.gstRate = Numbers::fixed(g, 1) + QLatin1Char('%');
    line.itemId = in.itemId;
    // The defaults apply: within state and taxed. For another state or a bill of supply the line
    // needs lineStep or gstStep again with the right arguments.
    return gstStep(line);
}

// The rates are filled in but the tax amounts are still zero and the total is the bare price.
// Added to totals in this state, the line would count as untaxed.
Line BusinessInvoiceMath::catalogueLine(const Item &item, int sno)
{
    const QString price = Numbers::shortest(item.price);
    Line line;
    line.sno = QString::number(sno);
    line.description = item.description;
    line.hsnSac = item.hsnSacCode.value_or(QString());
    line.quantity = QStringLiteral("1");
    line.quantityType = item.type.value_or(QStringLiteral("Pcs"));
    line.rate = line.amount = line.taxableValue = line.total = price;
    line.discount = QStringLiteral("0.00");
    line.gstRate = QStringLiteral("18%");
    line.cgstRate = line.sgstRate = QStringLiteral("9%");
    line.igstRate = QStringLiteral("18%");
    line.gstAmount = line.cgstAmount = line.sgstAmount = line.igstAmount = QStringLiteral("0.00");
    line.itemId = item.id;
    return line;
}

Invoice BusinessInvoiceMath::plainCopy(const InvoiceTemplate &t, const QDateTime &now)
{
    Invoice inv;
    inv.invoiceNumber = t.invoiceNo;
    const std::optional<QDateTime> date = Dates::parse(t.date, QStringLiteral("dd/MM/yyyy"));
    // An unreadable date falls back to the moment passed in.
    inv.date = date ? *date : now;
    inv.dueDate = inv.date;
    inv.clientName = t.customerName;
    inv.clientPhone = t.customerMobile;
    inv.clientAddress = t.customerAddress;
    inv.clientEmail = QString();
    inv.companyName = t.businessName;
    inv.companyEmail = t.email;
    inv.companyPhone = t.mobileNo;
    inv.companyAddress = t.address;
    for (const Line &line : t.items) {
        ::InvoiceItem item;
        item.description = line.description;
        item.quantity = Numbers::parse(line.quantity).value_or(1.0);
        item.quantityType = line.quantityType;
        item.unitPrice = readPlain(line.rate);
        // This total includes the line's GST, while the subtotal below is the taxable amount
        // before tax.
        item.total = readPlain(line.total);
        item.itemId = line.itemId;
        inv.items << item;
    }
    inv.subtotal = readPlain(t.taxableAmount);
    // The tax goes over as an amount, because lines may have different rates and no single rate
    // would describe them.
    inv.taxRate = 0;
    inv.taxAmount = readPlain(t.cgstAmount) + readPlain(t.sgstAmount) + readPlain(t.igstAmount);
    inv.total = readPlain(t.grandTotal);
    inv.notes = t.terms;
    // A missing balance reads as 0, which makes the status Paid.
    const double balance = readPlain(t.balanceAmount.value_or(QStringLiteral("0")));
    inv.status = balance <= 0 ? QStringLiteral("Paid") : QStringLiteral("Pending");
    inv.paidAmount = readPlain(t.paidAmount.value_or(QStringLiteral("0")));
    inv.dueAmount = balance;
    inv.paymentMode = t.paymentMode.value_or(QStringLiteral("Cash"));
    inv.billType = t.invoiceType;
    // The subtotal is already net of the line discounts, so a discount here would count them
    // twice.
    inv.discountType = QStringLiteral("none");
    inv.discountValue = 0;
    inv.discountAmount = 0;
    inv.printFormat = std::nullopt;
    inv.syncState = QStringLiteral("synced");
    return inv;
}

