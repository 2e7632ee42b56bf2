/*
 * Checks how business invoices are listed, changed and numbered, using a database that is set up
 * anew for each test. Most tests store the fixture rows directly, then go through the provider and
 * compare three things: the stored rows, the number of change signals and the calls a recording
 * sync object collected. Writing straight to the database leaves the provider and the sync record
 * untouched, which is how tests imitate older data or rows pulled from elsewhere. Taking the
 * recorded calls starts a new record, so each check covers the steps since the last one.
 */
#include "waits.h"

#include "models/invoice_template.h"
#include "providers/business_invoice_provider.h"
#include "services/billing/business_invoice_math.h"
#include "recording_sync.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "test_env.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QtTest>
#include <memory>

namespace tst_business_invoice_provider {

namespace {

// One invoice as plain constants. Amounts and dates are texts, as in the stored invoice, so that
// sorting has to interpret them; an empty amount is allowed.
struct Row {
    const char *number;
    const char *business;
    const char *customer;
    const char *mobile;
    const char *type;
    const char *mode; // nullptr: none
    const char *date;
    const char *time;
    const char *grandTotal;
};

// Stored in this order, so the highest id is the last.
const Row kFixture[] = {
    {"INV-9", "Sharma Traders", "Asha", "9876500001", "TAX INVOICE", "Cash", "05/03/2025", "09:30", "250.50"},
    {"INV-10", "Inventa Works", "Ravi", "9123400002", "BILL OF SUPPLY", "UPI", "28/02/2025", "18:00", "1500.00"},
    {"INV-001", "Gupta Stores", "Meera", "9988700003", "TAX INVOICE", nullptr, "01/01/2026", "08:00", ""},
    {"B-7", "Gupta Stores", "Kiran", "9000000004", "CASH MEMO", "Cash", "05/03/2025", "17:45", "99"},
};

// Each invoice gets one line, so line counts and the items table have something to show. No id,
// remote id or sync state is set here, and tests that depend on one set it themselves.
InvoiceTemplate invoice(const Row &r)
{
    InvoiceTemplate t;
    t.invoiceNo = QString::fromLatin1(r.number);
    t.businessName = QString::fromLatin1(r.business);
    t.customerName = QString::fromLatin1(r.customer);
    t.customerMobile = QString::fromLatin1(r.mobile);
    t.invoiceType = QString::fromLatin1(r.type);
    // A null mode leaves the payment mode absent rather than empty, which is the case the filter
    // test needs.
    if (r.mode)
        t.paymentMode = QString::fromLatin1(r.mode);
    t.date = QString::fromLatin1(r.date);
    t.time = QString::fromLatin1(r.time);
    t.grandTotal = QString::fromLatin1(r.grandTotal);
    invoice_template::InvoiceItem line;
    line.description = QStringLiteral("Goods");
    t.items = {line};
    return t;
}

QStringList numbers(const QList<InvoiceTemplate> &list)
{
    QStringList out;
    for (const InvoiceTemplate &t : list)
        out.append(t.invoiceNo);
    return out;
}

// The list the query shows, read as the list screen reads it: pages of `pageSize`, each
// after the last invoice of the one before.
QStringList paged(const DatabaseHelper::BusinessInvoiceQuery &q, int pageSize)
{
    QList<InvoiceTemplate> all;
    // pageSize must be at least 1. A page shorter than asked for ends the list, so when the count
    // is an exact multiple one more, empty page is read: four invoices in pages of two take three
    // reads.
    for (;;) {
        // The last invoice collected so far is the position to go on from, and null asks for the
        // first page. The pointer is used during this call alone, before the list grows and may
        // move its elements.
        const QList<DatabaseHelper::BusinessInvoiceCard> page =
            DatabaseHelper::instance().getBusinessInvoicePage(q, all.isEmpty() ? nullptr : &all.last(), pageSize);
        for (const DatabaseHelper::BusinessInvoiceCard &c : page)
            all << c.invoice;
        if (page.size() < pageSize)
            return numbers(all);
    }
}

QStringList numbers(const QList<DatabaseHelper::BusinessInvoiceCard> &cards)
{
    QStringList out;
    for (const DatabaseHelper::BusinessInvoiceCard &c : cards)
        out.append(c.invoice.invoiceNo);
    return out;
}

// The invoice stored under a number.
InvoiceTemplate storedNumber(const QString &number)
{
    // Reads the whole table and takes the first match. If the number is not stored, an invoice
    // without an id comes back, so callers that dereference the id must ask for a number they have
    // stored.
    for (const InvoiceTemplate &t : DatabaseHelper::instance().getAllBusinessInvoices())
        if (t.invoiceNo == number)
            return t;
    return {};
}

// What one reported change leaves in the sync record, in this order: the table is marked first,
// then a sync is started that can pick the mark up.
const QStringList kDirty{QStringLiteral("markDirty:business_invoices"), QStringLiteral("syncIfOnline")};

} // namespace

class TstBusinessInvoiceProvider : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<RecordingSync> sync;
    DatabaseHelper &db() { return DatabaseHelper::instance(); }

