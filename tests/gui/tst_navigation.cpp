/*
 * Drives the navigator, the dialogs, the file picker and the light theme through real windows and
 * compares what they give back. Most dialog and route tests start a coroutine, queue a lambda that
 * clicks, pops or deletes, and then wait, so the lambda acts while the wait turns the event loop.
 * The other way to answer is a hook: an answer or file queued beforehand is taken instead of a
 * user's click. Those queues are static and outlive a single test, so they are emptied before each
 * one.
 */
#include "waits.h"

#include "test_env.h"
#include "wait_for_task.h"
#include "utils/app_theme.h"
#include "widgets/dialogs.h"
#include "widgets/file_picker.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/page_scaffold.h"
#include "widgets/root_window.h"
#include "test_main.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>

namespace tst_navigation {

// Awaits a task while the test drives the UI from inside the wait.
template <typename T, typename Fn>
static T awaitWhile(QCoro::Task<T> task, Fn &&drive)
{
    // The lambda is queued, not called, so it runs once waitFor turns the event loop. The task
    // began when the caller built the argument, so a dialog is already open by then.
    QTimer::singleShot(0, drive);
    return QCoro::waitFor(std::move(task));
}

// Looks only inside the topmost overlay, so a button of the same name on the page below is not
// found. Gives null when no overlay is open or it has no such button; the callers click the result
// directly, so they need the dialog to be open.
static QPushButton *overlayButton(QWidget *window, const QString &name)
{
    Overlay *top = Overlay::topOf(window);
    return top ? top->findChild<QPushButton *>(name) : nullptr;
}

// Q_OBJECT in a .cpp file needs the generated .moc included at the end, or the slots would not be
// found and run as tests.
class TestNavigation : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test and each data row. An answer left over from one test
    // would otherwise answer the next test's dialog before its buttons could be pressed.
    void init() { Dialogs::clearAnswers(); FilePicker::clearNextFiles(); }

    void stackOperations()
    {
        RootWindow window(new QLabel(QStringLiteral("home")));
        Navigator *nav = window.navigator();
        QCOMPARE(nav->depth(), 1);
        QVERIFY(!nav->canPop());
        QVERIFY(!nav->pop()); // the bottom screen stays

        auto *a = new QLabel(QStringLiteral("a"));
        nav->push(a);
        QCOMPARE(nav->top(), a);
        QCOMPARE(Navigator::of(a), nav);
        QCOMPARE(Navigator::rootOf(a), nav);

        auto *b = new QLabel(QStringLiteral("b"));
        // Swaps only the top screen: home and a become home and b, so the depth stays 2.
        // replaceAll below drops home as well, which leaves 1.
        nav->pushReplacement(b);
        QCOMPARE(nav->depth(), 2);
        QCOMPARE(nav->top(), b);

        auto *c = new QLabel(QStringLiteral("c"));
        nav->replaceAll(c);
        QCOMPARE(nav->depth(), 1);
        QCOMPARE(nav->top(), c);
        // Polled because the removed labels may outlive the call; of home, a, b and c only c may
        // remain among the navigator's children.
        QTRY_VERIFY(nav->findChildren<QLabel *>().size() == 1); // replaced screens are gone
    }

    // A page made by pushBuilt is under the navigator from its making, shown on top with its
    // back arrow; a page it makes inside itself, and any page made later, are not taken along.
    void pushBuiltMakesThePageInPlace()
    {
        RootWindow window(new QLabel(QStringLiteral("home")));
        window.show();
        Navigator *nav = window.navigator();
        // Kept outside the lambda because inner gets no parent, so the test has to delete it
        // itself.
        PageScaffold *inner = nullptr;
        QWidget *parentWhileMade = nullptr;
        nav->pushBuilt([&] {
            auto *page = new PageScaffold(QStringLiteral("Built"));
            // Read while the maker is still running. A check after the push could not tell a page
            // born under the navigator from one moved there later.
            parentWhileMade = page->parentWidget();
            inner = new PageScaffold(QStringLiteral("Inner"));
            page->body()->addWidget(new QLabel(QStringLiteral("body")));
            return page;
        });
        QCOMPARE(parentWhileMade, nav);
        QCOMPARE(nav->depth(), 2);
        auto *built = qobject_cast<PageScaffold *>(nav->top());
        QVERIFY(built);
        QTRY_VERIFY(built->isVisible());
        QTRY_VERIFY(built->appBar()->leadingButton()->isVisible());
        QVERIFY(!inner->parentWidget());
        delete inner;
        // Made after pushBuilt has returned, which shows that the parent handed to the new page
        // does not linger for the next one.
        auto *later = new PageScaffold(QStringLiteral("Later"));
        QVERIFY(!later->parentWidget());
        delete later;
        // A maker that gives something other than a page is pushed as it is.
        nav->pushBuilt([] { return new QLabel(QStringLiteral("plain")); });
        QCOMPARE(nav->depth(), 3);
        // Two pops undo the two pushBuilt calls, taking the depth from 3 back to 1.
        QVERIFY(nav->pop());
        QVERIFY(nav->pop());
        QCOMPARE(nav->depth(), 1);
    }

