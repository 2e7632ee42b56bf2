#include "services/billing/estimate_totals.h"

#include "utils/format.h"

#include <algorithm>

double EstimateTotals::number(const QString &text)
{
    return Numbers::parse(text).value_or(0.0);
}

EstimateTotals::Figures EstimateTotals::compute(const QList<EstimateItem> &lines, const QString &discountType,
                                                const QString &discountValue, const QString &taxRate)
{
    Figures f;
    // A line without description is never stored, so it counts in no total either.
    for (const EstimateItem &line : lines)
        if (!line.description.isEmpty())
            f.subtotal += line.quantity * line.unitPrice;
    const double value = number(discountValue);
    if (discountType == QLatin1String("percentage"))
        f.discount = value / 100 * f.subtotal;
    else if (discountType == QLatin1String("fixed"))
        f.discount = value;
    f.taxable = std::max(0.0, f.subtotal - f.discount);
    const double rate = number(taxRate);
    f.taxAmount = rate / 100 * f.taxable;
    f.total = f.taxable + rate / 100 * f.taxable;
    return f;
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
    out.total = out.quantity * out.unitPrice;
    out.itemGstRate = Numbers::parse(texts.gstRate);
    out.hsnSacCode = texts.hsnSac;
    return out;
}

QString EstimateTotals::amount(double value)
{
    return QStringLiteral("₹") + Numbers::fixed2(value);
}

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

QString EstimateTotals::whatsAppFileName(const Estimate &estimate)
{
    return QStringLiteral("Estimate_") + fileSafeClient(estimate.clientName) + QLatin1Char('_')
           + estimate.estimateNumber + QStringLiteral(".pdf");
}
