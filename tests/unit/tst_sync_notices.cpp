/*
 * Drives SyncNotices directly, with no cloud or database in the test: the calls a sync would make
 * go in, and the lines it would show are compared word for word. The lists for skipped records,
 * changes and number clashes belong to the sync begun by syncStarted, while takeUntold hands out
 * what the account has not yet been told. That memory hangs on the account set through
 * AccountScope, so the tests that depend on it set a uid before the first notice. The last test
 * sends the same calls through GuiThreadNotes, which holds them back until they are run.
 */
#include "platform/account_scope.h"
#include "services/sync/gui_thread_notes.h"
#include "services/sync/sync_notices.h"
#include "test_env.h"
#include "sync_test_names.h"
#include "test_main.h"

#include <QtTest>

// What the syncs tell the user: each line once per account, in a fixed order, and what was
// noted away from the GUI thread only once it is handed over.
namespace tst_sync_notices {
using namespace SyncTestNames;

namespace {
// These are the finished sentences, which SyncNotices builds from the arguments in oneSync, so a
// change of wording there has to be made here too.
const QString kClash = QStringLiteral("More than one bill has the number 001");
// Built as collection, id, colon, reason.
const QString kSkipped = QStringLiteral("customers x/y: not a cloud document id");
const QString kChange = QStringLiteral("Bill 002 was deleted on another counter; the change made here was not kept");
const QString kMended = QStringLiteral("Khata entry of ₹250.00 for Meena Kumari removed: the customer was deleted");
// An event is known by its key, made of the document's path, what happened and a third part that
// may be empty; the sentence shown is not part of it.
const QString kChangeEvent = SyncNotices::eventKey(QStringLiteral("invoices/b2"), QStringLiteral("lost"), QStringLiteral("t1"));
const QString kMendedEvent = SyncNotices::eventKey(QStringLiteral("transactions/t1"), QStringLiteral("removed"), {});

// One sync that meets a clash, a record passed over (its version given) and a lost edit.
void oneSync(SyncNotices &notices, const QString &version = QStringLiteral("v1"))
{
    // The calls run in the reverse of the order in which the lines are told: edit, skipped record,
    // clash go in, and clash, skipped record, edit come out. A plain first-in list would therefore
    // fail the comparison.
    notices.syncStarted();
    notices.lostEdit(kChangeEvent, QStringLiteral("Bill 002"));
    notices.skipped(kCustomers, QStringLiteral("x/y"), QStringLiteral("not a cloud document id"),
                    version);
    notices.clash(kBills, QStringLiteral("001"), QStringLiteral("r1"));
}
} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds. The
// TestEnv is made inside the test slots, so rows do not share one.
class TstSyncNotices : public QObject {
    Q_OBJECT
private slots:
    void eachLineIsSaidOncePerAccount();
    void aRecordIsListedOncePerVersion_data();
    void aRecordIsListedOncePerVersion();
    void whatTheStartMendedIsToldWithTheFirstSync();
    void tooLargeSaysTheSizeRoundedUp_data();
    void tooLargeSaysTheSizeRoundedUp();
    void aRefusedCollectionIsListedButNotAnUnansweredOne_data();
    void aRefusedCollectionIsListedButNotAnUnansweredOne();
    void aPictureIsToldAfterThreeFailuresInARow();
    void notesKeptAwayFromTheWindowArriveWhenHandedOver();
};

void TstSyncNotices::eachLineIsSaidOncePerAccount()
{
    TestEnv env;
    AccountScope::setUid(QStringLiteral("u1"));
    SyncNotices notices;

    oneSync(notices);
    // Numbers first, then records passed over, then changes.
    QCOMPARE(notices.takeUntold(), QStringList({kClash, kSkipped, kChange}));
    // Taking the lines marks them as told, so a second call with nothing new in between gets an
    // empty list.
    QCOMPARE(notices.takeUntold(), QStringList());

    // The next sync meets the edit's loss again: listed for it, but not said again.
    oneSync(notices, QStringLiteral("v1"));
    QCOMPARE(notices.changeNotices(), QStringList{kChange});
    QCOMPARE(notices.takeUntold(), QStringList());

    // Another account hears its own lines, the same texts included.
    notices.endAccount();
    // The old account is ended before the new uid is set. The same SyncNotices then lists x/y at
    // v1 again, so the versions already listed are remembered per account as well.
    AccountScope::setUid(QStringLiteral("u2"));
    oneSync(notices);
    QCOMPARE(notices.takeUntold(), QStringList({kClash, kSkipped, kChange}));
}

void TstSyncNotices::aRecordIsListedOncePerVersion_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("listedAgain");
    QTest::newRow("same version") << "v1" << "v1" << false;
    QTest::newRow("changed since") << "v1" << "v2" << true;
    // What cannot happen again is listed whenever it happens.
    QTest::newRow("no version") << "" << "" << true;
}

