/*
 * Checks how DatabaseHelper stores business invoices together with their item lines: inserting,
 * replacing, updating, deleting, reading back and the check for unsynced rows. Invoices are built
 * by small helpers, written, read again and compared by number, id and line descriptions. Where
 * lines could be left behind, the tests also count the rows of the line table directly, since
 * reading through an invoice would not show orphans. Each test runs between init() and cleanup(),
 * and the expected row counts rely on the database starting empty.
 */
#include "models/invoice_template.h"
#include "services/storage/database_helper.h"
#include "test_env.h"
#include "test_main.h"

#include <QtTest>
#include <memory>

namespace tst_business_invoice_storage {

namespace {

// Lines built here differ only in their description. Even sno is the same for all of them, so it
// cannot tell two lines apart or supply their order.
invoice_template::InvoiceItem line(const QString &description)
{
    invoice_template::InvoiceItem it;
    it.sno = QStringLiteral("1");
    it.description = description;
    it.quantity = QStringLiteral("1");
    it.total = QStringLiteral("10.00");
    return it;
}

// Leaves id and remoteId unset. Tests that replace a stored invoice or look one up by remote id
// set these on the result first.
InvoiceTemplate invoice(const QString &number, QList<invoice_template::InvoiceItem> items = {})
{
    InvoiceTemplate t;
    t.invoiceType = QStringLiteral("TAX INVOICE");
    t.invoiceNo = number;
    t.date = QStringLiteral("05/03/2025");
    t.time = QStringLiteral("10:00");
    t.grandTotal = QStringLiteral("10.00");
    t.items = items;
    return t;
}

// Reduces lines to their texts, so one comparison covers their number, order and content.
QStringList descriptions(const QList<invoice_template::InvoiceItem> &items)
{
    QStringList out;
    for (const auto &i : items)
        out.append(i.description);
    return out;
}

// Counts the lines of all invoices, including any whose invoice is gone. COUNT without GROUP BY
// gives one row even on an empty table, which is what first() reads.
int lineRows(DatabaseHelper &db)
{
    return db.rawQuery(QStringLiteral("SELECT COUNT(*) AS c FROM business_invoice_items")).first()
        .value(QStringLiteral("c")).toInt();
}

} // namespace

class TstBusinessInvoiceStorage : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    DatabaseHelper &db() { return DatabaseHelper::instance(); }

private slots:
    void init() { env = std::make_unique<TestEnv>(); }
    void cleanup()
    {
        // The connection is closed while env still exists, so it does not outlive the environment
        // it was used in.
        DatabaseHelper::closeConnection();
        env.reset();
    }

    void allHighestIdFirstEachWithItsOwnLines()
    {
        const qint64 a = db().insertBusinessInvoice(invoice(QStringLiteral("INV-1"), {line(QStringLiteral("a1")), line(QStringLiteral("a2"))}));
        // An invoice without lines sits between two that have some, so lines handed to the wrong
        // neighbour would show up.
        db().insertBusinessInvoice(invoice(QStringLiteral("INV-2")));
        db().insertBusinessInvoice(invoice(QStringLiteral("INV-3"), {line(QStringLiteral("c1"))}));
        const QList<InvoiceTemplate> all = db().getAllBusinessInvoices();
        QCOMPARE(all.size(), 3);
        QCOMPARE(all.at(0).invoiceNo, QStringLiteral("INV-3"));
        QCOMPARE(descriptions(all.at(0).items), QStringList{QStringLiteral("c1")});
        QVERIFY(all.at(1).items.isEmpty());
        QCOMPARE(all.at(2).id, std::optional<qint64>(a));
        // The extra parentheses keep the comma inside the braces from splitting the macro
        // arguments.
        QCOMPARE(descriptions(all.at(2).items), (QStringList{QStringLiteral("a1"), QStringLiteral("a2")}));
    }

