/*
 * Checks that what is chosen in the date, time, month, contact, customer and item pickers reaches
 * the invoice form and Fast Bill, and from there the stored bill. A test stores its records, opens
 * a screen on the window's navigator, presses a button or field and compares the resulting texts,
 * rows and totals. Dialog answers are queued before the click that opens the dialog; with an empty
 * queue the real dialog shows and is operated through its buttons. The answer queue, the contact
 * picker and the database are shared static state, so init() and cleanup() reset them between
 * tests.
 */
#include "waits.h"

#include "card_clicks.h"

#include "shop_records.h"
#include "shop_fixture.h"
#include "home_fixture.h"
#include "recording_sync.h"
#include "test_env.h"
#include "platform/contact_picker.h"
#include "providers/app_providers.h"
#include "providers/customer_provider.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "screens/billing/fast_bill_screen.h"
#include "screens/billing/invoice_form_screen.h"
#include "screens/billing/invoice_item_row.h"
#include "screens/customers/customer_list_screen.h"
#include "screens/items/item_list_screen.h"
#include "widgets/search_field.h"
#include "services/storage/database_helper.h"
#include "utils/app_theme.h"
#include "utils/format.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/root_window.h"
#include "widgets/section_card.h"
#include "widgets/text_field.h"
#include "test_main.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGridLayout>
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

namespace tst_bill_entry_pickers {

namespace {

using namespace ShopRecords;

// Name, phone and address are the same for every customer built here, so a test that must tell two
// of them apart changes one itself, as searchesStayInTheirScreen() does with the name. The fixed
// creation time keeps the record independent of the day the test runs.
Customer customer(const QString &id, const QString &type)
{
    Customer c;
    c.id = id;
    c.type = type;
    c.name = QStringLiteral("Aarav Shah");
    c.phone = QStringLiteral("9000000001");
    c.address = QStringLiteral("4 Park Street");
    c.createdAt = QDateTime(QDate(2024, 1, 1), QTime(9, 0));
    return c;
}

// The quantity given here is the one a picked row starts with: Cement stored with 2 arrives on the
// form as "2". It is separate from the stock, which goes down when the bill is saved.
Item item(const QString &id, const QString &name, double price, double quantity = 1, double stock = 0)
{
    Item i;
    i.id = id;
    i.description = name;
    i.price = price;
    i.quantity = quantity;
    i.type = QStringLiteral("Pcs");
    i.stockQuantity = stock;
    // A stock of 0 stands for an item whose stock is not followed: Tiles built without a stock get
    // trackStock false, while Cement built with 50 gets true.
    i.trackStock = stock != 0;
    return i;
}

// Keeps the order of the lines, so comparing the result checks which items are on the bill and
// also the order of their rows.
QStringList descriptions(const QList<InvoiceItem> &lines)
{
    QStringList out;
    for (const InvoiceItem &l : lines)
        out << l.description;
    return out;
}

} // namespace

// The pickers of the invoice form and Fast Bill, driven as a user drives them: the dialogs
// through their test answers, the customer and item pickers through their own screens.
class TestBillEntryPickers : public QObject, protected ShopFixture {
    Q_OBJECT

    InvoiceFormScreen *openForm(const QString &billType)
    {
        // Passing nullopt opens the form for a new bill. storedValuesShownAsStored() passes a
        // stored bill instead and therefore builds its form itself.
        auto *form = new InvoiceFormScreen(std::nullopt, billType);
        window->navigator()->push(form);
        // Lets the events queued by the push run, so a test starts on a page that has had its
        // first turn of the event loop. Values loaded later still need a QTRY_ wait.
        QCoreApplication::processEvents();
        return form;
    }

    FastBillScreen *openFastBill()
    {
        auto *page = new FastBillScreen;
        window->navigator()->push(page);
        QCoreApplication::processEvents();
        return page;
    }

    // The point is in the widget's own coordinates: a field 300 px wide and 40 px high is clicked
    // at (150, 20). The widget must already be laid out, as its size is read at the moment of the
    // call.
    static void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2)); }
    static void clickField(InvoiceFormScreen *f, const char *name)
    {
        // The click goes to the inner line edit, because that is where a user presses a date, time
        // or month field to open its picker.
        click(f->field(QString::fromLatin1(name))->lineEdit());
    }
    static QString text(InvoiceFormScreen *f, const char *name) { return f->field(QString::fromLatin1(name))->text(); }

    // Polls the navigator until its top page is a Screen, since a picker may be pushed only some
    // time after the click that asks for it. Only the top page is looked at, so a page of the same
    // class lower in the stack does not count.
    template <typename Screen>
    Screen *waitForTop()
    {
        Screen *s = nullptr;
        // QTRY_VERIFY contains a plain return for the failing case, which does not compile in a
        // function that returns a value. The lambda called on the spot gives it a void function to
        // return from. After a timeout the failure is recorded, s is null and the helper goes on
        // to return it.
        [&] { QTRY_VERIFY((s = qobject_cast<Screen *>(window->navigator()->top()))); }();
        return s;
    }

    // Picks the stored customer through the customer picker.
    void pickCustomer(const QString &id)
    {
        // The picker can be on top before its customers have loaded, so the row is waited for
        // separately. rowOf() gives a negative number as long as the id is not listed.
        auto *picker = waitForTop<CustomerListScreen>();
        QTRY_VERIFY(picker->isVisible() && picker->rowOf(id) >= 0);
        CardClicks::tap(picker->listView(), picker->rowOf(id));
        // Waits for the picker to leave the stack. The opener may fill its fields a little later,
        // so callers still wait for the first value they check.
        QTRY_VERIFY(!qobject_cast<CustomerListScreen *>(window->navigator()->top()));
    }

    // Leaves the item picker with these items ticked (and all others unticked).
    QStringList pickItems(const QStringList &ids)
    {
        auto *picker = waitForTop<ItemListScreen>();
        // A row count above 0 shows that the catalogue has begun to load, so at least one item has
        // to be stored before this helper is used.
        [&] { QTRY_VERIFY(picker->isVisible() && picker->model()->rowCount() > 0); }();
        // Must be read before the selection is cleared: it is the set the picker opened with,
        // meaning the items it recognised on the bill. Callers compare it with the rows they
        // expect to be ticked.
        const QStringList preselected = picker->selectedIds();
        // From an empty selection each toggle can only tick, so the result is exactly the given
        // ids, whatever was ticked on opening. Without this step, toggling an item already on the
        // bill would untick it.
        picker->clearSelection();
        for (const QString &id : ids)
            picker->toggleTick(id);
        // Leaving through DONE hands the selection to the bill. Leaving with goBack() discards it,
        // as cataloguePickerLeftChangesNothing() shows.
        static_cast<QAbstractButton *>(picker->barAction(QStringLiteral("DONE")))->click();
        [&] { QTRY_VERIFY(!qobject_cast<ItemListScreen *>(window->navigator()->top())); }();
        return preselected;
    }

    // Expects a store that holds no bill yet. The wait ends as soon as any bill can be read, so
    // with an earlier one present it would end at once and might return that one.
    Invoice saveAndRead(InvoiceFormScreen *f)
    {
        QTest::mouseClick(f->saveButton(), Qt::LeftButton);
        // The save finishes after the click has returned, so the store is polled, with the longer
        // limit of Waits::kLimitMs. The lambda is needed for the same reason as in waitForTop().
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!DatabaseHelper::instance().getInvoicesPaginated(10, 0, QStringLiteral("date_newest")).isEmpty(), Waits::kLimitMs); }();
        return DatabaseHelper::instance().getInvoicesPaginated(10, 0, QStringLiteral("date_newest")).first();
    }

