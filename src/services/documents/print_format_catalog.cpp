/*
 * Holds the fixed table of invoice layouts and answers lookups on it. build() makes the rows once,
 * through row() and plain(), and all() keeps that one list for the rest of the run. find() and
 * menuRows() both read it through all() and hand out copies, so a caller can't alter the table.
 * The row order is data in itself: all() returns it unchanged, while menuRows() sorts a list of
 * its own.
 */
#include "services/documents/print_format_catalog.h"

#include <algorithm>

namespace {

PrintFormat row(const char *key, const char *name, const char *menuLabel, const char *service,
                const char *prefix)
{
    // The values fill PrintFormat by position, so they must follow the order of the struct's
    // fields. All five are QStrings, so two swapped arguments would still compile and put, say,
    // the file prefix where the service name belongs.
    return {QString::fromUtf8(key), QString::fromUtf8(name), QString::fromUtf8(menuLabel),
            QString::fromUtf8(service), QString::fromUtf8(prefix)};
}

// A row whose menu label is its display name.
PrintFormat plain(const char *key, const char *name, const char *service, const char *prefix)
{
    return row(key, name, name, service, prefix);
}

QList<PrintFormat> build()
{
    // Keys must stay unique, because find() stops at the first match. Service and prefix need not
    // be: the three thermal rows share both.
    return {
        row("a4", "A4 Default", "A4 size", "PdfService", "Invoice_"),
        row("thermal80", "Thermal 80 mm", "", "ThermalPdfService", "Thermal_Invoice_"),
        row("thermal58", "Thermal 58 mm", "", "ThermalPdfService", "Thermal_Invoice_"),
        row("thermal", "Thermal", "Thermal printer", "ThermalPdfService", "Thermal_Invoice_"),
        row("modern", "Modern", "Modern layout", "ModernPdfService", "Modern_Invoice_"),
        plain("elegant", "Elegant", "ElegantPdfService", "Elegant_Invoice_"),
        plain("minimal", "Minimal", "MinimalPdfService", "Minimal_Invoice_"),
        plain("classic", "Classic", "ClassicPdfService", "Classic_Invoice_"),
        plain("dark", "Dark", "DarkPdfService", "Dark_Invoice_"),
        plain("bold", "Bold", "BoldPdfService", "Bold_Invoice_"),
        plain("fresh", "Fresh", "FreshPdfService", "Fresh_Invoice_"),
        plain("royal", "Royal", "RoyalPdfService", "Royal_Invoice_"),
        plain("ocean", "Ocean", "OceanPdfService", "Ocean_Invoice_"),
        plain("sunset", "Sunset", "SunsetPdfService", "Sunset_Invoice_"),
        plain("slate", "Slate", "SlatePdfService", "Slate_Invoice_"),
        plain("candy", "Candy", "CandyPdfService", "Candy_Invoice_"),
        plain("emerald", "Emerald", "EmeraldPdfService", "Emerald_Invoice_"),
        plain("ruby", "Ruby", "RubyPdfService", "Ruby_Invoice_"),
        plain("amber", "Amber", "AmberPdfService", "Amber_Invoice_"),
        plain("sky", "Sky", "SkyPdfService", "Sky_Invoice_"),
        plain("violet", "Violet", "VioletPdfService", "Violet_Invoice_"),
        plain("teal", "Teal", "TealPdfService", "Teal_Invoice_"),
        plain("lime", "Lime", "LimePdfService", "Lime_Invoice_"),
        plain("rose", "Rose", "RosePdfService", "Rose_Invoice_"),
        plain("mint", "Mint", "MintPdfService", "Mint_Invoice_"),
        plain("coral", "Coral", "CoralPdfService", "Coral_Invoice_"),
        plain("graphite3d", "Graphite 3D", "Graphite3dPdfService", "Graphite3D_Invoice_"),
        plain("sapphire3d", "Sapphire 3D", "Sapphire3dPdfService", "Sapphire3D_Invoice_"),
        plain("gold3d", "Gold 3D", "Gold3dPdfService", "Gold3D_Invoice_"),
        plain("platinum3d", "Platinum 3D", "Platinum3dPdfService", "Platinum3D_Invoice_"),
        plain("onyx3d", "Onyx 3D", "Onyx3dPdfService", "Onyx3D_Invoice_"),
        plain("bronze3d", "Bronze 3D", "Bronze3dPdfService", "Bronze3D_Invoice_"),
        plain("fluppy", "Fluppy", "FluppyPdfService", "Fluppy_Invoice_"),
    };
}

} // namespace

namespace PrintFormatCatalog {

const QList<PrintFormat> &all()
{
    // Built on the first call and kept until the program ends, so references into it stay valid
    // between calls. C++ runs this initialisation once even when several threads arrive together.
    static const QList<PrintFormat> rows = build();
    return rows;
}

std::optional<PrintFormat> find(const QString &key)
{
    // The comparison is case-sensitive: "A4" does not find "a4" and ends at the nullopt below.
    for (const PrintFormat &f : all())
        if (f.key == key)
            return f;
    return std::nullopt;
}

QList<PrintFormat> menuRows()
{
    // A separate list, because the sort must not disturb the picker order kept by all(). Rows with
    // equal labels would stay in picker order, since the sort is stable.
    QList<PrintFormat> rows;
    for (const PrintFormat &f : all())
        if (!f.menuLabel.isEmpty())
            rows.append(f);
    // QString's operator< compares UTF-16 code units, case-sensitively.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const PrintFormat &a, const PrintFormat &b) { return a.menuLabel < b.menuLabel; });
    return rows;
}

} // namespace PrintFormatCatalog
