/*
 * Draws the app's modal questions as coroutines over an Overlay, and holds the two-tap rule for
 * choosing a date range. Each question first offers its title to takeAnswer; a queued answer ends
 * it there, before a widget is built or the context is used. Otherwise it builds a card or sheet,
 * hands it to an Overlay, wires the buttons to finish() and awaits Overlay::run. The QVariant
 * given to finish() is what the await yields, and an invalid one means cancelled, so the code
 * after the await only turns that value into the result type. The answer queue and the last title
 * are process-wide state shared by all the questions.
 */
#include "widgets/dialogs.h"

#include "platform/clock.h"
#include "widgets/icons.h"
#include "widgets/overlay.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QQueue>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QTimer>
#include <QTextCharFormat>
#include <QVBoxLayout>

// A tap starts a new range when there is no start, when the range is already complete, or when the
// day lies before the start; otherwise it sets the end. From empty, tapping the 10th, 5th and 8th
// gives start 10, then start 5, then the range 5 to 8, and a further tap on the 6th begins again
// with start 6 and no end. Tapping the start day twice makes a one-day range, because the
// comparison is strict.
void DateRangeSelection::tap(const QDate &day)
{
    if (!m_start.isValid() || isComplete() || day < m_start) {
        m_start = day;
        m_end = QDate();
    } else {
        m_end = day;
    }
}

// Without a range both dates become invalid, which is the state tap() reads as "no start yet".
// With one, the selection is complete at once if both dates are valid, so the next tap begins a
// new range instead of moving the end.
void DateRangeSelection::reset(std::optional<DateRange> range)
{
    m_start = range ? range->start : QDate();
    m_end = range ? range->end : QDate();
}

