#pragma once

#include "services/documents/template_frame.h"

#include <QByteArray>
#include <QColor>
#include <QCoro/QCoroTask>
#include <QString>

// The banner design: a rounded band in the template's colours with the shop's lines and the
// invoice title, a white framed panel with the three party columns, the items table, the totals,
// "Thank you!", the payment code and signatory, and the shop's description. The dated members
// also print the invoice date in the band.
struct BannerPalette {
    QColor bandFrom, bandTo; // the band's left and right colours; equal for a solid band
    QColor bandText;         // every line of the band but "INVOICE"
    QColor title;            // "INVOICE"
    QColor frame;            // panel border, table grid, signature and footer rules
    QColor accent;           // panel headings, table header text, totals values, closing lines
    QColor headerFill;       // items table header row
    bool dated = false;      // the invoice date under the number in the band
    double nameSize = 18;
    bool proprietorLine = false; // "Prop: " under the shop name in the band
    double panelBorder = 1;
    bool qtyLeft = false;
    bool due = false; // a "Due" row in the totals
};

namespace Banner {
// The page body of the design in the palette.
QList<pdf::Block> pageBody(const Invoice &invoice, const ShopProfile &profile, const BannerPalette &palette);
pdf::Block table(const Invoice &invoice, const BannerPalette &palette);
pdf::Block totals(const Invoice &invoice, const ShopProfile &profile, const BannerPalette &palette);
QCoro::Task<QByteArray> build(Invoice invoice, ShopProfile profile, const BannerPalette &palette);
// Builds and writes "<prefix><client>_<number>.pdf" to the temporary folder; returns its path.
QCoro::Task<QString> file(const char *prefix, Invoice invoice, ShopProfile profile, const BannerPalette &palette);
} // namespace Banner
