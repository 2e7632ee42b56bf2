/*
 * Applies document writes and answers the requests that carry them, along with batched reads. The
 * single patch, the single delete, the all-or-nothing commit and the independent batch write build
 * or unpack write objects and pass each to applyWrite, which checks, merges, transforms and stores
 * one document. A WriteOutcome comes back holding either an error or a result, so callers look at
 * its error first. The two list handlers take the time once and hand it to each write, and they
 * differ in what a failed write does to the others. The batched read takes no part in this and
 * works from document names alone.
 */
#include "devcloud_firestore.h"
#include "devcloud_firestore_values.h"


#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

using namespace DevFirestore;

// Every failure returns before remove() or store() is reached, so a refused write has changed
// nothing through them. batchWrite relies on this when it commits after some writes have failed;
// keep new checks above those two calls. The index serves only to name the write in error texts.
DevCloudFirestore::WriteOutcome DevCloudFirestore::applyWrite(const QString &caller, const QJsonObject &write,
                                                              const QString &now, qsizetype index)
{
    const QString where = QStringLiteral("writes[%1]").arg(index);
    // Wraps a refusal as an outcome; success is an outcome whose error is unset.
    auto failed = [](DevResponse response) {
        WriteOutcome o;
        o.error = std::move(response);
        return o;
    };
    if (auto bad = unknownMembers(write,
                                  {QStringLiteral("update"), QStringLiteral("delete"), QStringLiteral("transform"),
                                   QStringLiteral("updateMask"), QStringLiteral("updateTransforms"),
                                   QStringLiteral("currentDocument")},
                                  where))
        return failed(*bad);
    // Counts the kinds present: update with delete gives 2 and an empty object gives 0, and both
    // are refused. The branches below rely on this, since they test for update and delete and take
    // anything else as a transform.
    const int kinds = int(write.contains(QLatin1String("update"))) + int(write.contains(QLatin1String("delete")))
        + int(write.contains(QLatin1String("transform")));
    if (kinds != 1)
        return failed(invalid(QStringLiteral("A write must have exactly one of update, delete or transform.")));

    QString name;
    if (write.contains(QLatin1String("update")))
        name = member(member(write, "update").toObject(), "name").toString();
    else if (write.contains(QLatin1String("delete")))
        name = member(write, "delete").toString();
    else
        name = member(member(write, "transform").toObject(), "document").toString();
    // An empty path means the name could not be resolved to a document, and the checks after this
    // need a real path. Permission is settled before the document is loaded, so a refused caller
    // gets the denial and not the 404 or 409 of a precondition.
    const QString docPath = docPathOfName(name);
    if (docPath.isEmpty())
        return failed(invalid(QStringLiteral("Document name \"%1\" lacks \"projects\" at index 0.").arg(name)));
    if (auto bad = badResourcePath(m_prefix, docPath))
        return failed(*bad);
    if (!mayWrite(caller, docPath))
        return failed(denied());

    // Holds nothing when the document does not exist. The preconditions, the merge, the size check
    // and store() all work from this one reading.
    const std::optional<QJsonObject> stored = load(docPath);
    const QJsonObject precondition = member(write, "currentDocument").toObject();
    if (precondition.contains(QLatin1String("exists"))) {
        const bool mustExist = member(precondition, "exists").toBool();
        // Applies to deletes as well: exists=true on a missing document gives 404, while
        // exists=false on a present one gives 409.
        if (mustExist && !stored)
            return failed(DevResponse::error(404, QStringLiteral("No document to update: ") + name,
                                             QStringLiteral("NOT_FOUND")));
        if (!mustExist && stored)
            return failed(DevResponse::error(409, QStringLiteral("Document already exists: ") + name,
                                             QStringLiteral("ALREADY_EXISTS")));
    } else if (precondition.contains(QLatin1String("updateTime"))) {
        // Times are compared as microseconds and not as text, so "2024-01-02T08:34:05.5+05:30"
        // matches a stored "2024-01-02T03:04:05.500Z".
        const auto wanted = parseTimestampMicros(member(precondition, "updateTime").toString());
        std::optional<qint64> held;
        if (stored)
            held = parseTimestampMicros(updateTimeOf(docPath).value_or(QString()));
        if (!wanted)
            return failed(invalid(QStringLiteral("Invalid value at '%1.current_document.update_time'.").arg(where)));
        // A missing document has no held time, so it fails any updateTime precondition and is
        // reported as "none". The wanted time was checked just before, which makes reading it here
        // valid.
        if (!held || *held != *wanted)
            return failed(DevResponse::error(400,
                                             QStringLiteral("the stored version (%1) does not match the required base "
                                                            "version (%2)")
                                                 .arg(held ? timestampOfMicros(*held) : QStringLiteral("none"),
                                                      timestampOfMicros(*wanted)),
                                             QStringLiteral("FAILED_PRECONDITION")));
    } else if (!precondition.isEmpty()) {
        // An empty precondition object counts as no precondition; one with other members only is
        // refused, not ignored.
        return failed(invalid(QStringLiteral("Invalid precondition at '%1.current_document'.").arg(where)));
    }

    if (write.contains(QLatin1String("delete"))) {
        // Without a precondition, deleting a missing document succeeds and does nothing.
        if (stored)
            remove(docPath);
        return WriteOutcome{}; // a delete's result carries no update time
    }

    QString error;
    QJsonObject fields;
    QJsonArray transforms;
    if (write.contains(QLatin1String("update"))) {
        const QJsonObject update = member(write, "update").toObject();
        // From here on fields are in the normal form, the same form the operands of the transforms
        // are brought to, so values can be compared and merged directly.
        const auto incoming = normalFields(member(update, "fields"), where + QStringLiteral(".update.fields"), error);
        if (!incoming)
            return failed(invalid(error));
        if (write.contains(QLatin1String("updateMask"))) {
            const QJsonArray paths = member(member(write, "updateMask").toObject(), "fieldPaths").toArray();
            for (const QJsonValue &p : paths) {
                // All paths are checked before the first one is split into segments and walked.
                if (auto bad = badFieldPath(p.toString()))
                    return failed(*bad);
            }
            // A new document whose mask names each of the given fields at the top level holds
            // just those: no path needs walking.
            const auto namesEach = [&] {
                // The count of names alone is not enough. A mask of a, a over given fields a and b
                // has two entries, both known, but the set holds only one name, so the test fails
                // and the slower merge leaves b out.
                if (stored || paths.size() != incoming->size())
                    return false;
                QSet<QString> named;
                for (const QJsonValue &p : paths) {
                    const QString path = p.toString();
                    // A dot or backquote means the path needs parsing: "a.b" names a field inside
                    // a map, not a top-level key.
                    if (path.contains(QLatin1Char('.')) || path.contains(QLatin1Char('`')) || !incoming->contains(path))
                        return false;
                    named.insert(path);
                }
                return named.size() == incoming->size();
            };
            if (namesEach()) {
                fields = *incoming;
            } else {
                // The mask decides what changes. With stored a=1, b=2, given b=3, c=4 and a mask
                // of a and b, field a is removed because no value was given for it, b becomes 3,
                // and c is dropped because the mask does not name it.
                fields = stored.value_or(QJsonObject{});
                for (const QJsonValue &p : paths)
                    putField(fields, fieldSegments(p.toString()), fieldValue(*incoming, p.toString()));
            }
        } else {
            // Without a mask the given fields replace the whole document, so stored fields that
            // are not repeated are lost.
            fields = *incoming;
        }
        // These run on the merged fields, after the mask has been applied, and need no entry in
        // the mask.
        transforms = member(write, "updateTransforms").toArray();
    } else {
        if (write.contains(QLatin1String("updateMask")) || write.contains(QLatin1String("updateTransforms")))
            return failed(invalid(QStringLiteral("A transform write takes no update mask.")));
        // A transform starts from the stored fields, or from none when the document is missing, in
        // which case the write creates it.
        fields = stored.value_or(QJsonObject{});
        transforms = member(member(write, "transform").toObject(), "fieldTransforms").toArray();
    }

    QJsonArray transformResults;
    // Transforms run in order on the working copy, so a later one sees what an earlier one did: on
    // a field holding 5, increments of 1 and then 2 report 6 and 8, and 8 is stored.
    for (qsizetype i = 0; i < transforms.size(); ++i) {
        const QJsonObject t = transforms.at(i).toObject();
        const QString at = where + QStringLiteral(".update_transforms[%1]").arg(i);
        const QString path = member(t, "fieldPath").toString();
        // Exactly two members are allowed, the path and one operation; the lookup of the
        // operation's name depends on it.
        if (path.isEmpty() || t.size() != 2)
            return failed(invalid(QStringLiteral("Invalid transform at '%1'.").arg(at)));
        // QJsonObject keeps its keys sorted, so the operation may stand on either side of
        // fieldPath: "appendMissingElements" comes before it and "increment" after it.
        const QString op = t.begin().key() == QLatin1String("fieldPath") ? (t.begin() + 1).key() : t.begin().key();
        const std::optional<QJsonObject> current = fieldValue(fields, path);
        QJsonObject value;
        QJsonObject result = nullValue();
        if (op == QLatin1String("setToServerValue")) {
            if (member(t, "setToServerValue").toString() != QLatin1String("REQUEST_TIME"))
                return failed(invalid(QStringLiteral("Invalid value at '%1.set_to_server_value'.").arg(at)));
            // Uses the time passed in, not a fresh reading, so all server times within one commit
            // or batch are equal.
            value = timestamp(now);
            result = value;
        } else if (op == QLatin1String("increment") || op == QLatin1String("maximum") || op == QLatin1String("minimum")) {
            const auto operand = normalValue(member(t, op.toLatin1().constData()), at, error);
            if (!operand)
                return failed(invalid(error));
            if (!isNumber(*operand))
                return failed(invalid(QStringLiteral("The %1 operand at '%2' must be a number.").arg(op, at)));
            value = numericTransform(op, current, *operand);
            result = value;
        } else if (op == QLatin1String("appendMissingElements") || op == QLatin1String("removeAllFromArray")) {
            // The request gives the bare list object, so it is wrapped as an arrayValue to be
            // checked and normalised like any other array.
            const auto operand = normalValue(QJsonObject{{QStringLiteral("arrayValue"), member(t, op.toLatin1().constData())}},
                                             at, error);
            if (!operand)
                return failed(invalid(error));
            QJsonArray values = current ? arrayOf(*current) : QJsonArray{};
            // A field that holds something other than an array is treated as an empty one, so its
            // old value is replaced.
            if (current && !current->contains(QLatin1String("arrayValue")))
                values = QJsonArray{};
            for (const QJsonValue &v : arrayOf(*operand)) {
                if (op == QLatin1String("appendMissingElements")) {
                    // The check runs against the growing list, so repeats within the operand are
                    // added once: 1, 2 with operand 2, 3, 3 becomes 1, 2, 3.
                    if (!arrayHas(values, v.toObject()))
                        values.append(v);
                } else {
                    // Walks backwards because removeAt shifts the later elements down; a forward
                    // walk would skip the element after each removal. Every equal element goes:
                    // removing 1 from 1, 2, 1 leaves 2.
                    for (qsizetype k = values.size() - 1; k >= 0; --k) {
                        if (sameValue(values.at(k).toObject(), v.toObject()))
                            values.removeAt(k);
                    }
                }
            }
            // An empty array is written as an arrayValue without a "values" member.
            value = QJsonObject{{QStringLiteral("arrayValue"),
                                 values.isEmpty() ? QJsonObject{} : QJsonObject{{QStringLiteral("values"), values}}}};
        } else {
            return failed(invalid(QStringLiteral("Invalid JSON payload received. Unknown name \"%1\" at '%2': Cannot "
                                                 "find field.")
                                      .arg(op, at)));
        }
        putField(fields, fieldSegments(path), value);
        // One entry is added per transform, so results line up with the request; the array
        // operations leave theirs as null.
        transformResults.append(result);
    }

    // Sizes are counted only where they can matter: a write that carries little onto a new
    // document cannot reach the limit.
    const qint64 size = stored || m_requestBytes > kMaxDocumentBytes / 4 ? documentSize(docPath, fields) : 0;
    // A skipped count is 0 and passes. A document of exactly 1,048,576 bytes is still accepted.
    if (size > kMaxDocumentBytes)
        return failed(invalid(QStringLiteral("Document '%1' cannot be written because its size (%2 bytes) exceeds the "
                                             "maximum allowed size of 1,048,576 bytes.")
                                  .arg(name, QLocale(QLocale::English).toString(size))));
    WriteOutcome outcome;
    outcome.result.insert(QStringLiteral("updateTime"), store(docPath, fields, stored, now));
    if (!transformResults.isEmpty())
        outcome.result.insert(QStringLiteral("transformResults"), transformResults);
    return outcome;
}

