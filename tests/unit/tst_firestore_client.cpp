/*
 * Runs FirestoreClient, and one StorageClient upload, against a DevCloud that keeps documents,
 * logs the requests it gets and can be told to refuse them. Each run signs in to a new cloud, then
 * works on paths below that user. The calls return tasks, which awaitTask waits for; it hands back
 * the result or lets an AppError through. Tests judge a call by reading documents back and, where
 * the number of requests matters, by comparing the log before and after.
 */
#include "await_task.h"
#include "cloud/firestore_client.h"
#include "cloud/storage_client.h"
#include "cloud_fixture.h"
#include "platform/app_error.h"
#include "test_main.h"

#include <QtTest>
#include <ctime>

using CloudCall = std::function<void(SignedInCloud &)>;
// Lets the function type be a Qt Test data column. The macro specialises a Qt template, so it has
// to stand outside the test's namespace.
Q_DECLARE_METATYPE(CloudCall)

namespace tst_firestore_client {

namespace {
// Requests the devcloud saw whose path ends like this and whose method is this.
int requestsTo(DevCloud &cloud, const QByteArray &method, const QString &pathEnd)
{
    int n = 0;
    for (const DevRequest &r : cloud.requests())
        n += r.method == method && r.path.endsWith(pathEnd);
    return n;
}

// Keeps the order in which the documents came. Callers sort the result where that order is not
// part of the check.
QStringList idsOf(const QList<FirestoreDocument> &docs)
{
    QStringList ids;
    for (const auto &d : docs)
        ids << d.id;
    return ids;
}

// Each number gives a different day of one month at the same hour, so a higher number is a later
// time. In UTC the values do not depend on the machine's zone.
QDateTime day(int d)
{
    return QDateTime(QDate(2024, 5, d), QTime(9, 0), Qt::UTC);
}
} // namespace

class TstFirestoreClient : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void writeMergeAndReadBack();
    void oddFieldNamesKeepTheirNames();
    void serverTimeAndArrayUnion();
    void batchReportsWhatEachWriteLeft();
    void localTimesGoUpAsTheirInstants_data();
    void localTimesGoUpAsTheirInstants();
    void listFollowsEveryPage();
    void listOfAnotherUsersCollectionIsRefused();
    void query_data();
    void query();
    void deleteDocument();
    void malformedPathsAreRefusedUnsent_data();
    void malformedPathsAreRefusedUnsent();
    void refusedTokenIsRenewedOnce_data();
    void refusedTokenIsRenewedOnce();

private:
    // Replaced for each run, and userPath() reads through it, so paths can be built only between
    // init() and cleanup().
    std::unique_ptr<SignedInCloud> m_cloud;
    QString userPath(const QString &rest) const { return m_cloud->userPath(rest); }
};

void TstFirestoreClient::init()
{
    m_cloud = std::make_unique<SignedInCloud>(QStringLiteral("asha@example.com"));
}

void TstFirestoreClient::cleanup()
{
    m_cloud.reset();
}

