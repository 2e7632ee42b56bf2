/*
 * Shows one bill as a drawn PDF with pickers for layout and receipt width, and runs the actions on
 * it: edit, duplicate, save, share, print and delete. The bill, the chosen layout and the paper
 * size are the shared state; a change to one of them goes through refreshPreview, which starts a
 * numbered drawing task whose result is dropped if a newer one has started. Menu entries and the
 * save button meet in runMenuAction, which starts one coroutine per action. Those coroutines can
 * outlive the screen, so they take copies before waiting and check a QPointer before touching
 * members again. The widgets must be built before the first preview, because each preview state
 * switches pages in them.
 */
#include "screens/invoices/invoice_detail_screen.h"

#include "platform/app_error.h"
#include "platform/async.h"
#include "platform/file_bytes.h"
#include "platform/log.h"
#include "providers/app_providers.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "screens/billing/invoice_form_screen.h"
#include "screens/home/profile_screen.h"
#include "screens/invoices/extended_fab.h"
#include "services/documents/print_format_catalog.h"
#include "services/documents/print_format_dispatcher.h"
#include "services/printing/bluetooth_print_service.h"
#include "services/printing/escpos_service.h"
#include "services/printing/printing_helper.h"
#include "services/printing/receipt_paper.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "utils/format.h"
#include "widgets/wheel_zoom.h"
#include "widgets/bluetooth_printer_dialog.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/menus.h"
#include "widgets/gone_record.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"
#include "widgets/success_popup.h"
#include "services/sync/delete_sights.h"

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPdfDocument>
#include <QPdfView>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// This key does double duty: it selects the receipt drawing in the dispatcher, and it decides
// whether the paper picker is visible and a paper size is passed on.
const QString kThermal = QStringLiteral("thermal");
// Zoom factors, where 1.0 is shown as 100%. _setZoomLevel clamps to this range, so zooming out at
// 0.1 stays at 0.1 and a request for 5.0 gives 4.0.
constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 4.0;
constexpr int kWideBreakpoint = 800;
constexpr int kMaxColumnWidth = 1400;
constexpr int kMaxViewerWidth = 820;


// Backslashes become slashes first, so one split serves both path styles: "C:\Bills\a.pdf" gives
// "a.pdf". A text without a separator comes back whole, and one that ends in a separator gives an
// empty name.
QString lastPathComponent(const QString &path)
{
    QString normalised = path;
    normalised.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return normalised.section(QLatin1Char('/'), -1);
}

// Asks the catalogue's menu rows, the same list that fills the layout picker, so a key counts as
// known exactly when the user could pick it.
bool isMenuKey(const QString &key)
{
    const QList<PrintFormat> rows = PrintFormatCatalog::menuRows();
    return std::any_of(rows.cbegin(), rows.cend(), [&key](const PrintFormat &f) { return f.key == key; });
}

QLabel *caption(const QString &text)
{
    auto *l = new QLabel(text);
    l->setStyleSheet(QStringLiteral("color: #4B5563; font-size: 12px; font-weight: 600;"));
    return l;
}

QComboBox *outlinedCombo(const QString &name)
{
    auto *c = new QComboBox;
    c->setObjectName(name);
    c->setMinimumHeight(40);
    c->setStyleSheet(QStringLiteral("QComboBox { background: white; border: 1px solid #D1D5DB; border-radius: 8px;"
                                    " padding: 6px 10px; font-size: 14px; color: #111827; }"));
    return c;
}

// The widgets are created without a parent. Adding them to the layout of box makes box their
// owner, and box in turn gets its owner from the layout the caller puts it in.
QWidget *labelled(const QString &label, QComboBox *combo)
{
    auto *box = new QWidget;
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    v->addWidget(caption(label));
    v->addWidget(combo);
    return box;
}

// The ESC/POS dialog: the printer's address and port, or none when cancelled.
struct NetworkPrinter {
    // Both fields hold the raw text of the dialog. _printEscPos trims them, refuses an empty
    // address and turns the port into a number.
    QString address;
    QString port;
};

// Returns when the user has answered, with the text as typed. No value means there is nothing to
// print to, so the caller just stops.
QCoro::Task<std::optional<NetworkPrinter>> askNetworkPrinter(QWidget *context)
{
    // An answer laid ready for this dialog title is used in place of showing the dialog. An
    // invalid value or a list of fewer than two parts counts as a cancel, the same as in the real
    // dialog below.
    QVariant hooked;
    if (Dialogs::takeAnswer(InvoiceDetailScreen::escPosDialogTitle(), &hooked)) {
        const QVariantList parts = hooked.toList();
        if (!hooked.isValid() || parts.size() < 2)
            co_return std::nullopt;
        co_return NetworkPrinter{parts.at(0).toString(), parts.at(1).toString()};
    }
    QBoxLayout *body = nullptr;
    QFrame *card = Dialogs::makeDialogCard(InvoiceDetailScreen::escPosDialogTitle(), &body);
    auto *ip = new QLineEdit;
    ip->setObjectName(QStringLiteral("printerIp"));
    ip->setPlaceholderText(QStringLiteral("Printer IP"));
    ip->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    auto *port = new QLineEdit(QStringLiteral("9100"));
    port->setObjectName(QStringLiteral("printerPort"));
    // Input hints only steer on-screen keyboards; other text can still be typed, which is why the
    // port is parsed with a fallback later.
    port->setInputMethodHints(Qt::ImhDigitsOnly);
    body->addWidget(caption(QStringLiteral("Printer IP")));
    body->addWidget(ip);
    body->addWidget(caption(QStringLiteral("Port")));
    body->addWidget(port);
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    auto *print = new QPushButton(QStringLiteral("Print"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setProperty("variant", QStringLiteral("text"));
    print->setStyleSheet(QStringLiteral("QPushButton { background: #2563EB; color: white; border: none;"
                                        " border-radius: 8px; padding: 8px 16px; }"));
    row->addWidget(cancel);
    row->addWidget(print);
    body->addLayout(row);
    auto *overlay = new Overlay(context, card);
    // Cancel finishes with a plain false, Print with a list of two texts. Reading false as a list
    // gives an empty list, so the size check after the wait tells the two apart.
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->finish(false); });
    QObject::connect(print, &QPushButton::clicked, overlay, [overlay, ip, port] {
        overlay->finish(QVariantList{ip->text(), port->text()});
    });
    const QVariant result = co_await Overlay::run(overlay);
    const QVariantList parts = result.toList();
    if (parts.size() < 2)
        co_return std::nullopt;
    co_return NetworkPrinter{parts.at(0).toString(), parts.at(1).toString()};
}

