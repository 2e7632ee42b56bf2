#include "await_task.h"
#include "cloud/firestore_client.h"
#include "cloud_fixture.h"
#include "log_capture.h"
#include "platform/account_scope.h"
#include "platform/preferences.h"
#include "services/storage/database_helper.h"
#include "services/sync/deletion_records.h"
#include "services/sync/sync_copies.h"
#include "services/sync/sync_service.h"
#include "utils/device_utils.h"
#include "sync_test_names.h"
#include "test_main.h"

#include <QtTest>

// The collection's names alone, compared with the rows here, catch what writers that leave no
// record of a deletion (an older version, a console edit, a script) change; deletion records
// older than the longest a device may stay offline are pruned, and a device away longer
// compares the names before trusting the records.
namespace tst_sync_names {
using namespace SyncTestNames;
namespace {
const QString kOtherDevice = QStringLiteral("windows_other-pc");
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

// "k2 k3" as a list of keys.
QStringList keys(const char *text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); }

// This device ("windows_this-pc") signed in against an empty devcloud; other writers reach the
// cloud directly.
struct NamesWorld {
    LogCapture log;
    SignedInCloud cloud{QStringLiteral("ravi@example.com")};
    const QString uid = cloud.uid;

    NamesWorld()
    {
        Preferences::instance().setString(DeviceUtils::idKey(), QStringLiteral("this-pc"));
        AccountScope::setUid(uid);
        DatabaseHelper::reset();
        SyncService::instance().resetForTesting();
    }
    ~NamesWorld()
    {
        SyncService::instance().resetForTesting();
        DatabaseHelper::reset();
    }

    DevCloud &devCloud() { return cloud.fixture.cloud(); }
    QString path(const QString &entity, const QString &id) const { return cloud.userPath(entity + QLatin1Char('/') + id); }

    static QVariantMap documentOf(const QString &entity, const QString &id, double amount = 100)
    {
        if (entity == QLatin1String("customers"))
            return {{QStringLiteral("name"), id}, {QStringLiteral("phone"), QStringLiteral("9876543210")},
                    {QStringLiteral("lastUpdatedBy"), kOtherDevice}};
        if (entity == QLatin1String("transactions"))
            return {{QStringLiteral("customerId"), QStringLiteral("meena")},
                    {QStringLiteral("customerName"), QStringLiteral("Meena Kumari")},
                    {QStringLiteral("date"), QDateTime(QDate(2025, 3, 1), QTime(10, 0))},
                    {QStringLiteral("amount"), amount}, {QStringLiteral("type"), QStringLiteral("debit")},
                    {QStringLiteral("lastUpdatedBy"), kOtherDevice}};
        return {{QStringLiteral("clientName"), id}, {QStringLiteral("invoiceNumber"), id},
                {QStringLiteral("date"), QDateTime(QDate(2025, 1, 6), QTime(10, 0))},
                {QStringLiteral("total"), amount}, {QStringLiteral("lastUpdatedBy"), kOtherDevice}};
    }
    // As another device of this version writes: stamped with the server's time.
    void write(const QString &entity, const QString &id, double amount = 100)
    {
        FirestoreTransforms stamp;
        stamp.serverTimestamps = {QStringLiteral("updatedAt")};
        awaitTask(FirestoreClient::mergeDocument(path(entity, id), documentOf(entity, id, amount), stamp));
    }
    // Many documents at once, as writes of another device.
    void writeMany(const QString &entity, const QStringList &ids)
    {
        for (qsizetype start = 0; start < ids.size(); start += FirestoreClient::kMaxBatchWrites) {
            QList<FirestoreWrite> writes;
            for (const QString &id : ids.mid(start, FirestoreClient::kMaxBatchWrites)) {
                FirestoreWrite w{path(entity, id), documentOf(entity, id), {}, {}, {}};
                w.transforms.serverTimestamps = {QStringLiteral("updatedAt")};
                writes.append(w);
            }
            for (const QString &error : awaitTask(FirestoreClient::batchWrite(writes)))
                QVERIFY2(error.isEmpty(), qPrintable(error));
        }
    }
    // As a writer that stamps nothing (an older version, a console edit).
    void writeUnstamped(const QString &entity, const QString &id, double amount = 100)
    {
        QVariantMap fields = documentOf(entity, id, amount);
        fields.remove(QStringLiteral("lastUpdatedBy"));
        awaitTask(FirestoreClient::mergeDocument(path(entity, id), fields));
    }
    // From now on, the names the cloud lists by the collection's name ranges are counted.
    int namesListed = 0;
    void countNames()
    {
        DevCloud &cloud = devCloud();
        cloud.setInterceptor([this, &cloud, answering = false](const DevRequest &r) mutable -> std::optional<DevResponse> {
            if (answering)
                return std::nullopt;
            answering = true;
            DevResponse response = cloud.handle(r);
            answering = false;
            if (r.path.endsWith(QStringLiteral(":runQuery")) && r.body.contains("\"__name__\""))
                namesListed += int(response.body.count("\"createTime\""));
            return response;
        });
    }
    // A delete that leaves no record of itself.
    void dropUnrecorded(const QString &entity, const QString &id) { awaitTask(FirestoreClient::deleteDocument(path(entity, id))); }
    // As another device of this version deletes: in one commit with a record of the deletion.
    void deleteRecorded(const QString &entity, const QString &id)
    {
        const std::optional<FirestoreDocument> doc = awaitTask(FirestoreClient::fetchDocument(path(entity, id)));
        QVERIFY(doc);
        FirestoreWrite record;
        record.docPath = recordPath(entity, id);
        record.fields = {{QStringLiteral("collection"), entity},
                         {QStringLiteral("documentId"), id},
                         {QStringLiteral("deletedBy"), kOtherDevice},
                         {QStringLiteral("documentCreatedAt"), doc->createTime}};
        record.transforms.serverTimestamps = {QStringLiteral("updatedAt"), QStringLiteral("deletedAt")};
        QVERIFY(awaitTask(FirestoreClient::deleteRecorded(path(entity, id), doc->updateTimeText, record)));
    }
    QString recordPath(const QString &entity, const QString &id) const
    {
        return cloud.userPath(QStringLiteral("deletions/") + DeletionRecords::recordId(entity, id));
    }
    bool recordKept(const QString &entity, const QString &id)
    {
        return awaitTask(FirestoreClient::getDocument(recordPath(entity, id))).has_value();
    }
    // The cloud's time now.
    QDateTime cloudNow()
    {
        const FirestoreClient::DocumentCount counted =
            awaitTask(FirestoreClient::countDocuments(QStringLiteral("users/") + uid, kBills));
        return FirestoreValue::parseTimestamp(counted.readTime);
    }

