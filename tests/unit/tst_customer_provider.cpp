/*
 * Runs the customer list provider against a database kept under a test environment, with a
 * recorder in place of real syncing. The provider loads its first page in its constructor, so rows
 * stored before that line are in its held list and rows stored after it are not; several tests
 * depend on that order. Checks compare the held list, the stored row read back through the
 * provider's own mapping, and the exact sequence of sync calls taken from the recorder. The clock,
 * the database helper and the sync service are process-wide, so init() and cleanup() set them up
 * and release them around each test.
 */
#include "waits.h"

#include "models/customer.h"
#include "models/transaction_entry.h"
#include "platform/clock.h"
#include "providers/customer_provider.h"
#include "recording_sync.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "test_env.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QtTest>
#include <memory>

namespace tst_customer_provider {

namespace {

// Stamps are compared with this value for equality, which works because init() fixes the clock at
// the same moment.
const QDateTime kNow(QDate(2025, 3, 5), QTime(12, 30), Qt::LocalTime);

// createdAt must be set, since reading a row without it throws; here it becomes 23 February 2025.
// The default phone contains no "98", so it does not match the search test's text by accident.
Customer customer(const QString &id, const QString &name, const QString &phone = QStringLiteral("9000000000"))
{
    Customer c;
    c.id = id;
    c.name = name;
    c.phone = phone;
    c.createdAt = kNow.addDays(-10);
    return c;
}

// Keeps the order of the list, so comparing the result checks sorting as well as membership.
QStringList names(const QList<Customer> &list)
{
    QStringList out;
    for (const Customer &c : list)
        out.append(c.name);
    return out;
}

// Without a remoteId the entry has no cloud copy to delete, and the delete tests expect no cloud
// delete queued for it.
TransactionEntry khata(const QString &customerId, std::optional<QString> remoteId)
{
    TransactionEntry e;
    e.customerId = customerId;
    e.date = kNow;
    e.amount = 10;
    e.type = QStringLiteral("debit");
    e.remoteId = remoteId;
    return e;
}

// The calls one saved change must make, in this order; two changes in a row give kDirty + kDirty.
const QStringList kDirty{QStringLiteral("markDirty:customers"), QStringLiteral("syncIfOnline")};

} // namespace

class TstCustomerProvider : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    // Declared after env, so it is destroyed first even if cleanup() did not run.
    std::unique_ptr<RecordingSync> sync;
    DatabaseHelper &db() { return DatabaseHelper::instance(); }

    // Writes the row past the provider: no sync call is recorded and a provider already built does
    // not notice the new row.
    void store(const Customer &c) { db().insertCustomer(CustomerProvider::_customerToMap(c)); }

private slots:
    void init()
    {
        env = std::make_unique<TestEnv>();
        sync = std::make_unique<RecordingSync>();
        Clock::setFixed(kNow);
    }
    void cleanup()
    {
        // Reverse order of init(). The connection is closed before the environment goes because
        // the database file lies under its root, and the shared helper would otherwise carry an
        // open connection into the next test.
        sync.reset();
        DatabaseHelper::closeConnection();
        env.reset();
    }

    void rowFormRoundTripAndNullRules()
    {
        Customer c = customer(QStringLiteral("c1"), QStringLiteral("Asha"));
        c.inKhata = true;
        c.khataAddedAt = kNow;
        c.isFavorite = true;
        c.localPhotoPath = QStringLiteral("/p.jpg");
        const QVariantMap row = CustomerProvider::_customerToMap(c);
        // Flags are stored as integers, 1 for true, not as text.
        QCOMPARE(row.value(QStringLiteral("inKhata")).toInt(), 1);
        store(c);
        QCOMPARE(CustomerProvider::_customerFromMap(*db().getCustomer(QStringLiteral("c1"))), c);

        // Starts from a valid row so that only the nulled columns can cause a difference. A null
        // flag reads as false, a null type as Customer and a null syncState as synced.
        QVariantMap nulls = row;
        nulls.insert(QStringLiteral("inKhata"), QVariant());
        nulls.insert(QStringLiteral("type"), QVariant());
        nulls.insert(QStringLiteral("syncState"), QVariant());
        const Customer read = CustomerProvider::_customerFromMap(nulls);
        QVERIFY(!read.inKhata);
        QCOMPARE(read.type, QStringLiteral("Customer"));
        QCOMPARE(read.syncState, QStringLiteral("synced"));
        // createdAt has no fallback. It is nulled last because it makes the whole read throw,
        // which would hide the checks above.
        nulls.insert(QStringLiteral("createdAt"), QVariant());
        QVERIFY_THROWS_EXCEPTION(AppError, CustomerProvider::_customerFromMap(nulls));
    }

