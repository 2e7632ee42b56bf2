// devcloud's Firestore answers as the real service does: exact status and body for each
// request, so tests that pass against it also pass against a real project.
#include "await_task.h"
#include "cloud/firebase_auth.h"
#include "cloud/firestore_client.h"
#include "cloud_fixture.h"
#include "test_main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

namespace tst_devcloud_firestore {

namespace {
// Serves two purposes: with its leading "/v1/" it is the start of a request path, and mid(4) turns
// it into the resource name that write bodies and error messages carry,
// "projects/devcloud/databases/(default)/documents". A version prefix of another length would
// break each mid(4) below.
const QString kRoot = QStringLiteral("/v1/projects/devcloud/databases/(default)/documents");

// A parse error is not reported: broken JSON, or JSON whose top level is an array, comes back as
// an empty object, and a slip in a test's literal then shows up as a failed comparison further on.
// The answers of runQuery, runAggregationQuery and batchGet are arrays, so the tests read those
// through QJsonDocument directly.
QJsonObject obj(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// QJsonObject keeps its keys sorted, so two objects with the same members give the same bytes
// whatever order they were filled in. The comparisons of whole values below rest on that.
QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Builds the complete error body, not a fragment, because refusals compares the answer byte for
// byte. An extra member, other spacing or another key order in devcloud's answer therefore fails
// the test just as a wrong message does.
QByteArray errorBody(int code, const QString &message, const QString &status)
{
    return compact(QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code},
                                                                     {QStringLiteral("message"), message},
                                                                     {QStringLiteral("status"), status}}}});
}

// Accepts a fraction of no digits, three digits or six, and a literal Z at the end: "05Z",
// "05.500Z" and "05.123456Z" pass, while "05.5Z" or a "+00:00" offset does not.
// valuesAreStoredInTheServiceForm pins the same three lengths with fixed values.
QString isoTimestamp()
{
    return QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d{3}|\\.\\d{6})?Z$");
}
} // namespace

// Sends requests straight into an in-process devcloud and compares statuses and bodies with what
// Firestore answers. Qt Test calls init and cleanup around each test function, and around each row
// of a data-driven one, so no test sees documents left by another. The _data functions run outside
// that pair, when m_cloud is still null; their rows therefore hold placeholders that the test
// function fills in once the user's id is known. Because the Q_OBJECT class sits in a .cpp, the
// .moc include at the end of the file is required.
class TstDevCloudFirestore : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void refusals_data();
    void refusals();
    void sizeLimitsOfTheService();
    void writeAndQueryLimitsAtTheirEdge();
    void rulesOfTheRealProject_data();
    void rulesOfTheRealProject();
    void valuesAreStoredInTheServiceForm();
    void preconditions_data();
    void preconditions();
    void writeResults();
    void batchWriteAndBatchGet();
    void queriesOrderByNameWithEndCursorsAndSelect();
    void listOrderAndPages();
    void countsAndUpdatedSince();
    void sumsAndRangesOfNames_data();
    void sumsAndRangesOfNames();
    void trailingLineBreakIsPartOfTheId();

private:
    // One request as the app (or any client) would send it; token "" sends none, "user" the
    // signed-in user's.
    DevResponse send(const QByteArray &method, const QString &path, const QByteArray &body = {},
                     const QString &query = {}, const QString &token = QStringLiteral("user"));
    // An empty rest leaves a trailing slash, "/users/<uid>/", so callers that address the user's
    // document itself, such as a ":runQuery" on it, cut the slash with chopped(1). Usable in test
    // functions but not in _data functions, because it reads m_cloud.
    QString userDoc(const QString &rest) const { return kRoot + QStringLiteral("/users/") + m_cloud->uid + QLatin1Char('/') + rest; }
    QString userName(const QString &rest) const { return userDoc(rest).mid(4); } // without "/v1/"
    // Items <prefix>1, <prefix>2, ... each with the field set to the value (JSON text), or with
    // another field alone where the value is empty.
    void writeItems(const QString &prefix, const QString &field, const QStringList &values)
    {
        // Item numbers start at 1 while the list starts at 0: values.at(0) goes to <prefix>1. The
        // expected strings of the tests using this helper count the same way.
        for (qsizetype i = 0; i < values.size(); ++i) {
            // The two-argument arg() fills %1 and %2 in one pass, so a percent sign inside the
            // value would not be taken for a placeholder. An item without the field still gets
            // "n", which makes it a stored document that counts and listings include but that has
            // nothing to sum or to compare by time.
            const QString fields = values.at(i).isEmpty() ? QStringLiteral(R"({"n":{"integerValue":"1"}})")
                                                          : QStringLiteral(R"({"%1":%2})").arg(field, values.at(i));
            // QCOMPARE returns from the function it stands in, here the helper. A failed write is
            // recorded as a failure and stops the remaining writes, but the calling test goes on,
            // so its later mismatches may be consequences of this one.
            QCOMPARE(send("PATCH", userDoc(QStringLiteral("items/%1%2").arg(prefix).arg(i + 1)),
                          compact(QJsonObject{{QStringLiteral("fields"), obj(fields.toUtf8())}}))
                         .status,
                     200);
        }
    }
    // commit and batchWrite take the same "writes" list, so this body is sent to both; the
    // difference lies in how the answer treats a write that fails.
    QByteArray commitOf(const QJsonArray &writes) const { return compact(QJsonObject{{QStringLiteral("writes"), writes}}); }
    // Without an updateMask such a write replaces the whole document, dropping stored fields that
    // are not in the list. A test that wants to keep them, or to add transforms or a precondition,
    // inserts those members into the returned object beside "update".
    QJsonObject update(const QString &rest, const QJsonObject &fields) const
    {
        return QJsonObject{{QStringLiteral("update"),
                            QJsonObject{{QStringLiteral("name"), userName(rest)}, {QStringLiteral("fields"), fields}}}};
    }

    // Owns the cloud and the signed-in session of the current test or row. Null before init and
    // after cleanup.
    std::unique_ptr<SignedInCloud> m_cloud;
    // The ID token taken in init for this cloud's user. send puts it in place of the word "user",
    // so it must be renewed together with m_cloud.
    QString m_token;
};

// The order matters: the sign-in has to be done before FirebaseAuth, a shared instance, is asked
// for a token. A token fetched earlier would belong to no user of this cloud, and the requests
// sent as "user" would not reach the user's folder.
void TstDevCloudFirestore::init()
{
    m_cloud = std::make_unique<SignedInCloud>(QStringLiteral("asha@example.com"));
    m_token = awaitTask(FirebaseAuth::instance().idToken());
}

// Destroys the cloud at once instead of leaving it to the next assignment in init. make_unique
// builds its object before the old one is released, so without this two clouds and two sessions
// would exist side by side for a moment.
void TstDevCloudFirestore::cleanup() { m_cloud.reset(); }

// Hands a filled DevRequest to the cloud's handler and returns its answer, with no network
// between. The path is passed as plain text, so an id may hold a line break or ".." exactly as
// written; the query string is parsed by QUrlQuery, so its values have to be percent-encoded by
// the caller.
DevResponse TstDevCloudFirestore::send(const QByteArray &method, const QString &path, const QByteArray &body,
                                       const QString &query, const QString &token)
{
    DevRequest r;
    r.method = method;
    r.path = path;
    r.query = QUrlQuery(query);
    r.body = body;
    r.contentType = "application/json";
    // Any other text goes out unchanged as the bearer token: "owner" for the emulator's owner,
    // "devcloud-id.nope" for a bad one, empty for a request without credentials.
    r.bearerToken = token == QLatin1String("user") ? m_token : token;
    return m_cloud->fixture.cloud().handle(r);
}

