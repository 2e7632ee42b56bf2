/*
 * Serves an object store over HTTP, with objects kept as rows of one SQL table. handle() matches
 * the path and picks an operation by method; uploads arrive as a plain body, as multipart or in
 * resumable steps, and all three end in storeObject, which checks the name and the caller before
 * writing. metadata() builds the JSON description of a row and doubles as the existence test, an
 * empty object meaning there is none. A resumable upload gathers its bytes in m_sessions, in
 * memory, and touches the table only when it is finalized.
 */
#include "devcloud_storage.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>

namespace {
const QRegularExpression &objectsRoute()
{
    // The server hands paths over decoded, so an object name keeps its slashes.
    // To the very end of the path: a trailing line break is part of an object name.
    static const QRegularExpression re(QStringLiteral("^/v0/b/([^/]+)/o(?:/(.+))?\\z"),
                                       QRegularExpression::DotMatchesEverythingOption);
    // "/v0/b/b1/o/users/u1/a.txt" gives the bucket "b1" and the name "users/u1/a.txt";
    // "/v0/b/b1/o" gives an empty name. "/v0/b/b1/o/" does not match, since a slash after the "o"
    // needs at least one character behind it.
    return re;
}

DevResponse denied()
{
    return DevResponse::error(403, QStringLiteral("Permission denied."), QStringLiteral("PERMISSION_DENIED"));
}

DevResponse notFound()
{
    return DevResponse::error(404, QStringLiteral("Not Found."), QStringLiteral("NOT_FOUND"));
}

DevResponse notImplemented(const char *what)
{
    return DevResponse::error(400, QStringLiteral("devcloud does not implement %1.").arg(QLatin1String(what)),
                              QStringLiteral("INVALID_ARGUMENT"));
}

DevResponse dotSegment()
{
    return DevResponse::error(400, QStringLiteral("Invalid object name: \".\" and \"..\" are not allowed."),
                              QStringLiteral("INVALID_ARGUMENT"));
}

// What parseMultipart gets out of a body. The name stays empty when the metadata part has none,
// and upload() may still take one from the query.
struct Upload {
    QString name;
    QByteArray contentType;
    QByteArray data;
    QJsonObject custom;
};

QByteArray boundaryOf(const QByteArray &contentType)
{
    // Takes the value with or without quotes and stops at a semicolon, so both boundary=abc and
    // boundary="abc"; x=y give abc.
    static const QRegularExpression re(QStringLiteral("boundary=\"?([^\";]+)\"?"));
    const auto m = re.match(QString::fromLatin1(contentType));
    return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
}

// multipart/related: a JSON metadata part, then the bytes.
std::optional<Upload> parseMultipart(const QByteArray &body, const QByteArray &boundary)
{
    const QByteArray delimiter = "--" + boundary;
    QList<QByteArray> parts;
    qsizetype at = body.indexOf(delimiter);
    while (at >= 0) {
        const qsizetype start = at + delimiter.size();
        // Two dashes right behind the delimiter mark the closing one, which ends the list of
        // parts.
        if (body.mid(start, 2) == "--")
            break;
        // The CRLF in front of a delimiter belongs to the delimiter, so it is searched for as one
        // piece and does not end up in the object's bytes. A body that stops without a closing
        // delimiter is rejected as a whole.
        const qsizetype next = body.indexOf("\r\n" + delimiter, start);
        if (next < 0)
            return std::nullopt;
        // With the boundary "b", the body "--b\r\nX\r\n--b--" has start 3 and next 6, so one byte
        // is taken from position 5: the "X". The search then goes on at 8, on the closing
        // delimiter.
        parts.append(body.mid(start + 2, next - start - 2)); // after the CRLF of the delimiter line
        at = next + 2;
    }
    if (parts.size() != 2)
        return std::nullopt;
    // Cuts a part at its first blank line, returns what follows and puts the part's Content-Type
    // in type. A part with no blank line yields no bytes and leaves type as it was.
    auto split = [](const QByteArray &part, QByteArray &type) {
        const qsizetype end = part.indexOf("\r\n\r\n");
        const QByteArray head = end < 0 ? QByteArray() : part.left(end);
        for (const QByteArray &line : head.split('\n')) {
            if (line.trimmed().toLower().startsWith("content-type:"))
                type = line.mid(line.indexOf(':') + 1).trimmed();
        }
        return end < 0 ? QByteArray() : part.mid(end + 4);
    };
    Upload upload;
    QByteArray metaType;
    // Metadata that is not valid JSON reads as an empty object here and does not fail the upload;
    // the name then has to come from the query.
    const QJsonObject meta = QJsonDocument::fromJson(split(parts.at(0), metaType)).object();
    upload.data = split(parts.at(1), upload.contentType);
    upload.name = meta.value(QLatin1String("name")).toString();
    // A type declared in the metadata wins over the header of the data part.
    const QString declared = meta.value(QLatin1String("contentType")).toString();
    if (!declared.isEmpty())
        upload.contentType = declared.toLatin1();
    upload.custom = meta.value(QLatin1String("metadata")).toObject();
    return upload;
}
} // namespace

