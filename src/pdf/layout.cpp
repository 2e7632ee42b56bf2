/*
 * Turns trees of blocks into pages and paints those pages as PDF bytes or as an image. The
 * builders fill the nodes that blocks point to, and addPage and addFlow queue sections of such
 * blocks. layout() works the sections into pages of placed blocks, and whatever reads a page calls
 * it first, so it runs on demand and again after a section is added. Measuring comes before
 * placing because a node's height, named rectangles and painting follow from its latest layout.
 * Flows are tried whole on one page, then set smaller, and only then broken over pages.
 */
#include "pdf/layout.h"

#include "platform/app_error.h"
#include "utils/image_utils.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace pdf {

// ---- Builders ------------------------------------------------------------------

Text::Text(const QString &text, const TextStyle &style)
{
    m_node->spans.append(Span{text, style});
}

Text::Text(std::initializer_list<Span> spans)
{
    m_node->spans = QList<Span>(spans);
}

Text::Text(const QList<Span> &spans)
{
    m_node->spans = spans;
}

Rule::Rule(double thickness, const QColor &color, double band)
{
    m_node->thickness = thickness;
    m_node->color = color;
    m_node->band = band;
}

QImage Image::decode(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    // The format comes from the content (PNG data in ".jpg" files happens); a header claiming
    // too many pixels is refused unread, and no page prints a picture needing more pixels.
    return ImageUtils::decode(bytes, QSize(kMaxEdge, kMaxEdge));
}

Image::Image(const QByteArray &bytes)
{
    m_node->image = decode(bytes);
}

Image::Image(const QImage &image)
{
    m_node->image = image;
}

QrCode::QrCode(const QString &text, double side)
{
    // The code is built from these bytes, so a character outside ASCII takes more than one of
    // them.
    m_node->data = text.toUtf8();
    m_node->side = side;
}

Stack::Stack(std::initializer_list<Positioned> layers)
{
    for (const Positioned &p : layers)
        add(p);
}

Stack &Stack::add(const Positioned &p)
{
    m_node->layers.append(StackNode::Layer{p.child, p.insets});
    return *this;
}

Table::Table(const QList<TableColumn> &columns)
{
    // d() dereferences this pointer, so it must be set before any other table method runs.
    m_node->data = std::make_shared<TableData>();
    d().columns = columns;
}

Table &Table::header(const QList<Block> &cells)
{
    d().header = cells;
    return *this;
}

Table &Table::header(const QStringList &labels, const TextStyle &style)
{
    QList<Block> cells;
    for (int i = 0; i < labels.size(); ++i) {
        Qt::Alignment a = Qt::AlignLeft;
        // The header's own alignment wins over the column's; a label beyond the last column stays
        // left-aligned.
        if (i < d().columns.size())
            a = d().columns[i].headerAlign.value_or(d().columns[i].align);
        // A title stays on one line, set smaller where it is too wide for its column.
        cells.append(Text(labels[i], style).align(a).shrinkToFit());
    }
    return header(cells);
}

Table &Table::row(const QList<Block> &cells, const QColor &fill)
{
    d().rows.append(cells);
    if (fill.isValid()) {
        // The list of fills is only brought up to the row count when a row has a fill, so it may
        // be shorter than the rows. If the third row is the first with one, two invalid colours
        // are added for the earlier rows, then one that is replaced by the fill.
        while (d().rowFills.size() < d().rows.size())
            d().rowFills.append(QColor());
        d().rowFills.last() = fill;
    }
    return *this;
}

Table &Table::spanRow(Block cell, const QColor &fill)
{
    // The row has to be appended first: the flags are then padded with false up to the new row
    // count, and the last one belongs to this row.
    row({std::move(cell)}, fill);
    while (d().spanning.size() < d().rows.size())
        d().spanning.append(false);
    d().spanning.last() = true;
    return *this;
}

Table &Table::textRow(const QStringList &cells, const TextStyle &style, const QColor &fill)
{
    QList<Block> blocks;
    for (int i = 0; i < cells.size(); ++i) {
        const Qt::Alignment a = i < d().columns.size() ? d().columns[i].align : Qt::AlignLeft;
        blocks.append(Text(cells[i], style).align(a));
    }
    return row(blocks, fill);
}

