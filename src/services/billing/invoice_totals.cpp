/*
 * Turns typed row texts and bill terms into money figures that add up to the paisa. rebuildLine()
 * fixes a line's total, and compute() then builds subtotal, discount, tax, total and due from
 * those totals without multiplying quantity by price again. Tax goes through taxByRate() for GST
 * bills or straight to rateTax() for others, and both give the same kind of rate list. taxRows()
 * words that list, gstSplit() sums it, and storedRates() rebuilds it from a saved invoice. No
 * state is kept between calls. compute() reads bad input as 0 and reports nothing, so the error
 * functions must be asked separately.
 */
#include "services/billing/invoice_totals.h"

#include "services/billing/gst_states.h"
#include "services/billing/paise.h"
#include "utils/format.h"
#include "utils/optional_text.h"

#include <algorithm>
#include <cmath>

namespace {
// Whether a typed amount is really above a summed one: sums of typed amounts carry rounding
// noise (100.10 + 200.20 is 300.29999999999995), and an amount within it still counts as equal.
bool exceeds(double typed, double summed)
{
    // The fixed 1e-9 serves small sums; above 1000 the relative part is the larger one, because
    // the noise in a double grows with its size.
    return typed - summed > std::max(1e-9, std::abs(summed) * 1e-12);
}
} // namespace

std::optional<double> InvoiceTotals::optionalNumber(const QString &text)
{
    return Numbers::parse(text);
}

double InvoiceTotals::number(const QString &text)
{
    // Lets the figures be worked out while a field is empty or half typed. The field checks use
    // optionalNumber() instead, to tell a typed 0 from garbage.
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
    // Replaces the total copied from the old line, so a changed quantity or price can't leave a
    // stale amount for subtotal() to add.
    out.total = lineTotal(out.quantity, out.unitPrice);
    // A typed 0 is a number and does replace the line's rate; the fallback is only for text that
    // doesn't parse.
    out.itemGstRate = optionalNumber(texts.gstRate).value_or(line.itemGstRate.value_or(0.0));
    const QString hsn = texts.hsnSac.trimmed();
    if (!hsn.isEmpty())
        out.hsnSacCode = hsn;
    return out;
}

double InvoiceTotals::roundToPaise(double amount)
{
    if (Paise::exact(amount))
        return Paise::rupees(Paise::of(amount));
    // Infinity and NaN pass through unchanged so that amountsError() can still find them;
    // Paise::of() would turn them into 0.
    if (!std::isfinite(amount))
        return amount;
    const double rounded = std::round(amount * 100) / 100;
    return rounded == 0 ? 0.0 : rounded; // never -0
}

double InvoiceTotals::lineTotal(double quantity, double unitPrice)
{
    // The product is tested as well as its factors: two amounts below 1e13 can multiply to far
    // more. An infinite product must take the other path, since Paise::product() would return 0
    // for it and hide the overflow.
    if (Paise::exact(quantity) && Paise::exact(unitPrice) && Paise::exact(quantity * unitPrice))
        return Paise::rupees(Paise::product(quantity, unitPrice));
    return roundToPaise(quantity * unitPrice);
}

double InvoiceTotals::subtotal(const QList<InvoiceItem> &lines)
{
    double sum = 0;
    for (const InvoiceItem &line : lines)
        sum += line.total;
    // Removes the noise of adding doubles: 100.10 + 200.20 comes back as 300.30.
    return roundToPaise(sum);
}

double InvoiceTotals::discountAmount(double subtotal, const Terms &terms)
{
    // A fixed 500 on a subtotal of 300 ends as 300. The upper bound of the clamp is itself held at
    // 0 or more, because std::clamp needs its bounds in order even when the subtotal is negative.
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
    // Three lines of 100 with a discount of 100 give running shares of 33.33, 66.67 and 100, so
    // the lines take 33.33, 33.34 and 33.33. Rounding each share alone would give 99.99.
    const double whole = subtotal(lines);
    double running = 0;
    double given = 0;
    for (const InvoiceItem &line : lines) {
        running += line.total;
        // A whole of 0 or less gives zero shares instead of a division by zero.
        const double upTo = whole > 0 ? roundToPaise(discount * running / whole) : 0.0;
        shares << roundToPaise(upTo - given);
        given = upTo;
    }
    return shares;
}

double InvoiceTotals::RateTax::tax() const { return roundToPaise(cgst + sgst + igst); }

InvoiceTotals::RateTax InvoiceTotals::rateTax(double rate, double taxable, bool interState)
{
    // The taxable value is rounded before tax is charged, so the tax matches the value shown
    // beside it. 2138.93 at 5 % gives IGST 106.9465 -> 106.95, but two halves of 53.47325 ->
    // 53.47, together 106.94: the two kinds of bill can differ by a paisa.
    RateTax r{rate, roundToPaise(taxable), 0, 0, 0};
    if (interState) {
        r.igst = Paise::rupees(Paise::product(r.taxable, rate, 2));
    } else {
        // Half the rate is rate x 5 / 1000, exactly.
        r.cgst = r.sgst = Paise::rupees(Paise::product(r.taxable, rate * 5, 3));
    }
    return r;
}

