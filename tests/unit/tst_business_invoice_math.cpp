/*
 * Tests the arithmetic behind a business invoice, where figures travel as text: typed quantity,
 * rate, discount and GST go in, and two-decimal amounts come out. A line is stepped first, then
 * the totals add up the stepped lines' printed figures, so rounding happens per line and the
 * totals agree with what is on paper. Whether the supply stays within the state decides if CGST
 * and SGST or IGST is charged, and the same choice has to be given to both steps. The remaining
 * tests cover the choice of supply, invoice numbering, lines from the dialog and the catalogue,
 * and the copy into a plain invoice.
 */
#include "services/billing/business_invoice_math.h"
#include "test_main.h"

#include <QtTest>

namespace tst_business_invoice_math {

using Line = invoice_template::InvoiceItem;
using M = BusinessInvoiceMath;

namespace {

// Fills in only what a user types. The amounts keep their defaults, so the figures a test compares
// come from the step it runs.
Line typed(const QString &qty, const QString &rate, const QString &disc, const QString &gst)
{
    Line l;
    l.sno = QStringLiteral("1");
    l.quantity = qty;
    l.rate = rate;
    l.discount = disc;
    l.gstRate = gst;
    return l;
}

// "a|b|c" -> {"a", "b", "c"}; "" -> {}.
QStringList list(const char *joined)
{
    const QString s = QString::fromUtf8(joined);
    // Splitting an empty text would give one empty entry, not none. The "no lines" totals row
    // would then hold a line without fields, and reading f[1] would run past its end.
    return s.isEmpty() ? QStringList() : s.split(QLatin1Char('|'));
}

} // namespace

// The business invoice's line and totals arithmetic, words, numbering and the phone rule.
class TstBusinessInvoiceMath : public QObject {
    Q_OBJECT
private slots:
    void lineStep_data()
    {
        QTest::addColumn<QString>("qty");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("disc");
        QTest::addColumn<QString>("gst");
        // amount|taxable|gst|cgstRate|cgst|sgst|igstRate|igst|total
        QTest::addColumn<QStringList>("expected");
        // The grouping comma is dropped, so 2 x 1,000 = 2000.00 and 18 % of it is 360.00. IGST is
        // filled in next to the two halves, but the total adds the tax only once: 2000.00 + 360.00
        // = 2360.00.
        QTest::newRow("grouped rate in a card") << "2" << "1,000" << "" << "18"
                                                << list("2000.00|2000.00|360.00|9.00%|180.00|180.00|18.0%|360.00|2360.00");
        // 3 x 33.333 = 99.999, which is rounded to 100.00; 18 % of that is 18.00.
        QTest::newRow("gst on the rounded taxable value")
            << "3" << "33.333" << "" << "18" << list("100.00|100.00|18.00|9.00%|9.00|9.00|18.0%|18.00|118.00");
        // Percent signs are ignored however many there are, so 18%% reads as 18.
        QTest::newRow("rate typed with percent") << "1" << "100" << "" << "18%%"
                                                 << list("100.00|100.00|18.00|9.00%|9.00|9.00|18.0%|18.00|118.00");
        // A percent sign with no number before it counts as a rate of 0, leaving the total at the
        // taxable value.
        QTest::newRow("rate emptied") << "1" << "100" << "" << "%"
                                      << list("100.00|100.00|0.00|0.00%|0.00|0.00|0.0%|0.00|100.00");
        // Each half 5.00 x 2.5 % = 0.125 -> 0.13 on its own: the GST is their sum, 0.26; IGST
        // at the whole rate 0.25.
        QTest::newRow("each half rounded on its own") << "1" << "5" << "" << "5"
                                                      << list("5.00|5.00|0.26|2.50%|0.13|0.13|5.0%|0.25|5.26");
        // A cash memo's line 3 x 145.50 = 436.50: halves 10.9125 -> 10.91, so the line's total
        // 458.32 is what the totals charge.
        QTest::newRow("line total agrees with the halves") << "3" << "145.50" << "" << "5"
                                                           << list("436.50|436.50|21.82|2.50%|10.91|10.91|5.0%|21.83|458.32");
        // An unreadable quantity counts as 0 rather than failing. The amounts become 0.00 while
        // the rates are still printed from the typed 18.
        QTest::newRow("unreadable quantity") << "abc" << "100" << "" << "18"
                                             << list("0.00|0.00|0.00|9.00%|0.00|0.00|18.0%|0.00|0.00");
        // The halved rate needs two decimals, 12.5 / 2 = 6.25 %, while the IGST rate is printed
        // with one.
        QTest::newRow("fractional rate") << "1" << "200" << "" << "12.5"
                                         << list("200.00|200.00|25.00|6.25%|12.50|12.50|12.5%|25.00|225.00");
        // The discount is not capped at the amount: 10.00 - 15 = -5.00 stays negative through to
        // the total.
        QTest::newRow("discount larger than amount") << "1" << "10" << "15" << "0"
                                                     << list("10.00|-5.00|0.00|0.00%|0.00|0.00|0.0%|0.00|-5.00");
        // The discount exceeds the amount by a fraction of a paisa. Plain two-decimal formatting
        // of such a value gives -0.00, so the sign has to be removed.
        QTest::newRow("tiny negative never shows -0.00") << "1" << "0.001" << "0.004" << "10"
                                                         << list("0.00|0.00|0.00|5.00%|0.00|0.00|10.0%|0.00|0.00");
    }