namespace {
// currentDocument.exists / currentDocument.updateTime of a patch or delete URL.
std::optional<QJsonObject> preconditionOf(const DevRequest &r, QString &error)
{
    // An empty object means that no precondition was asked for, while nothing at all means a
    // refusal with error filled in. Callers must tell the two apart.
    QJsonObject pre;
    const QString exists = r.query.queryItemValue(QStringLiteral("currentDocument.exists"));
    // Full decoding turns the "%2B" of a time offset back into a plus sign before the text is
    // parsed. The time itself is checked later, in applyWrite.
    const QString updateTime = r.query.queryItemValue(QStringLiteral("currentDocument.updateTime"), QUrl::FullyDecoded);
    if (!exists.isEmpty()) {
        if (exists != QLatin1String("true") && exists != QLatin1String("false")) {
            error = QStringLiteral("Invalid value at 'current_document.exists' (TYPE_BOOL), \"%1\"").arg(exists);
            return std::nullopt;
        }
        pre.insert(QStringLiteral("exists"), exists == QLatin1String("true"));
    }
    if (!updateTime.isEmpty())
        pre.insert(QStringLiteral("updateTime"), updateTime);
    if (pre.size() > 1) {
        error = QStringLiteral("A precondition takes exists or updateTime, not both.");
        return std::nullopt;
    }
    return pre;
}
} // namespace

