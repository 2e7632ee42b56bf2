#pragma once

#include "services/documents/layouts/tinted_card_layout.h"

// The "teal" invoice: the tinted-card design in teal colours.
class TealPdfService : public TintedCardService<TealPdfService> {
public:
    static constexpr const char *kFilePrefix = "Teal_Invoice_";
    static const TintedPalette &palette();
};
