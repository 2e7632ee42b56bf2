#include "await_task.h"
#include "cloud/firestore_client.h"
#include "cloud_fixture.h"
#include "invoice_fixtures.h"
#include "log_capture.h"
#include "models/estimate.h"
#include "models/invoice_template.h"
#include "models/shop_profile.h"
#include "models/transaction_entry.h"
#include "platform/account_scope.h"
#include "platform/app_paths.h"
#include "platform/connectivity.h"
#include "platform/preferences.h"
#include "providers/customer_provider.h"
#include "providers/item_provider.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper.h"
#include "services/sync/image_storage_service.h"
#include "services/sync/own_writes.h"
#include "services/sync/sync_service.h"
#include "test_env.h"
#include "utils/device_utils.h"
#include "test_main.h"

#include <QDirIterator>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace tst_sync_pull {

namespace {
const QString kThisDevice = QStringLiteral("windows_this-pc");
const QString kOtherDevice = QStringLiteral("windows_other-pc");

// 18:30 UTC, which is midnight of the next day in India.
QDateTime eveningUtc() { return QDateTime(QDate(2024, 3, 5), QTime(18, 30), Qt::UTC); }

// A signed-in user on this device ("windows_this-pc") against an empty devcloud.
struct PullWorld {
    LogCapture log;
    SignedInCloud cloud{QStringLiteral("ravi@example.com")};
    const QString uid = cloud.uid;
    PullWorld()
    {
        Preferences::instance().setString(DeviceUtils::idKey(), QStringLiteral("this-pc"));
        AccountScope::setUid(uid);
        DatabaseHelper::reset();
        SyncService::instance().resetForTesting();
    }
    ~PullWorld()
    {
        DatabaseHelper::reset();
    }
    DevCloud &devCloud() { return cloud.fixture.cloud(); }
    QString path(const QString &entity, const QString &id) const
    {
        return cloud.userPath(entity + QLatin1Char('/') + id);
    }
    // A document as every device writes one: stamped with the server's time.
    void put(const QString &entity, const QString &id, const QVariantMap &fields)
    {
        FirestoreTransforms stamp;
        stamp.serverTimestamps = {QStringLiteral("updatedAt")};
        awaitTask(FirestoreClient::mergeDocument(path(entity, id), fields, stamp));
    }
    // A write of this device's push: it keeps what it wrote with the cloud's update time (the
    // profile, the time alone).
    void putAsThisDevice(const QString &entity, const QString &id, const QVariantMap &fields)
    {
        put(entity, id, fields);
        const std::optional<FirestoreDocument> written = awaitTask(FirestoreClient::fetchDocument(path(entity, id)));
        QVERIFY(written);
        if (entity == QLatin1String("profile"))
            OwnWrites::noteProfileWritten(written->updateTimeText);
        else
            SyncCopies::put(entity, id, KeptCopy{written->fields, written->updateTimeText});
    }
    void drop(const QString &entity, const QString &id) { awaitTask(FirestoreClient::deleteDocument(path(entity, id))); }
};

// ---- Records of every kind, told apart by one label field --------------------------------

bool keyedById(const QString &entity)
{
    return entity == QLatin1String("items") || entity == QLatin1String("customers");
}

QString labelColumn(const QString &entity)
{
    if (entity == QLatin1String("items"))
        return QStringLiteral("description");
    if (entity == QLatin1String("customers"))
        return QStringLiteral("name");
    if (entity == QLatin1String("transactions") || entity == QLatin1String("business_invoices"))
        return QStringLiteral("customerName");
    return QStringLiteral("clientName");
}

// A cloud document of the kind whose label field holds label.
QVariantMap documentOf(const QString &entity, const QString &label, const QString &by = kOtherDevice)
{
    QVariantMap d{{labelColumn(entity), label}, {QStringLiteral("lastUpdatedBy"), by}};
    if (entity == QLatin1String("invoices")) {
        d.insert(QStringLiteral("invoiceNumber"), QStringLiteral("001"));
        d.insert(QStringLiteral("date"), eveningUtc());
        d.insert(QStringLiteral("total"), 10.0);
    } else if (entity == QLatin1String("estimates")) {
        d.insert(QStringLiteral("estimateNumber"), QStringLiteral("E-1"));
        d.insert(QStringLiteral("date"), eveningUtc());
    } else if (entity == QLatin1String("transactions")) {
        d.insert(QStringLiteral("customerId"), QStringLiteral("c1"));
        d.insert(QStringLiteral("date"), eveningUtc());
        d.insert(QStringLiteral("amount"), 5.0);
        d.insert(QStringLiteral("type"), QStringLiteral("credit"));
    } else if (entity == QLatin1String("business_invoices")) {
        d.insert(QStringLiteral("invoiceNo"), QStringLiteral("B-1"));
        d.insert(QStringLiteral("date"), QStringLiteral("05/03/2024"));
    } else if (entity == QLatin1String("items")) {
        d.insert(QStringLiteral("price"), 3.0);
    } else {
        d.insert(QStringLiteral("phone"), QStringLiteral("9876543210"));
        d.insert(QStringLiteral("createdAt"), eveningUtc());
    }
    return d;
}

// Stores a local record of the kind under key (an empty key leaves the remote id null).
void putLocal(const QString &entity, const QString &key, const QString &label, const QString &syncState,
              std::optional<qint64> id = std::nullopt)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    const std::optional<QString> remoteId = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
    const QDateTime now = QDateTime::currentDateTime();
    if (entity == QLatin1String("invoices")) {
        Invoice r = InvoiceFixtures::invoice(QStringLiteral("L-1"), 1);
        r.id = id;
        r.clientName = label;
        r.remoteId = remoteId;
        r.syncState = syncState;
        db.insertInvoice(r);
    } else if (entity == QLatin1String("estimates")) {
        Estimate r;
        r.id = id;
        r.estimateNumber = QStringLiteral("L-1");
        r.date = r.expiryDate = now;
        r.clientName = label;
        r.status = QStringLiteral("Draft");
        EstimateItem line;
        line.description = QStringLiteral("Local line");
        r.items.append(line);
        r.remoteId = remoteId;
        r.syncState = syncState;
        db.insertEstimate(r);
    } else if (entity == QLatin1String("transactions")) {
        TransactionEntry r;
        r.id = id;
        r.customerId = QStringLiteral("c1");
        r.customerName = label;
        r.date = now;
        r.amount = 1;
        r.type = QStringLiteral("debit");
        r.remoteId = remoteId;
        r.syncState = syncState;
        db.insertTransaction(r);
    } else if (entity == QLatin1String("business_invoices")) {
        InvoiceTemplate r;
        r.id = id;
        r.invoiceNo = QStringLiteral("L-1");
        r.customerName = label;
        r.terms = QStringLiteral("Old terms");
        r.remoteId = remoteId;
        r.syncState = syncState;
        db.insertBusinessInvoice(r);
    } else if (entity == QLatin1String("items")) {
        Item r;
        r.id = key;
        r.description = label;
        r.syncState = syncState;
        db.insertItem(ItemProvider::_itemToMap(r));
    } else {
        Customer r;
        r.id = key;
        r.name = label;
        r.createdAt = now;
        r.syncState = syncState;
        db.insertCustomer(CustomerProvider::_customerToMap(r));
    }
}

