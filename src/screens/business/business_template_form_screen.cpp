/*
 * Fills and recalculates the form for a business invoice, either a new one or a stored one opened
 * for editing. The lines in _items are the source of the figures, and m_cards shows them in the
 * same order, so an index means the same line in both. An edit on a card is written to its line,
 * then runs the line or GST step, the card refresh, the totals and the balance, in that order.
 * Invoice type and supply affect every line, so changing either reruns the GST step for all of
 * them. The page must be built before anything is loaded, because loading writes straight into its
 * fields.
 */
#include "screens/business/business_template_form_screen.h"

#include "utils/gstin.h"
#include "screens/customers/customer_list_screen.h"
#include "screens/items/item_list_screen.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "providers/app_providers.h"
#include "providers/business_invoice_provider.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "screens/business/add_item_dialog.h"
#include "screens/business/business_invoice_preview_screen.h"
#include "screens/business/business_item_card.h"
#include "services/billing/business_invoice_math.h"
#include "services/billing/invoice_totals.h"
#include "services/documents/invoice_template_pdf_service.h"
#include "services/storage/database_helper.h"
#include "services/storage/last_used_template_data.h"
#include "utils/format.h"
#include "widgets/gone_record.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"
#include "widgets/text_field.h"

#include "platform/app_error.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QTimer>
#include <utility>

const QString BusinessTemplateFormScreen::kTaxInvoice = QStringLiteral("TAX INVOICE");
const QString BusinessTemplateFormScreen::kBillOfSupply = QStringLiteral("BILL OF SUPPLY");
const QString BusinessTemplateFormScreen::kCashMemo = QStringLiteral("CASH MEMO");

namespace {

// The slot is created with the default routes on first use, so it does not depend on the order in
// which static objects start. All forms share it.
BusinessTemplateFormScreen::Routes &templateFormRouteSlot()
{
    static BusinessTemplateFormScreen::Routes r = BusinessTemplateFormScreen::defaultRoutes();
    return r;
}

// The two mobile fields: they hold the number as the one phone rule leaves it, while what the
// invoice keeps and prints reads "+91 9876543210" as it always has.
bool isPhoneField(const QString &name)
{
    return name == QLatin1String("mobileNo") || name == QLatin1String("customerMobile");
}

// Turns an absent value into empty text, so from here on the form does not tell the two apart.
QString opt(const std::optional<QString> &v)
{
    return v.value_or(QString());
}

} // namespace

// ---- Routes ----

BusinessTemplateFormScreen::Routes BusinessTemplateFormScreen::defaultRoutes()
{
    Routes r;
    r.pickCustomer = [](QWidget *context) { return CustomerListScreen::pickCustomer(context); };
    r.pickItems = [](QWidget *context) { return ItemListScreen::pickItems(context); };
    // Without a navigator around the context the task finishes at once and no preview opens.
    r.preview = [](QWidget *context, const InvoiceTemplate &invoice) -> QCoro::Task<void> {
        if (Navigator *nav = Navigator::of(context))
            co_await nav->pushForResult(new BusinessInvoicePreviewScreen(invoice));
    };
    r.sharePdf = [](QWidget *, const InvoiceTemplate &invoice,
                    const std::optional<ShopProfile> &profile) -> QCoro::Task<void> {
        co_await InvoiceTemplatePdfService::generateInvoicePdf(invoice, profile);
    };
    return r;
}

// Replaces the whole set, so a route left empty in the argument is empty afterwards too. The pick
// methods on the form check for that before calling.
void BusinessTemplateFormScreen::setRoutes(Routes routes)
{
    templateFormRouteSlot() = std::move(routes);
}

const BusinessTemplateFormScreen::Routes &BusinessTemplateFormScreen::routes()
{
    return templateFormRouteSlot();
}

// ---- Start ----

