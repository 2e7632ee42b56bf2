/*
 * Turns the last filled-in form into JSON text and back. toJson builds the text by hand through
 * OrderedObject, and save hands it to AccountStorage twice, once per file. load fetches both texts
 * and passes them to restore, which works on strings alone, then logs the errors restore
 * collected. The first text supplies the seller's details, terms, type and mode; the second can
 * override just the type and the mode. Parse problems travel as ReadError, which restore turns
 * into error lines.
 */
#include "services/storage/last_used_template_data.h"

#include "platform/log.h"
#include "services/storage/account_storage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

// A JSON string literal with its quotes.
QString jsonQuoted(const QString &text)
{
    // Wrapping the text in a one-element array lets Qt do the escaping; the brackets are then cut
    // off. For abc the array is ["abc"], 7 bytes, and the 5 bytes from index 1 are the quoted
    // literal.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// QJsonObject orders its keys by name; the file keeps them in the form's order.
class OrderedObject {
public:
    void add(const char *key, const QString &value) { addRaw(key, jsonQuoted(value)); }
    void add(const char *key, const std::optional<QString> &value)
    {
        // An absent value is written as null so that its key stays in the object; stringAt reads
        // that null back as nothing.
        addRaw(key, value ? jsonQuoted(*value) : QStringLiteral("null"));
    }
    // The value is joined in unescaped, so it must already be valid JSON, as the items array built
    // in toJson is.
    void addRaw(const char *key, const QString &json)
    {
        m_parts << jsonQuoted(QString::fromLatin1(key)) + QLatin1Char(':') + json;
    }
    QString text() const { return QLatin1Char('{') + m_parts.join(QLatin1Char(',')) + QLatin1Char('}'); }

private:
    QStringList m_parts;
};

// Not derived from std::exception, so the handlers in save and load would not catch it; restore
// has to.
struct ReadError {
    QString text;
};

QJsonObject decodeObject(const QString &text)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError)
        throw ReadError{err.errorString()};
    // Valid JSON such as [1] parses without an error, so the kind of the top value is checked
    // separately.
    if (!doc.isObject())
        throw ReadError{QStringLiteral("the saved form data is not a JSON object")};
    return doc.object();
}

// The text under a key; nothing when the key is missing or null.
std::optional<QString> stringAt(const QJsonObject &o, const QString &key)
{
    const auto it = o.constFind(key);
    if (it == o.constEnd() || it->isNull())
        return std::nullopt;
    // A value of another kind is an error, not a missing key: "email": 5 throws.
    if (!it->isString())
        throw ReadError{QStringLiteral("\"%1\" is not a text").arg(key)};
    return it->toString();
}

} // namespace

QString LastUsedTemplateData::toJson() const
{
    OrderedObject o;
    o.add("businessName", businessName);
    o.add("address", address);
    o.add("mobileNo", mobileNo);
    o.add("email", email);
    o.add("gstNo", gstNo);
    o.add("panNo", panNo);
    o.add("invoiceType", invoiceType);
    o.add("invoiceNo", invoiceNo);
    o.add("date", date);
    o.add("time", time);
    o.add("customerName", customerName);
    o.add("customerAddress", customerAddress);
    o.add("customerMobile", customerMobile);
    o.add("customerGst", customerGst);
    o.add("grandTotal", grandTotal);
    o.add("totalInWords", totalInWords);
    o.add("paidAmount", paidAmount);
    o.add("balanceAmount", balanceAmount);
    o.add("paymentMode", paymentMode);
    o.add("totalDiscount", totalDiscount);
    o.add("taxableAmount", taxableAmount);
    o.add("cgstTotal", cgstTotal);
    o.add("sgstTotal", sgstTotal);
    o.add("igstTotal", igstTotal);
    o.add("bankName", bankName);
    o.add("bankAccount", bankAccount);
    o.add("bankIfsc", bankIfsc);
    o.add("bankBranch", bankBranch);
    o.add("terms", terms);
    o.add("proprietor", proprietor);
    o.add("website", website);
    o.add("upiId", upiId);
    o.add("upiName", upiName);
    o.add("localLogoPath", localLogoPath);
    o.add("localSignaturePath", localSignaturePath);
    o.add("localCustomerPhotoPath", localCustomerPhotoPath);
    QStringList lines;
    for (const invoice_template::InvoiceItem &l : items) {
        OrderedObject line;
        line.add("sno", l.sno);
        line.add("description", l.description);
        line.add("hsnSac", l.hsnSac);
        line.add("quantity", l.quantity);
        line.add("rate", l.rate);
        line.add("amount", l.amount);
        line.add("discount", l.discount);
        line.add("taxableValue", l.taxableValue);
        line.add("gstRate", l.gstRate);
        line.add("gstAmount", l.gstAmount);
        line.add("cgstRate", l.cgstRate);
        line.add("cgstAmount", l.cgstAmount);
        line.add("sgstRate", l.sgstRate);
        line.add("sgstAmount", l.sgstAmount);
        line.add("igstRate", l.igstRate);
        line.add("igstAmount", l.igstAmount);
        line.add("total", l.total);
        lines << line.text();
    }
    o.addRaw("items", QLatin1Char('[') + lines.join(QLatin1Char(',')) + QLatin1Char(']'));
    return o.text();
}

