#include "invoice_fixtures.h"
#include "models/invoice.h"
#include "providers/invoice_provider.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper.h"
#include "services/storage/store_worker.h"
#include "test_env.h"
#include "test_main.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace tst_invoice_numbers {

namespace {
QString s(const char *t) { return QString::fromUtf8(t); }

DatabaseHelper &db() { return DatabaseHelper::instance(); }

Invoice numbered(const QString &number, const std::optional<QString> &billType = std::nullopt)
{
    Invoice b = InvoiceFixtures::invoice(number, 1);
    b.billType = billType;
    return b;
}

// Bills stored as a pull stores them: in the storage worker, on its own connection.
void storeAsAPull(const QList<Invoice> &bills)
{
    StoreWorker::run([bills] {
        db().transaction([&] {
            for (const Invoice &b : bills)
                db().insertInvoice(b);
        });
    }).waitForFinished();
}

int valuesLeftToWorkOut()
{
    return db().rawQuery(s("SELECT COUNT(*) AS n FROM invoice_sequences WHERE value IS NULL")).first().value(s("n")).toInt();
}

// Statements on the file from a connection of its own, as an earlier version of the app left it.
void onTheClosedFile(const QStringList &statements)
{
    DatabaseHelper::closeConnection();
    const QString name = s("tst_invoice_numbers_older");
    {
        QSqlDatabase file = QSqlDatabase::addDatabase(s("QSQLITE"), name);
        file.setDatabaseName(AccountStorage::databasePath());
        QVERIFY(file.open());
        QSqlQuery q(file);
        for (const QString &sql : statements)
            QVERIFY2(q.exec(sql), qPrintable(sql + s(": ") + q.lastError().text()));
    }
    QSqlDatabase::removeDatabase(name);
}
} // namespace

class TstInvoiceNumbers : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void pulledBillsAreNumberedAsTheyAreStored_data();
    void pulledBillsAreNumberedAsTheyAreStored();
    void anOlderFilesNumbersCountAtOnceAndAreFilledOnce();

private:
    std::unique_ptr<TestEnv> m_env;
};

void TstInvoiceNumbers::init()
{
    m_env = std::make_unique<TestEnv>();
    DatabaseHelper::closeConnection();
}

void TstInvoiceNumbers::cleanup()
{
    DatabaseHelper::closeConnection();
    m_env.reset();
}

void TstInvoiceNumbers::pulledBillsAreNumberedAsTheyAreStored_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("billType"); // empty: none
    QTest::addColumn<qint64>("value");
    QTest::newRow("prefixed, leading zeros") << s("INV-0042") << s("School") << qint64(42);
    QTest::newRow("only the digits it ends in") << s("2025/17") << s("") << qint64(17);
    QTest::newRow("digits inside only") << s("A12B") << s("General") << qint64(0);
    QTest::newRow("no number") << s("") << s("") << qint64(0);
    QTest::newRow("Devanagari digits") << s("बिल-१२३") << s("") << qint64(0);
    QTest::newRow("the largest that fits") << s("N9223372036854775807") << s("") << qint64(9223372036854775807);
    QTest::newRow("one past the largest") << s("N9223372036854775808") << s("") << qint64(0);
    QTest::newRow("twenty digits") << s("12345678901234567890") << s("") << qint64(0);
    QTest::newRow("long run of zeros first") << s("0000000000000000000000007") << s("") << qint64(7);
    QTest::newRow("a tax invoice's copy") << s("9999") << s("TAX INVOICE") << qint64(0);
    QTest::newRow("a copy typed in lower case") << s("9999") << s("bill of supply") << qint64(0);
    QTest::newRow("a cash memo's copy") << s("CM-9999") << s("Cash Memo") << qint64(0);
    QTest::newRow("a type only like a copy's") << s("TI-31") << s("TAX INVOICE 2") << qint64(31);
}

