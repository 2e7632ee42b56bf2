#include "models/invoice.h"

#include <limits>

#include "models/bill_type_fields.h"
#include "models/map_reader.h"
#include "platform/clock.h"
#include "utils/format.h"

using namespace MapReader;

namespace {
constexpr const char *kInvoice = "Invoice";
constexpr const char *kInvoiceLine = "InvoiceItem";

} // namespace

InvoiceItem InvoiceItem::fromMap(const QVariantMap &m)
{
    InvoiceItem it;
    it.id = optionalInt(m, key("id"), kInvoiceLine);
    it.invoiceId = optionalInt(m, key("invoiceId"), kInvoiceLine);
    it.description = requiredText(m, key("description"), kInvoiceLine);

    // Older rows hold only the integer column; text quantities come from hand-made maps.
    const QVariant real = m.value(key("quantityReal"));
    const QVariant qty = m.value(key("quantity"));
    if (!isAbsent(real) && isNumber(real))
        it.quantity = real.toDouble();
    else if (!isAbsent(qty) && isNumber(qty))
        it.quantity = qty.toDouble();
    else
        it.quantity = Numbers::parse(isAbsent(qty) ? QString() : qty.toString()).value_or(1.0);

    it.quantityType = textOr(m, key("quantityType"), QStringLiteral("Pcs"), kInvoiceLine);
    it.customQuantityType = optionalText(m, key("customQuantityType"), kInvoiceLine);
    it.unitPrice = amount(m, key("unitPrice"));
    it.total = amount(m, key("total"));
    it.itemGstRate = optionalNumber(m, key("itemGstRate"), kInvoiceLine);
    it.hsnSacCode = optionalText(m, key("hsnSacCode"), kInvoiceLine);
    it.itemId = optionalText(m, key("itemId"), kInvoiceLine);
    return it;
}

QVariantMap InvoiceItem::toMap() const
{
    return withEmptyTexts({
        {key("id"), of(id)},
        {key("invoiceId"), of(invoiceId)},
        {key("description"), description},
        {key("quantity"), quantity},
        {key("quantityReal"), quantity},
        {key("quantityType"), quantityType},
        {key("customQuantityType"), of(customQuantityType)},
        {key("unitPrice"), unitPrice},
        {key("total"), total},
        {key("itemGstRate"), of(itemGstRate)},
        {key("hsnSacCode"), of(hsnSacCode)},
        {key("itemId"), of(itemId)},
    });
}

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
    v.id = optionalInt(m, key("id"), kInvoice);
    v.invoiceNumber = requiredText(m, key("invoiceNumber"), kInvoice);
    v.date = requiredDate(m, key("date"), kInvoice);
    v.dueDate = requiredDate(m, key("dueDate"), kInvoice);
    v.clientName = requiredText(m, key("clientName"), kInvoice);
    v.clientEmail = requiredText(m, key("clientEmail"), kInvoice);
    v.clientPhone = requiredText(m, key("clientPhone"), kInvoice);
    v.clientAddress = requiredText(m, key("clientAddress"), kInvoice);
    v.companyName = requiredText(m, key("companyName"), kInvoice);
    v.companyEmail = requiredText(m, key("companyEmail"), kInvoice);
    v.companyPhone = requiredText(m, key("companyPhone"), kInvoice);
    v.companyAddress = requiredText(m, key("companyAddress"), kInvoice);
    v.subtotal = amount(m, key("subtotal"));
    v.taxRate = amount(m, key("taxRate"));
    v.taxAmount = amount(m, key("taxAmount"));
    v.total = amount(m, key("total"));
    v.notes = requiredText(m, key("notes"), kInvoice);
    v.status = requiredText(m, key("status"), kInvoice);
    v.cgstRate = optionalNumber(m, key("cgstRate"), kInvoice);
    v.sgstRate = optionalNumber(m, key("sgstRate"), kInvoice);
    v.cgstAmount = optionalNumber(m, key("cgstAmount"), kInvoice);
    v.sgstAmount = optionalNumber(m, key("sgstAmount"), kInvoice);
    v.clientGstNumber = optionalText(m, key("clientGstNumber"), kInvoice);
    v.paidAmount = optionalAmount(m, key("paidAmount"));
    v.dueAmount = optionalAmount(m, key("dueAmount"));
    v.paymentMode = optionalText(m, key("paymentMode"), kInvoice);
    v.billType = optionalText(m, key("billType"), kInvoice);
    forEachBillTypeField(v, [&](QLatin1String name, std::optional<QString> &field) {
        field = optionalText(m, name, kInvoice);
    });
    v.discountType = textOr(m, key("discountType"), QStringLiteral("none"), kInvoice);
    v.discountValue = amount(m, key("discountValue"));
    v.discountAmount = amount(m, key("discountAmount"));
    v.printFormat = textOr(m, key("printFormat"), QStringLiteral("a4"), kInvoice);
    v.syncState = textOr(m, key("syncState"), QStringLiteral("synced"), kInvoice);
    v.remoteId = optionalText(m, key("remoteId"), kInvoice);
    return v;
}

