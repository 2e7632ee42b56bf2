/*
 * Builds the customer form, fills it from the record being edited, and stores the result through
 * the customer provider. The fields live in a hash by name, and the chosen type decides which of
 * them are visible and which are written. Saving is a coroutine: it validates, waits for a
 * complete profile, then adds or updates, and a flag keeps a second save out meanwhile. Every way
 * out emits closed(), which open() turns into the end of the overlay and, after a successful save,
 * a popup over the page underneath.
 */
#include "screens/customers/customer_dialog.h"

#include "platform/async.h"
#include "providers/app_providers.h"
#include "providers/customer_provider.h"
#include "providers/profile_provider.h"
#include "screens/home/profile_gate.h"
#include "services/storage/database_helper.h"
#include "widgets/gone_record.h"
#include "widgets/app_avatar.h"
#include "widgets/form_sheet.h"
#include "widgets/icons.h"
#include "widgets/overlay.h"
#include "widgets/section_card.h"
#include "widgets/snack_bar.h"
#include "widgets/success_popup.h"
#include "widgets/text_field.h"

#include <QComboBox>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Words raises the first letter of each word and leaves the rest as typed, so "ravi McRae" becomes
// "Ravi McRae"; Letters raises every character.
enum class Caps { Words, Letters };

// Capitalises what the user types (text set by the program is left as it is).
void capitalise(TextField *field, Caps caps)
{
    QLineEdit *edit = field->lineEdit();
    // textEdited is emitted for typing but not for setText(), so writing the corrected text back
    // does not run this handler again.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, caps](const QString &text) {
        QString out = text;
        for (qsizetype i = 0; i < out.size(); ++i) {
            const bool wordStart = i == 0 || out.at(i - 1).isSpace();
            if (caps == Caps::Letters || wordStart)
                out[i] = out.at(i).toUpper();
        }
        if (out != text) {
            // setText() moves the cursor to the end; without putting it back, typing in the middle
            // of a name would jump. Characters are replaced one for one, so the old position still
            // fits.
            const int cursor = edit->cursorPosition();
            edit->setText(out);
            edit->setCursorPosition(cursor);
        }
    });
}

std::optional<QString> trimmedOrNone(bool keep, const TextField *field)
{
    // Absent and blank are different results: a field that does not apply to the type gives
    // nullopt, while one that applies but was left blank gives an empty string.
    if (!keep)
        return std::nullopt;
    return field->text().trimmed();
}

} // namespace

const QStringList &CustomerDialog::customerTypes()
{
    // Built once, on the first call. The order is the order of the entries in the type box, so the
    // first one is the type a new customer starts with. The strings are also what is stored and
    // what the other methods compare against, so renaming one here means changing those
    // comparisons too.
    static const QStringList types = {
        QStringLiteral("Customer"), QStringLiteral("Student"),  QStringLiteral("Client"),
        QStringLiteral("Vendor"),   QStringLiteral("Supplier"), QStringLiteral("Hotel Guest"),
        QStringLiteral("Library Member"), QStringLiteral("Tenant")};
    return types;
}

QString CustomerDialog::registrationLabel(const QString &type)
{
    if (type == QLatin1String("Customer"))
        return {};
    if (type == QLatin1String("Student"))
        return QStringLiteral("Reg. No");
    if (type == QLatin1String("Client") || type == QLatin1String("Vendor") || type == QLatin1String("Supplier"))
        return QStringLiteral("GST / Tax ID");
    if (type == QLatin1String("Hotel Guest"))
        return QStringLiteral("ID Proof No");
    if (type == QLatin1String("Library Member"))
        return QStringLiteral("Member ID");
    if (type == QLatin1String("Tenant"))
        return QStringLiteral("Agreement ID");
    // Reached by a type outside the built-in list, which the type box can hold when such a
    // customer is edited.
    return QStringLiteral("Registration No");
}

QString CustomerDialog::phoneForEditing(const QString &stored)
{
    // The form shows "+91 " as a fixed prefix, so the code comes off the text. "+91 1234567890"
    // and "911234567890" both become "1234567890", while "9123456789" has just eight characters
    // after its 91 and stays whole.
    if (stored.startsWith(QLatin1String("+91")))
        return stored.mid(3).trimmed();
    // A number that merely begins with 91 keeps it; only a code before a whole number comes off.
    if (stored.startsWith(QLatin1String("91")) && stored.mid(2).trimmed().size() == 10)
        return stored.mid(2).trimmed();
    return stored;
}

