#include "services/documents/layouts/rose_pdf_service.h"

const TintedPalette &RosePdfService::palette()
{
    // tint, frame, accent, contact, title, info heading, rule, table header fill
    static const TintedPalette p{QColor(0xFCE4EC), QColor(0xF48FB1), QColor(0xAD1457), QColor(0xC2185B),
                                 QColor(0xD81B60), QColor(0xC2185B), QColor(0xF06292), QColor(0xF8BBD0)};
    return p;
}
