/*
 * Runs the khata's actions on customers: opening a ledger, sending a reminder, deleting, and
 * adding or editing. The longer ones are coroutines that suspend on a dialog, overlay or image;
 * they hold a QPointer to the screen because it may be destroyed before they resume. Deletions go
 * through CustomerProvider, then mark the figures stale before redrawing, so the sums are read
 * again. Adding starts with a choice sheet that leads either to KhataSelectSheet or to the
 * customer form, and a successful addition by either way switches the list to the dateDesc order.
 */
#include "screens/khata/khata_screen.h"

#include "platform/app_error.h"
#include "platform/log.h"
#include "providers/customer_provider.h"
#include "providers/profile_provider.h"
#include "providers/transaction_provider.h"
#include "providers/record_save.h"
#include "screens/khata/customer_khata_detail_screen.h"
#include "screens/khata/khata_customer_dialog.h"
#include "screens/khata/khata_look.h"
#include "utils/format.h"
#include "widgets/dialogs.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/saved_file.h"
#include "widgets/snack_bar.h"

#include <QPushButton>
#include <algorithm>

namespace {
using namespace KhataLook;
} // namespace

// ---- Ledger, reminders, deleting and adding customers ----

void KhataScreen::openLedger(const Customer &customer)
{
    // Without a Navigator around the screen the call does nothing.
    if (Navigator *nav = Navigator::of(this))
        nav->push(new CustomerKhataDetailScreen(customer));
}

// The customer is taken by value because the coroutine still needs it after suspending, when a
// caller's reference might no longer be valid.
QCoro::Task<void> KhataScreen::_reminder(Customer customer)
{
    QPointer<KhataScreen> self(this);
    try {
        // Thrown inside the try, so a missing provider ends in the same error message as a failed
        // image.
        if (!m_transactions)
            throw AppError(QStringLiteral("The khata is not available"));
        // A reminder asks for all the customer owes, not the chosen period's part.
        const double balance = m_transactions->wholeBalance(customer.id);
        const QString path = co_await KhataLook::reminderImage(m_profile.data(), customer, balance);
        // The self test comes first, so `this` is handed on only while the screen lives. The
        // message depends on open returning true.
        if (self && SavedFile::open(this, path))
            SnackBar::show(this, QStringLiteral("Opening image..."), SnackBar::Kind::Neutral, 4000);
    } catch (const std::exception &e) {
        // The exception can arrive after the screen is gone; then there is nowhere to show it and
        // it is dropped.
        if (self)
            SnackBar::show(this, QStringLiteral("Error: ") + AppError::textOf(e), SnackBar::Kind::Error);
    }
}

// Confirms, deletes, then brings the selection and figures into line. A refused deletion returns
// early, with the selection and the figures as they were.
QCoro::Task<void> KhataScreen::_deleteOne(Customer customer)
{
    QPointer<KhataScreen> self(this);
    const QString prompt = KhataLook::deletePrompt(QStringLiteral("Delete %1? This cannot be undone.").arg(customer.name),
                                                   {customer.id}, customer.name);
    const bool yes = co_await Dialogs::confirm(this, QStringLiteral("Delete Customer"), prompt, QStringLiteral("Delete"),
                                               QStringLiteral("Cancel"), true);
    // The order matters: m_customers is a member, so it may be read only once self has shown that
    // the screen survived the dialog.
    if (!yes || !self || !m_customers)
        co_return;
    try {
        m_customers->deleteCustomer(customer.id);
    } catch (const std::exception &e) {
        SnackBar::showError(this, QStringLiteral("Error deleting customer"), AppError::textOf(e));
        co_return;
    }
    // A deleted id left here would keep isSelectionMode() true, since that only asks whether the
    // list is empty.
    _selectedIds.removeAll(customer.id);
    // The deleted customer's entries leave the summary at once.
    m_figuresStale = true;
    redraw();
    if (self)
        SnackBar::show(this, QStringLiteral("Deleted ") + customer.name);
}

