#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <memory>

// A receipt printer found by a scan. Only the address identifies it again.
struct PrinterDevice {
    QString name;
    QString address;
    bool operator==(const PrinterDevice &) const = default;
};

// The process's one connection to a Bluetooth receipt printer. Every operation runs on the
// event loop; failures are thrown as AppError.
class PrinterTransport {
public:
    virtual ~PrinterTransport() = default;

    // Scans for the scan window and completes when the scan has ended.
    virtual QCoro::Task<void> startScan() = 0;
    // The printers found by the last scan (empty before the first).
    virtual QCoro::Task<QList<PrinterDevice>> scanResults() = 0;
    // Completes once connected; throws when the printer cannot be reached.
    virtual QCoro::Task<void> connectDevice(PrinterDevice device) = 0;
    // Completes once every byte has been handed to the printer link; throws otherwise.
    virtual QCoro::Task<void> write(QByteArray bytes) = 0;
    virtual QCoro::Task<void> disconnectDevice() = 0;

    // The process-wide connection; the Bluetooth one is created on first use.
    static PrinterTransport &instance();
    // Replaces it (tests). Takes ownership; null restores the Bluetooth one on next use.
    static void setInstance(std::unique_ptr<PrinterTransport> transport);

    static constexpr int kScanWindowMs = 6000;
    static constexpr int kConnectTimeoutMs = 15000;
    static constexpr int kWriteTimeoutMs = 20000;
};

// RFCOMM over the serial-port profile, discovery with the system's Bluetooth adapter.
std::unique_ptr<PrinterTransport> makeBluetoothPrinterTransport();