    void pushForResultCompletesWithPoppedValue()
    {
        RootWindow window(new QLabel(QStringLiteral("home")));
        Navigator *nav = window.navigator();
        auto *picker = new QLabel(QStringLiteral("picker"));
        // The value given to pop() travels through the route's task and becomes the result of the
        // wait.
        const QVariant result = awaitWhile(nav->pushForResult(picker), [nav] {
            QCOMPARE(nav->top()->objectName(), QString());
            nav->pop(QStringLiteral("School"));
        });
        QCOMPARE(result.toString(), QStringLiteral("School"));
        QCOMPARE(nav->depth(), 1);

        // A replaced route completes without a value.
        auto *other = new QLabel;
        // Here the route leaves the stack with no pop, so no value exists and the QVariant is
        // invalid. The task still has to finish, or the wait would not end.
        const QVariant none = awaitWhile(nav->pushForResult(other),
                                         [nav] { nav->replaceAll(new QLabel); });
        QVERIFY(!none.isValid());
    }

    void awaitedRouteCompletesWhenWindowCloses()
    {
        // On the heap because the lambda deletes it in the middle of the wait; a window on the
        // stack would be destroyed a second time at the end of the test.
        auto *window = new RootWindow(new QLabel);
        const QVariant result = awaitWhile(window->navigator()->pushForResult(new QLabel),
                                           [window] { delete window; });
        QVERIFY(!result.isValid());
    }

    void openDialogCompletesWhenWindowCloses()
    {
        // Its overlay goes with the window: the question answers "cancelled" and the awaiting
        // coroutine goes on to its end.
        auto *window = new RootWindow(new QLabel);
        window->show();
        // The coroutine runs at once up to its first suspension, so the overlay can be checked on
        // the next line without turning the event loop.
        QCoro::Task<bool> asked = Dialogs::confirm(window, QStringLiteral("Delete Invoice"), QStringLiteral("Sure?"));
        QVERIFY(Overlay::topOf(window));
        delete window;
        QVERIFY(!waitForTask(std::move(asked)));
    }

