#pragma once

#include <QFont>
#include <QStringList>
#include <QVariant>

namespace pdf {

// Document fonts bundled in the application's resources.
namespace Fonts {
// Registers the bundled fonts once (needs a QGuiApplication).
void ensureLoaded();
// Families for a style family: "Helvetica" -> Liberation Sans, "Times" -> Liberation Serif,
// each followed by the Noto fallbacks that carry "₹" and the scripts of India's scheduled
// languages (Devanagari, Bengali, Gurmukhi, Gujarati, Odia, Tamil, Telugu, Kannada, Malayalam,
// and Arabic script for Urdu, Kashmiri and Sindhi).
QStringList familiesFor(const QString &family);
// A font for measuring and painting in points: its pixel size is `size` (hinting off).
QFont font(const QString &family, double size, bool bold, bool italic = false,
           double letterSpacing = 0);
// Whether a bundled font has the character (control characters and the joiners that shape
// Indic text pass).
bool canDraw(char32_t c);
// The text without the characters no bundled font can draw (emoji, other symbols), which would
// print as marks or boxes.
QString drawable(const QString &text);
// Logs once per record in the process, naming it, the characters of its texts (strings in the
// maps and lists of `data`) that printing leaves out.
void noteLeftOut(const QString &record, const QVariant &data);
} // namespace Fonts

} // namespace pdf
