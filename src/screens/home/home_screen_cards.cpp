// The invoice cards of the home screen and what their actions do.
#include "services/printing/receipt_paper.h"
#include "platform/file_bytes.h"
#include "screens/home/home_screen.h"

#include "models/shop_profile.h"
#include "platform/async.h"
#include "platform/file_opener.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "screens/home/home_screen_widgets.h"
#include "services/documents/print_format_dispatcher.h"
#include "services/printing/printing_helper.h"
#include "utils/format.h"
#include "widgets/dialogs.h"
#include "widgets/paged_list.h"
#include "widgets/snack_bar.h"

#include <QCheckBox>
#include <QFile>

namespace {

QString baseNameOf(const QString &path)
{
    QString normalised = path;
    normalised.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return normalised.section(QLatin1Char('/'), -1);
}

// The number part of PDF names: "/" and "\" become "_".
QString numberPart(const QString &invoiceNumber)
{
    return PrintingHelper::flatFileName(invoiceNumber);
}

} // namespace

InvoiceCard *HomeScreen::_buildInvoiceCard(const Invoice &invoice)
{
    const bool selected = invoice.id && _selectedInvoiceIds.contains(*invoice.id);
    auto *card = new InvoiceCard(invoice, selected, isSelectionMode());
    const Routes &r = routes();
    card->action(QStringLiteral("Edit"))->setEnabled(bool(r.editInvoice));
    card->action(QStringLiteral("Reminder IMG"))->setEnabled(bool(r.reminderImage));
    // Receipt printing from a card is not offered: the entry screens choose the printer.
    card->action(QStringLiteral("Bluetooth Print"))->setEnabled(false);
    if (!r.invoiceDetail)
        card->setCursor(Qt::ArrowCursor);

    connect(card, &InvoiceCard::tapped, this, [this, invoice] {
        if (isSelectionMode())
            _toggleSelect(invoice);
        else
            _viewInvoice(invoice);
    });
    connect(card, &InvoiceCard::longPressed, this, [this, invoice] { _toggleSelect(invoice); });
    connect(card->checkBox(), &QCheckBox::clicked, this, [this, invoice] { _toggleSelect(invoice); });
    connect(card, &InvoiceCard::swipeRequested, this, [this, card, invoice] {
        if (isSelectionMode()) {
            card->springBack(); // no deleting one card while several are selected
            return;
        }
        Async::startDetached(_swipeDelete(invoice), QStringLiteral("Error deleting invoice"));
    });
    connect(card, &InvoiceCard::actionTriggered, this, [this, invoice](const QString &name) {
        if (name == QLatin1String("Edit"))
            _editInvoice(invoice);
        else if (name == QLatin1String("Save PDF"))
            Async::startDetached(_saveInvoicePdf(invoice), QStringLiteral("Error saving PDF"));
        else if (name == QLatin1String("Print"))
            Async::startDetached(_printInvoice(invoice), QStringLiteral("Error printing invoice"));
        else if (name == QLatin1String("Share"))
            Async::startDetached(_shareInvoice(invoice), QStringLiteral("Error sharing invoice"));
        else if (name == QLatin1String("WhatsApp"))
            Async::startDetached(_shareInvoiceWhatsApp(invoice), QStringLiteral("Error sharing to WhatsApp"));
        else if (name == QLatin1String("Reminder IMG"))
            Async::startDetached(_shareReminderImageWhatsApp(invoice), QStringLiteral("Error sharing reminder image"));
    });
    return card;
}

void HomeScreen::_placeInvoiceCards()
{
    // A notification usually changes a few bills or appends a page: the other cards stay.
    QHash<qint64, InvoiceCard *> kept;
    QList<QWidget *> unused;
    for (QWidget *w : m_grid->takeItems()) {
        auto *c = qobject_cast<InvoiceCard *>(w);
        if (c && c->invoice().id && !kept.contains(*c->invoice().id))
            kept.insert(*c->invoice().id, c);
        else
            unused << w;
    }
    QList<QWidget *> cards;
    cards.reserve(m_visible.size());
    for (const Invoice &inv : std::as_const(m_visible)) {
        InvoiceCard *c = inv.id ? kept.value(*inv.id) : nullptr;
        if (c && c->invoice() == inv) {
            kept.remove(*inv.id);
            cards << c;
        } else {
            cards << _buildInvoiceCard(inv);
        }
    }
    for (InvoiceCard *c : std::as_const(kept))
        unused << c;
    // Cards go later: this may run inside one of their own handlers.
    for (QWidget *old : std::as_const(unused)) {
        old->hide();
        old->deleteLater();
    }
    m_grid->setItems(cards);
}

void HomeScreen::_viewInvoice(const Invoice &invoice)
{
    if (const auto &make = routes().invoiceDetail)
        pushScreen(make(invoice));
}

void HomeScreen::_editInvoice(const Invoice &invoice)
{
    if (const auto &make = routes().editInvoice)
        pushScreen(make(invoice));
}

QCoro::Task<void> HomeScreen::_swipeDelete(Invoice invoice)
{
    QPointer<HomeScreen> self(this);
    const bool yes = co_await Dialogs::confirm(this, QStringLiteral("Delete Invoice"),
                                               QStringLiteral("Are you sure you want to delete this invoice?"),
                                               QStringLiteral("Delete"), QStringLiteral("Cancel"), true);
    if (!self || !invoice.id)
        co_return;
    auto springBack = [this, &invoice] {
        if (InvoiceCard *c = card(*invoice.id))
            c->springBack();
    };
    if (!yes || !m_invoices) {
        springBack();
        co_return;
    }
    // Like the batch delete, the bill's catalogue lines go back into stock; the card goes
    // only once the bill is really gone.
    try {
        m_invoices->deleteInvoice(*invoice.id, m_items);
    } catch (const std::exception &e) {
        springBack();
        SnackBar::showError(this, QStringLiteral("Error deleting invoice"), AppError::textOf(e));
        co_return;
    }
    m_invoices->loadInvoices();
}

