/*
 * Drives the quick billing page through its own widgets and checks the outcome on the page, in the
 * database and in the files or bytes it hands out. A test gets a new page from open(), fills it
 * with type() and typeRow(), and sets it going with press() or saveBill(). Results are then read
 * back through stored() and storedOf(), which ask the database and not the page. Saving and output
 * run asynchronously, so a test must wait with a QTRY macro before it looks at their results.
 * Recorders for opened files, sharing and the printer have to exist before the button that uses
 * them is pressed.
 */
#include "screen_over_home.h"
#include "waits.h"

#include "receipt_width_cases.h"
#include "home_fixture.h"
#include "opened_files.h"
#include "recording_printer.h"
#include "recording_sync.h"
#include "wait_for_task.h"
#include "test_env.h"
#include "platform/file_opener.h"
#include "platform/account_scope.h"
#include "platform/preferences.h"
#include "platform/share.h"
#include "providers/app_providers.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "screens/billing/fast_bill_screen.h"
#include "screens/billing/invoice_item_row.h"
#include "services/printing/bluetooth_print_service.h"
#include "services/storage/database_helper.h"
#include "services/printing/escpos_service.h"
#include "services/printing/printing_helper.h"
#include "services/printing/receipt_paper.h"
#include "simulated_receipt_printer.h"
#include "platform/app_error.h"
#include "utils/format.h"
#include "widgets/bluetooth_printer_dialog.h"
#include "widgets/dialogs.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/root_window.h"
#include "widgets/snack_bar.h"
#include "widgets/text_field.h"
#include "test_main.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QTest>
#include <QToolButton>

namespace tst_fast_bill {

namespace {

// "2x250|1x500" -> rows of (quantity, price) texts.
QList<QPair<QString, QString>> rowTexts(const QString &joined)
{
    // The quantity is the part before the first "x" and the price is everything after it, so
    // "2x250" gives ("2", "250"). Empty parts are skipped, so an empty string gives no rows at
    // all.
    QList<QPair<QString, QString>> rows;
    for (const QString &row : joined.split(QLatin1Char('|'), Qt::SkipEmptyParts))
        rows << qMakePair(row.section(QLatin1Char('x'), 0, 0), row.section(QLatin1Char('x'), 1));
    return rows;
}

} // namespace

// The page as the home screen opens it: pushed over a home page in a root window, with the
// state-holder tree of the running app over a fresh account folder and database.
class TestFastBill : public ScreenOverHome {
    Q_OBJECT


    FastBillScreen *open()
    {
        auto *page = new FastBillScreen;
        window->navigator()->push(page);
        QCoreApplication::processEvents(); // the loads after the first frame
        return page;
    }

    // Sets the text in one go without key events. Tests about single keystrokes use
    // QTest::keyClicks on the line edit instead.
    static void type(FastBillScreen *p, const char *name, const QString &text)
    {
        p->field(QString::fromLatin1(name))->setText(text);
    }
    // Row i has to exist already, since at() does not accept an index past the end. The page opens
    // with one row, so index 1 and up need "Add Item" pressed first.
    static void typeRow(FastBillScreen *p, int i, const QString &description, const QString &quantity,
                        const QString &price)
    {
        InvoiceItemRow *row = p->rows().at(i);
        row->descriptionField()->setText(description);
        row->quantityField()->setText(quantity);
        row->priceField()->setText(price);
    }
    // The check comes first because click() on a disabled button does nothing, and the test would
    // then fail later for a less obvious reason. QVERIFY returns only from this helper, so by
    // default the caller still runs its next line after a failure.
    static void press(QAbstractButton *b)
    {
        QVERIFY(b->isEnabled());
        b->click();
    }
    // Waits up to the shared limit until no overlay is left in the window.
    void waitForPopupToClose() { QTRY_VERIFY_WITH_TIMEOUT(!Overlay::topOf(window.get()), Waits::kLimitMs); }
    // Presses "Save Bill" and waits until the save, popup included, has ended.
    void saveBill(FastBillScreen *p)
    {
        press(p->button(QStringLiteral("Save Bill")));
        // The end of the save is awaited before the popup: the page has its saved id by then,
        // which storedOf() needs. Waiting for the popup as well leaves the window clear for the
        // next click.
        QTRY_VERIFY_WITH_TIMEOUT(!p->isSaving(), Waits::kLimitMs);
        waitForPopupToClose();
    }

    // Reads at most 100 bills, which is plenty here: no test stores more than two. The size of the
    // list tells a new bill from an updated one.
    static QList<Invoice> stored()
    {
        return DatabaseHelper::instance().getInvoicesPaginated(100, 0, QStringLiteral("date_newest"));
    }
    // Valid only after a save and before "Clear", as both value() calls need something to unwrap:
    // the page's saved id and the stored bill.
    static Invoice storedOf(const FastBillScreen *p)
    {
        return DatabaseHelper::instance().getInvoice(p->savedInvoiceId().value()).value();
    }

private slots:
    // Qt Test runs this before every test function and again for every data row, so saved bills,
    // numbers and preferences do not carry over. Dropping queued dialog answers keeps one that an
    // earlier test left unused from answering a dialog here.
    void init()
    {
        applyAppTheme(AppTheme::lightTheme());
        openHome(QSize(900, 900));
        Dialogs::clearAnswers();
    }