    void pagesOfTwentyUntilAShortPage()
    {
        // 45 rows give pages of 20, 20 and 5, and the short third page ends the paging. The number
        // is padded to two digits so that name order equals number order: C05 sorts before C10,
        // and C44 comes last.
        for (int k = 0; k < 45; ++k)
            store(customer(QStringLiteral("id%1").arg(k), QStringLiteral("C%1").arg(k, 2, 10, QLatin1Char('0'))));
        CustomerProvider p;
        QCOMPARE(p.customers().size(), 20);
        QVERIFY(p.hasMore());
        p.loadCustomers();
        p.loadCustomers();
        QCOMPARE(p.customers().size(), 45);
        QCOMPARE(p.offset(), 45);
        QVERIFY(!p.hasMore());
        QCOMPARE(p.customers().last().name, QStringLiteral("C44"));
        // Attached only now, so it counts signals of the surplus call and not those of the three
        // real loads.
        QSignalSpy changed(&p, &StateHolder::changed);
        p.loadCustomers(); // every page loaded: nothing happens
        QCOMPARE(changed.count(), 0);
        // A refresh falls back to the first page: the offset drops from 45 to 20 and there is more
        // to load again.
        p.refreshCustomers();
        QCOMPARE(p.offset(), 20);
        QVERIFY(p.hasMore());
    }

    void searchAndAddRespectTheSearchText()
    {
        store(customer(QStringLiteral("1"), QStringLiteral("Asha"), QStringLiteral("9812345678")));
        store(customer(QStringLiteral("2"), QStringLiteral("Ravi"), QStringLiteral("7000000000")));
        CustomerProvider p;
        // Matches Asha through the phone 9812345678; Ravi has 98 in neither name nor phone.
        p.updateSearchQuery(QStringLiteral("98"));
        QCOMPARE(names(p.customers()), QStringList{QStringLiteral("Asha")});
        // Meera's phone holds 98 but her name does not, so she is stored without joining the held
        // list: a new customer is matched by name alone.
        p.addCustomer({.name = QStringLiteral("Meera"), .phone = QStringLiteral("9898989898")});
        QCOMPARE(names(p.customers()), QStringList{QStringLiteral("Asha")});
        // The name is trimmed before it is stored, and the match goes to the front of the list,
        // outside name order.
        p.addCustomer({.name = QStringLiteral("  Vikram 98  "), .phone = QStringLiteral("1")});
        QCOMPARE(names(p.customers()), (QStringList{QStringLiteral("Vikram 98"), QStringLiteral("Asha")}));
        // The same text again still loads the first page afresh.
        p.updateSearchQuery(QStringLiteral("98"));
        // The database search looks at names and phones and sorts by name, so Meera now appears
        // and Vikram 98 moves from first to last.
        QCOMPARE(names(p.customers()), (QStringList{QStringLiteral("Asha"), QStringLiteral("Meera"), QStringLiteral("Vikram 98")}));
    }

    void addStampsTheLedgerTimeOnlyForKhataCustomers()
    {
        CustomerProvider p;
        const Customer inLedger = p.addCustomer({.name = QStringLiteral("A"), .inKhata = true});
        const Customer plain = p.addCustomer({.name = QStringLiteral("B")});
        // The ledger time comes from the fixed clock, and only when inKhata is set; the plain
        // customer keeps it empty.
        QCOMPARE(inLedger.khataAddedAt, std::optional<QDateTime>(kNow));
        QCOMPARE(inLedger.createdAt, kNow);
        QVERIFY(!plain.khataAddedAt);
        QCOMPARE(plain.syncState, QStringLiteral("new"));
        // The returned customer, with the id it was given, equals its stored row, so callers can
        // use it without reading it back.
        QCOMPARE(CustomerProvider::_customerFromMap(*db().getCustomer(inLedger.id)), inLedger);
        QCOMPARE(sync->take(), kDirty + kDirty);
    }

