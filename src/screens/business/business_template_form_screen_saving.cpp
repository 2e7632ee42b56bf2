/*
 * Turns what the form holds into records and acts on them. One builder reads the fields and form
 * state into an InvoiceTemplate, which saving, preview and PDF share, while a second copies nearly
 * the same values, as typed, into the last-used data. Saving validates first, then stores and
 * closes the screen; preview and PDF skip validation, so an unfinished form can be shown. The
 * totals are read from their fields, so the calculations that fill those fields must have run
 * before a record is built.
 */
#include "screens/business/business_template_form_screen.h"
#include "utils/gstin.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "providers/business_invoice_provider.h"

#include "platform/async.h"
#include "platform/log.h"
#include "screens/business/business_item_card.h"
#include "services/billing/business_invoice_math.h"
#include "services/documents/invoice_template_pdf_service.h"
#include "services/storage/last_used_template_data.h"
#include "utils/format.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"
#include "widgets/text_field.h"

#include "platform/app_error.h"

#include <QPointer>
#include <utility>

// ---- The record, the saved form data and the actions ----

InvoiceTemplate BusinessTemplateFormScreen::_createInvoiceFromForm() const
{
    InvoiceTemplate t;
    // The id and remoteId of the invoice the form was opened with. save() sets the id again from
    // storedId(), and the remoteId from m_stored once there is one.
    t.id = m_invoice ? m_invoice->id : std::nullopt;
    t.businessName = text(QStringLiteral("businessName"));
    t.address = text(QStringLiteral("address"));
    t.mobileNo = text(QStringLiteral("mobileNo"));
    t.email = text(QStringLiteral("email"));
    // Both GSTINs pass through Gstin::forSaving() on their way into the record, while
    // _saveCurrentFormData() keeps them as typed.
    t.gstNo = Gstin::forSaving(text(QStringLiteral("gstNo")));
    t.panNo = text(QStringLiteral("panNo"));
    t.stateCode = std::nullopt;
    t.invoiceType = _selectedInvoiceType;
    t.invoiceNo = text(QStringLiteral("invoiceNo"));
    t.date = text(QStringLiteral("date"));
    t.time = text(QStringLiteral("time"));
    t.customerName = text(QStringLiteral("customerName"));
    t.customerAddress = text(QStringLiteral("customerAddress"));
    t.customerMobile = text(QStringLiteral("customerMobile"));
    t.customerGst = Gstin::forSaving(text(QStringLiteral("customerGst")));
    t.customerState = std::nullopt;
    t.items = _items;
    // No field shows this sum, so it is worked out from the lines and the current supply. The
    // other totals below are copied from their read-only fields.
    t.totalAmount = M::totals(_items, _supply, QString()).totalAmount;
    t.totalDiscount = text(QStringLiteral("totalDiscount"));
    t.taxableAmount = text(QStringLiteral("taxableAmount"));
    t.cgstAmount = text(QStringLiteral("cgstTotal"));
    t.sgstAmount = text(QStringLiteral("sgstTotal"));
    t.igstAmount = text(QStringLiteral("igstTotal"));
    t.grandTotal = text(QStringLiteral("grandTotal"));
    t.totalInWords = text(QStringLiteral("totalInWords"));
    t.bankName = text(QStringLiteral("bankName"));
    t.bankAccount = text(QStringLiteral("bankAccount"));
    t.bankIfsc = text(QStringLiteral("bankIfsc"));
    t.bankBranch = text(QStringLiteral("bankBranch"));
    t.terms = text(QStringLiteral("terms"));
    // Stored as the number it reads as ("1,000" as "1000"), the text every reader of it understands.
    t.paidAmount = Numbers::plainAmount(text(QStringLiteral("paidAmount")), Numbers::kAmountDecimals);
    // An empty mode means that nothing was picked while the selector shows "Cash", so the record
    // gets the mode the user sees.
    t.paymentMode = _paymentMode.isEmpty() ? QStringLiteral("Cash") : _paymentMode;
    t.balanceAmount = text(QStringLiteral("balanceAmount"));
    t.proprietor = _proprietor;
    t.localLogoPath = _localLogoPath;
    t.logoUrl = std::nullopt;
    t.localSignaturePath = _localSignaturePath;
    t.signatureUrl = std::nullopt;
    t.website = _website;
    t.upiId = _upiId;
    t.upiName = _upiName;
    t.localCustomerPhotoPath = _localCustomerPhotoPath;
    t.customerPhotoUrl = std::nullopt;
    t.syncState = QStringLiteral("synced");
    t.remoteId = m_invoice ? m_invoice->remoteId : std::nullopt;
    return t;
}