    // Runs after every test and data row, also when a check has failed.
    void cleanup()
    {
        closeHome();
    }

    // Pins the state that the other tests build on. The row starts with quantity 1.0 but no price,
    // so all figures are zero, and the discount field is disabled at first.
    void opensWithOneEmptyRow()
    {
        FastBillScreen *p = open();
        QCOMPARE(p->rows().size(), 1);
        InvoiceItemRow *row = p->rows().first();
        QCOMPARE(row->descriptionField()->text(), QString());
        QCOMPARE(row->quantityField()->text(), QStringLiteral("1.0"));
        QCOMPARE(row->unit(), QStringLiteral("Pcs"));
        QCOMPARE(row->priceField()->text(), QString());
        QCOMPARE(p->totalLabel()->text(), QStringLiteral("₹0.00"));
        QCOMPARE(p->subtotalLabel()->text(), QStringLiteral("₹0.00"));
        QCOMPARE(p->field(QStringLiteral("due"))->text(), QStringLiteral("0.00"));
        QCOMPARE(p->paymentMode(), QStringLiteral("Cash"));
        QVERIFY(!p->showsCustomerFields());
        QVERIFY(!p->field(QStringLiteral("discount"))->isEnabled());
        // Compared with the page's own date and time, not with the clock, so a minute that turns
        // during the test cannot break it.
        QCOMPARE(p->field(QStringLiteral("dateTime"))->text(),
                 Dates::format(p->billDateTime(), QStringLiteral("dd MMM yyyy hh:mm a")));
        // The catalogue picker and the customer list are offered.
        QVERIFY(p->button(QStringLiteral("Select Saved Items"))->isEnabled());
        QVERIFY(p->button(QStringLiteral("Select"))->isEnabled());
    }

    // The text columns hold what the page shows. The last three, discountAmount, status and
    // storedDue, hold what the database must contain after the save.
    void totalsAndStoredFigures_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("discountType");
        QTest::addColumn<QString>("discount");
        QTest::addColumn<QString>("taxRate");
        QTest::addColumn<QString>("paid");
        QTest::addColumn<QString>("subtotal");
        QTest::addColumn<QString>("tax");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("due");
        QTest::addColumn<QString>("change"); // beside the due, "" when nothing comes back
        QTest::addColumn<double>("discountAmount");
        QTest::addColumn<QString>("status");
        QTest::addColumn<double>("storedDue");
        // 2 x 250 + 1 x 500 = 1000. The 10% discount takes off 100 first, and 18% tax on the
        // remaining 900 is 162, so the total is 1062. With 1000 paid, 62 stays due and the bill is
        // Pending.
        QTest::newRow("percentage before tax") << "2x250|1x500" << "percentage" << "10" << "18" << "1000"
                                               << "₹1000.00" << "Tax: ₹162.00" << "₹1062.00" << "62.00" << "" << 100.0
                                               << "Pending" << 62.0;
        // A fixed discount of 500 is cut to the subtotal of 300, so tax and total are zero and not
        // negative. The empty paid field counts as nothing paid, yet the bill is Paid because
        // nothing is due.
        QTest::newRow("fixed above subtotal") << "1x300" << "fixed" << "500" << "18" << ""
                                              << "₹300.00" << "Tax: ₹0.00" << "₹0.00" << "0.00" << "" << 300.0 << "Paid" << 0.0;
        // 4 x 97 = 388.00, tax 12.5% of it 48.50, total 436.50; 500 paid: due 0, change 63.50.
        QTest::newRow("overpaid is due nothing") << "4x97" << "none" << "" << "12.5" << "500"
                                                 << "₹388.00" << "Tax: ₹48.50" << "₹436.50" << "0.00" << "Change: ₹63.50"
                                                 << 0.0 << "Paid" << 0.0;
        // 1,000 paid of 1,062.00 (2 x 531): 62.00 due.
        QTest::newRow("grouped paid") << "2x531" << "none" << "" << "" << "1,000"
                                      << "₹1062.00" << "Tax: ₹0.00" << "₹1062.00" << "62.00" << "" << 0.0 << "Pending" << 62.0;
    }

    // Checks one bill twice: first the live figures on the page before any save, then the same
    // figures in the stored bill.
    void totalsAndStoredFigures()
    {
        QFETCH(QString, rows);
        QFETCH(QString, discountType);
        QFETCH(QString, discount);
        QFETCH(QString, taxRate);
        QFETCH(QString, paid);
        FastBillScreen *p = open();
        const auto texts = rowTexts(rows);
        for (int i = 0; i < texts.size(); ++i) {
            // The page already has its first row, so only the second and later ones need the
            // button.
            if (i > 0)
                press(p->button(QStringLiteral("Add Item")));
            typeRow(p, i, QStringLiteral("Item %1").arg(i + 1), texts[i].first, texts[i].second);
        }
        p->discountTypeCombo()->setCurrentIndex(p->discountTypeCombo()->findData(discountType));
        // QComboBox emits activated only when a user picks an entry, not from setCurrentIndex, so
        // the test emits it to stand for the user's choice.
        emit p->discountTypeCombo()->activated(p->discountTypeCombo()->currentIndex());
        type(p, "discount", discount);
        type(p, "taxRate", taxRate);
        type(p, "paid", paid);
        QTEST(p->subtotalLabel()->text(), "subtotal");
        QTEST(p->taxAmountLabel()->text(), "tax");
        QTEST(p->totalLabel()->text(), "total");
        QTEST(p->field(QStringLiteral("due"))->text(), "due");
        // The change is not a field of its own. It is a suffix label inside the due field and is
        // empty when nothing comes back.
        QTEST(p->field(QStringLiteral("due"))->findChild<QLabel *>(QStringLiteral("fieldSuffix"))->text(), "change");

        saveBill(p);
        const Invoice bill = storedOf(p);
        QTEST(bill.discountAmount, "discountAmount");
        QTEST(bill.status, "status");
        // A bill stored without a due amount reads as -1 here, so it cannot pass for one with a
        // due amount of 0.
        QTEST(bill.dueAmount.value_or(-1), "storedDue");
        QCOMPARE(bill.billType, QStringLiteral("Fast Bill"));
        QCOMPARE(bill.printFormat, QStringLiteral("thermal"));
        QCOMPARE(bill.discountType, discountType);
        QCOMPARE(bill.items.size(), texts.size());
        // Compares with the page's number and not with its label, which is already formatted for
        // display.
        QCOMPARE(bill.total, p->total());
    }

