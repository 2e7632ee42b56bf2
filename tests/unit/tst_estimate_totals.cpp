/*
 * Checks the arithmetic and texts of the estimate form: totals from lines, discount and tax rate,
 * the printed amount, a line rebuilt from typed texts, and the PDF file name. The calls go
 * straight to EstimateTotals with no storage or shared state, so tests can run in any order.
 * Discount and tax rate are passed as typed text, which makes the reading of blanks and
 * non-numbers part of what is tested.
 */
#include "services/billing/estimate_totals.h"
#include "test_main.h"

#include <QtTest>

namespace tst_estimate_totals {

namespace {

// The description has a default because a line with an empty one is left out of the sums. The
// total is not rounded: 1.5 at 33.33 goes in as 49.995.
EstimateItem line(double quantity, double price, const char *description = "Row")
{
    EstimateItem l;
    l.description = QString::fromLatin1(description);
    l.quantity = quantity;
    l.unitPrice = price;
    l.total = quantity * price;
    return l;
}

// Sums such as 48.6 have no exact binary form, so == could fail on a correct result. The tolerance
// is far below a paisa.
bool near(double a, double b) { return std::abs(a - b) < 1e-9; }

} // namespace

// The estimate form's arithmetic: the bills' rule, one discount before tax, the taxed amount floored at 0.
class TstEstimateTotals : public QObject {
    Q_OBJECT
private slots:
    void figures_data()
    {
        // Each row must stream its values in this column order and type: 300.0, not 300, since Qt
        // Test stops on a type that differs from the column's.
        QTest::addColumn<QList<EstimateItem>>("lines");
        QTest::addColumn<QString>("discountType");
        QTest::addColumn<QString>("discount");
        QTest::addColumn<QString>("taxRate");
        QTest::addColumn<double>("subtotal");
        QTest::addColumn<double>("taxable");
        QTest::addColumn<double>("tax");
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("discountAmount");

        // 10 % of 300 is 30, which leaves 270; 18 % of that is 48.6, so the total is 318.6.
        QTest::newRow("2 x 150, 10 %, tax 18") << QList<EstimateItem>{line(2, 150)} << "percentage" << "10" << "18"
                                                << 300.0 << 270.0 << 48.6 << 318.6 << 30.0;
        // The lines give 80 + 20 = 100. The reported discount is cut to those 100 too, not just
        // the taxable amount to 0.
        QTest::newRow("fixed above subtotal") << QList<EstimateItem>{line(1, 80), line(2, 10)} << "fixed" << "500"
                                              << "18" << 100.0 << 0.0 << 0.0 << 0.0 << 100.0;
        QTest::newRow("fixed below subtotal") << QList<EstimateItem>{line(1, 100)} << "fixed" << "25" << "0" << 100.0
                                              << 75.0 << 0.0 << 75.0 << 25.0;
        QTest::newRow("kind none ignores a value") << QList<EstimateItem>{line(3, 10)} << "none" << "50" << "10"
                                                   << 30.0 << 30.0 << 3.0 << 33.0 << 0.0;
        QTest::newRow("garbage counts as 0") << QList<EstimateItem>{line(1, 40)} << "percentage" << "ten" << "abc"
                                             << 40.0 << 40.0 << 0.0 << 40.0 << 0.0;
        QTest::newRow("blanks around numbers") << QList<EstimateItem>{line(1, 200)} << "fixed" << " 20 " << " 5 "
                                               << 200.0 << 180.0 << 9.0 << 189.0 << 20.0;
        // Subtracting -10 as it stands would raise the taxable amount to 110.
        QTest::newRow("negative discount takes nothing") << QList<EstimateItem>{line(1, 100)} << "fixed" << "-10"
                                                         << "0" << 100.0 << 100.0 << 0.0 << 100.0 << 0.0;
        // The line of 999 has no description, so just the 300 of the first line counts.
        QTest::newRow("line without description") << QList<EstimateItem>{line(2, 150), line(1, 999, "")} << "none"
                                                  << "" << "10" << 300.0 << 300.0 << 30.0 << 330.0 << 0.0;
        // A single space is not an empty description: the text is not trimmed before the test, and
        // the 50 counts.
        QTest::newRow("blank description counts") << QList<EstimateItem>{line(1, 50, " ")} << "none" << "" << "0"
                                                  << 50.0 << 50.0 << 0.0 << 50.0 << 0.0;
        // 49.995 a line: each is kept to its printed paisa, and the figures follow from them.
        QTest::newRow("half a paisa a line")
            << QList<EstimateItem>{line(1.5, 33.33), line(1.5, 33.33), line(1.5, 33.33)} << "none" << "" << "18"
            << 150.0 << 150.0 << 27.0 << 177.0 << 0.0;
        // A percentage of nothing is 0, so all figures stay 0.
        QTest::newRow("no lines") << QList<EstimateItem>{} << "percentage" << "10" << "18" << 0.0 << 0.0 << 0.0 << 0.0
                                  << 0.0;
    }

