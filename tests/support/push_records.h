#pragma once

// The local records, pictures and stand-in uploads the push tests work with.
#include "invoice_fixtures.h"
#include "sync_test_names.h"
#include "models/customer.h"
#include "models/estimate.h"
#include "models/invoice.h"
#include "models/invoice_template.h"
#include "models/item.h"
#include "models/shop_profile.h"
#include "models/transaction_entry.h"
#include "platform/app_paths.h"
#include "providers/customer_provider.h"
#include "providers/item_provider.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper.h"
#include "services/sync/delete_pass.h"
#include "services/sync/pusher.h"
#include "services/sync/sync_service.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>

#include <chrono>
#include <functional>

namespace PushRecords {


inline constexpr qint64 kNowMs = 1'741'000'000'000; // the fixed clock
// The same value as plain decimal digits, "1741000000000".
inline const QString kNow = QString::number(kNowMs);

inline SyncService &service() { return SyncService::instance(); }

// The pending-delete pass's cloud, but for image files, which never go.
struct ImagesStay : DeletePass::Cloud {
    QCoro::Task<bool> deleteDocument(QString uid, QString collection, QString docId) override
    {
        // Goes to the pass's own cloud, because this object takes the place of the cloud in use:
        // document deletes still happen for real.
        return service().deletePass().ownCloud().deleteDocument(uid, collection, docId);
    }
    QCoro::Task<bool> deleteImage(QString) override { return stays(); }
    // Static, so the coroutine keeps no pointer to the object; false reports the image as not
    // deleted.
    static QCoro::Task<bool> stays() { co_return false; }
};
using namespace SyncTestNames;

// Collects the stages sent while run() is executing. Work that run() merely starts goes unrecorded
// once it returns, so run() has to wait for the push to end.
inline QStringList stagesOf(const std::function<void()> &run)
{
    QStringList stages;
    auto conn = QObject::connect(&service(), &SyncService::syncStream, [&](const QString &s) { stages << s; });
    // run() may throw: the connection must not outlive the list it fills.
    const auto disconnect = qScopeGuard([&conn] { QObject::disconnect(conn); });
    run();
    return stages;
}

// The routine's own completion stage: sent before the pending-delete pass, which ends with
// completion stages of its own.
inline bool completedByPush(const QStringList &stages, const QString &entity)
{
    // Both lookups find the first occurrence: "completed_invoices" at 0 and "processing_deletes"
    // at 1 give true, while the same two in reverse order give false. Without a
    // "processing_deletes" stage the second index is -1 and the answer is false.
    const qsizetype at = stages.indexOf(QStringLiteral("completed_") + entity);
    return at >= 0 && at < stages.indexOf(QStringLiteral("processing_deletes"));
}

// An image file in the device's documents folder.
inline QString imageFile(const QString &folder, const QString &name, const QByteArray &bytes = QByteArrayLiteral("JPEGDATA"))
{
    // The name comes without its extension, which is added below. An existing file of that name is
    // overwritten, and the file is closed by the time the caller has the path.
    const QString dir = AppPaths::documents() + QLatin1Char('/') + folder;
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".jpg");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

inline QString urlFor(const QString &folder, const QString &name)
{
    return QStringLiteral("https://files.test/") + folder + QLatin1Char('/') + name + QStringLiteral(".jpg");
}

// Accepts a lower-case version 4 UUID without braces: the third group starts with 4, the fourth
// with 8, 9, a or b. A missing value is no UUID.
inline bool isUuid(const std::optional<QString> &v)
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    return v && re.match(*v).hasMatch();
}

// ---- Records in the local store ------------------------------------------------------------

inline qint64 addInvoice(const QString &number, const QString &state, std::optional<QString> remoteId = std::nullopt)
{
    Invoice v = InvoiceFixtures::invoice(number, 2);
    v.syncState = state;
    // Left out, the remote id stays empty, as for a record the cloud has not seen.
    v.remoteId = std::move(remoteId);
    return db().insertInvoice(v);
}

// Stores an estimate with one line and returns its local id. The number is the same on each call,
// so tell several apart by that id.
inline qint64 addEstimate(const QString &state)
{
    Estimate e;
    e.estimateNumber = QStringLiteral("EST-1");
    e.date = QDateTime(QDate(2025, 2, 1), QTime(10, 0));
    // 30 days after 1 February 2025 is 3 March 2025, 10:00.
    e.expiryDate = e.date.addDays(30);
    e.clientName = QStringLiteral("Meera");
    e.status = QStringLiteral("Draft");
    EstimateItem line;
    line.description = QStringLiteral("Notebook");
    line.quantity = 2;
    line.unitPrice = 50;
    // Totals are set by hand to agree with the line: 2 x 50 = 100.
    line.total = 100;
    e.items = {line};
    e.total = 100;
    e.syncState = state;
    return db().insertEstimate(e);
}

inline qint64 addTransaction(const QString &state)
{
    TransactionEntry t;
    t.customerId = QStringLiteral("cust-1");
    t.customerName = QStringLiteral("Kiran");
    t.date = QDateTime(QDate(2025, 3, 1), QTime(9, 0));
    t.amount = 250;
    t.type = QStringLiteral("debit");
    t.syncState = state;
    return db().insertTransaction(t);
}

