// A crash never leaves a save half-done or a saved row behind: a child process (save_worker)
// saves bills, edits, estimate conversions, business invoices and deletes through the state
// holders in a loop and is killed (SIGKILL) at a random moment, over and over on the same
// account. After each kill the database must hold whole saves only, and a push must take
// every saved row to the cloud.
#include "await_task.h"
#include "cloud/firestore_client.h"
#include "cloud_fixture.h"

#include "models/item.h"
#include "platform/account_scope.h"
#include "platform/app_paths.h"
#include "platform/preferences.h"
#include "providers/item_provider.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "test_main.h"

#include <QElapsedTimer>
#include <QLockFile>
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
    void killedSettingsWritesStillGoUp_data();
    void killedSettingsWritesStillGoUp();
    void emptySettingsLockAtStart_data();
    void emptySettingsLockAtStart();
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

// Item id -> stock taken by the stored bills and business invoices. Bills of the Fast Bill
// counter and the history copies of business invoices take none.
QHash<QString, double> stockTaken()
{
    QHash<QString, double> taken;
    const QString sums[] = {
        QStringLiteral("SELECT l.itemId AS id, SUM(l.quantity) AS taken FROM invoice_items l JOIN invoices i ON i.id = l.invoiceId "
                       "WHERE l.itemId <> '' AND COALESCE(i.billType, '') NOT IN ('Fast Bill', 'TAX INVOICE', "
                       "'BILL OF SUPPLY', 'CASH MEMO') GROUP BY l.itemId"),
        QStringLiteral("SELECT itemId AS id, SUM(CAST(quantity AS REAL)) AS taken FROM business_invoice_items "
                       "WHERE itemId <> '' AND CAST(quantity AS REAL) > 0 GROUP BY itemId"),
    };
    for (const QString &sql : sums)
        for (const QVariantMap &row : db().rawQuery(sql))
            taken[row.value(QStringLiteral("id")).toString()] += row.value(QStringLiteral("taken")).toDouble();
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

    const QList<QVariantMap> uncopied = db().rawQuery(QStringLiteral(
        "SELECT b.invoiceNo AS number FROM business_invoices b LEFT JOIN invoices i ON i.remoteId = b.remoteId "
        "WHERE i.id IS NULL OR i.clientName IS NOT b.customerName OR i.invoiceNumber IS NOT b.invoiceNo"));
    if (!uncopied.isEmpty())
        return QStringLiteral("business invoice %1 without its history copy as saved")
            .arg(uncopied.first().value(QStringLiteral("number")).toString());
    const int strayCopies = single(QStringLiteral("SELECT COUNT(*) FROM invoices WHERE billType = 'TAX INVOICE' AND "
                                                  "remoteId NOT IN (SELECT remoteId FROM business_invoices)"))
                                .toInt();
    if (strayCopies > 0)
        return QStringLiteral("%1 history copies without their business invoice").arg(strayCopies);

    const QVariant converted = single(QStringLiteral(
        "SELECT e.id FROM invoices i JOIN estimates e ON i.notes = 'estimate:' || e.id LIMIT 1"));
    if (converted.isValid())
        return QStringLiteral("estimate %1 still stored beside the bill it became").arg(converted.toString());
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
        // The cloud holds exactly the stored records: every save went up, every delete too.
        for (const QString &entity : {QStringLiteral("invoices"), QStringLiteral("estimates"),
                                      QStringLiteral("business_invoices")}) {
            const QSet<QString> local = localIds(QStringLiteral("SELECT remoteId FROM %1").arg(entity));
            const QSet<QString> cloud = cloudIds(account.fixture.cloud(), account.uid, entity);
            QVERIFY2(local == cloud, qPrintable(QStringLiteral("trial %1: %2 stored only here, %3 only in the cloud (%4)")
                                                    .arg(trial)
                                                    .arg(QSet<QString>(local).subtract(cloud).size())
                                                    .arg(QSet<QString>(cloud).subtract(local).size())
                                                    .arg(entity)));
        }
    }
    qInfo("%d kills in %.1f s; stored: %d bills, %d estimates, %d business invoices", kTrials,
          double(clock.elapsed()) / 1000.0, single(QStringLiteral("SELECT COUNT(*) FROM invoices")).toInt(),
          single(QStringLiteral("SELECT COUNT(*) FROM estimates")).toInt(),
          single(QStringLiteral("SELECT COUNT(*) FROM business_invoices")).toInt());
    DatabaseHelper::reset();
    Preferences::useInMemory();
}

void TstSaveKills::killedSettingsWritesStillGoUp_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("field"); // of the cloud profile document
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("shop profile") << AccountStorage::kProfileFile << QStringLiteral("name")
                                  << QVariant(QStringLiteral("Ravi General Stores, Shivaji Nagar Branch"));
    QTest::newRow("favourite bill types") << AccountStorage::kFavoriteBillTypesFile
                                          << QStringLiteral("favoriteBillTypes")
                                          << QVariant(QStringList{QStringLiteral("School"), QStringLiteral("GST Bill")});
    QTest::newRow("default layout") << AccountStorage::kDefaultPrintFormatFile << QStringLiteral("defaultPrintFormat")
                                    << QVariant(QStringLiteral("modern"));
}

