/*
 * Lays out, cuts at page breaks and paints a tree of document blocks such as text, images, boxes,
 * columns and stacks. A parent passes each child a range of allowed sizes through layout(), which
 * runs the type's performLayout() and stores the size; containers then record where each child
 * sits. Painting, visiting and splitting read those stored sizes and offsets, so layout() has to
 * come first. split() divides a block at a given height into a head and a tail, or reports which
 * block stood in the way. The parts it returns are new containers around shared children and need
 * a layout of their own before they are painted.
 */
#include "pdf/nodes.h"

#include "pdf/fonts.h"
#include "platform/log.h"

#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <QTextCharFormat>
#include <algorithm>
#include <cmath>
#include <qrencode.h>

namespace pdf {

namespace {

// Slack for comparing lengths that were added up in floating point, so that content which exactly
// fills its space still counts as fitting.
constexpr double kEps = 1e-6;

bool finite(double v) { return std::isfinite(v); }

// Line breaks and runs of blanks become single spaces, which keeps the label on one line. A text
// of 41 characters is cut to its first 37 plus three dots, 40 in all.
QString shortText(const QString &t)
{
    QString s = t.simplified();
    return s.size() > 40 ? s.left(37) + QStringLiteral("...") : s;
}

QString withName(const QString &name, const QString &fallback)
{
    return name.isEmpty() ? fallback : QStringLiteral("\"%1\"").arg(name);
}

// Turns spare room into a shift from the left or top edge: with 30 free, centring gives 15 and
// right alignment 30. Content larger than its space has negative room and stays at 0, so it runs
// over on the right or at the bottom and never to the left or above.
double alignOffset(Qt::Alignment a, double free, bool horizontal)
{
    if (free <= 0)
        return 0;
    if (horizontal) {
        if (a & Qt::AlignRight)
            return free;
        if (a & Qt::AlignHCenter)
            return free / 2;
        return 0;
    }
    if (a & Qt::AlignBottom)
        return free;
    if (a & Qt::AlignVCenter)
        return free / 2;
    return 0;
}

} // namespace

// ---- Constraints and Node --------------------------------------------------

QSizeF Constraints::constrain(QSizeF s) const
{
    // The inner max keeps the lower bound of std::clamp from passing the upper one, which would be
    // undefined. When the limits contradict each other the minimum wins: minW 50 with maxW 30
    // gives 50.
    double w = std::clamp(s.width(), minW, std::max(minW, maxW));
    double h = std::clamp(s.height(), minH, std::max(minH, maxH));
    return {w, h};
}

Constraints Constraints::deflate(const Edges &e) const
{
    // An unbounded limit stays unbounded and a finite one stops at zero: with 30 of horizontal
    // edges a maxW of 100 becomes 70 and a minW of 20 becomes 0.
    auto sub = [](double v, double d) { return finite(v) ? std::max(0.0, v - d) : v; };
    return {sub(minW, e.horizontal()), sub(maxW, e.horizontal()), sub(minH, e.vertical()),
            sub(maxH, e.vertical())};
}

void Node::layout(const Constraints &c)
{
    // Only the constraints are compared. A field of the node that is changed after a layout
    // therefore takes no effect when the same constraints come in again.
    if (m_laidOut && c == m_constraints)
        return;
    m_size = performLayout(c);
    m_constraints = c;
    m_laidOut = true;
}

// The answer of a block that cannot be cut: no head and no tail, but its name and full height, so
// that the caller can tell what did not fit.
Split Node::split(double)
{
    return {nullptr, nullptr, describe(), height()};
}

// Reports the node itself. Containers call this first and then go on to their children, so a
// parent is always reported before what it holds.
void Node::visit(QPointF at, const std::function<void(const Node &, QRectF)> &fn) const
{
    fn(*this, QRectF(at, m_size));
}

QString Node::describe() const
{
    return withName(name, QStringLiteral("block"));
}

// ---- Text -------------------------------------------------------------------

QString TextNode::plainText() const
{
    QString t;
    for (const Span &s : spans)
        t += s.text;
    return t;
}

QString TextNode::describe() const
{
    return withName(name, QStringLiteral("Text \"%1\"").arg(shortText(plainText())));
}

// Counts the lines that will be drawn at the size finally chosen, so lines dropped by maxLines are
// not included.
int TextNode::lineCount() const
{
    return m_lines;
}

QSizeF TextNode::performLayout(const Constraints &c)
{
    QSizeF size = layoutAt(c, 1.0);
    // Wrapped text is set smaller in steps of 0.05 until it needs no more than fitLines lines.
    // Since m_lines is already capped by maxLines, this only matters when maxLines is not set or
    // is larger than fitLines.
    if (fitLines > 0 && !shrinkToFit) {
        // With a smallestScale of 0.8 the tries are 0.95, 0.90, 0.85 and 0.80; the 1e-9 keeps
        // rounding from skipping the last one. If none is enough, the smallest try stands.
        for (double scale = 0.95; m_lines > fitLines && scale >= smallestScale - 1e-9; scale -= 0.05)
            size = layoutAt(c, scale);
        return size;
    }
    if (!shrinkToFit || !finite(c.maxW) || c.maxW <= 0)
        return size;
    // Wider than the space: set the text smaller until its line fits.
    double scale = 1.0;
    for (int i = 0; i < 4 && m_widestLine > c.maxW + kEps; ++i) {
        scale *= c.maxW / m_widestLine * 0.995;
        size = layoutAt(c, scale);
    }
    return size;
}

// Builds the complete text layout at one scale and replaces the stored layout and its
// measurements. performLayout() may call it several times; the last call decides what paint()
// draws.
QSizeF TextNode::layoutAt(const Constraints &c, double scale)
{
    QString text;
    QList<QTextLayout::FormatRange> formats;
    double biggest = 0;
    double lineHeight = 0;
    for (const Span &s : spans) {
        // What no bundled font has would print as a mark or a box: it is left out.
        QString part = Fonts::drawable(s.text);
        // QTextLayout breaks a line at the Unicode line separator, not at a plain line feed.
        part.replace(QLatin1Char('\n'), QChar::LineSeparator);
        // One run (the common case) needs no formats: the base font and the pen draw it.
        if (spans.size() > 1) {
            QTextCharFormat f;
            f.setFont(Fonts::font(s.style.family, s.style.size * scale, s.style.isBold, s.style.italic,
                                  s.style.letterSpacing),
                      QTextCharFormat::FontPropertiesAll);
            f.setForeground(s.style.color);
            // The range starts at the length gathered so far, so it has to be recorded before the
            // part is appended. It uses the length of the filtered part, not of the span: parts of
            // 2 and 3 characters give the ranges 0 to 2 and 2 to 5.
            formats.append({int(text.size()), int(part.size()), f});
        }
        text += part;
        biggest = std::max(biggest, s.style.size * scale);
        lineHeight = std::max(lineHeight, s.style.lineHeight);
    }
    const TextStyle base = spans.isEmpty() ? TextStyle() : spans.first().style;
    auto layout = std::make_shared<QTextLayout>(
        text, Fonts::font(base.family, base.size * scale, base.isBold, base.italic, base.letterSpacing));
    if (!formats.isEmpty())
        layout->setFormats(formats);
    QTextOption option;
    // Text that shrinks to fit must not wrap, because performLayout() needs the natural width of
    // the whole line to work out the scale. Otherwise a word too long for a line may be broken
    // inside.
    option.setWrapMode(softWrap && !shrinkToFit ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                                : QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);

    // QTextLine needs a finite width. Without a limit a very wide line stands in, so that only
    // explicit line separators end a line.
    const double lineWidth = finite(c.maxW) ? c.maxW : 1e7;
    double y = 0;
    double widest = 0;
    int lines = 0;
    QList<double> natural;
    layout->beginLayout();
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(lineWidth);
        if (maxLines > 0 && lines >= maxLines)
            continue; // laid out but never drawn
        // A lineHeight factor applies to the largest span of the whole text, so every line gets
        // the same height: size 10 with factor 1.5 gives 15. Half the difference to the font's own
        // height goes above the line, which centres it; a tight factor makes that shift negative.
        const double h = lineHeight > 0 ? biggest * lineHeight : line.height();
        line.setPosition(QPointF(0, y + (h - line.height()) / 2));
        y += h;
        widest = std::max(widest, line.naturalTextWidth());
        natural.append(line.naturalTextWidth());
        ++lines;
    }
    layout->endLayout();

