/*
 * Maps ordinary bills and their lines to and from column maps, copies them, and answers what a
 * bill's type and number mean for stock and numbering. Reading goes through the shared bill
 * templates with InvoiceFieldReads as their argument, and lines are read and written apart from
 * the bill. copyWith and duplicate start from a full copy, so fields they do not name carry over,
 * lines included.
 */
#include "models/invoice.h"

#include <limits>

#include "models/bill_fields.h"
#include "models/map_reader.h"
#include "platform/clock.h"
#include "utils/format.h"

using namespace MapReader;

namespace {
constexpr const char *kInvoice = "Invoice";
constexpr const char *kInvoiceLine = "InvoiceItem";

// How an invoice and its lines read the fields the estimate reads otherwise.
struct InvoiceFieldReads : BillReads {
    static double discountFigure(const QVariantMap &m, const QString &key, double, const char *)
    {
        return MapReader::amount(m, key);
    }
    // Absent reads as the initial "a4".
    static std::optional<QString> printFormat(const QVariantMap &m, const QString &key,
                                              const std::optional<QString> &initial, const char *record)
    {
        return MapReader::textOr(m, key, initial.value_or(QString()), record);
    }
    // Older rows hold only the integer column; text quantities come from hand-made maps.
    static double quantity(const QVariantMap &m, const QString &key, double, const char *)
    {
        // quantityReal wins when both columns hold numbers: with quantityReal 2.5 and quantity 2
        // the result is 2.5.
        const QVariant real = m.value(MapReader::key("quantityReal"));
        const QVariant qty = m.value(key);
        if (!isAbsent(real) && isNumber(real))
            return real.toDouble();
        if (!isAbsent(qty) && isNumber(qty))
            return qty.toDouble();
        // Text that does not parse as a number counts as one unit, not as zero.
        return Numbers::parse(isAbsent(qty) ? QString() : qty.toString()).value_or(1.0);
    }
};

} // namespace

InvoiceItem InvoiceItem::fromMap(const QVariantMap &m)
{
    return lineFromMap<InvoiceFieldReads>(m, QLatin1String("invoiceId"), &InvoiceItem::invoiceId, kInvoiceLine);
}

QVariantMap InvoiceItem::toMap() const
{
    return lineMap(*this, QLatin1String("invoiceId"), &InvoiceItem::invoiceId);
}

// An empty optional means keep, so customQuantityType, itemGstRate and hsnSacCode can be replaced
// but not cleared. The total is not worked out again when the quantity or unit price changes; the
// caller has to pass it too.
InvoiceItem InvoiceItem::copyWith(const Changes &c) const
{
    InvoiceItem r = *this;
    if (c.description) r.description = *c.description;
    if (c.quantity) r.quantity = *c.quantity;
    if (c.quantityType) r.quantityType = *c.quantityType;
    if (c.customQuantityType) r.customQuantityType = c.customQuantityType;
    if (c.unitPrice) r.unitPrice = *c.unitPrice;
    if (c.total) r.total = *c.total;
    if (c.itemGstRate) r.itemGstRate = c.itemGstRate;
    if (c.hsnSacCode) r.hsnSacCode = c.hsnSacCode;
    return r;
}

Invoice Invoice::fromMap(const QVariantMap &m)
{
    Invoice v;
    readBillHead<InvoiceFieldReads>(v, m, QLatin1String("invoiceNumber"), &Invoice::invoiceNumber,
                                    QLatin1String("dueDate"), &Invoice::dueDate, kInvoice);
    readBillFigures<InvoiceFieldReads>(v, m, kInvoice);
    v.paidAmount = optionalAmount(m, key("paidAmount"));
    v.dueAmount = optionalAmount(m, key("dueAmount"));
    v.paymentMode = optionalText(m, key("paymentMode"), kInvoice);
    readBillTail<InvoiceFieldReads>(v, m, kInvoice);
    return v;
}

QVariantMap Invoice::toMap() const
{
    return billMap(*this, {
        {key("invoiceNumber"), invoiceNumber},
        {key("dueDate"), Dates::toIso(dueDate)},
        {key("paidAmount"), of(paidAmount)},
        {key("dueAmount"), of(dueAmount)},
        {key("paymentMode"), of(paymentMode)},
    });
}

// id and remoteId cannot be cleared through Changes; duplicate resets them directly instead.
Invoice Invoice::copyWith(const Changes &c) const
{
    Invoice r = *this;
    if (c.id) r.id = c.id;
    if (c.invoiceNumber) r.invoiceNumber = *c.invoiceNumber;
    if (c.items) r.items = *c.items;
    if (c.printFormat) r.printFormat = c.printFormat;
    if (c.syncState) r.syncState = *c.syncState;
    if (c.remoteId) r.remoteId = c.remoteId;
    return r;
}

bool Invoice::isBusinessCopy() const
{
    if (!billType)
        return false;
    // Compared in upper case, so "Tax Invoice" matches too.
    const QString type = billType->toUpper();
    return type == QLatin1String("TAX INVOICE") || type == QLatin1String("BILL OF SUPPLY")
        || type == QLatin1String("CASH MEMO");
}

bool Invoice::takesStock() const
{
    // An empty billType differs from any text, so a bill without a type takes stock.
    return !isBusinessCopy() && billType != QStringLiteral("Fast Bill");
}

std::optional<qint64> Invoice::sequenceOf(const QString &number)
{
    qsizetype start = number.size();
    // Accepts the ASCII digits alone, since the value is worked out below by subtracting '0'; a
    // digit of another script ends the run.
    while (start > 0 && number[start - 1] >= QLatin1Char('0') && number[start - 1] <= QLatin1Char('9'))
        --start;
    if (start == number.size())
        return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = start; i < number.size(); ++i) {
        const int digit = number[i].unicode() - '0';
        // Checked before multiplying, because signed overflow is undefined. 9223372036854775807
        // still passes; the same number ending in 8 is refused, as 922337203685477580 is more than
        // (max - 8) / 10.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

Invoice Invoice::duplicate(const QString &newNumber) const
{
    Invoice r = *this;
    // Without id and remoteId the copy no longer points at the stored bill or its remote record.
    r.id.reset();
    r.remoteId.reset();
    r.invoiceNumber = newNumber;
    r.date = Clock::now();
    // Due at once, unlike Estimate::toInvoice, which allows 30 days.
    r.dueDate = Clock::now();
    r.status = QStringLiteral("Pending");
    r.paidAmount = 0.0;
    r.dueAmount = total;
    r.paymentMode = QStringLiteral("Cash");
    // Counts as not yet pushed until the form saves it as a new bill.
    r.syncState = QStringLiteral("pending");
    return r;
}
