#include "widgets/root_window.h"

#include "utils/app_theme.h"
#include "widgets/navigator.h"
#include "widgets/wheel_guard.h"

#include <QApplication>
#include <QVBoxLayout>

RootWindow::RootWindow(QWidget *home, QWidget *parent)
    : QWidget(parent), m_navigator(new Navigator(this))
{
    setObjectName(QStringLiteral("rootWindow"));
    setWindowTitle(QStringLiteral("Tamrivo"));
    setProperty("scaffold", true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigator);
    resize(1200, 800);
    if (home)
        m_navigator->push(home);
}

RootWindow *RootWindow::of(const QWidget *widget)
{
    return widget ? qobject_cast<RootWindow *>(widget->window()) : nullptr;
}

void applyAppTheme(const ThemeData &theme)
{
    QApplication::setPalette(theme.palette);
    QApplication::setFont(theme.font);
    qApp->setStyleSheet(theme.styleSheet);
    WheelGuard::install();
}