BusinessTemplateFormScreen::BusinessTemplateFormScreen(std::optional<InvoiceTemplate> invoice,
                                                       std::optional<QString> invoiceType, QWidget *parent)
    : PageScaffold(QStringLiteral("Invoice Template"), parent), m_invoice(std::move(invoice)),
      m_invoiceType(std::move(invoiceType))
{
    setObjectName(QStringLiteral("businessTemplateForm"));
    // Without a provider tree the provider pointers keep their initial values, so code that uses
    // them has to test them first, as _loadProfileData does.
    if (AppProviders *tree = AppProviders::current()) {
        m_businessInvoices = tree->get<BusinessInvoiceProvider>();
        m_invoiceProvider = tree->get<InvoiceProvider>();
        m_itemProvider = tree->get<ItemProvider>();
        m_profileProvider = tree->get<ProfileProvider>();
    }
    // With no type passed in, the form starts as "TAX INVOICE". A stored invoice or the last used
    // data may replace this during loading.
    _selectedInvoiceType = m_invoiceType.value_or(kTaxInvoice);
    // Has to come before the calls below: setText silently skips a field that does not exist, and
    // rebuildCards uses m_noItems and m_cardColumn without checking them.
    buildPage();
    guardTypedWork();
    // A stored tax invoice deleted on another device while it is edited here cannot be saved:
    // the form closes with a notice.
    if (m_invoice && m_invoice->id) {
        // The id is copied so that the lookup below does not depend on the form's own invoice.
        const qint64 id = *m_invoice->id;
        GoneRecord::watch(
            this, {QStringLiteral("completed_business_invoices")},
            [id] { return DatabaseHelper::instance().getBusinessInvoice(id).has_value(); },
            [this] { return GoneRecord::deletedElsewhere(QStringLiteral("Tax invoice ") + m_invoice->invoiceNo, this); });
    }
    _setCurrentDateTime();
    // Loading waits for the event loop, so the constructor returns with the fields not yet loaded.
    // With the form as context, the call is dropped if the form is destroyed first.
    QTimer::singleShot(0, this, &BusinessTemplateFormScreen::_loadFormData);
}

BusinessTemplateFormScreen::~BusinessTemplateFormScreen() = default;

// Mobile fields come back in their printed form, so what is read here can differ from what the box
// shows. An unknown name gives empty text.
QString BusinessTemplateFormScreen::text(const QString &name) const
{
    TextField *f = field(name);
    if (!f)
        return {};
    return isPhoneField(name) ? Phone::printed(f->text()) : f->text();
}

// The counterpart of text: mobile numbers are normalized on the way in, other values are stored as
// given. An unknown name is ignored.
void BusinessTemplateFormScreen::setText(const QString &name, const QString &value)
{
    TextField *f = field(name);
    if (!f)
        return;
    if (!isPhoneField(name)) {
        f->setText(value);
        return;
    }
    // Older invoices kept an untouched mobile as the bare "+91 ": no number at all.
    f->setText(value.trimmed() == QLatin1String("+91") ? QString() : Phone::normalize(value));
}

// A stored invoice is filled in from its own record and returns early, so neither the profile nor
// the last used data can overwrite it. A new one is built in layers: profile, then last used data,
// then the profile again. m_loaded turns true after the fields are filled on both paths.
void BusinessTemplateFormScreen::_loadFormData()
{
    if (m_invoice) {
        _populateFormForEdit(*m_invoice);
        m_loaded = true;
        return;
    }
    _loadProfileData();
    _generateNextInvoiceNumber();
    setText(QStringLiteral("paidAmount"), QStringLiteral("0"));
    _setCurrentDateTime();
    _items.clear();
    rebuildCards();

    const LastUsedTemplateData::Restored saved = LastUsedTemplateData::load(m_invoiceType.has_value());
    // Pairs each field name with the member that holds its saved value, so one loop can copy all
    // six.
    const std::pair<const char *, std::optional<QString> LastUsedTemplateData::Restored::*> business[] = {
        {"businessName", &LastUsedTemplateData::Restored::businessName},
        {"address", &LastUsedTemplateData::Restored::address},
        {"mobileNo", &LastUsedTemplateData::Restored::mobileNo},
        {"email", &LastUsedTemplateData::Restored::email},
        {"gstNo", &LastUsedTemplateData::Restored::gstNo},
        {"panNo", &LastUsedTemplateData::Restored::panNo}};
    // A value that was not saved is skipped and leaves what the first profile load put there.
    for (const auto &[name, member] : business) {
        if (saved.*member)
            setText(QString::fromLatin1(name), *(saved.*member));
    }
    if (saved.proprietor)
        _proprietor = *saved.proprietor;
    if (saved.website)
        _website = *saved.website;
    if (saved.invoiceType)
        setInvoiceType(*saved.invoiceType);
    if (saved.paymentMode)
        setPaymentMode(*saved.paymentMode);
    if (saved.terms)
        setText(QStringLiteral("terms"), *saved.terms);

    // The second load puts the profile's values back over the last used ones. Those therefore last
    // where there is no profile, or for things the profile does not set, such as the payment mode.
    _loadProfileData();
    // Comes after the last change to the business GSTIN, because the supply is worked out from the
    // text in the fields.
    followGstins();
    m_loaded = true;
}

