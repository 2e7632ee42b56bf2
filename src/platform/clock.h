#pragma once

#include <QDateTime>
#include <functional>

// Injectable wall clock. Tests pin or advance it.
namespace Clock {
QDateTime now();          // local time
qint64 nowMs();           // milliseconds since the epoch
void setFixed(const QDateTime &t);
void advanceMs(qint64 ms); // only meaningful with a fixed clock
void reset();             // back to the system clock
} // namespace Clock