    void lineStep()
    {
        QFETCH(QString, qty);
        QFETCH(QString, rate);
        QFETCH(QString, disc);
        QFETCH(QString, gst);
        QFETCH(QStringList, expected);
        // Supply and taxing are left at their defaults here, which charge the two halves:
        // gstAmount is CGST plus SGST, and igstAmount only shows what the whole rate would give.
        const Line l = M::lineStep(typed(qty, rate, disc, gst));
        const QStringList got = {l.amount, l.taxableValue, l.gstAmount, l.cgstRate, l.cgstAmount,
                                 l.sgstAmount, l.igstRate, l.igstAmount, l.total};
        QCOMPARE(got, expected);
        // The SGST rate is not in the compared list, so it is checked against the CGST rate here.
        QCOMPARE(l.cgstRate, l.sgstRate);
        QCOMPARE(l.quantity, qty); // typed text stays on the line
        QCOMPARE(l.gstRate, gst);
    }

    // What a line charges follows where it goes and the invoice type, and the totals are the
    // sum of what the lines print: 3 x 145.50 = 436.50 at 5 %.
    void gstStepBySupplyAndType_data()
    {
        QTest::addColumn<bool>("otherState");
        QTest::addColumn<bool>("taxed");
        QTest::addColumn<QStringList>("expected"); // gst|cgst|sgst|igst|total|grand
        // 436.50 x 2.5 % = 10.9125 -> 10.91 twice.
        QTest::newRow("cash memo within the state") << false << true
                                                    << list("21.82|10.91|10.91|21.83|458.32|458.32");
        // 436.50 x 5 % = 21.825 -> 21.83.
        QTest::newRow("tax invoice to another state") << true << true
                                                      << list("21.83|0.00|0.00|21.83|458.33|458.33");
        // An untaxed type clears the IGST figure too, not just the charged halves, and the total
        // falls back to the taxable 436.50.
        QTest::newRow("bill of supply") << false << false << list("0.00|0.00|0.00|0.00|436.50|436.50");
    }

    void gstStepBySupplyAndType()
    {
        QFETCH(bool, otherState);
        QFETCH(bool, taxed);
        QFETCH(QStringList, expected);
        // The same supply goes to the line and to the totals. Mixed, the totals would add up tax
        // heads that the line did not charge.
        const M::Supply supply = otherState ? M::Supply::OtherState : M::Supply::WithinState;
        const Line l = M::lineStep(typed(QStringLiteral("3"), QStringLiteral("145.50"), QString(), QStringLiteral("5")),
                                   supply, taxed);
        const M::Totals t = M::totals({l}, supply, QString());
        QCOMPARE((QStringList{l.gstAmount, l.cgstAmount, l.sgstAmount, l.igstAmount, l.total, t.grandTotal}), expected);
        // Does not depend on the row: the invoice type's text alone decides whether GST is
        // charged, and this is where the taxed flag's two meanings are tied to real types.
        QVERIFY(M::chargesGst(QStringLiteral("CASH MEMO")) && !M::chargesGst(QStringLiteral("BILL OF SUPPLY")));
    }

