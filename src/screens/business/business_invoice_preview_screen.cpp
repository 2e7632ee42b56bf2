/*
 * Shows one invoice as a page that can be zoomed and dragged, above a bar of buttons that print,
 * download, share or send it to a Bluetooth printer. The constructor keeps its own copy of the
 * invoice, builds the page and the bar, and ties the buttons to coroutines started detached. The
 * zoom buttons and the wheel both go through setZoom, which sizes the page and keeps the view
 * centred, while eventFilter turns left-button drags into scrolling. The PDF coroutines work from
 * the held copy and the shop profile of the moment, turn an exception into text, and check that
 * the screen still exists before they show the outcome.
 */
#include "screens/business/business_invoice_preview_screen.h"

#include "platform/app_error.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/share.h"
#include "providers/app_providers.h"
#include "providers/profile_provider.h"
#include "screens/business/business_template_form_screen.h"
#include "screens/business/invoice_template_widget.h"
#include "services/documents/invoice_template_pdf_service.h"
#include "services/printing/bluetooth_print_service.h"
#include "services/printing/escpos_service.h"
#include "services/printing/printing_helper.h"
#include "services/storage/database_helper.h"
#include "widgets/wheel_zoom.h"
#include "widgets/bluetooth_printer_dialog.h"
#include "widgets/gone_record.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/saved_file.h"
#include "widgets/snack_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QCoreApplication>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Read anew for each PDF, so a retry picks up a profile changed in between. Without a provider
// tree the result is empty, and the PDF service is called with no profile.
std::optional<ShopProfile> currentProfile()
{
    if (AppProviders *tree = AppProviders::current())
        return tree->get<ProfileProvider>()->profile();
    return std::nullopt;
}

} // namespace

// The title reads the number before the invoice is moved from: a base class is initialised before
// the members, so the order here is sound even though both use the same parameter.
BusinessInvoicePreviewScreen::BusinessInvoicePreviewScreen(InvoiceTemplate invoice, QWidget *parent)
    : PageScaffold(QStringLiteral("Invoice ") + invoice.invoiceNo, parent), m_invoice(std::move(invoice))
{
    setObjectName(QStringLiteral("businessInvoicePreview"));
    appBar()->setGradient(QColor(0x1E, 0x3A, 0x8A), QColor(0x1E, 0x3A, 0x8A));
    QToolButton *in = appBar()->addAction(QStringLiteral("zoom_in"), QStringLiteral("Zoom In"));
    QToolButton *out = appBar()->addAction(QStringLiteral("zoom_out"), QStringLiteral("Zoom Out"));
    QToolButton *reset = appBar()->addAction(QStringLiteral("refresh"), QStringLiteral("Reset Zoom"));
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.4);"));
    appBar()->addActionWidget(divider);
    m_edit = appBar()->addAction(QStringLiteral("edit"), QString());
    connect(in, &QToolButton::clicked, this, &BusinessInvoicePreviewScreen::_zoomIn);
    connect(out, &QToolButton::clicked, this, &BusinessInvoicePreviewScreen::_zoomOut);
    connect(reset, &QToolButton::clicked, this, &BusinessInvoicePreviewScreen::_resetZoom);
    connect(m_edit, &QToolButton::clicked, this,
            [this] { Async::startDetached(_editInvoice(), QStringLiteral("Edit business invoice")); });
    // A stored tax invoice deleted on another device closes with a notice: it takes no new work.
    if (m_invoice.id) {
        // The check captures the id by value and asks the database each time. An invoice without
        // an id was never stored, so there is no row to watch for.
        const qint64 id = *m_invoice.id;
        GoneRecord::watch(
            this, {QStringLiteral("completed_business_invoices")},
            [id] { return DatabaseHelper::instance().getBusinessInvoice(id).has_value(); },
            [this] { return GoneRecord::deletedElsewhere(QStringLiteral("Tax invoice ") + m_invoice.invoiceNo); });
    }

    auto *page = new QWidget;
    auto *pageCol = new QVBoxLayout(page);
    pageCol->setContentsMargins(0, 0, 0, 0);
    pageCol->setSpacing(0);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("previewScroll"));
    // The canvas follows the width of the viewport, yet grows past it once the page's minimum
    // width no longer fits. That is what makes the scroll bars appear on zooming in.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: #F3F4F6; }"));
    auto *canvas = new QWidget;
    canvas->setStyleSheet(QStringLiteral("background: #F3F4F6;"));
    auto *canvasRow = new QHBoxLayout(canvas);
    canvasRow->setContentsMargins(8, 16, 8, 16);
    m_view = new InvoiceTemplateWidget(m_invoice);
    // The same limit setZoom gives at 100 %, so the first display and a reset agree.
    m_view->setMaximumWidth(800);
    canvasRow->addStretch();
    // The stretch of 100 against 0 at the sides gives the page the width first. Only what is left
    // beyond its maximum goes to the sides, which centres it: in a wide window the page is 800 and
    // the rest is split.
    canvasRow->addWidget(m_view, 100, Qt::AlignTop);
    canvasRow->addStretch();
    scroll->setWidget(canvas);
    // A zoomed page is wider than the window: it scrolls both ways and can be dragged.
    m_scroll = scroll;
    scroll->viewport()->installEventFilter(this);
    // One notch counts as much as one press of a zoom button: three notches up from 1.0 ask for
    // 1.6.
    WheelZoom::install(scroll->viewport(), [this](int notches) { setZoom(m_zoom + 0.2 * notches); });
    pageCol->addWidget(scroll, 1);
    pageCol->addWidget(_buildActionBottomBar());
    setBodyWidget(page);
}

