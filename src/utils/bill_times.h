#pragma once

#include <QString>
#include <QTime>
#include <optional>

// Times of day on ordinary bills are kept as the 12-hour text the screens show:
// "9:05 AM", "12:30 PM" (hour without a leading zero).
namespace BillTimes {
QString text(const QTime &time);
// Reads such a text back: the hour before the first ":", the digits that start the minute
// part; "PM" adds 12 to hours 1 to 11, "AM" turns 12 into 0, a text without either keeps its
// hour ("14:30"). Parts that are not numbers count as 0; no ":" or an impossible time gives
// nothing.
std::optional<QTime> parse(const QString &text);
} // namespace BillTimes
