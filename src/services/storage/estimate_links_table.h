#pragma once

#include <QList>
#include <QString>

#include <optional>

// Estimates turned into bills, by their cloud ids and numbers. Writes join the caller's
// transaction, if any.
namespace EstimateLinksTable {
struct Link {
    QString estimateId;
    QString estimateNumber;
    QString billId;
    QString billNumber;
};
std::optional<Link> ofEstimate(const QString &estimateId);
std::optional<Link> ofBill(const QString &billId);
// A link already held for the estimate stays.
void add(const Link &link);
// The synced estimate rows (their local ids) that a link names as turned into a bill.
QList<qint64> convertedSyncedEstimates();
} // namespace EstimateLinksTable
