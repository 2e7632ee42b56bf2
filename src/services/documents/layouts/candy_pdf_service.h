#pragma once

#include "services/documents/layouts/banner_layout.h"

// The "candy" invoice: the banner design with a pink-to-cyan band.
class CandyPdfService : public BannerService<CandyPdfService> {
public:
    static constexpr const char *kFilePrefix = "Candy_Invoice_";
    static const BannerPalette &palette();
};
