/*
 * Builds the bill form, fills it from a given bill or from the starting rows of its bill type, and
 * resets it for the next bill. The constructor lays out the page first, then sets texts and rows,
 * then works out the totals, and leaves the profile load and a new bill's number to the first turn
 * of the event loop. Texts are kept by name in m_fields, while dates, times, months and item lines
 * are kept as members next to the text or row that displays them, so code that changes one must
 * refresh the other. The invoice, item and estimate providers are fetched from the tree on first
 * use, and the form still opens when there is no tree.
 */
#include "screens/billing/invoice_form_screen.h"
#include "widgets/section_card.h"

#include "screens/billing/bill_form_kit.h"

#include "screens/billing/discount_field.h"

#include "platform/async.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "services/storage/database_helper.h"
#include "widgets/gone_record.h"
#include "providers/app_providers.h"
#include "providers/estimate_provider.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "services/billing/invoice_totals.h"
#include "services/billing/paise.h"
#include "utils/bill_times.h"
#include "utils/format.h"
#include "widgets/icons.h"
#include "widgets/snack_bar.h"
#include "widgets/text_field.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {

// Reports a left click released on a read-only field.
class PickerClick : public QObject {
public:
    // The parent owns the filter, so passing the field itself as parent makes both go away
    // together.
    PickerClick(QObject *parent, std::function<void()> onClick) : QObject(parent), m_onClick(std::move(onClick)) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Acting on the release rather than the press means one call per click, and other mouse
        // buttons are ignored.
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            m_onClick();
        // Returning false passes the event on, so the line edit still handles its own mouse
        // release.
        return false;
    }

private:
    std::function<void()> m_onClick;
};

QString decimalText(double value) { return Numbers::shortest(value); }
// A stored amount with float noise (80.30000000000001) reads as its paisa value, so the form
// saves it as it stands.
QString amountText(double value) { return decimalText(Paise::exact(value) ? Paise::rupees(Paise::of(value)) : value); }

} // namespace

// ---- Opening ----