// Runs before a preview or a PDF. Values are kept as they stand in the form, without the
// conversions of _createInvoiceFromForm(): a paid amount typed as "1,000" stays "1,000" here but
// becomes "1000" in the record, and an empty payment mode stays empty.
void BusinessTemplateFormScreen::_saveCurrentFormData()
{
    LastUsedTemplateData d;
    d.businessName = text(QStringLiteral("businessName"));
    d.address = text(QStringLiteral("address"));
    d.mobileNo = text(QStringLiteral("mobileNo"));
    d.email = text(QStringLiteral("email"));
    d.gstNo = text(QStringLiteral("gstNo"));
    d.panNo = text(QStringLiteral("panNo"));
    d.invoiceType = _selectedInvoiceType;
    d.invoiceNo = text(QStringLiteral("invoiceNo"));
    d.date = text(QStringLiteral("date"));
    d.time = text(QStringLiteral("time"));
    d.customerName = text(QStringLiteral("customerName"));
    d.customerAddress = text(QStringLiteral("customerAddress"));
    d.customerMobile = text(QStringLiteral("customerMobile"));
    d.customerGst = text(QStringLiteral("customerGst"));
    d.grandTotal = text(QStringLiteral("grandTotal"));
    d.totalInWords = text(QStringLiteral("totalInWords"));
    d.paidAmount = text(QStringLiteral("paidAmount"));
    d.balanceAmount = text(QStringLiteral("balanceAmount"));
    d.paymentMode = _paymentMode;
    d.totalDiscount = text(QStringLiteral("totalDiscount"));
    d.taxableAmount = text(QStringLiteral("taxableAmount"));
    d.cgstTotal = text(QStringLiteral("cgstTotal"));
    d.sgstTotal = text(QStringLiteral("sgstTotal"));
    d.igstTotal = text(QStringLiteral("igstTotal"));
    d.bankName = text(QStringLiteral("bankName"));
    d.bankAccount = text(QStringLiteral("bankAccount"));
    d.bankIfsc = text(QStringLiteral("bankIfsc"));
    d.bankBranch = text(QStringLiteral("bankBranch"));
    d.terms = text(QStringLiteral("terms"));
    d.proprietor = _proprietor;
    d.website = _website;
    d.upiId = _upiId;
    d.upiName = _upiName;
    d.localLogoPath = _localLogoPath;
    d.localSignaturePath = _localSignaturePath;
    d.localCustomerPhotoPath = _localCustomerPhotoPath;
    d.items = _items;
    d.save();
}

// Runs in the order guard, validation, store, close. There is no co_await in the body, so the
// coroutine does not suspend between checking the form and storing it.
QCoro::Task<void> BusinessTemplateFormScreen::save()
{
    if (m_saving)
        co_return;
    FormValidator validator;
    for (TextField *f : std::as_const(m_required))
        validator.add(f);
    // These three may be left out of m_required, as they are not built as required, yet they carry
    // validators of their own and so are added by name.
    validator.add(field(QStringLiteral("paidAmount")));
    validator.add(field(QStringLiteral("gstNo")));
    validator.add(field(QStringLiteral("customerGst")));
    // The card pointer is captured by value because the check runs after the loop variable is
    // gone. A null result from the card counts as valid.
    for (BusinessItemCard *card : std::as_const(m_cards))
        validator.addCheck([card] { return card->validate() == nullptr; });
    if (!validator.validate())
        co_return;
    // With no lines there are no cards to fail, so the validator alone would let an empty invoice
    // pass.
    if (_items.isEmpty()) {
        SnackBar::show(this, QStringLiteral("Please add at least one item to save the invoice"),
                       SnackBar::Kind::Warning, 4000);
        co_return;
    }
    // Set only after the checks, so a form that fails validation can be saved again at once.
    m_saving = true;
    // An invoice opened from an unsaved preview has no id: its first save adds it.
    const bool updating = storedId().has_value();
    try {
        // The store is held by a QPointer and reads as null once destroyed. Throwing inside the
        // try sends this case through the same catch as a failed store, which also resets
        // m_saving.
        if (!m_businessInvoices)
            throw AppError(QStringLiteral("No business invoice store"));
        InvoiceTemplate record = _createInvoiceFromForm();
        record.id = storedId();
        if (m_stored)
            record.remoteId = m_stored->remoteId;
        // The invoice, its stock and its history copy are stored together.
        m_stored = m_businessInvoices->saveInvoice(record, m_itemProvider, m_invoiceProvider);
        markWorkSaved();
    } catch (const std::exception &e) {
        // The screen stays open with its input intact, and resetting the flag lets the user try
        // again. The error bar belongs to this screen, whereas the success bar goes to the window
        // because the screen is about to be popped.
        m_saving = false;
        SnackBar::showError(this, QStringLiteral("Error saving invoice"), AppError::textOf(e));
        co_return;
    }
    // The screen is closing: later presses find it still saving and do nothing.
    SnackBar::show(window(),
                   updating ? QStringLiteral("Invoice updated successfully!") : QStringLiteral("Invoice saved successfully!"),
                   SnackBar::Kind::Success);
    if (Navigator *nav = Navigator::of(this))
        nav->popScreen(this, true);
}

