/*
 * Collects strokes as lists of points in widget coordinates, from the mouse or from calling code,
 * and draws them. The screen and the PNG export share one drawing routine, which differs only in
 * the offset, so both show the same lines.
 */
#include "widgets/signature_pad.h"

#include <QBuffer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

SignaturePad::SignaturePad(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("signaturePad"));
    setCursor(Qt::CrossCursor);
    // Qt then skips erasing the background, so paintEvent has to fill the whole area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SignaturePad::clear()
{
    m_strokes.clear();
    // Ends a stroke in progress, so that moving on with the button held does not lengthen a stroke
    // added later.
    m_drawing = false;
    update();
    emit strokesChanged();
}

void SignaturePad::addStroke(const QPolygonF &points)
{
    if (points.isEmpty())
        return;
    m_strokes.append(points);
    update();
    emit strokesChanged();
}

void SignaturePad::drawStrokes(QPainter &p, const QPointF &offset) const
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_penColor, m_penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QPolygonF &stroke : m_strokes) {
        const QPolygonF moved = stroke.translated(offset);
        if (moved.size() == 1)
            p.drawPoint(moved.first()); // a tap leaves a dot
        else
            p.drawPolyline(moved);
    }
}

void SignaturePad::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    drawStrokes(p, QPointF());
}

void SignaturePad::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_drawing = true;
    // The stroke starts with one point, drawn as a dot; moves append to this last entry.
    m_strokes.append(QPolygonF{event->position()});
    update();
    emit strokesChanged();
}

void SignaturePad::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_drawing || m_strokes.isEmpty())
        return;
    m_strokes.last().append(event->position());
    update();
}

void SignaturePad::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_drawing = false;
}

QByteArray SignaturePad::toPngBytes() const
{
    if (m_strokes.isEmpty())
        return {};
    QRectF box;
    for (const QPolygonF &stroke : m_strokes)
        box = box.isNull() ? stroke.boundingRect() : box.united(stroke.boundingRect());
    // The margin also keeps the pen's round ends inside the picture.
    const double grow = std::max<double>(kExportMargin, m_penWidth / 2);
    // A line from (10, 10) to (50, 30) with pen width 3 grows by 3 each way to 46 by 26, and its
    // start lands at (3, 3) in the picture.
    box.adjust(-grow, -grow, grow, grow);
    const QSize size(int(std::ceil(box.width())), int(std::ceil(box.height())));
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter's block ends before the image is saved, so painting is finished by then.
        QPainter p(&image);
        drawStrokes(p, -box.topLeft());
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return bytes;
}