// Killed the moment the settings file is written: at the next start the change is still
// waiting to go up, the push takes it to the cloud, and a second device gets it.
void TstSaveKills::killedSettingsWritesStillGoUp()
{
    QFETCH(QString, file);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);
    SignedInCloud account(QStringLiteral("kills@example.com"));
    AccountScope::setUid(account.uid);
    const QString preferences = account.env.root() + QStringLiteral("/preferences.ini");
    Preferences::setInstance(std::make_unique<SettingsPreferences>(preferences));
    // The shop as already synced.
    AccountStorage::setProfileJson(QStringLiteral(
        R"({"name":"Ravi Stores","address":"14 FC Road, Pune 411004","phone":"9123456780","proprietor":"Ravi"})"));
    SyncService::instance().markDirty(QStringLiteral("profile"));
    awaitTask(SyncService::instance().pushAllDirtyNow());
    QVERIFY(!SyncService::instance().localChanges().isDirty(QStringLiteral("profile")));
    DatabaseHelper::closeConnection();

    QProcess worker;
    worker.start(QStringLiteral(TAMRIVO_SAVE_WORKER),
                 {account.env.root(), account.uid, preferences, QStringLiteral("1"), QStringLiteral("written ") + file});
    QVERIFY(worker.waitForFinished(60000));
    QVERIFY2(worker.exitStatus() == QProcess::CrashExit,
             qPrintable(QStringLiteral("the save never reached its crash point: ") + QString::fromUtf8(worker.readAllStandardError())));

    // As the app starts again.
    DatabaseHelper::reset();
    Preferences::setInstance(std::make_unique<SettingsPreferences>(preferences));
    QVERIFY(AccountStorage::readJson(file));
    QVERIFY(SyncService::instance().localChanges().isDirty(QStringLiteral("profile")));
    awaitTask(SyncService::instance().pushAllDirtyNow());
    QVERIFY(!SyncService::instance().localChanges().isDirty(QStringLiteral("profile")));
    const std::optional<QVariantMap> cloud =
        awaitTask(FirestoreClient::getDocument(account.userPath(QStringLiteral("profile/shop"))));
    QVERIFY(cloud);
    if (expected.typeId() == QMetaType::QStringList)
        QCOMPARE(cloud->value(field).toStringList(), expected.toStringList());
    else
        QCOMPARE(cloud->value(field), expected);

    // The account's second device.
    AppPaths::setTestRoot(account.env.root() + QStringLiteral("/second-device"));
    DatabaseHelper::reset();
    Preferences::useInMemory();
    awaitTask(SyncService::instance().fetchAllNow());
    if (file == AccountStorage::kFavoriteBillTypesFile)
        QCOMPARE(QVariant(AccountStorage::getFavoriteBillTypes()), expected);
    else if (file == AccountStorage::kDefaultPrintFormatFile)
        QCOMPARE(QVariant(AccountStorage::getDefaultPrintFormat().value_or(QString())), expected);
    else
        QVERIFY(AccountStorage::getProfileJson()->contains(expected.toString()));
    DatabaseHelper::reset();
}

void TstSaveKills::emptySettingsLockAtStart_data()
{
    QTest::addColumn<bool>("held");  // by a running process
    QTest::addColumn<bool>("empty"); // no process id written yet
    QTest::addColumn<bool>("cleared");
    QTest::newRow("left empty by a kill") << false << true << true;
    QTest::newRow("being taken by a running app") << true << true << false;
    QTest::newRow("held by a running app") << true << false << false;
}

// A kill just as the settings' lock file was made leaves it empty, and every write of the
// next run would wait out the lock's stale time: the start clears it, but never a lock a
// running process holds.
void TstSaveKills::emptySettingsLockAtStart()
{
    QFETCH(bool, held);
    QFETCH(bool, empty);
    QFETCH(bool, cleared);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.ini"));
    const QString lockPath = path + QStringLiteral(".lock");
    QLockFile holder(lockPath);
    if (held)
        QVERIFY(holder.lock());
    if (empty) {
        QFile lockFile(lockPath);
        QVERIFY(lockFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    QVERIFY(QFileInfo::exists(lockPath));

    auto preferences = std::make_unique<SettingsPreferences>(path);
    QCOMPARE(!QFileInfo::exists(lockPath), cleared);
    if (held) {
        QVERIFY(holder.isLocked());
        holder.unlock();
    }
    preferences->setBool(QStringLiteral("dirty_invoices_v1"), true);
    preferences.reset();
    QCOMPARE(SettingsPreferences(path).getBool(QStringLiteral("dirty_invoices_v1")), std::optional<bool>(true));
}

TAMRIVO_TEST_GUILESS_MAIN(TstSaveKills)
#include "tst_save_kills.moc"
