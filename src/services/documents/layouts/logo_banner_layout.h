#pragma once

#include "services/documents/template_frame.h"

#include <QByteArray>
#include <QColor>
#include <QCoro/QCoroTask>
#include <QString>

// The logo-banner design: a gradient band with the shop's logo, lines and the invoice title, a
// tinted panel with the three party columns, the items table, the totals, a closing line, the
// payment code beside the drawn signature, and the shop's description.
struct LogoBannerPalette {
    QColor bandLeft, bandRight; // the band's gradient, left to right
    QColor bandText;            // shop lines, number and date in the band
    QColor title;               // "INVOICE"
    QColor ring;                // logo ring
    QColor panel;               // party panel fill
    QColor heading;             // party headings, closing line, table header text, totals values
    QColor signatory;           // proprietor and "Authorised Signatory"
    QColor rule;                // table lines and description rule
    QColor headerFill;          // items table header row
    double radius = 12;         // band and panel corners
    double panelPadding = 16;
    double gap = 12;            // between the page elements
    double shopNameSize = 18;
    double titleSize = 22;
    QString closing = QStringLiteral("Welcome again!");
    bool details = true; // the shop's phone, the client's address and the notes
    bool due = false;    // a "Due" row in the totals
};

namespace LogoBanner {
// The page body in the palette; `logo` and `signature` may be blocks that draw nothing.
QList<pdf::Block> pageBody(const Invoice &invoice, const ShopProfile &profile, const LogoBannerPalette &palette,
                           const pdf::Block &logo, const pdf::Block &signature);
pdf::Block table(const Invoice &invoice, const LogoBannerPalette &palette);
pdf::Block totals(const Invoice &invoice, const ShopProfile &profile, const LogoBannerPalette &palette);
// The document's bytes; the logo and then the signature are fetched first.
QCoro::Task<QByteArray> build(Invoice invoice, ShopProfile profile, const LogoBannerPalette &palette);
// Builds and writes "<prefix><client>_<number>.pdf" to the temporary folder; returns its path.
QCoro::Task<QString> file(const char *prefix, Invoice invoice, ShopProfile profile, const LogoBannerPalette &palette);
} // namespace LogoBanner
