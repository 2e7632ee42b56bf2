/*
 * Pins the fixed facts about the synced collections and the stock a document takes from the items.
 * Tables give the expected values by collection name; the tests look up each description and
 * compare its fields, its refusal line and the name it gives a record. Stock is counted by a
 * separate function, fed with one made-up document under different names and bill types. Changing
 * a collection therefore means changing its rows here too.
 */
#include "platform/app_error.h"
#include "services/sync/collections.h"
#include "services/sync/sync_copies.h"
#include "services/sync/sync_service.h"
#include "test_main.h"

#include <QtTest>

// Each synced collection is described once; the names, texts and tables the sync, the notices
// and the cloud's documents rely on are pinned here, a row per collection.
namespace tst_collections {

// The tests share no state: lookups go by name and sample documents are built anew, so they can
// run in any order.
class TstCollections : public QObject {
    Q_OBJECT
private slots:
    void orderAndLists();
    void describesEachCollection_data();
    void describesEachCollection();
    void namesRecords_data();
    void namesRecords();
    void stockTakenByEachKind_data();
    void stockTakenByEachKind();
    void unknownNameIsRefused();
};

void TstCollections::orderAndLists()
{
    // The order of the pushes and pulls, and of the stages the state holders wait for.
    const QStringList order{QStringLiteral("customers"), QStringLiteral("items"),    QStringLiteral("profile"),
                            QStringLiteral("invoices"),  QStringLiteral("business_invoices"),
                            QStringLiteral("estimates"), QStringLiteral("transactions")};
    // Gathered from the descriptions themselves, then compared with collectionNames(), so the two
    // lists cannot drift apart in content or order.
    QStringList names;
    for (const CollectionSpec *c : allCollections())
        names << c->name;
    QCOMPARE(names, order);
    QCOMPARE(collectionNames(), order);
    QStringList deletable = order;
    // The shop profile is the one collection that cannot be deleted from; the others keep their
    // relative order.
    deletable.removeAll(QStringLiteral("profile"));
    QCOMPARE(deletableCollectionNames(), deletable);
    QVERIFY(findCollection(QStringLiteral("business_invoices")));
    // "deletions" is a name the code may meet, but it is not a synced collection, so the lookup
    // gives null.
    QVERIFY(!findCollection(QStringLiteral("deletions")));
    // The items hold the stock the bills take; the sync pushes them again once stock moved.
    QStringList holders;
    for (const CollectionSpec *c : allCollections())
        if (c->holdsStock)
            holders << c->name;
    QCOMPARE(holders, QStringList{QStringLiteral("items")});
    // Compares addresses, not contents: both lookups must return the same description object, not
    // a copy.
    QCOMPARE(&stockCollection(), &collection(QStringLiteral("items")));
}

// An empty text in a row means the collection has no such thing: no key column, no number field or
// no picture.
void TstCollections::describesEachCollection_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("noun");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("keyColumn");
    QTest::addColumn<QStringList>("counters");
    QTest::addColumn<QString>("numberField");
    QTest::addColumn<QString>("pictureHash");
    QTest::addColumn<QStringList>("alsoChanges");
    // Shared by the plural lines. The profile is a single record, so its line is written out in
    // full with "it is kept".
    const QString they = QStringLiteral("; they are kept on this device but do not go up");
    // Paid amounts are counters on the bills and the tax invoices; the items count their stock
    // instead.
    const QStringList paid{QStringLiteral("paidAmount")};
    QTest::newRow("customers") << "customers" << "customer" << QStringLiteral("The cloud refuses the customers") + they << "id"
                               << QStringList() << "" << "photoHash" << QStringList();
    QTest::newRow("items") << "items" << "item" << QStringLiteral("The cloud refuses the items") + they << "id"
                           << QStringList{QStringLiteral("stockQuantity")} << "" << "imageHash" << QStringList();
    // The profile has no key column, and the test derives from this that it is not deletable and
    // has no check for unsynced rows.
    QTest::newRow("profile") << "profile" << "shop profile"
                             << "The cloud refuses the shop profile; it is kept on this device but does not go up"
                             << "" << QStringList() << "" << "" << QStringList();
    // A change to the bills is also announced as a change to the estimates, and one to the tax
    // invoices as a change to the bills. The last column lists direct effects only, so the tax
    // invoices do not name the estimates.
    QTest::newRow("invoices") << "invoices" << "bill" << QStringLiteral("The cloud refuses the bills") + they << "remoteId" << paid
                              << "invoiceNumber" << "" << QStringList{QStringLiteral("estimates")};
    QTest::newRow("business_invoices") << "business_invoices" << "tax invoice"
                                       << QStringLiteral("The cloud refuses the tax invoices") + they << "remoteId" << paid
                                       << "invoiceNo" << "" << QStringList{QStringLiteral("invoices")};
    QTest::newRow("estimates") << "estimates" << "estimate" << QStringLiteral("The cloud refuses the estimates") + they << "remoteId"
                               << QStringList() << "estimateNumber" << "" << QStringList();
    QTest::newRow("transactions") << "transactions" << "entry" << QStringLiteral("The cloud refuses the khata entries") + they
                                  << "remoteId" << QStringList() << "" << "" << QStringList();
}

