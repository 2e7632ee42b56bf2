/*
 * Measures a table's columns and rows once per width, then paints, visits and splits ranges of its
 * rows. The measurements live in a TableData shared by the table and the fragments split from it,
 * so a page break only picks new row bounds. Layout must come first: it fills rowTops and resolves
 * an end row of -1, and the other steps index with both. The height of rows [a, b) is rowTops[b] -
 * rowTops[a].
 */
#include "pdf/nodes.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

constexpr double kGutter = 3;

// A cell as wide as its space or wider starts at the left whatever the alignment, so it is not
// shifted out over the left edge.
double offsetFor(Qt::Alignment a, double free)
{
    if (free <= 0)
        return 0;
    if (a & Qt::AlignRight)
        return free;
    if (a & Qt::AlignHCenter)
        return free / 2;
    return 0;
}

} // namespace

// Recomputes only when the width differs from the last one, so cells or styles changed later at
// the same width are not picked up.
void TableData::layoutFor(double w)
{
    if (w == width)
        return;
    width = w;
    double total = 0;
    for (const TableColumn &c : columns)
        total += c.flex;
    colWidths.clear();
    for (const TableColumn &c : columns)
        colWidths.append(total > 0 ? w * c.flex / total : 0);
    widenUnbrokenColumns();

    // A spanning row sees a one-entry width list, so the loop below lays out its first cell over
    // the full width and ignores further ones.
    const QList<double> whole{w};
    auto layoutRow = [&](const QList<Block> &cells, bool isHeader, bool spanning) {
        const Edges pad = isHeader && headerPadding ? *headerPadding : cellPadding;
        const QList<double> &widths = spanning ? whole : colWidths;
        double h = 0;
        for (int i = 0; i < cells.size() && i < widths.size(); ++i) {
            if (!cells[i])
                continue;
            cells[i]->layout(Constraints::loose(std::max(0.0, widths[i] - pad.horizontal())));
            h = std::max(h, cells[i]->height());
        }
        return h + pad.vertical();
    };
    headerHeight = header.isEmpty() ? 0 : layoutRow(header, true, false);
    rowHeights.clear();
    rowTops.clear();
    double y = 0;
    for (int r = 0; r < rows.size(); ++r) {
        rowTops.append(y);
        rowHeights.append(layoutRow(rows[r], false, spans(r)));
        y += rowHeights.last();
    }
    // The closing entry makes rowTops one longer than rows, so rowTops[last] is valid even when
    // last equals the row count.
    rowTops.append(y);
}

// Measures the no-wrap columns at unlimited width and moves room to them from the wrapping ones,
// keeping the sum unchanged. With three columns of 100, the first unbroken and its widest padded
// cell 120, that column grows by 23 to 123 and the other two drop to 88.5 each.
void TableData::widenUnbrokenColumns()
{
    const int n = int(columns.size());
    QList<double> grown(n, 0);
    double needed = 0;
    for (int i = 0; i < n; ++i) {
        if (!columns[i].noWrap)
            continue;
        double widest = 0;
        const auto measure = [&](const QList<Block> &cells, const Edges &pad) {
            if (i < cells.size() && cells[i]) {
                cells[i]->layout(Constraints::loose(kInf));
                widest = std::max(widest, cells[i]->width() + pad.horizontal());
            }
        };
        measure(header, headerPadding.value_or(cellPadding));
        for (int r = 0; r < rows.size(); ++r)
            if (!spans(r))
                measure(rows[r], cellPadding);
        // A gutter keeps the cell off its neighbour where the table has no cell padding, and
        // rounding in the text layout never wraps the widest cell.
        grown[i] = std::max(0.0, widest + kGutter - colWidths[i]);
        needed += grown[i];
    }
    if (needed <= 0)
        return;
    double wrapping = 0;
    for (int i = 0; i < n; ++i)
        if (!columns[i].noWrap)
            wrapping += colWidths[i];
    // The unbroken columns get all they ask for, down to nothing left for the wrapping ones
    // (a layout that cannot live with that checks the widths and arranges its rows otherwise);
    // only when the table is too narrow even so do they share out what there is, and wrap.
    const double taken = std::min(needed, wrapping);
    for (int i = 0; i < n; ++i) {
        if (columns[i].noWrap)
            colWidths[i] += grown[i] * taken / needed;
        else if (wrapping > 0)
            colWidths[i] -= taken * colWidths[i] / wrapping;
    }
}

