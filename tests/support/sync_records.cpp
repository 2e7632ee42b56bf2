/*
 * Adds, reads, edits and deletes sample records of six kinds, so that a sync test can treat them
 * alike. kindOf gives the table and column names for a kind, and the other functions build their
 * SQL from it. The functions that change a record write to the local database first and then tell
 * SyncService, which is what gives the next sync something to send. Pictures are real files under
 * the documents folder, and rows hold their paths.
 */
#include "sync_records.h"

#include "invoice_fixtures.h"
#include "models/customer_row.h"
#include "models/estimate.h"
#include "models/invoice_template.h"
#include "models/item_row.h"
#include "models/transaction_entry.h"
#include "platform/app_paths.h"
#include "platform/uuid.h"
#include "providers/customer_provider.h"
#include "providers/item_provider.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "sync_test_names.h"

#include <QDir>
#include <QFile>

namespace SyncRecords {
using namespace SyncTestNames;

// Bills, estimates and entries have empty image columns, which editRecord takes as a sign to leave
// pictures alone. Items and customers are keyed by id, the others by remoteId.
Kind kindOf(const QString &entity)
{
    if (entity == QLatin1String("invoices"))
        return {entity, QStringLiteral("remoteId"), QStringLiteral("clientName"), {}, {}};
    if (entity == QLatin1String("estimates"))
        return {entity, QStringLiteral("remoteId"), QStringLiteral("clientName"), {}, {}};
    if (entity == QLatin1String("transactions"))
        return {entity, QStringLiteral("remoteId"), QStringLiteral("customerName"), {}, {}};
    if (entity == QLatin1String("business_invoices"))
        return {entity, QStringLiteral("remoteId"), QStringLiteral("customerName"), QStringLiteral("localLogoPath"),
                QStringLiteral("logoUrl")};
    if (entity == QLatin1String("items"))
        return {entity, QStringLiteral("id"), QStringLiteral("description"), QStringLiteral("localImagePath"),
                QStringLiteral("imageUrl")};
    // An entity name not matched above ends up with the customer columns, so a new kind needs its
    // own case before this line.
    return {entity, QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("localPhotoPath"),
            QStringLiteral("photoUrl")};
}

// Stands in for a picture the user chose. The same name overwrites the earlier file, so two
// records added with the same kind of picture on one device share a path and its latest bytes.
QString pickedImage(const QString &name, const QByteArray &bytes)
{
    const QString dir = AppPaths::documents() + QStringLiteral("/picked");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".jpg");
    QFile file(path);
    // A short write ends the test as well, since a cut picture would otherwise show up later as a
    // sync fault.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the picked image");
    return path;
}

