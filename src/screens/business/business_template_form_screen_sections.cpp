/*
 * Builds the widgets of the form, one section card after another, and wires their signals to the
 * form's operations. Text fields and labelled buttons are created through two helpers that also
 * register them by name, and that registry is how the rest of the class reads, fills and validates
 * them. Signals that only the user can cause are used for the selectors and the paid amount, so
 * values set by code do not loop back as choices. Routes are looked up while building, so they
 * must be set before the page is built.
 */
#include "screens/business/business_template_form_screen.h"

#include "platform/async.h"
#include "services/billing/business_invoice_math.h"
#include "utils/format.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/section_card.h"
#include "widgets/snack_bar.h"
#include "widgets/text_field.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Makes a grey label without a parent; the layout it is added to takes it over.
QLabel *sampleFree(const QString &text)
{
    auto *l = new QLabel(text);
    l->setStyleSheet(QStringLiteral("color: #6B7280;"));
    return l;
}

// Gives the widgets equal widths and aligns their tops, so a field that grows taller does not
// shift its neighbour. The row has no parent yet: the caller must add it to a layout, which then
// owns it.
QHBoxLayout *sideBySide(std::initializer_list<QWidget *> widgets)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    for (QWidget *w : widgets)
        row->addWidget(w, 1, Qt::AlignTop);
    return row;
}

} // namespace

// ---- Page ----

TextField *BusinessTemplateFormScreen::_buildTextField(const QString &name, const QString &label, bool isRequired,
                                                       int maxLines, bool readOnly)
{
    // The name is both the object name and the key for field() and text(). It has to be unique on
    // the form, since a second insert under the same name would replace the first field in the
    // hash. The field has no parent until its section adds it.
    auto *f = new TextField(label);
    f->setObjectName(name);
    if (maxLines > 1)
        f->setMultiLine(maxLines);
    f->setReadOnly(readOnly);
    if (isRequired) {
        // The message is made from the label, as in "Business Name is required". Listing the field
        // in m_required is what makes save() check it; other validators have to be added there by
        // name.
        f->setValidator(Validators::required(label + QStringLiteral(" is required")));
        m_required << f;
    }
    m_fields.insert(name, f);
    return f;
}

// The filter governs what the field takes in, while the hint only asks an on-screen keyboard for
// its dialling keys.
void BusinessTemplateFormScreen::applyPhoneRule(TextField *f)
{
    f->setInputFilter(InputFilters::phone(f));
    f->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
}

// The label doubles as object name and as the key for button(), so changing a visible label also
// changes how the button is found. Labels must be unique among the buttons made here.
QPushButton *BusinessTemplateFormScreen::makeButton(const QString &label, const QString &icon)
{
    auto *b = new QPushButton(label);
    b->setObjectName(label);
    // The icon takes the label's colour, which the theme chose to stand out from the button.
    b->ensurePolished();
    // The icon is drawn once with the colour of this moment. "Save Invoice" and "Clear Form" pass
    // no icon and set their own text colour later, which an icon drawn here would not follow.
    if (!icon.isEmpty())
        b->setIcon(Icons::icon(icon, b->palette().color(QPalette::ButtonText), 18));
    b->setCursor(Qt::PointingHandCursor);
    m_buttons.insert(label, b);
    return b;
}

// Adds the app bar actions, then the sections from top to bottom. The app bar's Preview and Save
// run the same operations as the buttons at the end of the page, but they are not in m_buttons.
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
    // Read once, here: a route set after the page is built does not enable the button.
    preview->setEnabled(bool(routes().preview));
    // Both save buttons end in save(), whose m_saving guard covers a press on one while the
    // other's save runs.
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
    // Takes up spare height on a tall window, so the sections keep together at the top.
    b->addStretch();
}

SectionCard *BusinessTemplateFormScreen::_buildInvoiceTypeSelector()
{
    auto *card = new SectionCard;
    auto *title = new QLabel(QStringLiteral("Invoice Type"));
    title->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px;"));
    card->addWidget(title);
    auto *row = new QHBoxLayout;
    // The group makes the three choices exclusive and is deleted with the card.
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
        // The key is captured by value because the array ends with this method. Unlike toggled,
        // clicked is not emitted when code checks a button, so setInvoiceType() can do that
        // without being called again.
        connect(radio, &QRadioButton::clicked, this, [this, key] { setInvoiceType(key); });
    }
    row->addStretch();
    card->content()->addLayout(row);
    // Shows the current type as soon as the buttons exist. This section is built first, so on this
    // call there are no text fields, item cards or supply selector yet, and setInvoiceType() has
    // to cope with that.
    setInvoiceType(_selectedInvoiceType);
    return card;
}

// Only the business name is required. The GSTIN has a format check that save() adds by name; the
// other fields are stored as typed.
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
    gst->setValidator(Validators::gstin());
    // The supply depends on both GSTINs, so the seller's and the customer's field each call
    // followGstins(). The first two characters of a GSTIN are the state code: 27 for the seller
    // and 29 for the customer are two states, the IGST case.
    connect(gst, &TextField::textChanged, this, &BusinessTemplateFormScreen::followGstins);
    gst->setHint(QStringLiteral("27AAAPK1234C1ZF"));
    TextField *pan = _buildTextField(QStringLiteral("panNo"), QStringLiteral("PAN No"));
    // Matches characters 3 to 12 of the GSTIN hint, because a GSTIN contains its holder's PAN: 27
    // AAAPK1234C 1ZF. Change the two hints together.
    pan->setHint(QStringLiteral("AAAPK1234C"));
    card->addWidget(name);
    card->addWidget(address);
    card->content()->addLayout(sideBySide({mobile, email}));
    card->content()->addLayout(sideBySide({gst, pan}));
    return card;
}