DevResponse DevCloudFirestore::patchDocument(const DevRequest &r, const QString &docPath)
{
    if (auto bad = unknownParameters(r, {QStringLiteral("updateMask.fieldPaths"), QStringLiteral("mask.fieldPaths"),
                                         QStringLiteral("currentDocument.exists"),
                                         QStringLiteral("currentDocument.updateTime")}))
        return *bad;
    const auto body = bodyObject(r);
    if (!body)
        return invalidJson();
    if (auto bad = unknownMembers(*body,
                                  {QStringLiteral("name"), QStringLiteral("fields"), QStringLiteral("createTime"),
                                   QStringLiteral("updateTime")},
                                  QStringLiteral("document")))
        return *bad;
    QString error;
    const auto precondition = preconditionOf(r, error);
    if (!precondition)
        return invalid(error);
    // The document's name comes from the URL path; name, createTime and updateTime are accepted in
    // the body but not used.
    const QString name = m_prefix + QLatin1Char('/') + docPath;
    QJsonObject write{{QStringLiteral("update"),
                       QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("fields"), member(*body, "fields")}}}};
    const QStringList mask = r.query.allQueryItemValues(QStringLiteral("updateMask.fieldPaths"), QUrl::FullyDecoded);
    // The mask is added only when the URL has one, because its absence makes applyWrite replace
    // the whole document.
    if (!mask.isEmpty())
        write.insert(QStringLiteral("updateMask"), QJsonObject{{QStringLiteral("fieldPaths"), QJsonArray::fromStringList(mask)}});
    if (!precondition->isEmpty())
        write.insert(QStringLiteral("currentDocument"), *precondition);
    const WriteOutcome outcome = applyWrite(callerOf(r), write, m_cloud.timestamp(), 0);
    if (outcome.error)
        return *outcome.error;
    // The document is read back after the write, so the answer shows what was stored. Here
    // mask.fieldPaths trims only the answer, unlike updateMask.fieldPaths, which limits the write.
    return DevResponse::json(200, withMask(documentJson(docPath), r.query.allQueryItemValues(QStringLiteral("mask.fieldPaths"),
                                                                                            QUrl::FullyDecoded)));
}

