/*
 * Drives the shop profile screen through its widgets and compares what the user sees with the
 * profile JSON that reaches storage. Most tests build a Screen, which sets up a fresh environment,
 * providers and window, fill or change fields, press Save and wait for the route to change. First
 * setup must end on home alone, while editing must return to the opener. One test runs the whole
 * application to check the same ending inside the start gate. The home route, picked files,
 * contact picker and URL launcher are static hooks, so they are put back once used.
 */
#include "waits.h"

#include "models/shop_profile.h"
#include "platform/app_paths.h"
#include "platform/contact_picker.h"
#include "providers/app_providers.h"
#include "providers/profile_provider.h"
#include "screens/home/profile_screen.h"
#include "services/storage/account_storage.h"
#include "screen_markers.h"
#include "kept_session.h"
#include "test_env.h"
#include "wait_for_task.h"
#include "platform/preferences.h"
#include "platform/secret_store.h"
#include "recording_launcher.h"
#include "providers/auth_provider.h"
#include "screens/home/home_screen.h"
#include "screens/start/my_app.h"
#include "screens/start/splash_gate.h"
#include "services/storage/database_helper.h"
#include "utils/app_theme.h"
#include "widgets/file_picker.h"
#include "widgets/lazy_image.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/page_scaffold.h"
#include "widgets/root_window.h"
#include "widgets/signature_pad.h"
#include "widgets/snack_bar.h"
#include "widgets/text_field.h"
#include "test_main.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

namespace tst_profile_screen {

namespace {
using ScreenMarkers::marker;
using ScreenMarkers::shotPath;

// Reads the profile back from storage and not from the provider, so it shows what was really
// written. With nothing stored the map is empty; a missing key and a stored null both give a null
// value, while a stored empty string does not.
QVariantMap storedProfile()
{
    const auto text = AccountStorage::getProfileJson();
    return text ? QJsonDocument::fromJson(text->toUtf8()).object().toVariantMap() : QVariantMap();
}

// All the required fields are filled and the GST number is well formed. PAN and website are left
// out, and the edit test relies on PAN being empty.
ShopProfile sampleProfile()
{
    ShopProfile p;
    p.name = QStringLiteral("Sharma Stores");
    p.address = QStringLiteral("12 MG Road, Pune");
    p.phone = QStringLiteral("9876543210");
    p.proprietor = QStringLiteral("R. Sharma");
    p.gstNumber = QStringLiteral("27ABCDE1234F1Z0");
    return p;
}

// The format has no alpha channel, so the picture is opaque. The logo test depends on that, and on
// the size of 40 x 30, when it checks the kept copy.
QString writePng(const QString &dir, const QString &name, const QColor &color)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(color);
    const QString path = QDir(dir).filePath(name);
    image.save(path, "PNG");
    return path;
}

// The profile screen in a window: in setup as the only route, when editing above a base screen.
struct Screen {
    // Members are destroyed in reverse order: the window and its screens go first, then the
    // providers they read, and the environment last. Keep this order when adding members.
    TestEnv env;
    AppProviders providers;
    ProfileProvider profile;
    RootWindow window;
    QPointer<ProfileScreen> screen;

    explicit Screen(bool isSetup, std::optional<ShopProfile> saved = std::nullopt)
    {
        providers.provide(&profile);
        // The profile has to be in storage before the screen is created, because the screen loads
        // it by itself soon after it is shown.
        if (saved)
            AccountStorage::setProfileJson(
                QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(saved->toMap())).toJson()));
        // A marker takes the place of the real home screen, so a test can see that home was
        // reached by its object name alone.
        ProfileScreen::setHomeRoute([] { return marker("home"); });
        if (!isSetup)
            window.navigator()->push(marker("opener"));
        // Held through a QPointer, as the screen can be destroyed when it leaves the navigator.
        screen = new ProfileScreen(isSetup);
        window.navigator()->push(screen);
        window.resize(900, 800);
        window.show();
        // The screen reads the profile once it is up.
        QCoreApplication::processEvents();
    }
    ~Screen()
    {
        // Static hooks outlive this object. The route is cleared, and so are files that no picker
        // took, which would otherwise be handed to the next test.
        ProfileScreen::setHomeRoute(nullptr);
        FilePicker::clearNextFiles();
    }
    TextField *field(const char *label) const { return screen->field(QLatin1String(label)); }
    // Gives valid text to the four fields that Save insists on; tests then blank or replace one of
    // them. The business name has spaces around it on purpose, to show that they are trimmed at
    // saving and not before.
    void fillRequired()
    {
        field("Business Name")->setText(QStringLiteral("  Gupta Traders "));
        field("Owner Name")->setText(QStringLiteral("Anil Gupta"));
        field("Mobile Number")->setText(QStringLiteral("9123456780"));
        field("Full Address")->setText(QStringLiteral("4 Station Road\nNagpur"));
    }
    QString top() const { return window.navigator()->top()->objectName(); }
    // Gives the message of the topmost overlay, or an empty string when none is open. The cast is
    // needed only because topOf takes a non-const widget.
    QString popupMessage() const
    {
        Overlay *o = Overlay::topOf(const_cast<RootWindow *>(&window));
        return o ? o->accessibleName() : QString();
    }
};
} // namespace

class TstProfileScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { applyAppTheme(AppTheme::lightTheme()); }
    void setupSkipLeadsHomeWritingNothing();
    void requiredFieldsStopTheSave_data();
    void requiredFieldsStopTheSave();
    void firstSaveThenEditUpdates();
    void gstinCheckedAtSave_data();
    void gstinCheckedAtSave();
    void storedMalformedGstinOpensMarked();
    void failedWriteShowsSnackBarAndStays();
    void mobileTakesThePhoneRule_data();
    void mobileTakesThePhoneRule();
    void panTypingRule();
    void logoPickedRemovedAndSaved();
    void cloudPicturesKeptOnlyWhileUntouched_data();
    void cloudPicturesKeptOnlyWhileUntouched();
    void drawnSignatureStoredAsPng();
    void unsavedSignatureKeepsThePadOpen();
    void pickedContactFillsMobileAndOwner_data();
    void pickedContactFillsMobileAndOwner();
    void firstSetupInsideTheGateEndsOnHome_data();
    void firstSetupInsideTheGateEndsOnHome();
    void promotionCardOpensTheStoreListing();
    void screenshots();
};

void TstProfileScreen::setupSkipLeadsHomeWritingNothing()
{
    Screen s(true);
    QCOMPARE(s.screen->scaffold()->appBar()->title(), QStringLiteral("Profile Setup"));
    QVERIFY(s.screen->findChild<QWidget *>(QStringLiteral("setupBanner"))->isVisible());
    // Nothing saved yet: empty fields, the logo placeholder and no signature preview.
    QCOMPARE(s.field("Business Name")->text(), QString());
    QCOMPARE(s.screen->logoImage()->shown(), LazyImage::Shown::Placeholder);
    QVERIFY(s.screen->logoHint()->isVisible());
    QVERIFY(!s.screen->removeLogoButton()->isVisible());
    QVERIFY(!s.screen->signaturePreview()->isVisible());
    // shotPath gives an empty string when no folder for screenshots is set, and then no picture is
    // taken.
    if (!shotPath("profile_setup.png").isEmpty())
        s.window.grab().save(shotPath("profile_setup.png"));

    QTest::mouseClick(s.screen->skipButton(), Qt::LeftButton);
    QCOMPARE(s.top(), QStringLiteral("home"));
    // A depth of 1 means that home replaced the setup screen and was not pushed above it, so there
    // is no way back into setup.
    QCOMPARE(s.window.navigator()->depth(), 1);
    // Skipping must not be recorded as an empty profile, neither in storage nor in the provider.
    QVERIFY(!AccountStorage::getProfileJson());
    QVERIFY(!s.profile.profile());
}

// The label is also the key by which the test finds the field, so it has to match the form's label
// exactly.
void TstProfileScreen::requiredFieldsStopTheSave_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("message");
    QTest::newRow("business name") << "Business Name" << "Please enter business name";
    QTest::newRow("owner") << "Owner Name" << "Please enter proprietor name";
    QTest::newRow("mobile") << "Mobile Number" << "Please enter mobile number";
    QTest::newRow("address") << "Full Address" << "Please enter full address";
}

void TstProfileScreen::requiredFieldsStopTheSave()
{
    QFETCH(QString, label);
    QFETCH(QString, message);
    Screen s(true);
    // Qt gives a widget keyboard focus only in an active window. Without this wait the focus check
    // below could fail although the screen behaves well.
    s.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&s.window, Waits::kLimitMs));
    // All four fields are filled and then one is blanked, so the refusal can have only one cause.
    s.fillRequired();
    s.screen->field(label)->setText(QString());
    // The save button sits at the foot of the form, far from the fault.
    QScrollArea *area = s.screen->scaffold()->scrollArea();
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    QTest::mouseClick(s.screen->saveButton(), Qt::LeftButton);
    QCOMPARE(s.screen->field(label)->errorText(), message);
    TextField *faulty = s.screen->field(label);
    // The field's rectangle is put in viewport coordinates and must lie wholly inside. As the form
    // was scrolled to its end, this shows that the failed save scrolled back to the fault.
    const QRect at(faulty->mapTo(area->viewport(), QPoint(0, 0)), faulty->size());
    QVERIFY(area->viewport()->rect().contains(at));
    QVERIFY(faulty->editor()->hasFocus());
    QCOMPARE(s.field("Website")->errorText(), QString());
    QVERIFY(!s.screen->isSaving());
    QVERIFY(!AccountStorage::getProfileJson());
    QCOMPARE(s.top(), QStringLiteral("profileScreen"));
}

