#pragma once

#include "services/documents/layouts/banner_layout.h"

// The "sunset" invoice: the dated banner design from orange to pink, with the amount due.
class SunsetPdfService : public BannerService<SunsetPdfService> {
public:
    static constexpr const char *kFilePrefix = "Sunset_Invoice_";
    static const BannerPalette &palette();
};