// Each row is one request and the exact refusal expected for it. Except for the part it is meant
// to be refused for, a row's request is kept well formed, so that another check does not answer
// first. The rows run before a user exists, hence {u} for "users/<uid>" and {n} for the full
// resource name of that folder.
void TstDevCloudFirestore::refusals_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");  // after the documents root; {u} is the user's folder
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("body"); // {u} as in path
    QTest::addColumn<QString>("token");   // "user", "" (none) or a text
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("statusText");

    const QString invalidArgument = QStringLiteral("INVALID_ARGUMENT");
    // A token that is present but unknown gives 401. That differs from sending none, which counts
    // as a signed-out request and is refused by the rules with 403, as rulesOfTheRealProject
    // shows.
    QTest::newRow("expired or revoked token")
        << QByteArray("GET") << QStringLiteral("/{u}/items/a") << QString() << QByteArray() << QStringLiteral("devcloud-id.nope")
        << 401
        << QStringLiteral("Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie or "
                          "other valid authentication credential. See "
                          "https://developers.google.com/identity/sign-in/web/devconsole-project.")
        << QStringLiteral("UNAUTHENTICATED");
    // The body stops inside the "writes" list. The expected message names no position, unlike the
    // rows below, where the JSON parses and a particular member is at fault.
    QTest::newRow("malformed JSON") << QByteArray("POST") << QStringLiteral(":commit") << QString() << QByteArray("{\"writes\": [")
                                    << QStringLiteral("user") << 400
                                    << QStringLiteral("Invalid JSON payload received. Unexpected token.") << invalidArgument;
    // The message names both the unknown member and the place that holds it, with list indexes
    // from 0: the first write's field "v" is 'writes[0].update.fields.v'.
    QTest::newRow("unknown value kind")
        << QByteArray("POST") << QStringLiteral(":commit") << QString()
        << QByteArray(R"({"writes":[{"update":{"name":"{n}/items/a","fields":{"v":{"vectorValue":{}}}}}]})")
        << QStringLiteral("user") << 400
        << QStringLiteral("Invalid JSON payload received. Unknown name \"vectorValue\" at 'writes[0].update.fields.v': Cannot find field.")
        << invalidArgument;
    // The text begins with digits, so a conversion that stops at the first other character would
    // read 12. The whole text has to be an integer.
    QTest::newRow("integer 12abc")
        << QByteArray("POST") << QStringLiteral(":commit") << QString()
        << QByteArray(R"({"writes":[{"update":{"name":"{n}/items/a","fields":{"n":{"integerValue":"12abc"}}}}]})")
        << QStringLiteral("user") << 400
        << QStringLiteral("Invalid value at 'writes[0].update.fields.n': integerValue must be a 64-bit integer") << invalidArgument;
    // The first line of the list is valid and the second is not, so the place must say values[1].
    // The wrappers "arrayValue", "mapValue" and the inner "fields" do not appear in it: items,
    // then values[1], then qty.
    QTest::newRow("integer deep in a line")
        << QByteArray("POST") << QStringLiteral(":commit") << QString()
        << QByteArray(R"({"writes":[{"update":{"name":"{n}/invoices/a","fields":{"items":{"arrayValue":{"values":[)"
                      R"({"mapValue":{"fields":{"qty":{"integerValue":"2"}}}},)"
                      R"({"mapValue":{"fields":{"qty":{"integerValue":"two"}}}}]}}}}}]})")
        << QStringLiteral("user") << 400
        << QStringLiteral("Invalid value at 'writes[0].update.fields.items.values[1].qty': integerValue must be a 64-bit integer")
        << invalidArgument;
    // The text has the right shape, digits and Z, but names a day that does not exist. A check of
    // the pattern alone would take it, and a lenient date conversion could move it into March.
    QTest::newRow("30 February")
        << QByteArray("POST") << QStringLiteral(":commit") << QString()
        << QByteArray(R"({"writes":[{"update":{"name":"{n}/items/a","fields":{"t":{"timestampValue":"2024-02-30T10:00:00Z"}}}}]})")
        << QStringLiteral("user") << 400
        << QStringLiteral("Invalid value at 'writes[0].update.fields.t': Illegal timestamp format; timestamps must end with 'Z' "
                          "or have a valid timezone offset.")
        << invalidArgument;
    QTest::newRow("unknown write member")
        << QByteArray("POST") << QStringLiteral(":commit") << QString()
        << QByteArray(R"({"writes":[{"update":{"name":"{n}/items/a"},"verify":"x"}]})") << QStringLiteral("user") << 400
        << QStringLiteral("Invalid JSON payload received. Unknown name \"verify\" at 'writes[0]': Cannot find field.") << invalidArgument;
    // The request spells the member "updateTransforms", while the place in the message is written
    // "update_transforms[0]". The query rows show the same change, "structuredQuery" becoming
    // 'structured_query'.
    QTest::newRow("unknown transform")
        << QByteArray("POST") << QStringLiteral(":commit") << QString()
        << QByteArray(R"({"writes":[{"update":{"name":"{n}/items/a"},"updateTransforms":[{"fieldPath":"x","multiply":{"integerValue":"2"}}]}]})")
        << QStringLiteral("user") << 400
        << QStringLiteral("Invalid JSON payload received. Unknown name \"multiply\" at 'writes[0].update_transforms[0]': Cannot find field.")
        << invalidArgument;
    // The token is compared with nothing the client could have been given: an unreadable token
    // must be refused, since starting again at the first page would make a paging client loop or
    // read documents twice.
    QTest::newRow("junk page token") << QByteArray("GET") << QStringLiteral("/{u}/items") << QStringLiteral("pageToken=junk!!")
                                     << QByteArray() << QStringLiteral("user") << 400
                                     << QStringLiteral("The page token is not valid.") << invalidArgument;
    // An unknown query parameter is refused instead of ignored. Ignoring showMissing would give a
    // plausible list that lacks what the caller asked for.
    QTest::newRow("list parameter not implemented")
        << QByteArray("GET") << QStringLiteral("/{u}/items") << QStringLiteral("showMissing=true") << QByteArray()
        << QStringLiteral("user") << 400
        << QStringLiteral("Invalid JSON payload received. Unknown name \"showMissing\": Cannot bind query parameter, or devcloud "
                          "does not implement it.")
        << invalidArgument;
    QTest::newRow("query member not implemented")
        << QByteArray("POST") << QStringLiteral("/{u}:runQuery") << QString()
        << QByteArray(R"({"structuredQuery":{"from":[{"collectionId":"items"}],"findNearest":{}}})") << QStringLiteral("user") << 400
        << QStringLiteral("Invalid JSON payload received. Unknown name \"findNearest\" at 'structured_query': Cannot find field.")
        << invalidArgument;
    // "newTransaction" stands beside "structuredQuery", at the top of the body, so the place in
    // the message is the empty ''. In the row before it the unknown member is inside the query and
    // the place is 'structured_query'.
    QTest::newRow("query transaction not implemented")
        << QByteArray("POST") << QStringLiteral("/{u}:runQuery") << QString()
        << QByteArray(R"({"structuredQuery":{"from":[{"collectionId":"items"}]},"newTransaction":{}})") << QStringLiteral("user")
        << 400 << QStringLiteral("Invalid JSON payload received. Unknown name \"newTransaction\" at '': Cannot find field.")
        << invalidArgument;
    // The value of a filter goes through the same integer check as a stored field, but the place
    // is built from the query: where, then field_filter, then value.
    QTest::newRow("bad filter value")
        << QByteArray("POST") << QStringLiteral("/{u}:runQuery") << QString()
        << QByteArray(R"({"structuredQuery":{"from":[{"collectionId":"items"}],"where":{"fieldFilter":{"field":{"fieldPath":"a"},"op":"EQUAL","value":{"integerValue":"x"}}}}})")
        << QStringLiteral("user") << 400
        << QStringLiteral("Invalid value at 'structured_query.where.field_filter.value': integerValue must be a 64-bit integer")
        << invalidArgument;
    // What devcloud lacks it refuses rather than answering wrongly.
    QTest::newRow("query offset not implemented")
        << QByteArray("POST") << QStringLiteral("/{u}:runQuery") << QString()
        << QByteArray(R"({"structuredQuery":{"from":[{"collectionId":"items"}],"offset":1}})") << QStringLiteral("user") << 400
        << QStringLiteral("devcloud does not implement offset.") << invalidArgument;
    // The order and the cursor's value are both valid and fit each other, which leaves startAt as
    // the reason for the refusal. End cursors are supported and covered by
    // queriesOrderByNameWithEndCursorsAndSelect.
    QTest::newRow("query start cursor not implemented")
        << QByteArray("POST") << QStringLiteral("/{u}:runQuery") << QString()
        << QByteArray(R"({"structuredQuery":{"from":[{"collectionId":"items"}],"orderBy":[{"field":{"fieldPath":"n"}}],"startAt":{"values":[{"integerValue":"1"}]}}})")
        << QStringLiteral("user") << 400 << QStringLiteral("devcloud does not implement startAt.") << invalidArgument;
    // The same filter is accepted by runQuery, as writeAndQueryLimitsAtTheirEdge shows. Under an
    // aggregation it is refused; a count that silently left the filter out would be a wrong number
    // with status 200.
    QTest::newRow("count of a query filtered on a field not implemented")
        << QByteArray("POST") << QStringLiteral("/{u}:runAggregationQuery") << QString()
        << QByteArray(R"({"structuredAggregationQuery":{"structuredQuery":{"from":[{"collectionId":"items"}],"where":{"fieldFilter":{"field":{"fieldPath":"n"},"op":"EQUAL","value":{"integerValue":"1"}}}},"aggregations":[{"count":{}}]}})")
        << QStringLiteral("user") << 400 << QStringLiteral("devcloud aggregates only a collection or a range of its names.")
        << invalidArgument;
    QTest::newRow("average not implemented")
        << QByteArray("POST") << QStringLiteral("/{u}:runAggregationQuery") << QString()
        << QByteArray(R"({"structuredAggregationQuery":{"structuredQuery":{"from":[{"collectionId":"items"}]},"aggregations":[{"avg":{"field":{"fieldPath":"n"}}}]}})")
        << QStringLiteral("user") << 400 << QStringLiteral("devcloud implements only the count and sum aggregations.")
        << invalidArgument;
    // In a field path the dot steps into a map, so "a.b" means "b" inside "a". Refusing it avoids
    // a sum of 0 that would look like a real result.
    QTest::newRow("sum of a nested field not implemented")
        << QByteArray("POST") << QStringLiteral("/{u}:runAggregationQuery") << QString()
        << QByteArray(R"({"structuredAggregationQuery":{"structuredQuery":{"from":[{"collectionId":"items"}]},"aggregations":[{"sum":{"field":{"fieldPath":"a.b"}}}]}})")
        << QStringLiteral("user") << 400 << QStringLiteral("devcloud sums only top-level fields of plain names.")
        << invalidArgument;
    // A POST to a collection asks the server to choose or take a new id. The tests create
    // documents by PATCH to a full path or by a write in a commit.
    QTest::newRow("createDocument not implemented")
        << QByteArray("POST") << QStringLiteral("/{u}/items") << QString() << QByteArray(R"({"fields":{}})")
        << QStringLiteral("user") << 400 << QStringLiteral("devcloud does not implement createDocument.") << invalidArgument;
    // "." and ".." are reserved ids: refused, never resolved to another document.
    QTest::newRow("dot-dot in a document path")
        << QByteArray("PATCH") << QStringLiteral("/{u}/items/../items/a") << QString() << QByteArray(R"({"fields":{}})")
        << QStringLiteral("user") << 400
        << QStringLiteral("Resource id in \"{u}/items/../items/a\" is invalid because \".\" and \"..\" are reserved.")
        << invalidArgument;
    // The same reserved id as in the row before, but inside a write's name instead of the request
    // path. The two places are checked separately and answer with different messages, so both are
    // pinned.
    QTest::newRow("dot-dot in a written name")
        << QByteArray("POST") << QStringLiteral(":commit") << QString()
        << QByteArray(R"({"writes":[{"update":{"name":"{n}/items/..","fields":{}}}]})") << QStringLiteral("user") << 400
        << QStringLiteral("Document name \"{n}/items/..\" lacks \"projects\" at index 0.") << invalidArgument;
    // The service's limits on names, paths and nesting.
    QByteArray nested = R"({"stringValue":"deep"})";
    // Wraps the text value once per round, for levels 0 to 20, which makes 21 maps inside one
    // another, one more than the 20 allowed. Each round adds three opening braces and three
    // closing ones, so the JSON stays balanced.
    for (int level = 0; level < 21; ++level)
        nested = R"({"mapValue":{"fields":{"m":)" + nested + "}}}";
    // The plus signs bind tighter than <<, so the three parts join into one body before it enters
    // the row. The message names the top-level property "top", not the inner level at which the
    // limit is passed.
    QTest::newRow("maps nested past 20")
        << QByteArray("POST") << QStringLiteral(":commit") << QString()
        << QByteArray(R"({"writes":[{"update":{"name":"{n}/items/a","fields":{"top":)") + nested + "}}}]}"
        << QStringLiteral("user") << 400 << QStringLiteral("Property top contains an invalid nested entity.") << invalidArgument;
    // Two underscores at both ends make a name reserved. The check on field names has its own
    // wording, unlike the one on document and collection ids further down.
    QTest::newRow("reserved name")
        << QByteArray("POST") << QStringLiteral(":commit") << QString()
        << QByteArray(R"({"writes":[{"update":{"name":"{n}/items/a","fields":{"__x__":{"stringValue":"v"}}}}]})")
        << QStringLiteral("user") << 400
        << QStringLiteral("Invalid property name \"__x__\": names matching __.*__ are reserved.") << invalidArgument;
    // The empty key sits inside a map value, so the check has to go down into nested fields; the
    // place in the message stops at the map "m" that holds it.
    QTest::newRow("empty key inside a map")
        << QByteArray("POST") << QStringLiteral(":commit") << QString()
        << QByteArray(R"({"writes":[{"update":{"name":"{n}/items/a","fields":{"m":{"mapValue":{"fields":{"":{"stringValue":"v"}}}}}}}]})")
        << QStringLiteral("user") << 400
        << QStringLiteral("Invalid value at 'writes[0].update.fields.m': property names must not be empty.") << invalidArgument;
    // A path of 1501 letters is one byte over the limit. It is otherwise a valid unquoted path, so
    // only its length can be the cause, and the message gives the measured size.
    QTest::newRow("field path over 1,500 bytes")
        << QByteArray("POST") << QStringLiteral(":commit") << QString()
        << QByteArray(R"({"writes":[{"update":{"name":"{n}/items/a","fields":{}},"updateMask":{"fieldPaths":[")")
               + QByteArray(1501, 'p') + R"("]}}]})"
        << QStringLiteral("user") << 400 << QStringLiteral("Field path is too long: 1501 bytes, at most 1500.") << invalidArgument;
    // The hyphen is not among the characters an unquoted path may use; such a field has to be put
    // in backticks in a mask. As a key in "fields" the same name needs no quoting, so the mask is
    // what gets refused. Four backslashes in this literal are two in the message.
    QTest::newRow("unquoted a-b in a mask")
        << QByteArray("POST") << QStringLiteral(":commit") << QString()
        << QByteArray(R"({"writes":[{"update":{"name":"{n}/items/a","fields":{"a-b":{"stringValue":"v"}}},"updateMask":{"fieldPaths":["a-b"]}}]})")
        << QStringLiteral("user") << 400
        << QStringLiteral("Invalid property path \"a-b\". Unquoted property paths must match regex ([a-zA-Z_][a-zA-Z_0-9]*), "
                          "and quoted property paths must match regex (`(?:[^`\\\\]|(?:\\\\.))+`)")
        << invalidArgument;
    // The writes of a batch are independent and have no order between them, so two of them to one
    // document would have no defined outcome. The whole request is refused with 400; compare
    // batchWriteAndBatchGet, where a single failing write leaves the request at 200.
    QTest::newRow("two writes to one document in a batch")
        << QByteArray("POST") << QStringLiteral(":batchWrite") << QString()
        << QByteArray(R"({"writes":[{"update":{"name":"{n}/items/a","fields":{}}},{"update":{"name":"{n}/items/a","fields":{}}}]})")
        << QStringLiteral("user") << 400
        << QStringLiteral("A batch write cannot write to the same document twice: {n}/items/a") << invalidArgument;
    // Reserved ids ("__x__") of documents and collections, wherever a path names them.
    const QString reserved = QStringLiteral("Resource id \"%1\" is invalid because it is reserved.");
    // An ordinary read is enough to trigger the check, which comes before the lookup: the document
    // does not exist, yet the answer is 400 and not 404.
    QTest::newRow("reserved document id") << QByteArray("GET") << QStringLiteral("/{u}/items/__x__") << QString()
                                          << QByteArray() << QStringLiteral("user") << 400
                                          << reserved.arg(QStringLiteral("__x__")) << invalidArgument;
    QTest::newRow("reserved collection id") << QByteArray("PATCH") << QStringLiteral("/{u}/__x__/a") << QString()
                                            << QByteArray(R"({"fields":{}})") << QStringLiteral("user") << 400
                                            << reserved.arg(QStringLiteral("__x__")) << invalidArgument;
    // The first write, to items/a, is valid and the second is not. The check at the end of
    // refusals that items/a is absent therefore shows here that a commit applies nothing when one
    // of its writes is refused.
    QTest::newRow("reserved id in a written name")
        << QByteArray("POST") << QStringLiteral(":commit") << QString()
        << QByteArray(R"({"writes":[{"update":{"name":"{n}/items/a","fields":{}}},{"update":{"name":"{n}/items/__a__","fields":{}}}]})")
        << QStringLiteral("user") << 400 << reserved.arg(QStringLiteral("__a__")) << invalidArgument;
    // The collection is named in the body, not in the path, so the query has to apply the check on
    // ids itself.
    QTest::newRow("reserved collection queried")
        << QByteArray("POST") << QStringLiteral("/{u}:runQuery") << QString()
        << QByteArray(R"({"structuredQuery":{"from":[{"collectionId":"__x__"}]}})") << QStringLiteral("user") << 400
        << reserved.arg(QStringLiteral("__x__")) << invalidArgument;
    // An id over 1,500 bytes; a name over 6 KiB made of ids within their limit.
    QTest::newRow("document id over 1,500 bytes")
        << QByteArray("GET") << QStringLiteral("/{u}/items/") + QString(1501, QLatin1Char('d')) << QString() << QByteArray()
        << QStringLiteral("user") << 400
        << QStringLiteral("Resource id \"%1...\" is invalid because it is longer than 1500 bytes.").arg(QString(32, QLatin1Char('d')))
        << invalidArgument;
    // The other side of the limit: an id of exactly 1,500 bytes passes the length check, the
    // lookup takes place, and the answer is the ordinary 404 for a document that is not there.
    QTest::newRow("document id of 1,500 bytes is taken")
        << QByteArray("GET") << QStringLiteral("/{u}/items/") + QString(1500, QLatin1Char('d')) << QString() << QByteArray()
        << QStringLiteral("user") << 404 << QStringLiteral("Document \"{n}/items/%1\" not found.").arg(QString(1500, QLatin1Char('d')))
        << QStringLiteral("NOT_FOUND");
    // Five ids of 1,400 letters come to 7,000 bytes, over the 6,144 allowed for a name, while each
    // of them is below the 1,500 allowed for an id. So the id check cannot answer in place of the
    // name check.
    QString longPath = QStringLiteral("/{u}/items/") + QString(1400, QLatin1Char('a'));
    // Each round adds a collection and a document, which keeps the number of segments even. An odd
    // number would name a collection, and the GET would be a listing.
    for (const char c : {'b', 'c', 'd', 'e'})
        longPath += QStringLiteral("/lines/") + QString(1400, QLatin1Char(c));
    QTest::newRow("document name over 6 KiB")
        << QByteArray("GET") << longPath << QString() << QByteArray() << QStringLiteral("user") << 400
        << QStringLiteral("Document name \"{n}/items/aaaaaaa...\" is longer than 6144 bytes.") << invalidArgument;
    // More than 500 writes in one request, more than 500 field transforms on one document.
    QByteArray deletes = R"({"writes":[)";
    // Runs from 0 to 500 inclusive, which is 501 writes. The documents do not exist, but a plain
    // delete of a missing document succeeds, so the number of writes is what gets refused. Both
    // rows below share this body.
    for (int i = 0; i <= 500; ++i)
        deletes += (i ? "," : "") + QByteArray(R"({"delete":"{n}/items/d)") + QByteArray::number(i) + R"("})";
    deletes += "]}";
    QTest::newRow("501 writes in a commit") << QByteArray("POST") << QStringLiteral(":commit") << QString() << deletes
                                            << QStringLiteral("user") << 400
                                            << QStringLiteral("maximum 500 writes allowed per request") << invalidArgument;
    QTest::newRow("501 writes in a batch write") << QByteArray("POST") << QStringLiteral(":batchWrite") << QString() << deletes
                                                 << QStringLiteral("user") << 400
                                                 << QStringLiteral("maximum 500 writes allowed per request") << invalidArgument;
    // One write with 501 transforms, f0 to f500, on different fields. The limit on writes is not
    // touched, and the message names the document because this limit counts per document.
    QByteArray transforms = R"({"writes":[{"update":{"name":"{n}/items/a","fields":{}},"updateTransforms":[)";
    for (int i = 0; i <= 500; ++i)
        transforms += (i ? "," : "") + QByteArray(R"({"fieldPath":"f)") + QByteArray::number(i)
            + R"(","setToServerValue":"REQUEST_TIME"})";
    transforms += "]}]}";
    QTest::newRow("501 field transforms on one document")
        << QByteArray("POST") << QStringLiteral(":commit") << QString() << transforms << QStringLiteral("user") << 400
        << QStringLiteral("maximum 500 field transforms allowed per document: {n}/items/a") << invalidArgument;
    // Equality on one field ordered by another needs a composite index, which devcloud lacks.
    QTest::newRow("equality ordered by another field")
        << QByteArray("POST") << QStringLiteral("/{u}:runQuery") << QString()
        << QByteArray(R"({"structuredQuery":{"from":[{"collectionId":"items"}],"where":{"fieldFilter":{"field":{"fieldPath":"n"},"op":"EQUAL","value":{"integerValue":"1"}}},"orderBy":[{"field":{"fieldPath":"m"}}]}})")
        << QStringLiteral("user") << 400
        << QStringLiteral("The query requires an index. You can create it here: https://console.firebase.google.com/v1/r/"
                          "project/devcloud/firestore/indexes?create_composite=aXRlbXM6bixt")
        << QStringLiteral("FAILED_PRECONDITION");
    // Transactions are refused by method name. The body is valid empty JSON, so the refusal is not
    // one for a malformed payload.
    QTest::newRow("transactions not implemented") << QByteArray("POST") << QStringLiteral(":beginTransaction") << QString()
                                                  << QByteArray("{}") << QStringLiteral("user") << 400
                                                  << QStringLiteral("devcloud does not implement beginTransaction.") << invalidArgument;
}

