/*
 * Draws a faint ring with a coloured arc over it, which shows a set fraction or, without one,
 * turns as a timer advances the shared angle; show and hide events start and stop that timer.
 */
#include "widgets/spinner.h"

#include <QPainter>
#include <QTimer>

Spinner::Spinner(int diameter, QWidget *parent) : QWidget(parent), m_diameter(diameter), m_timer(new QTimer(this))
{
    setFixedSize(diameter, diameter);
    m_timer->setInterval(30);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 12) % 360;
        update();
    });
}

void Spinner::setProgress(std::optional<double> fraction)
{
    m_progress = fraction ? std::optional<double>(std::clamp(*fraction, 0.0, 1.0)) : std::nullopt;
    update();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = std::max(2, m_diameter / 10);
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    QPen track(QColor(m_color.red(), m_color.green(), m_color.blue(), 40), w);
    p.setPen(track);
    p.drawEllipse(r);
    QPen pen(m_color, w, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // Qt counts sixteenths of a degree counter-clockwise from three o'clock, so negative values
    // run clockwise: 0.25 starts at the top and spans -1440, a quarter turn.
    if (m_progress)
        p.drawArc(r, 90 * 16, -int(*m_progress * 360 * 16));
    else
        p.drawArc(r, -m_angle * 16, 100 * 16);
}

void Spinner::showEvent(QShowEvent *) { m_timer->start(); }
void Spinner::hideEvent(QHideEvent *) { m_timer->stop(); }
