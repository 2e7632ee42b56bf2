#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <optional>

class QPainter;
class QWidget;

// Drawing of what the card widgets showed, for the delegates of the list views: the card
// itself, texts cut to their space, chips, icon glyphs and round avatars. Everything is
// cheap enough to run for every card on every paint: shapes, icons and photos are drawn
// once and copied, fonts and text measures are kept.
namespace CardPainter {

// A white rounded card with a thin border and a soft shadow below it.
void card(QPainter *p, const QRect &rect, int radius = 12, const QColor &fill = Qt::white,
          const QColor &border = QColor(0xEE, 0xF0, 0xF3), bool shadow = true);

// The application font at a pixel size and weight.
QFont font(int pixelSize, int weight = QFont::Normal);
// Line height of that font.
int lineHeight(int pixelSize, int weight = QFont::Normal);

// One line of text cut with an ellipsis to the rectangle's width, aligned in it.
void text(QPainter *p, const QRect &rect, const QString &text, int pixelSize, int weight, const QColor &color,
          Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
// Wrapped text of at most `maxLines` lines, the last cut with an ellipsis; returns the height used.
int wrapped(QPainter *p, const QRect &rect, const QString &text, int pixelSize, int weight, const QColor &color,
            int maxLines);
// The height wrapped() would use for this text at this width.
int wrappedHeight(const QString &text, int width, int pixelSize, int weight, int maxLines);
// Width of a single line of text.
int textWidth(const QString &text, int pixelSize, int weight = QFont::Normal);
// The text cut with an ellipsis to `width` (QFontMetrics::elidedText), kept for the next paint.
QString elided(const QString &text, int pixelSize, int weight, int width);

// A filled rounded rectangle (antialiased), with a 1-pixel border inside its edge when
// `border` is valid.
void roundedRect(QPainter *p, const QRect &rect, int radius, const QColor &fill, const QColor &border = QColor());
// A rounded label with padding; returns the rectangle it took (left edge at `topLeft`).
QRect chip(QPainter *p, const QPoint &topLeft, const QString &text, const QColor &fill, const QColor &color,
           int pixelSize = 11, int weight = QFont::Normal, const QMargins &padding = QMargins(8, 2, 8, 2),
           int radius = 6, const QColor &border = QColor());
// The size chip() takes for this text.
QSize chipSize(const QString &text, int pixelSize = 11, int weight = QFont::Normal,
               const QMargins &padding = QMargins(8, 2, 8, 2));

// A glyph of the icon font, centred in the rectangle.
void icon(QPainter *p, const QRect &rect, const QString &name, const QColor &color, int pixelSize);
// Any icon of Icons::icon (brand marks too) as a picture, made once per name, colour and size.
QPixmap iconPixmap(const QString &name, const QColor &color, int pixelSize);

// A check box as the selection mode shows it.
void checkBox(QPainter *p, const QRect &rect, bool checked, const QColor &accent = QColor(0x25, 0x63, 0xEB));

// A round avatar: the picture when there is one, else the name's initial (bold, `fontPixelSize`
// or about a third of the height) on a light circle.
void avatar(QPainter *p, const QRect &rect, const QString &name, const QImage &picture = {},
            const QColor &background = QColor(0x25, 0x63, 0xEB, 26), const QColor &color = QColor(0x25, 0x63, 0xEB),
            int fontPixelSize = 0);
// A local picture file read once and kept scaled for `edge` pixels (null when unreadable).
QImage localPicture(const QString &path, int edge);
// A picture from the cloud, kept scaled for `edge` pixels: null until it arrives, when `repaint`
// is updated; a URL that failed stays null (the initial shows).
QImage networkPicture(const QString &url, int edge, QWidget *repaint);

} // namespace CardPainter