// Fills in the placeholders, sends the request and compares status and full body. Afterwards it
// reads items/a, the document that many of the write rows aim at. The user may read that folder,
// so 404 means the document is absent, not that access was denied.
void TstDevCloudFirestore::refusals()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QByteArray, body);
    QFETCH(QString, token);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, statusText);
    const QString u = QStringLiteral("users/") + m_cloud->uid;
    // With the uid "abc", "/{u}/items/a" becomes "/users/abc/items/a", and the documents root is
    // put in front when it is sent.
    path.replace(QLatin1String("{u}"), u);
    const QString n = kRoot.mid(4) + QLatin1Char('/') + u;
    // A name inside a body is a resource name without "/v1/". For the uid "abc", "{n}/items/a"
    // becomes "projects/devcloud/databases/(default)/documents/users/abc/items/a". Messages may
    // quote either form, so both placeholders are replaced in them.
    body.replace("{n}", n.toUtf8());
    message.replace(QLatin1String("{u}"), u).replace(QLatin1String("{n}"), n);
    const DevResponse response = send(method, kRoot + path, body, query, token);
    QCOMPARE(response.status, status);
    QCOMPARE(response.body, errorBody(status, message, statusText));
    // Nothing was written by a refused commit.
    QCOMPARE(send("GET", userDoc(QStringLiteral("items/a"))).status, 404);
}