QList<InvoiceTotals::RateTax> InvoiceTotals::taxByRate(const QList<InvoiceItem> &lines, double discount,
                                                       bool interState)
{
    // Each rate's taxable value is its lines' amounts less their shares of the discount, in
    // paise; the tax is charged once on that sum.
    const QList<double> shares = discountShares(lines, discount);
    QList<std::pair<double, qint64>> taxable; // rate, paise; rising
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A line without a rate joins the 0 % group. That group stays in the result, with a
        // taxable value and no tax.
        const double rate = lines[i].itemGstRate.value_or(0.0);
        auto it = std::find_if(taxable.begin(), taxable.end(), [rate](const auto &t) { return t.first == rate; });
        // Inserting at the upper bound keeps the list rising without a sort. The iterator must be
        // taken from insert(), as the old one may no longer be valid.
        if (it == taxable.end())
            it = taxable.insert(std::upper_bound(taxable.begin(), taxable.end(), rate,
                                                 [](double r, const auto &t) { return r < t.first; }),
                                {rate, 0});
        // Whole paise are added as integers, so no rounding noise builds up over many lines.
        it->second += Paise::of(lines[i].total) - Paise::of(shares[i]);
    }
    QList<RateTax> rates;
    for (const auto &[rate, paise] : taxable)
        rates << rateTax(rate, Paise::rupees(paise), interState);
    return rates;
}

InvoiceTotals::Figures InvoiceTotals::compute(const QList<InvoiceItem> &lines, const Terms &terms)
{
    // Each figure needs the ones before it. One line of 2138.93 at a bill rate of 5 %, same state,
    // no discount: tax 106.94, total 2245.87, and with 2000 paid, due 245.87.
    Figures f;
    f.subtotal = subtotal(lines);
    f.discountAmount = discountAmount(f.subtotal, terms);
    f.taxable = roundToPaise(f.subtotal - f.discountAmount);
    const bool inter = GstStates::interState(terms.shopGstin, terms.customerGstin);
    if (terms.gstBill)
        f.rates = taxByRate(lines, f.discountAmount, inter);
    else if (const double rate = number(terms.taxRate); rate != 0)
        f.rates = {rateTax(rate, f.taxable, inter)};
    // Adds the taxes already rounded per rate instead of taxing the whole again, so the tax amount
    // equals the sum of the rows shown.
    qint64 tax = 0;
    for (const RateTax &r : std::as_const(f.rates))
        tax += Paise::of(r.tax());
    f.taxAmount = Paise::rupees(tax);
    f.total = roundToPaise(f.taxable + f.taxAmount);
    f.due = due(f.total, number(terms.paid));
    return f;
}

QList<InvoiceTotals::RateTax> InvoiceTotals::storedRates(const Invoice &invoice, const QString &shopGstin)
{
    Terms terms;
    terms.gstBill = OptionalText::text(invoice.billType).toLower() == QLatin1String("gst bill");
    terms.taxRate = Numbers::shortest(invoice.taxRate);
    terms.shopGstin = shopGstin;
    terms.customerGstin = OptionalText::text(invoice.clientGstNumber);
    QList<RateTax> rates;
    if (terms.gstBill) {
        rates = taxByRate(invoice.items, invoice.discountAmount, GstStates::interState(shopGstin, terms.customerGstin));
    } else if (invoice.taxRate != 0) {
        rates = {rateTax(invoice.taxRate, invoice.subtotal - invoice.discountAmount,
                         GstStates::interState(shopGstin, terms.customerGstin))};
    }
    qint64 tax = 0;
    for (const RateTax &r : std::as_const(rates))
        tax += Paise::of(r.tax());
    // Compared in paise, so binary noise in the stored double doesn't matter but a one-paisa
    // difference does: 106.95 stored against 106.94 worked out gives an empty list. Zero tax gives
    // one too, even when a 0 % group exists.
    if (tax == 0 || tax != Paise::of(invoice.taxAmount))
        return {};
    // A GST bill's stored halves must be these rates' too (IGST stores none).
    if (terms.gstBill) {
        const GstSplit split = gstSplit(rates);
        // A half the invoice doesn't hold is skipped, not read as 0.
        if ((invoice.cgstAmount && Paise::of(*invoice.cgstAmount) != Paise::of(split.cgstAmount))
            || (invoice.sgstAmount && Paise::of(*invoice.sgstAmount) != Paise::of(split.sgstAmount)))
            return {};
    }
    return rates;
}

