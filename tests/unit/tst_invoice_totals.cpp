/*
 * Checks the invoice form's arithmetic, its field checks and the reading of bill times by
 * comparing results with figures worked out by hand. A slot ending in _data fills a table, and Qt
 * Test runs the slot of the same name once for each row, fetching the columns by name. Typed text
 * becomes lines through rebuildLine, lines and terms become figures through compute, and the tax
 * functions are tested on their own and against compute. Amounts are rupees held as doubles and
 * rounded to the paisa, so many rows sit on a half paisa or on binary noise.
 */
#include "services/billing/invoice_totals.h"
#include "utils/bill_times.h"
#include "utils/format.h"
#include "test_main.h"

#include <QtTest>

// Test table columns are stored through QMetaType, so these types are declared before a table uses
// them. The macro has to stand outside a namespace.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(InvoiceTotals::RateTax)

namespace tst_invoice_totals {

namespace {

// Builds a line whose quantity is 1 and whose unit price equals its total, so quantity times price
// agrees with the total. Leaving out gst gives a line with no rate at all, which is not the same
// value as a rate of 0.
InvoiceItem line(double total, std::optional<double> gst = std::nullopt)
{
    InvoiceItem l;
    l.description = QStringLiteral("Row");
    l.quantity = 1;
    l.unitPrice = total;
    l.total = total;
    l.itemGstRate = gst;
    return l;
}

// A line as the form rebuilds it from what was typed.
InvoiceItem gstLine(double quantity, double price, double gst)
{
    // The total comes from lineTotal, so it is already rounded: 2.5 x 855.57 gives 2,138.93.
    // line() sets the quantity to 1 and the price to the total, so both have to be replaced after
    // it runs.
    InvoiceItem l = line(InvoiceTotals::lineTotal(quantity, price), gst);
    l.quantity = quantity;
    l.unitPrice = price;
    return l;
}

// The tolerance is absolute and far below a paisa: it forgives binary noise but not a wrong paisa.
// A NaN on either side makes the comparison false, so it fails the test.
bool near(double a, double b) { return std::abs(a - b) < 1e-9; }

// A figure as the bill prints it, in whole paise.
qint64 printedPaise(double v) { return qRound64(Numbers::fixed2(v).toDouble() * 100); }

} // namespace

// The invoice form's arithmetic and the checks of its number fields.
class TstInvoiceTotals : public QObject {
    Q_OBJECT
private slots:
    // A literal streamed into a row is stored as a QString, which is why text columns are declared
    // with that type. Values must follow the order and the types of the columns, hence 0.0 and not
    // 0 for a double.
    void typedNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("blanks around") << "  12.5 " << 12.5;
        // Text that is no number counts as 0 here; refusing it with a message is the work of the
        // error functions tested further down.
        QTest::newRow("words") << "abc" << 0.0;
        // The comma spoils the whole text: the result is 0, neither 1 nor 1000.
        QTest::newRow("thousands separator") << "1,000" << 0.0;
        // Spellings of NaN and infinity count as 0 in these four rows, so they cannot spread
        // through the sums.
        QTest::newRow("NaN") << "NaN" << 0.0;
        QTest::newRow("nan") << "nan" << 0.0;
        QTest::newRow("Infinity") << "Infinity" << 0.0;
        QTest::newRow("inf") << "-inf" << 0.0;
        // The sign is kept. A negative amount is turned down by the field checks, not by this
        // conversion.
        QTest::newRow("negative") << "-3" << -3.0;
        // Exponents are accepted, and amountsCheck relies on that to type values such as 1e200.
        QTest::newRow("exponent") << "1e3" << 1000.0;
    }

