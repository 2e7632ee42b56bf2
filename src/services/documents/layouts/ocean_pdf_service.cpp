#include "services/documents/layouts/ocean_pdf_service.h"

const BannerPalette &OceanPdfService::palette()
{
    static const BannerPalette palette = [] {
        // band left, band right, band text, title, frame, accent, table header fill
        BannerPalette p{QColor(0x00ACC1), QColor(0x42A5F5), QColor(0xFFFFFF), QColor(0xFFFFFF),
                        QColor(0x80DEEA), QColor(0x1565C0), QColor(0xE0F7FA)};
        p.dated = true;
        p.qtyLeft = true;
        p.fee = TemplateFrame::FeeCleaning::TimeOnly;
        return p;
    }();
    return palette;
}
