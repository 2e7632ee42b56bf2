/*
 * Reads finished PDFs back for checks: their text, where it is drawn, and their pixels. The class
 * keeps one document open, and its position lookups use character indexes into the raw extracted
 * text. The free functions stand apart from it: one renders a page or part of it, and the
 * resulting image can go to the QR functions, which decode codes with the external zbarimg tool or
 * measure module size from the pixels alone.
 */
#include "pdf_text.h"

#include <QPainter>
#include <QPdfDocumentRenderOptions>
#include <QPdfSelection>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>

// The buffer points at the member copy, not at the argument, so the caller's bytes may go away.
// The members are declared as bytes, buffer, document, so the document is destroyed before what it
// reads from.
PdfText::PdfText(const QByteArray &bytes) : m_bytes(bytes), m_buffer(&m_bytes)
{
    m_buffer.open(QIODevice::ReadOnly);
    m_doc.load(&m_buffer);
}

bool PdfText::ok() const { return m_doc.status() == QPdfDocument::Status::Ready; }

int PdfText::pageCount() const { return m_doc.pageCount(); }

QSizeF PdfText::pageSize(int page) const { return m_doc.pagePointSize(page); }

QString PdfText::page(int page) const { return m_doc.getAllText(page).text().simplified(); }

QString PdfText::rawPage(int page) const { return m_doc.getAllText(page).text(); }

QList<PdfText::Word> PdfText::words(int page) const
{
    // The raw text is needed here: folding white space would shift the indexes passed to the
    // selection. In "Tea 2" the words are at index 0, length 3, and index 4, length 1.
    const QString text = rawPage(page);
    QList<Word> out;
    int i = 0;
    while (i < text.size()) {
        if (text.at(i).isSpace()) {
            ++i;
            continue;
        }
        int end = i;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        out.append({text.mid(i, end - i), m_doc.getSelectionAtIndex(page, i, end - i).boundingRectangle()});
        i = end;
    }
    return out;
}

QRectF PdfText::boxOf(int page, const QString &piece) const
{
    // The piece has to match the raw text exactly, so one that wraps on the page is found only if
    // it contains the line break too.
    const qsizetype at = rawPage(page).indexOf(piece);
    return at < 0 ? QRectF() : m_doc.getSelectionAtIndex(page, int(at), int(piece.size())).boundingRectangle();
}

QString PdfText::all() const
{
    QStringList pages;
    for (int i = 0; i < pageCount(); ++i)
        pages << page(i);
    return pages.join(QLatin1Char(' '));
}

QImage PdfText::render(int page) const
{
    return m_doc.render(page, pageSize(page).toSize()).convertToFormat(QImage::Format_RGB32);
}

bool PdfText::inOrder(const QString &pageText, const QStringList &pieces, QString *why)
{
    const QString text = withoutBlanks(pageText);
    qsizetype at = 0;
    for (const QString &piece : pieces) {
        const QString e = withoutBlanks(piece);
        // The search starts after the previous match, so pieces cannot overlap and a repeated
        // piece must occur twice. In "Total 400 Paid 100", stripped of blanks, "400" is found at 5
        // and the next search starts at 8.
        const qsizetype found = text.indexOf(e, at);
        if (found < 0) {
            *why = QStringLiteral("missing after position %1: \"%2\"\n in: %3").arg(at).arg(e, text);
            return false;
        }
        at = found + e.size();
    }
    return true;
}

QImage pdfPageImage(const QByteArray &bytes, int page, double scale, const QRectF &area)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    const QSize whole = (doc.pagePointSize(page) * scale).toSize();
    QPdfDocumentRenderOptions options;
    QSize size = whole;
    if (!area.isEmpty()) {
        // The area is scaled to pixels and cut to the page. At scale 2, an area at (100, 50) of
        // 200 x 100 points becomes a 400 x 200 clip at (200, 100); one that runs over the edge
        // gives a smaller image.
        const QRect clip = QRectF(area.topLeft() * scale, area.size() * scale).toRect().intersected(QRect(QPoint(), whole));
        options.setScaledSize(whole);
        options.setScaledClipRect(clip);
        size = clip.size();
    }
    const QImage image = doc.render(page, size, options);
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    // Painting onto white replaces transparent background. The temporary painter ends with this
    // statement, before the image is returned.
    QPainter(&flat).drawImage(0, 0, image);
    return flat;
}

