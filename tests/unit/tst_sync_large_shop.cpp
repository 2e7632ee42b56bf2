#include "await_task.h"
#include "cloud/firestore_client.h"
#include "cloud_fixture.h"
#include "log_capture.h"
#include "models/transaction_entry.h"
#include "platform/account_scope.h"
#include "platform/preferences.h"
#include "providers/customer_provider.h"
#include "services/storage/database_helper.h"
#include "services/sync/deletion_records.h"
#include "services/storage/orphan_entries_table.h"
#include "services/sync/seen_keys.h"
#include "services/sync/pull_pipeline.h"
#include "services/sync/sync_service.h"
#include "utils/device_utils.h"
#include "test_main.h"

#include <QtTest>

// A shop with years of records stays in step for what changed, not for what it holds.
namespace tst_sync_large_shop {
namespace {

// This device signed in against an empty devcloud.
struct ShopWorld {
    LogCapture log;
    SignedInCloud cloud{QStringLiteral("kiran@example.com")};
    const QString uid = cloud.uid;

    ShopWorld()
    {
        Preferences::instance().setString(DeviceUtils::idKey(), QStringLiteral("this-pc"));
        AccountScope::setUid(uid);
        DatabaseHelper::reset();
        SyncService::instance().resetForTesting();
    }
    ~ShopWorld()
    {
        SyncService::instance().resetForTesting();
        DatabaseHelper::reset();
    }

    DevCloud &devCloud() { return cloud.fixture.cloud(); }
    QString path(const QString &rest) const { return cloud.userPath(rest); }

    // Documents the cloud sends from now on (each listed or read document carries its
    // making time), and its requests.
    int documentsRead = 0;
    void countReads()
    {
        DevCloud &c = devCloud();
        c.setInterceptor([this, &c](const DevRequest &r) -> std::optional<DevResponse> {
            if (m_answering)
                return std::nullopt;
            m_answering = true;
            DevResponse response = c.handle(r);
            m_answering = false;
            documentsRead += int(response.body.count("\"createTime\""));
            return response;
        });
    }
    // Records of deletions as other devices write them, many to a commit.
    void recordDeletions(const QString &entity, int count)
    {
        QList<FirestoreWrite> writes;
        for (int k = 0; k < count; ++k) {
            const QString id = QStringLiteral("%1-%2").arg(entity).arg(k);
            FirestoreWrite record;
            record.docPath = path(QStringLiteral("deletions/") + DeletionRecords::recordId(entity, id));
            record.fields = {{QStringLiteral("collection"), entity},
                             {QStringLiteral("documentId"), id},
                             {QStringLiteral("deletedBy"), QStringLiteral("windows_other-pc")}};
            record.transforms.serverTimestamps = {QStringLiteral("updatedAt"), QStringLiteral("deletedAt")};
            writes.append(record);
            if (writes.size() == FirestoreClient::kMaxBatchWrites || k + 1 == count) {
                for (const QString &error : awaitTask(FirestoreClient::batchWrite(writes)))
                    QVERIFY2(error.isEmpty(), qPrintable(error));
                writes.clear();
            }
        }
    }
    int recordsHeld()
    {
        return int(awaitTask(FirestoreClient::countDocuments(QStringLiteral("users/") + uid, DeletionRecords::collectionId()))
                       .count);
    }
    QDateTime cloudNow()
    {
        return FirestoreValue::parseTimestamp(
            awaitTask(FirestoreClient::countDocuments(QStringLiteral("users/") + uid, QStringLiteral("invoices"))).readTime);
    }
    // Bills bill-00001 ... as another counter writes them, many to a commit.
    void writeBills(int count)
    {
        QList<FirestoreWrite> writes;
        for (int k = 1; k <= count; ++k) {
            FirestoreWrite write;
            write.docPath = path(QStringLiteral("invoices/bill-%1").arg(k, 5, 10, QLatin1Char('0')));
            write.fields = {{QStringLiteral("invoiceNumber"), QString::number(k)},
                            {QStringLiteral("clientName"), QStringLiteral("Client %1").arg(k % 300)},
                            {QStringLiteral("date"), QDateTime(QDate(2024, 1, 1), QTime(9, 0)).addSecs(600LL * k)},
                            {QStringLiteral("total"), 100.0 + k},
                            {QStringLiteral("lastUpdatedBy"), QStringLiteral("windows_other-pc")}};
            write.transforms.serverTimestamps = {QStringLiteral("updatedAt")};
            writes.append(write);
            if (writes.size() == FirestoreClient::kMaxBatchWrites || k == count) {
                awaitTask(FirestoreClient::batchWrite(writes));
                writes.clear();
            }
        }
    }
    static int billsHere()
    {
        return DatabaseHelper::instance().rawQuery(QStringLiteral("SELECT id FROM invoices")).size();
    }
    // Requests from `from` on whose path ends with the text.
    QList<qsizetype> requestsTo(qsizetype from, const QString &end)
    {
        QList<qsizetype> at;
        for (qsizetype i = from; i < devCloud().requests().size(); ++i)
            if (devCloud().requests().at(i).path.endsWith(end))
                at.append(i);
        return at;
    }

