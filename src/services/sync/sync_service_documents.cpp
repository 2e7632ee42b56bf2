// The cloud documents of the account's records, as the push writes them and the pulls read
// them back. Dates become timestamps, flags booleans; every field a record can clear is
// written, as null or as the empty value, so clearing it on one device clears it everywhere.
#include "services/sync/sync_service.h"

#include "models/customer.h"
#include "models/estimate.h"
#include "models/invoice.h"
#include "models/invoice_template.h"
#include "models/item.h"
#include "models/map_reader.h"
#include "models/shop_profile.h"
#include "models/transaction_entry.h"
#include "models/item_row.h"
#include "utils/optional_text.h"

namespace {

using MapReader::of;

using MapReader::key;

QVariant of(const std::optional<QDateTime> &v) { return v ? QVariant(*v) : QVariant(); }

// A URL field: an empty text names no file, so it goes up as null.
QVariant url(const std::optional<QString> &v) { return v && !v->isEmpty() ? QVariant(*v) : QVariant(); }

using OptionalText::present;

// Line fields shared by invoice and estimate lines, before cleaning.
template <typename Line>
QVariantMap lineFields(const Line &line)
{
    return {
        {key("id"), of(line.id)},
        {key("description"), line.description},
        {key("quantity"), line.quantity},
        {key("quantityType"), line.quantityType},
        {key("customQuantityType"), of(line.customQuantityType)},
        {key("unitPrice"), line.unitPrice},
        {key("total"), line.total},
        {key("itemGstRate"), of(line.itemGstRate)},
        {key("hsnSacCode"), of(line.hsnSacCode)},
    };
}

// Fields shared by invoice and estimate documents; the caller adds its number, second date,
// payment block and lines.
template <typename Bill>
QVariantMap billFields(const Bill &b)
{
    return {
        {key("id"), of(b.id)},
        {key("date"), b.date},
        {key("clientName"), b.clientName},
        {key("clientEmail"), b.clientEmail},
        {key("clientPhone"), b.clientPhone},
        {key("clientAddress"), b.clientAddress},
        {key("companyName"), b.companyName},
        {key("companyEmail"), b.companyEmail},
        {key("companyPhone"), b.companyPhone},
        {key("companyAddress"), b.companyAddress},
        {key("subtotal"), b.subtotal},
        {key("taxRate"), b.taxRate},
        {key("taxAmount"), b.taxAmount},
        {key("total"), b.total},
        {key("notes"), b.notes},
        {key("status"), b.status},
        {key("cgstRate"), of(b.cgstRate)},
        {key("sgstRate"), of(b.sgstRate)},
        {key("cgstAmount"), of(b.cgstAmount)},
        {key("sgstAmount"), of(b.sgstAmount)},
        {key("clientGstNumber"), of(b.clientGstNumber)},
        {key("billType"), of(b.billType)},
        {key("rollNo"), of(b.rollNo)},
        {key("className"), of(b.className)},
        {key("registrationNo"), of(b.registrationNo)},
        {key("seatNo"), of(b.seatNo)},
        {key("lockerNo"), of(b.lockerNo)},
        {key("fromTime"), of(b.fromTime)},
        {key("toTime"), of(b.toTime)},
        {key("feeFromMonth"), of(b.feeFromMonth)},
        {key("feeToMonth"), of(b.feeToMonth)},
        {key("roomNo"), of(b.roomNo)},
        {key("section"), of(b.section)},
        {key("fathersName"), of(b.fathersName)},
        {key("aadharNo"), of(b.aadharNo)},
        {key("vehicleNo"), of(b.vehicleNo)},
        {key("discountType"), b.discountType},
        {key("discountValue"), b.discountValue},
        {key("discountAmount"), b.discountAmount},
        {key("printFormat"), of(b.printFormat)},
    };
}

bool isEmptyValue(const QVariant &v)
{
    if (!v.isValid() || v.isNull() || v.metaType() == QMetaType::fromType<std::nullptr_t>())
        return true;
    switch (v.typeId()) {
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return v.toList().isEmpty();
    case QMetaType::QVariantMap:
        return v.toMap().isEmpty();
    default:
        return false;
    }
}

} // namespace

QVariant SyncService::_serverTimestamp() { return QVariant::fromValue(ServerTimestamp{}); }

bool SyncService::_isServerTimestamp(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<ServerTimestamp>();
}

QVariantMap SyncService::_cleanMap(const QVariantMap &map)
{
    QVariantMap out;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!isEmptyValue(it.value()))
            out.insert(it.key(), it.value());
    }
    return out;
}

QVariantMap SyncService::_invoiceToFirestoreMap(const Invoice &invoice)
{
    QVariantMap doc = billFields(invoice);
    doc.insert(key("invoiceNumber"), invoice.invoiceNumber);
    doc.insert(key("dueDate"), invoice.dueDate);
    doc.insert(key("paidAmount"), of(invoice.paidAmount));
    doc.insert(key("dueAmount"), of(invoice.dueAmount));
    doc.insert(key("paymentMode"), of(invoice.paymentMode));
    QVariantList lines;
    for (const InvoiceItem &line : invoice.items) {
        QVariantMap m = lineFields(line);
        m.insert(key("invoiceId"), of(line.invoiceId));
        m.insert(key("itemId"), of(line.itemId));
        lines.append(_cleanMap(m));
    }
    doc.insert(key("items"), lines);
    doc.insert(key("updatedAt"), _serverTimestamp());
    return doc;
}

