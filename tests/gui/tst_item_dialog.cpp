/*
 * Drives the add and edit item sheet through its widgets and checks what is stored afterwards.
 * Before each test, init opens a store and an account and pushes an ItemListScreen into a window.
 * open() has that screen show the sheet and waits for it, the test types and clicks, and
 * allItems() or itemById() reads the result back. Dialog answers, picked files and the clock are
 * static state shared with the code under test, so a test sets them before the click or key that
 * uses them. Waiting is done with QTRY macros, which keep the event loop running while the sheet
 * works.
 */
#include "waits.h"
#include "picture_files.h"

#include "shop_records.h"
#include "shop_fixture.h"
#include "home_fixture.h"
#include "recording_sync.h"
#include "test_env.h"
#include "platform/app_paths.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "providers/app_providers.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "screens/items/item_dialog.h"
#include "screens/items/item_list_screen.h"
#include "services/storage/database_helper.h"
#include "utils/app_theme.h"
#include "utils/format.h"
#include "widgets/dialogs.h"
#include "widgets/file_picker.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/root_window.h"
#include "widgets/snack_bar.h"
#include "widgets/text_field.h"
#include "test_main.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace tst_item_dialog {

namespace {

using namespace ShopRecords;

} // namespace

// QObject has to stay the first base because moc requires it. Q_OBJECT in a .cpp file is also why
// the .moc file is included at the end. The fixture is a protected base, so its members can be
// used here without becoming part of the test's public interface. The QPointer below turns null by
// itself once the screen is destroyed.
class TestItemDialog : public QObject, protected ShopFixture {
    Q_OBJECT

    QPointer<ItemListScreen> list;

    ItemProvider *provider() { return tree->get<ItemProvider>(); }

    // Gives null in two cases: no overlay is up, or the top one holds something other than an item
    // sheet, such as a message dialog. QVERIFY(sheet()) therefore also proves that nothing lies
    // over the sheet.
    ItemDialog *sheet() const
    {
        Overlay *o = Overlay::topOf(window.get());
        return o ? qobject_cast<ItemDialog *>(o->content()) : nullptr;
    }

    // Opens the sheet for a new item when editing is empty, otherwise for the given item. The
    // fields start from the copy passed in, so a test can hand over an item that has since changed
    // or vanished in the store.
    ItemDialog *open(std::optional<Item> editing = std::nullopt)
    {
        // The call is left running because it belongs to a sheet that stays open while the test
        // works on it; waiting here for its end would block the test.
        Async::startDetached(list->openItemDialog(std::move(editing)));
        // QTRY_VERIFY leaves its function with a plain return on failure, which does not compile
        // in a function that returns a pointer. The lambda gives it a void function to return
        // from. After a timeout the failure is recorded and open() still returns, with null.
        [&] { QTRY_VERIFY(sheet()); }();
        return sheet();
    }

    // Replaces the whole text of the field in one step, without key events. Tests about focus, key
    // filtering or scanner timing send keys to the line edit instead.
    static void type(ItemDialog *d, const char *name, const QString &text)
    {
        d->field(QString::fromLatin1(name))->setText(text);
    }

    // Saves and waits for the success popup to close the sheet.
    void saveAndWait(ItemDialog *d)
    {
        d->saveButton()->click();
        // Waits until no overlay is left at all, which is stricter than !sheet(): a popup on top
        // of the sheet already makes sheet() null while the save is still being shown.
        QTRY_VERIFY_WITH_TIMEOUT(!Overlay::topOf(window.get()), Waits::kLimitMs);
    }

