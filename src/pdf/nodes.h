#pragma once

// Internal node classes of the layout engine. Layout code uses the builders of
// pdf/layout.h; tests and the engine itself reach in here.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTextLayout>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace pdf {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

struct Edges {
    double left = 0, top = 0, right = 0, bottom = 0;
    static Edges all(double v) { return {v, v, v, v}; }
    static Edges symmetric(double horizontal, double vertical)
    {
        return {horizontal, vertical, horizontal, vertical};
    }
    static Edges only(double l, double t, double r, double b) { return {l, t, r, b}; }
    double horizontal() const { return left + right; }
    double vertical() const { return top + bottom; }
};

struct Constraints {
    double minW = 0, maxW = kInf, minH = 0, maxH = kInf;
    static Constraints loose(double w, double h = kInf) { return {0, w, 0, h}; }
    static Constraints tight(double w, double h) { return {w, w, h, h}; }
    QSizeF constrain(QSizeF s) const;
    Constraints deflate(const Edges &e) const;
    Constraints loosened() const { return {0, maxW, 0, maxH}; }
    bool operator==(const Constraints &) const = default;
};

class Node;
using Block = std::shared_ptr<Node>;

// What a splittable block hands the page flow when it does not fit.
struct Split {
    Block head; // the part that fits the space given, or null when nothing fits
    Block tail; // what continues on the next page, or null
    // When nothing fits: the first piece that cannot be split, and its height.
    QString blocked;
    double blockedHeight = 0;
};

class Node {
public:
    virtual ~Node() = default;

    // Lays the node out under the constraints (cached while they do not change).
    void layout(const Constraints &c);
    QSizeF size() const { return m_size; }
    double width() const { return m_size.width(); }
    double height() const { return m_size.height(); }

    virtual void paint(QPainter &p, QPointF at) const = 0;

    // Splitting, after layout: parts for the given height. Unsplittable by default.
    virtual bool splittable() const { return false; }
    virtual Split split(double available);

    // Visits this node and its descendants with their rectangles at `at`.
    virtual void visit(QPointF at, const std::function<void(const Node &, QRectF)> &fn) const;

    // Short text naming the node in messages.
    virtual QString describe() const;

    QString name;

protected:
    virtual QSizeF performLayout(const Constraints &c) = 0;
    Constraints m_constraints;
    bool m_laidOut = false;
    QSizeF m_size;
};

// ---- Leaves ---------------------------------------------------------------

struct TextStyle {
    double size = 12;
    bool isBold = false;
    QColor color = Qt::black;
    double letterSpacing = 0; // points between characters
    double lineHeight = 0;    // multiple of the size; 0: the font's own line height
    QString family = QStringLiteral("Helvetica"); // "Helvetica" (sans) or "Times" (serif)
    bool italic = false;

    TextStyle withSize(double s) const { auto t = *this; t.size = s; return t; }
    TextStyle withBold(bool b = true) const { auto t = *this; t.isBold = b; return t; }
    TextStyle withColor(const QColor &c) const { auto t = *this; t.color = c; return t; }
    TextStyle withLetterSpacing(double v) const { auto t = *this; t.letterSpacing = v; return t; }
    TextStyle withLineHeight(double v) const { auto t = *this; t.lineHeight = v; return t; }
    TextStyle withFamily(const QString &f) const { auto t = *this; t.family = f; return t; }
    TextStyle withItalic(bool v = true) const { auto t = *this; t.italic = v; return t; }
};

struct Span {
    QString text;
    TextStyle style;
};

class TextNode : public Node {
public:
    QList<Span> spans;
    Qt::Alignment align = Qt::AlignLeft;
    int maxLines = 0; // 0: no limit
    bool softWrap = true;
    // One line that never breaks; wider than the space, the whole text is set smaller.
    bool shrinkToFit = false;
    int fitLines = 0;            // wrapped into more lines, set smaller (see Text::fitLines)
    double smallestScale = 0.6;

    void paint(QPainter &p, QPointF at) const override;
    QString describe() const override;
    QString plainText() const;
    int lineCount() const;

protected:
    QSizeF performLayout(const Constraints &c) override;

private:
    QSizeF layoutAt(const Constraints &c, double scale);
    std::shared_ptr<QTextLayout> m_layout;
    int m_lines = 0;
    double m_clipHeight = 0;
    double m_widestLine = 0; // natural width of the widest line, before clamping
};

