/*
 * Stores and reads bills with their lines by column position and answers totals and the highest
 * bill number. billColumns() and lineColumns() fix the order that the statements, the readers
 * billOf() and lineOf() and the writers share, so a change to one must be made in all of them.
 * Most full reads go through billsWithLines(), which fetches the bills first and then their lines
 * in batches. Totals come from a row of kept figures when _derivedReady is set and from the bills
 * otherwise. Bill number values still missing are filled in by a background worker.
 */
#include "services/storage/database_helper.h"
#include "services/storage/database_helper_bill_rows.h"
#include "services/storage/page_order.h"
#include "services/storage/short_search.h"
#include "services/storage/database_helper_sql.h"
#include "services/storage/store_worker.h"

#include "models/bill_type_fields.h"
#include "models/map_reader.h"
#include "platform/log.h"
#include "utils/format.h"

#include <QCoreApplication>
#include <QFuture>
#include <QSet>
#include <QThread>

#include <algorithm>

using PageOrder::SortKey;

namespace {
using storage_detail::billColumns;
using storage_detail::billsWithLines;
using storage_detail::numberOrZero;
using storage_detail::selectBills;

const QString kInvoices = QStringLiteral("invoices");
const QString kLines = QStringLiteral("invoice_items");

// ---- Bills and lines by column position ----
// The reads and writes below name their columns once, in these orders, and bind them by
// position: a bill costs no map of its 47 columns nor a statement text built per row.

constexpr const char *kBillRecord = "Invoice";
constexpr const char *kLineRecord = "InvoiceItem";

// Line columns after the key: the owner's key first.
const QStringList &lineColumns()
{
    // writeLines() binds its values in this order, and lineOf() reads them one position further
    // on, because selectLines() puts the id in front.
    static const QStringList columns{
        QStringLiteral("invoiceId"),     QStringLiteral("description"), QStringLiteral("quantity"),
        QStringLiteral("quantityReal"),  QStringLiteral("quantityType"), QStringLiteral("customQuantityType"),
        QStringLiteral("unitPrice"),     QStringLiteral("total"),       QStringLiteral("itemGstRate"),
        QStringLiteral("hsnSacCode"),    QStringLiteral("itemId")};
    return columns;
}

// Gives one question mark per value: 3 becomes "?, ?, ?" and 0 an empty text.
QString placeholders(qsizetype n)
{
    QStringList m;
    for (qsizetype i = 0; i < n; ++i)
        m << QStringLiteral("?");
    return m.join(QStringLiteral(", "));
}

// The id takes position 0 and the columns of lineColumns() follow from position 1.
const QString &selectLines()
{
    static const QString sql =
        QStringLiteral("SELECT id, %1 FROM invoice_items").arg(lineColumns().join(QStringLiteral(", ")));
    return sql;
}

// Absent texts of the record as empty text, which NOT NULL columns take.
QVariant textCell(const QString &text) { return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text); }
// An optional text that is not set is stored as NULL, while one that is set but null becomes empty
// text. This keeps "not given" apart from "given as empty".
QVariant textCell(const std::optional<QString> &text) { return text ? textCell(*text) : QVariant(); }
// An unset number is stored as NULL rather than as 0, so it reads back as unset.
QVariant numberCell(const std::optional<double> &n) { return n ? QVariant(*n) : QVariant(); }

