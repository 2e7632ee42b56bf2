#include "services/documents/layouts/candy_pdf_service.h"

const BannerPalette &CandyPdfService::palette()
{
    // band left, band right, band text, title, frame, accent, table header fill
    static const BannerPalette p{QColor(0xF06292), QColor(0x26C6DA), QColor(0xFFFFFF), QColor(0xFFFFFF),
                                 QColor(0x80DEEA), QColor(0x00ACC1), QColor(0xE0F7FA)};
    return p;
}
