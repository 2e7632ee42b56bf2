#pragma once

#include <QObject>

class QWidget;

// Keeps the mouse wheel from editing values by accident: drop-downs, spin boxes (dates and
// times too) and sliders take the wheel only while they have the focus from a click or the
// keyboard. Otherwise the wheel goes on to the page, which scrolls.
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
