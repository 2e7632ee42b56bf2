#pragma once

#include "models/invoice.h"
#include "models/shop_profile.h"
#include "pdf/layout.h"

#include <QByteArray>
#include <QColor>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>

// The frame the colour-named A4 templates share: the page set-up, the texts of their page blocks
// (shop header, title, Bill To with the bill-type lines, From, invoice info, signatory, description
// footer), the items table and the totals column. Each template only arranges and colours them.
namespace TemplateFrame {

// The shop's lines below its name: address, "Ph: ", "Email: ", the web address after `webLabel`,
// "PAN: ", each only when set.
QStringList shopHeaderLines(const ShopProfile &profile, const QString &webLabel = QStringLiteral("Web: "));
// The labelled bill-type lines ("Father: " ... "Vehicle No: "), whatever the bill's type; the
// fee period as months ("Apr 2025 - Jun 2025").
QStringList billTypeLines(const Invoice &invoice);
// The customer's lines below the client name: email, "+91 " phone, address, "GST: ", the place
// of supply, then the bill-type lines.
QStringList billToLines(const Invoice &invoice, const ShopProfile &profile);
// "Mode: " and "Notes: " below the invoice number and date, each only when set.
QStringList invoiceInfoLines(const Invoice &invoice);

// "Bill To" and "From" sharing the width equally, then the 180 pt "Invoice" column, 12 pt apart,
// tops aligned: headings in `heading`, the client, seller and number in `first`, the rest in `detail`.
pdf::Block partyRow(const Invoice &invoice, const ShopProfile &profile, const pdf::TextStyle &heading,
                    const pdf::TextStyle &first, const pdf::TextStyle &detail, const QString &datePattern,
                    bool companyAddress = true);

// The items table's colours and spacing.
struct TableStyle {
    QColor headerText, headerFill, border;
    double padding = 6;
    bool qtyLeft = false;
    QColor text = Qt::black; // the line cells
    bool outerOnly = false;  // a frame around the table without lines between rows and columns
};
// The items table on the full width: Description 3, the other columns 2 shares; a 1 pt grid;
// the header row once above the first line; it breaks between rows.
pdf::Block itemsTable(const Invoice &invoice, const TableStyle &style);

struct TotalsStyle {
    QColor label, value;
    bool due = false; // adds "Due" whenever the bill has a due amount
};
// Subtotal, Discount, tax rows, Total, Paid (and Due): label in a 140 pt box at the left edge,
// value right-aligned in a 120 pt box at the right edge; the column may break between rows, never
// leaving its last row alone.
pdf::Block totals(const Invoice &invoice, const ShopProfile &profile, const TotalsStyle &style);

// The signature image (fitted into 80 x 28 pt) or an 80 pt rule to sign on, the proprietor and
// "Authorised Signatory", right-aligned.
pdf::Block signatoryColumn(const std::optional<QImage> &signature, const QString &proprietor,
                           const QColor &ruleColor, const pdf::TextStyle &style);
// `mark` (a signature, a rule or nothing), 4 pt, the proprietor and "Authorised Signatory", right-aligned.
pdf::Block signatoryColumn(pdf::Block mark, const QString &proprietor, const pdf::TextStyle &style);
// The UPI payment code at the left end and the signatory column at the right, bottoms aligned.
pdf::Block signatoryBlock(const Invoice &invoice, const ShopProfile &profile, pdf::Block signatory);
// As above with a payment block of the layout's own making (e.g. the code on a backing).
pdf::Block signatoryBlock(pdf::Block payment, pdf::Block signatory);
// 8 pt, a 0.8 pt rule and the shop's description; nothing when the shop has no description.
std::optional<pdf::Block> descriptionFooter(const ShopProfile &profile, const QColor &ruleColor,
                                           const QColor &textColor = Qt::black);

// "Thank you!" in bold `accent`, the signatory row and the description footer that close a page body.
QList<pdf::Block> closing(const Invoice &invoice, const ShopProfile &profile, const QColor &accent, pdf::Block signatory,
                          const QColor &footerRule, const QColor &footerText = Qt::black);

// The page flow on A4 with 24 pt margins as PDF bytes; throws AppError when a block fits on no page.
QByteArray render(const Invoice &invoice, const QList<pdf::Block> &blocks);

} // namespace TemplateFrame

// One member's row of a layout family's table: the file prefix and the palette with its options.
template <class Palette>
struct FamilyRow {
    const char *filePrefix;
    Palette palette;
};

// The two entry points of a family member. `Row` looks up the member's row in its family's table;
// the design supplies how a palette builds and writes the document.
template <auto Member, class Palette, const FamilyRow<Palette> &(*Row)(decltype(Member)), auto Build, auto File>
class FamilyMember {
public:
    static inline const char *const kFilePrefix = Row(Member).filePrefix;
    static const Palette &palette() { return Row(Member).palette; }
    static QCoro::Task<QString> generateInvoice(Invoice invoice, ShopProfile profile)
    {
        return File(kFilePrefix, std::move(invoice), std::move(profile), palette());
    }
    static QCoro::Task<QByteArray> generateInvoiceBytes(Invoice invoice, ShopProfile profile)
    {
        return Build(std::move(invoice), std::move(profile), palette());
    }
};
