#include "pdf_text.h"

#include <QPainter>
#include <QPdfSelection>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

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
        const qsizetype found = text.indexOf(e, at);
        if (found < 0) {
            *why = QStringLiteral("missing after position %1: \"%2\"\n in: %3").arg(at).arg(e, text);
            return false;
        }
        at = found + e.size();
    }
    return true;
}

QImage pdfPageImage(const QByteArray &bytes, int page, double scale)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    const QImage image = doc.render(page, (doc.pagePointSize(page) * scale).toSize());
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter(&flat).drawImage(0, 0, image);
    return flat;
}

QStringList qrTexts(const QImage &image)
{
    const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbar.isEmpty())
        qFatal("zbarimg is missing: run scripts/install-deps.sh");
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("page.png"));
    image.save(png);
    QProcess p;
    p.start(zbar, {QStringLiteral("--quiet"), QStringLiteral("--raw"), QStringLiteral("-Sdisable"),
                   QStringLiteral("-Sqrcode.enable"), png});
    p.waitForFinished(30000);
    QStringList out;
    for (const QString &l : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (!l.trimmed().isEmpty())
            out << l.trimmed();
    return out;
}
