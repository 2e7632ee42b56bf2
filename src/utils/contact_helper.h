#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

struct PickedContact;

// What a contact pick gives a form: the name and a phone number in the shop's ten-digit form.
struct ContactDetails {
    std::optional<QString> name;
    std::optional<QString> phone;
    bool operator==(const ContactDetails &) const = default;
};

class ContactHelper {
public:
    ContactHelper() = delete;

    // Opens the system's contact picker. None when the pick is cancelled, when the contact has
    // neither a name nor a number, or on any failure (logged "Error picking contact: ").
    // The picker shows over the window of `asker`.
    static QCoro::Task<std::optional<ContactDetails>> pickContactDetails(QObject *asker);

    // The details of a picked contact by the rules above.
    static std::optional<ContactDetails> detailsOf(const PickedContact &contact);
    // The picked number as Phone::normalize gives it.
    static QString normalizePhone(const QString &number);
};
