/*
 * Runs the counter's bill page: typed rows and fields become an invoice that is stored and then
 * printed, shared or sent. The lines live twice, as data in _items and as widgets in m_rowList,
 * and the two must keep the same order and length because they are matched by index. Edits lead to
 * _updateTotals(), which reads the rows back into _items, computes the figures and ends in
 * _updateDueAmount(). The output actions first go through _saveCurrentInvoice(), which checks the
 * form, builds the bill with _buildInvoice() and hands it to store(). The id that store()
 * remembers makes later saves update the same bill until _clearForm() drops it.
 */
#include "screens/billing/fast_bill_screen.h"

#include "platform/file_bytes.h"
#include "services/printing/receipt_paper.h"
#include "platform/account_scope.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/share.h"
#include "providers/app_providers.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "screens/billing/discount_field.h"
#include "screens/billing/invoice_item_row.h"
#include "services/printing/bluetooth_print_service.h"
#include "services/storage/database_helper.h"
#include "services/printing/escpos_service.h"
#include "services/billing/invoice_totals.h"
#include "services/documents/print_format_dispatcher.h"
#include "services/printing/printing_helper.h"
#include "platform/app_error.h"
#include "utils/contact_helper.h"
#include "utils/format.h"
#include "widgets/bluetooth_printer_dialog.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/section_card.h"
#include "widgets/snack_bar.h"
#include "widgets/success_popup.h"
#include "widgets/text_field.h"
#include "widgets/palette.h"

#include <QBoxLayout>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {

const QString kFastBill = QStringLiteral("Fast Bill");
const QString kThermal = QStringLiteral("thermal");
using Palette::kBlue;
const QColor kDarkBlue(0x1E, 0x3A, 0x8A);

// "₹" and two decimals, no grouping: the counter page's own money texts.
QString money(double value) { return QStringLiteral("₹") + Numbers::fixed2(value); }

QPushButton *fastIconButton(const QString &text, const QString &icon, const QColor &color)
{
    auto *b = new QPushButton(text);
    b->setIcon(Icons::icon(icon, color, 20));
    b->setIconSize(QSize(20, 20));
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(44);
    return b;
}

// Opens the date and time pickers when the read-only field is clicked anywhere.
class ClickFilter : public QObject {
public:
    // The filter belongs to `parent`, so it lives as long as the field it watches.
    ClickFilter(QObject *parent, std::function<void()> onClick) : QObject(parent), m_onClick(std::move(onClick)) {}

protected:
    // Reacts to the release of the left button; presses, other buttons and other events go on to
    // the widget as usual.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_onClick();
            return true; // one click opens the pickers once, not again in each parent
        }
        return false;
    }

private:
    std::function<void()> m_onClick;
};

// Buttons side by side at the right, one under the other when the row is too narrow.
class WrapRow : public QWidget {
public:
    explicit WrapRow(QWidget *parent = nullptr) : QWidget(parent)
    {
        m_box = new QBoxLayout(QBoxLayout::LeftToRight, this);
        m_box->setContentsMargins(0, 0, 0, 0);
        m_box->setSpacing(8);
        // The leading stretch takes the free width, which keeps the buttons at the right end.
        m_box->addStretch();
    }
    void addWidget(QWidget *w) { m_box->addWidget(w, 0, Qt::AlignRight); }

protected:
    // Adds up the preferred widths and compares them with the width the row was just given. The
    // stretch is a layout item without a widget, so it is not counted.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        int needed = 0;
        for (int i = 0; i < m_box->count(); ++i) {
            if (QWidget *w = m_box->itemAt(i)->widget())
                needed += w->sizeHint().width() + m_box->spacing();
        }
        // One spacing is counted for each button: preferred widths of 90 and 110 with a spacing of
        // 8 need 98 + 118 = 216, so a row 215 wide stacks them and one 216 wide keeps them side by
        // side.
        const auto direction = needed > width() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
        if (m_box->direction() != direction)
            m_box->setDirection(direction);
    }

private:
    QBoxLayout *m_box;
};

} // namespace

// The order of the steps matters: the page is built first, because the first row goes into
// m_rowList and the connections look up fields by name. The totals are computed once more at the
// end, when all widgets they write to exist.
FastBillScreen::FastBillScreen(QWidget *parent) : PageScaffold(QString(), parent)
{
    setObjectName(QStringLiteral("fastBillScreen"));
    setStyleSheet(QStringLiteral("QComboBox::drop-down { border: none; width: 32px; }"
                                 "QComboBox::down-arrow { image: none; width: 0; height: 0; }"
                                 "QPushButton[variant=\"outlined\"]:disabled { color: #9CA3AF; border: 1px solid #D1D5DB;"
                                 " background: transparent; }"));
    // Without a provider tree the three pointers are left as they are, which is why later code
    // tests them before use.
    if (AppProviders *tree = AppProviders::current()) {
        m_invoiceProvider = tree->get<InvoiceProvider>();
        m_itemProvider = tree->get<ItemProvider>();
        m_profileProvider = tree->get<ProfileProvider>();
    }
    // Both dates start from one reading of the clock. _pickDateTime() later moves the bill date
    // and leaves the due date alone.
    _billDateTime = _dueDate = Clock::now();
    buildPage();
    guardTypedWork();
    _addEmptyItem();
    connect(field(QStringLiteral("taxRate")), &TextField::textChanged, this, [this] { _updateTotals(); });
    connect(field(QStringLiteral("discount")), &TextField::textChanged, this, [this] { _updateTotals(); });
    // The paid amount does not enter the total, so a change there recomputes the due amount and
    // the change without reading the rows again.
    connect(field(QStringLiteral("paid")), &TextField::textChanged, this, [this] { _updateDueAmount(); });
    _updateTotals();

    // Put off to the event loop, so the loads start after the constructor has returned. With
    // `this` as the context object, the call is dropped if the page is destroyed before then.
    QTimer::singleShot(0, this, [this] {
        try {
            if (m_profileProvider)
                m_profileProvider->loadProfile();
            if (m_itemProvider)
                m_itemProvider->loadItems();
        } catch (const std::exception &e) {
            // Not shown: the page works without them.
            Log::error(QStringLiteral("Error loading fast bill data"), e);
        }
    });
}

