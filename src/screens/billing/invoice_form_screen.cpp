#include "screens/billing/invoice_form_screen.h"

#include "screens/billing/discount_field.h"

#include "platform/async.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "providers/app_providers.h"
#include "providers/estimate_provider.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "providers/record_save.h"
#include "screens/billing/invoice_item_row.h"
#include "screens/home/profile_screen.h"
#include "services/storage/database_helper.h"
#include "services/billing/invoice_totals.h"
#include "platform/app_error.h"
#include "utils/bill_times.h"
#include "utils/format.h"
#include "utils/optional_text.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/section_card.h"
#include "widgets/snack_bar.h"
#include "widgets/success_popup.h"
#include "widgets/text_field.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

namespace {

// Reports a left click released on a read-only field.
class PickerClick : public QObject {
public:
    PickerClick(QObject *parent, std::function<void()> onClick) : QObject(parent), m_onClick(std::move(onClick)) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            m_onClick();
        return false;
    }

private:
    std::function<void()> m_onClick;
};

const QString kSchool = QStringLiteral("School");
const QString kLibrary = QStringLiteral("Library");
const QString kTuition = QStringLiteral("Tuition");
const QString kHotel = QStringLiteral("Hotel");
const QString kRestaurant = QStringLiteral("Restaurant");
const QString kHouseRent = QStringLiteral("House Rent");
const QString kGstBill = QStringLiteral("GST Bill");
const QString kFastBillType = QStringLiteral("Fast Bill");

const QString kSavedMessage = QStringLiteral("Invoice Saved Successfully");
const QString kUpdatedMessage = QStringLiteral("Invoice Updated Successfully");

// A heading inside a card: icon, bold title and a divider under them.
QWidget *subHeading(const QString &title, const QString &icon)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("heading"));
    box->setAccessibleName(title);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 4, 0, 0);
    col->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *glyph = new QLabel;
    glyph->setPixmap(Icons::icon(icon, QColor(0x25, 0x63, 0xEB), 20).pixmap(20, 20));
    row->addWidget(glyph);
    auto *text = new QLabel(title);
    text->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
    row->addWidget(text);
    row->addStretch();
    col->addLayout(row);
    col->addWidget(makeDivider());
    return box;
}

// A drop-down field of the form with its label (the form's _dropdownDec).
QWidget *_dropdownDec(const QString &label, QComboBox *combo)
{
    combo->setMinimumHeight(46);
    return labelledControl(label, combo);
}

QPushButton *iconButton(const QString &text, const QString &icon, const QColor &color, const char *variant = "")
{
    auto *b = new QPushButton(text);
    b->setIcon(Icons::icon(icon, color, 20));
    b->setIconSize(QSize(20, 20));
    b->setCursor(Qt::PointingHandCursor);
    if (*variant)
        b->setProperty("variant", QString::fromLatin1(variant));
    return b;
}

// Buttons in lines of three (two when narrower than 480), spread across the width.
class ActionGrid : public QWidget {
public:
    static constexpr int kGap = 12;
    static constexpr int kButtonHeight = 48;

    void add(QPushButton *b)
    {
        b->setParent(this);
        m_buttons << b;
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const int perLine = width >= 480 ? 3 : 2;
        const int lines = int((m_buttons.size() + perLine - 1) / perLine);
        return lines * kButtonHeight + std::max(0, lines - 1) * kGap;
    }
    QSize sizeHint() const override { return {480, heightForWidth(480)}; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const int perLine = width() >= 480 ? 3 : 2;
        const int w = (width() - (perLine - 1) * kGap) / perLine;
        for (int i = 0; i < m_buttons.size(); ++i) {
            const int line = i / perLine, col = i % perLine;
            m_buttons[i]->setGeometry(col * (w + kGap), line * (kButtonHeight + kGap), w, kButtonHeight);
        }
    }

private:
    QList<QPushButton *> m_buttons;
};

QString decimalText(double value) { return Numbers::shortest(value); }

} // namespace

// ---- Opening ----

QStringList InvoiceFormScreen::presetRows(const std::optional<QString> &billType)
{
    static const QHash<QString, QStringList> presets = {
        {kSchool,
         {QStringLiteral("Admission Fee"), QStringLiteral("School Fee"), QStringLiteral("Travel Fee"),
          QStringLiteral("Tuition Fee"), QStringLiteral("Miscellaneous Charge"), QStringLiteral("Previous Dues"),
          QStringLiteral("Exam. Fee"), QStringLiteral("Other")}},
        {kLibrary, {QStringLiteral("Fee"), QStringLiteral("Locker Charge"), QStringLiteral("AC Charge")}},
        {kTuition, {QStringLiteral("Fee")}},
        {kHotel, {QStringLiteral("Room Charge"), QStringLiteral("Room Service"), QStringLiteral("Additional Services")}},
        {kRestaurant, {QStringLiteral("Main Course"), QStringLiteral("Desserts"), QStringLiteral("Additional Items")}},
        {kHouseRent, {QStringLiteral("Room Rent"), QStringLiteral("Electricity Bill"), QStringLiteral("Water Bill")}},
    };
    return billType ? presets.value(*billType) : QStringList();
}

InvoiceFormScreen::InvoiceFormScreen(std::optional<Invoice> invoice, std::optional<QString> billType,
                                     std::optional<qint64> estimateId, QWidget *parent)
    : PageScaffold(QString(), parent),
      m_invoice(std::move(invoice)),
      m_billType(std::move(billType)),
      m_estimateId(estimateId)
{
    setObjectName(QStringLiteral("invoiceFormScreen"));
    setStyleSheet(QStringLiteral(
        "QComboBox::drop-down { border: none; width: 32px; }"
        "QComboBox::down-arrow { image: none; width: 0; height: 0; }"
        "QPushButton[variant=\"outlined\"]:disabled { color: #9CA3AF; border: 1px solid #D1D5DB; background: transparent; }"));
    if (AppProviders *tree = AppProviders::current()) {
        m_invoiceProvider = tree->get<InvoiceProvider>();
        m_itemProvider = tree->get<ItemProvider>();
        m_profileProvider = tree->get<ProfileProvider>();
        m_estimateProvider = tree->get<EstimateProvider>();
    }
    _hideCustomerFields = m_billType == kFastBillType;
    buildPage();
    guardTypedWork();

    field(QStringLiteral("date"))->setText(_dateDisplay());
    if (!m_invoice) {
        _addStartingRows();
    } else {
        _loadInvoiceData(*m_invoice);
    }

    connect(field(QStringLiteral("taxRate")), &TextField::textChanged, this, [this] { _updateTotals(); });
    connect(field(QStringLiteral("discountValue")), &TextField::textChanged, this, [this] { _updateTotals(); });
    // The customer's state decides between CGST + SGST and IGST.
    connect(field(QStringLiteral("clientGst")), &TextField::textChanged, this, [this] { _updateTotals(); });
    _updateTotals();
    connect(field(QStringLiteral("paidAmount")), &TextField::textChanged, this, [this] { _updateDueAmount(); });

    QTimer::singleShot(0, this, &InvoiceFormScreen::_afterFirstFrame);
}