    // Each row spoils exactly one input and leaves the others readable or empty. The field column
    // names the input that must carry the message; "quantity" means the field in the bill row, and
    // the other names are looked up on the page.
    void unreadableAmountsAreRefused_data()
    {
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("discount");
        QTest::addColumn<QString>("paid");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        QTest::newRow("paid in words") << "1" << "" << "NaN" << "paid" << "Enter a valid amount";
        QTest::newRow("paid with three decimals") << "1" << "" << "10.005" << "paid" << "Enter a valid amount";
        QTest::newRow("infinite discount") << "1" << "Infinity" << "" << "discount" << "Invalid value";
        QTest::newRow("infinite quantity") << "Infinity" << "" << "" << "quantity" << "Invalid quantity";
    }

    // What the one amount reader cannot read stops the save with the field's own words.
    void unreadableAmountsAreRefused()
    {
        QFETCH(QString, quantity);
        QFETCH(QString, discount);
        QFETCH(QString, paid);
        QFETCH(QString, field);
        QFETCH(QString, message);
        FastBillScreen *p = open();
        typeRow(p, 0, QStringLiteral("Tata Salt 1kg"), quantity, QStringLiteral("28"));
        // The fixed type is chosen for every row so that the discount counts in the row that tests
        // it. In the other rows the discount is empty and raises no objection.
        p->discountTypeCombo()->setCurrentIndex(p->discountTypeCombo()->findData(QStringLiteral("fixed")));
        emit p->discountTypeCombo()->activated(p->discountTypeCombo()->currentIndex());
        type(p, "discount", discount);
        type(p, "paid", paid);
        press(p->button(QStringLiteral("Save Bill")));
        TextField *refused = field == QLatin1String("quantity") ? p->rows().first()->quantityField()
                                                                 : p->field(field);
        // Read straight after the click with no event processing in between, so the refusal has to
        // happen within the click itself.
        QCOMPARE(refused->errorText(), message);
        QVERIFY(!p->isSaving());
        QVERIFY(stored().isEmpty());
        // The refused text must stay in the field as typed, so the user can correct it.
        QCOMPARE(refused->text(), field == QLatin1String("quantity") ? quantity
                                  : field == QLatin1String("paid") ? paid : discount);
    }

    // The first row has an empty description and is worth 2 x 50 = 100; the second has two blanks
    // and is worth 10. Both count, so the stored subtotal is 110, but only the second is stored as
    // an item. The subtotal of a bill can therefore be more than the sum of its stored items.
    void blankDescriptionCountsButIsNotStored()
    {
        FastBillScreen *p = open();
        typeRow(p, 0, QString(), QStringLiteral("2"), QStringLiteral("50"));
        press(p->button(QStringLiteral("Add Item")));
        typeRow(p, 1, QStringLiteral("  "), QStringLiteral("1"), QStringLiteral("10"));
        QCOMPARE(p->rows().last()->amountLabel()->text(), QStringLiteral("₹10.00"));
        saveBill(p);
        const Invoice bill = storedOf(p);
        QCOMPARE(bill.subtotal, 110.0);
        QCOMPARE(bill.items.size(), 1); // a description of blanks is kept
        QCOMPARE(bill.items.first().description, QStringLiteral("  "));
    }

    // Saving needs no input at all. The one row has no description and is left out, the total is
    // 0, and with nothing due the status is Paid. A first save marks the bill as "new" for
    // syncing.
    void untouchedPageStoresAnEmptyPaidBill()
    {
        FastBillScreen *p = open();
        saveBill(p);
        QCOMPARE(stored().size(), 1);
        const Invoice bill = storedOf(p);
        QVERIFY(bill.items.isEmpty());
        QCOMPARE(bill.total, 0.0);
        QCOMPARE(bill.status, QStringLiteral("Paid"));
        QCOMPARE(bill.syncState, QStringLiteral("new"));
    }