void TstCollections::describesEachCollection()
{
    QFETCH(QString, name);
    QFETCH(QString, noun);
    QFETCH(QString, refused);
    QFETCH(QString, keyColumn);
    QFETCH(QStringList, counters);
    QFETCH(QString, numberField);
    QFETCH(QString, pictureHash);
    QFETCH(QStringList, alsoChanges);
    // collection() throws for a name it does not know, so a mistyped row fails here instead of
    // comparing against something empty.
    const CollectionSpec &c = collection(name);
    QCOMPARE(c.name, name);
    QCOMPARE(c.noun, noun);
    QCOMPARE(c.refusedLine(), refused);
    QCOMPARE(c.keyColumn, keyColumn);
    QCOMPARE(c.deletable(), !keyColumn.isEmpty());
    // The key column, deletable() and the unsynced-rows function go together: a collection has all
    // three or none.
    QCOMPARE(c.hasUnsyncedRows != nullptr, !keyColumn.isEmpty());
    QVERIFY(c.push != nullptr);
    QCOMPARE(c.counters, counters);
    QCOMPARE(c.numberField, numberField);
    // The picture description may be null, which is read as an empty text so that it can be
    // compared with the table.
    QCOMPARE(c.picture ? c.picture->hashField : QString(), pictureHash);
    QCOMPARE(c.alsoChanges, alsoChanges);
    // A figure is either a number in rupees or text (the tax invoice's amounts), never both.
    for (const QString &f : c.textMoneyFields)
        QVERIFY2(!c.moneyFields.contains(f), qPrintable(f));
    // A paid amount is measured against the record's total.
    QCOMPARE(c.counters.contains(QStringLiteral("paidAmount")), !c.totalField.isEmpty());
}

// A record is told by its number or name, and bills fall back to their date. With neither, the
// text says what is missing.
void TstCollections::namesRecords_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantMap>("fields");
    QTest::addColumn<QString>("told");
    // Builds a document with a single field, so a row shows exactly what the name was made from.
    const auto f = [](const char *key, const QVariant &value) { return QVariantMap{{QLatin1String(key), value}}; };
    QTest::newRow("bill") << "invoices" << f("invoiceNumber", QStringLiteral("012")) << "Bill 012";
    // The stored date has the day first: 05/03/2026 is 5 March, not 3 May.
    QTest::newRow("bill by its date") << "invoices" << f("date", QStringLiteral("05/03/2026")) << "A bill of 05 Mar 2026";
    // The number is an integer here, not text, and is treated as missing instead of being
    // converted to "12".
    QTest::newRow("bill, number of another kind") << "invoices" << f("invoiceNumber", 12) << "A bill without a number";
    QTest::newRow("tax invoice") << "business_invoices" << f("invoiceNo", QStringLiteral("TI-1")) << "Tax invoice TI-1";
    QTest::newRow("tax invoice unnamed") << "business_invoices" << QVariantMap() << "A tax invoice without a number";
    QTest::newRow("estimate") << "estimates" << f("estimateNumber", QStringLiteral("EST-3")) << "Estimate EST-3";
    // A number of blanks alone counts as no number.
    QTest::newRow("estimate blank") << "estimates" << f("estimateNumber", QStringLiteral("  "))
                                    << "An estimate without a number";
    QTest::newRow("customer") << "customers" << f("name", QStringLiteral("Meena Kumari")) << "Customer Meena Kumari";
    QTest::newRow("customer unnamed") << "customers" << QVariantMap() << "A customer without a name";
    QTest::newRow("item") << "items" << f("description", QStringLiteral("Rice 5 kg")) << "Item Rice 5 kg";
    QTest::newRow("item unnamed") << "items" << QVariantMap() << "An item without a name";
    // The shop's name is given but not used, since there is just one profile.
    QTest::newRow("profile") << "profile" << f("shopName", QStringLiteral("Ravi Stores")) << "Shop profile";
    QVariantMap entry{{QStringLiteral("amount"), 250.0}, {QStringLiteral("customerName"), QStringLiteral("Meena")}};
    QTest::newRow("entry") << "transactions" << entry << "Khata entry of ₹250.00 for Meena";
    // The row above holds its own copy of the map, so changing the amount here leaves it at 250.
    entry.insert(QStringLiteral("amount"), 1e14); // beyond any amount: not shown
    // An absurd amount is dropped from the text while the customer is still named.
    QTest::newRow("entry, amount beyond range") << "transactions" << entry << "Khata entry for Meena";
}

