#include "services/printing/escpos_service.h"

#include "pdf/fonts.h"
#include "platform/app_error.h"
#include "utils/format.h"
#include "utils/optional_text.h"
#include "services/billing/business_invoice_math.h"
#include "services/billing/gst_states.h"
#include "services/billing/invoice_totals.h"
#include "services/documents/invoice_layout_kit.h"
#include "services/printing/receipt_paper.h"
#include "services/printing/receipt_raster.h"

#include <QCoro/QCoroAbstractSocket>
#include <QCoro/QCoroIODevice>
#include <QDeadlineTimer>
#include <QTcpSocket>

#include <algorithm>
#include <cmath>

namespace {

EscPosService::Timeouts g_timeouts;

const QByteArray kInit("\x1B\x40", 2);
const QByteArray kCenter("\x1B\x61\x01", 3);
const QByteArray kLeft("\x1B\x61\x00", 3);
const QByteArray kBoldOn("\x1B\x45\x01", 3);
const QByteArray kBoldOff("\x1B\x45\x00", 3);
const QByteArray kDouble("\x1D\x21\x11", 3);
const QByteArray kNormal("\x1D\x21\x00", 3);
const QByteArray kFeedAndCut("\x0A\x0A\x0A\x1D\x56\x41\x10", 7);

// Words of a text at most `width` columns to a line, broken only between words; a word wider
// than a whole line is the one thing cut. Tokens are kept whole (an HSN code with its label).
QStringList wrapTokens(const QStringList &tokens, int width)
{
    QStringList lines;
    QString current;
    for (QString token : tokens) {
        if (token.isEmpty())
            continue;
        if (!current.isEmpty() && current.size() + 1 + token.size() <= width) {
            current += QLatin1Char(' ') + token;
            continue;
        }
        if (!current.isEmpty())
            lines << current;
        while (token.size() > width) {
            lines << token.left(width);
            token.remove(0, width);
        }
        current = token;
    }
    if (!current.isEmpty() || lines.isEmpty())
        lines << current;
    return lines;
}

QStringList wrapWords(const QString &text, int width)
{
    if (text.size() <= width)
        return {text};
    return wrapTokens(text.split(QLatin1Char(' '), Qt::SkipEmptyParts), width);
}

// A stored text as a receipt prints it: no control characters (no printer commands), and
// nothing no bundled font can draw (an emoji would print as a stray mark).
QString printable(const QString &text)
{
    return pdf::Fonts::drawable(EscPosService::withoutControls(text));
}

// Collects the stream laid out for a printer `columns` wide in its default font; every text
// passes through printable and no line is longer than the printer's. A line in plain
// ASCII goes as text; any other line (Devanagari names, a rupee sign) as a raster image of it,
// in its place, since the printer's character set has none of those characters.
class Receipt {
public:
    explicit Receipt(int columns) : m_columns(columns) { m_raster.dots = ReceiptRaster::dotsFor(columns); }
    void cmd(const QByteArray &bytes)
    {
        follow(bytes);
        m_out += bytes;
    }
    void feed() { m_out += '\n'; }
    // Double-width text takes two columns a character.
    void doubleSize(bool on)
    {
        m_double = on;
        m_raster.doubleSize = on;
    }
    // A text as it stands (control characters removed), wrapped at words.
    void line(const QString &text)
    {
        const QString t = printable(text);
        if (ReceiptRaster::isPlainAscii(t))
            put(wrapWords(t, width()));
        else
            image(ReceiptRaster::wrap(t, m_raster));
    }
    // A text followed by a part that is never broken (" (HSN/SAC: 0405)").
    void line(const QString &text, const QString &whole)
    {
        const QString t = printable(text);
        const QString w = printable(whole);
        if (!ReceiptRaster::isPlainAscii(t + w)) {
            image(ReceiptRaster::wrap(t, w, m_raster));
            return;
        }
        QStringList tokens = t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        tokens << w;
        put(wrapTokens(tokens, width()));
    }
    // Left text at the start and right text at the end of a line; a left text too long for that
    // wraps at its words and the right text closes its last line, or a line of its own.
    void cols(const QString &left, const QString &right)
    {
        const QString l = printable(left);
        const QString r = printable(right);
        if (!ReceiptRaster::isPlainAscii(l + r)) {
            imageCols(l, r);
            return;
        }
        if (l.size() + 1 + r.size() <= width()) {
            put({EscPosService::twoCols(l, r, width())});
            return;
        }
        QStringList lines = wrapWords(l, width());
        if (lines.last().size() + 1 + r.size() <= width())
            lines.last() = EscPosService::twoCols(lines.last(), r, width());
        else
            lines << EscPosService::twoCols(QString(), r, width());
        put(lines);
    }
    QByteArray bytes() const { return m_out; }

private:
    int width() const { return m_double ? m_columns / 2 : m_columns; }
    void put(const QStringList &lines)
    {
        for (const QString &l : lines)
            m_out += l.toUtf8() + '\n';
    }
    void image(const QStringList &lines)
    {
        for (const QString &l : lines)
            m_out += ReceiptRaster::rasterBytes(ReceiptRaster::draw(l, QString(), m_raster));
    }
    void imageCols(const QString &left, const QString &right)
    {
        // The right text keeps a column's gap from the left one, as on a text line.
        const int gap = m_raster.dots / m_columns;
        const int rightDots = ReceiptRaster::widthOf(right, m_raster);
        QStringList lines = ReceiptRaster::wrap(left, m_raster, std::max(gap, m_raster.dots - rightDots - gap));
        const QString last = lines.takeLast();
        image(lines);
        m_out += ReceiptRaster::rasterBytes(ReceiptRaster::draw(last, right, m_raster));
    }
    // The alignment and emphasis the printer is in, which an image of a line keeps.
    void follow(const QByteArray &bytes)
    {
        for (qsizetype i = 0; i + 2 < bytes.size(); ++i) {
            if (bytes[i] != '\x1B')
                continue;
            if (bytes[i + 1] == 'a')
                m_raster.center = bytes[i + 2] == 1;
            else if (bytes[i + 1] == 'E')
                m_raster.bold = bytes[i + 2] == 1;
        }
    }
    QByteArray m_out;
    int m_columns;
    bool m_double = false;
    ReceiptRaster::Style m_raster;
};

using InvoiceLayoutKit::isGstBill;
using InvoiceLayoutKit::receiptUnitText;
using OptionalText::text;

QString money(double v) { return Money::plain(v); }

} // namespace