    // Each row names the button to press and the answer it should give; an empty name stands for
    // the Escape key.
    void confirmAnsweredByHookAndByButtons_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("expected");
        QTest::newRow("confirm") << "confirmButton" << true;
        QTest::newRow("cancel") << "cancelButton" << false;
        QTest::newRow("escape") << "" << false;
    }

    void confirmAnsweredByHookAndByButtons()
    {
        QFETCH(QString, press);
        QFETCH(bool, expected);
        RootWindow window(new QLabel);
        window.show();
        const bool answer = awaitWhile(
            Dialogs::confirm(&window, QStringLiteral("Delete Invoice"), QStringLiteral("Sure?"),
                             QStringLiteral("Delete")),
            [&window, press] {
                // Looked up inside the lambda, when the dialog is open, and also used as the
                // target of the key press.
                Overlay *top = Overlay::topOf(&window);
                QVERIFY(top);
                if (press.isEmpty())
                    QTest::keyClick(top, Qt::Key_Escape);
                else
                    overlayButton(&window, press)->click();
            });
        QCOMPARE(answer, expected);
        QCOMPARE(Dialogs::lastTitle(), QStringLiteral("Delete Invoice"));

        // With an answer queued, confirm() finishes with nobody clicking, so no driving lambda is
        // needed. The checks after it show that the answer was used up and no overlay stayed open.
        Dialogs::setNextAnswer(true);
        QVERIFY(QCoro::waitFor(Dialogs::confirm(&window, QStringLiteral("Hooked"), QString())));
        QCOMPARE(Dialogs::pendingAnswers(), 0);
        QVERIFY(!Overlay::topOf(&window));
    }

    void datePickerReturnsTheChosenDayWithinBounds()
    {
        RootWindow window(new QLabel);
        window.show();
        const QDate first(2024, 4, 1), last(2024, 4, 30);
        const auto picked = awaitWhile(
            Dialogs::pickDate(&window, QDate(2024, 4, 10), first, last), [&window] {
                auto *cal = Overlay::topOf(&window)->findChild<QCalendarWidget *>();
                cal->setSelectedDate(QDate(2024, 5, 20)); // outside the bounds: ignored
                // The selection moves to the nearest bound: 20 May is past the last day, so it
                // becomes 30 April rather than staying on 10 April.
                QCOMPARE(cal->selectedDate(), QDate(2024, 4, 30));
                cal->setSelectedDate(QDate(2024, 4, 15));
                overlayButton(&window, QStringLiteral("confirmButton"))->click();
            });
        QCOMPARE(picked, std::optional<QDate>(QDate(2024, 4, 15)));

        // Called without bounds. Cancelling gives an empty optional, not the 10 April it started
        // from.
        const auto cancelled = awaitWhile(Dialogs::pickDate(&window, QDate(2024, 4, 10)), [&window] {
            overlayButton(&window, QStringLiteral("cancelButton"))->click();
        });
        QVERIFY(!cancelled);
    }

    // Years first, then months; a month is offered when a day of it is in range, and the answer
    // is its first day, or the range's first day inside that month.
    void monthPickerGivesFirstDayAndBlocksMonthsOutOfRange()
    {
        RootWindow window(new QLabel);
        window.show();
        const QDate first(2024, 3, 15), last(2025, 2, 1);
        // Searches anew on each call, since the picker changes between its year and month views;
        // null means that the button does not exist, which is how the years 2023 and 2026 are
        // checked.
        auto button = [&window](const QString &name) {
            return Overlay::topOf(&window)->findChild<QPushButton *>(name);
        };
        const auto picked = awaitWhile(Dialogs::pickMonth(&window, QDate(2024, 6, 18), first, last), [&] {
            QVERIFY(!button(QStringLiteral("year_2023")) && !button(QStringLiteral("year_2026")));
            QVERIFY(button(QStringLiteral("year_2024"))->isChecked());
            // A year alone is no answer, so confirming stays blocked while the years are shown.
            QVERIFY(!button(QStringLiteral("confirmButton"))->isEnabled());
            button(QStringLiteral("year_2024"))->click();
            QVERIFY(button(QStringLiteral("month_6"))->isChecked());
            // February 2024 ends before 15 March, so it is blocked; March still has the 15th to
            // the 31st in range and is offered.
            QVERIFY(!button(QStringLiteral("month_2"))->isEnabled());
            QVERIFY(button(QStringLiteral("month_3"))->isEnabled());
            QVERIFY(!button(QStringLiteral("previousYear"))->isEnabled());
            button(QStringLiteral("nextYear"))->click();
            QCOMPARE(button(QStringLiteral("monthPickerYear"))->text(), QStringLiteral("2025"));
            // The range ends on 1 February 2025, so in that year March is out while February is
            // offered for its single day.
            QVERIFY(!button(QStringLiteral("month_3"))->isEnabled());
            // The checked month belongs to June 2024, so the same month of another year is not
            // marked.
            QVERIFY(!button(QStringLiteral("month_6"))->isChecked());
            button(QStringLiteral("month_2"))->click();
            button(QStringLiteral("confirmButton"))->click();
        });
        QCOMPARE(picked, std::optional<QDate>(QDate(2025, 2, 1)));
        // 1 March lies before the range, so the choice moves up to 15 March; 1 April is inside it
        // and is returned as it is.
        QCOMPARE(Dialogs::monthChoice(2024, 3, first, last), first);
        QCOMPARE(Dialogs::monthChoice(2024, 4, first, last), QDate(2024, 4, 1));
        // A test's queued answer is read the same way.
        Dialogs::setNextAnswer(QDate(2024, 3, 28));
        // The lambda is empty because the queued 28 March answers the picker. It is reduced to its
        // month, which gives 15 March, not the 28th.
        const auto hooked = awaitWhile(Dialogs::pickMonth(&window, QDate(), first, last), [] {});
        QCOMPARE(hooked, std::optional<QDate>(first));
    }

    void timePickerDropsSeconds()
    {
        RootWindow window(new QLabel);
        window.show();
        const auto picked = awaitWhile(Dialogs::pickTime(&window, QTime(9, 30)), [&window] {
            auto *edit = Overlay::topOf(&window)->findChild<QTimeEdit *>();
            QCOMPARE(edit->time(), QTime(9, 30));
            // The 33 seconds must not reach the answer: 18:45:33 comes back as 18:45:00.
            edit->setTime(QTime(18, 45, 33));
            overlayButton(&window, QStringLiteral("confirmButton"))->click();
        });
        QCOMPARE(picked, std::optional<QTime>(QTime(18, 45)));
    }

    // The days are ordered d0, d1, d2 (1, 5 and 20 January). An invalid end date in a row means
    // that the range is still open.
    void dateRangeTaps_data()
    {
        QTest::addColumn<QList<QDate>>("taps");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        const QDate d1(2024, 1, 5), d2(2024, 1, 20), d0(2024, 1, 1);
        QTest::newRow("one tap") << QList<QDate>{d1} << d1 << QDate();
        QTest::newRow("two taps") << QList<QDate>{d1, d2} << d1 << d2;
        QTest::newRow("same day") << QList<QDate>{d1, d1} << d1 << d1;
        // A tap earlier than the start does not swap the two ends: 5 then 1 January leaves 1
        // January as the new start with no end.
        QTest::newRow("second before first restarts") << QList<QDate>{d1, d0} << d0 << QDate();
        QTest::newRow("third tap restarts") << QList<QDate>{d1, d2, d0} << d0 << QDate();
    }

    void dateRangeTaps()
    {
        QFETCH(QList<QDate>, taps);
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        // The selection rules are tested without a window. For taps on 5, 20 and 1 January, the
        // second completes the range and the third starts over with an open end.
        DateRangeSelection s;
        for (const QDate &d : taps)
            s.tap(d);
        QCOMPARE(s.start(), start);
        QCOMPARE(s.end(), end);
        QCOMPARE(s.isComplete(), end.isValid());
    }

    void dateRangePickerThroughTheCalendar()
    {
        RootWindow window(new QLabel);
        window.show();
        const auto picked = awaitWhile(
            Dialogs::pickDateRange(&window, std::nullopt), [&window] {
                auto *cal = Overlay::topOf(&window)->findChild<QCalendarWidget *>();
                auto *ok = overlayButton(&window, QStringLiteral("confirmButton"));
                // The signal is emitted directly, which stands for a mouse click on that day
                // without having to find its cell in the calendar.
                emit cal->clicked(QDate(2024, 2, 3));
                // One tap sets only the start, so confirming waits for the second.
                QVERIFY(!ok->isEnabled());
                emit cal->clicked(QDate(2024, 2, 9));
                QVERIFY(ok->isEnabled());
                ok->click();
            });
        QVERIFY(picked);
        QCOMPARE(picked->start, QDate(2024, 2, 3));
        QCOMPARE(picked->end, QDate(2024, 2, 9));
    }

    void bottomSheetAndHooks()
    {
        RootWindow window(new QLabel);
        window.show();
        const QList<SheetAction> actions{{QStringLiteral("Camera"), QString()}, {QStringLiteral("Gallery"), QString()}};
        const auto chosen = awaitWhile(Dialogs::bottomSheet(&window, QStringLiteral("Photo"), actions),
                                       [&window] {
                                           // The buttons are numbered from 0, so sheetAction_1 is
                                           // Gallery and the answer is its index in the list.
                                           overlayButton(&window, QStringLiteral("sheetAction_1"))->click();
                                       });
        QCOMPARE(chosen, std::optional<int>(1));

        Dialogs::setNextAnswer(7); // out of range counts as cancelled
        QVERIFY(!QCoro::waitFor(Dialogs::bottomSheet(&window, QString(), actions)));

        // The files are queued and taken in order, one per call, by pickImage and openFile alike:
        // the first call gets the path, the second the empty entry, which counts as no file
        // chosen.
        FilePicker::setNextFile(QStringLiteral("/tmp/logo.png"));
        FilePicker::setNextFile(QString());
        QCOMPARE(QCoro::waitFor(FilePicker::pickImage(&window)),
                 std::optional<QString>(QStringLiteral("/tmp/logo.png")));
        QVERIFY(!QCoro::waitFor(FilePicker::openFile(&window, QStringLiteral("Open"))));
    }

    void themeColours()
    {
        const ThemeData t = AppTheme::lightTheme();
        QCOMPARE(t.primary, QColor(QStringLiteral("#2563EB")));
        QCOMPARE(t.secondary, QColor(QStringLiteral("#10B981")));
        QCOMPARE(t.error, QColor(QStringLiteral("#EF4444")));
        QCOMPARE(t.surface, QColor(Qt::white));
        QCOMPARE(t.scaffoldBackground, QColor(QStringLiteral("#F3F4F6")));
        // Generated container roles keep the seed's hue: light container, dark text on it.
        QVERIFY(t.primaryContainer.lightnessF() > 0.8);
        QVERIFY(t.onPrimaryContainer.lightnessF() < 0.2);
        // Hues are whole degrees and rounding of colour channels can shift them a little, so a
        // difference of 2 passes. The plain subtraction works because this blue, at about 221, is
        // far from the wrap at 360.
        QVERIFY(qAbs(t.primaryContainer.hslHue() - t.primary.hslHue()) <= 2);
    }

private:
    // Built once with the test object and kept for all its tests, so clearing between tests is
    // left to init().
    TestEnv env;
};

TAMRIVO_TEST_MAIN(TestNavigation)
} // namespace tst_navigation
#include "tst_navigation.moc"