QString keyColumn(const QString &entity)
{
    return keyedById(entity) ? QStringLiteral("id") : QStringLiteral("remoteId");
}

// The label of the local record with that key, or nothing when there is none.
std::optional<QString> localLabel(const QString &entity, const QString &key)
{
    const QList<QVariantMap> rows = DatabaseHelper::instance().rawQuery(
        QStringLiteral("SELECT %1 AS label FROM %2 WHERE %3 = ?").arg(labelColumn(entity), entity, keyColumn(entity)),
        {key});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first().value(QStringLiteral("label")).toString();
}

void setLocalState(const QString &entity, const QString &key, const QVariant &syncState)
{
    DatabaseHelper::instance().execute(
        QStringLiteral("UPDATE %1 SET syncState = ? WHERE %2 = ?").arg(entity, keyColumn(entity)), {syncState, key});
}

int rowCount(const QString &table)
{
    return DatabaseHelper::instance()
        .rawQuery(QStringLiteral("SELECT COUNT(*) AS c FROM %1").arg(table))
        .first()
        .value(QStringLiteral("c"))
        .toInt();
}

QStringList stagesOf(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << args.first().toString();
    return out;
}

const QStringList kRecordEntities{QStringLiteral("invoices"),  QStringLiteral("business_invoices"),
                                  QStringLiteral("estimates"), QStringLiteral("transactions"),
                                  QStringLiteral("items"),     QStringLiteral("customers")};
} // namespace

class TstSyncPull : public QObject {
    Q_OBJECT
private slots:
    void recordsFollowTheCloud_data();
    void recordsFollowTheCloud();
    void documentFieldsConvert();
    void documentsWithoutDateAreKept_data();
    void documentsWithoutDateAreKept();
    void idClashKeepsTheLocalRow_data();
    void idClashKeepsTheLocalRow();
    void badDocumentsAreSkipped();
    void unreadableWireValuesCostOnlyTheirDocument_data();
    void unreadableWireValuesCostOnlyTheirDocument();
    void failingCollectionLetsTheOthersIn();
    void unstorableRecordIsUndoneAlone_data();
    void unstorableRecordIsUndoneAlone();
    void failedListingDeletesNothing();
    void hostileImageIdsWriteNoFile_data();
    void hostileImageIdsWriteNoFile();
    void clearedFieldsComeBackEmpty();
    void imagesComeDown();
    void itemAndCustomerRows();
    void profileFollowsTheCloud_data();
    void profileFollowsTheCloud();
    void profileSideFiles();

private:
    static void fetch(const PullWorld &w, const QString &entity)
    {
        awaitTask(SyncService::instance()._fetchEntity(entity, w.uid));
    }
};

void TstSyncPull::recordsFollowTheCloud_data()
{
    QTest::addColumn<QString>("entity");
    for (const QString &entity : kRecordEntities)
        QTest::newRow(qPrintable(entity)) << entity;
}

void TstSyncPull::recordsFollowTheCloud()
{
    QFETCH(QString, entity);
    PullWorld w;
    QSignalSpy stages(&SyncService::instance(), &SyncService::syncStream);
    putLocal(entity, QStringLiteral("gone"), QStringLiteral("Gone"), QStringLiteral("synced"));
    putLocal(entity, QStringLiteral("waiting"), QStringLiteral("Waiting"), QStringLiteral("new"));
    w.put(entity, QStringLiteral("k1"), documentOf(entity, QStringLiteral("First")));
    w.put(entity, QStringLiteral("mine"), documentOf(entity, QStringLiteral("Mine"), kThisDevice));
    // Deleted here, not yet in the cloud: neither written nor deleted by the pull.
    w.put(entity, QStringLiteral("k3"), documentOf(entity, QStringLiteral("Cloud")));
    putLocal(entity, QStringLiteral("k3"), QStringLiteral("Local"), QStringLiteral("synced"));
    SyncService::instance().queueDelete(entity, QStringLiteral("k3"));

    fetch(w, entity);
    QCOMPARE(localLabel(entity, QStringLiteral("k1")), std::optional<QString>(QStringLiteral("First")));
    // A document this device wrote comes back when no local row has its key (a reinstall).
    QCOMPARE(localLabel(entity, QStringLiteral("mine")), std::optional<QString>(QStringLiteral("Mine")));
    QCOMPARE(localLabel(entity, QStringLiteral("gone")), std::nullopt);
    QCOMPARE(localLabel(entity, QStringLiteral("waiting")), std::optional<QString>(QStringLiteral("Waiting")));
    QCOMPARE(localLabel(entity, QStringLiteral("k3")), std::optional<QString>(QStringLiteral("Local")));
    QCOMPARE(stagesOf(stages), QStringList{QStringLiteral("completed_") + entity});

    // Edits follow; this device's own later write does not come back over its row.
    w.put(entity, QStringLiteral("k1"), documentOf(entity, QStringLiteral("Second")));
    w.putAsThisDevice(entity, QStringLiteral("mine"), documentOf(entity, QStringLiteral("Mine again"), kThisDevice));
    fetch(w, entity);
    QCOMPARE(localLabel(entity, QStringLiteral("k1")), std::optional<QString>(QStringLiteral("Second")));
    QCOMPARE(localLabel(entity, QStringLiteral("mine")), std::optional<QString>(QStringLiteral("Mine")));

    // Unpushed changes are neither overwritten nor deleted.
    setLocalState(entity, QStringLiteral("k1"), QStringLiteral("updated"));
    w.put(entity, QStringLiteral("k1"), documentOf(entity, QStringLiteral("Third")));
    fetch(w, entity);
    QCOMPARE(localLabel(entity, QStringLiteral("k1")), std::optional<QString>(QStringLiteral("Second")));
    w.drop(entity, QStringLiteral("k1"));
    fetch(w, entity);
    QCOMPARE(localLabel(entity, QStringLiteral("k1")), std::optional<QString>(QStringLiteral("Second")));

    // Once synced, a row whose document is gone goes too.
    setLocalState(entity, QStringLiteral("k1"), QStringLiteral("synced"));
    fetch(w, entity);
    QCOMPARE(localLabel(entity, QStringLiteral("k1")), std::nullopt);
    QCOMPARE(localLabel(entity, QStringLiteral("waiting")), std::optional<QString>(QStringLiteral("Waiting")));
}