// Works on the selected ids that are also visible, fixed before the question is asked. The number
// in the prompt is therefore the number passed on for deletion, even if the search changes
// meanwhile.
QCoro::Task<void> KhataScreen::_deleteSelected()
{
    QPointer<KhataScreen> self(this);
    // Only what the search shows is deleted: a hidden customer is never removed unseen.
    QStringList ids;
    const QStringList visible = visibleIds();
    for (const QString &id : _selectedIds)
        if (visible.contains(id))
            ids << id;
    // Reached with a selection when the search hides all of it: with A and B selected and only C
    // shown, ids is empty and no question is asked.
    if (ids.isEmpty()) {
        SnackBar::show(this, QStringLiteral("No selected customer is shown"));
        co_return;
    }
    const QString prompt =
        KhataLook::deletePrompt(QStringLiteral("Delete %1 selected customers? This cannot be undone.").arg(ids.size()), ids);
    const bool yes = co_await Dialogs::confirm(this, QStringLiteral("Delete Selected"), prompt, QStringLiteral("Delete"),
                                               QStringLiteral("Cancel"), true);
    if (!yes || !self || !m_customers)
        co_return;
    // Part of the batch can fail, so the result is read from the outcome: its failed ids become
    // the new selection and decide which message is shown.
    const RecordSave::DeleteOutcome<QString> outcome = m_customers->deleteCustomers(ids);
    if (!self)
        co_return;
    // What failed stays selected.
    _selectedIds = outcome.failed;
    refreshAppBar();
    // Set after a partial failure too, because the customers that were deleted still have to leave
    // the sums.
    m_figuresStale = true;
    redraw();
    if (outcome.failed.isEmpty())
        SnackBar::show(this, QStringLiteral("Deleted selected customers"), SnackBar::Kind::Neutral, 4000);
    else
        SnackBar::show(this, outcome.failureText(QStringLiteral("customers")), SnackBar::Kind::Error);
}

// Offers two tiles and follows the chosen one. The sheet only yields an index; the work is done by
// the two coroutines awaited at the end.
QCoro::Task<void> KhataScreen::_openAddCustomerAction()
{
    QPointer<KhataScreen> self(this);
    auto *sheet = new QFrame;
    sheet->setObjectName(QStringLiteral("addToKhataSheet"));
    sheet->setStyleSheet(QStringLiteral("QFrame#addToKhataSheet { background: white; border-top-left-radius: 24px;"
                                        " border-top-right-radius: 24px; }"));
    auto *col = new QVBoxLayout(sheet);
    col->setContentsMargins(24, 20, 24, 28);
    col->setSpacing(16);
    auto *head = new QHBoxLayout;
    head->addWidget(glyph(QStringLiteral("group_add"), kBlue, 26));
    head->addWidget(text(QStringLiteral("Add to Khata"), QStringLiteral("font-size: 20px; font-weight: 700; color: #1F2937;")), 1);
    col->addLayout(head);
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(16);
    // Created before the tiles because their click handlers capture the overlay to finish it.
    auto *overlay = new Overlay(this, sheet, Overlay::Placement::Bottom);
    overlay->setMaxContentWidth(560);
    int index = 0;
    for (const auto &[icon, title, sub] : {std::tuple{QStringLiteral("list"), QStringLiteral("Select from list"), QStringLiteral("Pick existing customer")},
                                           std::tuple{QStringLiteral("person_add"), QStringLiteral("Add new"), QStringLiteral("Create a new customer")}}) {
        auto *tile = new QPushButton;
        tile->setObjectName(index == 0 ? QStringLiteral("selectFromList") : QStringLiteral("addNew"));
        tile->setMinimumHeight(120);
        tile->setCursor(Qt::PointingHandCursor);
        tile->setStyleSheet(QStringLiteral("QPushButton { background: #F8FAFF; border: 1px solid #DBEAFE; border-radius: 16px; }"
                                           "QPushButton:hover { background: #EFF6FF; border-color: #93C5FD; }"));
        auto *t = new QVBoxLayout(tile);
        t->setAlignment(Qt::AlignCenter);
        t->addWidget(glyph(icon, kBlue, 32), 0, Qt::AlignHCenter);
        t->addWidget(text(title, QStringLiteral("font-size: 15px; font-weight: 700; color: #1F2937;")), 0, Qt::AlignHCenter);
        t->addWidget(text(sub, QStringLiteral("font-size: 12px; color: #6B7280;")), 0, Qt::AlignHCenter);
        // Copied before the increment, so the first tile finishes with 0 (select from list) and
        // the second with 1 (add new).
        const int choice = index++;
        connect(tile, &QPushButton::clicked, overlay, [overlay, choice] { overlay->finish(choice); });
        tiles->addWidget(tile, 1);
    }
    col->addLayout(tiles);
    const QVariant choice = co_await Overlay::run(overlay);
    // An invalid variant means that the overlay ended without a tile being clicked.
    if (!self || !choice.isValid())
        co_return;
    if (choice.toInt() == 0)
        co_await _selectCustomerDialog();
    else
        co_await _openCustomerDialog(std::nullopt);
}