// Order matters here. Setting the supply recalculates the totals, so the stored totals are written
// after it and are what the form shows on opening.
void BusinessTemplateFormScreen::_populateFormForEdit(const InvoiceTemplate &inv)
{
    setText(QStringLiteral("businessName"), inv.businessName);
    setText(QStringLiteral("address"), inv.address);
    setText(QStringLiteral("mobileNo"), inv.mobileNo);
    setText(QStringLiteral("email"), inv.email);
    setText(QStringLiteral("gstNo"), inv.gstNo);
    setText(QStringLiteral("panNo"), inv.panNo);
    // Set before the lines arrive, so that their GST step further down already runs with the right
    // type.
    setInvoiceType(inv.invoiceType);
    setText(QStringLiteral("invoiceNo"), inv.invoiceNo);
    setText(QStringLiteral("date"), inv.date);
    setText(QStringLiteral("time"), inv.time);
    setText(QStringLiteral("customerName"), inv.customerName);
    setText(QStringLiteral("customerAddress"), inv.customerAddress);
    setText(QStringLiteral("customerMobile"), inv.customerMobile);
    setText(QStringLiteral("customerGst"), inv.customerGst);
    // GSTINs kept before they were checked open marked with what is wrong with them.
    for (const char *name : {"gstNo", "customerGst"}) {
        // An empty GSTIN is left alone; otherwise an invoice without one would open with its field
        // already checked.
        if (!text(QString::fromLatin1(name)).trimmed().isEmpty())
            field(QString::fromLatin1(name))->validate();
    }
    _items = inv.items;
    rebuildCards();
    setSupply(M::supplyOf(inv));
    // Keeps followGstins from replacing the stored supply with the default for the two GSTINs.
    m_supplyChosen = true;
    setText(QStringLiteral("totalDiscount"), inv.totalDiscount);
    setText(QStringLiteral("taxableAmount"), inv.taxableAmount);
    setText(QStringLiteral("cgstTotal"), inv.cgstAmount);
    setText(QStringLiteral("sgstTotal"), inv.sgstAmount);
    setText(QStringLiteral("igstTotal"), inv.igstAmount);
    setText(QStringLiteral("grandTotal"), inv.grandTotal);
    setText(QStringLiteral("totalInWords"), inv.totalInWords);
    // An invoice without a paid amount is shown as paid "0".
    setText(QStringLiteral("paidAmount"), inv.paidAmount.value_or(QStringLiteral("0")));
    setText(QStringLiteral("bankName"), inv.bankName);
    setText(QStringLiteral("bankAccount"), inv.bankAccount);
    setText(QStringLiteral("bankIfsc"), inv.bankIfsc);
    setText(QStringLiteral("bankBranch"), inv.bankBranch);
    setText(QStringLiteral("terms"), inv.terms);
    setPaymentMode(inv.paymentMode.value_or(QStringLiteral("Cash")));
    _localCustomerPhotoPath = inv.localCustomerPhotoPath;
    _localLogoPath = inv.localLogoPath;
    _localSignaturePath = inv.localSignaturePath;
    _proprietor = opt(inv.proprietor);
    _website = opt(inv.website);
    _upiId = opt(inv.upiId);
    _upiName = opt(inv.upiName);
    // Runs last because it reads the grand total and the paid amount back from the fields. The
    // balance worked out during setSupply came before the stored figures were in place.
    _calculateBalance();
}

// Without a provider or a profile the form is left as it is. With one, its values replace what the
// fields hold, and an absent email, GSTIN or PAN clears its field.
void BusinessTemplateFormScreen::_loadProfileData()
{
    if (!m_profileProvider || !m_profileProvider->profile())
        return;
    const ShopProfile &p = *m_profileProvider->profile();
    setText(QStringLiteral("businessName"), p.name);
    setText(QStringLiteral("address"), p.address);
    setText(QStringLiteral("mobileNo"), p.phone);
    setText(QStringLiteral("email"), opt(p.email));
    setText(QStringLiteral("gstNo"), opt(p.gstNumber));
    setText(QStringLiteral("panNo"), opt(p.panNumber));
    _proprietor = p.proprietor;
    _website = opt(p.website);
    _upiId = opt(p.upiId);
    _upiName = opt(p.upiName);
    _localLogoPath = p.localLogoPath;
    _localSignaturePath = p.localSignaturePath;
    // The description serves as the terms, but an empty one does not wipe terms already in the
    // field.
    if (p.description && !p.description->isEmpty())
        setText(QStringLiteral("terms"), *p.description);
}

