#pragma once

#include <QLatin1String>

// The fourteen texts that only some bill types fill (school, library, hotel, ...). Invoices and
// estimates carry the same set under the same names; this visits them in their stored order,
// calling fn(name, field) with the record's std::optional<QString> member.
template <typename Record, typename Fn>
void forEachBillTypeField(Record &r, Fn &&fn)
{
    fn(QLatin1String("rollNo"), r.rollNo);
    fn(QLatin1String("className"), r.className);
    fn(QLatin1String("registrationNo"), r.registrationNo);
    fn(QLatin1String("seatNo"), r.seatNo);
    fn(QLatin1String("lockerNo"), r.lockerNo);
    fn(QLatin1String("fromTime"), r.fromTime);
    fn(QLatin1String("toTime"), r.toTime);
    fn(QLatin1String("feeFromMonth"), r.feeFromMonth);
    fn(QLatin1String("feeToMonth"), r.feeToMonth);
    fn(QLatin1String("roomNo"), r.roomNo);
    fn(QLatin1String("section"), r.section);
    fn(QLatin1String("fathersName"), r.fathersName);
    fn(QLatin1String("aadharNo"), r.aadharNo);
    fn(QLatin1String("vehicleNo"), r.vehicleNo);
}
