#include "services/documents/layouts/royal_pdf_service.h"

const BannerPalette &RoyalPdfService::palette()
{
    static const BannerPalette palette = [] {
        // band left, band right, band text, title, frame, accent, table header fill
        BannerPalette p{QColor(0x0D47A1), QColor(0x283593), QColor(0xFFD54F), QColor(0xFFD54F),
                        QColor(0x9FA8DA), QColor(0x283593), QColor(0xE8EAF6)};
        p.dated = true;
        p.qtyLeft = true;
        p.nameSize = 20;
        p.proprietorLine = true;
        p.panelBorder = 2;
        return p;
    }();
    return palette;
}
