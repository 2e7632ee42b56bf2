#pragma once

#include <QString>
#include <optional>

// The paper width a receipt prints on ("58" or "80"). One rule for every reader and writer:
// the account's own choice, else the device-wide one the template settings write, else "80".
namespace ReceiptPaper {
// The stored choice by that rule; none when neither key holds a width.
std::optional<QString> stored();
// stored(), else "80".
QString width();
// Stores a choice so that every reader sees it: the account's key, which readers take first,
// and the device-wide one, which other accounts of the device fall back to.
void setWidth(const QString &width);
} // namespace ReceiptPaper
