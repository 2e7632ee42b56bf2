/*
 * Runs InvoiceProvider against a database made for the test and checks four places where a change
 * must show: the list, the stored rows, the changed signal and the calls caught by RecordingSync.
 * Small helpers build bills and write them straight through DatabaseHelper, so the provider can be
 * tested on data it did not save itself. Bills are mostly stored before the provider is made,
 * because its constructor loads the first page. Stock and estimate tests add ItemProvider and
 * EstimateProvider, to show that several writes succeed or fail together.
 */
#include "waits.h"

#include "models/invoice.h"
#include "platform/account_scope.h"
#include "platform/clock.h"
#include "platform/file_opener.h"
#include "platform/preferences.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/estimate_provider.h"
#include "providers/profile_provider.h"
#include "providers/record_save.h"
#include "services/printing/printing_helper.h"
#include "recording_sync.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "test_env.h"
#include "wait_for_task.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QtTest>

namespace tst_invoice_provider {

// Each test gets a fresh account folder and database.
class TstInvoiceProvider : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before and cleanup after every test function, and again for every data
    // row, so rows of one table never see each other's bills.
    void init();
    void cleanup();

    // Qt Test pairs a slot with the one of the same name plus _data and runs it once per row.
    // Renaming one of the pair alone breaks the link.
    void pagesOfTwenty_data();
    void pagesOfTwenty();
    void silentRefreshKeepsUnchangedList();
    void numbering_data();
    void numbering();
    void numberingCountsEveryStoredBill();
    void sequenceValue_data();
    void sequenceValue();
    void addStoresShowsAndReports();
    void updateStoresAndReports();
    void deleteRestoresStockAndQueuesCloudDelete_data();
    void deleteRestoresStockAndQueuesCloudDelete();
    void failedDeleteRestoresNothing();
    void saveBillKeepsStockWithTheBill();
    void saveOfSeveralStepsIsOneTransaction_data();
    void saveOfSeveralStepsIsOneTransaction();
    void figuresCountEveryStoredBill();
    void syncStageAndClear();
    void thermalPaperSize_data();
    void thermalPaperSize();
    void pdfOpensWithoutProfile_data();
    void pdfOpensWithoutProfile();

private:
    // Both live from init to cleanup. The recorder depends on being made afresh, so that calls
    // from one test do not show up in the next.
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<RecordingSync> m_sync;
};

// Days are in March 2024, so day must be 1 to 31. Older dates come from addDays:
// at(1).addDays(-60) is 1 January 2024, as February had 29 days.
static QDateTime at(int day, int hour = 10)
{
    return QDateTime(QDate(2024, 3, day), QTime(hour, 0));
}

// Builds a bill in memory only; the id is left unset. The defaults let a test name just what it
// cares about.
static Invoice bill(const QString &number, const QDateTime &date = at(5), double total = 100,
                    const QString &client = QStringLiteral("Asha"), const QString &status = QStringLiteral("Paid"))
{
    Invoice inv;
    // Required text columns: empty, never NULL.
    for (QString *s : {&inv.clientEmail, &inv.clientAddress, &inv.companyName, &inv.companyEmail,
                       &inv.companyPhone, &inv.companyAddress, &inv.notes})
        *s = QStringLiteral("");
    inv.invoiceNumber = number;
    inv.date = date;
    inv.dueDate = date;
    inv.clientName = client;
    inv.clientPhone = QStringLiteral("98765");
    inv.status = status;
    inv.subtotal = total;
    inv.total = total;
    // Derived from the number so a test can predict it: INV-1 gets r-INV-1, which the delete test
    // expects in the queued cloud delete.
    inv.remoteId = QStringLiteral("r-") + number;
    return inv;
}

// Goes round the provider: nothing is reported to sync, and a provider that already exists does
// not show the bill until it loads again.
static qint64 store(const Invoice &inv)
{
    return DatabaseHelper::instance().insertInvoice(inv);
}

// Bills are numbered from 1 and dated one minute apart, so the highest number is also the newest.
// With 45 bills, number 45 is dated 10:44 and heads the list.
static void storeMany(int count)
{
    for (int k = 0; k < count; ++k)
        store(bill(QString::number(k + 1), at(1).addSecs(k * 60)));
}

// Keeps the list's order, so comparing the result checks the sorting as well as the contents.
static QStringList numbers(const QList<Invoice> &list)
{
    QStringList out;
    for (const Invoice &i : list)
        out << i.invoiceNumber;
    return out;
}

