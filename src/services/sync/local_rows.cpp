/*
 * Loads whole tables of items and customers into memory by asking the database for 500 rows at a
 * time and turning each row map into its record.
 */
#include "services/sync/local_rows.h"

#include "models/customer_row.h"
#include "models/item_row.h"
#include "services/storage/database_helper.h"

namespace {
constexpr int kLocalRowsPage = 500;

// Every local row, read in pages.
template <typename Record, typename Page, typename FromRow>
QList<Record> allRows(Page page, FromRow fromRow)
{
    QList<Record> all;
    for (int offset = 0;;) {
        const QList<QVariantMap> rows = page(kLocalRowsPage, offset);
        if (rows.isEmpty())
            break;
        for (const QVariantMap &row : rows)
            all.append(fromRow(row));
        // A short page must be the last, which saves a query. A table of exactly 1000 rows needs a
        // third, empty page to end the loop.
        if (rows.size() < kLocalRowsPage)
            break;
        offset += int(rows.size());
    }
    return all;
}
} // namespace

QList<Item> LocalRows::allItems()
{
    return allRows<Item>([](int limit, int offset) { return DatabaseHelper::instance().getItemsPaginated(limit, offset); },
                         &ItemRow::fromMap);
}

QList<Customer> LocalRows::allCustomers()
{
    return allRows<Customer>(
        [](int limit, int offset) { return DatabaseHelper::instance().getCustomersPaginated(limit, offset); },
        &CustomerRow::fromMap);
}
