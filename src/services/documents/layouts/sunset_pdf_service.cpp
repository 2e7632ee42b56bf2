#include "services/documents/layouts/sunset_pdf_service.h"

const BannerPalette &SunsetPdfService::palette()
{
    static const BannerPalette palette = [] {
        // band left, band right, band text, title, frame, accent, table header fill
        BannerPalette p{QColor(0xFFA726), QColor(0xEC407A), QColor(0xFFFFFF), QColor(0xFFFFFF),
                        QColor(0xFFCC80), QColor(0xE64A19), QColor(0xFFF3E0)};
        p.dated = true;
        p.qtyLeft = true;
        p.due = true;
        p.fee = TemplateFrame::FeeCleaning::TimeOnly;
        return p;
    }();
    return palette;
}