void TstSyncPull::documentFieldsConvert()
{
    PullWorld w;
    const QVariantList lines{
        QVariantMap{{QStringLiteral("description"), QStringLiteral("Pen")}, {QStringLiteral("quantity"), 2},
                    {QStringLiteral("unitPrice"), 5.5}, {QStringLiteral("total"), 11},
                    {QStringLiteral("hsnSacCode"), QStringLiteral("9608")}, {QStringLiteral("itemId"), QStringLiteral("cat-1")}},
        QVariantMap{{QStringLiteral("description"), QStringLiteral("Ink")}},
    };
    w.put(QStringLiteral("invoices"), QStringLiteral("rid-1"),
          {{QStringLiteral("remoteId"), QStringLiteral("rid-1")}, {QStringLiteral("id"), qint64(7)},
           {QStringLiteral("invoiceNumber"), QStringLiteral("007")}, {QStringLiteral("date"), eveningUtc()},
           {QStringLiteral("total"), qint64(100)}, {QStringLiteral("cgstRate"), QVariant()},
           {QStringLiteral("paidAmount"), 40.0}, {QStringLiteral("items"), lines},
           {QStringLiteral("lastUpdatedBy"), kOtherDevice}});
    w.put(QStringLiteral("estimates"), QStringLiteral("est-1"),
          {{QStringLiteral("estimateNumber"), QStringLiteral("E-9")}, {QStringLiteral("items"), lines}});
    w.put(QStringLiteral("transactions"), QStringLiteral("tx-1"),
          {{QStringLiteral("id"), 3.9}, {QStringLiteral("amount"), qint64(250)}, {QStringLiteral("invoiceId"), qint64(12)},
           {QStringLiteral("date"), eveningUtc()}});
    fetch(w, QStringLiteral("invoices"));
    fetch(w, QStringLiteral("estimates"));
    fetch(w, QStringLiteral("transactions"));

    DatabaseHelper &db = DatabaseHelper::instance();
    const std::optional<Invoice> invoice = db.getInvoiceByRemoteId(QStringLiteral("rid-1"));
    QVERIFY(invoice);
    QCOMPARE(invoice->id, std::optional<qint64>(7));
    QCOMPARE(invoice->invoiceNumber, QStringLiteral("007"));
    QCOMPARE(invoice->date.toLocalTime().date(), QDate(2024, 3, 6));
    QCOMPARE(invoice->date.toLocalTime().time(), QTime(0, 0));
    QCOMPARE(invoice->total, 100.0);
    QCOMPARE(invoice->paidAmount, std::optional<double>(40));
    QCOMPARE(invoice->cgstRate, std::nullopt);
    QCOMPARE(invoice->status, QStringLiteral("Pending"));
    QCOMPARE(invoice->printFormat, std::optional<QString>(QStringLiteral("a4")));
    QCOMPARE(invoice->syncState, QStringLiteral("synced"));
    QCOMPARE(invoice->items.size(), 2);
    QCOMPARE(invoice->items[0].hsnSacCode, std::optional<QString>(QStringLiteral("9608")));
    QCOMPARE(invoice->items[0].itemId, std::optional<QString>(QStringLiteral("cat-1")));
    QCOMPARE(invoice->items[1].itemId, std::nullopt);
    QCOMPARE(invoice->items[1].quantity, 1.0);
    QCOMPARE(invoice->items[1].quantityType, QStringLiteral("Pcs"));

    const std::optional<Estimate> estimate = db.getEstimateByRemoteId(QStringLiteral("est-1"));
    QVERIFY(estimate);
    QCOMPARE(estimate->status, QStringLiteral("Draft"));
    QCOMPARE(estimate->items.size(), 2);
    QCOMPARE(estimate->items[0].itemId, std::optional<QString>(QStringLiteral("cat-1")));

    const std::optional<TransactionEntry> entry = db.getTransactionByRemoteId(QStringLiteral("tx-1"));
    QVERIFY(entry);
    QCOMPARE(entry->id, std::optional<qint64>(3));
    QCOMPARE(entry->amount, 250.0);
    QCOMPARE(entry->type, QStringLiteral("debit"));
    QCOMPARE(entry->invoiceId, std::optional<qint64>(12));
}

void TstSyncPull::documentsWithoutDateAreKept_data()
{
    QTest::addColumn<QString>("entity");
    for (const char *entity : {"invoices", "estimates", "transactions"})
        QTest::newRow(entity) << QString::fromLatin1(entity);
}

// Listing is not ordered by "date", so a document without one is still seen and merged.
void TstSyncPull::documentsWithoutDateAreKept()
{
    QFETCH(QString, entity);
    PullWorld w;
    putLocal(entity, QStringLiteral("undated"), QStringLiteral("Old"), QStringLiteral("synced"));
    QVariantMap document = documentOf(entity, QStringLiteral("New"));
    document.remove(QStringLiteral("date"));
    w.put(entity, QStringLiteral("undated"), document);
    w.put(entity, QStringLiteral("dated"), documentOf(entity, QStringLiteral("Dated")));
    fetch(w, entity);
    QCOMPARE(localLabel(entity, QStringLiteral("undated")), std::optional<QString>(QStringLiteral("New")));
    QCOMPARE(localLabel(entity, QStringLiteral("dated")), std::optional<QString>(QStringLiteral("Dated")));
}

void TstSyncPull::idClashKeepsTheLocalRow_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<QString>("holderKey");
    QTest::addColumn<QString>("holderState");
    QTest::addColumn<bool>("takesItsPlace");
    QTest::newRow("invoice held by another linked bill")
        << QStringLiteral("invoices") << QStringLiteral("mine") << QStringLiteral("synced") << false;
    // A synced bill never linked to a document is this record's earlier copy.
    QTest::newRow("invoice held by an unlinked synced bill")
        << QStringLiteral("invoices") << QString() << QStringLiteral("synced") << true;
    QTest::newRow("invoice held by an unlinked unpushed bill")
        << QStringLiteral("invoices") << QString() << QStringLiteral("new") << false;
    QTest::newRow("estimate") << QStringLiteral("estimates") << QStringLiteral("mine") << QStringLiteral("synced")
                              << false;
    QTest::newRow("unpushed estimate") << QStringLiteral("estimates") << QString() << QStringLiteral("new") << false;
    QTest::newRow("khata entry") << QStringLiteral("transactions") << QStringLiteral("mine")
                                 << QStringLiteral("synced") << false;
}

