#include "services/storage/database_helper.h"
#include "services/storage/database_helper_bill_rows.h"
#include "services/storage/page_order.h"
#include "services/storage/short_search.h"
#include "services/storage/store_worker.h"

#include "platform/log.h"
#include "utils/format.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

using PageOrder::SortKey;
using storage_detail::billColumns;
using storage_detail::billSortKeys;
using storage_detail::billsWithLines;
using storage_detail::numberOrZero;
using storage_detail::selectBills;

namespace {
// How a search text narrows the bills.
enum class Search {
    Scan,    // LIKE over the three columns of every row the query visits
    Joined,  // the query reads the trigram index's matches joined to their bills (fromFor)
    Dated,   // the period's bills read from the index of dates and amounts, kept when matched
    Nothing, // the index holds no match
};

bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Texts of at least three characters are looked up in the trigram index as they are, which
// reads "%" and "_" as the characters they are, as the searches do.
bool indexable(const QString &text)
{
    // Counted in characters, as the index's trigrams are: an emoji is one.
    return text.size() >= 3 && text.toUcs4().size() >= 3;
}

// Texts of one to three ASCII characters are counted and summed from the kept figures, so that
// the first keys of a search never wait on the index's pages. LIKE folds the case of ASCII
// letters only, and so do the figures.
bool shortIndexable(const QString &text)
{
    return !text.isEmpty() && text.size() <= 3 && isAscii(text);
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

using ShortSearch::containing;

// Terms beyond which a short text is looked for by walking the rows instead.
constexpr int kManyTerms = 300;

// What the trigram index is asked for the bills that may hold the text: the text as a phrase,
// or, for one or two characters, every term that begins with it, as typed and in lower case
// (the index folds case; LIKE beyond ASCII does not, and keeps the matches exact). Empty when
// no bill holds it; none when it begins too many terms to ask for.
std::optional<QString> matchOf(DatabaseHelper &db, const QString &text)
{
    if (indexable(text))
        return phrase(text);
    static const QString beyond = QString::fromUcs4(U"\U0010FFFF", 1);
    QStringList terms;
    const QString lower = text.toLower();
    // A read, which leaves what was read and kept since the last write standing (the list's
    // repeated numbers among them).
    for (const QString &start : lower == text ? QStringList{text} : QStringList{text, lower})
        db.forEachRow(QStringLiteral("SELECT term FROM invoices_search_terms WHERE term >= ? AND term < ? LIMIT ?"),
                      {start, start + beyond, kManyTerms + 1},
                      [&terms](const QSqlQuery &q) { terms << phrase(q.value(0).toString()); });
    terms.removeDuplicates();
    if (terms.size() > kManyTerms)
        return std::nullopt;
    return terms.join(QStringLiteral(" OR "));
}

// The WHERE clause of a filter and its bound values; `match` (Search::Joined) is bound first,
// for the index's subquery that fromFor puts before the clause.
QString whereFor(const DatabaseHelper::InvoiceFilter &filter, Search search, QVariantList *args,
                 const QString &match = {})
{
    QStringList conditions;
    if (filter.searchQuery && !filter.searchQuery->isEmpty()) {
        const QString &text = *filter.searchQuery;
        if (search == Search::Joined)
            *args << match;
        if (search == Search::Dated) {
            conditions.append(QStringLiteral("id IN (SELECT rowid FROM invoices_search WHERE invoices_search MATCH ?)"));
            *args << match;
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

// The rows a query reads: the bills, or (Search::Joined, whose match whereFor binds first)
// the index's matches joined to their bills, which visits each match once. A sum reads its
// figures from the index of amounts by key, a few pages, rather than from each whole row.
QString fromFor(Search search, bool amountsOnly = false)
{
    if (search == Search::Dated)
        return QStringLiteral(" FROM invoices INDEXED BY idx_invoices_date_amounts");
    if (search != Search::Joined)
        return QStringLiteral(" FROM invoices");
    return QStringLiteral(" FROM (SELECT rowid AS hit FROM invoices_search WHERE invoices_search MATCH ?)"
                          " CROSS JOIN invoices%1 ON id = hit")
        .arg(amountsOnly ? QStringLiteral(" INDEXED BY idx_invoices_money") : QString());
}

bool onlySearch(const DatabaseHelper::InvoiceFilter &filter)
{
    return (!filter.status || *filter.status == QLatin1String("all")) && !filter.from && !filter.to
        && !filter.regularOnly;
}

// Index hits beyond which a page is found faster by walking the rows in order and testing
// each: many matches are met early, while the index would hand over all of them to sort.
constexpr int kDenseHits = 1000;
// Rows in order that a page of such a search walks at most; matches further on (a name only
// old bills carry) come from the index.
constexpr int kWalk = 4000;

// The values of the sort columns of the bill a page starts after: as stored (the order
// compares stored texts), else, for a bill deleted since, as the record holds them.
QVariantList afterValues(DatabaseHelper &db, const QList<SortKey> &keys, const Invoice &after)
{
    // Named by position: an expression has no plain column name.
    const QList<QVariantMap> rows = db.rawQuery(
        QStringLiteral("SELECT %1 FROM invoices WHERE id = ?").arg(PageOrder::keyColumns(keys)),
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

namespace {
// Logged changes up to which a read folds them at once; a longer log (a pull, the first open
// after the figures were built) is folded in the storage worker, a piece at a time, while the
// reads sum the figures and the changes left.
constexpr int kFoldNow = 300;
// A piece holds the write lock for most of its time, and a save on the GUI thread waits for
// it: its rows follow the time the last one took. Smaller pieces fold fewer bills a second, as
// bills of a month share most of their pieces of text.
constexpr int kFoldPieceMs = 50;
constexpr int kFirstFoldPiece = 1000;
constexpr int kFewestFoldRows = 250;
constexpr int kMostFoldRows = 5000;
// Pieces after which the worker writes the log back.
constexpr int kFoldPiecesPerCheckpoint = 25;

// A piece of one to three ASCII characters as a number: the first in the low byte.
using GramKey = quint32;

// The distinct pieces of one to three ASCII characters of a bill's searched texts, letters in
// lower case, and the empty piece (key 0) that every bill has. Pieces beyond ASCII are left
// out: only ASCII texts are looked up.
void gramsOf(const QString (&texts)[3], QList<GramKey> &out)
{
    out.clear();
    out.append(0);
    const auto fold = [](QChar c) -> GramKey {
        const char16_t u = c.unicode();
        return u >= u'A' && u <= u'Z' ? GramKey(u + 32) : GramKey(u);
    };
    for (const QString &text : texts) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const GramKey first = fold(text.at(i));
            if (first == 0 || first >= 0x80)
                continue;
            out.append(first);
            if (i + 1 >= text.size())
                continue;
            const GramKey second = fold(text.at(i + 1));
            if (second == 0 || second >= 0x80)
                continue;
            out.append(first | second << 8);
            if (i + 2 < text.size()) {
                const GramKey third = fold(text.at(i + 2));
                if (third != 0 && third < 0x80)
                    out.append(first | second << 8 | third << 16);
            }
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

double loggedChanges(DatabaseHelper &db)
{
    // The log's keys run without gaps from its oldest change to its newest. Each end is read
    // apart: MIN and MAX in one select walk every row.
    return numberOrZero(db.rawQuery(QStringLiteral("SELECT (SELECT MAX(seq) FROM invoice_gram_changes) - "
                                                   "(SELECT MIN(seq) FROM invoice_gram_changes) + 1 AS value")));
}

// Bound as the empty text, never as NULL.
QString gramText(GramKey key)
{
    QString text = QStringLiteral("");
    for (GramKey rest = key; rest & 0xff; rest >>= 8)
        text.append(QChar(char16_t(rest & 0xff)));
    return text;
}
} // namespace

bool DatabaseHelper::foldSearchFigures(int rows)
{
    struct Place {
        GramKey gram;
        QString month;
        int kind;
        bool operator==(const Place &o) const { return gram == o.gram && kind == o.kind && month == o.month; }
    };
    struct PlaceHash {
        size_t operator()(const Place &p) const { return qHashMulti(0, p.gram, p.month, p.kind); }
    };
    struct Change {
        int bills = 0;
        double paid = 0;
        double due = 0;
    };
    std::unordered_map<Place, Change, PlaceHash> change;
    qint64 first = -1;
    qint64 last = -1;
    {
        QSqlQuery q = execute(QStringLiteral("SELECT seq, sign, clientName, clientPhone, invoiceNumber, paid, due, "
                                             "month, kind FROM invoice_gram_changes ORDER BY seq LIMIT ?"),
                              {rows});
        QList<GramKey> grams;
        while (q.next()) {
            last = q.value(0).toLongLong();
            if (first < 0)
                first = last;
            const int sign = q.value(1).toInt();
            const double paid = q.value(5).toDouble();
            const double due = q.value(6).toDouble();
            // Undated bills are kept under the empty month, which no period takes in.
            const QString month = q.value(7).isNull() ? QStringLiteral("") : q.value(7).toString();
            const int kind = q.value(8).toInt();
            const QString texts[3] = {q.value(2).toString(), q.value(3).toString(), q.value(4).toString()};
            gramsOf(texts, grams);
            for (GramKey g : std::as_const(grams)) {
                Change &c = change[Place{g, month, kind}];
                c.bills += sign;
                c.paid += sign * paid;
                c.due += sign * due;
            }
        }
    }
    if (last < 0)
        return true;
    // Every place changed goes in one statement, and those that may have lost their last bill
    // in another: a piece of the log changes thousands.
    QJsonArray changed;
    QJsonArray fewer;
    for (const auto &[place, c] : change) {
        if (c.bills == 0 && c.paid == 0 && c.due == 0)
            continue;
        const QJsonArray key{gramText(place.gram), place.month, place.kind};
        changed.append(QJsonArray{key[0], key[1], key[2], c.bills, c.paid, c.due});
        if (c.bills < 0)
            fewer.append(key);
    }
    const auto json = [](const QJsonArray &a) { return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact)); };
    const bool folded = transaction([&] {
        // The changes are read before the write lock is taken, which keeps it short; another
        // connection's fold may have taken them in meanwhile (a read on the GUI thread beside
        // the worker's piece), and then this one leaves them.
        if (numberOrZero(rawQuery(QStringLiteral("SELECT MIN(seq) AS value FROM invoice_gram_changes"))) != double(first))
            return false;
        execute(QStringLiteral("INSERT INTO invoice_gram_totals (gram, month, kind, bills, paid, due) "
                               "SELECT json_extract(value, '$[0]'), json_extract(value, '$[1]'), "
                               "json_extract(value, '$[2]'), json_extract(value, '$[3]'), json_extract(value, '$[4]'), "
                               "json_extract(value, '$[5]') FROM json_each(?) WHERE true "
                               "ON CONFLICT (gram, month, kind) DO UPDATE SET bills = bills + excluded.bills, "
                               "paid = paid + excluded.paid, due = due + excluded.due"),
                {json(changed)});
        // A place no bill holds any more starts again from nothing.
        if (!fewer.isEmpty())
            execute(QStringLiteral("DELETE FROM invoice_gram_totals WHERE bills <= 0 AND (gram, month, kind) IN "
                                   "(SELECT json_extract(value, '$[0]'), json_extract(value, '$[1]'), "
                                   "json_extract(value, '$[2]') FROM json_each(?))"),
                    {json(fewer)});
        execute(QStringLiteral("DELETE FROM invoice_gram_changes WHERE seq <= ?"), {last});
        return true;
    });
    if (!folded)
        return false;
    return numberOrZero(rawQuery(QStringLiteral("SELECT EXISTS (SELECT 1 FROM invoice_gram_changes) AS value"))) == 0;
}

void DatabaseHelper::scheduleFold()
{
    if (!QCoreApplication::instance())
        return;
    const QString connection = _openConnection();
    if (connection.isEmpty() || _foldingConnection == connection)
        return;
    _foldingConnection = connection;
    _foldPiece(connection, kFirstFoldPiece, 1);
}

void DatabaseHelper::_foldPiece(const QString &connection, int rows, int pieces)
{
    struct Piece {
        bool empty = false;
        qint64 ns = 0;
    };
    auto piece = std::make_shared<Piece>();
    QFuture<void> done = StoreWorker::run([this, rows, pieces, piece] {
        QElapsedTimer clock;
        clock.start();
        piece->empty = foldSearchFigures(rows);
        piece->ns = clock.nsecsElapsed();
        // The worker's commits leave the write-ahead log to grow (pulls write it back beside
        // their slices): what the pieces add is written back here now and then, and at the
        // end, not by the GUI thread's next commit.
        try {
            // A long fold leaves thousands of frames in the log, which every read then looks
            // through: at its end the log starts again from nothing.
            if (piece->empty && pieces > 1)
                restartLog();
            else if (piece->empty || pieces % kFoldPiecesPerCheckpoint == 0)
                checkpoint();
        } catch (const std::exception &) {
            // Another connection writes it back now.
        }
    });
    // Each piece is queued from the GUI thread after the last ended, so a pull's slices and a
    // close (which stops the worker between two pieces) come in between.
    done.then(QCoreApplication::instance(), [this, connection, rows, pieces, piece](QFuture<void> f) {
        bool more = false;
        try {
            f.waitForFinished();
            more = !piece->empty;
        } catch (const StoreWorker::Stopped &) {
            // The file was closed: its log waits for the next read.
        } catch (const std::exception &e) {
            Log::error(QStringLiteral("Folding the bill search figures"), e);
        }
        if (_foldingConnection != connection)
            return;
        // A read that asked for a fold while this piece ran found it going: what was written
        // since is folded on (the reads fold none themselves).
        if (!more && _openConnection() == connection)
            more = loggedChanges(*this) > 0;
        if (!more || _openConnection() != connection) {
            _foldingConnection.clear();
            return;
        }
        // Halved or doubled at most: a piece whose commit wrote the log back is not the rule.
        const double ms = std::max(1.0, double(piece->ns) / 1e6);
        const int next = std::clamp(int(rows * kFoldPieceMs / ms), rows / 2, rows * 2);
        _foldPiece(connection, std::clamp(next, kFewestFoldRows, kMostFoldRows), pieces + 1);
    });
}

bool DatabaseHelper::_catchUpFigures()
{
    const double logged = loggedChanges(*this);
    // Reads within the worker's own work leave the folding to the GUI thread.
    if (const QCoreApplication *app = QCoreApplication::instance(); app && QThread::currentThread() != app->thread())
        return logged > kFoldNow;
    if (logged <= kFoldNow) {
        // Folded in the worker too: a fold writes, and on the window's thread its commit waits
        // on the disk. The reads meanwhile add the changes left to the figures.
        if (logged > 0)
            scheduleFold();
        return false;
    }
    scheduleFold();
    return true;
}

DatabaseHelper::SearchFigures DatabaseHelper::searchFigures(const QString &gram, const FigureScope &scope)
{
    // A key's page and its counts ask for the same figures, which with a long log still to
    // fold are a pass over all of it: asked again with nothing written since, they are kept.
    const QCoreApplication *app = QCoreApplication::instance();
    const bool gui = app && QThread::currentThread() == app->thread();
    const FiguresAsked asked{gram, scope, _openConnection(), writeCount()};
    if (gui && _lastFigures.held && _lastFigures.asked == asked)
        return _lastFigures.figures;
    _catchUpFigures();
    // The scope's conditions, which the log and the figures both have columns for.
    QString scoped = QStringLiteral("(kind & ?) = ?");
    QVariantList scopeArgs{scope.kinds, scope.kinds};
    if (!scope.firstMonth.isEmpty()) {
        scoped += QStringLiteral(" AND month >= ? AND month < ?");
        scopeArgs << scope.firstMonth << scope.beforeMonth;
    }
    // One statement: a fold between two reads would count its changes twice or not at all.
    QString matching = QStringLiteral("1");
    QVariantList args;
    if (!gram.isEmpty()) {
        matching = kLikeThree;
        const QString pattern = containing(gram);
        args << pattern << pattern << pattern;
    }
    args << scopeArgs << (gram.isEmpty() ? QStringLiteral("") : ShortSearch::asciiLower(gram)) << scopeArgs;
    const QList<QVariantMap> rows = rawQuery(
        QStringLiteral("SELECT f.bills + l.bills AS bills, f.paid + l.paid AS paid, f.due + l.due AS due "
                       "FROM (SELECT COALESCE(SUM(sign), 0) AS bills, COALESCE(SUM(sign * paid), 0) AS paid, "
                       "COALESCE(SUM(sign * due), 0) AS due FROM invoice_gram_changes WHERE %1 AND %2) l, "
                       "(SELECT COALESCE(SUM(bills), 0) AS bills, COALESCE(SUM(paid), 0) AS paid, "
                       "COALESCE(SUM(due), 0) AS due FROM invoice_gram_totals WHERE gram = ? AND %2) f")
            .arg(matching, scoped),
        args);
    SearchFigures out;
    if (!rows.isEmpty()) {
        out.bills = rows.first().value(QStringLiteral("bills")).toInt();
        out.paid = rows.first().value(QStringLiteral("paid")).toDouble();
        out.due = rows.first().value(QStringLiteral("due")).toDouble();
    }
    // Folding what this read asked for counts as a write: kept as of after it.
    if (gui)
        _lastFigures = {true, FiguresAsked{gram, scope, asked.connection, writeCount()}, out};
    return out;
}

namespace {
// Dated bills up to which a count or sum tests each bill of the period (read from the date
// index) rather than every match of the search.
constexpr int kFewDated = 2000;
// Dated bills up to which a count or sum reads the period from the index of dates and amounts,
// keeping the bills among the search's matches, rather than reading each match's row for its
// date: a common name's matches lie all over the file, and the first sum after a start found
// them outside the cache (a year of bills and a name's 10,000 matches: 18 ms against 5). A
// status or a text the index does not hold is read from the rows of the period's matches alone.
constexpr int kDatedFromIndex = 20000;

// How a count or sum over the filter's bills meets its search, and the index's match.
std::pair<Search, QString> aggregateSearch(DatabaseHelper &db, bool derivedReady,
                                           const DatabaseHelper::InvoiceFilter &filter)
{
    const QString text = filter.searchQuery.value_or(QString());
    if (!derivedReady || text.isEmpty())
        return {Search::Scan, {}};
    bool fromDates = false;
    if (filter.from || filter.to) {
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
        // Counted from the index the period's sum then reads: its pages are read once.
        const double few = numberOrZero(db.rawQuery(
            QStringLiteral("SELECT COUNT(*) AS value FROM (SELECT 1 FROM invoices INDEXED BY idx_invoices_date_amounts "
                           "WHERE %1 LIMIT %2)")
                .arg(dated.join(QStringLiteral(" AND ")))
                .arg(kDatedFromIndex + 1),
            args));
        if (few < kFewDated)
            return {Search::Scan, {}};
        fromDates = few <= kDatedFromIndex;
    }
    const std::optional<QString> match = matchOf(db, text);
    if (!match)
        return {Search::Scan, {}};
    if (match->isEmpty())
        return {Search::Nothing, {}};
    return {fromDates ? Search::Dated : Search::Joined, *match};
}
} // namespace

int DatabaseHelper::countInvoices(const InvoiceFilter &filter)
{
    database();
    // Every bill: the kept count, whatever the search figures' log holds. A long log is set
    // folding in the worker now, for the searches to come.
    if (_derivedReady && filter.searchQuery.value_or(QString()).isEmpty() && !filter.regularOnly && !filter.from
        && !filter.to && (!filter.status || *filter.status == QLatin1String("all"))) {
        _catchUpFigures();
        return getInvoiceCount();
    }
    if (const std::optional<SearchFigures> kept = keptFigures(filter))
        return kept->bills;
    const QString text = filter.searchQuery.value_or(QString());
    const auto [search, match] = aggregateSearch(*this, _derivedReady, filter);
    if (search == Search::Nothing)
        return 0;
    if (search == Search::Joined && isAscii(text) && onlySearch(filter))
        return int(numberOrZero(rawQuery(
            QStringLiteral("SELECT COUNT(*) AS value FROM invoices_search WHERE invoices_search MATCH ?"), {match})));
    QVariantList args;
    const QString where = whereFor(filter, search, &args, match);
    QString sql = QStringLiteral("SELECT COUNT(*) AS value") + fromFor(search, true);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    return int(numberOrZero(rawQuery(sql, args)));
}

namespace {
// The kinds of bill (DatabaseHelper::kGram... bits that must be set) a status keeps; none for
// a status the short-search figures cannot tell.
std::optional<int> kindsOf(const std::optional<QString> &status)
{
    if (!status || *status == QLatin1String("all"))
        return 0;
    if (*status == QLatin1String("due"))
        return DatabaseHelper::kGramOwes;
    if (*status == QLatin1String("unpaid"))
        return DatabaseHelper::kGramOwes | DatabaseHelper::kGramNothingPaid;
    // Matched with LIKE: "paid" in any case of letters.
    if (ShortSearch::asciiLower(*status) == QLatin1String("paid"))
        return DatabaseHelper::kGramMarkedPaid;
    return std::nullopt;
}

// The filter's bills (its search and status) dated within `dated`, summed by testing each.
DatabaseHelper::SearchFigures sumOfDated(DatabaseHelper &db, const DatabaseHelper::InvoiceFilter &filter,
                                         const QString &dated, const QVariantList &datedArgs)
{
    DatabaseHelper::InvoiceFilter undated = filter;
    undated.from.reset();
    undated.to.reset();
    QVariantList args;
    QString where = whereFor(undated, Search::Scan, &args);
    where = where.isEmpty() ? dated : where + QStringLiteral(" AND ") + dated;
    const QList<QVariantMap> rows = db.rawQuery(
        QStringLiteral("SELECT COUNT(*) AS bills, COALESCE(SUM(COALESCE(paidAmount, 0)), 0) AS paid, "
                       "COALESCE(SUM(%1), 0) AS due FROM invoices WHERE %2")
            .arg(QLatin1String(DatabaseHelper::kOwedSql), where),
        args + datedArgs);
    DatabaseHelper::SearchFigures out;
    if (!rows.isEmpty()) {
        out.bills = rows.first().value(QStringLiteral("bills")).toInt();
        out.paid = rows.first().value(QStringLiteral("paid")).toDouble();
        out.due = rows.first().value(QStringLiteral("due")).toDouble();
    }
    return out;
}

int countDated(DatabaseHelper &db, const QString &dated, const QVariantList &args, int atMost)
{
    return int(numberOrZero(db.rawQuery(
        QStringLiteral("SELECT COUNT(*) AS value FROM (SELECT 1 FROM invoices WHERE %1 LIMIT %2)").arg(dated).arg(atMost),
        args)));
}
} // namespace

std::optional<DatabaseHelper::SearchFigures> DatabaseHelper::keptFigures(const InvoiceFilter &filter)
{
    const QString text = filter.searchQuery.value_or(QString());
    const std::optional<int> kinds = kindsOf(filter.status);
    if (!_derivedReady || filter.regularOnly || !kinds || !(text.isEmpty() || shortIndexable(text))
        || filter.from.has_value() != filter.to.has_value())
        return std::nullopt;
    // While the worker folds a long log, the figures are read with a pass over all of it (the
    // first open after they were built: every bill); with no text and no status the indexes
    // of the bills count and sum them in a few pages.
    if (text.isEmpty() && *kinds == 0 && _catchUpFigures())
        return std::nullopt;
    if (!filter.from)
        return searchFigures(text, {{}, {}, *kinds});
    // Dates are compared as stored texts: the figures' month is the first seven characters,
    // so the months from the one `from` starts with up to before the one after `to`'s hold
    // every bill of the period, and those of the two ends outside it are taken off.
    const QString from = Dates::toIso(*filter.from);
    const QString to = Dates::toIso(*filter.to);
    if (from > to)
        return SearchFigures{};
    const QString first = from.left(7);
    const QDate last = QDate::fromString(to.left(7), QStringLiteral("yyyy-MM"));
    const QString before = last.isValid() ? last.addMonths(1).toString(QStringLiteral("yyyy-MM")) : QString();
    if (first.size() != 7 || before.size() != 7)
        return std::nullopt;
    const QString head = QStringLiteral("date >= ? AND date < ?");
    const QString tail = QStringLiteral("date > ? AND date < ?");
    const QVariantList headArgs{first, from};
    const QVariantList tailArgs{to, before};
    const int ends = countDated(*this, head, headArgs, INT_MAX) + countDated(*this, tail, tailArgs, INT_MAX);
    // A short period (today, a week) holds fewer bills than the ends of its months.
    const QString within = QStringLiteral("date >= ? AND date <= ?");
    if (countDated(*this, within, {from, to}, ends + 1) <= ends)
        return sumOfDated(*this, filter, within, {from, to});
    SearchFigures out = searchFigures(text, {first, before, *kinds});
    for (const auto &[dated, args] : {std::pair{head, headArgs}, std::pair{tail, tailArgs}}) {
        const SearchFigures outside = sumOfDated(*this, filter, dated, args);
        out.bills -= outside.bills;
        out.paid -= outside.paid;
        out.due -= outside.due;
    }
    return out;
}

DatabaseHelper::PaidAndDue DatabaseHelper::sumPaidAndDue(const InvoiceFilter &filter)
{
    database();
    if (const std::optional<SearchFigures> kept = keptFigures(filter))
        return {kept->paid, kept->due};
    const auto [search, match] = aggregateSearch(*this, _derivedReady, filter);
    if (search == Search::Nothing)
        return {};
    QVariantList args;
    const QString where = whereFor(filter, search, &args, match);
    QString sql = QStringLiteral("SELECT COALESCE(SUM(COALESCE(paidAmount, 0)), 0) AS paid,"
                                 " COALESCE(SUM(%1), 0) AS due")
                      .arg(QLatin1String(kOwedSql))
        + fromFor(search, true);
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
    const QList<SortKey> keys = billSortKeys(sortBy);
    const QString order = PageOrder::orderFor(keys);
    QVariantList afterArgs;
    const QString afterWhere = after ? PageOrder::afterCondition(keys, afterValues(*this, keys, *after), &afterArgs) : QString();
    const auto both = [](const QString &a, const QString &b) {
        return a.isEmpty() ? b : b.isEmpty() ? a : a + QStringLiteral(" AND ") + b;
    };
    const QString page = QStringLiteral(" ORDER BY %1 LIMIT %2 OFFSET %3")
                             .arg(order)
                             .arg(limit)
                             .arg(after ? 0 : std::max(offset, 0));
    // Every row in order, each tested.
    const auto walked = [&] {
        QVariantList args;
        const QString where = both(whereFor(filter, Search::Scan, &args), afterWhere);
        return billsWithLines(*this,
                              selectBills() + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where) + page,
                              args + afterArgs);
    };
    static const QString columns = billColumns().join(QStringLiteral(", "));
    // The row kWalk rows on from the page's start, whatever the filters, bounds a walk that
    // stops at a page of matches: a range of the order's index up to that row. Empty when
    // fewer rows are left.
    const auto walkBound = [&](QVariantList *args) {
        const QList<QVariantMap> rows = rawQuery(
            QStringLiteral("SELECT %1 FROM invoices%2 ORDER BY %3 LIMIT 1 OFFSET %4")
                .arg(PageOrder::keyColumns(keys), afterWhere.isEmpty() ? QString() : QStringLiteral(" WHERE ") + afterWhere,
                     order)
                .arg(kWalk + (after ? 0 : std::max(offset, 0))),
            afterArgs);
        if (rows.isEmpty())
            return QString();
        QVariantList values;
        for (qsizetype i = 0; i < keys.size(); ++i)
            values << rows.first().value(QStringLiteral("k%1").arg(i));
        *args << values.first();
        const QString first = QStringLiteral("%1 %2= ?").arg(keys.first().column,
                                                            keys.first().descending ? QStringLiteral(">") : QStringLiteral("<"));
        return first + QStringLiteral(" AND NOT (") + PageOrder::afterCondition(keys, values, args) + QLatin1Char(')');
    };
    // The index's matches, each read and sorted.
    const auto listed = [&](const QString &match) {
        QVariantList args;
        const QString where = both(whereFor(filter, Search::Joined, &args, match), afterWhere);
        return billsWithLines(*this,
                              QStringLiteral("SELECT ") + columns + fromFor(Search::Joined)
                                  + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where) + page,
                              args + afterArgs);
    };

    if (!_derivedReady || text.isEmpty() || limit <= 0)
        return walked();
    bool dense = false;
    if (shortIndexable(text)) {
        const int matching = searchFigures(text, {}).bills;
        if (matching == 0)
            return {};
        dense = matching >= kDenseHits;
    }
    std::optional<QString> match;
    if (!dense) {
        match = matchOf(*this, text);
        if (match && match->isEmpty())
            return {};
        if (match) {
            const double hits = numberOrZero(rawQuery(
                QStringLiteral("SELECT COUNT(*) AS value FROM (SELECT 1 FROM invoices_search "
                               "WHERE invoices_search MATCH ? LIMIT %1)")
                    .arg(kDenseHits),
                {*match}));
            if (hits == 0)
                return {};
            dense = hits >= kDenseHits;
        } else {
            dense = true;
        }
    }
    if (!dense)
        return listed(*match);
    // Many matches are mostly met within the first rows in order; when they lie further on,
    // the index hands them over.
    QVariantList boundArgs;
    const QString bound = walkBound(&boundArgs);
    QVariantList args;
    const QString where = both(both(whereFor(filter, Search::Scan, &args), afterWhere), bound);
    const QList<Invoice> near =
        billsWithLines(*this, selectBills() + QStringLiteral(" WHERE ") + where + page, args + afterArgs + boundArgs);
    if (near.size() >= limit || bound.isEmpty())
        return near;
    if (!match)
        match = matchOf(*this, text);
    if (!match)
        return walked();
    return listed(*match);
}