    // The block is as wide as its widest line, not as its slot, unless minW asks for more. The
    // lines can be aligned only now that this width is known: in a block 100 wide, a right-aligned
    // line of 60 moves by 40.
    QSizeF size = c.constrain(QSizeF(std::min(widest, lineWidth), y));
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout->lineAt(i);
        line.setPosition(QPointF(alignOffset(align, size.width() - natural[i], true),
                                 line.position().y()));
    }
    m_layout = layout;
    m_lines = lines;
    m_clipHeight = y;
    m_widestLine = widest;
    return size;
}

void TextNode::paint(QPainter &p, QPointF at) const
{
    if (!m_layout)
        return;
    // A single span has no format ranges, so its colour has to come from the pen. The old pen is
    // put back so that the change does not reach the next block.
    const QPen pen = p.pen();
    if (spans.size() == 1)
        p.setPen(spans.first().style.color);
    for (int i = 0; i < m_lines; ++i)
        m_layout->lineAt(i).draw(&p, at);
    p.setPen(pen);
}

// ---- Gap, rule ------------------------------------------------------------------

QString GapNode::describe() const
{
    return withName(name, QStringLiteral("Gap"));
}

// The extent counts as a height here. Inside a row, FlexNode forces the width to the extent and
// the height to 0, so the same node works in both directions.
QSizeF GapNode::performLayout(const Constraints &c)
{
    return c.constrain(QSizeF(0, extent));
}

QString RuleNode::describe() const
{
    return withName(name, QStringLiteral("Rule"));
}

