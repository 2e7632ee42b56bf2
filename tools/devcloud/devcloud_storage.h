#pragma once

#include "devcloud.h"

#include <QHash>
#include <QJsonObject>

// Cloud Storage for Firebase (REST v0): upload (raw, multipart or resumable), metadata with
// custom metadata, download and delete of objects. Security follows storage.rules. Security: a signed-in user writes, reads and deletes under
// users/<own uid>/; a download that carries the object's download token needs no sign-in;
// the emulator's "owner" token may do anything.
class DevCloudStorage : public DevCloudService {
public:
    explicit DevCloudStorage(DevCloud &cloud);
    void createTables(QSqlDatabase &db) override;
    bool handle(const DevRequest &request, DevResponse &response) override;

private:
    DevResponse upload(const DevRequest &r, const QString &bucket);
    // The resumable protocol: "start" opens a session from the metadata, "upload" adds bytes
    // at the offset, "finalize" stores the object, "query" tells how much arrived.
    DevResponse resumable(const DevRequest &r, const QString &bucket);
    struct Incoming {
        QString name;
        QByteArray contentType;
        QByteArray data;
        QJsonObject custom;
    };
    DevResponse storeObject(const DevRequest &r, const QString &bucket, Incoming up);
    DevResponse get(const DevRequest &r, const QString &bucket, const QString &name);
    DevResponse remove(const DevRequest &r, const QString &bucket, const QString &name);

    bool mayAccess(const QString &caller, const QString &name) const;
    QJsonObject metadata(const QString &bucket, const QString &name) const; // empty when missing

    struct Session {
        QString bucket;
        Incoming object;
        bool finished = false;
    };
    QHash<QString, Session> m_sessions; // resumable uploads by upload id
};
