#include "services/documents/layouts/logo_banner_layouts.h"

#include <array>

namespace {

using C = QColor;

// prefix, then: band left, band right, band text, title, ring, panel, heading, signatory, rule,
// table header fill
FamilyRow<LogoBannerPalette> member(const char *prefix, std::array<QRgb, 10> c)
{
    return {prefix, LogoBannerPalette{C(c[0]), C(c[1]), C(c[2]), C(c[3]), C(c[4]), C(c[5]), C(c[6]), C(c[7]),
                                      C(c[8]), C(c[9])}};
}

std::array<FamilyRow<LogoBannerPalette>, 2> makeRows()
{
    std::array rows{
        member("Fresh_Invoice_", {0x8BC34A, 0x26A69A, 0xFFFFFF, 0xFFFFFF, 0xC5E1A5, 0xF1F8E9, 0x2E7D32, 0x2E7D32,
                                  0xA5D6A7, 0xDCEDC8}),
        member("Bold_Invoice_", {0xFB8C00, 0xFF7043, 0xFFFFFF, 0x000000, 0xFFB74D, 0xFFF3E0, 0xE64A19, 0x616161,
                                 0xFFCC80, 0xFFE0B2}),
    };
    // Bold: orange, tighter, with no shop phone, client address or notes, and the due amount.
    auto &bold = rows[int(LogoBannerMember::Bold)].palette;
    bold.radius = 8;
    bold.panelPadding = 12;
    bold.gap = 10;
    bold.shopNameSize = 20;
    bold.titleSize = 24;
    bold.closing = QStringLiteral("Thank you!");
    bold.details = false;
    bold.due = true;
    return rows;
}

} // namespace

const FamilyRow<LogoBannerPalette> &LogoBanner::row(LogoBannerMember member)
{
    static const auto rows = makeRows();
    return rows[int(member)];
}
