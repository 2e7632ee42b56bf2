/*
 * Checks how items ticked in a catalogue are reconciled with the rows already on a bill. Short
 * text specs become rows, their lines are matched against a fixed three-item catalogue to find
 * what starts out ticked, and merge() compares that with the picked items to say which rows go and
 * what is added. The invoice form and the Fast Bill screen are both covered, since they differ in
 * what counts as a blank row and in how a new row is filled.
 */
#include "services/billing/catalogue_merge.h"
#include "test_main.h"

#include <QtTest>

Q_DECLARE_METATYPE(CatalogueMerge::Screen)

namespace tst_catalogue_merge {

using CatalogueMerge::Row;
using CatalogueMerge::Screen;

namespace {

// The defaults suit cases where only name and price matter. Passing std::nullopt as the unit gives
// an item with no unit at all, which is not the same as an empty one.
Item item(const QString &id, const QString &name, double price, std::optional<QString> unit = QStringLiteral("Pcs"),
          double quantity = 1)
{
    Item i;
    i.id = id;
    i.description = name;
    i.price = price;
    i.type = unit;
    i.quantity = quantity;
    return i;
}

// "description|quantity|price" as typed.
Row row(const QString &spec)
{
    // value() gives an empty string for a part that is not there, so a short spec yields empty
    // texts instead of reading past the list.
    const QStringList p = spec.split(QLatin1Char('|'));
    Row r;
    r.line.description = p.value(0);
    r.quantityText = p.value(1);
    r.priceText = p.value(2);
    // Empty text converts to 0, so "|1|" and "|1|0" both get unit price 0. Only priceText still
    // tells a price never typed from a typed zero, and the blank-row cases depend on that.
    r.line.quantity = r.quantityText.trimmed().toDouble();
    r.line.unitPrice = r.priceText.trimmed().toDouble();
    return r;
}

// Keeps the order of the specs, so a position in the list is the row number that the expected
// removals refer to.
QList<Row> rows(const QStringList &specs)
{
    QList<Row> out;
    for (const QString &s : specs)
        out << row(s);
    return out;
}

QStringList descriptions(const QList<InvoiceItem> &lines)
{
    QStringList out;
    for (const InvoiceItem &l : lines)
        out << l.description;
    return out;
}

// The order tea, bun, jam matters: preselected ids and added rows are expected in catalogue order,
// whatever the order of the rows on the bill.
const QList<Item> kCatalogue = {item(QStringLiteral("tea"), QStringLiteral("Tea"), 10),
                                item(QStringLiteral("bun"), QStringLiteral("Bun"), 15),
                                item(QStringLiteral("jam"), QStringLiteral("Jam"), 120)};

} // namespace

// QtTest runs a slot once for each row its _data partner adds, so a new case normally needs only a
// new table row.
class TstCatalogueMerge : public QObject {
    Q_OBJECT
private slots:
    // Pins both sides of the price tolerance: 0.00004 away from 10 still matches, 0.0002 away does
    // not. "Green Tea" shows that containing the item's name is not enough.
    void matching_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<double>("price");
        QTest::addColumn<bool>("matches");
        QTest::newRow("same") << QStringLiteral("Tea") << 10.0 << true;
        QTest::newRow("case and blanks") << QStringLiteral("  tea ") << 10.00004 << true;
        QTest::newRow("other price") << QStringLiteral("Tea") << 12.0 << false;
        QTest::newRow("price just off") << QStringLiteral("Tea") << 10.0002 << false;
        QTest::newRow("other name") << QStringLiteral("Green Tea") << 10.0 << false;
    }

    void matching()
    {
        QFETCH(QString, description);
        QFETCH(double, price);
        QFETCH(bool, matches);
        InvoiceItem line;
        line.description = description;
        line.unitPrice = price;
        line.itemId = QStringLiteral("somethingElse"); // the id plays no part
        QCOMPARE(CatalogueMerge::matches(line, kCatalogue.first()), matches);
    }

    void preselection()
    {
        QList<InvoiceItem> lines;
        for (const Row &r : rows({QStringLiteral("jam|1|120"), QStringLiteral(" TEA |2|10"), QStringLiteral("Bun|1|16")}))
            lines << r.line;
        // Jam is typed before tea but comes out after it, because the result follows the
        // catalogue. Bun is left out, as its 16 differs from the catalogue's 15. That same price
        // keeps the next check empty, where bun is the single item loaded.
        QCOMPARE(CatalogueMerge::preselectedIds(lines, kCatalogue), (QStringList{QStringLiteral("tea"), QStringLiteral("jam")}));
        // Items not loaded are never preselected.
        QCOMPARE(CatalogueMerge::preselectedIds(lines, {kCatalogue.at(1)}), QStringList{});
    }

