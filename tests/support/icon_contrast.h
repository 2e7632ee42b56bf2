#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <cmath>

// The contrast ratio of two colours as the web's accessibility guide defines it (1 to 21).
inline double contrastRatio(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The mean colour of an icon's drawn pixels.
inline QColor iconInk(const QIcon &icon, const QSize &size)
{
    const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            if (c.alpha() < 200)
                continue;
            r += c.red(), g += c.green(), b += c.blue();
            ++n;
        }
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

// The shown buttons under `root` (scroll them into view first) whose icon has too little contrast with what the button
// paints behind it (read from the window's pixels beside the button's edge, inside it).
inline QStringList faintIcons(QWidget *root, double least = 3.0)
{
    const QImage shot = root->window()->grab().toImage();
    QStringList faint;
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>()) {
        if (!b->isVisible() || b->icon().isNull() || b->width() < 8
            || !b->visibleRegion().contains(QPoint(3, b->height() / 2)))
            continue;
        const QPoint at = b->mapTo(root->window(), QPoint(3, b->height() / 2));
        const QColor behind = shot.pixelColor(at);
        const QColor ink = iconInk(b->icon(), b->iconSize());
        if (ink.isValid() && contrastRatio(ink, behind) < least)
            faint << (b->objectName().isEmpty() ? b->text() : b->objectName());
    }
    return faint;
}