void TstCollections::namesRecords()
{
    QFETCH(QString, name);
    QFETCH(QVariantMap, fields);
    QFETCH(QString, told);
    QCOMPARE(collection(name).recordName(fields), told);
}

namespace {
QVariantMap line(const QString &itemId, const QVariant &quantity)
{
    QVariantMap l{{QStringLiteral("description"), QStringLiteral("Rice")}, {QStringLiteral("quantity"), quantity}};
    // Without an id the line has no itemId field at all, as for goods typed by hand.
    if (!itemId.isEmpty())
        l.insert(QStringLiteral("itemId"), itemId);
    return l;
}

// Two lines of one item, one of another, a line of no item, a line of nothing and one returned.
QVariantMap documentOf(const QVariant &billType)
{
    // The two i1 lines add up to 3, the second quantity being the text "1", which must be read as
    // a number. The 9 on the line without an item must not appear in any result.
    QVariantMap doc{{QStringLiteral("items"),
                     QVariantList{line(QStringLiteral("i1"), 2), line(QStringLiteral("i2"), 3.5),
                                  line(QStringLiteral("i1"), QStringLiteral("1")), line(QString(), 9),
                                  line(QStringLiteral("i3"), 0), line(QStringLiteral("i4"), -1)}}};
    // An invalid QVariant leaves the field out, so a document without a type can be told from one
    // with an empty type.
    if (billType.isValid())
        doc.insert(QStringLiteral("billType"), billType);
    return doc;
}
} // namespace

void TstCollections::stockTakenByEachKind_data()
{
    using Taken = QMap<QString, double>;
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("billType");
    QTest::addColumn<Taken>("taken");
    // A bill takes every line's quantity as its save does, a returned one giving stock back.
    const Taken bill{{QStringLiteral("i1"), 3}, {QStringLiteral("i2"), 3.5}, {QStringLiteral("i3"), 0},
                     {QStringLiteral("i4"), -1}};
    QTest::newRow("bill") << "invoices" << QVariant(QStringLiteral("Standard")) << bill;
    QTest::newRow("bill without a type") << "invoices" << QVariant() << bill;
    // The lines are the same as in the rows above; the bill type alone makes the result empty.
    QTest::newRow("Fast Bill") << "invoices" << QVariant(QStringLiteral("Fast Bill")) << Taken();
    // The tax invoice takes the stock itself, so its copy among the bills must take none, or the
    // same goods would be counted twice.
    QTest::newRow("tax invoice's copy") << "invoices" << QVariant(QStringLiteral("CASH MEMO")) << Taken();
    // A tax invoice's line takes stock only for a positive quantity.
    QTest::newRow("tax invoice") << "business_invoices" << QVariant()
                                 << Taken{{QStringLiteral("i1"), 3}, {QStringLiteral("i2"), 3.5}};
    QTest::newRow("estimate") << "estimates" << QVariant() << Taken();
    QTest::newRow("khata entry") << "transactions" << QVariant() << Taken();
    // The sample has lines under this name too, so the empty result comes from the kind of
    // collection and not from an empty document.
    QTest::newRow("item") << "items" << QVariant() << Taken();
    // An unknown name gives an empty map here, whereas collection() throws for the same name.
    QTest::newRow("no collection") << "deletions" << QVariant() << Taken();
}

void TstCollections::stockTakenByEachKind()
{
    using Taken = QMap<QString, double>;
    // QFETCH is a macro and would split QMap<QString, double> at its comma, hence the alias in
    // both functions.
    QFETCH(QString, name);
    QFETCH(QVariant, billType);
    QFETCH(Taken, taken);
    // The maps must have the same keys as well as values. A bill therefore has to list i3 with 0
    // and i4 with -1, and a tax invoice must leave both out.
    QCOMPARE(SyncCopies::stockTaken(name, documentOf(billType)), taken);
}

// Two ways to look up a name: findCollection() returns null for callers that can go on without a
// match, collection() throws an AppError for those that cannot.
void TstCollections::unknownNameIsRefused()
{
    QCOMPARE(findCollection(u"deletions"), nullptr);
    QVERIFY_THROWS_EXCEPTION(AppError, collection(u"deletions"));
}

} // namespace tst_collections

// Stands outside the namespace, so the class is named with its qualifier.
TAMRIVO_TEST_GUILESS_MAIN(tst_collections::TstCollections)
#include "tst_collections.moc"