namespace {
// First in, first out: answers queued before a flow are used up in the order in which its
// questions are asked. The queue outlives the dialogs, so an answer that was not taken stays for
// the next question until clearAnswers().
QQueue<QVariant> &answers()
{
    static QQueue<QVariant> q;
    return q;
}
// Empty until the first question is asked, then overwritten by each one that passes through
// takeAnswer.
QString &lastTitleRef()
{
    static QString t;
    return t;
}

// The button has no parent yet; it gets one when the layout holding it is installed on the card.
// The variant is a dynamic property rather than a style set here, and an empty string is passed
// for a button with no special variant.
QPushButton *button(const QString &text, const char *variant)
{
    auto *b = new QPushButton(text);
    b->setProperty("variant", QString::fromLatin1(variant));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A day calendar in the app's look. Its columns (no week numbers, the week's first day) are
// settled before a day is chosen, so the chosen cell is placed once, in the final table; the
// caller puts it in its window before choosing one.
QCalendarWidget *dayCalendar(const QString &name, const QDate &first, const QDate &last)
{
    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(name);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    calendar->setGridVisible(false);
    calendar->setDateRange(first, last);
    calendar->setStyleSheet(QStringLiteral(
        "QCalendarWidget QWidget#qt_calendar_navigationbar { background: white; }"
        "QCalendarWidget QToolButton { color: #1F2937; background: transparent; border: none;"
        " font-size: 15px; font-weight: 600; padding: 4px 8px; border-radius: 8px; }"
        "QCalendarWidget QToolButton:hover { background: #EFF6FF; }"
        "QCalendarWidget QToolButton::menu-indicator { image: none; width: 0; }"
        "QCalendarWidget QSpinBox { padding: 2px 4px; border: 1px solid #2563EB; border-radius: 6px; }"
        "QCalendarWidget QAbstractItemView { selection-background-color: #2563EB; selection-color: white;"
        " outline: none; }"));
    const QColor ink(0x37, 0x41, 0x51);
    // These are the names Qt itself gives the arrow buttons inside QCalendarWidget. They are not
    // public API, so the lookup may find nothing, and then the calendar keeps its standard arrows.
    if (auto *previous = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_prevmonth")))
        previous->setIcon(Icons::icon(QStringLiteral("chevron_left"), ink, 22));
    if (auto *next = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_nextmonth")))
        next->setIcon(Icons::icon(QStringLiteral("chevron_right"), ink, 22));
    return calendar;
}

// The leading stretch pushes the buttons to the right edge. Either pointer may be null and is then
// left out, which is how message() gets a row with a single button.
QHBoxLayout *buttonRow(QPushButton *cancel, QPushButton *ok)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    if (cancel)
        row->addWidget(cancel);
    if (ok)
        row->addWidget(ok);
    return row;
}
} // namespace

namespace Dialogs {

void setNextAnswer(const QVariant &answer) { answers().enqueue(answer); }
void clearAnswers() { answers().clear(); }
// A count above zero after a flow has ended means that fewer questions were asked than answers
// were queued.
int pendingAnswers() { return int(answers().size()); }
QString lastTitle() { return lastTitleRef(); }

// Returns false and leaves *answer untouched when nothing is queued, and the caller must then show
// its dialog. An invalid QVariant in the queue still counts as an answer and returns true, so
// callers must test the return value and not the variant to tell "cancelled" from "not queued".
bool takeAnswer(const QString &title, QVariant *answer)
{
    // Recorded before the queue is checked, so lastTitle() also names a question that is really
    // being shown.
    lastTitleRef() = title;
    if (answers().isEmpty())
        return false;
    *answer = answers().dequeue();
    return true;
}

// Returns a card without a parent, which the caller must pass on to an Overlay. *body is written
// unconditionally, so it must not be null. It receives the layout installed on the card, so
// widgets added to it become children of the card. An empty title adds no label, and the body then
// starts at the top margin.
QFrame *makeDialogCard(const QString &title, QBoxLayout **body)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("dialogCard"));
    card->setStyleSheet(QStringLiteral(
        "QFrame#dialogCard { background: white; border-radius: 20px; border: 1px solid #E5E7EB; }"));
    // The card takes ownership of the effect in setGraphicsEffect, so it needs no cleanup of its
    // own.
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(30);
    shadow->setOffset(0, 10);
    shadow->setColor(QColor(0, 0, 0, 38));
    card->setGraphicsEffect(shadow);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    if (!title.isEmpty()) {
        auto *t = new QLabel(title);
        t->setObjectName(QStringLiteral("dialogTitle"));
        t->setWordWrap(true);
        t->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: #1F2937;"));
        layout->addWidget(t);
    }
    *body = layout;
    return card;
}

