#include "invoice_fixtures.h"
#include "models/invoice_template.h"
#include "pdf_text.h"
#include "screens/home/home_screen_widgets.h"
#include "screens/invoices/history_screen.h"
#include "screens/invoices/invoice_card.h"
#include "services/billing/business_invoice_math.h"
#include "services/printing/escpos_service.h"
#include "services/storage/database_helper.h"
#include "test_main.h"
#include "two_counters.h"
#include "two_devices.h"

#include <QtTest>

// Both counters take the whole balance of the same bill or tax invoice before either syncs: the
// payments add up beyond the total on A, B and in the cloud, and each counter's screens and
// receipt say what goes back to the customer.
namespace tst_sync_overpaid {
using namespace TwoCounters;

namespace {
const QString kBills = QStringLiteral("invoices");

double amount(const std::optional<QString> &text) { return BusinessInvoiceMath::readAmount(text.value_or(QString())); }

bool inOrder(const QString &text, const QString &pieces, QString *why)
{
    return PdfText::inOrder(text, pieces.split(QLatin1Char('|')), why);
}
} // namespace

class TstSyncOverpaid : public QObject {
    Q_OBJECT
private slots:
    void bothCountersTakeTheWholeBalance_data();
    void bothCountersTakeTheWholeBalance();
};

void TstSyncOverpaid::bothCountersTakeTheWholeBalance_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<QString>("order"); // the devices' syncs after both took the payment
    QTest::addColumn<QString>("receipt"); // the receipt printer's figures in order, "|" between
    // 5 x 10.00 = 50.00; 50.00 taken on each counter: paid 100.00, 100.00 - 50.00 = 50.00 back.
    QTest::newRow("bill, A syncs first") << kBills << "ABA" << "Total|50.00|Paid|100.00|Due|0.00|Change|50.00";
    QTest::newRow("bill, B syncs first") << kBills << "BAB" << "Total|50.00|Paid|100.00|Due|0.00|Change|50.00";
    // 30 x 10.00 = 300.00; 300.00 taken on each counter: paid 600.00, 600.00 - 300.00 = 300.00 back.
    QTest::newRow("tax invoice") << "business_invoices" << "ABA" << "Grand Total|300.00|Paid|600.00|Change|300.00";
}

void TstSyncOverpaid::bothCountersTakeTheWholeBalance()
{
    QFETCH(QString, entity);
    QFETCH(QString, order);
    QFETCH(QString, receipt);
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const bool bill = entity == kBills;
    const QString key = bill ? *sellLines({{item, 5, 10}}).remoteId : sellOnTaxInvoice(item, 30);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        if (bill)
            pay(key, 50);
        else
            payTaxInvoice(key, 300);
    }
    for (const QChar c : order) {
        devices.use(c == QLatin1Char('A') ? TwoDevices::A : TwoDevices::B);
        syncOffline();
    }

    const ShopProfile shop = InvoiceFixtures::lotusShop();
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        const QString on = d == TwoDevices::A ? QStringLiteral("A") : QStringLiteral("B");
        QString why;
        if (bill) {
            const Invoice b = billOnThisDevice(key);
            // Stored as before: due 0 and Paid; only what is shown says more.
            QCOMPARE(b.paidAmount.value_or(0), 100.0);
            QCOMPARE(b.dueAmount.value_or(-1), 0.0);
            QCOMPARE(b.status, QStringLiteral("Paid"));
            QCOMPARE(HomeCardFace::of(b).due, QStringLiteral("Overpaid: ₹50.00 to return"));
            QCOMPARE(InvoiceCardFace::of(b, true).badge, QStringLiteral("OVERPAID ₹50.00"));
            QCOMPARE(HistoryScreen::statusLabel(b), QStringLiteral("Overpaid"));
            QCOMPARE(HistoryScreen::dueChipText(b), QStringLiteral("Overpaid: ₹50.00 to return"));
            const QString text = QString::fromUtf8(EscPosService::buildInvoiceBytes(b, shop));
            QVERIFY2(inOrder(text, receipt, &why), qPrintable(on + QStringLiteral(": ") + why));
        } else {
            const InvoiceTemplate t = *db().getBusinessInvoiceByRemoteId(key);
            QCOMPARE(amount(t.paidAmount), 600.0);
            QCOMPARE(amount(t.balanceAmount), 0.0);
            const QString text = QString::fromUtf8(EscPosService::buildBusinessTemplateBytes(t));
            QVERIFY2(inOrder(text, receipt, &why), qPrintable(on + QStringLiteral(": ") + why));
        }
    }
    const QVariantMap doc = *devices.cloudDocument(entity + QLatin1Char('/') + key);
    if (bill) {
        QCOMPARE(billText(doc), QStringLiteral("5x10 | total 50 | paid 100 due 0 Paid | Thank you"));
    } else {
        QCOMPARE(BusinessInvoiceMath::readAmount(doc.value(QStringLiteral("paidAmount")).toString()), 600.0);
        QCOMPARE(BusinessInvoiceMath::readAmount(doc.value(QStringLiteral("balanceAmount")).toString()), 0.0);
    }
    if (bill) {
        const QString broken = oneTruthBroken(devices, {item});
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
    } else {
        // The payments move no stock: the 30 taken once, on A, B and in the cloud.
        QCOMPARE(cloudStock(devices, item), kOpening - 30);
        for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
            devices.use(d);
            QCOMPARE(stockOf(item), kOpening - 30);
        }
    }
}

TAMRIVO_TEST_GUILESS_MAIN(TstSyncOverpaid)
} // namespace tst_sync_overpaid
#include "tst_sync_overpaid.moc"