void TstInvoiceProvider::init()
{
    m_env = std::make_unique<TestEnv>();
    DatabaseHelper::reset();
    m_sync = std::make_unique<RecordingSync>();
}

// Undoes init in reverse order: the database helper is reset while the environment it worked in
// still exists.
void TstInvoiceProvider::cleanup()
{
    m_sync.reset();
    DatabaseHelper::reset();
    m_env.reset();
}

void TstInvoiceProvider::pagesOfTwenty_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QList<int>>("sizes"); // list size after each load, the constructor's first
    QTest::addColumn<QList<bool>>("more");
    QTest::newRow("none") << 0 << QList<int>{0, 0} << QList<bool>{false, false};
    // A full page cannot tell that it was the last, so hasMore stays true after the first twenty.
    // Only the next load, which finds nothing, turns it false.
    QTest::newRow("exactly twenty") << 20 << QList<int>{20, 20} << QList<bool>{true, false};
    // The third load brings 5 bills, fewer than a page, and that alone ends the paging. The fourth
    // checks that loading past the end adds no duplicates.
    QTest::newRow("forty five") << 45 << QList<int>{20, 40, 45, 45} << QList<bool>{true, true, false, false};
}

void TstInvoiceProvider::pagesOfTwenty()
{
    QFETCH(int, stored);
    QFETCH(QList<int>, sizes);
    QFETCH(QList<bool>, more);
    storeMany(stored);
    InvoiceProvider provider;
    // Step 0 checks what the constructor loaded. The flags are read straight after each call, so a
    // load must be finished by the time it returns.
    for (int k = 0; k < sizes.size(); ++k) {
        if (k > 0)
            provider.loadInvoices();
        QCOMPARE(provider.invoices().size(), sizes.at(k));
        QCOMPARE(provider.hasMore(), more.at(k));
        QVERIFY(!provider.isLoading() && !provider.isLoadingMore());
    }
    // The offset counts bills, not pages: 45 stored bills leave it at 45.
    QCOMPARE(provider.offset(), stored);
    if (stored > 0)
        QCOMPARE(provider.invoices().first().invoiceNumber, QString::number(stored)); // newest first
}

void TstInvoiceProvider::silentRefreshKeepsUnchangedList()
{
    storeMany(3);
    InvoiceProvider provider;
    const qint64 id = *provider.invoices().first().id;
    QSignalSpy spy(&provider, &StateHolder::changed);

    // A client name edited elsewhere: id, total, status and number unchanged, the list stays.
    DatabaseHelper::instance().execute(QStringLiteral("UPDATE invoices SET clientName = 'Ravi' WHERE id = ?"), {id});
    provider.refreshInvoices(true);
    QCOMPARE(provider.invoices().first().clientName, QStringLiteral("Asha"));
    QCOMPARE(spy.count(), 1); // a silent load raises no flag but still notifies at its end

    // The total is one of the compared fields, so this time the list is replaced. The new list
    // also brings in the name edit that the first refresh left out.
    DatabaseHelper::instance().execute(QStringLiteral("UPDATE invoices SET total = 7 WHERE id = ?"), {id});
    provider.refreshInvoices(true);
    QCOMPARE(provider.invoices().first().clientName, QStringLiteral("Ravi"));
    QCOMPARE(provider.invoices().first().total, 7.0);

}

// The next number is the highest trailing number plus one, padded with zeros to at least three
// digits: 41 gives 042, while 999 gives 1000 with nothing cut off.
void TstInvoiceProvider::numbering_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("next");
    QTest::newRow("no bills") << QStringList{} << QStringLiteral("001");
    QTest::newRow("padded") << QStringList{QStringLiteral("041")} << QStringLiteral("042");
    QTest::newRow("letters") << QStringList{QStringLiteral("INV-007"), QStringLiteral("INV-009")} << QStringLiteral("010");
    QTest::newRow("no digits") << QStringList{QStringLiteral("ABC"), QStringLiteral("")} << QStringLiteral("001");
    QTest::newRow("past three digits") << QStringList{QStringLiteral("999")} << QStringLiteral("1000");
    // Only the trailing digits count: a year or series code in front is not the sequence.
    QTest::newRow("trailing digits") << QStringList{QStringLiteral("2024/15")} << QStringLiteral("016");
    QTest::newRow("a tax invoice's form") << QStringList{QStringLiteral("GST/24-25/001")} << QStringLiteral("002");
    // Twenty nines do not fit in a signed 64-bit integer, so that bill has no sequence at all and
    // the 5 decides.
    QTest::newRow("too long is ignored")
        << QStringList{QStringLiteral("99999999999999999999"), QStringLiteral("5")} << QStringLiteral("006");
}

