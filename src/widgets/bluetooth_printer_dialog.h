#pragma once

#include "platform/printer_transport.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QList>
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
// A print makes the printer the account's remembered one.
//
// In full ("Bluetooth Printers"), Connect, Print and Disconnect are steps of their own; every
// outcome is told in the status chip and the dialog never closes by itself.
// With oneStepPrint (the Fast Bill's "Select Printer"), one "Print" connects, prints, remembers
// the printer and disconnects; a successful print closes the dialog, a failed one keeps it open
// for another try.
class BluetoothPrinterDialog : public QFrame {
    Q_OBJECT
public:
    // The receipt's bytes at the moment of Print; may throw (reported as "Print failed: ...").
    using ReceiptBytes = std::function<QByteArray()>;

    struct Options {
        bool oneStepPrint = false;
    };

    explicit BluetoothPrinterDialog(ReceiptBytes receipt, QWidget *parent = nullptr);
    BluetoothPrinterDialog(ReceiptBytes receipt, Options options, QWidget *parent = nullptr);

    // Opens the dialog over the window of `context` and completes when it is closed.
    static QCoro::Task<void> open(QWidget *context, ReceiptBytes receipt);
    // The same with options; completes with true when a one-step print printed.
    static QCoro::Task<bool> open(QWidget *context, ReceiptBytes receipt, Options options);

    const QList<PrinterDevice> &devices() const { return m_devices; }
    const std::optional<PrinterDevice> &selectedDevice() const { return m_selected; }
    bool isConnecting() const { return m_isConnecting; }
    bool isConnected() const { return m_isConnected; }
    bool isScanning() const { return m_isScanning; }
    bool isPrinting() const { return m_isPrinting; }
    bool isOneStep() const { return m_options.oneStepPrint; }
    const QString &statusText() const { return m_statusText; }
    QPushButton *printButton() const { return m_print; }
    // Cancel of the one-step form, Close of the full one.
    QPushButton *cancelButton() const { return m_close; }
    QToolButton *refreshButton() const { return m_refresh; }
    // The tiles of the found printers, in order (one-step form).
    QList<QPushButton *> deviceTiles() const { return m_tiles; }

    // Close, Cancel and the back arrow.
    void closeDialog();
    void selectDevice(const PrinterDevice &device);
    QCoro::Task<void> refresh();
    QCoro::Task<void> connectSelected();
    // Full form: prints on the connected printer. One-step: connects first, disconnects after.
    QCoro::Task<void> printReceipt();
    QCoro::Task<void> disconnectPrinter();

signals:
    // Closed: after a one-step print (true), or by Close, Cancel or the back arrow (false).
    void finished(bool printed);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildFull();
    void buildOneStep();
    QCoro::Task<void> scan();
    QCoro::Task<void> printOneStep();
    void redraw();
    void redrawRows();
    void redrawTiles();

    ReceiptBytes m_receipt;
    Options m_options;
    QList<PrinterDevice> m_devices;
    std::optional<PrinterDevice> m_selected;
    bool m_isConnecting = false;
    bool m_isConnected = false;
    bool m_isPrinting = false;
    QString m_statusText = QStringLiteral("Scanning...");
    bool m_isScanning = true;
    bool m_closed = false;

    QToolButton *m_refresh = nullptr;
    Spinner *m_spinner = nullptr;
    QLabel *m_status = nullptr;
    QStackedLayout *m_listPages = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QList<QPushButton *> m_tiles;
    QLabel *m_empty = nullptr;
    QBoxLayout *m_buttonRow = nullptr;
    QPushButton *m_disconnect = nullptr;
    QPushButton *m_connect = nullptr;
    QPushButton *m_print = nullptr;
    QPushButton *m_close = nullptr;
};
