/*
 * Checks how invoice template records and their lines are read from maps, written back, copied,
 * and built from a regular invoice. Two table-driven tests start from a valid base row, apply one
 * small change to it, and expect either a thrown AppError or a given value in the map written
 * back. The other tests build objects directly and compare fields, using an invoice from the
 * shared fixtures where the conversion is under test. No state passes between tests, since each
 * one builds its own rows and objects.
 */
#include "invoice_fixtures.h"
#include "models/invoice.h"
#include "models/invoice_template.h"
#include "platform/app_error.h"
#include "test_main.h"

#include <QtTest>

namespace tst_invoice_template_model {

using namespace InvoiceFixtures;
using BusinessLine = invoice_template::InvoiceItem;

namespace {
// QStringLiteral accepts only string literals, so text arriving as a const char pointer, as in the
// key loop and in row(), has to go through this helper.
QString s(const char *t) { return QString::fromUtf8(t); }
// An invalid QVariant serves both as a null input value and as the expected result for a field
// that stays unset.
QVariant null() { return QVariant(); }

// Holds 12 keys and leaves out others such as gstNo, balanceAmount and remoteId on purpose: the
// "missing" table rows for gstNo and balanceAmount depend on their absence. The syncState of "new"
// differs from the default "synced", so a test can tell a defaulted value from one that was read.
QVariantMap businessRow()
{
    return {
        {s("id"), qlonglong(3)},
        {s("businessName"), s("Ravi Stores")},
        {s("address"), s("FC Road, Pune")},
        {s("invoiceType"), s("TAX INVOICE")},
        {s("invoiceNo"), s("INV-3")},
        {s("date"), s("05/03/2025")},
        {s("time"), s("09:07")},
        {s("grandTotal"), s("1,180.00")},
        {s("terms"), s("Goods once sold")},
        {s("paidAmount"), s("500")},
        {s("logoUrl"), s("https://example.invalid/logo.jpg")},
        {s("syncState"), s("new")},
    };
}

// Carries the two integer ids and 18 texts, but no itemId. That key is therefore optional on
// reading, while toMap() still writes it, which gives the 21 keys checked in the round trip.
QVariantMap businessLineRow()
{
    QVariantMap m{{s("id"), qlonglong(1)}, {s("invoiceId"), qlonglong(3)}};
    const char *keys[] = {"sno", "description", "hsnSac", "quantity", "quantityType", "rate", "amount",
                          "discount", "taxableValue", "gstRate", "gstAmount", "cgstRate", "cgstAmount",
                          "sgstRate", "sgstAmount", "igstRate", "igstAmount", "total"};
    // Each text is derived from its own key, for example "v_rate" under "rate", so a value read
    // from the wrong key would be visible.
    for (const char *k : keys)
        m.insert(s(k), s("v_") + s(k));
    return m;
}

// Takes the base by value, so the caller's map is untouched. Removal runs after insertion, so a
// key named in both set and remove ends up absent.
QVariantMap applied(QVariantMap base, const QVariantMap &set, const QStringList &remove)
{
    for (auto it = set.cbegin(); it != set.cend(); ++it)
        base.insert(it.key(), it.value());
    for (const QString &k : remove)
        base.remove(k);
    return base;
}
} // namespace

// Qt Test runs the private slots as tests, and a slot with the suffix _data fills the table for
// the slot of the same name. Renaming one of a pair therefore means renaming the other.
class TstInvoiceTemplateModel : public QObject {
    Q_OBJECT
private slots:
    void recordFromMap_data();
    void recordFromMap();
    void lineFromMap_data();
    void lineFromMap();
    void roundTripLeavesLinesOut();
    void copyWithImageFieldsHaveThreeCases();
    void fromRegularInvoiceWritesTexts();
    void fromRegularInvoiceDefaults();
};

// Both tables share these columns. Their order and types must match what row() streams, and their
// names must match the QFETCH calls.
static void addColumns()
{
    QTest::addColumn<QVariantMap>("set");
    QTest::addColumn<QStringList>("remove");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");
}

// When fails is true, field and expected are never compared, so those rows pass an empty name and
// a null as fillers.
static void row(const char *name, QVariantMap set, QStringList remove, bool fails, const char *field,
                QVariant expected)
{
    QTest::newRow(name) << set << remove << fails << s(field) << expected;
}

void TstInvoiceTemplateModel::recordFromMap_data()
{
    addColumns();
    const QVariantMap none;
    const QStringList keep;
    // A missing syncState and a null one both fall back to "synced".
    row("syncState missing", none, {s("syncState")}, false, "syncState", s("synced"));
    row("syncState null", {{s("syncState"), null()}}, keep, false, "syncState", s("synced"));
    // Plain text fields turn null or missing into an empty string, whereas an optional one such as
    // balanceAmount stays null.
    row("terms null", {{s("terms"), null()}}, keep, false, "terms", s(""));
    row("gstNo missing", none, keep, false, "gstNo", s(""));
    // The amount is kept as text, with its thousands separator, and is not parsed into a number.
    row("grandTotal text kept", none, keep, false, "grandTotal", s("1,180.00"));
    row("paidAmount text", none, keep, false, "paidAmount", s("500"));
    row("balanceAmount missing", none, keep, false, "balanceAmount", null());
    row("id missing", none, {s("id")}, false, "id", null());
    // Wrong types are rejected, not converted: a number in a text field, or the text "3" as an id,
    // throws.
    row("grandTotal number", {{s("grandTotal"), 1180.0}}, keep, true, "", null());
    row("paidAmount number", {{s("paidAmount"), 500}}, keep, true, "", null());
    row("id text", {{s("id"), s("3")}}, keep, true, "", null());
    row("remoteId number", {{s("remoteId"), 1}}, keep, true, "", null());
}

void TstInvoiceTemplateModel::recordFromMap()
{
    QFETCH(QVariantMap, set);
    QFETCH(QStringList, remove);
    QFETCH(bool, fails);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);

