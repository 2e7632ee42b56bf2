#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

class QTimer;

// A circular progress indicator: a rotating arc, or a determinate arc for a
// known fraction.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int diameter = 32, QWidget *parent = nullptr);
    void setColor(const QColor &c) { m_color = c; update(); }
    // A fraction 0..1 draws a determinate arc; none spins.
    void setProgress(std::optional<double> fraction);
    std::optional<double> progress() const { return m_progress; }
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    int m_diameter;
    int m_angle = 0;
    QColor m_color{0x25, 0x63, 0xEB};
    std::optional<double> m_progress;
    QTimer *m_timer;
};