QString EscPosService::withoutControls(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            continue;
        out += c;
    }
    return out;
}

QString EscPosService::twoCols(const QString &left, const QString &right, int width)
{
    QString l = left;
    qsizetype gap = width - l.size() - right.size();
    if (gap < 1) {
        const qsizetype keep = width - right.size() - 1;
        if (keep > 0)
            l = l.left(keep);
        gap = 1;
    }
    return l + QString(gap, QLatin1Char(' ')) + right;
}

int EscPosService::columnsFor(const QString &paperWidth)
{
    return paperWidth.trimmed() == QLatin1String("58") ? kColumns58 : kColumns80;
}

QByteArray EscPosService::buildInvoiceBytes(const Invoice &inv, const ShopProfile &profile)
{
    InvoiceLayoutKit::noteLeftOut(QStringLiteral("invoice"), inv, profile);
    Receipt r(columnsFor(ReceiptPaper::width()));
    r.cmd(kInit + kCenter + kBoldOn + kDouble);
    r.doubleSize(true);
    r.line(profile.name);
    r.doubleSize(false);
    r.cmd(kNormal + kBoldOff);
    if (!profile.proprietor.isEmpty())
        r.line(QStringLiteral("Prop: ") + profile.proprietor);
    if (!profile.address.isEmpty())
        r.line(profile.address);
    if (!profile.phone.isEmpty())
        r.line(QStringLiteral("Ph: ") + profile.phone);
    if (!text(profile.gstNumber).isEmpty())
        r.line(QStringLiteral("GSTIN: ") + *profile.gstNumber);
    r.feed();
    r.cmd(kLeft);
    if (isGstBill(inv)) {
        r.cmd(kBoldOn);
        r.line(InvoiceLayoutKit::titleText(inv));
        r.cmd(kBoldOff);
        r.line(InvoiceLayoutKit::reverseChargeText(inv));
    }

    r.line(QStringLiteral("Invoice: ") + inv.invoiceNumber);
    r.line(QStringLiteral("Date: ") + Dates::format(inv.date, QStringLiteral("dd-MM-yyyy hh:mm a")));
    r.line(QStringLiteral("To: ") + inv.clientName);
    if (!inv.clientAddress.isEmpty())
        r.line(inv.clientAddress);
    if (!inv.clientPhone.isEmpty())
        r.line(QStringLiteral("Mob: ") + inv.clientPhone);
    if (!text(inv.clientGstNumber).isEmpty())
        r.line(QStringLiteral("GSTIN: ") + *inv.clientGstNumber);
    if (const QString supply = InvoiceLayoutKit::placeOfSupplyLine(inv, profile); !supply.isEmpty())
        r.line(supply);
    for (const QString &line : InvoiceLayoutKit::receiptDetailLines(inv))
        r.line(line);
    const QString time = InvoiceLayoutKit::timeText(inv);
    if (!time.isEmpty())
        r.line(QStringLiteral("Time: ") + time);
    // Periods print as months, as on the A4 bill (Apr 2025 - Jun 2025).
    const QString fee = Dates::monthRange(inv.feeFromMonth, inv.feeToMonth);
    if (!fee.isEmpty())
        r.line(QStringLiteral("Fee: ") + fee);
    if (!text(inv.aadharNo).isEmpty())
        r.line(QStringLiteral("Aadhar: ") + *inv.aadharNo);
    if (!text(inv.vehicleNo).isEmpty())
        r.line(QStringLiteral("Vehicle: ") + *inv.vehicleNo);

    r.feed();
    r.cmd(kBoldOn);
    r.cols(QStringLiteral("Item"), QStringLiteral("Amt"));
    r.cmd(kBoldOff);
    const bool gst = isGstBill(inv);
    for (const InvoiceItem &item : inv.items) {
        const QString hsn = text(item.hsnSacCode).trimmed();
        if (gst && !hsn.isEmpty())
            r.line(item.description, QStringLiteral("(HSN/SAC: ") + hsn + QLatin1Char(')'));
        else
            r.line(item.description);
        r.cols(Numbers::shortest(item.quantity) + QLatin1Char(' ') + receiptUnitText(item) + QStringLiteral(" @ ") +
                   Money::rate(item.unitPrice),
               money(item.total));
    }

    r.feed();
    r.cols(QStringLiteral("Subtotal"), money(inv.subtotal));
    if (inv.discountAmount > 0)
        r.cols(QStringLiteral("Discount"), InvoiceLayoutKit::discountText(inv));
    for (const InvoiceLayoutKit::TotalsRow &row : InvoiceLayoutKit::taxRows(inv, profile))
        r.cols(row.label, row.value);
    r.cmd(kBoldOn);
    r.cols(QStringLiteral("Total"), money(inv.total));
    r.cmd(kBoldOff);
    r.cols(QStringLiteral("Paid"), money(inv.paidAmount.value_or(0)));
    r.cols(QStringLiteral("Due"), money(InvoiceLayoutKit::dueShown(inv)));
    if (const double change = InvoiceLayoutKit::changeShown(inv); change > 0)
        r.cols(QStringLiteral("Change"), money(change));
    r.feed();
    if (!text(profile.description).isEmpty())
        r.line(*profile.description);
    r.cmd(kCenter + kBoldOn);
    r.line(QStringLiteral("Thank you!"));
    r.cmd(kBoldOff);
    r.cmd(kFeedAndCut);
    return r.bytes();
}