QString InvoiceTotals::percentText(double rate)
{
    QString t = Numbers::fixed(rate, 3);
    // The decimal point stops this loop, so 10 goes from "10.000" to "10." and then "10", never to
    // "1".
    while (t.endsWith(QLatin1Char('0')))
        t.chop(1);
    if (t.endsWith(QLatin1Char('.')))
        t.chop(1);
    return t + QLatin1Char('%');
}

QList<InvoiceTotals::TaxRow> InvoiceTotals::taxRows(const QList<RateTax> &rates)
{
    QList<TaxRow> rows;
    // A single rate needs no "Taxable" row, and gives no rows at all when its tax is 0. An empty
    // list falls through to the loop below and also gives none.
    if (rates.size() == 1) {
        const RateTax &r = rates.first();
        const auto row = [&](const char *name, double rate, double amount) {
            rows.append({QLatin1String(name) + QStringLiteral(" (") + Numbers::fixed2(rate) + QStringLiteral("%)"), amount});
        };
        if (r.igst != 0) {
            row("IGST", r.rate, r.igst);
        } else if (r.cgst != 0 || r.sgst != 0) {
            row("CGST", r.rate / 2, r.cgst);
            row("SGST", r.rate / 2, r.sgst);
        }
        return rows;
    }
    for (const RateTax &r : rates) {
        rows.append({QStringLiteral("Taxable @ ") + percentText(r.rate), r.taxable});
        if (r.rate == 0)
            continue; // exempt: nothing charged
        if (r.igst != 0) {
            rows.append({QStringLiteral("IGST @ ") + percentText(r.rate), r.igst});
        } else {
            rows.append({QStringLiteral("CGST @ ") + percentText(r.rate / 2), r.cgst});
            rows.append({QStringLiteral("SGST @ ") + percentText(r.rate / 2), r.sgst});
        }
    }
    return rows;
}

double InvoiceTotals::due(double total, double paid)
{
    return roundToPaise(std::max(0.0, total - paid));
}

double InvoiceTotals::change(double total, double paid)
{
    // Mirror of due(): at most one of the two is above 0. Paying 120 on a total of 100 gives due 0
    // and change 20.
    return roundToPaise(std::max(0.0, paid - total));
}

QString InvoiceTotals::dueText(double due)
{
    return Numbers::fixed2(due);
}

QString InvoiceTotals::overpaidText(double change)
{
    return change > 0 ? overpaidText(Money::screen(change)) : QString();
}

QString InvoiceTotals::overpaidText(const QString &amount)
{
    return QStringLiteral("Overpaid: %1 to return").arg(amount);
}

InvoiceTotals::GstSplit InvoiceTotals::gstSplit(const QList<RateTax> &rates)
{
    GstSplit s;
    qint64 cgst = 0, sgst = 0, taxable = 0;
    QList<double> taxed;
    for (const RateTax &r : rates) {
        cgst += Paise::of(r.cgst);
        sgst += Paise::of(r.sgst);
        // Exempt rates count here too, so the effective rate is taken over the whole taxable
        // value.
        taxable += Paise::of(r.taxable);
        if (r.cgst != 0 && !taxed.contains(r.rate))
            taxed << r.rate;
    }
    s.cgstAmount = Paise::rupees(cgst);
    s.sgstAmount = Paise::rupees(sgst);
    // Exempt lines don't dilute a single taxed rate: 1000 at 0 % and 1000 at 5 % give halves of
    // 2.5, not 1.25. With 1000 at 5 % and 1000 at 18 % the tax is 230 on 2000, 11.5 %, so each
    // half is 5.75.
    if (taxed.size() == 1)
        s.cgstRate = s.sgstRate = taxed.first() / 2;
    else if (!taxed.isEmpty())
        s.cgstRate = s.sgstRate = effectiveRate(Paise::rupees(taxable), Paise::rupees(cgst + sgst)) / 2;
    return s;
}

double InvoiceTotals::effectiveRate(double taxable, double taxAmount)
{
    return taxable > 0 ? taxAmount / taxable * 100 : 0;
}

QString InvoiceTotals::discountError(const QString &discountType, const QString &text, double subtotal)
{
    if (discountType == QLatin1String("none"))
        return {};
    // Tested before parsing, since empty text also yields no number and would get the less helpful
    // message.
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
    // Empty means nothing paid, which compute() likewise reads as 0.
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
    // Rows are checked besides the figures, as a row's rate or price is stored too. A missing rate
    // counts as 0 and passes.
    const bool rowsFinite = std::all_of(lines.cbegin(), lines.cend(), [](const InvoiceItem &line) {
        return std::isfinite(line.quantity) && std::isfinite(line.unitPrice) && std::isfinite(line.total)
            && std::isfinite(line.itemGstRate.value_or(0.0));
    });
    const bool figuresFinite = std::isfinite(figures.subtotal) && std::isfinite(figures.taxAmount)
        && std::isfinite(figures.discountAmount) && std::isfinite(figures.total) && std::isfinite(figures.due);
    return rowsFinite && figuresFinite ? QString() : QStringLiteral("Amounts are too large to save");
}
