/*
 * Drives the dialog that adds and edits customers, in a real window over a store and an account
 * opened for each test. A test opens the dialog, fills its fields, presses save and then reads the
 * stored row, the error texts, the recorded sync calls or the message shown. Opening and saving
 * finish through the event loop, so the results are mostly waited for. Tests that edit write a
 * customer straight to the database first and have the provider refresh. Answers to questions and
 * picked files are queued in shared static state, which is cleared before and after each test.
 */
#include "waits.h"

#include "shop_records.h"
#include "shop_fixture.h"
#include "home_fixture.h"
#include "recording_sync.h"
#include "test_env.h"
#include "platform/async.h"
#include "providers/app_providers.h"
#include "providers/customer_provider.h"
#include "providers/profile_provider.h"
#include "screens/customers/customer_dialog.h"
#include "widgets/app_avatar.h"
#include "screens/home/profile_screen.h"
#include "services/storage/database_helper.h"
#include "utils/app_theme.h"
#include "widgets/dialogs.h"
#include "widgets/file_picker.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/root_window.h"
#include "widgets/snack_bar.h"
#include "widgets/text_field.h"
#include "platform/pauses.h"
#include "test_main.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace tst_customer_dialog {

namespace {

using namespace ShopRecords;

// Writes the row past the provider, so a test that needs it in the provider's list has to call
// refreshCustomers(). The returned copy can be changed and inserted again under the same id, which
// the tests use to set further fields.
Customer storedCustomer(const QString &id, const QString &type)
{
    Customer c;
    c.id = id;
    c.type = type;
    c.name = QStringLiteral("Meena");
    c.phone = QStringLiteral("9811100000");
    c.address = QStringLiteral("Lane 4");
    // A fixed time in the past, so an edit that stamped a new creation time would be noticed.
    c.createdAt = QDateTime(QDate(2023, 5, 1), QTime(8, 0));
    DatabaseHelper::instance().insertCustomer(CustomerProvider::_customerToMap(c));
    return c;
}

} // namespace

// The base class is inherited as protected, so its window, store and account are at hand in the
// tests but are no part of the test object's public face.
class TestCustomerDialog : public QObject, protected ShopFixture {
    Q_OBJECT

    QPointer<QWidget> page;

    CustomerProvider *provider() { return tree->get<CustomerProvider>(); }

    // Looks at the topmost overlay only. Null therefore means that the dialog is closed or that
    // something else, such as a question or the success popup, lies above it.
    CustomerDialog *dialog() const
    {
        Overlay *o = Overlay::topOf(window.get());
        return o ? qobject_cast<CustomerDialog *>(o->content()) : nullptr;
    }

    // Starts the dialog's task without waiting for its end, since that comes only when the dialog
    // closes. Without a customer the dialog adds a new one; with one it edits that customer.
    CustomerDialog *open(std::optional<Customer> editing = std::nullopt)
    {
        Async::startDetached(CustomerDialog::open(page, std::move(editing)));
        // QTRY_VERIFY leaves its function with a bare return, which does not compile in a function
        // that returns a pointer. The lambda returns void and so can hold it.
        [&] { QTRY_VERIFY(dialog()); }();
        return dialog();
    }

    // Sets the whole text in one go. Tests about what happens key by key send key clicks to the
    // line edit instead.
    static void type(CustomerDialog *d, const char *name, const QString &text)
    {
        d->field(QString::fromLatin1(name))->setText(text);
    }

    // Returns as soon as the click is handled, while storing may still wait on a question or on
    // the event loop. Callers wait for the dialog to go before they read the row.
    void save(CustomerDialog *d)
    {
        d->saveButton()->click();
    }

private slots:
    void init()
    {
        applyAppTheme(AppTheme::lightTheme());
        openStore();
        // An answer or file left in the queue would be taken by the next question or picker, in
        // whichever test that came up.
        Dialogs::clearAnswers();
        FilePicker::clearNextFiles();
        openAccount();
        Pauses::setScale(1.0); // the tests read the success popup while it is open
        // The home page lies below the customers page, so the navigator still has a page under the
        // one the dialog is opened from.
        window = std::make_unique<RootWindow>(new QLabel(QStringLiteral("home")));
        page = new QLabel(QStringLiteral("customers"));
        window->navigator()->push(page);
        window->resize(1280, 800);
        window->show();
    }

