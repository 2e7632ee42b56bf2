#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What this device's writes put in the cloud, per record and by the cloud's time of the write:
// kept so that a delete made elsewhere from an older copy can tell what of this device's it took.
namespace OwnPaymentsTable {
struct Row {
    QString writtenAt;
    qint64 paidBefore = 0; // paise
    qint64 paidAfter = 0;
};
// Oldest first.
QList<Row> rows(const QString &entity, const QString &docId);
void put(const QString &entity, const QString &docId, const Row &row);
void remove(const QString &entity, const QString &docId, const QString &writtenAt);
void removeAll(const QString &entity, const QString &docId);
} // namespace OwnPaymentsTable

namespace OwnEditsTable {
struct Row {
    QString writtenAt;
    QStringList changes; // as told: "line 1 (2 -> 5)"
};
// Oldest first.
QList<Row> rows(const QString &entity, const QString &docId);
void put(const QString &entity, const QString &docId, const Row &row);
// Drops the record's rows written before the given time.
void removeBefore(const QString &entity, const QString &docId, const QString &writtenAt);
void removeAll(const QString &entity, const QString &docId);
} // namespace OwnEditsTable
