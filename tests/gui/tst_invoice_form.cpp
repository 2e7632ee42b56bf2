#include "screen_over_home.h"
#include "waits.h"
#include "leave_typed_work.h"

#include "home_fixture.h"
#include "recording_sync.h"
#include "test_env.h"
#include "wait_for_task.h"
#include "wheel_events.h"
#include "models/estimate.h"
#include "providers/app_providers.h"
#include "providers/estimate_provider.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "screens/billing/invoice_form_screen.h"
#include "screens/billing/invoice_item_row.h"
#include "screens/home/profile_screen.h"
#include "services/storage/database_helper.h"
#include "utils/app_theme.h"
#include "widgets/dialogs.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/root_window.h"
#include "widgets/snack_bar.h"
#include "widgets/text_field.h"
#include "test_main.h"

#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace tst_invoice_form {

namespace {

using HomeFixture::completeProfile;

Item catalogueItem(const char *id, const char *description, double stock)
{
    Item item;
    item.id = QString::fromLatin1(id);
    item.description = QString::fromLatin1(description);
    item.price = 50;
    item.stockQuantity = stock;
    item.trackStock = true;
    return item;
}

InvoiceItem line(const QString &description, double quantity, double price,
                 std::optional<QString> itemId = std::nullopt)
{
    InvoiceItem l;
    l.description = description;
    l.quantity = quantity;
    l.unitPrice = price;
    l.total = quantity * price;
    l.itemId = std::move(itemId);
    return l;
}

// "a|b|c" -> {"a", "b", "c"}.
QStringList names(const char *joined)
{
    return QString::fromUtf8(joined).split(QLatin1Char('|'));
}

} // namespace

// The form as the home screen opens it: pushed over a home page in a root window, with the
// state-holder tree of the running app over a fresh account folder and database.
class TestInvoiceForm : public ScreenOverHome {
    Q_OBJECT

    std::shared_ptr<std::optional<QVariant>> popped;

    static QCoro::Task<> awaitResult(Navigator *nav, QWidget *screen, std::shared_ptr<std::optional<QVariant>> out)
    {
        const QVariant v = co_await nav->pushForResult(screen);
        *out = v;
    }

    InvoiceFormScreen *open(std::optional<Invoice> invoice, std::optional<QString> billType,
                            std::optional<qint64> estimateId = std::nullopt)
    {
        auto *form = new InvoiceFormScreen(std::move(invoice), std::move(billType), estimateId);
        popped = std::make_shared<std::optional<QVariant>>();
        awaitResult(window->navigator(), form, popped);
        QCoreApplication::processEvents(); // the loads after the first frame
        return form;
    }

    InvoiceProvider *invoices() { return tree->get<InvoiceProvider>(); }
    ItemProvider *items() { return tree->get<ItemProvider>(); }

    static QString text(InvoiceFormScreen *f, const char *name) { return f->field(QString::fromLatin1(name))->text(); }
    static void type(InvoiceFormScreen *f, const char *name, const QString &value)
    {
        f->field(QString::fromLatin1(name))->setText(value);
    }
    static QString error(InvoiceFormScreen *f, const char *name)
    {
        return f->field(QString::fromLatin1(name))->errorText();
    }

    QList<Invoice> storedInvoices() { return DatabaseHelper::instance().getInvoicesPaginated(100, 0, QStringLiteral("date_newest")); }
    static double stockOf(const QString &id)
    {
        return ItemProvider::_itemFromMap(DatabaseHelper::instance().getItem(id).value()).stockQuantity;
    }

    // Waits until the success popup has closed by itself.
    void waitForPopupToClose() { QTRY_VERIFY_WITH_TIMEOUT(!Overlay::topOf(window.get()), Waits::kLimitMs); }

private slots:
    void init()
    {
        openHome(QSize(900, 900));
        Dialogs::clearAnswers();
    }

    void cleanup()
    {
        closeHome();
    }

    // A new bill opens at the top of the form, its date, number and customer in sight, in a
    // window shorter than the form; the focus does not pull it down to the items.
    void newBillOpensAtTheTop_data()
    {
        QTest::addColumn<QString>("billType");
        QTest::newRow("other business") << "Other Business";
        QTest::newRow("gst bill") << "GST Bill";
        QTest::newRow("school") << "School";
    }

