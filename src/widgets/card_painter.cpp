/*
 * Paints the parts of a card straight onto a QPainter, and avoids repeating costly work by means
 * of two stores. Fonts, text widths, elided strings and shaped lines live in measures(), which
 * starts over when the application font changes; finished shapes, icons and avatar circles live in
 * QPixmapCache under keys naming what affects their pixels. A single line of text is measured,
 * elided if too wide, then shaped and drawn by drawLine(). Network pictures come back null at
 * first, and the widgets that asked are updated once the request ends. The shared state has no
 * lock and belongs to the GUI thread.
 */
#include "widgets/card_painter.h"

#include "utils/image_utils.h"
#include "widgets/icons.h"
#include "widgets/network_image.h"

#include <QApplication>
#include <QCache>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>
#include <QSet>
#include <QTextLayout>
#include <QWidget>

#include <memory>

namespace CardPainter {

namespace {

// The shadow of the card widgets (blur 12, 2 px down, 10 % black), drawn as a few widening
// translucent outlines: close to the blur, and a fraction of its cost.
void shadowOf(QPainter *p, const QRectF &rect, int radius)
{
    p->setPen(Qt::NoPen);
    const int steps = 3;
    // Widest outline first: the growth is 4.5, then 3, then 1.5 px. The layers overlap towards the
    // card, where three coats of alpha 5 add up to a little under 6 % black. Shifted 2 px down,
    // the widest one reaches 6.5 px below the given rectangle, which must stay within kShadowReach
    // or the cached pixmap would cut it off.
    for (int k = steps; k >= 1; --k) {
        const qreal grow = k * 1.5;
        p->setBrush(QColor(0, 0, 0, 5));
        p->drawRoundedRect(rect.adjusted(-grow, -grow + 2, grow, grow + 2), radius + grow, radius + grow);
    }
}

// What the cards measure on every paint, kept: the fonts (a QFont built afresh looks its
// font engine up again), the widths of texts and their elided forms (shaping a text is most
// of what a card costs). Kept for one application font; the texts are dropped when they grow
// past a few thousand.
struct TextKey {
    // The three fields together identify an entry. `font` is a fontKey() value, while the meaning
    // of `width` depends on the table: 0 for plain widths, the available pixels for elided texts,
    // the vertical dpi for shaped lines.
    QString text;
    int font = 0;
    int width = 0;
    friend bool operator==(const TextKey &a, const TextKey &b)
    {
        return a.font == b.font && a.width == b.width && a.text == b.text;
    }
    // Hashes the same fields that operator== compares, so equal keys land in the same bucket. A
    // field added to one has to be added to the other.
    friend size_t qHash(const TextKey &k, size_t seed = 0) { return qHashMulti(seed, k.text, k.font, k.width); }
};

// Everything here derives from `base`, so the struct is replaced as a whole when that font
// changes; dropping a single table would leave the others measured for the old font.
struct Measures {
    QFont base;
    QHash<int, QFont> fonts;
    QHash<TextKey, int> widths;
    QHash<TextKey, QString> elided;
    // One line of text shaped for a font at a resolution (the key's width).
    QHash<TextKey, std::shared_ptr<QTextLayout>> lines;
};

// Each text table is emptied completely on reaching its limit, rather than evicting single
// entries. The texts still on screen are simply measured again on the next paint.
constexpr int kKeptTexts = 4096;

Measures &measures()
{
    static Measures kept;
    const QFont app = QApplication::font();
    // Font equality does not cover the resolve mask, which records the attributes that were set
    // explicitly. Both are compared so that a font differing only in its mask also resets the
    // store.
    if (!(kept.base == app) || kept.base.resolveMask() != app.resolveMask()) {
        kept = Measures{};
        kept.base = app;
    }
    return kept;
}

// Packs size and weight into one int: the low 10 bits hold the weight (QFont's go up to 1000,
// below 1024) and the size sits above them. 14 px at weight 700 gives 14 * 1024 + 700 = 15036.
// Sizes below 1 count as 1, matching the clamp in font().
int fontKey(int pixelSize, int weight) { return std::max(1, pixelSize) << 10 | (weight & 0x3FF); }

QFontMetrics metrics(int pixelSize, int weight) { return QFontMetrics(font(pixelSize, weight)); }

int widthOf(const QString &text, int pixelSize, int weight)
{
    Measures &m = measures();
    TextKey key{text, fontKey(pixelSize, weight), 0};
    if (const auto it = m.widths.constFind(key); it != m.widths.cend())
        return it.value();
    // The table is cleared before the new entry goes in, so the width just measured survives the
    // clearing.
    if (m.widths.size() >= kKeptTexts)
        m.widths.clear();
    const int width = metrics(pixelSize, weight).horizontalAdvance(text);
    m.widths.insert(std::move(key), width);
    return width;
}

} // namespace

namespace {
// How far the shadow reaches past the card.
constexpr int kShadowReach = 8;

// Draws the card uncached; card() runs it once for each new key, on a pixmap with room around the
// card for the shadow.
void paintCardShape(QPainter *p, const QRect &rect, int radius, const QColor &fill, const QColor &border, bool shadow)
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // Moving the edge in by half a pixel centres the 1 px border on whole pixels; on the integer
    // edge it would be smeared over two rows by antialiasing.
    const QRectF r = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (shadow)
        shadowOf(p, r, radius);
    p->setPen(border.isValid() ? QPen(border, 1) : QPen(Qt::NoPen));
    p->setBrush(fill);
    p->drawRoundedRect(r, radius, radius);
    p->restore();
}
} // namespace