    // The name is required only while the customer fields are on show. Hiding them lifts the
    // requirement but does not discard what was typed into them.
    void customerNameRequiredOnlyWhileShown()
    {
        FastBillScreen *p = open();
        press(p->button(QStringLiteral("Show")));
        QVERIFY(p->showsCustomerFields());
        // The button is still found under "Show" after its caption has changed to "Hide", so the
        // lookup name stays fixed while the text changes.
        QCOMPARE(p->button(QStringLiteral("Show"))->text(), QStringLiteral("Hide"));
        press(p->button(QStringLiteral("Save Bill")));
        QCoreApplication::processEvents();
        QCOMPARE(p->field(QStringLiteral("customerName"))->errorText(), QStringLiteral("Required"));
        QVERIFY(stored().isEmpty());
        // Every output action stops at the same check.
        OpenedFiles opened;
        // press() also checks that the tile is enabled, so this shows that a refused action does
        // not leave the next one locked.
        for (const char *tile : {"Print", "Share", "PDF", "WhatsApp"})
            press(p->button(QString::fromLatin1(tile)));
        QCoreApplication::processEvents();
        QVERIFY(stored().isEmpty());
        QVERIFY(opened.paths.isEmpty());

        type(p, "customerPhone", QStringLiteral("9876543210"));
        press(p->button(QStringLiteral("Show"))); // "Hide"
        QVERIFY(!p->field(QStringLiteral("customerPhone"))->isVisible());
        // The name is still empty here, as it was when the save was refused above. Only the hidden
        // state differs.
        saveBill(p);
        const Invoice bill = storedOf(p);
        QCOMPARE(bill.clientName, QString());
        QCOMPARE(bill.clientPhone, QStringLiteral("9876543210")); // hidden fields are still stored
    }

    // Letters are refused with a word under the field; digits are kept, up to 15.
    void phoneTakesDigitsAndSaysWhyNot()
    {
        FastBillScreen *p = open();
        press(p->button(QStringLiteral("Show")));
        QLineEdit *edit = p->field(QStringLiteral("customerPhone"))->lineEdit();
        // The keys arrive one at a time. "a", "b" and the final "x" are dropped, which leaves ten
        // digits, and the message is still there because the last key was a refused one.
        QTest::keyClicks(edit, QStringLiteral("98ab76543210x"));
        QCOMPARE(edit->text(), QStringLiteral("9876543210"));
        QCOMPARE(p->field(QStringLiteral("customerPhone"))->errorText(), QStringLiteral("A phone number holds digits only"));
        // An accepted digit clears the message again.
        QTest::keyClicks(edit, QStringLiteral("9"));
        QCOMPARE(edit->text(), QStringLiteral("98765432109"));
        QCOMPARE(p->field(QStringLiteral("customerPhone"))->errorText(), QString());
    }

    void savesWithOrWithoutProfile_data()
    {
        QTest::addColumn<bool>("withProfile");
        QTest::newRow("no profile") << false;
        QTest::newRow("complete profile") << true;
    }

    // The profile is saved before the page opens. With one, the bill carries the shop's name,
    // phone and address; without one, the three are stored empty and the save still goes through.
    void savesWithOrWithoutProfile()
    {
        QFETCH(bool, withProfile);
        const ShopProfile shop = HomeFixture::completeProfile();
        if (withProfile)
            profile->saveProfile(shop);
        FastBillScreen *p = open();
        typeRow(p, 0, QStringLiteral("Tea"), QStringLiteral("2"), QStringLiteral("10"));
        saveBill(p);
        // No "Profile Required" question either way.
        QCOMPARE(Dialogs::lastTitle() == QStringLiteral("Profile Required"), false);
        const Invoice bill = storedOf(p);
        QCOMPARE(bill.companyName, withProfile ? shop.name : QString());
        QCOMPARE(bill.companyPhone, withProfile ? shop.phone : QString());
        QCOMPARE(bill.companyAddress, withProfile ? shop.address : QString());
        QCOMPARE(bill.total, 20.0);
    }

    // Bills 3 notebooks under the same name as a catalogue item that tracks a stock of 10. After a
    // save and a print the stock must still be 10, so neither path may deduct it.
    void stockIsNeverTouched()
    {
        Item notebook;
        notebook.id = QStringLiteral("item-1");
        notebook.description = QStringLiteral("Notebook");
        notebook.price = 40;
        notebook.stockQuantity = 10;
        notebook.trackStock = true;
        // Goes straight into the database, and the item is read back the same way below, so the
        // check sees the stored stock and not a value held in memory.
        DatabaseHelper::instance().insertItem(ItemProvider::_itemToMap(notebook));
        FastBillScreen *p = open();
        typeRow(p, 0, QStringLiteral("Notebook"), QStringLiteral("3"), QStringLiteral("40"));
        saveBill(p);
        OpenedFiles opened;
        press(p->button(QStringLiteral("Print")));
        // Printing is asynchronous, so the stock is read only after the receipt has been opened.
        QTRY_VERIFY(!opened.paths.isEmpty());
        const Item after = ItemProvider::_itemFromMap(DatabaseHelper::instance().getItem(notebook.id).value());
        QCOMPARE(after.stockQuantity, 10.0);
    }

