/*
 * Checks how an Item is read from JSON, written back to JSON and copied with changes. Most tests
 * are table-driven: a slot ending in _data fills rows, and Qt Test runs the slot of the same name
 * once per row, fetching the columns by name. Rows hold raw JSON text, parsed just before the call
 * under test, so the difference between a missing key, a null and a wrong kind reaches the parser
 * intact. The tests share no state, so they can run in any order.
 */
#include "models/item.h"
#include "test_main.h"

#include <QJsonDocument>
#include <QtTest>

namespace tst_item_model {

class TstItemModel : public QObject {
    Q_OBJECT
private slots:
    void fromJsonDefaults_data();
    void fromJsonDefaults();
    void fromJsonRejectsWrongKinds_data();
    void fromJsonRejectsWrongKinds();
    void jsonRoundTrip();
    void decodeList_data();
    void decodeList();
    void copyWithClearsOrKeepsPictures();
};

// Malformed text, or a top level that is not an object, yields an empty object here instead of an
// error. A typing slip in a row's JSON would therefore behave like the "{}" row.
static QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

void TstItemModel::fromJsonDefaults_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<double>("stock");
    // An invalid QVariant stands for "no alert set", which differs from a valid 0.
    QTest::addColumn<QVariant>("alert");
    QTest::addColumn<bool>("trackStock");
    // Without an explicit trackStock the flag is derived: a non-zero stock or a non-zero alert
    // turns tracking on. An alert of 0 is kept as a value but does not turn it on.
    QTest::newRow("nothing: untracked") << QByteArray("{}") << 0.0 << QVariant() << false;
    QTest::newRow("stock 5: tracked") << QByteArray(R"({"stockQuantity":5})") << 5.0 << QVariant() << true;
    QTest::newRow("alert 0, stock 0: untracked")
        << QByteArray(R"({"lowStockAlert":0})") << 0.0 << QVariant(qint64(0)) << false;
    QTest::newRow("alert 3: tracked")
        << QByteArray(R"({"lowStockAlert":3.9})") << 0.0 << QVariant(qint64(3)) << true;
    // Fractions are cut off, not floored: -2.7 becomes -2 where flooring would give -3.
    QTest::newRow("negative alert toward zero")
        << QByteArray(R"({"lowStockAlert":-2.7})") << 0.0 << QVariant(qint64(-2)) << true;
    QTest::newRow("explicit false wins")
        << QByteArray(R"({"stockQuantity":5,"trackStock":false})") << 5.0 << QVariant() << false;
    QTest::newRow("null trackStock derives")
        << QByteArray(R"({"stockQuantity":2,"trackStock":null})") << 2.0 << QVariant() << true;
}

void TstItemModel::fromJsonDefaults()
{
    QFETCH(QByteArray, json);
    QFETCH(double, stock);
    QFETCH(QVariant, alert);
    QFETCH(bool, trackStock);
    const Item item = Item::fromJson(obj(json.constData()));
    QCOMPARE(item.stockQuantity, stock);
    // QCOMPARE leaves the function on failure, so the dereference below is not reached with an
    // empty optional.
    QCOMPARE(item.lowStockAlert.has_value(), alert.isValid());
    if (alert.isValid())
        QCOMPARE(*item.lowStockAlert, alert.toLongLong());
    QCOMPARE(item.trackStock, trackStock);
    // The other missing keys take their JSON defaults.
    QCOMPARE(item.id, QString());
    QCOMPARE(item.price, 0.0);
    QCOMPARE(item.quantity, 1.0);
    QCOMPARE(item.syncState, QStringLiteral("synced"));
    QCOMPARE(item.isFavorite, false);
    QVERIFY(!item.type && !item.imageUrl && !item.localImagePath);
}

