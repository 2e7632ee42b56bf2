/*
 * Shows one estimate and carries out the actions on it: edit, save or share as PDF, delete and
 * turn into an invoice. The screen holds its own copy in m_estimate, and reloadEstimate brings
 * that copy up to date before edit, conversion and PDF work. A reload that finds nothing stored
 * closes the screen and answers false, so callers must stop there. showEstimate draws the copy
 * into a replaceable content widget, while the conversion button lives outside it. The longer
 * actions are coroutines that test a QPointer after waiting, because the screen can be destroyed
 * in the meantime.
 */
#include "screens/estimates/estimate_detail_screen.h"

#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/async.h"
#include "platform/log.h"
#include "providers/app_providers.h"
#include "providers/estimate_provider.h"
#include "providers/invoice_provider.h"
#include "providers/profile_provider.h"
#include "screens/billing/invoice_form_screen.h"
#include "screens/estimates/estimate_form_screen.h"
#include "services/billing/estimate_totals.h"
#include "services/documents/pdf_service.h"
#include "services/printing/printing_helper.h"
#include "services/storage/database_helper.h"
#include "utils/format.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/menus.h"
#include "widgets/navigator.h"
#include "widgets/section_card.h"
#include "widgets/saved_file.h"
#include "widgets/snack_bar.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel *sectionCaption(const QString &text)
{
    auto *l = new QLabel(text);
    l->setStyleSheet(QStringLiteral("color: #6B7280; font-weight: 600;"));
    return l;
}

// The object name goes on the value label alone, so a lookup by name finds the figure and not its
// caption. A given style applies to both labels; an empty one leaves them at their defaults.
QWidget *figureRow(const QString &label, const QString &value, const char *name, const QString &style = {})
{
    auto *w = new QWidget;
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    auto *l = new QLabel(label);
    auto *v = new QLabel(value);
    v->setObjectName(QString::fromLatin1(name));
    if (!style.isEmpty()) {
        l->setStyleSheet(style);
        v->setStyleSheet(style);
    }
    row->addWidget(l);
    row->addStretch();
    row->addWidget(v);
    return w;
}

// Answers a blank profile both when no provider tree is running and when the provider holds none,
// so PDF creation needs no special case. loadProfile runs before every read.
ShopProfile profileOrBlank()
{
    AppProviders *tree = AppProviders::current();
    if (!tree)
        return ShopProfile{};
    ProfileProvider *p = tree->get<ProfileProvider>();
    p->loadProfile();
    return p->profile().value_or(ShopProfile{});
}

} // namespace

// The integer division drops part days: 86,399 seconds past expiry gives 0 and is still valid,
// 86,400 gives 1 and is expired. Before the expiry moment secsTo is negative, so the result is
// never above 0.
bool EstimateDetailScreen::isExpired(const Estimate &estimate, const QDateTime &now)
{
    return estimate.expiryDate.secsTo(now) / 86400 > 0;
}

