/*
 * Checks how estimates and their lines are read from row maps, written back, copied and turned
 * into invoices. The table-driven tests start from an invoice fixture row with some keys renamed;
 * each data row then sets or removes keys, and the test either expects an AppError or compares one
 * field after a pass through fromMap and toMap. The round-trip and conversion tests share one
 * fully built sample estimate with two lines. The conversion test fixes the clock first, because
 * the new invoice takes its dates from it.
 */
#include "invoice_fixtures.h"
#include "models/estimate.h"
#include "platform/clock.h"
#include "test_env.h"
#include "platform/app_error.h"
#include "test_main.h"

#include <QtTest>

namespace tst_estimate_model {

using namespace InvoiceFixtures;

namespace {
QString s(const char *t) { return QString::fromUtf8(t); }
QVariant null() { return QVariant(); }

// Built by renaming keys of the invoice row: take() removes the old key while handing over its
// value, so no invoiceNumber or dueDate is left behind. Columns added to the invoice fixture
// therefore turn up here too.
QVariantMap estimateRow()
{
    QVariantMap row = invoiceRow();
    row.insert(s("estimateNumber"), row.take(s("invoiceNumber")));
    row.insert(s("expiryDate"), row.take(s("dueDate")));
    row.insert(s("status"), s("Draft"));
    return row;
}

QVariantMap estimateLineRow()
{
    QVariantMap row = lineRow();
    row.insert(s("estimateId"), row.take(s("invoiceId")));
    return row;
}

// Mixes three sources: the base fields come from the estimate row, the tax, GST and bill-type
// fields from an invoice fixture, and the discount, layout and lines are set here. The id 4 is
// repeated as estimateId in each line, so the two have to change together.
Estimate sampleEstimate()
{
    const Invoice inv = invoice(QStringLiteral("E-1"));
    Estimate e = Estimate::fromMap(estimateRow());
    e.id = 4;
    e.cgstRate = inv.cgstRate;
    e.sgstRate = inv.sgstRate;
    e.cgstAmount = inv.cgstAmount;
    e.sgstAmount = inv.sgstAmount;
    e.clientGstNumber = inv.clientGstNumber;
    e.billType = inv.billType;
    e.rollNo = inv.rollNo;
    e.roomNo = inv.roomNo;
    e.vehicleNo = inv.vehicleNo;
    e.discountType = QStringLiteral("percentage");
    e.discountValue = 10;
    e.discountAmount = 100;
    e.printFormat = QStringLiteral("classic");
    e.remoteId = inv.remoteId;
    // The lines differ so that a swap or a mix-up shows: the first has id 20, quantity 2 and total
    // 590, the second id 21, quantity 3 and total 885.
    for (int i = 0; i < 2; ++i) {
        EstimateItem line;
        line.id = 20 + i;
        line.estimateId = 4;
        line.description = QStringLiteral("Item %1").arg(i);
        line.quantity = 2 + i;
        line.quantityType = QStringLiteral("Other");
        line.customQuantityType = QStringLiteral("Bundle");
        line.unitPrice = 295;
        line.total = line.quantity * 295;
        line.itemGstRate = 18;
        line.hsnSacCode = QStringLiteral("9983");
        line.itemId = QStringLiteral("cat-%1").arg(i);
        e.items.append(line);
    }
    return e;
}
} // namespace

// Qt Test pairs a slot with the one of the same name plus _data, which fills the table; the test
// slot then runs once for each row. Renaming one of a pair without the other breaks that link.
class TstEstimateModel : public QObject {
    Q_OBJECT
private slots:
    void estimateFromMap_data();
    void estimateFromMap();
    void lineFromMap_data();
    void lineFromMap();
    void roundTripAndCopyWith();
    void toInvoiceMakesPendingUnpaidBill();
};

// The column names and types must match the QFETCH calls in both table-driven tests, and their
// order must match the values streamed in row().
static void addColumns()
{
    QTest::addColumn<QVariantMap>("set");
    QTest::addColumn<QStringList>("remove");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");
}

static void row(const char *name, QVariantMap set, QStringList remove, bool fails, const char *field,
                QVariant expected)
{
    QTest::newRow(name) << set << remove << fails << s(field) << expected;
}

// Works on its own copy of the base row. Removals come after insertions, so a key given in both
// ends up absent.
static QVariantMap applied(QVariantMap base, const QVariantMap &set, const QStringList &remove)
{
    for (auto it = set.cbegin(); it != set.cend(); ++it)
        base.insert(it.key(), it.value());
    for (const QString &k : remove)
        base.remove(k);
    return base;
}

void TstEstimateModel::estimateFromMap_data()
{
    addColumns();
    const QVariantMap none;
    const QStringList keep;
    // Amounts are read leniently: the text "150.5" becomes 150.5, while unreadable text and a
    // missing key both give 0 instead of an error.
    row("subtotal text", {{s("subtotal"), s("150.5")}}, keep, false, "subtotal", 150.5);
    row("subtotal bad text", {{s("subtotal"), s("n/a")}}, keep, false, "subtotal", 0.0);
    row("total missing", none, {s("total")}, false, "total", 0.0);
    row("discountType missing", none, {s("discountType")}, false, "discountType", s("none"));
    row("syncState missing", none, {s("syncState")}, false, "syncState", s("synced"));
    // No default is filled in here, unlike discountType and syncState above, which fall back to
    // "none" and "synced".
    row("printFormat missing", none, {s("printFormat")}, false, "printFormat", null());
    // Tax rates are strict about type: the text "9" throws although subtotal accepts text, and the
    // integer 9 is read as 9.0.
    row("cgstRate text", {{s("cgstRate"), s("9")}}, keep, true, "", null());
    row("cgstRate number", {{s("cgstRate"), 9}}, keep, false, "cgstRate", 9.0);
    // Unlike invoices, the discount figures must be numbers.
    row("discountValue missing", none, {s("discountValue")}, false, "discountValue", 0.0);
    row("discountValue number", {{s("discountValue"), 12.5}}, keep, false, "discountValue", 12.5);
    row("discountValue text", {{s("discountValue"), s("10")}}, keep, true, "", null());
    row("discountAmount text", {{s("discountAmount"), s("10")}}, keep, true, "", null());
    // Required columns throw when absent, and text columns throw on a number instead of converting
    // it.
    row("status missing", none, {s("status")}, true, "", null());
    row("estimateNumber number", {{s("estimateNumber"), 7}}, keep, true, "", null());
    row("billType number", {{s("billType"), 7}}, keep, true, "", null());
    // Times keep milliseconds only, so .000250 comes back as .000. A time without a zone gets no
    // suffix, while the UTC one in the next row keeps its Z.
    row("expiryDate microseconds", {{s("expiryDate"), s("2025-04-04T09:07:00.000250")}}, keep, false,
        "expiryDate", s("2025-04-04T09:07:00.000"));
    row("expiryDate utc", {{s("expiryDate"), s("2025-04-04T03:37:00.500Z")}}, keep, false, "expiryDate",
        s("2025-04-04T03:37:00.500Z"));
    row("expiryDate garbage", {{s("expiryDate"), s("soon")}}, keep, true, "", null());
    row("date missing", none, {s("date")}, true, "", null());
}

void TstEstimateModel::estimateFromMap()
{
    QFETCH(QVariantMap, set);
    QFETCH(QStringList, remove);
    QFETCH(bool, fails);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);

