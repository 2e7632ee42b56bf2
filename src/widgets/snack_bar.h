#pragma once

#include <QString>

class QWidget;

// Short messages at the bottom of the window, one at a time: later ones wait
// in a queue until the shown one has had its time (4 seconds by default).
namespace SnackBar {
enum class Kind { Neutral, Success, Error, Warning };

void show(QWidget *context, const QString &text, Kind kind = Kind::Neutral, int durationMs = 4000);
// "<what failed>: <error>" on red.
void showError(QWidget *context, const QString &what, const QString &error);

// The text of the last message asked to be shown (in any window), for tests.
QString lastMessage();
Kind lastKind();
// The message shown now over the window of `context` (empty when none).
QString visibleMessage(QWidget *context);
int visibleDurationMs(QWidget *context);
int queuedCount(QWidget *context);
// Hides the shown message and moves on to the next one.
void dismiss(QWidget *context);
} // namespace SnackBar
