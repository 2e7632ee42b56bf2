#pragma once

#include "services/documents/layouts/banner_layout.h"

// The "ocean" invoice: the dated banner design from cyan to blue.
class OceanPdfService : public BannerService<OceanPdfService> {
public:
    static constexpr const char *kFilePrefix = "Ocean_Invoice_";
    static const BannerPalette &palette();
};