void card(QPainter *p, const QRect &rect, int radius, const QColor &fill, const QColor &border, bool shadow)
{
    // Painted once per size and look, then copied: filling the shadow's translucent layers
    // for every card of every frame costs many times a copy of the finished card.
    const qreal ratio = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    // The position is left out of the key, so cards of equal size and look share one pixmap
    // wherever they stand. The pixel ratio is part of it because the same card needs more pixels
    // on a denser screen. Any new parameter that changes the picture must be added here, or a
    // stale shape would be copied.
    const QString key = QStringLiteral("card-shape:%1x%2:%3:%4:%5:%6:%7")
                            .arg(rect.width())
                            .arg(rect.height())
                            .arg(radius)
                            .arg(fill.rgba())
                            .arg(border.isValid() ? QString::number(border.rgba()) : QStringLiteral("-"))
                            .arg(int(shadow))
                            .arg(ratio);
    QPixmap shape;
    // QPixmapCache may drop entries at any time to stay within its limit, so a miss is normal and
    // just draws the shape again.
    if (!QPixmapCache::find(key, &shape)) {
        // The margin goes on all four sides: a 100x60 card gets a 116x76 pixmap, which at a pixel
        // ratio of 2 holds 232x152 real pixels. The final drawPixmap moves back by the same margin
        // so that the card itself lands on `rect`.
        const QSize size(rect.width() + 2 * kShadowReach, rect.height() + 2 * kShadowReach);
        shape = QPixmap(size * ratio);
        shape.setDevicePixelRatio(ratio);
        // A new QPixmap has undefined contents, so it is cleared before translucent layers are
        // blended onto it.
        shape.fill(Qt::transparent);
        QPainter q(&shape);
        paintCardShape(&q, QRect(QPoint(kShadowReach, kShadowReach), rect.size()), radius, fill, border, shadow);
        // Painting ends before the pixmap is shared with the cache.
        q.end();
        QPixmapCache::insert(key, shape);
    }
    p->drawPixmap(rect.topLeft() - QPoint(kShadowReach, kShadowReach), shape);
}

QFont font(int pixelSize, int weight)
{
    Measures &m = measures();
    const int key = fontKey(pixelSize, weight);
    if (const auto it = m.fonts.constFind(key); it != m.fonts.cend())
        return it.value();
    // Starts from the application font, so family and other attributes carry over and only size
    // and weight are replaced. The size is clamped because QFont rejects pixel sizes of zero or
    // less.
    QFont f = m.base;
    f.setPixelSize(std::max(1, pixelSize));
    f.setWeight(QFont::Weight(weight));
    m.fonts.insert(key, f);
    return f;
}

int lineHeight(int pixelSize, int weight) { return metrics(pixelSize, weight).height(); }

int textWidth(const QString &text, int pixelSize, int weight) { return widthOf(text, pixelSize, weight); }