// Reads one row of selectBills(). The counter c moves on by one with each field, so these lines
// must follow billColumns() exactly: one field left out or moved would shift every value after it
// into the wrong member.
Invoice billOf(const QSqlQuery &q)
{
    const RowCells r(q, kBillRecord);
    Invoice v;
    int c = 0;
    v.id = r.optionalInt(c++);
    v.invoiceNumber = r.text(c++);
    v.date = r.date(c++);
    v.dueDate = r.date(c++);
    v.clientName = r.text(c++);
    v.clientEmail = r.text(c++);
    v.clientPhone = r.text(c++);
    v.clientAddress = r.text(c++);
    v.companyName = r.text(c++);
    v.companyEmail = r.text(c++);
    v.companyPhone = r.text(c++);
    v.companyAddress = r.text(c++);
    v.subtotal = r.amount(c++);
    v.taxRate = r.amount(c++);
    v.taxAmount = r.amount(c++);
    v.total = r.amount(c++);
    v.notes = r.text(c++);
    v.status = r.text(c++);
    v.cgstRate = r.optionalNumber(c++);
    v.sgstRate = r.optionalNumber(c++);
    v.cgstAmount = r.optionalNumber(c++);
    v.sgstAmount = r.optionalNumber(c++);
    v.clientGstNumber = r.optionalText(c++);
    v.paidAmount = r.optionalAmount(c++);
    v.dueAmount = r.optionalAmount(c++);
    v.paymentMode = r.optionalText(c++);
    v.billType = r.optionalText(c++);
    // The callback runs once per bill type field and takes the next column each time, so the walk
    // has to visit the fields in the order in which billColumns() lists kBillTypeFieldKeys.
    forEachBillTypeField(v, [&](QLatin1String, std::optional<QString> &field) { field = r.optionalText(c++); });
    // Fields read with textOr() name the value to use when the row holds none, here "none",
    // further down "a4" and "synced".
    v.discountType = r.textOr(c++, QStringLiteral("none"));
    v.discountValue = r.amount(c++);
    v.discountAmount = r.amount(c++);
    v.printFormat = r.textOr(c++, QStringLiteral("a4"));
    v.syncState = r.textOr(c++, QStringLiteral("synced"));
    v.remoteId = r.optionalText(c++);
    return v;
}

// Gives the values of a bill in the order of billColumns(), as the mirror of billOf(). A bill
// without an id puts NULL in the first cell, and insertInvoice() then learns its key from the
// write.
QVariantList billCells(const Invoice &b)
{
    // Room for every cell and the key an update binds after them, taken at once.
    QVariantList v;
    v.reserve(billColumns().size() + 1);
    v.append({b.id ? QVariant(*b.id) : QVariant(),
                   textCell(b.invoiceNumber),
                   Dates::toIso(b.date),
                   Dates::toIso(b.dueDate),
                   textCell(b.clientName),
                   textCell(b.clientEmail),
                   textCell(b.clientPhone),
                   textCell(b.clientAddress),
                   textCell(b.companyName),
                   textCell(b.companyEmail),
                   textCell(b.companyPhone),
                   textCell(b.companyAddress),
                   b.subtotal,
                   b.taxRate,
                   b.taxAmount,
                   b.total,
                   textCell(b.notes),
                   textCell(b.status),
                   numberCell(b.cgstRate),
                   numberCell(b.sgstRate),
                   numberCell(b.cgstAmount),
                   numberCell(b.sgstAmount),
                   textCell(b.clientGstNumber),
                   numberCell(b.paidAmount),
                   numberCell(b.dueAmount),
                   textCell(b.paymentMode),
                   textCell(b.billType)});
    // Uses the same walk over the bill type fields as billOf(), which keeps what is written and
    // what is read in step.
    forEachBillTypeField(b, [&v](QLatin1String, const std::optional<QString> &field) { v.append(textCell(field)); });
    v << textCell(b.discountType) << b.discountValue << b.discountAmount << textCell(b.printFormat)
      << textCell(b.syncState) << textCell(b.remoteId);
    return v;
}

InvoiceItem lineOf(const QSqlQuery &q)
{
    const RowCells r(q, kLineRecord);
    InvoiceItem it;
    it.id = r.optionalInt(0);
    it.invoiceId = r.optionalInt(1);
    it.description = r.text(2);
    // Older rows hold only the integer column.
    const QVariant qty = r.value(3);
    // The real column wins if it holds a number, then the integer one, then a number parsed from
    // the latter's text, and 1 if none can be read. With quantityReal 2.5 and quantity 2 the
    // result is 2.5; with quantityReal NULL and quantity 3 it is 3.
    const QVariant real = r.value(4);
    if (!MapReader::isAbsent(real) && MapReader::isNumber(real))
        it.quantity = real.toDouble();
    else if (!MapReader::isAbsent(qty) && MapReader::isNumber(qty))
        it.quantity = qty.toDouble();
    else
        it.quantity = Numbers::parse(MapReader::isAbsent(qty) ? QString() : qty.toString()).value_or(1.0);
    it.quantityType = r.textOr(5, QStringLiteral("Pcs"));
    it.customQuantityType = r.optionalText(6);
    it.unitPrice = r.amount(7);
    it.total = r.amount(8);
    it.itemGstRate = r.optionalNumber(9);
    it.hsnSacCode = r.optionalText(10);
    it.itemId = r.optionalText(11);
    return it;
}

