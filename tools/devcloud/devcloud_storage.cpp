#include "devcloud_storage.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QUuid>

namespace {
const QRegularExpression &objectsRoute()
{
    // The server hands paths over decoded, so an object name keeps its slashes.
    static const QRegularExpression re(QStringLiteral("^/v0/b/([^/]+)/o(?:/(.+))?$"));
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

struct Upload {
    QString name;
    QByteArray contentType;
    QByteArray data;
};

QByteArray boundaryOf(const QByteArray &contentType)
{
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
        if (body.mid(start, 2) == "--")
            break;
        const qsizetype next = body.indexOf("\r\n" + delimiter, start);
        if (next < 0)
            return std::nullopt;
        parts.append(body.mid(start + 2, next - start - 2)); // after the CRLF of the delimiter line
        at = next + 2;
    }
    if (parts.size() != 2)
        return std::nullopt;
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
    const QJsonObject meta = QJsonDocument::fromJson(split(parts.at(0), metaType)).object();
    upload.data = split(parts.at(1), upload.contentType);
    upload.name = meta.value(QLatin1String("name")).toString();
    const QString declared = meta.value(QLatin1String("contentType")).toString();
    if (!declared.isEmpty())
        upload.contentType = declared.toLatin1();
    return upload;
}
} // namespace

DevCloudStorage::DevCloudStorage(DevCloud &cloud) : DevCloudService(cloud) {}

void DevCloudStorage::createTables(QSqlDatabase &db)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS st_objects (bucket TEXT, name TEXT, contentType TEXT, "
                          "data BLOB, token TEXT, generation INTEGER, timeCreated TEXT, updated TEXT, "
                          "PRIMARY KEY (bucket, name))"));
}

bool DevCloudStorage::mayAccess(const QString &caller, const QString &name) const
{
    if (caller == QLatin1String("owner"))
        return true;
    return !caller.isEmpty() && name.startsWith(QStringLiteral("users/") + caller + QLatin1Char('/'));
}

bool DevCloudStorage::handle(const DevRequest &r, DevResponse &response)
{
    const auto m = objectsRoute().match(r.path);
    if (!m.hasMatch())
        return false;
    const QString bucket = m.captured(1);
    const QString name = m.captured(2);
    if (name.isEmpty() && r.method == "POST")
        response = upload(r, bucket);
    else if (!name.isEmpty() && r.method == "GET")
        response = get(r, bucket, name);
    else if (!name.isEmpty() && r.method == "DELETE")
        response = remove(r, bucket, name);
    else
        return false;
    return true;
}

QJsonObject DevCloudStorage::metadata(const QString &bucket, const QString &name) const
{
    QSqlQuery q(m_cloud.database());
    q.prepare(QStringLiteral("SELECT contentType, length(data), token, generation, timeCreated, updated, data "
                             "FROM st_objects WHERE bucket = ? AND name = ?"));
    q.addBindValue(bucket);
    q.addBindValue(name);
    if (!q.exec() || !q.next())
        return {};
    const QByteArray md5 = QCryptographicHash::hash(q.value(6).toByteArray(), QCryptographicHash::Md5).toBase64();
    return QJsonObject{{QStringLiteral("name"), name},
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
}

DevResponse DevCloudStorage::upload(const DevRequest &r, const QString &bucket)
{
    Upload up;
    if (r.contentType.startsWith("multipart/")) {
        const auto parsed = parseMultipart(r.body, boundaryOf(r.contentType));
        if (!parsed)
            return DevResponse::error(400, QStringLiteral("Bad multipart body."), QStringLiteral("INVALID_ARGUMENT"));
        up = *parsed;
    } else {
        up.data = r.body;
        up.contentType = r.contentType;
    }
    const QString queryName = r.query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
    if (!queryName.isEmpty())
        up.name = queryName;
    if (up.name.isEmpty())
        return DevResponse::error(400, QStringLiteral("An object name is needed."), QStringLiteral("INVALID_ARGUMENT"));
    if (!mayAccess(callerOf(r), up.name))
        return denied();
    if (up.contentType.isEmpty())
        up.contentType = "application/octet-stream";

    const QString now = m_cloud.timestamp();
    QSqlQuery q(m_cloud.database());
    q.prepare(QStringLiteral("INSERT INTO st_objects (bucket, name, contentType, data, token, generation, timeCreated, updated) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(bucket, name) DO UPDATE SET "
                             "contentType = excluded.contentType, data = excluded.data, token = excluded.token, "
                             "generation = excluded.generation, updated = excluded.updated"));
    q.addBindValue(bucket);
    q.addBindValue(up.name);
    q.addBindValue(QString::fromLatin1(up.contentType));
    q.addBindValue(up.data);
    q.addBindValue(QUuid::createUuid().toString(QUuid::WithoutBraces));
    q.addBindValue(QDateTime::currentMSecsSinceEpoch() * 1000);
    q.addBindValue(now);
    q.addBindValue(now);
    if (!q.exec())
        return DevResponse::error(500, QStringLiteral("The object could not be stored."), QStringLiteral("INTERNAL"));
    return DevResponse::json(200, metadata(bucket, up.name));
}

DevResponse DevCloudStorage::get(const DevRequest &r, const QString &bucket, const QString &name)
{
    const QJsonObject meta = metadata(bucket, name);
    const bool media = r.query.queryItemValue(QStringLiteral("alt")) == QLatin1String("media");
    const QString token = r.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    // A download token opens the bytes to anybody who has the URL; nothing else does.
    const bool byToken = media && !token.isEmpty() && !meta.isEmpty()
        && meta.value(QLatin1String("downloadTokens")).toString().split(QLatin1Char(',')).contains(token);
    if (!byToken && !mayAccess(callerOf(r), name))
        return denied();
    if (meta.isEmpty())
        return notFound();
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
    if (!mayAccess(callerOf(r), name) || m_cloud.storageDeletesDenied())
        return denied();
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
