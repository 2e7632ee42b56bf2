#pragma once

#include "waits.h"
#include "widgets/dialogs.h"
#include "widgets/root_window.h"

#include <QPointer>
#include <QtTest>

// Leaves a form holding typed work by Back or by closing the window, answering the discard
// question with `discard`; checks whether the question came, with `title`, and whether the form
// was left. Callers check QTest::currentTestFailed() after it.
template <typename Form>
void leaveTypedWork(RootWindow *window, Form *form, bool closeWindow, bool discard, bool asked, bool left,
                    const QString &title)
{
    const QPointer<Form> shown(form);
    Dialogs::setNextAnswer(discard);
    if (closeWindow)
        window->close();
    else
        form->goBack();
    QTRY_COMPARE_WITH_TIMEOUT(Dialogs::pendingAnswers() == 0, asked, Waits::kLimitMs);
    if (asked)
        QCOMPARE(Dialogs::lastTitle(), title);
    if (closeWindow)
        QTRY_COMPARE_WITH_TIMEOUT(window->isVisible(), !left, Waits::kLimitMs);
    else
        QTRY_COMPARE_WITH_TIMEOUT(window->navigator()->top() == shown.data(), !left, Waits::kLimitMs);
}
