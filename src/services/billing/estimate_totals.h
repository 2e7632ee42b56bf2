#pragma once

#include "models/estimate.h"
#include "services/billing/invoice_totals.h"

#include <QList>
#include <QString>

// The figures of an estimate being typed: one discount and one tax rate over the whole
// estimate, by the bills' one totals rule (InvoiceTotals::compute), so an estimate converts
// into a bill of the same total. No views: the estimate form binds to it.
class EstimateTotals {
public:
    EstimateTotals() = delete;

    // Typed numbers: blanks around are ignored; empty text and garbage count as 0.
    static double number(const QString &text);

    using Figures = InvoiceTotals::Figures;
    // discountType is "none", "percentage" or "fixed"; the texts are read as typed. Lines
    // without description count nowhere: they are not stored. The tax follows a bill's rule:
    // IGST at the whole rate when both GSTINs are known and of different states, otherwise
    // CGST and SGST at half the rate each.
    static Figures compute(const QList<EstimateItem> &lines, const QString &discountType,
                           const QString &discountValue, const QString &taxRate,
                           const QString &shopGstin = {}, const QString &customerGstin = {});
    // The tax as the form and the estimate's paper show it: the bill's tax rows ("IGST (18.00%)")
    // each with its amount, one a line; "Tax: " and the amount when nothing is taxed.
    static QString taxText(const Figures &figures);

    // A line rebuilt from its texts: keeps id, estimateId and itemId; total = quantity x price.
    struct LineTexts {
        QString description;
        QString quantity;
        QString price;
        QString gstRate;
        QString hsnSac;
        QString unit;
        QString customUnit;
    };
    static EstimateItem rebuildLine(const EstimateItem &line, const LineTexts &texts);

    // "₹" and two decimals, no grouping: 1234.5 -> "₹1234.50", -3 -> "₹-3.00".
    static QString amount(double value);
    // A client name made safe for a file name: everything outside a-z, A-Z and 0-9 becomes "_".
    static QString fileSafeClient(const QString &clientName);
    // "Estimate_<client>_<number>.pdf", the name a PDF shared to WhatsApp carries.
    static QString whatsAppFileName(const Estimate &estimate);
};
