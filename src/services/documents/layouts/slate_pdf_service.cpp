#include "services/documents/layouts/slate_pdf_service.h"

const BannerPalette &SlatePdfService::palette()
{
    // band left, band right, band text, title, frame, accent, table header fill
    static const BannerPalette p{QColor(0x37474F), QColor(0x37474F), QColor(0xFFFFFF), QColor(0xFFD54F),
                                 QColor(0xB0BEC5), QColor(0x37474F), QColor(0xECEFF1)};
    return p;
}
