/*
 * Handles the document form of a bill, in which amounts, rates and dates are ready-made text, and
 * carries it to and from column maps. A record is made in two ways: fromMap rebuilds a stored one
 * without its lines, and fromRegularInvoice builds one, lines included, from an ordinary Invoice.
 * toMap leaves the lines out as well, so they have to be stored and attached separately through
 * invoice_template::InvoiceItem. That line type shares its name with the ordinary InvoiceItem, and
 * the namespace decides which one is meant.
 */
#include "models/invoice_template.h"

#include "models/invoice.h"
#include "models/shop_profile.h"
#include "models/map_reader.h"
#include "platform/app_error.h"
#include "utils/format.h"

using namespace MapReader;

namespace {
constexpr const char *kTemplateRecord = "InvoiceTemplate";
constexpr const char *kTemplateLine = "invoice_template::InvoiceItem";


// The fallback is an empty text, so a document stored without, say, panNo still loads.
QString text(const QVariantMap &m, const char *k) { return textOr(m, key(k), QString(), kTemplateRecord); }
// For fields where "not given" has to stay distinct from an empty text.
std::optional<QString> optText(const QVariantMap &m, const char *k) { return optionalText(m, key(k), kTemplateRecord); }
// Line fields get no fallback, unlike those read with text() above.
QString lineText(const QVariantMap &m, const char *k) { return requiredText(m, key(k), kTemplateLine); }

QString num(double v) { return Numbers::shortest(v); }
// Turns a missing amount into the text "0" in place of a blank.
QString numOrZero(const std::optional<double> &v) { return v ? num(*v) : QStringLiteral("0"); }
} // namespace

namespace invoice_template {

// The texts are taken as stored and nothing is worked out again, so a total that disagrees with
// its quantity and rate is kept.
InvoiceItem InvoiceItem::fromMap(const QVariantMap &m)
{
    InvoiceItem it;
    it.id = optionalInt(m, key("id"), kTemplateLine);
    it.invoiceId = optionalInt(m, key("invoiceId"), kTemplateLine);
    it.sno = lineText(m, "sno");
    it.description = lineText(m, "description");
    it.hsnSac = lineText(m, "hsnSac");
    it.quantity = lineText(m, "quantity");
    it.quantityType = lineText(m, "quantityType");
    it.rate = lineText(m, "rate");
    it.amount = lineText(m, "amount");
    it.discount = lineText(m, "discount");
    it.taxableValue = lineText(m, "taxableValue");
    it.gstRate = lineText(m, "gstRate");
    it.gstAmount = lineText(m, "gstAmount");
    it.cgstRate = lineText(m, "cgstRate");
    it.cgstAmount = lineText(m, "cgstAmount");
    it.sgstRate = lineText(m, "sgstRate");
    it.sgstAmount = lineText(m, "sgstAmount");
    it.igstRate = lineText(m, "igstRate");
    it.igstAmount = lineText(m, "igstAmount");
    it.total = lineText(m, "total");
    // Older documents carried catalogue ids as numbers.
    const QVariant itemId = m.value(key("itemId"));
    // toString() takes both forms, so a stored 15 and a stored "15" give the same itemId. An
    // absent value leaves the optional empty.
    if (!isAbsent(itemId))
        it.itemId = itemId.toString();
    return it;
}

// A new line field needs an entry both here and in fromMap, or it is lost between saving and
// loading.
QVariantMap InvoiceItem::toMap() const
{
    return withEmptyTexts({
        {key("id"), of(id)},
        {key("invoiceId"), of(invoiceId)},
        {key("sno"), sno},
        {key("description"), description},
        {key("hsnSac"), hsnSac},
        {key("quantity"), quantity},
        {key("quantityType"), quantityType},
        {key("rate"), rate},
        {key("amount"), amount},
        {key("discount"), discount},
        {key("taxableValue"), taxableValue},
        {key("gstRate"), gstRate},
        {key("gstAmount"), gstAmount},
        {key("cgstRate"), cgstRate},
        {key("cgstAmount"), cgstAmount},
        {key("sgstRate"), sgstRate},
        {key("sgstAmount"), sgstAmount},
        {key("igstRate"), igstRate},
        {key("igstAmount"), igstAmount},
        {key("total"), total},
        {key("itemId"), of(itemId)},
    });
}

// Starts from a full copy, so id and itemId, which have no entry below, carry over from this line.
// Amounts are not worked out again: a copy with a new quantity keeps the old amount and total
// unless those are passed as well.
InvoiceItem InvoiceItem::copyWith(const Changes &c) const
{
    InvoiceItem r = *this;
    if (c.invoiceId) r.invoiceId = c.invoiceId;
    if (c.sno) r.sno = *c.sno;
    if (c.description) r.description = *c.description;
    if (c.hsnSac) r.hsnSac = *c.hsnSac;
    if (c.quantity) r.quantity = *c.quantity;
    if (c.quantityType) r.quantityType = *c.quantityType;
    if (c.rate) r.rate = *c.rate;
    if (c.amount) r.amount = *c.amount;
    if (c.discount) r.discount = *c.discount;
    if (c.taxableValue) r.taxableValue = *c.taxableValue;
    if (c.gstRate) r.gstRate = *c.gstRate;
    if (c.gstAmount) r.gstAmount = *c.gstAmount;
    if (c.cgstRate) r.cgstRate = *c.cgstRate;
    if (c.cgstAmount) r.cgstAmount = *c.cgstAmount;
    if (c.sgstRate) r.sgstRate = *c.sgstRate;
    if (c.sgstAmount) r.sgstAmount = *c.sgstAmount;
    if (c.igstRate) r.igstRate = *c.igstRate;
    if (c.igstAmount) r.igstAmount = *c.igstAmount;
    if (c.total) r.total = *c.total;
    return r;
}

} // namespace invoice_template

