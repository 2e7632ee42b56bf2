#include "waits.h"

#include "await_task.h"
#include "platform/account_scope.h"
#include "platform/preferences.h"
#include "recording_printer.h"
#include "services/printing/bluetooth_print_service.h"
#include "services/printing/escpos_service.h"
#include "test_env.h"
#include "platform/app_error.h"
#include "test_main.h"

#include <QtTest>

namespace tst_bluetooth_print_service {

namespace {
QString s(const char *text) { return QString::fromUtf8(text); }

// The address needs letters in it: the row with a lower-cased address could not differ from this
// one otherwise.
const PrinterDevice kShopPrinter{s("RPP02N"), s("66:22:A1:B2:C3:D4")};
const PrinterDevice kOther{s("Phone"), s("11:22:33:44:55:66")};

// The date is fixed because the tests build the receipt bytes a second time for comparison, and
// both builds have to agree.
Invoice bill()
{
    Invoice v;
    v.invoiceNumber = s("9");
    v.date = QDateTime(QDate(2025, 1, 2), QTime(10, 0));
    v.clientName = s("Asha");
    v.total = 50;
    return v;
}

ShopProfile shop()
{
    ShopProfile p;
    p.name = s("Green Mart");
    return p;
}

InvoiceTemplate businessBill()
{
    InvoiceTemplate t;
    t.businessName = s("Shree Traders");
    t.invoiceType = s("TAX INVOICE");
    t.grandTotal = s("118.00");
    return t;
}
} // namespace

// QtTest runs the private slots and feeds a slot from the one of the same name ending in _data.
// The Q_OBJECT class sits in a .cpp, so the .moc include at the end is needed to link.
class TstBluetoothPrintService : public QObject {
    Q_OBJECT
private slots:
    void scanAnswersTheFoundPrinters()
    {
        TestEnv env;
        RecordingPrinter printer;
        printer.devices = {kOther, kShopPrinter};
        QCOMPARE(awaitTask(BluetoothPrintService::scan()), printer.devices);

        printer.failScan = true;
        // Has to come before the call that logs. QtTest also fails the test if the announced
        // message does not arrive, so this checks the log as well as silencing it.
        QTest::ignoreMessage(QtDebugMsg, "Error scanning for bluetooth devices: Bluetooth is off");
        QVERIFY(awaitTask(BluetoothPrintService::scan()).isEmpty());
    }

    void rememberedPerAccount()
    {
        TestEnv env;
        RecordingPrinter printer;
        printer.devices = {kShopPrinter, kOther};

        AccountScope::setUid(s("uid-1"));
        awaitTask(BluetoothPrintService::saveLastDevice(kShopPrinter));
        QCOMPARE(Preferences::instance().getString(s("last_bluetooth_printer_address_uid-1")), kShopPrinter.address);
        QCOMPARE(Preferences::instance().getString(s("last_bluetooth_printer_name_uid-1")), kShopPrinter.name);
        QCOMPARE(awaitTask(BluetoothPrintService::getLastDevice()), std::optional<PrinterDevice>(kShopPrinter));

        // Another account has nothing remembered: no scan at all.
        AccountScope::setUid(s("uid-2"));
        // Forgets the calls made so far, so that the empty list below speaks for this one lookup.
        printer.calls.clear();
        QCOMPARE(awaitTask(BluetoothPrintService::getLastDevice()), std::nullopt);
        QVERIFY(printer.calls.isEmpty());

        // With no uid the key ends in "guest", which gives signed-out use its own remembered
        // printer.
        AccountScope::setUid(QString());
        awaitTask(BluetoothPrintService::saveLastDevice(kOther));
        QCOMPARE(Preferences::instance().getString(s("last_bluetooth_printer_address_guest")), kOther.address);
        QCOMPARE(awaitTask(BluetoothPrintService::getLastDevice()), std::optional<PrinterDevice>(kOther));
    }

