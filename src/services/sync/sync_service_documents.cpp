// The cloud documents of the account's records, as the push writes them and the pulls read
// them back. Dates become timestamps, flags booleans; every field a record can clear is
// written, as null or as the empty value, so clearing it on one device clears it everywhere.
#include "services/sync/sync_service.h"

#include "models/bill_fields.h"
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

QVariant of(const std::optional<QDateTime> &v) { return v ? QVariant(*v) : QVariant(); }

// A URL field: an empty text names no file, so it goes up as null.
QVariant url(const std::optional<QString> &v) { return v && !v->isEmpty() ? QVariant(*v) : QVariant(); }

using OptionalText::present;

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

// Leaves out the empty values of a map of its own (not shared, so nothing is copied).
void dropEmpty(QVariantMap &map)
{
    for (auto it = map.begin(); it != map.end();) {
        if (isEmptyValue(it.value()))
            it = map.erase(it);
        else
            ++it;
    }
}

// A bill's document but for the time of the write: `own` (the fields only its record has), the
// shared fields and the lines. A line goes up with its id and its bill's id under `ownerKey`,
// empty values left out.
template <typename Bill, typename Line>
QVariantMap billDocument(const Bill &b, std::map<QString, QVariant> own, const QString &ownerKey,
                         std::optional<qint64> Line::*owner)
{
    const auto add = [](std::map<QString, QVariant> &fields) {
        return [&fields](QLatin1String key, const auto &field) { fields.emplace(QString(key), billFieldValue(field)); };
    };
    own.emplace(QStringLiteral("date"), b.date);
    own.emplace(QStringLiteral("id"), of(b.id));
    own.emplace(QStringLiteral("printFormat"), of(b.printFormat));
    forEachBillField(b, add(own));
    QVariantList lines;
    for (const Line &line : b.items) {
        std::map<QString, QVariant> fields{{QStringLiteral("id"), of(line.id)}, {ownerKey, of(line.*owner)}};
        forEachLineField(line, add(fields));
        QVariantMap m(std::move(fields));
        dropEmpty(m);
        lines.append(m);
    }
    own.emplace(QStringLiteral("items"), lines);
    return QVariantMap(std::move(own));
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
    QVariantMap doc = billDocument(invoice,
                                   {
                                       {QStringLiteral("invoiceNumber"), invoice.invoiceNumber},
                                       {QStringLiteral("dueDate"), invoice.dueDate},
                                       {QStringLiteral("paidAmount"), of(invoice.paidAmount)},
                                       {QStringLiteral("dueAmount"), of(invoice.dueAmount)},
                                       {QStringLiteral("paymentMode"), of(invoice.paymentMode)},
                                   },
                                   QStringLiteral("invoiceId"), &InvoiceItem::invoiceId);
    doc.insert(QStringLiteral("updatedAt"), _serverTimestamp());
    return doc;
}

QVariantMap SyncService::_estimateToFirestoreMap(const Estimate &estimate)
{
    QVariantMap doc = billDocument(estimate,
                                   {
                                       {QStringLiteral("estimateNumber"), estimate.estimateNumber},
                                       {QStringLiteral("expiryDate"), estimate.expiryDate},
                                   },
                                   QStringLiteral("estimateId"), &EstimateItem::estimateId);
    doc.insert(QStringLiteral("updatedAt"), _serverTimestamp());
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
    doc.insert(QStringLiteral("items"), lines);
    doc.insert(QStringLiteral("updatedAt"), _serverTimestamp());
    return doc;
}

QVariantMap SyncService::_customerToFirestoreMap(const Customer &c)
{
    return {
        {QStringLiteral("id"), c.id},
        {QStringLiteral("type"), c.type},
        {QStringLiteral("name"), c.name},
        {QStringLiteral("phone"), c.phone},
        {QStringLiteral("address"), c.address},
        {QStringLiteral("createdAt"), c.createdAt},
        {QStringLiteral("inKhata"), c.inKhata},
        {QStringLiteral("khataAddedAt"), of(c.khataAddedAt)},
        {QStringLiteral("fathersName"), of(c.fathersName)},
        {QStringLiteral("className"), of(c.className)},
        {QStringLiteral("rollNo"), of(c.rollNo)},
        {QStringLiteral("section"), of(c.section)},
        {QStringLiteral("registrationNo"), of(c.registrationNo)},
        {QStringLiteral("hasImage"), present(c.localPhotoPath) || present(c.photoUrl)},
        {QStringLiteral("photoUrl"), url(c.photoUrl)},
        {QStringLiteral("photoBase64"), QVariant()},
        {QStringLiteral("isFavorite"), c.isFavorite},
        {QStringLiteral("updatedAt"), _serverTimestamp()},
    };
}

QVariantMap SyncService::_itemToFirestoreMap(const Item &item)
{
    return {
        {QStringLiteral("id"), item.id},
        {QStringLiteral("description"), item.description},
        {QStringLiteral("price"), item.price},
        {QStringLiteral("type"), of(item.type)},
        {QStringLiteral("customType"), of(item.customType)},
        {QStringLiteral("hsnSacCode"), of(item.hsnSacCode)},
        {QStringLiteral("barcode"), of(item.barcode)},
        {QStringLiteral("quantity"), item.quantity},
        {QStringLiteral("stockQuantity"), item.stockQuantity},
        {QStringLiteral("lowStockAlert"), of(item.lowStockAlert)},
        {QStringLiteral("trackStock"), item.trackStock},
        {QStringLiteral("hasImage"), present(item.localImagePath) || present(item.imageUrl)},
        {QStringLiteral("imageUrl"), url(item.imageUrl)},
        {QStringLiteral("imageBase64"), QVariant()},
        {QStringLiteral("isFavorite"), item.isFavorite},
        {QStringLiteral("updatedAt"), _serverTimestamp()},
    };
}

QVariantMap SyncService::_transactionToFirestoreMap(const TransactionEntry &e)
{
    return {
        {QStringLiteral("id"), of(e.id)},
        {QStringLiteral("customerId"), e.customerId},
        {QStringLiteral("customerName"), e.customerName},
        {QStringLiteral("date"), e.date},
        {QStringLiteral("amount"), e.amount},
        {QStringLiteral("type"), e.type},
        {QStringLiteral("note"), of(e.note)},
        {QStringLiteral("invoiceId"), of(e.invoiceId)},
        {QStringLiteral("remoteId"), of(e.remoteId)},
        {QStringLiteral("updatedAt"), _serverTimestamp()},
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
    doc.insert(QStringLiteral("localLogoPath"), QVariant());
    doc.insert(QStringLiteral("localSignaturePath"), QVariant());
    doc.insert(QStringLiteral("favoriteBillTypes"), favoriteBillTypes);
    doc.insert(QStringLiteral("defaultPrintFormat"), of(defaultPrintFormat));
    doc.insert(QStringLiteral("logoBase64"), QVariant());
    doc.insert(QStringLiteral("signature"), QVariant());
    return doc;
}

QVariantMap SyncService::_itemToDbMap(const Item &item) { return ItemRow::toMap(item); }