void TstFirestoreClient::writeMergeAndReadBack()
{
    // Taken after sign-in, which may itself have asked for a token; the last check compares
    // against this count.
    const int tokensBefore = requestsTo(m_cloud->fixture.cloud(), "POST", QStringLiteral("/token"));
    const QString path = userPath(QStringLiteral("invoices/inv-1"));
    const QVariantMap line{{QStringLiteral("description"), QStringLiteral("Tea")}, {QStringLiteral("quantity"), 2.0}};
    // Holds text, a whole number, a fraction, a time, raw bytes and a list of maps, so one round
    // trip covers the conversion of each kind.
    const QVariantMap first{{QStringLiteral("invoiceNumber"), QStringLiteral("7")},
                            {QStringLiteral("id"), 12},
                            {QStringLiteral("total"), 120.5},
                            {QStringLiteral("notes"), QStringLiteral("first")},
                            {QStringLiteral("date"), day(3)},
                            {QStringLiteral("photo"), QByteArray("\x01\x02", 2)},
                            {QStringLiteral("items"), QVariantList{line, line}}};
    // The document does not exist yet: a merge creates it.
    awaitTask(FirestoreClient::mergeDocument(path, first));
    const auto created = awaitTask(FirestoreClient::fetchDocument(path));
    QVERIFY(created.has_value());
    QCOMPARE(created->path, path);
    QCOMPARE(created->id, QStringLiteral("inv-1"));
    // An int goes up and a 64-bit integer comes back, while 120.5 stays a fraction. Code that
    // reads fields back must expect the wider type.
    QCOMPARE(created->fields.value(QStringLiteral("id")), QVariant(qint64(12)));
    QCOMPARE(created->fields.value(QStringLiteral("total")), QVariant(120.5));
    QCOMPARE(created->fields.value(QStringLiteral("date")).toDateTime(), day(3));
    QCOMPARE(created->fields.value(QStringLiteral("photo")).toByteArray(), QByteArray("\x01\x02", 2));
    QCOMPARE(created->fields.value(QStringLiteral("items")).toList().size(), 2);
    QVERIFY(created->createTime.isValid());

    // A merge sets what it names: null clears, arrays are replaced whole, the rest stays.
    awaitTask(FirestoreClient::mergeDocument(path, {{QStringLiteral("notes"), QVariant()},
                                                    {QStringLiteral("items"), QVariantList{line}},
                                                    {QStringLiteral("status"), QStringLiteral("paid")}}));
    const auto merged = awaitTask(FirestoreClient::fetchDocument(path));
    QVERIFY(merged.has_value());
    QCOMPARE(merged->fields.value(QStringLiteral("invoiceNumber")), QVariant(QStringLiteral("7")));
    QCOMPARE(merged->fields.value(QStringLiteral("total")), QVariant(120.5));
    // value() gives a null QVariant for an absent field too, so this check is what tells a field
    // set to null from one that was removed.
    QVERIFY(merged->fields.contains(QStringLiteral("notes")));
    QVERIFY(merged->fields.value(QStringLiteral("notes")).isNull());
    QCOMPARE(merged->fields.value(QStringLiteral("items")).toList().size(), 1);
    QCOMPARE(merged->fields.value(QStringLiteral("status")), QVariant(QStringLiteral("paid")));
    // The same creation time with a later update time shows that the document was changed in place
    // and not written anew.
    QCOMPARE(merged->createTime, created->createTime);
    QVERIFY(merged->updateTime > created->updateTime);

    // getDocument returns the fields alone; fetchDocument adds the path, id and times around the
    // same fields.
    QCOMPARE(awaitTask(FirestoreClient::getDocument(path)), std::optional<QVariantMap>(merged->fields));
    // A missing document is an ordinary answer, an empty optional, and not an exception.
    QVERIFY(!awaitTask(FirestoreClient::fetchDocument(userPath(QStringLiteral("invoices/none")))).has_value());
    QVERIFY(!awaitTask(FirestoreClient::getDocument(userPath(QStringLiteral("invoices/none")))).has_value());

    // One session token serves every request until it nears its end: none of the calls above
    // asked for a new one.
    QCOMPARE(requestsTo(m_cloud->fixture.cloud(), "POST", QStringLiteral("/token")), tokensBefore);
}

void TstFirestoreClient::oddFieldNamesKeepTheirNames()
{
    // Field paths treat dots as nesting; a name with a dot or a space stays one field.
    const QString path = userPath(QStringLiteral("items/i1"));
    awaitTask(FirestoreClient::mergeDocument(path, {{QStringLiteral("a.b"), 1}, {QStringLiteral("with space"), 2}}));
    // Taken as nesting, this name would point to b inside a map called a, and the flat field would
    // keep its 1.
    awaitTask(FirestoreClient::mergeDocument(path, {{QStringLiteral("a.b"), 3}}));
    const auto fields = awaitTask(FirestoreClient::getDocument(path));
    // Comparing the whole map also shows that no extra field a appeared and that the field not
    // named in the second merge stayed.
    QCOMPARE(*fields, (QVariantMap{{QStringLiteral("a.b"), qint64(3)}, {QStringLiteral("with space"), qint64(2)}}));
}