// Yields true only for the confirm button or a queued value that converts to true. An invalid
// result converts to false, so a cancelled question can't be told apart from a refused one.
QCoro::Task<bool> confirm(QWidget *context, const QString &title, const QString &messageText,
                          const QString &confirmText, const QString &cancelText, bool destructive)
{
    QVariant hooked;
    if (takeAnswer(title, &hooked))
        co_return hooked.toBool();
    QBoxLayout *body = nullptr;
    QFrame *card = makeDialogCard(title, &body);
    auto *text = new QLabel(messageText);
    text->setObjectName(QStringLiteral("dialogMessage"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: #4B5563; font-size: 14px;"));
    body->addWidget(text);
    auto *cancel = button(cancelText, "text");
    auto *ok = button(confirmText, destructive ? "danger" : "");
    ok->setObjectName(QStringLiteral("confirmButton"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    body->addLayout(buttonRow(cancel, ok));
    auto *overlay = new Overlay(context, card);
    // The overlay is also the context object of the connection, so the handler is dropped with it
    // and can't run on a deleted overlay.
    QObject::connect(ok, &QPushButton::clicked, overlay, [overlay] { overlay->finish(true); });
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->finish(false); });
    // The string parameters are references, and a coroutine frame keeps the reference and not the
    // object behind it. The labels and buttons have taken their copies by now, so nothing after
    // this suspension may read the parameters. The other questions here keep the same rule.
    const QVariant result = co_await Overlay::run(overlay);
    co_return result.toBool();
}

// A queued answer is used up here like anywhere else, but its value is ignored. A test must
// therefore queue one entry for each message as well, or the message will swallow the answer meant
// for the question after it.
QCoro::Task<void> message(QWidget *context, const QString &title, const QString &text,
                          const QString &okText)
{
    QVariant hooked;
    if (takeAnswer(title, &hooked))
        co_return;
    QBoxLayout *body = nullptr;
    QFrame *card = makeDialogCard(title, &body);
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("dialogMessage"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addWidget(label);
    auto *ok = button(okText, "text");
    ok->setObjectName(QStringLiteral("confirmButton"));
    body->addLayout(buttonRow(nullptr, ok));
    auto *overlay = new Overlay(context, card);
    QObject::connect(ok, &QPushButton::clicked, overlay, [overlay] { overlay->finish(true); });
    co_await Overlay::run(overlay);
}

QCoro::Task<std::optional<QDate>> pickDate(QWidget *context, const QDate &initial,
                                           const QDate &first, const QDate &last, const QString &title)
{
    QVariant hooked;
    if (takeAnswer(title, &hooked)) {
        // A queued value that is not a date, including an invalid QVariant, counts as cancelled. A
        // valid one is returned as it is, without being fitted to first and last.
        if (!hooked.toDate().isValid())
            co_return std::nullopt;
        co_return hooked.toDate();
    }
    QBoxLayout *body = nullptr;
    QFrame *card = makeDialogCard(title, &body);
    QCalendarWidget *calendar = dayCalendar(QStringLiteral("datePickerCalendar"), first, last);
    body->addWidget(calendar);
    auto *cancel = button(QStringLiteral("Cancel"), "text");
    auto *ok = button(QStringLiteral("OK"), "text");
    cancel->setObjectName(QStringLiteral("cancelButton"));
    ok->setObjectName(QStringLiteral("confirmButton"));
    body->addLayout(buttonRow(cancel, ok));
    auto *overlay = new Overlay(context, card);
    overlay->setMaxContentWidth(420);
    // Only now, inside the window, does the calendar have the window's week; a day chosen
    // earlier would keep its cell when the columns move.
    calendar->setSelectedDate(initial.isValid() ? initial : Clock::now().date());
    QObject::connect(ok, &QPushButton::clicked, overlay,
                     [overlay, calendar] { overlay->finish(calendar->selectedDate()); });
    // QCalendarWidget emits activated on a double click or on Return, so a day can be chosen
    // without pressing OK. A single click only moves the selection that OK reads.
    QObject::connect(calendar, &QCalendarWidget::activated, overlay,
                     [overlay](QDate d) { overlay->finish(d); });
    // finish() without a value gives an invalid result, whose toDate() is invalid too, and that
    // becomes nullopt below.
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->finish(); });
    const QVariant result = co_await Overlay::run(overlay);
    if (!result.toDate().isValid())
        co_return std::nullopt;
    co_return result.toDate();
}

// With a range of 15 March to 20 June 2024, March gives 15 March, April gives 1 April and August
// gives 20 June. Month 13 makes no valid date and returns an invalid one. std::clamp needs a lower
// bound that is not above the upper one; std::max ensures this even when last is before first, and
// the answer is then first.
QDate monthChoice(int year, int month, const QDate &first, const QDate &last)
{
    // The month's first day, or the first day offered when the range starts inside the month.
    const QDate day(year, month, 1);
    if (!day.isValid())
        return {};
    return std::clamp(day, first, std::max(first, last));
}

// Works as two pages of one stack: index 0 holds the years and index 1 the months. OK can only be
// pressed on the months page with an offered month marked. The handlers capture by value, so they
// hold their own copies of first and last, while the shown year and the chosen month sit behind
// shared pointers so that all of them see the same state.
QCoro::Task<std::optional<QDate>> pickMonth(QWidget *context, const QDate &initial,
                                            const QDate &first, const QDate &last, const QString &title)
{
    QVariant hooked;
    if (takeAnswer(title, &hooked)) {
        const QDate d = hooked.toDate();
        if (!d.isValid())
            co_return std::nullopt;
        // The queued date goes through the same rule as a click, so any day of the wanted month
        // will do: a queued 17 May yields 1 May if that day is in range.
        co_return monthChoice(d.year(), d.month(), first, last);
    }
    // Fitted into the range so that the year marked at the start has a button in the grid, even
    // when today or the initial date lies outside it.
    const QDate start = std::clamp(initial.isValid() ? initial : Clock::now().date(), first, std::max(first, last));
    QBoxLayout *body = nullptr;
    QFrame *card = makeDialogCard(title, &body);
    auto *pages = new QStackedWidget;
    pages->setObjectName(QStringLiteral("monthPickerPages"));
    body->addWidget(pages);

    // Years first, as a grid; the chosen year then shows its twelve months.
    auto *yearsScroll = new QScrollArea;
    yearsScroll->setObjectName(QStringLiteral("monthPickerYears"));
    yearsScroll->setWidgetResizable(true);
    yearsScroll->setFrameShape(QFrame::NoFrame);
    yearsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *yearsHost = new QWidget;
    auto *yearsGrid = new QGridLayout(yearsHost);
    yearsGrid->setSpacing(8);
    yearsGrid->setContentsMargins(0, 0, 0, 0);
    // The ids are the years themselves, so a click reports the year directly and years->button(y)
    // finds its button. The group is exclusive by default, so marking one year clears the one
    // before.
    auto *years = new QButtonGroup(card);
    for (int y = first.year(); y <= last.year(); ++y) {
        auto *b = new QPushButton(QString::number(y));
        b->setObjectName(QStringLiteral("year_%1").arg(y));
        b->setProperty("chip", true);
        b->setCheckable(true);
        b->setChecked(y == start.year());
        years->addButton(b, y);
        // Four years to a row, filled from the left. With first in 2000, the year 2026 has i = 26
        // and lands in row 6, column 2, counted from zero.
        const int i = y - first.year();
        yearsGrid->addWidget(b, i / 4, i % 4);
    }
    yearsScroll->setWidget(yearsHost);
    yearsScroll->setMinimumHeight(220);
    pages->addWidget(yearsScroll);

    auto *monthsPage = new QWidget;
    auto *monthsCol = new QVBoxLayout(monthsPage);
    monthsCol->setContentsMargins(0, 0, 0, 0);
    monthsCol->setSpacing(12);
    auto *head = new QHBoxLayout;
    auto *previous = button(QStringLiteral("‹"), "text");
    previous->setObjectName(QStringLiteral("previousYear"));
    previous->setToolTip(QStringLiteral("Previous year"));
    auto *yearButton = button(QString(), "text");
    yearButton->setObjectName(QStringLiteral("monthPickerYear"));
    yearButton->setToolTip(QStringLiteral("Choose a year"));
    auto *next = button(QStringLiteral("›"), "text");
    next->setObjectName(QStringLiteral("nextYear"));
    next->setToolTip(QStringLiteral("Next year"));
    head->addWidget(previous);
    head->addStretch();
    head->addWidget(yearButton);
    head->addStretch();
    head->addWidget(next);
    monthsCol->addLayout(head);
    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    auto *months = new QButtonGroup(card);
    for (int m = 1; m <= 12; ++m) {
        auto *b = new QPushButton(QLocale(QLocale::English).monthName(m, QLocale::ShortFormat));
        b->setObjectName(QStringLiteral("month_%1").arg(m));
        b->setProperty("chip", true);
        b->setCheckable(true);
        b->setMinimumHeight(40);
        months->addButton(b, m);
        // Three months to a row: August is m = 8, so 7 / 3 = 2 and 7 % 3 = 1 put it in the third
        // row, second column.
        grid->addWidget(b, (m - 1) / 3, (m - 1) % 3);
    }
    monthsCol->addLayout(grid);
    monthsCol->addStretch();
    pages->addWidget(monthsPage);

    auto *cancel = button(QStringLiteral("Cancel"), "text");
    auto *ok = button(QStringLiteral("OK"), "text");
    cancel->setObjectName(QStringLiteral("cancelButton"));
    ok->setObjectName(QStringLiteral("confirmButton"));
    body->addLayout(buttonRow(cancel, ok));

    // The year shown and the month chosen; the chosen month is marked only in its own year.
    auto shownYear = std::make_shared<int>(start.year());
    // Starts as the month of the start date, so opening that year shows it already marked and OK
    // can be pressed without another click.
    auto chosen = std::make_shared<QDate>(QDate(start.year(), start.month(), 1));
    // The one place that moves to a year: it fits the year into the range, refreshes the arrows,
    // the twelve buttons and OK, and then turns to the months page. It reads the chosen month but
    // never changes it, so leafing through the years does not lose the choice.
    auto showMonths = [=](int year) {
        *shownYear = std::clamp(year, first.year(), last.year());
        yearButton->setText(QString::number(*shownYear));
        previous->setEnabled(*shownYear > first.year());
        next->setEnabled(*shownYear < last.year());
        // An exclusive group refuses to uncheck its checked button. Without this switch the month
        // marked in one year would stay marked after moving to a year that was not chosen.
        months->setExclusive(false);
        for (int m = 1; m <= 12; ++m) {
            const QDate firstDay(*shownYear, m, 1);
            // A month is offered when any of its days lies in the range.
            QAbstractButton *b = months->button(m);
            // Compares the month's last day with first and its first day with last. With first on
            // 15 March 2024, March ends on the 31st and is enabled, while February ends on the
            // 29th and is not.
            b->setEnabled(firstDay.addMonths(1).addDays(-1) >= first && firstDay <= last);
            b->setChecked(chosen->isValid() && chosen->year() == *shownYear && chosen->month() == m);
        }
        months->setExclusive(true);
        // With May 2024 chosen, moving on to 2025 marks nothing and turns OK off; moving back
        // marks May and turns it on again. The isEnabled() test covers a start month that is
        // marked but not offered.
        ok->setEnabled(chosen->isValid() && chosen->year() == *shownYear && months->checkedButton()
                       && months->checkedButton()->isEnabled());
        pages->setCurrentIndex(1);
    };
    QObject::connect(years, &QButtonGroup::idClicked, card, [=](int y) {
        years->button(y)->setChecked(true);
        showMonths(y);
    });
    QObject::connect(months, &QButtonGroup::idClicked, card, [=](int m) {
        *chosen = QDate(*shownYear, m, 1);
        // No range check is needed, since a disabled month button can't be clicked.
        ok->setEnabled(true);
    });
    QObject::connect(previous, &QPushButton::clicked, card, [=] { showMonths(*shownYear - 1); });
    QObject::connect(next, &QPushButton::clicked, card, [=] { showMonths(*shownYear + 1); });
    QObject::connect(yearButton, &QPushButton::clicked, card, [=] {
        // Marks the year last looked at, which may differ from the year clicked first once the
        // arrows have been used.
        if (QAbstractButton *b = years->button(*shownYear))
            b->setChecked(true);
        pages->setCurrentIndex(0);
        // A month may still be checked on the page now hidden, so OK is turned off until
        // showMonths decides again.
        ok->setEnabled(false);
    });
    pages->setCurrentIndex(0);
    ok->setEnabled(false);

    auto *overlay = new Overlay(context, card);
    overlay->setMaxContentWidth(420);
    QObject::connect(ok, &QPushButton::clicked, overlay, [=] {
        QAbstractButton *b = months->checkedButton();
        // Repeats the conditions behind OK's enabled state, so an answer is given only for a month
        // that is visible, marked and offered.
        if (pages->currentIndex() != 1 || !b || !b->isEnabled())
            return;
        overlay->finish(monthChoice(*shownYear, months->id(b), first, last));
    });
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->finish(); });
    // The start year's row in view.
    QTimer::singleShot(0, yearsScroll, [yearsScroll, years, start] {
        // Runs from the event loop, after this function has suspended, because the scroll position
        // depends on a laid-out grid. The button is missing when last lies in a year before first,
        // as the grid is then empty.
        if (QAbstractButton *b = years->button(start.year()))
            yearsScroll->ensureWidgetVisible(b, 0, 60);
    });
    const QVariant result = co_await Overlay::run(overlay);
    if (!result.toDate().isValid())
        co_return std::nullopt;
    co_return result.toDate();
}

