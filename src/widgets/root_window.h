#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QWidget>

class Navigator;
struct ThemeData;

// The application's main window: one root navigator filling it; overlays
// (dialogs, snack bars, popups) are laid over it as children.
class RootWindow : public QWidget {
    Q_OBJECT
public:
    // `home` becomes the bottom screen of the navigator when given.
    explicit RootWindow(QWidget *home = nullptr, QWidget *parent = nullptr);
    Navigator *navigator() const { return m_navigator; }
    // The root window that holds a widget, if any.
    static RootWindow *of(const QWidget *widget);
    // The window's place: the wanted size, at most the screen's free area less the window's
    // frame, centred in it.
    static QRect fittedGeometry(const QSize &wanted, const QRect &available, const QMargins &frame);

protected:
    void showEvent(QShowEvent *event) override;
    // A page with typed, unsaved work asks before the window closes.
    void closeEvent(QCloseEvent *event) override;

private:
    static constexpr QSize kWanted{1200, 800};
    Navigator *m_navigator;
    QRect m_fitted;
    bool m_placed = false;
    bool m_closeAnswered = false;
};

// Applies the theme's palette, font and style sheet to the whole application, and guards
// its fields against the mouse wheel.
void applyAppTheme(const ThemeData &theme);
