#pragma once

#include "utils/gstin.h"

#include <QHash>
#include <QString>

// The state a GSTIN is registered in: its first two digits are the state code.
namespace GstStates {

// "27" for "27AAACB1234C1ZF"; empty for a text that is no GSTIN, whose first characters choose
// nothing: such a customer is taxed as one without a GSTIN is.
inline QString code(const QString &gstin)
{
    return Gstin::stateCode(gstin);
}

// "Maharashtra" for "27"; empty for a code that names no state.
inline QString name(const QString &code)
{
    static const QHash<QString, QString> names = [] {
        const char *rows[][2] = {
            {"01", "Jammu and Kashmir"}, {"02", "Himachal Pradesh"}, {"03", "Punjab"}, {"04", "Chandigarh"},
            {"05", "Uttarakhand"}, {"06", "Haryana"}, {"07", "Delhi"}, {"08", "Rajasthan"}, {"09", "Uttar Pradesh"},
            {"10", "Bihar"}, {"11", "Sikkim"}, {"12", "Arunachal Pradesh"}, {"13", "Nagaland"}, {"14", "Manipur"},
            {"15", "Mizoram"}, {"16", "Tripura"}, {"17", "Meghalaya"}, {"18", "Assam"}, {"19", "West Bengal"},
            {"20", "Jharkhand"}, {"21", "Odisha"}, {"22", "Chhattisgarh"}, {"23", "Madhya Pradesh"},
            {"24", "Gujarat"}, {"25", "Daman and Diu"}, {"26", "Dadra and Nagar Haveli and Daman and Diu"},
            {"27", "Maharashtra"}, {"28", "Andhra Pradesh"}, {"29", "Karnataka"}, {"30", "Goa"},
            {"31", "Lakshadweep"}, {"32", "Kerala"}, {"33", "Tamil Nadu"}, {"34", "Puducherry"},
            {"35", "Andaman and Nicobar Islands"}, {"36", "Telangana"}, {"37", "Andhra Pradesh"}, {"38", "Ladakh"},
            {"97", "Other Territory"}, {"99", "Centre Jurisdiction"}};
        QHash<QString, QString> h;
        for (const auto &r : rows)
            h.insert(QString::fromLatin1(r[0]), QString::fromLatin1(r[1]));
        return h;
    }();
    return names.value(code);
}

// Goods to another state: both GSTINs known and their state codes differ.
inline bool interState(const QString &shopGstin, const QString &customerGstin)
{
    const QString shop = code(shopGstin);
    const QString customer = code(customerGstin);
    return !shop.isEmpty() && !customer.isEmpty() && shop != customer;
}

// "Karnataka (29)" for a customer's GSTIN; empty when it carries no state code.
inline QString placeOfSupply(const QString &customerGstin)
{
    const QString c = code(customerGstin);
    if (c.isEmpty())
        return {};
    const QString n = name(c);
    return n.isEmpty() ? c : n + QStringLiteral(" (") + c + QLatin1Char(')');
}

} // namespace GstStates
