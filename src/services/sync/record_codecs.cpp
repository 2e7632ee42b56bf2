// The cloud documents of the account's records, as the push writes them and the pulls read
// them back. Dates become timestamps, flags booleans; every field a record can clear is
// written, as null or as the empty value, so clearing it on one device clears it everywhere.
#include "services/sync/record_codecs.h"

#include "models/bill_fields.h"
#include "models/bill_type_fields.h"
#include "models/item_row.h"
#include "models/map_reader.h"
#include "services/sync/cloud_fields.h"
#include "utils/optional_text.h"

namespace {
// The marker a document map carries where the cloud puts the time of the write.
struct ServerTimestamp {
    bool operator==(const ServerTimestamp &) const = default;
};
} // namespace

QVariant CloudTime::serverTimestamp() { return QVariant::fromValue(ServerTimestamp{}); }

bool CloudTime::isServerTimestamp(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<ServerTimestamp>();
}

namespace {

using MapReader::of;
using CloudFields::kDocument;
using CloudFields::kSynced;
using CloudFields::optReal;
using CloudFields::optText;
using CloudFields::real;
using CloudFields::text;
using MapReader::numberOr;
using MapReader::optionalText;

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

// The fields invoices and estimates share.
template <typename Bill>
void readBillFields(Bill &b, const QVariantMap &d)
{
    b.id = CloudFields::integer(d, QStringLiteral("id"));
    b.date = CloudFields::dateOrNow(d, QStringLiteral("date"));
    b.clientName = text(d, "clientName");
    b.clientEmail = text(d, "clientEmail");
    b.clientPhone = text(d, "clientPhone");
    b.clientAddress = text(d, "clientAddress");
    b.companyName = text(d, "companyName");
    b.companyEmail = text(d, "companyEmail");
    b.companyPhone = text(d, "companyPhone");
    b.companyAddress = text(d, "companyAddress");
    b.subtotal = real(d, "subtotal");
    b.taxRate = real(d, "taxRate");
    b.taxAmount = real(d, "taxAmount");
    b.total = real(d, "total");
    b.notes = text(d, "notes");
    b.cgstRate = optReal(d, "cgstRate");
    b.sgstRate = optReal(d, "sgstRate");
    b.cgstAmount = optReal(d, "cgstAmount");
    b.sgstAmount = optReal(d, "sgstAmount");
    b.clientGstNumber = optText(d, "clientGstNumber");
    b.billType = optText(d, "billType");
    forEachBillTypeField(b, [&](QLatin1String name, std::optional<QString> &field) {
        field = optionalText(d, name, kDocument);
    });
    b.discountType = text(d, "discountType", QStringLiteral("none"));
    b.discountValue = real(d, "discountValue");
    b.discountAmount = real(d, "discountAmount");
    b.printFormat = text(d, "printFormat", QStringLiteral("a4"));
    b.syncState = kSynced;
}

// The fields invoice and estimate lines share; line and owner ids are left to the storage.
template <typename Line>
Line readLine(const QVariant &element)
{
    const QVariantMap d = CloudFields::mapOf(element, QStringLiteral("items"));
    Line l;
    l.description = text(d, "description");
    l.quantity = real(d, "quantity", 1);
    l.quantityType = text(d, "quantityType", QStringLiteral("Pcs"));
    l.customQuantityType = optText(d, "customQuantityType");
    l.unitPrice = real(d, "unitPrice");
    l.total = real(d, "total");
    l.itemGstRate = optReal(d, "itemGstRate");
    l.hsnSacCode = optText(d, "hsnSacCode");
    return l;
}

} // namespace

// ---- Records to documents ----------------------------------------------------------------

QVariantMap RecordCodec<Invoice>::toDocument(const Invoice &invoice)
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
    doc.insert(QStringLiteral("updatedAt"), CloudTime::serverTimestamp());
    return doc;
}

QVariantMap RecordCodec<Estimate>::toDocument(const Estimate &estimate)
{
    QVariantMap doc = billDocument(estimate,
                                   {
                                       {QStringLiteral("estimateNumber"), estimate.estimateNumber},
                                       {QStringLiteral("expiryDate"), estimate.expiryDate},
                                   },
                                   QStringLiteral("estimateId"), &EstimateItem::estimateId);
    doc.insert(QStringLiteral("updatedAt"), CloudTime::serverTimestamp());
    return doc;
}

// Every field is kept, empty or null ones included: dropping them would leave the earlier
// cloud value in place, so a cleared field (terms, bank details, an image URL) or the last
// removed line would come back from the cloud. The pull reads null and "" alike as empty
// (InvoiceTemplate::fromMap), and an empty "items" array as no lines.
QVariantMap RecordCodec<InvoiceTemplate>::toDocument(const InvoiceTemplate &invoice)
{
    QVariantMap doc = invoice.toMap();
    QVariantList lines;
    for (const invoice_template::InvoiceItem &line : invoice.items)
        lines.append(line.toMap());
    doc.insert(QStringLiteral("items"), lines);
    doc.insert(QStringLiteral("updatedAt"), CloudTime::serverTimestamp());
    return doc;
}

QVariantMap RecordCodec<Customer>::toDocument(const Customer &c)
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
        {QStringLiteral("updatedAt"), CloudTime::serverTimestamp()},
    };
}

QVariantMap RecordCodec<Item>::toDocument(const Item &item)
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
        {QStringLiteral("updatedAt"), CloudTime::serverTimestamp()},
    };
}

QVariantMap RecordCodec<TransactionEntry>::toDocument(const TransactionEntry &e)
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
        {QStringLiteral("updatedAt"), CloudTime::serverTimestamp()},
    };
}