// Midnight is a valid QTime and comes back as a real answer; only an invalid time means cancelled.
// A queued time is returned unchanged, seconds included.
QCoro::Task<std::optional<QTime>> pickTime(QWidget *context, const QTime &initial, const QString &title)
{
    QVariant hooked;
    if (takeAnswer(title, &hooked)) {
        if (!hooked.toTime().isValid())
            co_return std::nullopt;
        co_return hooked.toTime();
    }
    QBoxLayout *body = nullptr;
    QFrame *card = makeDialogCard(title, &body);
    auto *edit = new QTimeEdit(initial.isValid() ? initial : QTime::currentTime());
    edit->setObjectName(QStringLiteral("timePickerEdit"));
    edit->setDisplayFormat(QStringLiteral("hh:mm AP"));
    body->addWidget(edit);
    auto *cancel = button(QStringLiteral("Cancel"), "text");
    auto *ok = button(QStringLiteral("OK"), "text");
    cancel->setObjectName(QStringLiteral("cancelButton"));
    ok->setObjectName(QStringLiteral("confirmButton"));
    body->addLayout(buttonRow(cancel, ok));
    auto *overlay = new Overlay(context, card);
    overlay->setMaxContentWidth(360);
    QObject::connect(ok, &QPushButton::clicked, overlay, [overlay, edit] {
        const QTime t = edit->time();
        // The editor shows hours and minutes but keeps the seconds it was opened with. Rebuilding
        // the time drops them, so an untouched 14:05:37 is answered as 14:05:00.
        overlay->finish(QTime(t.hour(), t.minute()));
    });
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->finish(); });
    const QVariant result = co_await Overlay::run(overlay);
    if (!result.toTime().isValid())
        co_return std::nullopt;
    co_return result.toTime();
}