InvoiceFormScreen::~InvoiceFormScreen()
{
    // Actions still waiting for a save learn that the form is gone.
    m_saveIdle.complete();
}

void InvoiceFormScreen::_addStartingRows()
{
    const QStringList presets = presetRows(m_billType);
    for (const QString &description : presets) {
        InvoiceItem line;
        line.description = description;
        line.quantity = 1;
        line.quantityType = QStringLiteral("Pcs");
        _items << line;
        _addControllersForItem(line);
    }
    // A new bill opens at the top: its first row is there without scrolling to it.
    if (presets.isEmpty())
        _appendEmptyRow();
}

void InvoiceFormScreen::_afterFirstFrame()
{
    try {
        if (m_profileProvider)
            m_profileProvider->loadProfile();
        if (m_itemProvider)
            m_itemProvider->loadItems();
    } catch (const std::exception &e) {
        // Not shown: the form works without them.
        Log::error(QStringLiteral("Error loading invoice form data"), e);
    }
    if (!m_invoice) {
        // A new bill always opens with the next number, also when a load above failed.
        if (m_invoiceProvider)
            field(QStringLiteral("invoiceNumber"))->setText(m_invoiceProvider->generateInvoiceNumber());
        if (m_profileProvider && m_profileProvider->defaultPrintFormat())
            _printFormat = *m_profileProvider->defaultPrintFormat();
    }
    if (m_invoice)
        _updateTotals();
}

void InvoiceFormScreen::_loadInvoiceData(const Invoice &bill)
{
    auto set = [this](const char *name, const QString &text) { field(QString::fromLatin1(name))->setText(text); };
    auto opt = [](const std::optional<QString> &v) { return v.value_or(QString()); };
    set("clientName", bill.clientName);
    set("clientPhone", bill.clientPhone);
    set("clientAddress", bill.clientAddress);
    set("invoiceNumber", bill.invoiceNumber);
    set("taxRate", decimalText(bill.taxRate));
    set("clientGst", opt(bill.clientGstNumber));
    set("rollNo", opt(bill.rollNo));
    set("className", opt(bill.className));
    set("registrationNo", opt(bill.registrationNo));
    set("seatNo", opt(bill.seatNo));
    set("lockerNo", opt(bill.lockerNo));
    set("roomNo", opt(bill.roomNo));
    set("section", opt(bill.section));
    set(m_billType == kSchool ? "studentFathersName" : "fathersName", opt(bill.fathersName));
    set("aadharNo", opt(bill.aadharNo));
    set("vehicleNo", opt(bill.vehicleNo));
    _date = bill.date.isValid() ? std::optional<QDateTime>(bill.date) : std::nullopt;
    set("date", _dateDisplay());
    auto time = [](const std::optional<QString> &text) -> std::optional<QTime> {
        if (!text || text->isEmpty())
            return std::nullopt;
        return BillTimes::parse(*text);
    };
    _timingFrom = time(bill.fromTime);
    _timingTo = time(bill.toTime);
    set("timingFrom", _timingFromDisplay());
    set("timingTo", _timingToDisplay());
    auto month = [](const std::optional<QString> &text) -> std::optional<QDateTime> {
        if (!text || text->isEmpty())
            return std::nullopt;
        return Dates::parseIso(*text);
    };
    _feeFromMonth = month(bill.feeFromMonth);
    _feeToMonth = month(bill.feeToMonth);
    set("feeFromMonth", _feeFromMonth ? Dates::format(*_feeFromMonth, QStringLiteral("MMM yyyy")) : QString());
    set("feeToMonth", _feeToMonth ? Dates::format(*_feeToMonth, QStringLiteral("MMM yyyy")) : QString());
    set("paidAmount", bill.paidAmount ? decimalText(*bill.paidAmount) : QStringLiteral("0"));
    set("dueAmount", bill.dueAmount ? decimalText(*bill.dueAmount) : QString());
    _paymentMode = bill.paymentMode.value_or(QStringLiteral("Cash"));
    // A mode the drop-down lacks (written elsewhere) is shown as stored, not as "Cash".
    if (m_paymentModeCombo->findText(_paymentMode) < 0)
        m_paymentModeCombo->addItem(_paymentMode);
    m_paymentModeCombo->setCurrentIndex(m_paymentModeCombo->findText(_paymentMode));
    _setDiscountType(bill.discountType);
    set("discountValue", decimalText(bill.discountValue));
    _items = bill.items;
    for (const InvoiceItem &line : std::as_const(_items))
        _addControllersForItem(line);
    _printFormat = bill.printFormat.value_or(QStringLiteral("a4"));
}

// ---- Texts of dates and times ----

QString InvoiceFormScreen::_dateDisplay() const
{
    return Dates::format(_date.value_or(Clock::now()), QStringLiteral("dd MMM yyyy"));
}

QString InvoiceFormScreen::_timingFromDisplay() const { return _timingFrom ? BillTimes::text(*_timingFrom) : QString(); }

QString InvoiceFormScreen::_timingToDisplay() const { return _timingTo ? BillTimes::text(*_timingTo) : QString(); }

// ---- Page ----

TextField *InvoiceFormScreen::makeField(const QString &name, const QString &label, const QString &hint)
{
    auto *f = new TextField(label, this);
    f->setObjectName(name);
    if (!hint.isEmpty())
        f->setHint(hint);
    f->hide(); // until the bill type puts it on the page
    m_fields.insert(name, f);
    return f;
}

void InvoiceFormScreen::placeField(QLayout *layout, const QString &name)
{
    TextField *f = field(name);
    layout->addWidget(f);
    f->show();
    m_pageFields << name;
}

bool InvoiceFormScreen::showsField(const QString &name) const
{
    return m_pageFields.contains(name);
}

