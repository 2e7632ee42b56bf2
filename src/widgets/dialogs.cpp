#include "widgets/dialogs.h"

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
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <QTextCharFormat>
#include <QVBoxLayout>

void DateRangeSelection::tap(const QDate &day)
{
    if (!m_start.isValid() || isComplete() || day < m_start) {
        m_start = day;
        m_end = QDate();
    } else {
        m_end = day;
    }
}

void DateRangeSelection::reset(std::optional<DateRange> range)
{
    m_start = range ? range->start : QDate();
    m_end = range ? range->end : QDate();
}

namespace {
QQueue<QVariant> &answers()
{
    static QQueue<QVariant> q;
    return q;
}
QString &lastTitleRef()
{
    static QString t;
    return t;
}

QPushButton *button(const QString &text, const char *variant)
{
    auto *b = new QPushButton(text);
    b->setProperty("variant", QString::fromLatin1(variant));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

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
int pendingAnswers() { return int(answers().size()); }
QString lastTitle() { return lastTitleRef(); }

bool takeAnswer(const QString &title, QVariant *answer)
{
    lastTitleRef() = title;
    if (answers().isEmpty())
        return false;
    *answer = answers().dequeue();
    return true;
}

QFrame *makeDialogCard(const QString &title, QBoxLayout **body)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("dialogCard"));
    card->setStyleSheet(QStringLiteral(
        "QFrame#dialogCard { background: white; border-radius: 20px; border: 1px solid #E5E7EB; }"));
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
    QObject::connect(ok, &QPushButton::clicked, overlay, [overlay] { overlay->finish(true); });
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->finish(false); });
    const QVariant result = co_await Overlay::run(overlay);
    co_return result.toBool();
}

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
        if (!hooked.toDate().isValid())
            co_return std::nullopt;
        co_return hooked.toDate();
    }
    QBoxLayout *body = nullptr;
    QFrame *card = makeDialogCard(title, &body);
    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("datePickerCalendar"));
    calendar->setDateRange(first, last);
    calendar->setSelectedDate(initial.isValid() ? initial : QDate::currentDate());
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setGridVisible(false);
    body->addWidget(calendar);
    auto *cancel = button(QStringLiteral("Cancel"), "text");
    auto *ok = button(QStringLiteral("OK"), "text");
    cancel->setObjectName(QStringLiteral("cancelButton"));
    ok->setObjectName(QStringLiteral("confirmButton"));
    body->addLayout(buttonRow(cancel, ok));
    auto *overlay = new Overlay(context, card);
    overlay->setMaxContentWidth(420);
    QObject::connect(ok, &QPushButton::clicked, overlay,
                     [overlay, calendar] { overlay->finish(calendar->selectedDate()); });
    QObject::connect(calendar, &QCalendarWidget::activated, overlay,
                     [overlay](QDate d) { overlay->finish(d); });
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->finish(); });
    const QVariant result = co_await Overlay::run(overlay);
    if (!result.toDate().isValid())
        co_return std::nullopt;
    co_return result.toDate();
}