void TstSyncPull::idClashKeepsTheLocalRow()
{
    QFETCH(QString, entity);
    QFETCH(QString, holderKey);
    QFETCH(QString, holderState);
    QFETCH(bool, takesItsPlace);
    PullWorld w;
    putLocal(entity, holderKey, QStringLiteral("Local"), holderState, 5);
    if (!holderKey.isEmpty()) // the holder's own document, as this device pushed it
        w.put(entity, holderKey, documentOf(entity, QStringLiteral("Local"), kThisDevice));
    QVariantMap document = documentOf(entity, QStringLiteral("Cloud"));
    document.insert(QStringLiteral("id"), qint64(5));
    w.put(entity, QStringLiteral("theirs"), document);
    fetch(w, entity);

    const QList<QVariantMap> rows = DatabaseHelper::instance().rawQuery(
        QStringLiteral("SELECT id, remoteId, %1 AS label FROM %2 ORDER BY id").arg(labelColumn(entity), entity));
    if (takesItsPlace) {
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value(QStringLiteral("id")).toLongLong(), 5);
        QCOMPARE(rows[0].value(QStringLiteral("remoteId")).toString(), QStringLiteral("theirs"));
        QCOMPARE(rows[0].value(QStringLiteral("label")).toString(), QStringLiteral("Cloud"));
        return;
    }
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].value(QStringLiteral("id")).toLongLong(), 5);
    QCOMPARE(rows[0].value(QStringLiteral("label")).toString(), QStringLiteral("Local"));
    QCOMPARE(rows[0].value(QStringLiteral("remoteId")).toString(), holderKey);
    QCOMPARE(rows[1].value(QStringLiteral("remoteId")).toString(), QStringLiteral("theirs"));
    QCOMPARE(rows[1].value(QStringLiteral("label")).toString(), QStringLiteral("Cloud"));
}

// Every collection holds one unreadable document next to a good one: the full fetch goes on
// through all of them, and the local row of the bad document's key stays.
void TstSyncPull::badDocumentsAreSkipped()
{
    PullWorld w;
    const QHash<QString, QPair<QString, QVariant>> badField{
        {QStringLiteral("invoices"), {QStringLiteral("total"), QStringLiteral("100")}},
        {QStringLiteral("business_invoices"),
         {QStringLiteral("items"), QVariantList{QVariantMap{{QStringLiteral("sno"), 1}}}}},
        {QStringLiteral("estimates"), {QStringLiteral("subtotal"), QStringLiteral("x")}},
        {QStringLiteral("transactions"), {QStringLiteral("amount"), true}},
        {QStringLiteral("items"), {QStringLiteral("price"), QStringLiteral("3")}},
        {QStringLiteral("customers"), {QStringLiteral("createdAt"), QStringLiteral("yesterday")}},
    };
    for (const QString &entity : kRecordEntities) {
        QVariantMap bad = documentOf(entity, QStringLiteral("Bad"));
        bad.insert(badField.value(entity).first, badField.value(entity).second);
        w.put(entity, QStringLiteral("bad"), bad);
        w.put(entity, QStringLiteral("good"), documentOf(entity, QStringLiteral("Good")));
        putLocal(entity, QStringLiteral("bad"), QStringLiteral("Local"), QStringLiteral("synced"));
    }
    // A profile without its required texts is skipped too.
    w.put(QStringLiteral("profile"), QStringLiteral("shop"), {{QStringLiteral("name"), 42}});
    QSignalSpy stages(&SyncService::instance(), &SyncService::syncStream);

    awaitTask(SyncService::instance().fetchAllNow());
    for (const QString &entity : kRecordEntities) {
        QCOMPARE(localLabel(entity, QStringLiteral("good")), std::optional<QString>(QStringLiteral("Good")));
        QCOMPARE(localLabel(entity, QStringLiteral("bad")), std::optional<QString>(QStringLiteral("Local")));
        QVERIFY2(stagesOf(stages).contains(QStringLiteral("completed_") + entity), qPrintable(entity));
    }
    QVERIFY(LogCapture::has(QStringLiteral("Sync: Skipping invoice document bad: ")));
    QVERIFY(LogCapture::has(QStringLiteral("Sync: Skipping customer document bad: ")));
    QVERIFY(LogCapture::has(QStringLiteral("Sync: Skipping profile document shop: ")));
    QVERIFY(!stagesOf(stages).contains(QStringLiteral("completed_profile")));
    QVERIFY(!AccountStorage::getProfileJson());
}

namespace {
// Stores a document as raw wire JSON, bypassing every check a write would make: what a
// faulty client or an older version may have left in the cloud.
void plantRaw(DevCloud &cloud, const QString &docPath, const QByteArray &fieldsJson)
{
    QSqlQuery q(cloud.database());
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO fs_documents (path, parent, fields, createTime, updateTime) "
                             "VALUES (?, ?, ?, ?, ?)"));
    const QString now = cloud.timestamp();
    q.addBindValue(docPath);
    q.addBindValue(docPath.section(QLatin1Char('/'), 0, -2));
    q.addBindValue(QString::fromUtf8(fieldsJson));
    q.addBindValue(now);
    q.addBindValue(now);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
}

QString kindOf(const QString &entity)
{
    static const QHash<QString, QString> kinds{
        {QStringLiteral("invoices"), QStringLiteral("invoice")},
        {QStringLiteral("business_invoices"), QStringLiteral("business invoice")},
        {QStringLiteral("estimates"), QStringLiteral("estimate")},
        {QStringLiteral("transactions"), QStringLiteral("transaction")},
        {QStringLiteral("items"), QStringLiteral("item")},
        {QStringLiteral("customers"), QStringLiteral("customer")},
    };
    return kinds.value(entity);
}
} // namespace

void TstSyncPull::unreadableWireValuesCostOnlyTheirDocument_data()
{
    QTest::addColumn<QByteArray>("poison"); // one field of the planted document, as sent on the wire
    QTest::newRow("unknown kind") << QByteArray(R"("notes":{"vectorValue":{"values":[]}})");
    QTest::newRow("timestamp yesterday") << QByteArray(R"("date":{"timestampValue":"yesterday"})");
    QTest::newRow("integer 12abc") << QByteArray(R"("id":{"integerValue":"12abc"})");
    QTest::newRow("30 February") << QByteArray(R"("date":{"timestampValue":"2024-02-30T10:00:00Z"})");
    QTest::newRow("integer beyond 64 bits") << QByteArray(R"("id":{"integerValue":"99999999999999999999"})");
    QTest::newRow("id 1e300") << QByteArray(R"("id":{"doubleValue":1e300})");
    QTest::newRow("alert -1e300") << QByteArray(R"("lowStockAlert":{"doubleValue":-1e300})");
    QTest::newRow("NaN id") << QByteArray(R"("id":{"doubleValue":"NaN"})");
    QTest::newRow("deep in a line") << QByteArray(R"("items":{"arrayValue":{"values":[{"mapValue":{"fields":)"
                                                  R"({"quantity":{"integerValue":"x"}}}}]}})");
}

