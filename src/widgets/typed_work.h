#pragma once

class QWidget;

namespace TypedWork {
// Whether a field of the form holds text the user typed or pasted since it was filled or last
// saved (a line edited by hand, a text area changed), so leaving it would lose something.
bool in(const QWidget *form);
} // namespace TypedWork
