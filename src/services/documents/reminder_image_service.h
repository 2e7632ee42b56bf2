#pragma once

#include "models/customer.h"
#include "models/invoice.h"
#include "models/shop_profile.h"

#include <QCoro/QCoroTask>
#include <QColor>
#include <QImage>
#include <QString>

class QPainter;

// The payment-reminder card: a 1080 x 800 PNG with transparent rounded corners, written to the
// temporary folder. Nothing is cached; failures reach the caller as AppError.
class ReminderImageService {
public:
    static constexpr int kWidth = 1080;
    static constexpr int kHeight = 800;

    // For a bill's due amount (none counts as 0): "payment_reminder_<invoice number>.png".
    static QCoro::Task<QString> generateReminderImage(Invoice invoice, ShopProfile profile);
    // For a khata balance (above 0 the customer owes the shop): "khata_reminder_<customer id>.png".
    static QCoro::Task<QString> generateKhataReminderImage(Customer customer, ShopProfile profile, double balance);

    // The card itself.
    static QImage render(const QString &name, double amount, const ShopProfile &profile);
    // "₹1,250.00 /-" of the absolute amount.
    static QString amountText(double amount);
    // "Sent by " and the proprietor, else the shop name.
    static QString senderLine(const ShopProfile &profile);
    // A name part with every character other than a letter, a digit, "-" or "_" as "_".
    static QString fileNamePart(const QString &text);

    // One centred paragraph across the width at `top`; answers its laid-out height.
    static double _drawText(QPainter &canvas, const QString &text, const QColor &colour, double fontSize, double top,
                            int weight = 400);

private:
    static QString write(const QImage &image, const QString &fileName);
};
