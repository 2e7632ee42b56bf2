/*
 * Runs ItemProvider against a database and account folder of its own, with a RecordingSync noting
 * what the provider reports to sync. Tests store rows first and build the provider afterwards,
 * because its constructor already moves a legacy items.json into the database and loads the first
 * page. The effect of a write is then checked in up to four places: the list the provider holds,
 * the row read back from the database, the number of changed signals and the recorded sync calls.
 * Helpers that store rows go straight to DatabaseHelper, so they add nothing to the recorded
 * calls.
 */
#include "waits.h"

#include "models/item.h"
#include "providers/item_provider.h"
#include "recording_sync.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "test_env.h"
#include "test_main.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

namespace tst_item_provider {

// Each test gets a fresh account folder and database.
class TstItemProvider : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init and cleanup around each data row as well as around each plain test, so
    // rows of one table do not see each other's items.
    void init();
    void cleanup();

    void rowForm();
    void pagesOfTwenty_data();
    void pagesOfTwenty();
    void search_data();
    void search();
    void sameSearchDoesNothing();
    void addPutsMatchingItemInFront();
    void writesReportToSync();
    void pictureRules();
    void stockRules_data();
    void stockRules();
    void stockOfItemNotLoaded();
    void bulkStockForAnEditedBill();
    void bulkStockIsAllOrNothing_data();
    void bulkStockIsAllOrNothing();
    void legacyMove();
    void legacyMoveOfBadFile_data();
    void legacyMoveOfBadFile();
    void syncStageReloadsFromFirstPage();

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<RecordingSync> m_sync;
};

// Fields not set here keep the Item defaults. The stock tests rely on two of them: the item is
// tracked, and its syncState is "synced".
static Item makeItem(const QString &id, const QString &description)
{
    Item item;
    item.id = id;
    item.description = description;
    item.price = 10;
    return item;
}

static void store(const Item &item)
{
    DatabaseHelper::instance().insertItem(ItemProvider::_itemToMap(item));
}

// The number in the description is padded to three digits so that sorting by text equals sorting
// by number: "Item 002" comes before "Item 010". The ids are not padded, so the first one is
// "id0".
static void storeMany(int count)
{
    for (int k = 0; k < count; ++k)
        store(makeItem(QStringLiteral("id%1").arg(k), QStringLiteral("Item %1").arg(k, 3, 10, QLatin1Char('0'))));
}

// Reads the row anew on each call, so it shows what was written and not what a provider holds. A
// missing row makes value() throw, so deleted items are checked through getItem instead.
static Item stored(const QString &id)
{
    return ItemProvider::_itemFromMap(DatabaseHelper::instance().getItem(id).value());
}

// The marker text keeps a file that cannot be opened apart from one that exists but is empty. The
// legacy tests need that difference, since they expect items.json to be emptied and not removed.
static QString accountFile(const QString &name)
{
    QFile f(AccountStorage::baseDir() + QLatin1Char('/') + name);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}

// The database helper is reset after the new environment is in place, so that its next use belongs
// to this test. The recorder must exist before a test builds its provider.
void TstItemProvider::init()
{
    m_env = std::make_unique<TestEnv>();
    DatabaseHelper::reset();
    m_sync = std::make_unique<RecordingSync>();
}

// Takes things down in the reverse order of init: the environment goes last, after the database
// helper that works inside it.
void TstItemProvider::cleanup()
{
    m_sync.reset();
    DatabaseHelper::reset();
    m_env.reset();
}