DevResponse DevCloudFirestore::deleteDocument(const DevRequest &r, const QString &docPath)
{
    if (auto bad = unknownParameters(r, {QStringLiteral("currentDocument.exists"), QStringLiteral("currentDocument.updateTime")}))
        return *bad;
    QString error;
    const auto precondition = preconditionOf(r, error);
    if (!precondition)
        return invalid(error);
    // Goes through the same write path as a commit, so permissions and preconditions behave alike.
    QJsonObject write{{QStringLiteral("delete"), m_prefix + QLatin1Char('/') + docPath}};
    if (!precondition->isEmpty())
        write.insert(QStringLiteral("currentDocument"), *precondition);
    const WriteOutcome outcome = applyWrite(callerOf(r), write, m_cloud.timestamp(), 0);
    if (outcome.error)
        return *outcome.error;
    return DevResponse::json(200, QJsonObject{}); // a missing document is deleted already
}

DevResponse DevCloudFirestore::commit(const DevRequest &r)
{
    const auto body = bodyObject(r);
    if (!body)
        return invalidJson();
    if (auto bad = unknownMembers(*body, {QStringLiteral("writes")}, QStringLiteral("")))
        return *bad;
    // toArray() turns anything that is not a list into an empty one, so without this check a
    // malformed request would be answered as a successful empty commit. Leaving "writes" out is
    // allowed.
    if (body->contains(QLatin1String("writes")) && !member(*body, "writes").isArray())
        return invalid(QStringLiteral("Invalid value at 'writes': a list of writes is expected."));
    const QString caller = callerOf(r);
    const QString now = m_cloud.timestamp();
    const QJsonArray writes = member(*body, "writes").toArray();
    if (auto bad = tooManyWrites(writes))
        return *bad;
    QSqlDatabase db = m_cloud.database();
    db.transaction();
    QJsonArray results;
    for (qsizetype i = 0; i < writes.size(); ++i) {
        // An entry that is not an object becomes an empty one, which applyWrite refuses for having
        // no kind.
        const WriteOutcome outcome = applyWrite(caller, writes.at(i).toObject(), now, i);
        if (outcome.error) {
            // The first failure undoes the writes before it and becomes the answer to the whole
            // request. The rollback must come before the return, or the transaction would stay
            // open.
            db.rollback();
            return *outcome.error;
        }
        results.append(outcome.result);
    }
    db.commit();
    QJsonObject out{{QStringLiteral("commitTime"), now}};
    // Results stand in the order of the writes, with an empty object for each delete; the member
    // is left out when there were no writes.
    if (!results.isEmpty())
        out.insert(QStringLiteral("writeResults"), results);
    return DevResponse::json(200, out);
}

