#include "services/documents/layouts/lime_pdf_service.h"

const TintedPalette &LimePdfService::palette()
{
    // tint, frame, accent, contact, title, info heading, rule, table header fill
    static const TintedPalette p{QColor(0xF9FBE7), QColor(0xE6EE9C), QColor(0x9E9D24), QColor(0xAFB42B),
                                 QColor(0xC0CA33), QColor(0xAFB42B), QColor(0xDCE775), QColor(0xF0F4C3)};
    return p;
}
