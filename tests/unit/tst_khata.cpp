/*
 * Checks how khata transactions are converted and stored. TransactionEntry is turned into a
 * QVariantMap and back, and rows go through the DatabaseHelper singleton to be inserted, filtered,
 * updated, deleted and tested for unsynced changes. The expected lists and counts assume an empty
 * table at the start, so init() builds a fresh TestEnv and cleanup() closes the connection and
 * drops it again. Table-driven tests come in pairs: the function ending in _data fills the
 * columns, and its partner fetches them with QFETCH, once per row.
 */
#include "models/transaction_entry.h"
#include "services/storage/database_helper.h"
#include "test_env.h"
#include "test_main.h"

#include <QtTest>
#include <memory>

namespace tst_khata {

namespace {

// Expects ISO text with milliseconds. Without a zone suffix the result is local time, and text
// that does not parse gives an invalid QDateTime rather than an error.
QDateTime at(const char *iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs); }

// Leaves id, note, invoiceId and syncState at their defaults, so tests that need them set them
// afterwards. With no id given, an insert adds a new row instead of replacing one.
TransactionEntry entry(const QString &customer, const char *date, double amount, const char *type,
                       std::optional<QString> remoteId = std::nullopt)
{
    TransactionEntry e;
    e.customerId = customer;
    e.customerName = QStringLiteral("Name of ") + customer;
    e.date = at(date);
    e.amount = amount;
    e.type = QString::fromLatin1(type);
    e.remoteId = remoteId;
    return e;
}

} // namespace

class TstKhata : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    // Asks for the singleton on each call, so no reference is kept from before cleanup() closed
    // the connection.
    DatabaseHelper &db() { return DatabaseHelper::instance(); }

