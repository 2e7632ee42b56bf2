/*
 * Holds the colour tables of the 3D invoice family and hands out one row per member. The lookup at
 * the end builds the table on its first call and indexes it by enum value afterwards. Each row is
 * a file prefix plus a palette, filled from a positional list of colours; the dark member and the
 * one with pictures then get their extra fields set. The rows must stand in the order of
 * ThreeDMember, because nothing but position ties a row to its member.
 */
#include "services/documents/layouts/threed_layouts.h"

#include <array>

namespace {

using C = QColor;

// Colours of one member, in the order of the columns below.
struct Colours {
    // The fields are filled by position from 22 bare numbers per member, so reordering them here
    // recolours the whole family without a compile error. A list that is too short also compiles:
    // the missing values become 0, which is black.
    QRgb headerShadowFill, headerShadowBorder, headerFill, headerBorder;
    QRgb shopName, shopLines, title, titleLines;
    QRgb partyShadowFill, partyShadowBorder, partyFill, partyBorder;
    QRgb headings, infoHeading, thanks, signRule, signText, footerRule;
    QRgb tableText, tableFill, tableBorder, totals;
};

// Copies the numbers by name into a palette. QColor ignores the alpha byte of a QRgb, so 0xE0E0E0
// comes out opaque although its top byte is 0. Fields not set here keep their defaults: no
// pictures, and invalid party line colours, which partyPanel draws as black.
FamilyRow<ThreeDPalette> member(const char *prefix, const Colours &c, bool due)
{
    ThreeDPalette p;
    p.headerShadowFill = C(c.headerShadowFill);
    p.headerShadowBorder = C(c.headerShadowBorder);
    p.headerFill = C(c.headerFill);
    p.headerBorder = C(c.headerBorder);
    p.shopName = C(c.shopName);
    p.shopLines = C(c.shopLines);
    p.title = C(c.title);
    p.titleLines = C(c.titleLines);
    p.partyShadowFill = C(c.partyShadowFill);
    p.partyShadowBorder = C(c.partyShadowBorder);
    p.partyFill = C(c.partyFill);
    p.partyBorder = C(c.partyBorder);
    p.headings = C(c.headings);
    p.infoHeading = C(c.infoHeading);
    p.thanks = C(c.thanks);
    p.signRule = C(c.signRule);
    p.signText = C(c.signText);
    p.footerRule = C(c.footerRule);
    p.tableText = C(c.tableText);
    p.tableFill = C(c.tableFill);
    p.tableBorder = C(c.tableBorder);
    p.totals = C(c.totals);
    p.due = due;
    return {prefix, p};
}

// The array's length is deduced from the entries and must equal the 6 of the return type, so a
// forgotten row fails to compile. Two swapped rows do compile and give each member the other's
// prefix and colours.
std::array<FamilyRow<ThreeDPalette>, 6> makeRows()
{
    // header shadow fill, border; header fill, border; shop name, shop lines, "INVOICE", No/Date;
    // party shadow fill, border; party fill, border; Bill To/From, "Invoice"; "Thank you!",
    // signature rule, signatory text, footer rule; table header text, header fill, grid; totals
    std::array rows{
        member("Platinum3D_Invoice_",
               {0xE0E0E0, 0xBDBDBD, 0xFAFAFA, 0x616161, 0x424242, 0x616161, 0x616161, 0x424242, 0xF5F5F5, 0xE0E0E0,
                0xFFFFFF, 0x757575, 0x424242, 0x616161, 0x424242, 0xBDBDBD, 0x424242, 0xE0E0E0, 0x424242, 0xF5F5F5,
                0xE0E0E0, 0x424242},
               false),
        member("Gold3D_Invoice_",
               {0xFFE082, 0xFFD54F, 0xFFF8E1, 0xFFA000, 0xFF8F00, 0xF4511E, 0xFFA000, 0xFF8F00, 0xFFF3E0, 0xFFCC80,
                0xFFFFFF, 0xFFC107, 0xFF8F00, 0xFFA000, 0xFF8F00, 0xFFD54F, 0xFF8F00, 0xFFE082, 0xFF8F00, 0xFFECB3,
                0xFFE082, 0xFF8F00},
               false),
        member("Sapphire3D_Invoice_",
               {0x90CAF9, 0x64B5F6, 0xE3F2FD, 0x1E88E5, 0x1565C0, 0x1976D2, 0x1976D2, 0x1565C0, 0xE0F7FA, 0x80DEEA,
                0xFFFFFF, 0x2196F3, 0x1565C0, 0x1976D2, 0x1565C0, 0x64B5F6, 0x1565C0, 0x90CAF9, 0x1565C0, 0xBBDEFB,
                0x90CAF9, 0x1565C0},
               true),
        member("Graphite3D_Invoice_",
               {0xEEEEEE, 0xBDBDBD, 0xF5F5F5, 0x757575, 0x424242, 0x616161, 0x616161, 0x424242, 0xFAFAFA, 0xE0E0E0,
                0xFFFFFF, 0x9E9E9E, 0x424242, 0x424242, 0x424242, 0xBDBDBD, 0x424242, 0xE0E0E0, 0x424242, 0xF5F5F5,
                0xE0E0E0, 0x424242},
               false),
        member("Onyx3D_Invoice_",
               {0x212121, 0x616161, 0x000000, 0x757575, 0xF5F5F5, 0xE0E0E0, 0xFFC107, 0xF5F5F5, 0x424242, 0x616161,
                0x424242, 0x9E9E9E, 0xFFC107, 0xFFC107, 0xFFC107, 0x9E9E9E, 0x000000, 0x757575, 0xFFC107, 0x424242,
                0x757575, 0x000000},
               true),
        member("Bronze3D_Invoice_",
               {0xBCAAA4, 0xA1887F, 0xEFEBE9, 0x5D4037, 0x4E342E, 0x5D4037, 0x5D4037, 0x4E342E, 0xFFF3E0, 0xFFCC80,
                0xFFFFFF, 0x795548, 0x4E342E, 0x5D4037, 0x4E342E, 0xA1887F, 0x4E342E, 0xBCAAA4, 0x4E342E, 0xD7CCC8,
                0xBCAAA4, 0x4E342E},
               true),
    };
    // Onyx: the lines of its dark party panel in three light greys.
    auto &onyx = rows[int(ThreeDMember::Onyx)].palette;
    // This member's party panel is filled with 0x424242, where the black fallback would hardly
    // show. The client's name takes the first grey, an address line the second, and a line
    // starting with "Time: " the third.
    onyx.partyFirst = C(0xF5F5F5);
    onyx.partyDetail = C(0xEEEEEE);
    onyx.partyLate = C(0xE0E0E0);
    // Bronze: the shop's logo in a ringed circle before its lines, the drawn signature.
    auto &bronze = rows[int(ThreeDMember::Bronze)].palette;
    // The flag makes build fetch the logo and the signature; the ring colour is used only when a
    // logo was found.
    bronze.images = true;
    bronze.ring = C(0x6D4C41);
    return rows;
}

} // namespace

const FamilyRow<ThreeDPalette> &ThreeD::row(ThreeDMember member)
{
    // Built once and kept until the program ends, so the returned reference stays valid while the
    // build and file coroutines are suspended. The index is not range-checked: pass only declared
    // enumerators.
    static const auto rows = makeRows();
    return rows[int(member)];
}
