#pragma once

#include "models/invoice.h"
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

// The printed-layout tests' shop: every field a layout shows is filled.
ShopProfile lotusShop();
// A part-paid bill of two lines (one in kg) with discount, tax and a note, as Fast Bill writes it.
Invoice lotusBill();

// True when actual holds what expected says: a null expected means absent or null,
// numbers compare by value, everything else by equality.
bool sameValue(const QVariant &actual, const QVariant &expected);

} // namespace InvoiceFixtures
