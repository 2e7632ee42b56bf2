#pragma once

#include <QString>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QWidget;

// A grey page body whose column shows one of three pages: a spinner (0), a red failure
// line (1) or the scrolling content (2). Named "<name>Body", "<name>Failure", "<name>Content".
struct StatePage {
    QWidget *outer = nullptr;
    QWidget *column = nullptr;
    QStackedLayout *stack = nullptr;
    QLabel *failure = nullptr;
    QScrollArea *scroll = nullptr;
    // Lies in the scroll area; the caller gives it its layout.
    QWidget *content = nullptr;

    static StatePage make(const QString &name);
};
