#include "screens/business/business_template_form_screen.h"

#include "screens/customers/customer_list_screen.h"
#include "screens/items/item_list_screen.h"
#include "platform/async.h"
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
#include "services/documents/invoice_template_pdf_service.h"
#include "services/storage/database_helper.h"
#include "services/storage/last_used_template_data.h"
#include "utils/format.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/section_card.h"
#include "widgets/snack_bar.h"
#include "widgets/text_field.h"

#include "platform/app_error.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QValidator>
#include <QVBoxLayout>
#include <utility>

using Line = invoice_template::InvoiceItem;
using M = BusinessInvoiceMath;

const QString BusinessTemplateFormScreen::kTaxInvoice = QStringLiteral("TAX INVOICE");
const QString BusinessTemplateFormScreen::kBillOfSupply = QStringLiteral("BILL OF SUPPLY");
const QString BusinessTemplateFormScreen::kCashMemo = QStringLiteral("CASH MEMO");

namespace {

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

QLabel *sampleFree(const QString &text)
{
    auto *l = new QLabel(text);
    l->setStyleSheet(QStringLiteral("color: #6B7280;"));
    return l;
}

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
    if (AppProviders *tree = AppProviders::current()) {
        m_businessInvoices = tree->get<BusinessInvoiceProvider>();
        m_invoiceProvider = tree->get<InvoiceProvider>();
        m_itemProvider = tree->get<ItemProvider>();
        m_profileProvider = tree->get<ProfileProvider>();
    }
    _selectedInvoiceType = m_invoiceType.value_or(kTaxInvoice);
    buildPage();
    guardTypedWork();
    _setCurrentDateTime();
    QTimer::singleShot(0, this, &BusinessTemplateFormScreen::_loadFormData);
}

BusinessTemplateFormScreen::~BusinessTemplateFormScreen() = default;

QString BusinessTemplateFormScreen::text(const QString &name) const
{
    TextField *f = field(name);
    if (!f)
        return {};
    return isPhoneField(name) ? Phone::printed(f->text()) : f->text();
}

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
    const std::pair<const char *, std::optional<QString> LastUsedTemplateData::Restored::*> business[] = {
        {"businessName", &LastUsedTemplateData::Restored::businessName},
        {"address", &LastUsedTemplateData::Restored::address},
        {"mobileNo", &LastUsedTemplateData::Restored::mobileNo},
        {"email", &LastUsedTemplateData::Restored::email},
        {"gstNo", &LastUsedTemplateData::Restored::gstNo},
        {"panNo", &LastUsedTemplateData::Restored::panNo}};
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

    _loadProfileData();
    followGstins();
    m_loaded = true;
}

void BusinessTemplateFormScreen::_populateFormForEdit(const InvoiceTemplate &inv)
{
    setText(QStringLiteral("businessName"), inv.businessName);
    setText(QStringLiteral("address"), inv.address);
    setText(QStringLiteral("mobileNo"), inv.mobileNo);
    setText(QStringLiteral("email"), inv.email);
    setText(QStringLiteral("gstNo"), inv.gstNo);
    setText(QStringLiteral("panNo"), inv.panNo);
    setInvoiceType(inv.invoiceType);
    setText(QStringLiteral("invoiceNo"), inv.invoiceNo);
    setText(QStringLiteral("date"), inv.date);
    setText(QStringLiteral("time"), inv.time);
    setText(QStringLiteral("customerName"), inv.customerName);
    setText(QStringLiteral("customerAddress"), inv.customerAddress);
    setText(QStringLiteral("customerMobile"), inv.customerMobile);
    setText(QStringLiteral("customerGst"), inv.customerGst);
    _items = inv.items;
    rebuildCards();
    setSupply(M::supplyOf(inv));
    m_supplyChosen = true;
    setText(QStringLiteral("totalDiscount"), inv.totalDiscount);
    setText(QStringLiteral("taxableAmount"), inv.taxableAmount);
    setText(QStringLiteral("cgstTotal"), inv.cgstAmount);
    setText(QStringLiteral("sgstTotal"), inv.sgstAmount);
    setText(QStringLiteral("igstTotal"), inv.igstAmount);
    setText(QStringLiteral("grandTotal"), inv.grandTotal);
    setText(QStringLiteral("totalInWords"), inv.totalInWords);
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
    _calculateBalance();
}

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
    if (p.description && !p.description->isEmpty())
        setText(QStringLiteral("terms"), *p.description);
}

