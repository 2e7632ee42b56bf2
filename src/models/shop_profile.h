#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

// The seller's identity printed on every bill. Kept in the account folder as shop_profile.json.
struct ShopProfile {
    QString name;
    QString address;
    QString phone;
    QString proprietor;
    std::optional<QString> gstNumber;
    std::optional<QString> description;
    std::optional<QString> localLogoPath;
    std::optional<QString> localSignaturePath;
    std::optional<QString> logoUrl;
    std::optional<QString> signatureUrl;
    std::optional<QString> upiId;
    std::optional<QString> upiName;
    std::optional<QString> email;
    std::optional<QString> website;
    std::optional<QString> panNumber;

    // The fifteen keys, each equal to the field name; a null field is a null entry.
    QVariantMap toMap() const;
    // Throws AppError when a required field is missing or not a text, or an optional one is not a text.
    // Keys other than the fifteen are ignored.
    static ShopProfile fromMap(const QVariantMap &map);

    // Copies with one image field replaced; std::nullopt clears it.
    ShopProfile withLocalLogoPath(const std::optional<QString> &v) const;
    ShopProfile withLocalSignaturePath(const std::optional<QString> &v) const;
    ShopProfile withLogoUrl(const std::optional<QString> &v) const;
    ShopProfile withSignatureUrl(const std::optional<QString> &v) const;

    // A UPI id as payers' apps take it: blanks and line breaks around it (a pasted id) removed.
    // Ids are trimmed when a record is written and when it is read.
    static std::optional<QString> trimmedUpiId(const std::optional<QString> &id)
    {
        return id ? std::optional<QString>(id->trimmed()) : std::nullopt;
    }

    // Placeholder used while no profile is held: empty required texts, nothing else.
    static ShopProfile empty() { return {}; }

    bool operator==(const ShopProfile &) const = default;
};
