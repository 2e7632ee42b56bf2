/*
 * Checks the customer record in its two forms: the Customer model going to and from JSON, and the
 * row maps that DatabaseHelper stores, pages, searches and counts as unsynced. The model tests
 * work in memory, while the database tests insert rows built by the customer helper and read them
 * back through the shared DatabaseHelper. A new TestEnv surrounds each test and data row, so rows
 * from one cannot affect another.
 */
#include "models/customer.h"
#include "services/storage/database_helper.h"
#include "table_rows.h"
#include "test_env.h"
#include "platform/app_error.h"
#include "test_main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>
#include <memory>

namespace tst_customer_model {

namespace {

using TableRows::customer;

// Keeps the order of the rows, so that comparing the names also checks the sorting.
QStringList names(const QList<QVariantMap> &rows)
{
    QStringList out;
    for (const QVariantMap &r : rows)
        out.append(r.value(QStringLiteral("name")).toString());
    return out;
}

} // namespace

class TstCustomerModel : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    DatabaseHelper &db() { return DatabaseHelper::instance(); }

private slots:
    void init() { env = std::make_unique<TestEnv>(); }
    void cleanup()
    {
        // The connection is closed while the environment still stands; resetting env first would
        // take the surroundings away from an open database.
        DatabaseHelper::closeConnection();
        env.reset();
    }

    void jsonRoundTripKeepsEveryField()
    {
        // Each field gets a value that differs from its default, such as Student for type and new
        // for syncState. A key lost on the way out or back then shows up as a difference in the
        // final comparison.
        Customer c;
        c.id = QStringLiteral("c-1");
        c.type = QStringLiteral("Student");
        c.name = QStringLiteral("Asha");
        c.phone = QStringLiteral("9876543210");
        c.address = QStringLiteral("Pune");
        c.createdAt = QDateTime(QDate(2025, 3, 5), QTime(9, 7), Qt::LocalTime);
        c.inKhata = true;
        c.khataAddedAt = QDateTime(QDate(2025, 3, 6), QTime(10, 0), Qt::LocalTime);
        c.fathersName = QStringLiteral("Ravi");
        c.className = QStringLiteral("5");
        c.rollNo = QStringLiteral("12");
        c.section = QStringLiteral("B");
        c.registrationNo = QStringLiteral("R-9");
        c.localPhotoPath = QStringLiteral("/p/cust_1.jpg");
        c.photoUrl = QStringLiteral("https://x/y");
        c.syncState = QStringLiteral("new");
        c.isFavorite = true;
        const QJsonObject json = c.toJson();
        // One key for each of the 17 fields set above. A field newly added to the JSON fails here
        // until this test sets it too.
        QCOMPARE(json.size(), 17);
        // Local time is written without a zone or offset, and with three digits of milliseconds.
        QCOMPARE(json.value(QStringLiteral("createdAt")).toString(), QStringLiteral("2025-03-05T09:07:00.000"));
        QVERIFY(json.value(QStringLiteral("inKhata")).isBool());
        QCOMPARE(Customer::fromJson(json), c);
    }

    void missingKeysTakeDefaults()
    {
        // The only key given is one that the model does not turn into a failure, and every field
        // checked below is missing from the object.
        const Customer c = Customer::fromJson(QJsonObject{{QStringLiteral("photoBase64"), QStringLiteral("AAAA")}});
        QCOMPARE(c.id, QString());
        QCOMPARE(c.type, QStringLiteral("Customer"));
        // A missing date becomes the epoch, a fixed value, rather than the current time, which
        // would differ on each read.
        QCOMPARE(c.createdAt.toMSecsSinceEpoch(), qint64(0));
        QCOMPARE(c.inKhata, false);
        QVERIFY(!c.khataAddedAt);
        QVERIFY(!c.localPhotoPath);
        QCOMPARE(c.syncState, QStringLiteral("synced"));
        // The key must be present and hold null: a key left out would read as undefined, for which
        // isNull is false.
        QVERIFY(c.toJson().value(QStringLiteral("khataAddedAt")).isNull());
    }

