/*
 * Checks how notices about work on other counters are read, kept and told. A notice's words alone
 * give the record it concerns. SyncNotices turns what a sync meets into lines with event ids, and
 * NoticeStore takes them through add() or the SyncService signal, keeps them newest first and
 * emits arrived with the new ones. Stores built one after another share the saved file of the
 * current account, which is how a restart is played out. The account and the clock are static
 * state, so each test of the store sets the uid before building one.
 */
#include "platform/account_scope.h"
#include "platform/clock.h"
#include "providers/notice_store.h"
#include "services/storage/account_storage.h"
#include "services/sync/sync_copies.h"
#include "services/sync/sync_notices.h"
#include "services/sync/sync_service.h"
#include "test_env.h"
#include "test_main.h"

#include <QtTest>

// The data rows carry this type in a variant, which needs the declaration. The macro specialises a
// Qt template and so has to stand outside the test's namespace.
Q_DECLARE_METATYPE(NoticeSubject::Kind)

namespace {
// Tells one notice of a kind; `event` 0 and 1 are two events of the same words.
using Telling = void (*)(SyncNotices &, int event);
} // namespace
// Needed for the column of functions. The alias sits in a namespace of its own above so that it
// exists before this line. Being a plain function pointer, it accepts lambdas without captures,
// and the event number comes in as an argument.
Q_DECLARE_METATYPE(Telling)

// The notices of other counters' work kept per account, and the record each one names.
namespace tst_notice_store {

namespace {
// Keeps the order of the store, so comparing the result checks the order of the notices as well as
// their words.
QStringList keptTexts(const NoticeStore &store)
{
    QStringList out;
    for (const NoticeStore::Notice &n : store.notices())
        out << n.text;
    return out;
}
} // namespace

class TstNoticeStore : public QObject {
    Q_OBJECT
private slots:
    void namesTheRecordOfEachNotice_data();
    void namesTheRecordOfEachNotice();
    void keepsEachAccountsNoticesAcrossARestart();
    void keepsTheNewestWhenFull();
    void keepsEveryEventOnceWhateverItsWords_data();
    void keepsEveryEventOnceWhateverItsWords();
};

// Each row gives a text with the kind and the name() expected from it. Between them the rows end
// the name in different ways: before "was", before "is", at a colon and at the end of the text.
void TstNoticeStore::namesTheRecordOfEachNotice_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<NoticeSubject::Kind>("kind");
    QTest::addColumn<QString>("name");
    using K = NoticeSubject::Kind;
    QTest::newRow("paid on both") << "Bill 001 was also paid on another counter: ₹50.20 here, ₹30.10 there: paid ₹80.30, "
                                     "₹19.70 due. Correct it if this was one payment"
                                  << K::Bill << "Bill 001";
    QTest::newRow("replaced field") << "Bill INV-7 was also changed on another counter; that version was kept: your "
                                       "client name \"Ravi K.\" was not (now \"Ravi Kumar\")"
                                    << K::Bill << "Bill INV-7";
    // The text opens with the estimate, yet the record wanted is the bill made on this counter:
    // 004, neither EST-1 nor 005.
    QTest::newRow("second conversion: the bill here")
        << "Estimate EST-1 was also converted on another counter: bill 004 here, bill 005 there. Both bills stay: "
           "delete one if the estimate was sold once"
        << K::Bill << "Bill 004";
    QTest::newRow("estimate changed") << "Estimate EST-3 was also changed on another counter; that version was kept: "
                                         "your notes \"Monday\" was not (now empty)"
                                      << K::Estimate << "Estimate EST-3";
    QTest::newRow("tax invoice too large") << "Tax invoice TI-1 is too large for the cloud (1.3 MB; at most 1 MB): it "
                                              "stays on this device"
                                           << K::TaxInvoice << "Tax invoice TI-1";
    // A customer's name may hold spaces, so the name cannot be cut at the first word after the
    // kind.
    QTest::newRow("customer") << "Customer Meena Kumari was also changed on another counter; that version was kept: "
                                 "your phone \"9000000002\" was not (now \"9000000003\")"
                              << K::Customer << "Customer Meena Kumari";
    // Digits and spaces inside an item's name belong to it: "Rice 5 kg" runs up to "was also
    // changed".
    QTest::newRow("item") << "Item Rice 5 kg was also changed on another counter; that version was kept: your price "
                             "₹250.00 was not (now ₹260.00)"
                          << K::Item << "Item Rice 5 kg";
    // A khata entry has no number of its own to show, so the name is built from the customer and
    // the amount is left out.
    QTest::newRow("orphan khata entry") << "Khata entry of ₹250.00 for Meena Kumari removed: the customer was deleted"
                                        << K::Khata << "Khata of Meena Kumari";
    QTest::newRow("khata entry without amount") << "Khata entry for Meena Kumari: its amount in the cloud could not be "
                                                   "read, so the cloud's version was passed over"
                                                << K::Khata << "Khata of Meena Kumari";
    QTest::newRow("repeated number") << "More than one bill has the number 001" << K::Bill << "Bill 001";
    // No record can be named from a collection and a raw id, so the kind is None and the name is
    // empty.
    QTest::newRow("passed over") << "customers x/y: not a cloud document id" << K::None << "";
    QTest::newRow("refused collection") << "The cloud refuses the items; they are kept on this device but do not go up"
                                        << K::None << "";
}

