/*
 * Compares a bill's rows with catalogue items and works out which rows to remove and which to
 * append. catalogueOf widens the loaded items with stored ones the bill already uses, and
 * preselectedIds finds the items to show ticked. merge then takes both lists with the picker's
 * answer and returns a Result without touching the rows. All of them rely on matches, so the same
 * pair of description and price decides at each stage.
 */
#include "services/billing/catalogue_merge.h"

#include "platform/log.h"
#include "models/item_row.h"
#include "services/billing/invoice_totals.h"
#include "services/storage/database_helper.h"
#include "utils/format.h"

#include <QSet>

#include <cmath>

namespace CatalogueMerge {

// Prices are doubles, so they are compared within a small tolerance: 10 and 10.00005 match, 10 and
// 10.01 do not. The item id plays no part, so a row whose description or price was edited no
// longer belongs to its item.
bool matches(const InvoiceItem &line, const Item &item)
{
    return line.description.trimmed().toLower() == item.description.trimmed().toLower()
        && std::abs(line.unitPrice - item.price) < 0.0001;
}

QList<Item> catalogueOf(const QList<InvoiceItem> &lines, const QList<Item> &loaded)
{
    QStringList descriptions;
    for (const InvoiceItem &line : lines) {
        if (!line.description.trimmed().isEmpty())
            descriptions << line.description;
    }
    QList<Item> out = loaded;
    // With no description to look up, the database is not asked at all.
    if (descriptions.isEmpty())
        return out;
    QSet<QString> held;
    for (const Item &item : loaded)
        held.insert(item.id);
    try {
        for (const QVariantMap &row : DatabaseHelper::instance().getItemsByDescriptions(descriptions)) {
            const Item item = ItemRow::fromMap(row);
            if (held.contains(item.id))
                continue;
            for (const InvoiceItem &line : lines) {
                // The query goes by description alone, so the price still has to be checked here.
                // An item of the same name at another price stays out.
                if (matches(line, item)) {
                    out << item;
                    // Recording the id keeps an item from being appended twice if its row comes
                    // back again.
                    held.insert(item.id);
                    break;
                }
            }
        }
    } catch (const std::exception &e) {
        // The bill can still be edited without the stored items, so the error is logged and
        // whatever is in the list so far is returned.
        Log::error(QStringLiteral("Error reading the catalogue items of the bill"), e);
    }
    return out;
}

// Each item is tested on its own, so one row ticks every item that shares its description and
// price.
QStringList preselectedIds(const QList<InvoiceItem> &lines, const QList<Item> &catalogue)
{
    QStringList ids;
    for (const Item &item : catalogue) {
        if (ids.contains(item.id))
            continue;
        for (const InvoiceItem &line : lines) {
            if (matches(line, item)) {
                ids << item.id;
                break;
            }
        }
    }
    return ids;
}

// "Tea" without a price is blank on the invoice form but kept on Fast Bill. "Tea" with quantity 2
// and price 0 is kept on both, since only one of the numbers is 0.
bool isBlank(const Row &row, Screen screen)
{
    const bool noDescription = row.line.description.trimmed().isEmpty();
    const bool noPrice = row.priceText.trimmed().isEmpty();
    const bool bothZero = InvoiceTotals::number(row.quantityText) == 0 && InvoiceTotals::number(row.priceText) == 0;
    if (screen == Screen::InvoiceForm)
        return noDescription || noPrice || bothZero;
    return noDescription && (noPrice || bothZero);
}

InvoiceItem lineFor(const Item &item, Screen screen)
{
    InvoiceItem line;
    line.description = item.description;
    line.quantity = item.quantity;
    line.quantityType = item.type.value_or(QStringLiteral("Unit"));
    // The custom unit is taken only when the unit is "Other" and the text is more than blanks.
    if (line.quantityType == QLatin1String("Other") && item.customType && !item.customType->trimmed().isEmpty())
        line.customQuantityType = item.customType->trimmed();
    line.unitPrice = item.price;
    line.total = InvoiceTotals::lineTotal(item.quantity, item.price);
    line.itemId = item.id;
    if (screen == Screen::FastBill)
        line.hsnSacCode = item.hsnSacCode;
    return line;
}

QString quantityText(double quantity, Screen screen)
{
    if (screen == Screen::InvoiceForm && std::floor(quantity) == quantity && std::abs(quantity) < 1e15)
        return QString::number(qint64(quantity));
    return Numbers::shortest(quantity);
}

// Runs in a fixed order: blank rows go first, then rows of un-ticked items, and only then are
// ticked items compared with what is left. A row that matches no preselected item is never taken
// for un-ticked, so hand-typed lines survive.
Result merge(const QList<Row> &rows, const QStringList &preselected, const QList<Item> &catalogue,
             const QList<Item> &answer, Screen screen)
{
    // Work on the original positions of the rows that are still there.
    QList<int> kept;
    for (int i = 0; i < rows.size(); ++i)
        kept << i;
    Result result;
    // Walking from the end keeps the positions still to be visited valid after removeAt.
    for (int k = int(kept.size()) - 1; k >= 0; --k) {
        if (isBlank(rows.at(kept.at(k)), screen)) {
            result.removed << kept.at(k);
            kept.removeAt(k);
        }
    }
    QStringList answered;
    for (const Item &item : answer)
        answered << item.id;
    // Un-ticked means preselected before and absent from the answer. Every row matching such an
    // item goes, repeated ones included.
    for (const QString &id : preselected) {
        if (answered.contains(id))
            continue;
        const auto found = std::find_if(catalogue.begin(), catalogue.end(), [&](const Item &i) { return i.id == id; });
        if (found == catalogue.end())
            continue;
        for (int k = int(kept.size()) - 1; k >= 0; --k) {
            if (matches(rows.at(kept.at(k)).line, *found)) {
                result.removed << kept.at(k);
                kept.removeAt(k);
            }
        }
    }
    // Each pass adds its own descending run, so the whole is out of order: blanks at 3 and 0 and
    // an un-ticked row at 2 give 3, 0, 2. Sorted to 3, 2, 0, removing one row never shifts the
    // next.
    std::sort(result.removed.begin(), result.removed.end(), std::greater<int>());
    QList<InvoiceItem> present;
    for (int i : kept)
        present << rows.at(i).line;
    for (const Item &item : answer) {
        // A ticked item already on the bill keeps its row with the quantity typed there.
        const bool onBill = std::any_of(present.begin(), present.end(),
                                        [&](const InvoiceItem &line) { return matches(line, item); });
        if (onBill)
            continue;
        const InvoiceItem line = lineFor(item, screen);
        result.added << line;
        // New lines join the comparison, so two picked items with the same description and price
        // add one row.
        present << line;
    }
    return result;
}

} // namespace CatalogueMerge