void TstInvoiceProvider::numbering()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, next);
    for (int k = 0; k < stored.size(); ++k)
        store(bill(stored.at(k), at(1 + k)));
    InvoiceProvider provider;
    QCOMPARE(provider.generateInvoiceNumber(), next);
    QCOMPARE(provider.generateInvoiceNumber(), next); // a proposal only: nothing is reserved
}

void TstInvoiceProvider::numberingCountsEveryStoredBill()
{
    // The highest number sits on a page that is not loaded.
    store(bill(QStringLiteral("INV-120"), at(1)));
    // These 25 bills are a day newer than INV-120 and push it off the first page. Counting loaded
    // bills alone would propose 026 at most.
    for (int k = 0; k < 25; ++k)
        store(bill(QStringLiteral("INV-%1").arg(k + 1), at(2).addSecs(k)));
    InvoiceProvider provider;
    QCOMPARE(provider.invoices().size(), 20);
    QCOMPARE(provider.generateInvoiceNumber(), QStringLiteral("121"));

    // A lower number added since start does not take the number back down.
    provider.addInvoice(bill(QStringLiteral("INV-050")));
    // The provider's own maximum is 50 here while the database still holds 120. The proposal has
    // to follow the larger of the two.
    QCOMPARE(provider.maxInvoiceSequence(), std::optional<qint64>(50));
    QCOMPARE(provider.generateInvoiceNumber(), QStringLiteral("121"));

    // Nor does a sign-out/sign-in of the same account.
    provider.clearData();
    // Clearing forgets the held maximum, so the 121 that follows can only come from the stored
    // bills.
    QVERIFY(!provider.maxInvoiceSequence());
    QCOMPARE(provider.generateInvoiceNumber(), QStringLiteral("121"));

    // The ordinary copy of a tax invoice is numbered in the tax invoices' series, not here.
    Invoice copy = bill(QStringLiteral("GST/24-25/130"));
    // The bill type is what keeps this bill out of the count; by its digits alone, 130 would make
    // the next number 131.
    copy.billType = QStringLiteral("TAX INVOICE");
    provider.addInvoice(copy);
    QCOMPARE(provider.generateInvoiceNumber(), QStringLiteral("121"));
    // A new provider has not seen the copy being added, so this shows that the stored copy is left
    // out too, not just the one added in memory.
    InvoiceProvider restarted;
    QCOMPARE(restarted.generateInvoiceNumber(), QStringLiteral("121"));
    // The same 130 on a bill without that type does count, which shows the copy was skipped for
    // its type and not its number.
    provider.addInvoice(bill(QStringLiteral("INV-130")));
    QCOMPARE(provider.generateInvoiceNumber(), QStringLiteral("131"));
}

void TstInvoiceProvider::sequenceValue_data()
{
    QTest::addColumn<QString>("number");
    // Minus one can stand for no value because a run of digits never yields a negative number.
    QTest::addColumn<qint64>("value"); // -1: none
    QTest::newRow("INV-007") << QStringLiteral("INV-007") << qint64(7);
    QTest::newRow("2024/15") << QStringLiteral("2024/15") << qint64(15);
    QTest::newRow("GST/24-25/001") << QStringLiteral("GST/24-25/001") << qint64(1);
    QTest::newRow("digits not at the end") << QStringLiteral("12A") << qint64(-1);
    QTest::newRow("empty") << QString() << qint64(-1);
    QTest::newRow("letters only") << QStringLiteral("TI-") << qint64(-1);
    // This is 2^63 - 1, the largest signed 64-bit value. One more, in the next row, must give no
    // value instead of wrapping round to a negative one.
    QTest::newRow("max int64") << QStringLiteral("9223372036854775807") << qint64(9223372036854775807LL);
    QTest::newRow("overflow") << QStringLiteral("9223372036854775808") << qint64(-1);
    // The two escapes are the Devanagari digits one and two. The 3 after the hyphen is the whole
    // sequence.
    QTest::newRow("non-ascii digits ignored") << QStringLiteral("\u0967\u0968-3") << qint64(3);
    // Only the run of digits at the end has to fit, so the oversized part before the hyphen does
    // no harm.
    QTest::newRow("long prefix, small sequence") << QStringLiteral("99999999999999999999-7") << qint64(7);
}