    void photoRulesOnUpdate_data()
    {
        // An invalid QVariant stands for an empty optional. It has to stay distinct from an empty
        // string, because the first keeps the photo and the second removes it.
        QTest::addColumn<QVariant>("given"); // invalid: null path
        QTest::addColumn<QVariant>("expectedPath");
        QTest::addColumn<bool>("urlKept");
        QTest::newRow("null keeps the stored photo") << QVariant() << QVariant(QStringLiteral("/old.jpg")) << true;
        QTest::newRow("empty removes the photo") << QVariant(QStringLiteral("")) << QVariant() << false;
        QTest::newRow("a new photo is uploaded again") << QVariant(QStringLiteral("/new.jpg"))
                                                       << QVariant(QStringLiteral("/new.jpg")) << false;
    }
    void photoRulesOnUpdate()
    {
        QFETCH(QVariant, given);
        QFETCH(QVariant, expectedPath);
        QFETCH(bool, urlKept);
        Customer c = customer(QStringLiteral("c1"), QStringLiteral("Asha"));
        c.localPhotoPath = QStringLiteral("/old.jpg");
        c.photoUrl = QStringLiteral("https://cloud/old");
        // Stored before the provider is built, so that p.customers().first() has an element.
        store(c);
        CustomerProvider p;
        Customer edited = p.customers().first().copyWith(
            {.name = QStringLiteral("Asha K"),
             .localPhotoPath = given.isValid() ? std::optional<QString>(given.toString()) : std::nullopt});
        p.updateCustomer(edited);
        const Customer stored = CustomerProvider::_customerFromMap(*db().getCustomer(QStringLiteral("c1")));
        QCOMPARE(stored.name, QStringLiteral("Asha K"));
        QCOMPARE(stored.syncState, QStringLiteral("updated"));
        QCOMPARE(stored.localPhotoPath.has_value(), expectedPath.isValid());
        // The comparison above leaves the test on a mismatch, so the optional holds a value
        // whenever this branch dereferences it.
        if (expectedPath.isValid())
            QCOMPARE(*stored.localPhotoPath, expectedPath.toString());
        QCOMPARE(stored.photoUrl.has_value(), urlKept);
        // The held copy must match the row in every compared field, including the syncState set
        // during the update.
        QCOMPARE(p.customers().first(), stored);
        // When the cloud picture no longer matches the local one, its old address is queued for
        // deletion before the change is marked dirty. A kept photo gives just the two usual calls.
        const QStringList expectedCalls =
            (urlKept ? QStringList{} : QStringList{QStringLiteral("queueStorageDelete:https://cloud/old")}) + kDirty;
        QCOMPARE(sync->take(), expectedCalls);
    }

    void unloadedCustomersAreEditedInTheirRows()
    {
        CustomerProvider p;
        // Stored after the provider was built, so the update and the toggle find no held copy and
        // have to work on the row itself.
        store(customer(QStringLiteral("late"), QStringLiteral("Late")));
        p.updateCustomer(customer(QStringLiteral("late"), QStringLiteral("Later")).copyWith({.inKhata = true}));
        QVERIFY(CustomerProvider::_customerFromMap(*db().getCustomer(QStringLiteral("late"))).inKhata);
        p.toggleFavorite(QStringLiteral("late"));
        QVERIFY(CustomerProvider::_customerFromMap(*db().getCustomer(QStringLiteral("late"))).isFavorite);
        QCOMPARE(sync->take(), kDirty + kDirty);
        // Neither held nor stored: nothing at all.
        p.updateCustomer(customer(QStringLiteral("ghost"), QStringLiteral("Ghost")));
        // An unknown id must not create a row by way of an update, nor wake the sync.
        p.toggleFavorite(QStringLiteral("ghost"));
        QVERIFY(!db().getCustomer(QStringLiteral("ghost")));
        QVERIFY(sync->take().isEmpty());
    }