// Reloads before reading, so a profile changed on another screen is picked up the next time a
// document is drawn. Without a provider or a stored profile the blank one is used, and drawing can
// still go on.
ShopProfile profileFrom(ProfileProvider *provider)
{
    if (!provider)
        return ShopProfile::empty();
    provider->loadProfile();
    return provider->profile().value_or(ShopProfile::empty());
}

ProfileProvider *profiles()
{
    AppProviders *tree = AppProviders::current();
    return tree ? tree->get<ProfileProvider>() : nullptr;
}

// Throws when there is no provider tree, unlike the two neighbouring lookups, which return null.
// Callers therefore use it inside a try block that turns the error into a message.
InvoiceProvider *invoiceHolder()
{
    AppProviders *tree = AppProviders::current();
    if (!tree)
        throw AppError(QStringLiteral("The bills are not available"));
    return tree->get<InvoiceProvider>();
}

ItemProvider *itemHolder()
{
    AppProviders *tree = AppProviders::current();
    return tree ? tree->get<ItemProvider>() : nullptr;
}

} // namespace

// The layout is settled in order: the format passed in, then the one stored with the bill, and
// otherwise the member's initial value. Empty strings count as not given in both places.
InvoiceDetailScreen::InvoiceDetailScreen(Invoice invoice, std::optional<QString> printFormat, bool isPreview,
                                         QWidget *parent)
    : PageScaffold(QString(), parent), _currentInvoice(std::move(invoice)), m_isPreview(isPreview)
{
    setObjectName(QStringLiteral("invoiceDetailScreen"));
    if (printFormat && !printFormat->isEmpty())
        _selectedFormat = *printFormat;
    else if (_currentInvoice.printFormat && !_currentInvoice.printFormat->isEmpty())
        _selectedFormat = *_currentInvoice.printFormat;
    // The page comes first, since refreshPreview switches the stack and hides the zoom bar.
    // Loading the paper size may start a second preview at once; the generation number then makes
    // the first one void.
    buildPage();
    refreshPreview();
    _loadThermalPaperSize();
    // A stored bill shows what another device changes in it once a sync brings it.
    if (!m_isPreview && _currentInvoice.id) {
        // The queued connection runs the slot from this object's event loop after the signal has
        // returned, not in the middle of the sync's own work. If the screen is destroyed first, Qt
        // drops the pending call.
        connect(&SyncService::instance(), &SyncService::syncStream, this, [this](const QString &stage) {
            if (stage == QLatin1String("completed_invoices"))
                followStored();
        }, Qt::QueuedConnection);
    }
}

// Reads the bill's id without a check, so it may only be called for a stored bill; the constructor
// connects it under that condition. The layout chosen on this screen is left as it is, even when
// the bill's content is replaced.
void InvoiceDetailScreen::followStored()
{
    std::optional<Invoice> stored;
    try {
        stored = DatabaseHelper::instance().getInvoice(*_currentInvoice.id);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error reading invoice"), e);
        return; // shown as it was
    }
    if (!stored) {
        // Deleted on another device: nothing is left to act on.
        GoneRecord::leave(this, GoneRecord::deletedElsewhere(QStringLiteral("Bill ") + _currentInvoice.invoiceNumber));
        return;
    }
    // A finished sync does not mean that this bill changed. Comparing first avoids redrawing,
    // which would show the spinner again and reset the user's zoom and scroll position.
    if (*stored == _currentInvoice)
        return;
    _currentInvoice = *stored;
    refreshTitle();
    refreshPreview();
}

// The view and the PDF document both hang below this screen and are deleted with it. Detaching the
// document first means the view no longer refers to it while the children are being destroyed.
InvoiceDetailScreen::~InvoiceDetailScreen()
{
    if (m_view)
        m_view->setDocument(nullptr);
}

// Takes the part after the last dash: "INV-24-0012" becomes "0012". A number without a dash stays
// whole, and one that ends in a dash gives an empty text. This is for display; file names use the
// full number.
QString InvoiceDetailScreen::shortNumber(const QString &invoiceNumber)
{
    const int dash = invoiceNumber.lastIndexOf(QLatin1Char('-'));
    return dash >= 0 ? invoiceNumber.mid(dash + 1) : invoiceNumber;
}

QString InvoiceDetailScreen::clientFileName(const Invoice &invoice)
{
    // The number keeps its own text; only separators that would leave the folder go.
    return QStringLiteral("Invoice_") + FileNames::clientPart(invoice.clientName) + QLatin1Char('_')
        + PrintingHelper::flatFileName(invoice.invoiceNumber) + QStringLiteral(".pdf");
}

// ---- Building ----

