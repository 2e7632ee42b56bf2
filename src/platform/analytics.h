#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>

// Product analytics events. The desktop has no analytics service: events go to the log.
// Parameters with a null value are dropped; numbers, texts and booleans go as they are and
// any other value as its text. A failing sink never stops the caller.
namespace Analytics {
void logEvent(const QString &name, const QVariantMap &parameters = {});
// The parameters as they are sent, after the rules above.
QVariantMap cleaned(const QVariantMap &parameters);
// Tests: receives every event instead of the log; an empty function restores the log.
void setSink(std::function<void(const QString &name, const QVariantMap &parameters)> sink);
} // namespace Analytics
