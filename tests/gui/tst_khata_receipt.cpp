/*
 * Drives the customer ledger and the payment receipt opened from it inside a test window, then
 * checks label texts, written files, snack messages and stored records. Customers and entries go
 * into the store before the screen is built, because the screen and its receipt take their figures
 * from them. Tests then tap rows or buttons and wait for the receipt, the dialog or a message to
 * appear before reading it. The window, the screen pointer and the sample customer are shared
 * members that a test fills anew, mostly through open(). Folder settings are global to the
 * process, so they are reset after each test.
 */
#include "waits.h"

#include "card_clicks.h"

#include "shop_records.h"
#include "khata_fixture.h"
#include "opened_files.h"
#include "platform/contact_picker.h"
#include "services/printing/printing_helper.h"
#include <QDir>
#include "screens/khata/customer_khata_detail_screen.h"
#include "screens/khata/khata_customer_dialog.h"
#include "screens/khata/ledger_entry_sheet.h"
#include "screens/khata/payment_receipt_screen.h"
#include "widgets/text_field.h"
#include "widgets/file_picker.h"
#include "platform/file_bytes.h"
#include "test_main.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

namespace tst_khata_receipt {

using namespace KhataFixture;
using Screen = CustomerKhataDetailScreen;

namespace {

using ShopRecords::customerById;

// These values serve both as the type stored with an entry and as the type filter given to the
// screen, so the two uses must stay the same.
const QString kDebit = QStringLiteral("debit");
const QString kCredit = QStringLiteral("credit");

} // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in _data supplies the
// rows for the slot of the same name. cleanup() runs after each of them, also after a failed one.
class TstKhataReceipt : public QObject {
    Q_OBJECT
    std::unique_ptr<Window> w;
    // The copy in memory of what open() stored. An edit made through the dialog does not change
    // it, so tests read the record back by asha.id and can compare it with these old values.
    Customer asha;
    // A QPointer turns null by itself when the widget is destroyed, so the member does not dangle
    // once the window is gone.
    QPointer<Screen> screen;
    // Opens a row's menu with its button and chooses the entry of that value.
    void chooseFromRow(int row, const QString &value)
    {
        // The button is a zone painted within the row, not a widget, so it is tapped by row and
        // zone name. A timeout in the wait below leaves this helper but not the test, so the
        // caller still waits for the result it wants.
        CardClicks::tapZone(screen->listView(), row, QStringLiteral("more"));
        QTRY_VERIFY(screen->rowMenu());
        CardClicks::choose(screen->rowMenu(), value);
    }
    // Id of the debit entry from open(). The receipt number and the image's file name are built
    // from it.
    qint64 riceId = 0;

    // Prepares one customer with a debit of 1,500 and a credit of 400, so 1,100 is owed. Passing
    // false for completeShop leaves the shop's details out, and phone lets a test choose the
    // stored form of the number.
    void open(bool completeShop = true, const QString &phone = QStringLiteral("+91 9876543210"))
    {
        w = std::make_unique<Window>(completeShop);
        asha = customer(QStringLiteral("cust-1"), QStringLiteral("Asha Traders"), phone);
        asha.address = QStringLiteral("4 Market Lane");
        asha.photoUrl = QStringLiteral("https://example.invalid/asha.jpg");
        asha.localPhotoPath = QStringLiteral("/photos/asha.jpg");
        store(asha);
        // Rows are listed oldest first: with no filter, row 0 is this debit of 1 March and row 1
        // the credit of 10 March. Tests tap rows by these numbers, so changing the dates changes
        // which receipt opens.
        riceId = store(entry(asha, QDateTime(QDate(2025, 3, 1), QTime(17, 8)), 1500, kDebit, QStringLiteral("Rice bags")));
        store(entry(asha, QDateTime(QDate(2025, 3, 10), QTime(12, 0)), 400, kCredit));
        // The records were written directly to the store, so the customer list is loaded again
        // before the screen is opened.
        w->customers()->loadCustomers();
        screen = new Screen(asha);
        w->show(screen);
    }
    PaymentReceiptScreen *receipt() const
    {
        // Null while any other kind of screen is on top, which is why tests wait on this after a
        // tap before they read the receipt.
        return qobject_cast<PaymentReceiptScreen *>(w->window->navigator()->top());
    }
    QString receiptText(const char *name) const
    {
        auto *l = receipt()->receiptCard()->findChild<QLabel *>(QLatin1String(name));
        return l ? l->text() : QStringLiteral("<none>");
    }
    // Looks the dialog up at each call, so it gives null once the overlay has closed and the new
    // dialog after reopening.
    KhataCustomerDialog *dialog() const { return w->overlayContent<KhataCustomerDialog>(); }

private slots:
    void cleanup()
    {
        // The folders are static state. Without this, a test that failed halfway would pass its
        // blocked folders on to the next one.
        PrintingHelper::setFolders({});
        w.reset();
    }

