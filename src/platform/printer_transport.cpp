/*
 * Turns Qt's Bluetooth signals into awaitable operations: each one connects signals to a
 * completer, starts the work and then waits for success, an error or a timeout. Connecting,
 * writing and disconnecting share one socket pointer, while a scan touches only the stored device
 * list. write() needs a connectDevice() that has completed, and a failed connect leaves no socket
 * behind. A process-wide slot holds the transport in use and fills itself on first access.
 */
#include "platform/printer_transport.h"

#include "platform/async.h"
#include "platform/app_error.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothServiceInfo>
#include <QBluetoothSocket>
#include <QBluetoothUuid>
#include <QTimer>

namespace {

// A static inside a function is built on the first call, so the slot is ready even for a caller
// that runs during static initialisation.
std::unique_ptr<PrinterTransport> &transportSlot()
{
    static std::unique_ptr<PrinterTransport> transport;
    return transport;
}

class BluetoothPrinterTransport : public PrinterTransport {
public:
    ~BluetoothPrinterTransport() override { dropSocket(); }

    QCoro::Task<void> startScan() override
    {
        QBluetoothDeviceDiscoveryAgent agent;
        Async::Completer<> ended;
        QTimer window;
        window.setSingleShot(true);
        // The lambdas hold copies of the completer that share its state with the one awaited
        // below. The agent is captured by reference, which holds because it lives in the
        // coroutine's frame until the scan is over.
        QObject::connect(&window, &QTimer::timeout, &agent, [&agent, ended] {
            agent.stop();
            ended.complete();
        });
        QObject::connect(&agent, &QBluetoothDeviceDiscoveryAgent::finished, &agent, [ended] { ended.complete(); });
        QObject::connect(&agent, &QBluetoothDeviceDiscoveryAgent::canceled, &agent, [ended] { ended.complete(); });
        QObject::connect(&agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, &agent, [&agent, ended] {
            ended.completeError(std::make_exception_ptr(AppError(agent.errorString())));
        });
        window.start(kScanWindowMs);
        agent.start(QBluetoothDeviceDiscoveryAgent::ClassicMethod);
        // start() can fail at once, and that is thrown here before any waiting. As m_latest is set
        // only at the very end, a failed scan keeps the previous results.
        if (agent.error() != QBluetoothDeviceDiscoveryAgent::NoError)
            throw AppError(agent.errorString());
        co_await ended;
        QList<PrinterDevice> found;
        // The flags are tested with a mask so that dual-mode devices pass: low energy is 1 and
        // base rate 2, so a device with both has 3, and 3 & 2 is not zero. A device with low
        // energy alone gives 1 & 2 = 0 and is left out, as RFCOMM needs classic Bluetooth.
        for (const QBluetoothDeviceInfo &info : agent.discoveredDevices())
            if (info.coreConfigurations() & QBluetoothDeviceInfo::BaseRateCoreConfiguration)
                found.append({info.name(), info.address().toString()});
        m_latest = found;
    }

    QCoro::Task<QList<PrinterDevice>> scanResults() override
    {
        // A copy: GCC 12 would move the member out through co_return.
        const QList<PrinterDevice> latest = m_latest;
        co_return latest;
    }

    QCoro::Task<void> connectDevice(PrinterDevice device) override
    {
        // The old connection goes before the address is even checked, so an invalid address also
        // ends with no connection.
        dropSocket();
        const QBluetoothAddress address(device.address);
        if (address.isNull())
            throw AppError(QStringLiteral("Invalid printer address %1").arg(device.address));
        m_socket = new QBluetoothSocket(QBluetoothServiceInfo::RfcommProtocol);
        Async::Completer<> connected;
        QObject::connect(m_socket, &QBluetoothSocket::connected, m_socket, [connected] { connected.complete(); });
        QBluetoothSocket *socket = m_socket;
        QObject::connect(m_socket, &QBluetoothSocket::errorOccurred, m_socket, [connected, socket] {
            connected.completeError(std::make_exception_ptr(AppError(socket->errorString())));
        });
        m_socket->connectToService(address, QBluetoothUuid(QBluetoothUuid::ServiceClassUuid::SerialPort));
        try {
            co_await Async::withTimeout(wait(connected), std::chrono::milliseconds(kConnectTimeoutMs));
        } catch (...) {
            // An error and a timeout both arrive here. Dropping the socket makes the next write()
            // report "not connected" at once.
            dropSocket();
            throw;
        }
    }