QStringList qrTexts(const QImage &image)
{
    const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    // Stops the run, since an empty list would look like a page without codes.
    if (zbar.isEmpty())
        qFatal("zbarimg is missing: run scripts/install-deps.sh");
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("page.png"));
    image.save(png);
    QProcess p;
    // The order matters: all code types are switched off first, then QR alone is switched on.
    p.start(zbar, {QStringLiteral("--quiet"), QStringLiteral("--raw"), QStringLiteral("-Sdisable"),
                   QStringLiteral("-Sqrcode.enable"), png});
    p.waitForFinished(30000);
    QStringList out;
    // Output is split by line, so a code whose text has line breaks comes back as several entries.
    for (const QString &l : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (!l.trimmed().isEmpty())
            out << l.trimmed();
    return out;
}

namespace {

// Run lengths of 1:1:3:1:1 (a QR finder pattern crossed through its centre); their sum, else 0.
int finderWidth(const int runs[5])
{
    // Runs of 4, 4, 12, 4, 4 total 28, so a unit is 4; the outer runs may be off by 2 and the
    // centre by 4. Totals under 7 pixels are refused.
    const int total = runs[0] + runs[1] + runs[2] + runs[3] + runs[4];
    const double unit = total / 7.0;
    if (unit < 1)
        return 0;
    for (int i : {0, 1, 3, 4})
        if (std::abs(runs[i] - unit) > unit * 0.5)
            return 0;
    return std::abs(runs[2] - 3 * unit) > unit ? 0 : total;
}

} // namespace

double qrModulePixels(const QImage &image)
{
    const QImage g = image.convertToFormat(QImage::Format_Grayscale8);
    const auto dark = [&](int x, int y) { return g.constScanLine(y)[x] < 128; };
    // The lengths of the runs up (or down) from a dark pixel: its own dark run, then light, dark.
    const auto runsFrom = [&](int x, int y, int step, int out[3]) {
        // y carries on from one run to the next. At the image's edge the remaining runs stay 0,
        // which finderWidth() rejects.
        for (int k = 0; k < 3; ++k) {
            const bool want = k != 1;
            out[k] = 0;
            while (y >= 0 && y < g.height() && dark(x, y) == want) {
                ++out[k];
                y += step;
            }
        }
    };
    for (int y = 0; y < g.height(); ++y) {
        QList<std::pair<int, int>> runs; // start, length of alternating runs, the first light
        int x = 0;
        while (x < g.width()) {
            const bool d = dark(x, y);
            const int start = x;
            while (x < g.width() && dark(x, y) == d)
                ++x;
            // An empty light run in front of a row that starts dark keeps dark runs at odd
            // indexes, which the loop below relies on.
            if (runs.isEmpty() && d)
                runs.append({0, 0});
            runs.append({start, x - start});
        }
        for (qsizetype i = 1; i + 4 < runs.size(); i += 2) {
            const int across[5] = {runs[i].second, runs[i + 1].second, runs[i + 2].second, runs[i + 3].second,
                                   runs[i + 4].second};
            const int wide = finderWidth(across);
            if (!wide)
                continue;
            const int cx = runs[i + 2].first + runs[i + 2].second / 2;
            int up[3], down[3];
            runsFrom(cx, y, -1, up);
            runsFrom(cx, y, 1, down);
            // Both directions count the starting pixel, hence the minus 1: 7 up and 6 down make a
            // centre of 12.
            const int lengthwise[5] = {up[2], up[1], up[0] + down[0] - 1, down[1], down[2]};
            if (const int tall = finderWidth(lengthwise))
                return (wide + tall) / 14.0;
        }
    }
    return 0;
}
