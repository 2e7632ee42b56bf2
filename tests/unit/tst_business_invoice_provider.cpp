#include "waits.h"

#include "models/invoice_template.h"
#include "providers/business_invoice_provider.h"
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

// Stored in this order, so the holder lists them from the last to the first.
const Row kFixture[] = {
    {"INV-9", "Sharma Traders", "Asha", "9876500001", "TAX INVOICE", "Cash", "05/03/2025", "09:30", "250.50"},
    {"INV-10", "Inventa Works", "Ravi", "9123400002", "BILL OF SUPPLY", "UPI", "28/02/2025", "18:00", "1500.00"},
    {"INV-001", "Gupta Stores", "Meera", "9988700003", "TAX INVOICE", nullptr, "01/01/2026", "08:00", ""},
    {"B-7", "Gupta Stores", "Kiran", "9000000004", "CASH MEMO", "Cash", "05/03/2025", "17:45", "99"},
};

InvoiceTemplate invoice(const Row &r)
{
    InvoiceTemplate t;
    t.invoiceNo = QString::fromLatin1(r.number);
    t.businessName = QString::fromLatin1(r.business);
    t.customerName = QString::fromLatin1(r.customer);
    t.customerMobile = QString::fromLatin1(r.mobile);
    t.invoiceType = QString::fromLatin1(r.type);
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

const QStringList kDirty{QStringLiteral("markDirty:business_invoices"), QStringLiteral("syncIfOnline")};

} // namespace

