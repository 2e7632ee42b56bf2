#include "services/storage/database_helper.h"
#include "services/storage/short_search.h"

#include "utils/format.h"

#include <QSet>

#include <algorithm>

namespace {
const QString kInvoices = QStringLiteral("invoices");
const QString kLines = QStringLiteral("invoice_items");

// One column of a page order.
struct SortKey {
    QString column; // a column of invoices, or an expression over them
    bool descending;
};

// The order of a sort key, ties broken by key so that a page can start after any bill.
QList<SortKey> sortKeys(const QString &sortBy)
{
    const QString owed = QLatin1String(DatabaseHelper::kOwedSql);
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
    if (sortBy == QLatin1String("due_low"))
        return {{owed, false}, {QStringLiteral("date"), true}, {QStringLiteral("id"), true}};
    if (sortBy == QLatin1String("name_az"))
        return keys(QStringLiteral("clientName"), false);
    if (sortBy == QLatin1String("name_za"))
        return keys(QStringLiteral("clientName"), true);
    return keys(QStringLiteral("date"), true);
}

QString orderFor(const QList<SortKey> &keys)
{
    QStringList parts;
    for (const SortKey &k : keys)
        parts << k.column + (k.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    return parts.join(QStringLiteral(", "));
}

// The rows that come after a bill whose sort columns hold `values`.
QString afterCondition(const QList<SortKey> &keys, const QVariantList &values, QVariantList *args)
{
    const auto op = [](const SortKey &k) { return k.descending ? QStringLiteral("<") : QStringLiteral(">"); };
    bool oneDirection = true;
    for (const SortKey &k : keys)
        oneDirection = oneDirection && k.descending == keys.first().descending;
    QStringList columns;
    for (const SortKey &k : keys)
        columns << k.column;
    if (oneDirection) {
        // A row value, which the index of the order reads as a range.
        *args += values;
        return QStringLiteral("(%1) %2 (%3)")
            .arg(columns.join(QStringLiteral(", ")), op(keys.first()),
                 QStringList(keys.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
    }
    // Mixed directions: the first column bounds the range, the rest is spelt out.
    QString nested = QStringLiteral("%1 %2 ?").arg(keys.last().column, op(keys.last()));
    QVariantList nestedArgs{values.last()};
    for (qsizetype i = keys.size() - 2; i >= 0; --i) {
        nested = QStringLiteral("%1 %2 ? OR (%1 = ? AND (%3))").arg(keys.at(i).column, op(keys.at(i)), nested);
        nestedArgs = QVariantList{values.at(i), values.at(i)} + nestedArgs;
    }
    *args << values.first();
    *args += nestedArgs;
    return QStringLiteral("%1 %2= ? AND (%3)").arg(keys.first().column, op(keys.first()), nested);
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
    Joined,  // the query reads the bills joined to the trigram index's matches (fromFor)
    Listed,  // the candidates the index found are given
};

bool hasWildcard(const QString &text)
{
    return text.contains(QLatin1Char('%')) || text.contains(QLatin1Char('_'));
}

bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Texts of at least three characters go through the trigram index, which reads "%" and "_" as
// the characters they are, as the searches do.
bool indexable(const QString &text)
{
    return text.size() >= 3;
}

// Texts of one or two ASCII characters are counted and summed from the kept figures. LIKE
// folds the case of ASCII letters only, and so do the figures.
bool shortIndexable(const QString &text)
{
    return !text.isEmpty() && text.size() < 3 && isAscii(text) && !hasWildcard(text);
}

// The text as one FTS5 phrase: a substring match that ignores case.
QString phrase(const QString &text)
{
    QString q = text;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

const QString kLikeThree = QStringLiteral("(clientName LIKE ? ESCAPE '\\' OR clientPhone LIKE ? ESCAPE '\\' "
                                          "OR invoiceNumber LIKE ? ESCAPE '\\')");

// A LIKE pattern (with ESCAPE '\') that finds the text anywhere, "%" and "_" in it taken as
// plain characters.
QString containing(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    t.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    t.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + t + QLatin1Char('%');
}

// The WHERE clause of a filter and its bound values.
QString whereFor(const DatabaseHelper::InvoiceFilter &filter, Search search, QVariantList *args,
                 const QVariantList &listed = {})
{
    QStringList conditions;
    if (filter.searchQuery && !filter.searchQuery->isEmpty()) {
        const QString &text = *filter.searchQuery;
        if (search == Search::Joined) {
            *args << phrase(text);
        } else if (search == Search::Listed) {
            QStringList marks(listed.size(), QStringLiteral("?"));
            conditions.append(QStringLiteral("id IN (%1)").arg(marks.join(QStringLiteral(", "))));
            *args += listed;
        }
        // The index folds the case of every letter, LIKE only of ASCII ones: beyond ASCII the
        // LIKE test keeps the matches as they were.
        if (search == Search::Scan || !isAscii(text)) {
            // LIKE ignores ASCII case; % or _ typed are searched for as themselves.
            conditions.append(kLikeThree);
            const QString pattern = containing(text);
            *args << pattern << pattern << pattern;
        }
    }
    if (filter.status && *filter.status != QLatin1String("all")) {
        // "due": a balance above 0; "unpaid": a balance and nothing paid; any other text is a
        // stored status.
        const QString owed = QLatin1String(DatabaseHelper::kOwedSql) + QStringLiteral(" > 0");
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
    if (filter.regularOnly)
        conditions.append(
            QStringLiteral("UPPER(COALESCE(billType, '')) NOT IN ('TAX INVOICE', 'BILL OF SUPPLY', 'CASH MEMO')"));
    return conditions.join(QStringLiteral(" AND "));
}

// The rows an aggregate reads: the bills, or (Search::Joined, whose phrase whereFor binds
// first) the index's matches joined to their bills, which visits each match once instead of
// testing it against a list of them.
QString fromFor(Search search)
{
    return search == Search::Joined
        ? QStringLiteral(" FROM (SELECT rowid AS hit FROM invoices_search WHERE invoices_search MATCH ?)"
                         " JOIN invoices ON id = hit")
        : QStringLiteral(" FROM invoices");
}

bool onlySearch(const DatabaseHelper::InvoiceFilter &filter)
{
    return (!filter.status || *filter.status == QLatin1String("all")) && !filter.from && !filter.to
        && !filter.regularOnly;
}

// Index hits beyond which a page is found faster by walking the rows in order and testing
// each: many matches are met early, while the index would hand over all of them to sort.
constexpr int kDenseHits = 1000;

// The distinct pieces of one or two characters of a bill's searched texts, ASCII letters in
// lower case, and the empty piece that every bill has. Pieces beyond ASCII are left out: only
// ASCII texts are looked up.
QSet<QString> gramsOf(const QStringList &texts)
{
    // Bound as the empty text, never as NULL.
    QSet<QString> grams{QStringLiteral("")};
    for (const QString &raw : texts) {
        const QString text = ShortSearch::asciiLower(raw);
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i).unicode() >= 0x80)
                continue;
            grams.insert(text.mid(i, 1));
            if (i + 1 < text.size() && text.at(i + 1).unicode() < 0x80)
                grams.insert(text.mid(i, 2));
        }
    }
    return grams;
}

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

// The values of the sort columns of the bill a page starts after: as stored (the order
// compares stored texts), else, for a bill deleted since, as the record holds them.
QVariantList afterValues(DatabaseHelper &db, const QList<SortKey> &keys, const Invoice &after)
{
    // Named by position: an expression has no plain column name.
    QStringList columns;
    for (qsizetype i = 0; i < keys.size(); ++i)
        columns << QStringLiteral("%1 AS k%2").arg(keys.at(i).column).arg(i);
    const QList<QVariantMap> rows = db.rawQuery(
        QStringLiteral("SELECT %1 FROM invoices WHERE id = ?").arg(columns.join(QStringLiteral(", "))),
        {after.id.value_or(-1)});
    QVariantList values;
    if (!rows.isEmpty()) {
        for (qsizetype i = 0; i < keys.size(); ++i)
            values << rows.first().value(QStringLiteral("k%1").arg(i));
        return values;
    }
    const double owed = after.dueAmount ? *after.dueAmount : after.total - after.paidAmount.value_or(0);
    for (const SortKey &k : keys) {
        if (k.column == QLatin1String("date"))
            values << Dates::toIso(after.date);
        else if (k.column == QLatin1String("total"))
            values << after.total;
        else if (k.column == QLatin1String("clientName"))
            values << after.clientName;
        else if (k.column == QLatin1String("id"))
            values << after.id.value_or(-1);
        else
            values << owed;
    }
    return values;
}
} // namespace

void DatabaseHelper::foldSearchFigures()
{
    const QList<QVariantMap> logged = rawQuery(QStringLiteral(
        "SELECT seq, sign, clientName, clientPhone, invoiceNumber, paid, due FROM invoice_gram_log ORDER BY seq"));
    if (logged.isEmpty())
        return;
    QHash<QString, SearchFigures> change;
    for (const QVariantMap &row : logged) {
        const int sign = row.value(QStringLiteral("sign")).toInt();
        const double paid = row.value(QStringLiteral("paid")).toDouble();
        const double due = row.value(QStringLiteral("due")).toDouble();
        const QSet<QString> grams =
            gramsOf({row.value(QStringLiteral("clientName")).toString(), row.value(QStringLiteral("clientPhone")).toString(),
                     row.value(QStringLiteral("invoiceNumber")).toString()});
        for (const QString &g : grams) {
            SearchFigures &f = change[g];
            f.bills += sign;
            f.paid += sign * paid;
            f.due += sign * due;
        }
    }
    const qint64 last = logged.last().value(QStringLiteral("seq")).toLongLong();
    transaction([&] {
        for (auto it = change.cbegin(); it != change.cend(); ++it) {
            if (it->bills == 0 && it->paid == 0 && it->due == 0)
                continue;
            rawQuery(QStringLiteral("INSERT INTO invoice_gram_figures (gram, bills, paid, due) VALUES (?, ?, ?, ?) "
                                    "ON CONFLICT (gram) DO UPDATE SET bills = bills + excluded.bills, "
                                    "paid = paid + excluded.paid, due = due + excluded.due"),
                     {it.key(), it->bills, it->paid, it->due});
        }
        // A piece no bill holds any more starts again from nothing.
        rawQuery(QStringLiteral("DELETE FROM invoice_gram_figures WHERE bills <= 0"));
        rawQuery(QStringLiteral("DELETE FROM invoice_gram_log WHERE seq <= ?"), {last});
    });
}

DatabaseHelper::SearchFigures DatabaseHelper::searchFigures(const QString &gram)
{
    foldSearchFigures();
    const QList<QVariantMap> rows =
        rawQuery(QStringLiteral("SELECT bills, paid, due FROM invoice_gram_figures WHERE gram = ?"),
                 {gram.isEmpty() ? QStringLiteral("") : ShortSearch::asciiLower(gram)});
    SearchFigures out;
    if (!rows.isEmpty()) {
        out.bills = rows.first().value(QStringLiteral("bills")).toInt();
        out.paid = rows.first().value(QStringLiteral("paid")).toDouble();
        out.due = rows.first().value(QStringLiteral("due")).toDouble();
    }
    return out;
}

namespace {
// Dated bills up to which a count or sum tests each bill of the period (read from the date
// index) rather than every match of the search.
constexpr int kFewDated = 2000;

// How a count or sum over the filter's bills meets its search.
Search aggregateSearch(DatabaseHelper &db, bool derivedReady, const DatabaseHelper::InvoiceFilter &filter)
{
    if (!derivedReady || !indexable(filter.searchQuery.value_or(QString())))
        return Search::Scan;
    if (!filter.from && !filter.to)
        return Search::Joined;
    // A short period (today's bills) holds fewer bills than a common name matches.
    QStringList dated;
    QVariantList args;
    if (filter.from) {
        dated << QStringLiteral("date >= ?");
        args << Dates::toIso(*filter.from);
    }
    if (filter.to) {
        dated << QStringLiteral("date <= ?");
        args << Dates::toIso(*filter.to);
    }
    const double few = numberOrZero(db.rawQuery(
        QStringLiteral("SELECT COUNT(*) AS value FROM (SELECT 1 FROM invoices WHERE %1 LIMIT %2)")
            .arg(dated.join(QStringLiteral(" AND ")))
            .arg(kFewDated),
        args));
    return few < kFewDated ? Search::Scan : Search::Joined;
}
} // namespace

int DatabaseHelper::countInvoices(const InvoiceFilter &filter)
{
    database();
    const QString text = filter.searchQuery.value_or(QString());
    if (_derivedReady && onlySearch(filter) && (text.isEmpty() || shortIndexable(text)))
        return searchFigures(text).bills;
    const Search search = aggregateSearch(*this, _derivedReady, filter);
    if (search == Search::Joined && isAscii(text) && onlySearch(filter))
        return int(numberOrZero(rawQuery(
            QStringLiteral("SELECT COUNT(*) AS value FROM invoices_search WHERE invoices_search MATCH ?"),
            {phrase(text)})));
    QVariantList args;
    const QString where = whereFor(filter, search, &args);
    QString sql = QStringLiteral("SELECT COUNT(*) AS value") + fromFor(search);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    return int(numberOrZero(rawQuery(sql, args)));
}

DatabaseHelper::PaidAndDue DatabaseHelper::sumPaidAndDue(const InvoiceFilter &filter)
{
    database();
    const QString text = filter.searchQuery.value_or(QString());
    if (_derivedReady && onlySearch(filter) && (text.isEmpty() || shortIndexable(text))) {
        const SearchFigures f = searchFigures(text);
        return {f.paid, f.due};
    }
    const Search search = aggregateSearch(*this, _derivedReady, filter);
    QVariantList args;
    const QString where = whereFor(filter, search, &args);
    QString sql = QStringLiteral("SELECT COALESCE(SUM(COALESCE(paidAmount, 0)), 0) AS paid,"
                                 " COALESCE(SUM(%1), 0) AS due")
                      .arg(QLatin1String(kOwedSql))
        + fromFor(search);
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
    return readInvoicePage(filter, sortBy, nullptr, limit, offset);
}

QList<Invoice> DatabaseHelper::getInvoicePage(const InvoiceFilter &filter, const QString &sortBy,
                                              const Invoice *after, int limit)
{
    return readInvoicePage(filter, sortBy, after, limit, -1);
}

QList<Invoice> DatabaseHelper::readInvoicePage(const InvoiceFilter &filter, const QString &sortBy,
                                               const Invoice *after, int limit, int offset)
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
    } else if (_derivedReady && shortIndexable(text)) {
        // Few matches are found in the narrow texts the search index keeps; many are met
        // early when the rows are walked in order.
        const int matching = searchFigures(text).bills;
        if (matching == 0)
            return {};
        if (matching < kDenseHits) {
            const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
            const QList<QVariantMap> found = rawQuery(
                QStringLiteral("SELECT id FROM invoices_search_content WHERE c0 LIKE ? OR c1 LIKE ? OR c2 LIKE ?"),
                {pattern, pattern, pattern});
            if (found.isEmpty())
                return {};
            for (const QVariantMap &row : found)
                hits.append(row.value(QStringLiteral("id")));
            search = Search::Listed;
        }
    }
    const QList<SortKey> keys = sortKeys(sortBy);
    QVariantList args;
    QString where = whereFor(filter, search, &args, hits);
    if (after) {
        const QString rest = afterCondition(keys, afterValues(*this, keys, *after), &args);
        where = where.isEmpty() ? rest : where + QStringLiteral(" AND ") + rest;
    }
    const QList<QVariantMap> rows = query(kInvoices, where, args, orderFor(keys), limit, after ? -1 : offset);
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

QList<Invoice> DatabaseHelper::getInvoicesByKeys(const QStringList &ids)
{
    return withLines(*this, ShortSearch::byIds(*this, QStringLiteral("SELECT * FROM ") + kInvoices, ids));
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
    // The bills' own series: a tax invoice's history copy is numbered in the tax invoices'.
    const auto valueOf = [](const QVariantMap &row) -> qint64 {
        Invoice bill;
        bill.billType = row.value(QStringLiteral("billType")).isNull()
            ? std::nullopt
            : std::optional<QString>(row.value(QStringLiteral("billType")).toString());
        if (bill.isBusinessCopy())
            return 0;
        return Invoice::sequenceOf(row.value(QStringLiteral("number")).toString()).value_or(0);
    };
    if (!_derivedReady) {
        qint64 best = 0;
        for (const QVariantMap &row : rawQuery(QStringLiteral("SELECT invoiceNumber AS number, billType FROM invoices")))
            best = std::max(best, valueOf(row));
        return best;
    }
    // Values of numbers written since the last call are worked out first (few rows).
    const QList<QVariantMap> fresh = rawQuery(QStringLiteral(
        "SELECT v.invoiceId AS id, i.invoiceNumber AS number, i.billType AS billType FROM invoice_sequences v "
        "JOIN invoices i ON i.id = v.invoiceId WHERE v.value IS NULL"));
    if (!fresh.isEmpty()) {
        transaction([&] {
            for (const QVariantMap &row : fresh)
                update(QStringLiteral("invoice_sequences"), {{QStringLiteral("value"), valueOf(row)}},
                       QStringLiteral("invoiceId = ?"), {row.value(QStringLiteral("id"))});
        });
    }
    const QList<QVariantMap> best = rawQuery(QStringLiteral("SELECT MAX(value) AS value FROM invoice_sequences"));
    return best.isEmpty() ? 0 : best.first().value(QStringLiteral("value")).toLongLong();
}