    const QVariantMap input = applied(businessRow(), set, remove);
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(AppError, InvoiceTemplate::fromMap(input));
        return;
    }
    // Reading the field back through toMap() lets one test body check any field by name, and
    // exercises both directions of the mapping.
    const QVariant actual = InvoiceTemplate::fromMap(input).toMap().value(field);
    QVERIFY2(sameValue(actual, expected),
             qPrintable(QStringLiteral("%1 read as %2").arg(field, actual.toString())));
}

void TstInvoiceTemplateModel::lineFromMap_data()
{
    addColumns();
    const QVariantMap none;
    const QStringList keep;
    row("all texts", none, keep, false, "rate", s("v_rate"));
    // itemId is the exception among the line's text fields: an integer 12 is accepted and becomes
    // "12", while rate given as a number throws.
    row("itemId integer", {{s("itemId"), 12}}, keep, false, "itemId", s("12"));
    row("itemId text", {{s("itemId"), s("cat-1")}}, keep, false, "itemId", s("cat-1"));
    row("itemId null", {{s("itemId"), null()}}, keep, false, "itemId", null());
    // Line texts have no default, so a missing or null one throws, unlike terms or gstNo on the
    // record.
    row("quantityType missing", none, {s("quantityType")}, true, "", null());
    row("total null", {{s("total"), null()}}, keep, true, "", null());
    row("rate number", {{s("rate"), 150.0}}, keep, true, "", null());
    row("invoiceId text", {{s("invoiceId"), s("3")}}, keep, true, "", null());
}

void TstInvoiceTemplateModel::lineFromMap()
{
    QFETCH(QVariantMap, set);
    QFETCH(QStringList, remove);
    QFETCH(bool, fails);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);

    const QVariantMap input = applied(businessLineRow(), set, remove);
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(AppError, BusinessLine::fromMap(input));
        return;
    }
    const QVariant actual = BusinessLine::fromMap(input).toMap().value(field);
    QVERIFY2(sameValue(actual, expected),
             qPrintable(QStringLiteral("%1 read as %2").arg(field, actual.toString())));
}

void TstInvoiceTemplateModel::roundTripLeavesLinesOut()
{
    InvoiceTemplate t = InvoiceTemplate::fromMap(businessRow());
    const BusinessLine line = BusinessLine::fromMap(businessLineRow());
    t.items = {line, line, line};
    // The base row has neither remoteId nor customerState, so they are set here to take filled
    // optional fields through the round trip.
    t.remoteId = QStringLiteral("rid");
    t.customerState = QStringLiteral("Maharashtra");

    const QVariantMap map = t.toMap();
    // The base row supplies far fewer keys, so this count shows that unset fields are written too.
    QCOMPARE(map.size(), 45);
    QVERIFY(!map.contains(QStringLiteral("items")));
    const InvoiceTemplate back = InvoiceTemplate::fromMap(map);
    QVERIFY(back.items.isEmpty());
    // The map carries no lines, so they are put back before the records are compared as a whole.
    InvoiceTemplate withLines = back;
    withLines.items = t.items;
    QVERIFY(withLines == t);

    QCOMPARE(line.toMap().size(), 21);
    QVERIFY(BusinessLine::fromMap(line.toMap()) == line);

    // Line copies keep id and catalogue id whatever is given.
    BusinessLine withItem = line;
    // The base line has no itemId; without a value here the later comparison would only match two
    // empty optionals.
    withItem.itemId = QStringLiteral("cat-9");
    const BusinessLine edited = withItem.copyWith({.invoiceId = 8, .quantity = QStringLiteral("3")});
    QCOMPARE(edited.invoiceId, std::optional<qint64>(8));
    QCOMPARE(edited.quantity, QStringLiteral("3"));
    QCOMPARE(edited.id, withItem.id);
    QCOMPARE(edited.itemId, withItem.itemId);
    QCOMPARE(edited.rate, withItem.rate);
}

