#include "platform/account_scope.h"
#include "platform/preferences.h"
#include "services/sync/local_changes.h"
#include "test_env.h"
#include "sync_test_names.h"
#include "test_main.h"

#include <QtTest>

#include <optional>

// What waits for the cloud: a push clears its collection's flag only when nothing was written
// while it ran, however the pushes of that collection overlap.
namespace tst_local_changes {
using namespace SyncTestNames;

class TstLocalChanges : public QObject {
    Q_OBJECT
private slots:
    void aPushClearsOnlyWhatItSent_data();
    void aPushClearsOnlyWhatItSent();
    void deletesAreListedOnceAndMarkTheirCollection();
};

void TstLocalChanges::aPushClearsOnlyWhatItSent_data()
{
    // Steps, in order and apart by spaces: "w" a write of the bills, "a+"/"a-" push A starts/clears and ends,
    // "b+"/"b-" the same for push B.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("dirtyAfter");
    QTest::newRow("nothing written meanwhile") << "w a+ a-" << false;
    QTest::newRow("written during the push") << "w a+ w a-" << true;
    // The later push started after the write, so it sent it.
    QTest::newRow("written during an earlier push") << "w a+ w a- b+ b-" << false;
    // Both started before the write: neither sent it.
    QTest::newRow("written during two overlapping pushes") << "w a+ b+ w a- b-" << true;
    // B sent the write, but A, which did not, still runs: kept for one more push rather than lost.
    QTest::newRow("B clears while A from before the write runs")
        << "w a+ w b+ b- a-" << true;
}

void TstLocalChanges::aPushClearsOnlyWhatItSent()
{
    QFETCH(QString, steps);
    QFETCH(bool, dirtyAfter);
    TestEnv env;
    AccountScope::setUid(QStringLiteral("u1"));
    LocalChanges changes;
    const QString bills = kBills;
    std::optional<LocalChanges::Push> a;
    std::optional<LocalChanges::Push> b;
    for (const QString &step : steps.split(QLatin1Char(' '))) {
        if (step == QLatin1String("w")) {
            changes.markDirty(bills, true);
        } else {
            std::optional<LocalChanges::Push> &push = step.startsWith(QLatin1Char('a')) ? a : b;
            if (step.endsWith(QLatin1Char('+'))) {
                push.emplace(changes, bills);
            } else {
                changes.markDirty(bills, false); // the end of a push routine
                push.reset();
            }
        }
    }
    QCOMPARE(changes.isDirty(bills), dirtyAfter);
    QCOMPARE(Preferences::instance().boolOr(QStringLiteral("dirty_invoices_v1_u1"), false), dirtyAfter);
}

void TstLocalChanges::deletesAreListedOnceAndMarkTheirCollection()
{
    TestEnv env;
    AccountScope::setUid(QStringLiteral("u1"));
    LocalChanges changes;
    changes.queueDelete(kEstimates, QStringLiteral("e1"));
    changes.queueDelete(kEstimates, QStringLiteral("e2"));
    changes.queueDelete(kEstimates, QStringLiteral("e1"));
    QCOMPARE(changes.pendingDeletes(kEstimates), QStringList({QStringLiteral("e1"), QStringLiteral("e2")}));
    QVERIFY(changes.isDirty(kEstimates));

    // The profile is never deleted, and a name of no collection lists nothing.
    for (const QString &name : {kProfile, QStringLiteral("estimate")}) {
        changes.queueDelete(name, QStringLiteral("x"));
        QVERIFY(changes.pendingDeletes(name).isEmpty());
        QVERIFY(!changes.isDirty(name));
    }

    changes.queueStorageDelete(QStringLiteral("https://storage.example/a.jpg"));
    changes.queueStorageDelete(QStringLiteral("https://storage.example/a.jpg"));
    QCOMPARE(changes.pendingStorageDeletes(), QStringList{QStringLiteral("https://storage.example/a.jpg")});

    // The guest's lists are its own.
    AccountScope::setUid(QString());
    QVERIFY(changes.pendingDeletes(kEstimates).isEmpty());
    QVERIFY(changes.pendingStorageDeletes().isEmpty());
}

TAMRIVO_TEST_GUILESS_MAIN(TstLocalChanges)
} // namespace tst_local_changes
#include "tst_local_changes.moc"
