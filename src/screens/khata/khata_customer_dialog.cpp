/*
 * Builds the customer form, in its list and ledger shapes, and runs it inside an overlay. The
 * constructor lays out the widgets and fills them from the customer being edited; type changes go
 * through applyType() and photo changes through refreshPhoto(). A click on save runs validate(),
 * then emits submitted() with values(), which open() has wired to runSubmit(): it awaits the
 * caller's handler and closes the overlay once that succeeds. Fields are found by text key in
 * m_fields, so the keys used here must match those given to makeField(). The pickers and the save
 * are coroutines that can outlive the dialog, hence the QPointer guards.
 */
#include "screens/khata/khata_customer_dialog.h"

#include "platform/app_error.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "screens/customers/customer_dialog.h"
#include "services/storage/database_helper.h"
#include "utils/contact_helper.h"
#include "utils/image_utils.h"
#include "widgets/app_avatar.h"
#include "widgets/file_picker.h"
#include "widgets/form_sheet.h"
#include "widgets/gone_record.h"
#include "widgets/icons.h"
#include "widgets/overlay.h"
#include "widgets/snack_bar.h"
#include "widgets/section_card.h"
#include "widgets/text_field.h"
#include "widgets/palette.h"

#include <QComboBox>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <algorithm>
#include <memory>

namespace {
using Palette::kBlue;
} // namespace

// These texts are shown in the drop-down and also handed over as the customer's type, and
// applyType() compares against "Student" and "Supplier" literally. Changing a text here therefore
// needs the same change there.
const QStringList &KhataCustomerDialog::types()
{
    static const QStringList t = {QStringLiteral("Customer"), QStringLiteral("Student"), QStringLiteral("Supplier")};
    return t;
}

// Forwards to the general customer dialog, so both forms strip a stored number by one rule.
QString KhataCustomerDialog::phoneForEditing(const QString &stored)
{
    return CustomerDialog::phoneForEditing(stored);
}

// A field added to the form must be copied here as well as in values(); otherwise it is collected
// but does not reach the edit.
Customer::Changes KhataCustomerDialog::Values::changes() const
{
    Customer::Changes ch;
    ch.type = type;
    ch.name = name;
    ch.phone = phone;
    ch.address = address;
    ch.fathersName = fathersName;
    ch.className = className;
    ch.rollNo = rollNo;
    ch.section = section;
    ch.registrationNo = registrationNo;
    return ch;
}

// The key becomes both the object name and the entry in m_fields. Callers dereference
// m_fields.value(key) unchecked, and a missing key gives a null pointer there, so a key read
// anywhere must be made in both forms. The field starts without a parent and gets one when the
// caller adds it to a layout.
TextField *KhataCustomerDialog::makeField(const QString &key, const QString &label, const QString &icon)
{
    auto *f = new TextField(label);
    f->setObjectName(key);
    if (!icon.isEmpty())
        f->setLeadingIcon(icon);
    m_fields.insert(key, f);
    return f;
}

