#pragma once

#include "platform/printer_transport.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QStackedLayout;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class Spinner;

// Finds Bluetooth receipt printers, connects to the chosen one and prints the receipt on it.
// Every outcome is told in the status chip; the dialog never closes by itself. A print makes
// the printer the account's remembered one.
class BluetoothPrinterDialog : public QWidget {
    Q_OBJECT
public:
    // The receipt's bytes at the moment of Print; may throw (reported as "Print failed: ...").
    using ReceiptBytes = std::function<QByteArray()>;

    explicit BluetoothPrinterDialog(ReceiptBytes receipt, QWidget *parent = nullptr);

    // Opens the dialog over the window of `context` and completes when it is closed.
    static QCoro::Task<void> open(QWidget *context, ReceiptBytes receipt);

    const QList<PrinterDevice> &devices() const { return m_devices; }
    const std::optional<PrinterDevice> &selectedDevice() const { return m_selected; }
    bool isConnecting() const { return m_isConnecting; }
    bool isConnected() const { return m_isConnected; }
    bool isScanning() const { return m_isScanning; }
    const QString &statusText() const { return m_statusText; }

    // Close and the back arrow.
    void closeDialog();
    void selectDevice(const PrinterDevice &device);
    QCoro::Task<void> refresh();
    QCoro::Task<void> connectSelected();
    QCoro::Task<void> printReceipt();
    QCoro::Task<void> disconnectPrinter();

signals:
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<void> scan();
    void redraw();

    ReceiptBytes m_receipt;
    QList<PrinterDevice> m_devices;
    std::optional<PrinterDevice> m_selected;
    bool m_isConnecting = false;
    bool m_isConnected = false;
    QString m_statusText = QStringLiteral("Scanning...");
    bool m_isScanning = true;
    bool m_scanStarted = false;
    bool m_closed = false;

    QToolButton *m_refresh = nullptr;
    Spinner *m_spinner = nullptr;
    QLabel *m_status = nullptr;
    QStackedLayout *m_listPages = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QLabel *m_empty = nullptr;
    QBoxLayout *m_buttonRow = nullptr;
    QPushButton *m_disconnect = nullptr;
    QPushButton *m_connect = nullptr;
    QPushButton *m_print = nullptr;
    QPushButton *m_close = nullptr;
};