namespace {

using BusinessLine = invoice_template::InvoiceItem;

// A figure of a business invoice as its PDF prints it, in the one money format.
QString businessMoney(const QString &stored) { return money(BusinessInvoiceMath::readAmount(stored)); }

// The business invoice's tax by rate, summed from its lines; empty when the lines do not add up
// to the tax it stores (an invoice kept by an older rule prints its stored figures).
QList<InvoiceTotals::RateTax> businessRates(const InvoiceTemplate &inv, bool interState)
{
    using Math = BusinessInvoiceMath;
    QList<InvoiceTotals::RateTax> rates; // rising rate
    for (const BusinessLine &l : inv.items) {
        const double rate = Math::readRate(l.gstRate);
        auto it = std::find_if(rates.begin(), rates.end(), [rate](const auto &t) { return t.rate == rate; });
        if (it == rates.end())
            it = rates.insert(std::upper_bound(rates.begin(), rates.end(), rate,
                                               [](double v, const auto &t) { return v < t.rate; }),
                              InvoiceTotals::RateTax{rate, 0, 0, 0, 0});
        it->taxable = InvoiceTotals::roundToPaise(it->taxable + Math::readAmount(l.taxableValue));
        if (interState) {
            it->igst = InvoiceTotals::roundToPaise(it->igst + Math::readAmount(l.igstAmount));
        } else {
            it->cgst = InvoiceTotals::roundToPaise(it->cgst + Math::readAmount(l.cgstAmount));
            it->sgst = InvoiceTotals::roundToPaise(it->sgst + Math::readAmount(l.sgstAmount));
        }
    }
    double cgst = 0, sgst = 0, igst = 0;
    for (const InvoiceTotals::RateTax &t : std::as_const(rates)) {
        cgst += t.cgst;
        sgst += t.sgst;
        igst += t.igst;
    }
    const auto same = [](double summed, const QString &stored) {
        return InvoiceTotals::roundToPaise(summed) == InvoiceTotals::roundToPaise(BusinessInvoiceMath::readAmount(stored));
    };
    if (!same(cgst, inv.cgstAmount) || !same(sgst, inv.sgstAmount) || !same(igst, inv.igstAmount))
        return {};
    return rates;
}

} // namespace