    // A tax invoice to another state: every line charges IGST at the whole rate on its taxable
    // value, holds no CGST or SGST, and the lines' totals make the grand total to the paisa.
    void interStateLinesMakeTheGrandTotal_data()
    {
        QTest::addColumn<QStringList>("lines"); // qty;rate;discount;gst
        QTest::addColumn<QStringList>("expected"); // gst;igst;total per line
        QTest::addColumn<QString>("igstTotal");
        QTest::addColumn<QString>("grand");
        // 3 x 145.50 = 436.50 x 5 % = 21.825 -> 21.83 (halves would be 10.91 + 10.91 = 21.82); 458.33.
        // 1 x 102.25 x 18 % = 18.405 -> 18.41 (halves 9.20 + 9.20 = 18.40); 120.66.
        // 2 x 48.75 = 97.50 - 10.00 = 87.50 x 5 % = 4.375 -> 4.38; 91.88.
        // 4 x 250 = 1,000.00 x 18 % = 180.00; 1,180.00.
        // IGST 21.83 + 18.41 + 4.38 + 180.00 = 224.62; taxable 436.50 + 102.25 + 87.50 + 1,000.00
        // = 1,626.25; grand 1,850.87 = 458.33 + 120.66 + 91.88 + 1,180.00.
        QTest::newRow("four lines at 5 % and 18 %")
            << list("3;145.50;;5|1;102.25;;18|2;48.75;10;5|4;250;;18")
            << list("21.83;21.83;458.33|18.41;18.41;120.66|4.38;4.38;91.88|180.00;180.00;1180.00") << "224.62"
            << "1850.87";
        // 1 x 10.10 x 5 % = 0.505 -> 0.51; 10.61.  1 x 30.30 x 5 % = 1.515 -> 1.52; 31.82.
        // 1 x 50.50 x 12 % = 6.06; 56.56.  3 x 16.75 = 50.25 x 12 % = 6.03; 56.28.
        // IGST 0.51 + 1.52 + 6.06 + 6.03 = 14.12; taxable 141.15; grand 155.27
        // = 10.61 + 31.82 + 56.56 + 56.28.
        QTest::newRow("half paise at 5 % and 12 %")
            << list("1;10.10;;5|1;30.30;;5|1;50.50;;12|3;16.75;;12")
            << list("0.51;0.51;10.61|1.52;1.52;31.82|6.06;6.06;56.56|6.03;6.03;56.28") << "14.12" << "155.27";
    }