// Matches the object name given in _buildActionBottomBar, which is the button's label. The
// comparison is exact, and an unknown label gives null.
QPushButton *BusinessInvoicePreviewScreen::action(const QString &label) const
{
    for (QPushButton *b : m_actions) {
        if (b->objectName() == label)
            return b;
    }
    return nullptr;
}

QWidget *BusinessInvoicePreviewScreen::_buildActionBottomBar()
{
    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("previewActions"));
    bar->setStyleSheet(QStringLiteral("#previewActions { background: white; border-top: 1px solid #E5E7EB; }"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 8);
    struct Spec {
        QString label;
        QString icon;
        QColor color;
        std::function<QCoro::Task<void>()> run;
    };
    // The lambdas are plain functions that return the task of a member, not coroutines themselves,
    // so no captured state has to outlive the call. Each click makes a new task.
    const QList<Spec> specs = {
        {QStringLiteral("Print"), QStringLiteral("print"), QColor(0x25, 0x63, 0xEB), [this] { return _printInvoice(); }},
        {QStringLiteral("Download"), QStringLiteral("download"), QColor(0x7C, 0x3A, 0xED),
         [this] { return _downloadInvoice(); }},
        {QStringLiteral("Share"), QStringLiteral("share"), QColor(0xF5, 0x9E, 0x0B), [this] { return _shareInvoice(); }},
        {QStringLiteral("WhatsApp"), QStringLiteral("chat"), QColor(0x25, 0xD3, 0x66),
         [this] { return _shareToWhatsApp(); }},
        {QStringLiteral("BT Print"), QStringLiteral("bluetooth_searching"), QColor(0x0E, 0xA5, 0xE9),
         [this] { return _bluetoothPrint(); }},
    };
    for (const Spec &s : specs) {
        auto *b = new QPushButton(s.label);
        b->setObjectName(s.label);
        b->setIcon(Icons::icon(s.icon, s.color, 22));
        b->setIconSize(QSize(22, 22));
        b->setCursor(Qt::PointingHandCursor);
        // The background is the button's own colour at alpha 28 of 255, written with the alpha
        // first as style sheets read it: Print becomes #1c2563eb. The text is a darker shade of
        // the same colour.
        b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: %1; border-radius: 10px; "
                                        "padding: 8px 10px; font-weight: 700; font-size: 12px; color: %2; }")
                             .arg(QColor(s.color.red(), s.color.green(), s.color.blue(), 28).name(QColor::HexArgb),
                                  s.color.darker(130).name()));
        // Copied because the list of specs is gone by the time a button is clicked.
        const auto run = s.run;
        const QString what = s.label;
        connect(b, &QPushButton::clicked, this, [run, what] { Async::startDetached(run(), what); });
        row->addWidget(b, 1);
        m_actions << b;
    }
    return bar;
}

