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
#include "platform/pauses.h"
#include "widgets/card_list_view.h"
#include "widgets/snack_bar.h"
#include "services/sync/delete_sights.h"

#include <QListView>
#include <QMouseEvent>
#include <QVariantAnimation>
#include <QFile>

namespace {

// Backslashes are turned into slashes first, so both path styles split alike: "C:\bills\a.pdf"
// gives "a.pdf". A path without a separator comes back whole, and one that ends in a separator
// gives an empty name.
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

// While at least one bill is selected, a tap adds or removes its bill instead of opening it. Once
// the last one is deselected, isSelectionMode() turns false and the next tap opens a bill again.
void HomeScreen::_onCardTapped(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const Invoice invoice = m_model->at(row);
    if (isSelectionMode())
        _toggleSelect(invoice);
    else
        _viewInvoice(invoice);
}

// The zone name is matched exactly, so these strings must stay equal to the ones the cards report;
// a name that matches none does nothing. The detached tasks outlive this call, which is why they
// take the invoice by value and not by reference to the local copy.
void HomeScreen::_onCardZone(int row, const QString &name)
{
    if (row < 0 || row >= m_model->rowCount() || m_delegate->disabledActions.contains(name))
        return;
    const Invoice invoice = m_model->at(row);
    if (name == QLatin1String("check"))
        _toggleSelect(invoice);
    else if (name == QLatin1String("Edit"))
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
}

// ---- Swipe to delete ----

bool HomeScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Qt delivers the mouse events of a list to its viewport, so that is the object to watch.
    // m_view starts out null, hence the test before it is used.
    if (m_view && watched == m_view->listView()->viewport())
        return swipeEvent(event);
    return QWidget::eventFilter(watched, event);
}

// Follows one drag from press through moves to release. Returning true keeps the event from the
// list; returning false lets the list handle it as usual, so taps, long presses and scrolling go
// on working until a drag is recognised.
bool HomeScreen::swipeEvent(QEvent *event)
{
    QListView *list = m_view->listView();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_swipePressed = true;
            m_swiping = false;
            m_swipeFrom = mouse->position().toPoint();
            const QModelIndex index = list->indexAt(m_swipeFrom);
            // The bill's id is remembered, not its row, because a model refresh during the drag
            // can move the card; the release looks the row up again. -1 stands for a press beside
            // the cards or on a bill without an id, and moves are then ignored.
            m_swipeId = index.isValid() ? m_model->at(index.row()).id.value_or(-1) : -1;
        }
        return false; // the view tells taps and long presses
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A move event carries no button of its own, so the held buttons are tested. This also
        // ignores moves after the button was let go elsewhere.
        if (!m_swipePressed || m_swipeId < 0 || !(mouse->buttons() & Qt::LeftButton))
            return false;
        const QPoint d = mouse->position().toPoint() - m_swipeFrom;
        // The drag must exceed 12 pixels sideways and be more horizontal than vertical: (-13, 5)
        // starts a swipe, while (-13, 20) stays with the list. Once m_swiping is set the test is
        // skipped, so a later vertical drift does not end the swipe.
        if (!m_swiping && std::abs(d.x()) > 12 && std::abs(d.x()) > std::abs(d.y())) {
            m_swiping = true;
            m_view->cancelPress(); // a drag is neither a tap nor a long press
        }
        if (m_swiping)
            setSwipe(m_swipeId, d.x());
        return m_swiping;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !m_swipePressed)
            return false;
        m_swipePressed = false;
        // The press never became a drag, so the list has to see the release to complete its tap.
        if (!m_swiping)
            return false;
        m_swiping = false;
        const int row = rowOf(m_swipeId);
        // The row is -1 when the bill left the grid during the drag; the width of 1 is then only a
        // filler, as the row test below rules out the prompt. On a card 300 wide the limit is
        // -120: an offset of -121 asks to delete, -120 springs back.
        const int width = row >= 0 ? m_view->cardRect(row).width() : 1;
        // Past this share of the card's width the drag asks to delete; while several bills are
        // selected it only springs back.
        if (m_delegate->swipeOffset < -width * 0.4 && !isSelectionMode() && row >= 0)
            Async::startDetached(_swipeDelete(m_model->at(row)), QStringLiteral("Error deleting invoice"));
        else
            springBack();
        return true;
    }
    default:
        return false;
    }
}

// Only one card can be displaced at a time, since the delegate holds a single id and offset.
// Passing -1 and 0 clears the swipe.
void HomeScreen::setSwipe(qint64 id, double offset)
{
    // A spring-back still running would overwrite the new offset on its next step, so it is ended
    // first. m_spring is a QPointer and becomes null with the deletion.
    if (m_spring)
        delete m_spring.data();
    m_delegate->swipedId = id;
    // Cards move to the left only: a drag of 40 to the right is stored as 0, one of 40 to the left
    // as -40.
    m_delegate->swipeOffset = std::min(0.0, offset);
    m_view->listView()->viewport()->update();
}

// Slides the card from wherever the drag left it back to 0. The swiped id stays set, which has no
// effect once the offset is 0.
void HomeScreen::springBack()
{
    if (m_spring)
        delete m_spring.data();
    auto *anim = new QVariantAnimation(this);
    anim->setStartValue(m_delegate->swipeOffset);
    anim->setEndValue(0.0);
    anim->setDuration(Pauses::ms(200));
    anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_delegate->swipeOffset = v.toDouble();
        m_view->listView()->viewport()->update();
    });
    m_spring = anim;
    // The animation deletes itself at its end, which also empties m_spring, so later calls do not
    // touch a finished one.
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

