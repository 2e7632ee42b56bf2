#pragma once

#include <QObject>
#include <functional>

class QWidget;

// Ctrl + wheel over a preview zooms it, the same way on every preview: a turn away from the
// user zooms in, towards the user out, one step per notch (a touchpad's small turns gather
// until they make a notch). Turns without Ctrl scroll as before.
class WheelZoom : public QObject {
    Q_OBJECT
public:
    // `zoomBy` gets the notches turned: positive in, negative out.
    using ZoomBy = std::function<void(int notches)>;
    static WheelZoom *install(QWidget *target, ZoomBy zoomBy);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WheelZoom(QWidget *target, ZoomBy zoomBy);
    ZoomBy m_zoomBy;
    int m_gathered = 0;
};
