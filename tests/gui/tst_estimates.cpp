/*
 * Drives the estimate list, form and detail screens in a window and compares what they show with
 * what the database holds. Every test gets a new store and account with the clock fixed at 10
 * March 2025, 09:30, on which the expected dates and badges rest. Records come in through the
 * provider, straight into the database as a sync writes them, or by typing into a form; the test
 * then waits for the model, a label or the top screen to settle. Dialog answers, file picks and
 * ignored log messages are queued ahead, so they must be set before the click that uses them.
 */
#include "waits.h"
#include "leave_typed_work.h"
#include "platform/async.h"
#include "opened_files.h"

#include "shop_fixture.h"
#include "await_task.h"
#include "pdf_text.h"
#include "services/documents/pdf_service.h"
#include "home_fixture.h"
#include "recording_sync.h"
#include "test_env.h"
#include "platform/clock.h"
#include "providers/app_providers.h"
#include "providers/estimate_provider.h"
#include "providers/profile_provider.h"
#include "screens/billing/invoice_form_screen.h"
#include "screens/customers/customer_list_screen.h"
#include "screens/items/item_list_screen.h"
#include "screens/estimates/estimate_detail_screen.h"
#include "screens/estimates/estimate_form_screen.h"
#include "screens/estimates/estimate_list_screen.h"
#include "utils/app_theme.h"
#include "utils/format.h"
#include "widgets/card_list_view.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "widgets/contact_chooser.h"
#include "widgets/dialogs.h"
#include "widgets/file_picker.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/root_window.h"
#include "widgets/search_field.h"
#include "widgets/snack_bar.h"
#include "widgets/text_field.h"
#include "widgets/unit_combo.h"
#include "test_main.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <tuple>
#include <QToolButton>

namespace tst_estimates {

namespace {

QString labelText(QWidget *parent, const char *name)
{
    auto *l = parent->findChild<QLabel *>(QString::fromLatin1(name));
    return l ? l->text() : QStringLiteral("<none>");
}

// Builds the estimate in memory and writes nothing. It sets no id, lines or totals, so a test that
// needs the id takes it from addEstimate or reads the row back through storedEstimates().
Estimate stored(const QString &number, const QString &client, const QDateTime &date, const QDateTime &expiry)
{
    Estimate e;
    e.estimateNumber = number;
    e.clientName = client;
    e.date = date;
    e.expiryDate = expiry;
    e.status = QStringLiteral("Draft");
    return e;
}

// The estimate holding one line of pens.
Estimate withPens(Estimate e, double quantity, double unitPrice)
{
    // Replaces whatever lines the estimate had. The totals are the bare product, with no discount
    // or tax: 3 at 4479.65 gives 13438.95 even when a tax rate is set afterwards, which leaves the
    // tax for the form to work out.
    EstimateItem pen;
    pen.description = QStringLiteral("Pen");
    pen.quantity = quantity;
    pen.unitPrice = unitPrice;
    pen.total = quantity * unitPrice;
    e.items = {pen};
    e.subtotal = e.total = pen.total;
    return e;
}

} // namespace

// The estimate screens as the home screen opens them, over a fresh account and database.
class TestEstimates : public QObject, protected ShopFixture {
    Q_OBJECT

    EstimateProvider *estimates() { return tree->get<EstimateProvider>(); }
    // Every stored estimate with its lines, newest date first.
    static QList<Estimate> storedEstimates() { return DatabaseHelper::instance().getAllEstimates(); }
    // Asked anew at each call, so a QTRY_COMPARE on it notices a push or pop that happens while it
    // polls.
    QWidget *top() { return window->navigator()->top(); }
    // Waits until the top screen is a T. After a timeout the failure is recorded but the caller
    // carries on with a null pointer, so a test that wants to stop there has to check the result
    // itself.
    template <typename T>
    T *topAs()
    {
        T *t = nullptr;
        // QTRY_VERIFY leaves its function with a plain "return;", which would not compile in one
        // that returns a pointer. The lambda returns nothing, so the macro can be used here.
        [&] { QTRY_VERIFY((t = qobject_cast<T *>(top())) != nullptr); }();
        return t;
    }
    // Run after a save, so that the next click meets the screen and not an overlay lying over it.
    // On a timeout the macro returns from this helper alone: the test is marked failed but goes on
    // with its next line.
    void waitForPopupToClose() { QTRY_VERIFY_WITH_TIMEOUT(!Overlay::topOf(window.get()), Waits::kLimitMs); }

    // Returns once the list is on top, which does not mean its rows are loaded. Callers therefore
    // wait for rowCount() or the empty label before they read cards.
    EstimateListScreen *openList()
    {
        window->navigator()->push(new EstimateListScreen);
        QCoreApplication::processEvents();
        return topAs<EstimateListScreen>();
    }

private slots:
    // Runs before every test function and again before every data row, so no test sees records of
    // another.
    void init()
    {
        openStore();
        // Fixed before the account, the window and any screen exist, so that nothing they date
        // falls on the real day. The list's "10 Mar 2025" and the form's 09:30 time of day come
        // from here.
        Clock::setFixed(QDateTime(QDate(2025, 3, 10), QTime(9, 30)));
        openAccount();
        openWindow(QSize(1000, 900));
        // Queued answers are static state that outlives a test. One left over would be taken by
        // the first dialog of this test.
        Dialogs::clearAnswers();
    }

    // Qt Test runs this after a failed test too. The shop closes first, since its screens read the
    // database; the environment goes last, after the database has been reset.
    void cleanup()
    {
        closeShop();
        Clock::reset();
        DatabaseHelper::reset();
        env.reset();
    }

