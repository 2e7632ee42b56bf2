#pragma once

#include <QList>

// Each synced tax invoice has a copy in the bills' table under its cloud id.
namespace TaxInvoiceCopiesTable {
// The synced tax invoices (their local ids) without that copy, in one query.
QList<qint64> withoutCopy();
// The tax invoices (their local ids) whose copy reads another number, buyer, total or paid, in
// one query.
QList<qint64> withDifferingCopy();
} // namespace TaxInvoiceCopiesTable
