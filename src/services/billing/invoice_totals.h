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
    };
    struct Figures {
        double subtotal = 0;
        double taxAmount = 0;
        double discountAmount = 0;
        double total = 0;
        double due = 0;
    };

    // To the nearest paisa, halves away from zero on the decimal value the figure stands for
    // (1436.285 -> 1436.29 although the double holds 1436.28499...). Bills keep their money
    // figures in paise so that every printed total is the sum of its printed parts.
    static double roundToPaise(double amount);

    // A line's amount, quantity times price, to the paisa: the bill's figures are summed from
    // what each line prints.
    static double lineTotal(double quantity, double unitPrice);
    // A line's GST at its own rate, to the paisa; a GST bill's tax is the sum of these, so the
    // tax-inclusive line amounts it prints add up to its total.
    static double lineTax(const InvoiceItem &line);

    // The figures below come rounded to paise; rates are not rounded.
    static double subtotal(const QList<InvoiceItem> &lines);
    // GST bills: the sum of each line's GST; others: subtotal times the rate.
    static double taxAmount(const QList<InvoiceItem> &lines, double subtotal, const Terms &terms);
    // Percentage of the subtotal, or a fixed sum; the tax is not reduced by it.
    static double discountAmount(double subtotal, const Terms &terms);
    // Total less paid, never below 0.
    static double due(double total, double paid);
    // All figures in order: subtotal, tax, discount, total (no lower bound), due.
    static Figures compute(const QList<InvoiceItem> &lines, const Terms &terms);
    // Counter bills: the discount comes off the subtotal before tax, the taxed amount never
    // goes below 0, and the due is not floored (paying more than the total gives a negative
    // due). discountAmount is what was really taken after that floor.
    static Figures counterFigures(const QList<InvoiceItem> &lines, const Terms &terms);
    // The due field's text: exactly two decimals.
    static QString dueText(double due);

    // The GST of a GST bill split equally into central and state tax; an odd paisa goes to the
    // central half, so the two halves always add up to the tax.
    struct GstSplit {
        double effectiveRate = 0; // tax / subtotal * 100; 0 without a subtotal
        double cgstRate = 0;
        double sgstRate = 0;
        double cgstAmount = 0;
        double sgstAmount = 0;
    };
    static GstSplit gstSplit(double subtotal, double taxAmount);

    // Field checks: the message under the field, empty when it passes.
    // Discount: required unless the type is "none"; a non-negative number; at most 100 %;
    // a fixed sum no larger than subtotal plus tax, so the total never goes below 0.
    static QString discountError(const QString &discountType, const QString &text, double subtotal,
                                 double taxAmount);
    // Paid: empty passes; a non-negative number no larger than the total (rounding noise of
    // the summed total aside, so paying a total of 100.10 + 200.20 with 300.30 passes).
    static QString paidError(const QString &text, double total);
    // Bill GST rate: empty passes; a non-negative number.
    static QString taxRateError(const QString &text);
    // Rows and figures: every amount must be a finite number, or the bill cannot be stored
    // (a huge quantity times a huge price overflows to infinity).
    static QString amountsError(const QList<InvoiceItem> &lines, const Figures &figures);
};
