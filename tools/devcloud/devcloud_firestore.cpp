#include "devcloud_firestore.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {
const QRegularExpression &documentsRoute()
{
    static const QRegularExpression re(QStringLiteral("^/v1/projects/([^/]+)/databases/\\(default\\)/documents(.*)$"));
    return re;
}

DevResponse denied()
{
    return DevResponse::error(403, QStringLiteral("Missing or insufficient permissions."),
                              QStringLiteral("PERMISSION_DENIED"));
}

DevResponse invalid(const QString &message)
{
    return DevResponse::error(400, message, QStringLiteral("INVALID_ARGUMENT"));
}

QJsonValue member(const QJsonObject &o, const char *name)
{
    return o.value(QLatin1String(name));
}

// "a.`b.c`.d" -> a, b.c, d
QStringList fieldSegments(const QString &path)
{
    QStringList segments;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (quoted && c == QLatin1Char('\\') && i + 1 < path.size()) {
            current += path.at(++i);
        } else if (c == QLatin1Char('`')) {
            quoted = !quoted;
        } else if (c == QLatin1Char('.') && !quoted) {
            segments << current;
            current.clear();
        } else {
            current += c;
        }
    }
    segments << current;
    return segments;
}

std::optional<QJsonObject> fieldValue(const QJsonObject &fields, const QString &path)
{
    QJsonObject level = fields;
    const QStringList segments = fieldSegments(path);
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QJsonValue v = level.value(segments.at(i));
        if (!v.isObject())
            return std::nullopt;
        if (i + 1 == segments.size())
            return v.toObject();
        level = member(member(v.toObject(), "mapValue").toObject(), "fields").toObject();
    }
    return std::nullopt;
}

// Sets (or, without a value, removes) the field at a path, making maps on the way.
void putField(QJsonObject &fields, const QStringList &segments, const std::optional<QJsonObject> &value)
{
    const QString head = segments.first();
    if (segments.size() == 1) {
        if (value)
            fields.insert(head, *value);
        else
            fields.remove(head);
        return;
    }
    QJsonObject inner = member(member(fields.value(head).toObject(), "mapValue").toObject(), "fields").toObject();
    if (!value && !fields.contains(head))
        return;
    putField(inner, segments.mid(1), value);
    fields.insert(head, QJsonObject{{QStringLiteral("mapValue"), QJsonObject{{QStringLiteral("fields"), inner}}}});
}

qint64 timestampMicros(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^(.{19})(?:\\.(\\d{1,9}))?(Z|[+-]\\d{2}:\\d{2})$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return 0;
    QDateTime t = QDateTime::fromString(m.captured(1) + m.captured(3), Qt::ISODate);
    return t.toSecsSinceEpoch() * 1000000 + (m.captured(2) + QStringLiteral("000000")).left(6).toLongLong();
}

// Firestore's order of value kinds.
int kindRank(const QJsonObject &v)
{
    static const char *kinds[] = {"nullValue",  "booleanValue", "integerValue",   "doubleValue", "timestampValue",
                                  "stringValue", "bytesValue",  "referenceValue", "geoPointValue", "arrayValue",
                                  "mapValue"};
    static const int ranks[] = {0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9};
    for (int i = 0; i < 11; ++i) {
        if (v.contains(QLatin1String(kinds[i])))
            return ranks[i];
    }
    return 10;
}

double number(const QJsonObject &v)
{
    if (v.contains(QLatin1String("integerValue")))
        return member(v, "integerValue").toVariant().toDouble();
    const QJsonValue d = member(v, "doubleValue");
    if (d.isString())
        return d.toString() == QLatin1String("NaN") ? std::nan("") : d.toString().startsWith(QLatin1Char('-'))
            ? -INFINITY : INFINITY;
    return d.toDouble();
}

int compareValues(const QJsonObject &a, const QJsonObject &b);