void TstItemModel::fromJsonRejectsWrongKinds_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("favourite as number") << QByteArray(R"({"isFavorite":1})");
    QTest::newRow("trackStock as text") << QByteArray(R"({"trackStock":"true"})");
    QTest::newRow("price as text") << QByteArray(R"({"price":"12"})");
    QTest::newRow("id as number") << QByteArray(R"({"id":7})");
    QTest::newRow("barcode as array") << QByteArray(R"({"barcode":[]})");
    // Both alert limits are tested with valid JSON numbers that qint64 cannot hold; its minimum is
    // about -9.22e18, so -9.3e18 lies just below it.
    QTest::newRow("alert beyond 64 bits") << QByteArray(R"({"lowStockAlert":1e300})");
    QTest::newRow("alert below 64 bits") << QByteArray(R"({"lowStockAlert":-9.3e18})");
}

void TstItemModel::fromJsonRejectsWrongKinds()
{
    QFETCH(QByteArray, json);
    QVERIFY_THROWS_EXCEPTION(std::exception, Item::fromJson(obj(json.constData())));
}

void TstItemModel::jsonRoundTrip()
{
    Item item;
    item.id = QStringLiteral("a1");
    item.description = QStringLiteral("Green Tea");
    item.price = 12.5;
    item.type = QStringLiteral("Other");
    item.customType = QStringLiteral("Box");
    item.hsnSacCode = QStringLiteral("0902");
    item.barcode = QStringLiteral("890");
    item.localImagePath = QString();  // empty path survives as empty, not null
    item.syncState = QStringLiteral("new");
    item.quantity = 2;
    item.stockQuantity = -1.5;
    item.lowStockAlert = 4;
    item.isFavorite = true;
    item.trackStock = true;

    const QJsonObject json = item.toJson();
    // The count includes imageUrl, which was left unset above: an absent optional is written as
    // null and its key is not dropped.
    QCOMPARE(json.size(), 15);
    QVERIFY(json.value(QStringLiteral("imageUrl")).isNull());
    QVERIFY(json.value(QStringLiteral("isFavorite")).isBool());
    QCOMPARE(Item::fromJson(json), item);
}

void TstItemModel::decodeList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count"); // -1: must fail
    QTest::newRow("empty array") << QStringLiteral("[]") << 0;
    QTest::newRow("two objects") << QStringLiteral(R"([{"id":"b"},{"id":"a"}])") << 2;
    QTest::newRow("object") << QStringLiteral(R"({"id":"a"})") << -1;
    QTest::newRow("array of numbers") << QStringLiteral("[1,2]") << -1;
    QTest::newRow("malformed") << QStringLiteral("[{") << -1;
}

void TstItemModel::decodeList()
{
    QFETCH(QString, text);
    QFETCH(int, count);
    if (count < 0) {
        QVERIFY_THROWS_EXCEPTION(std::exception, Item::decodeList(text));
        // Leaving here keeps a must-fail row from decoding the text again outside the exception
        // check.
        return;
    }
    const QList<Item> items = Item::decodeList(text);
    QCOMPARE(items.size(), count);
    if (count == 2)
        QCOMPARE(items.at(0).id, QStringLiteral("b")); // file order kept
}

void TstItemModel::copyWithClearsOrKeepsPictures()
{
    Item item;
    item.imageUrl = QStringLiteral("https://x/img");
    item.localImagePath = QStringLiteral("/p.jpg");
    const Item cleared = item.withImageUrl(std::nullopt);
    QVERIFY(!cleared.imageUrl.has_value());
    QCOMPARE(cleared.localImagePath, item.localImagePath);
    // Starts from item, not from cleared, so the picture URL is still there to be kept. Each with
    // call returns a changed copy, which is why the calls can be chained.
    const Item moved = item.withStockQuantity(3).withSyncState(QStringLiteral("updated"));
    QCOMPARE(moved.imageUrl, item.imageUrl);
    QCOMPARE(moved.stockQuantity, 3.0);
    QCOMPARE(moved.syncState, QStringLiteral("updated"));
}

TAMRIVO_TEST_GUILESS_MAIN(TstItemModel)
} // namespace tst_item_model
#include "tst_item_model.moc"
