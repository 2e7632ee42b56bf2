#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

// Typed reads of pulled cloud document fields beyond MapReader's text and number rules.
// Absent and null count alike; a value of another kind throws AppError naming the key.
namespace CloudFields {
// A number truncated toward zero, or nothing.
std::optional<qint64> integer(const QVariantMap &data, const QString &key);
// A timestamp as local time, or nothing.
std::optional<QDateTime> date(const QVariantMap &data, const QString &key);
// A timestamp as local time, or the current time.
QDateTime dateOrNow(const QVariantMap &data, const QString &key);
QVariantList list(const QVariantMap &data, const QString &key);
bool flag(const QVariantMap &data, const QString &key, bool fallback);
// A list element read as a string-keyed map.
QVariantMap mapOf(const QVariant &element, const QString &key);
} // namespace CloudFields