void InvoiceFormScreen::buildPage()
{
    appBar()->setBarHeight(80);
    appBar()->setTitleStyle(20, 700);
    appBar()->setTitle(isEditingStored() ? QStringLiteral("Edit Invoice") : QStringLiteral("New Invoice"));
    m_previewButton = appBar()->addAction(QStringLiteral("visibility"), QStringLiteral("Preview"));
    m_previewButton->setObjectName(QStringLiteral("previewButton"));
    QIcon eye = Icons::icon(QStringLiteral("visibility"), Qt::white, 24);
    eye.addPixmap(Icons::icon(QStringLiteral("visibility"), QColor(255, 255, 255, 110), 24).pixmap(24, 24),
                  QIcon::Disabled);
    m_previewButton->setIcon(eye);
    connect(m_previewButton, &QToolButton::clicked, this,
            [this] { Async::startDetached(_previewInvoice(), QStringLiteral("Error previewing invoice")); });
    setMaxBodyWidth(900);
    setBodyMargins(16, 24, 16, 24);

    const QString type = m_billType.value_or(QString());
    // Every field the form keeps, also those its bill type does not show.
    const bool studentName = type == kSchool || type == kLibrary || type == kTuition;
    const QString nameLabel = studentName ? QStringLiteral("Student Name")
                              : type == kHouseRent ? QStringLiteral("Renter Name")
                                                   : QStringLiteral("Customer Name");
    const bool receipt = type == kLibrary || type == kTuition;
    makeField(QStringLiteral("date"), QStringLiteral("Date"), QStringLiteral("Select date"))->setReadOnly(true);
    makeField(QStringLiteral("invoiceNumber"), receipt ? QStringLiteral("Receipt No") : QStringLiteral("Invoice No"),
              QStringLiteral("Enter invoice number"));
    makeField(QStringLiteral("clientName"), nameLabel);
    makeField(QStringLiteral("studentFathersName"), QStringLiteral("Father's Name (Optional)"));
    makeField(QStringLiteral("fathersName"),
              type == kHouseRent ? QStringLiteral("Guardian Name") : QStringLiteral("Father's Name"));
    TextField *phone = makeField(QStringLiteral("clientPhone"), QStringLiteral("Mobile No"));
    phone->setPrefix(QStringLiteral("+91 "));
    phone->setInputFilter(InputFilters::phone(phone));
    QToolButton *contacts = phone->setSuffixButton(QStringLiteral("contacts"), QStringLiteral("Pick Contact"));
    contacts->setObjectName(QStringLiteral("pickContact"));
    connect(contacts, &QToolButton::clicked, this,
            [this] { Async::startDetached(_pickContact(), QStringLiteral("Error picking contact")); });
    makeField(QStringLiteral("clientAddress"), QStringLiteral("Address"));
    makeField(QStringLiteral("clientGst"), QStringLiteral("Customer GSTIN (Optional)"));
    makeField(QStringLiteral("roomNo"), type == kRestaurant  ? QStringLiteral("Table No")
                                        : type == kHouseRent ? QStringLiteral("Flat/Room No")
                                                             : QStringLiteral("Room No"));
    makeField(QStringLiteral("aadharNo"), QStringLiteral("Aadhar No (Optional)"));
    makeField(QStringLiteral("vehicleNo"), QStringLiteral("Vehicle No (Optional)"));
    makeField(QStringLiteral("rollNo"), QStringLiteral("Roll No (Optional)"));
    makeField(QStringLiteral("className"), QStringLiteral("Class"));
    makeField(QStringLiteral("section"), QStringLiteral("Section (Optional)"));
    makeField(QStringLiteral("registrationNo"), QStringLiteral("Registration No (Optional)"));
    makeField(QStringLiteral("seatNo"), QStringLiteral("Seat No"));
    makeField(QStringLiteral("lockerNo"), QStringLiteral("Locker No"));
    makeField(QStringLiteral("timingFrom"), QStringLiteral("From Time (Optional)"), QStringLiteral("10:00 AM"))
        ->setReadOnly(true);
    makeField(QStringLiteral("timingTo"), QStringLiteral("To Time (Optional)"), QStringLiteral("01:00 PM"))
        ->setReadOnly(true);
    makeField(QStringLiteral("feeFromMonth"), QStringLiteral("From Month"), QStringLiteral("e.g. Apr 2024"))
        ->setReadOnly(true);
    makeField(QStringLiteral("feeToMonth"), QStringLiteral("To Month"), QStringLiteral("e.g. Jun 2024"))
        ->setReadOnly(true);
    makeField(QStringLiteral("taxRate"), QStringLiteral("GST Rate (%) (Optional)"));
    makeField(QStringLiteral("discountValue"), QStringLiteral("Discount Amount"), QStringLiteral("0.00"));
    makeField(QStringLiteral("paidAmount"), QStringLiteral("Paid Amount"), QStringLiteral("Enter paid amount"))
        ->setPrefix(QStringLiteral("₹ "));
    TextField *due = makeField(QStringLiteral("dueAmount"), QStringLiteral("Due Amount"));
    due->setPrefix(QStringLiteral("₹ "));
    due->setReadOnly(true);
    // The read-only date, time and month fields open their pickers on a click anywhere.
    auto opensPicker = [this](const char *name, std::function<QCoro::Task<void>()> open) {
        TextField *f = field(QString::fromLatin1(name));
        f->lineEdit()->setCursor(Qt::PointingHandCursor);
        f->lineEdit()->installEventFilter(new PickerClick(f, [open] {
            Async::startDetached(open(), QStringLiteral("Error picking date"));
        }));
    };
    opensPicker("date", [this] { return _pickDate(); });
    opensPicker("timingFrom", [this] { return _pickTime(true); });
    opensPicker("timingTo", [this] { return _pickTime(false); });
    opensPicker("feeFromMonth", [this] { return _pickMonth(true); });
    opensPicker("feeToMonth", [this] { return _pickMonth(false); });

    // Field checks; they run only when an action validates the form.
    auto required = [](const char *message) { return Validators::required(QString::fromLatin1(message)); };
    field(QStringLiteral("date"))->setValidator(required("Please select a date"));
    field(QStringLiteral("invoiceNumber"))->setValidator(required("Please enter invoice number"));
    if (type != kFastBillType)
        field(QStringLiteral("clientName"))
            ->setValidator(required(studentName ? "Please enter student name" : "Please enter customer name"));
    phone->setValidator([](const QString &text) {
        // Ten digits at least; longer numbers (landlines with codes, other countries) keep theirs.
        return !text.isEmpty() && text.size() < 10 ? QStringLiteral("Enter a valid 10-digit number") : QString();
    });
    field(QStringLiteral("taxRate"))->setValidator(&InvoiceTotals::taxRateError);
    field(QStringLiteral("discountValue"))
        ->setValidator(Validators::amount(QStringLiteral("Invalid value"), Numbers::kAmountDecimals,
                                          [this](const QString &text) {
                                              return InvoiceTotals::discountError(_discountType, text, _subtotal);
                                          }));
    field(QStringLiteral("paidAmount"))
        ->setValidator(Validators::amount(QStringLiteral("Enter a valid amount"), Numbers::kAmountDecimals,
                                          [this](const QString &text) { return InvoiceTotals::paidError(text, _total); }));
    due->setValidator(required("Due amount required"));

    if (m_billType) {
        auto *chip = new QLabel(QStringLiteral("Bill Type: ") + *m_billType);
        chip->setObjectName(QStringLiteral("billTypeChip"));
        chip->setStyleSheet(QStringLiteral("background: rgba(37,99,235,25); color: #2563EB; border-radius: 12px;"
                                           " padding: 6px 12px; font-weight: 600;"));
        body()->addWidget(chip, 0, Qt::AlignLeft);
    }
    body()->addWidget(buildDetailsCard());
    body()->addWidget(buildItemsCard());
    body()->addWidget(buildTotalsCard());
    body()->addWidget(buildPaymentCard());
    body()->addWidget(buildQuickActionsCard());
    body()->addSpacing(64); // room for the floating button

    QPushButton *fab = setFloatingButton(QStringLiteral("add"), QStringLiteral("Add Item"));
    connect(fab, &QPushButton::clicked, this, &InvoiceFormScreen::_addEmptyItem);
    _setHideCustomerFields(_hideCustomerFields);
}