void TstProfileScreen::firstSaveThenEditUpdates()
{
    {
        // Each block has a Screen of its own with its own environment, so the edit below starts
        // from the sample profile and not from what this block saves.
        Screen s(true);
        s.fillRequired();
        s.field("Owner Name")->setText(QStringLiteral("   ")); // passes the check, stored empty
        s.field("UPI ID (For QR Code)")->setText(QStringLiteral(" gupta@upi "));
        s.field("Email Address")->setText(QStringLiteral("   "));
        QTest::mouseClick(s.screen->saveButton(), Qt::LeftButton);
        // Checked without waiting: the save finishes later through the event loop, and until then
        // the button must be disabled.
        QVERIFY(s.screen->isSaving());
        QVERIFY(!s.screen->saveButton()->isEnabled());
        // A second press while saving does nothing.
        QTest::mouseClick(s.screen->saveButton(), Qt::LeftButton);
        QCOMPARE(s.popupMessage(), QStringLiteral("Profile Saved Successfully"));
        QTRY_COMPARE(s.top(), QStringLiteral("home"));
        QCOMPARE(s.window.navigator()->depth(), 1);

        const QVariantMap stored = storedProfile();
        QCOMPARE(stored.value(QStringLiteral("name")).toString(), QStringLiteral("Gupta Traders"));
        QCOMPARE(stored.value(QStringLiteral("proprietor")).toString(), QString());
        QCOMPARE(stored.value(QStringLiteral("address")).toString(), QStringLiteral("4 Station Road\nNagpur"));
        QCOMPARE(stored.value(QStringLiteral("upiId")).toString(), QStringLiteral("gupta@upi"));
        // Spaces alone in an optional field are stored as null, not as an empty string.
        QVERIFY(stored.value(QStringLiteral("email")).isNull());
        QVERIFY(stored.value(QStringLiteral("website")).isNull());
        // A profile can be saved and still not count as complete. Here the owner's name is empty;
        // the gate test saves all four fields with text and gets a complete one.
        QVERIFY(!s.profile.isProfileComplete());
    }
    {
        Screen s(false, sampleProfile());
        QCOMPARE(s.screen->scaffold()->appBar()->title(), QStringLiteral("Edit Profile"));
        // The skip button exists only in first setup; when editing, the accessor gives null.
        QVERIFY(!s.screen->skipButton());
        QTRY_COMPARE(s.field("Business Name")->text(), QStringLiteral("Sharma Stores"));
        QCOMPARE(s.field("GST Number")->text(), QStringLiteral("27ABCDE1234F1Z0"));
        QCOMPARE(s.field("PAN Number")->text(), QString());
        if (!shotPath("profile_edit.png").isEmpty())
            s.window.grab().save(shotPath("profile_edit.png"));
        // Clearing a saved GST number must store null and not leave the old number in place. The
        // profile still counts as complete without it, as the last check of this block shows.
        s.field("GST Number")->setText(QString());
        s.field("Website")->setText(QStringLiteral("sharma.example"));
        QTest::mouseClick(s.screen->saveButton(), Qt::LeftButton);
        QCOMPARE(s.popupMessage(), QStringLiteral("Profile Updated Successfully"));
        // Editing closes the screen and returns to its opener.
        QTRY_COMPARE(s.top(), QStringLiteral("opener"));
        const QVariantMap stored = storedProfile();
        QVERIFY(stored.value(QStringLiteral("gstNumber")).isNull());
        QCOMPARE(stored.value(QStringLiteral("website")).toString(), QStringLiteral("sharma.example"));
        QVERIFY(s.profile.isProfileComplete());
    }
}

// The accepted rows show the stored form: upper case, with outer and inner spaces removed, so "
// 29aagcb 7383j1z4 " becomes 29AAGCB7383J1Z4. The refused rows each break one rule: check
// character, alphabet or length.
void TstProfileScreen::gstinCheckedAtSave_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message"); // empty: saved as `stored`
    QTest::addColumn<QString>("stored");
    QTest::newRow("valid") << "27AAACB1234C1ZF" << QString() << "27AAACB1234C1ZF";
    QTest::newRow("lower case with spaces") << " 29aagcb 7383j1z4 " << QString() << "29AAGCB7383J1Z4";
    // The first row's number with its last character changed from F to 9, so that only the check
    // character can be at fault.
    QTest::newRow("wrong check character") << "27AAACB1234C1Z9" << "GSTIN 27AAACB1234C1Z9: its last character should be F" << QString();
    // Unicode counts these characters as digits, so a general digit test would let them through.
    // The row pins the rule to 0 to 9.
    QTest::newRow("Devanagari digits") << "२७AAACB1234C1ZF"
                                       << "GSTIN २७AAACB1234C1ZF: it may hold only the letters A to Z and the digits 0 to 9" << QString();
    QTest::newRow("state code alone") << "29" << "GSTIN 29: it should have 15 characters, not 2" << QString();
}

void TstProfileScreen::gstinCheckedAtSave()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QString, stored);
    Screen s(true);
    s.fillRequired();
    s.field("GST Number")->setText(typed);
    QTest::mouseClick(s.screen->saveButton(), Qt::LeftButton);
    // The check runs within the click, so the error is there at once and needs no waiting. For the
    // accepted rows this also confirms that the field shows no error.
    QCOMPARE(s.field("GST Number")->errorText(), message);
    if (!message.isEmpty()) {
        QVERIFY(!s.screen->isSaving());
        QVERIFY(!AccountStorage::getProfileJson());
        return;
    }
    QTRY_COMPARE(s.top(), QStringLiteral("home"));
    QCOMPARE(storedProfile().value(QStringLiteral("gstNumber")).toString(), stored);
}