int compareLists(const QJsonArray &a, const QJsonArray &b)
{
    for (qsizetype i = 0; i < a.size() && i < b.size(); ++i) {
        if (const int c = compareValues(a.at(i).toObject(), b.at(i).toObject()))
            return c;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int compareValues(const QJsonObject &a, const QJsonObject &b)
{
    const int ra = kindRank(a), rb = kindRank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    auto cmp = [](const auto &x, const auto &y) { return x < y ? -1 : y < x ? 1 : 0; };
    switch (ra) {
    case 1:
        return cmp(member(a, "booleanValue").toBool(), member(b, "booleanValue").toBool());
    case 2: {
        const double x = number(a), y = number(b);
        if (std::isnan(x) || std::isnan(y))
            return cmp(!std::isnan(x), !std::isnan(y)); // NaN sorts first
        if (a.contains(QLatin1String("integerValue")) && b.contains(QLatin1String("integerValue")))
            return cmp(member(a, "integerValue").toVariant().toLongLong(), member(b, "integerValue").toVariant().toLongLong());
        return cmp(x, y);
    }
    case 3:
        return cmp(timestampMicros(member(a, "timestampValue").toString()), timestampMicros(member(b, "timestampValue").toString()));
    case 4:
        return cmp(member(a, "stringValue").toString().toUtf8(), member(b, "stringValue").toString().toUtf8());
    case 5:
        return cmp(QByteArray::fromBase64(member(a, "bytesValue").toString().toLatin1()),
                   QByteArray::fromBase64(member(b, "bytesValue").toString().toLatin1()));
    case 6:
        return cmp(member(a, "referenceValue").toString(), member(b, "referenceValue").toString());
    case 8:
        return compareLists(member(member(a, "arrayValue").toObject(), "values").toArray(),
                            member(member(b, "arrayValue").toObject(), "values").toArray());
    default: {
        const QByteArray x = QJsonDocument(a).toJson(QJsonDocument::Compact);
        const QByteArray y = QJsonDocument(b).toJson(QJsonDocument::Compact);
        return cmp(x, y);
    }
    }
}

bool sameValue(const QJsonObject &a, const QJsonObject &b)
{
    return compareValues(a, b) == 0 && !(kindRank(a) == 2 && std::isnan(number(a)));
}

QJsonArray arrayOf(const QJsonObject &v)
{
    return member(member(v, "arrayValue").toObject(), "values").toArray();
}

bool arrayHas(const QJsonArray &values, const QJsonObject &v)
{
    return std::any_of(values.begin(), values.end(), [&](const QJsonValue &x) { return sameValue(x.toObject(), v); });
}

bool matchesFieldFilter(const QJsonObject &fields, const QJsonObject &f)
{
    const auto value = fieldValue(fields, member(member(f, "field").toObject(), "fieldPath").toString());
    if (!value)
        return false; // a missing field matches no filter
    const QString op = member(f, "op").toString();
    const QJsonObject operand = member(f, "value").toObject();
    const bool comparable = kindRank(*value) == kindRank(operand);
    const int c = compareValues(*value, operand);
    if (op == QLatin1String("EQUAL"))
        return sameValue(*value, operand);
    if (op == QLatin1String("NOT_EQUAL"))
        return !sameValue(*value, operand) && kindRank(*value) != 0;
    if (op == QLatin1String("LESS_THAN"))
        return comparable && c < 0;
    if (op == QLatin1String("LESS_THAN_OR_EQUAL"))
        return comparable && c <= 0;
    if (op == QLatin1String("GREATER_THAN"))
        return comparable && c > 0;
    if (op == QLatin1String("GREATER_THAN_OR_EQUAL"))
        return comparable && c >= 0;
    if (op == QLatin1String("IN"))
        return arrayHas(arrayOf(operand), *value);
    if (op == QLatin1String("NOT_IN"))
        return kindRank(*value) != 0 && !arrayHas(arrayOf(operand), *value);
    if (op == QLatin1String("ARRAY_CONTAINS"))
        return arrayHas(arrayOf(*value), operand);
    if (op == QLatin1String("ARRAY_CONTAINS_ANY")) {
        const QJsonArray wanted = arrayOf(operand);
        return std::any_of(wanted.begin(), wanted.end(),
                           [&](const QJsonValue &w) { return arrayHas(arrayOf(*value), w.toObject()); });
    }
    return false;
}

bool matches(const QJsonObject &fields, const QJsonObject &filter)
{
    if (filter.isEmpty())
        return true;
    if (filter.contains(QLatin1String("fieldFilter")))
        return matchesFieldFilter(fields, member(filter, "fieldFilter").toObject());
    if (filter.contains(QLatin1String("unaryFilter"))) {
        const QJsonObject u = member(filter, "unaryFilter").toObject();
        const auto value = fieldValue(fields, member(member(u, "field").toObject(), "fieldPath").toString());
        if (!value)
            return false;
        const QString op = member(u, "op").toString();
        const bool isNull = kindRank(*value) == 0;
        const bool isNan = kindRank(*value) == 2 && std::isnan(number(*value));
        if (op == QLatin1String("IS_NULL"))
            return isNull;
        if (op == QLatin1String("IS_NOT_NULL"))
            return !isNull;
        if (op == QLatin1String("IS_NAN"))
            return isNan;
        return op == QLatin1String("IS_NOT_NAN") && !isNan && !isNull;
    }
    const QJsonObject composite = member(filter, "compositeFilter").toObject();
    const QJsonArray filters = member(composite, "filters").toArray();
    auto one = [&](const QJsonValue &f) { return matches(fields, f.toObject()); };
    if (member(composite, "op").toString() == QLatin1String("OR"))
        return std::any_of(filters.begin(), filters.end(), one);
    return std::all_of(filters.begin(), filters.end(), one);
}

QJsonObject timestamp(const QString &at)
{
    return QJsonObject{{QStringLiteral("timestampValue"), at}};
}
} // namespace

DevCloudFirestore::DevCloudFirestore(DevCloud &cloud) : DevCloudService(cloud) {}

void DevCloudFirestore::createTables(QSqlDatabase &db)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS fs_documents (path TEXT PRIMARY KEY, parent TEXT, "
                          "fields TEXT, createTime TEXT, updateTime TEXT)"));
    q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS fs_documents_parent ON fs_documents (parent, path)"));
}

