#pragma once

#include "models/invoice.h"
#include "models/invoice_template.h"
#include "models/shop_profile.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>

// Raw ESC/POS byte streams of receipts (42 columns, plain text and a few commands) and sending
// them to a network receipt printer.
class EscPosService {
public:
    static QByteArray buildInvoiceBytes(const Invoice &invoice, const ShopProfile &profile);
    static QByteArray buildBusinessTemplateBytes(const InvoiceTemplate &invoice);

    // Connects to host:port, sends the ordinary receipt, waits until it is written and closes.
    // Throws AppError on a port outside 1..65535, a failed look-up, connect or write, or when
    // the connect or the write takes longer than its time-out.
    static QCoro::Task<void> printInvoice(QString host, Invoice invoice, int port, ShopProfile profile);

    struct Timeouts {
        std::chrono::milliseconds connect{10000};
        std::chrono::milliseconds write{15000};
    };
    static Timeouts timeouts();
    // Tests: shorter limits; default-constructed restores the standard ones.
    static void setTimeouts(Timeouts timeouts);

    // Left text at the start, right text at the end of one line of `width` columns.
    static QString twoCols(const QString &left, const QString &right, int width = 42);
    // Keeps only U+0020..U+007E.
    static QString printable(const QString &text);
    // Drops control characters (C0, DEL, C1) so stored text cannot carry printer commands.
    static QString withoutControls(const QString &text);

    static constexpr int kLineWidth = 42;
};
