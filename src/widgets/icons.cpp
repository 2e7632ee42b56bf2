/*
 * Turns icon names into QIcons by drawing font glyphs as text. icon() answers from a cache and
 * calls drawIcon() on a miss. A "brand:" name is drawn as one code point in the brands font; other
 * names are drawn whole in the Material font, whose ligatures turn the word into a glyph. tile()
 * sets such an icon on a tinted square.
 */
#include "widgets/icons.h"

#include <QFontDatabase>
#include <QCoreApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>

namespace Icons {

QString family()
{
    // Runs once. When the font cannot be loaded the list of families is empty, and the fixed name
    // is kept for the rest of the run.
    static const QString name = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/icons/MaterialIcons-Regular.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QStringLiteral("Material Icons") : families.first();
    }();
    return name;
}

QFont brandFont(int pixelSize)
{
    static const QString name = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/icons/fa-brands-400.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QStringLiteral("Font Awesome 6 Brands") : families.first();
    }();
    QFont f(name);
    f.setPixelSize(pixelSize);
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

QFont font(int pixelSize)
{
    QFont f(family());
    f.setPixelSize(pixelSize);
    // Without merging, a glyph this font lacks is not borrowed from another font.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

namespace {
QIcon drawIcon(const QString &name, const QColor &color, int pixelSize)
{
    // A 24 px icon gets 48 x 48 real pixels for sharp screens, while the painter's coordinates
    // still run from 0 to 24.
    QPixmap pm(pixelSize * 2, pixelSize * 2);
    pm.setDevicePixelRatio(2.0);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(color);
    if (name.startsWith(QLatin1String("brand:"))) {
        bool ok = false;
        // Skips the six characters of "brand:" and reads the rest as hexadecimal, so "brand:f232"
        // gives 0xF232. Anything unreadable as hex leaves the icon blank.
        const char32_t codePoint = name.mid(6).toUInt(&ok, 16);
        p.setFont(brandFont(pixelSize));
        p.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, ok ? QString::fromUcs4(&codePoint, 1) : QString());
    } else {
        p.setFont(font(pixelSize));
        p.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, name);
    }
    p.end();
    return QIcon(pm);
}
// The icons drawn so far; let go with the application, before the pictures' own clean-up.
QHash<QString, QIcon> &drawnIcons()
{
    static QHash<QString, QIcon> drawn;
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        // `hooked` is still true while the routine calls drawnIcons(), so that call registers
        // nothing. Resetting it afterwards lets a later application object hook its own clean-up.
        qAddPostRoutine([] {
            drawnIcons().clear();
            hooked = false;
        });
    }
    return drawn;
}
} // namespace

QIcon icon(const QString &name, const QColor &color, int pixelSize)
{
    // The screens ask for the same few icons again and again (each line of a bill has its own
    // remove button): each is drawn once, its glyph shaped once.
    QHash<QString, QIcon> &drawn = drawnIcons();
    // Opaque red "add" at 18 px has the key "add|ffff0000|18". Everything that changes the drawing
    // must be part of the key.
    const QString key = name + QLatin1Char('|') + QString::number(color.rgba(), 16) + QLatin1Char('|')
                        + QString::number(pixelSize);
    auto it = drawn.constFind(key);
    if (it == drawn.constEnd())
        it = drawn.insert(key, drawIcon(name, color, pixelSize));
    return *it;
}

QIcon tile(const QString &name, const QColor &color, int tileSize, int glyphSize)
{
    QPixmap pm(tileSize * 2, tileSize * 2);
    pm.setDevicePixelRatio(2.0);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (!name.isEmpty()) {
        QColor light = color;
        light.setAlpha(26);
        p.setPen(Qt::NoPen);
        p.setBrush(light);
        p.drawRoundedRect(QRectF(0, 0, tileSize, tileSize), 8, 8);
        // The default sizes give (36 - 20) / 2 = 8 px on each side. An empty name skips all this
        // and leaves a transparent tile of full size.
        const int at = (tileSize - glyphSize) / 2;
        p.drawPixmap(at, at, icon(name, color, glyphSize).pixmap(QSize(glyphSize, glyphSize), 2.0));
    }
    p.end();
    return QIcon(pm);
}

} // namespace Icons
