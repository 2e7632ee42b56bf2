#include "devcloud_firestore.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>
#include <optional>

namespace {
const QRegularExpression &documentsRoute()
{
    static const QRegularExpression re(QStringLiteral("^/v1/projects/([^/]+)/databases/\\(default\\)/documents(.*)$"));
    return re;
}

QString isoNow()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

DevResponse denied()
{
    return DevResponse::error(403, QStringLiteral("Missing or insufficient permissions."),
                              QStringLiteral("PERMISSION_DENIED"));
}
} // namespace

DevCloudFirestore::DevCloudFirestore(DevCloud &cloud) : DevCloudService(cloud) {}

void DevCloudFirestore::createTables(QSqlDatabase &db)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS fs_documents (path TEXT PRIMARY KEY, parent TEXT, "
                          "fields TEXT, createTime TEXT, updateTime TEXT)"));
}

QString DevCloudFirestore::callerOf(const DevRequest &r) const
{
    if (r.bearerToken == QLatin1String("owner"))
        return QStringLiteral("owner");
    return m_cloud.uidForIdToken(r.bearerToken);
}

bool DevCloudFirestore::mayRead(const QString &caller, const QString &docPath) const
{
    if (caller == QLatin1String("owner"))
        return true;
    if (docPath.startsWith(QLatin1String("users/")))
        return !caller.isEmpty()
            && (docPath == QStringLiteral("users/") + caller || docPath.startsWith(QStringLiteral("users/") + caller + QLatin1Char('/')));
    return true;
}

bool DevCloudFirestore::mayWrite(const QString &caller, const QString &docPath) const
{
    if (caller == QLatin1String("owner"))
        return true;
    if (m_cloud.firestoreWritesDenied() || caller.isEmpty())
        return false;
    return docPath == QStringLiteral("users/") + caller || docPath.startsWith(QStringLiteral("users/") + caller + QLatin1Char('/'));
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
    const QString rest = m.captured(2);
    if (rest == QLatin1String(":commit") && r.method == "POST") {
        response = commit(r);
        return true;
    }
    if (!rest.startsWith(QLatin1Char('/')) || rest.size() < 2)
        return false;
    const QString docPath = rest.mid(1);
    if (docPath.split(QLatin1Char('/')).size() % 2 != 0)
        return false; // collections are for the later list and query routes
    if (r.method == "GET")
        response = getDocument(r, docPath);
    else if (r.method == "PATCH")
        response = patchDocument(r, docPath);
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

std::optional<DevResponse> DevCloudFirestore::applyWrite(const QString &caller, const QJsonObject &write,
                                                         const QString &now)
{
    QString docPath;
    if (write.contains(QLatin1String("update")))
        docPath = docPathOfName(write.value(QLatin1String("update")).toObject().value(QLatin1String("name")).toString());
    else if (write.contains(QLatin1String("delete")))
        docPath = docPathOfName(write.value(QLatin1String("delete")).toString());
    if (docPath.isEmpty())
        return DevResponse::error(400, QStringLiteral("A write needs a document name."), QStringLiteral("INVALID_ARGUMENT"));
    if (!mayWrite(caller, docPath))
        return denied();

    if (write.contains(QLatin1String("delete"))) {
        QSqlQuery q(m_cloud.database());
        q.prepare(QStringLiteral("DELETE FROM fs_documents WHERE path = ?"));
        q.addBindValue(docPath);
        q.exec();
        return std::nullopt;
    }

    const QJsonObject incoming = write.value(QLatin1String("update")).toObject().value(QLatin1String("fields")).toObject();
    QJsonObject fields;
    if (write.contains(QLatin1String("updateMask"))) {
        fields = load(docPath).value_or(QJsonObject{});
        const QJsonArray paths =
            write.value(QLatin1String("updateMask")).toObject().value(QLatin1String("fieldPaths")).toArray();
        for (const QJsonValue &p : paths) {
            const QString path = p.toString();
            if (incoming.contains(path))
                fields.insert(path, incoming.value(path));
            else
                fields.remove(path);
        }
    } else {
        fields = incoming;
    }

    for (const QJsonValue &tv : write.value(QLatin1String("updateTransforms")).toArray()) {
        const QJsonObject t = tv.toObject();
        const QString path = t.value(QLatin1String("fieldPath")).toString();
        if (t.value(QLatin1String("setToServerValue")).toString() == QLatin1String("REQUEST_TIME")) {
            fields.insert(path, QJsonObject{{QStringLiteral("timestampValue"), now}});
        } else if (t.contains(QLatin1String("appendMissingElements"))) {
            QJsonArray values = fields.value(path).toObject().value(QLatin1String("arrayValue")).toObject()
                                    .value(QLatin1String("values")).toArray();
            for (const QJsonValue &v : t.value(QLatin1String("appendMissingElements")).toObject()
                                           .value(QLatin1String("values")).toArray()) {
                if (!values.contains(v))
                    values.append(v);
            }
            fields.insert(path, QJsonObject{{QStringLiteral("arrayValue"), QJsonObject{{QStringLiteral("values"), values}}}});
        } else {
            return DevResponse::error(400, QStringLiteral("Unsupported transform."), QStringLiteral("INVALID_ARGUMENT"));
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
                                    QJsonDocument::fromJson(r.body).object().value(QLatin1String("fields"))}}}};
    const QStringList mask = r.query.allQueryItemValues(QStringLiteral("updateMask.fieldPaths"), QUrl::FullyDecoded);
    if (!mask.isEmpty())
        write.insert(QStringLiteral("updateMask"),
                     QJsonObject{{QStringLiteral("fieldPaths"), QJsonArray::fromStringList(mask)}});
    const QString now = isoNow();
    if (auto err = applyWrite(callerOf(r), write, now))
        return *err;
    return DevResponse::json(200, documentJson(docPath));
}

DevResponse DevCloudFirestore::commit(const DevRequest &r)
{
    const QString caller = callerOf(r);
    const QString now = isoNow();
    const QJsonArray writes = QJsonDocument::fromJson(r.body).object().value(QLatin1String("writes")).toArray();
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