    void pull() { awaitTask(SyncService::instance().fetchAllNow()); }
    // The app starts again: what one session learnt goes, the database and settings stay.
    void restart() { SyncService::instance().resetForTesting(); }

    static QString keyColumn(const QString &entity)
    {
        return entity == QLatin1String("customers") ? QStringLiteral("id") : QStringLiteral("remoteId");
    }
    // The money held here, in paise.
    static qint64 heldPaise(const QString &entity)
    {
        const QString money = entity == QLatin1String("transactions") ? QStringLiteral("amount") : QStringLiteral("total");
        return qRound64(DatabaseHelper::instance()
                            .rawQuery(QStringLiteral("SELECT TOTAL(%1) AS m FROM %2").arg(money, entity))
                            .first()
                            .value(QStringLiteral("m"))
                            .toDouble()
                        * 100);
    }
    static QStringList localKeys(const QString &entity)
    {
        QStringList keys;
        for (const QVariantMap &row : DatabaseHelper::instance().rawQuery(
                 QStringLiteral("SELECT %1 AS k FROM %2 ORDER BY k").arg(keyColumn(entity), entity)))
            keys << row.value(QStringLiteral("k")).toString();
        return keys;
    }
    // Whether a request from `from` on listed the collection's documents whole, or asked for its
    // names alone.
    bool asked(qsizetype from, const QString &entity, bool names)
    {
        const QList<DevRequest> &requests = devCloud().requests();
        for (qsizetype i = from; i < requests.size(); ++i) {
            const DevRequest &r = requests.at(i);
            if (!names && r.method == "GET" && r.path.endsWith(QStringLiteral("/users/") + uid + QLatin1Char('/') + entity))
                return true;
            if (names && r.path.endsWith(QStringLiteral(":runQuery")) && r.body.contains("\"__name__\"")
                && r.body.contains("\"collectionId\":\"" + entity.toUtf8() + '"'))
                return true;
        }
        return false;
    }
};
} // namespace

