#pragma once

// The page-layout engine: documents are trees of blocks, measured, paginated and
// painted over QPainter. One unit is one PDF point.
//
//   using namespace pdf;
//   using namespace Qt::Literals::StringLiterals;
//   Document doc;
//   doc.addFlow(PageFormat::a4().withMargins(Edges::symmetric(32, 12)), {
//       Box(Column({
//               Row({Text(u"Invoice No: 7"_s, bold(12)), Text(u"Date: 05-03-2025"_s, bold(12))})
//                   .spaceBetween(),
//               Gap(4),
//               Rule(0.8, QColor(0xFF5722)),
//               Text(u"INVOICE"_s, bold(14)).center(),
//           }).stretch())
//           .padding(Edges::symmetric(24, 8)).fill(QColor(0xFFF8E1)).border(1, QColor(0xFFC107)),
//       Gap(6),
//       Table({{0.5}, {2.4}, {1.0, Qt::AlignRight}})
//           .header({u"Sl.No."_s, u"Description"_s, u"Qty"_s}, bold(11))
//           .textRow({u"1"_s, u"Rice"_s, u"2.0 Kg"_s}, regular(12))
//           .headerFill(QColor(0xFFD54F))
//           .rules(QColor(0xFFC107), 2, 2, 1),
//   });
//   QByteArray bytes = doc.toBytes(); // throws AppError when a block fits on no page
//
// Blocks placed in a flow stack top to bottom; tables (between rows), columns (between
// children), frames (spanPages) and boxes declared breakable continue on the next page;
// anything else, a decorated panel among them, moves to the next page whole.
// `.named("x")` makes a block findable in Document::placements().

#include "pdf/nodes.h"

#include <QPageSize>
#include <initializer_list>

class QPaintDevice;