    const QVariantMap input = applied(estimateRow(), set, remove);
    // Rows that must fail stop here, so their empty field name and null expectation are never
    // looked at.
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(AppError, Estimate::fromMap(input));
        return;
    }
    // The field is read through toMap, so the expected value is in written form: a date is
    // compared as text, for example.
    const QVariant actual = Estimate::fromMap(input).toMap().value(field);
    QVERIFY2(sameValue(actual, expected),
             qPrintable(QStringLiteral("%1 read as %2").arg(field, actual.toString())));
}

void TstEstimateModel::lineFromMap_data()
{
    addColumns();
    const QVariantMap none;
    const QStringList keep;
    // Only the quantity column is read, by the amount rule.
    row("quantity over quantityReal", {{s("quantity"), 2.5}, {s("quantityReal"), 3.0}}, keep, false,
        "quantity", 2.5);
    // Quantity follows the lenient amount rule, with 0 for bad or missing input, whereas
    // itemGstRate and estimateId below reject text.
    row("quantity text", {{s("quantity"), s("4")}}, keep, false, "quantity", 4.0);
    row("quantity bad text", {{s("quantity"), s("x")}}, keep, false, "quantity", 0.0);
    row("quantity missing", none, {s("quantity")}, false, "quantity", 0.0);
    row("quantityType missing", none, {s("quantityType")}, false, "quantityType", s("Pcs"));
    row("unitPrice text", {{s("unitPrice"), s("12.25")}}, keep, false, "unitPrice", 12.25);
    row("itemGstRate text", {{s("itemGstRate"), s("5")}}, keep, true, "", null());
    row("description missing", none, {s("description")}, true, "", null());
    row("estimateId text", {{s("estimateId"), s("4")}}, keep, true, "", null());
}

