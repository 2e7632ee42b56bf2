/*
 * Converts the seller's profile to a map and back, and makes copies with one picture field
 * changed. Reading separates four required texts from eleven optional ones: both kinds refuse a
 * value that is not text, but only the optional ones may be null or missing. The UPI id passes
 * through trimmedUpiId in both directions, so the map can differ from the field it was written
 * from.
 */
#include "models/shop_profile.h"

#include "platform/app_error.h"

namespace {

// An absent field becomes an explicit null value, so its key stays in the map. optionalText reads
// that null back as std::nullopt.
QVariant nullOr(const std::optional<QString> &v)
{
    return v ? QVariant(*v) : QVariant::fromValue(nullptr);
}

// Covers a missing key, a typed null and the nullptr value written by nullOr, so all three read
// alike.
bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull() || v.metaType().id() == QMetaType::Nullptr;
}

// Missing, null and non-text values all throw the same error. Empty text passes, which lets the
// profile from empty() be written and read again.
QString required(const QVariantMap &map, const QString &key)
{
    const QVariant v = map.value(key);
    if (isNull(v) || v.metaType().id() != QMetaType::QString)
        throw AppError(QStringLiteral("Shop profile field '%1' must be a text").arg(key));
    return v.toString();
}

// Null is settled before the kind check, because a null value need not have the QString type and
// would otherwise throw.
std::optional<QString> optionalText(const QVariantMap &map, const QString &key)
{
    const QVariant v = map.value(key);
    if (isNull(v))
        return std::nullopt;
    if (v.metaType().id() != QMetaType::QString)
        throw AppError(QStringLiteral("Shop profile field '%1' must be a text or null").arg(key));
    return v.toString();
}

} // namespace

// Only the map gets the trimmed UPI id; this object keeps its own text. A held " ab " is written
// as "ab".
QVariantMap ShopProfile::toMap() const
{
    return {
        {QStringLiteral("name"), name},
        {QStringLiteral("address"), address},
        {QStringLiteral("phone"), phone},
        {QStringLiteral("proprietor"), proprietor},
        {QStringLiteral("gstNumber"), nullOr(gstNumber)},
        {QStringLiteral("description"), nullOr(description)},
        {QStringLiteral("localLogoPath"), nullOr(localLogoPath)},
        {QStringLiteral("localSignaturePath"), nullOr(localSignaturePath)},
        {QStringLiteral("logoUrl"), nullOr(logoUrl)},
        {QStringLiteral("signatureUrl"), nullOr(signatureUrl)},
        {QStringLiteral("upiId"), nullOr(trimmedUpiId(upiId))},
        {QStringLiteral("upiName"), nullOr(upiName)},
        {QStringLiteral("email"), nullOr(email)},
        {QStringLiteral("website"), nullOr(website)},
        {QStringLiteral("panNumber"), nullOr(panNumber)},
    };
}

// The first bad field throws, so a caller gets either a complete profile or none.
ShopProfile ShopProfile::fromMap(const QVariantMap &map)
{
    ShopProfile p;
    p.name = required(map, QStringLiteral("name"));
    p.address = required(map, QStringLiteral("address"));
    p.phone = required(map, QStringLiteral("phone"));
    p.proprietor = required(map, QStringLiteral("proprietor"));
    p.gstNumber = optionalText(map, QStringLiteral("gstNumber"));
    p.description = optionalText(map, QStringLiteral("description"));
    p.localLogoPath = optionalText(map, QStringLiteral("localLogoPath"));
    p.localSignaturePath = optionalText(map, QStringLiteral("localSignaturePath"));
    p.logoUrl = optionalText(map, QStringLiteral("logoUrl"));
    p.signatureUrl = optionalText(map, QStringLiteral("signatureUrl"));
    // An id made of blanks alone becomes empty text, not std::nullopt, so it still counts as
    // present.
    p.upiId = trimmedUpiId(optionalText(map, QStringLiteral("upiId")));
    p.upiName = optionalText(map, QStringLiteral("upiName"));
    p.email = optionalText(map, QStringLiteral("email"));
    p.website = optionalText(map, QStringLiteral("website"));
    p.panNumber = optionalText(map, QStringLiteral("panNumber"));
    return p;
}

// The local path and the URL of a picture are independent: replacing one leaves the other in
// place, so a caller changing the picture has to deal with both.
ShopProfile ShopProfile::withLocalLogoPath(const std::optional<QString> &v) const
{
    ShopProfile c = *this;
    c.localLogoPath = v;
    return c;
}

ShopProfile ShopProfile::withLocalSignaturePath(const std::optional<QString> &v) const
{
    ShopProfile c = *this;
    c.localSignaturePath = v;
    return c;
}

// Leaves localLogoPath as it was, even when the URL is cleared.
ShopProfile ShopProfile::withLogoUrl(const std::optional<QString> &v) const
{
    ShopProfile c = *this;
    c.logoUrl = v;
    return c;
}

ShopProfile ShopProfile::withSignatureUrl(const std::optional<QString> &v) const
{
    ShopProfile c = *this;
    c.signatureUrl = v;
    return c;
}
