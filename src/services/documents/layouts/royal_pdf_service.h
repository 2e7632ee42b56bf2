#pragma once

#include "services/documents/layouts/banner_layout.h"

// The "royal" invoice: the dated banner design in deep blue and gold, with the proprietor in the band.
class RoyalPdfService : public BannerService<RoyalPdfService> {
public:
    static constexpr const char *kFilePrefix = "Royal_Invoice_";
    static const BannerPalette &palette();
};
