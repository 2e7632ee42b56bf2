#pragma once

#include <QFont>
#include <QStringList>

namespace pdf {

// Document fonts bundled in the application's resources.
namespace Fonts {
// Registers the bundled fonts once (needs a QGuiApplication).
void ensureLoaded();
// Families for a style family: "Helvetica" -> Liberation Sans, "Times" -> Liberation Serif,
// each followed by the Noto fallbacks that carry "₹" and Devanagari.
QStringList familiesFor(const QString &family);
// A font for measuring and painting in points: its pixel size is `size` (hinting off).
QFont font(const QString &family, double size, bool bold, bool italic = false,
           double letterSpacing = 0);
} // namespace Fonts

} // namespace pdf
