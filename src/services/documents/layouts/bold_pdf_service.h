#pragma once

#include "services/documents/layouts/logo_banner_layout.h"

// The "bold" invoice: the logo-banner design in orange, tighter and with fewer details.
class BoldPdfService : public LogoBannerService<BoldPdfService> {
public:
    static constexpr const char *kFilePrefix = "Bold_Invoice_";
    static const LogoBannerPalette &palette();
};
