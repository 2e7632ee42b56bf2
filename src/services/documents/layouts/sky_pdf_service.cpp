#include "services/documents/layouts/sky_pdf_service.h"

const TintedPalette &SkyPdfService::palette()
{
    static const TintedPalette palette = [] {
        // tint, frame, accent, contact, title, info heading, rule, table header fill
        TintedPalette p{QColor(0xE1F5FE), QColor(0x80DEEA), QColor(0x1565C0), QColor(0x1976D2),
                        QColor(0x00ACC1), QColor(0x0097A7), QColor(0x4DD0E1), QColor(0xB3E5FC)};
        p.webLabel = QStringLiteral("Website: ");
        return p;
    }();
    return palette;
}