void TstProfileScreen::storedMalformedGstinOpensMarked()
{
    // Kept by an older version: it opens as it is, marked with what is wrong.
    ShopProfile old = sampleProfile();
    // This text breaks two rules, as it holds hyphens and is 16 characters long. The message
    // expected below names the characters, so that rule is reported ahead of the length.
    old.gstNumber = QStringLiteral("GSTIN-NOT-VALID!");
    Screen s(false, old);
    QTRY_COMPARE(s.field("GST Number")->text(), QStringLiteral("GSTIN-NOT-VALID!"));
    QCOMPARE(s.field("GST Number")->errorText(),
             QStringLiteral("GSTIN GSTIN-NOT-VALID!: it may hold only the letters A to Z and the digits 0 to 9"));
}

void TstProfileScreen::failedWriteShowsSnackBarAndStays()
{
    Screen s(false);
    // A folder where the profile file belongs makes the write fail.
    const QString file = AccountStorage::baseDir() + QStringLiteral("/shop_profile.json");
    // The file has to go first, as a folder cannot be made where a file stands. The inner folder x
    // keeps the new folder from being empty, so it cannot simply be replaced by a file.
    QFile::remove(file);
    QVERIFY(QDir().mkpath(file + QStringLiteral("/x")));
    s.fillRequired();
    QTest::mouseClick(s.screen->saveButton(), Qt::LeftButton);
    QTRY_VERIFY(!s.screen->isSaving());
    QVERIFY(SnackBar::lastMessage().startsWith(QStringLiteral("Error saving profile: ")));
    QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
    QCOMPARE(s.top(), QStringLiteral("profileScreen"));
    // After the failure the user can try again: the button works and the typed text is still in
    // the form.
    QVERIFY(s.screen->saveButton()->isEnabled());
    QCOMPARE(s.field("Owner Name")->text(), QStringLiteral("Anil Gupta"));
}

void TstProfileScreen::mobileTakesThePhoneRule_data()
{
    QTest::addColumn<bool>("pasted");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("word"); // under the field after the last edit
    // The same three texts are entered both ways and must end as the same ten digits. For instance
    // 098765 43210 loses its space and its leading zero and becomes 9876543210.
    for (const bool pasted : {false, true}) {
        const QString how = pasted ? QStringLiteral("pasted ") : QStringLiteral("typed ");
        QTest::newRow(qPrintable(how + QStringLiteral("with +91 and a space")))
            << pasted << QStringLiteral("+91 98765 43210") << QStringLiteral("9876543210") << QString();
        QTest::newRow(qPrintable(how + QStringLiteral("with dashes"))) << pasted << QStringLiteral("98765-43210")
                                                                     << QStringLiteral("9876543210") << QString();
        QTest::newRow(qPrintable(how + QStringLiteral("trunk zero"))) << pasted << QStringLiteral("098765 43210")
                                                                    << QStringLiteral("9876543210") << QString();
    }
    // A letter typed is refused on its own with a word; pasted, the whole text is refused.
    QTest::newRow("typed letter") << false << QStringLiteral("98a765") << QStringLiteral("98765")
                                  << QString();
    // The typed row ends with no word because the digits after the refused "a" are accepted and
    // clear it. A paste is a single edit, so here the field stays empty and the word remains.
    QTest::newRow("pasted letter") << true << QStringLiteral("98a765") << QString()
                                   << QStringLiteral("A phone number holds digits only");
}