// The candidates are gathered once, when the sheet opens, from stored customers whose inKhata is
// false. The writing happens in the addRequested handler while the sheet is still open.
QCoro::Task<void> KhataScreen::_selectCustomerDialog()
{
    QPointer<KhataScreen> self(this);
    QList<Customer> candidates;
    for (const Customer &c : storedCustomers())
        if (!c.inKhata)
            candidates << c;
    auto *sheet = new KhataSelectSheet(candidates);
    auto *overlay = new Overlay(this, sheet, Overlay::Placement::Bottom);
    overlay->setMaxContentWidth(640);
    // The sheet takes 70 percent of the window: a height of 1000 gives a size hint of 640 by 700.
    // Without a window the height stays 0 and the sheet uses its natural hint.
    if (QWidget *win = window())
        sheet->setSheetHeight(int(win->height() * 0.7));
    connect(sheet, &KhataSelectSheet::closeRequested, overlay, [overlay] { overlay->finish(); });
    // The sheet closes only once its customers are in the khata; a refused write leaves it open
    // with the choice made, says why, and puts none of them in.
    QPointer<CustomerProvider> customers = m_customers;
    connect(sheet, &KhataSelectSheet::addRequested, overlay, [self, overlay, customers](const QStringList &ids) {
        // Errors are caught here because an exception must not escape from a slot into Qt's event
        // handling.
        try {
            if (!customers)
                throw AppError(QStringLiteral("The customer list is not available"));
            // The additions share one run, so a failure at the third id does not leave the first
            // two in the khata.
            RecordSave::run([&] {
                for (const QString &id : ids)
                    customers->addToKhata(id);
            });
        } catch (const std::exception &e) {
            Log::error(QStringLiteral("Error adding customers to the khata"), e);
            SnackBar::showError(overlay, QStringLiteral("Error adding to khata"), AppError::textOf(e));
            return;
        }
        // The customers are already stored at this point, so a screen that has gone costs only the
        // change of order.
        if (self)
            self->setSort(KhataSort::dateDesc);
        overlay->finish(ids);
    });
    // The result is not needed: the handler above has done the writing before it finishes the
    // overlay.
    co_await Overlay::run(overlay);
}

// Without a customer the form creates one, with a customer it edits that one. In both cases submit
// does the write and reports a refusal by throwing.
QCoro::Task<void> KhataScreen::_openCustomerDialog(std::optional<Customer> editing)
{
    QPointer<KhataScreen> self(this);
    QPointer<CustomerProvider> customers = m_customers;
    // The captures are copies, but they live in the closure and not in the coroutine's frame, so
    // the closure has to outlive a running submit.
    auto submit = [self, customers, editing](KhataCustomerDialog::Values v) -> QCoro::Task<void> {
        if (!customers)
            throw AppError(QStringLiteral("No customer store"));
        if (!editing) {
            CustomerProvider::NewCustomer n;
            n.name = v.name;
            n.phone = v.phone;
            n.address = v.address;
            n.type = v.type;
            n.inKhata = true;
            n.fathersName = v.fathersName;
            n.className = v.className;
            n.rollNo = v.rollNo;
            n.section = v.section;
            n.registrationNo = v.registrationNo;
            // For a new customer an empty path means the same as none, so both are stored as no
            // photo. When editing, the two differ.
            n.localPhotoPath = v.photoPath && !v.photoPath->isEmpty() ? v.photoPath : std::nullopt;
            customers->addCustomer(n);
            if (self)
                self->setSort(KhataSort::dateDesc);
        } else {
            // Starts from the customer as it was when the dialog opened and lays the form's
            // changes over it.
            Customer edited = editing->copyWith(v.changes());
            // None keeps the stored photo, the empty text removes it, a path replaces it.
            edited.localPhotoPath = v.photoPath;
            if (!customers->updateCustomer(edited))
                throw AppError(QStringLiteral("This customer no longer exists"));
        }
        // The only coroutine keyword in this lambda. It makes the body a coroutine, so the throws
        // above reach whoever awaits the task.
        co_return;
    };
    co_await KhataCustomerDialog::open(this, KhataCustomerDialog::Form::list, editing, submit);
}