// Just within the service's limits devcloud answers: 500 writes, 500 field transforms on one
// document, an equality ordered by its own field or by name alone, or by another field with
// a composite index.
void TstDevCloudFirestore::writeAndQueryLimitsAtTheirEdge()
{
    QJsonArray writes;
    // n alternates between 0 and 1, so 250 of the 500 documents hold 1; the queries below count on
    // that number. A change to the loop has to change it too.
    for (int i = 0; i < 500; ++i)
        writes.append(update(QStringLiteral("items/w%1").arg(i), QJsonObject{{QStringLiteral("n"), QJsonObject{{QStringLiteral("integerValue"), QString::number(i % 2)}}}}));
    QCOMPARE(send("POST", kRoot + QStringLiteral(":commit"), commitOf(writes)).status, 200);

    QJsonArray transforms;
    for (int i = 0; i < 500; ++i)
        transforms.append(QJsonObject{{QStringLiteral("fieldPath"), QStringLiteral("f%1").arg(i)},
                                      {QStringLiteral("setToServerValue"), QStringLiteral("REQUEST_TIME")}});
    // The document t starts with no fields and receives f0 to f499 from the transforms. It has no
    // n, so it does not match the query and the count below stays at 250.
    QJsonObject write = update(QStringLiteral("items/t"), {});
    write.insert(QStringLiteral("updateTransforms"), transforms);
    const DevResponse transformed = send("POST", kRoot + QStringLiteral(":commit"), commitOf({write}));
    QCOMPARE(transformed.status, 200);
    // One result is expected for each transform, even though all of them set the same server time.
    QCOMPARE(obj(transformed.body).value(QLatin1String("writeResults")).toArray().at(0).toObject()
                 .value(QLatin1String("transformResults")).toArray().size(), 500);

    // Asks for the items with n equal to 1, sorted descending by the field given. Only the sort
    // field varies between the calls, so a different status can come from nothing else but the
    // index it needs.
    const auto query = [&](const char *orderBy) {
        QJsonObject q{{QStringLiteral("from"), QJsonArray{QJsonObject{{QStringLiteral("collectionId"), QStringLiteral("items")}}}},
                      {QStringLiteral("where"),
                       QJsonObject{{QStringLiteral("fieldFilter"),
                                    QJsonObject{{QStringLiteral("field"), QJsonObject{{QStringLiteral("fieldPath"), QStringLiteral("n")}}},
                                                {QStringLiteral("op"), QStringLiteral("EQUAL")},
                                                {QStringLiteral("value"), QJsonObject{{QStringLiteral("integerValue"), QStringLiteral("1")}}}}}}},
                      {QStringLiteral("orderBy"),
                       QJsonArray{QJsonObject{{QStringLiteral("field"), QJsonObject{{QStringLiteral("fieldPath"), QLatin1String(orderBy)}}},
                                              {QStringLiteral("direction"), QStringLiteral("DESCENDING")}}}}};
        // chopped(1) removes the slash that userDoc leaves after an empty rest, giving
        // ".../users/<uid>:runQuery", the form that queries the collections below the user's
        // document.
        return send("POST", userDoc(QString()).chopped(1) + QStringLiteral(":runQuery"),
                    compact(QJsonObject{{QStringLiteral("structuredQuery"), q}}));
    };
    for (const char *orderBy : {"n", "__name__"}) {
        const DevResponse answer = query(orderBy);
        QCOMPARE(answer.status, 200);
        QCOMPARE(QJsonDocument::fromJson(answer.body).array().size(), 250);
    }    // Ordered by another field once the project has the index.
    // The refusal comes first, on the same data and with the same query, so that the 200 after
    // addCompositeIndex can be credited to the index on n and m.
    QCOMPARE(query("m").status, 400);
    m_cloud->fixture.cloud().addCompositeIndex(QStringLiteral("items"), {QStringLiteral("n"), QStringLiteral("m")});
    QCOMPARE(query("m").status, 200);
}

// A request over 10 MiB and a document over 1 MiB are refused as the service refuses them, and
// nothing is written; a document just under the limit is taken.
void TstDevCloudFirestore::sizeLimitsOfTheService()
{
    // The message asserted below quotes the name with the real uid, so it is assembled here and
    // not written out.
    const QString u = QStringLiteral("users/") + m_cloud->uid;
    // The stored size of users/<uid>/items/a holding one text field "t": the name's segments
    // (each its bytes and 1), 16 + 32, the field's name (1 + 1) and its text (bytes + 1).
    const qint64 overhead = 16 + 32 + (5 + 1) + (m_cloud->uid.size() + 1) + (5 + 1) + (1 + 1) + (1 + 1) + 1;
    // The letter x is one byte in UTF-8 and needs no escape in JSON, so the number of characters
    // asked for is both the stored size of the text and its size in the request.
    const auto writeOf = [&](qint64 textBytes) {
        return commitOf({update(QStringLiteral("items/a"),
                                QJsonObject{{QStringLiteral("t"),
                                             QJsonObject{{QStringLiteral("stringValue"), QString(textBytes, QLatin1Char('x'))}}}})});
    };
    // With a uid of 28 ASCII letters the overhead is 48 + 6 + 29 + 6 + 2 + 2 + 1 = 94 bytes, which
    // leaves 1,048,483 characters of text for a document one byte over the limit. uid.size()
    // counts characters, so the sum holds as long as the uid is plain ASCII.
    const qint64 over = 1024 * 1024 + 1 - overhead; // 1,048,577 bytes stored
    DevResponse response = send("POST", kRoot + QStringLiteral(":commit"), writeOf(over));
    QCOMPARE(response.status, 400);
    QCOMPARE(response.body, errorBody(400, QStringLiteral("Document '%1/%2/items/a' cannot be written because its size "
                                                          "(1,048,577 bytes) exceeds the maximum allowed size of "
                                                          "1,048,576 bytes.")
                                               .arg(kRoot.mid(4), u),
                                      QStringLiteral("INVALID_ARGUMENT")));
    QCOMPARE(send("GET", userDoc(QStringLiteral("items/a"))).status, 404);

    // The text alone is 10,485,760 bytes and the JSON around it takes the request past the limit.
    // The document would also be too large on its own, so the expected message shows that the
    // request's size is checked first. In a batchWrite this refuses the whole request, not one
    // write.
    QByteArray tooBig = writeOf(10 * 1024 * 1024);
    response = send("POST", kRoot + QStringLiteral(":batchWrite"), tooBig);
    QCOMPARE(response.status, 400);
    QCOMPARE(response.body, errorBody(400, QStringLiteral("Request payload size exceeds the limit: 10485760 bytes."),
                                      QStringLiteral("INVALID_ARGUMENT")));
    QCOMPARE(send("GET", userDoc(QStringLiteral("items/a"))).status, 404);

    // One character less stores exactly 1,048,576 bytes, so the maximum itself is allowed. This
    // comes last because it creates items/a, which the checks above need to be absent.
    QCOMPARE(send("POST", kRoot + QStringLiteral(":commit"), writeOf(over - 1)).status, 200);
}

