/*
 * Checks shop receipts as streams of printer commands: the bytes laid out for an ordinary invoice
 * and for a business template, how they fall on 58 mm and 80 mm paper, and how they reach a
 * Bluetooth or network printer. Fixed bills built at the top go into EscPosService, and the result
 * is compared either with streams written out by hand or with the lines and images a simulated
 * printer makes of it. The delivery tests catch the bytes in a recording printer or on a loopback
 * socket and compare them with a fresh build of the same receipt. Paper width and network time
 * limits are settings outside the test object, so a test sets the ones it depends on before it
 * builds or prints.
 */
#include "waits.h"

#include "await_task.h"
#include "cloud_fixture.h"
#include "gst_bill_fixture.h"
#include "recording_printer.h"
#include "services/billing/business_invoice_math.h"
#include "services/printing/bluetooth_print_service.h"
#include "services/printing/escpos_service.h"
#include "services/printing/receipt_paper.h"
#include "screen_markers.h"
#include "simulated_receipt_printer.h"
#include "test_env.h"
#include "platform/app_error.h"
#include "test_main.h"

#include <QElapsedTimer>
#include <numeric>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tst_escpos_service {

namespace {

// Commands can be spaced out for reading, as in "1B40 1B6101", because fromHex skips characters
// that are not hex digits.
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }
QByteArray line(const char *text) { return QByteArray(text) + '\n'; }
// A line of an 80 mm receipt: the left text at the start, the right text ending at column 48.
QByteArray row(const char *left, const char *right)
{
    // Widths are counted in bytes, so both texts must be plain ASCII and together take at most 48.
    // "Item" and "Amt" take 4 + 3, which leaves 41 spaces between them.
    const QByteArray l(left), r(right);
    return l + QByteArray(48 - l.size() - r.size(), ' ') + r + '\n';
}

ShopProfile shop()
{
    // The line break inside the address is deliberate: the receipt drops control characters
    // without putting a space in their place, so "Road" and "Pune" come out joined as "12 MG
    // RoadPune". No GSTIN is set here; the rows that need a registered seller add one.
    ShopProfile p;
    p.name = QStringLiteral("Ravi Stores");
    p.proprietor = QStringLiteral("Ravi");
    p.address = QStringLiteral("12 MG Road\nPune");
    p.phone = QStringLiteral("98765");
    return p;
}

InvoiceItem item(const char *description, double qty, const char *unit, double price, double total)
{
    // The total is given by the caller and not worked out from quantity and price, so a test can
    // hold a rounded one, such as 100.01 for 3 x 33.335 = 100.005.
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
    // An afternoon time, so that the receipt has to turn 14:30 into "02:30 PM".
    inv.date = QDateTime(QDate(2025, 3, 5), QTime(14, 30));
    inv.clientName = QStringLiteral("Asha Devi");
    inv.clientPhone = QStringLiteral("9876543210");
    InvoiceItem soap = item("Soap", 2.5, "Other", 25, 62.5);
    // The literal is split after \x1B because B is itself a hex digit and would be read as part of
    // the escape. The receipt must print the unit as plain "Bundle", without the control
    // characters and the spaces around it.
    soap.customQuantityType = QString::fromLatin1(" \x1B" "Bundle\x07 ");
    inv.items = {item("Rice", 2, "Kg", 50, 100), soap};
    // The figures agree with each other: 100 + 62.50 = 162.50, 18 % of that is 29.25, the total is
    // 191.75, and 100 paid leaves 91.75 due. Rows that change one figure mostly leave the others
    // as they are, so the receipt is checked for printing what the invoice holds.
    inv.subtotal = 162.5;
    inv.taxRate = 18;
    inv.taxAmount = 29.25;
    inv.total = 191.75;
    inv.paidAmount = 100;
    inv.dueAmount = 91.75;
    // The trailing line break must vanish, or the receipt would gain an empty line after "Time:
    // 10:00".
    inv.fromTime = QString::fromLatin1("10:00\r\n");
    return inv;
}

InvoiceTemplate businessBill()
{
    // The template holds its amounts as texts, and the zeros are written in different ways on
    // purpose. CGST and SGST of "0.00" get no line, a balance of "0" gets no Due line, yet a paid
    // amount of "0.00" is printed as Paid 0.00.
    InvoiceTemplate t;
    t.businessName = QStringLiteral("Shree Traders");
    t.address = QStringLiteral("MG Road");
    t.gstNo = QStringLiteral("27ABCDE1234F1Z0");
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


// The counter receipts of a lakh and of a crore: a GST bill from a shop with a long name, a long
// item name and an HSN code, to a customer in the same state.
//  lakh:  1 x 84,745.76 at 18 %: CGST and SGST 9 % of 84,745.76 = 7,627.1184 -> 7,627.12 each,
//         tax 15,254.24, total 1,00,000.00; 40,000.00 paid, 60,000.00 due.
//  crore: 100 x 12,34,567.89 = 12,34,56,789.00 at 0 %, total 12,34,56,789.00; 2,34,56,789.00
//         paid, 10,00,00,000.00 due.
Invoice bigBill(const ShopProfile &shop, bool crore)
{
    const InvoiceTotals::RowTexts row = crore
        ? InvoiceTotals::RowTexts{QStringLiteral("Mahindra Arjun Novo 605 DI-i Tractor with Hydraulic Trailer"),
                                  QStringLiteral("100"), QStringLiteral("1234567.89"), QStringLiteral("0"),
                                  QStringLiteral("87019010"), {}, QStringLiteral("Pcs")}
        : InvoiceTotals::RowTexts{QStringLiteral("Amul Pure Ghee Family Pack Premium Quality (15 L tin)"),
                                  QStringLiteral("1"), QStringLiteral("84745.76"), QStringLiteral("18"),
                                  QStringLiteral("0405"), {}, QStringLiteral("Pcs")};
    // The row's values go in as texts, which lets the HSN code 0405 keep its leading zero up to
    // the receipt. The last argument is the amount paid, in rupees: 2,34,56,789 for the crore and
    // 40,000 for the lakh.
    return GstBillFixture::formBill({row}, {}, shop, GstBillFixture::sameState(), crore ? 23456789 : 40000);
}

QStringList texts(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *t : list)
        out << QString::fromUtf8(t);
    return out;
}