    // Both functions are static and need only a customer and an entry, so no window is opened
    // here.
    void fileNamesAndNumbers()
    {
        TransactionEntry e;
        e.id = 12;
        e.date = QDateTime(QDate(2025, 1, 5), QTime(17, 8));
        Customer c;
        c.name = QStringLiteral("Star & Co");
        // The space, the ampersand and the second space each become an underscore, hence the three
        // in a row between "Star" and "Co".
        QCOMPARE(PaymentReceiptScreen::receiptFileName(c, e), QStringLiteral("PaymentReceipt_Star___Co_12.png"));
        // An entry without an id is numbered by its date and time down to the minute: 5 January
        // 2025, 17:08 gives 202501051708.
        e.id.reset();
        QCOMPARE(PaymentReceiptScreen::receiptNumber(e), QStringLiteral("202501051708"));
        QCOMPARE(PaymentReceiptScreen::receiptFileName(c, e), QStringLiteral("PaymentReceipt_Star___Co_202501051708.png"));
    }

    void rowOpensTheReceiptWithTheLoadedBalance()
    {
        open();
        // "Given" shows only the debit; the receipt still counts the credit.
        screen->setTypeFilter(kDebit);
        // With the debit filter on, the rice entry is the only row left.
        CardClicks::tap(screen->listView(), 0);
        QTRY_VERIFY(receipt());
        QCOMPARE(receiptText("receiptNumber"), QStringLiteral("#%1").arg(riceId));
        QCOMPARE(receiptText("shopName"), QStringLiteral("Sharma Stores"));
        QCOMPARE(receiptText("shopPhone"), QStringLiteral("+91 9876543210"));
        QCOMPARE(receiptText("customerName"), QStringLiteral("Asha Traders"));
        // Stored with its code already: printed with one "+91".
        QCOMPARE(receiptText("customerPhone"), QStringLiteral("+91 9876543210"));
        QCOMPARE(screen->label(QStringLiteral("phone"))->text(), QStringLiteral("+91 9876543210"));
        QCOMPARE(receiptText("customerAddress"), QStringLiteral("4 Market Lane"));
        QCOMPARE(receiptText("amount"), QStringLiteral("₹1,500.00"));
        QCOMPARE(receiptText("date"), QStringLiteral("Mar 1, 2025 • 5:08 PM"));
        QCOMPARE(receiptText("typeChipText"), QStringLiteral("PAID"));
        QCOMPARE(receiptText("status"), QStringLiteral("Total Due: "));
        // 1,500 given less 400 received. A total taken from the filtered rows would read 1,500.
        QCOMPARE(receiptText("balance"), QStringLiteral("₹1,100.00"));
        QCOMPARE(receiptText("note"), QStringLiteral("Rice bags"));
        QCOMPARE(receiptText("proprietor"), QStringLiteral("R. Sharma"));
        w->grab("khata_receipt.png");
    }