    // The page remembers the id and number of its first save, and later saves and output actions
    // write to that same bill. Only "Clear" lets go of it.
    void laterSavesUpdateTheSameBillUntilClear()
    {
        FastBillScreen *p = open();
        typeRow(p, 0, QStringLiteral("Tea"), QStringLiteral("1"), QStringLiteral("100"));
        type(p, "paid", QStringLiteral("120"));
        saveBill(p);
        const qint64 id = p->savedInvoiceId().value();
        const QString number = p->savedInvoiceNumber().value();
        QCOMPARE(number, QStringLiteral("001"));
        // A remote id stamped on the stored bill survives later saves.
        Invoice withRemote = storedOf(p);
        // Written to the database behind the page's back, so the page does not know this id. A
        // later save that wrote only what the page holds would wipe it.
        withRemote.remoteId = QStringLiteral("remote-7");
        DatabaseHelper::instance().updateInvoice(withRemote);

        p->rows().first()->priceField()->setText(QStringLiteral("150"));
        // The second save changes the total to 150 but must leave the bill count, the number and
        // the remote id as they were.
        saveBill(p);
        QCOMPARE(stored().size(), 1);
        QCOMPARE(storedOf(p).total, 150.0);
        QCOMPARE(storedOf(p).invoiceNumber, number);
        QCOMPARE(storedOf(p).remoteId, QStringLiteral("remote-7"));

        // An output action updates it once more, with the same rule: overpaid by 20, due nothing.
        p->rows().first()->priceField()->setText(QStringLiteral("100"));
        OpenedFiles opened;
        press(p->button(QStringLiteral("Print")));
        QTRY_VERIFY(!opened.paths.isEmpty());
        QCOMPARE(stored().size(), 1);
        // The same id shows that printing updated the bill rather than replacing it with a copy.
        QCOMPARE(*p->savedInvoiceId(), id);
        QCOMPARE(storedOf(p).status, QStringLiteral("Paid"));
        // With 120 paid on a total of 100, the due amount is held at 0 and not stored as -20. The
        // overpaid bill counts as Paid.
        QCOMPARE(storedOf(p).dueAmount, std::optional<double>(0.0));
        QCOMPARE(storedOf(p).syncState, QStringLiteral("updated"));
        QCOMPARE(storedOf(p).remoteId, QStringLiteral("remote-7"));

        press(p->button(QStringLiteral("Clear")));
        QVERIFY(!p->savedInvoiceId());
        // The page is empty now, but an empty bill can be saved too, so this adds a second one
        // with the next number, 002.
        saveBill(p);
        QCOMPARE(stored().size(), 2);
        QCOMPARE(*p->savedInvoiceNumber(), QStringLiteral("002"));
    }