// Every piece lies whole on one printed line.
QString missingWhole(const QStringList &printed, const QStringList &pieces)
{
    // The first piece that no line holds is returned so that a failure message can name it; an
    // empty result means that all were found. A piece broken over two lines counts as missing,
    // because each line is searched by itself.
    for (const QString &piece : pieces) {
        const bool whole = std::any_of(printed.cbegin(), printed.cend(), [&](const QString &l) { return l.contains(piece); });
        if (!whole)
            return piece;
    }
    return {};
}

void setPaper(const QString &paper)
{
    ReceiptPaper::setWidth(paper);
}

// A loopback port that accepts no more connections: its accept queue is full and the
// connect attempts of others hang, as with a printer that never answers.
class SilentPeer {
public:
    SilentPeer()
    {
        // The address is zeroed, so the port asked for is 0 and the system picks a free one. That
        // is why getsockname must come after bind: only then can the chosen port be read, and
        // ntohs turns it from network byte order.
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
            // With a backlog of 0 the queue holds next to nothing. A filler that finds it full
            // cannot finish connecting, so each wait is limited to 300 ms and its result is not
            // looked at.
            auto *s = new QTcpSocket;
            s->connectToHost(QHostAddress::LocalHost, m_port);
            s->waitForConnected(300);
            // The fillers belong to this object and live as long as it does, so their connections
            // are not closed while a test is still trying the port.
            m_fillers.emplace_back(s);
        }
    }
    // The listening socket is a plain descriptor that nothing else closes. The fillers are members
    // and go after this body has run.
    ~SilentPeer() { ::close(m_fd); }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    std::vector<std::unique_ptr<QTcpSocket>> m_fillers;
};

} // namespace

