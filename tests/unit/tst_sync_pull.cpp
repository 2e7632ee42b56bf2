// The pull of the records keyed by a cloud id (bills, tax invoices, estimates, khata entries),
// and what every pull shares: what it selects to merge, what it removes, what a bad document costs.
#include "pull_world.h"
#include "services/sync/sync_notices.h"
#include "services/sync/collections.h"
#include "services/sync/pull_pipeline.h"
#include "services/sync/sync_copies.h"
#include "test_main.h"

#include <QtTest>

namespace tst_sync_pull {

using namespace PullTests;

class TstSyncPull : public QObject {
    Q_OBJECT
private slots:
    void selectChoosesWhatToMerge_data();
    void selectChoosesWhatToMerge();
    void selectPutsTheNewestFirst();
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
};

namespace {
// A listed bill document with that id and fields, as the listing hands it over.
FirestoreDocument listedBill(const PullWorld &w, const QString &id, const QVariantMap &fields)
{
    FirestoreDocument d;
    d.path = w.cloud.userPath(QStringLiteral("invoices/") + id).section(QLatin1Char('/'), -4);
    d.id = id;
    d.fields = fields;
    d.updateTimeText = QStringLiteral("2024-03-05T18:30:00.000000Z");
    return d;
}

QStringList keysChosen(const QList<PullPipeline::Pulled> &chosen)
{
    QStringList keys;
    for (const PullPipeline::Pulled &pulled : chosen)
        keys << pulled.key;
    return keys;
}

// A bill this device wrote with its mark "m1", as the cloud holds it.
QVariantMap ownWrite()
{
    QVariantMap d = documentOf(kBills, QStringLiteral("Mine"), kThisDevice);
    d.insert(SyncCopies::markField(), QVariantMap{{kThisDevice, QStringLiteral("m1")}});
    return d;
}
} // namespace

void TstSyncPull::selectChoosesWhatToMerge_data()
{
    QTest::addColumn<QVariantMap>("fields");
    QTest::addColumn<QString>("error");      // the listing could not read its fields
    QTest::addColumn<bool>("known");         // held here as the cloud has it
    QTest::addColumn<bool>("heldHere");      // a local row carries its key
    QTest::addColumn<bool>("sentUnseen");    // this device sent its mark "m1" without an answer
    QTest::addColumn<bool>("deletedHere");   // queued for deletion here
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<QString>("told");       // a line of the sync's result, or of the log

    const QVariantMap theirs = documentOf(kBills, QStringLiteral("Theirs"));
    QTest::newRow("another device's write") << theirs << QString() << false << true << false << false << true << QString();
    QTest::newRow("another device's write, new here")
        << theirs << QString() << false << false << false << false << true << QString();
    QTest::newRow("own write held here") << ownWrite() << QString() << false << true << true << false << false << QString();
    // After a reinstall nothing here holds it: it comes back whoever wrote it.
    QTest::newRow("own write without a local copy")
        << ownWrite() << QString() << false << false << true << false << true << QString();
    // Stamped by this device but not with a write it waits on: an edit elsewhere kept the name.
    QTest::newRow("own name, no write waiting") << ownWrite() << QString() << false << true << false << false << true
                                                << QString();
    QTest::newRow("deleted here") << theirs << QString() << false << true << false << true << false << QString();
    QTest::newRow("held as the cloud has it") << QVariantMap() << QString() << true << true << false << false << false
                                              << QString();
    QTest::newRow("unreadable fields") << QVariantMap() << QStringLiteral("bad date") << false << true << false << false
                                       << false << QStringLiteral("Sync: Skipping invoice document doc-1: bad date");
    QVariantMap elsewhere = theirs;
    elsewhere.insert(QStringLiteral("remoteId"), QStringLiteral("other"));
    QTest::newRow("key field naming another document")
        << elsewhere << QString() << false << true << false << false << false
        << QStringLiteral("its remoteId is \"other\", not its document id");
}

// Every listed key counts as seen, so the deletion pass spares it, whether merged or not.
void TstSyncPull::selectChoosesWhatToMerge()
{
    QFETCH(QVariantMap, fields);
    QFETCH(QString, error);
    QFETCH(bool, known);
    QFETCH(bool, heldHere);
    QFETCH(bool, sentUnseen);
    QFETCH(bool, deletedHere);
    QFETCH(bool, chosen);
    QFETCH(QString, told);
    PullWorld w;
    const QString id = QStringLiteral("doc-1");
    if (heldHere)
        putLocal(kBills, id, QStringLiteral("Local"), QStringLiteral("synced"));
    if (sentUnseen)
        SyncCopies::addPending(kBills, id, SyncCopies::PendingWrite{.mark = QStringLiteral("m1")});
    if (deletedHere)
        SyncService::instance().queueDelete(kBills, id);
    QList<FirestoreDocument> documents{listedBill(w, QStringLiteral("before"), documentOf(kBills,
                                                                                             QStringLiteral("Before"))),
                                       listedBill(w, id, fields)};
    documents[1].error = error;
    documents[1].known = known;

    PullPipeline &pipeline = SyncService::instance().pullPipeline();
    const CollectionSpec &bills = collection(kBills);
    PullPipeline::Context context = pipeline.start(bills);
    const QList<PullPipeline::Pulled> picked = awaitTask(pipeline.select(documents, bills, context, w.uid, false));

    QStringList expected{QStringLiteral("before")};
    if (chosen)
        expected << id;
    QCOMPARE(keysChosen(picked), expected);
    QVERIFY(picked.first().document == &documents[0]);
    QVERIFY(context.seen.contains(id));
    QVERIFY(context.seen.contains(QStringLiteral("before")));
    if (!told.isEmpty())
        QVERIFY2(LogCapture::has(told) || SyncService::instance().syncNotices().skippedRecords().join(QLatin1Char('\n')).contains(told),
                 qPrintable(told));
    else
        QCOMPARE(SyncService::instance().syncNotices().skippedRecords(), QStringList{});
}

// Bills, estimates and entries are stored newest first, so a long restore shows the recent ones
// early; one without a readable date comes after, in its listed place.
void TstSyncPull::selectPutsTheNewestFirst()
{
    PullWorld w;
    const auto dated = [&w](const QString &id, const QVariant &date) {
        QVariantMap fields = documentOf(kBills, id);
        fields.insert(QStringLiteral("date"), date);
        return listedBill(w, id, fields);
    };
    const QDateTime day = eveningUtc();
    QList<FirestoreDocument> documents{dated(QStringLiteral("old"), day.addDays(-30)),
                                       dated(QStringLiteral("undated"), QStringLiteral("05/03/2024")),
                                       dated(QStringLiteral("new"), day),
                                       dated(QStringLiteral("middle"), day.addDays(-2)),
                                       dated(QStringLiteral("undated-too"), QVariant())};
    PullPipeline &pipeline = SyncService::instance().pullPipeline();
    const CollectionSpec &bills = collection(kBills);
    PullPipeline::Context context = pipeline.start(bills);
    const QStringList newestFirst =
        keysChosen(awaitTask(pipeline.select(documents, bills, context, w.uid, true)));
    QCOMPARE(newestFirst, (QStringList{QStringLiteral("new"), QStringLiteral("middle"), QStringLiteral("old"),
                                       QStringLiteral("undated"), QStringLiteral("undated-too")}));
    PullPipeline::Context again = pipeline.start(bills);
    const QStringList listed = keysChosen(awaitTask(pipeline.select(documents, bills, again, w.uid, false)));
    QCOMPARE(listed, (QStringList{QStringLiteral("old"), QStringLiteral("undated"), QStringLiteral("new"),
                                  QStringLiteral("middle"), QStringLiteral("undated-too")}));
}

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

