#pragma once

#include <QLatin1String>
#include <QString>
#include <array>
#include <optional>

// The fourteen texts that only some bill types fill (school, library, hotel, ...), in their
// stored order. Invoices and estimates carry them as members of the same names, which are also
// their keys in rows, maps and cloud documents. Adding a field is one line here.
#define TAMRIVO_BILL_TYPE_FIELDS(FIELD) \
    FIELD(rollNo)                       \
    FIELD(className)                    \
    FIELD(registrationNo)               \
    FIELD(seatNo)                       \
    FIELD(lockerNo)                     \
    FIELD(fromTime)                     \
    FIELD(toTime)                       \
    FIELD(feeFromMonth)                 \
    FIELD(feeToMonth)                   \
    FIELD(roomNo)                       \
    FIELD(section)                      \
    FIELD(fathersName)                  \
    FIELD(aadharNo)                     \
    FIELD(vehicleNo)

// Declares a field as a member of a record (models/bill_fields.h declares them in their place).
#define TAMRIVO_BILL_TYPE_MEMBER(name) std::optional<QString> name;

// The fields' keys, in order.
inline constexpr std::array kBillTypeFieldKeys = {
#define TAMRIVO_BILL_TYPE_KEY(name) QLatin1String(#name),
    TAMRIVO_BILL_TYPE_FIELDS(TAMRIVO_BILL_TYPE_KEY)
#undef TAMRIVO_BILL_TYPE_KEY
};

// Visits the record's fields in order, calling fn(key, field) with its std::optional<QString>
// member (const when the record is).
template <typename Record, typename Fn>
void forEachBillTypeField(Record &r, Fn &&fn)
{
#define TAMRIVO_BILL_TYPE_VISIT(name) fn(QLatin1String(#name), r.name);
    TAMRIVO_BILL_TYPE_FIELDS(TAMRIVO_BILL_TYPE_VISIT)
#undef TAMRIVO_BILL_TYPE_VISIT
}
