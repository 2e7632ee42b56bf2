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

namespace CardPainter {

namespace {

// The shadow of the card widgets (blur 12, 2 px down, 10 % black), drawn as a few widening
// translucent outlines: close to the blur, and a fraction of its cost.
void shadowOf(QPainter *p, const QRectF &rect, int radius)
{
    p->setPen(Qt::NoPen);
    const int steps = 3;
    for (int k = steps; k >= 1; --k) {
        const qreal grow = k * 1.5;
        p->setBrush(QColor(0, 0, 0, 5));
        p->drawRoundedRect(rect.adjusted(-grow, -grow + 2, grow, grow + 2), radius + grow, radius + grow);
    }
}

QFontMetrics metrics(int pixelSize, int weight) { return QFontMetrics(font(pixelSize, weight)); }

} // namespace

namespace {
// How far the shadow reaches past the card.
constexpr int kShadowReach = 8;

void paintCardShape(QPainter *p, const QRect &rect, int radius, const QColor &fill, const QColor &border, bool shadow)
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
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
    const QString key = QStringLiteral("card-shape:%1x%2:%3:%4:%5:%6:%7")
                            .arg(rect.width())
                            .arg(rect.height())
                            .arg(radius)
                            .arg(fill.rgba())
                            .arg(border.isValid() ? QString::number(border.rgba()) : QStringLiteral("-"))
                            .arg(int(shadow))
                            .arg(ratio);
    QPixmap shape;
    if (!QPixmapCache::find(key, &shape)) {
        const QSize size(rect.width() + 2 * kShadowReach, rect.height() + 2 * kShadowReach);
        shape = QPixmap(size * ratio);
        shape.setDevicePixelRatio(ratio);
        shape.fill(Qt::transparent);
        QPainter q(&shape);
        paintCardShape(&q, QRect(QPoint(kShadowReach, kShadowReach), rect.size()), radius, fill, border, shadow);
        q.end();
        QPixmapCache::insert(key, shape);
    }
    p->drawPixmap(rect.topLeft() - QPoint(kShadowReach, kShadowReach), shape);
}

QFont font(int pixelSize, int weight)
{
    QFont f = QApplication::font();
    f.setPixelSize(std::max(1, pixelSize));
    f.setWeight(QFont::Weight(weight));
    return f;
}

int lineHeight(int pixelSize, int weight) { return metrics(pixelSize, weight).height(); }

int textWidth(const QString &text, int pixelSize, int weight)
{
    return metrics(pixelSize, weight).horizontalAdvance(text);
}

void text(QPainter *p, const QRect &rect, const QString &text, int pixelSize, int weight, const QColor &color,
          Qt::Alignment align)
{
    const QFont f = font(pixelSize, weight);
    const QFontMetrics fm(f);
    p->save();
    p->setFont(f);
    p->setPen(color);
    // Cut only what does not fit: elidedText can cut a text that fits to the pixel.
    const bool fits = fm.horizontalAdvance(text) <= rect.width();
    p->drawText(rect, int(align | Qt::TextSingleLine | Qt::TextDontClip),
                fits ? text : fm.elidedText(text, Qt::ElideRight, rect.width()));
    p->restore();
}

namespace {
// Lines of a wrapped text, the last one cut with an ellipsis when more would follow.
QStringList wrapLines(const QString &text, int width, const QFont &f, int maxLines)
{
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
        line.setLineWidth(width);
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
    const QFontMetrics fm = metrics(pixelSize, weight);
    return {fm.horizontalAdvance(text) + padding.left() + padding.right(),
            fm.height() + padding.top() + padding.bottom()};
}

QRect chip(QPainter *p, const QPoint &topLeft, const QString &text, const QColor &fill, const QColor &color,
           int pixelSize, int weight, const QMargins &padding, int radius)
{
    const QRect r(topLeft, chipSize(text, pixelSize, weight, padding));
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(fill);
    p->drawRoundedRect(QRectF(r), radius, radius);
    p->setFont(font(pixelSize, weight));
    p->setPen(color);
    p->drawText(r.marginsRemoved(padding), Qt::AlignCenter | Qt::TextSingleLine, text);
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
    const QRectF box = QRectF(rect).adjusted(1, 1, -1, -1);
    p->setPen(QPen(checked ? accent : QColor(0x9C, 0xA3, 0xAF), 1.5));
    p->setBrush(checked ? accent : QColor(Qt::white));
    p->drawRoundedRect(box, 4, 4);
    if (checked) {
        QPainterPath tick;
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
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect));
    p->setClipPath(circle);
    p->fillRect(rect, background);
    if (!picture.isNull()) {
        const QSize target = picture.size().scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
        p->drawImage(QRect(rect.center() - QPoint(target.width() / 2, target.height() / 2), target), picture);
    } else {
        p->setFont(font(fontPixelSize > 0 ? fontPixelSize : std::max(1, rect.height() * 7 / 20), QFont::Bold));
        p->setPen(color);
        p->drawText(rect, Qt::AlignCenter, name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper());
    }
    p->restore();
}

QImage localPicture(const QString &path, int edge)
{
    return ImageUtils::storedPicture(path, QSize(edge, edge) * 2, Qt::KeepAspectRatioByExpanding);
}

namespace {
constexpr int kPicturesKb = 8 * 1024;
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
    const QString key = QStringLiteral("%1:%2").arg(edge).arg(url);
    if (const QImage *hit = all.loaded.object(key))
        return *hit;
    if (all.failed.contains(url))
        return {};
    auto &waiters = all.waiting[key];
    const bool started = !waiters.isEmpty();
    if (repaint && !waiters.contains(repaint))
        waiters << repaint;
    if (started)
        return {};
    auto *request = NetworkImageRequest::start(url, qApp);
    const auto wake = [key] {
        const QList<QPointer<QWidget>> list = pictures().waiting.take(key);
        for (const QPointer<QWidget> &w : list) {
            if (w)
                w->update();
        }
    };
    QObject::connect(request, &NetworkImageRequest::loaded, qApp, [key, edge, wake](const QImage &image) {
        auto *kept = new QImage(image.scaled(QSize(edge, edge) * 2, Qt::KeepAspectRatioByExpanding,
                                             Qt::SmoothTransformation));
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
