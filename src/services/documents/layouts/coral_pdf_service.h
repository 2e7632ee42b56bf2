#pragma once

#include "services/documents/layouts/tinted_card_layout.h"

// The "coral" invoice: the tinted-card design in coral colours.
class CoralPdfService : public TintedCardService<CoralPdfService> {
public:
    static constexpr const char *kFilePrefix = "Coral_Invoice_";
    static const TintedPalette &palette();
};