Table &Table::rules(const QColor &c, double headerTop, double headerBottom, double rowBottom)
{
    TableBorders b;
    b.kind = TableBorders::Rules;
    b.color = c;
    b.headerTop = headerTop;
    b.headerBottom = headerBottom;
    b.rowBottom = rowBottom;
    return borders(b);
}

// ---- Pages -----------------------------------------------------------------------

PageFormat PageFormat::a4()
{
    return PageFormat{mm(210), mm(297), {}};
}

PageFormat PageFormat::roll(double widthMm, double heightPt)
{
    // The width is in millimetres but the height already in points: a width of 80 gives 226.77 pt.
    return PageFormat{mm(widthMm), heightPt, {}};
}

// ---- Document ----------------------------------------------------------------------

namespace {

// One addPage or addFlow call, kept until layout. Without `flow`, only the first block counts and
// the fields after `blocks` play no part.
struct Section {
    PageFormat format;
    bool flow = false;
    QList<Block> blocks;
    // At 1 the flow is never tried at a smaller size.
    double smallestScale = 1;
    bool carryLastRow = false;
    PageHead head;
};

struct PlacedBlock {
    // Shared with the section, not copied, so laying the block out again later also changes what
    // is painted here.
    Block block;
    // From the page's corner, margins included.
    QPointF at;
    double scale = 1; // drawn at this size about `at`
};

struct Page {
    PageFormat format;
    QList<PlacedBlock> items;
};

QString points(double v)
{
    return QString::number(v, 'f', 2);
}

} // namespace

struct Document::Private {
    QList<Section> sections;
    QList<Page> pages;
    // True only while `pages` matches `sections`; adding a section clears it.
    bool laidOut = false;

    void layoutFlow(const Section &s);
    bool fitOnePage(const Section &s, qsizetype firstPage);
};

Document::Document() : d(std::make_unique<Private>()) {}
// Defined here because the unique_ptr can delete Private only where the type is complete.
Document::~Document() = default;

void Document::addPage(const PageFormat &format, Block content)
{
    d->sections.append(Section{format, false, {std::move(content)}, 1, false, {}});
    d->laidOut = false;
}

void Document::addFlow(const PageFormat &format, const QList<Block> &blocks, double smallestScale, bool carryLastRow,
                       PageHead head)
{
    // Limits the scale to 0.1 through 1, so a flow is never enlarged and the divisions by the
    // scale stay defined.
    d->sections.append(Section{format, true, blocks, std::clamp(smallestScale, 0.1, 1.0), carryLastRow, std::move(head)});
    d->laidOut = false;
}

