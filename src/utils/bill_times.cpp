/*
 * Converts between a time of day and its 12-hour text. Text written here reads back to the same
 * hour and minute, while seconds are dropped.
 */
#include "utils/bill_times.h"

#include <QStringList>

namespace BillTimes {

QString text(const QTime &time)
{
    // Hours 0 and 12 both leave remainder 0 and show as 12, so 0:05 gives "12:05 AM".
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

std::optional<QTime> parse(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 2)
        return std::nullopt;
    bool ok = false;
    int hour = parts[0].trimmed().toInt(&ok);
    if (!ok)
        hour = 0;
    // Reading stops at the first character that is no digit, so "05 PM" gives minute 5.
    QString minuteDigits;
    for (QChar c : parts[1]) {
        if (!c.isDigit() || c.unicode() > 127)
            break;
        minuteDigits += c;
    }
    const int minute = minuteDigits.isEmpty() ? 0 : minuteDigits.toInt();
    const QString trimmed = text.trimmed();
    if (trimmed.endsWith(QLatin1String("PM")) && hour >= 1 && hour <= 11)
        hour += 12;
    else if (trimmed.endsWith(QLatin1String("AM")) && hour == 12)
        hour = 0;
    const QTime time(hour, minute);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

} // namespace BillTimes
