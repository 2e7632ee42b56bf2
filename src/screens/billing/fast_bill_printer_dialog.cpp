/*
 * Finds Bluetooth printers and prints one receipt on the chosen one, with coroutines working over
 * a small set of state members. scan(), refresh(), selectDevice() and print() change the devices,
 * the selection, the status text and the busy flags, then call redraw(), which rebuilds the view
 * from them. Cancel and a successful print both set m_closed before they emit finished(), and
 * open() turns that signal into the awaited result. The dialog can go away during an await, so
 * scan() and print() check a QPointer and m_closed before they touch the view again.
 */
#include "screens/billing/fast_bill_printer_dialog.h"

#include "platform/async.h"
#include "platform/log.h"
#include "services/printing/bluetooth_print_service.h"
#include "widgets/icons.h"
#include "widgets/overlay.h"
#include "widgets/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

FastBillPrinterDialog::FastBillPrinterDialog(ReceiptBytes receipt, QWidget *parent)
    : QFrame(parent), m_receipt(std::move(receipt))
{
    setObjectName(QStringLiteral("fastBillPrinterDialog"));
    setStyleSheet(QStringLiteral("QFrame#fastBillPrinterDialog { background: white; border-radius: 16px; }"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(20, 20, 20, 16);
    col->setSpacing(12);
    auto *titleRow = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Select Printer"));
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600; color: #1F2937;"));
    titleRow->addWidget(title, 1);
    m_spinner = new Spinner(20);
    titleRow->addWidget(m_spinner);
    m_refresh = new QToolButton;
    m_refresh->setObjectName(QStringLiteral("refreshPrinters"));
    m_refresh->setAutoRaise(true);
    m_refresh->setToolTip(QStringLiteral("Refresh"));
    m_refresh->setIcon(Icons::icon(QStringLiteral("refresh"), QColor(0x25, 0x63, 0xEB), 22));
    titleRow->addWidget(m_refresh);
    col->addLayout(titleRow);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("printerStatus"));
    m_status->setWordWrap(true);
    m_status->setStyleSheet(QStringLiteral("color: #6B7280;"));
    col->addWidget(m_status);
    m_list = new QWidget;
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(4);
    col->addWidget(m_list);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setProperty("variant", QStringLiteral("text"));
    m_print = new QPushButton(QStringLiteral("Print"));
    m_print->setObjectName(QStringLiteral("printButton"));
    m_print->setProperty("variant", QStringLiteral("filled"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_print);
    col->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Set before the signal, so a scan or print still waiting finds the dialog closed and
        // neither redraws it nor emits a second result.
        m_closed = true;
        emit finished(false);
    });
    connect(m_print, &QPushButton::clicked, this,
            [this] { Async::startDetached(print(), QStringLiteral("Error printing")); });
    connect(m_refresh, &QToolButton::clicked, this,
            [this] { Async::startDetached(refresh(), QStringLiteral("Error scanning for bluetooth devices")); });
    redraw();
    // Calls scan() directly, because m_isScanning starts as true and refresh() would return at
    // once. The redraw above has already put up "Scanning...".
    Async::startDetached(scan(), QStringLiteral("Error scanning for bluetooth devices"));
}

QCoro::Task<bool> FastBillPrinterDialog::open(QWidget *context, ReceiptBytes receipt)
{
    auto *dialog = new FastBillPrinterDialog(std::move(receipt));
    auto *overlay = new Overlay(context, dialog);
    overlay->setDismissible(false);
    overlay->setMaxContentWidth(420);
    connect(dialog, &FastBillPrinterDialog::finished, overlay, [overlay](bool printed) { overlay->finish(printed); });
    const QVariant result = co_await Overlay::run(overlay);
    // A result without a value reads as false, the same answer as Cancel.
    co_return result.toBool();
}

void FastBillPrinterDialog::selectDevice(const PrinterDevice &device)
{
    m_selected = device;
    // A link left open by an earlier try may belong to another printer, so a tap on a tile makes
    // the next print() connect again.
    m_isConnected = false;
    redraw();
}

