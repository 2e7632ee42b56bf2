// A GSTIN is checked as the forms save it: its form, its state code and its check character;
// what is wrong is said in words, and only a valid GSTIN's state chooses the tax of a bill.
#include "services/billing/gst_states.h"
#include "test_main.h"
#include "utils/gstin.h"

#include <QtTest>

namespace tst_gstin {

namespace {
const QString kShopInMaharashtra = QStringLiteral("27AAACB1234C1ZF");
} // namespace

class TstGstin : public QObject {
    Q_OBJECT
private slots:
    void checkedAsTyped_data();
    void checkedAsTyped();
};

void TstGstin::checkedAsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("problem");    // empty: accepted
    QTest::addColumn<QString>("saved");      // as the form keeps it
    QTest::addColumn<bool>("otherState");    // IGST for a shop in Maharashtra
    QTest::newRow("Maharashtra") << kShopInMaharashtra << QString() << kShopInMaharashtra << false;
    QTest::newRow("Karnataka") << QStringLiteral("29AAGCB7383J1Z4") << QString() << QStringLiteral("29AAGCB7383J1Z4") << true;
    QTest::newRow("Delhi") << QStringLiteral("07AAACI1681G1ZR") << QString() << QStringLiteral("07AAACI1681G1ZR") << true;
    QTest::newRow("UN body") << QStringLiteral("0717UNO00157UNO") << QString() << QStringLiteral("0717UNO00157UNO") << true;
    QTest::newRow("lower case") << QStringLiteral("29aagcb7383j1z4") << QString() << QStringLiteral("29AAGCB7383J1Z4") << true;
    QTest::newRow("spaces") << QStringLiteral(" 29 AAGCB 7383J 1Z4 ") << QString() << QStringLiteral("29AAGCB7383J1Z4") << true;
    QTest::newRow("wrong check character")
        << QStringLiteral("27AAACB1234C1Z9") << QStringLiteral("GSTIN 27AAACB1234C1Z9: its last character should be F")
        << QStringLiteral("27AAACB1234C1Z9") << false;
    QTest::newRow("Devanagari digits")
        << QStringLiteral("२७AAACB1234C1ZF")
        << QStringLiteral("GSTIN २७AAACB1234C1ZF: it may hold only the letters A to Z and the digits 0 to 9")
        << QStringLiteral("२७AAACB1234C1ZF") << false;
    QTest::newRow("Arabic-Indic digits")
        << QStringLiteral("٢٩AAGCB7383J1Z4")
        << QStringLiteral("GSTIN ٢٩AAGCB7383J1Z4: it may hold only the letters A to Z and the digits 0 to 9")
        << QStringLiteral("٢٩AAGCB7383J1Z4") << false;
    QTest::newRow("state 00")
        << QStringLiteral("00AAGCB7383J1Z4")
        << QStringLiteral("GSTIN 00AAGCB7383J1Z4: its first two characters should be a state code (01 to 38, 97 or 99)")
        << QStringLiteral("00AAGCB7383J1Z4") << false;
    QTest::newRow("state code alone") << QStringLiteral("29")
                                      << QStringLiteral("GSTIN 29: it should have 15 characters, not 2") << QStringLiteral("29")
                                      << false;
    QTest::newRow("not a PAN")
        << QStringLiteral("29AAGCB73831JZ4")
        << QStringLiteral("GSTIN 29AAGCB73831JZ4: its characters 3 to 12 should be a PAN (five letters, four digits, a letter)")
        << QStringLiteral("29AAGCB73831JZ4") << false;
    QTest::newRow("words") << QStringLiteral("GSTIN-NOT-VALID!")
                           << QStringLiteral("GSTIN GSTIN-NOT-VALID!: it may hold only the letters A to Z and the digits 0 to 9")
                           << QStringLiteral("GSTIN-NOT-VALID!") << false;
}

void TstGstin::checkedAsTyped()
{
    QFETCH(QString, typed);
    QFETCH(QString, problem);
    QFETCH(QString, saved);
    QFETCH(bool, otherState);
    QCOMPARE(Gstin::problem(typed), problem);
    if (problem.isEmpty())
        QCOMPARE(Gstin::forSaving(typed), saved);
    // Stored as it is (an older version, the cloud): only a valid one's state chooses the tax.
    QCOMPARE(GstStates::interState(kShopInMaharashtra, typed), otherState);
    // A shop's own GSTIN that is no GSTIN chooses nothing either.
    QCOMPARE(GstStates::interState(typed, kShopInMaharashtra), otherState);
}

TAMRIVO_TEST_GUILESS_MAIN(TstGstin)
} // namespace tst_gstin
#include "tst_gstin.moc"