LastUsedTemplateData::Restored LastUsedTemplateData::restore(const std::optional<QString> &firstText,
                                                             const std::optional<QString> &secondText,
                                                             bool typeGiven)
{
    Restored r;
    // Without a first text the second is not looked at, and not even the default type and mode are
    // set.
    if (!firstText || firstText->isEmpty())
        return r;
    try {
        const QJsonObject o = decodeObject(*firstText);
        // The order matters when a key fails: if gstNo holds a number, the four fields before it
        // stay set, while panNo and the later ones, the type, the mode and the terms remain unset.
        const std::pair<const char *, std::optional<QString> Restored::*> business[] = {
            {"businessName", &Restored::businessName}, {"address", &Restored::address},
            {"mobileNo", &Restored::mobileNo},         {"email", &Restored::email},
            {"gstNo", &Restored::gstNo},               {"panNo", &Restored::panNo},
            {"proprietor", &Restored::proprietor},     {"website", &Restored::website}};
        for (const auto &[key, field] : business) {
            const std::optional<QString> v = stringAt(o, QString::fromLatin1(key));
            // An empty saved text counts as missing, so the field stays unset and is not applied.
            if (v && !v->isEmpty())
                r.*field = *v;
        }
        if (!typeGiven)
            r.invoiceType = stringAt(o, QStringLiteral("invoiceType")).value_or(QStringLiteral("TAX INVOICE"));
        r.paymentMode = stringAt(o, QStringLiteral("paymentMode")).value_or(QStringLiteral("Cash"));
        const std::optional<QString> terms = stringAt(o, QStringLiteral("terms"));
        if (terms && !terms->isEmpty())
            r.terms = terms;
    } catch (const ReadError &e) {
        // A failed first text also ends the restore: the second is not tried.
        r.errors << QStringLiteral("Error loading last used data: ") + e.text;
        return r;
    }
    if (!secondText || secondText->isEmpty())
        return r;
    try {
        // All or nothing, so a bad second file leaves what the first one gave.
        const QJsonObject o = decodeObject(*secondText);
        // Both values go into locals first, as stringAt may throw at either. A key missing here
        // yields the default, which replaces what the first text gave: a mode of "UPI" becomes
        // "Cash".
        std::optional<QString> type = r.invoiceType;
        if (!typeGiven)
            type = stringAt(o, QStringLiteral("invoiceType")).value_or(QStringLiteral("TAX INVOICE"));
        const QString mode = stringAt(o, QStringLiteral("paymentMode")).value_or(QStringLiteral("Cash"));
        r.invoiceType = type;
        r.paymentMode = mode;
    } catch (const ReadError &e) {
        r.errors << QStringLiteral("Error loading Hindi data: ") + e.text;
    }
    return r;
}

void LastUsedTemplateData::save() const
{
    try {
        // Both calls share one try, so a throw from the first skips the second.
        AccountStorage::setLastUsedInvoiceTemplate(toJson());
        AccountStorage::setHindiInvoiceTemplate(toJson());
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error saving form data"), e);
    }
}

LastUsedTemplateData::Restored LastUsedTemplateData::load(bool typeGiven)
{
    std::optional<QString> first, second;
    try {
        first = AccountStorage::getLastUsedInvoiceTemplate();
        second = AccountStorage::getHindiInvoiceTemplate();
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error loading last used data"), e);
        // If either read throws, nothing is restored, even when the first text had arrived.
        return {};
    }
    Restored r = restore(first, second, typeGiven);
    for (const QString &line : r.errors)
        Log::line(line);
    return r;
}
