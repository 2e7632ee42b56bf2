#include "services/storage/tax_invoice_copies_table.h"

#include "services/storage/database_helper.h"

#include <QSqlQuery>

QList<qint64> TaxInvoiceCopiesTable::withoutCopy()
{
    return DatabaseHelper::instance().readRows(
        QStringLiteral("SELECT b.id FROM business_invoices b WHERE b.remoteId IS NOT NULL AND b.remoteId <> '' "
                       "AND NOT EXISTS (SELECT 1 FROM invoices i WHERE i.remoteId = b.remoteId)"),
        {}, [](const QSqlQuery &q) { return q.value(0).toLongLong(); });
}
