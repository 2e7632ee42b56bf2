#pragma once

#include "models/item.h"
#include "providers/state_holder.h"

#include <QHash>
#include <QList>
#include <QVariantList>
#include <optional>

// The item catalogue as the screens see it: pages of 20 in name order, a search,
// and every change of items and their stock, each reported to the sync service.
class ItemProvider : public StateHolder {
    Q_OBJECT
public:
    static constexpr int pageSize = 20;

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

    const QList<Item> &items() const { return m_items; }
    bool isLoading() const { return m_isLoading; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool hasMore() const { return m_hasMore; }
    int offset() const { return m_offset; }
    const QString &searchQuery() const { return m_searchQuery; }
    const QHash<QString, QString> &imagePathCache() const { return m_imagePathCache; }

    // Loads the next page; never throws (failures are logged).
    void loadItems(bool silent = false);
    // Back to the first page, then loads it.
    void refreshItems(bool silent = false);
    void updateSearchQuery(const QString &text);

    // The write operations throw AppError on database failures.
    Item addItem(const NewItem &args);
    void updateItem(const Item &item);
    void deleteItem(const QString &id);
    void toggleFavorite(const QString &id);
    std::optional<QString> getLocalImagePath(const QString &id);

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

    void clearData() override;

    // Row form of the items table (flags as 1/0). Throws AppError on a row that cannot be read.
    static QVariantMap _itemToMap(const Item &item);
    static Item _itemFromMap(const QVariantMap &row);
    // The stored items of these ids, in any order; ids not stored are left out. Throws.
    static QList<Item> itemsByIds(const QStringList &ids);

protected:
    void reloadAfterSync() override;

private:
    void migrateLegacyItems();
    int indexOf(const QString &id) const;
    // The item as held, else as stored; nothing when neither has it.
    std::optional<Item> findItem(const QString &id) const;
    // Writes the item's row and puts it in place of the held one (if held).
    void storeChanged(const Item &item);
    void reportChange();

    QList<Item> m_items;
    bool m_isLoading = false;
    bool m_isLoadingMore = false;
    bool m_hasMore = true;
    int m_offset = 0;
    QString m_searchQuery;
    QHash<QString, QString> m_imagePathCache;
};
