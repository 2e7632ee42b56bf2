/*
 * Stores, reads, filters and pages the invoices of business_invoices and their lines in
 * business_invoice_items. Inserts and updates store the invoice row first and then replace its
 * lines under that row's key, in one transaction, so both change together. For a list, whereFor()
 * turns a BusinessInvoiceQuery into a condition with its bound values and sortKeys() turns its
 * label into an order. getBusinessInvoicePage() uses both to pick the ids of one page before it
 * reads the cards for them. Cards carry a line count in place of the lines, which the full reads
 * attach.
 */
#include "services/storage/database_helper.h"
#include "services/storage/page_order.h"
#include "services/storage/row_texts.h"
#include "services/storage/short_search.h"

#include "models/invoice_template.h"

#include <QHash>
#include <QSqlQuery>

// Operations on the tables "business_invoices" and "business_invoice_items".

namespace {
const QString kBusinessInvoices = QStringLiteral("business_invoices");
const QString kBusinessLines = QStringLiteral("business_invoice_items");

// Bound values per statement, well below SQLite's limit on host parameters (999 in older builds).
constexpr int kMaxBoundValues = 500;

// Adds lines under the given invoice key and removes nothing, so callers clear the old lines
// first. The id is dropped so that each row gets a key of its own, and invoiceId is overwritten
// because the record may carry another key or none.
void writeLines(DatabaseHelper &db, qint64 key, const QList<invoice_template::InvoiceItem> &lines)
{
    for (const invoice_template::InvoiceItem &line : lines) {
        QVariantMap row = line.toMap();
        row.remove(QStringLiteral("id"));
        row.insert(QStringLiteral("invoiceId"), key);
        db.insert(kBusinessLines, RowTexts::withEmptyTexts(row));
    }
}

// Sorting by id gives the lines back in the order writeLines() added them.
QList<invoice_template::InvoiceItem> linesOf(DatabaseHelper &db, qint64 key)
{
    QList<invoice_template::InvoiceItem> out;
    for (const QVariantMap &row : db.query(kBusinessLines, QStringLiteral("invoiceId = ?"), {key}, QStringLiteral("id ASC")))
        out.append(invoice_template::InvoiceItem::fromMap(row));
    return out;
}

// The rows as records, each with its lines, read in a few IN queries within the bound-value
// limit.
QList<InvoiceTemplate> templatesWithLines(DatabaseHelper &db, const QList<QVariantMap> &rows)
{
    if (rows.isEmpty())
        return {};
    QHash<qint64, QList<invoice_template::InvoiceItem>> linesByInvoice;
    // 1200 rows take three line queries, for 500, 500 and 200 keys.
    for (qsizetype start = 0; start < rows.size(); start += kMaxBoundValues) {
        QVariantList keys;
        QStringList marks;
        for (qsizetype k = start; k < std::min<qsizetype>(rows.size(), start + kMaxBoundValues); ++k) {
            keys.append(rows.at(k).value(QStringLiteral("id")));
            marks.append(QStringLiteral("?"));
        }
        const QList<QVariantMap> lineRows = db.query(
            kBusinessLines, QStringLiteral("invoiceId IN (%1)").arg(marks.join(QStringLiteral(", "))), keys,
            QStringLiteral("id ASC"));
        for (const QVariantMap &lineRow : lineRows) {
            const invoice_template::InvoiceItem line = invoice_template::InvoiceItem::fromMap(lineRow);
            linesByInvoice[line.invoiceId.value_or(0)].append(line);
        }
    }

    QList<InvoiceTemplate> out;
    out.reserve(rows.size());
    for (const QVariantMap &row : rows) {
        InvoiceTemplate invoice = InvoiceTemplate::fromMap(row);
        // An invoice without an entry in the hash gets an empty list of lines.
        if (invoice.id)
            invoice.items = linesByInvoice.value(*invoice.id);
        out.append(invoice);
    }
    return out;
}

const QString kIssuedAt = QLatin1String(DatabaseHelper::kIssuedAtSql);
// The grand total as a number; an empty or unreadable text counts as 0.
const QString kAmount = QStringLiteral("CAST(trim(grandTotal) AS REAL)");

// Every order ends with the highest id first, as the invoices were listed before any sort.
QList<PageOrder::SortKey> sortKeys(const QString &label)
{
    // The id is unique, so with it as the last key no two invoices tie and a page can start
    // exactly after a given one. With equal amounts on ids 7 and 9, id 9 comes first in both
    // amount orders.
    const PageOrder::SortKey byId{QStringLiteral("id"), true};
    if (label == QLatin1String("Date (Newest)"))
        return {{kIssuedAt, true}, byId};
    if (label == QLatin1String("Date (Oldest)"))
        return {{kIssuedAt, false}, byId};
    if (label == QLatin1String("Amount (High to Low)"))
        return {{kAmount, true}, byId};
    if (label == QLatin1String("Amount (Low to High)"))
        return {{kAmount, false}, byId};
    if (label == QLatin1String("Invoice No (Asc)"))
        return {{QStringLiteral("invoiceNo"), false}, byId};
    if (label == QLatin1String("Invoice No (Desc)"))
        return {{QStringLiteral("invoiceNo"), true}, byId};
    // An unknown or empty label sorts by id alone, highest first.
    return {byId};
}

// Builds the condition without the word WHERE, empty when nothing is filtered, and appends one
// value to args per question mark, in the same order. The search "ab" with payment mode "Cash"
// gives a bracketed group of four instr() tests AND paymentMode = ?, with the values ab, ab, ab,
// ab, Cash.
QString whereFor(const DatabaseHelper::BusinessInvoiceQuery &q, QVariantList *args)
{
    QStringList where;
    // SQLite's built-in lower() folds ASCII letters only, so the typed text has to be folded the
    // same way to be found.
    if (!q.search.isEmpty()) {
        // instr, not LIKE: "%" and "_" typed are plain characters.
        const QString text = ShortSearch::asciiLower(q.search);
        QStringList any;
        // The four tests are joined by OR and then bracketed: AND binds tighter, so without
        // brackets the filters below would apply to the last column alone.
        for (const char *column : {"businessName", "customerName", "customerMobile", "invoiceNo"}) {
            any << QStringLiteral("instr(lower(%1), ?) > 0").arg(QLatin1String(column));
            *args << text;
        }
        where << QLatin1Char('(') + any.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    // "All" is the one value that switches this filter off; an empty payment mode is compared like
    // any other text. The invoice type below works the same way.
    if (q.paymentMode != QLatin1String("All")) {
        where << QStringLiteral("paymentMode = ?");
        *args << q.paymentMode;
    }
    if (q.invoiceType != QLatin1String("All")) {
        where << QStringLiteral("invoiceType = ?");
        *args << q.invoiceType;
    }
    return where.join(QStringLiteral(" AND "));
}
} // namespace

QList<InvoiceTemplate> DatabaseHelper::getAllBusinessInvoices()
{
    return templatesWithLines(*this, query(kBusinessInvoices, {}, {}, QStringLiteral("id DESC")));
}

// Returns up to limit cards that follow the invoice in after, or the first ones when it is null.
// Starting from a record rather than a row count means that invoices added or removed ahead of it
// do not shift the page.
QList<DatabaseHelper::BusinessInvoiceCard> DatabaseHelper::getBusinessInvoicePage(const BusinessInvoiceQuery &q,
                                                                                const InvoiceTemplate *after, int limit)
{
    const QList<PageOrder::SortKey> keys = sortKeys(q.sortBy);
    QVariantList args;
    QString where = whereFor(q, &args);
    if (after) {
        // The values as stored (the order compares stored texts), else, for an invoice deleted
        // since, worked out from the record as the order would from its row.
        const QString columns = PageOrder::keyColumns(keys);
        QList<QVariantMap> at = rawQuery(QStringLiteral("SELECT %1 FROM business_invoices WHERE id = ?").arg(columns),
                                         {after->id.value_or(-1)});
        // The subselect names its five values like the table's columns, so the same key
        // expressions work on it. It has no table to search and yields one row, which at.first()
        // below relies on.
        if (at.isEmpty())
            at = rawQuery(QStringLiteral("SELECT %1 FROM (SELECT ? AS id, ? AS date, ? AS time, ? AS grandTotal, "
                                         "? AS invoiceNo)")
                              .arg(columns),
                          {after->id.value_or(-1), after->date, after->time, after->grandTotal, after->invoiceNo});
        QVariantList values;
        // Key i comes back in the column named k followed by i, so an order of two keys is read
        // from k0 and k1.
        for (qsizetype i = 0; i < keys.size(); ++i)
            values << at.first().value(QStringLiteral("k%1").arg(i));
        // The values of the page start are appended after those of the filter, because the two
        // conditions stand in that order in the statement.
        const QString rest = PageOrder::afterCondition(keys, values, &args);
        where = where.isEmpty() ? rest : where + QStringLiteral(" AND ") + rest;
    }
    // The order is worked out over the keys alone; only the page's rows are read whole.
    QString sql = QStringLiteral("SELECT id FROM business_invoices");
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    sql += QStringLiteral(" ORDER BY %1 LIMIT %2").arg(PageOrder::orderFor(keys)).arg(limit);
    // The ids are read as text since getBusinessInvoiceCardsByKeys() takes text keys and the hash
    // below is keyed the same way.
    const QStringList ids = readRows(sql, args, [](const QSqlQuery &row) { return row.value(0).toString(); });
    QHash<QString, BusinessInvoiceCard> cards;
    // Cards are gathered by id and then taken out in the order of ids, so the page order does not
    // depend on the order in which the lookup returns them.
    for (BusinessInvoiceCard &card : getBusinessInvoiceCardsByKeys(ids))
        cards.insert(QString::number(card.invoice.id.value_or(-1)), std::move(card));
    QList<BusinessInvoiceCard> out;
    // An id for which no card was read is skipped, so the page can be shorter than the list of
    // ids.
    for (const QString &id : std::as_const(ids))
        if (cards.contains(id))
            out << cards.take(id);
    return out;
}

// Uses the same condition and order as the pages but no limit, so the ids of all matching invoices
// come in the sequence in which the pages show them.
QList<qint64> DatabaseHelper::getBusinessInvoiceIds(const BusinessInvoiceQuery &q)
{
    QVariantList args;
    const QString where = whereFor(q, &args);
    QString sql = QStringLiteral("SELECT id FROM business_invoices");
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    sql += QStringLiteral(" ORDER BY ") + PageOrder::orderFor(sortKeys(q.sortBy));
    return readRows(sql, args, [](const QSqlQuery &row) { return row.value(0).toLongLong(); });
}

// The lines are counted by a subselect for each invoice and not attached; a caller that needs them
// reads the invoice in full.
QList<DatabaseHelper::BusinessInvoiceCard> DatabaseHelper::getBusinessInvoiceCardsByKeys(const QStringList &ids)
{
    QList<BusinessInvoiceCard> out;
    for (const QVariantMap &row : ShortSearch::byIds(
             *this,
             QStringLiteral("SELECT *, (SELECT COUNT(*) FROM business_invoice_items AS l WHERE l.invoiceId = "
                            "business_invoices.id) AS lineCount FROM ")
                 + kBusinessInvoices,
             ids))
        out << BusinessInvoiceCard{InvoiceTemplate::fromMap(row), row.value(QStringLiteral("lineCount")).toInt()};
    return out;
}

bool DatabaseHelper::hasBusinessInvoices()
{
    // LIMIT 1 lets SQLite stop at the first row instead of counting the table.
    return !rawQuery(QStringLiteral("SELECT 1 FROM business_invoices LIMIT 1")).isEmpty();
}

QStringList DatabaseHelper::getBusinessInvoiceNumbers()
{
    return readRows(QStringLiteral("SELECT invoiceNo FROM business_invoices"), {},
                    [](const QSqlQuery &row) { return row.value(0).toString(); });
}

qint64 DatabaseHelper::insertBusinessInvoice(const InvoiceTemplate &invoice)
{
    return transaction([&] {
        // The key for the lines is the one the insert returns, as a new record may have no id yet.
        const qint64 key = insert(kBusinessInvoices, RowTexts::withEmptyTexts(invoice.toMap()), /*replace=*/true);
        // The lines of a replaced invoice go with it.
        remove(kBusinessLines, QStringLiteral("invoiceId = ?"), {key});
        writeLines(*this, key, invoice.items);
        return key;
    });
}

int DatabaseHelper::updateBusinessInvoice(const InvoiceTemplate &invoice)
{
    if (!invoice.id)
        return 0;
    const qint64 key = *invoice.id;
    return transaction([&] {
        const int changed = update(kBusinessInvoices, RowTexts::withEmptyTexts(invoice.toMap()), QStringLiteral("id = ?"), {key});
        // Lines only for a stored row, so none are left without an invoice.
        if (changed > 0) {
            // The whole set of lines is deleted and written again, so a line dropped from the
            // record disappears and the kept ones get new ids.
            remove(kBusinessLines, QStringLiteral("invoiceId = ?"), {key});
            writeLines(*this, key, invoice.items);
        }
        return changed;
    });
}

void DatabaseHelper::deleteBusinessInvoice(qint64 id)
{
    // Both removals share a transaction, so a failure of one does not leave the other half done.
    transaction([&] {
        remove(kBusinessLines, QStringLiteral("invoiceId = ?"), {id});
        remove(kBusinessInvoices, QStringLiteral("id = ?"), {id});
    });
}

std::optional<InvoiceTemplate> DatabaseHelper::getBusinessInvoice(qint64 id)
{
    const QList<QVariantMap> rows = query(kBusinessInvoices, QStringLiteral("id = ?"), {id});
    if (rows.isEmpty())
        return std::nullopt;
    InvoiceTemplate invoice = InvoiceTemplate::fromMap(rows.first());
    invoice.items = linesOf(*this, id);
    return invoice;
}

std::optional<InvoiceTemplate> DatabaseHelper::getBusinessInvoiceByRemoteId(const QString &remoteId)
{
    const QList<QVariantMap> rows = query(kBusinessInvoices, QStringLiteral("remoteId = ?"), {remoteId}, {}, 1);
    if (rows.isEmpty())
        return std::nullopt;
    InvoiceTemplate invoice = InvoiceTemplate::fromMap(rows.first());
    // Lines refer to the local id, so it is taken from the row that the remote id found.
    if (invoice.id)
        invoice.items = linesOf(*this, *invoice.id);
    return invoice;
}

bool DatabaseHelper::hasUnsyncedBusinessInvoices()
{
    // A row whose syncState is NULL is not counted, because comparing NULL with <> gives unknown.
    const QList<QVariantMap> rows =
        rawQuery(QStringLiteral("SELECT COUNT(*) as c FROM business_invoices WHERE syncState <> 'synced'"));
    return !rows.isEmpty() && rows.first().value(QStringLiteral("c")).toLongLong() > 0;
}
