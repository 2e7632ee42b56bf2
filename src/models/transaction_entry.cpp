/*
 * Converts a khata entry to and from its database row and makes copies with new id and sync
 * fields. Reading relies on the strict MapReader calls, so a wrong kind throws instead of being
 * converted. Dates are QDateTime in the entry and ISO text in the row.
 */
#include "models/transaction_entry.h"

#include "models/map_reader.h"
#include "platform/app_error.h"
#include "utils/format.h"

namespace {
// Passed to each MapReader call so that error messages name the kind of record.
constexpr const char *kEntryRecord = "TransactionEntry";
}

TransactionEntry TransactionEntry::fromMap(const QVariantMap &map)
{
    using namespace MapReader;
    TransactionEntry e;
    e.id = optionalInt(map, QStringLiteral("id"), kEntryRecord);
    e.customerId = requiredText(map, QStringLiteral("customerId"), kEntryRecord);
    // Unlike customerId, the name may be missing and is then left as a null QString.
    e.customerName = textOr(map, QStringLiteral("customerName"), QString(), kEntryRecord);
    e.date = requiredDate(map, QStringLiteral("date"), kEntryRecord);
    // A value of the wrong kind already throws inside optionalNumber. The check after it handles
    // an absent amount, which must not pass as 0.
    const std::optional<double> amount = optionalNumber(map, QStringLiteral("amount"), kEntryRecord);
    if (!amount)
        throw AppError(QStringLiteral("TransactionEntry: 'amount' must be a number"));
    e.amount = *amount;
    e.type = requiredText(map, QStringLiteral("type"), kEntryRecord);
    e.note = optionalText(map, QStringLiteral("note"), kEntryRecord);
    e.invoiceId = optionalInt(map, QStringLiteral("invoiceId"), kEntryRecord);
    e.syncState = textOr(map, QStringLiteral("syncState"), QStringLiteral("synced"), kEntryRecord);
    e.remoteId = optionalText(map, QStringLiteral("remoteId"), kEntryRecord);
    return e;
}

// of() turns an empty optional into an invalid QVariant, which is bound as NULL; an entry without
// an id therefore carries a null id, not 0.
QVariantMap TransactionEntry::toMap() const
{
    using MapReader::of;
    return {
        {QStringLiteral("id"), of(id)},
        {QStringLiteral("customerId"), customerId},
        {QStringLiteral("customerName"), customerName},
        {QStringLiteral("date"), Dates::toIso(date)},
        {QStringLiteral("amount"), amount},
        {QStringLiteral("type"), type},
        {QStringLiteral("note"), of(note)},
        {QStringLiteral("invoiceId"), of(invoiceId)},
        {QStringLiteral("syncState"), syncState},
        {QStringLiteral("remoteId"), of(remoteId)},
    };
}

// An empty optional means keep, so a copy can set id or remoteId but cannot clear them.
TransactionEntry TransactionEntry::copyWith(const Changes &c) const
{
    TransactionEntry out = *this;
    if (c.id)
        out.id = c.id;
    if (c.syncState)
        out.syncState = *c.syncState;
    if (c.remoteId)
        out.remoteId = c.remoteId;
    return out;
}
