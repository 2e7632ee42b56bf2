#pragma once

#include "home_fixture.h"
#include "screen_bench.h"
#include "services/storage/database_helper.h"

#include <QString>
#include <QStringList>

// A shop's years of bills for the benches of the bill screens: 100,000 bills, 10,000 customers
// and 5,000 items.
namespace BillsAtScale {

using namespace HomeFixture;

constexpr int kBills = 100000;
constexpr int kCustomers = 10000;
constexpr int kItems = 5000;

inline const QStringList &firstNames()
{
    static const QStringList names{
        QStringLiteral("Asha"),  QStringLiteral("Bimal"), QStringLiteral("Chitra"), QStringLiteral("Deepak"),
        QStringLiteral("Esha"),  QStringLiteral("Farhan"), QStringLiteral("Gita"),  QStringLiteral("Harish"),
        QStringLiteral("Indu"),  QStringLiteral("Jatin"), QStringLiteral("Kiran"),  QStringLiteral("Lata"),
        QStringLiteral("Mohan"), QStringLiteral("Neha"),  QStringLiteral("Priya"),  QStringLiteral("Ravi"),
        QStringLiteral("Sita"),  QStringLiteral("Tarun"), QStringLiteral("Uma"),    QStringLiteral("Vijay")};
    return names;
}

inline const QStringList &lastNames()
{
    static const QStringList names{QStringLiteral("Traders"), QStringLiteral("Kumar"), QStringLiteral("Rao"),
                                   QStringLiteral("Jain"),    QStringLiteral("Stores"), QStringLiteral("Sharma"),
                                   QStringLiteral("Patel"),   QStringLiteral("Singh"), QStringLiteral("Gupta"),
                                   QStringLiteral("Enterprises")};
    return names;
}

// Every 200th customer has a rare pair of letters ("zo": 500 bills over the whole list), every
// 1,000th a Devanagari name (100 bills).
inline QString customerName(int k)
{
    if (k % 200 == 13)
        return QStringLiteral("Zoya ") + lastNames().at((k / 7) % lastNames().size()) + QLatin1Char(' ')
            + QString::number(k);
    if (k % 1000 == 7)
        return QStringLiteral("जय प्रकाश ") + QString::number(k);
    return firstNames().at(k % firstNames().size()) + QLatin1Char(' ') + lastNames().at((k / 7) % lastNames().size())
        + QLatin1Char(' ') + QString::number(k);
}

constexpr int kOldest = 1500;

// One bill every ten minutes back from the fixture's "now", for one of the customers, two
// lines each; every fiftieth is the copy of a GST business invoice, every third is paid. The
// oldest 1,500 bills are the only ones of a mill ("Millers ...").
inline void fill()
{
    DatabaseHelper &db = DatabaseHelper::instance();
    db.transaction([&] {
        for (int k = 0; k < kCustomers; ++k) {
            db.insertCustomer({{QStringLiteral("id"), QStringLiteral("cust-%1").arg(k)},
                               {QStringLiteral("type"), QStringLiteral("Customer")},
                               {QStringLiteral("name"), customerName(k)},
                               {QStringLiteral("phone"), QStringLiteral("9%1").arg(100000000 + k * 7919 % 899999999)},
                               {QStringLiteral("address"), QStringLiteral("Main Road")},
                               {QStringLiteral("createdAt"), QStringLiteral("2024-01-01T10:00:00.000")}});
        }
        for (int k = 0; k < kItems; ++k) {
            db.insertItem({{QStringLiteral("id"), QStringLiteral("item-%1").arg(k)},
                           {QStringLiteral("description"), QStringLiteral("Item %1").arg(k)},
                           {QStringLiteral("price"), 10.0 + k % 90}});
        }
        for (int k = 0; k < kBills; ++k) {
            const int customer = (k * 37) % kCustomers;
            const QString name = k >= kBills - kOldest ? QStringLiteral("Millers ") + customerName(customer)
                                                        : customerName(customer);
            Invoice inv = bill(QStringLiteral("INV-%1").arg(k + 1, 6, 10, QLatin1Char('0')), name,
                               now().addSecs(-600LL * (k + 1)), 100.0 + k % 300,
                               k % 50 == 0 ? QStringLiteral("TAX INVOICE") : QStringLiteral("School"));
            inv.clientPhone = QStringLiteral("9%1").arg(100000000 + customer * 7919 % 899999999);
            inv.paidAmount = k % 3 == 0 ? inv.total : 0.0;
            inv.dueAmount = inv.total - *inv.paidAmount;
            inv.status = k % 3 == 0 ? QStringLiteral("Paid") : QStringLiteral("Pending");
            for (int l = 0; l < 2; ++l) {
                InvoiceItem line;
                line.description = QStringLiteral("Item %1").arg((k + l) % kItems);
                line.quantity = 1;
                line.unitPrice = 50;
                line.total = 50;
                inv.items.append(line);
            }
            db.insertInvoice(inv);
        }
    });
}

// The figures kept for short searches take in the filled bills once, as after an upgrade; the
// benches start when that is done.
inline void foldAll()
{
    DatabaseHelper::InvoiceFilter any;
    any.searchQuery = QStringLiteral("a");
    DatabaseHelper::instance().countInvoices(any);
    ScreenBench::waitUntil([] {
        return DatabaseHelper::instance()
            .rawQuery(QStringLiteral("SELECT 1 FROM invoice_gram_changes LIMIT 1"))
            .isEmpty();
    });
}

} // namespace BillsAtScale
