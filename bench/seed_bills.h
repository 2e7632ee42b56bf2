#pragma once

#include "invoice_fixtures.h"
#include "platform/connectivity.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "platform/uuid.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"

#include <QDateTime>

// The shop with years of bills: 100,000 unless TAMRIVO_BENCH_BILLS says otherwise.
inline int historyBills()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("TAMRIVO_BENCH_BILLS", &ok);
    return ok && n > 0 ? n : 100000;
}

// `count` unpushed bills with three lines each on the current device, written in one
// transaction.
inline void seedInvoices(int count)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    Invoice bill = InvoiceFixtures::invoice(QStringLiteral("0"), 3);
    bill.syncState = QStringLiteral("new");
    const QDateTime start(QDate(2024, 1, 1), QTime(9, 0));
    db.transaction([&] {
        for (int i = 1; i <= count; ++i) {
            bill.id = i;
            bill.invoiceNumber = QString::number(i).rightJustified(6, QLatin1Char('0'));
            bill.date = start.addSecs(qint64(i) * 600);
            bill.remoteId = Uuid::v4();
            db.insert(QStringLiteral("invoices"), bill.toMap());
            for (const InvoiceItem &line : std::as_const(bill.items)) {
                QVariantMap row = line.toMap();
                row.remove(QStringLiteral("id"));
                row.insert(QStringLiteral("invoiceId"), i);
                db.insert(QStringLiteral("invoice_items"), row);
            }
        }
    });
    SyncService::instance().markDirty(QStringLiteral("invoices"));
}

// The current device's user saves a new bill of three lines as the bill form saves one: online,
// the save starts a sync of its own. saveBillOffline saves it offline, so it starts none; the
// device is online again after.
inline void saveNewBill(const QString &number)
{
    Invoice bill = InvoiceFixtures::invoice(number, 3);
    bill.id.reset();
    bill.remoteId.reset();
    InvoiceProvider invoices;
    ItemProvider items;
    invoices.saveBill(bill, &items);
}

inline void saveBillOffline(const QString &number)
{
    auto &connectivity = static_cast<FakeConnectivity &>(Connectivity::instance());
    connectivity.setResults({Connectivity::None});
    saveNewBill(number);
    connectivity.setResults({QStringLiteral("wifi")});
}
