#include "services/documents/layouts/coral_pdf_service.h"

const TintedPalette &CoralPdfService::palette()
{
    // tint, frame, accent, contact, title, info heading, rule, table header fill
    static const TintedPalette p{QColor(0xFBE9E7), QColor(0xFFAB91), QColor(0xD84315), QColor(0xE64A19),
                                 QColor(0xF4511E), QColor(0xE64A19), QColor(0xFF8A65), QColor(0xFFCCBC)};
    return p;
}