// Lines get fresh keys; the record's own line objects are left as they are.
void writeLines(DatabaseHelper &db, qint64 key, const QList<InvoiceItem> &lines)
{
    // The text is the same for each line, so it is built once and only the values change.
    static const QString sql = QStringLiteral("INSERT INTO invoice_items (%1) VALUES (%2)")
                                   .arg(lineColumns().join(QStringLiteral(", ")), placeholders(lineColumns().size()));
    for (const InvoiceItem &line : lines) {
        // The quantity is bound twice, for the columns quantity and quantityReal, so that lineOf()
        // finds it in the one it prefers.
        db.write(sql, {key, textCell(line.description), line.quantity, line.quantity, textCell(line.quantityType),
                       textCell(line.customQuantityType), line.unitPrice, line.total, numberCell(line.itemGstRate),
                       textCell(line.hsnSacCode), textCell(line.itemId)});
    }
}

void removeLines(DatabaseHelper &db, qint64 key)
{
    db.write(QStringLiteral("DELETE FROM invoice_items WHERE invoiceId = ?"), {key});
}

} // namespace

namespace storage_detail {

// The order of a sort key, ties broken by key so that a page can start after any bill.
QList<SortKey> billSortKeys(const QString &sortBy)
{
    const QString owed = QLatin1String(DatabaseHelper::kOwedSql);
    // The id runs in the same direction as the column before it. Bills 4 and 8 of one date
    // therefore come as 8, 4 when the newest are first and as 4, 8 when the oldest are.
    const auto keys = [](const QString &column, bool descending) {
        return QList<SortKey>{{column, descending}, {QStringLiteral("id"), descending}};
    };
    if (sortBy == QLatin1String("date_oldest"))
        return keys(QStringLiteral("date"), false);
    if (sortBy == QLatin1String("amount_high"))
        return keys(QStringLiteral("total"), true);
    if (sortBy == QLatin1String("amount_low"))
        return keys(QStringLiteral("total"), false);
    // What is still owed, then the newest first.
    if (sortBy == QLatin1String("due_high"))
        return {{owed, true}, {QStringLiteral("date"), true}, {QStringLiteral("id"), true}};
    // Only the owed amount changes direction here; among equal amounts the newest bill still comes
    // first.
    if (sortBy == QLatin1String("due_low"))
        return {{owed, false}, {QStringLiteral("date"), true}, {QStringLiteral("id"), true}};
    if (sortBy == QLatin1String("name_az"))
        return keys(QStringLiteral("clientName"), false);
    if (sortBy == QLatin1String("name_za"))
        return keys(QStringLiteral("clientName"), true);
    // An unknown or empty sort name falls back to the newest date first.
    return keys(QStringLiteral("date"), true);
}

const QStringList &billColumns()
{
    // The list is built once, on first use. A new column must be placed at the same position here,
    // in billOf() and in billCells().
    static const QStringList columns = [] {
        QStringList c{QStringLiteral("id"),          QStringLiteral("invoiceNumber"), QStringLiteral("date"),
                      QStringLiteral("dueDate"),     QStringLiteral("clientName"),    QStringLiteral("clientEmail"),
                      QStringLiteral("clientPhone"), QStringLiteral("clientAddress"), QStringLiteral("companyName"),
                      QStringLiteral("companyEmail"), QStringLiteral("companyPhone"), QStringLiteral("companyAddress"),
                      QStringLiteral("subtotal"),    QStringLiteral("taxRate"),       QStringLiteral("taxAmount"),
                      QStringLiteral("total"),       QStringLiteral("notes"),         QStringLiteral("status"),
                      QStringLiteral("cgstRate"),    QStringLiteral("sgstRate"),      QStringLiteral("cgstAmount"),
                      QStringLiteral("sgstAmount"),  QStringLiteral("clientGstNumber"), QStringLiteral("paidAmount"),
                      QStringLiteral("dueAmount"),   QStringLiteral("paymentMode"),   QStringLiteral("billType")};
        // The bill type fields sit between billType and discountType, just where the reader and
        // the writer step through them.
        for (QLatin1String key : kBillTypeFieldKeys)
            c.append(key);
        c << QStringLiteral("discountType") << QStringLiteral("discountValue") << QStringLiteral("discountAmount")
          << QStringLiteral("printFormat") << QStringLiteral("syncState") << QStringLiteral("remoteId");
        return c;
    }();
    return columns;
}

// SELECT of every bill column, to which a WHERE or ORDER BY is appended.
const QString &selectBills()
{
    static const QString sql =
        QStringLiteral("SELECT %1 FROM invoices").arg(billColumns().join(QStringLiteral(", ")));
    return sql;
}

// The bills of a SELECT of billColumns(), in row order, each with its lines: one line query
// per 500 bills.
QList<Invoice> billsWithLines(DatabaseHelper &db, const QString &sql, const QVariantList &args)
{
    // The statement must select billColumns() in their order, since billOf() finds its values by
    // position and not by name. Starting it with selectBills() ensures that.
    QList<Invoice> bills = db.readRows(sql, args, billOf);
    QHash<qint64, QList<InvoiceItem>> linesByInvoice;
    // 1200 bills take three line queries, with 500, 500 and 200 keys, which keeps the number of
    // bound values per statement bounded.
    for (qsizetype start = 0; start < bills.size(); start += 500) {
        QVariantList keys;
        // A bill without an id adds NULL, which matches no line in an IN list, so the number of
        // keys still equals the number of bills in the batch.
        for (qsizetype i = start; i < std::min(bills.size(), start + 500); ++i)
            keys.append(bills.at(i).id ? QVariant(*bills.at(i).id) : QVariant());
        db.forEachRow(selectLines() + QStringLiteral(" WHERE invoiceId IN (%1) ORDER BY id ASC").arg(placeholders(keys.size())),
                      keys, [&linesByInvoice](const QSqlQuery &q) {
                          // Lines of different bills arrive mixed, in id order. Sorting them by
                          // owner keeps that order within each bill.
                          InvoiceItem line = lineOf(q);
                          linesByInvoice[line.invoiceId.value_or(0)].append(std::move(line));
                      });
    }
    // Bills keep the order of their SELECT, and one without stored lines gets an empty list.
    for (Invoice &bill : bills) {
        if (bill.id)
            bill.items = linesByInvoice.value(*bill.id);
    }
    return bills;
}

double numberOrZero(const QList<QVariantMap> &rows)
{
    // Both cases occur: a lookup may find no row, while SUM or MAX over no rows still returns one
    // row holding NULL.
    if (rows.isEmpty())
        return 0;
    const QVariant v = rows.first().value(QStringLiteral("value"));
    return v.isNull() ? 0 : v.toDouble();
}

} // namespace storage_detail

