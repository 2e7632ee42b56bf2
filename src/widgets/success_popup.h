#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

// A card with a green check, the message and "Operation completed successfully"
// over the window; it closes itself 1.8 seconds after the call. The task
// completes when it has closed.
QCoro::Task<void> showSuccessPopup(QWidget *context, const QString &message);

namespace SuccessPopup {
constexpr int kAutoCloseMs = 1800;
constexpr int kMaxWidth = 400;
} // namespace SuccessPopup
