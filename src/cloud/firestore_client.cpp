/*
 * Carries out reads, listings, queries, counts, writes and deletes of cloud documents as Firestore
 * REST calls made for the signed-in user. Queries are built as JSON objects, while writes are
 * appended as JSON text to one growing body, so that text must stay well formed after each step.
 * Each request passes through the local sendAuthorised, and answers are decoded through
 * FirestoreValue and FirestorePage. Failures are thrown as AppError, except where a missing
 * document is itself an answer and in batches, which report write by write. Long answers are
 * handled in slices with event loop turns between, so other code runs during a call; the table of
 * documents refused for their size is the one changing state that outlives it.
 */
#include "cloud/firestore_client.h"

#include "cloud/cloud_config.h"
#include "cloud/cloud_http.h"
#include "cloud/firebase_auth.h"
#include "cloud/firestore_value_text.h"
#include "platform/app_error.h"

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <cmath>
#include <limits>

namespace {
// A listing turns the event loop at least this often while it parses and decodes a page.
constexpr qint64 kDecodeTurnMs = 20;

// A field name as a field path: simple names as they are, others in backquotes.
QString fieldPath(const QString &field)
{
    // Simple means ASCII letters, digits and underscores, with no digit in front: total_2 stays as
    // it is, while 2nd, a-b and a.b are quoted. Quoting a.b matters most, since a bare dot would
    // be read as a step into a map field.
    const auto simple = [&field] {
        for (qsizetype i = 0; i < field.size(); ++i) {
            const char16_t c = field.at(i).unicode();
            const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
            if (!letter && (i == 0 || c < u'0' || c > u'9'))
                return false;
        }
        return !field.isEmpty();
    };
    if (simple())
        return field;
    // Backslashes are doubled before the backquotes are escaped. The other way round, the
    // backslash just put before a backquote would be doubled too and the backquote would end the
    // name early.
    QString quoted = field;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('`'), QLatin1String("\\`"));
    return QLatin1Char('`') + quoted + QLatin1Char('`');
}
} // namespace