void TstFirestoreClient::serverTimeAndArrayUnion()
{
    const QString path = userPath(QStringLiteral("customers/c1"));
    FirestoreTransforms transforms;
    transforms.serverTimestamps << QStringLiteral("updatedAt");
    transforms.arrayUnions.insert(QStringLiteral("devices"), {QStringLiteral("a"), QStringLiteral("b")});
    // A second of slack on either side allows for clocks and stamps of different precision.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    // A value given for a field the server fills in is not sent.
    awaitTask(FirestoreClient::mergeDocument(path, {{QStringLiteral("updatedAt"), QStringLiteral("client")},
                                                    {QStringLiteral("name"), QStringLiteral("Asha")}},
                                             transforms));
    const auto first = awaitTask(FirestoreClient::getDocument(path));
    const QDateTime stamped = first->value(QStringLiteral("updatedAt")).toDateTime();
    QVERIFY(stamped >= before && stamped <= QDateTime::currentDateTimeUtc().addSecs(1));

    // "b" is in the stored list already, so the union adds just "c" at the end: a, b, c and not a,
    // b, b, c.
    transforms.arrayUnions[QStringLiteral("devices")] = {QStringLiteral("b"), QStringLiteral("c")};
    // With no fields at all the transforms are still sent, and fields they do not name, such as
    // the name, stay as they were.
    awaitTask(FirestoreClient::mergeDocument(path, {}, transforms));
    const auto second = awaitTask(FirestoreClient::getDocument(path));
    QCOMPARE(second->value(QStringLiteral("devices")).toList(),
             (QVariantList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    QCOMPARE(second->value(QStringLiteral("name")), QVariant(QStringLiteral("Asha")));
    QVERIFY(second->value(QStringLiteral("updatedAt")).toDateTime() >= stamped);
}

void TstFirestoreClient::batchReportsWhatEachWriteLeft()
{
    const QString path = userPath(QStringLiteral("items/i1"));
    // The increment needs a known start: 10 and -2.5 give the 7.5 expected below.
    awaitTask(FirestoreClient::mergeDocument(path, {{QStringLiteral("stockQuantity"), 10.0}}));
    FirestoreWrite w;
    w.docPath = path;
    // Values given for the fields the transforms set are not sent.
    w.fields = {{QStringLiteral("description"), QStringLiteral("Chai \"masala\"")},
                {QStringLiteral("updatedAt"), QStringLiteral("client")},
                {QStringLiteral("stockQuantity"), 99.0},
                {QStringLiteral("price"), 12.5}};
    w.transforms.serverTimestamps << QStringLiteral("updatedAt");
    w.transforms.increments.insert(QStringLiteral("stockQuantity"), -2.5);
    FirestoreWrite bad;
    bad.docPath = userPath(QStringLiteral("items/i2"));
    bad.fields = {{QStringLiteral("price"), 1.0}};
    // A base time makes the write conditional: it may go through only if the document still
    // carries that update time, which a missing document cannot.
    bad.baseUpdateTime = QStringLiteral("2024-01-01T00:00:00.000000Z"); // the document does not exist

    // The results come in the order of the writes. Each write stands alone: the second is refused
    // and the first stays stored.
    const QList<FirestoreWriteResult> results = awaitTask(FirestoreClient::batchWriteResults({w, bad}));
    QCOMPARE(results.size(), 2);
    const FirestoreWriteResult &done = results.at(0);
    QVERIFY(done.error.isEmpty());
    // Had the 99 been sent along with the increment, the stock would be 96.5 here.
    QCOMPARE(done.transformed.value(QStringLiteral("stockQuantity")), QVariant(7.5));
    // The text of what was set holds exactly what the cloud now keeps.
    const auto stored = awaitTask(FirestoreClient::fetchDocument(path));
    QVERIFY(stored.has_value());
    // Compared as text because QDateTime keeps milliseconds and would drop the finer digits of the
    // service's time.
    QCOMPARE(stored->updateTimeText, done.updateTime);
    QJsonParseError error;
    const QJsonDocument text = QJsonDocument::fromJson(done.fieldsText, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    // The text must hold the values the server worked out, the stock and the time, beside those
    // sent; otherwise it would differ from the stored fields. The quotes in the description check
    // the escaping.
    QCOMPARE(FirestoreValue::decodeFields(text.object()), stored->fields);
    QCOMPARE(stored->fields.value(QStringLiteral("description")), QVariant(QStringLiteral("Chai \"masala\"")));
    QCOMPARE(stored->fields.value(QStringLiteral("updatedAt")).toDateTime(),
             done.transformed.value(QStringLiteral("updatedAt")).toDateTime());

    // A base time that does not match is reported as a conflict in that write's own result and
    // does not throw for the whole batch.
    QVERIFY(results.at(1).conflict);
    QVERIFY(results.at(1).fieldsText.isEmpty());
    QVERIFY(!awaitTask(FirestoreClient::fetchDocument(bad.docPath)).has_value());
}

void TstFirestoreClient::localTimesGoUpAsTheirInstants_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("local");
    QTest::addColumn<QString>("sent");
    // The rows are built before the test switches the zone. They give a date and a clock time,
    // which are expected to be read in the row's zone when sent.
    const auto local = [](int y, int mo, int d, int h, int mi, int ms = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, 0, ms), Qt::LocalTime);
    };
    // India is 5:30 ahead of UTC, so ten past midnight is 18:40 of the day before, here in the
    // year before.
    QTest::newRow("India after midnight") << QByteArray("Asia/Kolkata") << local(2024, 1, 1, 0, 10)
                                          << QStringLiteral("2023-12-31T18:40:00.000000Z");
    // The last argument is milliseconds, not seconds: 5 becomes .005 in the text sent.
    QTest::newRow("India at night") << QByteArray("Asia/Kolkata") << local(2024, 1, 1, 23, 0, 5)
                                    << QStringLiteral("2024-01-01T17:30:00.005000Z");
    QTest::newRow("London in winter") << QByteArray("Europe/London") << local(2024, 3, 30, 23, 59, 999)
                                      << QStringLiteral("2024-03-30T23:59:00.999000Z");
    // The clocks change at 01:00 UTC on this day, so half past midnight still has no offset.
    QTest::newRow("London before the clocks go forward") << QByteArray("Europe/London") << local(2024, 3, 31, 0, 30)
                                                         << QStringLiteral("2024-03-31T00:30:00.000000Z");
    // Same date as the row above but an hour ahead of UTC: 02:30 becomes 01:30. One offset for the
    // whole day would get one of the two rows wrong.
    QTest::newRow("London after the clocks go forward") << QByteArray("Europe/London") << local(2024, 3, 31, 2, 30)
                                                        << QStringLiteral("2024-03-31T01:30:00.000000Z");
    // Summer time moves midnight to 23:00 UTC, and so to the previous date and month.
    QTest::newRow("London summer midnight") << QByteArray("Europe/London") << local(2024, 7, 1, 0, 0)
                                            << QStringLiteral("2024-06-30T23:00:00.000000Z");
    // By 03:00 the clocks have gone back, so local time and UTC agree again, although the day
    // began an hour ahead.
    QTest::newRow("London after the clocks go back") << QByteArray("Europe/London") << local(2024, 10, 27, 3, 0)
                                                     << QStringLiteral("2024-10-27T03:00:00.000000Z");
}