CustomerDialog::CustomerDialog(std::optional<Customer> editing, CustomerProvider *customers,
                               ProfileProvider *profile, QWidget *parent)
    : QFrame(parent), m_editing(std::move(editing)), m_customers(customers), m_profile(profile)
{
    setObjectName(QStringLiteral("customerDialog"));
    // The selector names this one frame, so the white background and round corners do not spread
    // to the widgets inside it.
    setStyleSheet(QStringLiteral("QFrame#customerDialog { background: white; border-radius: 20px; }"));
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(30);
    shadow->setOffset(0, 10);
    shadow->setColor(QColor(0, 0, 0, 38));
    setGraphicsEffect(shadow);
    // Three states matter from here on: no value means no local photo was set, an empty string
    // means the photo was removed, and anything else is the path of the picture. save() and
    // refreshAvatar() both depend on the difference.
    if (m_editing)
        m_photoPath = m_editing->localPhotoPath;

    const FormSheet::Frame frame =
        FormSheet::frame(this, m_editing ? QStringLiteral("edit") : QStringLiteral("person_add"),
                         m_editing ? QStringLiteral("Edit Customer") : QStringLiteral("Add Customer"), &m_close);
    frame.scroll->setObjectName(QStringLiteral("customerForm"));
    m_form = frame.formHost;
    QVBoxLayout *form = frame.form;

    m_photo = FormSheet::photoPicker();
    form->addWidget(m_photo.host, 0, Qt::AlignHCenter);

    // Each field is entered in m_fields under its name, which is how field(), applyType() and
    // save() find it later. A name spelled differently there would give a null pointer.
    auto makeField = [this](const QString &name, const QString &label, const QString &iconName) {
        return FormSheet::namedField(m_fields, name, label, iconName);
    };
    TextField *name = makeField(QStringLiteral("name"), QStringLiteral("Full Name"), QStringLiteral("person"));
    // A validator answers with the message to show, or with an empty string when the text is
    // acceptable. Spaces alone count as empty, matching the trimming done on save.
    name->setValidator([](const QString &t) { return t.trimmed().isEmpty() ? QStringLiteral("Name is required") : QString(); });
    capitalise(name, Caps::Words);
    form->addWidget(name);

    TextField *phone = makeField(QStringLiteral("phone"), QStringLiteral("Phone Number"), QStringLiteral("phone"));
    phone->setPrefix(QStringLiteral("+91 "));
    phone->setHint(QStringLiteral("10-digit number"));
    phone->setInputFilter(InputFilters::phone(phone));
    phone->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    phone->setValidator([](const QString &t) {
        if (t.trimmed().isEmpty())
            return QStringLiteral("Phone is required");
        if (t.trimmed().size() < 10)
            return QStringLiteral("Enter 10-digit number");
        return QString();
    });
    form->addWidget(phone);

    TextField *address = makeField(QStringLiteral("address"), QStringLiteral("Address"), QStringLiteral("location_on"));
    address->setMultiLine(2);
    form->addWidget(address);

    auto *typeLabel = new QLabel(QStringLiteral("Customer Type"));
    typeLabel->setStyleSheet(QStringLiteral("color: #374151; font-weight: 600;"));
    form->addWidget(typeLabel);
    m_type = new QComboBox;
    m_type->setObjectName(QStringLiteral("customerType"));
    m_type->addItems(customerTypes());
    form->addWidget(m_type);

    m_idBlock = new QWidget;
    auto *idCol = new QVBoxLayout(m_idBlock);
    idCol->setContentsMargins(0, 0, 0, 0);
    // Created without a label because the label depends on the type; applyType() sets it before
    // the form is first shown.
    TextField *reg = makeField(QStringLiteral("registrationNo"), QString(), QStringLiteral("badge"));
    capitalise(reg, Caps::Letters);
    idCol->addWidget(reg);
    form->addWidget(m_idBlock);

    m_studentBlock = new QWidget;
    m_studentBlock->setObjectName(QStringLiteral("studentDetails"));
    auto *student = new QVBoxLayout(m_studentBlock);
    student->setContentsMargins(0, 4, 0, 0);
    student->setSpacing(12);
    student->addWidget(makeDivider());
    auto *heading = new QLabel(QStringLiteral("Student Details"));
    heading->setStyleSheet(QStringLiteral("font-weight: 700; color: #1F2937;"));
    student->addWidget(heading);
    TextField *father = makeField(QStringLiteral("fathersName"), QStringLiteral("Father's Name"), QStringLiteral("person_outline"));
    capitalise(father, Caps::Words);
    student->addWidget(father);
    auto *row1 = new QHBoxLayout;
    row1->setSpacing(12);
    row1->addWidget(makeField(QStringLiteral("className"), QStringLiteral("Class"), QStringLiteral("class")));
    row1->addWidget(makeField(QStringLiteral("section"), QStringLiteral("Section"), QStringLiteral("view_module")));
    student->addLayout(row1);
    auto *row2 = new QHBoxLayout;
    row2->setSpacing(12);
    TextField *roll = makeField(QStringLiteral("rollNo"), QStringLiteral("Roll No"), QStringLiteral("format_list_numbered"));
    roll->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    row2->addWidget(roll);
    // The student's registration number is the same value as the ID field of other kinds.
    TextField *studentReg = makeField(QStringLiteral("studentRegistrationNo"), QStringLiteral("Reg. No"), QStringLiteral("badge"));
    capitalise(studentReg, Caps::Letters);
    row2->addWidget(studentReg);
    student->addLayout(row2);
    form->addWidget(m_studentBlock);

    QHBoxLayout *footer = FormSheet::footer(frame);
    footer->addStretch();
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setProperty("variant", QStringLiteral("text"));
    m_save = new QPushButton(QStringLiteral("Save"));
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setProperty("variant", QStringLiteral("filled"));
    m_save->setIcon(Icons::icon(QStringLiteral("save"), Qt::white, 18));
    footer->addWidget(m_cancel);
    footer->addWidget(m_save);

    // Start values
    if (m_editing) {
        name->setText(m_editing->name);
        phone->setText(phoneForEditing(m_editing->phone));
        address->setText(m_editing->address);
        father->setText(m_editing->fathersName.value_or(QString()));
        field(QStringLiteral("className"))->setText(m_editing->className.value_or(QString()));
        field(QStringLiteral("section"))->setText(m_editing->section.value_or(QString()));
        roll->setText(m_editing->rollNo.value_or(QString()));
        reg->setText(m_editing->registrationNo.value_or(QString()));
        // A record without a type is shown, and on saving stored, as "Customer".
        const QString type = m_editing->type.isEmpty() ? QStringLiteral("Customer") : m_editing->type;
        if (m_type->findText(type) < 0)
            m_type->addItem(type); // a kind written by another device stays as it is
        m_type->setCurrentText(type);
    }
    // Done before the two fields are connected, so an edited student's number appears in both from
    // the start.
    studentReg->setText(reg->text());
    // One registration value behind the two fields that show it.
    // The field's text now, not the signal's: a change announced after the capitalising
    // carries the text as typed and would undo it.
    connect(reg, &TextField::textChanged, this, [reg, studentReg] {
        // The comparison ends the exchange: once both fields hold the same text, neither sets the
        // other again.
        if (studentReg->text() != reg->text())
            studentReg->setText(reg->text());
    });
    connect(studentReg, &TextField::textChanged, this, [reg, studentReg] {
        if (reg->text() != studentReg->text())
            reg->setText(studentReg->text());
    });

    connect(m_type, &QComboBox::currentTextChanged, this, [this] { applyType(); });
    connect(name, &TextField::textChanged, this, [this] { refreshAvatar(); });
    connect(m_photo.camera, &QToolButton::clicked, this,
            [this] { Async::startDetached(pickPhoto(), QStringLiteral("Error picking photo")); });
    connect(m_photo.remove, &QToolButton::clicked, this, [this] {
        // An empty path rather than no value, so that save() can tell a removed photo from one
        // that was never set and drop the cloud picture as well.
        m_photoPath = QString();
        refreshAvatar();
    });
    connect(m_close, &QToolButton::clicked, this, [this] { emit closed(false, {}); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { emit closed(false, {}); });
    connect(m_save, &QPushButton::clicked, this, [this] { Async::startDetached(save(), QStringLiteral("Error saving customer")); });
    // The start values were set before the signals were connected, and a new customer sets none,
    // so the visible blocks and the avatar are brought into line by hand.
    applyType();
    refreshAvatar();
    // A customer deleted on another device takes her open dialog with her, as screens go.
    if (m_editing) {
        // The id is copied into the check, which looks the customer up in the database by it. A
        // new customer has no stored record to follow, so this applies to editing alone.
        const QString id = m_editing->id;
        GoneRecord::follow(
            this, {QStringLiteral("completed_customers")},
            [id] { return DatabaseHelper::instance().getCustomer(id).has_value(); }, [this] { closeGone(); });
    }
}

void CustomerDialog::closeGone()
{
    // The message goes over the page underneath, since this dialog is about to close; the dialog
    // itself serves when there is no opener or it has been destroyed. m_editing must hold a
    // customer here, which both callers make sure of.
    GoneRecord::tell(m_opener ? m_opener.data() : this, GoneRecord::deletedElsewhere(m_editing->name, this));
    emit closed(false, {});
}

QSize CustomerDialog::sizeHint() const
{
    // Adds 140 pixels to the height of the form and stops at 800: a form of 500 asks for 640, one
    // of 700 asks for 800 instead of 840 and leaves the rest to the scroll area.
    const int formHeight = m_form ? m_form->sizeHint().height() : 400;
    return {500, std::min(800, formHeight + 140)};
}

void CustomerDialog::applyType()
{
    const QString type = m_type->currentText();
    const bool student = type == QLatin1String("Student");
    // A student gets the student block, which has its own registration field, a plain "Customer"
    // gets neither block, and the other types get the single ID field. Hiding a field keeps its
    // text, so switching the type back brings it up again; save() leaves out what does not apply.
    m_studentBlock->setVisible(student);
    m_idBlock->setVisible(!student && type != QLatin1String("Customer"));
    field(QStringLiteral("registrationNo"))->setLabel(registrationLabel(type));
}

void CustomerDialog::refreshAvatar()
{
    const QString name = field(QStringLiteral("name"))->text().trimmed();
    // A blank name shows as "?", so the avatar has a letter to draw before anything is typed.
    m_photo.avatar->setName(name.isEmpty() ? QStringLiteral("?") : name);
    FormSheet::showPhoto(m_photo, m_photoPath, m_editing ? m_editing->photoUrl : std::nullopt);
}

QCoro::Task<void> CustomerDialog::pickPhoto()
{
    // The chosen path is just held in the dialog until save() writes it, so cancelling leaves the
    // customer's record as it was.
    co_await FormSheet::pickPhotoFor(this, QStringLiteral("customers"), QStringLiteral("cust"), [this](QString path) {
        m_photoPath = std::move(path);
        refreshAvatar();
    });
}

std::optional<QString> CustomerDialog::studentText(const QString &name) const
{
    // Gives a value for students alone. Changing a student to another type and saving therefore
    // clears the class, section, roll number and father's name.
    return trimmedOrNone(m_type->currentText() == QLatin1String("Student"), field(name));
}

QCoro::Task<void> CustomerDialog::save()
{
    // A second press while a save runs does nothing.
    if (m_saving)
        co_return;
    // Name and phone are the required fields; the others may be left blank.
    if (!FormSheet::validateAll({field(QStringLiteral("name")), field(QStringLiteral("phone"))}))
        co_return;
    // The dialog can be destroyed while the coroutine waits below, so after the wait no member may
    // be touched until this pointer has been checked.
    QPointer<CustomerDialog> self(this);
    // Set before the first co_await, since a second press can arrive during the wait. Each path
    // that leaves the dialog open for another try must clear it again.
    m_saving = true;
    const bool complete = co_await requireCompleteProfile(
        this, m_profile, QStringLiteral("Please set up your profile before saving customers."), m_opener);
    if (!self)
        co_return;
    // An incomplete profile or a missing provider ends the attempt but keeps the dialog and its
    // input.
    if (!complete || !m_customers) {
        m_saving = false;
        co_return;
    }
    const QString type = m_type->currentText();
    const QString name = field(QStringLiteral("name"))->text().trimmed();
    const QString phone = field(QStringLiteral("phone"))->text().trimmed();
    const QString address = field(QStringLiteral("address"))->text().trimmed();
    // The same field serves students too, because the student's registration field mirrors its
    // text into this one. A plain "Customer" stores no registration, even if text is left in the
    // hidden field.
    std::optional<QString> registration =
        trimmedOrNone(type != QLatin1String("Customer"), field(QStringLiteral("registrationNo")));
    // IDs are kept in capitals whatever reached the field (a paste, a program's text).
    if (registration)
        registration = registration->toUpper();
    try {
        if (!m_editing) {
            CustomerProvider::NewCustomer args;
            args.type = type;
            args.name = name;
            args.phone = phone;
            args.address = address;
            args.inKhata = false;
            args.fathersName = studentText(QStringLiteral("fathersName"));
            args.className = studentText(QStringLiteral("className"));
            args.rollNo = studentText(QStringLiteral("rollNo"));
            args.section = studentText(QStringLiteral("section"));
            args.registrationNo = registration;
            args.localPhotoPath = m_photoPath;
            m_customers->addCustomer(args);
            emit closed(true, QStringLiteral("Customer Added Successfully"));
            co_return;
        }
        // Starts from a copy of the record, so whatever the form does not show, such as the id, is
        // carried over unchanged.
        Customer c = *m_editing;
        c.type = type;
        c.name = name;
        c.phone = phone;
        c.address = address;
        c.fathersName = studentText(QStringLiteral("fathersName"));
        c.className = studentText(QStringLiteral("className"));
        c.rollNo = studentText(QStringLiteral("rollNo"));
        c.section = studentText(QStringLiteral("section"));
        c.registrationNo = registration;
        c.localPhotoPath = m_photoPath;
        // The cloud picture goes only when the photo was removed, which is the empty path. With no
        // local path, or with a newly picked one, the existing URL is kept.
        c.photoUrl = m_photoPath && m_photoPath->isEmpty() ? std::nullopt : m_editing->photoUrl;
        c.syncState = QStringLiteral("synced");
        if (!m_customers->updateCustomer(c)) {
            // Deleted meanwhile on another device: nothing was stored.
            m_saving = false;
            closeGone();
            co_return;
        }
        emit closed(true, QStringLiteral("Customer Updated Successfully"));
    } catch (const std::exception &e) {
        // A failed save leaves the dialog open with its input and clears the flag, so Save can be
        // pressed again. The pointer is checked first because the dialog may be gone by the time
        // the exception arrives here.
        if (self) {
            m_saving = false;
            SnackBar::showError(this, QStringLiteral("Error saving customer"), QString::fromUtf8(e.what()));
        }
    }
}

QCoro::Task<void> CustomerDialog::open(QWidget *context, std::optional<Customer> editing)
{
    AppProviders *tree = AppProviders::current();
    if (!tree || !context)
        co_return;
    QPointer<QWidget> opener(context);
    auto *dialog = new CustomerDialog(std::move(editing), tree->get<CustomerProvider>(), tree->get<ProfileProvider>());
    // Kept apart from the parent because the profile check and the deleted-record message need the
    // page underneath, not the dialog.
    dialog->setOpener(context);
    auto *overlay = new Overlay(context, dialog);
    // Only the dialog's own closed() signal ends the overlay, so a half-filled form is not lost to
    // a stray click outside it.
    overlay->setDismissible(false);
    overlay->setMaxContentWidth(500);
    QString message;
    // The message is captured by reference: it lives in this coroutine's frame, which stays alive
    // while it waits for the overlay. It remains empty on cancelling, and that is what suppresses
    // the popup below.
    QObject::connect(dialog, &CustomerDialog::closed, overlay, [overlay, &message](bool saved, const QString &text) {
        if (saved)
            message = text;
        overlay->finish(saved);
    });
    co_await Overlay::run(overlay);
    // The page may have been closed while the dialog was up, so it is checked again. The popup is
    // started on its own, and open() completes without waiting for it.
    if (opener && !message.isEmpty())
        Async::startDetached(showSuccessPopup(opener, message), QStringLiteral("Error showing popup"));
}