// The rules let a signed-in user read app_config/version and use the folder below their own id.
// The rows step just outside that in each direction: signed out, another record, a write in place
// of a read, a whole collection, another user.
void TstDevCloudFirestore::rulesOfTheRealProject_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path"); // {u}: the user's own folder; {o}: another user's
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("status");
    QTest::newRow("signed-in reads the version record") << QByteArray("GET") << QStringLiteral("/app_config/version") << QStringLiteral("user") << 200;
    // An empty token makes the request anonymous, and the rules refuse it with 403. It is not an
    // authentication error, which would be 401.
    QTest::newRow("signed-out reads nothing") << QByteArray("GET") << QStringLiteral("/app_config/version") << QString() << 403;
    QTest::newRow("signed-out own folder") << QByteArray("GET") << QStringLiteral("/{u}/items/x") << QString() << 403;
    // This record was not created, yet the answer is 403 and not 404: the rules decide before the
    // lookup, so a refusal does not tell whether a document exists.
    QTest::newRow("other app_config record") << QByteArray("GET") << QStringLiteral("/app_config/secrets") << QStringLiteral("user") << 403;
    QTest::newRow("version record is not written") << QByteArray("PATCH") << QStringLiteral("/app_config/version") << QStringLiteral("user") << 403;
    QTest::newRow("top-level collection") << QByteArray("GET") << QStringLiteral("/shops") << QStringLiteral("user") << 403;
    // Being allowed to use one's own folder gives no right to list the collection above it, which
    // would show the ids of other users.
    QTest::newRow("users collection") << QByteArray("GET") << QStringLiteral("/users") << QStringLiteral("user") << 403;
    QTest::newRow("another user's document") << QByteArray("GET") << QStringLiteral("/{o}/items/x") << QStringLiteral("user") << 403;
    QTest::newRow("another user's write") << QByteArray("PATCH") << QStringLiteral("/{o}/items/x") << QStringLiteral("user") << 403;
    // The path ends at the user's id, so this covers the user document itself; the next row covers
    // the records below it.
    QTest::newRow("own user document") << QByteArray("PATCH") << QStringLiteral("/{u}") << QStringLiteral("user") << 200;
    QTest::newRow("own records") << QByteArray("PATCH") << QStringLiteral("/{u}/items/x") << QStringLiteral("user") << 200;
    // The token "owner" is not subject to the rules, so it may write the record that a signed-in
    // user may only read. The test uses it to prepare that record.
    QTest::newRow("emulator owner") << QByteArray("PATCH") << QStringLiteral("/app_config/version") << QStringLiteral("owner") << 200;
}

void TstDevCloudFirestore::rulesOfTheRealProject()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, token);
    QFETCH(int, status);
    // Every row starts with an empty cloud, so the version record is written first; without it the
    // row that reads it would get 404. The user's token could not do this, since the rules refuse
    // the write.
    QCOMPARE(send("PATCH", kRoot + QStringLiteral("/app_config/version"), R"({"fields":{"latest":{"stringValue":"1.2.0"}}})",
                  {}, QStringLiteral("owner"))
                 .status,
             200);
    // "other" is an id that belongs to nobody signed in here. The rules compare the path's id with
    // the token's, so that account need not exist.
    path.replace(QLatin1String("{u}"), QStringLiteral("users/") + m_cloud->uid).replace(QLatin1String("{o}"), QStringLiteral("users/other"));
    // A PATCH needs a document as its body, and one without fields is enough. The outcome then
    // depends on the path and the token alone.
    const DevResponse response = send(method, kRoot + path, method == "PATCH" ? QByteArray(R"({"fields":{}})") : QByteArray(), {}, token);
    QCOMPARE(response.status, status);
    if (status == 403)
        QCOMPARE(response.body, errorBody(403, QStringLiteral("Missing or insufficient permissions."),
                                          QStringLiteral("PERMISSION_DENIED")));
}

// Writes values in the loose forms a client may send and reads them back in the one form the
// service returns. Code that compares stored JSON depends on this form being stable.
void TstDevCloudFirestore::valuesAreStoredInTheServiceForm()
{
    // "at" is 08:34:05.5 at +05:30, which is 03:04:05.500Z; "fine" loses its last three digits,
    // since storage keeps microseconds; "whole" drops a zero fraction. The time inside the list,
    // 03:04:05 at -01:00, becomes 04:04:05Z, so nested values are converted as well. Integers sent
    // as JSON numbers come back as text, which keeps all 64 bits where a double could not.
    const QByteArray fields = R"({
        "count": {"integerValue": 12},
        "big": {"integerValue": "-9223372036854775808"},
        "at": {"timestampValue": "2024-01-02T08:34:05.5+05:30"},
        "fine": {"timestampValue": "2024-01-02T03:04:05.123456789Z"},
        "whole": {"timestampValue": "2024-01-02T03:04:05.000Z"},
        "none": {"nullValue": "NULL_VALUE"},
        "list": {"arrayValue": {"values": [{"integerValue": 1}, {"mapValue": {"fields": {"t": {"timestampValue": "2024-01-02T03:04:05-01:00"}}}}]}},
        "empty": {"mapValue": {}},
        "noValues": {"arrayValue": {"values": []}},
        "line": {"mapValue": {"fields": {"name": {"stringValue": "Tea"}, "qty": {"integerValue": "2"}, "n": {"integerValue": 3}}}}
    })";
    QCOMPARE(send("PATCH", userDoc(QStringLiteral("items/a")), "{\"fields\":" + fields + "}").status, 200);
    // Reads the document again instead of using the answer to the PATCH, so the comparison is
    // about what was stored.
    const QJsonObject stored = obj(send("GET", userDoc(QStringLiteral("items/a"))).body).value(QLatin1String("fields")).toObject();
    // "noValues" loses its empty "values" list, while the empty map stays as it was sent.
    // "NULL_VALUE", the enum's name, comes back as a JSON null.
    const QJsonObject expected = obj(R"({
        "count": {"integerValue": "12"},
        "big": {"integerValue": "-9223372036854775808"},
        "at": {"timestampValue": "2024-01-02T03:04:05.500Z"},
        "fine": {"timestampValue": "2024-01-02T03:04:05.123456Z"},
        "whole": {"timestampValue": "2024-01-02T03:04:05Z"},
        "none": {"nullValue": null},
        "list": {"arrayValue": {"values": [{"integerValue": "1"}, {"mapValue": {"fields": {"t": {"timestampValue": "2024-01-02T04:04:05Z"}}}}]}},
        "empty": {"mapValue": {}},
        "noValues": {"arrayValue": {}},
        "line": {"mapValue": {"fields": {"name": {"stringValue": "Tea"}, "qty": {"integerValue": "2"}, "n": {"integerValue": "3"}}}}
    })");
    QCOMPARE(compact(stored), compact(expected));
}

// Covers the two ways to state a precondition: as "currentDocument" in a commit ("update",
// "delete") and as a query parameter of PATCH and DELETE ("patch", "remove"). Both must decide
// alike, so the loops give them the same rows: six for each form that writes, three for each that
// deletes.
void TstDevCloudFirestore::preconditions_data()
{
    QTest::addColumn<bool>("exists");        // the document is there before the write
    QTest::addColumn<QString>("write");      // "update", "delete" or "patch", "remove" (the REST forms)
    QTest::addColumn<QString>("condition");  // "exists:true", "exists:false", "updateTime:same", "updateTime:old"
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("statusText");
    for (const QString &write : {QStringLiteral("update"), QStringLiteral("patch")}) {
        QTest::addRow("%s must exist, missing", qPrintable(write)) << false << write << QStringLiteral("exists:true") << 404 << QStringLiteral("NOT_FOUND");
        QTest::addRow("%s must exist, there", qPrintable(write)) << true << write << QStringLiteral("exists:true") << 200 << QString();
        QTest::addRow("%s must be new, there", qPrintable(write)) << true << write << QStringLiteral("exists:false") << 409 << QStringLiteral("ALREADY_EXISTS");
        QTest::addRow("%s must be new, missing", qPrintable(write)) << false << write << QStringLiteral("exists:false") << 200 << QString();
        QTest::addRow("%s same version", qPrintable(write)) << true << write << QStringLiteral("updateTime:same") << 200 << QString();
        QTest::addRow("%s old version", qPrintable(write)) << true << write << QStringLiteral("updateTime:old") << 400 << QStringLiteral("FAILED_PRECONDITION");
    }
    for (const QString &write : {QStringLiteral("delete"), QStringLiteral("remove")}) {
        QTest::addRow("%s must exist, missing", qPrintable(write)) << false << write << QStringLiteral("exists:true") << 404 << QStringLiteral("NOT_FOUND");
        QTest::addRow("%s must exist, there", qPrintable(write)) << true << write << QStringLiteral("exists:true") << 200 << QString();
        QTest::addRow("%s old version", qPrintable(write)) << true << write << QStringLiteral("updateTime:old") << 400 << QStringLiteral("FAILED_PRECONDITION");
    }
}