// A batch writes the bills' local dates as the instants they name, on days the clocks
// change too.
void TstFirestoreClient::localTimesGoUpAsTheirInstants()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, local);
    QFETCH(QString, sent);
    // qgetenv gives an empty value both for an unset and for an empty variable, so whether it was
    // set is kept separately.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const QByteArray before = qgetenv("TZ");
    // A failed check returns from the function at once. The guard puts the zone back on that way
    // out too, so later tests do not run in this row's zone.
    const auto restore = qScopeGuard([hadZone, &before] {
        if (hadZone)
            qputenv("TZ", before);
        else
            qunsetenv("TZ");
        tzset();
    });
    qputenv("TZ", zone);
    // Makes the C library read TZ again; changing the variable alone may leave the earlier zone in
    // use.
    tzset();
    FirestoreWrite w;
    w.docPath = userPath(QStringLiteral("invoices/b1"));
    // The same day twice: the second time comes from the day's kept offset.
    w.fields = {{QStringLiteral("date"), local}, {QStringLiteral("dueDate"), local}};
    const QList<FirestoreWriteResult> results = awaitTask(FirestoreClient::batchWriteResults({w}));
    QCOMPARE(results.size(), 1);
    QVERIFY(results.at(0).error.isEmpty());
    const QByteArray time = R"({"timestampValue":")" + sent.toLatin1() + R"("})";
    // Compares the exact text, so the order of the keys, the absence of blanks and the six
    // decimals all count, and both fields must name the same instant.
    QCOMPARE(results.at(0).fieldsText, R"({"date":)" + time + R"(,"dueDate":)" + time + '}');
}

