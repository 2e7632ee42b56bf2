/*
 * Reads and writes quotations and their lines as column maps and turns a quotation into an
 * invoice. The shared bill templates do the reading and writing; a struct of static readers,
 * passed as a template argument, supplies the few fields a quotation reads in its own way.
 * toInvoice copies the shared fields first and then sets the invoice's own ones over them,
 * converting the lines through toInvoiceItem.
 */
#include "models/estimate.h"

#include "models/bill_fields.h"
#include "models/map_reader.h"
#include "platform/clock.h"
#include "utils/format.h"

using namespace MapReader;

namespace {
constexpr const char *kEstimate = "Estimate";
constexpr const char *kEstimateLine = "EstimateItem";
// This is 2,592,000 seconds, a fixed span of 30 times 24 hours and not a calendar month.
constexpr qint64 kThirtyDaysSecs = 30 * 24 * 60 * 60;

// How an estimate and its lines read the fields the invoice reads otherwise.
struct EstimateFieldReads : BillReads {
    static double discountFigure(const QVariantMap &m, const QString &key, double initial, const char *record)
    {
        return numberOr(m, key, initial, record);
    }
    static std::optional<QString> printFormat(const QVariantMap &m, const QString &key, const std::optional<QString> &,
                                              const char *record)
    {
        // The initial value is ignored, so a quotation gets no default format, whereas an invoice
        // falls back to "a4".
        return MapReader::optionalText(m, key, record);
    }
    static double quantity(const QVariantMap &m, const QString &key, double, const char *)
    {
        return MapReader::amount(m, key);
    }
};

} // namespace

EstimateItem EstimateItem::fromMap(const QVariantMap &m)
{
    return lineFromMap<EstimateFieldReads>(m, QLatin1String("estimateId"), &EstimateItem::estimateId, kEstimateLine);
}

QVariantMap EstimateItem::toMap() const
{
    return lineMap(*this, QLatin1String("estimateId"), &EstimateItem::estimateId);
}

InvoiceItem EstimateItem::toInvoiceItem() const
{
    InvoiceItem it;
    copyLineFields(*this, it);
    return it;
}

Estimate Estimate::fromMap(const QVariantMap &m)
{
    Estimate v;
    readBillHead<EstimateFieldReads>(v, m, QLatin1String("estimateNumber"), &Estimate::estimateNumber,
                                     QLatin1String("expiryDate"), &Estimate::expiryDate, kEstimate);
    readBillFigures<EstimateFieldReads>(v, m, kEstimate);
    readBillTail<EstimateFieldReads>(v, m, kEstimate);
    return v;
}

QVariantMap Estimate::toMap() const
{
    return billMap(*this, {
        {key("estimateNumber"), estimateNumber},
        {key("expiryDate"), Dates::toIso(expiryDate)},
    });
}

Estimate Estimate::copyWith(const Changes &c) const
{
    Estimate r = *this;
    if (c.id) r.id = c.id;
    if (c.items) r.items = *c.items;
    if (c.syncState) r.syncState = *c.syncState;
    if (c.remoteId) r.remoteId = c.remoteId;
    return r;
}

Invoice Estimate::toInvoice(const QString &number) const
{
    Invoice inv;
    copyBillFields(*this, inv);
    inv.invoiceNumber = number;
    // Read once, so that the due date lies exactly 30 days after the bill date.
    const QDateTime now = Clock::now();
    inv.date = now;
    inv.dueDate = now.addSecs(kThirtyDaysSecs);
    for (const EstimateItem &line : items)
        inv.items.append(line.toInvoiceItem());
    inv.status = QStringLiteral("Pending");
    inv.paidAmount = 0.0;
    // Nothing is paid yet, so the whole total is due: a total of 500 gives paid 0 and due 500.
    inv.dueAmount = total;
    inv.paymentMode = QStringLiteral("Cash");
    inv.printFormat = printFormat;
    inv.syncState = QStringLiteral("pending");
    return inv;
}
