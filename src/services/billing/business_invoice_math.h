#pragma once

#include "models/invoice.h"
#include "models/invoice_template.h"
#include "models/item.h"
#include "utils/format.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The figures of a GST business invoice, all kept as text the way the form shows them:
// line amounts with the CGST/SGST split, the totals, the due, the amount in words (the bills' own
// words, NumberWords::amount), the next
// invoice number and the lines made by the add dialog and from the catalogue. No views.
class BusinessInvoiceMath {
public:
    BusinessInvoiceMath() = delete;

    // Units of business lines; the first is the default.
    static const QStringList &unitTypes();
    static const QStringList &paymentModes();

    // Two decimals, no grouping, halves away from zero, never "-0.00".
    static QString amountText(double value);
    // Amount texts: every "," removed, then a plain number; anything else counts as 0.
    static double readAmount(const QString &text);
    // Rate texts: every "%" removed (commas stay), then a plain number; anything else 0.
    static double readRate(const QString &text);
    // Typed numbers of the add dialog: nothing removed; anything else 0.
    static double readPlain(const QString &text);
    // 18 -> "18.0%", 12.5 -> "12.5%".
    static QString igstRateText(double rate);
    // Quantities taken from the catalogue: "1", "12", "2.5".
    static QString quantityText(double quantity);

    // Where the goods or services go: within the shop's state each line's GST is charged as
    // CGST and SGST halves, to another state as IGST; never both.
    enum class Supply { WithinState, OtherState };

    // Quantity x rate and the taxable value after the discount, then the GST step.
    static invoice_template::InvoiceItem lineStep(const invoice_template::InvoiceItem &line,
                                                  Supply supply = Supply::WithinState, bool taxed = true);
    // GST on the two-decimal taxable value: CGST and SGST each at half the rate and rounded on
    // their own (so they are equal), IGST at the whole rate. The line's GST and total are the
    // ones its supply charges, so the lines add up to the totals; to another state its CGST and
    // SGST are 0. Untaxed (a bill of supply),
    // the line charges nothing.
    static invoice_template::InvoiceItem gstStep(const invoice_template::InvoiceItem &line,
                                                 Supply supply = Supply::WithinState, bool taxed = true);
    // Every invoice type charges GST except a bill of supply.
    static bool chargesGst(const QString &invoiceType);
    // "Reverse charge: No" on a tax invoice (no sale here is taxed on reverse charge); empty
    // on the other papers.
    static QString reverseChargeText(const QString &invoiceType);
    // A line's quantity with its unit ("12.5 Kg"), as a tax invoice must state it.
    static QString quantityText(const invoice_template::InvoiceItem &line);
    static QString supplyLabel(Supply supply);
    // Other state when both GSTINs start with a state code and the codes differ.
    static Supply defaultSupply(const QString &shopGstin, const QString &customerGstin);
    // How a stored invoice was charged: IGST on it means other state; with no tax at all,
    // the default by its GSTINs.
    static Supply supplyOf(const InvoiceTemplate &invoice);

    struct Totals {
        QString totalAmount; // the lines' amounts before discount
        QString totalDiscount;
        QString taxableAmount; // total amount less discount
        QString cgstAmount;
        QString sgstAmount;
        QString igstAmount;
        QString grandTotal; // taxable + the one tax
        QString totalInWords;
        QString balanceAmount;
    };
    // Sums of the lines under the supply, then the due against what was paid.
    static Totals totals(const QList<invoice_template::InvoiceItem> &lines, Supply supply, const QString &paidText);
    // Grand total less paid, never below 0.
    static QString due(const QString &grandTotalText, const QString &paidText);

    // One more than the largest run of trailing digits among the numbers, at least three
    // characters ("001", "042", "1000").
    static QString nextInvoiceNumber(const QStringList &existingNumbers);

    // The typed line of the add dialog; none when the quantity or the rate is not above 0.
    struct DialogInput {
        QString description;
        QString hsnSac;
        QString quantity;
        QString unit = QStringLiteral("Pcs");
        QString rate;
        QString discount;
        QString gstRate;
        std::optional<QString> itemId;
    };
    static std::optional<invoice_template::InvoiceItem> dialogLine(const DialogInput &input);
    // A catalogue item as a line of quantity 1 at 18 %, before its GST step.
    static invoice_template::InvoiceItem catalogueLine(const Item &item, int sno);

    // The ordinary bill kept in the history for a saved business invoice.
    static Invoice plainCopy(const InvoiceTemplate &invoice, const QDateTime &now);
};