void TstItemProvider::rowForm()
{
    Item item = makeItem(QStringLiteral("a"), QStringLiteral("Tea"));
    item.isFavorite = true;
    item.trackStock = false;
    item.lowStockAlert = 3;
    item.type = QStringLiteral("Kg");
    const QVariantMap row = ItemProvider::_itemToMap(item);
    // A row has the same number of entries as the JSON form, but its flags are the integers 1 and
    // 0, not booleans.
    QCOMPARE(row.size(), 15);
    QCOMPARE(row.value(QStringLiteral("isFavorite")), QVariant(1));
    QCOMPARE(row.value(QStringLiteral("trackStock")), QVariant(0));
    store(item);
    QCOMPARE(stored(QStringLiteral("a")), item);

    // Columns that are NULL: trackStock counts as on, isFavorite as off.
    DatabaseHelper::instance().execute(
        QStringLiteral("UPDATE items SET trackStock = NULL, isFavorite = NULL, stockQuantity = NULL WHERE id = 'a'"));
    // Before the update the row held trackStock 0 and isFavorite 1, so both flags must come back
    // reversed. That shows the defaults for NULL at work and not leftovers of the old values.
    const Item back = stored(QStringLiteral("a"));
    QVERIFY(back.trackStock);
    QVERIFY(!back.isFavorite);
    QCOMPARE(back.stockQuantity, 0.0);

    // A record whose texts were never set is still storable.
    Item bare;
    bare.id = QStringLiteral("bare");
    store(bare);
    // QString compares null and empty as equal, so this holds whichever of the two the database
    // returns.
    QCOMPARE(stored(QStringLiteral("bare")).description, QString());

    QVariantMap noId = row;
    // The key stays in the map with a null value. Unlike the columns set to NULL above, the id has
    // no default to fall back on, so the conversion must throw.
    noId.insert(QStringLiteral("id"), QVariant());
    QVERIFY_THROWS_EXCEPTION(std::exception, ItemProvider::_itemFromMap(noId));
}

void TstItemProvider::pagesOfTwenty_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QList<int>>("sizes"); // list size after each load, the constructor's first
    QTest::addColumn<QList<bool>>("more");
    QTest::newRow("none") << 0 << QList<int>{0, 0} << QList<bool>{false, false};
    // A full page leaves hasMore on, even when nothing follows. With exactly twenty rows it takes
    // a second, empty load to turn it off.
    QTest::newRow("exactly twenty") << 20 << QList<int>{20, 20} << QList<bool>{true, false};
    // The third load brings 5 rows, fewer than a page, and ends the paging; the fourth must change
    // nothing.
    QTest::newRow("forty five") << 45 << QList<int>{20, 40, 45, 45} << QList<bool>{true, true, false, false};
}

void TstItemProvider::pagesOfTwenty()
{
    // Inside this test the name stored means the row count and hides the helper function stored().
    QFETCH(int, stored);
    QFETCH(QList<int>, sizes);
    QFETCH(QList<bool>, more);
    storeMany(stored);
    ItemProvider provider;
    // Round 0 checks the page the constructor loaded; each later round loads once more before
    // checking. The checks follow directly after the call, so loading has to be finished when
    // loadItems returns.
    for (int k = 0; k < sizes.size(); ++k) {
        if (k > 0)
            provider.loadItems();
        QCOMPARE(provider.items().size(), sizes.at(k));
        QCOMPARE(provider.hasMore(), more.at(k));
        QVERIFY(!provider.isLoading() && !provider.isLoadingMore());
    }
    QCOMPARE(provider.offset(), stored);
    if (stored > 0) {
        QCOMPARE(provider.items().first().description, QStringLiteral("Item 000"));
        QCOMPARE(provider.items().last().description, QStringLiteral("Item %1").arg(stored - 1, 3, 10, QLatin1Char('0')));
    }
}

void TstItemProvider::search_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("description, any case") << QStringLiteral("TEA") << QStringList{QStringLiteral("g"), QStringLiteral("m")};
    // The query is just the start of the soap's barcode 8901030, so a partial barcode is enough to
    // match.
    QTest::newRow("barcode") << QStringLiteral("8901") << QStringList{QStringLiteral("s")};
    // As an SQL wildcard "%" would match all four items; taken literally it finds just "Ten% Off
    // Pack". The "_" row checks the same for the one-character wildcard, which no description or
    // barcode here contains.
    QTest::newRow("percent as itself") << QStringLiteral("%") << QStringList{QStringLiteral("d")};
    QTest::newRow("underscore as itself") << QStringLiteral("_") << QStringList{};
    QTest::newRow("no match") << QStringLiteral("coffee") << QStringList{};
    QTest::newRow("cleared") << QString()
                             << QStringList{QStringLiteral("g"), QStringLiteral("m"), QStringLiteral("s"), QStringLiteral("d")};
}

