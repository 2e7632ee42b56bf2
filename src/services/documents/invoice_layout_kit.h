#pragma once

#include "models/invoice.h"
#include "models/invoice_template.h"
#include "models/shop_profile.h"
#include "pdf/layout.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Content rules and small blocks that the Modern, Classic, Minimal and Elegant invoices share:
// which texts a bill prints and under what condition, independent of how each layout looks.
namespace InvoiceLayoutKit {

// A bill a little too long for one A4 sheet is printed on one, set smaller down to this scale;
// a longer one breaks between its lines.
constexpr double kOneSheetScale = 0.7;

// A bill whose type, lower-cased, is "gst bill" gets the HSN/GST columns and split tax rows.
bool isGstBill(const Invoice &invoice);
// The document's title: "TAX INVOICE" for a GST bill, else "INVOICE".
QString titleText(const Invoice &invoice);
// What a tax invoice must state: "Reverse charge: No" for a GST bill (no sale here is taxed on
// reverse charge), else empty.
QString reverseChargeText(const Invoice &invoice);
// That line under a layout's title, right-aligned; nothing for a bill that is no tax invoice.
pdf::Block reverseChargeNote(const Invoice &invoice, const pdf::TextStyle &style, bool centred = false);
// A typed unit replaces "Other"; any other unit prints as stored.
QString unitText(const InvoiceItem &item);
// Receipts: a typed unit replaces "Other" even when it is blank.
QString receiptUnitText(const InvoiceItem &item);
// "2.0 Pcs": the shortest form of the quantity, then the unit.
QString quantityText(const InvoiceItem &item);
// The present parts joined with " - " (one part alone stands without a dash).
QString rangeText(const QString &from, const QString &to);
// The bill's times, and its fee period as months ("Apr 2025 - Jun 2025").
QString timeText(const Invoice &invoice);
QString feePeriodText(const Invoice &invoice);

// "Table No" for a restaurant, "Flat/Room No" for a house, else "Room No".
QString roomLabel(const Invoice &invoice);
// "Place of Supply: Karnataka (29)" for goods to another state (both GSTINs known, their
// states differ); empty otherwise.
QString placeOfSupplyLine(const Invoice &invoice, const ShopProfile &profile);

// Receipts: "Father: ", "Roll No: ", "Class: ", "Section: ", "Reg No: ", "Seat No: ", "Locker No: "
// and the room label, each with its value when it is set.
QStringList receiptDetailLines(const Invoice &invoice);

// Where "Time: " and "Fee Period: " stand among the customer's lines.
enum class TimesOrder { AfterVehicle, AfterRoom };
// The customer's lines below the client name, each only when its value is present; the place
// of supply follows the customer's GSTIN.
QStringList billToLines(const Invoice &invoice, const ShopProfile &profile, TimesOrder order);
// The seller's name in the "From" column: the bill's company, else the shop.
QString fromName(const Invoice &invoice, const ShopProfile &profile);
// The seller's lines below that name; the GSTIN is always the shop's own. Some layouts leave
// out the company's address.
QStringList fromLines(const Invoice &invoice, const ShopProfile &profile, bool withAddress = true);
// The shop's lines below its name in a header: "Prop: ", address, "Ph: ", "Email: ", ...
QStringList shopHeaderLines(const ShopProfile &profile);

// Column titles of the items table; `first` names the description column.
QStringList itemHeaders(bool gst, const QString &first = QStringLiteral("Description"));
// One text row per line: description, [HSN/SAC], quantity, rate, [GST %], amount. The amount is
// quantity x rate, so the column adds up to the subtotal below it.
QList<QStringList> itemCells(const Invoice &invoice);

// How a layout draws the items table; the cells come from itemCells().
struct TableLook {
    QList<double> gstShares;   // six columns
    QList<double> plainShares; // four columns
    QString first = QStringLiteral("Description");
    bool rightTitles = true;   // "Rate" and "Amount" titles right-aligned; otherwise all titles left
    pdf::TextStyle title, cell;
    QColor headerFill, grid;
    double gridWidth = 0.5;
    double padding = 8;
};
// An items table's cell padding: `side` at the sides and half of it above and below, so that a
// bill of ten lines leaves room on its page for the totals and the closing blocks.
pdf::Edges rowPadding(double side);
// The items table with a grid; it breaks between rows, its header row opening every page's part. The rate,
// GST and amount cells are right-aligned.
pdf::Block itemsTable(const Invoice &invoice, const TableLook &look);

struct TotalsRow {
    QString label;
    QString value;
};
// Subtotal, Discount (as a deduction, before the tax charged after it), the tax rows, Total,
// Paid, each under its condition.
QList<TotalsRow> totalsRows(const Invoice &invoice, const ShopProfile &profile);

// The tax rows of any bill that charges GST, by rate (InvoiceTotals::taxRows): CGST + SGST, or
// IGST to another state. A bill stored by an older rule, whose rates do not add up to its tax,
// prints its stored tax: a GST bill as CGST and SGST halves (each stored, else half the tax),
// others as one "GST (x%)" row.
QList<TotalsRow> taxRows(const Invoice &invoice, const ShopProfile &profile);
// "-250.00": the discount as printed, a deduction.
QString discountText(const Invoice &invoice);

// The bill's rate for a single GST row: on a GST bill stored without one (its lines carry their
// own rates), the effective rate, tax over subtotal.
double taxRateShown(const Invoice &invoice);

// What is left to pay: the stored due, or for a bill stored without one the total less what
// was paid; never below 0.
double dueShown(const Invoice &invoice);
// What was paid beyond the total, handed back as change (0 when none).
double changeShown(const Invoice &invoice);

// The logo covering a circle of `size` points with a 1 pt ring.
pdf::Block logoCircle(const QImage &logo, const QColor &ring, double size = 36);
// Signature fitted into 80 x 28 pt (or an 80 pt line to sign on), the proprietor and
// "Authorised Signatory", right-aligned.
pdf::Block signatory(const std::optional<QImage> &signature, const QString &proprietor,
                     const QColor &ruleColor, const pdf::TextStyle &style);

// The logo circle (when there is a logo) and 8 pt on, then the shop's name and its header lines.
pdf::Block shopBlock(const ShopProfile &profile, const std::optional<QImage> &logo, const QColor &ring,
                     const pdf::TextStyle &nameStyle, const pdf::TextStyle &lineStyle);
// A page header: the invoice title keeps its natural width at the right end and the shop's side
// takes what is left, its long names and addresses wrapping there.
pdf::Block headerRow(pdf::Block shop, pdf::Block title, pdf::CrossAlign cross = pdf::CrossAlign::Center);
// Totals in a 240 pt block: label at the left, value at the right of each line.
pdf::Block totalsBlock(const QList<TotalsRow> &rows, const pdf::TextStyle &label, const pdf::TextStyle &value);
// Totals across the full width: label in a 140 pt box at the left edge, value right-aligned in a
// 120 pt box at the right edge; kept together on one page.
pdf::Block edgeTotals(const QList<TotalsRow> &rows, const pdf::TextStyle &label, const pdf::TextStyle &value);
// "Bill To", "From" and a 180 pt "Invoice" column `gap` points apart; the values in
// `valueStyle`, the other lines in `detailStyle`.
pdf::Block partiesRow(const Invoice &invoice, const ShopProfile &profile, TimesOrder order, const pdf::TextStyle &heading,
                      const pdf::TextStyle &valueStyle, const pdf::TextStyle &detailStyle, const QString &date,
                      double gap = 12);
// The heads of a paper that takes more than one A4 page: on its first page "Page 1 of M" at the
// right; on every later page its number, named as page 1 names it ("Invoice No: ", "Estimate No: "),
// at the left and "Page N of M" at the right, over a rule.
pdf::PageHead continuationHead(const Invoice &invoice, const QString &numberLabel = QStringLiteral("Invoice No: "));
// The same heads for a number already labelled, in `style`.
pdf::PageHead pageHeads(const QString &labelledNumber, const pdf::TextStyle &style);

// A full-width block the page flow keeps in one piece.
pdf::Block whole(pdf::Block content);
// The blocks after the items table (totals, amount in words, payment, signatory, the shop's
// description) as one: it moves to the next page whole when it does not fit. Only a totals column
// first among them that may itself break (keeping its last two rows together) lets it break there.
pdf::Block closingBlock(const QList<pdf::Block> &blocks);

// Every text a bill's papers may print: the bill's fields, its lines and the shop's profile.
QVariantList printedTexts(const Invoice &invoice, const ShopProfile &profile);
// Logs once, naming the bill, the characters of those texts no bundled font can print.
void noteLeftOut(const QString &paper, const Invoice &invoice, const ShopProfile &profile);
// The same for a business invoice, its fields and lines.
void noteLeftOut(const InvoiceTemplate &invoice);

// The invoice date in a pattern such as "dd MMM yyyy".
QString dateText(const Invoice &invoice, const QString &pattern);

} // namespace InvoiceLayoutKit