FastBillScreen::~FastBillScreen() = default;

QString FastBillScreen::_dateDisplay() const
{
    return Dates::format(_billDateTime, QStringLiteral("dd MMM yyyy hh:mm a"));
}

// The key is the name given when the button was registered, not its present text: the customer
// toggle stays under "Show" while it reads "Hide". An unknown name gives null.
QAbstractButton *FastBillScreen::button(const QString &name) const { return m_buttons.value(name); }

// ---- Page ----

TextField *FastBillScreen::makeField(const QString &name, const QString &label)
{
    auto *f = new TextField(label);
    f->setObjectName(name);
    // The name is also the key by which the rest of the page asks for the field, in validation,
    // clearing and building the bill. A second field under the same name would take the place of
    // the first.
    m_fields.insert(name, f);
    return f;
}

// The totals card is built before the payment card, although a totals update also writes the due
// amount. _updateTotals() therefore returns early until the "paid" field exists.
void FastBillScreen::buildPage()
{
    appBar()->setBarHeight(80);
    appBar()->setTitleStyle(20, 700);
    appBar()->setTitle(kFastBill);
    setMaxBodyWidth(900);
    setBodyMargins(16, 16, 16, 16);
    body()->setSpacing(16);
    body()->addWidget(buildDetailsCard());
    body()->addWidget(buildCustomerCard());
    body()->addWidget(buildItemsCard());
    body()->addWidget(buildTotalsCard());
    body()->addWidget(buildPaymentCard());
    body()->addWidget(buildActionsCard());
    body()->addWidget(buildQuickActionsCard());
    body()->addSpacing(64); // room for the floating button
    QPushButton *fab = setFloatingButton(QStringLiteral("add"), QStringLiteral("Add Item"));
    // Does the same as the "Add Item" button in the items card, so a row can be added from
    // anywhere on a long page.
    connect(fab, &QPushButton::clicked, this, &FastBillScreen::_addEmptyItem);
}

QWidget *FastBillScreen::buildDetailsCard()
{
    auto *card = new SectionCard(QStringLiteral("Bill Details"), QStringLiteral("description"));
    TextField *date = makeField(QStringLiteral("dateTime"), QStringLiteral("Date & Time"));
    date->setReadOnly(true);
    date->setLeadingIcon(QStringLiteral("calendar_today"));
    date->setText(_dateDisplay());
    date->lineEdit()->setCursor(Qt::PointingHandCursor);
    // Anywhere on the field: its box, icon and label as well as the text.
    auto *opener = new ClickFilter(date, [this] {
        Async::startDetached(_pickDateTime(), QStringLiteral("Error picking date"));
    });
    date->installEventFilter(opener);
    // A mouse event goes to the child widget under the pointer, so a filter on the field alone
    // would miss clicks on its parts. Children created after this loop would not have the filter,
    // so the icon and text are set before it.
    for (QWidget *part : date->findChildren<QWidget *>())
        part->installEventFilter(opener);
    date->setCursor(Qt::PointingHandCursor);
    card->content()->addWidget(date);
    return card;
}

QWidget *FastBillScreen::buildCustomerCard()
{
    auto *card = new SectionCard(QStringLiteral("Customer Details"), QStringLiteral("person"));
    auto *buttons = new WrapRow;
    buttons->setObjectName(QStringLiteral("customerButtons"));
    auto *toggle = new QPushButton;
    toggle->setObjectName(QStringLiteral("toggleCustomer"));
    toggle->setProperty("variant", QStringLiteral("text"));
    toggle->setCursor(Qt::PointingHandCursor);
    // Works from the flag and not from the button's text, so the caption can change freely.
    connect(toggle, &QPushButton::clicked, this, [this] { _setShowCustomerFields(!_showCustomerFields); });
    m_buttons.insert(QStringLiteral("Show"), toggle);
    buttons->addWidget(toggle);
    QPushButton *select = fastIconButton(QStringLiteral("Select"), QStringLiteral("person_search"), Qt::white);
    select->setObjectName(QStringLiteral("selectCustomer"));
    select->setProperty("variant", QStringLiteral("filled"));
    connect(select, &QPushButton::clicked, this,
            [this] { Async::startDetached(_selectCustomer(), QStringLiteral("Error picking customer")); });
    m_buttons.insert(QStringLiteral("Select"), select);
    buttons->addWidget(select);
    card->content()->addWidget(buttons);

    m_customerFields = new QWidget;
    auto *col = new QVBoxLayout(m_customerFields);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    TextField *name = makeField(QStringLiteral("customerName"), QStringLiteral("Customer Name"));
    // Asked for by the two save methods while the customer fields are shown; with the fields
    // hidden, a bill can be saved without a name.
    name->setValidator([](const QString &text) { return text.isEmpty() ? QStringLiteral("Required") : QString(); });
    TextField *phone = makeField(QStringLiteral("customerPhone"), QStringLiteral("Phone"));
    phone->setPrefix(QStringLiteral("+91 "));
    phone->setInputFilter(InputFilters::phone(phone));
    QToolButton *contacts = phone->setSuffixButton(QStringLiteral("contacts"), QStringLiteral("Pick Contact"));
    contacts->setObjectName(QStringLiteral("pickContact"));
    connect(contacts, &QToolButton::clicked, this,
            [this] { Async::startDetached(_pickContact(), QStringLiteral("Error picking contact")); });
    TextField *address = makeField(QStringLiteral("customerAddress"), QStringLiteral("Address"));
    address->setMultiLine(2);
    col->addWidget(name);
    col->addWidget(phone);
    col->addWidget(address);
    card->content()->addWidget(m_customerFields);
    // Comes last because it needs the container, the name field and the registered toggle. It also
    // gives the toggle its first text and icon, which were not set above.
    _setShowCustomerFields(false);
    return card;
}