// A poisoned document sits in every collection, the profile included, between good ones: a
// full pull brings in every good record of every collection and skips only the poisoned.
void TstSyncPull::unreadableWireValuesCostOnlyTheirDocument()
{
    QFETCH(QByteArray, poison);
    PullWorld w;
    // Some poisons are readable values of the wrong use (an id of 1e300): the document is
    // then dropped by the field rules; wire-level poisons by the decoder. Either way alone.
    const QByteArray base = R"("lastUpdatedBy":{"stringValue":"windows_other-pc"},)"
                            R"("customerName":{"stringValue":"Bad"},"clientName":{"stringValue":"Bad"},)"
                            R"("description":{"stringValue":"Bad"},"name":{"stringValue":"Bad"},)";
    for (const QString &entity : kRecordEntities) {
        w.put(entity, QStringLiteral("a-good"), documentOf(entity, QStringLiteral("Good A")));
        plantRaw(w.devCloud(), w.path(entity, QStringLiteral("m-bad")), "{" + base + poison + "}");
        w.put(entity, QStringLiteral("z-good"), documentOf(entity, QStringLiteral("Good Z")));
    }
    plantRaw(w.devCloud(), w.path(QStringLiteral("profile"), QStringLiteral("shop")),
             R"({"name":{"stringValue":"Shop"},)" + poison + "}");
    QSignalSpy stages(&SyncService::instance(), &SyncService::syncStream);

    awaitTask(SyncService::instance().fetchAllNow());
    QVERIFY(SyncService::instance().failedCollections().isEmpty());
    for (const QString &entity : kRecordEntities) {
        QCOMPARE(localLabel(entity, QStringLiteral("a-good")), std::optional<QString>(QStringLiteral("Good A")));
        QCOMPARE(localLabel(entity, QStringLiteral("z-good")), std::optional<QString>(QStringLiteral("Good Z")));
        QVERIFY2(stagesOf(stages).contains(QStringLiteral("completed_") + entity), qPrintable(entity));
    }
    // Each kind reports its own skip; a poison that is a fine value of an unused field lets
    // its document in, so only documents that read the poisoned field are checked.
    for (const QString &entity : kRecordEntities) {
        if (localLabel(entity, QStringLiteral("m-bad")))
            continue;
        QVERIFY2(LogCapture::has(QStringLiteral("Sync: Skipping %1 document m-bad: ").arg(kindOf(entity))),
                 qPrintable(entity + QLatin1Char(' ') + LogCapture::lines().join(QLatin1Char('\n'))));
    }
    const bool decoderPoison = !poison.contains("doubleValue");
    if (decoderPoison) {
        for (const QString &entity : kRecordEntities)
            QVERIFY2(!localLabel(entity, QStringLiteral("m-bad")), qPrintable(entity));
        QVERIFY(LogCapture::has(QStringLiteral("Sync: Skipping profile document shop: ")));
        QVERIFY(!AccountStorage::getProfileJson());
    }
}

// One collection cannot be listed at all: it is logged and named, and every later collection
// is still pulled.
void TstSyncPull::failingCollectionLetsTheOthersIn()
{
    PullWorld w;
    for (const QString &entity : kRecordEntities)
        w.put(entity, QStringLiteral("good"), documentOf(entity, QStringLiteral("Good")));
    w.devCloud().setInterceptor([](const DevRequest &r) -> std::optional<DevResponse> {
        if (r.method == "GET" && (r.path.endsWith(QLatin1String("/items")) || r.path.endsWith(QLatin1String("/estimates"))))
            return DevResponse::error(503, QStringLiteral("Try later."), QStringLiteral("UNAVAILABLE"));
        return std::nullopt;
    });
    try {
        awaitTask(SyncService::instance().fetchAllNow());
        QFAIL("the failed collections were not reported");
    } catch (const FetchFailed &e) {
        QCOMPARE(e.collections(), (QStringList{QStringLiteral("items"), QStringLiteral("estimates")}));
    }
    QCOMPARE(SyncService::instance().failedCollections(),
             (QStringList{QStringLiteral("items"), QStringLiteral("estimates")}));
    QVERIFY(LogCapture::has(QStringLiteral("Sync: Fetching items failed: ")));
    QVERIFY(LogCapture::has(QStringLiteral("Sync: Fetching estimates failed: ")));
    for (const QString &entity : kRecordEntities) {
        const bool failed = entity == QLatin1String("items") || entity == QLatin1String("estimates");
        QCOMPARE(localLabel(entity, QStringLiteral("good")),
                 failed ? std::optional<QString>() : std::optional<QString>(QStringLiteral("Good")));
    }

    // The sync reports the outcome as failed and names the collections.
    SyncService::instance().resetForTesting();
    FakeConnectivity::install({QStringLiteral("wifi")});
    QCOMPARE(awaitTask(SyncService::instance().syncNow()), SyncOutcome::Failed);
    QCOMPARE(SyncService::instance().failedCollections(),
             (QStringList{QStringLiteral("items"), QStringLiteral("estimates")}));
    QVERIFY(LogCapture::has(QStringLiteral("Sync: Full sync failed: Could not fetch items, estimates")));
}

void TstSyncPull::unstorableRecordIsUndoneAlone_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("lineTable"); // empty: the record has no lines
    QTest::newRow("invoices") << QStringLiteral("invoices") << QStringLiteral("invoice")
                              << QStringLiteral("invoice_items");
    QTest::newRow("estimates") << QStringLiteral("estimates") << QStringLiteral("estimate")
                               << QStringLiteral("estimate_items");
    QTest::newRow("transactions") << QStringLiteral("transactions") << QStringLiteral("transaction") << QString();
}

// The database refuses one record half-way (its lines, or the row itself): that record is
// logged and leaves nothing behind, a synced local copy keeps its content and lines, and the
// records around it are stored.
void TstSyncPull::unstorableRecordIsUndoneAlone()
{
    QFETCH(QString, entity);
    QFETCH(QString, kind);
    QFETCH(QString, lineTable);
    PullWorld w;
    DatabaseHelper &db = DatabaseHelper::instance();
    putLocal(entity, QStringLiteral("held"), QStringLiteral("Local"), QStringLiteral("synced"));
    const QString ownerColumn = entity == QLatin1String("invoices") ? QStringLiteral("invoiceId")
                                                                    : QStringLiteral("estimateId");
    auto linesOf = [&](const QString &key) {
        return db.rawQuery(QStringLiteral("SELECT COUNT(*) AS c FROM %1 WHERE %2 = (SELECT id FROM %3 WHERE remoteId = ?)")
                               .arg(lineTable, ownerColumn, entity),
                           {key})
            .first()
            .value(QStringLiteral("c"))
            .toInt();
    };
    const int heldLines = lineTable.isEmpty() ? 0 : linesOf(QStringLiteral("held"));
    const QString refusedTable = lineTable.isEmpty() ? entity : lineTable;
    const QString refusedColumn = lineTable.isEmpty() ? QStringLiteral("note") : QStringLiteral("description");
    for (const char *event : {"INSERT", "UPDATE"})
        db.execute(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON %2 WHEN NEW.%3 = 'Poison' "
                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                       .arg(QLatin1String(event), refusedTable, refusedColumn));

    auto poisoned = [&](const QString &label) {
        QVariantMap d = documentOf(entity, label);
        if (lineTable.isEmpty())
            d.insert(QStringLiteral("note"), QStringLiteral("Poison"));
        else
            d.insert(QStringLiteral("items"),
                     QVariantList{QVariantMap{{QStringLiteral("description"), QStringLiteral("Fine")}},
                                  QVariantMap{{QStringLiteral("description"), QStringLiteral("Poison")}}});
        return d;
    };
    w.put(entity, QStringLiteral("held"), poisoned(QStringLiteral("Cloud")));
    w.put(entity, QStringLiteral("new"), poisoned(QStringLiteral("New")));
    w.put(entity, QStringLiteral("good"), documentOf(entity, QStringLiteral("Good")));
    QSignalSpy stages(&SyncService::instance(), &SyncService::syncStream);
    fetch(w, entity);

    QCOMPARE(localLabel(entity, QStringLiteral("good")), std::optional<QString>(QStringLiteral("Good")));
    QCOMPARE(localLabel(entity, QStringLiteral("new")), std::nullopt);
    QCOMPARE(localLabel(entity, QStringLiteral("held")), std::optional<QString>(QStringLiteral("Local")));
    if (!lineTable.isEmpty()) {
        QCOMPARE(linesOf(QStringLiteral("held")), heldLines);
        QCOMPARE(db.rawQuery(QStringLiteral("SELECT id FROM %1 WHERE description = 'Fine'").arg(lineTable)).size(), 0);
    }
    QVERIFY(LogCapture::has(QStringLiteral("Sync: Skipping %1 document new: ").arg(kind)));
    QVERIFY(LogCapture::has(QStringLiteral("Sync: Skipping %1 document held: ").arg(kind)));
    QCOMPARE(stagesOf(stages), QStringList{QStringLiteral("completed_") + entity});
}

