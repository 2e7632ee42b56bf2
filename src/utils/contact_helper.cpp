/*
 * Asks the system picker for a contact and reduces the answer to a trimmed name and a normalized
 * phone number. The reduction is a step of its own and needs no window.
 */
#include "utils/contact_helper.h"

#include "platform/contact_picker.h"
#include "platform/log.h"
#include "utils/format.h"

QString ContactHelper::normalizePhone(const QString &number)
{
    return Phone::normalize(number);
}

std::optional<ContactDetails> ContactHelper::detailsOf(const PickedContact &contact)
{
    ContactDetails details;
    const QString name = contact.displayName.trimmed();
    if (!name.isEmpty())
        details.name = name;
    // Only the first number is looked at; if normalizing leaves it empty, later ones are not
    // tried.
    if (!contact.phones.isEmpty()) {
        const QString phone = normalizePhone(contact.phones.first());
        if (!phone.isEmpty())
            details.phone = phone;
    }
    if (!details.name && !details.phone)
        return std::nullopt;
    return details;
}

QCoro::Task<std::optional<ContactDetails>> ContactHelper::pickContactDetails(QObject *asker)
{
    try {
        const std::optional<PickedContact> picked = co_await ContactPicker::instance().pickContact(asker);
        if (!picked)
            co_return std::nullopt;
        co_return detailsOf(*picked);
    } catch (const std::exception &e) {
        // The caller sees the same empty result as for a cancelled pick; only the log tells them
        // apart.
        Log::error(QStringLiteral("Error picking contact"), e);
    }
    co_return std::nullopt;
}
