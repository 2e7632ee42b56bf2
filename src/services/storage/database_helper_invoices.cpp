#include "services/storage/database_helper.h"

#include "utils/format.h"

#include <algorithm>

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
// How a search text narrows the bills.
enum class Search {
    Scan,    // LIKE over the three columns of every row the query visits
    Indexed, // the trigram index finds the candidates
    Listed,  // the candidates the index found are given
};

// Texts of at least three characters go through the trigram index. Wildcards keep their LIKE
// meaning, so texts holding them are scanned.
bool indexable(const QString &text)
{
    return text.size() >= 3 && !text.contains(QLatin1Char('%')) && !text.contains(QLatin1Char('_'));
}

// The text as one FTS5 phrase: a substring match that ignores case.
QString phrase(const QString &text)
{
    QString q = text;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// The WHERE clause of a filter and its bound values.
QString whereFor(const DatabaseHelper::InvoiceFilter &filter, Search search, QVariantList *args,
                 const QVariantList &listed = {})
{
    QStringList conditions;
    if (filter.searchQuery && !filter.searchQuery->isEmpty()) {
        const QString &text = *filter.searchQuery;
        if (search == Search::Indexed) {
            conditions.append(QStringLiteral("id IN (SELECT rowid FROM invoices_search WHERE invoices_search MATCH ?)"));
            *args << phrase(text);
        } else if (search == Search::Listed) {
            QStringList marks(listed.size(), QStringLiteral("?"));
            conditions.append(QStringLiteral("id IN (%1)").arg(marks.join(QStringLiteral(", "))));
            *args += listed;
        }
        // The index folds the case of every letter, LIKE only of ASCII ones: beyond ASCII the
        // LIKE test keeps the matches as they were.
        if (search == Search::Scan || !isAscii(text)) {
            // Used as typed: LIKE ignores ASCII case, and % or _ in the text act as wildcards.
            conditions.append(QStringLiteral("(clientName LIKE ? OR clientPhone LIKE ? OR invoiceNumber LIKE ?)"));
            const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
            *args << pattern << pattern << pattern;
        }
    }
    if (filter.status && *filter.status != QLatin1String("all")) {
        // "due": a balance above 0; "unpaid": a balance and nothing paid; any other text is a
        // stored status.
        const QString owed = QStringLiteral("COALESCE(dueAmount, total - COALESCE(paidAmount, 0)) > 0");
        if (*filter.status == QLatin1String("due")) {
            conditions.append(owed);
        } else if (*filter.status == QLatin1String("unpaid")) {
            conditions.append(QStringLiteral("(") + owed + QStringLiteral(" AND COALESCE(paidAmount, 0) = 0)"));
        } else {
            conditions.append(QStringLiteral("status LIKE ?"));
            *args << *filter.status;
        }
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

bool onlySearch(const DatabaseHelper::InvoiceFilter &filter)
{
    return (!filter.status || *filter.status == QLatin1String("all")) && !filter.from && !filter.to;
}

// Index hits beyond which a page is found faster by walking the rows in order and testing
// each: many matches are met early, while the index would hand over all of them to sort.
constexpr int kDenseHits = 1000;
} // namespace

namespace {
// The bills of these rows, in row order, each with its lines: one line query per 500 bills.
QList<Invoice> withLines(DatabaseHelper &db, const QList<QVariantMap> &rows)
{
    QHash<qint64, QList<InvoiceItem>> linesByInvoice;
    for (qsizetype start = 0; start < rows.size(); start += 500) {
        QVariantList keys;
        QStringList marks;
        for (qsizetype i = start; i < std::min(rows.size(), start + 500); ++i) {
            keys.append(rows.at(i).value(QStringLiteral("id")));
            marks.append(QStringLiteral("?"));
        }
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

int DatabaseHelper::countInvoices(const InvoiceFilter &filter)
{
    database();
    const QString text = filter.searchQuery.value_or(QString());
    const bool indexed = _derivedReady && indexable(text);
    if (indexed && isAscii(text) && onlySearch(filter))
        return int(numberOrZero(rawQuery(
            QStringLiteral("SELECT COUNT(*) AS value FROM invoices_search WHERE invoices_search MATCH ?"),
            {phrase(text)})));
    if (_derivedReady && text.isEmpty() && onlySearch(filter))
        return getInvoiceCount();
    QVariantList args;
    const QString where = whereFor(filter, indexed ? Search::Indexed : Search::Scan, &args);
    QString sql = QStringLiteral("SELECT COUNT(*) AS value FROM invoices");
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    return int(numberOrZero(rawQuery(sql, args)));
}

DatabaseHelper::PaidAndDue DatabaseHelper::sumPaidAndDue(const InvoiceFilter &filter)
{
    database();
    const bool indexed = _derivedReady && indexable(filter.searchQuery.value_or(QString()));
    QVariantList args;
    const QString where = whereFor(filter, indexed ? Search::Indexed : Search::Scan, &args);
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
    database();
    const QString text = filter.searchQuery.value_or(QString());
    Search search = Search::Scan;
    QVariantList hits;
    if (_derivedReady && indexable(text)) {
        const QList<QVariantMap> found = rawQuery(
            QStringLiteral("SELECT rowid AS id FROM invoices_search WHERE invoices_search MATCH ? LIMIT %1")
                .arg(kDenseHits),
            {phrase(text)});
        if (found.size() < kDenseHits) {
            if (found.isEmpty())
                return {};
            for (const QVariantMap &row : found)
                hits.append(row.value(QStringLiteral("id")));
            search = Search::Listed;
        }
    }
    QVariantList args;
    const QString where = whereFor(filter, search, &args, hits);
    const QList<QVariantMap> rows = query(kInvoices, where, args, orderFor(sortBy), limit, offset);
    if (rows.isEmpty())
        return {};

    return withLines(*this, rows);
}

QList<qint64> DatabaseHelper::getUnsyncedInvoiceIds()
{
    QList<qint64> ids;
    for (const QVariantMap &row :
         rawQuery(QStringLiteral("SELECT id FROM invoices WHERE syncState IS NOT 'synced' ORDER BY id")))
        ids.append(row.value(QStringLiteral("id")).toLongLong());
    return ids;
}

QList<Invoice> DatabaseHelper::getInvoices(const QList<qint64> &ids)
{
    QList<QVariantMap> rows;
    for (qsizetype start = 0; start < ids.size(); start += 500) {
        QVariantList keys;
        QStringList marks;
        for (qsizetype i = start; i < std::min(ids.size(), start + 500); ++i) {
            keys.append(ids.at(i));
            marks.append(QStringLiteral("?"));
        }
        rows += query(kInvoices, QStringLiteral("id IN (%1)").arg(marks.join(QStringLiteral(", "))), keys,
                      QStringLiteral("id ASC"));
    }
    return withLines(*this, rows);
}

QList<DatabaseHelper::InvoiceLink> DatabaseHelper::getInvoiceLinks()
{
    QList<InvoiceLink> links;
    for (const QVariantMap &row : rawQuery(QStringLiteral("SELECT id, remoteId, syncState FROM invoices"))) {
        InvoiceLink link;
        link.id = row.value(QStringLiteral("id")).toLongLong();
        const QVariant remote = row.value(QStringLiteral("remoteId"));
        if (!remote.isNull())
            link.remoteId = remote.toString();
        link.syncState = row.value(QStringLiteral("syncState")).toString();
        links.append(link);
    }
    return links;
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
    return QStringLiteral("SELECT %1 AS value FROM invoice_figures WHERE id = 1").arg(QLatin1String(column));
}
} // namespace

double DatabaseHelper::getTotalOutstanding()
{
    database();
    if (_derivedReady)
        return numberOrZero(rawQuery(keptFigure("outstanding")));
    return numberOrZero(
        rawQuery(QStringLiteral("SELECT SUM(dueAmount) AS value FROM invoices WHERE dueAmount > 0")));
}

int DatabaseHelper::getInvoiceCount(const std::optional<QDateTime> &from)
{
    database();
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
    if (from)
        return numberOrZero(rawQuery(QStringLiteral("SELECT SUM(total) AS value FROM invoices WHERE date >= ?"),
                                     {Dates::toIso(*from)}));
    if (_derivedReady)
        return numberOrZero(rawQuery(keptFigure("sales")));
    return numberOrZero(rawQuery(QStringLiteral("SELECT SUM(total) AS value FROM invoices")));
}

qint64 DatabaseHelper::getMaxInvoiceSequence()
{
    database();
    if (!_derivedReady) {
        qint64 best = 0;
        for (const QVariantMap &row : rawQuery(QStringLiteral("SELECT invoiceNumber FROM invoices")))
            best = std::max(best, Invoice::sequenceOf(row.value(QStringLiteral("invoiceNumber")).toString()).value_or(0));
        return best;
    }
    // Values of numbers written since the last call are worked out first (few rows).
    const QList<QVariantMap> fresh = rawQuery(QStringLiteral(
        "SELECT v.invoiceId AS id, i.invoiceNumber AS number FROM invoice_number_values v "
        "JOIN invoices i ON i.id = v.invoiceId WHERE v.value IS NULL"));
    if (!fresh.isEmpty()) {
        transaction([&] {
            for (const QVariantMap &row : fresh)
                update(QStringLiteral("invoice_number_values"),
                       {{QStringLiteral("value"),
                         Invoice::sequenceOf(row.value(QStringLiteral("number")).toString()).value_or(0)}},
                       QStringLiteral("invoiceId = ?"), {row.value(QStringLiteral("id"))});
        });
    }
    const QList<QVariantMap> best = rawQuery(QStringLiteral("SELECT MAX(value) AS value FROM invoice_number_values"));
    return best.isEmpty() ? 0 : best.first().value(QStringLiteral("value")).toLongLong();
}
