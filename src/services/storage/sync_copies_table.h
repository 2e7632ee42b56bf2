#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// The sync's kept copies of cloud documents (fields as Firestore JSON text, with the update
// time the cloud gave them), per collection and document id. Writes join the caller's
// transaction, if any.
namespace SyncCopiesTable {
struct Copy {
    QString fieldsText;
    QString updateTime;
};
std::optional<Copy> copy(const QString &entity, const QString &docId);
// Those of the documents that have one (docId -> copy); any number of ids.
QHash<QString, Copy> copies(const QString &entity, const QStringList &docIds);
QHash<QString, QString> updateTimes(const QString &entity, const QStringList &docIds);
// The UTF-8 text is stored as text, without a round trip through UTF-16.
void put(const QString &entity, const QString &docId, const QByteArray &fieldsText, const QString &updateTime);
void remove(const QString &entity, const QString &docId);
// The documents whose kept copy names the field (its name appears in the fields' text).
QStringList naming(const QString &entity, const QString &field);
} // namespace SyncCopiesTable

// Where each collection's last pull left off: the cloud's read time and its count of documents.
namespace PullMarksTable {
struct Mark {
    QString readTime;
    qint64 documents = 0;
};
std::optional<Mark> mark(const QString &entity);
// A mark that did not move is not written again.
void put(const QString &entity, const Mark &mark);
// One document fewer counted (this device deleted one).
void countDelete(const QString &entity);
} // namespace PullMarksTable

// Writes that went out without their answer being seen: per document, the attempts as JSON
// text.
namespace PendingWritesTable {
bool any(const QString &entity);
// docId -> attempts, of every document of the collection that has any.
QHash<QString, QString> all(const QString &entity);
QString attempts(const QString &entity, const QString &docId);
void put(const QString &entity, const QString &docId, const QString &attempts);
void remove(const QString &entity, const QString &docId);
} // namespace PendingWritesTable