DevCloudStorage::DevCloudStorage(DevCloud &cloud) : DevCloudService(cloud) {}

void DevCloudStorage::createTables(QSqlDatabase &db)
{
    QSqlQuery q(db);
    // The primary key is what the ON CONFLICT clause in storeObject relies on to replace an object
    // of the same bucket and name.
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS st_objects (bucket TEXT, name TEXT, contentType TEXT, "
                          "data BLOB, token TEXT, generation INTEGER, timeCreated TEXT, updated TEXT, "
                          "PRIMARY KEY (bucket, name))"));
    // Stores of older devcloud runs gain the custom metadata (fails harmlessly when present).
    q.exec(QStringLiteral("ALTER TABLE st_objects ADD COLUMN customMetadata TEXT"));
}

bool DevCloudStorage::mayAccess(const QString &caller, const QString &name) const
{
    if (caller == QLatin1String("owner"))
        return true;
    // The closing slash matters: the caller "u1" reaches "users/u1/a" but not "users/u10/a". An
    // empty caller is turned away first, as its prefix would be "users//".
    return !caller.isEmpty() && name.startsWith(QStringLiteral("users/") + caller + QLatin1Char('/'));
}

bool DevCloudStorage::handle(const DevRequest &r, DevResponse &response)
{
    const auto m = objectsRoute().match(r.path);
    // False tells the caller that the request was not handled and response is untouched. The same
    // happens further down for a method that has no branch, such as PUT.
    if (!m.hasMatch())
        return false;
    const QString bucket = m.captured(1);
    const QString name = m.captured(2);
    // Checked ahead of the method, so no operation below sees such a name from the path. Names
    // that come in a query or in metadata are checked where they are read.
    if (hasDotSegment(name))
        response = dotSegment();
    else if (name.isEmpty() && r.method == "POST")
        response = upload(r, bucket);
    else if (name.isEmpty() && r.method == "GET")
        response = notImplemented("listing objects");
    else if (!name.isEmpty() && r.method == "GET")
        response = get(r, bucket, name);
    else if (!name.isEmpty() && r.method == "DELETE")
        response = remove(r, bucket, name);
    else if (!name.isEmpty() && r.method == "PATCH")
        response = notImplemented("updating metadata");
    else
        return false;
    return true;
}