    // More invoices than one statement may bind: every invoice still gets its lines.
    void manyInvoicesReadInSplitLineQueries()
    {
        // Lets SQLite skip waiting for the disk on every write, which keeps this many separate
        // inserts quick. Durability after a power cut does not matter here.
        db().execute(QStringLiteral("PRAGMA synchronous = OFF"));
        // Number and line text share k, so invoice 37 must come back with exactly the line l37.
        for (int k = 1; k <= 1100; ++k)
            db().insertBusinessInvoice(invoice(QString::number(k), {line(QStringLiteral("l%1").arg(k))}));
        const QList<InvoiceTemplate> all = db().getAllBusinessInvoices();
        QCOMPARE(all.size(), 1100);
        for (const InvoiceTemplate &t : all) {
            QCOMPARE(t.items.size(), 1);
            QCOMPARE(t.items.first().description, QStringLiteral("l") + t.invoiceNo);
        }
    }

    void insertWithStoredIdReplacesInvoiceAndLines()
    {
        const qint64 id = db().insertBusinessInvoice(invoice(QStringLiteral("INV-1"), {line(QStringLiteral("a")), line(QStringLiteral("b"))}));
        InvoiceTemplate again = invoice(QStringLiteral("INV-1b"), {line(QStringLiteral("c"))});
        again.id = id;
        // Inserting with an id that is already stored keeps that id instead of creating a second
        // invoice.
        QCOMPARE(db().insertBusinessInvoice(again), id);
        const InvoiceTemplate stored = *db().getBusinessInvoice(id);
        QCOMPARE(stored.invoiceNo, QStringLiteral("INV-1b"));
        QCOMPARE(descriptions(stored.items), QStringList{QStringLiteral("c")});
        // Lines a and b must be gone from the table as well: had they stayed, the count would be
        // 3.
        QCOMPARE(lineRows(db()), 1);
    }

    void updateThreeLinesToTwoGivesNewRowIds()
    {
        const qint64 id = db().insertBusinessInvoice(
            invoice(QStringLiteral("INV-1"), {line(QStringLiteral("a")), line(QStringLiteral("b")), line(QStringLiteral("c"))}));
        InvoiceTemplate stored = *db().getBusinessInvoice(id);
        const qint64 oldMax = stored.items.last().id.value();
        // Drops the middle line b, so the remaining two must close up without losing their order.
        stored.items = {stored.items.at(0), stored.items.at(2)};
        QCOMPARE(db().updateBusinessInvoice(stored), 1);
        const InvoiceTemplate after = *db().getBusinessInvoice(id);
        QCOMPARE(descriptions(after.items), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
        // Even the unchanged line a gets an id above all former ones. An update therefore writes
        // the lines anew, and a line id held from before it no longer matches.
        QVERIFY(after.items.first().id.value() > oldMax);
        QCOMPARE(lineRows(db()), 2);

        InvoiceTemplate ghost = invoice(QStringLiteral("X"), {line(QStringLiteral("stray"))});
        // No invoice has this id. The update must report 0 changed invoices and must not write the
        // line "stray" either.
        ghost.id = id + 10;
        QCOMPARE(db().updateBusinessInvoice(ghost), 0);
        QCOMPARE(lineRows(db()), 2);
    }

    void deleteAndRemoteIdLookup()
    {
        InvoiceTemplate t = invoice(QStringLiteral("INV-1"), {line(QStringLiteral("a"))});
        t.remoteId = QStringLiteral("r-1");
        const qint64 id = db().insertBusinessInvoice(t);
        const std::optional<InvoiceTemplate> found = db().getBusinessInvoiceByRemoteId(QStringLiteral("r-1"));
        QVERIFY(found);
        QCOMPARE(found->id, std::optional<qint64>(id));
        QCOMPARE(found->items.size(), 1);
        db().deleteBusinessInvoice(id);
        QVERIFY(!db().getBusinessInvoiceByRemoteId(QStringLiteral("r-1")));
        QCOMPARE(lineRows(db()), 0);
    }

    void unsyncedCountsOnlyNewOrUpdated_data()
    {
        // The column is a QVariant so that the "null" row can bind an SQL NULL, which a plain text
        // column would not express.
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
        db().insertBusinessInvoice(invoice(QStringLiteral("INV-1")));
        // Overwrites whatever state the insert stored. No WHERE is needed because the table holds
        // just this one invoice.
        db().execute(QStringLiteral("UPDATE business_invoices SET syncState = ?"), {state});
        QCOMPARE(db().hasUnsyncedBusinessInvoices(), unsynced);
    }
};

TAMRIVO_TEST_GUILESS_MAIN(TstBusinessInvoiceStorage)
} // namespace tst_business_invoice_storage
#include "tst_business_invoice_storage.moc"