QSizeF RuleNode::performLayout(const Constraints &c)
{
    // A negative fixedWidth means that none is set, and the rule then fills the width it is
    // offered. With unbounded width there is nothing to fill and it becomes 0.
    double w = fixedWidth >= 0 ? std::min(fixedWidth, c.maxW) : (finite(c.maxW) ? c.maxW : 0);
    return QSizeF(w, std::min(band, c.maxH));
}

void RuleNode::paint(QPainter &p, QPointF at) const
{
    // The line is centred in its band: a thickness of 2 in a band of 10 starts 4 below the top.
    p.fillRect(QRectF(at.x(), at.y() + (height() - thickness) / 2, width(), thickness), color);
}

// ---- Image ------------------------------------------------------------------------

QString ImageNode::describe() const
{
    return withName(name, QStringLiteral("Image"));
}

QSizeF ImageNode::performLayout(const Constraints &c)
{
    if (image.isNull())
        return {0, 0};
    const double iw = image.width(), ih = image.height();
    double w = fixedWidth, h = fixedHeight;
    // A negative size means unset. With neither side set the image keeps its pixel size and is
    // only ever scaled down: 400 by 200 in a width of 100 becomes 100 by 50. With one side set the
    // other follows the proportions: 200 by 100 with fixedWidth 50 is 25 high.
    if (w < 0 && h < 0) {
        w = iw;
        h = ih;
        const double scale = std::min({1.0, c.maxW / w, c.maxH / h});
        w *= scale;
        h *= scale;
    } else if (w < 0) {
        w = h * iw / ih;
    } else if (h < 0) {
        h = w * ih / iw;
    }
    // Each side is limited on its own, so the box can lose the proportions of the image. paint()
    // makes up for that by cropping or by centring.
    return QSizeF(std::min(w, c.maxW), std::min(h, c.maxH));
}

void ImageNode::paint(QPainter &p, QPointF at) const
{
    if (image.isNull() || width() <= 0 || height() <= 0)
        return;
    const QRectF box(at, size());
    const double iw = image.width(), ih = image.height();
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (fit == Fit::Cover) {
        // Crop the source so that it covers the box with its proportions kept.
        const double scale = std::max(box.width() / iw, box.height() / ih);
        // The part of the source that the box shows, in image pixels. For a 200 by 100 image in a
        // 100 by 100 box the scale is 1, and the middle 100 pixels are taken, starting at x 50.
        const double sw = box.width() / scale, sh = box.height() / scale;
        p.drawImage(box, image, QRectF((iw - sw) / 2, (ih - sh) / 2, sw, sh));
    } else {
        // The smaller ratio shows the whole image and leaves the rest of the box empty. The 200 by
        // 100 image in a 100 by 100 box is drawn 100 by 50, starting 25 below the top.
        const double scale = std::min(box.width() / iw, box.height() / ih);
        const QSizeF s(iw * scale, ih * scale);
        p.drawImage(QRectF(box.x() + (box.width() - s.width()) / 2,
                           box.y() + (box.height() - s.height()) / 2, s.width(), s.height()),
                    image);
    }
    p.restore();
}

// ---- QR code ----------------------------------------------------------------------

QString QrNode::describe() const
{
    return withName(name, QStringLiteral("QR code"));
}

const std::vector<std::vector<bool>> &QrNode::modules() const
{
    if (m_encoded)
        return m_modules;
    // Set before encoding, so that a failure is remembered too: it is logged once, and later calls
    // return the empty grid without trying again. Data changed after the first call is not
    // encoded.
    m_encoded = true;
    // Version 0 lets libqrencode pick the smallest symbol that holds the data, and level L spends
    // the least room on error correction. The length is passed along, so the data may contain zero
    // bytes.
    QRcode *code = QRcode_encodeData(int(data.size()),
                                     reinterpret_cast<const unsigned char *>(data.constData()),
                                     0, QR_ECLEVEL_L);
    if (!code) {
        Log::line(QStringLiteral("QR code could not be encoded (%1 bytes)").arg(data.size()));
        return m_modules;
    }
    m_modules.assign(code->width, std::vector<bool>(code->width, false));
    // Only the lowest bit of each byte tells black from white; the other bits describe the role of
    // the module.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            m_modules[y][x] = code->data[y * code->width + x] & 1;
    QRcode_free(code);
    return m_modules;
}

QSizeF QrNode::performLayout(const Constraints &c)
{
    return QSizeF(std::min(side, c.maxW), std::min(side, c.maxH));
}

void QrNode::paint(QPainter &p, QPointF at) const
{
    const QRectF box(at, size());
    if (background.isValid())
        p.fillRect(box, background);
    // A failed encoding gives an empty grid, so only the background is painted and the division
    // below never sees a zero.
    const auto &grid = modules();
    if (grid.empty())
        return;
    const double m = box.width() / double(grid.size());
    // One path of horizontal runs: no seams between neighbouring modules.
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (size_t y = 0; y < grid.size(); ++y) {
        size_t x = 0;
        while (x < grid.size()) {
            if (!grid[y][x]) {
                ++x;
                continue;
            }
            // Finds the end of the black run, which is exclusive. A row of black, black, white,
            // black gives a rectangle two modules wide at 0 and another of one module at 3.
            size_t end = x;
            while (end < grid.size() && grid[y][end])
                ++end;
            path.addRect(QRectF(box.x() + x * m, box.y() + y * m, (end - x) * m, m));
            x = end;
        }
    }
    p.fillPath(path, Qt::black);
}

