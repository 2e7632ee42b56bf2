#include "services/storage/database_helper.h"

#include "utils/format.h"

namespace {
const QString kInvoices = QStringLiteral("invoices");
const QString kLines = QStringLiteral("invoice_items");

QString orderFor(const QString &sortBy)
{
    if (sortBy == QLatin1String("date_oldest"))
        return QStringLiteral("date ASC");
    if (sortBy == QLatin1String("amount_high"))
        return QStringLiteral("total DESC");
    if (sortBy == QLatin1String("amount_low"))
        return QStringLiteral("total ASC");
    // What is still owed: the stored due, else the total less what was paid.
    if (sortBy == QLatin1String("due_high"))
        return QStringLiteral("COALESCE(dueAmount, total - COALESCE(paidAmount, 0)) DESC, date DESC");
    if (sortBy == QLatin1String("due_low"))
        return QStringLiteral("COALESCE(dueAmount, total - COALESCE(paidAmount, 0)) ASC, date DESC");
    if (sortBy == QLatin1String("name_az"))
        return QStringLiteral("clientName ASC");
    if (sortBy == QLatin1String("name_za"))
        return QStringLiteral("clientName DESC");
    return QStringLiteral("date DESC");
}

// Lines get fresh keys; the record's own line objects are left as they are.
void writeLines(DatabaseHelper &db, qint64 key, const QList<InvoiceItem> &lines)
{
    for (const InvoiceItem &line : lines) {
        QVariantMap row = line.toMap();
        row.insert(QStringLiteral("invoiceId"), key);
        row.remove(QStringLiteral("id"));
        db.insert(kLines, row);
    }
}

double numberOrZero(const QList<QVariantMap> &rows)
{
    if (rows.isEmpty())
        return 0;
    const QVariant v = rows.first().value(QStringLiteral("value"));
    return v.isNull() ? 0 : v.toDouble();
}
} // namespace

qint64 DatabaseHelper::insertInvoice(const Invoice &invoice)
{
    return transaction([&] {
        const qint64 key = insert(kInvoices, invoice.toMap(), /*replace=*/true);
        if (!invoice.items.isEmpty()) {
            remove(kLines, QStringLiteral("invoiceId = ?"), {key});
            writeLines(*this, key, invoice.items);
        }
        return key;
    });
}

int DatabaseHelper::updateInvoice(const Invoice &invoice)
{
    if (!invoice.id)
        return 0;
    const qint64 key = *invoice.id;
    return transaction([&] {
        const int changed = update(kInvoices, invoice.toMap(), QStringLiteral("id = ?"), {key});
        // Lines are only written for a row that exists, so no lines are left without a bill.
        if (changed > 0) {
            remove(kLines, QStringLiteral("invoiceId = ?"), {key});
            writeLines(*this, key, invoice.items);
        }
        return changed;
    });
}

int DatabaseHelper::deleteInvoice(qint64 id)
{
    // Foreign keys are not enforced, so the lines go explicitly.
    return transaction([&] {
        const int removed = remove(kInvoices, QStringLiteral("id = ?"), {id});
        remove(kLines, QStringLiteral("invoiceId = ?"), {id});
        return removed;
    });
}

std::optional<Invoice> DatabaseHelper::getInvoice(qint64 id)
{
    const QList<QVariantMap> rows = query(kInvoices, QStringLiteral("id = ?"), {id});
    if (rows.isEmpty())
        return std::nullopt;
    const Invoice inv = Invoice::fromMap(rows.first());
    return inv.copyWith({.items = getInvoiceItems(inv.id.value_or(id))});
}

std::optional<Invoice> DatabaseHelper::getInvoiceByRemoteId(const QString &remoteId)
{
    const QList<QVariantMap> rows = query(kInvoices, QStringLiteral("remoteId = ?"), {remoteId});
    if (rows.isEmpty())
        return std::nullopt;
    Invoice inv = Invoice::fromMap(rows.first());
    if (inv.id)
        inv.items = getInvoiceItems(*inv.id);
    return inv;
}

QList<Invoice> DatabaseHelper::getAllInvoices()
{
    QList<Invoice> out;
    for (const QVariantMap &row : query(kInvoices, {}, {}, QStringLiteral("date DESC"))) {
        Invoice inv = Invoice::fromMap(row);
        if (inv.id)
            inv.items = getInvoiceItems(*inv.id);
        out.append(inv);
    }
    return out;
}

QList<InvoiceItem> DatabaseHelper::getInvoiceItems(qint64 invoiceId)
{
    QList<InvoiceItem> out;
    for (const QVariantMap &row : query(kLines, QStringLiteral("invoiceId = ?"), {invoiceId}, QStringLiteral("id ASC")))
        out.append(InvoiceItem::fromMap(row));
    return out;
}

QList<Invoice> DatabaseHelper::getInvoicesPaginated(int limit, int offset, const QString &sortBy)
{
    return getInvoicesPaginated(limit, offset, sortBy, InvoiceFilter{});
}

