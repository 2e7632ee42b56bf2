/*
 * Drives the business invoice form through its widgets and checks the result in the form's text,
 * the database and the stock. init() builds a new environment for each test, open() pushes a form
 * on the window's navigator and waits until it has loaded, and the test then clicks and types. A
 * form that closes after a save hands its result to the shared popped value, so tests wait for
 * that before they read DatabaseHelper. The customer and item pickers are replaced by routes that
 * answer with nextCustomer and nextItems, which have to be set before the click. The clock is
 * fixed, so dates and times can be compared exactly.
 */
#include "waits.h"

#include "icon_contrast.h"
#include "recording_sync.h"
#include "test_env.h"
#include "platform/clock.h"
#include "providers/app_providers.h"
#include "providers/business_invoice_provider.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "screens/business/add_item_dialog.h"
#include "screens/business/business_invoice_list_screen.h"
#include "screens/business/business_item_card.h"
#include "screens/business/business_template_form_screen.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper.h"
#include "services/storage/last_used_template_data.h"
#include "utils/format.h"
#include "widgets/dialogs.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "utils/app_theme.h"
#include "widgets/root_window.h"
#include "widgets/snack_bar.h"
#include "widgets/text_field.h"
#include "test_main.h"

#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

namespace tst_business_template_form {

using Line = invoice_template::InvoiceItem;
using Form = BusinessTemplateFormScreen;

namespace {

// Day and month differ, and day, month and hour have one digit each, so the expected "05/03/2025"
// and "09:07" prove both the day-first order and the leading zeros.
const QDateTime kNow(QDate(2025, 3, 5), QTime(9, 7));

// Seeds an invoice that did not come from the form. The id is not set here, and the line names no
// catalogue item, so a test that wants stock to move has to set items[0].itemId itself.
InvoiceTemplate storedInvoice(const QString &number)
{
    InvoiceTemplate t;
    t.businessName = QStringLiteral("Sharma Stores");
    t.invoiceType = QStringLiteral("TAX INVOICE");
    t.invoiceNo = number;
    t.date = QStringLiteral("01/03/2025");
    t.time = QStringLiteral("10:00");
    t.customerName = QStringLiteral("Asha");
    t.grandTotal = QStringLiteral("118.00");
    Line l;
    l.sno = QStringLiteral("1");
    l.description = QStringLiteral("Fan");
    l.quantity = QStringLiteral("1");
    l.quantityType = QStringLiteral("Pcs");
    l.rate = QStringLiteral("100");
    l.total = QStringLiteral("118.00");
    t.items = {l};
    return t;
}

// The phone carries its country code without a plus, so a test that expects "+91 9876543210" also
// proves the reformatting. No GSTIN is set, and savedDataThenProfile relies on that. Without a
// description the form keeps its saved terms; with one, the description takes their place.
ShopProfile profile(const char *name, std::optional<QString> description = std::nullopt)
{
    ShopProfile p;
    p.name = QString::fromUtf8(name);
    p.address = QStringLiteral("12 MG Road, Pune");
    p.phone = QStringLiteral("919876543210");
    p.proprietor = QStringLiteral("R. Sharma");
    p.upiId = QStringLiteral("sharma@upi");
    p.description = std::move(description);
    return p;
}

// Sends real key events, because QLineEdit emits textEdited for typing but not for setText(), and
// the live recalculation is meant to be tested as a user sets it off. Selecting everything first
// makes the first key replace the old content instead of adding to it.
void typeInto(TextField *f, const QString &text)
{
    QLineEdit *e = f->lineEdit();
    e->setFocus();
    e->selectAll();
    // keyClicks() with an empty string sends no key at all and would leave the old text standing,
    // so one Backspace deletes the selection instead.
    if (text.isEmpty())
        QTest::keyClick(e, Qt::Key_Backspace);
    else
        QTest::keyClicks(e, text);
}

} // namespace

// The business invoice form over a fresh account: loading order, lines and totals, adding lines
// by dialog and from the catalogue, the customer picker, saving and clearing.
class TestBusinessTemplateForm : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<RecordingSync> sync;
    std::unique_ptr<ProfileProvider> profiles;
    // Holds a plain pointer to the object in profiles, handed over by provide() in init(), so it
    // has to be destroyed before profiles is.
    std::unique_ptr<AppProviders> tree;
    std::unique_ptr<RootWindow> window;
    // Empty while the form is open, filled once the navigator reports its result. It is shared
    // because the waiting coroutine may outlive the call that started it, and open() makes a new
    // one each time, so the result of an earlier form is never taken for that of the current one.
    std::shared_ptr<std::optional<QVariant>> popped;
    // What the fake pickers answer next.
    std::optional<Customer> nextCustomer;
    // An empty optional stands for a picker closed without a choice. The answer is copied, not
    // consumed, so the same items come back at each pick until a test changes it.
    std::optional<QList<Item>> nextItems;

    // Static, with the shared pointer taken by value: the coroutine frame then keeps its own
    // reference and needs no test object when it resumes. A QCoro task starts running at once and
    // goes on after its Task is dropped, so open() can ignore the return value.
    static QCoro::Task<> awaitResult(Navigator *nav, QWidget *screen, std::shared_ptr<std::optional<QVariant>> out)
    {
        const QVariant v = co_await nav->pushForResult(screen);
        *out = v;
    }

    // With an invoice the form opens on that invoice's data; without one it starts a new invoice,
    // and type, when given, overrides the invoice type remembered from last time. Anything the
    // form reads while loading, such as stored invoices, saved form data or the shop profile, has
    // to be in place before this call.
    Form *open(std::optional<InvoiceTemplate> invoice = std::nullopt, std::optional<QString> type = std::nullopt)
    {
        auto *form = new Form(std::move(invoice), std::move(type));
        popped = std::make_shared<std::optional<QVariant>>();
        awaitResult(window->navigator(), form, popped);
        // QTRY_VERIFY leaves its function with a plain return, which does not compile in one that
        // returns a pointer, hence the void lambda. A timeout is recorded as a failure but leaves
        // only the lambda.
        [&] { QTRY_VERIFY(form->isLoaded()); }();
        return form;
    }

    BusinessInvoiceProvider *business() { return tree->get<BusinessInvoiceProvider>(); }
    ItemProvider *items() { return tree->get<ItemProvider>(); }

    // Adds the item through the provider and returns it with the id that stockOf() and the itemId
    // checks need. The HSN/SAC code is the same for each item, so the add dialog test can expect
    // "8414". Without a unit the item's type stays unset.
    Item catalogue(const char *description, double price, double stock, std::optional<QString> unit = std::nullopt)
    {
        ItemProvider::NewItem n;
        n.description = QString::fromUtf8(description);
        n.price = price;
        n.stockQuantity = stock;
        n.type = std::move(unit);
        n.hsnSacCode = QStringLiteral("8414");
        return items()->addItem(n);
    }

    // Reads the row back from the database instead of asking the provider, so the checks see what
    // was really written. The id has to belong to a stored item.
    static double stockOf(const QString &id)
    {
        return ItemProvider::_itemFromMap(DatabaseHelper::instance().getItem(id).value()).stockQuantity;
    }

    // Takes whatever overlay is on top, so no other may be open when this is called: the wait
    // would end at once on the old one. The checks sit in a void lambda for the same reason as in
    // open(), and the result is null if the overlay holds something other than the add dialog.
    AddItemDialog *openAddDialog(Form *f)
    {
        f->button(QStringLiteral("Add"))->click();
        AddItemDialog *dialog = nullptr;
        [&] {
            QTRY_VERIFY(Overlay::topOf(window.get()));
            dialog = qobject_cast<AddItemDialog *>(Overlay::topOf(window.get())->content());
            QVERIFY(dialog);
        }();
        return dialog;
    }

