#pragma once

#include <QCoro/QCoroTask>
#include <QColor>
#include <QPointer>
#include <QVariant>
#include <QWidget>

// A layer over the whole window: a dimmed barrier that takes all input and a
// content panel (centred, or at the bottom for sheets). Dialogs, sheets, the
// success popup and the loading veil are overlays, so nothing blocks the event
// loop and an overlay can be awaited for its result.
class Overlay : public QWidget {
    Q_OBJECT
public:
    enum class Placement { Center, Bottom };

    // The overlay covers the window of `context`.
    explicit Overlay(QWidget *context, QWidget *content, Placement placement = Placement::Center);
    ~Overlay() override;

    void setBarrierColor(const QColor &c) { m_barrier = c; update(); }
    // Tapping the barrier or pressing Escape closes with an invalid result.
    void setDismissible(bool on) { m_dismissible = on; }
    void setMaxContentWidth(int w) { m_maxWidth = w; relayout(); }

    QWidget *content() const { return m_content; }
    bool isFinished() const { return m_finished; }

    void open();
    // Closes once, emits finished and deletes itself later.
    void finish(const QVariant &result = {});
    // Opens the overlay and completes with the result it finishes with.
    static QCoro::Task<QVariant> run(Overlay *overlay);

    // The topmost open overlay over a window (tests and keyboard handling).
    static Overlay *topOf(QWidget *context);

signals:
    void finished(const QVariant &result);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void relayout();

    QPointer<QWidget> m_content;
    Placement m_placement;
    QColor m_barrier{0, 0, 0, 77};
    bool m_dismissible = true;
    bool m_finished = false;
    int m_maxWidth = 480;
};
