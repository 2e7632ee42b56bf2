#pragma once

// Customers and catalogue items written to and read back from the store exactly as the
// holders map them, for the GUI tests (header only).

#include "models/customer.h"
#include "models/item.h"
#include "providers/customer_provider.h"
#include "providers/item_provider.h"
#include "services/storage/database_helper.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <optional>

namespace ShopRecords {

inline void store(const Customer &c)
{
    DatabaseHelper::instance().insertCustomer(CustomerProvider::_customerToMap(c));
}

inline void store(const Item &i)
{
    DatabaseHelper::instance().insertItem(ItemProvider::_itemToMap(i));
}

inline std::optional<Customer> customerById(const QString &id)
{
    const auto row = DatabaseHelper::instance().getCustomer(id);
    if (!row)
        return std::nullopt;
    return CustomerProvider::_customerFromMap(*row);
}

inline std::optional<Item> itemById(const QString &id)
{
    const auto row = DatabaseHelper::instance().getItem(id);
    if (!row)
        return std::nullopt;
    return ItemProvider::_itemFromMap(*row);
}

// The first hundred stored customers, in the store's order.
inline QList<Customer> allCustomers()
{
    QList<Customer> out;
    for (const QVariantMap &row : DatabaseHelper::instance().getCustomersPaginated(100, 0))
        out << CustomerProvider::_customerFromMap(row);
    return out;
}

// The first hundred stored items, in the store's order.
inline QList<Item> allItems()
{
    QList<Item> out;
    for (const QVariantMap &row : DatabaseHelper::instance().getItemsPaginated(100, 0))
        out << ItemProvider::_itemFromMap(row);
    return out;
}

// Lets queued shows and layouts finish before a screenshot.
inline void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

} // namespace ShopRecords
