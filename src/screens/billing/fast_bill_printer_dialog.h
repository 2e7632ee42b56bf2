#pragma once

#include "platform/printer_transport.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QList>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class Spinner;

// Fast Bill's short printer dialog: "Select Printer", the printers found, and one "Print"
// that connects, prints the stored bill's receipt, remembers the printer and disconnects.
// A successful print closes the dialog; a failed one keeps it open for another try.
class FastBillPrinterDialog : public QFrame {
    Q_OBJECT
public:
    using ReceiptBytes = std::function<QByteArray()>;

    explicit FastBillPrinterDialog(ReceiptBytes receipt, QWidget *parent = nullptr);

    // Shows the dialog over the window of `context`; completes with true when it printed.
    static QCoro::Task<bool> open(QWidget *context, ReceiptBytes receipt);

    const QList<PrinterDevice> &devices() const { return m_devices; }
    const std::optional<PrinterDevice> &selectedDevice() const { return m_selected; }
    const QString &statusText() const { return m_statusText; }
    bool isScanning() const { return m_isScanning; }
    bool isPrinting() const { return m_isPrinting; }
    QPushButton *printButton() const { return m_print; }
    QPushButton *cancelButton() const { return m_cancel; }
    QToolButton *refreshButton() const { return m_refresh; }
    // The tiles of the found printers, in order.
    QList<QPushButton *> deviceTiles() const { return m_tiles; }

    void selectDevice(const PrinterDevice &device);
    QCoro::Task<void> refresh();
    QCoro::Task<void> print();

signals:
    void finished(bool printed);

private:
    QCoro::Task<void> scan();
    void redraw();

    ReceiptBytes m_receipt;
    QList<PrinterDevice> m_devices;
    std::optional<PrinterDevice> m_selected;
    QString m_statusText = QStringLiteral("Scanning...");
    bool m_isScanning = true;
    bool m_isPrinting = false;
    bool m_isConnected = false;
    bool m_closed = false;

    QToolButton *m_refresh = nullptr;
    Spinner *m_spinner = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QList<QPushButton *> m_tiles;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_print = nullptr;
};