QStringList InvoiceFormScreen::presetRows(const std::optional<QString> &billType)
{
    // Built once and shared by every form. The texts become row descriptions in the order listed
    // here, so a school bill opens with eight rows, from "Admission Fee" to "Other".
    static const QHash<QString, QStringList> presets = {
        {BillForm::kSchool,
         {QStringLiteral("Admission Fee"), QStringLiteral("School Fee"), QStringLiteral("Travel Fee"),
          QStringLiteral("Tuition Fee"), QStringLiteral("Miscellaneous Charge"), QStringLiteral("Previous Dues"),
          QStringLiteral("Exam. Fee"), QStringLiteral("Other")}},
        {BillForm::kLibrary, {QStringLiteral("Fee"), QStringLiteral("Locker Charge"), QStringLiteral("AC Charge")}},
        {BillForm::kTuition, {QStringLiteral("Fee")}},
        {BillForm::kHotel, {QStringLiteral("Room Charge"), QStringLiteral("Room Service"), QStringLiteral("Additional Services")}},
        {BillForm::kRestaurant, {QStringLiteral("Main Course"), QStringLiteral("Desserts"), QStringLiteral("Additional Items")}},
        {BillForm::kHouseRent, {QStringLiteral("Room Rent"), QStringLiteral("Electricity Bill"), QStringLiteral("Water Bill")}},
    };
    // No bill type and a type without an entry both give an empty list, which _addStartingRows
    // answers with a single empty row.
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
    m_tree = AppProviders::current();
    // Without a provider tree this pointer and the lazily fetched ones stay null, so their users
    // check before calling.
    if (m_tree)
        m_profileProvider = m_tree->get<ProfileProvider>();
    // Has to be set before buildPage, whose last step applies it to the placed fields. An empty
    // bill type compares unequal, so the customer fields are shown then.
    _hideCustomerFields = m_billType == BillForm::kFastBillType;
    buildPage();
    guardTypedWork();

    m_fields.setText(QStringLiteral("date"), _dateDisplay());
    if (!m_invoice) {
        // Only a form opened without a bill gets starting rows; a given bill brings its own lines,
        // even if it has none.
        _addStartingRows();
    } else {
        _loadInvoiceData(*m_invoice);
    }

    // Runs after either branch, because fields set during loading can trigger a recalculation
    // before the lines are in _items.
    _updateTotals();
    // A stored bill deleted on another device while it is edited here cannot be saved: the
    // form closes with a notice.
    if (isEditingStored()) {
        // Both m_invoice and its id are dereferenced here, so isEditingStored must be true only
        // when both are set. The id is copied, which keeps the existence check independent of the
        // form's members.
        const qint64 id = *m_invoice->id;
        GoneRecord::watch(
            this, {QStringLiteral("completed_invoices")},
            [id] { return DatabaseHelper::instance().getInvoice(id).has_value(); },
            [this] { return GoneRecord::deletedElsewhere(QStringLiteral("Bill ") + m_invoice->invoiceNumber, this); });
    }

    // A zero timer fires once control is back in the event loop, after the constructor has
    // returned. With this as its context it is dropped if the form is destroyed first.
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
    // Each preset becomes a line of quantity 1 in "Pcs" with no price set here. The line goes into
    // _items together with its row of controls, because the two lists are matched by position.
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

// Fetches the provider on first use and keeps it for later calls. The result is null when there is
// no tree, so callers have to check it.
InvoiceProvider *InvoiceFormScreen::invoiceHolder()
{
    if (!m_invoiceProvider && m_tree)
        m_invoiceProvider = m_tree->get<InvoiceProvider>();
    return m_invoiceProvider;
}

// The const counterpart of invoiceHolder: it asks has before get, so merely looking for the
// provider does not bring one into being, and it does not store what it finds.
InvoiceProvider *InvoiceFormScreen::madeInvoiceHolder() const
{
    if (m_invoiceProvider)
        return m_invoiceProvider;
    return m_tree && m_tree->has<InvoiceProvider>() ? m_tree->get<InvoiceProvider>() : nullptr;
}

ItemProvider *InvoiceFormScreen::itemHolder()
{
    if (!m_itemProvider && m_tree)
        m_itemProvider = m_tree->get<ItemProvider>();
    return m_itemProvider;
}

EstimateProvider *InvoiceFormScreen::estimateHolder()
{
    if (!m_estimateProvider && m_tree)
        m_estimateProvider = m_tree->get<EstimateProvider>();
    return m_estimateProvider;
}

// Uses a provider that already exists, else reads the next number through the static function.
// Showing a number therefore never needs the invoice provider to be created, and it also works
// without a tree.
QString InvoiceFormScreen::nextNumber() const
{
    if (const InvoiceProvider *held = madeInvoiceHolder())
        return held->generateInvoiceNumber();
    return InvoiceProvider::nextStoredInvoiceNumber();
}

void InvoiceFormScreen::_afterFirstFrame()
{
    // The catalogue is read when the item picker opens or a save takes stock, not here.
    try {
        // A failing load is caught here so that the number and print format below are still set.
        if (m_profileProvider)
            m_profileProvider->loadProfile();
    } catch (const std::exception &e) {
        // Not shown: the form works without it.
        Log::error(QStringLiteral("Error loading invoice form data"), e);
    }
    // m_invoice is also set for a bill that is given but not yet stored, such as a converted
    // estimate; its number came from _loadInvoiceData and is not replaced.
    if (!m_invoice) {
        // A new bill always opens with the next number, also when a load above failed.
        m_fields.setText(QStringLiteral("invoiceNumber"), nextNumber());
        // The profile's default applies to new bills only. A loaded bill already has its own
        // format, and without a default the member keeps its initial value.
        if (m_profileProvider && m_profileProvider->defaultPrintFormat())
            _printFormat = *m_profileProvider->defaultPrintFormat();
    }
    // A loaded bill's totals are worked out a second time, now that the profile load has been
    // attempted.
    if (m_invoice)
        _updateTotals();
}

// Copies a bill into the form: plain texts go straight to m_fields, while dates, times and months
// are parsed into members first and displayed from there. The discount type goes in before its
// value, and the item lines come near the end, so the totals are only final after the
// constructor's own _updateTotals.
void InvoiceFormScreen::_loadInvoiceData(const Invoice &bill)
{
    // Fields the page lacks keep their text without a widget, and save it as it was.
    auto set = [this](const char *name, const QString &text) { m_fields.setText(QString::fromLatin1(name), text); };
    // A missing optional text and an empty one look the same in the form: both become an empty
    // string.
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
    set(m_billType == BillForm::kSchool ? "studentFathersName" : "fathersName", opt(bill.fathersName));
    set("aadharNo", opt(bill.aadharNo));
    set("vehicleNo", opt(bill.vehicleNo));
    // An invalid date is kept as "none". The date field then shows today through _dateDisplay,
    // while _date itself stays empty.
    _date = bill.date.isValid() ? std::optional<QDateTime>(bill.date) : std::nullopt;
    // The form shows no due date: a stored bill, or a converted estimate's, keeps the one it has.
    _dueDate = bill.dueDate.isValid() ? std::optional<QDateTime>(bill.dueDate) : std::nullopt;
    set("date", _dateDisplay());
    // Missing and empty texts both mean that no time was given, so the parser only sees real text.
    auto time = [](const std::optional<QString> &text) -> std::optional<QTime> {
        if (!text || text->isEmpty())
            return std::nullopt;
        return BillTimes::parse(*text);
    };
    // The fields are filled from the parsed time and not from the stored text, so they show the
    // form's own time format.
    _timingFrom = time(bill.fromTime);
    _timingTo = time(bill.toTime);
    set("timingFrom", _timingFromDisplay());
    set("timingTo", _timingToDisplay());
    // Months are stored as ISO dates and shown by month and year: 2024-04-01 is displayed as "Apr
    // 2024". As with times, missing or empty text leaves the member unset and the field blank.
    auto month = [](const std::optional<QString> &text) -> std::optional<QDateTime> {
        if (!text || text->isEmpty())
            return std::nullopt;
        return Dates::parseIso(*text);
    };
    _feeFromMonth = month(bill.feeFromMonth);
    _feeToMonth = month(bill.feeToMonth);
    set("feeFromMonth", _feeFromMonth ? Dates::format(*_feeFromMonth, QStringLiteral("MMM yyyy")) : QString());
    set("feeToMonth", _feeToMonth ? Dates::format(*_feeToMonth, QStringLiteral("MMM yyyy")) : QString());
    set("paidAmount", bill.paidAmount ? amountText(*bill.paidAmount) : QStringLiteral("0"));
    set("dueAmount", bill.dueAmount ? amountText(*bill.dueAmount) : QString());
    // A bill without a payment mode is treated as paid in "Cash", the same mode a reset form
    // starts with.
    _paymentMode = bill.paymentMode.value_or(QStringLiteral("Cash"));
    // A mode the drop-down lacks (written elsewhere) is shown as stored, not as "Cash".
    if (m_paymentModeCombo->findText(_paymentMode) < 0)
        m_paymentModeCombo->addItem(_paymentMode);
    // The index is looked up again because the mode may only just have been appended to the list.
    m_paymentModeCombo->setCurrentIndex(m_paymentModeCombo->findText(_paymentMode));
    // Set before the value, so that when the value's text change recalculates the totals, a 10 is
    // already read as a percentage or as an amount, whichever the bill uses.
    _setDiscountType(bill.discountType);
    set("discountValue", amountText(bill.discountValue));
    // The whole list is copied first and the rows are then built from it in order, so row i shows
    // line i. Building a row must not add to _items, which is being iterated.
    _items = bill.items;
    for (const InvoiceItem &line : std::as_const(_items))
        _addControllersForItem(line);
    // Bills stored without a print format fall back to "a4"; the profile's default is not
    // consulted for them.
    _printFormat = bill.printFormat.value_or(QStringLiteral("a4"));
}

// ---- Texts of dates and times ----

QString InvoiceFormScreen::_dateDisplay() const
{
    // Without a chosen date the current day is shown, for example "05 Apr 2024"; displaying it
    // does not set _date.
    return Dates::format(_date.value_or(Clock::now()), QStringLiteral("dd MMM yyyy"));
}

QString InvoiceFormScreen::_timingFromDisplay() const { return _timingFrom ? BillTimes::text(*_timingFrom) : QString(); }

QString InvoiceFormScreen::_timingToDisplay() const { return _timingTo ? BillTimes::text(*_timingTo) : QString(); }

// ---- Page ----

void InvoiceFormScreen::addField(const QString &name, const QString &label, const QString &hint,
                                 std::function<void(TextField *)> configure)
{
    // Registers a maker instead of a widget, so a field the bill type does not show can exist as
    // text alone. The maker may run after buildPage has returned, so everything it uses is
    // captured by value, apart from the form itself.
    m_fields.add(name, [this, name, label, hint, configure = std::move(configure)] {
        auto *f = new TextField(label, this);
        f->setObjectName(name);
        if (!hint.isEmpty())
            f->setHint(hint);
        f->hide(); // until the bill type puts it on the page
        // Runs while the field is being made, which puts validators, filters and signal
        // connections in place before anyone else gets the widget.
        if (configure)
            configure(f);
        return f;
    });
}

TextField *InvoiceFormScreen::field(const QString &name) const
{
    return m_fields.widget(name);
}

// Moves a field into a card's layout and makes it visible, since fields start hidden. The name is
// recorded, because showsField answers from this record.
void InvoiceFormScreen::placeField(QLayout *layout, const QString &name)
{
    TextField *f = field(name);
    layout->addWidget(f);
    f->show();
    m_pageFields << name;
}

// Tells whether the field belongs to the page, not whether it can be seen now: a customer field
// that is toggled off still counts.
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
    // The icon carries its own pixmap for the disabled state, white at 110 of 255 opacity (about
    // 43%), so an unavailable preview looks dimmed on the app bar.
    QIcon eye = Icons::icon(QStringLiteral("visibility"), Qt::white, 24);
    eye.addPixmap(Icons::icon(QStringLiteral("visibility"), QColor(255, 255, 255, 110), 24).pixmap(24, 24),
                  QIcon::Disabled);
    m_previewButton->setIcon(eye);
    // The slot cannot wait for a coroutine, so it is started detached, with the text that
    // describes a failure.
    connect(m_previewButton, &QToolButton::clicked, this,
            [this] { Async::startDetached(_previewInvoice(), QStringLiteral("Error previewing invoice")); });
    setMaxBodyWidth(900);
    setBodyMargins(16, 24, 16, 24);

    const QString type = m_billType.value_or(QString());
    // Every field the form keeps, also those its bill type does not show.
    const bool studentName = type == BillForm::kSchool || type == BillForm::kLibrary || type == BillForm::kTuition;
    const QString nameLabel = studentName ? QStringLiteral("Student Name")
                              : type == BillForm::kHouseRent ? QStringLiteral("Renter Name")
                                                   : QStringLiteral("Customer Name");
    // Narrower than studentName: a school bill asks for a student name but still labels its number
    // "Invoice No", while library and tuition bills say "Receipt No".
    const bool receipt = type == BillForm::kLibrary || type == BillForm::kTuition;
    // The read-only date, time and month fields open their pickers on a click anywhere.
    auto opensPicker = [this](TextField *f, std::function<QCoro::Task<void>()> open) {
        // Read-only stops typing, so the text can only come from code that also sets the matching
        // date, time or month member. The filter is a child of the field and lives as long as it
        // does.
        f->setReadOnly(true);
        f->lineEdit()->setCursor(Qt::PointingHandCursor);
        f->lineEdit()->installEventFilter(new PickerClick(f, [open] {
            Async::startDetached(open(), QStringLiteral("Error picking date"));
        }));
    };
    // Field checks run only when an action validates the form; a change of a figure's field
    // works the totals out again.
    auto required = [](const char *message) { return Validators::required(QString::fromLatin1(message)); };
    // Copied into the field makers below, since those can run after this local is gone.
    auto updatesTotals = [this](TextField *f) { connect(f, &TextField::textChanged, this, [this] { _updateTotals(); }); };
    addField(QStringLiteral("date"), QStringLiteral("Date"), QStringLiteral("Select date"), [=, this](TextField *f) {
        opensPicker(f, [this] { return _pickDate(); });
        f->setValidator(required("Please select a date"));
    });
    addField(QStringLiteral("invoiceNumber"), receipt ? QStringLiteral("Receipt No") : QStringLiteral("Invoice No"),
             QStringLiteral("Enter invoice number"),
             [=](TextField *f) { f->setValidator(required("Please enter invoice number")); });
    addField(QStringLiteral("clientName"), nameLabel, {}, [=](TextField *f) {
        // The name is optional on a fast bill; the other types, and a form without a type, require
        // one.
        if (type != BillForm::kFastBillType)
            f->setValidator(required(studentName ? "Please enter student name" : "Please enter customer name"));
    });
    addField(QStringLiteral("studentFathersName"), QStringLiteral("Father's Name (Optional)"));
    addField(QStringLiteral("fathersName"),
             type == BillForm::kHouseRent ? QStringLiteral("Guardian Name") : QStringLiteral("Father's Name"));
    addField(QStringLiteral("clientPhone"), QStringLiteral("Mobile No"), {}, [this](TextField *phone) {
        phone->setPrefix(QStringLiteral("+91 "));
        phone->setInputFilter(InputFilters::phone(phone));
        QToolButton *contacts = phone->setSuffixButton(QStringLiteral("contacts"), QStringLiteral("Pick Contact"));
        contacts->setObjectName(QStringLiteral("pickContact"));
        connect(contacts, &QToolButton::clicked, this,
                [this] { Async::startDetached(_pickContact(), QStringLiteral("Error picking contact")); });
        // The check counts characters: empty text passes because the number is optional, nine
        // characters fail, and ten or more pass.
        phone->setValidator([](const QString &text) {
            // Ten digits at least; longer numbers (landlines with codes, other countries) keep theirs.
            return !text.isEmpty() && text.size() < 10 ? QStringLiteral("Enter a valid 10-digit number") : QString();
        });
    });
    addField(QStringLiteral("clientAddress"), QStringLiteral("Address"));
    // The customer's state decides between CGST + SGST and IGST.
    addField(QStringLiteral("clientGst"), QStringLiteral("Customer GSTIN (Optional)"), {}, [=](TextField *f) {
        updatesTotals(f);
        f->setValidator(Validators::gstin());
        // A GSTIN kept before it was checked shows what is wrong with it once its text is in.
        QTimer::singleShot(0, f, [f] {
            if (!f->text().trimmed().isEmpty())
                f->validate();
        });
    });
    addField(QStringLiteral("roomNo"), type == BillForm::kRestaurant  ? QStringLiteral("Table No")
                                       : type == BillForm::kHouseRent ? QStringLiteral("Flat/Room No")
                                                                      : QStringLiteral("Room No"));
    addField(QStringLiteral("aadharNo"), QStringLiteral("Aadhar No (Optional)"));
    addField(QStringLiteral("vehicleNo"), QStringLiteral("Vehicle No (Optional)"));
    addField(QStringLiteral("rollNo"), QStringLiteral("Roll No (Optional)"));
    addField(QStringLiteral("className"), QStringLiteral("Class"));
    addField(QStringLiteral("section"), QStringLiteral("Section (Optional)"));
    addField(QStringLiteral("registrationNo"), QStringLiteral("Registration No (Optional)"));
    addField(QStringLiteral("seatNo"), QStringLiteral("Seat No"));
    addField(QStringLiteral("lockerNo"), QStringLiteral("Locker No"));
    addField(QStringLiteral("timingFrom"), QStringLiteral("From Time (Optional)"), QStringLiteral("10:00 AM"),
             [=, this](TextField *f) { opensPicker(f, [this] { return _pickTime(true); }); });
    addField(QStringLiteral("timingTo"), QStringLiteral("To Time (Optional)"), QStringLiteral("01:00 PM"),
             [=, this](TextField *f) { opensPicker(f, [this] { return _pickTime(false); }); });
    addField(QStringLiteral("feeFromMonth"), QStringLiteral("From Month"), QStringLiteral("e.g. Apr 2024"),
             [=, this](TextField *f) { opensPicker(f, [this] { return _pickMonth(true); }); });
    addField(QStringLiteral("feeToMonth"), QStringLiteral("To Month"), QStringLiteral("e.g. Jun 2024"),
             [=, this](TextField *f) { opensPicker(f, [this] { return _pickMonth(false); }); });
    addField(QStringLiteral("taxRate"), QStringLiteral("GST Rate (%) (Optional)"), {}, [=](TextField *f) {
        f->setValidator(&InvoiceTotals::taxRateError);
        updatesTotals(f);
    });
    addField(QStringLiteral("discountValue"), QStringLiteral("Discount Amount"), QStringLiteral("0.00"),
             [=, this](TextField *f) {
                 // The extra check reads _discountType and _subtotal when validation runs, not
                 // when the field is made, so it judges the value by the current type and lines.
                 f->setValidator(Validators::amount(QStringLiteral("Invalid value"), Numbers::kAmountDecimals,
                                                    [this](const QString &text) {
                                                        return InvoiceTotals::discountError(_discountType, text, _subtotal);
                                                    }));
                 updatesTotals(f);
             });
    addField(QStringLiteral("paidAmount"), QStringLiteral("Paid Amount"), QStringLiteral("Enter paid amount"),
             [this](TextField *f) {
                 f->setPrefix(QStringLiteral("₹ "));
                 // Checked against the total at the moment of validation, so an amount accepted
                 // earlier can be refused after lines are removed.
                 f->setValidator(Validators::amount(QStringLiteral("Enter a valid amount"), Numbers::kAmountDecimals,
                                                    [this](const QString &text) { return InvoiceTotals::paidError(text, _total); }));
                 // A payment changes what is still due but not the totals, so only the due amount
                 // is worked out again.
                 connect(f, &TextField::textChanged, this, [this] { _updateDueAmount(); });
             });
    addField(QStringLiteral("dueAmount"), QStringLiteral("Due Amount"), {}, [=](TextField *due) {
        due->setPrefix(QStringLiteral("₹ "));
        // The due amount is calculated, so it is for display and cannot be typed over.
        due->setReadOnly(true);
        due->setValidator(required("Due amount required"));
    });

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
    // Has to follow the cards: only fields already placed on the page are shown or hidden, and the
    // toggle gets its text and icon here.
    _setHideCustomerFields(_hideCustomerFields);
}