void InvoiceDetailScreen::buildPage()
{
    appBar()->setBarHeight(60);
    refreshTitle();
    buildMenu();

    auto *outer = new QWidget;
    outer->setObjectName(QStringLiteral("detailBody"));
    outer->setStyleSheet(QStringLiteral("QWidget#detailBody { background: #F3F4F6; }"));
    auto *h = new QHBoxLayout(outer);
    h->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget;
    m_column->setMaximumWidth(kMaxColumnWidth);
    h->addWidget(m_column, 1);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(12);

    // The pickers.
    auto *pickers = new QHBoxLayout;
    pickers->setSpacing(12);
    m_layoutPicker = outlinedCombo(QStringLiteral("layoutPicker"));
    for (const PrintFormat &row : PrintFormatCatalog::menuRows())
        m_layoutPicker->addItem(row.menuLabel, row.key);
    m_layoutPicker->setMaxVisibleItems(16);
    pickers->addWidget(labelled(QStringLiteral("PDF Layout"), m_layoutPicker), 1);
    m_paperPicker = outlinedCombo(QStringLiteral("paperPicker"));
    m_paperPicker->addItem(QStringLiteral("80 mm"), QStringLiteral("80"));
    m_paperPicker->addItem(QStringLiteral("58 mm"), QStringLiteral("58"));
    m_paperBox = labelled(QStringLiteral("Paper Size"), m_paperPicker);
    pickers->addWidget(m_paperBox, 1);
    column->addLayout(pickers);
    refreshPickers();
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex. That
    // lets refreshPickers set the rows from _applyFormat and _applyPaperSize without calling them
    // again in a loop.
    connect(m_layoutPicker, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (index >= 0)
            _applyFormat(m_layoutPicker->itemData(index).toString());
    });
    connect(m_paperPicker, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (index >= 0)
            _applyPaperSize(m_paperPicker->itemData(index).toString());
    });

    // The preview area: progress, a message, or the pages with the zoom bar over them.
    m_previewArea = new QWidget;
    m_previewArea->setObjectName(QStringLiteral("previewArea"));
    m_previewArea->installEventFilter(this);
    // The order in which pages are added is their index: 0 is the spinner, 1 the message, 2 the
    // PDF. showState and showBytes switch by these numbers, so a page inserted in between would
    // break them.
    m_previewStack = new QStackedLayout(m_previewArea);
    auto *loading = new QWidget;
    auto *lv = new QVBoxLayout(loading);
    lv->addStretch();
    auto *spinner = new Spinner(36);
    spinner->setObjectName(QStringLiteral("previewSpinner"));
    lv->addWidget(spinner, 0, Qt::AlignCenter);
    lv->addStretch();
    m_previewStack->addWidget(loading);
    m_previewMessage = new QLabel;
    m_previewMessage->setObjectName(QStringLiteral("previewMessage"));
    m_previewMessage->setAlignment(Qt::AlignCenter);
    m_previewMessage->setStyleSheet(QStringLiteral("color: #6B7280; font-size: 15px;"));
    m_previewStack->addWidget(m_previewMessage);

    auto *pages = new QWidget;
    auto *ph = new QHBoxLayout(pages);
    ph->setContentsMargins(0, 0, 0, 0);
    m_viewerBox = new QWidget;
    m_viewerBox->setObjectName(QStringLiteral("viewerBox"));
    auto *vb = new QVBoxLayout(m_viewerBox);
    vb->setContentsMargins(0, 0, 0, 0);
    m_view = new QPdfView;
    m_view->setObjectName(QStringLiteral("pdfViewer"));
    m_view->setPageMode(QPdfView::PageMode::MultiPage);
    m_view->setZoomMode(QPdfView::ZoomMode::Custom);
    m_view->setStyleSheet(QStringLiteral(
        "QPdfView { background: #E5E7EB; border: none; }"
        "QScrollBar:vertical { width: 10px; background: #D1D5DB; border-radius: 5px; }"
        "QScrollBar::handle:vertical { background: #6B7280; border-radius: 5px; min-height: 40px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"));
    // A scroll bar that is always there keeps the viewport's width steady when zooming makes the
    // pages shorter or longer than the view.
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_view->viewport()->installEventFilter(this);
    // Each notch is worth 0.1, so two notches from 0.8 ask for 1.0. Going through _setZoomLevel
    // keeps the limits, the label and the scroll position in step.
    WheelZoom::install(m_view->viewport(), [this](int notches) { _setZoomLevel(_zoomLevel + 0.1 * notches); });
    // QPdfView fills the space around its pages from the palette's Dark colour, which a style
    // sheet background does not set. Both are given the same grey so that no edge shows.
    QPalette pal = m_view->palette();
    pal.setColor(QPalette::Dark, QColor(0xE5, 0xE7, 0xEB));
    pal.setColor(QPalette::Window, QColor(0xE5, 0xE7, 0xEB));
    m_view->setPalette(pal);
    m_view->viewport()->setPalette(pal);
    vb->addWidget(m_view);
    // The stretches have factor 0 against the box's 100, so the box takes the full width until it
    // reaches its maximum. Only then do the two sides share the rest, which centres it.
    ph->addStretch();
    ph->addWidget(m_viewerBox, 100);
    ph->addStretch();
    m_previewStack->addWidget(pages);
    // _setZoomLevel stores the new level before it hands it to the view, so its own changes arrive
    // here with no difference and are ignored.
    connect(m_view, &QPdfView::zoomFactorChanged, this, [this](qreal factor) {
        // The viewer's own zooming reaches the bar.
        if (std::abs(factor - _zoomLevel) >= 0.0001) {
            _zoomLevel = factor;
            m_zoomLabel->setText(QStringLiteral("%1%").arg(int(_zoomLevel * 100)));
        }
    });

    // The floating zoom bar.
    m_zoomBar = new QFrame(m_previewArea);
    m_zoomBar->setObjectName(QStringLiteral("zoomBar"));
    m_zoomBar->setStyleSheet(QStringLiteral("QFrame#zoomBar { background: rgba(17, 24, 39, 200); border-radius: 12px; }"
                                            "QToolButton { border: none; padding: 4px; }"));
    auto *zb = new QHBoxLayout(m_zoomBar);
    zb->setContentsMargins(8, 4, 8, 4);
    zb->setSpacing(2);
    // With relative set, target is a step added to the current level; otherwise it is the level
    // itself. The tip also becomes the object name, which is what zoomButton searches for, so
    // rewording a tip changes the lookup key.
    auto tool = [this, zb](const QString &icon, const QString &tip, double target, bool relative) {
        auto *b = new QToolButton;
        b->setIcon(Icons::icon(icon, Qt::white, 20));
        b->setToolTip(tip);
        b->setObjectName(tip);
        b->setCursor(Qt::PointingHandCursor);
        zb->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, target, relative] {
            _setZoomLevel(relative ? _zoomLevel + target : target);
        });
        return b;
    };
    tool(QStringLiteral("remove"), QStringLiteral("Zoom Out"), -0.1, true);
    m_zoomLabel = new QLabel(QStringLiteral("100%"));
    m_zoomLabel->setObjectName(QStringLiteral("zoomPercent"));
    m_zoomLabel->setFixedWidth(50);
    m_zoomLabel->setAlignment(Qt::AlignCenter);
    m_zoomLabel->setStyleSheet(QStringLiteral("color: white; font-weight: 700;"));
    zb->addWidget(m_zoomLabel);
    tool(QStringLiteral("add"), QStringLiteral("Zoom In"), 0.1, true);
    auto *divider = new QFrame;
    divider->setFixedSize(1, 20);
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,90);"));
    zb->addWidget(divider);
    // These three set fixed levels of 1.0, 1.25 and 0.8. Nothing is measured from the window or
    // the page.
    tool(QStringLiteral("refresh"), QStringLiteral("Reset Zoom (100%)"), 1.0, false);
    tool(QStringLiteral("fit_screen"), QStringLiteral("Fit Width"), 1.25, false);
    tool(QStringLiteral("height"), QStringLiteral("Fit Page Height"), 0.8, false);
    m_zoomBar->adjustSize();
    m_zoomBar->hide();

    column->addWidget(m_previewArea, 1);
    setBodyWidget(outer);

    QPushButton *fab = setFloatingButton(QStringLiteral("save"), QStringLiteral("Save Invoice"));
    extendFloatingButton(fab, QStringLiteral("Save Invoice"));
    fab->setObjectName(QStringLiteral("saveInvoiceButton"));
    // The button takes the same route as the menu entry, so saving behaves alike from both places.
    connect(fab, &QPushButton::clicked, this, [this] { runMenuAction(QStringLiteral("save_invoice")); });
}