QByteArray EscPosService::buildBusinessTemplateBytes(const InvoiceTemplate &inv)
{
    InvoiceLayoutKit::noteLeftOut(inv);
    using Math = BusinessInvoiceMath;
    Receipt r(columnsFor(ReceiptPaper::width()));
    r.cmd(kInit + kCenter + kBoldOn + kDouble);
    r.doubleSize(true);
    r.line(inv.businessName);
    r.doubleSize(false);
    r.cmd(kNormal + kBoldOff);
    if (!text(inv.proprietor).isEmpty())
        r.line(QStringLiteral("Prop: ") + *inv.proprietor);
    if (!inv.address.isEmpty())
        r.line(inv.address);
    if (!inv.mobileNo.isEmpty())
        r.line(QStringLiteral("Ph: ") + inv.mobileNo);
    if (!inv.gstNo.isEmpty())
        r.line(QStringLiteral("GST: ") + inv.gstNo);
    r.feed();
    r.cmd(kLeft + kBoldOn);
    r.line(inv.invoiceType);
    r.cmd(kBoldOff);
    if (const QString reverse = Math::reverseChargeText(inv.invoiceType); !reverse.isEmpty())
        r.line(reverse);
    r.line(QStringLiteral("Inv No: ") + inv.invoiceNo);
    r.line(QStringLiteral("Date: ") + inv.date + QLatin1Char(' ') + inv.time);
    r.line(QStringLiteral("Customer: ") + inv.customerName);
    if (!inv.customerAddress.isEmpty())
        r.line(inv.customerAddress);
    if (!inv.customerMobile.isEmpty())
        r.line(QStringLiteral("Mob: ") + inv.customerMobile);
    if (!inv.customerGst.isEmpty())
        r.line(QStringLiteral("GST: ") + inv.customerGst);
    const bool taxed = Math::chargesGst(inv.invoiceType);
    const bool interState = Math::supplyOf(inv) == Math::Supply::OtherState;
    // Goods to another state name where they are supplied, as on the invoice's PDF.
    if (const QString supply = GstStates::placeOfSupply(inv.customerGst); taxed && interState && !supply.isEmpty())
        r.line(QStringLiteral("Place of Supply: ") + supply);

    r.feed();
    r.cmd(kBoldOn);
    r.cols(QStringLiteral("Item"), QStringLiteral("Amt"));
    r.cmd(kBoldOff);
    // Each line's amount before tax and its discount, so the lines add up to the taxable value.
    for (const BusinessLine &item : inv.items) {
        const QString hsn = item.hsnSac.trimmed();
        if (!hsn.isEmpty())
            r.line(item.description, QStringLiteral("(HSN/SAC: ") + hsn + QLatin1Char(')'));
        else
            r.line(item.description);
        // A line kept without its amount shows quantity x rate.
        const QString amount = item.amount.trimmed().isEmpty() ? Math::lineStep(item).amount : item.amount;
        r.cols(Math::quantityText(item) + QStringLiteral(" x ") + Money::rate(Math::readAmount(item.rate)), businessMoney(amount));
        if (Math::readAmount(item.discount) != 0)
            r.cols(QStringLiteral("  Discount"), money(-Math::readAmount(item.discount)));
    }

    r.feed();
    if (Math::readAmount(inv.totalDiscount) != 0) {
        r.cols(QStringLiteral("Amount"), businessMoney(inv.totalAmount));
        r.cols(QStringLiteral("Discount"), money(-Math::readAmount(inv.totalDiscount)));
    }
    r.cols(QStringLiteral("Taxable"), businessMoney(inv.taxableAmount));
    if (taxed) {
        if (const QList<InvoiceTotals::RateTax> rates = businessRates(inv, interState); !rates.isEmpty()) {
            for (const InvoiceTotals::TaxRow &row : InvoiceTotals::taxRows(rates))
                r.cols(row.label, money(row.amount));
        } else {
            const std::pair<const char *, const QString *> taxes[] = {
                {"CGST", &inv.cgstAmount}, {"SGST", &inv.sgstAmount}, {"IGST", &inv.igstAmount}};
            for (const auto &[label, value] : taxes)
                if (Math::readAmount(*value) != 0)
                    r.cols(QString::fromLatin1(label), businessMoney(*value));
        }
    }
    r.cmd(kBoldOn);
    r.cols(QStringLiteral("Grand Total"), businessMoney(inv.grandTotal));
    r.cmd(kBoldOff);
    if (inv.paidAmount && *inv.paidAmount != QLatin1String("0"))
        r.cols(QStringLiteral("Paid"), businessMoney(*inv.paidAmount));
    if (inv.balanceAmount && *inv.balanceAmount != QLatin1String("0"))
        r.cols(QStringLiteral("Due"), businessMoney(*inv.balanceAmount));
    // Paid on two counters beyond the total: the excess goes back, as a bill's change does.
    if (const double change = InvoiceTotals::change(Math::readAmount(inv.grandTotal),
                                                    Math::readAmount(inv.paidAmount.value_or(QString())));
        change > 0)
        r.cols(QStringLiteral("Change"), money(change));
    r.feed();
    r.cmd(kCenter + kBoldOn);
    r.line(QStringLiteral("Thank you!"));
    r.cmd(kBoldOff);
    r.cmd(kFeedAndCut);
    return r.bytes();
}