// ---- Box ---------------------------------------------------------------------------

bool Decoration::any() const
{
    // Opacity, radius and shape only change how these parts are drawn. On their own they paint
    // nothing, so they do not count.
    return fill.isValid() || gradient || borderWidth > 0 || !shadows.isEmpty();
}

QString BoxNode::describe() const
{
    if (!name.isEmpty())
        return withName(name, QString());
    if (child)
        return QStringLiteral("Box around %1").arg(child->describe());
    return QStringLiteral("Box");
}

// The fill and the clip share this outline, so a clipped child ends exactly where the background
// does. A circle in a box that is not square becomes an ellipse.
QPainterPath BoxNode::shapePath(const QRectF &r) const
{
    QPainterPath path;
    if (decoration.shape == Shape::Circle)
        path.addEllipse(r);
    else if (decoration.radius > 0)
        path.addRoundedRect(r, decoration.radius, decoration.radius);
    else
        path.addRect(r);
    return path;
}

// Works from the outside in: the margin comes off the slot, then the box's own limits apply, then
// the padding comes off for the child. In a slot 200 wide, with margins of 10 and padding of 5 on
// each side, the child is offered 170.
QSizeF BoxNode::performLayout(const Constraints &c)
{
    const Constraints outer = c.deflate(margin);
    Constraints own = outer;
    // Squeezes the box's own limits into what the slot allows, so the slot wins over a minimum or
    // maximum set on the box.
    auto clampTo = [](double v, double lo, double hi) { return std::clamp(v, lo, std::max(lo, hi)); };
    own.minW = clampTo(minWidth, outer.minW, outer.maxW);
    own.maxW = clampTo(maxWidth, outer.minW, outer.maxW);
    own.minH = clampTo(minHeight, outer.minH, outer.maxH);
    own.maxH = clampTo(maxHeight, outer.minH, outer.maxH);
    // A fixed size wins over a wider slot; the parent places the box within it.
    if (fixedWidth >= 0)
        own.minW = own.maxW = std::min(fixedWidth, outer.maxW);
    if (fixedHeight >= 0)
        own.minH = own.maxH = std::min(fixedHeight, outer.maxH);
    // split() sets this on the head of a frame that runs on to the next page. It overrides the
    // fixed height and the slot, so that the frame reaches down to the break.
    if (m_forcedHeight >= 0)
        own.minH = own.maxH = m_forcedHeight;

    QSizeF s;
    m_childAt = QPointF(margin.left + padding.left, margin.top + padding.top);
    if (child) {
        Constraints cc = own.deflate(padding);
        if (alignment)
            cc = cc.loosened();
        child->layout(cc);
        s = own.constrain(child->size() + QSizeF(padding.horizontal(), padding.vertical()));
        // Alignment needs room to move the child in, so the box takes all the width it may. It
        // takes the full height only when that is fixed; otherwise it would swell to fill a tall
        // page. A child 60 wide centred in 200 without padding moves by 70.
        if (alignment) {
            if (finite(own.maxW))
                s.setWidth(own.maxW);
            if (finite(own.maxH) && fixedHeight >= 0)
                s.setHeight(own.maxH);
            const double freeW = s.width() - padding.horizontal() - child->width();
            const double freeH = s.height() - padding.vertical() - child->height();
            m_childAt += QPointF(alignOffset(*alignment, freeW, true),
                                 alignOffset(*alignment, freeH, false));
        }
    } else {
        s = own.constrain(QSizeF(padding.horizontal(), padding.vertical()));
    }
    // The stored size includes the margin, so parents place boxes without knowing about it.
    // paint() takes the margin off again.
    return s + QSizeF(margin.horizontal(), margin.vertical());
}

