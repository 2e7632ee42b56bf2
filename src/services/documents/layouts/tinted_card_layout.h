#pragma once

#include "services/documents/template_frame.h"

#include <QByteArray>
#include <QColor>
#include <QCoro/QCoroTask>
#include <QString>

// The tinted-card design: a pale tinted card with the shop and the invoice title, a white card
// with the three party columns, the items table, the totals, "Thank you!", the payment code and
// signatory, and the shop's description. Its templates differ by palette and a few switches.
struct TintedPalette {
    QColor tint;        // header card fill
    QColor frame;       // card borders, table grid, footer rule
    QColor accent;      // shop name, title lines, headings, table header text, totals, closing lines
    QColor contact;     // the shop's lines under its name
    QColor title;       // "INVOICE"
    QColor infoHeading; // the "Invoice" heading of the party card
    QColor rule;        // signature rule and logo ring
    QColor headerFill;  // items table header row
    QString webLabel = QStringLiteral("Web: ");
    bool images = false; // the shop's logo and drawn signature
    bool due = false;    // a "Due" row in the totals
};

namespace TintedCard {
// The page body of the design in the palette.
QList<pdf::Block> pageBody(const Invoice &invoice, const ShopProfile &profile, const TintedPalette &palette,
                           const std::optional<QImage> &logo, const std::optional<QImage> &signature);
pdf::Block table(const Invoice &invoice, const TintedPalette &palette);
pdf::Block totals(const Invoice &invoice, const ShopProfile &profile, const TintedPalette &palette);
// The document's bytes; a palette with images first fetches the logo, then the signature.
QCoro::Task<QByteArray> build(Invoice invoice, ShopProfile profile, const TintedPalette &palette);
// Builds and writes "<prefix><client>_<number>.pdf" to the temporary folder; returns its path.
QCoro::Task<QString> file(const char *prefix, Invoice invoice, ShopProfile profile, const TintedPalette &palette);
} // namespace TintedCard
