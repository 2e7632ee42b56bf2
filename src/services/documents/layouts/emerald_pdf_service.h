#pragma once

#include "services/documents/layouts/tinted_card_layout.h"

// The "emerald" invoice: the tinted-card design in emerald colours.
class EmeraldPdfService : public TintedCardService<EmeraldPdfService> {
public:
    static constexpr const char *kFilePrefix = "Emerald_Invoice_";
    static const TintedPalette &palette();
};