// Prepares the document if the row asks for it, sends one conditional write in the row's form, and
// checks the answer and then whether the document is there.
void TstDevCloudFirestore::preconditions()
{
    QFETCH(bool, exists);
    QFETCH(QString, write);
    QFETCH(QString, condition);
    QFETCH(int, status);
    QFETCH(QString, statusText);
    const QString doc = userDoc(QStringLiteral("items/p"));
    // The old version: a time before any this cloud can have given, so it cannot match a stored
    // document. It stays in place unless the row asks for the same version.
    QString updateTime = QStringLiteral("2001-01-01T00:00:00Z");
    if (exists) {
        const DevResponse made = send("PATCH", doc, R"({"fields":{"v":{"integerValue":"1"}}})");
        // The real update time is known only from the answer to the write that created the
        // document, so a row can say "same" but cannot hold the time itself.
        const QString stored = obj(made.body).value(QLatin1String("updateTime")).toString();
        if (condition == QLatin1String("updateTime:same"))
            updateTime = stored;
    }
    // Splits "exists:true" into "exists" and "true". For updateTime the second part, "same" or
    // "old", is just a choice made above, and the time chosen there is the value.
    const QString key = condition.section(QLatin1Char(':'), 0, 0);
    const QString value = key == QLatin1String("exists") ? condition.section(QLatin1Char(':'), 1) : updateTime;
    DevResponse response;
    if (write == QLatin1String("update") || write == QLatin1String("delete")) {
        QJsonObject w = write == QLatin1String("update") ? update(QStringLiteral("items/p"), obj(R"({"v":{"integerValue":"2"}})"))
                                                         : QJsonObject{{QStringLiteral("delete"), userName(QStringLiteral("items/p"))}};
        // In JSON "exists" has to be a boolean and "updateTime" a timestamp text, so the two build
        // different objects. In the query string of the other branch both are text.
        w.insert(QStringLiteral("currentDocument"),
                 key == QLatin1String("exists") ? QJsonObject{{key, value == QLatin1String("true")}} : QJsonObject{{key, value}});
        response = send("POST", kRoot + QStringLiteral(":commit"), commitOf({w}));
    } else {
        // Gives, for the old version, "currentDocument.updateTime=2001-01-01T00%3A00%3A00Z".
        // Encoding keeps any character of the value from being read as part of the query's syntax.
        const QString query = QStringLiteral("currentDocument.") + key + QLatin1Char('=')
            + QString::fromLatin1(QUrl::toPercentEncoding(value));
        response = write == QLatin1String("patch") ? send("PATCH", doc, R"({"fields":{"v":{"integerValue":"2"}}})", query)
                                                   : send("DELETE", doc, {}, query);
    }
    QCOMPARE(response.status, status);
    if (status != 200) {
        const QJsonObject error = obj(response.body).value(QLatin1String("error")).toObject();
        QCOMPARE(error.value(QLatin1String("status")).toString(), statusText);
        QCOMPARE(error.value(QLatin1String("code")).toInt(), status);
        // The same words are expected for a delete that required the document to exist, although
        // they speak of an update.
        if (status == 404)
            QCOMPARE(error.value(QLatin1String("message")).toString(), QStringLiteral("No document to update: ") + userName(QStringLiteral("items/p")));
        if (status == 409)
            QCOMPARE(error.value(QLatin1String("message")).toString(), QStringLiteral("Document already exists: ") + userName(QStringLiteral("items/p")));
    }
    // A refused write changes nothing.
    const DevResponse after = send("GET", doc);
    // A refused update of a missing document must not create it, and a refused delete must not
    // remove it. Rows that succeed are not checked here, since a delete and an update leave
    // opposite results.
    if (status != 200)
        QCOMPARE(after.status, exists ? 200 : 404);
}

// Follows one document through three commits: created, written again without a change, then
// transformed. The later expected values depend on the earlier steps, so the order of the commits
// is part of the test.
void TstDevCloudFirestore::writeResults()
{
    const QString commit = kRoot + QStringLiteral(":commit");
    const QJsonObject fields = obj(R"({"v":{"integerValue":"1"},"tags":{"arrayValue":{"values":[{"stringValue":"a"}]}}})");
    const QJsonObject first = obj(send("POST", commit, commitOf({update(QStringLiteral("items/w"), fields)})).body);
    const QString firstTime = first[QLatin1String("writeResults")].toArray().at(0).toObject().value(QLatin1String("updateTime")).toString();
    QVERIFY2(QRegularExpression(isoTimestamp()).match(firstTime).hasMatch(), qPrintable(firstTime));
    // The member is left out when a write has no transforms; an empty list in its place would fail
    // here.
    QVERIFY(!first[QLatin1String("writeResults")].toArray().at(0).toObject().contains(QLatin1String("transformResults")));

    // The same fields again: nothing changes, so neither does the update time.
    const QJsonObject again = obj(send("POST", commit, commitOf({update(QStringLiteral("items/w"), fields)})).body);
    QCOMPARE(again[QLatin1String("writeResults")].toArray().at(0).toObject().value(QLatin1String("updateTime")).toString(), firstTime);
    QCOMPARE(obj(send("GET", userDoc(QStringLiteral("items/w"))).body).value(QLatin1String("updateTime")).toString(), firstTime);

    // Every transform reports its result, in order; a delete's result is empty.
    QJsonObject transformed = update(QStringLiteral("items/w"), QJsonObject{});
    // The empty mask says that no field is to be replaced. Without it the write, having no fields,
    // would clear v and tags before the transforms run, and the increment below would start from
    // nothing instead of from 1.
    transformed.insert(QStringLiteral("updateMask"), QJsonObject{{QStringLiteral("fieldPaths"), QJsonArray{}}});
    // Transforms run in order, each on the result of the one before. v goes 1, then 1 + 4 = 5,
    // then min(5, 3) = 3. tags goes [a], then [a, b] because "a" is already there, then [b]. "top"
    // does not exist yet, so the maximum is simply 2.5.
    transformed.insert(QStringLiteral("updateTransforms"), QJsonArray{
        obj(R"({"fieldPath":"at","setToServerValue":"REQUEST_TIME"})"),
        obj(R"({"fieldPath":"v","increment":{"integerValue":"4"}})"),
        obj(R"({"fieldPath":"tags","appendMissingElements":{"values":[{"stringValue":"a"},{"stringValue":"b"}]}})"),
        obj(R"({"fieldPath":"tags","removeAllFromArray":{"values":[{"stringValue":"a"}]}})"),
        obj(R"({"fieldPath":"top","maximum":{"doubleValue":2.5}})"),
        obj(R"({"fieldPath":"v","minimum":{"integerValue":"3"}})"),
    });
    // The delete names a document that was never made. Without a precondition that succeeds, and
    // the commit as a whole goes through.
    const QJsonObject answer = obj(send("POST", commit, commitOf({transformed, QJsonObject{{QStringLiteral("delete"), userName(QStringLiteral("items/gone"))}}})).body);
    const QJsonArray results = answer[QLatin1String("writeResults")].toArray();
    QCOMPARE(results.size(), 2);
    const QJsonArray transforms = results.at(0).toObject().value(QLatin1String("transformResults")).toArray();
    QCOMPARE(transforms.size(), 6);
    const QString at = transforms.at(0).toObject().value(QLatin1String("timestampValue")).toString();
    // REQUEST_TIME is one moment for the whole commit, so the stored field and the reported commit
    // time must be the same text.
    QCOMPARE(at, answer.value(QLatin1String("commitTime")).toString());
    // The result of the step itself, 5, and not the final 3 that the later minimum leaves in v.
    QCOMPARE(compact(transforms.at(1).toObject()), QByteArray(R"({"integerValue":"5"})"));
    // Transforms on arrays report null instead of the new array; the array has to be read from the
    // document, as is done below.
    QCOMPARE(compact(transforms.at(2).toObject()), QByteArray(R"({"nullValue":null})"));
    QCOMPARE(compact(transforms.at(3).toObject()), QByteArray(R"({"nullValue":null})"));
    QCOMPARE(compact(transforms.at(4).toObject()), QByteArray(R"({"doubleValue":2.5})"));
    QCOMPARE(compact(transforms.at(5).toObject()), QByteArray(R"({"integerValue":"3"})"));
    QCOMPARE(compact(results.at(1).toObject()), QByteArray("{}"));
    const QJsonObject stored = obj(send("GET", userDoc(QStringLiteral("items/w"))).body).value(QLatin1String("fields")).toObject();
    QCOMPARE(compact(stored.value(QLatin1String("tags")).toObject()), QByteArray(R"({"arrayValue":{"values":[{"stringValue":"b"}]}})"));
    QCOMPARE(compact(stored.value(QLatin1String("v")).toObject()), QByteArray(R"({"integerValue":"3"})"));
}

// Contrasts the two batch calls: batchWrite judges each write by itself and reports a status for
// it, while batchGet refuses the entire read if one document is out of reach.
void TstDevCloudFirestore::batchWriteAndBatchGet()
{
    const QJsonObject own = update(QStringLiteral("items/b1"), obj(R"({"v":{"integerValue":"1"}})"));
    const QJsonObject foreign{{QStringLiteral("update"),
                               QJsonObject{{QStringLiteral("name"), kRoot.mid(4) + QStringLiteral("/users/other/items/x")}}}};
    // b2 has not been created, so requiring it to exist makes this write fail for a reason other
    // than the rules.
    QJsonObject mustExist = update(QStringLiteral("items/b2"), QJsonObject{});
    mustExist.insert(QStringLiteral("currentDocument"), QJsonObject{{QStringLiteral("exists"), true}});
    const DevResponse written = send("POST", kRoot + QStringLiteral(":batchWrite"), commitOf({own, foreign, mustExist}));
    // The request succeeds although two of its three writes fail; a caller has to look at the
    // status list to learn about them.
    QCOMPARE(written.status, 200);
    const QJsonObject answer = obj(written.body);
    // Each write stands alone: the first is stored although the others fail.
    const QJsonArray status = answer.value(QLatin1String("status")).toArray();
    QCOMPARE(compact(status.at(0).toObject()), QByteArray("{}"));
    // These are gRPC status numbers, not HTTP ones: 7 is PERMISSION_DENIED and 5, expected for the
    // third write, is NOT_FOUND.
    QCOMPARE(compact(status.at(1).toObject()), QByteArray(R"({"code":7,"message":"Missing or insufficient permissions."})"));
    QCOMPARE(status.at(2).toObject().value(QLatin1String("code")).toInt(), 5);
    const QJsonArray results = answer.value(QLatin1String("writeResults")).toArray();
    // The lists "status" and "writeResults" run parallel to the writes. A failed write keeps its
    // place with an empty object, so indexes still match.
    QVERIFY(results.at(0).toObject().contains(QLatin1String("updateTime")));
    QCOMPARE(compact(results.at(1).toObject()), QByteArray("{}"));

    // The missing document is asked for first, so the check also shows that answers keep the order
    // of the request and that a missing document takes its place in the list.
    const QByteArray get = compact(QJsonObject{{QStringLiteral("documents"),
                                                QJsonArray{userName(QStringLiteral("items/none")), userName(QStringLiteral("items/b1"))}}});
    const DevResponse read = send("POST", kRoot + QStringLiteral(":batchGet"), get);
    QCOMPARE(read.status, 200);
    const QJsonArray found = QJsonDocument::fromJson(read.body).array();
    QCOMPARE(found.size(), 2);
    QCOMPARE(found.at(0).toObject().value(QLatin1String("missing")).toString(), userName(QStringLiteral("items/none")));
    QCOMPARE(found.at(1).toObject().value(QLatin1String("found")).toObject().value(QLatin1String("name")).toString(),
             userName(QStringLiteral("items/b1")));
    // One document out of reach refuses the whole read.
    const QByteArray foreignGet = compact(QJsonObject{{QStringLiteral("documents"),
                                                       QJsonArray{userName(QStringLiteral("items/b1")), kRoot.mid(4) + QStringLiteral("/users/other/items/x")}}});
    QCOMPARE(send("POST", kRoot + QStringLiteral(":batchGet"), foreignGet).status, 403);
}