QWidget *FastBillScreen::buildItemsCard()
{
    auto *card = new SectionCard(QStringLiteral("Invoice Items"), QStringLiteral("list_alt"));
    QPushButton *add = fastIconButton(QStringLiteral("Add Item"), QStringLiteral("add"), kBlue);
    add->setObjectName(QStringLiteral("addItem"));
    add->setProperty("variant", QStringLiteral("text"));
    connect(add, &QPushButton::clicked, this, &FastBillScreen::_addEmptyItem);
    m_buttons.insert(QStringLiteral("Add Item"), add);
    card->header()->addWidget(add);
    QPushButton *saved = fastIconButton(QStringLiteral("Select Saved Items"), QStringLiteral("playlist_add"), kBlue);
    saved->setObjectName(QStringLiteral("selectSavedItems"));
    saved->setProperty("variant", QStringLiteral("outlined"));
    connect(saved, &QPushButton::clicked, this,
            [this] { Async::startDetached(_selectItemsFromList(), QStringLiteral("Error adding saved items")); });
    m_buttons.insert(QStringLiteral("Select Saved Items"), saved);
    card->content()->addWidget(saved);
    // Must exist before _addEmptyItem() runs, since new rows are appended to it.
    m_rowList = new ItemRowList;
    card->content()->addWidget(m_rowList);
    return card;
}

QWidget *FastBillScreen::buildTotalsCard()
{
    auto *card = new SectionCard(QStringLiteral("Totals"), QStringLiteral("summarize"));
    // Lays out one caption and value line. The value label is made by the caller, which keeps the
    // pointer for later updates; `big` marks the grand total.
    auto line = [](const QString &caption, QLabel *value, bool big) {
        auto *row = new QHBoxLayout;
        auto *label = new QLabel(caption);
        if (big) {
            label->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
            value->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: #1E3A8A;"));
        } else {
            value->setStyleSheet(QStringLiteral("font-weight: 600;"));
        }
        row->addWidget(label);
        row->addStretch();
        row->addWidget(value);
        return row;
    };
    m_subtotalLabel = new QLabel;
    m_subtotalLabel->setObjectName(QStringLiteral("subtotal"));
    card->content()->addLayout(line(QStringLiteral("Subtotal"), m_subtotalLabel, false));

    m_discountTypeCombo = new FormCombo;
    m_discountTypeCombo->setObjectName(QStringLiteral("discountType"));
    m_discountTypeCombo->setMinimumHeight(46);
    // The second argument is the key that the code works with: showDiscountType() finds the entry
    // by it, and it is stored in the bill. The visible text can change without touching saved
    // bills.
    m_discountTypeCombo->addItem(QStringLiteral("No Discount"), QStringLiteral("none"));
    m_discountTypeCombo->addItem(QStringLiteral("Percentage (%)"), QStringLiteral("percentage"));
    m_discountTypeCombo->addItem(QStringLiteral("Fixed Amount"), QStringLiteral("fixed"));
    // activated is emitted for a choice made by the user and not for setCurrentIndex(), so
    // showDiscountType() can select an entry without calling back into _setDiscountType().
    connect(m_discountTypeCombo, &QComboBox::activated, this,
            [this](int i) { _setDiscountType(m_discountTypeCombo->itemData(i).toString()); });
    card->content()->addWidget(labelledControl(QStringLiteral("Discount Type"), m_discountTypeCombo));
    TextField *discount = makeField(QStringLiteral("discount"), QStringLiteral("Discount Amount"));
    discount->setValidator(Validators::amount(QStringLiteral("Invalid value"), Numbers::kAmountDecimals));
    card->content()->addWidget(discount);

    auto *taxLine = new QHBoxLayout;
    taxLine->setSpacing(12);
    taxLine->addWidget(makeField(QStringLiteral("taxRate"), QStringLiteral("Tax Rate (%)")), 1);
    m_taxAmountLabel = new QLabel;
    m_taxAmountLabel->setObjectName(QStringLiteral("taxAmount"));
    m_taxAmountLabel->setStyleSheet(QStringLiteral("font-weight: 600;"));
    taxLine->addWidget(m_taxAmountLabel, 0, Qt::AlignBottom | Qt::AlignRight);
    card->content()->addLayout(taxLine);
    card->content()->addWidget(makeDivider());
    m_totalLabel = new QLabel;
    m_totalLabel->setObjectName(QStringLiteral("total"));
    card->content()->addLayout(line(QStringLiteral("Total"), m_totalLabel, true));
    // Needs the drop-down and the discount field made above. The totals update it asks for does
    // nothing yet, because the payment card is still to come.
    _setDiscountType(_discountType);
    return card;
}