QVariantMap SyncService::_estimateToFirestoreMap(const Estimate &estimate)
{
    QVariantMap doc = billFields(estimate);
    doc.insert(key("estimateNumber"), estimate.estimateNumber);
    doc.insert(key("expiryDate"), estimate.expiryDate);
    QVariantList lines;
    for (const EstimateItem &line : estimate.items) {
        QVariantMap m = lineFields(line);
        m.insert(key("estimateId"), of(line.estimateId));
        m.insert(key("itemId"), of(line.itemId));
        lines.append(_cleanMap(m));
    }
    doc.insert(key("items"), lines);
    doc.insert(key("updatedAt"), _serverTimestamp());
    return doc;
}

// Every field is kept, empty or null ones included: dropping them would leave the earlier
// cloud value in place, so a cleared field (terms, bank details, an image URL) or the last
// removed line would come back from the cloud. The pull reads null and "" alike as empty
// (InvoiceTemplate::fromMap), and an empty "items" array as no lines.
QVariantMap SyncService::_businessInvoiceToFirestoreMap(const InvoiceTemplate &invoice)
{
    QVariantMap doc = invoice.toMap();
    QVariantList lines;
    for (const invoice_template::InvoiceItem &line : invoice.items)
        lines.append(line.toMap());
    doc.insert(key("items"), lines);
    doc.insert(key("updatedAt"), _serverTimestamp());
    return doc;
}

QVariantMap SyncService::_customerToFirestoreMap(const Customer &c)
{
    return {
        {key("id"), c.id},
        {key("type"), c.type},
        {key("name"), c.name},
        {key("phone"), c.phone},
        {key("address"), c.address},
        {key("createdAt"), c.createdAt},
        {key("inKhata"), c.inKhata},
        {key("khataAddedAt"), of(c.khataAddedAt)},
        {key("fathersName"), of(c.fathersName)},
        {key("className"), of(c.className)},
        {key("rollNo"), of(c.rollNo)},
        {key("section"), of(c.section)},
        {key("registrationNo"), of(c.registrationNo)},
        {key("hasImage"), present(c.localPhotoPath) || present(c.photoUrl)},
        {key("photoUrl"), url(c.photoUrl)},
        {key("photoBase64"), QVariant()},
        {key("isFavorite"), c.isFavorite},
        {key("updatedAt"), _serverTimestamp()},
    };
}

QVariantMap SyncService::_itemToFirestoreMap(const Item &item)
{
    return {
        {key("id"), item.id},
        {key("description"), item.description},
        {key("price"), item.price},
        {key("type"), of(item.type)},
        {key("customType"), of(item.customType)},
        {key("hsnSacCode"), of(item.hsnSacCode)},
        {key("barcode"), of(item.barcode)},
        {key("quantity"), item.quantity},
        {key("stockQuantity"), item.stockQuantity},
        {key("lowStockAlert"), of(item.lowStockAlert)},
        {key("trackStock"), item.trackStock},
        {key("hasImage"), present(item.localImagePath) || present(item.imageUrl)},
        {key("imageUrl"), url(item.imageUrl)},
        {key("imageBase64"), QVariant()},
        {key("isFavorite"), item.isFavorite},
        {key("updatedAt"), _serverTimestamp()},
    };
}

QVariantMap SyncService::_transactionToFirestoreMap(const TransactionEntry &e)
{
    return {
        {key("id"), of(e.id)},
        {key("customerId"), e.customerId},
        {key("customerName"), e.customerName},
        {key("date"), e.date},
        {key("amount"), e.amount},
        {key("type"), e.type},
        {key("note"), of(e.note)},
        {key("invoiceId"), of(e.invoiceId)},
        {key("remoteId"), of(e.remoteId)},
        {key("updatedAt"), _serverTimestamp()},
    };
}

// The profile's own map with its two local paths as null: other devices' paths mean nothing
// here. No updatedAt on this document.
QVariantMap SyncService::_profileToFirestoreMap(const ShopProfile &profile, const QStringList &favoriteBillTypes,
                                                const std::optional<QString> &defaultPrintFormat)
{
    QVariantMap doc;
    const QVariantMap fields = profile.toMap();
    for (auto it = fields.begin(); it != fields.end(); ++it)
        doc.insert(it.key(), isEmptyValue(it.value()) ? QVariant() : it.value());
    doc.insert(key("localLogoPath"), QVariant());
    doc.insert(key("localSignaturePath"), QVariant());
    doc.insert(key("favoriteBillTypes"), favoriteBillTypes);
    doc.insert(key("defaultPrintFormat"), of(defaultPrintFormat));
    doc.insert(key("logoBase64"), QVariant());
    doc.insert(key("signature"), QVariant());
    return doc;
}

QVariantMap SyncService::_itemToDbMap(const Item &item) { return ItemRow::toMap(item); }
