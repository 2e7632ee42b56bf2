#include "services/storage/tax_invoice_copies_table.h"

#include "services/storage/database_helper.h"

#include <QSqlQuery>

QList<qint64> TaxInvoiceCopiesTable::withoutCopy()
{
    QList<qint64> ids;
    DatabaseHelper::instance().forEachRow(
        QStringLiteral("SELECT b.id FROM business_invoices b WHERE b.remoteId IS NOT NULL AND b.remoteId <> '' "
                       "AND NOT EXISTS (SELECT 1 FROM invoices i WHERE i.remoteId = b.remoteId)"),
        {}, [&ids](const QSqlQuery &q) { ids << q.value(0).toLongLong(); });
    return ids;
}
