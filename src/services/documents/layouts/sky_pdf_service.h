#pragma once

#include "services/documents/layouts/tinted_card_layout.h"

// The "sky" invoice: the tinted-card design in sky colours.
class SkyPdfService : public TintedCardService<SkyPdfService> {
public:
    static constexpr const char *kFilePrefix = "Sky_Invoice_";
    static const TintedPalette &palette();
};
