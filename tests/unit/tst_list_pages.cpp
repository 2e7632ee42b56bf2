/*
 * Reads the customer and item lists page by page and compares the collected ids with a plain SQL
 * scan or a list written by hand. The walk helpers pass the sort values of a page's last row back
 * as the start of the next, so a lost or repeated row shows up as a wrong id list. Further tests
 * check that the search pieces in customer_grams and item_grams follow changes to the rows, and
 * that they are rebuilt when an older database file is opened. The tests share the DatabaseHelper
 * singleton, so each starts from a new TestEnv and adds its own rows.
 */
#include "services/storage/database_helper.h"
#include "table_rows.h"
#include "test_env.h"
#include "test_main.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>
#include <memory>

namespace tst_list_pages {

// The customer and item lists' own pages: every page after the last row read, under a search,
// an order and a filter, must together be exactly the rows a plain reading of the table gives.

namespace {

using TableRows::customer;

// By default an item is tracked, has no alert level and has no barcode. An empty barcode is turned
// into a null variant, so it is not stored as an empty text.
QVariantMap itemRow(const QString &id, const QString &description, double price, double stock,
                    QVariant alert = {}, int track = 1, const QString &barcode = {})
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("description"), description},
            {QStringLiteral("price"), price},
            {QStringLiteral("stockQuantity"), stock},
            {QStringLiteral("lowStockAlert"), alert},
            {QStringLiteral("trackStock"), track},
            {QStringLiteral("barcode"), barcode.isEmpty() ? QVariant() : QVariant(barcode)}};
}

DatabaseHelper &db() { return DatabaseHelper::instance(); }

// Every page of `limit` rows, each read after the last row of the one before.
QStringList walkCustomers(const QString &search, bool descending, int limit)
{
    QStringList ids;
    QVariantList after;
    // The bound ends the walk if a page fails to move forward; the test then fails on a wrong list
    // and does not hang.
    for (int guard = 0; guard < 10000; ++guard) {
        const QList<QVariantMap> page = db().getCustomerListPage(search, descending, after, limit);
        for (const QVariantMap &r : page)
            ids << r.value(QStringLiteral("id")).toString();
        // A short page is the last one. When the rows fill the last page exactly, one more empty
        // page is read: nine rows at limit 1 take ten reads. Past this check the page holds at
        // least one row, which constLast needs, so the limit must be 1 or more.
        if (page.size() < limit)
            break;
        const QVariantMap &last = page.constLast();
        // The values go in the order the page query expects them. The id comes last and settles
        // ties such as c3 and c4, which share a name; without it a page break between them could
        // skip or repeat a row.
        after = {last.value(QStringLiteral("sortKey")), last.value(QStringLiteral("name")), last.value(QStringLiteral("id"))};
    }
    return ids;
}

QStringList walkItems(const DatabaseHelper::ItemListQuery &query, int limit)
{
    QStringList ids;
    QVariantList after;
    for (int guard = 0; guard < 10000; ++guard) {
        const QList<QVariantMap> page = db().getItemListPage(query, after, limit);
        for (const QVariantMap &r : page)
            ids << r.value(QStringLiteral("id")).toString();
        if (page.size() < limit)
            break;
        // Items need only the sort key and the id. With price descending and limit 3 the first
        // page ends at dup2, and dup1 has the same price of 55, so only the id tells where to go
        // on.
        after = {page.constLast().value(QStringLiteral("sortKey")), page.constLast().value(QStringLiteral("id"))};
    }
    return ids;
}

// What a plain scan of the table answers: the text anywhere in the name or phone, ASCII case
// folded, every character as itself; the order written out in full.
QStringList scanCustomers(const QString &search, bool descending)
{
    QString sql = QStringLiteral("SELECT id FROM customers");
    QVariantList args;
    if (!search.isEmpty()) {
        // instr takes "%" and "_" literally, which LIKE would not. SQLite's own lower() folds
        // ASCII letters only, so "Ü" finds c6 but not c7, whose name has just the small letter.
        sql += QStringLiteral(" WHERE instr(lower(name), lower(?)) > 0 OR instr(lower(phone), lower(?)) > 0");
        args << search << search;
    }
    // Favourites lead in both directions; descending turns round only the name and the id.
    sql += descending ? QStringLiteral(" ORDER BY isFavorite = 1 DESC, name DESC, id DESC")
                      : QStringLiteral(" ORDER BY isFavorite = 1 DESC, name ASC, id ASC");
    QStringList ids;
    for (const QVariantMap &r : db().rawQuery(sql, args))
        ids << r.value(QStringLiteral("id")).toString();
    return ids;
}

} // namespace