void TstEstimateModel::lineFromMap()
{
    QFETCH(QVariantMap, set);
    QFETCH(QStringList, remove);
    QFETCH(bool, fails);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);

    const QVariantMap input = applied(estimateLineRow(), set, remove);
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(AppError, EstimateItem::fromMap(input));
        return;
    }
    const QVariant actual = EstimateItem::fromMap(input).toMap().value(field);
    QVERIFY2(sameValue(actual, expected),
             qPrintable(QStringLiteral("%1 read as %2").arg(field, actual.toString())));
}

// Covers what toMap leaves out as well as what it keeps, then which arguments of copyWith count as
// a change.
void TstEstimateModel::roundTripAndCopyWith()
{
    const Estimate e = sampleEstimate();
    const QVariantMap map = e.toMap();
    // An exact key count: a column added to or dropped from toMap has to be matched here and in
    // the check on an empty estimate below.
    QCOMPARE(map.size(), 44);
    QVERIFY(!map.contains(QStringLiteral("items")));
    QVERIFY(!map.contains(QStringLiteral("paidAmount")));
    Estimate back = Estimate::fromMap(map);
    QVERIFY(back.items.isEmpty());
    // The lines are not part of the map, so they are put back by hand before the comparison, which
    // would otherwise fail on them.
    back.items = e.items;
    QVERIFY(back == e);
    for (const EstimateItem &line : e.items) {
        const QVariantMap lineMap = line.toMap();
        QCOMPARE(lineMap.size(), 12);
        // The quantity is also written under quantityReal, although lineFromMap shows that reading
        // uses the quantity key.
        QCOMPARE(lineMap.value(QStringLiteral("quantityReal")).toDouble(), line.quantity);
        QVERIFY(EstimateItem::fromMap(lineMap) == line);
    }
    // A default estimate writes the same number of keys, so unset fields do not shrink the map.
    QCOMPARE(Estimate().toMap().size(), 44);

    // Passing nullopt means "leave as it is", so copyWith cannot be used this way to clear the
    // remote id.
    QVERIFY(e.copyWith({.remoteId = std::nullopt}) == e);
    Estimate updated = e.copyWith({.syncState = QStringLiteral("updated")});
    QCOMPARE(updated.syncState, QStringLiteral("updated"));
    // Putting the old sync state back must restore equality, which shows that copyWith touched
    // nothing else.
    updated.syncState = e.syncState;
    QVERIFY(updated == e);
    // An empty list is a given value, unlike an absent one, so it replaces the two lines.
    const Estimate stored = e.copyWith({.id = 99, .items = QList<EstimateItem>{}, .remoteId = QStringLiteral("r")});
    QCOMPARE(stored.id, std::optional<qint64>(99));
    QVERIFY(stored.items.isEmpty());
    QCOMPARE(stored.remoteId, std::optional<QString>(QStringLiteral("r")));
}