    // Whatever period and type the ledger shows, its card and the receipt state all that is owed;
    // only the period's own sums are named as the period's.
    void receiptAndCardStateTheWholeBalance_data()
    {
        // The enum travels through the data table as an int and is cast back in the test.
        QTest::addColumn<int>("period");
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("laterPayment"); // received on 12 March, 0: none
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("balance");
        // The expected texts hold while "This Month" means March 2025: the debit of February then
        // falls outside it and the payments of March inside.
        QTest::addColumn<QString>("periodFigures");
        // 5,000 given in February, 1,000 received in March: 4,000 owed.
        QTest::newRow("this month") << int(Khata::Period::month) << QStringLiteral("all") << 0.0
                                    << QStringLiteral("Total Due: ") << QStringLiteral("₹4,000.00")
                                    << QStringLiteral("This Month: given ₹0.00, received ₹1,000.00");
        // A type filter leaves just its own side in the period's figures, so "given" is absent
        // here, while the balance stays at 4,000.
        QTest::newRow("received this month") << int(Khata::Period::month) << kCredit << 0.0 << QStringLiteral("Total Due: ")
                                             << QStringLiteral("₹4,000.00") << QStringLiteral("This Month: received ₹1,000.00");
        QTest::newRow("given only") << int(Khata::Period::all) << kDebit << 0.0 << QStringLiteral("Total Due: ")
                                    << QStringLiteral("₹4,000.00") << QStringLiteral("All Time: given ₹5,000.00");
        // 4,500.50 more received: 500.50 paid in advance.
        QTest::newRow("advance") << int(Khata::Period::month) << QStringLiteral("all") << 4500.5
                                 << QStringLiteral("Total Advance: ") << QStringLiteral("₹500.50")
                                 << QStringLiteral("This Month: given ₹0.00, received ₹5,500.50");
        // 5,000 given less 1,000 and 4,000 received leaves exactly zero, which has a status of its
        // own, neither due nor advance.
        QTest::newRow("settled") << int(Khata::Period::month) << kCredit << 4000.0 << QStringLiteral("Settled: ")
                                 << QStringLiteral("₹0.00") << QStringLiteral("This Month: received ₹5,000.00");
    }

    void receiptAndCardStateTheWholeBalance()
    {
        QFETCH(int, period);
        QFETCH(QString, type);
        QFETCH(double, laterPayment);
        QFETCH(QString, status);
        QFETCH(QString, balance);
        QFETCH(QString, periodFigures);
        // Builds its own window and customer instead of calling open(), whose two entries do not
        // fit the sums in the table.
        w = std::make_unique<Window>();
        const Customer meena = customer(QStringLiteral("cust-m"), QStringLiteral("Meena"), QStringLiteral("9876543210"));
        store(meena);
        store(entry(meena, QDateTime(QDate(2025, 2, 10), QTime(11, 0)), 5000, kDebit, QStringLiteral("Saree stock")));
        store(entry(meena, QDateTime(QDate(2025, 3, 5), QTime(16, 30)), 1000, kCredit));
        if (laterPayment > 0)
            store(entry(meena, QDateTime(QDate(2025, 3, 12), QTime(9, 0)), laterPayment, kCredit));
        screen = new Screen(meena);
        w->show(screen);
        // Period and type are set before the tap because they decide what row 0 is: the February
        // debit for "given only", the payment of 5 March in the other cases. The receipt must
        // state the same balance from either.
        screen->setPeriod(Khata::Period(period));
        screen->setTypeFilter(type);
        QCOMPARE(screen->label(QStringLiteral("balance"))->text(), balance);
        QCOMPARE(screen->label(QStringLiteral("periodFigures"))->text(), periodFigures);
        CardClicks::tap(screen->listView(), 0);
        QTRY_VERIFY(receipt());
        QCOMPARE(receiptText("status"), status);
        QCOMPARE(receiptText("balance"), balance);
    }