    static void addCustomer(const QString &id)
    {
        Customer c;
        c.id = id;
        c.name = id;
        c.phone = QStringLiteral("9876543210");
        c.createdAt = QDateTime(QDate(2025, 1, 1), QTime(9, 0));
        DatabaseHelper::instance().insertCustomer(CustomerProvider::_customerToMap(c));
    }
    static qint64 addEntry(const QString &customer, double amount)
    {
        TransactionEntry e;
        e.customerId = customer;
        e.customerName = customer;
        e.date = QDateTime(QDate(2025, 3, 1), QTime(10, 0));
        e.amount = amount;
        e.type = QStringLiteral("credit");
        e.remoteId = customer + QString::number(amount);
        return DatabaseHelper::instance().insertTransaction(e);
    }

private:
    bool m_answering = false;
};

} // namespace

class TstSyncLargeShop : public QObject {
    Q_OBJECT
private slots:
    void orphanEntriesAreReadForTheirCustomersOnly();
    void deletionRecordsAreReadPerCollection();
    void oldDeletionRecordsGoInFewCommitsAfterThePull();
    void writesAreCountedAsTheServiceCounts_data();
    void writesAreCountedAsTheServiceCounts();
    void aWriteRefusedForItsSizeIsNotSentAgain();
    void aStartWithNothingNewReadsLittle();
    void aRestoreStoresEachPageBeforeReadingTheNext();
    void anAccountChangeDuringARestoreWritesNowhereElse_data();
    void anAccountChangeDuringARestoreWritesNowhereElse();
    void seenKeysAnswerForEveryKeyInSmallPieces();
};

// Entries of a customer no longer here are found in one query and read for her alone: a long
// ledger of a customer still here is never read, and an entry whose customer was never here
// is named but not taken for hers.
void TstSyncLargeShop::orphanEntriesAreReadForTheirCustomersOnly()
{
    ShopWorld w;
    for (const char *id : {"asha", "meena", "ravi"})
        ShopWorld::addCustomer(QString::fromLatin1(id));
    for (int k = 1; k <= 300; ++k)
        ShopWorld::addEntry(QStringLiteral("asha"), k);
    const qint64 m1 = ShopWorld::addEntry(QStringLiteral("meena"), 10);
    const qint64 m2 = ShopWorld::addEntry(QStringLiteral("meena"), 20);
    ShopWorld::addEntry(QStringLiteral("ravi"), 5);
    ShopWorld::addEntry(QStringLiteral("zoya"), 7); // never a customer here
    QCOMPARE(OrphanEntries::missingCustomers(), QStringList{QStringLiteral("zoya")});

    DatabaseHelper::instance().deleteCustomer(QStringLiteral("meena"));
    QStringList missing = OrphanEntries::missingCustomers();
    missing.sort();
    QCOMPARE(missing, (QStringList{QStringLiteral("meena"), QStringLiteral("zoya")}));

    const QList<OrphanEntries::Entry> hers = OrphanEntries::entriesOf({QStringLiteral("meena")});
    QList<qint64> ids;
    for (const OrphanEntries::Entry &e : hers) {
        ids.append(e.id);
        QCOMPARE(e.customerName, QStringLiteral("meena"));
    }
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, (QList<qint64>{m1, m2}));
    // A customer still here has no orphans, however long her ledger.
    QVERIFY(OrphanEntries::entriesOf({QStringLiteral("asha"), QStringLiteral("ravi")}).isEmpty());
}

// A collection's pull reads its own records of deletions, not those of every collection.
void TstSyncLargeShop::deletionRecordsAreReadPerCollection()
{
    ShopWorld w;
    const QDateTime start = w.cloudNow();
    w.recordDeletions(QStringLiteral("invoices"), 600);
    w.recordDeletions(QStringLiteral("customers"), 3);
    w.countReads();
    const QList<FirestoreDocument> records =
        awaitTask(DeletionRecords::since(w.uid, QStringLiteral("customers"), start));
    QStringList ids;
    for (const FirestoreDocument &d : records)
        ids.append(d.fields.value(QStringLiteral("documentId")).toString());
    ids.sort();
    QCOMPARE(ids, (QStringList{QStringLiteral("customers-0"), QStringLiteral("customers-1"), QStringLiteral("customers-2")}));
    QCOMPARE(w.documentsRead, 3);
    QCOMPARE(awaitTask(DeletionRecords::since(w.uid, QStringLiteral("invoices"), start)).size(), 600);
    // None at or after a later time.
    QVERIFY(awaitTask(DeletionRecords::since(w.uid, QStringLiteral("customers"), w.cloudNow().addSecs(1))).isEmpty());
}