    // Two estimates of one number (numbered on two devices while apart) are both marked, also
    // when the second arrives while the list is open; once one is gone the other is plain.
    void repeatedNumbersAreMarkedOnEveryCard()
    {
        const QDateTime today = Clock::now();
        estimates()->addEstimate(stored(QStringLiteral("EST-1"), QStringLiteral("Counter one"), today, today.addDays(30)));
        estimates()->addEstimate(stored(QStringLiteral("EST-2"), QStringLiteral("Counter one"), today, today.addDays(30)));
        EstimateListScreen *list = openList();
        QTRY_COMPARE_WITH_TIMEOUT(list->model()->rowCount(), 2, 30000);
        // Reads the number and date line of each card. The lines are sorted because all the
        // estimates here carry one date, so the order of the cards is not what is being checked.
        const auto subtitles = [list] {
            QStringList out;
            for (int row = 0; row < list->model()->rowCount(); ++row)
                out << list->shownTexts(list->model()->at(row)).at(1);
            out.sort();
            return out;
        };
        QCOMPARE(subtitles(), (QStringList{QStringLiteral("#EST-1 • 10 Mar 2025"), QStringLiteral("#EST-2 • 10 Mar 2025")}));

        // Goes into the database directly, without the provider, and already bears a sync state
        // and a remote id. The signal emitted after it is what announces the new row to the open
        // list.
        Estimate pulled = stored(QStringLiteral("EST-1"), QStringLiteral("Counter two"), today, today.addDays(30));
        pulled.syncState = QStringLiteral("synced");
        pulled.remoteId = QStringLiteral("from-counter-two");
        const qint64 id = DatabaseHelper::instance().insertEstimate(pulled); // as a sync writes it
        emit SyncService::instance().syncStream(QStringLiteral("completed_estimates"));
        QTRY_COMPARE_WITH_TIMEOUT(list->model()->rowCount(), 3, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(subtitles(),
                                  (QStringList{QStringLiteral("#EST-1 (duplicate) • 10 Mar 2025"),
                                               QStringLiteral("#EST-1 (duplicate) • 10 Mar 2025"),
                                               QStringLiteral("#EST-2 • 10 Mar 2025")}),
                                  30000);

        // Removes the pulled estimate by the id its insert returned. The remaining EST-1 has not
        // changed itself, yet its card must lose the mark, so the marks have to be worked out
        // again for the whole list.
        QVERIFY(estimates()->deleteEstimate(id));
        QTRY_COMPARE_WITH_TIMEOUT(list->model()->rowCount(), 2, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(subtitles(),
                                  (QStringList{QStringLiteral("#EST-1 • 10 Mar 2025"), QStringLiteral("#EST-2 • 10 Mar 2025")}),
                                  30000);
    }

    // Write, list, open, edit, convert: the invoice form gets what was last saved and its
    // save removes the estimate.
    void writeListOpenEditConvert()
    {
        // With nothing stored the list offers the create button and hides the search field; the
        // field is expected again as soon as one estimate exists.
        EstimateListScreen *list = openList();
        QTRY_COMPARE(list->emptyLabel()->text(), QStringLiteral("No estimates created yet"));
        QVERIFY(list->createButton()->isVisible());
        QVERIFY(!list->searchField()->isVisible());

        QTest::mouseClick(list->createButton(), Qt::LeftButton);
        EstimateFormScreen *form = topAs<EstimateFormScreen>();
        QCOMPARE(form->appBar()->title(), QStringLiteral("New Estimate"));
        QCOMPARE(form->field("date")->text(), QStringLiteral("10 Mar 2025"));
        // Thirty days after the fixed date: 21 days reach 31 March and 9 more give 9 April.
        QCOMPARE(form->field("expiryDate")->text(), QStringLiteral("09 Apr 2025"));
        QCOMPARE(form->lineCards().size(), 1);
        // This pointer is still used after another line has been added, so adding a line must keep
        // the existing cards and not rebuild them.
        EstimateLineCard *first = form->lineCards().first();
        QCOMPARE(first->quantity->text(), QStringLiteral("1.0"));
        QCOMPARE(first->unit->unit(), QStringLiteral("Pcs"));
        QCOMPARE(first->price->text(), QString());
        QCOMPARE(form->totalLabel()->text(), QStringLiteral("₹0.00"));

        // An empty name is refused while the customer fields are shown.
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        QCOMPARE(form->field("customerName")->errorText(), QStringLiteral("Required"));
        QVERIFY(storedEstimates().isEmpty());

        form->field("customerName")->setText(QStringLiteral("A. Kumar & Sons"));
        first->description->setText(QStringLiteral("Pen"));
        first->quantity->setText(QStringLiteral("2"));
        first->price->setText(QStringLiteral("150"));
        QTest::mouseClick(form->addItemButton(), Qt::LeftButton);
        form->lineCards().last()->price->setText(QStringLiteral("999")); // no description: not stored
        // The type is picked by its stored key, not by the label shown, so rewording the label
        // does not break the test. It is chosen before the amount because the discount field is
        // disabled while the type is "none".
        form->discountTypeCombo()->setCurrentIndex(form->discountTypeCombo()->findData(QStringLiteral("percentage")));
        form->field("discount")->setText(QStringLiteral("10"));
        form->field("taxRate")->setText(QStringLiteral("18"));
        QCOMPARE(labelText(first, "lineTotal"), QStringLiteral("₹300.00"));
        // The line without description counts nowhere: 270.00 taxed, each half 9 % of it.
        QCOMPARE(form->taxAmountLabel()->text(), QStringLiteral("CGST (9.00%): ₹24.30\nSGST (9.00%): ₹24.30"));
        // 2 x 150 = 300, less 10 % is 270, and 48.60 of tax makes 318.60. Had the 999 of the line
        // without description been counted, every one of these figures would be higher.
        QCOMPARE(form->totalLabel()->text(), QStringLiteral("₹318.60"));
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        // Compares pointers: the save must lead back to the very list that opened the form, not to
        // a new one.
        QTRY_COMPARE(top(), list);
        waitForPopupToClose();

        QCOMPARE(storedEstimates().size(), 1);
        const Estimate saved = storedEstimates().first();
        QCOMPARE(saved.items.size(), 1);
        QCOMPARE(saved.subtotal, 300.0);
        // 318.6 has no exact binary form and the total comes out of several multiplications, so it
        // is compared within a small tolerance.
        QVERIFY(qAbs(saved.total - 318.6) < 1e-9);
        QVERIFY(qAbs(saved.discountAmount - 30) < 1e-9);
        QCOMPARE(saved.status, QStringLiteral("Draft"));
        QVERIFY(saved.estimateNumber.startsWith(QStringLiteral("EST-")));
        QTRY_COMPARE(list->model()->rowCount(), 1);
        // The texts are taken by position: 0 is the client's name, 2 the total and 3 the validity
        // badge. Reordering them in the screen means changing the indexes here and in
        // listSearchesAndMarksExpiry.
        const QStringList card = EstimateListScreen::cardTexts(list->model()->at(0), Clock::now());
        QCOMPARE(card.at(2), QStringLiteral("₹318.60"));
        QCOMPARE(card.at(3), QStringLiteral("Valid"));
        QVERIFY(list->searchField()->isVisible());

        // An item view receives its mouse events on the viewport, so the click goes there, at the
        // middle of the first card's rectangle.
        QTest::mouseClick(list->listView()->listView()->viewport(), Qt::LeftButton, {},
                          list->listView()->cardRect(0).center());
        EstimateDetailScreen *detail = topAs<EstimateDetailScreen>();
        QCOMPARE(detail->appBar()->title(), QStringLiteral("Estimate #") + saved.estimateNumber);
        QCOMPARE(labelText(detail, "validity"), QStringLiteral("VALID"));
        QCOMPARE(labelText(detail, "lineQuantity"), QStringLiteral("2.0 x ₹150.0"));
        QCOMPARE(labelText(detail, "discount"), QStringLiteral("-₹30.00"));
        // The detail shows the tax as one figure, the two halves of 24.30 from the form added
        // together.
        QCOMPARE(labelText(detail, "tax"), QStringLiteral("₹48.60"));
        QCOMPARE(labelText(detail, "total"), QStringLiteral("₹318.60"));

        // Edit the price; the detail shows what was stored.
        detail->editButton()->click();
        EstimateFormScreen *edit = topAs<EstimateFormScreen>();
        QCOMPARE(edit->appBar()->title(), QStringLiteral("Edit Estimate"));
        QCOMPARE(edit->lineCards().size(), 1);
        // The stored 150 comes back with two decimals although it was typed without any.
        // pickedPricesKeptExactly covers prices that need three.
        QCOMPARE(edit->lineCards().first()->price->text(), QStringLiteral("150.00"));
        QCOMPARE(edit->field("taxRate")->text(), QStringLiteral("18.0"));
        edit->lineCards().first()->price->setText(QStringLiteral("100"));
        QTest::mouseClick(edit->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(top(), detail);
        waitForPopupToClose();
        QCOMPARE(storedEstimates().size(), 1);
        // An edit has to update the row it came from. One row with the same number and the same
        // remote id shows that no second estimate was written in its place.
        QCOMPARE(storedEstimates().first().estimateNumber, saved.estimateNumber);
        QCOMPARE(storedEstimates().first().remoteId, saved.remoteId);
        // Polled, because the detail screen stays open under the form and takes up the stored
        // values after the form has closed.
        QTRY_COMPARE(labelText(detail, "lineQuantity"), QStringLiteral("2.0 x ₹100.0"));
        // A second edit starts from the stored price, so saving another change keeps it.
        detail->editButton()->click();
        edit = topAs<EstimateFormScreen>();
        QCOMPARE(edit->lineCards().first()->price->text(), QStringLiteral("100.00"));
        edit->field("notes")->setText(QStringLiteral("Delivery on Monday"));
        QTest::mouseClick(edit->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(top(), detail);
        waitForPopupToClose();
        QCOMPARE(DatabaseHelper::instance().getEstimate(*saved.id)->items.first().unitPrice, 100.0);

        // Converting: the stored lines reach the invoice form; leaving it keeps the estimate.
        QTest::mouseClick(detail->convertButton(), Qt::LeftButton);
        InvoiceFormScreen *invoice = topAs<InvoiceFormScreen>();
        // The invoice form carries the id of the estimate it came from. Saving the bill uses that
        // link to remove the estimate, while merely leaving the form must not.
        QCOMPARE(invoice->estimateId(), saved.id);
        QCOMPARE(invoice->items().size(), 1);
        QCOMPARE(invoice->items().first().description, QStringLiteral("Pen"));
        QCOMPARE(invoice->items().first().unitPrice, 100.0);
        window->navigator()->pop();
        QTRY_COMPARE(top(), detail);
        QCOMPARE(storedEstimates().size(), 1);

        // Saving the converted bill removes the estimate, and its detail closes: there is
        // nothing left to convert a second time.
        QPointer<EstimateDetailScreen> shown(detail);
        QTest::mouseClick(detail->convertButton(), Qt::LeftButton);
        invoice = topAs<InvoiceFormScreen>();
        QTest::mouseClick(invoice->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(top(), list);
        // A QPointer turns null when its object is destroyed, so this waits for the detail to be
        // deleted and not just hidden. The plain pointer detail must not be used from here on.
        QTRY_VERIFY(!shown);
        QTRY_VERIFY(storedEstimates().isEmpty());
        // Asks for up to ten bills though one is expected, so that a second bill written by
        // mistake would show up in the count.
        QCOMPARE(DatabaseHelper::instance().getInvoicesPaginated(10, 0, QStringLiteral("date_newest")).size(), 1);
        waitForPopupToClose();
        QTRY_COMPARE(list->emptyLabel()->text(), QStringLiteral("No estimates created yet"));
    }

    // A quick action of the form converts the estimate as Save Bill does: the estimate leaves
    // with the first save, its detail goes, and a later Save Bill updates that one bill.
    void quickActionConvertsOnce_data()
    {
        // Each value is the object name of a button on the invoice form; the test finds the button
        // by it and the row is named after it.
        QTest::addColumn<QString>("action");
        for (const char *action : {"quickPrint", "quickDownload", "quickShare", "quickWhatsApp"})
            QTest::newRow(action) << QString::fromLatin1(action);
    }

    void quickActionConvertsOnce()
    {
        QFETCH(QString, action);
        // Lives until the test ends, since an action may hand its file to a viewer at any time
        // before that.
        OpenedFiles opened;
        const Estimate e =
            withPens(stored(QStringLiteral("EST-2"), QStringLiteral("Anil Verma"), Clock::now(), Clock::now().addDays(3)), 2, 140);
        estimates()->addEstimate(e);
        // The estimate is read back from the database because the one built above has no id, and
        // converting needs one. The QPointer lets the last line of the test see that the screen
        // was deleted.
        QPointer<EstimateDetailScreen> detail(new EstimateDetailScreen(storedEstimates().first()));
        window->navigator()->push(detail);
        QTest::mouseClick(detail->convertButton(), Qt::LeftButton);
        InvoiceFormScreen *form = topAs<InvoiceFormScreen>();
        // topAs gives null after a timeout; stopping here avoids using that pointer below.
        QVERIFY(form);
        QTest::mouseClick(form->findChild<QPushButton *>(action), Qt::LeftButton);
        QTRY_VERIFY(storedEstimates().isEmpty());
        // The form must drop the id once the estimate is gone. A form that still holds the id of a
        // removed estimate has its save refused, as secondConversionIsRefused shows, and Save Bill
        // below would then fail.
        QTRY_VERIFY(!form->estimateId());
        QCOMPARE(DatabaseHelper::instance().getInvoiceCount(), 1);
        // Back on the form, Save Bill keeps the one bill.
        QTRY_VERIFY(!Overlay::topOf(window.get()));
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        // The form may already be deleted when this is polled. Its address is only compared with
        // the screens still open and never followed.
        QTRY_VERIFY(!window->navigator()->screens().contains(form));
        QCOMPARE(DatabaseHelper::instance().getInvoiceCount(), 1);
        QTRY_VERIFY(!detail);
    }

    // Two conversions of one estimate: the second save is refused and stores nothing.
    void secondConversionIsRefused()
    {
        const Estimate e =
            withPens(stored(QStringLiteral("EST-1"), QStringLiteral("Meena"), Clock::now(), Clock::now().addDays(3)), 2, 10);
        // Stored first and then read back for the detail screen, so that the screen and both
        // invoice forms work with the id the database gave.
        estimates()->addEstimate(e);
        auto *detail = new EstimateDetailScreen(storedEstimates().first());
        window->navigator()->push(detail);
        QTest::mouseClick(detail->convertButton(), Qt::LeftButton);
        InvoiceFormScreen *first = topAs<InvoiceFormScreen>();
        // The same estimate converted meanwhile (another form, another device).
        auto *second = new InvoiceFormScreen(first->invoice(), std::nullopt, first->estimateId());
        window->navigator()->push(second);
        QTRY_COMPARE(top(), second);
        // The form on top saves first and removes the estimate. Closing it uncovers the first
        // form, which still holds the same estimate id and now points at nothing.
        QTest::mouseClick(second->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(storedEstimates().isEmpty());
        waitForPopupToClose();
        QTRY_COMPARE(top(), first);
        // Has to be registered before the click that logs. Qt Test also fails the test if the
        // message never arrives, so this checks the log line as well as silencing it.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error saving bill: ")));
        QTest::mouseClick(first->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(SnackBar::lastMessage(),
                     QStringLiteral("Error saving bill: This estimate was already converted or deleted"));
        // The refused form stays open with its contents, and the single bill in the database is
        // the one the other form saved.
        QCOMPARE(top(), first);
        QCOMPARE(DatabaseHelper::instance().getInvoiceCount(), 1);
        // The detail underneath is gone with its estimate.
        QVERIFY(!window->navigator()->screens().contains(detail));
    }

    // The ⋮ button of the detail draws its icon alone, as the other app bar buttons do: no
    // menu arrow beside it.
    void moreButtonShowsNoArrow()
    {
        // Whether a tool button with a menu gets an arrow is up to the style, so the button has to
        // be drawn under the app's own theme for the comparison to mean anything.
        applyAppTheme(AppTheme::lightTheme());
        estimates()->addEstimate(stored(QStringLiteral("EST-1"), QStringLiteral("Meena"), Clock::now(), Clock::now().addDays(3)));
        auto *detail = new EstimateDetailScreen(storedEstimates().first());
        window->navigator()->push(detail);
        QTRY_VERIFY(detail->isVisible());
        QToolButton *more = nullptr;
        // The app bar holds several tool buttons and this one is known by its tooltip alone.
        // Changing that text makes the check below fail.
        for (QToolButton *b : detail->appBar()->findChildren<QToolButton *>())
            if (b->toolTip() == QLatin1String("More"))
                more = b;
        QVERIFY(more && more->menu());
        // Draws the button with its menu, takes the menu off, draws it again and compares the two
        // images pixel by pixel. An arrow would appear in the first image only. QToolButton does
        // not own its menu, so detaching it does not delete it and it can be put back.
        const QImage withMenu = more->grab().toImage();
        QMenu *menu = more->menu();
        more->setMenu(nullptr);
        const QImage plain = more->grab().toImage();
        more->setMenu(menu);
        QCOMPARE(withMenu, plain);
    }

    // Tries the delete three times on one screen: answered no, answered yes while the database
    // refuses to write, and answered yes with the database writable again. The first two must
    // leave both the screen and the row.
    void deleteAsksFirst()
    {
        const qint64 id = estimates()->addEstimate(
            stored(QStringLiteral("EST-1"), QStringLiteral("Meena"), Clock::now(), Clock::now().addDays(3)));
        auto *detail = new EstimateDetailScreen(storedEstimates().first());
        window->navigator()->push(detail);
        Dialogs::setNextAnswer(false);
        detail->deleteAction()->trigger();
        // The queue being empty proves that the question was asked and took the answer. The extra
        // round of events then gives a delete that ignored the answer time to act before the row
        // is counted.
        QTRY_COMPARE(Dialogs::pendingAnswers(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(top(), detail);
        QCOMPARE(storedEstimates().size(), 1);

        // A delete the database refuses keeps the screen and says so.
        DatabaseHelper::instance().execute(QStringLiteral("PRAGMA query_only = ON"));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error deleting estimate: ")));
        Dialogs::setNextAnswer(true);
        detail->deleteAction()->trigger();
        QTRY_VERIFY(SnackBar::lastMessage().startsWith(QStringLiteral("Error deleting estimate: ")));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
        QCOMPARE(top(), detail);
        // SQLite's query_only makes the connection refuse writes while reads still work, which is
        // why the row can be looked up meanwhile. It must be off again before the last delete can
        // succeed.
        DatabaseHelper::instance().execute(QStringLiteral("PRAGMA query_only = OFF"));
        QVERIFY(DatabaseHelper::instance().getEstimate(id));

        Dialogs::setNextAnswer(true);
        detail->deleteAction()->trigger();
        // Only the address is compared, as the screen may be deleted once it has left the
        // navigator.
        QTRY_VERIFY(top() != detail);
        QVERIFY(storedEstimates().isEmpty());
        QVERIFY(!DatabaseHelper::instance().getEstimate(id));
        // The title is remembered after the dialog has closed, so it can be checked at the end.
        QCOMPARE(Dialogs::lastTitle(), QStringLiteral("Delete Estimate?"));
    }

    // Save opens the estimate's PDF: a viewer that does not open, and an estimate gone
    // meanwhile, are each said in red.
    void saveSaysWhatFailed()
    {
        estimates()->addEstimate(
            stored(QStringLiteral("EST-7"), QStringLiteral("Meena"), Clock::now(), Clock::now().addDays(3)));
        auto *detail = new EstimateDetailScreen(storedEstimates().first());
        window->navigator()->push(detail);
        OpenedFiles opened;
        // Makes every attempt to open a file report failure. It is set before the save starts,
        // since the save runs on its own and the test merely polls for its effects.
        opened.answer = false;
        Async::startDetached(detail->saveEstimate());
        QTRY_COMPARE(opened.paths.size(), 1);
        QTRY_VERIFY(SnackBar::lastMessage().startsWith(QStringLiteral("No application could open ")));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);

        // Deletes the estimate behind the back of the open detail, which still holds its old copy.
        // The save has to notice this from the database and not go by what it holds.
        estimates()->deleteEstimate(*storedEstimates().first().id);
        Async::startDetached(detail->saveEstimate());
        QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Error saving: This estimate was already converted or deleted"));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
        // Still the one path from the first save: the second attempt ended before any file was
        // handed to a viewer.
        QCOMPARE(opened.paths.size(), 1);
    }

    void listSearchesAndMarksExpiry()
    {
        const QDateTime now = Clock::now();
        // The three are added oldest first, so a list that simply kept the order of insertion
        // would fail the check for newest first.
        estimates()->addEstimate(stored(QStringLiteral("EST-1"), QStringLiteral("Meena"), now.addDays(-2),
                                        QDateTime(now.date(), QTime(0, 0))));
        estimates()->addEstimate(stored(QStringLiteral("EST-12"), QStringLiteral("Ravi"), now.addDays(-1),
                                        QDateTime(now.date().addDays(-1), QTime(23, 59))));
        // The name contains what the search below looks for while the number does not, and its
        // letters differ in case. It is found only if the search covers names as well and ignores
        // case.
        estimates()->addEstimate(stored(QStringLiteral("EST-2"), QStringLiteral("Est-1 Traders"), now,
                                        now.addDays(30)));
        EstimateListScreen *list = openList();
        QTRY_COMPARE(list->model()->rowCount(), 3);
        QStringList titles, badges;
        // The badge goes by calendar day. At 09:30 on 10 March an expiry at 00:00 that day is over
        // nine hours past and yet "Valid", while 23:59 on the 9th is "Expired".
        for (const Estimate &e : list->model()->records()) {
            const QStringList card = EstimateListScreen::cardTexts(e, Clock::now());
            titles << card.at(0);
            badges << card.at(3);
        }
        QCOMPARE(titles, (QStringList{QStringLiteral("Est-1 Traders"), QStringLiteral("Ravi"), QStringLiteral("Meena")})); // newest first
        // Expiring today is still valid; yesterday late in the day is not.
        QCOMPARE(badges, (QStringList{QStringLiteral("Valid"), QStringLiteral("Expired"), QStringLiteral("Valid")}));

        list->searchField()->setText(QStringLiteral("est-1"));
        QTRY_COMPARE(list->model()->rowCount(), 3); // EST-1, EST-12 and the name
        list->searchField()->setText(QStringLiteral("ravi"));
        QTRY_COMPARE(list->model()->rowCount(), 1);
        // A search without a match is not an empty store: the text is a different one and the
        // create button goes, unlike in writeListOpenEditConvert.
        list->searchField()->setText(QStringLiteral("nobody"));
        QTRY_COMPARE(list->model()->rowCount(), 0);
        QCOMPARE(list->emptyLabel()->text(), QStringLiteral("No results found"));
        QVERIFY(!list->createButton()->isVisible());
        // The field stays, so the typo can be corrected.
        QVERIFY(list->searchField()->isVisible());
        list->searchField()->setText(QStringLiteral("meena"));
        QTRY_COMPARE(list->model()->rowCount(), 1);
    }

    // The detail counts whole days of 24 hours since the expiry and says "EXPIRED" from the first
    // full one. From midnight, 23 hours make none and 24 make one; from 14:00, 23 hours 59 minutes
    // make none and 24 hours make one.
    void detailValidityByFullDays_data()
    {
        QTest::addColumn<QDateTime>("expiry");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("shown");
        const QDateTime midnight(QDate(2025, 3, 10), QTime(0, 0));
        const QDateTime afternoon(QDate(2025, 3, 10), QTime(14, 0));
        QTest::newRow("midnight, same day") << midnight << QDateTime(QDate(2025, 3, 10), QTime(23, 0)) << "VALID";
        QTest::newRow("midnight, next day") << midnight << QDateTime(QDate(2025, 3, 11), QTime(0, 0)) << "EXPIRED";
        QTest::newRow("14:00, next day before 14:00") << afternoon << QDateTime(QDate(2025, 3, 11), QTime(13, 59))
                                                      << "VALID";
        QTest::newRow("14:00, a day later") << afternoon << QDateTime(QDate(2025, 3, 11), QTime(14, 0)) << "EXPIRED";
    }

    void detailValidityByFullDays()
    {
        QFETCH(QDateTime, expiry);
        QFETCH(QDateTime, now);
        QFETCH(QString, shown);
        // Overrides the time set by init() and has to come before the screen is built, so that its
        // first validity label is already worked out for this row's moment.
        Clock::setFixed(now);
        Estimate e = stored(QStringLiteral("EST-1"), QStringLiteral("Meena"), expiry.addDays(-30), expiry);
        // Lives on the stack, is never pushed on the navigator and its estimate is not stored, so
        // the labels come straight from the object handed in.
        EstimateDetailScreen detail(e);
        QCOMPARE(labelText(&detail, "validity"), shown);
        // No discount and no tax: only subtotal and total below the lines.
        QCOMPARE(labelText(&detail, "discount"), QStringLiteral("<none>"));
        QCOMPARE(labelText(&detail, "tax"), QStringLiteral("<none>"));
    }

    // An estimate's tax follows a bill's rule, the same rows on the form and on paper, and the
    // words follow the total. 3 x 4,479.65 = 13,438.95 at 18 %:
    //  to another state IGST 2,419.011 -> 2,419.01, total 15,857.96;
    //  within the state each half 1,209.5055 -> 1,209.51, tax 2,419.02, total 15,857.97.
    void estimateTaxFollowsTheStates_data()
    {
        // The column "paper" lists texts that must appear on the PDF in this order, "notOnPaper"
        // texts that must be missing. The missing ones include the figures and names of the other
        // kind of tax, so a mixed result is caught.
        QTest::addColumn<QString>("customerGstin");
        QTest::addColumn<QString>("formTax");
        QTest::addColumn<double>("tax");
        QTest::addColumn<double>("total");
        QTest::addColumn<QStringList>("paper");
        QTest::addColumn<QStringList>("notOnPaper");
        // A GSTIN starts with the number of its state. The customer's 29 differs from the shop's
        // 27, so the whole 18 % is one IGST row and the place of supply is printed.
        QTest::newRow("another state") << QStringLiteral("29AAGCK5678M1ZN") << QStringLiteral("IGST (18.00%): ₹2419.01")
                                       << 2419.01 << 15857.96
                                       << strings({"Place of Supply: Karnataka (29)", "13,438.95",
                                                   "Fifteen Thousand Eight Hundred Fifty Seven Rupees and Ninety Six Paise Only",
                                                   "IGST (18.00%):", "2,419.01", "15,857.96"})
                                       << strings({"2,419.02", "1,209.5", "CGST", "SGST"});
        // Both numbers start with 27, so the tax is split. The halves are rounded before they are
        // added, 2 x 1,209.51 = 2,419.02, one paisa more than the single row. The amount stands
        // twice in the list because each half has its own row, and "GST (18" would betray an
        // unsplit one.
        QTest::newRow("same state") << QStringLiteral("27AAACS1234K1ZH")
                                    << QStringLiteral("CGST (9.00%): ₹1209.51\nSGST (9.00%): ₹1209.51") << 2419.02 << 15857.97
                                    << strings({"13,438.95",
                                                "Fifteen Thousand Eight Hundred Fifty Seven Rupees and Ninety Seven Paise Only",
                                                "CGST (9.00%):", "1,209.51", "SGST (9.00%):", "1,209.51", "15,857.97"})
                                    << strings({"IGST", "Place of Supply", "GST (18"});
    }
    void estimateTaxFollowsTheStates()
    {
        QFETCH(QString, customerGstin);
        QFETCH(QString, formTax);
        QFETCH(double, tax);
        QFETCH(double, total);
        QFETCH(QStringList, paper);
        QFETCH(QStringList, notOnPaper);
        // Changes a copy of the profile and saves it before the form opens, because the form needs
        // the shop's state to choose the kind of tax. The same copy goes to the PDF further down.
        ShopProfile shop = *profile->profile();
        shop.gstNumber = QStringLiteral("27AAPFL1234K1Z3");
        profile->saveProfile(shop);
        Estimate e = withPens(stored(QStringLiteral("EST-7"), QStringLiteral("Kaveri Provisions"), Clock::now(),
                                     Clock::now().addDays(30)),
                              3, 4479.65);
        e.clientGstNumber = customerGstin;
        // Only the rate is set; the stored row goes in without a tax amount and with a total
        // before tax. The figures checked after the save can therefore only come from the form.
        e.taxRate = 18;
        const qint64 id = estimates()->addEstimate(e);

        auto *form = new EstimateFormScreen(*DatabaseHelper::instance().getEstimate(id));
        window->navigator()->push(form);
        QTRY_COMPARE(form->taxAmountLabel()->text(), formTax);
        QCOMPARE(form->subtotalLabel()->text(), QStringLiteral("₹13438.95"));
        // The form writes amounts without thousands separators, the PDF with them, hence 15857.96
        // here and 15,857.96 in the paper column.
        QCOMPARE(form->totalLabel()->text(), QStringLiteral("₹") + Numbers::fixed2(total));
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        // Nothing was edited, yet the save must work out the tax and store it. The row is read
        // again on each poll because the write may finish after the click returns.
        QTRY_COMPARE(DatabaseHelper::instance().getEstimate(id)->taxAmount, tax);
        waitForPopupToClose();

        const Estimate saved = *DatabaseHelper::instance().getEstimate(id);
        // QCOMPARE lets doubles differ by about one part in 10^12, far less than the single paisa
        // between the two data rows.
        QCOMPARE(saved.total, total);
        const QString text = PdfText(awaitTask(PdfService::generateEstimateBytes(saved, shop))).all();
        QString why;
        // On failure prints the reason together with all the text taken from the PDF, so the
        // missing or misplaced piece can be looked up there.
        QVERIFY2(PdfText::inOrder(text, paper, &why), qPrintable(why + QStringLiteral("\n") + text));
        for (const QString &absent : notOnPaper)
            QVERIFY2(!text.contains(absent), qPrintable(absent + QStringLiteral(" in: ") + text));
    }

    void saveAndAddMoreStartsAFreshEstimate()
    {
        const qint64 id = estimates()->addEstimate(
            stored(QStringLiteral("EST-1"), QStringLiteral("Meena"), Clock::now(), Clock::now().addDays(3)));
        auto *form = new EstimateFormScreen(storedEstimates().first());
        window->navigator()->push(form);
        // Hidden customer fields are not checked.
        form->customerToggle()->click();
        // An empty name is refused with "Required" while the customer fields are visible. Here
        // they have just been hidden, so the save has to go through.
        form->field("customerName")->setText(QString());
        form->addEmptyItem();
        form->lineCards().last()->description->setText(QStringLiteral("Chair"));
        form->lineCards().last()->price->setText(QStringLiteral("500"));
        QTest::mouseClick(form->saveAndAddMoreButton(), Qt::LeftButton);
        QTRY_VERIFY(!form->isSaving());
        QCOMPARE(top(), form);
        // The save went to the estimate being edited: the new line is on its row. The same form
        // then turns into a blank one for the next estimate, which the following checks go through
        // field by field.
        QCOMPARE(DatabaseHelper::instance().getEstimate(id)->items.size(), 1);
        QCOMPARE(form->appBar()->title(), QStringLiteral("New Estimate"));
        QCOMPARE(form->lineCards().size(), 1);
        QCOMPARE(form->field("taxRate")->text(), QStringLiteral("0"));
        QCOMPARE(form->discountType(), QStringLiteral("none"));
        QVERIFY(!form->field("discount")->isEnabled());
        waitForPopupToClose();

        form->lineCards().first()->description->setText(QStringLiteral("Desk"));
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(storedEstimates().size(), 2);
        // The second save must make a row of its own. Each row is either the one edited first or
        // has a number other than EST-1, so the reset form may not reuse the old id or number.
        for (const Estimate &e : storedEstimates())
            QVERIFY(e.id == id || e.estimateNumber != QStringLiteral("EST-1"));
        waitForPopupToClose();
    }

    // The question is expected only when something was typed and not saved since. In the rows that
    // expect no question, "discard" has no effect.
    void typedWorkAsksBeforeLeaving_data()
    {
        QTest::addColumn<bool>("closeWindow"); // else Back
        QTest::addColumn<QString>("field");    // typed into
        QTest::addColumn<QString>("typed");    // "" for nothing
        QTest::addColumn<bool>("savedFirst");
        QTest::addColumn<bool>("discard");     // the answer, if asked
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("left");
        // Qt Test turns the plain string literals into QString, which is the type these columns
        // are declared with.
        QTest::newRow("back, typed, kept") << false << "customerName" << "Meena Kumari Sharma" << false << false << true << false;
        QTest::newRow("back, typed, discarded") << false << "customerName" << "Meena Kumari Sharma" << false << true << true << true;
        QTest::newRow("back, notes typed, kept") << false << "notes" << "Rates hold for 30 days" << false << false << true << false;
        QTest::newRow("back, nothing typed") << false << "customerName" << "" << false << true << false << true;
        QTest::newRow("back, typed and saved") << false << "customerName" << "Meena Kumari Sharma" << true << true << false << true;
        QTest::newRow("close, typed, kept") << true << "customerName" << "Meena Kumari Sharma" << false << false << true << false;
        QTest::newRow("close, typed, discarded") << true << "customerName" << "Meena Kumari Sharma" << false << true << true << true;
        QTest::newRow("close, nothing typed") << true << "customerName" << "" << false << true << false << true;
    }

    // Back and closing the window ask "Discard this estimate?" while a field holds what the user
    // typed since the form opened or was last saved; text the form put in itself does not count.
    void typedWorkAsksBeforeLeaving()
    {
        QFETCH(bool, closeWindow);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(bool, savedFirst);
        QFETCH(bool, discard);
        QFETCH(bool, asked);
        QFETCH(bool, left);
        // Puts the list under the form, so that Back has a screen to return to.
        openList();
        auto *f = new EstimateFormScreen;
        window->navigator()->push(f);
        QTRY_VERIFY(top() == f);
        // Filled in by code and not by key presses, so these texts must not count as typed work.
        // The rows with nothing typed leave the form in this state and expect no question.
        f->field("customerName")->setText(QStringLiteral("Ravi Traders"));
        EstimateLineCard *line = f->lineCards().first();
        line->description->setText(QStringLiteral("Ashirvaad Atta 10kg"));
        line->quantity->setText(QStringLiteral("2"));
        line->price->setText(QStringLiteral("612.345"));
        QWidget *editor = f->field(field)->editor();
        editor->setFocus();
        if (!typed.isEmpty())
            f->field(field)->setText(QString()); // typing replaces, not appends
        // Sends real key events to the editor, which is what sets typed text apart from the texts
        // set above. An empty string sends none.
        QTest::keyClicks(editor, typed);
        if (savedFirst) {
            QVERIFY(f->saveEstimate(true));
            waitForPopupToClose();
        }
        leaveTypedWork(window.get(), f, closeWindow, discard, asked, left, QStringLiteral("Discard this estimate?"));
        // A failed check inside leaveTypedWork returns from that helper alone. Without this test
        // the code below would go on and might touch a form that is already gone.
        if (QTest::currentTestFailed())
            return;
        if (!left) {
            // Kept: the typed text is still there, and the question comes again next time.
            QCOMPARE(f->field(field)->text(), typed);
            QVERIFY(f->hasTypedWork());
        }
        // Leaving must not store anything by itself: there is an estimate only in the row that
        // saved before leaving, whatever the answer was.
        QCOMPARE(storedEstimates().size(), savedFirst ? 1 : 0);
    }

    void datePickersTakeTheDayAtMidnight()
    {
        auto *form = new EstimateFormScreen;
        window->navigator()->push(form);
        // A copy of the value taken before the picker opens, to show that cancelling leaves it
        // alone.
        const QDateTime expiry = *form->expiryDate();
        Dialogs::setNextAnswer(QVariant()); // cancelled
        QTest::mouseClick(form->field("expiryDate")->lineEdit(), Qt::LeftButton);
        QTRY_COMPARE(Dialogs::pendingAnswers(), 0);
        // The answer has been taken by now; one more round of events lets a change made by mistake
        // come through before the comparison.
        QCoreApplication::processEvents();
        QCOMPARE(*form->expiryDate(), expiry);

        Dialogs::setNextAnswer(QDate(2025, 3, 20));
        QTest::mouseClick(form->field("expiryDate")->lineEdit(), Qt::LeftButton);
        QTRY_COMPARE(form->field("expiryDate")->text(), QStringLiteral("20 Mar 2025"));
        // The picker yields a day without a time and the form stores it as 00:00. The detail
        // counts full days from that moment, so the estimate is valid through all of 20 March.
        QCOMPARE(*form->expiryDate(), QDateTime(QDate(2025, 3, 20), QTime(0, 0)));
        QCOMPARE(form->date()->time(), QTime(9, 30)); // the other date stays
    }

    // The phone's contacts button on the desktop: an address book of several contacts asks
    // which one, searchable by number; a file of none says so and fills nothing.
    void contactsButtonChoosesFromTheAddressBook()
    {
        ContactPicker::setInstance(std::make_unique<DesktopContactPicker>());
        auto *form = new EstimateFormScreen;
        window->navigator()->push(form);
        // Writes a file into the test's own directory and returns its path. The file object closes
        // when the lambda returns, so the bytes are on disk before the form reads them.
        const auto write = [this](const char *name, const QByteArray &bytes) {
            const QString path = QDir(env->root()).filePath(QString::fromLatin1(name));
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write(bytes);
            return path;
        };
        // The three numbers are written in different ways: with a country code and spaces, with a
        // leading 0 and with a "tel:" prefix. The second is the one chosen below and must reach
        // the form as ten digits, without its 0.
        FilePicker::setNextFile(write("book.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ravi Kumar\r\nTEL:+91 98765 43210\r\nEND:VCARD\r\n"
                                                  "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Meena Patel\r\nTEL:09812345678\r\nEND:VCARD\r\n"
                                                  "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Sharma Traders\r\nTEL:tel:9988776655\r\nEND:VCARD\r\n"));
        form->pickContactButton()->click();
        QListWidget *list = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((list = window->findChild<QListWidget *>(QStringLiteral("contactList"))) != nullptr,
                                 Waits::kLimitMs);
        QCOMPARE(list->count(), 3);
        // "9812" occurs only in the second number. Rows that do not match are hidden and not
        // removed, so the indexes 0 to 2 still mean the same contacts.
        QTest::keyClicks(window->findChild<QLineEdit *>(QStringLiteral("contactSearch")), QStringLiteral("9812"));
        QCOMPARE(list->item(0)->isHidden(), true);
        QCOMPARE(list->item(1)->isHidden(), false);
        QCOMPARE(list->item(2)->isHidden(), true);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        QTRY_COMPARE_WITH_TIMEOUT(form->field("phone")->text(), QStringLiteral("9812345678"), Waits::kLimitMs);
        QCOMPARE(form->field("customerName")->text(), QStringLiteral("Meena Patel"));
        waitForPopupToClose();

        FilePicker::setNextFile(write("empty.vcf", "not an address book"));
        QTest::ignoreMessage(QtDebugMsg, "Error picking contact: No contacts found in this file");
        form->pickContactButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(SnackBar::visibleMessage(window.get()), QStringLiteral("No contacts found in this file"),
                                  Waits::kLimitMs);
        // The failed pick must leave what the earlier one filled in.
        QCOMPARE(form->field("customerName")->text(), QStringLiteral("Meena Patel"));
        QCOMPARE(form->field("phone")->text(), QStringLiteral("9812345678"));
        // The picker instance is shared by the whole process, so it is taken out again and later
        // tests do not get this one.
        ContactPicker::setInstance(nullptr);
    }

    // After the file dialog closes on a picked address book, the chooser appears over the
    // form's window every time (the closing dialog is still the active window then).
    void contactChooserAppearsAfterEveryFilePick()
    {
        ContactPicker::setInstance(std::make_unique<DesktopContactPicker>());
        auto *form = new EstimateFormScreen;
        window->navigator()->push(form);
        // The form's window has to be active before the first round, so that opening and closing
        // the file dialog really moves the activation away from it and back.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get(), Waits::kLimitMs));
        const QString path = QDir(env->root()).filePath(QStringLiteral("book.vcf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ravi Kumar\r\nTEL:9876543210\r\nEND:VCARD\r\n"
                "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Meena Patel\r\nTEL:9812345678\r\nEND:VCARD\r\n");
        // Unlike in the test above, the file object lives until the end of the test. It is closed
        // by hand so that its buffered bytes are on disk before the dialog's path is read.
        f.close();
        // Repeated because the outcome depends on which window is active at the moment the dialog
        // closes, and a single pass could succeed by luck. The round is part of the failure
        // message.
        for (int round = 0; round < 20; ++round) {
            form->pickContactButton()->click();
            QFileDialog *files = nullptr;
            QTRY_VERIFY((files = window->findChild<QFileDialog *>()) != nullptr && files->isVisible());
            // Waits for the dialog to be the active window, since that is the state in which the
            // chooser must still find the form's window.
            QTRY_VERIFY(QApplication::activeWindow() == files);
            // The path typed as the file's name, then Enter, as a user would.
            auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            // "fileNameEdit" is the name Qt gives the field in its own file dialog. A native
            // dialog has no such child, so the test depends on Qt's being used.
            QVERIFY(name);
            name->setText(path);
            QTest::keyClick(name, Qt::Key_Return);
            QListWidget *list = nullptr;
            QTRY_VERIFY2((list = window->findChild<QListWidget *>(QStringLiteral("contactList"))) != nullptr
                             && list->isVisible(),
                         qPrintable(QStringLiteral("round %1").arg(round + 1)));
            // The chooser must lie within the main window and not in one of its own or in the
            // closing dialog's.
            QCOMPARE(list->window(), window.get());
            // Alternates between the two contacts, so the name in the field has to change in every
            // round and the value left by the previous round cannot satisfy the check.
            const int pick = round % 2;
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(pick)).center());
            QTRY_COMPARE(form->field("customerName")->text(),
                         pick ? QStringLiteral("Meena Patel") : QStringLiteral("Ravi Kumar"));
            // The old list has to be gone before the next round, or findChild could return it in
            // place of the new one.
            QTRY_VERIFY(!window->findChild<QListWidget *>(QStringLiteral("contactList")));
        }
        ContactPicker::setInstance(nullptr);
    }

    void selectButtonsOpenTheCustomerAndItemLists()
    {
        auto *form = new EstimateFormScreen;
        window->navigator()->push(form);
        form->selectCustomerButton()->click();
        QTRY_VERIFY(qobject_cast<CustomerListScreen *>(window->navigator()->top()));
        window->navigator()->pop();
        QTRY_VERIFY(window->navigator()->top() == form);
        form->selectItemsButton()->click();
        QTRY_VERIFY(qobject_cast<ItemListScreen *>(window->navigator()->top()));
        window->navigator()->pop();
        QTRY_VERIFY(window->navigator()->top() == form);
        // The one item is the blank line a new form starts with.
        QCOMPARE(form->items().size(), 1); // closing the list adds nothing
    }

    void pickedItemsBecomeLines()
    {
        auto *form = new EstimateFormScreen;
        window->navigator()->push(form);
        // The pen has no type set and is expected as "Unit". The tape carries type "Other" with
        // its own unit name, padded with spaces that must be trimmed on the way into the line.
        Item pen;
        pen.id = QStringLiteral("pen");
        pen.description = QStringLiteral("Pen");
        pen.price = 12;
        Item roll;
        roll.id = QStringLiteral("roll");
        roll.description = QStringLiteral("Tape");
        roll.price = 40;
        roll.type = QStringLiteral("Other");
        roll.customType = QStringLiteral("  Roll  ");
        form->appendItems({pen, roll});
        // The picked items are appended after the blank line of the new form, so the pen is at
        // index 1 and the tape at index 2.
        QCOMPARE(form->items().size(), 3);
        QCOMPARE(form->items()[1].quantityType, QStringLiteral("Unit"));
        QCOMPARE(form->items()[1].itemId, std::optional<QString>(QStringLiteral("pen")));
        QCOMPARE(form->items()[2].quantityType, QStringLiteral("Other"));
        QCOMPARE(form->items()[2].customQuantityType, std::optional<QString>(QStringLiteral("Roll")));
        // 12 + 40 with one of each; the blank line adds nothing.
        QCOMPARE(form->figures().subtotal, 52.0);
        QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Added 2 items"));
    }

    // Catalogue prices of three decimals are kept as picked. At quantity 3 each: 3 x 12.345 =
    // 37.035 -> 37.04, 3 x 612.345 = 1837.035 -> 1837.04, 3 x 178.125 = 534.375 -> 534.38;
    // subtotal 2408.46 (prices rounded first: 37.05 + 1837.05 + 534.39 = 2408.49).
    void pickedPricesKeptExactly()
    {
        auto *form = new EstimateFormScreen;
        window->navigator()->push(form);
        QList<Item> picked;
        for (const auto &[id, name, price] : {std::tuple{"clip", "Binder Clip Box", 12.345},
                                              std::tuple{"drill", "Bosch Drill Bit Set", 612.345},
                                              std::tuple{"tape", "Masking Tape Roll", 178.125}}) {
            Item i;
            i.id = QString::fromLatin1(id);
            i.description = QString::fromLatin1(name);
            i.price = price;
            picked << i;
        }
        form->appendItems(picked);
        const QList<EstimateLineCard *> cards = form->lineCards();
        QCOMPARE(cards.size(), 4);
        // The price field shows all three decimals. The line reads its price from this text, so
        // cutting it to two here would change the amounts below.
        QCOMPARE(cards[1]->price->text(), QStringLiteral("12.345"));
        QCOMPARE(cards[2]->price->text(), QStringLiteral("612.345"));
        QCOMPARE(cards[3]->price->text(), QStringLiteral("178.125"));
        // Starts at 1 to pass over the blank line the form began with.
        for (int i = 1; i < 4; ++i)
            cards[i]->quantity->setText(QStringLiteral("3"));
        // Index 2 is the drill set, whose price must come back from its text field unrounded.
        QCOMPARE(form->items()[2].unitPrice, 612.345);
        // Each line is rounded to two decimals before the sum: 37.04 + 1837.04 + 534.38 = 2408.46.
        QCOMPARE(form->figures().subtotal, 2408.46);
    }
};

// The test class is declared in a .cpp, so the code moc generates for it has to be included by
// hand at the end, where the class is already known.
TAMRIVO_TEST_MAIN(TestEstimates)
} // namespace tst_estimates
#include "tst_estimates.moc"