bool DevCloudFirestore::mayRead(const QString &caller, const QString &path) const
{
    if (caller == QLatin1String("owner"))
        return true;
    const QStringList segments = path.split(QLatin1Char('/'));
    if (segments.first() != QLatin1String("users"))
        return true;
    // The "users" collection itself is nobody's to list.
    return !caller.isEmpty() && segments.size() >= 2 && segments.at(1) == caller;
}

bool DevCloudFirestore::mayWrite(const QString &caller, const QString &path) const
{
    if (caller == QLatin1String("owner"))
        return true;
    if (m_cloud.firestoreWritesDenied() || caller.isEmpty())
        return false;
    const QStringList segments = path.split(QLatin1Char('/'));
    return segments.size() >= 2 && segments.first() == QLatin1String("users") && segments.at(1) == caller;
}

QString DevCloudFirestore::docPathOfName(const QString &name) const
{
    // "projects/<id>/databases/(default)/documents/<path>"
    const int at = name.indexOf(QLatin1String("/documents/"));
    return at < 0 ? QString() : name.mid(at + int(qstrlen("/documents/")));
}

bool DevCloudFirestore::handle(const DevRequest &r, DevResponse &response)
{
    const auto m = documentsRoute().match(r.path);
    if (!m.hasMatch())
        return false;
    m_prefix = QStringLiteral("projects/") + m.captured(1) + QStringLiteral("/databases/(default)/documents");
    QString rest = m.captured(2);
    if (rest == QLatin1String(":commit") && r.method == "POST") {
        response = commit(r);
        return true;
    }
    if (rest.endsWith(QLatin1String(":runQuery")) && r.method == "POST") {
        rest.chop(int(qstrlen(":runQuery")));
        if (!rest.isEmpty() && (!rest.startsWith(QLatin1Char('/')) || rest.split(QLatin1Char('/')).size() % 2 == 0))
            return false; // the parent of a query is a document or the root
        response = runQuery(r, rest.mid(1));
        return true;
    }
    if (!rest.startsWith(QLatin1Char('/')) || rest.size() < 2)
        return false;
    const QString path = rest.mid(1);
    if (path.split(QLatin1Char('/')).contains(QString()))
        return false;
    const bool isDocument = path.split(QLatin1Char('/')).size() % 2 == 0;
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

std::optional<QJsonObject> DevCloudFirestore::load(const QString &docPath) const
{
    QSqlQuery q(m_cloud.database());
    q.prepare(QStringLiteral("SELECT fields FROM fs_documents WHERE path = ?"));
    q.addBindValue(docPath);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return QJsonDocument::fromJson(q.value(0).toByteArray()).object();
}

void DevCloudFirestore::store(const QString &docPath, const QJsonObject &fields, const QString &now)
{
    QSqlQuery q(m_cloud.database());
    q.prepare(QStringLiteral("INSERT INTO fs_documents (path, parent, fields, createTime, updateTime) "
                             "VALUES (?, ?, ?, ?, ?) ON CONFLICT(path) DO UPDATE SET fields = excluded.fields, "
                             "updateTime = excluded.updateTime"));
    q.addBindValue(docPath);
    q.addBindValue(docPath.section(QLatin1Char('/'), 0, -2));
    q.addBindValue(QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact)));
    q.addBindValue(now);
    q.addBindValue(now);
    q.exec();
}