qint64 DatabaseHelper::insertInvoice(const Invoice &invoice)
{
    static const QString sql = QStringLiteral("INSERT OR REPLACE INTO invoices (%1) VALUES (%2)")
                                   .arg(billColumns().join(QStringLiteral(", ")), placeholders(billColumns().size()));
    return transaction([&] {
        // The row id that comes back is the bill's key whether it was given in the record or
        // assigned by SQLite, and the lines are stored under it.
        const qint64 key = write(sql, billCells(invoice)).rowId;
        if (!invoice.items.isEmpty()) {
            removeLines(*this, key);
            writeLines(*this, key, invoice.items);
        }
        return key;
    });
}

int DatabaseHelper::updateInvoice(const Invoice &invoice)
{
    // Joining with " = ?, " puts a placeholder behind each column but the last, which gets its own
    // from the text around it. The columns a and b would give "SET a = ?, b = ? WHERE id = ?".
    static const QString sql = QStringLiteral("UPDATE invoices SET %1 = ? WHERE id = ?")
                                   .arg(billColumns().join(QStringLiteral(" = ?, ")));
    if (!invoice.id)
        return 0;
    const qint64 key = *invoice.id;
    return transaction([&] {
        // The key is bound last, after the cells of the bill, for the question mark in the WHERE
        // clause.
        const int changed = write(sql, billCells(invoice) << key).changed;
        // Lines are only written for a row that exists, so no lines are left without a bill.
        if (changed > 0) {
            // The stored lines are replaced as a whole, so an updated bill with an empty list ends
            // up without lines.
            removeLines(*this, key);
            writeLines(*this, key, invoice.items);
        }
        return changed;
    });
}

