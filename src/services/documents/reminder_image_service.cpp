/*
 * Draws a payment-reminder card for a bill or a customer balance and writes it as a PNG. Each of
 * the two generate functions picks a name, an amount and a file name, then passes them through
 * render() and write(). render() stacks centred paragraphs, using the height that _drawText
 * returns to place the next one. Neither coroutine awaits anything, so the drawing and encoding
 * run without a pause in the thread that executes them.
 */
#include "services/documents/reminder_image_service.h"

#include "pdf/fonts.h"
#include "platform/app_error.h"
#include "services/printing/printing_helper.h"
#include "utils/format.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

namespace {
const QColor kDark(0x1F, 0x29, 0x37);
const QColor kReminderGrey(0x6B, 0x72, 0x80);
// Red and green mark the two directions of a debt; render() uses the chosen one for both the
// request line and the amount.
const QColor kReminderRed(0xEF, 0x44, 0x44);
const QColor kGreen(0x10, 0xB9, 0x81);
const QColor kGold(0xFF, 0xD7, 0x00);
} // namespace

QString ReminderImageService::amountText(double amount)
{
    // The sign is dropped here because render() already expresses it through wording and colour:
    // -1250 and 1250 give the same text.
    return Money::screen(std::abs(amount)) + QStringLiteral(" /-");
}

QString ReminderImageService::senderLine(const ShopProfile &profile)
{
    return QStringLiteral("Sent by ") + (profile.proprietor.isEmpty() ? profile.name : profile.proprietor);
}

QString ReminderImageService::fileNamePart(const QString &text)
{
    QString out = text;
    // Replaces one code unit at a time in a copy, so the length stays the same: "INV/24-25 #7"
    // becomes "INV_24-25__7". Dots are replaced too, which is why callers add ".png" afterwards.
    for (QChar &c : out) {
        if (!(c.isLetter() || c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('_')))
            c = QLatin1Char('_');
    }
    return out;
}

double ReminderImageService::_drawText(QPainter &canvas, const QString &text, const QColor &colour, double fontSize,
                                       double top, int weight)
{
    QFont font;
    font.setFamilies(pdf::Fonts::familiesFor(QStringLiteral("Helvetica")));
    // Pixel sizes are whole numbers in QFont, so a fractional size is rounded to the nearest one.
    font.setPixelSize(int(std::lround(fontSize)));
    font.setWeight(QFont::Weight(weight));
    QTextLayout layout(text, font, canvas.device());
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set first: it decides how much text the line takes, and with it the
        // line's height and what is left for createLine().
        line.setLineWidth(kWidth);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    canvas.setPen(colour);
    layout.draw(&canvas, QPointF(0, top));
    return height;
}

QImage ReminderImageService::render(const QString &name, double amount, const ShopProfile &profile)
{
    // Comes before the first _drawText, which asks pdf::Fonts for its font families.
    pdf::Fonts::ensureLoaded();
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        throw AppError(QStringLiteral("Could not create the reminder image"));
    // A new QImage holds undefined pixels. Clearing them also leaves the corners outside the
    // rounded card transparent.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(0, 0, kWidth, kHeight), 36, 36);
    p.setClipPath(card);
    p.fillPath(card, Qt::white);
    // Centred on the edge: the clip leaves its inner half.
    p.strokePath(card, QPen(kGold, 8));

    // Only an amount above 0 asks for payment; 0 and negative amounts take the green wording.
    const bool owes = amount > 0;
    const QColor state = owes ? kReminderRed : kGreen;
    // A running position: each paragraph adds its real height plus a gap, so a long name that
    // wraps pushes the rest down. The phone starts at 352 px (100 plus gaps of 48, 24, 72, 96 and
    // 12) plus the heights of the five paragraphs above it.
    double top = 100;
    double h = _drawText(p, QStringLiteral("Payment Reminder"), kDark, 64, top, 600);
    top += h + 48;
    h = _drawText(p, QStringLiteral("Hey ") + name + QLatin1Char(','), kDark, 44, top);
    top += h + 24;
    h = _drawText(p, owes ? QStringLiteral("Please Pay Me") : QStringLiteral("I'll pay you"), state, 44, top, 600);
    top += h + 72;
    h = _drawText(p, amountText(amount), state, 88, top, 700);
    top += h + 96;
    h = _drawText(p, senderLine(profile), kDark, 48, top);
    top += h + 12;
    if (!profile.phone.isEmpty())
        _drawText(p, profile.phone, kReminderGrey, 38, top);
    // Ends painting before the image is returned; the painter's destructor would run only after
    // the return value is made.
    p.end();
    return image;
}

QString ReminderImageService::write(const QImage &image, const QString &fileName)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // PNG keeps the alpha channel that the rounded corners need. A failed save and an empty result
    // are treated alike, so no empty file is written.
    if (!image.save(&buffer, "PNG") || bytes.isEmpty())
        throw AppError(QStringLiteral("Could not encode the reminder image"));
    return PrintingHelper::writeTempFile(bytes, fileName);
}

QCoro::Task<QString> ReminderImageService::generateReminderImage(Invoice invoice, ShopProfile profile)
{
    const QImage image = render(invoice.clientName, invoice.dueAmount.value_or(0.0), profile);
    const QString path = write(image, QStringLiteral("payment_reminder_") + fileNamePart(invoice.invoiceNumber)
                                          + QStringLiteral(".png"));
    co_return path;
}

QCoro::Task<QString> ReminderImageService::generateKhataReminderImage(Customer customer, ShopProfile profile,
                                                                      double balance)
{
    const QImage image = render(customer.name, balance, profile);
    const QString path =
        write(image, QStringLiteral("khata_reminder_") + fileNamePart(customer.id) + QStringLiteral(".png"));
    co_return path;
}