    // Puts a complete item into the store and returns the same values for open(). The numbers are
    // chosen so that their texts differ from the plain value, for example 1234.5 shows as 1234.50
    // and 2 as 2.0. trackStock is not set here, so editingUnchanged can see the save work it out
    // from stock 10 and alert 3.
    Item storedItem(const QString &id)
    {
        Item i;
        i.id = id;
        i.description = QStringLiteral("Cement");
        i.price = 1234.5;
        i.quantity = 2;
        i.stockQuantity = 10;
        i.lowStockAlert = 3;
        i.type = QStringLiteral("Box");
        i.isFavorite = true;
        // The row is written straight to the database, past the provider, so the provider is told
        // to refresh before a test relies on its list.
        DatabaseHelper::instance().insertItem(ItemProvider::_itemToMap(i));
        provider()->refreshItems();
        return i;
    }

private slots:
    // Qt Test runs this before each test and before each data row. The tests count on an empty
    // store: stockTracking, for one, expects exactly one item after its save in every row. Answers
    // and files left in the static queues are dropped so that none is used up by the wrong test.
    void init()
    {
        applyAppTheme(AppTheme::lightTheme());
        openStore();
        Dialogs::clearAnswers();
        FilePicker::clearNextFiles();
        openAccount();
        window = std::make_unique<RootWindow>(new QLabel(QStringLiteral("home")));
        list = new ItemListScreen;
        window->navigator()->push(list);
        window->resize(1280, 800);
        window->show();
        // Qt gives keyboard focus only inside the active window, so the hasFocus() and
        // focusWidget() checks depend on this call.
        QApplication::setActiveWindow(window.get());
    }

    // Takes things down in the reverse direction: the shop with its widgets and providers first,
    // then the database, and last the environment whose root folder holds the test's files.
    void cleanup()
    {
        closeShop();
        Dialogs::clearAnswers();
        FilePicker::clearNextFiles();
        DatabaseHelper::reset();
        env.reset();
    }

    // Tracking is on as soon as the stock or the alert is above zero. Stock 0 with alert 3 tracks,
    // stock 0 with alert 0 does not, yet that alert is stored as 0 and not as missing. An empty
    // stock is stored as 0, an empty alert as no value.
    void stockTracking_data()
    {
        QTest::addColumn<QString>("stock");
        QTest::addColumn<QString>("alert");
        QTest::addColumn<bool>("track");
        QTest::addColumn<double>("storedStock");
        QTest::addColumn<int>("storedAlert"); // -1: none
        QTest::newRow("both empty") << QString() << QString() << false << 0.0 << -1;
        QTest::newRow("stock 5") << QStringLiteral("5") << QString() << true << 5.0 << -1;
        QTest::newRow("stock 0, alert 3") << QStringLiteral("0") << QStringLiteral("3") << true << 0.0 << 3;
        QTest::newRow("stock 0, alert 0") << QStringLiteral("0") << QStringLiteral("0") << false << 0.0 << 0;
        QTest::newRow("fraction") << QStringLiteral("2.5") << QString() << true << 2.5 << -1;
    }

    // A new item: tracking follows the stock and alert texts; the rest is stored as typed.
    void stockTracking()
    {
        QFETCH(QString, stock);
        QFETCH(QString, alert);
        QFETCH(bool, track);
        QFETCH(double, storedStock);
        QFETCH(int, storedAlert);
        ItemDialog *d = open();
        // The defaults of a new sheet are checked before anything is typed. Because stock starts
        // as "0", the rows with an empty stock really clear the field.
        QCOMPARE(d->field(QStringLiteral("quantity"))->text(), QStringLiteral("1"));
        QCOMPARE(d->field(QStringLiteral("stock"))->text(), QStringLiteral("0"));
        QCOMPARE(d->unitCombo()->currentText(), QStringLiteral("Pcs"));
        // The spaces around the name and the blank HSN are deliberate: the name must be stored
        // trimmed as "Bricks", and an HSN of spaces only must be stored as no value. Price 0 is
        // accepted, unlike quantity 0, which validators refuses.
        type(d, "name", QStringLiteral("  Bricks "));
        type(d, "price", QStringLiteral("0"));
        type(d, "hsn", QStringLiteral("  "));
        type(d, "stock", stock);
        type(d, "lowStock", alert);
        saveAndWait(d);
        const QList<Item> all = allItems();
        QCOMPARE(all.size(), 1);
        const Item i = all.first();
        QCOMPARE(i.description, QStringLiteral("Bricks"));
        QCOMPARE(i.price, 0.0);
        QCOMPARE(i.quantity, 1.0);
        QCOMPARE(i.trackStock, track);
        QCOMPARE(i.stockQuantity, storedStock);
        // Turns the table's -1 back into a missing alert; 0 and 3 are compared as real values, so
        // a stored 0 and no alert stay distinct.
        QCOMPARE(i.lowStockAlert, storedAlert < 0 ? std::nullopt : std::optional<qint64>(storedAlert));
        QCOMPARE(i.type, std::optional<QString>(QStringLiteral("Pcs")));
        QCOMPARE(i.customType, std::nullopt);
        QCOMPARE(i.hsnSacCode, std::nullopt);
        QCOMPARE(i.syncState, QStringLiteral("new"));
        QVERIFY(!i.isFavorite);
    }