QWidget *FastBillScreen::buildPaymentCard()
{
    auto *card = new SectionCard(QStringLiteral("Payment Details"), QStringLiteral("payments"));
    TextField *paid = makeField(QStringLiteral("paid"), QStringLiteral("Paid Amount"));
    paid->setHint(QStringLiteral("Enter paid amount"));
    paid->setPrefix(QStringLiteral("₹ "));
    TextField *due = makeField(QStringLiteral("due"), QStringLiteral("Due Amount"));
    due->setPrefix(QStringLiteral("₹ "));
    // Read-only because _updateDueAmount() writes it from the total and the paid amount.
    due->setReadOnly(true);
    m_paymentModeCombo = new FormCombo;
    m_paymentModeCombo->setObjectName(QStringLiteral("paymentMode"));
    m_paymentModeCombo->setMinimumHeight(46);
    // The entries carry no separate data, so the visible text is itself the payment mode stored in
    // the bill, and _setPaymentMode() finds the entry by that text.
    m_paymentModeCombo->addItems({QStringLiteral("Cash"), QStringLiteral("Online"), QStringLiteral("No")});
    connect(m_paymentModeCombo, &QComboBox::activated, this,
            [this](int i) { _setPaymentMode(m_paymentModeCombo->itemText(i)); });
    paid->setValidator(Validators::amount(QStringLiteral("Enter a valid amount"), Numbers::kAmountDecimals));
    card->content()->addWidget(paid);
    card->content()->addWidget(due);
    card->content()->addWidget(labelledControl(QStringLiteral("Payment Mode"), m_paymentModeCombo));
    return card;
}

QWidget *FastBillScreen::buildActionsCard()
{
    auto *card = new SectionCard(QStringLiteral("Actions"), QStringLiteral("bolt"));
    QPushButton *save = fastIconButton(QStringLiteral("Save Bill"), QStringLiteral("save"), Qt::white);
    save->setObjectName(QStringLiteral("saveBill"));
    save->setProperty("variant", QStringLiteral("filled"));
    save->setMinimumHeight(48);
    connect(save, &QPushButton::clicked, this,
            [this] { Async::startDetached(_saveOnly(), QStringLiteral("Error saving bill")); });
    m_buttons.insert(QStringLiteral("Save Bill"), save);
    card->content()->addWidget(save);

    auto *halves = new QGridLayout;
    halves->setHorizontalSpacing(12);
    halves->setColumnStretch(0, 1);
    halves->setColumnStretch(1, 1);
    QPushButton *thermal = fastIconButton(QStringLiteral("Thermal"), QStringLiteral("bluetooth"), kBlue);
    thermal->setObjectName(QStringLiteral("thermal"));
    thermal->setProperty("variant", QStringLiteral("outlined"));
    connect(thermal, &QPushButton::clicked, this, [this] {
        // Tested here as well as through the disabled button, in line with runAction(), which does
        // the same for the quick action tiles.
        if (!_isSaving)
            Async::startDetached(_bluetoothPrintFastBill(), QStringLiteral("Error"));
    });
    m_buttons.insert(QStringLiteral("Thermal"), thermal);
    QPushButton *clear = fastIconButton(QStringLiteral("Clear"), QStringLiteral("refresh"), QColor(0xDC, 0x26, 0x26));
    clear->setObjectName(QStringLiteral("clear"));
    clear->setStyleSheet(QStringLiteral("QPushButton { color: #DC2626; border: 1px solid #DC2626;"
                                        " border-radius: 12px; background: transparent; font-weight: 600; }"));
    connect(clear, &QPushButton::clicked, this, &FastBillScreen::_clearForm);
    m_buttons.insert(QStringLiteral("Clear"), clear);
    halves->addWidget(thermal, 0, 0);
    halves->addWidget(clear, 0, 1);
    card->content()->addLayout(halves);
    return card;
}

// Makes a tile with the icon above the label and registers it under that label, which setSaving()
// uses to switch it off. With `brandIcon` set, the `icon` argument is ignored in favour of the
// WhatsApp icon.
QWidget *FastBillScreen::_buildActionBtn(const QColor &color, const QString &icon, const QString &label,
                                         bool brandIcon)
{
    auto *b = new QToolButton;
    b->setText(label);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIcon(Icons::icon(brandIcon ? Icons::kWhatsApp : icon, color, 26));
    b->setIconSize(QSize(26, 26));
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(72);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The background is the tile's own colour at an alpha of 22 out of 255, about 9 percent: the
    // dark blue 1E3A8A becomes rgba(30,58,138,22) under text in the full colour.
    b->setStyleSheet(QStringLiteral("QToolButton { background: rgba(%1,%2,%3,22); color: %4; border: none;"
                                    " border-radius: 12px; font-weight: 600; padding: 8px 2px; }"
                                    "QToolButton:disabled { color: #9CA3AF; background: #F3F4F6; }")
                         .arg(color.red())
                         .arg(color.green())
                         .arg(color.blue())
                         .arg(color.name()));
    m_buttons.insert(label, b);
    return b;
}

QWidget *FastBillScreen::buildQuickActionsCard()
{
    auto *card = new SectionCard(QStringLiteral("Quick Actions"), QStringLiteral("flash_on"));
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    // One row describes a tile completely: its label, its icon, the member coroutine it starts and
    // the error title for a failure. A new tile whose label is not added to setSaving() would stay
    // enabled during a save.
    struct Tile {
        const char *label;
        const char *icon;
        QCoro::Task<void> (FastBillScreen::*action)();
        const char *what;
    };
    const Tile tiles[] = {{"Print", "print", &FastBillScreen::_printFastBill, "Error printing"},
                          {"Share", "share", &FastBillScreen::_shareFastBill, "Error sharing"},
                          {"PDF", "picture_as_pdf", &FastBillScreen::_downloadFastBill, "Error downloading"},
                          {"WhatsApp", "", &FastBillScreen::_whatsappFastBill, "Error WhatsApp sharing"}};
    for (const Tile &t : tiles) {
        const bool brand = QLatin1String(t.label) == QLatin1String("WhatsApp");
        QWidget *tile = _buildActionBtn(brand ? QColor(0x16, 0xA3, 0x4A) : kDarkBlue, QString::fromLatin1(t.icon),
                                        QString::fromLatin1(t.label), brand);
        // `t` is captured by value because the table is a local array that ends with this
        // function. Its text pointers stay valid, since they point to string literals.
        connect(static_cast<QToolButton *>(tile), &QToolButton::clicked, this,
                [this, t] { runAction(t.action, QString::fromLatin1(t.what)); });
        line->addWidget(tile, 1);
    }
    card->content()->addLayout(line);
    return card;
}

