/*
 * Checks the form, turns it into an Invoice and stores it, by two routes. saveBill leads through
 * onSaveBill to _saveInvoice, which by default closes the form and shows a popup, while
 * _saveCurrentInvoiceForAction leaves the form open and returns the stored bill. Both run the same
 * checks, make sure of the profile, build the record and store it together with the conversion of
 * an estimate. They share _isSaving and m_saveIdle, so that during a save the first route gives up
 * and the second waits. After a save, _savedInvoiceId makes the next one write to the same bill.
 */
#include "screens/billing/invoice_form_screen.h"
#include "utils/gstin.h"
#include "providers/item_provider.h"
#include "providers/invoice_provider.h"
#include "providers/profile_provider.h"

#include "screens/billing/bill_form_kit.h"

#include "screens/billing/discount_field.h"

#include "platform/async.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "providers/estimate_provider.h"
#include "providers/record_save.h"
#include "screens/billing/invoice_item_row.h"
#include "screens/home/profile_screen.h"
#include "services/storage/database_helper.h"
#include "services/billing/invoice_totals.h"
#include "platform/app_error.h"
#include "utils/format.h"
#include "widgets/dialogs.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"
#include "widgets/success_popup.h"
#include "widgets/text_field.h"


namespace {

const QString kSavedMessage = QStringLiteral("Invoice Saved Successfully");
const QString kUpdatedMessage = QStringLiteral("Invoice Updated Successfully");

} // namespace

// ---- Saving ----

bool InvoiceFormScreen::validateForm()
{
    // The loops go on after a failure so that each failing field shows its message, but only the
    // first is revealed. Page fields come before item rows in that order.
    bool ok = true;
    TextField *firstBad = nullptr;
    for (const QString &name : std::as_const(m_pageFields)) {
        TextField *f = field(name);
        // Folded-away customer fields are not checked.
        if (_hideCustomerFields && m_customerFields.contains(name)) {
            f->setErrorText(QString());
            continue;
        }
        if (!f->validate()) {
            ok = false;
            if (!firstBad)
                firstBad = f;
        }
    }
    for (InvoiceItemRow *row : rows()) {
        if (TextField *bad = row->validate()) {
            ok = false;
            if (!firstBad)
                firstBad = bad;
        }
    }
    // The payment mode is not among the page fields, so it is checked separately.
    if (_paymentMode.isEmpty())
        ok = false;
    if (firstBad)
        revealField(firstBad);
    return ok;
}

// Stops at the first check that fails, so the user sees one message at a time. Nothing is stored
// here, though the totals are brought up to date.
bool InvoiceFormScreen::_checksBeforeSave()
{
    if (!validateForm()) {
        SnackBar::show(this, QStringLiteral("Please fill in the required data"), SnackBar::Kind::Error);
        return false;
    }
    // Recomputed here so that the figures checked below, which _buildCurrentInvoice later copies
    // into the bill, match what is typed now.
    _updateTotals();
    // One line with a description is enough; blank lines beside it do not stop the save.
    const bool anyDescribed = std::any_of(_items.cbegin(), _items.cend(),
                                          [](const InvoiceItem &line) { return !line.description.isEmpty(); });
    if (!anyDescribed) {
        SnackBar::show(this, QStringLiteral("Please add at least one valid item"), SnackBar::Kind::Error);
        return false;
    }
    const double paid = Numbers::typedAmount(m_fields.text(QStringLiteral("paidAmount")));
    const InvoiceTotals::Figures figures{_subtotal, _taxAmount, _discountAmount, _total,
                                         InvoiceTotals::due(_total, paid)};
    // An empty string from amountsError means the amounts passed; other text is shown as it is.
    if (const QString error = InvoiceTotals::amountsError(_items, figures); !error.isEmpty()) {
        SnackBar::show(this, error, SnackBar::Kind::Error);
        return false;
    }
    return true;
}