void Document::Private::layoutFlow(const Section &s)
{
    const double w = s.format.contentWidth();
    const double h = s.format.contentHeight();
    // The width is fixed and the height unbounded, so each block reports the full height it needs,
    // even beyond a page.
    const Constraints c{w, w, 0, kInf};
    const QPointF origin(s.format.margins.left, s.format.margins.top);
    const qsizetype firstPage = pages.size();
    // A flow that fits one page, at full size or set smaller, has no heads.
    double total = 0;
    for (const Block &b : s.blocks) {
        if (b) {
            b->layout(c);
            total += b->height();
        }
    }
    // The small tolerance keeps rounding in the sum from pushing an exact fit on to a second page.
    if (total <= h + 1e-6) {
        pages.append(Page{s.format, {}});
        QPointF at = origin;
        for (const Block &b : s.blocks) {
            if (b) {
                pages.last().items.append(PlacedBlock{b, at});
                at.ry() += b->height();
            }
        }
        return;
    }
    if (s.smallestScale < 1 && fitOnePage(s, firstPage))
        return;
    // Every page keeps its head's room free; the heads come once the count is known.
    const auto headHeight = [&](int page) {
        // The real count is not known yet, so two pages stand in for it. Pages after the second
        // rely on their heads being no taller than that of page 2.
        const Block sample = s.head ? s.head(page, 2) : Block();
        if (!sample)
            return 0.0;
        sample->layout(c);
        return sample->height();
    };
    const double firstHead = headHeight(1);
    const double laterHead = headHeight(2);
    double y = 0;
    auto newPage = [&] {
        // Read before the append: while the flow has no page yet, the size equals `firstPage` and
        // the first head's room is taken.
        y = pages.size() > firstPage ? laterHead : firstHead;
        pages.append(Page{s.format, {}});
    };
    auto place = [&](const Block &b) {
        // The block must have been laid out already, since its height moves `y` on; `y` counts
        // from the top of the content area.
        pages.last().items.append(PlacedBlock{b, origin + QPointF(0, y)});
        y += b->height();
    };
    // The last block that could break (a table, most often) placed whole or as the rest of one,
    // where it lies and which of the flow's blocks it is.
    struct Breakable {
        Block block;
        qsizetype page = -1;
        qsizetype item = 0;
        double y = 0;
        qsizetype index = 0;
    } last;
    // Flow indexes of blocks that have already given up their last row. Carrying sets `i` back, so
    // without this the same table and closing block could go round without end.
    QSet<qsizetype> carried;
    newPage();
    qsizetype i = 0;
    // The block in hand: a block of the flow or the rest of one that was broken. Null means the
    // next is taken from `i`, which moves on only when a block is finished.
    Block cur;
    while (i < s.blocks.size()) {
        if (!cur)
            cur = s.blocks[i];
        if (!cur) {
            ++i;
            continue;
        }
        cur->layout(c);
        // Heads are added at the very end, so a page with room kept for one still counts as empty.
        const bool empty = pages.last().items.isEmpty();
        const bool gap = dynamic_cast<GapNode *>(cur.get()) != nullptr;
        if (cur->height() <= h - y + 1e-6) {
            // Noted before placing, so that the item count is the index the block is about to get
            // and `y` is its top.
            if (cur->splittable() && !gap)
                last = {cur, pages.size() - 1, pages.last().items.size(), y, i};
            place(cur);
            cur = nullptr;
            ++i;
            continue;
        }
        if (gap) {
            // A gap at the page end only ends the page.
            newPage();
            cur = nullptr;
            ++i;
            continue;
        }
        if (cur->splittable()) {
            // A head is the part that fits the room left, and the tail goes on to the next page.
            // No head means the block cannot break within this room.
            Split part = cur->split(h - y);
            if (part.head) {
                part.head->layout(c);
                place(part.head);
                newPage();
                cur = part.tail;
                if (!cur)
                    ++i;
                continue;
            }
            // With nothing on the page to make way, the block is reported rather than moved on
            // from one empty page to the next.
            if (empty)
                throw AppError(QStringLiteral("%1 does not fit on a page: it is %2 pt tall and "
                                              "a page has %3 pt available")
                                   .arg(part.blocked, points(part.blockedHeight), points(h)));
        } else if (empty) {
            throw AppError(QStringLiteral("%1 does not fit on a page: it is %2 pt tall and a "
                                          "page has %3 pt available")
                               .arg(cur->describe(), points(cur->height()), points(h)));
        }
        // A closing block never starts a page alone: the last row of the table before it on this
        // page goes along, and the blocks between them follow it again.
        if (s.carryLastRow && last.block && last.page == pages.size() - 1 && !carried.contains(last.index)) {
            // Asking for half a point less than the full height forces the last row into the tail.
            // A 100 pt table of five 20 pt rows keeps four in 99.5 pt, and the fifth moves on.
            const Split part = last.block->split(last.block->height() - 0.5);
            if (part.head && part.tail) {
                carried.insert(last.index);
                // Drops the table and everything placed after it from this page; those blocks are
                // placed again once the tail is done.
                pages.last().items.resize(last.item);
                y = last.y;
                part.head->layout(c);
                place(part.head);
                newPage();
                cur = part.tail;
                // Points back at the table while `cur` holds its tail, so placing the tail moves
                // on to the block after the table.
                i = last.index;
                last = {};
                continue;
            }
        }
        // `cur` and `i` stay as they are, so the same block is tried again on the fresh page.
        newPage();
    }
    // A flow never ends on a page that only its own break opened.
    if (pages.size() > firstPage + 1 && pages.last().items.isEmpty())
        pages.removeLast();
    const int count = int(pages.size() - firstPage);
    // Runs after the empty last page is gone, so the count is final and a flow that ends up on one
    // page gets no head.
    for (int n = 1; s.head && count > 1 && n <= count; ++n) {
        const Block head = s.head(n, count);
        if (!head)
            continue;
        head->layout(c);
        pages[firstPage + n - 1].items.prepend(PlacedBlock{head, origin});
    }
}

