#pragma once

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>

// Receipt lines a printer's character set cannot print (Devanagari, any text outside plain
// ASCII), drawn as raster images (GS v 0) across the paper's printable dots.
namespace ReceiptRaster {

// Printable dots of a line: 384 on a 58 mm roll (32 columns of font A, 12 dots each), 576 on
// an 80 mm one.
int dotsFor(int columns);
bool isPlainAscii(const QString &text);

struct Style {
    int dots = 576;
    bool center = false;
    bool bold = false;
    bool doubleSize = false;
};

// The text's words in lines at most `width` dots wide (the style's full width when 0); a word
// wider than a line is cut between characters.
QStringList wrap(const QString &text, const Style &style, int width = 0);
// A word that must stay whole follows the text's words.
QStringList wrap(const QString &text, const QString &whole, const Style &style);
// The bundled faces a line is drawn in, at the style's size in dots.
QFont font(const Style &style);
// The advance of a text in the style's font, in dots.
int widthOf(const QString &text, const Style &style);

// One line of text (left, and right ending at the last dot when given) as an image the
// style's width across, black on white.
QImage draw(const QString &left, const QString &right, const Style &style);
// GS v 0: the image in one bit a dot, dark dots printed.
QByteArray rasterBytes(const QImage &image);

} // namespace ReceiptRaster