void DevCloudFirestore::remove(const QString &docPath)
{
    QSqlQuery q(m_cloud.database());
    q.prepare(QStringLiteral("DELETE FROM fs_documents WHERE path = ?"));
    q.addBindValue(docPath);
    q.exec();
}

QJsonObject DevCloudFirestore::documentJson(const QString &docPath) const
{
    QSqlQuery q(m_cloud.database());
    q.prepare(QStringLiteral("SELECT fields, createTime, updateTime FROM fs_documents WHERE path = ?"));
    q.addBindValue(docPath);
    if (!q.exec() || !q.next())
        return {};
    return QJsonObject{{QStringLiteral("name"), m_prefix + QLatin1Char('/') + docPath},
                       {QStringLiteral("fields"), QJsonDocument::fromJson(q.value(0).toByteArray()).object()},
                       {QStringLiteral("createTime"), q.value(1).toString()},
                       {QStringLiteral("updateTime"), q.value(2).toString()}};
}

QList<QJsonObject> DevCloudFirestore::collection(const QString &collectionPath) const
{
    QSqlQuery q(m_cloud.database());
    q.prepare(QStringLiteral("SELECT path FROM fs_documents WHERE parent = ? ORDER BY path"));
    q.addBindValue(collectionPath);
    QList<QJsonObject> docs;
    if (q.exec()) {
        while (q.next())
            docs.append(documentJson(q.value(0).toString()));
    }
    return docs;
}

DevResponse DevCloudFirestore::getDocument(const DevRequest &r, const QString &docPath)
{
    if (!mayRead(callerOf(r), docPath))
        return denied();
    const QJsonObject doc = documentJson(docPath);
    if (doc.isEmpty())
        return DevResponse::error(404, QStringLiteral("Document \"") + m_prefix + QLatin1Char('/') + docPath
                                      + QStringLiteral("\" not found."),
                                  QStringLiteral("NOT_FOUND"));
    return DevResponse::json(200, doc);
}

DevResponse DevCloudFirestore::listDocuments(const DevRequest &r, const QString &collectionPath)
{
    if (!mayRead(callerOf(r), collectionPath))
        return denied();
    bool ok = true;
    const QString sizeText = r.query.queryItemValue(QStringLiteral("pageSize"));
    const int pageSize = sizeText.isEmpty() ? 100 : sizeText.toInt(&ok);
    if (!ok || pageSize < 0)
        return invalid(QStringLiteral("Invalid pageSize."));
    // The page token is the name of the last document sent, in base64.
    const QString after = QString::fromUtf8(QByteArray::fromBase64(
        r.query.queryItemValue(QStringLiteral("pageToken"), QUrl::FullyDecoded).toLatin1(), QByteArray::Base64UrlEncoding));

    QSqlQuery q(m_cloud.database());
    q.prepare(QStringLiteral("SELECT path FROM fs_documents WHERE parent = ? AND path > ? ORDER BY path LIMIT ?"));
    q.addBindValue(collectionPath);
    q.addBindValue(after);
    q.addBindValue(pageSize == 0 ? 100 : pageSize);
    QJsonArray documents;
    QString last;
    if (q.exec()) {
        while (q.next()) {
            last = q.value(0).toString();
            documents.append(documentJson(last));
        }
    }
    QJsonObject out;
    if (!documents.isEmpty())
        out.insert(QStringLiteral("documents"), documents);
    if (documents.size() == (pageSize == 0 ? 100 : pageSize)) {
        QSqlQuery more(m_cloud.database());
        more.prepare(QStringLiteral("SELECT 1 FROM fs_documents WHERE parent = ? AND path > ? LIMIT 1"));
        more.addBindValue(collectionPath);
        more.addBindValue(last);
        if (more.exec() && more.next())
            out.insert(QStringLiteral("nextPageToken"),
                       QString::fromLatin1(last.toUtf8().toBase64(QByteArray::Base64UrlEncoding)));
    }
    return DevResponse::json(200, out);
}