// 1,000 records older than a device may stay away go in two commits, once the pulls are done:
// no pull waits for them.
void TstSyncLargeShop::oldDeletionRecordsGoInFewCommitsAfterThePull()
{
    ShopWorld w;
    constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
    awaitTask(SyncService::instance().fetchAllNow()); // pulled once: later starts compare names
    w.recordDeletions(QStringLiteral("invoices"), 1000);
    w.devCloud().advanceClock((DeletionRecords::maxOfflineDays() + 1) * kDayMs);
    w.recordDeletions(QStringLiteral("customers"), 2); // young: they stay
    QCOMPARE(w.recordsHeld(), 1002);
    SyncService::instance().resetForTesting(); // the app starts again

    const qsizetype from = w.devCloud().requests().size();
    awaitTask(SyncService::instance().fetchAllNow());
    QCOMPARE(w.recordsHeld(), 2);
    const QList<qsizetype> commits = w.requestsTo(from, QStringLiteral(":commit"));
    QVERIFY2(commits.size() >= 1 && commits.size() <= 2, qPrintable(QString::number(commits.size())));
    // After every request of the pulls (the last pull is of the khata entries).
    qsizetype lastPull = -1;
    for (qsizetype i = from; i < w.devCloud().requests().size(); ++i)
        if (w.devCloud().requests().at(i).body.contains("\"transactions\"")
            || w.devCloud().requests().at(i).path.endsWith(QStringLiteral("/transactions")))
            lastPull = i;
    QVERIFY(lastPull >= 0);
    QVERIFY(commits.first() > lastPull);
}

namespace {
// A bill's write: its notes padded so that the document it leaves holds `bytes` as the service
// counts them (the name, every field, the entry set in a map field and the stamped time).
FirestoreWrite writeOfSize(const QString &docPath, qint64 bytes, bool withMapEntry)
{
    FirestoreWrite w;
    w.docPath = docPath;
    w.fields = {{QStringLiteral("invoiceNumber"), QStringLiteral("BIG")}, {QStringLiteral("total"), 100.0},
                {QStringLiteral("notes"), QString()}};
    w.transforms.serverTimestamps = {QStringLiteral("updatedAt")};
    QVariantMap stored = w.fields;
    stored.insert(QStringLiteral("updatedAt"), QDateTime::currentDateTimeUtc());
    if (withMapEntry) {
        const QVariantMap entry{{QStringLiteral("windows_this-pc"), QString(300, QLatin1Char('m'))}};
        w.mapEntries.insert(QStringLiteral("replacedEdits"), entry);
        stored.insert(QStringLiteral("replacedEdits"), entry);
    }
    const qint64 base = FirestoreValue::storedSize(docPath, stored);
    w.fields.insert(QStringLiteral("notes"), QString(bytes - base, QLatin1Char('n')));
    return w;
}
} // namespace

void TstSyncLargeShop::writesAreCountedAsTheServiceCounts_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("withMapEntry");
    constexpr qint64 limit = FirestoreClient::kMaxDocumentBytes;
    QTest::newRow("at the limit") << limit << false;
    QTest::newRow("a byte over") << limit + 1 << false;
    QTest::newRow("at the limit with a map entry") << limit << true;
    QTest::newRow("a byte over through a map entry") << limit + 1 << true;
}

// A write that leaves a document the service holds is sent and stored; one a byte over is not
// sent at all, and says by how much.
void TstSyncLargeShop::writesAreCountedAsTheServiceCounts()
{
    QFETCH(qint64, bytes);
    QFETCH(bool, withMapEntry);
    ShopWorld w;
    const QString docPath = w.path(QStringLiteral("invoices/big"));
    const qsizetype before = w.devCloud().requests().size();
    const QList<FirestoreWriteResult> results =
        awaitTask(FirestoreClient::batchWriteResults({writeOfSize(docPath, bytes, withMapEntry)}));
    const bool fits = bytes <= FirestoreClient::kMaxDocumentBytes;
    QCOMPARE(results.first().error.isEmpty(), fits);
    QCOMPARE(results.first().tooLarge, !fits);
    QCOMPARE(w.devCloud().requests().size() > before, fits);
    QCOMPARE(awaitTask(FirestoreClient::getDocument(docPath)).has_value(), fits);
    if (!fits)
        QCOMPARE(results.first().storedBytes, bytes);
}

