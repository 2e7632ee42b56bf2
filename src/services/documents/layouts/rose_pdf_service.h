#pragma once

#include "services/documents/layouts/tinted_card_layout.h"

// The "rose" invoice: the tinted-card design in rose colours.
class RosePdfService : public TintedCardService<RosePdfService> {
public:
    static constexpr const char *kFilePrefix = "Rose_Invoice_";
    static const TintedPalette &palette();
};
