/*
 * Checks how invoices and invoice lines are read from stored rows, written back, copied with
 * changes and duplicated. The two table-driven tests start from a valid fixture row, change or
 * remove a few keys, and compare one field after a trip through fromMap and toMap, or expect an
 * AppError. The other tests build whole objects from the fixtures and compare them field by field
 * and with ==. Reading is lenient for some keys and strict for others, and the tables fix which is
 * which.
 */
#include "invoice_fixtures.h"
#include "models/invoice.h"
#include "platform/clock.h"
#include "test_env.h"
#include "platform/app_error.h"
#include "test_main.h"

#include <QtTest>

namespace tst_invoice_model {

using namespace InvoiceFixtures;

namespace {
// Takes the row by value, so the caller's map stays as it was. Keys in set overwrite or add, then
// keys in remove are dropped; a key named in both ends up absent.
QVariantMap applied(QVariantMap row, const QVariantMap &set, const QStringList &remove)
{
    for (auto it = set.cbegin(); it != set.cend(); ++it)
        row.insert(it.key(), it.value());
    for (const QString &k : remove)
        row.remove(k);
    return row;
}

// An invalid QVariant. Put in a row it means "key present, value null", which the tables test
// separately from a key that is absent.
QVariant null() { return QVariant(); }
QString s(const char *t) { return QString::fromUtf8(t); }
} // namespace

// QtTest runs each private slot as a test, and one ending in _data fills the table for the slot of
// the same name, so the pairs must be renamed together. Q_OBJECT in a .cpp file also needs the
// .moc include at the end.
class TstInvoiceModel : public QObject {
    Q_OBJECT
private slots:
    void invoiceFromMap_data();
    void invoiceFromMap();
    void lineFromMap_data();
    void lineFromMap();
    void roundTripKeepsEveryField();
    void copyWithReplacesOnlyGivenFields();
    void duplicateMakesUnpaidUnsavedBill();
};

// Shared by both tables. Rows must stream their values in this order and with these types, and the
// test bodies fetch them by these names. The expected column is a QVariant so that it can hold
// text, a number or null.
static void addMapColumns()
{
    QTest::addColumn<QVariantMap>("set");
    QTest::addColumn<QStringList>("remove");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");
}

void TstInvoiceModel::invoiceFromMap_data()
{
    addMapColumns();
    const QVariantMap none;
    const QStringList keep;
    auto row = [](const char *name, QVariantMap set, QStringList remove, bool fails, const char *field,
                  QVariant expected) {
        // The column was declared as QString, so the plain C string has to be converted before it
        // is streamed.
        QTest::newRow(name) << set << remove << fails << s(field) << expected;
    };
    // Defaults of the three texts that may be absent.
    row("discountType missing", none, {s("discountType")}, false, "discountType", s("none"));
    // A null value gets the same default as a missing key.
    row("discountType null", {{s("discountType"), null()}}, keep, false, "discountType", s("none"));
    row("printFormat missing", none, {s("printFormat")}, false, "printFormat", s("a4"));
    row("printFormat null", {{s("printFormat"), null()}}, keep, false, "printFormat", s("a4"));
    row("syncState missing", none, {s("syncState")}, false, "syncState", s("synced"));
    row("syncState null", {{s("syncState"), null()}}, keep, false, "syncState", s("synced"));
    // Required amounts: number, numeric text, else 0.
    row("subtotal integer", {{s("subtotal"), 12}}, keep, false, "subtotal", 12.0);
    row("subtotal text", {{s("subtotal"), s("12.5")}}, keep, false, "subtotal", 12.5);
    row("subtotal padded text", {{s("subtotal"), s(" 12.5 ")}}, keep, false, "subtotal", 12.5);
    row("subtotal bad text", {{s("subtotal"), s("abc")}}, keep, false, "subtotal", 0.0);
    row("subtotal missing", none, {s("subtotal")}, false, "subtotal", 0.0);
    // A bool is not taken as a number: true gives 0, not 1.
    row("total bool", {{s("total"), true}}, keep, false, "total", 0.0);
    row("discountValue text", {{s("discountValue"), s("10")}}, keep, false, "discountValue", 10.0);
    // Payment amounts: number or numeric text, else none.
    row("paidAmount text", {{s("paidAmount"), s("40")}}, keep, false, "paidAmount", 40.0);
    // Unlike subtotal, unreadable text here gives null and not 0, so an unknown payment stays
    // distinct from a payment of zero.
    row("paidAmount bad text", {{s("paidAmount"), s("abc")}}, keep, false, "paidAmount", null());
    row("paidAmount missing", none, {s("paidAmount")}, false, "paidAmount", null());
    row("dueAmount number", {{s("dueAmount"), 680.5}}, keep, false, "dueAmount", 680.5);
    // GST split: a number or nothing; text is refused.
    row("cgstRate number", {{s("cgstRate"), 9}}, keep, false, "cgstRate", 9.0);
    row("cgstRate missing", none, {s("cgstRate")}, false, "cgstRate", null());
    // Even well-formed numeric text throws here, while the same kind of text is accepted for
    // subtotal and paidAmount.
    row("cgstRate text", {{s("cgstRate"), s("9")}}, keep, true, "", null());
    row("sgstAmount text", {{s("sgstAmount"), s("90")}}, keep, true, "", null());
    // Texts.
    row("clientName missing", none, {s("clientName")}, true, "", null());
    row("clientName number", {{s("clientName"), 5}}, keep, true, "", null());
    // Null is refused for notes, although discountType, printFormat and syncState replace it with
    // a default.
    row("notes null", {{s("notes"), null()}}, keep, true, "", null());
    row("billType text", {{s("billType"), s("School")}}, keep, false, "billType", s("School"));
    row("billType number", {{s("billType"), 3}}, keep, true, "", null());
    row("discountType number", {{s("discountType"), 1}}, keep, true, "", null());
    row("remoteId number", {{s("remoteId"), 42}}, keep, true, "", null());
    // Key.
    row("id integer", {{s("id"), qlonglong(9)}}, keep, false, "id", qlonglong(9));
    // A row without a key is valid and leaves the id empty; a key of the wrong type, as in the
    // next row, throws.
    row("id missing", none, {s("id")}, false, "id", null());
    row("id text", {{s("id"), s("7")}}, keep, true, "", null());
    // Dates: ISO text with or without fraction, local or UTC; anything else fails.
    row("date microseconds", {{s("date"), s("2024-03-05T14:07:09.123456")}}, keep, false, "date",
        s("2024-03-05T14:07:09.123"));
    row("date utc", {{s("date"), s("2024-03-05T14:07:09.123Z")}}, keep, false, "date",
        s("2024-03-05T14:07:09.123Z"));
    // Three fraction digits are kept, so .123456 comes back as .123, and the Z suffix survives, so
    // the value stays UTC.
    row("date utc microseconds", {{s("date"), s("2024-03-05T08:37:09.123456Z")}}, keep, false, "date",
        s("2024-03-05T08:37:09.123Z"));
    row("date no fraction", {{s("date"), s("2024-03-05T14:07:09")}}, keep, false, "date",
        s("2024-03-05T14:07:09.000"));
    // A bare date becomes midnight, written without a Z.
    row("date only", {{s("date"), s("2024-03-05")}}, keep, false, "date", s("2024-03-05T00:00:00.000"));
    row("dueDate garbage", {{s("dueDate"), s("5th March")}}, keep, true, "", null());
    // Numbers are not converted to dates; only text is accepted.
    row("dueDate number", {{s("dueDate"), 1709600000}}, keep, true, "", null());
    row("date missing", none, {s("date")}, true, "", null());
}

void TstInvoiceModel::invoiceFromMap()
{
    QFETCH(QVariantMap, set);
    QFETCH(QStringList, remove);
    QFETCH(bool, fails);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);

