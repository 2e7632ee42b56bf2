#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

// Per synced record, the cloud document as this device last exchanged it (pushed or pulled)
// and the update time the service gave it. A push of an existing document is conditional on
// that time, and when the cloud moved on, the copy is the base of the field-by-field merge.
struct KeptCopy {
    QVariantMap fields;
    QString updateTime; // as the service wrote it
};

namespace SyncCopies {
std::optional<KeptCopy> get(const QString &entity, const QString &docId);
QHash<QString, KeptCopy> getMany(const QString &entity, const QStringList &docIds);
// Writes in the caller's transaction, if any.
void put(const QString &entity, const QString &docId, const KeptCopy &copy);
// The same with the fields as Firestore JSON text, as a write sent them
// (FirestoreWriteResult::fieldsText).
void putText(const QString &entity, const QString &docId, const QByteArray &fieldsText, const QString &updateTime);
void remove(const QString &entity, const QString &docId);

// Fields that several devices change together and that travel as increments of the
// difference since the kept copy ("stockQuantity" of items).
QStringList counters(const QString &entity);

// Three-way merge of one document: a field changed on one side only takes that side; changed
// on both, this device's unpushed edit wins, except that a bill's payment (paid amount, due,
// status, mode, taken together) keeps the side that recorded more paid. Counters and the
// bookkeeping fields (updatedAt, lastUpdatedBy) come from the cloud, as do fields the local
// document leaves out (a picture whose upload waits).
QVariantMap merge(const QString &entity, const QVariantMap &base, const QVariantMap &local, const QVariantMap &remote);

// Values equal as the cloud keeps them: numbers by value, times to the millisecond, lists and
// maps element by element, absent and null alike.
bool sameValue(const QVariant &a, const QVariant &b);
} // namespace SyncCopies