// Needs the app bar but none of the preview widgets. The spinner is created first yet added to the
// bar last, after the menu button, and stays hidden until setSharing shows it.
void InvoiceDetailScreen::buildMenu()
{
    m_sharingSpinner = new Spinner(24);
    m_sharingSpinner->setObjectName(QStringLiteral("sharingSpinner"));
    m_sharingSpinner->setColor(Qt::white);
    m_sharingSpinner->setFixedSize(24, 24);

    m_menuButton = appBar()->addAction(QStringLiteral("more_vert"), QStringLiteral("Actions"));
    m_menuButton->setObjectName(QStringLiteral("detailMenuButton"));
    m_menu = new KitMenu(this);
    m_menu->setObjectName(QStringLiteral("detailMenu"));
    // The value ties an entry to its branch in runMenuAction and is also stored as the action's
    // data for menuAction. A value without a branch there would make an entry that does nothing.
    struct Entry {
        const char *label;
        const char *value;
        QString icon;
        QColor color;
    };
    const QColor grey(0x37, 0x41, 0x51);
    const QList<Entry> entries{
        {"Edit", "edit", QStringLiteral("edit"), grey},
        {"Duplicate", "duplicate", QStringLiteral("content_copy"), grey},
        {"Save Invoice", "save_invoice", QStringLiteral("save"), grey},
        {"Share PDF", "share", QStringLiteral("share"), grey},
        {"WhatsApp", "whatsapp", Icons::kWhatsApp, QColor(0x25, 0xD3, 0x66)},
        {"Save PDF", "save_pdf", QStringLiteral("download"), grey},
        {"Print", "print_pdf", QStringLiteral("print"), grey},
        {"Print (ESC/POS)", "print_escpos", QStringLiteral("print"), QColor(0xF9, 0x73, 0x16)},
        {"Print (Bluetooth)", "print_bluetooth", QStringLiteral("bluetooth"), grey},
        {"Delete", "delete", QStringLiteral("delete"), QColor(0xEF, 0x44, 0x44)},
    };
    for (const Entry &e : entries) {
        if (QString::fromLatin1(e.value) == QLatin1String("delete"))
            m_menu->addSeparator();
        QAction *a = m_menu->addAction(Icons::icon(e.icon, e.color, 20), QString::fromLatin1(e.label));
        a->setData(QString::fromLatin1(e.value));
        if (QString::fromLatin1(e.value) == QLatin1String("delete"))
            KitMenu::markDestructive(a);
        connect(a, &QAction::triggered, this, [this, value = QString::fromLatin1(e.value)] { runMenuAction(value); });
    }
    connect(m_menuButton, &QToolButton::clicked, this, [this] {
        // Lines up the right edges of menu and button: with a button 40 wide and a menu 200 wide,
        // the menu starts 160 to the left of the button, directly below it.
        m_menu->popup(m_menuButton->mapToGlobal(QPoint(m_menuButton->width() - m_menu->sizeHint().width(),
                                                       m_menuButton->height())));
    });
    appBar()->addActionWidget(m_sharingSpinner);
    m_sharingSpinner->hide();
}

// Matches on the value stored in the action, not on its label, so labels can be reworded freely.
// Returns null for an unknown value.
QAction *InvoiceDetailScreen::menuAction(const QString &value) const
{
    for (QAction *a : m_menu->actions())
        if (a->data().toString() == value)
            return a;
    return nullptr;
}

QToolButton *InvoiceDetailScreen::zoomButton(const QString &tooltip) const
{
    return m_zoomBar->findChild<QToolButton *>(tooltip);
}

void InvoiceDetailScreen::refreshTitle()
{
    appBar()->setTitle(QStringLiteral("Invoice #") + shortNumber(_currentInvoice.invoiceNumber));
}

// Brings the pickers in line with _selectedFormat and _thermalPaperSize and has to be called after
// either changes. The paper box is visible for the receipt layout alone.
void InvoiceDetailScreen::refreshPickers()
{
    // A key outside the rows shows no row as chosen.
    m_layoutPicker->setCurrentIndex(m_layoutPicker->findData(_selectedFormat));
    // findData gives -1 for a size that is not in the list; max turns that into row 0, so the
    // picker shows 80 mm instead of a blank.
    m_paperPicker->setCurrentIndex(std::max(0, m_paperPicker->findData(_thermalPaperSize)));
    m_paperBox->setVisible(_selectedFormat == kThermal);
}

void InvoiceDetailScreen::setSharing(bool sharing)
{
    _isSharing = sharing;
    m_sharingSpinner->setVisible(sharing);
}

// ---- Preview ----

QString InvoiceDetailScreen::dispatchKey() const
{
    // Keys outside the menu (also the catalogue's fixed-width receipts) draw the default invoice.
    return isMenuKey(_selectedFormat) ? _selectedFormat : PrintFormatCatalog::defaultKey();
}

// No value tells the dispatcher that paper width plays no part in this layout. Pass the key from
// dispatchKey, as both callers do, so that size and drawing agree.
std::optional<QString> InvoiceDetailScreen::paperSizeFor(const QString &key) const
{
    if (key == kThermal)
        return _thermalPaperSize;
    return std::nullopt;
}