class TstSyncNames : public QObject {
    Q_OBJECT
private slots:
    void namesCatchWhatLeftNoRecord_data();
    void namesCatchWhatLeftNoRecord();
    void wholeFiguresAtAStartAfterACutShortPullAndWeekly_data();
    void wholeFiguresAtAStartAfterACutShortPullAndWeekly();
    void madeAndDeletedBetweenPullsListsNothing();
    void figuresCatchAtTheNextStart_data();
    void figuresCatchAtTheNextStart();
    void largeCollectionListsOnlyTheRangesThatDiffer_data();
    void largeCollectionListsOnlyTheRangesThatDiffer();
    void longOfflineDeviceComparesNamesAndOldRecordsGo_data();
    void longOfflineDeviceComparesNamesAndOldRecordsGo();
};

void TstSyncNames::namesCatchWhatLeftNoRecord_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("restart"); // the next start is a week on
    QTest::addColumn<QStringList>("expected");

    // k1 and k2 are here and in the cloud; the count stays as it was.
    QTest::newRow("bill without updatedAt beside a delete without record")
        << "invoices" << "unstamped k3;unrecorded k1" << true << keys("k2 k3");
    QTest::newRow("customer without updatedAt beside a delete without record")
        << "customers" << "unstamped k3;unrecorded k1" << true << keys("k2 k3");
    // The record tells of the delete at once; the bill without updatedAt waits for the next
    // start's comparison.
    QTest::newRow("bill without updatedAt beside a recorded delete")
        << "invoices" << "unstamped k3;recorded k1" << false << keys("k2");
    QTest::newRow("customer without updatedAt beside a recorded delete")
        << "customers" << "unstamped k3;recorded k1" << false << keys("k2");
    // A row changed here stays for its push; one deleted here does not come back.
    QTest::newRow("bill changed here, deleted elsewhere without record")
        << "invoices" << "changed here k1;unrecorded k1" << true << keys("k1 k2");
    QTest::newRow("bill deleted here, not yet in the cloud")
        << "invoices" << "deleted here k2;unstamped k3" << true << keys("k1 k3");
}

void TstSyncNames::namesCatchWhatLeftNoRecord()
{
    QFETCH(QString, entity);
    QFETCH(QString, change);
    QFETCH(bool, restart);
    QFETCH(QStringList, expected);
    NamesWorld w;
    w.write(entity, QStringLiteral("k1"));
    w.write(entity, QStringLiteral("k2"));
    w.pull();
    QCOMPARE(NamesWorld::localKeys(entity), keys("k1 k2"));

    DatabaseHelper &db = DatabaseHelper::instance();
    for (const QString &step : change.split(QLatin1Char(';'))) {
        const QString id = step.section(QLatin1Char(' '), -1);
        if (step.startsWith(QLatin1String("unstamped")))
            w.writeUnstamped(entity, id);
        else if (step.startsWith(QLatin1String("unrecorded")))
            w.dropUnrecorded(entity, id);
        else if (step.startsWith(QLatin1String("recorded")))
            w.deleteRecorded(entity, id);
        else if (step.startsWith(QLatin1String("changed here")))
            db.execute(QStringLiteral("UPDATE %1 SET syncState = 'updated' WHERE %2 = ?").arg(entity, NamesWorld::keyColumn(entity)),
                       {id});
        else {
            db.execute(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(entity, NamesWorld::keyColumn(entity)), {id});
            SyncService::instance().queueDelete(entity, id);
        }
    }
    if (restart) {
        // Without the count to tell, the names are compared a week on.
        w.devCloud().advanceClock(7 * kDayMs);
        w.restart();
    }
    const qsizetype from = w.devCloud().requests().size();
    w.pull();
    QCOMPARE(NamesWorld::localKeys(entity), expected);
    // From the names and the documents missing here, never a listing of the collection.
    QCOMPARE(w.asked(from, entity, true), restart);
    QVERIFY(!w.asked(from, entity, false));
}

void TstSyncNames::wholeFiguresAtAStartAfterACutShortPullAndWeekly_data()
{
    QTest::addColumn<QString>("before"); // what comes between the first pull and this one
    QTest::addColumn<bool>("compared");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("another pull of the same run") << "" << false << keys("k1 k2");
    QTest::newRow("the next start") << "restart" << true << keys("k1 k2 k3");
    QTest::newRow("a pull after one cut short") << "cut short" << true << keys("k1 k2 k3");
    // The pull that went through after it compared.
    QTest::newRow("a pull after one cut short and one through") << "cut short;through" << false << keys("k1 k2 k3");
    QTest::newRow("a week on, the same run") << "week" << true << keys("k1 k2 k3");
}