// Qt Test calls the private slots as tests. A slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once for each row, so a new column has to be added to
// the table and fetched in the test.
class TestEscPosService : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test and every data row. The limits are static, so without this reset the
    // 600 ms set by networkPrintFailures would stay in force for whatever runs after it.
    void init() { EscPosService::setTimeouts({}); }

    void twoCols_data()
    {
        // Width is counted in characters, and the expected text is the complete line with its
        // padding.
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        // The texts take 8 + 11 = 19 characters, so 42 columns leave 23 spaces and 32 columns
        // leave 13.
        QTest::newRow("fits") << "Subtotal" << "1,23,456.00" << 42
                              << QStringLiteral("Subtotal") + QString(23, u' ') + QStringLiteral("1,23,456.00");
        QTest::newRow("fits 32") << "Subtotal" << "1,23,456.00" << 32
                                 << QStringLiteral("Subtotal") + QString(13, u' ') + QStringLiteral("1,23,456.00");
        const QString fifty = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx");
        // The right text wins over the left: 42 columns less 6 for "100.00" and one space leave 35
        // characters of the left text.
        QTest::newRow("left cut") << fifty << "100.00" << 42 << fifty.left(35) + QStringLiteral(" 100.00");
        // An empty right text still gives a line of full width: 4 letters and 44 spaces.
        QTest::newRow("empty right") << "Paid" << "" << 48 << QStringLiteral("Paid") + QString(44, u' ');
        const QString wide(41, u'9');
        // A figure is not cut even when there is no room for the left text. 41 digits and a space
        // fill all 42 columns, and the line then runs over to 45 characters with "Due" kept whole.
        QTest::newRow("right too wide") << "Due" << wide << 42 << QStringLiteral("Due ") + wide;
    }
    void twoCols()
    {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(int, width);
        QFETCH(QString, expected);
        QCOMPARE(EscPosService::twoCols(left, right, width), expected);
    }

    void ordinaryReceiptBytes()
    {
        // In ESC/POS, 1B40 resets the printer, 1B61 sets the alignment, 1B45 switches bold, 1D21
        // sets the character size and 1D56 cuts the paper. The cut command hidden in the invoice
        // number loses its control bytes 1D and 10, while 56 and 41 are the letters V and A and
        // stay, which gives "INV-7VA".
        const QByteArray expected = hex("1B40 1B6101 1B4501 1D2111") + line("Ravi Stores") + hex("1D2100 1B4500") +
                                    line("Prop: Ravi") + line("12 MG RoadPune") + line("Ph: 98765") + hex("0A 1B6100") +
                                    line("Invoice: INV-7VA") + line("Date: 05-03-2025 02:30 PM") +
                                    line("To: Asha Devi") + line("Mob: 9876543210") + line("Time: 10:00") +
                                    hex("0A 1B4501") + row("Item", "Amt") +
                                    hex("1B4500") + line("Rice") + row("2.0 Kg @ 50.00", "100.00") +
                                    line("Soap") + row("2.5 Bundle @ 25.00", "62.50") + hex("0A") +
                                    row("Subtotal", "162.50") +
                                    row("GST (18.00%)", "29.25") + hex("1B4501") +
                                    row("Total", "191.75") + hex("1B4500") +
                                    row("Paid", "100.00") +
                                    row("Due", "91.75") + hex("0A 1B6101 1B4501") +
                                    line("Thank you!") + hex("1B4500 0A0A0A 1D564110");
        const QByteArray actual = EscPosService::buildInvoiceBytes(bill(), shop());
        // Compared as spaced hex because the streams hold control bytes, which would be hard to
        // read in a failure message.
        QCOMPARE(actual.toHex(' '), expected.toHex(' '));
        // The one cut left is the receipt's own at the end. The length 2 is given so that exactly
        // these two bytes are searched for.
        QCOMPARE(actual.count(QByteArray("\x1D\x56", 2)), 1);
    }

    void businessReceiptBytes()
    {
        // Unlike the ordinary receipt, this one prints date, time and quantity as the template's
        // texts give them: "14:30" stays in 24 hours and the quantity stays "2". The zero CGST and
        // SGST and the balance of "0" have no lines here.
        const QByteArray expected = hex("1B40 1B6101 1B4501 1D2111") + line("Shree Traders") + hex("1D2100 1B4500") +
                                    line("MG Road") + line("GST: 27ABCDE1234F1Z0") + hex("0A 1B6100 1B4501") +
                                    line("TAX INVOICE") + hex("1B4500") + line("Reverse charge: No") + line("Inv No: T-1") +
                                    line("Date: 05/03/2025 14:30") + line("Customer: Mehta") + line("Mob: 99") +
                                    hex("0A 1B4501") + row("Item", "Amt") +
                                    hex("1B4500") + line("Rice") + row("2 x 50.00", "100.00") +
                                    hex("0A") + row("Taxable", "100.00") +
                                    row("IGST", "18.00") + hex("1B4501") +
                                    row("Grand Total", "118.00") + hex("1B4500") +
                                    row("Paid", "0.00") + hex("0A 1B6101 1B4501") +
                                    line("Thank you!") + hex("1B4500 0A0A0A 1D564110");
        QCOMPARE(EscPosService::buildBusinessTemplateBytes(businessBill()).toHex(' '), expected.toHex(' '));
    }

    // Details of the ordinary receipt checked on single lines of the stream.
    void ordinaryReceiptLines_data()
    {
        // Each row names bytes the receipt must contain and bytes it must not contain. An empty
        // "absent" means there is nothing to rule out.
        QTest::addColumn<Invoice>("invoice");
        QTest::addColumn<ShopProfile>("profile");
        QTest::addColumn<QByteArray>("present");
        QTest::addColumn<QByteArray>("absent");

        // A GST bill splits its tax into two equal halves: 36 becomes 18.00 CGST and 18.00 SGST,
        // each at half of 18 %. The spaces around the HSN code must be trimmed.
        Invoice gst = bill();
        gst.billType = QStringLiteral("GST Bill");
        gst.items[0].hsnSacCode = QStringLiteral(" 1006 ");
        gst.taxAmount = 36;
        // The line break before "GST (" matters: without it the text would also be found inside
        // "CGST (" and "SGST (", which this bill does print.
        QTest::newRow("gst hsn") << gst << shop() << line("Rice (HSN/SAC: 1006)") << QByteArray("\nGST (");
        QTest::newRow("gst halves") << gst << shop() << row("CGST (9.00%)", "18.00")
                                            + row("SGST (9.00%)", "18.00")
                                    << QByteArray();
        Invoice plain = bill();
        plain.items[0].hsnSacCode = QStringLiteral("1006");
        QTest::newRow("hsn only on gst bills") << plain << shop() << line("Rice") << QByteArray("HSN");

        // The size command 1D2111 is followed at once by the image command 1D7630. Its width,
        // 4800, is low byte first: hex 48 is 72 bytes of 8 dots, which makes the 576 dots of an 80
        // mm roll. The name must not be sent as UTF-8 text as well.
        ShopProfile hindi = shop();
        hindi.name = QStringLiteral("रामस्टोर");
        // Lines the printer's characters cannot print go as a raster image the roll wide.
        QTest::newRow("devanagari name") << bill() << hindi << hex("1D2111 1D763000 4800")
                                         << QStringLiteral("रामस्टोर").toUtf8();
        // Only the line with the Hindi unit turns into an image; "Soap" just above it is still
        // sent as text.
        Invoice unit = bill();
        unit.items[1].customQuantityType = QStringLiteral("गठरी");
        QTest::newRow("devanagari unit") << unit << shop() << line("Soap") + hex("1D763000 4800")
                                         << QStringLiteral("गठरी").toUtf8();
        // The custom unit counts when the quantity type is "Other", as for the soap. Here the type
        // is "Kg", so "Bag" must not appear.
        Invoice kg = bill();
        kg.items[0].customQuantityType = QStringLiteral("Bag");
        QTest::newRow("custom unit ignored") << kg << shop() << QByteArray("2.0 Kg @") << QByteArray("Bag");

        // The discount is held as a positive amount and printed with a minus sign.
        Invoice discount = bill();
        discount.discountAmount = 10;
        QTest::newRow("discount") << discount << shop() << row("Discount", "-10.00")
                                  << QByteArray();
        // The paid amount is optional. When it is not set the line still prints, with 0.00; the
        // absent text is how a Paid line of 100.00 would run into the Due line.
        Invoice unpaid = bill();
        unpaid.paidAmount.reset();
        QTest::newRow("paid absent") << unpaid << shop() << row("Paid", "0.00")
                                     << QByteArray("100.00\nDue");
        // A negative discount gets no line, whereas a negative tax is printed with its sign.
        Invoice negative = bill();
        negative.discountAmount = -5;
        negative.taxAmount = -4;
        QTest::newRow("negative tax") << negative << shop() << row("GST (18.00%)", "-4.00")
                                      << QByteArray("Discount");

        // 300 paid on 191.75 is 108.25 too much. The receipt shows that as Change and puts Due at
        // 0.00 rather than below zero.
        Invoice overpaid = bill();
        overpaid.paidAmount = 300;
        overpaid.dueAmount = -108.25;
        QTest::newRow("overpaid owes nothing") << overpaid << shop()
                                               << row("Due", "0.00")
                                                      + row("Change", "108.25")
                                               << QByteArray("-108.25");
        // The rate must appear with all the decimals it holds. Rounded to 33.34 it would not be
        // the rate charged, and 3 x 33.34 would give 100.02 instead of 100.01.
        Invoice spice = bill();
        spice.items = {item("Cardamom", 3, "Pcs", 33.335, 100.01)};
        QTest::newRow("rate as held") << spice << shop() << QByteArray("3.0 Pcs @ 33.335") << QByteArray("33.34");
        // Once the items carry rates of their own, the tax is printed rate by rate, lowest first,
        // although the 18 % item comes first on the bill. The form with one rate in brackets,
        // "CGST (", must then be gone.
        Invoice rates = bill();
        rates.billType = QStringLiteral("GST Bill");
        rates.items[0].itemGstRate = 18;
        rates.items[1].itemGstRate = 5;
        rates.taxAmount = 21.12; // 9.00 twice, and 62.50 x 2.5 % = 1.5625 -> 1.56 twice
        QTest::newRow("gst by rate") << rates << shop()
                                     << row("Taxable @ 5%", "62.50")
                                            + row("CGST @ 2.5%", "1.56")
                                            + row("SGST @ 2.5%", "1.56")
                                            + row("Taxable @ 18%", "100.00")
                                            + row("CGST @ 9%", "9.00")
                                     << QByteArray("CGST (");

        // A shop in Maharashtra selling to a registered customer in Karnataka: both GSTINs, the
        // place of supply and IGST (100 x 18 % = 18.00, 62.50 x 5 % = 3.125 -> 3.13).
        ShopProfile registered = shop();
        // The first two digits of a GSTIN are the state code: 27 for the shop and 29 for the
        // customer below. That difference is what moves the bill from CGST and SGST to IGST.
        registered.gstNumber = QStringLiteral("27ABCDE1234F1Z0");
        Invoice inter = rates;
        inter.clientGstNumber = QStringLiteral("29AAACS1234K1ZD");
        // One paisa more than within the state: 3.125 is rounded once, to 3.13, where two halves
        // of 1.5625 gave 1.56 each. 18.00 + 3.13 = 21.13.
        inter.taxAmount = 21.13;
        QTest::newRow("other state") << inter << registered
                                     << line("GSTIN: 27ABCDE1234F1Z0") + hex("0A 1B6100")
                                     << QByteArray("CGST");
        QTest::newRow("other state: customer and tax")
            << inter << registered
            << line("Mob: 9876543210") + line("GSTIN: 29AAACS1234K1ZD") + line("Place of Supply: Karnataka (29)")
            << QByteArray("SGST");
        QTest::newRow("other state: IGST by rate")
            << inter << registered
            << row("Taxable @ 5%", "62.50") + row("IGST @ 5%", "3.13")
                   + row("Taxable @ 18%", "100.00") + row("IGST @ 18%", "18.00")
            << QByteArray("Place of Supply: Maha");
        // The same roomNo field is labelled "Table No" once the bill type is "Restaurant".
        Invoice table = bill();
        table.billType = QStringLiteral("Restaurant");
        table.roomNo = QStringLiteral("7");
        QTest::newRow("restaurant table") << table << shop() << line("Table No: 7") << QByteArray("Room No");

        // The tab is a control character and is dropped, so the description prints as "Open9-9".
        ShopProfile described = shop();
        described.description = QStringLiteral("Open\t9-9");
        // The optional fields print in a fixed order, with the bill's own time between roll number
        // and fee. The stored date of the fee month is cut down to "Mar 2025", and the father's
        // name is not set, so it must leave no label behind.
        Invoice school = bill();
        school.rollNo = QStringLiteral("12");
        school.feeToMonth = QStringLiteral("2025-03-01T00:00:00.000");
        school.vehicleNo = QStringLiteral("MH12");
        QTest::newRow("extra fields") << school << described
                                      << line("Roll No: 12") + line("Time: 10:00") + line("Fee: Mar 2025") +
                                             line("Vehicle: MH12")
                                      << QByteArray("Father");
        // Pins the place of the description: after a blank line and straight before the switch to
        // centred text that opens the closing thanks.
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
        // An empty byte array is found in any other, so without this condition the rows that rule
        // nothing out would fail.
        if (!absent.isEmpty())
            QVERIFY2(!bytes.contains(absent), bytes.constData());
        // Whatever lines the invoice adds or drops, the receipt must begin by resetting the
        // printer and end with the feed and the cut.
        QVERIFY(bytes.startsWith(hex("1B40")));
        QVERIFY(bytes.endsWith(hex("0A0A0A 1D564110")));
    }

    void businessOptionalLines()
    {
        InvoiceTemplate t = businessBill();
        t.proprietor = QStringLiteral("Mr Shah");
        t.cgstAmount = QStringLiteral("9.00");
        // "0" drops the Paid line, while the "0.00" in businessReceiptBytes prints it. The new
        // balance of 118.00 in turn brings in the Due line, and SGST stays out because it is still
        // "0.00" beside a CGST of 9.00.
        t.paidAmount = QStringLiteral("0");
        t.balanceAmount = QStringLiteral("118.00");
        const QByteArray bytes = EscPosService::buildBusinessTemplateBytes(t);
        QVERIFY(bytes.contains(line("Prop: Mr Shah")));
        QVERIFY(bytes.contains(row("CGST", "9.00")));
        QVERIFY(!bytes.contains("SGST"));
        QVERIFY(!bytes.contains("Paid"));
        QVERIFY(bytes.contains(row("Due", "118.00")));
    }

    // A 58 mm printer prints 32 columns in its default font, an 80 mm one 48: the receipt is laid
    // out for the paper of the setting, so nothing is carried over at the column and no figure,
    // HSN code or word is broken.
    void receiptsFitThePaper_data()
    {
        QTest::addColumn<QString>("paper");
        QTest::addColumn<bool>("crore");
        QTest::addColumn<QStringList>("whole");
        // These figures come from bigBill. The crore list has no tax line because that bill is
        // taxed at 0 %.
        const QStringList lakh = texts({"84,745.76", "1,00,000.00", "7,627.12", "40,000.00", "60,000.00", "(HSN/SAC: 0405)",
                                  "CGST (9.00%)", "TAX INVOICE"});
        const QStringList crore = texts({"12,34,567.89", "12,34,56,789.00", "2,34,56,789.00", "10,00,00,000.00",
                                   "(HSN/SAC: 87019010)", "Hydraulic", "TAX INVOICE"});
        for (const QString &paper : {QStringLiteral("58"), QStringLiteral("80")}) {
            QTest::newRow(qPrintable(paper + QStringLiteral(" mm, a lakh"))) << paper << false << lakh;
            QTest::newRow(qPrintable(paper + QStringLiteral(" mm, a crore"))) << paper << true << crore;
        }
    }
    void receiptsFitThePaper()
    {
        QFETCH(QString, paper);
        QFETCH(bool, crore);
        QFETCH(QStringList, whole);
        TestEnv env;
        setPaper(paper);
        ShopProfile longName = GstBillFixture::fullShop(env.root(), true);
        const Invoice bill = bigBill(longName, crore);
        // Checks the fixture first: if its total were another one, the figures looked for below
        // would be the wrong ones.
        QCOMPARE(bill.total, crore ? 123456789.00 : 100000.00);

        const QByteArray bytes = EscPosService::buildInvoiceBytes(bill, longName);
        const auto printout = SimulatedReceiptPrinter::forPaper(paper).print(bytes);
        const QString all = printout.lines.join(QLatin1Char('\n'));
        // An over-long line would be carried on to the next by the printer itself. None may be,
        // since the receipt has to do its own wrapping for the width set.
        QVERIFY2(printout.carried.isEmpty(), qPrintable(printout.carried.join(QLatin1Char('\n')) + QStringLiteral("\n--\n") + all));
        const QString missing = missingWhole(printout.lines, whole);
        QVERIFY2(missing.isEmpty(), qPrintable(missing + QStringLiteral(" broken in:\n") + all));
        // Long names wrap between words: every word of the item and the shop is on one line.
        for (const QString &text : {bill.items[0].description, longName.name, longName.address}) {
            // Splitting at the spaces gives the separate words, each of which must be found whole.
            // A wrap in the middle of "Hydraulic" would show up here by name.
            const QString broken = missingWhole(printout.lines, text.split(QLatin1Char(' ')));
            QVERIFY2(broken.isEmpty(), qPrintable(broken + QStringLiteral(" broken in:\n") + all));
        }
        // Its own width is used: an 80 mm receipt is not laid out for the narrow roll.
        const int widest = std::accumulate(printout.lines.cbegin(), printout.lines.cend(), 0,
                                           [](int w, const QString &l) { return std::max(w, int(l.size())); });
        QCOMPARE(widest, paper == QLatin1String("58") ? 32 : 48);
    }

    // A shop's Hindi names print: each line outside plain ASCII comes out as an image of the
    // roll's printable width (384 dots at 58 mm, 576 at 80 mm) in its place, the other lines as
    // text, unchanged.
    void hindiLinesPrintAsImages_data()
    {
        QTest::addColumn<QString>("paper");
        QTest::addColumn<bool>("taxInvoice");
        for (const QString &paper : {QStringLiteral("58"), QStringLiteral("80")}) {
            QTest::newRow(qPrintable(paper + QStringLiteral(" mm bill"))) << paper << false;
            QTest::newRow(qPrintable(paper + QStringLiteral(" mm tax invoice"))) << paper << true;
        }
    }
    void hindiLinesPrintAsImages()
    {
        QFETCH(QString, paper);
        QFETCH(bool, taxInvoice);
        setPaper(paper);
        const QString customer = QStringLiteral("रमेश कुमार");
        const QString ghee = QStringLiteral("देसी घी 1 लीटर");
        const QString soap = QStringLiteral("साबुन (4 का पैक)");
        QByteArray bytes;
        // The Hindi receipt is compared line by line with a twin that differs only in its names.
        // Those names are short enough to take one line each, so both printouts must have the same
        // number of lines.
        QStringList textLines; // ASCII lines as the same receipt with English names prints them
        if (taxInvoice) {
            InvoiceTemplate t = businessBill();
            t.customerName = customer;
            // Three copies of one item, of which the first and the last get Hindi names. The
            // middle one stays in English, so a text line has to come out right between two
            // images.
            invoice_template::InvoiceItem rice = t.items.first();
            t.items = {rice, rice, rice};
            t.items[0].description = ghee;
            t.items[2].description = soap;
            bytes = EscPosService::buildBusinessTemplateBytes(t);
            t.customerName = QStringLiteral("Ramesh");
            t.items[0].description = QStringLiteral("Ghee");
            t.items[2].description = QStringLiteral("Soap");
            textLines = SimulatedReceiptPrinter::forPaper(paper).print(EscPosService::buildBusinessTemplateBytes(t)).lines;
        } else {
            Invoice b = bill();
            b.clientName = customer;
            // The Hindi items start with an empty description, which is filled in next and later
            // swapped for the English one, while amounts and units stay the same in both receipts.
            b.items = {item("Rice", 2, "Kg", 50, 100), item("", 1, "Ltr", 650, 650), item("", 1, "Pcs", 120, 120)};
            b.items[1].description = ghee;
            b.items[2].description = soap;
            bytes = EscPosService::buildInvoiceBytes(b, shop());
            b.clientName = QStringLiteral("Ramesh");
            b.items[1].description = QStringLiteral("Ghee");
            b.items[2].description = QStringLiteral("Soap");
            textLines = SimulatedReceiptPrinter::forPaper(paper).print(EscPosService::buildInvoiceBytes(b, shop())).lines;
        }
        const auto printout = SimulatedReceiptPrinter::forPaper(paper).print(bytes);
        const QString all = printout.lines.join(QLatin1Char('\n'));
        QVERIFY2(!bytes.contains(QStringLiteral("कुमार").toUtf8()), "Devanagari reached the printer as text");
        QVERIFY2(printout.carried.isEmpty(), qPrintable(all));

        // The three Hindi lines, each one image in the place of its English twin.
        QCOMPARE(printout.images.size(), 3);
        // Equal counts show that an image takes the place of exactly one text line and that no
        // line is added or lost around it.
        QCOMPARE(printout.lines.size(), textLines.size());
        const QString to = taxInvoice ? QStringLiteral("Customer: Ramesh") : QStringLiteral("To: Ramesh");
        const QStringList twins{to, QStringLiteral("Ghee"), QStringLiteral("Soap")};
        for (int n = 0; n < 3; ++n) {
            // In the simulated printout a mark stands on the line where image n was printed. The
            // same index in the English printout must hold the twin, which proves the image is in
            // the right place and order.
            const qsizetype at = printout.lines.indexOf(SimulatedReceiptPrinter::imageMark(n));
            QVERIFY2(at >= 0, qPrintable(all));
            QCOMPARE(textLines.at(at), twins.at(n));
            const QImage &image = printout.images.at(n);
            QCOMPARE(image.width(), paper == QLatin1String("58") ? 384 : 576);
            QVERIFY(image.height() >= 24);
            // An image of the right size could still be empty, so the dark pixels, those with a
            // grey value under 128, are counted and must come to more than 100.
            int inked = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    inked += qGray(image.pixel(x, y)) < 128;
            QVERIFY2(inked > 100, qPrintable(QStringLiteral("image %1 is blank").arg(n)));
            // The images are saved for looking at, at double size, and only when shotPath gives a
            // path; the test's result does not depend on it.
            if (const QString path = ScreenMarkers::shotPath(
                    qPrintable(QStringLiteral("receipt_%1mm_%2_%3.png").arg(paper, taxInvoice ? QStringLiteral("tax") : QStringLiteral("bill")).arg(n)));
                !path.isEmpty())
                image.scaled(image.width() * 2, image.height() * 2).save(path);
        }
        // Every other line is the text it was.
        for (qsizetype i = 0; i < textLines.size(); ++i)
            if (!printout.lines.at(i).startsWith(QLatin1String("<image")))
                QCOMPARE(printout.lines.at(i), textLines.at(i));
    }

    // The Bluetooth printer and the network printer get the bytes the receipt builder lays out
    // for the setting.
    void everyPrinterGetsTheSameReceipt()
    {
        TestEnv env;
        setPaper(QStringLiteral("58"));
        const ShopProfile shop = GstBillFixture::fullShop(env.root(), true);
        Invoice bill = bigBill(shop, true);
        bill.clientName = QStringLiteral("रमेश कुमार"); // its line goes as an image
        const QByteArray expected = EscPosService::buildInvoiceBytes(bill, shop);
        // Makes sure the receipt really holds an image. Its raw bytes can include zeros and line
        // feeds, so the comparisons below also show that binary data reaches both printers
        // unchanged.
        QVERIFY(expected.contains(QByteArray("\x1D\x76\x30", 3)));
        QVERIFY(SimulatedReceiptPrinter::forPaper(QStringLiteral("58")).print(expected).carried.isEmpty());

        // Has to exist before the print call, since it takes the bytes that would go to the
        // Bluetooth device.
        RecordingPrinter bluetooth;
        QVERIFY(awaitTask(BluetoothPrintService::printToDevice({QStringLiteral("Counter"), QStringLiteral("AA:01")}, bill, shop)));
        QCOMPARE(bluetooth.written.toHex(' '), expected.toHex(' '));

        // Listening without a port number lets the system choose a free one, which is passed to
        // printInvoice below.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QByteArray received;
        bool closed = false;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *peer = server.nextPendingConnection();
            // The peer is captured by value because it is a local of the outer handler and is gone
            // by the time data arrives. The buffer is captured by reference and outlives the
            // waiting below.
            connect(peer, &QTcpSocket::readyRead, peer, [&, peer] { received += peer->readAll(); });
            connect(peer, &QTcpSocket::disconnected, peer, [&, peer] {
                // Reads what is still waiting when the connection ends. Setting the flag only
                // afterwards means that the receipt is complete once the test sees it.
                received += peer->readAll();
                closed = true;
            });
        });
        awaitTask(EscPosService::printInvoice(QStringLiteral("127.0.0.1"), bill, server.serverPort(), shop));
        QTRY_VERIFY_WITH_TIMEOUT(closed, 30000);
        QCOMPARE(received.toHex(' '), expected.toHex(' '));
    }

    // The business receipt carries what its PDF carries: the place of supply to another state,
    // each line's amount before tax with its discount (the lines add up to the taxable value),
    // each tax with its rate, every figure grouped with two decimals.
    //  Ghee 3 x 615.00 = 1,845.00 less 45.00 = 1,800.00 at 12 %; rice 2 x 1,850.00 = 3,700.00 at 5 %.
    //  Amount 5,545.00, discount 45.00, taxable 5,500.00.
    //  Other state: IGST 5 % of 3,700.00 = 185.00, 12 % of 1,800.00 = 216.00; 5,901.00; 2,000
    //  paid, 3,901.00 due. Within the state (the ghee alone): CGST and SGST 6 % of 1,800.00 =
    //  108.00 each, 2,016.00; 2,000 paid, 16.00 due.
    void businessReceiptAsItsPdf_data()
    {
        QTest::addColumn<bool>("otherState");
        QTest::addColumn<QByteArrayList>("inOrder");
        QTest::addColumn<QByteArrayList>("absent");
        // The lines are listed in the order they must appear. The tax blocks go from the lowest
        // rate up, so the rice at 5 % comes before the ghee at 12 %, although the ghee is the
        // first item. The absent list holds amounts without their grouping commas.
        QTest::newRow("other state, two rates")
            << true
            << QByteArrayList{line("TAX INVOICE"), line("Reverse charge: No"), line("GST: 29AAGCK5678M1ZN"), line("Place of Supply: Karnataka (29)"),
                              line("Amul Pure Ghee (1 L) (HSN/SAC: 0405)"), row("3 Pcs x 615.00", "1,845.00"),
                              row("  Discount", "-45.00"), line("Basmati Rice (25 kg bag) (HSN/SAC: 1006)"),
                              row("2 Pcs x 1,850.00", "3,700.00"), row("Amount", "5,545.00"), row("Discount", "-45.00"),
                              row("Taxable", "5,500.00"), row("Taxable @ 5%", "3,700.00"), row("IGST @ 5%", "185.00"),
                              row("Taxable @ 12%", "1,800.00"), row("IGST @ 12%", "216.00"),
                              row("Grand Total", "5,901.00"), row("Paid", "2,000.00"), row("Due", "3,901.00")}
            << QByteArrayList{"CGST", "SGST", "2016.00", "5545.00", "\n2000"};
        // With a single rate the tax needs no block for each rate: the 12 % is shown as two halves
        // of 6.00 % in brackets, and there is no place of supply within the state.
        QTest::newRow("same state, one rate")
            << false
            << QByteArrayList{line("Amul Pure Ghee (1 L) (HSN/SAC: 0405)"), row("3 Pcs x 615.00", "1,845.00"),
                              row("  Discount", "-45.00"), row("Amount", "1,845.00"), row("Discount", "-45.00"),
                              row("Taxable", "1,800.00"), row("CGST (6.00%)", "108.00"), row("SGST (6.00%)", "108.00"),
                              row("Grand Total", "2,016.00"), row("Paid", "2,000.00"), row("Due", "16.00")}
            << QByteArrayList{"Place of Supply", "IGST", "Basmati"};
    }
    void businessReceiptAsItsPdf()
    {
        QFETCH(bool, otherState);
        QFETCH(QByteArrayList, inOrder);
        QFETCH(QByteArrayList, absent);
        TestEnv env;
        using Math = BusinessInvoiceMath;
        const Math::Supply supply = otherState ? Math::Supply::OtherState : Math::Supply::WithinState;
        InvoiceTemplate t = businessBill();
        // The customer's state code has to agree with the supply chosen above: 29 is another state
        // than the shop's 27, and 27 is the same one. The two are set separately here.
        t.customerGst = QString::fromLatin1(otherState ? "29AAGCK5678M1ZN" : "27AAACS1234K1ZH");
        t.items.clear();
        const auto add = [&](const char *name, const char *hsn, const char *qty, const char *rate, const char *discount,
                             const char *gst) {
            const std::optional<invoice_template::InvoiceItem> l = Math::dialogLine(
                {QString::fromLatin1(name), QString::fromLatin1(hsn), QString::fromLatin1(qty), QStringLiteral("Pcs"),
                 QString::fromLatin1(rate), QString::fromLatin1(discount), QString::fromLatin1(gst), std::nullopt});
            // When this fails it leaves the lambda and not the whole test, so the empty line is
            // never dereferenced; the test is still marked as failed.
            QVERIFY(l);
            t.items << Math::lineStep(*l, supply);
        };
        add("Amul Pure Ghee (1 L)", "0405", "3", "615.00", "45", "12");
        if (otherState)
            add("Basmati Rice (25 kg bag)", "1006", "2", "1850", "", "5");
        // The totals must be taken after the last line is added, because they are worked out from
        // the items as they stand. They are then copied into the template field by field, as the
        // receipt prints the template's texts.
        const Math::Totals totals = Math::totals(t.items, supply, QStringLiteral("2000"));
        t.totalAmount = totals.totalAmount;
        t.totalDiscount = totals.totalDiscount;
        t.taxableAmount = totals.taxableAmount;
        t.cgstAmount = totals.cgstAmount;
        t.sgstAmount = totals.sgstAmount;
        t.igstAmount = totals.igstAmount;
        t.grandTotal = totals.grandTotal;
        // Given without comma or decimals, so the receipt itself has to turn it into "2,000.00".
        t.paidAmount = QStringLiteral("2000");
        t.balanceAmount = totals.balanceAmount;

        for (const QString &paper : {QStringLiteral("80"), QStringLiteral("58")}) {
            setPaper(paper);
            const QByteArray bytes = EscPosService::buildBusinessTemplateBytes(t);
            const auto printout = SimulatedReceiptPrinter::forPaper(paper).print(bytes);
            QVERIFY2(printout.carried.isEmpty(), bytes.constData());
            for (const QByteArray &a : absent)
                QVERIFY2(!bytes.contains(a), a.constData());
            if (paper == QLatin1String("58"))
                continue; // the same lines, wrapped for the narrow roll
            // Each search starts behind the piece found before it, so a line that is present but
            // too early fails as well. The message gives the position from which it was sought.
            qsizetype at = 0;
            for (const QByteArray &piece : inOrder) {
                const qsizetype found = bytes.indexOf(piece, at);
                QVERIFY2(found >= 0, qPrintable(QString::fromUtf8(piece) + QStringLiteral(" not after ") + QString::number(at)
                                                + QStringLiteral(" in:\n") + QString::fromUtf8(bytes)));
                at = found + piece.size();
            }
        }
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
        // The comparison waits for the connection to close, since the receipt may arrive in
        // several parts and printing may finish before the last of them has been read here.
        QTRY_VERIFY(closed);
        QCOMPARE(received.toHex(' '), EscPosService::buildInvoiceBytes(bill(), shop()).toHex(' '));
    }

    void networkPrintFailures_data()
    {
        // The message is only a part of the error text. The two port rows lie just outside the
        // valid range, which runs from 1 to 65535.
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
        // Both limits are cut to 600 ms so that the silent peer fails quickly. init puts the
        // standard ones back before the next row.
        EscPosService::setTimeouts({std::chrono::milliseconds(600), std::chrono::milliseconds(600)});
        std::unique_ptr<SilentPeer> silent;
        // The "closed" row keeps this port, on which the test opens no listener, so the connection
        // is refused instead of left hanging.
        int port = CloudFixture::freePort();
        if (kind == QLatin1String("silent")) {
            // Owned outside the branch so that the peer goes on holding its port until the print
            // attempt is over.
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
            // Reached only if the task ended without throwing. A failed print has to arrive as an
            // AppError, since the catch below takes no other type.
            QFAIL("printing reported success");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        // Well inside the standard 10 s connect limit: the short limits were applied.
        QVERIFY(clock.elapsed() < 8000);
    }
};

TAMRIVO_TEST_MAIN(TestEscPosService)
} // namespace tst_escpos_service
#include "tst_escpos_service.moc"