    // Fills the dialog with setText(), since only the values at the press of Add matter here.
    // Waiting for the overlay to go is also the check that the line was accepted, because a
    // refused line leaves the dialog open. An empty discount counts as none.
    void addTypedLine(Form *f, const char *description, const char *qty, const char *rate, const char *disc,
                      const char *gst)
    {
        AddItemDialog *d = openAddDialog(f);
        d->descriptionField()->setText(QString::fromUtf8(description));
        d->quantityField()->setText(QString::fromLatin1(qty));
        d->rateField()->setText(QString::fromLatin1(rate));
        d->discountField()->setText(QString::fromLatin1(disc));
        d->gstRateField()->setText(QString::fromLatin1(gst));
        d->addButton()->click();
        QTRY_VERIFY(!Overlay::topOf(window.get()));
    }

    // Sets the two names only. A save also needs at least one line, which the caller has to add.
    void fillRequired(Form *f)
    {
        f->field(QStringLiteral("businessName"))->setText(QStringLiteral("Sharma Stores"));
        f->field(QStringLiteral("customerName"))->setText(QStringLiteral("Asha Traders"));
    }

private slots:
    // Runs once, before any window is built, so each test sees the light theme; the icon contrast
    // check depends on those colours.
    void initTestCase() { applyAppTheme(AppTheme::lightTheme()); }

    // Qt Test calls this before each test function and again before each data row, so every row
    // starts with its own environment, a reset database and no leftover picker answers.
    void init()
    {
        env = std::make_unique<TestEnv>();
        Clock::setFixed(kNow);
        DatabaseHelper::reset();
        sync = std::make_unique<RecordingSync>();
        profiles = std::make_unique<ProfileProvider>();
        tree = std::make_unique<AppProviders>();
        tree->provide(profiles.get());
        window = std::make_unique<RootWindow>(new QLabel(QStringLiteral("home")));
        window->resize(1000, 900);
        window->show();
        // Answers are queued ahead of the question, so one left over from an earlier test would
        // reply to the first dialog of this one.
        Dialogs::clearAnswers();
        nextCustomer.reset();
        nextItems.reset();
        Form::Routes r;
        // The routes read the members when the picker is called, not here, so a test can change
        // the answer between two clicks. They finish without suspending, and no picker screen
        // opens.
        r.pickCustomer = [this](QWidget *) -> QCoro::Task<std::optional<Customer>> { co_return nextCustomer; };
        r.pickItems = [this](QWidget *) -> QCoro::Task<std::optional<QList<Item>>> { co_return nextItems; };
        Form::setRoutes(r);
    }

    // Takes things down in the reverse of init(): the window and its screens go before the
    // providers they use, the provider tree before the profiles it points to, and the environment
    // last. The routes are shared by all forms, so the defaults are put back in place of the
    // lambdas that point to this object.
    void cleanup()
    {
        window.reset();
        tree.reset();
        profiles.reset();
        sync.reset();
        Form::setRoutes(Form::defaultRoutes());
        env.reset();
    }