namespace {
// The WHERE clause of a filter and its bound values.
QString whereFor(const DatabaseHelper::InvoiceFilter &filter, QVariantList *args)
{
    QStringList conditions;
    if (filter.searchQuery && !filter.searchQuery->isEmpty()) {
        // Used as typed: LIKE ignores ASCII case, and % or _ in the text act as wildcards.
        conditions.append(QStringLiteral("(clientName LIKE ? OR clientPhone LIKE ? OR invoiceNumber LIKE ?)"));
        const QString pattern = QLatin1Char('%') + *filter.searchQuery + QLatin1Char('%');
        *args << pattern << pattern << pattern;
    }
    if (filter.status && *filter.status != QLatin1String("all")) {
        conditions.append(QStringLiteral("status LIKE ?"));
        *args << *filter.status;
    }
    if (filter.from) {
        conditions.append(QStringLiteral("date >= ?"));
        *args << Dates::toIso(*filter.from);
    }
    if (filter.to) {
        conditions.append(QStringLiteral("date <= ?"));
        *args << Dates::toIso(*filter.to);
    }
    return conditions.join(QStringLiteral(" AND "));
}
} // namespace

int DatabaseHelper::countInvoices(const InvoiceFilter &filter)
{
    QVariantList args;
    const QString where = whereFor(filter, &args);
    QString sql = QStringLiteral("SELECT COUNT(*) AS value FROM invoices");
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    return int(numberOrZero(rawQuery(sql, args)));
}

DatabaseHelper::PaidAndDue DatabaseHelper::sumPaidAndDue(const InvoiceFilter &filter)
{
    QVariantList args;
    const QString where = whereFor(filter, &args);
    QString sql = QStringLiteral("SELECT COALESCE(SUM(COALESCE(paidAmount, 0)), 0) AS paid,"
                                 " COALESCE(SUM(COALESCE(dueAmount, total - COALESCE(paidAmount, 0))), 0) AS due"
                                 " FROM invoices");
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    const QList<QVariantMap> rows = rawQuery(sql, args);
    PaidAndDue out;
    if (!rows.isEmpty()) {
        out.paid = rows.first().value(QStringLiteral("paid")).toDouble();
        out.due = rows.first().value(QStringLiteral("due")).toDouble();
    }
    return out;
}

QList<Invoice> DatabaseHelper::getInvoicesPaginated(int limit, int offset, const QString &sortBy,
                                                    const InvoiceFilter &filter)
{
    QVariantList args;
    const QString where = whereFor(filter, &args);
    const QList<QVariantMap> rows = query(kInvoices, where, args, orderFor(sortBy), limit, offset);
    if (rows.isEmpty())
        return {};

    QVariantList keys;
    QStringList marks;
    for (const QVariantMap &row : rows) {
        keys.append(row.value(QStringLiteral("id")));
        marks.append(QStringLiteral("?"));
    }
    QHash<qint64, QList<InvoiceItem>> linesByInvoice;
    const QList<QVariantMap> lineRows = query(
        kLines, QStringLiteral("invoiceId IN (%1)").arg(marks.join(QStringLiteral(", "))), keys,
        QStringLiteral("id ASC"));
    for (const QVariantMap &lineRow : lineRows) {
        const InvoiceItem line = InvoiceItem::fromMap(lineRow);
        linesByInvoice[line.invoiceId.value_or(0)].append(line);
    }

    QList<Invoice> page;
    page.reserve(rows.size());
    for (const QVariantMap &row : rows) {
        Invoice inv = Invoice::fromMap(row);
        if (inv.id)
            inv.items = linesByInvoice.value(*inv.id);
        page.append(inv);
    }
    return page;
}

bool DatabaseHelper::hasUnsyncedInvoices()
{
    // A NULL state compares as unknown and is not counted.
    const QList<QVariantMap> rows =
        rawQuery(QStringLiteral("SELECT COUNT(*) AS value FROM invoices WHERE syncState <> 'synced'"));
    return numberOrZero(rows) > 0;
}

double DatabaseHelper::getTotalOutstanding()
{
    return numberOrZero(
        rawQuery(QStringLiteral("SELECT SUM(dueAmount) AS value FROM invoices WHERE dueAmount > 0")));
}

int DatabaseHelper::getInvoiceCount(const std::optional<QDateTime> &from)
{
    if (from)
        return int(numberOrZero(rawQuery(QStringLiteral("SELECT COUNT(*) AS value FROM invoices WHERE date >= ?"),
                                         {Dates::toIso(*from)})));
    return int(numberOrZero(rawQuery(QStringLiteral("SELECT COUNT(*) AS value FROM invoices"))));
}

double DatabaseHelper::getTotalSales(const std::optional<QDateTime> &from)
{
    if (from)
        return numberOrZero(rawQuery(QStringLiteral("SELECT SUM(total) AS value FROM invoices WHERE date >= ?"),
                                     {Dates::toIso(*from)}));
    return numberOrZero(rawQuery(QStringLiteral("SELECT SUM(total) AS value FROM invoices")));
}