// The title reads estimate.estimateNumber before the estimate is moved away, because the base
// class is initialised ahead of the members.
EstimateDetailScreen::EstimateDetailScreen(Estimate estimate, QWidget *parent)
    : PageScaffold(QStringLiteral("Estimate #") + estimate.estimateNumber, parent)
    , m_estimate(std::move(estimate))
{
    setObjectName(QStringLiteral("estimateDetailScreen"));
    setMaxBodyWidth(800);

    m_edit = appBar()->addAction(QStringLiteral("edit"), QStringLiteral("Edit"));
    m_save = appBar()->addAction(QStringLiteral("download"), QStringLiteral("Save PDF"));
    m_share = appBar()->addAction(QStringLiteral("share"), QStringLiteral("Share"));
    m_whatsApp = appBar()->addAction(Icons::kWhatsApp, QStringLiteral("Share on WhatsApp"));
    m_whatsApp->setIcon(Icons::icon(Icons::kWhatsApp, QColor(0x25, 0xD3, 0x66)));
    QToolButton *more = appBar()->addAction(QStringLiteral("more_vert"), QStringLiteral("More"));
    // The button is the menu's parent, so the menu is destroyed with it. InstantPopup below opens
    // the menu on a plain click.
    auto *menu = new KitMenu(more);
    m_delete = menu->addDestructive(QStringLiteral("delete"), QStringLiteral("Delete Estimate"));
    more->setMenu(menu);
    more->setPopupMode(QToolButton::InstantPopup);

    // The reload comes before the push so that the form starts from the stored estimate. When the
    // estimate is gone, the reload has already closed this screen and no form is opened.
    connect(m_edit, &QToolButton::clicked, this, [this] {
        Navigator *nav = Navigator::of(this);
        if (nav && reloadEstimate())
            nav->push(new EstimateFormScreen(m_estimate));
    });
    // The stored estimate is what is shown and acted on: edits, conversions and syncs show.
    if (AppProviders *tree = AppProviders::current())
        connect(tree->get<EstimateProvider>(), &EstimateProvider::changed, this, [this] { reloadEstimate(); });
    connect(m_save, &QToolButton::clicked, this,
            [this] { Async::startDetached(saveEstimate(), QStringLiteral("Error saving")); });
    connect(m_share, &QToolButton::clicked, this,
            [this] { Async::startDetached(shareEstimate(), QStringLiteral("Error sharing")); });
    connect(m_whatsApp, &QToolButton::clicked, this,
            [this] { Async::startDetached(shareEstimateWhatsApp(), QStringLiteral("Error sharing to WhatsApp")); });
    connect(m_delete, &QAction::triggered, this,
            [this] { Async::startDetached(deleteEstimate(), QStringLiteral("Error deleting estimate")); });

    // An empty placeholder: showEstimate swaps the content by finding the current m_content in the
    // body layout, so one must be there before the first draw. The swap keeps the position, which
    // leaves the conversion button below the figures.
    m_content = new QWidget;
    body()->addWidget(m_content);
    showEstimate();
    m_convert = new QPushButton(QStringLiteral("Convert to Invoice"));
    m_convert->setObjectName(QStringLiteral("convertToInvoice"));
    m_convert->setMinimumHeight(48);
    m_convert->setIcon(Icons::icon(QStringLiteral("receipt_long"), Qt::white, 20));
    connect(m_convert, &QPushButton::clicked, this, &EstimateDetailScreen::convertToInvoice);
    // An estimate converted on another counter is never offered for conversion again.
    m_convert->setVisible(!EstimateProvider::convertedText(m_estimate));
    body()->addWidget(m_convert);
    body()->addStretch();
}

