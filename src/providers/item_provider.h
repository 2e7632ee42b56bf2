#pragma once

#include "models/item.h"
#include "providers/state_holder.h"

#include <QHash>
#include <QList>
#include <QVariantList>
#include <optional>

// The item catalogue as the screens see it: pages of 20 in name order, a search,
// and every change of items and their stock, each reported to the sync service.
class ItemProvider : public PagedStateHolder<Item> {
    Q_OBJECT
public:
    // What the item dialog gives for a new item.
    struct NewItem {
        QString description;
        double price = 0;
        double quantity = 1;
        double stockQuantity = 0;
        std::optional<qint64> lowStockAlert = std::nullopt;
        bool trackStock = true;
        std::optional<QString> type = std::nullopt;
        std::optional<QString> customType = std::nullopt;
        std::optional<QString> hsnSacCode = std::nullopt;
        std::optional<QString> barcode = std::nullopt;
        std::optional<QString> localImagePath = std::nullopt;
    };

    explicit ItemProvider(QObject *parent = nullptr);

    const QList<Item> &items() const { return m_records; }
    const QHash<QString, QString> &imagePathCache() const { return m_pathCache; }

    // Loads the next page; never throws (failures are logged).
    void loadItems(bool silent = false) { loadPage(silent); }
    // Back to the first page, then loads it.
    void refreshItems(bool silent = false) { refreshPages(silent); }
    void updateSearchQuery(const QString &text);

    // The write operations throw AppError on database failures.
    Item addItem(const NewItem &args);
    void updateItem(const Item &item);
    void deleteItem(const QString &id);
    void toggleFavorite(const QString &id);
    std::optional<QString> getLocalImagePath(const QString &id) { return cachedLocalPath(id); }

    void deductStock(const QString &itemId, double quantity);
    void restoreStock(const QString &itemId, double quantity);
    // Entries: {"itemId": text, "quantityChange": double, "isRestore": bool (optional)}.
    // All or nothing: the entries are written in one transaction (joining the save in
    // progress, RecordSave); when one fails (a refused write, a bad entry) it throws and no
    // item, stored or held, has changed. The held list follows after the commit.
    void bulkUpdateStock(const QVariantList &entries);
    // What a bill's save or delete does to stock: nothing without entries; entries without the
    // holder refuse the save (throws AppError) rather than skip the stock change.
    static void moveStock(ItemProvider *items, const QVariantList &entries);

    // Row form of the items table (flags as 1/0). Throws AppError on a row that cannot be read.
    static QVariantMap _itemToMap(const Item &item);
    static Item _itemFromMap(const QVariantMap &row);
    // The stored items of these ids, in any order; ids not stored are left out. Throws.
    static QList<Item> itemsByIds(const QStringList &ids);

protected:
    void reloadAfterSync() override;
    QList<QVariantMap> readPage(int limit, int offset, const std::optional<QString> &search) override;
    std::optional<QVariantMap> readRow(const QString &id) override;
    void writeRow(const Item &item) override;
    std::optional<QString> readLocalPath(const QString &id) override;
    Item fromRow(const QVariantMap &row) override { return _itemFromMap(row); }
    void migrateLegacy() override;
    bool showsSame(const Item &a, const Item &b) const override;
};