// An empty band of a fixed extent along its parent's main axis (vertical in flows).
class GapNode : public Node {
public:
    double extent = 0;
    void paint(QPainter &, QPointF) const override {}
    QString describe() const override;

protected:
    QSizeF performLayout(const Constraints &c) override;
};

// A horizontal line of a thickness centred in a band.
class RuleNode : public Node {
public:
    double thickness = 1;
    double band = 16;
    QColor color = Qt::black;
    double fixedWidth = -1; // < 0: the full width

    void paint(QPainter &p, QPointF at) const override;
    QString describe() const override;

protected:
    QSizeF performLayout(const Constraints &c) override;
};

enum class Fit { Contain, Cover };

class ImageNode : public Node {
public:
    QImage image; // null: missing (zero size)
    Fit fit = Fit::Contain;
    double fixedWidth = -1, fixedHeight = -1;

    void paint(QPainter &p, QPointF at) const override;
    QString describe() const override;

protected:
    QSizeF performLayout(const Constraints &c) override;
};

class QrNode : public Node {
public:
    QByteArray data;
    double side = 100;
    QColor background; // invalid: no backing
    void paint(QPainter &p, QPointF at) const override;
    QString describe() const override;
    // Module grid (true: dark), computed once.
    const std::vector<std::vector<bool>> &modules() const;

protected:
    QSizeF performLayout(const Constraints &c) override;

private:
    mutable std::vector<std::vector<bool>> m_modules;
    mutable bool m_encoded = false;
};

// ---- Boxes ----------------------------------------------------------------

struct Gradient {
    QColor from, to;
    bool diagonal = false; // false: left to right; true: top-left to bottom-right
};

struct Shadow {
    QColor color;
    QPointF offset;
    double blur = 0;   // 0: a hard offset box
    double spread = 0;
};

enum class Shape { Rectangle, Circle };

struct Decoration {
    QColor fill;                 // invalid: none
    std::optional<Gradient> gradient;
    double borderWidth = 0;
    QColor borderColor;
    double radius = 0;
    Shape shape = Shape::Rectangle;
    double opacity = 1;          // for fill and stroke
    QList<Shadow> shadows;
    bool any() const;
};

class BoxNode : public Node {
public:
    Block child;
    Edges padding, margin;
    double fixedWidth = -1, fixedHeight = -1;
    double minWidth = 0, maxWidth = kInf, minHeight = 0, maxHeight = kInf;
    std::optional<Qt::Alignment> alignment;
    Decoration decoration;
    bool clip = false;
    bool spansPages = false; // a frame: fragments reach the bottom of the page
    bool breakable = false;  // may split around a splittable child (frames always may)

    void paint(QPainter &p, QPointF at) const override;
    bool splittable() const override;
    Split split(double available) override;
    void visit(QPointF at, const std::function<void(const Node &, QRectF)> &fn) const override;
    QString describe() const override;

    QPainterPath shapePath(const QRectF &r) const;

protected:
    QSizeF performLayout(const Constraints &c) override;

private:
    std::shared_ptr<BoxNode> fragment(Block child, bool first, bool last) const;
    QPointF m_childAt;
    double m_forcedHeight = -1;
};

// ---- Flex -----------------------------------------------------------------

enum class MainAlign { Start, End, Center, SpaceBetween };
enum class CrossAlign { Start, Center, End, Stretch };

// A child of a row or column that takes a share of the free space.
class FlexItemNode : public Node {
public:
    Block child; // may be null (a spacer)
    double flex = 1;
    void paint(QPainter &p, QPointF at) const override;
    void visit(QPointF at, const std::function<void(const Node &, QRectF)> &fn) const override;
    QString describe() const override;

protected:
    QSizeF performLayout(const Constraints &c) override;
};

class FlexNode : public Node {
public:
    bool horizontal = false;
    QList<Block> children;
    MainAlign mainAlign = MainAlign::Start;
    CrossAlign crossAlign = CrossAlign::Start;
    bool fillMain = true; // take the whole main extent when it is bounded
    // A column that breaks takes at least its last `keepLast` children on to the next page
    // together; the break may still fall inside the first of them.
    int keepLast = 0;
    // A column that breaks opens its continuation with its first child again (a title row).
    bool repeatFirst = false;

