#pragma once

#include <QString>

namespace ReceiptPaper {
// The paper width a receipt prints on ("58" or "80"): the account's own choice, else the
// device-wide one the template settings write, else "80".
QString width();
} // namespace ReceiptPaper