QCoro::Task<std::optional<QString>> askPassword(QWidget *context, const QString &title,
                                                const QString &messageText, const QString &problem)
{
    QVariant hooked;
    if (takeAnswer(title, &hooked)) {
        // Tests validity and not emptiness: a queued empty string is an empty password, while an
        // invalid QVariant is a cancel. The check after the dialog makes the same distinction.
        if (!hooked.isValid())
            co_return std::nullopt;
        co_return hooked.toString();
    }
    QBoxLayout *body = nullptr;
    QFrame *card = makeDialogCard(title, &body);
    auto *text = new QLabel(messageText);
    text->setObjectName(QStringLiteral("dialogMessage"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: #4B5563; font-size: 14px;"));
    body->addWidget(text);
    auto *edit = new QLineEdit;
    edit->setObjectName(QStringLiteral("passwordField"));
    edit->setEchoMode(QLineEdit::Password);
    edit->setPlaceholderText(QStringLiteral("Password"));
    // Keeps input-method composition out of this field, so the keys typed go straight into it.
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    body->addWidget(edit);
    auto *fault = new QLabel(problem);
    fault->setObjectName(QStringLiteral("passwordProblem"));
    fault->setProperty("role", QStringLiteral("error"));
    fault->setWordWrap(true);
    // The label is always created but takes no room in the layout while it is hidden.
    fault->setVisible(!problem.isEmpty());
    body->addWidget(fault);
    auto *cancel = button(QStringLiteral("Cancel"), "text");
    auto *ok = button(QStringLiteral("Unlock"), "");
    cancel->setObjectName(QStringLiteral("cancelButton"));
    ok->setObjectName(QStringLiteral("confirmButton"));
    ok->setDefault(true);
    body->addLayout(buttonRow(cancel, ok));
    auto *overlay = new Overlay(context, card);
    overlay->setMaxContentWidth(420);
    overlay->setDismissible(false);
    // The text leaves the field the moment it is taken.
    auto submit = [overlay, edit] {
        // The copy must be made before clear(), which would otherwise leave finish() with an empty
        // string. Both OK and Return in the field run this handler.
        const QString typed = edit->text();
        edit->clear();
        overlay->finish(typed);
    };
    QObject::connect(ok, &QPushButton::clicked, overlay, submit);
    QObject::connect(edit, &QLineEdit::returnPressed, overlay, submit);
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay, edit] {
        edit->clear();
        overlay->finish();
    });
    // The focus is asked for from the event loop, once the overlay has been set going. The field
    // is the timer's context, so nothing happens if it is gone by then.
    QTimer::singleShot(0, edit, [edit] { edit->setFocus(); });
    const QVariant result = co_await Overlay::run(overlay);
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.toString();
}