// Sets the whole flow smaller on its first page when it fits there at the section's smallest
// scale or more. The blocks are laid out at the page's width over the scale, so a text wraps
// as it is drawn; narrowing the scale only widens the space, so the height never grows back.
bool Document::Private::fitOnePage(const Section &s, qsizetype firstPage)
{
    const double w = s.format.contentWidth();
    const double h = s.format.contentHeight();
    // Returns the height before scaling. At a scale of 0.8, a 500 pt content width is laid out as
    // 625 pt, and the result still has to be multiplied by 0.8.
    const auto heightAt = [&](double scale) {
        const Constraints c{w / scale, w / scale, 0, kInf};
        double total = 0;
        for (const Block &b : s.blocks) {
            if (!b)
                continue;
            b->layout(c);
            total += b->height();
        }
        return total;
    };
    double scale = 1;
    for (int i = 0; i < 8; ++i) {
        const double height = heightAt(scale);
        if (height * scale <= h + 1e-6) {
            pages.resize(firstPage);
            pages.append(Page{s.format, {}});
            QPointF at(s.format.margins.left, s.format.margins.top);
            for (const Block &b : s.blocks) {
                if (!b)
                    continue;
                pages.last().items.append(PlacedBlock{b, at, scale});
                // Heights are in unscaled units, while `at` is in points on the page.
                at.ry() += b->height() * scale;
            }
            return true;
        }
        // The next guess is the scale at which the present height would just fit: 1000 pt in a
        // page of 800 pt gives 0.8. The factor 0.999 makes every try smaller than the one before,
        // and a guess under the section's limit ends the search.
        scale = std::min(scale * 0.999, h / height);
        if (scale < s.smallestScale)
            break;
    }
    // Laid out again at full size for the pages still to be made.
    heightAt(1);
    return false;
}

// All or nothing: if a section throws, no pages are kept and `laidOut` stays false, so the next
// call tries again from the start.
void Document::layout()
{
    if (d->laidOut)
        return;
    d->pages.clear();
    try {
        for (const Section &s : d->sections) {
            if (s.flow) {
                d->layoutFlow(s);
                continue;
            }
            // The page is added even when its block is null, which gives a blank page.
            Page page{s.format, {}};
            if (!s.blocks.isEmpty() && s.blocks.first()) {
                const Block &b = s.blocks.first();
                b->layout(Constraints{s.format.contentWidth(), s.format.contentWidth(), 0,
                                      s.format.contentHeight()});
                page.items.append(PlacedBlock{b, QPointF(s.format.margins.left, s.format.margins.top)});
            }
            d->pages.append(page);
        }
    } catch (...) {
        d->pages.clear();
        throw;
    }
    d->laidOut = true;
}

int Document::pageCount()
{
    layout();
    return int(d->pages.size());
}

QSizeF Document::pageSize(int page)
{
    layout();
    // Pages count from 0, and the caller must keep the index below pageCount().
    const PageFormat &f = d->pages.at(page).format;
    return {f.width, f.height};
}

QList<Placement> Document::placements()
{
    layout();
    QList<Placement> out;
    for (int i = 0; i < d->pages.size(); ++i) {
        for (const PlacedBlock &item : d->pages[i].items) {
            // The rectangles come relative to the block's own corner, then are scaled and moved as
            // paintPage does. With the block at (32, 12) and a scale of 0.5, a 100 x 40 rectangle
            // at (10, 20) lands at (37, 22) as 50 x 20.
            item.block->visit(QPointF(), [&](const Node &n, QRectF r) {
                if (!n.name.isEmpty())
                    out.append(Placement{n.name, i, QRectF(item.at + r.topLeft() * item.scale, r.size() * item.scale)});
            });
        }
    }
    return out;
}