    void favouriteStaysInPlaceUntilTheNextRefresh()
    {
        store(customer(QStringLiteral("a"), QStringLiteral("A")));
        store(customer(QStringLiteral("b"), QStringLiteral("B")));
        CustomerProvider p;
        // Only the flag of the held entry changes. Favourites sort ahead of other names when the
        // list is loaded, so B overtakes A only at the refresh.
        p.toggleFavorite(QStringLiteral("b"));
        QCOMPARE(names(p.customers()), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        QVERIFY(p.customers().at(1).isFavorite);
        p.refreshCustomers();
        QCOMPARE(names(p.customers()), (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
    }

    void deleteTakesTheKhataEntriesAlong()
    {
        Customer c = customer(QStringLiteral("c1"), QStringLiteral("Asha"));
        c.photoUrl = QStringLiteral("https://cloud/p");
        store(c);
        // r1 and r2 have cloud copies to delete, the third entry exists only here, and the entry
        // of the other customer must survive, which leaves one row in total.
        db().insertTransaction(khata(QStringLiteral("c1"), QStringLiteral("r1")));
        db().insertTransaction(khata(QStringLiteral("c1"), QStringLiteral("r2")));
        db().insertTransaction(khata(QStringLiteral("c1"), std::nullopt));
        db().insertTransaction(khata(QStringLiteral("other"), QStringLiteral("r9")));
        CustomerProvider p;
        p.deleteCustomer(QStringLiteral("c1"));
        QVERIFY(p.customers().isEmpty());
        QVERIFY(!db().getCustomer(QStringLiteral("c1")));
        QVERIFY(db().getTransactions(QStringLiteral("c1")).isEmpty());
        QCOMPARE(db().getTransactions().size(), 1);
        QStringList calls = sync->take();
        QCOMPARE(calls.takeFirst(), QStringLiteral("queueStorageDelete:https://cloud/p"));
        QCOMPARE(calls.takeFirst(), QStringLiteral("queueDelete:customers:c1"));
        QCOMPARE(calls.takeLast(), QStringLiteral("syncIfOnline"));
        // The photo, the customer and the final sync have fixed places; the order of the entry
        // deletes between them is left open, so they are sorted before comparing.
        calls.sort();
        QCOMPARE(calls, (QStringList{QStringLiteral("queueDelete:transactions:r1"), QStringLiteral("queueDelete:transactions:r2")}));
    }

    void deletingAnUnloadedCustomerStillClearsItsPhotoAndLedger()
    {
        CustomerProvider p;
        Customer c = customer(QStringLiteral("late"), QStringLiteral("Late"));
        c.photoUrl = QStringLiteral("https://cloud/late");
        store(c);
        db().insertTransaction(khata(QStringLiteral("late"), QStringLiteral("r1")));
        // The photo address and the ledger entries have to come from the database, as the provider
        // holds nothing for this id.
        p.deleteCustomer(QStringLiteral("late"));
        QCOMPARE(sync->take(), (QStringList{QStringLiteral("queueStorageDelete:https://cloud/late"),
                                            QStringLiteral("queueDelete:customers:late"),
                                            QStringLiteral("queueDelete:transactions:r1"), QStringLiteral("syncIfOnline")}));
        QVERIFY(db().getTransactions().isEmpty());
    }

    void legacyFileMovesIntoTheDatabase()
    {
        // The second entry lacks createdAt and syncState. It is read with the epoch, 0 ms, as its
        // creation time and with the state new, so it still counts as not pushed.
        const QString legacy = QStringLiteral(R"([
            {"id": "old-1", "name": "Kept", "createdAt": "2024-01-02T03:04:05.000", "syncState": "synced"},
            {"id": "old-2", "name": "Never pushed", "photoBase64": "AAAA", "inKhata": true}
        ])");
        AccountStorage::writeJson(AccountStorage::kCustomersFile, legacy);
        CustomerProvider p;
        QCOMPARE(names(p.customers()), (QStringList{QStringLiteral("Kept"), QStringLiteral("Never pushed")}));
        QCOMPARE(p.customers().at(0).syncState, QStringLiteral("synced"));
        const Customer moved = p.customers().at(1);
        QCOMPARE(moved.syncState, QStringLiteral("new"));
        QVERIFY(moved.inKhata);
        // The embedded photoBase64 is not turned into a local photo path.
        QVERIFY(!moved.localPhotoPath);
        QCOMPARE(moved.createdAt.toMSecsSinceEpoch(), qint64(0));
        QVERIFY(!AccountStorage::getCustomersJson());
        QCOMPARE(AccountStorage::readJson(AccountStorage::kCustomersFile + QStringLiteral(".bak")), std::optional<QString>(legacy));
        // The move marks the collection dirty without asking for a sync at once, so syncIfOnline
        // is missing here.
        QCOMPARE(sync->take(), QStringList{QStringLiteral("markDirty:customers")});
    }

    void legacyMoveStoppedPartWayStillMarksDirty()
    {
        // The first entry is stored as new, the second is refused by the database.
        db().execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON customers WHEN NEW.id = 'old-2' "
                                    "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        AccountStorage::writeJson(AccountStorage::kCustomersFile,
                                  QStringLiteral(R"([{"id": "old-1", "name": "A"}, {"id": "old-2", "name": "B"}])"));
        CustomerProvider p;
        // The entry stored before the refusal stays: the move is not all or nothing.
        QCOMPARE(names(p.customers()), QStringList{QStringLiteral("A")});
        QCOMPARE(p.customers().at(0).syncState, QStringLiteral("new"));
        QVERIFY(!AccountStorage::getCustomersJson());
        QCOMPARE(sync->take(), QStringList{QStringLiteral("markDirty:customers")});
    }

    void badLegacyFileIsEmptiedAndKeptAside()
    {
        store(customer(QStringLiteral("1"), QStringLiteral("Stored")));
        // inKhata is the number 1 where true or false is expected. That one wrong type keeps the
        // entry out, and the text is kept unchanged under the .bak name.
        const QString legacy = QStringLiteral(R"([{"id": "x", "name": "Bad", "inKhata": 1}])");
        AccountStorage::writeJson(AccountStorage::kCustomersFile, legacy);
        CustomerProvider p;
        QCOMPARE(names(p.customers()), QStringList{QStringLiteral("Stored")});
        QVERIFY(!AccountStorage::getCustomersJson());
        QCOMPARE(AccountStorage::readJson(AccountStorage::kCustomersFile + QStringLiteral(".bak")), std::optional<QString>(legacy));
        // Nothing was moved, so nothing is marked for sync.
        QVERIFY(sync->take().isEmpty());
    }

    void unreadableRowKeepsTheHeldList()
    {
        store(customer(QStringLiteral("1"), QStringLiteral("A")));
        CustomerProvider p;
        // Puts a text that is no date into createdAt, so the next load fails while reading the
        // row. The provider must keep its former list and still clear its loading flag.
        db().execute(QStringLiteral("UPDATE customers SET createdAt = 'someday'"));
        p.refreshCustomers();
        QCOMPARE(names(p.customers()), QStringList{QStringLiteral("A")});
        QVERIFY(!p.isLoading());
    }

    void reloadsOnItsCompletionStage()
    {
        CustomerProvider p;
        store(customer(QStringLiteral("1"), QStringLiteral("A")));
        emit SyncService::instance().syncStream(QStringLiteral("completed_items"));
        // Lets queued signals arrive, so the empty list shows that the items stage was ignored
        // rather than not delivered yet.
        QCoreApplication::processEvents();
        QVERIFY(p.customers().isEmpty());
        emit SyncService::instance().syncStream(QStringLiteral("completed_customers"));
        // Waits for the reload, which may come through the event loop instead of inside the emit.
        QTRY_COMPARE(p.customers().size(), 1);
    }
};

TAMRIVO_TEST_GUILESS_MAIN(TstCustomerProvider)
} // namespace tst_customer_provider
#include "tst_customer_provider.moc"
