// devcloud keeps the sums it is asked for beside the documents: whatever writes them (a patch,
// a delete, a commit with transforms, a batch), and after it starts again on its file, a sum
// answers what a sum over the stored documents gives.
#include "devcloud.h"
#include "test_main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace tst_devcloud_sums {
namespace {
const QString kRoot = QStringLiteral("/v1/projects/devcloud/databases/(default)/documents");
const QString kName = QStringLiteral("projects/devcloud/databases/(default)/documents/users/u1/bills/");

QJsonObject obj(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

QJsonObject obj(const char *json)
{
    return obj(QString::fromUtf8(json));
}

QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// devcloud on a file, asked as the emulator's owner.
class SumsCloud {
public:
    SumsCloud() { start(); }
    void start()
    {
        m_cloud.reset();
        m_cloud = std::make_unique<DevCloud>();
        QVERIFY(m_cloud->start(0, m_dir.filePath(QStringLiteral("cloud.db"))));
    }
    DevResponse send(const QByteArray &method, const QString &path, const QString &body = {}, const QString &query = {})
    {
        DevRequest r = DevRequest::of(method, kRoot + path, query, body.toUtf8());
        r.bearerToken = QStringLiteral("owner");
        return m_cloud->handle(r);
    }
    // Bill id's field p set to the value ({"integerValue":"3"} and so on).
    void put(const QString &id, const QString &value)
    {
        QCOMPARE(send("PATCH", QStringLiteral("/users/u1/bills/") + id, QStringLiteral(R"({"fields":{"p":%1}})").arg(value))
                     .status,
                 200);
    }
    void commit(const QString &writes, int status = 200)
    {
        QCOMPARE(send("POST", QStringLiteral(":commit"), QStringLiteral(R"({"writes":%1})").arg(QString(writes).replace(QStringLiteral("@"), kName)))
                     .status,
                 status);
    }
    // The kept sum of p over the bills after `after` (empty: from the first).
    QJsonObject kept(const QString &after = {})
    {
        QJsonObject query{{QStringLiteral("from"), QJsonArray{QJsonObject{{QStringLiteral("collectionId"), QStringLiteral("bills")}}}}};
        if (!after.isEmpty())
            query.insert(QStringLiteral("where"),
                         obj(QStringLiteral(R"({"fieldFilter":{"field":{"fieldPath":"__name__"},"op":"GREATER_THAN","value":{"referenceValue":"%1"}}})")
                                 .arg(kName + after)));
        const QJsonObject body{{QStringLiteral("structuredAggregationQuery"),
                                QJsonObject{{QStringLiteral("structuredQuery"), query},
                                            {QStringLiteral("aggregations"),
                                             QJsonArray{obj(QStringLiteral(R"({"alias":"s","sum":{"field":{"fieldPath":"p"}}})"))}}}}};
        const DevResponse r = send("POST", QStringLiteral("/users/u1:runAggregationQuery"), QString::fromUtf8(compact(body)));
        return QJsonDocument::fromJson(r.body).array().first().toObject().value(QLatin1String("result")).toObject()
            .value(QLatin1String("aggregateFields")).toObject().value(QLatin1String("s")).toObject();
    }
    // The same sum worked out from the stored documents as the service adds them: whole numbers
    // stay whole unless a double comes or they pass 64 bits; texts and missing values are left
    // out.
    QJsonObject fromDocuments(const QString &after = {})
    {
        const DevResponse r = send("GET", QStringLiteral("/users/u1/bills"), {}, QStringLiteral("pageSize=300"));
        qint64 whole = 0;
        double real = 0;
        bool isReal = false;
        for (const QJsonValue &d : obj(QString::fromUtf8(r.body)).value(QLatin1String("documents")).toArray()) {
            if (d.toObject().value(QLatin1String("name")).toString() <= kName + after && !after.isEmpty())
                continue;
            const QJsonObject p = d.toObject().value(QLatin1String("fields")).toObject().value(QLatin1String("p")).toObject();
            if (p.contains(QLatin1String("integerValue"))) {
                const qint64 v = p.value(QLatin1String("integerValue")).toString().toLongLong();
                qint64 added = 0;
                if (!isReal && !__builtin_add_overflow(whole, v, &added)) {
                    whole = added;
                    continue;
                }
                isReal = true;
                real += double(v);
            } else if (p.contains(QLatin1String("doubleValue"))) {
                const QJsonValue v = p.value(QLatin1String("doubleValue"));
                isReal = true;
                real += v.isString() ? std::nan("") : v.toDouble();
            }
        }
        if (!isReal)
            return {{QStringLiteral("integerValue"), QString::number(whole)}};
        if (std::isnan(real + double(whole)))
            return {{QStringLiteral("doubleValue"), QStringLiteral("NaN")}};
        return {{QStringLiteral("doubleValue"), real + double(whole)}};
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<DevCloud> m_cloud;
};
} // namespace

class TstDevCloudSums : public QObject {
    Q_OBJECT
private slots:
    void keptSumsFollowEveryWrite_data();
    void keptSumsFollowEveryWrite();
};

void TstDevCloudSums::keptSumsFollowEveryWrite_data()
{
    QTest::addColumn<QString>("steps"); // separated by ";": "put <id> <value>", "delete <id>", "commit <writes>"
    QTest::addColumn<QString>("expected"); // the sum over every bill afterwards
    // b1..b4 hold 1, 2, 3 and 4 when the sum is first asked for.
    QTest::newRow("nothing written") << "" << R"({"integerValue":"10"})";
    QTest::newRow("a new bill") << R"(put b5 {"integerValue":"5"})" << R"({"integerValue":"15"})";
    QTest::newRow("a whole number patched to a double") << R"(put b2 {"doubleValue":2.5})" << R"({"doubleValue":10.5})";
    QTest::newRow("a number patched to a text") << R"(put b3 {"stringValue":"3"})" << R"({"integerValue":"7"})";
    QTest::newRow("a text patched back to a number")
        << R"(put b3 {"stringValue":"3"};put b3 {"integerValue":"30"})" << R"({"integerValue":"37"})";
    QTest::newRow("a field masked away")
        << R"(commit [{"update":{"name":"@b4","fields":{}},"updateMask":{"fieldPaths":["p"]}}])" << R"({"integerValue":"6"})";
    QTest::newRow("a delete") << "delete b1" << R"({"integerValue":"9"})";
    QTest::newRow("a commit with an increment and a new bill's maximum")
        << R"(commit [{"transform":{"document":"@b1","fieldTransforms":[{"fieldPath":"p","increment":{"doubleValue":0.5}}]}},)"
           R"({"update":{"name":"@b9","fields":{}},"updateTransforms":[{"fieldPath":"p","maximum":{"integerValue":"9"}}]}])"
        << R"({"doubleValue":19.5})";
    QTest::newRow("a commit deleting one bill and making another")
        << R"(commit [{"delete":"@b2"},{"update":{"name":"@b7","fields":{"p":{"integerValue":"70"}}}}])"
        << R"({"integerValue":"78"})";
    QTest::newRow("a commit whose precondition fails writes nothing")
        << R"(commit [{"update":{"name":"@b6","fields":{"p":{"integerValue":"60"}}}},{"delete":"@b1","currentDocument":{"exists":false}}] 409)"
        << R"({"integerValue":"10"})";
    QTest::newRow("a NaN") << R"(put b1 {"doubleValue":"NaN"})" << R"({"doubleValue":"NaN"})";
    QTest::newRow("whole numbers past 64 bits")
        << R"(put b1 {"integerValue":"4611686018427387904"};put b2 {"integerValue":"4611686018427387904"})"
        << R"({"doubleValue":9.223372036854776e+18})";
}

void TstDevCloudSums::keptSumsFollowEveryWrite()
{
    QFETCH(QString, steps);
    QFETCH(QString, expected);
    SumsCloud cloud;
    for (int i = 1; i <= 4; ++i)
        cloud.put(QStringLiteral("b%1").arg(i), QStringLiteral(R"({"integerValue":"%1"})").arg(i));
    // Asked once before the writes: from then on the sum is kept as they come.
    QCOMPARE(cloud.kept(), obj(R"({"integerValue":"10"})"));

    for (const QString &step : steps.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString verb = step.section(QLatin1Char(' '), 0, 0);
        const QString rest = step.section(QLatin1Char(' '), 1);
        if (verb == QLatin1String("put")) {
            cloud.put(rest.section(QLatin1Char(' '), 0, 0), rest.section(QLatin1Char(' '), 1));
        } else if (verb == QLatin1String("delete")) {
            QCOMPARE(cloud.send("DELETE", QStringLiteral("/users/u1/bills/") + rest).status, 200);
        } else {
            const bool refused = rest.endsWith(QLatin1String(" 409"));
            cloud.commit(refused ? rest.chopped(4) : rest, refused ? 409 : 200);
        }
    }
    QCOMPARE(cloud.fromDocuments(), obj(expected));
    QCOMPARE(cloud.kept(), obj(expected));
    QCOMPARE(cloud.kept(QStringLiteral("b2")), cloud.fromDocuments(QStringLiteral("b2")));

    // Started again on its file, devcloud still keeps the sum as bills are written.
    cloud.start();
    QCOMPARE(cloud.kept(), obj(expected));
    cloud.put(QStringLiteral("b8"), QStringLiteral(R"({"integerValue":"1000"})"));
    QCOMPARE(cloud.kept(), cloud.fromDocuments());
    QCOMPARE(cloud.kept(QStringLiteral("b2")), cloud.fromDocuments(QStringLiteral("b2")));
}

TAMRIVO_TEST_GUILESS_MAIN(TstDevCloudSums)
} // namespace tst_devcloud_sums
#include "tst_devcloud_sums.moc"