SectionCard *InvoiceFormScreen::buildDetailsCard()
{
    auto *card = new SectionCard(QStringLiteral("Invoice Details"), QStringLiteral("description"));
    card->setObjectName(QStringLiteral("detailsCard"));
    QVBoxLayout *col = card->content();
    col->setSpacing(16);
    const QString type = m_billType.value_or(QString());
    auto place = [this, col](const char *name) { placeField(col, QString::fromLatin1(name)); };
    auto pair = [this, col](const char *left, const char *right, bool withWord) {
        auto *row = new QHBoxLayout;
        row->setSpacing(16);
        TextField *a = field(QString::fromLatin1(left));
        TextField *b = field(QString::fromLatin1(right));
        row->addWidget(a, 1);
        if (withWord) {
            auto *to = new QLabel(QStringLiteral("to"));
            to->setStyleSheet(QStringLiteral("font-weight: 700; padding-bottom: 14px;"));
            row->addWidget(to, 0, Qt::AlignBottom);
        }
        row->addWidget(b, 1);
        a->show();
        b->show();
        m_pageFields << a->objectName() << b->objectName();
        col->addLayout(row);
    };
    auto months = [&](const QString &heading) {
        col->addWidget(subHeading(heading, QStringLiteral("calendar_today")));
        pair("feeFromMonth", "feeToMonth", true);
    };
    auto times = [&] {
        col->addWidget(subHeading(QStringLiteral("Timing"), QStringLiteral("schedule")));
        pair("timingFrom", "timingTo", false);
    };
    // "Select Customer" sits closer to the name field under it than the fields to each other.
    auto selectCustomerAndName = [this, col] {
        auto *pick = new QVBoxLayout;
        pick->setSpacing(12);
        QPushButton *b = iconButton(QStringLiteral("Select Customer"), QStringLiteral("person_search"),
                                    QColor(0x25, 0x63, 0xEB), "outlined");
        b->setObjectName(QStringLiteral("selectCustomer"));
        connect(b, &QPushButton::clicked, this,
                [this] { Async::startDetached(_selectCustomer(), QStringLiteral("Error picking customer")); });
        pick->addWidget(b, 0, Qt::AlignHCenter);
        placeField(pick, QStringLiteral("clientName"));
        col->addLayout(pick);
    };

    place("date");
    place("invoiceNumber");

    const bool student = type == kSchool || type == kLibrary || type == kTuition;
    const QString partyHeading = student             ? QStringLiteral("Student Information")
                                 : type == kHouseRent ? QStringLiteral("Renter Information")
                                                      : QStringLiteral("Customer Information");
    col->addWidget(subHeading(partyHeading, type == kSchool ? QStringLiteral("school") : QStringLiteral("person")));

    if (type == kSchool) {
        selectCustomerAndName();
        place("studentFathersName");
        place("clientPhone");
        place("clientAddress");
        place("className");
        place("rollNo");
        place("section");
        place("registrationNo");
        months(QStringLiteral("Fee Period"));
    } else {
        if (type == kFastBillType) {
            m_toggleCustomer = new QPushButton;
            m_toggleCustomer->setObjectName(QStringLiteral("toggleCustomerFields"));
            m_toggleCustomer->setProperty("variant", QStringLiteral("text"));
            m_toggleCustomer->setCursor(Qt::PointingHandCursor);
            connect(m_toggleCustomer, &QPushButton::clicked, this,
                    [this] { _setHideCustomerFields(!_hideCustomerFields); });
            col->addWidget(m_toggleCustomer, 0, Qt::AlignRight);
        }
        selectCustomerAndName();
        if (type == kLibrary || type == kTuition)
            place("fathersName");
        place("clientPhone");
        place("clientAddress");
        if (type == kGstBill)
            place("clientGst");
        if (type == kHotel || type == kRestaurant)
            place("roomNo");
        if (type == kHouseRent) {
            place("roomNo");
            place("fathersName");
            place("aadharNo");
            place("vehicleNo");
        }
        if (type == kLibrary || type == kTuition)
            place("rollNo");
        if (type == kTuition) {
            place("className");
            place("registrationNo");
            times();
            months(QStringLiteral("Fee Period"));
        }
        if (type == kHouseRent)
            months(QStringLiteral("Rent Period"));
        if (type == kLibrary) {
            col->addWidget(subHeading(QStringLiteral("Student Details"), QStringLiteral("school")));
            times();
            months(QStringLiteral("Fee Period"));
        }
    }
    m_customerFields = {QStringLiteral("clientName"), QStringLiteral("clientPhone"), QStringLiteral("clientAddress")};
    if (type != kGstBill)
        place("taxRate");
    return card;
}

