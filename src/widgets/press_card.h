#pragma once

#include <QFrame>

class QTimer;

// A card that tells a tap from a hold: a left press released inside before half a second
// is a tap; a press held that long, or a right press, is a long press (and no tap follows).
class PressCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;

    explicit PressCard(QWidget *parent = nullptr);

signals:
    void tapped();
    // A press held for half a second, or the right button.
    void longPressed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QTimer *m_hold = nullptr;
    bool m_heldFired = false;
};
