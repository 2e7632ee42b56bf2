#include "services/documents/layouts/violet_pdf_service.h"

const TintedPalette &VioletPdfService::palette()
{
    // tint, frame, accent, contact, title, info heading, rule, table header fill
    static const TintedPalette p{QColor(0xF3E5F5), QColor(0xCE93D8), QColor(0x6A1B9A), QColor(0x7B1FA2),
                                 QColor(0x8E24AA), QColor(0x7B1FA2), QColor(0xBA68C8), QColor(0xE1BEE7)};
    return p;
}
