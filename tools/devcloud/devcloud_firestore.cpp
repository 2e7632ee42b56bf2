/*
 * Answers Firestore-style REST requests from one SQLite table, with a document per row keyed by
 * its path. handle() checks the size and shape of a request, sets m_prefix for the names in it,
 * and passes it to a handler, which checks the caller's rights before it reads. Reads go through a
 * shared cache of prepared statements, so a statement is finished before it is used again. Writes
 * go through store() and remove(), which also tell m_sums, so that aggregation queries find the
 * totals in step with the rows. Queries are answered from an index where their shape allows it,
 * and otherwise by loading, filtering and sorting in memory.
 */
#include "devcloud_firestore.h"
#include "devcloud_firestore_values.h"


#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

using namespace DevFirestore;

// The sums run their SQL through the same statement cache as the documents. The lambda keeps the
// this pointer, so it holds good only while the object stays at its address.
DevCloudFirestore::DevCloudFirestore(DevCloud &cloud)
    : DevCloudService(cloud), m_sums([this](const QString &sql) -> QSqlQuery & { return statement(sql); })
{
}

// Can be run again on a store that already exists: tables and indexes are made if absent, and the
// one later column is added after a look at the table's own description. The steps are ordered,
// since the last document index needs that column.
void DevCloudFirestore::createTables(QSqlDatabase &db)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS fs_documents (path TEXT PRIMARY KEY, parent TEXT, "
                          "fields TEXT, createTime TEXT, updateTime TEXT)"));
    q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS fs_documents_parent ON fs_documents (parent, path)"));
    // The index of "updatedAt" (microseconds), which the app's incremental queries range over.
    bool indexed = false;
    // Each row of table_info describes one column, with the column's name at position 1.
    q.exec(QStringLiteral("PRAGMA table_info(fs_documents)"));
    while (q.next())
        indexed = indexed || q.value(1).toString() == QLatin1String("updatedAtMicros");
    // CREATE TABLE above does not name updatedAtMicros, so a new store passes through here too.
    // Its table is empty then and the filling loops have nothing to do.
    if (!indexed) {
        q.exec(QStringLiteral("ALTER TABLE fs_documents ADD COLUMN updatedAtMicros INTEGER"));
        // A store kept before the index had it: filled from the documents once.
        QList<QPair<QString, qint64>> times;
        // The times are collected first because q also runs the updates: preparing another
        // statement on it ends the SELECT it was reading. Documents without a usable updatedAt are
        // passed over and keep NULL in the column.
        q.exec(QStringLiteral("SELECT path, fields FROM fs_documents"));
        while (q.next())
            if (const auto micros = updatedAtOf(QJsonDocument::fromJson(q.value(1).toByteArray()).object()))
                times.append({q.value(0).toString(), *micros});
        for (const auto &[path, micros] : times) {
            q.prepare(QStringLiteral("UPDATE fs_documents SET updatedAtMicros = ? WHERE path = ?"));
            q.addBindValue(micros);
            q.addBindValue(path);
            q.exec();
        }
    }
    // Has to follow the ALTER TABLE, since an index can't be made on a column that doesn't exist
    // yet. Parent comes first so that one collection's rows lie together, in order of time.
    q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS fs_documents_updated ON fs_documents (parent, updatedAtMicros)"));
    DevCloudSums::createTables(db);
}

// The rules of firestore.rules: a signed-in user reads and writes users/<own uid> and all
// below it, and reads the version record app_config/version; nothing else is open.
bool DevCloudFirestore::mayRead(const QString &caller, const QString &path) const
{
    // The caller "owner" passes before any other rule is looked at, here and in mayWrite().
    if (caller == QLatin1String("owner"))
        return true;
    if (caller.isEmpty())
        return false;
    if (path == QLatin1String("app_config/version"))
        return true;
    // Works for documents and collections alike, as only the first two segments count. For caller
    // u1, "users/u1" and "users/u1/items" are readable, while "users/u2/items" is not.
    const QStringList segments = path.split(QLatin1Char('/'));
    // The "users" collection itself is nobody's to list.
    return segments.size() >= 2 && segments.first() == QLatin1String("users") && segments.at(1) == caller;
}

bool DevCloudFirestore::mayWrite(const QString &caller, const QString &path) const
{
    if (caller == QLatin1String("owner"))
        return true;
    // The owner has already returned above, so the cloud's switches for denying writes or refusing
    // a path affect other callers only. Unlike mayRead(), nothing here opens app_config/version to
    // a signed-in user.
    if (m_cloud.firestoreWritesDenied() || caller.isEmpty() || m_cloud.firestoreWriteRefused(path))
        return false;
    const QStringList segments = path.split(QLatin1Char('/'));
    return segments.size() >= 2 && segments.first() == QLatin1String("users") && segments.at(1) == caller;
}

// Turns a full resource name into the path used as the table's key, or an empty string if it is
// not a document of the database now addressed. m_prefix comes from the current request, so a name
// from another project fails the prefix test.
QString DevCloudFirestore::docPathOfName(const QString &name) const
{
    // "projects/<id>/databases/(default)/documents/<path>"
    const QString prefix = m_prefix + QLatin1Char('/');
    if (!name.startsWith(prefix))
        return {};
    const QString path = name.mid(prefix.size());
    const QStringList segments = path.split(QLatin1Char('/'));
    // Collections and document ids alternate, so a document has an even number of segments:
    // "users/u1" has 2 and passes, "users/u1/items" has 3 and is refused. An empty segment, as in
    // "users//x/y", is refused as well.
    if (segments.size() % 2 != 0 || segments.contains(QString()) || hasDotSegment(path))
        return {};
    return path;
}


