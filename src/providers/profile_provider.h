#pragma once

#include "models/shop_profile.h"
#include "providers/state_holder.h"

#include <optional>

// The account's shop profile and default PDF layout, kept in the account folder.
class ProfileProvider : public StateHolder {
    Q_OBJECT
public:
    explicit ProfileProvider(QObject *parent = nullptr);

    const std::optional<ShopProfile> &profile() const { return m_profile; }
    const std::optional<QString> &defaultPrintFormat() const { return m_defaultPrintFormat; }

    // Rereads both files. A shop_profile.json that cannot be read as a profile counts as
    // no profile (logged); a failing file access throws.
    std::optional<ShopProfile> loadProfile();
    void saveProfile(const ShopProfile &profile);
    void setDefaultPrintFormat(const QString &key);
    // The favourite bill types of the bill-type picker.
    static void storeFavoriteBillTypes(const QStringList &types);
    // A profile is held and its name, address, phone and proprietor are not blank.
    bool isProfileComplete() const;

    void clearData() override;

protected:
    void reloadAfterSync() override;

private:
    std::optional<ShopProfile> m_profile;
    std::optional<QString> m_defaultPrintFormat;
};