QList<Placement> Document::placements(const QString &name)
{
    QList<Placement> out;
    for (const Placement &p : placements())
        if (p.name == name)
            out.append(p);
    return out;
}

void Document::paintPage(int page, QPainter &p)
{
    layout();
    const Page &pg = d->pages.at(page);
    p.save();
    // A page without a height is not clipped, since an empty clip rectangle would hide everything.
    if (!pg.items.isEmpty() && pg.format.height > 0) {
        p.setClipRect(QRectF(0, 0, pg.format.width, pg.format.height), Qt::IntersectClip);
    }
    for (const PlacedBlock &item : pg.items) {
        if (item.scale == 1) {
            item.block->paint(p, item.at);
            continue;
        }
        p.save();
        // Moving to the block's corner before scaling keeps that corner in place; the block is
        // then painted from zero in its own unscaled units.
        p.translate(item.at);
        p.scale(item.scale, item.scale);
        item.block->paint(p, QPointF());
        p.restore();
    }
    p.restore();
}

QByteArray Document::toBytes()
{
    layout(); // throws before anything is written
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the writer before the buffer's bytes are taken.
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one painter unit is one point, so the layout's coordinates are used
        // unchanged.
        writer.setResolution(72);
        writer.setCreator(QStringLiteral("Tamrivo"));
        auto sizeOf = [](const PageFormat &f) {
            return QPageSize(QSizeF(f.width, f.height), QPageSize::Point, QString(),
                             QPageSize::ExactMatch);
        };
        // Set before the painter begins, because beginning opens the first page; each later page
        // likewise gets its size before newPage().
        if (!d->pages.isEmpty())
            writer.setPageLayout(QPageLayout(sizeOf(d->pages.first().format), QPageLayout::Portrait,
                                             QMarginsF(0, 0, 0, 0)));
        QPainter painter;
        if (!painter.begin(&writer))
            throw AppError(QStringLiteral("The PDF writer could not start"));
        for (int i = 0; i < d->pages.size(); ++i) {
            if (i > 0) {
                writer.setPageLayout(QPageLayout(sizeOf(d->pages[i].format), QPageLayout::Portrait,
                                                 QMarginsF(0, 0, 0, 0)));
                writer.newPage();
            }
            paintPage(i, painter);
        }
        painter.end();
    }
    QByteArray bytes = buffer.data();
    // The writer rounds page sizes to whole points; put back the exact size where the
    // number keeps its length, so that no offset in the file moves.
    for (const Page &page : d->pages) {
        auto box = [](double w, double h) {
            return QByteArray("/MediaBox [0 0 ") + QByteArray::number(w, 'f', 6) + ' '
                + QByteArray::number(h, 'f', 6) + ']';
        };
        const QByteArray written = box(std::round(page.format.width), std::round(page.format.height));
        const QByteArray exact = box(page.format.width, page.format.height);
        // A PDF finds its objects by byte offset, so only text of equal length may be swapped. A4
        // turns from 595.000000 x 842.000000 into 595.275591 x 841.889764, the same length; a
        // width of 99.7 is left as 100, which is one digit longer.
        if (written.size() == exact.size())
            bytes.replace(written, exact);
    }
    return bytes;
}

QImage Document::toImage(int page, double scale)
{
    const QSizeF s = pageSize(page);
    // Rounded up so that a partly covered last pixel is kept: A4 at scale 2 gives 1191 x 1684.
    QImage image(int(std::ceil(s.width() * scale)), int(std::ceil(s.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and paintPage draws no background of its own.
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                     | QPainter::SmoothPixmapTransform);
    p.scale(scale, scale);
    paintPage(page, p);
    // The painter has to let go of the image before it is returned.
    p.end();
    return image;
}

} // namespace pdf