// `editing` is moved into m_editing, so the body must read the member and not the parameter. The
// order of the steps matters: all fields are made before they are filled, and applyType() and
// refreshPhoto() run last because they need the finished widgets.
KhataCustomerDialog::KhataCustomerDialog(Form form, std::optional<Customer> editing, QWidget *parent)
    : QFrame(parent), m_form(form), m_editing(std::move(editing))
{
    const bool ledger = form == Form::ledger;
    setObjectName(QStringLiteral("khataCustomerDialog"));
    // The selector names this object because QLabel is a QFrame too: a bare QFrame rule would also
    // give the labels inside the background and the rounded corners.
    setStyleSheet(QStringLiteral("QFrame#khataCustomerDialog { background: white; border-radius: %1px; }")
                      .arg(ledger ? 16 : 24));
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(30);
    shadow->setOffset(0, 10);
    shadow->setColor(QColor(0, 0, 0, 38));
    setGraphicsEffect(shadow);
    setMaximumWidth(500);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 20);
    outer->setSpacing(12);
    auto *head = new QHBoxLayout;
    auto *title = new QLabel(ledger || m_editing ? QStringLiteral("Edit Customer") : QStringLiteral("Add Customer"));
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700; color: #1F2937;"));
    if (!ledger) {
        // Balances the 32-pixel close button on the other side, which keeps the title near the
        // middle of the row.
        head->addSpacing(32);
        head->addWidget(title, 1, Qt::AlignCenter);
        auto *close = new QToolButton;
        close->setObjectName(QStringLiteral("closeButton"));
        close->setIcon(Icons::icon(QStringLiteral("close"), QColor(0x4B, 0x55, 0x63), 22));
        close->setToolTip(QStringLiteral("Close"));
        close->setAutoRaise(true);
        close->setFixedWidth(32);
        connect(close, &QToolButton::clicked, this, &KhataCustomerDialog::closeRequested);
        m_closeButton = close;
        head->addWidget(close);
    } else {
        head->addWidget(title, 1);
    }
    outer->addLayout(head);

    auto *scroll = new QScrollArea;
    // The form follows the width of the viewport. Its height would follow too, which is why
    // applyType() sets a minimum height on it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *formWidget = new QWidget;
    m_formWidget = formWidget;
    formWidget->setObjectName(QStringLiteral("formBody"));
    formWidget->setStyleSheet(QStringLiteral("QWidget#formBody { background: white; }"));
    auto *col = new QVBoxLayout(formWidget);
    col->setContentsMargins(0, 0, 8, 0);
    col->setSpacing(10);

    // Photo.
    m_photoPath = ledger && m_editing ? m_editing->localPhotoPath : std::nullopt;
    m_avatar = new AppAvatar(QString(), ledger ? 28 : 40, 14);
    if (!ledger) {
        auto *holder = new QWidget;
        holder->setFixedSize(84, 84);
        // The holder has no layout, so the avatar is parented and placed by hand: 80 pixels at
        // offset 2 leaves a 2-pixel rim in the 84-pixel holder. The camera button is made
        // afterwards and so stacks above it, ending flush with the lower right corner (56 + 28 =
        // 84).
        m_avatar->setParent(holder);
        m_avatar->setGeometry(2, 2, 80, 80);
        auto *camera = new QToolButton(holder);
        camera->setObjectName(QStringLiteral("photoButton"));
        camera->setIcon(Icons::icon(QStringLiteral("camera_alt"), Qt::white, 16));
        camera->setToolTip(QStringLiteral("Pick Photo"));
        camera->setGeometry(56, 56, 28, 28);
        camera->setStyleSheet(QStringLiteral("QToolButton { background: #2563EB; border-radius: 14px; border: 2px solid white; }"));
        camera->setCursor(Qt::PointingHandCursor);
        m_photoButton = camera;
        col->addWidget(holder, 0, Qt::AlignHCenter);
        auto *remove = new QPushButton(QStringLiteral("Remove Photo"));
        remove->setObjectName(QStringLiteral("removePhoto"));
        remove->setProperty("variant", QStringLiteral("text"));
        remove->setStyleSheet(QStringLiteral("color: #EF4444;"));
        m_removePhoto = remove;
        col->addWidget(remove, 0, Qt::AlignHCenter);
    } else {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(m_avatar);
        auto *upload = new QPushButton(QStringLiteral("Upload Photo"));
        upload->setObjectName(QStringLiteral("photoButton"));
        upload->setProperty("variant", QStringLiteral("outlined"));
        upload->setIcon(Icons::icon(QStringLiteral("upload"), kBlue, 18));
        m_photoButton = upload;
        row->addWidget(upload);
        auto *remove = new QPushButton(QStringLiteral("Remove"));
        remove->setObjectName(QStringLiteral("removePhoto"));
        remove->setProperty("variant", QStringLiteral("text"));
        m_removePhoto = remove;
        row->addWidget(remove);
        row->addStretch();
        col->addLayout(row);
    }
    // A slot cannot await, so the coroutine is started detached; pickPhoto() guards itself against
    // the dialog going away.
    connect(m_photoButton, &QAbstractButton::clicked, this,
            [this] { Async::startDetached(pickPhoto(), QStringLiteral("Error picking photo")); });
    connect(m_removePhoto, &QAbstractButton::clicked, this, [this] { removePhoto(); });

    col->addWidget(new QLabel(QStringLiteral("Type")));
    m_type = new QComboBox;
    m_type->setObjectName(QStringLiteral("typeCombo"));
    m_type->addItems(types());
    const QString type = m_editing ? m_editing->type : QStringLiteral("Customer");
    // A stored type outside the three standard ones is appended as a fourth item. Without that,
    // setCurrentText() would find no match and leave "Customer" selected, and the next save would
    // silently change the type. The match is case-sensitive, so "student" would become an item of
    // its own.
    if (m_type->findText(type) < 0)
        m_type->addItem(type);
    m_type->setCurrentText(type);
    // Connected after the stored type is selected: applyType() uses the name field and the student
    // block, and neither exists yet at this point.
    connect(m_type, &QComboBox::currentTextChanged, this, [this] { applyType(); });
    col->addWidget(m_type);

    TextField *name = makeField(QStringLiteral("name"), QStringLiteral("Customer Name"), QStringLiteral("person"));
    col->addWidget(name);
    TextField *phone = makeField(QStringLiteral("phone"), QStringLiteral("Mobile Number"), QStringLiteral("phone"));
    phone->setPrefix(QStringLiteral("+91 "));
    phone->setHint(QStringLiteral("10-digit mobile number"));
    phone->setInputFilter(InputFilters::phone(phone));
    // This merely suggests a keypad to on-screen keyboards; it does not restrict what can be
    // typed.
    phone->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_contacts = phone->setSuffixButton(QStringLiteral("contacts"), QStringLiteral("Pick from contacts"));
    connect(m_contacts, &QToolButton::clicked, this,
            [this] { Async::startDetached(pickContact(), QStringLiteral("Error picking contact")); });
    col->addWidget(phone);
    TextField *address = makeField(QStringLiteral("address"), QStringLiteral("Address"), QStringLiteral("location_on"));
    address->setMultiLine(2);
    col->addWidget(address);

    m_studentBlock = new QWidget;
    auto *student = new QVBoxLayout(m_studentBlock);
    student->setContentsMargins(0, 0, 0, 0);
    student->setSpacing(10);
    // Both branches must make the same five keys, since the prefill below and values() read them
    // whichever form is shown. They differ in labels, icons and arrangement.
    if (!ledger) {
        auto *caption = new QHBoxLayout;
        caption->addWidget(makeDivider(), 1);
        auto *c = new QLabel(QStringLiteral("Student Details"));
        c->setStyleSheet(QStringLiteral("color: #6B7280; font-weight: 600;"));
        caption->addWidget(c);
        caption->addWidget(makeDivider(), 1);
        student->addLayout(caption);
        student->addWidget(makeField(QStringLiteral("fathersName"), QStringLiteral("Father's Name"), QStringLiteral("person_outline")));
        auto *pair1 = new QHBoxLayout;
        pair1->addWidget(makeField(QStringLiteral("className"), QStringLiteral("Class"), QString()));
        pair1->addWidget(makeField(QStringLiteral("section"), QStringLiteral("Section"), QString()));
        student->addLayout(pair1);
        auto *pair2 = new QHBoxLayout;
        pair2->addWidget(makeField(QStringLiteral("rollNo"), QStringLiteral("Roll No"), QString()));
        pair2->addWidget(makeField(QStringLiteral("registrationNo"), QStringLiteral("Reg No"), QString()));
        student->addLayout(pair2);
    } else {
        student->addWidget(makeField(QStringLiteral("fathersName"), QStringLiteral("Father's Name (Optional)"), QString()));
        student->addWidget(makeField(QStringLiteral("className"), QStringLiteral("Class"), QString()));
        student->addWidget(makeField(QStringLiteral("rollNo"), QStringLiteral("Roll No (Optional)"), QString()));
        student->addWidget(makeField(QStringLiteral("section"), QStringLiteral("Section (Optional)"), QString()));
        student->addWidget(makeField(QStringLiteral("registrationNo"), QStringLiteral("Registration No (Optional)"), QString()));
    }
    col->addWidget(m_studentBlock);
    col->addStretch();
    scroll->setWidget(formWidget);
    outer->addWidget(scroll, 1);

    // An empty result means the field is valid. The trim serves the check alone: a name of spaces
    // is refused, but values() hands over the name as typed.
    name->setValidator([](const QString &t) { return t.trimmed().isEmpty() ? QStringLiteral("Enter name") : QString(); });
    // The length is counted in characters after trimming, with no upper limit: 9 are refused, 10
    // or 12 pass.
    phone->setValidator([](const QString &t) {
        if (t.trimmed().isEmpty())
            return QStringLiteral("Enter mobile");
        if (t.trimmed().size() < 10)
            return QStringLiteral("Enter 10-digit number");
        return QString();
    });

    if (m_editing) {
        name->setText(m_editing->name);
        // The ledger form starts with the number stripped of its country code, while the list form
        // shows it exactly as stored.
        phone->setText(ledger ? phoneForEditing(m_editing->phone) : m_editing->phone);
        address->setText(m_editing->address);
        // None is shown as an empty field, and optionalText() turns an empty field back into none,
        // so an untouched optional detail stays none after a save.
        m_fields.value(QStringLiteral("fathersName"))->setText(m_editing->fathersName.value_or(QString()));
        m_fields.value(QStringLiteral("className"))->setText(m_editing->className.value_or(QString()));
        m_fields.value(QStringLiteral("rollNo"))->setText(m_editing->rollNo.value_or(QString()));
        m_fields.value(QStringLiteral("section"))->setText(m_editing->section.value_or(QString()));
        m_fields.value(QStringLiteral("registrationNo"))->setText(m_editing->registrationNo.value_or(QString()));
    }
    // Connected after the prefill, so filling in the name does not redraw the avatar; the
    // refreshPhoto() call at the end covers the initial state.
    connect(name, &TextField::textChanged, this, [this] { refreshPhoto(); });

    m_save = new QPushButton(ledger ? QStringLiteral("Update")
                                    : m_editing ? QStringLiteral("Update Customer") : QStringLiteral("Save Customer"));
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setMinimumHeight(46);
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setStyleSheet(QStringLiteral("QPushButton { background: #2563EB; color: white; border: none; border-radius: 12px;"
                                         " font-weight: 700; padding: 0 20px; } QPushButton:hover { background: #1D4ED8; }"));
    // The values are read at the moment of the click, and just when both checks pass. The dialog
    // itself stores nothing and does not close here; that is left to whoever handles submitted().
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (validate())
            emit submitted(values());
    });
    if (ledger) {
        auto *row = new QHBoxLayout;
        row->addStretch();
        auto *cancel = new QPushButton(QStringLiteral("Cancel"));
        cancel->setObjectName(QStringLiteral("cancelButton"));
        cancel->setProperty("variant", QStringLiteral("text"));
        connect(cancel, &QPushButton::clicked, this, &KhataCustomerDialog::closeRequested);
        // The ledger form has no close button in its head, so Cancel takes that role for
        // closeButton() and emits the same signal.
        m_closeButton = cancel;
        row->addWidget(cancel);
        row->addWidget(m_save);
        outer->addLayout(row);
    } else {
        outer->addWidget(m_save);
    }
    applyType();
    refreshPhoto();
}

