#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// Record numbers of a numbered table (its number column named by the caller). Each row read
// holds "number", and "billType" when asked for (the bills' table also holds tax invoices'
// copies, told apart by it).
namespace NumberSeriesTable {
// The rows whose number another row carries too, found through the number's index.
QList<QVariantMap> repeated(const QString &table, const QString &column, bool withBillType);
// The rows carrying the number, but for the one linked to remoteId.
QList<QVariantMap> carrying(const QString &table, const QString &column, const QString &number,
                            const QString &remoteId, bool withBillType);
} // namespace NumberSeriesTable
