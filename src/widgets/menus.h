#pragma once

#include <QColor>
#include <QMenu>

class QAction;

// The app's pop-up menu: white, rounded, roomy rows; entries marked destructive ("Delete")
// read in red.
class KitMenu : public QMenu {
    Q_OBJECT
public:
    explicit KitMenu(QWidget *parent = nullptr);

    // An entry with a coloured icon (none when `iconName` is empty).
    QAction *addEntry(const QString &iconName, const QColor &iconColor, const QString &label);
    // An entry drawn in red with a red icon.
    QAction *addDestructive(const QString &iconName, const QString &label);

    static void markDestructive(QAction *action);
    static bool isDestructive(const QAction *action);
    static const QColor kDestructive;

protected:
    void initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const override;
};