void TstNoticeStore::namesTheRecordOfEachNotice()
{
    QFETCH(QString, text);
    QFETCH(NoticeSubject::Kind, kind);
    QFETCH(QString, name);
    const NoticeSubject subject = NoticeSubject::of(text);
    QCOMPARE(subject.kind, kind);
    QCOMPARE(subject.name(), name);
}

// Asha's counter hears two notices, one of them twice; the app restarts; a second account on
// the same computer has notices of its own.
void TstNoticeStore::keepsEachAccountsNoticesAcrossARestart()
{
    TestEnv env;
    AccountScope::setUid(QStringLiteral("asha"));
    const QString paid = QStringLiteral("Bill 001 was also paid on another counter: ₹50.20 here, ₹30.10 there: paid "
                                        "₹80.30, ₹19.70 due. Correct it if this was one payment");
    const QString clash = QStringLiteral("More than one bill has the number 001");
    // A fixed time lets the kept time of a notice be compared exactly after the restart.
    Clock::setFixed(QDateTime(QDate(2026, 12, 17), QTime(15, 45)));
    {
        // The store ends with this block, so the one built after it knows these notices only from
        // what was saved.
        NoticeStore store;
        QSignalSpy arrived(&store, &NoticeStore::arrived);
        // The store hears the service's signal by itself; the test makes no call to add() for
        // Asha.
        emit SyncService::instance().notices({paid});
        Clock::advanceMs(60000);
        // One minute on, at 15:46, one line is new and one is a repeat. The new one goes to the
        // front, and the repeat neither adds a row nor appears in the signal.
        emit SyncService::instance().notices({clash, paid});
        QCOMPARE(keptTexts(store), (QStringList{clash, paid}));
        QCOMPARE(arrived.size(), 2);
        QCOMPARE(arrived.at(1).at(0).toStringList(), QStringList{clash}); // told once
        QCOMPARE(store.unseenCount(), 2);
        store.markAllSeen();
        // A repeat after everything was seen must stay silent too. The unseen count of 0 after the
        // restart shows that it did not make the notice unseen again.
        emit SyncService::instance().notices({paid});
        QCOMPARE(store.notices().size(), 2);
        QCOMPARE(arrived.size(), 2);
    }
    NoticeStore restarted;
    QCOMPARE(keptTexts(restarted), (QStringList{clash, paid}));
    QCOMPARE(restarted.unseenCount(), 0);
    // Row 1 is the payment notice, which keeps the time it was first heard, 15:45, although it was
    // heard twice more at 15:46.
    QCOMPARE(restarted.notices().at(1).at, QDateTime(QDate(2026, 12, 17), QTime(15, 45)));

    // Ravi signs in on the same computer: none of Asha's notices; his own stay his.
    AccountScope::setUid(QStringLiteral("ravi"));
    // The same store object has to follow the change of account; no new one is built for Ravi.
    QCOMPARE(restarted.notices().size(), 0);
    restarted.add({QStringLiteral("More than one bill has the number 007")});
    AccountScope::setUid(QStringLiteral("asha"));
    QCOMPARE(keptTexts(restarted), (QStringList{clash, paid}));
    Clock::reset();
}