// Returns false when the request is not one this service answers, leaving the response alone; true
// means the response is filled, be it with a result or an error. Verbs after a colon are tried
// first, since otherwise they would be taken for part of a document path.
bool DevCloudFirestore::handle(const DevRequest &r, DevResponse &response)
{
    const auto m = documentsRoute().match(r.path);
    if (!m.hasMatch())
        return false;
    m_requestBytes = r.body.size();
    // A body of exactly kMaxRequestBytes still passes. The test comes before any parsing, so an
    // oversized body costs no more than its length.
    if (r.body.size() > kMaxRequestBytes) {
        response = DevResponse::error(400, QStringLiteral("Request payload size exceeds the limit: %1 bytes.").arg(kMaxRequestBytes),
                                      QStringLiteral("INVALID_ARGUMENT"));
        return true;
    }
    // Has to be set before any handler runs: they build document names from it and docPathOfName()
    // strips it off again.
    m_prefix = QStringLiteral("projects/") + m.captured(1) + QStringLiteral("/databases/(default)/documents");
    QString rest = m.captured(2);
    if (r.method == "POST") {
        if (rest == QLatin1String(":commit")) {
            response = commit(r);
            return true;
        }
        if (rest == QLatin1String(":batchWrite")) {
            response = batchWrite(r);
            return true;
        }
        if (rest == QLatin1String(":batchGet")) {
            response = batchGet(r);
            return true;
        }
        // These verbs get an error that names them instead of falling through to the path handling
        // below. The two tested with endsWith may follow a parent path; section() takes the text
        // after the last colon for the message.
        if (rest == QLatin1String(":beginTransaction") || rest == QLatin1String(":rollback")
            || rest == QLatin1String(":listen") || rest == QLatin1String(":write")
            || rest.endsWith(QLatin1String(":listCollectionIds"))
            || rest.endsWith(QLatin1String(":partitionQuery"))) {
            response = invalid(QStringLiteral("devcloud does not implement %1.").arg(rest.section(QLatin1Char(':'), -1)));
            return true;
        }
    }
    for (const QLatin1String verb : {QLatin1String(":runQuery"), QLatin1String(":runAggregationQuery")}) {
        if (!rest.endsWith(verb) || r.method != "POST")
            continue;
        rest.chop(verb.size());
        // The rest still has its leading slash here, which adds an empty first segment and turns
        // the parity round. "/users/u1" splits into 3 parts and is a document; "/users" splits
        // into 2, is a collection, and can't be a query's parent. An empty rest stands for the
        // root.
        if (!rest.isEmpty() && (!rest.startsWith(QLatin1Char('/')) || rest.split(QLatin1Char('/')).size() % 2 == 0))
            return false; // the parent of a query is a document or the root
        if (hasDotSegment(rest))
            response = reservedId(rest.mid(1));
        else if (verb == QLatin1String(":runQuery"))
            response = runQuery(r, rest.mid(1));
        else
            response = runAggregationQuery(r, rest.mid(1));
        return true;
    }
    // What is left must be a slash with at least one character after it, so a bare "/" is not
    // taken as a path.
    if (!rest.startsWith(QLatin1Char('/')) || rest.size() < 2)
        return false;
    const QString path = rest.mid(1);
    if (path.split(QLatin1Char('/')).contains(QString()))
        return false;
    if (hasDotSegment(path)) {
        response = reservedId(path);
        return true;
    }
    if (auto bad = badResourcePath(m_prefix, path)) {
        response = *bad;
        return true;
    }
    // The slash is gone by now, so an even count means a document, the opposite of the parity test
    // for query parents above.
    const bool isDocument = path.split(QLatin1Char('/')).size() % 2 == 0;
    if (r.method == "POST" && !isDocument) {
        response = invalid(QStringLiteral("devcloud does not implement createDocument."));
        return true;
    }
    // A collection can only be listed. PATCH or DELETE on one, and any method not named here, ends
    // in false as not handled.
    if (r.method == "GET")
        response = isDocument ? getDocument(r, path) : listDocuments(r, path);
    else if (r.method == "PATCH" && isDocument)
        response = patchDocument(r, path);
    else if (r.method == "DELETE" && isDocument)
        response = deleteDocument(r, path);
    else
        return false;
    return true;
}

// Gives the prepared query for an SQL text, preparing it on first use. The text is the key, so
// values belong in placeholders: written into the text, each new value would add another entry.
// Two users of the same text share one query object, and running it again ends the earlier read.
QSqlQuery &DevCloudFirestore::statement(const QString &sql) const
{
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        QSqlQuery q(m_cloud.database());
        q.prepare(sql);
        it = m_statements.insert(sql, q);
    }
    return it.value();
}

namespace {
// Ends the statement's read once its rows are taken, so it holds no lock on the store.
struct Finished {
    QSqlQuery &q;
    ~Finished() { q.finish(); }
};
} // namespace

// Returns nullopt when there is no such row or the read fails. A document that exists without
// fields gives an empty object instead, so callers can tell the two apart.
std::optional<QJsonObject> DevCloudFirestore::load(const QString &docPath) const
{
    QSqlQuery &q = statement(QStringLiteral("SELECT fields FROM fs_documents WHERE path = ?"));
    const Finished done{q};
    q.bindValue(0, docPath);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return QJsonDocument::fromJson(q.value(0).toByteArray()).object();
}

std::optional<QString> DevCloudFirestore::updateTimeOf(const QString &docPath) const
{
    QSqlQuery &q = statement(QStringLiteral("SELECT updateTime FROM fs_documents WHERE path = ?"));
    const Finished done{q};
    q.bindValue(0, docPath);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return q.value(0).toString();
}

// Inserts or replaces a document and returns the update time that now holds for it. The caller
// passes the fields stored before, or nullopt for a new document, and this comparison alone
// decides whether anything is written. An unchanged write also leaves m_sums alone, as no total
// can have moved.
QString DevCloudFirestore::store(const QString &docPath, const QJsonObject &fields,
                                 const std::optional<QJsonObject> &stored, const QString &now)
{
    // A write that changes nothing keeps the document's update time.
    if (stored && *stored == fields)
        return updateTimeOf(docPath).value_or(now);
    // The UTF-8 text is bound as bytes and stored as text, without a round trip through UTF-16.
    QSqlQuery &q = statement(QStringLiteral("INSERT INTO fs_documents (path, parent, fields, createTime, updateTime, "
                                            "updatedAtMicros) VALUES (?, ?, CAST(? AS TEXT), ?, ?, ?) "
                                            "ON CONFLICT(path) DO UPDATE SET fields = excluded.fields, "
                                            "updateTime = excluded.updateTime, updatedAtMicros = excluded.updatedAtMicros"));
    const Finished done{q};
    q.bindValue(0, docPath);
    // Drops the last segment: "users/u1/items/i7" gets the parent "users/u1/items". Listings find
    // a collection's documents by this exact value, so documents in deeper collections are not
    // mixed in.
    q.bindValue(1, docPath.section(QLatin1Char('/'), 0, -2));
    q.bindValue(2, QJsonDocument(fields).toJson(QJsonDocument::Compact));
    q.bindValue(3, now);
    q.bindValue(4, now);
    const std::optional<qint64> updatedAt = updatedAtOf(fields);
    // A document without a usable updatedAt gets a NULL of the column's type. SQL's >= is never
    // true for NULL, so such a row stays out of updatedSince().
    q.bindValue(5, updatedAt ? QVariant(*updatedAt) : QVariant(QMetaType::fromType<qint64>()));
    q.exec();
    // The sums are told after the row is written, with the same fields, so that they follow the
    // table.
    m_sums.written(docPath, fields);
    return now;
}

