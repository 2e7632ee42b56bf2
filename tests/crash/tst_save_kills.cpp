// A crash never leaves a save half-done or a saved row behind: a child process (save_worker)
// saves bills, edits, estimate conversions, business invoices and deletes through the state
// holders in a loop and is killed (SIGKILL) at a random moment, over and over on the same
// account. After each kill the database must hold whole saves only, and a push must take
// every saved row to the cloud.
#include "await_task.h"
#include "cloud_fixture.h"

#include "models/estimate.h"
#include "models/invoice.h"
#include "models/invoice_template.h"
#include "models/item.h"
#include "platform/account_scope.h"
#include "platform/preferences.h"
#include "providers/item_provider.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

class TstSaveKills : public QObject {
    Q_OBJECT
private slots:
    void killedSavesLeaveNothingHalfDone();
};

namespace {

constexpr int kTrials = 100;
constexpr double kInitialStock = 100000;

DatabaseHelper &db() { return DatabaseHelper::instance(); }

QVariant single(const QString &sql)
{
    const QList<QVariantMap> rows = db().rawQuery(sql);
    return rows.isEmpty() || rows.first().isEmpty() ? QVariant() : rows.first().first();
}

// Item id -> stock taken by the stored bills (those that take stock) and business invoices.
QHash<QString, double> stockTaken()
{
    QHash<QString, double> taken;
    QList<qint64> ids;
    for (const QVariantMap &row : db().rawQuery(QStringLiteral("SELECT id FROM invoices")))
        ids << row.value(QStringLiteral("id")).toLongLong();
    for (const Invoice &bill : db().getInvoices(ids)) {
        if (!bill.takesStock())
            continue;
        for (const InvoiceItem &line : bill.items)
            if (line.itemId && !line.itemId->isEmpty())
                taken[*line.itemId] += line.quantity;
    }
    for (const InvoiceTemplate &invoice : db().getAllBusinessInvoices()) {
        for (const invoice_template::InvoiceItem &line : invoice.items) {
            const double q = line.quantity.toDouble();
            if (line.itemId && !line.itemId->isEmpty() && q > 0)
                taken[*line.itemId] += q;
        }
    }
    return taken;
}

// Everything a whole save leaves behind; the first thing found out of step, or "".
QString halfDoneSave()
{
    const QString integrity = single(QStringLiteral("PRAGMA integrity_check")).toString();
    if (integrity != QLatin1String("ok"))
        return QStringLiteral("integrity check: ") + integrity;

    const char *orphans[][3] = {{"invoice_items", "invoiceId", "invoices"},
                                {"estimate_items", "estimateId", "estimates"},
                                {"business_invoice_items", "invoiceId", "business_invoices"}};
    for (const auto &[lines, key, owners] : orphans) {
        const int n = single(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 NOT IN (SELECT id FROM %3)")
                                 .arg(QLatin1String(lines), QLatin1String(key), QLatin1String(owners)))
                          .toInt();
        if (n > 0)
            return QStringLiteral("%1 lines without their record in %2").arg(n).arg(QLatin1String(owners));
    }

    const QHash<QString, double> taken = stockTaken();
    for (const QVariantMap &row : db().rawQuery(QStringLiteral("SELECT id, stockQuantity FROM items"))) {
        const QString id = row.value(QStringLiteral("id")).toString();
        const double stock = row.value(QStringLiteral("stockQuantity")).toDouble();
        if (qAbs(stock - (kInitialStock - taken.value(id))) > 1e-6)
            return QStringLiteral("item %1 has stock %2, the stored bills took %3 of %4")
                .arg(id)
                .arg(stock)
                .arg(taken.value(id))
                .arg(kInitialStock);
    }

    for (const InvoiceTemplate &invoice : db().getAllBusinessInvoices()) {
        const std::optional<Invoice> copy = db().getInvoiceByRemoteId(invoice.remoteId.value_or(QString()));
        if (!copy)
            return QStringLiteral("business invoice %1 without its history copy").arg(invoice.invoiceNo);
        if (copy->clientName != invoice.customerName || copy->invoiceNumber != invoice.invoiceNo)
            return QStringLiteral("history copy of %1 names %2, the invoice %3")
                .arg(invoice.invoiceNo, copy->clientName, invoice.customerName);
    }
    const int strayCopies = single(QStringLiteral("SELECT COUNT(*) FROM invoices WHERE billType = 'TAX INVOICE' AND "
                                                  "remoteId NOT IN (SELECT remoteId FROM business_invoices)"))
                                .toInt();
    if (strayCopies > 0)
        return QStringLiteral("%1 history copies without their business invoice").arg(strayCopies);

    for (const QVariantMap &row :
         db().rawQuery(QStringLiteral("SELECT notes FROM invoices WHERE notes LIKE 'estimate:%'"))) {
        const qint64 estimate = row.value(QStringLiteral("notes")).toString().section(QLatin1Char(':'), 1).toLongLong();
        if (db().getEstimate(estimate))
            return QStringLiteral("estimate %1 still stored beside the bill it became").arg(estimate);
    }
    return QString();
}

int unsyncedRows()
{
    int n = 0;
    for (const char *table : {"invoices", "estimates", "business_invoices", "items", "customers", "transactions"})
        n += single(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE syncState IS NOT 'synced'").arg(QLatin1String(table)))
                 .toInt();
    return n;
}

// Remote ids (ids for items) of the account's documents of one collection in the cloud.
QSet<QString> cloudIds(DevCloud &cloud, const QString &uid, const QString &entity)
{
    QSet<QString> out;
    QSqlQuery q(cloud.database());
    q.prepare(QStringLiteral("SELECT path FROM fs_documents WHERE parent = ?"));
    q.addBindValue(QStringLiteral("users/%1/%2").arg(uid, entity));
    if (q.exec())
        while (q.next())
            out.insert(q.value(0).toString().section(QLatin1Char('/'), -1));
    return out;
}

QSet<QString> localIds(const QString &sql)
{
    QSet<QString> out;
    for (const QVariantMap &row : db().rawQuery(sql))
        out.insert(row.first().toString());
    return out;
}

} // namespace

void TstSaveKills::killedSavesLeaveNothingHalfDone()
{
    SignedInCloud account(QStringLiteral("kills@example.com"));
    AccountScope::setUid(account.uid);
    const QString preferences = account.env.root() + QStringLiteral("/preferences.ini");
    Preferences::setInstance(std::make_unique<SettingsPreferences>(preferences));
    for (int k = 1; k <= 6; ++k) {
        Item item;
        item.id = QStringLiteral("item-%1").arg(k);
        item.description = QStringLiteral("Stocked %1").arg(k);
        item.price = 10;
        item.stockQuantity = kInitialStock;
        item.lowStockAlert = 5;
        db().insertItem(ItemProvider::_itemToMap(item));
    }

    QRandomGenerator random(QRandomGenerator::global()->generate());
    QElapsedTimer clock;
    clock.start();
    for (int trial = 1; trial <= kTrials; ++trial) {
        // The child works on the files alone while it runs.
        DatabaseHelper::closeConnection();
        QProcess worker;
        worker.start(QStringLiteral(TAMRIVO_SAVE_WORKER),
                     {account.env.root(), account.uid, preferences, QString::number(random.generate())});
        QVERIFY2(worker.waitForReadyRead(60000), worker.readAllStandardError().constData());
        QCOMPARE(worker.readLine().trimmed(), QByteArray("ready"));
        // The kill's moment is the point of the test: any time within the first saves.
        QThread::msleep(random.bounded(5, 150));
        worker.kill();
        QVERIFY(worker.waitForFinished(60000));
        QVERIFY2(worker.exitStatus() == QProcess::CrashExit,
                 qPrintable(QStringLiteral("the worker stopped by itself: ") + QString::fromUtf8(worker.readAllStandardError())));

        // As the app starts again: the database and the preferences as the kill left them.
        DatabaseHelper::reset();
        Preferences::setInstance(std::make_unique<SettingsPreferences>(preferences));
        const QString fault = halfDoneSave();
        QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("trial %1: %2").arg(trial).arg(fault)));
        awaitTask(SyncService::instance().pushAllDirtyNow());
        QVERIFY2(unsyncedRows() == 0,
                 qPrintable(QStringLiteral("trial %1: %2 saved rows not pushed").arg(trial).arg(unsyncedRows())));
    }

    // Every stored record has its document in the account's cloud.
    DevCloud &cloud = account.fixture.cloud();
    const QString uid = account.uid;
    QVERIFY(localIds(QStringLiteral("SELECT remoteId FROM invoices")).subtract(cloudIds(cloud, uid, QStringLiteral("invoices"))).isEmpty());
    QVERIFY(localIds(QStringLiteral("SELECT remoteId FROM estimates"))
                .subtract(cloudIds(cloud, uid, QStringLiteral("estimates")))
                .isEmpty());
    QVERIFY(localIds(QStringLiteral("SELECT remoteId FROM business_invoices"))
                .subtract(cloudIds(cloud, uid, QStringLiteral("business_invoices")))
                .isEmpty());
    QVERIFY(localIds(QStringLiteral("SELECT id FROM items")).subtract(cloudIds(cloud, uid, QStringLiteral("items"))).isEmpty());
    qInfo("%d kills in %.1f s; stored: %d bills, %d estimates, %d business invoices", kTrials,
          double(clock.elapsed()) / 1000.0, single(QStringLiteral("SELECT COUNT(*) FROM invoices")).toInt(),
          single(QStringLiteral("SELECT COUNT(*) FROM estimates")).toInt(),
          single(QStringLiteral("SELECT COUNT(*) FROM business_invoices")).toInt());
    DatabaseHelper::reset();
    Preferences::useInMemory();
}

QTEST_GUILESS_MAIN(TstSaveKills)
#include "tst_save_kills.moc"