void TstFirestoreClient::listFollowsEveryPage()
{
    QStringList expected;
    for (int i = 0; i < 25; ++i) {
        // Two digits, t00 to t24, make the order of the texts equal to the order of the numbers,
        // which the comparison after sorting needs.
        const QString id = QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0'));
        expected << id;
        // Every fifth has no date: a list must not drop it as an ordered query would.
        QVariantMap fields{{QStringLiteral("amount"), i * 1.5}};
        // Leaves out t00, t05, t10, t15 and t20, five of the 25.
        if (i % 5)
            fields.insert(QStringLiteral("date"), day(1 + i));
        awaitTask(FirestoreClient::mergeDocument(userPath(QStringLiteral("transactions/") + id), fields));
    }
    // Neighbours that are not in the collection.
    awaitTask(FirestoreClient::mergeDocument(userPath(QStringLiteral("items/t99")), {{QStringLiteral("x"), 1}}));
    awaitTask(FirestoreClient::mergeDocument(userPath(QStringLiteral("transactions/t00/notes/n1")), {{QStringLiteral("x"), 1}}));

    const int before = requestsTo(m_cloud->fixture.cloud(), "GET", QStringLiteral("/transactions"));
    const auto docs = awaitTask(FirestoreClient::listDocuments(userPath(QStringLiteral("transactions")), 10));
    // 25 documents at 10 a page come as 10, 10 and 5, so three requests. Fewer would mean a larger
    // page than asked for, more an extra empty page.
    QCOMPARE(requestsTo(m_cloud->fixture.cloud(), "GET", QStringLiteral("/transactions")) - before, 3);
    QStringList ids = idsOf(docs);
    ids.sort();
    QCOMPARE(ids, expected);
    // Read before any sorting of docs: the first document is t00, whose amount is 0 times 1.5.
    QCOMPARE(docs.first().fields.value(QStringLiteral("amount")), QVariant(0.0));

    // A collection without documents gives an empty list, not an error.
    QVERIFY(awaitTask(FirestoreClient::listDocuments(userPath(QStringLiteral("estimates")))).isEmpty());

    // A later page that fails fails the whole list: a part would look like deletions.
    m_cloud->fixture.cloud().setInterceptor([](const DevRequest &r) -> std::optional<DevResponse> {
        // The first page carries no token and is answered as usual, so the failure comes when ten
        // documents have already arrived.
        if (r.query.hasQueryItem(QStringLiteral("pageToken")))
            return DevResponse::error(503, QStringLiteral("Try later."), QStringLiteral("UNAVAILABLE"));
        return std::nullopt;
    });
    try {
        awaitTask(FirestoreClient::listDocuments(userPath(QStringLiteral("transactions")), 10));
        QFAIL("a failed page went unnoticed");
    } catch (const AppError &e) {
        // The error text joins the HTTP status and the service's own message.
        QCOMPARE(e.message(), QStringLiteral("HTTP 503: Try later."));
    }
}

void TstFirestoreClient::listOfAnotherUsersCollectionIsRefused()
{
    // Covers a collection below another user and the collection of users itself. The refusal comes
    // from the service, as its status 403 shows.
    for (const QString &path : {QStringLiteral("users/someone-else/invoices"), QStringLiteral("users")}) {
        try {
            awaitTask(FirestoreClient::listDocuments(path));
            QFAIL(qPrintable(QStringLiteral("listed ") + path));
        } catch (const AppError &e) {
            QVERIFY2(e.message().startsWith(QLatin1String("HTTP 403")), qPrintable(e.message()));
        }
    }
}