DevResponse DevCloudFirestore::batchWrite(const DevRequest &r)
{
    const auto body = bodyObject(r);
    if (!body)
        return invalidJson();
    if (auto bad = unknownMembers(*body, {QStringLiteral("writes"), QStringLiteral("labels")}, QStringLiteral("")))
        return *bad;
    const QString caller = callerOf(r);
    const QString now = m_cloud.timestamp();
    const QJsonArray writes = member(*body, "writes").toArray();
    if (auto bad = tooManyWrites(writes))
        return *bad;
    // One write per document in a batch.
    QSet<QString> named;
    // Runs before any write is applied, so a repeated name refuses the whole batch. Names are
    // compared as plain text, and two writes without a name count as a repeat too.
    for (const QJsonValue &w : writes) {
        const QJsonObject write = w.toObject();
        const QString name = write.contains(QLatin1String("update"))
            ? member(member(write, "update").toObject(), "name").toString()
            : write.contains(QLatin1String("delete")) ? member(write, "delete").toString()
                                                       : member(member(write, "transform").toObject(), "document").toString();
        if (named.contains(name))
            return invalid(QStringLiteral("A batch write cannot write to the same document twice: %1").arg(name));
        named.insert(name);
    }
    // Writes are applied one by one, each succeeding or failing on its own; the store keeps
    // them in one transaction of its own, which a failed write leaves untouched.
    QSqlDatabase db = m_cloud.database();
    // When no transaction could be started the writes still go ahead, and the commit at the end is
    // skipped.
    const bool batched = db.transaction();
    QJsonArray results;
    QJsonArray statuses;
    for (qsizetype i = 0; i < writes.size(); ++i) {
        const WriteOutcome outcome = applyWrite(caller, writes.at(i).toObject(), now, i);
        if (outcome.error) {
            const QJsonObject error = errorOf(*outcome.error);
            // Both lists grow by one entry per write, so index i refers to the same write in each.
            // If the second of three fails, the results are r0, {}, r2 and the statuses {}, an
            // error, {}.
            results.append(QJsonObject{});
            statuses.append(QJsonObject{{QStringLiteral("code"), grpcCode(member(error, "status").toString())},
                                        {QStringLiteral("message"), member(error, "message")}});
        } else {
            results.append(outcome.result);
            statuses.append(QJsonObject{});
        }
    }
    if (batched)
        db.commit();
    QJsonObject out;
    if (!results.isEmpty()) {
        out.insert(QStringLiteral("writeResults"), results);
        out.insert(QStringLiteral("status"), statuses);
    }
    // The answer is 200 even when every write failed; callers have to read the status list.
    return DevResponse::json(200, out);
}