    // Every button's icon stands out from the button it sits on ("Pick Customer", "Add",
    // "Pick" and "Clear" are filled buttons).
    void buttonIconsStandOut()
    {
        Form *f = open();
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), Waits::kLimitMs));
        auto *scroll = f->findChild<QScrollArea *>();
        QVERIFY(scroll);
        for (const char *name : {"Pick Customer", "Add", "Pick", "Clear"}) {
            QPushButton *b = f->button(QString::fromLatin1(name));
            scroll->ensureWidgetVisible(b);
            // visibleRegion() is in the button's own coordinates and leaves out what the scroll
            // area clips. A point three pixels from the left edge at half height shows that the
            // button has really scrolled into view before the icons are judged. faintIcons() gets
            // the whole form each round, so what changes between rounds is the scroll position.
            QTRY_VERIFY(b->visibleRegion().contains(QPoint(3, b->height() / 2)));
            const QStringList faint = faintIcons(f);
            QVERIFY2(faint.isEmpty(), qPrintable(faint.join(QStringLiteral(", "))));
        }
    }

    // In the mixed row "001" gives 1, "INV-002" gives 2 and "ABC" holds no number, so the next is
    // 2 + 1, padded to "003". Three invoices are stored, so a form that merely counted them would
    // show "004" and fail.
    void newFormStartsWithHintsNumberAndNow_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("number");
        QTest::newRow("none stored") << QStringList() << "001";
        QTest::newRow("mixed numbers") << QStringList{QStringLiteral("001"), QStringLiteral("INV-002"), QStringLiteral("ABC")}
                                       << "003";
    }

    // The invoices are stored before open(), because the suggested number is worked out from them
    // while the form loads.
    void newFormStartsWithHintsNumberAndNow()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, number);
        for (const QString &n : stored)
            business()->addInvoice(storedInvoice(n));
        Form *f = open();
        QCOMPARE(f->text(QStringLiteral("invoiceNo")), number);
        QCOMPARE(f->text(QStringLiteral("date")), QStringLiteral("05/03/2025"));
        QCOMPARE(f->text(QStringLiteral("time")), QStringLiteral("09:07"));
        QCOMPARE(f->text(QStringLiteral("paidAmount")), QStringLiteral("0"));
        QCOMPARE(f->text(QStringLiteral("igstTotal")), QStringLiteral("0.00"));
        QVERIFY(f->field(QStringLiteral("igstTotal"))->lineEdit()->isReadOnly());
        QCOMPARE(f->supplyCombo()->currentText(), QStringLiteral("Within state (CGST + SGST)"));
        // text() puts "+91 " before a mobile number it recognises; an empty field has to stay
        // empty and not turn into a lone prefix.
        QCOMPARE(f->text(QStringLiteral("customerMobile")), QString());
        // The sample firm is only a hint: nothing of it would be saved.
        QCOMPARE(f->text(QStringLiteral("businessName")), QString());
        QCOMPARE(f->field(QStringLiteral("businessName"))->lineEdit()->placeholderText(),
                 QStringLiteral("Korvath Enterprises"));
        QCOMPARE(f->text(QStringLiteral("gstNo")), QString());
        QVERIFY(f->typeChoice(QStringLiteral("TAX INVOICE"))->isChecked());
        QCOMPARE(f->paymentModeCombo()->currentText(), QStringLiteral("Cash"));
        QVERIFY(f->noItemsLabel()->isVisible());
        QCOMPARE(f->appBar()->title(), QStringLiteral("Invoice Template"));
    }

    // Saved form data decide the type and mode; the shop profile wins for the seller's fields.
    void savedDataThenProfile_data()
    {
        // The rows show the order of precedence: the type the form is opened with beats the saved
        // type, and the profile beats the saved data for the seller's name and mobile. An empty
        // openedType means no type is passed. The terms stay the saved ones in each row because
        // this profile has no description.
        QTest::addColumn<bool>("withProfile");
        QTest::addColumn<QString>("openedType");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("mobile");
        QTest::addColumn<QString>("terms");
        QTest::newRow("no profile") << false << "" << "Korvath Enterprises" << "BILL OF SUPPLY" << "+91 9000000000"
                                    << "Saved terms";
        QTest::newRow("profile wins") << true << "" << "Sharma Stores" << "BILL OF SUPPLY" << "+91 9876543210"
                                      << "Saved terms";
        QTest::newRow("opened as cash memo") << true << "CASH MEMO" << "Sharma Stores" << "CASH MEMO"
                                             << "+91 9876543210" << "Saved terms";
    }

    // Saved data and profile give different names and numbers, so each comparison shows which
    // source won. Both are stored before open(), since the form reads them while loading. The
    // payment mode comes from the saved data in all rows, as the profile has none.
    void savedDataThenProfile()
    {
        QFETCH(bool, withProfile);
        QFETCH(QString, openedType);
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QString, mobile);
        QFETCH(QString, terms);
        LastUsedTemplateData d;
        d.businessName = QStringLiteral("Korvath Enterprises");
        d.mobileNo = QStringLiteral("+91 9000000000");
        d.gstNo = QStringLiteral("27AAAPK1234C1ZF");
        d.invoiceType = QStringLiteral("BILL OF SUPPLY");
        d.paymentMode = QStringLiteral("UPI");
        d.terms = QStringLiteral("Saved terms");
        d.customerName = QStringLiteral("Not restored");
        d.save();
        if (withProfile)
            profiles->saveProfile(profile("Sharma Stores"));
        Form *f = open(std::nullopt, openedType.isEmpty() ? std::nullopt : std::optional(openedType));
        QCOMPARE(f->text(QStringLiteral("businessName")), name);
        QCOMPARE(f->selectedInvoiceType(), type);
        QVERIFY(f->typeChoice(type)->isChecked());
        QCOMPARE(f->paymentMode(), QStringLiteral("UPI"));
        QCOMPARE(f->paymentModeCombo()->currentText(), QStringLiteral("UPI"));
        QCOMPARE(f->text(QStringLiteral("mobileNo")), mobile);
        QCOMPARE(f->text(QStringLiteral("terms")), terms);
        QCOMPARE(f->text(QStringLiteral("customerName")), QString());
        // A profile without GSTIN clears the saved one.
        QCOMPARE(f->text(QStringLiteral("gstNo")), withProfile ? QString() : QStringLiteral("27AAAPK1234C1ZF"));
        QCOMPARE(f->proprietor(), withProfile ? QStringLiteral("R. Sharma") : QString());
        QCOMPARE(f->upiId(), withProfile ? QStringLiteral("sharma@upi") : QString());
    }

    // A profile's description goes into the terms field when the form loads. A later change of the
    // profile leaves the open form alone until the refresh button is pressed; that reads the
    // profile again and overwrites even what was typed in the seller's fields.
    void profileDescriptionReplacesTermsAndRefreshReapplies()
    {
        profiles->saveProfile(profile("Sharma Stores", QStringLiteral("Goods once sold are not taken back")));
        Form *f = open();
        QCOMPARE(f->text(QStringLiteral("terms")), QStringLiteral("Goods once sold are not taken back"));
        f->field(QStringLiteral("businessName"))->setText(QStringLiteral("Typed over"));
        profiles->saveProfile(profile("Sharma & Sons"));
        QCOMPARE(f->text(QStringLiteral("businessName")), QStringLiteral("Typed over")); // read, not observed
        // The refresh button is found by its place, so an action put before it in the app bar
        // would break this step.
        qobject_cast<QAbstractButton *>(f->appBar()->actions().first())->click();
        QCOMPARE(f->text(QStringLiteral("businessName")), QStringLiteral("Sharma & Sons"));
        QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Profile data refreshed!"));
    }

    // Typing in a line card runs the steps; totals, words and due follow.
    void lineCardEditingKeepsTotalsInStep()
    {
        Form *f = open();
        // The item has no unit and no GST rate of its own; the picked line starts with quantity 1
        // and 18 % GST, which the figures below build on.
        nextItems = QList<Item>{catalogue("Fan", 1000, 10)};
        f->button(QStringLiteral("Pick"))->click();
        QTRY_COMPARE(f->itemCards().size(), 1);
        BusinessItemCard *card = f->itemCards().first();
        // 2 x 1000 = 2000.00, GST at 18 % is 360.00, and the total is 2360.00. Within the state
        // the tax splits into two halves of 180.00.
        typeInto(card->quantityField(), QStringLiteral("2"));
        QCOMPARE(f->items()[0].amount, QStringLiteral("2000.00"));
        QCOMPARE(card->gstAmountField()->text(), QStringLiteral("360.00"));
        QCOMPARE(card->totalField()->text(), QStringLiteral("2360.00"));
        QCOMPARE(f->text(QStringLiteral("cgstTotal")), QStringLiteral("180.00"));
        QCOMPARE(f->text(QStringLiteral("sgstTotal")), QStringLiteral("180.00"));
        QCOMPARE(f->text(QStringLiteral("igstTotal")), QStringLiteral("0.00"));
        QCOMPARE(f->text(QStringLiteral("grandTotal")), QStringLiteral("2360.00"));
        // To another state the same GST is IGST alone: never both.
        f->supplyCombo()->setCurrentIndex(1);
        // setCurrentIndex() does not emit activated(), which Qt sends only when the user chooses
        // an entry, so the test sends it by hand to run the form's handler.
        emit f->supplyCombo()->activated(1);
        QCOMPARE(f->supplyCombo()->currentText(), QStringLiteral("Other state (IGST)"));
        QCOMPARE(f->text(QStringLiteral("cgstTotal")), QStringLiteral("0.00"));
        QCOMPARE(f->text(QStringLiteral("sgstTotal")), QStringLiteral("0.00"));
        QCOMPARE(f->text(QStringLiteral("igstTotal")), QStringLiteral("360.00"));
        QCOMPARE(f->text(QStringLiteral("grandTotal")), QStringLiteral("2360.00"));
        QCOMPARE(f->text(QStringLiteral("totalInWords")), QStringLiteral("Two Thousand Three Hundred Sixty Rupees Only"));
        QCOMPARE(f->_createInvoiceFromForm().igstAmount, QStringLiteral("360.00"));
        // The stored line carries the IGST too, not the within-state halves.
        QCOMPARE((QStringList{f->items()[0].cgstAmount, f->items()[0].sgstAmount, f->items()[0].gstAmount}),
                 (QStringList{QStringLiteral("0.00"), QStringLiteral("0.00"), QStringLiteral("360.00")}));
        QCOMPARE(card->gstAmountField()->text(), QStringLiteral("360.00"));
        // An overpaid invoice owes nothing.
        typeInto(f->field(QStringLiteral("paidAmount")), QStringLiteral("3000"));
        // 2360.00 less 3000 would be -640.00; the balance stops at zero instead.
        QCOMPARE(f->text(QStringLiteral("balanceAmount")), QStringLiteral("0.00"));
        // Back to supply within the state, so that the CGST checks further down see the halves
        // again and not zero.
        f->supplyCombo()->setCurrentIndex(0);
        emit f->supplyCombo()->activated(0);
        // GST typed with its sign: the line holds "18%%", reads 18, and the field shows 18.
        typeInto(card->gstRateField(), QStringLiteral("18%"));
        QCOMPARE(f->items()[0].gstRate, QStringLiteral("18%%"));
        QCOMPARE(card->gstRateField()->text(), QStringLiteral("18"));
        QCOMPARE(f->items()[0].gstAmount, QStringLiteral("360.00"));
        // The comma is read as grouping, not as a decimal sign: 2000.00 - 1000.00 leaves 1000.00
        // taxable, GST is 180.00 in two halves of 90.00, and the grand total is 1180.00.
        typeInto(card->discountField(), QStringLiteral("1,000"));
        QCOMPARE(f->text(QStringLiteral("taxableAmount")), QStringLiteral("1000.00"));
        QCOMPARE(f->text(QStringLiteral("totalDiscount")), QStringLiteral("1000.00"));
        QCOMPARE(f->text(QStringLiteral("cgstTotal")), QStringLiteral("90.00"));
        QCOMPARE(f->text(QStringLiteral("grandTotal")), QStringLiteral("1180.00"));
        QCOMPARE(f->_createInvoiceFromForm().totalAmount, QStringLiteral("2000.00")); // Total - Discount = Taxable
        // Unit, description and HSN/SAC change no figure.
        const Line before = f->items()[0];
        // The line was copied by value just before, so the last comparison sets the edited line
        // against the old total. As with the supply choice, activated() has to be sent by hand.
        card->unitCombo()->setCurrentIndex(1);
        emit card->unitCombo()->activated(1);
        typeInto(card->descriptionField(), QStringLiteral("Ceiling fan"));
        QCOMPARE(f->items()[0].quantityType, QStringLiteral("Kg"));
        QCOMPARE(f->items()[0].description, QStringLiteral("Ceiling fan"));
        QCOMPARE(f->items()[0].total, before.total);
    }

    // The quantities 1, 2 and 3 at a rate of 10 give 10 + 20 + 30 = 60.00 and tell the lines
    // apart. Once the first is gone, 50.00 remains, the serial numbers close up to 1 and 2, and
    // each card has to show the line now at its place, badge included.
    void removingRenumbersAndClearEmpties()
    {
        Form *f = open();
        addTypedLine(f, "A", "1", "10", "", "0");
        addTypedLine(f, "B", "2", "10", "", "0");
        addTypedLine(f, "C", "3", "10", "", "0");
        QCOMPARE(f->text(QStringLiteral("grandTotal")), QStringLiteral("60.00"));
        f->itemCards().first()->deleteButton()->click();
        QTRY_COMPARE(f->items().size(), 2);
        // The cards are a list of their own beside the lines, so both counts are awaited before
        // the checks index into either.
        QTRY_COMPARE(f->itemCards().size(), 2);
        QCOMPARE(f->items()[0].sno, QStringLiteral("1"));
        QCOMPARE(f->items()[1].sno, QStringLiteral("2"));
        QCOMPARE(f->itemCards()[0]->descriptionField()->text(), QStringLiteral("B"));
        QCOMPARE(f->itemCards()[1]->quantityField()->text(), QStringLiteral("3"));
        QCOMPARE(f->itemCards()[1]->badge()->text(), QStringLiteral("2"));
        QCOMPARE(f->text(QStringLiteral("grandTotal")), QStringLiteral("50.00"));
        f->button(QStringLiteral("Clear"))->click();
        QVERIFY(f->items().isEmpty());
        QCOMPARE(f->text(QStringLiteral("grandTotal")), QStringLiteral("0.00"));
        QCOMPARE(f->text(QStringLiteral("totalInWords")), QStringLiteral("Zero Rupees Only"));
        QCOMPARE(f->text(QStringLiteral("cgstTotal")), QStringLiteral("0.00"));
    }

    // A quantity of 0 is refused: the message appears, the dialog stays open and no line is added.
    // The same dialog is then filled from the catalogue, which shows that a refusal leaves it
    // usable.
    void addDialogRefusesAndFillsFromCatalogue()
    {
        Form *f = open();
        const Item bolt = catalogue("Bolt", 12.5, 50, QStringLiteral("Box"));
        AddItemDialog *d = openAddDialog(f);
        d->quantityField()->setText(QStringLiteral("0"));
        d->rateField()->setText(QStringLiteral("100"));
        d->addButton()->click();
        QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Please enter valid quantity and rate"));
        QVERIFY(Overlay::topOf(window.get()));
        QVERIFY(f->items().isEmpty());

        nextItems = QList<Item>{bolt};
        d->catalogueButton()->click();
        // The pick overwrites what was typed before: the rate 100 gives way to 12.50, and the
        // refused quantity 0 becomes 1.
        QTRY_COMPARE(d->descriptionField()->text(), QStringLiteral("Bolt"));
        QCOMPARE(d->rateField()->text(), QStringLiteral("12.50"));
        QCOMPARE(d->quantityField()->text(), QStringLiteral("1"));
        QCOMPARE(d->unitCombo()->currentText(), QStringLiteral("Box"));
        QCOMPARE(d->hsnSacField()->text(), QStringLiteral("8414"));
        d->descriptionField()->setText(QStringLiteral("Bolt M8"));
        d->quantityField()->setText(QStringLiteral("2"));
        // The discount is an amount, not a percentage: 2 x 12.50 = 25.00, less 5 is 20.00 taxable.
        // GST at 12 % adds 2.40, which makes 22.40.
        d->discountField()->setText(QStringLiteral("5"));
        d->gstRateField()->setText(QStringLiteral("12"));
        d->addButton()->click();
        QTRY_VERIFY(!Overlay::topOf(window.get()));
        QCOMPARE(f->items().size(), 1);
        const Line &l = f->items()[0];
        QCOMPARE(l.description, QStringLiteral("Bolt M8"));
        // The link to the catalogue item survives the changed description. Stock is moved by this
        // id and not by the name.
        QCOMPARE(l.itemId, std::optional<QString>(bolt.id));
        QCOMPARE(l.quantityType, QStringLiteral("Box"));
        QCOMPARE(l.taxableValue, QStringLiteral("20.00"));
        QCOMPARE(l.gstRate, QStringLiteral("12.0%"));
        QCOMPARE(l.gstAmount, QStringLiteral("2.40"));
        QCOMPARE(l.total, QStringLiteral("22.40"));
        QCOMPARE(f->text(QStringLiteral("grandTotal")), QStringLiteral("22.40"));

        // A catalogue rate of three decimals comes as it is: 2 x 612.345 = 1,224.69.
        const Item drill = catalogue("Bosch Drill Bit Set", 612.345, 5);
        AddItemDialog *third = openAddDialog(f);
        nextItems = QList<Item>{drill};
        third->catalogueButton()->click();
        QTRY_COMPARE(third->rateField()->text(), QStringLiteral("612.345"));
        third->quantityField()->setText(QStringLiteral("2"));
        third->addButton()->click();
        QTRY_VERIFY(!Overlay::topOf(window.get()));
        QCOMPARE(f->items().size(), 2);
        // The rate must not be rounded to two decimals before multiplying: 612.35 x 2 would give
        // 1224.70, and 612.34 x 2 would give 1224.68.
        QCOMPARE(f->items()[1].rate, QStringLiteral("612.345"));
        QCOMPARE(f->items()[1].amount, QStringLiteral("1224.69"));

        // Cancel adds nothing.
        AddItemDialog *again = openAddDialog(f);
        // Quantity and rate are both valid here, so the dialog would accept the line; only Cancel
        // keeps it out.
        again->quantityField()->setText(QStringLiteral("1"));
        again->rateField()->setText(QStringLiteral("1"));
        again->cancelButton()->click();
        QTRY_VERIFY(!Overlay::topOf(window.get()));
        QCOMPARE(f->items().size(), 2);
    }

    // The same item picked twice makes two lines, not one line with quantity 2. Each half of the
    // GST is rounded per line: the lines carry 45.00, 17.92 and 45.00, together 107.92, and 599.50
    // + 107.92 = 707.42. Rounding the bulb's whole tax once would give 17.91 and a total one paisa
    // lower.
    void pickingAddsOneLinePerItem()
    {
        Form *f = open();
        const Item fan = catalogue("Fan", 250, 5, QStringLiteral("Meter"));
        const Item bulb = catalogue("Bulb", 99.5, 5);
        nextItems = QList<Item>{fan, bulb, fan};
        f->button(QStringLiteral("Pick"))->click();
        QTRY_COMPARE(f->items().size(), 3);
        QCOMPARE(f->items()[0].rate, QStringLiteral("250.0"));
        // The line keeps the catalogue's unit as text even though the combo box has no such entry
        // and shows no selection.
        QCOMPARE(f->items()[0].quantityType, QStringLiteral("Meter"));
        QCOMPARE(f->itemCards()[0]->unitCombo()->currentIndex(), -1); // not among the units
        QCOMPARE(f->items()[0].total, QStringLiteral("295.00"));
        QCOMPARE(f->items()[0].cgstAmount, QStringLiteral("22.50"));
        QCOMPARE(f->items()[1].sno, QStringLiteral("2"));
        QCOMPARE(f->items()[2].sno, QStringLiteral("3"));
        // 250 + 99.50 + 250 at 18 %: halves 22.50, 8.955 -> 8.96, 22.50; 599.50 + 108.92.
        QCOMPARE(f->text(QStringLiteral("grandTotal")), QStringLiteral("707.42"));
        nextItems.reset(); // closed without a choice
        f->button(QStringLiteral("Pick"))->click();
        // No change is expected, so there is no condition to wait for. Running the event loop once
        // gives a wrongly added line the chance to appear before the count is compared.
        QCoreApplication::processEvents();
        QCOMPARE(f->items().size(), 3);
    }

    void pickCustomerTakesStoredPhone()
    {
        Form *f = open();
        Customer c;
        c.name = QStringLiteral("Ravi Kumar");
        c.address = QStringLiteral("5 Lake Road");
        c.phone = QStringLiteral("9876543210");
        c.registrationNo = QStringLiteral("29ABCDE1234F1ZW");
        c.localPhotoPath = QStringLiteral("/photos/ravi.jpg");
        nextCustomer = c;
        f->button(QStringLiteral("Pick Customer"))->click();
        QTRY_COMPARE(f->text(QStringLiteral("customerName")), QStringLiteral("Ravi Kumar"));
        // The field shows the bare ten digits, while the form's text() returns the number as the
        // invoice stores it, with "+91 " in front.
        QCOMPARE(f->field(QStringLiteral("customerMobile"))->text(), QStringLiteral("9876543210"));
        QCOMPARE(f->text(QStringLiteral("customerMobile")), QStringLiteral("+91 9876543210"));
        QCOMPARE(f->text(QStringLiteral("customerGst")), QStringLiteral("29ABCDE1234F1ZW"));
        QCOMPARE(f->localCustomerPhotoPath(), std::optional<QString>(QStringLiteral("/photos/ravi.jpg")));
        // An eleventh digit is kept: a longer number is no Indian mobile and prints as typed.
        QLineEdit *e = f->field(QStringLiteral("customerMobile"))->lineEdit();
        e->setFocus();
        // Moves the cursor to the end without selecting, so the next key adds a digit instead of
        // replacing the number.
        e->end(false);
        QTest::keyClick(e, Qt::Key_1);
        QCOMPARE(e->text(), QStringLiteral("98765432101"));
        QCOMPARE(f->text(QStringLiteral("customerMobile")), QStringLiteral("98765432101"));
    }

    // Spaces and dashes are dropped, then a leading +91, 0091 or trunk 0, so "0091 98765-43210"
    // becomes 9876543210 and is kept as "+91 9876543210". Eleven digits without such a prefix stay
    // as they are and get no "+91 ".
    void phoneFieldsTakeTheOnePhoneRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("shown");  // in the field
        QTest::addColumn<QString>("kept");   // what the invoice stores and prints
        QTest::addColumn<QString>("error");
        for (const char *name : {"mobileNo", "customerMobile"}) {
            const QString n = QString::fromLatin1(name);
            QTest::addRow("%s typed +91 spaced", name) << n << false << "+91 98765 43210" << "9876543210"
                                                       << "+91 9876543210" << "";
            QTest::addRow("%s pasted +91 spaced", name) << n << true << "+91 98765 43210" << "9876543210"
                                                        << "+91 9876543210" << "";
            QTest::addRow("%s pasted 0091 dashed", name) << n << true << "0091 98765-43210" << "9876543210"
                                                         << "+91 9876543210" << "";
            QTest::addRow("%s typed trunk 0", name) << n << false << "09876543210" << "9876543210"
                                                    << "+91 9876543210" << "";
            QTest::addRow("%s typed eleven digits", name) << n << false << "98765 432101" << "98765432101"
                                                     << "98765432101" << "";
            // One letter makes the whole paste fail: the field stays empty instead of keeping the
            // digits 98765, and the reason appears as the field's error.
            QTest::addRow("%s pasted letters refused", name) << n << true << "98765 CALL" << "" << ""
                                                             << "A phone number holds digits only";
        }
    }

    // Both mobile fields clean what is typed or pasted as every phone field does; the invoice
    // keeps the number in the "+91 " form it always printed.
    void phoneFieldsTakeTheOnePhoneRule()
    {
        QFETCH(QString, name);
        QFETCH(bool, pasted);
        QFETCH(QString, input);
        QFETCH(QString, shown);
        QFETCH(QString, kept);
        QFETCH(QString, error);
        Form *f = open();
        TextField *field = f->field(name);
        QLineEdit *e = field->lineEdit();
        e->setFocus();
        // A paste arrives as one change, while typing cleans the text after each key, when a
        // prefix may be only half there. Both ways have to end in the same number.
        if (pasted) {
            QGuiApplication::clipboard()->setText(input);
            e->paste();
        } else {
            QTest::keyClicks(e, input);
        }
        QCOMPARE(e->text(), shown);
        QCOMPARE(f->text(name), kept);
        QCOMPARE(field->errorText(), error);
    }

    // The fields are checked before the lines: a missing customer name shows as that field's
    // error, and only when the fields pass does the missing line bring the warning. After either
    // refusal nothing is stored and the form is still the top screen.
    void requiredFieldsAndLinesBeforeSaving()
    {
        Form *f = open();
        f->field(QStringLiteral("businessName"))->setText(QStringLiteral("Sharma Stores"));
        f->button(QStringLiteral("Save Invoice"))->click();
        QCOMPARE(f->field(QStringLiteral("customerName"))->errorText(), QStringLiteral("Customer Name is required"));
        QVERIFY(!DatabaseHelper::instance().hasBusinessInvoices());
        f->field(QStringLiteral("customerName"))->setText(QStringLiteral("  ")); // blanks count as filled
        f->button(QStringLiteral("Save Invoice"))->click();
        QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Please add at least one item to save the invoice"));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Warning);
        QVERIFY(!DatabaseHelper::instance().hasBusinessInvoices());
        QCOMPARE(window->navigator()->top(), f);
    }

    // A new invoice of each type: the record, its plain copy and the stock of its catalogue line.
    void savesEachType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("grandTotal"); // a bill of supply charges no GST
        QTest::newRow("tax invoice") << "TAX INVOICE" << "1180.00";
        QTest::newRow("bill of supply") << "BILL OF SUPPLY" << "1000.00";
        QTest::newRow("cash memo") << "CASH MEMO" << "1180.00";
    }

    void savesEachType()
    {
        QFETCH(QString, type);
        QFETCH(QString, grandTotal);
        const Item fan = catalogue("Fan", 500, 10);
        Form *f = open();
        f->typeChoice(type)->click();
        fillRequired(f);
        nextItems = QList<Item>{fan};
        f->button(QStringLiteral("Pick"))->click();
        QTRY_COMPARE(f->items().size(), 1);
        typeInto(f->itemCards()[0]->quantityField(), QStringLiteral("2"));
        typeInto(f->itemCards()[0]->discountField(), QStringLiteral("100"));
        addTypedLine(f, "Fitting", "1", "100", "", "18");
        f->field(QStringLiteral("bankName"))->setText(QStringLiteral("SBI"));
        QPushButton *save = f->button(QStringLiteral("Save Invoice"));
        save->click();
        save->click(); // a second press while the form closes does nothing
        // The form closes only after a successful save, so once this holds, the database can be
        // read without further waiting.
        QTRY_VERIFY(popped->has_value());
        QCOMPARE(popped->value(), QVariant(true));
        QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Invoice saved successfully!"));

        const QList<InvoiceTemplate> stored = DatabaseHelper::instance().getAllBusinessInvoices();
        QCOMPARE(stored.size(), 1);
        const InvoiceTemplate &t = stored.first();
        QCOMPARE(t.invoiceType, type);
        QCOMPARE(t.invoiceNo, QStringLiteral("001"));
        QCOMPARE(t.items.size(), 2);
        QCOMPARE(t.totalDiscount, QStringLiteral("100.00"));
        QCOMPARE(t.taxableAmount, QStringLiteral("1000.00"));
        // Total - Discount = Taxable: 1,100.00 - 100.00 = 1,000.00.
        QCOMPARE(t.totalAmount, QStringLiteral("1100.00"));
        QCOMPARE(t.totalDiscount, QStringLiteral("100.00"));
        QCOMPARE(t.taxableAmount, QStringLiteral("1000.00"));
        QCOMPARE(t.grandTotal, grandTotal);
        QCOMPARE(t.paymentMode, std::optional<QString>(QStringLiteral("Cash")));
        // Nothing was paid, so the whole grand total is still due.
        QCOMPARE(t.balanceAmount, std::optional<QString>(grandTotal));
        // A line's total equals its taxable value only on the bill of supply. This proves that the
        // GST is left out of the stored lines as well, not just out of the sum.
        for (const auto &line : t.items)
            QCOMPARE(line.total == line.taxableValue, grandTotal == QLatin1String("1000.00"));
        QCOMPARE(t.bankName, QStringLiteral("SBI"));
        QVERIFY(!t.logoUrl);
        QCOMPARE(t.items[0].itemId, std::optional<QString>(fan.id));
        QCOMPARE(stockOf(fan.id), 8.0);

        const QList<Invoice> copies =
            DatabaseHelper::instance().getInvoicesPaginated(10, 0, QStringLiteral("date_newest"));
        QCOMPARE(copies.size(), 1);
        QCOMPARE(copies[0].billType, std::optional<QString>(type));
        QCOMPARE(copies[0].status, QStringLiteral("Pending"));
        QCOMPARE(copies[0].total, grandTotal.toDouble());
        // The copy takes the invoice's date alone: the time is midnight and not the 09:07 of the
        // fixed clock.
        QCOMPARE(copies[0].date, QDateTime(QDate(2025, 3, 5), QTime(0, 0)));
    }

    // A helper in spite of its place among the slots: Qt Test runs only private slots that return
    // void. It reads the first ten plain copies, newest first, which is enough for tests that
    // expect one at most.
    static QList<Invoice> copies()
    {
        return DatabaseHelper::instance().getInvoicesPaginated(10, 0, QStringLiteral("date_newest"));
    }

    // Stored text loses its grouping but keeps the decimals as typed: "1,000" becomes "1000" and
    // "1,180.00" becomes "1180.00". An overpayment is stored in full with a balance of zero. "1e3"
    // is refused, although a plain number parser would read it as 1000.
    void paidAsTypedIsStoredAsANumber_data()
    {
        QTest::addColumn<QString>("paid");
        QTest::addColumn<QString>("storedPaid"); // "" when the save is refused
        QTest::addColumn<QString>("balance");
        QTest::addColumn<double>("copyDue");
        QTest::addColumn<QString>("status");
        // 10 x 100 = 1,000.00 at 18%: 180.00 tax, 1,180.00 in all.
        QTest::newRow("grouped, part paid") << "1,000" << "1000" << "180.00" << 180.0 << "Pending";
        QTest::newRow("grouped, all paid") << "1,180.00" << "1180.00" << "0.00" << 0.0 << "Paid";
        QTest::newRow("overpaid") << "1,500" << "1500" << "0.00" << 0.0 << "Paid";
        QTest::newRow("exponent") << "1e3" << "" << "" << 0.0 << "";
    }

    // A Cash Memo's paid amount typed with grouping is stored as the number it reads as, and its
    // copy among the bills carries the same paid, due and status.
    void paidAsTypedIsStoredAsANumber()
    {
        QFETCH(QString, paid);
        QFETCH(QString, storedPaid);
        QFETCH(QString, balance);
        QFETCH(double, copyDue);
        QFETCH(QString, status);
        Form *f = open(std::nullopt, QStringLiteral("CASH MEMO"));
        fillRequired(f);
        addTypedLine(f, "Wall Putty 20kg Bag", "10", "100", "", "18");
        typeInto(f->field(QStringLiteral("paidAmount")), paid);
        f->button(QStringLiteral("Save Invoice"))->click();
        // On the refused row the form stays open and popped is never filled, so the test has to
        // end here, before the wait below.
        if (storedPaid.isEmpty()) {
            QCOMPARE(f->field(QStringLiteral("paidAmount"))->errorText(), QStringLiteral("Enter a valid amount"));
            QVERIFY(DatabaseHelper::instance().getAllBusinessInvoices().isEmpty());
            return;
        }
        QTRY_VERIFY(popped->has_value());
        const InvoiceTemplate t = DatabaseHelper::instance().getAllBusinessInvoices().value(0);
        QCOMPARE(t.grandTotal, QStringLiteral("1180.00"));
        QCOMPARE(t.paidAmount, std::optional<QString>(storedPaid));
        QCOMPARE(t.balanceAmount, std::optional<QString>(balance));
        const QList<Invoice> list = copies();
        QCOMPARE(list.size(), 1);
        // The copy holds numbers where the invoice holds text, so the stored text is parsed for
        // the comparison; both have to mean the same amount.
        QCOMPARE(list[0].paidAmount, std::optional<double>(Numbers::parse(storedPaid)));
        QCOMPARE(list[0].dueAmount, std::optional<double>(copyDue));
        QCOMPARE(list[0].status, status);
    }

    // A line's rate and figures show whole in their boxes, as does its unit, however narrow
    // the window: 612.345 is not shown as "12.345".
    void lineBoxesShowWholeFigures()
    {
        // Narrower than the 1000 pixels set in init(), so the boxes have less room. The size is
        // set before the form opens, so the line card is laid out at this width from the start.
        window->resize(900, 900);
        Form *f = open(std::nullopt, QStringLiteral("CASH MEMO"));
        fillRequired(f);
        addTypedLine(f, "Bosch Drill Bit Set", "3", "612.345", "", "18");
        BusinessItemCard *card = f->itemCards().value(0);
        QVERIFY(card);
        QTRY_VERIFY(card->isVisible());
        for (TextField *box : {card->rateField(), card->gstAmountField(), card->totalField()}) {
            QLineEdit *e = box->lineEdit();
            // The room for text is the box inside its frame, less the text margins. When the text
            // is wider than that, QLineEdit scrolls it to the cursor and hides the front, so the
            // width in the box's own font has to fit.
            const int room = e->contentsRect().width() - e->textMargins().left() - e->textMargins().right();
            QVERIFY2(e->fontMetrics().horizontalAdvance(e->text()) <= room, qPrintable(e->text()));
        }
        QCOMPARE(card->rateField()->text(), QStringLiteral("612.345"));
    }

    // Typed work on the form asks before Back throws it away.
    void typedWorkAsksBeforeBack()
    {
        Form *f = open(std::nullopt, QStringLiteral("CASH MEMO"));
        // The form may be deleted once it leaves the navigator. The guarded pointer then turns
        // null, so the last check never compares against a dangling address.
        QPointer<Form> form(f);
        typeInto(f->field(QStringLiteral("customerName")), QStringLiteral("Asha Traders"));
        Dialogs::setNextAnswer(false);
        f->goBack();
        // The queued answer is gone only when a dialog has taken it, which proves that the
        // question was really asked. After the answer no, the form has to be still on top.
        QTRY_COMPARE(Dialogs::pendingAnswers(), 0);
        QCOMPARE(Dialogs::lastTitle(), QStringLiteral("Discard this bill?"));
        QCOMPARE(window->navigator()->top(), f);
        Dialogs::setNextAnswer(true);
        f->goBack();
        QTRY_VERIFY(window->navigator()->top() != form.data());
    }

    // An edit of the same quantity moves no stock; the plain copy follows it (one copy, made when
    // missing), and a delete of the invoice takes the copy with it and gives the stock back.
    void editingUpdatesTheCopyAndKeepsTheStock()
    {
        const Item fan = catalogue("Fan", 500, 10);
        InvoiceTemplate t = storedInvoice(QStringLiteral("INV-7"));
        t.items[0].itemId = fan.id;
        // With neither amount nor mode stored, the form has to fall back to "0" and "Cash", which
        // the first round of the loop checks.
        t.paidAmount = std::nullopt;
        t.paymentMode = std::nullopt;
        // Stored without its history copy, as an invoice of an earlier version was.
        t.id = business()->saveInvoice(t, items(), nullptr).id;
        // The null passed in place of the invoice provider leaves out the plain copy, but the
        // stock is still taken: 10 - 1 = 9.
        QCOMPARE(stockOf(fan.id), 9.0);
        t = DatabaseHelper::instance().getAllBusinessInvoices().first();
        // The remote id is given at the first save. It has to survive both edits unchanged, and
        // the copy has to carry the same one.
        const std::optional<QString> remote = t.remoteId;
        QVERIFY(remote);
        // The first round makes the missing copy, the second updates it, and the count has to be 1
        // after both.
        for (const char *name : {"Asha Devi", "Asha D."}) {
            Form *f = open(DatabaseHelper::instance().getAllBusinessInvoices().first());
            QCOMPARE(f->text(QStringLiteral("invoiceNo")), QStringLiteral("INV-7"));
            // An existing copy marks the second round, when the 118 paid in the first is loaded
            // again; before that the form shows "0".
            if (!copies().isEmpty())
                QCOMPARE(f->text(QStringLiteral("paidAmount")), QStringLiteral("118"));
            else
                QCOMPARE(f->text(QStringLiteral("paidAmount")), QStringLiteral("0"));
            QCOMPARE(f->paymentMode(), QStringLiteral("Cash"));
            QCOMPARE(f->itemCards().size(), 1);
            f->field(QStringLiteral("customerName"))->setText(QString::fromUtf8(name));
            typeInto(f->field(QStringLiteral("paidAmount")), QStringLiteral("118"));
            f->button(QStringLiteral("Save Invoice"))->click();
            QTRY_VERIFY(popped->has_value());
            QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Invoice updated successfully!"));
            const QList<InvoiceTemplate> stored = DatabaseHelper::instance().getAllBusinessInvoices();
            QCOMPARE(stored.size(), 1);
            QCOMPARE(stored[0].customerName, QString::fromUtf8(name));
            QCOMPARE(stored[0].remoteId, remote);
            QCOMPARE(stored[0].syncState, QStringLiteral("updated"));
            QCOMPARE(stockOf(fan.id), 9.0);
            QCOMPARE(copies().size(), 1);
            QCOMPARE(copies()[0].clientName, QString::fromUtf8(name));
            QCOMPARE(copies()[0].status, QStringLiteral("Paid"));
            QCOMPARE(copies()[0].remoteId, remote);
        }
        // Here both providers are passed, so the delete also removes the plain copy and gives the
        // one piece back: 9 + 1 = 10.
        business()->deleteInvoice(*t.id, tree->get<InvoiceProvider>(), items());
        QVERIFY(copies().isEmpty());
        QVERIFY(DatabaseHelper::instance().getAllBusinessInvoices().isEmpty());
        QCOMPARE(stockOf(fan.id), 10.0);
    }

    // Cement stock 10: a new invoice takes what it holds, each edit moves the stock by the
    // difference, and a delete from the list gives back what the stored invoice took.
    void stockFollowsSaveEditAndDelete_data()
    {
        QTest::addColumn<QStringList>("quantities"); // typed at the save, then at each edit
        // Both lists need the same length, one stock figure for each save. In "up, then down" the
        // stock goes 10 - 5 = 5, then 5 - 2 = 3 as the quantity rises to 7, then 3 + 6 = 9 as it
        // falls to 1. The last row shows that fractions work and that an unchanged quantity moves
        // nothing.
        QTest::addColumn<QList<double>>("stock");    // after each of them
        QTest::newRow("corrected down") << QStringList{QStringLiteral("5"), QStringLiteral("2")} << QList<double>{5, 8};
        QTest::newRow("up, then down")
            << QStringList{QStringLiteral("5"), QStringLiteral("7"), QStringLiteral("1")} << QList<double>{5, 3, 9};
        QTest::newRow("edit keeps it") << QStringList{QStringLiteral("2.5"), QStringLiteral("2.5")} << QList<double>{7.5, 7.5};
    }

    void stockFollowsSaveEditAndDelete()
    {
        QFETCH(QStringList, quantities);
        QFETCH(QList<double>, stock);
        const Item cement = catalogue("Cement", 400, 10, QStringLiteral("Bag"));
        // The first round saves a new invoice, each later one edits the stored invoice. open()
        // replaces popped each time, so the wait after a save belongs to that round and is not met
        // by the result of the one before.
        for (qsizetype k = 0; k < quantities.size(); ++k) {
            Form *f = nullptr;
            if (k == 0) {
                f = open();
                fillRequired(f);
                nextItems = QList<Item>{cement};
                f->button(QStringLiteral("Pick"))->click();
                QTRY_COMPARE(f->items().size(), 1);
            } else {
                f = open(DatabaseHelper::instance().getAllBusinessInvoices().first());
                QCOMPARE(f->itemCards().size(), 1);
            }
            typeInto(f->itemCards()[0]->quantityField(), quantities.at(k));
            f->button(QStringLiteral("Save Invoice"))->click();
            QTRY_VERIFY(popped->has_value());
            QCOMPARE(DatabaseHelper::instance().getAllBusinessInvoices().size(), 1);
            QCOMPARE(stockOf(cement.id), stock.at(k));
        }

        auto *list = new BusinessInvoiceListScreen;
        window->navigator()->push(list);
        QTRY_COMPARE(list->model()->rowCount(), 1);
        // Set before the click because the delete asks for confirmation; the queued answer stands
        // in for the user.
        Dialogs::setNextAnswer(true);
        // The "more" mark is a zone inside the row and not a widget of its own, so the click goes
        // to the list's viewport at the centre of that zone.
        const QRect more = list->listView()->zoneRect(0, QStringLiteral("more"));
        QTest::mouseClick(list->listView()->listView()->viewport(), Qt::LeftButton, {}, more.center());
        QTRY_VERIFY(list->cardMenu());
        QAction *remove = nullptr;
        for (QAction *a : list->cardMenu()->actions())
            if (a->text() == QLatin1String("Delete"))
                remove = a;
        QVERIFY(remove);
        remove->trigger();
        // trigger() runs the action but does not close the menu as a mouse click would, so the
        // menu is closed by hand.
        list->cardMenu()->close();
        QTRY_VERIFY(DatabaseHelper::instance().getAllBusinessInvoices().isEmpty());
        // The delete returns the quantity of the last stored version, not of the first save: in
        // "up, then down" that is 9 + 1 = 10.
        QCOMPARE(stockOf(cement.id), 10.0);
    }

    // The stock step fails after the invoice was written: nothing stays stored, the form stays
    // new, and the next save stores one invoice, one copy and takes the stock once.
    void failedSaveLeavesNothingAndRetryStoresOnce()
    {
        const Item fan = catalogue("Fan", 500, 10);
        Form *f = open();
        fillRequired(f);
        nextItems = QList<Item>{fan};
        f->button(QStringLiteral("Pick"))->click();
        QTRY_COMPARE(f->items().size(), 1);
        // The trigger makes any update of an item fail, and the item was added before it, so the
        // save breaks at the stock step. In SQLite, ABORT undoes only the failing statement and
        // leaves an open transaction standing, so the invoice row disappears only if the save
        // itself rolls back.
        DatabaseHelper::instance().execute(QStringLiteral(
            "CREATE TRIGGER keep BEFORE UPDATE ON items BEGIN SELECT RAISE(ABORT, 'stock locked'); END"));
        // Has to be announced before the click that logs the message. Qt Test also fails the test
        // if the message never comes.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error saving business invoice: ")));
        f->button(QStringLiteral("Save Invoice"))->click();
        QTRY_VERIFY(SnackBar::lastMessage().startsWith(QStringLiteral("Error saving invoice: ")));
        QVERIFY(!popped->has_value());
        QVERIFY(DatabaseHelper::instance().getAllBusinessInvoices().isEmpty());
        QVERIFY(!DatabaseHelper::instance().hasBusinessInvoices());
        QVERIFY(copies().isEmpty());
        QCOMPARE(stockOf(fan.id), 10.0);

        // The same form is used again, with its fields and line still in place. The message
        // "saved" instead of "updated" shows that the failed attempt did not turn it into an edit,
        // and a stock of 9 shows that the piece was taken once.
        DatabaseHelper::instance().execute(QStringLiteral("DROP TRIGGER keep"));
        f->button(QStringLiteral("Save Invoice"))->click();
        QTRY_VERIFY(popped->has_value());
        QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Invoice saved successfully!"));
        QCOMPARE(DatabaseHelper::instance().getAllBusinessInvoices().size(), 1);
        QCOMPARE(copies().size(), 1);
        QCOMPARE(stockOf(fan.id), 9.0);
    }

    // A form opened on an invoice that was never stored (the preview's pencil) saves it as
    // new; an update of an invoice that is gone is an error, never a success.
    void unsavedInvoiceSavesAsNewAndMissingOneFails()
    {
        const Item fan = catalogue("Fan", 500, 10);
        InvoiceTemplate unsaved = storedInvoice(QStringLiteral("INV-8"));
        unsaved.items[0].itemId = fan.id;
        // The invoice passed in was never stored, so the form is filled like an edit but has to
        // save like a new invoice: the message says "saved", the stock goes from 10 to 9 and one
        // copy is made.
        Form *f = open(unsaved);
        f->field(QStringLiteral("customerName"))->setText(QStringLiteral("Meena"));
        f->button(QStringLiteral("Save Invoice"))->click();
        QTRY_VERIFY(popped->has_value());
        QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Invoice saved successfully!"));
        const QList<InvoiceTemplate> stored = DatabaseHelper::instance().getAllBusinessInvoices();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].customerName, QStringLiteral("Meena"));
        QCOMPARE(stockOf(fan.id), 9.0);
        QCOMPARE(copies().size(), 1);

        // Keeps the id of the row that is deleted next, directly in the database, so the form
        // opens on an invoice it takes for stored. The save must neither report success nor write
        // the invoice anew.
        InvoiceTemplate gone = stored[0];
        DatabaseHelper::instance().deleteBusinessInvoice(*gone.id);
        f = open(gone);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error saving business invoice: ")));
        f->button(QStringLiteral("Save Invoice"))->click();
        // The last message is still the success of the first save at this point, so the wait ends
        // only when the new error has replaced it.
        QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Error saving invoice: This invoice no longer exists"));
        QVERIFY(!popped->has_value());
        QVERIFY(DatabaseHelper::instance().getAllBusinessInvoices().isEmpty());
    }

    void clearFormKeepsSellerAndType()
    {
        // With "004" stored, clearing has to bring back "005" in place of the number typed over
        // it.
        business()->addInvoice(storedInvoice(QStringLiteral("004")));
        Form *f = open(std::nullopt, QStringLiteral("BILL OF SUPPLY"));
        fillRequired(f);
        f->field(QStringLiteral("terms"))->setText(QStringLiteral("Net 30"));
        Customer c;
        c.name = QStringLiteral("Ravi");
        c.localPhotoPath = QStringLiteral("/p.jpg");
        nextCustomer = c;
        f->button(QStringLiteral("Pick Customer"))->click();
        QTRY_COMPARE(f->text(QStringLiteral("customerName")), QStringLiteral("Ravi"));
        addTypedLine(f, "A", "1", "10", "", "18");
        f->field(QStringLiteral("invoiceNo"))->setText(QStringLiteral("typed"));
        typeInto(f->field(QStringLiteral("paidAmount")), QStringLiteral("5"));
        // Clearing takes away the customer with the photo, the lines, the paid amount and the
        // terms, and the totals return to zero. The seller's name and the chosen invoice type
        // stay, so the next invoice can be started at once.
        f->button(QStringLiteral("Clear Form"))->click();
        QCOMPARE(f->text(QStringLiteral("customerName")), QString());
        QVERIFY(!f->localCustomerPhotoPath());
        QVERIFY(f->items().isEmpty());
        QCOMPARE(f->text(QStringLiteral("paidAmount")), QStringLiteral("0"));
        QCOMPARE(f->text(QStringLiteral("grandTotal")), QStringLiteral("0.00"));
        QCOMPARE(f->text(QStringLiteral("terms")), QString());
        QCOMPARE(f->text(QStringLiteral("invoiceNo")), QStringLiteral("005"));
        QCOMPARE(f->text(QStringLiteral("businessName")), QStringLiteral("Sharma Stores"));
        QCOMPARE(f->selectedInvoiceType(), QStringLiteral("BILL OF SUPPLY"));
        QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Form cleared successfully!"));
    }
};

// Stands inside the namespace so that the class can be named without its qualifier. The moc
// include follows outside it, because the generated code needs the complete class and names it in
// full.
TAMRIVO_TEST_MAIN(TestBusinessTemplateForm)
} // namespace tst_business_template_form
#include "tst_business_template_form.moc"
