#pragma once

#include <QFont>
#include <QIcon>
#include <QString>

class QColor;

// Material Icons glyphs addressed by their ligature names ("arrow_back", "add"), and Font
// Awesome brand marks addressed as "brand:<hex code point>" (kWhatsApp).
namespace Icons {
inline const QString kWhatsApp = QStringLiteral("brand:f232");

// Loads the bundled icon font once; returns its family name.
QString family();
QFont font(int pixelSize);
// The Font Awesome brands font.
QFont brandFont(int pixelSize);
// The glyph drawn into an icon of the given colour.
QIcon icon(const QString &name, const QColor &color, int pixelSize = 24);
// The app's icon tile: the glyph in its colour on a light rounded square of that colour.
QIcon tile(const QString &name, const QColor &color, int tileSize = 36, int glyphSize = 20);
} // namespace Icons