void BusinessTemplateFormScreen::_generateNextInvoiceNumber()
{
    try {
        setText(QStringLiteral("invoiceNo"), M::nextInvoiceNumber(DatabaseHelper::instance().getBusinessInvoiceNumbers()));
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error generating invoice number"), e);
        // If the stored numbers cannot be read, the form still gets a number, made from the clock
        // in milliseconds: 1700000000000 gives "INV1700000000000".
        setText(QStringLiteral("invoiceNo"), QStringLiteral("INV") + QString::number(Clock::now().toMSecsSinceEpoch()));
    }
}

void BusinessTemplateFormScreen::_setCurrentDateTime()
{
    // The clock is read once for both fields. Two readings around midnight could pair the old day
    // with the new time.
    const QDateTime now = Clock::now();
    setText(QStringLiteral("date"), Dates::format(now, QStringLiteral("dd/MM/yyyy")));
    setText(QStringLiteral("time"), Dates::format(now, QStringLiteral("HH:mm")));
}

QCoro::Task<void> BusinessTemplateFormScreen::_pickCustomer()
{
    // Copied into the coroutine, so a setRoutes call during the wait cannot destroy the function
    // that is still running.
    const auto pick = routes().pickCustomer;
    if (!pick)
        co_return;
    QPointer<BusinessTemplateFormScreen> self(this);
    const std::optional<Customer> customer = co_await pick(this);
    // The form may be closed while the picker is open, so self is tested before any member is
    // touched. No customer means nothing was picked, and the fields stay as they are.
    if (!self || !customer)
        co_return;
    setText(QStringLiteral("customerName"), customer->name);
    setText(QStringLiteral("customerAddress"), customer->address);
    setText(QStringLiteral("customerMobile"), customer->phone);
    setText(QStringLiteral("customerGst"), opt(customer->registrationNo));
    _localCustomerPhotoPath = customer->localPhotoPath;
}

// Stores the type, moves the radio buttons to match and recalculates every line, since the type
// decides whether GST is charged.
void BusinessTemplateFormScreen::setInvoiceType(const QString &typeKey)
{
    _selectedInvoiceType = typeKey;
    for (auto it = m_typeChoices.cbegin(); it != m_typeChoices.cend(); ++it) {
        // Qt refuses to uncheck the checked button of an exclusive group, so exclusivity is lifted
        // while each button is set. A type without a button thus leaves all of them unchecked.
        it.value()->setAutoExclusive(false);
        it.value()->setChecked(it.key() == typeKey);
        it.value()->setAutoExclusive(true);
    }
    recalculateLinesGst();
}

// An empty mode is kept empty in _paymentMode although the box shows "Cash". A mode outside the
// list gives index -1, which leaves the box without a selection.
void BusinessTemplateFormScreen::setPaymentMode(const QString &mode)
{
    _paymentMode = mode;
    if (m_paymentCombo) {
        const QString shown = mode.isEmpty() ? QStringLiteral("Cash") : mode;
        m_paymentCombo->setCurrentIndex(int(M::paymentModes().indexOf(shown)));
    }
}

// ---- Lines ----

void BusinessTemplateFormScreen::addLine(const Line &line)
{
    // The serial number given by the caller is replaced by the next one: with two lines present,
    // the new line gets "3".
    _items << line.copyWith({.sno = QString::number(_items.size() + 1)});
    rebuildCards();
    // Runs the GST step but not the line step, so the amount and taxable value must already be
    // filled in on the line passed in. The new line is the last, so its index is one less than the
    // count.
    _calculateItemGST(int(_items.size()) - 1);
}

QCoro::Task<void> BusinessTemplateFormScreen::_addItem()
{
    QPointer<BusinessTemplateFormScreen> self(this);
    // Named before the await (a lambda written inside a co_await expression is destroyed twice).
    AddItemDialog::OnAdd onAdd = [self](const Line &line) {
        // The dialog can call this after the form has gone; the guarded pointer then makes it do
        // nothing.
        if (self)
            self->addLine(line);
    };
    AddItemDialog::PickItems pick = routes().pickItems;
    co_await AddItemDialog::open(this, std::move(onAdd), std::move(pick));
}