// Deletes the one row with this path. Documents in collections below it have rows of their own and
// stay, as they do in Firestore.
void DevCloudFirestore::remove(const QString &docPath)
{
    QSqlQuery &q = statement(QStringLiteral("DELETE FROM fs_documents WHERE path = ?"));
    const Finished done{q};
    q.bindValue(0, docPath);
    q.exec();
    m_sums.removed(docPath);
}

namespace {
// Wraps the text in a one-element array, lets Qt write it, and cuts off the brackets: the text abc
// becomes ["abc"] and then "abc" with its quotes. The compact format matters, as indented output
// would leave line breaks inside the cut.
void appendJsonText(QByteArray &out, const QString &text)
{
    // QJsonDocument escapes it as the rest of the answer is escaped.
    const QByteArray list = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    out.append(list.constData() + 1, list.size() - 2);
}
} // namespace

// Builds the body of a plain listing by hand, in name order, without parsing any stored document.
// The result must be complete JSON by itself, so every comma and bracket depends on what was
// written before it. An empty collection gives {}.
QByteArray DevCloudFirestore::pageText(const QString &collectionPath, qsizetype offset, int pageSize) const
{
    // The stored text is read as the UTF-8 bytes it is, and sent as it is.
    QSqlQuery &q = statement(QStringLiteral("SELECT path, CAST(fields AS BLOB), createTime, updateTime FROM fs_documents "
                                            "WHERE parent = ? ORDER BY path LIMIT ? OFFSET ?"));
    const Finished done{q};
    q.bindValue(0, collectionPath);
    q.bindValue(1, pageSize + 1); // one more tells whether a next page follows
    q.bindValue(2, offset);
    QByteArray out;
    out.reserve(4096 * qsizetype(pageSize));
    out += '{';
    int listed = 0;
    bool more = false;
    if (q.exec()) {
        while (q.next()) {
            // The extra row is never written, it only shows that there is more. With pageSize 300
            // up to 301 rows are asked for; reaching the 301st sets the flag and stops.
            if (listed == pageSize) {
                more = true;
                break;
            }
            out += listed == 0 ? "\"documents\":[{\"name\":" : ",{\"name\":";
            appendJsonText(out, m_prefix + QLatin1Char('/') + q.value(0).toString());
            // A document without fields is sent without the member, as the service does.
            const QByteArray fields = q.value(1).toByteArray();
            // Relies on store() writing compact JSON, where an object without members is exactly
            // these two bytes.
            if (fields != "{}") {
                out += ",\"fields\":";
                out += fields;
            }
            out += ",\"createTime\":";
            appendJsonText(out, q.value(2).toString());
            out += ",\"updateTime\":";
            appendJsonText(out, q.value(3).toString());
            out += '}';
            ++listed;
        }
    }
    // The array was opened together with the first document, so it is closed only if there was
    // one.
    if (listed > 0)
        out += ']';
    if (more) {
        out += listed > 0 ? ",\"nextPageToken\":\"" : "\"nextPageToken\":\"";
        // The token names the first document not yet sent: at offset 300 with 300 listed it
        // encodes "devcloud-page:600". listDocuments() reads it back and expects this same prefix.
        out += ("devcloud-page:" + QByteArray::number(offset + listed)).toBase64(QByteArray::Base64UrlEncoding);
        out += '"';
    }
    out += '}';
    return out;
}

// Gives the document in its wire form, or an empty object if there is none. A found document
// always has a name, so isEmpty() on the result is a sound test for "not found".
QJsonObject DevCloudFirestore::documentJson(const QString &docPath) const
{
    QSqlQuery &q = statement(QStringLiteral("SELECT fields, createTime, updateTime FROM fs_documents WHERE path = ?"));
    const Finished done{q};
    q.bindValue(0, docPath);
    if (!q.exec() || !q.next())
        return {};
    QJsonObject doc{{QStringLiteral("name"), m_prefix + QLatin1Char('/') + docPath},
                    {QStringLiteral("createTime"), q.value(1).toString()},
                    {QStringLiteral("updateTime"), q.value(2).toString()}};
    // A document without fields is sent without the member, as the service does.
    const QJsonObject fields = QJsonDocument::fromJson(q.value(0).toByteArray()).object();
    if (!fields.isEmpty())
        doc.insert(QStringLiteral("fields"), fields);
    return doc;
}

// Names the direct children of a collection in path order. listDocuments() uses it to step to a
// page and load no more than that page's documents.
QStringList DevCloudFirestore::collectionPaths(const QString &collectionPath) const
{
    QSqlQuery &q = statement(QStringLiteral("SELECT path FROM fs_documents WHERE parent = ? ORDER BY path"));
    const Finished done{q};
    q.bindValue(0, collectionPath);
    QStringList paths;
    if (q.exec()) {
        while (q.next())
            paths.append(q.value(0).toString());
    }
    return paths;
}

// Gives the documents of a collection whose indexed updatedAt is at or after the given
// microseconds. It is a first narrowing for runQuery(), which still applies the whole filter to
// what comes back.
QList<QJsonObject> DevCloudFirestore::updatedSince(const QString &collectionPath, qint64 micros) const
{
    QSqlQuery &q = statement(QStringLiteral("SELECT path FROM fs_documents WHERE parent = ? AND updatedAtMicros >= ? "
                                            "ORDER BY path"));
    QStringList paths;
    {
        const Finished done{q};
        q.bindValue(0, collectionPath);
        q.bindValue(1, micros);
        if (q.exec()) {
            while (q.next())
                paths.append(q.value(0).toString());
        }
    }
    QList<QJsonObject> docs;
    for (const QString &path : std::as_const(paths))
        docs.append(documentJson(path));
    return docs;
}