// Keeps the centre of the view by holding it as a fraction of the canvas, resizing, and scrolling
// back to that fraction. With a viewport 1000 wide, unscrolled at 100 %, the fraction is 0.5; at
// 1.5 the page is 1200 and the canvas 1216, so the bar goes to 0.5 * 1216 - 500 = 108, the middle
// of its range.
void BusinessInvoicePreviewScreen::setZoom(double zoom)
{
    QScrollBar *across = m_scroll->horizontalScrollBar();
    QScrollBar *down = m_scroll->verticalScrollBar();
    const QSize port = m_scroll->viewport()->size();
    // Must be read before the page is resized, as the old scroll values only make sense against
    // the old size.
    const QSize before = m_scroll->widget()->size();
    // The point at the centre of the view stays there.
    const double centreX = (across->value() + port.width() / 2.0) / std::max(1, before.width());
    const double centreY = (down->value() + port.height() / 2.0) / std::max(1, before.height());
    // Requests past either end stop there, so callers may add or subtract a step without checking.
    m_zoom = std::clamp(zoom, 1.0, 5.0);
    // The page at 100 % fills the view up to 800 wide; zoomed, it keeps growing past the view.
    const int base = std::min(800, std::max(1, port.width() - 16));
    // At 100 % the page has no minimum and shrinks with the window. Above that the minimum forces
    // it wider: a viewport of 500 gives a base of 484, and at 1.2 a minimum of 580.
    m_view->setMinimumWidth(m_zoom > 1.0 ? int(base * m_zoom) : 0);
    m_view->setMaximumWidth(int(800 * m_zoom));
    m_view->setZoom(m_zoom);
    // Place the page at its new size now (the page's layout, then the area around it), then
    // bring the old centre back.
    for (int pass = 0; pass < 2; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Valid only after the layout requests above have run; before them this would still be the old
    // size, and the scroll ranges would cut the new values short.
    const QSize after = m_scroll->widget()->size();
    // A scroll bar limits the value to its range, so a page that fits simply stays at 0.
    across->setValue(int(centreX * after.width() - port.width() / 2.0));
    down->setValue(int(centreY * after.height() - port.height() / 2.0));
}

// Returns true for the events that belong to a drag, which ends their handling here. Everything
// else goes on to the base class.
bool BusinessInvoicePreviewScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (m_scroll && watched == m_scroll->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::LeftButton)
                break;
            m_dragging = true;
            m_dragFrom = mouse->globalPosition().toPoint();
            // Moves are measured from the press and not from the previous move, in global
            // coordinates, so the page sliding under the pointer does not distort them. Pressed at
            // x 500 with the bar at 300, a pointer at 450 gives 300 + 50 = 350.
            m_dragScroll = QPoint(m_scroll->horizontalScrollBar()->value(), m_scroll->verticalScrollBar()->value());
            m_scroll->viewport()->setCursor(Qt::ClosedHandCursor);
            return true;
        }
        case QEvent::MouseMove:
            if (m_dragging) {
                const QPoint moved = static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - m_dragFrom;
                m_scroll->horizontalScrollBar()->setValue(m_dragScroll.x() - moved.x());
                m_scroll->verticalScrollBar()->setValue(m_dragScroll.y() - moved.y());
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (m_dragging) {
                m_dragging = false;
                m_scroll->viewport()->unsetCursor();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return PageScaffold::eventFilter(watched, event);
}

void BusinessInvoicePreviewScreen::_zoomIn()
{
    setZoom(m_zoom + 0.2);
}

void BusinessInvoicePreviewScreen::_zoomOut()
{
    setZoom(m_zoom - 0.2);
}

// Also drops the minimum width, so the page follows the window again.
void BusinessInvoicePreviewScreen::_resetZoom()
{
    setZoom(1.0);
}

void BusinessInvoicePreviewScreen::_showError(const QString &text)
{
    SnackBar::show(this, text, SnackBar::Kind::Error);
}

// The notice can outlast the screen, so its action holds a guarded pointer and does nothing once
// the screen is gone. A retry starts the given member from the beginning.
void BusinessInvoicePreviewScreen::_showError(const QString &text, QCoro::Task<void> (BusinessInvoicePreviewScreen::*retry)())
{
    QPointer<BusinessInvoicePreviewScreen> self(this);
    SnackBar::show(this, text, SnackBar::Kind::Error, SnackBar::Action{QStringLiteral("Retry"), [self, retry] {
                       if (self)
                           Async::startDetached((self->*retry)(), QStringLiteral("Error retrying"));
                   }});
}

QCoro::Task<void> BusinessInvoicePreviewScreen::_editInvoice()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        co_return;
    QPointer<BusinessInvoicePreviewScreen> self(this);
    // Leaving the form without a result gives a value that reads as false, and the preview stays.
    // After a save it closes too, since its copy of the invoice still holds the contents from
    // before the edit.
    const QVariant saved = co_await nav->pushForResult(new BusinessTemplateFormScreen(m_invoice));
    if (self && saved.toBool())
        nav->popScreen(this);
}

// The catch block only keeps the text; the message waits until the screen is known to exist, as it
// may have been closed during printing.
QCoro::Task<void> BusinessInvoicePreviewScreen::_printInvoice()
{
    QPointer<BusinessInvoicePreviewScreen> self(this);
    QString error;
    try {
        co_await InvoiceTemplatePdfService::printInvoicePdf(m_invoice, currentProfile());
    } catch (const std::exception &e) {
        error = AppError::textOf(e);
    }
    if (self && !error.isEmpty())
        _showError(QStringLiteral("Print error: ") + error, &BusinessInvoicePreviewScreen::_printInvoice);
}

