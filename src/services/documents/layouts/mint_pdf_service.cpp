#include "services/documents/layouts/mint_pdf_service.h"

const TintedPalette &MintPdfService::palette()
{
    // tint, frame, accent, contact, title, info heading, rule, table header fill
    static const TintedPalette p{QColor(0xF1F8E9), QColor(0xC5E1A5), QColor(0x558B2F), QColor(0x689F38),
                                 QColor(0x7CB342), QColor(0x689F38), QColor(0xAED581), QColor(0xDCEDC8)};
    return p;
}