QCoro::Task<void> BusinessTemplateFormScreen::_pickItem()
{
    const auto pick = routes().pickItems;
    if (!pick)
        co_return;
    QPointer<BusinessTemplateFormScreen> self(this);
    try {
        const std::optional<QList<Item>> picked = co_await pick(this);
        if (!self || !picked)
            co_return;
        // addLine lengthens _items on each pass, so the picked items are numbered one after
        // another and the totals are up to date after each.
        for (const Item &item : *picked)
            addLine(M::catalogueLine(item, int(_items.size()) + 1));
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error picking item"), e);
        // The error may arrive after the form was closed. It is logged in either case, but shown
        // only if there is still a form to show it on.
        if (self)
            SnackBar::showError(this, QStringLiteral("Error picking item"), AppError::textOf(e));
    }
}

// A position outside the list is ignored. The cards are rebuilt rather than one being taken out,
// because the badges behind it have to change as well.
void BusinessTemplateFormScreen::_removeItem(int position)
{
    if (position < 0 || position >= _items.size())
        return;
    _items.removeAt(position);
    // Closes the gap in the numbering: removing the middle of "1", "2", "3" leaves "1", "3", which
    // become "1", "2".
    for (int i = 0; i < _items.size(); ++i)
        _items[i] = _items[i].copyWith({.sno = QString::number(i + 1)});
    rebuildCards();
    _calculateGrandTotal();
}

void BusinessTemplateFormScreen::_clearItems()
{
    _items.clear();
    rebuildCards();
    // Still needed with no lines left, or the fields would keep the totals of the removed ones.
    _calculateGrandTotal();
}

// Changes the stored line alone. The caller runs the step that follows and refreshes the card.
void BusinessTemplateFormScreen::setLine(int position, const Line &line)
{
    if (position >= 0 && position < _items.size())
        _items[position] = line;
}

// For changes of quantity, rate or discount. It works out the amount and taxable value first,
// because the GST step starts from the updated line.
void BusinessTemplateFormScreen::_calculateItemTotal(int position)
{
    if (position < 0 || position >= _items.size())
        return;
    const Line stepped = M::lineStep(_items[position]);
    // The line step includes the GST step; keep only its own two figures, then run that step.
    setLine(position, _items[position].copyWith({.amount = stepped.amount, .taxableValue = stepped.taxableValue}));
    _calculateItemGST(position);
}

// Runs the GST step for one line, shows the result on its card and brings the totals up to date. A
// change of the GST rate enters here, without the line step.
void BusinessTemplateFormScreen::_calculateItemGST(int position)
{
    if (position < 0 || position >= _items.size())
        return;
    setLine(position, M::gstStep(_items[position], _supply, M::chargesGst(_selectedInvoiceType)));
    refreshCard(position);
    _calculateGrandTotal();
}

// Works through the lines itself instead of calling _calculateItemGST, which would add up the
// whole invoice again after each line. Here the totals are worked out once, at the end.
void BusinessTemplateFormScreen::recalculateLinesGst()
{
    // The supply and the invoice type decide what every line charges.
    for (int i = 0; i < _items.size(); ++i) {
        setLine(i, M::gstStep(_items[i], _supply, M::chargesGst(_selectedInvoiceType)));
        refreshCard(i);
    }
    _calculateGrandTotal();
}

// Writes the totals as text into the fields, which is where the other methods read them. The
// balance comes last because it reads the grand total from its field.
void BusinessTemplateFormScreen::_calculateGrandTotal()
{
    const M::Totals t = M::totals(_items, _supply, text(QStringLiteral("paidAmount")));
    setText(QStringLiteral("totalDiscount"), t.totalDiscount);
    setText(QStringLiteral("taxableAmount"), t.taxableAmount);
    setText(QStringLiteral("cgstTotal"), t.cgstAmount);
    setText(QStringLiteral("sgstTotal"), t.sgstAmount);
    setText(QStringLiteral("igstTotal"), t.igstAmount);
    setText(QStringLiteral("grandTotal"), t.grandTotal);
    setText(QStringLiteral("totalInWords"), t.totalInWords);
    _calculateBalance();
}

// The box is set by the value stored with each entry, not by its row, so the entries can be
// reordered freely. The lines are recalculated even when the box does not exist.
void BusinessTemplateFormScreen::setSupply(M::Supply supply)
{
    _supply = supply;
    if (m_supplyCombo)
        m_supplyCombo->setCurrentIndex(m_supplyCombo->findData(int(supply)));
    recalculateLinesGst();
}

