/*
 * Lets the user pick a Bluetooth printer and send it a receipt, in one of two forms: a full dialog
 * with separate connect, print and disconnect steps, or a short one whose Print button does all of
 * them and then closes. The constructor builds one form, and both fill the same core widget
 * pointers. The actions are coroutines that change the state fields and call redraw(), which
 * derives the widgets from that state. After waiting, they drop their result if the dialog is gone
 * or closed. The finished() signal carries whether the receipt was printed, and open() hands that
 * to its caller.
 */
#include "widgets/bluetooth_printer_dialog.h"

#include "platform/async.h"
#include "platform/log.h"
#include "services/printing/bluetooth_print_service.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/overlay.h"
#include "widgets/spinner.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>

namespace {

// One found printer: icon, name over address, and a check while the dialog is connected.
class DeviceRow : public QFrame {
public:
    DeviceRow(const PrinterDevice &device, bool selected, bool connected, std::function<void()> onTap)
        : m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("deviceRow"));
        setProperty("address", device.address);
        setProperty("selected", selected);
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(selected ? QStringLiteral("QFrame#deviceRow { background: #F9FAFB; border-radius: 8px; }")
                               : QStringLiteral("QFrame#deviceRow { background: transparent; }"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(12);
        auto *glyph = new QLabel;
        glyph->setPixmap(Icons::icon(QStringLiteral("print"), QColor(0x4B, 0x55, 0x63), 24).pixmap(24, 24));
        row->addWidget(glyph);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = new QLabel(device.name);
        name->setStyleSheet(QStringLiteral("font-size: 15px; color: #1F2937;"));
        auto *address = new QLabel(device.address);
        address->setStyleSheet(QStringLiteral("font-size: 13px; color: #6B7280;"));
        texts->addWidget(name);
        texts->addWidget(address);
        row->addLayout(texts, 1);
        if (selected && connected) {
            auto *check = new QLabel;
            check->setObjectName(QStringLiteral("connectedMark"));
            check->setPixmap(Icons::icon(QStringLiteral("check_circle"), QColor(0x10, 0xB9, 0x81), 24).pixmap(24, 24));
            row->addWidget(check);
        }
    }

protected:
    // A tap counts on release and inside the row, so pressing a row and sliding off it before
    // letting go selects nothing.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

QPushButton *dialogButton(const QString &text, const char *name, const char *variant = "")
{
    auto *b = new QPushButton(text);
    b->setObjectName(QString::fromLatin1(name));
    // Sized by their own hint: a fixed minimum let a short window squeeze the padded label
    // out of the button. The smaller padding keeps four of them on one line.
    b->setStyleSheet(QStringLiteral("QPushButton { padding: 10px 18px; font-size: 14px; }"));
    b->setCursor(Qt::PointingHandCursor);
    // With an empty variant the property is not set at all, and the button keeps the look of a
    // plain one.
    if (*variant)
        b->setProperty("variant", QString::fromLatin1(variant));
    return b;
}

} // namespace

BluetoothPrinterDialog::BluetoothPrinterDialog(ReceiptBytes receipt, QWidget *parent)
    : BluetoothPrinterDialog(std::move(receipt), Options{}, parent)
{
}

BluetoothPrinterDialog::BluetoothPrinterDialog(ReceiptBytes receipt, Options options, QWidget *parent)
    : QFrame(parent), m_receipt(std::move(receipt)), m_options(options)
{
    // The builder must run first: the connections and redraw() below use m_refresh, m_print,
    // m_close, m_status, m_spinner and the list, which both forms create.
    if (m_options.oneStepPrint)
        buildOneStep();
    else
        buildFull();
    // A click handler cannot wait for a coroutine, so the step is started detached, with a text
    // that says what failed.
    connect(m_refresh, &QToolButton::clicked, this,
            [this] { Async::startDetached(refresh(), QStringLiteral("Error scanning for bluetooth devices")); });
    connect(m_print, &QPushButton::clicked, this,
            [this] { Async::startDetached(printReceipt(), QStringLiteral("Error printing receipt")); });
    connect(m_close, &QPushButton::clicked, this, &BluetoothPrinterDialog::closeDialog);
    redraw();
    // The first scan starts with the dialog and is not waited for.
    Async::startDetached(scan(), QStringLiteral("Error scanning for bluetooth devices"));
}

// Builds the full form: a title line that stays put and a scrolling body with the status, the
// printer list and four buttons. It also creates the widgets that just this form has, among them
// m_connect, m_disconnect, m_listPages and m_buttonRow.
void BluetoothPrinterDialog::buildFull()
{
    setObjectName(QStringLiteral("bluetoothPrinterDialog"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QBoxLayout *card = nullptr;
    outer->addWidget(Dialogs::makeDialogCard(QString(), &card));

    auto *titleLine = new QHBoxLayout;
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    back->setIcon(Icons::icon(QStringLiteral("arrow_back"), QColor(0x1F, 0x29, 0x37), 24));
    back->setAutoRaise(true);
    connect(back, &QToolButton::clicked, this, &BluetoothPrinterDialog::closeDialog);
    titleLine->addWidget(back);
    auto *title = new QLabel(QStringLiteral("Bluetooth Printers"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600; color: #1F2937;"));
    titleLine->addWidget(title, 1);
    m_refresh = new QToolButton;
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_refresh->setIcon(Icons::icon(QStringLiteral("refresh"), QColor(0x25, 0x63, 0xEB), 24));
    m_refresh->setAutoRaise(true);
    m_refresh->setFixedSize(36, 36);
    // The spinner lies inside the button: 36 less a margin of 8 on both sides leaves 20, the size
    // it is given. redraw() takes the icon away while the spinner shows, so the two do not
    // overlap.
    auto *spinnerBox = new QHBoxLayout(m_refresh);
    spinnerBox->setContentsMargins(8, 8, 8, 8);
    m_spinner = new Spinner(20);
    spinnerBox->addWidget(m_spinner);
    titleLine->addWidget(m_refresh);
    card->addLayout(titleLine);

    // The body scrolls when the window is too low for it.
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("statusChip"));
    m_status->setWordWrap(true);
    m_status->setStyleSheet(QStringLiteral(
        "background: #EFF6FF; color: #1E3A8A; border-radius: 12px; padding: 6px 12px; font-size: 13px;"));
    col->addWidget(m_status, 0, Qt::AlignLeft);
    // A box of fixed height: the found printers, or a centred line when there are none.
    auto *listBox = new QWidget;
    listBox->setFixedHeight(240);
    // The order of adding fixes the page numbers that redrawRows() switches between: 0 for the
    // list, 1 for the "No devices found" line.
    m_listPages = new QStackedLayout(listBox);
    auto *listScroll = new QScrollArea;
    listScroll->setObjectName(QStringLiteral("deviceList"));
    listScroll->setWidgetResizable(true);
    listScroll->setFrameShape(QFrame::NoFrame);
    m_list = new QWidget;
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(4);
    // The stretch pushes a short list to the top. redrawRows() counts on it being the last item
    // and inserts the rows before it.
    m_rows->addStretch(1);
    listScroll->setWidget(m_list);
    m_listPages->addWidget(listScroll);
    m_empty = new QLabel(QStringLiteral("No devices found"));
    m_empty->setObjectName(QStringLiteral("noDevices"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color: #6B7280;"));
    m_listPages->addWidget(m_empty);
    col->addWidget(listBox);

    m_disconnect = dialogButton(QStringLiteral("Disconnect"), "disconnectButton", "outlined");
    m_connect = dialogButton(QStringLiteral("Connect"), "connectButton");
    m_print = dialogButton(QStringLiteral("Print"), "printButton");
    m_close = dialogButton(QStringLiteral("Close"), "closeButton", "text");
    m_buttonRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_buttonRow->setSpacing(8);
    for (QPushButton *b : {m_disconnect, m_connect, m_print, m_close})
        m_buttonRow->addWidget(b);
    m_buttonRow->setAlignment(Qt::AlignCenter);
    col->addLayout(m_buttonRow);
    scroll->setWidget(body);
    card->addWidget(scroll);
    // The scroll areas show the card's white through them.
    for (QScrollArea *area : {scroll, listScroll}) {
        // This loop has to come after both setWidget() calls, because area->widget() is null until
        // then.
        area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        area->viewport()->setAutoFillBackground(false);
        // setWidget() turns the automatic background on for the widget it takes, so it is turned
        // off again here, afterwards.
        area->widget()->setAutoFillBackground(false);
        area->widget()->setObjectName(QStringLiteral("scrollBody"));
        // Tied to the object name so that the transparent background does not spread to the
        // labels, rows and buttons inside.
        area->widget()->setStyleSheet(QStringLiteral("QWidget#scrollBody { background: transparent; }"));
    }

    // These two are connected here and not in the constructor because the one-step form has no
    // such buttons.
    connect(m_disconnect, &QPushButton::clicked, this,
            [this] { Async::startDetached(disconnectPrinter(), QStringLiteral("Error disconnecting printer")); });
    connect(m_connect, &QPushButton::clicked, this,
            [this] { Async::startDetached(connectSelected(), QStringLiteral("Error connecting printer")); });
}

// Builds the short form. It fills the pointers the constructor and redraw() share, but makes no
// connect or disconnect button, no list pages and no m_buttonRow, which is why redraw() and
// resizeEvent() return early for it.
void BluetoothPrinterDialog::buildOneStep()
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
    // No trailing stretch here, unlike the full form: redrawTiles() appends its tiles and keeps
    // track of them in m_tiles instead of by layout position.
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(4);
    col->addWidget(m_list);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    // Cancel takes the part of m_close, so the constructor connects it to closeDialog() as it does
    // the full form's Close.
    m_close = new QPushButton(QStringLiteral("Cancel"));
    m_close->setObjectName(QStringLiteral("cancelButton"));
    m_close->setProperty("variant", QStringLiteral("text"));
    m_print = new QPushButton(QStringLiteral("Print"));
    m_print->setObjectName(QStringLiteral("printButton"));
    m_print->setProperty("variant", QStringLiteral("filled"));
    buttons->addWidget(m_close);
    buttons->addWidget(m_print);
    col->addLayout(buttons);
}

// For callers that do not need the outcome: the result of the other overload is dropped.
QCoro::Task<void> BluetoothPrinterDialog::open(QWidget *context, ReceiptBytes receipt)
{
    co_await open(context, std::move(receipt), Options{});
}

// Shows the dialog in an overlay and waits for its end. True comes back when a one-step print went
// through; Cancel, Close and the back arrow give false, and so does closing the full form after a
// print.
QCoro::Task<bool> BluetoothPrinterDialog::open(QWidget *context, ReceiptBytes receipt, Options options)
{
    auto *dialog = new BluetoothPrinterDialog(std::move(receipt), options);
    auto *overlay = new Overlay(context, dialog);
    overlay->setDismissible(false);
    if (options.oneStepPrint)
        overlay->setMaxContentWidth(420);
    // Carries the outcome across: finished(true) becomes the overlay's result, which arrives below
    // as a QVariant and is turned back into a bool.
    connect(dialog, &BluetoothPrinterDialog::finished, overlay, [overlay](bool printed) { overlay->finish(printed); });
    const QVariant result = co_await Overlay::run(overlay);
    co_return result.toBool();
}

void BluetoothPrinterDialog::closeDialog()
{
    // Closing leaves the connection as it is; later results of running steps are dropped.
    m_closed = true;
    // Sent after m_closed is set, so a step that resumes while the signal is handled, or later,
    // already finds the dialog closed. Running coroutines are not stopped; they go on to their
    // next check of the flag.
    emit finished(false);
}

void BluetoothPrinterDialog::selectDevice(const PrinterDevice &device)
{
    // Kept as a copy and not as a position in m_devices, so the selection outlives a rescan that
    // replaces the list or brings it in another order.
    m_selected = device;
    // A one-step print connects to the printer chosen now.
    if (m_options.oneStepPrint)
        m_isConnected = false;
    redraw();
}

// Fetches the printers and replaces the whole list with them. It does not set m_isScanning itself
// but clears it at the end, for refresh() as well as for the first scan.
QCoro::Task<void> BluetoothPrinterDialog::scan()
{
    // Taken before the wait, since the dialog can be destroyed while the coroutine is suspended.
    // The pointer then reads as null, and the test below must look at it before touching m_closed.
    QPointer<BluetoothPrinterDialog> self(this);
    const QList<PrinterDevice> found = co_await BluetoothPrintService::scan();
    if (!self || self->m_closed)
        co_return;
    m_devices = found;
    m_isScanning = false;
    m_statusText = found.isEmpty() ? QStringLiteral("No devices found")
                                   : QStringLiteral("Found %1 device(s)").arg(found.size());
    redraw();
}

QCoro::Task<void> BluetoothPrinterDialog::refresh()
{
    // One scan at a time: a second request during a running one is ignored, so two results cannot
    // overwrite each other.
    if (m_isScanning)
        co_return;
    m_isScanning = true;
    m_statusText = QStringLiteral("Scanning...");
    redraw();
    // Nothing follows this wait on purpose to keep: scan() clears the flag and redraws, and the
    // dialog may be gone by the time it returns.
    co_await scan();
}

QCoro::Task<void> BluetoothPrinterDialog::connectSelected()
{
    // Needs a chosen printer and no attempt under way. redraw() disables the button in the same
    // cases, but a click can still come in before that.
    if (!m_selected || m_isConnecting)
        co_return;
    QPointer<BluetoothPrinterDialog> self(this);
    // Copied because the user may pick another row during the wait; the status then still names
    // the printer this attempt was for.
    const PrinterDevice device = *m_selected;
    m_isConnecting = true;
    m_statusText = QStringLiteral("Connecting...");
    redraw();
    // Stays empty unless a step throws. Catching here turns the error into a status text, and both
    // outcomes go through the same check that the dialog is still there.
    QString failure;
    try {
        co_await PrinterTransport::instance().connectDevice(device);
    } catch (...) {
        failure = Log::currentExceptionText();
    }
    if (!self || self->m_closed)
        co_return;
    if (failure.isEmpty()) {
        m_isConnected = true;
        m_statusText = QStringLiteral("Connected to ") + device.name;
    } else {
        m_statusText = QStringLiteral("Connect failed: ") + failure;
    }
    // Cleared on success and on failure alike, so that Connect can be used again.
    m_isConnecting = false;
    redraw();
}

// Runs the Print button for both forms. The full form prints over the connection made before and
// keeps it open, so the same receipt can be printed again without connecting anew.
QCoro::Task<void> BluetoothPrinterDialog::printReceipt()
{
    if (m_options.oneStepPrint) {
        co_await printOneStep();
        co_return;
    }
    if (!m_selected || !m_isConnected)
        co_return;
    QPointer<BluetoothPrinterDialog> self(this);
    const PrinterDevice device = *m_selected;
    QString failure;
    try {
        // The bytes are made anew for each print, and an unset function gives an empty array. As
        // this happens inside the try, an error while making them is shown as a failed print.
        const QByteArray bytes = m_receipt ? m_receipt() : QByteArray();
        // "Printed" only once the printer link has taken every byte: a lost receipt is not
        // reported as printed.
        co_await PrinterTransport::instance().write(bytes);
        // Reached after the write has succeeded, so a printer that refused the receipt is not
        // remembered as the last one used.
        co_await BluetoothPrintService::saveLastDevice(device);
    } catch (...) {
        failure = Log::currentExceptionText();
    }
    if (!self || self->m_closed)
        co_return;
    m_statusText = failure.isEmpty() ? QStringLiteral("Printed") : QStringLiteral("Print failed: ") + failure;
    redraw();
}

// Connects, writes, remembers the printer and disconnects, in that order. Success closes the
// dialog with true; an error in one of these steps leaves it open with the reason in the status,
// so the user can try again or pick another printer.
QCoro::Task<void> BluetoothPrinterDialog::printOneStep()
{
    if (!m_selected || m_isPrinting)
        co_return;
    QPointer<BluetoothPrinterDialog> self(this);
    const PrinterDevice device = *m_selected;
    // Set before the first wait, so a second tap on Print returns at the guard above and the
    // receipt is not sent twice.
    m_isPrinting = true;
    m_statusText = QStringLiteral("Printing...");
    redraw();
    QString failure;
    try {
        if (!m_isConnected) {
            co_await PrinterTransport::instance().connectDevice(device);
            if (self)
                m_isConnected = true;
        }
        const QByteArray bytes = m_receipt ? m_receipt() : QByteArray();
        // Printed only once the printer link has taken every byte.
        co_await PrinterTransport::instance().write(bytes);
        co_await BluetoothPrintService::saveLastDevice(device);
        co_await PrinterTransport::instance().disconnectDevice();
        if (self)
            m_isConnected = false;
    } catch (...) {
        failure = Log::currentExceptionText();
    }
    if (!self || self->m_closed)
        co_return;
    m_isPrinting = false;
    if (failure.isEmpty()) {
        // Marks the dialog closed before the signal, as closeDialog() does, so a scan still
        // running drops its result. No redraw follows, because the receiver of finished() may take
        // the dialog down.
        m_closed = true;
        emit finished(true);
        co_return;
    }
    m_statusText = QStringLiteral("Print failed: ") + failure;
    redraw();
}

QCoro::Task<void> BluetoothPrinterDialog::disconnectPrinter()
{
    if (!m_isConnected)
        co_return;
    QPointer<BluetoothPrinterDialog> self(this);
    QString failure;
    try {
        co_await PrinterTransport::instance().disconnectDevice();
    } catch (...) {
        failure = Log::currentExceptionText();
    }
    if (!self || self->m_closed)
        co_return;
    // After a failure m_isConnected stays true, so the Disconnect button remains enabled for
    // another try.
    if (failure.isEmpty()) {
        m_isConnected = false;
        m_statusText = QStringLiteral("Disconnected");
    } else {
        m_statusText = QStringLiteral("Disconnect failed: ") + failure;
    }
    redraw();
}

// Brings the widgets in line with the state fields; call it after changing one of them. It also
// rebuilds the printer list, so pointers to single rows or tiles do not survive it.
void BluetoothPrinterDialog::redraw()
{
    m_status->setText(m_statusText.isEmpty() ? QStringLiteral("Select a printer") : m_statusText);
    m_refresh->setEnabled(!m_isScanning);
    m_spinner->setVisible(m_isScanning);
    if (m_options.oneStepPrint) {
        // Here the spinner stands beside the button and replaces it during a scan. In the full
        // form it is a child of the button, so hiding the button would hide the spinner too, and
        // the icon is removed instead.
        m_refresh->setVisible(!m_isScanning);
        redrawTiles();
        // A chosen printer is enough, as the print connects by itself; the full form below also
        // asks for a connection.
        m_print->setEnabled(m_selected.has_value() && !m_isPrinting);
        return;
    }
    m_refresh->setIcon(m_isScanning ? QIcon() : Icons::icon(QStringLiteral("refresh"), QColor(0x25, 0x63, 0xEB), 24));
    redrawRows();
    m_disconnect->setEnabled(m_isConnected);
    m_connect->setEnabled(m_selected && !m_isConnecting);
    m_print->setEnabled(m_selected && m_isConnected);
}

void BluetoothPrinterDialog::redrawRows()
{
    // Rows are rebuilt from the state; the trailing stretch stays.
    while (m_rows->count() > 1) {
        // takeAt() hands the item over without deleting it or its widget, so both are deleted
        // here. With three rows and the stretch the count goes from 4 to 1, and the stretch is
        // left.
        QLayoutItem *item = m_rows->takeAt(0);
        delete item->widget();
        delete item;
    }
    int at = 0;
    for (const PrinterDevice &device : std::as_const(m_devices)) {
        // Compared by address, since two printers of the same model can carry the same name.
        const bool selected = m_selected && m_selected->address == device.address;
        // Inserted at 0, 1, 2 and so on, which keeps the order of the scan and leaves the stretch
        // last. The device is captured by value because m_devices may have been replaced before
        // the queued call runs.
        m_rows->insertWidget(at++, new DeviceRow(device, selected, m_isConnected, [this, device] {
            // Deferred: the tapped row is rebuilt by the selection.
            QMetaObject::invokeMethod(this, [this, device] { selectDevice(device); }, Qt::QueuedConnection);
        }));
    }
    m_listPages->setCurrentIndex(m_devices.isEmpty() ? 1 : 0);
}

void BluetoothPrinterDialog::redrawTiles()
{
    // Deleted later and not at once: a click on a tile reaches this point through selectDevice(),
    // while that tile is still sending its signal.
    for (QPushButton *t : std::as_const(m_tiles))
        t->deleteLater();
    m_tiles.clear();
    for (const PrinterDevice &d : std::as_const(m_devices)) {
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
    // With no printers the empty list is hidden and takes up no room; the status line says that
    // none were found.
    m_list->setVisible(!m_devices.isEmpty());
}

void BluetoothPrinterDialog::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    if (!m_buttonRow)
        return;
    // Side by side when they fit, else stacked.
    int needed = 3 * m_buttonRow->spacing() + 48;
    // The three gaps of 8 and the extra 48 make 72. With four buttons of 90 each, 432 is needed: a
    // width of 432 keeps them in a row, 431 stacks them.
    for (QPushButton *b : {m_disconnect, m_connect, m_print, m_close})
        needed += b->sizeHint().width();
    // Decided anew at each resize, so the buttons return to one row when the window widens again.
    m_buttonRow->setDirection(width() >= needed ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}