QString elided(const QString &text, int pixelSize, int weight, int width)
{
    Measures &m = measures();
    // The available width is part of the key, so one text shown in columns of different widths has
    // an entry for each, and resizing a column adds new ones.
    TextKey key{text, fontKey(pixelSize, weight), width};
    if (const auto it = m.elided.constFind(key); it != m.elided.cend())
        return it.value();
    if (m.elided.size() >= kKeptTexts)
        m.elided.clear();
    const QString cut = metrics(pixelSize, weight).elidedText(text, Qt::ElideRight, width);
    m.elided.insert(std::move(key), cut);
    return cut;
}

namespace {
// Texts QPainter::drawText would change before laying them out (line breaks, tabs, length
// variants), or would lay out right to left (the line is laid out left to right, which the
// painter's automatic direction also gives a text that starts left to right).
bool plainLine(const QString &text)
{
    // A text with one of these characters is left to drawText, which treats them specially;
    // shaping it here would give a different picture.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == u'\t' || u == 0x9C || u == QChar::LineSeparator)
            return false;
    }
    return !text.isRightToLeft();
}

// The text shaped once in the painter's font and kept, as drawText lays out a single line.
QTextLayout *shapedLine(QPainter *p, const QString &text, int pixelSize, int weight)
{
    // The layout is shaped with p->font() but stored under pixelSize and weight, so the caller
    // must first set font(pixelSize, weight) on the painter. Otherwise a line in the wrong font
    // would be kept and reused. The returned pointer belongs to the table and holds only until the
    // table is cleared or the application font changes, so it should be used at once and not
    // stored.
    Measures &m = measures();
    const int dpi = p->device() ? p->device()->logicalDpiY() : 0;
    TextKey key{text, fontKey(pixelSize, weight), dpi};
    if (const auto it = m.lines.constFind(key); it != m.lines.cend())
        return it.value().get();
    // A shaped line takes far more memory than a number or a string, so this table stops at 4096 /
    // 4 = 1024 entries.
    if (m.lines.size() >= kKeptTexts / 4)
        m.lines.clear();
    auto layout = std::make_shared<QTextLayout>(text, p->font());
    // Keeps the shaping data in the layout after endLayout(), so that later draws need not shape
    // the text again.
    layout->setCacheEnabled(true);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);
    layout->setTextOption(option);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid()) {
        // A width of about 16.7 million pixels keeps the text on one line. Alignment is worked out
        // in drawLine(), so one layout serves rectangles of any size.
        line.setLineWidth(0x01000000);
        line.setPosition(QPointF(0, 0));
    }
    layout->endLayout();
    QTextLayout *kept = layout.get();
    m.lines.insert(std::move(key), std::move(layout));
    return kept;
}

// Draws one line of text in the painter's font (font(pixelSize, weight)) where
// QPainter::drawText(rect, flags, text) puts it, clipped to the rectangle as drawText clips.
// Shaping is most of what a text costs: the line is shaped once and kept.
void drawLine(QPainter *p, const QRect &rect, const QString &text, int pixelSize, int weight, int flags)
{
    // Empty, special or right-to-left text takes the ordinary drawText route. The painter's
    // direction matters as well, since under a right-to-left one drawText mirrors left and right
    // alignment.
    if (text.isEmpty() || !plainLine(text) || p->layoutDirection() == Qt::RightToLeft) {
        p->drawText(rect, flags, text);
        return;
    }
    const QTextLine line = shapedLine(p, text, pixelSize, weight)->lineAt(0);
    const qreal height = line.ascent() + line.descent();
    const qreal advance = line.horizontalAdvance();
    const qreal natural = line.naturalTextWidth();
    qreal x = 0;
    // `x` places the glyphs, while `boundsX` with the natural width serves only to decide whether
    // a clip is needed.
    qreal boundsX = 0;
    qreal y = 0;
    if (flags & Qt::AlignRight) {
        x = rect.width() - advance;
        boundsX = rect.width() - natural;
    } else if (flags & Qt::AlignHCenter) {
        x = (rect.width() - advance) / 2;
        boundsX = (rect.width() - natural) / 2;
    }
    if (flags & Qt::AlignBottom)
        y = rect.height() - height;
    else if (flags & Qt::AlignVCenter)
        y = (rect.height() - height) / 2;
    // Clipping costs a save and restore of the painter, so it is set only when the text really
    // sticks out of the rectangle and the caller has not passed TextDontClip.
    const bool clip = !(flags & Qt::TextDontClip)
        && !QRectF(rect).contains(QRectF(rect.x() + boundsX, rect.y() + y, natural, height));
    if (clip) {
        p->save();
        // Intersecting keeps a clip the caller has already set; replacing it could let text spill
        // outside the caller's area.
        p->setClipRect(rect, Qt::IntersectClip);
    }
    line.draw(p, QPointF(rect.x() + x, rect.y() + y));
    if (clip)
        p->restore();
}
} // namespace

