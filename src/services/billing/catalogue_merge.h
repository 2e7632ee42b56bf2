#pragma once

#include "models/invoice.h"
#include "models/item.h"

#include <QList>
#include <QString>
#include <QStringList>

// Bringing a bill's item rows in line with a pick from the catalogue: rows match items by
// description (trimmed, any case) and price, blank rows are dropped, rows of items the user
// un-ticked go, newly ticked items become rows. The invoice form and Fast Bill differ only in
// which rows count as blank and in what a new row carries.
namespace CatalogueMerge {

enum class Screen { InvoiceForm, FastBill };

// One row as the screen holds it: its line (rebuilt from the texts on every change) and the
// texts of its quantity and price fields.
struct Row {
    InvoiceItem line;
    QString quantityText;
    QString priceText;
};

bool matches(const InvoiceItem &line, const Item &item);

// What a pick is compared with: the loaded items, then the stored ones that some line matches
// and that are not loaded (an item on the bill shows ticked wherever it is in the catalogue).
// A failed read leaves the loaded items alone.
QList<Item> catalogueOf(const QList<InvoiceItem> &lines, const QList<Item> &loaded);

// The ids of the catalogue items that some row matches, in catalogue order.
QStringList preselectedIds(const QList<InvoiceItem> &lines, const QList<Item> &catalogue);

// Invoice form: no description, no price, or both quantity and price 0.
// Fast Bill: no description, and either no price or both quantity and price 0.
bool isBlank(const Row &row, Screen screen);

struct Result {
    // Indices of the rows to remove, highest first, so they can be removed one by one.
    QList<int> removed;
    // The rows to append, in this order.
    QList<InvoiceItem> added;
};

// `catalogue` is the list the preselection was computed from; `answer` the picker's items.
Result merge(const QList<Row> &rows, const QStringList &preselected, const QList<Item> &catalogue,
             const QList<Item> &answer, Screen screen);

// The row a catalogue item becomes.
InvoiceItem lineFor(const Item &item, Screen screen);
// The quantity text of a new row: "2" / "1.5" on the form, "2.0" / "1.5" on Fast Bill.
QString quantityText(double quantity, Screen screen);

} // namespace CatalogueMerge
