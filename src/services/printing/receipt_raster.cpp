/*
 * Turns receipt text into printer bytes in three steps: wrap splits it into lines, draw paints one
 * line into a grey image, and rasterBytes packs that image into one bit per dot. Measuring and
 * drawing both take their font from font(style), so the widths used for wrapping are those of the
 * drawn text. draw does no wrapping itself, so long text has to be split beforehand.
 */
#include "services/printing/receipt_raster.h"

#include "pdf/fonts.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <cmath>

namespace ReceiptRaster {

namespace {
// Font A is 24 dots high; text drawn a little smaller leaves room for Devanagari's marks.
constexpr int kLineDots = 30;
constexpr int kTextPixels = 21;

int lineHeight(const Style &style)
{
    return style.doubleSize ? 2 * kLineDots : kLineDots;
}

// Pieces of a word at most `width` dots wide, cut between characters as the reader sees them.
QStringList cutWord(const QString &word, const QFontMetricsF &metrics, int width)
{
    QStringList pieces;
    QString current;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    qsizetype start = 0;
    while (finder.toNextBoundary() >= 0) {
        const qsizetype end = finder.position();
        const QString cluster = word.mid(start, end - start);
        start = end;
        // Testing `current` first lets a single character wider than the line become a piece of
        // its own, with no empty piece before it.
        if (!current.isEmpty() && metrics.horizontalAdvance(current + cluster) > width) {
            pieces << current;
            current.clear();
        }
        current += cluster;
    }
    if (!current.isEmpty())
        pieces << current;
    return pieces;
}

QStringList wrapTokens(const QStringList &tokens, const Style &style, int width)
{
    const QFontMetricsF metrics(font(style));
    QStringList lines;
    QString current;
    for (const QString &token : tokens) {
        if (token.isEmpty())
            continue;
        // The joined text is measured as a whole, since shaping and kerning can make it differ
        // from the sum of its parts.
        const QString joined = current.isEmpty() ? token : current + QLatin1Char(' ') + token;
        if (metrics.horizontalAdvance(joined) <= width) {
            current = joined;
            continue;
        }
        if (!current.isEmpty())
            lines << current;
        QStringList pieces = cutWord(token, metrics, width);
        // The last piece stays open so that the next word can still follow it on the same line.
        current = pieces.takeLast();
        lines << pieces;
    }
    // Blank text still gives one empty line, which the overload taking `whole` relies on when it
    // calls last().
    if (!current.isEmpty() || lines.isEmpty())
        lines << current;
    return lines;
}
} // namespace

QFont font(const Style &style)
{
    pdf::Fonts::ensureLoaded();
    QFont f;
    f.setFamilies(pdf::Fonts::familiesFor(QStringLiteral("Helvetica")));
    f.setPixelSize(style.doubleSize ? 2 * kTextPixels : kTextPixels);
    f.setBold(style.bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    // Without grey edge pixels the strokes keep their full shape when rasterBytes splits dark from
    // light at 128.
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

int dotsFor(int columns)
{
    return columns * 12;
}

bool isPlainAscii(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    return true;
}

QStringList wrap(const QString &text, const Style &style, int width)
{
    // Runs of blanks collapse into one, because empty parts are dropped and words are joined again
    // with a single space.
    return wrapTokens(text.split(QLatin1Char(' '), Qt::SkipEmptyParts), style, width > 0 ? width : style.dots);
}

QStringList wrap(const QString &text, const QString &whole, const Style &style)
{
    const QFontMetricsF metrics(font(style));
    QStringList lines = wrap(text, style);
    const QString joined = lines.last().isEmpty() ? whole : lines.last() + QLatin1Char(' ') + whole;
    if (metrics.horizontalAdvance(joined) <= style.dots)
        lines.last() = joined;
    else
        lines << whole;
    return lines;
}

int widthOf(const QString &text, const Style &style)
{
    // Rounded up so that a fraction of a dot still gets room: 100.2 gives 101.
    return int(std::ceil(QFontMetricsF(font(style)).horizontalAdvance(text)));
}

QImage draw(const QString &left, const QString &right, const Style &style)
{
    QImage image(style.dots, lineHeight(style), QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font(style));
    p.setPen(Qt::black);
    const QRect area = image.rect();
    const Qt::Alignment across = style.center && right.isEmpty() ? Qt::AlignHCenter : Qt::AlignLeft;
    p.drawText(area, int(across | Qt::AlignVCenter), left);
    if (!right.isEmpty())
        p.drawText(area, int(Qt::AlignRight | Qt::AlignVCenter), right);
    return image;
}

QByteArray rasterBytes(const QImage &image)
{
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const int bytesPerRow = (gray.width() + 7) / 8;
    const int rows = gray.height();
    // The explicit length keeps the fourth byte, a zero that would end a plain C string. Both
    // sizes follow low byte first: 576 dots make 72 bytes a row, sent as 48 00, and 30 rows are
    // sent as 1E 00.
    QByteArray out("\x1D\x76\x30\x00", 4);
    out += char(bytesPerRow & 0xFF);
    out += char((bytesPerRow >> 8) & 0xFF);
    out += char(rows & 0xFF);
    out += char((rows >> 8) & 0xFF);
    for (int y = 0; y < rows; ++y) {
        const uchar *line = gray.constScanLine(y);
        for (int b = 0; b < bytesPerRow; ++b) {
            uchar byte = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int x = b * 8 + bit;
                // The leftmost dot is the highest bit, so x = 3 sets 0x10. A width of 10 takes 2
                // bytes, and the bound on x leaves the last 6 bits blank instead of reading past
                // the row's pixels.
                if (x < gray.width() && line[x] < 128)
                    byte |= uchar(0x80 >> bit);
            }
            out += char(byte);
        }
    }
    return out;
}

} // namespace ReceiptRaster