QString TableNode::describe() const
{
    return name.isEmpty() ? QStringLiteral("Table") : QStringLiteral("\"%1\"").arg(name);
}

double TableNode::headerExtent() const
{
    return showHeader && !data->header.isEmpty() ? data->headerHeight : 0;
}

QSizeF TableNode::performLayout(const Constraints &c)
{
    const double w = std::isfinite(c.maxW) ? c.maxW : c.minW;
    data->layoutFor(w);
    if (last < 0)
        last = int(data->rows.size());
    return QSizeF(w, headerExtent() + data->rowTops[last] - data->rowTops[first]);
}

bool TableNode::splittable() const
{
    return rowCount() > 0;
}

// The fragment shares the measured data but has no size yet. It needs layout() before painting,
// which at the same width reuses the measurements.
std::shared_ptr<TableNode> TableNode::range(int from, int to, bool header) const
{
    auto t = std::make_shared<TableNode>();
    t->name = name;
    t->data = data;
    t->first = from;
    t->last = to;
    t->showHeader = header;
    return t;
}

// Finds the last row boundary k that fits by binary search. With rows 20 high, a header of 10,
// first = 2, last = 5 and 55 available, base is 30 and the limit 85. Among the tops 60, 80 and 100
// the search stops at 100, so k = 4 and rows 2 and 3 form a head 50 high. The small slack keeps
// rounding in the sums from pushing off a row that fits exactly.
Split TableNode::split(double available)
{
    const double base = data->rowTops[first] - headerExtent();
    // Rows [first, k) fit when their bottom stays within the space.
    auto it = std::upper_bound(data->rowTops.begin() + first + 1, data->rowTops.begin() + last + 1,
                               available + base + 1e-6);
    const int k = int(it - data->rowTops.begin()) - 1;
    // Not even one row fits, so no fragments are made. The caller gets the row's number, counted
    // from 1, and its height including the header.
    if (k <= first) {
        const double h = headerExtent() + data->rowHeights[first];
        return {nullptr, nullptr,
                QStringLiteral("Row %1 of %2").arg(first + 1).arg(describe()), h};
    }
    Block tail;
    if (k < last)
        tail = range(k, last, data->repeatHeader);
    return {range(first, k, showHeader), tail, {}, 0};
}

void TableNode::paintCell(QPainter &p, const Block &cell, QPointF cellAt, double colW,
                          bool header, int col) const
{
    if (cell)
        cell->paint(p, cellAt + cellOffset(cell, colW, header, col));
}

