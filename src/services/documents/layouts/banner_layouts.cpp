#include "services/documents/layouts/banner_layouts.h"

#include <array>

namespace {

using C = QColor;

// prefix, then: band left, band right, band text, title, frame, accent, table header fill
FamilyRow<BannerPalette> member(const char *prefix, std::array<QRgb, 7> c)
{
    return {prefix, BannerPalette{C(c[0]), C(c[1]), C(c[2]), C(c[3]), C(c[4]), C(c[5]), C(c[6])}};
}

std::array<FamilyRow<BannerPalette>, 5> makeRows()
{
    std::array rows{
        // a pink-to-cyan band
        member("Candy_Invoice_", {0xF06292, 0x26C6DA, 0xFFFFFF, 0xFFFFFF, 0x80DEEA, 0x00ACC1, 0xE0F7FA}),
        // a solid slate band with a gold title
        member("Slate_Invoice_", {0x37474F, 0x37474F, 0xFFFFFF, 0xFFD54F, 0xB0BEC5, 0x37474F, 0xECEFF1}),
        // dated, orange to pink, with the amount due
        member("Sunset_Invoice_", {0xFFA726, 0xEC407A, 0xFFFFFF, 0xFFFFFF, 0xFFCC80, 0xE64A19, 0xFFF3E0}),
        // dated, cyan to blue
        member("Ocean_Invoice_", {0x00ACC1, 0x42A5F5, 0xFFFFFF, 0xFFFFFF, 0x80DEEA, 0x1565C0, 0xE0F7FA}),
        // dated, deep blue and gold, with the proprietor in the band
        member("Royal_Invoice_", {0x0D47A1, 0x283593, 0xFFD54F, 0xFFD54F, 0x9FA8DA, 0x283593, 0xE8EAF6}),
    };
    auto &sunset = rows[int(BannerMember::Sunset)].palette;
    sunset.dated = true;
    sunset.qtyLeft = true;
    sunset.due = true;
    auto &ocean = rows[int(BannerMember::Ocean)].palette;
    ocean.dated = true;
    ocean.qtyLeft = true;
    auto &royal = rows[int(BannerMember::Royal)].palette;
    royal.dated = true;
    royal.qtyLeft = true;
    royal.nameSize = 20;
    royal.proprietorLine = true;
    royal.panelBorder = 2;
    return rows;
}

} // namespace

const FamilyRow<BannerPalette> &Banner::row(BannerMember member)
{
    static const auto rows = makeRows();
    return rows[int(member)];
}