DevResponse DevCloudFirestore::runQuery(const DevRequest &r, const QString &parentPath)
{
    const QJsonObject query = member(QJsonDocument::fromJson(r.body).object(), "structuredQuery").toObject();
    const QJsonArray from = member(query, "from").toArray();
    if (from.size() != 1 || member(from.first().toObject(), "allDescendants").toBool())
        return invalid(QStringLiteral("Only a query over one collection is served here."));
    const QString collectionId = member(from.first().toObject(), "collectionId").toString();
    if (collectionId.isEmpty() || collectionId.contains(QLatin1Char('/')))
        return invalid(QStringLiteral("A query needs a collection id."));
    const QString collectionPath = parentPath.isEmpty() ? collectionId : parentPath + QLatin1Char('/') + collectionId;
    if (!mayRead(callerOf(r), collectionPath))
        return denied();

    const QJsonObject where = member(query, "where").toObject();
    QList<QPair<QString, bool>> orders; // field path, descending
    for (const QJsonValue &o : member(query, "orderBy").toArray())
        orders.append({member(member(o.toObject(), "field").toObject(), "fieldPath").toString(),
                       member(o.toObject(), "direction").toString() == QLatin1String("DESCENDING")});

    QList<QJsonObject> selected;
    for (const QJsonObject &doc : collection(collectionPath)) {
        const QJsonObject fields = member(doc, "fields").toObject();
        // Ordering by a field leaves out documents that lack it.
        const bool hasOrderFields = std::all_of(orders.begin(), orders.end(),
                                                [&](const auto &o) { return fieldValue(fields, o.first).has_value(); });
        if (hasOrderFields && matches(fields, where))
            selected.append(doc);
    }
    const bool lastDescending = !orders.isEmpty() && orders.last().second;
    std::stable_sort(selected.begin(), selected.end(), [&](const QJsonObject &a, const QJsonObject &b) {
        const QJsonObject fa = member(a, "fields").toObject(), fb = member(b, "fields").toObject();
        for (const auto &o : orders) {
            const int c = compareValues(*fieldValue(fa, o.first), *fieldValue(fb, o.first));
            if (c != 0)
                return o.second ? c > 0 : c < 0;
        }
        const QString na = member(a, "name").toString(), nb = member(b, "name").toString();
        return lastDescending ? nb < na : na < nb;
    });
    const QJsonValue limitValue = member(query, "limit");
    const int limit = limitValue.isObject() ? member(limitValue.toObject(), "value").toInt() : limitValue.toInt();
    if (limit > 0 && selected.size() > limit)
        selected = selected.mid(0, limit);

    const QString readTime = m_cloud.timestamp();
    QJsonArray results;
    for (const QJsonObject &doc : selected)
        results.append(QJsonObject{{QStringLiteral("document"), doc}, {QStringLiteral("readTime"), readTime}});
    if (results.isEmpty())
        results.append(QJsonObject{{QStringLiteral("readTime"), readTime}});
    DevResponse response;
    response.status = 200;
    response.body = QJsonDocument(results).toJson(QJsonDocument::Compact);
    return response;
}