QCoro::Task<void> FastBillPrinterDialog::scan()
{
    QPointer<FastBillPrinterDialog> self(this);
    const QList<PrinterDevice> found = co_await BluetoothPrintService::scan();
    if (!self || self->m_closed)
        co_return;
    // The list is replaced as a whole while m_selected is left alone, so a printer chosen before a
    // refresh stays chosen.
    m_devices = found;
    m_isScanning = false;
    m_statusText = found.isEmpty() ? QStringLiteral("No devices found")
                                   : QStringLiteral("Found %1 device(s)").arg(found.size());
    redraw();
}

QCoro::Task<void> FastBillPrinterDialog::refresh()
{
    // One scan at a time: a call during a running scan, the constructor's first one included,
    // changes nothing.
    if (m_isScanning)
        co_return;
    m_isScanning = true;
    m_statusText = QStringLiteral("Scanning...");
    redraw();
    co_await scan();
}

QCoro::Task<void> FastBillPrinterDialog::print()
{
    if (!m_selected || m_isPrinting)
        co_return;
    QPointer<FastBillPrinterDialog> self(this);
    // Copied because another tile can be tapped during the awaits below; the printer that is
    // connected is then also the one that is remembered.
    const PrinterDevice device = *m_selected;
    m_isPrinting = true;
    m_statusText = QStringLiteral("Printing...");
    redraw();
    QString failure;
    try {
        // Connects unless an earlier try has already left the link marked as open.
        if (!m_isConnected) {
            co_await PrinterTransport::instance().connectDevice(device);
            if (self)
                m_isConnected = true;
        }
        const QByteArray bytes = m_receipt ? m_receipt() : QByteArray();
        // Printed only once the printer link has taken every byte.
        co_await PrinterTransport::instance().write(bytes);
        // Remembered after the write has completed, so a printer that refused the link or the
        // bytes does not become the last device.
        co_await BluetoothPrintService::saveLastDevice(device);
        co_await PrinterTransport::instance().disconnectDevice();
        if (self)
            m_isConnected = false;
    } catch (...) {
        // Kept as text, because it is shown further down, once it is known that the dialog is
        // still there.
        failure = Log::currentExceptionText();
    }
    if (!self || self->m_closed)
        co_return;
    m_isPrinting = false;
    if (failure.isEmpty()) {
        m_closed = true;
        emit finished(true);
        co_return;
    }
    m_statusText = QStringLiteral("Print failed: ") + failure;
    redraw();
}

void FastBillPrinterDialog::redraw()
{
    m_status->setText(m_statusText);
    m_spinner->setVisible(m_isScanning);
    m_refresh->setVisible(!m_isScanning);
    m_refresh->setEnabled(!m_isScanning);
    // redraw() can run inside a tile's own clicked signal, through selectDevice(), so the old
    // tiles are deleted later from the event loop and not while they are still emitting.
    for (QPushButton *t : std::as_const(m_tiles))
        t->deleteLater();
    m_tiles.clear();
    for (const PrinterDevice &d : std::as_const(m_devices)) {
        // Matched by address, since a new scan brings new PrinterDevice values for the same
        // printer.
        const bool selected = m_selected && m_selected->address == d.address;
        auto *tile = new QPushButton(d.name + QLatin1Char('\n') + d.address);
        tile->setObjectName(QStringLiteral("printerTile"));
        tile->setCursor(Qt::PointingHandCursor);
        tile->setLayoutDirection(Qt::RightToLeft); // the check at the end of the tile
        if (selected)
            tile->setIcon(Icons::icon(QStringLiteral("check_circle"), QColor(0x25, 0x63, 0xEB), 22));
        tile->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px 12px; border-radius: 8px;"
                                           " border: none; background: %1; }")
                                .arg(selected ? QStringLiteral("#EFF6FF") : QStringLiteral("transparent")));
        connect(tile, &QPushButton::clicked, this, [this, d] { selectDevice(d); });
        m_rows->addWidget(tile);
        m_tiles << tile;
    }
    m_list->setVisible(!m_devices.isEmpty());
    // The same condition that print() checks on entry, so the button is off whenever a press would
    // do nothing.
    m_print->setEnabled(m_selected.has_value() && !m_isPrinting);
}
