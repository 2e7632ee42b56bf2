/*
 * Pins down the catalogue of print formats: its order, the fields of each row, the lookup by key
 * and the menu made from it. The expected rows are written out in full and compared by position,
 * so moving or renaming a format fails here. The menu test then checks that two rows are held back
 * and that the others are sorted by label.
 */
#include "services/documents/print_format_catalog.h"
#include "test_main.h"

#include <QtTest>

namespace tst_print_format_catalog {

class TstPrintFormatCatalog : public QObject {
    Q_OBJECT
private slots:
    void rowsInPickerOrder_data();
    void rowsInPickerOrder();
    void keysAreExact();
    void menuOffersLabelledRowsSorted();
};

void TstPrintFormatCatalog::rowsInPickerOrder_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("menuLabel");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("position");
    // A plain form for the table below. Its five texts go, in order, to the key, name, menuLabel,
    // service and prefix columns.
    struct R { const char *k, *n, *m, *s, *p; };
    // The order of these rows is part of what is tested. A new format needs a row at the right
    // place here, a higher count in rowsInPickerOrder and, if the menu offers it, a higher count
    // in menuOffersLabelledRowsSorted.
    const R rows[] = {
        {"a4", "A4 Default", "A4 size", "PdfService", "Invoice_"},
        {"thermal80", "Thermal 80 mm", "", "ThermalPdfService", "Thermal_Invoice_"},
        {"thermal58", "Thermal 58 mm", "", "ThermalPdfService", "Thermal_Invoice_"},
        {"thermal", "Thermal", "Thermal printer", "ThermalPdfService", "Thermal_Invoice_"},
        {"modern", "Modern", "Modern layout", "ModernPdfService", "Modern_Invoice_"},
        {"elegant", "Elegant", "Elegant", "ElegantPdfService", "Elegant_Invoice_"},
        {"minimal", "Minimal", "Minimal", "MinimalPdfService", "Minimal_Invoice_"},
        {"classic", "Classic", "Classic", "ClassicPdfService", "Classic_Invoice_"},
        {"dark", "Dark", "Dark", "DarkPdfService", "Dark_Invoice_"},
        {"bold", "Bold", "Bold", "BoldPdfService", "Bold_Invoice_"},
        {"fresh", "Fresh", "Fresh", "FreshPdfService", "Fresh_Invoice_"},
        {"royal", "Royal", "Royal", "RoyalPdfService", "Royal_Invoice_"},
        {"ocean", "Ocean", "Ocean", "OceanPdfService", "Ocean_Invoice_"},
        {"sunset", "Sunset", "Sunset", "SunsetPdfService", "Sunset_Invoice_"},
        {"slate", "Slate", "Slate", "SlatePdfService", "Slate_Invoice_"},
        {"candy", "Candy", "Candy", "CandyPdfService", "Candy_Invoice_"},
        {"emerald", "Emerald", "Emerald", "EmeraldPdfService", "Emerald_Invoice_"},
        {"ruby", "Ruby", "Ruby", "RubyPdfService", "Ruby_Invoice_"},
        {"amber", "Amber", "Amber", "AmberPdfService", "Amber_Invoice_"},
        {"sky", "Sky", "Sky", "SkyPdfService", "Sky_Invoice_"},
        {"violet", "Violet", "Violet", "VioletPdfService", "Violet_Invoice_"},
        {"teal", "Teal", "Teal", "TealPdfService", "Teal_Invoice_"},
        {"lime", "Lime", "Lime", "LimePdfService", "Lime_Invoice_"},
        {"rose", "Rose", "Rose", "RosePdfService", "Rose_Invoice_"},
        {"mint", "Mint", "Mint", "MintPdfService", "Mint_Invoice_"},
        {"coral", "Coral", "Coral", "CoralPdfService", "Coral_Invoice_"},
        {"graphite3d", "Graphite 3D", "Graphite 3D", "Graphite3dPdfService", "Graphite3D_Invoice_"},
        {"sapphire3d", "Sapphire 3D", "Sapphire 3D", "Sapphire3dPdfService", "Sapphire3D_Invoice_"},
        {"gold3d", "Gold 3D", "Gold 3D", "Gold3dPdfService", "Gold3D_Invoice_"},
        {"platinum3d", "Platinum 3D", "Platinum 3D", "Platinum3dPdfService", "Platinum3D_Invoice_"},
        {"onyx3d", "Onyx 3D", "Onyx 3D", "Onyx3dPdfService", "Onyx3D_Invoice_"},
        {"bronze3d", "Bronze 3D", "Bronze 3D", "Bronze3dPdfService", "Bronze3D_Invoice_"},
        {"fluppy", "Fluppy", "Fluppy", "FluppyPdfService", "Fluppy_Invoice_"},
    };
    // Counts up as rows are added, so a4 is expected at position 0 and fluppy, the last of the 33,
    // at 32.
    int position = 0;
    for (const R &r : rows)
        QTest::newRow(r.k) << QString::fromUtf8(r.k) << QString::fromUtf8(r.n) << QString::fromUtf8(r.m)
                           << QString::fromUtf8(r.s) << QString::fromUtf8(r.p) << position++;
}

