/*
 * Gives the current time from the system clock, or from one shared fixed instant once set; nowMs
 * goes through now, so both agree.
 */
#include "platform/clock.h"

#include <optional>

namespace {
std::optional<QDateTime> &fixed()
{
    static std::optional<QDateTime> t;
    return t;
}
} // namespace

namespace Clock {
QDateTime now() { return fixed() ? *fixed() : QDateTime::currentDateTime(); }
qint64 nowMs() { return now().toMSecsSinceEpoch(); }
void setFixed(const QDateTime &t) { fixed() = t; }
void advanceMs(qint64 ms)
{
    if (fixed())
        fixed() = fixed()->addMSecs(ms);
}
void reset() { fixed().reset(); }
} // namespace Clock
