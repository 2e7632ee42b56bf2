/*
 * Looks through all nested line edits and plain text editors of a form for one that is both
 * modified and not empty; a null form answers false.
 */
#include "widgets/typed_work.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <algorithm>

namespace TypedWork {

bool in(const QWidget *form)
{
    if (!form)
        return false;
    const QList<QLineEdit *> lines = form->findChildren<QLineEdit *>();
    // setText clears the modified flag, so program-filled text does not count.
    if (std::any_of(lines.cbegin(), lines.cend(), [](const QLineEdit *e) { return e->isModified() && !e->text().isEmpty(); }))
        return true;
    const QList<QPlainTextEdit *> texts = form->findChildren<QPlainTextEdit *>();
    return std::any_of(texts.cbegin(), texts.cend(), [](const QPlainTextEdit *e) {
        return e->document()->isModified() && !e->document()->isEmpty();
    });
}

} // namespace TypedWork
