#include "services/documents/layouts/amber_pdf_service.h"

const TintedPalette &AmberPdfService::palette()
{
    static const TintedPalette palette = [] {
        // tint, frame, accent, contact, title, info heading, rule, table header fill
        TintedPalette p{QColor(0xFFF8E1), QColor(0xFFE082), QColor(0xEF6C00), QColor(0xF57C00),
                        QColor(0xFB8C00), QColor(0xF57C00), QColor(0xFFB74D), QColor(0xFFECB3)};
        // The shop's logo before its name, the drawn signature above the proprietor, and the due amount.
        p.images = true;
        p.due = true;
        return p;
    }();
    return palette;
}
