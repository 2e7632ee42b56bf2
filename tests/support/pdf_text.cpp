#include "pdf_text.h"

#include <QPdfSelection>

PdfText::PdfText(const QByteArray &bytes) : m_bytes(bytes), m_buffer(&m_bytes)
{
    m_buffer.open(QIODevice::ReadOnly);
    m_doc.load(&m_buffer);
}

bool PdfText::ok() const { return m_doc.status() == QPdfDocument::Status::Ready; }

int PdfText::pageCount() const { return m_doc.pageCount(); }

QSizeF PdfText::pageSize(int page) const { return m_doc.pagePointSize(page); }

QString PdfText::page(int page) const { return m_doc.getAllText(page).text().simplified(); }

QString PdfText::all() const
{
    QStringList pages;
    for (int i = 0; i < pageCount(); ++i)
        pages << page(i);
    return pages.join(QLatin1Char(' '));
}
