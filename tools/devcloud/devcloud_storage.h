#pragma once

#include "devcloud.h"

#include <QJsonObject>

// Cloud Storage for Firebase (REST v0): upload (raw or multipart), metadata, download and
// delete of objects. Security: a signed-in user writes, reads and deletes under
// users/<own uid>/; a download that carries the object's download token needs no sign-in;
// the emulator's "owner" token may do anything.
class DevCloudStorage : public DevCloudService {
public:
    explicit DevCloudStorage(DevCloud &cloud);
    void createTables(QSqlDatabase &db) override;
    bool handle(const DevRequest &request, DevResponse &response) override;

private:
    DevResponse upload(const DevRequest &r, const QString &bucket);
    DevResponse get(const DevRequest &r, const QString &bucket, const QString &name);
    DevResponse remove(const DevRequest &r, const QString &bucket, const QString &name);

    bool mayAccess(const QString &caller, const QString &name) const;
    QJsonObject metadata(const QString &bucket, const QString &name) const; // empty when missing
};