void TstInvoiceProvider::sequenceValue()
{
    QFETCH(QString, number);
    QFETCH(qint64, value);
    const auto got = InvoiceProvider::_tryParseInvoiceSequence(number);
    QCOMPARE(got.value_or(-1), value);
}

void TstInvoiceProvider::addStoresShowsAndReports()
{
    InvoiceProvider provider;
    QSignalSpy spy(&provider, &StateHolder::changed);

    const qint64 id = provider.addInvoice(
        bill(QStringLiteral("INV-77"), at(5), 100, QStringLiteral("Meera"), QStringLiteral("Pending")));
    const auto storedBill = DatabaseHelper::instance().getInvoice(id);
    QVERIFY(storedBill.has_value());
    QCOMPARE(storedBill->syncState, QStringLiteral("new"));
    // The remote id passed in is replaced by a new one; 36 characters is the length of a UUID with
    // hyphens and no braces. Keeping the caller's id would let a copied bill share a cloud
    // document with its source.
    QCOMPARE(storedBill->remoteId.value_or(QString()).size(), 36);
    QVERIFY(storedBill->remoteId != QStringLiteral("r-INV-77"));
    QCOMPARE(provider.invoices().size(), 1);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(provider.invoices().first().id, std::optional<qint64>(id));
    // The order matters: invoices are marked dirty before a sync is asked for, so that sync has
    // the change to find.
    QCOMPARE(m_sync->take(), (QStringList{QStringLiteral("markDirty:invoices"), QStringLiteral("syncIfOnline")}));
}

void TstInvoiceProvider::updateStoresAndReports()
{
    storeMany(25);
    // Dated 31 January, behind 25 newer bills, so it is stored but not on the loaded page.
    const qint64 notLoaded = store(bill(QStringLiteral("OLD"), at(1).addDays(-30)));
    InvoiceProvider provider;
    QSignalSpy spy(&provider, &StateHolder::changed);

    Invoice edited = provider.invoices().at(2);
    edited.clientName = QStringLiteral("Edited");
    provider.updateInvoice(edited);
    QCOMPARE(provider.invoices().at(2).clientName, QStringLiteral("Edited"));
    QCOMPARE(provider.invoices().at(2).syncState, QStringLiteral("updated"));
    QCOMPARE(DatabaseHelper::instance().getInvoice(*edited.id)->clientName, QStringLiteral("Edited"));

    Invoice old = *DatabaseHelper::instance().getInvoice(notLoaded);
    old.status = QStringLiteral("Paid late");
    provider.updateInvoice(old);
    QCOMPARE(DatabaseHelper::instance().getInvoice(notLoaded)->status, QStringLiteral("Paid late"));
    // The second edit changed no bill in the list, yet it notifies and reports just as the first
    // did.
    QCOMPARE(spy.count(), 2);
    const QStringList once{QStringLiteral("markDirty:invoices"), QStringLiteral("syncIfOnline")};
    QCOMPARE(m_sync->take(), once + once);

    // An edit made without the remote id still names the bill's cloud document.
    DatabaseHelper::instance().execute(QStringLiteral("UPDATE invoices SET remoteId = 'doc-7' WHERE id = %1").arg(notLoaded));
    Invoice noRemote = *DatabaseHelper::instance().getInvoice(notLoaded);
    // The row's remote id was changed in the database, and the edit now carries none. The update
    // must keep doc-7, or the bill would lose its link to its cloud document.
    noRemote.remoteId.reset();
    provider.updateInvoice(noRemote);
    QCOMPARE(DatabaseHelper::instance().getInvoice(notLoaded)->remoteId, std::optional<QString>(QStringLiteral("doc-7")));
    QCOMPARE(m_sync->take(), once);
}

void TstInvoiceProvider::deleteRestoresStockAndQueuesCloudDelete_data()
{
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("billType");
    QTest::addColumn<double>("stockAfter");
    QTest::newRow("loaded") << true << QStringLiteral("Retail") << 15.0;
    QTest::newRow("not loaded") << false << QStringLiteral("Retail") << 15.0;
    // Their saves took no stock, so their deletes give none back.
    QTest::newRow("Fast Bill") << true << QStringLiteral("Fast Bill") << 10.0;
    QTest::newRow("business copy") << true << QStringLiteral("TAX INVOICE") << 10.0;
}

