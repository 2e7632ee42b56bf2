#pragma once

// A signed-in device against an empty devcloud, and records of every collection told apart by
// one label field: what the pull tests work with.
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
#include "services/sync/collections.h"
#include "services/sync/image_storage_service.h"
#include "services/sync/own_writes.h"
#include "services/sync/pull_pipeline.h"
#include "services/sync/sync_service.h"
#include "sync_test_names.h"
#include "test_env.h"
#include "utils/device_utils.h"

#include <QDirIterator>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>

namespace PullTests {

using namespace SyncTestNames;

inline const QString kThisDevice = QStringLiteral("windows_this-pc");
inline const QString kOtherDevice = QStringLiteral("windows_other-pc");

// 18:30 UTC, which is midnight of the next day in India.
inline QDateTime eveningUtc() { return QDateTime(QDate(2024, 3, 5), QTime(18, 30), Qt::UTC); }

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
        if (entity == kProfile)
            OwnWrites::noteProfileWritten(written->updateTimeText);
        else
            SyncCopies::put(entity, id, KeptCopy{written->fields, written->updateTimeText});
    }
    // A delete that leaves no record of itself: a pull sees it once it compares the whole
    // collection, as the first pull after a start does.
    void drop(const QString &entity, const QString &id) { awaitTask(FirestoreClient::deleteDocument(path(entity, id))); }
    // The app starts again: what one session learnt goes, the database and settings stay.
    void restart() { SyncService::instance().resetForTesting(); }
};

// ---- Records of every kind, told apart by one label field --------------------------------

inline bool keyedById(const QString &entity)
{
    return entity == kItems || entity == kCustomers;
}

inline QString labelColumn(const QString &entity)
{
    if (entity == kItems)
        return QStringLiteral("description");
    if (entity == kCustomers)
        return QStringLiteral("name");
    if (entity == kEntries || entity == kTaxInvoices)
        return QStringLiteral("customerName");
    return QStringLiteral("clientName");
}

// A cloud document of the kind whose label field holds label.
inline QVariantMap documentOf(const QString &entity, const QString &label, const QString &by = kOtherDevice)
{
    QVariantMap d{{labelColumn(entity), label}, {QStringLiteral("lastUpdatedBy"), by}};
    if (entity == kBills) {
        d.insert(QStringLiteral("invoiceNumber"), QStringLiteral("001"));
        d.insert(QStringLiteral("date"), eveningUtc());
        d.insert(QStringLiteral("total"), 10.0);
    } else if (entity == kEstimates) {
        d.insert(QStringLiteral("estimateNumber"), QStringLiteral("E-1"));
        d.insert(QStringLiteral("date"), eveningUtc());
    } else if (entity == kEntries) {
        d.insert(QStringLiteral("customerId"), QStringLiteral("c1"));
        d.insert(QStringLiteral("date"), eveningUtc());
        d.insert(QStringLiteral("amount"), 5.0);
        d.insert(QStringLiteral("type"), QStringLiteral("credit"));
    } else if (entity == kTaxInvoices) {
        d.insert(QStringLiteral("invoiceNo"), QStringLiteral("B-1"));
        d.insert(QStringLiteral("date"), QStringLiteral("05/03/2024"));
    } else if (entity == kItems) {
        d.insert(QStringLiteral("price"), 3.0);
    } else {
        d.insert(QStringLiteral("phone"), QStringLiteral("9876543210"));
        d.insert(QStringLiteral("createdAt"), eveningUtc());
    }
    return d;
}

// Stores a local record of the kind under key (an empty key leaves the remote id null).
inline void putLocal(const QString &entity, const QString &key, const QString &label, const QString &syncState,
              std::optional<qint64> id = std::nullopt)
{
    const std::optional<QString> remoteId = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
    const QDateTime now = QDateTime::currentDateTime();
    if (entity == kBills) {
        Invoice r = InvoiceFixtures::invoice(QStringLiteral("L-1"), 1);
        r.id = id;
        r.clientName = label;
        r.remoteId = remoteId;
        r.syncState = syncState;
        db().insertInvoice(r);
    } else if (entity == kEstimates) {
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
        db().insertEstimate(r);
    } else if (entity == kEntries) {
        TransactionEntry r;
        r.id = id;
        r.customerId = QStringLiteral("c1");
        r.customerName = label;
        r.date = now;
        r.amount = 1;
        r.type = QStringLiteral("debit");
        r.remoteId = remoteId;
        r.syncState = syncState;
        db().insertTransaction(r);
    } else if (entity == kTaxInvoices) {
        InvoiceTemplate r;
        r.id = id;
        r.invoiceNo = QStringLiteral("L-1");
        r.customerName = label;
        r.terms = QStringLiteral("Old terms");
        r.remoteId = remoteId;
        r.syncState = syncState;
        db().insertBusinessInvoice(r);
    } else if (entity == kItems) {
        Item r;
        r.id = key;
        r.description = label;
        r.syncState = syncState;
        db().insertItem(ItemProvider::_itemToMap(r));
    } else {
        Customer r;
        r.id = key;
        r.name = label;
        r.createdAt = now;
        r.syncState = syncState;
        db().insertCustomer(CustomerProvider::_customerToMap(r));
    }
}

inline QString keyColumn(const QString &entity)
{
    return keyedById(entity) ? QStringLiteral("id") : QStringLiteral("remoteId");
}

// The label of the local record with that key, or nothing when there is none.
inline std::optional<QString> localLabel(const QString &entity, const QString &key)
{
    const QList<QVariantMap> rows = db().rawQuery(
        QStringLiteral("SELECT %1 AS label FROM %2 WHERE %3 = ?").arg(labelColumn(entity), entity, keyColumn(entity)),
        {key});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first().value(QStringLiteral("label")).toString();
}

inline void setLocalState(const QString &entity, const QString &key, const QVariant &syncState)
{
    db().execute(
        QStringLiteral("UPDATE %1 SET syncState = ? WHERE %2 = ?").arg(entity, keyColumn(entity)), {syncState, key});
}

inline int rowCount(const QString &table)
{
    return db()
        .rawQuery(QStringLiteral("SELECT COUNT(*) AS c FROM %1").arg(table))
        .first()
        .value(QStringLiteral("c"))
        .toInt();
}

inline QStringList stagesOf(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << args.first().toString();
    return out;
}

inline const QStringList kRecordEntities{kBills,  kTaxInvoices,
                                  kEstimates, kEntries,
                                  kItems,     kCustomers};

// Pulls the collection as the sync does.
inline void pullCollection(const PullWorld &w, const QString &entity)
{
    awaitTask(SyncService::instance().pullPipeline().pull(collection(entity), w.uid));
}

} // namespace PullTests