ShopProfile InvoiceDetailScreen::profileOrBlank()
{
    return profileFrom(profiles());
}

// Everything the drawing needs is copied into locals before the wait. They live in the coroutine's
// frame, so a new layout pick, a sync or the closing of the screen cannot change or free them
// while the PDF is being made.
QCoro::Task<QByteArray> InvoiceDetailScreen::_generatePdfBytes()
{
    const ShopProfile profile = profileOrBlank();
    const QString key = dispatchKey();
    const std::optional<QString> paper = paperSizeFor(key);
    const Invoice invoice = _currentInvoice;
    co_return co_await PrintFormatDispatcher::generateInvoiceBytes(key, invoice, profile, paper);
}

// The file counterpart of _generatePdfBytes, with the same layout and paper rules; it returns the
// path of the file written. The profile is taken by value so that it outlives the caller's
// temporary.
QCoro::Task<QString> InvoiceDetailScreen::_generatePdfFile(ShopProfile profile)
{
    const QString key = dispatchKey();
    const std::optional<QString> paper = paperSizeFor(key);
    const Invoice invoice = _currentInvoice;
    co_return co_await PrintFormatDispatcher::generateInvoice(key, invoice, profile, paper);
}

// Call this after any change to the bill, layout or paper size. Drawing is not cancelled: if
// request 1 is still running when request 2 starts, 1 runs to its end, finds m_generation at 2 and
// leaves without showing anything.
void InvoiceDetailScreen::refreshPreview()
{
    const int generation = ++m_generation;
    showState(QStringLiteral("loading"));
    Async::startDetached(makePreview(generation), QStringLiteral("Error making the invoice preview"));
}

QCoro::Task<void> InvoiceDetailScreen::makePreview(int generation)
{
    QPointer<InvoiceDetailScreen> self(this);
    QByteArray bytes;
    // A failure is only noted here and shown after the check below, so an outdated request cannot
    // replace a newer preview with its error message either.
    bool failed = false;
    try {
        bytes = co_await _generatePdfBytes();
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error generating PDF preview"), e);
        failed = true;
    }
    // Only the latest request shows; an earlier one that ends later is dropped.
    if (!self || generation != m_generation)
        co_return;
    if (failed)
        showState(QStringLiteral("failed"), QStringLiteral("Failed to load PDF preview"));
    else if (bytes.isEmpty())
        showState(QStringLiteral("empty"), QStringLiteral("No PDF available"));
    else
        showBytes(bytes);
}

// Every state but "loading" ends up on the message page. The "ready" state is not set here but at
// the end of showBytes, and the zoom bar stays hidden until then.
void InvoiceDetailScreen::showState(const QString &state, const QString &message)
{
    m_previewState = state;
    if (state == QLatin1String("loading")) {
        m_previewStack->setCurrentIndex(0);
        m_zoomBar->hide();
    } else {
        m_previewMessage->setText(message);
        m_previewStack->setCurrentIndex(1);
        m_zoomBar->hide();
    }
}

// Loads the new PDF beside the old one and swaps only when it has proved readable with at least
// one page. If it has not, the previous document stays attached to the view behind the error
// message.
void InvoiceDetailScreen::showBytes(const QByteArray &bytes)
{
    QPdfDocument *old = m_doc;
    m_bytes = bytes;
    auto *doc = new QPdfDocument(this);
    // The document reads from the buffer for as long as it is open. Making the buffer its child
    // gives both the same lifetime, also when the document is deleted after a failed load.
    auto *buffer = new QBuffer(doc);
    buffer->setData(m_bytes);
    buffer->open(QIODevice::ReadOnly);
    doc->load(buffer);
    if (doc->status() != QPdfDocument::Status::Ready || doc->pageCount() == 0) {
        delete doc;
        showState(QStringLiteral("failed"), QStringLiteral("Failed to load PDF preview"));
        return;
    }
    m_doc = doc;
    // A bill that has no id yet gets the name "invoice_preview_0".
    m_docName = QStringLiteral("invoice_preview_") + QString::number(_currentInvoice.id.value_or(0));
    // The view must move to the new document before the old one is released; otherwise it would
    // point at a document about to be deleted.
    m_view->setDocument(doc);
    if (old)
        old->deleteLater();
    // Asks dispatchKey and not _selectedFormat, so a key that falls back to the default invoice
    // also gets that invoice's margins and zoom.
    const bool thermal = dispatchKey() == kThermal;
    // Receipts run edge to edge; pages get room around them.
    const int margin = thermal ? 0 : 20;
    m_view->setDocumentMargins(QMargins(margin, margin, margin, margin));
    m_view->setPageSpacing(margin);
    // Pages open at 0.8, 58 mm receipts at 1.0 and other receipt widths at 0.85.
    double initial = 0.8;
    if (thermal)
        initial = _thermalPaperSize == QLatin1String("58") ? 1.0 : 0.85;
    m_previewState = QStringLiteral("ready");
    m_previewStack->setCurrentIndex(2);
    m_zoomBar->show();
    // The bar and the PDF page are siblings, and the page has just been brought up, so the bar is
    // lifted over it again.
    m_zoomBar->raise();
    placeZoomBar();
    _setZoomLevel(initial);
}

// The single way to set the zoom from the bar, the wheel and a newly loaded PDF. Values outside
// the range are clamped, not refused.
void InvoiceDetailScreen::_setZoomLevel(double value)
{
    const double clamped = std::clamp(value, kMinZoom, kMaxZoom);
    // Stored before the view is told, because setZoomFactor emits zoomFactorChanged at once and
    // the handler compares against this member.
    _zoomLevel = clamped;
    refreshViewerWidth();
    // Zoom about the centre of the box: keep the share of the scroll position.
    QScrollBar *vbar = m_view->verticalScrollBar();
    // maximum plus pageStep is the full content height. With value 250, pageStep 500 and maximum
    // 1000 the centre lies at 500 of 1500, a share of one third. If zooming doubles the height to
    // 3000, the bar goes to 1000 - 250 = 750, and the same spot stays in the middle. Content that
    // fits has no range, so its share is 0.
    const double share = vbar->maximum() > 0 ? double(vbar->value() + vbar->pageStep() / 2)
            / double(vbar->maximum() + vbar->pageStep())
                                             : 0.0;
    m_view->setZoomFactor(clamped);
    // The new range is read after the zoom. Nothing is restored when the content fits or when the
    // viewport has not been given a size yet.
    if (vbar->maximum() > 0 && _viewerSize.width() > 0 && _viewerSize.height() > 0)
        vbar->setValue(int(share * (vbar->maximum() + vbar->pageStep()) - vbar->pageStep() / 2));
    _zoomLevel = clamped;
    m_zoomLabel->setText(QStringLiteral("%1%").arg(int(_zoomLevel * 100)));
}

