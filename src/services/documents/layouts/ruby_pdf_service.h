#pragma once

#include "services/documents/layouts/tinted_card_layout.h"

// The "ruby" invoice: the tinted-card design in ruby colours.
class RubyPdfService : public TintedCardService<RubyPdfService> {
public:
    static constexpr const char *kFilePrefix = "Ruby_Invoice_";
    static const TintedPalette &palette();
};