private slots:
    // Qt Test calls this before each test function and also before each data row, so a row never
    // sees what an earlier row inserted.
    void init() { env = std::make_unique<TestEnv>(); }
    void cleanup()
    {
        // Close first, then drop the environment: in the other order the open connection would
        // outlive the environment it was opened in.
        DatabaseHelper::closeConnection();
        env.reset();
    }

    // Fills the optional fields too, so that a key lost on the way out or back shows up in the
    // final comparison with the original entry.
    void mapFormRoundTrip()
    {
        TransactionEntry e = entry(QStringLiteral("c1"), "2025-03-05T09:07:00.000", 120.5, "debit",
                                   QStringLiteral("r-1"));
        e.id = 7;
        e.note = QStringLiteral("tea");
        e.invoiceId = 3;
        const QVariantMap m = e.toMap();
        // A field added to or removed from the map changes this count, which is the reminder to
        // extend the test along with it.
        QCOMPARE(m.size(), 10);
        // The date is stored as text with milliseconds and no zone suffix, the same form at()
        // reads.
        QCOMPARE(m.value(QStringLiteral("date")).toString(), QStringLiteral("2025-03-05T09:07:00.000"));
        QCOMPARE(TransactionEntry::fromMap(m), e);
    }

    // Each patch is laid over a valid map. A null QVariant stands for a value that is absent while
    // its key stays in the map.
    void fromMapDefaultsAndRejections_data()
    {
        QTest::addColumn<QVariantMap>("patch");
        QTest::addColumn<bool>("fails");
        QTest::newRow("no name, no state") << QVariantMap{{QStringLiteral("customerName"), QVariant()},
                                                         {QStringLiteral("syncState"), QVariant()}}
                                           << false;
        // The text "12" could be converted to a number, but fromMap refuses it: an amount must
        // already be numeric.
        QTest::newRow("amount as text") << QVariantMap{{QStringLiteral("amount"), QStringLiteral("12")}} << true;
        QTest::newRow("no customer") << QVariantMap{{QStringLiteral("customerId"), QVariant()}} << true;
        QTest::newRow("no type") << QVariantMap{{QStringLiteral("type"), QVariant()}} << true;
        QTest::newRow("bad date") << QVariantMap{{QStringLiteral("date"), QStringLiteral("05/03/2025")}} << true;
    }
    void fromMapDefaultsAndRejections()
    {
        QFETCH(QVariantMap, patch);
        QFETCH(bool, fails);
        // This map is valid by itself, so a failure can only come from the patch.
        QVariantMap m = entry(QStringLiteral("c1"), "2025-03-05T09:07:00.000", 10, "credit").toMap();
        // insert() overwrites the value of a key that is already there, so the patch wins over the
        // valid entry.
        for (auto it = patch.cbegin(); it != patch.cend(); ++it)
            m.insert(it.key(), it.value());
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(AppError, TransactionEntry::fromMap(m));
            return;
        }
        const TransactionEntry e = TransactionEntry::fromMap(m);
        // A missing name becomes empty text and a missing state becomes "synced", so such an entry
        // does not count as waiting to be sent.
        QCOMPARE(e.customerName, QString());
        QCOMPARE(e.syncState, QStringLiteral("synced"));
    }

    // Empty text in a column means that the condition is left out. Amounts 1 to 4 identify the
    // four rows inserted by the test, dated 1 to 4 March.
    void rangeAndCustomerConditions_data()
    {
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QList<double>>("amounts");
        QTest::newRow("all, latest first") << QString() << QString() << QString() << QList<double>{4, 3, 2, 1};
        QTest::newRow("only to") << QString() << QString() << QStringLiteral("2025-03-02T23:59:59.999")
                                 << QList<double>{2, 1};
        // Both bounds fall exactly on the times of rows 2 and 3. If the comparison were exclusive
        // at both ends, the result would be empty.
        QTest::newRow("from and to inclusive")
            << QString() << QStringLiteral("2025-03-02T10:00:00.000") << QStringLiteral("2025-03-03T10:00:00.000")
            << QList<double>{3, 2};
        // Rows 2 and 3 also lie after this date but belong to customer "a"; without the customer
        // condition the result would be 4, 3, 2.
        QTest::newRow("customer and from") << QStringLiteral("b") << QStringLiteral("2025-03-02T00:00:00.000")
                                           << QString() << QList<double>{4};
    }
    void rangeAndCustomerConditions()
    {
        QFETCH(QString, customer);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QList<double>, amounts);
        // Inserted oldest first, so the expected latest-first order cannot come from insertion
        // order.
        db().insertTransaction(entry(QStringLiteral("a"), "2025-03-01T10:00:00.000", 1, "debit"));
        db().insertTransaction(entry(QStringLiteral("a"), "2025-03-02T10:00:00.000", 2, "debit"));
        db().insertTransaction(entry(QStringLiteral("a"), "2025-03-03T10:00:00.000", 3, "credit"));
        db().insertTransaction(entry(QStringLiteral("b"), "2025-03-04T10:00:00.000", 4, "debit"));
        auto opt = [](const QString &s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); };
        // The temporary byte array lives until the end of the return expression, which is long
        // enough for at() to read its pointer.
        auto optDate = [](const QString &s) {
            return s.isEmpty() ? std::nullopt : std::optional<QDateTime>(at(s.toLatin1().constData()));
        };
        QList<double> got;
        for (const TransactionEntry &e : db().getTransactions(opt(customer), optDate(from), optDate(to)))
            got.append(e.amount);
        QCOMPARE(got, amounts);
    }

    void writesAndRemoteIdLookups()
    {
        const qint64 id = db().insertTransaction(entry(QStringLiteral("a"), "2025-03-01T10:00:00.000", 5, "debit",
                                                       QStringLiteral("r-5")));
        QCOMPARE(db().getTransactionByRemoteId(QStringLiteral("r-5"))->id, std::optional<qint64>(id));
        QVERIFY(!db().getTransactionByRemoteId(QStringLiteral("nope")));

        // Insert with a stored id replaces that row.
        TransactionEntry replaced = entry(QStringLiteral("a"), "2025-03-01T10:00:00.000", 9, "credit");
        replaced.id = id;
        QCOMPARE(db().insertTransaction(replaced), id);
        // One row left shows that the old one was replaced and no second one added.
        QCOMPARE(db().getTransactions().size(), 1);
        QCOMPARE(db().getTransaction(id)->amount, 9.0);

        replaced.amount = 11;
        // The return value is the number of rows changed: 1 for a stored id, 0 below for an id
        // that matches nothing.
        QCOMPARE(db().updateTransaction(replaced), 1);
        QCOMPARE(db().getTransaction(id)->amount, 11.0);
        replaced.id = id + 100;
        QCOMPARE(db().updateTransaction(replaced), 0);
        QCOMPARE(db().deleteTransaction(id), 1);
        // An empty table also proves that the update with the unknown id above did not insert a
        // row.
        QVERIFY(db().getTransactions().isEmpty());
    }

    void amountStoredAsTextFailsTheRead()
    {
        db().insertTransaction(entry(QStringLiteral("a"), "2025-03-01T10:00:00.000", 5, "debit"));
        // Written with plain SQL because TransactionEntry holds its amount as a double and could
        // not carry text. The read must then throw instead of returning the entry with some
        // substitute amount.
        db().execute(QStringLiteral("UPDATE transactions SET amount = 'five'"));
        QVERIFY_THROWS_EXCEPTION(AppError, db().getTransactions());
    }

    void deleteByCustomerReturnsStoredRemoteIds()
    {
        db().insertTransaction(entry(QStringLiteral("a"), "2025-03-01T10:00:00.000", 1, "debit", QStringLiteral("r1")));
        db().insertTransaction(entry(QStringLiteral("a"), "2025-03-02T10:00:00.000", 2, "debit"));
        db().insertTransaction(entry(QStringLiteral("a"), "2025-03-03T10:00:00.000", 3, "credit", QStringLiteral("r3")));
        db().insertTransaction(entry(QStringLiteral("b"), "2025-03-03T10:00:00.000", 4, "credit", QStringLiteral("r4")));
        // Removes three rows of "a" but returns two ids, because the entry of 2 March has no
        // remote id. The entry "r4" belongs to "b" and must survive.
        QStringList ids = db().deleteTransactionsByCustomerId(QStringLiteral("a"));
        // Sorted because the test does not depend on the order in which the ids come back.
        ids.sort();
        QCOMPARE(ids, (QStringList{QStringLiteral("r1"), QStringLiteral("r3")}));
        const QList<TransactionEntry> left = db().getTransactions();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().customerId, QStringLiteral("b"));
    }

    // The table holds a single row, so the answer depends on that row's state alone. A NULL state
    // counts as nothing to send, just like "synced".
    void unsyncedCountsOnlyNewOrUpdated_data()
    {
        QTest::addColumn<QVariant>("state");
        QTest::addColumn<bool>("unsynced");
        QTest::newRow("new") << QVariant(QStringLiteral("new")) << true;
        QTest::newRow("updated") << QVariant(QStringLiteral("updated")) << true;
        QTest::newRow("synced") << QVariant(QStringLiteral("synced")) << false;
        QTest::newRow("null") << QVariant() << false;
    }
    void unsyncedCountsOnlyNewOrUpdated()
    {
        QFETCH(QVariant, state);
        QFETCH(bool, unsynced);
        db().insertTransaction(entry(QStringLiteral("a"), "2025-03-01T10:00:00.000", 1, "debit"));
        // Binding the state as a parameter lets the invalid QVariant of the "null" row arrive as
        // NULL.
        db().execute(QStringLiteral("UPDATE transactions SET syncState = ?"), {state});
        QCOMPARE(db().hasUnsyncedTransactions(), unsynced);
    }
};

TAMRIVO_TEST_GUILESS_MAIN(TstKhata)
} // namespace tst_khata
#include "tst_khata.moc"