// The profile's own map with its two local paths as null: other devices' paths mean nothing
// here. No updatedAt on this document.
QVariantMap RecordCodec<ShopProfile>::toDocument(const ShopProfile &profile, const QStringList &favoriteBillTypes,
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

// ---- Documents to records ----------------------------------------------------------------

Invoice RecordCodec<Invoice>::fromDocument(const QVariantMap &d, const QString &key)
{
    Invoice r;
    readBillFields(r, d);
    r.invoiceNumber = text(d, "invoiceNumber");
    r.dueDate = CloudFields::dateOrNow(d, QStringLiteral("dueDate"));
    r.status = text(d, "status", QStringLiteral("Pending"));
    r.paidAmount = optReal(d, "paidAmount");
    r.dueAmount = optReal(d, "dueAmount");
    r.paymentMode = optText(d, "paymentMode");
    const QVariantList lines = CloudFields::list(d, QStringLiteral("items"));
    for (qsizetype i = 0; i < lines.size(); ++i)
        r.items.append(CloudFields::inLine(i, [&] {
            InvoiceItem line = readLine<InvoiceItem>(lines.at(i));
            line.itemId = optText(lines.at(i).toMap(), "itemId");
            return line;
        }));
    r.remoteId = key;
    return r;
}

Estimate RecordCodec<Estimate>::fromDocument(const QVariantMap &d, const QString &key)
{
    Estimate r;
    readBillFields(r, d);
    r.estimateNumber = text(d, "estimateNumber");
    r.expiryDate = CloudFields::dateOrNow(d, QStringLiteral("expiryDate"));
    r.status = text(d, "status", QStringLiteral("Draft"));
    const QVariantList lines = CloudFields::list(d, QStringLiteral("items"));
    for (qsizetype i = 0; i < lines.size(); ++i)
        r.items.append(CloudFields::inLine(i, [&] {
            EstimateItem line = readLine<EstimateItem>(lines.at(i));
            line.itemId = optText(lines.at(i).toMap(), "itemId");
            return line;
        }));
    r.remoteId = key;
    return r;
}

TransactionEntry RecordCodec<TransactionEntry>::fromDocument(const QVariantMap &d, const QString &key)
{
    TransactionEntry r;
    r.id = CloudFields::integer(d, QStringLiteral("id"));
    r.date = CloudFields::dateOrNow(d, QStringLiteral("date"));
    r.customerId = text(d, "customerId");
    r.customerName = text(d, "customerName");
    r.amount = real(d, "amount");
    r.type = text(d, "type", QStringLiteral("debit"));
    r.note = optText(d, "note");
    r.invoiceId = CloudFields::integer(d, QStringLiteral("invoiceId"));
    r.syncState = kSynced;
    r.remoteId = key;
    return r;
}

// Image paths are left as the document's until the merge resolves them.
InvoiceTemplate RecordCodec<InvoiceTemplate>::fromDocument(const QVariantMap &d, const QString &key)
{
    InvoiceTemplate r = InvoiceTemplate::fromMap(d);
    r.items.clear();
    const QVariantList lines = CloudFields::list(d, QStringLiteral("items"));
    for (qsizetype i = 0; i < lines.size(); ++i)
        r.items.append(CloudFields::inLine(i, [&] {
            return invoice_template::InvoiceItem::fromMap(CloudFields::mapOf(lines.at(i), QStringLiteral("items")));
        }));
    r.syncState = kSynced;
    r.remoteId = key;
    return r;
}

Item RecordCodec<Item>::fromDocument(const QVariantMap &d, const QString &key)
{
    Item r;
    r.id = key;
    r.description = text(d, "description");
    r.price = numberOr(d, QStringLiteral("price"), 0, kDocument);
    r.type = optText(d, "type");
    r.customType = optText(d, "customType");
    r.hsnSacCode = optText(d, "hsnSacCode");
    r.barcode = optText(d, "barcode");
    r.imageUrl = optText(d, "imageUrl");
    CloudFields::flag(d, QStringLiteral("hasImage"), true); // read only by the image rule; checked here
    r.quantity = numberOr(d, QStringLiteral("quantity"), 1, kDocument);
    r.stockQuantity = numberOr(d, QStringLiteral("stockQuantity"), 0, kDocument);
    r.lowStockAlert = CloudFields::integer(d, QStringLiteral("lowStockAlert"));
    r.isFavorite = CloudFields::flag(d, QStringLiteral("isFavorite"), false);
    r.syncState = kSynced;
    // Documents written before the flag travelled carry none: a new item is tracked only when
    // it has a stock figure (the pull keeps a known item's own setting).
    r.trackStock = CloudFields::flag(d, QStringLiteral("trackStock"),
                                     r.stockQuantity != 0 || r.lowStockAlert.value_or(0) != 0);
    return r;
}

Customer RecordCodec<Customer>::fromDocument(const QVariantMap &d, const QString &key)
{
    Customer r;
    r.id = key;
    r.type = text(d, "type", QStringLiteral("Customer"));
    r.name = text(d, "name");
    r.phone = text(d, "phone");
    r.address = text(d, "address");
    r.createdAt = CloudFields::dateOrNow(d, QStringLiteral("createdAt"));
    r.inKhata = CloudFields::flag(d, QStringLiteral("inKhata"), false);
    r.khataAddedAt = CloudFields::date(d, QStringLiteral("khataAddedAt"));
    r.fathersName = optText(d, "fathersName");
    r.className = optText(d, "className");
    r.rollNo = optText(d, "rollNo");
    r.section = optText(d, "section");
    r.registrationNo = optText(d, "registrationNo");
    r.photoUrl = optText(d, "photoUrl");
    CloudFields::flag(d, QStringLiteral("hasImage"), true);
    r.isFavorite = CloudFields::flag(d, QStringLiteral("isFavorite"), false);
    r.syncState = kSynced;
    return r;
}