// What the document holds already (another counter's entry in the same map) takes a write
// over the limit: the service refuses it once, it is told as too large, and it is not sent
// again until it changes.
void TstSyncLargeShop::aWriteRefusedForItsSizeIsNotSentAgain()
{
    ShopWorld w;
    const QString docPath = w.path(QStringLiteral("invoices/big"));
    FirestoreWrite other;
    other.docPath = docPath;
    other.mapEntries.insert(QStringLiteral("replacedEdits"), {{QStringLiteral("windows_other-pc"), QString(2000, QLatin1Char('o'))}});
    QVERIFY(awaitTask(FirestoreClient::batchWrite({other})).first().isEmpty());

    const FirestoreWrite mine = writeOfSize(docPath, FirestoreClient::kMaxDocumentBytes - 100, true);
    const qsizetype first = w.devCloud().requests().size();
    FirestoreWriteResult result = awaitTask(FirestoreClient::batchWriteResults({mine})).first();
    QVERIFY(result.tooLarge);
    QVERIFY(result.storedBytes > FirestoreClient::kMaxDocumentBytes);
    QCOMPARE(w.devCloud().requests().size(), first + 1);

    const qsizetype second = w.devCloud().requests().size();
    result = awaitTask(FirestoreClient::batchWriteResults({mine})).first();
    QVERIFY(result.tooLarge);
    QCOMPARE(w.devCloud().requests().size(), second);

    // Made smaller, it goes.
    const FirestoreWrite smaller = writeOfSize(docPath, FirestoreClient::kMaxDocumentBytes - 5000, true);
    result = awaitTask(FirestoreClient::batchWriteResults({smaller})).first();
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(w.devCloud().requests().size(), second + 1);
}

// 10,000 bills restored here: a start with nothing new reads next to nothing, the next day and
// at the weekly comparison (which compares the figures of sixteen parts). A bill another
// writer edited without updatedAt (the count cannot tell) arrives at the next start through
// its amount: the figures lead to its range, whose names alone are read, and to that bill.
void TstSyncLargeShop::aStartWithNothingNewReadsLittle()
{
    ShopWorld w;
    constexpr int kBills = 10000;
    constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
    w.writeBills(kBills);
    awaitTask(SyncService::instance().fetchAllNow());
    QCOMPARE(ShopWorld::billsHere(), kBills);

    w.countReads();
    for (const int days : {1, 1, 7}) {
        w.devCloud().advanceClock(days * kDayMs);
        SyncService::instance().resetForTesting(); // the app starts again
        w.documentsRead = 0;
        awaitTask(SyncService::instance().fetchAllNow());
        QVERIFY2(w.documentsRead <= 10, qPrintable(QString::number(w.documentsRead)));
    }

    // Edited as a console or a script edits: no updatedAt, no lastUpdatedBy.
    awaitTask(FirestoreClient::mergeDocument(w.path(QStringLiteral("invoices/bill-00042")),
                                             {{QStringLiteral("clientName"), QStringLiteral("Edited In The Console")},
                                              {QStringLiteral("total"), 4242.5}}));
    w.devCloud().advanceClock(kDayMs);
    SyncService::instance().resetForTesting();
    w.documentsRead = 0;
    awaitTask(SyncService::instance().fetchAllNow());
    const QList<QVariantMap> edited = DatabaseHelper::instance().rawQuery(
        QStringLiteral("SELECT clientName, total FROM invoices WHERE remoteId = ?"), {QStringLiteral("bill-00042")});
    QCOMPARE(edited.size(), 1);
    QCOMPARE(edited.first().value(QStringLiteral("clientName")).toString(), QStringLiteral("Edited In The Console"));
    QCOMPARE(edited.first().value(QStringLiteral("total")).toDouble(), 4242.5);
    // The names of one range of 10,000 / 16 / 16 bills, and the one bill read whole.
    QVERIFY2(w.documentsRead <= kBills / 256 + 2, qPrintable(QString::number(w.documentsRead)));
}

