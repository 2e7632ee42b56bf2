#pragma once

// The document of a bill and of an estimate (and a tax invoice's lines' stock): the fields they
// share and their lines.
#include "models/bill_fields.h"
#include "models/bill_type_fields.h"
#include "models/map_reader.h"
#include "services/sync/collections.h"
#include "services/sync/record_codecs.h"
#include "services/sync/sync_copies.h"

#include <map>

namespace BillDocuments {

using CloudFields::kDocument;
using CloudFields::kSynced;
using CloudFields::optReal;
using CloudFields::optText;
using CloudFields::real;
using CloudFields::text;
using MapReader::of;
using MapReader::optionalText;

// A bill's document but for the time of the write: `own` (the fields only its record has), the
// shared fields and the lines. A line goes up with its id and its bill's id under `ownerKey`,
// empty values left out.
template <typename Bill, typename Line>
inline QVariantMap billDocument(const Bill &b, std::map<QString, QVariant> own, const QString &ownerKey,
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
        DocumentValues::dropEmpty(m);
        lines.append(m);
    }
    own.emplace(QStringLiteral("items"), lines);
    return QVariantMap(std::move(own));
}

// The fields invoices and estimates share.
template <typename Bill>
inline void readBillFields(Bill &b, const QVariantMap &d)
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
inline Line readLine(const QVariant &element)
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

// A bill's lines with the figures worked out from them and its notes: merged as one group.
inline const QStringList &lineGroup()
{
    static const QStringList group = fieldNames({"items", "subtotal", "taxRate", "taxAmount", "total", "notes",
                                                 "cgstRate", "sgstRate", "cgstAmount", "sgstAmount", "discountType",
                                                 "discountValue", "discountAmount"});
    return group;
}

// The money figures of a bill's or an estimate's line.
inline const QStringList &lineFigures()
{
    static const QStringList figures = fieldNames({"unitPrice", "total"});
    return figures;
}

// Item id -> quantity of each line that names an item; with positiveOnly, lines of a positive
// quantity only.
inline QMap<QString, double> linesTaking(const QVariantMap &document, bool positiveOnly)
{
    QMap<QString, double> taken;
    for (const QVariant &lineValue : document.value(QStringLiteral("items")).toList()) {
        const QVariantMap line = lineValue.toMap();
        const QString item = line.value(QStringLiteral("itemId")).toString();
        const double quantity = SyncCopies::counterValue(line.value(QStringLiteral("quantity")));
        if (item.isEmpty() || (positiveOnly && quantity <= 0))
            continue;
        taken[item] += quantity;
    }
    return taken;
}

} // namespace BillDocuments