// The text starts with " AND" because it is appended to a "WHERE parent = ?". An empty bound means
// there is none on that side. A lower bound that is included and an upper one that is not give "
// AND path >= ? AND path < ?". With three forms for each side, at most nine texts arise per
// statement in the cache.
QString DevCloudFirestore::NameBounds::sql() const
{
    QString out;
    if (!lower.isEmpty())
        out += lowerIncluded ? QStringLiteral(" AND path >= ?") : QStringLiteral(" AND path > ?");
    if (!upper.isEmpty())
        out += upperIncluded ? QStringLiteral(" AND path <= ?") : QStringLiteral(" AND path < ?");
    return out;
}

// Must give the lower bound before the upper one and skip the same empty ones as sql(), because
// the placeholders are bound by position.
QStringList DevCloudFirestore::NameBounds::values() const
{
    QStringList out;
    if (!lower.isEmpty())
        out.append(lower);
    if (!upper.isEmpty())
        out.append(upper);
    return out;
}

// Translates a filter on document names into a range of paths. Three outcomes matter: no filter
// gives open bounds and so the whole collection, comparisons of __name__ give a range, and
// anything else gives nullopt, meaning SQL on the path alone can't answer it.
std::optional<DevCloudFirestore::NameBounds> DevCloudFirestore::nameBounds(const QJsonObject &where,
                                                                          const QString &collectionPath) const
{
    NameBounds bounds;
    if (where.isEmpty())
        return bounds;
    QJsonArray filters{where};
    // An AND is taken apart into its members, while a single filter is treated as a list of one. A
    // composite nested inside has no fieldFilter member, so it fails the field test below and
    // gives nullopt.
    if (where.contains(QLatin1String("compositeFilter"))) {
        const QJsonObject c = member(where, "compositeFilter").toObject();
        if (member(c, "op").toString() != QLatin1String("AND"))
            return std::nullopt;
        filters = member(c, "filters").toArray();
    }
    for (const QJsonValue &one : std::as_const(filters)) {
        const QJsonObject f = member(one.toObject(), "fieldFilter").toObject();
        const QString path = docPathOfName(member(member(f, "value").toObject(), "referenceValue").toString());
        // A value that names no document of this database became an empty path, whose parent can't
        // equal the collection, so it ends here as well.
        if (member(member(f, "field").toObject(), "fieldPath").toString() != QLatin1String("__name__")
            || path.section(QLatin1Char('/'), 0, -2) != collectionPath)
            return std::nullopt;
        const QString op = member(f, "op").toString();
        // Within one collection the paths order as the names do; of two bounds the narrower holds.
        if (op == QLatin1String("GREATER_THAN") || op == QLatin1String("GREATER_THAN_OR_EQUAL")) {
            const bool included = op == QLatin1String("GREATER_THAN_OR_EQUAL");
            // At equal paths the excluding form is the narrower. ">= b" and then "> a" keeps b
            // included; ">= b" and then "> b" keeps b but excludes it. The upper side mirrors
            // this.
            if (bounds.lower.isEmpty() || path > bounds.lower || (path == bounds.lower && !included))
                bounds.lower = path, bounds.lowerIncluded = included;
        } else if (op == QLatin1String("LESS_THAN") || op == QLatin1String("LESS_THAN_OR_EQUAL")) {
            const bool included = op == QLatin1String("LESS_THAN_OR_EQUAL");
            if (bounds.upper.isEmpty() || path < bounds.upper || (path == bounds.upper && !included))
                bounds.upper = path, bounds.upperIncluded = included;
        } else {
            return std::nullopt;
        }
    }
    return bounds;
}

// Recognises a query that can be answered without reading fields: it selects __name__ alone,
// orders by __name__ ascending and has no end cursor. It expects the orders after runQuery() has
// added the implied one, so a query without orderBy qualifies too.
std::optional<DevCloudFirestore::NameBounds> DevCloudFirestore::keysOnlyRange(const QJsonObject &query,
                                                                             const QJsonObject &where,
                                                                             const QList<QPair<QString, bool>> &orders,
                                                                             const QString &collectionPath) const
{
    const QJsonArray select = member(member(query, "select").toObject(), "fields").toArray();
    if (select.size() != 1 || member(select.first().toObject(), "fieldPath").toString() != QLatin1String("__name__")
        || orders.size() != 1 || orders.first().first != QLatin1String("__name__") || orders.first().second
        || query.contains(QLatin1String("endAt")))
        return std::nullopt;
    return nameBounds(where, collectionPath);
}

// Placeholders are filled in the order of the text: collection, then the bounds, then the limit.
// The documents carry name and times but no fields.
QList<QJsonObject> DevCloudFirestore::namesIn(const QString &collectionPath, const NameBounds &bounds, int limit) const
{
    QSqlQuery &q = statement(QStringLiteral("SELECT path, createTime, updateTime FROM fs_documents WHERE parent = ?")
                             + bounds.sql() + QStringLiteral(" ORDER BY path LIMIT ?"));
    const Finished done{q};
    int at = 0;
    q.bindValue(at++, collectionPath);
    for (const QString &value : bounds.values())
        q.bindValue(at++, value);
    // A limit of 0 means none was asked for; SQLite takes a negative LIMIT as no limit.
    q.bindValue(at, limit > 0 ? limit : -1);
    QList<QJsonObject> docs;
    if (q.exec()) {
        while (q.next())
            docs.append(QJsonObject{{QStringLiteral("name"), m_prefix + QLatin1Char('/') + q.value(0).toString()},
                                    {QStringLiteral("createTime"), q.value(1).toString()},
                                    {QStringLiteral("updateTime"), q.value(2).toString()}});
    }
    return docs;
}