int DatabaseHelper::deleteInvoice(qint64 id)
{
    // Foreign keys are not enforced, so the lines go explicitly.
    return transaction([&] {
        // The count is taken from the bills alone, so the result is 0 for an unknown id even if
        // lines were removed under it.
        const int removed = write(QStringLiteral("DELETE FROM invoices WHERE id = ?"), {id}).changed;
        removeLines(*this, id);
        return removed;
    });
}

std::optional<Invoice> DatabaseHelper::getInvoice(qint64 id)
{
    const QList<Invoice> bills = billsWithLines(*this, selectBills() + QStringLiteral(" WHERE id = ?"), {id});
    if (bills.isEmpty())
        return std::nullopt;
    return bills.first();
}

std::optional<Invoice> DatabaseHelper::getInvoiceByRemoteId(const QString &remoteId)
{
    // The remote id only finds the bill; its lines are still looked up by the local id read with
    // the row.
    const QList<Invoice> bills =
        billsWithLines(*this, selectBills() + QStringLiteral(" WHERE remoteId = ? LIMIT 1"), {remoteId});
    if (bills.isEmpty())
        return std::nullopt;
    return bills.first();
}

QList<Invoice> DatabaseHelper::getAllInvoices()
{
    return billsWithLines(*this, selectBills() + QStringLiteral(" ORDER BY date DESC"), {});
}

QList<InvoiceItem> DatabaseHelper::getInvoiceItems(qint64 invoiceId)
{
    // Reads the lines without the bill, in the order they were stored; an unknown id gives an
    // empty list.
    return readRows(selectLines() + QStringLiteral(" WHERE invoiceId = ? ORDER BY id ASC"), {invoiceId}, lineOf);
}

QList<Invoice> DatabaseHelper::getInvoicesPaginated(int limit, int offset, const QString &sortBy)
{
    // A default-constructed filter stands for a page without further conditions.
    return getInvoicesPaginated(limit, offset, sortBy, InvoiceFilter{});
}

namespace {
// The bills of these rows, in row order, each with its lines: one line query per 500 bills.
QList<Invoice> invoicesWithLines(DatabaseHelper &db, const QList<QVariantMap> &rows)
{
    // Does for rows held as maps what billsWithLines() does for a statement. Values are found by
    // column name here, so the rows may come from SELECT * and the column order does not matter.
    QHash<qint64, QList<InvoiceItem>> linesByInvoice;
    for (qsizetype start = 0; start < rows.size(); start += 500) {
        QVariantList keys;
        QStringList marks;
        for (qsizetype i = start; i < std::min(rows.size(), start + 500); ++i) {
            keys.append(rows.at(i).value(QStringLiteral("id")));
            marks.append(QStringLiteral("?"));
        }
        // The number of marks equals the number of keys in this batch, so a last batch of 20 rows
        // gets 20 of them.
        const QList<QVariantMap> lineRows = db.query(
            kLines, QStringLiteral("invoiceId IN (%1)").arg(marks.join(QStringLiteral(", "))), keys,
            QStringLiteral("id ASC"));
        for (const QVariantMap &lineRow : lineRows) {
            const InvoiceItem line = InvoiceItem::fromMap(lineRow);
            linesByInvoice[line.invoiceId.value_or(0)].append(line);
        }
    }
    QList<Invoice> bills;
    bills.reserve(rows.size());
    for (const QVariantMap &row : rows) {
        Invoice inv = Invoice::fromMap(row);
        if (inv.id)
            inv.items = linesByInvoice.value(*inv.id);
        bills.append(inv);
    }
    return bills;
}
} // namespace

// IS NOT treats NULL as different from 'synced', so bills without a state are listed as well.
QList<qint64> DatabaseHelper::getUnsyncedInvoiceIds()
{
    // Ordered here: an ORDER BY would have SQLite walk every bill rather than the few the
    // unsynced index holds.
    QList<qint64> ids = readRows(QStringLiteral("SELECT id FROM invoices WHERE syncState IS NOT 'synced'"), {},
                                 [](const QSqlQuery &q) { return q.value(0).toLongLong(); });
    // Sorting puts the lowest ids first, which the query alone does not promise.
    std::sort(ids.begin(), ids.end());
    return ids;
}

