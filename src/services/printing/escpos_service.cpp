#include "services/printing/escpos_service.h"

#include "platform/app_error.h"
#include "utils/format.h"
#include "utils/optional_text.h"
#include "services/documents/invoice_layout_kit.h"

#include <QCoro/QCoroAbstractSocket>
#include <QCoro/QCoroIODevice>
#include <QDeadlineTimer>
#include <QTcpSocket>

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

// Collects the stream; every text passes through withoutControls at least.
class Receipt {
public:
    void cmd(const QByteArray &bytes) { m_out += bytes; }
    void feed() { m_out += '\n'; }
    // A text line as it stands (control characters removed).
    void line(const QString &text) { m_out += EscPosService::withoutControls(text).toUtf8() + '\n'; }
    // A text line reduced to printable ASCII.
    void filtered(const QString &text) { m_out += EscPosService::printable(text).toUtf8() + '\n'; }
    void cols(const QString &left, const QString &right)
    {
        line(EscPosService::twoCols(EscPosService::withoutControls(left), EscPosService::withoutControls(right)));
    }
    QByteArray bytes() const { return m_out; }

private:
    QByteArray m_out;
};

using InvoiceLayoutKit::isGstBill;
using InvoiceLayoutKit::receiptUnitText;
using OptionalText::text;

QString money(double v) { return Money::plain(v); }

} // namespace

QString EscPosService::printable(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (c.unicode() >= 0x20 && c.unicode() <= 0x7E)
            out += c;
    return out;
}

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

QByteArray EscPosService::buildInvoiceBytes(const Invoice &inv, const ShopProfile &profile)
{
    Receipt r;
    r.cmd(kInit + kCenter + kBoldOn + kDouble);
    r.filtered(profile.name);
    r.cmd(kNormal + kBoldOff);
    if (!profile.proprietor.isEmpty())
        r.filtered(QStringLiteral("Prop: ") + profile.proprietor);
    if (!profile.address.isEmpty())
        r.filtered(profile.address);
    if (!profile.phone.isEmpty())
        r.filtered(QStringLiteral("Ph: ") + profile.phone);
    if (!text(profile.gstNumber).isEmpty())
        r.filtered(QStringLiteral("GSTIN: ") + *profile.gstNumber);
    r.feed();
    r.cmd(kLeft);

    r.line(QStringLiteral("Invoice: ") + inv.invoiceNumber);
    r.line(QStringLiteral("Date: ") + Dates::format(inv.date, QStringLiteral("dd-MM-yyyy hh:mm a")));
    r.filtered(QStringLiteral("To: ") + inv.clientName);
    if (!inv.clientAddress.isEmpty())
        r.filtered(inv.clientAddress);
    if (!inv.clientPhone.isEmpty())
        r.filtered(QStringLiteral("Mob: ") + inv.clientPhone);
    if (!text(inv.clientGstNumber).isEmpty())
        r.filtered(QStringLiteral("GSTIN: ") + *inv.clientGstNumber);
    if (const QString supply = InvoiceLayoutKit::placeOfSupplyLine(inv, profile); !supply.isEmpty())
        r.filtered(supply);
    for (const QString &line : InvoiceLayoutKit::receiptDetailLines(inv))
        r.filtered(line);
    const QString time = InvoiceLayoutKit::timeText(inv);
    if (!time.isEmpty())
        r.line(QStringLiteral("Time: ") + time);
    // Periods print as months, as on the A4 bill (Apr 2025 - Jun 2025).
    const QString fee = Dates::monthRange(inv.feeFromMonth, inv.feeToMonth);
    if (!fee.isEmpty())
        r.line(QStringLiteral("Fee: ") + fee);
    if (!text(inv.aadharNo).isEmpty())
        r.filtered(QStringLiteral("Aadhar: ") + *inv.aadharNo);
    if (!text(inv.vehicleNo).isEmpty())
        r.filtered(QStringLiteral("Vehicle: ") + *inv.vehicleNo);

    r.feed();
    r.cmd(kBoldOn);
    r.cols(QStringLiteral("Item"), QStringLiteral("Amt"));
    r.cmd(kBoldOff);
    const bool gst = isGstBill(inv);
    for (const InvoiceItem &item : inv.items) {
        QString first = item.description;
        const QString hsn = text(item.hsnSacCode).trimmed();
        if (gst && !hsn.isEmpty())
            first += QStringLiteral(" (HSN/SAC: ") + hsn + QLatin1Char(')');
        r.filtered(first);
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
        r.filtered(*profile.description);
    r.cmd(kCenter + kBoldOn);
    r.line(QStringLiteral("Thank you!"));
    r.cmd(kBoldOff);
    r.cmd(kFeedAndCut);
    return r.bytes();
}

QByteArray EscPosService::buildBusinessTemplateBytes(const InvoiceTemplate &inv)
{
    Receipt r;
    r.cmd(kInit + kCenter + kBoldOn + kDouble);
    r.filtered(inv.businessName);
    r.cmd(kNormal + kBoldOff);
    if (!text(inv.proprietor).isEmpty())
        r.filtered(QStringLiteral("Prop: ") + *inv.proprietor);
    if (!inv.address.isEmpty())
        r.filtered(inv.address);
    if (!inv.mobileNo.isEmpty())
        r.filtered(QStringLiteral("Ph: ") + inv.mobileNo);
    if (!inv.gstNo.isEmpty())
        r.filtered(QStringLiteral("GST: ") + inv.gstNo);
    r.feed();
    r.cmd(kLeft + kBoldOn);
    r.line(inv.invoiceType);
    r.cmd(kBoldOff);
    r.line(QStringLiteral("Inv No: ") + inv.invoiceNo);
    r.line(QStringLiteral("Date: ") + inv.date + QLatin1Char(' ') + inv.time);
    r.filtered(QStringLiteral("Customer: ") + inv.customerName);
    if (!inv.customerAddress.isEmpty())
        r.filtered(inv.customerAddress);
    if (!inv.customerMobile.isEmpty())
        r.filtered(QStringLiteral("Mob: ") + inv.customerMobile);
    if (!inv.customerGst.isEmpty())
        r.filtered(QStringLiteral("GST: ") + inv.customerGst);

    r.feed();
    r.cmd(kBoldOn);
    r.cols(QStringLiteral("Item"), QStringLiteral("Amt"));
    r.cmd(kBoldOff);
    for (const auto &item : inv.items) {
        r.filtered(item.description);
        r.cols(item.quantity + QStringLiteral(" x ") + item.rate, item.total);
    }

    r.feed();
    r.cols(QStringLiteral("Taxable"), inv.taxableAmount);
    const std::pair<const char *, const QString *> taxes[] = {
        {"CGST", &inv.cgstAmount}, {"SGST", &inv.sgstAmount}, {"IGST", &inv.igstAmount}};
    for (const auto &[label, value] : taxes)
        if (*value != QLatin1String("0.00"))
            r.cols(QString::fromLatin1(label), *value);
    r.cmd(kBoldOn);
    r.cols(QStringLiteral("Grand Total"), inv.grandTotal);
    r.cmd(kBoldOff);
    if (inv.paidAmount && *inv.paidAmount != QLatin1String("0"))
        r.cols(QStringLiteral("Paid"), *inv.paidAmount);
    if (inv.balanceAmount && *inv.balanceAmount != QLatin1String("0"))
        r.cols(QStringLiteral("Due"), *inv.balanceAmount);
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
