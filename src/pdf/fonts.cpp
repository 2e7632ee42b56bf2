#include "pdf/fonts.h"

#include "platform/log.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QRawFont>
#include <QSet>

#include <algorithm>

namespace pdf::Fonts {

namespace {

// The bundled faces after the Latin ones, in the order a missing character is looked for:
// "₹" and Latin extras, then the scripts of India's scheduled languages.
const QStringList &scriptFamilies()
{
    static const QStringList families{
        QStringLiteral("Noto Sans"),          QStringLiteral("Noto Sans Devanagari"), QStringLiteral("Noto Sans Bengali"),
        QStringLiteral("Noto Sans Gurmukhi"), QStringLiteral("Noto Sans Gujarati"),   QStringLiteral("Noto Sans Oriya"),
        QStringLiteral("Noto Sans Tamil"),    QStringLiteral("Noto Sans Telugu"),     QStringLiteral("Noto Sans Kannada"),
        QStringLiteral("Noto Sans Malayalam"), QStringLiteral("Noto Naskh Arabic"),
    };
    return families;
}

} // namespace

namespace {

// The resource of every bundled face, Latin first.
QStringList fontFiles()
{
    QStringList files{QStringLiteral("LiberationSans"), QStringLiteral("LiberationSerif")};
    for (const QString &family : scriptFamilies())
        files << QString(family).remove(QLatin1Char(' '));
    QStringList out;
    for (const QString &f : files)
        out << QStringLiteral(":/fonts/") + f + QStringLiteral("-Regular.ttf")
            << QStringLiteral(":/fonts/") + f + QStringLiteral("-Bold.ttf");
    return out;
}

QByteArray fontData(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Log::line(QStringLiteral("Font missing from resources: ") + path);
        return {};
    }
    return file.readAll();
}

} // namespace

void ensureLoaded()
{
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    for (const QString &path : fontFiles()) {
        const QByteArray data = fontData(path);
        if (!data.isEmpty() && QFontDatabase::addApplicationFontFromData(data) < 0)
            Log::line(QStringLiteral("Font could not be loaded: ") + path);
    }
}

bool canDraw(char32_t c)
{
    if (c < 0x7F || c == 0x200C || c == 0x200D)
        return true;
    // The regular faces: the bold ones have the same characters.
    static const QList<QRawFont> faces = [] {
        QList<QRawFont> out;
        for (const QString &path : fontFiles())
            if (path.endsWith(QLatin1String("-Regular.ttf")))
                if (const QByteArray data = fontData(path); !data.isEmpty())
                    out << QRawFont(data, 12);
        return out;
    }();
    static QHash<char32_t, bool> known;
    if (const auto it = known.constFind(c); it != known.constEnd())
        return *it;
    const bool found = std::any_of(faces.begin(), faces.end(), [c](const QRawFont &f) { return f.supportsCharacter(c); });
    known.insert(c, found);
    return found;
}

QString drawable(const QString &text)
{
    // Most texts are plain ASCII: nothing to look up.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x7F; }))
        return text;
    QString out;
    bool dropped = false;
    for (const char32_t c : text.toUcs4()) {
        if (canDraw(c))
            out += QString::fromUcs4(&c, 1);
        else
            dropped = true;
    }
    return dropped ? out : text;
}

namespace {

void collectLeftOut(const QVariant &data, QString &out)
{
    switch (data.typeId()) {
    case QMetaType::QString:
        for (const char32_t c : data.toString().toUcs4())
            if (const QString one = QString::fromUcs4(&c, 1); !canDraw(c) && !out.contains(one))
                out += one;
        break;
    case QMetaType::QVariantMap:
        for (const QVariant &v : data.toMap())
            collectLeftOut(v, out);
        break;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        for (const QVariant &v : data.toList())
            collectLeftOut(v, out);
        break;
    default:
        break;
    }
}

} // namespace

void noteLeftOut(const QString &record, const QVariant &data)
{
    static QSet<QString> told;
    if (told.contains(record))
        return;
    QString leftOut;
    collectLeftOut(data, leftOut);
    if (leftOut.isEmpty())
        return;
    told.insert(record);
    Log::line(QStringLiteral("Printing leaves out of ") + record + QStringLiteral(" the characters no font has: ") + leftOut);
}

QStringList familiesFor(const QString &family)
{
    if (family == QLatin1String("Times") || family == QLatin1String("Liberation Serif"))
        return QStringList{QStringLiteral("Liberation Serif")} + scriptFamilies();
    if (family.isEmpty() || family == QLatin1String("Helvetica")
        || family == QLatin1String("Liberation Sans"))
        return QStringList{QStringLiteral("Liberation Sans")} + scriptFamilies();
    return QStringList{family, QStringLiteral("Liberation Sans")} + scriptFamilies();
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
