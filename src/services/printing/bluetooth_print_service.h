#pragma once

#include "models/invoice.h"
#include "models/invoice_template.h"
#include "models/shop_profile.h"
#include "platform/printer_transport.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <optional>

// Receipts on a Bluetooth ESC/POS printer through PrinterTransport, remembering per account
// the printer last used.
class BluetoothPrintService {
public:
    // The printers found by a new scan; empty (and logged) when the scan fails.
    static QCoro::Task<QList<PrinterDevice>> scan();
    // Remembers the printer for the current account.
    static QCoro::Task<void> saveLastDevice(PrinterDevice device);
    // The remembered printer when a new scan finds its address; none without one (no scan then).
    static QCoro::Task<std::optional<PrinterDevice>> getLastDevice();

    // Connect, write the receipt, disconnect. True once the bytes were written; a failed
    // connect or write is logged and answers false. The disconnect is always issued.
    static QCoro::Task<bool> printToDevice(PrinterDevice device, Invoice invoice, ShopProfile profile);
    static QCoro::Task<bool> printBusinessToDevice(PrinterDevice device, InvoiceTemplate invoice);
    // False when no remembered printer was found or the print failed.
    static QCoro::Task<bool> printToLastDevice(Invoice invoice, ShopProfile profile);
    static QCoro::Task<bool> printBusinessToLastDevice(InvoiceTemplate invoice);

    static QString addressKey();
    static QString nameKey();

private:
    static QCoro::Task<bool> _print(PrinterDevice device, QByteArray bytes, QString failure);
};
