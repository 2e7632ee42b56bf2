/*
 * Checks payment reminder pictures by reading their pixels back, and their texts by comparing
 * strings. Some tests have the service write a PNG and load it from the returned path; others call
 * render directly and need no file. Either way the picture is turned into ARGB32 and searched for
 * known colours that tell what was drawn: red for money owed, green for none owed, grey for the
 * phone line, gold for the border. Each test runs in its own TestEnv, and cleanup clears any
 * folder settings a test has made.
 */
#include "waits.h"

#include "platform/app_paths.h"
#include "services/documents/reminder_image_service.h"
#include "services/printing/printing_helper.h"
#include "test_env.h"
#include "wait_for_task.h"
#include "test_main.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QtTest>
#include <memory>

namespace tst_reminder_image {

namespace {
const QColor kRed(0xEF, 0x44, 0x44);
const QColor kGreen(0x10, 0xB9, 0x81);
const QColor kGrey(0x6B, 0x72, 0x80);
const QColor kGold(0xFF, 0xD7, 0x00);

ShopProfile shop(const QString &proprietor = QStringLiteral("Ravi Sharma"), const QString &phone = QStringLiteral("9876543210"))
{
    ShopProfile p;
    p.name = QStringLiteral("Sharma Stores");
    p.proprietor = proprietor;
    p.phone = phone;
    return p;
}

Customer customer(const QString &id, const QString &name = QStringLiteral("Asha"))
{
    Customer c;
    c.id = id;
    c.name = name;
    return c;
}

// Each channel may be off by 2, so kRed (239, 68, 68) accepts a red of 237 to 241. The pixel must
// be fully opaque, so the clear corners match no colour.
bool near(QRgb px, const QColor &c)
{
    return qAlpha(px) == 255 && std::abs(qRed(px) - c.red()) <= 2 && std::abs(qGreen(px) - c.green()) <= 2
        && std::abs(qBlue(px) - c.blue()) <= 2;
}

// Rows that hold at least one pixel of exactly that colour (anti-aliased edges aside).
QList<int> rowsWith(const QImage &img, const QColor &c)
{
    QList<int> rows;
    for (int y = 0; y < img.height(); ++y) {
        // Reading the line as QRgb needs 32-bit pixels, so callers convert to ARGB32 first;
        // another format would be misread.
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        // Leaves out 40 columns on each side, which keeps the border's sides out of the search: a
        // picture 1080 wide is read from column 40 to 1039.
        for (int x = 40; x < img.width() - 40; ++x) {
            if (near(line[x], c)) {
                rows << y;
                // One hit settles the row, so it is listed once. The list ascends: first() is the
                // topmost coloured row and size() counts rows, not pixels.
                break;
            }
        }
    }
    return rows;
}

QImage load(const QString &path)
{
    QImage img(path);
    return img.convertToFormat(QImage::Format_ARGB32);
}
} // namespace

class TstReminderImage : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;

private slots:
    void init() { env = std::make_unique<TestEnv>(); }
    void cleanup()
    {
        // A failed check returns from its test at once, before any clearing at that test's end, so
        // the folders are cleared here too.
        PrintingHelper::setFolders({});
        env.reset();
    }