// ---- Customer, date and contact ----

void FastBillScreen::_setShowCustomerFields(bool show)
{
    _showCustomerFields = show;
    m_customerFields->setVisible(show);
    // The name is not required while the fields are hidden, so an old "Required" mark must not be
    // waiting when they are shown again.
    if (!show)
        field(QStringLiteral("customerName"))->setErrorText(QString());
    auto *toggle = static_cast<QPushButton *>(m_buttons.value(QStringLiteral("Show")));
    toggle->setText(show ? QStringLiteral("Hide") : QStringLiteral("Show"));
    toggle->setIcon(Icons::icon(show ? QStringLiteral("visibility") : QStringLiteral("visibility_off"), kBlue, 20));
}

// Asks for the day and then for the time, and writes the bill date once both answers are in. The
// page may be closed while a picker is open, hence the check after each await.
QCoro::Task<void> FastBillScreen::_pickDateTime()
{
    QPointer<FastBillScreen> self(this);
    const std::optional<QDate> day =
        co_await Dialogs::pickDate(this, _billDateTime.date(), QDate(2000, 1, 1), QDate(2100, 1, 1));
    // Cancelling the date picker ends the whole change, and the old date and time stay.
    if (!day || !self)
        co_return;
    const std::optional<QTime> time = co_await Dialogs::pickTime(this, QTime(_billDateTime.time().hour(),
                                                                              _billDateTime.time().minute()));
    if (!self)
        co_return;
    // Cancelling the time picker keeps the chosen day and takes the present hour and minute. With
    // 5 March picked and the time cancelled at 14:37:20, the bill is dated 5 March 14:37:00, as
    // seconds are dropped in either case.
    const QTime now = Clock::now().time();
    _billDateTime = QDateTime(*day, time ? QTime(time->hour(), time->minute()) : QTime(now.hour(), now.minute()));
    field(QStringLiteral("dateTime"))->setText(_dateDisplay());
}

QCoro::Task<void> FastBillScreen::_pickContact()
{
    QPointer<FastBillScreen> self(this);
    const std::optional<ContactDetails> contact = co_await ContactHelper::pickContactDetails(this);
    if (!contact || !self)
        co_return;
    // Only a part that the contact really has is copied, so a contact without a phone number does
    // not wipe one already typed.
    if (contact->phone && !contact->phone->isEmpty())
        field(QStringLiteral("customerPhone"))->setText(*contact->phone);
    if (contact->name && !contact->name->isEmpty())
        field(QStringLiteral("customerName"))->setText(*contact->name);
}

// ---- Rows ----

QList<InvoiceItemRow *> FastBillScreen::rows() const { return m_rowList->rows(); }

// Adds a line to _items and a matching row at the end of the list, which keeps the indexes of both
// in step. An untouched line does no harm in a saved bill, because _buildInvoice() leaves out
// lines without a description.
void FastBillScreen::_addEmptyItem()
{
    InvoiceItem line;
    line.quantity = 1;
    line.quantityType = QStringLiteral("Pcs");
    _items << line;
    _addControllersForItem(line);
    _updateTotals();
}

// Creates and wires the row widget for a line. It does not touch _items, so the caller must append
// the same line there first.
void FastBillScreen::_addControllersForItem(const InvoiceItem &line)
{
    auto *row = new InvoiceItemRow(line, false);
    row->dragHandle()->hide(); // the counter page keeps rows in the order they were added
    row->useCounterLayout();
    row->amountLabel()->setText(money(line.total));
    m_rowList->append(row);
    connect(row, &InvoiceItemRow::edited, this, &FastBillScreen::_updateTotals);
    connect(row, &InvoiceItemRow::unitChosen, this, [this](const QString &) { _updateTotals(); });
    connect(row, &InvoiceItemRow::removeRequested, this, [this, row] {
        // Deleting the row from inside its own signal is put off to the event loop.
        QTimer::singleShot(0, this, [this, guard = QPointer<InvoiceItemRow>(row)] {
            // The index is looked up now and not when the button was pressed, since other rows may
            // have gone in between. After two quick presses, the second call finds either no row
            // or the index -1, and _removeItem() ignores the latter.
            if (guard)
                _removeItem(int(rows().indexOf(guard)));
        });
    });
}

void FastBillScreen::_removeItem(int index)
{
    // An index outside the list, such as the -1 for a row no longer shown, is ignored.
    if (index < 0 || index >= _items.size())
        return;
    // Data and widget are removed at the same index before the totals are computed; with one of
    // them left behind, the later rows would be written into the wrong lines.
    _items.removeAt(index);
    m_rowList->remove(index);
    _updateTotals();
}

// ---- Totals ----

void FastBillScreen::_setDiscountType(const QString &type)
{
    // Stored before the field is reshaped, because choosing "none" clears the value field, and its
    // textChanged signal runs _updateTotals(), which reads this member.
    _discountType = type;
    showDiscountType(m_discountTypeCombo, field(QStringLiteral("discount")), type);
    // Needed even though the field has its own signal: going from percentage to fixed leaves the
    // typed value as it was, so no textChanged is emitted while the meaning of the number has
    // changed.
    _updateTotals();
}