    void newBillOpensAtTheTop()
    {
        QFETCH(QString, billType);
        window->resize(1280, 800);
        InvoiceFormScreen *f = open(std::nullopt, billType);
        QTRY_VERIFY(f->isVisible());
        auto *scroll = f->findChild<QScrollArea *>();
        QVERIFY(scroll);
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        // Nothing queued after the first frames sets the page moving.
        QCoreApplication::processEvents();
        QVERIFY(scroll->verticalScrollBar()->findChildren<QPropertyAnimation *>().isEmpty());
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);
        QVERIFY(f->field(QStringLiteral("clientName"))->visibleRegion().isEmpty() == false);
    }

    void presetRowsByBillType_data()
    {
        QTest::addColumn<QString>("billType");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("school") << "School"
                                << names("Admission Fee|School Fee|Travel Fee|Tuition Fee|Miscellaneous Charge|Previous Dues|Exam. Fee|Other");
        QTest::newRow("library") << "Library" << names("Fee|Locker Charge|AC Charge");
        QTest::newRow("tuition") << "Tuition" << names("Fee");
        QTest::newRow("hotel") << "Hotel" << names("Room Charge|Room Service|Additional Services");
        QTest::newRow("restaurant") << "Restaurant" << names("Main Course|Desserts|Additional Items");
        QTest::newRow("house rent") << "House Rent" << names("Room Rent|Electricity Bill|Water Bill");
        QTest::newRow("gst bill") << "GST Bill" << names("");
        QTest::newRow("other business") << "Other Business" << names("");
        QTest::newRow("no type") << "" << names("");
    }

    void presetRowsByBillType()
    {
        QFETCH(QString, billType);
        QFETCH(QStringList, rows);
        InvoiceFormScreen *f = open(std::nullopt, billType.isEmpty() ? std::nullopt : std::optional(billType));
        QStringList shown;
        for (InvoiceItemRow *row : f->rows()) {
            shown << row->descriptionField()->text();
            QCOMPARE(row->quantityField()->text(), QStringLiteral("1.0"));
            QCOMPARE(row->priceField()->text(), QString());
            QCOMPARE(row->unit(), QStringLiteral("Pcs"));
            QCOMPARE(row->amountLabel()->text(), QStringLiteral("₹0.00"));
        }
        QCOMPARE(shown, rows);
        QCOMPARE(f->items().size(), rows.size());
        QCOMPARE(f->total(), 0.0);
        QCOMPARE(text(f, "dueAmount"), QStringLiteral("0.00"));
        QCOMPARE(f->appBar()->title(), QStringLiteral("New Invoice"));
        QCOMPARE(text(f, "invoiceNumber"), QStringLiteral("001"));
        auto *chip = f->findChild<QLabel *>(QStringLiteral("billTypeChip"));
        QCOMPARE(chip != nullptr, !billType.isEmpty());
        if (chip)
            QCOMPARE(chip->text(), QStringLiteral("Bill Type: ") + billType);
    }

    void sectionsPerBillType_data()
    {
        QTest::addColumn<QString>("billType");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QStringList>("headings");
        QTest::addColumn<QString>("numberLabel");
        QTest::newRow("school")
            << "School"
            << names("date|invoiceNumber|clientName|studentFathersName|clientPhone|clientAddress|className|rollNo|"
                     "section|registrationNo|feeFromMonth|feeToMonth|taxRate")
            << names("Student Information|Fee Period") << "Invoice No";
        QTest::newRow("library")
            << "Library"
            << names("date|invoiceNumber|clientName|fathersName|clientPhone|clientAddress|rollNo|timingFrom|timingTo|"
                     "feeFromMonth|feeToMonth|taxRate")
            << names("Student Information|Student Details|Timing|Fee Period") << "Receipt No";
        QTest::newRow("tuition")
            << "Tuition"
            << names("date|invoiceNumber|clientName|fathersName|clientPhone|clientAddress|rollNo|className|"
                     "registrationNo|timingFrom|timingTo|feeFromMonth|feeToMonth|taxRate")
            << names("Student Information|Timing|Fee Period") << "Receipt No";
        QTest::newRow("hotel") << "Hotel"
                               << names("date|invoiceNumber|clientName|clientPhone|clientAddress|roomNo|taxRate")
                               << names("Customer Information") << "Invoice No";
        QTest::newRow("restaurant") << "Restaurant"
                                    << names("date|invoiceNumber|clientName|clientPhone|clientAddress|roomNo|taxRate")
                                    << names("Customer Information") << "Invoice No";
        QTest::newRow("house rent")
            << "House Rent"
            << names("date|invoiceNumber|clientName|clientPhone|clientAddress|roomNo|fathersName|aadharNo|vehicleNo|"
                     "feeFromMonth|feeToMonth|taxRate")
            << names("Renter Information|Rent Period") << "Invoice No";
        QTest::newRow("gst bill") << "GST Bill"
                                  << names("date|invoiceNumber|clientName|clientPhone|clientAddress|clientGst")
                                  << names("Customer Information") << "Invoice No";
        QTest::newRow("fast bill") << "Fast Bill"
                                   << names("date|invoiceNumber|clientName|clientPhone|clientAddress|taxRate")
                                   << names("Customer Information") << "Invoice No";
        QTest::newRow("other business") << "Other Business"
                                        << names("date|invoiceNumber|clientName|clientPhone|clientAddress|taxRate")
                                        << names("Customer Information") << "Invoice No";
    }

    void sectionsPerBillType()
    {
        QFETCH(QString, billType);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, headings);
        QFETCH(QString, numberLabel);
        InvoiceFormScreen *f = open(std::nullopt, billType);
        const QStringList page = f->pageFields();
        QCOMPARE(page.mid(0, page.indexOf(QStringLiteral("discountValue"))), fields);
        QStringList shownHeadings;
        for (QWidget *h : f->findChildren<QWidget *>(QStringLiteral("heading")))
            shownHeadings << h->accessibleName();
        QCOMPARE(shownHeadings, headings);
        QCOMPARE(f->field(QStringLiteral("invoiceNumber"))->findChild<QLabel *>()->text(), numberLabel);
        // Row GST fields only on GST bills.
        QCOMPARE(f->rows().first()->gstField() != nullptr, billType == QLatin1String("GST Bill"));
        QCOMPARE(f->rows().first()->hsnField() != nullptr, billType == QLatin1String("GST Bill"));
    }

    void fastBillFoldsCustomerFields()
    {
        InvoiceFormScreen *f = open(std::nullopt, QStringLiteral("Fast Bill"));
        QVERIFY(f->hidesCustomerFields());
        QVERIFY(!f->field(QStringLiteral("clientName"))->isVisible());
        auto *toggle = f->findChild<QPushButton *>(QStringLiteral("toggleCustomerFields"));
        QCOMPARE(toggle->text(), QStringLiteral("Show Customer Fields"));
        type(f, "clientPhone", QStringLiteral("123")); // a bad number, but folded away
        QVERIFY(f->validateForm() || !error(f, "invoiceNumber").isEmpty());
        QCOMPARE(error(f, "clientPhone"), QString());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(toggle->text(), QStringLiteral("Hide Customer Fields"));
        QVERIFY(f->field(QStringLiteral("clientName"))->isVisible());
        QCOMPARE(text(f, "clientPhone"), QStringLiteral("123")); // nothing lost
        f->validateForm();
        QCOMPARE(error(f, "clientPhone"), QStringLiteral("Enter a valid 10-digit number"));
        QCOMPARE(error(f, "clientName"), QString()); // a Fast Bill needs no name
    }

    void wheelNeverEditsTheDropDowns()
    {
        applyAppTheme(AppTheme::lightTheme()); // as the app starts: with the wheel guard
        window->resize(800, 600);
        InvoiceFormScreen *f = open(std::nullopt, QStringLiteral("Other Business"));
        f->_setDiscountType(QStringLiteral("percentage"));
        QScrollArea *area = f->scrollArea();
        struct Case {
            const char *what;
            QComboBox *combo;
        };
        const QList<Case> cases = {{"unit", f->rows().first()->unitCombo()},
                                   {"discount type", f->discountTypeCombo()},
                                   {"payment mode", f->paymentModeCombo()}};
        type(f, "clientName", QStringLiteral("Ravi")); // the focus stays in a text field
        f->field(QStringLiteral("clientName"))->setFocus();
        for (const Case &c : cases) {
            area->ensureWidgetVisible(c.combo, 0, 150);
            const QString before = c.combo->currentText();
            const int scrolledTo = area->verticalScrollBar()->value();
            wheelOver(c.combo);
            wheelOver(c.combo, 120);
            wheelOver(c.combo);
            QVERIFY2(c.combo->currentText() == before, c.what);
            QVERIFY2(area->verticalScrollBar()->value() != scrolledTo, c.what); // the page moved
        }
        QCOMPARE(f->rows().first()->unitCombo()->currentText(), QStringLiteral("Pcs"));
    }

    void failedSaveShowsTheFaultyField()
    {
        window->resize(800, 600);
        InvoiceFormScreen *f = open(std::nullopt, QStringLiteral("Other Business"));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get(), Waits::kLimitMs));
        f->rows().first()->priceField()->setText(QStringLiteral("100"));
        type(f, "clientName", QStringLiteral("Ravi"));
        type(f, "invoiceNumber", QString()); // the only fault, at the top of the form
        QScrollArea *area = f->scrollArea();
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        auto *saveMore = f->findChild<QPushButton *>(QStringLiteral("saveAndAddMore"));
        area->ensureWidgetVisible(saveMore);
        TextField *number = f->field(QStringLiteral("invoiceNumber"));
        const auto shown = [area](QWidget *w) {
            return area->viewport()->rect().contains(QRect(w->mapTo(area->viewport(), QPoint(0, 0)), w->size()));
        };
        QVERIFY(!shown(number));
        QTest::mouseClick(saveMore, Qt::LeftButton);
        QTRY_VERIFY(shown(number));
        QVERIFY(number->lineEdit()->hasFocus());
        QCOMPARE(number->errorText(), QStringLiteral("Please enter invoice number"));
        QVERIFY(storedInvoices().isEmpty());
    }

    void fieldChecks_data()
    {
        QTest::addColumn<QString>("billType");
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("renter name") << "House Rent" << "clientName" << "" << "Please enter customer name";
        QTest::newRow("student name") << "School" << "clientName" << "" << "Please enter student name";
        QTest::newRow("library name") << "Library" << "clientName" << "" << "Please enter student name";
        QTest::newRow("customer name") << "Other Business" << "clientName" << "" << "Please enter customer name";
        QTest::newRow("blank name passes") << "Hotel" << "clientName" << "   " << "";
        QTest::newRow("number") << "School" << "invoiceNumber" << "" << "Please enter invoice number";
        QTest::newRow("nine digits") << "School" << "clientPhone" << "987654321" << "Enter a valid 10-digit number";
        QTest::newRow("ten digits") << "School" << "clientPhone" << "9876543210" << "";
        QTest::newRow("no phone") << "School" << "clientPhone" << "" << "";
        QTest::newRow("+91 spaced") << "School" << "clientPhone" << "+91 98765 43210" << "";
        QTest::newRow("foreign, twelve digits") << "School" << "clientPhone" << "+44 20 7946 0958" << "";
        QTest::newRow("rate -1") << "Hotel" << "taxRate" << "-1" << "Enter a valid rate";
        QTest::newRow("rate abc") << "Hotel" << "taxRate" << "abc" << "Enter a valid rate";
        QTest::newRow("rate NaN") << "Hotel" << "taxRate" << "NaN" << "Enter a valid rate";
        QTest::newRow("rate 150") << "Hotel" << "taxRate" << "150" << "";
        QTest::newRow("paid above total") << "School" << "paidAmount" << "1500.01" << "Paid cannot exceed total";
        QTest::newRow("paid equal to total") << "School" << "paidAmount" << "1500" << "";
        QTest::newRow("paid Infinity") << "School" << "paidAmount" << "Infinity" << "Enter a valid amount";
        QTest::newRow("paid grouped") << "GST Bill" << "paidAmount" << "1,000" << "";
        QTest::newRow("paid grouped above total") << "GST Bill" << "paidAmount" << "1,500.01" << "Paid cannot exceed total";
        QTest::newRow("paid half a paisa") << "GST Bill" << "paidAmount" << "10.005" << "Enter a valid amount";
        QTest::newRow("paid exponent") << "GST Bill" << "paidAmount" << "1e3" << "Enter a valid amount";
    }

    void fieldChecks()
    {
        QFETCH(QString, billType);
        QFETCH(QString, fieldName);
        QFETCH(QString, value);
        QFETCH(QString, message);
        InvoiceFormScreen *f = open(std::nullopt, billType);
        type(f, "clientName", QStringLiteral("Someone"));
        f->rows().first()->priceField()->setText(QStringLiteral("1500"));
        f->field(fieldName)->setText(value);
        QCOMPARE(f->field(fieldName)->errorText(), QString()); // typing never validates
        QCOMPARE(f->validateForm(), message.isEmpty());
        QCOMPARE(f->field(fieldName)->errorText(), message);
    }

    // The phone field holds what the bill stores: pasted or typed text cleaned by the phone rule.
    void phoneIsCleanedAsPutIn_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("held");
        QTest::newRow("pasted +91") << "+91 98765 43210" << true << "9876543210";
        QTest::newRow("typed 0091") << "0091-98765-43210" << false << "9876543210";
        QTest::newRow("pasted landline of eleven") << "2226 1234 567" << true << "22261234567";
        QTest::newRow("pasted words refused") << "Mob 98765" << true << "";
    }

    void phoneIsCleanedAsPutIn()
    {
        QFETCH(QString, text);
        QFETCH(bool, pasted);
        QFETCH(QString, held);
        InvoiceFormScreen *f = open(std::nullopt, QStringLiteral("Other Business"));
        QLineEdit *edit = f->field(QStringLiteral("clientPhone"))->lineEdit();
        edit->setFocus();
        if (pasted)
            edit->insert(text);
        else
            QTest::keyClicks(edit, text);
        QCOMPARE(f->field(QStringLiteral("clientPhone"))->text(), held);
        QCOMPARE(error(f, "clientPhone").isEmpty(), !held.isEmpty());
    }

    void discountChecksAndLines()
    {
        InvoiceFormScreen *f = open(std::nullopt, QStringLiteral("Hotel"));
        type(f, "clientName", QStringLiteral("Guest"));
        f->rows().first()->priceField()->setText(QStringLiteral("1000"));
        type(f, "taxRate", QStringLiteral("18"));
        auto *discountLine = f->findChild<QLabel *>(QStringLiteral("discountAmount"));
        QVERIFY(!discountLine->isVisibleTo(f));
        TextField *value = f->field(QStringLiteral("discountValue"));
        QVERIFY(!value->isEnabled());

        f->_setDiscountType(QStringLiteral("percentage"));
        QVERIFY(value->isEnabled());
        type(f, "discountValue", QStringLiteral("100.5"));
        QVERIFY(!f->validateForm());
        QCOMPARE(value->errorText(), QStringLiteral("Max 100%"));
        type(f, "discountValue", QStringLiteral("10"));
        QVERIFY(f->validateForm());
        // The discount comes off before tax: 18 % of 900.
        QCOMPARE(f->discountAmount(), 100.0);
        QCOMPARE(f->taxAmount(), 162.0);
        QCOMPARE(f->total(), 1062.0);
        QVERIFY(discountLine->isVisibleTo(f));
        QCOMPARE(discountLine->text(), QStringLiteral("-₹100.00"));

        // A fixed discount takes at most the subtotal, never the tax.
        f->_setDiscountType(QStringLiteral("fixed"));
        type(f, "discountValue", QStringLiteral("1180"));
        QCOMPARE(f->total(), 0.0);
        QVERIFY(!f->validateForm());
        QCOMPARE(value->errorText(), QStringLiteral("Discount cannot exceed the bill amount"));
        type(f, "discountValue", QStringLiteral("1000"));
        QVERIFY(f->validateForm());
        QCOMPARE(f->total(), 0.0);

        // Back to none: the field empties and is disabled.
        f->_setDiscountType(QStringLiteral("none"));
        QCOMPARE(value->text(), QString());
        QVERIFY(!value->isEnabled());
        QCOMPARE(f->total(), 1180.0);
        QVERIFY(!discountLine->isVisibleTo(f));
    }

    // The card's tax rows, caption and amount, in order.
    static QStringList taxRowsShown(InvoiceFormScreen *f)
    {
        QStringList rows;
        const QList<QLabel *> captions = f->findChildren<QLabel *>(QStringLiteral("taxCaption"));
        const QList<QLabel *> amounts = f->findChildren<QLabel *>(QStringLiteral("taxAmount"));
        for (qsizetype i = 0; i < captions.size() && i < amounts.size(); ++i)
            if (captions[i]->isVisibleTo(f))
                rows << captions[i]->text() + QLatin1Char(' ') + amounts[i]->text();
        return rows;
    }

    // The totals card shows the tax rows the printed bill shows: per rate, each half at half
    // the rate rounded on its own, IGST for a customer of another state.
    void gstBillTotalsCard()
    {
        ShopProfile shop = completeProfile();
        shop.gstNumber = QStringLiteral("27ABCDE1234F1Z0");
        profile->saveProfile(shop);
        InvoiceFormScreen *f = open(std::nullopt, QStringLiteral("GST Bill"));
        QWidget *taxLines = f->findChild<QWidget *>(QStringLiteral("taxLines"));
        QVERIFY(!taxLines->isVisibleTo(f)); // no tax, no tax lines
        InvoiceItemRow *first = f->rows().first();
        first->descriptionField()->setText(QStringLiteral("Basmati Rice (25 kg bag)"));
        first->priceField()->setText(QStringLiteral("2138.93"));
        first->gstField()->setText(QStringLiteral("5"));
        QVERIFY(taxLines->isVisibleTo(f));
        // 2,138.93 x 2.5 % = 53.47325 -> 53.47 each; the tax is their sum.
        QCOMPARE(taxRowsShown(f), (QStringList{QStringLiteral("CGST (2.50%) ₹53.47"), QStringLiteral("SGST (2.50%) ₹53.47")}));
        QCOMPARE(f->findChild<QLabel *>(QStringLiteral("gstAmount"))->text(), QStringLiteral("₹106.94"));

        f->_addEmptyItem();
        InvoiceItemRow *second = f->rows().at(1);
        second->descriptionField()->setText(QStringLiteral("Sunflower Oil (15 L tin)"));
        second->priceField()->setText(QStringLiteral("1000"));
        second->gstField()->setText(QStringLiteral("18"));
        QCOMPARE(taxRowsShown(f),
                 (QStringList{QStringLiteral("Taxable @ 5% ₹2,138.93"), QStringLiteral("CGST @ 2.5% ₹53.47"),
                              QStringLiteral("SGST @ 2.5% ₹53.47"), QStringLiteral("Taxable @ 18% ₹1,000.00"),
                              QStringLiteral("CGST @ 9% ₹90.00"), QStringLiteral("SGST @ 9% ₹90.00")}));
        QCOMPARE(f->taxAmount(), 286.94);

        // A customer registered in Karnataka: IGST, 2,138.93 x 5 % = 106.9465 -> 106.95.
        type(f, "clientGst", QStringLiteral("29AAACS1234K1ZD"));
        QCOMPARE(taxRowsShown(f),
                 (QStringList{QStringLiteral("Taxable @ 5% ₹2,138.93"), QStringLiteral("IGST @ 5% ₹106.95"),
                              QStringLiteral("Taxable @ 18% ₹1,000.00"), QStringLiteral("IGST @ 18% ₹180.00")}));
        QCOMPARE(f->taxAmount(), 286.95);
        const Invoice bill = f->_buildCurrentInvoice(QStringLiteral("079"));
        QCOMPARE(bill.taxAmount, 286.95);
        QCOMPARE(bill.cgstAmount, std::optional<double>(0));
        QCOMPARE(bill.sgstAmount, std::optional<double>(0));
        QCOMPARE(bill.total, 3425.88);

        // An emptied GST field keeps the rate the line holds.
        type(f, "clientGst", QString());
        first->gstField()->setText(QString());
        QCOMPARE(f->items().first().itemGstRate, std::optional<double>(5));
        QCOMPARE(f->taxAmount(), 286.94);
    }

    void nonGstTaxLineFollowsTheRate()
    {
        InvoiceFormScreen *f = open(std::nullopt, QStringLiteral("Restaurant"));
        QWidget *taxLines = f->findChild<QWidget *>(QStringLiteral("taxLines"));
        f->rows().first()->priceField()->setText(QStringLiteral("200"));
        QVERIFY(!taxLines->isVisibleTo(f));
        type(f, "taxRate", QStringLiteral("5"));
        QVERIFY(taxLines->isVisibleTo(f));
        QCOMPARE(f->taxAmount(), 10.0);
        type(f, "taxRate", QStringLiteral("0"));
        QVERIFY(!taxLines->isVisibleTo(f));
        type(f, "paidAmount", QStringLiteral("50"));
        QCOMPARE(text(f, "dueAmount"), QStringLiteral("150.00"));
    }

    void addRemoveAndReorderRows()
    {
        InvoiceFormScreen *f = open(std::nullopt, QStringLiteral("GST Bill"));
        f->_addEmptyItem();
        f->_addEmptyItem();
        const QStringList units = names("Kg|Other|Box");
        for (int i = 0; i < 3; ++i) {
            InvoiceItemRow *row = f->rows().at(i);
            row->descriptionField()->setText(QStringLiteral("Row %1").arg(i + 1));
            row->quantityField()->setText(QString::number(i + 1));
            row->priceField()->setText(QStringLiteral("10"));
            row->gstField()->setText(QString::number(5 * (i + 1)));
            row->hsnField()->setText(QStringLiteral("HSN%1").arg(i + 1));
            row->unitCombo()->setCurrentText(units[i]);
            emit row->unitCombo()->activated(row->unitCombo()->currentIndex());
        }
        f->rows().at(1)->customUnitField()->setText(QStringLiteral("Dozen"));
        QVERIFY(f->rows().at(1)->customUnitField()->isVisibleTo(f));
        QVERIFY(!f->rows().at(0)->customUnitField()->isVisibleTo(f));
        QCOMPARE(f->subtotal(), 60.0);

        // Dragging the first row to the end reports 3 and lands it last.
        f->_reorderItems(0, 3);
        QStringList order;
        for (const InvoiceItem &l : f->items())
            order << l.description;
        QCOMPARE(order, names("Row 2|Row 3|Row 1"));
        QCOMPARE(f->rows().at(0)->unit(), QStringLiteral("Other"));
        QCOMPARE(f->rows().at(0)->customUnitField()->text(), QStringLiteral("Dozen"));
        QCOMPARE(f->rows().at(2)->badge()->text(), QStringLiteral("3"));
        QCOMPARE(f->rows().at(2)->descriptionField()->text(), QStringLiteral("Row 1"));
        QCOMPARE(f->subtotal(), 60.0);

        // Removing the middle row leaves the others with their own values.
        QTest::mouseClick(f->rows().at(1)->removeButton(), Qt::LeftButton);
        QTRY_COMPARE(f->rows().size(), 2);
        QCOMPARE(f->items().size(), 2);
        QCOMPARE(f->items().at(0).description, QStringLiteral("Row 2"));
        QCOMPARE(f->items().at(0).hsnSacCode, std::optional<QString>(QStringLiteral("HSN2")));
        QCOMPARE(f->items().at(0).itemGstRate, std::optional<double>(10));
        QCOMPARE(f->items().at(1).description, QStringLiteral("Row 1"));
        QCOMPARE(f->items().at(1).quantityType, QStringLiteral("Kg"));
        QCOMPARE(f->rows().at(1)->badge()->text(), QStringLiteral("2"));
        QCOMPARE(f->subtotal(), 30.0); // 2 x 10 + 1 x 10
        QCOMPARE(f->taxAmount(), 20 * 0.10 + 10 * 0.05);

        // Editing a row after the moves still recomputes that row.
        f->rows().at(1)->quantityField()->setText(QStringLiteral("4"));
        QCOMPARE(f->items().at(1).total, 40.0);
        QCOMPARE(f->rows().at(1)->amountLabel()->text(), QStringLiteral("₹40.00"));

        // Removing every row leaves none; the add button brings a blank one back.
        f->_removeItem(0);
        f->_removeItem(0);
        QCOMPARE(f->rows().size(), 0);
        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("addItem")), Qt::LeftButton);
        QCOMPARE(f->rows().size(), 1);
        QCOMPARE(f->rows().first()->unit(), QStringLiteral("Pcs"));
    }

    void dragHandleReorders()
    {
        InvoiceFormScreen *f = open(std::nullopt, QStringLiteral("Hotel"));
        QCoreApplication::processEvents();
        ItemRowList *list = f->rowList();
        QLabel *handle = f->rows().first()->dragHandle();
        const QPoint start = handle->rect().center();
        const QPoint end = handle->mapFrom(list, QPoint(10, list->height() - 2));
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        QTest::mouseMove(handle, start + QPoint(0, 20));
        QTest::mouseMove(handle, end);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, end);
        QStringList order;
        for (const InvoiceItem &l : f->items())
            order << l.description;
        QCOMPARE(order, names("Room Service|Additional Services|Room Charge"));
    }

    void clearStartsANewBill()
    {
        InvoiceFormScreen *f = open(std::nullopt, QStringLiteral("House Rent"));
        type(f, "clientName", QStringLiteral("Ravi"));
        type(f, "fathersName", QStringLiteral("Mohan"));
        type(f, "aadharNo", QStringLiteral("1234"));
        type(f, "taxRate", QStringLiteral("12"));
        f->_setDiscountType(QStringLiteral("fixed"));
        type(f, "discountValue", QStringLiteral("5"));
        f->rows().first()->priceField()->setText(QStringLiteral("800"));
        type(f, "invoiceNumber", QString());
        f->validateForm();
        QVERIFY(!error(f, "invoiceNumber").isEmpty());

        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("quickClear")), Qt::LeftButton);
        QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Form cleared"));
        QCOMPARE(error(f, "invoiceNumber"), QString());
        QCOMPARE(text(f, "invoiceNumber"), QStringLiteral("001"));
        QCOMPARE(text(f, "clientName"), QString());
        QCOMPARE(text(f, "aadharNo"), QString());
        QCOMPARE(text(f, "taxRate"), QStringLiteral("0"));
        QCOMPARE(text(f, "dueAmount"), QStringLiteral("0.00"));
        QCOMPARE(f->rows().size(), 1);
        QCOMPARE(f->rows().first()->descriptionField()->text(), QString());
        QCOMPARE(f->rows().first()->quantityField()->text(), QStringLiteral("1.0"));
        // These stay as they were.
        QCOMPARE(text(f, "fathersName"), QStringLiteral("Mohan"));
        QCOMPARE(text(f, "discountValue"), QStringLiteral("5"));
        QCOMPARE(f->discountType(), QStringLiteral("fixed"));
    }

    void saveStopsWithoutAValidItem()
    {
        profile->saveProfile(completeProfile());
        InvoiceFormScreen *f = open(std::nullopt, QStringLiteral("Other Business"));
        type(f, "clientName", QStringLiteral("Walk-in"));
        QVERIFY(!waitForTask(f->_saveInvoice()));
        QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Please add at least one valid item"));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
        f->_removeItem(0);
        QVERIFY(!waitForTask(f->_saveInvoice()));
        QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Please add at least one valid item"));
        QVERIFY(storedInvoices().isEmpty());
        QVERIFY(!f->isSaving());
    }

    // What the one amount reader cannot read (an exponent, more than a bill holds) stops the
    // save with the fields' own words; the texts stay as typed.
    void saveRefusesAnUnreadableAmount()
    {
        profile->saveProfile(completeProfile());
        InvoiceFormScreen *f = open(std::nullopt, QStringLiteral("Other Business"));
        type(f, "clientName", QStringLiteral("Walk-in"));
        InvoiceItemRow *row = f->rows().first();
        row->descriptionField()->setText(QStringLiteral("Bulk order"));
        row->quantityField()->setText(QStringLiteral("1e200"));
        row->priceField()->setText(QStringLiteral("1,00,00,00,00,000"));
        QVERIFY(!waitForTask(f->_saveInvoice()));
        QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Please fill in the required data"));
        QCOMPARE(row->quantityField()->errorText(), QStringLiteral("Invalid quantity"));
        QCOMPARE(row->priceField()->errorText(), QStringLiteral("Invalid price"));
        QCOMPARE(row->quantityField()->text(), QStringLiteral("1e200"));
        QVERIFY(!waitForTask(f->_saveCurrentInvoiceForAction()).has_value());
        QVERIFY(storedInvoices().isEmpty());
        QVERIFY(!f->isSaving());

        // Corrected, the same form saves: 2 x 1,00,000 = 2,00,000.
        row->quantityField()->setText(QStringLiteral("2"));
        row->priceField()->setText(QStringLiteral("1,00,000"));
        QVERIFY(waitForTask(f->_saveInvoice(true)));
        QCOMPARE(storedInvoices().size(), 1);
        QCOMPARE(storedInvoices().first().total, 200000.0);
        waitForPopupToClose();
    }

    void typedWorkAsksBeforeLeaving_data()
    {
        QTest::addColumn<bool>("closeWindow"); // else Back
        QTest::addColumn<QString>("typed");    // into Paid Amount, "" for nothing
        QTest::addColumn<bool>("savedFirst");
        QTest::addColumn<bool>("discard");     // the answer, if asked
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("left");
        QTest::newRow("back, typed, kept") << false << "1,000" << false << false << true << false;
        QTest::newRow("back, typed, discarded") << false << "1,000" << false << true << true << true;
        QTest::newRow("back, nothing typed") << false << "" << false << true << false << true;
        QTest::newRow("back, typed and saved") << false << "1,000" << true << true << false << true;
        QTest::newRow("close, typed, kept") << true << "250.50" << false << false << true << false;
        QTest::newRow("close, typed, discarded") << true << "250.50" << false << true << true << true;
        QTest::newRow("close, nothing typed") << true << "" << false << true << false << true;
    }

    // Typed work is not thrown away without a question: Back and closing the window ask
    // "Discard this bill?" while a field holds what the user typed since the last save.
    void typedWorkAsksBeforeLeaving()
    {
        QFETCH(bool, closeWindow);
        QFETCH(QString, typed);
        QFETCH(bool, savedFirst);
        QFETCH(bool, discard);
        QFETCH(bool, asked);
        QFETCH(bool, left);
        profile->saveProfile(completeProfile());
        InvoiceFormScreen *f = open(std::nullopt, QStringLiteral("Other Business"));
        InvoiceItemRow *row = f->rows().first();
        row->descriptionField()->setText(QStringLiteral("Ashirvaad Atta 10kg"));
        row->quantityField()->setText(QStringLiteral("2"));
        row->priceField()->setText(QStringLiteral("612.345"));
        type(f, "clientName", QStringLiteral("Meena Kumari Sharma"));
        QLineEdit *paid = f->field(QStringLiteral("paidAmount"))->lineEdit();
        paid->setFocus();
        QTest::keyClicks(paid, typed);
        if (savedFirst) {
            QVERIFY(waitForTask(f->_saveInvoice(true)));
            waitForPopupToClose();
        }
        leaveTypedWork(window.get(), f, closeWindow, discard, asked, left, QStringLiteral("Discard this bill?"));
        if (QTest::currentTestFailed())
            return;
        if (!left) {
            // Kept: the typed text is still there, and the question comes again next time.
            QCOMPARE(f->field(QStringLiteral("paidAmount"))->text(), typed);
            QVERIFY(f->hasTypedWork());
        }
    }

    void saveBillWithInvalidFieldsOnlyMarksThem()
    {
        profile->saveProfile(completeProfile());
        InvoiceFormScreen *f = open(std::nullopt, QStringLiteral("School"));
        const QString before = SnackBar::lastMessage();
        QTest::mouseClick(f->saveButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(error(f, "clientName"), QStringLiteral("Please enter student name"));
        QCOMPARE(SnackBar::lastMessage(), before);
        QVERIFY(!popped->has_value());
        QVERIFY(storedInvoices().isEmpty());
    }

    void incompleteProfileAsksForIt()
    {
        InvoiceFormScreen *f = open(std::nullopt, QStringLiteral("School"));
        type(f, "clientName", QStringLiteral("Asha"));
        f->rows().first()->priceField()->setText(QStringLiteral("100"));

        // Cancel: nothing stored, the form as it was.
        Dialogs::setNextAnswer(false);
        QVERIFY(!waitForTask(f->_saveInvoice()));
        QCOMPARE(Dialogs::lastTitle(), QStringLiteral("Profile Required"));
        QVERIFY(storedInvoices().isEmpty());
        QVERIFY(!f->isSaving());
        QVERIFY(f->saveButton()->isEnabled());

        // "Go to Profile" opens the profile page over the form.
        Dialogs::setNextAnswer(true);
        QTest::mouseClick(f->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<ProfileScreen *>(window->navigator()->top()));
        auto *profileScreen = qobject_cast<ProfileScreen *>(window->navigator()->top());
        QVERIFY(!profileScreen->isSetup());
        QCOMPARE(profileScreen->scaffold()->appBar()->title(), QStringLiteral("Edit Profile"));
        QVERIFY(storedInvoices().isEmpty());
        QVERIFY(!popped->has_value());
        window->navigator()->pop();
        QCOMPARE(window->navigator()->top(), f);
        QCOMPARE(f->rows().size(), 8);
        QCOMPARE(text(f, "clientName"), QStringLiteral("Asha"));
        QCOMPARE(text(f, "invoiceNumber"), QStringLiteral("001"));

        // With the profile complete the same form saves.
        profile->saveProfile(completeProfile());
        QTest::mouseClick(f->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(popped->has_value());
        QCOMPARE(storedInvoices().size(), 1);
        waitForPopupToClose();
    }

    void secondPressWhileSavingDoesNothing()
    {
        InvoiceFormScreen *f = open(std::nullopt, QStringLiteral("Tuition"));
        type(f, "clientName", QStringLiteral("Kiran"));
        // The profile question stays open: the save is running.
        QTest::mouseClick(f->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(Overlay::topOf(window.get()));
        Overlay *question = Overlay::topOf(window.get());
        QVERIFY(f->isSaving());
        QVERIFY(!f->saveButton()->isEnabled());
        f->saveBill();
        QVERIFY(!waitForTask(f->_saveInvoice()));
        // (A quick action pressed now waits for this save: tst_bill_entry_pickers.)
        QCOMPARE(Overlay::topOf(window.get()), question); // no second question
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
        QTRY_VERIFY(!f->isSaving());
        QVERIFY(storedInvoices().isEmpty());
    }

    void newBillTakesCatalogueStockOnce()
    {
        profile->saveProfile(completeProfile());
        DatabaseHelper::instance().insertItem(ItemProvider::_itemToMap(catalogueItem("pen", "Pen", 10)));
        DatabaseHelper::instance().insertItem(ItemProvider::_itemToMap(catalogueItem("ink", "Ink", 5)));
        EstimateProvider *estimates = tree->get<EstimateProvider>();
        Estimate estimate;
        estimate.estimateNumber = QStringLiteral("EST-1");
        estimate.clientName = QStringLiteral("Meena");
        estimate.date = QDateTime::currentDateTime();
        estimate.expiryDate = estimate.date.addDays(7);
        const qint64 estimateId = estimates->addEstimate(estimate);

        // An unsaved bill from an estimate: two catalogue rows and one typed row.
        Invoice converted;
        converted.invoiceNumber = QStringLiteral("014");
        converted.clientName = QStringLiteral("Meena");
        converted.companyName = QStringLiteral("Old Name");
        converted.date = QDateTime(QDate(2024, 1, 5), QTime(10, 0));
        converted.items = {line(QStringLiteral("Pen"), 2, 50, QStringLiteral("pen")),
                           line(QStringLiteral("Ink"), 1.5, 50, QStringLiteral("ink")),
                           line(QStringLiteral("Cover"), 1, 20)};
        InvoiceFormScreen *f = open(converted, std::nullopt, estimateId);
        QCOMPARE(f->appBar()->title(), QStringLiteral("New Invoice"));
        QCOMPARE(text(f, "invoiceNumber"), QStringLiteral("014"));
        QCOMPARE(f->subtotal(), 195.0);

        sync->clear();
        QTest::mouseClick(f->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(popped->has_value());
        QCOMPARE(stockOf(QStringLiteral("pen")), 8.0);
        QCOMPARE(stockOf(QStringLiteral("ink")), 3.5);
        QCOMPARE(sync->calls().count(QStringLiteral("markDirty:items")), 1); // one stock update
        const QList<Invoice> stored = storedInvoices();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().companyName, QStringLiteral("Old Name")); // an opened bill keeps its company
        QCOMPARE(stored.first().date.date(), QDate(2024, 1, 5));
        QVERIFY(!stored.first().billType);
        QVERIFY(DatabaseHelper::instance().getAllEstimates().isEmpty());
        QVERIFY(sync->calls().contains(QStringLiteral("markDirty:estimates")));
        waitForPopupToClose();
    }

    void refusedStockUpdateIsRetriedOnce()
    {
        profile->saveProfile(completeProfile());
        const char *ids[] = {"pen", "ink", "pad", "tag", "box"};
        Invoice bill;
        bill.invoiceNumber = QStringLiteral("031");
        bill.clientName = QStringLiteral("Meena");
        bill.date = QDateTime(QDate(2024, 3, 1), QTime(10, 0));
        for (const char *id : ids) {
            DatabaseHelper::instance().insertItem(ItemProvider::_itemToMap(catalogueItem(id, id, 10)));
            bill.items << line(QString::fromLatin1(id), 2, 50, QString::fromLatin1(id));
        }
        // The database refuses the third item's stock write.
        DatabaseHelper::instance().execute(QStringLiteral(
            "CREATE TRIGGER refuse_pad BEFORE UPDATE ON items WHEN NEW.id = 'pad' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        InvoiceFormScreen *f = open(bill, std::nullopt);

        QVERIFY(!waitForTask(f->_saveInvoice(true)));
        QVERIFY(SnackBar::lastMessage().startsWith(QLatin1String("Error saving bill")));
        for (const char *id : ids)
            QCOMPARE(stockOf(QString::fromLatin1(id)), 10.0);
        QCOMPARE(storedInvoices().size(), 0); // the bill goes with its stock or not at all

        // Saved again once the write goes through: each item gives 2, once.
        DatabaseHelper::instance().execute(QStringLiteral("DROP TRIGGER refuse_pad"));
        QVERIFY(waitForTask(f->_saveInvoice(true)));
        for (const char *id : ids)
            QCOMPARE(stockOf(QString::fromLatin1(id)), 8.0);
        QCOMPARE(storedInvoices().size(), 1);
        waitForPopupToClose();
    }

    void convertedEstimateIsDeletedOnce()
    {
        profile->saveProfile(completeProfile());
        EstimateProvider *estimates = tree->get<EstimateProvider>();
        Estimate estimate;
        estimate.estimateNumber = QStringLiteral("EST-2");
        estimate.clientName = QStringLiteral("Farhan");
        estimate.date = QDateTime::currentDateTime();
        estimate.expiryDate = estimate.date.addDays(7);
        const qint64 estimateId = estimates->addEstimate(estimate);
        Invoice converted;
        converted.invoiceNumber = QStringLiteral("015");
        converted.clientName = QStringLiteral("Farhan");
        converted.date = QDateTime(QDate(2024, 1, 6), QTime(10, 0));
        converted.items = {line(QStringLiteral("Tiles"), 4, 250)};
        InvoiceFormScreen *f = open(converted, std::nullopt, estimateId);

        sync->clear();
        QVERIFY(waitForTask(f->_saveInvoice(true)));
        waitForPopupToClose();
        QVERIFY(!f->estimateId());
        QVERIFY(DatabaseHelper::instance().getAllEstimates().isEmpty());

        // The next bill of the same form is a bill of its own.
        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("quickClear")), Qt::LeftButton);
        type(f, "clientName", QStringLiteral("Walk-in"));
        f->rows().first()->descriptionField()->setText(QStringLiteral("Grout"));
        f->rows().first()->priceField()->setText(QStringLiteral("90"));
        QSignalSpy estimateChanges(estimates, &StateHolder::changed);
        QVERIFY(waitForTask(f->_saveInvoice(true)));
        waitForPopupToClose();
        QCOMPARE(sync->calls().filter(QStringLiteral("queueDelete:estimates:")).size(), 1);
        QCOMPARE(estimateChanges.count(), 0);
        QCOMPARE(storedInvoices().size(), 2);
    }

    void editingRestoresThenTakesStock()
    {
        profile->saveProfile(completeProfile());
        DatabaseHelper::instance().insertItem(ItemProvider::_itemToMap(catalogueItem("rice", "Rice", 7)));
        Invoice bill;
        bill.invoiceNumber = QStringLiteral("021");
        bill.clientName = QStringLiteral("Gupta");
        bill.companyName = QStringLiteral("Sharma Stores");
        bill.date = QDateTime(QDate(2024, 2, 1), QTime(9, 0));
        bill.dueDate = bill.date.addDays(30);
        bill.billType = QStringLiteral("Other Business");
        bill.paidAmount = 500;
        bill.dueAmount = 1000;
        bill.items = {line(QStringLiteral("Rice"), 3, 50, QStringLiteral("rice"))};
        bill.fromTime = QStringLiteral("2:30 PM");
        bill.toTime = QStringLiteral("1430"); // unreadable: opens as none
        bill.feeFromMonth = QStringLiteral("2024-04-10T00:00:00.000");
        bill.feeToMonth = QStringLiteral("June");
        const qint64 id = invoices()->addInvoice(bill);
        const Invoice stored = DatabaseHelper::instance().getInvoice(id).value();
        QVERIFY(stored.remoteId);

        InvoiceFormScreen *f = open(stored, QStringLiteral("Other Business"));
        QCOMPARE(f->appBar()->title(), QStringLiteral("Edit Invoice"));
        QCOMPARE(text(f, "paidAmount"), QStringLiteral("500.0"));
        QCOMPARE(text(f, "dueAmount"), QStringLiteral("0.00")); // recomputed from the rows
        QCOMPARE(f->timingFrom(), std::optional<QTime>(QTime(14, 30)));
        QCOMPARE(text(f, "date"), QStringLiteral("01 Feb 2024"));
        QCOMPARE(text(f, "timingFrom"), QStringLiteral("2:30 PM"));
        QCOMPARE(text(f, "timingTo"), QString());
        QCOMPARE(text(f, "feeFromMonth"), QStringLiteral("Apr 2024"));
        QCOMPARE(text(f, "feeToMonth"), QString());
        f->rows().first()->quantityField()->setText(QStringLiteral("5"));
        QCOMPARE(text(f, "dueAmount"), QStringLiteral("0.00"));
        type(f, "paidAmount", QStringLiteral("100"));
        QCOMPARE(text(f, "dueAmount"), QStringLiteral("150.00"));

        QTest::mouseClick(f->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(popped->has_value());
        QTRY_VERIFY(Overlay::topOf(window.get()));
        QCOMPARE(Overlay::topOf(window.get())->accessibleName(), QStringLiteral("Invoice Updated Successfully"));
        QCOMPARE(stockOf(QStringLiteral("rice")), 5.0); // 3 back, 5 taken
        const Invoice updated = DatabaseHelper::instance().getInvoice(id).value();
        QCOMPARE(storedInvoices().size(), 1);
        QCOMPARE(updated.items.first().quantity, 5.0);
        QCOMPARE(updated.remoteId, stored.remoteId);
        QCOMPARE(updated.syncState, QStringLiteral("updated"));
        QCOMPARE(updated.date.date(), QDate(2024, 2, 1));
        QCOMPARE(updated.fromTime, std::optional<QString>(QStringLiteral("2:30 PM")));
        QVERIFY(!updated.toTime);
        QCOMPARE(updated.feeFromMonth, std::optional<QString>(QStringLiteral("2024-04-10T00:00:00.000")));
        QCOMPARE(updated.feeToMonth, std::optional<QString>(QString()));
        QCOMPARE(updated.status, QStringLiteral("Pending"));
        QCOMPARE(popped->value().value<Invoice>().id, std::optional<qint64>(id));
        waitForPopupToClose();
    }

    void quickActionSaveThenSaveBillKeepsOneBill()
    {
        profile->saveProfile(completeProfile());
        DatabaseHelper::instance().insertItem(ItemProvider::_itemToMap(catalogueItem("soap", "Soap", 20)));
        Invoice start;
        start.invoiceNumber = QStringLiteral("005");
        start.clientName = QStringLiteral("Lata");
        start.items = {line(QStringLiteral("Soap"), 4, 30, QStringLiteral("soap"))};
        InvoiceFormScreen *f = open(start, QStringLiteral("Other Business"));

        // Two output actions store one bill and take the stock once.
        const std::optional<Invoice> first = waitForTask(f->_saveCurrentInvoiceForAction());
        QVERIFY(first && first->id);
        QCOMPARE(stockOf(QStringLiteral("soap")), 16.0);
        const std::optional<Invoice> second = waitForTask(f->_saveCurrentInvoiceForAction());
        QVERIFY(second);
        QCOMPARE(second->id, first->id);
        QCOMPARE(stockOf(QStringLiteral("soap")), 16.0);
        QCOMPARE(storedInvoices().size(), 1);
        const QString remoteId = DatabaseHelper::instance().getInvoice(*first->id)->remoteId.value();
        QCOMPARE(second->remoteId, std::optional<QString>(remoteId));
        QCOMPARE(f->savedInvoiceNumber(), std::optional<QString>(QStringLiteral("005")));

        // Save Bill then updates that bill and settles the stock by the difference.
        f->rows().first()->quantityField()->setText(QStringLiteral("6"));
        QTest::mouseClick(f->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(popped->has_value());
        QCOMPARE(storedInvoices().size(), 1);
        const Invoice stored = DatabaseHelper::instance().getInvoice(*first->id).value();
        QCOMPARE(stored.items.first().quantity, 6.0);
        QCOMPARE(stored.remoteId, std::optional<QString>(remoteId));
        QCOMPARE(stockOf(QStringLiteral("soap")), 14.0);
        QTRY_VERIFY(Overlay::topOf(window.get()));
        QCOMPARE(Overlay::topOf(window.get())->accessibleName(), QStringLiteral("Invoice Saved Successfully"));
        waitForPopupToClose();
    }

    void quickActionOnAStoredBillSettlesStock()
    {
        profile->saveProfile(completeProfile());
        DatabaseHelper::instance().insertItem(ItemProvider::_itemToMap(catalogueItem("tea", "Tea", 9)));
        Invoice bill;
        bill.invoiceNumber = QStringLiteral("030");
        bill.date = bill.dueDate = QDateTime(QDate(2024, 3, 1), QTime(9, 0));
        bill.clientName = QStringLiteral("Iqbal");
        bill.items = {line(QStringLiteral("Tea"), 1, 100, QStringLiteral("tea"))};
        const qint64 id = invoices()->addInvoice(bill);
        InvoiceFormScreen *f = open(DatabaseHelper::instance().getInvoice(id).value(), QStringLiteral("Hotel"));
        f->rows().first()->quantityField()->setText(QStringLiteral("3"));
        // The stored bill and the stock it took change together, whichever save writes it.
        QVERIFY(waitForTask(f->_saveCurrentInvoiceForAction()));
        QCOMPARE(stockOf(QStringLiteral("tea")), 7.0);
        QCOMPARE(DatabaseHelper::instance().getInvoice(id)->items.first().quantity, 3.0);
        // Save Bill then finds nothing more to settle.
        QTest::mouseClick(f->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(popped->has_value());
        QCOMPARE(stockOf(QStringLiteral("tea")), 7.0);
        QCOMPARE(storedInvoices().size(), 1);
        waitForPopupToClose();
    }

    void failedStockUpdateThenSaveAgainKeepsOneBill()
    {
        profile->saveProfile(completeProfile());
        DatabaseHelper::instance().insertItem(ItemProvider::_itemToMap(catalogueItem("oil", "Oil", 10)));
        Invoice start;
        start.invoiceNumber = QStringLiteral("009");
        start.clientName = QStringLiteral("Nisha");
        start.items = {line(QStringLiteral("Oil"), 2, 120, QStringLiteral("oil"))};
        InvoiceFormScreen *f = open(start, std::nullopt);
        DatabaseHelper::instance().execute(QStringLiteral(
            "CREATE TEMP TRIGGER stock_fails BEFORE UPDATE ON items BEGIN SELECT RAISE(ABORT, 'disk is full'); END"));

        QTest::mouseClick(f->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(SnackBar::lastMessage().startsWith(QStringLiteral("Error saving bill: ")));
        QTRY_VERIFY(!f->isSaving());
        QVERIFY(!popped->has_value());
        QCOMPARE(storedInvoices().size(), 0); // undone with the stock
        QCOMPARE(stockOf(QStringLiteral("oil")), 10.0);
        QVERIFY(!f->savedInvoiceId());

        // Pressed again once the store works: the same bill, stock taken once.
        DatabaseHelper::instance().execute(QStringLiteral("DROP TRIGGER stock_fails"));
        QTest::mouseClick(f->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(popped->has_value());
        QCOMPARE(storedInvoices().size(), 1);
        QCOMPARE(stockOf(QStringLiteral("oil")), 8.0);
        waitForPopupToClose();
    }

    void openedBillsKeepTheirFigures_data()
    {
        QTest::addColumn<QString>("billType");
        QTest::addColumn<double>("storedTax");
        QTest::addColumn<double>("storedTotal");
        // A Fast Bill stored by the counter screen: 10 % off 1,000, then 18 %, fully paid.
        QTest::newRow("fast bill") << QStringLiteral("Fast Bill") << 162.0 << 1062.0;
        // A bill of an older version that taxed before the discount: opened, it stays as stored.
        QTest::newRow("older hotel bill") << QStringLiteral("Hotel") << 180.0 << 1080.0;
    }

    // Opening a stored bill and saving it without a change stores the same figures.
    void openedBillsKeepTheirFigures()
    {
        QFETCH(QString, billType);
        QFETCH(double, storedTax);
        QFETCH(double, storedTotal);
        profile->saveProfile(completeProfile());
        Invoice start;
        start.invoiceNumber = QStringLiteral("031");
        start.clientName = QStringLiteral("Walk-in");
        start.date = QDateTime(QDate(2024, 3, 1), QTime(9, 0));
        start.dueDate = start.date.addDays(30);
        start.billType = billType;
        start.items = {line(QStringLiteral("Thali"), 2, 250), line(QStringLiteral("Lassi"), 1, 500)};
        start.subtotal = 1000;
        start.taxRate = 18;
        start.taxAmount = storedTax;
        start.discountType = QStringLiteral("percentage");
        start.discountValue = 10;
        start.discountAmount = 100;
        start.total = storedTotal;
        start.paidAmount = storedTotal;
        start.dueAmount = 0;
        start.status = QStringLiteral("Paid");
        const qint64 id = invoices()->addInvoice(start);
        InvoiceFormScreen *f = open(DatabaseHelper::instance().getInvoice(id).value(), billType);
        QCOMPARE(f->taxAmount(), storedTax);
        QCOMPARE(f->total(), storedTotal);
        QCOMPARE(text(f, "dueAmount"), QStringLiteral("0.00"));

        QTest::mouseClick(f->saveButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(popped->has_value(), Waits::kLimitMs);
        const Invoice saved = DatabaseHelper::instance().getInvoice(id).value();
        QCOMPARE(saved.taxAmount, storedTax);
        QCOMPARE(saved.total, storedTotal);
        QCOMPARE(saved.dueAmount, std::optional<double>(0));
        QCOMPARE(saved.status, QStringLiteral("Paid"));
        waitForPopupToClose();

        // A change is figured by the one rule: 20 % off 1,000, then 18 % of 800.
        InvoiceFormScreen *g = open(saved, billType);
        type(g, "discountValue", QStringLiteral("20"));
        QCOMPARE(g->taxAmount(), 144.0);
        QCOMPARE(g->total(), 944.0);
        QCOMPARE(text(g, "dueAmount"), QStringLiteral("0.00")); // paid more than the new total
    }

    // An estimate converted into a bill keeps the estimate's total: 10 % off 1,000, then 18 %.
    void convertedEstimateKeepsItsTotal()
    {
        Invoice converted;
        converted.invoiceNumber = QStringLiteral("015");
        converted.clientName = QStringLiteral("Meena");
        converted.items = {line(QStringLiteral("Tiles"), 4, 250)};
        converted.subtotal = 1000;
        converted.taxRate = 18;
        converted.taxAmount = 162;
        converted.discountType = QStringLiteral("percentage");
        converted.discountValue = 10;
        converted.discountAmount = 100;
        converted.total = 1062;
        InvoiceFormScreen *f = open(converted, std::nullopt);
        QCOMPARE(f->total(), 1062.0);
        QCOMPARE(f->_buildCurrentInvoice(QStringLiteral("015")).total, 1062.0);
    }

    void gstBillRecord()
    {
        profile->saveProfile(completeProfile());
        InvoiceFormScreen *f = open(std::nullopt, QStringLiteral("GST Bill"));
        type(f, "clientName", QStringLiteral("Kapoor Traders"));
        type(f, "clientGst", QStringLiteral("27ABCDE1234F1Z0"));
        InvoiceItemRow *first = f->rows().first();
        first->descriptionField()->setText(QStringLiteral("Tiles"));
        first->priceField()->setText(QStringLiteral("1000"));
        first->gstField()->setText(QStringLiteral("18"));
        f->_addEmptyItem();
        f->rows().at(1)->descriptionField()->setText(QStringLiteral("Grout"));
        f->rows().at(1)->priceField()->setText(QStringLiteral("500"));
        f->rows().at(1)->gstField()->setText(QStringLiteral("5"));
        type(f, "paidAmount", QStringLiteral("1534.50"));
        // 10 % off each line first: 900 at 18 % and 450 at 5 %.
        f->_setDiscountType(QStringLiteral("percentage"));
        type(f, "discountValue", QStringLiteral("10"));
        const Invoice bill = f->_buildCurrentInvoice(QStringLiteral("077"));
        QCOMPARE(bill.taxAmount, 184.5);
        QCOMPARE(bill.total, 1534.5);
        QVERIFY(qAbs(*bill.cgstRate - 184.5 / 1350 * 50) < 1e-9);
        QCOMPARE(bill.sgstRate, bill.cgstRate);
        QCOMPARE(bill.cgstAmount, std::optional<double>(92.25));
        QCOMPARE(bill.sgstAmount, std::optional<double>(92.25));
        QCOMPARE(bill.clientGstNumber, std::optional<QString>(QStringLiteral("27ABCDE1234F1Z0")));
        QCOMPARE(bill.status, QStringLiteral("Paid"));
        QCOMPARE(bill.companyName, QStringLiteral("Sharma Stores"));
        QCOMPARE(bill.invoiceNumber, QStringLiteral("077"));

        // Any other bill type carries no GST split and no GSTIN, even when one was typed.
        InvoiceFormScreen *g = open(std::nullopt, QStringLiteral("Hotel"));
        type(g, "clientGst", QStringLiteral("27ABCDE1234F1Z0"));
        type(g, "roomNo", QStringLiteral("204"));
        g->rows().first()->priceField()->setText(QStringLiteral("0.01"));
        const Invoice hotel = g->_buildCurrentInvoice(QStringLiteral("078"));
        QVERIFY(!hotel.cgstRate && !hotel.sgstAmount && !hotel.clientGstNumber);
        QCOMPARE(hotel.roomNo, std::optional<QString>(QStringLiteral("204")));
        QCOMPARE(hotel.status, QStringLiteral("Pending")); // due 0.01
        QCOMPARE(hotel.feeFromMonth, std::optional<QString>(QString()));
        QVERIFY(!hotel.fromTime);
    }

    void fathersNameByBillType_data()
    {
        QTest::addColumn<QString>("billType");
        QTest::addColumn<QString>("fieldName");
        QTest::newRow("school") << "School" << "studentFathersName";
        QTest::newRow("library") << "Library" << "fathersName";
        QTest::newRow("house rent guardian") << "House Rent" << "fathersName";
    }

    void fathersNameByBillType()
    {
        QFETCH(QString, billType);
        QFETCH(QString, fieldName);
        InvoiceFormScreen *f = open(std::nullopt, billType);
        f->field(fieldName)->setText(QStringLiteral("Suresh"));
        QCOMPARE(f->_buildCurrentInvoice(QStringLiteral("1")).fathersName, std::optional<QString>(QStringLiteral("Suresh")));
    }

    void noProfileBillIsMyBusiness()
    {
        InvoiceFormScreen *f = open(std::nullopt, std::nullopt);
        QCOMPARE(f->_buildCurrentInvoice(QStringLiteral("1")).companyName, QStringLiteral("My Business"));
    }

    void defaultPrintFormatForNewBills()
    {
        profile->setDefaultPrintFormat(QStringLiteral("modern"));
        InvoiceFormScreen *fresh = open(std::nullopt, QStringLiteral("School"));
        QCOMPARE(fresh->printFormat(), QStringLiteral("modern"));
        Invoice bill;
        bill.invoiceNumber = QStringLiteral("3");
        bill.printFormat = QStringLiteral("thermal");
        InvoiceFormScreen *opened = open(bill, QStringLiteral("School"));
        QCOMPARE(opened->printFormat(), QStringLiteral("thermal"));
    }

    void saveSchoolBillClosesWithTheBill()
    {
        profile->saveProfile(completeProfile());
        InvoiceFormScreen *f = open(std::nullopt, QStringLiteral("School"));
        type(f, "clientName", QStringLiteral("Asha Verma"));
        type(f, "studentFathersName", QStringLiteral("Vikram Verma"));
        f->rows()[1]->priceField()->setText(QStringLiteral("1500"));
        type(f, "paidAmount", QStringLiteral("500"));
        QCOMPARE(text(f, "dueAmount"), QStringLiteral("1000.00"));
        QTest::mouseClick(f->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(popped->has_value());
        const Invoice result = popped->value().value<Invoice>();
        QCOMPARE(result.clientName, QStringLiteral("Asha Verma"));
        QVERIFY(!result.id); // an added bill comes back as it was built
        QTRY_VERIFY(Overlay::topOf(window.get()));
        QCOMPARE(Overlay::topOf(window.get())->accessibleName(), QStringLiteral("Invoice Saved Successfully"));
        waitForPopupToClose();

        const QList<Invoice> stored = storedInvoices();
        QCOMPARE(stored.size(), 1);
        const Invoice &bill = stored.first();
        QCOMPARE(bill.billType, std::optional<QString>(QStringLiteral("School")));
        QCOMPARE(bill.fathersName, std::optional<QString>(QStringLiteral("Vikram Verma")));
        QCOMPARE(bill.total, 1500.0);
        QCOMPARE(bill.dueAmount, std::optional<double>(1000.0));
        QCOMPARE(bill.status, QStringLiteral("Pending"));
        QCOMPARE(bill.companyName, QStringLiteral("Sharma Stores"));
        QCOMPARE(bill.items.size(), 8);
        QCOMPARE(bill.invoiceNumber, QStringLiteral("001"));
        QVERIFY(sync->calls().contains(QStringLiteral("markDirty:invoices")));
    }
};

TAMRIVO_TEST_MAIN(TestInvoiceForm)
} // namespace tst_invoice_form
#include "tst_invoice_form.moc"