void TstFirestoreClient::query_data()
{
    QTest::addColumn<QList<FirestoreQuery::Filter>>("where");
    QTest::addColumn<QString>("orderField");
    QTest::addColumn<bool>("descending");
    // 0 means no limit. In the first row the paid documents from the newest are e2, e4 and e1, and
    // the limit of 2 cuts off e1.
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("ids");

    using F = FirestoreQuery::Filter;
    const QString status = QStringLiteral("status"), date = QStringLiteral("date");
    // e1 paid day 1, e2 paid day 4, e3 due day 2, e4 paid day 3, e5 paid no date, e6 due date null
    QTest::newRow("filter, newest first, limit")
        << QList<F>{{status, QStringLiteral("EQUAL"), QStringLiteral("paid")}} << date << true << 2
        << QStringList{QStringLiteral("e2"), QStringLiteral("e4")};
    // e5 has no date and drops out. e6 has one that is null, which sorts before any time; then
    // follow days 1 to 4.
    QTest::newRow("order leaves out documents without the field")
        << QList<F>{} << date << false << 0
        << QStringList{QStringLiteral("e6"), QStringLiteral("e1"), QStringLiteral("e3"), QStringLiteral("e4"), QStringLiteral("e2")};
    // Day 2 itself is left out, and so is the null of e6, because a range matches only values of
    // the same kind.
    QTest::newRow("time range")
        << QList<F>{{date, QStringLiteral("GREATER_THAN"), day(2)}} << date << false << 0
        << QStringList{QStringLiteral("e4"), QStringLiteral("e2")};
    // Of the paid ones, e2 is too late with day 4 and e5 has no date to compare, which leaves days
    // 1 and 3.
    QTest::newRow("two filters")
        << QList<F>{{status, QStringLiteral("EQUAL"), QStringLiteral("paid")}, {date, QStringLiteral("LESS_THAN_OR_EQUAL"), day(3)}}
        << date << false << 0 << QStringList{QStringLiteral("e1"), QStringLiteral("e4")};
    // The rows without an order field list their ids sorted, because the test sorts the answer for
    // them.
    QTest::newRow("in")
        << QList<F>{{QStringLiteral("n"), QStringLiteral("IN"), QVariantList{1, 3}}} << QString() << false << 0
        << QStringList{QStringLiteral("e1"), QStringLiteral("e3")};
    // Finds the field stored as null in e6 but not e5, where the field is missing.
    QTest::newRow("null")
        << QList<F>{{date, QStringLiteral("EQUAL"), QVariant()}} << QString() << false << 0 << QStringList{QStringLiteral("e6")};
    QTest::newRow("array contains")
        << QList<F>{{QStringLiteral("tags"), QStringLiteral("ARRAY_CONTAINS"), QStringLiteral("x")}} << QString() << false << 0
        << QStringList{QStringLiteral("e2")};
}

void TstFirestoreClient::query()
{
    QFETCH(QList<FirestoreQuery::Filter>, where);
    QFETCH(QString, orderField);
    QFETCH(bool, descending);
    QFETCH(int, limit);
    QFETCH(QStringList, ids);

    const QString paid = QStringLiteral("paid"), due = QStringLiteral("due");
    // e5 and e6 differ on purpose: one has no date, the other a date that is null, and ordering
    // and filters treat the two differently.
    const QList<QPair<QString, QVariantMap>> docs{
        {QStringLiteral("e1"), {{QStringLiteral("status"), paid}, {QStringLiteral("date"), day(1)}, {QStringLiteral("n"), 1}}},
        {QStringLiteral("e2"), {{QStringLiteral("status"), paid}, {QStringLiteral("date"), day(4)}, {QStringLiteral("n"), 2},
                                {QStringLiteral("tags"), QStringList{QStringLiteral("x")}}}},
        {QStringLiteral("e3"), {{QStringLiteral("status"), due}, {QStringLiteral("date"), day(2)}, {QStringLiteral("n"), 3}}},
        {QStringLiteral("e4"), {{QStringLiteral("status"), paid}, {QStringLiteral("date"), day(3)}, {QStringLiteral("n"), 4}}},
        {QStringLiteral("e5"), {{QStringLiteral("status"), paid}}},
        {QStringLiteral("e6"), {{QStringLiteral("status"), due}, {QStringLiteral("date"), QVariant()}}},
    };
    for (const auto &d : docs)
        awaitTask(FirestoreClient::mergeDocument(userPath(QStringLiteral("estimates/") + d.first), d.second));
    // The same collection of another parent stays out.
    awaitTask(FirestoreClient::mergeDocument(QStringLiteral("users/") + m_cloud->uid + QStringLiteral("/x/y/estimates/e9"),
                                             {{QStringLiteral("status"), paid}, {QStringLiteral("date"), day(1)}}));

    // Equality on the status ordered by the date: the project declares the index it needs.
    m_cloud->fixture.cloud().addCompositeIndex(QStringLiteral("estimates"), {QStringLiteral("status"), QStringLiteral("date")});
    FirestoreQuery q;
    // The parent is the user's document and the collection is named apart from it, so only
    // collections directly below that document are searched.
    q.parentPath = QStringLiteral("users/") + m_cloud->uid;
    q.collectionId = QStringLiteral("estimates");
    q.where = where;
    if (!orderField.isEmpty())
        q.orderBy.append({orderField, descending});
    q.limit = limit;
    QStringList got = idsOf(awaitTask(FirestoreClient::runQuery(q)));
    // Without an order field the order is not checked, just which documents came.
    if (orderField.isEmpty())
        got.sort();
    QCOMPARE(got, ids);
}

