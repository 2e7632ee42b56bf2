#pragma once

// The shop profile's cloud document.
#include "models/shop_profile.h"
#include "services/sync/record_codecs.h"

// The profile document carries the account's favourite bill types and default print format
// beside the profile; its local paths go up as null. The pull reads it as it stands.
template <>
struct RecordCodec<ShopProfile> {
    static QVariantMap toDocument(const ShopProfile &profile, const QStringList &favoriteBillTypes,
                                  const std::optional<QString> &defaultPrintFormat);
};