// The profile's mobile takes the one phone rule of every phone field, typed or pasted, and the
// stored profile holds the ten digits.
void TstProfileScreen::mobileTakesThePhoneRule()
{
    QFETCH(bool, pasted);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(QString, word);
    Screen s(true);
    s.fillRequired();
    TextField *mobile = s.field("Mobile Number");
    // Emptied first, because typing or pasting would otherwise add to the number that fillRequired
    // put there.
    mobile->setText(QString());
    mobile->lineEdit()->setFocus();
    // Both ways go through the line edit as a user's input does: a paste reaches the phone rule as
    // one edit, key clicks as one edit for each character.
    if (pasted) {
        QApplication::clipboard()->setText(text);
        mobile->lineEdit()->paste();
    } else {
        QTest::keyClicks(mobile->lineEdit(), text);
    }
    QCOMPARE(mobile->text(), shown);
    QCOMPARE(mobile->errorText(), word);
    // The letter rows stop here, as 98765 and an empty field are not numbers to save.
    if (shown.size() != 10)
        return;
    QTest::mouseClick(s.screen->saveButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(s.top(), QStringLiteral("home"), Waits::kLimitMs);
    QCOMPARE(storedProfile().value(QStringLiteral("phone")).toString(), QStringLiteral("9876543210"));
}

void TstProfileScreen::panTypingRule()
{
    Screen s(true);
    QLineEdit *pan = s.field("PAN Number")->lineEdit();
    pan->setFocus();
    // The dash and the space are dropped, which leaves the 11 characters abCD1234f99. The limit of
    // ten then cuts the last 9. Lower case stays as typed.
    QTest::keyClicks(pan, QStringLiteral("ab-CD 1234f99"));
    QCOMPARE(pan->text(), QStringLiteral("abCD1234f9"));
}

void TstProfileScreen::logoPickedRemovedAndSaved()
{
    Screen s(true);
    const QString picked = writePng(s.env.root(), QStringLiteral("shop.png"), Qt::red);
    QWidget *circle = s.screen->findChild<QWidget *>(QStringLiteral("logoCircle"));

    // A cancelled pick changes nothing.
    FilePicker::setNextFile(QString());
    QTest::mouseClick(circle, Qt::LeftButton);
    // The count falls to zero once the picker has taken its answer. Without this wait the next
    // check would pass before the pick had even happened.
    QTRY_COMPARE(FilePicker::pendingFiles(), 0);
    // The path is optional, with three states: no value means untouched, an empty string means
    // removed, and other text names the new picture.
    QVERIFY(!s.screen->logoPath());

    FilePicker::setNextFile(picked);
    QTest::mouseClick(circle, Qt::LeftButton);
    QTRY_VERIFY(s.screen->logoPath().has_value());
    const QString stored = *s.screen->logoPath();
    // The screen keeps a copy in the profile folder and does not point at the picked file, so the
    // logo no longer depends on the original.
    QCOMPARE(QFileInfo(stored).absolutePath(), QDir(AppPaths::documents()).filePath(QStringLiteral("profile")));
    QVERIFY(QFileInfo(stored).fileName().startsWith(QStringLiteral("logo_")));
    QVERIFY(stored.endsWith(QStringLiteral(".jpg")));
    // An opaque picture is kept as JPEG, at its size (smaller than a logo is kept).
    QFile b(stored);
    QVERIFY(b.open(QIODevice::ReadOnly));
    const QByteArray kept = b.readAll();
    QVERIFY(kept.startsWith("\xFF\xD8\xFF"));
    const QImage keptImage = QImage::fromData(kept);
    QCOMPARE(keptImage.size(), QSize(40, 30));
    // JPEG is lossy, so the colour is compared with limits and not for equality.
    QVERIFY(QColor(keptImage.pixel(20, 15)).red() > 240 && QColor(keptImage.pixel(20, 15)).green() < 16);
    QCOMPARE(s.screen->logoImage()->shown(), LazyImage::Shown::LocalFile);
    QVERIFY(s.screen->removeLogoButton()->isVisible());
    QVERIFY(!s.screen->logoHint()->isVisible());

    QTest::mouseClick(s.screen->removeLogoButton(), Qt::LeftButton);
    // Removal leaves a value that is empty, which differs from the untouched state checked after
    // the cancelled pick.
    QCOMPARE(*s.screen->logoPath(), QString());
    QCOMPARE(s.screen->logoImage()->shown(), LazyImage::Shown::Placeholder);
    QVERIFY(s.screen->logoHint()->isVisible());

    s.fillRequired();
    QTest::mouseClick(s.screen->saveButton(), Qt::LeftButton);
    QTRY_COMPARE(s.top(), QStringLiteral("home"));
    const QVariantMap saved = storedProfile();
    QCOMPARE(saved.value(QStringLiteral("localLogoPath")).toString(), QString());
    // Storage keeps the same difference: a removed logo is saved as an empty string, not as null.
    QVERIFY(!saved.value(QStringLiteral("localLogoPath")).isNull());
    QVERIFY(saved.value(QStringLiteral("logoUrl")).isNull());
}

// Only the untouched row may keep the picture URLs. After a replacement the old URL would still
// name the former picture, so it has to go just as after a removal.
void TstProfileScreen::cloudPicturesKeptOnlyWhileUntouched_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("urlKept");
    QTest::newRow("untouched") << "none" << true;
    QTest::newRow("removed") << "remove" << false;
    QTest::newRow("replaced") << "replace" << false;
}