void TstFirestoreClient::deleteDocument()
{
    const QString path = userPath(QStringLiteral("items/gone"));
    awaitTask(FirestoreClient::mergeDocument(path, {{QStringLiteral("x"), 1}}));
    awaitTask(FirestoreClient::deleteDocument(path));
    QVERIFY(!awaitTask(FirestoreClient::getDocument(path)).has_value());
    awaitTask(FirestoreClient::deleteDocument(path)); // missing: still a success

    try {
        // Unlike a missing document, another user's path is an error: the service refuses it and
        // the call must pass that on.
        awaitTask(FirestoreClient::deleteDocument(QStringLiteral("users/someone-else/items/x")));
        QFAIL("deleted another user's document");
    } catch (const AppError &e) {
        QVERIFY(e.message().startsWith(QLatin1String("HTTP 403")));
    }
}

void TstFirestoreClient::malformedPathsAreRefusedUnsent_data()
{
    QTest::addColumn<QString>("rest"); // after users/<uid>/
    // Resolved as a URL path, the two steps up would lead out of this user's documents to
    // users/other/items/x.
    QTest::newRow("parent step") << QStringLiteral("items/../../other/items/x");
    QTest::newRow("empty segment") << QStringLiteral("items//x");
    // A single dot would drop out when the URL is resolved, leaving the collection and not a
    // document.
    QTest::newRow("dot") << QStringLiteral("items/.");
}

void TstFirestoreClient::malformedPathsAreRefusedUnsent()
{
    QFETCH(QString, rest);
    // Counts requests of any kind, so even a token request sent before the path is checked would
    // fail the test.
    const qsizetype before = m_cloud->fixture.cloud().requests().size();
    QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(FirestoreClient::mergeDocument(userPath(rest), {{QStringLiteral("x"), 1}})));
    QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(FirestoreClient::fetchDocument(userPath(rest))));
    QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(FirestoreClient::deleteDocument(userPath(rest))));
    QCOMPARE(m_cloud->fixture.cloud().requests().size(), before);

    // A document id with characters that mean something in a URL still names one document.
    const QString odd = userPath(QStringLiteral("items/a?b#c%20d"));
    awaitTask(FirestoreClient::mergeDocument(odd, {{QStringLiteral("x"), 1}}));
    const auto doc = awaitTask(FirestoreClient::fetchDocument(odd));
    QVERIFY(doc.has_value());
    // The id comes back as given: "%20" is still three characters.
    QCOMPARE(doc->id, QStringLiteral("a?b#c%20d"));
}