// 520 notices over time: the newest 500 are kept, newest first; a damaged file reads as none.
void TstNoticeStore::keepsTheNewestWhenFull()
{
    TestEnv env;
    AccountScope::setUid(QStringLiteral("asha"));
    {
        NoticeStore store;
        // Padding to three digits gives 001 to 520. The texts all differ, so none is dropped as a
        // repeat and only the limit removes any.
        for (int i = 1; i <= 520; ++i)
            store.add({QStringLiteral("More than one bill has the number %1").arg(i, 3, 10, QLatin1Char('0'))});
        QCOMPARE(store.notices().size(), NoticeStore::kKept);
        // The count above is compared with the constant itself and would follow any change to it;
        // this sets a floor.
        QVERIFY(NoticeStore::kKept >= 200);
    }
    NoticeStore restarted;
    QCOMPARE(restarted.notices().size(), NoticeStore::kKept);
    QCOMPARE(restarted.notices().first().text, QStringLiteral("More than one bill has the number 520"));
    // 520 less 500 leaves out the 20 oldest, 001 to 020, so 021 is the last. Another value of
    // kKept changes this number.
    QCOMPARE(restarted.notices().last().text, QStringLiteral("More than one bill has the number 021"));

    // Holds a text that is a number and an array that is never closed. A fresh store has to start
    // empty from it.
    AccountStorage::writeJson(NoticeStore::kFile, QStringLiteral("[{\"text\": 5}, {oops"));
    NoticeStore damaged;
    QCOMPARE(damaged.notices().size(), 0);
}

// Each row tells its notice through a different SyncNotices call. Where anEvent is true, the event
// number changes something the words do not show, such as a record id, a version or a time, so
// events 0 and 1 read alike but must count as two.
void TstNoticeStore::keepsEveryEventOnceWhateverItsWords_data()
{
    QTest::addColumn<Telling>("tell");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("anEvent"); // false: a standing condition, one however often it is met
    // The records r0 and r1 differ, while the text names just the number they share.
    QTest::newRow("number clash, another record")
        << Telling([](SyncNotices &n, int e) { n.clash(QStringLiteral("invoices"), QStringLiteral("001"), QStringLiteral("r%1").arg(e)); })
        << "More than one bill has the number 001" << true;
    QTest::newRow("passed over, another version")
        << Telling([](SyncNotices &n, int e) {
               n.skipped(QStringLiteral("customers"), QStringLiteral("c1"), QStringLiteral("phone of an unexpected kind"),
                         QStringLiteral("v%1").arg(e));
           })
        << "customers c1: phone of an unexpected kind" << true;
    // The key holds the time of the payment, 2026-12-10 for event 0 and 2026-12-11 for event 1;
    // the equal figures make the words the same.
    QTest::newRow("paid on both, two payments of one figure")
        << Telling([](SyncNotices &n, int e) {
               n.change(SyncNotices::eventKey(QStringLiteral("invoices/r1"), QStringLiteral("paid on both"),
                                              QStringLiteral("2026-12-1%1T10:00:00Z").arg(e)),
                        QStringLiteral("Bill 001 was also paid on another counter: ₹50.00 here, ₹50.00 there: paid ₹100.00, "
                                       "nothing due. Correct it if this was one payment"));
           })
        << "Bill 001 was also paid on another counter: ₹50.00 here, ₹50.00 there: paid ₹100.00, nothing due. Correct "
           "it if this was one payment"
        << true;
    QTest::newRow("field set aside, another version")
        << Telling([](SyncNotices &n, int e) {
               n.once(QStringLiteral("invoices/r1: clientName"), QStringLiteral("v%1").arg(e),
                      QStringLiteral("Bill 001: its client name in the cloud could not be read"));
           })
        << "Bill 001: its client name in the cloud could not be read" << true;
    // Only updatedAt, t0 or t1, sets the two lost changes apart.
    QTest::newRow("lost to a delete, another change")
        << Telling([](SyncNotices &n, int e) {
               n.lostToDelete(QStringLiteral("invoices"), QStringLiteral("r1"), QStringLiteral("Bill 001"), {},
                              {{QStringLiteral("updatedAt"), QStringLiteral("t%1").arg(e)}}, QString());
           })
        << "Bill 001 was deleted on another counter; the change made here was not kept" << true;
    // The words come ready made from the replaced copy under this device's id, and the mark, m0 or
    // m1, tells one replaced edit from the next.
    QTest::newRow("replaced by another counter's merge")
        << Telling([](SyncNotices &n, int e) {
               const QVariantMap mine{{QStringLiteral("mark"), QStringLiteral("m%1").arg(e)},
                                      {QStringLiteral("notices"), QStringList{QStringLiteral("Customer Meena was also changed")}}};
               n.replacedEdit(QStringLiteral("customers"),
                              {{SyncCopies::replacedField(), QVariantMap{{QStringLiteral("deviceA"), mine}}}},
                              QStringLiteral("deviceA"));
           })
        << "Customer Meena was also changed" << true;
    QTest::newRow("mended at the start, another entry")
        << Telling([](SyncNotices &n, int e) {
               n.mended(SyncNotices::eventKey(QStringLiteral("transactions/t%1").arg(e), QStringLiteral("removed"), {}),
                        QStringLiteral("Khata entry of ₹60.00 for Meena removed: the customer was deleted"));
               // Mending comes before the sync begins, so its notice must still be there after
               // syncStarted(). The test loop makes its own such call before the notice is told,
               // hence this second one.
               n.syncStarted();
           })
        << "Khata entry of ₹60.00 for Meena removed: the customer was deleted" << true;
    // The event number is ignored: a refusal that lasts is one condition, so four tellings leave
    // one row.
    QTest::newRow("refused collection")
        << Telling([](SyncNotices &n, int) { n.refused(QStringLiteral("items"), QStringLiteral("HTTP 403")); })
        << "The cloud refuses the items; they are kept on this device but do not go up" << false;
    QTest::newRow("too large")
        << Telling([](SyncNotices &n, int) { n.tooLarge(QStringLiteral("Bill BIG-1"), 2 * 1024 * 1024); })
        << "Bill BIG-1 is too large for the cloud (2 MB; at most 1 MB): it stays on this device" << false;
}

