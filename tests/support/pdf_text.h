#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QPdfDocument>
#include <QSizeF>
#include <QString>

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

private:
    QByteArray m_bytes;
    QBuffer m_buffer;
    mutable QPdfDocument m_doc;
};