// Qt Test runs init and cleanup around each test function and each data row, so a test may change
// rows freely but must seed what it needs.
class TstListPages : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;

    // The rows are chosen for their edges: c3 and c4 share a name, c6 and c7 differ in the case of
    // a non-ASCII letter, and c8 holds both "%" and "_". Several tests name these ids in their
    // expected lists, so a changed name or phone here can break them.
    void seedCustomers()
    {
        db().transaction([] {
            db().insertCustomer(customer(QStringLiteral("c1"), QStringLiteral("Asha Traders"), QStringLiteral("9811122233")));
            db().insertCustomer(customer(QStringLiteral("c2"), QStringLiteral("bharat stores"), QStringLiteral("9822000000")));
            db().insertCustomer(customer(QStringLiteral("c3"), QStringLiteral("Same Name"), QStringLiteral("7000000001")));
            db().insertCustomer(customer(QStringLiteral("c4"), QStringLiteral("Same Name"), QStringLiteral("7000000002")));
            db().insertCustomer(customer(QStringLiteral("c5"), QStringLiteral("Zubin"), QStringLiteral("6000"), 1));
            db().insertCustomer(customer(QStringLiteral("c6"), QStringLiteral("Ürün Çelik"), QStringLiteral("5000")));
            db().insertCustomer(customer(QStringLiteral("c7"), QStringLiteral("ürün small"), QStringLiteral("5001")));
            db().insertCustomer(customer(QStringLiteral("c8"), QStringLiteral("Per%cent_Co"), QStringLiteral("4000"), 1));
            // A name longer than the pieces reach: its end still answers a short search.
            db().insertCustomer(customer(QStringLiteral("c9"), QString(2100, QLatin1Char('x')) + QStringLiteral("QJ"),
                                            QStringLiteral("3000")));
        });
    }

