#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// The reads a pull makes of the local rows of a synced table before it stores or removes
// records: which documents are held here, and in what sync state.
namespace PulledRowsTable {

// Of these remote ids, those that rows of the table hold.
QSet<QString> heldRemoteIds(const QString &table, const QStringList &remoteIds);

// A row found by the column that names its document: its id (a number, or the text of an item
// or customer) and its sync state (null when it has none).
struct Link {
    QVariant id;
    QVariant syncState;
};
std::optional<Link> linkOf(const QString &table, const QString &keyColumn, const QString &key);

// The khata entries of the customer that nothing waits to push: local id and remote id.
QList<QPair<qint64, QString>> syncedEntriesOf(const QString &customerId);

// What a pulled bill's merge needs of a stored one: no columns beyond these, no lines. A row
// without a sync state counts as synced, as the full bill read takes it.
struct Bill {
    qint64 id = 0;
    QString remoteId;
    QString syncState;
    QString invoiceNumber;
};
std::optional<Bill> billByRemoteId(const QString &remoteId);
std::optional<Bill> billById(qint64 id);

} // namespace PulledRowsTable