void text(QPainter *p, const QRect &rect, const QString &text, int pixelSize, int weight, const QColor &color,
          Qt::Alignment align)
{
    // The font set here is the one drawLine() relies on for its kept layouts, so it has to match
    // the pixelSize and weight passed further down.
    p->save();
    p->setFont(font(pixelSize, weight));
    p->setPen(color);
    // Cut only what does not fit: elidedText can cut a text that fits to the pixel.
    const bool fits = widthOf(text, pixelSize, weight) <= rect.width();
    drawLine(p, rect, fits ? text : elided(text, pixelSize, weight, rect.width()), pixelSize, weight,
             int(align | Qt::TextSingleLine | Qt::TextDontClip));
    p->restore();
}

namespace {
// Lines of a wrapped text, the last one cut with an ellipsis when more would follow.
QStringList wrapLines(const QString &text, int width, const QFont &f, int maxLines)
{
    // Used by both wrapped() and wrappedHeight(), so that the height reserved and the lines drawn
    // agree. Empty text, or a width or line limit of zero or less, gives no lines and thus a
    // height of 0.
    QStringList out;
    if (text.isEmpty() || width <= 0 || maxLines <= 0)
        return out;
    const QFontMetrics fm(f);
    QTextLayout layout(text, f);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before textStart() and textLength() are read, as it decides how
        // much text the line takes.
        line.setLineWidth(width);
        // On the last allowed line the whole remaining text is elided, not just the part that
        // wrapped there. With maxLines = 2 this happens at the second line; if the rest fits,
        // elidedText returns it without an ellipsis. simplified() turns inner line breaks into
        // spaces, so the rest stays a single line.
        if (out.size() == maxLines - 1) {
            out << fm.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        out << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}
} // namespace

int wrapped(QPainter *p, const QRect &rect, const QString &text, int pixelSize, int weight, const QColor &color,
            int maxLines)
{
    const QFont f = font(pixelSize, weight);
    const QStringList lines = wrapLines(text, rect.width(), f, maxLines);
    const int step = QFontMetrics(f).lineSpacing();
    p->save();
    p->setFont(f);
    p->setPen(color);
    // Lines are stacked from the top, one line spacing apart, and the rectangle's height is not
    // consulted: three lines at a spacing of 17 use and return 51 pixels, even in a lower
    // rectangle.
    int y = rect.top();
    for (const QString &line : lines) {
        p->drawText(QRect(rect.left(), y, rect.width(), step), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    line);
        y += step;
    }
    p->restore();
    return int(lines.size()) * step;
}

int wrappedHeight(const QString &text, int width, int pixelSize, int weight, int maxLines)
{
    const QFont f = font(pixelSize, weight);
    return int(wrapLines(text, width, f, maxLines).size()) * QFontMetrics(f).lineSpacing();
}

QSize chipSize(const QString &text, int pixelSize, int weight, const QMargins &padding)
{
    // With padding 8, 2, 8, 2, a text 30 wide and 14 high gives a chip of 46x18. chip() takes the
    // same padding off again, which leaves the text exactly its measured space.
    return {widthOf(text, pixelSize, weight) + padding.left() + padding.right(),
            lineHeight(pixelSize, weight) + padding.top() + padding.bottom()};
}

void roundedRect(QPainter *p, const QRect &rect, int radius, const QColor &fill, const QColor &border)
{
    // An empty rectangle would lead to a null pixmap, on which no painter can be opened.
    if (rect.isEmpty())
        return;
    // Drawn once per size and look, then copied: a rounded shape is filled line by line,
    // which costs many times a copy.
    const qreal ratio = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    // The prefix keeps these entries apart from those of card(), whose numbers may be the same for
    // a different picture. A missing border is written as "-", which no colour number can equal.
    const QString key = QStringLiteral("card-rounded:%1x%2:%3:%4:%5:%6")
                            .arg(rect.width())
                            .arg(rect.height())
                            .arg(radius)
                            .arg(fill.rgba())
                            .arg(border.isValid() ? QString::number(border.rgba()) : QStringLiteral("-"))
                            .arg(ratio);
    QPixmap shape;
    if (!QPixmapCache::find(key, &shape)) {
        shape = QPixmap(rect.size() * ratio);
        shape.setDevicePixelRatio(ratio);
        shape.fill(Qt::transparent);
        QPainter q(&shape);
        q.setRenderHint(QPainter::Antialiasing);
        const QRectF r(QPointF(0, 0), QSizeF(rect.size()));
        q.setPen(Qt::NoPen);
        q.setBrush(fill);
        q.drawRoundedRect(r, radius, radius);
        // The border is a second pass over the fill, moved in by half a pixel so that its whole
        // width stays inside the pixmap.
        if (border.isValid()) {
            q.setPen(border);
            q.setBrush(Qt::NoBrush);
            q.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        }
        q.end();
        QPixmapCache::insert(key, shape);
    }
    p->drawPixmap(rect.topLeft(), shape);
}

QRect chip(QPainter *p, const QPoint &topLeft, const QString &text, const QColor &fill, const QColor &color,
           int pixelSize, int weight, const QMargins &padding, int radius, const QColor &border)
{
    const QRect r(topLeft, chipSize(text, pixelSize, weight, padding));
    roundedRect(p, r, radius, fill, border);
    p->save();
    p->setFont(font(pixelSize, weight));
    p->setPen(color);
    drawLine(p, r.marginsRemoved(padding), text, pixelSize, weight, Qt::AlignCenter | Qt::TextSingleLine);
    p->restore();
    return r;
}

void icon(QPainter *p, const QRect &rect, const QString &name, const QColor &color, int pixelSize)
{
    p->save();
    p->setFont(Icons::font(pixelSize));
    p->setPen(color);
    p->drawText(rect, Qt::AlignCenter, name);
    p->restore();
}

QPixmap iconPixmap(const QString &name, const QColor &color, int pixelSize)
{
    // HexArgb includes the alpha, so two tints that differ only in opacity get their own pictures.
    const QString key = QStringLiteral("card-icon:%1:%2:%3").arg(name, color.name(QColor::HexArgb)).arg(pixelSize);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = Icons::icon(name, color, pixelSize).pixmap(pixelSize, pixelSize);
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

void checkBox(QPainter *p, const QRect &rect, bool checked, const QColor &accent)
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The 1.5 px outline reaches 0.75 px to either side of its path, so an inset of 1 keeps it
    // inside `rect`.
    const QRectF box = QRectF(rect).adjusted(1, 1, -1, -1);
    p->setPen(QPen(checked ? accent : QColor(0x9C, 0xA3, 0xAF), 1.5));
    p->setBrush(checked ? accent : QColor(Qt::white));
    p->drawRoundedRect(box, 4, 4);
    if (checked) {
        QPainterPath tick;
        // The tick is given in fractions of the box and scales with it. For a 20x20 rectangle at
        // the origin the box is 18 wide from 1, and the stroke runs from about (5, 10.4) through
        // (8.6, 14) to (15, 6.4).
        tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
        tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
        p->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->setBrush(Qt::NoBrush);
        p->drawPath(tick);
    }
    p->restore();
}

void avatar(QPainter *p, const QRect &rect, const QString &name, const QImage &picture, const QColor &background,
            const QColor &color, int fontPixelSize)
{
    if (rect.isEmpty())
        return;
    // The circle with its picture is drawn once per size and look, then copied: filling a
    // round clip costs many times a copy. The initial is drawn on it as any other text.
    const qreal ratio = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    // Neither the name nor the text colour is in the key, because the initial is drawn after the
    // copy; people without a picture therefore share one circle per size and background.
    // cacheKey() identifies the image data, and -1 stands for no picture.
    const QString key = QStringLiteral("card-avatar:%1x%2:%3:%4:%5")
                            .arg(rect.width())
                            .arg(rect.height())
                            .arg(background.rgba())
                            .arg(picture.isNull() ? qint64(-1) : picture.cacheKey())
                            .arg(ratio);
    QPixmap circle;
    if (!QPixmapCache::find(key, &circle)) {
        circle = QPixmap(rect.size() * ratio);
        circle.setDevicePixelRatio(ratio);
        circle.fill(Qt::transparent);
        QPainter q(&circle);
        q.setRenderHint(QPainter::Antialiasing);
        q.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRect area(QPoint(0, 0), rect.size());
        QPainterPath round;
        round.addEllipse(QRectF(area));
        q.setClipPath(round);
        q.fillRect(area, background);
        if (!picture.isNull()) {
            // Scaled until the shorter side fills the circle: a 160x80 picture in a 40x40 area
            // becomes 80x40, and the round clip trims the sides.
            const QSize target = picture.size().scaled(area.size(), Qt::KeepAspectRatioByExpanding);
            q.drawImage(QRect(area.center() - QPoint(target.width() / 2, target.height() / 2), target), picture);
        }
        q.end();
        QPixmapCache::insert(key, circle);
    }
    p->drawPixmap(rect.topLeft(), circle);
    // A fully transparent text colour gives the bare circle without an initial.
    if (!picture.isNull() || color.alpha() == 0)
        return;
    p->save();
    // Without an explicit size the initial takes 7/20 of the height, so a 40 px avatar gets 14 px;
    // the lower bound of 1 covers very small rectangles.
    p->setFont(font(fontPixelSize > 0 ? fontPixelSize : std::max(1, rect.height() * 7 / 20), QFont::Bold));
    p->setPen(color);
    p->drawText(rect, Qt::AlignCenter, name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper());
    p->restore();
}

QImage localPicture(const QString &path, int edge)
{
    // Asks for twice the edge, 80x80 for an edge of 40, so the picture stays sharp on a screen
    // with a pixel ratio of 2.
    return ImageUtils::storedPicture(path, QSize(edge, edge) * 2, Qt::KeepAspectRatioByExpanding);
}

namespace {
constexpr int kPicturesKb = 8 * 1024;
// `loaded` owns its images and evicts by cost in kilobytes. `failed` holds bare URLs, so one
// failure counts for every edge size. `waiting` maps an edge-and-URL key to the widgets to update;
// a list with entries also marks a request under way.
struct Pictures {
    QCache<QString, QImage> loaded{kPicturesKb};
    QSet<QString> failed;
    QHash<QString, QList<QPointer<QWidget>>> waiting;
};
Pictures &pictures()
{
    static Pictures all;
    return all;
}
} // namespace

QImage networkPicture(const QString &url, int edge, QWidget *repaint)
{
    if (url.isEmpty())
        return {};
    Pictures &all = pictures();
    // The URL is inserted last because a percent escape in it, such as %20, would be taken for a
    // place marker by a following arg().
    const QString key = QStringLiteral("%1:%2").arg(edge).arg(url);
    // Returned by value, since the cache may delete its own image at a later insert; the copy
    // shares the pixels.
    if (const QImage *hit = all.loaded.object(key))
        return *hit;
    if (all.failed.contains(url))
        return {};
    auto &waiters = all.waiting[key];
    // Read before the widget is added, as the list would look started afterwards. A widget
    // destroyed meanwhile leaves a null QPointer behind, so its request still counts as running.
    const bool started = !waiters.isEmpty();
    if (repaint && !waiters.contains(repaint))
        waiters << repaint;
    if (started)
        return {};
    auto *request = NetworkImageRequest::start(url, qApp);
    const auto wake = [key] {
        // take() removes the whole list, closing this round of waiting, and only widgets that
        // still exist are updated.
        const QList<QPointer<QWidget>> list = pictures().waiting.take(key);
        for (const QPointer<QWidget> &w : list) {
            if (w)
                w->update();
        }
    };
    // The context is qApp and not the asking widget, so the picture is kept for later callers even
    // when that widget has gone.
    QObject::connect(request, &NetworkImageRequest::loaded, qApp, [key, edge, wake](const QImage &image) {
        auto *kept = new QImage(image.scaled(QSize(edge, edge) * 2, Qt::KeepAspectRatioByExpanding,
                                             Qt::SmoothTransformation));
        // The cost is in kilobytes, at least 1 so that small images count too. A square 32-bit
        // picture for edge 40 is 80 * 80 * 4 = 25600 bytes, a cost of 25 out of 8192. It is stored
        // before wake(), so the repaint finds it.
        pictures().loaded.insert(key, kept, int(std::max<qint64>(1, kept->sizeInBytes() / 1024)));
        wake();
    });
    QObject::connect(request, &NetworkImageRequest::failed, qApp, [url, wake](const QString &) {
        pictures().failed.insert(url);
        wake();
    });
    return {};
}

} // namespace CardPainter
