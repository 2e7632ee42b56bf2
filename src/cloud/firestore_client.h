#pragma once

#include <QCoro/QCoroTask>
#include <QByteArrayView>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <functional>
#include <QList>
#include <QPair>
#include <optional>

// Firestore's typed JSON values ({"stringValue": ...}, {"mapValue": {"fields": ...}}, ...).
// Integers travel as texts, times as RFC 3339 texts, bytes as base64; a reference decodes to
// its text and a geo point to a map of latitude and longitude. decode throws AppError on a
// value of no known kind or of the wrong shape; an invalid QDateTime encodes as null.
namespace FirestoreValue {
QJsonObject encode(const QVariant &value);
QVariant decode(const QJsonObject &value);
QJsonObject encodeFields(const QVariantMap &fields);
QVariantMap decodeFields(const QJsonObject &fields);
// encodeFields as compact JSON text, written straight out rather than through JSON objects;
// throws as encode does.
QByteArray encodeFieldsText(const QVariantMap &fields);
// The size the service counts for a value, and for a document at a path ("users/<uid>/...")
// with these fields: texts and names their UTF-8 bytes and one more, numbers and times 8, true,
// false and null 1, maps and lists what they hold, a document 48 more.
qint64 storedSize(const QVariant &value);
qint64 storedSize(const QString &docPath, const QVariantMap &fields);
// RFC 3339 in UTC with microseconds (the milliseconds of the time, then "000").
QString timestampText(const QDateTime &time);
// RFC 3339 with 0 to 9 fractional digits and "Z" or an offset; invalid when unreadable.
QDateTime parseTimestamp(const QString &text);
} // namespace FirestoreValue

// Values the server fills in during a write.
struct FirestoreTransforms {
    QStringList serverTimestamps;           // fields set to the server's time of the write
    QMap<QString, QVariantList> arrayUnions; // elements added to an array once
    QMap<QString, double> increments;        // numbers added to the stored value (absent: 0)
};

// One merge write of a batch: the fields set in the document at the path ("users/<uid>/...").
struct FirestoreWrite {
    QString docPath;
    QVariantMap fields; // a field the transforms set is not written, whatever its value here
    FirestoreTransforms transforms;
    // Entries set inside map fields, the maps' other entries kept (field -> key -> value).
    QMap<QString, QVariantMap> mapEntries;
    // When set, the write applies only while the document exists and was last updated at this
    // time, the text exactly as the service gave it (currentDocument.updateTime).
    QString baseUpdateTime;
};

// What became of one write of a batch.
struct FirestoreWriteResult {
    QString error;         // empty for a write that succeeded
    bool conflict = false; // its precondition failed: the document moved on or is gone
    bool tooLarge = false; // not sent: the document is over what the service holds
    qint64 storedBytes = 0; // tooLarge: the document's size as the service counts it
    QString updateTime;    // the document's new update time, as the service wrote it
    QVariantMap transformed; // per transformed field, the value the write left there
    // The fields the write set, then the transformed values, as Firestore JSON text (the
    // form of FirestoreValue::encodeFieldsText); empty for a write that failed.
    QByteArray fieldsText;
};

// One stored document as the REST API returns it.
struct FirestoreDocument {
    QString path;  // relative to the database root: "users/<uid>/invoices/<id>"
    QString id;    // last segment of the path
    QVariantMap fields;
    QDateTime createTime;
    QDateTime updateTime;
    QString updateTimeText; // updateTime as the service wrote it, for a write's precondition
    // Set when the document's fields could not be read; fields is then empty. A listing hands
    // such a document on so one bad value costs only its own document.
    QString error;
    // Set by a listing for a document its caller already holds at this update time: its fields
    // were not read (left empty).
    bool known = false;
};

namespace FirestoreValue {
// A document as the REST API sends it ({"name", "fields", "createTime", "updateTime"}).
// Throws on a document without a name; unreadable fields throw too unless keepUnreadable,
// which returns the document with its error set instead.
FirestoreDocument decodeDocument(const QJsonObject &document, bool keepUnreadable = false);
}

// A page of a listing as the service sends it ({"documents": [...], "nextPageToken": "..."}),
// read without parsing the whole answer at once: a page of 300 bills parsed whole holds the
// window for tens of milliseconds, each document parsed on its own a fraction of one.
namespace FirestorePage {

struct Listed {
    // The text of each listed document, within the body that was read (valid while it lives).
    QList<QByteArrayView> documents;
    QString nextPageToken;
};

// An empty body lists nothing. Throws AppError for a body that is not a JSON object, or whose
// "documents" is not an array.
Listed read(const QByteArray &body);

// The text of the next result of a query's answer (a JSON array), within the body, read from
// `at` (0 at first), which moves past it; nothing after the last. Throws AppError for a body
// that is not an array.
std::optional<QByteArrayView> nextResult(const QByteArray &body, qsizetype &at);

// One listed document's text as its object; throws AppError when it is not a JSON object.
QJsonObject document(QByteArrayView text);

} // namespace FirestorePage

// A structured query over one collection (runQuery).
struct FirestoreQuery {
    QString parentPath;   // "users/<uid>"; empty for the database root
    QString collectionId; // "invoices"
    struct Filter {
        QString field;
        QString op; // "EQUAL", "NOT_EQUAL", "LESS_THAN", "LESS_THAN_OR_EQUAL", "GREATER_THAN",
                    // "GREATER_THAN_OR_EQUAL", "IN", "ARRAY_CONTAINS"
        QVariant value;
    };
    QList<Filter> where;                     // joined with AND
    QList<QPair<QString, bool>> orderBy;     // field, descending
    int limit = 0;                           // 0: no limit
    QStringList select;                      // fields returned; "__name__" alone: keys only
};