// Date and time are plain editable text without a validator, so the record takes whatever they
// hold; only the number is required.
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
    // Without a picker route the button stays visible but disabled, and the customer is typed by
    // hand.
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
    // The field was built inside the row above, so it is fetched by name. This has to come after
    // that call, as field() answers null for a name not registered yet.
    field(QStringLiteral("customerGst"))->setValidator(Validators::gstin());
    connect(field(QStringLiteral("customerGst")), &TextField::textChanged, this,
            &BusinessTemplateFormScreen::followGstins);
    return card;
}

// Creates the frame for the lines without any line in it: a notice for the empty list and a column
// for the cards. Both are kept as members because they are needed whenever the lines change.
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
    // Concerns the lines alone, unlike "Clear Form", which also empties the customer, bank and
    // terms fields.
    connect(clear, &QPushButton::clicked, this, &BusinessTemplateFormScreen::_clearItems);
    m_noItems = sampleFree(QStringLiteral("No items added yet"));
    m_noItems->setAlignment(Qt::AlignCenter);
    m_noItems->setMinimumHeight(48);
    card->addWidget(m_noItems);
    auto *column = new QWidget;
    // The column has no margins of its own, so the cards line up with the rest of the section.
    m_cardColumn = new QVBoxLayout(column);
    m_cardColumn->setContentsMargins(0, 0, 0, 0);
    m_cardColumn->setSpacing(10);
    card->addWidget(column);
    return card;
}

SectionCard *BusinessTemplateFormScreen::_buildTotalsSection()
{
    auto *card = new SectionCard(QStringLiteral("Totals"), QStringLiteral("calculate"));
    // Amounts the form works out are read-only; the paid amount is the one text field here that
    // the user can edit.
    auto readOnly = [this](const char *name, const char *label, int lines = 1) {
        return _buildTextField(QString::fromLatin1(name), QString::fromLatin1(label), false, lines, true);
    };
    card->content()->addLayout(sideBySide({readOnly("totalDiscount", "Total Discount"),
                                           readOnly("taxableAmount", "Taxable Amount")}));
    auto *supplyLabel = new QLabel(QStringLiteral("Supply"));
    supplyLabel->setStyleSheet(QStringLiteral("color: #374151; font-size: 12px;"));
    m_supplyCombo = new QComboBox;
    m_supplyCombo->setObjectName(QStringLiteral("supply"));
    // Each entry carries its enum value as data, so the handler below does not depend on the order
    // or wording of the entries.
    for (const M::Supply supply : {M::Supply::WithinState, M::Supply::OtherState})
        m_supplyCombo->addItem(M::supplyLabel(supply), int(supply));
    // The signal activated comes only from the user, not from setCurrentIndex(). With
    // currentIndexChanged, a supply set by code could count as the user's choice and stop it from
    // following the GSTINs.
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
    // Uses the same number of decimals as the conversion in _createInvoiceFromForm(), so the check
    // and the stored text keep to one precision. An optional field, it is added to the validation
    // in save() by name.
    paid->setValidator(Validators::amount(QStringLiteral("Enter a valid amount"), Numbers::kAmountDecimals));
    card->content()->addLayout(sideBySide({paid, readOnly("balanceAmount", "Due Amount")}));
    // Emitted for typing only. Code that sets the paid amount, or changes the grand total, has to
    // see to the balance itself.
    connect(paid->lineEdit(), &QLineEdit::textEdited, this, [this] { _calculateBalance(); });

    auto *modeLabel = new QLabel(QStringLiteral("Payment Mode"));
    modeLabel->setStyleSheet(QStringLiteral("color: #374151; font-size: 12px;"));
    m_paymentCombo = new QComboBox;
    m_paymentCombo->setObjectName(QStringLiteral("paymentMode"));
    m_paymentCombo->addItems(M::paymentModes());
    // Stores the entry's text. Until the user picks one, _paymentMode can stay empty although the
    // selector shows an entry.
    connect(m_paymentCombo, &QComboBox::activated, this,
            [this](int index) { _paymentMode = m_paymentCombo->itemText(index); });
    card->addWidget(modeLabel);
    card->addWidget(m_paymentCombo);
    // Comes after the entries are added, as there is nothing to select in an empty list.
    setPaymentMode(_paymentMode);
    return card;
}

// All four fields are optional and have no validator, so the account number and IFSC are stored
// exactly as typed.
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

// Builds the closing row of actions. Save and Clear Form are enabled regardless of the routes,
// since neither opens another page; Preview and PDF each need theirs.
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
    // Set after the property on purpose: makeButton() has already polished the button, and a new
    // style sheet makes Qt style it again, now with the property in place.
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
    // The local button named save hides the method, hence this->save().
    connect(save, &QPushButton::clicked, this, [this] { Async::startDetached(this->save(), QStringLiteral("Save")); });
    connect(preview, &QPushButton::clicked, this,
            [this] { Async::startDetached(_previewInvoice(), QStringLiteral("Preview")); });
    connect(pdf, &QPushButton::clicked, this, [this] { Async::startDetached(_pdfAction(), QStringLiteral("PDF")); });
    // Clears at once, without asking first.
    connect(clear, &QPushButton::clicked, this, &BusinessTemplateFormScreen::_clearForm);
    return box;
}