void TstItemProvider::search()
{
    QFETCH(QString, query);
    QFETCH(QStringList, ids);
    // "Masala tea" is stored before "Green Tea", so a result in order of insertion would fail the
    // comparison.
    store(makeItem(QStringLiteral("m"), QStringLiteral("Masala tea")));
    store(makeItem(QStringLiteral("g"), QStringLiteral("Green Tea")));
    Item soap = makeItem(QStringLiteral("s"), QStringLiteral("Soap"));
    soap.barcode = QStringLiteral("8901030");
    store(soap);
    store(makeItem(QStringLiteral("d"), QStringLiteral("Ten% Off Pack")));

    ItemProvider provider;
    provider.updateSearchQuery(QStringLiteral("x")); // something else first, so clearing is a change
    provider.updateSearchQuery(query);
    QStringList got;
    for (const Item &i : provider.items())
        got << i.id;
    QCOMPARE(got, ids); // "Green Tea" before "Masala tea": by description
}

void TstItemProvider::sameSearchDoesNothing()
{
    storeMany(3);
    ItemProvider provider;
    provider.updateSearchQuery(QStringLiteral("Item 00"));
    // The spy is attached after the first search, so it counts signals from the repeated one
    // alone.
    QSignalSpy spy(&provider, &StateHolder::changed);
    provider.updateSearchQuery(QStringLiteral("Item 00"));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(provider.items().size(), 3);
}

void TstItemProvider::addPutsMatchingItemInFront()
{
    storeMany(2);
    ItemProvider provider;
    provider.updateSearchQuery(QStringLiteral("tea"));
    QSignalSpy spy(&provider, &StateHolder::changed);

    // The description is trimmed before it is stored. "Green Tea" matches the active search "tea"
    // regardless of case, so the item enters the held list and one changed signal follows.
    const Item added = provider.addItem({.description = QStringLiteral("  Green Tea ")});
    QCOMPARE(added.description, QStringLiteral("Green Tea"));
    QCOMPARE(added.syncState, QStringLiteral("new"));
    QCOMPARE(added.id.size(), 36);
    QCOMPARE(provider.items().size(), 1);
    QCOMPARE(spy.count(), 1);

    // The database search does look at barcodes, but the check that decides whether a new item
    // joins the held list looks at the description. "Soap" therefore stays out and causes no
    // signal, although its barcode contains "tea".
    provider.addItem({.description = QStringLiteral("Soap"), .barcode = QStringLiteral("tea-01")});
    QCOMPARE(provider.items().size(), 1); // the barcode is not tested here
    QCOMPARE(spy.count(), 1);
    QCOMPARE(stored(added.id).description, QStringLiteral("Green Tea"));

    // The next page may hold the added item again: it is not shown twice.
    provider.updateSearchQuery(QString());
    // Clearing the search lists the two stored items plus Green Tea and Soap, so before is 4 and
    // the next addition must make 5.
    const int before = provider.items().size();
    provider.addItem({.description = QStringLiteral("Aaa first")});
    provider.loadItems();
    QSet<QString> ids;
    for (const Item &i : provider.items())
        ids.insert(i.id);
    QCOMPARE(ids.size(), provider.items().size());
    QCOMPARE(provider.items().size(), before + 1);
}

void TstItemProvider::writesReportToSync()
{
    ItemProvider provider;
    const Item item = provider.addItem({.description = QStringLiteral("Tea")});
    provider.toggleFavorite(item.id);
    QVERIFY(stored(item.id).isFavorite);
    // The item was added as "new"; the toggle alone moves it on to "updated".
    QCOMPARE(stored(item.id).syncState, QStringLiteral("updated"));
    // Copied from the held list after the toggle, so the edit carries the favourite flag along.
    // The copy also outlives the deletion below and serves for the failing update at the end.
    Item edited = provider.items().first();
    edited.price = 25;
    provider.updateItem(edited);
    provider.deleteItem(item.id);
    QVERIFY(!DatabaseHelper::instance().getItem(item.id));
    QVERIFY(provider.items().isEmpty());

    const QString dirty = QStringLiteral("markDirty:items");
    const QString sync = QStringLiteral("syncIfOnline");
    // Add, toggle and update each report a dirty table and then ask for a sync. The delete instead
    // queues the item's id, since its row is gone by then. Taking the calls also empties the
    // recorder, which the last check of this test depends on.
    QCOMPARE(m_sync->take(), (QStringList{dirty, sync, dirty, sync, dirty, sync,
                                          QStringLiteral("queueDelete:items:") + item.id, sync}));

    // An edit of an item that no longer exists anywhere is an error, not a silent no-op.
    QVERIFY_THROWS_EXCEPTION(std::exception, provider.updateItem(edited));
    // The failed update must not leave a report behind: nothing was written, so there is nothing
    // to push.
    QVERIFY(m_sync->calls().isEmpty());
}