void TstInvoiceTemplateModel::copyWithImageFieldsHaveThreeCases()
{
    InvoiceTemplate t = InvoiceTemplate::fromMap(businessRow());
    t.remoteId = QStringLiteral("rid");
    t.localLogoPath = QStringLiteral("/docs/logos/a.jpg");

    // Passing std::nullopt means "not given", so remoteId keeps "rid" and the copy equals the
    // source.
    const InvoiceTemplate kept = t.copyWith({.remoteId = std::nullopt});
    QVERIFY(kept == t);

    // An empty std::optional<QString> is a given value that happens to be empty, so it clears
    // logoUrl. The local path is a separate field and stays.
    const InvoiceTemplate cleared = t.copyWith({.logoUrl = std::optional<QString>()});
    QVERIFY(!cleared.logoUrl);
    QCOMPARE(cleared.localLogoPath, t.localLogoPath);

    // Designated initializers must follow the declaration order of the members, so syncState has
    // to come before signatureUrl.
    const InvoiceTemplate set = t.copyWith(
        {.syncState = QStringLiteral("updated"), .signatureUrl = QStringLiteral("https://s/1.jpg")});
    QCOMPARE(set.signatureUrl, std::optional<QString>(QStringLiteral("https://s/1.jpg")));
    QCOMPARE(set.syncState, QStringLiteral("updated"));
    QCOMPARE(set.logoUrl, t.logoUrl);
    QCOMPARE(set.remoteId, t.remoteId);
}

