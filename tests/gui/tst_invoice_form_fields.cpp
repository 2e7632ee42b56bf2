#include "screen_over_home.h"
#include "waits.h"

#include "home_fixture.h"
#include "recording_sync.h"
#include "test_env.h"
#include "providers/app_providers.h"
#include "providers/invoice_provider.h"
#include "providers/profile_provider.h"
#include "screens/billing/invoice_form_screen.h"
#include "screens/billing/invoice_item_row.h"
#include "services/storage/database_helper.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/root_window.h"
#include "widgets/text_field.h"
#include "test_main.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>

namespace tst_invoice_form_fields {

namespace {

// A stored bill with every text a bill type may carry filled in, whatever its own type shows:
// a bill written by another version, or on another counter, keeps them all.
Invoice storedBill(const QString &billType)
{
    Invoice bill;
    bill.invoiceNumber = QStringLiteral("045");
    bill.clientName = QStringLiteral("Asha Verma");
    bill.clientPhone = QStringLiteral("9876543210");
    bill.clientAddress = QStringLiteral("12 Station Road");
    bill.companyName = QStringLiteral("Sharma Stores");
    bill.date = QDateTime(QDate(2024, 3, 5), QTime(10, 0));
    bill.dueDate = bill.date.addDays(30);
    bill.billType = billType;
    bill.taxRate = 5;
    bill.clientGstNumber = QStringLiteral("27ABCDE1234F1Z0");
    bill.rollNo = QStringLiteral("12");
    bill.className = QStringLiteral("7");
    bill.registrationNo = QStringLiteral("R-55");
    bill.seatNo = QStringLiteral("S4");
    bill.lockerNo = QStringLiteral("L9");
    bill.roomNo = QStringLiteral("204");
    bill.section = QStringLiteral("B");
    bill.aadharNo = QStringLiteral("1234 5678 9012");
    bill.vehicleNo = QStringLiteral("MH12AB1234");
    bill.fathersName = QStringLiteral("Suresh Verma");
    bill.subtotal = 500;
    bill.taxAmount = billType == QLatin1String("GST Bill") ? 0 : 25; // a GST bill's tax is its lines'
    bill.total = bill.subtotal + bill.taxAmount;
    bill.paidAmount = 100;
    bill.dueAmount = bill.total - 100;
    InvoiceItem line;
    line.description = QStringLiteral("Fee");
    line.quantity = 2;
    line.unitPrice = 250;
    line.total = 500;
    line.quantityType = QStringLiteral("Month");
    bill.items = {line};
    return bill;
}

// What each field of the form shows for storedBill().
QString shownText(const QString &field, const QString &billType)
{
    static const QHash<QString, QString> texts = {
        {QStringLiteral("invoiceNumber"), QStringLiteral("045")},
        {QStringLiteral("clientName"), QStringLiteral("Asha Verma")},
        {QStringLiteral("clientPhone"), QStringLiteral("9876543210")},
        {QStringLiteral("clientAddress"), QStringLiteral("12 Station Road")},
        {QStringLiteral("date"), QStringLiteral("05 Mar 2024")},
        {QStringLiteral("taxRate"), QStringLiteral("5.0")},
        {QStringLiteral("clientGst"), QStringLiteral("27ABCDE1234F1Z0")},
        {QStringLiteral("rollNo"), QStringLiteral("12")},
        {QStringLiteral("className"), QStringLiteral("7")},
        {QStringLiteral("registrationNo"), QStringLiteral("R-55")},
        {QStringLiteral("seatNo"), QStringLiteral("S4")},
        {QStringLiteral("lockerNo"), QStringLiteral("L9")},
        {QStringLiteral("roomNo"), QStringLiteral("204")},
        {QStringLiteral("section"), QStringLiteral("B")},
        {QStringLiteral("aadharNo"), QStringLiteral("1234 5678 9012")},
        {QStringLiteral("vehicleNo"), QStringLiteral("MH12AB1234")},
        {QStringLiteral("paidAmount"), QStringLiteral("100.0")},
        {QStringLiteral("discountValue"), QStringLiteral("0.0")},
        {QStringLiteral("timingFrom"), QString()},
        {QStringLiteral("timingTo"), QString()},
        {QStringLiteral("feeFromMonth"), QString()},
        {QStringLiteral("feeToMonth"), QString()},
    };
    if (field == QLatin1String("studentFathersName"))
        return billType == QLatin1String("School") ? QStringLiteral("Suresh Verma") : QString();
    if (field == QLatin1String("fathersName"))
        return billType == QLatin1String("School") ? QString() : QStringLiteral("Suresh Verma");
    if (field == QLatin1String("dueAmount")) // 500 and 5% of it (a GST bill: its lines' rates), 100 paid
        return billType == QLatin1String("GST Bill") ? QStringLiteral("400.00") : QStringLiteral("425.00");
    return texts.value(field, QStringLiteral("<no such field>"));
}

constexpr int kLongBillLines = 90;

// A big shop's stored GST bill of 90 lines: line l is "Part l", 2 at 10 + l rupees, 18% GST,
// HSN 8471, counted in "Pcs"; line 60 in a custom unit "Dozen" (a taller row). Subtotal
// 2 x (90 x 10 + 0 + 1 + ... + 89) = 9,810.00, tax 18% of it = 1,765.80, total 11,575.80.
Invoice longBill()
{
    Invoice bill = storedBill(QStringLiteral("GST Bill"));
    bill.items.clear();
    for (int l = 0; l < kLongBillLines; ++l) {
        InvoiceItem line;
        line.description = QStringLiteral("Part %1").arg(l);
        line.quantity = 2;
        line.unitPrice = 10 + l;
        line.total = line.quantity * line.unitPrice;
        line.itemGstRate = 18;
        line.hsnSacCode = QStringLiteral("8471");
        line.quantityType = l == 60 ? QStringLiteral("Other") : QStringLiteral("Pcs");
        if (l == 60)
            line.customQuantityType = QStringLiteral("Dozen");
        bill.items.append(line);
    }
    bill.subtotal = 9810;
    bill.taxAmount = 1765.80;
    bill.total = 11575.80;
    bill.paidAmount = 0;
    bill.dueAmount = bill.total;
    return bill;
}

qint64 paise(double rupees)
{
    return qRound64(rupees * 100);
}

bool allRowsMade(const InvoiceFormScreen *f)
{
    const QList<InvoiceItemRow *> rows = f->rows();
    return std::all_of(rows.cbegin(), rows.cend(), [](const InvoiceItemRow *r) { return r->hasParts(); });
}

int rowsMade(const InvoiceFormScreen *f)
{
    const QList<InvoiceItemRow *> rows = f->rows();
    return int(std::count_if(rows.cbegin(), rows.cend(), [](const InvoiceItemRow *r) { return r->hasParts(); }));
}

// Counts the rows made by the time the form is first drawn.
class RowsAtFirstPaint : public QObject {
public:
    explicit RowsAtFirstPaint(InvoiceFormScreen *form) : m_form(form) { form->installEventFilter(this); }
    int made = -1;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && made < 0)
            made = rowsMade(m_form);
        return false;
    }

private:
    InvoiceFormScreen *m_form;
};

} // namespace

