#pragma once

#include <QObject>

class QWidget;

// Keeps the mouse wheel from editing values by accident: a closed drop-down, a spin box (dates
// and times too) or a slider never takes the wheel, even with the focus; the wheel goes on to
// the page, which scrolls. An open drop-down's list is not guarded and scrolls as usual.
// It also keeps buttons from taking the focus on a click (the keyboard still gives it), so no
// focus frame is left drawn inside a button the user clicked.
class WheelGuard : public QObject {
    Q_OBJECT
public:
    // Installs the guard once for the whole application.
    static void install();
    static bool isInstalled();
    // True for the kinds of field the guard looks after.
    static bool guards(const QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
