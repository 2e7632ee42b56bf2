#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPdfDocument>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

// A finished PDF opened with QtPdf for checks on pages and extracted text.
class PdfText {
public:
    explicit PdfText(const QByteArray &bytes);
    bool ok() const;
    int pageCount() const;
    QSizeF pageSize(int page) const; // points
    // The page's text with runs of white space folded to one blank.
    QString page(int page) const;
    // Every page's text, pages joined by one blank.
    QString all() const;
    // The page's text as extracted, line breaks kept (a wrapped text breaks its words apart).
    QString rawPage(int page) const;
    // Each run of non-blank characters of the page with the rectangle it is drawn in (points).
    struct Word {
        QString text;
        QRectF box;
    };
    QList<Word> words(int page) const;
    // Where the first `piece` of the page's text is drawn (points); empty when it is not there.
    QRectF boxOf(int page, const QString &piece) const;
    // The page rendered at one pixel per point.
    QImage render(int page) const;

    // True when the pieces appear in `text` in this order; otherwise false with the reason in
    // `why`. Blanks are ignored: text extraction sometimes splits a line's letters with blanks.
    static bool inOrder(const QString &text, const QStringList &pieces, QString *why);
    static QString withoutBlanks(QString text) { return text.remove(QLatin1Char(' ')); }

private:
    QByteArray m_bytes;
    QBuffer m_buffer;
    mutable QPdfDocument m_doc;
};

// A PDF page rendered at `scale` pixels per point, on white; only `area` of it (in points) when
// one is given.
QImage pdfPageImage(const QByteArray &bytes, int page, double scale, const QRectF &area = {});
// Every QR code zbarimg finds in the image, as its text.
QStringList qrTexts(const QImage &image);
// The module size in pixels of the first QR code found, top to bottom, by its finder pattern
// (dark, light, dark, light, dark runs of 1:1:3:1:1 across and down its centre); 0 without one.
double qrModulePixels(const QImage &image);
