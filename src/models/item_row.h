#pragma once

#include "models/item.h"

#include <QVariantMap>

// An item as a row of the items table; reading throws AppError on a row without a text id.
namespace ItemRow {
QVariantMap toMap(const Item &item);
Item fromMap(const QVariantMap &row);
} // namespace ItemRow
