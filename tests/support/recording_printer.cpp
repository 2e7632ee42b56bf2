/*
 * Puts a recorder in the place of the process's printer transport for as long as the recorder
 * lives. The transport slot takes ownership of what it is given, while the test keeps the recorder
 * itself, so calls travel through a small forwarding object to the current recorder. Printer
 * operations that are recorded note the call first, then wait in pause(), and only then fail or
 * take effect.
 */
#include "recording_printer.h"

#include "platform/app_error.h"

#include <QCoro/QCoroTimer>

namespace {
// The instance installed as the process's transport; the transport slot owns a forwarder.
RecordingPrinter *g_current = nullptr;

class Forwarder : public PrinterTransport {
public:
    QCoro::Task<void> startScan() override { return g_current->startScan(); }
    QCoro::Task<QList<PrinterDevice>> scanResults() override { return g_current->scanResults(); }
    QCoro::Task<void> connectDevice(PrinterDevice d) override { return g_current->connectDevice(std::move(d)); }
    QCoro::Task<void> write(QByteArray b) override { return g_current->write(std::move(b)); }
    QCoro::Task<void> disconnectDevice() override { return g_current->disconnectDevice(); }
};
} // namespace

RecordingPrinter::RecordingPrinter()
{
    // One recorder at a time: a second would take over the calls, and the end of either clears the
    // pointer for both.
    g_current = this;
    PrinterTransport::setInstance(std::make_unique<Forwarder>());
}

RecordingPrinter::~RecordingPrinter()
{
    g_current = nullptr;
    PrinterTransport::setInstance(nullptr);
}

QCoro::Task<void> RecordingPrinter::pause()
{
    if (delayMs > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
}

QCoro::Task<void> RecordingPrinter::startScan()
{
    // Listed before the wait, so calls that are still pending or that fail show up too.
    calls << QStringLiteral("scan");
    co_await pause();
    if (failScan)
        throw AppError(QStringLiteral("Bluetooth is off"));
    // Copied after the wait, so devices added during the delay are found. A failed scan keeps the
    // earlier results.
    m_latest = devices;
    co_return;
}

QCoro::Task<QList<PrinterDevice>> RecordingPrinter::scanResults()
{
    // A copy: GCC 12 would move the member out through co_return.
    const QList<PrinterDevice> latest = m_latest;
    co_return latest;
}

QCoro::Task<void> RecordingPrinter::connectDevice(PrinterDevice device)
{
    calls << QStringLiteral("connect:") + device.address;
    co_await pause();
    if (failConnect)
        throw AppError(QStringLiteral("Connection refused"));
    co_return;
}

QCoro::Task<void> RecordingPrinter::write(QByteArray bytes)
{
    calls << QStringLiteral("write:%1").arg(bytes.size());
    co_await pause();
    if (failWrite)
        throw AppError(QStringLiteral("Write failed"));
    // Only successful writes add bytes: a failed write of 3 bytes leaves "write:3" in calls and
    // nothing here.
    written += bytes;
    co_return;
}

QCoro::Task<void> RecordingPrinter::disconnectDevice()
{
    calls << QStringLiteral("disconnect");
    co_await pause();
    if (failDisconnect)
        throw AppError(QStringLiteral("Disconnect failed"));
    co_return;
}
