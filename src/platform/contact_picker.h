#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// A contact as the system hands it over: its display name and its numbers as written.
struct PickedContact {
    QString displayName;
    QStringList phones;
    bool operator==(const PickedContact &) const = default;
};

// The system's contact picker. One process-wide instance; tests install a double.
class ContactPicker {
public:
    virtual ~ContactPicker() = default;
    // None when the user cancels; failures throw. What the picker shows belongs to the
    // window of `asker` (the screen that asked).
    virtual QCoro::Task<std::optional<PickedContact>> pickContact(QObject *asker) = 0;

    static ContactPicker &instance();
    static void setInstance(std::unique_ptr<ContactPicker> picker);
};

// The desktop has no address book of its own: the user picks a vCard file (.vcf), as
// phones and mail programs export them, and then one of its contacts.
class VCardContactPicker : public ContactPicker {
public:
    // Asks the user for a file over the asker's window; none when cancelled. The asker may
    // be gone by the time a chooser runs.
    using FileChooser = std::function<QCoro::Task<std::optional<QString>>(QPointer<QObject> asker)>;
    // Asks the user for one of a file's several contacts; none when cancelled. Without one
    // the file's first contact is taken.
    using CardChooser =
        std::function<QCoro::Task<std::optional<PickedContact>>(QPointer<QObject> asker, QList<PickedContact>)>;
    explicit VCardContactPicker(FileChooser chooser, CardChooser cardChooser = {});
    QCoro::Task<std::optional<PickedContact>> pickContact(QObject *asker) override;

    // The cards of a vCard text (versions 2.1, 3.0 and 4.0): FN (else N) and every TEL.
    static QList<PickedContact> parse(const QByteArray &data);
    // The filter offered by the file dialog.
    static QString fileFilter();

    static constexpr const char *kNoContacts = "No contacts found in this file";

private:
    FileChooser m_chooser;
    CardChooser m_cardChooser;
};

// Test double: answers from a queue (none = cancelled); an empty queue answers none.
class FakeContactPicker : public ContactPicker {
public:
    QCoro::Task<std::optional<PickedContact>> pickContact(QObject *asker) override;
    QQueue<std::optional<PickedContact>> answers;
    // Thrown by the next request instead of answering.
    QString failure;
    int requests = 0;

    // Installs a fresh double as the process-wide picker and returns it.
    static FakeContactPicker &install();
};
