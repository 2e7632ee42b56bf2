/*
 * Checks how DatabaseHelper keeps estimates and their lines: ids given on insert, order and search
 * of pages, lookup by key or remote id, replacement on update, removal on delete, and the unsynced
 * flag. The tests build values with small helpers, send them through the shared DatabaseHelper and
 * read them back, with plain SQL where a table or column itself matters. A new TestEnv surrounds
 * each run, so row counts and an expected first id of 1 do not depend on what ran before.
 */
#include "models/estimate.h"
#include "services/storage/database_helper.h"
#include "test_env.h"
#include "test_main.h"

#include <QtTest>
#include <memory>

namespace tst_estimate_storage {

namespace {

// The unit price is fixed at 10, so a quantity of 1.5 gives a total of 15. Without an id argument
// the id stays empty, as in a line not stored yet.
EstimateItem line(const char *description, double quantity, std::optional<qint64> id = std::nullopt)
{
    EstimateItem it;
    it.id = id;
    it.description = QString::fromLatin1(description);
    it.quantity = quantity;
    it.unitPrice = 10;
    it.total = quantity * 10;
    return it;
}

// Only the fields a test looks at; the other text fields stay empty.
Estimate estimate(const char *number, const QDateTime &date, QList<EstimateItem> items = {})
{
    Estimate e;
    e.estimateNumber = QString::fromLatin1(number);
    e.date = date;
    e.expiryDate = date.addDays(30);
    e.clientName = QStringLiteral("Client");
    e.items = items;
    // A fixed figure that does not follow from the items: one line of quantity 1 totals 10, yet
    // the estimate says 100. No test here compares it.
    e.total = 100;
    e.status = QStringLiteral("pending");
    return e;
}

// Keeps the order of the items, so comparing the result checks the order of lines as well as their
// content.
QStringList descriptions(const QList<EstimateItem> &items)
{
    QStringList out;
    for (const EstimateItem &i : items)
        out.append(i.description);
    return out;
}

const QDateTime kDay(QDate(2025, 3, 5), QTime(10, 0), Qt::LocalTime);

} // namespace

class TstEstimateStorage : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    DatabaseHelper &db() { return DatabaseHelper::instance(); }

private slots:
    // Qt Test calls this before each test function and again before each data row, so rows do not
    // see one another's estimates.
    void init() { env = std::make_unique<TestEnv>(); }
    void cleanup()
    {
        // The connection is closed while the environment still exists; only then is the
        // environment destroyed, so no connection outlives it.
        DatabaseHelper::closeConnection();
        env.reset();
    }

    void insertStoresLinesUnderTheNewRowWithFreshIds()
    {
        // In an empty database this estimate is expected to get id 1, which the last check of the
        // test reads back.
        db().insertEstimate(estimate("EST-1", kDay, {line("first", 1)}));
        // Lines carrying another estimate's ids are stored as new lines of this one.
        const qint64 id = db().insertEstimate(estimate("EST-2", kDay, {line("a", 1.5, 1), line("b", 2, 1)}));
        const QList<EstimateItem> items = db().getEstimateItems(id);
        QCOMPARE(descriptions(items), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QVERIFY(items.at(0).id != std::optional<qint64>(1));
        QCOMPARE(items.at(0).quantity, 1.5);
        QCOMPARE(items.at(0).estimateId, std::optional<qint64>(id));
        // Reads the column itself, to show that the fraction 1.5 reaches the table and is not cut
        // to a whole number.
        QCOMPARE(db().rawQuery(QStringLiteral("SELECT quantityReal FROM estimate_items WHERE estimateId = ?"), {id})
                     .first().value(QStringLiteral("quantityReal")).toDouble(),
                 1.5);
        // The second insert carried line id 1 twice; the first estimate must still own its line,
        // neither overwritten nor moved.
        QCOMPARE(descriptions(db().getEstimateItems(1)), QStringList{QStringLiteral("first")});
    }

    void storedIdCollisionFailsWithoutPartialWrite()
    {
        const qint64 id = db().insertEstimate(estimate("EST-1", kDay, {line("a", 1)}));
        // The number differs from the stored one, so the id is the one thing that collides.
        Estimate clash = estimate("EST-9", kDay, {line("x", 1)});
        clash.id = id;
        QVERIFY_THROWS_EXCEPTION(AppError, db().insertEstimate(clash));
        QCOMPARE(db().getAllEstimates().size(), 1);
        QCOMPARE(descriptions(db().getEstimateItems(id)), QStringList{QStringLiteral("a")});
    }

    void allNewestFirstWithLines()
    {
        // The older one goes in first, so plain insertion order would put OLD at the front and
        // fail the test.
        db().insertEstimate(estimate("OLD", kDay.addDays(-1), {line("o", 1)}));
        db().insertEstimate(estimate("NEW", kDay, {line("n1", 1), line("n2", 1)}));
        const QList<Estimate> all = db().getAllEstimates();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all.at(0).estimateNumber, QStringLiteral("NEW"));
        QCOMPARE(all.at(0).items.size(), 2);
        QCOMPARE(descriptions(all.at(1).items), QStringList{QStringLiteral("o")});
    }