    void paint(QPainter &p, QPointF at) const override;
    bool splittable() const override;
    Split split(double available) override;
    void visit(QPointF at, const std::function<void(const Node &, QRectF)> &fn) const override;
    QString describe() const override;

protected:
    QSizeF performLayout(const Constraints &c) override;

private:
    std::shared_ptr<FlexNode> withChildren(QList<Block> kids) const;
    QList<QPointF> m_offsets;
};

// ---- Stack ----------------------------------------------------------------

struct Insets {
    std::optional<double> left, top, right, bottom, width, height;
    bool positioned() const { return left || top || right || bottom || width || height; }
};

class StackNode : public Node {
public:
    struct Layer {
        Block child;
        Insets insets;
    };
    QList<Layer> layers;
    bool clip = false;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop; // for unpositioned layers

    void paint(QPainter &p, QPointF at) const override;
    void visit(QPointF at, const std::function<void(const Node &, QRectF)> &fn) const override;
    QString describe() const override;

protected:
    QSizeF performLayout(const Constraints &c) override;

private:
    QList<QPointF> m_offsets;
};

// Rotation about the centre and opacity; layout uses the unrotated size.
class TransformNode : public Node {
public:
    Block child;
    double degrees = 0;
    double opacity = 1;
    void paint(QPainter &p, QPointF at) const override;
    void visit(QPointF at, const std::function<void(const Node &, QRectF)> &fn) const override;
    QString describe() const override;

protected:
    QSizeF performLayout(const Constraints &c) override;
};

// ---- Table ----------------------------------------------------------------

struct TableColumn {
    TableColumn(double f = 1, Qt::Alignment a = Qt::AlignLeft,
                std::optional<Qt::Alignment> header = std::nullopt)
        : flex(f), align(a), headerAlign(header)
    {
    }
    double flex = 1;
    Qt::Alignment align = Qt::AlignLeft;
    std::optional<Qt::Alignment> headerAlign; // defaults to align
    // Never wraps: the column is at least as wide as its widest cell, and the columns that
    // wrap give up the room.
    bool noWrap = false;
    TableColumn unbroken() const
    {
        TableColumn c = *this;
        c.noWrap = true;
        return c;
    }
};

struct TableBorders {
    enum Kind { None, Grid, Outer, Rules };
    Kind kind = None;
    double width = 1;
    QColor color = Qt::black;
    // Rules only: lines above and below the header and below each body row (0: none).
    double headerTop = 0, headerBottom = 0, rowBottom = 0;
};

struct TableData {
    QList<TableColumn> columns;
    QList<Block> header; // empty: no header row
    QList<QList<Block>> rows;
    QList<QColor> rowFills; // per-row fill (invalid: none), overrides alternation
    QList<bool> spanning;   // per row: one cell across all columns (missing: false)
    bool spans(int row) const { return row < spanning.size() && spanning[row]; }
    Edges cellPadding = Edges::all(4);
    std::optional<Edges> headerPadding;
    QColor headerFill;
    QColor evenFill, oddFill; // rows 0, 2, 4 ... and 1, 3, 5 ...
    TableBorders borders;
    bool repeatHeader = false;

    // Laid-out state for one width.
    double width = -1;
    QList<double> colWidths;
    double headerHeight = 0;
    QList<double> rowHeights;
    QList<double> rowTops; // prefix sums of rowHeights
    void layoutFor(double w);
    void widenUnbrokenColumns();
    QSizeF cellInner(int col, bool header) const;
};

class TableNode : public Node {
public:
    std::shared_ptr<TableData> data;
    int first = 0, last = -1; // body rows [first, last)
    bool showHeader = true;

    void paint(QPainter &p, QPointF at) const override;
    bool splittable() const override;
    Split split(double available) override;
    void visit(QPointF at, const std::function<void(const Node &, QRectF)> &fn) const override;
    QString describe() const override;
    int rowCount() const { return last - first; }

protected:
    QSizeF performLayout(const Constraints &c) override;

private:
    std::shared_ptr<TableNode> range(int from, int to, bool header) const;
    double headerExtent() const;
    void paintCell(QPainter &p, const Block &cell, QPointF cellAt, double colW, bool header,
                   int col) const;
    // The columns a row's cells stand in: their widths, or the whole width for a spanning row.
    QList<double> cellWidths(int row) const;
    QPointF cellOffset(const Block &cell, double colW, bool header, int col) const;
};

} // namespace pdf