    // The base row is the same for every case, so the outcome depends only on the keys changed
    // here.
    const QVariantMap input = applied(invoiceRow(), set, remove);
    // Failing rows return before field and expected are used, which is why the table gives them an
    // empty name and null.
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(AppError, Invoice::fromMap(input));
        return;
    }
    const Invoice inv = Invoice::fromMap(input);
    // fromMap does not fill the lines; the caller has to attach them.
    QVERIFY(inv.items.isEmpty());
    // value() also returns an invalid QVariant for an absent key, so rows expecting null do not
    // prove that toMap wrote the key. The round-trip test checks that.
    const QVariant actual = inv.toMap().value(field);
    QVERIFY2(sameValue(actual, expected),
             qPrintable(QStringLiteral("%1 read as %2").arg(field, actual.toString())));
}

void TstInvoiceModel::lineFromMap_data()
{
    addMapColumns();
    const QVariantMap none;
    const QStringList keep;
    auto row = [](const char *name, QVariantMap set, QStringList remove, bool fails, const char *field,
                  QVariant expected) {
        QTest::newRow(name) << set << remove << fails << s(field) << expected;
    };
    // The fractional column wins; the integer column and its text are the fallbacks; 1 last.
    row("quantityReal wins", {{s("quantityReal"), 2.5}, {s("quantity"), 2}}, keep, false, "quantity", 2.5);
    row("quantity number", {{s("quantityReal"), null()}, {s("quantity"), 3}}, keep, false, "quantity", 3.0);
    row("quantity text", {{s("quantityReal"), null()}, {s("quantity"), s("2.5")}}, keep, false, "quantity",
        2.5);
    row("quantity bad text", {{s("quantityReal"), null()}, {s("quantity"), s("x")}}, keep, false,
        "quantity", 1.0);
    // Both columns have to go, since either one alone could supply the quantity.
    row("quantity missing", none, {s("quantityReal"), s("quantity")}, false, "quantity", 1.0);
    // Text in quantityReal is skipped, not parsed: "4" is ignored and the integer column gives 3.
    // Text in quantity itself is parsed.
    row("quantityReal text", {{s("quantityReal"), s("4")}, {s("quantity"), 3}}, keep, false, "quantity",
        3.0);
    row("quantityType missing", none, {s("quantityType")}, false, "quantityType", s("Pcs"));
    row("unitPrice text", {{s("unitPrice"), s("99.5")}}, keep, false, "unitPrice", 99.5);
    row("unitPrice bad text", {{s("unitPrice"), s("abc")}}, keep, false, "unitPrice", 0.0);
    row("total missing", none, {s("total")}, false, "total", 0.0);
    row("itemGstRate number", {{s("itemGstRate"), 18}}, keep, false, "itemGstRate", 18.0);
    row("itemGstRate missing", none, {s("itemGstRate")}, false, "itemGstRate", null());
    row("itemGstRate text", {{s("itemGstRate"), s("18")}}, keep, true, "", null());
    row("description missing", none, {s("description")}, true, "", null());
    row("hsnSacCode number", {{s("hsnSacCode"), 1006}}, keep, true, "", null());
    // The catalogue id is text, whereas invoiceId in the next row refuses text, even "7".
    row("itemId text", {{s("itemId"), s("abc-1")}}, keep, false, "itemId", s("abc-1"));
    row("invoiceId text", {{s("invoiceId"), s("7")}}, keep, true, "", null());
}