    void wrongKindsFail_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("inKhata as number") << QStringLiteral(R"([{"inKhata": 1}])");
        QTest::newRow("name as number") << QStringLiteral(R"([{"name": 5}])");
        QTest::newRow("createdAt not a date") << QStringLiteral(R"([{"createdAt": "yesterday"}])");
        QTest::newRow("not an array") << QStringLiteral(R"({"name": "a"})");
        // One bad element fails the whole list; the valid one before it is not returned alone.
        QTest::newRow("element not an object") << QStringLiteral(R"([{"name": "a"}, 3])");
        QTest::newRow("not json") << QStringLiteral("[{");
    }
    void wrongKindsFail()
    {
        QFETCH(QString, json);
        // A missing key takes its default, but a key that is present with the wrong kind must
        // throw.
        QVERIFY_THROWS_EXCEPTION(AppError, Customer::decodeList(json));
    }

    void decodeListKeepsOrder()
    {
        const QList<Customer> list =
            Customer::decodeList(QStringLiteral(R"([{"id": "b", "name": "B"}, {"id": "a", "name": "A"}])"));
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).id, QStringLiteral("b"));
        QCOMPARE(list.at(1).name, QStringLiteral("A"));
    }

    void copyWithClearsOnlyWhatIsAsked()
    {
        Customer c;
        c.name = QStringLiteral("A");
        c.photoUrl = QStringLiteral("u");
        c.localPhotoPath = QStringLiteral("p");
        // photoUrl is given an empty optional, which asks for clearing. localPhotoPath is not
        // named at all, which means it keeps its value.
        const Customer d = c.copyWith({.name = QStringLiteral("B"), .photoUrl = std::optional<QString>()});
        QCOMPARE(d.name, QStringLiteral("B"));
        QVERIFY(!d.photoUrl);
        QCOMPARE(d.localPhotoPath, std::optional<QString>(QStringLiteral("p")));
    }

    void pagesOrderFavouritesFirstThenNameByCode()
    {
        db().insertCustomer(customer(QStringLiteral("1"), QStringLiteral("zed"), QStringLiteral("111")));
        db().insertCustomer(customer(QStringLiteral("2"), QStringLiteral("Zed"), QStringLiteral("222")));
        db().insertCustomer(customer(QStringLiteral("3"), QStringLiteral("amy"), QStringLiteral("398"), 1));
        db().insertCustomer(customer(QStringLiteral("4"), QStringLiteral("Bob"), QStringLiteral("444")));
        // Only amy is a favourite, hence first. The rest sort by character code, with B at 66, Z
        // at 90 and z at 122, so Zed comes before zed. Without the favourite flag amy, at 97,
        // would stand between those two.
        QCOMPARE(names(db().getCustomersPaginated(10, 0)),
                 (QStringList{QStringLiteral("amy"), QStringLiteral("Bob"), QStringLiteral("Zed"), QStringLiteral("zed")}));
        // The limit comes first, then the offset: skipping one row passes over amy, and the next
        // two are Bob and Zed.
        QCOMPARE(names(db().getCustomersPaginated(2, 1)), (QStringList{QStringLiteral("Bob"), QStringLiteral("Zed")}));
        // Name or phone, ASCII case ignored.
        QCOMPARE(names(db().getCustomersPaginated(10, 0, QStringLiteral("ZE"))),
                 (QStringList{QStringLiteral("Zed"), QStringLiteral("zed")}));
        // The digits match inside the phone number 398, not only at its start.
        QCOMPARE(names(db().getCustomersPaginated(10, 0, QStringLiteral("98"))), (QStringList{QStringLiteral("amy")}));
        // "%" is searched as itself, no wildcard.
        QCOMPARE(db().getCustomersPaginated(10, 0, QStringLiteral("%")).size(), 0);
    }

    void rowOperations()
    {
        db().insertCustomer(customer(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("1")));
        // A customer without a photo and an id that does not exist give the same empty answer, so
        // callers cannot tell them apart by this method.
        QVERIFY(!db().getCustomerLocalPath(QStringLiteral("1")));
        QVERIFY(!db().getCustomerLocalPath(QStringLiteral("missing")));
        QVariantMap changed = customer(QStringLiteral("1"), QStringLiteral("A2"), QStringLiteral("1"));
        changed.insert(QStringLiteral("localPhotoPath"), QStringLiteral("/p.jpg"));
        // Update and delete return the number of rows they touched, here one.
        QCOMPARE(db().updateCustomer(changed), 1);
        QCOMPARE(db().getCustomer(QStringLiteral("1"))->value(QStringLiteral("name")).toString(), QStringLiteral("A2"));
        QCOMPARE(db().getCustomerLocalPath(QStringLiteral("1")), std::optional<QString>(QStringLiteral("/p.jpg")));
        // Insert replaces a row with the same id whole.
        db().insertCustomer(customer(QStringLiteral("1"), QStringLiteral("A3"), QStringLiteral("1")));
        QVERIFY(!db().getCustomerLocalPath(QStringLiteral("1")));
        QCOMPARE(db().deleteCustomer(QStringLiteral("1")), 1);
        QVERIFY(!db().getCustomer(QStringLiteral("1")));
    }

    void unsyncedCountsStateAndPhotoWithoutUrl_data()
    {
        QTest::addColumn<QVariant>("state");
        QTest::addColumn<QVariant>("localPath");
        QTest::addColumn<QVariant>("url");
        QTest::addColumn<bool>("unsynced");
        // An invalid QVariant, which QtSql binds as NULL.
        const QVariant none;
        QTest::newRow("synced, no photo") << QVariant(QStringLiteral("synced")) << none << none << false;
        QTest::newRow("null state") << none << none << none << false;
        QTest::newRow("new") << QVariant(QStringLiteral("new")) << none << none << true;
        QTest::newRow("photo not uploaded") << QVariant(QStringLiteral("synced")) << QVariant(QStringLiteral("/p"))
                                            << none << true;
        // An empty string is not NULL, so this path still counts as a photo waiting for its
        // upload.
        QTest::newRow("empty photo path counts") << QVariant(QStringLiteral("synced")) << QVariant(QStringLiteral(""))
                                                 << none << true;
        QTest::newRow("photo uploaded") << QVariant(QStringLiteral("synced")) << QVariant(QStringLiteral("/p"))
                                        << QVariant(QStringLiteral("u")) << false;
    }
    void unsyncedCountsStateAndPhotoWithoutUrl()
    {
        QFETCH(QVariant, state);
        QFETCH(QVariant, localPath);
        QFETCH(QVariant, url);
        QFETCH(bool, unsynced);
        // This is the only row in the table, so the answer for the whole table is the answer for
        // this combination of state, path and URL.
        QVariantMap r = customer(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("1"));
        r.insert(QStringLiteral("syncState"), state);
        r.insert(QStringLiteral("localPhotoPath"), localPath);
        r.insert(QStringLiteral("photoUrl"), url);
        db().insertCustomer(r);
        QCOMPARE(db().hasUnsyncedCustomers(), unsynced);
    }
};

TAMRIVO_TEST_GUILESS_MAIN(TstCustomerModel)
} // namespace tst_customer_model
#include "tst_customer_model.moc"