    // In these rows the form calls a row blank when it lacks a description, a typed price or a
    // quantity above zero. Fast Bill needs the description to be missing as well, and then either
    // no typed price or zero for both numbers: "|0|5" and "|1|0" are kept there.
    void blankRows_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("formBlank");
        QTest::addColumn<bool>("fastBillBlank");
        QTest::newRow("untouched") << QStringLiteral("|1|") << true << true;
        QTest::newRow("description, no price") << QStringLiteral("Tuition Fee|1|") << true << false;
        QTest::newRow("half quantity, price 0") << QStringLiteral("Pen|0.5|0") << false << false;
        QTest::newRow("zero and zero") << QStringLiteral("Pen|0|0") << true << false;
        QTest::newRow("no description, price 5, qty 0") << QStringLiteral("|0|5") << true << false;
        QTest::newRow("no description, price 0, qty 1") << QStringLiteral("|1|0") << true << false;
        QTest::newRow("no description, both 0") << QStringLiteral("|0|0") << true << true;
        QTest::newRow("full") << QStringLiteral("Pen|2|5") << false << false;
    }

    // The two screens count different rows as blank.
    void blankRows()
    {
        QFETCH(QString, row);
        QFETCH(bool, formBlank);
        QFETCH(bool, fastBillBlank);
        // The local variable fetched from the table hides the helper of the same name, so the call
        // has to be qualified.
        QCOMPARE(CatalogueMerge::isBlank(tst_catalogue_merge::row(row), Screen::InvoiceForm), formBlank);
        QCOMPARE(CatalogueMerge::isBlank(tst_catalogue_merge::row(row), Screen::FastBill), fastBillBlank);
    }

    // Removed rows are numbered from the highest down, so a caller can take them out one after
    // another without shifting those still to go: with {2, 0}, removing row 2 leaves row 0 in
    // place.
    void merging_data()
    {
        QTest::addColumn<int>("screen");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("answer"); // item ids
        QTest::addColumn<QList<int>>("removed");
        QTest::addColumn<QStringList>("added");
        // The column is declared as int, so the enum is converted here and turned back with
        // Screen(screen) in the test.
        const int form = int(Screen::InvoiceForm);
        const int fast = int(Screen::FastBill);
        QTest::newRow("blank row replaced by two items")
            << form << QStringList{QStringLiteral("|1|")} << QStringList{QStringLiteral("tea"), QStringLiteral("jam")}
            << QList<int>{0} << QStringList{QStringLiteral("Tea"), QStringLiteral("Jam")};
        // Tea starts out ticked and stays ticked, so its row is neither removed nor added again,
        // and the typed quantity of 7 survives.
        QTest::newRow("kept item row stays, with its quantity")
            << form << QStringList{QStringLiteral("Tea|7|10")} << QStringList{QStringLiteral("tea")} << QList<int>{}
            << QStringList{};
        // Rows 0 and 2 both match tea, the second despite its case and trailing blank, so one
        // untick drops both. Bun was ticked before and after and is left alone.
        QTest::newRow("untick removes every matching row, typed ones too")
            << form << QStringList{QStringLiteral("Tea|1|10"), QStringLiteral("Bun|1|15"), QStringLiteral("tea |3|10")}
            << QStringList{QStringLiteral("bun")} << QList<int>{2, 0} << QStringList{};
        // At 12 the row is not the catalogue's tea at 10, so tea starts unticked. Ticking it adds
        // a fresh row and the edited one stays.
        QTest::newRow("changed price no longer matches: a second row")
            << form << QStringList{QStringLiteral("Tea|1|12")} << QStringList{QStringLiteral("tea")} << QList<int>{}
            << QStringList{QStringLiteral("Tea")};
        // Row 0 has no typed price and is blank on the form. Row 1 has a typed 0 and half a unit,
        // so it stays.
        QTest::newRow("rows with a name and no price go on the form")
            << form << QStringList{QStringLiteral("Admission Fee|1|"), QStringLiteral("Pen|0.5|0")}
            << QStringList{QStringLiteral("bun")} << QList<int>{0} << QStringList{QStringLiteral("Bun")};
        QTest::newRow("fast bill keeps a named row without price")
            << fast << QStringList{QStringLiteral("Admission Fee|1|"), QStringLiteral("|0|0")}
            << QStringList{QStringLiteral("bun")} << QList<int>{1} << QStringList{QStringLiteral("Bun")};
        // Row 0 goes because it is blank, row 1 because tea was unticked. "Own" matches nothing in
        // the catalogue, so no tick can remove it.
        QTest::newRow("nothing ticked on fast bill")
            << fast << QStringList{QStringLiteral("|1|"), QStringLiteral("Tea|2|10"), QStringLiteral("Own|1|3")}
            << QStringList{} << QList<int>{1, 0} << QStringList{};
    }

    void merging()
    {
        QFETCH(int, screen);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, answer);
        QFETCH(QList<int>, removed);
        QFETCH(QStringList, added);
        const QList<Row> current = tst_catalogue_merge::rows(rows);
        QList<InvoiceItem> lines;
        for (const Row &r : current)
            lines << r.line;
        // Worked out from the same rows instead of being listed in the table. merge() can then
        // tell an item that was unticked from one that was never on the bill.
        const QStringList preselected = CatalogueMerge::preselectedIds(lines, kCatalogue);
        QList<Item> picked;
        // Walking the catalogue puts the picked items in its order, so the order of ids in the
        // answer column has no effect.
        for (const Item &i : kCatalogue) {
            if (answer.contains(i.id))
                picked << i;
        }
        const CatalogueMerge::Result r = CatalogueMerge::merge(current, preselected, kCatalogue, picked, Screen(screen));
        QCOMPARE(r.removed, removed);
        QCOMPARE(descriptions(r.added), added);
        // An added row must carry its item's id; cases that add nothing pass through this loop
        // untouched.
        for (const InvoiceItem &l : r.added)
            QVERIFY(l.itemId.has_value());
    }

    void newRows_data()
    {
        QTest::addColumn<int>("screen");
        QTest::addColumn<QVariant>("unit"); // invalid: none
        QTest::addColumn<QVariant>("custom");
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QString>("rowUnit");
        QTest::addColumn<QVariant>("rowCustom");
        QTest::addColumn<QString>("quantityText");
        QTest::addColumn<bool>("hsnCopied");
        const int form = int(Screen::InvoiceForm);
        const int fast = int(Screen::FastBill);
        // The same quantity is written differently by screen: the form drops a zero fraction and
        // shows "2", while Fast Bill keeps one decimal and shows "1.0" for 1.
        QTest::newRow("form, whole quantity") << form << QVariant(QStringLiteral("Kg")) << QVariant() << 2.0
                                              << QStringLiteral("Kg") << QVariant() << QStringLiteral("2") << false;
        QTest::newRow("form, fraction") << form << QVariant(QStringLiteral("Kg")) << QVariant() << 1.5
                                        << QStringLiteral("Kg") << QVariant() << QStringLiteral("1.5") << false;
        QTest::newRow("fast bill, whole quantity") << fast << QVariant(QStringLiteral("Pcs")) << QVariant() << 1.0
                                                   << QStringLiteral("Pcs") << QVariant() << QStringLiteral("1.0") << true;
        // An item without a unit still gets one on its row, the word "Unit".
        QTest::newRow("no unit") << form << QVariant() << QVariant() << 1.0 << QStringLiteral("Unit") << QVariant()
                                 << QStringLiteral("1") << false;
        QTest::newRow("other, custom with blanks") << fast << QVariant(QStringLiteral("Other"))
                                                   << QVariant(QStringLiteral("  Coil ")) << 1.0 << QStringLiteral("Other")
                                                   << QVariant(QStringLiteral("Coil")) << QStringLiteral("1.0") << true;
        // A custom unit of blanks alone counts as none, so the row's custom unit must be absent,
        // not an empty string.
        QTest::newRow("other, blank custom") << form << QVariant(QStringLiteral("Other")) << QVariant(QStringLiteral("  "))
                                             << 1.0 << QStringLiteral("Other") << QVariant() << QStringLiteral("1") << false;
    }

    void newRows()
    {
        QFETCH(int, screen);
        QFETCH(QVariant, unit);
        QFETCH(QVariant, custom);
        QFETCH(double, quantity);
        QFETCH(QString, rowUnit);
        QFETCH(QVariant, rowCustom);
        QFETCH(QString, quantityText);
        QFETCH(bool, hsnCopied);
        Item i = item(QStringLiteral("x"), QStringLiteral("Rope"), 120,
                      unit.isValid() ? std::optional<QString>(unit.toString()) : std::nullopt, quantity);
        if (custom.isValid())
            i.customType = custom.toString();
        // Set for each case, so whether the row has a code depends on the screen alone: Fast Bill
        // copies it, the form leaves it out.
        i.hsnSacCode = QStringLiteral("5607");
        const InvoiceItem line = CatalogueMerge::lineFor(i, Screen(screen));
        QCOMPARE(line.quantityType, rowUnit);
        // Comparing optionals keeps an absent custom unit apart from an empty one.
        QCOMPARE(line.customQuantityType,
                 rowCustom.isValid() ? std::optional<QString>(rowCustom.toString()) : std::nullopt);
        QCOMPARE(line.quantity, quantity);
        QCOMPARE(line.unitPrice, 120.0);
        // The total is already multiplied out on the new row: 1.5 at 120 gives 180.
        QCOMPARE(line.total, 120.0 * quantity);
        QCOMPARE(line.itemId, std::optional<QString>(QStringLiteral("x")));
        QCOMPARE(line.itemGstRate, std::nullopt);
        QCOMPARE(line.hsnSacCode.has_value(), hsnCopied);
        QCOMPARE(CatalogueMerge::quantityText(quantity, Screen(screen)), quantityText);
    }
};

// The test class lives in a .cpp file, so moc's output has to be included after its definition, as
// the last line does.
TAMRIVO_TEST_GUILESS_MAIN(TstCatalogueMerge)
} // namespace tst_catalogue_merge
#include "tst_catalogue_merge.moc"