// A listing that fails deletes nothing and sends no completion; an empty listing that
// succeeds removes the synced rows it no longer holds.
void TstSyncPull::failedListingDeletesNothing()
{
    PullWorld w;
    for (const QString &entity : kRecordEntities)
        putLocal(entity, QStringLiteral("kept"), QStringLiteral("Kept"), QStringLiteral("synced"));
    QSignalSpy stages(&SyncService::instance(), &SyncService::syncStream);
    // Every listing request fails, as a later page can.
    w.devCloud().setInterceptor([](const DevRequest &r) -> std::optional<DevResponse> {
        if (r.method == "GET" && r.path.contains(QLatin1String("/documents/users/")))
            return DevResponse::error(503, QStringLiteral("Try later."), QStringLiteral("UNAVAILABLE"));
        return std::nullopt;
    });
    for (const QString &entity : kRecordEntities) {
        QVERIFY_THROWS_EXCEPTION(std::exception, fetch(w, entity));
        QCOMPARE(localLabel(entity, QStringLiteral("kept")), std::optional<QString>(QStringLiteral("Kept")));
    }
    QVERIFY(stages.isEmpty());

    w.devCloud().setInterceptor({});
    for (const QString &entity : kRecordEntities) {
        fetch(w, entity);
        QCOMPARE(rowCount(entity), 0);
    }
}

namespace {
QString upload(const QString &name, const QByteArray &bytes)
{
    const std::optional<QString> url =
        awaitTask(ImageStorageService::instance().uploadImage(name, QStringLiteral("uploads"), bytes));
    if (!url)
        qFatal("upload failed");
    return *url;
}

QByteArray contentOf(const QVariant &path)
{
    QFile file(path.toString());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int downloads(const DevCloud &cloud)
{
    int n = 0;
    for (const DevRequest &r : cloud.requests())
        n += r.method == "GET" && r.path.contains(QLatin1String("/o/"));
    return n;
}
} // namespace

void TstSyncPull::hostileImageIdsWriteNoFile_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<QString>("keyField");
    QTest::addColumn<QString>("urlField");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("canBeDocumentId");
    QTest::newRow("business invoice") << QStringLiteral("business_invoices") << QStringLiteral("remoteId")
                                      << QStringLiteral("logoUrl") << QStringLiteral("..\\..\\evil") << true;
    QTest::newRow("item") << QStringLiteral("items") << QStringLiteral("id") << QStringLiteral("imageUrl")
                          << QStringLiteral("../evil") << false;
    QTest::newRow("customer") << QStringLiteral("customers") << QStringLiteral("id") << QStringLiteral("photoUrl")
                              << QStringLiteral("..\\evil") << true;
    QTest::newRow("dots only") << QStringLiteral("items") << QStringLiteral("id") << QStringLiteral("imageUrl")
                               << QStringLiteral("..") << false;
}

