#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QWidget>

// A drawing area that records pen strokes and exports them as a PNG: white
// background, the pen's colour and width, cropped to the strokes with a margin.
class SignaturePad : public QWidget {
    Q_OBJECT
public:
    static constexpr int kExportMargin = 3;

    explicit SignaturePad(QWidget *parent = nullptr);

    void setPenColor(const QColor &color) { m_penColor = color; update(); }
    void setPenWidth(double width) { m_penWidth = width; update(); }
    QColor penColor() const { return m_penColor; }
    double penWidth() const { return m_penWidth; }

    void clear();
    bool isEmpty() const { return m_strokes.isEmpty(); }
    const QList<QPolygonF> &strokes() const { return m_strokes; }
    // Adds a finished stroke (also how tests draw).
    void addStroke(const QPolygonF &points);

    // The strokes' bounding box grown by the margin, drawn on white; empty bytes
    // when there is nothing to export.
    QByteArray toPngBytes() const;

signals:
    void strokesChanged();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void drawStrokes(QPainter &p, const QPointF &offset) const;

    QList<QPolygonF> m_strokes;
    bool m_drawing = false;
    QColor m_penColor{0x1F, 0x29, 0x37};
    double m_penWidth = 3;
};