namespace pdf {

inline TextStyle regular(double size, const QColor &color = Qt::black)
{
    TextStyle s;
    s.size = size;
    s.color = color;
    return s;
}
inline TextStyle bold(double size, const QColor &color = Qt::black)
{
    return regular(size, color).withBold();
}

// Handle of a node under construction; converts to Block.
template <class N, class Self>
class Builder {
public:
    operator Block() const { return m_node; }
    Block block() const { return m_node; }
    std::shared_ptr<N> node() const { return m_node; }
    Self &named(const QString &n)
    {
        m_node->name = n;
        return self();
    }

protected:
    Builder() : m_node(std::make_shared<N>()) {}
    Self &self() { return static_cast<Self &>(*this); }
    std::shared_ptr<N> m_node;
};

class Text : public Builder<TextNode, Text> {
public:
    Text(const QString &text, const TextStyle &style = TextStyle());
    Text(std::initializer_list<Span> spans);
    explicit Text(const QList<Span> &spans);
    Text &align(Qt::Alignment a) { m_node->align = a; return *this; }
    Text &center() { return align(Qt::AlignHCenter); }
    Text &right() { return align(Qt::AlignRight); }
    Text &maxLines(int n) { m_node->maxLines = n; return *this; }
    Text &noWrap() { m_node->softWrap = false; return *this; }
    Text &shrinkToFit() { m_node->shrinkToFit = true; return *this; }
    // Wrapped into more than `lines` lines, the text is set smaller (to `smallest` of its size
    // at most) until it takes no more.
    Text &fitLines(int lines, double smallest = 0.6)
    {
        m_node->fitLines = lines;
        m_node->smallestScale = smallest;
        return *this;
    }
};

// Fixed band along the parent's main axis (height in columns and flows, width in rows).
class Gap : public Builder<GapNode, Gap> {
public:
    explicit Gap(double extent) { m_node->extent = extent; }
};

class Rule : public Builder<RuleNode, Rule> {
public:
    Rule(double thickness, const QColor &color, double band = 16);
    Rule &width(double w) { m_node->fixedWidth = w; return *this; }
};

class Image : public Builder<ImageNode, Image> {
public:
    // Format read from the content, JPEG orientation applied, at most kMaxEdge a side;
    // undecodable bytes or a picture claiming too many pixels: zero size.
    explicit Image(const QByteArray &bytes);
    explicit Image(const QImage &image);
    Image &size(double w, double h) { m_node->fixedWidth = w; m_node->fixedHeight = h; return *this; }
    Image &width(double w) { m_node->fixedWidth = w; return *this; }
    Image &height(double h) { m_node->fixedHeight = h; return *this; }
    Image &cover() { m_node->fit = Fit::Cover; return *this; }
    Image &contain() { m_node->fit = Fit::Contain; return *this; }
    bool missing() const { return m_node->image.isNull(); }
    // Pictures print under 250 pt: at 300 dpi no page needs more pixels a side.
    static constexpr int kMaxEdge = 1024;
    static QImage decode(const QByteArray &bytes);
};

// QR code, byte mode, error level L, of the UTF-8 text, `side` points square.
class QrCode : public Builder<QrNode, QrCode> {
public:
    QrCode(const QString &text, double side);
    QrCode &backing(const QColor &c = Qt::white) { m_node->background = c; return *this; }
};

class Box : public Builder<BoxNode, Box> {
public:
    Box() = default;
    explicit Box(Block child) { m_node->child = std::move(child); }
    Box &padding(const Edges &e) { m_node->padding = e; return *this; }
    Box &padding(double all) { return padding(Edges::all(all)); }
    Box &margin(const Edges &e) { m_node->margin = e; return *this; }
    Box &margin(double all) { return margin(Edges::all(all)); }
    Box &width(double w) { m_node->fixedWidth = w; return *this; }
    Box &height(double h) { m_node->fixedHeight = h; return *this; }
    Box &size(double w, double h) { return width(w).height(h); }
    Box &minWidth(double v) { m_node->minWidth = v; return *this; }
    Box &maxWidth(double v) { m_node->maxWidth = v; return *this; }
    Box &minHeight(double v) { m_node->minHeight = v; return *this; }
    Box &maxHeight(double v) { m_node->maxHeight = v; return *this; }
    Box &align(Qt::Alignment a) { m_node->alignment = a; return *this; }
    Box &fill(const QColor &c) { m_node->decoration.fill = c; return *this; }
    Box &gradient(const QColor &from, const QColor &to, bool diagonal = false)
    {
        m_node->decoration.gradient = Gradient{from, to, diagonal};
        return *this;
    }
    Box &border(double width, const QColor &c)
    {
        m_node->decoration.borderWidth = width;
        m_node->decoration.borderColor = c;
        return *this;
    }
    Box &radius(double r) { m_node->decoration.radius = r; return *this; }
    Box &circle() { m_node->decoration.shape = Shape::Circle; return *this; }
    Box &opacity(double o) { m_node->decoration.opacity = o; return *this; }
    Box &shadow(const Shadow &s) { m_node->decoration.shadows.append(s); return *this; }
    Box &clip(bool on = true) { m_node->clip = on; return *this; }
    // A frame spanning pages: when its content continues, it closes at the bottom margin and
    // opens again on the next page, with its padding on both sides of every break.
    Box &spanPages(bool on = true) { m_node->spansPages = on; return *this; }
    // A decorated container that may continue on the next page (top padding on the first
    // part, bottom padding on the last). Without it the box moves to the next page whole.
    Box &breakable(bool on = true) { m_node->breakable = on; return *this; }
};

// Takes a share of the free space of its row or column.
class Expanded : public Builder<FlexItemNode, Expanded> {
public:
    Expanded(Block child, double flex = 1)
    {
        m_node->child = std::move(child);
        m_node->flex = flex;
    }
};

class Spacer : public Builder<FlexItemNode, Spacer> {
public:
    explicit Spacer(double flex = 1) { m_node->flex = flex; }
};

template <class Self>
class FlexBuilder : public Builder<FlexNode, Self> {
public:
    Self &mainAlign(MainAlign a) { this->m_node->mainAlign = a; return this->self(); }
    Self &crossAlign(CrossAlign a) { this->m_node->crossAlign = a; return this->self(); }
    Self &spaceBetween() { return mainAlign(MainAlign::SpaceBetween); }
    Self &mainCenter() { return mainAlign(MainAlign::Center); }
    Self &mainEnd() { return mainAlign(MainAlign::End); }
    Self &crossCenter() { return crossAlign(CrossAlign::Center); }
    Self &crossEnd() { return crossAlign(CrossAlign::End); }
    Self &stretch() { return crossAlign(CrossAlign::Stretch); }
    // Only as long as the children along the main axis.
    Self &shrink() { this->m_node->fillMain = false; return this->self(); }
    Self &add(Block b) { this->m_node->children.append(std::move(b)); return this->self(); }

protected:
    FlexBuilder(bool horizontal, QList<Block> children)
    {
        this->m_node->horizontal = horizontal;
        this->m_node->children = std::move(children);
        this->m_node->fillMain = horizontal;
    }
};

// Children left to right; as wide as the space given.
class Row : public FlexBuilder<Row> {
public:
    Row(std::initializer_list<Block> children = {}) : FlexBuilder(true, QList<Block>(children)) {}
    explicit Row(const QList<Block> &children) : FlexBuilder(true, children) {}
};

// Children top to bottom; as tall as its children unless aligned along a bounded height.
class Column : public FlexBuilder<Column> {
public:
    Column(std::initializer_list<Block> children = {}) : FlexBuilder(false, QList<Block>(children)) {}
    explicit Column(const QList<Block> &children) : FlexBuilder(false, children) {}
    // Take the full bounded height (for main-axis alignment inside a fixed box).
    Column &fill() { m_node->fillMain = true; return *this; }
    // Breaking, the column takes at least its last `n` children on to the next page together
    // (the first of them may still break inside).
    Column &keepLast(int n) { m_node->keepLast = n; return *this; }
    // The column breaks only inside its first child; otherwise it moves to the next page whole.
    Column &keepTogether() { return keepLast(std::numeric_limits<int>::max()); }
    // Breaking, the column opens its continuation with its first child again (a title row).
    Column &repeatFirst() { m_node->repeatFirst = true; return *this; }
};

// A layer of a stack placed by insets from the stack's edges.
struct Positioned {
    Block child;
    Insets insets;
    template <class B>
    Positioned(const B &c) : child(Block(c)) {}
    Positioned &left(double v) { insets.left = v; return *this; }
    Positioned &top(double v) { insets.top = v; return *this; }
    Positioned &right(double v) { insets.right = v; return *this; }
    Positioned &bottom(double v) { insets.bottom = v; return *this; }
    Positioned &width(double v) { insets.width = v; return *this; }
    Positioned &height(double v) { insets.height = v; return *this; }
    Positioned &fill() { return left(0).top(0).right(0).bottom(0); }
};

// Layers painted in order; sized by its one unpositioned layer.
class Stack : public Builder<StackNode, Stack> {
public:
    Stack(std::initializer_list<Positioned> layers);
    Stack &add(const Positioned &p);
    Stack &clip(bool on = true) { m_node->clip = on; return *this; }
    Stack &align(Qt::Alignment a) { m_node->align = a; return *this; }
};

class Transform : public Builder<TransformNode, Transform> {
public:
    explicit Transform(Block child) { m_node->child = std::move(child); }
    Transform &rotate(double degrees) { m_node->degrees = degrees; return *this; }
    Transform &opacity(double o) { m_node->opacity = o; return *this; }
};

class Table : public Builder<TableNode, Table> {
public:
    explicit Table(const QList<TableColumn> &columns);
    Table &header(const QList<Block> &cells);
    Table &header(const QStringList &labels, const TextStyle &style);
    Table &row(const QList<Block> &cells, const QColor &fill = QColor());
    // Text cells aligned as their columns.
    Table &textRow(const QStringList &cells, const TextStyle &style, const QColor &fill = QColor());
    // One cell across every column (padded as the other cells, placed as the first column's).
    Table &spanRow(Block cell, const QColor &fill = QColor());
    Table &cellPadding(const Edges &e) { d().cellPadding = e; return *this; }
    Table &headerPadding(const Edges &e) { d().headerPadding = e; return *this; }
    Table &headerFill(const QColor &c) { d().headerFill = c; return *this; }
    Table &alternate(const QColor &even, const QColor &odd) { d().evenFill = even; d().oddFill = odd; return *this; }
    Table &grid(double width, const QColor &c) { return borders({TableBorders::Grid, width, c}); }
    Table &outer(double width, const QColor &c) { return borders({TableBorders::Outer, width, c}); }
    Table &rules(const QColor &c, double headerTop, double headerBottom, double rowBottom);
    Table &borders(const TableBorders &b) { d().borders = b; return *this; }
    Table &repeatHeader(bool on = true) { d().repeatHeader = on; return *this; }

private:
    TableData &d() { return *m_node->data; }
};

// ---- Pages and documents ----------------------------------------------------

struct PageFormat {
    double width = 0, height = 0;
    Edges margins;
    static PageFormat a4();                      // 595.28 x 841.89 pt
    static PageFormat roll(double widthMm, double heightPt); // thermal rolls (57 or 80 mm)
    static double mm(double v) { return v * 72.0 / 25.4; }
    PageFormat withMargins(const Edges &m) const { auto f = *this; f.margins = m; return f; }
    double contentWidth() const { return width - margins.horizontal(); }
    double contentHeight() const { return height - margins.vertical(); }
};

// Where a named block landed: page index from 0 and its rectangle on that page.
struct Placement {
    QString name;
    int page = 0;
    QRectF rect;
};

// What stands at the top of every page of a flow that takes more than one: made once the pages
// are known, from the page's number and the flow's page count (from 1). Its room is kept from
// the heights of page 1 of 2 (on the first page) and page 2 of 2 (on the others).
using PageHead = std::function<Block(int page, int pages)>;

class Document {
public:
    Document();
    ~Document();
    // One page; content that does not fit is cut off at the page's edge.
    void addPage(const PageFormat &format, Block content);
    // A multi-page flow of blocks. A flow that needs a second page but fits one when set at
    // `smallestScale` of its size or more is set on one page, at the largest scale that fits.
    // With `carryLastRow`, a block that moves whole to the next page takes the last row of the
    // table before it along, so a page never opens with the closing blocks alone. `head`, when
    // given, opens every page of a flow that takes more than one.
    void addFlow(const PageFormat &format, const QList<Block> &blocks, double smallestScale = 1,
                 bool carryLastRow = false, PageHead head = {});

    // Lays everything out (once); throws AppError when a block fits on no page.
    void layout();
    int pageCount();
    QSizeF pageSize(int page);
    QList<Placement> placements();
    QList<Placement> placements(const QString &name);

    // Paints a page in points onto a painter already set up for its device.
    void paintPage(int page, QPainter &p);
    // The whole document as PDF bytes; nothing is produced when layout fails.
    QByteArray toBytes();
    // A page rendered to an image at the given scale (1 = one pixel per point).
    QImage toImage(int page, double scale = 2);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace pdf