// A stored bill opened for editing in the form as the home screen opens it, over a fresh
// account folder and database.
class TestInvoiceFormFields : public ScreenOverHome {
    Q_OBJECT

    std::shared_ptr<std::optional<QVariant>> popped;

    static QCoro::Task<> awaitResult(Navigator *nav, QWidget *screen, std::shared_ptr<std::optional<QVariant>> out)
    {
        const QVariant v = co_await nav->pushForResult(screen);
        *out = v;
    }

    // The bill stored, then opened in its GST Bill edit form as the home screen opens it.
    InvoiceFormScreen *openStored(const Invoice &bill, qint64 *storedId = nullptr)
    {
        const qint64 id = tree->get<InvoiceProvider>()->addInvoice(bill);
        if (storedId)
            *storedId = id;
        auto *f = new InvoiceFormScreen(DatabaseHelper::instance().getInvoice(id).value(), QStringLiteral("GST Bill"));
        popped = std::make_shared<std::optional<QVariant>>();
        awaitResult(window->navigator(), f, popped);
        return f;
    }

private slots:
    void init()
    {
        openHome(QSize(1280, 800), HomeFixture::completeProfile());
    }

    void cleanup()
    {
        closeHome();
    }

    // The page shows the stored texts of its own fields and makes no others; the texts of the
    // fields it lacks are saved back as they were stored, beside the one the user changed.
    void editKeepsEveryStoredText_data()
    {
        QTest::addColumn<QString>("billType");
        for (const char *type :
             {"GST Bill", "School", "Library", "Tuition", "Hotel", "Restaurant", "House Rent", "Other Business"})
            QTest::newRow(type) << QString::fromLatin1(type);
    }

