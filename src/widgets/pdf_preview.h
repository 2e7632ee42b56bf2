#pragma once

#include <QByteArray>
#include <QWidget>

class QBuffer;
class QLabel;
class QPdfDocument;
class QPdfView;
class QToolButton;

// On-screen preview of PDF bytes: all pages one under another, with zoom
// in/out and fit-to-width; a message in place of the pages when the bytes are
// not a readable PDF.
class PdfPreview : public QWidget {
    Q_OBJECT
public:
    explicit PdfPreview(QWidget *parent = nullptr);
    ~PdfPreview() override;

    // Loads the bytes; false (with the message shown) when they cannot be read.
    bool setPdfBytes(const QByteArray &bytes);
    int pageCount() const;
    qreal zoom() const;
    void setZoom(qreal factor);
    void zoomIn();
    void zoomOut();
    void fitWidth();
    QPdfDocument *document() const { return m_doc; }
    QPdfView *view() const { return m_view; }

    static constexpr qreal kMinZoom = 0.25;
    static constexpr qreal kMaxZoom = 4.0;

signals:
    void zoomChanged(qreal factor);

private:
    QPdfDocument *m_doc;
    QPdfView *m_view;
    QBuffer *m_buffer = nullptr;
    QByteArray m_bytes;
    QLabel *m_message;
    QLabel *m_zoomLabel;
};
