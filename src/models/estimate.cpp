#include "models/estimate.h"

#include "models/bill_type_fields.h"
#include "models/map_reader.h"
#include "platform/clock.h"
#include "utils/format.h"

using namespace MapReader;

namespace {
constexpr const char *kEstimate = "Estimate";
constexpr const char *kEstimateLine = "EstimateItem";
constexpr qint64 kThirtyDaysSecs = 30 * 24 * 60 * 60;

} // namespace

EstimateItem EstimateItem::fromMap(const QVariantMap &m)
{
    EstimateItem it;
    it.id = optionalInt(m, key("id"), kEstimateLine);
    it.estimateId = optionalInt(m, key("estimateId"), kEstimateLine);
    it.description = requiredText(m, key("description"), kEstimateLine);
    it.quantity = amount(m, key("quantity"));
    it.quantityType = textOr(m, key("quantityType"), QStringLiteral("Pcs"), kEstimateLine);
    it.customQuantityType = optionalText(m, key("customQuantityType"), kEstimateLine);
    it.unitPrice = amount(m, key("unitPrice"));
    it.total = amount(m, key("total"));
    it.itemGstRate = optionalNumber(m, key("itemGstRate"), kEstimateLine);
    it.hsnSacCode = optionalText(m, key("hsnSacCode"), kEstimateLine);
    it.itemId = optionalText(m, key("itemId"), kEstimateLine);
    return it;
}

QVariantMap EstimateItem::toMap() const
{
    return withEmptyTexts({
        {key("id"), of(id)},
        {key("estimateId"), of(estimateId)},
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

InvoiceItem EstimateItem::toInvoiceItem() const
{
    InvoiceItem it;
    it.description = description;
    it.quantity = quantity;
    it.quantityType = quantityType;
    it.customQuantityType = customQuantityType;
    it.unitPrice = unitPrice;
    it.total = total;
    it.itemGstRate = itemGstRate;
    it.hsnSacCode = hsnSacCode;
    it.itemId = itemId;
    return it;
}

Estimate Estimate::fromMap(const QVariantMap &m)
{
    Estimate v;
    v.id = optionalInt(m, key("id"), kEstimate);
    v.estimateNumber = requiredText(m, key("estimateNumber"), kEstimate);
    v.date = requiredDate(m, key("date"), kEstimate);
    v.expiryDate = requiredDate(m, key("expiryDate"), kEstimate);
    v.clientName = requiredText(m, key("clientName"), kEstimate);
    v.clientEmail = requiredText(m, key("clientEmail"), kEstimate);
    v.clientPhone = requiredText(m, key("clientPhone"), kEstimate);
    v.clientAddress = requiredText(m, key("clientAddress"), kEstimate);
    v.companyName = requiredText(m, key("companyName"), kEstimate);
    v.companyEmail = requiredText(m, key("companyEmail"), kEstimate);
    v.companyPhone = requiredText(m, key("companyPhone"), kEstimate);
    v.companyAddress = requiredText(m, key("companyAddress"), kEstimate);
    v.subtotal = amount(m, key("subtotal"));
    v.taxRate = amount(m, key("taxRate"));
    v.taxAmount = amount(m, key("taxAmount"));
    v.total = amount(m, key("total"));
    v.notes = requiredText(m, key("notes"), kEstimate);
    v.status = requiredText(m, key("status"), kEstimate);
    v.cgstRate = optionalNumber(m, key("cgstRate"), kEstimate);
    v.sgstRate = optionalNumber(m, key("sgstRate"), kEstimate);
    v.cgstAmount = optionalNumber(m, key("cgstAmount"), kEstimate);
    v.sgstAmount = optionalNumber(m, key("sgstAmount"), kEstimate);
    v.clientGstNumber = optionalText(m, key("clientGstNumber"), kEstimate);
    v.billType = optionalText(m, key("billType"), kEstimate);
    forEachBillTypeField(v, [&](QLatin1String name, std::optional<QString> &field) {
        field = optionalText(m, name, kEstimate);
    });
    v.discountType = textOr(m, key("discountType"), QStringLiteral("none"), kEstimate);
    v.discountValue = numberOr(m, key("discountValue"), 0.0, kEstimate);
    v.discountAmount = numberOr(m, key("discountAmount"), 0.0, kEstimate);
    v.printFormat = optionalText(m, key("printFormat"), kEstimate);
    v.syncState = textOr(m, key("syncState"), QStringLiteral("synced"), kEstimate);
    v.remoteId = optionalText(m, key("remoteId"), kEstimate);
    return v;
}

QVariantMap Estimate::toMap() const
{
    QVariantMap map{
        {key("id"), of(id)},
        {key("estimateNumber"), estimateNumber},
        {key("date"), Dates::toIso(date)},
        {key("expiryDate"), Dates::toIso(expiryDate)},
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

Estimate Estimate::copyWith(const Changes &c) const
{
    Estimate r = *this;
    if (c.id) r.id = c.id;
    if (c.items) r.items = *c.items;
    if (c.syncState) r.syncState = *c.syncState;
    if (c.remoteId) r.remoteId = c.remoteId;
    return r;
}

Invoice Estimate::toInvoice(const QString &number) const
{
    Invoice inv;
    inv.invoiceNumber = number;
    const QDateTime now = Clock::now();
    inv.date = now;
    inv.dueDate = now.addSecs(kThirtyDaysSecs);
    inv.clientName = clientName;
    inv.clientEmail = clientEmail;
    inv.clientPhone = clientPhone;
    inv.clientAddress = clientAddress;
    inv.companyName = companyName;
    inv.companyEmail = companyEmail;
    inv.companyPhone = companyPhone;
    inv.companyAddress = companyAddress;
    for (const EstimateItem &line : items)
        inv.items.append(line.toInvoiceItem());
    inv.subtotal = subtotal;
    inv.taxRate = taxRate;
    inv.taxAmount = taxAmount;
    inv.total = total;
    inv.notes = notes;
    inv.status = QStringLiteral("Pending");
    inv.cgstRate = cgstRate;
    inv.sgstRate = sgstRate;
    inv.cgstAmount = cgstAmount;
    inv.sgstAmount = sgstAmount;
    inv.clientGstNumber = clientGstNumber;
    inv.paidAmount = 0.0;
    inv.dueAmount = total;
    inv.paymentMode = QStringLiteral("Cash");
    inv.billType = billType;
    copyBillTypeFields(*this, inv);
    inv.discountType = discountType;
    inv.discountValue = discountValue;
    inv.discountAmount = discountAmount;
    inv.printFormat = printFormat;
    inv.syncState = QStringLiteral("pending");
    return inv;
}