void TstPrintFormatCatalog::rowsInPickerOrder()
{
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(QString, menuLabel);
    QFETCH(QString, service);
    QFETCH(QString, prefix);
    QFETCH(int, position);
    // The size is checked first because at() must not be given a position past the end. A failure
    // here ends the run of this row.
    QCOMPARE(PrintFormatCatalog::all().size(), 33);
    // The key is compared before the other fields, so a row out of place is reported by its key.
    QCOMPARE(PrintFormatCatalog::all().at(position).key, key);
    const PrintFormat &row = PrintFormatCatalog::all().at(position);
    QCOMPARE(row.name, name);
    QCOMPARE(row.menuLabel, menuLabel);
    QCOMPARE(row.service, service);
    QCOMPARE(row.filePrefix, prefix);
    // Looking the format up by key must lead to the same service as reading it by position.
    QCOMPARE(PrintFormatCatalog::find(key)->service, service);

}

// Lookup respects letter case, so "Modern" and "A4" find nothing although "modern" and "a4" exist.
// A key that is not known gives a result that tests as false, so callers can check it before use.
void TstPrintFormatCatalog::keysAreExact()
{
    QVERIFY(PrintFormatCatalog::find(QStringLiteral("modern")));
    QVERIFY(!PrintFormatCatalog::find(QStringLiteral("Modern")));
    QVERIFY(!PrintFormatCatalog::find(QStringLiteral("A4")));
    QVERIFY(!PrintFormatCatalog::find(QString()));
    QCOMPARE(PrintFormatCatalog::defaultKey(), QStringLiteral("a4"));
}

void TstPrintFormatCatalog::menuOffersLabelledRowsSorted()
{
    // Holds 33 - 2 = 31 rows, since the thermal80 and thermal58 formats are not offered.
    const QList<PrintFormat> menu = PrintFormatCatalog::menuRows();
    QStringList labels;
    for (const PrintFormat &f : menu)
        labels << f.menuLabel;
    QCOMPARE(labels.size(), 31);
    QCOMPARE(labels.first(), QStringLiteral("A4 size"));
    // Violet comes last because no other label starts with a letter after V.
    QCOMPARE(labels.last(), QStringLiteral("Violet"));
    // Code-unit order puts "Thermal printer" after "Teal" and "Sunset", and "Modern layout" before "Ocean".
    QVERIFY(labels.indexOf(QStringLiteral("Teal")) < labels.indexOf(QStringLiteral("Thermal printer")));
    // These two share "Min" and differ at the fourth letter, where "i" comes before "t".
    QVERIFY(labels.indexOf(QStringLiteral("Minimal")) < labels.indexOf(QStringLiteral("Mint")));
    QVERIFY(labels.indexOf(QStringLiteral("Mint")) < labels.indexOf(QStringLiteral("Modern layout")));
    // The checks above name a few pairs; this one covers the whole list. std::sort compares
    // QStrings by code unit and not by the rules of a language, so the menu has to be sorted in
    // the same way.
    QStringList sorted = labels;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(labels, sorted);
    // The two sized thermal formats stay in the catalogue and can be found by key, but the menu
    // must show only the general "thermal" entry.
    for (const PrintFormat &f : menu)
        QVERIFY(f.key != QLatin1String("thermal80") && f.key != QLatin1String("thermal58"));
}

TAMRIVO_TEST_GUILESS_MAIN(TstPrintFormatCatalog)
} // namespace tst_print_format_catalog
#include "tst_print_format_catalog.moc"