// A new device restoring 700 bills stores each listed page before it asks for the next: it
// never holds the whole collection.
void TstSyncLargeShop::aRestoreStoresEachPageBeforeReadingTheNext()
{
    ShopWorld w;
    w.writeBills(700);
    QList<int> storedAtNextPage;
    DevCloud &c = w.devCloud();
    c.setInterceptor([&storedAtNextPage](const DevRequest &r) -> std::optional<DevResponse> {
        if (r.method == "GET" && r.path.endsWith(QStringLiteral("/invoices")) && r.query.hasQueryItem(QStringLiteral("pageToken")))
            storedAtNextPage.append(ShopWorld::billsHere());
        return std::nullopt;
    });
    awaitTask(SyncService::instance().fetchAllNow());
    c.setInterceptor({});
    QCOMPARE(storedAtNextPage, (QList<int>{300, 600}));
    QCOMPARE(ShopWorld::billsHere(), 700);
}

void TstSyncLargeShop::anAccountChangeDuringARestoreWritesNowhereElse_data()
{
    QTest::addColumn<QString>("next");
    QTest::newRow("sign-out") << QString();
    QTest::newRow("another account") << QStringLiteral("another-shop");
}

// The restore stores in a worker while the window goes on: when the user signs out or another
// account signs in as soon as its first bills are stored, the slice then storing ends in the
// shop's own file, the next account's database gets nothing, and the shop's next sign-in
// restores every bill.
void TstSyncLargeShop::anAccountChangeDuringARestoreWritesNowhereElse()
{
    QFETCH(QString, next);
    ShopWorld w;
    w.writeBills(700);
    // Slices of 20 bills: the loop turns while one or another is storing.
    PullPipeline::setSliceRecords(20);
    const auto keptCopies = [] {
        return DatabaseHelper::instance()
            .rawQuery(QStringLiteral("SELECT docId FROM sync_copies WHERE entity = 'invoices'"))
            .size();
    };
    // The first bills seen stored, a few turns of the loop later the next slice is storing (or
    // waits for the worker).
    bool changed = false;
    int turnsSinceStored = 0;
    QTimer watch;
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, this, [&] {
        if (changed || (turnsSinceStored == 0 && ShopWorld::billsHere() == 0) || ++turnsSinceStored < 4)
            return;
        changed = true;
        AccountScope::setUid(next);
        DatabaseHelper::reset();
    });
    watch.start();
    bool stopped = false;
    try {
        awaitTask(SyncService::instance().fetchAllNow());
    } catch (const AccountChangedError &) {
        stopped = true;
    }
    watch.stop();
    QVERIFY(changed);
    QVERIFY(stopped);
    QCoreApplication::processEvents();
    QCOMPARE(ShopWorld::billsHere(), 0);
    QCOMPARE(keptCopies(), 0);

    AccountScope::setUid(w.uid);
    DatabaseHelper::reset();
    const int stored = ShopWorld::billsHere();
    QVERIFY2(stored > 0 && stored < 700, qPrintable(QString::number(stored)));
    // Each bill stored went in whole, with the copy its next push starts from.
    QCOMPARE(keptCopies(), stored);
    awaitTask(SyncService::instance().fetchAllNow());
    QCOMPARE(ShopWorld::billsHere(), 700);
    QCOMPARE(keptCopies(), 700);
}

// A pull's listed keys, held in many small sets, answer for each key exactly; no set holds
// much of a shop's keys, and take() hands every key over once.
void TstSyncLargeShop::seenKeysAnswerForEveryKeyInSmallPieces()
{
    constexpr int kKeys = 20000;
    SeenKeys seen;
    QSet<QString> expected;
    for (int i = 0; i < kKeys; ++i) {
        const QString key = QStringLiteral("INV-%1").arg(i);
        seen.insert(key);
        seen.insert(key);
        expected.insert(key);
    }
    seen.insert(QString());
    expected.insert(QString());
    QCOMPARE(seen.size(), expected.size());
    for (const QString &key : std::as_const(expected))
        QVERIFY2(seen.contains(key), qPrintable(key));
    for (const char *other : {"inv-1", "INV-20000", "INV-1 ", "INV-01"})
        QVERIFY2(!seen.contains(QString::fromLatin1(other)), other);

    QSet<QString> handed;
    for (const QSet<QString> &piece : seen.take()) {
        QVERIFY(piece.size() < kKeys / 16);
        handed.unite(piece);
    }
    QCOMPARE(handed, expected);
    QCOMPARE(seen.size(), 0);
    QVERIFY(!seen.contains(QStringLiteral("INV-1")));
    seen.insert(QStringLiteral("INV-1"));
    QVERIFY(seen.contains(QStringLiteral("INV-1")));
}

TAMRIVO_TEST_GUILESS_MAIN(TstSyncLargeShop)
} // namespace tst_sync_large_shop
#include "tst_sync_large_shop.moc"
