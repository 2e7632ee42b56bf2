#pragma once

#include <QSet>
#include <QString>

// Customers this device removed because they were deleted (here or on another counter), kept
// across starts: an entry of hers that a cut pull or an older version left, or one that a later
// pull brings, goes with her instead of showing under her name. Per account; GUI thread.
namespace GoneCustomers {
QSet<QString> load();
void add(const QString &id);
} // namespace GoneCustomers