void TstSyncNotices::aRecordIsListedOncePerVersion()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, listedAgain);
    TestEnv env;
    AccountScope::setUid(QStringLiteral("u1"));
    {
        // The inner scope destroys the first instance, so the second can know the version only
        // from what was stored under the TestEnv, which outlives both. Nothing calls takeUntold
        // here: listing a record is enough to remember its version.
        SyncNotices notices;
        oneSync(notices, first);
        QCOMPARE(notices.skippedRecords(), QStringList{kSkipped});
    }
    // Across a restart too: a new instance, the account's settings kept.
    SyncNotices notices;
    oneSync(notices, second);
    QCOMPARE(notices.skippedRecords(), listedAgain ? QStringList{kSkipped} : QStringList());
}

void TstSyncNotices::whatTheStartMendedIsToldWithTheFirstSync()
{
    TestEnv env;
    SyncNotices notices;
    // No sync has started yet, so the line is held back. The next syncStarted brings it into the
    // list, ahead of the changes that sync meets itself.
    notices.mended(kMendedEvent, kMended);
    QCOMPARE(notices.changeNotices(), QStringList());

    notices.syncStarted();
    notices.change(kChangeEvent, kChange);
    QCOMPARE(notices.changeNotices(), QStringList({kMended, kChange}));
    QCOMPARE(notices.takeUntold(), QStringList({kMended, kChange}));

    // A new sync starts with an empty list, and a mended line is carried into one sync only.
    notices.syncStarted();
    QCOMPARE(notices.changeNotices(), QStringList());

    // Mended for an account that was left before its first sync: not told to the next one.
    notices.mended(kMendedEvent, kMended);
    // Ending the account drops the line still waiting; otherwise the following syncStarted would
    // show it to whoever signs in next.
    notices.endAccount();
    notices.syncStarted();
    QCOMPARE(notices.changeNotices(), QStringList());
}

void TstSyncNotices::tooLargeSaysTheSizeRoundedUp_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("size");
    // Sizes are rounded up to a tenth of 1,048,576 bytes: 1,048,577 bytes is a hair over 1.0 and
    // reads 1.1.
    constexpr qint64 mb = 1024 * 1024;
    // Just over the limit never reads as within it.
    QTest::newRow("one byte over 1 MB") << mb + 1 << "1.1";
    QTest::newRow("1.25 MB") << mb + mb / 4 << "1.3";
    // A whole number is written without a decimal, "2" and not "2.0".
    QTest::newRow("exactly 2 MB") << 2 * mb << "2";
    QTest::newRow("a byte over 2 MB") << 2 * mb + 1 << "2.1";
}

void TstSyncNotices::tooLargeSaysTheSizeRoundedUp()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, size);
    TestEnv env;
    SyncNotices notices;
    notices.syncStarted();
    notices.tooLarge(QStringLiteral("Bill BIG-1"), bytes);
    // The same bill reported twice in one sync still gives a single line.
    notices.tooLarge(QStringLiteral("Bill BIG-1"), bytes);
    QCOMPARE(notices.skippedRecords(),
             QStringList{QStringLiteral("Bill BIG-1 is too large for the cloud (%1 MB; at most 1 MB): it stays on this "
                                        "device")
                             .arg(size)});
}

