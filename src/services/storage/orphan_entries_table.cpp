/*
 * Finds khata entries left without a customer in two steps: missingCustomers lists the ids, and
 * entriesOf takes such a list and reads the entries behind it. Both only read.
 */
#include "services/storage/orphan_entries_table.h"

#include "services/storage/database_helper.h"

#include <QSqlQuery>

namespace OrphanEntries {

// The test against '' leaves out figures with no customer id, NULL ones included.
QStringList missingCustomers()
{
    QStringList missing;
    DatabaseHelper::instance().forEachRow(
        QStringLiteral("SELECT customerId FROM khata_figures WHERE customerId != '' "
                       "AND NOT EXISTS (SELECT 1 FROM customers WHERE customers.id = khata_figures.customerId)"),
        {}, [&missing](const QSqlQuery &q) { missing.append(q.value(0).toString()); });
    return missing;
}

QList<Entry> entriesOf(const QStringList &customers)
{
    QList<Entry> entries;
    DatabaseHelper &db = DatabaseHelper::instance();
    for (const QString &customer : customers) {
        // The customer is looked for again, hence the id bound twice: one that was stored since
        // the list was made yields no entries.
        db.forEachRow(QStringLiteral("SELECT id, remoteId, amount, customerName FROM transactions WHERE customerId = ? "
                                     "AND NOT EXISTS (SELECT 1 FROM customers WHERE id = ?)"),
                      {customer, customer}, [&entries](const QSqlQuery &q) {
                          Entry e;
                          e.id = q.value(0).toLongLong();
                          // Keeps a NULL remoteId apart from an empty one.
                          if (!q.isNull(1))
                              e.remoteId = q.value(1).toString();
                          e.amount = q.value(2).toDouble();
                          e.customerName = q.value(3).toString();
                          entries.append(e);
                      });
    }
    return entries;
}

} // namespace OrphanEntries