QCoro::Task<void> BusinessInvoicePreviewScreen::_downloadInvoice()
{
    QPointer<BusinessInvoicePreviewScreen> self(this);
    // Takes the time at which the download starts, not when the PDF is ready; a retry takes a new
    // one.
    const QString name = InvoiceTemplatePdfService::fileName(m_invoice.invoiceNo, Clock::now().toMSecsSinceEpoch());
    QString error;
    QString path;
    try {
        const QByteArray bytes = co_await InvoiceTemplatePdfService::generatePdfBytes(m_invoice, currentProfile());
        // Downloads, else documents: the message names the folder that took it.
        path = PrintingHelper::saveDownload(bytes, name);
    } catch (const std::exception &e) {
        error = AppError::textOf(e);
    }
    // A file already written stays on disk; only the announcement is dropped.
    if (!self)
        co_return;
    if (!error.isEmpty()) {
        _showError(QStringLiteral("Download error: ") + error, &BusinessInvoicePreviewScreen::_downloadInvoice);
        co_return;
    }
    SavedFile::announce(this, QStringLiteral("Invoice"), path, true);
}

// Sharing works on files, so the PDF goes to a temporary one first. A failure in any of the three
// steps ends in the same message with a retry, and on success the text returned by the share call
// is shown.
QCoro::Task<void> BusinessInvoicePreviewScreen::_shareInvoice()
{
    QPointer<BusinessInvoicePreviewScreen> self(this);
    QString error;
    QString where;
    try {
        const QByteArray bytes = co_await InvoiceTemplatePdfService::generatePdfBytes(m_invoice, currentProfile());
        const QString path = PrintingHelper::writeTempFile(
            bytes, InvoiceTemplatePdfService::fileName(m_invoice.invoiceNo, Clock::now().toMSecsSinceEpoch()));
        where = Share::instance().shareFiles({path}, QStringLiteral("application/pdf"));
    } catch (const std::exception &e) {
        error = AppError::textOf(e);
    }
    if (!self)
        co_return;
    if (!error.isEmpty())
        _showError(QStringLiteral("Share error: ") + error, &BusinessInvoicePreviewScreen::_shareInvoice);
    else
        SnackBar::show(this, where);
}

QCoro::Task<void> BusinessInvoicePreviewScreen::_shareToWhatsApp()
{
    QString digits;
    // Only the digits 0 to 9 count: "12-34" leaves "1234", while "N/A" leaves nothing. The result
    // serves just to tell whether there is a number at all.
    for (QChar c : m_invoice.customerMobile) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    if (digits.isEmpty()) {
        // Offered without a retry, since the held invoice would give the same answer again.
        _showError(QStringLiteral("Customer mobile number is missing"));
        co_return;
    }
    QPointer<BusinessInvoicePreviewScreen> self(this);
    QString error;
    QString where;
    try {
        const QByteArray bytes = co_await InvoiceTemplatePdfService::generatePdfBytes(m_invoice, currentProfile());
        const QString path =
            PrintingHelper::writeTempFile(bytes, InvoiceTemplatePdfService::whatsAppFileName(m_invoice.invoiceNo));
        where = Share::instance().shareFiles({path}, QStringLiteral("application/pdf"), QString());
    } catch (const std::exception &e) {
        error = AppError::textOf(e);
    }
    if (!self)
        co_return;
    if (!error.isEmpty())
        _showError(QStringLiteral("WhatsApp share error: ") + error, &BusinessInvoicePreviewScreen::_shareToWhatsApp);
    else
        SnackBar::show(this, where);
}

// Tries the last used printer first and falls back to the picker. A failure of the first attempt
// is logged and not shown, because the picker is the next step either way.
QCoro::Task<void> BusinessInvoicePreviewScreen::_bluetoothPrint()
{
    QPointer<BusinessInvoicePreviewScreen> self(this);
    bool printed = false;
    try {
        printed = co_await BluetoothPrintService::printBusinessToLastDevice(m_invoice);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error printing to last device"), e);
    }
    if (!self)
        co_return;
    if (printed) {
        SnackBar::show(this, QStringLiteral("Printed to Bluetooth printer"), SnackBar::Kind::Success);
        co_return;
    }
    // Nothing remembered or found: the printer picker, which reports its own outcome.
    const InvoiceTemplate invoice = m_invoice;
    // The receipt is built only when the dialog asks for it, from a copy the function owns, so it
    // does not depend on this screen.
    BluetoothPrinterDialog::ReceiptBytes receipt = [invoice] { return EscPosService::buildBusinessTemplateBytes(invoice); };
    co_await BluetoothPrinterDialog::open(this, std::move(receipt));
}
