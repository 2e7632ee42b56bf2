#pragma once

#include <QDateTime>
#include <QMetaType>
#include <optional>

// Declared once for every test of a program that puts optional values in test data.
Q_DECLARE_METATYPE(std::optional<QDateTime>)