// Adds one unsynced record and returns the key by which rowOf and the edits find it. The label
// goes into the column kindOf names as labelColumn. The image is used for tax invoices, items and
// customers and ignored for the rest.
QString addRecord(const QString &entity, const QString &label, const QByteArray &image)
{
    const QString remoteId = Uuid::v4();
    const QDateTime when(QDate(2025, 3, 1), QTime(10, 0));
    if (entity == QLatin1String("invoices")) {
        Invoice r = InvoiceFixtures::invoice(QStringLiteral("101"), 2);
        // The fixture's local id is dropped, so that the new row does not claim an id already in
        // use.
        r.id.reset();
        r.clientName = label;
        r.syncState = QStringLiteral("new");
        r.remoteId = remoteId;
        db().insertInvoice(r);
    } else if (entity == QLatin1String("estimates")) {
        Estimate r;
        r.estimateNumber = QStringLiteral("EST-7");
        r.date = when;
        r.expiryDate = when.addDays(30);
        r.clientName = label;
        r.status = QStringLiteral("Draft");
        EstimateItem line;
        line.description = QStringLiteral("Notebook");
        line.quantity = 2;
        line.unitPrice = 50;
        line.total = 100;
        line.itemId = QStringLiteral("cat-1");
        r.items = {line};
        r.total = 100;
        r.syncState = QStringLiteral("new");
        r.remoteId = remoteId;
        db().insertEstimate(r);
    } else if (entity == QLatin1String("transactions")) {
        TransactionEntry r;
        // A fixed id; no such customer is added here, so a test that needs the customer must add
        // it.
        r.customerId = QStringLiteral("cust-1");
        r.customerName = label;
        r.date = when;
        r.amount = 250;
        r.type = QStringLiteral("credit");
        r.note = QStringLiteral("Cash");
        r.syncState = QStringLiteral("new");
        r.remoteId = remoteId;
        db().insertTransaction(r);
    } else if (entity == QLatin1String("business_invoices")) {
        InvoiceTemplate r = InvoiceFixtures::cementTaxInvoice(QStringLiteral("TI-7"), QStringLiteral("01/03/2025"),
                                                              QStringLiteral("10:00"), label);
        r.localLogoPath = pickedImage(QStringLiteral("logo"), image);
        r.syncState = QStringLiteral("new");
        r.remoteId = remoteId;
        db().insertBusinessInvoice(r);
    } else if (entity == QLatin1String("items")) {
        Item r;
        r.id = remoteId;
        r.description = label;
        r.price = 120;
        r.stockQuantity = 8;
        r.lowStockAlert = 2;
        r.localImagePath = pickedImage(QStringLiteral("item"), image);
        r.syncState = QStringLiteral("new");
        // Goes through the provider's own mapping, so the row has the same columns as one the app
        // saves.
        db().insertItem(ItemProvider::_itemToMap(r));
    } else {
        Customer r;
        r.id = remoteId;
        r.name = label;
        r.phone = QStringLiteral("9000000002");
        r.createdAt = when;
        r.inKhata = true;
        r.khataAddedAt = when;
        r.localPhotoPath = pickedImage(QStringLiteral("face"), image);
        r.syncState = QStringLiteral("new");
        db().insertCustomer(CustomerProvider::_customerToMap(r));
    }
    // Comes after the insert, so that a sync started by the mark would find the row already there.
    SyncService::instance().markDirty(entity);
    return remoteId;
}

std::optional<QVariantMap> rowOf(const Kind &kind, const QString &key)
{
    // Table and column names cannot be bound as parameters and are put into the text; the key is
    // bound.
    const QList<QVariantMap> rows =
        db().rawQuery(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(kind.table, kind.keyColumn), {key});
    return rows.isEmpty() ? std::nullopt : std::optional<QVariantMap>(rows.first());
}

// A file that cannot be opened gives empty bytes, the same as an empty file, so compare with the
// expected bytes rather than test for success.
QByteArray imageOf(const Kind &kind, const QVariantMap &row)
{
    QFile file(row.value(kind.pathColumn).toString());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Changes the label, and the picture too where the kind has one, in a single update.
void editRecord(const Kind &kind, const QString &key, const QString &label, const QByteArray &image)
{
    QString sql = QStringLiteral("UPDATE %1 SET %2 = ?, syncState = 'updated'").arg(kind.table, kind.labelColumn);
    // The values must follow the order of the question marks: label, then the picture's path if
    // there is one, then the key.
    QVariantList args{label};
    if (!kind.pathColumn.isEmpty()) {
        // The URL belongs to the old picture, so it is cleared together with the change of path;
        // otherwise the row would pair the new file with the old upload.
        sql += QStringLiteral(", %1 = ?, %2 = NULL").arg(kind.pathColumn, kind.urlColumn);
        args << pickedImage(QStringLiteral("edited"), image);
    }
    db().execute(sql + QStringLiteral(" WHERE %1 = ?").arg(kind.keyColumn), args << key);
    SyncService::instance().markDirty(kind.table);
}

void deleteRecord(const Kind &kind, const QString &key)
{
    db().execute(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(kind.table, kind.keyColumn), {key});
    // The row is gone and can carry no syncState, so the delete has to be queued by table and key.
    SyncService::instance().queueDelete(kind.table, key);
}

// Changes one column and leaves the rest of the row alone, including figures derived from it. The
// row is marked updated in the same statement, so the value and its mark cannot come apart.
void editColumn(const QString &entity, const QString &key, const QString &column, const QVariant &value)
{
    const Kind kind = kindOf(entity);
    db().execute(QStringLiteral("UPDATE %1 SET %2 = ?, syncState = 'updated' WHERE %3 = ?")
                     .arg(kind.table, column, kind.keyColumn),
                 {value, key});
    SyncService::instance().markDirty(kind.table);
}

} // namespace SyncRecords
