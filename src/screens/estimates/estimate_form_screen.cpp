/*
 * Builds and runs the form that writes or edits one estimate, from its layout to the stored
 * record. A line lives both as an EstimateItem in _items and as a card in m_cards, joined only by
 * index, so the two lists must grow and shrink together. Edits in a card, the discount or the tax
 * rate lead to updateTotals, which rebuilds the items from the typed texts and refreshes figures
 * and labels. Saving validates, runs that step once more and hands the record to EstimateProvider.
 * Pickers run as coroutines that check the form still exists before touching it.
 */
#include "screens/estimates/estimate_form_screen.h"

#include "screens/customers/customer_list_screen.h"
#include "screens/items/item_list_screen.h"
#include "platform/clock.h"
#include "platform/async.h"
#include "platform/log.h"
#include "providers/app_providers.h"
#include "providers/estimate_provider.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "utils/contact_helper.h"
#include "utils/format.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/section_card.h"
#include "widgets/snack_bar.h"
#include "widgets/success_popup.h"
#include "widgets/text_field.h"
#include "widgets/unit_combo.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {

// 30 days of 86400 seconds each: 30 * 86400 = 2592000. An estimate dated 1 March gets 31 March as
// its default expiry.
constexpr qint64 kThirtyDaysSecs = 2592000;

// The button is made without a parent, so the layout it is added to has to take it over. An empty
// icon name gives a button with text only.
QPushButton *textButton(const QString &text, const QString &icon, const char *name)
{
    auto *b = new QPushButton(text);
    if (!icon.isEmpty()) {
        b->setIcon(Icons::icon(icon, QColor(0x25, 0x63, 0xEB), 18));
        b->setIconSize(QSize(18, 18));
    }
    b->setProperty("variant", QStringLiteral("text"));
    b->setCursor(Qt::PointingHandCursor);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// Starts with the formatted zero, so the row has a proper amount before updateTotals writes the
// first real figure. The name becomes the object name, by which the label can be found.
QLabel *amountLabel(const char *name, bool large = false)
{
    auto *l = new QLabel(EstimateTotals::amount(0));
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (large)
        l->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700; color: #2563EB;"));
    else
        l->setStyleSheet(QStringLiteral("font-weight: 600;"));
    return l;
}

// The layout is installed on w, so value becomes a child of w and is deleted with it. The caller
// keeps its own pointer only to change the text later.
QWidget *labelledRow(const QString &label, QWidget *value, bool large = false)
{
    auto *w = new QWidget;
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    auto *l = new QLabel(label);
    if (large)
        l->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    row->addWidget(l);
    row->addStretch();
    row->addWidget(value);
    return w;
}

// The lambdas are no coroutines themselves: they pass on the task of the list screen and capture
// nothing, so no state of theirs has to outlive the call.
EstimateFormScreen::Pickers defaultPickers()
{
    EstimateFormScreen::Pickers p;
    p.pickCustomer = [](QWidget *context) { return CustomerListScreen::pickCustomer(context); };
    p.pickItems = [](QWidget *context) { return ItemListScreen::pickItems(context); };
    return p;
}

// One slot shared by all forms in the process. As a local static it is filled with the defaults on
// first use and does not depend on the order in which source files are initialised.
EstimateFormScreen::Pickers &pickerSlot()
{
    static EstimateFormScreen::Pickers p = defaultPickers();
    return p;
}

} // namespace

// ---- Line card ----