void TstInvoiceModel::lineFromMap()
{
    QFETCH(QVariantMap, set);
    QFETCH(QStringList, remove);
    QFETCH(bool, fails);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);

    const QVariantMap input = applied(lineRow(), set, remove);
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(AppError, InvoiceItem::fromMap(input));
        return;
    }
    const QVariant actual = InvoiceItem::fromMap(input).toMap().value(field);
    QVERIFY2(sameValue(actual, expected),
             qPrintable(QStringLiteral("%1 read as %2").arg(field, actual.toString())));
}

void TstInvoiceModel::roundTripKeepsEveryField()
{
    const Invoice full = invoice(QStringLiteral("042"));
    const QVariantMap map = full.toMap();
    // Adding or removing a stored field changes this count, here and for the bare invoice below.
    QCOMPARE(map.size(), 47);
    QVERIFY(!map.contains(QStringLiteral("items")));
    QCOMPARE(map.value(QStringLiteral("date")).toString(), QStringLiteral("2025-03-05T09:07:30.125"));
    QCOMPARE(map.value(QStringLiteral("dueDate")).toString(), QStringLiteral("2025-04-04T00:00:00.000Z"));

    Invoice back = Invoice::fromMap(map);
    QVERIFY(back.items.isEmpty());
    // QDateTime equality compares moments in time, not how they are expressed, so the local and
    // UTC forms need their own checks.
    QCOMPARE(back.date.timeSpec(), Qt::LocalTime);
    QCOMPARE(back.dueDate.timeSpec(), Qt::UTC);
    // The map carries no lines, so they are put back before the whole objects are compared.
    back.items = full.items;
    QVERIFY(back == full);

    // Absent optionals are written as present keys holding null; the insert relies on "id".
    Invoice bare;
    bare.date = bare.dueDate = QDateTime(QDate(2025, 1, 1), QTime(10, 0));
    const QVariantMap bareMap = bare.toMap();
    QCOMPARE(bareMap.size(), 47);
    QVERIFY(bareMap.contains(QStringLiteral("id")));
    QVERIFY(bareMap.value(QStringLiteral("id")).isNull());
    QVERIFY(bareMap.value(QStringLiteral("paidAmount")).isNull());
    QCOMPARE(bareMap.value(QStringLiteral("printFormat")).toString(), QStringLiteral("a4"));

    for (const InvoiceItem &line : full.items) {
        const QVariantMap lineMap = line.toMap();
        QCOMPARE(lineMap.size(), 12);
        // The quantity is written under both keys with the same value; on reading, quantityReal is
        // preferred.
        QCOMPARE(lineMap.value(QStringLiteral("quantity")).toDouble(), line.quantity);
        QCOMPARE(lineMap.value(QStringLiteral("quantityReal")).toDouble(), line.quantity);
        QVERIFY(InvoiceItem::fromMap(lineMap) == line);
        QCOMPARE(line.toJson(), lineMap);
    }
}