// The limit of 1.01 instead of 1.0 leaves room for rounding: adding steps of 0.1 can land a hair
// above 1.0, and the box should not jump to full width for that.
void InvoiceDetailScreen::refreshViewerWidth()
{
    // Up to about 100 % the page sits in a box of a page's width; beyond it uses the column.
    m_viewerBox->setMaximumWidth(_zoomLevel <= 1.01 ? kMaxViewerWidth : QWIDGETSIZE_MAX);
}

// Keeps the bar 24 from the right and 16 from the bottom. In an area of 1000 by 700 a bar of 260
// by 36 is put at 716, 648. Returns early while the bar or the area does not exist.
void InvoiceDetailScreen::placeZoomBar()
{
    if (!m_zoomBar || !m_previewArea)
        return;
    m_zoomBar->adjustSize();
    const QSize s = m_zoomBar->sizeHint();
    m_zoomBar->setGeometry(m_previewArea->width() - s.width() - 24, m_previewArea->height() - s.height() - 16,
                           s.width(), s.height());
}

void InvoiceDetailScreen::resizeEvent(QResizeEvent *event)
{
    // The base class goes first so that the button position set below is the one that stands.
    PageScaffold::resizeEvent(event);
    // Wide windows centre a column of at most 1400; narrow ones use the full width.
    m_column->setMaximumWidth(event->size().width() > kWideBreakpoint ? kMaxColumnWidth : QWIDGETSIZE_MAX);
    // "Save Invoice" stands at the lower left, clear of the zoom bar.
    if (QPushButton *fab = floatingButton())
        fab->move(16, height() - fab->height() - 16);
}

// Watches two widgets that have no subclass of their own: a resized preview area moves the zoom
// bar, and a resized viewport updates _viewerSize for _setZoomLevel. The events are passed on to
// the base class, not swallowed.
bool InvoiceDetailScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_previewArea && event->type() == QEvent::Resize)
        placeZoomBar();
    if (m_view && watched == m_view->viewport()) {
        if (event->type() == QEvent::Resize)
            _viewerSize = m_view->viewport()->size();
    }
    return PageScaffold::eventFilter(watched, event);
}

// Without a stored size nothing happens and the initial value stays. A stored one updates the
// picker and draws again. A read error is only logged, since the preview works with the initial
// size as well.
void InvoiceDetailScreen::_loadThermalPaperSize()
{
    try {
        if (const std::optional<QString> stored = ReceiptPaper::stored()) {
            _thermalPaperSize = *stored;
            refreshPickers();
            refreshPreview();
        }
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error reading the receipt paper size"), e);
    }
}

// The new layout is shown first and stored second, so the preview does not depend on whether
// storing works.
void InvoiceDetailScreen::_applyFormat(const QString &key)
{
    _selectedFormat = key;
    refreshPickers();
    refreshPreview();
    // A previewed bill holds the form's unsaved content: it is only stored by "Save Invoice".
    if (m_isPreview || !_currentInvoice.id)
        return;
    try {
        // The change is made on a copy, and _currentInvoice takes it over only after updateInvoice
        // has returned. If that throws, the member still matches the stored bill.
        Invoice updated = _currentInvoice;
        updated.printFormat = key;
        invoiceHolder()->updateInvoice(updated);
        _currentInvoice = updated;
    } catch (const std::exception &e) {
        // The preview shows the layout; the bill keeps its stored one, and the user is told.
        Log::error(QStringLiteral("Error saving the invoice layout"), e);
        SnackBar::showError(this, QStringLiteral("Error saving the invoice layout"), AppError::textOf(e));
    }
}

// The width is kept as a setting through ReceiptPaper and not in the bill, so it is stored for
// previewed bills too and applies to later receipts.
void InvoiceDetailScreen::_applyPaperSize(const QString &size)
{
    _thermalPaperSize = size;
    refreshPickers();
    refreshPreview();
    SnackBar::attempt(this, QStringLiteral("Error saving the receipt paper size"), [&] { ReceiptPaper::setWidth(size); });
}

// ---- Menu ----

void InvoiceDetailScreen::runMenuAction(const QString &value)
{
    if (value == QLatin1String("edit"))
        Async::startDetached(_editInvoice(), QStringLiteral("Error editing invoice"));
    else if (value == QLatin1String("duplicate"))
        Async::startDetached(_duplicateInvoice(), QStringLiteral("Error duplicating invoice"));
    else if (value == QLatin1String("save_invoice"))
        Async::startDetached(_saveInvoiceToDb(), QStringLiteral("Error saving invoice"));
    else if (value == QLatin1String("share"))
        Async::startDetached(_shareInvoice(), QStringLiteral("Error sharing invoice"));
    else if (value == QLatin1String("whatsapp"))
        Async::startDetached(_shareInvoiceWhatsApp(), QStringLiteral("Error sharing to WhatsApp"));
    else if (value == QLatin1String("save_pdf"))
        Async::startDetached(_savePdf(), QStringLiteral("Error saving PDF"));
    else if (value == QLatin1String("print_pdf"))
        Async::startDetached(_printPdf(), QStringLiteral("Error printing invoice"));
    else if (value == QLatin1String("print_escpos"))
        Async::startDetached(_printEscPos(), QStringLiteral("ESC/POS print failed"));
    else if (value == QLatin1String("print_bluetooth"))
        Async::startDetached(_printBluetooth(), QStringLiteral("Error printing to Bluetooth printer"));
    else if (value == QLatin1String("delete"))
        Async::startDetached(_deleteInvoice(), QStringLiteral("Error deleting invoice"));
}

