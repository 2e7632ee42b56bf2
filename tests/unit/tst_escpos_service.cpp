#include "waits.h"

#include "await_task.h"
#include "cloud_fixture.h"
#include "services/printing/escpos_service.h"
#include "test_env.h"
#include "platform/app_error.h"
#include "test_main.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tst_escpos_service {

namespace {

QByteArray hex(const char *h) { return QByteArray::fromHex(h); }
QByteArray line(const char *text) { return QByteArray(text) + '\n'; }

ShopProfile shop()
{
    ShopProfile p;
    p.name = QStringLiteral("Ravi Stores");
    p.proprietor = QStringLiteral("Ravi");
    p.address = QStringLiteral("12 MG Road\nPune");
    p.phone = QStringLiteral("98765");
    return p;
}

InvoiceItem item(const char *description, double qty, const char *unit, double price, double total)
{
    InvoiceItem i;
    i.description = QString::fromUtf8(description);
    i.quantity = qty;
    i.quantityType = QString::fromUtf8(unit);
    i.unitPrice = price;
    i.total = total;
    return i;
}

Invoice bill()
{
    Invoice inv;
    // A stored number carrying a cut command must not cut the paper.
    inv.invoiceNumber = QString::fromLatin1("INV-7\x1D\x56\x41\x10");
    inv.date = QDateTime(QDate(2025, 3, 5), QTime(14, 30));
    inv.clientName = QStringLiteral("Asha Devi");
    inv.clientPhone = QStringLiteral("9876543210");
    InvoiceItem soap = item("Soap", 2.5, "Other", 25, 62.5);
    soap.customQuantityType = QString::fromLatin1(" \x1B" "Bundle\x07 ");
    inv.items = {item("Rice", 2, "Kg", 50, 100), soap};
    inv.subtotal = 162.5;
    inv.taxRate = 18;
    inv.taxAmount = 29.25;
    inv.total = 191.75;
    inv.paidAmount = 100;
    inv.dueAmount = 91.75;
    inv.fromTime = QString::fromLatin1("10:00\r\n");
    return inv;
}

InvoiceTemplate businessBill()
{
    InvoiceTemplate t;
    t.businessName = QStringLiteral("Shree Traders");
    t.address = QStringLiteral("MG Road");
    t.gstNo = QStringLiteral("27ABCDE1234F1Z5");
    t.invoiceType = QStringLiteral("TAX INVOICE");
    t.invoiceNo = QStringLiteral("T-1");
    t.date = QStringLiteral("05/03/2025");
    t.time = QStringLiteral("14:30");
    t.customerName = QStringLiteral("Mehta");
    t.customerMobile = QStringLiteral("99");
    invoice_template::InvoiceItem i;
    i.description = QStringLiteral("Rice");
    i.quantity = QStringLiteral("2");
    i.rate = QStringLiteral("50.00");
    i.total = QStringLiteral("100.00");
    t.items = {i};
    t.taxableAmount = QStringLiteral("100.00");
    t.cgstAmount = QStringLiteral("0.00");
    t.sgstAmount = QStringLiteral("0.00");
    t.igstAmount = QStringLiteral("18.00");
    t.grandTotal = QStringLiteral("118.00");
    t.paidAmount = QStringLiteral("0.00");
    t.balanceAmount = QStringLiteral("0");
    return t;
}

// A loopback port that accepts no more connections: its accept queue is full and the
// connect attempts of others hang, as with a printer that never answers.
class SilentPeer {
public:
    SilentPeer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_fd, 0);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        // Fill the queue; nobody ever accepts.
        for (int i = 0; i < 2; ++i) {
            auto *s = new QTcpSocket;
            s->connectToHost(QHostAddress::LocalHost, m_port);
            s->waitForConnected(300);
            m_fillers.emplace_back(s);
        }
    }
    ~SilentPeer() { ::close(m_fd); }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    std::vector<std::unique_ptr<QTcpSocket>> m_fillers;
};

} // namespace

class TestEscPosService : public QObject {
    Q_OBJECT

private slots:
    void init() { EscPosService::setTimeouts({}); }

