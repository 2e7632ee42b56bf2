#include "services/billing/invoice_totals.h"

#include "utils/format.h"

#include <algorithm>
#include <cmath>

namespace {
// Whether a typed amount is really above a summed one: sums of typed amounts carry rounding
// noise (100.10 + 200.20 is 300.29999999999995), and an amount within it still counts as equal.
bool exceeds(double typed, double summed)
{
    return typed - summed > std::max(1e-9, std::abs(summed) * 1e-12);
}
} // namespace

std::optional<double> InvoiceTotals::optionalNumber(const QString &text)
{
    return Numbers::parse(text);
}

double InvoiceTotals::number(const QString &text)
{
    return Numbers::parse(text).value_or(0.0);
}

InvoiceItem InvoiceTotals::rebuildLine(const InvoiceItem &line, const RowTexts &texts)
{
    InvoiceItem out = line;
    out.description = texts.description;
    out.quantity = number(texts.quantity);
    out.quantityType = texts.unit;
    if (!texts.customUnit.isEmpty())
        out.customQuantityType = texts.customUnit;
    out.unitPrice = number(texts.price);
    out.total = lineTotal(out.quantity, out.unitPrice);
    out.itemGstRate = optionalNumber(texts.gstRate).value_or(line.itemGstRate.value_or(0.0));
    const QString hsn = texts.hsnSac.trimmed();
    if (!hsn.isEmpty())
        out.hsnSacCode = hsn;
    return out;
}

double InvoiceTotals::roundToPaise(double amount)
{
    if (!std::isfinite(amount))
        return amount;
    const double paise = amount * 100;
    // The product carries the binary error of the amount (a few units in the last place);
    // a half within that error is taken as the half it stands for.
    const double slack = std::max(1e-9, std::abs(paise) * 1e-12);
    const double rounded = std::round(paise + std::copysign(slack, paise)) / 100;
    return rounded == 0 ? 0.0 : rounded; // never -0
}

double InvoiceTotals::lineTotal(double quantity, double unitPrice)
{
    return roundToPaise(quantity * unitPrice);
}

double InvoiceTotals::lineTax(const InvoiceItem &line)
{
    return roundToPaise(line.total * line.itemGstRate.value_or(0.0) / 100);
}

double InvoiceTotals::subtotal(const QList<InvoiceItem> &lines)
{
    double sum = 0;
    for (const InvoiceItem &line : lines)
        sum += line.total;
    return roundToPaise(sum);
}

double InvoiceTotals::discountAmount(double subtotal, const Terms &terms)
{
    const double value = number(terms.discountValue);
    double discount = 0;
    if (terms.discountType == QLatin1String("percentage"))
        discount = roundToPaise(subtotal * value / 100);
    else if (terms.discountType == QLatin1String("fixed"))
        discount = roundToPaise(value);
    // A bill never pays the customer: the taxable value stays between 0 and the subtotal.
    return std::clamp(discount, 0.0, std::max(0.0, subtotal));
}

QList<double> InvoiceTotals::discountShares(const QList<InvoiceItem> &lines, double discount)
{
    // Each line takes the rounded running share less what the lines before it took, so the
    // shares are proportional to the paisa and add up to the discount.
    QList<double> shares;
    shares.reserve(lines.size());
    const double whole = subtotal(lines);
    double running = 0;
    double given = 0;
    for (const InvoiceItem &line : lines) {
        running += line.total;
        const double upTo = whole > 0 ? roundToPaise(discount * running / whole) : 0.0;
        shares << roundToPaise(upTo - given);
        given = upTo;
    }
    return shares;
}

namespace {
// Each line's tax after its share of the discount, in paise.
QList<double> lineTaxes(const QList<InvoiceItem> &lines, double discount)
{
    const QList<double> shares = InvoiceTotals::discountShares(lines, discount);
    QList<double> taxes;
    taxes.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        taxes << InvoiceTotals::roundToPaise((lines[i].total - shares[i]) * lines[i].itemGstRate.value_or(0.0) / 100);
    return taxes;
}
} // namespace

