#pragma once

#include <QList>
#include <QString>
#include <optional>

// One layout of the catalogue: the key stored on bills and as the account's default.
struct PrintFormat {
    QString key;
    QString name;       // as the template picker shows it
    QString menuLabel;  // the invoice detail menu's label; empty when the row is not offered there
    QString service;    // the layout service's class name
    QString filePrefix; // start of the written file's name
};

// The ordered table of layouts (the template picker's order).
namespace PrintFormatCatalog {
// All 33 rows in picker order.
const QList<PrintFormat> &all();
// The row of a key (compared exactly), or none.
std::optional<PrintFormat> find(const QString &key);
// The invoice detail screen's layout menu: every row with a menu label, sorted by label
// in code-unit order ("A4 size" first).
QList<PrintFormat> menuRows();
// The key of the default layout.
inline QString defaultKey() { return QStringLiteral("a4"); }
} // namespace PrintFormatCatalog