// A record key that is not a plain identifier never becomes an image file name: the record
// is stored without a local image, or, when the key cannot be a document id at all (its
// document holds another), passed over with a line in the sync's result.
void TstSyncPull::hostileImageIdsWriteNoFile()
{
    QFETCH(QString, entity);
    QFETCH(QString, keyField);
    QFETCH(QString, urlField);
    QFETCH(QString, key);
    QFETCH(bool, canBeDocumentId);
    PullWorld w;
    QVariantMap document = documentOf(entity, QStringLiteral("Hostile"));
    document.insert(keyField, key);
    document.insert(urlField, upload(QStringLiteral("real"), "IMAGE"));
    w.put(entity, canBeDocumentId ? key : QStringLiteral("doc"), document);
    fetch(w, entity);

    QDirIterator files(w.cloud.env.root(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        QVERIFY2(!files.next().endsWith(QLatin1String(".jpg")), qPrintable(files.filePath()));
    if (!canBeDocumentId) {
        QCOMPARE(localLabel(entity, key), std::nullopt);
        QCOMPARE(SyncService::instance().skippedRecords().size(), 1);
        QVERIFY(SyncService::instance().skippedRecords().first().startsWith(entity + QStringLiteral(" doc: ")));
        return;
    }
    QCOMPARE(localLabel(entity, key), std::optional<QString>(QStringLiteral("Hostile")));
    QVERIFY(LogCapture::has(QStringLiteral("Sync: Refusing image name from the cloud: ")));
    const QString pathColumn = entity == QLatin1String("items")       ? QStringLiteral("localImagePath")
                               : entity == QLatin1String("customers") ? QStringLiteral("localPhotoPath")
                                                                      : QStringLiteral("localLogoPath");
    const QList<QVariantMap> rows = DatabaseHelper::instance().rawQuery(
        QStringLiteral("SELECT %1 AS path FROM %2 WHERE %3 = ?").arg(pathColumn, entity, keyColumn(entity)), {key});
    QVERIFY(rows.first().value(QStringLiteral("path")).isNull());
}

// The push writes cleared fields as explicit empty texts; they come back empty.
void TstSyncPull::clearedFieldsComeBackEmpty()
{
    PullWorld w;
    putLocal(QStringLiteral("business_invoices"), QStringLiteral("b1"), QStringLiteral("Asha"), QStringLiteral("synced"));
    QVariantMap business = documentOf(QStringLiteral("business_invoices"), QStringLiteral("Asha"));
    business.insert(QStringLiteral("terms"), QStringLiteral(""));
    business.insert(QStringLiteral("paidAmount"), QStringLiteral(""));
    w.put(QStringLiteral("business_invoices"), QStringLiteral("b1"), business);
    Customer local;
    local.id = QStringLiteral("c1");
    local.name = QStringLiteral("Ravi");
    local.fathersName = QStringLiteral("Mohan");
    local.createdAt = QDateTime::currentDateTime();
    DatabaseHelper::instance().insertCustomer(CustomerProvider::_customerToMap(local));
    QVariantMap customer = documentOf(QStringLiteral("customers"), QStringLiteral("Ravi"));
    customer.insert(QStringLiteral("fathersName"), QStringLiteral(""));
    w.put(QStringLiteral("customers"), QStringLiteral("c1"), customer);
    fetch(w, QStringLiteral("business_invoices"));
    fetch(w, QStringLiteral("customers"));

    const std::optional<InvoiceTemplate> pulled =
        DatabaseHelper::instance().getBusinessInvoiceByRemoteId(QStringLiteral("b1"));
    QVERIFY(pulled);
    QCOMPARE(pulled->terms, QStringLiteral(""));
    QCOMPARE(pulled->paidAmount, std::optional<QString>(QStringLiteral("")));
    const std::optional<QVariantMap> row = DatabaseHelper::instance().getCustomer(QStringLiteral("c1"));
    QCOMPARE(row->value(QStringLiteral("fathersName")).toString(), QStringLiteral(""));
}

void TstSyncPull::imagesComeDown()
{
    PullWorld w;
    DatabaseHelper &db = DatabaseHelper::instance();
    const QString documents = AppPaths::documents();

    // Business invoices: fixed names per record; an unchanged URL is not fetched again.
    QVariantMap business = documentOf(QStringLiteral("business_invoices"), QStringLiteral("Asha"));
    business.insert(QStringLiteral("logoUrl"), upload(QStringLiteral("logo1"), "LOGO-1"));
    business.insert(QStringLiteral("localSignaturePath"), QStringLiteral("/elsewhere/sig.jpg"));
    w.put(QStringLiteral("business_invoices"), QStringLiteral("b1"), business);
    fetch(w, QStringLiteral("business_invoices"));
    std::optional<InvoiceTemplate> pulled = db.getBusinessInvoiceByRemoteId(QStringLiteral("b1"));
    QCOMPARE(pulled->localLogoPath, std::optional<QString>(documents + QStringLiteral("/business_invoices/b1_logo.jpg")));
    QCOMPARE(contentOf(*pulled->localLogoPath), QByteArray("LOGO-1"));
    QCOMPARE(pulled->localSignaturePath, std::nullopt); // the other device's paths never arrive
    const int before = downloads(w.devCloud());
    fetch(w, QStringLiteral("business_invoices"));
    QCOMPARE(downloads(w.devCloud()), before);
    business.insert(QStringLiteral("logoUrl"), upload(QStringLiteral("logo2"), "LOGO-2"));
    w.put(QStringLiteral("business_invoices"), QStringLiteral("b1"), business);
    fetch(w, QStringLiteral("business_invoices"));
    pulled = db.getBusinessInvoiceByRemoteId(QStringLiteral("b1"));
    QCOMPARE(contentOf(*pulled->localLogoPath), QByteArray("LOGO-2"));

    // Items: a time-stamped name per download; no URL keeps the path, "hasImage" false drops it.
    QVariantMap item = documentOf(QStringLiteral("items"), QStringLiteral("Pen"));
    item.insert(QStringLiteral("imageUrl"), upload(QStringLiteral("pen"), "PEN"));
    w.put(QStringLiteral("items"), QStringLiteral("i1"), item);
    fetch(w, QStringLiteral("items"));
    const QString itemPath = db.getItem(QStringLiteral("i1"))->value(QStringLiteral("localImagePath")).toString();
    QVERIFY2(QFileInfo(itemPath).fileName().startsWith(QLatin1String("i1_")), qPrintable(itemPath));
    QCOMPARE(QFileInfo(itemPath).absolutePath(), documents + QStringLiteral("/items"));
    QCOMPARE(contentOf(itemPath), QByteArray("PEN"));
    item.insert(QStringLiteral("imageUrl"), QVariant());
    w.put(QStringLiteral("items"), QStringLiteral("i1"), item);
    fetch(w, QStringLiteral("items"));
    QCOMPARE(db.getItem(QStringLiteral("i1"))->value(QStringLiteral("localImagePath")).toString(), itemPath);
    item.insert(QStringLiteral("hasImage"), false);
    w.put(QStringLiteral("items"), QStringLiteral("i1"), item);
    fetch(w, QStringLiteral("items"));
    QVERIFY(db.getItem(QStringLiteral("i1"))->value(QStringLiteral("localImagePath")).isNull());

    // A customer photo that is gone from storage leaves no path; the pull still completes.
    const QString photo = upload(QStringLiteral("face"), "FACE");
    awaitTask(ImageStorageService::instance().deleteImage(photo));
    QVariantMap customer = documentOf(QStringLiteral("customers"), QStringLiteral("Ravi"));
    customer.insert(QStringLiteral("photoUrl"), photo);
    w.put(QStringLiteral("customers"), QStringLiteral("c1"), customer);
    fetch(w, QStringLiteral("customers"));
    QCOMPARE(localLabel(QStringLiteral("customers"), QStringLiteral("c1")), std::optional<QString>(QStringLiteral("Ravi")));
    QVERIFY(db.getCustomer(QStringLiteral("c1"))->value(QStringLiteral("localPhotoPath")).isNull());
    const QString gone = QStringLiteral("Sync: Image not found in storage (likely deleted): ");
    const QStringList lines = LogCapture::lines().filter(gone);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(!lines.first().contains(QLatin1String("token=")), qPrintable(lines.first())); // the access token stays out

    // The profile's logo lands under its fixed name.
    w.put(QStringLiteral("profile"), QStringLiteral("shop"),
          {{QStringLiteral("name"), QStringLiteral("Shop")}, {QStringLiteral("address"), QStringLiteral("A")},
           {QStringLiteral("phone"), QStringLiteral("1")}, {QStringLiteral("proprietor"), QStringLiteral("P")},
           {QStringLiteral("logoUrl"), upload(QStringLiteral("shoplogo"), "SHOP")},
           {QStringLiteral("lastUpdatedBy"), kOtherDevice}});
    fetch(w, QStringLiteral("profile"));
    const QVariantMap profile = QJsonDocument::fromJson(AccountStorage::getProfileJson()->toUtf8()).object().toVariantMap();
    QCOMPARE(profile.value(QStringLiteral("localLogoPath")).toString(), documents + QStringLiteral("/profile/logo.jpg"));
    QCOMPARE(contentOf(profile.value(QStringLiteral("localLogoPath"))), QByteArray("SHOP"));
}

// Items and customers: a row without a sync state keeps its content but can still be
// deleted, a document without the tracking flag leaves the item's own, and the deletion
// pass reads past one page.
void TstSyncPull::itemAndCustomerRows()
{
    PullWorld w;
    DatabaseHelper &db = DatabaseHelper::instance();
    putLocal(QStringLiteral("items"), QStringLiteral("unknown-state"), QStringLiteral("Local"), QStringLiteral("synced"));
    setLocalState(QStringLiteral("items"), QStringLiteral("unknown-state"), QVariant());
    w.put(QStringLiteral("items"), QStringLiteral("unknown-state"), documentOf(QStringLiteral("items"), QStringLiteral("Cloud")));
    Item untracked;
    untracked.id = QStringLiteral("untracked");
    untracked.description = QStringLiteral("Old");
    untracked.trackStock = false;
    db.insertItem(ItemProvider::_itemToMap(untracked));
    w.put(QStringLiteral("items"), QStringLiteral("untracked"), documentOf(QStringLiteral("items"), QStringLiteral("New")));
    db.transaction([&] {
        for (int i = 0; i < 501; ++i) {
            Item stale;
            stale.id = QStringLiteral("stale-%1").arg(i);
            stale.description = QStringLiteral("Stale %1").arg(i, 3, 10, QLatin1Char('0'));
            db.insert(QStringLiteral("items"), ItemProvider::_itemToMap(stale));
        }
    });

    fetch(w, QStringLiteral("items"));
    QCOMPARE(localLabel(QStringLiteral("items"), QStringLiteral("unknown-state")),
             std::optional<QString>(QStringLiteral("Local")));
    QCOMPARE(db.getItem(QStringLiteral("untracked"))->value(QStringLiteral("trackStock")).toInt(), 0);
    QCOMPARE(rowCount(QStringLiteral("items")), 2);

    // Gone from the cloud, the row without a sync state counts as synced.
    w.drop(QStringLiteral("items"), QStringLiteral("unknown-state"));
    fetch(w, QStringLiteral("items"));
    QCOMPARE(localLabel(QStringLiteral("items"), QStringLiteral("unknown-state")), std::nullopt);
}

void TstSyncPull::profileFollowsTheCloud_data()
{
    QTest::addColumn<bool>("inCloud");
    QTest::addColumn<QString>("writtenBy");
    QTest::addColumn<bool>("localProfile");
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("stageSent");
    QTest::newRow("no document") << false << QString() << true << false << false;
    QTest::newRow("another device") << true << kOtherDevice << true << true << true;
    QTest::newRow("this device") << true << kThisDevice << true << false << true;
    QTest::newRow("this device, no local profile") << true << kThisDevice << false << true << true;
    QTest::newRow("no writer named") << true << QString() << true << true << true;
}

void TstSyncPull::profileFollowsTheCloud()
{
    QFETCH(bool, inCloud);
    QFETCH(QString, writtenBy);
    QFETCH(bool, localProfile);
    QFETCH(bool, written);
    QFETCH(bool, stageSent);
    PullWorld w;
    ShopProfile local;
    local.name = QStringLiteral("Local Shop");
    local.address = QStringLiteral("Here");
    local.phone = QStringLiteral("1");
    local.proprietor = QStringLiteral("Me");
    local.gstNumber = QStringLiteral("LOCALGST");
    if (localProfile)
        AccountStorage::setProfileJson(
            QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(local.toMap())).toJson()));
    if (inCloud) {
        QVariantMap document{{QStringLiteral("name"), QStringLiteral("Cloud Shop")},
                             {QStringLiteral("address"), QStringLiteral("There")},
                             {QStringLiteral("phone"), QStringLiteral("2")},
                             {QStringLiteral("proprietor"), QStringLiteral("Asha")},
                             {QStringLiteral("gstNumber"), QStringLiteral("")},
                             {QStringLiteral("localLogoPath"), QVariant()}};
        if (!writtenBy.isEmpty())
            document.insert(QStringLiteral("lastUpdatedBy"), writtenBy);
        if (writtenBy == kThisDevice)
            w.putAsThisDevice(QStringLiteral("profile"), QStringLiteral("shop"), document);
        else
            w.put(QStringLiteral("profile"), QStringLiteral("shop"), document);
    }
    QSignalSpy stages(&SyncService::instance(), &SyncService::syncStream);
    fetch(w, QStringLiteral("profile"));

    const std::optional<QString> text = AccountStorage::getProfileJson();
    QCOMPARE(text.has_value(), localProfile || written);
    if (text) {
        const ShopProfile now = ShopProfile::fromMap(QJsonDocument::fromJson(text->toUtf8()).object().toVariantMap());
        QCOMPARE(now.name, written ? QStringLiteral("Cloud Shop") : QStringLiteral("Local Shop"));
        // A field the other device cleared comes back empty.
        QCOMPARE(now.gstNumber, std::optional<QString>(written ? QStringLiteral("") : QStringLiteral("LOCALGST")));
    }
    QCOMPARE(stagesOf(stages).contains(QStringLiteral("completed_profile")), stageSent);
}