// Loads every document of the collection, one statement run for each. It serves orderings and
// filters that no index here covers.
QList<QJsonObject> DevCloudFirestore::collection(const QString &collectionPath) const
{
    QList<QJsonObject> docs;
    for (const QString &path : collectionPaths(collectionPath))
        docs.append(documentJson(path));
    return docs;
}


DevResponse DevCloudFirestore::getDocument(const DevRequest &r, const QString &docPath)
{
    if (auto bad = unknownParameters(r, {QStringLiteral("mask.fieldPaths")}))
        return *bad;
    // Rights are checked before the lookup, so a caller who may not read the path is told the same
    // whether or not the document exists.
    if (!mayRead(callerOf(r), docPath))
        return denied();
    const QJsonObject doc = documentJson(docPath);
    if (doc.isEmpty())
        return DevResponse::error(404, QStringLiteral("Document \"") + m_prefix + QLatin1Char('/') + docPath
                                      + QStringLiteral("\" not found."),
                                  QStringLiteral("NOT_FOUND"));
    return DevResponse::json(200, withMask(doc, r.query.allQueryItemValues(QStringLiteral("mask.fieldPaths"),
                                                                           QUrl::FullyDecoded)));
}

// Lists a collection in one of three ways. Without orderBy and mask, pageText() sends the stored
// text. With a mask alone, the paths are listed and only the page's documents are loaded. With
// orderBy, the whole collection is loaded and sorted before the page is cut out.
DevResponse DevCloudFirestore::listDocuments(const DevRequest &r, const QString &collectionPath)
{
    if (auto bad = unknownParameters(r, {QStringLiteral("pageSize"), QStringLiteral("pageToken"),
                                         QStringLiteral("orderBy"), QStringLiteral("mask.fieldPaths")}))
        return *bad;
    if (!mayRead(callerOf(r), collectionPath))
        return denied();
    bool ok = true;
    const QString sizeText = r.query.queryItemValue(QStringLiteral("pageSize"));
    // Text that is no integer clears ok and is refused. A missing size counts as 0, and both 0 and
    // anything over 300 become 300, so pageSize is from 1 to 300 below.
    int pageSize = sizeText.isEmpty() ? 0 : sizeText.toInt(&ok);
    if (!ok || pageSize < 0)
        return invalid(QStringLiteral("Invalid value at 'page_size' (TYPE_INT32), \"%1\"").arg(sizeText));
    if (pageSize == 0 || pageSize > 300)
        pageSize = 300;

    // A page token is the offset of the next page, as devcloud issued it.
    qsizetype offset = 0;
    const QString token = r.query.queryItemValue(QStringLiteral("pageToken"), QUrl::FullyDecoded);
    if (!token.isEmpty()) {
        const auto decoded = QByteArray::fromBase64Encoding(token.toLatin1(), QByteArray::Base64UrlEncoding
                                                                                  | QByteArray::AbortOnBase64DecodingErrors);
        const QByteArray text = decoded ? *decoded : QByteArray();
        bool number = false;
        // 14 is the length of "devcloud-page:". The flag number stays false if the decoding failed
        // or the prefix differs, so a token that was not made in this form is refused instead of
        // restarting at the first page.
        offset = text.startsWith("devcloud-page:") ? text.mid(14).toLongLong(&number) : 0;
        if (!number || offset < 0)
            return invalid(QStringLiteral("The page token is not valid."));
    }

    // orderBy: "field [asc|desc], ..."; documents lacking an ordered field are left out.
    QList<QPair<QString, bool>> orders;
    const QString orderText = r.query.queryItemValue(QStringLiteral("orderBy"), QUrl::FullyDecoded).trimmed();
    if (!orderText.isEmpty()) {
        // "age desc, name" gives age descending and name ascending. A trailing comma leaves an
        // empty part, whose first word is empty, and is refused, as are three words or a second
        // word other than asc or desc.
        for (const QString &part : orderText.split(QLatin1Char(','))) {
            const QStringList words = part.simplified().split(QLatin1Char(' '));
            const bool desc = words.size() == 2 && words.at(1).compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0;
            const bool asc = words.size() == 2 && words.at(1).compare(QLatin1String("asc"), Qt::CaseInsensitive) == 0;
            if (words.first().isEmpty() || words.size() > 2 || (words.size() == 2 && !desc && !asc))
                return invalid(QStringLiteral("Invalid orderBy \"%1\".").arg(orderText));
            orders.append({words.first(), desc});
        }
    }
    const QStringList mask = r.query.allQueryItemValues(QStringLiteral("mask.fieldPaths"), QUrl::FullyDecoded);
    QJsonArray documents;
    qsizetype total = 0;
    if (orders.isEmpty() && mask.isEmpty()) {
        // In name order only the page's own documents are read, as a real listing costs.
        DevResponse page;
        page.status = 200;
        page.body = pageText(collectionPath, offset, pageSize);
        return page;
    }
    if (orders.isEmpty()) {
        const QStringList paths = collectionPaths(collectionPath);
        total = paths.size();
        for (qsizetype i = offset; i < paths.size() && documents.size() < pageSize; ++i)
            documents.append(withMask(documentJson(paths.at(i)), mask));
    } else {
        // The total is taken after ordered() has dropped documents that lack a field, because the
        // offset counts positions in this same sorted list.
        const QList<QJsonObject> docs = ordered(collection(collectionPath), orders);
        total = docs.size();
        for (qsizetype i = offset; i < docs.size() && documents.size() < pageSize; ++i)
            documents.append(withMask(docs.at(i), mask));
    }
    QJsonObject out;
    if (!documents.isEmpty())
        out.insert(QStringLiteral("documents"), documents);
    // With offset 4, 3 documents on the page and 9 in total, the next page starts at 7. An offset
    // past the end gives no documents and no further token.
    const qsizetype next = offset + documents.size();
    if (next < total)
        out.insert(QStringLiteral("nextPageToken"),
                   QString::fromLatin1(("devcloud-page:" + QByteArray::number(next)).toBase64(QByteArray::Base64UrlEncoding)));
    return DevResponse::json(200, out);
}

namespace {
// Puts the document's name among its fields as a reference value under __name__, so filters,
// orders and cursors on the name use the same lookup as any other field. It works on a copy, so
// the name doesn't reach the fields sent to the client.
QJsonObject withName(const QJsonObject &doc)
{
    QJsonObject fields = member(doc, "fields").toObject();
    fields.insert(QStringLiteral("__name__"), QJsonObject{{QStringLiteral("referenceValue"), member(doc, "name")}});
    return fields;
}
} // namespace

