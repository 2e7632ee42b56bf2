#pragma once

#include "services/documents/layouts/tinted_card_layout.h"

// The "violet" invoice: the tinted-card design in violet colours.
class VioletPdfService : public TintedCardService<VioletPdfService> {
public:
    static constexpr const char *kFilePrefix = "Violet_Invoice_";
    static const TintedPalette &palette();
};
