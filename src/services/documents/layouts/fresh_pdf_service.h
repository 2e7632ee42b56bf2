#pragma once

#include "services/documents/layouts/logo_banner_layout.h"

// The "fresh" invoice: the logo-banner design in green.
class FreshPdfService : public LogoBannerService<FreshPdfService> {
public:
    static constexpr const char *kFilePrefix = "Fresh_Invoice_";
    static const LogoBannerPalette &palette();
};