// Answers true only when the save may go on. Missing providers throw instead, and both callers
// wait for this inside their try block, so the user gets an error message and the buttons come
// back. The estimate provider is required only while there is an estimate to convert.
QCoro::Task<bool> InvoiceFormScreen::_ensureProfileComplete()
{
    if (!m_profileProvider || !invoiceHolder() || !itemHolder() || (m_estimateId && !estimateHolder()))
        throw AppError(QStringLiteral("The bills are not available"));
    m_profileProvider->loadProfile();
    if (m_profileProvider->isProfileComplete())
        co_return true;
    QPointer<InvoiceFormScreen> self(this);
    const bool goToProfile = co_await Dialogs::confirm(this, QStringLiteral("Profile Required"),
                                                       QStringLiteral("Please set up your profile before saving invoices."),
                                                       QStringLiteral("Go to Profile"), QStringLiteral("Cancel"));
    // With the form gone there are no buttons left to switch back on. The callers stop on false
    // without touching the form.
    if (!self)
        co_return false;
    setSaving(false); // nothing was stored; the form may be saved again
    // The profile opens over the form, which is not waiting for it.
    if (goToProfile) {
        if (Navigator *nav = Navigator::of(this))
            nav->pushBuilt([] { return new ProfileScreen(false); });
    }
    co_return false;
}

// Gives the id the next save writes to, or none if it should add a bill. If an action has stored a
// new bill as 42, a later press of Save Bill updates 42 and adds no second one.
std::optional<qint64> InvoiceFormScreen::storedBillId() const
{
    if (isEditingStored())
        return m_invoice->id;
    return _savedInvoiceId;
}

// Looks in the cheapest place first: the opened bill, then the bills the provider holds, then the
// database. A bill found in the provider settles the answer even when it has no remote id.
std::optional<QString> InvoiceFormScreen::storedRemoteId(qint64 id) const
{
    if (m_invoice && m_invoice->id == id && m_invoice->remoteId && !m_invoice->remoteId->isEmpty())
        return m_invoice->remoteId;
    if (const InvoiceProvider *holder = madeInvoiceHolder()) {
        for (const Invoice &held : holder->invoices()) {
            if (held.id == id)
                return held.remoteId;
        }
    }
    if (const std::optional<Invoice> stored = DatabaseHelper::instance().getInvoice(id))
        return stored->remoteId;
    return m_invoice ? m_invoice->remoteId : std::nullopt;
}

