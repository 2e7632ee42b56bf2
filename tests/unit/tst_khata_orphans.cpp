/*
 * Follows khata entries after their customer is gone. KhataOrphans collects the ids of customers
 * noted as gone, and OrphanEntries finds customers that have entries but no row; only ids in both
 * groups lead to removal. Removing deletes the entries, lists their remote ids in LocalChanges for
 * deletion in the cloud and leaves a message per entry in SyncNotices. A second test checks that
 * the noted ids outlive the object and stay with their account.
 */
#include "models/customer.h"
#include "models/transaction_entry.h"
#include "platform/account_scope.h"
#include "services/storage/database_helper.h"
#include "services/storage/orphan_entries_table.h"
#include "services/sync/khata_orphans.h"
#include "services/sync/local_changes.h"
#include "services/sync/sync_notices.h"
#include "shop_records.h"
#include "test_env.h"
#include "test_main.h"

#include <QtTest>

// Khata entries never stay without their customer: those of a customer gone from this device
// go with her, their cloud copies are listed for deletion, and the user is told of each.
namespace tst_khata_orphans {

namespace {
// The phone and creation date are fixed filler; the tests depend only on id and name.
void addCustomer(const QString &id, const QString &name)
{
    ShopRecords::store({.id = id, .name = name, .phone = QStringLiteral("9876543210"),
                        .createdAt = QDateTime(QDate(2025, 1, 1), QTime(9, 0))});
}

// Writes the entry directly and does not require a customer row, which is what makes an entry for
// an unknown customer possible here.
void addEntry(const QString &customer, const QString &name, double amount, std::optional<QString> remoteId)
{
    TransactionEntry e;
    e.customerId = customer;
    e.customerName = name;
    e.date = QDateTime(QDate(2025, 3, 1), QTime(10, 0));
    e.amount = amount;
    e.type = QStringLiteral("credit");
    e.remoteId = remoteId;
    DatabaseHelper::instance().insertTransaction(e);
}

// Names the remaining entries by their whole amounts. The result is sorted as text, and is empty
// when the customer has none.
QStringList entriesOf(const QString &customer)
{
    QStringList out;
    for (const TransactionEntry &e : DatabaseHelper::instance().getTransactions())
        if (e.customerId == customer)
            out << QString::number(e.amount, 'f', 0);
    out.sort();
    return out;
}
} // namespace

class TstKhataOrphans : public QObject {
    Q_OBJECT
private slots:
    void entriesGoWithTheirCustomer_data();
    void entriesGoWithTheirCustomer();
    void theGoneAreKeptAcrossStartsPerAccount();
};

void TstKhataOrphans::entriesGoWithTheirCustomer_data()
{
    // Both rows remove the same entries. They differ in whether a sync is running at that moment,
    // which decides when the messages can be read.
    QTest::addColumn<bool>("duringSync");
    QTest::newRow("found by a sync: told with it") << true;
    QTest::newRow("mended at the start: told with the first sync") << false;
}

void TstKhataOrphans::entriesGoWithTheirCustomer()
{
    QFETCH(bool, duringSync);
    TestEnv env;
    // Set before noteGone() is called, because noted ids are kept per account.
    AccountScope::setUid(QStringLiteral("u1"));
    DatabaseHelper::reset();
    addCustomer(QStringLiteral("meena"), QStringLiteral("Meena Kumari"));
    addCustomer(QStringLiteral("asha"), QStringLiteral("Asha"));
    addEntry(QStringLiteral("meena"), QStringLiteral("Meena Kumari"), 250, QStringLiteral("m250"));
    addEntry(QStringLiteral("meena"), QStringLiteral("Meena Kumari"), 1500, std::nullopt); // never pushed
    addEntry(QStringLiteral("meena"), QStringLiteral("Meena Kumari"), 75, QStringLiteral("a/b")); // names no document
    addEntry(QStringLiteral("asha"), QStringLiteral("Asha"), 40, QStringLiteral("a40"));
    addEntry(QStringLiteral("zoya"), QStringLiteral("Zoya"), 60, QStringLiteral("z60")); // never a customer here
    SyncNotices notices;
    LocalChanges changes;
    KhataOrphans orphans(notices, changes);

    orphans.noteGone(QStringLiteral("meena"));
    orphans.noteGone(QStringLiteral("asha")); // gone in the cloud, but her row is back here
    DatabaseHelper::instance().deleteCustomer(QStringLiteral("meena"));
    // Meena's row was just deleted and Zoya never had one, so both are missing. Asha still has her
    // row and is not listed, although she was noted as gone.
    QStringList missing = OrphanEntries::missingCustomers();
    missing.sort();
    QCOMPARE(missing, QStringList({QStringLiteral("meena"), QStringLiteral("zoya")}));
    // Zoya drops out because nobody noted her as gone: a missing row alone is not enough to remove
    // entries.
    const QStringList gone = orphans.goneOf(missing);
    QCOMPARE(gone, QStringList{QStringLiteral("meena")});

    // Must come before the removal, so that its messages belong to the running sync.
    if (duringSync)
        notices.syncStarted();
    // Asha is added by hand to show that removal itself checks for a customer row and leaves her
    // entry alone. Of Meena's three entries only "m250" is returned: one has no remote id, and
    // "a/b" cannot name a document.
    QCOMPARE(orphans.removeEntriesOf(gone + QStringList{QStringLiteral("asha")}, duringSync),
             QStringList{QStringLiteral("m250")});
    QCOMPARE(changes.pendingDeletes(QStringLiteral("transactions")), QStringList{QStringLiteral("m250")});
    QCOMPARE(entriesOf(QStringLiteral("meena")), QStringList());
    // A customer still here keeps her entries; one never seen gone keeps hers.
    QCOMPARE(entriesOf(QStringLiteral("asha")), QStringList{QStringLiteral("40")});
    QCOMPARE(entriesOf(QStringLiteral("zoya")), QStringList{QStringLiteral("60")});

    if (!duringSync) {
        // Outside a sync the messages are held back and appear only once the next sync has
        // started.
        QCOMPARE(notices.changeNotices(), QStringList());
        notices.syncStarted();
    }
    QStringList told = notices.changeNotices();
    told.sort();
    // Three messages for three removed rows, including the two whose ids were not listed for the
    // cloud.
    QCOMPARE(told, QStringList({QStringLiteral("Khata entry of ₹1,500.00 for Meena Kumari removed: the customer was deleted"),
                                QStringLiteral("Khata entry of ₹250.00 for Meena Kumari removed: the customer was deleted"),
                                QStringLiteral("Khata entry of ₹75.00 for Meena Kumari removed: the customer was deleted")}));
}

void TstKhataOrphans::theGoneAreKeptAcrossStartsPerAccount()
{
    TestEnv env;
    AccountScope::setUid(QStringLiteral("u1"));
    SyncNotices notices;
    LocalChanges changes;
    {
        // This object ends with the block, as it would when the program closes. Only what
        // noteGone() stored can reach the next one.
        KhataOrphans orphans(notices, changes);
        orphans.noteGone(QStringLiteral("meena"));
    }
    KhataOrphans orphans(notices, changes);
    // A new object knows nothing until loadKept() has been called.
    QVERIFY(!orphans.isGone(QStringLiteral("meena")));
    orphans.loadKept();
    QVERIFY(orphans.isGone(QStringLiteral("meena")));

    // Another account's customers are its own.
    orphans.clear();
    // The ids in memory are cleared before the account changes; loadKept() then reads what belongs
    // to the account set at that moment, and "u2" has noted nobody.
    AccountScope::setUid(QStringLiteral("u2"));
    orphans.loadKept();
    QVERIFY(!orphans.isGone(QStringLiteral("meena")));
}

TAMRIVO_TEST_GUILESS_MAIN(TstKhataOrphans)
} // namespace tst_khata_orphans
#include "tst_khata_orphans.moc"
