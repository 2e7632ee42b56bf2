#pragma once

#include <QDir>
#include <QLabel>
#include <QString>

// Helpers of the screen tests (header only: GUI tests link the widgets, the support library does not).
namespace ScreenMarkers {
// Where a screenshot for a person to look at goes, when TAMRIVO_SHOTS names a folder; empty otherwise.
inline QString shotPath(const char *name)
{
    const QString dir = qEnvironmentVariable("TAMRIVO_SHOTS");
    return dir.isEmpty() ? QString() : QDir(dir).filePath(QLatin1String(name));
}

// A plain screen standing in for another one, found by its object name.
inline QWidget *marker(const char *name)
{
    auto *w = new QLabel(QLatin1String(name));
    w->setObjectName(QLatin1String(name));
    return w;
}
} // namespace ScreenMarkers