QList<Invoice> DatabaseHelper::getInvoices(const QList<qint64> &ids)
{
    QList<Invoice> bills;
    // Each batch of 500 is ordered by id on its own, so with 600 ids the last 100 form a second
    // ascending run. The order of the given ids is not kept, and an id without a bill is left out.
    for (qsizetype start = 0; start < ids.size(); start += 500) {
        QVariantList keys;
        for (qsizetype i = start; i < std::min(ids.size(), start + 500); ++i)
            keys.append(ids.at(i));
        bills += billsWithLines(*this, selectBills() + QStringLiteral(" WHERE id IN (%1) ORDER BY id ASC").arg(placeholders(keys.size())),
                                keys);
    }
    return bills;
}

QList<Invoice> DatabaseHelper::getInvoicesByKeys(const QStringList &ids)
{
    // The rows are read by name through SELECT *, which is why they go to invoicesWithLines() and
    // not to billsWithLines().
    return invoicesWithLines(*this, ShortSearch::byIds(*this, QStringLiteral("SELECT * FROM ") + kInvoices, ids));
}

bool DatabaseHelper::hasUnsyncedInvoices()
{
    // A NULL state compares as unknown and is not counted. The IS NOT term lets the query
    // read the index of unsynced bills alone.
    const QList<QVariantMap> rows = rawQuery(QStringLiteral(
        "SELECT COUNT(*) AS value FROM invoices WHERE syncState IS NOT 'synced' AND syncState <> 'synced'"));
    return numberOrZero(rows) > 0;
}

namespace {
// One column of the kept figures row.
QString keptFigure(const char *column)
{
    // A column name cannot be a bound value, so it is placed in the text. Callers pass fixed names
    // such as "sales", not input.
    return QStringLiteral("SELECT %1 AS value FROM invoice_figures WHERE id = 1").arg(QLatin1String(column));
}
} // namespace

double DatabaseHelper::getTotalOutstanding()
{
    // database() is called before _derivedReady is read, the same order as in getInvoiceCount(),
    // getTotalSales() and getMaxInvoiceSequence().
    database();
    // The kept row spares a sum over all bills; without it the figure is worked out below.
    if (_derivedReady)
        return numberOrZero(rawQuery(keptFigure("outstanding")));
    // Only amounts above 0 are summed, so an overpaid bill does not lower the total: dues of 100,
    // -20 and 50 give 150.
    return numberOrZero(
        rawQuery(QStringLiteral("SELECT SUM(dueAmount) AS value FROM invoices WHERE dueAmount > 0")));
}

int DatabaseHelper::getInvoiceCount(const std::optional<QDateTime> &from)
{
    database();
    // The kept count covers all bills, so a start date is always answered from the bills
    // themselves. billCells() stores dates through Dates::toIso() too, so the bound text has the
    // same form as the column. The start itself is included.
    if (from)
        return int(numberOrZero(rawQuery(QStringLiteral("SELECT COUNT(*) AS value FROM invoices WHERE date >= ?"),
                                         {Dates::toIso(*from)})));
    if (_derivedReady)
        return int(numberOrZero(rawQuery(keptFigure("billCount"))));
    return int(numberOrZero(rawQuery(QStringLiteral("SELECT COUNT(*) AS value FROM invoices"))));
}

double DatabaseHelper::getTotalSales(const std::optional<QDateTime> &from)
{
    database();
    // As with the count, a start date rules out the kept figure, which has no dates to divide it
    // by.
    if (from)
        return numberOrZero(rawQuery(QStringLiteral("SELECT SUM(total) AS value FROM invoices WHERE date >= ?"),
                                     {Dates::toIso(*from)}));
    if (_derivedReady)
        return numberOrZero(rawQuery(keptFigure("sales")));
    return numberOrZero(rawQuery(QStringLiteral("SELECT SUM(total) AS value FROM invoices")));
}