// Derives the supply from the two GSTINs while m_supplyChosen is false. Once it is true, a changed
// GSTIN no longer moves the supply.
void BusinessTemplateFormScreen::followGstins()
{
    if (!m_supplyChosen)
        setSupply(M::defaultSupply(text(QStringLiteral("gstNo")), text(QStringLiteral("customerGst"))));
}

// Works from the text in the fields, so it gives the right result for stored totals as well as for
// freshly calculated ones.
void BusinessTemplateFormScreen::_calculateBalance()
{
    const QString grand = text(QStringLiteral("grandTotal"));
    const QString paid = text(QStringLiteral("paidAmount"));
    setText(QStringLiteral("balanceAmount"), M::due(grand, paid));
    // Payments on two counters may add up to more than the total: said beside the due.
    if (TextField *due = field(QStringLiteral("balanceAmount")))
        due->setSuffix(InvoiceTotals::overpaidText(InvoiceTotals::change(M::readAmount(grand), M::readAmount(paid))));
}

// The bounds are those of the cards. The line is read by the same index, so both lists must be in
// step when this runs.
void BusinessTemplateFormScreen::refreshCard(int position)
{
    if (position >= 0 && position < m_cards.size())
        m_cards[position]->refresh(_items[position]);
}

// Makes the cards anew from _items and calculates nothing, so callers run the step they need
// afterwards. It is called when lines are added, removed or replaced, not while one is being
// edited, as the field being typed in would be lost.
void BusinessTemplateFormScreen::rebuildCards()
{
    for (BusinessItemCard *card : std::as_const(m_cards)) {
        // Deletion waits for the event loop, so a card is not destroyed while one of its own
        // signals is still being handled. Hiding it takes it out of view in the meantime.
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();
    m_noItems->setVisible(_items.isEmpty());
    for (int i = 0; i < _items.size(); ++i) {
        auto *card = new BusinessItemCard(i, _items[i]);
        m_cardColumn->addWidget(card);
        m_cards << card;
        // Each input writes its text to the line at the card's position, then runs its step.
        auto edit = [this, card](auto apply, bool lineStep, bool gstStep) {
            return [this, card, apply, lineStep, gstStep](const QString &value) {
                // The position is looked up at the time of the edit. A card already replaced is no
                // longer in m_cards, gives -1, and its late signal is ignored.
                const int pos = int(m_cards.indexOf(card));
                if (pos < 0)
                    return;
                setLine(pos, apply(_items[pos], value));
                // The line step runs the GST step itself, so the two flags are alternatives. With
                // both false, as for the description, the text is stored and no figures change.
                if (lineStep)
                    _calculateItemTotal(pos);
                else if (gstStep)
                    _calculateItemGST(pos);
            };
        };
        connect(card, &BusinessItemCard::descriptionEdited, this,
                edit([](const Line &l, const QString &v) { return l.copyWith({.description = v}); }, false, false));
        connect(card, &BusinessItemCard::hsnSacEdited, this,
                edit([](const Line &l, const QString &v) { return l.copyWith({.hsnSac = v}); }, false, false));
        connect(card, &BusinessItemCard::unitChosen, this,
                edit([](const Line &l, const QString &v) { return l.copyWith({.quantityType = v}); }, false, false));
        connect(card, &BusinessItemCard::quantityEdited, this,
                edit([](const Line &l, const QString &v) { return l.copyWith({.quantity = v}); }, true, false));
        connect(card, &BusinessItemCard::rateEdited, this,
                edit([](const Line &l, const QString &v) { return l.copyWith({.rate = v}); }, true, false));
        connect(card, &BusinessItemCard::discountEdited, this,
                edit([](const Line &l, const QString &v) { return l.copyWith({.discount = v}); }, true, false));
        // Adds the sign that the card leaves out: typing "5" stores "5%", which the card shows as
        // "5" again on refresh.
        connect(card, &BusinessItemCard::gstRateEdited, this,
                edit([](const Line &l, const QString &v) { return l.copyWith({.gstRate = v + QLatin1Char('%')}); },
                     false, true));
        connect(card, &BusinessItemCard::removeRequested, this, [this, card] {
            const int pos = int(m_cards.indexOf(card));
            // After the click has been handled: the card goes away with the removal.
            QTimer::singleShot(0, this, [this, pos] { _removeItem(pos); });
        });
    }
}