// Types other than Student and Supplier, including an appended one, get the customer label. Hiding
// the student block does not clear its fields: their texts are still there on switching back, and
// values() reads them whatever the type.
void KhataCustomerDialog::applyType()
{
    const QString type = m_type->currentText();
    const QString label = type == QLatin1String("Student")    ? QStringLiteral("Student Name")
                          : type == QLatin1String("Supplier") ? QStringLiteral("Supplier Name")
                                                              : QStringLiteral("Customer Name");
    m_fields.value(QStringLiteral("name"))->setLabel(label);
    // Must come before the layout is activated below, because a hidden block takes no room and the
    // minimum height depends on it.
    m_studentBlock->setVisible(type == QLatin1String("Student"));
    // The scroll area would squeeze the form below its layout's minimum.
    m_formWidget->layout()->activate();
    // Activating the layout first makes this minimum current at once instead of at the next event.
    // open() also reads it to choose the height of the dialog.
    m_formWidget->setMinimumHeight(m_formWidget->layout()->minimumSize().height());
}

// m_photoPath has three states: none (untouched), an empty text (removed) and a path. With a path
// the local picture is set and the remove button shows; in the other two states there is no local
// picture and no button. The cloud photo is dropped in the ledger form only by the empty text, not
// by none.
void KhataCustomerDialog::refreshPhoto()
{
    m_avatar->setName(m_fields.value(QStringLiteral("name"))->text().trimmed());
    m_avatar->setLocalPhotoPath(m_photoPath && !m_photoPath->isEmpty() ? m_photoPath : std::nullopt);
    // The ledger form shows the cloud photo until the photo is removed; the list form shows
    // only a newly picked photo.
    const bool cloud = m_form == Form::ledger && m_editing && !(m_photoPath && m_photoPath->isEmpty());
    m_avatar->setPhotoUrl(cloud ? m_editing->photoUrl : std::nullopt);
    m_removePhoto->setVisible(m_photoPath && !m_photoPath->isEmpty());
}