// Drops documents that lack an ordered field, then sorts the rest. The dropping must come first:
// the comparison dereferences fieldValue() for each order without testing it. With no orders
// everything is kept and sorted by name.
QList<QJsonObject> DevCloudFirestore::ordered(QList<QJsonObject> docs, const QList<QPair<QString, bool>> &orders) const
{
    QList<QJsonObject> kept;
    for (const QJsonObject &doc : docs) {
        const QJsonObject fields = withName(doc);
        if (std::all_of(orders.begin(), orders.end(), [&](const auto &o) { return fieldValue(fields, o.first).has_value(); }))
            kept.append(doc);
    }
    const bool lastDescending = !orders.isEmpty() && orders.last().second;
    std::stable_sort(kept.begin(), kept.end(), [&](const QJsonObject &a, const QJsonObject &b) {
        const QJsonObject fa = withName(a), fb = withName(b);
        for (const auto &o : orders) {
            const int c = compareValues(*fieldValue(fa, o.first), *fieldValue(fb, o.first));
            // The first order that tells the two apart decides, with the sign turned round for a
            // descending one.
            if (c != 0)
                return o.second ? c > 0 : c < 0;
        }
        // Ties fall back to the name in the direction of the last order. With age descending and
        // two equal ages, the document named b comes before a.
        const QString na = member(a, "name").toString(), nb = member(b, "name").toString();
        return lastDescending ? nb < na : na < nb;
    });
    return kept;
}

namespace {
// Checks the field paths and values of a filter; the first fault's message.
std::optional<QString> badFilter(const QJsonObject &filter, QJsonObject &normal)
{
    static const QStringList fieldOps{QStringLiteral("LESS_THAN"), QStringLiteral("LESS_THAN_OR_EQUAL"),
                                      QStringLiteral("GREATER_THAN"), QStringLiteral("GREATER_THAN_OR_EQUAL"),
                                      QStringLiteral("EQUAL"), QStringLiteral("NOT_EQUAL"), QStringLiteral("ARRAY_CONTAINS"),
                                      QStringLiteral("IN"), QStringLiteral("ARRAY_CONTAINS_ANY"), QStringLiteral("NOT_IN")};
    static const QStringList unaryOps{QStringLiteral("IS_NAN"), QStringLiteral("IS_NULL"), QStringLiteral("IS_NOT_NAN"),
                                      QStringLiteral("IS_NOT_NULL")};
    normal = filter;
    if (filter.isEmpty())
        return std::nullopt;
    if (filter.size() != 1)
        return QStringLiteral("A filter must have exactly one kind.");
    if (filter.contains(QLatin1String("fieldFilter"))) {
        QJsonObject f = member(filter, "fieldFilter").toObject();
        if (member(member(f, "field").toObject(), "fieldPath").toString().isEmpty())
            return QStringLiteral("A field filter needs a field path.");
        if (!fieldOps.contains(member(f, "op").toString()))
            return QStringLiteral("Invalid field filter operator \"%1\".").arg(member(f, "op").toString());
        QString error;
        // normalValue() gives no value when it fails, and its message in error becomes the answer.
        const auto value = normalValue(member(f, "value"), QStringLiteral("structured_query.where.field_filter.value"), error);
        if (!value)
            return error;
        f.insert(QStringLiteral("value"), *value);
        normal = QJsonObject{{QStringLiteral("fieldFilter"), f}};
        return std::nullopt;
    }
    if (filter.contains(QLatin1String("unaryFilter"))) {
        const QJsonObject u = member(filter, "unaryFilter").toObject();
        if (member(member(u, "field").toObject(), "fieldPath").toString().isEmpty())
            return QStringLiteral("A unary filter needs a field path.");
        if (!unaryOps.contains(member(u, "op").toString()))
            return QStringLiteral("Invalid unary filter operator \"%1\".").arg(member(u, "op").toString());
        return std::nullopt;
    }
    if (filter.contains(QLatin1String("compositeFilter"))) {
        QJsonObject c = member(filter, "compositeFilter").toObject();
        const QString op = member(c, "op").toString();
        if (op != QLatin1String("AND") && op != QLatin1String("OR"))
            return QStringLiteral("Invalid composite filter operator \"%1\".").arg(op);
        QJsonArray filters;
        // Each member is checked by the same function and replaced by its normal form, so nesting
        // of any depth is covered. The first fault found ends the walk.
        for (const QJsonValue &f : member(c, "filters").toArray()) {
            QJsonObject one;
            if (auto bad = badFilter(f.toObject(), one))
                return bad;
            filters.append(one);
        }
        c.insert(QStringLiteral("filters"), filters);
        normal = QJsonObject{{QStringLiteral("compositeFilter"), c}};
        return std::nullopt;
    }
    // Exactly one member is left at this point, so begin() is the unknown kind to name.
    return QStringLiteral("Invalid JSON payload received. Unknown name \"%1\" at 'structured_query.where': Cannot find field.")
        .arg(filter.begin().key());
}

// -1, 0, 1: the document's order key against a cursor's values (compared in the ordering).
int compareToCursor(const QJsonObject &fields, const QList<QPair<QString, bool>> &orders, const QJsonArray &values)
{
    // A cursor may give fewer values than there are orders. Documents that agree on the given ones
    // then all count as at the cursor.
    for (qsizetype i = 0; i < values.size() && i < orders.size(); ++i) {
        const int c = compareValues(*fieldValue(fields, orders.at(i).first), values.at(i).toObject());
        if (c != 0)
            return orders.at(i).second ? -c : c;
    }
    return 0;
}
} // namespace

