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
#include <QTest>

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
    bill.clientGstNumber = QStringLiteral("27ABCDE1234F1Z5");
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
        {QStringLiteral("clientGst"), QStringLiteral("27ABCDE1234F1Z5")},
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
};

TAMRIVO_TEST_MAIN(TestInvoiceFormFields)
} // namespace tst_invoice_form_fields
#include "tst_invoice_form_fields.moc"