QJsonObject DevCloudStorage::metadata(const QString &bucket, const QString &name) const
{
    QSqlQuery q(m_cloud.database());
    // The values are read by position below: 1 is the length of the data, 6 the data itself and 7
    // the custom metadata. A change to this list has to be carried over to those numbers.
    q.prepare(QStringLiteral("SELECT contentType, length(data), token, generation, timeCreated, updated, data, "
                             "customMetadata FROM st_objects WHERE bucket = ? AND name = ?"));
    q.addBindValue(bucket);
    q.addBindValue(name);
    // A failed query looks the same as a missing row, so callers answer both as "not found".
    if (!q.exec() || !q.next())
        return {};
    // The hash is not stored but computed from the whole blob on each call, so it always fits the
    // current data.
    const QByteArray md5 = QCryptographicHash::hash(q.value(6).toByteArray(), QCryptographicHash::Md5).toBase64();
    const QJsonObject custom = QJsonDocument::fromJson(q.value(7).toByteArray()).object();
    QJsonObject out{{QStringLiteral("name"), name},
                       {QStringLiteral("bucket"), bucket},
                       {QStringLiteral("generation"), q.value(3).toString()},
                       {QStringLiteral("metageneration"), QStringLiteral("1")},
                       {QStringLiteral("contentType"), q.value(0).toString()},
                       {QStringLiteral("timeCreated"), q.value(4).toString()},
                       {QStringLiteral("updated"), q.value(5).toString()},
                       {QStringLiteral("storageClass"), QStringLiteral("STANDARD")},
                       {QStringLiteral("size"), q.value(1).toString()},
                       {QStringLiteral("md5Hash"), QString::fromLatin1(md5)},
                       {QStringLiteral("contentEncoding"), QStringLiteral("identity")},
                       {QStringLiteral("downloadTokens"), q.value(2).toString()}};
    if (!custom.isEmpty())
        out.insert(QStringLiteral("metadata"), custom);
    return out;
}

DevResponse DevCloudStorage::upload(const DevRequest &r, const QString &bucket)
{
    // Only the start request has to carry the protocol header; later steps are also recognised by
    // the upload_id in the URL that start handed out.
    if (r.header("X-Goog-Upload-Protocol") == "resumable" || r.query.hasQueryItem(QStringLiteral("upload_id")))
        return resumable(r, bucket);
    Incoming up;
    if (r.contentType.startsWith("multipart/")) {
        const auto parsed = parseMultipart(r.body, boundaryOf(r.contentType));
        if (!parsed)
            return DevResponse::error(400, QStringLiteral("Bad multipart body."), QStringLiteral("INVALID_ARGUMENT"));
        up = Incoming{parsed->name, parsed->contentType, parsed->data, parsed->custom};
    } else {
        up.data = r.body;
        up.contentType = r.contentType;
    }
    // A name in the query overrides the one from the multipart metadata. For a plain body it is
    // the only source of a name.
    const QString queryName = r.query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
    if (!queryName.isEmpty())
        up.name = queryName;
    return storeObject(r, bucket, std::move(up));
}

DevResponse DevCloudStorage::storeObject(const DevRequest &r, const QString &bucket, Incoming up)
{
    // The checks run before anything is written, and for a resumable upload they run again at
    // finalize, against the caller of that last request.
    if (up.name.isEmpty())
        return DevResponse::error(400, QStringLiteral("An object name is needed."), QStringLiteral("INVALID_ARGUMENT"));
    if (hasDotSegment(up.name))
        return dotSegment();
    if (!mayAccess(callerOf(r), up.name))
        return denied();
    if (up.contentType.isEmpty())
        up.contentType = "application/octet-stream";

    const QString now = m_cloud.timestamp();
    QSqlQuery q(m_cloud.database());
    // Replacing an object updates all columns but timeCreated, which keeps the time of the first
    // upload. The token is replaced too, so a download URL with the earlier token no longer opens
    // the object.
    q.prepare(QStringLiteral("INSERT INTO st_objects (bucket, name, contentType, data, token, generation, timeCreated, "
                             "updated, customMetadata) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(bucket, name) DO "
                             "UPDATE SET contentType = excluded.contentType, data = excluded.data, token = excluded.token, "
                             "generation = excluded.generation, updated = excluded.updated, "
                             "customMetadata = excluded.customMetadata"));
    q.addBindValue(bucket);
    q.addBindValue(up.name);
    q.addBindValue(QString::fromLatin1(up.contentType));
    q.addBindValue(up.data);
    q.addBindValue(QUuid::createUuid().toString(QUuid::WithoutBraces));
    // Milliseconds times 1000 gives a number on a microsecond scale that grows from one upload to
    // a later one, as long as the clock is not set back.
    q.addBindValue(QDateTime::currentMSecsSinceEpoch() * 1000);
    q.addBindValue(now);
    q.addBindValue(now);
    // No custom metadata is stored as NULL, which metadata() reads back as an empty object and
    // leaves out of its answer.
    q.addBindValue(up.custom.isEmpty() ? QVariant() : QVariant(QString::fromUtf8(QJsonDocument(up.custom).toJson(QJsonDocument::Compact))));
    if (!q.exec())
        return DevResponse::error(500, QStringLiteral("The object could not be stored."), QStringLiteral("INTERNAL"));
    // Read back from the table, so the answer shows the stored row, including the timeCreated an
    // overwrite has kept.
    return DevResponse::json(200, metadata(bucket, up.name));
}