EstimateLineCard::EstimateLineCard(const EstimateItem &l, QWidget *parent)
    : QFrame(parent)
    , line(l)
{
    // The name must match the selector in the style sheet below. The selector keeps border and
    // background off the child labels, since QLabel is a QFrame too and a plain QFrame rule would
    // reach them.
    setObjectName(QStringLiteral("estimateLine"));
    setStyleSheet(QStringLiteral("QFrame#estimateLine { border: 1px solid #E5E7EB; border-radius: 10px; background: #F9FAFB; }"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(12, 10, 12, 12);
    col->setSpacing(8);

    auto *head = new QHBoxLayout;
    m_number = new QLabel;
    // A 26 px square with a 13 px radius draws as a circle. It stays blank until the form calls
    // setNumber.
    m_number->setFixedSize(26, 26);
    m_number->setAlignment(Qt::AlignCenter);
    m_number->setStyleSheet(QStringLiteral("background: #DBEAFE; color: #2563EB; border-radius: 13px; font-weight: 700;"));
    head->addWidget(m_number);
    auto *title = new QLabel(QStringLiteral("Item Details"));
    title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    head->addWidget(title);
    head->addStretch();
    removeButton = new QToolButton;
    removeButton->setObjectName(QStringLiteral("removeLine"));
    removeButton->setIcon(Icons::icon(QStringLiteral("delete_outline"), QColor(0xEF, 0x44, 0x44), 20));
    removeButton->setToolTip(QStringLiteral("Remove Item"));
    removeButton->setAutoRaise(true);
    head->addWidget(removeButton);
    col->addLayout(head);

    description = new TextField(QStringLiteral("Item Description"));
    description->setHint(QStringLiteral("Enter item name"));
    description->setText(line.description);
    col->addWidget(description);

    auto *qtyRow = new QHBoxLayout;
    quantity = new TextField(QStringLiteral("Qty"));
    quantity->setText(Numbers::shortest(line.quantity));
    qtyRow->addWidget(quantity, 3);
    auto *unitBox = new QVBoxLayout;
    unitBox->setSpacing(4);
    unitBox->addWidget(new QLabel(QStringLiteral("Unit")));
    unit = new UnitCombo(EstimateFormScreen::units());
    unit->combo()->setMaxVisibleItems(8); // the open list stays within about 200 px
    // An unset custom unit is passed as an empty string, so the combo needs no notion of a missing
    // value.
    unit->setUnit(line.quantityType, line.customQuantityType.value_or(QString()));
    unitBox->addWidget(unit);
    unitBox->addStretch();
    qtyRow->addLayout(unitBox, 2);
    col->addLayout(qtyRow);

    auto *priceRow = new QHBoxLayout;
    price = new TextField(QStringLiteral("Price"));
    price->setPrefix(QStringLiteral("₹ "));
    // A price of 0 shows as an empty field instead of a typed zero, so a fresh line is ready for
    // input.
    price->setText(line.unitPrice == 0 ? QString() : Numbers::rateText(line.unitPrice));
    priceRow->addWidget(price, 1);
    total = new QLabel(EstimateTotals::amount(line.total));
    total->setObjectName(QStringLiteral("lineTotal"));
    total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    total->setStyleSheet(QStringLiteral("background: #EFF6FF; border-radius: 8px; padding: 10px; font-weight: 600;"));
    priceRow->addWidget(total, 1, Qt::AlignBottom);
    col->addLayout(priceRow);

    // Neither value has a widget. They are kept as texts so that texts() can hand them back with
    // every rebuild; without that a stored line would lose its GST rate and code on the first
    // edit. Unset values become empty strings.
    gstRate = line.itemGstRate ? Numbers::shortest(*line.itemGstRate) : QString();
    hsnSac = line.hsnSacCode.value_or(QString());

    // Connected after the fields have been filled, so the initial setText calls do not count as
    // edits.
    for (TextField *f : {description, quantity, price})
        connect(f, &TextField::textChanged, this, &EstimateLineCard::edited);
    // Quantity and price are read by the one amount reader, to a thousandth.
    quantity->setValidator(Validators::amount(QStringLiteral("Invalid quantity"), Numbers::kRateDecimals));
    price->setValidator(Validators::amount(QStringLiteral("Invalid price"), Numbers::kRateDecimals));
    connect(unit, &UnitCombo::unitChanged, this, &EstimateLineCard::edited);
    connect(unit, &UnitCombo::customUnitChanged, this, &EstimateLineCard::edited);
    // The card does not remove itself. It only asks, because the form must drop the matching entry
    // of _items in the same step.
    connect(removeButton, &QToolButton::clicked, this, &EstimateLineCard::removeRequested);
}

void EstimateLineCard::setNumber(int number)
{
    m_number->setText(QString::number(number));
}

EstimateTotals::LineTexts EstimateLineCard::texts() const
{
    // The braces fill LineTexts by position, so this order must follow the order of its members.
    // Quantity and price pass through plainAmount with the same number of decimals as their
    // validators, so checking and calculating read the text alike.
    return {description->text(), Numbers::plainAmount(quantity->text(), Numbers::kRateDecimals),
            Numbers::plainAmount(price->text(), Numbers::kRateDecimals), gstRate, hsnSac, unit->unit(), unit->customUnit()};
}

// Only the label changes. The value comes from the form's rebuilt item, so the card does no
// arithmetic of its own.
void EstimateLineCard::showTotal(double value)
{
    total->setText(EstimateTotals::amount(value));
}

// ---- Form ----

void EstimateFormScreen::setPickers(Pickers p)
{
    // Replaces both functions at once. One that is left empty does not fall back to the default; a
    // form built afterwards shows its button disabled.
    pickerSlot() = std::move(p);
}

const EstimateFormScreen::Pickers &EstimateFormScreen::pickers()
{
    return pickerSlot();
}

const QStringList &EstimateFormScreen::units()
{
    // Static, so the returned reference stays valid for the rest of the program. addEmptyItem and
    // appendItems write "Pcs" and "Unit" as literals, so those two texts have to stay in step with
    // this list.
    static const QStringList list = {
        QStringLiteral("Month"), QStringLiteral("Day"), QStringLiteral("Year"), QStringLiteral("Unit"),
        QStringLiteral("Pcs"),   QStringLiteral("Box"), QStringLiteral("Kg"),   QStringLiteral("Gm"),
        QStringLiteral("Ltr"),   QStringLiteral("cm"),  QStringLiteral("Meter"), QStringLiteral("Inc"),
        QStringLiteral("Hrs"),   QStringLiteral("Min"), QStringLiteral("Other")};
    return list;
}

// The base class is initialised before m_estimate, so the title can still test the parameter
// before it is moved from. The cards are built first, then filled, then wired for recalculation;
// loading needs the fields to exist.
EstimateFormScreen::EstimateFormScreen(std::optional<Estimate> estimate, QWidget *parent)
    : PageScaffold(estimate ? QStringLiteral("Edit Estimate") : QStringLiteral("New Estimate"), parent)
    , m_estimate(std::move(estimate))
{
    setObjectName(QStringLiteral("estimateFormScreen"));
    // Without a provider tree both pointers stay null. The form still opens and calculates, but
    // with no shop profile, and saveEstimate returns false.
    if (AppProviders *tree = AppProviders::current()) {
        m_estimates = tree->get<EstimateProvider>();
        m_profile = tree->get<ProfileProvider>();
    }
    setMaxBodyWidth(900);

    QPushButton *fab = setFloatingButton(QStringLiteral("add"), QStringLiteral("Add Item"));
    connect(fab, &QPushButton::clicked, this, &EstimateFormScreen::addEmptyItem);

    buildDetailsCard();
    buildCustomerCard();
    buildItemsCard();
    buildTotalsCard();

    auto *notesCard = new SectionCard(QStringLiteral("Notes"), QStringLiteral("note"));
    m_notes = new TextField(QStringLiteral("Notes (Optional)"));
    m_notes->setMultiLine(3);
    notesCard->addWidget(m_notes);
    body()->addWidget(notesCard);

    m_saveButton = new QPushButton(QStringLiteral("Save Estimate"));
    m_saveButton->setObjectName(QStringLiteral("saveEstimate"));
    // A button reads "&" as a shortcut mark; "&&" shows one.
    m_saveMoreButton = new QPushButton(QStringLiteral("Save && Add More Estimate"));
    m_saveMoreButton->setObjectName(QStringLiteral("saveAndAddMore"));
    m_saveMoreButton->setProperty("variant", QStringLiteral("outlined"));
    for (QPushButton *b : {m_saveButton, m_saveMoreButton}) {
        b->setMinimumHeight(48);
        b->setCursor(Qt::PointingHandCursor);
        body()->addWidget(b);
    }
    // clicked carries a checked flag, which a direct connection would pass on as
    // showSuccessMessageOnly. The lambda fixes the argument to false.
    connect(m_saveButton, &QPushButton::clicked, this, [this] { saveEstimate(false); });
    connect(m_saveMoreButton, &QPushButton::clicked, this, &EstimateFormScreen::saveAndAddMore);
    body()->addSpacing(72); // room under the floating button
    guardTypedWork(QStringLiteral("Discard this estimate?"));

    // A stored estimate brings its own lines and dates. A new one starts with one blank line,
    // today's date and an expiry 30 days later.
    if (m_estimate) {
        loadEstimateData();
    } else {
        addEmptyItem();
        _date = Clock::now();
        _expiryDate = _date->addSecs(kThirtyDaysSecs);
    }
    m_date->setText(dateDisplay());
    m_expiry->setText(expiryDateDisplay());
    // Connected only now, so the setText calls in loadEstimateData do not each trigger a
    // recalculation. The single updateTotals below covers them all.
    connect(m_taxRate, &TextField::textChanged, this, &EstimateFormScreen::updateTotals);
    connect(m_discount, &TextField::textChanged, this, &EstimateFormScreen::updateTotals);
    // Has to follow the loading, since it brings the combo and the field's label, prefix and
    // suffix in line with the loaded _discountType.
    refreshDiscountField();
    updateTotals();

    // The profile and the catalogue are read after the first frame.
    QTimer::singleShot(0, this, [this] {
        // The timer has the form as its context object, so nothing runs here if the form is
        // destroyed first. The totals are worked out again because the constructor's pass may have
        // run without a profile.
        if (m_profile) {
            m_profile->loadProfile();
            updateTotals(); // the shop's GSTIN decides the tax kind
        }
        if (AppProviders *tree = AppProviders::current())
            tree->get<ItemProvider>()->loadItems();
    });
}

// Looks a field up by a fixed name and gives nullptr for an unknown one. The fields stay owned by
// the form.
TextField *EstimateFormScreen::field(const QString &name) const
{
    if (name == QLatin1String("customerName"))
        return m_name;
    if (name == QLatin1String("phone"))
        return m_phone;
    if (name == QLatin1String("address"))
        return m_address;
    if (name == QLatin1String("notes"))
        return m_notes;
    if (name == QLatin1String("taxRate"))
        return m_taxRate;
    if (name == QLatin1String("discount"))
        return m_discount;
    if (name == QLatin1String("date"))
        return m_date;
    if (name == QLatin1String("expiryDate"))
        return m_expiry;
    return nullptr;
}

void EstimateFormScreen::buildDetailsCard()
{
    auto *card = new SectionCard(QStringLiteral("Estimate Details"), QStringLiteral("description"));
    auto *row = new QHBoxLayout;
    m_date = new TextField(QStringLiteral("Date"));
    m_expiry = new TextField(QStringLiteral("Expiry Date"));
    // Both fields exist before the first filter is installed, which matters because eventFilter
    // dereferences both. The filter sits on the inner line edit, as that is the widget that
    // receives the mouse.
    for (TextField *f : {m_date, m_expiry}) {
        f->setReadOnly(true);
        f->setLeadingIcon(QStringLiteral("calendar_today"));
        f->lineEdit()->setCursor(Qt::PointingHandCursor);
        f->lineEdit()->installEventFilter(this);
        row->addWidget(f, 1);
    }
    card->content()->addLayout(row);
    body()->addWidget(card);
}

bool EstimateFormScreen::eventFilter(QObject *watched, QEvent *event)
{
    // A click on a read-only date opens its picker.
    if (event->type() == QEvent::MouseButtonRelease && (watched == m_date->lineEdit() || watched == m_expiry->lineEdit())) {
        const bool expiry = watched == m_expiry->lineEdit();
        Async::startDetached(pickDate(expiry), QStringLiteral("Error picking date"));
        // Returning true ends the handling of this release, so the line edit does not see it. All
        // other events go on to the base class.
        return true;
    }
    return PageScaffold::eventFilter(watched, event);
}

// Runs across an open dialog, so the form may be destroyed before it resumes. Only the one chosen
// date is changed; moving the date does not shift the expiry along.
QCoro::Task<> EstimateFormScreen::pickDate(bool expiry)
{
    QPointer<EstimateFormScreen> self(this);
    const QDate today = Clock::now().date();
    const std::optional<QDateTime> current = expiry ? _expiryDate : _date;
    QDate initial = current ? current->date() : today;
    // An expiry can be picked from today on, a date from 2000 on. The start value is raised to
    // that limit: with a stored expiry of 10 January and today 1 March, the dialog opens on 1
    // March.
    const QDate first = expiry ? today : QDate(2000, 1, 1);
    if (initial < first)
        initial = first;
    const QString title = expiry ? QStringLiteral("Expiry Date") : QStringLiteral("Date");
    const std::optional<QDate> picked = co_await Dialogs::pickDate(this, initial, first, QDate(2100, 1, 1), title);
    // self is tested first, since after the await no member may be touched if the form is gone. A
    // dialog closed without a choice leaves the old date as it was.
    if (!self || !picked)
        co_return;
    // A picked date is stored with the time 00:00, while the default date from Clock::now() keeps
    // its time of day.
    const QDateTime midnight(*picked, QTime(0, 0));
    if (expiry) {
        _expiryDate = midnight;
        m_expiry->setText(expiryDateDisplay());
    } else {
        _date = midnight;
        m_date->setText(dateDisplay());
    }
}

void EstimateFormScreen::buildCustomerCard()
{
    auto *card = new SectionCard(QStringLiteral("Customer Details"), QStringLiteral("person"));
    m_toggleCustomer = textButton(QStringLiteral("Hide"), QStringLiteral("visibility_off"), "toggleCustomer");
    m_selectCustomerButton = textButton(QStringLiteral("Select"), QStringLiteral("person_search"), "selectCustomer");
    // The picker comes with the customer list.
    m_selectCustomerButton->setEnabled(bool(pickers().pickCustomer));
    card->header()->addWidget(m_toggleCustomer);
    card->header()->addWidget(m_selectCustomerButton);

    // The three fields share one container, so the toggle can hide them with a single call while
    // their texts are kept.
    m_customerFields = new QWidget;
    auto *col = new QVBoxLayout(m_customerFields);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    m_name = new TextField(QStringLiteral("Customer Name"));
    m_name->setValidator(Validators::required(QStringLiteral("Required")));
    m_phone = new TextField(QStringLiteral("Phone"));
    m_phone->setPrefix(QStringLiteral("+91 "));
    m_phone->setInputFilter(InputFilters::phone(m_phone));
    m_pickContactButton = m_phone->setSuffixButton(QStringLiteral("contacts"), QStringLiteral("Pick Contact"));
    m_pickContactButton->setObjectName(QStringLiteral("pickContact"));
    m_address = new TextField(QStringLiteral("Address"));
    m_address->setMultiLine(2);
    col->addWidget(m_name);
    col->addWidget(m_phone);
    col->addWidget(m_address);
    card->addWidget(m_customerFields);
    body()->addWidget(card);

    // The flag does more than steer the display: saveEstimate and saveAndAddMore check the
    // customer name only while it is true.
    connect(m_toggleCustomer, &QPushButton::clicked, this, [this] {
        _showCustomerDetails = !_showCustomerDetails;
        m_customerFields->setVisible(_showCustomerDetails);
        m_toggleCustomer->setText(_showCustomerDetails ? QStringLiteral("Hide") : QStringLiteral("Show"));
        m_toggleCustomer->setIcon(Icons::icon(_showCustomerDetails ? QStringLiteral("visibility_off")
                                                                   : QStringLiteral("visibility"),
                                              QColor(0x25, 0x63, 0xEB), 18));
    });
    connect(m_selectCustomerButton, &QPushButton::clicked, this,
            [this] { Async::startDetached(selectCustomer(), QStringLiteral("Error picking customer")); });
    connect(m_pickContactButton, &QToolButton::clicked, this,
            [this] { Async::startDetached(pickContact(), QStringLiteral("Error picking contact")); });
}

void EstimateFormScreen::buildItemsCard()
{
    auto *card = new SectionCard(QStringLiteral("Estimate Items"), QStringLiteral("list"));
    m_addItemButton = textButton(QStringLiteral("Add Item"), QStringLiteral("add"), "addItem");
    card->header()->addWidget(m_addItemButton);
    connect(m_addItemButton, &QPushButton::clicked, this, &EstimateFormScreen::addEmptyItem);
    m_selectItemsButton = new QPushButton(QStringLiteral("Select Saved Items"));
    m_selectItemsButton->setObjectName(QStringLiteral("selectSavedItems"));
    m_selectItemsButton->setProperty("variant", QStringLiteral("outlined"));
    m_selectItemsButton->setIcon(Icons::icon(QStringLiteral("inventory_2"), QColor(0x25, 0x63, 0xEB), 18));
    // The picker comes with the item list.
    m_selectItemsButton->setEnabled(bool(pickers().pickItems));
    card->addWidget(m_selectItemsButton);
    connect(m_selectItemsButton, &QPushButton::clicked, this,
            [this] { Async::startDetached(selectItemsFromList(), QStringLiteral("Error picking items")); });
    // An inner column of its own for the cards, so new lines are appended below the buttons
    // without disturbing the rest of the section.
    m_linesColumn = new QVBoxLayout;
    m_linesColumn->setSpacing(10);
    card->content()->addLayout(m_linesColumn);
    body()->addWidget(card);
}

// updateTotals takes m_taxRate and m_discount as the sign that this card exists, and it writes to
// the three labels made here.
void EstimateFormScreen::buildTotalsCard()
{
    auto *card = new SectionCard(QStringLiteral("Totals"), QStringLiteral("calculate"));
    m_subtotalLabel = amountLabel("subtotal");
    card->addWidget(labelledRow(QStringLiteral("Subtotal"), m_subtotalLabel));

    auto *typeBox = new QVBoxLayout;
    typeBox->setSpacing(4);
    typeBox->addWidget(new QLabel(QStringLiteral("Discount Type")));
    m_discountCombo = new QComboBox;
    m_discountCombo->setObjectName(QStringLiteral("discountType"));
    // The second argument is the value kept in _discountType and stored with the estimate. The
    // visible texts can change freely; these keys are compared by name elsewhere in the form.
    m_discountCombo->addItem(QStringLiteral("No Discount"), QStringLiteral("none"));
    m_discountCombo->addItem(QStringLiteral("Percentage (%)"), QStringLiteral("percentage"));
    m_discountCombo->addItem(QStringLiteral("Fixed Amount"), QStringLiteral("fixed"));
    typeBox->addWidget(m_discountCombo);
    card->content()->addLayout(typeBox);
    m_discount = new TextField(QStringLiteral("Discount Amount"));
    m_discount->setValidator(Validators::amount(QStringLiteral("Invalid value"), Numbers::kAmountDecimals));
    card->addWidget(m_discount);
    // Connected after the entries are added, because the first addItem moves the index from -1 to
    // 0 and would fire this handler. Going from percentage to fixed keeps the typed number, so 10
    // % turns into ₹ 10.
    connect(m_discountCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        _discountType = m_discountCombo->itemData(index).toString();
        // _discountType is already the new one here, so the recalculation set off by clearing the
        // text no longer applies the old discount.
        if (_discountType == QLatin1String("none"))
            m_discount->setText(QString());
        refreshDiscountField();
        updateTotals();
    });

    auto *taxRow = new QHBoxLayout;
    m_taxRate = new TextField(QStringLiteral("Tax Rate (%)"));
    taxRow->addWidget(m_taxRate, 1);
    m_taxLabel = amountLabel("taxAmount");
    taxRow->addWidget(m_taxLabel, 1, Qt::AlignBottom);
    card->content()->addLayout(taxRow);
    card->addWidget(makeDivider());
    m_totalLabel = amountLabel("total", true);
    card->addWidget(labelledRow(QStringLiteral("Total"), m_totalLabel, true));
    body()->addWidget(card);
}

// Makes label, prefix, suffix, enabled state and combo follow _discountType. It does not
// recalculate, so callers that change the type must see to updateTotals themselves.
void EstimateFormScreen::refreshDiscountField()
{
    const bool percent = _discountType == QLatin1String("percentage");
    m_discount->setLabel(percent ? QStringLiteral("Discount %") : QStringLiteral("Discount Amount"));
    m_discount->setPrefix(_discountType == QLatin1String("fixed") ? QStringLiteral("₹ ") : QString());
    m_discount->setSuffix(percent ? QStringLiteral("%") : QString());
    m_discount->setEnabled(_discountType != QLatin1String("none"));
    // findData gives -1 for a type that has no entry; the combo then keeps its selection and
    // _discountType stays as loaded.
    const int index = m_discountCombo->findData(_discountType);
    if (index >= 0 && index != m_discountCombo->currentIndex()) {
        // Without the blocker the change would run the combo's handler, which writes _discountType
        // back, may clear the discount and recalculates in the middle of loading or resetting.
        const QSignalBlocker block(m_discountCombo);
        m_discountCombo->setCurrentIndex(index);
    }
}

void EstimateFormScreen::loadEstimateData()
{
    const Estimate &e = *m_estimate;
    m_name->setText(e.clientName);
    m_phone->setText(e.clientPhone);
    m_address->setText(e.clientAddress);
    // Has no field on the form. It is held for the tax calculation and written back on saving.
    _clientGst = e.clientGstNumber.value_or(QString());
    // An invalid stored date becomes "not set". The display and the saved record then both fall
    // back to the current time, or to 30 days from now for the expiry.
    _date = e.date.isValid() ? std::optional<QDateTime>(e.date) : std::nullopt;
    _expiryDate = e.expiryDate.isValid() ? std::optional<QDateTime>(e.expiryDate) : std::nullopt;
    m_notes->setText(e.notes);
    m_taxRate->setText(Numbers::shortest(e.taxRate));
    _discountType = e.discountType;
    m_discount->setText(Numbers::shortest(e.discountValue));
    // The whole list is copied first and the cards are added in the same order, so index i means
    // the same line in both lists. The loop only reads _items; changing it here would upset the
    // iteration.
    _items = e.items;
    for (const EstimateItem &line : std::as_const(_items))
        addControllersForItem(line);
}

void EstimateFormScreen::addEmptyItem()
{
    EstimateItem line;
    line.description = QString();
    line.quantity = 1.0;
    line.quantityType = QStringLiteral("Pcs");
    // Item first, then card, then totals: updateTotals indexes _items by card position and would
    // run past the end if the card came without its item.
    _items.append(line);
    addControllersForItem(line);
    updateTotals();
}

// Adds only the card; the caller must already have put the matching item at the same position in
// _items. The layout takes ownership of the card, and m_cards just refers to it.
void EstimateFormScreen::addControllersForItem(const EstimateItem &line)
{
    auto *card = new EstimateLineCard(line);
    m_cards.append(card);
    card->setNumber(int(m_cards.size()));
    m_linesColumn->addWidget(card);
    connect(card, &EstimateLineCard::edited, this, &EstimateFormScreen::updateTotals);
    // The position is looked up at the time of the click. An index captured here would go stale as
    // soon as an earlier line is removed.
    connect(card, &EstimateLineCard::removeRequested, this, [this, card] { removeLine(int(m_cards.indexOf(card))); });
}

// Takes the line out of both lists and numbers the rest again. With three lines, removing index 1
// leaves two, and the former number 3 becomes number 2.
void EstimateFormScreen::removeLine(int index)
{
    // Also covers -1, which indexOf returns for a card that has already been taken out.
    if (index < 0 || index >= m_cards.size())
        return;
    EstimateLineCard *card = m_cards.takeAt(index);
    _items.removeAt(index);
    card->hide();
    // The request usually comes from a button inside this very card, so deleting it at once would
    // destroy the sender during its own signal. It is hidden now and deleted by the event loop.
    card->deleteLater();
    for (int i = 0; i < m_cards.size(); ++i)
        m_cards[i]->setNumber(i + 1);
    updateTotals();
}

// The one place where typed text becomes figures. It may run at any time and as often as needed,
// since it starts from the current texts and replaces items, figures and labels as a whole.
void EstimateFormScreen::updateTotals()
{
    if (!m_taxRate || !m_discount)
        return; // still building
    // The old item goes in together with the texts, and the result takes its place at the same
    // index. This has to precede compute, which reads the rebuilt items.
    for (int i = 0; i < m_cards.size(); ++i) {
        _items[i] = EstimateTotals::rebuildLine(_items[i], m_cards[i]->texts());
        m_cards[i]->showTotal(_items[i].total);
    }
    // To a customer of another state the tax is IGST, as on a bill.
    const std::optional<ShopProfile> profile = m_profile ? m_profile->profile() : std::nullopt;
    m_figures = EstimateTotals::compute(_items, _discountType, Numbers::plainAmount(m_discount->text()), m_taxRate->text(),
                                        profile ? profile->gstNumber.value_or(QString()) : QString(), _clientGst);
    m_subtotalLabel->setText(EstimateTotals::amount(m_figures.subtotal));
    m_taxLabel->setText(EstimateTotals::taxText(m_figures));
    m_totalLabel->setText(EstimateTotals::amount(m_figures.total));
}

// An unset date is shown as today without being stored in _date, so the text must be written again
// whenever the date changes.
QString EstimateFormScreen::dateDisplay() const
{
    return Dates::format(_date.value_or(Clock::now()), QStringLiteral("dd MMM yyyy"));
}

QString EstimateFormScreen::expiryDateDisplay() const
{
    return Dates::format(_expiryDate.value_or(Clock::now().addSecs(kThirtyDaysSecs)),
                         QStringLiteral("dd MMM yyyy"));
}

// Adds the picked items after the lines already there, each with quantity 1. Nothing happens for
// an empty pick, not even a message.
void EstimateFormScreen::appendItems(const QList<Item> &picked)
{
    if (picked.isEmpty())
        return;
    for (const Item &item : picked) {
        EstimateItem line;
        line.description = item.description;
        line.quantity = 1.0;
        // An unset and an empty type are treated alike and become "Unit".
        line.quantityType = item.type.value_or(QString()).isEmpty() ? QStringLiteral("Unit") : *item.type;
        const QString custom = item.customType.value_or(QString()).trimmed();
        // The custom text is taken over only for the "other" unit, and only if something remains
        // after trimming; otherwise it stays unset.
        if (line.quantityType == UnitCombo::otherUnit() && !custom.isEmpty())
            line.customQuantityType = custom;
        line.unitPrice = item.price;
        // With quantity 1 the total equals the price: 1 * 250 = 250. The card shows this until
        // updateTotals works it out again.
        line.total = item.price;
        line.hsnSacCode = item.hsnSacCode;
        line.itemId = item.id;
        _items.append(line);
        addControllersForItem(line);
    }
    // Called once after the loop, when both lists are complete, rather than once per added item.
    updateTotals();
    SnackBar::show(this, QStringLiteral("Added %1 items").arg(picked.size()));
}

void EstimateFormScreen::applyCustomer(const Customer &customer)
{
    // Opens hidden details, so the user sees what is being filled in. Going through click() lets
    // the toggle's handler change flag, text and icon together.
    if (!_showCustomerDetails)
        m_toggleCustomer->click();
    m_name->setText(customer.name);
    m_phone->setText(customer.phone);
    m_address->setText(customer.address);
}

QCoro::Task<> EstimateFormScreen::selectCustomer()
{
    QPointer<EstimateFormScreen> self(this);
    // A copy, held by the coroutine while it is suspended. A reference into the shared slot would
    // be left hanging on a function that setPickers may replace during the wait.
    const auto pick = pickers().pickCustomer;
    if (!pick)
        co_return;
    const std::optional<Customer> customer = co_await pick(this);
    if (self && customer)
        applyCustomer(*customer);
}

QCoro::Task<> EstimateFormScreen::pickContact()
{
    QPointer<EstimateFormScreen> self(this);
    const std::optional<ContactDetails> contact = co_await ContactHelper::pickContactDetails(this);
    if (!self || !contact)
        co_return;
    // Only values the contact really has are taken over, so a contact without a number leaves a
    // typed phone in place. The address is not touched.
    if (contact->phone && !contact->phone->isEmpty())
        m_phone->setText(*contact->phone);
    if (contact->name && !contact->name->isEmpty())
        m_name->setText(*contact->name);
}

// Follows the same pattern as selectCustomer: copy the picker, wait, then test that the form still
// exists. A cancelled pick adds nothing.
QCoro::Task<> EstimateFormScreen::selectItemsFromList()
{
    QPointer<EstimateFormScreen> self(this);
    const auto pick = pickers().pickItems;
    if (!pick)
        co_return;
    const std::optional<QList<Item>> picked = co_await pick(this);
    if (self && picked)
        appendItems(*picked);
}

// While saving, both buttons are off, so a second click cannot store the estimate twice.
void EstimateFormScreen::setSaving(bool on)
{
    _isSaving = on;
    m_saveButton->setEnabled(!on);
    m_saveMoreButton->setEnabled(!on);
}

// Validates, recalculates, fills a fresh Estimate and passes it to the provider. False means that
// nothing is reported as stored: a field failed its check, there is no provider, or an exception
// was caught.
bool EstimateFormScreen::saveEstimate(bool showSuccessMessageOnly)
{
    FormValidator form;
    // Hidden fields are not checked, as the user could not see the error. The name is still saved
    // with whatever text it holds.
    if (_showCustomerDetails)
        form.add(m_name);
    for (EstimateLineCard *card : std::as_const(m_cards)) {
        form.add(card->quantity);
        form.add(card->price);
    }
    form.add(m_discount);
    if (!form.validate())
        return false;
    if (!m_estimates)
        return false;
    setSaving(true);
    try {
        // Brings _items and m_figures up to date with the fields before both are copied into the
        // record.
        updateTotals();
        const std::optional<ShopProfile> profile = m_profile ? m_profile->profile() : std::nullopt;
        Estimate e;
        // When editing, id, number, status, print format and remote id come from the loaded
        // estimate, so the record keeps its identity. A new one gets a generated number and the
        // status "Draft".
        e.id = m_estimate ? m_estimate->id : std::nullopt;
        e.estimateNumber = m_estimate ? m_estimate->estimateNumber : m_estimates->generateEstimateNumber();
        // Uses the same fallbacks as dateDisplay and expiryDateDisplay, so what is stored matches
        // the day shown.
        e.date = _date.value_or(Clock::now());
        e.expiryDate = _expiryDate.value_or(Clock::now().addSecs(kThirtyDaysSecs));
        e.clientName = m_name->text();
        e.clientPhone = m_phone->text();
        e.clientAddress = m_address->text();
        e.clientEmail = QString();
        // Copied from the profile at each save, so an edited estimate gets the present shop
        // details instead of those it was stored with. Without a profile they are empty.
        e.companyName = profile ? profile->name : QString();
        e.companyPhone = profile ? profile->phone : QString();
        e.companyAddress = profile ? profile->address : QString();
        for (const EstimateItem &line : std::as_const(_items))
            if (!line.description.isEmpty())
                e.items.append(line);
        const EstimateTotals::Figures f = m_figures;
        e.subtotal = f.subtotal;
        e.taxRate = EstimateTotals::number(m_taxRate->text());
        e.taxAmount = f.taxAmount;
        e.total = f.total;
        e.notes = m_notes->text();
        e.status = m_estimate ? m_estimate->status : QStringLiteral("Draft");
        e.clientGstNumber = _clientGst;
        e.discountType = _discountType;
        e.discountValue = Numbers::typedAmount(m_discount->text());
        e.discountAmount = f.discountAmount;
        e.printFormat = m_estimate ? m_estimate->printFormat : std::optional<QString>(QStringLiteral("a4"));
        e.syncState = QStringLiteral("synced");
        e.remoteId = m_estimate ? m_estimate->remoteId : std::nullopt;

        if (m_estimate)
            m_estimates->updateEstimate(e);
        else
            m_estimates->addEstimate(e);

        const QString message = QStringLiteral("Estimate Saved Successfully");
        // Comes after the provider call, so a failed save still counts as unsaved work, and before
        // the screen is popped.
        markWorkSaved();
        // The form stays open in this mode, so the popup can sit on it and the buttons are enabled
        // again for the next estimate.
        if (showSuccessMessageOnly) {
            Async::startDetached(showSuccessPopup(this, message));
            setSaving(false);
            return true;
        }
        // Fetched before popping, because afterwards the form may no longer belong to a window.
        // The popup is then shown on the window, which outlives this screen; the QPointer covers
        // the case that it does not.
        QPointer<QWidget> window = this->window();
        if (Navigator *nav = Navigator::of(this))
            nav->popScreen(this);
        if (window)
            Async::startDetached(showSuccessPopup(window, message));
        return true;
    } catch (const std::exception &) {
        // The form stays open with its contents and the buttons come back, so the user can try
        // again.
        SnackBar::show(this, QStringLiteral("Error: ") + Log::currentExceptionText(), SnackBar::Kind::Error);
        setSaving(false);
        return false;
    }
}

// Saves and then turns the same form into a blank one instead of opening another. The reset runs
// only after a successful save, so a failed one loses no input.
void EstimateFormScreen::saveAndAddMore()
{
    FormValidator form;
    if (_showCustomerDetails)
        form.add(m_name);
    if (!form.validate())
        return;
    QPointer<EstimateFormScreen> self(this);
    // true keeps the screen open. self is tested as well, because everything below works on
    // members.
    if (!saveEstimate(true) || !self)
        return;
    m_name->setErrorText(QString());
    for (TextField *f : {m_name, m_phone, m_address, m_notes})
        f->setText(QString());
    _clientGst.clear();
    m_taxRate->setText(QStringLiteral("0"));
    m_discount->setText(QString());
    // Removing from the end means that no remaining card has to change its number.
    while (!m_cards.isEmpty())
        removeLine(int(m_cards.size()) - 1);
    _date = Clock::now();
    // Left unset on purpose of the fallback: the field shows, and a save stores, 30 days from the
    // current time.
    _expiryDate.reset();
    m_date->setText(dateDisplay());
    m_expiry->setText(expiryDateDisplay());
    _discountType = QStringLiteral("none");
    // Sets the combo with its signals blocked, so no totals are worked out here. The addEmptyItem
    // call at the end does that with the cleared discount type.
    refreshDiscountField();
    // From here on the form writes a new estimate.
    m_estimate.reset();
    appBar()->setTitle(QStringLiteral("New Estimate"));
    // Gives the blank form its first line, just as the constructor does, and ends with the
    // recalculation that clears the old figures.
    addEmptyItem();
}