namespace FirestoreClient {

namespace {
// Builds the URL of a document, a collection or a method below the database's root. The argument
// starts with a slash for a path or a colon for a method such as :commit, and any document path in
// it must already be percent-encoded: the tolerant mode keeps existing escapes instead of encoding
// their percent signs again.
QUrl serviceUrl(const QString &pathAfterRoot)
{
    QUrl url = CloudConfig::current().firestoreBase;
    url.setPath(url.path() + QStringLiteral("/v1/") + databaseRoot() + pathAfterRoot, QUrl::TolerantMode);
    return url;
}

// Throws for a path with an empty, "." or ".." segment: it would change the path.
void checkPath(const QString &path)
{
    // The tokenizer keeps empty parts, so a leading, trailing or doubled slash is caught here as
    // well: a//b yields an empty segment between its slashes.
    for (const QStringView s : QStringView(path).tokenize(u'/')) {
        if (s.isEmpty() || s == u"." || s == u"..")
            throw AppError(QStringLiteral("Invalid cloud document path \"") + path + QLatin1Char('"'));
    }
}

// Path segments as they travel in a URL; a segment that would change the path is refused.
QString encodedPath(const QString &path)
{
    checkPath(path);
    QStringList segments;
    // Each segment is encoded on its own so that the slashes between them stay separators, while
    // characters with a meaning in URLs lose it: "a b/c?d" becomes "a%20b/c%3Fd".
    for (const QString &s : path.split(QLatin1Char('/')))
        segments << QString::fromLatin1(QUrl::toPercentEncoding(s));
    return segments.join(QLatin1Char('/'));
}

// Sends with the default Bearer scheme, which is how Firestore takes the token, and with the one
// retry after a 401 that FirebaseAuth makes. Other refusals come back as a response, not as an
// exception, so callers have to look at the status themselves.
QCoro::Task<CloudResponse> sendAuthorised(CloudRequest request)
{
    co_return co_await FirebaseAuth::instance().sendAuthorised(std::move(request));
}

// The array a query or batch read answers with; throws for a failed or unreadable answer.
QJsonArray answerArray(const CloudResponse &response)
{
    // The status is looked at before the body, so a refusal is reported with the service's own
    // error and not as an unreadable answer.
    if (!response.ok())
        throw AppError(CloudHttp::errorText(response));
    const QJsonDocument json = QJsonDocument::fromJson(response.body);
    if (!json.isArray())
        throw AppError(QStringLiteral("The cloud sent an unreadable answer"));
    return json.array();
}

// Wraps a field name for filters, orderings, selections and sums. The document name's pseudo field
// __name__ consists of letters and underscores, so it passes through fieldPath unquoted, as the
// service expects it.
QJsonObject fieldRef(const QString &field)
{
    return QJsonObject{{QStringLiteral("fieldPath"), fieldPath(field)}};
}

// Translates one condition. The operator texts are sent as they are, so they must be the service's
// own names; just the equality pair is rewritten when the value is null or NaN. An invalid
// QVariant counts as null.
QJsonObject filterJson(const FirestoreQuery::Filter &f)
{
    // Comparisons with null or NaN are unary filters on the wire.
    const bool isNull = !f.value.isValid() || f.value.isNull();
    // The type is checked before the conversion because a text "nan" also converts to NaN; such a
    // text must stay an ordinary comparison with a string.
    const bool isNan = (f.value.typeId() == QMetaType::Double || f.value.typeId() == QMetaType::Float)
        && std::isnan(f.value.toDouble());
    if ((isNull || isNan) && (f.op == QLatin1String("EQUAL") || f.op == QLatin1String("NOT_EQUAL"))) {
        // The operator is put together from two halves: EQUAL with null gives IS_NULL, NOT_EQUAL
        // with NaN gives IS_NOT_NAN. A unary filter carries no value.
        const QString op = QString::fromLatin1(f.op == QLatin1String("EQUAL") ? "IS_" : "IS_NOT_")
            + QString::fromLatin1(isNull ? "NULL" : "NAN");
        return QJsonObject{{QStringLiteral("unaryFilter"),
                            QJsonObject{{QStringLiteral("op"), op}, {QStringLiteral("field"), fieldRef(f.field)}}}};
    }
    return QJsonObject{{QStringLiteral("fieldFilter"),
                        QJsonObject{{QStringLiteral("field"), fieldRef(f.field)},
                                    {QStringLiteral("op"), f.op},
                                    {QStringLiteral("value"), FirestoreValue::encode(f.value)}}}};
}

// Builds the query's JSON and leaves out what is not asked for: no selection means whole
// documents, no filters the whole collection, and a limit of zero or less means no limit.
QJsonObject structuredQuery(const FirestoreQuery &query)
{
    QJsonObject q{{QStringLiteral("from"), QJsonArray{QJsonObject{{QStringLiteral("collectionId"), query.collectionId}}}}};
    if (!query.select.isEmpty()) {
        QJsonArray fields;
        for (const QString &f : query.select)
            fields.append(fieldRef(f));
        q.insert(QStringLiteral("select"), QJsonObject{{QStringLiteral("fields"), fields}});
    }
    // A single condition stands on its own; two or more are wrapped in one AND filter. The
    // conditions can therefore narrow each other but not be alternatives.
    if (query.where.size() == 1) {
        q.insert(QStringLiteral("where"), filterJson(query.where.first()));
    } else if (query.where.size() > 1) {
        QJsonArray filters;
        for (const auto &f : query.where)
            filters.append(filterJson(f));
        q.insert(QStringLiteral("where"), QJsonObject{{QStringLiteral("compositeFilter"),
                                                       QJsonObject{{QStringLiteral("op"), QStringLiteral("AND")},
                                                                   {QStringLiteral("filters"), filters}}}});
    }
    if (!query.orderBy.isEmpty()) {
        QJsonArray orders;
        for (const auto &o : query.orderBy)
            orders.append(QJsonObject{{QStringLiteral("field"), fieldRef(o.first)},
                                      {QStringLiteral("direction"),
                                       o.second ? QStringLiteral("DESCENDING") : QStringLiteral("ASCENDING")}});
        q.insert(QStringLiteral("orderBy"), orders);
    }
    if (query.limit > 0)
        q.insert(QStringLiteral("limit"), query.limit);
    return q;
}
} // namespace

// The resource name all documents start with, without a slash at either end. It serves both inside
// URLs and inside JSON bodies as the start of document names, so a change here affects the two
// alike. The project is read from the current configuration at each call.
QString databaseRoot()
{
    return QStringLiteral("projects/") + CloudConfig::current().projectId + QStringLiteral("/databases/(default)/documents");
}

// The path is relative to the database's root and not yet encoded. A collection's path works as
// well; listDocuments uses it that way.
QUrl documentUrl(const QString &path)
{
    return serviceUrl(QLatin1Char('/') + encodedPath(path));
}

namespace {
// The fields a write transforms, in the order mergeWrite sends their transforms.
QStringList transformedFields(const FirestoreTransforms &transforms)
{
    // This order is a contract: the service returns transform results by position, and
    // batchWriteResults pairs them with this list. With a timestamp t, a union u and an increment
    // n, results 0, 1 and 2 belong to t, u and n. Reordering here or in appendMergeWrite alone
    // would put values under the wrong fields.
    return transforms.serverTimestamps + transforms.arrayUnions.keys() + transforms.increments.keys();
}

// Adds the write that merges the fields into the document to the JSON text: a field the
// server fills in is left out of the written fields and the mask. Written out directly: a
// batch of bills would otherwise go through a JSON object of every value. When asked, also
// gives the written fields' own text.
void appendMergeWrite(QByteArray &out, const QString &root, const QString &docPath, const QVariantMap &fields,
                      const FirestoreTransforms &transforms, const QString &baseUpdateTime = {},
                      QByteArray *writtenFields = nullptr, const QMap<QString, QVariantMap> &mapEntries = {})
{
    checkPath(docPath); // refuses a malformed path before anything is sent
    const QStringList transformed = transformedFields(transforms);

    out += "{\"update\":{\"name\":";
    FirestoreValue::appendText(out, root + docPath);
    out += ",\"fields\":";
    const qsizetype fieldsAt = out.size();
    FirestoreValue::appendFields(out, fields, transformed);
    // The map entries join the fields object just written: its closing brace is taken off, each
    // map is appended as a further field, and the brace is put back. If no plain field was written
    // the text ends in an opening brace, and then the first map needs no comma.
    if (!mapEntries.isEmpty()) {
        out.chop(1);
        for (auto it = mapEntries.begin(); it != mapEntries.end(); ++it) {
            if (out.back() != '{')
                out += ',';
            FirestoreValue::appendText(out, it.key());
            out += ":{\"mapValue\":{\"fields\":";
            FirestoreValue::appendFields(out, it.value());
            out += "}}";
        }
        out += '}';
    }
    // Copied now, while the fields object is the last thing in the buffer; from the next line on
    // the text goes on with the mask.
    if (writtenFields)
        *writtenFields = out.mid(fieldsAt);
    out += "},\"updateMask\":{\"fieldPaths\":[";
    // The mask is what makes this a merge: the service replaces the paths listed and leaves the
    // document's other fields alone. The flag is shared by both loops, so the comma between the
    // last plain field and the first map entry comes out right.
    bool first = true;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (transformed.contains(it.key()))
            continue;
        if (!first)
            out += ',';
        first = false;
        FirestoreValue::appendText(out, fieldPath(it.key()));
    }
    // Only the entries named: another device's entries of the same map stay.
    for (auto it = mapEntries.begin(); it != mapEntries.end(); ++it) {
        for (auto e = it.value().begin(); e != it.value().end(); ++e) {
            if (!first)
                out += ',';
            first = false;
            // Both halves are quoted separately so that the dot stays a separator. An entry 2024
            // in a map totals becomes totals.`2024`, which replaces that one entry and not the
            // map.
            FirestoreValue::appendText(out, fieldPath(it.key()) + QLatin1Char('.') + fieldPath(e.key()));
        }
    }
    out += "]}";
    if (!transformed.isEmpty()) {
        out += ",\"updateTransforms\":[";
        // Starts one transform and leaves its object open; the loops below add the operation and
        // the closing brace. A comma is needed unless the list has just been opened, since a
        // finished transform ends in a brace.
        auto open = [&out](const QString &field) {
            if (out.back() != '[')
                out += ',';
            out += "{\"fieldPath\":";
            FirestoreValue::appendText(out, fieldPath(field));
        };
        for (const QString &f : transforms.serverTimestamps) {
            open(f);
            out += ",\"setToServerValue\":\"REQUEST_TIME\"}";
        }
        for (auto it = transforms.arrayUnions.begin(); it != transforms.arrayUnions.end(); ++it) {
            open(it.key());
            // The service adds just the elements the array does not hold yet, so sending the same
            // union twice changes nothing the second time. The increment below has no such
            // property: each time it is applied it adds again.
            out += ",\"appendMissingElements\":{\"values\":[";
            for (qsizetype i = 0; i < it.value().size(); ++i) {
                if (i > 0)
                    out += ',';
                FirestoreValue::appendValue(out, it.value().at(i));
            }
            out += "]}}";
        }
        for (auto it = transforms.increments.begin(); it != transforms.increments.end(); ++it) {
            open(it.key());
            out += ",\"increment\":";
            FirestoreValue::appendValue(out, it.value());
            out += '}';
        }
        out += ']';
    }
    // With a base time the write goes through only if the document still has exactly that version.
    // Without one it is unconditional and creates the document when there is none.
    if (!baseUpdateTime.isEmpty()) {
        out += ",\"currentDocument\":{\"updateTime\":";
        FirestoreValue::appendText(out, baseUpdateTime);
        out += '}';
    }
    out += '}';
}

// A POST of {"writes": [...]} to the method, the writes written straight into its body.
struct WritesRequest {
    CloudRequest request;
    QString root = databaseRoot() + QLatin1Char('/');

