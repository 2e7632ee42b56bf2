#pragma once

#include "services/documents/template_frame.h"

#include <QByteArray>
#include <QColor>
#include <QCoro/QCoroTask>
#include <QString>

// The 3D design: a header panel and a party panel, each over a fixed-size shadow box set a few
// points down and in, the items table, a large translucent payment stamp turned on the page, the
// totals, "Thank you!", the payment code and signatory, and the shop's description. Its
// templates differ by palette; the dark member lights its party lines, one member adds images.
struct ThreeDPalette {
    QColor headerShadowFill, headerShadowBorder, headerFill, headerBorder;
    QColor shopName, shopLines, title, titleLines;
    QColor partyShadowFill, partyShadowBorder, partyFill, partyBorder;
    QColor headings, infoHeading;
    QColor thanks, signRule, signText, footerRule;
    QColor tableText, tableFill, tableBorder; // items table header text, header fill, grid
    QColor totals;                            // totals labels and values
    bool due = false;                         // a "Due" row in the totals
    // Party panel lines on a dark panel: the first line under each heading, the other lines,
    // and the times, fee period, Aadhar and vehicle lines. Invalid: black.
    QColor partyFirst, partyDetail, partyLate;
    bool images = false; // the shop's logo and drawn signature
    QColor ring;         // around the logo
};

namespace ThreeD {

// The payment stamp's word and colour: "PAID" when nothing is due, else "DUE" when something
// was paid, else "UNPAID".
struct Stamp {
    QString word;
    QColor color;
};
Stamp stamp(const Invoice &invoice);

// The page body of the design in the palette.
QList<pdf::Block> pageBody(const Invoice &invoice, const ShopProfile &profile, const ThreeDPalette &palette,
                           const std::optional<QImage> &logo, const std::optional<QImage> &signature);
// The party panel alone (its lines carry the palette's colours).
pdf::Block partyPanel(const Invoice &invoice, const ShopProfile &profile, const ThreeDPalette &palette);
pdf::Block table(const Invoice &invoice, const ThreeDPalette &palette);
pdf::Block totals(const Invoice &invoice, const ShopProfile &profile, const ThreeDPalette &palette);
// The document's bytes; a palette with images first fetches the logo, then the signature.
QCoro::Task<QByteArray> build(Invoice invoice, ShopProfile profile, const ThreeDPalette &palette);
QCoro::Task<QString> file(const char *prefix, Invoice invoice, ShopProfile profile, const ThreeDPalette &palette);

} // namespace ThreeD
