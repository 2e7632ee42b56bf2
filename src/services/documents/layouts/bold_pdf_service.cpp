#include "services/documents/layouts/bold_pdf_service.h"

const LogoBannerPalette &BoldPdfService::palette()
{
    static const LogoBannerPalette palette = [] {
        // band left, band right, band text, title, ring, panel, heading, signatory, rule, table header fill
        LogoBannerPalette p{QColor(0xFB8C00), QColor(0xFF7043), QColor(0xFFFFFF), QColor(Qt::black),
                            QColor(0xFFB74D), QColor(0xFFF3E0), QColor(0xE64A19), QColor(0x616161),
                            QColor(0xFFCC80), QColor(0xFFE0B2)};
        p.radius = 8;
        p.panelPadding = 12;
        p.gap = 10;
        p.shopNameSize = 20;
        p.titleSize = 24;
        p.closing = QStringLiteral("Thank you!");
        // No shop phone, client address or notes; the due amount is shown.
        p.details = false;
        p.due = true;
        return p;
    }();
    return palette;
}