void InvoiceFormScreen::_setHideCustomerFields(bool hide)
{
    _hideCustomerFields = hide;
    // Asking showsField first keeps fields outside this bill type's page from being made visible
    // without a place in a layout. Hiding leaves the texts alone, so they are still there when the
    // fields are shown again.
    for (const QString &name : std::as_const(m_customerFields)) {
        if (showsField(name))
            field(name)->setVisible(!hide);
    }
    // The toggle may be absent, so it is updated only when it exists; its text and icon name the
    // action a click performs, not the present state.
    if (m_toggleCustomer) {
        m_toggleCustomer->setText(hide ? QStringLiteral("Show Customer Fields") : QStringLiteral("Hide Customer Fields"));
        m_toggleCustomer->setIcon(Icons::icon(hide ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
                                              QColor(0x25, 0x63, 0xEB), 20));
    }
}

// The one place that changes the discount type, used for loading too, so that the member, the
// drop-down, the value field and the totals agree. The member is set first because the totals are
// worked out from it.
void InvoiceFormScreen::_setDiscountType(const QString &type)
{
    _discountType = type;
    TextField *value = field(QStringLiteral("discountValue"));
    showDiscountType(m_discountTypeCombo, value, type);
    value->setHint(type == QLatin1String("percentage") ? QStringLiteral("0-100") : QStringLiteral("0.00"));
    _updateTotals();
}

