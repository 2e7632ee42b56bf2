#include "cloud/firestore_client.h"

#include "cloud/cloud_config.h"
#include "cloud/cloud_http.h"
#include "cloud/firebase_auth.h"
#include "utils/app_error.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace FirestoreValue {

QJsonObject encode(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QJsonObject{{QStringLiteral("nullValue"), QJsonValue::Null}};
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QJsonObject{{QStringLiteral("booleanValue"), value.toBool()}};
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QJsonObject{{QStringLiteral("integerValue"), QString::number(value.toLongLong())}};
    case QMetaType::Double:
    case QMetaType::Float:
        return QJsonObject{{QStringLiteral("doubleValue"), value.toDouble()}};
    case QMetaType::QDateTime:
        return QJsonObject{{QStringLiteral("timestampValue"),
                            value.toDateTime().toUTC().toString(Qt::ISODateWithMs)}};
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray values;
        for (const QVariant &v : value.toList())
            values.append(encode(v));
        return QJsonObject{{QStringLiteral("arrayValue"), QJsonObject{{QStringLiteral("values"), values}}}};
    }
    case QMetaType::QVariantMap:
        return QJsonObject{{QStringLiteral("mapValue"),
                            QJsonObject{{QStringLiteral("fields"), encodeFields(value.toMap())}}}};
    default:
        return QJsonObject{{QStringLiteral("stringValue"), value.toString()}};
    }
}

QVariant decode(const QJsonObject &value)
{
    if (value.contains(QLatin1String("stringValue")))
        return value.value(QLatin1String("stringValue")).toString();
    if (value.contains(QLatin1String("booleanValue")))
        return value.value(QLatin1String("booleanValue")).toBool();
    if (value.contains(QLatin1String("integerValue")))
        return value.value(QLatin1String("integerValue")).toVariant().toLongLong();
    if (value.contains(QLatin1String("doubleValue")))
        return value.value(QLatin1String("doubleValue")).toDouble();
    if (value.contains(QLatin1String("timestampValue")))
        return QDateTime::fromString(value.value(QLatin1String("timestampValue")).toString(), Qt::ISODateWithMs);
    if (value.contains(QLatin1String("arrayValue"))) {
        QVariantList list;
        for (const QJsonValue &v :
             value.value(QLatin1String("arrayValue")).toObject().value(QLatin1String("values")).toArray())
            list.append(decode(v.toObject()));
        return list;
    }
    if (value.contains(QLatin1String("mapValue")))
        return decodeFields(value.value(QLatin1String("mapValue")).toObject().value(QLatin1String("fields")).toObject());
    return QVariant();
}

QJsonObject encodeFields(const QVariantMap &fields)
{
    QJsonObject out;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        out.insert(it.key(), encode(it.value()));
    return out;
}

QVariantMap decodeFields(const QJsonObject &fields)
{
    QVariantMap out;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        out.insert(it.key(), decode(it.value().toObject()));
    return out;
}

} // namespace FirestoreValue

namespace FirestoreClient {

QString databaseRoot()
{
    return QStringLiteral("projects/") + CloudConfig::current().projectId + QStringLiteral("/databases/(default)/documents");
}

QUrl documentUrl(const QString &path)
{
    QUrl url = CloudConfig::current().firestoreBase;
    url.setPath(url.path() + QStringLiteral("/v1/") + databaseRoot() + QLatin1Char('/') + path);
    return url;
}

QCoro::Task<> mergeDocument(const QString &docPath, const QVariantMap &fields, const FirestoreTransforms &transforms)
{
    QJsonArray mask;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        mask.append(it.key());
    QJsonArray fieldTransforms;
    for (const QString &f : transforms.serverTimestamps)
        fieldTransforms.append(QJsonObject{{QStringLiteral("fieldPath"), f},
                                           {QStringLiteral("setToServerValue"), QStringLiteral("REQUEST_TIME")}});
    for (auto it = transforms.arrayUnions.begin(); it != transforms.arrayUnions.end(); ++it) {
        QJsonArray values;
        for (const QVariant &v : it.value())
            values.append(FirestoreValue::encode(v));
        fieldTransforms.append(QJsonObject{{QStringLiteral("fieldPath"), it.key()},
                                           {QStringLiteral("appendMissingElements"),
                                            QJsonObject{{QStringLiteral("values"), values}}}});
    }
    QJsonObject write{{QStringLiteral("update"),
                       QJsonObject{{QStringLiteral("name"), databaseRoot() + QLatin1Char('/') + docPath},
                                   {QStringLiteral("fields"), FirestoreValue::encodeFields(fields)}}},
                      {QStringLiteral("updateMask"), QJsonObject{{QStringLiteral("fieldPaths"), mask}}}};
    if (!fieldTransforms.isEmpty())
        write.insert(QStringLiteral("updateTransforms"), fieldTransforms);

    QUrl url = CloudConfig::current().firestoreBase;
    url.setPath(url.path() + QStringLiteral("/v1/") + databaseRoot() + QStringLiteral(":commit"));
    CloudRequest request = CloudRequest::json(QByteArrayLiteral("POST"), url,
                                              QJsonObject{{QStringLiteral("writes"), QJsonArray{write}}});
    request.bearerToken = co_await FirebaseAuth::instance().idToken();
    co_await CloudHttp::sendJson(std::move(request));
}

QCoro::Task<std::optional<QVariantMap>> getDocument(const QString &docPath)
{
    CloudRequest request;
    request.url = documentUrl(docPath);
    request.bearerToken = co_await FirebaseAuth::instance().idToken();
    const CloudResponse response = co_await CloudHttp::send(std::move(request));
    if (response.status == 404)
        co_return std::nullopt;
    if (!response.ok())
        throw AppError(CloudHttp::errorText(response));
    const QJsonObject doc = QJsonDocument::fromJson(response.body).object();
    co_return FirestoreValue::decodeFields(doc.value(QLatin1String("fields")).toObject());
}

} // namespace FirestoreClient

// Filled in with the full client; declared now so the sync code can be written against it.
namespace FirestoreClient {

QCoro::Task<std::optional<FirestoreDocument>> fetchDocument(const QString &docPath)
{
    Q_UNUSED(docPath);
    throw AppError(QStringLiteral("Firestore: fetchDocument is not available yet"));
    co_return std::nullopt;
}

QCoro::Task<QList<FirestoreDocument>> listDocuments(const QString &collectionPath, int pageSize)
{
    Q_UNUSED(collectionPath);
    Q_UNUSED(pageSize);
    throw AppError(QStringLiteral("Firestore: listDocuments is not available yet"));
    co_return {};
}

QCoro::Task<QList<FirestoreDocument>> runQuery(const FirestoreQuery &query)
{
    Q_UNUSED(query);
    throw AppError(QStringLiteral("Firestore: runQuery is not available yet"));
    co_return {};
}

QCoro::Task<> deleteDocument(const QString &docPath)
{
    Q_UNUSED(docPath);
    throw AppError(QStringLiteral("Firestore: deleteDocument is not available yet"));
    co_return;
}

} // namespace FirestoreClient
