#include "utils/contact_helper.h"

#include "platform/contact_picker.h"
#include "platform/log.h"

QString ContactHelper::normalizePhone(const QString &number)
{
    QString digits;
    for (const QChar c : number) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    if (digits.size() > 10 && digits.startsWith(QLatin1String("91")))
        return digits.right(10);
    if (digits.size() == 11 && digits.startsWith(QLatin1Char('0')))
        return digits.mid(1);
    return digits;
}

std::optional<ContactDetails> ContactHelper::detailsOf(const PickedContact &contact)
{
    ContactDetails details;
    const QString name = contact.displayName.trimmed();
    if (!name.isEmpty())
        details.name = name;
    if (!contact.phones.isEmpty()) {
        const QString phone = normalizePhone(contact.phones.first());
        if (!phone.isEmpty())
            details.phone = phone;
    }
    if (!details.name && !details.phone)
        return std::nullopt;
    return details;
}

QCoro::Task<std::optional<ContactDetails>> ContactHelper::pickContactDetails()
{
    try {
        const std::optional<PickedContact> picked = co_await ContactPicker::instance().pickContact();
        if (!picked)
            co_return std::nullopt;
        co_return detailsOf(*picked);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error picking contact"), e);
    }
    co_return std::nullopt;
}