void FastBillScreen::_setPaymentMode(const QString &mode)
{
    _paymentMode = mode;
    // findText() gives -1 for a mode that is not in the list, and the lower bound of 0 then shows
    // the first entry. _paymentMode still keeps the text it was given.
    m_paymentModeCombo->setCurrentIndex(std::max(0, m_paymentModeCombo->findText(mode)));
}

// Reads the whole form again on each call instead of adjusting the old figures, so it can be
// called after any change and in any number. The widgets are the source for the texts, and _items,
// the three amounts and the labels are the results.
void FastBillScreen::_updateTotals()
{
    if (!m_totalLabel || !field(QStringLiteral("paid")))
        return; // still building the page
    const QList<InvoiceItemRow *> views = rows();
    // Bounded by both lists, so a call made while one is a line longer than the other does not
    // read past an end.
    for (int i = 0; i < views.size() && i < _items.size(); ++i) {
        const InvoiceTotals::RowTexts t = views[i]->texts();
        const InvoiceItem &old = _items[i];
        // Starts from a new item and carries over what the row's texts do not hold: the ids and
        // the HSN/SAC code. A field added to InvoiceItem must be copied here too, or it falls back
        // to its default at the next edit.
        InvoiceItem line;
        line.id = old.id;
        line.invoiceId = old.invoiceId;
        line.itemId = old.itemId;
        line.hsnSacCode = old.hsnSacCode;
        line.description = t.description;
        line.quantity = InvoiceTotals::number(t.quantity);
        line.unitPrice = InvoiceTotals::number(t.price);
        line.total = InvoiceTotals::lineTotal(line.quantity, line.unitPrice);
        line.quantityType = t.unit;
        // An empty custom unit is stored as no value, not as an empty string.
        line.customQuantityType = t.customUnit.isEmpty() ? std::nullopt : std::optional<QString>(t.customUnit);
        _items[i] = line;
        views[i]->setAmount(line.total);
        views[i]->amountLabel()->setText(money(line.total));
    }
    // The terms combine the typed tax rate and discount with the chosen discount type; compute()
    // works the figures out from these and the lines just refreshed.
    InvoiceTotals::Terms terms;
    terms.taxRate = field(QStringLiteral("taxRate"))->text();
    terms.discountType = _discountType;
    terms.discountValue = Numbers::plainAmount(field(QStringLiteral("discount"))->text());
    const InvoiceTotals::Figures f = InvoiceTotals::compute(_items, terms);
    _subtotal = f.subtotal;
    _taxAmount = f.taxAmount;
    _total = f.total;
    m_subtotalLabel->setText(money(_subtotal));
    m_taxAmountLabel->setText(QStringLiteral("Tax: ") + money(_taxAmount));
    m_totalLabel->setText(money(_total));
    // The due amount depends on the total, so it follows each change of the total.
    _updateDueAmount();
}

void FastBillScreen::_updateDueAmount()
{
    // An overpaid bill is due nothing; what comes back is shown as change.
    const double paid = Numbers::typedAmount(field(QStringLiteral("paid"))->text());
    TextField *due = field(QStringLiteral("due"));
    due->setText(InvoiceTotals::dueText(InvoiceTotals::due(_total, paid)));
    const double change = InvoiceTotals::change(_total, paid);
    // A change of 50 puts "Change: ₹50.00" after the due amount. With no change the suffix is set
    // to empty, which removes the one from an earlier, larger payment.
    due->setSuffix(change > 0 ? QStringLiteral("Change: ") + money(change) : QString());
}

// Checks all rows and both amount fields without stopping at the first bad one, so that each can
// show its own error, and then brings the first one into view. Returns true when nothing was
// found.
bool FastBillScreen::amountsReadable()
{
    QWidget *bad = nullptr;
    for (InvoiceItemRow *row : rows()) {
        if (TextField *f = row->validate(); f && !bad)
            bad = f;
    }
    for (const char *name : {"discount", "paid"}) {
        // validate() stands before the test of `bad` on purpose: the other way round, fields after
        // the first bad one would not be checked or marked.
        if (TextField *f = field(QString::fromLatin1(name)); !f->validate() && !bad)
            bad = f;
    }
    if (bad)
        revealField(bad);
    return !bad;
}

// ---- Clear ----

void FastBillScreen::_clearForm()
{
    for (const char *name : {"customerName", "customerPhone", "customerAddress", "taxRate", "discount", "paid", "due"})
        field(QString::fromLatin1(name))->setText(QString());
    _customerGst.clear();
    _setPaymentMode(QStringLiteral("Cash"));
    // Forgetting the id and the number together makes the next save a new bill with a new number.
    // With the id kept, that save would overwrite the bill just finished.
    _savedInvoiceId.reset();
    _savedInvoiceNumber.reset();
    _items.clear();
    m_rowList->clear();
    // Leaves the page with one blank row, as when it was opened, and recomputes the totals and the
    // due amount from it.
    _addEmptyItem();
}

// ---- Saving ----

ShopProfile FastBillScreen::currentProfile() const
{
    // Returns a copy, so a bill being printed keeps its shop details if the provider changes
    // later. Before a profile is loaded, the empty one is used.
    if (m_profileProvider && m_profileProvider->profile())
        return *m_profileProvider->profile();
    return ShopProfile::empty();
}