EscPosService::Timeouts EscPosService::timeouts() { return g_timeouts; }

void EscPosService::setTimeouts(Timeouts timeouts) { g_timeouts = timeouts; }

QCoro::Task<void> EscPosService::printInvoice(QString host, Invoice invoice, int port, ShopProfile profile)
{
    if (port < 1 || port > 65535)
        throw AppError(QStringLiteral("Invalid printer port %1 (1-65535)").arg(port));
    const Timeouts limits = g_timeouts;
    // Built before connecting so nothing is sent for a receipt that cannot be built.
    const QByteArray bytes = buildInvoiceBytes(invoice, profile);

    QTcpSocket socket;
    const bool connected = co_await qCoro(socket).connectToHost(host, quint16(port), QIODevice::ReadWrite,
                                                                     QAbstractSocket::AnyIPProtocol, limits.connect);
    if (!connected) {
        const QString why = socket.error() == QAbstractSocket::UnknownSocketError || socket.state() != QAbstractSocket::UnconnectedState
                                ? QStringLiteral("Connection timed out")
                                : socket.errorString();
        socket.abort();
        throw AppError(QStringLiteral("Could not connect to printer %1:%2: %3").arg(host).arg(port).arg(why));
    }

    const auto writeFailed = [&](const QString &why) {
        const QString message = QStringLiteral("Could not send receipt to printer %1:%2: %3").arg(host).arg(port).arg(why);
        socket.abort();
        return AppError(message);
    };
    if (socket.write(bytes) != bytes.size())
        throw writeFailed(socket.errorString());
    QDeadlineTimer deadline(limits.write);
    while (socket.bytesToWrite() > 0) {
        if (socket.state() != QAbstractSocket::ConnectedState)
            throw writeFailed(socket.errorString());
        const auto remaining = std::chrono::milliseconds(deadline.remainingTime());
        if (deadline.hasExpired())
            throw writeFailed(QStringLiteral("Write timed out"));
        const auto written = co_await qCoro(socket).waitForBytesWritten(remaining);
        if (!written && socket.bytesToWrite() > 0 && deadline.hasExpired())
            throw writeFailed(QStringLiteral("Write timed out"));
    }

    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState) {
        const auto left = std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 1));
        if (!co_await qCoro(socket).waitForDisconnected(left)) {
            if (socket.bytesToWrite() > 0)
                throw writeFailed(QStringLiteral("Write timed out"));
            socket.abort();
        }
    }
}