void TstInvoiceProvider::deleteRestoresStockAndQueuesCloudDelete()
{
    QFETCH(bool, loaded);
    QFETCH(QString, billType);
    QFETCH(double, stockAfter);
    Item tea;
    tea.id = QStringLiteral("tea");
    tea.description = QStringLiteral("Tea");
    tea.stockQuantity = 10;
    DatabaseHelper::instance().insertItem(ItemProvider::_itemToMap(tea));

    // The bill that should not be loaded is dated 1 January, so the twenty bills stored below fill
    // the only page the provider loads.
    Invoice inv = bill(QStringLiteral("INV-1"), loaded ? at(20) : at(1).addDays(-60));
    inv.billType = billType;
    auto line = [](std::optional<QString> itemId, double q) {
        InvoiceItem l;
        l.description = QStringLiteral("line");
        l.quantity = q;
        l.itemId = itemId;
        return l;
    };
    // Both tea lines count and the line without an item id gives nothing back: 10 + 2 + 3 = 15,
    // not 22.
    inv.items = {line(QStringLiteral("tea"), 2), line(std::nullopt, 7), line(QStringLiteral("tea"), 3)};
    const qint64 id = store(inv);
    if (!loaded)
        storeMany(20);
    InvoiceProvider provider;
    ItemProvider items;
    QCOMPARE(provider.invoices().size() == 1 || !loaded, true);
    m_sync->clear();

    provider.deleteInvoice(id, &items);
    QVERIFY(!DatabaseHelper::instance().getInvoice(id));
    for (const Invoice &i : provider.invoices())
        QVERIFY(i.id != id);
    // Read from the database and not from the item provider, so the returned stock is known to be
    // written.
    const auto teaRow = DatabaseHelper::instance().getItem(QStringLiteral("tea"));
    QCOMPARE(ItemProvider::_itemFromMap(*teaRow).stockQuantity, stockAfter);

    QStringList calls = m_sync->take();
    if (stockAfter != 10.0) // the stock change's own report comes first
        QCOMPARE(calls.mid(0, 2), (QStringList{QStringLiteral("markDirty:items"), QStringLiteral("syncIfOnline")}));
    // The first two calls are skipped only when stock changed. The cloud delete is queued under
    // the remote id, which has to be taken from the bill as its row goes away.
    QCOMPARE(calls.mid(stockAfter != 10.0 ? 2 : 0),
             (QStringList{QStringLiteral("queueDelete:invoices:r-INV-1"), QStringLiteral("markDirty:invoices"),
                          QStringLiteral("syncIfOnline")}));
}

void TstInvoiceProvider::failedDeleteRestoresNothing()
{
    Item tea;
    tea.id = QStringLiteral("tea");
    tea.stockQuantity = 10;
    DatabaseHelper::instance().insertItem(ItemProvider::_itemToMap(tea));
    Invoice inv = bill(QStringLiteral("INV-1"));
    InvoiceItem l;
    l.description = QStringLiteral("Tea");
    l.quantity = 4;
    l.itemId = QStringLiteral("tea");
    inv.items = {l};
    const qint64 id = store(inv);
    // RAISE(ABORT) makes SQLite refuse the delete with an error, which stands in for any failing
    // write.
    DatabaseHelper::instance().execute(QStringLiteral(
        "CREATE TRIGGER keep BEFORE DELETE ON invoices BEGIN SELECT RAISE(ABORT, 'locked'); END"));
    InvoiceProvider provider;
    ItemProvider items;
    m_sync->clear();

    // Must come before the call that logs. It also makes the test fail if the message never
    // appears, so the logging itself is checked.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error deleting invoice: ")));
    QVERIFY_THROWS_EXCEPTION(std::exception, provider.deleteInvoice(id, &items));
    QCOMPARE(provider.invoices().size(), 1);
    QCOMPARE(items.items().first().stockQuantity, 10.0);
    QVERIFY(m_sync->calls().isEmpty());
}

static Item teaWithStock(double stock)
{
    Item tea;
    tea.id = QStringLiteral("tea");
    tea.description = QStringLiteral("Tea");
    tea.stockQuantity = stock;
    DatabaseHelper::instance().insertItem(ItemProvider::_itemToMap(tea));
    return tea;
}