// Collects the bill from the fields and from the figures of the last _updateTotals(), without
// storing anything or changing the page. It computes no totals of its own, so those members must
// be up to date when it is called.
Invoice FastBillScreen::_buildInvoice(const QString &number) const
{
    auto text = [this](const char *name) { return field(QString::fromLatin1(name))->text(); };
    const ShopProfile profile = currentProfile();
    Invoice bill;
    // Empty for a bill not saved yet; store() fills it in after the insert.
    bill.id = _savedInvoiceId;
    bill.invoiceNumber = number;
    bill.date = _billDateTime;
    bill.dueDate = _dueDate;
    bill.clientName = text("customerName");
    bill.clientPhone = text("customerPhone");
    bill.clientAddress = text("customerAddress");
    bill.clientGstNumber = _customerGst;
    bill.companyName = profile.name;
    bill.companyPhone = profile.phone;
    bill.companyAddress = profile.address;
    for (const InvoiceItem &line : _items) {
        // The blank row that the page starts with has no description and is not part of the stored
        // bill.
        if (!line.description.isEmpty())
            bill.items << line;
    }
    bill.subtotal = _subtotal;
    bill.taxAmount = _taxAmount;
    bill.total = _total;
    bill.taxRate = InvoiceTotals::number(text("taxRate"));
    bill.discountType = _discountType;
    bill.discountValue = Numbers::typedAmount(text("discount"));
    // The discount is worked back from the figures, which covers both discount types. With a
    // subtotal of 200, a tax of 9 and a total of 189, it is 200 - (189 - 9) = 20. Rounding removes
    // the small remainders of floating-point subtraction.
    bill.discountAmount = InvoiceTotals::roundToPaise(_subtotal - (_total - _taxAmount));
    bill.paidAmount = Numbers::typedAmount(text("paid"));
    // paidAmount is optional, but it was set in the line before, so it can be read here.
    const double due = InvoiceTotals::due(_total, *bill.paidAmount);
    bill.dueAmount = due;
    bill.paymentMode = _paymentMode;
    // Any amount still due makes the bill "Pending"; a bill paid in full, overpaid or with a total
    // of zero is "Paid".
    bill.status = due > 0 ? QStringLiteral("Pending") : QStringLiteral("Paid");
    bill.billType = kFastBill;
    bill.printFormat = kThermal;
    return bill;
}

// Inserts the bill on the first save and updates it afterwards, so Save followed by Print gives
// one bill and not two. The bill is taken by value, completed with its ids and returned, and the
// callers print that copy.
Invoice FastBillScreen::store(Invoice bill)
{
    if (!m_invoiceProvider)
        throw AppError(QStringLiteral("The bills are not available"));
    if (!_savedInvoiceId) {
        const qint64 id = m_invoiceProvider->addInvoice(bill);
        _savedInvoiceId = id;
        // Remembered together with the id, so that later saves reuse the number and do not ask for
        // a new one.
        _savedInvoiceNumber = bill.invoiceNumber;
        bill.id = id;
    } else {
        // Later saves keep the remote id the stored bill was given.
        if (const std::optional<Invoice> stored = DatabaseHelper::instance().getInvoice(*_savedInvoiceId))
            bill.remoteId = stored->remoteId;
        m_invoiceProvider->updateInvoice(bill);
    }
    // Reached after the insert or update has returned; an exception from either leaves the page's
    // work unmarked.
    markWorkSaved();
    return bill;
}

// Looks the buttons up by their registered names without a null check, so it must run after the
// action cards are built and the names must match theirs.
void FastBillScreen::setSaving(bool saving)
{
    _isSaving = saving;
    m_buttons.value(QStringLiteral("Save Bill"))->setEnabled(!saving);
    m_buttons.value(QStringLiteral("Thermal"))->setEnabled(!saving);
    for (const char *name : {"Print", "Share", "PDF", "WhatsApp"})
        m_buttons.value(QString::fromLatin1(name))->setEnabled(!saving);
}

// Saves without any output and confirms with a popup. The popup is awaited before the saving flag
// is cleared, so a second save or an output action cannot start in the meantime.
QCoro::Task<void> FastBillScreen::_saveOnly()
{
    if (_isSaving)
        co_return;
    // A name while the customer fields are shown, and amounts that read.
    if ((_showCustomerFields && !field(QStringLiteral("customerName"))->validate()) || !amountsReadable())
        co_return;
    QPointer<FastBillScreen> self(this);
    setSaving(true);
    try {
        // A bill that was saved before keeps its number. Without a provider the number is empty,
        // but store() then throws before anything is written.
        const QString number = _savedInvoiceNumber ? *_savedInvoiceNumber
                               : m_invoiceProvider ? m_invoiceProvider->generateInvoiceNumber()
                                                   : QString();
        store(_buildInvoice(number));
        co_await showSuccessPopup(this, QStringLiteral("Saved Successfully"));
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error saving fast bill"), e);
        // The page may have been closed while the popup was awaited, so it is tested before
        // anything is shown on it.
        if (self)
            SnackBar::showError(this, QStringLiteral("Error"), AppError::textOf(e));
    }
    if (self)
        setSaving(false);
}

// The common first step of the output actions. It gives the bill as stored, or no value when
// another save is running, a check failed or storing threw. There is no await inside, so the page
// cannot be closed halfway and needs no QPointer here.
QCoro::Task<std::optional<Invoice>> FastBillScreen::_saveCurrentInvoice()
{
    if (_isSaving)
        co_return std::nullopt;
    if ((_showCustomerFields && !field(QStringLiteral("customerName"))->validate()) || !amountsReadable())
        co_return std::nullopt;
    setSaving(true);
    try {
        const QString number = _savedInvoiceNumber ? *_savedInvoiceNumber
                               : m_invoiceProvider ? m_invoiceProvider->generateInvoiceNumber()
                                                   : QString();
        const Invoice stored = store(_buildInvoice(number));
        // Cleared before returning, unlike in _saveOnly(), so the buttons are usable again while
        // the caller generates or prints the document.
        setSaving(false);
        co_return stored;
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error saving fast bill"), e);
        SnackBar::showError(this, QStringLiteral("Error saving"), AppError::textOf(e));
        setSaving(false);
        co_return std::nullopt;
    }
}

// ---- Output ----