void TstProfileScreen::cloudPicturesKeptOnlyWhileUntouched()
{
    QFETCH(QString, change);
    QFETCH(bool, urlKept);
    ShopProfile p = sampleProfile();
    // Known only in the cloud: no local files.
    p.logoUrl = QStringLiteral("http://127.0.0.1:9/logo.jpg");
    p.signatureUrl = QStringLiteral("http://127.0.0.1:9/signature.jpg");
    Screen s(false, p);
    QTRY_COMPARE(s.field("Business Name")->text(), p.name);
    // No local path is set, yet the remove button and the preview show, so a URL alone counts as
    // having a picture.
    QVERIFY(!s.screen->logoPath());
    QVERIFY(s.screen->removeLogoButton()->isVisible());
    QVERIFY(s.screen->signaturePreview()->isVisible());

    if (change == QLatin1String("remove")) {
        QTest::mouseClick(s.screen->removeLogoButton(), Qt::LeftButton);
        QTest::mouseClick(s.screen->findChild<QToolButton *>(QStringLiteral("removeSignatureButton")), Qt::LeftButton);
        QVERIFY(!s.screen->signaturePreview()->isVisible());
    } else if (change == QLatin1String("replace")) {
        FilePicker::setNextFile(writePng(s.env.root(), QStringLiteral("new.png"), Qt::blue));
        QTest::mouseClick(s.screen->findChild<QWidget *>(QStringLiteral("logoCircle")), Qt::LeftButton);
        // The pick is handled after the click returns, so the test waits for the new path before
        // it goes on to the signature.
        QTRY_VERIFY(s.screen->logoPath().has_value());
        QTest::mouseClick(s.screen->findChild<QWidget *>(QStringLiteral("addSignatureRow")), Qt::LeftButton);
        QTRY_VERIFY(s.screen->signaturePad());
        s.screen->signaturePad()->addStroke(QPolygonF{QPointF(10, 10), QPointF(60, 40)});
        // The button belongs to the dialog that holds the pad, so it is looked up in the topmost
        // overlay and not in the screen.
        QTest::mouseClick(Overlay::topOf(&s.window)->findChild<QPushButton *>(QStringLiteral("saveSignatureButton")),
                          Qt::LeftButton);
        QTRY_VERIFY(s.screen->signaturePath().has_value());
    }
    QTest::mouseClick(s.screen->saveButton(), Qt::LeftButton);
    QTRY_COMPARE(s.top(), QStringLiteral("opener"));
    const QVariantMap saved = storedProfile();
    // Logo and signature are changed together in each row, and both URLs must share the same fate.
    QCOMPARE(!saved.value(QStringLiteral("logoUrl")).isNull(), urlKept);
    QCOMPARE(!saved.value(QStringLiteral("signatureUrl")).isNull(), urlKept);
    if (urlKept)
        QCOMPARE(saved.value(QStringLiteral("logoUrl")).toString(), *p.logoUrl);
}

// A signature that cannot be written is said, and the pad stays open with the drawing.
void TstProfileScreen::unsavedSignatureKeepsThePadOpen()
{
    Screen s(false, sampleProfile());
    // A file where the signature folder should be.
    QFile blocker(QDir(AppPaths::documents()).filePath(QStringLiteral("profile")));
    // Opening for writing creates the file. A file and a folder cannot share one path, so the
    // signature's folder can no longer be made and the write must fail.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QTest::mouseClick(s.screen->findChild<QWidget *>(QStringLiteral("addSignatureRow")), Qt::LeftButton);
    QTRY_VERIFY(s.screen->signaturePad());
    s.screen->signaturePad()->addStroke(QPolygonF{QPointF(10, 10), QPointF(60, 40)});
    Overlay *dialog = Overlay::topOf(&s.window);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("saveSignatureButton")), Qt::LeftButton);
    QTRY_VERIFY(SnackBar::visibleMessage(&s.window).startsWith(QStringLiteral("Error saving signature: ")));
    // The pointer is compared, so this must be the same dialog still open and not a new one. Its
    // single stroke is still there, and the screen has taken no path.
    QCOMPARE(Overlay::topOf(&s.window), dialog);
    QCOMPARE(s.screen->signaturePad()->strokes().size(), 1);
    QVERIFY(!s.screen->signaturePath());
}

void TstProfileScreen::drawnSignatureStoredAsPng()
{
    Screen s(false, sampleProfile());
    QWidget *row = s.screen->findChild<QWidget *>(QStringLiteral("addSignatureRow"));

    // "Save" on an empty pad closes the dialog and keeps the signature as it was.
    QTest::mouseClick(row, Qt::LeftButton);
    QTRY_VERIFY(Overlay::topOf(&s.window));
    Overlay *dialog = Overlay::topOf(&s.window);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("saveSignatureButton")), Qt::LeftButton);
    // Waits until the dialog is gone, as the next overlay found must be the second opening.
    QTRY_VERIFY(!Overlay::topOf(&s.window));
    QVERIFY(!s.screen->signaturePath());

    // Drawn with the mouse: one stroke from (50, 60) to (150, 100).
    QTest::mouseClick(row, Qt::LeftButton);
    QTRY_VERIFY(Overlay::topOf(&s.window));
    // The earlier pointer belongs to the closed dialog, so it has to be fetched again after each
    // opening.
    dialog = Overlay::topOf(&s.window);
    SignaturePad *pad = s.screen->signaturePad();
    QVERIFY(pad && pad->isEmpty()); // every opening starts empty
    QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(50, 60));
    // Ten moves follow the line to the end point. The height rises 0.4 for each pixel across: at x
    // = 150 it is 60 + 100 x 0.4 = 100, where the button is released.
    for (int x = 60; x <= 150; x += 10) {
        // Built by hand so that the event carries the left button as held, which is what makes the
        // move part of a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 60 + (x - 50) * 0.4), pad->mapToGlobal(QPointF(x, 60)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pad, &move);
    }
    QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(150, 100));
    QCOMPARE(pad->strokes().size(), 1);
    if (!shotPath("profile_signature_pad.png").isEmpty())
        s.window.grab().save(shotPath("profile_signature_pad.png"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("saveSignatureButton")), Qt::LeftButton);
    QTRY_VERIFY(s.screen->signaturePath().has_value());

    const QString path = *s.screen->signaturePath();
    QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("signature_")));
    QVERIFY(path.endsWith(QStringLiteral(".jpg")));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xFF\xD8\xFF")); // drawn on white: kept as JPEG
    const QImage image = QImage::fromData(bytes);
    // The strokes' box (100 x 40) with 3 pixels on every side.
    QCOMPARE(image.size(), QSize(106, 46));
    // The stroke runs from top left to bottom right, so both upper corners must be background. The
    // limits leave room for JPEG's small colour errors.
    QVERIFY(QColor(image.pixel(0, 0)).lightness() > 245);
    QVERIFY(QColor(image.pixel(105, 0)).lightness() > 245);
    QCOMPARE(QColor(image.pixel(3, 3)).red() < 128, true); // the stroke starts at the margin
    QVERIFY(s.screen->signaturePreview()->isVisible());

    QTest::mouseClick(s.screen->saveButton(), Qt::LeftButton);
    QTRY_COMPARE(s.top(), QStringLiteral("opener"));
    // The profile must name the very file that the pad wrote, so saving the profile neither moves
    // it nor writes it again.
    QCOMPARE(storedProfile().value(QStringLiteral("localSignaturePath")).toString(), path);
}