// In updateItem the local path has three meanings: no value leaves the picture alone, a non-empty
// path sets a picture, and an empty path removes it. The steps build on one another, starting from
// an item that has both a local file and an uploaded URL.
void TstItemProvider::pictureRules()
{
    Item item = makeItem(QStringLiteral("p"), QStringLiteral("Pen"));
    item.localImagePath = QStringLiteral("/docs/items/item_1.jpg");
    item.imageUrl = QStringLiteral("https://store/p1");
    store(item);
    ItemProvider provider;
    const QString url = QStringLiteral("https://store/p1");

    // Path left out: the stored path stays, the upload stays.
    provider.updateItem(item.withLocalImagePath(std::nullopt));
    QCOMPARE(stored(QStringLiteral("p")).localImagePath, item.localImagePath);
    QCOMPARE(stored(QStringLiteral("p")).imageUrl, item.imageUrl);
    QCOMPARE(provider.getLocalImagePath(QStringLiteral("p")), item.localImagePath);

    // The same path again counts as a new picture: uploaded anew, the old file queued for deletion.
    provider.updateItem(item);
    // Without its URL the item counts as not uploaded, even though the path text is the same as
    // before.
    QVERIFY(!stored(QStringLiteral("p")).imageUrl);
    QVERIFY(m_sync->take().contains(QStringLiteral("queueStorageDelete:") + url));

    // The empty path removes the picture.
    provider.updateItem(item.withImageUrl(std::nullopt).withLocalImagePath(QString()));
    // The empty path is stored as no value at all. The cached path has to go as well, or
    // getLocalImagePath could still hand out the removed picture.
    QVERIFY(!stored(QStringLiteral("p")).localImagePath);
    QVERIFY(!provider.imagePathCache().contains(QStringLiteral("p")));
    QVERIFY(!provider.getLocalImagePath(QStringLiteral("p")));
}

void TstItemProvider::stockRules_data()
{
    QTest::addColumn<bool>("track");
    QTest::addColumn<double>("stock");
    QTest::addColumn<int>("alert"); // -1: none
    QTest::addColumn<bool>("restore");
    QTest::addColumn<double>("quantity");
    QTest::addColumn<double>("expected");
    QTest::addColumn<bool>("changes");
    // Stock is not held at zero: 1 - 2 gives -1. A sale larger than the recorded stock stays
    // visible as a negative number.
    QTest::newRow("deduct below zero") << true << 1.0 << -1 << false << 2.0 << -1.0 << true;
    QTest::newRow("restore") << true << 1.0 << -1 << true << 2.5 << 3.5 << true;
    QTest::newRow("zero with threshold") << true << 0.0 << 5 << false << 2.0 << -2.0 << true;
    // A tracked item at 0 stock is out of stock, but still tracked.
    QTest::newRow("zero without threshold") << true << 0.0 << -1 << false << 2.0 << -2.0 << true;
    QTest::newRow("restore from zero") << true << 0.0 << -1 << true << 3.0 << 3.0 << true;
    // For an untracked item the call is a no-op: stock stays at 7 despite the threshold of 2, and
    // neither signal nor sync call may follow.
    QTest::newRow("not tracked") << false << 7.0 << 2 << false << 2.0 << 7.0 << false;
}