// Amounts are loaded as the text they were stored as; nothing here checks that taxes and discounts
// add up to grandTotal.
InvoiceTemplate InvoiceTemplate::fromMap(const QVariantMap &m)
{
    InvoiceTemplate t;
    t.id = optionalInt(m, key("id"), kTemplateRecord);
    t.businessName = text(m, "businessName");
    t.address = text(m, "address");
    t.mobileNo = text(m, "mobileNo");
    t.email = text(m, "email");
    t.gstNo = text(m, "gstNo");
    t.panNo = text(m, "panNo");
    t.stateCode = optText(m, "stateCode");
    t.invoiceType = text(m, "invoiceType");
    t.invoiceNo = text(m, "invoiceNo");
    t.date = text(m, "date");
    t.time = text(m, "time");
    t.customerName = text(m, "customerName");
    t.customerAddress = text(m, "customerAddress");
    t.customerMobile = text(m, "customerMobile");
    t.customerGst = text(m, "customerGst");
    t.customerState = optText(m, "customerState");
    t.totalAmount = text(m, "totalAmount");
    t.totalDiscount = text(m, "totalDiscount");
    t.taxableAmount = text(m, "taxableAmount");
    t.cgstAmount = text(m, "cgstAmount");
    t.sgstAmount = text(m, "sgstAmount");
    t.igstAmount = text(m, "igstAmount");
    t.grandTotal = text(m, "grandTotal");
    t.totalInWords = text(m, "totalInWords");
    t.bankName = text(m, "bankName");
    t.bankAccount = text(m, "bankAccount");
    t.bankIfsc = text(m, "bankIfsc");
    t.bankBranch = text(m, "bankBranch");
    t.terms = text(m, "terms");
    t.paidAmount = optText(m, "paidAmount");
    t.paymentMode = optText(m, "paymentMode");
    t.balanceAmount = optText(m, "balanceAmount");
    t.proprietor = optText(m, "proprietor");
    t.localLogoPath = optText(m, "localLogoPath");
    t.logoUrl = optText(m, "logoUrl");
    t.localSignaturePath = optText(m, "localSignaturePath");
    t.signatureUrl = optText(m, "signatureUrl");
    t.website = optText(m, "website");
    // Passed through trimmedUpiId on reading and again in toMap, so a value set on the record in
    // between gets the same treatment before it is stored.
    t.upiId = ShopProfile::trimmedUpiId(optText(m, "upiId"));
    t.upiName = optText(m, "upiName");
    t.localCustomerPhotoPath = optText(m, "localCustomerPhotoPath");
    t.customerPhotoUrl = optText(m, "customerPhotoUrl");
    // A record stored without a sync state counts as already synced.
    t.syncState = textOr(m, key("syncState"), QStringLiteral("synced"), kTemplateRecord);
    t.remoteId = optText(m, "remoteId");
    return t;
}

// Covers the same keys as fromMap, so a field added to one belongs in the other too.
QVariantMap InvoiceTemplate::toMap() const
{
    return withEmptyTexts({
        {key("id"), of(id)},
        {key("businessName"), businessName},
        {key("address"), address},
        {key("mobileNo"), mobileNo},
        {key("email"), email},
        {key("gstNo"), gstNo},
        {key("panNo"), panNo},
        {key("stateCode"), of(stateCode)},
        {key("invoiceType"), invoiceType},
        {key("invoiceNo"), invoiceNo},
        {key("date"), date},
        {key("time"), time},
        {key("customerName"), customerName},
        {key("customerAddress"), customerAddress},
        {key("customerMobile"), customerMobile},
        {key("customerGst"), customerGst},
        {key("customerState"), of(customerState)},
        {key("totalAmount"), totalAmount},
        {key("totalDiscount"), totalDiscount},
        {key("taxableAmount"), taxableAmount},
        {key("cgstAmount"), cgstAmount},
        {key("sgstAmount"), sgstAmount},
        {key("igstAmount"), igstAmount},
        {key("grandTotal"), grandTotal},
        {key("totalInWords"), totalInWords},
        {key("bankName"), bankName},
        {key("bankAccount"), bankAccount},
        {key("bankIfsc"), bankIfsc},
        {key("bankBranch"), bankBranch},
        {key("terms"), terms},
        {key("paidAmount"), of(paidAmount)},
        {key("paymentMode"), of(paymentMode)},
        {key("balanceAmount"), of(balanceAmount)},
        {key("proprietor"), of(proprietor)},
        {key("localLogoPath"), of(localLogoPath)},
        {key("logoUrl"), of(logoUrl)},
        {key("localSignaturePath"), of(localSignaturePath)},
        {key("signatureUrl"), of(signatureUrl)},
        {key("website"), of(website)},
        {key("upiId"), of(ShopProfile::trimmedUpiId(upiId))},
        {key("upiName"), of(upiName)},
        {key("localCustomerPhotoPath"), of(localCustomerPhotoPath)},
        {key("customerPhotoUrl"), of(customerPhotoUrl)},
        {key("syncState"), syncState},
        {key("remoteId"), of(remoteId)},
    });
}