void TableNode::paint(QPainter &p, QPointF at) const
{
    const TableData &d = *data;
    const double w = width();
    QList<double> xs{0};
    for (double cw : d.colWidths)
        xs.append(xs.last() + cw);

    double y = 0;
    const double hh = headerExtent();
    if (hh > 0) {
        if (d.headerFill.isValid())
            p.fillRect(QRectF(at.x(), at.y(), w, hh), d.headerFill);
        for (int c = 0; c < d.header.size() && c < d.colWidths.size(); ++c)
            paintCell(p, d.header[c], at + QPointF(xs[c], 0), d.colWidths[c], true, c);
        y = hh;
    }
    QList<double> rowBottoms;
    for (int r = first; r < last; ++r) {
        const double rh = d.rowHeights[r];
        // Stripes go by the row's index in the whole table, so a continuation starting at row 3
        // opens with oddFill and the pattern runs on across pages.
        QColor fill = r < d.rowFills.size() ? d.rowFills[r] : QColor();
        if (!fill.isValid())
            fill = (r % 2 == 0) ? d.evenFill : d.oddFill;
        if (fill.isValid())
            p.fillRect(QRectF(at.x(), at.y() + y, w, rh), fill);
        const QList<Block> &cells = d.rows[r];
        const QList<double> widths = cellWidths(r);
        double x = 0;
        for (int c = 0; c < cells.size() && c < widths.size(); ++c) {
            paintCell(p, cells[c], at + QPointF(x, y), widths[c], false, c);
            x += widths[c];
        }
        y += rh;
        rowBottoms.append(y);
    }

    const TableBorders &b = d.borders;
    if (b.kind == TableBorders::None)
        return;
    const double total = height();
    // Lines are kept inside the fragment so that each fragment closes its own frame.
    auto hline = [&](double yy, double thickness) {
        if (thickness <= 0)
            return;
        const double top = std::clamp(yy - thickness / 2, 0.0, std::max(0.0, total - thickness));
        p.fillRect(QRectF(at.x(), at.y() + top, w, thickness), b.color);
    };
    auto vline = [&](double xx, double thickness) {
        const double left = std::clamp(xx - thickness / 2, 0.0, std::max(0.0, w - thickness));
        p.fillRect(QRectF(at.x() + left, at.y(), thickness, total), b.color);
    };
    switch (b.kind) {
    case TableBorders::None:
        break;
    case TableBorders::Grid:
        for (double x : xs)
            vline(x, b.width);
        hline(0, b.width);
        if (hh > 0)
            hline(hh, b.width);
        for (double yy : rowBottoms)
            hline(yy, b.width);
        if (rowBottoms.isEmpty())
            hline(total, b.width);
        break;
    case TableBorders::Outer:
        vline(0, b.width);
        vline(w, b.width);
        hline(0, b.width);
        hline(total, b.width);
        break;
    case TableBorders::Rules:
        if (hh > 0) {
            hline(0, b.headerTop);
            hline(hh, b.headerBottom);
        }
        for (double yy : rowBottoms)
            hline(yy, b.rowBottom);
        break;
    }
}

QList<double> TableNode::cellWidths(int row) const
{
    return data->spans(row) ? QList<double>{width()} : data->colWidths;
}

// Painting and visiting both place cells through this, so the reported positions match the drawn
// ones. In a column of 100 with padding 4 on each side, a centred cell 52 wide has 40 free and
// starts at 4 + 20 = 24.
QPointF TableNode::cellOffset(const Block &cell, double colW, bool header, int col) const
{
    const Edges pad = header && data->headerPadding ? *data->headerPadding : data->cellPadding;
    const TableColumn &c = data->columns[col];
    const Qt::Alignment a = header ? c.headerAlign.value_or(c.align) : c.align;
    return QPointF(pad.left + offsetFor(a, colW - pad.horizontal() - cell->width()), pad.top);
}

void TableNode::visit(QPointF at, const std::function<void(const Node &, QRectF)> &fn) const
{
    Node::visit(at, fn);
    const TableData &d = *data;
    auto visitRow = [&](const QList<Block> &cells, const QList<double> &widths, double y, bool header) {
        double x = 0;
        for (int c = 0; c < cells.size() && c < widths.size(); ++c) {
            if (cells[c])
                cells[c]->visit(at + QPointF(x, y) + cellOffset(cells[c], widths[c], header, c), fn);
            x += widths[c];
        }
    };
    double y = headerExtent();
    if (y > 0)
        visitRow(d.header, d.colWidths, 0, true);
    for (int r = first; r < last; ++r) {
        visitRow(d.rows[r], cellWidths(r), y, false);
        y += d.rowHeights[r];
    }
}

} // namespace pdf