// Returns the highest sequence number among the bills, 0 when there is none. With the derived
// tables ready it combines the values already kept with those still to be worked out; otherwise it
// reads the number of each bill.
qint64 DatabaseHelper::getMaxInvoiceSequence()
{
    database();
    if (!_derivedReady) {
        qint64 best = 0;
        for (const QVariantMap &row : rawQuery(QStringLiteral("SELECT invoiceNumber AS number, billType FROM invoices"))) {
            // An empty bill that is given only its type is enough to ask isBusinessCopy(), which
            // keeps that rule in the record. A NULL type stays unset instead of turning into empty
            // text.
            Invoice bill;
            if (!row.value(QStringLiteral("billType")).isNull())
                bill.billType = row.value(QStringLiteral("billType")).toString();
            // Business copies are left out of the maximum, and a number from which no sequence can
            // be read counts as 0.
            if (!bill.isBusinessCopy())
                best = std::max(best, Invoice::sequenceOf(row.value(QStringLiteral("number")).toString()).value_or(0));
        }
        return best;
    }
    // Values are kept as bills are stored. Those an earlier version left to work out (NULL) are
    // worked out here without a write until the worker has filled them in, once.
    const QVariantMap row =
        rawQuery(QStringLiteral("SELECT (SELECT MAX(value) FROM invoice_sequences) AS kept, "
                                "(SELECT MAX(%1) FROM invoice_sequences v JOIN invoices i ON i.id = v.invoiceId "
                                "WHERE v.value IS NULL) AS waiting, "
                                "EXISTS (SELECT 1 FROM invoice_sequences WHERE value IS NULL) AS unfilled")
                     .arg(storage_detail::sequenceValueSql(QStringLiteral("i."))))
            .value(0);
    // The fill is started only while NULL values remain. The answer below does not wait for it, as
    // waiting already covers those rows.
    if (row.value(QStringLiteral("unfilled")).toBool())
        _fillSequences();
    // MAX skips NULL, so kept covers the filled rows and waiting the others: 120 and 134 give 134.
    // If either side has no rows its NULL converts to 0 and the other decides.
    return std::max(row.value(QStringLiteral("kept")).toLongLong(), row.value(QStringLiteral("waiting")).toLongLong());
}

// Starts a background job that stores the missing sequence values. It returns at once, and calls
// that do not qualify are ignored.
void DatabaseHelper::_fillSequences()
{
    const QString connection = _openConnection();
    const QCoreApplication *app = QCoreApplication::instance();
    // The thread is tested before _fillingConnection is read, so this method touches that member
    // on the application's main thread alone. A connection for which a fill was already started is
    // not given a second one.
    if (!app || QThread::currentThread() != app->thread() || connection.isEmpty() || _fillingConnection == connection)
        return;
    // Set before the job starts, so that further reads of the number during the fill do not start
    // another.
    _fillingConnection = connection;
    QFuture<void> done = StoreWorker::run([this] {
        // A few thousand bills per commit, so the window's writes never wait long on the lock.
        const QString fill = QStringLiteral(
            "UPDATE invoice_sequences SET value = COALESCE((SELECT %1 FROM invoices i WHERE i.id = "
            "invoice_sequences.invoiceId), 0) WHERE invoiceId IN (SELECT invoiceId FROM invoice_sequences "
            "WHERE value IS NULL LIMIT 2000)")
                                 .arg(storage_detail::sequenceValueSql(QStringLiteral("i.")));
        // Starting at 1 lets the first batch run, and the loop ends when a batch changes nothing:
        // 5000 missing values take batches of 2000, 2000 and 1000 and then an empty one. COALESCE
        // is needed for that end, since a row left at NULL, for example because its bill is gone,
        // would be picked again and again.
        for (int changed = 1; changed > 0;) {
            // Asked between batches, outside the transaction, so a stop leaves the batches already
            // committed in place and the rest at NULL.
            StoreWorker::stopIfAsked();
            transaction([&] { changed = write(fill).changed; });
        }
    });
    // Given the application object as context, the continuation runs on that object's thread.
    // Taking the future itself as parameter lets it run after a failed job too.
    done.then(QCoreApplication::instance(), [](QFuture<void> f) {
        try {
            // The job has ended by now; the call is there to throw again whatever exception the
            // worker ended with, so that it can be handled here.
            f.waitForFinished();
        } catch (const StoreWorker::Stopped &) {
            // The file was closed: the next read of a number starts the fill again.
        } catch (const std::exception &e) {
            Log::error(QStringLiteral("Filling the bill number values"), e);
        }
    });
}