// True means the caller may go on. False is returned even when the user chooses to open the
// profile, so the action has to be started again once the profile is filled in. The message is a
// by-value parameter because it must survive the wait.
QCoro::Task<bool> InvoiceDetailScreen::requireCompleteProfile(QString message)
{
    QPointer<InvoiceDetailScreen> self(this);
    ProfileProvider *provider = profiles();
    if (provider) {
        provider->loadProfile();
        if (provider->isProfileComplete())
            co_return true;
    }
    const bool go = co_await Dialogs::confirm(this, QStringLiteral("Profile Required"), message,
                                              QStringLiteral("Go to Profile"), QStringLiteral("Cancel"));
    if (self && go) {
        if (Navigator *nav = Navigator::of(this))
            nav->pushBuilt([] { return new ProfileScreen(false); });
    }
    co_return false;
}

QCoro::Task<void> InvoiceDetailScreen::_printPdf()
{
    QPointer<InvoiceDetailScreen> self(this);
    try {
        if (!co_await requireCompleteProfile(QStringLiteral("Please set up your profile before printing invoices.")))
            co_return;
        if (!self)
            co_return;
        const ShopProfile profile = profileOrBlank();
        // The name is made before the long wait, while the screen is known to exist. After it,
        // only locals are used apart from the guarded messages, so printing goes on even if the
        // user has left the screen.
        const QString name = QStringLiteral("Invoice_") + PrintingHelper::flatFileName(_currentInvoice.invoiceNumber)
            + QStringLiteral(".pdf");
        const QByteArray bytes = FileBytes::read(co_await _generatePdfFile(profile));
        if (self)
            SnackBar::show(this, QStringLiteral("Opening print preview"));
        co_await PrintingHelper::printPdf(bytes, name);
    } catch (const std::exception &e) {
        // A failed print is told, never passed over.
        Log::error(QStringLiteral("Error printing invoice"), e);
        if (self)
            SnackBar::showError(this, QStringLiteral("Error printing invoice"), AppError::textOf(e));
    }
}

// Takes the same route as _printPdf, including the profile check and the final printPdf call. What
// differs is the file name, which carries the client, and the wording of the messages.
QCoro::Task<void> InvoiceDetailScreen::_savePdf()
{
    QPointer<InvoiceDetailScreen> self(this);
    try {
        if (!co_await requireCompleteProfile(QStringLiteral("Please set up your profile before saving invoices.")))
            co_return;
        if (!self)
            co_return;
        const ShopProfile profile = profileOrBlank();
        const QString name = clientFileName(_currentInvoice);
        const QByteArray bytes = FileBytes::read(co_await _generatePdfFile(profile));
        if (self)
            SnackBar::show(this, QStringLiteral("Opening print preview"));
        co_await PrintingHelper::printPdf(bytes, name);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error saving PDF"), e);
        if (self)
            SnackBar::showError(this, QStringLiteral("Error saving PDF"), AppError::textOf(e));
    }
}

// Asks for no complete profile, unlike printing and saving: the document is drawn with whatever
// profile there is, blank if need be. The name is taken from the generated file's path.
QCoro::Task<void> InvoiceDetailScreen::_shareInvoice()
{
    QPointer<InvoiceDetailScreen> self(this);
    setSharing(true);
    try {
        const QString path = co_await _generatePdfFile(profileOrBlank());
        const QByteArray bytes = FileBytes::read(path);
        if (self)
            SnackBar::show(this, QStringLiteral("Opening print preview..."));
        co_await PrintingHelper::printPdf(bytes, lastPathComponent(path));
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error sharing invoice"), e);
        if (self)
            SnackBar::showError(this, QStringLiteral("Error sharing invoice"), AppError::textOf(e));
    }
    // Placed after the try block so that the spinner goes away on success and on failure alike.
    if (self)
        setSharing(false);
}

QCoro::Task<void> InvoiceDetailScreen::_shareInvoiceWhatsApp()
{
    QPointer<InvoiceDetailScreen> self(this);
    setSharing(true);
    try {
        // The client's name goes into the file name here, as in _savePdf, and is read before the
        // wait because it comes from a member.
        const QString name = clientFileName(_currentInvoice);
        const QByteArray bytes = FileBytes::read(co_await _generatePdfFile(profileOrBlank()));
        // The desktop hands the PDF to its application, from where it is sent on.
        if (self)
            SnackBar::show(this, QStringLiteral("Opening print preview..."));
        co_await PrintingHelper::printPdf(bytes, name);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error sharing to WhatsApp"), e);
        if (self)
            SnackBar::showError(this, QStringLiteral("Error sharing to WhatsApp"), AppError::textOf(e));
    }
    if (self)
        setSharing(false);
}

QCoro::Task<void> InvoiceDetailScreen::_printEscPos()
{
    QPointer<InvoiceDetailScreen> self(this);
    const std::optional<NetworkPrinter> printer = co_await askNetworkPrinter(this);
    if (!self || !printer)
        co_return;
    const QString address = printer->address.trimmed();
    // A port that is not a number becomes 9100: "abc" and an empty field both fall back, while "
    // 9101 " is trimmed and used.
    bool ok = false;
    int port = printer->port.trimmed().toInt(&ok);
    if (!ok)
        port = 9100;
    if (address.isEmpty()) {
        SnackBar::show(this, QStringLiteral("Please enter printer IP"));
        co_return;
    }
    try {
        const Invoice invoice = _currentInvoice;
        const ShopProfile profile = profileOrBlank();
        co_await EscPosService::printInvoice(address, invoice, port, profile);
        if (self)
            SnackBar::show(this, QStringLiteral("Printed to ESC/POS printer"));
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("ESC/POS print failed"), e);
        if (self)
            SnackBar::showError(this, QStringLiteral("ESC/POS print failed"), AppError::textOf(e));
    }
}