    // Each row spoils one field and keeps the other two valid, so the expected message can only
    // come from the field named in the row. An empty text and an unreadable one have different
    // messages for the price, and the same holds for an empty and a zero quantity.
    void validators_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("error");
        QTest::newRow("blank name") << QStringLiteral(" ") << QStringLiteral("5") << QStringLiteral("1")
                                    << QStringLiteral("name") << QStringLiteral("Enter item name");
        QTest::newRow("empty price") << QStringLiteral("A") << QString() << QStringLiteral("1")
                                     << QStringLiteral("price") << QStringLiteral("Enter price");
        QTest::newRow("lone point") << QStringLiteral("A") << QStringLiteral(".") << QStringLiteral("1")
                                    << QStringLiteral("price") << QStringLiteral("Invalid price");
        QTest::newRow("empty quantity") << QStringLiteral("A") << QStringLiteral("5") << QString()
                                        << QStringLiteral("quantity") << QStringLiteral("Enter quantity");
        QTest::newRow("zero quantity") << QStringLiteral("A") << QStringLiteral("5") << QStringLiteral("0")
                                       << QStringLiteral("quantity") << QStringLiteral("Invalid quantity");
    }

    void validators()
    {
        QFETCH(QString, name);
        QFETCH(QString, price);
        QFETCH(QString, quantity);
        QFETCH(QString, field);
        QFETCH(QString, error);
        ItemDialog *d = open();
        type(d, "name", name);
        type(d, "price", price);
        type(d, "quantity", quantity);
        d->saveButton()->click();
        // Read right after the click without waiting, so the check has to finish before click()
        // returns.
        QCOMPARE(d->field(field)->errorText(), error);
        // A refused save must leave the sheet open, with the entries still there to correct, and
        // must write no row.
        QVERIFY(sheet());
        QVERIFY(allItems().isEmpty());
    }

    // Runs ten texts twice, once by keys and once by paste, as the two reach the line edit by
    // different ways. Commas are accepted in Indian grouping, so 1,00,000 reads as 100000 while
    // 1,000,000 is refused. Three decimals pass and four do not.
    void pricesAsTyped_data()
    {
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("stored"); // -1: refused with "Invalid price", nothing stored
        for (const bool pasted : {false, true}) {
            const QString how = pasted ? QStringLiteral("pasted ") : QStringLiteral("typed ");
            // The return type is spelled out because a lambda would otherwise return by value, and
            // QTestData cannot be copied. The tag joins both parts, for example "typed lakh" and
            // "pasted lakh", which keeps the names of the two passes apart.
            auto row = [&](const char *name) -> QTestData & { return QTest::newRow(qPrintable(how + QLatin1String(name))); };
            row("lakh") << pasted << QStringLiteral("1,00,000") << 100000.0;
            row("largest a bill holds") << pasted << QStringLiteral("99,99,99,99,999.99") << 99999999999.99;
            row("three decimals") << pasted << QStringLiteral("612.345") << 612.345;
            row("half a paisa, a rate") << pasted << QStringLiteral("0.005") << 0.005;
            row("exponent") << pasted << QStringLiteral("1e9") << -1.0;
            row("two points") << pasted << QStringLiteral("12.345.6") << -1.0;
            row("minus") << pasted << QStringLiteral("-5") << -1.0;
            row("four decimals") << pasted << QStringLiteral("12.3456") << -1.0;
            row("twenty digits") << pasted << QStringLiteral("99999999999999999999") << -1.0;
            row("western grouping") << pasted << QStringLiteral("1,000,000") << -1.0;
        }
    }

    // The price keeps every character typed or pasted, never cut to its leading digits; what
    // the one amount reader cannot read is refused in the field's own words.
    void pricesAsTyped()
    {
        QFETCH(bool, pasted);
        QFETCH(QString, text);
        QFETCH(double, stored);
        ItemDialog *d = open();
        type(d, "name", QStringLiteral("Birla Cement Bag"));
        TextField *price = d->field(QStringLiteral("price"));
        price->lineEdit()->setFocus();
        if (pasted) {
            QApplication::clipboard()->setText(text);
            price->lineEdit()->paste();
        } else {
            QTest::keyClicks(price->lineEdit(), text);
        }
        // Checked before saving: a field that silently dropped characters could turn 12.345.6 into
        // 12.345 and store a price nobody entered. The bad text has to stay visible and be refused
        // as a whole.
        QCOMPARE(price->text(), text);
        d->saveButton()->click();
        if (stored < 0) {
            QCOMPARE(price->errorText(), QStringLiteral("Invalid price"));
            QVERIFY(sheet());
            QVERIFY(allItems().isEmpty());
            // Refused rows end here, since no item exists to read back or open again.
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!Overlay::topOf(window.get()), Waits::kLimitMs);
        const QList<Item> all = allItems();
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.first().price, stored);
        // Opened again, the price shows every decimal it holds.
        ItemDialog *again = open(all.first());
        QCOMPARE(again->field(QStringLiteral("price"))->text(), Numbers::rateText(stored));
    }

    // The low-stock alert takes digits only.
    void alertTakesDigits()
    {
        ItemDialog *d = open();
        QLineEdit *alert = d->field(QStringLiteral("lowStock"))->lineEdit();
        // Sent as keys so that each character meets the field's filter. The letter and the point
        // are dropped one by one and the 2 after them is still taken, which gives 42.
        QTest::keyClicks(alert, QStringLiteral("4a.2"));
        QCOMPARE(alert->text(), QStringLiteral("42"));
    }

    // "Other" asks for a custom unit; switching back empties it and stores none.
    void customUnit()
    {
        ItemDialog *d = open();
        type(d, "name", QStringLiteral("Rope"));
        type(d, "price", QStringLiteral("30"));
        // isVisibleTo(d) asks whether the field is hidden within the sheet, whatever the state of
        // the window around it.
        QVERIFY(!d->field(QStringLiteral("customUnit"))->isVisibleTo(d));
        QCOMPARE(d->unitCombo()->count(), 15);
        d->unitCombo()->setCurrentText(QStringLiteral("Other"));
        // Qt emits activated only when a user picks an entry, not on setCurrentText, so the signal
        // is sent by hand after each change to make the sheet react.
        emit d->unitCombo()->activated(d->unitCombo()->currentIndex());
        QVERIFY(d->field(QStringLiteral("customUnit"))->isVisibleTo(d));
        d->saveButton()->click();
        QCOMPARE(d->field(QStringLiteral("customUnit"))->errorText(), QStringLiteral("Enter unit"));
        type(d, "customUnit", QStringLiteral("Coil"));
        d->unitCombo()->setCurrentText(QStringLiteral("Box"));
        emit d->unitCombo()->activated(d->unitCombo()->currentIndex());
        QVERIFY(!d->field(QStringLiteral("customUnit"))->isVisibleTo(d));
        // The first "Coil" must be gone once Box is chosen; otherwise a hidden text could come
        // back or be stored with a unit that has no custom name.
        QCOMPARE(d->field(QStringLiteral("customUnit"))->text(), QString());
        d->unitCombo()->setCurrentText(QStringLiteral("Other"));
        emit d->unitCombo()->activated(d->unitCombo()->currentIndex());
        type(d, "customUnit", QStringLiteral(" Coil "));
        saveAndWait(d);
        const Item i = allItems().first();
        QCOMPARE(i.type, std::optional<QString>(QStringLiteral("Other")));
        QCOMPARE(i.customType, std::optional<QString>(QStringLiteral("Coil")));
    }

    // Editing: texts start from the stored item; saving unchanged stores the same numbers and
    // keeps the favourite mark.
    void editingUnchanged()
    {
        // The expected texts below show the formats: price with two decimals, quantity and stock
        // with one, the alert as a whole number. Saving must read these texts back to the same
        // values and mark the row "updated", where a new item gets "new".
        const Item original = storedItem(QStringLiteral("e1"));
        ItemDialog *d = open(original);
        QCOMPARE(d->field(QStringLiteral("price"))->text(), QStringLiteral("1234.50"));
        QCOMPARE(d->field(QStringLiteral("quantity"))->text(), QStringLiteral("2.0"));
        QCOMPARE(d->field(QStringLiteral("stock"))->text(), QStringLiteral("10.0"));
        QCOMPARE(d->field(QStringLiteral("lowStock"))->text(), QStringLiteral("3"));
        QCOMPARE(d->unitCombo()->currentText(), QStringLiteral("Box"));
        saveAndWait(d);
        const Item i = *itemById(QStringLiteral("e1"));
        QCOMPARE(i.price, 1234.5);
        QCOMPARE(i.quantity, 2.0);
        QCOMPARE(i.stockQuantity, 10.0);
        QCOMPARE(i.lowStockAlert, std::optional<qint64>(3));
        QVERIFY(i.isFavorite);
        QVERIFY(i.trackStock);
        QCOMPARE(i.syncState, QStringLiteral("updated"));
    }

    // A unit written by another device opens on "Other" without the custom field and is kept.
    void foreignUnitIsKept()
    {
        Item original = storedItem(QStringLiteral("f1"));
        // Dozen is a unit the drop-down does not offer. The row is written again under the same id
        // so that the store and the item given to the sheet agree.
        original.type = QStringLiteral("Dozen");
        DatabaseHelper::instance().insertItem(ItemProvider::_itemToMap(original));
        provider()->refreshItems();
        ItemDialog *d = open(original);
        QCOMPARE(d->unitCombo()->currentText(), QStringLiteral("Other"));
        QVERIFY(!d->field(QStringLiteral("customUnit"))->isVisibleTo(d));
        saveAndWait(d);
        // What the drop-down shows and what is stored differ here on purpose: an untouched "Other"
        // must neither replace Dozen nor ask for a custom unit.
        QCOMPARE(itemById(QStringLiteral("f1"))->type, std::optional<QString>(QStringLiteral("Dozen")));
        QCOMPARE(itemById(QStringLiteral("f1"))->customType, std::nullopt);
    }

    // A message under Price leaves HSN/SAC beside it in line.
    void fieldsInARowStayInLineWithAMessage()
    {
        ItemDialog *d = open();
        d->saveButton()->click();
        QTRY_COMPARE(d->field(QStringLiteral("price"))->errorText(), QStringLiteral("Enter price"));
        // The message changes the layout, but Qt posts that work for later. Delivering the layout
        // requests now makes the positions below those after the message appeared.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QLineEdit *price = d->field(QStringLiteral("price"))->lineEdit();
        QLineEdit *hsn = d->field(QStringLiteral("hsn"))->lineEdit();
        // Both corners are mapped to the sheet because each line edit sits in its own field, and
        // their own y values have different origins.
        QCOMPARE(hsn->mapTo(d, QPoint()).y(), price->mapTo(d, QPoint()).y());
    }

    // The sheet opens ready for the name: what is typed at once lands in Name.
    void nameTypedAtOnceLandsInName()
    {
        ItemDialog *d = open();
        QLineEdit *name = d->field(QStringLiteral("name"))->lineEdit();
        QTRY_VERIFY(name->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Cement"));
        QCOMPARE(name->text(), QStringLiteral("Cement"));
    }

    // Enter walks the text fields in their order, past the unit drop-down, and stays on the last.
    void enterMovesToTheNextField()
    {
        ItemDialog *d = open();
        QLineEdit *name = d->field(QStringLiteral("name"))->lineEdit();
        name->setFocus();
        QTRY_VERIFY(name->hasFocus());
        // Barcode stands twice at the end: the sixth Enter reaches it, and the seventh must leave
        // the focus there. Each key goes to whichever widget has the focus, so one wrong step
        // shows up at once.
        const QStringList order = {QStringLiteral("price"), QStringLiteral("hsn"), QStringLiteral("quantity"),
                                   QStringLiteral("stock"), QStringLiteral("lowStock"), QStringLiteral("barcode"),
                                   QStringLiteral("barcode")};
        for (const QString &next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QCOMPARE(QApplication::focusWidget(), d->field(next)->lineEdit());
        }
    }

    // Only a scanner's burst ending in Enter fills Barcode, wherever the focus is (a burst into
    // Name lands there too); what is typed by hand stays in its field.
    void scannerBurstFillsTheBarcode_data()
    {
        QTest::addColumn<QString>("focus"); // "" for the sheet itself
        QTest::addColumn<QString>("before"); // Barcode's text before
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("barcode");
        QTest::addColumn<QString>("name");
        const QString code = QStringLiteral("8901234567890");
        QTest::newRow("scanner over the sheet") << QString() << QString() << 5 << code << code << QString();
        QTest::newRow("scanner in Barcode replaces it") << QStringLiteral("barcode") << QStringLiteral("111") << 5 << code << code << QString();
        QTest::newRow("scanner in Name fills Barcode too") << QStringLiteral("name") << QString() << 5 << code << code << code;
        QTest::newRow("typing over the sheet") << QString() << QString() << 150 << QStringLiteral("XT") << QString() << QString();
        QTest::newRow("typing a name") << QStringLiteral("name") << QString() << 150 << QStringLiteral("XT") << QString() << QStringLiteral("XT");
        QTest::newRow("typing a barcode") << QStringLiteral("barcode") << QString() << 150 << QStringLiteral("12") << QStringLiteral("12") << QString();
        QTest::newRow("two quick keys are no code") << QString() << QString() << 5 << QStringLiteral("XT") << QString() << QString();
    }

    void scannerBurstFillsTheBarcode()
    {
        QFETCH(QString, focus);
        QFETCH(QString, before);
        QFETCH(int, gapMs);
        QFETCH(QString, keys);
        QFETCH(QString, barcode);
        QFETCH(QString, name);
        // With the clock fixed, time moves only through advanceMs, so the gaps are exact however
        // slowly the machine runs the test.
        Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
        ItemDialog *d = open();
        type(d, "barcode", before);
        // The cast is needed because the two branches have unrelated pointer types and the
        // conditional operator finds no common one by itself.
        QWidget *target = focus.isEmpty() ? static_cast<QWidget *>(d) : d->field(focus)->lineEdit();
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        for (const QChar c : keys) {
            Clock::advanceMs(gapMs);
            QTest::keyClick(target, c.toLatin1());
        }
        // The gap before Enter is part of the pace as well, so it is advanced like those between
        // the characters.
        Clock::advanceMs(gapMs);
        QTest::keyClick(target, Qt::Key_Return);
        QCOMPARE(d->field(QStringLiteral("barcode"))->text(), barcode);
        QCOMPARE(d->field(QStringLiteral("name"))->text(), name);
        // Enter must empty the list screen's buffer in every row, also when the keys were no code;
        // leftovers would lead the next scan.
        QVERIFY(list->_scanBuffer().isEmpty());
    }

    // Half a code neither survives the sheet nor leads the next one; the keypad's Enter ends none.
    void scanBufferEndsWithTheSheet()
    {
        Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
        // Ends with one more gap, so that a key sent after the burst also arrives 5 ms after the
        // last character.
        auto burst = [](QWidget *to, const QString &keys) {
            for (const QChar c : keys) {
                Clock::advanceMs(5);
                QTest::keyClick(to, c.toLatin1());
            }
            Clock::advanceMs(5);
        };
        ItemDialog *d = open();
        QLineEdit *name = d->field(QStringLiteral("name"))->lineEdit();
        QTRY_VERIFY(name->hasFocus());
        burst(name, QStringLiteral("4567"));
        // Four quick digits would be long enough for a code, so an empty Barcode here is due to
        // the keypad's Enter alone.
        QTest::keyClick(name, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(d->field(QStringLiteral("barcode"))->text(), QString());
        burst(name, QStringLiteral("77"));
        // Closes the sheet with 77 still unfinished. If it survived, the scan in the next sheet
        // would read 77123 and not 123.
        d->cancelButton()->click();
        QTRY_VERIFY(!sheet());
        QVERIFY(list->_scanBuffer().isEmpty());

        // Both pointers are fetched again, as the old ones belong to the sheet that was just
        // closed.
        d = open();
        name = d->field(QStringLiteral("name"))->lineEdit();
        QTRY_VERIFY(name->hasFocus());
        burst(name, QStringLiteral("123"));
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(d->field(QStringLiteral("barcode"))->text(), QStringLiteral("123"));
    }

    // Photos go to items/item_<ms>.jpg; removing a stored one drops the cloud copy.
    void photos()
    {
        const QString source = QDir(env->root()).filePath(QStringLiteral("pic.png"));
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(Qt::blue);
        QVERIFY(img.save(source));
        ItemDialog *d = open();
        FilePicker::setNextFile(source);
        d->cameraButton()->click();
        QTRY_VERIFY(d->photoPath().has_value());
        QVERIFY(QFileInfo(*d->photoPath()).fileName().startsWith(QLatin1String("item_")));
        QVERIFY(d->photoPath()->contains(QLatin1String("/items/")));
        FilePicker::setNextFile(QString()); // cancelled: nothing changes
        const auto before = d->photoPath();
        d->cameraButton()->click();
        // A cancelled pick changes nothing that could be waited for, so the test waits until the
        // picker has used up its queued answer and only then compares the path.
        QTRY_COMPARE(FilePicker::pendingFiles(), 0);
        QCOMPARE(d->photoPath(), before);
        d->closeButton()->click();
        QTRY_VERIFY(!sheet());

        Item withUrl = storedItem(QStringLiteral("p1"));
        // An address by number: showing the picture looks no name up on the network.
        withUrl.imageUrl = QStringLiteral("http://127.0.0.1:9/p1.jpg");
        DatabaseHelper::instance().insertItem(ItemProvider::_itemToMap(withUrl));
        provider()->refreshItems();
        d = open(withUrl);
        QVERIFY(d->removePhotoButton()->isVisibleTo(d));
        d->removePhotoButton()->click();
        // Cleared after the remove button was pressed, so the queued deletion found below must
        // come from the save. Until then the removal is only an edit in the sheet.
        sync->clear();
        saveAndWait(d);
        QCOMPARE(itemById(QStringLiteral("p1"))->imageUrl, std::nullopt);
        QVERIFY(sync->calls().contains(QStringLiteral("queueStorageDelete:http://127.0.0.1:9/p1.jpg")));
    }

    // A 24-megapixel phone photo is kept at the size the app shows it; a file that is no
    // picture, or a photo cut to a third of its length, is refused with a message and nothing
    // is kept.
    void pickedPhotoKeptAtShownSize()
    {
        const QString photo = QDir(env->root()).filePath(QStringLiteral("IMG_20250305.jpg"));
        const QString notes = QDir(env->root()).filePath(QStringLiteral("notes.jpg"));
        const QString cut = QDir(env->root()).filePath(QStringLiteral("IMG_20250306.jpg"));
        // One real photo is the source of two files. The cut one still begins like a JPEG, so
        // looking at its start is not enough to refuse it, and notes.jpg shows that the file
        // ending does not count either.
        const QByteArray whole = PictureFiles::photoJpeg(6000, 4000);
        for (const auto &[path, bytes] : {std::pair{photo, whole},
                                          std::pair{notes, QByteArray("shopping list: rice, dal")},
                                          std::pair{cut, whole.left(whole.size() / 3)}}) {
            // The file object lives for one round of the loop; its destructor closes it, so the
            // bytes are on disk before the picker hands the path over.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        ItemDialog *d = open();
        FilePicker::setNextFile(photo);
        d->cameraButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(d->photoPath().has_value(), Waits::kLimitMs);
        QImageReader stored(*d->photoPath());
        QCOMPARE(stored.format(), QByteArray("jpeg"));
        // The longer side becomes 1024 and the other follows: 4000 * 1024 / 6000 = 682.67, with
        // the fraction dropped.
        QCOMPARE(stored.size(), QSize(1024, 682));
        QVERIFY(QFileInfo(*d->photoPath()).size() < 300 * 1024);

        const auto before = d->photoPath();
        for (const QString &refused : {notes, cut}) {
            SnackBar::show(window.get(), QStringLiteral("before the pick")); // so each refusal is seen anew
            FilePicker::setNextFile(refused);
            d->cameraButton()->click();
            QTRY_COMPARE_WITH_TIMEOUT(SnackBar::lastMessage(),
                                      QStringLiteral("Picture not added: This file is not a picture that can be read"),
                                      Waits::kLimitMs);
            QCOMPARE(FilePicker::pendingFiles(), 0);
            QCOMPARE(d->photoPath(), before);
            // The one file is the photo accepted first. A refused pick may neither leave a partial
            // copy behind nor remove the earlier photo.
            QCOMPARE(QDir(AppPaths::documents() + QStringLiteral("/items")).entryList(QDir::Files).size(), 1);
        }
        d->closeButton()->click();
        QTRY_VERIFY(!sheet());
    }

    // With a blank profile the save stops at a question, which is answered with no. The sheet must
    // stay open with nothing stored, and isSaving() must be false again so that the user can save
    // once more.
    void incompleteProfileStoresNothing()
    {
        profile->saveProfile(ShopProfile{});
        ItemDialog *d = open();
        type(d, "name", QStringLiteral("Sand"));
        type(d, "price", QStringLiteral("5"));
        // Queued before the click because the question takes its answer from this queue;
        // pendingAnswers() falling to 0 shows that it was asked.
        Dialogs::setNextAnswer(false);
        d->saveButton()->click();
        QTRY_COMPARE(Dialogs::pendingAnswers(), 0);
        QCOMPARE(Dialogs::lastTitle(), QStringLiteral("Profile Required"));
        QVERIFY(sheet());
        QVERIFY(allItems().isEmpty());
        QVERIFY(!d->isSaving());
    }

    // An edit of an item deleted meanwhile closes the sheet with the notice the screens give;
    // one that is only not loaded is stored in its row.
    void editsOfItemsNotLoaded()
    {
        const Item gone = storedItem(QStringLiteral("gone"));
        ItemDialog *d = open(gone);
        // The item goes away while its sheet is open, so the save finds no row to change. It must
        // not bring the item back.
        provider()->deleteItem(QStringLiteral("gone"));
        type(d, "name", QStringLiteral("Renamed"));
        d->saveButton()->click();
        // The notice uses the description the sheet was opened with, Cement, and not the typed
        // name Renamed.
        QTRY_COMPARE(SnackBar::lastMessage(), gone.description + QStringLiteral(" was deleted on another counter"));
        QTRY_VERIFY(!sheet());
        QVERIFY(!itemById(QStringLiteral("gone")));

        const Item late = storedItem(QStringLiteral("late"));
        // A search that matches nothing empties the provider's list while the row stays in the
        // database. The save must therefore not take absence from that list as a deletion.
        provider()->updateSearchQuery(QStringLiteral("nothing like it"));
        QTRY_VERIFY(provider()->items().isEmpty());
        d = open(late);
        type(d, "name", QStringLiteral("Later"));
        saveAndWait(d);
        QCOMPARE(itemById(QStringLiteral("late"))->description, QStringLiteral("Later"));
    }
};

TAMRIVO_TEST_MAIN(TestItemDialog)
} // namespace tst_item_dialog
#include "tst_item_dialog.moc"