QVariantMap Invoice::toMap() const
{
    QVariantMap map{
        {key("id"), of(id)},
        {key("invoiceNumber"), invoiceNumber},
        {key("date"), Dates::toIso(date)},
        {key("dueDate"), Dates::toIso(dueDate)},
        {key("clientName"), clientName},
        {key("clientEmail"), clientEmail},
        {key("clientPhone"), clientPhone},
        {key("clientAddress"), clientAddress},
        {key("companyName"), companyName},
        {key("companyEmail"), companyEmail},
        {key("companyPhone"), companyPhone},
        {key("companyAddress"), companyAddress},
        {key("subtotal"), subtotal},
        {key("taxRate"), taxRate},
        {key("taxAmount"), taxAmount},
        {key("total"), total},
        {key("notes"), notes},
        {key("status"), status},
        {key("cgstRate"), of(cgstRate)},
        {key("sgstRate"), of(sgstRate)},
        {key("cgstAmount"), of(cgstAmount)},
        {key("sgstAmount"), of(sgstAmount)},
        {key("clientGstNumber"), of(clientGstNumber)},
        {key("paidAmount"), of(paidAmount)},
        {key("dueAmount"), of(dueAmount)},
        {key("paymentMode"), of(paymentMode)},
        {key("billType"), of(billType)},
        {key("discountType"), discountType},
        {key("discountValue"), discountValue},
        {key("discountAmount"), discountAmount},
        {key("printFormat"), of(printFormat)},
        {key("syncState"), syncState},
        {key("remoteId"), of(remoteId)},
    };
    forEachBillTypeField(*this, [&](QLatin1String name, const std::optional<QString> &field) {
        map.insert(name, of(field));
    });
    return withEmptyTexts(map);
}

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
    const QString type = billType->toUpper();
    return type == QLatin1String("TAX INVOICE") || type == QLatin1String("BILL OF SUPPLY")
        || type == QLatin1String("CASH MEMO");
}

bool Invoice::takesStock() const
{
    return !isBusinessCopy() && billType != QStringLiteral("Fast Bill");
}

std::optional<qint64> Invoice::sequenceOf(const QString &number)
{
    qsizetype start = number.size();
    while (start > 0 && number[start - 1] >= QLatin1Char('0') && number[start - 1] <= QLatin1Char('9'))
        --start;
    if (start == number.size())
        return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = start; i < number.size(); ++i) {
        const int digit = number[i].unicode() - '0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

Invoice Invoice::duplicate(const QString &newNumber) const
{
    Invoice r = *this;
    r.id.reset();
    r.remoteId.reset();
    r.invoiceNumber = newNumber;
    r.date = Clock::now();
    r.dueDate = Clock::now();
    r.status = QStringLiteral("Pending");
    r.paidAmount = 0.0;
    r.dueAmount = total;
    r.paymentMode = QStringLiteral("Cash");
    // Counts as not yet pushed until the form saves it as a new bill.
    r.syncState = QStringLiteral("pending");
    return r;
}