    // Opens the body and its list. The number of writes is used for reserving memory alone: 10
    // writes reserve 41,024 bytes, and more text than that still fits by growing.
    WritesRequest(const QString &method, qsizetype writes)
    {
        request.method = "POST";
        request.url = serviceUrl(method);
        request.contentType = "application/json";
        // Room for a bill's write each: the body grows without being copied again.
        request.body.reserve(4096 * writes + 64);
        request.body += "{\"writes\":[";
    }
    // Puts the comma where one is needed and hands out the body to append to. The caller must then
    // add exactly one complete write object, because the next call tells from the last character
    // whether the list is still empty.
    QByteArray &nextWrite()
    {
        if (request.body.back() != '[')
            request.body += ',';
        return request.body;
    }
    // Closes the list and the object and moves the request out, so it can be called once;
    // afterwards this object has no usable body and a further request needs a new WritesRequest.
    CloudRequest done()
    {
        request.body += "]}";
        return std::move(request);
    }
};

// gRPC status codes of a failed write's precondition: the document moved on, or is gone.
constexpr int kNotFound = 5;
constexpr int kFailedPrecondition = 9;
} // namespace

// Commits a single merge without a base time, so it is applied to whatever version the cloud
// holds. Nothing of the answer is handed back; callers who need the new update time or the
// transformed values use batchWriteResults.
QCoro::Task<> mergeDocument(const QString &docPath, const QVariantMap &fields, const FirestoreTransforms &transforms)
{
    WritesRequest writes(QStringLiteral(":commit"), 1);
    appendMergeWrite(writes.nextWrite(), writes.root, docPath, fields, transforms);
    CloudHttp::jsonObjectOf(co_await sendAuthorised(writes.done()));
}

// The plain form of batchWriteResults: one text per write in the order given, empty for a success.
// Whether a failure was a conflict or a matter of size is not told here.
QCoro::Task<QStringList> batchWrite(const QList<FirestoreWrite> &writes)
{
    const QList<FirestoreWriteResult> results = co_await batchWriteResults(writes);
    QStringList errors;
    for (const FirestoreWriteResult &r : results)
        errors.append(r.error);
    co_return errors;
}