void TstSyncPull::profileSideFiles()
{
    PullWorld w;
    AccountStorage::setDefaultPrintFormat(QStringLiteral("classic"));
    AccountStorage::setFavoriteBillTypes({QStringLiteral("School")});
    QVariantMap document{{QStringLiteral("name"), QStringLiteral("Cloud Shop")},
                         {QStringLiteral("address"), QStringLiteral("There")},
                         {QStringLiteral("phone"), QStringLiteral("2")},
                         {QStringLiteral("proprietor"), QStringLiteral("Asha")},
                         {QStringLiteral("defaultPrintFormat"), QStringLiteral("")},
                         {QStringLiteral("lastUpdatedBy"), kOtherDevice}};
    w.put(QStringLiteral("profile"), QStringLiteral("shop"), document);
    fetch(w, QStringLiteral("profile"));
    // An empty print format and no favourites leave the local files.
    QCOMPARE(AccountStorage::getDefaultPrintFormat(), std::optional<QString>(QStringLiteral("classic")));
    QCOMPARE(AccountStorage::getFavoriteBillTypes(), QStringList{QStringLiteral("School")});

    document.insert(QStringLiteral("defaultPrintFormat"), QStringLiteral("modern"));
    document.insert(QStringLiteral("favoriteBillTypes"), QVariantList{QStringLiteral("GST Bill"), qint64(3)});
    w.put(QStringLiteral("profile"), QStringLiteral("shop"), document);
    fetch(w, QStringLiteral("profile"));
    QCOMPARE(AccountStorage::getDefaultPrintFormat(), std::optional<QString>(QStringLiteral("modern")));
    QCOMPARE(AccountStorage::getFavoriteBillTypes(), (QStringList{QStringLiteral("GST Bill"), QStringLiteral("3")}));

    document.insert(QStringLiteral("favoriteBillTypes"), QVariantList{});
    w.put(QStringLiteral("profile"), QStringLiteral("shop"), document);
    fetch(w, QStringLiteral("profile"));
    QCOMPARE(AccountStorage::getFavoriteBillTypes(), QStringList{});
}

TAMRIVO_TEST_GUILESS_MAIN(TstSyncPull)
} // namespace tst_sync_pull
#include "tst_sync_pull.moc"