std::optional<DevResponse> DevCloudFirestore::applyWrite(const QString &caller, const QJsonObject &write,
                                                         const QString &now)
{
    QString docPath;
    if (write.contains(QLatin1String("update")))
        docPath = docPathOfName(member(member(write, "update").toObject(), "name").toString());
    else if (write.contains(QLatin1String("delete")))
        docPath = docPathOfName(member(write, "delete").toString());
    if (docPath.isEmpty() || docPath.split(QLatin1Char('/')).size() % 2 != 0
        || docPath.split(QLatin1Char('/')).contains(QString()))
        return invalid(QStringLiteral("A write needs a document name."));
    if (!mayWrite(caller, docPath))
        return denied();

    if (write.contains(QLatin1String("delete"))) {
        remove(docPath);
        return std::nullopt;
    }

    const QJsonObject incoming = member(member(write, "update").toObject(), "fields").toObject();
    QJsonObject fields;
    if (write.contains(QLatin1String("updateMask"))) {
        fields = load(docPath).value_or(QJsonObject{});
        for (const QJsonValue &p : member(member(write, "updateMask").toObject(), "fieldPaths").toArray())
            putField(fields, fieldSegments(p.toString()), fieldValue(incoming, p.toString()));
    } else {
        fields = incoming;
    }

    for (const QJsonValue &tv : member(write, "updateTransforms").toArray()) {
        const QJsonObject t = tv.toObject();
        const QString path = member(t, "fieldPath").toString();
        if (member(t, "setToServerValue").toString() == QLatin1String("REQUEST_TIME")) {
            putField(fields, fieldSegments(path), timestamp(now));
        } else if (t.contains(QLatin1String("appendMissingElements"))) {
            QJsonArray values = arrayOf(fieldValue(fields, path).value_or(QJsonObject{}));
            for (const QJsonValue &v : member(member(t, "appendMissingElements").toObject(), "values").toArray()) {
                if (!arrayHas(values, v.toObject()))
                    values.append(v);
            }
            putField(fields, fieldSegments(path),
                     QJsonObject{{QStringLiteral("arrayValue"), QJsonObject{{QStringLiteral("values"), values}}}});
        } else {
            return invalid(QStringLiteral("Unsupported transform."));
        }
    }
    store(docPath, fields, now);
    return std::nullopt;
}

DevResponse DevCloudFirestore::patchDocument(const DevRequest &r, const QString &docPath)
{
    QJsonObject write{{QStringLiteral("update"),
                       QJsonObject{{QStringLiteral("name"), m_prefix + QLatin1Char('/') + docPath},
                                   {QStringLiteral("fields"),
                                    member(QJsonDocument::fromJson(r.body).object(), "fields")}}}};
    const QStringList mask = r.query.allQueryItemValues(QStringLiteral("updateMask.fieldPaths"), QUrl::FullyDecoded);
    if (!mask.isEmpty())
        write.insert(QStringLiteral("updateMask"),
                     QJsonObject{{QStringLiteral("fieldPaths"), QJsonArray::fromStringList(mask)}});
    if (auto err = applyWrite(callerOf(r), write, m_cloud.timestamp()))
        return *err;
    return DevResponse::json(200, documentJson(docPath));
}

DevResponse DevCloudFirestore::deleteDocument(const DevRequest &r, const QString &docPath)
{
    if (!mayWrite(callerOf(r), docPath))
        return denied();
    remove(docPath); // a missing document is deleted already
    return DevResponse::json(200, QJsonObject{});
}

DevResponse DevCloudFirestore::commit(const DevRequest &r)
{
    const QString caller = callerOf(r);
    const QString now = m_cloud.timestamp();
    const QJsonArray writes = member(QJsonDocument::fromJson(r.body).object(), "writes").toArray();
    QSqlDatabase db = m_cloud.database();
    db.transaction();
    QJsonArray results;
    for (const QJsonValue &w : writes) {
        if (auto err = applyWrite(caller, w.toObject(), now)) {
            db.rollback();
            return *err;
        }
        results.append(QJsonObject{{QStringLiteral("updateTime"), now}});
    }
    db.commit();
    return DevResponse::json(200, QJsonObject{{QStringLiteral("writeResults"), results},
                                              {QStringLiteral("commitTime"), now}});
}
