#pragma once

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

private:
    Navigator *m_navigator;
};

// Applies the theme's palette, font and style sheet to the whole application, and guards
// its fields against the mouse wheel.
void applyAppTheme(const ThemeData &theme);