void TstEstimateModel::toInvoiceMakesPendingUnpaidBill()
{
    TestEnv env;
    const QDateTime now(QDate(2025, 6, 1), QTime(18, 45, 10));
    // The clock must be fixed before toInvoice is called, or the exact date comparisons below
    // could not hold.
    Clock::setFixed(now);

    Estimate e = sampleEstimate();
    e.status = QStringLiteral("Draft");
    e.total = 1180;
    e.syncState = QStringLiteral("synced");

    const Invoice inv = e.toInvoice(QStringLiteral("015"));
    QCOMPARE(inv.invoiceNumber, QStringLiteral("015"));
    QVERIFY(!inv.id);
    QVERIFY(!inv.remoteId);
    QCOMPARE(inv.date, now);
    // 2592000 seconds are 30 times 86400, so the bill falls due 30 days of elapsed time after the
    // conversion, whatever expiry date the estimate had.
    QCOMPARE(inv.dueDate, now.addSecs(2592000));
    QCOMPARE(inv.status, QStringLiteral("Pending"));
    QCOMPARE(inv.paidAmount, std::optional<double>(0.0));
    // Nothing is paid yet, so the whole total of 1180 is due.
    QCOMPARE(inv.dueAmount, std::optional<double>(1180.0));
    QCOMPARE(inv.paymentMode, std::optional<QString>(QStringLiteral("Cash")));
    // The invoice starts with its own sync state; the estimate's "synced" is not carried over.
    QCOMPARE(inv.syncState, QStringLiteral("pending"));

    // Blocks, amounts, taxes, bill-type texts, discount and layout are carried over.
    QCOMPARE(inv.clientName, e.clientName);
    QCOMPARE(inv.companyAddress, e.companyAddress);
    QCOMPARE(inv.subtotal, e.subtotal);
    QCOMPARE(inv.taxAmount, e.taxAmount);
    QCOMPARE(inv.total, 1180.0);
    QCOMPARE(inv.notes, e.notes);
    QCOMPARE(inv.cgstRate, e.cgstRate);
    QCOMPARE(inv.sgstAmount, e.sgstAmount);
    QCOMPARE(inv.clientGstNumber, e.clientGstNumber);
    QCOMPARE(inv.billType, e.billType);
    QCOMPARE(inv.rollNo, e.rollNo);
    QCOMPARE(inv.vehicleNo, e.vehicleNo);
    QCOMPARE(inv.discountType, QStringLiteral("percentage"));
    QCOMPARE(inv.discountValue, 10.0);
    QCOMPARE(inv.discountAmount, 100.0);
    QCOMPARE(inv.printFormat, std::optional<QString>(QStringLiteral("classic")));

    QCOMPARE(inv.items.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const InvoiceItem &line = inv.items.at(i);
        const EstimateItem &src = e.items.at(i);
        // The source lines have ids 20 and 21 and estimate id 4; the converted lines must drop
        // them, as they belong to estimate rows.
        QVERIFY(!line.id);
        QVERIFY(!line.invoiceId);
        QCOMPARE(line.description, src.description);
        QCOMPARE(line.quantity, src.quantity);
        QCOMPARE(line.quantityType, src.quantityType);
        QCOMPARE(line.customQuantityType, src.customQuantityType);
        QCOMPARE(line.unitPrice, src.unitPrice);
        QCOMPARE(line.total, src.total);
        QCOMPARE(line.itemGstRate, src.itemGstRate);
        QCOMPARE(line.hsnSacCode, src.hsnSacCode);
        QCOMPARE(line.itemId, src.itemId);
    }
}

TAMRIVO_TEST_GUILESS_MAIN(TstEstimateModel)
} // namespace tst_estimate_model
#include "tst_estimate_model.moc"
