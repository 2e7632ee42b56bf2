/*
 * Finds Bluetooth printers and sends them receipts as ESC/POS bytes. The last-printer calls look
 * up the remembered address with a fresh scan and then join the direct ones, which build the bytes
 * and pass them to _print. There, g_busy gives one print at a time the shared transport.
 */
#include "services/printing/bluetooth_print_service.h"

#include "platform/account_scope.h"
#include "platform/async.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/printing/escpos_service.h"

namespace {

// One print holds the connection from connect to disconnect; later prints wait their turn.
std::optional<Async::Completer<>> g_busy;

QCoro::Task<void> acquire()
{
    // Tested again after each wake-up, because another waiting print may have taken the turn
    // first.
    while (g_busy && !g_busy->isCompleted())
        co_await *g_busy;
    g_busy.emplace();
}

void release()
{
    // The completed object stays in place; acquire reads it as free and replaces it.
    if (g_busy)
        g_busy->complete();
}

} // namespace

QString BluetoothPrintService::addressKey()
{
    return AccountScope::key(QStringLiteral("last_bluetooth_printer_address"));
}

QString BluetoothPrintService::nameKey() { return AccountScope::key(QStringLiteral("last_bluetooth_printer_name")); }

QCoro::Task<QList<PrinterDevice>> BluetoothPrintService::scan()
{
    try {
        PrinterTransport &transport = PrinterTransport::instance();
        co_await transport.startScan();
        co_return co_await transport.scanResults();
    } catch (...) {
        Log::error(QStringLiteral("Error scanning for bluetooth devices"), Log::currentExceptionText());
    }
    co_return QList<PrinterDevice>{};
}

QCoro::Task<void> BluetoothPrintService::saveLastDevice(PrinterDevice device)
{
    Preferences::instance().setString(addressKey(), device.address);
    Preferences::instance().setString(nameKey(), device.name);
    co_return;
}

QCoro::Task<std::optional<PrinterDevice>> BluetoothPrintService::getLastDevice()
{
    const QString address = Preferences::instance().stringOr(addressKey());
    if (address.isEmpty())
        co_return std::nullopt;
    const QList<PrinterDevice> found = co_await scan();
    // Matched by address, as names need not be unique; the device returned is the scanned one.
    for (const PrinterDevice &d : found)
        if (d.address == address)
            co_return d;
    co_return std::nullopt;
}

QCoro::Task<bool> BluetoothPrintService::_print(PrinterDevice device, QByteArray bytes, QString failure)
{
    co_await acquire();
    PrinterTransport &transport = PrinterTransport::instance();
    bool written = false;
    try {
        co_await transport.connectDevice(device);
        co_await transport.write(bytes);
        written = true;
    } catch (...) {
        Log::error(failure, Log::currentExceptionText());
    }
    // Placed after the first try block because co_await is not allowed inside a catch handler. It
    // is reached after a failed connect or write too.
    try {
        co_await transport.disconnectDevice();
    } catch (...) {
        // Released before rethrowing, or later prints would wait forever. The caller then gets the
        // exception instead of a result, even if the bytes were written.
        release();
        throw;
    }
    release();
    co_return written;
}

QCoro::Task<bool> BluetoothPrintService::printToDevice(PrinterDevice device, Invoice invoice, ShopProfile profile)
{
    // The receipt is built as an argument, before _print takes its turn, so an exception while
    // building leaves g_busy untouched.
    co_return co_await _print(std::move(device), EscPosService::buildInvoiceBytes(invoice, profile),
                              QStringLiteral("Error printing to device"));
}

QCoro::Task<bool> BluetoothPrintService::printBusinessToDevice(PrinterDevice device, InvoiceTemplate invoice)
{
    co_return co_await _print(std::move(device), EscPosService::buildBusinessTemplateBytes(invoice),
                              QStringLiteral("Error printing business template to device"));
}

QCoro::Task<bool> BluetoothPrintService::printToLastDevice(Invoice invoice, ShopProfile profile)
{
    const std::optional<PrinterDevice> device = co_await getLastDevice();
    if (!device)
        co_return false;
    co_return co_await printToDevice(*device, std::move(invoice), std::move(profile));
}

QCoro::Task<bool> BluetoothPrintService::printBusinessToLastDevice(InvoiceTemplate invoice)
{
    const std::optional<PrinterDevice> device = co_await getLastDevice();
    if (!device)
        co_return false;
    co_return co_await printBusinessToDevice(*device, std::move(invoice));
}