// The whole collection's figures cost a look at every document, in the cloud and here: an
// ordinary pull asks only for what changed since the last one, so a bill that a writer stamping
// nothing added waits for the next start, a pull after one cut short, or the weekly pass.
void TstSyncNames::wholeFiguresAtAStartAfterACutShortPullAndWeekly()
{
    QFETCH(QString, before);
    QFETCH(bool, compared);
    QFETCH(QStringList, expected);
    NamesWorld w;
    const QString bills = kBills;
    w.write(bills, QStringLiteral("k1"));
    w.write(bills, QStringLiteral("k2"));
    w.pull();
    w.writeUnstamped(bills, QStringLiteral("k3"));
    for (const QString &step : before.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("restart")) {
            w.restart();
        } else if (step == QLatin1String("week")) {
            w.devCloud().advanceClock(7 * kDayMs);
        } else if (step == QLatin1String("through")) {
            w.pull();
        } else {
            // The bills' changes cannot be had: the pull ends there.
            w.devCloud().setInterceptor([](const DevRequest &r) -> std::optional<DevResponse> {
                if (r.path.endsWith(QStringLiteral(":runQuery")) && r.body.contains("\"updatedAt\"")
                    && r.body.contains("\"collectionId\":\"invoices\""))
                    return DevResponse::error(400, QStringLiteral("Refused here"), QStringLiteral("INVALID_ARGUMENT"));
                return std::nullopt;
            });
            QVERIFY_THROWS_EXCEPTION(std::exception, w.pull());
            w.devCloud().setInterceptor({});
        }
    }
    const qsizetype from = w.devCloud().requests().size();
    w.pull();
    bool figures = false;
    const QList<DevRequest> &requests = w.devCloud().requests();
    for (qsizetype i = from; i < requests.size(); ++i)
        figures = figures
            || (requests.at(i).path.endsWith(QStringLiteral(":runAggregationQuery"))
                && requests.at(i).body.contains("\"collectionId\":\"invoices\""));
    QCOMPARE(figures, compared);
    QCOMPARE(NamesWorld::localKeys(bills), expected);
}

// A bill made and deleted on another device between two pulls of this one was in neither count:
// the pull needs neither the names nor a listing.
void TstSyncNames::madeAndDeletedBetweenPullsListsNothing()
{
    NamesWorld w;
    const QString bills = kBills;
    w.write(bills, QStringLiteral("k1"));
    w.pull();
    w.write(bills, QStringLiteral("k2"));
    w.deleteRecorded(bills, QStringLiteral("k2"));
    w.write(bills, QStringLiteral("k3"));
    const qsizetype from = w.devCloud().requests().size();
    w.pull();
    QCOMPARE(NamesWorld::localKeys(bills), keys("k1 k3"));
    QVERIFY(!w.asked(from, bills, true));
    QVERIFY(!w.asked(from, bills, false));
}

void TstSyncNames::figuresCatchAtTheNextStart_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<qint64>("cloudPaise"); // what the cloud holds after the change
    // Meena's khata: 750.00 here; in the cloud the entry went without a record and a writer
    // that stamps nothing put 400.00 in its place, so the count stays at two.
    QTest::newRow("khata entry of 750.00 swapped for 400.00") << "transactions" << qint64(100'00 + 400'00);
    QTest::newRow("bill of 750.00 swapped for one of 400.00") << "invoices" << qint64(100'00 + 400'00);
}

// A delete without a record beside an add without a stamp keeps the count; the sums differ,
// so the very next start (not a week on) sets it right.
void TstSyncNames::figuresCatchAtTheNextStart()
{
    QFETCH(QString, entity);
    QFETCH(qint64, cloudPaise);
    NamesWorld w;
    w.write(entity, QStringLiteral("k1"), 750);
    w.write(entity, QStringLiteral("k2"), 100);
    w.pull();
    QCOMPARE(NamesWorld::heldPaise(entity), qint64(750'00 + 100'00));

    w.dropUnrecorded(entity, QStringLiteral("k1"));
    w.writeUnstamped(entity, QStringLiteral("k3"), 400);
    w.restart();
    w.pull();
    QCOMPARE(NamesWorld::localKeys(entity), keys("k2 k3"));
    QCOMPARE(NamesWorld::heldPaise(entity), cloudPaise);
}