    pullCollection(w, entity);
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
    pullCollection(w, entity);
    QCOMPARE(localLabel(entity, QStringLiteral("k1")), std::optional<QString>(QStringLiteral("Second")));
    QCOMPARE(localLabel(entity, QStringLiteral("mine")), std::optional<QString>(QStringLiteral("Mine")));

    // Unpushed changes are neither overwritten nor deleted.
    setLocalState(entity, QStringLiteral("k1"), QStringLiteral("updated"));
    w.put(entity, QStringLiteral("k1"), documentOf(entity, QStringLiteral("Third")));
    pullCollection(w, entity);
    QCOMPARE(localLabel(entity, QStringLiteral("k1")), std::optional<QString>(QStringLiteral("Second")));
    w.drop(entity, QStringLiteral("k1"));
    w.restart();
    pullCollection(w, entity);
    QCOMPARE(localLabel(entity, QStringLiteral("k1")), std::optional<QString>(QStringLiteral("Second")));

    // Once synced, a row whose document is gone goes too.
    setLocalState(entity, QStringLiteral("k1"), QStringLiteral("synced"));
    pullCollection(w, entity);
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
    w.put(kBills, QStringLiteral("rid-1"),
          {{QStringLiteral("remoteId"), QStringLiteral("rid-1")}, {QStringLiteral("id"), qint64(7)},
           {QStringLiteral("invoiceNumber"), QStringLiteral("007")}, {QStringLiteral("date"), eveningUtc()},
           {QStringLiteral("total"), qint64(100)}, {QStringLiteral("cgstRate"), QVariant()},
           {QStringLiteral("paidAmount"), 40.0}, {QStringLiteral("items"), lines},
           {QStringLiteral("lastUpdatedBy"), kOtherDevice}});
    w.put(kEstimates, QStringLiteral("est-1"),
          {{QStringLiteral("estimateNumber"), QStringLiteral("E-9")}, {QStringLiteral("items"), lines}});
    w.put(kEntries, QStringLiteral("tx-1"),
          {{QStringLiteral("id"), 3.9}, {QStringLiteral("amount"), qint64(250)}, {QStringLiteral("invoiceId"), qint64(12)},
           {QStringLiteral("date"), eveningUtc()}});
    pullCollection(w, kBills);
    pullCollection(w, kEstimates);
    pullCollection(w, kEntries);