QCoro::Task<std::optional<DateRange>> pickDateRange(QWidget *context, std::optional<DateRange> initial,
                                                    const QDate &first, const QDate &last,
                                                    const QString &title)
{
    QVariant hooked;
    if (takeAnswer(title, &hooked)) {
        const QVariantList pair = hooked.toList();
        // Anything but exactly two valid dates counts as cancelled. The pair is not put in order
        // or checked against first and last.
        if (pair.size() != 2 || !pair[0].toDate().isValid() || !pair[1].toDate().isValid())
            co_return std::nullopt;
        co_return DateRange{pair[0].toDate(), pair[1].toDate()};
    }
    QBoxLayout *body = nullptr;
    QFrame *card = makeDialogCard(title, &body);
    auto *summary = new QLabel;
    summary->setObjectName(QStringLiteral("rangeSummary"));
    body->addWidget(summary);
    QCalendarWidget *calendar = dayCalendar(QStringLiteral("rangeCalendar"), first, last);
    body->addWidget(calendar);
    auto *cancel = button(QStringLiteral("Cancel"), "text");
    auto *ok = button(QStringLiteral("Save"), "text");
    cancel->setObjectName(QStringLiteral("cancelButton"));
    ok->setObjectName(QStringLiteral("confirmButton"));
    body->addLayout(buttonRow(cancel, ok));
    // Shared by the paint, click and OK handlers, so a tap recorded by one is seen by the others.
    auto selection = std::make_shared<DateRangeSelection>();
    selection->reset(initial);
    auto paint = [calendar, summary, ok, selection] {
        // A null date tells QCalendarWidget to clear the formats of all days. Without it the days
        // of the previous range would stay tinted when a new one is begun.
        calendar->setDateTextFormat(QDate(), QTextCharFormat());
        QTextCharFormat inRange;
        inRange.setBackground(QColor(0xDB, 0xEA, 0xFE));
        if (selection->isComplete()) {
            // Both ends are included: 3 to 5 May tints three days, and a one-day range tints one.
            for (QDate d = selection->start(); d <= selection->end(); d = d.addDays(1))
                calendar->setDateTextFormat(d, inRange);
        }
        const auto fmt = [](const QDate &d) {
            return d.isValid() ? QLocale(QLocale::English).toString(d, QStringLiteral("dd MMM yyyy"))
                               : QStringLiteral("…");
        };
        // After a first tap on 3 May 2025 this reads "03 May 2025 – …", and with nothing chosen "…
        // – …".
        summary->setText(fmt(selection->start()) + QStringLiteral(" – ") + fmt(selection->end()));
        ok->setEnabled(selection->isComplete());
    };
    auto *overlay = new Overlay(context, card);
    overlay->setMaxContentWidth(420);
    // The start is chosen inside the window, whose week the calendar now has.
    if (initial)
        calendar->setSelectedDate(initial->start);
    // Needed once before any tap, to show the initial range or, without one, to turn OK off.
    paint();
    // Uses clicked and not a change of selection, because a second tap on the same day must also
    // reach tap() to complete a one-day range.
    QObject::connect(calendar, &QCalendarWidget::clicked, overlay, [selection, paint](QDate d) {
        selection->tap(d);
        paint();
    });
    QObject::connect(ok, &QPushButton::clicked, overlay, [overlay, selection] {
        if (selection->isComplete())
            overlay->finish(QVariantList{selection->start(), selection->end()});
    });
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->finish(); });
    const QVariant result = co_await Overlay::run(overlay);
    const QVariantList pair = result.toList();
    // A cancelled result converts to an empty list, so the size alone separates it from the pair
    // sent by OK.
    if (pair.size() != 2)
        co_return std::nullopt;
    co_return DateRange{pair[0].toDate(), pair[1].toDate()};
}