    // A shop and a customer with long names and addresses: every text of the receipt is shown
    // whole (wrapped where it is long), none cut at its label's edge.
    void longTextsWrapWhole()
    {
        // open() supplies the entries. The shop and the customer are then stored again with long
        // texts, and a second screen is built, since the first was created with the short name.
        open();
        ShopProfile p = completeProfile();
        p.name = QStringLiteral("Shree Ganesh Hardware Sanitary and Electrical Stores, Pune");
        p.address = QStringLiteral("Shop No. 14, Ground Floor, Laxmi Narayan Complex, Near Old Bus Stand, "
                                   "Shivaji Nagar, Pune 411005");
        p.proprietor = QStringLiteral("Mahesh Dattatray Patil-Deshmukh");
        w->profile.saveProfile(p);
        asha.name = QStringLiteral("Asha Traders and General Commission Agents Private Limited");
        asha.address = QStringLiteral("Plot 22, Sector 7, Industrial Area Phase II, Behind Water Tank, Pimpri");
        store(asha);
        w->customers()->loadCustomers();
        screen = new Screen(asha);
        w->show(screen);
        CardClicks::tap(screen->listView(), 0);
        QTRY_VERIFY(receipt());
        QWidget *card = receipt()->receiptCard();
        // Label sizes mean nothing until the card is laid out and shown, which can come later than
        // the receipt screen itself, hence the long wait.
        QTRY_VERIFY_WITH_TIMEOUT(card->isVisible(), 30000);
        for (const char *name : {"shopName", "shopAddress", "customerName", "customerAddress", "proprietor"}) {
            auto *label = card->findChild<QLabel *>(QLatin1String(name));
            QVERIFY2(label, name);
            QVERIFY2(label->wordWrap(), name);
            // The height the text needs at the label's width is the height it has.
            QVERIFY2(label->heightForWidth(label->width()) <= label->height(), name);
            // geometry() is in the parent's coordinates, so it can be compared directly with the
            // parent's own rectangle to find a label running past the right edge.
            QVERIFY2(label->geometry().right() <= label->parentWidget()->rect().right(), name);
        }
        QCOMPARE(card->findChild<QLabel *>(QStringLiteral("proprietor"))->text(), p.proprietor);
        // The capture must also cope with the taller card: bytes that do not decode as an image
        // give a null QImage.
        const QImage image = QImage::fromData(receipt()->_captureReceiptPng());
        QVERIFY(!image.isNull());
    }

    void receiptWithoutProfile()
    {
        open(false);
        // Row 1 is the credit, which has no note. The receipt is reached through the row's menu
        // here, where other tests tap the row.
        chooseFromRow(1, QStringLiteral("receipt"));
        QTRY_VERIFY(receipt());
        QCOMPARE(receiptText("shopName"), QStringLiteral("Business Name"));
        QCOMPARE(receiptText("shopAddress"), QStringLiteral("<none>"));
        QCOMPARE(receiptText("shopPhone"), QStringLiteral("<none>"));
        // The proprietor label stays on the card with empty text, while the shop's address and
        // phone labels are not created at all.
        QCOMPARE(receiptText("proprietor"), QString());
        QCOMPARE(receiptText("typeChipText"), QStringLiteral("RECEIVED"));
        QCOMPARE(receiptText("note"), QStringLiteral("<none>"));
    }

    void shareCapturesTwiceTheCard()
    {
        open();
        // Records each path handed over for opening, so the test can inspect the file. It has to
        // exist before the button is clicked.
        OpenedFiles opened;
        CardClicks::tap(screen->listView(), 0);
        QTRY_VERIFY(receipt());
        const QSize card = receipt()->receiptCard()->size();
        click(receipt()->button(QStringLiteral("Share")));
        QTRY_COMPARE(opened.paths.size(), 1);
        QCOMPARE(opened.lastName(), QStringLiteral("PaymentReceipt_Asha_Traders_%1.png").arg(riceId));
        const QImage img(opened.paths.last());
        // The image has twice the card's width and height, so small text stays sharp when shared.
        QCOMPARE(img.size(), card * 2);
        // The card is really drawn: mostly white, with the title bar's blue and the red of the
        // debit chip and the balance due.
        const auto share = [&](auto match) {
            // Gives the fraction of pixels, from 0 to 1, that satisfy the given test.
            qint64 n = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    n += match(img.pixel(x, y)) ? 1 : 0;
            return double(n) / (img.width() * img.height());
        };
        const auto near = [](QRgb c, QColor want, int slack) {
            // A pixel must be fully opaque to count, so a transparent image cannot pass as white.
            // The slack is allowed on each colour channel separately and leaves room for smoothed
            // edges.
            return qAlpha(c) == 255 && std::abs(qRed(c) - want.red()) <= slack
                && std::abs(qGreen(c) - want.green()) <= slack && std::abs(qBlue(c) - want.blue()) <= slack;
        };
        QVERIFY2(share([&](QRgb c) { return near(c, Qt::white, 0); }) > 0.5, "the card's white");
        QVERIFY2(share([&](QRgb c) { return near(c, QColor(0xDBEAFE), 8) || near(c, QColor(0xEFF6FF), 8); }) > 0.01,
                 "the title bar's blue");
        // The red covers little more than a chip and some digits, so the limit is low: in an image
        // of a million pixels, more than 500 must be red.
        QVERIFY2(share([&](QRgb c) { return near(c, QColor(0xEF4444), 24); }) > 0.0005, "the red of what is due");
        QTRY_COMPARE(w->snack(), QStringLiteral("Opening image..."));
        // The same entry overwrites the same temporary file.
        click(receipt()->button(QStringLiteral("WhatsApp")));
        QTRY_COMPARE(opened.paths.size(), 2);
        QCOMPARE(opened.paths.at(1), opened.paths.at(0));
    }

