/*
 * Styles a pop-up menu and colours its destructive rows. The mark is a property on the action, and
 * initStyleOption turns it into the row state that the style sheet paints red each time a row's
 * option is filled in.
 */
#include "widgets/menus.h"

#include "widgets/icons.h"

#include <QStyleOptionMenuItem>

const QColor KitMenu::kDestructive(0xEF, 0x44, 0x44);

KitMenu::KitMenu(QWidget *parent) : QMenu(parent)
{
    // Destructive rows are drawn as the menu's "default" rows, the one state a style sheet can
    // give a row of its own colour.
    setStyleSheet(QStringLiteral(
        "QMenu { background: white; border: 1px solid #E5E7EB; border-radius: 8px; padding: 4px; }"
        "QMenu::item { color: #374151; padding: 8px 24px 8px 12px; border-radius: 6px; }"
        "QMenu::item:selected { background: #EFF6FF; }"
        "QMenu::item:default { color: #EF4444; }"
        "QMenu::separator { height: 1px; background: #E5E7EB; margin: 4px 8px; }"));
}

QAction *KitMenu::addEntry(const QString &iconName, const QColor &iconColor, const QString &label)
{
    return iconName.isEmpty() ? addAction(label) : addAction(Icons::icon(iconName, iconColor, 18), label);
}

QAction *KitMenu::addDestructive(const QString &iconName, const QString &label)
{
    QAction *a = addEntry(iconName, kDestructive, label);
    markDestructive(a);
    return a;
}

void KitMenu::markDestructive(QAction *action)
{
    // A dynamic property works on any action, including those not made by addDestructive.
    if (action)
        action->setProperty("destructive", true);
}

bool KitMenu::isDestructive(const QAction *action)
{
    // An action never marked has no such property, which reads as false.
    return action && action->property("destructive").toBool();
}

void KitMenu::initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const
{
    // The base call has to come first, as it fills in the type tested below. Separators and
    // submenu rows keep theirs.
    QMenu::initStyleOption(option, action);
    if (isDestructive(action) && option->menuItemType == QStyleOptionMenuItem::Normal)
        option->menuItemType = QStyleOptionMenuItem::DefaultItem;
}