void TstInvoiceNumbers::pulledBillsAreNumberedAsTheyAreStored()
{
    QFETCH(QString, number);
    QFETCH(QString, billType);
    QFETCH(qint64, value);
    const Invoice pulled = numbered(number, billType.isEmpty() ? std::nullopt : std::optional<QString>(billType));
    // The rule the form's numbers follow, and the stored value, agree.
    QCOMPARE(pulled.isBusinessCopy() ? 0 : Invoice::sequenceOf(number).value_or(0), value);

    storeAsAPull({numbered(s("B-3")), pulled});
    QCOMPARE(valuesLeftToWorkOut(), 0);
    QCOMPARE(db().getMaxInvoiceSequence(), std::max<qint64>(3, value));

    // Renumbered on this counter, and the other bill gone: the value follows.
    for (Invoice b : db().getInvoicesPaginated(10, 0, s("date_newest"))) {
        if (b.invoiceNumber == s("B-3")) {
            db().deleteInvoice(*b.id);
        } else {
            b.invoiceNumber = number + s("-5");
            db().updateInvoice(b);
        }
    }
    QCOMPARE(db().getMaxInvoiceSequence(), pulled.isBusinessCopy() ? 0 : 5);
    QCOMPARE(valuesLeftToWorkOut(), 0);
}

void TstInvoiceNumbers::anOlderFilesNumbersCountAtOnceAndAreFilledOnce()
{
    // 3,000 bills numbered 1 to 3,000, one numbered 7777 and a tax invoice's copy numbered
    // 99999, in a file whose triggers left every value to work out (as an earlier version did).
    QList<Invoice> bills;
    for (int k = 1; k <= 3000; ++k)
        bills.append(numbered(QStringLiteral("S-%1").arg(k)));
    bills.append(numbered(s("S-7777")));
    bills.append(numbered(s("99999"), s("TAX INVOICE")));
    storeAsAPull(bills);
    const QString leftOpen = s("INSERT OR REPLACE INTO invoice_sequences (invoiceId, value) VALUES (new.id, NULL);");
    onTheClosedFile({s("DROP TRIGGER invoice_sequences_ai"), s("DROP TRIGGER invoice_sequences_au"),
                     s("CREATE TRIGGER invoice_sequences_ai AFTER INSERT ON invoices BEGIN %1 END").arg(leftOpen),
                     s("CREATE TRIGGER invoice_sequences_au AFTER UPDATE OF id, invoiceNumber, billType ON invoices "
                       "BEGIN DELETE FROM invoice_sequences WHERE invoiceId = old.id; %1 END")
                         .arg(leftOpen),
                     s("UPDATE invoice_sequences SET value = NULL")});

    // The first number asked for is right at once, whether or not the fill has run.
    QCOMPARE(InvoiceProvider::nextStoredInvoiceNumber(), s("7778"));
    QTRY_COMPARE_WITH_TIMEOUT(valuesLeftToWorkOut(), 0, 30000);
    QCOMPARE(db().rawQuery(s("SELECT COUNT(*) AS n FROM invoice_sequences")).first().value(s("n")).toInt(),
             int(bills.size()));
    QCOMPARE(db().getMaxInvoiceSequence(), qint64(7777));

    // Bills stored now are numbered as they are stored, here and by a pull.
    db().insertInvoice(numbered(s("S-8000")));
    storeAsAPull({numbered(s("S-8001")), numbered(s("88888"), s("CASH MEMO"))});
    QCOMPARE(valuesLeftToWorkOut(), 0);
    QCOMPARE(InvoiceProvider::nextStoredInvoiceNumber(), s("8002"));

    // Opened again, nothing is left to fill and the next number stands.
    DatabaseHelper::closeConnection();
    QCOMPARE(InvoiceProvider::nextStoredInvoiceNumber(), s("8002"));
    QCOMPARE(valuesLeftToWorkOut(), 0);
}

TAMRIVO_TEST_GUILESS_MAIN(TstInvoiceNumbers)
} // namespace tst_invoice_numbers
#include "tst_invoice_numbers.moc"