void TstSyncNotices::aRefusedCollectionIsListedButNotAnUnansweredOne_data()
{
    QTest::addColumn<QString>("collection");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("listed");
    const QString bills = QStringLiteral("The cloud refuses the bills; they are kept on this device but do not go up");
    QTest::newRow("refused") << kBills << "HTTP 403: PERMISSION_DENIED" << bills;
    // An empty error text counts as a refusal, since isNoAnswer is true only for texts it
    // recognises.
    QTest::newRow("refused, no error text") << kBills << "" << bills;
    QTest::newRow("the profile") << kProfile << "HTTP 400: INVALID_ARGUMENT"
                                 << "The cloud refuses the shop profile; it is kept on this device but does not go up";
    // The word "refused" does not decide it: here no answer came from the cloud, so the collection
    // is not listed.
    QTest::newRow("connection refused") << kBills << "Network error: the cloud refused the connection" << "";
    QTest::newRow("no answer in time") << kBills << "The cloud did not answer in time" << "";
    QTest::newRow("pass timed out") << kItems << "Timed out after 120 seconds" << "";
    // Nor does an HTTP status in the text: this one came from the sign-in service, not from the
    // cloud's answer about the items.
    QTest::newRow("no token") << kItems << "The sign-in service did not give a token: HTTP 503" << "";
}

void TstSyncNotices::aRefusedCollectionIsListedButNotAnUnansweredOne()
{
    QFETCH(QString, collection);
    QFETCH(QString, error);
    QFETCH(QString, listed);
    TestEnv env;
    SyncNotices notices;
    notices.syncStarted();
    notices.refused(collection, error);
    notices.refused(collection, error);
    QCOMPARE(notices.skippedRecords(), listed.isEmpty() ? QStringList() : QStringList{listed});
    // Ties the two together: a collection is left out of the list exactly when its error counts as
    // no answer.
    QCOMPARE(SyncNotices::isNoAnswer(error), listed.isEmpty());
}

void TstSyncNotices::aPictureIsToldAfterThreeFailuresInARow()
{
    TestEnv env;
    AccountScope::setUid(QStringLiteral("u1"));
    SyncNotices notices;
    notices.syncStarted();
    const QString item = kItems;
    const QString id = QStringLiteral("i1");
    notices.pictureUpload(item, id, false, QStringLiteral("v1"));
    notices.pictureUpload(item, id, false, QStringLiteral("v1"));
    // An upload that went through starts the count again.
    notices.pictureUpload(item, id, true, QStringLiteral("v1"));
    notices.pictureUpload(item, id, false, QStringLiteral("v1"));
    notices.pictureUpload(item, id, false, QStringLiteral("v1"));
    // Four failures in all by now, but only two since the success, so nothing is listed; the next
    // one makes three in a row.
    QCOMPARE(notices.skippedRecords(), QStringList());
    notices.pictureUpload(item, id, false, QStringLiteral("v1"));
    QCOMPARE(notices.skippedRecords(), QStringList{QStringLiteral("items i1: picture not uploaded after 3 tries")});
}

void TstSyncNotices::notesKeptAwayFromTheWindowArriveWhenHandedOver()
{
    TestEnv env;
    AccountScope::setUid(QStringLiteral("u1"));
    SyncNotices notices;
    notices.syncStarted();
    QList<GuiThreadNotes::Note> handed;
    {
        // As a slice stored in the storage worker collects them.
        GuiThreadNotes::Collect collect(handed);
        // While Collect is alive, calls on notices become entries in handed and leave the lists
        // untouched, even though this test runs on one thread.
        notices.change(kChangeEvent, kChange);
        notices.clash(kBills, QStringLiteral("001"), QStringLiteral("r1"));
        notices.once(QStringLiteral("invoices/r1: clientName"), QStringLiteral("v1"), QStringLiteral("first"));
        QCOMPARE(notices.changeNotices(), QStringList());
        QCOMPARE(notices.numberClashes(), QStringList());
    }
    QCOMPARE(handed.size(), 3);
    // Run after Collect has gone out of scope. The notes are replayed in the order they were made,
    // so kChange comes before "first".
    GuiThreadNotes::run(handed);
    QCOMPARE(notices.changeNotices(), QStringList({kChange, QStringLiteral("first")}));
    QCOMPARE(notices.numberClashes(), QStringList{kClash});

    // Told once per version of its subject.
    notices.once(QStringLiteral("invoices/r1: clientName"), QStringLiteral("v1"), QStringLiteral("again"));
    // With v1 already told, "again" is dropped although its text is new; v2 of the same subject
    // gets through.
    notices.once(QStringLiteral("invoices/r1: clientName"), QStringLiteral("v2"), QStringLiteral("changed"));
    QCOMPARE(notices.changeNotices(), QStringList({kChange, QStringLiteral("first"), QStringLiteral("changed")}));
}

TAMRIVO_TEST_GUILESS_MAIN(TstSyncNotices)
} // namespace tst_sync_notices
#include "tst_sync_notices.moc"
