#pragma once

#include "models/invoice.h"
#include "models/invoice_template.h"
#include "models/shop_profile.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>

// Raw ESC/POS byte streams of receipts (plain text, a few commands, and raster images of the
// lines outside plain ASCII) and sending them to a network receipt printer. A receipt is laid out for the receipt-paper setting in the printer's
// default font, so every printer prints it as built: lines never carried over, figures whole.
class EscPosService {
public:
    // Both for the paper of the receipt-paper setting (ReceiptPaper::width()).
    static QByteArray buildInvoiceBytes(const Invoice &invoice, const ShopProfile &profile);
    static QByteArray buildBusinessTemplateBytes(const InvoiceTemplate &invoice);
    // Columns of a line in font A, the font every printer starts in: 32 on a 58 mm roll ("58",
    // blanks around allowed), 48 on an 80 mm one (anything else).
    static int columnsFor(const QString &paperWidth);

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
    static QString twoCols(const QString &left, const QString &right, int width);
    // Drops control characters (C0, DEL, C1) so stored text cannot carry printer commands.
    static QString withoutControls(const QString &text);

    static constexpr int kColumns58 = 32;
    static constexpr int kColumns80 = 48;
};
