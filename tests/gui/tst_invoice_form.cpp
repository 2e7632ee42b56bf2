#include "recording_sync.h"
#include "test_env.h"
#include "wait_for_task.h"
#include "models/estimate.h"
#include "providers/app_providers.h"
#include "providers/estimate_provider.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "screens/invoice_form_screen.h"
#include "screens/invoice_item_row.h"
#include "services/database_helper.h"
#include "widgets/dialogs.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/root_window.h"
#include "widgets/snack_bar.h"
#include "widgets/text_field.h"

#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

ShopProfile completeProfile()
{
    ShopProfile p;
    p.name = QStringLiteral("Sharma Stores");
    p.address = QStringLiteral("12 MG Road, Pune");
    p.phone = QStringLiteral("9876543210");
    p.proprietor = QStringLiteral("R. Sharma");
    return p;
}

Item catalogueItem(const QString &id, const QString &description, double stock)
{
    Item item;
    item.id = id;
    item.description = description;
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
class TestInvoiceForm : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<RecordingSync> sync;
    std::unique_ptr<ProfileProvider> profile;
    std::unique_ptr<AppProviders> tree;
    std::unique_ptr<RootWindow> window;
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
    void waitForPopupToClose() { QTRY_VERIFY_WITH_TIMEOUT(!Overlay::topOf(window.get()), 5000); }

private slots:
    void init()
    {
        env = std::make_unique<TestEnv>();
        DatabaseHelper::reset();
        sync = std::make_unique<RecordingSync>();
        profile = std::make_unique<ProfileProvider>();
        tree = std::make_unique<AppProviders>();
        tree->provide(profile.get());
        window = std::make_unique<RootWindow>(new QLabel(QStringLiteral("home")));
        window->resize(900, 900);
        window->show();
        Dialogs::clearAnswers();
        InvoiceFormScreen::setProfileEditor({});
    }

    void cleanup()
    {
        window.reset();
        tree.reset();
        profile.reset();
        sync.reset();
        env.reset();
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
        QCOMPARE(Dialogs::lastTitle(), QString());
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

QTEST_MAIN(TestInvoiceForm)
#include "tst_invoice_form.moc"