    // The list's pages: newest first, the search (given in lower case) anywhere in the name,
    // phone or number, wildcards taken as plain characters.
    void pagesSearchNamePhoneAndNumber_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("numbers");
        QTest::newRow("nothing typed") << QString() << QStringList{QStringLiteral("EST-12"), QStringLiteral("EST-2"), QStringLiteral("EST-1")};
        QTest::newRow("number") << QStringLiteral("est-1") << QStringList{QStringLiteral("EST-12"), QStringLiteral("EST-1")};
        QTest::newRow("name, any case") << QStringLiteral("ravi") << QStringList{QStringLiteral("EST-2")};
        QTest::newRow("phone digits") << QStringLiteral("4321") << QStringList{QStringLiteral("EST-1")};
        // As a LIKE wildcard this would match all three estimates; as a character it is found only
        // in "100% Pure".
        QTest::newRow("percent is a character") << QStringLiteral("%") << QStringList{QStringLiteral("EST-12")};
        // As a wildcard it would stand for any one character and match everything; no name, phone
        // or number holds an underscore.
        QTest::newRow("underscore is a character") << QStringLiteral("_") << QStringList{};
    }
    void pagesSearchNamePhoneAndNumber()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, numbers);
        Estimate a = estimate("EST-1", kDay.addDays(-2));
        a.clientPhone = QStringLiteral("9876504321");
        Estimate b = estimate("EST-2", kDay.addDays(-1));
        b.clientName = QStringLiteral("RAVI Stores");
        Estimate c = estimate("EST-12", kDay);
        c.clientName = QStringLiteral("100% Pure");
        for (const Estimate &e : {a, b, c})
            db().insertEstimate(e);
        QStringList shown;
        for (const Estimate &e : db().getEstimatesPage(search, 20, 0)) {
            shown << e.estimateNumber;
            QVERIFY(e.items.isEmpty());
        }
        QCOMPARE(shown, numbers);
        // Pages follow one another without a gap or a repeat.
        if (search.isEmpty()) {
            QCOMPARE(db().getEstimatesPage(search, 2, 0).size(), 2);
            // Skipping two of EST-12, EST-2, EST-1 leaves EST-1 to open the second page.
            QCOMPARE(db().getEstimatesPage(search, 2, 2).first().estimateNumber, QStringLiteral("EST-1"));
        }
    }

    // A list reads back estimates by its keys (ids as text): those stored, as in a page.
    void byKeysFindsStoredIdsOnly()
    {
        const qint64 a = db().insertEstimate(estimate("EST-1", kDay, {line("a", 1)}));
        const qint64 b = db().insertEstimate(estimate("EST-2", kDay));
        QStringList numbers;
        // "x" is not a number and b + 100 has no row: both are passed over without an error. EST-1
        // has a line, yet comes back without it.
        for (const Estimate &e : db().getEstimatesByKeys({QString::number(b), QStringLiteral("x"), QString::number(a),
                                                           QString::number(b + 100)})) {
            numbers << e.estimateNumber;
            QVERIFY(e.items.isEmpty());
        }
        // Sorted because the order of the result is not part of what is checked.
        numbers.sort();
        QCOMPARE(numbers, (QStringList{QStringLiteral("EST-1"), QStringLiteral("EST-2")}));
        QVERIFY(db().getEstimatesByKeys({}).isEmpty());
    }

    void updateReplacesLinesOnlyOfAStoredRow()
    {
        const qint64 id = db().insertEstimate(estimate("EST-1", kDay, {line("a", 1), line("b", 1)}));
        Estimate e = *db().getEstimate(id);
        e.clientName = QStringLiteral("Changed");
        // One line takes the place of two, so the old ones must be deleted and not just
        // overwritten by position.
        e.items = {line("c", 3)};
        QCOMPARE(db().updateEstimate(e), 1);
        const Estimate stored = *db().getEstimate(id);
        QCOMPARE(stored.clientName, QStringLiteral("Changed"));
        QCOMPARE(descriptions(stored.items), QStringList{QStringLiteral("c")});

        // Without an id, or with an id no row has, nothing is written: no stray lines either.
        Estimate noId = estimate("EST-X", kDay, {line("stray", 1)});
        QCOMPARE(db().updateEstimate(noId), 0);
        noId.id = id + 50;
        QCOMPARE(db().updateEstimate(noId), 0);
        // Counts the whole table: the 1 is line "c", so "a" and "b" are gone and neither failed
        // update left "stray" behind.
        QCOMPARE(db().rawQuery(QStringLiteral("SELECT COUNT(*) AS c FROM estimate_items")).first()
                     .value(QStringLiteral("c")).toInt(),
                 1);
    }

    void deleteRemovesLinesSoAReusedIdGetsOnlyItsOwn()
    {
        const qint64 id = db().insertEstimate(estimate("EST-1", kDay, {line("a", 1)}));
        QCOMPARE(db().deleteEstimate(id), 1);
        QVERIFY(db().getEstimateItems(id).isEmpty());
        Estimate pulled = estimate("EST-P", kDay, {line("p", 1)});
        // Asks for the freed id explicitly; an id still in use would make the insert throw.
        pulled.id = id;
        pulled.remoteId = QStringLiteral("r-p");
        QCOMPARE(db().insertEstimate(pulled), id);
        const std::optional<Estimate> byRemote = db().getEstimateByRemoteId(QStringLiteral("r-p"));
        QVERIFY(byRemote);
        // Had line "a" outlived its estimate, it would now show up under the reused id.
        QCOMPARE(descriptions(byRemote->items), QStringList{QStringLiteral("p")});
        QVERIFY(!db().getEstimateByRemoteId(QStringLiteral("missing")));
    }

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
        db().insertEstimate(estimate("EST-1", kDay));
        // Has no WHERE since there is one row. It overwrites the state the insert gave, so the
        // answer depends on the data row alone.
        db().execute(QStringLiteral("UPDATE estimates SET syncState = ?"), {state});
        QCOMPARE(db().hasUnsyncedEstimates(), unsynced);
    }
};

TAMRIVO_TEST_GUILESS_MAIN(TstEstimateStorage)
} // namespace tst_estimate_storage
#include "tst_estimate_storage.moc"