void BusinessTemplateFormScreen::_generateNextInvoiceNumber()
{
    try {
        setText(QStringLiteral("invoiceNo"), M::nextInvoiceNumber(DatabaseHelper::instance().getBusinessInvoiceNumbers()));
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error generating invoice number"), e);
        setText(QStringLiteral("invoiceNo"), QStringLiteral("INV") + QString::number(Clock::now().toMSecsSinceEpoch()));
    }
}

void BusinessTemplateFormScreen::_setCurrentDateTime()
{
    const QDateTime now = Clock::now();
    setText(QStringLiteral("date"), Dates::format(now, QStringLiteral("dd/MM/yyyy")));
    setText(QStringLiteral("time"), Dates::format(now, QStringLiteral("HH:mm")));
}

QCoro::Task<void> BusinessTemplateFormScreen::_pickCustomer()
{
    const auto pick = routes().pickCustomer;
    if (!pick)
        co_return;
    QPointer<BusinessTemplateFormScreen> self(this);
    const std::optional<Customer> customer = co_await pick(this);
    if (!self || !customer)
        co_return;
    setText(QStringLiteral("customerName"), customer->name);
    setText(QStringLiteral("customerAddress"), customer->address);
    setText(QStringLiteral("customerMobile"), customer->phone);
    setText(QStringLiteral("customerGst"), opt(customer->registrationNo));
    _localCustomerPhotoPath = customer->localPhotoPath;
}

void BusinessTemplateFormScreen::setInvoiceType(const QString &typeKey)
{
    _selectedInvoiceType = typeKey;
    for (auto it = m_typeChoices.cbegin(); it != m_typeChoices.cend(); ++it) {
        it.value()->setAutoExclusive(false);
        it.value()->setChecked(it.key() == typeKey);
        it.value()->setAutoExclusive(true);
    }
    recalculateLinesGst();
}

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
    _items << line.copyWith({.sno = QString::number(_items.size() + 1)});
    rebuildCards();
    _calculateItemGST(int(_items.size()) - 1);
}

QCoro::Task<void> BusinessTemplateFormScreen::_addItem()
{
    QPointer<BusinessTemplateFormScreen> self(this);
    // Named before the await (a lambda written inside a co_await expression is destroyed twice).
    AddItemDialog::OnAdd onAdd = [self](const Line &line) {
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
        for (const Item &item : *picked)
            addLine(M::catalogueLine(item, int(_items.size()) + 1));
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error picking item"), e);
        if (self)
            SnackBar::showError(this, QStringLiteral("Error picking item"), AppError::textOf(e));
    }
}

void BusinessTemplateFormScreen::_removeItem(int position)
{
    if (position < 0 || position >= _items.size())
        return;
    _items.removeAt(position);
    for (int i = 0; i < _items.size(); ++i)
        _items[i] = _items[i].copyWith({.sno = QString::number(i + 1)});
    rebuildCards();
    _calculateGrandTotal();
}

void BusinessTemplateFormScreen::_clearItems()
{
    _items.clear();
    rebuildCards();
    _calculateGrandTotal();
}

void BusinessTemplateFormScreen::setLine(int position, const Line &line)
{
    if (position >= 0 && position < _items.size())
        _items[position] = line;
}

void BusinessTemplateFormScreen::_calculateItemTotal(int position)
{
    if (position < 0 || position >= _items.size())
        return;
    const Line stepped = M::lineStep(_items[position]);
    // The line step includes the GST step; keep only its own two figures, then run that step.
    setLine(position, _items[position].copyWith({.amount = stepped.amount, .taxableValue = stepped.taxableValue}));
    _calculateItemGST(position);
}

void BusinessTemplateFormScreen::_calculateItemGST(int position)
{
    if (position < 0 || position >= _items.size())
        return;
    setLine(position, M::gstStep(_items[position], _supply, M::chargesGst(_selectedInvoiceType)));
    refreshCard(position);
    _calculateGrandTotal();
}

