#pragma once

#include <QString>
#include <optional>

// The record a notice of another counter's work names, read from the notice's own words
// ("Bill 004 was also changed ...", "Khata entry of ₹250.00 for Meena Kumari removed: ...").
struct NoticeSubject {
    enum class Kind { None, Bill, Estimate, TaxInvoice, Customer, Item, Khata };
    Kind kind = Kind::None;
    // The bill's, estimate's or tax invoice's number; the customer's name (Customer, Khata);
    // the item's description.
    QString key;

    // The subject of a notice's text; Kind::None when it names no record.
    static NoticeSubject of(const QString &text);
    // As the notices list names it: "Bill 004", "Khata of Meena Kumari"; empty for none.
    QString name() const;
    // The stored record it names now: a bill's, estimate's or tax invoice's local id, a
    // customer's or item's id; nothing once it is gone from this device.
    std::optional<QString> storedId() const;
};