    // Download keeps a lasting copy in Downloads, else Documents, and says where; a viewer
    // that does not open is said apart from the saved file.
    void downloadKeepsACopyAndSaysWhere()
    {
        open();
        OpenedFiles opened;
        CardClicks::tap(screen->listView(), 0);
        QTRY_VERIFY(receipt());
        const QString name = QStringLiteral("PaymentReceipt_Asha_Traders_%1.png").arg(riceId);
        // A plain file, used as if it were a folder: no directory can be created beneath it, so
        // any path below it fails reliably, whatever the user's permissions.
        const QString blocker = QDir(w->env.root()).filePath(QStringLiteral("blocker"));
        QFile b(blocker);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.close();
        const QString downloads = QDir(w->env.root()).filePath(QStringLiteral("Downloads"));
        const QString documents = QDir(w->env.root()).filePath(QStringLiteral("Documents"));
        const QString temporary = QDir(w->env.root()).filePath(QStringLiteral("tmp"));
        // The order is Downloads, Documents, temporary, and saving tries them in that order. The
        // lambdas copy their paths because they are called later, when a button is clicked.
        PrintingHelper::setFolders({[downloads] { return downloads; }, [documents] { return documents; },
                                    [temporary] { return temporary; }});
        click(receipt()->button(QStringLiteral("Download")));
        QTRY_COMPARE(opened.paths.size(), 1);
        QCOMPARE(opened.paths.first(), QDir(downloads).filePath(name));
        QCOMPARE(w->snack(), QStringLiteral("Receipt saved to %1: %2").arg(QDir::toNativeSeparators(downloads), name));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Success);
        w->grab("khata_receipt_saved.png");
        // Snack messages queue up, so the old one is removed before the next step; otherwise it
        // would still be the visible one.
        SnackBar::dismiss(w->window.get());

        // Downloads refuses the file: Documents keeps it; nothing opens it, which is said next.
        PrintingHelper::setFolders({[blocker] { return blocker + QStringLiteral("/dl"); }, [documents] { return documents; },
                                    [temporary] { return temporary; }});
        // Opening now reports failure, though the path is still recorded. That is why the count
        // reaches 3 after the third download.
        opened.answer = false;
        click(receipt()->button(QStringLiteral("Download")));
        // Two messages were posted: the saved one is visible and the failure to open waits behind
        // it. lastMessage() reads the newest posted, snack() the one on screen.
        QTRY_VERIFY(SnackBar::lastMessage().startsWith(QStringLiteral("No application could open ") + name));
        QCOMPARE(w->snack(), QStringLiteral("Receipt saved to %1: %2").arg(QDir::toNativeSeparators(documents), name));
        QVERIFY(QFileInfo::exists(QDir(documents).filePath(name)));

