#pragma once

#include "models/invoice.h"

#include <QList>
#include <QString>

// The figures of a bill being typed: row amounts, subtotal, tax, discount, total and due,
// and the number checks of the fields they come from. No views: the invoice form binds to it.
class InvoiceTotals {
public:
    InvoiceTotals() = delete;

    // Typed numbers: surrounding blanks allowed; empty text, words ("NaN", "Infinity"),
    // thousands separators and other garbage count as 0.
    static double number(const QString &text);
    // The same reading, but nothing for a text that holds no number.
    static std::optional<double> optionalNumber(const QString &text);

    // What one item row shows, as typed.
    struct RowTexts {
        QString description;
        QString quantity;
        QString price;
        QString gstRate;
        QString hsnSac;
        QString customUnit;
        QString unit;
    };
    // The line a row holds after an edit. Keeps id, invoiceId and itemId; a GST rate that is
    // not a number keeps the line's rate (0 when it has none); an emptied custom unit or
    // HSN/SAC field keeps what the line held.
    static InvoiceItem rebuildLine(const InvoiceItem &line, const RowTexts &texts);

    // How the bill is taxed and discounted, as the form's fields hold it.
    struct Terms {
        bool gstBill = false;        // one GST rate per row instead of one for the bill
        QString taxRate;             // the bill's rate in percent (not GST bills)
        QString discountType = QStringLiteral("none"); // "none", "percentage", "fixed"
        QString discountValue;
        QString paid;
        // Both GSTINs known and of different states: IGST instead of CGST + SGST.
        QString shopGstin;
        QString customerGstin;
    };
    // Tax at one rate on its taxable value. Within the state CGST and SGST are each charged
    // at half the rate and rounded on their own, so they are always equal; to another state
    // IGST at the whole rate.
    struct RateTax {
        double rate = 0;
        double taxable = 0;
        double cgst = 0;
        double sgst = 0;
        double igst = 0;
        double tax() const;
    };
    struct Figures {
        double subtotal = 0;       // the lines' amounts
        double discountAmount = 0; // what was really taken off: never more than the subtotal
        double taxable = 0;        // subtotal less discount
        double taxAmount = 0;
        double total = 0;          // taxable + tax
        double due = 0;            // total less paid, never below 0
        QList<RateTax> rates;      // the tax by rate, rising; empty when nothing is taxed
    };

    // To the nearest paisa, halves away from zero on the decimal value the figure stands for
    // (1436.285 -> 1436.29 although the double holds 1436.28499...). Bills keep their money
    // figures in paise so that every printed total is the sum of its printed parts.
    static double roundToPaise(double amount);

    // A line's amount, quantity times price in exact decimals, to the paisa: the bill's
    // figures are summed from what each line prints (2.5 x 855.57 = 2138.925 -> 2138.93).
    static double lineTotal(double quantity, double unitPrice);

    static double subtotal(const QList<InvoiceItem> &lines);
    // Percentage of the subtotal, or a fixed sum, held between 0 and the subtotal.
    static double discountAmount(double subtotal, const Terms &terms);
    // The discount spread over the lines in proportion to their amounts, in paise that add up
    // to it exactly.
    static QList<double> discountShares(const QList<InvoiceItem> &lines, double discount);

    // The one totals rule of every bill (invoice form, Fast Bill, estimates and what they
    // convert into): the discount comes off the subtotal first, tax is charged on what
    // remains (a GST bill per line at the line's rate, after the line's share of the
    // discount; other bills at the bill's rate), total = taxable + tax. Every figure in paise.
    static Figures compute(const QList<InvoiceItem> &lines, const Terms &terms);

    static RateTax rateTax(double rate, double taxable, bool interState);
    // GST bills: each rate's taxable value after the discount and its tax, in rising rate
    // order. The taxes add up to what compute() charges.
    static QList<RateTax> taxByRate(const QList<InvoiceItem> &lines, double discount, bool interState);
    // A stored bill's tax by rate, worked out again from its lines (a GST bill) or its rate;
    // empty when nothing is taxed or when the rates do not add up to the tax the bill holds, or
    // to the CGST and SGST it holds (a bill stored by an older rule keeps its own figures).
    static QList<RateTax> storedRates(const Invoice &invoice, const QString &shopGstin);

    // The tax rows a bill shows, the same on the form and on paper. One rate: "CGST (2.50%)"
    // and "SGST (2.50%)", or "IGST (5.00%)"; several: for each "Taxable @ 5%" with its value,
    // then "CGST @ 2.5%" and "SGST @ 2.5%" or "IGST @ 5%" (none at 0 %).
    struct TaxRow {
        QString label;
        double amount = 0;
    };
    static QList<TaxRow> taxRows(const QList<RateTax> &rates);

    // Total less paid, never below 0.
    static double due(double total, double paid);
    // Paid beyond the total (the change handed back), never below 0.
    static double change(double total, double paid);
    // The due field's text: exactly two decimals.
    static QString dueText(double due);
    // What screens say of a bill paid beyond its total (payments on two counters may add up to
    // more): "Overpaid: ₹10.00 to return"; empty when nothing is to be returned.
    static QString overpaidText(double change);
    // The same of an amount already written ("10.00" on a paper).
    static QString overpaidText(const QString &amount);

    // What a bill stores of its tax: the central and state halves summed over the rates (0
    // for IGST, which the tax amount alone holds); the rates are the one rate's halves, or
    // with several rates the halves of the effective rate.
    struct GstSplit {
        double cgstRate = 0;
        double sgstRate = 0;
        double cgstAmount = 0;
        double sgstAmount = 0;
    };
    static GstSplit gstSplit(const QList<RateTax> &rates);
    // Tax over taxable value in percent; 0 without a taxable value.
    static double effectiveRate(double taxable, double taxAmount);
    // 9 -> "9%", 2.5 -> "2.5%", 0.125 -> "0.125%".
    static QString percentText(double rate);

    // Field checks: the message under the field, empty when it passes.
    // Discount: required unless the type is "none"; a non-negative number; at most 100 %;
    // a fixed sum no larger than the subtotal it comes off.
    static QString discountError(const QString &discountType, const QString &text, double subtotal);
    // Paid: empty passes; a non-negative number no larger than the total (rounding noise of
    // the summed total aside, so paying a total of 100.10 + 200.20 with 300.30 passes).
    static QString paidError(const QString &text, double total);
    // Bill GST rate: empty passes; a non-negative number.
    static QString taxRateError(const QString &text);
    // Rows and figures: every amount must be a finite number, or the bill cannot be stored
    // (a huge quantity times a huge price overflows to infinity).
    static QString amountsError(const QList<InvoiceItem> &lines, const Figures &figures);
};
