#pragma once

#include "models/invoice.h"
#include "services/storage/database_helper.h"
#include "services/storage/page_order.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// Bill row helpers shared by the source files of DatabaseHelper's bills.
namespace storage_detail {

// The order of a sort key, ties broken by key so that a page can start after any bill.
QList<PageOrder::SortKey> billSortKeys(const QString &sortBy);
// The bill columns in the order the reads and writes bind them.
const QStringList &billColumns();
// SELECT of every bill column, to which a WHERE or ORDER BY is appended.
const QString &selectBills();
// The bills of a SELECT of billColumns(), in row order, each with its lines.
QList<Invoice> billsWithLines(DatabaseHelper &db, const QString &sql, const QVariantList &args);
// The "value" of the first row, 0 when there is none or it is NULL.
double numberOrZero(const QList<QVariantMap> &rows);

} // namespace storage_detail
