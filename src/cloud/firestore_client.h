#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <optional>

// Firestore's typed JSON values ({"stringValue": ...}, {"mapValue": {"fields": ...}}, ...).
namespace FirestoreValue {
QJsonObject encode(const QVariant &value);
QVariant decode(const QJsonObject &value);
QJsonObject encodeFields(const QVariantMap &fields);
QVariantMap decodeFields(const QJsonObject &fields);
} // namespace FirestoreValue

// Values the server fills in during a write.
struct FirestoreTransforms {
    QStringList serverTimestamps;           // fields set to the server's time of the write
    QMap<QString, QVariantList> arrayUnions; // elements added to an array once
};

// Cloud Firestore over REST for the signed-in user (ID token from FirebaseAuth).
namespace FirestoreClient {
// "projects/<id>/databases/(default)/documents"
QString databaseRoot();
// REST URL of a document or collection path ("users/<uid>").
QUrl documentUrl(const QString &path);

// Merge write: the given fields are set, every other field of the document stays.
QCoro::Task<> mergeDocument(const QString &docPath, const QVariantMap &fields,
                            const FirestoreTransforms &transforms = {});
// The document's fields, or nothing when it does not exist.
QCoro::Task<std::optional<QVariantMap>> getDocument(const QString &docPath);
} // namespace FirestoreClient
