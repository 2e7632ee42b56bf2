#pragma once

#include <QSet>
#include <QString>

// Numbers that more than one record of a series carries. Two devices that bill offline can
// both hand out the next number; nothing is renumbered, the user is told and the cards mark
// them. The series: "invoices" (ordinary bills; a tax invoice's history copy belongs to the
// tax invoices' numbering), "estimates" and "business_invoices" (tax invoices).
namespace NumberClashes {
// Every number of the series that more than one record carries; kept until storage writes.
QSet<QString> numbers(const QString &entity);
// Whether more than one record of the series carries number, from the same cache; false (and
// logged) while storage cannot be read.
bool repeated(const QString &entity, const QString &number);
// Whether a record of the series other than the one under remoteId carries number.
bool clashes(const QString &entity, const QString &number, const QString &remoteId);
// What the user is told: "More than one bill has the number 001". A tax invoice's series is
// named by its `kind` ("CASH MEMO": "More than one Cash Memo has the number 003").
QString message(const QString &entity, const QString &number, const QString &kind = {});
// Whether this device has yet to tell the signed-in account's user of the clash `event` (a
// record and its number); from now on it has. Kept in the device's settings, so a later
// sign-in that pulls the records again says nothing.
bool firstTelling(const QString &event);
// A clashing number as a card shows it: "001 (duplicate)".
QString marked(const QString &number);
} // namespace NumberClashes