void BusinessTemplateFormScreen::recalculateLinesGst()
{
    // The supply and the invoice type decide what every line charges.
    for (int i = 0; i < _items.size(); ++i) {
        setLine(i, M::gstStep(_items[i], _supply, M::chargesGst(_selectedInvoiceType)));
        refreshCard(i);
    }
    _calculateGrandTotal();
}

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

void BusinessTemplateFormScreen::setSupply(M::Supply supply)
{
    _supply = supply;
    if (m_supplyCombo)
        m_supplyCombo->setCurrentIndex(m_supplyCombo->findData(int(supply)));
    recalculateLinesGst();
}

void BusinessTemplateFormScreen::followGstins()
{
    if (!m_supplyChosen)
        setSupply(M::defaultSupply(text(QStringLiteral("gstNo")), text(QStringLiteral("customerGst"))));
}

void BusinessTemplateFormScreen::_calculateBalance()
{
    setText(QStringLiteral("balanceAmount"),
            M::due(text(QStringLiteral("grandTotal")), text(QStringLiteral("paidAmount"))));
}

void BusinessTemplateFormScreen::refreshCard(int position)
{
    if (position >= 0 && position < m_cards.size())
        m_cards[position]->refresh(_items[position]);
}

void BusinessTemplateFormScreen::rebuildCards()
{
    for (BusinessItemCard *card : std::as_const(m_cards)) {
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
                const int pos = int(m_cards.indexOf(card));
                if (pos < 0)
                    return;
                setLine(pos, apply(_items[pos], value));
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

// ---- The record, the saved form data and the actions ----

InvoiceTemplate BusinessTemplateFormScreen::_createInvoiceFromForm() const
{
    InvoiceTemplate t;
    t.id = m_invoice ? m_invoice->id : std::nullopt;
    t.businessName = text(QStringLiteral("businessName"));
    t.address = text(QStringLiteral("address"));
    t.mobileNo = text(QStringLiteral("mobileNo"));
    t.email = text(QStringLiteral("email"));
    t.gstNo = text(QStringLiteral("gstNo"));
    t.panNo = text(QStringLiteral("panNo"));
    t.stateCode = std::nullopt;
    t.invoiceType = _selectedInvoiceType;
    t.invoiceNo = text(QStringLiteral("invoiceNo"));
    t.date = text(QStringLiteral("date"));
    t.time = text(QStringLiteral("time"));
    t.customerName = text(QStringLiteral("customerName"));
    t.customerAddress = text(QStringLiteral("customerAddress"));
    t.customerMobile = text(QStringLiteral("customerMobile"));
    t.customerGst = text(QStringLiteral("customerGst"));
    t.customerState = std::nullopt;
    t.items = _items;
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

QCoro::Task<void> BusinessTemplateFormScreen::save()
{
    if (m_saving)
        co_return;
    FormValidator validator;
    for (TextField *f : std::as_const(m_required))
        validator.add(f);
    validator.add(field(QStringLiteral("paidAmount")));
    for (BusinessItemCard *card : std::as_const(m_cards))
        validator.addCheck([card] { return card->validate() == nullptr; });
    if (!validator.validate())
        co_return;
    if (_items.isEmpty()) {
        SnackBar::show(this, QStringLiteral("Please add at least one item to save the invoice"),
                       SnackBar::Kind::Warning, 4000);
        co_return;
    }
    m_saving = true;
    // An invoice opened from an unsaved preview has no id: its first save adds it.
    const bool updating = storedId().has_value();
    try {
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

std::optional<qint64> BusinessTemplateFormScreen::storedId() const
{
    if (m_stored)
        return m_stored->id;
    return m_invoice ? m_invoice->id : std::nullopt;
}

QCoro::Task<void> BusinessTemplateFormScreen::_previewInvoice()
{
    const auto preview = routes().preview;
    if (!preview)
        co_return;
    _saveCurrentFormData();
    co_await preview(this, _createInvoiceFromForm());
}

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
    QPointer<BusinessTemplateFormScreen> self(this);
    SnackBar::show(this, QStringLiteral("Generating PDF..."), SnackBar::Kind::Neutral, 1000);
    const InvoiceTemplate record = _createInvoiceFromForm();
    const std::optional<ShopProfile> profile =
        m_profileProvider ? m_profileProvider->profile() : std::optional<ShopProfile>();
    QString error;
    try {
        co_await share(this, record, profile);
    } catch (const std::exception &e) {
        error = AppError::textOf(e);
    }
    if (!self)
        co_return;
    SnackBar::dismiss(this);
    if (error.isEmpty()) {
        SnackBar::show(this, QStringLiteral("PDF generated successfully!"), SnackBar::Kind::Success, 2000);
        co_return;
    }
    Log::error(QStringLiteral("Error generating PDF"), error);
    QString message = QStringLiteral("Error generating PDF");
    if (error.contains(QLatin1String("Helvetica")) || error.contains(QLatin1String("Unicode")))
        message = QStringLiteral("Font error: Using fallback fonts");
    else if (error.contains(QLatin1String("isolate")))
        message = QStringLiteral("System error: Please try again");
    SnackBar::showError(this, message, error);
}

void BusinessTemplateFormScreen::_clearForm()
{
    for (const char *name : {"customerName", "customerAddress", "customerMobile", "customerGst", "grandTotal",
                             "totalInWords", "balanceAmount", "totalDiscount", "taxableAmount", "cgstTotal",
                             "sgstTotal", "igstTotal", "bankName", "bankAccount", "bankIfsc", "bankBranch", "terms"})
        setText(QString::fromLatin1(name), QString());
    _localCustomerPhotoPath = std::nullopt;
    _items.clear();
    rebuildCards();
    setText(QStringLiteral("paidAmount"), QStringLiteral("0"));
    setPaymentMode(QString());
    m_supplyChosen = false;
    followGstins();
    _setCurrentDateTime();
    _generateNextInvoiceNumber();
    SnackBar::show(this, QStringLiteral("Form cleared successfully!"), SnackBar::Kind::Success, 2000);
}

// ---- Page ----

TextField *BusinessTemplateFormScreen::_buildTextField(const QString &name, const QString &label, bool isRequired,
                                                       int maxLines, bool readOnly)
{
    auto *f = new TextField(label);
    f->setObjectName(name);
    if (maxLines > 1)
        f->setMultiLine(maxLines);
    f->setReadOnly(readOnly);
    if (isRequired) {
        f->setValidator(Validators::required(label + QStringLiteral(" is required")));
        m_required << f;
    }
    m_fields.insert(name, f);
    return f;
}

void BusinessTemplateFormScreen::applyPhoneRule(TextField *f)
{
    f->setInputFilter(InputFilters::phone(f));
    f->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
}

QPushButton *BusinessTemplateFormScreen::makeButton(const QString &label, const QString &icon)
{
    auto *b = new QPushButton(label);
    b->setObjectName(label);
    // The icon takes the label's colour, which the theme chose to stand out from the button.
    b->ensurePolished();
    if (!icon.isEmpty())
        b->setIcon(Icons::icon(icon, b->palette().color(QPalette::ButtonText), 18));
    b->setCursor(Qt::PointingHandCursor);
    m_buttons.insert(label, b);
    return b;
}

namespace {
QHBoxLayout *sideBySide(std::initializer_list<QWidget *> widgets)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    for (QWidget *w : widgets)
        row->addWidget(w, 1, Qt::AlignTop);
    return row;
}
} // namespace

void BusinessTemplateFormScreen::buildPage()
{
    setMaxBodyWidth(800);
    appBar()->setGradient(QColor(0x25, 0x63, 0xEB), QColor(0x1D, 0x4E, 0xD8));
    QToolButton *refresh = appBar()->addAction(QStringLiteral("refresh"), QStringLiteral("Refresh Profile Data"));
    QToolButton *preview = appBar()->addAction(QStringLiteral("visibility"), QStringLiteral("Preview"));
    QToolButton *saveIcon = appBar()->addAction(QStringLiteral("save"), QStringLiteral("Save Invoice"));
    connect(refresh, &QToolButton::clicked, this, [this] {
        _loadProfileData();
        SnackBar::show(this, QStringLiteral("Profile data refreshed!"), SnackBar::Kind::Success, 2000);
    });
    connect(preview, &QToolButton::clicked, this,
            [this] { Async::startDetached(_previewInvoice(), QStringLiteral("Preview")); });
    preview->setEnabled(bool(routes().preview));
    connect(saveIcon, &QToolButton::clicked, this, [this] { Async::startDetached(save(), QStringLiteral("Save")); });

    QVBoxLayout *b = body();
    b->addWidget(_buildInvoiceTypeSelector());
    b->addWidget(_buildBusinessSection());
    b->addWidget(_buildInvoiceSection());
    b->addWidget(_buildCustomerSection());
    b->addWidget(_buildItemsSection());
    b->addWidget(_buildTotalsSection());
    b->addWidget(_buildBankSection());
    b->addWidget(_buildTermsSection());
    b->addWidget(_buildActionButtons());
    b->addStretch();
}

SectionCard *BusinessTemplateFormScreen::_buildInvoiceTypeSelector()
{
    auto *card = new SectionCard;
    auto *title = new QLabel(QStringLiteral("Invoice Type"));
    title->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px;"));
    card->addWidget(title);
    auto *row = new QHBoxLayout;
    auto *group = new QButtonGroup(card);
    const std::pair<QString, QString> choices[] = {{QStringLiteral("Tax Invoice"), kTaxInvoice},
                                                   {QStringLiteral("Bill of Supply"), kBillOfSupply},
                                                   {QStringLiteral("Cash Memo"), kCashMemo}};
    for (const auto &[label, key] : choices) {
        auto *radio = new QRadioButton(label);
        radio->setObjectName(key);
        group->addButton(radio);
        m_typeChoices.insert(key, radio);
        row->addWidget(radio);
        connect(radio, &QRadioButton::clicked, this, [this, key] { setInvoiceType(key); });
    }
    row->addStretch();
    card->content()->addLayout(row);
    setInvoiceType(_selectedInvoiceType);
    return card;
}

SectionCard *BusinessTemplateFormScreen::_buildBusinessSection()
{
    auto *card = new SectionCard(QStringLiteral("Business Details"), QStringLiteral("business"));
    // Sample values are hints only: nothing fictitious is ever saved as the seller.
    TextField *name = _buildTextField(QStringLiteral("businessName"), QStringLiteral("Business Name"), true);
    name->setHint(QStringLiteral("Korvath Enterprises"));
    TextField *address = _buildTextField(QStringLiteral("address"), QStringLiteral("Address"), false, 2);
    address->setHint(QStringLiteral("123, Main Street, City - 400001"));
    TextField *mobile = _buildTextField(QStringLiteral("mobileNo"), QStringLiteral("Mobile No"));
    mobile->setHint(QStringLiteral("+91 9876543210"));
    applyPhoneRule(mobile);
    TextField *email = _buildTextField(QStringLiteral("email"), QStringLiteral("Email"));
    email->setHint(QStringLiteral("accounts@korvath.example"));
    TextField *gst = _buildTextField(QStringLiteral("gstNo"), QStringLiteral("GST No"));
    connect(gst, &TextField::textChanged, this, &BusinessTemplateFormScreen::followGstins);
    gst->setHint(QStringLiteral("27AAAPK1234C1ZV"));
    TextField *pan = _buildTextField(QStringLiteral("panNo"), QStringLiteral("PAN No"));
    pan->setHint(QStringLiteral("AAAPK1234C"));
    card->addWidget(name);
    card->addWidget(address);
    card->content()->addLayout(sideBySide({mobile, email}));
    card->content()->addLayout(sideBySide({gst, pan}));
    return card;
}

SectionCard *BusinessTemplateFormScreen::_buildInvoiceSection()
{
    auto *card = new SectionCard(QStringLiteral("Invoice Details"), QStringLiteral("receipt"));
    card->content()->addLayout(sideBySide({_buildTextField(QStringLiteral("invoiceNo"), QStringLiteral("Invoice No"), true),
                                           _buildTextField(QStringLiteral("date"), QStringLiteral("Date")),
                                           _buildTextField(QStringLiteral("time"), QStringLiteral("Time"))}));
    return card;
}

SectionCard *BusinessTemplateFormScreen::_buildCustomerSection()
{
    auto *card = new SectionCard(QStringLiteral("Customer Details"), QStringLiteral("person"));
    QPushButton *pick = makeButton(QStringLiteral("Pick Customer"), QStringLiteral("person_search"));
    pick->setEnabled(bool(routes().pickCustomer));
    connect(pick, &QPushButton::clicked, this,
            [this] { Async::startDetached(_pickCustomer(), QStringLiteral("Pick customer")); });
    card->header()->addWidget(pick);
    card->addWidget(_buildTextField(QStringLiteral("customerName"), QStringLiteral("Customer Name"), true));
    card->addWidget(_buildTextField(QStringLiteral("customerAddress"), QStringLiteral("Customer Address"), false, 2));
    TextField *mobile = _buildTextField(QStringLiteral("customerMobile"), QStringLiteral("Customer Mobile"));
    applyPhoneRule(mobile);
    card->content()->addLayout(
        sideBySide({mobile, _buildTextField(QStringLiteral("customerGst"), QStringLiteral("Customer GST"))}));
    connect(field(QStringLiteral("customerGst")), &TextField::textChanged, this,
            &BusinessTemplateFormScreen::followGstins);
    return card;
}

SectionCard *BusinessTemplateFormScreen::_buildItemsSection()
{
    auto *card = new SectionCard(QStringLiteral("Items"), QStringLiteral("inventory_2"));
    QPushButton *add = makeButton(QStringLiteral("Add"), QStringLiteral("add"));
    QPushButton *pick = makeButton(QStringLiteral("Pick"), QStringLiteral("list"));
    QPushButton *clear = makeButton(QStringLiteral("Clear"), QStringLiteral("clear_all"));
    pick->setEnabled(bool(routes().pickItems));
    card->header()->addWidget(add);
    card->header()->addWidget(pick);
    card->header()->addWidget(clear);
    connect(add, &QPushButton::clicked, this, [this] { Async::startDetached(_addItem(), QStringLiteral("Add item")); });
    connect(pick, &QPushButton::clicked, this, [this] { Async::startDetached(_pickItem(), QStringLiteral("Pick item")); });
    connect(clear, &QPushButton::clicked, this, &BusinessTemplateFormScreen::_clearItems);
    m_noItems = sampleFree(QStringLiteral("No items added yet"));
    m_noItems->setAlignment(Qt::AlignCenter);
    m_noItems->setMinimumHeight(48);
    card->addWidget(m_noItems);
    auto *column = new QWidget;
    m_cardColumn = new QVBoxLayout(column);
    m_cardColumn->setContentsMargins(0, 0, 0, 0);
    m_cardColumn->setSpacing(10);
    card->addWidget(column);
    return card;
}

SectionCard *BusinessTemplateFormScreen::_buildTotalsSection()
{
    auto *card = new SectionCard(QStringLiteral("Totals"), QStringLiteral("calculate"));
    auto readOnly = [this](const char *name, const char *label, int lines = 1) {
        return _buildTextField(QString::fromLatin1(name), QString::fromLatin1(label), false, lines, true);
    };
    card->content()->addLayout(sideBySide({readOnly("totalDiscount", "Total Discount"),
                                           readOnly("taxableAmount", "Taxable Amount")}));
    auto *supplyLabel = new QLabel(QStringLiteral("Supply"));
    supplyLabel->setStyleSheet(QStringLiteral("color: #374151; font-size: 12px;"));
    m_supplyCombo = new QComboBox;
    m_supplyCombo->setObjectName(QStringLiteral("supply"));
    for (const M::Supply supply : {M::Supply::WithinState, M::Supply::OtherState})
        m_supplyCombo->addItem(M::supplyLabel(supply), int(supply));
    connect(m_supplyCombo, &QComboBox::activated, this, [this](int index) {
        m_supplyChosen = true;
        setSupply(M::Supply(m_supplyCombo->itemData(index).toInt()));
    });
    card->addWidget(supplyLabel);
    card->addWidget(m_supplyCombo);
    card->content()->addLayout(sideBySide({readOnly("cgstTotal", "CGST Amount"), readOnly("sgstTotal", "SGST Amount"),
                                           readOnly("igstTotal", "IGST Amount")}));
    TextField *grand = readOnly("grandTotal", "Grand Total");
    grand->lineEdit()->setStyleSheet(QStringLiteral("font-weight: 700;"));
    card->addWidget(grand);
    card->addWidget(readOnly("totalInWords", "Total in Words", 2));
    TextField *paid = _buildTextField(QStringLiteral("paidAmount"), QStringLiteral("Paid Amount"));
    paid->setValidator(Validators::amount(QStringLiteral("Enter a valid amount"), Numbers::kAmountDecimals));
    card->content()->addLayout(sideBySide({paid, readOnly("balanceAmount", "Due Amount")}));
    connect(paid->lineEdit(), &QLineEdit::textEdited, this, [this] { _calculateBalance(); });

    auto *modeLabel = new QLabel(QStringLiteral("Payment Mode"));
    modeLabel->setStyleSheet(QStringLiteral("color: #374151; font-size: 12px;"));
    m_paymentCombo = new QComboBox;
    m_paymentCombo->setObjectName(QStringLiteral("paymentMode"));
    m_paymentCombo->addItems(M::paymentModes());
    connect(m_paymentCombo, &QComboBox::activated, this,
            [this](int index) { _paymentMode = m_paymentCombo->itemText(index); });
    card->addWidget(modeLabel);
    card->addWidget(m_paymentCombo);
    setPaymentMode(_paymentMode);
    return card;
}

SectionCard *BusinessTemplateFormScreen::_buildBankSection()
{
    auto *card = new SectionCard(QStringLiteral("Bank Details"), QStringLiteral("account_balance"));
    card->addWidget(_buildTextField(QStringLiteral("bankName"), QStringLiteral("Bank Name")));
    card->content()->addLayout(sideBySide({_buildTextField(QStringLiteral("bankAccount"), QStringLiteral("Account No")),
                                           _buildTextField(QStringLiteral("bankIfsc"), QStringLiteral("IFSC Code"))}));
    card->addWidget(_buildTextField(QStringLiteral("bankBranch"), QStringLiteral("Branch")));
    return card;
}

SectionCard *BusinessTemplateFormScreen::_buildTermsSection()
{
    auto *card = new SectionCard(QStringLiteral("Terms & Conditions"), QStringLiteral("description"));
    card->addWidget(_buildTextField(QStringLiteral("terms"), QStringLiteral("Terms"), false, 4));
    return card;
}

QWidget *BusinessTemplateFormScreen::_buildActionButtons()
{
    auto *box = new QWidget;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 4, 0, 8);
    col->setSpacing(10);
    QPushButton *save = makeButton(QStringLiteral("Save Invoice"), QString());
    save->setStyleSheet(QStringLiteral("QPushButton { background: #2563EB; color: white; border-radius: 10px; "
                                       "padding: 12px; font-weight: 700; }"));
    QPushButton *preview = makeButton(QStringLiteral("Preview"), QStringLiteral("visibility"));
    QPushButton *pdf = makeButton(QStringLiteral("PDF"), QStringLiteral("picture_as_pdf"));
    QPushButton *clear = makeButton(QStringLiteral("Clear Form"), QString());
    // Red text on the form, not on a filled button.
    clear->setProperty("variant", QStringLiteral("text"));
    clear->setStyleSheet(QStringLiteral("QPushButton { color: #EF4444; padding: 10px; font-weight: 600; }"
                                        " QPushButton:hover { background: #FEF2F2; }"));
    preview->setEnabled(bool(routes().preview));
    pdf->setEnabled(bool(routes().sharePdf));
    col->addWidget(save);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(preview);
    row->addWidget(pdf);
    col->addLayout(row);
    col->addWidget(clear);
    connect(save, &QPushButton::clicked, this, [this] { Async::startDetached(this->save(), QStringLiteral("Save")); });
    connect(preview, &QPushButton::clicked, this,
            [this] { Async::startDetached(_previewInvoice(), QStringLiteral("Preview")); });
    connect(pdf, &QPushButton::clicked, this, [this] { Async::startDetached(_pdfAction(), QStringLiteral("PDF")); });
    connect(clear, &QPushButton::clicked, this, &BusinessTemplateFormScreen::_clearForm);
    return box;
}
