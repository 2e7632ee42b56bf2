#pragma once

#include "models/invoice.h"
#include "models/shop_profile.h"
#include "services/billing/invoice_totals.h"

#include <QList>
#include <QString>

// A grocer's GST bill as the bill form builds and saves it, from a shop whose profile is filled
// in: the figures come from the typed rows and terms through the one totals rule, the GST split
// and the customer's GSTIN are stored as the form stores them.
namespace GstBillFixture {

// A picked logo and signature, written as PNG files under `folder`.
void addPictures(ShopProfile &profile, const QString &folder);

// Every field a bill prints: address, GSTIN 27..., PAN, e-mail, website, UPI id, proprietor,
// description, and a logo and signature written as PNG files under `folder`. `longName` gives
// the 60-character name of a wholesale shop.
ShopProfile fullShop(const QString &folder, bool longName = false);

// The ten lines, names of a few words, at 5, 12 and 18 %:
//  1 Basmati Rice (25 kg bag)          2 x 1,850.00   5 %  3,700.00
//  2 Toor Dal Premium (1 kg)         2.5 x   855.57   5 %  2,138.93 (2,138.925 half-up)
//  3 Refined Sunflower Oil (15 L tin)  1 x 2,150.00   5 %  2,150.00
//  4 Amul Pure Ghee (1 L)              3 x   615.00  12 %  1,845.00
//  5 Cashew Nuts W240 (500 g)          4 x   449.50   5 %  1,798.00
//  6 Dry Fruit Gift Box (Deluxe)       1 x 1,299.00  12 %  1,299.00
//  7 Instant Coffee Jar (200 g)        2 x   545.00  18 %  1,090.00
//  8 Dishwash Liquid Refill (2 L)      3 x   199.00  18 %    597.00
//  9 Chocolate Assorted Pack (12 pcs)  2 x   350.25  18 %    700.50
// 10 Tomato Ketchup Bottle (1 kg)      4 x   142.50  12 %    570.00
// Subtotal 15,888.43.
QList<InvoiceTotals::RowTexts> groceryRows();

struct Customer {
    QString name;
    QString address;
    QString gstin;
};
// A registered customer in Maharashtra (same state as the shop), or in Karnataka.
Customer sameState();
Customer otherState();

// The bill the form saves for the rows and terms, to the customer, with `paid` paid in cash.
Invoice formBill(const QList<InvoiceTotals::RowTexts> &rows, const InvoiceTotals::Terms &terms, const ShopProfile &shop,
                 const Customer &customer, double paid);

// The ten lines with 5 % off and 5,000 paid: something due, so the payment code shows.
Invoice groceryBill(const ShopProfile &shop, const Customer &customer);

} // namespace GstBillFixture
