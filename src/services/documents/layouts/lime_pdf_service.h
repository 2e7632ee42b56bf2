#pragma once

#include "services/documents/layouts/tinted_card_layout.h"

// The "lime" invoice: the tinted-card design in lime colours.
class LimePdfService : public TintedCardService<LimePdfService> {
public:
    static constexpr const char *kFilePrefix = "Lime_Invoice_";
    static const TintedPalette &palette();
};