// Collects the form's state into a record and stores nothing. The id set here is that of the
// opened bill; both save methods replace it with storedBillId, which also knows a bill this form
// has added.
Invoice InvoiceFormScreen::_buildCurrentInvoice(const QString &number) const
{
    auto text = [this](const char *name) { return m_fields.text(QString::fromLatin1(name)); };
    const QDateTime now = Clock::now();
    Invoice bill;
    bill.id = m_invoice ? m_invoice->id : std::nullopt;
    bill.invoiceNumber = number;
    bill.date = _date.value_or(now);
    // 2592000 seconds are 30 days of 86400, counted from now and not from the bill's date. The
    // save methods keep the stored due date in _dueDate, so saving again does not move it.
    bill.dueDate = _dueDate.value_or(now.addSecs(2592000));
    bill.clientName = text("clientName");
    bill.clientPhone = text("clientPhone");
    bill.clientAddress = text("clientAddress");
    bill.clientEmail = bill.companyEmail = bill.notes = QString();
    // An opened bill keeps the company details it was made with, even if the profile has changed
    // since. A new bill copies the profile.
    if (m_invoice) {
        bill.companyName = m_invoice->companyName;
        bill.companyPhone = m_invoice->companyPhone;
        bill.companyAddress = m_invoice->companyAddress;
    } else if (m_profileProvider && m_profileProvider->profile()) {
        bill.companyName = m_profileProvider->profile()->name;
        bill.companyPhone = m_profileProvider->profile()->phone;
        bill.companyAddress = m_profileProvider->profile()->address;
    } else {
        bill.companyName = QStringLiteral("My Business");
    }
    bill.items = _items;
    bill.subtotal = _subtotal;
    bill.taxAmount = _taxAmount;
    bill.total = _total;
    bill.taxRate = InvoiceTotals::number(text("taxRate"));
    // The due amount is read from the field, not computed here, and it also sets the status: 0.50
    // gives "Pending", while 0 or less gives "Paid".
    const double due = InvoiceTotals::number(text("dueAmount"));
    bill.status = due > 0 ? QStringLiteral("Pending") : QStringLiteral("Paid");
    if (m_billType == BillForm::kGstBill) {
        const InvoiceTotals::GstSplit split = InvoiceTotals::gstSplit(m_rates);
        // m_storedFiguresShown may be set only when there is an opened bill, as m_invoice is used
        // here without a check. Rates and amounts are taken together, either all from the stored
        // bill or all from the new split, so they cannot disagree.
        const bool keep = m_storedFiguresShown && m_invoice->cgstAmount && m_invoice->sgstAmount;
        bill.cgstRate = keep ? m_invoice->cgstRate : split.cgstRate;
        bill.sgstRate = keep ? m_invoice->sgstRate : split.sgstRate;
        bill.cgstAmount = keep ? m_invoice->cgstAmount : split.cgstAmount;
        bill.sgstAmount = keep ? m_invoice->sgstAmount : split.sgstAmount;
        bill.clientGstNumber = Gstin::forSaving(text("clientGst"));
    }
    bill.paidAmount = Numbers::typedAmount(text("paidAmount"));
    bill.dueAmount = due;
    bill.paymentMode = _paymentMode;
    bill.billType = m_billType;
    bill.rollNo = text("rollNo");
    bill.className = text("className");
    bill.registrationNo = text("registrationNo");
    bill.seatNo = text("seatNo");
    bill.lockerNo = text("lockerNo");
    bill.roomNo = text("roomNo");
    bill.section = text("section");
    bill.aadharNo = text("aadharNo");
    bill.vehicleNo = text("vehicleNo");
    bill.fathersName = m_billType == BillForm::kSchool ? text("studentFathersName") : text("fathersName");
    // An unset time is saved as no value, but an unset month as an empty string; code reading the
    // bill has to allow for both.
    bill.fromTime = _timingFrom ? std::optional<QString>(_timingFromDisplay()) : std::nullopt;
    bill.toTime = _timingTo ? std::optional<QString>(_timingToDisplay()) : std::nullopt;
    bill.feeFromMonth = _feeFromMonth ? Dates::toIso(*_feeFromMonth) : QString();
    bill.feeToMonth = _feeToMonth ? Dates::toIso(*_feeToMonth) : QString();
    bill.discountType = _discountType;
    bill.discountValue = Numbers::typedAmount(text("discountValue"));
    bill.discountAmount = _discountAmount;
    bill.printFormat = _printFormat;
    bill.syncState = QStringLiteral("synced");
    bill.remoteId = m_invoice ? m_invoice->remoteId : std::nullopt;
    return bill;
}

void InvoiceFormScreen::setSaving(bool saving)
{
    // A fresh completer is made only when a save begins, so a repeated call with true does not cut
    // off those already waiting. Passing false completes it and lets them go on.
    if (saving && !_isSaving)
        m_saveIdle = Async::Completer<>();
    else if (!saving)
        m_saveIdle.complete();
    _isSaving = saving;
    m_saveButton->setEnabled(!saving);
    m_saveAndAddMore->setEnabled(!saving);
}

void InvoiceFormScreen::saveBill()
{
    // Fields are checked here first so that a bad one ends the press without a snack bar.
    // _saveInvoice checks them again, as it can be entered without this method.
    if (_isSaving)
        return;
    // Failing fields show their messages; nothing else happens.
    if (!validateForm())
        return;
    Async::startDetached(onSaveBill(), QStringLiteral("Error saving bill"));
}

QCoro::Task<> InvoiceFormScreen::onSaveBill()
{
    co_await _saveInvoice();
}