    const std::optional<Invoice> invoice = db().getInvoiceByRemoteId(QStringLiteral("rid-1"));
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

    const std::optional<Estimate> estimate = db().getEstimateByRemoteId(QStringLiteral("est-1"));
    QVERIFY(estimate);
    QCOMPARE(estimate->status, QStringLiteral("Draft"));
    QCOMPARE(estimate->items.size(), 2);
    QCOMPARE(estimate->items[0].itemId, std::optional<QString>(QStringLiteral("cat-1")));

    const std::optional<TransactionEntry> entry = db().getTransactionByRemoteId(QStringLiteral("tx-1"));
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
    pullCollection(w, entity);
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
        << kBills << QStringLiteral("mine") << QStringLiteral("synced") << false;
    // A synced bill never linked to a document is this record's earlier copy.
    QTest::newRow("invoice held by an unlinked synced bill")
        << kBills << QString() << QStringLiteral("synced") << true;
    QTest::newRow("invoice held by an unlinked unpushed bill")
        << kBills << QString() << QStringLiteral("new") << false;
    QTest::newRow("estimate") << kEstimates << QStringLiteral("mine") << QStringLiteral("synced")
                              << false;
    QTest::newRow("unpushed estimate") << kEstimates << QString() << QStringLiteral("new") << false;
    QTest::newRow("khata entry") << kEntries << QStringLiteral("mine")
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
    pullCollection(w, entity);

