#pragma once

#include "models/customer.h"
#include "models/item.h"

#include <QList>

// Every local row of the catalogue and the customer list, read a page at a time.
namespace LocalRows {
QList<Item> allItems();
QList<Customer> allCustomers();
} // namespace LocalRows
