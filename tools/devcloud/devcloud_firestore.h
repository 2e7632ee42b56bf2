#pragma once

#include <QHash>
#include <QSqlQuery>

#include "devcloud.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

// Cloud Firestore documents as the real service answers them: get, list (pages, order, mask),
// runQuery (filters, order with the implicit __name__, cursors, offset, limit, select), the
// count of a whole collection, patch,
// delete, commit, batchWrite and batchGet, with preconditions and every field transform.
// Values are checked and stored in the service's own form; what devcloud does not implement
// is refused with 400. Security follows firestore.rules: a signed-in user reads and writes
// under users/<own uid> and reads app_config/version; the emulator's "owner" token may do
// anything.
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
    DevResponse batchWrite(const DevRequest &r);
    DevResponse batchGet(const DevRequest &r);
    DevResponse runQuery(const DevRequest &r, const QString &parentPath);
    // Counts of a whole collection (the count aggregation).
    DevResponse runAggregationQuery(const DevRequest &r, const QString &parentPath);

    // One write of a commit, batchWrite, patch or delete: its error, or its write result.
    struct WriteOutcome {
        std::optional<DevResponse> error;
        QJsonObject result;
    };
    WriteOutcome applyWrite(const QString &caller, const QJsonObject &write, const QString &now, qsizetype index);
    // The size of the request being handled: a document is measured against the service's
    // limit only when the request or the stored document could make it that large.
    qsizetype m_requestBytes = 0;
    // The documents that hold every ordered field, in that order (then by name).
    QList<QJsonObject> ordered(QList<QJsonObject> docs, const QList<QPair<QString, bool>> &orders) const;
    bool mayWrite(const QString &caller, const QString &path) const;
    bool mayRead(const QString &caller, const QString &path) const;
    QString docPathOfName(const QString &name) const;

    std::optional<QJsonObject> load(const QString &docPath) const;
    std::optional<QString> updateTimeOf(const QString &docPath) const;
    // Stores the fields over `stored` (the document's fields as loaded before the write) and
    // answers the document's update time (unchanged when the fields are).
    QString store(const QString &docPath, const QJsonObject &fields, const std::optional<QJsonObject> &stored,
                  const QString &now);
    void remove(const QString &docPath);
    QJsonObject documentJson(const QString &docPath) const;
    // Paths of a collection's documents in name order.
    QStringList collectionPaths(const QString &collectionPath) const;
    QList<QJsonObject> collection(const QString &collectionPath) const; // documents, by name
    // The documents whose "updatedAt" is a time at or past micros, by name (from its index).
    QList<QJsonObject> updatedSince(const QString &collectionPath, qint64 micros) const;
    // For a query of names alone in name order (select and order by __name__, at most a lower
    // bound on it): the name it goes on after (empty: from the first). None for any other query.
    std::optional<QString> keysOnlyFloor(const QJsonObject &query, const QJsonObject &where,
                                         const QList<QPair<QString, bool>> &orders, const QString &collectionPath) const;
    // Up to limit (0: all) documents of the collection named after afterPath, names and times only.
    QList<QJsonObject> namesAfter(const QString &collectionPath, const QString &afterPath, int limit) const;
    // A page of a collection in name order, as the JSON text of the list answer, written from
    // the stored texts.
    QByteArray pageText(const QString &collectionPath, qsizetype offset, int pageSize) const;
    // The statement of this text on the store's connection, prepared once.
    QSqlQuery &statement(const QString &sql) const;

    mutable QHash<QString, QSqlQuery> m_statements;

    QString m_prefix; // "projects/<id>/databases/(default)/documents"
};
