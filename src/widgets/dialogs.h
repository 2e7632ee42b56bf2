#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QDate>
#include <QList>
#include <QString>
#include <QTime>
#include <QVariant>
#include <optional>

class QWidget;
class QFrame;
class QBoxLayout;

struct DateRange {
    QDate start;
    QDate end;
    bool operator==(const DateRange &o) const { return start == o.start && end == o.end; }
};

// Two taps pick a range: the first sets the start, the second the end; a second
// tap before the start begins again from that day.
class DateRangeSelection {
public:
    void tap(const QDate &day);
    void reset(std::optional<DateRange> range = std::nullopt);
    QDate start() const { return m_start; }
    QDate end() const { return m_end; }
    bool isComplete() const { return m_start.isValid() && m_end.isValid(); }

private:
    QDate m_start;
    QDate m_end;
};

struct SheetAction {
    QString label;
    QString icon;        // an icon name, drawn as the app's icon tile in `color`; may be empty
    bool destructive = false;
    QColor color{0x25, 0x63, 0xEB};
};

// Modal questions drawn as overlays over the window. Every one can be answered
// by a queued test answer instead, so GUI tests never wait on a person.
namespace Dialogs {
// Queues the answer to the next question asked. An invalid QVariant answers
// "cancelled". Answer types: confirm bool, dates QDate, time QTime, date range
// QVariantList{start, end}, bottom sheet int (the action's index).
void setNextAnswer(const QVariant &answer);
void clearAnswers();
int pendingAnswers();
// Title of the last question asked (answered by a hook or shown).
QString lastTitle();
// Takes the next queued answer when there is one (wrappers of other screens use it too).
bool takeAnswer(const QString &title, QVariant *answer);

QCoro::Task<bool> confirm(QWidget *context, const QString &title, const QString &message,
                          const QString &confirmText = QStringLiteral("Confirm"),
                          const QString &cancelText = QStringLiteral("Cancel"),
                          bool destructive = false);
QCoro::Task<void> message(QWidget *context, const QString &title, const QString &text,
                          const QString &okText = QStringLiteral("OK"));
QCoro::Task<std::optional<QDate>> pickDate(QWidget *context, const QDate &initial,
                                           const QDate &first = QDate(2000, 1, 1),
                                           const QDate &last = QDate(2100, 12, 31),
                                           const QString &title = QStringLiteral("Select date"));
// A grid of years, then the twelve months of the chosen one. Completes with the chosen month's
// first day, or with `first` when the range starts inside that month.
QCoro::Task<std::optional<QDate>> pickMonth(QWidget *context, const QDate &initial,
                                            const QDate &first = QDate(2000, 1, 1),
                                            const QDate &last = QDate(2100, 12, 31),
                                            const QString &title = QStringLiteral("Select month"));
// What choosing `month` of `year` answers (the clamping rule above); invalid for no such month.
QDate monthChoice(int year, int month, const QDate &first, const QDate &last);
QCoro::Task<std::optional<QTime>> pickTime(QWidget *context, const QTime &initial,
                                           const QString &title = QStringLiteral("Select time"));
QCoro::Task<std::optional<DateRange>> pickDateRange(QWidget *context,
                                                    std::optional<DateRange> initial,
                                                    const QDate &first = QDate(2000, 1, 1),
                                                    const QDate &last = QDate(2100, 12, 31),
                                                    const QString &title = QStringLiteral("Select date range"));
// A password asked in the window: the typed text is hidden, cleared from the field as soon as
// it is read, and never kept by the dialog; none when cancelled. `problem` (the last answer's
// fault) shows in red. A queued QString answers it in tests.
QCoro::Task<std::optional<QString>> askPassword(QWidget *context, const QString &title,
                                                const QString &message, const QString &problem = {});
// A sheet of actions at the bottom of the window; completes with the chosen index.
QCoro::Task<std::optional<int>> bottomSheet(QWidget *context, const QString &title,
                                            const QList<SheetAction> &actions);

// The white rounded card dialogs are drawn on, with an optional title.
QFrame *makeDialogCard(const QString &title, QBoxLayout **body);
} // namespace Dialogs
