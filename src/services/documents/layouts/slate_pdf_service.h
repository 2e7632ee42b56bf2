#pragma once

#include "services/documents/layouts/banner_layout.h"

// The "slate" invoice: the banner design with a solid slate band and a gold title.
class SlatePdfService : public BannerService<SlatePdfService> {
public:
    static constexpr const char *kFilePrefix = "Slate_Invoice_";
    static const BannerPalette &palette();
};
