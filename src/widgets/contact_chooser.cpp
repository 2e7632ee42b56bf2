/*
 * Lets the user pick one contact out of a contact file. DesktopContactPicker hands its base class
 * two steps, opening the file and choosing among the cards, and reports failures in the window of
 * the screen that asked. The chooser shows a searchable list in an overlay, suspends until that
 * finishes, and turns the resulting row number back into a contact. The asker is held by QPointer
 * throughout, as its screen may close while a dialog is open.
 */
#include "widgets/contact_chooser.h"

#include "platform/app_error.h"
#include "widgets/dialogs.h"
#include "widgets/file_picker.h"
#include "widgets/overlay.h"
#include "widgets/search_field.h"
#include "widgets/snack_bar.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The window of the screen that asked. The active window is not it: right after the file
// dialog closes, that is still the closing dialog.
QWidget *askingWindow(const QPointer<QObject> &asker)
{
    // Gives null when the asker has been destroyed or is not a widget, so callers must check the
    // result.
    auto *widget = qobject_cast<QWidget *>(asker.data());
    return widget ? widget->window() : nullptr;
}

QString digitsOf(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c.isDigit())
            out += c;
    }
    return out;
}

// An empty query matches everyone. Otherwise the name is tried first, then the digits alone, so
// "555-01" finds "+1 (555) 010-22": 55501 occurs in 155501022.
bool matches(const PickedContact &c, const QString &query)
{
    const QString q = query.trimmed();
    if (q.isEmpty() || c.displayName.contains(q, Qt::CaseInsensitive))
        return true;
    const QString digits = digitsOf(q);
    // Without this exit a query of letters would match any contact with a phone, since every
    // string contains the empty one.
    if (digits.isEmpty())
        return false;
    for (const QString &phone : c.phones) {
        if (digitsOf(phone).contains(digits))
            return true;
    }
    return false;
}

} // namespace

namespace ContactChooser {

// The contacts are taken by value, so they live in the coroutine and are still valid after it
// resumes.
QCoro::Task<std::optional<PickedContact>> choose(QWidget *context, QList<PickedContact> contacts)
{
    const QString title = QString::fromLatin1(kTitle);
    QVariant hooked;
    // An answer supplied through takeAnswer() replaces the dialog. It is read as an index into the
    // contacts, and anything out of range counts as no choice.
    if (Dialogs::takeAnswer(title, &hooked)) {
        bool ok = false;
        const int i = hooked.toInt(&ok);
        if (!hooked.isValid() || !ok || i < 0 || i >= contacts.size())
            co_return std::nullopt;
        co_return contacts.at(i);
    }
    QBoxLayout *body = nullptr;
    QFrame *card = Dialogs::makeDialogCard(title, &body);
    auto *search = new SearchField(QStringLiteral("Search by name or number"));
    search->setObjectName(QStringLiteral("contactSearch"));
    body->addWidget(search);
    auto *list = new QListWidget;
    list->setObjectName(QStringLiteral("contactList"));
    list->setMinimumHeight(260);
    list->setStyleSheet(QStringLiteral(
        "QListWidget { border: 1px solid #E5E7EB; border-radius: 10px; font-size: 14px; }"
        "QListWidget::item { padding: 8px 10px; border-bottom: 1px solid #F3F4F6; color: #1F2937; }"
        "QListWidget::item:hover { background: #F3F4F6; }"
        "QListWidget::item:selected { background: #DBEAFE; color: #1F2937; }"));
    // Rows are added in the order of `contacts`, and both the filter and the result rely on row i
    // being contact i. Sorting the list or leaving out a contact would return the wrong person.
    for (const PickedContact &c : contacts) {
        const QString name = c.displayName.trimmed().isEmpty() ? QStringLiteral("(no name)") : c.displayName.trimmed();
        const QString phones = c.phones.join(QStringLiteral(", "));
        list->addItem(phones.isEmpty() ? name : name + QLatin1Char('\n') + phones);
    }
    body->addWidget(list, 1);
    auto *none = new QLabel(QStringLiteral("No matching contacts"));
    none->setObjectName(QStringLiteral("noMatch"));
    none->setStyleSheet(QStringLiteral("color: #6B7280; font-size: 14px;"));
    none->hide();
    body->addWidget(none);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setProperty("variant", QStringLiteral("text"));
    cancel->setCursor(Qt::PointingHandCursor);
    body->addWidget(cancel, 0, Qt::AlignRight);

    auto *overlay = new Overlay(context, card);
    overlay->setMaxContentWidth(520);
    QObject::connect(search, &QLineEdit::textChanged, list, [list, none, contacts](const QString &query) {
        int shown = 0;
        for (int i = 0; i < list->count(); ++i) {
            const bool match = matches(contacts.at(i), query);
            // Rows are hidden, not removed, so their numbers stay the same: with rows 0 to 2
            // filtered out, clicking the first visible one still yields 3.
            list->item(i)->setHidden(!match);
            shown += match ? 1 : 0;
        }
        none->setVisible(shown == 0);
    });
    QObject::connect(list, &QListWidget::itemClicked, overlay,
                     [overlay, list](QListWidgetItem *item) { overlay->finish(list->row(item)); });
    // Activation covers the keyboard, such as Enter on the current row.
    QObject::connect(list, &QListWidget::itemActivated, overlay,
                     [overlay, list](QListWidgetItem *item) { overlay->finish(list->row(item)); });
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->finish(); });
    search->setFocus();
    const QVariant result = co_await Overlay::run(overlay);
    bool ok = false;
    const int i = result.toInt(&ok);
    // A result that is not a valid row number, whatever closed the overlay, means nothing was
    // picked.
    if (!result.isValid() || !ok || i < 0 || i >= contacts.size())
        co_return std::nullopt;
    co_return contacts.at(i);
}

} // namespace ContactChooser

DesktopContactPicker::DesktopContactPicker()
    : VCardContactPicker(
          [](QPointer<QObject> asker) {
              return FilePicker::openFile(askingWindow(asker), QStringLiteral("Select contact"),
                                          VCardContactPicker::fileFilter());
          },
          [](QPointer<QObject> asker, QList<PickedContact> cards) -> QCoro::Task<std::optional<PickedContact>> {
              // The window is looked up again here because the screen may have closed while the
              // file was being chosen.
              QWidget *window = askingWindow(asker);
              if (!window) // the screen that asked has gone
                  co_return std::nullopt;
              co_return co_await ContactChooser::choose(window, std::move(cards));
          })
{
}

QCoro::Task<std::optional<PickedContact>> DesktopContactPicker::pickContact(QObject *asker)
{
    // Taken before the first suspension; afterwards the raw pointer may dangle, while this one
    // turns null.
    const QPointer<QObject> askedBy(asker);
    try {
        co_return co_await VCardContactPicker::pickContact(asker);
    } catch (const std::exception &e) {
        const QString reason = AppError::textOf(e);
        if (QWidget *window = askingWindow(askedBy)) {
            // The no-contacts message is shown as it stands; other errors get a general heading
            // with the reason passed along.
            if (reason == QLatin1String(kNoContacts))
                SnackBar::show(window, reason, SnackBar::Kind::Error);
            else
                SnackBar::showError(window, QStringLiteral("Could not read the contact file"), reason);
        }
        // The failure still reaches the caller after the message, and also when there was no
        // window left to show it in.
        throw;
    }
}
