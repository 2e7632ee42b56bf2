/*
 * Two read-only queries compare business_invoices with invoices, paired by remoteId. Both pass
 * over rows whose remoteId is null or empty.
 */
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

QList<qint64> TaxInvoiceCopiesTable::withDifferingCopy()
{
    // IS NOT also finds a null number against a set one, where <> would yield null. A null and an
    // empty name count as equal. Amounts differ from 0.005 up: 100.004 against 100 passes, 100.01
    // does not. Invoices without a copy drop out of the join.
    return DatabaseHelper::instance().readRows(
        QStringLiteral("SELECT b.id FROM business_invoices b JOIN invoices i ON i.remoteId = b.remoteId "
                       "WHERE b.remoteId IS NOT NULL AND b.remoteId <> '' "
                       "AND (i.invoiceNumber IS NOT b.invoiceNo OR IFNULL(i.clientName, '') <> IFNULL(b.customerName, '') "
                       "OR ABS(IFNULL(i.total, 0) - IFNULL(CAST(b.grandTotal AS REAL), 0)) >= 0.005 "
                       "OR ABS(IFNULL(i.paidAmount, 0) - IFNULL(CAST(b.paidAmount AS REAL), 0)) >= 0.005)"),
        {}, [](const QSqlQuery &q) { return q.value(0).toLongLong(); });
}