void TstFirestoreClient::refusedTokenIsRenewedOnce_data()
{
    // Each row holds the whole call with its own checks, so one test body can run writes, reads,
    // queries and uploads the same way.
    QTest::addColumn<CloudCall>("call");
    QTest::addColumn<QString>("route"); // end of the path the call sends to
    // A merge is sent to the commit address and not to the document's own path, so the requests
    // are counted there.
    QTest::newRow("write") << CloudCall([](SignedInCloud &c) {
        awaitTask(FirestoreClient::mergeDocument(c.userPath(QStringLiteral("items/i1")), {{QStringLiteral("x"), 1}}));
    }) << QStringLiteral(":commit");
    QTest::newRow("read") << CloudCall([](SignedInCloud &c) {
        QVERIFY(!awaitTask(FirestoreClient::getDocument(c.userPath(QStringLiteral("items/none")))).has_value());
    }) << QStringLiteral("/items/none");
    QTest::newRow("list") << CloudCall([](SignedInCloud &c) {
        QVERIFY(awaitTask(FirestoreClient::listDocuments(c.userPath(QStringLiteral("items")))).isEmpty());
    }) << QStringLiteral("/items");
    QTest::newRow("query") << CloudCall([](SignedInCloud &c) {
        FirestoreQuery q;
        q.parentPath = QStringLiteral("users/") + c.uid;
        q.collectionId = QStringLiteral("items");
        QVERIFY(awaitTask(FirestoreClient::runQuery(q)).isEmpty());
    }) << QStringLiteral(":runQuery");
    QTest::newRow("delete") << CloudCall([](SignedInCloud &c) {
        awaitTask(FirestoreClient::deleteDocument(c.userPath(QStringLiteral("items/i1"))));
    }) << QStringLiteral("/items/i1");
    // The upload goes through StorageClient and must renew a refused token in the same way as the
    // Firestore calls.
    QTest::newRow("storage upload") << CloudCall([](SignedInCloud &c) {
        const QString url = awaitTask(StorageClient::upload(c.userPath(QStringLiteral("items/a.jpg")), "jpeg", "image/jpeg"));
        QVERIFY(url.contains(QLatin1String("token=")));
    }) << QStringLiteral("/o");
}

// The service stops accepting the session token before its time (revoked, or a clock that
// runs ahead): the call renews the token once and goes through. A service that keeps
// refusing gets exactly one more try, and its answer is the error.
void TstFirestoreClient::refusedTokenIsRenewedOnce()
{
    QFETCH(CloudCall, call);
    QFETCH(QString, route);
    DevCloud &cloud = m_cloud->fixture.cloud();
    // Counts requests of any method. It reads the log anew on each call, so the differences below
    // keep growing through the test.
    auto count = [&](const QString &end) {
        int n = 0;
        for (const DevRequest &r : cloud.requests())
            n += r.path.endsWith(end);
        return n;
    };
    // Names the host as well, so requests to other addresses that end in "/token" are not counted
    // as renewals.
    const QString refresh = QStringLiteral("/securetoken.googleapis.com/v1/token");

    // The cloud stops accepting the token while the client still takes it for valid, so the next
    // call is sent with it and refused.
    cloud.expireIdTokens();
    const int sentBefore = count(route);
    const int refreshesBefore = count(refresh);
    call(*m_cloud);
    // One refused request and one repeat with the new token.
    QCOMPARE(count(route) - sentBefore, 2);
    QCOMPARE(count(refresh) - refreshesBefore, 1);

    // With a valid token nothing is sent twice.
    call(*m_cloud);
    // The earlier two and one more: the renewed token was kept and is accepted at the first try.
    QCOMPARE(count(route) - sentBefore, 3);
    QCOMPARE(count(refresh) - refreshesBefore, 1);

    // Refused every time: one renewal, one retry, then the refusal.
    cloud.setInterceptor([route](const DevRequest &r) -> std::optional<DevResponse> {
        // Refuses just the call's own address. The renewal is still answered, so the retry goes
        // out with a fresh token and is refused again.
        if (r.path.endsWith(route))
            return DevResponse::error(401, QStringLiteral("Request had invalid authentication credentials."),
                                      QStringLiteral("UNAUTHENTICATED"));
        return std::nullopt;
    });
    try {
        call(*m_cloud);
        QFAIL("a refused call succeeded");
    } catch (const AppError &e) {
        QVERIFY2(e.message().startsWith(QLatin1String("HTTP 401")), qPrintable(e.message()));
    }
    // The three from before, the refused request and its one retry. A client that kept trying
    // would send more.
    QCOMPARE(count(route) - sentBefore, 5);
    // The second renewal belongs to the refused call; its retry does not start a third.
    QCOMPARE(count(refresh) - refreshesBefore, 2);
}

TAMRIVO_TEST_GUILESS_MAIN(TstFirestoreClient)
} // namespace tst_firestore_client
#include "tst_firestore_client.moc"