QCoro::Task<bool> HomeScreen::requireProfile(QString message)
{
    QPointer<HomeScreen> self(this);
    if (!m_profile)
        throw AppError(QStringLiteral("no profile holder"));
    m_profile->loadProfile();
    if (m_profile->isProfileComplete())
        co_return true;
    const bool go = co_await Dialogs::confirm(this, QStringLiteral("Profile Required"), message,
                                              QStringLiteral("Go to Profile"), QStringLiteral("Cancel"));
    if (self && go) {
        if (const auto &make = routes().profile)
            pushScreen(make());
    }
    co_return false;
}

QCoro::Task<QString> HomeScreen::generateFile(Invoice invoice, ShopProfile profile)
{
    std::optional<QString> paperSize;
    if (invoice.printFormat == QStringLiteral("thermal"))
        paperSize = ReceiptPaper::width();
    co_return co_await PrintFormatDispatcher::generateInvoice(invoice.printFormat, invoice, profile, paperSize);
}

// Save PDF, Print and WhatsApp report their failures instead of dropping them.

QCoro::Task<void> HomeScreen::_saveInvoicePdf(Invoice invoice)
{
    QPointer<HomeScreen> self(this);
    try {
        if (!co_await requireProfile(QStringLiteral("Please set up your profile before saving invoices.")))
            co_return;
        if (!self)
            co_return;
        const ShopProfile profile = m_profile->profile().value_or(ShopProfile::empty());
        const QByteArray bytes = FileBytes::read(co_await generateFile(invoice, profile));
        const QString name = QStringLiteral("Invoice_") + FileNames::clientPart(invoice.clientName) + QLatin1Char('_')
            + numberPart(invoice.invoiceNumber) + QStringLiteral(".pdf");
        if (self)
            SnackBar::show(this, QStringLiteral("Opening print preview"));
        co_await PrintingHelper::printPdf(bytes, name);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error saving PDF"), e);
        if (self)
            SnackBar::showError(this, QStringLiteral("Error saving PDF"), AppError::textOf(e));
    }
}

QCoro::Task<void> HomeScreen::_printInvoice(Invoice invoice)
{
    QPointer<HomeScreen> self(this);
    try {
        if (!co_await requireProfile(QStringLiteral("Please set up your profile before printing invoices.")))
            co_return;
        if (!self)
            co_return;
        const ShopProfile profile = m_profile->profile().value_or(ShopProfile::empty());
        const QByteArray bytes = FileBytes::read(co_await generateFile(invoice, profile));
        if (self)
            SnackBar::show(this, QStringLiteral("Opening print preview"));
        co_await PrintingHelper::printPdf(bytes, QStringLiteral("Invoice_") + numberPart(invoice.invoiceNumber)
                                                     + QStringLiteral(".pdf"));
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error printing invoice"), e);
        if (self)
            SnackBar::showError(this, QStringLiteral("Error printing invoice"), AppError::textOf(e));
    }
}

QCoro::Task<void> HomeScreen::_shareInvoice(Invoice invoice)
{
    QPointer<HomeScreen> self(this);
    try {
        if (!co_await requireProfile(QStringLiteral("Please set up your profile before sharing invoices.")))
            co_return;
        if (!self || !m_invoices)
            co_return;
        // On the desktop the bill opens in its PDF application, from where it is sent on.
        co_await m_invoices->generateAndSharePdf(invoice, *m_profile);
    } catch (const std::exception &e) {
        if (self)
            SnackBar::showError(this, QStringLiteral("Error sharing invoice"), AppError::textOf(e));
    }
}

QCoro::Task<void> HomeScreen::_shareInvoiceWhatsApp(Invoice invoice)
{
    QPointer<HomeScreen> self(this);
    try {
        if (!co_await requireProfile(QStringLiteral("Please set up your profile before sharing invoices.")))
            co_return;
        if (!self)
            co_return;
        const ShopProfile profile = m_profile->profile().value_or(ShopProfile::empty());
        const QString path = co_await generateFile(invoice, profile);
        // No message is sent from the desktop: the PDF opens under its layout's own name.
        const QByteArray bytes = FileBytes::read(path);
        if (self)
            SnackBar::show(this, QStringLiteral("Opening print preview..."));
        co_await PrintingHelper::printPdf(bytes, baseNameOf(path));
    } catch (const std::exception &e) {
        if (self)
            SnackBar::showError(this, QStringLiteral("Error sharing to WhatsApp"), AppError::textOf(e));
    }
}

QCoro::Task<void> HomeScreen::_shareReminderImageWhatsApp(Invoice invoice)
{
    QPointer<HomeScreen> self(this);
    try {
        const auto &make = routes().reminderImage;
        if (!make || !m_profile)
            throw AppError(QStringLiteral("Reminder images are not available"));
        m_profile->loadProfile();
        if (!m_profile->profile())
            throw AppError(QStringLiteral("No shop profile saved"));
        const QString png = co_await make(invoice, *m_profile->profile());
        if (!FileOpener::open(png))
            throw AppError(QStringLiteral("No application opened %1").arg(png));
        if (self)
            SnackBar::show(this, QStringLiteral("Opening image..."));
    } catch (const std::exception &e) {
        if (self)
            SnackBar::showError(this, QStringLiteral("Error sharing reminder image"), AppError::textOf(e));
    }
}