private slots:
    // Qt Test calls this before each test function, and before each row of a data-driven one, so
    // every row starts with a newly opened store, account and window.
    void init()
    {
        applyAppTheme(AppTheme::lightTheme());
        openStore();
        // The queue is static: an answer left in it would be taken by the first dialog of this
        // test instead of the one the test queues.
        Dialogs::clearAnswers();
        openAccount();
        openWindow();
    }

    // Runs after a failed test too, so it cannot count on the test having used up its answers or
    // closed its pages. The shop is closed first, while the database helper and the environment
    // still exist; those two are reset last, in that order.
    void cleanup()
    {
        closeShop();
        Dialogs::clearAnswers();
        // Takes out the fake that contactPicker() installs, so that later tests do not go on using
        // its queue.
        ContactPicker::setInstance(nullptr);
        DatabaseHelper::reset();
        env.reset();
    }

    // A back-dated GST bill: the picked day is shown and saved; cancelling changes nothing.
    void backDatedBill()
    {
        InvoiceFormScreen *f = openForm(QStringLiteral("GST Bill"));
        // A new bill starts with today's date, which also shows that the value compared below
        // really comes from the dialog.
        QCOMPARE(text(f, "date"), Dates::format(QDateTime::currentDateTime(), QStringLiteral("dd MMM yyyy")));
        Dialogs::setNextAnswer(QDate(2025, 3, 5));
        clickField(f, "date");
        QTRY_COMPARE(text(f, "date"), QStringLiteral("05 Mar 2025"));
        Dialogs::setNextAnswer(QVariant()); // cancelled
        clickField(f, "date");
        // A cancelled dialog leaves the text as it was, so waiting for the text would succeed
        // before the dialog had even run. An empty answer queue is the sign that it did run; the
        // unchanged text is compared after that.
        QTRY_COMPARE(Dialogs::pendingAnswers(), 0);
        QCOMPARE(text(f, "date"), QStringLiteral("05 Mar 2025"));
        f->field(QStringLiteral("clientName"))->setText(QStringLiteral("Ravi"));
        f->rows().first()->descriptionField()->setText(QStringLiteral("Cement"));
        f->rows().first()->priceField()->setText(QStringLiteral("100"));
        const Invoice saved = saveAndRead(f);
        // Only the day is compared, because the dialog supplies a date and the time of day saved
        // with it is not part of this check.
        QCOMPARE(saved.date.date(), QDate(2025, 3, 5));
    }

    // Library timings: 12-hour texts; a time never picked saves none.
    void timings()
    {
        InvoiceFormScreen *f = openForm(QStringLiteral("Library"));
        Dialogs::setNextAnswer(QTime(13, 0));
        clickField(f, "timingFrom");
        QTRY_COMPARE(text(f, "timingFrom"), QStringLiteral("1:00 PM"));
        // The title shows that the click opened the picker of the From field and not the one of
        // the To field next to it.
        QCOMPARE(Dialogs::lastTitle(), QStringLiteral("From Time"));
        // Picking one end of the timing must leave the other blank. That blank is what turns into
        // nullopt in the saved bill below.
        QCOMPARE(text(f, "timingTo"), QString());
        f->field(QStringLiteral("clientName"))->setText(QStringLiteral("Meera"));
        f->rows().first()->priceField()->setText(QStringLiteral("500"));
        // The first row of a Library bill may already carry a description. It is kept when
        // present, and a text is typed only into an empty field.
        if (f->rows().first()->descriptionField()->text().isEmpty())
            f->rows().first()->descriptionField()->setText(QStringLiteral("Library Fee"));
        const Invoice saved = saveAndRead(f);
        // The time is stored as the text on display, "1:00 PM", unlike the fee months of
        // feePeriod(), which show as "Apr 2024" but are stored as ISO dates.
        QCOMPARE(saved.fromTime, std::optional<QString>(QStringLiteral("1:00 PM")));
        QCOMPARE(saved.toTime, std::nullopt);
    }

    // A School bill's fee period is picked as months: a grid of years, then the year's months.
    // The To Month picker offers nothing before the from-month.
    void feePeriod()
    {
        // The from-month is picked through a queued answer and the To Month picker by hand,
        // because the limits to check are in the real picker and depend on the from-month already
        // set.
        InvoiceFormScreen *f = openForm(QStringLiteral("School"));
        Dialogs::setNextAnswer(QDate(2024, 4, 10));
        clickField(f, "feeFromMonth");
        QTRY_COMPARE(text(f, "feeFromMonth"), QStringLiteral("Apr 2024"));
        clickField(f, "feeToMonth"); // no queued answer: the picker shows
        QTRY_VERIFY(Overlay::topOf(window.get()));
        Overlay *picker = Overlay::topOf(window.get());
        // A calendar of days would mean that the ordinary date dialog had opened instead of the
        // month picker.
        QVERIFY(!picker->findChild<QCalendarWidget *>());
        // With a from-month of April 2024 the grid starts at 2024: there is no button at all for
        // 2023, while the far year 2100 is on offer.
        QVERIFY(!picker->findChild<QPushButton *>(QStringLiteral("year_2023")));
        QVERIFY(picker->findChild<QPushButton *>(QStringLiteral("year_2100")));
        click(picker->findChild<QPushButton *>(QStringLiteral("year_2024")));
        // Within the first year the earlier months are present but disabled: March is off and
        // April is on, so a period of a single month, April to April, stays possible. The month
        // buttons are looked up after the year has been clicked.
        QVERIFY(!picker->findChild<QPushButton *>(QStringLiteral("month_3"))->isEnabled());
        QVERIFY(picker->findChild<QPushButton *>(QStringLiteral("month_4"))->isEnabled());
        click(picker->findChild<QPushButton *>(QStringLiteral("month_6")));
        click(picker->findChild<QPushButton *>(QStringLiteral("confirmButton")));
        QTRY_COMPARE(text(f, "feeToMonth"), QStringLiteral("Jun 2024"));
        f->field(QStringLiteral("clientName"))->setText(QStringLiteral("Kabir"));
        f->field(QStringLiteral("className"))->setText(QStringLiteral("5"));
        // Prices every row the form opened with, so the test does not depend on how many rows a
        // School bill starts with.
        for (InvoiceItemRow *row : f->rows())
            row->priceField()->setText(QStringLiteral("100"));
        const Invoice saved = saveAndRead(f);
        // A month is stored as its first day at midnight. June gives 1 June 2024, and the answer
        // of 10 April queued above gives 1 April 2024: the day of the answer is dropped.
        QCOMPARE(saved.feeToMonth, std::optional<QString>(Dates::toIso(QDateTime(QDate(2024, 6, 1), QTime(0, 0)))));
        QCOMPARE(saved.feeFromMonth, std::optional<QString>(Dates::toIso(QDateTime(QDate(2024, 4, 1), QTime(0, 0)))));
    }

    // Every row picks the same stored customer, apart from its type, over the same typed texts. An
    // expected value starting with "typed" therefore means that the pick left that field alone,
    // and an empty father field marks the row that is no student.
    void customerFillsTheForm_data()
    {
        QTest::addColumn<QString>("billType");
        QTest::addColumn<QString>("customerType");
        QTest::addColumn<QString>("gst");         // expected clientGst after the pick
        QTest::addColumn<QString>("className");   // expected
        QTest::addColumn<QString>("section");     // expected
        QTest::addColumn<QString>("fatherField"); // the field the father's name goes to
        QTest::newRow("customer on a tuition bill") << QStringLiteral("Tuition") << QStringLiteral("Customer")
                                                    << QStringLiteral("REG-9") << QStringLiteral("typed class")
                                                    << QStringLiteral("typed section") << QString();
        QTest::newRow("student on a tuition bill") << QStringLiteral("Tuition") << QStringLiteral("Student")
                                                   << QStringLiteral("REG-9") << QStringLiteral("typed class")
                                                   << QString() << QStringLiteral("fathersName");
        // The type is written in lower case here and as "Student" in the row above; both must be
        // treated as a student.
        QTest::newRow("student on a school bill") << QStringLiteral("School") << QStringLiteral("student")
                                                  << QStringLiteral("typed gst") << QStringLiteral("typed class")
                                                  << QString() << QStringLiteral("studentFathersName");
    }

    // The picked customer's name, phone and address replace the texts; a registration number
    // fills the GSTIN except on School bills; a student also brings roll number, section and
    // registration number (a missing class keeps the typed one, an empty section clears it).
    void customerFillsTheForm()
    {
        QFETCH(QString, billType);
        QFETCH(QString, customerType);
        QFETCH(QString, gst);
        QFETCH(QString, className);
        QFETCH(QString, section);
        QFETCH(QString, fatherField);
        Customer c = customer(QStringLiteral("c1"), customerType);
        c.registrationNo = QStringLiteral("REG-9");
        // Absent and empty are different cases: the nullopt class leaves "typed class" standing,
        // while the empty section set on the next line overwrites "typed section" with nothing.
        c.className = std::nullopt;
        c.section = QString();
        c.rollNo = QStringLiteral("17");
        c.fathersName = QStringLiteral("Raj Shah");
        store(c);
        InvoiceFormScreen *f = openForm(billType);
        // The typed texts go in before the pick. Without them a field that was cleared could not
        // be told from one that was never touched.
        f->field(QStringLiteral("className"))->setText(QStringLiteral("typed class"));
        f->field(QStringLiteral("section"))->setText(QStringLiteral("typed section"));
        f->field(QStringLiteral("clientGst"))->setText(QStringLiteral("typed gst"));
        f->field(QStringLiteral("rollNo"))->setText(QStringLiteral("typed rollno"));
        click(f->findChild<QPushButton *>(QStringLiteral("selectCustomer")));
        pickCustomer(QStringLiteral("c1"));
        // The fields are filled once the picker has closed, so the first comparison waits. The
        // ones after it do not, which requires the form to fill all of them in the same step.
        QTRY_COMPARE(text(f, "clientName"), QStringLiteral("Aarav Shah"));
        QCOMPARE(text(f, "clientPhone"), QStringLiteral("9000000001"));
        QCOMPARE(text(f, "clientAddress"), QStringLiteral("4 Park Street"));
        QCOMPARE(text(f, "clientGst"), gst);
        QCOMPARE(text(f, "className"), className);
        QCOMPARE(text(f, "section"), section);
        // The father's name has a field of its own on School bills and another on Tuition bills,
        // so the data row names the one to read.
        if (!fatherField.isEmpty()) {
            QCOMPARE(f->field(fatherField)->text(), QStringLiteral("Raj Shah"));
            QCOMPARE(text(f, "rollNo"), QStringLiteral("17"));
            QCOMPARE(text(f, "registrationNo"), QStringLiteral("REG-9"));
        } else {
            // For someone who is not a student the stored roll number 17 is ignored, although the
            // record has one.
            QCOMPARE(text(f, "rollNo"), QStringLiteral("typed rollno"));
        }
    }

    // The stored customer gives the picker something that could be chosen, so an unchanged name is
    // due to leaving without a choice and not to an empty list.
    void customerPickerLeftWithoutChoosing()
    {
        store(customer(QStringLiteral("c1"), QStringLiteral("Customer")));
        InvoiceFormScreen *f = openForm(QStringLiteral("GST Bill"));
        f->field(QStringLiteral("clientName"))->setText(QStringLiteral("Kept"));
        click(f->findChild<QPushButton *>(QStringLiteral("selectCustomer")));
        waitForTop<CustomerListScreen>()->goBack();
        QTRY_COMPARE(window->navigator()->top(), static_cast<QWidget *>(f));
        // One more turn of the event loop after the form is back on top gives a late fill the
        // chance to run. Without it the comparison could pass before such a fill arrived.
        QCoreApplication::processEvents();
        QCOMPARE(text(f, "clientName"), QStringLiteral("Kept"));
    }

    // A contact with a name only replaces the name; a number arrives normalised.
    void contactPicker()
    {
        // The fake hands out its answers in the order they were queued, one per press of the
        // button: first a name without a number, then a number with an empty name.
        FakeContactPicker &fake = FakeContactPicker::install();
        fake.answers.enqueue(PickedContact{QStringLiteral("Nisha"), {}});
        fake.answers.enqueue(PickedContact{QStringLiteral(""), {QStringLiteral("1 (650) 555-1234")}});
        InvoiceFormScreen *f = openForm(QStringLiteral("GST Bill"));
        f->field(QStringLiteral("clientPhone"))->setText(QStringLiteral("9876543210"));
        auto *contacts = f->findChild<QToolButton *>(QStringLiteral("pickContact"));
        QVERIFY(contacts->isEnabled());
        contacts->click();
        QTRY_COMPARE(text(f, "clientName"), QStringLiteral("Nisha"));
        // The contact had no number, so the phone typed before has to survive.
        QCOMPARE(text(f, "clientPhone"), QStringLiteral("9876543210"));
        contacts->click();
        // Spaces, brackets and the hyphen are dropped and the digits kept in order: "1 (650)
        // 555-1234" becomes the eleven digits 16505551234.
        QTRY_COMPARE(text(f, "clientPhone"), QStringLiteral("16505551234"));
        // A number of another country keeps every digit and passes.
        QVERIFY(f->validateForm());
        QCOMPARE(f->field(QStringLiteral("clientPhone"))->errorText(), QString());
    }

    // The blank first row gives way to the picked items; saving lowers their stock.
    void catalogueRowsOnTheForm()
    {
        store(item(QStringLiteral("cem"), QStringLiteral("Cement"), 120, 2, 50));
        store(item(QStringLiteral("sand"), QStringLiteral("Sand"), 60, 1.5, 10));
        store(item(QStringLiteral("tile"), QStringLiteral("Tiles"), 40));
        InvoiceFormScreen *f = openForm(QStringLiteral("GST Bill"));
        // A new form has one blank row, which the later comparison of descriptions shows to be
        // gone once items are picked.
        QCOMPARE(f->items().size(), 1);
        // The form opens without reading a page of bills or of the catalogue; the next number
        // comes from storage, and the picker and the save below read what they need.
        QTRY_COMPARE(text(f, "invoiceNumber"), QStringLiteral("001"));
        // The two providers must not exist in the tree yet. The check comes before the first click
        // because opening the item picker may create them.
        QVERIFY(!tree->has<InvoiceProvider>());
        QVERIFY(!tree->has<ItemProvider>());
        click(f->findChild<QPushButton *>(QStringLiteral("selectSavedItems")));
        // The empty result means that nothing was ticked: the blank row matches no catalogue item.
        QCOMPARE(pickItems({QStringLiteral("cem"), QStringLiteral("sand")}), QStringList{});
        QTRY_COMPARE(descriptions(f->items()), (QStringList{QStringLiteral("Cement"), QStringLiteral("Sand")}));
        QCOMPARE(f->rows().at(0)->quantityField()->text(), QStringLiteral("2"));
        QCOMPARE(f->rows().at(1)->quantityField()->text(), QStringLiteral("1.5"));
        QCOMPARE(f->rows().at(0)->priceField()->text(), QStringLiteral("120.00"));
        // Cement is 2 x 120 = 240 and Sand 1.5 x 60 = 90, so the stored quantities, fractions
        // included, go into the total.
        QCOMPARE(f->total(), 240.0 + 90.0);

        // The picker shows them ticked; un-ticking Sand removes its row, the edited Cement row stays.
        f->rows().at(0)->quantityField()->setText(QStringLiteral("3"));
        click(f->findChild<QPushButton *>(QStringLiteral("selectSavedItems")));
        // Cement and Sand come back as ticked, and the new selection is Cement and Tiles. The form
        // has to work out the difference: drop Sand, add Tiles and leave Cement's row with its
        // edited quantity of 3. Building all rows anew from the catalogue would bring the 2 back.
        QCOMPARE(pickItems({QStringLiteral("cem"), QStringLiteral("tile")}),
                 (QStringList{QStringLiteral("cem"), QStringLiteral("sand")}));
        QTRY_COMPARE(descriptions(f->items()), (QStringList{QStringLiteral("Cement"), QStringLiteral("Tiles")}));
        QCOMPARE(f->rows().at(0)->quantityField()->text(), QStringLiteral("3"));

        f->field(QStringLiteral("clientName"))->setText(QStringLiteral("Builder"));
        const Invoice saved = saveAndRead(f);
        // The saved line still refers to its catalogue item, which is how the bill can be tied to
        // the stock checked next.
        QCOMPARE(saved.items.first().itemId, std::optional<QString>(QStringLiteral("cem")));
        // 50 in stock less the edited quantity 3 leaves 47; the catalogue quantity 2 would give
        // 48. The check waits because the bill can already be read when saveAndRead() returns, and
        // the stock may follow.
        QTRY_COMPARE(ItemProvider::_itemFromMap(*DatabaseHelper::instance().getItem(QStringLiteral("cem"))).stockQuantity, 47.0);
    }

    // The same items and expected sums run through both screens, so the two have to agree on how
    // prices are kept and rounded.
    void pickedPricesKeptExactly_data()
    {
        QTest::addColumn<bool>("fastBill");
        QTest::newRow("invoice form") << false;
        QTest::newRow("Fast Bill") << true;
    }

    // Catalogue prices of three decimals are picked as they are, not rounded to the paisa:
    // 2 x 12.345 = 24.69, 3 x 612.345 = 1837.035 -> 1837.04, 4 x 178.125 = 712.50;
    // subtotal 24.69 + 1837.04 + 712.50 = 2574.23 (rounded prices would give 2574.27).
    void pickedPricesKeptExactly()
    {
        QFETCH(bool, fastBill);
        store(item(QStringLiteral("clip"), QStringLiteral("Binder Clip Box"), 12.345, 2));
        store(item(QStringLiteral("drill"), QStringLiteral("Bosch Drill Bit Set"), 612.345, 3));
        store(item(QStringLiteral("tape"), QStringLiteral("Masking Tape Roll"), 178.125, 4));
        const QStringList ids = {QStringLiteral("clip"), QStringLiteral("drill"), QStringLiteral("tape")};
        QList<InvoiceItemRow *> rows;
        double total = 0;
        if (fastBill) {
            FastBillScreen *p = openFastBill();
            // Fast Bill's catalogue is waited for before the picker is opened, so the test does
            // not race with the loading of the items.
            QTRY_VERIFY(!tree->get<ItemProvider>()->items().isEmpty());
            p->button(QStringLiteral("Select Saved Items"))->click();
            pickItems(ids);
            QTRY_COMPARE(p->items().size(), 3);
            rows = p->rows();
            total = p->total();
        } else {
            InvoiceFormScreen *f = openForm(QStringLiteral("Other Business"));
            click(f->findChild<QPushButton *>(QStringLiteral("selectSavedItems")));
            pickItems(ids);
            QTRY_COMPARE(f->items().size(), 3);
            rows = f->rows();
            total = f->total();
        }
        QCOMPARE(rows.at(0)->priceField()->text(), QStringLiteral("12.345"));
        QCOMPARE(rows.at(1)->priceField()->text(), QStringLiteral("612.345"));
        QCOMPARE(rows.at(2)->priceField()->text(), QStringLiteral("178.125"));
        // Both screens round 1837.035 to 1837.04, but the form groups the thousands and Fast Bill
        // does not.
        QCOMPARE(rows.at(1)->amountLabel()->text(), fastBill ? QStringLiteral("₹1837.04") : QStringLiteral("₹1,837.04"));
        // Rounding the prices first would give 2 x 12.35 + 3 x 612.35 + 4 x 178.13 = 24.70 +
        // 1837.05 + 712.52 = 2574.27. Adding the lines without rounding each would give 2574.225.
        // QCOMPARE allows doubles only a tiny relative difference, so it tells both from 2574.23.
        QCOMPARE(total, 2574.23);
    }

    // An item on the bill shows ticked however far down the catalogue it is: picking it again
    // keeps its one row.
    void farItemsOnTheBillShowTicked()
    {
        // The numbers in the names are padded to two digits, "Bulk 01" to "Bulk 60", so that they
        // sort by name in numeric order and "Zinc Sheet" comes after all of them.
        for (int k = 1; k <= 60; ++k)
            store(item(QStringLiteral("bulk%1").arg(k), QStringLiteral("Bulk %1").arg(k, 2, 10, QLatin1Char('0')), 10));
        store(item(QStringLiteral("zinc"), QStringLiteral("Zinc Sheet"), 300));
        InvoiceFormScreen *f = openForm(QStringLiteral("GST Bill"));
        click(f->findChild<QPushButton *>(QStringLiteral("selectSavedItems")));
        pickItems({QStringLiteral("zinc")});
        QTRY_COMPARE(descriptions(f->items()), QStringList{QStringLiteral("Zinc Sheet")});
        // 61 items are stored and the provider holds fewer, so part of the catalogue is not
        // loaded. The tick on Zinc expected next therefore has to come from the bill's row and not
        // from a search through the loaded items.
        QVERIFY(tree->get<ItemProvider>()->items().size() < 61);

        click(f->findChild<QPushButton *>(QStringLiteral("selectSavedItems")));
        // Zinc was on the bill and is ticked again, so it keeps its single row and its place, and
        // Bulk 07 is added after it.
        QCOMPARE(pickItems({QStringLiteral("zinc"), QStringLiteral("bulk7")}), QStringList{QStringLiteral("zinc")});
        QTRY_COMPARE(descriptions(f->items()), (QStringList{QStringLiteral("Zinc Sheet"), QStringLiteral("Bulk 07")}));
        click(f->findChild<QPushButton *>(QStringLiteral("selectSavedItems")));
        // The ticked ids come back with bulk7 before zinc although the bill has Zinc first, so
        // callers must not take this order for the order of the rows.
        QCOMPARE(pickItems({QStringLiteral("bulk7")}), (QStringList{QStringLiteral("bulk7"), QStringLiteral("zinc")}));
        QTRY_COMPARE(descriptions(f->items()), QStringList{QStringLiteral("Bulk 07")});
    }

    // What a search hides stays ticked and comes back: a row leaves the bill only when its item
    // is unticked, and every ticked item is added.
    // A search typed in the customer or item list and left there never filters the bill
    // form's pickers, whose own boxes are empty; back in the list, its own search holds again.
    void searchesStayInTheirScreen()
    {
        store(customer(QStringLiteral("c1"), QStringLiteral("Customer")));
        // Both customers come from the same helper and would share a name, so this one is renamed
        // to let the search "Bela" separate them.
        Customer bela = customer(QStringLiteral("c2"), QStringLiteral("Customer"));
        bela.name = QStringLiteral("Bela Rao");
        store(bela);
        store(item(QStringLiteral("rice"), QStringLiteral("Basmati"), 90));
        store(item(QStringLiteral("book"), QStringLiteral("Workbook"), 60));

        auto *customers = new CustomerListScreen;
        window->navigator()->push(customers);
        customers->searchField()->setText(QStringLiteral("Bela"));
        // The filtered state needs both halves: c2 listed and c1 gone. Checking for c2 alone would
        // already pass on the unfiltered list.
        QTRY_VERIFY(customers->rowOf(QStringLiteral("c2")) >= 0 && customers->rowOf(QStringLiteral("c1")) < 0);
        auto *items = new ItemListScreen;
        window->navigator()->push(items);
        items->searchField()->setText(QStringLiteral("work"));
        QTRY_VERIFY((items->rowOf(QStringLiteral("book")) >= 0) && (items->rowOf(QStringLiteral("rice")) < 0));

        // The form goes on top of both lists, which stay open below it with their searches still
        // typed in. That is the situation in which a shared filter would leak into the pickers.
        InvoiceFormScreen *f = openForm(QStringLiteral("GST Bill"));
        click(f->findChild<QPushButton *>(QStringLiteral("selectCustomer")));
        auto *customerPicker = waitForTop<CustomerListScreen>();
        QCOMPARE(customerPicker->searchField()->text(), QString());
        // Both customers must be listed. A picker under the influence of "Bela" would lack c1 even
        // though its own box is empty.
        QTRY_VERIFY(customerPicker->rowOf(QStringLiteral("c1")) >= 0 && customerPicker->rowOf(QStringLiteral("c2")) >= 0);
        customerPicker->goBack();
        QTRY_COMPARE(window->navigator()->top(), static_cast<QWidget *>(f));
        click(f->findChild<QPushButton *>(QStringLiteral("selectSavedItems")));
        auto *itemPicker = waitForTop<ItemListScreen>();
        QTRY_VERIFY((itemPicker->rowOf(QStringLiteral("rice")) >= 0) && (itemPicker->rowOf(QStringLiteral("book")) >= 0));
        itemPicker->goBack();
        QTRY_COMPARE(window->navigator()->top(), static_cast<QWidget *>(f));

        // The pages come off in the reverse order of their opening, and each list is checked when
        // it is on top again, because the pickers may have loaded unfiltered rows in the meantime.
        window->navigator()->pop(); // the form
        QTRY_COMPARE(window->navigator()->top(), static_cast<QWidget *>(items));
        QTRY_VERIFY((items->rowOf(QStringLiteral("book")) >= 0) && (items->rowOf(QStringLiteral("rice")) < 0));
        window->navigator()->pop();
        QTRY_COMPARE(window->navigator()->top(), static_cast<QWidget *>(customers));
        QTRY_VERIFY(customers->rowOf(QStringLiteral("c2")) >= 0 && customers->rowOf(QStringLiteral("c1")) < 0);
    }

    // Ticks are collected under different searches, so that at the end some ticked items are
    // hidden. Rows are tapped here instead of using pickItems(), which clears the selection and
    // toggles by id without touching the search.
    void pickerReturnsEveryTickedItemWhateverTheSearch()
    {
        store(item(QStringLiteral("rice"), QStringLiteral("Basmati"), 90));
        store(item(QStringLiteral("fee"), QStringLiteral("Tuition"), 500));
        store(item(QStringLiteral("book"), QStringLiteral("Workbook"), 60));
        InvoiceFormScreen *f = openForm(QStringLiteral("GST Bill"));
        click(f->findChild<QPushButton *>(QStringLiteral("selectSavedItems")));
        pickItems({QStringLiteral("rice")});
        QTRY_COMPARE(descriptions(f->items()), QStringList{QStringLiteral("Basmati")});

        click(f->findChild<QPushButton *>(QStringLiteral("selectSavedItems")));
        auto *picker = waitForTop<ItemListScreen>();
        QTRY_VERIFY((picker->rowOf(QStringLiteral("rice")) >= 0));
        QCOMPARE(picker->selectedIds(), QStringList{QStringLiteral("rice")});
        picker->searchField()->setText(QStringLiteral("tuition"));
        // Waits until Basmati has gone and Tuition is listed. The row number for the tap is read
        // after that, since a row found before the filter took effect could belong to another item
        // afterwards.
        QTRY_VERIFY((picker->rowOf(QStringLiteral("rice")) < 0) && (picker->rowOf(QStringLiteral("fee")) >= 0));
        CardClicks::tap(picker->listView(), picker->rowOf(QStringLiteral("fee")));
        // Between the two searches the full list has to come back; the reappearing Workbook row
        // shows that the cleared search has taken effect.
        picker->searchField()->setText(QString());
        QTRY_VERIFY((picker->rowOf(QStringLiteral("book")) >= 0));
        picker->searchField()->setText(QStringLiteral("work"));
        QTRY_VERIFY((picker->rowOf(QStringLiteral("fee")) < 0) && (picker->rowOf(QStringLiteral("book")) >= 0));
        CardClicks::tap(picker->listView(), picker->rowOf(QStringLiteral("book")));
        // Basmati from the bill, Tuition from the first search and Workbook from the second make
        // 3, although the list is still filtered by "work" and shows neither of the first two.
        QCOMPARE(picker->selectedIds().size(), 3);
        static_cast<QAbstractButton *>(picker->barAction(QStringLiteral("DONE")))->click();
        QTRY_COMPARE(descriptions(f->items()),
                     (QStringList{QStringLiteral("Basmati"), QStringLiteral("Tuition"), QStringLiteral("Workbook")}));
    }

    // The counterpart of customerPickerLeftWithoutChoosing() for items: going back must neither
    // add a row nor remove the blank one that a real pick would replace.
    void cataloguePickerLeftChangesNothing()
    {
        store(item(QStringLiteral("cem"), QStringLiteral("Cement"), 120));
        InvoiceFormScreen *f = openForm(QStringLiteral("GST Bill"));
        click(f->findChild<QPushButton *>(QStringLiteral("selectSavedItems")));
        waitForTop<ItemListScreen>()->goBack();
        QTRY_COMPARE(window->navigator()->top(), static_cast<QWidget *>(f));
        QCoreApplication::processEvents();
        QCOMPARE(f->items().size(), 1); // the blank row stays
    }

    // Fast Bill: "Select" shows and fills the customer fields and keeps the GST number.
    void fastBillSelectsACustomer()
    {
        Customer c = customer(QStringLiteral("v1"), QStringLiteral("Vendor"));
        c.registrationNo = QStringLiteral("27ABCDE1234F1Z0");
        store(c);
        FastBillScreen *p = openFastBill();
        // The customer fields start hidden, so their being shown further down is an effect of the
        // pick.
        QVERIFY(!p->showsCustomerFields());
        QVERIFY(p->button(QStringLiteral("Select"))->isEnabled());
        p->button(QStringLiteral("Select"))->click();
        pickCustomer(QStringLiteral("v1"));
        QTRY_VERIFY(p->showsCustomerFields());
        QCOMPARE(p->field(QStringLiteral("customerName"))->text(), QStringLiteral("Aarav Shah"));
        QCOMPARE(p->field(QStringLiteral("customerPhone"))->text(), QStringLiteral("9000000001"));
        // The number is read through customerGst(), as the page keeps it with the bill apart from
        // the name and phone fields checked above.
        QCOMPARE(p->customerGst(), QStringLiteral("27ABCDE1234F1Z0"));
    }

    // Fast Bill: a row typed by hand counts as the catalogue item; un-ticking removes it.
    void fastBillCatalogue()
    {
        store(item(QStringLiteral("tea"), QStringLiteral("Tea"), 10));
        store(item(QStringLiteral("bun"), QStringLiteral("Bun"), 15));
        FastBillScreen *p = openFastBill();
        // The typed row can be recognised as a catalogue item only when the catalogue is there to
        // compare with, so its loading is waited for first.
        QTRY_VERIFY(!tree->get<ItemProvider>()->items().isEmpty());
        // The blanks around the word and the small "t" are deliberate: the row must still be
        // matched with the stored item "Tea".
        p->rows().first()->descriptionField()->setText(QStringLiteral(" tea "));
        p->rows().first()->priceField()->setText(QStringLiteral("10.00"));
        // Adds a second, blank row, so the pick is made on a bill with both a matched row and an
        // empty one.
        p->_addEmptyItem();
        p->button(QStringLiteral("Select Saved Items"))->click();
        // Tea is reported as ticked although it was typed and not picked. Choosing just Bun
        // therefore unticks it, and its row goes.
        QCOMPARE(pickItems({QStringLiteral("bun")}), QStringList{QStringLiteral("tea")});
        QTRY_COMPARE(descriptions(p->items()), QStringList{QStringLiteral("Bun")});
        // Fast Bill writes a whole quantity with one decimal, "1.0", where the invoice form shows
        // "2" for a quantity of 2.
        QCOMPARE(p->rows().first()->quantityField()->text(), QStringLiteral("1.0"));
        QCOMPARE(p->rows().first()->priceField()->text(), QStringLiteral("15.00"));
        QCOMPARE(p->items().first().itemId, std::optional<QString>(QStringLiteral("bun")));
        QCOMPARE(p->total(), 15.0);
    }
    // ---- What the rows and the form show of a stored bill ----

    // A stored line without a unit, and a payment mode the drop-down lacks, are shown and
    // saved back as stored.
    void storedValuesShownAsStored()
    {
        Invoice bill;
        bill.invoiceNumber = QStringLiteral("S-1");
        bill.clientName = QStringLiteral("Old Client");
        bill.date = bill.dueDate = QDateTime(QDate(2024, 5, 1), QTime(10, 0));
        bill.billType = QStringLiteral("GST Bill");
        bill.paymentMode = QStringLiteral("Cheque");
        InvoiceItem l;
        l.description = QStringLiteral("Service");
        l.quantity = 1;
        l.quantityType = QString();
        l.unitPrice = l.total = 300;
        bill.items = {l};
        bill.subtotal = bill.total = 300;
        bill.status = QStringLiteral("Pending");
        // The id returned by the insert is put into the bill before the form gets it, so the form
        // works on the stored record and the test can read that same record again below.
        bill.id = DatabaseHelper::instance().insertInvoice(bill);
        auto *f = new InvoiceFormScreen(bill, bill.billType);
        window->navigator()->push(f);
        QCoreApplication::processEvents();
        // The unit must remain empty. Falling back to the first entry of the drop-down would
        // change the bill merely by opening and saving it.
        QCOMPARE(f->rows().first()->unit(), QString());
        QCOMPARE(f->paymentModeCombo()->currentText(), QStringLiteral("Cheque"));
        QCOMPARE(f->paymentMode(), QStringLiteral("Cheque"));
        QTest::mouseClick(f->saveButton(), Qt::LeftButton);
        // saveAndRead() does not fit here: a bill is already in the store, so its wait would end
        // before the save. The form leaving the top of the navigator marks the end of the save
        // instead.
        QTRY_VERIFY_WITH_TIMEOUT(window->navigator()->top() != f, Waits::kLimitMs);
        const Invoice saved = *DatabaseHelper::instance().getInvoice(*bill.id);
        QCOMPARE(saved.items.first().quantityType, QString());
        QCOMPARE(saved.paymentMode, std::optional<QString>(QStringLiteral("Cheque")));
    }

    // The open unit menu is at most 200 px high; the WhatsApp action carries the WhatsApp mark.
    void unitMenuAndWhatsAppMark()
    {
        InvoiceFormScreen *f = openForm(QStringLiteral("GST Bill"));
        QComboBox *unit = f->rows().first()->unitCombo();
        unit->showPopup();
        // The list of a combo box opens in a window of its own, which has its real height only
        // once shown. Hence the wait, and hence the measuring of view()->window() and not of the
        // combo box.
        QTRY_VERIFY(unit->view()->window()->isVisible());
        QVERIFY(unit->view()->window()->height() <= 200);
        unit->hidePopup();
        auto *whatsApp = f->findChild<QPushButton *>(QStringLiteral("quickWhatsApp"));
        const QColor green(0x16, 0x65, 0x34);
        // Both icons are drawn at 20 x 20 px and compared as images, so the shape and the colour
        // have to match, not just the presence of an icon.
        QCOMPARE(whatsApp->icon().pixmap(20, 20).toImage(),
                 Icons::icon(Icons::kWhatsApp, green, 20).pixmap(20, 20).toImage());
    }

    // A quick action pressed while "Save Bill" is storing runs after that save instead of
    // being dropped.
    void quickActionWaitsForARunningSave()
    {
        // An empty profile makes the save stop at a question. That holds it in the middle for as
        // long as the test needs, without depending on timing.
        profile->saveProfile(ShopProfile{});
        InvoiceFormScreen *f = openForm(QStringLiteral("GST Bill"));
        f->field(QStringLiteral("clientName"))->setText(QStringLiteral("Ravi"));
        f->rows().first()->descriptionField()->setText(QStringLiteral("Cement"));
        f->rows().first()->priceField()->setText(QStringLiteral("100"));
        QTest::mouseClick(f->saveAndAddMoreButton(), Qt::LeftButton); // waits on "Profile Required"
        QTRY_VERIFY(f->isSaving());
        Overlay *question = Overlay::topOf(window.get());
        QVERIFY(question);
        bool done = false;
        std::optional<Invoice> stored;
        // The lambda is a coroutine that captures by reference. Its captures live in the closure
        // object and not in the coroutine's frame, so it is stored in a named variable that
        // outlives the wait; calling a temporary lambda would leave the resumed code with dangling
        // references.
        auto run = [&]() -> QCoro::Task<> {
            stored = co_await f->_saveCurrentInvoiceForAction();
            done = true;
        };
        // The call runs up to the first point where it has to wait and then returns here. The task
        // is kept in a variable while the coroutine is pending.
        auto task = run();
        QCoreApplication::processEvents();
        QVERIFY(!done); // waiting, not dropped
        // The profile is completed before the question is closed. The action resumes once the
        // first save has ended, and by then it must find a complete profile, or it could stop at
        // the same question.
        profile->saveProfile(HomeFixture::completeProfile());
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
        QTRY_VERIFY(done);
        // A dropped action could also finish, but without a bill. The value proves that it did its
        // own save and returned the result.
        QVERIFY(stored.has_value());
        QCOMPARE(stored->clientName, QStringLiteral("Ravi"));
    }

    // Fast Bill's row card: quantity and unit three fifths to two, the item-name hint, the grey
    // 42 px amount box; a click anywhere on "Date & Time" opens the pickers.
    void fastBillRowCardAndDateField()
    {
        FastBillScreen *p = openFastBill();
        InvoiceItemRow *row = p->rows().first();
        QCOMPARE(row->quantityLine()->columnStretch(0), 3);
        QCOMPARE(row->quantityLine()->columnStretch(1), 2);
        QCOMPARE(row->descriptionField()->lineEdit()->placeholderText(), QStringLiteral("Enter item name"));
        QCOMPARE(row->amountLabel()->height(), 42);
        TextField *date = p->field(QStringLiteral("dateTime"));
        // Two answers are queued because the field opens two dialogs in turn: the first takes the
        // date, the second the time. Swapped, each dialog would get a value of the wrong kind.
        Dialogs::setNextAnswer(QDate(2024, 2, 29));
        Dialogs::setNextAnswer(QTime(9, 30));
        QLabel *label = nullptr;
        // The caption is found by its text and clicked itself, not the line edit, as this is the
        // part of the field that must open the pickers as well.
        for (QLabel *l : date->findChildren<QLabel *>()) {
            if (l->text() == QStringLiteral("Date & Time"))
                label = l;
        }
        QVERIFY(label);
        click(label);
        QTRY_COMPARE(p->billDateTime(), QDateTime(QDate(2024, 2, 29), QTime(9, 30)));
        // Both answers have been used, so the date and the time were each asked for exactly once.
        QCOMPARE(Dialogs::pendingAnswers(), 0);
    }

    // The Hide/Select buttons go one under the other when the card is narrow.
    void fastBillButtonsWrapWhenNarrow()
    {
        FastBillScreen *p = openFastBill();
        QWidget *row = p->findChild<QWidget *>(QStringLiteral("customerButtons"));
        QVERIFY(row);
        // With the customer fields hidden this button reads "Show", so it is looked up under that
        // caption.
        auto *hide = p->button(QStringLiteral("Show"));
        auto *select = p->button(QStringLiteral("Select"));
        QTRY_VERIFY(hide->geometry().right() < select->geometry().left()); // side by side
        // The space is the width of one button plus 20 px, too little for the second beside it.
        // The width is fixed on the button row alone, so the window and the rest of the page keep
        // their size.
        row->setFixedWidth(hide->sizeHint().width() + 20); // narrower than both buttons
        QTRY_VERIFY(select->y() > hide->geometry().bottom()); // one under the other
    }
    // Saves pictures for looking at and runs only when the environment variable names a folder;
    // otherwise it is reported as skipped. The folder is used as given, and the files differ by
    // page and window size, for example school_form_1280x800.png.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("TAMRIVO_SCREENSHOTS");
        if (dir.isEmpty())
            QSKIP("set TAMRIVO_SCREENSHOTS to a folder to save screenshots");
        store(item(QStringLiteral("cem"), QStringLiteral("Cement"), 420, 1, 40));
        store(item(QStringLiteral("sand"), QStringLiteral("Sand"), 60, 2, 10));
        Customer student = customer(QStringLiteral("s1"), QStringLiteral("Student"));
        student.className = QStringLiteral("7");
        student.rollNo = QStringLiteral("21");
        student.fathersName = QStringLiteral("Raj Shah");
        store(student);
        // Each size goes through the same pages, and each page is popped before the next one
        // opens, so the second round starts from the same stack as the first.
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            window->resize(size);
            const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
            InvoiceFormScreen *f = openForm(QStringLiteral("School"));
            click(f->findChild<QPushButton *>(QStringLiteral("selectCustomer")));
            pickCustomer(QStringLiteral("s1"));
            Dialogs::setNextAnswer(QDate(2024, 4, 1));
            clickField(f, "feeFromMonth");
            Dialogs::setNextAnswer(QDate(2024, 6, 30));
            clickField(f, "feeToMonth");
            // Waits until the second month has arrived. Both answers are then used up, which the
            // later click on the same field relies on to show the real picker.
            QTRY_COMPARE(text(f, "feeToMonth"), QStringLiteral("Jun 2024"));
            f->scrollArea()->ensureWidgetVisible(f->field(QStringLiteral("feeFromMonth")));
            settle();
            window->grab().save(dir + QStringLiteral("/school_form_") + tag + QStringLiteral(".png"));
            clickField(f, "feeToMonth"); // the picker itself
            QTRY_VERIFY(Overlay::topOf(window.get()));
            settle();
            window->grab().save(dir + QStringLiteral("/to_month_picker_") + tag + QStringLiteral(".png"));
            // The picker is closed and its disappearance waited for before the form under it is
            // popped.
            Overlay::topOf(window.get())->finish();
            QTRY_VERIFY(!Overlay::topOf(window.get()));
            window->navigator()->pop();

            InvoiceFormScreen *g = openForm(QStringLiteral("GST Bill"));
            click(g->findChild<QPushButton *>(QStringLiteral("selectSavedItems")));
            pickItems({QStringLiteral("cem"), QStringLiteral("sand")});
            g->scrollArea()->ensureWidgetVisible(g->itemsCard());
            settle();
            window->grab().save(dir + QStringLiteral("/gst_catalogue_rows_") + tag + QStringLiteral(".png"));
            window->navigator()->pop();

            openFastBill();
            settle();
            window->grab().save(dir + QStringLiteral("/fast_bill_") + tag + QStringLiteral(".png"));
            window->navigator()->pop();
        }
    }
};

TAMRIVO_TEST_MAIN(TestBillEntryPickers)
} // namespace tst_bill_entry_pickers
#include "tst_bill_entry_pickers.moc"