namespace {
// One request of a batch: its body and the writes it carries (their indexes).
struct BatchPart {
    CloudRequest request;
    // Indexes into the caller's list, needed because a write that is too large is left out. If
    // write 1 of 0, 1 and 2 is left out, the request carries 0 and 2, and the second status in the
    // answer is about write 2.
    QList<qsizetype> writes;
};

// A write the service refused for its size: its text's hash and the size it told.
struct RefusedWrite {
    size_t text = 0;
    qint64 bytes = 0;
};
// Keyed by document path and shared by all batches for as long as the process runs. An entry is
// added when the service refuses a document for its size and removed once a write of that document
// succeeds. The table has no lock, so batches belong on one thread.
QHash<QString, RefusedWrite> &refusedForSize()
{
    static QHash<QString, RefusedWrite> refused;
    return refused;
}

// The size a refusal for the document's size names ("... its size (1,048,600 bytes) exceeds
// the maximum allowed size ..."); 0 when it names none; nothing for any other refusal.
std::optional<qint64> refusedSize(const QString &message)
{
    if (!message.contains(QLatin1String("exceeds the maximum allowed size")))
        return std::nullopt;
    static const QRegularExpression told(QStringLiteral("size \\(([0-9,]+) bytes\\)"));
    const QRegularExpressionMatch m = told.match(message);
    // The separators are removed before the conversion: "1,048,600" becomes 1048600. Returning 0
    // rather than nothing keeps the refusal recognisable as one about size even when no number
    // could be read.
    return m.hasMatch() ? m.captured(1).remove(QLatin1Char(',')).toLongLong() : 0;
}

// The document a merge write leaves as the service counts it, as far as the write tells: its
// fields, the entries it sets in map fields and the values its transforms set.
qint64 writtenSize(const FirestoreWrite &w)
{
    // Everything is gathered in one map before it is measured, so a field that is named in several
    // parts of the write is counted once, with its parts merged.
    QVariantMap all = w.fields;
    for (auto it = w.mapEntries.cbegin(); it != w.mapEntries.cend(); ++it) {
        QVariantMap entries = all.value(it.key()).toMap();
        for (auto e = it->cbegin(); e != it->cend(); ++e)
            entries.insert(e.key(), e.value());
        all.insert(it.key(), entries);
    }
    for (const QString &field : w.transforms.serverTimestamps)
        all.insert(field, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    for (auto it = w.transforms.increments.cbegin(); it != w.transforms.increments.cend(); ++it)
        all.insert(it.key(), it.value());
    for (auto it = w.transforms.arrayUnions.cbegin(); it != w.transforms.arrayUnions.cend(); ++it) {
        // Elements are counted as the server would add them, without repeats: a union of a, a and
        // b onto an empty list counts two elements. Elements the cloud's array holds already are
        // not known here.
        QVariantList elements = all.value(it.key()).toList();
        for (const QVariant &e : *it)
            if (!elements.contains(e))
                elements.append(e);
        all.insert(it.key(), elements);
    }
    return FirestoreValue::storedSize(w.docPath, all);
}
} // namespace

// Works in two phases: all requests are built first without waiting, then sent one after another.
// There is one result per write, in the caller's order. The writes succeed or fail singly, not as
// a unit, and an exception while sending leaves no results although earlier requests may have been
// applied. The list is read again after each answer, so it must stay alive and unchanged until the
// task ends.
QCoro::Task<QList<FirestoreWriteResult>> batchWriteResults(const QList<FirestoreWrite> &writes)
{
    if (writes.size() > kMaxBatchWrites)
        throw AppError(QStringLiteral("A batch holds at most %1 writes").arg(kMaxBatchWrites));
    QList<FirestoreWriteResult> results(writes.size());
    if (writes.isEmpty())
        co_return results;
    QList<QByteArray> fieldsTexts(writes.size());
    QList<size_t> textHashes(writes.size());
    // The writes go in order in requests under the service's size limit; a document the
    // service cannot hold is not sent.
    QList<BatchPart> parts;
    {
        // Ends before the wait: another batch may be written meanwhile.
        const FirestoreValue::LocalDays days;
        std::optional<WritesRequest> request;
        QList<qsizetype> carried;
        // Works on whichever request is current, so it can be repeated for the same write after a
        // new request was begun; the kept fields text is then simply replaced by an equal one.
        const auto append = [&](qsizetype i) {
            const FirestoreWrite &w = writes.at(i);
            appendMergeWrite(request->nextWrite(), request->root, w.docPath, w.fields, w.transforms, w.baseUpdateTime,
                             &fieldsTexts[i], w.mapEntries);
        };
        for (qsizetype i = 0; i < writes.size(); ++i) {
            if (!request)
                request.emplace(QStringLiteral(":batchWrite"), writes.size() - i);
            // Taken before the comma is added. Cutting the body back to this length removes the
            // write and its comma together and leaves a list that can be continued or closed.
            const qsizetype before = request->request.body.size();
            append(i);
            // The written text (fields, map entries, transforms) is longer than the size the
            // service counts, so only a long one is measured; one the service refused for its
            // size goes again only once it has changed.
            QByteArrayView written(request->request.body.constData() + before, request->request.body.size() - before);
            // Without this, one and the same write would hash differently depending on whether it
            // comes first in its request. The hash covers the whole write, the base update time
            // included, so a write on a newer base counts as changed.
            if (written.startsWith(','))
                written = written.sliced(1); // the comma before a write that follows another
            textHashes[i] = qHash(written);
            if (written.size() > kMaxDocumentBytes || refusedForSize().contains(writes.at(i).docPath)) {
                // An unchanged write that was refused before keeps the size remembered for it and
                // is held back without a request. A changed one is measured afresh: if it now fits
                // by its own count it is sent, even though its document is still in the table.
                const qint64 size = refusedForSize().value(writes.at(i).docPath).text == textHashes.at(i)
                    ? refusedForSize().value(writes.at(i).docPath).bytes
                    : writtenSize(writes.at(i));
                if (size > kMaxDocumentBytes) {
                    // Takes the write out of the body again and reports it as failed; the other
                    // writes of the batch are not affected. As its index is not added to the
                    // carried ones, no status is expected for it.
                    request->request.body.truncate(before);
                    fieldsTexts[i].clear();
                    results[i].error = QStringLiteral("The document is too large for the cloud (%1 bytes, at most %2)")
                                           .arg(size)
                                           .arg(kMaxDocumentBytes);
                    results[i].tooLarge = true;
                    results[i].storedBytes = size;
                    continue;
                }
            }
            // The write that crosses the limit opens the next request. If the limit were 10 and
            // the writes measured 6, 3 and 4, the first two would go together and the third alone.
            // A write that is over the limit by itself is still sent, on its own, since moving it
            // to another empty request would gain nothing.
            if (request->request.body.size() > kMaxBatchBytes && !carried.isEmpty()) {
                request->request.body.truncate(before);
                parts.append({request->done(), carried});
                carried.clear();
                request.emplace(QStringLiteral(":batchWrite"), writes.size() - i);
                append(i);
            }
            carried.append(i);
        }
        // Nothing is carried when each write was too large; then no request is made at all.
        if (!carried.isEmpty())
            parts.append({request->done(), carried});
    }
    for (BatchPart &part : parts) {
        // Each request waits for the answer to the one before, so the order of the writes holds
        // across requests too. Just the request is moved out of the part; its indexes are needed
        // below.
        const QJsonObject answer = CloudHttp::jsonObjectOf(co_await sendAuthorised(std::move(part.request)));
        // One status and one result per write, in order; an empty status (code 0) is a success.
        const QJsonArray statuses = answer.value(QLatin1String("status")).toArray();
        const QJsonArray writeResults = answer.value(QLatin1String("writeResults")).toArray();
        for (qsizetype k = 0; k < part.writes.size(); ++k) {
            const qsizetype i = part.writes.at(k);
            FirestoreWriteResult &r = results[i];
            // An answer with too few statuses must not pass for success: the writes it does not
            // mention are reported as failed.
            if (k >= statuses.size()) {
                r.error = QStringLiteral("The cloud did not report on this write");
                continue;
            }
            const QJsonObject status = statuses.at(k).toObject();
            const int code = status.value(QLatin1String("code")).toInt();
            if (code != 0) {
                const QString message = status.value(QLatin1String("message")).toString();
                r.error = message.isEmpty() ? QStringLiteral("Error code %1").arg(code) : message;
                // A conflict is possible only for a write that named a base version. The same
                // codes on an unconditional write are ordinary errors.
                r.conflict = !writes.at(i).baseUpdateTime.isEmpty() && (code == kFailedPrecondition || code == kNotFound);
                if (const std::optional<qint64> size = refusedSize(message)) {
                    // Over the limit with what the document held already: told as too large,
                    // and not sent again as it is.
                    r.tooLarge = true;
                    // The size kept is at least one byte over the limit, even if the message named
                    // none. Otherwise the comparison before sending would let the same text
                    // through again at the next attempt.
                    r.storedBytes = std::max(*size, kMaxDocumentBytes + 1);
                    refusedForSize().insert(writes.at(i).docPath, {textHashes.at(i), r.storedBytes});
                }
                continue;
            }
            refusedForSize().remove(writes.at(i).docPath);
            const QJsonObject written = writeResults.at(k).toObject();
            r.updateTime = written.value(QLatin1String("updateTime")).toString();
            const QStringList fields = transformedFields(writes.at(i).transforms);
            const QJsonArray values = written.value(QLatin1String("transformResults")).toArray();
            // The written fields' text, the transformed values added at its end.
            r.fieldsText = std::move(fieldsTexts[i]);
            for (qsizetype f = 0; f < fields.size() && f < values.size(); ++f) {
                try {
                    const QVariant value = FirestoreValue::decode(values.at(f).toObject());
                    r.transformed.insert(fields.at(f), value);
                    // The new piece is finished in its own buffer before the kept text is touched,
                    // so an error while decoding or encoding the value leaves that text complete.
                    QByteArray field;
                    FirestoreValue::appendText(field, fields.at(f));
                    field += ':';
                    FirestoreValue::appendValue(field, value);
                    // Reopens the object by removing its closing brace, which goes back on with
                    // the new field. An empty object leaves a single character, the opening brace,
                    // and then no comma is wanted.
                    r.fieldsText.chop(1);
                    if (r.fieldsText.size() > 1)
                        r.fieldsText += ',';
                    r.fieldsText += field + '}';
                } catch (const AppError &) {
                    // An unreadable result leaves the field unknown; the next pull brings it.
                }
            }
        }
    }
    co_return results;
}

// Tells a missing document, which gives nothing, from one that could not be decoded, which throws.
// fetchDocument instead hands the second kind over with its error text set.
QCoro::Task<std::optional<QVariantMap>> getDocument(const QString &docPath)
{
    const auto doc = co_await fetchDocument(docPath);
    if (!doc)
        co_return std::nullopt;
    if (!doc->error.isEmpty())
        throw AppError(doc->error);
    co_return doc->fields;
}

QCoro::Task<std::optional<FirestoreDocument>> fetchDocument(const QString &docPath)
{
    CloudRequest request;
    request.url = documentUrl(docPath);
    const CloudResponse response = co_await sendAuthorised(std::move(request));
    // Checked before the general failure test, which would turn a missing document into an
    // exception.
    if (response.status == 404)
        co_return std::nullopt;
    if (!response.ok())
        throw AppError(CloudHttp::errorText(response));
    const QJsonDocument json = QJsonDocument::fromJson(response.body);
    if (!json.isObject())
        throw AppError(QStringLiteral("The cloud sent an unreadable answer"));
    co_return FirestoreValue::decodeDocument(json.object(), true);
}

// Fetches a collection page by page. With a page handler each page is passed on and then dropped,
// so the returned list ends up empty; without one it holds all documents. The handler is awaited
// before the next page is requested, which keeps memory to about one page.
QCoro::Task<QList<FirestoreDocument>> listDocuments(const QString &collectionPath, int pageSize, KnownDocuments known,
                                                    QStringList mask, ListedPage onPage)
{
    const QUrl base = documentUrl(collectionPath);
    QList<FirestoreDocument> documents;
    QString pageToken;
    QSet<QString> seenTokens;
    do {
        QUrl url = base;
        // Page tokens are base64: '+' and '/' must travel encoded.
        QString query = QStringLiteral("pageSize=") + QString::number(qMax(1, pageSize));
        // The names are encoded for the URL but not quoted as field paths, so the caller must pass
        // valid paths. The mask goes with each page's request, as does the page size.
        for (const QString &field : std::as_const(mask))
            query += QStringLiteral("&mask.fieldPaths=") + QString::fromLatin1(QUrl::toPercentEncoding(field));
        if (!pageToken.isEmpty())
            query += QStringLiteral("&pageToken=") + QString::fromLatin1(QUrl::toPercentEncoding(pageToken));
        url.setQuery(query, QUrl::TolerantMode);
        CloudRequest request;
        request.url = url;
        {
            // The response must outlive the page read from it, whose document texts are views into
            // its body. The enclosing block releases both before the page handler runs and the
            // next page is fetched.
            const CloudResponse response = co_await sendAuthorised(std::move(request));
            if (!response.ok())
                throw AppError(CloudHttp::errorText(response));
            // Reading, decoding and letting go of a page take their time: the window answers
            // between them and between pieces of the parsing and decoding, each document
            // parsed on its own.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            const FirestorePage::Listed page = FirestorePage::read(response.body);
            QList<QJsonObject> listed;
            listed.reserve(page.documents.size());
            QElapsedTimer clock;
            clock.start();
            for (const QByteArrayView text : page.documents) {
                // The clock measures the time since the last turn of the event loop, not the time
                // per document, so many small documents share one slice of 20 ms.
                if (clock.elapsed() >= kDecodeTurnMs) {
                    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                    clock.start();
                }
                listed.append(FirestorePage::document(text));
            }
            QSet<QString> held;
            if (known) {
                QHash<QString, QString> times;
                for (const QJsonObject &document : std::as_const(listed)) {
                    // The last part of the full name is the document's id: a name ending in
                    // documents/shops/s1/bills/b7 gives b7. The callback gets ids with their
                    // update times and answers with the ids that need no decoding.
                    times.insert(document.value(QLatin1String("name")).toString().section(QLatin1Char('/'), -1),
                                 document.value(QLatin1String("updateTime")).toString());
                }
                held = known(times);
            }
            for (QJsonObject &document : listed) {
                if (clock.elapsed() >= kDecodeTurnMs) {
                    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                    clock.start();
                }
                if (held.contains(document.value(QLatin1String("name")).toString().section(QLatin1Char('/'), -1))) {
                    // A document the caller holds in this version is still listed, marked as known
                    // and with its head alone, so that its presence can be told from a deletion.
                    FirestoreDocument doc = FirestoreValue::documentHead(document);
                    doc.known = true;
                    documents.append(std::move(doc));
                } else {
                    documents.append(FirestoreValue::decodeDocument(document, true));
                }
                // Let go of as it is read: a page's parsed documents, freed together at the
                // page's end, hold the window as long as their decoding does.
                document = QJsonObject();
            }
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            pageToken = page.nextPageToken;
        }
        if (onPage) {
            co_await onPage(documents);
            documents.clear(); // what the page's handler left of it
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        // A server repeating itself would keep this loop going for ever.
        if (!pageToken.isEmpty() && seenTokens.contains(pageToken))
            throw AppError(QStringLiteral("The cloud repeated a page of the list"));
        // All tokens are remembered, not just the last one, so a longer circle such as A, B, A is
        // noticed as well.
        seenTokens.insert(pageToken);
    } while (!pageToken.isEmpty());
    co_return documents;
}

namespace {
// The filter of a query that keeps to a range of the collection's names; empty for all of them.
QJsonObject nameRangeFilter(const QString &parentPath, const QString &collectionId, const NameRange &range)
{
    // References inside a JSON body need the full resource name and are not percent-encoded,
    // unlike the same path in a URL.
    const QString collection = databaseRoot() + (parentPath.isEmpty() ? QString() : QLatin1Char('/') + parentPath)
        + QLatin1Char('/') + collectionId + QLatin1Char('/');
    QJsonArray filters;
    const auto bound = [&](const QString &key, const char *op) {
        filters.append(QJsonObject{
            {QStringLiteral("fieldFilter"),
             QJsonObject{{QStringLiteral("field"), fieldRef(QStringLiteral("__name__"))},
                         {QStringLiteral("op"), QLatin1String(op)},
                         {QStringLiteral("value"), QJsonObject{{QStringLiteral("referenceValue"), collection + key}}}}}});
    };
    // The lower end is excluded and the upper end included, so ranges can be laid side by side
    // without gap or overlap: of the ids a, b, c and d, after b up to d gives c and d. An empty
    // end is open.
    if (!range.after.isEmpty())
        bound(range.after, "GREATER_THAN");
    if (!range.upTo.isEmpty())
        bound(range.upTo, "LESS_THAN_OR_EQUAL");
    if (filters.size() < 2)
        return filters.isEmpty() ? QJsonObject() : filters.first().toObject();
    return QJsonObject{{QStringLiteral("compositeFilter"),
                        QJsonObject{{QStringLiteral("op"), QStringLiteral("AND")}, {QStringLiteral("filters"), filters}}}};
}
} // namespace

// Lists document ids in name order without fetching their fields. Instead of page tokens it asks
// each time for the names after the last one received, which works only because the query sorts by
// name ascending. If update times are wanted, their list must be empty at the start to match the
// ids by index, and must live until the task ends.
QCoro::Task<QStringList> listKeys(const QString &parentPath, const QString &collectionId, int pageSize,
                                  QStringList *updateTimes, NameRange range)
{
    const QString parent = parentPath.isEmpty() ? QString() : QLatin1Char('/') + encodedPath(parentPath);
    const QString collection = databaseRoot() + (parentPath.isEmpty() ? QString() : QLatin1Char('/') + parentPath)
        + QLatin1Char('/') + collectionId + QLatin1Char('/');
    const QJsonObject name = fieldRef(QStringLiteral("__name__"));
    QStringList ids;
    for (QString after = range.after;;) {
        QJsonObject query{{QStringLiteral("from"), QJsonArray{QJsonObject{{QStringLiteral("collectionId"), collectionId}}}},
                          {QStringLiteral("select"), QJsonObject{{QStringLiteral("fields"), QJsonArray{name}}}},
                          {QStringLiteral("orderBy"), QJsonArray{QJsonObject{{QStringLiteral("field"), name},
                                                                             {QStringLiteral("direction"),
                                                                              QStringLiteral("ASCENDING")}}}},
                          {QStringLiteral("limit"), qMax(1, pageSize)}};
        // Each page goes on after the last name of the one before.
        const QJsonObject where = nameRangeFilter(parentPath, collectionId, NameRange{after, range.upTo});
        if (!where.isEmpty())
            query.insert(QStringLiteral("where"), where);
        CloudRequest request = CloudRequest::json(QByteArrayLiteral("POST"), serviceUrl(parent + QStringLiteral(":runQuery")),
                                                  QJsonObject{{QStringLiteral("structuredQuery"), query}});
        const CloudResponse response = co_await sendAuthorised(std::move(request));
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        const QJsonArray results = answerArray(response);
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        qsizetype listed = 0;
        QElapsedTimer reading;
        reading.start();
        for (qsizetype i = 0; i < results.size(); ++i) {
            if (reading.elapsed() >= kDecodeTurnMs) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                reading.start();
            }
            const QJsonObject document = results.at(i).toObject().value(QLatin1String("document")).toObject();
            const QString path = document.value(QLatin1String("name")).toString();
            // A result may carry just a read time and no document; it does not count towards the
            // page.
            if (path.isEmpty())
                continue;
            // The prefix is checked before it is cut off by length, as otherwise a foreign name
            // would yield a meaningless id.
            if (!path.startsWith(collection))
                throw AppError(QStringLiteral("The cloud sent a name of another collection"));
            ids.append(path.mid(collection.size()));
            if (updateTimes)
                updateTimes->append(document.value(QLatin1String("updateTime")).toString());
            ++listed;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        // A page with fewer names than asked for is the last. 600 names at 300 a page therefore
        // take three requests, the third one empty. Past this line at least one name was listed,
        // so reading the last id is valid.
        if (listed < qMax(1, pageSize))
            break;
        // A server repeating a page would keep this loop going for ever.
        if (ids.constLast() == after)
            throw AppError(QStringLiteral("The cloud repeated a page of names"));
        after = ids.constLast();
    }
    co_return ids;
}

// Reads up to 300 documents per request, so 301 paths take two. Documents that do not exist are
// left out, and the service does not promise to keep the order, so results have to be matched by
// name and not by position.
QCoro::Task<QList<FirestoreDocument>> getDocuments(const QStringList &docPaths)
{
    constexpr qsizetype kPerRequest = 300;
    QList<FirestoreDocument> documents;
    for (qsizetype start = 0; start < docPaths.size(); start += kPerRequest) {
        QJsonArray names;
        for (const QString &path : docPaths.mid(start, kPerRequest)) {
            // These names travel inside JSON and skip encodedPath, so the path has to be checked
            // here.
            checkPath(path);
            names.append(databaseRoot() + QLatin1Char('/') + path);
        }
        CloudRequest request = CloudRequest::json(QByteArrayLiteral("POST"), serviceUrl(QStringLiteral(":batchGet")),
                                                  QJsonObject{{QStringLiteral("documents"), names}});
        const CloudResponse response = co_await sendAuthorised(std::move(request));
        for (const QJsonValue &result : answerArray(response)) {
            const QJsonValue found = result.toObject().value(QLatin1String("found"));
            if (found.isObject())
                documents.append(FirestoreValue::decodeDocument(found.toObject(), true));
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    co_return documents;
}

QCoro::Task<DocumentCount> countDocuments(const QString &parentPath, const QString &collectionId)
{
    const Tally counted = co_await tally(parentPath, collectionId);
    co_return DocumentCount{counted.count, counted.readTime};
}

// Lets the service count the documents, and add up one field if asked, without sending them. Both
// figures come from one request and share its read time.
QCoro::Task<Tally> tally(const QString &parentPath, const QString &collectionId, const QString &sumField,
                         NameRange range)
{
    const QString parent = parentPath.isEmpty() ? QString() : QLatin1Char('/') + encodedPath(parentPath);
    QJsonObject query{{QStringLiteral("from"), QJsonArray{QJsonObject{{QStringLiteral("collectionId"), collectionId}}}}};
    const QJsonObject where = nameRangeFilter(parentPath, collectionId, range);
    if (!where.isEmpty())
        query.insert(QStringLiteral("where"), where);
    QJsonArray aggregations{QJsonObject{{QStringLiteral("alias"), QStringLiteral("documents")},
                                        {QStringLiteral("count"), QJsonObject()}}};
    if (!sumField.isEmpty())
        aggregations.append(QJsonObject{{QStringLiteral("alias"), QStringLiteral("summed")},
                                        {QStringLiteral("sum"), QJsonObject{{QStringLiteral("field"), fieldRef(sumField)}}}});
    const QJsonObject aggregation{{QStringLiteral("structuredQuery"), query}, {QStringLiteral("aggregations"), aggregations}};
    CloudRequest request =
        CloudRequest::json(QByteArrayLiteral("POST"), serviceUrl(parent + QStringLiteral(":runAggregationQuery")),
                           QJsonObject{{QStringLiteral("structuredAggregationQuery"), aggregation}});
    const CloudResponse response = co_await sendAuthorised(std::move(request));
    if (!response.ok())
        throw AppError(CloudHttp::errorText(response));
    const QJsonDocument json = QJsonDocument::fromJson(response.body);
    // An answer that is no list, or an empty one, becomes an empty object here; its missing count
    // then fails the check at the end.
    const QJsonObject result = json.isArray() ? json.array().first().toObject() : QJsonObject();
    const QJsonObject fields =
        result.value(QLatin1String("result")).toObject().value(QLatin1String("aggregateFields")).toObject();
    bool ok = false;
    // The service writes 64-bit integers as texts, hence the conversion from a string. A missing
    // count is an empty text, which clears the flag.
    Tally figures{fields.value(QLatin1String("documents")).toObject().value(QLatin1String("integerValue")).toString().toLongLong(&ok),
                  0, result.value(QLatin1String("readTime")).toString()};
    if (!sumField.isEmpty() && ok) {
        // A sum of whole numbers comes as one, any double makes it a double; NaN and the
        // infinities come as texts, which no shop's money sums to.
        const QJsonObject summed = fields.value(QLatin1String("summed")).toObject();
        const QJsonValue real = summed.value(QLatin1String("doubleValue"));
        if (summed.contains(QLatin1String("integerValue")))
            figures.sum = double(summed.value(QLatin1String("integerValue")).toString().toLongLong(&ok));
        else if (real.isDouble())
            figures.sum = real.toDouble();
        else if (real.isString())
            figures.sum = std::numeric_limits<double>::quiet_NaN();
        else
            ok = false;
    }
    // The one gate for all figures: a missing or unreadable count or sum, a negative count or an
    // invalid read time rejects the whole answer, so no half of it is handed out.
    if (!ok || figures.count < 0 || !FirestoreValue::parseTimestamp(figures.readTime).isValid())
        throw AppError(QStringLiteral("The cloud sent unreadable figures"));
    co_return figures;
}

// Runs the query in a single request, so any paging is up to the caller. The read time is cleared
// first, so that it stays empty if the query fails, and then takes the first time found in the
// results; its target must live until the task ends.
QCoro::Task<QList<FirestoreDocument>> runQuery(const FirestoreQuery &query, QString *readTime)
{
    if (readTime)
        readTime->clear();
    const QString parent = query.parentPath.isEmpty() ? QString() : QLatin1Char('/') + encodedPath(query.parentPath);
    CloudRequest request = CloudRequest::json(QByteArrayLiteral("POST"), serviceUrl(parent + QStringLiteral(":runQuery")),
                                              QJsonObject{{QStringLiteral("structuredQuery"), structuredQuery(query)}});
    const CloudResponse response = co_await sendAuthorised(std::move(request));
    if (!response.ok())
        throw AppError(CloudHttp::errorText(response));
    // The answer is a list of results, each with a document or only a read time; thousands of
    // them parsed at once would hold the window.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    QList<FirestoreDocument> documents;
    QElapsedTimer clock;
    clock.start();
    qsizetype at = 0;
    // The position is carried from one call to the next, and each text is a view into the
    // response's body, so the response has to stay alive throughout the loop.
    while (const std::optional<QByteArrayView> text = FirestorePage::nextResult(response.body, at)) {
        if (clock.elapsed() >= kDecodeTurnMs) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            clock.start();
        }
        const QJsonObject result = FirestorePage::document(*text);
        if (readTime && readTime->isEmpty())
            *readTime = result.value(QLatin1String("readTime")).toString();
        const QJsonValue doc = result.value(QLatin1String("document"));
        if (doc.isObject())
            documents.append(FirestoreValue::decodeDocument(doc.toObject(), true));
    }
    co_return documents;
}

QCoro::Task<> deleteDocument(const QString &docPath)
{
    CloudRequest request;
    request.method = "DELETE";
    request.url = documentUrl(docPath);
    const CloudResponse response = co_await sendAuthorised(std::move(request));
    // A document that is already gone counts as deleted, so a delete can be repeated without harm.
    if (!response.ok() && response.status != 404)
        throw AppError(CloudHttp::errorText(response));
}

// Each group is one commit and is applied as a unit, but the groups are not tied together: if the
// second fails, the first stays deleted. Were the limit 500, 1,200 paths would go as 500, 500 and
// 200.
QCoro::Task<> deleteDocuments(const QStringList &docPaths)
{
    for (qsizetype start = 0; start < docPaths.size(); start += kMaxBatchWrites) {
        const qsizetype count = std::min<qsizetype>(kMaxBatchWrites, docPaths.size() - start);
        // Deletes are short, so no room is reserved for full documents.
        WritesRequest writes(QStringLiteral(":commit"), 0);
        for (qsizetype i = start; i < start + count; ++i) {
            checkPath(docPaths.at(i));
            QByteArray &out = writes.nextWrite();
            out += "{\"delete\":";
            FirestoreValue::appendText(out, writes.root + docPaths.at(i));
            out += '}';
        }
        CloudHttp::jsonObjectOf(co_await sendAuthorised(writes.done()));
    }
}

// Deletes a document and writes a record in one commit, so that either both happen or neither
// does. False means the document was no longer at the given version or was gone, and then the
// record was not written either; other failures throw.
QCoro::Task<bool> deleteRecorded(const QString &docPath, const QString &baseUpdateTime, const FirestoreWrite &record)
{
    checkPath(docPath);
    WritesRequest writes(QStringLiteral(":commit"), 2);
    {
        const FirestoreValue::LocalDays days;
        QByteArray &out = writes.nextWrite();
        out += "{\"delete\":";
        FirestoreValue::appendText(out, writes.root + docPath);
        // Ties the delete to the version the caller has seen. As both writes share a commit, this
        // condition guards the record as well, which has none of its own.
        out += ",\"currentDocument\":{\"updateTime\":";
        FirestoreValue::appendText(out, baseUpdateTime);
        out += "}}";
        appendMergeWrite(writes.nextWrite(), writes.root, record.docPath, record.fields, record.transforms);
    }
    const CloudResponse response = co_await sendAuthorised(writes.done());
    if (response.ok())
        co_return true;
    // A failed precondition: 400 FAILED_PRECONDITION when the document moved on, 404 when it is gone.
    if (response.status == 404 || response.body.contains("FAILED_PRECONDITION"))
        co_return false;
    throw AppError(CloudHttp::errorText(response));
}

} // namespace FirestoreClient