// Runs a query over one collection. The request is validated first and the orders completed; then
// the documents come either straight from the name index or from loading, filtering, sorting and
// cutting at the end cursor. The limit and the selection of fields come last, because filter,
// order and cursor may need fields the client didn't select.
DevResponse DevCloudFirestore::runQuery(const DevRequest &r, const QString &parentPath)
{
    const auto body = bodyObject(r);
    if (!body)
        return invalidJson();
    if (auto bad = unknownMembers(*body, {QStringLiteral("structuredQuery")}, QStringLiteral("")))
        return *bad;
    const QJsonObject query = member(*body, "structuredQuery").toObject();
    // offset and startAt are listed as known although they are refused below, so that the client
    // gets the message naming what is not implemented instead of one about an unknown member.
    if (auto bad = unknownMembers(query,
                                  {QStringLiteral("select"), QStringLiteral("from"), QStringLiteral("where"),
                                   QStringLiteral("orderBy"), QStringLiteral("startAt"), QStringLiteral("endAt"),
                                   QStringLiteral("offset"), QStringLiteral("limit")},
                                  QStringLiteral("structured_query")))
        return *bad;
    const QJsonArray from = member(query, "from").toArray();
    if (from.size() != 1 || member(from.first().toObject(), "allDescendants").toBool())
        return invalid(QStringLiteral("Only a query over one collection is served here."));
    // Offsets and start cursors are not served here; answering without them would be wrong silently.
    for (const char *lacking : {"offset", "startAt"}) {
        if (query.contains(QLatin1String(lacking)))
            return invalid(QStringLiteral("devcloud does not implement %1.").arg(QLatin1String(lacking)));
    }
    const QString collectionId = member(from.first().toObject(), "collectionId").toString();
    if (collectionId.isEmpty() || collectionId.contains(QLatin1Char('/')))
        return invalid(QStringLiteral("A query needs a collection id."));
    const QString collectionPath = parentPath.isEmpty() ? collectionId : parentPath + QLatin1Char('/') + collectionId;
    if (auto bad = badResourcePath(m_prefix, collectionPath))
        return *bad;
    if (!mayRead(callerOf(r), collectionPath))
        return denied();

    QJsonObject where;
    if (auto bad = badFilter(member(query, "where").toObject(), where))
        return invalid(*bad);
    QList<QPair<QString, bool>> orders; // field path, descending
    for (const QJsonValue &o : member(query, "orderBy").toArray()) {
        const QString path = member(member(o.toObject(), "field").toObject(), "fieldPath").toString();
        const QString direction = member(o.toObject(), "direction").toString();
        if (path.isEmpty() || !(direction.isEmpty() || direction == QLatin1String("ASCENDING")
                                || direction == QLatin1String("DESCENDING")))
            return invalid(QStringLiteral("Invalid orderBy."));
        orders.append({path, direction == QLatin1String("DESCENDING")});
    }
    // Looks at the orders as the client sent them, so it has to run before the implied order by
    // name is added.
    if (auto bad = needsIndex(m_prefix, collectionId, where, orders, m_cloud.compositeIndexes()))
        return *bad;
    // Every query ends ordered by the document name, in the direction of the last order.
    if (orders.isEmpty() || orders.last().first != QLatin1String("__name__"))
        orders.append({QStringLiteral("__name__"), !orders.isEmpty() && orders.last().second});

    const QJsonValue limitValue = member(query, "limit");
    // The limit may come as a wrapped {"value": 5} or as a bare 5. A missing one reads as 0, which
    // stands for no limit from here on.
    const int limit = limitValue.isObject() ? member(limitValue.toObject(), "value").toInt() : limitValue.toInt();
    if (limit < 0)
        return invalid(QStringLiteral("limit must not be negative."));
    QList<QJsonObject> selected;
    if (const std::optional<NameBounds> range = keysOnlyRange(query, where, orders, collectionPath)) {
        // Names alone in name order, a page of a range of names: read from the index, as the
        // service costs it.
        selected = namesIn(collectionPath, *range, limit);
    } else {
        // If the filter sets a lower bound on updatedAt, the index leaves out older documents
        // before any fields are read. The bound may be wider than the filter, so matches() still
        // tests each document.
        const std::optional<qint64> floor = updatedAtFloor(where);
        for (const QJsonObject &doc : floor ? updatedSince(collectionPath, *floor) : collection(collectionPath)) {
            if (matches(withName(doc), where))
                selected.append(doc);
        }
        selected = ordered(selected, orders);

        // The end cursor: a position in the ordering, by the values of the ordered fields.
        if (query.contains(QLatin1String("endAt"))) {
            const QJsonObject cursor = member(query, "endAt").toObject();
            QJsonArray values;
            for (const QJsonValue &v : member(cursor, "values").toArray()) {
                QString error;
                const auto value = normalValue(v, QStringLiteral("structured_query.endAt"), error);
                if (!value)
                    return invalid(error);
                values.append(*value);
            }
            // The implied __name__ counts as an order here, so a query ordered by age accepts up
            // to two cursor values: an age and a document name.
            if (values.isEmpty() || values.size() > orders.size())
                return invalid(QStringLiteral("Too many cursor values specified. The specified values must match the "
                                              "orderBy constraints of the query."));
            const bool before = member(cursor, "before").toBool();
            QList<QJsonObject> kept;
            for (const QJsonObject &doc : selected) {
                const int c = compareToCursor(withName(doc), orders, values);
                // With age ascending and an end cursor of 30, before keeps 20 but not 30; without
                // it, documents with 30 are kept as well.
                if (before ? c < 0 : c <= 0)
                    kept.append(doc);
            }
            selected = kept;
        }
    }
    // Cut only after sorting and the cursor, or the wrong documents would fill the limit. For a
    // range of names the SQL has already limited the rows, and this changes nothing.
    if (limit > 0 && selected.size() > limit)
        selected = selected.mid(0, limit);

    // Without a select the documents go out whole, which is why a missing select is kept apart
    // from one with an empty list of fields.
    std::optional<QStringList> select;
    if (query.contains(QLatin1String("select"))) {
        select = QStringList();
        for (const QJsonValue &f : member(member(query, "select").toObject(), "fields").toArray())
            select->append(member(f.toObject(), "fieldPath").toString());
    }

    // Taken once, so every result of the reply carries the same read time.
    const QString readTime = m_cloud.timestamp();
    QJsonArray results;
    for (QJsonObject doc : selected) {
        if (select) {
            const QJsonObject fields = projected(member(doc, "fields").toObject(), *select);
            // The member is taken out first and put back only if something was selected, so a
            // document without selected fields is sent without an empty fields object.
            doc.remove(QStringLiteral("fields"));
            if (!fields.isEmpty())
                doc.insert(QStringLiteral("fields"), fields);
        }
        results.append(QJsonObject{{QStringLiteral("document"), doc}, {QStringLiteral("readTime"), readTime}});
    }
    // A query that finds nothing still answers with one element that holds just the read time.
    if (results.isEmpty())
        results.append(QJsonObject{{QStringLiteral("readTime"), readTime}});
    DevResponse response;
    response.status = 200;
    response.body = QJsonDocument(results).toJson(QJsonDocument::Compact);
    return response;
}

