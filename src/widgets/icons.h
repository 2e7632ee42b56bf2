#pragma once

#include <QFont>
#include <QIcon>
#include <QString>

class QColor;

// Material Icons glyphs addressed by their ligature names ("arrow_back", "add").
namespace Icons {
// Loads the bundled icon font once; returns its family name.
QString family();
QFont font(int pixelSize);
// The glyph drawn into an icon of the given colour.
QIcon icon(const QString &name, const QColor &color, int pixelSize = 24);
} // namespace Icons
