#pragma once

#include "models/customer.h"

#include <QVariantMap>

// A customer as a row of the customers table; reading throws AppError on a row without a text id
// or creation time.
namespace CustomerRow {
QVariantMap toMap(const Customer &customer);
Customer fromMap(const QVariantMap &row);
} // namespace CustomerRow
