#pragma once

#include "services/storage/database_helper.h"

#include <QString>

// What the sync tests name again and again: the current device's database and the synced
// collections by their cloud names.
namespace SyncTestNames {

inline DatabaseHelper &db() { return DatabaseHelper::instance(); }

inline const QString kCustomers = QStringLiteral("customers");
inline const QString kItems = QStringLiteral("items");
inline const QString kProfile = QStringLiteral("profile");
inline const QString kBills = QStringLiteral("invoices");
inline const QString kTaxInvoices = QStringLiteral("business_invoices");
inline const QString kEstimates = QStringLiteral("estimates");
inline const QString kEntries = QStringLiteral("transactions");

} // namespace SyncTestNames
