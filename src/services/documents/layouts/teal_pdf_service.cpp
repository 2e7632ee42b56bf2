#include "services/documents/layouts/teal_pdf_service.h"

const TintedPalette &TealPdfService::palette()
{
    // tint, frame, accent, contact, title, info heading, rule, table header fill
    static const TintedPalette p{QColor(0xE0F2F1), QColor(0x80CBC4), QColor(0x00695C), QColor(0x00796B),
                                 QColor(0x00897B), QColor(0x00796B), QColor(0x4DB6AC), QColor(0xB2DFDB)};
    return p;
}
