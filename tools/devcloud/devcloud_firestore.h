#pragma once

#include "devcloud.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

// Cloud Firestore documents: get, list (pages), runQuery (field and unary filters, AND/OR,
// order, limit), patch, commit with the transforms the app writes (server timestamp, array
// union) and delete. Security: a signed-in user reads and writes under users/<own uid>;
// other documents are read-only; the emulator's "owner" token may do anything.
class DevCloudFirestore : public DevCloudService {
public:
    explicit DevCloudFirestore(DevCloud &cloud);
    void createTables(QSqlDatabase &db) override;
    bool handle(const DevRequest &request, DevResponse &response) override;

private:
    DevResponse getDocument(const DevRequest &r, const QString &docPath);
    DevResponse listDocuments(const DevRequest &r, const QString &collectionPath);
    DevResponse patchDocument(const DevRequest &r, const QString &docPath);
    DevResponse deleteDocument(const DevRequest &r, const QString &docPath);
    DevResponse commit(const DevRequest &r);
    DevResponse runQuery(const DevRequest &r, const QString &parentPath);

    // Applies one write of a commit; returns an error response or nothing.
    std::optional<DevResponse> applyWrite(const QString &caller, const QJsonObject &write, const QString &now);
    bool mayWrite(const QString &caller, const QString &path) const;
    bool mayRead(const QString &caller, const QString &path) const;
    QString docPathOfName(const QString &name) const;

    std::optional<QJsonObject> load(const QString &docPath) const;
    void store(const QString &docPath, const QJsonObject &fields, const QString &now);
    void remove(const QString &docPath);
    QJsonObject documentJson(const QString &docPath) const;
    QList<QJsonObject> collection(const QString &collectionPath) const; // documents, by name

    QString m_prefix; // "projects/<id>/databases/(default)/documents"
};