// Stores an optional that holds an empty text, not none: none would tell the handler to keep the
// stored photo.
void KhataCustomerDialog::removePhoto()
{
    m_photoPath = QString();
    refreshPhoto();
}

QCoro::Task<void> KhataCustomerDialog::pickPhoto()
{
    // The dialog may be destroyed while the picker is open, so the guard is taken before the wait
    // and checked before any member is touched. No file chosen leaves the photo as it was.
    QPointer<KhataCustomerDialog> self(this);
    const std::optional<QString> file = co_await FilePicker::pickImage(this);
    if (!self || !file)
        co_return;
    const std::optional<QString> saved =
        FormSheet::keepPickedPicture(this, *file, ImageUtils::kPhotoEdge, QStringLiteral("customers"), QStringLiteral("cust"));
    // Without a kept copy the previous photo stays in force.
    if (!saved)
        co_return;
    m_photoPath = saved;
    refreshPhoto();
}

QCoro::Task<void> KhataCustomerDialog::pickContact()
{
    QPointer<KhataCustomerDialog> self(this);
    const std::optional<ContactDetails> details = co_await ContactHelper::pickContactDetails(this);
    if (!self || !details)
        co_return;
    // A detail the contact has replaces what was typed; one it lacks leaves the field alone.
    // Setting the name also updates the avatar through textChanged.
    if (details->phone && !details->phone->isEmpty())
        m_fields.value(QStringLiteral("phone"))->setText(*details->phone);
    if (details->name && !details->name->isEmpty())
        m_fields.value(QStringLiteral("name"))->setText(*details->name);
}