static Invoice teaBill(double quantity, const QString &billType = QStringLiteral("Retail"))
{
    Invoice inv = bill(QStringLiteral("INV-9"));
    // With neither id nor remote id the bill counts as new, and the save has to supply both.
    inv.remoteId.reset();
    inv.billType = billType;
    InvoiceItem l;
    l.description = QStringLiteral("Tea");
    l.quantity = quantity;
    l.itemId = QStringLiteral("tea");
    inv.items = {l};
    return inv;
}

// Reads the stored row, not a provider's list. The result is dereferenced unchecked, so the tea
// item must be stored first.
static double teaStock()
{
    return ItemProvider::_itemFromMap(*DatabaseHelper::instance().getItem(QStringLiteral("tea"))).stockQuantity;
}

// A save gives back what the stored version took and takes what the new lines take.
void TstInvoiceProvider::saveBillKeepsStockWithTheBill()
{
    teaWithStock(10);
    InvoiceProvider provider;
    ItemProvider items;
    Invoice saved = provider.saveBill(teaBill(3), &items);
    QVERIFY(saved.id && saved.remoteId);
    QCOMPARE(teaStock(), 7.0);
    QCOMPARE(items.items().first().stockQuantity, 7.0);
    // The stored version's 3 come back before the new 5 are taken: 7 + 3 - 5 = 5. Taking 5 without
    // giving back would leave 2.
    saved.items[0].quantity = 5;
    saved = provider.saveBill(saved, &items);
    QCOMPARE(teaStock(), 5.0);
    // Turned into a Fast Bill (which takes no stock): all of it comes back.
    saved.billType = QStringLiteral("Fast Bill");
    saved = provider.saveBill(saved, &items);
    QCOMPARE(teaStock(), 10.0);
    // The bill is a Fast Bill by now and its stock is already back, so returning its 5 again would
    // wrongly give 15.
    provider.deleteInvoice(*saved.id, &items);
    QCOMPARE(teaStock(), 10.0);

    const Invoice fast = provider.saveBill(teaBill(4, QStringLiteral("Fast Bill")), &items);
    QCOMPARE(teaStock(), 10.0);
    provider.deleteInvoice(*fast.id, &items);
    QCOMPARE(teaStock(), 10.0);

    // A bill that is gone cannot be saved over.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error saving invoice: ")));
    // The copy held here still has the id of the row just deleted. The save must throw and not
    // quietly insert the bill again.
    QVERIFY_THROWS_EXCEPTION(AppError, provider.saveBill(fast, &items));
    QCOMPARE(provider.invoices().size(), 0);
}

void TstInvoiceProvider::saveOfSeveralStepsIsOneTransaction_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("stock write refused") << QStringLiteral("stock");
    QTest::newRow("converted estimate already gone") << QStringLiteral("estimate");
    QTest::newRow("nested step fails alone") << QStringLiteral("nested");
}