// Paints from back to front: shadows, fill, child, border. The decoration's opacity applies to the
// shadows, fill and border but not to the child, which is painted after the painter state is
// restored.
void BoxNode::paint(QPainter &p, QPointF at) const
{
    const QRectF r(at.x() + margin.left, at.y() + margin.top, width() - margin.horizontal(),
                   height() - margin.vertical());
    const Decoration &d = decoration;
    const double savedOpacity = p.opacity();
    if (d.any()) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(savedOpacity * d.opacity);
        for (const Shadow &s : d.shadows) {
            const QRectF base = r.translated(s.offset);
            // The shadow's outline moved out by g on each side, or in when g is negative. The
            // corner radius grows along: radius 4 with g 6 gives 10. A square corner becomes round
            // when it grows outwards and stays square when it shrinks.
            auto grown = [&](double g) {
                QRectF gr = base.adjusted(-g, -g, g, g);
                QPainterPath path;
                if (d.shape == Shape::Circle)
                    path.addEllipse(gr);
                else if (d.radius + g > 0 && (d.radius > 0 || g > 0))
                    path.addRoundedRect(gr, std::max(0.0, d.radius + g), std::max(0.0, d.radius + g));
                else
                    path.addRect(gr);
                return path;
            };
            if (s.blur <= 0) {
                p.fillPath(grown(s.spread), s.color);
                continue;
            }
            // A soft edge from translucent layers: together they reach the shadow's colour
            // at its core and fade out over the blur distance.
            const int steps = std::clamp(int(std::ceil(s.blur)), 2, 8);
            QColor layer = s.color;
            // The alpha for one layer, chosen so that all layers on top of each other give the
            // shadow's own alpha. For an alpha of 0.75 in two steps each layer gets 0.5, and 1 -
            // 0.5 * 0.5 is 0.75 again.
            layer.setAlphaF(1.0 - std::pow(1.0 - s.color.alphaF(), 1.0 / steps));
            for (int i = 0; i < steps; ++i) {
                // The layers run from the largest to the smallest, around the shadow's edge. With
                // a blur of 4, no spread and 4 steps, g takes the values 2, 1, 0 and -1.
                const double g = s.spread + s.blur * (1.0 - double(i) / steps) - s.blur / 2;
                p.fillPath(grown(g), layer);
            }
        }
        // A gradient takes precedence over a plain fill. It runs from left to right, or from the
        // top left to the bottom right corner when diagonal.
        if (d.gradient) {
            QLinearGradient g(r.topLeft(), d.gradient->diagonal ? r.bottomRight() : r.topRight());
            g.setColorAt(0, d.gradient->from);
            g.setColorAt(1, d.gradient->to);
            p.fillPath(shapePath(r), g);
        } else if (d.fill.isValid()) {
            p.fillPath(shapePath(r), d.fill);
        }
        p.restore();
    }
    if (child) {
        if (clip) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setClipPath(shapePath(r), Qt::IntersectClip);
            child->paint(p, at + m_childAt);
            p.restore();
        } else {
            child->paint(p, at + m_childAt);
        }
    }
    if (d.borderWidth > 0 && d.borderColor.isValid()) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(savedOpacity * d.opacity);
        const double w = d.borderWidth;
        // A stroke is centred on its path, so the path moves in by half the border width to keep
        // the border inside the box. With a width of 2 it moves in by 1 and a radius of 8 becomes
        // 7.
        const QRectF inner = r.adjusted(w / 2, w / 2, -w / 2, -w / 2);
        QPainterPath path;
        if (d.shape == Shape::Circle)
            path.addEllipse(inner);
        else if (d.radius > 0)
            path.addRoundedRect(inner, std::max(0.0, d.radius - w / 2), std::max(0.0, d.radius - w / 2));
        else
            path.addRect(inner);
        QPen pen(d.borderColor, w);
        pen.setJoinStyle(Qt::MiterJoin);
        p.strokePath(path, pen);
        p.restore();
    }
}

// A fixed height, an aligned child or a circle belongs to the box as a whole and cannot be shared
// out between pages. split() uses the child without checking it, so callers have to ask here
// first.
bool BoxNode::splittable() const
{
    return (spansPages || breakable) && child && child->splittable() && fixedHeight < 0 && !alignment
        && decoration.shape == Shape::Rectangle;
}

// Copies the box around a part of its content. The minimum height is dropped, or each part would
// claim it in full. The fixed height and the alignment are not copied, because splittable()
// refuses boxes that have them. A side that is cut open loses its padding and margin.
std::shared_ptr<BoxNode> BoxNode::fragment(Block part, bool keepTop, bool keepBottom) const
{
    auto b = std::make_shared<BoxNode>();
    b->name = name;
    b->child = std::move(part);
    b->padding = padding;
    b->margin = margin;
    b->minWidth = minWidth;
    b->maxWidth = maxWidth;
    b->minHeight = 0;
    b->maxHeight = maxHeight;
    b->fixedWidth = fixedWidth;
    b->decoration = decoration;
    b->clip = clip;
    b->spansPages = spansPages;
    b->breakable = breakable;
    if (!keepTop) {
        b->padding.top = 0;
        b->margin.top = 0;
    }
    if (!keepBottom) {
        b->padding.bottom = 0;
        b->margin.bottom = 0;
    }
    return b;
}

Split BoxNode::split(double available)
{
    const double top = margin.top + padding.top;
    // A frame closes each page with its bottom padding and opens the next with its top
    // padding, so its content never touches the border at a break.
    const double bottom = spansPages ? padding.bottom + margin.bottom : 0;
    Split inner = child->split(available - top - bottom);
    // The content fits but the box's bottom padding does not: the content breaks earlier, so
    // that the last part closes the box on the next page.
    if (inner.head && !inner.tail && !spansPages)
        inner = child->split(available - top - padding.bottom - margin.bottom);
    // Nothing of the content fits, so the box does not start here either. What blocked the child
    // is passed up unchanged.
    if (!inner.head)
        return {nullptr, nullptr, inner.blocked, inner.blockedHeight};
    auto head = fragment(inner.head, true, spansPages || !inner.tail);
    // The frame fills the rest of the page even when its content breaks earlier: with 300
    // available and margins of 10 above and below, it becomes 280 high.
    if (spansPages && inner.tail)
        head->m_forcedHeight = std::max(0.0, available - margin.vertical());
    Block tail;
    if (inner.tail)
        tail = fragment(inner.tail, spansPages, true);
    return {head, tail, {}, 0};
}