    void printToLastDevice_data()
    {
        // Optional, so that a key not stored at all and a key holding an empty text are separate
        // cases; both end without a scan.
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("printed");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("log");

        const auto addr = std::optional<QString>(kShopPrinter.address);
        const QString connect = s("connect:") + kShopPrinter.address;
        const QString write = s("write:%1").arg(EscPosService::buildInvoiceBytes(bill(), shop()).size());
        QTest::newRow("printed") << addr << QString() << true
                                 << QStringList{s("scan"), connect, write, s("disconnect")} << QString();
        QTest::newRow("nothing remembered") << std::optional<QString>() << QString() << false << QStringList{}
                                            << QString();
        QTest::newRow("empty address") << std::optional<QString>(s("")) << QString() << false << QStringList{}
                                       << QString();
        // The stored address is not among the scanned devices, so the attempt ends after the scan
        // and no connection is tried.
        QTest::newRow("switched off") << std::optional<QString>(s("AA:BB:CC:DD:EE:FF")) << QString() << false
                                      << QStringList{s("scan")} << QString();
        // Addresses are matched exactly: 66:22:a1:b2:c3:d4 does not find 66:22:A1:B2:C3:D4.
        QTest::newRow("address case differs") << std::optional<QString>(kShopPrinter.address.toLower()) << QString()
                                              << false << QStringList{s("scan")} << QString();
        QTest::newRow("scan fails") << addr << s("scan") << false << QStringList{s("scan")}
                                    << s("Error scanning for bluetooth devices: Bluetooth is off");
        // Disconnect is expected even though the connection was refused.
        QTest::newRow("connect refused") << addr << s("connect") << false
                                         << QStringList{s("scan"), connect, s("disconnect")}
                                         << s("Error printing to device: Connection refused");
        QTest::newRow("write fails") << addr << s("write") << false
                                     << QStringList{s("scan"), connect, write, s("disconnect")}
                                     << s("Error printing to device: Write failed");
    }
    void printToLastDevice()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, failure);
        QFETCH(bool, printed);
        QFETCH(QStringList, calls);
        QFETCH(QString, log);
        TestEnv env;
        RecordingPrinter printer;
        printer.devices = {kOther, kShopPrinter};
        printer.failScan = failure == QLatin1String("scan");
        printer.failConnect = failure == QLatin1String("connect");
        printer.failWrite = failure == QLatin1String("write");
        // Only the address is stored, not the name, so the "printed" row also shows that the
        // address alone is enough to print.
        if (stored)
            Preferences::instance().setString(BluetoothPrintService::addressKey(), *stored);
        if (!log.isEmpty())
            QTest::ignoreMessage(QtDebugMsg, log.toUtf8().constData());

        QCOMPARE(awaitTask(BluetoothPrintService::printToLastDevice(bill(), shop())), printed);
        QCOMPARE(printer.calls, calls);
        QCOMPARE(printer.written, printed ? EscPosService::buildInvoiceBytes(bill(), shop()) : QByteArray());
    }

    void businessReceipt()
    {
        TestEnv env;
        RecordingPrinter printer;
        printer.devices = {kShopPrinter};
        awaitTask(BluetoothPrintService::saveLastDevice(kShopPrinter));
        QVERIFY(awaitTask(BluetoothPrintService::printBusinessToLastDevice(businessBill())));
        QCOMPARE(printer.written, EscPosService::buildBusinessTemplateBytes(businessBill()));

        // From here the printer is passed in directly; a refused connection answers false and is
        // logged with the business receipt's own wording.
        printer.failConnect = true;
        QTest::ignoreMessage(QtDebugMsg, "Error printing business template to device: Connection refused");
        QVERIFY(!awaitTask(BluetoothPrintService::printBusinessToDevice(kShopPrinter, businessBill())));
        QCOMPARE(printer.calls.last(), s("disconnect"));
    }

    void failedDisconnectReachesCaller()
    {
        TestEnv env;
        RecordingPrinter printer;
        printer.failDisconnect = true;
        // Unlike a failed connect or write, which answers false, a failed disconnect is thrown out
        // of the awaited task.
        QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(BluetoothPrintService::printToDevice(kShopPrinter, bill(), shop())));
        // The connection is free again for the next print.
        printer.failDisconnect = false;
        QVERIFY(awaitTask(BluetoothPrintService::printToDevice(kShopPrinter, bill(), shop())));
    }

    void overlappingPrintsTakeTurns()
    {
        TestEnv env;
        RecordingPrinter printer;
        printer.delayMs = 5;
        int done = 0;
        // The coroutine reaches done through the lambda's captures, so the lambda must outlive
        // both tasks; a temporary lambda would leave them dangling. The device is taken by value
        // and so lives in the coroutine itself.
        const auto print = [&](PrinterDevice device) -> QCoro::Task<> {
            if (co_await BluetoothPrintService::printToDevice(device, bill(), shop()))
                ++done;
        };
        // QCoro tasks start when called, so both prints are under way before QTRY_COMPARE runs the
        // event loop that lets them finish.
        auto first = print(kShopPrinter);
        auto second = print(kOther);
        QTRY_COMPARE(done, 2);
        const QString write = s("write:%1").arg(EscPosService::buildInvoiceBytes(bill(), shop()).size());
        // The second connect comes after the first disconnect. Prints that interleaved would show
        // two connects in a row.
        QCOMPARE(printer.calls, (QStringList{s("connect:") + kShopPrinter.address, write, s("disconnect"),
                                             s("connect:") + kOther.address, write, s("disconnect")}));
    }
};

TAMRIVO_TEST_GUILESS_MAIN(TstBluetoothPrintService)
} // namespace tst_bluetooth_print_service
#include "tst_bluetooth_print_service.moc"