SectionCard *InvoiceFormScreen::buildItemsCard()
{
    m_itemsCard = new SectionCard(QStringLiteral("Invoice Items"), QStringLiteral("list"));
    m_itemsCard->setObjectName(QStringLiteral("itemsCard"));
    QPushButton *add = iconButton(QStringLiteral("Add Item"), QStringLiteral("add"), QColor(0x25, 0x63, 0xEB), "text");
    add->setObjectName(QStringLiteral("addItem"));
    connect(add, &QPushButton::clicked, this, &InvoiceFormScreen::_addEmptyItem);
    m_itemsCard->header()->addWidget(add);
    QPushButton *saved = iconButton(QStringLiteral("Select Saved Items"), QStringLiteral("playlist_add"),
                                    QColor(0x25, 0x63, 0xEB), "outlined");
    saved->setObjectName(QStringLiteral("selectSavedItems"));
    connect(saved, &QPushButton::clicked, this,
            [this] { Async::startDetached(_selectItemsFromList(), QStringLiteral("Error adding saved items")); });
    m_itemsCard->content()->addWidget(saved, 0, Qt::AlignHCenter);
    m_rowList = new ItemRowList;
    connect(m_rowList, &ItemRowList::reorderRequested, this, &InvoiceFormScreen::_reorderItems);
    m_itemsCard->content()->addWidget(m_rowList);
    return m_itemsCard;
}

QWidget *InvoiceFormScreen::_buildTotalRow(const QString &label, QLabel **amount, bool isDiscount, bool isTotal)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    auto *caption = new QLabel(label);
    auto *value = new QLabel(Money::screen(0));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const QString size = isTotal ? QStringLiteral("font-size: 18px; font-weight: 700;")
                                 : QStringLiteral("font-size: 14px;");
    caption->setStyleSheet(size);
    value->setStyleSheet(size + (isTotal      ? QStringLiteral(" color: #2563EB;")
                                 : isDiscount ? QStringLiteral(" color: #EF4444;")
                                              : QString()));
    line->addWidget(caption);
    line->addStretch();
    line->addWidget(value);
    *amount = value;
    return row;
}

SectionCard *InvoiceFormScreen::buildTotalsCard()
{
    auto *card = new SectionCard(QStringLiteral("Totals"), QStringLiteral("summarize"));
    card->setObjectName(QStringLiteral("totalsCard"));
    QVBoxLayout *col = card->content();
    col->setSpacing(0);
    col->addWidget(_buildTotalRow(QStringLiteral("Subtotal:"), &m_subtotalLabel));

    m_taxLines = new QWidget;
    m_taxLines->setObjectName(QStringLiteral("taxLines"));
    auto *tax = new QVBoxLayout(m_taxLines);
    tax->setContentsMargins(0, 0, 0, 0);
    tax->setSpacing(0);
    tax->addWidget(_buildTotalRow(QStringLiteral("GST:"), &m_gstLabel));
    m_rateRows = new QVBoxLayout;
    m_rateRows->setSpacing(0);
    tax->addLayout(m_rateRows);
    tax->addSpacing(8);
    tax->addWidget(makeDivider());
    tax->addSpacing(8);
    col->addWidget(m_taxLines);

    auto *discountRow = new QHBoxLayout;
    discountRow->setSpacing(8);
    m_discountTypeCombo = new FormCombo;
    m_discountTypeCombo->setObjectName(QStringLiteral("discountType"));
    m_discountTypeCombo->addItem(QStringLiteral("No Discount"), QStringLiteral("none"));
    m_discountTypeCombo->addItem(QStringLiteral("Percentage (%)"), QStringLiteral("percentage"));
    m_discountTypeCombo->addItem(QStringLiteral("Fixed Amount"), QStringLiteral("fixed"));
    connect(m_discountTypeCombo, &QComboBox::activated, this,
            [this](int i) { _setDiscountType(m_discountTypeCombo->itemData(i).toString()); });
    discountRow->addWidget(_dropdownDec(QStringLiteral("Discount Type"), m_discountTypeCombo), 1, Qt::AlignTop);
    TextField *value = field(QStringLiteral("discountValue"));
    discountRow->addWidget(value, 1, Qt::AlignTop);
    value->show();
    m_pageFields << value->objectName();
    col->addSpacing(8);
    col->addLayout(discountRow);
    col->addSpacing(8);

    m_discountLine = _buildTotalRow(QStringLiteral("Discount:"), &m_discountLabel, true);
    col->addWidget(m_discountLine);
    col->addWidget(_buildTotalRow(QStringLiteral("Total:"), &m_totalLabel, false, true));
    m_subtotalLabel->setObjectName(QStringLiteral("subtotalAmount"));
    m_gstLabel->setObjectName(QStringLiteral("gstAmount"));
    m_discountLabel->setObjectName(QStringLiteral("discountAmount"));
    m_totalLabel->setObjectName(QStringLiteral("totalAmount"));
    _setDiscountType(_discountType);
    return card;
}

SectionCard *InvoiceFormScreen::buildPaymentCard()
{
    auto *card = new SectionCard(QStringLiteral("Payment Details"), QStringLiteral("payments"));
    card->setObjectName(QStringLiteral("paymentCard"));
    QVBoxLayout *col = card->content();
    col->setSpacing(16);
    placeField(col, QStringLiteral("paidAmount"));
    placeField(col, QStringLiteral("dueAmount"));
    m_paymentModeCombo = new FormCombo;
    m_paymentModeCombo->setObjectName(QStringLiteral("paymentMode"));
    m_paymentModeCombo->addItems({QStringLiteral("Cash"), QStringLiteral("Online"), QStringLiteral("No")});
    connect(m_paymentModeCombo, &QComboBox::activated, this,
            [this](int i) { _paymentMode = m_paymentModeCombo->itemText(i); });
    col->addWidget(_dropdownDec(QStringLiteral("Payment Mode"), m_paymentModeCombo));
    col->addSpacing(8);
    m_saveButton = iconButton(QStringLiteral("Save Bill"), QStringLiteral("check_circle"), Qt::white);
    m_saveButton->setObjectName(QStringLiteral("saveBill"));
    m_saveButton->setMinimumHeight(48);
    connect(m_saveButton, &QPushButton::clicked, this, &InvoiceFormScreen::saveBill);
    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(m_saveButton);
    m_saveAndAddMore = iconButton(QStringLiteral("Save && Add More Bill"), QStringLiteral("playlist_add"),
                                  QColor(0x25, 0x63, 0xEB), "outlined");
    m_saveAndAddMore->setObjectName(QStringLiteral("saveAndAddMore"));
    m_saveAndAddMore->setMinimumHeight(48);
    // Only for new bills: on a stored bill the next bill would be written over the edited one.
    m_saveAndAddMore->setVisible(!isEditingStored());
    connect(m_saveAndAddMore, &QPushButton::clicked, this,
            [this] { Async::startDetached(_saveAndAddMore(), QStringLiteral("Error saving bill")); });
    buttons->addWidget(m_saveAndAddMore);
    col->addLayout(buttons);
    return card;
}