// Each kind of notice met as a sync meets it: an event, the same event again at the next sync,
// then another event of the same words. The store keeps a row per event, each told once.
void TstNoticeStore::keepsEveryEventOnceWhateverItsWords()
{
    QFETCH(Telling, tell);
    QFETCH(QString, text);
    QFETCH(bool, anEvent);
    TestEnv env;
    AccountScope::setUid(QStringLiteral("asha"));
    // One object serves all four rounds, as it would through several syncs of one run, with
    // syncStarted() marking where each begins.
    SyncNotices notices;
    NoticeStore store;
    QSignalSpy arrived(&store, &NoticeStore::arrived);
    // Rounds one and three bring something new for an event, rounds two and four repeat it. A
    // standing condition is new in the first round alone.
    for (const int event : {0, 0, 1, 1}) {
        notices.syncStarted();
        tell(notices, event);
        QStringList events;
        // Fills the ids that belong to the lines. Both go to the store, which could not tell two
        // events of the same words apart by the text.
        const QStringList lines = notices.takeUntold(&events);
        store.add(lines, events);
        // Told again to the store (a listener's look sends what a sync sent): nothing new.
        store.add(lines, events);
    }
    const QStringList once{text};
    QCOMPARE(keptTexts(store), anEvent ? QStringList({text, text}) : once);
    QCOMPARE(arrived.size(), anEvent ? 2 : 1);
    // Each signal carries the one new line, not the whole list kept so far.
    for (const QList<QVariant> &a : std::as_const(arrived))
        QCOMPARE(a.at(0).toStringList(), once);
    // The second event of the same words survives a restart as a row of its own.
    NoticeStore restarted;
    QCOMPARE(keptTexts(restarted), keptTexts(store));
}

TAMRIVO_TEST_MAIN(TstNoticeStore)
} // namespace tst_notice_store
#include "tst_notice_store.moc"
