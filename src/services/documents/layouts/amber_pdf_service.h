#pragma once

#include "services/documents/layouts/tinted_card_layout.h"

// The "amber" invoice: the tinted-card design in amber colours.
class AmberPdfService : public TintedCardService<AmberPdfService> {
public:
    static constexpr const char *kFilePrefix = "Amber_Invoice_";
    static const TintedPalette &palette();
};
