#include "services/documents/layouts/emerald_pdf_service.h"

const TintedPalette &EmeraldPdfService::palette()
{
    static const TintedPalette palette = [] {
        // tint, frame, accent, contact, title, info heading, rule, table header fill
        TintedPalette p{QColor(0xE8F5E9), QColor(0xA5D6A7), QColor(0x2E7D32), QColor(0x388E3C),
                        QColor(0x43A047), QColor(0x388E3C), QColor(0x81C784), QColor(0xC8E6C9)};
        // Fee months keep everything up to a trailing time of day, a "T" part included.
        p.fee = TemplateFrame::FeeCleaning::TimeOnly;
        return p;
    }();
    return palette;
}