DevResponse DevCloudFirestore::batchGet(const DevRequest &r)
{
    const auto body = bodyObject(r);
    if (!body)
        return invalidJson();
    if (auto bad = unknownMembers(*body, {QStringLiteral("documents"), QStringLiteral("mask")}, QStringLiteral("")))
        return *bad;
    const QString caller = callerOf(r);
    QStringList mask;
    for (const QJsonValue &p : member(member(*body, "mask").toObject(), "fieldPaths").toArray())
        mask.append(p.toString());
    const QJsonArray names = member(*body, "documents").toArray();
    // Every named document is checked before anything is read.
    QStringList paths;
    // A single bad or unreadable name refuses the whole request, so no partial answer is given.
    for (const QJsonValue &n : names) {
        const QString path = docPathOfName(n.toString());
        if (path.isEmpty())
            return invalid(QStringLiteral("Document name \"%1\" lacks \"projects\" at index 0.").arg(n.toString()));
        if (!mayRead(caller, path))
            return denied();
        paths.append(path);
    }
    const QString readTime = m_cloud.timestamp();
    QJsonArray results;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // An empty object stands for a document that does not exist. Answers keep the order of the
        // request, and a name asked for twice is answered twice.
        const QJsonObject doc = documentJson(paths.at(i));
        if (doc.isEmpty())
            results.append(QJsonObject{{QStringLiteral("missing"), names.at(i)}, {QStringLiteral("readTime"), readTime}});
        else
            results.append(QJsonObject{{QStringLiteral("found"), withMask(doc, mask)}, {QStringLiteral("readTime"), readTime}});
    }
    DevResponse response;
    response.status = 200;
    // The body is a bare JSON array and not an object, so it is serialised here; a request without
    // names gives "[]".
    response.body = QJsonDocument(results).toJson(QJsonDocument::Compact);
    return response;
}
