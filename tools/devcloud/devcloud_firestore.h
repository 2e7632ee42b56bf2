#pragma once

#include "devcloud.h"

#include <QJsonObject>

// Cloud Firestore documents: get, patch (merge with an update mask) and commit with the
// transforms the app writes (server timestamp, array union). Security: a signed-in user
// reads and writes under users/<own uid>; other documents are read-only; the emulator's
// "owner" token may do anything.
class DevCloudFirestore : public DevCloudService {
public:
    explicit DevCloudFirestore(DevCloud &cloud);
    void createTables(QSqlDatabase &db) override;
    bool handle(const DevRequest &request, DevResponse &response) override;

private:
    DevResponse getDocument(const DevRequest &r, const QString &docPath);
    DevResponse patchDocument(const DevRequest &r, const QString &docPath);
    DevResponse commit(const DevRequest &r);

    // Applies one write of a commit; returns an error response or nothing.
    std::optional<DevResponse> applyWrite(const QString &caller, const QJsonObject &write, const QString &now);
    bool mayWrite(const QString &caller, const QString &docPath) const;
    bool mayRead(const QString &caller, const QString &docPath) const;
    QString callerOf(const DevRequest &r) const; // uid, "owner", or empty
    QString docPathOfName(const QString &name) const;

    std::optional<QJsonObject> load(const QString &docPath) const;
    void store(const QString &docPath, const QJsonObject &fields, const QString &now);
    QJsonObject documentJson(const QString &docPath) const;

    QString m_prefix; // "/v1/projects/<id>/databases/(default)/documents"
};