// Bill, stock and estimate delete commit together; a failing step undoes the others and the
// holders neither show nor report anything. A nested step that fails undoes only itself.
void TstInvoiceProvider::saveOfSeveralStepsIsOneTransaction()
{
    QFETCH(QString, failure);
    teaWithStock(10);
    Estimate estimate;
    for (QString *t : {&estimate.clientEmail, &estimate.clientPhone, &estimate.clientAddress, &estimate.companyName,
                       &estimate.companyEmail, &estimate.companyPhone, &estimate.companyAddress, &estimate.notes})
        *t = QStringLiteral("");
    estimate.estimateNumber = QStringLiteral("EST-1");
    estimate.clientName = QStringLiteral("Asha");
    estimate.status = QStringLiteral("Draft");
    estimate.date = estimate.expiryDate = at(5);
    const qint64 estimateId = DatabaseHelper::instance().insertEstimate(estimate);
    InvoiceProvider provider;
    ItemProvider items;
    EstimateProvider estimates;
    if (failure == QLatin1String("stock"))
        DatabaseHelper::instance().execute(QStringLiteral(
            "CREATE TRIGGER keep BEFORE UPDATE ON items BEGIN SELECT RAISE(ABORT, 'locked'); END"));
    // Removed after the estimate provider was made and without telling it, as if the estimate had
    // been converted elsewhere.
    if (failure == QLatin1String("estimate"))
        DatabaseHelper::instance().deleteEstimate(estimateId);
    m_sync->clear();
    QSignalSpy shown(&provider, &InvoiceProvider::changed);
    QSignalSpy estimatesShown(&estimates, &StateHolder::changed);

    // The estimate is deleted last, so when that step fails the bill and stock are already written
    // and there is real work to undo.
    auto save = [&] {
        RecordSave::run([&] {
            provider.saveBill(teaBill(3), &items);
            if (failure == QLatin1String("nested")) {
                // Caught inside the outer run, so only the inner step is undone. If the exception
                // got out, the outer save would be undone as well.
                try {
                    RecordSave::run([&] {
                        provider.addInvoice(bill(QStringLiteral("COPY-1")));
                        throw AppError(QStringLiteral("copy refused"));
                    });
                } catch (const AppError &) {
                }
            }
            // A missing estimate is reported by a false result, not an exception. It has to be
            // turned into one here, since throwing is what undoes the save.
            if (!estimates.deleteEstimate(estimateId))
                throw AppError(QStringLiteral("The estimate was already converted"));
        });
    };
    if (failure == QLatin1String("nested")) {
        save();
        QCOMPARE(numbers(provider.invoices()), QStringList{QStringLiteral("INV-9")});
        QCOMPARE(DatabaseHelper::instance().getInvoiceCount(), 1);
        QCOMPARE(teaStock(), 7.0);
        QVERIFY(!DatabaseHelper::instance().getEstimate(estimateId));
        QCOMPARE(estimatesShown.count(), 1);
        QVERIFY(m_sync->calls().contains(QStringLiteral("markDirty:invoices")));
        return;
    }
    // Expected only here: with the estimate gone, saveBill itself succeeds and a later step
    // throws, so no such message is logged.
    if (failure == QLatin1String("stock"))
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error saving invoice: ")));
    QVERIFY_THROWS_EXCEPTION(std::exception, save());
    QCOMPARE(DatabaseHelper::instance().getInvoiceCount(), 0);
    QCOMPARE(teaStock(), 10.0);
    QVERIFY(provider.invoices().isEmpty());
    QCOMPARE(items.items().first().stockQuantity, 10.0);
    // Holds even where saveBill had finished before the failure, so its signal must wait for the
    // outer save to commit.
    QCOMPARE(shown.count(), 0);
    QVERIFY(m_sync->calls().isEmpty());
    QCOMPARE(estimatesShown.count(), 0);
    if (failure == QLatin1String("stock"))
        QVERIFY(DatabaseHelper::instance().getEstimate(estimateId));
}

void TstInvoiceProvider::figuresCountEveryStoredBill()
{
    for (int k = 0; k < 7; ++k) {
        Invoice inv = bill(QStringLiteral("N%1").arg(k), at(1 + k), 100 + k);
        // The amounts run from -2 to 4. Only 1, 2, 3 and 4 count, giving 10; adding the negatives
        // would give 7.
        inv.dueAmount = k - 2; // negatives do not lower the outstanding total
        store(inv);
    }
    InvoiceProvider provider;
    QCOMPARE(numbers(provider.getRecentInvoices()),
             (QStringList{QStringLiteral("N6"), QStringLiteral("N5"), QStringLiteral("N4"), QStringLiteral("N3"),
                          QStringLiteral("N2")}));
    QCOMPARE(provider.getTotalOutstanding(), 1.0 + 2 + 3 + 4);
    QCOMPARE(provider.getInvoiceCount(), 7);
    // Counts from midnight on the 5th, which takes in the bills of the 5th, 6th and 7th.
    QCOMPARE(provider.getInvoiceCount(at(5, 0)), 3);
    QCOMPARE(provider.getTotalSales(at(6, 0)), 105.0 + 106);
}