QString FastBillScreen::clientFileName(const Invoice &invoice)
{
    // Joins the client's part and the bill number, so two bills for the same client get different
    // file names.
    return PrintingHelper::flatFileName(QStringLiteral("Invoice_") + FileNames::clientPart(invoice.clientName)
                                        + QLatin1Char('_') + invoice.invoiceNumber + QStringLiteral(".pdf"));
}

// The bill and the profile are taken by value because a coroutine keeps its parameters in its own
// frame; references to the caller's temporaries might not outlive the await.
QCoro::Task<QString> FastBillScreen::_generatePdfFile(Invoice invoice, ShopProfile profile)
{
    const QString paperSize = ReceiptPaper::width();
    // _buildInvoice() always sets a format; the fallback covers a bill that carries none.
    const std::optional<QString> key = invoice.printFormat.value_or(kThermal);
    co_return co_await PrintFormatDispatcher::generateInvoice(key, invoice, profile, paperSize);
}

// Calls the member coroutine on this page and lets it run detached, with `what` as the title for
// an error that escapes it.
void FastBillScreen::runAction(QCoro::Task<void> (FastBillScreen::*action)(), const QString &what)
{
    if (_isSaving)
        return; // the tiles ignore taps while a save is storing
    Async::startDetached((this->*action)(), what);
}

// The shared path of Print, Share and PDF: save, generate the file, read it and open the print
// preview. The three differ in the file name, which `name` works out from the stored bill and the
// generated path, and in their messages.
QCoro::Task<void> FastBillScreen::openReceipt(ReceiptName name, QString message, QString what)
{
    const std::optional<Invoice> bill = co_await _saveCurrentInvoice();
    // Nothing is shown here, since the save has already marked the bad field or reported its
    // error.
    if (!bill)
        co_return;
    QPointer<FastBillScreen> self(this);
    try {
        const QString path = co_await _generatePdfFile(*bill, currentProfile());
        // Read before the message appears, so the preview is not announced when reading throws.
        const QByteArray bytes = FileBytes::read(path);
        if (self)
            SnackBar::show(this, message);
        co_await PrintingHelper::printPdf(bytes, name(*bill, path));
    } catch (const std::exception &e) {
        Log::error(what, e);
        if (self)
            SnackBar::showError(this, what, AppError::textOf(e));
    }
}

QCoro::Task<void> FastBillScreen::_printFastBill()
{
    co_await openReceipt(
        [](const Invoice &bill, const QString &) {
            return PrintingHelper::flatFileName(QStringLiteral("Invoice_") + bill.invoiceNumber + QStringLiteral(".pdf"));
        },
        QStringLiteral("Opening print preview"), QStringLiteral("Error printing"));
}

QCoro::Task<void> FastBillScreen::_shareFastBill()
{
    // Under the receipt file's own name.
    co_await openReceipt([](const Invoice &, const QString &path) { return QFileInfo(path).fileName(); },
                         QStringLiteral("Opening print preview..."), QStringLiteral("Error sharing"));
}

QCoro::Task<void> FastBillScreen::_downloadFastBill()
{
    // Uses the name with the client in it, while _printFastBill() names the file by the bill
    // number alone.
    co_await openReceipt([](const Invoice &bill, const QString &) { return clientFileName(bill); },
                         QStringLiteral("Opening print preview"), QStringLiteral("Error downloading"));
}

QCoro::Task<void> FastBillScreen::_whatsappFastBill()
{
    const std::optional<Invoice> bill = co_await _saveCurrentInvoice();
    if (!bill)
        co_return;
    QPointer<FastBillScreen> self(this);
    try {
        const QString path = co_await _generatePdfFile(*bill, currentProfile());
        FileBytes::read(path); // a file that cannot be read is not handed on
        const QString where = Share::instance().shareFiles({path}, QStringLiteral("application/pdf"),
                                                           QStringLiteral("Invoice #") + bill->invoiceNumber);
        // An empty answer from the share call means there is nothing to tell, so no message is
        // shown.
        if (self && !where.isEmpty())
            SnackBar::show(this, where);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error WhatsApp sharing"), e);
        if (self)
            SnackBar::showError(this, QStringLiteral("Error WhatsApp sharing"), AppError::textOf(e));
    }
}

QCoro::Task<void> FastBillScreen::_bluetoothPrintFastBill()
{
    const std::optional<Invoice> bill = co_await _saveCurrentInvoice();
    if (!bill)
        co_return;
    QPointer<FastBillScreen> self(this);
    // Taken once, so the direct print and the dialog's receipt carry the same shop details.
    const ShopProfile profile = currentProfile();
    try {
        // Tries the printer used last; false leads on to the dialog below, where one can be
        // chosen, while an exception goes to the catch block and opens no dialog.
        const bool printed = co_await BluetoothPrintService::printToLastDevice(*bill, profile);
        if (!self)
            co_return;
        if (printed) {
            co_await showSuccessPopup(this, QStringLiteral("Saved & Printed Successfully"));
            co_return;
        }
        // The receipt is the bill as stored, not the page as it may have changed since.
        BluetoothPrinterDialog::ReceiptBytes receipt = [stored = *bill, profile] {
            // Runs when the dialog asks for the bytes, which may be long after this point, so the
            // lambda owns copies of the bill and the profile.
            return EscPosService::buildInvoiceBytes(stored, profile);
        };
        const bool done = co_await BluetoothPrinterDialog::open(this, std::move(receipt), {.oneStepPrint = true});
        // Closing the dialog without printing shows no message; the bill itself is already stored.
        if (done && self)
            SnackBar::show(this, QStringLiteral("Printed Successfully"));
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error printing receipt"), e);
        if (self)
            SnackBar::showError(this, QStringLiteral("Error"), AppError::textOf(e));
    }
}
