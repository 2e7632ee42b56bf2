#pragma once

#include "waits.h"

#include "widgets/card_list_view.h"

#include <QMenu>
#include <QTest>

// Clicks on the painted cards of a list view, as the pointer does them.
namespace CardClicks {

inline QWidget *viewport(CardListView *view) { return view->listView()->viewport(); }

inline void tap(CardListView *view, int row)
{
    const QRect card = view->cardRect(row);
    QVERIFY2(!card.isEmpty(), "no such card");
    QTest::mouseClick(viewport(view), Qt::LeftButton, {}, card.center());
}

// A right press is the pointer's long press.
inline void hold(CardListView *view, int row)
{
    const QRect card = view->cardRect(row);
    QVERIFY2(!card.isEmpty(), "no such card");
    QTest::mouseClick(viewport(view), Qt::RightButton, {}, card.center());
}

// Clicks a control painted on the card ("more", "check", ...).
inline void tapZone(CardListView *view, int row, const QString &zone)
{
    const QRect at = view->zoneRect(row, zone);
    QVERIFY2(!at.isEmpty(), "no such control on the card");
    QTest::mouseClick(viewport(view), Qt::LeftButton, {}, at.center());
}

// Chooses the entry of an open menu whose data (or else text) is `value`, closing the menu first
// as a click on an entry does.
inline void choose(QMenu *menu, const QString &value)
{
    QVERIFY2(menu, "no menu is open");
    for (QAction *a : menu->actions()) {
        if (a->data().toString() == value || (!a->data().isValid() && a->text() == value)) {
            menu->close();
            a->trigger();
            return;
        }
    }
    QFAIL("no such menu entry");
}

// Taps the card of the record with this key in a screen's list (or a control on it); false when
// the screen does not show that record or the click failed.
template <typename Screen>
bool onRecord(Screen *screen, const QString &key, const QString &zone = {})
{
    const int row = screen->rowOf(key);
    if (row < 0)
        return false;
    if (zone.isEmpty())
        tap(screen->listView(), row);
    else
        tapZone(screen->listView(), row, zone);
    return !QTest::currentTestFailed();
}

// Holds the card of the record with this key; false when it is not shown or the press failed.
template <typename Screen>
bool holdRecord(Screen *screen, const QString &key)
{
    const int row = screen->rowOf(key);
    if (row < 0)
        return false;
    hold(screen->listView(), row);
    return !QTest::currentTestFailed();
}

} // namespace CardClicks