void TstInvoiceProvider::syncStageAndClear()
{
    storeMany(25);
    InvoiceProvider provider;
    provider.loadInvoices();
    QCOMPARE(provider.invoices().size(), 25);
    store(bill(QStringLiteral("NEW"), at(28)));

    // Near misses on purpose: a longer name and one in other letter case. The stage name must
    // match exactly for the list to reload.
    emit SyncService::instance().syncStream(QStringLiteral("completed_business_invoices"));
    emit SyncService::instance().syncStream(QStringLiteral("COMPLETED_INVOICES"));
    // Lets any reload that was wrongly queued run first; without this the next check could pass
    // merely by being too early.
    QCoreApplication::processEvents();
    QCOMPARE(provider.invoices().first().invoiceNumber, QStringLiteral("25"));

    emit SyncService::instance().syncStream(QStringLiteral("completed_invoices"));
    QTRY_COMPARE(provider.invoices().first().invoiceNumber, QStringLiteral("NEW"));
    // The reload starts again from the first page, so the 25 bills shown before shrink to 20 of
    // the 26 stored.
    QCOMPARE(provider.offset(), 20);

    provider.clearData();
    QVERIFY(provider.invoices().isEmpty());
    QCOMPARE(provider.offset(), 0);
    // True although nothing is loaded, so that the next load is not turned away as being past the
    // end.
    QVERIFY(provider.hasMore());
}

void TstInvoiceProvider::thermalPaperSize_data()
{
    QTest::addColumn<QString>("global");  // "" = never written
    QTest::addColumn<QString>("guest");
    QTest::addColumn<QString>("other");   // another account's own setting
    // The guest setting wins, then the general one, then 80. A value stored under another
    // account's key is never used.
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing written") << QString() << QString() << QString() << QStringLiteral("80");
    QTest::newRow("template settings only") << QStringLiteral("58") << QString() << QString() << QStringLiteral("58");
    QTest::newRow("account's own wins") << QStringLiteral("58") << QStringLiteral("80") << QString() << QStringLiteral("80");
    QTest::newRow("other account ignored") << QString() << QString() << QStringLiteral("58") << QStringLiteral("80");
}

void TstInvoiceProvider::thermalPaperSize()
{
    QFETCH(QString, global);
    QFETCH(QString, guest);
    QFETCH(QString, other);
    QFETCH(QString, expected);
    Preferences &prefs = Preferences::instance();
    if (!global.isEmpty())
        prefs.setString(QStringLiteral("thermal_paper_size"), global);
    if (!guest.isEmpty())
        prefs.setString(QStringLiteral("thermal_paper_size_guest"), guest);
    if (!other.isEmpty())
        prefs.setString(QStringLiteral("thermal_paper_size_uid42"), other);
    QCOMPARE(InvoiceProvider::thermalPaperSize(), expected);
}

void TstInvoiceProvider::pdfOpensWithoutProfile_data()
{
    QTest::addColumn<QVariant>("format"); // invalid: none
    QTest::newRow("a4") << QVariant(QStringLiteral("a4"));
    QTest::newRow("none") << QVariant();
    QTest::newRow("letter case differs") << QVariant(QStringLiteral("Modern"));
    QTest::newRow("thermal") << QVariant(QStringLiteral("thermal"));
}

void TstInvoiceProvider::pdfOpensWithoutProfile()
{
    QFETCH(QVariant, format);
    QStringList opened;
    // Returning true reports the file as opened, which keeps the print dialog from being used as
    // the fallback.
    FileOpener::setHandler([&](const QString &path) {
        opened << path;
        return true;
    });
    int dialogs = 0;
    PrintingHelper::setPrintDialog([&dialogs](QByteArray, QString) -> QCoro::Task<void> {
        ++dialogs;
        co_return;
    });
    Invoice inv = bill(QStringLiteral("INV-1"));
    inv.printFormat = format.isValid() ? std::optional<QString>(format.toString()) : std::nullopt;
    InvoiceProvider provider;
    ProfileProvider profiles;

    waitForTask(provider.generateAndSharePdf(inv, profiles), 60000);
    // Both handlers hold references to locals of this test. They are dropped before the checks
    // because a failing check returns at once and would leave them pointing at variables that no
    // longer exist.
    FileOpener::setHandler({});
    PrintingHelper::setPrintDialog({});
    QCOMPARE(dialogs, 0); // the print dialog is only the fallback
    QCOMPARE(opened.size(), 1);
    QVERIFY2(opened.first().endsWith(QStringLiteral("Invoice_Asha_INV-1.pdf")), qPrintable(opened.first()));
    QFile pdf(opened.first());
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    // A PDF file starts with these five bytes, so this tells a real document from an empty or
    // half-made file.
    QVERIFY(pdf.read(5) == "%PDF-");
}

TAMRIVO_TEST_MAIN(TstInvoiceProvider) // PDF drawing needs the GUI font database
} // namespace tst_invoice_provider
#include "tst_invoice_provider.moc"