class TstBusinessInvoiceProvider : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<RecordingSync> sync;
    DatabaseHelper &db() { return DatabaseHelper::instance(); }

    void storeFixture()
    {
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
        const QString all = QStringLiteral("All");
        const QString none;
        QTest::newRow("dates compared as dates, then times, newest first")
            << none << all << all << QStringLiteral("Date (Newest)")
            << QStringList{QStringLiteral("INV-001"), QStringLiteral("B-7"), QStringLiteral("INV-9"), QStringLiteral("INV-10")};
        QTest::newRow("oldest first")
            << none << all << all << QStringLiteral("Date (Oldest)")
            << QStringList{QStringLiteral("INV-10"), QStringLiteral("INV-9"), QStringLiteral("B-7"), QStringLiteral("INV-001")};
        QTest::newRow("amount high to low, empty text as 0")
            << none << all << all << QStringLiteral("Amount (High to Low)")
            << QStringList{QStringLiteral("INV-10"), QStringLiteral("INV-9"), QStringLiteral("B-7"), QStringLiteral("INV-001")};
        QTest::newRow("amount low to high")
            << none << all << all << QStringLiteral("Amount (Low to High)")
            << QStringList{QStringLiteral("INV-001"), QStringLiteral("B-7"), QStringLiteral("INV-9"), QStringLiteral("INV-10")};
        QTest::newRow("number as text ascending")
            << none << all << all << QStringLiteral("Invoice No (Asc)")
            << QStringList{QStringLiteral("B-7"), QStringLiteral("INV-001"), QStringLiteral("INV-10"), QStringLiteral("INV-9")};
        QTest::newRow("number descending")
            << none << all << all << QStringLiteral("Invoice No (Desc)")
            << QStringList{QStringLiteral("INV-9"), QStringLiteral("INV-10"), QStringLiteral("INV-001"), QStringLiteral("B-7")};
        QTest::newRow("unknown label keeps the held order")
            << none << all << all << QStringLiteral("Whatever")
            << QStringList{QStringLiteral("B-7"), QStringLiteral("INV-001"), QStringLiteral("INV-10"), QStringLiteral("INV-9")};
        QTest::newRow("search matches number and business name in any case")
            << QStringLiteral("inv") << all << all << QStringLiteral("Invoice No (Asc)")
            << QStringList{QStringLiteral("INV-001"), QStringLiteral("INV-10"), QStringLiteral("INV-9")};
        QTest::newRow("search matches a customer name")
            << QStringLiteral("MEE") << all << all << QStringLiteral("Date (Newest)") << QStringList{QStringLiteral("INV-001")};
        QTest::newRow("digits find the mobile number")
            << QStringLiteral("98765") << all << all << QStringLiteral("Date (Newest)") << QStringList{QStringLiteral("INV-9")};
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
        QCOMPARE(numbers(p.filteredInvoices()), expected);
    }

    void filterSettersKeepWhatTheyDoNotName()
    {
        BusinessInvoiceProvider p;
        QSignalSpy changed(&p, &StateHolder::changed);
        p.updateFilters(std::nullopt, QStringLiteral("UPI"));
        p.updateFilters(QStringLiteral("CASH MEMO"));
        QCOMPARE(p.paymentModeFilter(), QStringLiteral("UPI"));
        QCOMPARE(p.invoiceTypeFilter(), QStringLiteral("CASH MEMO"));
        p.updateSearchQuery(QStringLiteral("abc"));
        p.updateSortBy(QStringLiteral("Amount (High to Low)"));
        p.clearFilters();
        QCOMPARE(p.paymentModeFilter(), QStringLiteral("All"));
        QCOMPARE(p.invoiceTypeFilter(), QStringLiteral("All"));
        QCOMPARE(p.sortBy(), QStringLiteral("Date (Newest)"));
        QCOMPARE(p.searchQuery(), QStringLiteral("abc"));
        QCOMPARE(changed.count(), 5);
    }

    // A reload keeps the list object only when no row changed; another device's change of
    // any field (same id, total and number) shows.
    void reloadReplacesRowsWhoseContentChanged()
    {
        storeFixture();
        BusinessInvoiceProvider p;
        QSignalSpy notified(&p, &StateHolder::changed);
        const QList<InvoiceTemplate> before = p.invoices();
        p.loadInvoices(true);
        QCOMPARE(p.invoices(), before);
        QVERIFY(p.invoices().constData() == before.constData()); // kept, not replaced
        InvoiceTemplate changed = *db().getBusinessInvoice(*p.invoices().first().id);
        changed.customerName = QStringLiteral("Renamed");
        db().updateBusinessInvoice(changed);
        emit SyncService::instance().syncStream(QStringLiteral("completed_business_invoices"));
        QTRY_COMPARE(p.invoices().first().customerName, QStringLiteral("Renamed"));
        QCOMPARE(p.invoices().first().id, before.first().id);
        QVERIFY(notified.count() >= 2);
    }

    void addPutsTheNewInvoiceInFrontEvenWhenFiltered()
    {
        storeFixture();
        BusinessInvoiceProvider p;
        p.updateFilters(QStringLiteral("TAX INVOICE"));
        const qint64 id = p.addInvoice(invoice({"N-1", "X", "Y", "1", "CASH MEMO", "Cash", "01/02/2025", "10:00", "5"}));
        QCOMPARE(p.invoices().first().id, std::optional<qint64>(id));
        QCOMPARE(p.invoices().first().syncState, QStringLiteral("new"));
        QVERIFY(!numbers(p.filteredInvoices()).contains(QStringLiteral("N-1")));
        QCOMPARE(db().getBusinessInvoice(id)->items.size(), 1);
        QCOMPARE(sync->take(), kDirty);
    }

    void updateWritesLoadedAndStoredInvoices()
    {
        storeFixture();
        BusinessInvoiceProvider p;
        InvoiceTemplate held = p.invoices().first();
        held.grandTotal = QStringLiteral("1.00");
        p.updateInvoice(held);
        QCOMPARE(p.invoices().first().grandTotal, QStringLiteral("1.00"));
        QCOMPARE(p.invoices().first().syncState, QStringLiteral("updated"));
        QCOMPARE(sync->take(), kDirty);

        // Stored after the load: the edit still reaches its row.
        const qint64 late = db().insertBusinessInvoice(invoice(kFixture[0]));
        InvoiceTemplate unloaded = *db().getBusinessInvoice(late);
        unloaded.grandTotal = QStringLiteral("2.00");
        p.updateInvoice(unloaded);
        QCOMPARE(db().getBusinessInvoice(late)->grandTotal, QStringLiteral("2.00"));
        QCOMPARE(db().getBusinessInvoice(late)->syncState, QStringLiteral("updated"));
        QCOMPARE(sync->take(), kDirty);

        // Never stored (or deleted meanwhile): an error, nothing written or reported.
        QSignalSpy changed(&p, &StateHolder::changed);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error updating business invoice: ")));
        QVERIFY_THROWS_EXCEPTION(AppError, p.updateInvoice(invoice(kFixture[1])));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(db().getAllBusinessInvoices().size(), 5);
        QVERIFY(sync->take().isEmpty());
    }

    void deletesQueueCloudDeletesByTheStoredRemoteId()
    {
        InvoiceTemplate pushed = invoice(kFixture[0]);
        pushed.remoteId = QStringLiteral("r-1");
        const qint64 a = db().insertBusinessInvoice(pushed);
        const qint64 b = db().insertBusinessInvoice(invoice(kFixture[1]));
        BusinessInvoiceProvider p;
        InvoiceTemplate late = invoice(kFixture[2]);
        late.remoteId = QStringLiteral("r-3");
        const qint64 c = db().insertBusinessInvoice(late);

        p.deleteInvoice(b);
        QVERIFY(sync->take().isEmpty());
        QVERIFY(!db().getBusinessInvoice(b));
        p.deleteInvoice(c);
        QCOMPARE(sync->take(), QStringList{QStringLiteral("queueDelete:business_invoices:r-3")} + kDirty);
        p.deleteInvoice(a);
        QCOMPARE(sync->take(), QStringList{QStringLiteral("queueDelete:business_invoices:r-1")} + kDirty);
        QVERIFY(p.invoices().isEmpty());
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
        QCOMPARE(sync->take(), kDirty);
        p.deleteInvoicesBulk({c});
        QCOMPARE(sync->take(), QStringList{QStringLiteral("queueDelete:business_invoices:r-3")} + kDirty);
        QCOMPARE(changed.count(), 2);
        QVERIFY(db().getAllBusinessInvoices().isEmpty());
    }

    void reloadsOnItsCompletionStage()
    {
        BusinessInvoiceProvider p;
        storeFixture();
        emit SyncService::instance().syncStream(QStringLiteral("completed_invoices"));
        QCoreApplication::processEvents();
        QVERIFY(p.invoices().isEmpty());
        emit SyncService::instance().syncStream(QStringLiteral("completed_business_invoices"));
        QTRY_COMPARE(p.invoices().size(), 4);
    }
};

TAMRIVO_TEST_GUILESS_MAIN(TstBusinessInvoiceProvider)
} // namespace tst_business_invoice_provider
#include "tst_business_invoice_provider.moc"