// Rebuilds all the figures from m_estimate and reads nothing from storage. It runs once from the
// constructor, before m_convert exists, so it must not touch that button; reloadEstimate sets its
// visibility instead.
void EstimateDetailScreen::showEstimate()
{
    const Estimate &e = m_estimate;
    // Set again on each draw, since an edit may have changed the number the constructor put in the
    // title.
    appBar()->setTitle(QStringLiteral("Estimate #") + e.estimateNumber);
    // The figures are drawn afresh into a new content widget in place of the old one.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    // Validity.
    const bool expired = isExpired(e, Clock::now());
    const QString color = expired ? QStringLiteral("#EF4444") : QStringLiteral("#10B981");
    auto *status = new QFrame;
    status->setObjectName(QStringLiteral("statusBox"));
    // The selector names the box because QLabel is itself a QFrame: a bare QFrame rule would also
    // draw the border and background around the two labels inside.
    status->setStyleSheet(QStringLiteral("QFrame#statusBox { background: %1; border: 1px solid %2; border-radius: 12px; }")
                              .arg(expired ? QStringLiteral("#FEF2F2") : QStringLiteral("#ECFDF5"), color));
    auto *statusCol = new QVBoxLayout(status);
    auto *state = new QLabel(expired ? QStringLiteral("EXPIRED") : QStringLiteral("VALID"));
    state->setObjectName(QStringLiteral("validity"));
    state->setStyleSheet(QStringLiteral("color: %1; font-weight: 800; font-size: 18px; letter-spacing: 2px;").arg(color));
    auto *expiry = new QLabel(QStringLiteral("Expiry: ") + Dates::format(e.expiryDate, QStringLiteral("dd MMM yyyy")));
    expiry->setObjectName(QStringLiteral("expiry"));
    expiry->setStyleSheet(QStringLiteral("color: %1;").arg(color));
    statusCol->addWidget(state, 0, Qt::AlignHCenter);
    statusCol->addWidget(expiry, 0, Qt::AlignHCenter);
    column->addWidget(status);

    auto *card = new SectionCard;
    card->addWidget(sectionCaption(QStringLiteral("Client Details")));
    auto *name = new QLabel(e.clientName);
    name->setObjectName(QStringLiteral("clientName"));
    name->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    card->addWidget(name);
    if (!e.clientPhone.isEmpty())
        card->addWidget(new QLabel(e.clientPhone));
    if (!e.clientAddress.isEmpty())
        card->addWidget(new QLabel(e.clientAddress));
    card->addWidget(makeDivider());
    card->addWidget(sectionCaption(QStringLiteral("Items")));
    // The divider goes before each line except the first, so the list neither begins nor ends with
    // one of its own.
    for (int i = 0; i < e.items.size(); ++i) {
        const EstimateItem &line = e.items[i];
        if (i > 0)
            card->addWidget(makeDivider());
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("estimateLineRow"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 4, 0, 4);
        auto *texts = new QVBoxLayout;
        auto *d = new QLabel(line.description);
        d->setStyleSheet(QStringLiteral("font-weight: 600;"));
        auto *qty = new QLabel(Numbers::shortest(line.quantity) + QStringLiteral(" x ₹") + Numbers::shortest(line.unitPrice));
        qty->setObjectName(QStringLiteral("lineQuantity"));
        qty->setStyleSheet(QStringLiteral("color: #6B7280;"));
        texts->addWidget(d);
        texts->addWidget(qty);
        h->addLayout(texts, 1);
        // The stored line total is shown as it is, not worked out again from quantity and price.
        auto *total = new QLabel(EstimateTotals::amount(line.total));
        total->setObjectName(QStringLiteral("lineTotal"));
        h->addWidget(total);
        card->addWidget(row);
    }
    card->addWidget(makeDivider());
    card->addWidget(figureRow(QStringLiteral("Subtotal"), EstimateTotals::amount(e.subtotal), "subtotal"));
    // The discount and tax rows exist only for amounts above zero, so a lookup of "discount" or
    // "tax" can find nothing. The minus sign is part of the text; the amount itself is positive.
    if (e.discountAmount > 0)
        card->addWidget(figureRow(QStringLiteral("Discount"), QStringLiteral("-₹") + Numbers::fixed2(e.discountAmount),
                                  "discount", QStringLiteral("color: #10B981;")));
    if (e.taxAmount > 0)
        card->addWidget(figureRow(QStringLiteral("Tax (") + Numbers::shortest(e.taxRate) + QStringLiteral("%)"),
                                  EstimateTotals::amount(e.taxAmount), "tax"));
    card->addWidget(makeDivider());
    card->addWidget(figureRow(QStringLiteral("Total"), EstimateTotals::amount(e.total), "total",
                              QStringLiteral("font-size: 18px; font-weight: 700;")));
    column->addWidget(card);

    // Deleting the layout item does not delete the widget it held, hence the separate delete of
    // m_content. Pointers to labels of the old content are invalid from here on.
    delete body()->replaceWidget(m_content, content); // the layout hands back the old item
    delete m_content;
    m_content = content;
}

// True means the caller may go on with m_estimate, which is not always freshly read: an estimate
// without an id has nothing stored to compare, and a failed read keeps the present copy.
bool EstimateDetailScreen::reloadEstimate()
{
    if (!m_estimate.id)
        return true;
    std::optional<Estimate> stored;
    try {
        stored = DatabaseHelper::instance().getEstimate(*m_estimate.id);
    } catch (const std::exception &) {
        Log::error(QStringLiteral("Error reading estimate"), Log::currentExceptionText());
        return true; // shown as it was
    }
    if (!stored) {
        // Converted or deleted (here or on another device): nothing is left to act on.
        m_convert->hide();
        if (Navigator *nav = Navigator::of(this))
            nav->popScreen(this);
        return false;
    }
    // Redraws only when something differs, so showing the screen again or an unrelated change does
    // not rebuild the widgets.
    if (!(*stored == m_estimate)) {
        m_estimate = *stored;
        showEstimate();
    }
    m_convert->setVisible(!EstimateProvider::convertedText(m_estimate));
    return true;
}

// Catches changes made while the screen was out of view. The reload may close the screen from
// within this event.
void EstimateDetailScreen::showEvent(QShowEvent *event)
{
    PageScaffold::showEvent(event);
    reloadEstimate();
}

// Opens an invoice form filled from the estimate. Nothing is marked as converted here; the form
// receives the estimate's id along with the invoice.
void EstimateDetailScreen::convertToInvoice()
{
    AppProviders *tree = AppProviders::current();
    Navigator *nav = Navigator::of(this);
    if (!tree || !nav || !isVisible())
        return;
    // What was last saved: the shown copy may predate an edit, and an estimate converted
    // once is gone.
    if (!reloadEstimate()) {
        // Shown on the navigator, because the reload has just popped this screen.
        SnackBar::show(nav, EstimateProvider::goneText(), SnackBar::Kind::Error);
        return;
    }
    if (const std::optional<QString> converted = EstimateProvider::convertedText(m_estimate)) {
        m_convert->hide();
        SnackBar::show(nav, *converted, SnackBar::Kind::Error);
        return;
    }
    // The number is generated only after both checks have passed, so a refused conversion does not
    // ask for one.
    const QString number = tree->get<InvoiceProvider>()->generateInvoiceNumber();
    nav->push(new InvoiceFormScreen(m_estimate.toInvoice(number), std::nullopt, m_estimate.id));
}