SectionCard *InvoiceFormScreen::buildQuickActionsCard()
{
    auto *card = new SectionCard(QStringLiteral("Quick Actions"), QStringLiteral("flash_on"));
    card->setObjectName(QStringLiteral("quickActionsCard"));
    auto *grid = new ActionGrid;
    struct Action {
        const char *name;
        const char *text;
        const char *icon;
        QColor color;
    };
    const QColor blue(0x1E, 0x3A, 0x8A), green(0x16, 0x65, 0x34), red(0xDC, 0x26, 0x26);
    const Action actions[] = {{"quickBluetooth", "Bluetooth", "bluetooth", blue}, {"quickPrint", "Print", "print", blue},
                              {"quickDownload", "Download", "download", blue},    {"quickShare", "Share", "share", blue},
                              {"quickWhatsApp", "WhatsApp", "brand:f232", green},       {"quickClear", "Clear", "clear", red}};
    for (const Action &a : actions) {
        QPushButton *b = iconButton(QString::fromLatin1(a.text), QString::fromLatin1(a.icon), a.color);
        b->setObjectName(QString::fromLatin1(a.name));
        b->setStyleSheet(QStringLiteral("QPushButton { background: rgba(%1,%2,%3,20); color: %4; border: none;"
                                        " border-radius: 12px; font-weight: 600; }"
                                        "QPushButton:disabled { color: #9CA3AF; background: #F3F4F6; }")
                             .arg(a.color.red())
                             .arg(a.color.green())
                             .arg(a.color.blue())
                             .arg(a.color.name()));
        grid->add(b);
    }
    auto wire = [this, grid](const char *name, QCoro::Task<void> (InvoiceFormScreen::*action)(), const char *what) {
        connect(grid->findChild<QPushButton *>(QString::fromLatin1(name)), &QPushButton::clicked, this,
                [this, action, what] { Async::startDetached((this->*action)(), QString::fromLatin1(what)); });
    };
    wire("quickBluetooth", &InvoiceFormScreen::_bluetoothPrintFromForm, "Error printing to Bluetooth");
    wire("quickPrint", &InvoiceFormScreen::_printPdfFromForm, "Error printing invoice");
    wire("quickDownload", &InvoiceFormScreen::_downloadPdfFromForm, "Error saving PDF");
    wire("quickShare", &InvoiceFormScreen::_sharePdfFromForm, "Error sharing invoice");
    wire("quickWhatsApp", &InvoiceFormScreen::_sharePdfWhatsAppFromForm, "Error sharing to WhatsApp");
    connect(grid->findChild<QPushButton *>(QStringLiteral("quickClear")), &QPushButton::clicked, this,
            &InvoiceFormScreen::_clearForm);
    card->content()->addWidget(grid);
    return card;
}

void InvoiceFormScreen::_setHideCustomerFields(bool hide)
{
    _hideCustomerFields = hide;
    for (const QString &name : std::as_const(m_customerFields)) {
        if (showsField(name))
            field(name)->setVisible(!hide);
    }
    if (m_toggleCustomer) {
        m_toggleCustomer->setText(hide ? QStringLiteral("Show Customer Fields") : QStringLiteral("Hide Customer Fields"));
        m_toggleCustomer->setIcon(Icons::icon(hide ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
                                              QColor(0x25, 0x63, 0xEB), 20));
    }
}

void InvoiceFormScreen::_setDiscountType(const QString &type)
{
    _discountType = type;
    TextField *value = field(QStringLiteral("discountValue"));
    showDiscountType(m_discountTypeCombo, value, type);
    value->setHint(type == QLatin1String("percentage") ? QStringLiteral("0-100") : QStringLiteral("0.00"));
    _updateTotals();
}

// ---- Rows ----

QList<InvoiceItemRow *> InvoiceFormScreen::rows() const { return m_rowList->rows(); }

void InvoiceFormScreen::_addControllersForItem(const InvoiceItem &line)
{
    auto *row = new InvoiceItemRow(line, m_billType == kGstBill);
    m_rowList->append(row);
    // Positions change with removals and reorders, so each signal looks its row up.
    connect(row, &InvoiceItemRow::edited, this, [this, row] { _updateTotals(int(rows().indexOf(row))); });
    connect(row, &InvoiceItemRow::unitChosen, this, [this](const QString &) { _updateTotals(); });
    connect(row, &InvoiceItemRow::removeRequested, this, [this, row] {
        // Deleting the row from inside its own signal is put off to the event loop.
        QTimer::singleShot(0, this, [this, guard = QPointer<InvoiceItemRow>(row)] {
            if (guard)
                _removeItem(int(rows().indexOf(guard)));
        });
    });
}

void InvoiceFormScreen::_appendEmptyRow()
{
    InvoiceItem line;
    line.description = QString();
    line.quantity = 1;
    line.quantityType = QStringLiteral("Pcs");
    _items << line;
    _addControllersForItem(line);
    _updateTotals();
}

void InvoiceFormScreen::_addEmptyItem()
{
    _appendEmptyRow();
    _scrollItemsCardIntoView();
}