private slots:
    void init() { env = std::make_unique<TestEnv>(); }
    void cleanup()
    {
        // The connection is closed before the environment goes, so no open connection outlives it
        // and the next test opens its own.
        DatabaseHelper::closeConnection();
        env.reset();
    }

    void customerPagesMatchAScan_data()
    {
        QTest::addColumn<QString>("search");
        // Covers no search, searches of one and two characters, longer ones, both LIKE wildcards
        // and a text no row holds. "qj" occurs only at the end of c9's long name. The last entry
        // is a single character of four UTF-8 bytes, which takes two units in a QString.
        for (const char *s : {"", "a", "A", "sh", "98", "0", "ü", "Ü", "qj", "ame", "same name", "%", "_a", "t_", "zz", "\xF0\x9F\x98\x80"})
            QTest::newRow(s[0] ? s : "no search") << QString::fromUtf8(s);
    }

    void customerPagesMatchAScan()
    {
        QFETCH(QString, search);
        seedCustomers();
        for (bool descending : {false, true}) {
            const QStringList expected = scanCustomers(search, descending);
            // Limit 1 makes every row the start of a new page, 2 puts breaks between pairs, and 20
            // takes the nine seeded rows in one page.
            for (int limit : {1, 2, 20})
                QCOMPARE(walkCustomers(search, descending, limit), expected);
        }
    }

    // The expected ids are written by hand because scanCustomers compares the phone exactly as
    // typed and would find nothing for the spaced numbers.
    void customerSearchesTakeTextAsTyped_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("percent") << QStringLiteral("%") << QStringList{QStringLiteral("c8")};
        QTest::newRow("underscore") << QStringLiteral("_") << QStringList{QStringLiteral("c8")};
        QTest::newRow("underscore after a letter") << QStringLiteral("t_") << QStringList{QStringLiteral("c8")};
        QTest::newRow("phone as typed") << QStringLiteral("9811122233") << QStringList{QStringLiteral("c1")};
        QTest::newRow("phone with a space") << QStringLiteral("98111 22233") << QStringList{QStringLiteral("c1")};
        QTest::newRow("phone with +91") << QStringLiteral("+91 98111 22233") << QStringList{QStringLiteral("c1")};
        // Without the space this is 22000, which lies inside c2's 9822000000.
        QTest::newRow("part of a phone, spaced") << QStringLiteral("22 000") << QStringList{QStringLiteral("c2")};
        QTest::newRow("name with a space") << QStringLiteral("same name")
                                           << QStringList{QStringLiteral("c3"), QStringLiteral("c4")};
    }

    // "%" and "_" are searched as themselves; a phone typed with spaces or "+91" finds the number.
    void customerSearchesTakeTextAsTyped()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        seedCustomers();
        for (int limit : {1, 20})
            QCOMPARE(walkCustomers(search, false, limit), expected);
        // The offset-based reading must give the same ids in the same order as the pages.
        QStringList older;
        for (const QVariantMap &r : db().getCustomersPaginated(20, 0, search))
            older << r.value(QStringLiteral("id")).toString();
        QCOMPARE(older, expected);
    }

    // The pieces follow every way a row changes: an update, a replacing insert, a delete.
    void shortSearchesFollowChanges()
    {
        seedCustomers();
        QCOMPARE(walkCustomers(QStringLiteral("sh"), false, 20), QStringList{QStringLiteral("c1")});
        // Same id and phone with a new name: the pieces of "Asha Traders" must go and those of
        // "Kiran" must appear.
        QVariantMap renamed = customer(QStringLiteral("c1"), QStringLiteral("Kiran"), QStringLiteral("9811122233"));
        db().updateCustomer(renamed);
        QCOMPARE(walkCustomers(QStringLiteral("sh"), false, 20), QStringList());
        QCOMPARE(walkCustomers(QStringLiteral("ki"), false, 20), QStringList{QStringLiteral("c1")});
        // The id exists already, so this insert replaces the row. The phone changes too, which is
        // why "98" then finds c2 alone.
        db().insertCustomer(customer(QStringLiteral("c1"), QStringLiteral("Meera"), QStringLiteral("111")));
        QCOMPARE(walkCustomers(QStringLiteral("ki"), false, 20), QStringList());
        QCOMPARE(walkCustomers(QStringLiteral("98"), false, 20), QStringList{QStringLiteral("c2")});
        QCOMPARE(walkCustomers(QStringLiteral("ee"), false, 20), QStringList{QStringLiteral("c1")});
        db().deleteCustomer(QStringLiteral("c1"));
        QCOMPARE(walkCustomers(QStringLiteral("ee"), false, 20), QStringList());
        // Counts pieces whose owner is no longer a customer row. A search could hide such
        // leftovers, so the table is read directly.
        QCOMPARE(db().rawQuery(QStringLiteral("SELECT COUNT(*) AS n FROM customer_grams WHERE owner NOT IN "
                                              "(SELECT rowid FROM customers)"))
                     .first()
                     .value(QStringLiteral("n"))
                     .toInt(),
                 0);
    }

    // When most rows hold a piece the order's index is read instead of the pieces; the
    // answer is the same.
    void commonPiecesReadTheOrder()
    {
        // All 2100 names hold "n" and "am", while "e 20" is in only 111 of them: 20, 200 to 209
        // and 2000 to 2099. Every 500th row is a favourite, so five rows stand outside the plain
        // name order.
        db().transaction([] {
            for (int i = 0; i < 2100; ++i)
                db().insertCustomer(customer(QStringLiteral("n%1").arg(i, 4, 10, QLatin1Char('0')),
                                                QStringLiteral("Name %1").arg(i), QStringLiteral("9%1").arg(i),
                                                i % 500 == 0));
        });
        for (const QString &search : {QStringLiteral("n"), QStringLiteral("am"), QStringLiteral("e 20")}) {
            for (bool descending : {false, true})
                QCOMPARE(walkCustomers(search, descending, 20), scanCustomers(search, descending));
        }
    }

    void customersByIds()
    {
        seedCustomers();
        QStringList ids;
        // An id with no row is passed over without an error.
        for (const QVariantMap &r : db().getCustomersByIds({QStringLiteral("c2"), QStringLiteral("gone"), QStringLiteral("c5")}))
            ids << r.value(QStringLiteral("id")).toString();
        // Sorted first, so the test does not depend on the order in which the rows come back.
        ids.sort();
        QCOMPARE(ids, (QStringList{QStringLiteral("c2"), QStringLiteral("c5")}));
        QVERIFY(db().getCustomersByIds({}).isEmpty());
    }

    // The order travels as an int and is cast back in the test. The expected lists follow from the
    // eight items inserted there, so the two must be changed together.
    void itemOrdersAndFilter_data()
    {
        using Order = DatabaseHelper::ItemListQuery::Order;
        QTest::addColumn<int>("order");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<bool>("lowStockOnly");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        const auto ids = [](const char *list) { return QString::fromLatin1(list).split(QLatin1Char(' '), Qt::SkipEmptyParts); };
        // Names compare lower-cased; equal keys follow the id.
        QTest::newRow("name A-Z") << int(Order::name) << false << false << QString() << ids("apple banana cherry dup1 dup2 negative out zero");
        // Descending reverses the id as well, so dup2 comes before dup1.
        QTest::newRow("name Z-A") << int(Order::name) << true << false << QString() << ids("zero out negative dup2 dup1 cherry banana apple");
        // The prices are 0, 20, 20, 50, 55, 55, 60 and 70; the two pairs of equal prices follow
        // the id.
        QTest::newRow("price low to high") << int(Order::price) << false << false << QString() << ids("zero negative out apple dup1 dup2 banana cherry");
        QTest::newRow("price high to low") << int(Order::price) << true << false << QString() << ids("cherry banana dup2 dup1 apple out negative zero");
        // The stocks run -2, 0, 1, 3, 5, 10, 12, 12, so a negative stock sorts below an empty one.
        QTest::newRow("stock low to high") << int(Order::stock) << false << false << QString() << ids("negative out zero banana cherry apple dup1 dup2");
        QTest::newRow("stock high to low") << int(Order::stock) << true << false << QString() << ids("dup2 dup1 apple cherry banana zero out negative");
        // Low: tracked, with a level, at or below it (OUT with a level included; no level, or
        // not tracked, never).
        QTest::newRow("low stock") << int(Order::name) << false << true << QString() << ids("banana cherry out");
        QTest::newRow("low stock, searched") << int(Order::price) << true << true << QStringLiteral("an") << ids("banana");
        // The description of cherry has no digits; the match comes from its barcode 8901.
        QTest::newRow("barcode") << int(Order::name) << false << false << QStringLiteral("89") << ids("cherry");
        QTest::newRow("one letter") << int(Order::name) << false << false << QStringLiteral("E") << ids("apple cherry dup1 dup2 negative zero");
    }

    void itemOrdersAndFilter()
    {
        QFETCH(int, order);
        QFETCH(bool, descending);
        QFETCH(bool, lowStockOnly);
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        // The descriptions of dup1 and dup2 differ only in case, so they are equal as name keys
        // and tie on price and stock too.
        db().transaction([] {
            db().insertItem(itemRow(QStringLiteral("apple"), QStringLiteral("apple"), 50, 10, 5));
            db().insertItem(itemRow(QStringLiteral("banana"), QStringLiteral("Banana"), 60, 3, 5));
            db().insertItem(itemRow(QStringLiteral("cherry"), QStringLiteral("cherry"), 70, 5, 5, 1, QStringLiteral("8901")));
            db().insertItem(itemRow(QStringLiteral("dup1"), QStringLiteral("Duplicate"), 55, 12));
            db().insertItem(itemRow(QStringLiteral("dup2"), QStringLiteral("duplicate"), 55, 12));
            db().insertItem(itemRow(QStringLiteral("negative"), QStringLiteral("Negative"), 20, -2));
            db().insertItem(itemRow(QStringLiteral("out"), QStringLiteral("Out"), 20, 0, 5));
            db().insertItem(itemRow(QStringLiteral("zero"), QStringLiteral("Zero untracked"), 0, 1, 5, 0));
        });
        DatabaseHelper::ItemListQuery query;
        query.order = DatabaseHelper::ItemListQuery::Order(order);
        query.descending = descending;
        query.lowStockOnly = lowStockOnly;
        query.search = search;
        // Limits 1 and 3 break the eight rows at different places, including between equal keys;
        // 20 reads them in one page.
        for (int limit : {1, 3, 20})
            QCOMPARE(walkItems(query, limit), expected);
    }

    // An item search takes "%" and "_" as themselves, in the list's pages and the older pages alike.
    void itemSearchesTakeTextAsTyped()
    {
        db().transaction([] {
            db().insertItem(itemRow(QStringLiteral("soap"), QStringLiteral("Soap 50% Off"), 30, 0));
            db().insertItem(itemRow(QStringLiteral("oil"), QStringLiteral("Mustard Oil 1L"), 180, 4));
            db().insertItem(itemRow(QStringLiteral("rice"), QStringLiteral("Basmati_Rice 5kg"), 450, 2));
        });
        // As a LIKE wildcard, "_" would match all three items, so a single id shows that it is
        // taken literally.
        const QList<std::pair<QString, QStringList>> cases = {
            {QStringLiteral("%"), {QStringLiteral("soap")}},
            {QStringLiteral("_"), {QStringLiteral("rice")}},
            {QStringLiteral("0%"), {QStringLiteral("soap")}},
            {QStringLiteral("oil 1"), {QStringLiteral("oil")}},
        };
        for (const auto &[search, expected] : cases) {
            DatabaseHelper::ItemListQuery query;
            query.search = search;
            QCOMPARE(walkItems(query, 20), expected);
            QStringList older;
            for (const QVariantMap &r : db().getItemsPaginated(20, 0, search))
                older << r.value(QStringLiteral("id")).toString();
            QCOMPARE(older, expected);
        }
    }

    // A file of the version before gets the pieces of the rows it already holds.
    void upgradeBuildsThePiecesOfStoredRows()
    {
        // Builds a current database, strips it back to the older layout through a second
        // connection, then lets DatabaseHelper open it again.
        seedCustomers();
        db().insertItem(itemRow(QStringLiteral("tea"), QStringLiteral("Green Tea"), 10, 0));
        // The path has to be read while the connection is still open.
        const QString path = db().database().databaseName();
        DatabaseHelper::closeConnection();
        {
            // A connection name of its own keeps this apart from the one DatabaseHelper uses. The
            // inner block ends the life of the database and query objects before removeDatabase,
            // which Qt requires.
            QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older"));
            old.setDatabaseName(path);
            QVERIFY(old.open());
            QSqlQuery q(old);
            for (const char *sql : {"DROP TABLE customer_grams", "DROP TABLE item_grams", "DROP TABLE search_positions",
                                    "DROP INDEX idx_customers_list_az", "DROP INDEX idx_customers_list_za",
                                    "DROP INDEX idx_items_list_name", "DROP INDEX idx_items_list_price",
                                    "DROP INDEX idx_items_list_stock"})
                QVERIFY2(q.exec(QString::fromLatin1(sql)), sql);
            // SQLite drops a table's own triggers along with it, so the ones named here must
            // belong to other tables. Left in place, they would still refer to the piece tables
            // that are gone.
            for (const char *grams : {"customer_grams", "item_grams"})
                for (const char *kind : {"bi", "ai", "au", "ad"})
                    QVERIFY(q.exec(QStringLiteral("DROP TRIGGER %1_%2").arg(QLatin1String(grams), QLatin1String(kind))));
            // The stored version makes the next opening treat the file as an older one.
            QVERIFY(q.exec(QStringLiteral("PRAGMA user_version = 22")));
            q.finish();
            old.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("older"));
        // This first use of db() opens the file again, and the upgrade has to fill the pieces
        // before the search can find c1.
        QCOMPARE(walkCustomers(QStringLiteral("sh"), false, 20), QStringList{QStringLiteral("c1")});
        DatabaseHelper::ItemListQuery query;
        query.search = QStringLiteral("te");
        QCOMPARE(walkItems(query, 20), QStringList{QStringLiteral("tea")});
        QCOMPARE(db().rawQuery(QStringLiteral("PRAGMA user_version")).first().first().toInt(), DatabaseHelper::kSchemaVersion);
        // A row added after the upgrade must be found as well, which shows that new rows get their
        // pieces again and not only the stored ones.
        db().insertCustomer(customer(QStringLiteral("c10"), QStringLiteral("Shyam"), QStringLiteral("1")));
        QCOMPARE(walkCustomers(QStringLiteral("sh"), false, 20), (QStringList{QStringLiteral("c1"), QStringLiteral("c10")}));
    }
};

TAMRIVO_TEST_GUILESS_MAIN(TstListPages)
} // namespace tst_list_pages
#include "tst_list_pages.moc"