    void figures()
    {
        QFETCH(QList<EstimateItem>, lines);
        QFETCH(QString, discountType);
        QFETCH(QString, discount);
        QFETCH(QString, taxRate);
        const EstimateTotals::Figures f = EstimateTotals::compute(lines, discountType, discount, taxRate);
        QFETCH(double, subtotal);
        QFETCH(double, taxable);
        QFETCH(double, tax);
        QFETCH(double, total);
        QFETCH(double, discountAmount);
        // The computed figure is printed on failure, because a plain check of near() would show
        // just "false".
        QVERIFY2(near(f.subtotal, subtotal), qPrintable(QString::number(f.subtotal)));
        QVERIFY2(near(f.taxable, taxable), qPrintable(QString::number(f.taxable)));
        QVERIFY2(near(f.taxAmount, tax), qPrintable(QString::number(f.taxAmount)));
        QVERIFY2(near(f.total, total), qPrintable(QString::number(f.total)));
        QVERIFY2(near(f.discountAmount, discountAmount), qPrintable(QString::number(f.discountAmount)));
    }

    void amountTexts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("no grouping") << 1234.5 << QStringLiteral("₹1234.50");
        // The minus sign stands between the currency sign and the digits.
        QTest::newRow("negative") << -3.0 << QStringLiteral("₹-3.00");
        QTest::newRow("tax of the example") << 48.6 << QStringLiteral("₹48.60");
        QTest::newRow("total of the example") << 318.6 << QStringLiteral("₹318.60");
    }

    void amountTexts()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(EstimateTotals::amount(value), text);
    }

    void rebuiltLineKeepsIdentity()
    {
        // The old total is 1, so the 24 expected later can come only from the new quantity and
        // price.
        EstimateItem old = line(1, 1);
        old.id = 7;
        old.estimateId = 3;
        old.itemId = QStringLiteral("pen");
        // The texts go by position, starting with description, quantity, price and tax rate. 2
        // times " 12 " gives 24, so blanks around a number are dropped.
        const EstimateItem l = EstimateTotals::rebuildLine(
            old, {QStringLiteral(" Pen "), QStringLiteral("2"), QStringLiteral(" 12 "), QStringLiteral("x"),
                  QStringLiteral("9608"), QStringLiteral("Other"), QStringLiteral("Roll")});
        QCOMPARE(l.id, std::optional<qint64>(7));
        QCOMPARE(l.estimateId, std::optional<qint64>(3));
        QCOMPARE(l.itemId, std::optional<QString>(QStringLiteral("pen")));
        QCOMPARE(l.description, QStringLiteral(" Pen ")); // as typed
        QCOMPARE(l.total, 24.0);
        QVERIFY(!l.itemGstRate); // not a number: no rate
        QCOMPARE(l.customQuantityType, std::optional<QString>(QStringLiteral("Roll")));
    }

    void fileNames()
    {
        Estimate e;
        e.clientName = QStringLiteral("A. Kumar & Sons");
        e.estimateNumber = QStringLiteral("EST-1");
        // The dot, the blanks and the ampersand each become one underscore and runs are not
        // merged: " & " gives three. The hyphen of the number stays.
        QCOMPARE(EstimateTotals::whatsAppFileName(e), QStringLiteral("Estimate_A__Kumar___Sons_EST-1.pdf"));
    }
};

TAMRIVO_TEST_MAIN(TstEstimateTotals)
} // namespace tst_estimate_totals
#include "tst_estimate_totals.moc"