double HomeScreen::swipeOffset(qint64 invoiceId) const
{
    return m_delegate->swipedId == invoiceId ? m_delegate->swipeOffset : 0.0;
}

void HomeScreen::_viewInvoice(const Invoice &invoice)
{
    // An empty route means the screen is not available and the tap does nothing. The lambda
    // captures by reference, so pushScreen has to call it before returning; the same holds in
    // _editInvoice.
    if (const auto &make = routes().invoiceDetail)
        pushScreen([&] { return make(invoice); });
}

void HomeScreen::_editInvoice(const Invoice &invoice)
{
    if (const auto &make = routes().editInvoice)
        pushScreen([&] { return make(invoice); });
}

// The card stays pulled aside while the prompt is open. It springs back on refusal or failure, and
// its swipe is cleared at once after a successful delete.
QCoro::Task<void> HomeScreen::_swipeDelete(Invoice invoice)
{
    // The screen can be destroyed while the prompt waits. The QPointer then turns null, and no
    // member may be touched after the wait before it has been checked.
    QPointer<HomeScreen> self(this);
    // What the prompt shows is what the user deletes: a pull while it stands is told after.
    const DeleteSights::Hold shown(QStringLiteral("invoices"), invoice.remoteId);
    const bool yes = co_await Dialogs::confirm(this, QStringLiteral("Delete Invoice"),
                                               QStringLiteral("Are you sure you want to delete this invoice?"),
                                               QStringLiteral("Delete"), QStringLiteral("Cancel"), true);
    if (!self || !invoice.id)
        co_return;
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
    // No animation here: the bill is gone, so there is no card left to slide back.
    setSwipe(-1, 0);
}

// Callers await this before any document work. False comes back both on "Cancel" and on "Go to
// Profile", so the action is not resumed after the profile is filled in; the user starts it again.
// A missing profile holder throws, which the callers' catch blocks turn into an error message.
QCoro::Task<bool> HomeScreen::requireProfile(QString message)
{
    QPointer<HomeScreen> self(this);
    if (!m_profile)
        throw AppError(QStringLiteral("no profile holder"));
    // Loading comes before the test so that the decision rests on the newly loaded profile.
    m_profile->loadProfile();
    if (m_profile->isProfileComplete())
        co_return true;
    const bool go = co_await Dialogs::confirm(this, QStringLiteral("Profile Required"), message,
                                              QStringLiteral("Go to Profile"), QStringLiteral("Cancel"));
    if (self && go) {
        if (const auto &make = routes().profile)
            pushScreen(make);
    }
    co_return false;
}

QCoro::Task<QString> HomeScreen::generateFile(Invoice invoice, ShopProfile profile)
{
    std::optional<QString> paperSize;
    // Only the thermal format gets a paper width, read anew for each document; for other formats
    // the size stays unset. The result is the path of the file, which the callers read or take the
    // name from.
    if (invoice.printFormat == QStringLiteral("thermal"))
        paperSize = ReceiptPaper::width();
    co_return co_await PrintFormatDispatcher::generateInvoice(invoice.printFormat, invoice, profile, paperSize);
}

// Save PDF, Print and WhatsApp report their failures instead of dropping them.

QCoro::Task<void> HomeScreen::_saveInvoicePdf(Invoice invoice)
{
    QPointer<HomeScreen> self(this);
    // Failures of the profile check, the generation, the reading and the printing all end in the
    // one handler below. It logs even when the screen is gone, but shows the message only while it
    // exists.
    try {
        if (!co_await requireProfile(QStringLiteral("Please set up your profile before saving invoices.")))
            co_return;
        // The profile check may have waited on a prompt, so the screen is tested again before
        // m_profile is read.
        if (!self)
            co_return;
        const ShopProfile profile = m_profile->profile().value_or(ShopProfile::empty());
        const QByteArray bytes = FileBytes::read(co_await generateFile(invoice, profile));
        const QString name = QStringLiteral("Invoice_") + FileNames::clientPart(invoice.clientName) + QLatin1Char('_')
            + numberPart(invoice.invoiceNumber) + QStringLiteral(".pdf");
        // Only the message depends on the screen. Printing works from the bytes and name held in
        // this coroutine and goes on without it.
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
    // Takes the same steps as _saveInvoicePdf, but the name leaves out the client: number "INV/7"
    // gives "Invoice_INV_7.pdf".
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
        // The invoice holder is tracked by a QPointer and may have gone during the wait, so it is
        // tested along with the screen.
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
        // The path is kept because its last part becomes the document name, unlike Save PDF and
        // Print, which build a name from the bill.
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

// Does not pass through requireProfile: a stored profile is enough here, even an incomplete one,
// and its absence is reported as an error instead of a prompt.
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
        // A refusal to open is signalled by the return value, so it is turned into an exception to
        // reach the same error message as the other failures.
        if (!FileOpener::open(png))
            throw AppError(QStringLiteral("No application opened %1").arg(png));
        if (self)
            SnackBar::show(this, QStringLiteral("Opening image..."));
    } catch (const std::exception &e) {
        if (self)
            SnackBar::showError(this, QStringLiteral("Error sharing reminder image"), AppError::textOf(e));
    }
}