// The first card has two numbers: the cell number, which also comes first, must win and lose its
// +91, space and dash, and the name is trimmed. A card without a name must leave the typed owner
// alone.
void TstProfileScreen::pickedContactFillsMobileAndOwner_data()
{
    QTest::addColumn<QByteArray>("vcard");
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<QString>("owner");
    QTest::newRow("name and number")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:  Ravi Kumar \r\nTEL;TYPE=CELL:+91 98765-43210\r\n"
                      "TEL:020 2345678\r\nEND:VCARD\r\n")
        << "9876543210" << "Ravi Kumar";
    QTest::newRow("number only keeps the owner")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nTEL:09812345678\r\nEND:VCARD\r\n") << "9812345678"
        << "Anil Gupta";
    // With no card bytes the test writes no file and expects both fields to keep what fillRequired
    // typed.
    QTest::newRow("cancelled") << QByteArray() << "9123456780" << "Anil Gupta";
}

void TstProfileScreen::pickedContactFillsMobileAndOwner()
{
    QFETCH(QByteArray, vcard);
    QFETCH(QString, mobile);
    QFETCH(QString, owner);
    Screen s(true);
    // The desktop picker: a vCard file chosen through the file dialog.
    ContactPicker::setInstance(std::make_unique<VCardContactPicker>(
        [](QPointer<QObject>) { return FilePicker::openFile(nullptr, QStringLiteral("Select contact"), VCardContactPicker::fileFilter()); }));
    // Filled before the pick, so that a value left alone can be told from one taken from the card.
    s.fillRequired();
    QString path;
    if (!vcard.isEmpty()) {
        path = QDir(s.env.root()).filePath(QStringLiteral("contact.vcf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(vcard);
    }
    FilePicker::setNextFile(path);
    QTest::mouseClick(s.screen->findChild<QToolButton *>(QStringLiteral("pickContactButton")), Qt::LeftButton);
    // In the cancelled row the mobile already has its expected value, so only this wait ensures
    // that the picker was asked before the comparison.
    QTRY_COMPARE(FilePicker::pendingFiles(), 0);
    QTRY_COMPARE(s.field("Mobile Number")->text(), mobile);
    QCOMPARE(s.field("Owner Name")->text(), owner);
    // The surrounding spaces are still there, so the pick neither touched this field nor tidied
    // the form.
    QCOMPARE(s.field("Business Name")->text(), QStringLiteral("  Gupta Traders "));
    ContactPicker::setInstance(nullptr);
}

void TstProfileScreen::firstSetupInsideTheGateEndsOnHome_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("saved") << true;
    QTest::newRow("skipped") << false;
}

// The whole application: a signed-in account without a profile starts in the first setup
// inside the gate, and either way ends on the home screen alone.
void TstProfileScreen::firstSetupInsideTheGateEndsOnHome()
{
    QFETCH(bool, save);
    TestEnv env;
    // Order matters from here: secrets move to memory and the database is reset before the session
    // is created, and the session is loaded before the application is built. The route is checked
    // straight after showing, with no wait, so the account must be known by then.
    SecretStore::useInMemory();
    DatabaseHelper::reset();
    KeptSession session(QStringLiteral("setup-user"), QStringLiteral("Anil"));
    ProfileProvider profile;
    AuthProvider auth;
    waitForTask(auth.load());
    {
        // The inner block destroys the application before the two providers it points to, and
        // before the database is reset.
        MyApp app(&profile, &auth);
        app.resize(1000, 800);
        app.show();
        QCOMPARE(app.gate()->route(), SplashGate::Route::ProfileSetup);
        auto *screen = qobject_cast<ProfileScreen *>(app.gate()->routedScreen());
        QVERIFY(screen && screen->isSetup());
        if (save) {
            screen->field(QStringLiteral("Business Name"))->setText(QStringLiteral("Gupta Traders"));
            screen->field(QStringLiteral("Owner Name"))->setText(QStringLiteral("Anil Gupta"));
            screen->field(QStringLiteral("Mobile Number"))->setText(QStringLiteral("9123456780"));
            screen->field(QStringLiteral("Full Address"))->setText(QStringLiteral("Nagpur"));
            QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
            // Saving changes the gate's own route, so the gate is asked. Skipping is checked on
            // the navigator instead, where home must be the only screen left.
            QTRY_COMPARE(app.gate()->route(), SplashGate::Route::Home);
            QVERIFY(profile.isProfileComplete());
        } else {
            QTest::mouseClick(screen->skipButton(), Qt::LeftButton);
            QTRY_COMPARE(app.navigator()->top()->objectName(), QStringLiteral("homeScreen"));
            QCOMPARE(app.navigator()->depth(), 1);
            QVERIFY(!profile.profile());
        }
        QTRY_VERIFY(app.findChild<HomeScreen *>() && app.findChild<HomeScreen *>()->isVisible());
        // The success popup closes by itself (Home may meanwhile show its promotion card).
        const auto popupOpen = [&app] {
            // A popup counts only while it is visible and unfinished, since a closed overlay may
            // remain a child of the window for a while. Looking for the success card leaves other
            // overlays out.
            for (Overlay *o : app.findChildren<Overlay *>())
                if (o->isVisible() && !o->isFinished() && o->findChild<QFrame *>(QStringLiteral("successCard")))
                    return true;
            return false;
        };
        QTRY_VERIFY(!popupOpen());
    }
    DatabaseHelper::reset();
}

void TstProfileScreen::promotionCardOpensTheStoreListing()
{
    Screen s(false, sampleProfile());
    // Puts a recorder in place of the URL launcher, so the click leaves a list of URLs to compare
    // and opens no browser.
    RecordingLauncher &launcher = RecordingLauncher::install();
    auto *card = s.screen->findChild<QWidget *>(QStringLiteral("promotionCard"));
    QVERIFY(card && card->isEnabled());
    // Clears any message already showing, so that the empty message expected after the click says
    // something about the click alone.
    SnackBar::dismiss(&s.window);
    QTest::mouseClick(card, Qt::LeftButton);
    QCOMPARE(launcher.opened, QList<QUrl>{QUrl(HomeScreen::links().storeListing)});
    QCOMPARE(SnackBar::visibleMessage(&s.window), QString());

    // The recorder now reports failure but still notes the request, so the count rises to 2 and
    // the screen has to tell the user.
    launcher.accept = false;
    QTest::mouseClick(card, Qt::LeftButton);
    QCOMPARE(launcher.opened.size(), 2);
    QTRY_COMPARE(SnackBar::visibleMessage(&s.window), QStringLiteral("Could not open browser."));
    QCOMPARE(SnackBar::visibleDurationMs(&s.window), 4000);
    QCOMPARE(s.top(), QStringLiteral("profileScreen")); // the screen stays
    // Comes after the last use of the recorder, whose reference should not be used once it has
    // been replaced.
    UrlLauncher::setInstance(nullptr);
}

void TstProfileScreen::screenshots()
{
    if (shotPath("x").isEmpty())
        QSKIP("TAMRIVO_SHOTS is not set");
    {
        Screen s(true);
        // Saving the empty form brings up the error marks that this picture is meant to show.
        s.screen->saveButton()->click();
        QCoreApplication::processEvents();
        s.window.grab().save(shotPath("profile_setup_errors.png"));
    }
    {
        // The pictures need a folder of their own, because the profile is put together before the
        // Screen and its environment exist. Declared first, the folder also outlives the screen
        // that shows them.
        QTemporaryDir pictures;
        ShopProfile p = sampleProfile();
        p.localLogoPath = writePng(pictures.path(), QStringLiteral("logo.png"), QColor(0x25, 0x63, 0xEB));
        p.localSignaturePath = writePng(pictures.path(), QStringLiteral("sig.png"), QColor(0x1F, 0x29, 0x37));
        Screen s(false, p);
        s.window.resize(420, 800);
        QCoreApplication::processEvents();
        s.window.grab().save(shotPath("profile_edit_narrow.png"));
        // The scroll bar limits a value to its maximum, so this large number simply means the end
        // of the form.
        s.screen->scaffold()->scrollArea()->verticalScrollBar()->setValue(100000);
        QCoreApplication::processEvents();
        s.window.grab().save(shotPath("profile_edit_narrow_end.png"));
    }
}

TAMRIVO_TEST_MAIN(TstProfileScreen)
} // namespace tst_profile_screen
#include "tst_profile_screen.moc"