    void secondPressWhileSavingDoesNothing()
    {
        FastBillScreen *p = open();
        OpenedFiles opened;
        // saveBill() will not do here, as it waits for the end and the test needs the page in the
        // middle of a save.
        press(p->button(QStringLiteral("Save Bill")));
        // The popup of the first save is up: the save still runs.
        QVERIFY(p->isSaving());
        QVERIFY(!p->button(QStringLiteral("Save Bill"))->isEnabled());
        QVERIFY(!p->button(QStringLiteral("Print"))->isEnabled());
        // Clicks directly because press() would fail on a disabled button. The click must have no
        // effect: one bill in the end and no opened file.
        p->button(QStringLiteral("Print"))->click();
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!p->isSaving(), Waits::kLimitMs);
        waitForPopupToClose();
        QCOMPARE(stored().size(), 1);
        QVERIFY(opened.paths.isEmpty());
        QVERIFY(p->button(QStringLiteral("Print"))->isEnabled());
    }

    // "Clear" empties what belongs to one bill: customer, rows, discount value and payment mode.
    // The discount type, the date and the shown customer fields stay as they are.
    void clearKeepsTypeDateAndVisibility()
    {
        FastBillScreen *p = open();
        press(p->button(QStringLiteral("Show")));
        type(p, "customerName", QStringLiteral("Green Mart"));
        p->discountTypeCombo()->setCurrentIndex(1);
        emit p->discountTypeCombo()->activated(1);
        type(p, "discount", QStringLiteral("5"));
        // Moves the payment mode off its first entry so that the return to Cash below proves a
        // reset.
        p->paymentModeCombo()->setCurrentIndex(1);
        emit p->paymentModeCombo()->activated(1);
        typeRow(p, 0, QStringLiteral("Tea"), QStringLiteral("1"), QStringLiteral("10"));
        press(p->button(QStringLiteral("Add Item")));
        // Taken before "Clear", so the comparison below fails if the page picks a new date and
        // time.
        const QDateTime when = p->billDateTime();

        press(p->button(QStringLiteral("Clear")));
        QCOMPARE(p->rows().size(), 1);
        // The widgets and the data behind them are checked separately, since each could keep a
        // leftover row without the other.
        QCOMPARE(p->items().size(), 1);
        QCOMPARE(p->field(QStringLiteral("customerName"))->text(), QString());
        QCOMPARE(p->field(QStringLiteral("discount"))->text(), QString());
        QCOMPARE(p->field(QStringLiteral("due"))->text(), QStringLiteral("0.00"));
        QCOMPARE(p->totalLabel()->text(), QStringLiteral("₹0.00"));
        QCOMPARE(p->paymentMode(), QStringLiteral("Cash"));
        // paymentMode() is the page's value and currentText() is what the user sees. A reset has
        // to bring back both.
        QCOMPARE(p->paymentModeCombo()->currentText(), QStringLiteral("Cash"));
        QCOMPARE(p->discountType(), QStringLiteral("percentage"));
        QCOMPARE(p->billDateTime(), when);
        QVERIFY(p->showsCustomerFields());
    }

    // The last row can be removed too. The page is then left with no rows and a total of zero, and
    // the floating button starts again with a row numbered 1.
    void rowsCanAllBeRemovedAndAdded()
    {
        FastBillScreen *p = open();
        typeRow(p, 0, QStringLiteral("Tea"), QStringLiteral("1"), QStringLiteral("10"));
        p->rows().first()->removeButton()->click();
        // The row may go only after the click has returned, so the count is awaited.
        QTRY_COMPARE(p->rows().size(), 0);
        QCOMPARE(p->items().size(), 0);
        QCOMPARE(p->totalLabel()->text(), QStringLiteral("₹0.00"));
        p->floatingButton()->click();
        QCOMPARE(p->rows().size(), 1);
        QCOMPARE(p->rows().first()->badge()->text(), QStringLiteral("1"));
        // The custom unit stays with the row when the unit changes back.
        InvoiceItemRow *row = p->rows().first();
        row->unitCombo()->setCurrentText(QStringLiteral("Other"));
        emit row->unitCombo()->activated(row->unitCombo()->currentIndex());
        // isVisibleTo() asks whether the field would show if the page did, so the answer does not
        // depend on the window itself being on screen.
        QVERIFY(row->customUnitField()->isVisibleTo(p));
        row->customUnitField()->setText(QStringLiteral("Plate"));
        row->unitCombo()->setCurrentText(QStringLiteral("Pcs"));
        emit row->unitCombo()->activated(row->unitCombo()->currentIndex());
        QVERIFY(!row->customUnitField()->isVisibleTo(p));
        QCOMPARE(p->items().first().customQuantityType, QStringLiteral("Plate"));
    }

    void dateAndTimeFromThePickers()
    {
        FastBillScreen *p = open();
        // The answers are used in the order they are queued, so the date has to come before the
        // time, as the page asks for them.
        Dialogs::setNextAnswer(QDate(2025, 3, 5));
        Dialogs::setNextAnswer(QTime(14, 30));
        QLineEdit *date = p->field(QStringLiteral("dateTime"))->lineEdit();
        QTest::mouseClick(date, Qt::LeftButton);
        QTRY_COMPARE(p->field(QStringLiteral("dateTime"))->text(), QStringLiteral("05 Mar 2025 02:30 PM"));
        // The field shows 02:30 PM for 14:30. The value behind it is checked as well, because text
        // alone could hide a wrong day or hour.
        QCOMPARE(p->billDateTime(), QDateTime(QDate(2025, 3, 5), QTime(14, 30)));
    }

    // The three actions name their files differently: "Print" leaves the customer out, while
    // "Share" adds a "Thermal_" prefix. The space in the customer name turns into an underscore,
    // so "Green Mart" becomes "Green_Mart".
    void outputActionsOpenTheReceipt_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("message");
        QTest::newRow("print") << "Print" << "Invoice_001.pdf" << "Opening print preview";
        QTest::newRow("share") << "Share" << "Thermal_Invoice_Green_Mart_001.pdf" << "Opening print preview...";
        QTest::newRow("pdf") << "PDF" << "Invoice_Green_Mart_001.pdf" << "Opening print preview";
    }

    void outputActionsOpenTheReceipt()
    {
        QFETCH(QString, tile);
        OpenedFiles opened;
        FastBillScreen *p = open();
        press(p->button(QStringLiteral("Show")));
        type(p, "customerName", QStringLiteral("Green Mart"));
        typeRow(p, 0, QStringLiteral("Tea"), QStringLiteral("2"), QStringLiteral("10"));
        // No save comes first. The output action has to store the bill itself, and the number 001
        // in the file name comes from that.
        press(p->button(tile));
        QTRY_COMPARE(opened.paths.size(), 1);
        QTEST(opened.lastName(), "fileName");
        QTEST(SnackBar::lastMessage(), "message");
        QFile pdf(opened.paths.last());
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        // Every PDF starts with this signature, so the check shows that real content was written
        // and not just an empty file with the right name.
        QVERIFY(pdf.readAll().startsWith("%PDF"));
        QCOMPARE(stored().size(), 1);
        QCOMPARE(storedOf(p).status, QStringLiteral("Pending")); // nothing paid
        // No success popup for an output action.
        QVERIFY(!Overlay::topOf(window.get()));
    }

    void receiptPaperFollowsTheAccountPreference_data()
    {
        ReceiptWidthCases::addRows();
    }

    void receiptPaperFollowsTheAccountPreference()
    {
        // The preference is set before the page opens and the receipt is made. The returned width
        // is the one expected for this row, in points, the unit in which QPdfDocument reports page
        // sizes.
        const double width = ReceiptWidthCases::apply();
        OpenedFiles opened;
        FastBillScreen *p = open();
        typeRow(p, 0, QStringLiteral("Tea"), QStringLiteral("2"), QStringLiteral("10"));
        press(p->button(QStringLiteral("Print")));
        QTRY_COMPARE(opened.paths.size(), 1);
        QPdfDocument pdf;
        QCOMPARE(pdf.load(opened.paths.last()), QPdfDocument::Error::None);
        // Leaves room for less than one point of difference, since converting a paper width to
        // points involves rounding.
        QVERIFY(qAbs(pdf.pagePointSize(0).width() - width) < 1.0);
    }

    // The customer name is typed while its field is hidden, and the file name must still contain
    // it. The share call has to carry the receipt as a PDF together with the bill number as text.
    void whatsAppHandsTheReceiptToTheShareFacility()
    {
        RecordingShare &share = RecordingShare::install();
        FastBillScreen *p = open();
        type(p, "customerName", QStringLiteral("Green Mart"));
        press(p->button(QStringLiteral("WhatsApp")));
        QTRY_COMPARE(share.calls.size(), 1);
        QCOMPARE(QFileInfo(share.calls.first().paths.value(0)).fileName(),
                 QStringLiteral("Thermal_Invoice_Green_Mart_001.pdf"));
        QCOMPARE(share.calls.first().mimeType, QStringLiteral("application/pdf"));
        QCOMPARE(share.calls.first().text, QStringLiteral("Invoice #001"));
        QCOMPARE(SnackBar::lastMessage(), share.answer);
        // The instance is shared by the whole program, so the recorder is taken out again before
        // other tests run.
        Share::setInstance(nullptr);
    }

    void failedOutputsSayWhatFailed_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("what");
        QTest::newRow("print") << "Print" << "Error printing: ";
        QTest::newRow("share") << "Share" << "Error sharing: ";
        QTest::newRow("pdf") << "PDF" << "Error downloading: ";
        QTest::newRow("whatsapp") << "WhatsApp" << "Error WhatsApp sharing: ";
    }

    void failedOutputsSayWhatFailed()
    {
        QFETCH(QString, tile);
        QFETCH(QString, what);
        // Neither the PDF application, the print dialog nor the share facility takes the file.
        OpenedFiles opened;
        // The tiles use different ways out, so all of them are made to fail: opening the file
        // here, the print dialog and sharing below. The same test body then fits every row.
        opened.answer = false;
        // The co_return is never reached but makes the lambda a coroutine. The error is then kept
        // in the task and thrown to whoever awaits it, as with a real asynchronous failure.
        PrintingHelper::setPrintDialog([](QByteArray, QString) -> QCoro::Task<void> {
            throw AppError(QStringLiteral("no printer"));
            co_return;
        });
        RecordingShare &share = RecordingShare::install();
        share.failure = QStringLiteral("no printer");
        FastBillScreen *p = open();
        press(p->button(tile));
        QTRY_VERIFY(SnackBar::lastMessage().startsWith(what));
        QVERIFY(SnackBar::lastMessage().contains(QStringLiteral("no printer")));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
        QCOMPARE(stored().size(), 1); // the stored bill stays stored
        // The tile must work again after the failure, so that the user can retry.
        QVERIFY(p->button(tile)->isEnabled());
        Share::setInstance(nullptr);
    }

    // On a 58 mm roll the receipt is the one laid out for 32 columns: a bill of a lakh prints
    // whole on the printer's default font.
    void thermalPrintsOnTheRememberedPrinter()
    {
        RecordingPrinter device;
        device.devices = {{QStringLiteral("Counter"), QStringLiteral("AA:01")}};
        // Saving the printer is asynchronous and must be finished before "Thermal" is pressed, or
        // the page could find no printer and open the dialog instead.
        waitForTask(BluetoothPrintService::saveLastDevice({QStringLiteral("Counter"), QStringLiteral("AA:01")}));
        ReceiptPaper::setWidth(QStringLiteral("58"));
        FastBillScreen *p = open();
        // 400 x 250 = 100000, written with Indian grouping as 1,00,000.00. The long description
        // and the wide amount have to share the narrow paper.
        typeRow(p, 0, QStringLiteral("Cement bags for the new godown"), QStringLiteral("400"), QStringLiteral("250"));
        press(p->button(QStringLiteral("Thermal")));
        // Disconnecting is the last step of a print, so once it has been recorded the written
        // bytes are complete.
        QTRY_VERIFY(device.calls.contains(QStringLiteral("disconnect")));
        QVERIFY(device.calls.contains(QStringLiteral("connect:AA:01")));
        // The receipt has to come from the stored bill. No profile was saved in this test, so an
        // empty one gives the same bytes.
        QCOMPARE(device.written, EscPosService::buildInvoiceBytes(storedOf(p), ShopProfile::empty()));
        const auto printout = SimulatedReceiptPrinter::forPaper(QStringLiteral("58")).print(device.written);
        QVERIFY2(printout.carried.isEmpty(), qPrintable(printout.lines.join(QLatin1Char('\n'))));
        // The amount must appear unbroken on at least two lines; an amount split across a line
        // break would not match.
        QVERIFY2(printout.lines.filter(QStringLiteral("1,00,000.00")).size() >= 2, qPrintable(printout.lines.join(QLatin1Char('\n'))));
        QTRY_VERIFY(Overlay::topOf(window.get()));
        // An overlay does come up after the print, but it must not be the printer dialog.
        QVERIFY(!Overlay::topOf(window.get())->findChild<BluetoothPrinterDialog *>());
        waitForPopupToClose();
        QCOMPARE(stored().size(), 1);
    }

    // Without a remembered printer the short dialog opens: one "Print" connects, prints the
    // stored bill, remembers the printer, disconnects and closes with "Printed Successfully";
    // a failed print keeps it open.
    void thermalWithoutPrinterOpensTheShortDialog()
    {
        RecordingPrinter device;
        device.devices = {{QStringLiteral("Counter"), QStringLiteral("AA:01")},
                          {QStringLiteral("Kitchen"), QStringLiteral("AA:02")}};
        FastBillScreen *p = open();
        typeRow(p, 0, QStringLiteral("Tea"), QStringLiteral("2"), QStringLiteral("10"));
        press(p->button(QStringLiteral("Thermal")));
        BluetoothPrinterDialog *d = nullptr;
        // Looks the overlay up anew on each retry and stores the result in d, so the wait ends as
        // soon as the dialog exists. The inner check keeps findChild() from being called on a null
        // overlay.
        QTRY_VERIFY((d = Overlay::topOf(window.get()) ? Overlay::topOf(window.get())->findChild<BluetoothPrinterDialog *>()
                                                       : nullptr));
        QVERIFY(d->isOneStep());
        QCOMPARE(Overlay::topOf(window.get())->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(),
                 QStringLiteral("Select Printer"));
        // The search runs after the dialog has opened. Its closing status text is awaited first,
        // so that the tiles are complete when they are counted.
        QTRY_COMPARE(d->statusText(), QStringLiteral("Found 2 device(s)"));
        QCOMPARE(d->deviceTiles().size(), 2);
        // Printing stays disabled until a printer has been picked.
        QVERIFY(!d->printButton()->isEnabled());
        // The bill is stored before a printer is chosen, so it exists whatever happens in the
        // dialog.
        QCOMPARE(stored().size(), 1);

        device.failConnect = true;
        // Index 1 is "Kitchen", which is why the calls below must name AA:02 and not the first
        // device.
        d->deviceTiles().at(1)->click();
        QVERIFY(d->printButton()->isEnabled());
        d->printButton()->click();
        QTRY_VERIFY(d->statusText().startsWith(QLatin1String("Print failed: ")));
        QVERIFY(Overlay::topOf(window.get()));

        device.failConnect = false;
        // Drops the calls of the failed attempt, as the comparison below expects the exact list of
        // the second one.
        device.calls.clear();
        // Pressed again without choosing a printer, so the selection has to survive the failed
        // print.
        d->printButton()->click();
        QTRY_VERIFY(!Overlay::topOf(window.get()));
        // The order matters: connect, write everything in one go, then disconnect. The write entry
        // carries the number of bytes written.
        QCOMPARE(device.calls, (QStringList{QStringLiteral("connect:AA:02"), QStringLiteral("write:%1").arg(device.written.size()),
                                            QStringLiteral("disconnect")}));
        QCOMPARE(device.written, EscPosService::buildInvoiceBytes(storedOf(p), ShopProfile::empty()));
        QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Printed Successfully"));
        // The printer is remembered: the next "Thermal" prints there without the dialog.
        device.calls.clear();
        press(p->button(QStringLiteral("Thermal")));
        QTRY_VERIFY(device.calls.contains(QStringLiteral("disconnect")));
        QVERIFY(device.calls.contains(QStringLiteral("connect:AA:02")));
    }

    // No devices are set up, so the search ends empty. Cancelling closes the dialog but does not
    // undo the save, and the bill stays stored.
    void thermalDialogCancelled()
    {
        RecordingPrinter device;
        FastBillScreen *p = open();
        press(p->button(QStringLiteral("Thermal")));
        BluetoothPrinterDialog *d = nullptr;
        QTRY_VERIFY((d = Overlay::topOf(window.get()) ? Overlay::topOf(window.get())->findChild<BluetoothPrinterDialog *>()
                                                       : nullptr));
        QTRY_COMPARE(d->statusText(), QStringLiteral("No devices found"));
        QVERIFY(d->deviceTiles().isEmpty());
        d->cancelButton()->click();
        QTRY_VERIFY(!Overlay::topOf(window.get()));
        QCOMPARE(stored().size(), 1);
    }

    // One size lies below the 900 pixel limit of the page body and one above it.
    void screenshots_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("narrow") << QSize(420, 800);
        QTest::newRow("wide") << QSize(1280, 800);
    }

    void screenshots()
    {
        QFETCH(QSize, size);
        // Resized before the page opens, so that it is laid out for this size from the start.
        window->resize(size);
        FastBillScreen *p = open();
        press(p->button(QStringLiteral("Show")));
        type(p, "customerName", QStringLiteral("Green Mart"));
        typeRow(p, 0, QStringLiteral("Masala Tea"), QStringLiteral("2"), QStringLiteral("15"));
        QCoreApplication::processEvents();
        // In the 1280 pixel window this shows that the body stops growing at 900. In the 420 pixel
        // one the limit is not reached.
        QVERIFY(p->bodyColumn()->width() <= 900);
        // Images are written only when this variable is set, so an ordinary run leaves no files
        // behind. The width check above runs either way.
        if (!qEnvironmentVariableIsEmpty("FASTBILL_SHOTS"))
        {
            // The data row gives the file its name, for example fastbill_narrow.png for the window
            // and fastbill_narrow_page.png for the body alone.
            window->grab().save(QStringLiteral("/tmp/fastbill_%1.png").arg(QLatin1String(QTest::currentDataTag())));
            p->bodyColumn()->grab().save(QStringLiteral("/tmp/fastbill_%1_page.png").arg(QLatin1String(QTest::currentDataTag())));
        }
    }
};

// The .moc include at the end of the file is needed because a class with Q_OBJECT is defined in a
// .cpp file, and it must come after that class.
TAMRIVO_TEST_MAIN(TestFastBill)
} // namespace tst_fast_bill
#include "tst_fast_bill.moc"
