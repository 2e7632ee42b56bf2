/*
 * Shows PDF bytes as scrolling pages under a bar of zoom buttons. The bytes stay in a member
 * array, a buffer reads them for the document, and the view draws the document, so these must be
 * taken down in the reverse order. Buttons and wheel both go through setZoom, which keeps the
 * limits, the label and the signal together.
 */
#include "widgets/pdf_preview.h"

#include "widgets/wheel_zoom.h"

#include "widgets/icons.h"

#include <QBuffer>
#include <cmath>
#include <QHBoxLayout>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QToolButton>
#include <QVBoxLayout>

PdfPreview::PdfPreview(QWidget *parent) : QWidget(parent), m_doc(new QPdfDocument(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 4, 8, 4);
    // The buttons are made without a parent; they get one when the bar is added to the main layout
    // below.
    auto tool = [this, bar](const QString &icon, const QString &tip) {
        auto *b = new QToolButton;
        b->setIcon(Icons::icon(icon, QColor(0x37, 0x41, 0x51), 20));
        b->setToolTip(tip);
        b->setAutoRaise(true);
        bar->addWidget(b);
        return b;
    };
    bar->addStretch();
    connect(tool(QStringLiteral("zoom_out"), QStringLiteral("Zoom out")), &QToolButton::clicked, this,
            &PdfPreview::zoomOut);
    m_zoomLabel = new QLabel(QStringLiteral("100%"));
    m_zoomLabel->setMinimumWidth(48);
    m_zoomLabel->setAlignment(Qt::AlignCenter);
    bar->addWidget(m_zoomLabel);
    connect(tool(QStringLiteral("zoom_in"), QStringLiteral("Zoom in")), &QToolButton::clicked, this,
            &PdfPreview::zoomIn);
    connect(tool(QStringLiteral("fit_screen"), QStringLiteral("Fit width")), &QToolButton::clicked, this,
            &PdfPreview::fitWidth);
    layout->addLayout(bar);

    m_view = new QPdfView;
    m_view->setDocument(m_doc);
    m_view->setPageMode(QPdfView::PageMode::MultiPage);
    m_view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    m_view->setPageSpacing(12);
    m_view->setStyleSheet(QStringLiteral("background: #E5E7EB;"));
    // The step is raised to the number of notches: 2 multiplies the zoom by 1.5625, -1 by 0.8,
    // matching one press of a zoom button per notch.
    WheelZoom::install(m_view->viewport(), [this](int notches) { setZoom(zoom() * std::pow(1.25, notches)); });
    layout->addWidget(m_view, 1);
    m_message = new QLabel;
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("color: #6B7280; font-size: 14px;"));
    m_message->hide();
    layout->addWidget(m_message, 1);
}

PdfPreview::~PdfPreview()
{
    // Members are destroyed before child objects, so m_bytes goes while the document still exists.
    // Detaching the view and closing the document here ends their use of the bytes first.
    m_view->setDocument(nullptr);
    m_doc->close();
}

bool PdfPreview::setPdfBytes(const QByteArray &bytes)
{
    // The document reads from the buffer, and the buffer points at m_bytes, so the old document is
    // closed and the old buffer deleted before the array is replaced.
    m_doc->close();
    delete m_buffer;
    m_bytes = bytes;
    m_buffer = new QBuffer(&m_bytes, this);
    m_buffer->open(QIODevice::ReadOnly);
    m_doc->load(m_buffer);
    // A document that loads but has no pages counts as a failure too. View and message are never
    // visible together, so the one shown fills the space under the bar.
    const bool ok = m_doc->status() == QPdfDocument::Status::Ready && m_doc->pageCount() > 0;
    m_view->setVisible(ok);
    m_message->setVisible(!ok);
    if (!ok)
        m_message->setText(QStringLiteral("Could not display the PDF."));
    return ok;
}

int PdfPreview::pageCount() const { return m_doc->pageCount(); }

qreal PdfPreview::zoom() const { return m_view->zoomFactor(); }

void PdfPreview::setZoom(qreal factor)
{
    // Steps past a limit stop at it: 4.0 * 1.25 gives 5.0, which becomes 4.0 and reads "400%".
    // zoomChanged carries the limited factor and is emitted even when nothing changed.
    factor = std::clamp(factor, kMinZoom, kMaxZoom);
    // The view ignores its factor in fit-to-width mode, so the mode has to change as well.
    m_view->setZoomMode(QPdfView::ZoomMode::Custom);
    m_view->setZoomFactor(factor);
    m_zoomLabel->setText(QStringLiteral("%1%").arg(qRound(factor * 100)));
    emit zoomChanged(factor);
}

void PdfPreview::zoomIn() { setZoom(zoom() * 1.25); }
void PdfPreview::zoomOut() { setZoom(zoom() / 1.25); }

void PdfPreview::fitWidth()
{
    m_view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    m_zoomLabel->setText(QStringLiteral("Fit"));
}
