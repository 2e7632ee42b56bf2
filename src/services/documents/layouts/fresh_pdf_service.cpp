#include "services/documents/layouts/fresh_pdf_service.h"

const LogoBannerPalette &FreshPdfService::palette()
{
    // band left, band right, band text, title, ring, panel, heading, signatory, rule, table header fill
    static const LogoBannerPalette p{QColor(0x8BC34A), QColor(0x26A69A), QColor(0xFFFFFF), QColor(0xFFFFFF),
                                     QColor(0xC5E1A5), QColor(0xF1F8E9), QColor(0x2E7D32), QColor(0x2E7D32),
                                     QColor(0xA5D6A7), QColor(0xDCEDC8)};
    return p;
}