// The record from this form's own save wins over the one it was opened with. A new form thus
// answers none before its first save and the stored record's id after it.
std::optional<qint64> BusinessTemplateFormScreen::storedId() const
{
    if (m_stored)
        return m_stored->id;
    return m_invoice ? m_invoice->id : std::nullopt;
}

QCoro::Task<void> BusinessTemplateFormScreen::_previewInvoice()
{
    // A copy of the function, kept in the coroutine, so a later setRoutes() cannot destroy it
    // while its page is open.
    const auto preview = routes().preview;
    if (!preview)
        co_return;
    _saveCurrentFormData();
    // The temporary record lives until the awaited page is done. Nothing of the form is touched
    // afterwards, so the form may be gone by then.
    co_await preview(this, _createInvoiceFromForm());
}

// Starts the PDF on its own and returns, so this task ends without waiting for the file to be
// built.
QCoro::Task<void> BusinessTemplateFormScreen::_pdfAction()
{
    _saveCurrentFormData();
    Async::startDetached(_generatePdf(), QStringLiteral("Business invoice PDF"));
    co_return;
}

QCoro::Task<void> BusinessTemplateFormScreen::_generatePdf()
{
    const auto share = routes().sharePdf;
    if (!share)
        co_return;
    // The form can be closed while the PDF is being built; this pointer then turns null.
    QPointer<BusinessTemplateFormScreen> self(this);
    SnackBar::show(this, QStringLiteral("Generating PDF..."), SnackBar::Kind::Neutral, 1000);
    // Record and profile are taken before the wait and held as locals, because the route receives
    // them by reference. Edits made meanwhile do not reach this PDF.
    const InvoiceTemplate record = _createInvoiceFromForm();
    const std::optional<ShopProfile> profile =
        m_profileProvider ? m_profileProvider->profile() : std::optional<ShopProfile>();
    QString error;
    try {
        co_await share(this, record, profile);
    } catch (const std::exception &e) {
        error = AppError::textOf(e);
    }
    // The error was only noted in the catch so that success and failure both pass this check
    // before any member or widget is used.
    if (!self)
        co_return;
    SnackBar::dismiss(this);
    if (error.isEmpty()) {
        SnackBar::show(this, QStringLiteral("PDF generated successfully!"), SnackBar::Kind::Success, 2000);
        co_return;
    }
    Log::error(QStringLiteral("Error generating PDF"), error);
    QString message = QStringLiteral("Error generating PDF");
    // Picks a readable message from the error text, matching case-sensitively. The font test comes
    // first, so a text with both "Unicode" and "isolate" gives the font message. The raw text is
    // still logged and passed on.
    if (error.contains(QLatin1String("Helvetica")) || error.contains(QLatin1String("Unicode")))
        message = QStringLiteral("Font error: Using fallback fonts");
    else if (error.contains(QLatin1String("isolate")))
        message = QStringLiteral("System error: Please try again");
    SnackBar::showError(this, message, error);
}

// Empties the customer, totals, bank and terms fields but leaves the seller's details and the
// invoice type, so the next invoice can start from them.
void BusinessTemplateFormScreen::_clearForm()
{
    for (const char *name : {"customerName", "customerAddress", "customerMobile", "customerGst", "grandTotal",
                             "totalInWords", "balanceAmount", "totalDiscount", "taxableAmount", "cgstTotal",
                             "sgstTotal", "igstTotal", "bankName", "bankAccount", "bankIfsc", "bankBranch", "terms"})
        setText(QString::fromLatin1(name), QString());
    _localCustomerPhotoPath = std::nullopt;
    // The lines go before rebuildCards(), which then has none to show.
    _items.clear();
    rebuildCards();
    setText(QStringLiteral("paidAmount"), QStringLiteral("0"));
    setPaymentMode(QString());
    // Drops the user's own choice before followGstins(), so the supply can follow the GSTINs
    // again.
    m_supplyChosen = false;
    followGstins();
    _setCurrentDateTime();
    _generateNextInvoiceNumber();
    SnackBar::show(this, QStringLiteral("Form cleared successfully!"), SnackBar::Kind::Success, 2000);
}
