#pragma once

#include <QHash>
#include <QSqlQuery>

#include "devcloud.h"
#include "devcloud_sums.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

// Cloud Firestore documents as the real service answers them: get, list (pages, order, mask),
// runQuery (filters, order with the implicit __name__, cursors, offset, limit, select), the
// count and sums of a collection or of a range of its names, patch,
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
    // Counts and sums of a collection, or of a range of its names.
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
    // A range of a collection's document paths, each end open (empty) or a path, taken in or not.
    struct NameBounds {
        QString lower;
        bool lowerIncluded = false;
        QString upper;
        bool upperIncluded = false;
        // " AND path > ?" and so on, for the ends that are set, with their values in order.
        QString sql() const;
        QStringList values() const;
    };
    // The range a filter of comparisons of __name__ with documents of this collection, joined
    // with AND, leaves (an empty filter: the whole collection); none for any other filter.
    std::optional<NameBounds> nameBounds(const QJsonObject &where, const QString &collectionPath) const;
    // For a query of names alone in name order (select and order by __name__, at most a range
    // of names as its filter): that range. None for any other query.
    std::optional<NameBounds> keysOnlyRange(const QJsonObject &query, const QJsonObject &where,
                                            const QList<QPair<QString, bool>> &orders,
                                            const QString &collectionPath) const;
    // Up to limit (0: all) documents of the collection within the range, names and times only.
    QList<QJsonObject> namesIn(const QString &collectionPath, const NameBounds &bounds, int limit) const;
    // A page of a collection in name order, as the JSON text of the list answer, written from
    // the stored texts.
    QByteArray pageText(const QString &collectionPath, qsizetype offset, int pageSize) const;
    // The statement of this text on the store's connection, prepared once.
    QSqlQuery &statement(const QString &sql) const;

    mutable QHash<QString, QSqlQuery> m_statements;
    DevCloudSums m_sums;

    QString m_prefix; // "projects/<id>/databases/(default)/documents"
};