void BoxNode::visit(QPointF at, const std::function<void(const Node &, QRectF)> &fn) const
{
    Node::visit(at, fn);
    if (child)
        child->visit(at + m_childAt, fn);
}

// ---- Flex -----------------------------------------------------------------------------

QString FlexItemNode::describe() const
{
    // The item is only a wrapper that takes a share of the row, so messages name what it holds.
    return child ? child->describe() : withName(name, QStringLiteral("Spacer"));
}

QSizeF FlexItemNode::performLayout(const Constraints &c)
{
    if (!child)
        return c.constrain({0, 0});
    child->layout(c);
    // The share is taken even by a smaller child (a fixed-size box, an empty cell), so what
    // follows in the row keeps its place.
    return c.constrain(child->size());
}

void FlexItemNode::paint(QPainter &p, QPointF at) const
{
    if (child)
        child->paint(p, at);
}

void FlexItemNode::visit(QPointF at, const std::function<void(const Node &, QRectF)> &fn) const
{
    Node::visit(at, fn);
    if (child)
        child->visit(at, fn);
}

QString FlexNode::describe() const
{
    return withName(name, horizontal ? QStringLiteral("Row") : QStringLiteral("Column"));
}

// Children with a size of their own are laid out first, then the flexible items share what is
// left, and finally all are placed. The main axis runs along the row or column and the cross axis
// at right angles to it; the lambdas translate between these and width and height.
QSizeF FlexNode::performLayout(const Constraints &c)
{
    const bool h = horizontal;
    auto mainOf = [h](QSizeF s) { return h ? s.width() : s.height(); };
    auto crossOf = [h](QSizeF s) { return h ? s.height() : s.width(); };
    auto make = [h](double mainMin, double mainMax, double crossMin, double crossMax) {
        return h ? Constraints{mainMin, mainMax, crossMin, crossMax}
                 : Constraints{crossMin, crossMax, mainMin, mainMax};
    };
    const double maxMain = h ? c.maxW : c.maxH;
    const double minMain = h ? c.minW : c.minH;
    const double maxCross = h ? c.maxH : c.maxW;
    const double minCross = h ? c.minH : c.minW;
    const bool stretch = crossAlign == CrossAlign::Stretch;
    // When stretching within a known cross size, minimum and maximum are the same, so children are
    // laid out at full cross size at once. Without a known size this takes the second layout
    // further down.
    const double crossLo = stretch && finite(maxCross) ? maxCross : 0;

    const int n = int(children.size());
    QList<double> mainLimit(n, kInf);
    double used = 0, totalFlex = 0;
    for (int i = 0; i < n; ++i) {
        Node *child = children[i].get();
        if (auto *item = dynamic_cast<FlexItemNode *>(child)) {
            totalFlex += item->flex;
            continue;
        }
        if (auto *gap = dynamic_cast<GapNode *>(child)) {
            gap->layout(make(gap->extent, gap->extent, 0, 0));
            used += gap->extent;
            continue;
        }
        // Space is handed out in order: with 300 in all and 250 used, the next child is offered
        // 50. Children and gaps that come later are not held back for.
        mainLimit[i] = finite(maxMain) ? std::max(0.0, maxMain - used) : kInf;
        child->layout(make(0, mainLimit[i], crossLo, maxCross));
        used += mainOf(child->size());
    }
    // Without a limit on the main axis there is nothing to share out, and flexible items get a
    // length of 0.
    const double free = finite(maxMain) ? std::max(0.0, maxMain - used) : 0;
    for (int i = 0; i < n; ++i) {
        if (auto *item = dynamic_cast<FlexItemNode *>(children[i].get())) {
            // With 300 in all and 120 used, items with flex 1 and 2 get 60 and 120 of the
            // remaining 180.
            const double share = totalFlex > 0 ? free * item->flex / totalFlex : 0;
            mainLimit[i] = share;
            item->layout(make(share, share, crossLo, maxCross));
            used += share;
        }
    }
    double cross = 0;
    for (const Block &child : children)
        if (!dynamic_cast<GapNode *>(child.get()))
            cross = std::max(cross, crossOf(child->size()));
    if (stretch && finite(maxCross))
        cross = maxCross;
    cross = std::clamp(cross, minCross, std::max(minCross, maxCross));
    if (stretch && !finite(maxCross)) {
        // Unbounded: stretch every child to the tallest one.
        for (int i = 0; i < n; ++i) {
            // Only the cross limits change in this second layout. The main limits come from
            // mainLimit, so each flexible item keeps the share it was given.
            Node *child = children[i].get();
            if (dynamic_cast<GapNode *>(child))
                continue;
            if (dynamic_cast<FlexItemNode *>(child))
                child->layout(make(mainLimit[i], mainLimit[i], cross, cross));
            else
                child->layout(make(0, mainLimit[i], cross, cross));
        }
    }

    // Without fillMain the size follows the content, so room for mainAlign to distribute arises
    // only when the minimum is larger than the content.
    double mainSize = (fillMain && finite(maxMain)) ? maxMain : used;
    mainSize = std::clamp(mainSize, minMain, std::max(minMain, maxMain));
    const double leftover = mainSize - used;
    double pos = 0, between = 0;
    if (leftover > 0) {
        switch (mainAlign) {
        case MainAlign::Start:
            break;
        case MainAlign::End:
            pos = leftover;
            break;
        case MainAlign::Center:
            pos = leftover / 2;
            break;
        case MainAlign::SpaceBetween:
            // Three children with 40 left over get 20 between neighbours. Gaps count as children
            // here. A single child stays at the start, which also avoids dividing by zero.
            between = n > 1 ? leftover / (n - 1) : 0;
            break;
        }
    }
    // One offset per child, in the same order. paint(), visit() and split() look them up by index,
    // so the list of children must not change after the layout.
    m_offsets.clear();
    for (const Block &child : children) {
        const double cs = crossOf(child->size());
        double cpos = 0;
        if (crossAlign == CrossAlign::Center)
            cpos = (cross - cs) / 2;
        else if (crossAlign == CrossAlign::End)
            cpos = cross - cs;
        m_offsets.append(h ? QPointF(pos, cpos) : QPointF(cpos, pos));
        pos += mainOf(child->size()) + between;
    }
    return h ? QSizeF(mainSize, cross) : QSizeF(cross, mainSize);
}

