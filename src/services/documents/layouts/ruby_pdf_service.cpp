#include "services/documents/layouts/ruby_pdf_service.h"

const TintedPalette &RubyPdfService::palette()
{
    // tint, frame, accent, contact, title, info heading, rule, table header fill
    static const TintedPalette p{QColor(0xFFEBEE), QColor(0xEF9A9A), QColor(0xC62828), QColor(0xD32F2F),
                                 QColor(0xE53935), QColor(0xD32F2F), QColor(0xE57373), QColor(0xFFCDD2)};
    return p;
}