        // Only the temporary folder takes it: that is said, and "Save as…" keeps a copy.
        SnackBar::dismiss(w->window.get());
        // The second call removes the queued message about opening, which the first one brought
        // up.
        SnackBar::dismiss(w->window.get());
        opened.answer = true;
        PrintingHelper::setFolders({[blocker] { return blocker + QStringLiteral("/dl"); },
                                    [blocker] { return blocker + QStringLiteral("/docs"); }, [temporary] { return temporary; }});
        click(receipt()->button(QStringLiteral("Download")));
        QTRY_COMPARE(w->snack(), QStringLiteral("Receipt is only in a temporary folder, which may be emptied: %1 in %2")
                                     .arg(name, QDir::toNativeSeparators(temporary)));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Warning);
        QCOMPARE(SnackBar::visibleAction(w->window.get()), QStringLiteral("Save as…"));
        w->grab("khata_receipt_temporary.png");
        const QString kept = QDir(documents).filePath(QStringLiteral("kept.png"));
        // The picker's answer has to be set before the action runs, because the action asks for
        // the file name.
        FilePicker::setNextFile(kept);
        QVERIFY(SnackBar::triggerAction(w->window.get()));
        QTRY_COMPARE(w->snack(), QStringLiteral("Receipt saved to %1: kept.png").arg(QDir::toNativeSeparators(documents)));
        QFile copy(kept);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // The kept copy must be byte for byte the receipt in the temporary folder.
        QCOMPARE(copy.readAll(), FileBytes::read(QDir(temporary).filePath(name)));
        QCOMPARE(opened.paths.size(), 3);

