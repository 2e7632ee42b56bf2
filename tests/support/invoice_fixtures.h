#pragma once

#include "models/invoice.h"
#include "models/invoice_template.h"
#include "models/shop_profile.h"

#include <QVariant>
#include <QVariantMap>

// Small, fully filled records for the record and storage tests.
namespace InvoiceFixtures {

// A valid invoices row as SQLite hands it back (every required key present).
QVariantMap invoiceRow();
// A valid invoice_items row.
QVariantMap lineRow();
// A bill line of qty x price in the unit, its total worked out.
InvoiceItem line(const QString &description, double qty, double price, const char *unit = "Pcs");
// A bill with every optional field set and the given lines.
Invoice invoice(const QString &number, int lineCount = 2);

// Ravi Stores' one-line tax invoice (cement, 1,000 + tax = 1,180) with the given number, date,
// time and customer, not yet synced.
InvoiceTemplate cementTaxInvoice(const QString &number, const QString &date, const QString &time,
                                 const QString &customer);

// The printed-layout tests' shop: every field a layout shows is filled.
ShopProfile lotusShop();
// A part-paid bill of two lines (one in kg) with discount, tax and a note, as Fast Bill writes it.
Invoice lotusBill();

// True when actual holds what expected says: a null expected means absent or null,
// numbers compare by value, everything else by equality.
bool sameValue(const QVariant &actual, const QVariant &expected);

} // namespace InvoiceFixtures