DevResponse DevCloudStorage::resumable(const DevRequest &r, const QString &bucket)
{
    const QByteArray command = r.header("X-Goog-Upload-Command").toLower();
    // One request can carry several steps: "upload, finalize" becomes two, and has() trims the
    // space before comparing.
    const QStringList steps = QString::fromLatin1(command).split(QLatin1Char(','), Qt::SkipEmptyParts);
    auto has = [&](const char *step) {
        return std::any_of(steps.begin(), steps.end(), [&](const QString &s) { return s.trimmed() == QLatin1String(step); });
    };
    auto withStatus = [](DevResponse out, const char *status) {
        out.headers.append({QByteArrayLiteral("X-Goog-Upload-Status"), QByteArray(status)});
        return out;
    };
    if (has("start")) {
        // The start request carries the object's metadata, never its bytes.
        QJsonParseError error{};
        // An empty body counts as empty metadata, because the JSON parser reports an error for
        // empty input.
        const QJsonDocument meta = QJsonDocument::fromJson(r.body.isEmpty() ? QByteArray("{}") : r.body, &error);
        if (error.error != QJsonParseError::NoError || !meta.isObject())
            return DevResponse::error(400, QStringLiteral("Invalid metadata."), QStringLiteral("INVALID_ARGUMENT"));
        Incoming up;
        // The query comes first for the name, as in upload(); the type is taken from the metadata
        // first and from the header only when that has none.
        up.name = r.query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
        if (up.name.isEmpty())
            up.name = meta.object().value(QLatin1String("name")).toString();
        up.contentType = meta.object().value(QLatin1String("contentType")).toString().toLatin1();
        if (up.contentType.isEmpty())
            up.contentType = r.header("X-Goog-Upload-Header-Content-Type");
        up.custom = meta.object().value(QLatin1String("metadata")).toObject();
        if (up.name.isEmpty())
            return DevResponse::error(400, QStringLiteral("An object name is needed."), QStringLiteral("INVALID_ARGUMENT"));
        // The same checks as in storeObject, made here so that a refused upload fails before the
        // client sends its bytes.
        if (hasDotSegment(up.name))
            return dotSegment();
        if (!mayAccess(callerOf(r), up.name))
            return denied();
        const QString id = QUuid::createUuid().toString(QUuid::Id128);
        m_sessions.insert(id, Session{bucket, up, false});
        QUrl url = m_cloud.baseUrl();
        url.setPath(QStringLiteral("/v0/b/") + bucket + QStringLiteral("/o"));
        // The name is percent-encoded so that an "&" in it cannot split the query: "a&b" becomes
        // "a%26b". Later steps find the session by upload_id and use the name stored there, not
        // this one.
        url.setQuery(QStringLiteral("name=") + QString::fromLatin1(QUrl::toPercentEncoding(up.name))
                     + QStringLiteral("&upload_id=") + id + QStringLiteral("&upload_protocol=resumable"));
        DevResponse out;
        out.status = 200;
        out.contentType = "text/plain";
        out.headers.append({QByteArrayLiteral("X-Goog-Upload-URL"), url.toEncoded()});
        out.headers.append({QByteArrayLiteral("X-Goog-Upload-Chunk-Granularity"), QByteArrayLiteral("262144")});
        return withStatus(out, "active");
    }
    const QString id = r.query.queryItemValue(QStringLiteral("upload_id"));
    // Has to come before the [] below, which would create an empty session for an unknown id.
    if (!m_sessions.contains(id))
        return DevResponse::error(404, QStringLiteral("Not Found."), QStringLiteral("NOT_FOUND"));
    Session &session = m_sessions[id];
    // Answered before the finished check, so a client that lost the last answer can still learn
    // that its upload is final.
    if (has("query")) {
        DevResponse out;
        out.status = 200;
        out.contentType = "text/plain";
        out.headers.append({QByteArrayLiteral("X-Goog-Upload-Size-Received"), QByteArray::number(session.object.data.size())});
        return withStatus(out, session.finished ? "final" : "active");
    }
    if (session.finished)
        return DevResponse::error(400, QStringLiteral("The upload is already finalized."), QStringLiteral("INVALID_ARGUMENT"));
    if (has("upload")) {
        bool ok = false;
        const qint64 offset = r.header("X-Goog-Upload-Offset").toLongLong(&ok);
        // A chunk must start exactly where the received bytes end: after 262144 bytes only the
        // offset 262144 is accepted. A chunk sent twice is therefore refused and not appended
        // again. A missing header fails the number conversion and is refused as well.
        if (!ok || offset != session.object.data.size())
            return DevResponse::error(400, QStringLiteral("The upload offset does not match the bytes received."),
                                      QStringLiteral("INVALID_ARGUMENT"));
        session.object.data += r.body;
    }
    // An upload step alone keeps the session open for the next chunk. Finalize alone adds no bytes
    // and stores what has been gathered, which may be nothing.
    if (!has("finalize")) {
        if (!has("upload"))
            return DevResponse::error(400, QStringLiteral("Unknown upload command."), QStringLiteral("INVALID_ARGUMENT"));
        DevResponse out;
        out.status = 200;
        out.contentType = "text/plain";
        return withStatus(out, "active");
    }
    // Set before storing, so the session takes no more bytes whatever storeObject answers. The
    // object is passed as a copy, and a later query can still report its size.
    session.finished = true;
    return withStatus(storeObject(r, session.bucket, session.object), "final");
}