        // No folder takes it: only the failure is said.
        SnackBar::dismiss(w->window.get());
        PrintingHelper::setFolders({[blocker] { return blocker + QStringLiteral("/a"); }, [blocker] { return blocker + QStringLiteral("/b"); },
                                    [blocker] { return blocker + QStringLiteral("/c"); }});
        click(receipt()->button(QStringLiteral("Download")));
        QTRY_VERIFY(w->snack().startsWith(QStringLiteral("Error saving receipt: Cannot ")));
        // Nothing may wait behind the error: with no file written there is nothing to open, and
        // the count of opened paths stays at 3 as well.
        QCOMPARE(SnackBar::queuedCount(w->window.get()), 0);
        QCOMPARE(opened.paths.size(), 3);
        PrintingHelper::setFolders({});
    }

    void shareFailureIsShown()
    {
        open();
        OpenedFiles opened;
        CardClicks::tap(screen->listView(), 0);
        QTRY_VERIFY(receipt());
        // A file where the temporary folder should be.
        const QString tmp = QDir(w->env.root()).filePath(QStringLiteral("blocked"));
        QFile f(tmp);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // Share writes to the temporary folder, the third one, so blocking that alone makes it
        // fail.
        PrintingHelper::setFolders({{}, {}, [tmp] { return tmp + QStringLiteral("/inner"); }});
        click(receipt()->button(QStringLiteral("Share")));
        QTRY_VERIFY(w->snack().startsWith(QStringLiteral("Error sharing receipt: ")));
        PrintingHelper::setFolders({});
        QVERIFY(opened.paths.isEmpty());
    }

    void editCustomerFromTheLedger()
    {
        open();
        click(screen->button(QStringLiteral("Edit Customer")));
        QTRY_VERIFY(dialog());
        KhataCustomerDialog *d = dialog();
        QCOMPARE(d->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Edit Customer"));
        QCOMPARE(d->saveButton()->text(), QStringLiteral("Update"));
        // Stored as "+91 9876543210", but edited as the ten digits alone.
        QCOMPARE(d->field(QStringLiteral("phone"))->text(), QStringLiteral("9876543210"));
        QCOMPARE(d->photoPath(), std::optional<QString>(QStringLiteral("/photos/asha.jpg")));
        QVERIFY(d->removePhotoButton()->isVisibleTo(d));
        w->grab("khata_ledger_edit_customer.png");
        d->field(QStringLiteral("name"))->setText(QString());
        // An empty name is refused at its field and the dialog stays open, so the test can go on
        // with the same pointer.
        click(d->saveButton());
        QCOMPARE(d->field(QStringLiteral("name"))->errorText(), QStringLiteral("Enter name"));
        // The trailing space is deliberate: the checks below expect the name to be stored and
        // shown exactly as typed.
        d->field(QStringLiteral("name"))->setText(QStringLiteral("Asha Stores "));
        click(d->removePhotoButton());
        // A removed photo is an empty string inside the optional, not an empty optional. On
        // saving, both the local path and the photo's address are cleared from the record.
        QCOMPARE(d->photoPath(), std::optional<QString>(QString()));
        click(d->saveButton());
        QTRY_VERIFY(!w->overlay());
        const Customer after = *customerById(asha.id);
        QCOMPARE(after.name, QStringLiteral("Asha Stores "));
        // Saving writes the number in the dialog's form, so the stored "+91 " is gone afterwards.
        QCOMPARE(after.phone, QStringLiteral("9876543210"));
        QVERIFY(!after.localPhotoPath);
        QVERIFY(!after.photoUrl);
        QVERIFY(after.inKhata);
        QCOMPARE(screen->customer().name, QStringLiteral("Asha Stores "));
        QCOMPARE(screen->label(QStringLiteral("name"))->text(), QStringLiteral("Asha Stores "));
        // Old entries keep their name; a new one carries the new name.
        click(screen->button(QStringLiteral("New Entry")));
        QTRY_VERIFY(w->overlayContent<LedgerEntrySheet>());
        w->overlayContent<LedgerEntrySheet>()->amountEdit()->setText(QStringLiteral("10"));
        click(w->overlayContent<LedgerEntrySheet>()->saveButton());
        // Two entries from open() plus the new one.
        QTRY_COMPARE(screen->model()->rowCount(), 3);
        QStringList names;
        for (const TransactionEntry &e : DatabaseHelper::instance().getTransactions(asha.id))
            names << e.customerName;
        // Each entry holds its own copy of the customer's name, taken when it was made, so
        // renaming does not rewrite the older two.
        QCOMPARE(names.count(QStringLiteral("Asha Stores ")), 1);
        QCOMPARE(names.count(QStringLiteral("Asha Traders")), 2);
    }

    // A refused edit keeps the dialog open and says why; the customer, the header and the cloud
    // photo all stay as they were.
    void refusedEditFromTheLedgerIsSaid()
    {
        open();
        // Drops the calls recorded while the data was set up, so the check at the end sees just
        // what the edit caused.
        w->sync.clear();
        readOnlyDatabase(true);
        click(screen->button(QStringLiteral("Edit Customer")));
        QTRY_VERIFY(dialog());
        dialog()->field(QStringLiteral("name"))->setText(QStringLiteral("Asha Stores"));
        // Removing the photo gives the edit something to delete in the cloud. With the database
        // refusing the write, the empty call list at the end proves that no deletion was sent
        // ahead of it.
        click(dialog()->removePhotoButton());
        click(dialog()->saveButton());
        QTRY_VERIFY(w->snack().startsWith(QStringLiteral("Error saving customer: ")));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
        QVERIFY(dialog());
        readOnlyDatabase(false);
        QCOMPARE(customerById(asha.id)->name, QStringLiteral("Asha Traders"));
        QCOMPARE(customerById(asha.id)->photoUrl, asha.photoUrl);
        QCOMPARE(screen->label(QStringLiteral("name"))->text(), QStringLiteral("Asha Traders"));
        QVERIFY2(w->sync.calls().isEmpty(), qPrintable(w->sync.calls().join(u',')));
    }

    void ledgerPhoneForms_data()
    {
        // A leading 91 counts as the country code only when the text has twelve characters.
        // 919876543210 loses it, while 9198765432 is a full ten-digit number and stays whole, as
        // does one of eleven digits.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("+91 prefix") << QStringLiteral("+91 9876543210") << QStringLiteral("9876543210");
        QTest::newRow("12 characters from 91") << QStringLiteral("919876543210") << QStringLiteral("9876543210");
        QTest::newRow("ten starting with 91") << QStringLiteral("9198765432") << QStringLiteral("9198765432");
        QTest::newRow("eleven starting with 91") << QStringLiteral("91234567890") << QStringLiteral("91234567890");
        QTest::newRow("other") << QStringLiteral("080-2345") << QStringLiteral("080-2345");
    }

    void ledgerPhoneForms()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(KhataCustomerDialog::phoneForEditing(stored), shown);
    }

    void cancelKeepsTheCustomerAndTypeChangeKeepsSchoolFields()
    {
        open();
        click(screen->button(QStringLiteral("Edit Customer")));
        QTRY_VERIFY(dialog());
        KhataCustomerDialog *d = dialog();
        d->typeCombo()->setCurrentText(QStringLiteral("Student"));
        // isVisibleTo(d) asks whether the block would show if the dialog did, so the answer does
        // not depend on the window's own state.
        QVERIFY(d->studentBlock()->isVisibleTo(d));
        d->field(QStringLiteral("rollNo"))->setText(QStringLiteral("7"));
        // Closing discards the edit: neither the new type nor the roll number may reach the stored
        // record.
        click(d->closeButton());
        QTRY_VERIFY(!w->overlay());
        QCOMPARE(customerById(asha.id)->type, QStringLiteral("Customer"));
        QVERIFY(!customerById(asha.id)->rollNo);

        click(screen->button(QStringLiteral("Edit Customer")));
        QTRY_VERIFY(dialog());
        // The first dialog went away with its overlay, so the pointer must be fetched again.
        d = dialog();
        d->typeCombo()->setCurrentText(QStringLiteral("Student"));
        d->field(QStringLiteral("rollNo"))->setText(QStringLiteral("7"));
        // Going back to Customer hides the school fields but does not clear them, so the roll
        // number typed before is still saved.
        d->typeCombo()->setCurrentText(QStringLiteral("Customer"));
        QVERIFY(!d->studentBlock()->isVisibleTo(d));
        click(d->saveButton());
        QTRY_VERIFY(!w->overlay());
        QCOMPARE(customerById(asha.id)->rollNo, std::optional<QString>(QStringLiteral("7")));
        // Without touching the photo the stored one stays.
        QCOMPARE(customerById(asha.id)->localPhotoPath, std::optional<QString>(QStringLiteral("/photos/asha.jpg")));
    }

    void shortPhoneCannotBeSaved()
    {
        // Without its prefix this leaves 98765, five digits where ten are required.
        open(true, QStringLiteral("+91 98765"));
        click(screen->button(QStringLiteral("Edit Customer")));
        QTRY_VERIFY(dialog());
        click(dialog()->saveButton());
        QCOMPARE(dialog()->field(QStringLiteral("phone"))->errorText(), QStringLiteral("Enter 10-digit number"));
        QVERIFY(dialog());
        // The stored record must still read as synced, since a refused save leaves no change to
        // send.
        QCOMPARE(customerById(asha.id)->syncState, QStringLiteral("synced"));
    }

    void contactPickFillsNameAndPhone()
    {
        open();
        FakeContactPicker &picker = FakeContactPicker::install();
        // The answer is queued before the button is clicked, because the picker is asked during
        // the click.
        picker.answers.enqueue(PickedContact{QStringLiteral("Kiran Rao"), {QStringLiteral("+91 99887 76655")}});
        click(screen->button(QStringLiteral("Edit Customer")));
        QTRY_VERIFY(dialog());
        click(dialog()->contactsButton());
        // The prefix and the inner space are both removed: "+91 99887 76655" becomes 9988776655.
        // The picked name likewise replaces the one already in the field.
        QTRY_COMPARE(dialog()->field(QStringLiteral("phone"))->text(), QStringLiteral("9988776655"));
        QCOMPARE(dialog()->field(QStringLiteral("name"))->text(), QStringLiteral("Kiran Rao"));
        // The picker is a static instance, so the fake is taken out again before other tests run.
        ContactPicker::setInstance(nullptr);
    }
};

// The class has Q_OBJECT and is defined in a .cpp file, so the generated .moc must be included at
// the end, after the full definition.
TAMRIVO_TEST_MAIN(TstKhataReceipt)
} // namespace tst_khata_receipt
#include "tst_khata_receipt.moc"