void TstInvoiceTemplateModel::fromRegularInvoiceWritesTexts()
{
    Invoice inv = invoice(QStringLiteral("031"), 0);
    inv.id = 31;
    // The 45 seconds are there to show that the time text stops at minutes, giving "09:07".
    inv.date = QDateTime(QDate(2025, 3, 5), QTime(9, 7, 45));
    inv.billType = QStringLiteral("BILL OF SUPPLY");
    inv.subtotal = 1500;
    // This sum is not exactly 0.3 as a double, so the expected "0.30000000000000004" proves that
    // amounts are written at full precision without rounding.
    inv.discountAmount = 0.1 + 0.2;
    inv.total = 2.5;
    inv.cgstAmount = 67.5;
    inv.paidAmount = 1000;
    inv.dueAmount = 500;
    for (int i = 0; i < 3; ++i) {
        InvoiceItem line;
        line.description = QStringLiteral("Chair %1").arg(i + 1);
        line.quantity = 2;
        line.quantityType = QStringLiteral("Box");
        line.unitPrice = 150;
        line.total = 300;
        line.itemGstRate = 18;
        line.itemId = QStringLiteral("cat");
        if (i == 0)
            line.hsnSacCode = QStringLiteral("9403");
        inv.items.append(line);
    }

    const InvoiceTemplate t = InvoiceTemplate::fromRegularInvoice(inv);
    // The source invoice has id 31, yet the template starts without one, as a record not yet
    // stored.
    QVERIFY(!t.id);
    QVERIFY(!t.remoteId);
    QCOMPARE(t.syncState, QStringLiteral("synced"));
    QCOMPARE(t.invoiceType, QStringLiteral("BILL OF SUPPLY"));
    QCOMPARE(t.invoiceNo, QStringLiteral("031"));
    QCOMPARE(t.date, QStringLiteral("05/03/2025"));
    QCOMPARE(t.time, QStringLiteral("09:07"));
    QCOMPARE(t.businessName, inv.companyName);
    QCOMPARE(t.address, inv.companyAddress);
    QCOMPARE(t.mobileNo, inv.companyPhone);
    QCOMPARE(t.email, inv.companyEmail);
    QCOMPARE(t.customerName, inv.clientName);
    QCOMPARE(t.customerMobile, inv.clientPhone);
    // The dereference needs the fixture to set a client GST number; an empty optional here would
    // be undefined behaviour.
    QCOMPARE(t.customerGst, *inv.clientGstNumber);
    QCOMPARE(t.gstNo, QString());
    // Whole amounts keep one decimal, so 1500 becomes "1500.0". An absent amount becomes a plain
    // "0" instead, as the defaults test shows.
    QCOMPARE(t.totalAmount, QStringLiteral("1500.0"));
    QCOMPARE(t.taxableAmount, QStringLiteral("1500.0"));
    QCOMPARE(t.totalDiscount, QStringLiteral("0.30000000000000004"));
    QCOMPARE(t.grandTotal, QStringLiteral("2.5"));
    QCOMPARE(t.cgstAmount, QStringLiteral("67.5"));
    QCOMPARE(t.igstAmount, QStringLiteral("0"));
    QCOMPARE(t.paidAmount, std::optional<QString>(QStringLiteral("1000.0")));
    QCOMPARE(t.balanceAmount, std::optional<QString>(QStringLiteral("500.0")));
    QCOMPARE(t.paymentMode, inv.paymentMode);
    QCOMPARE(t.terms, inv.notes);
    QCOMPARE(t.totalInWords, QString());
    QVERIFY(!t.proprietor && !t.upiId && !t.logoUrl && !t.localLogoPath && !t.customerState);

    QCOMPARE(t.items.size(), 3);
    const BusinessLine &first = t.items.at(0);
    // The source lines carry the itemId "cat", which is not taken over.
    QVERIFY(!first.id && !first.invoiceId && !first.itemId);
    QCOMPARE(first.sno, QStringLiteral("1"));
    QCOMPARE(first.hsnSac, QStringLiteral("9403"));
    QCOMPARE(first.quantity, QStringLiteral("2.0"));
    // The unit is written as "Pcs" although the source line says "Box". Likewise the line's rate
    // of 18 does not reach the tax columns, which hold "0%" and "0.00".
    QCOMPARE(first.quantityType, QStringLiteral("Pcs"));
    QCOMPARE(first.rate, QStringLiteral("150.0"));
    QCOMPARE(first.amount, QStringLiteral("300.0"));
    QCOMPARE(first.total, QStringLiteral("300.0"));
    for (const QString &rate : {first.gstRate, first.cgstRate, first.sgstRate, first.igstRate})
        QCOMPARE(rate, QStringLiteral("0%"));
    for (const QString &value : {first.discount, first.taxableValue, first.gstAmount, first.cgstAmount,
                                 first.sgstAmount, first.igstAmount})
        QCOMPARE(value, QStringLiteral("0.00"));
    // Only the first line was given an HSN code, so the second checks that an absent code becomes
    // empty text.
    QCOMPARE(t.items.at(1).hsnSac, QString());
    QCOMPARE(t.items.at(2).sno, QStringLiteral("3"));
}

void TstInvoiceTemplateModel::fromRegularInvoiceDefaults()
{
    // Resets the optional fields, so that each value checked for them below can come only from the
    // conversion's own defaults.
    Invoice inv = invoice(QStringLiteral("1"), 1);
    inv.billType.reset();
    inv.cgstAmount.reset();
    inv.sgstAmount.reset();
    inv.paidAmount.reset();
    inv.dueAmount.reset();
    inv.paymentMode.reset();
    inv.clientGstNumber.reset();
    inv.date = QDateTime(QDate(2025, 12, 31), QTime(23, 59));

    const InvoiceTemplate t = InvoiceTemplate::fromRegularInvoice(inv);
    QCOMPARE(t.invoiceType, QStringLiteral("TAX INVOICE"));
    QCOMPARE(t.cgstAmount, QStringLiteral("0"));
    QCOMPARE(t.sgstAmount, QStringLiteral("0"));
    QCOMPARE(t.paidAmount, std::optional<QString>(QStringLiteral("0")));
    QCOMPARE(t.balanceAmount, std::optional<QString>(QStringLiteral("0")));
    QCOMPARE(t.paymentMode, std::optional<QString>(QStringLiteral("Cash")));
    // Qt treats a null QString and an empty one as equal, so this accepts either.
    QCOMPARE(t.customerGst, QString());
    QCOMPARE(t.time, QStringLiteral("23:59"));
}

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included at the
// end for its meta-object code to be built.
TAMRIVO_TEST_GUILESS_MAIN(TstInvoiceTemplateModel)
} // namespace tst_invoice_template_model
#include "tst_invoice_template_model.moc"