InvoiceTotals::Figures InvoiceTotals::compute(const QList<InvoiceItem> &lines, const Terms &terms)
{
    Figures f;
    f.subtotal = subtotal(lines);
    f.discountAmount = discountAmount(f.subtotal, terms);
    f.taxable = roundToPaise(f.subtotal - f.discountAmount);
    if (terms.gstBill) {
        double tax = 0;
        for (const double lineTax : lineTaxes(lines, f.discountAmount))
            tax += lineTax;
        f.taxAmount = roundToPaise(tax);
    } else {
        f.taxAmount = roundToPaise(f.taxable * number(terms.taxRate) / 100);
    }
    f.total = roundToPaise(f.taxable + f.taxAmount);
    f.due = due(f.total, number(terms.paid));
    return f;
}

QList<InvoiceTotals::RateTax> InvoiceTotals::taxByRate(const QList<InvoiceItem> &lines, double discount)
{
    const QList<double> shares = discountShares(lines, discount);
    const QList<double> taxes = lineTaxes(lines, discount);
    QList<RateTax> rates;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const double rate = lines[i].itemGstRate.value_or(0.0);
        auto it = std::find_if(rates.begin(), rates.end(), [rate](const RateTax &r) { return r.rate == rate; });
        if (it == rates.end())
            it = rates.insert(std::upper_bound(rates.begin(), rates.end(), rate,
                                               [](double r, const RateTax &t) { return r < t.rate; }),
                              RateTax{rate, 0, 0});
        it->taxable = roundToPaise(it->taxable + lines[i].total - shares[i]);
        it->tax = roundToPaise(it->tax + taxes[i]);
    }
    return rates;
}

double InvoiceTotals::due(double total, double paid)
{
    return roundToPaise(std::max(0.0, total - paid));
}

double InvoiceTotals::change(double total, double paid)
{
    return roundToPaise(std::max(0.0, paid - total));
}

QString InvoiceTotals::dueText(double due)
{
    return Numbers::fixed2(due);
}

InvoiceTotals::GstSplit InvoiceTotals::gstSplit(double taxable, double taxAmount)
{
    GstSplit s;
    s.effectiveRate = taxable > 0 ? taxAmount / taxable * 100 : 0;
    s.cgstRate = s.sgstRate = s.effectiveRate / 2;
    s.cgstAmount = roundToPaise(taxAmount / 2);
    s.sgstAmount = roundToPaise(taxAmount - s.cgstAmount);
    return s;
}

QString InvoiceTotals::discountError(const QString &discountType, const QString &text, double subtotal)
{
    if (discountType == QLatin1String("none"))
        return {};
    if (text.isEmpty())
        return QStringLiteral("Enter discount value");
    const std::optional<double> value = optionalNumber(text);
    if (!value || *value < 0)
        return QStringLiteral("Invalid value");
    if (discountType == QLatin1String("percentage") && *value > 100)
        return QStringLiteral("Max 100%");
    if (discountType == QLatin1String("fixed") && exceeds(*value, subtotal))
        return QStringLiteral("Discount cannot exceed the bill amount");
    return {};
}

QString InvoiceTotals::paidError(const QString &text, double total)
{
    if (text.isEmpty())
        return {};
    const std::optional<double> value = optionalNumber(text);
    if (!value || *value < 0)
        return QStringLiteral("Enter a valid amount");
    if (exceeds(*value, total))
        return QStringLiteral("Paid cannot exceed total");
    return {};
}

QString InvoiceTotals::taxRateError(const QString &text)
{
    if (text.isEmpty())
        return {};
    const std::optional<double> value = optionalNumber(text);
    return (!value || *value < 0) ? QStringLiteral("Enter a valid rate") : QString();
}

QString InvoiceTotals::amountsError(const QList<InvoiceItem> &lines, const Figures &figures)
{
    const bool rowsFinite = std::all_of(lines.cbegin(), lines.cend(), [](const InvoiceItem &line) {
        return std::isfinite(line.quantity) && std::isfinite(line.unitPrice) && std::isfinite(line.total)
            && std::isfinite(line.itemGstRate.value_or(0.0));
    });
    const bool figuresFinite = std::isfinite(figures.subtotal) && std::isfinite(figures.taxAmount)
        && std::isfinite(figures.discountAmount) && std::isfinite(figures.total) && std::isfinite(figures.due);
    return rowsFinite && figuresFinite ? QString() : QStringLiteral("Amounts are too large to save");
}