// Tries the remembered printer first and opens the printer dialog only if that did not work. The
// bill and profile are copied once, so both attempts print the same content.
QCoro::Task<void> InvoiceDetailScreen::_printBluetooth()
{
    QPointer<InvoiceDetailScreen> self(this);
    const Invoice invoice = _currentInvoice;
    const ShopProfile profile = profileOrBlank();
    // A failure of the first attempt is logged and not shown, since the dialog is the answer to
    // it. The flag carries the result out of the try because co_await is not allowed inside a
    // catch handler.
    bool printed = false;
    try {
        // True only once the remembered printer took the receipt.
        printed = co_await BluetoothPrintService::printToLastDevice(invoice, profile);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error printing to the last Bluetooth printer"), e);
    }
    if (!self)
        co_return;
    if (printed) {
        SnackBar::show(this, QStringLiteral("Printed to Bluetooth printer"));
        co_return;
    }
    // The dialog gets a function and not finished bytes, so the receipt is built when it is called
    // for. It captures copies and does not depend on this screen's members.
    BluetoothPrinterDialog::ReceiptBytes receipt = [invoice, profile] {
        return EscPosService::buildInvoiceBytes(invoice, profile);
    };
    co_await BluetoothPrinterDialog::open(this, receipt);
}

// ---- Records ----

void InvoiceDetailScreen::popToFirst()
{
    if (Navigator *nav = Navigator::of(this)) {
        while (nav->depth() > 1)
            nav->pop();
    }
}

// Stores a new bill or updates a stored one, depending on whether it has an id. After the success
// message it returns to the first screen; on an error the screen stays open with the bill
// unchanged.
QCoro::Task<void> InvoiceDetailScreen::_saveInvoiceToDb()
{
    QPointer<InvoiceDetailScreen> self(this);
    try {
        InvoiceProvider *holder = invoiceHolder();
        // Format and number are set on a copy, so a failing save leaves _currentInvoice without a
        // half-made number.
        Invoice record = _currentInvoice;
        record.printFormat = _selectedFormat;
        QString message;
        // Decided before saving, while a missing id still tells a new bill from a stored one. The
        // text "PREVIEW" counts as no number and is replaced by a generated one; trimming is for
        // this test alone, and a typed number is stored as it is.
        if (!record.id) {
            // A number the user typed in the form stays; a bill without one gets the next.
            const QString number = record.invoiceNumber.trimmed();
            if (number.isEmpty() || number == QLatin1String("PREVIEW"))
                record.invoiceNumber = holder->generateInvoiceNumber();
            message = QStringLiteral("Invoice Saved Successfully");
        } else {
            message = QStringLiteral("Invoice Updated Successfully");
        }
        // The bill and the stock it takes are stored together or not at all.
        record = holder->saveBill(record, itemHolder());
        // Stored now: a second tap updates this bill instead of adding another.
        _currentInvoice = record;
        // From here on, picking another layout is written to the bill straight away by
        // _applyFormat.
        m_isPreview = false;
        co_await showSuccessPopup(this, message);
        if (self)
            popToFirst();
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error saving invoice"), e);
        if (self)
            SnackBar::showError(this, QStringLiteral("Error saving invoice"), AppError::textOf(e));
    }
}

// Waits for the form to close and then takes over the edited bill. The answer can come in two
// ways: as the form's result or, without one, through the provider's list.
QCoro::Task<void> InvoiceDetailScreen::_editInvoice()
{
    QPointer<InvoiceDetailScreen> self(this);
    Navigator *nav = Navigator::of(this);
    if (!nav)
        co_return;
    const Invoice invoice = _currentInvoice;
    const QVariant answer = co_await nav->pushForResult(new InvoiceFormScreen(invoice, invoice.billType));
    if (!self)
        co_return;
    if (answer.isValid() && answer.canConvert<Invoice>()) {
        _currentInvoice = answer.value<Invoice>();
    } else {
        // Quick actions of the form store without answering: take the held copy.
        AppProviders *tree = AppProviders::current();
        // The id is required because the search below compares optional ids, and two missing ids
        // would compare as equal and pick up the wrong bill.
        if (!tree || !_currentInvoice.id)
            co_return;
        bool found = false;
        for (const Invoice &held : tree->get<InvoiceProvider>()->invoices()) {
            if (held.id == _currentInvoice.id) {
                _currentInvoice = held;
                found = true;
                break;
            }
        }
        // If the bill is not in the provider's list, the screen keeps what it shows and skips the
        // redraw.
        if (!found)
            co_return;
    }
    refreshTitle();
    refreshPreview();
}

// Opens the form with a copy under a newly generated number; nothing is stored here. There is no
// wait inside, so it runs to its end in one go and needs no guard for the screen's lifetime.
QCoro::Task<void> InvoiceDetailScreen::_duplicateInvoice()
{
    try {
        const QString number = invoiceHolder()->generateInvoiceNumber();
        const Invoice copy = _currentInvoice.duplicate(number);
        if (Navigator *nav = Navigator::of(this))
            nav->pushBuilt([&] { return new InvoiceFormScreen(copy, copy.billType); });
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error duplicating invoice"), e);
        SnackBar::showError(this, QStringLiteral("Error duplicating invoice"), AppError::textOf(e));
    }
    co_return;
}

QCoro::Task<void> InvoiceDetailScreen::_deleteInvoice()
{
    QPointer<InvoiceDetailScreen> self(this);
    // What the prompt shows is what the user deletes: a pull while it stands is told after.
    const DeleteSights::Hold shown(QStringLiteral("invoices"), _currentInvoice.remoteId);
    const bool yes = co_await Dialogs::confirm(
        this, QStringLiteral("Delete Invoice"),
        QStringLiteral("Are you sure you want to delete invoice #") + shortNumber(_currentInvoice.invoiceNumber)
            + QStringLiteral("?"),
        QStringLiteral("Delete"), QStringLiteral("Cancel"), true);
    if (!self || !yes)
        co_return;
    try {
        // Checked after the prompt, so a bill that was never stored ends in the error message
        // below and the screen stays open.
        if (!_currentInvoice.id)
            throw AppError(QStringLiteral("This invoice has not been saved"));
        invoiceHolder()->deleteInvoice(*_currentInvoice.id, itemHolder());
        // The navigator is looked up while the screen is still in place. After popScreen the
        // screen may be gone, so the success message is attached to the navigator instead.
        QPointer<Navigator> nav(Navigator::of(this));
        if (!nav)
            co_return;
        nav->popScreen(this);
        SnackBar::show(nav, QStringLiteral("Invoice deleted successfully"), SnackBar::Kind::Success);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error deleting invoice"), e);
        if (self)
            SnackBar::showError(this, QStringLiteral("Error deleting invoice"), AppError::textOf(e));
    }
}