    void khataImageFormatAndLook()
    {
        const QString path = waitForTask(
            ReminderImageService::generateKhataReminderImage(customer(QStringLiteral("c-42")), shop(), 1250));
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("khata_reminder_c-42.png"));
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(AppPaths::temporary()).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.read(8).startsWith("\x89PNG"));
        const QImage img = load(path);
        QCOMPARE(img.size(), QSize(1080, 800));
        QVERIFY(img.hasAlphaChannel());
        // Corners outside the rounded clip stay transparent.
        for (const QPoint corner : {QPoint(0, 0), QPoint(1079, 0), QPoint(0, 799), QPoint(1079, 799), QPoint(4, 4)})
            QCOMPARE(qAlpha(img.pixel(corner)), 0);
        // Four pixels of the gold stroke inside the edge, white beyond it.
        QVERIFY(near(img.pixel(540, 1), kGold));
        // Row 799 is the last, so 798 lies one pixel inside the bottom edge, as row 1 does at the
        // top.
        QVERIFY(near(img.pixel(540, 798), kGold));
        QVERIFY(near(img.pixel(1, 400), kGold));
        QVERIFY(near(img.pixel(540, 12), Qt::white));
        QVERIFY(near(img.pixel(20, 400), Qt::white));
        // Owed money: red verdict and amount, no green; the phone line in grey.
        QVERIFY(rowsWith(img, kRed).size() > 40);
        QVERIFY(rowsWith(img, kGreen).isEmpty());
        QVERIFY(!rowsWith(img, kGrey).isEmpty());
    }

    void texts_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("owed") << 1250.0 << QStringLiteral("₹1,250.00 /-");
        QTest::newRow("zero") << 0.0 << QStringLiteral("₹0.00 /-");
        // The sign is dropped from the text because the colour carries it: a negative amount is
        // drawn green.
        QTest::newRow("advance is shown without sign") << -250.0 << QStringLiteral("₹250.00 /-");
        // Indian grouping: the last three digits, then pairs, so 123456.5 becomes 1,23,456.50.
        QTest::newRow("lakh") << 123456.5 << QStringLiteral("₹1,23,456.50 /-");
    }

    void texts()
    {
        QFETCH(double, amount);
        QFETCH(QString, text);
        QCOMPARE(ReminderImageService::amountText(amount), text);
    }

    void senderLines()
    {
        QCOMPARE(ReminderImageService::senderLine(shop()), QStringLiteral("Sent by Ravi Sharma"));
        // Without a proprietor the shop's name takes its place; with neither, the line keeps just
        // its opening words and the space after them.
        QCOMPARE(ReminderImageService::senderLine(shop(QString())), QStringLiteral("Sent by Sharma Stores"));
        QCOMPARE(ReminderImageService::senderLine(ShopProfile::empty()), QStringLiteral("Sent by "));
    }

    void zeroOrNegativeIsGreen_data()
    {
        QTest::addColumn<double>("amount");
        // Zero is the boundary and falls on the green side; red needs an amount above it.
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative") << -250.0;
    }

    void zeroOrNegativeIsGreen()
    {
        QFETCH(double, amount);
        const QImage img = ReminderImageService::render(QStringLiteral("Asha"), amount, shop()).convertToFormat(QImage::Format_ARGB32);
        QVERIFY(rowsWith(img, kGreen).size() > 40);
        QVERIFY(rowsWith(img, kRed).isEmpty());
    }

    void invoiceImageUsesDueAmount()
    {
        Invoice inv;
        inv.invoiceNumber = QStringLiteral("INV/2024/7");
        inv.clientName = QStringLiteral("Ravi");
        const QString none = waitForTask(ReminderImageService::generateReminderImage(inv, shop()));
        // A "/" in the number still writes straight into the temporary folder.
        QCOMPARE(QFileInfo(none).fileName(), QStringLiteral("payment_reminder_INV_2024_7.png"));
        QCOMPARE(QFileInfo(none).absolutePath(), QDir(AppPaths::temporary()).absolutePath());
        const QImage withoutDue = load(none);
        QVERIFY(rowsWith(withoutDue, kRed).isEmpty());
        // The due amount has not been set, and the file must match a picture rendered for 0. PNG
        // loses nothing and both sides are ARGB32, so they can be compared whole.
        QCOMPARE(withoutDue, ReminderImageService::render(QStringLiteral("Ravi"), 0, shop()).convertToFormat(QImage::Format_ARGB32));
        inv.dueAmount = 300;
        // The invoice number is unchanged, so this writes to the same path; withoutDue is already
        // in memory and keeps the earlier picture.
        const QImage due = load(waitForTask(ReminderImageService::generateReminderImage(inv, shop())));
        QVERIFY(!rowsWith(due, kRed).isEmpty());
    }

    void emptyPhoneLeavesFiveLines()
    {
        const QImage img = ReminderImageService::render(QStringLiteral("Asha"), 10, shop(QStringLiteral("R"), QString()))
                               .convertToFormat(QImage::Format_ARGB32);
        // Grey is used for the phone line alone, so no grey row means that line was left out.
        QVERIFY(rowsWith(img, kGrey).isEmpty());
    }

    void longNameWrapsAndPushesLinesDown()
    {
        const QImage shortName = ReminderImageService::render(QStringLiteral("Asha"), 10, shop()).convertToFormat(QImage::Format_ARGB32);
        const QString longText = QStringLiteral("Asha Devi Ramachandran Venkataraman Subramanian Iyer Krishnamurthy");
        const QImage longName = ReminderImageService::render(longText, 10, shop()).convertToFormat(QImage::Format_ARGB32);
        // Both pictures owe 10 to the same shop, so the name is the one difference and the first
        // red row shows how far it pushed the rest down.
        const QList<int> a = rowsWith(shortName, kRed);
        const QList<int> b = rowsWith(longName, kRed);
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        // The verdict and the amount start one 44-px line further down.
        QVERIFY(b.first() - a.first() > 40);
    }

    void secondImageReplacesTheFirst()
    {
        const QString first = waitForTask(
            ReminderImageService::generateKhataReminderImage(customer(QStringLiteral("a/b")), shop(), 100));
        QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("khata_reminder_a_b.png"));
        const QString second = waitForTask(
            ReminderImageService::generateKhataReminderImage(customer(QStringLiteral("a/b")), shop(), -100));
        QCOMPARE(second, first);
        // The first picture was red for 100 owed. The second, for -100, has no red, so the file at
        // the shared path holds the new picture.
        QVERIFY(rowsWith(load(second), kRed).isEmpty());
        QCOMPARE(QDir(AppPaths::temporary()).entryList({QStringLiteral("khata_reminder_*")}, QDir::Files).size(), 1);
    }

    void unwritableFolderFails()
    {
        // A file where the temporary folder should be.
        const QString blocker = QDir(env->root()).filePath(QStringLiteral("blocker"));
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The empty file now exists under this name, so no folder can be made beneath it and
        // writing the picture has to fail.
        f.close();
        // The lambda holds its own copy of the path, so it does not depend on this function's
        // local variable.
        PrintingHelper::setFolders({{}, {}, [blocker] { return blocker + QStringLiteral("/tmp"); }});
        QVERIFY_THROWS_EXCEPTION(
            std::exception,
            waitForTask(ReminderImageService::generateKhataReminderImage(customer(QStringLiteral("c")), shop(), 1)));
        PrintingHelper::setFolders({});
    }
};

TAMRIVO_TEST_MAIN(TstReminderImage)
} // namespace tst_reminder_image
#include "tst_reminder_image.moc"