    void storeFixture()
    {
        // Inserted one by one, so the ids rise in the order of the fixture. The fallback sorting
        // in the listing test depends on that.
        for (const Row &r : kFixture)
            db().insertBusinessInvoice(invoice(r));
    }

private slots:
    void init()
    {
        env = std::make_unique<TestEnv>();
        sync = std::make_unique<RecordingSync>();
    }
    void cleanup()
    {
        // The reverse of init. The connection is closed while the environment still exists, so the
        // next test does not go on with a database from the last one.
        sync.reset();
        DatabaseHelper::closeConnection();
        env.reset();
    }

    void listing_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QStringList>("expected");
        // "All" is the value that switches a filter off, both for the type and for the payment
        // mode.
        const QString all = QStringLiteral("All");
        const QString none;
        // As text 28/02/2025 would come after 05/03/2025, but as a date it is the oldest. INV-9
        // and B-7 share a day, so 17:45 is listed before 09:30.
        QTest::newRow("dates compared as dates, then times, newest first")
            << none << all << all << QStringLiteral("Date (Newest)")
            << QStringList{QStringLiteral("INV-001"), QStringLiteral("B-7"), QStringLiteral("INV-9"), QStringLiteral("INV-10")};
        QTest::newRow("oldest first")
            << none << all << all << QStringLiteral("Date (Oldest)")
            << QStringList{QStringLiteral("INV-10"), QStringLiteral("INV-9"), QStringLiteral("B-7"), QStringLiteral("INV-001")};
        // Compared as numbers: as text "99" would come before "1500.00". The empty amount of
        // INV-001 counts as 0 and goes last.
        QTest::newRow("amount high to low, empty text as 0")
            << none << all << all << QStringLiteral("Amount (High to Low)")
            << QStringList{QStringLiteral("INV-10"), QStringLiteral("INV-9"), QStringLiteral("B-7"), QStringLiteral("INV-001")};
        QTest::newRow("amount low to high")
            << none << all << all << QStringLiteral("Amount (Low to High)")
            << QStringList{QStringLiteral("INV-001"), QStringLiteral("B-7"), QStringLiteral("INV-9"), QStringLiteral("INV-10")};
        // Compared character by character, so INV-10 comes before INV-9.
        QTest::newRow("number as text ascending")
            << none << all << all << QStringLiteral("Invoice No (Asc)")
            << QStringList{QStringLiteral("B-7"), QStringLiteral("INV-001"), QStringLiteral("INV-10"), QStringLiteral("INV-9")};
        QTest::newRow("number descending")
            << none << all << all << QStringLiteral("Invoice No (Desc)")
            << QStringList{QStringLiteral("INV-9"), QStringLiteral("INV-10"), QStringLiteral("INV-001"), QStringLiteral("B-7")};
        // A label that is not known falls back to the id, highest first, which is the fixture read
        // backwards.
        QTest::newRow("unknown label lists the newest stored first")
            << none << all << all << QStringLiteral("Whatever")
            << QStringList{QStringLiteral("B-7"), QStringLiteral("INV-001"), QStringLiteral("INV-10"), QStringLiteral("INV-9")};
        // B-7 of Gupta Stores is the one row without "inv" in any searched field.
        QTest::newRow("search matches number and business name in any case")
            << QStringLiteral("inv") << all << all << QStringLiteral("Invoice No (Asc)")
            << QStringList{QStringLiteral("INV-001"), QStringLiteral("INV-10"), QStringLiteral("INV-9")};
        QTest::newRow("search matches a customer name")
            << QStringLiteral("MEE") << all << all << QStringLiteral("Date (Newest)") << QStringList{QStringLiteral("INV-001")};
        QTest::newRow("digits find the mobile number")
            << QStringLiteral("98765") << all << all << QStringLiteral("Date (Newest)") << QStringList{QStringLiteral("INV-9")};
        // INV-001 has no payment mode and must not turn up under a mode filter.
        QTest::newRow("payment mode; none never matches")
            << none << all << QStringLiteral("Cash") << QStringLiteral("Date (Newest)")
            << QStringList{QStringLiteral("B-7"), QStringLiteral("INV-9")};
        QTest::newRow("type and mode together")
            << none << QStringLiteral("TAX INVOICE") << QStringLiteral("Cash") << QStringLiteral("Date (Newest)")
            << QStringList{QStringLiteral("INV-9")};
    }
    void listing()
    {
        QFETCH(QString, search);
        QFETCH(QString, type);
        QFETCH(QString, mode);
        QFETCH(QString, sort);
        QFETCH(QStringList, expected);
        storeFixture();
        BusinessInvoiceProvider p;
        p.updateSearchQuery(search);
        p.updateFilters(type, mode);
        p.updateSortBy(sort);
        // Read whole, and a page of one or two at a time: every page starts where the last ended.
        QCOMPARE(paged(p.query(), 20), expected);
        // With pages of one, every invoice serves once as the position to go on from, so an
        // unclear order between two rows would show as a repeat or a gap.
        QCOMPARE(paged(p.query(), 1), expected);
        QCOMPARE(paged(p.query(), 2), expected);
        QList<qint64> ids;
        for (const QString &n : expected)
            ids << *storedNumber(n).id;
        // The ids are read by a separate call, which must apply the same search, filters and order
        // as the pages do.
        QCOMPARE(db().getBusinessInvoiceIds(p.query()), ids);
    }

    // Texts are matched as they are: "%" and "_" are no wildcards.
    void searchTakesWildcardsAsCharacters_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        // As a wildcard the percent sign would let "50%" match 501 as well, and "_" in the next
        // row would match all three numbers.
        QTest::newRow("percent") << QStringLiteral("50%") << QStringList{QStringLiteral("50% OFF")};
        QTest::newRow("underscore") << QStringLiteral("_") << QStringList{QStringLiteral("A_1")};
        QTest::newRow("plain digits match both") << QStringLiteral("1") << QStringList{QStringLiteral("A_1"), QStringLiteral("501")};
    }
    void searchTakesWildcardsAsCharacters()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        for (const char *number : {"A_1", "50% OFF", "501"}) {
            InvoiceTemplate t = invoice(kFixture[0]);
            t.invoiceNo = QString::fromLatin1(number);
            // The fixture's mobile number contains the digit 1 and is searched too, so with it
            // every invoice would match the last row.
            t.customerMobile.clear();
            db().insertBusinessInvoice(t);
        }
        DatabaseHelper::BusinessInvoiceQuery q;
        q.search = search;
        q.sortBy = QStringLiteral("Invoice No (Asc)");
        // The query sorts by number as text, so the expected list is put into the same order and
        // the data rows need not care.
        QStringList sorted = expected;
        sorted.sort();
        QCOMPARE(paged(q, 20), sorted);
    }

    // A page that starts after an invoice deleted meanwhile goes on from where it stood.
    void pageAfterADeletedInvoice()
    {
        storeFixture();
        DatabaseHelper::BusinessInvoiceQuery q;
        q.sortBy = QStringLiteral("Amount (High to Low)");
        // The two highest amounts, 1500.00 and 250.50. The copies in this list outlive the
        // deletion below.
        const QList<DatabaseHelper::BusinessInvoiceCard> first = db().getBusinessInvoicePage(q, nullptr, 2);
        QCOMPARE(numbers(first), (QStringList{QStringLiteral("INV-10"), QStringLiteral("INV-9")}));
        QCOMPARE(first.first().lineCount, 1);
        db().deleteBusinessInvoice(*first.last().invoice.id);
        // The deleted invoice still marks the place by the values it holds: what follows 250.50 is
        // 99 and then the empty amount.
        QCOMPARE(numbers(db().getBusinessInvoicePage(q, &first.last().invoice, 2)),
                 (QStringList{QStringLiteral("B-7"), QStringLiteral("INV-001")}));
    }

    void filterSettersKeepWhatTheyDoNotName()
    {
        BusinessInvoiceProvider p;
        QSignalSpy changed(&p, &StateHolder::changed);
        // An absent argument leaves that filter alone, and so does one left out, as in the next
        // call. That is why both values are still there afterwards.
        p.updateFilters(std::nullopt, QStringLiteral("UPI"));
        p.updateFilters(QStringLiteral("CASH MEMO"));
        QCOMPARE(p.paymentModeFilter(), QStringLiteral("UPI"));
        QCOMPARE(p.invoiceTypeFilter(), QStringLiteral("CASH MEMO"));
        p.updateSearchQuery(QStringLiteral("abc"));
        p.updateSortBy(QStringLiteral("Amount (High to Low)"));
        // Resets both filters and the sorting, but keeps the search text.
        p.clearFilters();
        QCOMPARE(p.paymentModeFilter(), QStringLiteral("All"));
        QCOMPARE(p.invoiceTypeFilter(), QStringLiteral("All"));
        QCOMPARE(p.sortBy(), QStringLiteral("Date (Newest)"));
        QCOMPARE(p.searchQuery(), QStringLiteral("abc"));
        // One signal for each call: two for the filters, one each for search, sorting and
        // clearing.
        QCOMPARE(changed.count(), 5);
    }

    void addStoresANewInvoiceAndAnnouncesIt()
    {
        storeFixture();
        BusinessInvoiceProvider p;
        QSignalSpy changed(&p, &StateHolder::changed);
        // Set so that the cash memo added next is outside the filter: it must be stored and
        // announced although the list does not show it.
        p.updateFilters(QStringLiteral("TAX INVOICE"));
        const qint64 id = p.addInvoice(invoice({"N-1", "X", "Y", "1", "CASH MEMO", "Cash", "01/02/2025", "10:00", "5"}));
        // One signal from the filter and one from the added invoice.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(db().getBusinessInvoice(id)->syncState, QStringLiteral("new"));
        // Adding through the provider gives the invoice a remote id at once, unlike the direct
        // inserts in the delete tests.
        QVERIFY(!db().getBusinessInvoice(id)->remoteId.value_or(QString()).isEmpty());
        QVERIFY(!paged(p.query(), 20).contains(QStringLiteral("N-1")));
        QCOMPARE(db().getBusinessInvoice(id)->items.size(), 1);
        QCOMPARE(sync->take(), kDirty);
    }

    void updateWritesLoadedAndStoredInvoices()
    {
        storeFixture();
        BusinessInvoiceProvider p;
        QSignalSpy changed(&p, &StateHolder::changed);
        InvoiceTemplate held = storedNumber(QStringLiteral("INV-9"));
        held.grandTotal = QStringLiteral("1.00");
        p.updateInvoice(held);
        QCOMPARE(db().getBusinessInvoice(*held.id)->grandTotal, QStringLiteral("1.00"));
        QCOMPARE(db().getBusinessInvoice(*held.id)->syncState, QStringLiteral("updated"));
        QCOMPARE(changed.count(), 1);
        // Empties the record, so the next check sees the second update alone.
        QCOMPARE(sync->take(), kDirty);

        // Stored after the holder was made: the edit reaches its row.
        const qint64 late = db().insertBusinessInvoice(invoice(kFixture[0]));
        InvoiceTemplate unloaded = *db().getBusinessInvoice(late);
        unloaded.grandTotal = QStringLiteral("2.00");
        p.updateInvoice(unloaded);
        QCOMPARE(db().getBusinessInvoice(late)->grandTotal, QStringLiteral("2.00"));
        QCOMPARE(db().getBusinessInvoice(late)->syncState, QStringLiteral("updated"));
        QCOMPARE(sync->take(), kDirty);

        // Never stored (or deleted meanwhile): an error, nothing written or reported.
        changed.clear();
        // Has to be announced before the call that logs it. QtTest also fails the test if the
        // message does not come.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error updating business invoice: ")));
        // The fixture invoice has no id, so there is no row that it could update.
        QVERIFY_THROWS_EXCEPTION(AppError, p.updateInvoice(invoice(kFixture[1])));
        QCOMPARE(changed.count(), 0);
        // The four fixture invoices and the one stored late; the failed update has not added a
        // sixth.
        QCOMPARE(db().getAllBusinessInvoices().size(), 5);
        QVERIFY(sync->take().isEmpty());
    }

    void deletesQueueCloudDeletesByTheStoredRemoteId()
    {
        InvoiceTemplate pushed = invoice(kFixture[0]);
        // A remote id marks an invoice the cloud may know. The second one is stored without, and
        // the third is stored after the provider was made, so its remote id has to come from the
        // database.
        pushed.remoteId = QStringLiteral("r-1");
        const qint64 a = db().insertBusinessInvoice(pushed);
        const qint64 b = db().insertBusinessInvoice(invoice(kFixture[1]));
        BusinessInvoiceProvider p;
        InvoiceTemplate late = invoice(kFixture[2]);
        late.remoteId = QStringLiteral("r-3");
        const qint64 c = db().insertBusinessInvoice(late);

        p.deleteInvoice(b);
        // Without a remote id there is nothing to delete in the cloud, so the row goes and no sync
        // call is made.
        QVERIFY(sync->take().isEmpty());
        QVERIFY(!db().getBusinessInvoice(b));
        p.deleteInvoice(c);
        // The cloud delete is queued before the table is marked and the sync started, so that sync
        // can already carry it out.
        QCOMPARE(sync->take(), QStringList{QStringLiteral("queueDelete:business_invoices:r-3")} + kDirty);
        p.deleteInvoice(a);
        QCOMPARE(sync->take(), QStringList{QStringLiteral("queueDelete:business_invoices:r-1")} + kDirty);
        QVERIFY(!db().hasBusinessInvoices());
        // Counted in the items table itself, since lines left behind would not show in any list of
        // invoices.
        QCOMPARE(db().rawQuery(QStringLiteral("SELECT COUNT(*) AS c FROM business_invoice_items")).first()
                     .value(QStringLiteral("c")).toInt(),
                 0);
    }

    void bulkDeleteReportsOnceEvenWithoutRemoteIds()
    {
        const qint64 a = db().insertBusinessInvoice(invoice(kFixture[0]));
        const qint64 b = db().insertBusinessInvoice(invoice(kFixture[1]));
        InvoiceTemplate pushed = invoice(kFixture[2]);
        pushed.remoteId = QStringLiteral("r-3");
        const qint64 c = db().insertBusinessInvoice(pushed);
        BusinessInvoiceProvider p;
        QSignalSpy changed(&p, &StateHolder::changed);
        p.deleteInvoicesBulk({a, b});
        // Here the table is marked even though neither invoice has a remote id, where a single
        // delete stays silent.
        QCOMPARE(sync->take(), kDirty);
        p.deleteInvoicesBulk({c});
        QCOMPARE(sync->take(), QStringList{QStringLiteral("queueDelete:business_invoices:r-3")} + kDirty);
        // One signal for each bulk call, not one for each invoice: three were deleted in two
        // calls.
        QCOMPARE(changed.count(), 2);
        QVERIFY(db().getAllBusinessInvoices().isEmpty());
    }

    // A sync that brought business invoices is announced, so the list reads them; other
    // kinds are not.
    void announcesItsCompletionStage()
    {
        BusinessInvoiceProvider p;
        QSignalSpy changed(&p, &StateHolder::changed);
        // Direct inserts do not signal, so the count stays at zero until a sync stage is
        // announced.
        storeFixture();
        emit SyncService::instance().syncStream(QStringLiteral("completed_invoices"));
        // Lets a queued delivery arrive first; otherwise a wrong signal could still be on its way
        // when the count is read.
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 0);
        emit SyncService::instance().syncStream(QStringLiteral("completed_business_invoices"));
        // Waits for the count, as the provider may pass the announcement on later and not within
        // the emit.
        QTRY_COMPARE(changed.count(), 1);
    }

    // The next number is one past the highest trailing number stored, read from storage alone:
    // a delete of the highest lowers it, a number pulled from another device counts.
    void nextNumberPastEveryStoredNumber()
    {
        // An empty table starts at 1, padded to three digits.
        QCOMPARE(BusinessInvoiceMath::nextInvoiceNumber(db().getBusinessInvoiceNumbers()), QStringLiteral("001"));
        storeFixture(); // INV-9, INV-10, INV-001, B-7
        // The trailing numbers are 9, 10, 1 and 7; one past the highest is 11. The prefix makes no
        // difference, so B-7 counts as well.
        QCOMPARE(BusinessInvoiceMath::nextInvoiceNumber(db().getBusinessInvoiceNumbers()), QStringLiteral("011"));
        BusinessInvoiceProvider p;
        p.deleteInvoice(*storedNumber(QStringLiteral("INV-10")).id);
        // With INV-10 gone the highest is 9, so 010 is given out again.
        QCOMPARE(BusinessInvoiceMath::nextInvoiceNumber(db().getBusinessInvoiceNumbers()), QStringLiteral("010"));
        InvoiceTemplate pulled = invoice(kFixture[0]);
        // Only the digits at the very end count: 042 is read as 42 and leads to 043, while 24 and
        // 25 are ignored.
        pulled.invoiceNo = QStringLiteral("GST/24-25/042");
        pulled.remoteId = QStringLiteral("from-counter-two");
        pulled.syncState = QStringLiteral("synced");
        db().insertBusinessInvoice(pulled); // as a sync writes it
        QCOMPARE(BusinessInvoiceMath::nextInvoiceNumber(db().getBusinessInvoiceNumbers()), QStringLiteral("043"));
    }
};

TAMRIVO_TEST_GUILESS_MAIN(TstBusinessInvoiceProvider)
} // namespace tst_business_invoice_provider
#include "tst_business_invoice_provider.moc"
