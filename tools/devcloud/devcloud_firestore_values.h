#pragma once

// The checks, value rules and answers the Firestore stand-in's handlers share.

#include "devcloud.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

namespace DevFirestore {

inline constexpr qint64 kMaxRequestBytes = 10 * 1024 * 1024;
inline constexpr qint64 kMaxDocumentBytes = 1024 * 1024;
// Limits of the service: writes in one commit or batch write, field transforms on one
// document, bytes of a document or collection id, bytes of a document's full name.
inline constexpr qsizetype kMaxWrites = 500;
inline constexpr qsizetype kMaxTransformsPerDocument = 500;
inline constexpr qsizetype kMaxIdBytes = 1500;
inline constexpr qsizetype kMaxNameBytes = 6 * 1024;

const QRegularExpression &documentsRoute();

DevResponse denied();

DevResponse invalid(const QString &message);

DevResponse reservedId(const QString &path);

QJsonValue member(const QJsonObject &o, const char *name);

// "a.`b.c`.d" -> a, b.c, d
QStringList fieldSegments(const QString &path);

std::optional<QJsonObject> fieldValue(const QJsonObject &fields, const QString &path);

// Sets (or, without a value, removes) the field at a path, making maps on the way.
void putField(QJsonObject &fields, const QStringList &segments, const std::optional<QJsonObject> &value);

double number(const QJsonObject &v);

int compareValues(const QJsonObject &a, const QJsonObject &b);

bool sameValue(const QJsonObject &a, const QJsonObject &b);

QJsonArray arrayOf(const QJsonObject &v);

bool arrayHas(const QJsonArray &values, const QJsonObject &v);

bool matches(const QJsonObject &fields, const QJsonObject &filter);

QJsonObject timestamp(const QString &at);

QJsonObject nullValue();

DevResponse invalidJson();

// The body as a JSON object; nothing when it is not one.
std::optional<QJsonObject> bodyObject(const DevRequest &r);

// Names of a request object that devcloud does not know or does not implement.
std::optional<DevResponse> unknownMembers(const QJsonObject &o, const QStringList &known, const QString &where);

// "2024-01-02T08:34:05.5+05:30" -> microseconds since the epoch (UTC); nothing when unreadable
// or outside the years 1-9999.
std::optional<qint64> parseTimestampMicros(const QString &text);

// A stored document's "updatedAt" time in microseconds, when it holds a time.
std::optional<qint64> updatedAtOf(const QJsonObject &fields);

// The lowest "updatedAt" a query's filter lets through (microseconds), when the filter (or one
// member of its AND) is a lower bound on that time: the index narrows the documents to read.
std::optional<qint64> updatedAtFloor(const QJsonObject &where);

// UTC with 0, 3 or 6 fractional digits, as the service writes times it keeps to the microsecond.
QString timestampOfMicros(qint64 micros);

// Checks one typed value as the service parses it and gives it back in the service's form
// (integers as texts, times in UTC, null as null); where names its place for an error. error
// tells what is wrong otherwise.
std::optional<QJsonObject> normalValue(const QJsonValue &in, const QString &where, QString &error);

std::optional<QJsonObject> normalFields(const QJsonValue &in, const QString &where, QString &error);

// Only the listed field paths of a document's fields.
QJsonObject projected(const QJsonObject &fields, const QStringList &paths);

// gRPC code numbers of the Google error statuses (batchWrite reports them per write).
int grpcCode(const QString &status);

QJsonObject errorOf(const DevResponse &response);

bool isNumber(const QJsonObject &v);

// Numbers of increment, maximum and minimum: integers stay integers while both are.
QJsonObject numericTransform(const QString &op, const std::optional<QJsonObject> &current, const QJsonObject &operand);

// A document's stored size: its name's segments, its fields, and 32 bytes.
qint64 documentSize(const QString &docPath, const QJsonObject &fields);

// A field path the service refuses: too long, or a name outside backquotes that is not a
// plain identifier.
std::optional<DevResponse> badFieldPath(const QString &path);

QJsonObject withMask(QJsonObject doc, const QStringList &mask);

// Query parameters a read or write may carry; anything else is refused.
std::optional<DevResponse> unknownParameters(const DevRequest &r, const QStringList &known);

// A path the service refuses (prefix: "projects/<id>/databases/(default)/documents"): a
// reserved id ("__x__") of a document or collection, an id over 1,500 bytes, or a full name
// over 6 KiB.
std::optional<DevResponse> badResourcePath(const QString &prefix, const QString &path);

// A commit or batch write of more than 500 writes, or with more than 500 field transforms on
// one document.
std::optional<DevResponse> tooManyWrites(const QJsonArray &writes);

// A query whose filter asks equality on one field and orders by another, without a composite
// index (collection id, then fields) that holds them all: the service refuses it.
std::optional<DevResponse> needsIndex(const QString &prefix, const QString &collectionId, const QJsonObject &where,
                                      const QList<QPair<QString, bool>> &orders, const QList<QStringList> &indexes);

} // namespace DevFirestore
