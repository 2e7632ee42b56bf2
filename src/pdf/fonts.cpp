#include "pdf/fonts.h"

#include "platform/log.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>

namespace pdf::Fonts {

void ensureLoaded()
{
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    const char *files[] = {
        "LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf",
        "LiberationSerif-Regular.ttf", "LiberationSerif-Bold.ttf",
        "NotoSans-Regular.ttf", "NotoSans-Bold.ttf",
        "NotoSansDevanagari-Regular.ttf", "NotoSansDevanagari-Bold.ttf",
    };
    for (const char *f : files) {
        QFile file(QStringLiteral(":/fonts/") + QLatin1String(f));
        if (!file.open(QIODevice::ReadOnly)) {
            Log::line(QStringLiteral("Font missing from resources: ") + file.fileName());
            continue;
        }
        if (QFontDatabase::addApplicationFontFromData(file.readAll()) < 0)
            Log::line(QStringLiteral("Font could not be loaded: ") + file.fileName());
    }
}

QStringList familiesFor(const QString &family)
{
    const QStringList fallbacks{QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans Devanagari")};
    if (family == QLatin1String("Times") || family == QLatin1String("Liberation Serif"))
        return QStringList{QStringLiteral("Liberation Serif")} + fallbacks;
    if (family.isEmpty() || family == QLatin1String("Helvetica")
        || family == QLatin1String("Liberation Sans"))
        return QStringList{QStringLiteral("Liberation Sans")} + fallbacks;
    return QStringList{family, QStringLiteral("Liberation Sans")} + fallbacks;
}

namespace {

// Dots per inch that fonts without a device are resolved at.
double defaultDpi()
{
    static const double dpi = [] {
        QFont probe;
        probe.setPointSizeF(72);
        const int px = QFontInfo(probe).pixelSize();
        return px > 0 ? double(px) : 72.0;
    }();
    return dpi;
}

// What tells the fonts a document asks for apart: compared and hashed as they are, since a
// document asks for one for every text it lays out.
struct FontKey {
    QString family;
    double size;
    int style;
    double letterSpacing;
    bool operator==(const FontKey &o) const
    {
        return size == o.size && style == o.style && letterSpacing == o.letterSpacing && family == o.family;
    }
};

size_t qHash(const FontKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.family, k.size, k.style, k.letterSpacing);
}

} // namespace

QFont font(const QString &family, double size, bool bold, bool italic, double letterSpacing)
{
    ensureLoaded();
    // Documents ask for the same few fonts thousands of times.
    static QHash<FontKey, QFont> cache;
    FontKey key{family, size, int(bold) * 2 + int(italic), letterSpacing};
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    QFont f;
    f.setFamilies(familiesFor(family));
    // Sized so that its pixel size is `size`: one pixel is one point on every painter the
    // text is drawn with (a device of its own would drop the letter spacing).
    f.setPointSizeF(size * 72.0 / defaultDpi());
    f.setBold(bold);
    f.setItalic(italic);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferOutline);
    if (letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    if (cache.size() > 512)
        cache.clear();
    cache.insert(std::move(key), f);
    return f;
}

} // namespace pdf::Fonts