void FlexNode::paint(QPainter &p, QPointF at) const
{
    for (int i = 0; i < children.size(); ++i)
        children[i]->paint(p, at + m_offsets[i]);
}

void FlexNode::visit(QPointF at, const std::function<void(const Node &, QRectF)> &fn) const
{
    Node::visit(at, fn);
    for (int i = 0; i < children.size(); ++i)
        children[i]->visit(at + m_offsets[i], fn);
}

// Only a column can be cut by height. The other main alignments place children according to the
// spare room of the whole column, which its parts would not have.
bool FlexNode::splittable() const
{
    return !horizontal && mainAlign == MainAlign::Start && !children.isEmpty();
}

// Makes a column or row with the same settings around other children, which are shared and not
// copied. fillMain is turned off so that a part is as tall as its content.
std::shared_ptr<FlexNode> FlexNode::withChildren(QList<Block> kids) const
{
    auto f = std::make_shared<FlexNode>();
    f->name = name;
    f->horizontal = horizontal;
    f->children = std::move(kids);
    f->mainAlign = mainAlign;
    f->crossAlign = crossAlign;
    f->fillMain = false;
    f->keepLast = keepLast;
    f->repeatFirst = repeatFirst;
    return f;
}

Split FlexNode::split(double available)
{
    const int n = int(children.size());
    int k = 0;
    // Finds the first child that ends below the break. If the children end at 40, 90 and 150 and
    // 100 is available, k is 2 and that child has 10 left on this page.
    while (k < n && m_offsets[k].y() + children[k]->height() <= available + kEps)
        ++k;
    if (k == n)
        return {withChildren(children), nullptr, {}, 0};
    double room = available - m_offsets[k].y();
    // The break comes no later than inside the first of the children kept together; that one
    // fits whole, so it is asked to leave at least its last piece for the next page.
    const int latest = n - std::clamp(keepLast, 0, n);
    // With five children and a keepLast of 2, latest is 3: a break found at index 4 moves back to
    // 3. A keepLast of 0 makes latest equal to n, which k never exceeds here.
    const bool kept = k > latest;
    if (kept) {
        k = latest;
        room = children[k]->height() - 0.5;
    }
    QList<Block> head = children.mid(0, k);
    QList<Block> tail;
    Split inner;
    if (children[k]->splittable())
        inner = children[k]->split(room);
    else
        inner = {nullptr, nullptr, children[k]->describe(), children[k]->height()};
    // Kept together, a child that would go whole into this part (its padding gave the room) goes on.
    if (kept && inner.head && !inner.tail)
        inner = {};
    // The children kept together move on as one, so the column is reported as the obstacle, with
    // the height from the first of them to its end.
    if (kept && !inner.head) {
        inner.blocked = describe();
        inner.blockedHeight = height() - m_offsets[k].y();
    }
    // A child that was cut goes into both lists by its parts. One that could not be cut moves
    // whole to the next page.
    if (inner.head) {
        head.append(inner.head);
        if (inner.tail)
            tail.append(inner.tail);
    } else {
        tail.append(children[k]);
    }
    tail += children.mid(k + 1);
    // A gap that falls on the page break is not carried to the next page.
    while (!tail.isEmpty() && dynamic_cast<GapNode *>(tail.first().get()))
        tail.removeFirst();
    // A part holding nothing but gaps (or only the repeated title row) is no part.
    const qsizetype counted = repeatFirst ? 1 : 0;
    // An empty range also passes this test, so a head without any children is refused as well. The
    // min keeps the start of the range valid in that case.
    const bool onlyGaps = std::all_of(head.begin() + std::min(counted, head.size()), head.end(), [](const Block &b) {
        return dynamic_cast<GapNode *>(b.get()) != nullptr;
    });
    if (onlyGaps)
        return {nullptr, nullptr, inner.blocked, inner.blockedHeight};
    // The tail keeps repeatFirst and shows the title row again after each further break. This is
    // why the title row does not count as content above: a head made of it alone would leave the
    // next tail just as long.
    if (repeatFirst && !tail.isEmpty())
        tail.prepend(children.first());
    return {withChildren(head), tail.isEmpty() ? nullptr : withChildren(tail), {}, 0};
}