void TstDevCloudFirestore::queriesOrderByNameWithEndCursorsAndSelect()
{
    // Gives d1 to d5 with rank 1, 0, 1, 0, 1: the even ones have rank 0, the odd ones rank 1.
    // Equal ranks are intended, since they make the ordering by name visible. Each document has
    // three fields.
    for (int i = 1; i <= 5; ++i)
        send("PATCH", userDoc(QStringLiteral("items/d%1").arg(i)),
             compact(QJsonObject{{QStringLiteral("fields"), obj(QStringLiteral(R"({"n":{"integerValue":"%1"},"rank":{"integerValue":"%2"},"x":{"stringValue":"y"}})")
                                                                   .arg(i).arg(i % 2).toUtf8())}}));
    const QString runQuery = userDoc(QString()).chopped(1) + QStringLiteral(":runQuery");
    // Reduces an answer to a short text: the id followed by the number of fields returned, or "-"
    // if there is no "fields" member. "d53" is d5 with three fields, "d21" is d2 with one. Entries
    // that carry no document are skipped, so an empty result is an empty text.
    auto ids = [&](const QByteArray &structured) {
        const DevResponse r = send("POST", runQuery, "{\"structuredQuery\":" + structured + "}");
        QStringList out;
        for (const QJsonValue &v : QJsonDocument::fromJson(r.body).array()) {
            const QJsonObject d = v.toObject().value(QLatin1String("document")).toObject();
            if (!d.isEmpty())
                out << d.value(QLatin1String("name")).toString().section(QLatin1Char('/'), -1)
                           + (d.contains(QLatin1String("fields")) ? QString::number(d.value(QLatin1String("fields")).toObject().size()) : QStringLiteral("-"));
        }
        // Adds the error body to the text, so that a refused query fails the comparison with its
        // reason in view and cannot pass for an empty result.
        if (r.status != 200)
            out << QString::fromUtf8(r.body);
        return out.join(QLatin1Char(' '));
    };
    const QByteArray from = R"("from":[{"collectionId":"items"}])";
    QCOMPARE(ids("{" + from + R"(,"orderBy":[{"field":{"fieldPath":"__name__"},"direction":"DESCENDING"}]})"),
             QStringLiteral("d53 d43 d33 d23 d13"));
    // The quotes belong to the value, since it is pasted into the JSON where a string is expected.
    const QByteArray named = "\"" + userName(QStringLiteral("items/d2")).toUtf8() + "\"";
    QCOMPARE(ids("{" + from + R"(,"where":{"fieldFilter":{"field":{"fieldPath":"__name__"},"op":"EQUAL","value":{"referenceValue":)" + named + "}}}}"),
             QStringLiteral("d23"));
    // Ordered by rank, then (implicitly) by name; limit; select keeps only n.
    QCOMPARE(ids("{" + from + R"(,"orderBy":[{"field":{"fieldPath":"rank"}}],"limit":2,"select":{"fields":[{"fieldPath":"n"}]}})"),
             QStringLiteral("d21 d41"));
    // End cursors on rank then name.
    QCOMPARE(ids("{" + from + R"(,"orderBy":[{"field":{"fieldPath":"rank"}}],"endAt":{"values":[{"integerValue":"0"}],"before":true}})"),
             QString());
    // The second cursor value applies to the implicit order by name. With "before" false the
    // cursor's own position is included: rank 0 gives d2 and d4, rank 1 gives d1 and d3, and d5
    // lies past the end.
    QCOMPARE(ids("{" + from + R"(,"orderBy":[{"field":{"fieldPath":"rank"}}],"endAt":{"values":[{"integerValue":"1"},{"referenceValue":")" + userName(QStringLiteral("items/d3")).toUtf8() + R"("}],"before":false}})"),
             QStringLiteral("d23 d43 d13 d33"));
    // An empty selection returns the document without a "fields" member, not with an empty one.
    QCOMPARE(ids("{" + from + R"(,"select":{"fields":[]},"limit":1})"), QStringLiteral("d1-"));
    // Names alone, a page after a name.
    const QByteArray keysOnly = R"(,"select":{"fields":[{"fieldPath":"__name__"}]},"orderBy":[{"field":{"fieldPath":"__name__"},"direction":"ASCENDING"}],"limit":2)";
    QCOMPARE(ids("{" + from + keysOnly + "}"), QStringLiteral("d1- d2-"));
    // The next page is asked for by the last name seen, d2, with GREATER_THAN, so no document is
    // returned twice.
    QCOMPARE(ids("{" + from + keysOnly + R"(,"where":{"fieldFilter":{"field":{"fieldPath":"__name__"},"op":"GREATER_THAN","value":{"referenceValue":)" + named + "}}}}"),
             QStringLiteral("d3- d4-"));
    // The app's keys-only listing follows those pages to the end.
    QCOMPARE(awaitTask(FirestoreClient::listKeys(QStringLiteral("users/") + m_cloud->uid, QStringLiteral("items"), 2)),
             QStringList({QStringLiteral("d1"), QStringLiteral("d2"), QStringLiteral("d3"), QStringLiteral("d4"), QStringLiteral("d5")}));
}

// A collection's count, and a lower bound on "updatedAt" (served from its index) selecting the
// documents whose time is at or past it: only times, however many digits they were written with.
void TstDevCloudFirestore::countsAndUpdatedSince()
{
    // The times are d1 at second 1, d2 at 2.5 and d3 at 3.25, since 05:30:03.25 at +05:30 is
    // 00:00:03.25Z. d4 has no updatedAt, and d5 holds a text that looks like a time later than the
    // others.
    const QStringList stamps{QStringLiteral(R"({"timestampValue":"2025-01-01T00:00:01Z"})"),
                             QStringLiteral(R"({"timestampValue":"2025-01-01T00:00:02.5Z"})"),
                             QStringLiteral(R"({"timestampValue":"2025-01-01T05:30:03.250000+05:30"})"),
                             QString(), QStringLiteral(R"({"stringValue":"2025-01-01T00:00:09Z"})")};
    writeItems(QStringLiteral("d"), QStringLiteral("updatedAt"), stamps);
    const QString root = userDoc(QString()).chopped(1);
    // Returns the ids in the order of updatedAt. The comparison and the sort use the same field,
    // so no composite index is needed.
    auto since = [&](const char *op, const char *at) {
        const QByteArray body = QByteArray(R"({"structuredQuery":{"from":[{"collectionId":"items"}],"where":{"fieldFilter":{"field":{"fieldPath":"updatedAt"},"op":")")
            + op + R"(","value":{"timestampValue":")" + at + R"("}}},"orderBy":[{"field":{"fieldPath":"updatedAt"}}]}})";
        QStringList ids;
        for (const QJsonValue &v : QJsonDocument::fromJson(send("POST", root + QStringLiteral(":runQuery"), body).body).array())
            if (const QJsonObject d = v.toObject().value(QLatin1String("document")).toObject(); !d.isEmpty())
                ids << d.value(QLatin1String("name")).toString().section(QLatin1Char('/'), -1);
        return ids.join(QLatin1Char(' '));
    };
    // The bound has three digits and d2 was written with one, yet they are the same moment, so d2
    // is included. Compared as text, "02.5Z" and "02.500Z" would differ.
    QCOMPARE(since("GREATER_THAN_OR_EQUAL", "2025-01-01T00:00:02.500Z"), QStringLiteral("d2 d3"));
    QCOMPARE(since("GREATER_THAN", "2025-01-01T00:00:02.500000Z"), QStringLiteral("d3"));
    // The bound is before all the times, and still d4 and d5 are missing: a comparison with a
    // timestamp matches timestamps alone.
    QCOMPARE(since("GREATER_THAN_OR_EQUAL", "2024-12-31T00:00:00Z"), QStringLiteral("d1 d2 d3"));
    QCOMPARE(since("GREATER_THAN", "2025-01-01T00:00:04Z"), QString());

    // Returns the result as compact JSON, and appends a remark when readTime is absent. The
    // expected texts do not contain the remark, so a missing time fails the comparison.
    auto count = [&](const QByteArray &aggregations) {
        const DevResponse r = send("POST", root + QStringLiteral(":runAggregationQuery"),
                                   R"({"structuredAggregationQuery":{"structuredQuery":{"from":[{"collectionId":"items"}]},"aggregations":)"
                                       + aggregations + "}}");
        const QJsonObject result = QJsonDocument::fromJson(r.body).array().first().toObject();
        // Each count says when the cloud took it.
        const QString at = result.value(QLatin1String("readTime")).toString().isEmpty() ? QStringLiteral(" without a time")
                                                                                         : QString();
        return QString::fromUtf8(compact(result.value(QLatin1String("result")).toObject())) + at;
    };
    // The count takes in d4 and d5, which the time queries leave out. The second aggregation has
    // no alias and comes back as "field_2"; its upTo stops the count at 2 of the 5.
    QCOMPARE(count(R"([{"alias":"all","count":{}},{"count":{"upTo":{"value":"2"}}}])"),
             QStringLiteral(R"({"aggregateFields":{"all":{"integerValue":"5"},"field_2":{"integerValue":"2"}}})"));
    // Deleting d2 must be seen by both paths, the count going from 5 to 4 and the query by time
    // losing d2.
    send("DELETE", userDoc(QStringLiteral("items/d2")));
    QCOMPARE(count(R"([{"alias":"n","count":{}}])"), QStringLiteral(R"({"aggregateFields":{"n":{"integerValue":"4"}}})"));
    QCOMPARE(since("GREATER_THAN_OR_EQUAL", "2025-01-01T00:00:00Z"), QStringLiteral("d1 d3"));
}