    void interStateLinesMakeTheGrandTotal()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, expected);
        QFETCH(QString, igstTotal);
        QFETCH(QString, grand);
        QList<Line> stepped;
        QStringList got;
        // Counted in whole paise, because adding up fractions of a rupee as doubles could drift
        // away from the exact sum.
        qint64 lineTotals = 0;
        for (const QString &row : lines) {
            const QStringList f = row.split(QLatin1Char(';'));
            const Line l = M::lineStep(typed(f[0], f[1], f[2], f[3]), M::Supply::OtherState);
            // The heads that are not charged must read 0.00 and not be left empty.
            QCOMPARE((QStringList{l.cgstAmount, l.sgstAmount}), (QStringList{QStringLiteral("0.00"), QStringLiteral("0.00")}));
            // The rate is compared by value, so the test does not depend on how a zero rate is
            // written.
            QCOMPARE(M::readRate(l.cgstRate), 0.0);
            QCOMPARE(M::readRate(l.sgstRate), 0.0);
            got << QStringList{l.gstAmount, l.igstAmount, l.total}.join(QLatin1Char(';'));
            // Rounded, not cut off: a two-decimal text times 100 can land a hair below the whole
            // number, and cutting it off would lose a paisa.
            lineTotals += qRound64(M::readAmount(l.total) * 100);
            stepped << l;
        }
        QCOMPARE(got, expected);
        const M::Totals t = M::totals(stepped, M::Supply::OtherState, QString());
        QCOMPARE((QStringList{t.cgstAmount, t.sgstAmount, t.igstAmount, t.grandTotal}),
                 (QStringList{QStringLiteral("0.00"), QStringLiteral("0.00"), igstTotal, grand}));
        // Without a discount on the whole invoice or a round-off, the customer can add up the line
        // totals and arrive at the grand total: 45833 + 12066 + 9188 + 118000 = 185087 paise in
        // the first row.
        QCOMPARE(lineTotals, qRound64(M::readAmount(grand) * 100));
    }

    // Any taxable value and rate: the two halves make the GST to the paisa.
    void splitAlwaysAddsUp()
    {
        // Goes from 0.01 to 29.97. As 7 shares no factor with 100, the steps pass through all the
        // paise endings from 00 to 99 instead of repeating a few.
        for (int paise = 1; paise < 3000; paise += 7) {
            // The small rates matter as well as the usual ones: 0.25 halves to 0.125 %, which has
            // more decimals than a printed rate shows.
            for (const char *rate : {"5", "12", "18", "28", "0.25", "3"}) {
                Line l = typed(QStringLiteral("1"), QString::number(paise / 100.0, 'f', 2), QString(),
                               QString::fromLatin1(rate));
                l = M::lineStep(l);
                const qint64 gst = qRound64(l.gstAmount.toDouble() * 100);
                const qint64 halves = qRound64(l.cgstAmount.toDouble() * 100) + qRound64(l.sgstAmount.toDouble() * 100);
                // The loop has no named data rows, so the message carries the taxable value and
                // the rate that failed.
                QVERIFY2(gst == halves, qPrintable(l.taxableValue + QLatin1Char(' ') + QLatin1String(rate)));
            }
        }
    }

    void totals_data()
    {
        QTest::addColumn<QStringList>("lineFigures"); // amount;discount;taxable;cgst;sgst;gst per line
        QTest::addColumn<bool>("otherState");
        QTest::addColumn<QString>("paid");
        // total|discount|taxable|cgst|sgst|igst|grand|words|due
        QTest::addColumn<QStringList>("expected");
        // Shared by three rows, so between the first two only the supply differs and the change
        // from CGST and SGST to IGST cannot come from the line.
        const char *twoThousand = "2000.00;0.00;2000.00;180.00;180.00;360.00";
        QTest::newRow("within state: CGST and SGST")
            << list(twoThousand) << false << "0"
            << list("2000.00|0.00|2000.00|180.00|180.00|0.00|2360.00|Two Thousand Three Hundred Sixty Rupees Only|2360.00");
        // The line carries figures for both kinds of tax. Adding them all would charge 720.00;
        // only the 360.00 of IGST may count.
        QTest::newRow("other state: IGST only, never both")
            << list(twoThousand) << true << "0"
            << list("2000.00|0.00|2000.00|0.00|0.00|360.00|2360.00|Two Thousand Three Hundred Sixty Rupees Only|2360.00");
        // 2360.00 - 3000 = -640.00, but the balance stops at 0.00.
        QTest::newRow("overpaid owes nothing")
            << list(twoThousand) << false << "3000"
            << list("2000.00|0.00|2000.00|180.00|180.00|0.00|2360.00|Two Thousand Three Hundred Sixty Rupees Only|0.00");
        // An empty invoice still gets readable totals and words instead of empty texts.
        QTest::newRow("no lines") << list("") << false << "0"
                                  << list("0.00|0.00|0.00|0.00|0.00|0.00|0.00|Zero Rupees Only|0.00");
        // Total - Discount = Taxable: 1,300.00 - 150.00 = 1,150.00.
        QTest::newRow("two lines, grouped texts, discounts")
            << list("1,100.00;100.00;1000.00;90.00;90.00;180.00|200.00;50.00;150.00;9.00;9.00;18.00") << false << "1,000"
            << list("1300.00|150.00|1150.00|99.00|99.00|0.00|1348.00|One Thousand Three Hundred Forty Eight Rupees "
                    "Only|348.00");
        // The halves differ by a paisa and are added as they stand: 1000.50 + 90.05 + 90.04 =
        // 1180.59. An empty paid amount counts as 0, so all of it is due.
        QTest::newRow("paise in words") << list("1000.50;0;1000.50;90.05;90.04;180.09") << false << ""
                                        << list("1000.50|0.00|1000.50|90.05|90.04|0.00|1180.59|One Thousand One Hundred "
                                                "Eighty Rupees and Fifty Nine Paise Only|1180.59");
        // Words follow Indian grouping, where a lakh is 100,000: 2550000 is 25 lakh and 50
        // thousand.
        QTest::newRow("lakh, not million") << list("2550000.75;0;2550000.75;0;0;0") << true << ""
                                           << list("2550000.75|0.00|2550000.75|0.00|0.00|0.00|2550000.75|Twenty Five "
                                                   "Lakh Fifty Thousand Rupees and Seventy Five Paise Only|2550000.75");
    }

    // The lines are filled in by hand instead of being stepped, so a failure here lies in the
    // adding up and not in the line arithmetic.
    void totals()
    {
        QFETCH(QStringList, lineFigures);
        QFETCH(bool, otherState);
        QFETCH(QString, paid);
        QFETCH(QStringList, expected);
        QList<Line> lines;
        for (const QString &row : lineFigures) {
            const QStringList f = row.split(QLatin1Char(';'));
            Line l;
            l.amount = f[0];
            l.discount = f[1];
            l.taxableValue = f[2];
            l.cgstAmount = f[3];
            l.sgstAmount = f[4];
            l.gstAmount = f[5];
            // The whole GST figure doubles as the line's IGST, as the totals for another state
            // read it from this field.
            l.igstAmount = f[5];
            lines << l;
        }
        const M::Totals t = M::totals(lines, otherState ? M::Supply::OtherState : M::Supply::WithinState, paid);
        const QStringList got = {t.totalAmount, t.totalDiscount, t.taxableAmount, t.cgstAmount,   t.sgstAmount,
                                 t.igstAmount,  t.grandTotal,    t.totalInWords,  t.balanceAmount};
        QCOMPARE(got, expected);
    }

    void supply_data()
    {
        QTest::addColumn<QString>("shopGstin");
        QTest::addColumn<QString>("customerGstin");
        QTest::addColumn<bool>("otherState");
        // The first two digits of a GSTIN are the state code, here 27 on both sides; the rest of
        // the number does not matter.
        QTest::newRow("same state") << "27AAAPK1234C1ZF" << "27ABCDE1234F1Z0" << false;
        QTest::newRow("another state") << "27AAAPK1234C1ZF" << "29ABCDE1234F1ZW" << true;
        // With one GSTIN missing there is nothing to compare, and the supply counts as within the
        // state.
        QTest::newRow("customer unknown") << "27AAAPK1234C1ZF" << "" << false;
        QTest::newRow("shop unknown") << "" << "29ABCDE1234F1ZW" << false;
        // The shop's text starts with letters, so it gives no state code and is treated like a
        // missing one, even though the customer's 29 is readable.
        QTest::newRow("no state code") << "AAAPK1234C" << "29ABCDE1234F1ZW" << false;
    }

    void supply()
    {
        QFETCH(QString, shopGstin);
        QFETCH(QString, customerGstin);
        QFETCH(bool, otherState);
        QCOMPARE(M::defaultSupply(shopGstin, customerGstin) == M::Supply::OtherState, otherState);
        // A stored invoice: its IGST says other state, its CGST within; no tax at all, its GSTINs.
        InvoiceTemplate t;
        t.gstNo = shopGstin;
        t.customerGst = customerGstin;
        t.igstAmount = QStringLiteral("0.00");
        t.cgstAmount = t.sgstAmount = QStringLiteral("0.00");
        QCOMPARE(M::supplyOf(t) == M::Supply::OtherState, otherState);
        // Tax already charged outweighs the GSTINs: in the "another state" row this must still
        // answer within the state.
        t.cgstAmount = QStringLiteral("9.00");
        QVERIFY(M::supplyOf(t) == M::Supply::WithinState);
        // CGST is cleared before IGST is set, so that only one kind of tax speaks at a time. In
        // the "same state" row the IGST has to win over matching GSTINs.
        t.cgstAmount = QStringLiteral("0.00");
        t.igstAmount = QStringLiteral("18.00");
        QVERIFY(M::supplyOf(t) == M::Supply::OtherState);
    }


    void nextNumber_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("next");
        // The highest number at the end of a text counts, and a text without one counts 0: 1, 2
        // and 0 give 2 + 1 = 3, padded to three digits. The INV- prefix is not carried over.
        QTest::newRow("mixed") << list("001|INV-002|ABC") << "003";
        QTest::newRow("none stored") << list("") << "001";
        // Three digits is the least width, not a limit, so the number grows to 1000 and does not
        // wrap.
        QTest::newRow("999") << list("999") << "1000";
        // INV-2024-007 counts as 7 because its 2024 is not at the end; B12/2024 counts as 2024,
        // which makes the next one 2025.
        QTest::newRow("only trailing digits count") << list("INV-2024-007|B12/2024") << "2025";
        QTest::newRow("nothing with digits") << list("ABC|X-") << "001";
        // The digits do not fit an integer. Counting them as 0 lets the readable 004 set the next
        // number.
        QTest::newRow("too long to read counts 0") << list("99999999999999999999999|004") << "005";
        QTest::newRow("42") << list("041") << "042";
    }

    void nextNumber()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, next);
        QCOMPARE(M::nextInvoiceNumber(stored), next);
    }

    void dialogLine_data()
    {
        QTest::addColumn<QString>("qty");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("disc");
        QTest::addColumn<QString>("gst");
        // amount|discount|taxable|gstRate|gst|cgstRate|cgst|igstRate|total, or empty when refused
        QTest::addColumn<QStringList>("expected");
        // The discount comes off before tax: 200.00 - 50.00 = 150.00, 12 % of it is 18.00, and the
        // total is 168.00.
        QTest::newRow("discount and 12%") << "2" << "100" << "50" << "12"
                                          << list("200.00|50.00|150.00|12.0%|18.00|6.00%|9.00|12.0%|168.00");
        // Discount and GST may be left empty and count as 0; quantity and rate may not.
        QTest::newRow("empty gst") << "1" << "99" << "" << "" << list("99.00|0.00|99.00|0.0%|0.00|0.00%|0.00|0.0%|99.00");
        // A zero quantity is refused just like an unreadable one, where lineStep would go on with
        // amounts of 0.00.
        QTest::newRow("zero quantity") << "0" << "100" << "" << "18" << list("");
        QTest::newRow("empty quantity") << "" << "100" << "" << "18" << list("");
        QTest::newRow("word quantity") << "abc" << "100" << "" << "18" << list("");
        QTest::newRow("empty rate") << "1" << "" << "" << "18" << list("");
        // The dialog reads numbers more strictly than the card: the same 1,000 counts as 1000 in
        // lineStep.
        QTest::newRow("grouped rate refused here") << "1" << "1,000" << "" << "18" << list("");
    }

    void dialogLine()
    {
        QFETCH(QString, qty);
        QFETCH(QString, rate);
        QFETCH(QString, disc);
        QFETCH(QString, gst);
        QFETCH(QStringList, expected);
        M::DialogInput in;
        in.description = QStringLiteral("Chair");
        in.quantity = qty;
        in.rate = rate;
        in.discount = disc;
        in.gstRate = gst;
        in.unit = QStringLiteral("Box");
        const std::optional<Line> l = M::dialogLine(in);
        // An empty expected list stands for a refused input, which gives no line at all instead of
        // a line of zeros.
        QCOMPARE(l.has_value(), !expected.isEmpty());
        // The checks below read through the optional, so a refused row has to end here.
        if (!l)
            return;
        const QStringList got = {l->amount,   l->discount,   l->taxableValue, l->gstRate, l->gstAmount,
                                 l->cgstRate, l->cgstAmount, l->igstRate,     l->total};
        QCOMPARE(got, expected);
        QCOMPARE(l->quantity, qty);
        QCOMPARE(l->rate, rate);
        QCOMPARE(l->quantityType, QStringLiteral("Box"));
        // A line typed in the dialog has no catalogue item behind it, so it must not carry an id.
        QVERIFY(!l->itemId);
    }

    void catalogueLine_data()
    {
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("priceText");
        QTest::addColumn<QStringList>("afterGst"); // gst|cgst|sgst|cgstRate|igstRate|total
        // A whole price is written with one decimal, 250.0, and not with the two that stepped
        // amounts have.
        QTest::newRow("250") << 250.0 << "Box" << "250.0" << list("45.00|22.50|22.50|9.00%|18.0%|295.00");
        // Each half is 99.5 x 9 % = 8.955, rounded to 8.96, so the GST is 17.92 and not the 17.91
        // that 18 % gives in one go. The total is 99.50 + 17.92 = 117.42.
        QTest::newRow("99.5, no unit") << 99.5 << "" << "99.5" << list("17.92|8.96|8.96|9.00%|18.0%|117.42");
        // An unusual unit is kept as it is; only a missing one is replaced by Pcs.
        QTest::newRow("unit outside the list") << 10.0 << "Meter" << "10.0" << list("1.80|0.90|0.90|9.00%|18.0%|11.80");
    }

    void catalogueLine()
    {
        QFETCH(double, price);
        QFETCH(QString, unit);
        QFETCH(QString, priceText);
        QFETCH(QStringList, afterGst);
        Item item;
        item.id = QStringLiteral("item-1");
        item.description = QStringLiteral("Bolt");
        item.price = price;
        // Differs from 1 on purpose of the check below: the new line starts at quantity 1,
        // whatever quantity the item holds.
        item.quantity = 5;
        if (!unit.isEmpty())
            item.type = unit;
        // The second argument becomes the serial number. The item sets no GST rate here, so the 18
        // % in the expected figures is the one the new line starts with.
        const Line l = M::catalogueLine(item, 3);
        QCOMPARE(l.sno, QStringLiteral("3"));
        QCOMPARE(l.quantity, QStringLiteral("1"));
        QCOMPARE(l.quantityType, unit.isEmpty() ? QStringLiteral("Pcs") : unit);
        QCOMPARE(l.rate, priceText);
        QCOMPARE(l.amount, priceText);
        QCOMPARE(l.itemId, std::optional<QString>(QStringLiteral("item-1")));
        // Only the tax step is run. It fills in GST and total from the taxable value, where
        // lineStep would also work out the amount from quantity and rate.
        const Line g = M::gstStep(l);
        QCOMPARE((QStringList{g.gstAmount, g.cgstAmount, g.sgstAmount, g.cgstRate, g.igstRate, g.total}), afterGst);
        QCOMPARE(g.amount, priceText); // kept until the line's own figures change
        QCOMPARE(g.taxableValue, priceText);
    }

    void quantityText_data()
    {
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QString>("text");
        // Whole quantities lose their decimals, unlike catalogue prices, where 250 is written
        // 250.0.
        QTest::newRow("1") << 1.0 << "1";
        QTest::newRow("12") << 12.0 << "12";
        QTest::newRow("2.5") << 2.5 << "2.5";
        QTest::newRow("0.1") << 0.1 << "0.1";
    }

    void quantityText()
    {
        QFETCH(double, quantity);
        QFETCH(QString, text);
        QCOMPARE(M::quantityText(quantity), text);
    }

    void plainCopy_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("paid");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QDateTime>("expectedDate");
        QTest::addColumn<QString>("status");
        QTest::addColumn<double>("due");
        // Must stay equal to the time passed to plainCopy in the test, as the row with the
        // unreadable date expects exactly this value back.
        const QDateTime now(QDate(2025, 6, 1), QTime(12, 30));
        // The date is read day first, so 05/03/2025 is 5 March, at midnight.
        QTest::newRow("unpaid") << "05/03/2025" << "0" << "1180.00" << QDateTime(QDate(2025, 3, 5), QTime(0, 0))
                                << "Pending" << 1180.0;
        // The balance 1180 - 1500 = -320 is copied with its sign, although totals would stop at
        // 0.00. A balance below zero counts as Paid.
        QTest::newRow("overpaid") << "05/03/2025" << "1500" << "-320.00" << QDateTime(QDate(2025, 3, 5), QTime(0, 0))
                                  << "Paid" << -320.0;
        // The current time replaces a date that cannot be read. The balance of 10.00 does not fit
        // the grand total of 1180.00, which shows that the due amount is copied from the balance
        // text and not worked out again.
        QTest::newRow("date a word") << "today" << "0" << "10.00" << now << "Pending" << 10.0;
    }

    void plainCopy()
    {
        QFETCH(QString, date);
        QFETCH(QString, paid);
        QFETCH(QString, balance);
        QFETCH(QDateTime, expectedDate);
        QFETCH(QString, status);
        QFETCH(double, due);
        InvoiceTemplate t;
        t.invoiceNo = QStringLiteral("007");
        t.date = date;
        t.invoiceType = QStringLiteral("TAX INVOICE");
        t.customerName = QStringLiteral("Asha");
        t.customerMobile = QStringLiteral("+91 9876543210");
        t.businessName = QStringLiteral("Sharma Stores");
        t.taxableAmount = QStringLiteral("1000.00");
        t.cgstAmount = QStringLiteral("90.00");
        t.sgstAmount = QStringLiteral("90.00");
        // An empty tax text counts as 0, so the tax amount is 90 + 90 + 0 = 180.
        t.igstAmount = QString();
        t.grandTotal = QStringLiteral("1180.00");
        t.terms = QStringLiteral("No returns");
        t.paidAmount = paid;
        t.balanceAmount = balance;
        Line l;
        l.description = QStringLiteral("Fan");
        // A word on purpose, to reach the fallback for unreadable quantities. Here it becomes 1,
        // while lineStep counts such a quantity as 0.
        l.quantity = QStringLiteral("two");
        l.quantityType = QStringLiteral("Box");
        l.rate = QStringLiteral("1000");
        l.total = QStringLiteral("1180.00");
        l.itemId = QStringLiteral("item-9");
        t.items = {l};
        // The current time is passed in, which keeps the fallback date predictable.
        const Invoice inv = M::plainCopy(t, QDateTime(QDate(2025, 6, 1), QTime(12, 30)));
        QCOMPARE(inv.date, expectedDate);
        // The template sets no due date, so the plain copy is due on the invoice date itself.
        QCOMPARE(inv.dueDate, expectedDate);
        QCOMPARE(inv.status, status);
        QCOMPARE(inv.dueAmount, std::optional<double>(due));
        QCOMPARE(inv.taxAmount, 180.0);
        // The subtotal is the taxable amount, before tax, so subtotal and tax amount add up to the
        // total: 1000 + 180 = 1180.
        QCOMPARE(inv.subtotal, 1000.0);
        QCOMPARE(inv.total, 1180.0);
        QCOMPARE(inv.billType, std::optional<QString>(QStringLiteral("TAX INVOICE")));
        // The template says nothing about the payment mode here; Cash is what the copy fills in.
        QCOMPARE(inv.paymentMode, std::optional<QString>(QStringLiteral("Cash")));
        QCOMPARE(inv.notes, QStringLiteral("No returns"));
        QCOMPARE(inv.companyName, QStringLiteral("Sharma Stores"));
        QCOMPARE(inv.clientPhone, QStringLiteral("+91 9876543210"));
        QCOMPARE(inv.items.size(), 1);
        QCOMPARE(inv.items[0].quantity, 1.0); // unreadable quantity counts 1
        QCOMPARE(inv.items[0].unitPrice, 1000.0);
        QCOMPARE(inv.items[0].itemId, std::optional<QString>(QStringLiteral("item-9")));
        QVERIFY(!inv.printFormat);
        // The copy comes without an id, even though the template has an invoice number.
        QVERIFY(!inv.id);
    }
};

TAMRIVO_TEST_GUILESS_MAIN(TstBusinessInvoiceMath)
} // namespace tst_business_invoice_math
#include "tst_business_invoice_math.moc"