// ---- Clear ----

void InvoiceFormScreen::_clearForm()
{
    // The reset covers fields and saved state but leaves the rows alone, so they are cleared
    // separately and one empty row is added to type into.
    _resetForNextBill();
    clearRows();
    _addEmptyItem();
    SnackBar::show(this, QStringLiteral("Form cleared"));
}

void InvoiceFormScreen::_resetForNextBill()
{
    // Only fields that have a widget can show an error, so only those are visited; the texts below
    // are reset by name for every listed field, with or without a widget.
    for (TextField *f : m_fields.made())
        f->setErrorText(QString());
    // Asked for again on each reset, so a bill stored since the form opened is taken into account.
    m_fields.setText(QStringLiteral("invoiceNumber"), nextNumber());
    for (const char *name : {"clientName", "clientPhone", "clientAddress", "rollNo", "className", "registrationNo",
                             "seatNo", "lockerNo", "paidAmount", "dueAmount", "roomNo", "section",
                             "studentFathersName", "aadharNo", "vehicleNo"})
        m_fields.setText(QString::fromLatin1(name), QString());
    m_fields.setText(QStringLiteral("taxRate"), QStringLiteral("0"));
    // The date becomes the moment of the reset, so a form left open since yesterday does not carry
    // the old day into the next bill.
    _date = Clock::now();
    m_fields.setText(QStringLiteral("date"), _dateDisplay());
    // The members are emptied along with their texts below; clearing only the texts would leave
    // the old months and times behind blank fields.
    _feeFromMonth.reset();
    _feeToMonth.reset();
    _timingFrom.reset();
    _timingTo.reset();
    for (const char *name : {"feeFromMonth", "feeToMonth", "timingFrom", "timingTo"})
        m_fields.setText(QString::fromLatin1(name), QString());
    _paymentMode = QStringLiteral("Cash");
    // Relies on "Cash" being the first entry of the drop-down. Modes added while loading a bill
    // are appended at the end and do not move it.
    m_paymentModeCombo->setCurrentIndex(0);
    // The next save stores a new bill; one already stored keeps its stock.
    _savedInvoiceNumber.reset();
    // The number and the id are dropped together, since they identify the same stored bill.
    _savedInvoiceId.reset();
    // No field shows the due date, so a value left here would pass unnoticed into the next bill.
    _dueDate.reset();
}
