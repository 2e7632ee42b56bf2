#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>

// Optional texts of records, where absent and empty count alike.
namespace OptionalText {

inline QString text(const std::optional<QString> &v) { return v.value_or(QString()); }
inline bool present(const std::optional<QString> &v) { return v && !v->isEmpty(); }
// JSON null when absent.
inline QJsonValue json(const std::optional<QString> &v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }

} // namespace OptionalText
