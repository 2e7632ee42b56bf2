#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <optional>

// Records of every synced kind as the state holders write them, for tests that sync them
// between devices: one table of columns per kind, and the adds, edits and deletes.
namespace SyncRecords {

// The columns through which the test reads and edits one kind of record.
struct Kind {
    QString table;
    QString keyColumn;   // "remoteId", or "id" for items and customers
    QString labelColumn; // a text the user sees
    QString pathColumn;  // local image path, empty for kinds without one
    QString urlColumn;
};
Kind kindOf(const QString &entity);
// A picked image in the current device's documents folder.
QString pickedImage(const QString &name, const QByteArray &bytes);
// Adds a record as its state holder would (unpushed, with its cloud id), with a picked
// image where the kind has one; returns its key.
QString addRecord(const QString &entity, const QString &label, const QByteArray &image);
std::optional<QVariantMap> rowOf(const Kind &kind, const QString &key);
QByteArray imageOf(const Kind &kind, const QVariantMap &row);
// An edit as the state holder makes it: new label, a newly picked image (its cloud URL
// dropped so the push uploads it), unpushed.
void editRecord(const Kind &kind, const QString &key, const QString &label, const QByteArray &image);
// One column of the record set as an unpushed edit.
void editColumn(const QString &entity, const QString &key, const QString &column, const QVariant &value);
void deleteRecord(const Kind &kind, const QString &key);

} // namespace SyncRecords
