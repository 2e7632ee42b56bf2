#pragma once

#include "widgets/card_list_view.h"

#include <QTest>

// Clicks on the painted cards of a CardListView, as a user's mouse does.
namespace CardTaps {

// Clicks the card in `row` (or the control `zone` painted on it); false when there is no such
// row or control. A right click is the desktop's long press.
inline bool click(CardListView *view, int row, const QString &zone = {}, Qt::MouseButton button = Qt::LeftButton)
{
    const QRect target = zone.isEmpty() ? view->cardRect(row) : view->zoneRect(row, zone);
    if (target.isEmpty())
        return false;
    // A point of the card clear of its controls: its left edge, half way down.
    const QPoint at = zone.isEmpty() ? QPoint(target.left() + 4, target.center().y()) : target.center();
    QTest::mouseClick(view->listView()->viewport(), button, {}, at);
    return true;
}

inline bool longPress(CardListView *view, int row) { return click(view, row, {}, Qt::RightButton); }

// Scrolls to the end, which asks for the next page.
inline void scrollToEnd(CardListView *view) { view->listView()->scrollToBottom(); }

} // namespace CardTaps