    const QList<QVariantMap> rows = db().rawQuery(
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
        {kBills, {QStringLiteral("total"), QStringLiteral("100")}},
        {kTaxInvoices,
         {QStringLiteral("items"), QVariantList{QVariantMap{{QStringLiteral("sno"), 1}}}}},
        {kEstimates, {QStringLiteral("subtotal"), QStringLiteral("x")}},
        {kEntries, {QStringLiteral("amount"), true}},
        {kItems, {QStringLiteral("price"), QStringLiteral("3")}},
        {kCustomers, {QStringLiteral("createdAt"), QStringLiteral("yesterday")}},
    };
    for (const QString &entity : kRecordEntities) {
        QVariantMap bad = documentOf(entity, QStringLiteral("Bad"));
        bad.insert(badField.value(entity).first, badField.value(entity).second);
        w.put(entity, QStringLiteral("bad"), bad);
        w.put(entity, QStringLiteral("good"), documentOf(entity, QStringLiteral("Good")));
        putLocal(entity, QStringLiteral("bad"), QStringLiteral("Local"), QStringLiteral("synced"));
    }
    // A profile without its required texts is skipped too.
    w.put(kProfile, QStringLiteral("shop"), {{QStringLiteral("name"), 42}});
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
        {kBills, QStringLiteral("invoice")},
        {kTaxInvoices, QStringLiteral("business invoice")},
        {kEstimates, QStringLiteral("estimate")},
        {kEntries, QStringLiteral("transaction")},
        {kItems, QStringLiteral("item")},
        {kCustomers, QStringLiteral("customer")},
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
    plantRaw(w.devCloud(), w.path(kProfile, QStringLiteral("shop")),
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
        QCOMPARE(e.collections(), (QStringList{kItems, kEstimates}));
    }
    QCOMPARE(SyncService::instance().failedCollections(),
             (QStringList{kItems, kEstimates}));
    QVERIFY(LogCapture::has(QStringLiteral("Sync: Fetching items failed: ")));
    QVERIFY(LogCapture::has(QStringLiteral("Sync: Fetching estimates failed: ")));
    for (const QString &entity : kRecordEntities) {
        const bool failed = entity == kItems || entity == kEstimates;
        QCOMPARE(localLabel(entity, QStringLiteral("good")),
                 failed ? std::optional<QString>() : std::optional<QString>(QStringLiteral("Good")));
    }

    // The sync reports the outcome as failed and names the collections.
    SyncService::instance().resetForTesting();
    FakeConnectivity::install({QStringLiteral("wifi")});
    QCOMPARE(awaitTask(SyncService::instance().syncNow()), SyncOutcome::Failed);
    QCOMPARE(SyncService::instance().failedCollections(),
             (QStringList{kItems, kEstimates}));
    QVERIFY(LogCapture::has(QStringLiteral("Sync: Full sync failed: Could not fetch items, estimates")));
}

void TstSyncPull::unstorableRecordIsUndoneAlone_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("lineTable"); // empty: the record has no lines
    QTest::newRow("invoices") << kBills << QStringLiteral("invoice")
                              << QStringLiteral("invoice_items");
    QTest::newRow("estimates") << kEstimates << QStringLiteral("estimate")
                               << QStringLiteral("estimate_items");
    QTest::newRow("transactions") << kEntries << QStringLiteral("transaction") << QString();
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
    putLocal(entity, QStringLiteral("held"), QStringLiteral("Local"), QStringLiteral("synced"));
    const QString ownerColumn = entity == kBills ? QStringLiteral("invoiceId")
                                                                    : QStringLiteral("estimateId");
    auto linesOf = [&](const QString &key) {
        return db().rawQuery(QStringLiteral("SELECT COUNT(*) AS c FROM %1 WHERE %2 = (SELECT id FROM %3 WHERE remoteId = ?)")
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
        db().execute(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON %2 WHEN NEW.%3 = 'Poison' "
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
    pullCollection(w, entity);

    QCOMPARE(localLabel(entity, QStringLiteral("good")), std::optional<QString>(QStringLiteral("Good")));
    QCOMPARE(localLabel(entity, QStringLiteral("new")), std::nullopt);
    QCOMPARE(localLabel(entity, QStringLiteral("held")), std::optional<QString>(QStringLiteral("Local")));
    if (!lineTable.isEmpty()) {
        QCOMPARE(linesOf(QStringLiteral("held")), heldLines);
        QCOMPARE(db().rawQuery(QStringLiteral("SELECT id FROM %1 WHERE description = 'Fine'").arg(lineTable)).size(), 0);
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
        QVERIFY_THROWS_EXCEPTION(std::exception, pullCollection(w, entity));
        QCOMPARE(localLabel(entity, QStringLiteral("kept")), std::optional<QString>(QStringLiteral("Kept")));
    }
    QVERIFY(stages.isEmpty());

    w.devCloud().setInterceptor({});
    for (const QString &entity : kRecordEntities) {
        pullCollection(w, entity);
        QCOMPARE(rowCount(entity), 0);
    }
}

TAMRIVO_TEST_GUILESS_MAIN(TstSyncPull)
} // namespace tst_sync_pull
#include "tst_sync_pull.moc"