void TstDevCloudFirestore::listOrderAndPages()
{
    // n is 6 - i, so l1 holds 5 and l5 holds 1; sorting by n descending gives l1 to l5.
    for (int i = 1; i <= 5; ++i)
        send("PATCH", userDoc(QStringLiteral("items/l%1").arg(i)),
             compact(QJsonObject{{QStringLiteral("fields"), obj(QStringLiteral(R"({"n":{"integerValue":"%1"}})").arg(6 - i).toUtf8())}}));
    QStringList names;
    QString token;
    int pages = 0;
    do {
        // The mask names a field that no document has, so the documents come back without
        // "fields", as the loop checks. The space in the order is already encoded. These
        // parameters are repeated with each page token, which continues the same listing.
        QString query = QStringLiteral("pageSize=2&orderBy=n%20desc&mask.fieldPaths=missing");
        // The token is opaque text and may hold characters with a meaning in a query string, so it
        // is encoded before it is added.
        if (!token.isEmpty())
            query += QStringLiteral("&pageToken=") + QString::fromLatin1(QUrl::toPercentEncoding(token));
        const DevResponse r = send("GET", userDoc(QStringLiteral("items")), {}, query);
        QCOMPARE(r.status, 200);
        const QJsonObject page = obj(r.body);
        for (const QJsonValue &d : page.value(QLatin1String("documents")).toArray()) {
            names << d.toObject().value(QLatin1String("name")).toString().section(QLatin1Char('/'), -1);
            QVERIFY(!d.toObject().contains(QLatin1String("fields")));
        }
        // A missing member reads as an empty string, which ends the loop. The limit of ten pages
        // in the loop's condition turns a token that keeps coming back into a failed test instead
        // of an endless one.
        token = page.value(QLatin1String("nextPageToken")).toString();
        ++pages;
    } while (!token.isEmpty() && pages < 10);
    QCOMPARE(names, (QStringList{QStringLiteral("l1"), QStringLiteral("l2"), QStringLiteral("l3"), QStringLiteral("l4"), QStringLiteral("l5")}));
    // Five documents in pages of two make 2 + 2 + 1. The last page must carry no token, since an
    // empty fourth page would raise the number to 4.
    QCOMPARE(pages, 3);
}

// The lower end of a range is exclusive and the upper end inclusive: after "a1" up to "a3" means
// a2 and a3. An empty text leaves that end open.
void TstDevCloudFirestore::sumsAndRangesOfNames_data()
{
    QTest::addColumn<QString>("after"); // "": open
    QTest::addColumn<QString>("upTo");  // "": open
    QTest::addColumn<QString>("expected"); // count, the sum's kind and value, the names listed
    // a1 3, a2 4, a3 0.5, a4 "9" (a text), a5 without p, a6 and a7 near the top of 64 bits.
    QTest::newRow("whole numbers stay whole") << "" << "a2" << "2 integer 7 a1 a2";
    // 4 + 0.5 = 4.5; a single double among the values changes the kind of the whole sum.
    QTest::newRow("a double makes the sum a double") << "a1" << "a3" << "2 double 4.5 a2 a3";
    // a4 holds the text "9" and a5 has no p. Both are counted, but neither is added, so the sum is
    // 0 and remains an integer.
    QTest::newRow("texts and missing fields are left out") << "a3" << "a5" << "2 integer 0 a4 a5";
    // Twice 9223372036854775000 is about 1.84467e+19, beyond the 9223372036854775807 that 64 bits
    // can hold with a sign. The sum has to change to a double instead of wrapping round to a
    // negative number. The text has six significant digits because QString::number prints a double
    // that way.
    QTest::newRow("whole numbers past 64 bits add as doubles") << "a5" << "" << "2 double 1.84467e+19 a6 a7";
    // After a2 and up to a2 leaves nothing: the count is 0, the sum is an integer 0, and no names
    // follow.
    QTest::newRow("an empty range") << "a2" << "a2" << "0 integer 0";
    QTest::newRow("the whole collection") << "" << "" << "7 double 1.84467e+19 a1 a2 a3 a4 a5 a6 a7";
}

// A collection's count and the sum of a field, over a range of names as the start's comparison
// asks for them, summed as the service sums; the names of the same range, a page at a time.
void TstDevCloudFirestore::sumsAndRangesOfNames()
{
    QFETCH(QString, after);
    QFETCH(QString, upTo);
    QFETCH(QString, expected);
    // In order a1 to a7. The empty entry makes writeItems store a5 with another field, so the
    // document exists without p.
    const QStringList values{QStringLiteral(R"({"integerValue":"3"})"), QStringLiteral(R"({"integerValue":"4"})"),
                             QStringLiteral(R"({"doubleValue":0.5})"), QStringLiteral(R"({"stringValue":"9"})"), QString(),
                             QStringLiteral(R"({"integerValue":"9223372036854775000"})"),
                             QStringLiteral(R"({"integerValue":"9223372036854775000"})")};
    writeItems(QStringLiteral("a"), QStringLiteral("p"), values);
    // Another collection's document in the range is no part of it.
    QCOMPARE(send("PATCH", userDoc(QStringLiteral("customers/a2")), R"({"fields":{"p":{"integerValue":"100"}}})").status, 200);

    // The kind of the sum as the service sends it.
    const QString parent = QStringLiteral("users/") + m_cloud->uid;
    // Holds none, one or two bounds, depending on the row. Both compare __name__ with a full
    // resource name, not with the bare id.
    QJsonArray filters;
    if (!after.isEmpty())
        filters.append(obj(QStringLiteral(R"({"fieldFilter":{"field":{"fieldPath":"__name__"},"op":"GREATER_THAN","value":{"referenceValue":"%1"}}})")
                               .arg(userName(QStringLiteral("items/") + after)).toUtf8()));
    if (!upTo.isEmpty())
        filters.append(obj(QStringLiteral(R"({"fieldFilter":{"field":{"fieldPath":"__name__"},"op":"LESS_THAN_OR_EQUAL","value":{"referenceValue":"%1"}}})")
                               .arg(userName(QStringLiteral("items/") + upTo)).toUtf8()));
    QJsonObject query{{QStringLiteral("from"), QJsonArray{QJsonObject{{QStringLiteral("collectionId"), QStringLiteral("items")}}}}};
    // With both ends open the "where" member is left out altogether, so that row queries the plain
    // collection. A single bound is still sent inside the AND filter.
    if (!filters.isEmpty())
        query.insert(QStringLiteral("where"), QJsonObject{{QStringLiteral("compositeFilter"),
                                                           QJsonObject{{QStringLiteral("op"), QStringLiteral("AND")},
                                                                       {QStringLiteral("filters"), filters}}}});
    // This request is sent by hand because the kind of the sum, integer or double, can be seen
    // only in the JSON; the figure from the app's tally below is printed as a bare number.
    const DevResponse r = send("POST", userDoc(QString()).chopped(1) + QStringLiteral(":runAggregationQuery"),
                               compact(QJsonObject{{QStringLiteral("structuredAggregationQuery"),
                                                    QJsonObject{{QStringLiteral("structuredQuery"), query},
                                                                {QStringLiteral("aggregations"),
                                                                 QJsonArray{obj(R"({"alias":"s","sum":{"field":{"fieldPath":"p"}}})")}}}}}));
    QCOMPARE(r.status, 200);
    const QJsonObject sum = QJsonDocument::fromJson(r.body).array().first().toObject().value(QLatin1String("result"))
                                .toObject().value(QLatin1String("aggregateFields")).toObject().value(QLatin1String("s")).toObject();
    const QString kind = sum.contains(QLatin1String("integerValue")) ? QStringLiteral("integer") : QStringLiteral("double");

    // The app's figures and names of the range.
    const FirestoreClient::NameRange range{after, upTo};
    // The app's client builds its own request for the same range, so the count and the sum
    // compared are those the app would use.
    const FirestoreClient::Tally figures = awaitTask(FirestoreClient::tally(parent, QStringLiteral("items"), QStringLiteral("p"), range));
    QStringList seen{QString::number(figures.count), kind, QString::number(figures.sum)};
    // Pages of two make the longer ranges take several requests, so the upper bound has to hold on
    // later pages as well as the first.
    seen += awaitTask(FirestoreClient::listKeys(parent, QStringLiteral("items"), 2, nullptr, range));
    QCOMPARE(seen.join(QLatin1Char(' ')), expected);
}

// As in the real service, "abc\n" and "abc" are two documents.
void TstDevCloudFirestore::trailingLineBreakIsPartOfTheId()
{
    // In many regular expression dialects "$" also matches just before a final line break, so an
    // id check written with it could treat "abc\n" as "abc". The name in the answer must keep the
    // line break.
    const DevResponse made = send("PATCH", userDoc(QStringLiteral("items/abc\n")), R"({"fields":{"v":{"integerValue":"1"}}})");
    QCOMPARE(made.status, 200);
    QVERIFY(obj(made.body).value(QLatin1String("name")).toString().endsWith(QLatin1String("/items/abc\n")));
    QCOMPARE(send("GET", userDoc(QStringLiteral("items/abc"))).status, 404);
    QCOMPARE(send("GET", userDoc(QStringLiteral("items/abc\n"))).status, 200);
    // Deleting a document that does not exist succeeds when no precondition is given. What counts
    // is the read after it: the delete of "abc" must leave "abc\n" in place.
    QCOMPARE(send("DELETE", userDoc(QStringLiteral("items/abc"))).status, 200);
    QCOMPARE(send("GET", userDoc(QStringLiteral("items/abc\n"))).status, 200);
}

TAMRIVO_TEST_GUILESS_MAIN(TstDevCloudFirestore)
} // namespace tst_devcloud_firestore
#include "tst_devcloud_firestore.moc"