void TstItemProvider::stockRules()
{
    QFETCH(bool, track);
    QFETCH(double, stock);
    QFETCH(int, alert);
    QFETCH(bool, restore);
    QFETCH(double, quantity);
    QFETCH(double, expected);
    QFETCH(bool, changes);
    Item item = makeItem(QStringLiteral("s"), QStringLiteral("Sugar"));
    item.trackStock = track;
    item.stockQuantity = stock;
    // The -1 of the table must not reach the item, where it would be a real threshold; skipping it
    // leaves the optional empty.
    if (alert >= 0)
        item.lowStockAlert = alert;
    store(item);
    ItemProvider provider;
    QSignalSpy spy(&provider, &StateHolder::changed);

    if (restore)
        provider.restoreStock(QStringLiteral("s"), quantity);
    else
        provider.deductStock(QStringLiteral("s"), quantity);

    // The held item and the stored row are compared separately, because an update could reach one
    // and miss the other.
    QCOMPARE(provider.items().first().stockQuantity, expected);
    QCOMPARE(stored(QStringLiteral("s")).stockQuantity, expected);
    QCOMPARE(spy.count(), changes ? 1 : 0);
    QCOMPARE(stored(QStringLiteral("s")).syncState, changes ? QStringLiteral("updated") : QStringLiteral("synced"));
    const QStringList reported{QStringLiteral("markDirty:items"), QStringLiteral("syncIfOnline")};
    QCOMPARE(m_sync->take(), changes ? reported : QStringList());
}

void TstItemProvider::stockOfItemNotLoaded()
{
    storeMany(25);
    // "Zinc" sorts after "Item 000" to "Item 024", which makes it the 26th row and keeps it off
    // the first page of twenty.
    Item late = makeItem(QStringLiteral("z"), QStringLiteral("Zinc"));
    late.stockQuantity = 10;
    store(late);
    ItemProvider provider; // first page only: "Zinc" is not loaded
    QCOMPARE(provider.items().size(), 20);

    provider.deductStock(QStringLiteral("z"), 4);
    // 10 - 4 = 6 is written even though the provider does not hold the item; the restore of 1
    // below then gives 7. Neither call may pull the item into the held list, which stays at 20.
    QCOMPARE(stored(QStringLiteral("z")).stockQuantity, 6.0);
    provider.bulkUpdateStock({QVariantMap{{QStringLiteral("itemId"), QStringLiteral("z")},
                                          {QStringLiteral("quantityChange"), 1.0},
                                          {QStringLiteral("isRestore"), true}}});
    QCOMPARE(stored(QStringLiteral("z")).stockQuantity, 7.0);
    QCOMPARE(provider.items().size(), 20);
    QCOMPARE(m_sync->take().count(QStringLiteral("markDirty:items")), 2);

    // An unknown id is passed over without an exception, in contrast to updateItem, which throws
    // for an item that no longer exists.
    provider.deductStock(QStringLiteral("no-such-item"), 1);
    QVERIFY(m_sync->calls().isEmpty());
}

void TstItemProvider::bulkStockForAnEditedBill()
{
    Item item = makeItem(QStringLiteral("t"), QStringLiteral("Tea"));
    item.stockQuantity = 10;
    store(item);
    Item untracked = makeItem(QStringLiteral("u"), QStringLiteral("Untracked"));
    untracked.trackStock = false;
    store(untracked);
    ItemProvider provider;
    QSignalSpy spy(&provider, &StateHolder::changed);

    // With an invalid restore value the isRestore key is left out of the entry altogether, so the
    // list mixes entries with and without it.
    auto entry = [](const QString &id, double q, QVariant restore) {
        QVariantMap m{{QStringLiteral("itemId"), id}, {QStringLiteral("quantityChange"), q}};
        if (restore.isValid())
            m.insert(QStringLiteral("isRestore"), restore);
        return QVariant(m);
    };
    // The bill took 3 and now takes 5: give back 3, then take 5.
    provider.bulkUpdateStock({entry(QStringLiteral("t"), 3.0, true), entry(QStringLiteral("u"), 1.0, QVariant()),
                              entry(QStringLiteral("t"), 5.0, false)});
    // 10 + 3 - 5 = 8. The second entry for the same item must build on the result of the first; if
    // both started from the stored 10, the last write would leave 5.
    QCOMPARE(stored(QStringLiteral("t")).stockQuantity, 8.0);
    // Three entries in one call give one signal and one pair of sync calls, not one per entry.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(m_sync->take(), (QStringList{QStringLiteral("markDirty:items"), QStringLiteral("syncIfOnline")}));

    // A list that touches nothing but an untracked item changes nothing, so the signal count stays
    // at 1 and no sync is requested.
    provider.bulkUpdateStock({entry(QStringLiteral("u"), 1.0, false)});
    QCOMPARE(spy.count(), 1);
    QVERIFY(m_sync->calls().isEmpty());
}

