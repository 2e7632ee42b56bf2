#pragma once

#include "services/documents/layouts/tinted_card_layout.h"

// The "mint" invoice: the tinted-card design in mint colours.
class MintPdfService : public TintedCardService<MintPdfService> {
public:
    static constexpr const char *kFilePrefix = "Mint_Invoice_";
    static const TintedPalette &palette();
};