DevResponse DevCloudStorage::get(const DevRequest &r, const QString &bucket, const QString &name)
{
    const QJsonObject meta = metadata(bucket, name);
    const bool media = r.query.queryItemValue(QStringLiteral("alt")) == QLatin1String("media");
    const QString token = r.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    // A download token opens the bytes to anybody who has the URL; nothing else does.
    // A token download of a file that is gone is "not found", as the real service answers it.
    if (media && !token.isEmpty() && meta.isEmpty())
        return notFound();
    // The token opens the bytes only: without alt=media it is ignored and the caller needs access
    // of its own.
    const bool byToken = media && !token.isEmpty() && !meta.isEmpty()
        && meta.value(QLatin1String("downloadTokens")).toString().split(QLatin1Char(',')).contains(token);
    // Access is decided before existence, so a caller without it gets 403 whether or not the
    // object exists.
    if (!byToken && !mayAccess(callerOf(r), name))
        return denied();
    if (meta.isEmpty())
        return notFound();
    // The default answer is the JSON description; the blob is fetched by a second query only for
    // alt=media.
    if (!media)
        return DevResponse::json(200, meta);
    QSqlQuery q(m_cloud.database());
    q.prepare(QStringLiteral("SELECT data FROM st_objects WHERE bucket = ? AND name = ?"));
    q.addBindValue(bucket);
    q.addBindValue(name);
    if (!q.exec() || !q.next())
        return notFound();
    DevResponse out;
    out.status = 200;
    out.contentType = meta.value(QLatin1String("contentType")).toString().toLatin1();
    out.body = q.value(0).toByteArray();
    return out;
}

DevResponse DevCloudStorage::remove(const DevRequest &r, const QString &bucket, const QString &name)
{
    // The switch in m_cloud refuses deletes for all callers, "owner" included, and with the same
    // answer as missing access.
    if (!mayAccess(callerOf(r), name) || m_cloud.storageDeletesDenied())
        return denied();
    // Looked up first because a DELETE that matches no row is not an error in SQL and would be
    // answered with 204.
    if (metadata(bucket, name).isEmpty())
        return notFound();
    QSqlQuery q(m_cloud.database());
    q.prepare(QStringLiteral("DELETE FROM st_objects WHERE bucket = ? AND name = ?"));
    q.addBindValue(bucket);
    q.addBindValue(name);
    q.exec();
    DevResponse out;
    out.status = 204;
    out.contentType = "text/plain";
    return out;
}