// Answers count and sum aggregations over a collection or a range of its names. Count and sums
// take their range from the same bounds, so all results in a reply cover the same documents. One
// aggregation that is not served fails the whole request, and no partial result is sent.
DevResponse DevCloudFirestore::runAggregationQuery(const DevRequest &r, const QString &parentPath)
{
    const auto body = bodyObject(r);
    if (!body)
        return invalidJson();
    if (auto bad = unknownMembers(*body, {QStringLiteral("structuredAggregationQuery")}, QStringLiteral("")))
        return *bad;
    const QJsonObject aggregation = member(*body, "structuredAggregationQuery").toObject();
    if (auto bad = unknownMembers(aggregation, {QStringLiteral("structuredQuery"), QStringLiteral("aggregations")},
                                  QStringLiteral("structured_aggregation_query")))
        return *bad;
    const QJsonObject query = member(aggregation, "structuredQuery").toObject();
    // A collection or a range of its names is served here; anything narrower would be answered
    // wrongly.
    if (auto bad = unknownMembers(query, {QStringLiteral("from"), QStringLiteral("where")}, QStringLiteral("structured_query")))
        return *bad;
    const QJsonArray from = member(query, "from").toArray();
    // Taking the first of an empty array gives an undefined value in Qt, so the id is then empty;
    // the size test right below refuses the request.
    const QString collectionId = member(from.first().toObject(), "collectionId").toString();
    if (from.size() != 1 || member(from.first().toObject(), "allDescendants").toBool() || collectionId.isEmpty()
        || collectionId.contains(QLatin1Char('/')))
        return invalid(QStringLiteral("Only a count of one collection is served here."));
    const QJsonArray aggregations = member(aggregation, "aggregations").toArray();
    if (aggregations.isEmpty())
        return invalid(QStringLiteral("At least one aggregation is required."));
    const QString collectionPath = parentPath.isEmpty() ? collectionId : parentPath + QLatin1Char('/') + collectionId;
    if (!mayRead(callerOf(r), collectionPath))
        return denied();
    QJsonObject where;
    if (auto bad = badFilter(member(query, "where").toObject(), where))
        return invalid(*bad);
    // Open bounds, from a query without a filter, count the whole collection. nullopt means the
    // filter isn't a plain range of names and can't be answered by the SQL below.
    const std::optional<NameBounds> bounds = nameBounds(where, collectionPath);
    if (!bounds)
        return invalid(QStringLiteral("devcloud aggregates only a collection or a range of its names."));

    // Binds the collection and the range's ends from the first placeholder on.
    const auto bind = [&](QSqlQuery &q) {
        int at = 0;
        q.bindValue(at++, collectionPath);
        for (const QString &value : bounds->values())
            q.bindValue(at++, value);
    };
    QSqlQuery &q = statement(QStringLiteral("SELECT COUNT(*) FROM fs_documents WHERE parent = ?") + bounds->sql());
    // Counted once, whatever the aggregations are, and reused for each count among them. The inner
    // block ends the read before the sums run their own statements.
    qint64 count = 0;
    {
        const Finished done{q};
        bind(q);
        if (q.exec() && q.next())
            count = q.value(0).toLongLong();
    }
    // The name must be a single plain identifier: "amount_2" passes, while "a.b" for a nested
    // field and names in backquotes are refused.
    static const QRegularExpression plainField(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    QJsonObject fields;
    for (qsizetype i = 0; i < aggregations.size(); ++i) {
        const QJsonObject a = aggregations.at(i).toObject();
        QString alias = member(a, "alias").toString();
        // The number is the position among all aggregations, named ones included: an unnamed one
        // in second place becomes field_2 even if the first has an alias.
        if (alias.isEmpty())
            alias = QStringLiteral("field_%1").arg(i + 1);
        if (a.contains(QLatin1String("count")) && !a.contains(QLatin1String("sum")) && !a.contains(QLatin1String("avg"))) {
            const QJsonValue upTo = member(member(a, "count").toObject(), "upTo");
            // upTo caps the reported count: 25 documents with upTo 10 give 10, and 7 give 7.
            // Without it the limit is -1 and the full count is sent. Going through QVariant
            // accepts the value as a number or as a string, the form in which JSON APIs of this
            // kind send 64-bit integers.
            const qint64 limit = upTo.isUndefined() ? -1 : member(upTo.toObject(), "value").toVariant().toLongLong();
            fields.insert(alias, QJsonObject{{QStringLiteral("integerValue"),
                                              QString::number(limit >= 0 ? std::min(count, limit) : count)}});
            continue;
        }
        // Each aggregation must hold exactly one kind, so a sum together with a count or avg is
        // refused too.
        if (!a.contains(QLatin1String("sum")) || a.contains(QLatin1String("count")) || a.contains(QLatin1String("avg")))
            return invalid(QStringLiteral("devcloud implements only the count and sum aggregations."));
        const QString field = member(member(member(a, "sum").toObject(), "field").toObject(), "fieldPath").toString();
        if (!plainField.match(field).hasMatch())
            return invalid(QStringLiteral("devcloud sums only top-level fields of plain names."));
        // The bounds go along as SQL text and values in matching order, just as bind() uses them
        // for the count.
        fields.insert(alias, m_sums.sum(collectionPath, field, bounds->sql(), bounds->values()));
    }
    const QJsonArray results{QJsonObject{
        {QStringLiteral("result"), QJsonObject{{QStringLiteral("aggregateFields"), fields}}},
        {QStringLiteral("readTime"), m_cloud.timestamp()}}};
    DevResponse response;
    response.status = 200;
    response.body = QJsonDocument(results).toJson(QJsonDocument::Compact);
    return response;
}