QCoro::Task<> EstimateDetailScreen::deleteEstimate()
{
    QPointer<EstimateDetailScreen> self(this);
    const bool yes = co_await Dialogs::confirm(this, QStringLiteral("Delete Estimate?"),
                                               QStringLiteral("This action cannot be undone."),
                                               QStringLiteral("Delete"), QStringLiteral("Cancel"), true);
    // The order matters: self must be tested before m_estimate is read, as the screen may have
    // been destroyed while the dialog was open.
    if (!yes || !self || !m_estimate.id)
        co_return;
    AppProviders *tree = AppProviders::current();
    if (!tree)
        co_return;
    try {
        // If the provider emits changed during this call, reloadEstimate runs inside it and can
        // close the screen, so self is tested again afterwards.
        tree->get<EstimateProvider>()->deleteEstimate(*m_estimate.id);
    } catch (const std::exception &e) {
        // The holder has logged it; the screen stays and says so.
        if (self)
            SnackBar::showError(this, QStringLiteral("Error deleting estimate"), AppError::textOf(e));
        co_return;
    }
    if (self)
        if (Navigator *nav = Navigator::of(this))
            nav->popScreen(this);
}

// Writes the PDF, then reads it back from disk. Failures are thrown for the caller to report. The
// path argument may be null; otherwise it must stay valid until the task finishes, as it is filled
// in only after the file has been opened.
QCoro::Task<QByteArray> EstimateDetailScreen::pdfBytes(QString *path)
{
    if (!reloadEstimate())
        throw AppError(EstimateProvider::goneText());
    const ShopProfile profile = profileOrBlank();
    const QString written = co_await PdfService::generateEstimate(m_estimate, profile);
    QFile f(written);
    if (!f.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot read ") + written);
    if (path)
        *path = written;
    co_return f.readAll();
}

// Needs only the file's path, so it calls the PDF service directly and does not read the bytes
// back.
QCoro::Task<> EstimateDetailScreen::saveEstimate()
{
    QPointer<EstimateDetailScreen> self(this);
    try {
        if (!reloadEstimate())
            throw AppError(EstimateProvider::goneText());
        const ShopProfile profile = profileOrBlank();
        const QString path = co_await PdfService::generateEstimate(m_estimate, profile);
        // If the screen went away during generation, the PDF stays on disk but is not opened.
        if (self)
            SavedFile::open(self, path);
    } catch (const std::exception &) {
        if (self)
            SnackBar::showError(self, QStringLiteral("Error saving"), Log::currentExceptionText());
    }
}

QCoro::Task<> EstimateDetailScreen::shareEstimate()
{
    QPointer<EstimateDetailScreen> self(this);
    try {
        QString path;
        // path lives in this coroutine's frame, which outlasts the awaited pdfBytes that fills it.
        const QByteArray bytes = co_await pdfBytes(&path);
        if (!self)
            co_return;
        SnackBar::show(self, QStringLiteral("Opening print preview..."), SnackBar::Kind::Neutral, 4000);
        co_await PrintingHelper::printPdf(bytes, QFileInfo(path).fileName());
    } catch (const std::exception &) {
        if (self)
            SnackBar::showError(self, QStringLiteral("Error sharing"), Log::currentExceptionText());
    }
}

// Takes the same route through the print preview as shareEstimate; what differs is the document
// name and the error text.
QCoro::Task<> EstimateDetailScreen::shareEstimateWhatsApp()
{
    QPointer<EstimateDetailScreen> self(this);
    try {
        const QByteArray bytes = co_await pdfBytes(nullptr);
        if (!self)
            co_return;
        SnackBar::show(self, QStringLiteral("Opening print preview..."), SnackBar::Kind::Neutral, 4000);
        // The name is built from m_estimate, so this relies on the self test above, with no wait
        // in between.
        co_await PrintingHelper::printPdf(bytes, EstimateTotals::whatsAppFileName(m_estimate));
    } catch (const std::exception &) {
        if (self)
            SnackBar::showError(self, QStringLiteral("Error sharing to WhatsApp"), Log::currentExceptionText());
    }
}