// The answer is the index into actions as given. An empty title adds no heading, and a queued
// index is checked against the list, so with three actions 0 to 2 are accepted, while 3, -1 or a
// value that is no number counts as cancelled.
QCoro::Task<std::optional<int>> bottomSheet(QWidget *context, const QString &title,
                                            const QList<SheetAction> &actions)
{
    QVariant hooked;
    if (takeAnswer(title, &hooked)) {
        bool ok = false;
        const int i = hooked.toInt(&ok);
        if (!hooked.isValid() || !ok || i < 0 || i >= actions.size())
            co_return std::nullopt;
        co_return i;
    }
    auto *sheet = new QFrame;
    sheet->setObjectName(QStringLiteral("bottomSheet"));
    sheet->setStyleSheet(QStringLiteral(
        "QFrame#bottomSheet { background: white; border-top-left-radius: 20px; border-top-right-radius: 20px; }"
        "QPushButton[sheetAction=\"true\"] { background: transparent; color: #1F2937; text-align: left;"
        " padding: 14px 20px; font-size: 15px; font-weight: 500; border-radius: 10px; }"
        "QPushButton[sheetAction=\"true\"][tiled=\"true\"] { padding: 6px 16px; }"
        "QPushButton[sheetAction=\"true\"]:hover { background: #F3F4F6; }"
        "QPushButton[destructive=\"true\"] { color: #EF4444; }"));
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(12, 12, 12, 20);
    layout->setSpacing(2);
    auto *handle = new QFrame;
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background: #D1D5DB; border-radius: 2px;"));
    layout->addWidget(handle, 0, Qt::AlignHCenter);
    if (!title.isEmpty()) {
        auto *t = new QLabel(title);
        t->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700; padding: 10px 20px;"));
        layout->addWidget(t);
    }
    // Created before the buttons, since each button's click handler needs the overlay to finish.
    auto *overlay = new Overlay(context, sheet, Overlay::Placement::Bottom);
    // When any entry has a tile, every entry keeps a tile's room, so the labels line up.
    const bool tiled = std::any_of(actions.cbegin(), actions.cend(), [](const SheetAction &a) { return !a.icon.isEmpty(); });
    constexpr int kTile = 36;
    for (int i = 0; i < actions.size(); ++i) {
        const SheetAction &a = actions[i];
        // A destructive action is set apart by a line above it, except when it comes first and has
        // nothing to be parted from.
        if (a.destructive && i > 0) {
            auto *divider = new QFrame;
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: #E5E7EB;"));
            layout->addWidget(divider);
        }
        auto *b = new QPushButton(a.label);
        b->setObjectName(QStringLiteral("sheetAction_%1").arg(i));
        b->setProperty("sheetAction", true);
        b->setProperty("destructive", a.destructive);
        b->setCursor(Qt::PointingHandCursor);
        if (tiled) {
            // A destructive entry's tile is red whatever colour the action carries, matching its
            // label.
            b->setIcon(Icons::tile(a.icon, a.destructive ? QColor(0xEF, 0x44, 0x44) : a.color, kTile));
            b->setIconSize(QSize(kTile, kTile));
            b->setProperty("tiled", true);
        }
        layout->addWidget(b);
        // The index is captured by value, so each button keeps its own. Dividers don't count: in a
        // sheet of three whose last action is destructive, that one still answers 2.
        QObject::connect(b, &QPushButton::clicked, overlay, [overlay, i] { overlay->finish(i); });
    }
    const QVariant result = co_await Overlay::run(overlay);
    // Validity must be tested before the conversion, because toInt() of a cancelled result is 0,
    // which is also the index of the first action.
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.toInt();
}

} // namespace Dialogs
