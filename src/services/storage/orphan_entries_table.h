#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Khata entries whose customer is no longer here. The customers come from the khata's kept
// figures (a row per customer with entries), their entries through the entries' index on their
// customer: neither read walks every entry of a long ledger.
namespace OrphanEntries {
// The customers that entries name and no customer row holds, in one query.
QStringList missingCustomers();

struct Entry {
    qint64 id = 0;
    std::optional<QString> remoteId;
    double amount = 0;
    QString customerName;
};
// The entries of these customers, while no customer row holds them (only their entries are
// read).
QList<Entry> entriesOf(const QStringList &customers);
} // namespace OrphanEntries
