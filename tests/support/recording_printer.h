#pragma once

#include "platform/printer_transport.h"

#include <QStringList>

// Stands in for the Bluetooth printer connection while it lives: scans find `devices` at once,
// each operation can be told to fail, and every call is recorded in order:
// "scan", "connect:<address>", "write:<byte count>", "disconnect".
class RecordingPrinter : public PrinterTransport {
public:
    RecordingPrinter();
    ~RecordingPrinter() override;

    QList<PrinterDevice> devices;
    // Each operation first waits this long on the event loop (0: completes at once).
    int delayMs = 0;
    bool failScan = false, failConnect = false, failWrite = false, failDisconnect = false;
    QStringList calls;
    QByteArray written;

    QCoro::Task<void> startScan() override;
    QCoro::Task<QList<PrinterDevice>> scanResults() override;
    QCoro::Task<void> connectDevice(PrinterDevice device) override;
    QCoro::Task<void> write(QByteArray bytes) override;
    QCoro::Task<void> disconnectDevice() override;

private:
    QCoro::Task<void> pause();
    QList<PrinterDevice> m_latest;
};