void TstItemProvider::bulkStockIsAllOrNothing_data()
{
    QTest::addColumn<QString>("failure");
    // The database refuses the third item's write.
    QTest::newRow("refused write") << QStringLiteral("trigger");
    // The third entry is malformed.
    QTest::newRow("bad entry") << QStringLiteral("entry");
}

// Both kinds of failure hit "c", the middle one of five items, so a partial update would show in
// the items before or after it. The rest of the test is the same for both rows.
void TstItemProvider::bulkStockIsAllOrNothing()
{
    QFETCH(QString, failure);
    const QStringList ids{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                          QStringLiteral("e")};
    for (const QString &id : ids) {
        Item item = makeItem(id, QStringLiteral("Item ") + id);
        item.stockQuantity = 10;
        store(item);
    }
    // Whole items are kept, not just their stock, so a changed syncState would be noticed too.
    QList<Item> before;
    for (const QString &id : ids)
        before << stored(id);
    ItemProvider provider;
    QCOMPARE(provider.items().size(), 5);
    QSignalSpy spy(&provider, &StateHolder::changed);
    QVariantList entries;
    // No isRestore key is given, so each entry deducts: 10 - 2 = 8 once the call succeeds.
    for (const QString &id : ids)
        entries << QVariantMap{{QStringLiteral("itemId"), id}, {QStringLiteral("quantityChange"), 2.0}};
    // The trigger makes SQLite abort the update of "c" while the call is running. The other case
    // passes the quantity as the text "2", which must be refused and not converted to a number.
    if (failure == QLatin1String("trigger"))
        DatabaseHelper::instance().execute(QStringLiteral(
            "CREATE TRIGGER refuse_c BEFORE UPDATE ON items WHEN NEW.id = 'c' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    else
        entries[2] = QVariantMap{{QStringLiteral("itemId"), QStringLiteral("c")}, {QStringLiteral("quantityChange"), QStringLiteral("2")}};

    QVERIFY_THROWS_EXCEPTION(std::exception, provider.bulkUpdateStock(entries));
    // Nothing changed: not in the database, not in the held list, nobody told.
    for (const Item &item : before)
        QVERIFY(stored(item.id) == item);
    for (const Item &held : provider.items())
        QCOMPARE(held.stockQuantity, 10.0);
    QCOMPARE(spy.count(), 0);
    QVERIFY(m_sync->take().isEmpty());

    // The retry, once the cause is gone, changes each item once.
    if (failure == QLatin1String("trigger"))
        DatabaseHelper::instance().execute(QStringLiteral("DROP TRIGGER refuse_c"));
    else
        entries[2] = QVariantMap{{QStringLiteral("itemId"), QStringLiteral("c")}, {QStringLiteral("quantityChange"), 2.0}};
    // Starting from an untouched 10 the retry gives 8. Had the failed call left its deduction on
    // some item, that item would now be at 6.
    provider.bulkUpdateStock(entries);
    for (const QString &id : ids)
        QCOMPARE(stored(id).stockQuantity, 8.0);
    for (const Item &held : provider.items())
        QCOMPARE(held.stockQuantity, 8.0);
    // The spy has been counting since before the failed call, so the one signal is that of the
    // retry.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(m_sync->take(), (QStringList{QStringLiteral("markDirty:items"), QStringLiteral("syncIfOnline")}));
}

void TstItemProvider::legacyMove()
{
    // The first record has neither syncState nor trackStock, the second has a syncState, so both
    // paths of the move are covered by one file.
    const QString legacy = QStringLiteral(
        R"([{"id":"old-1","description":"Rice","price":50,"stockQuantity":0},)"
        R"({"id":"old-2","description":"Dal","price":90,"syncState":"synced","isFavorite":true}])");
    AccountStorage::writeJson(AccountStorage::kItemsFile, legacy);

    ItemProvider provider;
    QCOMPARE(provider.items().size(), 2);
    // The old file is left empty while the backup holds its text unchanged. Empty is what tells
    // the next load that nothing is left to move.
    QCOMPARE(accountFile(QStringLiteral("items.json")), QString());
    QCOMPARE(accountFile(QStringLiteral("items.json.bak")), legacy);
    // A row that never knew sync is pushed as new; one that did keeps its state.
    QCOMPARE(stored(QStringLiteral("old-1")).syncState, QStringLiteral("new"));
    // The old record has stock 0 and no alert, so tracking is derived as off, by the same rule as
    // when reading JSON.
    QVERIFY(!stored(QStringLiteral("old-1")).trackStock);
    QCOMPARE(stored(QStringLiteral("old-2")).syncState, QStringLiteral("synced"));
    QVERIFY(stored(QStringLiteral("old-2")).isFavorite);
    // The move marks the table dirty once for both records and does not itself ask for a sync.
    QCOMPARE(m_sync->take(), QStringList{QStringLiteral("markDirty:items")});

    // Emptied: the next first-page load moves nothing.
    provider.refreshItems();
    QVERIFY(m_sync->calls().isEmpty());
}

void TstItemProvider::legacyMoveOfBadFile_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("logged");
    // An empty array is valid, so nothing is logged, yet the file is still emptied and backed up
    // like the others.
    QTest::newRow("empty array") << QStringLiteral("[]") << false;
    QTest::newRow("not json") << QStringLiteral("items: rice, dal") << true;
    QTest::newRow("object") << QStringLiteral(R"({"id":"a"})") << true;
    // One field of the wrong kind makes the whole file fail: "a" must not appear in the list.
    QTest::newRow("favourite as number") << QStringLiteral(R"([{"id":"a","isFavorite":1}])") << true;
}

void TstItemProvider::legacyMoveOfBadFile()
{
    QFETCH(QString, content);
    QFETCH(bool, logged);
    store(makeItem(QStringLiteral("kept"), QStringLiteral("Kept")));
    AccountStorage::writeJson(AccountStorage::kItemsFile, content);
    // The message comes from the constructor, so it has to be announced before the provider is
    // built. Qt Test also fails the test if an announced message does not arrive.
    if (logged)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Item migration error: ")));

    ItemProvider provider;
    // The one item is "Kept", stored before the move, so a bad file neither adds items nor harms
    // the existing ones.
    QCOMPARE(provider.items().size(), 1); // the page still loads
    QCOMPARE(accountFile(QStringLiteral("items.json")), QString());
    QCOMPARE(accountFile(QStringLiteral("items.json.bak")), content);
    QVERIFY(m_sync->calls().isEmpty());
}

void TstItemProvider::syncStageReloadsFromFirstPage()
{
    storeMany(45);
    ItemProvider provider;
    provider.loadItems();
    QCOMPARE(provider.items().size(), 40);
    // Another device changed an item already shown.
    DatabaseHelper::instance().execute(QStringLiteral("UPDATE items SET price = 99 WHERE id = 'id0'"));

    emit SyncService::instance().syncStream(QStringLiteral("completed_invoices"));
    // Lets any queued handling of the signal run first; otherwise the price could be unchanged
    // simply because nothing had been processed yet. The invoice stage must not reload items, so
    // the held price is still 10.
    QCoreApplication::processEvents();
    QCOMPARE(provider.items().first().price, 10.0);

    emit SyncService::instance().syncStream(QStringLiteral("completed_items"));
    // The reload may finish later through the event loop, so the price is polled until it shows
    // the 99 written directly to the database.
    QTRY_COMPARE(provider.items().first().price, 99.0);
    // Forty items were loaded before; after the reload the list and the offset are back to one
    // page of twenty, not extended or refreshed in place.
    QCOMPARE(provider.offset(), 20);
    QCOMPARE(provider.items().size(), 20);
    QVERIFY(!provider.isLoading());

    // Clearing empties the held list and sets paging back to its start: offset 0 with hasMore on,
    // so a later load can begin at the first page.
    provider.clearData();
    QVERIFY(provider.items().isEmpty());
    QCOMPARE(provider.offset(), 0);
    QVERIFY(provider.hasMore());
}

TAMRIVO_TEST_GUILESS_MAIN(TstItemProvider)
} // namespace tst_item_provider
#include "tst_item_provider.moc"