    void typedNumbers()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        // QCOMPARE on doubles allows a relative difference only, so an expected 0 is met by
        // nothing but zero.
        QCOMPARE(InvoiceTotals::number(text), value);
    }

    // The first three columns are the texts of the row, heldGst is the rate the line had before,
    // and the last two are the expected result.
    void rebuildLine_data()
    {
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("gst");
        QTest::addColumn<std::optional<double>>("heldGst");
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("gstRate");
        // 2 x 12.5 = 25. With no rate typed and none held, the rebuilt line gets a rate of 0.
        QTest::newRow("quantity times price") << "2" << "12.5" << "" << std::optional<double>() << 25.0 << 0.0;
        QTest::newRow("quantity not a number") << "abc" << "100" << "" << std::optional<double>() << 0.0 << 0.0;
        QTest::newRow("empty price") << "3" << "" << "" << std::optional<double>() << 0.0 << 0.0;
        QTest::newRow("typed rate") << "1" << "100" << "18" << std::optional<double>(12) << 100.0 << 18.0;
        // An empty rate field does not mean 0: the held 12 stays. A typed number replaces it, as
        // 18 does in the row above.
        QTest::newRow("emptied rate keeps held") << "1" << "100" << "" << std::optional<double>(12) << 100.0 << 12.0;
        // A rate that is not a finite number is treated like an empty one, so the held 5 survives.
        QTest::newRow("NaN rate keeps held") << "1" << "100" << "NaN" << std::optional<double>(5) << 100.0 << 5.0;
        QTest::newRow("no rate at all") << "1" << "100" << "x" << std::optional<double>() << 100.0 << 0.0;
        // The price reads as 0, so the total is 0 and not infinite.
        QTest::newRow("Infinity price") << "2" << "Infinity" << "" << std::optional<double>() << 0.0 << 0.0;
        // 49.995: the line is kept to the paisa it prints, so the lines add up to the subtotal.
        QTest::newRow("half a paisa") << "1.5" << "33.33" << "" << std::optional<double>() << 50.0 << 0.0;
        // 3 x 33.3333 = 99.9999, a hundredth of a paisa under 100, which rounds up to 100.00.
        QTest::newRow("below half a paisa") << "3" << "33.3333" << "" << std::optional<double>() << 100.0 << 0.0;
    }

    void rebuildLine()
    {
        QFETCH(QString, quantity);
        QFETCH(QString, price);
        QFETCH(QString, gst);
        QFETCH(std::optional<double>, heldGst);
        QFETCH(double, total);
        QFETCH(double, gstRate);
        // The held line has a total of 0, so a total such as 25 can only come from the typed
        // quantity and price.
        InvoiceItem held = line(0, heldGst);
        // The three ids are not among the texts; a rebuild has to carry them over from the held
        // line, or the result would no longer point to the same records.
        held.id = 7;
        held.invoiceId = 3;
        held.itemId = QStringLiteral("item-1");
        InvoiceTotals::RowTexts texts;
        texts.description = QStringLiteral(" Notebook ");
        texts.quantity = quantity;
        texts.price = price;
        texts.gstRate = gst;
        texts.unit = QStringLiteral("Box");
        const InvoiceItem out = InvoiceTotals::rebuildLine(held, texts);
        QCOMPARE(out.total, total);
        // The expected value is wrapped in an optional, so a missing rate fails even where the
        // expected rate is 0.
        QCOMPARE(out.itemGstRate, std::optional<double>(gstRate));
        QCOMPARE(out.description, QStringLiteral(" Notebook ")); // as typed, not trimmed
        QCOMPARE(out.quantityType, QStringLiteral("Box"));
        QCOMPARE(out.id, std::optional<qint64>(7));
        QCOMPARE(out.invoiceId, std::optional<qint64>(3));
        QCOMPARE(out.itemId, std::optional<QString>(QStringLiteral("item-1")));
    }

    // Leaving the code and the custom unit empty keeps the held values, and typing them replaces
    // the held values. It follows that emptying either field does not erase what the line already
    // had.
    void emptiedFieldsKeepHeldCodes()
    {
        InvoiceItem held = line(10);
        held.hsnSacCode = QStringLiteral("4820");
        held.customQuantityType = QStringLiteral("Dozen");
        // hsnSac and customUnit are left unset for the first call, which stands for the emptied
        // fields.
        InvoiceTotals::RowTexts texts;
        texts.quantity = QStringLiteral("1");
        texts.unit = QStringLiteral("Other");
        InvoiceItem out = InvoiceTotals::rebuildLine(held, texts);
        QCOMPARE(out.hsnSacCode, std::optional<QString>(QStringLiteral("4820")));
        QCOMPARE(out.customQuantityType, std::optional<QString>(QStringLiteral("Dozen")));
        // The code is expected back without its blanks, unlike the description, which rebuildLine
        // keeps as typed.
        texts.hsnSac = QStringLiteral("  9985 ");
        texts.customUnit = QStringLiteral("Pair");
        // The same held line is used again, so 9985 and Pair must win over the held 4820 and
        // Dozen.
        out = InvoiceTotals::rebuildLine(held, texts);
        QCOMPARE(out.hsnSacCode, std::optional<QString>(QStringLiteral("9985")));
        QCOMPARE(out.customQuantityType, std::optional<QString>(QStringLiteral("Pair")));
    }

    // Rate, discount and paid are columns of text because compute takes them as typed. The due is
    // text too, since it is compared after dueText has formatted it.
    void figures_data()
    {
        QTest::addColumn<QList<InvoiceItem>>("lines");
        QTest::addColumn<bool>("gstBill");
        QTest::addColumn<QString>("taxRate");
        QTest::addColumn<QString>("discountType");
        QTest::addColumn<QString>("discountValue");
        QTest::addColumn<QString>("paid");
        QTest::addColumn<double>("tax");
        QTest::addColumn<double>("discount");
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("due");

        // The discount always comes off before tax, on every kind of bill.
        const QList<InvoiceItem> thousand{line(600), line(400)};
        // The subtotal is 1500. Without a discount the tax is 1000 x 18 % + 500 x 5 % = 180 + 25 =
        // 205.
        const QList<InvoiceItem> mixed{line(1000, 18), line(500, 5)};
        // 1000 less 10 % is 900, 18 % of that is 162, and 1062 less the 500 paid leaves 562.
        // Taxing before the discount would give 180.
        QTest::newRow("rate, percentage, paid") << thousand << false << "18" << "percentage" << "10" << "500" << 162.0
                                                << 100.0 << 1062.0 << "562.00";
        QTest::newRow("no tax, nothing paid") << thousand << false << "" << "none" << "" << "" << 0.0 << 0.0 << 1000.0
                                              << "1000.00";
        // The 50 left in the value field must have no effect once the type is none.
        QTest::newRow("discount type none ignores value")
            << thousand << false << "0" << "none" << "50" << "" << 0.0 << 0.0 << 1000.0 << "1000.00";
        // 1000 - 80 = 920, and 920 x 18 % = 165.60.
        QTest::newRow("fixed discount before tax") << thousand << false << "18" << "fixed" << "80" << "" << 165.6
                                                   << 80.0 << 1085.6 << "1085.60";
        // On a GST bill the rates come from the lines; the 99 typed as the bill's own rate is
        // ignored.
        QTest::newRow("gst bill rates per row") << mixed << true << "99" << "none" << "" << "" << 205.0 << 0.0
                                                << 1705.0 << "1705.00";
        // Ten percent off each line leaves 900 and 450, taxed 162 and 22.50. The total is 1350 +
        // 184.50.
        QTest::newRow("gst bill, percentage off each line")
            << mixed << true << "" << "percentage" << "10" << "" << 184.5 << 150.0 << 1534.5 << "1534.50";
        // 150 is a tenth of 1500, so it splits 100 and 50 and must give the same tax as the row
        // above. Paying exactly the total leaves 0.00.
        QTest::newRow("gst bill, fixed spread as the percentage")
            << mixed << true << "" << "fixed" << "150" << "1534.5" << 184.5 << 150.0 << 1534.5 << "0.00";
        // 100 spread 66.67 / 33.33: halves 933.33 x 9 % = 83.9997 -> 84.00 and 466.67 x 2.5 % =
        // 11.66675 -> 11.67, so the tax is 168.00 + 23.34.
        QTest::newRow("gst bill, fixed spread in paise")
            << mixed << true << "" << "fixed" << "100" << "" << 191.34 << 100.0 << 1591.34 << "1591.34";
        // A line with no rate on a GST bill is charged no tax but still counts in the total: 1000
        // x 12 % = 120, and 1500 + 120 = 1620.
        QTest::newRow("gst bill row without rate")
            << QList<InvoiceItem>{line(1000, 12), line(500)} << true << "" << "none" << "" << "" << 120.0 << 0.0
            << 1620.0 << "1620.00";
        // The due stops at zero: 1200 paid on 1000 does not show -200.
        QTest::newRow("paid above total") << thousand << false << "" << "none" << "" << "1200" << 0.0 << 0.0 << 1000.0
                                          << "0.00";
        // An unreadable payment counts as nothing paid, so the whole total stays due.
        QTest::newRow("paid not a number") << thousand << false << "" << "none" << "" << "Infinity" << 0.0 << 0.0
                                           << 1000.0 << "1000.00";
        // The discount is cut to the subtotal of 1000. Nothing is left to tax, and the total is 0
        // instead of negative.
        QTest::newRow("150 percent takes the subtotal only") << thousand << false << "18" << "percentage" << "150"
                                                             << "" << 0.0 << 1000.0 << 0.0 << "0.00";
        QTest::newRow("fixed beyond the bill takes the subtotal only")
            << thousand << false << "18" << "fixed" << "2000" << "" << 0.0 << 1000.0 << 0.0 << "0.00";
        QTest::newRow("NaN rate") << thousand << false << "NaN" << "none" << "" << "" << 0.0 << 0.0 << 1000.0
                                  << "1000.00";
        // With no lines the subtotal is 0, and the figures must come out as zeros rather than NaN.
        QTest::newRow("no rows") << QList<InvoiceItem>{} << false << "18" << "percentage" << "10" << "" << 0.0 << 0.0
                                 << 0.0 << "0.00";
        // 100.01 - 100 is not exactly 0.01 in binary, so the due has to be rounded before it is
        // shown.
        QTest::newRow("a paisa due") << QList<InvoiceItem>{line(100.01)} << false << "" << "none" << "" << "100" << 0.0
                                     << 0.0 << 100.01 << "0.01";
        // Halves rounded on their own: 26,030.50 x 2.5 % = 650.7625 -> 650.76 (twice 1,301.52),
        // 1 x 9 % = 0.09 (0.18), 1,121.50 x 6 % = 67.29 (134.58); tax 1,436.28.
        QTest::newRow("long gst bill with a half paisa of tax")
            << QList<InvoiceItem>{line(26030.5, 5), line(1, 18), line(1121.5, 12)} << true << "" << "none" << ""
            << "5000" << 1436.28 << 0.0 << 28589.28 << "23589.28";
        // Each line's 17.9982 of GST is 18.00 on its printed line: the tax is their sum, not 53.99.
        QTest::newRow("gst of each line to the paisa")
            << QList<InvoiceItem>{line(99.99, 18), line(99.99, 18), line(99.99, 18)} << true << "" << "none" << ""
            << "" << 54.0 << 0.0 << 353.97 << "353.97";
        // Any bill's GST is CGST + SGST: 28.50 x 2.5 % = 0.7125 -> 0.71 twice.
        QTest::newRow("rate leaves a half paisa") << QList<InvoiceItem>{line(28.5)} << false << "5" << "none" << ""
                                                  << "" << 1.42 << 0.0 << 29.92 << "29.92";
        // 2.5 x 855.57 is 2,138.925 in decimal (2,138.92499... in binary): the line is 2,138.93,
        // each half 2,138.93 x 2.5 % = 53.47325 -> 53.47.
        QTest::newRow("a half paisa on the line, halves of the tax")
            << QList<InvoiceItem>{gstLine(2.5, 855.57, 5)} << true << "" << "none" << "" << "" << 106.94 << 0.0
            << 2245.87 << "2245.87";
        // 899.99 x 5 % = 44.9995.
        QTest::newRow("percentage discount in paise, then tax")
            << QList<InvoiceItem>{line(999.99)} << false << "5" << "percentage" << "10" << "" << 45.0 << 100.0
            << 944.99 << "944.99";
        // 10.005 is rounded to 10.01 before it is taken off, so the printed discount and the total
        // agree: 100 - 10.01 = 89.99.
        QTest::newRow("fixed discount typed in fractions of a paisa")
            << QList<InvoiceItem>{line(100)} << false << "" << "fixed" << "10.005" << "" << 0.0 << 10.01 << 89.99
            << "89.99";
        // The double sum of 100.1 and 200.2 need not equal the double nearest 300.3; paying 300.3
        // must still settle the bill.
        QTest::newRow("sums with binary noise") << QList<InvoiceItem>{line(100.1), line(200.2)} << false << "" << "none"
                                                << "" << "300.3" << 0.0 << 0.0 << 300.3 << "0.00";
    }

    void figures()
    {
        QFETCH(QList<InvoiceItem>, lines);
        QFETCH(bool, gstBill);
        QFETCH(QString, taxRate);
        QFETCH(QString, discountType);
        QFETCH(QString, discountValue);
        QFETCH(QString, paid);
        QFETCH(double, tax);
        QFETCH(double, discount);
        QFETCH(double, total);
        QFETCH(QString, due);
        // The two GSTINs stay unset here, and the rows expect tax in two halves: 28.50 at 5 %
        // gives 0.71 twice, 1.42, where the whole rate would give 1.425 and round to 1.43.
        InvoiceTotals::Terms terms;
        terms.gstBill = gstBill;
        terms.taxRate = taxRate;
        terms.discountType = discountType;
        terms.discountValue = discountValue;
        terms.paid = paid;
        const InvoiceTotals::Figures f = InvoiceTotals::compute(lines, terms);
        QVERIFY2(near(f.taxAmount, tax), qPrintable(QString::number(f.taxAmount)));
        QVERIFY(near(f.discountAmount, discount));
        QVERIFY2(near(f.total, total), qPrintable(QString::number(f.total)));
        QVERIFY(near(f.subtotal, InvoiceTotals::subtotal(lines)));
        // The taxable value is what remains after the discount and before the tax.
        QVERIFY(near(f.taxable, f.subtotal - f.discountAmount));
        QCOMPARE(InvoiceTotals::dueText(f.due), due);
        // What the bill prints adds up to the printed total, and the due to total less paid.
        QCOMPARE(printedPaise(f.subtotal) - printedPaise(f.discountAmount) + printedPaise(f.taxAmount),
                 printedPaise(f.total));
        // An overpaid bill is left out because its due stops at 0: for 1200 paid on 1000 the
        // difference would be -200 and the comparison would fail.
        if (f.total >= InvoiceTotals::number(paid))
            QCOMPARE(printedPaise(f.total) - printedPaise(InvoiceTotals::number(paid)), printedPaise(f.due));
    }

    // The lists rates, taxables, halves and igst run in parallel, with one entry for each expected
    // rate.
    void taxByRate_data()
    {
        QTest::addColumn<QList<InvoiceItem>>("lines");
        QTest::addColumn<double>("discount");
        QTest::addColumn<bool>("interState");
        QTest::addColumn<QList<double>>("rates");
        QTest::addColumn<QList<double>>("taxables");
        QTest::addColumn<QList<double>>("halves"); // CGST = SGST of each rate; 0 to another state
        QTest::addColumn<QList<double>>("igst");
        // The 150 splits 100 and 50, leaving 900 at 18 % and 450 at 5 %. Halves are 900 x 9 % = 81
        // and 450 x 2.5 % = 11.25. The result is ordered by rising rate, although the 18 % line
        // comes first.
        QTest::newRow("two rates, 10 % off") << QList<InvoiceItem>{line(1000, 18), line(500, 5)} << 150.0 << false
                                             << QList<double>{5, 18} << QList<double>{450, 900}
                                             << QList<double>{11.25, 81} << QList<double>{0, 0};
        // Shares 30 / 20 / 50: taxable 270 + 450 at 18 %, 180 at 5 %; 720 x 9 % = 64.80.
        QTest::newRow("a rate on two lines") << QList<InvoiceItem>{line(300, 18), line(200, 5), line(500, 18)} << 100.0
                                             << false << QList<double>{5, 18} << QList<double>{180, 720}
                                             << QList<double>{4.5, 64.8} << QList<double>{0, 0};
        // 2,138.93 x 2.5 % = 53.47325: each half 53.47, the tax 106.94 (not 106.95 halved).
        QTest::newRow("each half rounded on its own") << QList<InvoiceItem>{line(2138.93, 5)} << 0.0 << false
                                                      << QList<double>{5} << QList<double>{2138.93}
                                                      << QList<double>{53.47} << QList<double>{0};
        // To another state the whole rate: 2,138.93 x 5 % = 106.9465 -> 106.95.
        QTest::newRow("to another state") << QList<InvoiceItem>{line(2138.93, 5)} << 0.0 << true << QList<double>{5}
                                          << QList<double>{2138.93} << QList<double>{0} << QList<double>{106.95};
        // 999.99 x 9 % = 89.9991.
        QTest::newRow("one rate") << QList<InvoiceItem>{line(999.99, 18)} << 0.0 << false << QList<double>{18}
                                  << QList<double>{999.99} << QList<double>{90} << QList<double>{0};
    }

    // A GST bill's tax by rate: CGST and SGST each at half the rate on the rate's taxable
    // value, or IGST at the whole rate; they add up to the tax the bill charges.
    void taxByRate()
    {
        QFETCH(QList<InvoiceItem>, lines);
        QFETCH(double, discount);
        QFETCH(bool, interState);
        QFETCH(QList<double>, rates);
        QFETCH(QList<double>, taxables);
        QFETCH(QList<double>, halves);
        QFETCH(QList<double>, igst);
        const QList<InvoiceTotals::RateTax> got = InvoiceTotals::taxByRate(lines, discount, interState);
        // The sizes are compared first because a failed QCOMPARE leaves the function; the loop
        // below would otherwise index past the end of a shorter list.
        QCOMPARE(got.size(), rates.size());
        double sum = 0;
        for (qsizetype i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].rate, rates[i]);
            // Seventeen significant digits show a difference that the default six would hide.
            QVERIFY2(near(got[i].taxable, taxables[i]), qPrintable(QString::number(got[i].taxable, 'g', 17)));
            QCOMPARE(got[i].cgst, halves[i]);
            QCOMPARE(got[i].sgst, halves[i]);
            QCOMPARE(got[i].igst, igst[i]);
            sum += got[i].tax();
        }
        // The same bill now goes through compute, which has to reach the same tax from typed
        // terms. A fixed discount is used so that the amount equals the one passed to taxByRate.
        InvoiceTotals::Terms terms;
        terms.gstBill = true;
        terms.discountType = QStringLiteral("fixed");
        // QString::number keeps six significant digits by default. That is enough for the 0, 100
        // and 150 used here, but 12345.67 would become 12345.7 and the two results could differ.
        terms.discountValue = QString::number(discount);
        terms.shopGstin = QStringLiteral("27ABCDE1234F1Z0");
        // The first two digits of a GSTIN are the state code. 27 on both sides keeps the sale
        // within the state, while 29 for the customer makes it IGST, matching interState.
        terms.customerGstin = interState ? QStringLiteral("29AAACS1234K1ZD") : QStringLiteral("27AAACS1234K1ZH");
        // The sum of the rates is rounded first to drop the noise of adding doubles.
        QVERIFY(near(InvoiceTotals::roundToPaise(sum), InvoiceTotals::compute(lines, terms).taxAmount));
    }

    // Shares are whole paise that add up to the discount, in the order of the lines.
    void discountShares_data()
    {
        QTest::addColumn<QList<InvoiceItem>>("lines");
        QTest::addColumn<double>("discount");
        QTest::addColumn<QList<double>>("shares");
        // 1000 of 1500 carries 66.666..., rounded to 66.67, and the other line gets the remaining
        // 33.33.
        QTest::newRow("thirds") << QList<InvoiceItem>{line(1000), line(500)} << 100.0 << QList<double>{66.67, 33.33};
        // Each line's exact share is 0.00667. Rounding each alone would hand out 0.03 of a 0.02
        // discount. The expected shares are the steps of the rounded running sum: 0.0067, 0.0133,
        // 0.02 become 0.01, 0.01, 0.02.
        QTest::newRow("paise over three lines") << QList<InvoiceItem>{line(0.01), line(0.01), line(0.01)} << 0.02
                                                << QList<double>{0.01, 0, 0.01};
        QTest::newRow("a line of nothing") << QList<InvoiceItem>{line(0), line(80)} << 8.0 << QList<double>{0, 8};
        // The subtotal is 0, so a plain proportion would be 0 / 0; the share must be 0, and near()
        // would reject a NaN.
        QTest::newRow("nothing to spread over") << QList<InvoiceItem>{line(0)} << 0.0 << QList<double>{0};
    }

    void discountShares()
    {
        QFETCH(QList<InvoiceItem>, lines);
        QFETCH(double, discount);
        QFETCH(QList<double>, shares);
        const QList<double> got = InvoiceTotals::discountShares(lines, discount);
        QCOMPARE(got.size(), shares.size());
        for (qsizetype i = 0; i < got.size(); ++i)
            QVERIFY2(near(got[i], shares[i]), qPrintable(QString::number(got[i], 'g', 17)));
    }

    // Halves are judged by the decimal value a person reads, not by the binary value stored, and
    // they round away from zero.
    void roundToPaise_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("expected");
        QTest::newRow("half paisa held just below") << 1436.285 << 1436.29;
        // The double for 2.675 lies slightly below it, so simply multiplying and rounding can
        // yield 2.67.
        QTest::newRow("2.675") << 2.675 << 2.68;
        // 0.125 is exact in binary, so this is a true tie: it goes to 0.13, where rounding to even
        // would give 0.12.
        QTest::newRow("0.125") << 0.125 << 0.13;
        QTest::newRow("below a half") << 1.004 << 1.0;
        QTest::newRow("above a half") << 1.0051 << 1.01;
        // 0.1 + 0.2 is 0.30000000000000004 as a double; rounding must bring it back to 0.3.
        QTest::newRow("sum with noise") << 0.1 + 0.2 << 0.3;
        QTest::newRow("negative half away from zero") << -2.675 << -2.68;
        QTest::newRow("tiny negative is zero") << -0.001 << 0.0;
        // The spacing between doubles grows with their size, so the correction for halves must
        // still work at eight digits before the point.
        QTest::newRow("crore amount") << 12345678.905 << 12345678.91;
        QTest::newRow("whole rupees") << 27153.0 << 27153.0;
    }

    void roundToPaise()
    {
        QFETCH(double, amount);
        QFETCH(double, expected);
        const double r = InvoiceTotals::roundToPaise(amount);
        QCOMPARE(r, expected);
        // Rejects negative zero, which QCOMPARE cannot tell from 0. Without this, -0.001 could
        // round to a zero that still carries a minus sign.
        QVERIFY(!std::signbit(r) || r < 0);
    }

    void gstSplit_data()
    {
        QTest::addColumn<QList<InvoiceTotals::RateTax>>("rates");
        QTest::addColumn<double>("halfRate");
        QTest::addColumn<double>("halfAmount");
        // Builds a rate's tax for a sale within the state, where the tax falls into CGST and SGST
        // halves; the last argument is the interState flag.
        const auto within = [](double rate, double taxable) { return InvoiceTotals::rateTax(rate, taxable, false); };
        QTest::newRow("one rate") << QList<InvoiceTotals::RateTax>{within(18, 1000)} << 9.0 << 90.0;
        // 2,138.93 at 5 %: 53.47 each, and the stored rate is the line's half, not 106.94 / 2,138.93.
        QTest::newRow("one rate, halves rounded") << QList<InvoiceTotals::RateTax>{within(5, 2138.93)} << 2.5 << 53.47;
        // 450 at 5 % (11.25) and 900 at 18 % (81.00): 92.25 each half, over 1,350 of taxable value.
        QTest::newRow("two rates") << QList<InvoiceTotals::RateTax>{within(5, 450), within(18, 900)}
                                   << 184.5 / 1350.0 * 100 / 2 << 92.25;
        // The exempt 500 stays out of the average rate: 12 of tax on 100 gives 6 % for each half.
        // Counting it would give 12 / 600, or 1 % each.
        QTest::newRow("exempt lines beside taxed ones")
            << QList<InvoiceTotals::RateTax>{within(0, 500), within(12, 100)} << 6.0 << 6.0;
        // The stored split covers CGST and SGST only, so a bill with only IGST leaves the rates
        // and the amounts at 0.
        QTest::newRow("to another state: IGST only")
            << QList<InvoiceTotals::RateTax>{InvoiceTotals::rateTax(18, 1000, true)} << 0.0 << 0.0;
        // No taxable value means no average to divide out; the rates must be 0.
        QTest::newRow("nothing taxed") << QList<InvoiceTotals::RateTax>{} << 0.0 << 0.0;
    }

    // What a GST bill stores: the halves summed over its rates, always equal.
    void gstSplit()
    {
        QFETCH(QList<InvoiceTotals::RateTax>, rates);
        QFETCH(double, halfRate);
        QFETCH(double, halfAmount);
        const InvoiceTotals::GstSplit s = InvoiceTotals::gstSplit(rates);
        QVERIFY2(near(s.cgstRate, halfRate), qPrintable(QString::number(s.cgstRate, 'g', 17)));
        // Comparing the two rates with each other, after checking one, also proves the second.
        QCOMPARE(s.sgstRate, s.cgstRate);
        QCOMPARE(s.cgstAmount, halfAmount);
        QCOMPARE(s.sgstAmount, halfAmount);
    }

    // Expected rows are written as label, space and amount. A single rate is shown with two
    // decimals in brackets and no taxable row; several rates get a taxable row each, followed by
    // their taxes with short rates.
    void taxRows_data()
    {
        QTest::addColumn<QList<InvoiceTotals::RateTax>>("rates");
        QTest::addColumn<QStringList>("rows");
        const auto within = [](double rate, double taxable) { return InvoiceTotals::rateTax(rate, taxable, false); };
        QTest::newRow("one rate") << QList<InvoiceTotals::RateTax>{within(5, 2138.93)}
                                  << QStringList{QStringLiteral("CGST (2.50%) 53.47"), QStringLiteral("SGST (2.50%) 53.47")};
        // The whole rate is rounded once: 2,138.93 x 5 % = 106.9465, so 106.95, one paisa more
        // than two halves of 53.47.
        QTest::newRow("one rate to another state") << QList<InvoiceTotals::RateTax>{InvoiceTotals::rateTax(5, 2138.93, true)}
                                                   << QStringList{QStringLiteral("IGST (5.00%) 106.95")};
        // The exempt rate has a taxable row but no tax rows, so a reader sees the 40.00 without
        // two lines of zero.
        QTest::newRow("three rates, one exempt")
            << QList<InvoiceTotals::RateTax>{within(0, 40), within(5, 450), within(18, 900)}
            << QStringList{QStringLiteral("Taxable @ 0% 40.00"),  QStringLiteral("Taxable @ 5% 450.00"), QStringLiteral("CGST @ 2.5% 11.25"), QStringLiteral("SGST @ 2.5% 11.25"),
                           QStringLiteral("Taxable @ 18% 900.00"), QStringLiteral("CGST @ 9% 81.00"),     QStringLiteral("SGST @ 9% 81.00")};
        QTest::newRow("two rates to another state")
            << QList<InvoiceTotals::RateTax>{InvoiceTotals::rateTax(5, 450, true), InvoiceTotals::rateTax(12, 100, true)}
            << QStringList{QStringLiteral("Taxable @ 5% 450.00"), QStringLiteral("IGST @ 5% 22.50"), QStringLiteral("Taxable @ 12% 100.00"), QStringLiteral("IGST @ 12% 12.00")};
    }

    // The rows the form's totals card and every printed bill show.
    void taxRows()
    {
        QFETCH(QList<InvoiceTotals::RateTax>, rates);
        QFETCH(QStringList, rows);
        QStringList got;
        // Joining label and amount lets one comparison cover the order, the wording and the
        // printed figures.
        for (const InvoiceTotals::TaxRow &r : InvoiceTotals::taxRows(rates))
            got << r.label + QLatin1Char(' ') + Numbers::fixed2(r.amount);
        QCOMPARE(got, rows);
    }

    // An empty message means that the field passes.
    void discountCheck_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("subtotal");
        QTest::addColumn<QString>("message");
        QTest::newRow("none never fails") << "none" << "" << 1000.0 << "";
        // An empty field gets its own message, while a single blank, in the next row, counts as an
        // invalid value.
        QTest::newRow("required") << "percentage" << "" << 1000.0 << "Enter discount value";
        QTest::newRow("blanks are not a number") << "fixed" << " " << 1000.0 << "Invalid value";
        QTest::newRow("words") << "fixed" << "abc" << 1000.0 << "Invalid value";
        QTest::newRow("NaN") << "percentage" << "NaN" << 1000.0 << "Invalid value";
        QTest::newRow("Infinity") << "fixed" << "Infinity" << 1000.0 << "Invalid value";
        QTest::newRow("negative") << "fixed" << "-5" << 1000.0 << "Invalid value";
        // The limit is inclusive: 100 percent passes and 100.5 does not.
        QTest::newRow("100 percent") << "percentage" << "100" << 1000.0 << "";
        QTest::newRow("100.5 percent") << "percentage" << "100.5" << 1000.0 << "Max 100%";
        QTest::newRow("fixed up to the subtotal") << "fixed" << "1000" << 1000.0 << "";
        QTest::newRow("fixed a paisa more") << "fixed" << "1000.01" << 1000.0 << "Discount cannot exceed the bill amount";
        // 1180 is the 1000 with 18 % tax added. The limit is the bill before tax, since the
        // discount comes off first.
        QTest::newRow("fixed not off the tax") << "fixed" << "1180" << 1000.0
                                               << "Discount cannot exceed the bill amount";
        // 0.7 + 0.1 falls just short of 0.8 in binary, so a bare comparison would refuse a
        // discount equal to the printed subtotal.
        QTest::newRow("fixed on rounded sums") << "fixed" << "0.8" << 0.7 + 0.1 << "";
        QTest::newRow("fixed on a large rounded sum") << "fixed" << "12345678.92" << 12345678.91 + 0.01 << "";
        QTest::newRow("fixed on an empty bill") << "fixed" << "1" << 0.0 << "Discount cannot exceed the bill amount";
    }

    // compute silently cuts a discount that is too large; discountError is what reports it, so the
    // two have to agree on the subtotal as the limit.
    void discountCheck()
    {
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(double, subtotal);
        QFETCH(QString, message);
        QCOMPARE(InvoiceTotals::discountError(type, text, subtotal), message);
    }

    void paidCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("message");
        // An empty payment means that nothing was paid and passes, unlike an empty discount value.
        QTest::newRow("empty passes") << "" << 100.0 << "";
        QTest::newRow("equal to total") << "1080" << 1080.0 << "";
        QTest::newRow("a paisa more") << "1080.01" << 1080.0 << "Paid cannot exceed total";
        // The summed total can lie just under 300.30 in binary; paying the printed amount in full
        // must be accepted.
        QTest::newRow("full payment of a summed total") << "300.30" << 100.10 + 200.20 << "";
        // Whatever allowance is made for noise has to stay below a paisa, so 300.31 is still
        // refused.
        QTest::newRow("a paisa more than a summed total") << "300.31" << 100.10 + 200.20 << "Paid cannot exceed total";
        // The same two limits are tried on a large amount, where noise is bigger and a fixed tiny
        // allowance might not cover it.
        QTest::newRow("full payment of a large summed total")
            << "12345678.93" << 12345678.91 + 0.01 + 0.01 << "";
        QTest::newRow("a paisa more than a large total") << "12345678.94" << 12345678.93 << "Paid cannot exceed total";
        QTest::newRow("words") << "abc" << 100.0 << "Enter a valid amount";
        QTest::newRow("NaN") << "NaN" << 100.0 << "Enter a valid amount";
        QTest::newRow("Infinity") << "Infinity" << 100.0 << "Enter a valid amount";
        QTest::newRow("negative") << "-1" << 100.0 << "Enter a valid amount";
    }

    void paidCheck()
    {
        QFETCH(QString, text);
        QFETCH(double, total);
        QFETCH(QString, message);
        QCOMPARE(InvoiceTotals::paidError(text, total), message);
    }

    void taxRateCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("fraction") << "28.5" << "";
        // Unlike a percentage discount, a tax rate above 100 is accepted.
        QTest::newRow("no upper limit") << "150" << "";
        QTest::newRow("negative") << "-1" << "Enter a valid rate";
        QTest::newRow("words") << "abc" << "Enter a valid rate";
        QTest::newRow("NaN") << "NaN" << "Enter a valid rate";
        QTest::newRow("Infinity") << "Infinity" << "Enter a valid rate";
    }

    void taxRateCheck()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QCOMPARE(InvoiceTotals::taxRateError(text), message);
    }

    // A row typed with a huge quantity and price overflows; the bill must not be stored.
    void amountsCheck_data()
    {
        // Texts for one line and for the terms of the bill, with the expected verdict last.
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("gstRate");
        QTest::addColumn<bool>("gstBill");
        QTest::addColumn<QString>("taxRate");
        QTest::addColumn<QString>("discountType");
        QTest::addColumn<QString>("discountValue");
        QTest::addColumn<bool>("refused");
        QTest::newRow("ordinary") << "2" << "12.5" << "" << false << "18" << "percentage" << "10" << false;
        // 1e150 x 1e150 = 1e300 still fits in a double, whose largest value is about 1.8e308, so
        // size alone is no reason to refuse.
        QTest::newRow("large but finite") << "1e150" << "1e150" << "" << false << "" << "none" << "" << false;
        QTest::newRow("row overflows") << "1e200" << "1e200" << "" << false << "" << "none" << "" << true;
        // Infinity times a rate of 0 is NaN, not infinity, so the check has to catch both.
        QTest::newRow("overflow with no tax gives NaN tax")
            << "1e200" << "1e200" << "" << false << "0" << "none" << "" << true;
        // The product 1e307 still fits in a double, but a rate of 1e300 percent on it does not.
        QTest::newRow("tax overflows") << "1e300" << "1e7" << "" << false << "1e300" << "none" << "" << true;
        QTest::newRow("gst row tax overflows") << "1e300" << "1e7" << "1e300" << true << "" << "none" << "" << true;
        // Here the discount is what overflows, even though no tax is charged.
        QTest::newRow("percentage discount overflows")
            << "1e300" << "1e7" << "" << false << "" << "percentage" << "1e300" << true;
    }

    void amountsCheck()
    {
        QFETCH(QString, quantity);
        QFETCH(QString, price);
        QFETCH(QString, gstRate);
        QFETCH(bool, gstBill);
        QFETCH(QString, taxRate);
        QFETCH(QString, discountType);
        QFETCH(QString, discountValue);
        QFETCH(bool, refused);
        InvoiceTotals::RowTexts texts;
        texts.description = QStringLiteral("Row");
        texts.quantity = quantity;
        texts.price = price;
        texts.gstRate = gstRate;
        texts.unit = QStringLiteral("Pcs");
        // The ordinary line of 100 beside the typed one shows that a single overflowing row is
        // enough to refuse the whole bill.
        const QList<InvoiceItem> lines{InvoiceTotals::rebuildLine(InvoiceItem(), texts), line(100)};
        InvoiceTotals::Terms terms;
        terms.gstBill = gstBill;
        terms.taxRate = taxRate;
        terms.discountType = discountType;
        terms.discountValue = discountValue;
        // The figures are computed first, because amountsError looks at both the lines and the
        // results.
        const QString error = InvoiceTotals::amountsError(lines, InvoiceTotals::compute(lines, terms));
        QCOMPARE(error, refused ? QStringLiteral("Amounts are too large to save") : QString());
    }

    // An invalid QTime() in the time column marks text that must not parse.
    void billTimes_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("shown");
        QTest::newRow("afternoon") << "2:30 PM" << QTime(14, 30) << "2:30 PM";
        // Twelve is the special hour of the 12-hour clock: 12:15 AM is 0:15, while 12:30 PM in the
        // next row stays 12:30.
        QTest::newRow("after midnight") << "12:15 AM" << QTime(0, 15) << "12:15 AM";
        QTest::newRow("noon") << "12:30 PM" << QTime(12, 30) << "12:30 PM";
        QTest::newRow("morning") << "9:05 AM" << QTime(9, 5) << "9:05 AM";
        QTest::newRow("one pm") << "1:00 PM" << QTime(13, 0) << "1:00 PM";
        // Text without AM or PM is read as a 24-hour time and shown again in the 12-hour form.
        QTest::newRow("24-hour text") << "14:30" << QTime(14, 30) << "2:30 PM";
        // Both parts read as 0, and the PM does not move the hour: the result is midnight, not
        // noon.
        QTest::newRow("words count as 0") << "ab:cd PM" << QTime(0, 0) << "12:00 AM";
        QTest::newRow("no colon") << "1430" << QTime() << "";
        QTest::newRow("empty") << "" << QTime() << "";
        // Having a colon is not enough; an hour beyond the day gives no time.
        QTest::newRow("impossible hour") << "25:00" << QTime() << "";
    }

    void billTimes()
    {
        QFETCH(QString, stored);
        QFETCH(QTime, time);
        QFETCH(QString, shown);
        const std::optional<QTime> parsed = BillTimes::parse(stored);
        QCOMPARE(parsed.has_value(), time.isValid());
        // Reading an empty optional is undefined, so the time and its text are compared only when
        // parsing succeeded.
        if (parsed) {
            QCOMPARE(*parsed, time);
            QCOMPARE(BillTimes::text(*parsed), shown);
        }
    }
};

// The Q_OBJECT class is defined in a .cpp file, so moc's code for it has to be included at the
// end, after the class is complete.
TAMRIVO_TEST_MAIN(TstInvoiceTotals)
} // namespace tst_invoice_totals
#include "tst_invoice_totals.moc"