// An empty id or remoteId in the changes means keep, so a copy cannot lose either one this way.
// Replacing items leaves the total texts as they were.
InvoiceTemplate InvoiceTemplate::copyWith(const Changes &c) const
{
    InvoiceTemplate r = *this;
    if (c.id) r.id = c.id;
    if (c.items) r.items = *c.items;
    if (c.syncState) r.syncState = *c.syncState;
    if (c.remoteId) r.remoteId = c.remoteId;
    if (c.localLogoPath) r.localLogoPath = *c.localLogoPath;
    if (c.logoUrl) r.logoUrl = *c.logoUrl;
    if (c.localSignaturePath) r.localSignaturePath = *c.localSignaturePath;
    if (c.signatureUrl) r.signatureUrl = *c.signatureUrl;
    if (c.localCustomerPhotoPath) r.localCustomerPhotoPath = *c.localCustomerPhotoPath;
    if (c.customerPhotoUrl) r.customerPhotoUrl = *c.customerPhotoUrl;
    return r;
}

// Takes the business details from the copies held in the bill, not from the shop profile. Fields
// not set here, such as gstNo, the bank details, totalInWords and upiId, keep their defaults, and
// the caller has to fill them if the document needs them.
InvoiceTemplate InvoiceTemplate::fromRegularInvoice(const Invoice &inv)
{
    InvoiceTemplate t;
    t.businessName = inv.companyName;
    t.address = inv.companyAddress;
    t.mobileNo = inv.companyPhone;
    t.email = inv.companyEmail;
    t.invoiceType = inv.billType.value_or(QStringLiteral("TAX INVOICE"));
    t.invoiceNo = inv.invoiceNumber;
    // One timestamp is split into a date text and a time text. In these patterns MM is the month
    // and mm the minutes, so their case matters.
    t.date = Dates::format(inv.date, QStringLiteral("dd/MM/yyyy"));
    t.time = Dates::format(inv.date, QStringLiteral("HH:mm"));
    t.customerName = inv.clientName;
    t.customerAddress = inv.clientAddress;
    t.customerMobile = inv.clientPhone;
    t.customerGst = inv.clientGstNumber.value_or(QString());

    int position = 0;
    for (const InvoiceItem &line : inv.items) {
        invoice_template::InvoiceItem it;
        // Counted up before use, so the first line is "1"; the number follows the order of the
        // lines, not their stored ids.
        it.sno = QString::number(++position);
        it.description = line.description;
        it.hsnSac = line.hsnSacCode.value_or(QString());
        it.quantity = num(line.quantity);
        it.quantityType = QStringLiteral("Pcs");
        it.rate = num(line.unitPrice);
        // Worked out from quantity and price, whereas total below is taken from the line as it
        // stands: 2.5 at 40 gives an amount of 100 whatever line.total holds.
        it.amount = num(line.quantity * line.unitPrice);
        const QString zeroAmount = QStringLiteral("0.00");
        const QString zeroRate = QStringLiteral("0%");
        // The discount and tax columns of a line get fixed zero texts; the bill's tax shows only
        // in the document totals below.
        it.discount = it.taxableValue = it.gstAmount = zeroAmount;
        it.cgstAmount = it.sgstAmount = it.igstAmount = zeroAmount;
        it.gstRate = it.cgstRate = it.sgstRate = it.igstRate = zeroRate;
        it.total = num(line.total);
        t.items.append(it);
    }

    t.totalAmount = num(inv.subtotal);
    t.totalDiscount = num(inv.discountAmount);
    t.taxableAmount = num(inv.subtotal);
    t.cgstAmount = numOrZero(inv.cgstAmount);
    t.sgstAmount = numOrZero(inv.sgstAmount);
    t.igstAmount = QStringLiteral("0");
    t.grandTotal = num(inv.total);
    t.terms = inv.notes;
    // The payment fields are optional in a document but are filled in here even when the bill has
    // none, with "0" for the amounts and "Cash" for the mode.
    t.paidAmount = numOrZero(inv.paidAmount);
    t.paymentMode = inv.paymentMode.value_or(QStringLiteral("Cash"));
    t.balanceAmount = numOrZero(inv.dueAmount);
    return t;
}