// ---- Stack -------------------------------------------------------------------------------

QString StackNode::describe() const
{
    return withName(name, QStringLiteral("Stack"));
}

// Layers without insets come first because the first of them sets the size of the stack, and the
// others have to fit into it. Positioned layers are laid out afterwards against that finished size
// and never change it.
QSizeF StackNode::performLayout(const Constraints &c)
{
    QSizeF s;
    bool sized = false;
    for (const Layer &l : layers) {
        if (!l.insets.positioned()) {
            // The first one sizes the stack as it would be sized alone in its place.
            l.child->layout(sized ? Constraints::loose(s.width(), s.height()) : c);
            if (!sized) {
                s = c.constrain(l.child->size());
                sized = true;
            }
        }
    }
    // With only positioned layers the stack fills the space it is offered; an unbounded direction
    // counts as 0.
    if (!sized)
        s = c.constrain(QSizeF(finite(c.maxW) ? c.maxW : 0, finite(c.maxH) ? c.maxH : 0));
    m_offsets.clear();
    for (const Layer &l : layers) {
        const Insets &in = l.insets;
        if (!in.positioned()) {
            m_offsets.append(QPointF(alignOffset(align, s.width() - l.child->width(), true),
                                     alignOffset(align, s.height() - l.child->height(), false)));
            continue;
        }
        Constraints lc = Constraints::loose(s.width(), s.height());
        // Two opposite edges determine the size and win over a given width or height: in a stack
        // 200 wide, left 20 and right 30 leave 150. Overlapping edges give 0 and not a negative
        // size.
        if (in.left && in.right)
            lc.minW = lc.maxW = std::max(0.0, s.width() - *in.left - *in.right);
        else if (in.width)
            lc.minW = lc.maxW = *in.width;
        if (in.top && in.bottom)
            lc.minH = lc.maxH = std::max(0.0, s.height() - *in.top - *in.bottom);
        else if (in.height)
            lc.minH = lc.maxH = *in.height;
        l.child->layout(lc);
        // The left edge wins over the right one, and without either the stack's alignment decides.
        // The right edge needs the child's laid-out width: in a stack 200 wide, a child of 50 with
        // right 10 starts at 140.
        double x = in.left ? *in.left
                 : in.right ? s.width() - *in.right - l.child->width()
                            : alignOffset(align, s.width() - l.child->width(), true);
        double y = in.top ? *in.top
                 : in.bottom ? s.height() - *in.bottom - l.child->height()
                             : alignOffset(align, s.height() - l.child->height(), false);
        m_offsets.append(QPointF(x, y));
    }
    return s;
}

void StackNode::paint(QPainter &p, QPointF at) const
{
    if (clip) {
        p.save();
        p.setClipRect(QRectF(at, size()), Qt::IntersectClip);
    }
    // Layers are painted in list order, so later ones cover earlier ones.
    for (int i = 0; i < layers.size(); ++i)
        layers[i].child->paint(p, at + m_offsets[i]);
    if (clip)
        p.restore();
}

void StackNode::visit(QPointF at, const std::function<void(const Node &, QRectF)> &fn) const
{
    Node::visit(at, fn);
    for (int i = 0; i < layers.size(); ++i)
        layers[i].child->visit(at + m_offsets[i], fn);
}

// ---- Transform ----------------------------------------------------------------------------

QString TransformNode::describe() const
{
    return child ? child->describe() : withName(name, QStringLiteral("Transform"));
}

// The rotation does not enter into the size. The parent reserves the space of the unrotated child,
// and a turned one may paint beyond it.
QSizeF TransformNode::performLayout(const Constraints &c)
{
    child->layout(c);
    return child->size();
}

void TransformNode::paint(QPainter &p, QPointF at) const
{
    p.save();
    const QPointF centre = at + QPointF(width() / 2, height() / 2);
    // Moves the origin to the centre, turns, and moves it back. The child turns about its own
    // middle and can still be painted at its usual position.
    p.translate(centre);
    p.rotate(degrees);
    p.translate(-centre);
    // Multiplied with the opacity already set, so nested transforms add up: 0.5 inside 0.5 gives
    // 0.25.
    p.setOpacity(p.opacity() * opacity);
    child->paint(p, at);
    p.restore();
}

// Reports the rectangles from the layout, without the rotation.
void TransformNode::visit(QPointF at, const std::function<void(const Node &, QRectF)> &fn) const
{
    Node::visit(at, fn);
    child->visit(at, fn);
}

} // namespace pdf