// Builds the record without storing it, so a test can change fields before inserting it.
inline InvoiceTemplate businessInvoice(const QString &state)
{
    InvoiceTemplate t = InvoiceFixtures::cementTaxInvoice(QStringLiteral("TI-1"), QStringLiteral("05/03/2025"),
                                                          QStringLiteral("14:20"), QStringLiteral("Asha Traders"));
    t.stateCode = QStringLiteral("27");
    t.syncState = state;
    return t;
}

inline qint64 addBusinessInvoice(const QString &state) { return db().insertBusinessInvoice(businessInvoice(state)); }

// The id becomes part of the name ("c1" gives "Kiran c1"), which keeps several customers apart;
// the phone number is shared by them all.
inline Customer newCustomer(const QString &id, const QString &state)
{
    Customer c;
    c.id = id;
    c.name = QStringLiteral("Kiran ") + id;
    c.phone = QStringLiteral("9000000002");
    c.createdAt = QDateTime(QDate(2025, 1, 1), QTime(8, 0));
    c.syncState = state;
    return c;
}

// Goes through the provider's own map conversion, so the row has the form the app itself reads and
// writes.
inline void storeCustomer(const Customer &c) { db().insertCustomer(CustomerProvider::_customerToMap(c)); }
// The customer must already be stored, since the lookup's result is dereferenced directly.
inline Customer storedCustomer(const QString &id) { return CustomerProvider::_customerFromMap(*db().getCustomer(id)); }

inline Item newItem(const QString &id, const QString &state)
{
    Item i;
    i.id = id;
    i.description = QStringLiteral("Rice ") + id;
    i.price = 120;
    i.syncState = state;
    return i;
}

inline void storeItem(const Item &i) { db().insertItem(ItemProvider::_itemToMap(i)); }
inline Item storedItem(const QString &id) { return ItemProvider::_itemFromMap(*db().getItem(id)); }

// Saves the profile as compact JSON text in the account's storage, not as a database row;
// storedProfile() reverses the steps and needs a profile to be there.
inline void storeProfile(const ShopProfile &p)
{
    AccountStorage::setProfileJson(
        QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(p.toMap())).toJson(QJsonDocument::Compact)));
}

inline ShopProfile storedProfile()
{
    return ShopProfile::fromMap(QJsonDocument::fromJson(AccountStorage::getProfileJson()->toUtf8()).object().toVariantMap());
}

inline ShopProfile shopProfile()
{
    ShopProfile p;
    p.name = QStringLiteral("Ravi Stores");
    p.address = QStringLiteral("FC Road");
    p.phone = QStringLiteral("9123456780");
    p.proprietor = QStringLiteral("Ravi");
    return p;
}

// The local id, remote id and sync state of one record of the entity.
struct Row {
    std::optional<QString> remoteId;
    QString syncState;
};

// Takes the local id that addRecord() returned for the same entity, and the record must still
// exist. Names other than the three compared here are read as business invoices, so customers and
// items need storedCustomer() and storedItem() instead.
inline Row rowOf(const QString &entity, qint64 id)
{
    if (entity == QLatin1String("invoices")) {
        const Invoice v = *db().getInvoice(id);
        return {v.remoteId, v.syncState};
    }
    if (entity == QLatin1String("estimates")) {
        const Estimate e = *db().getEstimate(id);
        return {e.remoteId, e.syncState};
    }
    if (entity == QLatin1String("transactions")) {
        const TransactionEntry t = *db().getTransaction(id);
        return {t.remoteId, t.syncState};
    }
    const InvoiceTemplate t = *db().getBusinessInvoice(id);
    return {t.remoteId, t.syncState};
}

// Pairs with rowOf() and has the same fallback to a business invoice. An invoice's number is made
// from its state, so two invoices added in one state share a number.
inline qint64 addRecord(const QString &entity, const QString &state)
{
    if (entity == QLatin1String("invoices"))
        return addInvoice(QStringLiteral("I-") + state, state);
    if (entity == QLatin1String("estimates"))
        return addEstimate(state);
    if (entity == QLatin1String("transactions"))
        return addTransaction(state);
    return addBusinessInvoice(state);
}


// Records the uploads asked for and answers each with a URL, or nothing when told to fail.
struct Uploads {
    // An upload told to fail is listed too. Eight bytes named "a" for folder "photos" give
    // "photos/a:8".
    QStringList calls; // "<folder>/<name>:<byte count>"
    bool fail = false;
    // Called after the upload is listed and before it is answered, so it can edit a record in the
    // middle of a push. It may stay unset.
    std::function<void()> during; // runs while an upload is in flight
};

// Keeps the pointer, not a copy: the Uploads object must outlive every push that uses this
// uploader.
inline void standInUploads(Uploads *uploads)
{
    service().pusher().setUploader(
        [uploads](QString name, QString folder, QByteArray bytes) -> QCoro::Task<std::optional<QString>> {
            uploads->calls << QStringLiteral("%1/%2:%3").arg(folder, name).arg(bytes.size());
            if (uploads->during)
                uploads->during();
            // Really suspends, so the push goes back to the event loop with the upload still open
            // instead of getting its answer at once.
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            // Read after the wait, so during() can still decide that this very upload fails.
            if (uploads->fail)
                co_return std::nullopt;
            co_return urlFor(folder, name);
        });
    // The stand-in files live nowhere, so the pass at the end of a push cannot delete them:
    // queued image deletes stay listed, for the test to see what the push queued.
    static ImagesStay imagesStay;
    // The pass gets a bare pointer, hence the static object, which stays valid after this function
    // returns.
    service().deletePass().setCloud(&imagesStay);
}

} // namespace PushRecords