    // Goes from the outside in: the shop is closed while its database still stands, then the
    // database is reset, and the environment goes last.
    void cleanup()
    {
        closeShop();
        Dialogs::clearAnswers();
        FilePicker::clearNextFiles();
        DatabaseHelper::reset();
        env.reset();
    }

    // Each kind shows its own fields; what is stored follows the kind.
    void eachKindStoresItsFields_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("idLabel"); // "" when no ID field is shown
        QTest::addColumn<bool>("student");
        QTest::newRow("Customer") << QStringLiteral("Customer") << QString() << false;
        // The common ID field stays hidden for a student, but an ID is stored all the same: the
        // student block has a field of its own for it.
        QTest::newRow("Student") << QStringLiteral("Student") << QString() << true;
        QTest::newRow("Client") << QStringLiteral("Client") << QStringLiteral("GST / Tax ID") << false;
        QTest::newRow("Vendor") << QStringLiteral("Vendor") << QStringLiteral("GST / Tax ID") << false;
        QTest::newRow("Supplier") << QStringLiteral("Supplier") << QStringLiteral("GST / Tax ID") << false;
        QTest::newRow("Hotel Guest") << QStringLiteral("Hotel Guest") << QStringLiteral("ID Proof No") << false;
        QTest::newRow("Library Member") << QStringLiteral("Library Member") << QStringLiteral("Member ID") << false;
        QTest::newRow("Tenant") << QStringLiteral("Tenant") << QStringLiteral("Agreement ID") << false;
    }

    void eachKindStoresItsFields()
    {
        QFETCH(QString, kind);
        QFETCH(QString, idLabel);
        QFETCH(bool, student);
        CustomerDialog *d = open();
        // One entry for each row of the table above, so a new kind fails here until it gets its
        // own row.
        QCOMPARE(d->typeCombo()->count(), 8);
        d->typeCombo()->setCurrentText(kind);
        // isVisibleTo() asks whether the field would be shown if the dialog were, so the answer
        // does not depend on the dialog being on screen yet.
        const bool idShown = d->field(QStringLiteral("registrationNo"))->isVisibleTo(d);
        QCOMPARE(idShown, !idLabel.isEmpty());
        if (idShown) {
            // The field may hold other labels besides its caption, so one match among its child
            // labels is enough.
            bool labelled = false;
            for (QLabel *l : d->field(QStringLiteral("registrationNo"))->findChildren<QLabel *>())
                labelled = labelled || l->text() == idLabel;
            QVERIFY(labelled);
        }
        QCOMPARE(d->studentBlock()->isVisibleTo(d), student);
        // Every field is filled, shown or not: only the kind's own are stored.
        type(d, "name", QStringLiteral("Kiran Rao"));
        type(d, "phone", QStringLiteral("9876543210"));
        // The blanks at both ends have to be trimmed when saving: the row must hold "7 Hill Road".
        type(d, "address", QStringLiteral("  7 Hill Road  "));
        type(d, "registrationNo", QStringLiteral("ID-42"));
        type(d, "fathersName", QStringLiteral("Mohan Rao"));
        type(d, "className", QStringLiteral("8"));
        type(d, "section", QStringLiteral("B"));
        type(d, "rollNo", QStringLiteral("12"));
        // The text was set in the common field; the student's own field has to show the same
        // value.
        if (student)
            QCOMPARE(d->field(QStringLiteral("studentRegistrationNo"))->text(), QStringLiteral("ID-42"));
        save(d);
        QTRY_VERIFY(!dialog());
        const QList<Customer> all = allCustomers();
        QCOMPARE(all.size(), 1);
        const Customer c = all.first();
        QCOMPARE(c.type, kind);
        QCOMPARE(c.name, QStringLiteral("Kiran Rao"));
        QCOMPARE(c.phone, QStringLiteral("9876543210"));
        QCOMPARE(c.address, QStringLiteral("7 Hill Road"));
        QVERIFY(!c.inKhata);
        QCOMPARE(c.syncState, QStringLiteral("new"));
        // A plain customer keeps no ID even though the hidden field holds one. The other seven
        // kinds store ID-42, the student among them.
        QCOMPARE(c.registrationNo, kind == QLatin1String("Customer") ? std::nullopt : std::optional<QString>(QStringLiteral("ID-42")));
        // The expected value is the text for a student and null for the other kinds, so a field
        // that is not kept must be stored as null.
        const auto studentValue = [&](const char *v) {
            return student ? std::optional<QString>(QString::fromLatin1(v)) : std::nullopt;
        };
        QCOMPARE(c.fathersName, studentValue("Mohan Rao"));
        QCOMPARE(c.className, studentValue("8"));
        QCOMPARE(c.section, studentValue("B"));
        QCOMPARE(c.rollNo, studentValue("12"));
        QTRY_COMPARE(SuccessPopupText(), QStringLiteral("Customer Added Successfully"));
    }

    // A field that appears grows the dialog while the window has room; the form scrolls only
    // when it has not. Screenshots at both window sizes.
    void dialogGrowsWithItsFields_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("800x600") << QSize(800, 600);
    }

    void dialogGrowsWithItsFields()
    {
        QFETCH(QSize, size);
        // Resized before opening, so the dialog's first height already belongs to this window
        // size.
        window->resize(size);
        CustomerDialog *d = open();
        QTRY_VERIFY(d->isVisible());
        auto *scroll = d->findChild<QScrollArea *>(QStringLiteral("customerForm"));
        QVERIFY(scroll);
        // Measured with the kind the dialog opens with, which shows no ID field; the same height
        // has to come back at the end.
        const int before = d->height();
        auto *kind = d->findChild<QComboBox *>(QStringLiteral("customerType"));
        kind->setCurrentText(QStringLiteral("Supplier"));
        QVERIFY(d->field(QStringLiteral("registrationNo"))->isVisible());
        // The overlay leaves a 24 px margin above and below.
        const int limit = window->height() - 48;
        // A dialog that already fills the room cannot grow, so growth is asked for only when there
        // is some left.
        if (before < limit)
            QTRY_VERIFY(d->height() > before);
        // Either the dialog has used all the room, and may then scroll, or the whole form fits and
        // the scroll bar has no range. Scrolling with room to spare fails both.
        QTRY_VERIFY(d->height() == limit || scroll->verticalScrollBar()->maximum() == 0);
        // Pictures are saved only when the variable names a folder; the checks are the same
        // without it.
        const QString dir = qEnvironmentVariable("TAMRIVO_SCREENSHOTS");
        if (!dir.isEmpty())
            window->grab().save(dir + QStringLiteral("/customer_dialog_gst_%1x%2.png").arg(size.width()).arg(size.height()));
        // And shrinks back when the field goes.
        kind->setCurrentText(QStringLiteral("Customer"));
        QTRY_COMPARE(d->height(), before);
    }

    void validators_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("nameError");
        QTest::addColumn<QString>("phoneError");
        // Three blanks in the name count as no name, so the check has to look at the trimmed text.
        QTest::newRow("both blank") << QStringLiteral("   ") << QString() << QStringLiteral("Name is required")
                                    << QStringLiteral("Phone is required");
        // Five digits are too few. The good name beside them must show no error, so one bad field
        // does not mark the other.
        QTest::newRow("short phone") << QStringLiteral("Asha") << QStringLiteral("98765") << QString()
                                     << QStringLiteral("Enter 10-digit number");
    }

    void validators()
    {
        QFETCH(QString, name);
        QFETCH(QString, phone);
        QFETCH(QString, nameError);
        QFETCH(QString, phoneError);
        CustomerDialog *d = open();
        type(d, "name", name);
        type(d, "phone", phone);
        save(d);
        // Read straight after the click with no wait: the fields are checked within the press
        // itself. Both errors have to appear together, not one per press.
        QCOMPARE(d->field(QStringLiteral("name"))->errorText(), nameError);
        QCOMPARE(d->field(QStringLiteral("phone"))->errorText(), phoneError);
        QVERIFY(dialog());
        QVERIFY(allCustomers().isEmpty());
    }

    // Typing keeps the digits, dashes and blanks cleaned away; a letter is refused and said.
    void phoneTyping()
    {
        CustomerDialog *d = open();
        QLineEdit *edit = d->field(QStringLiteral("phone"))->lineEdit();
        // Eleven digits remain when the letter, the dash and the blank are gone. The error raised
        // by the letter must have disappeared again by the time the last digit is in.
        QTest::keyClicks(edit, QStringLiteral("98a7-6 5432109"));
        QCOMPARE(edit->text(), QStringLiteral("98765432109"));
        QCOMPARE(d->field(QStringLiteral("phone"))->errorText(), QString());
        QTest::keyClicks(d->field(QStringLiteral("name"))->lineEdit(), QStringLiteral("ravi kumar"));
        // Each word gets its capital while it is typed, and the avatar takes its initial from the
        // same text.
        QCOMPARE(d->field(QStringLiteral("name"))->text(), QStringLiteral("Ravi Kumar"));
        QCOMPARE(d->avatar()->initial(), QStringLiteral("R"));
    }

    // What people type or paste into the phone field is stored cleaned by the one phone rule;
    // what cannot be a number is refused and said under the field.
    void phoneTypedOrPastedIsStoredClean_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("stored"); // empty: nothing saved
        QTest::addColumn<QString>("said");
        // Plain literals work in this table because Qt Test stores a const char * value as a
        // QString, which is the type of these columns.
        QTest::newRow("typed +91 spaced") << "+91 98765 43210" << false << "9876543210" << "";
        QTest::newRow("pasted +91 spaced") << "+91 98765 43210" << true << "9876543210" << "";
        QTest::newRow("typed 0091") << "0091 98765 43210" << false << "9876543210" << "";
        // The leading 0 is dropped, which leaves ten digits: 098765-43210 becomes 9876543210.
        QTest::newRow("pasted trunk 0 and dash") << "098765-43210" << true << "9876543210" << "";
        QTest::newRow("pasted landline with code") << "+91 (20) 2612 3456" << true << "2026123456" << "";
        // Eleven digits with neither a leading 0 nor a 91 in front match no prefix, so they are
        // kept whole and not cut to ten.
        QTest::newRow("typed eleven digits") << "98765 432101" << false << "98765432101" << "";
        // Only the Indian code is taken off. Another country's code stays as part of the number,
        // here 44 and ten more digits.
        QTest::newRow("pasted foreign") << "+44 20 7946 0958" << true << "442079460958" << "";
        QTest::newRow("pasted fifteen") << "123 456 789 012 345" << true << "123456789012345" << "";
        // One digit above the limit of 15. The row before it sits exactly on the limit and has to
        // pass.
        QTest::newRow("pasted sixteen") << "1234 5678 9012 3456" << true << "" << "A phone number has at most 15 digits";
        QTest::newRow("pasted with words") << "Ph: 98765 43210" << true << "" << "A phone number holds digits only";
    }

    void phoneTypedOrPastedIsStoredClean()
    {
        QFETCH(QString, text);
        QFETCH(bool, pasted);
        QFETCH(QString, stored);
        QFETCH(QString, said);
        CustomerDialog *d = open();
        type(d, "name", QStringLiteral("Meena"));
        QLineEdit *edit = d->field(QStringLiteral("phone"))->lineEdit();
        edit->setFocus();
        // insert() hands over the text in one change, as a paste does, while key clicks let the
        // field see each unfinished state, such as "+9". Both ways must end in the same number.
        if (pasted)
            edit->insert(text);
        else
            QTest::keyClicks(edit, text);
        // Checked before saving, because a save with the phone left empty puts its own error under
        // the field.
        QCOMPARE(d->field(QStringLiteral("phone"))->errorText(), said);
        save(d);
        // A refused paste leaves nothing behind, not even its digits, so the save that follows is
        // stopped and the dialog stays open.
        if (stored.isEmpty()) {
            QCOMPARE(edit->text(), QString());
            QVERIFY(dialog());
            QVERIFY(allCustomers().isEmpty());
            return;
        }
        QTRY_VERIFY(!dialog());
        QCOMPARE(allCustomers().size(), 1);
        QCOMPARE(allCustomers().first().phone, stored);
    }

    // IDs typed in lower case are shown and stored in capitals, in either of the two fields
    // that show the one value.
    void typedIdsKeepTheirCapitals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("field");
        QTest::newRow("GST / Tax ID") << QStringLiteral("Client") << QStringLiteral("registrationNo");
        QTest::newRow("student Reg. No") << QStringLiteral("Student") << QStringLiteral("studentRegistrationNo");
    }

    void typedIdsKeepTheirCapitals()
    {
        QFETCH(QString, kind);
        QFETCH(QString, field);
        CustomerDialog *d = open();
        d->typeCombo()->setCurrentText(kind);
        type(d, "name", QStringLiteral("Kiran Rao"));
        type(d, "phone", QStringLiteral("9876543210"));
        // Sent key by key, as the capitals have to appear during typing and not just on saving.
        QTest::keyClicks(d->field(field)->lineEdit(), QStringLiteral("27abcde1234f1z5"));
        // Both fields are read whichever one was typed in: they show one value, even when one of
        // them is hidden for this kind.
        QCOMPARE(d->field(QStringLiteral("registrationNo"))->text(), QStringLiteral("27ABCDE1234F1Z5"));
        QCOMPARE(d->field(QStringLiteral("studentRegistrationNo"))->text(), QStringLiteral("27ABCDE1234F1Z5"));
        save(d);
        QTRY_VERIFY(!dialog());
        QCOMPARE(allCustomers().first().registrationNo, std::optional<QString>(QStringLiteral("27ABCDE1234F1Z5")));
    }

    void phoneOnOpening_data()
    {
        QTest::addColumn<QString>("storedPhone");
        QTest::addColumn<QString>("shown");
        QTest::newRow("+91 with inner space") << QStringLiteral("+91 98765 43210") << QStringLiteral("9876543210");
        QTest::newRow("0091 with dashes") << QStringLiteral("0091-98765-43210") << QStringLiteral("9876543210");
        // Twelve digits starting with 91 are a code and a number, so the code goes.
        QTest::newRow("91 and ten digits") << QStringLiteral("919876543210") << QStringLiteral("9876543210");
        // Here 91 belongs to the number itself: taking it off would leave eight digits. The length
        // decides, not the first digits alone.
        QTest::newRow("ten digits starting 91") << QStringLiteral("9198765432") << QStringLiteral("9198765432");
        QTest::newRow("plain") << QStringLiteral("9876543210") << QStringLiteral("9876543210");
    }

    // The phone opens without its country code, cleaned, and is saved back as shown.
    void phoneOnOpening()
    {
        QFETCH(QString, storedPhone);
        QFETCH(QString, shown);
        Customer c = storedCustomer(QStringLiteral("p1"), QStringLiteral("Customer"));
        c.phone = storedPhone;
        // Stored a second time under the same id, now with the raw phone. Going past the dialog is
        // what gets an uncleaned number into the row.
        DatabaseHelper::instance().insertCustomer(CustomerProvider::_customerToMap(c));
        provider()->refreshCustomers();
        CustomerDialog *d = open(c);
        QCOMPARE(d->field(QStringLiteral("phone"))->text(), shown);
        // Nothing is edited before saving, so the cleaned phone must be written merely because the
        // field shows it.
        save(d);
        QTRY_VERIFY(!dialog());
        QCOMPARE(customerById(QStringLiteral("p1"))->phone, shown);
    }

    // Changing the kind clears what the new kind does not keep; the favourite mark, the
    // khata membership and the creation time stay.
    void editingChangesTheKind_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("student to customer") << QStringLiteral("Student") << QStringLiteral("Customer");
        QTest::newRow("client to customer") << QStringLiteral("Client") << QStringLiteral("Customer");
        // Both kinds have an ID field, so R-1 has to survive this change; the two changes to a
        // plain customer clear it.
        QTest::newRow("client to tenant") << QStringLiteral("Client") << QStringLiteral("Tenant");
    }

    void editingChangesTheKind()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        Customer c = storedCustomer(QStringLiteral("e1"), from);
        c.registrationNo = QStringLiteral("R-1");
        c.isFavorite = true;
        c.inKhata = true;
        // Class, section, roll number and father's name are filled only when the customer starts
        // as a student. None of the target kinds keeps them, so they are expected to be null in
        // each case.
        if (from == QLatin1String("Student")) {
            c.fathersName = QStringLiteral("F");
            c.className = QStringLiteral("3");
            c.rollNo = QStringLiteral("4");
            c.section = QStringLiteral("A");
        }
        DatabaseHelper::instance().insertCustomer(CustomerProvider::_customerToMap(c));
        provider()->refreshCustomers();
        CustomerDialog *d = open(c);
        QCOMPARE(d->typeCombo()->currentText(), from);
        d->typeCombo()->setCurrentText(to);
        QCOMPARE(d->field(QStringLiteral("registrationNo"))->isVisibleTo(d), to != QLatin1String("Customer"));
        save(d);
        QTRY_VERIFY(!dialog());
        const Customer s = *customerById(QStringLiteral("e1"));
        QCOMPARE(s.type, to);
        QCOMPARE(s.registrationNo, to == QLatin1String("Customer") ? std::nullopt : std::optional<QString>(QStringLiteral("R-1")));
        QCOMPARE(s.fathersName, std::nullopt);
        QCOMPARE(s.className, std::nullopt);
        QCOMPARE(s.rollNo, std::nullopt);
        QCOMPARE(s.section, std::nullopt);
        QVERIFY(s.isFavorite);
        QVERIFY(s.inKhata);
        QCOMPARE(s.createdAt, c.createdAt);
        // An edit leaves the row marked "updated", where a newly added customer is marked "new".
        QCOMPARE(s.syncState, QStringLiteral("updated"));
        QTRY_COMPARE(SuccessPopupText(), QStringLiteral("Customer Updated Successfully"));
    }

    // A picked photo is saved as customers/cust_<ms>.jpg; removing a stored one drops both
    // the file path and the cloud copy.
    void photos()
    {
        // The picture lies outside the customers folder, so a path inside that folder proves that
        // the photo was copied and not just pointed at.
        const QString source = QDir(env->root()).filePath(QStringLiteral("face.png"));
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(Qt::red);
        QVERIFY(img.save(source));
        CustomerDialog *d = open();
        QVERIFY(!d->removePhotoButton()->isVisibleTo(d));
        // Queues the file that the picker will return, so no system dialog opens when the camera
        // button is pressed.
        FilePicker::setNextFile(source);
        d->cameraButton()->click();
        // The photo is taken over after the click has returned, so the path has to be waited for.
        QTRY_VERIFY(d->photoPath().has_value());
        QVERIFY(QFileInfo(*d->photoPath()).fileName().startsWith(QLatin1String("cust_")));
        QVERIFY(d->photoPath()->contains(QLatin1String("/customers/")));
        QVERIFY(QFile::exists(*d->photoPath()));
        QVERIFY(d->removePhotoButton()->isVisibleTo(d));
        d->removePhotoButton()->click();
        QCOMPARE(d->photoPath(), std::optional<QString>(QString()));
        // Leaves the first dialog without saving, so the second half starts with a new one.
        d->cancelButton()->click();
        QTRY_VERIFY(!dialog());

        Customer c = storedCustomer(QStringLiteral("ph"), QStringLiteral("Customer"));
        // An address by number: showing the photo looks no name up on the network.
        c.photoUrl = QStringLiteral("http://127.0.0.1:9/ph.jpg");
        DatabaseHelper::instance().insertCustomer(CustomerProvider::_customerToMap(c));
        provider()->refreshCustomers();
        d = open(c);
        QVERIFY(d->removePhotoButton()->isVisibleTo(d));
        d->removePhotoButton()->click();
        // Drops the calls recorded so far, so the deletion found below must come from this save.
        sync->clear();
        save(d);
        QTRY_VERIFY(!dialog());
        QCOMPARE(customerById(QStringLiteral("ph"))->photoUrl, std::nullopt);
        QCOMPARE(customerById(QStringLiteral("ph"))->localPhotoPath, std::nullopt);
        // The address is gone from the row by now, so the queued deletion has to carry it along
        // for the cloud copy to be found.
        QVERIFY(sync->calls().contains(QStringLiteral("queueStorageDelete:http://127.0.0.1:9/ph.jpg")));
    }

    // Without a complete profile nothing is stored and the dialog stays; "Go to Profile"
    // opens the profile page, and the dialog comes back when it is left.
    void incompleteProfileStoresNothing()
    {
        // Overwrites the account's profile with a blank one, which makes the save stop and ask.
        profile->saveProfile(ShopProfile{});
        CustomerDialog *d = open();
        type(d, "name", QStringLiteral("Asha"));
        type(d, "phone", QStringLiteral("9876543210"));
        Dialogs::setNextAnswer(false);
        save(d);
        // The queue is empty again once the question has taken its answer, so this also proves
        // that the question was asked.
        QTRY_COMPARE(Dialogs::pendingAnswers(), 0);
        QCOMPARE(Dialogs::lastTitle(), QStringLiteral("Profile Required"));
        QVERIFY(dialog());
        QVERIFY(allCustomers().isEmpty());

        // The same dialog is saved a second time, so the refused first try must have left it ready
        // for another.
        Dialogs::setNextAnswer(true);
        save(d);
        QTRY_VERIFY(qobject_cast<ProfileScreen *>(window->navigator()->top()));
        QVERIFY(allCustomers().isEmpty());
        QVERIFY(!d->isVisible()); // the dialog steps aside for the profile page
        window->navigator()->pop();
        QTRY_VERIFY(d->isVisible());
        // It has to be the very same dialog, not a new one, or the typed name would be lost.
        QCOMPARE(dialog(), d);
        QCOMPARE(d->field(QStringLiteral("name"))->text(), QStringLiteral("Asha"));
    }

    // A second press while the first save waits does nothing.
    void secondPressWhileSavingDoesNothing()
    {
        // No answer is queued in this test, so the question really stays open and holds the first
        // save in the middle.
        profile->saveProfile(ShopProfile{});
        CustomerDialog *d = open();
        type(d, "name", QStringLiteral("Asha"));
        type(d, "phone", QStringLiteral("9876543210"));
        save(d); // waits on "Profile Required"
        // The dialog's parent is its own overlay; once another overlay is on top, the question is
        // up.
        QTRY_VERIFY(Overlay::topOf(window.get()) != d->parentWidget());
        Overlay *question = Overlay::topOf(window.get());
        QVERIFY(d->isSaving());
        // With the profile complete, a second save that got through would no longer be stopped by
        // the question and would store a customer. Without this step the check below could pass
        // for the wrong reason.
        profile->saveProfile(HomeFixture::completeProfile());
        QMetaObject::invokeMethod(d->saveButton(), "click");
        // Lets anything the second press may have posted run before the overlay and the rows are
        // checked.
        QCoreApplication::processEvents();
        QCOMPARE(Overlay::topOf(window.get()), question);
        QVERIFY(allCustomers().isEmpty());
        // Cancelling ends the first save without storing. The saving mark has to fall with it, so
        // that the next press works and leaves exactly one row.
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
        QTRY_VERIFY(!d->isSaving());
        save(d);
        QTRY_VERIFY(!dialog());
        QCOMPARE(allCustomers().size(), 1);
    }

    // An edit of a customer deleted meanwhile is not reported as saved: the dialog closes with
    // the notice the screens give.
    void editOfADeletedCustomerIsReported()
    {
        Customer c = storedCustomer(QStringLiteral("gone"), QStringLiteral("Customer"));
        provider()->refreshCustomers();
        CustomerDialog *d = open(c);
        // Deleted while the dialog is open, so the dialog still holds a customer whose row is
        // gone.
        provider()->deleteCustomer(QStringLiteral("gone"));
        type(d, "name", QStringLiteral("Renamed"));
        save(d);
        // The notice uses the name the customer had when the dialog was opened, "Meena", not the
        // newly typed one.
        QTRY_COMPARE(SnackBar::lastMessage(), c.name + QStringLiteral(" was deleted on another counter"));
        QTRY_VERIFY(!dialog());
        // Saving must not bring the deleted customer back as a new row.
        QVERIFY(!customerById(QStringLiteral("gone")));
    }

    // An edit of a customer that is not among the loaded pages is stored in its row.
    void editOfAnUnloadedCustomerIsStored()
    {
        Customer c = storedCustomer(QStringLiteral("late"), QStringLiteral("Customer"));
        // The row was written past the provider, so whether it is loaded yet is left open; both
        // states are accepted.
        QVERIFY(provider()->customers().isEmpty() || provider()->customers().size() == 1);
        // A search that matches nobody empties the loaded list while the row stays in the
        // database. The edit thus has to go by id to the row and cannot rely on finding the
        // customer in the list.
        provider()->updateSearchQuery(QStringLiteral("nobody"));
        QTRY_VERIFY(provider()->customers().isEmpty());
        CustomerDialog *d = open(c);
        type(d, "name", QStringLiteral("Later"));
        save(d);
        QTRY_VERIFY(!dialog());
        QCOMPARE(customerById(QStringLiteral("late"))->name, QStringLiteral("Later"));
        QTRY_COMPARE(SuccessPopupText(), QStringLiteral("Customer Updated Successfully"));
    }

private:
    // Returns the first label ending in "Successfully" in the topmost overlay, and an empty string
    // while there is none. Callers can therefore poll it until the popup appears, and a different
    // overlay on top simply gives no match.
    QString SuccessPopupText() const
    {
        Overlay *o = Overlay::topOf(window.get());
        if (!o)
            return {};
        for (QLabel *l : o->findChildren<QLabel *>()) {
            if (l->text().endsWith(QLatin1String("Successfully")))
                return l->text();
        }
        return {};
    }
};

TAMRIVO_TEST_MAIN(TestCustomerDialog)
} // namespace tst_customer_dialog
#include "tst_customer_dialog.moc"