void InvoiceFormScreen::_scrollItemsCardIntoView()
{
    QTimer::singleShot(0, this, [this] {
        QScrollArea *area = scrollArea();
        if (!area || !m_itemsCard || !m_itemsCard->isVisible())
            return;
        QScrollBar *bar = area->verticalScrollBar();
        const int bottom = m_itemsCard->mapTo(area->widget(), QPoint(0, m_itemsCard->height())).y();
        const int target = std::clamp(bottom - area->viewport()->height(), bar->minimum(), bar->maximum());
        auto *anim = new QPropertyAnimation(bar, "value", bar);
        anim->setDuration(300);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        anim->setStartValue(bar->value());
        anim->setEndValue(target);
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void InvoiceFormScreen::_removeItem(int index)
{
    if (index < 0 || index >= _items.size())
        return;
    m_rowList->remove(index);
    _items.removeAt(index);
    _updateTotals();
}

void InvoiceFormScreen::_reorderItems(int oldIndex, int newIndex)
{
    if (oldIndex < newIndex)
        --newIndex;
    if (oldIndex < 0 || oldIndex >= _items.size() || newIndex < 0 || newIndex >= _items.size() || oldIndex == newIndex)
        return;
    _items.move(oldIndex, newIndex);
    m_rowList->move(oldIndex, newIndex);
}

void InvoiceFormScreen::clearRows()
{
    m_rowList->clear();
    _items.clear();
}

// ---- Totals ----

void InvoiceFormScreen::rebuildRow(int index)
{
    InvoiceItemRow *row = rows().at(index);
    _items[index] = InvoiceTotals::rebuildLine(_items[index], row->texts());
    row->setAmount(_items[index].total);
}

void InvoiceFormScreen::_updateTotals(std::optional<int> index)
{
    if (!m_rowList || !m_discountTypeCombo)
        return; // still building the page
    if (index && *index >= 0 && *index < _items.size()) {
        rebuildRow(*index);
    } else {
        for (int i = 0; i < _items.size(); ++i)
            rebuildRow(i);
    }
    InvoiceTotals::Terms terms;
    terms.gstBill = m_billType == kGstBill;
    terms.taxRate = field(QStringLiteral("taxRate"))->text();
    terms.discountType = _discountType;
    terms.discountValue = Numbers::plainAmount(field(QStringLiteral("discountValue"))->text());
    if (m_profileProvider && m_profileProvider->profile())
        terms.shopGstin = OptionalText::text(m_profileProvider->profile()->gstNumber);
    if (terms.gstBill)
        terms.customerGstin = field(QStringLiteral("clientGst"))->text();
    const InvoiceTotals::Figures f = InvoiceTotals::compute(_items, terms);
    // A stored bill shows and saves the figures it was stored with until something that
    // feeds them changes (bills of older versions were figured another way).
    m_storedFiguresShown = unchangedFromOpened(terms);
    _subtotal = m_storedFiguresShown ? m_invoice->subtotal : f.subtotal;
    _taxAmount = m_storedFiguresShown ? m_invoice->taxAmount : f.taxAmount;
    _discountAmount = m_storedFiguresShown ? m_invoice->discountAmount : f.discountAmount;
    _total = m_storedFiguresShown ? m_invoice->total : f.total;
    // Figures stored by an older rule show their tax alone, without rows that would not add up to it.
    m_rates = !m_storedFiguresShown || f.taxAmount == _taxAmount ? f.rates : QList<InvoiceTotals::RateTax>();
    refreshTotalsCard();
    _updateDueAmount();
}

bool InvoiceFormScreen::unchangedFromOpened(const InvoiceTotals::Terms &terms) const
{
    if (!m_invoice || !m_invoice->id || m_invoice->items.size() != _items.size())
        return false;
    if (InvoiceTotals::number(terms.taxRate) != m_invoice->taxRate || terms.discountType != m_invoice->discountType
        || InvoiceTotals::number(terms.discountValue) != m_invoice->discountValue)
        return false;
    for (qsizetype i = 0; i < _items.size(); ++i) {
        const InvoiceItem &now = _items[i];
        const InvoiceItem &was = m_invoice->items[i];
        if (now.quantity != was.quantity || now.unitPrice != was.unitPrice
            || (terms.gstBill && now.itemGstRate.value_or(0.0) != was.itemGstRate.value_or(0.0)))
            return false;
    }
    return true;
}

void InvoiceFormScreen::_updateDueAmount()
{
    const double paid = Numbers::typedAmount(field(QStringLiteral("paidAmount"))->text());
    field(QStringLiteral("dueAmount"))->setText(InvoiceTotals::dueText(InvoiceTotals::due(_total, paid)));
}

void InvoiceFormScreen::refreshTotalsCard()
{
    auto show = [](QLabel *label, double value) {
        const QString text = Money::screen(value);
        if (label->text() != text)
            label->setText(text);
    };
    show(m_subtotalLabel, _subtotal);
    show(m_gstLabel, _taxAmount);
    show(m_totalLabel, _total);
    show(m_discountLabel, -_discountAmount);
    m_discountLine->setVisible(_discountAmount > 0);
    // The rows by rate, as the printed bill shows them.
    const QList<InvoiceTotals::TaxRow> rows = InvoiceTotals::taxRows(m_rates);
    while (m_rateRows->count() > rows.size()) {
        QLayoutItem *item = m_rateRows->takeAt(m_rateRows->count() - 1);
        delete item->widget();
        delete item;
    }
    while (m_rateRows->count() < rows.size()) {
        QLabel *amount = nullptr;
        QWidget *row = _buildTotalRow(QString(), &amount);
        row->findChild<QLabel *>()->setObjectName(QStringLiteral("taxCaption"));
        amount->setObjectName(QStringLiteral("taxAmount"));
        m_rateRows->addWidget(row);
        row->show(); // at once, not when the loop next turns
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QWidget *row = m_rateRows->itemAt(int(i))->widget();
        QLabel *caption = row->findChild<QLabel *>(QStringLiteral("taxCaption"));
        if (caption->text() != rows[i].label)
            caption->setText(rows[i].label);
        show(row->findChild<QLabel *>(QStringLiteral("taxAmount")), rows[i].amount);
    }
    m_taxLines->setVisible(m_billType == kGstBill ? _taxAmount > 0
                                                  : InvoiceTotals::number(field(QStringLiteral("taxRate"))->text()) > 0);
}

// ---- Clear ----

void InvoiceFormScreen::_clearForm()
{
    _resetForNextBill();
    clearRows();
    _addEmptyItem();
    SnackBar::show(this, QStringLiteral("Form cleared"));
}

void InvoiceFormScreen::_resetForNextBill()
{
    for (TextField *f : std::as_const(m_fields))
        f->setErrorText(QString());
    if (m_invoiceProvider)
        field(QStringLiteral("invoiceNumber"))->setText(m_invoiceProvider->generateInvoiceNumber());
    for (const char *name : {"clientName", "clientPhone", "clientAddress", "rollNo", "className", "registrationNo",
                             "seatNo", "lockerNo", "paidAmount", "dueAmount", "roomNo", "section",
                             "studentFathersName", "aadharNo", "vehicleNo"})
        field(QString::fromLatin1(name))->setText(QString());
    field(QStringLiteral("taxRate"))->setText(QStringLiteral("0"));
    _date = Clock::now();
    field(QStringLiteral("date"))->setText(_dateDisplay());
    _feeFromMonth.reset();
    _feeToMonth.reset();
    _timingFrom.reset();
    _timingTo.reset();
    for (const char *name : {"feeFromMonth", "feeToMonth", "timingFrom", "timingTo"})
        field(QString::fromLatin1(name))->setText(QString());
    _paymentMode = QStringLiteral("Cash");
    m_paymentModeCombo->setCurrentIndex(0);
    // The next save stores a new bill; one already stored keeps its stock.
    _savedInvoiceNumber.reset();
    _savedInvoiceId.reset();
}

// ---- Saving ----

bool InvoiceFormScreen::validateForm()
{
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
    if (_paymentMode.isEmpty())
        ok = false;
    if (firstBad)
        revealField(firstBad);
    return ok;
}

bool InvoiceFormScreen::_checksBeforeSave()
{
    if (!validateForm()) {
        SnackBar::show(this, QStringLiteral("Please fill in the required data"), SnackBar::Kind::Error);
        return false;
    }
    _updateTotals();
    const bool anyDescribed = std::any_of(_items.cbegin(), _items.cend(),
                                          [](const InvoiceItem &line) { return !line.description.isEmpty(); });
    if (!anyDescribed) {
        SnackBar::show(this, QStringLiteral("Please add at least one valid item"), SnackBar::Kind::Error);
        return false;
    }
    const double paid = Numbers::typedAmount(field(QStringLiteral("paidAmount"))->text());
    const InvoiceTotals::Figures figures{_subtotal, _taxAmount, _discountAmount, _total,
                                         InvoiceTotals::due(_total, paid)};
    if (const QString error = InvoiceTotals::amountsError(_items, figures); !error.isEmpty()) {
        SnackBar::show(this, error, SnackBar::Kind::Error);
        return false;
    }
    return true;
}

QCoro::Task<bool> InvoiceFormScreen::_ensureProfileComplete()
{
    if (!m_profileProvider || !m_invoiceProvider || !m_itemProvider || !m_estimateProvider)
        throw AppError(QStringLiteral("The bills are not available"));
    m_profileProvider->loadProfile();
    if (m_profileProvider->isProfileComplete())
        co_return true;
    QPointer<InvoiceFormScreen> self(this);
    const bool goToProfile = co_await Dialogs::confirm(this, QStringLiteral("Profile Required"),
                                                       QStringLiteral("Please set up your profile before saving invoices."),
                                                       QStringLiteral("Go to Profile"), QStringLiteral("Cancel"));
    if (!self)
        co_return false;
    setSaving(false); // nothing was stored; the form may be saved again
    // The profile opens over the form, which is not waiting for it.
    if (goToProfile) {
        if (Navigator *nav = Navigator::of(this))
            nav->push(new ProfileScreen(false));
    }
    co_return false;
}

std::optional<qint64> InvoiceFormScreen::storedBillId() const
{
    if (isEditingStored())
        return m_invoice->id;
    return _savedInvoiceId;
}

std::optional<QString> InvoiceFormScreen::storedRemoteId(qint64 id) const
{
    if (m_invoice && m_invoice->id == id && m_invoice->remoteId && !m_invoice->remoteId->isEmpty())
        return m_invoice->remoteId;
    if (m_invoiceProvider) {
        for (const Invoice &held : m_invoiceProvider->invoices()) {
            if (held.id == id)
                return held.remoteId;
        }
    }
    if (const std::optional<Invoice> stored = DatabaseHelper::instance().getInvoice(id))
        return stored->remoteId;
    return m_invoice ? m_invoice->remoteId : std::nullopt;
}

Invoice InvoiceFormScreen::_buildCurrentInvoice(const QString &number) const
{
    auto text = [this](const char *name) { return field(QString::fromLatin1(name))->text(); };
    const QDateTime now = Clock::now();
    Invoice bill;
    bill.id = m_invoice ? m_invoice->id : std::nullopt;
    bill.invoiceNumber = number;
    bill.date = _date.value_or(now);
    bill.dueDate = now.addSecs(2592000);
    bill.clientName = text("clientName");
    bill.clientPhone = text("clientPhone");
    bill.clientAddress = text("clientAddress");
    bill.clientEmail = bill.companyEmail = bill.notes = QString();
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
    const double due = InvoiceTotals::number(text("dueAmount"));
    bill.status = due > 0 ? QStringLiteral("Pending") : QStringLiteral("Paid");
    if (m_billType == kGstBill) {
        const InvoiceTotals::GstSplit split = InvoiceTotals::gstSplit(m_rates);
        const bool keep = m_storedFiguresShown && m_invoice->cgstAmount && m_invoice->sgstAmount;
        bill.cgstRate = keep ? m_invoice->cgstRate : split.cgstRate;
        bill.sgstRate = keep ? m_invoice->sgstRate : split.sgstRate;
        bill.cgstAmount = keep ? m_invoice->cgstAmount : split.cgstAmount;
        bill.sgstAmount = keep ? m_invoice->sgstAmount : split.sgstAmount;
        bill.clientGstNumber = text("clientGst");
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
    bill.fathersName = m_billType == kSchool ? text("studentFathersName") : text("fathersName");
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
        Invoice record = _buildCurrentInvoice(field(QStringLiteral("invoiceNumber"))->text());
        record.id = storedBillId();
        const std::optional<qint64> converting = editing ? std::nullopt : m_estimateId;
        // The bill, its lines, its stock and the converted estimate's delete: one transaction.
        const Invoice stored = RecordSave::run([&] {
            const Invoice saved = m_invoiceProvider->saveBill(record, m_itemProvider);
            if (converting && !m_estimateProvider->deleteEstimate(*converting))
                throw AppError(EstimateProvider::goneText());
            return saved;
        });
        // From here on the form writes to this bill. An added bill is answered as it was built.
        if (!record.id || !editing)
            _savedInvoiceNumber = stored.invoiceNumber;
        if (record.id)
            record = stored;
        _savedInvoiceId = stored.id;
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
        if (Navigator *nav = Navigator::of(this))
            nav->popScreen(this, QVariant::fromValue(record));
        if (window)
            co_await showSuccessPopup(window, message);
        co_return true;
    } catch (const std::exception &e) {
        if (self) {
            SnackBar::showError(self, QStringLiteral("Error saving bill"), Log::currentExceptionText());
            setSaving(false);
        }
        Log::error(QStringLiteral("Error saving bill"), e);
        co_return false;
    }
}

QCoro::Task<std::optional<Invoice>> InvoiceFormScreen::_saveCurrentInvoiceForAction()
{
    QPointer<InvoiceFormScreen> self(this);
    // An action pressed while a save runs follows that save (which may close the form).
    while (_isSaving) {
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
        const QString number = field(QStringLiteral("invoiceNumber"))->text();
        Invoice record = _buildCurrentInvoice(number);
        record.id = storedBillId();
        if (record.id)
            record.remoteId = storedRemoteId(*record.id);
        // The first save converts the estimate, whichever way the bill is saved: the bill and
        // the estimate's delete in one transaction.
        const std::optional<qint64> converting = record.id ? std::nullopt : m_estimateId;
        record = RecordSave::run([&] {
            const Invoice saved = m_invoiceProvider->saveBill(record, m_itemProvider);
            if (converting && !m_estimateProvider->deleteEstimate(*converting))
                throw AppError(EstimateProvider::goneText());
            return saved;
        });
        if (converting)
            m_estimateId.reset();
        _savedInvoiceId = record.id;
        _savedInvoiceNumber = number;
        markWorkSaved();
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
