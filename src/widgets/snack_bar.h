#pragma once

#include <QString>
#include <functional>

class QWidget;

// Short messages at the bottom of the window, one at a time: later ones wait
// in a queue until the shown one has had its time (4 seconds by default).
namespace SnackBar {
enum class Kind { Neutral, Success, Error, Warning };
// A duration for a message that stays until it is dismissed or withdrawn.
inline constexpr int kUntilDismissed = 0;

void show(QWidget *context, const QString &text, Kind kind = Kind::Neutral, int durationMs = 4000);
// "<what failed>: <error>" on red.
void showError(QWidget *context, const QString &what, const QString &error);

// Runs `step`; a failure is logged and shown as "<what>: <error>". Answers whether it ran through.
bool attempt(QWidget *context, const QString &what, const std::function<void()> &step);

// A button at the message's end ("Open", "Retry"); pressing it runs `run` and hides the message.
struct Action {
    QString label;
    std::function<void()> run;
};
void show(QWidget *context, const QString &text, Kind kind, const Action &action, int durationMs = 4000);

// The text of the last message asked to be shown (in any window), for tests.
QString lastMessage();
Kind lastKind();
// The message shown now over the window of `context` (empty when none).
QString visibleMessage(QWidget *context);
int visibleDurationMs(QWidget *context);
int queuedCount(QWidget *context);
// The label of the shown message's action (empty when it has none).
QString visibleAction(QWidget *context);
// Presses the shown message's action; false when it has none.
bool triggerAction(QWidget *context);
// Hides the shown message and moves on to the next one.
void dismiss(QWidget *context);
// Takes away a message of this text, whether shown or still waiting.
void withdraw(QWidget *context, const QString &text);
} // namespace SnackBar