void TstSyncNames::largeCollectionListsOnlyTheRangesThatDiffer_data()
{
    QTest::addColumn<bool>("change"); // an unrecorded delete and an unstamped add of another amount
    QTest::addColumn<int>("days");    // how long after the first pull this one starts
    QTest::addColumn<int>("maxNames");
    // 1,200 bills cut in 16 parts of 75: the two parts holding the change are listed, no other.
    QTest::newRow("changed, the next day") << true << 1 << 2 * 76;
    QTest::newRow("changed, a week on") << true << 7 << 2 * 76;
    // The weekly pass compares the 16 parts' figures and lists nothing.
    QTest::newRow("unchanged, a week on") << false << 7 << 0;
}

void TstSyncNames::largeCollectionListsOnlyTheRangesThatDiffer()
{
    QFETCH(bool, change);
    QFETCH(int, days);
    QFETCH(int, maxNames);
    NamesWorld w;
    const QString bills = kBills;
    QStringList ids;
    for (int i = 0; i < 1200; ++i)
        ids.append(QStringLiteral("b%1").arg(i, 4, 10, QLatin1Char('0')));
    w.writeMany(bills, ids);
    w.pull();
    QCOMPARE(NamesWorld::localKeys(bills).size(), 1200);

    QStringList expected = ids;
    if (change) {
        w.dropUnrecorded(bills, QStringLiteral("b0100"));
        w.writeUnstamped(bills, QStringLiteral("b0900x"), 250);
        expected.removeOne(QStringLiteral("b0100"));
        expected.insert(expected.indexOf(QStringLiteral("b0900")) + 1, QStringLiteral("b0900x"));
    }
    w.devCloud().advanceClock(days * kDayMs);
    w.restart();
    w.countNames();
    const qsizetype from = w.devCloud().requests().size();
    w.pull();
    QCOMPARE(NamesWorld::localKeys(bills), expected);
    QCOMPARE(NamesWorld::heldPaise(bills), qint64(1200 * 100'00 + (change ? 150'00 : 0)));
    QVERIFY2(w.namesListed <= maxNames, qPrintable(QString::number(w.namesListed)));
    QVERIFY(!w.asked(from, bills, false));
}

void TstSyncNames::longOfflineDeviceComparesNamesAndOldRecordsGo_data()
{
    QTest::addColumn<int>("setting"); // days; 0: unset
    QTest::addColumn<int>("away");    // days
    QTest::newRow("unset: 90 days, away 100") << 0 << 100;
    QTest::newRow("a week, away 10 days") << 7 << 10;
}

void TstSyncNames::longOfflineDeviceComparesNamesAndOldRecordsGo()
{
    QFETCH(int, setting);
    QFETCH(int, away);
    NamesWorld w;
    if (setting > 0)
        Preferences::instance().setInt(DeletionRecords::maxOfflineDaysKey(), setting);
    const int kept = setting > 0 ? setting : 90;
    const QString bills = kBills;
    for (const QString &id : {QStringLiteral("k1"), QStringLiteral("k2"), QStringLiteral("k3")})
        w.write(bills, id);
    w.pull();

    // While this device is away, k1 goes with its record and a writer without updatedAt adds
    // k4: the count stays at three. By the time it is back, another device's daily comparison
    // has pruned the record.
    w.deleteRecorded(bills, QStringLiteral("k1"));
    w.writeUnstamped(bills, QStringLiteral("k4"));
    w.devCloud().advanceClock(away * kDayMs);
    awaitTask(DeletionRecords::prune(w.uid, w.cloudNow().addDays(-kept)));
    QVERIFY(!w.recordKept(bills, QStringLiteral("k1")));

    // Still the same session, but the cloud's clock is days on: this device compares the names
    // before it trusts the records since its last pull.
    const qsizetype from = w.devCloud().requests().size();
    w.pull();
    QCOMPARE(NamesWorld::localKeys(bills), keys("k2 k3 k4"));
    QVERIFY(!w.asked(from, bills, false));

    // This device's own comparison at its next start prunes records as old as that, and keeps
    // younger ones.
    w.deleteRecorded(bills, QStringLiteral("k2"));
    w.devCloud().advanceClock((kept + 1) * kDayMs);
    w.deleteRecorded(bills, QStringLiteral("k3"));
    w.restart();
    w.pull();
    QCOMPARE(NamesWorld::localKeys(bills), keys("k4"));
    QVERIFY(!w.recordKept(bills, QStringLiteral("k2")));
    QVERIFY(w.recordKept(bills, QStringLiteral("k3")));
}

TAMRIVO_TEST_GUILESS_MAIN(TstSyncNames)
} // namespace tst_sync_names
#include "tst_sync_names.moc"