    void editKeepsEveryStoredText()
    {
        QFETCH(QString, billType);
        const qint64 id = tree->get<InvoiceProvider>()->addInvoice(storedBill(billType));
        const Invoice stored = DatabaseHelper::instance().getInvoice(id).value();
        auto *f = new InvoiceFormScreen(stored, billType);
        popped = std::make_shared<std::optional<QVariant>>();
        awaitResult(window->navigator(), f, popped);
        QTRY_VERIFY_WITH_TIMEOUT(f->isVisible(), Waits::kLimitMs);
        QCoreApplication::processEvents();

        QVERIFY(!f->pageFields().isEmpty());
        for (const QString &name : f->pageFields())
            QCOMPARE(name + QLatin1String(": ") + f->field(name)->text(), name + QLatin1String(": ") + shownText(name, billType));
        QSet<QString> made;
        for (TextField *t : f->findChildren<TextField *>()) {
            bool inRow = false;
            for (QObject *p = t->parent(); p && !inRow; p = p->parent())
                inRow = qobject_cast<InvoiceItemRow *>(p) != nullptr;
            if (!inRow)
                made << t->objectName();
        }
        QCOMPARE(made, QSet<QString>(f->pageFields().cbegin(), f->pageFields().cend()));

        f->field(QStringLiteral("clientName"))->setText(QStringLiteral("Asha V. Verma"));
        QTest::mouseClick(f->saveButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(popped->has_value(), Waits::kLimitMs);
        const Invoice saved = DatabaseHelper::instance().getInvoice(id).value();
        QCOMPARE(saved.clientName, QStringLiteral("Asha V. Verma"));
        QCOMPARE(saved.clientPhone, stored.clientPhone);
        QCOMPARE(saved.clientAddress, stored.clientAddress);
        QCOMPARE(saved.taxRate, stored.taxRate);
        QCOMPARE(saved.rollNo, stored.rollNo);
        QCOMPARE(saved.className, stored.className);
        QCOMPARE(saved.registrationNo, stored.registrationNo);
        QCOMPARE(saved.seatNo, stored.seatNo);
        QCOMPARE(saved.lockerNo, stored.lockerNo);
        QCOMPARE(saved.roomNo, stored.roomNo);
        QCOMPARE(saved.section, stored.section);
        QCOMPARE(saved.aadharNo, stored.aadharNo);
        QCOMPARE(saved.vehicleNo, stored.vehicleNo);
        QCOMPARE(saved.fathersName, stored.fathersName);
        if (billType == QLatin1String("GST Bill"))
            QCOMPARE(saved.clientGstNumber, stored.clientGstNumber);
        QCOMPARE(saved.paidAmount, std::optional<double>(100.0));
        QTRY_VERIFY_WITH_TIMEOUT(!Overlay::topOf(window.get()), Waits::kLimitMs);
    }

    // A field the page lacks, asked for by name, is made with the text the form keeps for it,
    // and what is typed there is what the bill saves.
    void aFieldMadeLaterStartsWithItsText()
    {
        const qint64 id = tree->get<InvoiceProvider>()->addInvoice(storedBill(QStringLiteral("GST Bill")));
        auto *f = new InvoiceFormScreen(DatabaseHelper::instance().getInvoice(id).value(), QStringLiteral("GST Bill"));
        popped = std::make_shared<std::optional<QVariant>>();
        awaitResult(window->navigator(), f, popped);
        QTRY_VERIFY_WITH_TIMEOUT(f->isVisible(), Waits::kLimitMs);
        QVERIFY(!f->showsField(QStringLiteral("rollNo")));
        TextField *roll = f->field(QStringLiteral("rollNo"));
        QVERIFY(roll);
        QCOMPARE(roll->text(), QStringLiteral("12"));
        QVERIFY(!roll->isVisible());
        QCOMPARE(f->field(QStringLiteral("rollNo")), roll);
        roll->setText(QStringLiteral("13"));
        QCOMPARE(f->_buildCurrentInvoice(QStringLiteral("045")).rollNo, std::optional<QString>(QStringLiteral("13")));
        QCOMPARE(f->_buildCurrentInvoice(QStringLiteral("045")).lockerNo, std::optional<QString>(QStringLiteral("L9")));
    }

    // A long bill's form opens with the rows out of sight still to be made: saved at once, after
    // every row was made, or with a late line changed, every line is saved as the rows show it.
    void aLongBillSavesItsLinesAsShown_data()
    {
        QTest::addColumn<bool>("waitForRows");
        QTest::addColumn<bool>("changeLine70");
        QTest::addColumn<qint64>("subtotalPaise");
        QTest::addColumn<qint64>("totalPaise");
        QTest::newRow("saved at once") << false << false << qint64(981000) << qint64(1157580);
        QTest::newRow("saved with every row made") << true << false << qint64(981000) << qint64(1157580);
        // Line 70: 3 at 80.00 instead of 2, so 80.00 more and 18% of it: 989,000 and 1,167,020.
        QTest::newRow("line 70 changed at once") << false << true << qint64(989000) << qint64(1167020);
    }

    void aLongBillSavesItsLinesAsShown()
    {
        QFETCH(bool, waitForRows);
        QFETCH(bool, changeLine70);
        QFETCH(qint64, subtotalPaise);
        QFETCH(qint64, totalPaise);
        qint64 id = 0;
        InvoiceFormScreen *f = openStored(longBill(), &id);
        const Invoice stored = DatabaseHelper::instance().getInvoice(id).value();
        QTRY_VERIFY_WITH_TIMEOUT(f->isVisible(), Waits::kLimitMs);
        QCOMPARE(f->rows().size(), kLongBillLines);
        QVERIFY(!f->rows().at(80)->hasParts());
        if (waitForRows)
            QTRY_VERIFY_WITH_TIMEOUT(allRowsMade(f), Waits::kLimitMs);
        if (changeLine70)
            f->rows().at(70)->quantityField()->setText(QStringLiteral("3"));

        QTest::mouseClick(f->saveButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(popped->has_value(), Waits::kLimitMs);
        const Invoice saved = DatabaseHelper::instance().getInvoice(id).value();
        QCOMPARE(saved.items.size(), kLongBillLines);
        for (int l = 0; l < kLongBillLines; ++l) {
            const InvoiceItem &was = stored.items.at(l);
            const InvoiceItem &now = saved.items.at(l);
            const double quantity = changeLine70 && l == 70 ? 3 : 2;
            QCOMPARE(now.description, was.description);
            QCOMPARE(now.quantity, quantity);
            QCOMPARE(now.quantityType, was.quantityType);
            QCOMPARE(now.customQuantityType, was.customQuantityType);
            QCOMPARE(paise(now.unitPrice), paise(was.unitPrice));
            QCOMPARE(paise(now.total), paise(quantity * was.unitPrice));
            QCOMPARE(now.itemGstRate, was.itemGstRate);
            QCOMPARE(now.hsnSacCode, was.hsnSacCode);
        }
        QCOMPARE(paise(saved.subtotal), subtotalPaise);
        QCOMPARE(paise(saved.total), totalPaise);
        QCOMPARE(paise(*saved.dueAmount), totalPaise);
        QTRY_VERIFY_WITH_TIMEOUT(!Overlay::topOf(window.get()), Waits::kLimitMs);
    }

    // Once shown, every row of a long bill is made, each showing its line, in the place and at
    // the height it had before it was made: the page does not move or grow.
    void aLongBillsRowsAreMadeInPlace()
    {
        InvoiceFormScreen *f = openStored(longBill());
        QTRY_VERIFY_WITH_TIMEOUT(f->isVisible(), Waits::kLimitMs);
        QCoreApplication::processEvents();
        QVERIFY(!allRowsMade(f));
        const int pageHeight = f->scrollArea()->widget()->height();
        QList<QRect> places;
        for (const InvoiceItemRow *r : f->rows())
            places << r->geometry();

        QTRY_VERIFY_WITH_TIMEOUT(allRowsMade(f), Waits::kLimitMs);
        QCoreApplication::processEvents();
        QCOMPARE(f->scrollArea()->widget()->height(), pageHeight);
        for (int l = 0; l < kLongBillLines; ++l) {
            const InvoiceItemRow *r = f->rows().at(l);
            QCOMPARE(r->geometry(), places.at(l));
            QVERIFY(r->descriptionField()->isVisible());
            QCOMPARE(r->badge()->text(), QString::number(l + 1));
            QCOMPARE(r->descriptionField()->text(), QStringLiteral("Part %1").arg(l));
            QCOMPARE(r->quantityField()->text(), QStringLiteral("2.0"));
            QCOMPARE(r->priceField()->text(), QStringLiteral("%1.00").arg(10 + l));
            QCOMPARE(r->amountLabel()->text(), QStringLiteral("₹%1.00").arg(2 * (10 + l)));
            QCOMPARE(r->gstField()->text(), QStringLiteral("18.0"));
            QCOMPARE(r->hsnField()->text(), QStringLiteral("8471"));
            QCOMPARE(r->unit(), l == 60 ? QStringLiteral("Other") : QStringLiteral("Pcs"));
            QCOMPARE(r->customUnitField()->isVisible(), l == 60);
        }
    }

    // The form of a long bill is drawn first and its late rows made after: its first frame
    // waits on no row beyond those made with the form (the first two, and the custom unit's).
    void aLongBillIsDrawnBeforeItsLateRowsAreMade()
    {
        InvoiceFormScreen *f = openStored(longBill());
        const int madeWithTheForm = rowsMade(f);
        QCOMPARE(madeWithTheForm, 3);
        RowsAtFirstPaint watch(f);
        QTRY_VERIFY_WITH_TIMEOUT(watch.made >= 0, Waits::kLimitMs);
        QCOMPARE(watch.made, madeWithTheForm);
        QTRY_VERIFY_WITH_TIMEOUT(allRowsMade(f), Waits::kLimitMs);
    }

    // A row scrolled into sight before its turn is made at once, so the page is never drawn
    // with an empty card where a line should be.
    void aLongBillsRowScrolledToIsMadeAtOnce()
    {
        InvoiceFormScreen *f = openStored(longBill());
        QTRY_VERIFY_WITH_TIMEOUT(f->isVisible(), Waits::kLimitMs);
        InvoiceItemRow *late = f->rows().at(85);
        QVERIFY(!late->hasParts());

        f->scrollArea()->verticalScrollBar()->setValue(late->mapTo(f->scrollArea()->widget(), QPoint(0, 0)).y());
        QVERIFY(late->hasParts());
        QVERIFY(late->descriptionField()->isVisible());
        QCOMPARE(late->descriptionField()->text(), QStringLiteral("Part 85"));
        QVERIFY(!f->rows().at(30)->hasParts());
    }

    // A late line whose stored quantity the form cannot take (a fourth decimal, written by
    // another version) stops the save on its row, shown with the error, as a made row would.
    void aLateLineThatFailsItsCheckIsShown()
    {
        Invoice bill = longBill();
        bill.items[80].quantity = 1.2345;
        InvoiceFormScreen *f = openStored(bill);
        QTRY_VERIFY_WITH_TIMEOUT(f->isVisible(), Waits::kLimitMs);
        QVERIFY(!f->rows().at(80)->hasParts());

        QVERIFY(!f->validateForm());
        QVERIFY(f->rows().at(80)->hasParts());
        QCOMPARE(f->rows().at(80)->quantityField()->errorText(), QStringLiteral("Invalid quantity"));
        QCOMPARE(f->rows().at(79)->hasParts() ? f->rows().at(79)->quantityField()->errorText() : QString(), QString());
    }
};

TAMRIVO_TEST_MAIN(TestInvoiceFormFields)
} // namespace tst_invoice_form_fields
#include "tst_invoice_form_fields.moc"
