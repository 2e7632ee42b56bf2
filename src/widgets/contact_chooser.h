#pragma once

#include "platform/contact_picker.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <optional>

class QWidget;

namespace ContactChooser {
// The title of the chooser; a queued Dialogs answer (the contact's index) answers it in tests.
inline constexpr const char *kTitle = "Select contact";
// One of several contacts, searchable by name or number; none when cancelled.
QCoro::Task<std::optional<PickedContact>> choose(QWidget *context, QList<PickedContact> contacts);
} // namespace ContactChooser

// The desktop's contact picker: a vCard file through the file dialog, then one of its contacts.
// The forms that ask only learn "nothing to fill", so a file that cannot be used is said here,
// over the window the user is working in.
class DesktopContactPicker : public VCardContactPicker {
public:
    DesktopContactPicker();
    QCoro::Task<std::optional<PickedContact>> pickContact(QObject *asker) override;
};
