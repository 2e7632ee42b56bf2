/*
 * Prepares an estimate's typed values for the shared bill calculation and formats the results for
 * display and file names. compute reduces the estimate's lines to bill lines and leaves discount
 * and tax to InvoiceTotals, whose figures taxText then prints. rebuildLine turns the edited texts
 * back into a line that compute can take.
 */
#include "services/billing/estimate_totals.h"

#include "utils/format.h"


double EstimateTotals::number(const QString &text)
{
    return Numbers::parse(text).value_or(0.0);
}

EstimateTotals::Figures EstimateTotals::compute(const QList<EstimateItem> &lines, const QString &discountType,
                                                const QString &discountValue, const QString &taxRate,
                                                const QString &shopGstin, const QString &customerGstin)
{
    // A line without description is never stored, so it counts in no total either.
    QList<InvoiceItem> counted;
    for (const EstimateItem &line : lines) {
        if (line.description.isEmpty())
            continue;
        // Only description and total go over. The total is worked out afresh from quantity and
        // price, and the line's own GST rate is left out, so the single tax rate in the terms
        // applies.
        InvoiceItem l;
        l.description = line.description;
        l.total = InvoiceTotals::lineTotal(line.quantity, line.unitPrice);
        counted << l;
    }
    InvoiceTotals::Terms terms;
    terms.taxRate = taxRate;
    terms.discountType = discountType;
    terms.discountValue = discountValue;
    terms.shopGstin = shopGstin;
    terms.customerGstin = customerGstin;
    return InvoiceTotals::compute(counted, terms);
}

// An 18 % IGST of 180 reads "IGST (18.00%): ₹180.00".
QString EstimateTotals::taxText(const Figures &figures)
{
    const QList<InvoiceTotals::TaxRow> rows = InvoiceTotals::taxRows(figures.rates);
    if (rows.isEmpty())
        return QStringLiteral("Tax: ") + amount(figures.taxAmount);
    QStringList lines;
    for (const InvoiceTotals::TaxRow &row : rows)
        lines << row.label + QStringLiteral(": ") + amount(row.amount);
    return lines.join(QLatin1Char('\n'));
}

EstimateItem EstimateTotals::rebuildLine(const EstimateItem &line, const LineTexts &texts)
{
    EstimateItem out;
    out.id = line.id;
    out.estimateId = line.estimateId;
    out.itemId = line.itemId;
    out.description = texts.description;
    out.quantity = number(texts.quantity);
    out.quantityType = texts.unit;
    out.customQuantityType = texts.customUnit;
    out.unitPrice = number(texts.price);
    out.total = InvoiceTotals::lineTotal(out.quantity, out.unitPrice);
    // Unlike quantity and price, a rate that is no number stays unset instead of becoming 0.
    out.itemGstRate = Numbers::parse(texts.gstRate);
    out.hsnSacCode = texts.hsnSac;
    return out;
}

QString EstimateTotals::amount(double value)
{
    return QStringLiteral("₹") + Numbers::fixed2(value);
}

// Each UTF-16 unit is replaced in place, so the length stays the same and "Ravi & Co." becomes
// "Ravi___Co_". A name in another script turns into underscores only.
QString EstimateTotals::fileSafeClient(const QString &clientName)
{
    QString out = clientName;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (!keep)
            c = QLatin1Char('_');
    }
    return out;
}

// For that client and estimate number 12 the name is "Estimate_Ravi___Co__12.pdf".
QString EstimateTotals::whatsAppFileName(const Estimate &estimate)
{
    return QStringLiteral("Estimate_") + fileSafeClient(estimate.clientName) + QLatin1Char('_')
           + estimate.estimateNumber + QStringLiteral(".pdf");
}