    QCoro::Task<void> write(QByteArray bytes) override
    {
        // Both tests are needed: when the printer closes the link, the pointer stays set but the
        // state changes.
        if (!m_socket || m_socket->state() != QBluetoothSocket::SocketState::ConnectedState)
            throw AppError(QStringLiteral("Printer not connected"));
        Async::Completer<> flushed;
        QBluetoothSocket *socket = m_socket;
        const auto bytesConn = QObject::connect(m_socket, &QBluetoothSocket::bytesWritten, m_socket, [socket, flushed] {
            // bytesWritten comes once per chunk, so only an empty buffer ends the wait. With 1000
            // bytes sent as 600 and 400, the first signal still finds 400 pending and the second
            // finds 0.
            if (socket->bytesToWrite() == 0)
                flushed.complete();
        });
        const auto errorConn = QObject::connect(m_socket, &QBluetoothSocket::errorOccurred, m_socket, [socket, flushed] {
            flushed.completeError(std::make_exception_ptr(AppError(socket->errorString())));
        });
        if (m_socket->write(bytes) != bytes.size())
            throw AppError(m_socket->errorString());
        // With nothing left pending, as for an empty array, no further bytesWritten would come and
        // the wait would run into its timeout.
        if (m_socket->bytesToWrite() == 0)
            flushed.complete();
        try {
            co_await Async::withTimeout(wait(flushed), std::chrono::milliseconds(kWriteTimeoutMs));
        } catch (...) {
            // A connect or disconnect during the wait may have dropped this socket; its
            // connections then go when it is deleted.
            if (m_socket == socket) {
                QObject::disconnect(bytesConn);
                QObject::disconnect(errorConn);
            }
            throw;
        }
        // The socket outlives this write, so handlers left connected would pile up, one pair per
        // call.
        QObject::disconnect(bytesConn);
        QObject::disconnect(errorConn);
    }

    QCoro::Task<void> disconnectDevice() override
    {
        if (!m_socket)
            co_return;
        if (m_socket->state() != QBluetoothSocket::SocketState::UnconnectedState) {
            Async::Completer<> closed;
            QObject::connect(m_socket, &QBluetoothSocket::disconnected, m_socket, [closed] { closed.complete(); });
            m_socket->disconnectFromService();
            // Closing may already have finished inside the call above, and then there is nothing
            // to wait for. Otherwise the link gets 3 seconds to close in order before it is
            // aborted.
            if (m_socket->state() != QBluetoothSocket::SocketState::UnconnectedState) {
                try {
                    co_await Async::withTimeout(wait(closed), std::chrono::milliseconds(3000));
                } catch (const Async::TimeoutError &) {
                    m_socket->abort();
                }
            }
        }
        dropSocket();
    }

private:
    // Wraps a completer in a task, the form handed to withTimeout(). Taking it by value keeps a
    // copy in this coroutine's own frame.
    static QCoro::Task<void> wait(Async::Completer<> c) { co_await c; }

    void dropSocket()
    {
        if (m_socket) {
            // deleteLater() rather than delete, since this may run in a coroutine resumed by one
            // of the socket's own signals.
            m_socket->abort();
            m_socket->deleteLater();
            m_socket = nullptr;
        }
    }

    QList<PrinterDevice> m_latest;
    // Owned here without a QObject parent, so dropSocket() has to release it. Null means no
    // connection, but a set pointer does not prove that one is up.
    QBluetoothSocket *m_socket = nullptr;
};

} // namespace

std::unique_ptr<PrinterTransport> makeBluetoothPrinterTransport()
{
    return std::make_unique<BluetoothPrinterTransport>();
}

PrinterTransport &PrinterTransport::instance()
{
    if (!transportSlot())
        transportSlot() = makeBluetoothPrinterTransport();
    return *transportSlot();
}

// The replaced transport is destroyed here, so a reference taken earlier from instance() must not
// be used afterwards.
void PrinterTransport::setInstance(std::unique_ptr<PrinterTransport> transport) { transportSlot() = std::move(transport); }