// Cloud Firestore over REST for the signed-in user (ID token from FirebaseAuth).
// Every call throws AppError on a network failure or an error answer (but getDocument's 404).
namespace FirestoreClient {
// "projects/<id>/databases/(default)/documents"
QString databaseRoot();
// REST URL of a document or collection path ("users/<uid>").
QUrl documentUrl(const QString &path);

// Merge write: the given fields are set, every other field of the document stays.
QCoro::Task<> mergeDocument(const QString &docPath, const QVariantMap &fields,
                            const FirestoreTransforms &transforms = {});
// The most writes one batchWrite may carry; more than kMaxBatchBytes of them go in several
// requests (the service refuses a request over 10 MiB). A document over kMaxDocumentBytes is
// not sent.
constexpr int kMaxBatchWrites = 500;
constexpr qsizetype kMaxBatchBytes = 9 * 1024 * 1024;
constexpr qint64 kMaxDocumentBytes = 1024 * 1024;
// Merge writes sent in one request, applied one by one and not as a whole: the answer holds,
// per write in order, its error text, empty for a write that succeeded. Throws when the
// request itself fails (and for more than kMaxBatchWrites writes).
QCoro::Task<QStringList> batchWrite(const QList<FirestoreWrite> &writes);
// The same, telling per write whether its precondition failed, its update time and the
// values its transforms left.
QCoro::Task<QList<FirestoreWriteResult>> batchWriteResults(const QList<FirestoreWrite> &writes);
// The document's fields, or nothing when it does not exist. Throws on unreadable fields.
QCoro::Task<std::optional<QVariantMap>> getDocument(const QString &docPath);
// The whole document (fields and times), or nothing when it does not exist; unreadable fields
// come back as the document's error.
QCoro::Task<std::optional<FirestoreDocument>> fetchDocument(const QString &docPath);
// Given a page's documents (id -> update time as the service wrote it), the ids the caller
// already holds at that time.
using KnownDocuments = std::function<QSet<QString>(const QHash<QString, QString> &updateTimes)>;
// Every document of a collection ("users/<uid>/invoices"), following every page. Unordered
// listing, so no document is left out for lacking a field. Throws if any page fails; a
// document with unreadable fields comes back with its error set. Documents `known` names come
// back marked known, their fields not read. A mask sends only the fields it names. With
// onPage, each page's documents go to it as they are read and the list returned stays empty:
// a whole shop's documents are never held at once.
using ListedPage = std::function<QCoro::Task<>(QList<FirestoreDocument> &)>;
QCoro::Task<QList<FirestoreDocument>> listDocuments(const QString &collectionPath, int pageSize = 300,
                                                    KnownDocuments known = {}, QStringList mask = {},
                                                    ListedPage onPage = {});
// The documents a structured query selects, in its order (unreadable ones with their error);
// the answer is read a result at a time, the event loop turning between pieces. readTime, when
// given, gets the time the service read them at (as it wrote it): the query saw every write
// before it.
QCoro::Task<QList<FirestoreDocument>> runQuery(const FirestoreQuery &query, QString *readTime = nullptr);
// A range of a collection's names: those after `after` up to and with `upTo`; an empty end is
// open (no document has an empty name).
struct NameRange {
    QString after;
    QString upTo;
    bool operator==(const NameRange &) const = default;
};
// The ids of every document of a collection ("users/<uid>", "invoices"), or of a range of its
// names, in name order: a keys-only query (names, no fields), pageSize names a request, the
// event loop turning between pages; with updateTimes, each one's update time as the service
// wrote it, in the same order. Throws if any page fails.
QCoro::Task<QStringList> listKeys(const QString &parentPath, const QString &collectionId, int pageSize = 1000,
                                  QStringList *updateTimes = nullptr, NameRange range = {});
// The documents at these paths that exist, read in requests of a few hundred (unreadable ones
// with their error).
QCoro::Task<QList<FirestoreDocument>> getDocuments(const QStringList &docPaths);
// How many documents a collection holds ("users/<uid>", "invoices"), and the time the cloud
// counted them at (as the service wrote it).
struct DocumentCount {
    qint64 count = 0;
    QString readTime;
};
QCoro::Task<DocumentCount> countDocuments(const QString &parentPath, const QString &collectionId);
// The figures the cloud works out over a collection, or a range of its names, in one request:
// how many documents it holds and the sum of a number field (whole numbers and doubles alike;
// documents without it, or with a value of another kind, are left out; 0 without a field).
struct Tally {
    qint64 count = 0;
    double sum = 0;
    QString readTime;
};
QCoro::Task<Tally> tally(const QString &parentPath, const QString &collectionId, const QString &sumField = {},
                         NameRange range = {});
// Deletes the document; deleting a missing document succeeds.
QCoro::Task<> deleteDocument(const QString &docPath);
// Deletes the documents in commits of at most kMaxBatchWrites deletes each; deleting a missing
// document succeeds. Throws when a commit fails (the commits before it stay done).
QCoro::Task<> deleteDocuments(const QStringList &docPaths);
// In one commit: deletes the document, only while it exists and was last updated at
// baseUpdateTime, and makes the merge write `record` (a record of the deletion). False when
// the precondition failed (the document moved on or is gone): then nothing was written.
QCoro::Task<bool> deleteRecorded(const QString &docPath, const QString &baseUpdateTime, const FirestoreWrite &record);
} // namespace FirestoreClient