QCoro::Task<std::optional<QDate>> pickMonth(QWidget *context, const QDate &initial,
                                            const QDate &first, const QDate &last, const QString &title)
{
    QVariant hooked;
    if (takeAnswer(title, &hooked)) {
        const QDate d = hooked.toDate();
        if (!d.isValid())
            co_return std::nullopt;
        co_return QDate(d.year(), d.month(), 1);
    }
    const QDate start = initial.isValid() ? initial : QDate::currentDate();
    QBoxLayout *body = nullptr;
    QFrame *card = makeDialogCard(title, &body);
    auto *year = new QSpinBox;
    year->setObjectName(QStringLiteral("monthPickerYear"));
    year->setRange(first.year(), last.year());
    year->setValue(std::clamp(start.year(), first.year(), last.year()));
    body->addWidget(year);
    auto *grid = new QGridLayout;
    auto *group = new QButtonGroup(card);
    group->setExclusive(true);
    for (int m = 1; m <= 12; ++m) {
        auto *b = new QPushButton(QLocale(QLocale::English).monthName(m, QLocale::ShortFormat));
        b->setObjectName(QStringLiteral("month_%1").arg(m));
        b->setProperty("chip", true);
        b->setCheckable(true);
        group->addButton(b, m);
        grid->addWidget(b, (m - 1) / 4, (m - 1) % 4);
    }
    body->addLayout(grid);
    // Months outside the allowed range cannot be chosen.
    auto refresh = [group, year, first, last] {
        for (int m = 1; m <= 12; ++m) {
            const QDate firstDay(year->value(), m, 1);
            const bool allowed = firstDay.addMonths(1).addDays(-1) >= first && firstDay <= last;
            group->button(m)->setEnabled(allowed);
        }
    };
    group->button(start.month())->setChecked(true);
    refresh();
    QObject::connect(year, &QSpinBox::valueChanged, card, refresh);
    auto *cancel = button(QStringLiteral("Cancel"), "text");
    auto *ok = button(QStringLiteral("OK"), "text");
    cancel->setObjectName(QStringLiteral("cancelButton"));
    ok->setObjectName(QStringLiteral("confirmButton"));
    body->addLayout(buttonRow(cancel, ok));
    auto *overlay = new Overlay(context, card);
    QObject::connect(ok, &QPushButton::clicked, overlay, [overlay, group, year] {
        const int m = group->checkedId();
        if (m < 1 || !group->button(m)->isEnabled())
            return;
        overlay->finish(QDate(year->value(), m, 1));
    });
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->finish(); });
    const QVariant result = co_await Overlay::run(overlay);
    if (!result.toDate().isValid())
        co_return std::nullopt;
    co_return result.toDate();
}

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
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    body->addWidget(edit);
    auto *fault = new QLabel(problem);
    fault->setObjectName(QStringLiteral("passwordProblem"));
    fault->setProperty("role", QStringLiteral("error"));
    fault->setWordWrap(true);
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
        if (pair.size() != 2 || !pair[0].toDate().isValid() || !pair[1].toDate().isValid())
            co_return std::nullopt;
        co_return DateRange{pair[0].toDate(), pair[1].toDate()};
    }
    QBoxLayout *body = nullptr;
    QFrame *card = makeDialogCard(title, &body);
    auto *summary = new QLabel;
    summary->setObjectName(QStringLiteral("rangeSummary"));
    body->addWidget(summary);
    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("rangeCalendar"));
    calendar->setDateRange(first, last);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    if (initial)
        calendar->setSelectedDate(initial->start);
    body->addWidget(calendar);
    auto *cancel = button(QStringLiteral("Cancel"), "text");
    auto *ok = button(QStringLiteral("Save"), "text");
    cancel->setObjectName(QStringLiteral("cancelButton"));
    ok->setObjectName(QStringLiteral("confirmButton"));
    body->addLayout(buttonRow(cancel, ok));
    auto selection = std::make_shared<DateRangeSelection>();
    selection->reset(initial);
    auto paint = [calendar, summary, ok, selection] {
        calendar->setDateTextFormat(QDate(), QTextCharFormat());
        QTextCharFormat inRange;
        inRange.setBackground(QColor(0xDB, 0xEA, 0xFE));
        if (selection->isComplete()) {
            for (QDate d = selection->start(); d <= selection->end(); d = d.addDays(1))
                calendar->setDateTextFormat(d, inRange);
        }
        const auto fmt = [](const QDate &d) {
            return d.isValid() ? QLocale(QLocale::English).toString(d, QStringLiteral("dd MMM yyyy"))
                               : QStringLiteral("…");
        };
        summary->setText(fmt(selection->start()) + QStringLiteral(" – ") + fmt(selection->end()));
        ok->setEnabled(selection->isComplete());
    };
    paint();
    auto *overlay = new Overlay(context, card);
    overlay->setMaxContentWidth(420);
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
    if (pair.size() != 2)
        co_return std::nullopt;
    co_return DateRange{pair[0].toDate(), pair[1].toDate()};
}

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
    auto *overlay = new Overlay(context, sheet, Overlay::Placement::Bottom);
    for (int i = 0; i < actions.size(); ++i) {
        const SheetAction &a = actions[i];
        auto *b = new QPushButton(a.icon.isEmpty() ? a.label : a.icon + QStringLiteral("   ") + a.label);
        b->setObjectName(QStringLiteral("sheetAction_%1").arg(i));
        b->setProperty("sheetAction", true);
        b->setProperty("destructive", a.destructive);
        b->setCursor(Qt::PointingHandCursor);
        layout->addWidget(b);
        QObject::connect(b, &QPushButton::clicked, overlay, [overlay, i] { overlay->finish(i); });
    }
    const QVariant result = co_await Overlay::run(overlay);
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.toInt();
}

} // namespace Dialogs