void TstInvoiceModel::copyWithReplacesOnlyGivenFields()
{
    Invoice source = invoice(QStringLiteral("001"));
    source.id = 5;

    // An empty optional in the change set means "not given", so it keeps the source's value and
    // does not clear it.
    const Invoice same = source.copyWith({.printFormat = std::nullopt, .remoteId = std::nullopt});
    QVERIFY(same == source);

    // Designated initializers must follow the declaration order of the struct's members, so new
    // ones cannot be added in just any position.
    const Invoice changed = source.copyWith(
        {.id = 9, .invoiceNumber = QStringLiteral("002"), .syncState = QStringLiteral("synced")});
    QCOMPARE(changed.id, std::optional<qint64>(9));
    QCOMPARE(changed.invoiceNumber, QStringLiteral("002"));
    QCOMPARE(changed.syncState, QStringLiteral("synced"));
    QCOMPARE(changed.remoteId, source.remoteId);
    QCOMPARE(changed.printFormat, source.printFormat);
    QCOMPARE(changed.items, source.items);
    QCOMPARE(changed.total, source.total);

    // A given list replaces the old one as a whole, and the source keeps its two lines.
    const Invoice oneLine = source.copyWith({.items = QList<InvoiceItem>{source.items.first()}});
    QCOMPARE(oneLine.items.size(), 1);
    QCOMPARE(source.items.size(), 2);

    // Lines: id, owner and catalogue id always stay.
    InvoiceItem line = source.items.first();
    line.id = 3;
    line.invoiceId = 5;
    const InvoiceItem edited = line.copyWith({.quantity = 4.0, .total = 400.0, .hsnSacCode = std::nullopt});
    QCOMPARE(edited.quantity, 4.0);
    QCOMPARE(edited.total, 400.0);
    QCOMPARE(edited.hsnSacCode, line.hsnSacCode);
    QCOMPARE(edited.id, line.id);
    QCOMPARE(edited.invoiceId, line.invoiceId);
    QCOMPARE(edited.itemId, line.itemId);
    QCOMPARE(edited.description, line.description);
}

void TstInvoiceModel::duplicateMakesUnpaidUnsavedBill()
{
    TestEnv env;
    const QDateTime now(QDate(2025, 6, 1), QTime(12, 30));
    // The clock must be fixed before duplicate() runs, because the copy's dates are compared with
    // now exactly.
    Clock::setFixed(now);

    Invoice source = invoice(QStringLiteral("010"));
    source.id = 10;
    source.total = 500;
    source.paidAmount = 200;
    source.dueAmount = 300;
    source.status = QStringLiteral("Partial");
    source.paymentMode = QStringLiteral("UPI");
    source.syncState = QStringLiteral("synced");

    const Invoice copy = source.duplicate(QStringLiteral("011"));
    QVERIFY(!copy.id);
    QVERIFY(!copy.remoteId);
    QCOMPARE(copy.invoiceNumber, QStringLiteral("011"));
    QCOMPARE(copy.date, now);
    // The due date restarts at the current time too; the source's payment term is not carried
    // over.
    QCOMPARE(copy.dueDate, now);
    QCOMPARE(copy.status, QStringLiteral("Pending"));
    QCOMPARE(copy.paidAmount, std::optional<double>(0.0));
    // The due amount is the full total again: 500, not the 300 still open on the source after its
    // payment of 200.
    QCOMPARE(copy.dueAmount, std::optional<double>(500.0));
    QCOMPARE(copy.paymentMode, std::optional<QString>(QStringLiteral("Cash")));
    QCOMPARE(copy.syncState, QStringLiteral("pending"));
    QCOMPARE(copy.printFormat, source.printFormat);
    QCOMPARE(copy.items, source.items);

    // Everything else travels unchanged.
    Invoice expected = copy;
    // Puts back the fields that duplicate() resets, so the final comparison fails on any other
    // difference that == sees. A further field reset by duplicate() needs a line here as well.
    expected.id = source.id;
    expected.remoteId = source.remoteId;
    expected.invoiceNumber = source.invoiceNumber;
    expected.date = source.date;
    expected.dueDate = source.dueDate;
    expected.status = source.status;
    expected.paidAmount = source.paidAmount;
    expected.dueAmount = source.dueAmount;
    expected.paymentMode = source.paymentMode;
    expected.syncState = source.syncState;
    QVERIFY(expected == source);
}

TAMRIVO_TEST_GUILESS_MAIN(TstInvoiceModel)
} // namespace tst_invoice_model
#include "tst_invoice_model.moc"
