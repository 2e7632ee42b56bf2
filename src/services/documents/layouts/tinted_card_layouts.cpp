/*
 * Holds the colours of the tinted-card family, one row per member with its file prefix and
 * palette. The table is built on the first lookup, adjusted for the two members that differ in
 * more than colour, and then indexed by enum value, so the rows must keep the order of
 * TintedMember.
 */
#include "services/documents/layouts/tinted_card_layouts.h"

#include <array>

namespace {

using C = QColor;

// prefix, then: tint, frame, accent, contact, title, info heading, rule, table header fill
FamilyRow<TintedPalette> member(const char *prefix, std::array<QRgb, 8> c)
{
    // The eight values land in the palette's first eight fields by position; the web label and the
    // two switches keep their defaults.
    return {prefix, TintedPalette{C(c[0]), C(c[1]), C(c[2]), C(c[3]), C(c[4]), C(c[5]), C(c[6]), C(c[7])}};
}

std::array<FamilyRow<TintedPalette>, 10> makeRows()
{
    std::array rows{
        member("Coral_Invoice_", {0xFBE9E7, 0xFFAB91, 0xD84315, 0xE64A19, 0xF4511E, 0xE64A19, 0xFF8A65, 0xFFCCBC}),
        member("Mint_Invoice_", {0xF1F8E9, 0xC5E1A5, 0x558B2F, 0x689F38, 0x7CB342, 0x689F38, 0xAED581, 0xDCEDC8}),
        member("Rose_Invoice_", {0xFCE4EC, 0xF48FB1, 0xAD1457, 0xC2185B, 0xD81B60, 0xC2185B, 0xF06292, 0xF8BBD0}),
        member("Lime_Invoice_", {0xF9FBE7, 0xE6EE9C, 0x9E9D24, 0xAFB42B, 0xC0CA33, 0xAFB42B, 0xDCE775, 0xF0F4C3}),
        member("Teal_Invoice_", {0xE0F2F1, 0x80CBC4, 0x00695C, 0x00796B, 0x00897B, 0x00796B, 0x4DB6AC, 0xB2DFDB}),
        member("Violet_Invoice_", {0xF3E5F5, 0xCE93D8, 0x6A1B9A, 0x7B1FA2, 0x8E24AA, 0x7B1FA2, 0xBA68C8, 0xE1BEE7}),
        member("Ruby_Invoice_", {0xFFEBEE, 0xEF9A9A, 0xC62828, 0xD32F2F, 0xE53935, 0xD32F2F, 0xE57373, 0xFFCDD2}),
        member("Emerald_Invoice_", {0xE8F5E9, 0xA5D6A7, 0x2E7D32, 0x388E3C, 0x43A047, 0x388E3C, 0x81C784, 0xC8E6C9}),
        member("Sky_Invoice_", {0xE1F5FE, 0x80DEEA, 0x1565C0, 0x1976D2, 0x00ACC1, 0x0097A7, 0x4DD0E1, 0xB3E5FC}),
        member("Amber_Invoice_", {0xFFF8E1, 0xFFE082, 0xEF6C00, 0xF57C00, 0xFB8C00, 0xF57C00, 0xFFB74D, 0xFFECB3}),
    };
    // Replaces the default "Web: " label that the header card passes to shopHeaderLines.
    rows[int(TintedMember::Sky)].palette.webLabel = QStringLiteral("Website: ");
    // Amber: the shop's logo before its name, the drawn signature above the proprietor, and the due amount.
    auto &amber = rows[int(TintedMember::Amber)].palette;
    amber.images = true;
    amber.due = true;
    return rows;
}

} // namespace

const FamilyRow<TintedPalette> &TintedCard::row(TintedMember member)
{
    // Lives until the program ends, so coroutines may hold the returned reference across their
    // waits. The index is not range-checked.
    static const auto rows = makeRows();
    return rows[int(member)];
}