    void twoCols_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fits") << "Subtotal" << "1,23,456.00"
                              << QStringLiteral("Subtotal") + QString(23, u' ') + QStringLiteral("1,23,456.00");
        const QString fifty = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx");
        QTest::newRow("left cut") << fifty << "100.00" << fifty.left(35) + QStringLiteral(" 100.00");
        QTest::newRow("empty right") << "Paid" << "" << QStringLiteral("Paid") + QString(38, u' ');
        const QString wide(41, u'9');
        QTest::newRow("right too wide") << "Due" << wide << QStringLiteral("Due ") + wide;
    }
    void twoCols()
    {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(QString, expected);
        QCOMPARE(EscPosService::twoCols(left, right), expected);
    }

    void ordinaryReceiptBytes()
    {
        const QByteArray expected = hex("1B40 1B6101 1B4501 1D2111") + line("Ravi Stores") + hex("1D2100 1B4500") +
                                    line("Prop: Ravi") + line("12 MG RoadPune") + line("Ph: 98765") + hex("0A 1B6100") +
                                    line("Invoice: INV-7VA") + line("Date: 05-03-2025 02:30 PM") +
                                    line("To: Asha Devi") + line("Mob: 9876543210") + line("Time: 10:00") +
                                    hex("0A 1B4501") + line("Item                                   Amt") +
                                    hex("1B4500") + line("Rice") + line("2.0 Kg @ 50.00                      100.00") +
                                    line("Soap") + line("2.5 Bundle @ 25.00                   62.50") + hex("0A") +
                                    line("Subtotal                            162.50") +
                                    line("GST (18.00%)                         29.25") + hex("1B4501") +
                                    line("Total                               191.75") + hex("1B4500") +
                                    line("Paid                                100.00") +
                                    line("Due                                  91.75") + hex("0A 1B6101 1B4501") +
                                    line("Thank you!") + hex("1B4500 0A0A0A 1D564110");
        const QByteArray actual = EscPosService::buildInvoiceBytes(bill(), shop());
        QCOMPARE(actual.toHex(' '), expected.toHex(' '));
        QCOMPARE(actual.count(QByteArray("\x1D\x56", 2)), 1);
    }

    void businessReceiptBytes()
    {
        const QByteArray expected = hex("1B40 1B6101 1B4501 1D2111") + line("Shree Traders") + hex("1D2100 1B4500") +
                                    line("MG Road") + line("GST: 27ABCDE1234F1Z5") + hex("0A 1B6100 1B4501") +
                                    line("TAX INVOICE") + hex("1B4500") + line("Inv No: T-1") +
                                    line("Date: 05/03/2025 14:30") + line("Customer: Mehta") + line("Mob: 99") +
                                    hex("0A 1B4501") + line("Item                                   Amt") +
                                    hex("1B4500") + line("Rice") + line("2 x 50.00                           100.00") +
                                    hex("0A") + line("Taxable                             100.00") +
                                    line("IGST                                 18.00") + hex("1B4501") +
                                    line("Grand Total                         118.00") + hex("1B4500") +
                                    line("Paid                                  0.00") + hex("0A 1B6101 1B4501") +
                                    line("Thank you!") + hex("1B4500 0A0A0A 1D564110");
        QCOMPARE(EscPosService::buildBusinessTemplateBytes(businessBill()).toHex(' '), expected.toHex(' '));
    }

    // Details of the ordinary receipt checked on single lines of the stream.
    void ordinaryReceiptLines_data()
    {
        QTest::addColumn<Invoice>("invoice");
        QTest::addColumn<ShopProfile>("profile");
        QTest::addColumn<QByteArray>("present");
        QTest::addColumn<QByteArray>("absent");

        Invoice gst = bill();
        gst.billType = QStringLiteral("GST Bill");
        gst.items[0].hsnSacCode = QStringLiteral(" 1006 ");
        gst.taxAmount = 36;
        QTest::newRow("gst hsn") << gst << shop() << line("Rice (HSN/SAC: 1006)") << QByteArray("\nGST (");
        QTest::newRow("gst halves") << gst << shop() << line("CGST (9.00%)                         18.00")
                                            + line("SGST (9.00%)                         18.00")
                                    << QByteArray();
        Invoice plain = bill();
        plain.items[0].hsnSacCode = QStringLiteral("1006");
        QTest::newRow("hsn only on gst bills") << plain << shop() << line("Rice") << QByteArray("HSN");

        ShopProfile hindi = shop();
        hindi.name = QStringLiteral("रामस्टोर");
        QTest::newRow("devanagari name") << bill() << hindi << hex("1D2111") + line("") + hex("1D2100")
                                         << QByteArray();
        Invoice unit = bill();
        unit.items[1].customQuantityType = QStringLiteral("गठरी");
        QTest::newRow("devanagari unit") << unit << shop() << QStringLiteral("2.5 गठरी @ 25.00").toUtf8()
                                         << QByteArray();
        Invoice kg = bill();
        kg.items[0].customQuantityType = QStringLiteral("Bag");
        QTest::newRow("custom unit ignored") << kg << shop() << QByteArray("2.0 Kg @") << QByteArray("Bag");

        Invoice discount = bill();
        discount.discountAmount = 10;
        QTest::newRow("discount") << discount << shop() << line("Discount                            -10.00")
                                  << QByteArray();
        Invoice unpaid = bill();
        unpaid.paidAmount.reset();
        QTest::newRow("paid absent") << unpaid << shop() << line("Paid                                  0.00")
                                     << QByteArray("100.00\nDue");
        Invoice negative = bill();
        negative.discountAmount = -5;
        negative.taxAmount = -4;
        QTest::newRow("negative tax") << negative << shop() << line("GST (18.00%)                         -4.00")
                                      << QByteArray("Discount");

        Invoice overpaid = bill();
        overpaid.paidAmount = 300;
        overpaid.dueAmount = -108.25;
        QTest::newRow("overpaid owes nothing") << overpaid << shop()
                                               << line("Due                                   0.00")
                                                      + line("Change                              108.25")
                                               << QByteArray("-108.25");
        Invoice spice = bill();
        spice.items = {item("Cardamom", 3, "Pcs", 33.335, 100.01)};
        QTest::newRow("rate as held") << spice << shop() << QByteArray("3.0 Pcs @ 33.335") << QByteArray("33.34");
        Invoice rates = bill();
        rates.billType = QStringLiteral("GST Bill");
        rates.items[0].itemGstRate = 18;
        rates.items[1].itemGstRate = 5;
        rates.taxAmount = 21.12; // 9.00 twice, and 62.50 x 2.5 % = 1.5625 -> 1.56 twice
        QTest::newRow("gst by rate") << rates << shop()
                                     << line("Taxable @ 5%                         62.50")
                                            + line("CGST @ 2.5%                           1.56")
                                            + line("SGST @ 2.5%                           1.56")
                                            + line("Taxable @ 18%                       100.00")
                                            + line("CGST @ 9%                             9.00")
                                     << QByteArray("CGST (");

        // A shop in Maharashtra selling to a registered customer in Karnataka: both GSTINs, the
        // place of supply and IGST (100 x 18 % = 18.00, 62.50 x 5 % = 3.125 -> 3.13).
        ShopProfile registered = shop();
        registered.gstNumber = QStringLiteral("27ABCDE1234F1Z5");
        Invoice inter = rates;
        inter.clientGstNumber = QStringLiteral("29AAACS1234K1Z9");
        inter.taxAmount = 21.13;
        QTest::newRow("other state") << inter << registered
                                     << line("GSTIN: 27ABCDE1234F1Z5") + hex("0A 1B6100")
                                     << QByteArray("CGST");
        QTest::newRow("other state: customer and tax")
            << inter << registered
            << line("Mob: 9876543210") + line("GSTIN: 29AAACS1234K1Z9") + line("Place of Supply: Karnataka (29)")
            << QByteArray("SGST");
        QTest::newRow("other state: IGST by rate")
            << inter << registered
            << line("Taxable @ 5%                         62.50") + line("IGST @ 5%                             3.13")
                   + line("Taxable @ 18%                       100.00") + line("IGST @ 18%                           18.00")
            << QByteArray("Place of Supply: Maha");
        Invoice table = bill();
        table.billType = QStringLiteral("Restaurant");
        table.roomNo = QStringLiteral("7");
        QTest::newRow("restaurant table") << table << shop() << line("Table No: 7") << QByteArray("Room No");

        ShopProfile described = shop();
        described.description = QStringLiteral("Open\t9-9");
        Invoice school = bill();
        school.rollNo = QStringLiteral("12");
        school.feeToMonth = QStringLiteral("2025-03-01T00:00:00.000");
        school.vehicleNo = QStringLiteral("MH12");
        QTest::newRow("extra fields") << school << described
                                      << line("Roll No: 12") + line("Time: 10:00") + line("Fee: Mar 2025") +
                                             line("Vehicle: MH12")
                                      << QByteArray("Father");
        QTest::newRow("description") << bill() << described << hex("0A") + line("Open9-9") + hex("1B6101")
                                     << QByteArray();
    }
    void ordinaryReceiptLines()
    {
        QFETCH(Invoice, invoice);
        QFETCH(ShopProfile, profile);
        QFETCH(QByteArray, present);
        QFETCH(QByteArray, absent);
        const QByteArray bytes = EscPosService::buildInvoiceBytes(invoice, profile);
        QVERIFY2(bytes.contains(present), bytes.constData());
        if (!absent.isEmpty())
            QVERIFY2(!bytes.contains(absent), bytes.constData());
        QVERIFY(bytes.startsWith(hex("1B40")));
        QVERIFY(bytes.endsWith(hex("0A0A0A 1D564110")));
    }

    void businessOptionalLines()
    {
        InvoiceTemplate t = businessBill();
        t.proprietor = QStringLiteral("Mr Shah");
        t.cgstAmount = QStringLiteral("9.00");
        t.paidAmount = QStringLiteral("0");
        t.balanceAmount = QStringLiteral("118.00");
        const QByteArray bytes = EscPosService::buildBusinessTemplateBytes(t);
        QVERIFY(bytes.contains(line("Prop: Mr Shah")));
        QVERIFY(bytes.contains(line("CGST                                  9.00")));
        QVERIFY(!bytes.contains("SGST"));
        QVERIFY(!bytes.contains("Paid"));
        QVERIFY(bytes.contains(line("Due                                 118.00")));
    }

    void networkPrintSendsTheReceipt()
    {
        TestEnv env;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QByteArray received;
        bool closed = false;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *peer = server.nextPendingConnection();
            connect(peer, &QTcpSocket::readyRead, peer, [&, peer] { received += peer->readAll(); });
            connect(peer, &QTcpSocket::disconnected, peer, [&, peer] {
                received += peer->readAll();
                closed = true;
            });
        });
        awaitTask(EscPosService::printInvoice(QStringLiteral("127.0.0.1"), bill(), server.serverPort(), shop()));
        QTRY_VERIFY(closed);
        QCOMPARE(received.toHex(' '), EscPosService::buildInvoiceBytes(bill(), shop()).toHex(' '));
    }

    void networkPrintFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("closed port") << "closed" << "Could not connect to printer";
        QTest::newRow("silent peer") << "silent" << "Connection timed out";
        QTest::newRow("port zero") << "zero" << "Invalid printer port 0";
        QTest::newRow("port too high") << "high" << "Invalid printer port 65536";
    }
    void networkPrintFailures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        TestEnv env;
        EscPosService::setTimeouts({std::chrono::milliseconds(600), std::chrono::milliseconds(600)});
        std::unique_ptr<SilentPeer> silent;
        int port = CloudFixture::freePort();
        if (kind == QLatin1String("silent")) {
            silent = std::make_unique<SilentPeer>();
            port = silent->port();
        } else if (kind == QLatin1String("zero")) {
            port = 0;
        } else if (kind == QLatin1String("high")) {
            port = 65536;
        }
        QElapsedTimer clock;
        clock.start();
        try {
            awaitTask(EscPosService::printInvoice(QStringLiteral("127.0.0.1"), bill(), port, shop()));
            QFAIL("printing reported success");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        // Well inside the standard 10 s connect limit: the short limits were applied.
        QVERIFY(clock.elapsed() < 8000);
    }
};

TAMRIVO_TEST_GUILESS_MAIN(TestEscPosService)
} // namespace tst_escpos_service
#include "tst_escpos_service.moc"