// m_wantedHeight is 0 until open() sets it, so a dialog made directly reports its natural size.
QSize KhataCustomerDialog::sizeHint() const
{
    const QSize hint = QFrame::sizeHint();
    return m_wantedHeight > 0 ? QSize(hint.width(), m_wantedHeight) : hint;
}

bool KhataCustomerDialog::validate()
{
    // Both fields show their messages, whichever fails.
    const bool name = m_fields.value(QStringLiteral("name"))->validate();
    const bool phone = m_fields.value(QStringLiteral("phone"))->validate();
    // The results are taken into variables first, since && on the calls themselves would skip the
    // phone check after a bad name.
    return name && phone;
}

// There is no trimming here: an empty field gives none, but a single space is kept as a text.
std::optional<QString> KhataCustomerDialog::optionalText(const QString &key) const
{
    const QString t = m_fields.value(key)->text();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

KhataCustomerDialog::Values KhataCustomerDialog::values() const
{
    Values v;
    v.type = m_type->currentText();
    v.name = m_fields.value(QStringLiteral("name"))->text();
    v.phone = m_fields.value(QStringLiteral("phone"))->text();
    // Only the ledger form trims the number; the list form hands it over as typed, although its
    // check ignored outer spaces.
    if (m_form == Form::ledger)
        v.phone = v.phone.trimmed();
    v.address = m_fields.value(QStringLiteral("address"))->text();
    v.fathersName = optionalText(QStringLiteral("fathersName"));
    v.className = optionalText(QStringLiteral("className"));
    v.rollNo = optionalText(QStringLiteral("rollNo"));
    v.section = optionalText(QStringLiteral("section"));
    v.registrationNo = optionalText(QStringLiteral("registrationNo"));
    // In the ledger form this starts as the customer's stored local path, so an untouched photo
    // comes back as that path and not as none. A handler must not take every path for a newly
    // picked file.
    v.photoPath = m_photoPath;
    return v;
}

// Static, with its arguments taken by value, because it may still be running after the dialog is
// gone. The copy of `submit` matters in particular: if the handler is a coroutine lambda, its
// captures live in the function object and must last until the wait ends.
QCoro::Task<void> KhataCustomerDialog::runSubmit(QPointer<Overlay> overlay, Submit submit, Values values,
                                                 std::function<bool()> closedAsGone)
{
    try {
        co_await submit(values);
    } catch (const std::exception &e) {
        // The dialog stays open with what was typed, and says why nothing was saved; a customer
        // deleted on another counter meanwhile takes the dialog with her instead.
        Log::error(QStringLiteral("Error saving customer"), e);
        // The function is empty when a customer is being added, and calling an empty std::function
        // throws, so it is tested first. A true answer means the notice was given and the overlay
        // told to finish, so no save error follows.
        if (closedAsGone && closedAsGone())
            co_return;
        if (overlay)
            SnackBar::showError(overlay, QStringLiteral("Error saving customer"), AppError::textOf(e));
        co_return;
    }
    // The overlay may have been destroyed while the save ran; then there is nothing left to close.
    if (overlay)
        overlay->finish(true);
}

QCoro::Task<void> KhataCustomerDialog::open(QWidget *context, Form form, std::optional<Customer> editing, Submit submit)
{
    // `editing` is copied rather than moved, as it is read again below.
    auto *dialog = new KhataCustomerDialog(form, editing);
    auto *overlay = new Overlay(context, dialog);
    overlay->setMaxContentWidth(500);
    // Tall enough for the whole form when the window allows, never above 800.
    const int room = context && context->window() ? context->window()->height() - 48 : 800;
    // Relies on the constructor having run applyType(), which set the form's minimum. With a form
    // of 500, a window 900 high gives min(800, 852, 670) = 670 and one 600 high gives 552; one 250
    // high leaves room for 202, and the floor of 240 wins. The height is chosen once: if a later
    // change of type makes the form taller, the scroll area takes up the difference.
    dialog->m_wantedHeight = std::max(240, std::min({800, room, dialog->m_formWidget->minimumHeight() + 170}));
    QPointer<Overlay> guard(overlay);
    // The raw pointer is fine here because the overlay is also the context object, so the
    // connection ends with it.
    QObject::connect(dialog, &KhataCustomerDialog::closeRequested, overlay, [overlay] { overlay->finish(); });
    // A customer deleted on another counter closes her open dialog with the notice her ledger gives.
    std::function<bool()> closedAsGone;
    // A new customer has no stored record that could disappear, so the watch and the check after a
    // failed save are set up for edits alone.
    if (editing) {
        const QString id = editing->id;
        const QString name = editing->name;
        const QPointer<QWidget> opener(context);
        const QPointer<KhataCustomerDialog> shown(dialog);
        const auto exists = [id] { return DatabaseHelper::instance().getCustomer(id).has_value(); };
        // Holds guarded pointers and a copy of the name, since it can run long after open() was
        // called. It does nothing once the overlay is destroyed.
        const auto close = [guard, opener, shown, name] {
            if (!guard)
                return;
            // The notice goes to the opener if it still exists, otherwise to the overlay, and is
            // given before finish() while the dialog is still there to be passed along.
            GoneRecord::tell(opener ? opener.data() : guard.data(), GoneRecord::deletedElsewhere(name, shown.data()));
            guard->finish();
        };
        GoneRecord::follow(dialog, {QStringLiteral("completed_customers")}, exists, close);
        // Looks the customer up again after a failed save. If she is still stored it answers false
        // and runSubmit() shows the error; otherwise it closes the dialog as the watch above would
        // and answers true.
        closedAsGone = [exists, close] {
            if (exists())
                return false;
            close();
            return true;
        };
    }
    // closedAsGone is captured by value, so this connection must come after it is assigned; made
    // earlier, it would hold the empty function. The signal's values are passed by reference, but
    // runSubmit() takes its own copy, which lasts through the wait.
    QObject::connect(dialog, &KhataCustomerDialog::submitted, overlay, [guard, submit, closedAsGone](const Values &values) {
        Async::startDetached(runSubmit(guard, submit, values, closedAsGone), QStringLiteral("Error saving customer"));
    });
    // The outcome is not passed on: the caller resumes in the same way after a save, a cancel or a
    // deleted customer, and learns of a save through its own handler.
    co_await Overlay::run(overlay);
}