// Returns true once the bill is stored. With showSuccessMessageOnly the form stays open and can be
// used again after the popup; otherwise it is popped with the record as its result.
QCoro::Task<bool> InvoiceFormScreen::_saveInvoice(bool showSuccessMessageOnly)
{
    if (_isSaving)
        co_return false;
    if (!_checksBeforeSave())
        co_return false;
    QPointer<InvoiceFormScreen> self(this);
    setSaving(true);
    const bool editing = isEditingStored();
    const QString message = editing ? kUpdatedMessage : kSavedMessage;
    try {
        if (!co_await _ensureProfileComplete() || !self)
            co_return false;
        Invoice record = _buildCurrentInvoice(m_fields.text(QStringLiteral("invoiceNumber")));
        record.id = storedBillId();
        // Only a new bill converts the estimate; editing a stored one leaves m_estimateId out of
        // it.
        const std::optional<qint64> converting = editing ? std::nullopt : m_estimateId;
        // The bill, its lines, its stock and the converted estimate's delete: one transaction.
        const Invoice stored = RecordSave::run([&] {
            // A conversion that fails throws, so control reaches the catch block before the saved
            // id, due date and estimate of the form are changed.
            const Invoice saved = invoiceHolder()->saveBill(record, itemHolder());
            if (converting && !estimateHolder()->convertEstimate(*converting, saved))
                throw AppError(EstimateProvider::goneText());
            return saved;
        });
        // From here on the form writes to this bill. An added bill is answered as it was built.
        if (!record.id || !editing)
            _savedInvoiceNumber = stored.invoiceNumber;
        if (record.id)
            record = stored;
        _savedInvoiceId = stored.id;
        _dueDate = stored.dueDate;
        markWorkSaved();
        if (converting) {
            // The conversion is done: later bills of this form are bills of their own.
            m_estimateId.reset();
        }
        if (showSuccessMessageOnly) {
            co_await showSuccessPopup(this, message);
            if (self)
                setSaving(false);
            co_return true;
        }
        // The form goes; the popup stands over the screen below it.
        QPointer<QWidget> window = this->window();
        // Popping may destroy the form, so the code after it uses only locals: the window fetched
        // above and the message.
        if (Navigator *nav = Navigator::of(this))
            nav->popScreen(this, QVariant::fromValue(record));
        if (window)
            co_await showSuccessPopup(window, message);
        co_return true;
    } catch (const std::exception &e) {
        // The exception can arrive after the form has closed, for instance while the popup is
        // shown. The log entry is written either way.
        if (self) {
            SnackBar::showError(self, QStringLiteral("Error saving bill"), Log::currentExceptionText());
            setSaving(false);
        }
        Log::error(QStringLiteral("Error saving bill"), e);
        co_return false;
    }
}

// Stores the bill and returns it for the calling action, or returns nothing if a check, the
// profile or the save stopped it. The user has then already been told why, unless the form was
// closed.
QCoro::Task<std::optional<Invoice>> InvoiceFormScreen::_saveCurrentInvoiceForAction()
{
    QPointer<InvoiceFormScreen> self(this);
    // An action pressed while a save runs follows that save (which may close the form).
    while (_isSaving) {
        // Waits on a copy, because the next save replaces the member and closing the form destroys
        // it. The loop tests again after waking, since another save may have started in the
        // meantime.
        const Async::Completer<> idle = m_saveIdle;
        co_await idle;
        if (!self)
            co_return std::nullopt;
    }
    if (!_checksBeforeSave())
        co_return std::nullopt;
    setSaving(true);
    try {
        if (!co_await _ensureProfileComplete() || !self)
            co_return std::nullopt;
        const QString number = m_fields.text(QStringLiteral("invoiceNumber"));
        Invoice record = _buildCurrentInvoice(number);
        record.id = storedBillId();
        // The record was built with the opened bill's remote id, which is missing for a bill this
        // form added itself. Looking it up by id keeps the stored one from being overwritten with
        // nothing.
        if (record.id)
            record.remoteId = storedRemoteId(*record.id);
        // The first save converts the estimate, whichever way the bill is saved: the bill and
        // the estimate's delete in one transaction.
        const std::optional<qint64> converting = record.id ? std::nullopt : m_estimateId;
        record = RecordSave::run([&] {
            const Invoice saved = invoiceHolder()->saveBill(record, itemHolder());
            if (converting && !estimateHolder()->convertEstimate(*converting, saved))
                throw AppError(EstimateProvider::goneText());
            return saved;
        });
        // Cleared only after the save has succeeded, so a failed attempt still has the estimate to
        // convert when the user tries again.
        if (converting)
            m_estimateId.reset();
        _savedInvoiceId = record.id;
        _dueDate = record.dueDate;
        _savedInvoiceNumber = number;
        markWorkSaved();
        // The buttons come back before the action uses the bill, so the form is free while the
        // action runs.
        setSaving(false);
        co_return record;
    } catch (const std::exception &e) {
        if (self) {
            SnackBar::showError(self, QStringLiteral("Error saving invoice"), Log::currentExceptionText());
            setSaving(false);
        }
        Log::error(QStringLiteral("Error saving invoice"), e);
        co_return std::nullopt;
    }
}
